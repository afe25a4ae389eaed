// The object domain's two tables.
#include "kep/messaging/ObjectDomain.h"

#include "platform/Assert.h"

namespace KEP {

std::uint32_t ObjectDomain::Add(IUnknown* object) {
  const auto known = mReverseMap.find(object);
  // On a duplicate no id is used up; the existing id is answered.
  if (!RW_ASSERT_MSG(known == mReverseMap.end(), "object added to a domain twice")) return known->second;
  // Post-increment: the first object gets 0, the next 1. Removed ids are never handed out again.
  const std::uint32_t id = mNextId++;
  mMap.emplace(id, object);
  mReverseMap.emplace(object, id);
  return id;
}

HRESULT ObjectDomain::Remove(IUnknown* object) {
  const auto it = mReverseMap.find(object);
  if (!RW_ASSERT_MSG(it != mReverseMap.end(), "it != mReverseMap.end()")) return E_INVALIDARG;
  const auto jt = mMap.find(it->second);
  // The reverse entry is erased before the map lookup is checked, so even a mismatched domain
  // forgets the object's pointer.
  mReverseMap.erase(it);
  if (!RW_ASSERT_MSG(jt != mMap.end(), "jt != mMap.end()")) return E_INVALIDARG;
  mMap.erase(jt);
  return S_OK;
}

IUnknown* ObjectDomain::Find(std::uint32_t id) {
  const auto it = mMap.find(id);
  // No reference is added to the object found.
  return it == mMap.end() ? nullptr : it->second;
}

}  // namespace KEP
