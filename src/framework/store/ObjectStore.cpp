// Slots, free-slot reuse, the arrival list and the notifications of the object store.
#include "framework/store/ObjectStore.h"

#include <algorithm>

#include "platform/Assert.h"

namespace KEPCore {

DummyObject::DummyObject() {
  ++mRefCount;  // a receiver of the created event may AddRef and Release it
  PostCreated();
  --mRefCount;
}

// The constructor leaves the count back at 0, so this AddRef supplies the single reference that
// AlreadyAddRefed passes to the caller without adding another.
rw::AlreadyAddRefed<IUnknown> DummyObject::Create() {
  auto* placeholder = new DummyObject();
  placeholder->AddRef();
  return rw::AlreadyAddRefed<IUnknown>(placeholder);
}

// The output is cleared first so that every failure leaves it null; on success a reference is
// added for the caller, as QueryInterface requires.
HRESULT DummyObject::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (riid != IID_IUnknown) return E_NOINTERFACE;
  *ppv = static_cast<IUnknown*>(this);
  AddRef();
  return S_OK;
}

ULONG DummyObject::AddRef() { return static_cast<ULONG>(++mRefCount); }

// A Release on a count that is already 0 is reported and returns 0 without touching the count; the
// object deletes itself when the count reaches 0.
ULONG DummyObject::Release() {
  if (!RW_ASSERT_MSG(mRefCount > 0, "Release of a placeholder whose reference count is already 0")) return 0;
  const std::int32_t count = --mRefCount;
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

// mPlaceholder keeps the reference from Create; each free slot holds a further reference of its
// own through SetSlot.
ObjectStore::ObjectStore()
    : mObservers(0, 0, 8, false, true), mObjects(32, 0, 0, true, true), mPlaceholder(DummyObject::Create()) {}

// The slots go before the store's own placeholder reference, so the placeholder outlives every
// slot that still points at it.
ObjectStore::~ObjectStore() {
  mArrival.clear();
  mObjects.Truncate(0);
  mPlaceholder = nullptr;
}

// Only the placeholder pointer marks a free slot, so a slot holding null is live; a handle at or
// past the slot count is not, e.g. handle 3 of 3 slots.
bool ObjectStore::IsLive(ObjectHandle handle) const {
  return handle < mObjects.Count() && mObjects[handle] != mPlaceholder.get();
}

// The new object gets its reference before the old one is released, so storing the object the slot
// already holds never drops its count to zero in between.
void ObjectStore::SetSlot(ObjectHandle handle, IUnknown* object) {
  if (object != nullptr) object->AddRef();
  void*& slot = mObjects.ElementAt(handle);
  IUnknown* old = utl::InterfaceArray<IUnknown>::FromSlot(slot);
  slot = object;
  if (old != nullptr) old->Release();
}

// IndexOf of the placeholder finds the lowest free slot: for slots [A, free, B, free] the handle
// is 1. Arrival order is kept apart from slot order, so a reused slot still lands at the end of
// mArrival.
ObjectHandle ObjectStore::Add(IUnknown* object) {
  ObjectHandle handle = mObjects.IndexOf(mPlaceholder.get());
  if (handle != utl::kNotFound) {
    SetSlot(handle, object);
  } else {
    mObjects.Add(object);
    // The new slot is the last one: with 4 slots before the Add, the count becomes 5 and the
    // handle is 4.
    handle = mObjects.Count() - 1;
  }
  mArrival.push_back(handle);
  Notify([&](ObjectStoreObserver* observer) { observer->OnObjectAdded(handle, object); });
  return handle;
}

void ObjectStore::Remove(ObjectHandle handle, IUnknown** removed) {
  if (removed != nullptr) *removed = nullptr;
  if (!RW_ASSERT_MSG(IsLive(handle), "i < GetCount()")) return;
  // The local pointer keeps the object alive while SetSlot drops the slot's reference, so
  // observers get a valid object. Afterwards it either goes to `removed` or is released here.
  rw::ComPtr<IUnknown> object(mObjects[handle]);
  SetSlot(handle, mPlaceholder.get());
  auto at = std::find(mArrival.begin(), mArrival.end(), handle);
  if (at != mArrival.end()) mArrival.erase(at);
  Notify([&](ObjectStoreObserver* observer) { observer->OnObjectRemoved(handle, object.get()); });
  if (removed != nullptr) object.forget(removed);
}

// Free slots go too, so handles start again at 0 after a Clear.
void ObjectStore::Clear() {
  mObjects.Truncate(0);
  mArrival.clear();
  Notify([](ObjectStoreObserver* observer) { observer->OnStoreCleared(); });
}

// Only the bound is checked: a free handle answers the placeholder, not null.
IUnknown* ObjectStore::GetObject(ObjectHandle handle) const {
  if (!RW_ASSERT_MSG(handle < mObjects.Count(), "i < GetCount()")) return nullptr;
  return mObjects[handle];
}

ObjectHandle ObjectStore::FindObject(IUnknown* object) const { return mObjects.IndexOf(object); }

// A free handle is not refused; observers then receive the placeholder as the object.
void ObjectStore::NotifyChanged(ObjectHandle handle, int hint) {
  if (!RW_ASSERT_MSG(handle < mObjects.Count(), "i < GetCount()")) return;
  IUnknown* object = mObjects[handle];
  Notify([&](ObjectStoreObserver* observer) { observer->OnObjectChanged(handle, object, hint); });
}

// Resumes must match suspends; an extra resume is reported and ignored. After two suspends, the
// first resume leaves the count at 1 and sends nothing; the second sends OnStoreCleared instead of
// the changes nobody was told of.
void ObjectStore::ResumeNotify() {
  if (!RW_ASSERT(mSuspendCount > 0)) return;
  if (--mSuspendCount != 0) return;
  Notify([](ObjectStoreObserver* observer) { observer->OnStoreCleared(); });
}

}  // namespace KEPCore
