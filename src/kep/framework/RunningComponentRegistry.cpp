// The running-component registry.
#include "kep/framework/RunningComponentRegistry.h"

#include <mutex>
#include <vector>

#include "kep/events/FrameworkMutex.h"

namespace KEPCore {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

}  // namespace

// Clearing here releases every component reference the registry still holds when it is destroyed.
RunningComponentRegistry::~RunningComponentRegistry() { Clear(); }

HRESULT RunningComponentRegistry::RegisterByKey(const GUID* key, IUnknown* component) {
  // Null arguments are rejected before the lock is taken. The scan covers all entries, including
  // those that were registered by name.
  if (key == nullptr || component == nullptr) return E_POINTER;
  Lock lock(FrameworkMutex());
  for (std::uint32_t i = 0; i < mEntries.Count(); ++i) {
    if (IsEqualGUID(mEntries[i].key, *key)) return E_FAIL;
  }
  // The entry keeps its own copy of *key, so the caller's GUID does not need to outlive the call.
  mEntries.Add(RunningComponentEntry{rw::ComPtr<IUnknown>(component), *key, KEP::String()});
  return S_OK;
}

HRESULT RunningComponentRegistry::FindByKey(const GUID* key, IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (key == nullptr) return E_POINTER;
  Lock lock(FrameworkMutex());
  for (std::uint32_t i = 0; i < mEntries.Count(); ++i) {
    if (!IsEqualGUID(mEntries[i].key, *key)) continue;
    // A temporary ComPtr takes a reference to the stored component and then forgets it into *out,
    // so the caller gets its own reference while the entry keeps its own.
    rw::ComPtr<IUnknown>(mEntries[i].component).forget(out);
    return S_OK;
  }
  return E_FAIL;
}

HRESULT RunningComponentRegistry::RegisterByName(KEP::IOVAString* name, IUnknown* component) {
  if (name == nullptr || component == nullptr) return E_POINTER;
  // The name is converted before locking, so that conversion runs outside the framework lock.
  const KEP::String text(name);
  Lock lock(FrameworkMutex());
  for (std::uint32_t i = 0; i < mEntries.Count(); ++i) {
    if (mEntries[i].name == text) return E_FAIL;
  }
  mEntries.Add(RunningComponentEntry{rw::ComPtr<IUnknown>(component), GUID_NULL, text});
  return S_OK;
}

HRESULT RunningComponentRegistry::FindByName(KEP::IOVAString* name, IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (name == nullptr) return E_POINTER;
  const KEP::String text(name);
  Lock lock(FrameworkMutex());
  for (std::uint32_t i = 0; i < mEntries.Count(); ++i) {
    if (mEntries[i].name != text) continue;
    rw::ComPtr<IUnknown>(mEntries[i].component).forget(out);
    return S_OK;
  }
  return E_FAIL;
}

HRESULT RunningComponentRegistry::Clear() {
  // Released outside the lock, last record first: a component's destruction may call back.
  std::vector<RunningComponentEntry> released;
  {
    Lock lock(FrameworkMutex());
    released.reserve(mEntries.Count());
    // Going from the last index down means RemoveAt never shifts an entry that has not been moved
    // yet, and the released vector ends up in reverse registration order.
    for (std::uint32_t i = mEntries.Count(); i > 0; --i) {
      released.push_back(std::move(mEntries[i - 1]));
      mEntries.RemoveAt(i - 1);
    }
  }
  // This explicit loop fixes the release order rather than leaving it to the vector's destruction,
  // and each name is dropped before its component.
  for (RunningComponentEntry& entry : released) {
    entry.name = KEP::String();
    entry.component = nullptr;
  }
  return S_OK;
}

}  // namespace KEPCore
