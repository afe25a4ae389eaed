// The pane base and the node action sets, driven as the main window and the tree do.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItem>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>

#include "editor/EditorTestSupport.h"
#include "editor/WidgetTestSupport.h"
#include "editor/actions/Actions.h"
#include "editor/data/Cell.h"
#include "editor/panes/FixtureEditorWidget.h"

// Under LeakSanitizer: fontconfig, which Qt's fonts load for the first widget shown, keeps its
// caches until the process ends. The hook is only read by the sanitizer runtime.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace {

// A pane with the usual "up" buttons wired to the base's slots.
class ButtonPane : public FixtureEditorWidget {
 public:
  ButtonPane() {
    auto* layout = new QVBoxLayout(this);
    for (const char* name : {"toParent", "toGrandParent"}) {
      auto* button = new QPushButton(QString::fromLatin1(name), this);
      button->setObjectName(QString::fromLatin1(name));
      layout->addWidget(button);
    }
    connect(findChild<QPushButton*>("toParent"), &QPushButton::clicked, this, &FixtureEditorWidget::ToParent);
    connect(findChild<QPushButton*>("toGrandParent"), &QPushButton::clicked, this,
            &FixtureEditorWidget::ToGrandParent);
  }
};

TEST(FixtureEditorWidget, UpButtonsAskForTheParentLevels) {
  rwtest::EnsureApplication();
  ButtonPane pane;
  pane.show();
  QSignalSpy up(&pane, &FixtureEditorWidget::GoToParent);
  QTest::mouseClick(pane.findChild<QPushButton*>("toParent"), Qt::LeftButton);
  QTest::mouseClick(pane.findChild<QPushButton*>("toGrandParent"), Qt::LeftButton);
  ASSERT_EQ(up.count(), 2);
  EXPECT_EQ(up[0][0].toInt(), 0);
  EXPECT_EQ(up[1][0].toInt(), 1);

  QSignalSpy child(&pane, &FixtureEditorWidget::ChildViewSelected);
  emit pane.ChildViewSelected(ChildViewType::Wheel, 2);
  ASSERT_EQ(child.count(), 1);
  EXPECT_EQ(child[0][0].value<ChildViewType>(), ChildViewType::Wheel);
  EXPECT_EQ(static_cast<int>(ChildViewType::Attribute), 4);
}

TEST(FixtureEditorWidget, BaseOperationsTakeNothing) {
  rwtest::EnsureApplication();
  QWidget host;
  FixtureEditorWidget pane(&host);
  EXPECT_EQ(pane.windowType(), Qt::Widget) << "made without window flags";
  EXPECT_FALSE(pane.isWindow());
  QSignalSpy data(&pane, &FixtureEditorWidget::DataChanged);
  pane.AddChild();
  pane.RemoveSelectedChild();
  Fe::Cell cell;
  EXPECT_FALSE(pane.InsertItem(&cell));
  EXPECT_EQ(data.count(), 0);
}

// Records which operation ran.
class RecordingActions : public IActions {
 public:
  void SetContext(QTreeView*, QStandardItem*, QStandardItem*) override {}
  void Delete() override { ran << "Delete"; }
  void Copy() override { ran << "Copy"; }
  void InsertCopy(FixtureEditorWidget*, Fe::FixtureEditorDataItem* item) override {
    ran << "InsertCopy";
    delete item;
  }
  void Paste(FixtureEditorWidget*) override { ran << "Paste"; }
  void Duplicate(FixtureEditorWidget*) override { ran << "Duplicate"; }
  void ExtraEntry(FixtureEditorWidget*) override { ran << "Extra"; }
  QStringList ran;
};

TEST(IActions, MenuEntriesRunTheirOperations) {
  RecordingActions actions;
  for (int index : {0, 1, 2, 3, 4, 5, -1}) actions.RunMenuEntry(index, nullptr);
  EXPECT_EQ(actions.ran, (QStringList{"Delete", "Duplicate", "Copy", "Paste", "Extra"}));
  EXPECT_TRUE(actions.EnabledEntries().empty());
  actions.mMenuList = QStringList{"Delete", "Duplicate", "Copy", "Paste"};
  EXPECT_EQ(actions.EnabledEntries(), std::vector<bool>(4, true));
  EXPECT_FALSE(actions.HasCopy());
  Fe::FixtureEditorDataItem* item = nullptr;
  actions.TakeCopy(item);
  EXPECT_EQ(item, nullptr);
}

// A tree node that keeps the cells it is given, as a mode node would.
class ModeNode : public QStandardItem, public FixtureItemNode {
 public:
  void AddChildItem(Fe::AbstractViewData* item) override {
    if (auto* cell = dynamic_cast<Fe::Cell*>(item)) cells.emplace_back(cell);
    appendRow(new QStandardItem(QStringLiteral("child")));
  }
  std::vector<std::unique_ptr<Fe::Cell>> cells;
};

// A pane that takes cells when it is told to.
class CellPane : public FixtureEditorWidget {
 public:
  bool InsertItem(Fe::FixtureEditorDataItem* item) override {
    auto* cell = dynamic_cast<Fe::Cell*>(item);
    if (!accepts || cell == nullptr) return false;
    taken.emplace_back(cell);
    return true;
  }
  bool accepts = false;
  std::vector<std::unique_ptr<Fe::Cell>> taken;
};

// A cell action set that holds one copied cell.
class CellActions : public Actions<QStandardItem, QStandardItem> {
 public:
  CellActions() : Actions(nullptr) {}
  void Copy() override { copy = std::make_unique<Fe::Cell>(KEP::String("Copied")); }
  void TakeCopy(Fe::FixtureEditorDataItem*& item) override { item = copy.release(); }
  bool HasCopy() override { return copy != nullptr; }
  std::unique_ptr<Fe::Cell> copy;
};

TEST(Actions, PasteGoesToThePaneOrTheNode) {
  rwtest::EnsureApplication();
  QTreeView view;
  ModeNode node;
  CellActions cellActions;
  Actions<QStandardItem, QStandardItem> modeActions(&cellActions);
  modeActions.SetContext(&view, &node, nullptr);
  CellPane pane;

  // The pane refuses: the node puts the cell into its data itself.
  cellActions.Copy();
  modeActions.RunMenuEntry(IActions::kPaste, &pane);
  ASSERT_EQ(node.cells.size(), 1u);
  EXPECT_EQ(node.cells[0]->GetName().AsNarrow(), "Copied");
  EXPECT_EQ(node.rowCount(), 1);

  // The pane takes it: the node only adds its tree row.
  pane.accepts = true;
  cellActions.Copy();
  modeActions.Paste(&pane);
  EXPECT_EQ(pane.taken.size(), 1u);
  EXPECT_EQ(node.cells.size(), 1u);
  EXPECT_EQ(node.rowCount(), 2);

  // Nothing copied: nothing happens.
  modeActions.Paste(&pane);
  EXPECT_EQ(node.rowCount(), 2);
}

TEST(Actions, DuplicateHandsTheOwnCopyToTheParentKind) {
  rwtest::EnsureApplication();
  ModeNode node;
  CellActions nodeActions;  // the copied cell's own set
  Actions<QStandardItem, QStandardItem> parentActions(&nodeActions);
  parentActions.SetContext(nullptr, &node, nullptr);
  nodeActions.SetParentActions(&parentActions);
  CellPane pane;
  nodeActions.RunMenuEntry(IActions::kDuplicate, &pane);
  ASSERT_EQ(node.cells.size(), 1u);
  EXPECT_EQ(node.rowCount(), 1);
  EXPECT_FALSE(nodeActions.HasCopy());

  // Without a parent-kind set the duplicate goes nowhere (and is not leaked).
  CellActions alone;
  alone.Duplicate(&pane);
  EXPECT_FALSE(alone.HasCopy());
}

}  // namespace
