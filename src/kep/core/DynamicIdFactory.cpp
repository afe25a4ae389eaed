// The dynamic-id factory and its GUID table.
#include "kep/core/DynamicIdFactory.h"

#include <atomic>
#include <cstdio>

#include "base/sys/ClassID.h"
#include "base/sys/Trace.h"
#include "kep/events/FrameworkMutex.h"
#include "kep/string/KEPString.h"

namespace KEPCore {

namespace {

// Writes lowercase hex with no prefix or padding, for example 255 as "ff". Nine chars hold eight
// digits plus the NUL.
void AppendHex(std::string& text, std::uint32_t value) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%x", static_cast<unsigned>(value));
  text += digits;
}

}  // namespace

// mLastBucket is recorded whether or not the GUID is found.
GuidHashTable::Node* GuidHashTable::Find(const GUID& guid) {
  mLastBucket = BucketOf(guid);
  for (Node* node = mBuckets[mLastBucket]; node; node = node->next) {
    if (IsEqualGUID(node->guid, guid)) return node;
  }
  return nullptr;
}

// The node is pushed at the front of its bucket's chain with no duplicate check, so callers Find
// first. Nodes live behind unique_ptr, so their addresses, which mIds keeps, stay fixed as mNodes
// grows.
GuidHashTable::Node* GuidHashTable::Add(const GUID& guid) {
  const std::uint32_t bucket = BucketOf(guid);
  mNodes.push_back(std::make_unique<Node>(Node{mBuckets[bucket], guid, 0}));
  mBuckets[bucket] = mNodes.back().get();
  return mBuckets[bucket];
}

DynamicIdFactoryImpl::DynamicIdFactoryImpl(IUnknown* owner) : FrameworkPart(owner) {
  std::uint16_t nilId = 0;
  // The first GUID added takes id 0, so GUID_NULL holds id 0.
  IdForGuid(&GUID_NULL, &nilId);
}

HRESULT DynamicIdFactoryImpl::IdForGuid(const GUID* guid, std::uint16_t* id) {
  if (!guid || !id) return E_POINTER;
  bool reportFull = false;
  {
    std::lock_guard<std::recursive_mutex> lock(KEPCore::FrameworkMutex());
    if (GuidHashTable::Node* node = mGuids.Find(*guid)) {
      *id = static_cast<std::uint16_t>(node->id);
      return S_OK;
    }
    if (mIds.Count() < kMaxIds) {
      GuidHashTable::Node* node = mGuids.Add(*guid);
      mIds.Add(&node->guid);
      // A new id is its index in mIds: the third GUID added gets id 2.
      node->id = mIds.Count() - 1;
      *id = static_cast<std::uint16_t>(node->id);
      return S_OK;
    }
    // Only the first refusal is reported; later ones fail silently.
    reportFull = !mFullReported;
    mFullReported = true;
  }
  // GUIDs reach this table from the class tables of streams, so a damaged or hostile file can
  // fill it: that is reported once, not asserted. The report is written outside the table's lock.
  if (reportFull && gTraceKepLib.IsEnabled()) {
    std::lock_guard<TraceGroup> lock(gTraceKepLib);
    gTraceKepLib.Stream() << "Dynamic ids exhausted: all " << kMaxIds
                          << " ids are taken; further module GUIDs are refused" << '\0';
    gTraceKepLib.Flush(1);
  }
  *id = 0;
  // A full table answers id 0 with E_FAIL.
  return E_FAIL;
}

HRESULT DynamicIdFactoryImpl::GuidForId(std::uint16_t id, const GUID** guid) {
  if (!guid) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(KEPCore::FrameworkMutex());
  if (id >= mIds.Count()) {
    *guid = nullptr;
    return E_FAIL;
  }
  *guid = mIds[id];
  return S_OK;
}

// For example, fixed module 3 with local 0x1a gives "{3, 1a} ". A dynamic module gives its GUID
// text, or "unknown module", followed by its id in parentheses. The text ends with a space.
std::string DynamicIdFactoryImpl::DescribeIdText(KEPId id) {
  const std::uint16_t module = KEP::ModuleOfId(id);
  std::string text = "{";
  if (KEP::IsFixedModule(module)) {
    AppendHex(text, module);
  } else {
    const GUID* guid = nullptr;
    GuidForId(module, &guid);
    text += guid ? sys::ClassId(*guid).AsString() : "unknown module";
    text += " (";
    AppendHex(text, module);
    text += ")";
  }
  text += ", ";
  AppendHex(text, KEP::LocalOfId(id));
  text += "} ";
  return text;
}

HRESULT DynamicIdFactoryImpl::DescribeId(KEPId id, KEP::IOVAString** text) {
  if (!text) return E_POINTER;
  *text = KEP::String(DescribeIdText(id).c_str()).GetInterface();
  return S_OK;
}

HRESULT DynamicIdFactoryImpl::NextTemporaryId(std::int32_t* id) {
  if (!id) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(KEPCore::FrameworkMutex());
  // Ids count up from the negative kTemporaryIdBase: with a base of -N, the ids -N through -1 are
  // given, then E_FAIL with 0.
  if (mTemporaryCount >= static_cast<std::uint32_t>(-kTemporaryIdBase)) {
    *id = 0;
    return E_FAIL;
  }
  *id = kTemporaryIdBase + static_cast<std::int32_t>(mTemporaryCount);
  ++mTemporaryCount;
  return S_OK;
}

}  // namespace KEPCore

namespace {
std::atomic<IDynamicIdFactory*> gInstalledDynamicIds{nullptr};
}  // namespace

IDynamicIdFactory* DynamicIdFactoryAccessor::Get() {
  // An installed factory wins. Otherwise a default is built on first use and kept for the process.
  if (IDynamicIdFactory* installed = gInstalledDynamicIds.load(std::memory_order_acquire)) return installed;
  static KEPCore::DynamicIdFactoryImpl factory;
  return &factory;
}

void DynamicIdFactoryAccessor::Install(IDynamicIdFactory* factory) {
  // The accessor only keeps the pointer and takes no reference. Reset falls back to the built-in
  // factory.
  gInstalledDynamicIds.store(factory, std::memory_order_release);
}

void DynamicIdFactoryAccessor::Reset() { gInstalledDynamicIds.store(nullptr, std::memory_order_release); }

namespace KEP {

const GUID* ModuleGuidOfId(KEPId id) {
  const std::uint16_t module = ModuleOfId(id);
  // Fixed modules have no GUID. A failed lookup also leaves the result null.
  if (IsFixedModule(module)) return nullptr;
  const GUID* guid = nullptr;
  DynamicIdFactoryAccessor::Get()->GuidForId(module, &guid);
  return guid;
}

}  // namespace KEP
