// Handle tables: slot reuse, lookups and iteration.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/util/HandleLookup.h"
#include "support/TestSupport.h"

namespace {

// The live count shows that Remove and the table's destructor delete the records they hold.
struct Record {
  static inline int sLive = 0;
  explicit Record(int v) : value(v) { ++sLive; }
  ~Record() { --sLive; }
  int value;
};

TEST(HandleLookupTest, HandlesStartAtOneAndReuseEmptySlots) {
  Record::sLive = 0;
  {
    HandleLookup<Record> table;
    // Handles start at 1, so 0 is never valid and Remove(0) fails.
    for (std::uint32_t expected = 1; expected <= 4; ++expected) EXPECT_EQ(table.Add(new Record(0)), expected);
    // Remove deletes the record, leaving two alive. Add then fills the lowest empty slot first (1,
    // then 3) and appends a new slot 5 only when none is free.
    EXPECT_TRUE(table.Remove(1));
    EXPECT_TRUE(table.Remove(3));
    EXPECT_FALSE(table.Remove(3));
    EXPECT_FALSE(table.Remove(0));
    EXPECT_EQ(Record::sLive, 2);
    EXPECT_EQ(table.Add(new Record(10)), 1u);  // the first empty slot
    EXPECT_EQ(table.Add(new Record(30)), 3u);
    EXPECT_EQ(table.Add(new Record(50)), 5u);  // none empty: appends
    EXPECT_EQ(table.Lookup(1)->value, 10);
    EXPECT_EQ(table.Lookup(3)->value, 30);
    EXPECT_EQ(table.Lookup(5)->value, 50);
  }
  EXPECT_EQ(Record::sLive, 0);  // the table owns its items
}

TEST(HandleLookupTest, LookupOfABadHandleIsReported) {
  HandleLookup<Record> table;
  std::uint32_t h = table.Add(new Record(1));
  table.Remove(h);
  // Each bad lookup returns null and reports one assertion failure: a removed handle, one past the
  // end, and 0.
  rw::test::AssertionCounter counter;
  EXPECT_EQ(table.Lookup(h), nullptr);
  EXPECT_EQ(table.Lookup(99), nullptr);
  EXPECT_EQ(table.Lookup(0), nullptr);
  EXPECT_EQ(counter.Failures(), 3u);
}

TEST(HandleLookupTest, IterationVisitsItemsInHandleOrder) {
  HandleLookup<Record> table;
  for (int v = 1; v <= 5; ++v) table.Add(new Record(v));
  table.Remove(2);
  table.Remove(5);
  std::vector<std::uint32_t> handles;
  std::vector<int> values;
  // Handle() is read before Next() because Next() advances. The empty slots 2 and 5 are skipped.
  for (HandleLookup<Record>::Iterator it(table); it.More();) {
    handles.push_back(it.Handle());
    values.push_back(it.Next()->value);
  }
  EXPECT_EQ(handles, (std::vector<std::uint32_t>{1, 3, 4}));
  EXPECT_EQ(values, (std::vector<int>{1, 3, 4}));

  HandleLookup<Record> empty;
  HandleLookup<Record>::Iterator it(empty);
  EXPECT_FALSE(it.More());
  rw::test::AssertionCounter counter;
  // Current() on an empty table's iterator reports a failure and returns null.
  EXPECT_EQ(it.Current(), nullptr);
  EXPECT_EQ(counter.Failures(), 1u);
}

}  // namespace
