// The cell, attributes and wheel panes, driven through their widgets by object name.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <map>
#include <memory>
#include <sstream>

#include "base/settings/GlobalSettings.h"
#include "editor/EditorTestSupport.h"
#include "editor/WidgetTestSupport.h"
#include "editor/data/Fixture.h"
#include "editor/delegates/AttributeTypeDelegate.h"
#include "editor/delegates/AttributeValuesDelegate.h"
#include "editor/delegates/AttributesValueListRefDelegate.h"
#include "editor/delegates/SpinBoxDelegate.h"
#include "editor/models/CellAttributesModel.h"
#include "editor/panes/AttributesWidget.h"
#include "editor/panes/CellWidget.h"
#include "editor/panes/WheelWidget.h"

namespace {

using rwtest::MakeAttribute;
using rwtest::MakeCell;
using rwtest::MakeList;
using rwtest::Spans;
using rwtest::SpansOf;

// Finds the named child of the given type and records a failure naming it when it is missing. It
// uses EXPECT rather than ASSERT because ASSERT macros only compile in functions returning void,
// and this one returns the child so calls can be chained inline.
template <typename T>
T* Child(QWidget& pane, const char* name) {
  T* child = pane.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}

// QTest::mouseClick sends both press and release to the button, so its clicked signal fires and
// the pane's connected slot runs as it would for a user.
void Click(QWidget& pane, const char* button) {
  QTest::mouseClick(Child<QPushButton>(pane, button), Qt::LeftButton);
}

// Selects cells of a pane table by row and column, as a user's clicks would.
void SelectCells(QTableView& table, std::initializer_list<std::pair<int, int>> cells) {
  // Clearing first makes the listed cells the whole selection; the Select flag then adds each
  // index without toggling any cell already selected.
  table.selectionModel()->clearSelection();
  for (const auto& [row, column] : cells) {
    table.selectionModel()->select(table.model()->index(row, column), QItemSelectionModel::Select);
  }
}

// Commits a value through the column's own delegate, the way the table does when an editor closes.
void EditThroughDelegate(QTableView& table, int row, int column, const std::function<void(QWidget*)>& type) {
  // The steps follow the view's own order. Create the editor, load the model's current value into
  // it, let the callback type, then commit. Without setEditorData the editor would hold its
  // default, and the tests' empty callbacks would commit a change instead of the unchanged value.
  const QModelIndex index = table.model()->index(row, column);
  QAbstractItemDelegate* delegate = table.itemDelegateForColumn(column);
  ASSERT_NE(delegate, nullptr);
  // The editor is parented to the viewport, as the view does, and owned by the unique_ptr so it is
  // deleted after the commit.
  std::unique_ptr<QWidget> editor(delegate->createEditor(table.viewport(), QStyleOptionViewItem(), index));
  delegate->setEditorData(editor.get(), index);
  type(editor.get());
  delegate->setModelData(editor.get(), table.model(), index);
}

// Builds a value list from the spans and names it; with the default empty spans the wheel has no
// slots.
Fe::AttributeValuesList Wheel(const char* name, const Spans& spans = {}) {
  Fe::AttributeValuesList wheel = MakeList(spans);
  wheel.SetName(KEP::String(name));
  return wheel;
}

// A fixture with one mode of one cell; the test fills in wheels and attributes.
struct CellScene {
  Fe::Fixture fixture{"user@example.com"};
  // The mode is built on the heap and given to the fixture in the constructor; the panes then get
  // raw pointers to the mode and the cell.
  Fe::Mode* mode = new Fe::Mode(KEP::String("Standard"));
  Fe::Cell* cell;
  // Levels keyed by attribute type: the removal test puts levels under types 1, 4 and 3 and
  // expects the key of a removed type-3 attribute to go.
  std::map<std::uint32_t, int> states;

  // The mode joins the fixture before the cell joins the mode, so the cell is always added to a
  // mode the fixture already holds.
  explicit CellScene(std::vector<Fe::Attribute> attributes = {}) {
    fixture.AddMode(mode);
    cell = MakeCell("Main", std::move(attributes));
    mode->AddCell(cell);
  }
};

class PanesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A QApplication has to exist before any widget is built.
    rwtest::EnsureApplication();
    // The settings file lives in this process's own temporary home.
    QCoreApplication::setOrganizationName(QStringLiteral("VelmoraCo"));
    QCoreApplication::setApplicationName(QStringLiteral("Rigwright"));
    // Both auto-offset settings are off at the start of every test, so adds and removals give
    // plain spans. A test that turns one on does so itself, and the next SetUp resets it.
    GlobalSettings::setValue<bool>("attributeAutoOffset", false);
    GlobalSettings::setValue<bool>("wheelAutoOffset", false);
  }
};

TEST_F(PanesTest, CellPaneFormAndDelegates) {
  CellScene scene({MakeAttribute(1, 1, 0)});
  CellWidget pane(&scene.fixture, scene.cell, scene.mode, &scene.states);
  EXPECT_EQ(pane.objectName(), QStringLiteral("CellWidget"));
  EXPECT_EQ(Child<QLineEdit>(pane, "cellNameLineEdit")->text(), QStringLiteral("Main"));
  EXPECT_EQ(Child<QLabel>(pane, "label")->text(), QStringLiteral("Cell:"));
  EXPECT_EQ(Child<QPushButton>(pane, "pushButton_3")->text(), QStringLiteral("Remove Unused"));
  auto* table = Child<QTableView>(pane, "tableView");
  EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(table->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_EQ(table->model()->rowCount(), 1);

  // Column 0 edits through the type delegate, column 1 has no delegate of its own, and column 7
  // edits the wheel reference.
  EXPECT_NE(qobject_cast<AttributeTypeDelegate*>(table->itemDelegateForColumn(0)), nullptr);
  EXPECT_EQ(table->itemDelegateForColumn(1), nullptr);
  EXPECT_NE(qobject_cast<AttributesValueListRefDelegate*>(table->itemDelegateForColumn(7)), nullptr);
  // Limits of the number columns, as the editors get them for a one-channel attribute.
  const std::pair<int, int> limits[] = {{0, 0}, {0, 0}, {1, 2}, {0, 512}, {0, 512}, {0, 255}, {0, 255}};
  for (int column = 2; column <= 6; ++column) {
    auto* delegate = qobject_cast<SpinBoxDelegate*>(table->itemDelegateForColumn(column));
    ASSERT_NE(delegate, nullptr) << column;
    // A null parent is enough here, since the editor only needs to be inspected; the unique_ptr
    // deletes it.
    std::unique_ptr<QWidget> editor(
        delegate->createEditor(nullptr, QStyleOptionViewItem(), table->model()->index(0, column)));
    auto* spin = qobject_cast<QSpinBox*>(editor.get());
    EXPECT_EQ(std::make_pair(spin->minimum(), spin->maximum()), limits[column]) << column;
  }
  // Every heading shows whole ("Num Channels" was cut to "um Channe" at the default width).
  const QHeaderView* header = table->horizontalHeader();
  // Each section must be at least as wide as its size hint, so no heading text is cut off.
  for (int column = 0; column < header->count(); ++column) {
    EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column))
        << table->model()->headerData(column, Qt::Horizontal).toString().toStdString();
  }
}

TEST_F(PanesTest, CellPaneAddsOnTheNextChannelWithTheFirstWheel) {
  struct Case {
    const char* what;
    std::vector<Fe::Attribute> attributes;
    bool wheels;
    // -2 marks that no attribute is expected. It is kept apart from -1, which the tests use as the
    // stored value of an unused channel such as the added attribute's fine.
    int coarse;  // -2: nothing added
    const char* wheel;
  };
  // First case: the attributes take channel 0 and channels 4 to 5, so the next one starts at 6 and
  // takes the first wheel. Second case: the first channel 0 with an empty wheel reference. Third
  // case: channel 511 is taken and nothing is left above it.
  const Case cases[] = {
      {"after offset 5", {MakeAttribute(1, 1, 0), MakeAttribute(4, 2, 4, 5)}, true, 6, "Colours"},
      {"empty mode, no wheels", {}, false, 0, ""},
      {"no channel left", {MakeAttribute(1, 1, 511)}, true, -2, ""},
  };
  for (const Case& c : cases) {
    CellScene scene(c.attributes);
    if (c.wheels) {
      scene.fixture.AddWheel(Wheel("Colours"));
      scene.fixture.AddWheel(Wheel("Animation"));
    }
    CellWidget pane(&scene.fixture, scene.cell, scene.mode, &scene.states);
    pane.show();
    QSignalSpy data(&pane, &FixtureEditorWidget::DataChanged);
    QSignalSpy channels(&pane, &CellWidget::NumChannelsChanged);
    // "pushButton" is the add button.
    Click(pane, "pushButton");
    const auto& attributes = scene.cell->GetAttributes();
    // When there is no free channel the add does nothing and emits no DataChanged.
    if (c.coarse == -2) {
      EXPECT_EQ(attributes.size(), c.attributes.size()) << c.what;
      EXPECT_EQ(data.count(), 0) << c.what;
      continue;
    }
    ASSERT_EQ(attributes.size(), c.attributes.size() + 1) << c.what;
    const Fe::Attribute& added = attributes.back();
    EXPECT_EQ(added.GetType(), 2) << c.what;
    EXPECT_EQ(added.GetChannelCount(), 1) << c.what;
    EXPECT_EQ(added.GetCoarse(), c.coarse) << c.what;
    EXPECT_EQ(added.GetFine(), -1) << c.what;
    EXPECT_EQ(added.GetRangeEnd(), 255) << c.what;
    EXPECT_EQ(added.GetWheelRef(), KEP::String(c.wheel)) << c.what;
    EXPECT_EQ(data.count(), 1) << c.what;
    EXPECT_EQ(channels.count(), 1) << c.what;
    auto* table = Child<QTableView>(pane, "tableView");
    const int last = static_cast<int>(attributes.size()) - 1;
    // The coarse column shows the stored channel plus one; for example, stored 6 is shown as 7.
    EXPECT_EQ(table->model()->index(last, CellAttributesModel::kCoarseColumn).data().toInt(), c.coarse + 1);
    // The new row becomes the current index and the only selected row.
    EXPECT_EQ(table->currentIndex(), table->model()->index(last, 0)) << c.what;
    EXPECT_EQ(table->selectionModel()->selectedRows().size(), 1) << c.what;
  }
}

TEST_F(PanesTest, CellPaneRemovesAndRenames) {
  // Types 1 and 8 have coarse -1. Type 4 sits at channel 2 and type 3 at channel 0.
  CellScene scene(
      {MakeAttribute(1, 0, -1), MakeAttribute(4, 1, 2), MakeAttribute(8, 1, -1), MakeAttribute(3, 1, 0)});
  // Levels for types 1, 4 and 3; type 8 has none.
  scene.states = {{1, 255}, {4, 100}, {3, 10}};
  CellWidget pane(&scene.fixture, scene.cell, scene.mode, &scene.states);
  pane.show();
  QSignalSpy data(&pane, &FixtureEditorWidget::DataChanged);
  QSignalSpy text(&pane, &FixtureEditorWidget::UpdateNodeText);
  QSignalSpy channels(&pane, &CellWidget::NumChannelsChanged);
  auto& attributes = scene.cell->GetAttributes();

  // "pushButton_4" removes the selected row; with nothing selected it removes nothing and emits
  // nothing.
  Click(pane, "pushButton_4");  // nothing selected
  EXPECT_EQ(attributes.size(), 4u);
  EXPECT_EQ(data.count(), 0);

  auto* table = Child<QTableView>(pane, "tableView");
  // Row 3 holds the type-3 attribute, so its level entry is expected to go along with it.
  table->selectRow(3);
  Click(pane, "pushButton_4");
  ASSERT_EQ(attributes.size(), 3u);
  EXPECT_EQ(scene.states.count(3), 0u) << "the removed attribute's level goes";
  EXPECT_EQ(data.count(), 1);
  EXPECT_EQ(channels.count(), 1);

  // Only the type-4 attribute keeps a channel. The level map still holds the entries for types 1
  // and 4 even though type 1's attribute is gone.
  Click(pane, "pushButton_3");  // "Remove Unused": the two without channels go, the map stays
  ASSERT_EQ(attributes.size(), 1u);
  EXPECT_EQ(attributes[0].GetType(), 4);
  EXPECT_EQ(scene.states.size(), 2u);
  EXPECT_EQ(data.count(), 2);

  // keyClicks appends at the cursor, and the cell name follows the field with each key.
  QTest::keyClicks(Child<QLineEdit>(pane, "cellNameLineEdit"), "X");
  EXPECT_EQ(scene.cell->GetName(), KEP::String("MainX"));
  EXPECT_EQ(text.count(), 1);
  EXPECT_EQ(data.count(), 2) << "a name edit emits only UpdateNodeText";

  QSignalSpy up(&pane, &FixtureEditorWidget::GoToParent);
  // "pushButton_2" asks for the parent one level up, which is signalled as 0.
  Click(pane, "pushButton_2");
  ASSERT_EQ(up.count(), 1);
  EXPECT_EQ(up[0][0].toInt(), 0);
}

TEST_F(PanesTest, CellTableEditsEmitBothSignalsOnlyWhenAccepted) {
  CellScene scene({MakeAttribute(4, 1, 0), MakeAttribute(3, 1, 1)});
  CellWidget pane(&scene.fixture, scene.cell, scene.mode, &scene.states);
  auto* table = Child<QTableView>(pane, "tableView");
  QSignalSpy data(&pane, &FixtureEditorWidget::DataChanged);
  QSignalSpy channels(&pane, &CellWidget::NumChannelsChanged);

  // The type editor opened on Tilt and closed again writes nothing new.
  EditThroughDelegate(*table, 0, 0, [](QWidget*) {});
  EXPECT_EQ(scene.cell->GetAttributes()[0].GetType(), 4);
  EXPECT_EQ(data.count(), 0);

  // Setting the combo's text to "Gobo" stores type 8 and emits both signals once.
  EditThroughDelegate(*table, 0, 0, [](QWidget* editor) {
    static_cast<QComboBox*>(editor)->setEditText(QStringLiteral("Gobo"));
  });
  EXPECT_EQ(scene.cell->GetAttributes()[0].GetType(), 8);
  EXPECT_EQ(data.count(), 1);
  EXPECT_EQ(channels.count(), 1);

  // The column is one-based: 9 in the spin box is stored as coarse 8.
  EditThroughDelegate(*table, 1, 3, [](QWidget* editor) { static_cast<QSpinBox*>(editor)->setValue(9); });
  EXPECT_EQ(scene.cell->GetAttributes()[1].GetCoarse(), 8);
  EXPECT_EQ(data.count(), 2);
  EXPECT_EQ(channels.count(), 2);

  // The model refuses a value the same as before.
  EditThroughDelegate(*table, 1, 3, [](QWidget*) {});
  EXPECT_EQ(data.count(), 2);
  EXPECT_EQ(channels.count(), 2);
}

TEST_F(PanesTest, CellPaneTakesOnlyAttributes) {
  CellScene scene({MakeAttribute(1, 1, 0)});
  CellWidget pane(&scene.fixture, scene.cell, scene.mode, &scene.states);
  QSignalSpy data(&pane, &FixtureEditorWidget::DataChanged);
  QSignalSpy channels(&pane, &CellWidget::NumChannelsChanged);
  // Passed on the heap because an accepted item stays with the pane. Refused items, here stack
  // objects, stay with the caller. Inserting emits NumChannelsChanged but not DataChanged.
  EXPECT_TRUE(pane.InsertItem(new Fe::Attribute(MakeAttribute(3, 1, 1))));
  EXPECT_EQ(scene.cell->GetAttributes().size(), 2u);
  EXPECT_EQ(channels.count(), 1);
  EXPECT_EQ(data.count(), 0);
  Fe::Cell other;
  EXPECT_FALSE(pane.InsertItem(&other));
  // Coarse 512 lies past the last channel, 511, so the attribute is refused.
  Fe::Attribute beyond = MakeAttribute(3, 1, 512);
  EXPECT_FALSE(pane.InsertItem(&beyond)) << "no channel above 511";
  EXPECT_EQ(scene.cell->GetAttributes().size(), 2u);
}

TEST_F(PanesTest, AttributesPaneChoosesAWheelForColourWheelTypes) {
  Fe::Fixture fixture("user@example.com");
  fixture.AddWheel(Wheel("Gobos"));
  fixture.AddWheel(Wheel("Colours"));
  // Two channels at coarse 3 and fine 4; the labels show 4 and 5, one higher. The reference names
  // a wheel the fixture lacks.
  Fe::Attribute attribute = MakeAttribute(44, 2, 3, 4);
  attribute.SetWheelRef(KEP::String("Missing"));
  attribute.SetDescription(KEP::String("Second wheel"));
  AttributesWidget pane(&fixture, &attribute);
  pane.show();
  EXPECT_EQ(pane.objectName(), QStringLiteral("AttributesWidget"));
  // A wheel-type attribute shows the reference picker instead of its own value list.
  EXPECT_FALSE(Child<QGroupBox>(pane, "attrValuesListGroup")->isVisible());
  EXPECT_TRUE(Child<QWidget>(pane, "attrValuesRefWidget")->isVisible());
  EXPECT_EQ(Child<QLabel>(pane, "attrName")->text(), QStringLiteral("Color Wheel 2"));
  EXPECT_EQ(Child<QLabel>(pane, "attrDescription")->text(), QStringLiteral("Second wheel"));
  EXPECT_EQ(Child<QLabel>(pane, "numChannels")->text(), QStringLiteral("2"));
  EXPECT_EQ(Child<QLabel>(pane, "course")->text(), QStringLiteral("4"));
  EXPECT_EQ(Child<QLabel>(pane, "fine")->text(), QStringLiteral("5"));
  EXPECT_EQ(Child<QLabel>(pane, "rEnd")->text(), QStringLiteral("255"));

  auto* combo = Child<QComboBox>(pane, "attrValuesRefCombo");
  // "Colours" is item 0 although it was added second, so index 1 picks "Gobos".
  EXPECT_EQ(combo->count(), 2);
  EXPECT_EQ(combo->itemText(0), QStringLiteral("Colours"));
  // A dangling reference leaves the combo with no selection and is not rewritten until the user
  // picks a wheel.
  EXPECT_EQ(combo->currentIndex(), -1) << "a dangling reference selects nothing";
  EXPECT_EQ(attribute.GetWheelRef(), KEP::String("Missing"));

  QSignalSpy data(&pane, &FixtureEditorWidget::DataChanged);
  combo->setCurrentIndex(1);
  EXPECT_EQ(attribute.GetWheelRef(), KEP::String("Gobos"));
  EXPECT_EQ(data.count(), 1);
  // Opening the pane must not have turned the attribute auto offset on.
  EXPECT_FALSE(SettingsContains("attributeAutoOffset") && GlobalSettings::value<bool>("attributeAutoOffset"));
}

TEST_F(PanesTest, AttributesPaneEditsTheOwnValueList) {
  Fe::Attribute attribute = MakeAttribute(64, 1, 0);  // "Shutter", unnamed list
  // Held by unique_ptr so the pane can be rebuilt later and read the setting again.
  auto pane = std::make_unique<AttributesWidget>(nullptr, &attribute);
  pane->show();
  EXPECT_FALSE(Child<QWidget>(*pane, "attrValuesRefWidget")->isVisible());
  // The unnamed list is given a name as soon as the pane opens.
  EXPECT_EQ(attribute.GetValues().GetName(), KEP::String("ShutterValues"));
  auto* name = Child<QLineEdit>(*pane, "attrValuesListNameLineEdit");
  EXPECT_EQ(name->text(), QStringLiteral("ShutterValues"));
  auto* table = Child<QTableView>(*pane, "attrValuesTable");
  EXPECT_NE(dynamic_cast<AttributeValuesDelegate*>(table->itemDelegateForColumn(0)), nullptr);
  auto* autoOffset = Child<QCheckBox>(*pane, "enableAutoOffset");
  EXPECT_FALSE(autoOffset->isChecked());
  EXPECT_EQ(autoOffset->toolTip(), QStringLiteral("Subsequent ranges will be offset automatically"));

  QSignalSpy data(pane.get(), &FixtureEditorWidget::DataChanged);
  // Each add appends a 32-wide span right after the last one: 0 to 31, then 32 to 63.
  Click(*pane, "addButton");
  Click(*pane, "addButton");
  EXPECT_EQ(SpansOf(attribute.GetValues()), (Spans{{0, 31}, {32, 63}}));
  EXPECT_EQ(table->model()->index(0, 0).data().toString(), QStringLiteral("Unknown"));

  // Two cells of one row: that row goes once.
  SelectCells(*table, {{0, 1}, {0, 2}});
  Click(*pane, "removeButton");
  EXPECT_EQ(SpansOf(attribute.GetValues()), (Spans{{32, 63}}));

  // Renaming; an emptied field keeps the name.
  name->selectAll();
  QTest::keyClicks(name, "Blades");
  EXPECT_EQ(attribute.GetValues().GetName(), KEP::String("Blades"));
  name->selectAll();
  // Backspacing to an empty field leaves the list's name as it was.
  QTest::keyClick(name, Qt::Key_Backspace);
  EXPECT_EQ(attribute.GetValues().GetName(), KEP::String("Blades"));
  EXPECT_EQ(data.count(), 0) << "value-list edits emit nothing";

  // "Auto Offset" is written through and read by the next pane.
  QTest::mouseClick(autoOffset, Qt::LeftButton);
  EXPECT_TRUE(GlobalSettings::value<bool>("attributeAutoOffset"));
  EXPECT_TRUE(QSettings().value(QStringLiteral("attributeAutoOffset")).toBool()) << "written through";
  // Spans 10, 10 and 20 wide are assigned before the new pane is built, so it opens with auto
  // offset on.
  attribute.GetValues() = MakeList({{0, 9}, {10, 19}, {20, 39}});
  pane = std::make_unique<AttributesWidget>(nullptr, &attribute);
  EXPECT_TRUE(Child<QCheckBox>(*pane, "enableAutoOffset")->isChecked());
  table = Child<QTableView>(*pane, "attrValuesTable");
  // With auto offset, ending row 0 at 14 makes it 15 wide, and the following spans are laid out
  // after it with that width: 15 to 29, then 30 to 44.
  table->model()->setData(table->model()->index(0, 2), 14);
  EXPECT_EQ(SpansOf(attribute.GetValues()), (Spans{{0, 14}, {15, 29}, {30, 44}}));
  // Removing the middle span moves the last one down to 15 to 29.
  SelectCells(*table, {{1, 0}});
  Click(*pane, "removeButton");
  EXPECT_EQ(SpansOf(attribute.GetValues()), (Spans{{0, 14}, {15, 29}}));
}

// A fixture with the wheels "Colours" and "Gobos", and the shown pane of "Colours".
struct WheelScene {
  Fe::Fixture fixture{"user@example.com"};
  // Members are built in declaration order, so the fixture exists before AddWheels fills it during
  // the pane's initialization. The pane then opens on wheel 0, "Colours". Reordering the two
  // members would pass an unbuilt fixture.
  WheelWidget pane{AddWheels(fixture), true, nullptr, &fixture};

  WheelScene() { pane.show(); }
  static Fe::AttributeValuesList* AddWheels(Fe::Fixture& fixture) {
    fixture.AddWheel(Wheel("Colours"));
    fixture.AddWheel(Wheel("Gobos"));
    return fixture.GetWheel(0);
  }
};

TEST_F(PanesTest, WheelPaneAddsRemovesAndRenames) {
  WheelScene scene;
  Fe::Fixture& fixture = scene.fixture;
  WheelWidget& pane = scene.pane;
  EXPECT_EQ(pane.objectName(), QStringLiteral("WheelWidget"));
  auto* name = Child<QLineEdit>(pane, "name");
  EXPECT_TRUE(name->isEnabled());
  EXPECT_EQ(name->text(), QStringLiteral("Colours"));
  auto* table = Child<QTableView>(pane, "tableView");
  EXPECT_NE(qobject_cast<SpinBoxDelegate*>(table->itemDelegateForColumn(3)), nullptr);
  EXPECT_NE(qobject_cast<SpinBoxDelegate*>(table->itemDelegateForColumn(4)), nullptr);

  // Two adds give 32-wide slots. The second slot's description is "White", and the new row becomes
  // current.
  Click(pane, "addButton");
  Click(pane, "addButton");
  const Fe::AttributeValuesList& wheel = *fixture.GetWheel(0);
  EXPECT_EQ(SpansOf(wheel), (Spans{{0, 31}, {32, 63}}));
  EXPECT_EQ(wheel[1].GetDescription(), KEP::String("White"));
  EXPECT_EQ(table->currentIndex(), table->model()->index(1, 0));

  // "Name" and "Color Code" of the last row: only that row goes.
  SelectCells(*table, {{1, 0}, {1, 1}});
  Click(pane, "delButton");
  EXPECT_EQ(SpansOf(wheel), (Spans{{0, 31}}));

  // A name another wheel has (in any case) is refused and the wheel goes back to the name it had
  // when the edit began; a free one is taken.
  QSignalSpy text(&pane, &FixtureEditorWidget::UpdateNodeText);
  name->selectAll();
  // selectAll makes "g" replace the text. "g" through "gobo" are accepted, four UpdateNodeText
  // signals. "gobos" matches "Gobos" ignoring case, so the wheel returns to "Colours", a fifth
  // signal, and the field's tooltip explains why.
  QTest::keyClicks(name, "gobos");  // "g" to "gobo" are free, the last key is refused
  EXPECT_EQ(wheel.GetName().View(), KEP::String("Colours").View());
  EXPECT_EQ(text.count(), 5);
  EXPECT_FALSE(name->toolTip().isEmpty());
  // The field still reads "gobos", so "2" makes the free name "gobos2", which is taken and clears
  // the tooltip.
  QTest::keyClicks(name, "2");
  EXPECT_EQ(wheel.GetName().View(), KEP::String("gobos2").View());
  EXPECT_EQ(text.count(), 6);
  EXPECT_TRUE(name->toolTip().isEmpty());

  QSignalSpy up(&pane, &FixtureEditorWidget::GoToParent);
  // "doneButton" asks for the level above the parent, signalled as 1.
  Click(pane, "doneButton");
  ASSERT_EQ(up.count(), 1);
  EXPECT_EQ(up[0][0].toInt(), 1);

  // With false the name field is disabled; this pane has no fixture.
  WheelWidget fixed(fixture.GetWheel(1), false);
  EXPECT_FALSE(Child<QLineEdit>(fixed, "name")->isEnabled());
}

// The name field left with a name another wheel has shows the wheel's name again and says why.
TEST_F(PanesTest, WheelPanePutsARefusedNameBack) {
  WheelScene scene;
  Fe::Fixture& fixture = scene.fixture;
  WheelWidget& pane = scene.pane;
  auto* name = Child<QLineEdit>(pane, "name");
  QSignalSpy refused(&pane, &FixtureEditorWidget::Refused);
  // Focus matters: Return on a focused field finishes the edit.
  name->setFocus();
  name->selectAll();
  QTest::keyClicks(name, "gobos");
  QTest::keyClick(name, Qt::Key_Return);
  // On Return the refused name is replaced by the name the edit began with. The tooltip is
  // cleared, and one Refused signal carries a reason quoting the typed name.
  EXPECT_EQ(name->text(), QStringLiteral("Colours"));
  EXPECT_EQ(fixture.GetWheel(0)->GetName().View(), KEP::String("Colours").View());
  EXPECT_TRUE(name->toolTip().isEmpty());
  ASSERT_EQ(refused.count(), 1);
  EXPECT_TRUE(refused[0][0].toString().contains("\"gobos\"")) << refused[0][0].toString().toStdString();

  // A free name finishes without a word.
  QTest::keyClicks(name, "2");
  QTest::keyClick(name, Qt::Key_Return);
  EXPECT_EQ(name->text(), QStringLiteral("Colours2"));
  EXPECT_EQ(refused.count(), 1);
}

// Renames typed over "Full Colors" key by key, in a fixture whose attributes refer to it and to
// "Gobo Wheel". '\b' stands for the backspace key, '\n' for Return, after which the next keys
// replace the whole text again.
TEST_F(PanesTest, WheelRenameKeepsTheFixtureWhole) {
  struct Case {
    const char* keys;
    const char* wheelAfter;   // also what the field shows once the edit is finished
    const char* refusedName;  // the name the refusal quotes; null: no refusal
  };
  // Traces: "Gobo Wheels" passes through the taken "Gobo Wheel" and ends free. A trailing
  // backspace frees "Gobo Whee". Emptying at once keeps "Full Colors", and emptying after "X"
  // keeps "X". In the last case the second edit starts from "Dots", so a refusal returns to
  // "Dots".
  const Case cases[] = {
      {"Gobo Wheel\n", "Full Colors", "Gobo Wheel"},
      {"gobo wheel\n", "Full Colors", "gobo wheel"},
      {"Gobo Wheels\n", "Gobo Wheels", nullptr},     // passes the taken name on the way
      {"Gobo Wheel\b\n", "Gobo Whee", nullptr},      // taken, then free again
      {"\b\n", "Full Colors", nullptr},              // emptied at once
      {"X\b\n", "X", nullptr},                       // emptied after a rename
      {"Dots\nGobo Wheel\n", "Dots", "Gobo Wheel"},  // a second edit goes back to the first one's name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // Each case builds its own fixture, so no rename carries over from an earlier case.
    Fe::Fixture fixture{"user@example.com"};
    fixture.SetName(KEP::String("Spot"));
    fixture.SetManufacturer(KEP::String("Acme"));
    const auto wheelAttribute = [](std::int32_t type, int channel, const char* wheel) {
      Fe::Attribute attribute = MakeAttribute(type, 1, channel);
      attribute.SetWheelRef(KEP::String(wheel));
      return attribute;
    };
    auto* full = new Fe::Mode(KEP::String("Full"));
    full->AddCell(MakeCell("c", {MakeAttribute(1, 1, 0), wheelAttribute(2, 1, "Full Colors"),
                                 wheelAttribute(44, 2, "Gobo Wheel")}));
    fixture.AddMode(full);
    auto* basic = new Fe::Mode(KEP::String("Basic"));
    basic->AddCell(MakeCell("c", {wheelAttribute(2, 0, "Full Colors")}));
    fixture.AddMode(basic);
    fixture.AddWheel(Wheel("Full Colors", {{0, 9}}));
    fixture.AddWheel(Wheel("Gobo Wheel", {{0, 9}}));
    // The fixture is valid before any key, so a later integrity failure comes from the rename
    // itself.
    ASSERT_TRUE(fixture.IsValid());
    const Fe::AttributeValuesList& wheel = *fixture.GetWheel(0);
    // Attributes in both modes that refer to the edited wheel by name and must follow each rename.
    const std::vector<const Fe::Attribute*> followers = {&full->GetCell(0)->GetAttributes()[1],
                                                         &basic->GetCell(0)->GetAttributes()[0]};
    const Fe::Attribute& gobo = full->GetCell(0)->GetAttributes()[2];

    WheelWidget pane(fixture.GetWheel(0), true, nullptr, &fixture);
    pane.show();
    auto* name = Child<QLineEdit>(pane, "name");
    QSignalSpy refused(&pane, &FixtureEditorWidget::Refused);
    name->setFocus();
    name->selectAll();
    for (const char* key = c.keys; *key != '\0'; ++key) {
      if (*key == '\b') {
        QTest::keyClick(name, Qt::Key_Backspace);
      } else if (*key == '\n') {
        QTest::keyClick(name, Qt::Key_Return);
        // After Return the text is selected again, so the next keys of a case start a fresh edit.
        name->selectAll();
      } else {
        QTest::keyClick(name, *key);
      }
      // After every key the wheel has a name, its attributes name it and the other wheel's stay.
      EXPECT_FALSE(wheel.GetName().View().empty());
      for (const Fe::Attribute* attribute : followers)
        EXPECT_EQ(attribute->GetWheelRef().View(), wheel.GetName().View()) << "after key " << int(*key);
      EXPECT_EQ(gobo.GetWheelRef().View(), KEP::String("Gobo Wheel").View());
      std::ostringstream report;
      EXPECT_TRUE(fixture.CheckIntegrity(report)) << report.str();
    }
    EXPECT_EQ(wheel.GetName().View(), KEP::String(c.wheelAfter).View());
    EXPECT_EQ(name->text(), QString::fromLatin1(c.wheelAfter));
    EXPECT_TRUE(name->toolTip().isEmpty());
    if (c.refusedName == nullptr) {
      EXPECT_EQ(refused.count(), 0);
      continue;
    }
    ASSERT_EQ(refused.count(), 1);
    const QString reason = refused[0][0].toString();
    // The refusal must quote both the refused name and the kept name and mention "another wheel".
    const QString quotedRefused = QStringLiteral("\"%1\"").arg(QLatin1String(c.refusedName));
    const QString quotedKept = QStringLiteral("\"%1\"").arg(QLatin1String(c.wheelAfter));
    EXPECT_TRUE(reason.contains(quotedRefused) && reason.contains(QStringLiteral("another wheel")) &&
                reason.contains(quotedKept))
        << reason.toStdString();
  }
}

TEST_F(PanesTest, WheelPaneAutoOffsetRemovals) {
  struct Case {
    Spans spans;
    int removed;
    Spans after;
  };
  const Case cases[] = {
      {{{0, 9}, {10, 19}, {20, 29}}, 1, {{0, 9}, {10, 19}}},
      {{{0, 9}, {10, 10}, {11, 20}}, 1, {{0, 9}, {10, 19}}},
  };
  // Set before the panes are built, since each pane's checkbox is expected to show it on opening.
  GlobalSettings::setValue<bool>("wheelAutoOffset", true);
  for (const Case& c : cases) {
    Fe::AttributeValuesList wheel = Wheel("W", c.spans);
    WheelWidget pane(&wheel, true);
    EXPECT_TRUE(Child<QCheckBox>(pane, "enableAutoOffset")->isChecked());
    auto* table = Child<QTableView>(pane, "tableView");
    // With the selection cleared, delete falls back to the current row.
    table->setCurrentIndex(table->model()->index(c.removed, 0));
    table->selectionModel()->clearSelection();
    Click(pane, "delButton");  // nothing selected: the current row goes
    EXPECT_EQ(SpansOf(wheel), c.after);
  }
  Fe::AttributeValuesList wheel = Wheel("W");
  WheelWidget pane(&wheel, true);
  // Unchecking writes false through to the settings store.
  QTest::mouseClick(Child<QCheckBox>(pane, "enableAutoOffset"), Qt::LeftButton);
  EXPECT_FALSE(GlobalSettings::value<bool>("wheelAutoOffset"));
  EXPECT_FALSE(QSettings().value(QStringLiteral("wheelAutoOffset")).toBool()) << "written through";
}

TEST_F(PanesTest, WheelPanePicksAColourInTheDialog) {
  Fe::AttributeValuesList wheel = Wheel("Colours", {{0, 31}});
  wheel[0].SetColour(QColor(Qt::blue).rgba());
  WheelWidget pane(&wheel, true);
  // A fixed size gives each cell a visible rect for the clicks.
  pane.resize(482, 322);
  pane.show();
  auto* table = Child<QTableView>(pane, "tableView");
  const auto doubleClick = [table](int column) {
    const QRect cell = table->visualRect(table->model()->index(0, column));
    // The single click makes the cell current before the double click opens its editor.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
  };
  // Answers the next colour dialog: picks the colour, or cancels with an invalid one.
  int dialogs = 0;
  const auto answer = [&dialogs](const QColor& colour) {
    // A zero-time single-shot fires inside the modal loop the colour dialog runs, so the active
    // modal widget is the dialog. Without it the double click would block waiting for a user.
    QTimer::singleShot(0, [&dialogs, colour] {
      auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      ++dialogs;
      EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Select Colour"));
      EXPECT_EQ(dialog->currentColor().rgb(), QColor(Qt::blue).rgb()) << "opens on the slot's colour";
      // An invalid colour rejects the dialog, as a cancel would.
      if (!colour.isValid()) return dialog->reject();
      dialog->setCurrentColor(colour);
      dialog->accept();
    });
  };
  for (const int column : {0, 3}) {
    // The previous persistent editor is closed first so it does not take the next click.
    table->closePersistentEditor(table->currentIndex());
    doubleClick(column);
  }
  EXPECT_EQ(dialogs, 0) << "only the colour column opens the dialog";

  // A cancelled dialog leaves both the description and the colour unchanged.
  answer(QColor());
  doubleClick(2);
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(wheel[0].GetDescription(), KEP::String("R0")) << "cancelled: nothing changes";
  EXPECT_EQ(wheel[0].GetColour(), QColor(Qt::blue).rgba());

  // Picking 255,0,0 shows "#ff0000" in column 1 and sets the description to "Red".
  answer(QColor(255, 0, 0));
  doubleClick(2);
  EXPECT_EQ(dialogs, 2);
  EXPECT_EQ(table->model()->index(0, 1).data().toString(), QStringLiteral("#ff0000"));
  EXPECT_EQ(wheel[0].GetDescription(), KEP::String("Red"));
}

TEST_F(PanesTest, DetachedPanesTouchNothing) {
  CellScene scene({MakeAttribute(1, 1, 0)});
  Fe::AttributeValuesList wheel = Wheel("W", {{0, 9}});
  Fe::Attribute attribute = MakeAttribute(64, 1, 0);
  CellWidget cell(&scene.fixture, scene.cell, scene.mode, &scene.states);
  AttributesWidget values(&scene.fixture, &attribute);
  WheelWidget wheelPane(&wheel, true);
  for (FixtureEditorWidget* pane : std::initializer_list<FixtureEditorWidget*>{&cell, &values, &wheelPane}) {
    // A detached pane is disabled, its tables drop their models, and adds and removals leave the
    // data untouched.
    pane->DetachData();
    EXPECT_TRUE(pane->IsDetached());
    EXPECT_FALSE(pane->isEnabled());
    for (QTableView* table : pane->findChildren<QTableView*>()) EXPECT_EQ(table->model(), nullptr);
    pane->AddChild();
    pane->RemoveSelectedChild();
  }
  EXPECT_EQ(scene.cell->GetAttributes().size(), 1u);
  // The attribute's own list stays empty because the detached pane never ran its add.
  EXPECT_EQ(attribute.GetValues().size(), 0u);
  EXPECT_EQ(wheel.size(), 1u);
  Fe::Attribute pasted = MakeAttribute(2, 1, 1);
  // A detached pane refuses inserts, so ownership of the attribute stays with the caller.
  EXPECT_FALSE(cell.InsertItem(&pasted)) << "the caller keeps it";
}

}  // namespace

namespace {

// The three panes on real data; the pictures go to $RW_SCREENSHOT_DIR when that is set, for a look
// by eye.
TEST_F(PanesTest, PanesRender) {
  // Three attributes, the third spanning channels 2 and 3; the second is set below to refer to
  // "Colours".
  CellScene scene({MakeAttribute(1, 1, 0), MakeAttribute(2, 1, 1), MakeAttribute(3, 2, 2, 3)});
  Fe::AttributeValuesList colours = Wheel("Colours", {{0, 31}, {32, 63}});
  colours[0].SetColour(QColor(Qt::red).rgba());
  colours[0].SetDescription(KEP::String("Red"));
  colours[1].SetColour(QColor(0, 0, 255).rgba());
  colours[1].SetDescription(KEP::String("Blue"));
  scene.fixture.AddWheel(colours);
  scene.cell->GetAttributes()[1].SetWheelRef(KEP::String("Colours"));
  Fe::Attribute shutter = MakeAttribute(64, 1, 4);
  shutter.GetValues() = MakeList({{0, 31}, {32, 63}});
  shutter.GetValues()[1].SetCommand(43);

  std::vector<std::pair<const char*, std::unique_ptr<FixtureEditorWidget>>> panes;
  panes.emplace_back("cell",
                     std::make_unique<CellWidget>(&scene.fixture, scene.cell, scene.mode, &scene.states));
  panes.emplace_back("attributes", std::make_unique<AttributesWidget>(&scene.fixture, &shutter));
  panes.emplace_back("wheel", std::make_unique<WheelWidget>(scene.fixture.GetWheel(0), true));
  const QByteArray folder = qgetenv("RW_SCREENSHOT_DIR");
  for (auto& [name, pane] : panes) {
    // At least 600 by 400, or larger if the pane's size hint asks for more.
    pane->resize(pane->sizeHint().expandedTo(QSize(600, 400)));
    pane->show();
    // Grabbing only after the window is exposed ensures it has been laid out and painted.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    const QPixmap picture = pane->grab();
    EXPECT_FALSE(picture.isNull());
    // Pictures are saved only when the variable is set, as "<name>-pane.png" in that folder.
    if (!folder.isEmpty()) {
      EXPECT_TRUE(picture.save(QString::fromLocal8Bit(folder) + "/" + name + "-pane.png"));
    }
  }
}

}  // namespace
