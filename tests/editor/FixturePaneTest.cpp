// The fixture pane driven by object name: names, manufacturer style, GUID, modes and wheels, the
// manufacturer button of privileged users, and the fixture node following every change.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "ModelTestSupport.h"
#include "WidgetTestSupport.h"
#include "WorkspaceTestSupport.h"
#include "editor/access/AccessRule.h"
#include "editor/models/FixtureModesModel.h"
#include "editor/panes/FixtureWidget.h"
#include "editor/workspace/FixtureNode.h"
#include "editor/workspace/TreeWorkSpaceModel.h"
#include "editor/workspace/WorkspaceTree.h"

namespace rwtest {
namespace {

// Clicks the row of a list view, selecting it.
void SelectRow(QListView* list, int row) {
  // Selecting through the selection model needs no mouse event; ClearAndSelect drops any earlier
  // selection first.
  list->selectionModel()->select(list->model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
}

// SetUp needs the application object and gives the library two manufacturer names; TearDown resets
// the privileged user and the manufacturer chooser, which outlive a single pane, so the next test
// starts as a standard user with no chooser.
class FixturePaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    library.manufacturers = {"Acme", "Beta"};
  }
  void TearDown() override {
    DecidePrivilegedState("", {});
    FixtureWidget::SetManufacturerNameChooser(nullptr);
  }

  StandInLibrary library;
};

TEST_F(FixturePaneTest, OpensFilledWithoutSignalsAndMarksAnUnknownManufacturer) {
  // Zeta is not in the library list, so the pane must treat it as unknown.
  auto fixture = ValidFixture("Spot", "Zeta");
  FixtureWidget pane(fixture.get(), &library, false);
  QSignalSpy changed(&pane, &FixtureEditorWidget::DataChanged);
  EXPECT_EQ(pane.objectName(), "FixtureWidget");
  EXPECT_EQ(Find<QLineEdit>(pane, "mModelTextBox")->text(), "Spot");
  EXPECT_EQ(Find<QLabel>(pane, "guidLabel")->text(), QString(fixture->GetGuid().AsString()));
  EXPECT_TRUE(Find<QPushButton>(pane, "saveToWorkspace")->isHidden());
  EXPECT_TRUE(Find<QPushButton>(pane, "mNewManufacturer")->isHidden());  // a standard user

  auto* combo = Find<QComboBox>(pane, "mManufComboBox");
  // The two library names come first and the unknown Zeta is appended as a third item, at index 2.
  ASSERT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->itemText(2), "Zeta");
  EXPECT_EQ(combo->currentText(), "Zeta");
  // A yellow style marks a manufacturer that is not in the library.
  EXPECT_TRUE(combo->styleSheet().contains("yellow"));
  EXPECT_EQ(changed.size(), 0);

  // Choosing Acme writes it to the fixture, replaces the yellow style with the plain popup rule
  // and emits DataChanged once.
  combo->setCurrentIndex(0);
  EXPECT_EQ(Fe::ToQString(fixture->GetManufacturer()), "Acme");
  EXPECT_EQ(combo->styleSheet(), "QComboBox { combobox-popup: 0;}");
  EXPECT_EQ(changed.size(), 1);

  auto* model = Find<QLineEdit>(pane, "mModelTextBox");
  model->selectAll();
  // selectAll makes the first key replace the old text; each of the four keys emits DataChanged,
  // bringing the count from 1 to 5.
  QTest::keyClicks(model, "Beam");
  EXPECT_EQ(Fe::ToQString(fixture->GetName()), "Beam");
  EXPECT_EQ(changed.size(), 5);  // one per key

  // The label shows the new GUID only after GUIDChanged is emitted.
  fixture->SetGuid(sys::ClassId::CreateUnique());
  emit fixture->GUIDChanged();
  EXPECT_EQ(Find<QLabel>(pane, "guidLabel")->text(), QString(fixture->GetGuid().AsString()));
}

TEST_F(FixturePaneTest, AddsAndRemovesModes) {
  auto fixture = ValidFixture("Spot");
  fixture->AddMode(new Fe::Mode(KEP::String("Mode 3")));
  FixtureWidget pane(fixture.get(), &library, false);
  auto* list = Find<QListView>(pane, "modeList");
  // The checked wrapper watches the list's model through every edit below; its findings must be
  // empty at the end.
  CheckedModel checked(list->model());
  // All signals of the pane are counted here, so an ignored click must emit none at all.
  AllSignalsSpy all(&pane);
  QSignalSpy changed(&pane, &FixtureEditorWidget::DataChanged);
  QSignalSpy child(&pane, &FixtureEditorWidget::ChildViewSelected);

  // Nothing selected: nothing removed, nothing said.
  QTest::mouseClick(Find<QPushButton>(pane, "delMode"), Qt::LeftButton);
  EXPECT_EQ(all.Count(), 0);

  // The count names the new mode, even when another mode has that name.
  QTest::mouseClick(Find<QPushButton>(pane, "addMode"), Qt::LeftButton);
  ASSERT_EQ(fixture->GetModeCount(), 3);
  EXPECT_EQ(Fe::ToQString(fixture->GetMode(2)->GetName()), "Mode 3");
  EXPECT_EQ(fixture->GetMode(2)->GetCellCount(), 0);
  EXPECT_EQ(changed.size(), 1);
  EXPECT_EQ(child.size(), 0);  // asked once the click has returned
  // The child pane request is queued; processing events delivers it with the Mode kind and row 2.
  QCoreApplication::processEvents();
  ASSERT_EQ(child.size(), 1);
  EXPECT_EQ(child[0][0].value<ChildViewType>(), ChildViewType::Mode);
  EXPECT_EQ(child[0][1].toInt(), 2);

  // Deleting row 0 moves the second mode, Mode 3, to index 0.
  SelectRow(list, 0);
  QTest::mouseClick(Find<QPushButton>(pane, "delMode"), Qt::LeftButton);
  EXPECT_EQ(fixture->GetModeCount(), 2);
  EXPECT_EQ(Fe::ToQString(fixture->GetMode(0)->GetName()), "Mode 3");
  EXPECT_EQ(changed.size(), 2);

  // A pasted mode is taken; anything else is left to the caller.
  EXPECT_TRUE(pane.InsertItem(new Fe::Mode(KEP::String("Pasted"))));
  EXPECT_EQ(fixture->GetModeCount(), 3);
  Fe::Cell cell;
  EXPECT_FALSE(pane.InsertItem(&cell));
  // Only the accepted mode emits DataChanged, raising the count from 2 to 3.
  EXPECT_EQ(changed.size(), 3);
  EXPECT_EQ(CheckedModel::Findings(), QStringList());

  FixtureModesModel modes(fixture.get());
  // Rows of the modes model have no edit-role data and no children.
  EXPECT_EQ(modes.data(modes.index(0, 0), Qt::EditRole), QVariant());
  EXPECT_EQ(modes.rowCount(modes.index(0, 0)), 0);
}

TEST_F(FixturePaneTest, AddsWheelsUnderFreeNamesUpToTheLimit) {
  auto fixture = ValidFixture("Spot");
  // Wheel 1 and Wheel 3 leave Wheel 2 as the lowest free name.
  for (const char* name : {"Wheel 1", "Wheel 3"}) {
    Fe::AttributeValuesList wheel(0, 255);
    wheel.SetName(KEP::String(name));
    fixture->AddWheel(wheel);
  }
  FixtureWidget pane(fixture.get(), &library, false);
  QSignalSpy changed(&pane, &FixtureEditorWidget::DataChanged);
  QSignalSpy child(&pane, &FixtureEditorWidget::ChildViewSelected);
  QTest::mouseClick(Find<QPushButton>(pane, "addWheel"), Qt::LeftButton);
  ASSERT_EQ(fixture->GetWheelCount(), 3);
  // The new wheel is appended at index 2 under the first free name.
  EXPECT_EQ(Fe::ToQString(fixture->GetWheel(2)->GetName()), "Wheel 2");
  EXPECT_EQ(changed.size(), 1);
  QCoreApplication::processEvents();
  ASSERT_EQ(child.size(), 1);
  EXPECT_EQ(child[0][0].value<ChildViewType>(), ChildViewType::Wheel);
  EXPECT_EQ(child[0][1].toInt(), 2);

  // Deleting Wheel 1 leaves Wheel 3 first.
  SelectRow(Find<QListView>(pane, "wheelList"), 0);
  QTest::mouseClick(Find<QPushButton>(pane, "delWheel"), Qt::LeftButton);
  EXPECT_EQ(fixture->GetWheelCount(), 2);
  EXPECT_EQ(Fe::ToQString(fixture->GetWheel(0)->GetName()), "Wheel 3");
  EXPECT_EQ(changed.size(), 2);

  // Wheels are added directly to the fixture, without the pane, until it holds kMaxWheels.
  while (fixture->GetWheelCount() < FixtureWidget::kMaxWheels)
    fixture->AddWheel(Fe::AttributeValuesList(0, 255));
  FixtureWidget full(fixture.get(), &library, false);
  AllSignalsSpy all(&full);
  // At the limit, AddWheel adds nothing and emits no signal.
  full.AddWheel();
  EXPECT_EQ(fixture->GetWheelCount(), FixtureWidget::kMaxWheels);
  EXPECT_EQ(all.Count(), 0);
}

TEST_F(FixturePaneTest, DoubleClickAsksForTheChildPaneOnlyAfterTheEventReturns) {
  auto fixture = ValidFixture("Spot");
  FixtureWidget pane(fixture.get(), &library, false);
  QSignalSpy child(&pane, &FixtureEditorWidget::ChildViewSelected);
  auto* list = Find<QListView>(pane, "modeList");
  // Emitting the signal stands in for a real double-click on row 0.
  emit list->doubleClicked(list->model()->index(0, 0));
  EXPECT_EQ(child.size(), 0);
  QCoreApplication::processEvents();
  ASSERT_EQ(child.size(), 1);
  EXPECT_EQ(child[0][0].value<ChildViewType>(), ChildViewType::Mode);
  EXPECT_EQ(child[0][1].toInt(), 0);

  // A pane replaced before its request is delivered sends nothing.
  auto* replaced = new FixtureWidget(fixture.get(), &library, false);
  QSignalSpy late(replaced, &FixtureEditorWidget::ChildViewSelected);
  replaced->AddMode();
  delete replaced;
  QCoreApplication::processEvents();
  EXPECT_EQ(late.size(), 0);
}

TEST_F(FixturePaneTest, PrivilegedUsersAddManufacturerNames) {
  // The current user is in the privileged list, so the pane shows the add-manufacturer button.
  DecidePrivilegedState("staff@example.com", {"staff@example.com"});
  auto fixture = ValidFixture("Spot", "Acme");
  QString offered;
  // The chooser replaces the name dialog: it records the current text it is offered and returns
  // Gamma.
  FixtureWidget::SetManufacturerNameChooser(
      [&](QWidget*, QComboBox*, const QString& current) -> std::optional<QString> {
        offered = current;
        return QString("Gamma");
      });
  FixtureWidget pane(fixture.get(), &library, false);
  QSignalSpy changed(&pane, &FixtureEditorWidget::DataChanged);
  auto* add = Find<QPushButton>(pane, "mNewManufacturer");
  EXPECT_FALSE(add->isHidden());
  QTest::mouseClick(add, Qt::LeftButton);
  EXPECT_EQ(offered, "Acme");
  EXPECT_EQ(Fe::ToQString(fixture->GetManufacturer()), "Gamma");
  // The chosen name is added to the library as well as to the fixture.
  EXPECT_TRUE(library.HasManufacturer("Gamma"));
  EXPECT_EQ(Find<QComboBox>(pane, "mManufComboBox")->currentText(), "Gamma");
  EXPECT_FALSE(Find<QComboBox>(pane, "mManufComboBox")->styleSheet().contains("yellow"));
  // At least one DataChanged is required, since setting the new name may emit more than one.
  EXPECT_GE(changed.size(), 1);

  // A cancelled choice changes nothing.
  FixtureWidget::SetManufacturerNameChooser(
      [](QWidget*, QComboBox*, const QString&) { return std::nullopt; });
  changed.clear();
  QTest::mouseClick(add, Qt::LeftButton);
  EXPECT_EQ(Fe::ToQString(fixture->GetManufacturer()), "Gamma");
  EXPECT_EQ(changed.size(), 0);
}

// The pane made by its node and wired as the main window wires it: the node follows each edit.
TEST_F(FixturePaneTest, FixtureNodeFollowsEveryChange) {
  TreeWorkSpaceModel model(&library);
  // A node added this way starts as a preview, which is why the pane shows its save button; the
  // click below ends the preview state.
  FixtureNode* node = model.AddFixtureNode(ValidClass("Spot", "Acme").get(), nullptr, true);
  // CreateEditor is called with a null parent, so the unique_ptr owns the pane.
  std::unique_ptr<FixtureEditorWidget> pane(node->CreateEditor(nullptr));
  QObject::connect(pane.get(), &FixtureEditorWidget::DataChanged, node,
                   &ViewAbleWorkspaceNode::OnDataChanged);
  QObject::connect(pane.get(), &FixtureEditorWidget::UpdateNodeText, node,
                   &ViewAbleWorkspaceNode::OnNodeTextChanged);
  EXPECT_FALSE(Find<QPushButton>(*pane, "saveToWorkspace")->isHidden());

  QTest::mouseClick(Find<QPushButton>(*pane, "saveToWorkspace"), Qt::LeftButton);
  EXPECT_FALSE(node->IsPreview());

  auto* name = Find<QLineEdit>(*pane, "mModelTextBox");
  name->selectAll();
  QTest::keyClicks(name, "Beam");
  // The node text is the model name, a comma, then the manufacturer.
  EXPECT_EQ(node->text(), "Beam, Acme");
  Find<QComboBox>(*pane, "mManufComboBox")->setCurrentText("Beta");
  EXPECT_EQ(node->text(), "Beam, Beta");

  QTest::mouseClick(Find<QPushButton>(*pane, "addMode"), Qt::LeftButton);
  QTest::mouseClick(Find<QPushButton>(*pane, "addWheel"), Qt::LeftButton);
  // Row 0 is the fixture's first mode, row 1 the added Mode 2 and row 2 the Wheels group holding
  // the new wheel.
  ASSERT_EQ(node->rowCount(), 3);
  EXPECT_EQ(node->child(1)->text(), "Mode: Mode 2 - DMX:0");
  EXPECT_EQ(node->child(2)->text(), "Wheels");
  EXPECT_EQ(node->child(2)->child(0)->text(), "Wheel 1");
}

}  // namespace
}  // namespace rwtest

namespace rwtest {
namespace {

// The tree beside the pane of its selected fixture, as the main window shows them. The picture
// goes to $RW_SCREENSHOT_DIR when that is set, for a look by eye.
TEST(WorkspaceWindow, TreeAndFixturePaneRenderSideBySide) {
  EnsureApplication();
  StandInLibrary library;
  library.manufacturers = {"Acme", "Velmora"};
  auto spot = ValidFixture("Spot 300", "Acme");
  Fe::AttributeValuesList wheel(0, 255);
  wheel.SetName(KEP::String("Colours"));
  spot->AddWheel(wheel);
  auto broken = ValidFixture("Broken wash", "Nobody");
  // The second fixture has an unknown manufacturer and a cell with no channels, so the tree also
  // shows a fixture that fails its checks.
  broken->GetMode(0)->AddCell(MakeCell("", {MakeAttribute(1, 0, -1)}));
  library.workspace = {ClassOf(*spot), ClassOf(*broken)};

  QWidget window;
  auto* layout = new QHBoxLayout(&window);
  auto* tree = new WorkspaceTree(&window, &library);
  layout->addWidget(tree);
  // The first fixture node is Spot 300, whose pane is shown.
  FixtureNode* node = tree->Model()->ListFixtureNodes().at(0);
  tree->expandAll();
  tree->selectionModel()->select(node->index(),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // The pane is parented to the window, which owns and deletes it.
  layout->addWidget(node->CreateEditor(&window));
  window.resize(1000, 600);
  window.show();
  // The window must be exposed before grab, or the picture may not be painted yet.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QPixmap picture = window.grab();
  EXPECT_FALSE(picture.isNull());
  // The picture is saved only when the variable is set; otherwise only a non-null grab is
  // required.
  const QByteArray folder = qgetenv("RW_SCREENSHOT_DIR");
  if (!folder.isEmpty()) {
    EXPECT_TRUE(picture.save(QString::fromLocal8Bit(folder) + "/workspace.png"));
  }
}

}  // namespace
}  // namespace rwtest
