// The double adjuster: step snapping, SI-prefix parsing and formatting, ranges and actions.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "adjusters/AdjusterTestSupport.h"
#include "adjusters/DoubleAdjuster.h"

namespace {

using rw::test::Own;
using rw::test::RecordingObserver;
using rw::test::Text;
using rw::test::ValueText;

// Event code the adjuster is built with and fires when it stores a value; the tests watch it
// together with kAdjusterLimitsChanged.
constexpr std::uint32_t kDoubleAdjusterStored = 0x82000010u;

// mEvents is declared before mAdjuster, so the event map is installed before the adjuster exists
// and is reset only after the adjuster is destroyed. Keep that order, or subscribing in the tests
// has no map to use.
class DoubleAdjusterTest : public ::testing::Test {
 protected:
  rw::test::EventMapScope mEvents;
  ADJ::Double mAdjuster{kLifetimeStatic, 0x80118010u, kDoubleAdjusterStored};
};

// A fresh adjuster holds 1.0 in [-100000, 100000] with step 0.001. The text "1.000" shows that
// three decimals follow from that step.
TEST_F(DoubleAdjusterTest, Defaults) {
  EXPECT_EQ(mAdjuster.Kind(), kKindDouble);
  EXPECT_DOUBLE_EQ(mAdjuster.Value(), 1.0);
  EXPECT_DOUBLE_EQ(mAdjuster.Min(), -100000.0);
  EXPECT_DOUBLE_EQ(mAdjuster.Max(), 100000.0);
  EXPECT_DOUBLE_EQ(mAdjuster.Step(), 0.001);
  EXPECT_EQ(ValueText(mAdjuster), "1.000");
}

struct SnapCase {
  double min, max, step, input, expected;
};

class DoubleSnapTest : public DoubleAdjusterTest, public ::testing::WithParamInterface<SnapCase> {};

// The range is set first so the input snaps to the new grid. The second check fails only when the
// result is a negative zero.
TEST_P(DoubleSnapTest, SetValueSnapsToTheStepGrid) {
  const SnapCase& c = GetParam();
  mAdjuster.SetRange(c.min, c.max, c.step);
  mAdjuster.SetValue(c.input, false);
  EXPECT_NEAR(mAdjuster.Value(), c.expected, 1e-12) << c.input;
  EXPECT_EQ(mAdjuster.Value() == 0.0 && c.expected == 0.0 && std::signbit(mAdjuster.Value()), false);
}

// Snapping counts whole steps from min and rounds half up. For example, 10.0/0.3 = 33.3 becomes 33
// steps, which is 9.9; 0.44/0.3 = 1.47 gives 1 step, 0.3; 0.45/0.3 = 1.5 gives 2 steps, 0.6. In
// the last case (2.6 - 2)/0.25 = 2.4 gives 2 steps, so the value is 2.5.
INSTANTIATE_TEST_SUITE_P(Table, DoubleSnapTest,
                         ::testing::Values(SnapCase{0, 10, 0.3, 10.0, 9.9},  // nearest whole step below max
                                           SnapCase{0, 10, 0.3, 0.44, 0.3},  // below half a step
                                           SnapCase{0, 10, 0.3, 0.45, 0.6},  // half rounds up
                                           SnapCase{-1, 1, 0.001, 0.00004, 0.0},  // exactly 0 near 0
                                           SnapCase{-5, 5, 0.5, -20.0, -5.0},     // clamped to min
                                           SnapCase{-5, 5, 0.5, 1e300, 5.0},      // clamped to max
                                           SnapCase{2, 3, 0.25, 2.6, 2.5}));

// The count argument is ignored and each call moves one step. Increment(5) from 0.5 gives 0.75,
// and Decrement(9) from 1.0 gives 0.75 again. CanIncrement turns false once the value sits on max.
TEST_F(DoubleAdjusterTest, IncrementMovesOneStepWhateverTheCount) {
  mAdjuster.SetRange(0, 1, 0.25);
  mAdjuster.SetValue(0.5, false);
  mAdjuster.Increment(5, false);
  EXPECT_DOUBLE_EQ(mAdjuster.Value(), 0.75);
  mAdjuster.Increment(1, false);
  mAdjuster.Increment(1, false);
  EXPECT_DOUBLE_EQ(mAdjuster.Value(), 1.0);
  EXPECT_FALSE(mAdjuster.CanIncrement());
  mAdjuster.Decrement(9, false);
  EXPECT_DOUBLE_EQ(mAdjuster.Value(), 0.75);
  EXPECT_TRUE(mAdjuster.CanDecrement());
  mAdjuster.MoveToPosition(0.0, false);
  EXPECT_FALSE(mAdjuster.CanDecrement());
}

// CalcPosition is (value - min)/(max - min): 0.25/1 gives 0.25. MoveToPosition(0.6) maps to 0.6,
// and 0.6/0.25 = 2.4 snaps to 2 steps, which is 0.5.
TEST_F(DoubleAdjusterTest, PositionsAndTicks) {
  mAdjuster.SetRange(0, 1, 0.25);
  mAdjuster.SetValue(0.25, false);
  EXPECT_DOUBLE_EQ(mAdjuster.CalcPosition(), 0.25);
  EXPECT_EQ(mAdjuster.GetTickCount(), 4);  // 4.5 truncated
  EXPECT_DOUBLE_EQ(mAdjuster.GetTickPosition(1), 0.25);
  mAdjuster.MoveToPosition(0.6, false);
  EXPECT_DOUBLE_EQ(mAdjuster.Value(), 0.5);
  mAdjuster.SetRange(0, 10, 0.3);
  EXPECT_EQ(mAdjuster.GetTickCount(), 10);
  mAdjuster.SetRange(3, 3, 0.5);
  EXPECT_DOUBLE_EQ(mAdjuster.CalcPosition(), 0.0);  // equal limits: no division by zero
}

// 7.3 is first limited to max 5, then snapped from min 0 in steps of 2: 5/2 = 2.5 rounds up to 3
// steps, which is 6.0. The stored event comes before the limits event.
TEST_F(DoubleAdjusterTest, SetRangeSnapsTheValueAndFiresBothEvents) {
  auto observer = RecordingObserver::Create();
  observer->Watch(mAdjuster, {kDoubleAdjusterStored, kAdjusterLimitsChanged});
  mAdjuster.SetValue(7.3, false);
  observer->Clear();
  mAdjuster.SetRange(0, 5, 2);
  EXPECT_DOUBLE_EQ(mAdjuster.Value(), 6.0);  // the grid may pass a max that is no whole step away
  EXPECT_EQ(observer->events, (std::vector<std::uint32_t>{kDoubleAdjusterStored, kAdjusterLimitsChanged}));

  observer->Clear();
  mAdjuster.SetUnit("V");
  mAdjuster.SetUsePrefixes(true);
  mAdjuster.SetDefaultPrefix('K');
  mAdjuster.SetPrefixRange('m', 'K');
  EXPECT_TRUE(observer->events.empty());  // the plain setters fire nothing
}

struct ParseCase {
  const char* text;
  double step;
  bool usePrefixes;
  char defaultPrefix;
  double expected;
};
// Lets gtest name a failing case by its input text instead of printing the struct's bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.text; }

class DoubleParseTest : public DoubleAdjusterTest, public ::testing::WithParamInterface<ParseCase> {};

// A range of ±1e9 steps keeps the step count within 32 bits, and the tolerance is a hundredth of a
// step. The value is reset to 0 before the second parse, so the interface path has to set it
// itself.
TEST_P(DoubleParseTest, SetTextParsesEngineeringNumbers) {
  const ParseCase& c = GetParam();
  mAdjuster.SetRange(-1e9 * c.step, 1e9 * c.step, c.step);
  mAdjuster.SetUsePrefixes(c.usePrefixes);
  mAdjuster.SetDefaultPrefix(c.defaultPrefix);
  mAdjuster.SetText(c.text, false);
  EXPECT_NEAR(mAdjuster.Value(), c.expected, c.step / 100) << c.text;
  // Through the interface the text arrives as UTF-16 and is read alike.
  mAdjuster.SetValue(0.0, false);
  mAdjuster.SetValueText(Text(c.text).get());
  EXPECT_NEAR(mAdjuster.Value(), c.expected, c.step / 100) << c.text;
}

// Uppercase K is a prefix but lowercase k is not, so "5k" reads as 5 and "5000g" stays unscaled.
// The range here is ±1e9 × 1e-4 = ±100000, so "-1.25 M", which is -1250000, is clamped to -100000.
INSTANTIATE_TEST_SUITE_P(Table, DoubleParseTest,
                         ::testing::Values(ParseCase{"5", 1e-4, true, 'K', 5000.0},      // default prefix
                                           ParseCase{"5K", 1e-4, true, 'K', 5000.0},     //
                                           ParseCase{"5 K", 1e-4, true, 'K', 5000.0},    // blanks dropped
                                           ParseCase{"5000g", 1e-4, true, 'K', 5000.0},  // a unit: unscaled
                                           ParseCase{"5k", 1e-4, true, 'K', 5.0},        // k is no prefix
                                           ParseCase{"1,5", 1e-4, false, 0, 1.5},        // either separator
                                           ParseCase{"1.5", 1e-4, false, 0, 1.5},        //
                                           ParseCase{"2m", 1e-4, true, 0, 0.002},        //
                                           ParseCase{"2m", 1e-4, false, 0, 2.0},         // prefixes off
                                           ParseCase{"3\xC2\xB5", 1e-9, true, 0, 3e-6},  // UTF-8 micro sign
                                           ParseCase{"4u", 1e-9, true, 0, 4e-6},         //
                                           ParseCase{"-1.25 M", 1e-4, true, 0, -100000.0},  // clamped
                                           ParseCase{"volts", 1e-4, true, 0, 0.0}));        // no number: 0

// A lone 0xB5 byte, the Latin-1 micro sign, is read as micro just like the two-byte UTF-8 form.
TEST_F(DoubleAdjusterTest, LatinOneMicroSignIsReadToo) {
  mAdjuster.SetRange(-1, 1, 1e-9);
  mAdjuster.SetUsePrefixes(true);
  mAdjuster.SetText("7\xB5", false);
  EXPECT_NEAR(mAdjuster.Value(), 7e-6, 1e-15);
}

struct FormatCase {
  double step;
  bool usePrefixes;
  char low, high;
  const char* unit;
  double value;
  const char* expected;
};

class DoubleFormatTest : public DoubleAdjusterTest, public ::testing::WithParamInterface<FormatCase> {};

// The number of decimals follows the step in the scale of the chosen prefix.
TEST_P(DoubleFormatTest, FormatValueRoundsToTheStep) {
  const FormatCase& c = GetParam();
  // The grid from min counts its steps as 32-bit numbers: keep below 2^31 steps.
  mAdjuster.SetRange(-1e9 * c.step, 1e9 * c.step, c.step);
  mAdjuster.SetUsePrefixes(c.usePrefixes);
  mAdjuster.SetPrefixRange(c.low, c.high);
  mAdjuster.SetUnit(c.unit);
  mAdjuster.SetValue(c.value, false);
  EXPECT_EQ(ValueText(mAdjuster), c.expected);
}

// Step 100 turns 1234 into "1200" with no decimals. Step 0.01 gives two decimals, shown in
// exponent form for 2e6. Step 100 g is 0.1 K, so 1000 g shows as "1.0 Kg". With 'K' as the top
// prefix, 2500000 stays "2500.000 K" because step 1 is 0.001 K. Step 1e-9 F is 0.001 µ, which
// gives "5.000 µF".
INSTANTIATE_TEST_SUITE_P(Table, DoubleFormatTest,
                         ::testing::Values(FormatCase{0.001, false, 'a', 'G', "", 1.0, "1.000"},
                                           FormatCase{0.001, false, 'a', 'G', "m", 1.5, "1.500 m"},
                                           FormatCase{100, false, 'a', 'G', "", 1234.0, "1200"},
                                           FormatCase{0.01, false, 'a', 'G', "", 2000000.0, "2.00e+06"},
                                           FormatCase{100, true, ' ', 'K', "g", 1000.0, "1.0 Kg"},
                                           FormatCase{100, true, ' ', 'K', "g", 100.0, "100 g"},
                                           FormatCase{1, true, ' ', 'K', "", 2500000.0, "2500.000 K"},
                                           FormatCase{1e-9, true, 'a', 'G', "F", 5e-6,
                                                      "5.000 \xC2\xB5"
                                                      "F"}));

TEST_F(DoubleAdjusterTest, ActionsSnapAndSkipUnchangedValues) {
  mAdjuster.SetRange(0, 1, 0.25);
  mAdjuster.SetValue(1.0, false);
  EXPECT_EQ(mAdjuster.MakeIncrementAction(), nullptr);
  EXPECT_EQ(mAdjuster.MakeValueAction(0.9), nullptr);  // snaps back to 1
  EXPECT_EQ(mAdjuster.MakeTextAction(Text("1,0").get()), nullptr);

  auto observer = RecordingObserver::Create();
  observer->Watch(mAdjuster, {kDoubleAdjusterStored});
  auto action = Own(mAdjuster.MakeValueAction(0.3));
  ASSERT_TRUE(action);
  EXPECT_DOUBLE_EQ(mAdjuster.Value(), 1.0);
  EXPECT_EQ(action->Do(nullptr), S_OK);
  EXPECT_DOUBLE_EQ(mAdjuster.Value(), 0.25);
  action->Undo(nullptr);
  EXPECT_DOUBLE_EQ(mAdjuster.Value(), 1.0);
  EXPECT_EQ(observer->events.size(), 2u);

  // Each action changes the value only when Do runs: decrement from 1.0 gives 0.75, the text
  // action gives 0.5, and position 0 gives min.
  auto down = Own(mAdjuster.MakeDecrementAction());
  auto text = Own(mAdjuster.MakeTextAction(Text("0.5").get()));
  auto position = Own(mAdjuster.MakePositionAction(0.0));
  ASSERT_TRUE(down && text && position);
  down->Do(nullptr);
  EXPECT_DOUBLE_EQ(mAdjuster.Value(), 0.75);
  text->Do(nullptr);
  EXPECT_DOUBLE_EQ(mAdjuster.Value(), 0.5);
  position->Do(nullptr);
  EXPECT_DOUBLE_EQ(mAdjuster.Value(), 0.0);
}

}  // namespace
