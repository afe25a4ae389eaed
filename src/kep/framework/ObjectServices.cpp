// The object services, the object-info container and its enumerator.
#include "kep/framework/ObjectServices.h"

#include <mutex>

#include "kep/events/EventCodes.h"
#include "kep/events/FrameworkMutex.h"

namespace KEPCore {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Walks the records of a container from a position up to an end fixed when the walk was made;
// records removed meanwhile shorten the walk.
class CEnumObjectInfo : public rw::ComObjectRootEx<rw::MultiThreadModel>, public IEnumObjects {
 public:
  // Each filled slot holds a new reference, or null for a record whose object is null. If only 3
  // records remain and 5 are asked for, fetched is 3 and the result is S_FALSE.
  HRESULT Next(ULONG count, IUnknown** objects, ULONG* fetched) override {
    if (objects == nullptr) return E_POINTER;
    ULONG given = 0;
    // The lock is held across the loop so that no record is removed between the End check and
    // ObjectAt; the mutex is recursive, so ObjectAt can lock it again.
    Lock lock(FrameworkMutex());
    while (given < count && mPosition < End()) {
      IUnknown* object = mContainer->ObjectAt(mPosition++);
      if (object != nullptr) object->AddRef();
      objects[given++] = object;
    }
    if (fetched != nullptr) *fetched = given;
    return given == count ? S_OK : S_FALSE;
  }

  HRESULT Skip(ULONG count) override {
    Lock lock(FrameworkMutex());
    const std::uint32_t left = End() - mPosition;
    // A skip past the end leaves the position at the end and answers S_FALSE.
    if (count > left) {
      mPosition = End();
      return S_FALSE;
    }
    mPosition += count;
    return S_OK;
  }

  HRESULT Reset() override { return E_NOTIMPL; }

  HRESULT Clone(IEnumObjects** out) override {
    // The clone shares the container and copies the position and the fixed end, so the two walk
    // the same records independently.
    return rw::CreateComObjectInto<CEnumObjectInfo>(out, mContainer.get(), mPosition, mEnd);
  }

 protected:
  CEnumObjectInfo(CObjInfoContainer* container, std::uint32_t position, std::uint32_t end)
      : mContainer(container), mPosition(position), mEnd(end) {}
  ~CEnumObjectInfo() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<CEnumObjectInfo, IEnumObjects>(); }

 private:
  // With a fixed end of 10 and 7 records left, the walk stops at 7; records added past the fixed
  // end are never reached.
  std::uint32_t End() const {
    const std::uint32_t count = mContainer->RecordCount();
    return mEnd < count ? mEnd : count;
  }

  // This keeps the container alive as long as any enumerator over it.
  rw::ComPtr<CObjInfoContainer> mContainer;
  std::uint32_t mPosition;
  std::uint32_t mEnd;
};

}  // namespace

HRESULT CObjInfoContainer::OnAttach(ISubject* subject) {
  if (subject == nullptr) return E_POINTER;
  // One subscription is made for each event code from created through destroyed, both ends
  // included.
  for (std::uint32_t event = KEP::kEventObjectCreated; event <= KEP::kEventObjectDestroyed; ++event) {
    subject->Subscribe(this, event, 0);
  }
  return S_OK;
}

HRESULT CObjInfoContainer::OnNotify(ISubject*, std::uint32_t, std::int32_t, std::int64_t) { return S_OK; }

void CObjInfoContainer::AddRecord(IUnknown* object, const KEP::String& name) {
  Lock lock(FrameworkMutex());
  // Duplicates are not checked, so one object can have several records; RemoveRecord takes the
  // first.
  mRecords.Add(ObjectRecord{object, name});
}

bool CObjInfoContainer::RemoveRecord(IUnknown* object) {
  Lock lock(FrameworkMutex());
  for (std::uint32_t i = 0; i < mRecords.Count(); ++i) {
    if (mRecords[i].object != object) continue;
    // Later records shift down by one, so an open enumerator past this index skips one record.
    mRecords.RemoveAt(i);
    return true;
  }
  return false;
}

std::uint32_t CObjInfoContainer::RecordCount() const {
  Lock lock(FrameworkMutex());
  return mRecords.Count();
}

IUnknown* CObjInfoContainer::ObjectAt(std::uint32_t i) const {
  Lock lock(FrameworkMutex());
  // An index past the end gives null rather than failing.
  return i < mRecords.Count() ? mRecords[i].object : nullptr;
}

ObjectServices::ObjectServices(IUnknown* owner) : BroadCastSubject(owner), mOwner(owner) {
  // Attaching the container to this subject is what leads to OnAttach subscribing it to the object
  // events.
  mContainer = rw::ComObject<CObjInfoContainer>::Create();
  BroadCastSubject::Attach(mContainer.get());
}

ObjectServices::~ObjectServices() {
  // The container is detached before its reference is dropped.
  if (mContainer) BroadCastSubject::Detach(mContainer.get());
  mContainer = nullptr;
}

HRESULT ObjectServices::EnumObjects(IEnumObjects** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  try {
    *out = rw::ComObject<CEnumObjectInfo>::Create(mContainer.get(), 0u, mContainer->RecordCount()).take();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT ObjectServices::GetEventSource(ISubject** out) {
  if (out == nullptr) return E_POINTER;
  *out = EventSource();
  (*out)->AddRef();
  return S_OK;
}

HRESULT ObjectServices::TouchObjects() {
  const std::uint32_t count = mContainer->RecordCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    // Each object gets one AddRef and the matching Release from the temporary; nothing is kept.
    rw::ComPtr<IUnknown> touched(mContainer->ObjectAt(i));
  }
  return S_OK;
}

HRESULT ObjectServices::Register(IUnknown* object, std::uint32_t* id) {
  if (object == nullptr || id == nullptr) return E_POINTER;
  Lock lock(FrameworkMutex());
  auto known = mLookupByObject.find(object);
  // An object registered again keeps its first id and uses up no new id.
  if (known != mLookupByObject.end()) {
    *id = known->second;
    return S_OK;
  }
  // Ids come from mNextId in increasing order and are not reused after Unregister.
  const std::uint32_t newId = mNextId++;
  mLookupById.emplace(newId, object);
  // The two maps are kept in step, each registered object appearing once in each.
  mLookupByObject.emplace(object, newId);
  *id = newId;
  return S_OK;
}

HRESULT ObjectServices::Unregister(IUnknown* object) {
  Lock lock(FrameworkMutex());
  auto it = mLookupByObject.find(object);
  // Unregistering an unknown object still answers S_OK, so a second call is harmless.
  if (it == mLookupByObject.end()) return S_OK;
  auto jt = mLookupById.find(it->second);
  if (RW_ASSERT_MSG(jt != mLookupById.end(), "jt != mLookupById.end()")) mLookupById.erase(jt);
  mLookupByObject.erase(it);
  return S_OK;
}

HRESULT ObjectServices::Lookup(std::uint32_t id, IUnknown** object) {
  if (object == nullptr) return E_POINTER;
  Lock lock(FrameworkMutex());
  auto it = mLookupById.find(id);
  if (it == mLookupById.end()) return E_FAIL;
  // The caller receives one reference of its own.
  it->second->AddRef();
  *object = it->second;
  return S_OK;
}

}  // namespace KEPCore
