// The integer family: clamping, rounding, positions, text, parameters and actions.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "adjusters/AdjusterTestSupport.h"
#include "adjusters/IntAdjuster.h"

namespace {

using rw::test::Own;
using rw::test::RecordingObserver;
using rw::test::Text;
using rw::test::Utf8;
using rw::test::ValueText;

// The fixture only installs an event map; each test builds its own adjuster.
class IntAdjusterTest : public ::testing::Test {
 protected:
  rw::test::EventMapScope mEvents;
};

// A new Int holds 1 in [1, 100]; an NInt reports the one-based integer kind.
TEST_F(IntAdjusterTest, NewIntegerDefaults) {
  ADJ::Int adjuster(kLifetimeStatic);
  EXPECT_EQ(adjuster.Kind(), kKindInteger);
  EXPECT_EQ(adjuster.Min(), 1);
  EXPECT_EQ(adjuster.Max(), 100);
  EXPECT_EQ(adjuster.Value(), 1);
  EXPECT_EQ(ValueText(adjuster), "1");
  EXPECT_EQ(ADJ::NInt(kLifetimeStatic, 1, 1).Kind(), kKindOneBasedInteger);
}

// One store on an adjuster with limits [min, max] starting at `start`.
struct StoreCase {
  const char* what;
  int min, max, start;
  std::function<void(ADJ::IntBase&)> store;
  int expected;
};
void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.what; }

class IntStoreTest : public IntAdjusterTest, public ::testing::WithParamInterface<StoreCase> {};

// The range's start value is stored before the store under test, so each case begins from a known
// value. Any store leaves HasValue true.
TEST_P(IntStoreTest, StoresTheConstrainedValue) {
  const StoreCase& c = GetParam();
  ADJ::Int adjuster(kLifetimeStatic, 1, 1);
  adjuster.SetRange(c.min, c.max, c.start, KEP::String());
  c.store(adjuster);
  EXPECT_EQ(adjuster.Value(), c.expected) << c.what;
  EXPECT_TRUE(adjuster.HasValue());
}

// Doubles round half up: 0.5 gives 1, and -2.5 gives -2. When the limits cross (min 10, max 5),
// 1.0 is raised to 10 and then lowered to 5. A position is scaled and truncated: 0.257 × 100 gives
// 25. Increment from 20, above max, lands on 10. "abc" reads as 0 and is raised to min 3.
INSTANTIATE_TEST_SUITE_P(
    Table, IntStoreTest,
    ::testing::Values(
        StoreCase{"half rounds up", 0, 1, 0, [](ADJ::IntBase& a) { a.SetValue(0.5, true); }, 1},
        StoreCase{"below half rounds down", 0, 10, 0, [](ADJ::IntBase& a) { a.SetValue(2.49, true); }, 2},
        StoreCase{"negative half rounds up", -10, 10, 0, [](ADJ::IntBase& a) { a.SetValue(-2.5, true); }, -2},
        StoreCase{"clamped to max", 1, 10, 5, [](ADJ::IntBase& a) { a.SetValue(99.0, true); }, 10},
        StoreCase{"clamped to min", 1, 10, 5, [](ADJ::IntBase& a) { a.SetValue(-99.0, true); }, 1},
        StoreCase{"huge double", 1, 10, 5, [](ADJ::IntBase& a) { a.SetValue(1e300, true); }, 10},
        StoreCase{"max wins when limits cross", 10, 5, 7, [](ADJ::IntBase& a) { a.SetValue(1.0, true); }, 5},
        StoreCase{"position truncates", 0, 1, 0, [](ADJ::IntBase& a) { a.MoveToPosition(0.99, true); }, 0},
        StoreCase{"position scales", 0, 100, 0, [](ADJ::IntBase& a) { a.MoveToPosition(0.257, true); }, 25},
        StoreCase{"position past 1 clamps", 0, 10, 0, [](ADJ::IntBase& a) { a.MoveToPosition(3.0, true); },
                  10},
        StoreCase{"increment by n", 1, 100, 5, [](ADJ::IntBase& a) { a.Increment(10, true); }, 15},
        StoreCase{"increment clamps", 1, 10, 8, [](ADJ::IntBase& a) { a.Increment(10, true); }, 10},
        StoreCase{"increment from above max", 1, 10, 20, [](ADJ::IntBase& a) { a.Increment(1, true); }, 10},
        StoreCase{"decrement clamps", 1, 10, 3, [](ADJ::IntBase& a) { a.Decrement(5, true); }, 1},
        StoreCase{"text with leading blank", 1, 100, 1, [](ADJ::IntBase& a) { a.SetText(" 42", true); }, 42},
        StoreCase{"signed text", -50, 50, 0, [](ADJ::IntBase& a) { a.SetText("-17x", true); }, -17},
        StoreCase{"text without digits is 0, raised to min", 3, 100, 50,
                  [](ADJ::IntBase& a) { a.SetText("abc", true); }, 3},
        StoreCase{"overlong number saturates", 1, 100, 50,
                  [](ADJ::IntBase& a) { a.SetText("99999999999999999999", true); }, 100},
        StoreCase{"integer store clamps", 1, 10, 5, [](ADJ::IntBase& a) { a.SetValue(std::int32_t{40}); },
                  10}));

// SetRange stores 20 although it lies above max 10. It fires only the limits event and does not
// call the site. A later Increment clamps the value back to 10.
TEST_F(IntAdjusterTest, SetRangeStoresUnclampedAndFiresOnlyTheLimitsEvent) {
  auto site = rw::test::SpySite::Create();
  ADJ::Int adjuster(kLifetimeStatic, 5, 6);
  site->AddAdjuster(&adjuster);
  auto observer = RecordingObserver::Create();
  observer->Watch(adjuster, {6, kAdjusterLimitsChanged});

  adjuster.SetRange(1, 10, 20, KEP::String("mm"));
  EXPECT_EQ(adjuster.Value(), 20);
  EXPECT_EQ(ValueText(adjuster), "20 mm");
  EXPECT_EQ(observer->events, (std::vector<std::uint32_t>{kAdjusterLimitsChanged}));
  EXPECT_TRUE(site->changes.empty());
  EXPECT_FALSE(adjuster.CanIncrement());
  EXPECT_TRUE(adjuster.CanDecrement());
  adjuster.Increment(1, true);
  EXPECT_EQ(adjuster.Value(), 10);
  EXPECT_EQ(Utf8(adjuster.GetUnitText()), "mm");
}

// For [0, 4] and value 1, the position is 1/4 = 0.25 and there are 4 ticks. [0, 1000] gives 10
// ticks, and the crossed range 5..3 gives -2.
TEST_F(IntAdjusterTest, PositionsAndTicks) {
  ADJ::Int adjuster(kLifetimeStatic, 1, 1);
  adjuster.SetRange(0, 4, 1, KEP::String());
  EXPECT_DOUBLE_EQ(adjuster.CalcPosition(), 0.25);
  EXPECT_DOUBLE_EQ(adjuster.GetPosition(), 0.25);
  EXPECT_EQ(adjuster.GetTickCount(), 4);
  EXPECT_DOUBLE_EQ(adjuster.GetTickPosition(3), 0.1);
  adjuster.SetRange(0, 1000, 1, KEP::String());
  EXPECT_EQ(adjuster.GetTickCount(), 10);
  adjuster.SetRange(5, 3, 4, KEP::String());
  EXPECT_EQ(adjuster.GetTickCount(), -2);
  adjuster.SetRange(7, 7, 7, KEP::String());
  EXPECT_DOUBLE_EQ(adjuster.CalcPosition(), 0.0);  // equal limits: no division by zero
}

// Only "true", in any letter case and with no blanks, reads as 1; "1", "yes" and padded forms read
// as 0. Each case starts from a false Bool.
TEST_F(IntAdjusterTest, BoolReadsOnlyTrue) {
  struct Case {
    const char* text;
    int expected;
  };
  for (const Case& c : {Case{"true", 1}, Case{"True", 1}, Case{"TRUE", 1}, Case{"1", 0}, Case{"yes", 0},
                        Case{" TRUE", 0}, Case{"TRUE ", 0}, Case{"", 0}}) {
    ADJ::Bool adjuster(1, false);
    adjuster.SetText(c.text, false);
    EXPECT_EQ(adjuster.Value(), c.expected) << '"' << c.text << '"';
  }
  // This Bool was built with event code 1 and true: it has a static lifetime, the range 0..1 and
  // the text "1".
  ADJ::Bool on(1, true);
  EXPECT_EQ(on.EventCode(), 1u);
  EXPECT_EQ(on.Lifetime(), kLifetimeStatic);
  EXPECT_EQ(ValueText(on), "1");
  EXPECT_EQ(on.Max(), 1);
  EXPECT_EQ(on.Min(), 0);
}

// The text is "min, max". A missing field keeps its default (1 or 100), and a field that is not a
// number reads as 0. The value 60 is kept even when it falls outside the new limits.
TEST_F(IntAdjusterTest, ParametersSetTheLimitsOnly) {
  struct Case {
    const char* params;
    int min, max;
  };
  for (const Case& c : {Case{"1, 10, 1", 1, 10}, Case{"-5,5", -5, 5}, Case{"20", 20, 100}, Case{"", 1, 100},
                        Case{",50", 1, 50}, Case{"a,b", 0, 0}}) {
    ADJ::Int adjuster(kLifetimeStatic, 1, 1);
    adjuster.SetValue(std::int32_t{60});
    adjuster.SetParamsText(Text(c.params).get());
    EXPECT_EQ(adjuster.Min(), c.min) << c.params;
    EXPECT_EQ(adjuster.Max(), c.max) << c.params;
    EXPECT_EQ(adjuster.Value(), 60) << c.params;  // not clamped
  }
}

TEST_F(IntAdjusterTest, ActionsAreNullWhenNothingChanges) {
  ADJ::Int adjuster(kLifetimeStatic, 1, 1);
  adjuster.SetRange(0, 10, 10, KEP::String());
  EXPECT_EQ(adjuster.MakeIncrementAction(), nullptr);
  EXPECT_EQ(adjuster.MakeValueAction(10.4), nullptr);
  EXPECT_EQ(adjuster.MakeValueAction(55.0), nullptr);  // clamps to the current value
  EXPECT_EQ(adjuster.MakeTextAction(Text(" 10").get()), nullptr);
  EXPECT_EQ(adjuster.MakePositionAction(1.0), nullptr);

  struct Case {
    const char* what;
    std::function<KEP::IAction*()> make;
    int expected;
  };
  for (const Case& c : {Case{"decrement", [&] { return adjuster.MakeDecrementAction(); }, 9},
                        Case{"value", [&] { return adjuster.MakeValueAction(2.5); }, 3},
                        Case{"text", [&] { return adjuster.MakeTextAction(Text("4").get()); }, 4},
                        Case{"position", [&] { return adjuster.MakePositionAction(0.55); }, 5}}) {
    auto action = Own(c.make());
    ASSERT_TRUE(action) << c.what;
    EXPECT_EQ(adjuster.Value(), 10) << c.what;
    EXPECT_EQ(action->Do(nullptr), S_OK) << c.what;
    EXPECT_EQ(adjuster.Value(), c.expected) << c.what;
    action->Undo(nullptr);
    EXPECT_EQ(adjuster.Value(), 10) << c.what;
  }
}

}  // namespace
