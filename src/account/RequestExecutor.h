// The account client's engine: one worker thread performs the queued web requests one at a time
// with the current access token, applies token answers, and polls the loopback listener for the
// sign-in redirect between requests. Completions are queued with their Response and run only by
// RunQueuedCallbacks, on the thread that calls it; after queueing one the worker calls the
// wake-up callback.
//
// Locks, each a plain mutex, in this nesting only: wake-up -> callback queue; wake-up -> request
// queue; wake-up -> sign-in; sign-in and request queue are never held together with each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "webapi/AppIdentity.h"
#include "webapi/Response.h"
#include "webapi/WebApiRequest.h"

namespace velmora::pass_gate {

class TokenListener;

using ResponseCallback = internal::ResponseCallback;
using WakeUpCallback = std::function<void()>;

class RequestExecutor {
 public:
  // Starts the worker (with its token manager, which loads the stored tokens, and its listener)
  // and sets the process-wide User-Agent. The listener's confirmation page is the deployment's.
  explicit RequestExecutor(const AppIdentity& identity);
  RequestExecutor(const AppIdentity& identity, std::string confirmationPageUrl);
  RequestExecutor(const RequestExecutor&) = delete;
  RequestExecutor& operator=(const RequestExecutor&) = delete;
  // Drops every queued request unperformed, cancels the running one, stops and joins the worker,
  // then drops every queued completion uncalled. Must not run on the worker thread.
  ~RequestExecutor();

  void EnqueueLogout(ResponseCallback completion);
  void EnqueueUserInfo(ResponseCallback completion);
  void EnqueueDownload(std::string address, ResponseCallback completion);
  void EnqueueCodeFlowToken(std::string clientId, std::string code, std::string codeVerifier,
                            std::string nonce, ResponseCallback completion);
  void EnqueueUserDetailsRefreshedEvent(std::string productCode, ResponseCallback completion);
  void EnqueueNoOp();
  void EnqueueDeviceFlowUserCode(std::string clientId, ResponseCallback completion);
  void EnqueueDeviceFlowToken(std::string clientId, std::string deviceCode, std::int64_t earliestPollTicks,
                              ResponseCallback completion);
  void EnqueueGetJwkSet(ResponseCallback completion);
  // Queues any request (the operations above build theirs and end here).
  void Enqueue(std::unique_ptr<internal::WebApiRequest> request);

  // Replaces the pending sign-in: the next redirect whose "state" equals expectedState is handed to
  // the callback (once). Redirects with another state are refused by the listener.
  void SetPendingSignIn(ResponseCallback callback, std::string expectedState);
  // Replaces the wake-up callback; never from inside it or a completion it pumps.
  void SetWakeUpCallback(WakeUpCallback callback);
  // Runs every completion queued so far, oldest first, on the calling thread.
  void RunQueuedCallbacks();

  int LoopbackPort() const;
  // Listeners are added and removed only while no pump runs.
  void AddTokenListener(TokenListener* listener);
  void RemoveTokenListener(TokenListener* listener);
  int PendingRequestCount() const;
  std::size_t PendingCallbackCount() const;
  static void SetUserAgent(std::string text);

  // One queued completion.
  struct QueuedCallback {
    Response response;
    ResponseCallback completion;
    std::string accessToken;
  };

 private:
  class Worker;
  friend class Worker;
  void QueueCallback(QueuedCallback entry);

  const AppIdentity& mIdentity;
  std::string mLastAccessToken;
  std::vector<TokenListener*> mListeners;
  mutable std::mutex mCallbackMutex;
  std::deque<QueuedCallback> mCallbacks;
  std::unique_ptr<Worker> mWorker;
};

// "Velmora/1.0 (<OS>) passgate/<library version> <application>/<version>".
std::string BuildUserAgent(const std::string& osName, const std::string& applicationName,
                           const std::string& applicationVersion);

}  // namespace velmora::pass_gate
