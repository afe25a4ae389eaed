// IActions: the context-menu and key actions of a workspace tree node (delete, duplicate, copy,
// paste and one extra entry), with defaults that do nothing.
#pragma once

#include <QStringList>
#include <vector>

class FixtureEditorWidget;
class QStandardItem;
class QTreeView;

namespace Fe {
class FixtureEditorDataItem;
}

class IActions {
 public:
  // Menu entries by position in mMenuList.
  enum MenuEntry { kDelete = 0, kDuplicate = 1, kCopy = 2, kPaste = 3, kExtra = 4 };

  virtual ~IActions();

  // The tree view, the node's item and its parent item the actions work on.
  virtual void SetContext(QTreeView* view, QStandardItem* item, QStandardItem* parentItem) = 0;
  virtual void Delete();
  virtual void Copy();
  // Inserts a copied item (taken over; null does nothing) as a child of the context node.
  virtual void InsertCopy(FixtureEditorWidget* pane, Fe::FixtureEditorDataItem* item) = 0;
  virtual void Paste(FixtureEditorWidget* pane);
  virtual void Duplicate(FixtureEditorWidget* pane);
  // The operation of menu entry 4.
  virtual void ExtraEntry(FixtureEditorWidget* pane);
  // Hands over the copied item (the caller takes it over); leaves item as it is when there is none.
  virtual void TakeCopy(Fe::FixtureEditorDataItem*& item);
  virtual bool HasCopy();
  // One bit per menu text, all set; action sets that cannot paste clear the paste entry.
  virtual std::vector<bool> EnabledEntries();
  // Runs the operation of a menu entry; other indexes do nothing.
  virtual void RunMenuEntry(int index, FixtureEditorWidget* pane);

  QStringList mMenuList;
};
