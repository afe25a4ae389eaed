// The action sets of the workspace tree's node kinds.
#include "editor/actions/NodeActions.h"

#include <QTextDocument>
#include <QTextEdit>
#include <QTreeView>
#include <sstream>

#include "editor/data/Fixture.h"
#include "editor/data/QtText.h"
#include "editor/workspace/TreeWorkSpaceModel.h"
#include "fixture/json/FixtureClassJson.h"
#include "platform/Assert.h"

namespace {

// Index of the paste entry in the menus of cells, modes and fixtures.
constexpr int kPasteEntry = IActions::kPaste;
// Index of the paste entry in the one-entry menus of the "Wheels" group and the empty area.
constexpr int kOnlyEntry = 0;

// All entries enabled but the paste entry, which needs a copy held by the child kind.
std::vector<bool> WithPasteEntry(std::vector<bool> entries, std::size_t pasteEntry, IActions* childActions) {
  // When the check fails, the entries come back unchanged rather than indexing past the end.
  if (!RW_ASSERT_MSG(pasteEntry < entries.size(), "the menu has its paste entry")) return entries;
  // For example, a cell menu's "Paste Attribute" is enabled only after the attribute actions have
  // copied an attribute.
  entries[pasteEntry] = childActions != nullptr && childActions->HasCopy();
  return entries;
}

// Removes the node's own row (with its subtree); the node is deleted.
void RemoveNodeRow(QStandardItem* node) {
  if (node == nullptr) return;
  QStandardItem* parent = node->parent();
  // Top-level rows of a QStandardItemModel have no parent item, so their row is removed through
  // the model's invisible root item.
  if (parent == nullptr && node->model() != nullptr) parent = node->model()->invisibleRootItem();
  // removeRow deletes the item and its subtree, so callers must drop their pointer to the node
  // afterwards.
  if (parent != nullptr) parent->removeRow(node->row());
}

// Moves a set channel (0 or more) by delta; a channel that would fall below 0 becomes none.
int Shift(int channel, int delta) {
  // A channel below 0 means none, and it stays none whatever the delta: Shift(-1, 5) gives -1.
  if (channel < 0) return channel;
  const int moved = channel + delta;
  // Shift(3, 4) gives 7, while Shift(3, -5) would give -2 and becomes -1.
  return moved < 0 ? -1 : moved;
}

void ShiftChannels(Fe::Attribute& attribute, int delta) {
  attribute.SetCoarse(Shift(attribute.GetCoarse(), delta));
  attribute.SetFine(Shift(attribute.GetFine(), delta));
}

// The lowest channel the cell's attributes use, counting only attributes that have channels;
// none (-1) when no attribute has one.
int LowestUsedChannel(const Fe::Cell& cell) {
  int lowest = -1;
  for (const Fe::Attribute& attribute : cell.GetAttributes()) {
    const int channel = attribute.MinChannel();
    // For attributes whose lowest channels are -1, 4 and 2, the result is 2.
    if (channel >= 0 && (lowest < 0 || channel < lowest)) lowest = channel;
  }
  return lowest;
}

}  // namespace

// ----- attributes

AttributeActions::AttributeActions() : Actions(nullptr) {
  mMenuList = QStringList{"Delete Attribute", "Duplicate Attribute", "Copy Attribute"};
}

void AttributeActions::Delete() {
  if (mItem == nullptr) return;
  FixtureCellNode* cellNode = mItem->GetCellNode();
  Fe::Cell* cell = cellNode != nullptr ? cellNode->GetCell() : nullptr;
  // The node's row doubles as the attribute's index in the cell, so a row outside the list leaves
  // the data untouched.
  const int row = mItem->row();
  // The data goes first: nothing that the row removal sets off (a new selection, a new pane)
  // finds the attribute that is going.
  if (cell != nullptr && row >= 0 && row < static_cast<int>(cell->GetAttributes().size())) {
    cell->GetAttributes().erase(cell->GetAttributes().begin() + row);
  }
  RemoveNodeRow(mItem);
  // The item was deleted with its row, and a later call must not reach it.
  mItem = nullptr;
  if (cellNode != nullptr && cellNode->GetModeNode() != nullptr) cellNode->GetModeNode()->OnNodeTextChanged();
}

void AttributeActions::Copy() {
  const Fe::Attribute* attribute = mItem != nullptr ? mItem->GetAttribute() : nullptr;
  if (attribute == nullptr) return;
  auto copy = std::make_unique<Fe::Attribute>(*attribute);
  // The copy is moved to start at channel 0. A coarse/fine pair on 7 and 8 becomes 0 and 1, and an
  // unset channel stays -1.
  if (copy->GetCoarse() >= 0) copy->SetCoarse(0);
  if (copy->GetFine() >= 0) copy->SetFine(1);
  mAttributeCopy = std::move(copy);
}

void AttributeActions::TakeCopy(Fe::FixtureEditorDataItem*& item) {
  if (!mAttributeCopy) return;
  const Fe::Cell* cell = mParentItem != nullptr ? mParentItem->GetCell() : nullptr;
  // The copy goes one past the target cell's highest channel. If that cell ends at 5, the shift is
  // 6 and the pair lands on 6 and 7. With no cell, the highest is -1 and the shift is 0.
  const int highest = cell != nullptr ? cell->MaxChannel() : -1;
  auto copy = std::make_unique<Fe::Attribute>(*mAttributeCopy);
  ShiftChannels(*copy, highest + 1);
  // Returning here leaves item null, so InsertCopy does nothing. The held copy stays for a later
  // paste.
  if (copy->GetCoarse() > Fe::kMaxChannel || copy->GetFine() > Fe::kMaxChannel) return;
  item = copy.release();
}

// ----- cells

CellActions::CellActions(AttributeActions* attributeActions) : Actions(attributeActions) {
  mMenuList = QStringList{"Delete Cell", "Duplicate Cell", "Copy Cell", "Paste Attribute"};
}

void CellActions::Delete() {
  if (mItem == nullptr) return;
  FixtureModeNode* modeNode = mItem->GetModeNode();
  Fe::Mode* mode = modeNode != nullptr ? modeNode->GetMode() : nullptr;
  const int row = mItem->row();
  // As with attributes, the node row is taken as the cell's index in the mode.
  if (mode != nullptr && row >= 0 && row < mode->GetCellCount()) mode->RemoveCell(row);
  if (modeNode != nullptr) modeNode->OnNodeTextChanged();
  RemoveNodeRow(mItem);
  mItem = nullptr;
}

void CellActions::Copy() {
  const Fe::Cell* cell = mItem != nullptr ? mItem->GetCell() : nullptr;
  if (cell == nullptr) return;
  auto copy = std::make_unique<Fe::Cell>(*cell);
  // The copy is moved so that its lowest used channel is 0. Attributes on 10/11 and 12 become 0/1
  // and 2. A lowest of 0, or -1 when no attribute has a channel, leaves it as it is.
  const int lowest = LowestUsedChannel(*copy);
  if (lowest > 0) {
    for (Fe::Attribute& attribute : copy->GetAttributes()) ShiftChannels(attribute, -lowest);
  }
  mCellCopy = std::move(copy);
}

void CellActions::TakeCopy(Fe::FixtureEditorDataItem*& item) {
  if (!mCellCopy) return;
  const Fe::Mode* mode = mParentItem != nullptr ? mParentItem->GetMode() : nullptr;
  // The copy keeps channels from 0, so its highest channel plus the shift is where the pasted cell
  // would end.
  const int highest = mode != nullptr ? mode->MaxChannel() : -1;
  // The cell must end within the 512 channels of a universe (a fine channel that a one-channel
  // attribute keeps unused counts too: no channel above 511 is ever made).
  if (highest + 1 + mCellCopy->MaxChannel() > Fe::kMaxChannel) return;
  auto copy = std::make_unique<Fe::Cell>(*mCellCopy);
  for (Fe::Attribute& attribute : copy->GetAttributes()) {
    ShiftChannels(attribute, highest + 1);
    // An attribute past the limit drops the whole copy; the unique_ptr frees it, and item stays
    // null.
    if (attribute.GetCoarse() > Fe::kMaxChannel || attribute.GetFine() > Fe::kMaxChannel) return;
  }
  item = copy.release();
}

std::vector<bool> CellActions::EnabledEntries() {
  return WithPasteEntry(IActions::EnabledEntries(), kPasteEntry, mChildActions);
}

// ----- modes

FixtureModeActions::FixtureModeActions(CellActions* cellActions) : Actions(cellActions) {
  mMenuList = QStringList{"Delete Mode", "Duplicate Mode", "Copy Mode", "Paste Cell"};
}

void FixtureModeActions::Delete() {
  if (mItem == nullptr) return;
  FixtureNode* fixtureNode = mItem->GetFixtureNode();
  const int row = mItem->row();
  // The row is checked against the fixture's mode count before removal; the row goes in any case.
  if (fixtureNode != nullptr && row >= 0 && row < fixtureNode->GetFixture()->GetModeCount()) {
    fixtureNode->GetFixture()->RemoveMode(row);
  }
  RemoveNodeRow(mItem);
  mItem = nullptr;
}

void FixtureModeActions::Copy() {
  const Fe::Mode* mode = mItem != nullptr ? mItem->GetMode() : nullptr;
  if (mode == nullptr) return;
  auto copy = std::make_unique<Fe::Mode>(*mode);
  // A mode named "Basic" is held as "Basic copy".
  copy->SetName(KEP::ToKepString(Fe::ToQString(mode->GetName()) + QStringLiteral(" copy")));
  mModeCopy = std::move(copy);
}

void FixtureModeActions::TakeCopy(Fe::FixtureEditorDataItem*& item) {
  // Each take makes a new mode from the held one, so the same copy can be pasted or duplicated
  // repeatedly.
  if (mModeCopy) item = new Fe::Mode(*mModeCopy);
}

std::vector<bool> FixtureModeActions::EnabledEntries() {
  return WithPasteEntry(IActions::EnabledEntries(), kPasteEntry, mChildActions);
}

// ----- fixtures

FixtureActions::FixtureActions(FixtureModeActions* modeActions, bool privileged) : Actions(modeActions) {
  mMenuList = QStringList{"Delete Fixture", "Duplicate Fixture", "Copy Fixture", "Paste Mode"};
  // This text sits at position kExtra, which RunMenuEntry checks before showing the JSON.
  if (privileged) mMenuList << QStringLiteral("View As JSON");
}

void FixtureActions::Delete() {
  // Only the tree row is removed here; no fixture data call is made.
  RemoveNodeRow(mItem);
  mItem = nullptr;
}

void FixtureActions::Copy() {
  if (mItem == nullptr) return;
  const rw::ComPtr<kel::FixtureClass> built(mItem->GetFixture()->ToFixtureClass());
  // mFixtureCopy gets its own FixtureClass built from the converted one, so later edits to the
  // fixture do not reach the held copy.
  mFixtureCopy = rw::ComPtr<kel::FixtureClass>(new kel::FixtureClass(*built));
}

std::vector<bool> FixtureActions::EnabledEntries() {
  return WithPasteEntry(IActions::EnabledEntries(), kPasteEntry, mChildActions);
}

void FixtureActions::RunMenuEntry(int index, FixtureEditorWidget* pane) {
  // Entries 0 to 3 keep the standard handling.
  if (index != kExtra) return IActions::RunMenuEntry(index, pane);
  // A standard user's menu has only four texts, so index 4 does nothing.
  if (mMenuList.size() <= kExtra) return;  // "View As JSON" is offered to privileged users only
  ExtraEntry(pane);
  // ExtraEntry runs first, and the JSON window follows it.
  ViewAsJson();
}

QMainWindow* FixtureActions::ViewAsJson() {
  if (mItem == nullptr) return nullptr;
  // The class is refreshed from the node before serialising, so the text shows the fixture as
  // currently edited.
  kel::FixtureClass* fixtureClass = mItem->UpdateFixtureClass();
  if (fixtureClass == nullptr) return nullptr;
  std::ostringstream json;
  kel::FixtureClassToJson(*fixtureClass, json);
  // The window has no parent, and WA_DeleteOnClose makes Qt delete it when it closes; after that,
  // the returned pointer no longer refers to a live window.
  auto* window = new QMainWindow();
  window->setAttribute(Qt::WA_DeleteOnClose);
  auto* view = new QTextEdit(window);
  // Parenting the document to the view deletes it together with the view.
  view->setDocument(new QTextDocument(QString::fromStdString(json.str()), view));
  view->setReadOnly(true);
  window->setCentralWidget(view);
  window->show();
  return window;
}

// ----- wheels

WheelActions::WheelActions() : Actions(nullptr) {
  mMenuList = QStringList{"Delete Wheel", "Duplicate Wheel", "Copy Wheel"};
}

void WheelActions::Delete() {
  if (mItem == nullptr) return;
  FixtureNode* fixtureNode = mItem->GetFixtureNode();
  const int row = mItem->row();
  if (fixtureNode != nullptr && row >= 0 && row < fixtureNode->GetFixture()->GetWheelCount()) {
    fixtureNode->GetFixture()->RemoveWheel(row);
  }
  RemoveNodeRow(mItem);
  mItem = nullptr;
}

void WheelActions::Copy() {
  const Fe::AttributeValuesList* wheel = mItem != nullptr ? mItem->GetWheel() : nullptr;
  if (wheel != nullptr) mWheelCopy = std::make_unique<Fe::AttributeValuesList>(*wheel);
}

void WheelActions::TakeCopy(Fe::FixtureEditorDataItem*& item) {
  if (!mWheelCopy) return;
  FixtureNode* fixtureNode = mParentItem != nullptr ? mParentItem->GetFixtureNode() : nullptr;
  // A name that differs from a wheel's only in letter case is taken too.
  const auto taken = [fixtureNode](const KEP::String& name) {
    return fixtureNode != nullptr && fixtureNode->GetFixture()->HasWheelNamed(name);
  };
  const QString base = Fe::ToQString(mWheelCopy->GetName()) + QStringLiteral(" copy");
  KEP::String name = KEP::ToKepString(base);
  // A wheel "Gobo" pastes as "Gobo copy", then "Gobo copy1", "Gobo copy2" and so on, until a free
  // name is found.
  for (int n = 1; taken(name); ++n) name = KEP::ToKepString(base + QString::number(n));
  auto copy = std::make_unique<Fe::AttributeValuesList>(*mWheelCopy);
  copy->SetName(name);
  item = copy.release();
}

WheelsActions::WheelsActions(WheelActions* wheelActions) : Actions(wheelActions) {
  mMenuList = QStringList{"Paste Wheel"};
}

std::vector<bool> WheelsActions::EnabledEntries() {
  // The single entry is enabled by the wheel actions' HasCopy.
  return WithPasteEntry(IActions::EnabledEntries(), kOnlyEntry, mChildActions);
}

void WheelsActions::RunMenuEntry(int index, FixtureEditorWidget* pane) {
  // Index 0 here means paste, not the standard Delete; other indexes do nothing.
  if (index == kOnlyEntry) Paste(pane);
}

// ----- the empty area

DefaultActions::DefaultActions() : Actions(nullptr) { mMenuList = QStringList{"Paste Fixture"}; }

void DefaultActions::InsertCopy(FixtureEditorWidget*, Fe::FixtureEditorDataItem* item) {
  // The handed item is discarded. The pasted fixture comes from the FixtureActions' held class
  // instead.
  delete item;
  auto* fixtureActions = dynamic_cast<FixtureActions*>(mChildActions);
  kel::FixtureClass* held = fixtureActions != nullptr ? fixtureActions->HeldClass() : nullptr;
  auto* model = mView != nullptr ? dynamic_cast<TreeWorkSpaceModel*>(mView->model()) : nullptr;
  // Without a held class or a TreeWorkSpaceModel behind the view, nothing is added.
  if (held == nullptr || model == nullptr) return;
  // A new class is made from the held one, so the held class stays available for further pastes.
  const rw::ComPtr<kel::FixtureClass> copy(new kel::FixtureClass(*held));
  model->AddFixtureNode(copy.get(), mView->selectionModel(), false);
}

std::vector<bool> DefaultActions::EnabledEntries() {
  // The child set here is taken as FixtureActions, so the entry follows whether it reports a copy.
  return WithPasteEntry(IActions::EnabledEntries(), kOnlyEntry, mChildActions);
}

void DefaultActions::RunMenuEntry(int index, FixtureEditorWidget* pane) {
  if (index == kOnlyEntry) Paste(pane);
}
