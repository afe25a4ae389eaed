// The browser sign-in and the device sign-in.
#include "account/CodeFlowSignIn.h"

#include <cryptopp/osrng.h>

#include "account/AuthorisationQuery.h"
#include "account/JsonText.h"
#include "webapi/AccountFiles.h"
#include "webapi/AccountText.h"
#include "webapi/Crypto.h"
#include "webapi/LoopbackAddress.h"
#include "webapi/TextConversion.h"

namespace velmora::pass_gate {

namespace {

// The 62 digits and letters that the state and the verifier's random text are drawn from; the
// static is built once, on first use.
const std::string& VerifierAlphabet() {
  static const std::string alphabet = "1234567890abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  return alphabet;
}

// The verifier's letters plus "-" and "_", 64 characters in all, used for the nonce.
const std::string& NonceAlphabet() {
  static const std::string alphabet = VerifierAlphabet() + "-_";
  return alphabet;
}

// Characters drawn uniformly from the alphabet with the system's cryptographic random source.
std::string RandomText(CryptoPP::RandomNumberGenerator& random, const std::string& alphabet,
                       std::size_t length) {
  std::string text;
  text.reserve(length);
  for (std::size_t i = 0; i < length; ++i)
    text.push_back(alphabet[random.GenerateWord32(0, static_cast<CryptoPP::word32>(alphabet.size() - 1))]);
  return text;
}

Response ErrorResponse(const std::string& error, std::int32_t status) {
  // An error outcome: an empty body, the error as the error text, plain text, and the given status
  // (0 where no HTTP exchange gave one, as for an error the redirect carried).
  return Response(std::string(), error, "text/plain", status, 0);
}

}  // namespace

CodeFlowSignIn::CodeFlowSignIn(const AppIdentity& identity, RequestExecutor& executor)
    : mIdentity(identity), mExecutor(executor) {}

std::string CodeFlowSignIn::CodeChallenge(const std::string& verifier) {
  // HashHex gives the SHA-256 digest as hex; HexDecode turns it back into the 32 raw digest bytes,
  // so the challenge encodes the digest bytes, not the hex text.
  return Base64Encode(HexDecode(HashHex(verifier, kSha256)), 0, 0, 1);
}

void CodeFlowSignIn::Start(ResponseCallback completion) {
  // Moving in the new completion releases an earlier attempt's completion uncalled.
  mCompletion = std::move(completion);
  CryptoPP::AutoSeededRandomPool random;
  // The state is 8 characters, the nonce 12; the verifier is the base64 form of 32 random
  // characters.
  mState = RandomText(random, VerifierAlphabet(), 8);
  mNonce = RandomText(random, NonceAlphabet(), 12);
  mVerifier = Base64Encode(RandomText(random, VerifierAlphabet(), 32), 1, 0, 1);
  // The pending sign-in is registered before the browser opens, so a quick redirect already finds
  // it. The worker hands over only a redirect carrying this state. The callback captures this, so
  // this object must outlive the registration.
  mExecutor.SetPendingSignIn(
      [this](const Response& response) {
        if (response.IsSuccess()) OnRedirectRequest(response);
      },
      mState);

  const std::string redirect = LoopbackRedirectUri(mExecutor.LoopbackPort());
  // Every value is URL-encoded. Only the challenge goes into the address; the verifier itself
  // leaves this machine only with the code exchange.
  mSignInAddress = mIdentity.AuthServerUrl() +
                   "/oauth2/auth?response_type=code&client_id=" + UrlEncode(mIdentity.ClientId()) +
                   "&scope=" + UrlEncode(kScope) + "&state=" + UrlEncode(mState) +
                   "&nonce=" + UrlEncode(mNonce) + "&redirect_uri=" + UrlEncode(redirect) +
                   "&code_challenge=" + UrlEncode(CodeChallenge(mVerifier)) + "&code_challenge_method=S256";
  OpenUrlInBrowser(mSignInAddress);
}

void CodeFlowSignIn::OnRedirectRequest(const Response& response) {
  // The same reading as the worker's redirect filter: the one Host field must name the listener,
  // and the target is that of the request line.
  const std::string& request = response.Body();
  const std::string target = RequestLineTarget(request);
  // The completion is taken out before any check, so a redirect that fails them ends the attempt
  // with the completion dropped uncalled.
  ResponseCallback completion = std::move(mCompletion);
  mCompletion = nullptr;
  // rfind with position 0 is a prefix test on the first line.
  if (request.rfind("GET " + LoopbackRedirectPath(), 0) == 0 && !target.empty() &&
      HasLoopbackHost(request, mExecutor.LoopbackPort()))
    OnAuthorisationResponse(target, std::move(completion));
}

void CodeFlowSignIn::OnAuthorisationResponse(const std::string& target, ResponseCallback completion) {
  AuthorisationQuery query;
  // A missing completion or a target without "?" ends the attempt silently.
  if (!completion || !ReadAuthorisationQuery(target, query)) return;
  // The description is preferred to the bare error code when the redirect carries both.
  const std::string error = !query.errorDescription.empty() ? query.errorDescription : query.error;
  if (!error.empty()) {
    completion(ErrorResponse(error, 0));
    return;
  }
  // A missing code or a foreign state drops the completion uncalled. The state's characters need
  // no percent-encoding, so the encoded value compares equal to mState.
  if (query.code.empty() || query.state != mState) return;
  // The verifier and nonce go with the code to the token request; the answer is forwarded
  // unchanged to the completion.
  mExecutor.EnqueueCodeFlowToken(
      mIdentity.ClientId(), query.code, mVerifier, mNonce,
      [completion = std::move(completion)](const Response& answer) { completion(answer); });
}

void CodeFlowSignIn::StartDeviceFlow(ResponseCallback completion) {
  // Clears the earlier device attempt, so UserCode and VerificationUri are empty until the new
  // answer arrives.
  mDeviceCode.clear();
  mVerificationUri.clear();
  mVerificationUriComplete.clear();
  mUserCode.clear();
  mPollingIntervalSeconds = 0;
  mExecutor.EnqueueDeviceFlowUserCode(mIdentity.ClientId(),
                                      [this, completion = std::move(completion)](const Response& response) {
                                        OnUserCode(response, completion);
                                      });
}

void CodeFlowSignIn::OnUserCode(const Response& response, const ResponseCallback& completion) {
  if (!completion) return;
  if (!response.IsSuccess()) {
    const nlohmann::json error = ParseJsonOrNull(response.ErrorText());
    // A failure whose error text is a JSON object is reduced to its "error" member, keeping the
    // status; any other failure is passed on as it is.
    completion(error.is_object() ? ErrorResponse(ReadText(error, "error"), response.Status()) : response);
    return;
  }
  const nlohmann::json answer = ParseJsonOrNull(response.Body());
  mPollingIntervalSeconds = ReadNumber(answer, "interval");
  // A missing, zero, negative or over-an-hour interval becomes 5 seconds, e.g. "interval": 7200
  // gives 5.
  if (mPollingIntervalSeconds <= 0 || mPollingIntervalSeconds > 3600) mPollingIntervalSeconds = 5;
  mNextPollTime = std::chrono::system_clock::now() + std::chrono::seconds(mPollingIntervalSeconds);
  mDeviceCode = ReadText(answer, "device_code");
  mVerificationUri = ReadText(answer, "verification_uri");
  mVerificationUriComplete = ReadText(answer, "verification_uri_complete");
  mUserCode = ReadText(answer, "user_code");
  // The success outcome's body is the user code alone; the other values stay here for the getters
  // and the polls.
  completion(Response(mUserCode, std::string(), "text/plain", response.Status(), 0));
}

void CodeFlowSignIn::PollDeviceToken(ResponseCallback completion) {
  // Each poll is due one interval after it is queued; that time goes to the request as its
  // earliest poll time.
  mNextPollTime = std::chrono::system_clock::now() + std::chrono::seconds(mPollingIntervalSeconds);
  mExecutor.EnqueueDeviceFlowToken(mIdentity.ClientId(), mDeviceCode, TimePointToTicks(mNextPollTime),
                                   [this, completion = std::move(completion)](const Response& response) {
                                     OnDeviceToken(response, completion);
                                   });
}

void CodeFlowSignIn::OnDeviceToken(const Response& response, const ResponseCallback& completion) {
  if (!completion) return;
  if (response.IsSuccess()) {
    completion(response);
    return;
  }
  const nlohmann::json error = ParseJsonOrNull(response.ErrorText());
  if (!error.is_object()) {
    completion(response);
    return;
  }
  std::string code = ReadText(error, "error");
  // "slow_down" adds 5 seconds to the interval, then polls like "authorization_pending": an
  // interval of 5 makes the next poll due 10 seconds on.
  if (code == "slow_down") {
    mPollingIntervalSeconds += 5;
    code = "authorization_pending";
  }
  if (code == "authorization_pending") {
    // The same completion is kept for the next poll, so it is called once, when polling ends.
    PollDeviceToken(completion);
    return;
  }
  // Any other error code ends the polling, with the code as the error text and the response's
  // status.
  completion(ErrorResponse(code, response.Status()));
}

}  // namespace velmora::pass_gate
