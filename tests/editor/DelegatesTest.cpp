// The cell editors of the pane tables, driven over the real table models.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <map>
#include <memory>

#include "editor/EditorTestSupport.h"
#include "editor/WidgetTestSupport.h"
#include "editor/data/Fixture.h"
#include "editor/delegates/AttributeTypeDelegate.h"
#include "editor/delegates/AttributeValuesDelegate.h"
#include "editor/delegates/AttributesValueListRefDelegate.h"
#include "editor/delegates/SpinBoxDelegate.h"
#include "editor/models/AttributeValuesTableModel.h"
#include "editor/models/CellAttributesModel.h"

namespace {

using rwtest::MakeAttribute;
using rwtest::MakeList;

// An editor made by the delegate for the index, owned by the test.
template <typename Editor>
std::unique_ptr<Editor> EditorFor(const QStyledItemDelegate& delegate, const QModelIndex& index) {
  // A null parent leaves the new widget with no Qt owner, so the unique_ptr returned below is its
  // only owner and deletes it when the test ends.
  QWidget* editor = delegate.createEditor(nullptr, QStyleOptionViewItem(), index);
  auto* typed = qobject_cast<Editor*>(editor);
  // EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
  // returning void; a failed cast is reported here and a null pointer is returned.
  EXPECT_NE(typed, nullptr);
  return std::unique_ptr<Editor>(typed);
}

// The model keeps pointers to the two containers, so they are declared first and are built before
// it; tests fill attributes afterwards and the model reads the rows through that pointer.
struct CellTable {
  std::vector<Fe::Attribute> attributes;
  std::map<std::uint32_t, int> states;
  CellAttributesModel model{&attributes, &states};
};

// Types holds name/type-id pairs in editor order: the first is Intensity with id 1, the entry at
// index 17 is White with id 87, and the last of all 71 is Attribute 30 with id 281; Words has one
// entry per pair.
TEST(AttributeTypeDelegate, OffersTheEditorTypesWithContainsCompletion) {
  rwtest::EnsureApplication();
  AttributeTypeDelegate delegate;
  ASSERT_EQ(delegate.Types().size(), 71u);
  EXPECT_EQ(delegate.Types().front(), std::make_pair(QStringLiteral("Intensity"), 1u));
  EXPECT_EQ(delegate.Types()[17], std::make_pair(QStringLiteral("White"), 87u));
  EXPECT_EQ(delegate.Types().back(), std::make_pair(QStringLiteral("Attribute 30"), 281u));
  EXPECT_EQ(delegate.Words().size(), 71);

  CellTable table;
  table.attributes = {MakeAttribute(4, 1, 0)};
  // The editor lists every offered type whatever the row, so its item count matches Types.
  auto combo = EditorFor<QComboBox>(delegate, table.model.index(0, 0));
  EXPECT_TRUE(combo->isEditable());
  EXPECT_FALSE(combo->hasFrame());
  EXPECT_EQ(combo->count(), 71);
  // Each item keeps its type id under Qt::UserRole, so item 2 carries 3.
  EXPECT_EQ(combo->itemData(2, Qt::UserRole).toUInt(), 3u);  // "Pan"
  EXPECT_TRUE(combo->itemIcon(0).isNull());

  QCompleter* completer = combo->completer();
  ASSERT_NE(completer, nullptr);
  EXPECT_EQ(completer->caseSensitivity(), Qt::CaseInsensitive);
  EXPECT_EQ(completer->filterMode(), Qt::MatchContains);
  // Case-insensitive contains-matching makes "OB" match "ob" anywhere in a name, so both Gobo and
  // Strobe qualify, listed in editor order.
  completer->setCompletionPrefix(QStringLiteral("OB"));
  QStringList offered;
  // setCurrentRow returns false once the row is past the last completion, which ends the loop.
  for (int i = 0; completer->setCurrentRow(i); ++i) offered << completer->currentCompletion();
  EXPECT_EQ(offered, (QStringList{"Gobo", "RGobo", "Gobo2", "RGobo2", "RGobo3", "RGobo4", "Strobe"}));
}

TEST(AttributeTypeDelegate, WritesOnlyATypeThatAnItemNames) {
  rwtest::EnsureApplication();
  AttributeTypeDelegate delegate;
  CellTable table;
  // Type 9999 is not among the offered types, giving the second row a type with no item.
  table.attributes = {MakeAttribute(4, 1, 0), MakeAttribute(9999, 1, 1)};
  const QModelIndex tilt = table.model.index(0, 0);
  auto combo = EditorFor<QComboBox>(delegate, tilt);

  // Opened on Tilt and closed again: Tilt stays (not the first item, Intensity).
  delegate.setEditorData(combo.get(), tilt);
  // setEditorData selects the item of the row's type (4, Tilt), so closing unchanged writes back
  // the same type and not item 0.
  EXPECT_EQ(combo->currentText(), QStringLiteral("Tilt"));
  delegate.setModelData(combo.get(), &table.model, tilt);
  EXPECT_EQ(table.attributes[0].GetType(), 4);

  // Typed text that names no item writes nothing; a name in any case writes its type.
  combo->setEditText(QStringLiteral("Wobble"));
  delegate.setModelData(combo.get(), &table.model, tilt);
  EXPECT_EQ(table.attributes[0].GetType(), 4);
  combo->setEditText(QStringLiteral("gobo2"));
  delegate.setModelData(combo.get(), &table.model, tilt);
  // The lower-case text still matches the item Gobo2, whose id 26 is written.
  EXPECT_EQ(table.attributes[0].GetType(), 26);

  // A type the editor does not offer shows its name with no item chosen, and stays.
  const QModelIndex odd = table.model.index(1, 0);
  delegate.setEditorData(combo.get(), odd);
  EXPECT_EQ(combo->currentIndex(), -1);
  // With no matching item, the edit text is built from the type number itself.
  EXPECT_EQ(combo->currentText(), QStringLiteral("Attr9999"));
  delegate.setModelData(combo.get(), &table.model, odd);
  // No item is chosen, so setModelData leaves type 9999 in place.
  EXPECT_EQ(table.attributes[1].GetType(), 9999);
}

// This combo is fixed and frameless and offers five commands; each item carries its command id as
// item data.
TEST(AttributeValuesDelegate, FixedCommandList) {
  rwtest::EnsureApplication();
  AttributeValuesDelegate delegate;
  Fe::AttributeValuesList list = MakeList({{0, 9}, {10, 19}});
  // Row 1 gets command 44 so that setEditorData has a command other than the first to select.
  list[1].SetCommand(44);
  AttributeValuesTableModel model(&list);
  auto combo = EditorFor<QComboBox>(delegate, model.index(0, 0));
  EXPECT_FALSE(combo->isEditable());
  EXPECT_FALSE(combo->hasFrame());
  QStringList names;
  QList<int> ids;
  for (int i = 0; i < combo->count(); ++i) {
    names << combo->itemText(i);
    // QComboBox::itemData reads Qt::UserRole by default, where the command id is kept.
    ids << combo->itemData(i).toInt();
  }
  EXPECT_EQ(names, (QStringList{"Unknown", "SetShutterOpen", "SetShutterClosed", "DoShutterFlash",
                                "SetShutterStrobe"}));
  EXPECT_EQ(ids, (QList<int>{89, 43, 44, 45, 46}));

  // The editor made for row 0 is loaded from row 1, whose command 44 is SetShutterClosed.
  delegate.setEditorData(combo.get(), model.index(1, 0));
  EXPECT_EQ(combo->currentText(), QStringLiteral("SetShutterClosed"));
  // Index 4 is SetShutterStrobe, id 46, which is then written to row 0.
  combo->setCurrentIndex(4);
  delegate.setModelData(combo.get(), &model, model.index(0, 0));
  EXPECT_EQ(list[0].GetCommand(), 46);
  // The model's display text for the cell follows the stored command id.
  EXPECT_EQ(model.index(0, 0).data().toString(), QStringLiteral("SetShutterStrobe"));
}

TEST(AttributesValueListRefDelegate, NamesFromTheFixtureAndNoWriteWithoutAChoice) {
  rwtest::EnsureApplication();
  Fe::Fixture fixture("user@example.com");
  for (const char* name : {"Gobos", "Colours", "Animation"}) {
    Fe::AttributeValuesList wheel(0, 255);
    wheel.SetName(KEP::String(name));
    fixture.AddWheel(wheel);
  }
  AttributesValueListRefDelegate delegate(&fixture);
  // Names are sorted alphabetically, not kept in the order the wheels were added.
  EXPECT_EQ(delegate.Names(), (QStringList{"Animation", "Colours", "Gobos"}));

  CellTable table;
  table.attributes = {MakeAttribute(2, 1, 0), MakeAttribute(2, 1, 1)};
  table.attributes[0].SetWheelRef(KEP::String("Colours"));
  table.attributes[1].SetWheelRef(KEP::String("Gone"));
  const QModelIndex colours = table.model.index(0, CellAttributesModel::kWheelColumn);
  const QModelIndex dangling = table.model.index(1, CellAttributesModel::kWheelColumn);
  auto combo = EditorFor<QComboBox>(delegate, colours);
  EXPECT_FALSE(combo->isEditable());
  // Unlike the other combos, this editor keeps its frame.
  EXPECT_TRUE(combo->hasFrame());

  delegate.setEditorData(combo.get(), colours);
  EXPECT_EQ(combo->currentText(), QStringLiteral("Colours"));
  // In the sorted list, index 2 is Gobos.
  combo->setCurrentIndex(2);
  delegate.setModelData(combo.get(), &table.model, colours);
  EXPECT_EQ(table.attributes[0].GetWheelRef(), KEP::String("Gobos"));

  // A dangling name selects nothing and is left as it is.
  delegate.setEditorData(combo.get(), dangling);
  EXPECT_EQ(combo->currentIndex(), -1);
  delegate.setModelData(combo.get(), &table.model, dangling);
  EXPECT_EQ(table.attributes[1].GetWheelRef(), KEP::String("Gone"));

  // Without wheels (or without a fixture) the editor is empty and writes nothing.
  Fe::Fixture bare("user@example.com");
  // The first delegate sees a fixture with no wheels and the second no fixture; both are built on
  // the heap and deleted at the end of their pass.
  for (const AttributesValueListRefDelegate* empty :
       {new AttributesValueListRefDelegate(&bare), new AttributesValueListRefDelegate(nullptr)}) {
    auto none = EditorFor<QComboBox>(*empty, colours);
    EXPECT_EQ(none->count(), 0);
    empty->setEditorData(none.get(), colours);
    empty->setModelData(none.get(), &table.model, colours);
    // Row 0 still holds Gobos from the earlier write, showing that an empty editor writes nothing.
    EXPECT_EQ(table.attributes[0].GetWheelRef(), KEP::String("Gobos"));
    delete empty;
  }
}

TEST(SpinBoxDelegate, LimitsFollowTheRow) {
  rwtest::EnsureApplication();
  CellTable table;
  // Row 0 has two channels (coarse 0, fine 1), row 1 has one channel at 2, and row 2 has one
  // channel at 3 whose count is then raised to 3.
  table.attributes = {MakeAttribute(3, 2, 0, 1), MakeAttribute(1, 1, 2), MakeAttribute(5, 1, 3)};
  table.attributes[2].mChannelCount = 3;  // an unexpected count keeps the given maximum
  // The delegate reads the row's channel count from the given column: 2 channels raise the maximum
  // to 65535, while 1 or any other count such as 3 keeps the given 255.
  SpinBoxDelegate rangeEnd(0, 255, nullptr, CellAttributesModel::kChannelCountColumn);
  const int maxima[] = {65535, 255, 255};
  for (int row = 0; row < 3; ++row) {
    auto spin = EditorFor<QSpinBox>(rangeEnd, table.model.index(row, CellAttributesModel::kRangeEndColumn));
    EXPECT_EQ(spin->minimum(), 0) << row;
    EXPECT_EQ(spin->maximum(), maxima[row]) << row;
    EXPECT_FALSE(spin->hasFrame());
  }

  // Minimum and maximum columns override the given limits and the channel rule.
  QStandardItemModel grid(1, 4);
  grid.setData(grid.index(0, 0), 2);
  grid.setData(grid.index(0, 1), 10);
  grid.setData(grid.index(0, 2), 20);
  // Column 0 holds a count of 2, which alone would give 65535, but the minimum column (10) and the
  // maximum column (20) set the bounds instead.
  SpinBoxDelegate bounded(0, 255, nullptr, 0, 1, 2);
  auto spin = EditorFor<QSpinBox>(bounded, grid.index(0, 3));
  EXPECT_EQ(spin->minimum(), 10);
  EXPECT_EQ(spin->maximum(), 20);

  // The typed text is taken before the value is written; the model decides.
  SpinBoxDelegate coarse(0, 512);
  const QModelIndex coarseIndex = table.model.index(1, CellAttributesModel::kCoarseColumn);
  auto coarseSpin = EditorFor<QSpinBox>(coarse, coarseIndex);
  coarse.setEditorData(coarseSpin.get(), coarseIndex);
  // The stored coarse channel 2 is shown as 3, one above the stored value.
  EXPECT_EQ(coarseSpin->value(), 3);
  // Text set straight into the inner line edit is not yet the spin box value; setModelData must
  // take it in first, and the model stores 12 as 11.
  coarseSpin->findChild<QLineEdit*>()->setText(QStringLiteral("12"));
  coarse.setModelData(coarseSpin.get(), &table.model, coarseIndex);
  EXPECT_EQ(table.attributes[1].GetCoarse(), 11);
}

}  // namespace
