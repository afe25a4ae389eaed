// Actions<QStandardItem, QStandardItem>: the generic node action set for plain tree items, the
// base of the main window's default actions. Paste takes the copy of the child-kind action set,
// duplicate hands this set's own copy to the parent-kind set, and an inserted copy goes into the
// pane when it takes it, else into the context node's data.
#pragma once

#include <QStandardItem>
#include <memory>

#include "editor/actions/IActions.h"
#include "editor/data/EditorDataItem.h"
#include "editor/panes/FixtureEditorWidget.h"
#include "editor/workspace/FixtureItemNode.h"

template <typename ItemType, typename ParentItemType>
class Actions : public IActions {
 public:
  // The child-kind action set, whose copied item a paste takes (not owned; may be null).
  explicit Actions(IActions* childActions) : mChildActions(childActions) {}

  // The action set that receives a duplicate (not owned; none at first).
  void SetParentActions(IActions* parentActions) { mParentActions = parentActions; }

  void SetContext(QTreeView* view, QStandardItem* item, QStandardItem* parentItem) override {
    mView = view;
    mItem = static_cast<ItemType*>(item);
    mParentItem = static_cast<ParentItemType*>(parentItem);
  }

  void Paste(FixtureEditorWidget* pane) override {
    if (mChildActions == nullptr) return;
    Fe::FixtureEditorDataItem* item = nullptr;
    mChildActions->TakeCopy(item);
    InsertCopy(pane, item);
  }

  void Duplicate(FixtureEditorWidget* pane) override {
    Copy();
    Fe::FixtureEditorDataItem* item = nullptr;
    TakeCopy(item);
    if (mParentActions != nullptr) {
      mParentActions->InsertCopy(pane, item);
    } else {
      delete item;  // nobody receives the duplicate
    }
  }

  // The pane takes the item into its data when it can, and the node then only adds its tree row;
  // otherwise the node puts the item into its data itself. An item nobody can take is deleted.
  void InsertCopy(FixtureEditorWidget* pane, Fe::FixtureEditorDataItem* item) override {
    std::unique_ptr<Fe::FixtureEditorDataItem> owned(item);
    if (!owned) return;
    auto* node = dynamic_cast<FixtureItemNode*>(mItem);
    if (node == nullptr) return;
    if (pane != nullptr && pane->InsertItem(owned.get())) {
      owned.release();
      node->AddChildItem(nullptr);
      return;
    }
    node->AddChildItem(owned.release());
  }

 protected:
  IActions* mChildActions = nullptr;
  IActions* mParentActions = nullptr;
  ItemType* mItem = nullptr;
  ParentItemType* mParentItem = nullptr;
  QTreeView* mView = nullptr;
};
