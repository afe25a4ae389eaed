// The object store behind the framework's containers: one counted reference to every object,
// each object addressed by a handle (its slot number), and notifications to the indexes that
// show the store's objects in some order.
#pragma once

#include <cstdint>
#include <vector>

#include "base/util/Array.h"
#include "base/util/COMArray.h"
#include "kep/core/ObjectDiags.h"
#include "platform/Com.h"
#include "platform/ComPtr.h"

namespace KEPCore {

// Slot number of an object in its store.
using ObjectHandle = std::uint32_t;
inline constexpr ObjectHandle kInvalidHandle = 0xFFFFFFFFu;
// A position in an index, or the answer for an object that has none.
inline constexpr std::uint32_t kNoPosition = 0xFFFFFFFFu;

// Told about every change of a store. Objects passed are not kept by the notification.
class ObjectStoreObserver {
 public:
  virtual ~ObjectStoreObserver() = default;
  virtual void OnObjectAdded(ObjectHandle handle, IUnknown* object) = 0;
  virtual void OnObjectRemoved(ObjectHandle handle, IUnknown* object) = 0;
  // The store was emptied, or its notifications were resumed after changes nobody was told of.
  virtual void OnStoreCleared() = 0;
  virtual void OnObjectChanged(ObjectHandle handle, IUnknown* object, int hint) = 0;
};

// The placeholder that marks a free slot of a store: a reference-counted object with the
// diagnostics part and no data. It answers IUnknown only.
class DummyObject final : public KEPObjectDiags {
 public:
  // A new placeholder holding one reference.
  static rw::AlreadyAddRefed<IUnknown> Create();

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

 private:
  DummyObject();
  ~DummyObject() override = default;

  std::int32_t mRefCount = 0;
};

// Owns one reference to each object it holds. A handle stays valid until its object is removed;
// the freed slot then holds the placeholder and is reused by a later Add (lowest free slot
// first). Slots may hold null objects (see Index::GrowTo); those count as live. Single-threaded.
class ObjectStore {
 public:
  ObjectStore();
  ObjectStore(const ObjectStore&) = delete;
  ObjectStore& operator=(const ObjectStore&) = delete;
  // Releases every object; observers are not told and must be gone already.
  ~ObjectStore();

  // Keeps a reference to the object (which may be null) and answers its handle: the lowest free
  // slot, else a new slot at the end. Observers get OnObjectAdded.
  ObjectHandle Add(IUnknown* object);
  // Frees the slot of a live handle and hands its object out with one reference through
  // `removed` (released here when `removed` is null). Observers get OnObjectRemoved. A handle
  // that is not live is reported and changes nothing.
  void Remove(ObjectHandle handle, IUnknown** removed);
  // Releases every object, then observers get OnStoreCleared.
  void Clear();

  // The object of a handle, no reference added; null after a report for a handle past the end.
  IUnknown* GetObject(ObjectHandle handle) const;
  // The lowest slot holding exactly this pointer, or kInvalidHandle.
  ObjectHandle FindObject(IUnknown* object) const;
  // Observers get OnObjectChanged for the handle's object.
  void NotifyChanged(ObjectHandle handle, int hint);

  // While suspended the store tells nobody; the resume that ends the last suspension sends
  // OnStoreCleared so that the observers catch up.
  void SuspendNotify() { ++mSuspendCount; }
  void ResumeNotify();

  // Observers are not owned and must remove themselves before they die.
  void AddObserver(ObjectStoreObserver* observer) { mObservers.Add(observer); }
  void RemoveObserver(ObjectStoreObserver* observer) { mObservers.Remove(observer); }

  // Number of slots, free ones included.
  std::uint32_t GetCount() const { return mObjects.Count(); }
  // True for a handle whose slot holds an object (or a null object), not the placeholder.
  bool IsLive(ObjectHandle handle) const;
  // The live handles in the order their objects entered the store.
  const std::vector<ObjectHandle>& Arrival() const { return mArrival; }

 private:
  // Puts `object` in the slot (with a reference) and releases what the slot held.
  void SetSlot(ObjectHandle handle, IUnknown* object);
  template <class F>
  void Notify(F&& call) {
    if (mSuspendCount != 0) return;
    for (std::uint32_t i = 0; i < mObservers.Count(); ++i) call(mObservers[i]);
  }

  utl::IndirectArray<ObjectStoreObserver> mObservers;
  utl::InterfaceArray<IUnknown> mObjects;
  std::vector<ObjectHandle> mArrival;
  std::int32_t mSuspendCount = 0;
  rw::ComPtr<IUnknown> mPlaceholder;
};

}  // namespace KEPCore
