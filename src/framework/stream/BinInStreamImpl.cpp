// The binary input stream.
#include "framework/stream/BinInStreamImpl.h"

#include <algorithm>
#include <exception>

#include "framework/stream/StreamFormat.h"
#include "framework/stream/StreamString.h"
#include "kep/core/DynamicIdFactory.h"
#include "kep/core/KEPX.h"
#include "framework/stream/StreamFactory.h"

namespace KEPCore {

using namespace stream;

namespace {

// A null object is a success that leaves the output as the caller set it; ReadAs clears it to null
// beforehand.
HRESULT QueryAs(IPersistObject* object, REFIID riid, void** out) {
  if (object == nullptr) return S_OK;
  return object->QueryInterface(riid, out);
}

// Marks an object record as being read for as long as the guard lives.
class ReadingGuard {
 public:
  // Guards nest, and each pops the top entry; the strict nesting means the popped entry is always
  // the index this guard pushed.
  ReadingGuard(std::vector<std::uint32_t>& reading, std::uint32_t index) : mReading(reading) {
    mReading.push_back(index);
  }
  ReadingGuard(const ReadingGuard&) = delete;
  ReadingGuard& operator=(const ReadingGuard&) = delete;
  ~ReadingGuard() { mReading.pop_back(); }

 private:
  std::vector<std::uint32_t>& mReading;
};

}  // namespace

BinInStreamImpl::BinInStreamImpl(std::unique_ptr<ByteCarrier> carrier, IObjectMap* registry)
    : BinIStream(std::move(carrier)), mFactory(StreamObjectFactory()), mRegistry(registry) {
  // With a carrier that is already flagged, no header is read and the version stays 0.
  if (ErrorFlags() == 0) ReadHeader();
}

BinInStreamImpl::~BinInStreamImpl() = default;

HRESULT BinInStreamImpl::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualGUID(riid, IBinInStream::kIid)) return E_NOINTERFACE;
  *ppv = static_cast<IBinInStream*>(this);
  AddRef();
  return S_OK;
}

// A table or directory failure found while the header was read takes precedence over the generic
// status.
HRESULT BinInStreamImpl::CreationResult() const {
  if (FAILED(mCreationError)) return mCreationError;
  return Status();
}

// Streams older than kFirstTableVersion end their header at the signature. Later ones carry kind
// and two table offsets, where 0 means absent. Each table is read at its offset, the directory
// only if the class table left no flag, and then the read position returns to the data just behind
// the header words.
void BinInStreamImpl::ReadHeader() {
  ReadSignature();
  if (ErrorFlags() != 0 || mVersion < kFirstTableVersion) return;

  mKind = GetU32();
  const std::uint32_t classTableOffset = GetU32();
  const std::uint32_t directoryOffset = GetU32();
  if (ErrorFlags() != 0) return;
  mOldKind = mKind <= kLastOldKind;
  // A tableless kind that names a table offset is a malformed header.
  if (mKind == kTablelessKind && (classTableOffset != 0 || directoryOffset != 0)) {
    Fail();
    return;
  }
  const std::uint64_t dataStart = GetPosition();
  if (classTableOffset != 0 && SeekGetTo(classTableOffset)) {
    const HRESULT hr = ReadClassIdTable(mOldKind, mClassTable);
    if (FAILED(hr)) mCreationError = Fail(hr);
  }
  if (directoryOffset != 0 && ErrorFlags() == 0 && SeekGetTo(directoryOffset)) {
    const HRESULT hr = ReadObjectDirectory(mDirectory);
    if (FAILED(hr)) mCreationError = Fail(hr);
  }
  // The return seek happens only when a table was visited and no error occurred; a failed stream
  // keeps its failing position.
  if ((classTableOffset != 0 || directoryOffset != 0) && ErrorFlags() == 0) SeekGetTo(dataStart);
}

HRESULT BinInStreamImpl::Tell(std::int32_t* position) {
  if (position == nullptr) return E_POINTER;
  *position = ErrorFlags() == 0 ? static_cast<std::int32_t>(GetPosition()) : -1;
  return Status();
}

// The class table is left alone: drawn dynamic ids and mapped extension ids stay valid across a
// rewind.
HRESULT BinInStreamImpl::Rewind() {
  // The directory's entries describe the stream, not what was read from it: keep their places and
  // forget the objects and failures.
  for (ObjectMap::ObjectEntry& entry : mDirectory.entries) {
    entry.object = nullptr;
    entry.failed = false;
  }
  mUnlistedObjects.clear();
  mReading.clear();
  ClearFlags();
  // ClearFlags runs first, so a stream without a carrier is flagged again and stays failed after
  // the rewind.
  if (Carrier() == nullptr) SetFlag(kFormatError);
  else SeekGetTo(0);
  return Status();
}

// Exposes the carrier's contiguous bytes from the read position to the end. It answers false for a
// carrier with no direct data, and the caller then reads the long way.
bool BinInStreamImpl::BeginInPlaceRead(const std::uint8_t** cursor, const std::uint8_t** end) {
  ByteCarrier* carrier = Carrier();
  if (ErrorFlags() != 0 || carrier == nullptr) return false;
  const std::uint8_t* data = carrier->Data();
  const std::uint64_t size = carrier->Size();
  const std::uint64_t position = carrier->TellGet();
  if (data == nullptr || position > size) return false;
  *cursor = data + position;
  *end = data + size;
  return true;
}

void BinInStreamImpl::EndInPlaceRead(const std::uint8_t* cursor) {
  ByteCarrier* carrier = Carrier();
  if (carrier == nullptr || carrier->Data() == nullptr) return;
  // The cursor must lie within the range BeginInPlaceRead handed out; the read position becomes
  // its offset from the start of the data.
  SeekGetTo(static_cast<std::uint64_t>(cursor - carrier->Data()));
}

HRESULT BinInStreamImpl::ReadBytes(void* buffer, std::uint32_t count) {
  // A null buffer is allowed only for a zero-byte read; a short read shows up through Status.
  if (buffer == nullptr && count != 0) return E_POINTER;
  GetBytes(buffer, count);
  return Status();
}

// Dynamic ids are drawn lazily, once per class-table index. The first use of index 2 asks the
// factory, e.g. for 17, and stores it in idOf; later uses return 17 without the factory. An index
// outside the table sets the format flag.
HRESULT BinInStreamImpl::DynamicIdOfIndex(std::uint32_t index, std::uint16_t* id) {
  *id = 0;
  if (index >= mClassTable.guids.size()) return Fail();
  std::int32_t& cached = mClassTable.idOf[index];
  if (cached < 0) {
    std::uint16_t drawn = 0;
    if (FAILED(DynamicIdFactoryAccessor::Get()->IdForGuid(&mClassTable.guids[index], &drawn))) return Fail();
    cached = drawn;
  }
  *id = static_cast<std::uint16_t>(cached);
  return S_OK;
}

// Only stream ids listed in the class table are mapped, each to one temporary id drawn on first
// use and kept in extensionMap. An unlisted id or a factory failure answers 0 without setting a
// flag.
std::uint32_t BinInStreamImpl::MapExtensionId(std::uint32_t streamId) {
  const auto found = mClassTable.extensionMap.find(streamId);
  if (found != mClassTable.extensionMap.end()) return found->second;
  const auto& listed = mClassTable.extensionIds;
  if (std::find(listed.begin(), listed.end(), streamId) == listed.end()) return 0;
  std::int32_t drawn = 0;
  if (FAILED(DynamicIdFactoryAccessor::Get()->NextTemporaryId(&drawn))) return 0;
  mClassTable.extensionMap.emplace(streamId, static_cast<std::uint32_t>(drawn));
  return static_cast<std::uint32_t>(drawn);
}

HRESULT BinInStreamImpl::ReadDynamicId(std::uint16_t* id) {
  if (id == nullptr) return E_POINTER;
  *id = 0;
  const std::uint32_t word = GetU32();
  if (ErrorFlags() != 0) return E_FAIL;
  // A word with kNewObjectBit carries the id itself in its low 16 bits; any other word is a
  // class-table index.
  if ((word & kNewObjectBit) != 0) {
    *id = static_cast<std::uint16_t>(word & 0xFFFFu);
    return S_OK;
  }
  return DynamicIdOfIndex(word, id);
}

HRESULT BinInStreamImpl::ReadKEPId(KEPId* id) {
  if (id == nullptr) return E_POINTER;
  *id = 0;
  const std::uint32_t word = GetU32();
  if (ErrorFlags() != 0) return E_FAIL;
  // The extension range is tested before the top bit, so a word in that range is mapped even if
  // its top bit is set.
  if (word >= kFirstExtensionId) {
    *id = MapExtensionId(word);
    return S_OK;
  }
  if ((word & 0x80000000u) != 0) {
    *id = word;
    return S_OK;
  }
  // The high half is a class-table index replaced by its dynamic id; the low half is kept. For
  // word 0x00020005 with 17 drawn for index 2, the id is (17 << 16) | 5.
  std::uint16_t module = 0;
  const HRESULT hr = DynamicIdOfIndex(word >> 16, &module);
  if (FAILED(hr)) return hr;
  *id = (static_cast<KEPId>(module) << 16) | (word & 0xFFFFu);
  return S_OK;
}

HRESULT BinInStreamImpl::ReadString(KEP::String* text) {
  if (text == nullptr) return E_POINTER;
  *text = KEP::String();
  if (ErrorFlags() != 0) return E_FAIL;
  // Streams older than kFirstUtf16Version hold narrow Latin-1 records. Any failure of either form
  // sets the format flag.
  if (mVersion < kFirstUtf16Version) {
    const HRESULT hr = ReadNarrowString(*text);
    return FAILED(hr) ? Fail() : S_OK;
  }
  // A well-formed record in memory is taken in place; anything else the long way, which meets
  // its failure.
  const std::uint8_t* cursor = nullptr;
  const std::uint8_t* end = nullptr;
  if (BeginInPlaceRead(&cursor, &end)) {
    bool ok = false;
    *text = KEP::StringRecordInPlace(cursor, end, ok);
    if (ok) {
      EndInPlaceRead(cursor);
      return S_OK;
    }
  }
  if (FAILED(KEP::ReadString(*this, *text))) return Fail();
  return S_OK;
}

HRESULT BinInStreamImpl::GetVersion(std::uint32_t* version) {
  if (version == nullptr) return E_POINTER;
  *version = mVersion;
  return S_OK;
}

// A linear scan, kept short because nesting is capped at kMaxObjectDepth.
bool BinInStreamImpl::IsBeingRead(std::uint32_t index) const {
  return std::find(mReading.begin(), mReading.end(), index) != mReading.end();
}

HRESULT BinInStreamImpl::CreateStreamedObject(KEPId classId, IPersistObject** object) {
  // The object reads itself while it is built; nothing it throws may leave the stream.
  try {
    // Only std::exception is caught. A partly returned object is released so that nothing leaks
    // and the output is null.
    return KEPCore::CreateStreamedObject(mFactory.get(), classId, this, object);
  } catch (const std::exception&) {
    if (*object != nullptr) (*object)->Release();
    *object = nullptr;
    return Fail();
  }
}

HRESULT BinInStreamImpl::ReadObject(IPersistObject** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (ErrorFlags() != 0) return E_FAIL;
  const std::uint32_t word = GetU32();
  if (ErrorFlags() != 0) return E_FAIL;
  // kNullRecord stands for a null object and is a success; any other word must be a new-object
  // record.
  if (word == kNullRecord) return S_OK;
  return ReadNewObjectRecord(word, object);
}

// A new-object word is (index | kNewObjectBit) + 1, so index 3 is written as (3 | kNewObjectBit) +
// 1. `start` lies just behind that word: the entry's size is counted from there, and the check
// word after the object must equal it.
HRESULT BinInStreamImpl::ReadNewObjectRecord(std::uint32_t word, IPersistObject** object) {
  const std::uint32_t value = word - 1;
  if ((value & kNewObjectBit) == 0) return Fail();  // a reference word where a new object belongs
  const std::uint32_t index = value & ~kNewObjectBit;
  // A record met again while it is being read can only be reached through a cycle.
  if (IsBeingRead(index) || mReading.size() >= kMaxObjectDepth) return Fail();
  const std::uint64_t start = GetPosition();
  KEPId classId = 0;
  if (FAILED(ReadKEPId(&classId))) return E_FAIL;

  ObjectMap::ObjectEntry* entry = index < mDirectory.entries.size() ? &mDirectory.entries[index] : nullptr;
  rw::ComPtr<IPersistObject> created;
  HRESULT hr = E_FAIL;
  {
    // Popped on every way out, a throw included, so no failure leaves the record marked as
    // being read.
    const ReadingGuard reading(mReading, index);
    hr = CreateStreamedObject(classId, rw::GetterAddRefs(created));
  }
  // An error flag raised while the object was built fails the read, whatever the factory answered.
  if (ErrorFlags() != 0) return E_FAIL;
  if (FAILED(hr) || !created) {
    // Skip the record by its size in the directory; without one there is no way past it.
    if (entry == nullptr) return Fail(KEP_E_UNABLE_TO_CREATE_STREAMED_OBJECT);
    // The failure is recorded on the entry and its name, and the record is skipped without setting
    // the format flag, so later records can still be read; a reference to this entry then answers
    // the same error.
    entry->failed = true;
    if (entry->nameIndex >= 0) mDirectory.names[static_cast<std::size_t>(entry->nameIndex)].failed = true;
    ++mDirectory.skipped;
    if (!SeekGetTo(start + entry->size)) return Fail(KEP_E_UNABLE_TO_CREATE_STREAMED_OBJECT);
    return KEP_E_UNABLE_TO_CREATE_STREAMED_OBJECT;
  }
  const std::uint32_t check = GetU32();
  if (ErrorFlags() != 0) return E_FAIL;
  if (check != start) return Fail();
  if (entry != nullptr) {
    // The first object read for an entry is the one kept; the map's try_emplace likewise keeps the
    // first.
    if (!entry->object) entry->object = created;
  } else {
    mUnlistedObjects.try_emplace(index, created);
  }
  created.forget(object);
  return S_OK;
}

HRESULT BinInStreamImpl::ReadObjectRef(IPersistObject** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (ErrorFlags() != 0) return E_FAIL;
  const std::uint32_t word = GetU32();
  if (ErrorFlags() != 0) return E_FAIL;
  if (word == kNullRecord) return S_OK;
  // With the new-object bit set, an object is written inline here; otherwise word minus 1 is the
  // index of an object written elsewhere.
  if (((word - 1) & kNewObjectBit) != 0) return ReadNewObjectRecord(word, object);
  return ResolveReference(word - 1, object);
}

// Checked in order: cycle, objects outside the directory, objects already read, entries that
// already failed, depth. Only then is the record read where the directory places it.
HRESULT BinInStreamImpl::ResolveReference(std::uint32_t index, IPersistObject** object) {
  if (IsBeingRead(index)) return Fail();  // the object refers to itself, directly or in a cycle
  const auto unlisted = mUnlistedObjects.find(index);
  if (unlisted != mUnlistedObjects.end()) {
    unlisted->second.get()->AddRef();
    *object = unlisted->second.get();
    return S_OK;
  }
  if (index >= mDirectory.entries.size()) return Fail();
  const ObjectMap::ObjectEntry& entry = mDirectory.entries[index];
  if (entry.object) {
    entry.object.get()->AddRef();
    *object = entry.object.get();
    return S_OK;
  }
  if (entry.failed) return KEP_E_UNABLE_TO_CREATE_STREAMED_OBJECT;
  if (mReading.size() >= kMaxObjectDepth) return Fail();

  // An object not read yet: read its record where the directory places it. That record must be
  // the new-object record of this very index.
  const std::uint64_t back = GetPosition();
  if (!SeekGetTo(entry.offset)) return E_FAIL;
  // The record is checked to be this index's own new-object word, then the seek goes back so
  // ReadObject reads that word itself.
  if (GetU32() != (index | kNewObjectBit) + 1 || ErrorFlags() != 0) return Fail();
  if (!SeekGetTo(entry.offset)) return E_FAIL;
  const HRESULT hr = ReadObject(object);
  if (ErrorFlags() != 0) {
    if (*object != nullptr) (*object)->Release();
    *object = nullptr;
    return E_FAIL;
  }
  // The position returns to just behind the reference, even when the object could not be created
  // but no flag was set.
  SeekGetTo(back);
  return hr;
}

HRESULT BinInStreamImpl::ReadObjectAs(REFIID riid, void** object) {
  return ReadAs(&IBinInStream::ReadObject, riid, object);
}

HRESULT BinInStreamImpl::ReadObjectRefAs(REFIID riid, void** object) {
  return ReadAs(&IBinInStream::ReadObjectRef, riid, object);
}

// Reads through the given member, then queries the interface. `found` drops the reader's own
// reference on return; a null object gives success with a null output.
HRESULT BinInStreamImpl::ReadAs(HRESULT (IBinInStream::*read)(IPersistObject**), REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  rw::ComPtr<IPersistObject> found;
  const HRESULT hr = (this->*read)(rw::GetterAddRefs(found));
  if (FAILED(hr)) return hr;
  return QueryAs(found.get(), riid, object);
}

HRESULT BinInStreamImpl::ReadRegisteredObject(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // The id word comes before the object record; the all-ones id means no object and gives a null
  // output.
  const std::uint32_t id = GetU32();
  if (ErrorFlags() != 0) return E_FAIL;
  if (id == 0xFFFFFFFFu) return S_OK;
  rw::ComPtr<IUnknown> read;
  const HRESULT hr = ReadObjectAs(riid, rw::GetterAddRefs(read));
  if (FAILED(hr)) return hr;
  // The object is registered under the id only when there is a registry and an object was read.
  if (mRegistry && read) {
    rw::ComPtr<IRegisteredObject> registered = read.As<IRegisteredObject>();
    mRegistry->Register(id, registered.get());
  }
  read.forget(reinterpret_cast<IUnknown**>(object));
  return S_OK;
}

// Only the id is in the stream; the object must already be registered, e.g. by an earlier
// ReadRegisteredObject. A failed lookup or a null result answers E_FAIL without setting a flag.
HRESULT BinInStreamImpl::ReadObjectById(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  const std::uint32_t id = GetU32();
  if (ErrorFlags() != 0) return E_FAIL;
  if (id == 0xFFFFFFFFu) return S_OK;
  // Memory streams carry no registry: an id then names nothing.
  if (!mRegistry) return E_FAIL;
  rw::ComPtr<IUnknown> found;
  if (FAILED(mRegistry->Lookup(id, rw::GetterAddRefs(found))) || !found) return E_FAIL;
  return found->QueryInterface(riid, object);
}

}  // namespace KEPCore
