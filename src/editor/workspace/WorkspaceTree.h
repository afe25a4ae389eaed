// WorkspaceTree: the tree view of the workspace dock. It owns its model, shows the fixtures as
// its top-level rows (the "Fixtures" item is its root), keeps single selection and accepts
// fixture drops; it starts no drags.
#pragma once

#include <QTreeView>

#include "editor/workspace/TreeWorkSpaceModel.h"

class WorkspaceLibrary;

class WorkspaceTree : public QTreeView {
  Q_OBJECT

 public:
  // The library is not owned and must outlive the tree; the model loads the workspace now.
  WorkspaceTree(QWidget* parent, WorkspaceLibrary* library);

  TreeWorkSpaceModel* Model() const { return mModel; }
  // Loads a fixture file into a new, selected node; the class or why nothing was added.
  rw::ReadResult<kel::FixtureClass> OpenFixtureFile(const QString& path);
  // Writes the workspace into the library's store and file; false when writing failed.
  bool SaveWorkspace();
  // Removes the selected rows with their subtrees.
  void RemoveSelectedRows();

 private:
  TreeWorkSpaceModel* mModel;
  WorkspaceLibrary* mLibrary;
};
