// Reference counting of the interface pointer arrays, sorted insertion and the iterator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/util/COMArray.h"
#include "support/TestSupport.h"

namespace {

// An interface below IUnknown, so the arrays are tested with a derived interface type.
struct IKeyed : IUnknown {
  // Key is what ByKey reads to order items in SortedKeyed; the fake returns the value it was built
  // with.
  virtual std::uint32_t Key() const = 0;
};

// Counts references without ever freeing itself, so the tests read the count afterwards.
class FakeKeyed : public IKeyed {
 public:
  explicit FakeKeyed(std::uint32_t key = 0) : mKey(key) {}
  // Refuses every interface and clears the out pointer, so no test can obtain another interface
  // from the fake.
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  // The fake never deletes itself, as the tests keep fakes on the stack; an extra Release fails
  // the test and then still drives refs below zero.
  ULONG Release() override {
    EXPECT_GT(refs, 0) << "released more often than referenced";
    return --refs;
  }
  std::uint32_t Key() const override { return mKey; }

  // Public, so each test reads the balance after the arrays are gone; a correct array brings it
  // back to the starting zero.
  int refs = 0;

 private:
  std::uint32_t mKey;
};

// Key policy handed to SortedInterfaceArray; its static Key reads each item's key.
struct ByKey {
  static std::uint32_t Key(IKeyed* item) { return item->Key(); }
};

using Keyed = utl::InterfaceArray<IKeyed>;
using SortedKeyed = utl::SortedInterfaceArray<IKeyed, ByKey>;

// Runs the same checks for an owning and a non-owning array: in both cases Add takes one reference
// per call, so the twice-added a holds 2 and b holds 1, and destroying the array gives every
// reference back.
TEST(InterfaceArrayTest, AddTakesReferencesAndDestructionDropsThemAll) {
  FakeKeyed a, b;
  for (bool owns : {true, false}) {
    {
      // Arguments as the other tests use them: capacity 0, initial count 0, delta 0, the owning
      // flag under test, doubling.
      Keyed array(0, 0, 0, owns, true);
      EXPECT_TRUE(array.Add(&a));
      EXPECT_TRUE(array.Add(nullptr));  // allowed, skipped when releasing
      EXPECT_TRUE(array.Add(&b));
      EXPECT_TRUE(array.Add(&a));
      EXPECT_EQ(array.Count(), 4u);
      EXPECT_EQ(array[1], nullptr);
      EXPECT_EQ(a.refs, 2);
      EXPECT_EQ(b.refs, 1);
    }
    EXPECT_EQ(a.refs, 0) << "owns " << owns;
    EXPECT_EQ(b.refs, 0);
  }
}

TEST(InterfaceArrayTest, RemovalReleases) {
  FakeKeyed a, b, c;
  Keyed array;
  for (FakeKeyed* item : {&a, &b, &c}) array.Add(item);
  // Releases b and shifts c down into slot 1.
  array.RemoveAt(1);
  EXPECT_EQ(b.refs, 0);
  ASSERT_EQ(array.Count(), 2u);
  EXPECT_EQ(array[1], &c);
  EXPECT_TRUE(array.Remove(&a));
  EXPECT_EQ(a.refs, 0);
  // b is no longer in the array, so Remove reports false and releases nothing.
  EXPECT_FALSE(array.Remove(&b));
  array.Add(&a);
  // The array holds c then a here; the end index 2 is exclusive and covers both slots.
  array.ReleaseRange(0, 2);  // nulls the slots, the count stays
  EXPECT_EQ(array.Count(), 2u);
  EXPECT_EQ(array[0], nullptr);
  EXPECT_EQ(a.refs + c.refs, 0);
  // b lands in slot 2 behind the two nulled slots; SetCount(0) releases it.
  array.Add(&b);
  array.SetCount(0);
  EXPECT_EQ(b.refs, 0);

  // Each of the three calls below breaks a precondition on the now empty array (index 0 of none, a
  // range ending before its start, reading past the count); each reports one failed assertion, and
  // the read gives nullptr.
  rw::test::AssertionCounter counter;
  array.RemoveAt(0);
  array.ReleaseRange(1, 0);
  EXPECT_EQ(array[3], nullptr);
  EXPECT_EQ(counter.Failures(), 3u);
}

TEST(InterfaceArrayTest, CopyTakesItsOwnReferences) {
  FakeKeyed a, b;
  // Capacity 5, count 0, delta 2, not owning, not doubling.
  Keyed original(5, 0, 2, false, false);
  original.Add(&a);
  original.Add(nullptr);
  original.Add(&b);
  {
    Keyed copy(original);
    EXPECT_EQ(copy.Capacity(), 5u);
    EXPECT_EQ(copy.Count(), 3u);
    // The copy keeps the capacity and count, but the checks expect delta 8, owning and doubling
    // rather than the original's 2, false, false.
    EXPECT_EQ(copy.Delta(), 8u);
    EXPECT_TRUE(copy.OwnsItems());
    EXPECT_TRUE(copy.Doubling());
    EXPECT_EQ(copy[2], &b);
    EXPECT_EQ(a.refs, 2);
  }
  // The copy released its references on leaving the scope; the original, owning or not, still
  // holds one each.
  EXPECT_EQ(a.refs, 1);
  EXPECT_EQ(b.refs, 1);
}

TEST(InterfaceArrayTest, AppendAddRefAndAddRange) {
  FakeKeyed a, b, c;
  Keyed first;
  first.Add(&a);
  first.Add(&b);
  Keyed second(4, 0, 4, true, false);
  second.Add(&c);
  second.Add(&c);
  // Appends first's two items and adds a reference for each, so a is now held by both arrays.
  second.AppendAddRef(first);
  EXPECT_EQ(second.Count(), 4u);
  EXPECT_EQ(second.Capacity(), 10u);  // 4 + 2 reach the capacity: 4 + 4 + 2
  EXPECT_EQ(a.refs, 2);

  IKeyed* more[] = {&a, &b, &c};
  // 4 + 3 = 7 stays below the capacity of 10, so no growth.
  second.AddRange(3, more);
  EXPECT_EQ(second.Count(), 7u);
  EXPECT_EQ(second.Capacity(), 10u);
  second.AddRange(3, more);  // 7 + 3 reach 10: 10 + 4 + 3
  EXPECT_EQ(second.Capacity(), 17u);
  EXPECT_EQ(second[9], &c);
  // a counts first, the AppendAddRef and the two AddRange calls: 1 + 1 + 2 = 4; c counts two Adds
  // and two AddRange calls.
  EXPECT_EQ(a.refs, 4);
  EXPECT_EQ(c.refs, 4);
}

TEST(InterfaceArrayTest, InsertRangeBalancesReferences) {
  FakeKeyed a, b;
  {
    Keyed source;
    source.Add(&a);
    source.Add(&b);
    Keyed copyTarget;
    EXPECT_TRUE(copyTarget.InsertRange(0, source, 0, 2, false));  // a copy takes references
    EXPECT_EQ(a.refs, 2);
    Keyed moveTarget;
    EXPECT_TRUE(moveTarget.InsertRange(0, source, 1, 2, true));  // a move takes b over
    // b is held by copyTarget and moveTarget; the move emptied the source's slot instead of adding
    // a reference.
    EXPECT_EQ(b.refs, 2);
    EXPECT_EQ(source[1], nullptr);
    Keyed viewer(0, 0, 8, false, true);
    EXPECT_TRUE(viewer.InsertRange(0, source, 0, 1, true));  // the source keeps its slot: both hold a
    EXPECT_EQ(source[0], &a);
    // a is held by source, copyTarget and viewer: 1 + 1 + 1.
    EXPECT_EQ(a.refs, 3);
    // Index 3 lies past viewer's count of 1, so the insert is refused and takes no reference.
    EXPECT_FALSE(viewer.InsertRange(3, source, 0, 1, false));
    EXPECT_EQ(a.refs, 3);
  }
  EXPECT_EQ(a.refs, 0);
  EXPECT_EQ(b.refs, 0);
}

TEST(InterfaceArrayTest, AddThatCannotGrowTakesNoReference) {
  FakeKeyed a;
  // Capacity 1, delta 0, no doubling: the array cannot grow past one item.
  Keyed full(1, 0, 0, true, false);
  EXPECT_TRUE(full.Add(&a));
  rw::test::AssertionCounter counter;
  // Both failed additions report an assertion and must not AddRef.
  EXPECT_FALSE(full.Add(&a));
  IKeyed* more[] = {&a};
  full.AddRange(1, more);
  EXPECT_EQ(counter.Failures(), 2u);
  EXPECT_EQ(a.refs, 1);
  EXPECT_EQ(full.Count(), 1u);
}

TEST(SortedInterfaceArrayTest, AddKeepsAscendingKeyOrder) {
  const std::vector<std::vector<std::uint32_t>> sequences = {
      {5, 1, 9, 5}, {3, 2, 1}, {1, 2, 3}, {7, 7, 7}, {0xFFFFFFFFu, 0, 0x80000000u}, {4}, {}};
  for (const auto& keys : sequences) {
    // The vector is never resized afterwards, so the pointers added below stay valid.
    std::vector<FakeKeyed> items(keys.begin(), keys.end());
    {
      SortedKeyed sorted;
      for (FakeKeyed& item : items) EXPECT_TRUE(sorted.Add(&item));
      std::vector<std::uint32_t> order;
      for (std::uint32_t i = 0; i < sorted.Count(); ++i) order.push_back(sorted[i]->Key());
      std::vector<std::uint32_t> expected = keys;
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(order, expected);
      for (const FakeKeyed& item : items) EXPECT_EQ(item.refs, 1);
    }
    for (const FakeKeyed& item : items) EXPECT_EQ(item.refs, 0);
  }
}

TEST(SortedInterfaceArrayTest, NullIsRefusedThroughTheBaseType) {
  SortedKeyed sorted;
  // A plain Keyed accepts null (first test), so this checks that a call through the base reference
  // still takes the sorted array's path.
  Keyed& asBase = sorted;
  rw::test::AssertionCounter counter;
  EXPECT_FALSE(asBase.Add(nullptr));
  EXPECT_EQ(counter.Failures(), 1u);
  EXPECT_EQ(sorted.Count(), 0u);
}

TEST(InterfaceArrayIteratorTest, VisitsEachItemAndReportsRunningPastTheEnd) {
  FakeKeyed a(1), b(2);
  Keyed array;
  array.Add(&a);
  array.Add(&b);
  utl::InterfaceArrayIterator<IKeyed> it(array);
  ASSERT_TRUE(it.More());
  EXPECT_EQ(it.Current(), &a);
  // Next returns the current item and then advances; Current does not advance.
  EXPECT_EQ(it.Next(), &a);
  EXPECT_EQ(it.Next(), &b);
  EXPECT_FALSE(it.More());
  rw::test::AssertionCounter counter;
  // Past the end, both Next and Current report a failed assertion and return nullptr.
  EXPECT_EQ(it.Next(), nullptr);
  EXPECT_EQ(it.Current(), nullptr);
  EXPECT_EQ(counter.Failures(), 2u);

  Keyed empty;
  // An empty array has nothing to visit from the start.
  EXPECT_FALSE(utl::InterfaceArrayIterator<IKeyed>(empty).More());
}

}  // namespace
