// The account facade: the steps of sign-in, sign-out and the user-details request, strung
// together out of queued requests and the continuation rule.
#include "account/AccountManager.h"

#include "account/CodeFlowSignIn.h"
#include "account/JsonText.h"
#include "account/SessionStore.h"
#include "account/TokenManager.h"
#include "webapi/AccountFiles.h"

namespace velmora::pass_gate {

namespace {

// The only extensions MimeTypeToExtension can return, and so the only picture files the download
// step writes. IsAccountPicturePath accepts a path only as the avatar base joined with one of
// these, so a new image type must be added in both places.
constexpr const char* kPictureExtensions[] = {".gif", ".jpg", ".png"};

// What every user-details request that reaches the picture step reports.
Response CompletedPictureResponse() { return Response(std::string(), std::string(), "text/plain", 200, 0); }

// Only the account picture files are ever deleted, whatever a stored profile names.
bool IsAccountPicturePath(const std::string& path) {
  // Exact string comparison: with a base of "…/avatar", only "…/avatar.gif", "…/avatar.jpg" and
  // "…/avatar.png" match. A path in another folder, with another case or with extra characters is
  // never deleted.
  const std::string base = AvatarFilePath();
  for (const char* extension : kPictureExtensions) {
    if (path == base + extension) return true;
  }
  return false;
}

}  // namespace

// Exact match only: a content type with parameters, such as "image/png; charset=x", or an
// upper-case spelling gives the empty string. The download step then stores no file.
std::string MimeTypeToExtension(const std::string& contentType) {
  if (contentType == "image/gif") return ".gif";
  if (contentType == "image/jpeg") return ".jpg";
  if (contentType == "image/png") return ".png";
  return {};
}

void ContinueOrFail(const Response& response, const ResponseCallback& onFailure,
                    const std::function<void()>& onSuccess) {
  // When either callback is empty, neither is called, so the caller gets no answer at all, not
  // even a failure.
  if (!onFailure || !onSuccess) return;
  if (response.IsSuccess()) {
    onSuccess();
    return;
  }
  const nlohmann::json body = ParseJsonOrNull(response.ErrorText());
  // An error text that is not a JSON object reaches onFailure as the original response, unchanged.
  if (!body.is_object()) {
    onFailure(response);
    return;
  }
  const auto error = body.find("error");
  if (error != body.end() && error->is_string()) {
    const std::string& code = error->get_ref<const std::string&>();
    // For example, {"error":"token_expired"} with status 401 becomes the text "User is not logged
    // in" with status 401 and code 0. The service's own wording is dropped.
    if (code == "invalid_token" || code == "token_expired") {
      onFailure(Response(std::string(), "User is not logged in", "text/plain", response.Status(), 0));
      return;
    }
    // For example, {"error":"invalid_grant"} with no "error_description" fails with the text
    // "invalid_grant".
    const std::string description = ReadText(body, "error_description");
    onFailure(Response(std::string(), description.empty() ? code : description, "text/plain",
                       response.Status(), 0));
    return;
  }
  if (error != body.end() && error->is_object()) {
    std::string text = ReadText(*error, "message");
    if (text.empty()) text = ReadText(*error, "status");
    // A number outside int32 range, such as 3000000000, is reported as code 0 rather than wrapped.
    // Without the check, the narrowing cast would give a wrong code.
    const std::int64_t code = ReadNumber(*error, "error_code");
    onFailure(Response(std::string(), text, "text/plain", response.Status(),
                       code >= INT32_MIN && code <= INT32_MAX ? static_cast<std::int32_t>(code) : 0));
    return;
  }
  onFailure(response);
}

class AccountManager::Pimpl {
 public:
  // Declaration order matters here: mIdentity is built first because the executor and the sign-in
  // both receive it, and mSignIn receives *mExecutor, so the executor must already exist. The
  // production flag is passed on as 1 or 0.
  Pimpl(std::string clientId, std::string productCode, std::string applicationName,
        std::string applicationVersion, bool production, const AccountDeployment& deployment)
      : mIdentity(std::move(clientId), std::move(productCode), std::move(applicationName),
                  std::move(applicationVersion), production ? 1 : 0, deployment),
        mExecutor(std::make_unique<RequestExecutor>(mIdentity, deployment.confirmationPageUrl)),
        mSignIn(mIdentity, *mExecutor) {}

  // The worker stops (dropping what it holds) before the sign-in object it may call into goes. The
  // wake-up callback is removed first (waiting for a running one), so that no pump reaches this
  // object while it is being taken apart.
  ~Pimpl() {
    mExecutor->SetWakeUpCallback({});
    mExecutor.reset();
  }

  void RequestUserDetails(UserDetailsCompletion completion) {
    if (!completion) return;
    // The callbacks capture this, so they assume the Pimpl outlives the queued request. The
    // destructor ends the executor before the members go. A success continues in OnUserInfo; any
    // failure goes to Offline, which may answer from the stored profile.
    mExecutor->EnqueueUserInfo([this, completion](const Response& response) {
      ContinueOrFail(
          response, [this, completion](const Response& failed) { Offline(failed, completion); },
          [this, completion, response] { OnUserInfo(response, completion); });
    });
  }

  void ContinueWithUserDetails(const UserDetailsCompletion& completion, const Response& response) {
    // Used after a token exchange or a device poll. A success starts a fresh user-details request,
    // and a failure ends with null details.
    ContinueOrFail(
        response, [completion](const Response& failed) { completion(failed, nullptr); },
        [this, completion] { RequestUserDetails(completion); });
  }

  void SignIn(UserDetailsCompletion completion) {
    if (!completion) return;
    // A sign-in always begins with a logout. If that logout fails, the completion gets the mapped
    // failure and the code flow never starts.
    mExecutor->EnqueueLogout([this, completion](const Response& logout) {
      ContinueOrFail(
          logout, [completion](const Response& failed) { completion(failed, nullptr); },
          [this, completion] {
            mSignIn.Start([this, completion](const Response& exchanged) {
              ContinueWithUserDetails(completion, exchanged);
            });
          });
    });
  }

  void SignOut(ResponseCallback callback) {
    if (!callback) return;
    mExecutor->EnqueueLogout([this, callback](const Response& logout) {
      // The cached picture is deleted before the stored profile is overwritten with empty details,
      // because DeleteCachedPicture finds the file through the stored profile. In the other order,
      // the file would be left behind. The callback gets the raw logout response whether it
      // succeeded or not, without ContinueOrFail's mapping.
      if (logout.IsSuccess()) {
        DeleteCachedPicture();
        SessionStore::SaveUserDetails(mIdentity.ClientId(), UserDetails());
      }
      callback(logout);
    });
  }

  void StartDeviceSignIn(ResponseCallback callback) {
    if (!callback) return;
    mExecutor->EnqueueLogout([this, callback](const Response& logout) {
      // A failed logout reaches the callback through ContinueOrFail's mapping. On success, the
      // device flow starts with the same callback.
      ContinueOrFail(logout, callback, [this, callback] { mSignIn.StartDeviceFlow(callback); });
    });
  }

  void PollDeviceSignIn(UserDetailsCompletion completion) {
    if (!completion) return;
    // Unlike the other sign-in steps, polling does no logout first. Its result goes through the
    // same continuation as a code-flow exchange.
    mSignIn.PollDeviceToken(
        [this, completion](const Response& response) { ContinueWithUserDetails(completion, response); });
  }

  // The success step of the user-info request.
  void OnUserInfo(const Response& response, const UserDetailsCompletion& completion) {
    // An answer UserDetails::FromJson cannot read gives UserDetailsError with no details, and
    // nothing is saved.
    std::unique_ptr<UserDetails> details = UserDetails::FromJson(response.Body());
    if (!details) {
      completion(Response::UserDetailsError(), nullptr);
      return;
    }
    // The local fields come from the stored profile only, never from the service's answer.
    details->cachedPicturePath.clear();
    details->cachedPictureLastUpdateDate = {};
    if (const std::unique_ptr<UserDetails> stored = SessionStore::LoadUserDetails(mIdentity.ClientId())) {
      details->cachedPicturePath = stored->cachedPicturePath;
      details->cachedPictureLastUpdateDate = stored->cachedPictureLastUpdateDate;
    }
    // The event's result is ignored. It is queued before the picture step, so it is sent whether
    // or not a download follows.
    mExecutor->EnqueueUserDetailsRefreshedEvent(mIdentity.ProductCode(), [](const Response&) {});
    RefreshPicture(std::move(details), completion);
  }

  // The failure step of the user-info request: without a connection or while the service fails
  // (5xx), the stored profile, but only when the stored tokens verify and belong to the same user.
  void Offline(const Response& failed, const UserDetailsCompletion& completion) {
    // Only an unavailable service falls back to the stored profile. The failed response is still
    // passed along, so the caller can tell the details are stored ones. A missing profile, or a
    // subject that differs from the verified one, gives null details.
    if (ServiceUnavailable(failed)) {
      std::unique_ptr<UserDetails> stored = SessionStore::LoadUserDetails(mIdentity.ClientId());
      if (stored && stored->sub == VerifiedStoredSubject(mIdentity)) {
        completion(failed, std::move(stored));
        return;
      }
    }
    completion(failed, nullptr);
  }

  void RefreshPicture(std::unique_ptr<UserDetails> details, const UserDetailsCompletion& completion) {
    if (!details) return;
    // With no picture address, the cached file is removed and the details finish without a
    // download.
    if (details->picture.empty()) {
      DeleteCachedPicture();
      Finish(std::move(details), completion);
      return;
    }
    // The cached file is reused only when the service's update date equals the stored one and the
    // file still exists. If either differs, the picture is downloaded again.
    if (details->pictureUpdatedAt == details->cachedPictureLastUpdateDate &&
        FileExists(details->cachedPicturePath)) {
      Finish(std::move(details), completion);
      return;
    }
    const std::string address = details->picture;
    mExecutor->EnqueueDownload(
        address, [this, kept = *details, completion, base = AvatarFilePath()](const Response& download) {
          auto copy = std::make_unique<UserDetails>(kept);
          const std::string extension = MimeTypeToExtension(download.ContentType());
          // After a failed download or an unsupported type, the details finish with the stored
          // path and date. Because that date still differs from pictureUpdatedAt, the next request
          // tries the download again.
          if (download.IsSuccess() && !extension.empty()) {
            copy->cachedPicturePath = base + extension;
            copy->cachedPictureLastUpdateDate = copy->pictureUpdatedAt;
            // The old file is found through the stored profile, which still names it. For example,
            // a stored avatar.png is deleted before avatar.jpg is written. With the same
            // extension, the delete is followed by a fresh write of the same file.
            DeleteCachedPicture();
            WriteTextFile(copy->cachedPicturePath, download.Body());
          }
          Finish(std::move(copy), completion);
        });
  }

  void Finish(std::unique_ptr<UserDetails> details, const UserDetailsCompletion& completion) {
    // The profile is saved before the completion runs, so a caller that reads the store from
    // inside its completion sees the new details.
    SessionStore::SaveUserDetails(mIdentity.ClientId(), *details);
    completion(CompletedPictureResponse(), std::move(details));
  }

  void DeleteCachedPicture() {
    const std::unique_ptr<UserDetails> stored = SessionStore::LoadUserDetails(mIdentity.ClientId());
    // DeleteFileUtf8 runs only for a path IsAccountPicturePath accepts, whatever path the stored
    // profile names.
    if (stored && IsAccountPicturePath(stored->cachedPicturePath)) DeleteFileUtf8(stored->cachedPicturePath);
  }

  // Members are destroyed in reverse order, so mSignIn goes before the executor pointer and
  // mIdentity last. The destructor resets the executor explicitly, ahead of that order.
  AppIdentity mIdentity;
  std::unique_ptr<RequestExecutor> mExecutor;
  CodeFlowSignIn mSignIn;
};

AccountManager::AccountManager(std::string clientId, std::string productCode, std::string applicationName,
                               std::string applicationVersion, bool production)
    : AccountManager(std::move(clientId), std::move(productCode), std::move(applicationName),
                     std::move(applicationVersion), production, AccountDeployment::FromProcessConfig()) {}

AccountManager::AccountManager(std::string clientId, std::string productCode, std::string applicationName,
                               std::string applicationVersion, bool production,
                               const AccountDeployment& deployment)
    : mPimpl(std::make_unique<Pimpl>(std::move(clientId), std::move(productCode), std::move(applicationName),
                                     std::move(applicationVersion), production, deployment)) {}

AccountManager::~AccountManager() = default;

void AccountManager::SetWakeUpCallback(WakeUpCallback callback) {
  mPimpl->mExecutor->SetWakeUpCallback(std::move(callback));
}
void AccountManager::RequestUserDetails(UserDetailsCompletion completion) {
  mPimpl->RequestUserDetails(std::move(completion));
}
void AccountManager::SignIn(UserDetailsCompletion completion) { mPimpl->SignIn(std::move(completion)); }
void AccountManager::SignOut(ResponseCallback callback) { mPimpl->SignOut(std::move(callback)); }
void AccountManager::RunQueuedCallbacks() { mPimpl->mExecutor->RunQueuedCallbacks(); }
void AccountManager::StartDeviceSignIn(ResponseCallback callback) {
  mPimpl->StartDeviceSignIn(std::move(callback));
}
std::string AccountManager::GetDeviceUserCode() const { return mPimpl->mSignIn.UserCode(); }
std::string AccountManager::GetDeviceVerificationUri(bool complete) const {
  return mPimpl->mSignIn.VerificationUri(complete);
}
void AccountManager::PollDeviceSignIn(UserDetailsCompletion completion) {
  mPimpl->PollDeviceSignIn(std::move(completion));
}
void AccountManager::AddTokenListener(TokenListener* listener) {
  mPimpl->mExecutor->AddTokenListener(listener);
}
void AccountManager::RemoveTokenListener(TokenListener* listener) {
  mPimpl->mExecutor->RemoveTokenListener(listener);
}
void AccountManager::PollAccessToken() { mPimpl->mExecutor->EnqueueNoOp(); }
int AccountManager::PendingRequestCount() const { return mPimpl->mExecutor->PendingRequestCount(); }
std::size_t AccountManager::PendingCallbackCount() const { return mPimpl->mExecutor->PendingCallbackCount(); }
int AccountManager::LoopbackPort() const { return mPimpl->mExecutor->LoopbackPort(); }

void AccountManager::DeleteAccountData() {
  // The picture is removed first, by the path in the stored profile. If the account folder's name
  // is empty, the method stops there and nothing else is deleted.
  mPimpl->DeleteCachedPicture();
  const std::string folder = AccountDataFolder();
  if (folder.empty()) return;
  DeleteFolderContents(folder);
  RemoveFolder(folder);
}

}  // namespace velmora::pass_gate
