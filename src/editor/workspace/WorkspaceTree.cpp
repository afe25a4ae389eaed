// The workspace tree view.
#include "editor/workspace/WorkspaceTree.h"

#include <QPersistentModelIndex>

// The view parents the model and so deletes it; the model's constructor already fills the rows
// from the library's workspace store.
WorkspaceTree::WorkspaceTree(QWidget* parent, WorkspaceLibrary* library)
    : QTreeView(parent), mModel(new TreeWorkSpaceModel(library, this)), mLibrary(library) {
  setHeaderHidden(true);
  setModel(mModel);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setDragDropMode(QAbstractItemView::DropOnly);
  // This runs after setModel because the index belongs to the model; the "Fixtures" item becomes
  // the hidden root, so its fixtures show as top-level rows.
  setRootIndex(mModel->RootItem()->index());
}

rw::ReadResult<kel::FixtureClass> WorkspaceTree::OpenFixtureFile(const QString& path) {
  return mModel->LoadFixtureFile(path, selectionModel());
}

bool WorkspaceTree::SaveWorkspace() { return mModel->SyncWorkspaceFromTree(); }

void WorkspaceTree::RemoveSelectedRows() {
  // Persistent indexes stay right while earlier removals shift the rows.
  QList<QPersistentModelIndex> rows;
  for (const QModelIndex& index : selectionModel()->selectedIndexes()) rows.append(index);
  for (const QPersistentModelIndex& index : rows) {
    if (index.isValid()) mModel->removeRow(index.row(), index.parent());
  }
}
