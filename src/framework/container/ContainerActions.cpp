// Do and Undo of the container actions.
#include "framework/container/ContainerActions.h"

#include "framework/container/ContainerImpl.h"

namespace KEPCore {

ContainerInsertItemAction::ContainerInsertItemAction(const KEP::String& name, IOrderedIndex* container,
                                                     std::uint32_t position, IUnknown* object)
    : Action(name), mContainer(container), mObject(object), mPosition(position) {}

ContainerInsertItemAction::~ContainerInsertItemAction() = default;

bool ContainerInsertItemAction::DoStep() {
  // Without an ordered index, Do reports failure and changes nothing.
  IOrderedIndex* container = mContainer.GetOrderedIndex();
  if (container == nullptr) return false;
  // A position of kNoPosition means append; the first Do fixes it at the current count, so Undo
  // and any redo use the same slot.
  if (mPosition == kNoPosition) mPosition = static_cast<std::uint32_t>(mContainer.Count());
  // Only S_OK counts as done; S_FALSE reports failure just as an error does.
  return container->InsertAt(mPosition, mObject.get()) == S_OK;
}

// Undo removes whatever is at the recorded position, so it relies on no other change having moved
// items since Do.
void ContainerInsertItemAction::UndoStep() { mContainer.RemoveAt(mPosition); }

ContainerRemoveItemAction::ContainerRemoveItemAction(const KEP::String& name, IOrderedIndex* container,
                                                     std::uint32_t position)
    : Action(name), mContainer(container), mPosition(position) {}

ContainerRemoveItemAction::~ContainerRemoveItemAction() = default;

bool ContainerRemoveItemAction::DoStep() {
  // Clearing first means a failed Do leaves no stale object for Undo to reinsert.
  mRemoved = nullptr;
  // The item is fetched before removal, keeping a reference so that Undo can reinsert the same
  // object.
  if (mContainer == nullptr || mContainer->GetAt(mPosition, rw::GetterAddRefs(mRemoved)) != S_OK)
    return false;
  if (mContainer->RemoveAt(mPosition) == S_OK) return true;
  // If removal fails, the kept item is dropped, so the action holds nothing.
  mRemoved = nullptr;
  return false;
}

// Reinserting at the original position restores the earlier order.
void ContainerRemoveItemAction::UndoStep() { mContainer->InsertAt(mPosition, mRemoved.get()); }

ContainerReplaceItemAction::ContainerReplaceItemAction(const KEP::String& name, IOrderedIndex* container,
                                                       std::uint32_t position, IUnknown* object)
    : Action(name), mContainer(container), mNew(object), mPosition(position) {}

ContainerReplaceItemAction::~ContainerReplaceItemAction() = default;

bool ContainerReplaceItemAction::DoStep() {
  mOld = nullptr;
  // The old item is kept with a reference before it is replaced, so that Undo can put it back.
  if (mContainer == nullptr || mContainer->GetAt(mPosition, rw::GetterAddRefs(mOld)) != S_OK) return false;
  if (mContainer->ReplaceAt(mPosition, mNew.get()) == S_OK) return true;
  // If the replace fails, the kept item is dropped again.
  mOld = nullptr;
  return false;
}

void ContainerReplaceItemAction::UndoStep() { mContainer->ReplaceAt(mPosition, mOld.get()); }

OrganizeContainerAction::OrganizeContainerAction(const KEP::String& name, ContainerImpl* container,
                                                 std::uint32_t count, IUnknown* const* objects)
    : Action(name),
      mContainer(container),
      mImpl(container),
      mNewOrder(count, 0, 0, true, true),
      mPreviousOrder(32, 0, 0, true, true) {
  // Null objects leave the new order empty even when count is not zero.
  if (objects != nullptr) mNewOrder.AddRange(count, objects);
}

OrganizeContainerAction::~OrganizeContainerAction() = default;

bool OrganizeContainerAction::DoStep() {
  // Each Do records the order afresh, so a redo captures the order as it stands at that moment.
  mPreviousOrder.SetCount(0);
  const OrderedIndex* index = mImpl == nullptr ? nullptr : mImpl->GetIndex();
  // A null implementation and a missing index both fail the step.
  if (index == nullptr) return false;  // a sorted view has no order of its own (reported)
  for (IUnknown* object : *index) mPreviousOrder.Add(object);
  // The whole new order goes to SetOrder in one call; only S_OK counts as done.
  if (mImpl->SetOrder(mNewOrder.Count(), reinterpret_cast<IUnknown* const*>(mNewOrder.Data())) == S_OK)
    return true;
  // On failure the snapshot is dropped, so the action holds nothing.
  mPreviousOrder.SetCount(0);
  return false;
}

void OrganizeContainerAction::UndoStep() {
  if (mImpl == nullptr) return;
  // Undo reapplies the order recorded by the last successful Do; its result is ignored.
  mImpl->SetOrder(mPreviousOrder.Count(), reinterpret_cast<IUnknown* const*>(mPreviousOrder.Data()));
}

}  // namespace KEPCore
