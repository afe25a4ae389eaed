// The workspace tree: loading under "Fixtures", node texts and children, integrity colours, the
// "LTON" state values, previews and the save, and fixture drops by file and by payload.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <cstring>

#include "ModelTestSupport.h"
#include "WidgetTestSupport.h"
#include "WorkspaceTestSupport.h"
#include "editor/panes/FixtureEditorWidget.h"
#include "editor/workspace/FixtureChildNodes.h"
#include "editor/workspace/FixtureFileEntry.h"
#include "editor/workspace/FixtureNode.h"
#include "editor/workspace/TreeWorkSpaceModel.h"
#include "editor/workspace/WorkspaceTree.h"
#include "fixture/json/FixtureClassJson.h"
#include "framework/stream/StreamFormat.h"

namespace rwtest {
namespace {

// Shared setup for the tree tests: it makes sure an application exists and gives each model a
// StandInLibrary. At teardown the test fails if any model tester recorded findings.
class WorkspaceTreeTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureApplication(); }
  void TearDown() override {
    if (checked) {
      EXPECT_EQ(CheckedModel::Findings(), QStringList());
    }
    checked.reset();
  }
  // Qt's model tester watches the model from now on; what it finds fails the test.
  void Watch(QAbstractItemModel* model) {
    // The previous tester is destroyed before the new one is made. Findings is static, so what
    // earlier testers found still counts at teardown.
    checked.reset();
    checked = std::make_unique<CheckedModel>(model);
  }

  // The model with a tester watching every change from now on.
  std::unique_ptr<TreeWorkSpaceModel> MakeModel() {
    // Constructing the model loads the library's workspace once, as the loads count in the first
    // test shows.
    auto model = std::make_unique<TreeWorkSpaceModel>(&library);
    Watch(model.get());
    return model;
  }

  // Returns the texts of the item's direct children in row order.
  static QStringList ChildTexts(const QStandardItem* item) {
    QStringList texts;
    for (int row = 0; row < item->rowCount(); ++row) texts << item->child(row)->text();
    return texts;
  }

  StandInLibrary library;
  std::unique_ptr<CheckedModel> checked;
};

TEST_F(WorkspaceTreeTest, LoadsTheWorkspaceStoreUnderFixtures) {
  library.workspace = {ValidClass("Spot", "Acme"), ValidClass("Wash", "Beta")};
  auto model = MakeModel();
  // Each model construction calls LoadWorkspace exactly once.
  EXPECT_EQ(library.loads, 1);
  // The model has one top-level row, the Fixtures root, and each stored class becomes a child of
  // it, labelled with the name and the manufacturer separated by a comma.
  ASSERT_EQ(model->rowCount(), 1);
  EXPECT_EQ(model->item(0)->text(), "Fixtures");
  EXPECT_EQ(ChildTexts(model->RootItem()), QStringList({"Spot, Acme", "Wash, Beta"}));
  EXPECT_EQ(model->ListFixtureNodes().size(), 2u);
  // The root accepts drops only. Fixture rows are selectable and enabled but not editable or
  // draggable.
  EXPECT_EQ(model->flags(model->RootItem()->index()), Qt::ItemIsDropEnabled);
  EXPECT_EQ(model->flags(model->RootItem()->child(0)->index()), Qt::ItemIsSelectable | Qt::ItemIsEnabled);

  library.workspace.clear();
  // An empty store gives a root with no children; the root row itself is still there.
  EXPECT_EQ(MakeModel()->RootItem()->rowCount(), 0);
}

TEST_F(WorkspaceTreeTest, NodeTextsAndChildrenFollowTheFixture) {
  auto fixture = ValidFixture("Spot", "Acme");
  // Channel count 0: the highest used offset (11) plus one. Two unnamed cells get names.
  auto* automatic = new Fe::Mode(KEP::String("Auto"));
  automatic->AddCell(MakeCell("", {MakeAttribute(1, 1, 0), MakeAttribute(3, 2, 10, 11)}));
  automatic->AddCell(MakeCell("", {MakeAttribute(4, 1, 2)}));
  fixture->AddMode(automatic);
  auto* fixed = new Fe::Mode(KEP::String("Fixed"));
  // A set channel count is shown as it is, 24, even though the mode's one attribute uses only the
  // first channel.
  fixed->mChannelCount = 24;
  fixed->AddCell(MakeCell("Head", {MakeAttribute(1, 1, 0)}));
  fixture->AddMode(fixed);
  // A mode with no cells shows DMX:0.
  fixture->AddMode(new Fe::Mode(KEP::String("Empty")));
  Fe::AttributeValuesList wheel(0, 255);
  wheel.SetName(KEP::String("Colours"));
  fixture->AddWheel(wheel);
  library.workspace = {ClassOf(*fixture)};
  auto model = MakeModel();

  auto* node = dynamic_cast<FixtureNode*>(model->RootItem()->child(0));
  ASSERT_NE(node, nullptr);
  // A fixture node's children are its modes in order, followed by one Wheels row. Unnamed cells
  // are shown as Cell n by their position.
  EXPECT_EQ(ChildTexts(node), QStringList({"Mode: Main - DMX:1", "Mode: Auto - DMX:12",
                                           "Mode: Fixed - DMX:24", "Mode: Empty - DMX:0", "Wheels"}));
  EXPECT_EQ(ChildTexts(node->child(1)), QStringList({"Cell 1: Cell 1", "Cell 2: Cell 2"}));
  EXPECT_EQ(ChildTexts(node->child(2)), QStringList({"Cell 1: Head"}));
  // Cells list their attributes by type name: type 1 shows as Intensity and type 3 as Pan.
  EXPECT_EQ(ChildTexts(node->child(1)->child(0)), QStringList({"Intensity", "Pan"}));
  EXPECT_EQ(ChildTexts(node->child(4)), QStringList({"Colours"}));
  EXPECT_NE(dynamic_cast<AttrValuesNode*>(node->child(4)), nullptr);

  // Every node finds its item by its row.
  auto* cellNode = dynamic_cast<FixtureCellNode*>(node->child(1)->child(1));
  ASSERT_NE(cellNode, nullptr);
  // The node holds the very cell object of its fixture, not a copy, so an edit made through the
  // node reaches the fixture.
  EXPECT_EQ(cellNode->GetCell(), node->GetFixture()->GetMode(1)->GetCell(1));
  auto* attributeNode = dynamic_cast<FixtureAttributeNode*>(node->child(1)->child(0)->child(1));
  ASSERT_NE(attributeNode, nullptr);
  EXPECT_EQ(attributeNode->GetAttribute()->GetType(), 3);
  auto* wheelNode = dynamic_cast<FixtureAttrValuesNode*>(node->child(4)->child(0));
  ASSERT_NE(wheelNode, nullptr);
  // The wheel node points at the fixture's own wheel.
  EXPECT_EQ(wheelNode->GetData(), node->GetFixture()->GetWheel(0));

  // Without wheels there is no "Wheels" row; a first wheel brings it with the rebuild.
  library.workspace = {ValidClass("Bare")};
  auto bareModel = MakeModel();
  auto* bare = dynamic_cast<FixtureNode*>(bareModel->RootItem()->child(0));
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(ChildTexts(bare), QStringList({"Mode: Main - DMX:1"}));
  bare->GetFixture()->AddWheel(wheel);
  bare->GetFixture()->SetName(KEP::String("Renamed"));
  // Changes made directly on the fixture appear only after OnDataChanged rebuilds the children and
  // the row text.
  bare->OnDataChanged();
  EXPECT_EQ(ChildTexts(bare), QStringList({"Mode: Main - DMX:1", "Wheels"}));
  EXPECT_EQ(bare->text(), "Renamed, Velmora");
}

TEST_F(WorkspaceTreeTest, IntegrityColoursTheFixtureRow) {
  auto failing = ValidFixture("Broken");
  // The extra cell makes this fixture fail the integrity check.
  failing->GetMode(0)->AddCell(MakeCell("x", {MakeAttribute(1, 0, -1)}));
  const rw::ComPtr<kel::FixtureClass> stored = ValidClass("Spot", "Acme");
  GUID storedGuid{};
  ASSERT_EQ(stored->GetGuid(&storedGuid), S_OK);
  const std::string guid = sys::ClassId(storedGuid).AsString();
  // The stored class is added twice so that one copy can be renamed while the other still matches
  // the library.
  library.workspace = {ClassOf(*failing), stored, stored};
  // The entry's model name and manufacturer differ from the class's only in letter case, and the
  // match still holds.
  library.stored = {{WorkspaceLibrary::kProductionStore, guid, "SPOT", "acme"}};
  auto model = MakeModel();
  const auto nodes = model->ListFixtureNodes();
  ASSERT_EQ(nodes.size(), 3u);
  // A fixture that fails the check gets FailedColour. A passing fixture found in the production
  // store gets StoredColour.
  EXPECT_EQ(nodes[0]->background().color(), FixtureNode::FailedColour());
  EXPECT_FALSE(nodes[0]->Validate());
  EXPECT_EQ(nodes[1]->background().color(), FixtureNode::StoredColour());
  EXPECT_TRUE(nodes[1]->FindInLibrary(WorkspaceLibrary::kProductionStore, true));
  // The library has no entry for the active cloud store, so the look-up there fails.
  EXPECT_FALSE(nodes[1]->FindInLibrary(WorkspaceLibrary::kActiveCloudStore, false));

  // Another model name: the stored fixture no longer matches and the background goes.
  nodes[2]->GetFixture()->SetName(KEP::String("Other"));
  // After the rename, Validate still passes, but the row no longer matches the stored entry and is
  // left without a brush.
  EXPECT_TRUE(nodes[2]->Validate());
  EXPECT_EQ(nodes[2]->background().style(), Qt::NoBrush);
  // With false as the second argument, the renamed fixture is still reported as found in the
  // production store, even though its background no longer shows it.
  EXPECT_TRUE(nodes[2]->FindInLibrary(WorkspaceLibrary::kProductionStore, false));
}

TEST_F(WorkspaceTreeTest, ModeNodeReadsAndStoresTheStateValuesInDmxUnits) {
  auto fixture = std::make_unique<Fe::Fixture>("owner");
  auto* mode = new Fe::Mode(KEP::String("Main"));
  mode->AddCell(MakeCell("c", {MakeAttribute(1, 1, 0), MakeAttribute(3, 2, 1, 2), MakeAttribute(4, 1, 3)}));
  kel::AttrState state;
  state.name = KEP::String("LTON");
  // Raw values use the full 32-bit range, and the node scales each one to its attribute's DMX
  // range. 4294967295 gives 255 for the one-channel type 1. 2147483648 gives 32767 for the
  // two-channel type 3 and 127 for the one-channel type 4. Type 99 has no attribute in the mode
  // and is dropped.
  state.values = {{1, 4294967295u}, {3, 2147483648u}, {4, 2147483648u}, {99, 5u}};
  mode->GetAttrStates()[state.name] = state;
  fixture->AddMode(mode);
  library.workspace = {ClassOf(*fixture)};
  auto model = MakeModel();
  auto* modeNode = dynamic_cast<FixtureModeNode*>(model->ListFixtureNodes()[0]->child(0));
  ASSERT_NE(modeNode, nullptr);
  const std::map<unsigned, int> expected = {{1u, 255}, {3u, 32767}, {4u, 127}};
  EXPECT_EQ(modeNode->StateValues(), expected);

  // Stored back: the type without an attribute is gone, the others come back to the same DMX.
  modeNode->StateValues()[1] = 0;
  // Storing rewrites the state in type order, without type 99, with type 1 now at 0.
  modeNode->StoreAttrState();
  const kel::AttrState& written = modeNode->GetMode()->GetAttrStates().at(KEP::String("LTON"));
  ASSERT_EQ(written.values.size(), 3u);
  EXPECT_EQ(written.values[0].type, 1);
  EXPECT_EQ(written.values[0].value, 0u);
  EXPECT_EQ(written.values[2].type, 4);
  // Rebuilding reads the stored values back, and 127 for type 4 survives the round trip through
  // the raw scale.
  modeNode->Build();
  EXPECT_EQ(modeNode->StateValues().at(4), 127);
}

// An accepted edit in the cell pane's table stores the state values back: a mode that has no "LTON"
// state keeps having none (an empty one would be saved into the fixture), one that has it keeps it.
TEST_F(WorkspaceTreeTest, ACellTableEditWritesNoEmptyOnStateIntoAMode) {
  auto fixture = ValidFixture("Spot");
  auto* withState = new Fe::Mode(KEP::String("With state"));
  withState->AddCell(MakeCell("c", {MakeAttribute(1, 1, 0)}));
  kel::AttrState state;
  state.name = KEP::String("LTON");
  state.values = {{1, 4294967295u}};
  withState->GetAttrStates()[state.name] = state;
  fixture->AddMode(withState);
  library.workspace = {ClassOf(*fixture)};
  auto model = MakeModel();
  FixtureNode* node = model->ListFixtureNodes()[0];
  // Row 0 is the mode without a state and row 1 the mode with one; the same edit runs on each.
  for (int row : {0, 1}) {
    SCOPED_TRACE(row);
    auto* cellNode = dynamic_cast<FixtureCellNode*>(node->child(row)->child(0));
    ASSERT_NE(cellNode, nullptr);
    // The pane is created without a parent and is owned by the unique_ptr.
    std::unique_ptr<FixtureEditorWidget> pane(cellNode->CreateEditor(nullptr));
    // As the main window wires the shown pane.
    QObject::connect(pane.get(), &FixtureEditorWidget::DataChanged, cellNode, &ViewAbleWorkspaceNode::OnDataChanged);
    auto* table = Find<QTableView>(*pane, "tableView");
    ASSERT_NE(table, nullptr);
    // Column 3 of the cell table is edited, and the accepted edit emits DataChanged to the cell
    // node.
    ASSERT_TRUE(table->model()->setData(table->model()->index(0, 3), 5, Qt::EditRole));
  }
  const auto& states0 = node->GetFixture()->GetMode(0)->GetAttrStates();
  EXPECT_EQ(states0.count(KEP::String("LTON")), 0u);
  const auto& states1 = node->GetFixture()->GetMode(1)->GetAttrStates();
  ASSERT_EQ(states1.count(KEP::String("LTON")), 1u);
  EXPECT_EQ(states1.at(KEP::String("LTON")).values.size(), 1u);
  // Converting the fixture to a class and reading it back confirms that no empty state reaches the
  // saved class.
  const rw::ComPtr<kel::FixtureClass> saved(node->GetFixture()->ToFixtureClass());
  const Fe::Fixture reread(*saved);
  EXPECT_EQ(reread.GetMode(0)->GetAttrStates().count(KEP::String("LTON")), 0u);
}

TEST_F(WorkspaceTreeTest, NodesTakePastedItemsAsTheirLastChildren) {
  auto fixture = ValidFixture("Spot");
  Fe::AttributeValuesList wheel(0, 255);
  wheel.SetName(KEP::String("Colours"));
  fixture->AddWheel(wheel);
  library.workspace = {ClassOf(*fixture)};
  auto model = MakeModel();
  FixtureNode* node = model->ListFixtureNodes()[0];

  auto* pasted = new Fe::Mode(KEP::String("Pasted"));
  pasted->AddCell(MakeCell("p", {MakeAttribute(1, 1, 4)}));
  // A pasted mode is inserted after the existing modes and before the Wheels row, and it becomes
  // part of the fixture.
  node->AddChildItem(pasted);
  EXPECT_EQ(ChildTexts(node), QStringList({"Mode: Main - DMX:1", "Mode: Pasted - DMX:5", "Wheels"}));
  EXPECT_EQ(node->GetFixture()->GetModeCount(), 2);

  auto* modeNode = dynamic_cast<FixtureModeNode*>(node->child(1));
  ASSERT_NE(modeNode, nullptr);
  // An unnamed pasted cell takes the next Cell n name. Its attribute at offset 9 raises the mode's
  // count from 5 to 10.
  modeNode->AddChildItem(MakeCell("", {MakeAttribute(3, 1, 9)}));
  EXPECT_EQ(ChildTexts(modeNode), QStringList({"Cell 1: p", "Cell 2: Cell 2"}));
  EXPECT_EQ(modeNode->text(), "Mode: Pasted - DMX:10");

  auto* cellNode = dynamic_cast<FixtureCellNode*>(modeNode->child(0));
  ASSERT_NE(cellNode, nullptr);
  // An attribute at offset 11 in the first cell raises the parent mode's text to DMX:12, so the
  // mode relabels when one of its cells changes.
  cellNode->AddChildItem(new Fe::Attribute(MakeAttribute(4, 1, 11)));
  EXPECT_EQ(ChildTexts(cellNode), QStringList({"Intensity", "Tilt"}));
  EXPECT_EQ(modeNode->text(), "Mode: Pasted - DMX:12");

  auto* wheels = dynamic_cast<AttrValuesNode*>(node->child(2));
  ASSERT_NE(wheels, nullptr);
  Fe::AttributeValuesList second(0, 255);
  second.SetName(KEP::String("Gobos"));
  // A pasted wheel goes to the end of the fixture's wheel list, and its node points at the stored
  // wheel.
  wheels->AddChildItem(new Fe::AttributeValuesList(second));
  EXPECT_EQ(ChildTexts(wheels), QStringList({"Colours", "Gobos"}));
  EXPECT_EQ(dynamic_cast<FixtureAttrValuesNode*>(wheels->child(1))->GetWheel(), node->GetFixture()->GetWheel(1));
}

TEST_F(WorkspaceTreeTest, StoredGuidIsLookedForInTheIdHistoryToo) {
  auto fixture = ValidFixture("Spot");
  // A fresh GUID that is kept only in the fixture's id history.
  const sys::ClassId earlier = sys::ClassId::CreateUnique();
  fixture->SetIdHistory({earlier});
  library.workspace = {ClassOf(*fixture)};
  auto model = MakeModel();
  FixtureNode* node = model->ListFixtureNodes()[0];
  // No GUID is active yet, so neither the current GUID nor the earlier one is found.
  EXPECT_FALSE(node->HasStoredGuid());
  // The library is asked on every call, so changing activeGuids changes the next answer without a
  // rebuild.
  library.activeGuids = {earlier.AsString()};
  // The earlier GUID from the history is enough for a match, and so is the current GUID on its
  // own.
  EXPECT_TRUE(node->HasStoredGuid());
  library.activeGuids = {node->GetFixture()->GetGuid().AsString()};
  EXPECT_TRUE(node->HasStoredGuid());
}

TEST_F(WorkspaceTreeTest, PreviewsAreReplacedEndedAndNotSaved) {
  auto model = MakeModel();
  QItemSelectionModel selection(model.get());
  const rw::ComPtr<kel::FixtureClass> kept = ValidClass("Kept");
  // The last argument marks a preview. Preview B replaces preview A in A's place, while Kept,
  // which is not a preview, stays.
  model->AddFixtureNode(kept.get(), nullptr, false);
  model->AddFixtureNode(ValidClass("A").get(), nullptr, true);
  FixtureNode* b = model->AddFixtureNode(ValidClass("B").get(), &selection, true);
  EXPECT_EQ(ChildTexts(model->RootItem()), QStringList({"Kept, Velmora", "B, Velmora"}));
  // A preview row is shown in italics, and when a selection model is given it becomes the only
  // selected row.
  EXPECT_TRUE(b->font().italic());
  EXPECT_EQ(selection.selectedRows(), QModelIndexList({b->index()}));

  // The save skips the preview; a first edit ends it, and the next fixture no longer replaces it.
  ASSERT_TRUE(model->SyncWorkspaceFromTree());
  ASSERT_EQ(library.workspace.size(), 1u);
  // Only Kept is saved, and it is saved as a new class, not as the object that was added.
  EXPECT_NE(library.workspace[0].get(), kept.get());  // a new class from the editable copy
  b->OnDataChanged();
  EXPECT_FALSE(b->IsPreview());
  EXPECT_FALSE(b->font().italic());
  // C, added as a preview, now goes beside B instead of replacing it, because B is no longer a
  // preview.
  model->AddFixtureNode(ValidClass("C").get(), nullptr, true);
  EXPECT_EQ(model->RootItem()->rowCount(), 3);
  ASSERT_TRUE(model->SyncWorkspaceFromTree());
  // The save covers Kept and B but not the preview C.
  EXPECT_EQ(library.workspace.size(), 2u);
  // Each SyncWorkspaceFromTree call saves the library once.
  EXPECT_EQ(library.saves, 2);
}

// Fixture files and payload bytes for the drop tests.
class WorkspaceDropTest : public WorkspaceTreeTest {
 protected:
  void SetUp() override {
    WorkspaceTreeTest::SetUp();
    // The temporary directory must exist before any helper writes into it.
    ASSERT_TRUE(dir.isValid());
  }

  // Writes a valid fixture in the native file format and returns its path.
  QString WriteTwfix(const char* fileName, const char* fixtureName) {
    const QString path = dir.filePath(fileName);
    EXPECT_TRUE(ValidClass(fixtureName)->SaveToFile(KEP::ToKepString(path)));
    return path;
  }
  // Writes a valid fixture as a JSON file; any writer error is shown in the failure message.
  QString WriteJson(const char* fileName, const char* fixtureName) {
    const QString path = dir.filePath(fileName);
    std::string error;
    EXPECT_TRUE(kel::SaveFixtureClassJsonFile(*ValidClass(fixtureName), KEP::ToKepString(path), error))
        << error;
    return path;
  }
  // Writes the bytes as they are, for damaged or hand-made files.
  QString WriteBytes(const char* fileName, const QByteArray& bytes) {
    const QString path = dir.filePath(fileName);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }
  // Returns the bytes of a valid class, as carried in the fixture MIME payload.
  static QByteArray Payload(const char* fixtureName) {
    std::string bytes;
    EXPECT_TRUE(ValidClass(fixtureName)->SaveToBytes(bytes));
    return QByteArray(bytes.data(), static_cast<int>(bytes.size()));
  }
  // URLs are set only when paths are given, so a payload-only drop carries no URL list.
  static std::unique_ptr<QMimeData> Data(const QStringList& paths, const QByteArray* payload = nullptr) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    if (!urls.isEmpty()) data->setUrls(urls);
    if (payload != nullptr) data->setData(TreeWorkSpaceModel::kFixtureMimeType, *payload);
    return data;
  }

  // Drags the data over the tree's viewport to the point and drops it there, as the library
  // list's drag does (a move only). True when the enter, move and drop were all accepted.
  static bool DragAndDrop(WorkspaceTree& tree, const QPoint& point, const QMimeData& data) {
    QDragEnterEvent enter(point, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree.viewport(), &enter);
    QDragMoveEvent move(point, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree.viewport(), &move);
    QDropEvent drop(point, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree.viewport(), &drop);
    // A refused drop leaves the drop event unaccepted even when the enter and move events were
    // accepted.
    return enter.isAccepted() && move.isAccepted() && drop.isAccepted();
  }

  // Puts the tree's model under the model tester and shows the tree; true once it is exposed.
  bool Show(WorkspaceTree& tree) {
    Watch(tree.Model());
    tree.resize(300, 300);
    tree.show();
    // Waiting until the window is exposed lets the tree lay out its rows before points are taken
    // from visualRect and the viewport height.
    return QTest::qWaitForWindowExposed(&tree);
  }

  QTemporaryDir dir;
};

TEST_F(WorkspaceDropTest, SyntheticDropAddsFilesInOrderThenThePayloadNoneSelected) {
  library.workspace = {ValidClass("Existing")};
  WorkspaceTree tree(nullptr, &library);
  ASSERT_TRUE(Show(tree));
  // A row is selected first, so the test can show that a drop leaves the selection unchanged.
  tree.selectionModel()->select(tree.Model()->RootItem()->child(0)->index(),
                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  const QByteArray payload = Payload("Dragged");
  const auto data =
      Data({WriteTwfix("one.twfix", "One"), WriteJson("two.json", "Two"), WriteTwfix("three.twfix", "Three"),
            dir.filePath("notes.txt")},
           &payload);

  // Dropped onto the existing fixture's row: the position does not matter.
  const QPoint onRow = tree.visualRect(tree.Model()->RootItem()->child(0)->index()).center();
  EXPECT_TRUE(DragAndDrop(tree, onRow, *data));
  EXPECT_EQ(ChildTexts(tree.Model()->RootItem()),
            QStringList(
                {"Existing, Velmora", "One, Velmora", "Two, Velmora", "Three, Velmora", "Dragged, Velmora"}));
  EXPECT_EQ(tree.selectionModel()->selectedRows(),
            QModelIndexList({tree.Model()->RootItem()->child(0)->index()}));

  // The empty area below the rows takes a drop the same way.
  const QPoint below(10, tree.viewport()->height() - 5);
  ASSERT_FALSE(tree.indexAt(below).isValid());
  const auto alone = Data({}, &payload);
  EXPECT_TRUE(DragAndDrop(tree, below, *alone));
  EXPECT_EQ(tree.Model()->RootItem()->rowCount(), 6);
  // The extra row is removed so that the next check starts again from five rows.
  tree.Model()->RootItem()->removeRow(5);

  // A bad payload is offered like a good one, but its drop adds nothing and is not accepted.
  const QByteArray cut = payload.left(payload.size() / 2);
  EXPECT_FALSE(DragAndDrop(tree, below, *Data({}, &cut)));
  EXPECT_EQ(tree.Model()->RootItem()->rowCount(), 5);

  // An opened file becomes the selected row; the delete action removes it.
  EXPECT_TRUE(tree.OpenFixtureFile(WriteTwfix("opened.TWFIX", "Opened")));
  EXPECT_EQ(tree.Model()->RootItem()->rowCount(), 6);
  EXPECT_EQ(tree.selectionModel()->selectedRows(),
            QModelIndexList({tree.Model()->RootItem()->child(5)->index()}));
  // Removing the selected row leaves the five earlier rows.
  tree.RemoveSelectedRows();
  EXPECT_EQ(tree.Model()->RootItem()->rowCount(), 5);
}

// A JSON file whose bytes are not UTF-8 is read in the ANSI code page (Windows-1252).
TEST_F(WorkspaceDropTest, JsonFileInAnsiTextLoads) {
  QFile utf8File(WriteJson("utf8.json", "Mod\xE9"));  // the builder takes ANSI text
  ASSERT_TRUE(utf8File.open(QIODevice::ReadOnly));
  QByteArray ansi = utf8File.readAll();
  // The JSON writer stored the name as the UTF-8 sequence checked here. Replacing it with the
  // single byte the builder was given makes the file invalid UTF-8.
  ASSERT_TRUE(ansi.contains("Mod\xC3\xA9")) << ansi.left(400).toStdString();
  ansi.replace("Mod\xC3\xA9", "Mod\xE9");
  auto model = MakeModel();
  // Loads the file with no selection model; the upper-case suffix is still read as JSON.
  const rw::ReadResult<kel::FixtureClass> read = model->LoadFixtureFile(WriteBytes("ansi.JSON", ansi), nullptr);
  ASSERT_TRUE(read) << read.Text();
  // The name comes back equal to the UTF-8 form the first file held.
  EXPECT_EQ(ChildTexts(model->RootItem()), QStringList({QString::fromUtf8("Mod\xC3\xA9, Velmora")}));
}

QByteArray VxfDataFile(const char* name) {
  // Reads a file from the VXF test data. If it cannot be opened the test fails and an empty array
  // is returned.
  QFile file(QStringLiteral(RW_TEST_DATA_DIR "/vxf/fixtures/") + QLatin1String(name));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
  return file.readAll();
}

// A VXF file dropped on the tree or opened: its report is given, every converted fixture is added
// (the first one selected when opened), and a file that gives none is refused with the reason.
TEST_F(WorkspaceDropTest, VxfFilesAddTheirConvertedFixturesAndGiveTheReport) {
  library.workspace = {ValidClass("Existing")};
  WorkspaceTree tree(nullptr, &library);
  Watch(tree.Model());
  // A report is emitted for each VXF file read, and a refusal for each file that adds nothing.
  QSignalSpy reports(tree.Model(), &TreeWorkSpaceModel::FixtureFileReport);
  QSignalSpy refused(tree.Model(), &TreeWorkSpaceModel::FixtureRefused);
  const QString several = WriteBytes("several.vxf", VxfDataFile("several.vxf"));

  // Six fixtures, of which the par and the hazer convert.
  EXPECT_TRUE(tree.Model()->dropMimeData(Data({several}).get(), Qt::CopyAction, -1, -1, QModelIndex()));
  EXPECT_EQ(ChildTexts(tree.Model()->RootItem()),
            QStringList({"Existing, Velmora", "Par 3, Velmora", "Hazer, Velmora"}));
  EXPECT_EQ(refused.size(), 0);
  ASSERT_EQ(reports.size(), 1);
  const QString report = reports.takeFirst().at(0).toString();
  // The report names the file and the fixture count, then gives a Result and Definition pair for
  // each fixture, every line ending in CRLF. The first fixture is unsupported and has an empty
  // definition.
  EXPECT_TRUE(report.startsWith("File: " + several + "\r\nContains: 6 fixtures\r\n\r\n"
                                "Result: Unsupported Fixture\r\nDefinition: \r\n"
                                "Result: OK\r\nDefinition: Handling mode: 3 Channel\r\n"))
      << report.toStdString();
  EXPECT_EQ(report.count("Result: "), 6);
  EXPECT_EQ(report.count("Definition: "), 6);
  EXPECT_TRUE(report.contains("Result: ERROR\r\n"));

  // Opened (the suffix in any letter case): the first converted fixture is selected.
  const QString upper = WriteBytes("PAR.VXF", VxfDataFile("par-rgb.vxf"));
  // The upper-case suffix is still read as VXF, and the open selects the first converted fixture,
  // the fourth row.
  const rw::ReadResult<kel::FixtureClass> opened = tree.OpenFixtureFile(upper);
  ASSERT_TRUE(opened) << opened.Text();
  EXPECT_EQ(KEP::ToUtf8String(opened->name.Text()), "Par RGB 7");
  EXPECT_EQ(tree.Model()->RootItem()->rowCount(), 4);
  EXPECT_EQ(tree.selectionModel()->selectedRows(), QModelIndexList({tree.Model()->RootItem()->child(3)->index()}));
  // takeFirst emptied the spy earlier, so this single report is the one from the open.
  EXPECT_EQ(reports.size(), 1);

  // Files that give no fixture add nothing and say why, dropped or opened; each still gives its
  // report.
  QByteArray laser = VxfDataFile("par-rgb.vxf");
  // Changing the class element makes the file's one fixture unsupported.
  laser.replace("<Class>Conventional</Class>", "<Class>Laser</Class>");
  const struct {
    QString path;
    const char* reason;
  } cases[] = {
      {WriteBytes("laser.vxf", laser), "none of its 1 fixtures was converted (Unsupported Fixture)"},
      {WriteBytes("empty.vxf", "<Fixtures/>"), "the file holds no \"Fixture\" element"},
      {WriteBytes("notes.vxf", "not XML"), "XML"},
      {dir.filePath("gone.vxf"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    reports.clear();
    refused.clear();
    EXPECT_FALSE(tree.Model()->dropMimeData(Data({c.path}).get(), Qt::CopyAction, -1, -1, QModelIndex()));
    ASSERT_EQ(refused.size(), 1);
    const QString message = refused.takeFirst().at(0).toString();
    EXPECT_TRUE(message.startsWith("\"" + c.path + "\" was not added: ")) << message.toStdString();
    EXPECT_TRUE(message.contains(c.reason)) << message.toStdString();
    const rw::ReadResult<kel::FixtureClass> read = tree.OpenFixtureFile(c.path);
    EXPECT_FALSE(read);
    // The refusal from the drop ends with the text that Open gives for the same file, so both word
    // the failure alike.
    EXPECT_TRUE(message.endsWith(QString::fromStdString(read.Text()))) << read.Text();
    // The drop and the open each give a report, even though no fixture results.
    EXPECT_EQ(reports.size(), 2);
    EXPECT_EQ(tree.Model()->RootItem()->rowCount(), 4);
  }
}

// A dropped file is taken as the Open command takes it: the suffix in any letter case.
TEST_F(WorkspaceDropTest, DroppedFilesAreTakenAsOpenTakesThemInAnyLetterCase) {
  WorkspaceTree tree(nullptr, &library);
  ASSERT_TRUE(Show(tree));
  QSignalSpy refused(tree.Model(), &TreeWorkSpaceModel::FixtureRefused);
  const struct {
    QString path;
    const char* fixture;
  } cases[] = {
      {WriteBytes("FOG.VXF", VxfDataFile("par-rgb.vxf")), "Par RGB 7"},
      {WriteBytes("Fog.vXf", VxfDataFile("par-rgb.vxf")), "Par RGB 7"},
      {WriteTwfix("ONE.TWFIX", "One"), "One"},
      {WriteTwfix("Two.TwFix", "Two"), "Two"},
      {WriteJson("THREE.JSON", "Three"), "Three"},
      {WriteJson("Four.jSoN", "Four"), "Four"},
  };
  const QPoint below(10, tree.viewport()->height() - 5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    // Each drop adds exactly one row at the end, named after the fixture in the file, whatever the
    // letter case of the suffix.
    const int rows = tree.Model()->RootItem()->rowCount();
    EXPECT_TRUE(DragAndDrop(tree, below, *Data({c.path})));
    ASSERT_EQ(tree.Model()->RootItem()->rowCount(), rows + 1);
    EXPECT_TRUE(tree.Model()->RootItem()->child(rows)->text().startsWith(QLatin1String(c.fixture) + ", "))
        << tree.Model()->RootItem()->child(rows)->text().toStdString();
  }
  EXPECT_EQ(refused.size(), 0);
}

// Every refused drop says why, in the words a refused Open uses for the same file.
TEST_F(WorkspaceDropTest, ARefusedDropIsReportedAsARefusedOpenIs) {
  WorkspaceTree tree(nullptr, &library);
  ASSERT_TRUE(Show(tree));
  QSignalSpy refused(tree.Model(), &TreeWorkSpaceModel::FixtureRefused);
  const QPoint below(10, tree.viewport()->height() - 5);
  const struct {
    QString path;
    const char* reason;
  } cases[] = {
      {WriteBytes("notes.txt", "fixture"), "the file is not a \".twfix\", \".json\" or \".vxf\" fixture file"},
      {WriteBytes("no-suffix", "fixture"), "the file is not a \".twfix\", \".json\" or \".vxf\" fixture file"},
      {dir.filePath("GONE.TWFIX"), ""},
      {WriteBytes("OTHER.JSON", "{\"colour\": [1, 2, 3]}"), ""},
      {WriteBytes("NOTES.VXF", "not XML"), "XML"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    refused.clear();
    // The drop is refused and emits FixtureRefused once. Opening the same file emits it once more,
    // with identical text.
    EXPECT_FALSE(DragAndDrop(tree, below, *Data({c.path})));
    ASSERT_EQ(refused.size(), 1);
    const QString dropped = refused.takeFirst().at(0).toString();
    EXPECT_TRUE(dropped.startsWith("\"" + c.path + "\" was not added: ")) << dropped.toStdString();
    EXPECT_TRUE(dropped.contains(QLatin1String(c.reason))) << dropped.toStdString();
    EXPECT_FALSE(tree.OpenFixtureFile(c.path));
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(refused.takeFirst().at(0).toString(), dropped);
  }
  // An address that names no file on this computer is refused with its reason too, and a refused
  // file does not keep the good one beside it out.
  auto mixed = std::make_unique<QMimeData>();
  mixed->setUrls({QUrl(QStringLiteral("https://example.com/fog.vxf")),
                  QUrl::fromLocalFile(WriteTwfix("good.twfix", "Good"))});
  // The drop as a whole is accepted because one file was added, while the non-local URL alone is
  // refused.
  EXPECT_TRUE(DragAndDrop(tree, below, *mixed));
  EXPECT_EQ(ChildTexts(tree.Model()->RootItem()), QStringList({"Good, Velmora"}));
  ASSERT_EQ(refused.size(), 1);
  EXPECT_TRUE(refused.at(0).at(0).toString().startsWith("\"https://example.com/fog.vxf\" was not added: "))
      << refused.at(0).at(0).toString().toStdString();
}

TEST_F(WorkspaceDropTest, OnlyFilesAndThePayloadAreOffered) {
  auto model = MakeModel();
  const auto text = std::make_unique<QMimeData>();
  text->setText("fixture");
  // Plain text is refused before any drop happens.
  EXPECT_FALSE(model->canDropMimeData(text.get(), Qt::CopyAction, -1, -1, QModelIndex()));
  // Files are offered whatever their names: the drop itself says why one is refused.
  EXPECT_TRUE(model->canDropMimeData(Data({dir.filePath("a.TWFIX"), dir.filePath("b.txt")}).get(),
                                     Qt::CopyAction, -1, -1, QModelIndex()));
  EXPECT_TRUE(
      model->canDropMimeData(Data({dir.filePath("a.vxf")}).get(), Qt::MoveAction, -1, -1, QModelIndex()));
  const QByteArray empty;
  // An empty payload is still offered at any row and column; it is refused only when actually
  // dropped.
  EXPECT_TRUE(model->canDropMimeData(Data({}, &empty).get(), Qt::MoveAction, 3, 0, QModelIndex()));
}

TEST_F(WorkspaceDropTest, BadPayloadsAndFilesAddNothingAndAreReported) {
  const QByteArray good = Payload("Good");
  QByteArray badHeader = good;
  // Flipping bits of the first byte damages the stream header.
  badHeader[0] = static_cast<char>(badHeader[0] ^ 0x5A);
  QByteArray oldVersion = good;
  const std::int32_t version = 11;
  // Writing record version 11 just after the header turns the good payload into one of an older
  // version.
  std::memcpy(oldVersion.data() + KEPCore::stream::kHeaderSize, &version, sizeof version);
  // Fifteen bytes: a run that is not valid UTF-8, followed by JSON text.
  const QByteArray notUtf8("\xFF\xFE\xC3\x28{\"name\":\"x\"}", 15);
  const QByteArray fixtureLikeJson("{\"name\":\"x\",\"modes\":[]}");

  struct Case {
    const char* what;
    QByteArray payload;
    QStringList files;
  };
  const std::vector<Case> cases = {
      {"empty payload", QByteArray(), {}},
      {"truncated payload", good.left(good.size() / 2), {}},
      {"header only", good.left(static_cast<int>(KEPCore::stream::kHeaderSize)), {}},
      {"bad header", badHeader, {}},
      {"old record version", oldVersion, {}},
      {"JSON as payload", fixtureLikeJson, {}},
      {"invalid UTF-8 as payload", notUtf8, {}},
      {"oversized payload", QByteArray(TreeWorkSpaceModel::kMaxPayloadBytes + 1, '\0'), {}},
      {"truncated file", QByteArray(), {WriteBytes("cut.twfix", good.left(40))}},
      {"non-fixture JSON file", QByteArray(), {WriteBytes("other.json", "{\"colour\": [1, 2, 3]}")}},
      {"invalid UTF-8 JSON file", QByteArray(), {WriteBytes("bad.json", notUtf8)}},
      {"missing file", QByteArray(), {dir.filePath("gone.twfix")}},
      {"VXF file", QByteArray(), {WriteBytes("fixtures.vxf", "<xml/>")}},
  };
  auto model = MakeModel();
  QSignalSpy refused(model.get(), &TreeWorkSpaceModel::FixtureRefused);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    refused.clear();
    // A case uses its payload only when it has no files, so each drop offers a single source.
    const auto data = Data(c.files, c.files.isEmpty() ? &c.payload : nullptr);
    EXPECT_FALSE(model->dropMimeData(data.get(), Qt::MoveAction, -1, -1, QModelIndex()));
    EXPECT_EQ(model->RootItem()->rowCount(), 0);
    // Each bad source adds no row and emits exactly one FixtureRefused.
    EXPECT_EQ(refused.size(), 1);
  }

  // A bad file does not keep a good payload of the same drop out.
  refused.clear();
  const auto mixed = Data({dir.filePath("gone.json")}, &good);
  // The good payload is added and the drop accepted, while the missing file beside it is still
  // reported once.
  EXPECT_TRUE(model->dropMimeData(mixed.get(), Qt::CopyAction, -1, -1, QModelIndex()));
  EXPECT_EQ(ChildTexts(model->RootItem()), QStringList({"Good, Velmora"}));
  EXPECT_EQ(refused.size(), 1);
}

}  // namespace
}  // namespace rwtest

namespace rwtest {
namespace {

TEST(FixtureFileEntry, KeepsTheFirstClassReadAndAReport) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString native = dir.filePath("spot.twfix");
  ASSERT_TRUE(ValidClass("Spot")->SaveToFile(KEP::ToKepString(native)));
  const QString json = dir.filePath("spot.twfixjson");
  std::string error;
  ASSERT_TRUE(kel::SaveFixtureClassJsonFile(*ValidClass("Json"), KEP::ToKepString(json), error));
  auto failing = ValidFixture("Broken");
  failing->GetMode(0)->AddCell(MakeCell("x", {MakeAttribute(1, 0, -1)}));
  const QString failingJson = dir.filePath("broken.json");
  ASSERT_TRUE(kel::SaveFixtureClassJsonFile(*ClassOf(*failing), KEP::ToKepString(failingJson), error));

  FixtureFileEntry nativeEntry(native);
  // The entry's text is the file line.
  EXPECT_EQ(nativeEntry.text(), "File: " + native);
  ASSERT_NE(nativeEntry.GetFixtureClass(), nullptr);
  // Report starts with the class dump, name first.
  EXPECT_TRUE(nativeEntry.Report().startsWith("Name: Spot"));

  FixtureFileEntry jsonEntry(json);
  ASSERT_NE(jsonEntry.GetFixtureClass(), nullptr);
  // The .twfixjson file is read as JSON, and ReadReport ends with the integrity result.
  EXPECT_TRUE(jsonEntry.ReadReport().endsWith("Integrity Check: Success \r\n"));

  // A class that fails its check is reported, not kept; an unreadable file neither.
  FixtureFileEntry failingEntry(failingJson);
  EXPECT_EQ(failingEntry.GetFixtureClass(), nullptr);
  // The class that fails its check is not kept. ReadReport still ends with the failed result,
  // while Report gives only the error line.
  EXPECT_TRUE(failingEntry.ReadReport().endsWith("Integrity Check: Failed \r\n"));
  EXPECT_EQ(failingEntry.Report(), "ERROR reading file\r\n");
  FixtureFileEntry missing(dir.filePath("gone.twfix"));
  EXPECT_EQ(missing.GetFixtureClass(), nullptr);
  // A missing file keeps no class but still leaves a non-empty ReadReport.
  EXPECT_FALSE(missing.ReadReport().isEmpty());
}

TEST(FixtureFileEntry, VxfFileKeepsEveryConvertedFixtureAndReportsEachResult) {
  const QString several = QStringLiteral(RW_TEST_DATA_DIR "/vxf/fixtures/several.vxf");
  FixtureFileEntry entry(several);
  EXPECT_EQ(entry.text(), "File: " + several);
  // Two of the six fixtures convert, and both are retained in file order.
  ASSERT_EQ(entry.RetainedClasses().size(), 2u);
  EXPECT_EQ(KEP::ToUtf8String(entry.RetainedClasses()[1]->name.Text()), "Hazer");
  // GetFixtureClass is the first retained class, so Report dumps the par.
  ASSERT_EQ(entry.GetFixtureClass(), entry.RetainedClasses()[0].get());
  EXPECT_TRUE(entry.Report().startsWith("Name: Par 3"));
  EXPECT_TRUE(entry.ReadReport().startsWith("File: " + several + "\r\nContains: 6 fixtures\r\n\r\nResult: "));
  // The converted class's definition text ends with its dump.
  EXPECT_TRUE(entry.ReadReport().contains("Result: OK\r\nDefinition: Handling mode: 3 Channel\r\n"));
  EXPECT_TRUE(entry.ReadReport().contains("Name: Hazer"));
  // A file from which some fixtures converted carries S_OK as its failure code.
  EXPECT_EQ(entry.Failure().code, S_OK);

  // Read as VXF by an explicit suffix; a file that is not XML keeps no class and says why.
  QTemporaryDir dir;
  const QString notXml = dir.filePath("notes.txt");
  QFile file(notXml);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not XML");
  file.close();
  // The explicit "vxf" argument makes the .txt file be read as VXF.
  FixtureFileEntry refused(notXml, QStringLiteral("vxf"));
  EXPECT_TRUE(refused.RetainedClasses().empty());
  EXPECT_EQ(refused.GetFixtureClass(), nullptr);
  EXPECT_TRUE(FAILED(refused.Failure().code));
  // The read report is the file line followed by the failure text, each ending in CRLF.
  EXPECT_EQ(refused.ReadReport(),
            "File: " + notXml + "\r\n" + QString::fromStdString(refused.Failure().text) + "\r\n");
  EXPECT_EQ(refused.Report(), "ERROR reading file\r\n");
}

TEST(FixtureNodeReport, DumpsTheClassWithItsCheckAndJson) {
  EnsureApplication();
  FixtureNode node(ValidClass("Spot").get(), nullptr, false);
  const QString report = node.Report();
  EXPECT_TRUE(report.startsWith("Name: Spot"));
  // The report holds the class dump, then the check result, then the class as JSON.
  EXPECT_TRUE(report.contains("Integrity Check: Success\r\nJSON\r\n{"));
  node.SetFixtureClass(nullptr);
  // Without a class the report is only the error line.
  EXPECT_EQ(node.Report(), "ERROR \r\n");
  // After the class was cleared, UpdateFixtureClass still returns a class, and the check then
  // passes.
  EXPECT_NE(node.UpdateFixtureClass(), nullptr);
  EXPECT_TRUE(node.CheckIntegrity());
}

}  // namespace
}  // namespace rwtest
