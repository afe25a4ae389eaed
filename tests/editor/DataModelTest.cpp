// The editor records' own operations: value-list bookkeeping, channel extents, cell and mode
// ownership, wheels.
#include <gtest/gtest.h>

#include "editor/EditorTestSupport.h"
#include "editor/data/Fixture.h"
#include "support/TestSupport.h"

namespace {

using rwtest::MakeAttribute;
using rwtest::MakeCell;
using rwtest::MakeList;
using rwtest::Spans;
using rwtest::SpansOf;

// One AutoOffset call: fromRow, start and width are passed straight through. after lists the
// ranges afterwards, which are unchanged whenever the call is refused.
struct AutoOffsetCase {
  const char* what;
  Spans ranges;
  std::uint16_t maxValue;
  int fromRow, start, width;
  bool accepted;
  Spans after;
};

// From fromRow on, ranges are laid back to back, each spanning start to start + width; earlier
// rows stay put. For example, from row 1 with start 10 and width 9 gives 10-19 and 20-29. A last
// end past the maximum is refused (29 > 25), while ending exactly at the maximum fits. A fromRow
// equal to the row count is accepted and moves nothing.
TEST(AttributeValuesList, AutoOffsetLaysRangesBackToBackOrChangesNothing) {
  const AutoOffsetCase cases[] = {
      {"from row 1", {{0, 5}, {6, 7}, {8, 9}}, 255, 1, 10, 9, true, {{0, 5}, {10, 19}, {20, 29}}},
      {"does not fit", {{0, 5}, {6, 7}, {8, 9}}, 25, 1, 10, 9, false, {{0, 5}, {6, 7}, {8, 9}}},
      {"ends exactly at the maximum", {{0, 5}, {6, 7}}, 29, 0, 10, 9, true, {{10, 19}, {20, 29}}},
      {"one value wide", {{0, 0}, {1, 1}}, 255, 0, 5, 0, true, {{5, 5}, {6, 6}}},
      {"full 16-bit span does not wrap", {{0, 65535}}, 65535, 0, 0, 65535, true, {{0, 65535}}},
      {"past the 16-bit span", {{0, 10}}, 65535, 0, 65535, 1, false, {{0, 10}}},
      {"start past the end", {{0, 10}}, 255, 0, 256, 0, false, {{0, 10}}},
      {"negative width", {{0, 10}}, 255, 0, 0, -1, false, {{0, 10}}},
      {"negative start", {{0, 10}}, 255, 0, -3, 1, false, {{0, 10}}},
      {"row past the end", {{0, 10}}, 255, 2, 0, 1, false, {{0, 10}}},
      {"no rows from the last plus one", {{0, 10}}, 255, 1, 200, 5, true, {{0, 10}}},
  };
  for (const AutoOffsetCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The last two arguments set the list's minimum and maximum value.
    Fe::AttributeValuesList list = MakeList(c.ranges, 0, c.maxValue);
    EXPECT_EQ(list.AutoOffset(c.fromRow, c.start, c.width), c.accepted);
    EXPECT_EQ(SpansOf(list), c.after);
  }
}

// MinStart is one past the previous row's end, or the list minimum for row 0. MaxEnd is one before
// the next row's start, or the maximum for the last row. For example, row 1 gets 10 and 40 − 1 =
// 39, and row 3, past the last row, gets a start of 65535 + 1.
TEST(AttributeValuesList, StartAndEndLimitsPerRow) {
  const Fe::AttributeValuesList list = MakeList({{3, 9}, {10, 19}, {40, 65535}}, 2, 65535);
  // Computed in int: the end 65535 + 1 gives 65536, not 0.
  const struct {
    int row, minStart, maxEnd;
  } rows[] = {{0, 2, 9}, {1, 10, 39}, {2, 20, 65535}, {3, 65536, 65535}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.row);
    EXPECT_EQ(list.MinStart(r.row), r.minStart);
    EXPECT_EQ(list.MaxEnd(r.row), r.maxEnd);
  }
  // NextStart is one past the largest end, or the list minimum when the list is empty.
  EXPECT_EQ(list.NextStart(), 65536);
  EXPECT_EQ(MakeList({}, 7, 255).NextStart(), 7);
  EXPECT_EQ(MakeList({{50, 60}, {0, 9}}).NextStart(), 61) << "largest end, not the last range's";
  // With one-value rows, row 0's MaxEnd is 1 − 1 = 0.
  EXPECT_EQ(MakeList({{0, 0}, {1, 1}}, 0, 255).MaxEnd(0), 0);
}

TEST(AttributeValuesList, SpanChangesDropRangesOutsideIt) {
  Fe::AttributeValuesList list = MakeList({{0, 50}, {60, 150}, {70, 90}});
  // Ranges only partly inside the new span are dropped, not clipped: a maximum of 100 drops
  // 60-150, and a minimum of 1 then drops 0-50.
  list.SetMaxValue(100);
  EXPECT_EQ(SpansOf(list), (Spans{{0, 50}, {70, 90}}));
  EXPECT_EQ(list.GetMaxValue(), 100);
  list.SetMinValue(1);
  EXPECT_EQ(SpansOf(list), (Spans{{70, 90}}));
  EXPECT_EQ(list.GetMinValue(), 1);
}

TEST(Attribute, ConstructedFromATypeHasOneUnassignedChannel) {
  const Fe::Attribute attribute(7);
  EXPECT_EQ(attribute.GetType(), 7);
  EXPECT_EQ(attribute.GetChannelCount(), 1);
  EXPECT_EQ(attribute.GetCoarse(), -1);
  EXPECT_EQ(attribute.GetFine(), -1);
  EXPECT_EQ(attribute.GetRangeStart(), 0);
  EXPECT_EQ(attribute.GetRangeEnd(), 255);
  EXPECT_EQ(attribute.GetValues().GetMinValue(), 0);
  EXPECT_EQ(attribute.GetValues().GetMaxValue(), 255);
  EXPECT_TRUE(attribute.GetValues().empty());
  EXPECT_EQ(attribute.GetWheelRef().Len(), 0);
}

TEST(Attribute, ChannelExtents) {
  const struct {
    // A count of zero or less means no channels at all. A count of 1 uses only the coarse channel.
    // Larger counts use the smaller and larger of coarse and fine, and a -1 among them makes
    // MinChannel -1 with MaxChannel the other value and marks the attribute undefined.
    int count, coarse, fine, minChannel, maxChannel;
    bool undefined;
  } cases[] = {
      {0, 4, 5, -1, -1, true},  {-1, 4, 5, -1, -1, true}, {1, 4, 2, 4, 4, false},
      {1, -1, 2, -1, -1, true}, {2, 4, 5, 4, 5, false},   {2, 5, 4, 4, 5, false},
      {2, 4, -1, -1, 4, true},  {2, -1, 4, -1, 4, true},  {3, 7, 2, 2, 7, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " " << c.coarse << " " << c.fine);
    const Fe::Attribute attribute = MakeAttribute(1, c.count, c.coarse, c.fine);
    EXPECT_EQ(attribute.MinChannel(), c.minChannel);
    EXPECT_EQ(attribute.MaxChannel(), c.maxChannel);
    EXPECT_EQ(attribute.HasUndefinedChannel(), c.undefined);
  }
}

TEST(Attribute, WheelCheckOnlyFailsColourWheelsWithoutOwnRanges) {
  const std::set<KEP::String> wheels{KEP::String("Colours")};
  const struct {
    std::int32_t type;
    const char* ref;
    bool ownRanges;
    bool undefined;
  } cases[] = {
      {2, "Colours", false, false}, {2, "colours", false, true}, {2, "", false, true},
      {44, "Other", false, true},   {46, "", false, true},       {45, "Other", true, false},
      {1, "", false, false},        {3, "Other", false, false},  {47, "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " '" << c.ref << "'");
    Fe::Attribute attribute(c.type);
    attribute.SetWheelRef(KEP::String(c.ref));
    if (c.ownRanges) attribute.GetValues().emplace_back(KEP::String("Red"), 0, 10);
    EXPECT_EQ(attribute.HasUndefinedWheel(wheels), c.undefined);
  }
}

TEST(Attribute, RangeLimitsFollowIntoTheValues) {
  Fe::Attribute attribute(1);
  attribute.GetValues() = MakeList({{0, 9}, {10, 200}, {201, 255}});
  // Setting the range end and then the start narrows the values' span to 5-200, which drops 0-9
  // and 201-255 as lying outside it.
  attribute.SetRangeEnd(200);
  attribute.SetRangeStart(5);
  EXPECT_EQ(attribute.GetRangeStart(), 5);
  EXPECT_EQ(attribute.GetRangeEnd(), 200);
  EXPECT_EQ(attribute.GetValues().GetMinValue(), 5);
  EXPECT_EQ(attribute.GetValues().GetMaxValue(), 200);
  EXPECT_EQ(SpansOf(attribute.GetValues()), (Spans{{10, 200}}));
}

TEST(Cell, ChannelQueries) {
  // The channels used are 3, then 7 and 6 from the two-channel attribute, so 4 is unused.
  std::unique_ptr<Fe::Cell> cell(MakeCell("Head", {MakeAttribute(1, 1, 3), MakeAttribute(4, 2, 7, 6)}));
  EXPECT_EQ(cell->MinChannel(), 3);
  EXPECT_EQ(cell->MaxChannel(), 7);
  EXPECT_TRUE(cell->UsesChannel(6));
  EXPECT_FALSE(cell->UsesChannel(4));
  EXPECT_FALSE(cell->HasUndefinedChannel());
  EXPECT_EQ(cell->FindAttribute(4)->GetCoarse(), 7);
  EXPECT_EQ(cell->FindAttribute(9), nullptr);
  // A channel-less attribute contributes -1, which pulls MinChannel down and marks the cell
  // undefined.
  cell->mAttributes.push_back(MakeAttribute(5, 0, 9));
  EXPECT_EQ(cell->MinChannel(), -1) << "an attribute without channels counts as -1";
  EXPECT_TRUE(cell->HasUndefinedChannel());
  const Fe::Cell empty;
  EXPECT_EQ(empty.MinChannel(), -1);
  EXPECT_EQ(empty.MaxChannel(), -1);
}

TEST(Mode, RemovingACellRenumbersTheRest) {
  Fe::Mode mode(KEP::String("Main"));
  for (const char* name : {"A", "B", "C"}) mode.AddCell(MakeCell(name, {}));
  // Labels take the form "Cell N: name" with N counted from 1, so removing cell 0 relabels every
  // remaining cell.
  mode.RemoveCell(0);
  ASSERT_EQ(mode.GetCellCount(), 2);
  EXPECT_EQ(mode.GetCell(0)->GetLabel().AsNarrow(), "Cell 1: B");
  EXPECT_EQ(mode.GetCell(1)->GetLabel().AsNarrow(), "Cell 2: C");
  const Fe::Mode copy(mode);
  EXPECT_NE(copy.GetCell(1), mode.GetCell(1)) << "copies are deep";
  EXPECT_EQ(copy.GetCell(1)->GetIndex(), 1);
  // The out-of-range RemoveCell and GetCell trip one assertion each and leave the cells as they
  // were.
  rw::test::AssertionCounter asserts;
  mode.RemoveCell(2);
  EXPECT_EQ(mode.GetCell(5), nullptr);
  EXPECT_EQ(asserts.Failures(), 2u);
  EXPECT_EQ(mode.GetCellCount(), 2);
}

TEST(Mode, ChannelCountIsStoredOrDerived) {
  Fe::Mode mode(KEP::String("Main"));
  // With no stored count, the count is derived as the highest channel used plus one. Cell A's
  // channels 4 and 5 give 6.
  EXPECT_EQ(mode.GetChannelCount(), 0) << "no channels assigned";
  mode.AddCell(MakeCell("A", {MakeAttribute(4, 2, 4, 5)}));
  EXPECT_EQ(mode.GetChannelCount(), 6);
  // A non-zero stored count takes precedence over the derived one.
  mode.mChannelCount = 8;
  EXPECT_EQ(mode.GetChannelCount(), 8);
  mode.mChannelCount = 0;
  // Coarse 11 gives 12; the channel-less attribute's coarse 40 is not counted, though
  // FindAttribute still returns it.
  mode.AddCell(MakeCell("B", {MakeAttribute(1, 1, 11), MakeAttribute(2, 0, 40)}));
  EXPECT_EQ(mode.GetChannelCount(), 12);
  EXPECT_EQ(mode.FindAttribute(2)->GetCoarse(), 40);
}

TEST(Fixture, NewFixtureAndItsWheels) {
  Fe::Fixture fixture("owner@example.com");
  Fe::Fixture other("owner@example.com");
  EXPECT_NE(fixture.GetGuid(), other.GetGuid());
  EXPECT_NE(fixture.GetGuid(), sys::ClassId());
  EXPECT_EQ(fixture.GetUserName(), "owner@example.com");
  EXPECT_EQ(fixture.GetModeCount(), 0);
  EXPECT_EQ(fixture.GetWheelCount(), 0);
  EXPECT_TRUE(fixture.GetWheelNames().empty());
  EXPECT_TRUE(fixture.GetIdHistory().empty());

  for (const char* name : {"b", "A", "b"}) {
    Fe::AttributeValuesList wheel(0, 255);
    wheel.SetName(KEP::String(name));
    // AddWheel returns the wheel the fixture stores, so the range lands in the fixture's copy.
    fixture.AddWheel(wheel).emplace_back(KEP::String("Red"), 0, 10);
  }
  // Wheel names form a set, so the two "b" wheels give one entry.
  EXPECT_EQ(fixture.GetWheelNames(), (std::set<KEP::String>{KEP::String("A"), KEP::String("b")}));
  // Removing index 0 drops the first "b", which moves "A", with its one range, to the front.
  fixture.RemoveWheel(0);
  ASSERT_EQ(fixture.GetWheelCount(), 2);
  EXPECT_EQ(fixture.GetWheel(0)->GetName().AsNarrow(), "A");
  EXPECT_EQ(fixture.GetWheel(0)->size(), 1u);

  rw::test::AssertionCounter asserts;
  // GetMode on a fixture without modes returns null and trips one assertion.
  EXPECT_EQ(fixture.GetMode(0), nullptr);
  EXPECT_EQ(asserts.Failures(), 1u);
}

}  // namespace
