// Containers: ordered, observable, persistable collections of components. The master container
// owns an object store and an ordered index over it; sorted views are further containers over
// the same store whose order comes from a comparer.
#pragma once

#include <cstdint>

#include "base/util/COMArray.h"
#include "framework/container/ContainerInterfaces.h"
#include "framework/store/Index.h"
#include "framework/stream/BinStreamInterfaces.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"

namespace KEPCore {

// What every container does: the client faces over one index of one store, and the fan-out of
// the index's notifications to the index observers and then the array observers (each list in
// the order of registration; observers get the container's IIndex pointer and no reference).
class ContainerImpl : public rw::ComObjectRootEx<rw::SingleThreadModel>,
                      public IContainer,
                      public IPersistObject,
                      private IndexObserver {
 public:
  // IArray
  HRESULT Add(IUnknown* object) override;
  HRESULT AddArrayObserver(IArrayObserver* observer) override;
  HRESULT RemoveArrayObserver(IArrayObserver* observer) override;
  HRESULT EnableNotify(VARIANT_BOOL enable) override;
  HRESULT GetCount(int* count) override;
  HRESULT GetAt(std::uint32_t position, IUnknown** object) override;
  HRESULT GetAtAs(std::uint32_t position, REFIID iid, void** object) override;
  HRESULT EnumObjects(IEnumUnknown** objects) override;
  HRESULT Detach(std::uint32_t position, IUnknown** object) override;
  HRESULT Remove(IUnknown* object) override;
  HRESULT RemoveAt(std::uint32_t position) override;
  HRESULT RemoveBlock(std::uint32_t count, const std::uint32_t* last) override;
  HRESULT Clear() override;
  // IIndex
  HRESULT AddObserver(IIndexObserver* observer) override;
  HRESULT RemoveObserver(IIndexObserver* observer) override;
  HRESULT NotifyItemChanged(std::uint32_t position, int hint) override;
  HRESULT NotifyReset() override;
  HRESULT IndexOf(IUnknown* object, int* position) override;
  HRESULT FindFirst(IObjectFilter* filter, int* position, IUnknown** object) override;
  HRESULT FindFirstAs(IObjectFilter* filter, REFIID iid, int* position, void** object) override;
  HRESULT FindByName(KEP::IOVAString* name, INamedObject** object) override;
  HRESULT Close() override;
  HRESULT CreateSortedView(IIndex** view) override;
  HRESULT SetComparer(IObjectComparer* comparer) override;
  // IOrderedIndex
  HRESULT ReplaceAt(std::uint32_t position, IUnknown* object) override;
  HRESULT GrowTo(int n) override;
  HRESULT InsertAt(std::uint32_t position, IUnknown* object) override;
  HRESULT Swap(std::uint32_t a, std::uint32_t b) override;
  KEP::IAction* CreateInsertAction(KEP::IOVAString* name, std::uint32_t position, IUnknown* object) override;
  KEP::IAction* CreateReplaceAction(KEP::IOVAString* name, std::uint32_t position, IUnknown* object) override;
  KEP::IAction* CreateRemoveAction(KEP::IOVAString* name, std::uint32_t position) override;
  KEP::IAction* CreateOrganizeAction(KEP::IOVAString* name, std::uint32_t count, IUnknown** objects) override;
  // IContainer
  HRESULT FillFromCategory(const GUID* category) override;
  // IPersistObject. The stored form: i32 1 (version), i32 count, i32 minus count, then each
  // object as a persistent reference (written in full the first time, as a back reference after).
  //
  // Load empties the container (one reset), then reads with notifications suspended (one more
  // reset at the end, however it ends). It answers the array error 0x80048203 when the count and
  // its negation do not agree, and stops at the first read after which the stream is in error,
  // answering that failure; the objects read before it stay.
  HRESULT Load(IBinInStream* in) override;
  // Answers the first write failure. A sorted view is not stored: reported, E_NOTIMPL.
  HRESULT Save(IBinOutStream* out) override;
  // E_NOTIMPL; the master container answers its class id.
  HRESULT GetClassId(KEPId* id) override;

  // The container's ordered index, for reading and for changing; a sorted view has none (null
  // after a report).
  virtual const OrderedIndex* GetIndex() const = 0;
  virtual OrderedIndex* GetIndex() = 0;
  // Puts the members in the given order: S_OK, S_FALSE when the index refused the list (reported),
  // E_NOTIMPL on a sorted view.
  HRESULT SetOrder(std::uint32_t count, IUnknown* const* objects);

 protected:
  ContainerImpl() = default;
  ~ContainerImpl();

  // Shows `index` over `store` and watches it; called once by the derived class's constructor.
  void AttachIndex(ObjectStore& store, Index& index);
  // Stops watching the index; called by the derived class's destructor before the index dies.
  void DetachIndex();
  Index& TheIndex() const { return *mIndex; }
  ObjectStore& TheStore() const { return *mStore; }
  IIndex* Self() { return static_cast<IIndex*>(this); }
  // Called by Close before the index observers are released.
  virtual void OnClose() {}

 private:
  // Index notifications, fanned out to the observers.
  void OnBeginReset() override;
  void OnEndReset() override;
  void OnBeforeInsert(std::uint32_t position, ObjectHandle handle, IUnknown* object) override;
  void OnAfterInsert(std::uint32_t position, ObjectHandle handle, IUnknown* object) override;
  void OnBeforeRemove(std::uint32_t position, ObjectHandle handle, IUnknown* object) override;
  void OnAfterRemove(std::uint32_t position, ObjectHandle handle, IUnknown* object) override;
  void OnChanged(std::uint32_t position, ObjectHandle handle, IUnknown* object, int hint) override;
  void OnReplaced(std::uint32_t position, ObjectHandle oldHandle, IUnknown* oldObject, ObjectHandle newHandle,
                  IUnknown* newObject) override;
  void ArrayReset();

  HRESULT LoadObjects(IBinInStream* in);
  // The ordered index for a change, or E_NOTIMPL through `hr` on a sorted view.
  OrderedIndex* IndexForChange(HRESULT* hr);

  ObjectStore* mStore = nullptr;
  Index* mIndex = nullptr;
  utl::InterfaceArray<IIndexObserver> mIndexObservers{32, 0, 0, true, true};
  utl::InterfaceArray<IArrayObserver> mArrayObservers{32, 0, 0, true, true};
};

// The master container (class id 0x8000001D): owns its store and an ordered index.
class COMMasterIndex : public IObjectDataBase, public ContainerImpl {
 public:
  static constexpr std::uint32_t kClassId = 0x8000001D;

  HRESULT NotifyObjectChanged(ObjectHandle handle, int hint) override;
  HRESULT GetClassId(KEPId* id) override;

  const OrderedIndex* GetIndex() const override { return &mOrdered; }
  OrderedIndex* GetIndex() override { return &mOrdered; }

  // Checks of a change before it is made: each asks the validators in list order and answers
  // the first answer other than S_OK (the refusal), or S_OK when every validator allows the
  // change or there is none. They change nothing; no operation of the container calls them.
  HRESULT CheckInsert(std::uint32_t position, IUnknown* object);
  HRESULT CheckRemove(std::uint32_t position, IUnknown* object);
  HRESULT CheckReplace(std::uint32_t position, IUnknown* oldObject, IUnknown* newObject);
  HRESULT CheckSwap(std::uint32_t a, IUnknown* objectA, std::uint32_t b, IUnknown* objectB);

 protected:
  COMMasterIndex();
  ~COMMasterIndex();
  // The validators (one reference each), for a derived container to fill; emptied by Close.
  utl::InterfaceArray<IContainerValidator>& Validators() { return mValidators; }
  static auto InterfaceMap() {
    return rw::InterfaceMapOf<COMMasterIndex, IObjectDataBase, IIndex, IOrderedIndex, IContainer,
                              IPersistObject>();
  }
  void OnClose() override;

 private:
  template <typename Ask>
  HRESULT AskValidators(Ask ask);

  ObjectStore mObjects;
  OrderedIndex mOrdered;
  utl::InterfaceArray<IContainerValidator> mValidators{32, 0, 0, true, true};
  rw::ComPtr<IUnknown> mSink;
};

// A sorted view over another container's store. It keeps the container that made it alive, so
// that the store outlives the view.
class COMSortedIndex : public ContainerImpl {
 public:
  HRESULT SetComparer(IObjectComparer* comparer) override;
  const OrderedIndex* GetIndex() const override;
  OrderedIndex* GetIndex() override;

 protected:
  COMSortedIndex(IUnknown* owner, ObjectStore& store);
  ~COMSortedIndex();
  static auto InterfaceMap() {
    return rw::InterfaceMapOf<COMSortedIndex, IIndex, IOrderedIndex, IContainer, IPersistObject>();
  }

 private:
  rw::ComPtr<IUnknown> mOwner;
  SortedIndex mSorted;
};

}  // namespace KEPCore
