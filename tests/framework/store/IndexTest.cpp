// The object store and its indexes: slot reuse, the position map across indexes, sorted order,
// reset notifications, and the invariants under long random sequences of operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "framework/store/Index.h"
#include "framework/store/StoreTestSupport.h"
#include "support/TestSupport.h"

namespace {

using KEPCore::ObjectStore;
using KEPCore::OrderedIndex;
using KEPCore::SortedIndex;
using rw::ComPtr;
using rw::test::IndexInvariantHolds;
using rw::test::MakeValued;
using rw::test::Values;
using Log = std::vector<std::string>;

TEST(ObjectStoreTest, FreedSlotsAreReusedLowestFirst) {
  ObjectStore store;
  OrderedIndex index(store);
  for (int v = 0; v < 4; ++v) index.Add(MakeValued(v).get());
  // Objects were added in order, so positions and handles still match; after this removal the
  // order is handles 0, 1, 3 and position 1 is still handle 1.
  index.RemoveAt(2);  // handle 2
  index.RemoveAt(1);  // handle 1
  EXPECT_FALSE(store.IsLive(1));
  EXPECT_FALSE(store.IsLive(2));

  // The new object goes to the end of the order (position 2), but it takes handle 1, the lower of
  // the two free slots.
  index.Add(MakeValued(10).get());
  EXPECT_EQ(index.HandleAt(2), 1u) << "the lower free slot is filled first";
  EXPECT_FALSE(store.IsLive(2));
  index.Add(MakeValued(11).get());
  EXPECT_EQ(index.HandleAt(3), 2u);
  // GetCount counts slots, not live objects: both free slots were reused, so no slot was added and
  // the count stays 4.
  EXPECT_EQ(store.GetCount(), 4u);
  EXPECT_EQ(Values(index), (std::vector<int>{0, 3, 10, 11}));
  EXPECT_TRUE(IndexInvariantHolds(index));
}

TEST(ObjectStoreTest, RemovingTheOnlyObjectLeavesThePlaceholderAndReusesHandleZero) {
  ObjectStore store;
  OrderedIndex index(store);
  // Live() counts every Valued ever created and not yet destroyed, so the test compares against
  // the count it started with.
  const int before = rw::test::Valued::Live();
  index.Add(MakeValued(1).get());
  EXPECT_EQ(rw::test::Valued::Live(), before + 1) << "the store keeps the object alive";
  index.RemoveAt(0);
  EXPECT_EQ(rw::test::Valued::Live(), before) << "removal releases the store's reference";
  // The slot is not given back: the store still has one slot, now free.
  EXPECT_EQ(store.GetCount(), 1u);
  EXPECT_FALSE(store.IsLive(0));
  ASSERT_NE(store.GetObject(0), nullptr) << "slot 0 holds the placeholder";
  index.Add(MakeValued(2).get());
  // Handle 0 is the only free slot, so the next object takes it.
  EXPECT_EQ(index.HandleAt(0), 0u);
}

TEST(IndexTest, SwapThenRemovalThroughASecondIndexRemovesTheRightPosition) {
  ObjectStore store;
  OrderedIndex first(store);
  OrderedIndex second(store);
  // a, b and c get handles 0, 1 and 2, in both indexes at positions 0, 1 and 2.
  ComPtr<IUnknown> a = MakeValued(1), b = MakeValued(2), c = MakeValued(3);
  for (IUnknown* o : {a.get(), b.get(), c.get()}) first.Add(o);
  Log log;
  rw::test::LogObserver observer(&log);
  first.AddObserver(&observer);

  // A swap is reported as a change at each of the two positions, not as a removal and an insert.
  ASSERT_TRUE(first.Swap(0, 2));
  EXPECT_EQ(log, (Log{"~0", "~2"}));
  EXPECT_EQ(first.PositionOf(0), 2u);
  EXPECT_EQ(first.PositionOf(2), 0u);
  EXPECT_EQ(Values(first), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(Values(second), (std::vector<int>{1, 2, 3})) << "a swap changes only its own index";

  log.clear();
  // a sits at position 0 in `second` but at position 2 in `first`, so `first` must find its own
  // position through its handle map; the log shows position 2.
  second.RemoveAt(second.IndexOf(a.get()));
  EXPECT_EQ(Values(first), (std::vector<int>{3, 2}));
  EXPECT_EQ(log, (Log{"-2", "-2!"})) << "the other index tells its observers of the removal";
  second.RemoveAt(second.IndexOf(c.get()));
  EXPECT_EQ(Values(first), (std::vector<int>{2}));
  EXPECT_TRUE(IndexInvariantHolds(first));
  EXPECT_TRUE(IndexInvariantHolds(second));
  first.RemoveObserver(&observer);
}

TEST(IndexTest, SortedIndexPutsEqualObjectsInFrontOfTheLastOfThem) {
  ObjectStore store;
  OrderedIndex master(store);
  SortedIndex sorted(store);
  for (int v : {1, 2, 3}) master.Add(MakeValued(v).get());
  // `sorted` was built before the adds, and with no comparer yet it keeps them in arrival order.
  EXPECT_EQ(Values(sorted), (std::vector<int>{1, 2, 3})) << "arrivals are appended until the next sort";
  sorted.SetComparer(
      ComPtr<KEPCore::IObjectComparer>(rw::ComObject<rw::test::ValueComparer>::Create(true)).get());
  // With every pair equal, a stable sort would keep 1, 2, 3; this order fixes how this sort places
  // equal objects.
  EXPECT_EQ(Values(sorted), (std::vector<int>{2, 3, 1}));
  // master position 0 holds value 1, which now sits at sorted position 2; IndexOf must pick that
  // exact pointer out of three equal objects.
  EXPECT_EQ(sorted.IndexOf(master.ObjectAt(0)), 2u) << "the object itself, not the first that compares equal";
  EXPECT_EQ(sorted.IndexOf(MakeValued(2).get()), KEPCore::kNoPosition) << "an equal stranger is not a member";

  sorted.SetComparer(
      ComPtr<KEPCore::IObjectComparer>(rw::ComObject<rw::test::ValueComparer>::Create()).get());
  // Setting the by-value comparer sorts to 1, 2, 3; the new 0 is then appended at the end, not
  // inserted in order.
  master.Add(MakeValued(0).get());
  EXPECT_EQ(Values(sorted), (std::vector<int>{1, 2, 3, 0}));
  // The appended 0 breaks the sorted order, so IndexOf cannot find it by comparing values alone.
  EXPECT_EQ(sorted.IndexOf(master.ObjectAt(3)), 3u) << "an object appended after the sort is still found";
  sorted.Sort();
  EXPECT_EQ(Values(sorted), (std::vector<int>{0, 1, 2, 3}));
  // master is now 1, 2, 3, 0, so position 1 is value 2, which the sort has moved to position 2.
  EXPECT_EQ(sorted.IndexOf(master.ObjectAt(1)), 2u);
  EXPECT_TRUE(IndexInvariantHolds(sorted));
}

TEST(IndexTest, SortedIndexRefusesOrderChanges) {
  ObjectStore store;
  SortedIndex sorted(store);
  sorted.Add(MakeValued(1).get());
  // Each refused call counts as one failure here instead of failing the test.
  rw::test::AssertionCounter counter;
  EXPECT_FALSE(sorted.InsertAt(0, MakeValued(2).get()));
  EXPECT_FALSE(sorted.ReplaceAt(0, MakeValued(2).get()));
  IUnknown* one = sorted.ObjectAt(0);
  // Even an order identical to the current one is refused, since a sorted index takes no order
  // from outside.
  EXPECT_FALSE(sorted.SetOrder(1, &one));
  EXPECT_EQ(counter.Failures(), 3u);
  EXPECT_EQ(Values(sorted), (std::vector<int>{1}));
}

TEST(IndexTest, SetOrderReversesWithOneResetAndRefusesAnythingButAPermutation) {
  ObjectStore store;
  OrderedIndex index(store);
  for (int v : {1, 2, 3}) index.Add(MakeValued(v).get());
  Log log;
  rw::test::LogObserver observer(&log);
  index.AddObserver(&observer);

  std::vector<IUnknown*> reversed{index.ObjectAt(2), index.ObjectAt(1), index.ObjectAt(0)};
  // A whole new order is reported as one reset pair, not as a change at each position.
  ASSERT_TRUE(index.SetOrder(3, reversed.data()));
  EXPECT_EQ(Values(index), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(log, (Log{"begin", "end"}));

  log.clear();
  rw::test::AssertionCounter counter;
  ComPtr<IUnknown> stranger = MakeValued(9);
  // Each bad order breaks one rule: a duplicate, an object that is not a member, the wrong length,
  // or a null.
  std::vector<std::vector<IUnknown*>> bad{
      {reversed[0], reversed[0], reversed[1]},  // a member twice
      {reversed[0], reversed[1], stranger.get()},
      {reversed[0], reversed[1]},  // too short
      {reversed[0], reversed[1], nullptr},
  };
  for (const auto& order : bad)
    EXPECT_FALSE(index.SetOrder(static_cast<std::uint32_t>(order.size()), order.data()));
  EXPECT_EQ(counter.Failures(), bad.size());
  // A refused order sends no reset and leaves the order 3, 2, 1 as it was.
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(Values(index), (std::vector<int>{3, 2, 1}));
  EXPECT_TRUE(IndexInvariantHolds(index));
  index.RemoveObserver(&observer);
}

TEST(IndexTest, NestedSuspensionSendsOneResetPairToEveryObserverAtTheEnd) {
  ObjectStore store;
  OrderedIndex index(store);
  Log log;
  rw::test::LogObserver one(&log, "1:"), two(&log, "2:");
  index.AddObserver(&one);
  index.AddObserver(&two);
  // Suspensions nest: notifications start again only when the second ResumeNotify balances the
  // second SuspendNotify.
  index.SuspendNotify();
  index.SuspendNotify();
  index.Add(MakeValued(1).get());
  index.RemoveAt(0);
  index.ResumeNotify();
  // The add and the removal cancel out, but nothing is sent before the outer resume.
  EXPECT_TRUE(log.empty());
  index.ResumeNotify();
  // Every observer gets its begin, in the order they were added, before any observer gets its end.
  EXPECT_EQ(log, (Log{"1:begin", "2:begin", "1:end", "2:end"}));
  index.RemoveObserver(&one);
  index.RemoveObserver(&two);
}

TEST(IndexTest, GrowToAddsNullObjectsInOneReset) {
  ObjectStore store;
  OrderedIndex index(store);
  OrderedIndex other(store);
  Log log;
  rw::test::LogObserver observer(&log);
  index.AddObserver(&observer);
  // The three null entries arrive in one reset pair, not as three inserts.
  index.GrowTo(3);
  EXPECT_EQ(index.Count(), 3u);
  for (IUnknown* object : index) EXPECT_EQ(object, nullptr);
  EXPECT_EQ(log, (Log{"begin", "end"}));
  // The growth happens in the shared store, so the other index has the three entries too.
  EXPECT_EQ(other.Count(), 3u);
  // A size below the current count does nothing; GrowTo never shrinks.
  index.GrowTo(2);
  EXPECT_EQ(index.Count(), 3u);
  index.RemoveObserver(&observer);
}

TEST(IndexTest, ClearThroughAnotherIndexEmptiesEveryIndex) {
  ObjectStore store;
  OrderedIndex master(store);
  SortedIndex view(store);
  for (int v : {1, 2}) master.Add(MakeValued(v).get());
  Log log;
  rw::test::LogObserver observer(&log);
  master.AddObserver(&observer);
  // Clearing through the sorted view empties the store, so the master's observer sees a reset.
  view.Clear();
  EXPECT_EQ(master.Count(), 0u);
  EXPECT_EQ(log, (Log{"begin", "end"}));
  EXPECT_TRUE(IndexInvariantHolds(master));
  master.Add(MakeValued(3).get());
  // After the clear, the view still follows the store and picks up the new object.
  EXPECT_EQ(Values(view), (std::vector<int>{3}));
  master.RemoveObserver(&observer);
}

TEST(IndexTest, StoreSuspensionEndsWithEveryIndexCaughtUp) {
  ObjectStore store;
  OrderedIndex first(store), second(store);
  for (int v : {1, 2, 3}) first.Add(MakeValued(v).get());
  // second is now handles 2, 1, 0 (values 3, 2, 1); first stays 1, 2, 3.
  second.Swap(0, 2);
  Log log;
  rw::test::LogObserver observer(&log);
  second.AddObserver(&observer);
  store.SuspendNotify();
  first.RemoveAt(1);
  first.Add(MakeValued(4).get());
  // While the store is suspended, no index notifies, not even second, which made no change itself.
  EXPECT_TRUE(log.empty());
  store.ResumeNotify();
  // The removal and the add reach second as a single reset pair, not as a removal and an insert.
  EXPECT_EQ(log, (Log{"begin", "end"}));
  // Handles still live keep their places (the freed slot 1 was reused by the new object).
  EXPECT_EQ(Values(second), (std::vector<int>{3, 4, 1}));
  EXPECT_TRUE(IndexInvariantHolds(second));
  second.RemoveObserver(&observer);
}

TEST(IndexTest, BadPositionsAreReportedAndChangeNothing) {
  ObjectStore store;
  OrderedIndex index(store);
  index.Add(MakeValued(1).get());
  rw::test::AssertionCounter counter;
  // With one object, position 1 is already out of range for removal, swap and replace.
  EXPECT_FALSE(index.RemoveAt(1));
  EXPECT_FALSE(index.Swap(0, 1));
  EXPECT_FALSE(index.ReplaceAt(1, MakeValued(2).get()));
  // Insertion may go at Count() (1 here), so 2 is the first position it refuses.
  EXPECT_FALSE(index.InsertAt(2, MakeValued(2).get()));
  // A bad read gives null and counts as the fifth failure.
  EXPECT_EQ(index.ObjectAt(5), nullptr);
  EXPECT_EQ(counter.Failures(), 5u);
  EXPECT_EQ(Values(index), (std::vector<int>{1}));
  EXPECT_TRUE(IndexInvariantHolds(index));
}

// Keeps a copy of an index's objects up to date from its notifications alone.
class Mirror : public KEPCore::IndexObserver {
 public:
  // The copy is filled before registering, so the first notification applies to a copy that
  // already matches.
  explicit Mirror(KEPCore::Index& index) : mIndex(index) {
    Rebuild();
    index.AddObserver(this);
  }
  ~Mirror() override { mIndex.RemoveObserver(this); }
  // Resets (SetOrder, Clear, GrowTo, resumed suspensions) carry no details, so the copy is rebuilt
  // from the index.
  void OnEndReset() override { Rebuild(); }
  // Only the after-notifications are applied, each at its position, so the copy changes the same
  // way the index just did.
  void OnAfterInsert(std::uint32_t p, KEPCore::ObjectHandle, IUnknown* object) override {
    mObjects.insert(mObjects.begin() + p, object);
  }
  void OnAfterRemove(std::uint32_t p, KEPCore::ObjectHandle, IUnknown*) override {
    mObjects.erase(mObjects.begin() + p);
  }
  // Only the replaced hint brings a new object for the position; other hints leave the copy as it
  // is.
  void OnChanged(std::uint32_t p, KEPCore::ObjectHandle, IUnknown* object, int hint) override {
    if (hint == KEPCore::kHintReplaced) mObjects[p] = object;
  }
  void OnReplaced(std::uint32_t p, KEPCore::ObjectHandle, IUnknown*, KEPCore::ObjectHandle,
                  IUnknown* object) override {
    mObjects[p] = object;
  }
  // Compares pointer by pointer, in order, with what the index shows now.
  bool Matches() const { return mObjects == std::vector<IUnknown*>(mIndex.begin(), mIndex.end()); }

 private:
  void Rebuild() { mObjects.assign(mIndex.begin(), mIndex.end()); }
  KEPCore::Index& mIndex;
  std::vector<IUnknown*> mObjects;
};

TEST(IndexTest, RandomSequencesKeepEveryIndexConsistent) {
  rw::test::AssertionCounter counter;
  const int liveBefore = rw::test::Valued::Live();
  for (unsigned seed = 1; seed <= 20; ++seed) {
    std::mt19937 random(seed);
    // pick(n) is uniform over 0..n-1 and needs n > 0; the n == 0 case below makes sure of that.
    auto pick = [&](std::uint32_t n) {
      return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random);
    };
    ObjectStore store;
    OrderedIndex first(store), second(store);
    SortedIndex sorted(store);
    sorted.SetComparer(
        ComPtr<KEPCore::IObjectComparer>(rw::ComObject<rw::test::ValueComparer>::Create()).get());
    // The mirrors are declared after the indexes, so they are destroyed first and unregister while
    // their indexes still exist.
    Mirror mirrors[] = {Mirror(first), Mirror(second), Mirror(sorted)};
    // Expected order of the first index: its own changes where it makes them, the other
    // indexes' additions at the end.
    std::vector<IUnknown*> model;
    int nextValue = 0;
    for (int step = 0; step < 300; ++step) {
      // All three indexes hold the same live objects, so first's count is a valid range for
      // positions in second and sorted too.
      const std::uint32_t n = first.Count();
      const std::uint32_t op = pick(11);
      SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step) + " op " +
                   std::to_string(op));
      // Values repeat every 17 objects, so the sorted index keeps meeting ties; the store holds
      // its own reference once `fresh` is released.
      ComPtr<IUnknown> fresh = MakeValued(nextValue++ % 17);
      // An empty index allows only an add, since every other operation picks an existing position.
      if (op == 0 || n == 0) {
        first.Add(fresh.get());
        model.push_back(fresh.get());
      } else if (op == 1) {
        // n + 1 choices, so insertion at the end is also tried.
        const std::uint32_t p = pick(n + 1);
        first.InsertAt(p, fresh.get());
        model.insert(model.begin() + p, fresh.get());
      } else if (op == 2) {
        const std::uint32_t p = pick(n);
        first.RemoveAt(p);
        model.erase(model.begin() + p);
      } else if (op == 3) {
        const std::uint32_t p = pick(n);
        first.ReplaceAt(p, fresh.get());
        model[p] = fresh.get();
      } else if (op == 4) {
        // a and b may be equal, which makes a swap that changes nothing.
        const std::uint32_t a = pick(n), b = pick(n);
        first.Swap(a, b);
        std::swap(model[a], model[b]);
      } else if (op == 5) {
        second.Add(fresh.get());
        model.push_back(fresh.get());
      } else if (op == 6) {
        // The object is chosen by a position in second, and model drops it from wherever it sits
        // in first's order.
        IUnknown* gone = second.ObjectAt(pick(n));
        second.RemoveAt(second.IndexOf(gone));
        model.erase(std::find(model.begin(), model.end(), gone));
      } else if (op == 7) {
        IUnknown* gone = sorted.ObjectAt(pick(n));
        model.erase(std::find(model.begin(), model.end(), gone));
        sorted.RemoveAt(sorted.IndexOf(gone));
      } else if (op == 8) {
        // The shuffled model becomes the order first must take, so SetOrder sees a permutation of
        // its own members.
        std::shuffle(model.begin(), model.end(), random);
        first.SetOrder(n, model.data());
      } else if (op == 9) {
        sorted.Add(fresh.get());
        model.push_back(fresh.get());
        // One time in four, the sorted index is sorted again; this never moves anything in first.
        if (pick(4) == 0) sorted.Sort();
      } else if (pick(20) == 0) {
        second.Clear();
        model.clear();
      } else {
        store.NotifyChanged(first.HandleAt(pick(n)), 5);
      }
      // ASSERT ends this test at the first mismatch; the scoped trace gives the seed, step and op
      // to replay it.
      ASSERT_EQ(std::vector<IUnknown*>(first.begin(), first.end()), model);
      for (const KEPCore::Index* index :
           {static_cast<KEPCore::Index*>(&first), static_cast<KEPCore::Index*>(&second),
            static_cast<KEPCore::Index*>(&sorted)}) {
        ASSERT_TRUE(IndexInvariantHolds(*index));
      }
      for (const Mirror& mirror : mirrors) ASSERT_TRUE(mirror.Matches());
    }
  }
  // No call in any sequence was refused, so the model always chose valid positions and orders.
  EXPECT_EQ(counter.Failures(), 0u);
  // Every object was destroyed with its store, so Live() is back where it started.
  EXPECT_EQ(rw::test::Valued::Live(), liveBefore) << "every object was released";
}

}  // namespace
