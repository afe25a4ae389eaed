// The undoable changes a container makes of itself: insert, remove, replace and reorder.
//
// An action whose container refuses the change answers S_FALSE from Do, so that the executor
// does not record it: undoing a refused insert would remove some other object.
#pragma once

#include <cstdint>

#include "base/util/COMArray.h"
#include "framework/container/ContainerClient.h"
#include "framework/container/ContainerInterfaces.h"
#include "kep/actions/Action.h"
#include "platform/ComPtr.h"

namespace KEPCore {

class ContainerImpl;

// Inserts an object at a position (0xFFFFFFFF: at the end, fixed as the count at the first Do);
// Undo removes that position. The action watches the container for its whole life.
class ContainerInsertItemAction : public KEP::Action {
 public:
  ContainerInsertItemAction(const KEP::String& name, IOrderedIndex* container, std::uint32_t position,
                            IUnknown* object);

 protected:
  ~ContainerInsertItemAction() override;
  bool DoStep() override;
  void UndoStep() override;

 private:
  KEP::Container<IUnknown> mContainer;
  rw::ComPtr<IUnknown> mObject;
  std::uint32_t mPosition;
};

// Removes the object at a position, keeping it; Undo inserts it there again.
class ContainerRemoveItemAction : public KEP::Action {
 public:
  ContainerRemoveItemAction(const KEP::String& name, IOrderedIndex* container, std::uint32_t position);

 protected:
  ~ContainerRemoveItemAction() override;
  bool DoStep() override;
  void UndoStep() override;

 private:
  rw::ComPtr<IOrderedIndex> mContainer;
  rw::ComPtr<IUnknown> mRemoved;
  std::uint32_t mPosition;
};

// Puts a new object at a position, keeping the old one; Undo puts the old one back.
class ContainerReplaceItemAction : public KEP::Action {
 public:
  ContainerReplaceItemAction(const KEP::String& name, IOrderedIndex* container, std::uint32_t position,
                             IUnknown* object);

 protected:
  ~ContainerReplaceItemAction() override;
  bool DoStep() override;
  void UndoStep() override;

 private:
  rw::ComPtr<IOrderedIndex> mContainer;
  rw::ComPtr<IUnknown> mOld;
  rw::ComPtr<IUnknown> mNew;
  std::uint32_t mPosition;
};

// Puts the container's objects in a new order; Do records the order before it, which Undo
// restores.
class OrganizeContainerAction : public KEP::Action {
 public:
  OrganizeContainerAction(const KEP::String& name, ContainerImpl* container, std::uint32_t count,
                          IUnknown* const* objects);

 protected:
  ~OrganizeContainerAction() override;
  bool DoStep() override;
  void UndoStep() override;

 private:
  rw::ComPtr<IIndex> mContainer;
  ContainerImpl* mImpl;  // the same object as mContainer
  utl::InterfaceArray<IUnknown> mNewOrder;
  utl::InterfaceArray<IUnknown> mPreviousOrder;
};

}  // namespace KEPCore
