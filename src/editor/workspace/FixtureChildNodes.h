// The nodes below a fixture node: its modes, their cells, the cells' attributes, the "Wheels"
// group and its wheels. Every node finds its editor item afresh by its row in its parent (a mode
// by its row among the fixture's modes, a cell among the mode's cells, and so on), so no node keeps
// an address that another edit may move or free.
#pragma once

#include <QString>
#include <map>

#include "editor/workspace/FixtureItemNode.h"

class FixtureNode;

namespace Fe {
class Attribute;
class AttributeValuesList;
class Cell;
class Fixture;
class Mode;
}  // namespace Fe

// One mode: "Mode: <name> - DMX:<channel count>", with one child per cell.
class FixtureModeNode : public FixtureItemNode, public QStandardItem, public ViewAbleWorkspaceNode {
 public:
  // The mode's attribute state that the cells' values are kept in.
  static constexpr const char16_t* kStateName = u"LTON";

  // The node of the mode at its row of the fixture node; Build once the row is in place.
  FixtureModeNode() = default;
  // Reads the "LTON" state into the state values, names unnamed cells, sets the text and builds
  // the cell children.
  void Build();

  Fe::AbstractViewData* GetData() const override;
  void AddChildItem(Fe::AbstractViewData* item) override;
  FixtureEditorWidget* CreateEditor(QWidget* parent) override;
  // Writes the state values back as the mode's "LTON" state (types without an attribute in the
  // mode are dropped). A mode without that state gets one only when a value is to be stored.
  void StoreAttrState() override;
  void OnDataChanged() override;
  void OnNodeTextChanged() override;

  FixtureNode* GetFixtureNode() const;
  // The mode at the node's row, or null while the node is not in place.
  Fe::Mode* GetMode() const;
  // Attribute type to DMX value, from the mode's "LTON" state.
  std::map<unsigned, int>& StateValues() { return mStateValues; }
  void BuildChildren();

 private:
  std::map<unsigned, int> mStateValues;
};

// One cell: its label, with one child per attribute.
class FixtureCellNode : public FixtureItemNode, public QStandardItem, public ViewAbleWorkspaceNode {
 public:
  FixtureCellNode() = default;
  // Names the cell "Cell <position + 1>" when it has no name, sets the text and builds children.
  void Build();

  Fe::AbstractViewData* GetData() const override;
  void AddChildItem(Fe::AbstractViewData* item) override;
  FixtureEditorWidget* CreateEditor(QWidget* parent) override;
  // Runs the mode node's.
  void StoreAttrState() override;
  // Rebuilds the attribute children, sets the text again and stores the state values back.
  void OnDataChanged() override;
  void OnNodeTextChanged() override;

  FixtureModeNode* GetModeNode() const;
  Fe::Cell* GetCell() const;
  void BuildChildren();
};

// One attribute: the name of its type.
class FixtureAttributeNode : public FixtureItemNode, public QStandardItem, public ViewAbleWorkspaceNode {
 public:
  FixtureAttributeNode() = default;
  void Build();

  FixtureEditorWidget* CreateEditor(QWidget* parent) override;

  FixtureCellNode* GetCellNode() const;
  // The attribute at the node's row of its cell, read afresh; null while not in place.
  Fe::Attribute* GetAttribute() const;
};

// The "Wheels" group of a fixture: one child per wheel.
class AttrValuesNode : public FixtureItemNode, public QStandardItem {
 public:
  AttrValuesNode() = default;
  void Build();

  // The fixture's editor item.
  Fe::AbstractViewData* GetData() const override;
  void AddChildItem(Fe::AbstractViewData* item) override;

  FixtureNode* GetFixtureNode() const;
  void BuildChildren();
};

// One wheel: its name.
class FixtureAttrValuesNode : public FixtureItemNode, public QStandardItem, public ViewAbleWorkspaceNode {
 public:
  FixtureAttrValuesNode() = default;
  void Build();

  Fe::AbstractViewData* GetData() const override;
  FixtureEditorWidget* CreateEditor(QWidget* parent) override;
  void OnNodeTextChanged() override;

  FixtureNode* GetFixtureNode() const;
  // The wheel at the node's row of the fixture's wheels; null while not in place.
  Fe::AttributeValuesList* GetWheel() const;
};

// Appends a new child node of the kind as the parent's last row, then builds it (a node finds its
// item by its row, so it is built once it is in place).
template <class Node>
Node* AppendBuiltChild(QStandardItem& parent) {
  auto* node = new Node();
  parent.appendRow(node);
  node->Build();
  return node;
}
