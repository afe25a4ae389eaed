// The enumerator template: Next, Skip, Reset and Clone over copied items.
#include <gtest/gtest.h>

#include <vector>

#include "TestComponents.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"
#include "platform/Enumerator.h"

namespace rw::test {
namespace {

// A minimal enumeration interface over plain int items, for checking the template on values that
// carry no reference count; kIid gives it its own id.
struct IEnumInts : IUnknown {
  static constexpr IID kIid{0x6E3A1C20, 0x5555, 0x4A00, {0x80, 0, 0, 0, 0, 0, 0, 0x20}};
  virtual HRESULT Next(ULONG count, int* items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumInts** out) = 0;

 protected:
  // Protected, so an enumerator cannot be deleted through this interface; its lifetime goes
  // through the IUnknown reference count.
  ~IEnumInts() = default;
};

// The same four methods over IFoo* items, for checking that interface items are held and handed
// out with a reference.
struct IEnumFoos : IUnknown {
  static constexpr IID kIid{0x6E3A1C21, 0x5555, 0x4A00, {0x80, 0, 0, 0, 0, 0, 0, 0x21}};
  virtual HRESULT Next(ULONG count, IFoo** items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumFoos** out) = 0;

 protected:
  ~IEnumFoos() = default;
};

using IntEnum = rw::ComEnum<IEnumInts, int>;
using FooEnum = rw::ComEnum<IEnumFoos, IFoo*>;

ComPtr<IEnumInts> MakeInts(std::vector<int> values) { return IntEnum::Create(values); }

// Next(count) and what it answers.
struct Fetch {
  HRESULT hr;
  std::vector<int> items;
};
Fetch NextOf(IEnumInts* e, ULONG count) {
  // One slot more than asked, filled with -1, so that even for a count of 0 the buffer has a
  // non-null data pointer and the call is not refused with E_POINTER.
  std::vector<int> items(count + 1, -1);
  // Starts at 99 so that a Next which never sets fetched shows up as 99 items rather than as a
  // plausible count.
  ULONG fetched = 99;
  Fetch f{e->Next(count, items.data(), &fetched), {}};
  items.resize(fetched);
  f.items = items;
  return f;
}

TEST(EnumeratorTest, NextAnswersSOkOnlyWhenAllAskedWereGiven) {
  ComPtr<IEnumInts> e = MakeInts({1, 2, 3});
  struct Step {
    ULONG count;
    HRESULT hr;
    std::vector<int> items;
  };
  // The rows run in order on one enumerator over {1, 2, 3}, each starting where the last stopped:
  // after 2 items only 3 is left, so asking 5 gives {3} with S_FALSE, and asking 0 at the end is
  // still S_OK because every item asked for was given.
  const Step steps[] = {
      {0, S_OK, {}},                         // asking for nothing gets all of nothing
      {2, S_OK, {1, 2}}, {5, S_FALSE, {3}},  // more than remain: the rest
      {1, S_FALSE, {}},                      // at the end
      {0, S_OK, {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.count);
    Fetch f = NextOf(e.get(), step.count);
    EXPECT_EQ(f.hr, step.hr);
    EXPECT_EQ(f.items, step.items);
  }
  EXPECT_EQ(e->Reset(), S_OK);
  EXPECT_EQ(NextOf(e.get(), 3).items, (std::vector<int>{1, 2, 3}));
}

TEST(EnumeratorTest, NextChecksItsPointers) {
  ComPtr<IEnumInts> e = MakeInts({1, 2});
  int item = 0;
  ULONG fetched = 0;
  // A null buffer is refused even when fetched is given.
  EXPECT_EQ(e->Next(1, nullptr, &fetched), E_POINTER);
  EXPECT_EQ(e->Next(2, &item, nullptr), E_POINTER);  // fetched may be left out only for one item
  EXPECT_EQ(e->Next(1, &item, nullptr), S_OK);
  EXPECT_EQ(item, 1);
  EXPECT_EQ(e->Next(1, &item, nullptr), S_OK);
  EXPECT_EQ(e->Next(1, &item, nullptr), S_FALSE);
  EXPECT_EQ(item, 2);  // nothing written at the end
}

TEST(EnumeratorTest, SkipStopsAtTheEnd) {
  ComPtr<IEnumInts> e = MakeInts({1, 2, 3});
  EXPECT_EQ(e->Skip(0), S_OK);
  EXPECT_EQ(e->Skip(2), S_OK);
  EXPECT_EQ(NextOf(e.get(), 1).items, std::vector<int>{3});
  e->Reset();
  EXPECT_EQ(e->Skip(3), S_OK);  // exactly to the end
  EXPECT_EQ(e->Skip(1), S_FALSE);
  e->Reset();
  // The largest ULONG must not wrap the position around: it stops at the end, where Next then
  // finds nothing.
  EXPECT_EQ(e->Skip(0xFFFFFFFFu), S_FALSE);
  Fetch f = NextOf(e.get(), 1);
  EXPECT_EQ(f.hr, S_FALSE);
  EXPECT_TRUE(f.items.empty());

  ComPtr<IEnumInts> empty = MakeInts({});
  EXPECT_EQ(empty->Skip(1), S_FALSE);
  EXPECT_EQ(NextOf(empty.get(), 0).hr, S_OK);
  EXPECT_EQ(NextOf(empty.get(), 1).hr, S_FALSE);
}

TEST(EnumeratorTest, CloneStartsAtTheSamePositionAndMovesOnItsOwn) {
  std::vector<int> values{1, 2, 3, 4};
  ComPtr<IEnumInts> e = IntEnum::Create(values);
  values[2] = 30;  // the enumerator copied its items
  EXPECT_EQ(NextOf(e.get(), 1).items, std::vector<int>{1});

  ComPtr<IEnumInts> clone;
  // The clone is taken after e has read 1, so it starts at the second item.
  ASSERT_EQ(e->Clone(GetterAddRefs(clone)), S_OK);
  EXPECT_EQ(NextOf(clone.get(), 2).items, (std::vector<int>{2, 3}));
  EXPECT_EQ(NextOf(e.get(), 1).items, std::vector<int>{2});  // not moved by the clone
  clone->Reset();
  EXPECT_EQ(NextOf(clone.get(), 1).items, std::vector<int>{1});
  e = nullptr;  // the clone keeps the shared items alive
  EXPECT_EQ(NextOf(clone.get(), 9).items, (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(clone->Clone(nullptr), E_POINTER);
}

TEST(EnumeratorTest, InterfaceItemsAreHeldAndHandedOutWithAReference) {
  // The module lock count before the test; once every enumerator and widget is released it must be
  // back to this value.
  const long locks = rw::ModuleLockCount();
  {
    ComPtr<IFoo> a = ComObject<Widget>::Create(1);
    ComPtr<IFoo> b = ComObject<Widget>::Create(2);
    IFoo* items[] = {a.get(), nullptr, b.get()};
    ComPtr<IEnumFoos> e = FooEnum::Create(items);
    a = nullptr;
    b = nullptr;
    EXPECT_EQ(Widget::Live(), 2);  // the enumerator holds them

    IFoo* out[3] = {};
    ULONG fetched = 0;
    ASSERT_EQ(e->Next(3, out, &fetched), S_OK);
    ASSERT_EQ(fetched, 3u);
    // Next handed out each item with a reference added, so AdoptRef takes that reference over
    // without adding another; the widgets then live until first and third go at the end of the
    // block.
    ComPtr<IFoo> first = rw::AdoptRef(out[0]);
    ComPtr<IFoo> third = rw::AdoptRef(out[2]);
    EXPECT_EQ(out[1], nullptr);
    EXPECT_EQ(first->Foo(), 1);
    EXPECT_EQ(third->Foo(), 2);
    e = nullptr;
    EXPECT_EQ(Widget::Live(), 2);  // kept by the references handed out
  }
  EXPECT_EQ(Widget::Live(), 0);
  EXPECT_EQ(rw::ModuleLockCount(), locks);
}

}  // namespace
}  // namespace rw::test
