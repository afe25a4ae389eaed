// The colour wheel's slot table.
#include <gtest/gtest.h>

#include <QColor>

#include "editor/EditorTestSupport.h"
#include "editor/ModelTestSupport.h"
#include "editor/models/ColourWheelModel.h"
#include "support/TestSupport.h"

namespace {

using rwtest::ChangeLog;
using rwtest::CheckedModel;
using rwtest::MakeList;
using rwtest::Spans;
using rwtest::SpansOf;

// One setData case gives the column, the value, whether it is accepted, the slot's name and code
// afterwards, and the signals expected.
struct SlotEdit {
  const char* what;
  int column;
  QVariant value;
  bool accepted;
  const char* name;  // the slot's name afterwards
  const char* code;  // the code column afterwards
  // Empty for refused edits, since a refused edit must emit no signal.
  QStringList signalLines;
};

// Every case starts with the first slot colourless, named "R0" with code "#000000". Colour edits
// rename the slot after the nearest table entry and report columns 0 to 2. Editing the name
// reports column 0 only.
TEST(ColourWheelModel, ColourEditsNameTheSlot) {
  const SlotEdit cases[] = {
      {"a table colour's code",
       1,
       QStringLiteral("#FF0000"),
       true,
       "Red",
       "#ff0000",
       {"dataChanged 0,0-0,2"}},
      {"a colour Qt knows by name",
       1,
       QStringLiteral("navy"),
       true,
       "Navy Blue",
       "#000080",
       {"dataChanged 0,0-0,2"}},
      {"a near colour", 1, QStringLiteral("#123456"), true, "Nile Blue", "#123456", {"dataChanged 0,0-0,2"}},
      {"no colour", 1, QStringLiteral("not a colour"), false, "R0", "#000000", {}},
      {"the code it shows", 1, QStringLiteral("#000000"), false, "R0", "#000000", {}},
      {"a 32-bit RGB value in the swatch",
       2,
       QVariant(0xFF00FF00u),
       true,
       "Green",
       "#00ff00",
       {"dataChanged 0,0-0,2"}},
      {"a swatch value as another number type",
       2,
       QVariant(qlonglong(0xFF)),
       true,
       "Blue",
       "#0000ff",
       {"dataChanged 0,0-0,2"}},
      {"the name", 0, QStringLiteral("Deep Red"), true, "Deep Red", "#000000", {"dataChanged 0,0-0,0"}},
  };
  for (const SlotEdit& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh wheel for each case keeps one edit from leaking into the next.
    Fe::AttributeValuesList wheel = MakeList({{0, 9}, {10, 19}});
    ColourWheelModel model(&wheel);
    // The lambda's return value and the signals it causes are handed to the helper together with
    // the expected outcome.
    rwtest::ExpectModelChange(
        model, [&] { return model.setData(model.index(0, c.column), c.value); }, c.accepted, c.signalLines);
    // A near colour takes the nearest table name but keeps its own code; for example "#123456" is
    // named Nile Blue and still shows "#123456". Setting the code the slot already shows is
    // refused.
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), QString::fromLatin1(c.name));
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QString::fromLatin1(c.code));
    // The swatch's decoration colour and the code column give the same lower-case code.
    EXPECT_EQ(model.data(model.index(0, 2), Qt::DecorationRole).value<QColor>().name(),
              QString::fromLatin1(c.code));
    // Only an accepted edit on the code or swatch column gives the slot a colour; renaming leaves
    // it colourless.
    EXPECT_EQ(wheel[0].HasColour(), c.accepted && c.column != 0);
  }
}

// Column 3 edits a slot's start and column 4 its end, on the slots 0-9 and 10-19. A start at 9
// overlaps row 0's end and is refused. An end of 5 leaves a gap, which is allowed.
TEST(ColourWheelModel, RangesFollowTheOrderingRules) {
  const struct {
    const char* what;
    bool autoOffset;
    int row, column, value;
    bool accepted;
    Spans after;
    QStringList signalLines;
  } cases[] = {
      {"start below the previous end", false, 1, 3, 9, false, {{0, 9}, {10, 19}}, {}},
      {"end leaving a gap", false, 0, 4, 5, true, {{0, 5}, {10, 19}}, {"dataChanged 0,4-0,4"}},
      {"auto offset end", true, 0, 4, 14, true, {{0, 14}, {15, 29}}, {"dataChanged 0,3-1,4"}},
      {"auto offset past the maximum", true, 1, 3, 250, false, {{0, 9}, {10, 19}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fe::AttributeValuesList wheel = MakeList({{0, 9}, {10, 19}});
    ColourWheelModel model(&wheel);
    // autoOffset is a plain field and must be set before the edit it should affect.
    model.autoOffset = c.autoOffset;
    rwtest::ExpectModelChange(
        model, [&] { return model.setData(model.index(c.row, c.column), c.value); }, c.accepted,
        c.signalLines);
    EXPECT_EQ(SpansOf(wheel), c.after);
  }
}

TEST(ColourWheelModel, ShapeOfTheTable) {
  Fe::AttributeValuesList wheel = MakeList({{0, 9}});
  ColourWheelModel model(&wheel);
  CheckedModel checked(&model);
  EXPECT_EQ(model.columnCount(), 5);
  // The swatch column is enabled but neither selectable nor editable, so colour changes there come
  // only through setData.
  EXPECT_EQ(model.flags(model.index(0, 2)), Qt::ItemIsEnabled);
  EXPECT_EQ(model.flags(model.index(0, 1)), Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled);
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Color Code"));
  EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), QString());
  // In the decoration role, the end column answers the slot's end, 9, as an int.
  EXPECT_EQ(model.data(model.index(0, 4), Qt::DecorationRole).toInt(), 9);
  EXPECT_FALSE(model.data(model.index(0, 4), Qt::ToolTipRole).isValid());
  // A slot without colour shows the value-range default, opaque. The swatch column answers the
  // colour itself for display, decoration and edit alike (a view draws it as a swatch beside its
  // name); the code column answers the text.
  for (const int role : {Qt::DisplayRole, Qt::DecorationRole, Qt::EditRole}) {
    SCOPED_TRACE(role);
    const QVariant swatch = model.data(model.index(0, 2), role);
    EXPECT_EQ(swatch.userType(), QMetaType::QColor);
    EXPECT_EQ(swatch.value<QColor>(), QColor(0, 0, 0));
    EXPECT_EQ(model.data(model.index(0, 1), role).userType(), QMetaType::QString);
  }
  // The stored top byte is zero, yet the swatch shows alpha 255.
  wheel[0].SetColour(0x00FF0000u);
  EXPECT_EQ(model.data(model.index(0, 2)).value<QColor>().alpha(), 255);
  // Findings accumulated while the model was wrapped must be empty; on failure they are printed
  // one per line.
  EXPECT_TRUE(CheckedModel::Findings().isEmpty()) << CheckedModel::Findings().join('\n').toStdString();
}

TEST(ColourWheelModel, AppendAndRemoveSlots) {
  // Slots are appended to an empty 0-255 list. Each one is 32 values wide (0-31, then 32-63) and
  // starts as White, with colour 0xFFFFFFFF and command 89.
  Fe::AttributeValuesList wheel(0, 255);
  ColourWheelModel model(&wheel);
  CheckedModel checked(&model);
  ASSERT_TRUE(model.AppendSlot(model.rowCount()));
  ASSERT_TRUE(model.AppendSlot(model.rowCount()));
  EXPECT_EQ(SpansOf(wheel), (Spans{{0, 31}, {32, 63}}));
  EXPECT_EQ(model.data(model.index(0, 0)).toString(), QStringLiteral("White"));
  EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("#ffffff"));
  EXPECT_EQ(wheel[0].GetColour(), 0xFFFFFFFFu);
  EXPECT_EQ(wheel[0].GetCommand(), 89);

  Fe::AttributeValuesList full = MakeList({{0, 255}});
  ColourWheelModel fullModel(&full);
  // A single slot already covering 0-255 leaves no room, so appending is refused.
  EXPECT_FALSE(fullModel.AppendSlot(1));

  // Unlike a value range, a one-value slot closes its gap.
  Fe::AttributeValuesList wheelSlots = MakeList({{0, 9}, {10, 10}, {11, 20}});
  ColourWheelModel slotModel(&wheelSlots);
  CheckedModel checkedSlots(&slotModel);
  ChangeLog log(&slotModel);
  // Removing the one-value slot 10-10 moves 11-20 down to 10-19. This is reported as the removal,
  // then a change on the moved row's start and end columns.
  ASSERT_TRUE(slotModel.RemoveSlot(1));
  EXPECT_EQ(SpansOf(wheelSlots), (Spans{{0, 9}, {10, 19}}));
  EXPECT_EQ(log.lines, (QStringList{"rowsRemoved 1-1", "dataChanged 1,3-1,4"}));
  // Row 2 is out of range on a two-slot wheel. The call is refused and trips exactly one
  // assertion.
  rw::test::AssertionCounter asserts;
  EXPECT_FALSE(slotModel.RemoveSlot(2));
  EXPECT_EQ(asserts.Failures(), 1u);
  EXPECT_TRUE(CheckedModel::Findings().isEmpty()) << CheckedModel::Findings().join('\n').toStdString();
}

}  // namespace
