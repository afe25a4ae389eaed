// The event map and the broadcast subject used from the framework's thread and a second thread
// at once (built and run under ThreadSanitizer in the sanitizer build).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kep/events/BroadCastSubject.h"
#include "kep/events/EventTestSupport.h"
#include "support/TestSupport.h"

namespace {

using rw::ComPtr;
using rw::test::MapOwner;
using rw::test::TestObserver;
using rw::test::TestSource;

constexpr int kRounds = 1000;

class UncountedBroadcastOwner final : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  KEPCore::BroadCastSubject mSubject{this};
};

// Each thread fires its own source to its own subscriber, attaches and detaches a shared
// observer, churns a subscription and fires the shared broadcast subject. Only the framework's
// thread may run OnAttach; every notification arrives exactly once.
TEST(EventMapThreadTest, TwoThreadsFireAttachAndDetachAtOnce) {
  rw::test::AssertionCounter assertions;
  MapOwner owner;
  UncountedBroadcastOwner broadcast;
  const std::thread::id framework = std::this_thread::get_id();
  auto shared = TestObserver::Create("X", nullptr);
  shared->wants = {{2, 0}};
  auto everyone = TestObserver::Create("P", nullptr);
  ASSERT_EQ(broadcast.mSubject.Attach(everyone.get()), S_OK);

  std::atomic<int> ready{0};
  auto run = [&](ComPtr<TestObserver> own) {
    auto source = TestSource::Create("S", nullptr);
    auto churn = TestObserver::Create("Y", nullptr);
    auto listener = TestObserver::Create("L", nullptr);
    source->Subject()->Subscribe(own.get(), 1, 0);
    ++ready;
    while (ready.load() < 2) std::this_thread::yield();  // both loops start together
    for (int i = 0; i < kRounds; ++i) {
      source->Subject()->Attach(shared.get());
      source->Subject()->Fire(1, i);
      source->Subject()->Fire(2, i);
      source->Subject()->Subscribe(churn.get(), 1, 0);
      owner.Map().RemoveObserver(churn.get());
      if (i % 3 == 0) source->Subject()->Detach(shared.get());
      broadcast.mSubject.Attach(listener.get());
      broadcast.mSubject.Fire(3, i);
      broadcast.mSubject.Detach(listener.get());
    }
    EXPECT_EQ(churn->Refs(), 1u);
  };

  auto mine = TestObserver::Create("M", nullptr);
  auto theirs = TestObserver::Create("W", nullptr);
  std::thread worker(run, theirs);
  run(mine);
  worker.join();

  EXPECT_EQ(mine->Notifications(), kRounds);
  EXPECT_EQ(theirs->Notifications(), kRounds);
  EXPECT_EQ(everyone->Notifications(), 2 * kRounds);
  EXPECT_FALSE(shared->AttachThreads().empty());
  for (std::thread::id id : shared->AttachThreads()) EXPECT_EQ(id, framework);
  // Both sources are gone; whatever the worker queued is dropped with them.
  owner.Map().ClearSubscriptions();
  EXPECT_EQ(shared->Refs(), 1u);
  EXPECT_EQ(mine->Refs(), 1u);
  EXPECT_EQ(theirs->Refs(), 1u);
  EXPECT_EQ(assertions.Failures(), 0u);
}

// Requests made on another thread wait for the framework's thread: its next fire applies them.
TEST(EventMapThreadTest, AttachmentsFromAnotherThreadTakeEffectOnTheFrameworksThread) {
  MapOwner owner;
  auto source = TestSource::Create("S", nullptr);
  auto other = TestSource::Create("O", nullptr);
  auto observer = TestObserver::Create("A", nullptr);
  observer->wants = {{1, 4}};
  std::thread worker([&] {
    source->Subject()->Attach(observer.get());
    source->Subject()->Fire(1, 0);  // not applied here: OnAttach belongs to the framework's thread
  });
  worker.join();
  EXPECT_TRUE(observer->AttachThreads().empty());
  EXPECT_EQ(observer->Notifications(), 0);
  other->Subject()->Fire(9, 0);
  ASSERT_EQ(observer->AttachThreads().size(), 1u);
  EXPECT_EQ(observer->AttachThreads()[0], std::this_thread::get_id());
  std::thread([&] { source->Subject()->Fire(1, 0); }).join();
  EXPECT_EQ(observer->Notifications(), 1);
}

}  // namespace
