// The value array: growth, relocation by bitwise move or by copy, removal, copies and the
// unsigned-number arrays.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/util/Array.h"
#include "support/TestSupport.h"

namespace {

// A record that must be copied, never moved bitwise: it points into itself.
struct SelfPointing {
  // Counts live instances, so tests can see that every copy made during growth or removal is
  // destroyed again.
  static inline int sLive = 0;
  SelfPointing() : self(this) { ++sLive; }
  explicit SelfPointing(int v) : value(v), self(this) { ++sLive; }
  SelfPointing(const SelfPointing& other) : value(other.value), self(this) { ++sLive; }
  SelfPointing& operator=(const SelfPointing& other) {
    value = other.value;
    return *this;
  }
  ~SelfPointing() { --sLive; }
  // True only when the object was built at this address. A bitwise move would leave self pointing
  // at the old place.
  bool Intact() const { return self == this; }
  int value = 0;
  const SelfPointing* self;
};

TEST(ValueArrayTest, AddGrowsToTwiceTheSizeOrTheDelta) {
  // Starts with capacity 0 and delta 8. Each growth takes the larger of twice the size and the
  // delta: 0 to 8, then 16, 32 and 64 by doubling.
  utl::Array<int> a(0, 8);
  std::vector<std::uint32_t> capacities{a.Capacity()};
  for (int i = 0; i < 33; ++i) {
    a.Add(i);
    if (a.Capacity() != capacities.back()) capacities.push_back(a.Capacity());
  }
  EXPECT_EQ(capacities, (std::vector<std::uint32_t>{0, 8, 16, 32, 64}));
  for (int i = 0; i < 33; ++i) EXPECT_EQ(a[i], i);
}

TEST(ValueArrayTest, AddOfOwnItemSurvivesGrowth) {
  utl::Array<std::vector<int>> moved(1, 4);  // relocatable: moves bitwise
  moved.Add(std::vector<int>(100, 7));
  moved.Add(moved[0]);  // the block moves while the argument refers into it
  ASSERT_EQ(moved.Count(), 2u);
  EXPECT_EQ(moved[1], std::vector<int>(100, 7));

  utl::Array<std::string, false> copied(1, 4);  // libstdc++ strings point into themselves
  copied.Add(std::string(100, 'x'));
  copied.Add(copied[0]);
  ASSERT_EQ(copied.Count(), 2u);
  EXPECT_EQ(copied[1], std::string(100, 'x'));
}

TEST(ValueArrayTest, NonRelocatableItemsAreCopiedIntoTheNewBlock) {
  SelfPointing::sLive = 0;
  {
    utl::Array<SelfPointing, false> a(1, 2);
    // Capacity 1 with delta 2 forces several growths, each copying items one by one, so every item
    // must still be intact.
    for (int i = 0; i < 9; ++i) a.Add(SelfPointing(i));
    EXPECT_EQ(SelfPointing::sLive, 9);
    for (int i = 0; i < 9; ++i) {
      EXPECT_TRUE(a[i].Intact());
      EXPECT_EQ(a[i].value, i);
    }
    // Removing item 3 destroys one object and shifts the later ones down by copying, so item 3 now
    // holds 4.
    a.RemoveAt(3);
    EXPECT_EQ(SelfPointing::sLive, 8);
    for (std::uint32_t i = 0; i < a.Count(); ++i) EXPECT_TRUE(a[i].Intact());
    EXPECT_EQ(a[3].value, 4);

    utl::Array<SelfPointing, false> copy(a);
    EXPECT_EQ(copy.Capacity(), a.Capacity());
    EXPECT_TRUE(copy[0].Intact());
    // Self-assignment must keep the items and the live count.
    copy = copy;
    a = copy;
    EXPECT_EQ(a.Count(), 8u);
    EXPECT_TRUE(a[7].Intact());
    // Eight items in a and eight in copy.
    EXPECT_EQ(SelfPointing::sLive, 16);
  }
  EXPECT_EQ(SelfPointing::sLive, 0);
}

// Copies that fail once the given number of copies has been made.
struct FragileCopy {
  static inline int sLive = 0;
  static inline int sCopiesLeft = 1000;
  explicit FragileCopy(int v = 0) : value(v) { ++sLive; }
  FragileCopy(const FragileCopy& other) : value(other.value) {
    if (sCopiesLeft-- <= 0) throw std::runtime_error("copy failed");
    ++sLive;
  }
  FragileCopy& operator=(const FragileCopy&) = default;
  ~FragileCopy() { --sLive; }
  int value;
};

TEST(ValueArrayTest, FailedCopyDuringGrowthLeavesTheArrayIntact) {
  FragileCopy::sLive = 0;
  {
    utl::Array<FragileCopy, false> a(4, 4);
    FragileCopy::sCopiesLeft = 1000;
    for (int i = 0; i < 4; ++i) a.Add(FragileCopy(i));
    FragileCopy::sCopiesLeft = 3;  // the argument's copy, then two of the four moves succeed
    // The third copy throws while the items are relocated. The array must keep its old block, so
    // count, capacity and contents stay unchanged, and the partial copies and the argument's copy
    // are destroyed.
    EXPECT_THROW(a.Add(FragileCopy(4)), std::runtime_error);
    EXPECT_EQ(a.Count(), 4u);
    EXPECT_EQ(a.Capacity(), 4u);
    EXPECT_EQ(a[3].value, 3);
    EXPECT_EQ(FragileCopy::sLive, 4);
    FragileCopy::sCopiesLeft = 1;
    // The second item copy throws, so the first copy must be destroyed again, leaving only the
    // four originals.
    EXPECT_THROW((utl::Array<FragileCopy, false>(a)), std::runtime_error);
    EXPECT_EQ(FragileCopy::sLive, 4);
    FragileCopy::sCopiesLeft = 1000;
  }
  EXPECT_EQ(FragileCopy::sLive, 0);
}

TEST(ValueArrayTest, RemoveAtClosesTheGap) {
  utl::Array<std::string, false> a;
  for (const char* s : {"a", "b", "c", "d"}) a.Add(s);
  a.RemoveAt(0);
  a.RemoveAt(2);
  ASSERT_EQ(a.Count(), 2u);
  EXPECT_EQ(a[0], "b");
  EXPECT_EQ(a[1], "c");

  utl::Array<int> numbers;
  for (int i = 0; i < 5; ++i) numbers.Add(i);
  numbers.RemoveAt(1);
  numbers.RemoveAt(3);
  ASSERT_EQ(numbers.Count(), 3u);
  EXPECT_EQ(numbers[0], 0);
  EXPECT_EQ(numbers[1], 2);
  EXPECT_EQ(numbers[2], 3);
}

TEST(ValueArrayTest, BrokenPreconditionsAreReported) {
  utl::Array<int> frozen(1, 0);  // delta 0: cannot grow
  frozen.Add(1);
  rw::test::AssertionCounter counter;
  frozen.Add(2);
  EXPECT_EQ(frozen.Count(), 1u);
  frozen[5] = 7;  // lands in a scratch item
  frozen.RemoveAt(1);
  EXPECT_EQ(frozen.CopyItems(0), nullptr);
  utl::Array<int>::Iterator it(frozen);
  EXPECT_EQ(it.Next(), 1);
  EXPECT_FALSE(it.More());
  it.Next();
  // The five reports come from the Add to the full array, index 5, RemoveAt(1), CopyItems(0) and
  // the Next past the end.
  EXPECT_EQ(counter.Failures(), 5u);
  EXPECT_EQ(frozen[0], 1);
}

TEST(ValueArrayTest, NumberArraysStartWithTheirCount) {
  struct Case {
    std::uint32_t size, count, expectedCapacity;
    bool reported;
  };
  const Case cases[] = {
      {16, 10, 16, false},
      {4, 10, 16, true},  // larger of 8 and the next multiple of 8 above 10
      {4, 16, 24, true},  // a multiple gets one more delta
      {0, 0, 0, false},
  };
  for (const Case& c : cases) {
    rw::test::AssertionCounter counter;
    // Takes a size and a count. When the count exceeds the size, the constructor reports it once
    // and grows anyway, and every item starts at 0.
    utl::ArrayAddOnAccess a(c.size, c.count);
    EXPECT_EQ(counter.Failures(), c.reported ? 1u : 0u);
    EXPECT_EQ(a.Count(), c.count);
    EXPECT_EQ(a.Capacity(), c.expectedCapacity) << "size " << c.size << " count " << c.count;
    for (std::uint32_t i = 0; i < a.Count(); ++i) EXPECT_EQ(a[i], 0u);
  }
  // Two slots for five items grow to 8, the larger of 8 and the next multiple of 8 above 5.
  utl::ArrayInit init(2, 5);
  EXPECT_EQ(init.Count(), 5u);
  EXPECT_EQ(init.Capacity(), 8u);
  EXPECT_EQ(init[4], 0u);
}

}  // namespace
