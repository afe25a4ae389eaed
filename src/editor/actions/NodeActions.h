// The context-menu and key actions of each kind of workspace tree node: attributes, cells, modes,
// fixtures, wheels, the "Wheels" group and the tree's empty area. Each action set holds at most
// one copied item of its kind; a paste takes the copy of the child kind, a duplicate hands the
// set's own copy to the parent kind. No action creates a channel above 511.
#pragma once

#include <QMainWindow>
#include <QStandardItem>
#include <memory>

#include "editor/actions/Actions.h"
#include "editor/data/Attribute.h"
#include "editor/data/AttributeValuesList.h"
#include "editor/data/Cell.h"
#include "editor/data/Mode.h"
#include "editor/workspace/FixtureChildNodes.h"
#include "editor/workspace/FixtureNode.h"
#include "platform/ComPtr.h"

class FixtureActions;

// "Delete Attribute", "Duplicate Attribute", "Copy Attribute".
class AttributeActions : public Actions<FixtureAttributeNode, FixtureCellNode> {
 public:
  AttributeActions();

  // Removes the attribute from its cell, then its tree row; the mode's text follows.
  void Delete() override;
  bool DeleteRemovesData() const override { return true; }
  // Holds a copy of the node's attribute moved to channel 0 (and 1 for a fine channel).
  void Copy() override;
  // The held attribute placed after the highest channel of the receiving cell; nothing when no
  // copy is held or a channel would be above 511.
  void TakeCopy(Fe::FixtureEditorDataItem*& item) override;
  bool HasCopy() override { return mAttributeCopy != nullptr; }

 private:
  std::unique_ptr<Fe::Attribute> mAttributeCopy;
};

// "Delete Cell", "Duplicate Cell", "Copy Cell", "Paste Attribute".
class CellActions : public Actions<FixtureCellNode, FixtureModeNode> {
 public:
  explicit CellActions(AttributeActions* attributeActions);

  // Removes the cell from its mode, then its tree row; the mode's text follows.
  void Delete() override;
  bool DeleteRemovesData() const override { return true; }
  // Holds a copy of the node's cell with its channels moved down so that the lowest is 0.
  void Copy() override;
  // The held cell placed after the highest channel of the receiving mode; nothing when no copy is
  // held or the cell would end above channel 511.
  void TakeCopy(Fe::FixtureEditorDataItem*& item) override;
  bool HasCopy() override { return mCellCopy != nullptr; }
  // The paste entry only while an attribute is copied.
  std::vector<bool> EnabledEntries() override;

 private:
  std::unique_ptr<Fe::Cell> mCellCopy;
};

// "Delete Mode", "Duplicate Mode", "Copy Mode", "Paste Cell".
class FixtureModeActions : public Actions<FixtureModeNode, FixtureNode> {
 public:
  explicit FixtureModeActions(CellActions* cellActions);

  // Removes the mode's tree row and the mode.
  void Delete() override;
  bool DeleteRemovesData() const override { return true; }
  // Holds a copy of the node's mode named after it with " copy" appended.
  void Copy() override;
  void TakeCopy(Fe::FixtureEditorDataItem*& item) override;
  bool HasCopy() override { return mModeCopy != nullptr; }
  std::vector<bool> EnabledEntries() override;

 protected:
  // A mode keeps its cells by address: a pasted cell moves none of them.
  bool NodeInsertMovesData() const override { return false; }

 private:
  std::unique_ptr<Fe::Mode> mModeCopy;
};

// "Delete Fixture", "Duplicate Fixture", "Copy Fixture", "Paste Mode" and, for a privileged user,
// "View As JSON".
class FixtureActions : public Actions<FixtureNode, QStandardItem> {
 public:
  FixtureActions(FixtureModeActions* modeActions, bool privileged);

  // Removes the fixture's tree row (the node owns its editable copy and class).
  void Delete() override;
  bool DeleteRemovesData() const override { return true; }
  // Holds a copy of the class built from the node's editable copy (same GUID).
  void Copy() override;
  bool HasCopy() override { return mFixtureCopy != nullptr; }
  std::vector<bool> EnabledEntries() override;
  // Entry 4 ("View As JSON", privileged users only) runs ExtraEntry, then ViewAsJson.
  void RunMenuEntry(int index, FixtureEditorWidget* pane) override;
  // Turns the node's editable copy into its new fixture class and shows that class's JSON text,
  // read-only, in a new window that stays until the user closes it (it deletes itself then).
  // The window, or null without a context node.
  QMainWindow* ViewAsJson();

  kel::FixtureClass* HeldClass() const { return mFixtureCopy.get(); }

 protected:
  // A fixture keeps its modes by address: a pasted mode moves none of them.
  bool NodeInsertMovesData() const override { return false; }

 private:
  rw::ComPtr<kel::FixtureClass> mFixtureCopy;
};

// "Delete Wheel", "Duplicate Wheel", "Copy Wheel".
class WheelActions : public Actions<FixtureAttrValuesNode, AttrValuesNode> {
 public:
  WheelActions();

  // Removes the wheel from the fixture, then its tree row.
  void Delete() override;
  bool DeleteRemovesData() const override { return true; }
  // Holds a copy of the node's wheel, name unchanged.
  void Copy() override;
  // The held wheel named with " copy" (and then 1, 2, ...) so that no wheel of the receiving
  // fixture has the name, ignoring letter case.
  void TakeCopy(Fe::FixtureEditorDataItem*& item) override;
  bool HasCopy() override { return mWheelCopy != nullptr; }

 private:
  std::unique_ptr<Fe::AttributeValuesList> mWheelCopy;
};

// "Paste Wheel" on the "Wheels" group.
class WheelsActions : public Actions<AttrValuesNode, FixtureNode> {
 public:
  explicit WheelsActions(WheelActions* wheelActions);

  std::vector<bool> EnabledEntries() override;
  // Entry 0 pastes; any other does nothing.
  void RunMenuEntry(int index, FixtureEditorWidget* pane) override;
};

// "Paste Fixture" on the tree's empty area: a pasted or duplicated fixture is a new copy of the
// class the fixture actions hold, added at the end of the workspace and selected.
class DefaultActions : public Actions<QStandardItem, QStandardItem> {
 public:
  DefaultActions();

  // Ignores the item; adds a fixture node for a new copy of the held class, if there is one.
  void InsertCopy(FixtureEditorWidget* pane, Fe::FixtureEditorDataItem* item) override;
  std::vector<bool> EnabledEntries() override;
  void RunMenuEntry(int index, FixtureEditorWidget* pane) override;
  // The fixture actions whose copy a paste takes (not owned).
  void SetFixtureActions(FixtureActions* fixtureActions) { mChildActions = fixtureActions; }
};
