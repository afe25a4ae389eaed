// Browser sign-in with the OAuth 2 authorisation-code grant, PKCE (S256) and OpenID Connect, and
// the device sign-in the component offers. Lives inside the account facade; its members are used
// on the pumping thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "account/RequestExecutor.h"
#include "webapi/AppIdentity.h"

namespace velmora::pass_gate {

class CodeFlowSignIn {
 public:
  static constexpr const char* kScope = "openid offline products:write";

  CodeFlowSignIn(const AppIdentity& identity, RequestExecutor& executor);
  CodeFlowSignIn(const CodeFlowSignIn&) = delete;
  CodeFlowSignIn& operator=(const CodeFlowSignIn&) = delete;

  // Begins an attempt: fresh state, nonce and code verifier from a cryptographic random source,
  // the pending sign-in registered with the executor, and the sign-in page opened in the browser.
  // The completion receives the code exchange's outcome, or an error the redirect carried; an
  // earlier attempt's completion is released uncalled.
  void Start(ResponseCallback completion);
  // The raw redirect request the listener accepted: its first line must be a GET of the redirect
  // path and its one Host field must name the listener (HasLoopbackHost, the worker's rule too);
  // then its query is read. Ends the attempt, whatever the request held.
  void OnRedirectRequest(const Response& response);
  // Reads the query of the redirect target; reports its error or queues the code exchange.
  void OnAuthorisationResponse(const std::string& target, ResponseCallback completion);

  // Device sign-in: asks for a user code; on success the completion's body is the user code.
  void StartDeviceFlow(ResponseCallback completion);
  // Device sign-in: queues one token poll, polling again while the user has not confirmed.
  void PollDeviceToken(ResponseCallback completion);
  std::string VerificationUri(bool complete) const {
    return complete ? mVerificationUriComplete : mVerificationUri;
  }
  const std::string& UserCode() const { return mUserCode; }

  // The values of the current attempt (for tests and diagnostics; never logged).
  const std::string& State() const { return mState; }
  const std::string& Nonce() const { return mNonce; }
  const std::string& Verifier() const { return mVerifier; }
  // The sign-in address of the current attempt.
  const std::string& SignInAddress() const { return mSignInAddress; }

  // The S256 challenge of a code verifier: base64url without fill of its SHA-256 digest.
  static std::string CodeChallenge(const std::string& verifier);

 private:
  void OnUserCode(const Response& response, const ResponseCallback& completion);
  void OnDeviceToken(const Response& response, const ResponseCallback& completion);

  const AppIdentity& mIdentity;
  RequestExecutor& mExecutor;
  std::string mState;
  std::string mNonce;
  std::string mVerifier;
  std::string mSignInAddress;
  ResponseCallback mCompletion;
  std::string mDeviceCode;
  std::string mVerificationUri;
  std::string mVerificationUriComplete;
  std::string mUserCode;
  std::int64_t mPollingIntervalSeconds = 0;
  std::chrono::system_clock::time_point mNextPollTime{};
};

}  // namespace velmora::pass_gate
