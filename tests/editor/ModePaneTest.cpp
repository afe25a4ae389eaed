// The mode pane driven by object name: name, channel count or "Auto", cells, and the mode node
// following every change.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include "ModelTestSupport.h"
#include "WidgetTestSupport.h"
#include "WorkspaceTestSupport.h"
#include "editor/panes/ModeWidget.h"
#include "editor/workspace/FixtureChildNodes.h"
#include "editor/workspace/FixtureNode.h"
#include "editor/workspace/TreeWorkSpaceModel.h"
#include "fixture/AttributeTypes.h"

namespace rwtest {
namespace {

class ModePaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    fixture = ValidFixture("Spot");
    // Mode 1: automatic count, highest used offset 11.
    auto* mode = new Fe::Mode(KEP::String("Auto"));
    // With one cell whose highest used offset is 11, the automatic channel count this mode reports
    // is 11 + 1 = 12, as the tests below expect.
    mode->AddCell(MakeCell("a", {MakeAttribute(1, 1, 0), MakeAttribute(3, 2, 10, 11)}));
    fixture->AddMode(mode);
    // ValidFixture's own modes plus these two make three, so "Auto" is mode 1 and "Empty" is mode
    // 2.
    fixture->AddMode(new Fe::Mode(KEP::String("Empty")));
  }

  // Built anew by SetUp for each test, so edits made by one test never reach another.
  std::unique_ptr<Fe::Fixture> fixture;
};

TEST_F(ModePaneTest, ShowsTheChannelCountOrTheAutomaticOne) {
  ModeWidget automatic(fixture.get(), 1);
  EXPECT_EQ(automatic.objectName(), "ModeWidget");
  EXPECT_EQ(Find<QLineEdit>(automatic, "modeName")->text(), "Auto");
  // The spin box shows the computed count 12 even though the mode stores no fixed count.
  EXPECT_EQ(Find<QSpinBox>(automatic, "numChannels")->value(), 12);
  EXPECT_TRUE(Find<QCheckBox>(automatic, "numChannelsAuto")->isChecked());
  ModeWidget empty(fixture.get(), 2);
  // A mode without cells computes 0 channels, while the spin box still allows up to one
  // 512-channel universe.
  EXPECT_EQ(Find<QSpinBox>(empty, "numChannels")->value(), 0);
  EXPECT_EQ(Find<QSpinBox>(empty, "numChannels")->maximum(), 512);

  // A row that names no mode gives a disabled pane that changes nothing.
  ModeWidget missing(fixture.get(), 7);
  // Row 7 is past the three modes, so the pane has no mode to edit and AddCell must leave the mode
  // count at 3.
  EXPECT_FALSE(missing.isEnabled());
  missing.AddCell();
  EXPECT_EQ(fixture->GetModeCount(), 3);
}

TEST_F(ModePaneTest, EditsNameAndChannelCount) {
  ModeWidget pane(fixture.get(), 1);
  AllSignalsSpy all(&pane);
  QSignalSpy text(&pane, &FixtureEditorWidget::UpdateNodeText);
  QSignalSpy changed(&pane, &FixtureEditorWidget::DataChanged);
  Fe::Mode* mode = fixture->GetMode(1);

  auto* name = Find<QLineEdit>(pane, "modeName");
  name->selectAll();
  QTest::keyClicks(name, "Wide");
  EXPECT_EQ(Fe::ToQString(mode->GetName()), "Wide");
  // Each of the four typed letters sends its own UpdateNodeText, and a rename sends nothing else,
  // not even DataChanged.
  EXPECT_EQ(text.size(), 4);
  EXPECT_EQ(changed.size(), 0);
  EXPECT_EQ(all.Count(), 4);

  auto* count = Find<QSpinBox>(pane, "numChannels");
  auto* automatic = Find<QCheckBox>(pane, "numChannelsAuto");
  count->setFocus();
  count->selectAll();
  QTest::keyClicks(count, "16");
  // A stored count of 0 stands for "automatic"; the spin box only commits on Return, so typing
  // alone keeps 0.
  EXPECT_EQ(mode->mChannelCount, 0);  // not before editing finishes
  QTest::keyClick(count, Qt::Key_Return);
  EXPECT_EQ(mode->mChannelCount, 16);
  EXPECT_FALSE(automatic->isChecked());

  automatic->setChecked(true);
  // Checking "Auto" stores 0 again, and the spin box falls back to the computed 12.
  EXPECT_EQ(mode->mChannelCount, 0);
  EXPECT_EQ(count->value(), 12);
  EXPECT_EQ(changed.size(), 0);
}

TEST_F(ModePaneTest, AddsDefaultCellsAndRemovesTheSelectedOne) {
  ModeWidget pane(fixture.get(), 1);
  auto* list = Find<QListView>(pane, "cellList");
  CheckedModel checked(list->model());
  AllSignalsSpy all(&pane);
  // Removing with no selected cell must be a silent no-op, not even a signal.
  QTest::mouseClick(Find<QPushButton>(pane, "removeCellButton"), Qt::LeftButton);
  EXPECT_EQ(all.Count(), 0);

  QSignalSpy text(&pane, &FixtureEditorWidget::UpdateNodeText);
  QSignalSpy changed(&pane, &FixtureEditorWidget::DataChanged);
  QSignalSpy child(&pane, &FixtureEditorWidget::ChildViewSelected);
  // A new cell is named "Main" and holds one channel-less attribute per type in the fixed list
  // below, each described by its type name.
  QTest::mouseClick(Find<QPushButton>(pane, "addCellButton"), Qt::LeftButton);
  Fe::Mode* mode = fixture->GetMode(1);
  ASSERT_EQ(mode->GetCellCount(), 2);
  const Fe::Cell* cell = mode->GetCell(1);
  EXPECT_EQ(Fe::ToQString(cell->GetName()), "Main");
  std::vector<std::int32_t> types;
  for (const Fe::Attribute& attribute : cell->GetAttributes()) {
    types.push_back(attribute.GetType());
    EXPECT_EQ(attribute.GetChannelCount(), 0);
    EXPECT_EQ(attribute.GetCoarse(), -1);
    EXPECT_EQ(Fe::ToQString(attribute.GetDescription()),
              Fe::ToQString(kel::GetAttributeTypeName(attribute.GetType())));
  }
  EXPECT_EQ(types, (std::vector<std::int32_t>{1, 41, 14, 15, 16, 87, 105, 106, 3, 4, 2, 8, 7, 82, 83, 84}));
  // The list labels rows one-based, so row 1 reads "Cell 2".
  EXPECT_EQ(list->model()->index(1, 0).data().toString(), "Cell 2");
  EXPECT_EQ(text.size(), 1);
  EXPECT_EQ(changed.size(), 1);
  // ChildViewSelected is posted rather than sent, so it only arrives once pending events are
  // processed.
  EXPECT_EQ(child.size(), 0);
  QCoreApplication::processEvents();
  ASSERT_EQ(child.size(), 1);
  EXPECT_EQ(child[0][0].value<ChildViewType>(), ChildViewType::Cell);
  // The pane asks to open the new cell: kind Cell, row 1.
  EXPECT_EQ(child[0][1].toInt(), 1);

  list->selectionModel()->select(list->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
  QTest::mouseClick(Find<QPushButton>(pane, "removeCellButton"), Qt::LeftButton);
  EXPECT_EQ(mode->GetCellCount(), 1);
  // Row 0 was the original cell, so the newly added "Main" is left at index 0.
  EXPECT_EQ(Fe::ToQString(mode->GetCell(0)->GetName()), "Main");
  EXPECT_EQ(changed.size(), 2);

  // "Done" goes back to the fixture; a pasted cell is taken without a signal.
  QSignalSpy parent(&pane, &FixtureEditorWidget::GoToParent);
  QTest::mouseClick(Find<QPushButton>(pane, "toParentButton"), Qt::LeftButton);
  ASSERT_EQ(parent.size(), 1);
  EXPECT_EQ(parent[0][0].toInt(), 0);
  const int before = all.Count();
  EXPECT_TRUE(pane.InsertItem(MakeCell("p", {MakeAttribute(1, 1, 20)})));
  // The pasted cell uses offset 20 and the remaining "Main" cell uses none, so the automatic count
  // becomes 20 + 1 = 21.
  EXPECT_EQ(Find<QSpinBox>(pane, "numChannels")->value(), 21);
  Fe::Mode notACell;
  EXPECT_FALSE(pane.InsertItem(&notACell));
  // Accepted and refused inserts both stay silent, so the signal total is unchanged.
  EXPECT_EQ(all.Count(), before);
  EXPECT_EQ(CheckedModel::Findings(), QStringList());
}

TEST_F(ModePaneTest, ModeNodeFollowsEveryChange) {
  StandInLibrary library;
  TreeWorkSpaceModel model(&library);
  FixtureNode* fixtureNode = model.AddFixtureNode(ClassOf(*fixture).get(), nullptr, false);
  // Child 1 of the fixture node is the node for mode 1, "Auto".
  auto* node = dynamic_cast<FixtureModeNode*>(fixtureNode->child(1));
  ASSERT_NE(node, nullptr);
  std::unique_ptr<FixtureEditorWidget> pane(node->CreateEditor(nullptr));
  // Wired the way the main window wires a pane, so node text and rows follow the pane's signals.
  QObject::connect(pane.get(), &FixtureEditorWidget::DataChanged, node,
                   &ViewAbleWorkspaceNode::OnDataChanged);
  QObject::connect(pane.get(), &FixtureEditorWidget::UpdateNodeText, node,
                   &ViewAbleWorkspaceNode::OnNodeTextChanged);
  EXPECT_EQ(node->text(), "Mode: Auto - DMX:12");

  auto* name = Find<QLineEdit>(*pane, "modeName");
  name->selectAll();
  QTest::keyClicks(name, "Wide");
  EXPECT_EQ(node->text(), "Mode: Wide - DMX:12");
  auto* count = Find<QSpinBox>(*pane, "numChannels");
  count->setFocus();
  count->selectAll();
  QTest::keyClicks(count, "24");
  QTest::keyClick(count, Qt::Key_Return);
  EXPECT_EQ(node->text(), "Mode: Wide - DMX:24");
  Find<QCheckBox>(*pane, "numChannelsAuto")->setChecked(true);
  // Switching back to automatic shows the computed 12 instead of the typed 24.
  EXPECT_EQ(node->text(), "Mode: Wide - DMX:12");

  QTest::mouseClick(Find<QPushButton>(*pane, "addCellButton"), Qt::LeftButton);
  ASSERT_EQ(node->rowCount(), 2);
  EXPECT_EQ(node->child(1)->text(), "Cell 2: Main");
  // The added cell's node gets one child per default attribute, 16 in all.
  EXPECT_EQ(node->child(1)->rowCount(), 16);
}

}  // namespace
}  // namespace rwtest
