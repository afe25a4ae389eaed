// The request worker thread, its queues and the callback pump.
#include "account/RequestExecutor.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <thread>

#include "account/AuthorisationQuery.h"
#include "account/LoopbackListener.h"
#include "account/TokenManager.h"
#include "webapi/AccountText.h"
#include "webapi/MachineInfo.h"
#include "webapi/UserAgent.h"

namespace velmora::pass_gate {

using internal::WebApiRequest;

namespace {

// Each pass waits up to 100 ms on the listener before it looks at the queue.
constexpr int kListenerPollMs = 100;
// While the worker waits on the queue, the listener is not polled, so a redirect can sit in the
// backlog for up to this long.
constexpr auto kIdleSleep = std::chrono::milliseconds(1000);

}  // namespace

class RequestExecutor::Worker {
 public:
  Worker(RequestExecutor& executor, const AppIdentity& identity, std::string confirmationPageUrl)
      : mExecutor(executor),
        mTokens(identity),
        mListener(identity.ClientId(), std::move(confirmationPageUrl)),
        mThread([this] { Run(); }) {}

  ~Worker() {
    // Queued requests are dropped and the running one cancelled first. The stop flag is then set
    // under the queue lock, so the wait predicate cannot miss it between its check and its sleep.
    // join waits for the pass in progress.
    CancelAll();
    {
      std::lock_guard lock(mQueueMutex);
      mStop.exchange(true);
    }
    mWake.notify_all();
    mThread.join();
  }

  void Enqueue(std::unique_ptr<WebApiRequest> request) {
    // The count rises before the request is visible, and Perform lowers it only after the
    // completion is queued, so PendingRequestCount covers a request until its callback is waiting.
    ++mPending;
    {
      std::lock_guard lock(mQueueMutex);
      mQueue.push_back(std::move(request));
    }
    mWake.notify_all();
  }

  // Drops every queued request unperformed and cancels the running one (its completion still runs).
  void CancelAll() {
    std::deque<std::unique_ptr<WebApiRequest>> dropped;
    {
      std::lock_guard lock(mQueueMutex);
      dropped.swap(mQueue);
    }
    mPending -= static_cast<int>(dropped.size());
    // Dropped requests are destroyed outside the queue lock; their completions never run.
    dropped.clear();
    std::lock_guard lock(mCurrentMutex);
    // Cancelling under mCurrentMutex, the lock Perform clears the pointer under, means only a
    // request still being performed is reached.
    if (mCurrent != nullptr) mCurrent->Cancel();
  }

  void SetPendingSignIn(ResponseCallback callback, std::string state) {
    std::lock_guard lock(mSignInMutex);
    // A new pending sign-in replaces an earlier one, which is dropped uncalled.
    mSignIn = std::move(callback);
    mSignInState = std::move(state);
  }

  void SetWakeUpCallback(WakeUpCallback callback) {
    std::lock_guard lock(mWakeUpMutex);
    mWakeUp = std::move(callback);
  }

  int Port() const { return mListener.Port(); }
  int Pending() const { return mPending.load(); }

 private:
  void Run() {
    while (!mStop.load()) {
      try {
        Pass();
      } catch (const std::exception& error) {
        // Nothing may end the worker silently; the pass is abandoned and the next one starts.
        spdlog::warn("Account request worker: {}", error.what());
      }
    }
  }

  void Pass() {
    PollListener();
    std::unique_ptr<WebApiRequest> request;
    {
      std::unique_lock lock(mQueueMutex);
      // Only the front request is considered. A front that is not yet ready, such as a device poll
      // before its time, keeps the requests behind it waiting, so requests run strictly in queue
      // order.
      if (!mQueue.empty() && mQueue.front()->IsReady()) {
        request = std::move(mQueue.front());
        mQueue.pop_front();
      } else {
        // Wakes early when a request is queued or the worker is stopped.
        const std::size_t seen = mQueue.size();
        // The predicate compares the size with the one seen, so a request queued between the check
        // and the wait still wakes the worker. The pass then ends without work, and the next pass
        // polls the listener again first.
        mWake.wait_for(lock, kIdleSleep, [&] { return mStop.load() || mQueue.size() != seen; });
        return;
      }
    }
    Perform(*request);
  }

  // The browser's redirect, handed to the pending sign-in whose state it carries.
  void PollListener() {
    ResponseCallback taken;
    // The check runs on the worker thread under mSignInMutex. Returning true hands the pending
    // sign-in out, so at most one redirect reaches it. Returning false makes the listener answer
    // it 404.
    const std::string redirect = mListener.Poll(kListenerPollMs, [&](const std::string& request) {
      AuthorisationQuery query;
      std::lock_guard lock(mSignInMutex);
      // A request whose Host does not name this listener would fail the sign-in's own check (the
      // same rule); it is refused here, before it can use up the pending sign-in.
      if (!HasLoopbackHost(request, mListener.Port())) return false;
      if (!mSignIn || !ReadAuthorisationQuery(RequestLineTarget(request), query) ||
          query.state != mSignInState)
        return false;
      taken = std::move(mSignIn);
      mSignIn = nullptr;
      return true;
    });
    if (redirect.empty() || !taken) return;
    // Status 200 lets the sign-in's IsSuccess test pass; the body is the raw request. The current
    // access token travels with it, so the pump can notice a change.
    mExecutor.QueueCallback({Response(redirect, std::string(), "text/plain", 200, 0), std::move(taken),
                             mTokens.GetAccessToken()});
    CallWakeUp();
  }

  void Perform(WebApiRequest& request) {
    {
      // The running request is cleared however the transfer ends, so that a later cancel never
      // reaches a request that is gone.
      std::lock_guard lock(mCurrentMutex);
      mCurrent = &request;
    }
    {
      struct ClearCurrent {
        Worker& worker;
        ~ClearCurrent() {
          std::lock_guard lock(worker.mCurrentMutex);
          worker.mCurrent = nullptr;
        }
      } clearCurrent{*this};
      // The request gets the access token as it stands when the request starts.
      request.Perform(mTokens.GetAccessToken());
    }
    Response response = request.GetResponse();
    ResponseCallback completion = request.Completion();
    // A server error (5xx) says nothing about the tokens: like a missing connection, it neither
    // stores nor signs anybody out, so that a stored session outlives a failing service.
    if (!ServiceUnavailable(response)) {
      if (request.UpdatesTokens()) {
        // The answer's own checks (the sign-in's nonce) run before its tokens are kept.
        mTokens.StoreTokensFromResponse(response.Body(), [&](const DecodedJwt& identityToken) {
          return request.ValidateResponse(&identityToken);
        });
      }
      // Every request is checked against the stored identity token. A failure wipes the stored
      // tokens and turns the response into an error that keeps its status.
      if (!request.ValidateResponse(mTokens.DecodedIdToken())) {
        mTokens.StoreTokensFromResponse(std::string());
        response =
            Response(std::string(), "Error retrieving user details", "text/plain", response.Status(), 0);
      }
      // Tokens are dropped only for a logout the service confirmed.
      if (request.IsLogout() && response.IsSuccess()) mTokens.DropTokens();
    }
    // The callback is queued after every token change above, so the token it carries is the one
    // that results.
    mExecutor.QueueCallback({std::move(response), std::move(completion), mTokens.GetAccessToken()});
    --mPending;
    CallWakeUp();
  }

  void CallWakeUp() {
    std::lock_guard lock(mWakeUpMutex);
    // The call runs under mWakeUpMutex, so clearing the callback waits for a call in progress.
    if (mWakeUp) mWakeUp();
  }

  RequestExecutor& mExecutor;
  TokenManager mTokens;
  std::mutex mQueueMutex;
  std::condition_variable mWake;
  std::deque<std::unique_ptr<WebApiRequest>> mQueue;
  std::atomic<int> mPending{0};
  std::mutex mCurrentMutex;
  WebApiRequest* mCurrent = nullptr;
  std::mutex mWakeUpMutex;
  WakeUpCallback mWakeUp;
  std::atomic<bool> mStop{false};
  LoopbackListener mListener;
  std::mutex mSignInMutex;
  ResponseCallback mSignIn;
  std::string mSignInState;
  std::thread mThread;  // last: it starts once everything above exists
};

std::string BuildUserAgent(const std::string& osName, const std::string& applicationName,
                           const std::string& applicationVersion) {
  // For example, "Linux", "Viewer" and "2.3" give "Velmora/1.0 (Linux) passgate/<library version
  // as hex> Viewer/2.3".
  return "Velmora/1.0 (" + osName + ") passgate/" + LibraryVersion().ToHexText() + " " + applicationName +
         "/" + applicationVersion;
}

RequestExecutor::RequestExecutor(const AppIdentity& identity)
    : RequestExecutor(identity, AccountDeployment::FromProcessConfig().confirmationPageUrl) {}

RequestExecutor::RequestExecutor(const AppIdentity& identity, std::string confirmationPageUrl)
    : mIdentity(identity) {
  // libcurl's global set-up is done once per process by the transport itself.
  mWorker = std::make_unique<Worker>(*this, identity, std::move(confirmationPageUrl));
  SetUserAgent(BuildUserAgent(GetOsName(), identity.ApplicationName(), identity.ApplicationVersion()));
}

RequestExecutor::~RequestExecutor() {
  // No wake-up starts once this returns; a running one is waited for.
  mWorker->SetWakeUpCallback({});
  mWorker.reset();
  std::deque<QueuedCallback> dropped;
  std::lock_guard lock(mCallbackMutex);
  // The lock is declared after the deque, so it is released before the dropped completions are
  // destroyed uncalled.
  dropped.swap(mCallbacks);
}

void RequestExecutor::Enqueue(std::unique_ptr<WebApiRequest> request) {
  mWorker->Enqueue(std::move(request));
}

void RequestExecutor::EnqueueLogout(ResponseCallback completion) {
  Enqueue(std::make_unique<internal::WebApiLogoutRequest>(std::move(completion)));
}

void RequestExecutor::EnqueueUserInfo(ResponseCallback completion) {
  Enqueue(
      std::make_unique<internal::WebApiUserInfoRequest>(mIdentity.AuthServerUrl(), std::move(completion)));
}

void RequestExecutor::EnqueueDownload(std::string address, ResponseCallback completion) {
  Enqueue(std::make_unique<internal::WebApiDownloadFileRequest>(std::move(address), std::move(completion)));
}

void RequestExecutor::EnqueueCodeFlowToken(std::string clientId, std::string code, std::string codeVerifier,
                                           std::string nonce, ResponseCallback completion) {
  Enqueue(std::make_unique<internal::WebApiCodeFlowTokenRequest>(
      mIdentity.AuthServerUrl(), std::move(clientId), std::move(code), std::move(codeVerifier),
      std::move(nonce), LoopbackPort(), std::move(completion)));
}

void RequestExecutor::EnqueueUserDetailsRefreshedEvent(std::string productCode, ResponseCallback completion) {
  Enqueue(std::make_unique<internal::WebApiSendUserDetailsRefreshedEventForSoftwareRequest>(
      mIdentity.ApiServerUrl(), std::move(productCode), std::move(completion)));
}

void RequestExecutor::EnqueueNoOp() {
  // Like any performed request, it queues a callback that carries the current access token, so the
  // next pump reports a changed token to the listeners.
  Enqueue(std::make_unique<internal::WebApiNoOpRequest>([](const Response&) {}));
}

void RequestExecutor::EnqueueDeviceFlowUserCode(std::string clientId, ResponseCallback completion) {
  Enqueue(std::make_unique<internal::WebApiDeviceFlowUserCodeRequest>(
      mIdentity.AuthServerUrl(), std::move(clientId), std::move(completion)));
}

void RequestExecutor::EnqueueDeviceFlowToken(std::string clientId, std::string deviceCode,
                                             std::int64_t earliestPollTicks, ResponseCallback completion) {
  Enqueue(std::make_unique<internal::WebApiDeviceFlowTokenRequest>(mIdentity.AuthServerUrl(),
                                                                   std::move(clientId), std::move(deviceCode),
                                                                   earliestPollTicks, std::move(completion)));
}

void RequestExecutor::EnqueueGetJwkSet(ResponseCallback completion) {
  Enqueue(
      std::make_unique<internal::WebApiGetJWKSetRequest>(mIdentity.AuthServerUrl(), std::move(completion)));
}

void RequestExecutor::SetPendingSignIn(ResponseCallback callback, std::string expectedState) {
  mWorker->SetPendingSignIn(std::move(callback), std::move(expectedState));
}

void RequestExecutor::SetWakeUpCallback(WakeUpCallback callback) {
  mWorker->SetWakeUpCallback(std::move(callback));
}

void RequestExecutor::QueueCallback(QueuedCallback entry) {
  std::lock_guard lock(mCallbackMutex);
  mCallbacks.push_back(std::move(entry));
}

void RequestExecutor::RunQueuedCallbacks() {
  std::deque<QueuedCallback> taken;
  {
    std::lock_guard lock(mCallbackMutex);
    // The queue is swapped out under the lock, and the completions run without it. A completion
    // may therefore queue requests, and callbacks queued meanwhile wait for the next call.
    taken.swap(mCallbacks);
  }
  // Each completion runs on its own: one that throws is reported and the others still run.
  for (QueuedCallback& entry : taken) {
    try {
      // Listeners hear of a changed token before the completion that brought it runs, and only
      // when the token differs from the last one reported.
      if (entry.accessToken != mLastAccessToken) {
        mLastAccessToken = entry.accessToken;
        for (TokenListener* listener : mListeners) listener->AccessTokenChanged(mLastAccessToken);
      }
      if (entry.completion) entry.completion(entry.response);
    } catch (const std::exception& error) {
      spdlog::error("Account completion failed: {}", error.what());
    } catch (...) {
      spdlog::error("Account completion failed with an unknown exception");
    }
  }
}

int RequestExecutor::LoopbackPort() const { return mWorker->Port(); }

void RequestExecutor::AddTokenListener(TokenListener* listener) {
  // Null and an already added listener are ignored.
  if (listener != nullptr && std::find(mListeners.begin(), mListeners.end(), listener) == mListeners.end())
    mListeners.push_back(listener);
}

// Removes every entry equal to the listener; an absent one changes nothing.
void RequestExecutor::RemoveTokenListener(TokenListener* listener) { std::erase(mListeners, listener); }

int RequestExecutor::PendingRequestCount() const { return mWorker->Pending(); }

std::size_t RequestExecutor::PendingCallbackCount() const {
  std::lock_guard lock(mCallbackMutex);
  // The count is read under the lock, but the worker may add to it right after.
  return mCallbacks.size();
}

void RequestExecutor::SetUserAgent(std::string text) { SetProcessUserAgent(std::move(text)); }

}  // namespace velmora::pass_gate
