// FixtureNode: one fixture of the workspace tree. It owns the fixture's editable copy and the
// fixture class it was made from, shows "model, manufacturer", colours itself by the integrity
// check, builds its modes and its "Wheels" group as children, and turns the edited copy back into
// a fixture class.
#pragma once

#include <QString>
#include <memory>

#include "editor/workspace/FixtureItemNode.h"
#include "platform/ComPtr.h"

class WorkspaceLibrary;

namespace Fe {
class Fixture;
}

class FixtureNode : public WorkspaceEntry, public FixtureItemNode, public ViewAbleWorkspaceNode {
 public:
  // Backgrounds of a fixture that fails its check, and of one that matches a stored fixture.
  static QColor FailedColour() { return QColor(255, 180, 180, 128); }
  static QColor StoredColour() { return QColor(255, 255, 0, 128); }

  // Keeps a reference to the class (which must not be null) and makes the editable copy of it;
  // the library is not owned and may be null (nothing is then found in it).
  FixtureNode(kel::FixtureClass* fixtureClass, WorkspaceLibrary* library, bool preview);
  ~FixtureNode() override;

  QString Label() const override;
  kel::FixtureClass* GetFixtureClass() const override { return mClass.get(); }
  void SetFixtureClass(kel::FixtureClass* fixtureClass) override;
  // The class's text dump, its own integrity result and its JSON text; "ERROR \r\n" without one.
  QString Report() override;
  // Builds a new class from the editable copy, holds it in place of the old one and returns it
  // (the node keeps the reference).
  virtual kel::FixtureClass* UpdateFixtureClass();

  FixtureEditorWidget* CreateEditor(QWidget* parent) override;
  // Rebuilds the subtree, sets the text again and ends the preview.
  void OnDataChanged() override;
  void OnNodeTextChanged() override;
  void StoreAttrState() override;

  // Runs the integrity check and sets the background: light red when it fails, yellow when it
  // passes and the fixture matches one stored in the production or the active cloud database,
  // none otherwise. True when it passes.
  bool Validate();
  // Whether the store holds a class with the copy's GUID (and, with the flag, the same model
  // name and manufacturer, ignoring letter case). False without a library.
  bool FindInLibrary(int store, bool withNameAndManufacturer);
  // The integrity result of the editable copy, the colour left as it is.
  bool CheckIntegrity() const;
  // Whether the active cloud database holds one of the copy's ids: its earlier GUIDs from the
  // last to the first, then its GUID. False without a library or an open database.
  bool HasStoredGuid();
  // Given a mode (taken over), appends it to the editable copy and inserts its node as the last
  // mode row, before "Wheels". Without an item does nothing: the pane reports DataChanged.
  void AddChildItem(Fe::AbstractViewData* item) override;

  void SetPreview(bool preview);
  bool IsPreview() const { return mPreview; }
  Fe::Fixture* GetFixture() const { return mFixture.get(); }
  WorkspaceLibrary* GetLibrary() const { return mLibrary; }

  // Removes every child row and builds the mode rows and, with wheels, the "Wheels" row again.
  void BuildChildren();

 private:
  rw::ComPtr<kel::FixtureClass> mClass;
  std::unique_ptr<Fe::Fixture> mFixture;
  WorkspaceLibrary* mLibrary;
  bool mPreview = false;
};

// The fixture node of an item or of its nearest fixture ancestor; null when there is none.
FixtureNode* OwningFixtureNode(QStandardItem* item);
