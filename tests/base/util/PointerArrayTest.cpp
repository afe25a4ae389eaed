// Growth, shrinking, insertion and removal of the untyped pointer array through its owning
// typed form.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <vector>

#include "base/util/Array.h"
#include "support/TestSupport.h"

namespace {

// Counts live instances, so tests see exactly which items an array deleted.
struct Tracked {
  // Constructions minus destructions; SetUp resets it and TearDown expects zero, catching both
  // leaks and double deletes.
  static inline int sLive = 0;
  explicit Tracked(int v = 0) : value(v) { ++sLive; }
  virtual ~Tracked() { --sLive; }
  int value;
};

using Owning = utl::IndirectArray<Tracked>;

class PointerArrayTest : public ::testing::Test {
 protected:
  void SetUp() override { Tracked::sLive = 0; }
  void TearDown() override { EXPECT_EQ(Tracked::sLive, 0) << "items leaked or deleted twice"; }
};

// Capacities seen while appending items one by one.
std::vector<std::uint32_t> CapacitiesWhileAppending(utl::IndirectArray<Tracked>& a, int items) {
  // Records the starting capacity and then each new one once; Add(nullptr) suffices as only growth
  // is observed, and the array does not own its items.
  std::vector<std::uint32_t> seen{a.Capacity()};
  for (int i = 0; i < items; ++i) {
    a.Add(nullptr);
    if (a.Capacity() != seen.back()) seen.push_back(a.Capacity());
  }
  return seen;
}

TEST_F(PointerArrayTest, GrowthFollowsDeltaOrDoubling) {
  struct Case {
    std::uint32_t capacity, delta;
    bool doubling;
    int items;
    std::vector<std::uint32_t> capacities;
  };
  const Case cases[] = {
      {0, 0, true, 32, {0, 8, 16, 32}},   // a doubling array given delta 0 grows by 8 first
      {4, 4, false, 16, {4, 8, 12, 16}},  // fixed steps of the delta
      {3, 8, true, 17, {3, 8, 16, 32}},   // doubling, but never less than the delta
      {0, 5, false, 11, {0, 5, 10, 15}},
  };
  for (const Case& c : cases) {
    // Arguments are capacity, initial count 0, delta, not owning, doubling.
    Owning a(c.capacity, 0, c.delta, false, c.doubling);
    EXPECT_EQ(CapacitiesWhileAppending(a, c.items), c.capacities)
        << "capacity " << c.capacity << " delta " << c.delta << " doubling " << c.doubling;
    EXPECT_EQ(a.Count(), static_cast<std::uint32_t>(c.items));
  }
}

TEST_F(PointerArrayTest, ConstructionMakesInitialNullSlots) {
  // Capacity 4, six initial null slots, delta 4, owning, not doubling; the count outgrows the
  // requested capacity.
  Owning a(4, 6, 4, true, false);
  EXPECT_EQ(a.Count(), 6u);
  EXPECT_EQ(a.Capacity(), 8u);  // 6 - 6 % 4 + 4
  for (std::uint32_t i = 0; i < a.Count(); ++i) EXPECT_EQ(a[i], nullptr);
  Owning d(0, 0, 0, true, true);
  // Delta 0 with doubling is reported as a delta of 8.
  EXPECT_EQ(d.Delta(), 8u);
}

TEST_F(PointerArrayTest, EnsureCountGrowsToNextMultipleOfDelta) {
  struct Case {
    std::uint32_t capacity, delta;
    bool doubling;
    std::uint32_t count, expectedCapacity;
  };
  const Case cases[] = {
      {4, 4, false, 8, 12},                        // a multiple of the delta gets one more delta
      {4, 4, false, 7, 8},   {4, 4, false, 3, 4},  // fits: no growth
      {16, 8, true, 20, 32},                       // doubling wins over 24
      {16, 8, true, 40, 48},                       // the multiple wins over 32
      {0, 3, false, 1, 3},
  };
  for (const Case& c : cases) {
    Owning a(c.capacity, 0, c.delta, true, c.doubling);
    // One real item up front shows that EnsureCount keeps existing items and pads only with null
    // slots.
    a.Add(new Tracked(1));
    a.EnsureCount(c.count);
    EXPECT_EQ(a.Capacity(), c.expectedCapacity) << "count " << c.count;
    // EnsureCount never lowers the count, so the count-3 case still ends with 3 slots.
    ASSERT_EQ(a.Count(), std::max<std::uint32_t>(c.count, 1));
    EXPECT_EQ(a[0]->value, 1);
    for (std::uint32_t i = 1; i < a.Count(); ++i) EXPECT_EQ(a[i], nullptr);
  }
}

TEST_F(PointerArrayTest, AppendArrayReallocatesWhenItemsReachCapacity) {
  struct Case {
    std::uint32_t capacity, delta, count, otherCount, expectedCapacity;
  };
  const Case cases[] = {
      {8, 4, 4, 4, 16},  // would fit exactly, still grows to 8 + 4 + 4
      {8, 4, 3, 4, 8},   // below the capacity: no growth
      {8, 4, 4, 0, 8},   // nothing to append
      {2, 6, 2, 5, 13},  // 2 + 6 + 5, never doubling
  };
  for (const Case& c : cases) {
    // Not owning: the items live in the local vector. The fourth case expects 13 although doubling
    // is set, so this growth is delta plus the appended count.
    Owning a(c.capacity, 0, c.delta, false, true);
    Owning other(0, 0, 8, false, true);
    std::vector<Tracked> items(c.count + c.otherCount);
    for (std::uint32_t i = 0; i < c.count; ++i) a.Add(&items[i]);
    for (std::uint32_t i = 0; i < c.otherCount; ++i) other.Add(&items[c.count + i]);
    a.AppendArray(other);
    EXPECT_EQ(a.Capacity(), c.expectedCapacity);
    ASSERT_EQ(a.Count(), c.count + c.otherCount);
    for (std::uint32_t i = 0; i < a.Count(); ++i) EXPECT_EQ(a[i], &items[i]);
  }
}

TEST_F(PointerArrayTest, AppendArrayOntoItself) {
  Owning a(2, 0, 2, false, false);
  Tracked x, y;
  a.Add(&x);
  a.Add(&y);
  // Appending the array to itself must copy only the original two items: count 2 becomes 4 as x,
  // y, x, y.
  a.AppendArray(a);
  ASSERT_EQ(a.Count(), 4u);
  EXPECT_EQ(a[2], &x);
  EXPECT_EQ(a[3], &y);
}

TEST_F(PointerArrayTest, SetCountShrinksByHalfAtMostAndDestroysTheTail) {
  struct Case {
    std::uint32_t capacity, delta, count, newCount, expectedCapacity;
  };
  const Case cases[] = {
      {64, 8, 40, 1, 32},                        // below a quarter: half the block
      {64, 8, 40, 16, 64},                       // exactly a quarter: keep the block
      {16, 16, 10, 1, 16},                       // half would drop below the delta
      {64, 8, 40, 0, 32},  {64, 8, 40, 50, 64},  // grows the count with null slots
  };
  for (const Case& c : cases) {
    // Owning, so SetCount must delete every item it cuts off.
    Owning a(c.capacity, 0, c.delta, true, true);
    for (std::uint32_t i = 0; i < c.count; ++i) a.Add(new Tracked(static_cast<int>(i)));
    a.SetCount(c.newCount);
    EXPECT_EQ(a.Capacity(), c.expectedCapacity) << "new count " << c.newCount;
    EXPECT_EQ(a.Count(), c.newCount);
    // The live count shows that exactly the items past the new count were deleted.
    EXPECT_EQ(Tracked::sLive, static_cast<int>(std::min(c.count, c.newCount)));
    for (std::uint32_t i = 0; i < std::min(c.count, c.newCount); ++i)
      EXPECT_EQ(a[i]->value, static_cast<int>(i));
  }
}

TEST_F(PointerArrayTest, RepeatedSetCountHalvesOncePerCall) {
  Owning a(64, 0, 8, true, true);
  for (int i = 0; i < 40; ++i) a.Add(new Tracked(i));
  a.SetCount(1);
  EXPECT_EQ(a.Capacity(), 32u);
  // The count already equals 1, so neither the count nor the capacity changes.
  a.SetCount(1);  // same count: nothing happens
  EXPECT_EQ(a.Capacity(), 32u);
  EXPECT_EQ(Tracked::sLive, 1);
  a.Add(new Tracked(2));
  // The second item is deleted, and since 1 < 32 / 4 the capacity halves again to 16.
  a.SetCount(1);  // 1 < 32 / 4: one more halving
  EXPECT_EQ(a.Capacity(), 16u);
  EXPECT_EQ(Tracked::sLive, 1);
}

TEST_F(PointerArrayTest, InsertAtShiftsTheTailAndRefusesPastTheCount) {
  Owning a(2, 0, 2, false, false);
  Tracked x(1), y(2), z(3), w(4);
  EXPECT_TRUE(a.InsertAt(0, &x));
  EXPECT_TRUE(a.InsertAt(1, &y));   // at the count: appends
  EXPECT_TRUE(a.InsertAt(1, &z));   // grows by the delta
  EXPECT_FALSE(a.InsertAt(4, &w));  // one past the count
  EXPECT_EQ(a.Count(), 3u);
  // Capacity 2 grew once by the delta of 2.
  EXPECT_EQ(a.Capacity(), 4u);
  EXPECT_EQ(a[0], &x);
  EXPECT_EQ(a[1], &z);
  EXPECT_EQ(a[2], &y);
}

TEST_F(PointerArrayTest, InsertRangeCopiesOrMovesOwnership) {
  Owning source(0, 0, 8, true, true);
  for (int i = 0; i < 4; ++i) source.Add(new Tracked(10 + i));
  // Capacity 2, delta 3, owning, not doubling.
  Owning target(2, 0, 3, true, false);
  target.Add(new Tracked(0));
  target.Add(new Tracked(1));

  // Moves source items 11 and 12 (range [1, 3)) into slot 1. Both arrays own their items, so
  // moving rather than copying keeps TearDown from seeing a double delete.
  EXPECT_TRUE(target.InsertRange(1, source, 1, 3, true));
  EXPECT_EQ(target.Capacity(), 5u);  // larger of the new count 4 and 2 + 3
  ASSERT_EQ(target.Count(), 4u);
  const int expected[] = {0, 11, 12, 1};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(target[i]->value, expected[i]);
  // Ownership passed to the target: the source's slots are nulled.
  EXPECT_EQ(source[1], nullptr);
  EXPECT_EQ(source[2], nullptr);
  EXPECT_EQ(source.Count(), 4u);

  // A non-owning target cannot take ownership, so the move leaves the source's slot filled.
  Owning viewer(0, 0, 8, false, true);
  EXPECT_TRUE(viewer.InsertRange(0, source, 0, 1, true));  // not owning: the source keeps its item
  EXPECT_EQ(viewer[0], source[0]);
  EXPECT_NE(source[0], nullptr);
}

TEST_F(PointerArrayTest, InsertRangeRefusesBadRanges) {
  Owning a(0, 0, 8, false, true);
  Owning other(0, 0, 8, false, true);
  Tracked x;
  a.Add(&x);
  other.Add(&x);
  other.Add(&x);
  struct Case {
    std::uint32_t index, start, end;
    bool reported;
  };
  // Fields are index, start, end, reported: index past a's count of 1, an empty range, start after
  // end, then end past other's count of 2; only the last is reported by an assertion, the others
  // fail quietly.
  const Case cases[] = {{2, 0, 1, false}, {0, 1, 1, false}, {0, 2, 1, false}, {0, 0, 3, true}};
  for (const Case& c : cases) {
    rw::test::AssertionCounter counter;
    EXPECT_FALSE(a.InsertRange(c.index, other, c.start, c.end, false));
    EXPECT_EQ(counter.Failures(), c.reported ? 1u : 0u);
    EXPECT_EQ(a.Count(), 1u);
  }
  rw::test::AssertionCounter counter;
  // Inserting from the array into itself is refused and reported.
  EXPECT_FALSE(a.InsertRange(0, a, 0, 1, false));  // from itself
  EXPECT_EQ(counter.Failures(), 1u);
}

TEST_F(PointerArrayTest, RemoveRangeDeletesOnlyWhenOwningAndAsked) {
  Owning a(0, 0, 8, true, true);
  for (int i = 0; i < 5; ++i) a.Add(new Tracked(i));
  Tracked* kept = a[1];
  // kept now sits outside the array but is not deleted, so the test deletes it itself.
  EXPECT_TRUE(a.RemoveRange(1, 2, false));  // closes the gap only
  EXPECT_EQ(Tracked::sLive, 5);
  delete kept;
  // The array now holds 0, 2, 3, 4; the range [1, 3) deletes 2 and 3.
  EXPECT_TRUE(a.RemoveRange(1, 3, true));  // deletes items 2 and 3
  EXPECT_EQ(Tracked::sLive, 2);
  ASSERT_EQ(a.Count(), 2u);
  EXPECT_EQ(a[0]->value, 0);
  EXPECT_EQ(a[1]->value, 4);
  // An empty range and a range past the count of 2 are both refused.
  EXPECT_FALSE(a.RemoveRange(1, 1, true));
  EXPECT_FALSE(a.RemoveRange(1, 3, true));
  EXPECT_EQ(a.Count(), 2u);

  Owning viewer(0, 0, 8, false, true);
  Tracked x;
  viewer.Add(&x);
  EXPECT_TRUE(viewer.RemoveRange(0, 1, true));  // not owning: never deletes
  EXPECT_EQ(viewer.Count(), 0u);
}

TEST_F(PointerArrayTest, RemoveIndexOfAndFreeSlots) {
  Owning a(0, 0, 8, true, true);
  auto* first = new Tracked(1);
  auto* second = new Tracked(2);
  a.Add(first);
  a.Add(nullptr);
  a.Add(second);
  EXPECT_EQ(a.IndexOf(second), 2u);
  Tracked absent;
  EXPECT_EQ(a.IndexOf(&absent), utl::kNotFound);
  EXPECT_FALSE(a.Remove(&absent));
  // first is deleted, leaving the null slot at index 0 and second at index 1.
  EXPECT_TRUE(a.Remove(first));  // owning: deleted
  EXPECT_EQ(Tracked::sLive, 2);
  EXPECT_EQ(a.Count(), 2u);
  a.AddToFreeSlot(new Tracked(3));  // takes the null slot
  EXPECT_EQ(a.Count(), 2u);
  EXPECT_EQ(a[0]->value, 3);
  a.AddToFreeSlot(new Tracked(4));  // none left: appends
  EXPECT_EQ(a.Count(), 3u);
}

TEST_F(PointerArrayTest, ElementAtGrowsWithNullSlots) {
  struct Case {
    std::uint32_t capacity, delta;
    bool doubling;
    std::uint32_t index, expectedCapacity;
  };
  // Capacity 0 with delta 8 grows to 8 + 20 = 28; 16 doubles to 32; 4 + 5 = 9 without doubling.
  const Case cases[] = {
      {0, 8, true, 20, 28},   // delta plus the index
      {16, 4, true, 20, 32},  // twice the capacity
      {4, 4, false, 5, 9},
      {8, 4, false, 5, 8},  // inside the block: no growth
  };
  for (const Case& c : cases) {
    Owning a(c.capacity, 0, c.delta, false, c.doubling);
    Tracked x;
    a.ElementAt(c.index) = &x;
    EXPECT_EQ(a.Capacity(), c.expectedCapacity);
    // Writing through ElementAt sets the count to the index plus one, leaving the lower slots
    // null.
    EXPECT_EQ(a.Count(), c.index + 1);
    EXPECT_EQ(a[c.index], &x);
    EXPECT_EQ(a[0], nullptr);
  }
}

TEST_F(PointerArrayTest, BrokenPreconditionsAreReportedAndChangeNothing) {
  Owning a(1, 0, 0, false, false);  // cannot grow
  Tracked x;
  EXPECT_TRUE(a.Add(&x));
  {
    // Seven calls, one report each: Add, InsertAt and EnsureCount past the fixed block, ElementAt
    // 7, reading slot 1, Truncate above the count and Reallocate below it.
    rw::test::AssertionCounter counter;
    EXPECT_FALSE(a.Add(&x));
    EXPECT_FALSE(a.InsertAt(0, &x));
    a.EnsureCount(5);
    a.ElementAt(7) = &x;  // a scratch slot
    EXPECT_EQ(a[1], nullptr);
    a.Truncate(3);
    a.Reallocate(0);
    EXPECT_EQ(counter.Failures(), 7u);
  }
  EXPECT_EQ(a.Count(), 1u);
  EXPECT_EQ(a.Capacity(), 1u);
  EXPECT_EQ(a[0], &x);
}

TEST_F(PointerArrayTest, OwningArrayDeletesItsItemsNonOwningLeavesThem) {
  Tracked kept;
  {
    Owning owning(0, 0, 8, true, true);
    owning.Add(new Tracked);
    owning.Add(nullptr);
    owning.Add(new Tracked);
    Owning viewer(0, 0, 8, false, true);
    viewer.Add(&kept);
  }
  // Only kept is still alive: the owning array deleted both of its items, passed over the null
  // slot, and the viewer deleted nothing.
  EXPECT_EQ(Tracked::sLive, 1);
}

TEST(BlockSizeTest, SizesSaturateInsteadOfWrapping) {
  const std::uint64_t max = UINT64_MAX;
  // Sums and products that overflow stop at the maximum instead of wrapping to a small size.
  EXPECT_EQ(utl::detail::SaturatingAdd(max - 1, 5), max);
  EXPECT_EQ(utl::detail::SaturatingAdd(3, 4), 7u);
  EXPECT_EQ(utl::detail::SaturatingMul(max / 2 + 1, 2), max);
  EXPECT_EQ(utl::detail::SaturatingMul(0, max), 0u);
  EXPECT_EQ(utl::detail::SaturatingMul(6, 7), 42u);
}

TEST(BlockSizeTest, ImpossibleBlockFailsInTheAllocator) {
  if (rw::test::kSanitizerAllocator) GTEST_SKIP() << "the sanitizer's allocator stops the process instead of throwing";
  // A block of UINT64_MAX / 4 pointers must fail with bad_alloc rather than come back as a smaller
  // block.
  EXPECT_THROW(utl::detail::AllocateBlock(UINT64_MAX / 4, sizeof(void*)), std::bad_alloc);
  Owning a(0, 0, 8, false, true);
  EXPECT_THROW(a.Reallocate(UINT64_MAX / 2), std::bad_alloc);
  // The failed Reallocate leaves the array unchanged at capacity 0.
  EXPECT_EQ(a.Capacity(), 0u);
}

TEST(BlockSizeTest, ValueArrayPastThe32BitRangeFailsAsAnAllocation) {
  utl::Array<std::uint64_t> values(0, 8);
  // A capacity of 2^33 values is refused with bad_alloc, and the capacity stays 0.
  EXPECT_THROW(values.Reallocate(std::uint64_t{1} << 33), std::bad_alloc);
  EXPECT_EQ(values.Capacity(), 0u);
}

}  // namespace
