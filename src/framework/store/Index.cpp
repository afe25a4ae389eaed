// The order, position map and notifications of indexes, and the ordered and sorted index.
#include "framework/store/Index.h"

#include <algorithm>

#include "platform/Assert.h"

namespace KEPCore {

// Copies the store's arrival list into the order, so a new index over a populated store starts
// complete. It then registers as a store observer, so later store changes reach OnObjectAdded and
// the other handlers.
Index::Index(ObjectStore& store) : mObservers(0, 0, 8, false, true), mStore(store) {
  // An index made over a store that already holds objects shows them in arrival order.
  for (ObjectHandle handle : store.Arrival()) AppendHandle(handle);
  store.AddObserver(this);
}

Index::~Index() { mStore.RemoveObserver(this); }

// The assertion reports any position at or past the count and returns its result, so callers can
// bail out with a single test.
bool Index::CheckPosition(std::uint32_t position) const {
  return RW_ASSERT_MSG(position < Count(), "i < mCount");
}

ObjectHandle Index::HandleAt(std::uint32_t position) const {
  return position < mOrder.size() ? mOrder[position] : kInvalidHandle;
}

std::uint32_t Index::PositionOf(ObjectHandle handle) const {
  return handle < mMap.size() ? mMap[handle] : kNoPosition;
}

// Grows the map on demand: handle 5 with a map of size 3 resizes it to 6, filling the new slots
// with kNoPosition. An invalid handle is written to the order but never mapped.
void Index::SetAt(std::uint32_t position, ObjectHandle handle) {
  mOrder[position] = handle;
  if (handle == kInvalidHandle) return;
  if (handle >= mMap.size()) mMap.resize(static_cast<std::size_t>(handle) + 1, kNoPosition);
  mMap[handle] = position;
}

// Every position from the insertion point to the end is renumbered, because each later handle has
// moved up by one.
void Index::InsertHandle(std::uint32_t position, ObjectHandle handle) {
  mOrder.insert(mOrder.begin() + position, handle);
  for (std::uint32_t p = position; p < Count(); ++p) SetAt(p, mOrder[p]);
}

// The removed handle's map slot is cleared before the tail is renumbered, so PositionOf no longer
// finds it.
void Index::RemovePosition(std::uint32_t position) {
  if (!CheckPosition(position)) return;
  const ObjectHandle handle = mOrder[position];
  mOrder.erase(mOrder.begin() + position);
  if (handle < mMap.size()) mMap[handle] = kNoPosition;
  for (std::uint32_t p = position; p < Count(); ++p) SetAt(p, mOrder[p]);
}

void Index::ClearOrder() {
  mOrder.clear();
  mMap.clear();
}

void Index::AppendNotified(ObjectHandle handle, IUnknown* object) {
  const std::uint32_t position = Count();
  Notify([&](IndexObserver* observer) { observer->OnBeforeInsert(position, handle, object); });
  AppendHandle(handle);
  Notify([&](IndexObserver* observer) { observer->OnAfterInsert(position, handle, object); });
}

// The store add runs busy, so this index ignores the store's own add notification and does not
// append the object twice; other indexes over the store still append it. OnAfterInsert is sent
// after busy is reset.
bool Index::Add(IUnknown* object) {
  ObjectHandle handle;
  std::uint32_t position;
  {
    BusyScope busy(*this);
    handle = mStore.Add(object);
    position = Count();
    Notify([&](IndexObserver* observer) { observer->OnBeforeInsert(position, handle, object); });
    AppendHandle(handle);
  }
  Notify([&](IndexObserver* observer) { observer->OnAfterInsert(position, handle, object); });
  return true;
}

// The ComPtr keeps the object alive until OnAfterRemove, even after the store lets go of it. The
// order changes before the store removal, which runs busy so this index's OnObjectRemoved returns
// early.
bool Index::TakeAt(std::uint32_t position, IUnknown** removed) {
  if (removed != nullptr) *removed = nullptr;
  if (!CheckPosition(position)) return false;
  const ObjectHandle handle = mOrder[position];
  rw::ComPtr<IUnknown> object(mStore.GetObject(handle));
  Notify([&](IndexObserver* observer) { observer->OnBeforeRemove(position, handle, object.get()); });
  RemovePosition(position);
  {
    BusyScope busy(*this);
    mStore.Remove(handle, removed);
  }
  Notify([&](IndexObserver* observer) { observer->OnAfterRemove(position, handle, object.get()); });
  return true;
}

bool Index::RemoveAt(std::uint32_t position) { return TakeAt(position, nullptr); }

// The begin-reset goes out before the store is emptied and the end-reset after the order is
// cleared.
void Index::Clear() {
  NotifyBeginReset();
  {
    BusyScope busy(*this);
    mStore.Clear();
    ClearOrder();
  }
  NotifyEndReset();
}

void Index::GetAt(std::uint32_t position, IUnknown** object) const {
  if (!RW_ASSERT(object != nullptr)) return;
  *object = ObjectAt(position);
  if (*object != nullptr) (*object)->AddRef();
}

// Compares raw pointers position by position, so it is linear in the count and finds no object
// through a different interface pointer.
std::uint32_t Index::IndexOf(IUnknown* object) const {
  for (std::uint32_t p = 0; p < Count(); ++p) {
    if (mStore.GetObject(mOrder[p]) == object) return p;
  }
  return kNoPosition;
}

IUnknown* Index::ObjectAt(std::uint32_t position) const {
  if (!CheckPosition(position)) return nullptr;
  return mStore.GetObject(mOrder[position]);
}

void Index::NotifyChanged(std::uint32_t position, int hint) {
  if (!CheckPosition(position)) return;
  const ObjectHandle handle = mOrder[position];
  IUnknown* object = mStore.GetObject(handle);
  Notify([&](IndexObserver* observer) { observer->OnChanged(position, handle, object, hint); });
}

void Index::NotifyReset() {
  NotifyBeginReset();
  NotifyEndReset();
}

// Only the resume that brings the count back to 0 sends anything: changes made while suspended
// arrive as a single reset pair.
void Index::ResumeNotify() {
  if (!RW_ASSERT(mSuspendCount > 0)) return;
  if (--mSuspendCount != 0) return;
  NotifyReset();
}

// Each null object gets its own store handle. The whole growth is busy, so the store's add
// notifications do not append a second time.
void Index::GrowTo(std::uint32_t n) {
  if (Count() >= n) return;
  {
    BusyScope busy(*this);
    NotifyBeginReset();
    while (Count() < n) AppendHandle(mStore.Add(nullptr));
  }
  NotifyEndReset();
}

// Appends at the end whatever another index or the store's owner added, a sorted index included,
// until its next sort.
void Index::OnObjectAdded(ObjectHandle handle, IUnknown* object) {
  if (mBusy) return;
  AppendNotified(handle, object);
}

// Observers of this index are told of the removal too, so that a view kept in step with it
// does not keep showing an object that has left the store.
void Index::OnObjectRemoved(ObjectHandle handle, IUnknown* object) {
  if (mBusy) return;
  // A handle this index never showed maps to kNoPosition and is ignored.
  const std::uint32_t position = PositionOf(handle);
  if (position == kNoPosition) return;
  Notify([&](IndexObserver* observer) { observer->OnBeforeRemove(position, handle, object); });
  RemovePosition(position);
  Notify([&](IndexObserver* observer) { observer->OnAfterRemove(position, handle, object); });
}

void Index::OnStoreCleared() {
  if (mBusy) return;  // our own Clear empties the order itself
  Resynchronise();
}

void Index::OnObjectChanged(ObjectHandle handle, IUnknown* object, int hint) {
  if (mBusy) return;
  const std::uint32_t position = PositionOf(handle);
  if (position == kNoPosition) return;
  Notify([&](IndexObserver* observer) { observer->OnChanged(position, handle, object, hint); });
}

// Example: order [4,2,7], live handles in arrival order [2,7,9], 4 gone. Kept is [2,7], then 9 is
// appended, giving [2,7,9].
void Index::Resynchronise() {
  NotifyBeginReset();
  std::vector<ObjectHandle> kept;
  kept.reserve(mOrder.size());
  for (ObjectHandle handle : mOrder) {
    if (mStore.IsLive(handle)) kept.push_back(handle);
  }
  ClearOrder();
  for (ObjectHandle handle : kept) AppendHandle(handle);
  for (ObjectHandle handle : mStore.Arrival()) {
    if (PositionOf(handle) == kNoPosition) AppendHandle(handle);
  }
  NotifyEndReset();
}

// Swaps store objects at one position. The old object is held until OnReplaced has been sent.
// Observers get one OnReplaced instead of a remove and an insert.
bool OrderedIndex::ReplaceAt(std::uint32_t position, IUnknown* object) {
  if (!CheckPosition(position)) return false;
  ObjectHandle oldHandle;
  ObjectHandle newHandle;
  rw::ComPtr<IUnknown> oldObject;
  {
    BusyScope busy(*this);
    oldHandle = HandleAt(position);
    Store().Remove(oldHandle, rw::GetterAddRefs(oldObject));
    RemovePosition(position);
    newHandle = Store().Add(object);
    InsertHandle(position, newHandle);
  }
  Notify([&](IndexObserver* observer) {
    observer->OnReplaced(position, oldHandle, oldObject.get(), newHandle, object);
  });
  return true;
}

// Only the two slots and their map entries change; the store is not touched, so other indexes hear
// nothing.
bool OrderedIndex::Swap(std::uint32_t a, std::uint32_t b) {
  if (!CheckPosition(a) || !CheckPosition(b)) return false;
  rw::ComPtr<IUnknown> held(ObjectAt(a));
  const ObjectHandle ha = HandleAt(a);
  const ObjectHandle hb = HandleAt(b);
  SetAt(a, hb);
  SetAt(b, ha);
  IUnknown* atA = ObjectAt(a);
  IUnknown* atB = ObjectAt(b);
  Notify([&](IndexObserver* observer) { observer->OnChanged(a, hb, atA, kHintReplaced); });
  Notify([&](IndexObserver* observer) { observer->OnChanged(b, ha, atB, kHintReplaced); });
  return true;
}

// A position equal to the count appends; anything larger is reported and refused.
bool OrderedIndex::InsertAt(std::uint32_t position, IUnknown* object) {
  if (!RW_ASSERT_MSG(position <= Count(), "i <= mCount")) return false;
  ObjectHandle handle;
  {
    BusyScope busy(*this);
    handle = Store().Add(object);
    Notify([&](IndexObserver* observer) { observer->OnBeforeInsert(position, handle, object); });
    InsertHandle(position, handle);
  }
  Notify([&](IndexObserver* observer) { observer->OnAfterInsert(position, handle, object); });
  return true;
}

// Every entry is checked before anything is written, so a rejected list leaves the order as it
// was. Objects are looked up by their IUnknown identity.
bool OrderedIndex::SetOrder(std::uint32_t count, IUnknown* const* objects) {
  if (!RW_ASSERT_MSG(count == Count(), "i < mCount")) return false;
  if (!RW_ASSERT(count == 0 || objects != nullptr)) return false;
  // Every entry must name a member of this index, and no member twice.
  std::vector<ObjectHandle> handles(count, kInvalidHandle);
  // Indexed by current position, this catches a member named twice. With count entries that are
  // all distinct members, every member is named.
  std::vector<bool> named(count, false);
  for (std::uint32_t j = 0; j < count; ++j) {
    rw::ComPtr<IUnknown> identity = rw::ComPtr<IUnknown>(objects[j]).As<IUnknown>();
    if (!RW_ASSERT(identity != nullptr)) return false;
    const ObjectHandle handle = Store().FindObject(identity.get());
    const std::uint32_t position = PositionOf(handle);
    if (!RW_ASSERT_MSG(position != kNoPosition && !named[position],
                       "SetOrder needs a permutation of the members")) {
      return false;
    }
    named[position] = true;
    handles[j] = handle;
  }
  NotifyBeginReset();
  for (std::uint32_t j = 0; j < count; ++j) SetAt(j, handles[j]);
  NotifyEndReset();
  return true;
}

SortedIndex::SortedIndex(ObjectStore& store) : Index(store) { Sort(); }

SortedIndex::~SortedIndex() = default;

bool SortedIndex::Add(IUnknown* object) {
  Store().Add(object);  // not busy: our own OnObjectAdded appends it with its notifications
  return true;
}

// A failing comparer counts as equal, so its objects keep their relative place.
int SortedIndex::Compare(IUnknown* a, IUnknown* b) const {
  int result = 0;
  if (FAILED(mComparer->Compare(a, b, &result))) return 0;
  return result;
}

// Returns the last position whose object does not sort after the argument, or 0 when every object
// sorts after it. Example: sorted [1,3,3,5] and 3: mid 2 gives lo 2, mid 3 gives hi 2, so the
// result is 2, the last 3.
std::uint32_t SortedIndex::FindPosition(IUnknown* object) const {
  std::uint32_t lo = 0;
  std::uint32_t hi = Count() == 0 ? 0 : Count() - 1;
  while (lo < hi) {
    const std::uint32_t mid = (lo + hi + 1) / 2;
    if (Compare(object, ObjectAt(mid)) < 0) {
      hi = mid - 1;
    } else {
      lo = mid;
    }
  }
  return lo;
}

// Continuing the example: 4 gives p 2 and 3 < 4, so position 3. 3 stays at 2, in front of the last
// equal one. 0 gives 0.
std::uint32_t SortedIndex::InsertPosition(IUnknown* object) const {
  const std::uint32_t p = FindPosition(object);
  if (Count() == 0) return p;
  return Compare(ObjectAt(p), object) < 0 ? p + 1 : p;
}

std::uint32_t SortedIndex::IndexOf(IUnknown* object) const {
  if (mComparer != nullptr && Count() != 0) {
    // FindPosition lands on the last of the objects that compare equal; the object itself is
    // one of them unless it arrived after the last sort.
    for (std::uint32_t p = FindPosition(object) + 1; p > 0 && Compare(ObjectAt(p - 1), object) == 0; --p) {
      if (ObjectAt(p - 1) == object) return p - 1;
    }
  }
  // No comparer, or an object appended after the last sort: look for the pointer itself.
  return Index::IndexOf(object);
}

bool SortedIndex::ReplaceAt(std::uint32_t /*position*/, IUnknown* /*object*/) {
  return RW_ASSERT_MSG(false, "0");
}

// Refused like the other three calls, but with no report.
bool SortedIndex::Swap(std::uint32_t /*a*/, std::uint32_t /*b*/) { return false; }

bool SortedIndex::InsertAt(std::uint32_t /*position*/, IUnknown* /*object*/) {
  return RW_ASSERT_MSG(false, "0");
}

bool SortedIndex::SetOrder(std::uint32_t /*count*/, IUnknown* const* /*objects*/) {
  return RW_ASSERT_MSG(false, "0");
}

void SortedIndex::SetComparer(IObjectComparer* comparer) {
  mComparer = comparer;
  Sort();
}

// Each arrival is inserted at its InsertPosition within the part already sorted, one renumbering
// per object. Without a comparer the result is arrival order.
void SortedIndex::Sort() {
  NotifyBeginReset();
  ClearOrder();
  for (ObjectHandle handle : Store().Arrival()) {
    if (mComparer == nullptr) {
      AppendHandle(handle);
    } else {
      InsertHandle(InsertPosition(Store().GetObject(handle)), handle);
    }
  }
  NotifyEndReset();
}

}  // namespace KEPCore
