// The dynamic-id factory and its GUID table.
#include "kep/core/DynamicIdFactory.h"

#include <cstdio>

namespace KEPCore {

GuidHashTable::Node* GuidHashTable::Find(const GUID& guid) {
  mLastBucket = BucketOf(guid);
  for (Node* node = mBuckets[mLastBucket]; node; node = node->next) {
    if (IsEqualGUID(node->guid, guid)) return node;
  }
  return nullptr;
}

GuidHashTable::Node* GuidHashTable::Add(const GUID& guid) {
  const std::uint32_t bucket = BucketOf(guid);
  mNodes.push_back(std::make_unique<Node>(Node{mBuckets[bucket], guid, 0}));
  mBuckets[bucket] = mNodes.back().get();
  return mBuckets[bucket];
}

DynamicIdFactoryImpl::DynamicIdFactoryImpl(IUnknown* owner) : mOwner(owner) {
  std::uint16_t nilId = 0;
  IdForGuid(&GUID_NULL, &nilId);
}

HRESULT DynamicIdFactoryImpl::QueryInterface(REFIID riid, void** ppv) {
  if (mOwner) return mOwner->QueryInterface(riid, ppv);
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IDynamicIdFactory::kIid) {
    *ppv = static_cast<IDynamicIdFactory*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG DynamicIdFactoryImpl::AddRef() { return mOwner ? mOwner->AddRef() : 1; }

ULONG DynamicIdFactoryImpl::Release() { return mOwner ? mOwner->Release() : 1; }

HRESULT DynamicIdFactoryImpl::IdForGuid(const GUID* guid, std::uint16_t* id) {
  if (!guid || !id) return E_POINTER;
  std::lock_guard<std::mutex> lock(mLock);
  if (GuidHashTable::Node* node = mGuids.Find(*guid)) {
    *id = static_cast<std::uint16_t>(node->id);
    return S_OK;
  }
  if (mIds.Count() >= kMaxIds) {
    *id = 0;
    if (!mFullReported) {
      // GUIDs reach this table from stream class tables, so a damaged or hostile file can fill
      // it: that is reported, not asserted.
      std::fprintf(stderr, "Dynamic ids exhausted: all %u ids are taken; further module GUIDs are refused\n",
                   static_cast<unsigned>(kMaxIds));
      mFullReported = true;
    }
    return E_FAIL;
  }
  GuidHashTable::Node* node = mGuids.Add(*guid);
  mIds.Add(&node->guid);
  node->id = mIds.Count() - 1;
  *id = static_cast<std::uint16_t>(node->id);
  return S_OK;
}

HRESULT DynamicIdFactoryImpl::GuidForId(std::uint16_t id, const GUID** guid) {
  if (!guid) return E_POINTER;
  std::lock_guard<std::mutex> lock(mLock);
  if (id >= mIds.Count()) {
    *guid = nullptr;
    return E_FAIL;
  }
  *guid = mIds[id];
  return S_OK;
}

HRESULT DynamicIdFactoryImpl::NextTemporaryId(std::int32_t* id) {
  if (!id) return E_POINTER;
  std::lock_guard<std::mutex> lock(mLock);
  if (mTemporaryCount >= static_cast<std::uint32_t>(-kTemporaryIdBase)) {
    *id = 0;
    return E_FAIL;
  }
  *id = kTemporaryIdBase + static_cast<std::int32_t>(mTemporaryCount);
  ++mTemporaryCount;
  return S_OK;
}

}  // namespace KEPCore

IDynamicIdFactory* DynamicIdFactoryAccessor::Get() {
  static KEPCore::DynamicIdFactoryImpl factory;
  return &factory;
}

namespace KEP {

const GUID* ModuleGuidOfId(KEPId id) {
  const std::uint16_t module = ModuleOfId(id);
  if (IsFixedModule(module)) return nullptr;
  const GUID* guid = nullptr;
  DynamicIdFactoryAccessor::Get()->GuidForId(module, &guid);
  return guid;
}

}  // namespace KEP
