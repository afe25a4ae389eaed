// The object registry of file streams.
#include "framework/stream/StreamObjectMap.h"

namespace KEPCore {

HRESULT StreamObjectMap::Register(std::uint32_t id, IUnknown* object) {
  // try_emplace keeps the first object under an id, so a duplicate id answers E_FAIL and leaves
  // the registered object in place.
  return mObjects.try_emplace(id, object).second ? S_OK : E_FAIL;
}

HRESULT StreamObjectMap::Lookup(std::uint32_t id, IUnknown** object) {
  // With a valid out pointer, it is nulled before the search, so a missing id answers E_FAIL with
  // null.
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  const auto found = mObjects.find(id);
  if (found == mObjects.end()) return E_FAIL;
  rw::ComPtr<IUnknown>(found->second).forget(object);
  return S_OK;
}

HRESULT StreamObjectMap::Clear() {
  mObjects.clear();
  return S_OK;
}

}  // namespace KEPCore
