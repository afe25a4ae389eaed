// The registry of the workspace tree's node actions.
#include "editor/actions/WorkSpaceActions.h"

#include <QMenu>
#include <QTreeView>
#include <typeinfo>

WorkSpaceActions::WorkSpaceActions() = default;

WorkSpaceActions::~WorkSpaceActions() = default;

void WorkSpaceActions::BuildActionsRegistry(QTreeView* view, bool privileged) {
  // The map holds raw pointers into mOwned and the empty-area set holds one to the old fixture
  // set, so both are dropped before mOwned.clear() destroys the old sets; this keeps any pointer
  // from outliving its set.
  mMap.clear();
  mDefaultActions.SetFixtureActions(nullptr);
  mOwned.clear();

  // Child kinds are built before parent kinds because each constructor takes the child set's
  // pointer. The pointers taken with get() stay valid after the unique_ptrs are moved into mOwned,
  // since moving a unique_ptr leaves the pointee where it is.
  auto attributes = std::make_unique<AttributeActions>();
  auto cells = std::make_unique<CellActions>(attributes.get());
  auto modes = std::make_unique<FixtureModeActions>(cells.get());
  auto fixtures = std::make_unique<FixtureActions>(modes.get(), privileged);
  auto wheel = std::make_unique<WheelActions>();
  auto wheels = std::make_unique<WheelsActions>(wheel.get());

  // The wheel set's parent is the "Wheels" group set, not the fixture set. The fixture set's
  // parent is the empty-area set, so a duplicated fixture goes through DefaultActions::InsertCopy.
  attributes->SetParentActions(cells.get());
  cells->SetParentActions(modes.get());
  modes->SetParentActions(fixtures.get());
  wheel->SetParentActions(wheels.get());
  wheels->SetParentActions(fixtures.get());
  fixtures->SetParentActions(&mDefaultActions);
  mDefaultActions.SetFixtureActions(fixtures.get());

  // The map is keyed by exact dynamic type: ActionsFor looks up typeid(*item), so an item of a
  // subclass of one of these node types finds no set.
  mMap[typeid(FixtureAttributeNode)] = attributes.get();
  mMap[typeid(FixtureCellNode)] = cells.get();
  mMap[typeid(FixtureModeNode)] = modes.get();
  mMap[typeid(FixtureNode)] = fixtures.get();
  mMap[typeid(FixtureAttrValuesNode)] = wheel.get();
  mMap[typeid(AttrValuesNode)] = wheels.get();

  mOwned.push_back(std::move(attributes));
  mOwned.push_back(std::move(cells));
  mOwned.push_back(std::move(modes));
  mOwned.push_back(std::move(fixtures));
  mOwned.push_back(std::move(wheel));
  mOwned.push_back(std::move(wheels));

  // The empty-area set gets only the view, with no node and no parent node.
  mDefaultActions.SetContext(view, nullptr, nullptr);
  mView = view;
}

IActions* WorkSpaceActions::ActionsFor(QStandardItem* item) {
  if (item == nullptr) return nullptr;
  // typeid on the dereferenced item gives its most-derived type. A plain QStandardItem, or any
  // other kind not registered above, gives null.
  const auto found = mMap.find(typeid(*item));
  if (found == mMap.end()) return nullptr;
  IActions* actions = found->second;
  QStandardItem* parent = item->parent();
  // The sets are shared by every node of their kind, so each lookup overwrites the context left by
  // the previous one.
  actions->SetContext(mView, item, parent);
  // The child kind learns the node a paste goes into, the parent kind the node a duplicate goes
  // into.
  if (IActions* child = actions->ChildActions()) child->SetContext(mView, nullptr, item);
  if (IActions* parentActions = actions->ParentActions()) parentActions->SetContext(mView, parent, nullptr);
  return actions;
}

std::unique_ptr<QMenu> WorkSpaceActions::BuildNodeContextMenu(const QPoint& point, IActions*& actions) {
  actions = nullptr;
  if (mView == nullptr) return nullptr;
  const QModelIndex index = mView->indexAt(point);
  if (index.isValid()) {
    auto* model = dynamic_cast<QStandardItemModel*>(mView->model());
    // When the view's model is not a QStandardItemModel, the item is null, ActionsFor returns null
    // and no menu is built.
    actions = ActionsFor(model != nullptr ? model->itemFromIndex(index) : nullptr);
  } else {
    actions = &mDefaultActions;  // its last context; only the view matters to it
  }
  if (actions == nullptr) return nullptr;
  auto menu = std::make_unique<QMenu>();
  const std::vector<bool> enabled = actions->EnabledEntries();
  // An entry past the end of the enabled vector is disabled. For example, with four menu entries
  // and three flags, entry 3 is shown greyed out.
  for (int entry = 0; entry < actions->mMenuList.size(); ++entry) {
    QAction* action = menu->addAction(actions->mMenuList[entry]);
    // The entry index stored here is what ShowNodeContextMenu reads back to choose what
    // RunMenuEntry runs.
    action->setData(entry);
    action->setEnabled(static_cast<std::size_t>(entry) < enabled.size() &&
                       enabled[static_cast<std::size_t>(entry)]);
  }
  return menu;
}

void WorkSpaceActions::ShowNodeContextMenu(const QPoint& point, FixtureEditorWidget* pane) {
  IActions* actions = nullptr;
  std::unique_ptr<QMenu> menu = BuildNodeContextMenu(point, actions);
  if (!menu) return;
  // The point is in the viewport's coordinates, so it is mapped to screen coordinates before the
  // menu is placed and executed.
  const QPoint global = mView->viewport()->mapToGlobal(point);
  menu->move(global);
  // exec blocks until an entry is chosen or the menu is dismissed, and returns null on dismissal.
  QAction* chosen = menu->exec(global);
  if (chosen == nullptr) return;
  // The entry runs on the set with the context it was given when the menu was built.
  actions->RunMenuEntry(chosen->data().toInt(), pane);
}

void WorkSpaceActions::RunKeyAction(int kind, FixtureEditorWidget* pane) {
  if (mView == nullptr) return;
  auto* model = dynamic_cast<QStandardItemModel*>(mView->model());
  if (model == nullptr) return;
  IActions* actions = ActionsFor(model->itemFromIndex(mView->currentIndex()));
  if (actions == nullptr) return;
  switch (kind) {
    case kCopyKey:
      actions->Copy();
      break;
    case kPasteKey:
      actions->Paste(pane);
      break;
    case kDeleteKey:
      actions->DeleteWithPane(pane);
      break;
    default:
      break;
  }
}

int WorkSpaceActions::KeyActionFor(int key, Qt::KeyboardModifiers modifiers) {
  // Delete matches with any modifiers. C and V need exactly Control, so Ctrl+Shift+C gives
  // kNoKeyAction.
  if (key == Qt::Key_Delete) return kDeleteKey;
  if (modifiers != Qt::ControlModifier) return kNoKeyAction;
  if (key == Qt::Key_C) return kCopyKey;
  if (key == Qt::Key_V) return kPasteKey;
  return kNoKeyAction;
}
