// The object factory part of the framework.
#include "kep/framework/ObjectFactory.h"

#include <mutex>
#include <vector>

#include "kep/events/FrameworkMutex.h"
#include "platform/Enumerator.h"

namespace KEPCore {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

}  // namespace

ObjectFactoryImpl::ObjectFactoryImpl(IUnknown* owner) : FrameworkPart(owner) {
  // Index 0 is the category that ResetCategory returns to, and the one each registration gets
  // until AddCategory runs.
  mCategoryNames.Add(KEP::String("Default"));
}

ObjectFactoryImpl::~ObjectFactoryImpl() {
  // Released outside the lock: a class object's destruction may call back into the framework.
  std::map<KEPId, Entry> registrations;
  {
    Lock lock(FrameworkMutex());
    // The swap leaves the member empty, so the class objects go with the local map when the
    // destructor ends, after the guard's scope has closed.
    registrations.swap(mRegistrations);
  }
}

// The returned pointer is its own reference, taken under the lock, so the caller can still use the
// class object after Clear has dropped the registration.
rw::ComPtr<IKEPClassObject> ObjectFactoryImpl::Find(KEPId classId) {
  Lock lock(FrameworkMutex());
  auto it = mRegistrations.find(classId);
  if (it == mRegistrations.end()) return nullptr;
  return it->second.classObject;
}

bool ObjectFactoryImpl::SameCategory(const GUID* a, const GUID* b) {
  // Null matches only null: two nulls match, and a null against a GUID never does.
  if (a == nullptr || b == nullptr) return a == b;
  std::int32_t status = 0;
  // Compares the GUID values, not the pointers, so separate copies of the same GUID match.
  return UuidCompare(a, b, &status) == 0;
}

HRESULT ObjectFactoryImpl::CreateInstance(IUnknown* outer, KEPId classId, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // A class object without IGenericClassObject gives an empty pointer and so E_FAIL, the same
  // answer as an unregistered id.
  rw::ComPtr<IGenericClassObject> generic = Find(classId).As<IGenericClassObject>();
  if (!generic) return E_FAIL;
  return generic->CreateInstance(outer, riid, ppv);
}

HRESULT ObjectFactoryImpl::CreateObject(KEPId classId, IBinInStream* stream, IPersistObject** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  rw::ComPtr<IPersistClassObject> persist;
  // Going through GetClassObject gives E_FAIL for an unregistered id and passes on the class
  // object's QueryInterface failure.
  const HRESULT hr = GetClassObject(classId, IPersistClassObject::kIid, rw::GetterAddRefs(persist));
  if (FAILED(hr)) return hr;
  return persist->CreateObject(classId, stream, out);
}

HRESULT ObjectFactoryImpl::GetClassObject(KEPId classId, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  rw::ComPtr<IKEPClassObject> classObject = Find(classId);
  if (!classObject) return E_FAIL;
  return classObject->QueryInterface(riid, ppv);
}

HRESULT ObjectFactoryImpl::RegisterClassObject(IKEPClassObject* classObject) {
  if (classObject == nullptr) return E_FAIL;
  // The same reference is later copied into the stored entry.
  rw::ComPtr<IKEPClassObject> held(classObject);  // for the duration of the call
  KEPId classId = 0;
  const GUID* category = nullptr;
  if (FAILED(held->GetClassId(&classId))) return E_FAIL;
  held->GetClassData(&category);
  Lock lock(FrameworkMutex());
  // With a duplicate class id, the first registration stays and this call fails.
  if (mRegistrations.count(classId) != 0) return E_FAIL;
  // The entry is stamped with the current category; for example, after one AddCategory call it
  // gets index 1.
  mRegistrations.emplace(classId, Entry{held, category, mCurrentCategory});
  return S_OK;
}

HRESULT ObjectFactoryImpl::RegisterAll(IEnumClassObjects* classObjects) {
  if (classObjects == nullptr) return E_POINTER;
  for (;;) {
    IKEPClassObject* item = nullptr;
    ULONG fetched = 0;
    // Any result other than S_OK ends the loop, including S_FALSE at the end of the enumeration.
    if (classObjects->Next(1, &item, &fetched) != S_OK) break;
    // Next hands over one reference per item, which is adopted without another AddRef and released
    // after registration.
    rw::ComPtr<IKEPClassObject> owned(rw::AdoptRef(item));
    // The result is not used: a duplicate or failing class object is skipped, and the loop goes
    // on.
    RegisterClassObject(owned.get());
  }
  return S_OK;
}

HRESULT ObjectFactoryImpl::EnumCategory(const GUID* category, IEnumClassObjects** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  std::vector<IKEPClassObject*> members;
  rw::ComPtr<IEnumClassObjects> enumerator;
  try {
    Lock lock(FrameworkMutex());
    // The map is ordered by class id, so the members come out in ascending class id.
    for (const auto& [classId, entry] : mRegistrations) {
      // Raw pointers are safe to collect here because the map's references keep them alive until
      // the enumerator takes its own.
      if (SameCategory(entry.category, category)) members.push_back(entry.classObject.get());
    }
    // The enumerator keeps its own reference to every member.
    enumerator = rw::ComEnum<IEnumClassObjects, IKEPClassObject*>::Create(members);
  } catch (const std::bad_alloc&) {
    // Unwinding has already released the lock, and *out stays null.
    return E_OUTOFMEMORY;
  }
  enumerator.forget(out);
  return S_OK;
}

HRESULT ObjectFactoryImpl::Clear() {
  std::map<KEPId, Entry> dropped;
  {
    Lock lock(FrameworkMutex());
    // The category names and the current category index are left as they are.
    dropped.swap(mRegistrations);
  }
  return S_OK;  // `dropped` releases the class objects outside the lock
}

HRESULT ObjectFactoryImpl::AddCategory(KEP::IOVAString* name) {
  Lock lock(FrameworkMutex());
  mCategoryNames.Add(KEP::String(name));
  // This is the index of the name just appended: from {"Default"}, the first call makes it 1. A
  // repeated name is appended again under a new index.
  mCurrentCategory = static_cast<std::int32_t>(mCategoryNames.Count() - 1);
  return S_OK;
}

HRESULT ObjectFactoryImpl::ResetCategory() {
  Lock lock(FrameworkMutex());
  mCurrentCategory = 0;
  return S_OK;
}

HRESULT ObjectFactoryImpl::GetCategoryIndex(KEPId classId, std::int32_t* index) {
  if (index == nullptr) return E_POINTER;
  Lock lock(FrameworkMutex());
  auto it = mRegistrations.find(classId);
  if (it == mRegistrations.end()) return E_FAIL;
  *index = it->second.categoryIndex;
  return S_OK;
}

HRESULT ObjectFactoryImpl::GetCategoryName(std::int32_t index, KEP::IOVAString** name) {
  if (name == nullptr) return E_POINTER;
  *name = nullptr;
  Lock lock(FrameworkMutex());
  // With two names, for example, 0 and 1 are accepted and both -1 and 2 give E_FAIL.
  if (index < 0 || static_cast<std::uint32_t>(index) >= mCategoryNames.Count()) return E_FAIL;
  *name = mCategoryNames[static_cast<std::uint32_t>(index)].GetInterface();
  return S_OK;
}

HRESULT ObjectFactoryImpl::CountCategory(const GUID* category, std::int32_t* count) {
  if (count == nullptr) return E_POINTER;
  Lock lock(FrameworkMutex());
  std::int32_t n = 0;
  for (const auto& [classId, entry] : mRegistrations) {
    // This uses the same match rule as EnumCategory, so both give the same count while
    // registrations do not change.
    if (SameCategory(entry.category, category)) ++n;
  }
  *count = n;
  return S_OK;
}

}  // namespace KEPCore
