// The request worker: one request at a time in queue order, completions through the callback
// queue and the wake-up callback, tokens applied, and queued work dropped on destruction.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "account/AccountTestSupport.h"
#include "account/LoopbackListener.h"
#include "account/RequestExecutor.h"
#include "account/SessionStore.h"
#include "account/TokenManager.h"
#include "webapi/CurlTransport.h"

namespace velmora::pass_gate {
namespace {

using namespace std::chrono_literals;

// What the probe requests saw, shared with the test.
struct Probe {
  // Guards every plain field below; cancels and wakeUps are atomics because they are touched
  // outside it.
  std::mutex mutex;
  // Notified after each change so WaitFor rechecks its predicate; Cancel also notifies it to wake
  // a blocked Perform.
  std::condition_variable changed;
  std::vector<int> performed;
  // Holds the id for a completion with status 200 and the negated id for any other status.
  std::vector<int> completed;
  std::vector<std::string> accessTokens;
  // Gets an entry only from ProbeRequest completions; logout completions record no thread.
  std::vector<std::thread::id> completionThreads;
  int running = 0;
  // Peak of running; a value of 1 shows that no two Perform calls overlapped.
  int mostAtOnce = 0;
  bool release = false;
  std::atomic<int> cancels{0};
  std::atomic<int> wakeUps{0};

  // wait_for calls the predicate with the mutex held, so it may read the guarded fields; false
  // means the timeout passed first.
  template <typename Predicate>
  bool WaitFor(Predicate predicate, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, predicate);
  }
};

// A request whose transport records its run; `block` holds it until released or cancelled.
class ProbeRequest : public internal::WebApiNoOpRequest {
 public:
  // The completion lambda holds the probe by reference, so the Probe must outlive every request
  // and its queued completion.
  ProbeRequest(Probe& probe, int id, bool block = false)
      : internal::WebApiNoOpRequest([&probe, id](const Response& response) {
          std::lock_guard lock(probe.mutex);
          probe.completed.push_back(response.Status() == 200 ? id : -id);
          probe.completionThreads.push_back(std::this_thread::get_id());
          probe.changed.notify_all();
        }) {
    // Routes the executor's Perform and Cancel calls for this request to the probe's Transport.
    InstallTransport(std::make_unique<Transport>(*this, probe, id, block));
  }
  // The tests show that the completion for this response runs only when the executor's callbacks
  // are pumped, not here.
  void Finish() { SetResponse(Response("", 200, "text/plain")); }

 private:
  class Transport : public internal::WebApiRequest::Pimpl {
   public:
    Transport(ProbeRequest& request, Probe& probe, int id, bool block)
        : mRequest(request), mProbe(probe), mId(id), mBlock(block) {}
    void Perform(const std::string& accessToken) override {
      {
        std::lock_guard lock(mProbe.mutex);
        mProbe.performed.push_back(mId);
        mProbe.accessTokens.push_back(accessToken);
        mProbe.mostAtOnce = std::max(mProbe.mostAtOnce, ++mProbe.running);
        mProbe.changed.notify_all();
      }
      // The pause widens the window in which a second request could start, so any overlap would
      // show in mostAtOnce.
      std::this_thread::sleep_for(15ms);
      if (mBlock) {
        std::unique_lock lock(mProbe.mutex);
        // Ends only on release or Cancel, so in these tests a blocked request ends through the
        // executor's destruction.
        mProbe.changed.wait(lock, [&] { return mProbe.release || mCancelled.load(); });
      }
      std::lock_guard lock(mProbe.mutex);
      --mProbe.running;
      // A cancelled request gets no response to complete with; the probe mutex is still held here,
      // so a completion run inline on this thread would lock it a second time.
      if (!mCancelled) mRequest.Finish();
    }
    // Called from another thread than Perform; notifying under the mutex keeps the wake-up from
    // falling between the waiter's predicate check and its sleep.
    void Cancel() override {
      mCancelled = true;
      ++mProbe.cancels;
      std::lock_guard lock(mProbe.mutex);
      mProbe.changed.notify_all();
    }

   private:
    ProbeRequest& mRequest;
    Probe& mProbe;
    int mId;
    bool mBlock;
    std::atomic<bool> mCancelled{false};
  };
};

class RequestExecutorTest : public ::testing::Test {
 protected:
  // Resetting before and after keeps the sessions and keys of one test out of the next.
  void SetUp() override { test::ResetAccountData(); }
  void TearDown() override { test::ResetAccountData(); }

  // A stored session whose access token is "access-1", fresh for an hour.
  void StoreSignedInSession() {
    // The stored keys name kid-1, the key id in the token's header, with the signer's public key.
    const std::string idToken = test::SharedSigner().Sign(test::GoodHeader("kid-1"), test::GoodPayload());
    ASSERT_TRUE(KeysToJson(mIdentity.ClientId(), {{"kid-1", test::SharedSigner().PublicKey()}}));
    ASSERT_TRUE(
        SessionStore::SaveToken(mIdentity.ClientId(), test::TokenAnswer(idToken, test::NowSeconds()).dump()));
  }

  AppIdentity mIdentity = test::TestIdentity();
  Probe mProbe;
};

// The wake-up callback pumps on whichever thread raises it, so completions here run off the test
// thread; at least one wake-up per completion is expected.
TEST_F(RequestExecutorTest, RunsRequestsOneAtATimeInOrderAndPumpsFromTheWakeUpCallback) {
  RequestExecutor executor(mIdentity, "https://example.com/done");
  executor.SetWakeUpCallback([&] {
    ++mProbe.wakeUps;
    executor.RunQueuedCallbacks();
  });
  for (int id = 1; id <= 5; ++id) executor.Enqueue(std::make_unique<ProbeRequest>(mProbe, id));
  ASSERT_TRUE(mProbe.WaitFor([&] { return mProbe.completed.size() == 5; }));
  std::lock_guard lock(mProbe.mutex);
  EXPECT_EQ(mProbe.performed, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(mProbe.completed, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(mProbe.mostAtOnce, 1);
  EXPECT_GE(mProbe.wakeUps.load(), 5);
  for (const std::thread::id thread : mProbe.completionThreads) EXPECT_NE(thread, std::this_thread::get_id());
  EXPECT_EQ(executor.PendingRequestCount(), 0);
}

// With no wake-up callback, completions pile up until the test pumps; the loop waits up to 200 ×
// 20 ms = 4 s for both.
TEST_F(RequestExecutorTest, CompletionsWaitForThePumpAndRunOnItsThread) {
  RequestExecutor executor(mIdentity, "https://example.com/done");
  executor.Enqueue(std::make_unique<ProbeRequest>(mProbe, 1));
  executor.EnqueueLogout([&](const Response& response) {
    std::lock_guard lock(mProbe.mutex);
    mProbe.completed.push_back(response.IsSuccess() ? 2 : -2);
  });
  for (int i = 0; i < 200 && executor.PendingCallbackCount() < 2; ++i) std::this_thread::sleep_for(20ms);
  ASSERT_EQ(executor.PendingCallbackCount(), 2u);
  EXPECT_TRUE(mProbe.completed.empty());
  executor.RunQueuedCallbacks();
  EXPECT_EQ(executor.PendingCallbackCount(), 0u);
  EXPECT_EQ(mProbe.completed, (std::vector<int>{1, 2}));
  // Only one entry although two completions ran, because only the ProbeRequest records its thread.
  EXPECT_EQ(mProbe.completionThreads, std::vector<std::thread::id>{std::this_thread::get_id()});
  executor.RunQueuedCallbacks();  // nothing queued: nothing happens
  EXPECT_EQ(mProbe.completed.size(), 2u);
}

// Request 1 blocks, so the executor is destroyed while it runs with 2 and 3 still queued; the
// count of 3 includes the running one.
TEST_F(RequestExecutorTest, DestructionCancelsTheRunningRequestAndDropsEveryQueuedCompletion) {
  {
    RequestExecutor executor(mIdentity, "https://example.com/done");
    executor.Enqueue(std::make_unique<ProbeRequest>(mProbe, 1, true));
    executor.Enqueue(std::make_unique<ProbeRequest>(mProbe, 2));
    executor.Enqueue(std::make_unique<ProbeRequest>(mProbe, 3));
    ASSERT_TRUE(mProbe.WaitFor([&] { return !mProbe.performed.empty(); }));
    EXPECT_EQ(executor.PendingRequestCount(), 3);
  }
  // One cancel, for the running request; the queued ones are never performed and no completion
  // runs.
  EXPECT_EQ(mProbe.cancels.load(), 1);
  EXPECT_EQ(mProbe.performed, std::vector<int>{1});
  EXPECT_TRUE(mProbe.completed.empty());
}

// Request 1 carries the stored access token, the logout clears the store, and request 2 then
// carries "", so the token is read for each request in queue order.
TEST_F(RequestExecutorTest, RequestsCarryTheStoredAccessTokenAndALogoutDropsIt) {
  StoreSignedInSession();

  RequestExecutor executor(mIdentity, "https://example.com/done");
  executor.SetWakeUpCallback([&] { executor.RunQueuedCallbacks(); });
  executor.Enqueue(std::make_unique<ProbeRequest>(mProbe, 1));
  executor.EnqueueLogout({});
  executor.Enqueue(std::make_unique<ProbeRequest>(mProbe, 2));
  ASSERT_TRUE(mProbe.WaitFor([&] { return mProbe.completed.size() == 2; }));
  EXPECT_EQ(mProbe.accessTokens, (std::vector<std::string>{"access-1", ""}));
  EXPECT_EQ(SessionStore::LoadToken(mIdentity.ClientId()), "");
}

// listener is added twice, and removed is added and then removed; two no-ops give listener a
// single "access-1", so an unchanged token is not reported again.
TEST_F(RequestExecutorTest, ThePumpReportsAChangedAccessTokenToTheListenersOnce) {
  struct Listener : TokenListener {
    std::vector<std::string> seen;
    void AccessTokenChanged(const std::string& accessToken) override { seen.push_back(accessToken); }
  } listener, removed;
  StoreSignedInSession();

  RequestExecutor executor(mIdentity, "https://example.com/done");
  executor.AddTokenListener(&listener);
  executor.AddTokenListener(&listener);
  executor.AddTokenListener(&removed);
  executor.RemoveTokenListener(&removed);
  executor.EnqueueNoOp();
  executor.EnqueueNoOp();
  for (int i = 0; i < 200 && executor.PendingCallbackCount() < 2; ++i) std::this_thread::sleep_for(20ms);
  executor.RunQueuedCallbacks();
  EXPECT_EQ(listener.seen, std::vector<std::string>{"access-1"});
  EXPECT_TRUE(removed.seen.empty());
}

// A throwing completion neither stops the rest nor escapes RunQueuedCallbacks, and it still leaves
// the queue, which ends at 0.
TEST_F(RequestExecutorTest, EachCompletionRunsEvenWhenAnotherThrows) {
  RequestExecutor executor(mIdentity, "https://example.com/done");
  std::vector<int> ran;
  executor.EnqueueLogout([&](const Response&) { ran.push_back(1); });
  executor.EnqueueLogout([&](const Response&) -> void { throw std::runtime_error("completion failed"); });
  executor.EnqueueLogout([&](const Response&) { ran.push_back(3); });
  for (int i = 0; i < 200 && executor.PendingCallbackCount() < 3; ++i) std::this_thread::sleep_for(20ms);
  ASSERT_EQ(executor.PendingCallbackCount(), 3u);
  EXPECT_NO_THROW(executor.RunQueuedCallbacks());
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
  EXPECT_EQ(executor.PendingCallbackCount(), 0u);
}

// Each forged request has the right path and state but lacks a Host header, names another host or
// port, adds a suffix to the port, or puts a second Host first; each must get 404 while the
// pending sign-in waits for the genuine one.
TEST_F(RequestExecutorTest, ARedirectWithoutTheLoopbackHostLeavesThePendingSignInWaiting) {
  RequestExecutor executor(mIdentity, "https://example.com/done");
  executor.SetWakeUpCallback([&] { executor.RunQueuedCallbacks(); });
  auto handed = std::make_shared<std::promise<std::string>>();
  std::future<std::string> redirect = handed->get_future();
  // std::promise cannot be copied, so the shared_ptr keeps the lambda copyable; if the handler ran
  // twice, set_value would throw.
  executor.SetPendingSignIn([handed](const Response& response) { handed->set_value(response.Body()); }, "st4te");
  const std::string port = std::to_string(executor.LoopbackPort());
  const std::string line = "GET /authorise?code=abc&state=st4te HTTP/1.1\r\n";
  // Sent all at once: the listener reads and answers every waiting client in one pass.
  const std::string forged[] = {
      line + "\r\n",
      line + "Host: 127.0.0.1:" + port + "\r\n\r\n",
      line + "Host: localhost:1\r\n\r\n",
      line + "Host: localhost:" + port + "@evil.example\r\n\r\n",
      line + "Host: localhost:" + port + ".evil\r\n\r\n",
      line + "Host: evil.example\r\nHost: localhost:" + port + "\r\n\r\n",
  };
  // The clients stay open until their answers are read.
  std::vector<std::unique_ptr<test::LoopbackClient>> clients;
  for (const std::string& request : forged) {
    clients.push_back(std::make_unique<test::LoopbackClient>(executor.LoopbackPort()));
    clients.back()->Send(request);
  }
  for (std::size_t i = 0; i < clients.size(); ++i)
    EXPECT_EQ(clients[i]->ReceiveAnswer(5000), LoopbackListener::NotFoundAnswer()) << forged[i];
  test::LoopbackClient browser(executor.LoopbackPort());
  const std::string genuine = line + "Host: localhost:" + port + "\r\n\r\n";
  browser.Send(genuine);
  // Exactly 22 characters: the status line "HTTP/1.1 303 See Other".
  EXPECT_EQ(browser.ReceiveAnswer(5000).substr(0, 22), "HTTP/1.1 303 See Other");
  ASSERT_EQ(redirect.wait_for(5s), std::future_status::ready);
  // The handler receives the whole request text, headers included.
  EXPECT_EQ(redirect.get(), genuine);
}

}  // namespace
}  // namespace velmora::pass_gate
