// The fixture node of the workspace tree.
#include "editor/workspace/FixtureNode.h"

#include <QFont>
#include <sstream>

#include "editor/data/Fixture.h"
#include "editor/data/Mode.h"
#include "editor/data/QtText.h"
#include "editor/panes/FixtureWidget.h"
#include "editor/workspace/FixtureChildNodes.h"
#include "editor/workspace/WorkspaceLibrary.h"
#include "fixture/json/FixtureClassJson.h"
#include "platform/Assert.h"

namespace {

std::unique_ptr<Fe::Fixture> EditableCopy(kel::FixtureClass* fixtureClass) {
  // When the assertion reports a null class, a copy with an empty name is made instead, so
  // mFixture is never null and Label and the checks can use it.
  if (!RW_ASSERT_MSG(fixtureClass != nullptr, "a fixture node needs a fixture class"))
    return std::make_unique<Fe::Fixture>(std::string());
  return std::make_unique<Fe::Fixture>(*fixtureClass);
}

}  // namespace

FixtureNode::FixtureNode(kel::FixtureClass* fixtureClass, WorkspaceLibrary* library, bool preview)
    : mClass(fixtureClass), mFixture(EditableCopy(fixtureClass)), mLibrary(library) {
  // Label, preview, check and children all need mFixture, which the initialiser list has already
  // made.
  setText(Label());
  SetPreview(preview);
  Validate();
  BuildChildren();
}

FixtureNode::~FixtureNode() = default;

QString FixtureNode::Label() const {
  return Fe::ToQString(mFixture->GetName()) + QStringLiteral(", ") +
         Fe::ToQString(mFixture->GetManufacturer());
}

void FixtureNode::SetFixtureClass(kel::FixtureClass* fixtureClass) { mClass = fixtureClass; }

QString FixtureNode::Report() {
  if (!mClass) return QStringLiteral("ERROR \r\n");
  std::ostringstream text;
  mClass->DumpText(text);
  std::ostringstream ignored;
  // The check's own lines go to a discarded stream, so only its verdict line is in the report.
  const bool passed = mClass->definition.IntegrityCheck(ignored);
  text << "Integrity Check: " << (passed ? "Success" : "Failed") << "\r\n";
  text << "JSON\r\n";
  kel::FixtureClassToJson(*mClass, text);
  return QString::fromStdString(text.str());
}

kel::FixtureClass* FixtureNode::UpdateFixtureClass() {
  // The class built from the copy replaces mClass, so Report afterwards describes the edited
  // fixture, not the one the node was made from.
  mClass = rw::ComPtr<kel::FixtureClass>(mFixture->ToFixtureClass());
  return mClass.get();
}

FixtureEditorWidget* FixtureNode::CreateEditor(QWidget* parent) {
  // The pane edits mFixture itself; mClass stays as it was until UpdateFixtureClass.
  return new FixtureWidget(mFixture.get(), mLibrary, mPreview, parent);
}

void FixtureNode::OnDataChanged() {
  BuildChildren();
  OnNodeTextChanged();
  // An edited node stops being a preview, so AddFixtureNode no longer removes it as the last
  // preview row, and SyncWorkspaceFromTree saves it.
  SetPreview(false);
}

void FixtureNode::OnNodeTextChanged() { setText(Label()); }

void FixtureNode::StoreAttrState() {
  for (int row = 0; row < rowCount(); ++row) {
    // The "Wheels" row fails the cast and is skipped; only mode rows hold state values.
    if (auto* modeNode = dynamic_cast<FixtureModeNode*>(child(row))) modeNode->StoreAttrState();
  }
}

bool FixtureNode::CheckIntegrity() const {
  std::ostringstream ignored;
  return mFixture->CheckIntegrity(ignored);
}

bool FixtureNode::Validate() {
  // The failed check is tested first, so a failing fixture is light red even when it matches a
  // stored one.
  if (!CheckIntegrity()) {
    setBackground(QBrush(FailedColour()));
    return false;
  }
  if (FindInLibrary(WorkspaceLibrary::kProductionStore, true) ||
      FindInLibrary(WorkspaceLibrary::kActiveCloudStore, true)) {
    setBackground(QBrush(StoredColour()));
    return true;
  }
  // The empty brush clears a colour left by an earlier Validate.
  setBackground(QBrush());
  return true;
}

bool FixtureNode::FindInLibrary(int store, bool withNameAndManufacturer) {
  if (mLibrary == nullptr) return false;
  // Without the flag both pointers are null, so the match rests on the GUID alone.
  const KEP::String* name = withNameAndManufacturer ? &mFixture->GetName() : nullptr;
  const KEP::String* manufacturer = withNameAndManufacturer ? &mFixture->GetManufacturer() : nullptr;
  return mLibrary->MatchesStoredFixture(mFixture->GetGuid(), store, name, manufacturer);
}

bool FixtureNode::HasStoredGuid() {
  if (mLibrary == nullptr) return false;
  const std::vector<sys::ClassId>& history = mFixture->GetIdHistory();
  // The earlier GUIDs are tried from the newest to the oldest, and the current GUID last.
  for (auto id = history.rbegin(); id != history.rend(); ++id) {
    if (mLibrary->ActiveDatabaseHasGuid(*id)) return true;
  }
  return mLibrary->ActiveDatabaseHasGuid(mFixture->GetGuid());
}

void FixtureNode::AddChildItem(Fe::AbstractViewData* item) {
  if (item == nullptr) return;
  auto* mode = dynamic_cast<Fe::Mode*>(item);
  if (!RW_ASSERT_MSG(mode != nullptr, "a fixture node takes modes only")) {
    // The node took the item over and has nowhere to put it, so it is deleted.
    delete item;
    return;
  }
  mFixture->AddMode(mode);
  // Modes come first, so the new mode's row is its position among the modes.
  auto* modeNode = new FixtureModeNode();
  // For example, with two modes and "Wheels" at row 2, the count after AddMode is 3, so the node
  // goes in at row 2 and "Wheels" moves to row 3. The node is built only after insertion, since it
  // finds its mode by its row.
  insertRow(mFixture->GetModeCount() - 1, modeNode);
  modeNode->Build();
}

void FixtureNode::SetPreview(bool preview) {
  mPreview = preview;
  QFont itemFont = font();
  // Only italic is changed; the font's other settings stay.
  itemFont.setItalic(preview);
  setFont(itemFont);
}

void FixtureNode::BuildChildren() {
  // Modes are appended first, at rows 0 to n-1, then "Wheels" at row n, which matches the row rule
  // that AddChildItem relies on.
  removeRows(0, rowCount());
  for (int i = 0; i < mFixture->GetModeCount(); ++i) {
    AppendBuiltChild<FixtureModeNode>(*this);
  }
  if (mFixture->GetWheelCount() > 0) {
    AppendBuiltChild<AttrValuesNode>(*this);
  }
}

FixtureNode* OwningFixtureNode(QStandardItem* item) {
  // The walk starts at the item itself, so a fixture node returns itself; from an attribute it
  // passes the cell and the mode. It ends at a top-level item, whose parent is null.
  for (; item != nullptr; item = item->parent()) {
    if (auto* node = dynamic_cast<FixtureNode*>(item)) return node;
  }
  return nullptr;
}
