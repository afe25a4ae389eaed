// Shared records and their handles, including handles dropped on several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/util/RefCount.h"
#include "support/TestSupport.h"

namespace {

// Counts Shared destructor runs. SetUp and each threaded trial reset it, so each test reads only
// its own deletions.
std::atomic<int> gDeleted{0};

struct Shared : utl::RefCount {
  explicit Shared(int v = 0) : value(v) {}
  ~Shared() override { ++gDeleted; }
  int value;
};

using Handle = utl::RefPtr<Shared>;

class RefPtrTest : public ::testing::Test {
 protected:
  void SetUp() override { gDeleted = 0; }
};

TEST_F(RefPtrTest, LastDropDeletesOnceAndLeavesTheMarker) {
  Handle first(new Shared(7));
  Handle second(first);
  // Release leaves the handle holding Handle::Marker() rather than null, yet it still tests false
  // and Get returns nullptr, as the next checks expect.
  first.Release();
  EXPECT_EQ(gDeleted, 0);
  EXPECT_EQ(first.Raw(), Handle::Marker());
  EXPECT_FALSE(first);
  EXPECT_EQ(first.Get(), nullptr);
  EXPECT_EQ(second->value, 7);
  second.Release();
  EXPECT_EQ(gDeleted, 1);
  second.Release();  // a second drop does nothing
  EXPECT_EQ(gDeleted, 1);

  Handle empty;
  empty.Release();  // null becomes the marker too
  EXPECT_EQ(empty.Raw(), Handle::Marker());
}

TEST_F(RefPtrTest, AssignmentTakesTheNewReferenceBeforeDroppingTheOld) {
  Handle a(new Shared(1));
  Handle& alias = a;
  a = alias;  // self-assignment keeps the record
  EXPECT_EQ(gDeleted, 0);
  EXPECT_EQ(a->value, 1);

  Handle b(new Shared(2));
  a = b;  // the first record goes
  EXPECT_EQ(gDeleted, 1);
  b.Release();
  // b holds the marker here, so the copy must take a reference to record 2 without releasing
  // anything for the marker.
  b = a;  // over a dropped handle
  EXPECT_EQ(b->value, 2);
  Handle dropped;
  dropped.Release();
  a = dropped;  // copying the marker keeps it empty
  EXPECT_FALSE(a);
  EXPECT_EQ(gDeleted, 1);
  // After the move b tests false and no record is deleted, so gDeleted stays 1.
  Handle moved(std::move(b));
  EXPECT_FALSE(b);
  EXPECT_EQ(moved->value, 2);
}

TEST_F(RefPtrTest, DestructionOfDroppedAndNullHandlesIsHarmless) {
  {
    Handle a(new Shared);
    // b keeps the record alive after a is dropped. Leaving the scope destroys the dropped a, the
    // last holder b and the null c, with exactly one deletion.
    Handle b(a);
    a.Release();
    Handle c;
  }
  EXPECT_EQ(gDeleted, 1);
}

TEST_F(RefPtrTest, ReleaseOfAnUnreferencedRecordIsReportedAndDeletesNothing) {
  auto* record = new Shared;
  rw::test::AssertionCounter counter;
  // The record has no handles yet, so this Release is expected to raise one assertion and delete
  // nothing. The handle below then owns it and deletes it when the test ends.
  record->Release();
  EXPECT_EQ(counter.Failures(), 1u);
  EXPECT_EQ(gDeleted, 0);
  Handle owner(record);  // clean up through a handle
}

TEST_F(RefPtrTest, HandlesCopiedAndDroppedOnManyThreadsDeleteOnce) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  for (int trial = 0; trial < 5; ++trial) {
    gDeleted = 0;
    std::vector<Handle> perThread;
    {
      Handle shared(new Shared(trial));
      // Once this scope ends, the eight copies in perThread hold the only references, so whichever
      // thread drops last deletes the record.
      for (int t = 0; t < kThreads; ++t) perThread.push_back(shared);
    }
    // Threads spin on go until all of them are started, so their copies and drops overlap.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&go, handle = std::move(perThread[t])]() mutable {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i) {
          Handle copy(handle);
          Handle other;
          other = copy;
          copy.Release();
        }
        handle.Release();  // the last of these deletes the record
      });
    }
    go = true;
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(gDeleted, 1) << "trial " << trial;
  }
}

}  // namespace
