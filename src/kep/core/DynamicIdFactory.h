// Dynamic ids: small per-process numbers handed out for module GUIDs, so that a KEPId can name a
// module without carrying its GUID. Also the text form of a KEPId and the temporary ids that the
// binary stream reader draws for extension classes.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/util/Array.h"
#include "kep/core/FrameworkPart.h"
#include "kep/core/KEPId.h"
#include "kep/string/IOVAString.h"
#include "platform/Com.h"

struct IDynamicIdFactory : IUnknown {
  // {105C3D9B-2C51-4E1F-850B-70773A20CC7E}
  static constexpr IID kIid{0x105C3D9B, 0x2C51, 0x4E1F, {0x85, 0x0B, 0x70, 0x77, 0x3A, 0x20, 0xCC, 0x7E}};

  // The GUID's dynamic id, adding the GUID when it is new; S_OK. Dynamic ids run from 0 to 0x7FFF
  // (a module value with bit 15 set is a fixed module number); once they are all taken a new GUID
  // is refused: E_FAIL, the id set to 0 and the refusal reported. E_POINTER for null.
  virtual HRESULT IdForGuid(const GUID* guid, std::uint16_t* id) = 0;
  // The stored GUID of a known id, valid as long as the factory lives; S_OK. An unknown id gives
  // a null pointer and E_FAIL.
  virtual HRESULT GuidForId(std::uint16_t id, const GUID** guid) = 0;
  // The text of a KEPId, with one new reference; S_OK. Hexadecimal numbers, lower-case, no
  // prefix: "{8000, 8} " for a fixed module; for a dynamic module its GUID in braces and the
  // dynamic id in parentheses, "{{01020304-0506-0708-090A-0B0C0D0E0F10} (2), 5} ". A dynamic id
  // that is not known shows "unknown module" in place of the GUID. E_POINTER for null.
  virtual HRESULT DescribeId(KEPId id, KEP::IOVAString** text) = 0;
  // Answers -524288 (0xFFF80000) first, then counts upwards through the last temporary id -1
  // (0xFFFFFFFF); S_OK. Once all 524288 are drawn: E_FAIL and 0, so that a temporary id never
  // meets a dynamic module id.
  virtual HRESULT NextTemporaryId(std::int32_t* id) = 0;

 protected:
  ~IDynamicIdFactory() = default;
};

namespace KEPCore {

// GUID to dynamic id: 127 buckets of singly linked nodes. Every node is allocated on its own and
// owned by the table until the table dies, so the GUID inside it never moves.
class GuidHashTable {
 public:
  static constexpr std::uint32_t kBucketCount = 127;

  struct Node {
    Node* next;
    GUID guid;
    std::uint32_t id;
  };

  GuidHashTable() = default;
  GuidHashTable(const GuidHashTable&) = delete;
  GuidHashTable& operator=(const GuidHashTable&) = delete;

  // The node holding the GUID, or null.
  Node* Find(const GUID& guid);
  // Links a new node for the GUID at the head of its bucket; its id is set by the caller.
  Node* Add(const GUID& guid);
  std::uint32_t Count() const { return static_cast<std::uint32_t>(mNodes.size()); }

 private:
  std::uint32_t BucketOf(const GUID& guid) const { return guid.Data1 % kBucketCount; }

  Node* mBuckets[kBucketCount] = {};
  std::vector<std::unique_ptr<Node>> mNodes;
  std::uint32_t mLastBucket = 0;  // the bucket last searched
};

// The dynamic-id factory. Its IUnknown operations are those of the owner given at construction
// (the framework object that embeds it); without an owner it is a free-standing part that is
// never deleted through Release. Every operation takes the framework mutex, as the event map does: the
// synchronisation thread builds fixture classes, which register their GUIDs here.
class DynamicIdFactoryImpl final : public FrameworkPart<IDynamicIdFactory> {
 public:
  // Ids from 0x8000 up would read as fixed module numbers in a KEPId.
  static constexpr std::uint32_t kMaxIds = 0x8000;
  static constexpr std::int32_t kTemporaryIdBase = -0x80000;

  // Registers the nil GUID, which so has id 0.
  explicit DynamicIdFactoryImpl(IUnknown* owner = nullptr);
  DynamicIdFactoryImpl(const DynamicIdFactoryImpl&) = delete;
  DynamicIdFactoryImpl& operator=(const DynamicIdFactoryImpl&) = delete;
  ~DynamicIdFactoryImpl() = default;

  HRESULT IdForGuid(const GUID* guid, std::uint16_t* id) override;
  HRESULT GuidForId(std::uint16_t id, const GUID** guid) override;
  HRESULT DescribeId(KEPId id, KEP::IOVAString** text) override;
  HRESULT NextTemporaryId(std::int32_t* id) override;

 private:
  std::string DescribeIdText(KEPId id);

  GuidHashTable mGuids;
  // Index = dynamic id; points at the GUID inside its node (capacity 32, delta 32, doubling, not
  // owning: the hash table owns the nodes).
  utl::IndirectArray<GUID> mIds{32, 0, 32, false, true};
  std::uint32_t mTemporaryCount = 0;
  bool mFullReported = false;
};

}  // namespace KEPCore

// The process's dynamic-id factory; never null. While the framework runs it is the framework's
// own part (installed by the framework, no reference held); otherwise one free-standing factory
// that lives as long as the process.
struct DynamicIdFactoryAccessor {
  static IDynamicIdFactory* Get();
  static void Install(IDynamicIdFactory* factory);
  static void Reset();
};

namespace KEP {

// The GUID of the module of a KEPId whose module is a dynamic id, or null when that id is not
// known (and for fixed module numbers, which have no GUID).
const GUID* ModuleGuidOfId(KEPId id);

}  // namespace KEP
