// The node actions of the workspace tree: menus per node kind, copy, paste, duplicate and delete
// with their channel shifts and names, the keys, "View As JSON", and panes left open while the
// data under them moves.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include "ModelTestSupport.h"
#include "WidgetTestSupport.h"
#include "WorkspaceTestSupport.h"
#include "base/settings/GlobalSettings.h"
#include "editor/actions/WorkSpaceActions.h"
#include "editor/panes/AttributesWidget.h"
#include "editor/panes/CellWidget.h"
#include "editor/panes/WheelWidget.h"
#include "editor/workspace/FixtureChildNodes.h"
#include "editor/workspace/FixtureNode.h"
#include "editor/workspace/WorkspaceTree.h"

namespace rwtest {
namespace {

Fe::AttributeValuesList NamedWheel(const char* name) {
  Fe::AttributeValuesList wheel = MakeList({{0, 127}, {128, 255}});
  wheel.SetName(KEP::String(name));
  return wheel;
}

// A mode whose one cell uses the given channels (one-channel attributes).
Fe::Mode* ModeOnChannels(const char* name, std::initializer_list<int> channels) {
  std::vector<Fe::Attribute> attributes;
  for (const int channel : channels) attributes.push_back(MakeAttribute(1, 1, channel));
  auto* mode = new Fe::Mode(KEP::String(name));
  mode->AddCell(MakeCell("Main", std::move(attributes)));
  return mode;
}

// The workspace tree with the action registry, and the one pane the main window would show.
class NodeActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    QCoreApplication::setOrganizationName(QStringLiteral("VelmoraCo"));
    QCoreApplication::setApplicationName(QStringLiteral("Rigwright"));
    host = std::make_unique<QWidget>();
    tree = std::make_unique<WorkspaceTree>(nullptr, &library);
    checked = std::make_unique<CheckedModel>(tree->model());
    actions.BuildActionsRegistry(tree.get(), false);
  }
  void TearDown() override {
    delete pane;
    host.reset();
    checked.reset();
    EXPECT_EQ(CheckedModel::Findings(), QStringList());
  }

  // Adds a fixture node for a class of the fixture.
  FixtureNode* Add(const Fe::Fixture& fixture) {
    return tree->Model()->AddFixtureNode(ClassOf(fixture).get(), tree->selectionModel(), false);
  }

  // Selects the node and shows its pane as the main window does (the pane's signals reach the
  // node).
  FixtureEditorWidget* Open(QStandardItem* item) {
    tree->setCurrentIndex(item->index());
    delete pane;
    auto* viewable = dynamic_cast<ViewAbleWorkspaceNode*>(item);
    pane = viewable != nullptr ? viewable->CreateEditor(host.get()) : new FixtureEditorWidget(host.get());
    if (viewable != nullptr) {
      QObject::connect(pane, &FixtureEditorWidget::DataChanged, viewable,
                       &ViewAbleWorkspaceNode::OnDataChanged);
      QObject::connect(pane, &FixtureEditorWidget::UpdateNodeText, viewable,
                       &ViewAbleWorkspaceNode::OnNodeTextChanged);
    }
    host->show();
    return pane;
  }

  // Runs a menu entry of the item's actions with the shown pane, as the context menu does.
  void Run(QStandardItem* item, int entry) {
    tree->setCurrentIndex(item->index());
    IActions* found = actions.ActionsFor(item);
    ASSERT_NE(found, nullptr);
    found->RunMenuEntry(entry, pane);
  }

  static QStringList Texts(const QStandardItem* item) {
    QStringList texts;
    for (int row = 0; row < item->rowCount(); ++row) texts << item->child(row)->text();
    return texts;
  }

  StandInLibrary library;
  std::unique_ptr<WorkspaceTree> tree;
  std::unique_ptr<CheckedModel> checked;
  WorkSpaceActions actions;
  std::unique_ptr<QWidget> host;
  QPointer<FixtureEditorWidget> pane;
};

TEST_F(NodeActionsTest, MenusAndEnabledEntriesPerNodeKind) {
  auto fixture = ValidFixture("Spot");
  fixture->AddWheel(NamedWheel("Gobo"));
  FixtureNode* node = Add(*fixture);
  QStandardItem* mode = node->child(0);
  QStandardItem* cell = mode->child(0);
  QStandardItem* attribute = cell->child(0);
  QStandardItem* wheels = node->child(1);
  QStandardItem* wheel = wheels->child(0);

  struct Case {
    QStandardItem* item;
    QStringList menu;
  };
  const Case cases[] = {
      {attribute, {"Delete Attribute", "Duplicate Attribute", "Copy Attribute"}},
      {cell, {"Delete Cell", "Duplicate Cell", "Copy Cell", "Paste Attribute"}},
      {mode, {"Delete Mode", "Duplicate Mode", "Copy Mode", "Paste Cell"}},
      {node, {"Delete Fixture", "Duplicate Fixture", "Copy Fixture", "Paste Mode"}},
      {wheel, {"Delete Wheel", "Duplicate Wheel", "Copy Wheel"}},
      {wheels, {"Paste Wheel"}},
  };
  for (const Case& c : cases) {
    IActions* found = actions.ActionsFor(c.item);
    ASSERT_NE(found, nullptr) << c.item->text().toStdString();
    EXPECT_EQ(found->mMenuList, c.menu);
    // Nothing copied yet: only a paste entry is disabled.
    std::vector<bool> expected(static_cast<std::size_t>(c.menu.size()), true);
    if (c.menu.last().startsWith("Paste")) expected.back() = false;
    EXPECT_EQ(found->EnabledEntries(), expected) << c.item->text().toStdString();
  }
  EXPECT_EQ(actions.ActionsFor(tree->Model()->RootItem()), nullptr) << "the \"Fixtures\" item has none";
  EXPECT_EQ(actions.ActionsFor(nullptr), nullptr);

  // A copy of the child kind enables the paste entry.
  actions.ActionsFor(cell)->Copy();
  EXPECT_EQ(actions.ActionsFor(mode)->EnabledEntries(), std::vector<bool>(4, true));
  actions.ActionsFor(wheel)->Copy();
  EXPECT_EQ(actions.ActionsFor(wheels)->EnabledEntries(), std::vector<bool>{true});

  // "View As JSON" only for a privileged user; a rebuild forgets the copies.
  actions.BuildActionsRegistry(tree.get(), true);
  EXPECT_EQ(actions.ActionsFor(node)->mMenuList.last(), QStringLiteral("View As JSON"));
  EXPECT_EQ(actions.ActionsFor(mode)->EnabledEntries().back(), false);
}

TEST_F(NodeActionsTest, ContextMenuRunsTheChosenEntry) {
  auto fixture = ValidFixture("Spot");
  FixtureNode* node = Add(*fixture);
  tree->resize(400, 300);
  tree->expandAll();
  tree->show();

  // The empty area: only "Paste Fixture", disabled while no fixture is copied.
  IActions* found = nullptr;
  auto menu = actions.BuildNodeContextMenu(QPoint(5, 290), found);
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 1);
  EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Paste Fixture"));
  EXPECT_FALSE(menu->actions()[0]->isEnabled());

  // "Copy Mode" and then "Paste Mode" through the shown menus.
  const QPoint modePoint = tree->visualRect(node->child(0)->index()).center();
  const QPoint fixturePoint = tree->visualRect(node->index()).center();
  const auto choose = [](const QString& text) {
    QTimer::singleShot(0, [text] {
      auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_NE(shown, nullptr);
      for (QAction* action : shown->actions()) {
        if (action->text() == text) {
          EXPECT_TRUE(action->isEnabled()) << text.toStdString();
          shown->setActiveAction(action);
          QTest::keyClick(shown, Qt::Key_Return);
          return;
        }
      }
      ADD_FAILURE() << "no entry " << text.toStdString();
      shown->close();
    });
  };
  choose(QStringLiteral("Copy Mode"));
  actions.ShowNodeContextMenu(modePoint, nullptr);
  choose(QStringLiteral("Paste Mode"));
  actions.ShowNodeContextMenu(fixturePoint, nullptr);
  ASSERT_EQ(node->GetFixture()->GetModeCount(), 2);
  EXPECT_EQ(node->GetFixture()->GetMode(1)->GetName(), KEP::String("Main copy"));
  EXPECT_EQ(Texts(node), QStringList({"Mode: Main - DMX:1", "Mode: Main copy - DMX:1"}));

  // A dismissed menu runs nothing.
  QTimer::singleShot(0, [] { QApplication::activePopupWidget()->close(); });
  actions.ShowNodeContextMenu(fixturePoint, nullptr);
  EXPECT_EQ(node->GetFixture()->GetModeCount(), 2);
}

TEST_F(NodeActionsTest, AttributeCopyMovesAfterTheTargetCellsHighestChannel) {
  auto fixture = std::make_unique<Fe::Fixture>("owner");
  auto* mode = new Fe::Mode(KEP::String("M"));
  mode->AddCell(MakeCell("Source", {MakeAttribute(3, 2, 5, 6)}));
  mode->AddCell(MakeCell("High", {MakeAttribute(1, 1, 9)}));
  mode->AddCell(MakeCell("Empty", {}));
  mode->AddCell(MakeCell("Top", {MakeAttribute(1, 1, 510)}));
  fixture->AddMode(mode);
  FixtureNode* node = Add(*fixture);
  QStandardItem* modeNode = node->child(0);
  Run(modeNode->child(0)->child(0), IActions::kCopy);

  struct Case {
    int cell;
    int coarse;  // -2: nothing pasted
    int fine;
  };
  for (const Case& c : {Case{1, 10, 11}, Case{2, 0, 1}, Case{3, -2, -2}}) {
    QStandardItem* cellNode = modeNode->child(c.cell);
    const auto& attributes = node->GetFixture()->GetMode(0)->GetCell(c.cell)->GetAttributes();
    const std::size_t before = attributes.size();
    Run(cellNode, IActions::kPaste);
    if (c.coarse == -2) {
      EXPECT_EQ(attributes.size(), before) << "no channel above 511";
      continue;
    }
    ASSERT_EQ(attributes.size(), before + 1) << c.cell;
    EXPECT_EQ(attributes.back().GetCoarse(), c.coarse) << c.cell;
    EXPECT_EQ(attributes.back().GetFine(), c.fine) << c.cell;
    EXPECT_EQ(cellNode->rowCount(), static_cast<int>(attributes.size()));
    EXPECT_EQ(cellNode->child(cellNode->rowCount() - 1)->text(), QStringLiteral("Pan"));
  }
  // The copy stays for further pastes.
  Run(modeNode->child(2), IActions::kPaste);
  EXPECT_EQ(node->GetFixture()->GetMode(0)->GetCell(2)->GetAttributes().back().GetCoarse(), 2);
}

TEST_F(NodeActionsTest, CellCopyEndsWithinTheUniverse) {
  struct Case {
    int highest;  // of the target mode
    int first;    // first channel of the pasted cell; -1: nothing pasted
  };
  auto source = std::make_unique<Fe::Fixture>("owner");
  // Channels 4 to 7, and one attribute without a channel, which does not count as lowest.
  auto* sourceMode = ModeOnChannels("Source", {4, 5, 6, 7});
  sourceMode->GetCell(0)->GetAttributes().push_back(MakeAttribute(8, 0, -1));
  source->AddMode(sourceMode);
  FixtureNode* sourceNode = Add(*source);
  Run(sourceNode->child(0)->child(0), IActions::kCopy);

  for (const Case& c : {Case{11, 12}, Case{507, 508}, Case{508, -1}}) {
    auto target = std::make_unique<Fe::Fixture>("owner");
    target->AddMode(ModeOnChannels("Target", {c.highest}));
    FixtureNode* targetNode = Add(*target);
    QStandardItem* modeNode = targetNode->child(0);
    Run(modeNode, IActions::kPaste);
    Fe::Mode* mode = targetNode->GetFixture()->GetMode(0);
    if (c.first < 0) {
      EXPECT_EQ(mode->GetCellCount(), 1) << c.highest;
      EXPECT_EQ(modeNode->rowCount(), 1);
      continue;
    }
    ASSERT_EQ(mode->GetCellCount(), 2) << c.highest;
    const auto& attributes = mode->GetCell(1)->GetAttributes();
    ASSERT_EQ(attributes.size(), 5u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(attributes[static_cast<std::size_t>(i)].GetCoarse(), c.first + i);
    EXPECT_EQ(attributes[4].GetCoarse(), -1);
    EXPECT_EQ(modeNode->rowCount(), 2);
    EXPECT_EQ(modeNode->text(), QStringLiteral("Mode: Target - DMX:%1").arg(c.first + 4));
  }
}

TEST_F(NodeActionsTest, DuplicatesAndTheirNames) {
  auto fixture = ValidFixture("Spot", "Acme");
  fixture->AddWheel(NamedWheel("Gobo"));
  fixture->AddWheel(NamedWheel("gobo copy"));
  FixtureNode* node = Add(*fixture);

  // A mode twice: both copies are called "<name> copy", before the "Wheels" row.
  Run(node->child(0), IActions::kDuplicate);
  Run(node->child(0), IActions::kDuplicate);
  EXPECT_EQ(Texts(node), QStringList({"Mode: Main - DMX:1", "Mode: Main copy - DMX:1",
                                      "Mode: Main copy - DMX:1", "Wheels"}));
  EXPECT_EQ(node->GetFixture()->GetModeCount(), 3);

  // A wheel: names compare ignoring case.
  QStandardItem* wheels = node->child(3);
  const int gobo = Texts(wheels).indexOf("Gobo");
  ASSERT_GE(gobo, 0);
  Run(wheels->child(gobo), IActions::kDuplicate);
  Run(wheels->child(gobo), IActions::kDuplicate);
  EXPECT_EQ(Texts(wheels).mid(2), QStringList({"Gobo copy1", "Gobo copy2"}));
  EXPECT_EQ(node->GetFixture()->GetWheelCount(), 4);

  // A cell and an attribute: the cell after the mode's channels, the attribute after the cell's.
  QStandardItem* mode = node->child(0);
  Run(mode->child(0), IActions::kDuplicate);
  ASSERT_EQ(mode->rowCount(), 2);
  EXPECT_EQ(node->GetFixture()->GetMode(0)->GetCell(1)->GetAttributes()[0].GetCoarse(), 1);
  Run(mode->child(1)->child(0), IActions::kDuplicate);
  EXPECT_EQ(node->GetFixture()->GetMode(0)->GetCell(1)->GetAttributes()[1].GetCoarse(), 2);
  EXPECT_EQ(mode->text(), QStringLiteral("Mode: Main - DMX:3"));

  // A fixture: the same name, manufacturer and GUID, appended and selected.
  Run(node, IActions::kDuplicate);
  const auto nodes = tree->Model()->ListFixtureNodes();
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[1]->text(), QStringLiteral("Spot, Acme"));
  EXPECT_EQ(nodes[1]->GetFixture()->GetGuid().Compare(node->GetFixture()->GetGuid()), 0);
  EXPECT_EQ(tree->selectionModel()->selectedRows(), QModelIndexList{nodes[1]->index()});

  // "Paste Fixture" on the empty area adds the held copy again.
  actions.Default().RunMenuEntry(0, nullptr);
  EXPECT_EQ(tree->Model()->ListFixtureNodes().size(), 3u);
}

TEST_F(NodeActionsTest, KeysCopyPasteAndDelete) {
  const struct {
    int key;
    Qt::KeyboardModifiers modifiers;
    int kind;
  } keys[] = {
      {Qt::Key_C, Qt::ControlModifier, WorkSpaceActions::kCopyKey},
      {Qt::Key_V, Qt::ControlModifier, WorkSpaceActions::kPasteKey},
      {Qt::Key_Delete, Qt::NoModifier, WorkSpaceActions::kDeleteKey},
      {Qt::Key_Delete, Qt::ShiftModifier, WorkSpaceActions::kDeleteKey},
      {Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, WorkSpaceActions::kNoKeyAction},
      {Qt::Key_V, Qt::NoModifier, WorkSpaceActions::kNoKeyAction},
      {Qt::Key_X, Qt::ControlModifier, WorkSpaceActions::kNoKeyAction},
  };
  for (const auto& k : keys) {
    const QKeyEvent release(QEvent::KeyRelease, k.key, k.modifiers);
    EXPECT_EQ(WorkSpaceActions::KeyActionFor(release.key(), release.modifiers()), k.kind) << k.key;
  }

  auto fixture = ValidFixture("Spot");
  fixture->AddMode(ModeOnChannels("Second", {0, 1}));
  FixtureNode* node = Add(*fixture);

  // Ctrl+V on a fixture before anything was copied does nothing.
  tree->setCurrentIndex(node->index());
  actions.RunKeyAction(WorkSpaceActions::kPasteKey, nullptr);
  EXPECT_EQ(node->GetFixture()->GetModeCount(), 2);

  // Ctrl+C on a mode, Ctrl+V on the fixture; Ctrl+V on an attribute does nothing.
  tree->setCurrentIndex(node->child(1)->index());
  actions.RunKeyAction(WorkSpaceActions::kCopyKey, nullptr);
  tree->setCurrentIndex(node->index());
  actions.RunKeyAction(WorkSpaceActions::kPasteKey, nullptr);
  ASSERT_EQ(node->GetFixture()->GetModeCount(), 3);
  EXPECT_EQ(node->GetFixture()->GetMode(2)->GetName(), KEP::String("Second copy"));
  tree->setCurrentIndex(node->child(0)->child(0)->child(0)->index());
  actions.RunKeyAction(WorkSpaceActions::kPasteKey, nullptr);
  actions.RunKeyAction(7, nullptr);

  // Delete: the node and its data go at once, for every kind.
  actions.RunKeyAction(WorkSpaceActions::kDeleteKey, nullptr);
  EXPECT_TRUE(node->GetFixture()->GetMode(0)->GetCell(0)->GetAttributes().empty());
  EXPECT_EQ(node->child(0)->child(0)->rowCount(), 0);
  tree->setCurrentIndex(node->child(1)->child(0)->index());
  actions.RunKeyAction(WorkSpaceActions::kDeleteKey, nullptr);
  EXPECT_EQ(node->GetFixture()->GetMode(1)->GetCellCount(), 0);
  EXPECT_EQ(node->child(1)->text(), QStringLiteral("Mode: Second - DMX:0"));
  tree->setCurrentIndex(node->child(0)->index());
  actions.RunKeyAction(WorkSpaceActions::kDeleteKey, nullptr);
  EXPECT_EQ(Texts(node), QStringList({"Mode: Second - DMX:0", "Mode: Second copy - DMX:2"}));
  EXPECT_EQ(node->GetFixture()->GetMode(0)->GetName(), KEP::String("Second"));
  tree->setCurrentIndex(node->index());
  actions.RunKeyAction(WorkSpaceActions::kDeleteKey, nullptr);
  EXPECT_TRUE(tree->Model()->ListFixtureNodes().empty());

  // A copied mode outlives its fixture.
  FixtureNode* other = Add(*ValidFixture("Wash"));
  tree->setCurrentIndex(other->index());
  actions.RunKeyAction(WorkSpaceActions::kPasteKey, nullptr);
  EXPECT_EQ(other->GetFixture()->GetModeCount(), 2);
}

TEST_F(NodeActionsTest, ViewAsJsonForPrivilegedUsers) {
  FixtureNode* node = Add(*ValidFixture("Spot", "Acme"));
  const auto shownWindows = [] {
    std::vector<QMainWindow*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* window = qobject_cast<QMainWindow*>(widget);
      if (window != nullptr && window->isVisible()) windows.push_back(window);
    }
    return windows;
  };
  kel::FixtureClass* before = node->GetFixtureClass();
  Run(node, IActions::kExtra);  // not offered to a standard user: nothing
  EXPECT_TRUE(shownWindows().empty());
  EXPECT_EQ(node->GetFixtureClass(), before);

  actions.BuildActionsRegistry(tree.get(), true);
  node->GetFixture()->SetName(KEP::String("Edited"));
  Run(node, IActions::kExtra);
  EXPECT_NE(node->GetFixtureClass(), before) << "the class is rebuilt from the editable copy";
  ASSERT_EQ(shownWindows().size(), 1u);
  QMainWindow* shown = shownWindows()[0];
  EXPECT_TRUE(shown->testAttribute(Qt::WA_DeleteOnClose));
  auto* text = qobject_cast<QTextEdit*>(shown->centralWidget());
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->isReadOnly());
  EXPECT_TRUE(text->toPlainText().contains(QStringLiteral("Edited")));
  shown->close();
}

TEST_F(NodeActionsTest, PanesOpenWhileTheirDataMovesTouchNothing) {
  GlobalSettings::setValue<bool>("attributeAutoOffset", false);
  auto fixture = ValidFixture("Spot");
  fixture->AddWheel(NamedWheel("Colours"));
  fixture->GetMode(0)->GetCell(0)->GetAttributes().push_back(MakeAttribute(64, 1, 1));
  FixtureNode* node = Add(*fixture);
  QStandardItem* cell = node->child(0)->child(0);

  // An attribute pane while its attribute is duplicated (the cell's attributes may move).
  Open(cell->child(1));
  Run(cell->child(1), IActions::kDuplicate);
  ASSERT_TRUE(pane->IsDetached());
  QTest::mouseClick(pane->findChild<QPushButton*>("addButton"), Qt::LeftButton);
  pane->AddChild();
  EXPECT_TRUE(node->GetFixture()->GetMode(0)->GetCell(0)->GetAttributes()[1].GetValues().empty());

  // A fresh pane on the copy works; deleting its attribute cuts it off.
  Open(cell->child(2));
  pane->AddChild();
  EXPECT_EQ(node->GetFixture()->GetMode(0)->GetCell(0)->GetAttributes()[2].GetValues().size(), 1u);
  Run(cell->child(2), IActions::kDelete);
  ASSERT_TRUE(pane->IsDetached());
  pane->AddChild();
  pane->RemoveSelectedChild();

  // A wheel pane while its wheel is duplicated, then deleted.
  QStandardItem* wheels = node->child(1);
  Open(wheels->child(0));
  Run(wheels->child(0), IActions::kDuplicate);
  ASSERT_TRUE(pane->IsDetached());
  QTest::keyClicks(pane->findChild<QLineEdit*>("name"), "X");
  pane->AddChild();
  EXPECT_EQ(node->GetFixture()->GetWheel(0)->size(), 2u);
  Open(wheels->child(1));
  Run(wheels->child(1), IActions::kDelete);
  ASSERT_TRUE(pane->IsDetached());
  pane->RemoveSelectedChild();
  EXPECT_EQ(node->GetFixture()->GetWheelCount(), 1);

  // A cell pane while its cell is deleted (the cell is freed).
  Open(cell);
  Run(cell, IActions::kDelete);
  ASSERT_TRUE(pane->IsDetached());
  pane->AddChild();
  QTest::keyClicks(pane->findChild<QLineEdit*>("cellNameLineEdit"), "X");
  EXPECT_EQ(node->GetFixture()->GetMode(0)->GetCellCount(), 0);

  // A cell pane takes a pasted attribute itself, and stays usable.
  FixtureNode* other = Add(*ValidFixture("Wash"));
  QStandardItem* otherCell = other->child(0)->child(0);
  Run(otherCell->child(0), IActions::kCopy);
  Open(otherCell);
  Run(otherCell, IActions::kPaste);
  EXPECT_FALSE(pane->IsDetached());
  EXPECT_EQ(otherCell->rowCount(), 2);
  pane->AddChild();
  EXPECT_EQ(other->GetFixture()->GetMode(0)->GetCell(0)->GetAttributes().size(), 3u);
  EXPECT_EQ(otherCell->rowCount(), 3) << "the pane's DataChanged rebuilds the cell node";
}

}  // namespace
}  // namespace rwtest
