// The value-range table of an attribute and the wheel list of a fixture.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "editor/EditorTestSupport.h"
#include "editor/ModelTestSupport.h"
#include "editor/data/Fixture.h"
#include "editor/models/AttributeValuesListModel.h"
#include "editor/models/AttributeValuesTableModel.h"
#include "support/TestSupport.h"

namespace {

using rwtest::ChangeLog;
using rwtest::CheckedModel;
using rwtest::MakeList;
using rwtest::Spans;
using rwtest::SpansOf;

// Describes one setData call on a table built from ranges. Row and column pick the cell (column 1
// is a start, column 2 an end), accepted and after give the expected return and the expected list,
// and signalLines gives the model signals in order.
struct EditCase {
  const char* what;
  Spans ranges;
  bool autoOffset;
  int row, column;
  QVariant value;
  bool accepted;
  Spans after;
  QStringList signalLines;
};

TEST(AttributeValuesTableModel, SetDataFollowsTheOrderingRules) {
  // Two adjacent ranges, 0-9 and 10-19. Every case edits the start or the end of one of them.
  const Spans two{{0, 9}, {10, 19}};
  // Without auto offset only the edited cell changes. A start may not go below the previous end or
  // above 255, an end may not reach the next start or fall below its own start, and an unchanged
  // or non-numeric value is refused. With auto offset the row moves as a whole and keeps its
  // width, and the rows after it shift by the same amount. For example, end 14 on 0-9 gives 0-14
  // and 15-29 with one dataChanged over both rows, while start 250 on row 1 would end at 259 and
  // is refused.
  const EditCase cases[] = {
      {"start below the previous end", two, false, 1, 1, 5, false, two, {}},
      {"end above the next start", two, false, 0, 2, 15, false, two, {}},
      {"end leaving a gap", two, false, 0, 2, 7, true, {{0, 7}, {10, 19}}, {"dataChanged 0,2-0,2"}},
      {"start up to the end of the free room",
       two,
       false,
       1,
       1,
       255,
       true,
       {{0, 9}, {255, 19}},
       {"dataChanged 1,1-1,1"}},
      {"start past the maximum", two, false, 1, 1, 256, false, two, {}},
      {"the value it already has", two, false, 0, 1, 0, false, two, {}},
      {"not a number", two, false, 0, 1, QStringLiteral("ten"), false, two, {}},
      {"end below the start", {{5, 9}}, false, 0, 2, 4, false, {{5, 9}}, {}},
      {"auto offset end", two, true, 0, 2, 14, true, {{0, 14}, {15, 29}}, {"dataChanged 0,1-1,2"}},
      {"auto offset start", two, true, 0, 1, 100, true, {{100, 109}, {110, 119}}, {"dataChanged 0,1-1,2"}},
      {"auto offset that does not fit", two, true, 1, 1, 250, false, two, {}},
      {"auto offset up to the maximum",
       two,
       true,
       1,
       1,
       246,
       true,
       {{0, 9}, {246, 255}},
       {"dataChanged 1,1-1,2"}},
      {"auto offset start below the previous end", two, true, 1, 1, 9, false, two, {}},
      {"auto offset end below the start", {{5, 9}}, true, 0, 2, 4, false, {{5, 9}}, {}},
  };
  // Each case gets a fresh list and model, so no edit carries over into the next case.
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.what);
    Fe::AttributeValuesList list = MakeList(c.ranges);
    AttributeValuesTableModel model(&list);
    model.autoOffset = c.autoOffset;
    rwtest::ExpectModelChange(
        model, [&] { return model.setData(model.index(c.row, c.column), c.value); }, c.accepted,
        c.signalLines);
    EXPECT_EQ(SpansOf(list), c.after);
  }
}

TEST(AttributeValuesTableModel, CommandColumnNamesTheRange) {
  Fe::AttributeValuesList list = MakeList({{0, 9}});
  AttributeValuesTableModel model(&list);
  CheckedModel checked(&model);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  const QModelIndex command = model.index(0, 0);
  // The edit role gives the command number, 89 for this range, and the display role gives its
  // name.
  EXPECT_EQ(model.data(command, Qt::EditRole).toInt(), 89);
  EXPECT_EQ(model.data(command).toString(), QStringLiteral("Unknown"));
  // Setting command 44 also rewrites the range's description to the command's name. One
  // dataChanged is emitted, and it covers the display role.
  ASSERT_TRUE(model.setData(command, 44));
  EXPECT_EQ(model.data(command).toString(), QStringLiteral("SetShutterClosed"));
  EXPECT_EQ(list[0].GetDescription().AsNarrow(), "SetShutterClosed");
  EXPECT_EQ(list[0].GetCommand(), 44);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_TRUE(changed[0][2].value<QVector<int>>().contains(Qt::DisplayRole));
  // Writing the command the range already has is refused and emits nothing.
  EXPECT_FALSE(model.setData(command, 44)) << "unchanged";
  // Command 77 is a key of ShutterCommandNames, yet the cell displays it as an empty string.
  EXPECT_TRUE(model.setData(command, 77));
  EXPECT_EQ(model.data(command).toString(), QString());
  EXPECT_EQ(model.ShutterCommandNames.count(77), 1u);
  // Column 0 is headed Description and column 2 Range End. Vertical headers give no value.
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Description"));
  EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Range End"));
  EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
  EXPECT_EQ(model.flags(command), Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled);
  EXPECT_TRUE(CheckedModel::Findings().isEmpty());
}

// Each case either appends one range at the end or removes row 1, with or without auto offset.
TEST(AttributeValuesTableModel, AppendAndRemove) {
  const struct {
    const char* what;
    Spans ranges;
    bool append;  // else remove row 1
    bool autoOffset;
    bool accepted;
    Spans after;
    QStringList signalLines;
  } cases[] = {
      {"append to an empty list", {}, true, true, true, {{0, 31}}, {"rowsInserted 0-0"}},
      {"append with the last width", {{0, 9}}, true, true, true, {{0, 9}, {10, 19}}, {"rowsInserted 1-1"}},
      {"append cut at the maximum",
       {{0, 249}},
       true,
       true,
       true,
       {{0, 249}, {250, 255}},
       {"rowsInserted 1-1"}},
      {"append with no room", {{0, 255}}, true, true, false, {{0, 255}}, {}},
      {"remove closing the gap",
       {{0, 9}, {10, 19}, {20, 29}},
       false,
       true,
       true,
       {{0, 9}, {10, 19}},
       {"rowsRemoved 1-1", "dataChanged 1,1-1,2"}},
      {"remove a one-value range",
       {{0, 9}, {10, 10}, {11, 20}},
       false,
       true,
       true,
       {{0, 9}, {11, 20}},
       {"rowsRemoved 1-1"}},
      {"remove without auto offset",
       {{0, 9}, {10, 19}, {20, 29}},
       false,
       false,
       true,
       {{0, 9}, {20, 29}},
       {"rowsRemoved 1-1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fe::AttributeValuesList list = MakeList(c.ranges);
    AttributeValuesTableModel model(&list);
    model.autoOffset = c.autoOffset;
    rwtest::ExpectModelChange(
        model, [&] { return c.append ? model.AppendRange(model.rowCount()) : model.RemoveRange(1); },
        c.accepted, c.signalLines);
    EXPECT_EQ(SpansOf(list), c.after);
    // An appended range gets command 89 with the description Unknown and no colour.
    if (c.append && c.accepted) {
      EXPECT_EQ(list.back().GetDescription().AsNarrow(), "Unknown");
      EXPECT_EQ(list.back().GetCommand(), 89);
      EXPECT_FALSE(list.back().HasColour());
    }
  }
  // Removing row 1 from a one-row list is refused, and the assertion it raises is counted by
  // AssertionCounter.
  Fe::AttributeValuesList list = MakeList({{0, 9}});
  AttributeValuesTableModel model(&list);
  rw::test::AssertionCounter asserts;
  EXPECT_FALSE(model.RemoveRange(1));
  EXPECT_EQ(asserts.Failures(), 1u);
}

TEST(AttributeValuesListModel, WheelsComeAndGoThroughTheModel) {
  Fe::Fixture fixture("owner");
  AttributeValuesListModel model(&fixture);
  CheckedModel checked(&model);
  ChangeLog log(&model);
  Fe::AttributeValuesList wheel(0, 255);
  wheel.SetName(KEP::String("Colours"));
  // AppendWheel returns the new row, which is 0 for the first wheel.
  EXPECT_EQ(model.AppendWheel(wheel), 0);
  // Two wheels are inserted before it, so the named wheel moves to row 2.
  EXPECT_TRUE(model.insertRows(0, 2));
  ASSERT_EQ(fixture.GetWheelCount(), 3);
  EXPECT_EQ(model.data(model.index(2)).toString(), QStringLiteral("Colours"));
  // The edit role gives no value for a wheel row.
  EXPECT_FALSE(model.data(model.index(2), Qt::EditRole).isValid());
  EXPECT_TRUE(model.removeRows(0, 2));
  EXPECT_FALSE(model.removeRows(0, 2)) << "only one wheel left";
  // With one wheel left, row 2 lies past the end, so the insert is refused.
  EXPECT_FALSE(model.insertRows(2, 1));
  // A name changed directly on the fixture shows in the model only after WheelChanged emits
  // dataChanged for that row.
  fixture.mWheels[0].SetName(KEP::String("Gobos"));
  model.WheelChanged(0);
  EXPECT_EQ(model.data(model.index(0)).toString(), QStringLiteral("Gobos"));
  EXPECT_EQ(log.lines,
            (QStringList{"rowsInserted 0-0", "rowsInserted 0-1", "rowsRemoved 0-1", "dataChanged 0,0-0,0"}));
  EXPECT_TRUE(CheckedModel::Findings().isEmpty()) << CheckedModel::Findings().join('\n').toStdString();
}

}  // namespace
