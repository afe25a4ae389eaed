// The account client's one entry point: browser sign-in, sign-out, the signed-in user's profile
// with its cached picture, the wake-up callback and the pump. Every operation returns at once;
// its result reaches the completion handed in, at most once, from inside RunQueuedCallbacks on the
// thread that calls it. Destroying the manager drops pending completions uncalled.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "account/RequestExecutor.h"
#include "account/UserDetails.h"
#include "webapi/AppIdentity.h"
#include "webapi/Response.h"

namespace velmora::pass_gate {

class TokenListener;

using UserDetailsCompletion = std::function<void(const Response&, std::unique_ptr<UserDetails>)>;

class AccountManager {
 public:
  class Pimpl;

  // Service addresses from the process-wide deployment configuration; starts the worker thread.
  AccountManager(std::string clientId, std::string productCode, std::string applicationName,
                 std::string applicationVersion, bool production);
  // The same with the account values given.
  AccountManager(std::string clientId, std::string productCode, std::string applicationName,
                 std::string applicationVersion, bool production, const AccountDeployment& deployment);
  AccountManager(const AccountManager&) = delete;
  AccountManager& operator=(const AccountManager&) = delete;
  ~AccountManager();

  // Called by the worker each time it has queued a completion (on the worker thread, under its
  // wake-up lock: neither it nor a completion it pumps may call SetWakeUpCallback).
  void SetWakeUpCallback(WakeUpCallback callback);
  // The profile and picture of the signed-in user; without a connection, the stored profile when
  // the stored tokens verify and belong to it. Nothing happens for an empty completion.
  void RequestUserDetails(UserDetailsCompletion completion);
  // Signs out locally, signs in through the browser, then fetches the profile. Nothing happens for
  // an empty completion.
  void SignIn(UserDetailsCompletion completion);
  // Drops the tokens, deletes the cached picture and empties the stored profile. Nothing happens
  // for an empty callback.
  void SignOut(ResponseCallback callback);
  void RunQueuedCallbacks();

  // Device sign-in (offered; the program does not use it).
  void StartDeviceSignIn(ResponseCallback callback);
  std::string GetDeviceUserCode() const;
  std::string GetDeviceVerificationUri(bool complete) const;
  void PollDeviceSignIn(UserDetailsCompletion completion);

  void AddTokenListener(TokenListener* listener);
  void RemoveTokenListener(TokenListener* listener);
  void PollAccessToken();
  int PendingRequestCount() const;
  std::size_t PendingCallbackCount() const;
  // Deletes the cached picture and the account data folder with the session file.
  void DeleteAccountData();

  // The listener's port (-1 when none could be bound).
  int LoopbackPort() const;

 private:
  std::unique_ptr<Pimpl> mPimpl;
};

// The continuation rule of every step: calls onSuccess when the response is a success; otherwise
// onFailure with the response, or with the short text of the service's JSON error body ("User is
// not logged in" for "invalid_token" and "token_expired", else its "error_description" or
// "error"; for an "error" object its "message" or "status" and its "error_code"). Calls neither
// when either is empty.
void ContinueOrFail(const Response& response, const ResponseCallback& onFailure,
                    const std::function<void()>& onSuccess);

// The picture file extension for a content type ("image/gif", "image/jpeg", "image/png", exact);
// empty for any other.
std::string MimeTypeToExtension(const std::string& contentType);

}  // namespace velmora::pass_gate
