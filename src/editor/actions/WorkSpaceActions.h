// WorkSpaceActions: the registry of the workspace tree's node actions: one action set per node
// kind, linked to the sets of the child kind (where pastes come from) and of the parent kind (where
// duplicates go), plus the set of the tree's empty area. It shows the context menu and runs the
// key commands on the node they are for.
#pragma once

#include <QPoint>
#include <map>
#include <memory>
#include <typeindex>
#include <vector>

#include "editor/access/AccessRule.h"
#include "editor/actions/NodeActions.h"

class QKeyEvent;
class QMenu;
class QTreeView;

class WorkSpaceActions {
 public:
  // Key commands of RunKeyAction.
  enum KeyAction : int { kNoKeyAction = -1, kCopyKey = 0, kPasteKey = 1, kDeleteKey = 2 };

  WorkSpaceActions();
  ~WorkSpaceActions();

  // Makes new action sets for every node kind (what was copied before is dropped) for the tree
  // view; the fixture menu offers "View As JSON" when privileged.
  void BuildActionsRegistry(QTreeView* view, bool privileged = IsPrivilegedUser());
  // The action set of the item's kind with its context (and its child and parent kinds' contexts)
  // set for the item; null for no item or a kind without actions.
  IActions* ActionsFor(QStandardItem* item);
  // The action set of the tree's empty area.
  DefaultActions& Default() { return mDefaultActions; }

  // The context menu for the point of the tree view (its viewport's coordinates): the node's
  // entries, each enabled as its action set says, or the empty area's. Null when there are no
  // actions. The caller owns the menu; each action's data is its entry index.
  std::unique_ptr<QMenu> BuildNodeContextMenu(const QPoint& point, IActions*& actions);
  // Shows the menu modally at the point and runs the chosen entry with the pane; a dismissed
  // menu runs nothing.
  void ShowNodeContextMenu(const QPoint& point, FixtureEditorWidget* pane);
  // Copy, paste or delete on the action set of the tree's current item; other kinds do nothing.
  void RunKeyAction(int kind, FixtureEditorWidget* pane);
  // The command of a released key: C or V with exactly Control, Delete with any modifiers.
  static int KeyActionFor(int key, Qt::KeyboardModifiers modifiers);

 private:
  QTreeView* mView = nullptr;
  std::map<std::type_index, IActions*> mMap;
  std::vector<std::unique_ptr<IActions>> mOwned;
  DefaultActions mDefaultActions;
};
