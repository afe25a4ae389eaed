// The nodes below a fixture node.
#include "editor/workspace/FixtureChildNodes.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "editor/data/Attribute.h"
#include "editor/data/AttributeValuesList.h"
#include "editor/data/Cell.h"
#include "editor/data/Fixture.h"
#include "editor/data/Mode.h"
#include "editor/data/QtText.h"
#include "editor/panes/AttributesWidget.h"
#include "editor/panes/CellWidget.h"
#include "editor/panes/FixtureEditorWidget.h"
#include "editor/panes/ModeWidget.h"
#include "editor/panes/WheelWidget.h"
#include "editor/workspace/FixtureNode.h"
#include "fixture/AttributeTypes.h"
#include "platform/Assert.h"

namespace {

// The largest 32-bit unsigned value: a stored state value of 0 is 0 percent, and this value is 100
// percent.
constexpr double kFullFraction = 4294967295.0;

// The DMX full scale of an attribute: 255 for one channel, 65535 for more (or none).
int FullScale(const Fe::Attribute& attribute) { return attribute.GetChannelCount() == 1 ? 255 : 65535; }

template <class Node>
Node* ParentAs(const QStandardItem& item) {
  // Returns the item's parent cast to Node, or null for a top-level item or a parent of another
  // type.
  return dynamic_cast<Node*>(item.parent());
}

// Removes an owned editor item that a node could not take.
void DropItem(Fe::AbstractViewData* item) { delete item; }

}  // namespace

// ----- mode node

void FixtureModeNode::Build() {
  // Cleared first so that values from a removed state, or from attributes that left the mode, do
  // not survive a rebuild.
  mStateValues.clear();
  Fe::Mode* mode = GetMode();
  if (!RW_ASSERT(mode != nullptr)) return;
  const auto& states = mode->GetAttrStates();
  // Only the state named kStateName is read; when there is none, the map stays empty.
  const auto state = states.find(KEP::String(kStateName));
  if (state != states.end()) {
    for (const kel::AttrStateValue& value : state->second.values) {
      const Fe::Attribute* attribute = mode->FindAttribute(value.type);
      // A value for an attribute type the mode no longer has is skipped.
      if (attribute == nullptr) continue;
      const int full = FullScale(*attribute);
      // Example: a stored value of 2147483648 is about 50 percent; on one channel that is 50 * 255
      // / 100 = 127.5, truncated to DMX 127, and on two channels it becomes 32767.
      const double percent = static_cast<double>(value.value) * 100.0 / kFullFraction;
      mStateValues[static_cast<unsigned>(value.type)] = static_cast<int>(percent * full / 100.0);
    }
  }
  OnNodeTextChanged();
  // BuildChildren replaces any existing child rows, so Build can run again on the same node.
  BuildChildren();
}

FixtureNode* FixtureModeNode::GetFixtureNode() const { return ParentAs<FixtureNode>(*this); }

Fe::Mode* FixtureModeNode::GetMode() const {
  FixtureNode* fixtureNode = GetFixtureNode();
  if (fixtureNode == nullptr) return nullptr;
  Fe::Fixture* fixture = fixtureNode->GetFixture();
  // The node's row among its siblings is the mode's index in the fixture, so the rows must stay in
  // step with the fixture's mode order.
  const int position = row();
  if (position < 0 || position >= fixture->GetModeCount()) return nullptr;
  return fixture->GetMode(position);
}

Fe::AbstractViewData* FixtureModeNode::GetData() const { return GetMode(); }

void FixtureModeNode::BuildChildren() {
  // Removes all child rows first, then appends one cell node per cell; each cell node finds its
  // cell by its own row.
  removeRows(0, rowCount());
  Fe::Mode* mode = GetMode();
  if (mode == nullptr) return;
  for (int i = 0; i < mode->GetCellCount(); ++i) {
    AppendBuiltChild<FixtureCellNode>(*this);
  }
}

void FixtureModeNode::AddChildItem(Fe::AbstractViewData* item) {
  Fe::Mode* mode = GetMode();
  if (mode == nullptr) return DropItem(item);
  // With a null item nothing is added to the mode, but a node is still appended when the mode has
  // more cells than this node has rows.
  if (item != nullptr) {
    auto* cell = dynamic_cast<Fe::Cell*>(item);
    // Anything other than a cell is deleted here, since the node has taken ownership of it.
    if (!RW_ASSERT_MSG(cell != nullptr, "a mode node takes cells only")) return DropItem(item);
    mode->AddCell(cell);
  }
  // Adds at most one node per call, matching the single cell added.
  if (mode->GetCellCount() > rowCount()) {
    AppendBuiltChild<FixtureCellNode>(*this);
  }
  // Refreshes the label, whose DMX count may change with the new cell.
  OnNodeTextChanged();
}

FixtureEditorWidget* FixtureModeNode::CreateEditor(QWidget* parent) {
  FixtureNode* fixtureNode = GetFixtureNode();
  // A plain base pane stands in when the mode cannot be found, so the caller always gets a widget.
  if (!RW_ASSERT(fixtureNode != nullptr && GetMode() != nullptr)) return new FixtureEditorWidget(parent);
  return new ModeWidget(fixtureNode->GetFixture(), row(), parent);
}

void FixtureModeNode::StoreAttrState() {
  Fe::Mode* mode = GetMode();
  if (mode == nullptr) return;
  kel::AttrState state;
  state.name = KEP::String(kStateName);
  // Each kept DMX value goes back to the 32-bit scale; types the mode no longer has are dropped.
  for (const auto& [type, dmx] : mStateValues) {
    const Fe::Attribute* attribute = mode->FindAttribute(static_cast<std::int32_t>(type));
    if (attribute == nullptr) continue;
    // Example: DMX 127 on a one-channel attribute is 49.8 percent, stored as about 2139062143; DMX
    // 300 on the same attribute clamps to 100 percent, the maximum.
    const double percent = std::clamp(dmx * 100.0 / FullScale(*attribute), 0.0, 100.0);
    state.values.push_back({static_cast<std::int32_t>(type),
                            static_cast<std::uint32_t>(std::trunc(percent * kFullFraction / 100.0))});
  }
  // A mode without the state keeps having none unless an edit gave it a value: an empty state
  // would otherwise be written into the mode and saved with the fixture.
  auto& states = mode->GetAttrStates();
  if (state.values.empty() && states.find(state.name) == states.end()) return;
  // Replaces the whole state, so values whose attributes are gone are removed from it too.
  states[state.name] = std::move(state);
}

void FixtureModeNode::OnDataChanged() { BuildChildren(); }

void FixtureModeNode::OnNodeTextChanged() {
  Fe::Mode* mode = GetMode();
  if (mode == nullptr) return;
  // For example, "Mode: Standard - DMX:16" for a mode named Standard with 16 channels.
  setText(
      QStringLiteral("Mode: %1 - DMX:%2").arg(Fe::ToQString(mode->GetName())).arg(mode->GetChannelCount()));
}

// ----- cell node

void FixtureCellNode::Build() {
  Fe::Cell* cell = GetCell();
  if (!RW_ASSERT(cell != nullptr)) return;
  // An unnamed cell gets a name from its index, so index 0 becomes "Cell 1". This writes to the
  // data, not just to the label.
  if (cell->GetName().Len() == 0)
    cell->SetName(KEP::ToKepString(QStringLiteral("Cell %1").arg(cell->GetIndex() + 1)));
  OnNodeTextChanged();
  BuildChildren();
}

FixtureModeNode* FixtureCellNode::GetModeNode() const { return ParentAs<FixtureModeNode>(*this); }

Fe::Cell* FixtureCellNode::GetCell() const {
  FixtureModeNode* modeNode = GetModeNode();
  Fe::Mode* mode = modeNode != nullptr ? modeNode->GetMode() : nullptr;
  const int position = row();
  // This node's row within the mode node is the cell's index in the mode.
  if (mode == nullptr || position < 0 || position >= mode->GetCellCount()) return nullptr;
  return mode->GetCell(position);
}

Fe::AbstractViewData* FixtureCellNode::GetData() const { return GetCell(); }

void FixtureCellNode::BuildChildren() {
  removeRows(0, rowCount());
  Fe::Cell* cell = GetCell();
  if (cell == nullptr) return;
  for (std::size_t i = 0; i < cell->GetAttributes().size(); ++i) {
    AppendBuiltChild<FixtureAttributeNode>(*this);
  }
}

void FixtureCellNode::AddChildItem(Fe::AbstractViewData* item) {
  Fe::Cell* cell = GetCell();
  if (cell == nullptr) return DropItem(item);
  if (item != nullptr) {
    // The node owns the item from here on: the unique_ptr deletes it on every return, including
    // after a failed check.
    std::unique_ptr<Fe::AbstractViewData> owned(item);
    auto* attribute = dynamic_cast<Fe::Attribute*>(item);
    if (!RW_ASSERT_MSG(attribute != nullptr, "a cell node takes attributes only")) return;
    // The cell keeps only what push_back stores from the item, since the item itself is deleted on
    // return.
    cell->GetAttributes().push_back(*attribute);
    // The mode node's label is refreshed because its DMX count may change.
    if (FixtureModeNode* modeNode = GetModeNode()) modeNode->OnNodeTextChanged();
  }
  if (static_cast<int>(cell->GetAttributes().size()) > rowCount()) {
    AppendBuiltChild<FixtureAttributeNode>(*this);
  }
}

FixtureEditorWidget* FixtureCellNode::CreateEditor(QWidget* parent) {
  FixtureModeNode* modeNode = GetModeNode();
  Fe::Cell* cell = GetCell();
  if (!RW_ASSERT(modeNode != nullptr && cell != nullptr)) return new FixtureEditorWidget(parent);
  // The pane gets the mode node's state map by pointer, so the values it edits there are what
  // StoreAttrState later writes into the mode.
  auto* pane = new CellWidget(modeNode->GetFixtureNode()->GetFixture(), cell, modeNode->GetMode(),
                              &modeNode->StateValues(), parent);
  // A changed channel shows in the mode's "DMX:" count.
  QObject::connect(pane, &CellWidget::NumChannelsChanged, this, [this] {
    // The mode node is looked up again when the signal arrives, so nothing happens once this node
    // has no mode parent.
    if (FixtureModeNode* mode = GetModeNode()) mode->OnNodeTextChanged();
  });
  return pane;
}

void FixtureCellNode::StoreAttrState() {
  // The state belongs to the mode, so a cell node stores it through its mode node.
  if (FixtureModeNode* modeNode = GetModeNode()) modeNode->StoreAttrState();
}

void FixtureCellNode::OnDataChanged() {
  BuildChildren();
  OnNodeTextChanged();
  // An accepted edit of the cell pane may have changed a state value.
  StoreAttrState();
}

void FixtureCellNode::OnNodeTextChanged() {
  if (Fe::Cell* cell = GetCell()) setText(Fe::ToQString(cell->GetLabel()));
}

// ----- attribute node

void FixtureAttributeNode::Build() {
  if (Fe::Attribute* attribute = GetAttribute())
    setText(Fe::ToQString(kel::GetAttributeTypeName(attribute->GetType())));
}

FixtureCellNode* FixtureAttributeNode::GetCellNode() const { return ParentAs<FixtureCellNode>(*this); }

Fe::Attribute* FixtureAttributeNode::GetAttribute() const {
  FixtureCellNode* cellNode = GetCellNode();
  Fe::Cell* cell = cellNode != nullptr ? cellNode->GetCell() : nullptr;
  const int position = row();
  if (cell == nullptr || position < 0 || position >= static_cast<int>(cell->GetAttributes().size()))
    return nullptr;
  return &cell->GetAttributes()[static_cast<std::size_t>(position)];
}

FixtureEditorWidget* FixtureAttributeNode::CreateEditor(QWidget* parent) {
  Fe::Attribute* attribute = GetAttribute();
  if (!RW_ASSERT(attribute != nullptr)) return new FixtureEditorWidget(parent);
  FixtureNode* fixtureNode = OwningFixtureNode(this);
  // Without an owning fixture node, the attribute pane gets a null fixture.
  return new AttributesWidget(fixtureNode != nullptr ? fixtureNode->GetFixture() : nullptr, attribute, parent);
}

// ----- "Wheels" group

void AttrValuesNode::Build() {
  setText(QStringLiteral("Wheels"));
  BuildChildren();
}

FixtureNode* AttrValuesNode::GetFixtureNode() const { return ParentAs<FixtureNode>(*this); }

// The group stands for the fixture itself, so its data is the fixture.
Fe::AbstractViewData* AttrValuesNode::GetData() const {
  FixtureNode* fixtureNode = GetFixtureNode();
  return fixtureNode != nullptr ? fixtureNode->GetFixture() : nullptr;
}

void AttrValuesNode::BuildChildren() {
  removeRows(0, rowCount());
  FixtureNode* fixtureNode = GetFixtureNode();
  if (fixtureNode == nullptr) return;
  for (int i = 0; i < fixtureNode->GetFixture()->GetWheelCount(); ++i) {
    AppendBuiltChild<FixtureAttrValuesNode>(*this);
  }
}

void AttrValuesNode::AddChildItem(Fe::AbstractViewData* item) {
  FixtureNode* fixtureNode = GetFixtureNode();
  // A null item, or a group with no fixture node above it, ends in DropItem, which deletes
  // whatever item was given.
  if (item == nullptr || fixtureNode == nullptr) return DropItem(item);
  std::unique_ptr<Fe::AbstractViewData> owned(item);
  auto* wheel = dynamic_cast<Fe::AttributeValuesList*>(item);
  if (!RW_ASSERT_MSG(wheel != nullptr, "the wheels node takes wheels only")) return;
  // Unlike the mode and cell nodes, the group always appends a node after adding, one wheel per
  // call.
  fixtureNode->GetFixture()->AddWheel(*wheel);
  AppendBuiltChild<FixtureAttrValuesNode>(*this);
}

// ----- wheel node

void FixtureAttrValuesNode::Build() { OnNodeTextChanged(); }

FixtureNode* FixtureAttrValuesNode::GetFixtureNode() const {
  // A wheel node sits under the "Wheels" group, so the fixture node is its grandparent.
  const QStandardItem* group = QStandardItem::parent();
  return group != nullptr ? dynamic_cast<FixtureNode*>(group->parent()) : nullptr;
}

Fe::AttributeValuesList* FixtureAttrValuesNode::GetWheel() const {
  FixtureNode* fixtureNode = GetFixtureNode();
  const int position = row();
  // The row is the wheel's index in the fixture; a row past the last wheel gives null.
  if (fixtureNode == nullptr || position < 0 || position >= fixtureNode->GetFixture()->GetWheelCount())
    return nullptr;
  return fixtureNode->GetFixture()->GetWheel(position);
}

Fe::AbstractViewData* FixtureAttrValuesNode::GetData() const { return GetWheel(); }

FixtureEditorWidget* FixtureAttrValuesNode::CreateEditor(QWidget* parent) {
  Fe::AttributeValuesList* wheel = GetWheel();
  if (!RW_ASSERT(wheel != nullptr)) return new FixtureEditorWidget(parent);
  // The name is editable here, and the fixture is passed so that taken names are refused and the
  // fixture's attributes follow each rename.
  return new WheelWidget(wheel, true, parent, GetFixtureNode()->GetFixture());
}

void FixtureAttrValuesNode::OnNodeTextChanged() {
  if (Fe::AttributeValuesList* wheel = GetWheel()) setText(Fe::ToQString(wheel->GetName()));
}
