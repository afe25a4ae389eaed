// The binary output stream.
#include "framework/stream/BinOutStreamImpl.h"

#include <algorithm>
#include <vector>

#include "framework/stream/BinIStream.h"
#include "framework/stream/StreamFormat.h"
#include "framework/stream/StreamString.h"
#include "kep/core/DynamicIdFactory.h"
#include "framework/stream/StreamFactory.h"

namespace KEPCore {

using namespace stream;

// Appending picks up an existing stream from its header and tables; otherwise a fresh header is
// written at the carrier's start.
BinOutStreamImpl::BinOutStreamImpl(std::unique_ptr<ByteCarrier> carrier, bool append)
    : BinOStream(std::move(carrier)), mFactory(StreamObjectFactory()) {
  // An error flag already set by BinOStream (for instance a null carrier) stops construction
  // before any byte is written.
  if (ErrorFlags() != 0) return;
  if (append) {
    ContinueStream();
  } else {
    WriteStreamHeader();
  }
}

BinOutStreamImpl::~BinOutStreamImpl() {
  // Finishing first puts the tables and their header offsets into the carrier before the
  // directory's objects are let go and the carrier is synced.
  Finish();
  mDirectory.ClearObjects();
  SyncCarrier();
}

HRESULT BinOutStreamImpl::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualGUID(riid, IBinOutStream::kIid)) return E_NOINTERFACE;
  *ppv = static_cast<IBinOutStream*>(this);
  AddRef();
  return S_OK;
}

ULONG BinOutStreamImpl::Release() {
  const std::int32_t previous = mRefCount--;
  // Deletes at the step from 1 to 0 and returns the count from before the call: with a count of 2
  // the call returns 2 and leaves 1.
  if (previous == 1) delete this;
  return static_cast<ULONG>(previous);
}

void BinOutStreamImpl::WriteStreamHeader() {
  // The first word holds the signature with the version in bits 16 and up; the two zero words are
  // the class-table and directory offsets that Finish patches in.
  PutU32(kSignature | (kCurrentVersion << 16));
  PutU32(kWrittenKind);
  PutU32(0);
  PutU32(0);
}

void BinOutStreamImpl::ContinueStream() {
  ByteCarrier& carrier = *Carrier();
  // An empty carrier has nothing to continue, so it is started as a new stream.
  if (carrier.Size() == 0) {
    WriteStreamHeader();
    return;
  }
  VersionBinIStream existing(carrier);
  std::uint32_t kind = 0;
  std::uint32_t classTableOffset = 0;
  std::uint32_t directoryOffset = 0;
  // Data without a header, and older versions (narrow strings, no table offsets), cannot take
  // what this writer writes.
  if (existing.ErrorFlags() != 0 || existing.Version() != kCurrentVersion ||
      !existing.ReadHeaderWords(&kind, &classTableOffset, &directoryOffset) ||
      (kind == kTablelessKind && (classTableOffset != 0 || directoryOffset != 0))) {
    SetFlag(kFormatError);
    return;
  }
  // The old kind changes the class-table layout that WriteClassIdTable writes: no leading 16-bit
  // word and no extension list.
  mOldKind = kind <= kLastOldKind;
  // A tableless stream may be continued, but Finish flags an error if anything written needs a
  // table.
  mTablesForbidden = kind == kTablelessKind;
  std::uint64_t classTableEnd = 0;
  std::uint64_t directoryEnd = 0;
  if ((classTableOffset != 0 &&
       FAILED(existing.ReadClassIdTableAt(classTableOffset, mOldKind, mClassTable, &classTableEnd))) ||
      (directoryOffset != 0 && FAILED(existing.ReadObjectDirectoryAt(directoryOffset, mDirectory, &directoryEnd)))) {
    SetFlag(kFormatError);
    return;
  }
  std::uint64_t position = 0;
  if (!ContinuePosition(classTableOffset, classTableEnd, directoryOffset, directoryEnd, &position)) {
    SetFlag(kFormatError);
    return;
  }
  // Only these inherited prefixes are searched for reuse by TableIndexOf and InheritedNameIndex,
  // so ids already in the stream keep their indices.
  mInheritedGuids = mClassTable.guids.size();
  mInheritedNames = mDirectory.names.size();
  SeekPutTo(position);
}

bool BinOutStreamImpl::ContinuePosition(std::uint32_t classTableOffset, std::uint64_t classTableEnd,
                                        std::uint32_t directoryOffset, std::uint64_t directoryEnd,
                                        std::uint64_t* position) const {
  const std::uint64_t end = Carrier()->Size();
  struct Span {
    std::uint64_t start, end;
  };
  std::vector<Span> tables;
  if (classTableOffset != 0) tables.push_back({classTableOffset, classTableEnd});
  if (directoryOffset != 0) tables.push_back({directoryOffset, directoryEnd});
  *position = end;
  if (tables.empty()) return true;
  // Sorting by start lets the check accept the two tables in either order.
  std::sort(tables.begin(), tables.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
  // The tables must lie behind the header, side by side, and reach the end of the carrier.
  if (tables.front().start < kHeaderSize || tables.back().end != end) return false;
  // The tables must be adjacent: a class table over [100,180) and a directory over [180,260) in a
  // 260-byte carrier pass; a directory starting at 190 fails.
  if (tables.size() == 2 && tables[0].end != tables[1].start) return false;
  // No listed record may reach into them.
  for (const ObjectMap::ObjectEntry& entry : mDirectory.entries) {
    // A record spans its 4-byte record word plus `size` bytes, counted in 64 bits: offset 40 with
    // size 20 ends at 64, which must not pass the first table's start.
    if (std::uint64_t{entry.offset} + sizeof(std::uint32_t) + entry.size > tables.front().start) return false;
  }
  *position = tables.front().start;
  return true;
}

HRESULT BinOutStreamImpl::Tell(std::int32_t* position) {
  if (position == nullptr) return E_POINTER;
  *position = ErrorFlags() == 0 ? static_cast<std::int32_t>(PutPosition()) : -1;
  return Status();
}

HRESULT BinOutStreamImpl::Seek(std::uint32_t offset) {
  SeekPutTo(offset);
  return Status();
}

HRESULT BinOutStreamImpl::Rewind() {
  Reset();
  return Status();
}

void BinOutStreamImpl::Reset() {
  // The fresh header is of the kind this writer writes, whatever a continued stream had.
  mOldKind = false;
  mTablesForbidden = false;
  SeekPutTo(0);
  // The class table is not cleared, so indices already handed out stay valid after a rewind.
  mDirectory.ClearObjects();
  WriteStreamHeader();
}

HRESULT BinOutStreamImpl::WriteBytes(const void* data, std::uint32_t count) {
  // A null buffer is accepted only with a zero count.
  if (data == nullptr && count != 0) return E_POINTER;
  PutBytes(data, count);
  return Status();
}

std::uint8_t* BinOutStreamImpl::BeginInPlaceWrite(std::uint64_t count, std::uint8_t** end) {
  if (ErrorFlags() != 0 || Carrier() == nullptr) return nullptr;
  // Null when an error flag is set or there is no carrier; otherwise the carrier's room for
  // `count` bytes, with its end through `end`.
  return Carrier()->RoomAt(count, end);
}

void BinOutStreamImpl::EndInPlaceWrite(std::uint8_t* cursor) {
  ByteCarrier* carrier = Carrier();
  if (carrier == nullptr || carrier->Data() == nullptr) return;
  // The cursor must point into the carrier's data; its distance from the data's start becomes the
  // committed position.
  carrier->CommitPut(static_cast<std::uint64_t>(cursor - carrier->Data()));
}

bool BinOutStreamImpl::TableIndexOf(std::uint16_t id, std::uint32_t* index) {
  // Each id is looked up through the factory at most once; afterwards the cached index answers.
  const auto found = mClassTable.indexOf.find(id);
  if (found != mClassTable.indexOf.end()) {
    *index = found->second;
    return true;
  }
  const GUID* guid = nullptr;
  // An id the process-wide factory cannot turn into a GUID cannot be written.
  if (FAILED(DynamicIdFactoryAccessor::Get()->GuidForId(id, &guid)) || guid == nullptr) return false;
  const auto inheritedEnd = mClassTable.guids.begin() + static_cast<std::ptrdiff_t>(mInheritedGuids);
  const auto inherited = std::find_if(mClassTable.guids.begin(), inheritedEnd,
                                      [guid](const GUID& listed) { return IsEqualGUID(listed, *guid); });
  // A GUID the continued stream already lists reuses that index; otherwise it is appended after
  // every existing entry.
  if (inherited != inheritedEnd) {
    *index = static_cast<std::uint32_t>(inherited - mClassTable.guids.begin());
  } else {
    mClassTable.guids.push_back(*guid);
    *index = static_cast<std::uint32_t>(mClassTable.guids.size() - 1);
  }
  mClassTable.indexOf.emplace(id, *index);
  return true;
}

HRESULT BinOutStreamImpl::WriteDynamicId(std::uint16_t id) {
  // Ids with the fixed-module bit skip the class table and are written with kNewObjectBit added.
  if ((id & kFixedModuleBit) != 0) return WriteValue(kNewObjectBit | id);
  std::uint32_t index = 0;
  // Only ids this process handed out can be written; anything else is a caller's mistake.
  if (!RW_ASSERT(TableIndexOf(id, &index))) return E_FAIL;
  return WriteValue(index);
}

HRESULT BinOutStreamImpl::WriteKEPId(KEPId id) {
  if (id >= kFirstExtensionId) {
    auto& listed = mClassTable.extensionIds;
    // Extension ids are written unchanged; the extension list records each one once, whatever the
    // number of writes.
    if (std::find(listed.begin(), listed.end(), id) == listed.end()) listed.push_back(id);
    return WriteValue(id);
  }
  // Ids with bit 31 set are written unchanged.
  if ((id & 0x80000000u) != 0) return WriteValue(id);
  std::uint32_t index = 0;
  if (!RW_ASSERT(TableIndexOf(static_cast<std::uint16_t>(id >> 16), &index))) return E_FAIL;
  // The high 16 bits, a dynamic id, become its table index and the low 16 bits stay: id 0x00070005
  // with dynamic id 7 at index 2 is written as 0x00020005.
  return WriteValue((index << 16) | (id & 0xFFFFu));
}

// The entry's offset is the position of the record word; objects whose class id or category cannot
// be found keep the entry's default name index.
std::uint32_t BinOutStreamImpl::AddDirectoryEntry(IPersistObject* object, std::uint64_t position) {
  ObjectMap::ObjectEntry entry;
  entry.offset = static_cast<std::uint32_t>(position);
  entry.object = object;
  KEPId classId = 0;
  std::int32_t category = -1;
  KEP::String name;
  if (SUCCEEDED(object->GetClassId(&classId)) && PersistCategoryOf(mFactory.get(), classId, &category, &name)) {
    // One name index per category: the first object of a category looks for its name among the
    // inherited names, else appends it, and later objects of that category reuse the index.
    const auto known = mDirectory.nameOfCategory.find(static_cast<std::uint32_t>(category));
    if (known != mDirectory.nameOfCategory.end()) {
      entry.nameIndex = known->second;
    } else {
      entry.nameIndex = InheritedNameIndex(name);
      if (entry.nameIndex < 0) {
        mDirectory.names.push_back({name, false});
        entry.nameIndex = static_cast<std::int32_t>(mDirectory.names.size() - 1);
      }
      mDirectory.nameOfCategory.emplace(static_cast<std::uint32_t>(category), entry.nameIndex);
    }
  }
  mDirectory.entries.push_back(std::move(entry));
  return static_cast<std::uint32_t>(mDirectory.entries.size() - 1);
}

std::int32_t BinOutStreamImpl::InheritedNameIndex(const KEP::String& name) const {
  for (std::size_t i = 0; i < mInheritedNames; ++i) {
    if (mDirectory.names[i].name.View() == name.View()) return static_cast<std::int32_t>(i);
  }
  return -1;
}

HRESULT BinOutStreamImpl::WriteObjectRecord(std::uint32_t index, IPersistObject* object) {
  // New records write (index | kNewObjectBit) + 1 while references write index + 1: index 3 gives
  // reference word 4.
  PutU32((index | kNewObjectBit) + 1);
  KEPId classId = 0;
  if (object->GetClassId(&classId) != S_OK) return E_FAIL;
  // `start` lies just after the record word, so offset + 4 is where the class id begins.
  const std::uint64_t start = PutPosition();
  WriteKEPId(classId);
  const HRESULT hr = object->Save(this);
  if (FAILED(hr)) return hr;
  // The record ends with its own start offset, and the size taken next includes that trailer:
  // class id, the object's data and 4 bytes.
  PutU32(static_cast<std::uint32_t>(start));
  mDirectory.entries[index].size = static_cast<std::uint32_t>(PutPosition() - start);
  return Status();
}

HRESULT BinOutStreamImpl::WriteObject(IPersistObject* object) {
  if (object == nullptr) return WriteValue(kNullRecord);
  // Every call adds a new directory entry, even for an object written before; only WriteObjectRef
  // reuses entries, through indexOfObject.
  const std::uint32_t index = AddDirectoryEntry(object, PutPosition());
  return WriteObjectRecord(index, object);
}

HRESULT BinOutStreamImpl::WriteObjectRef(IPersistObject* object) {
  if (object == nullptr) {
    WriteValue(kNullRecord);
    return S_OK;
  }
  const auto known = mDirectory.indexOfObject.find(object);
  if (known != mDirectory.indexOfObject.end()) {
    // A repeated object costs one word: its index plus one.
    PutU32(known->second + 1);
    return S_OK;
  }
  const std::uint32_t index = AddDirectoryEntry(object, PutPosition());
  // Registered before Save runs, so a reference back to the same object from inside its own data
  // becomes a short reference.
  mDirectory.indexOfObject.emplace(object, index);
  WriteObjectRecord(index, object);
  return S_OK;
}

HRESULT BinOutStreamImpl::WritePersist(IUnknown* object) {
  rw::ComPtr<IPersistObject> persist = rw::ComPtr<IUnknown>(object).As<IPersistObject>();
  return WriteObject(persist.get());
}

HRESULT BinOutStreamImpl::WritePersistRef(IUnknown* object) {
  rw::ComPtr<IPersistObject> persist = rw::ComPtr<IUnknown>(object).As<IPersistObject>();
  WriteObjectRef(persist.get());
  return S_OK;
}

HRESULT BinOutStreamImpl::WriteString(const KEP::String& text) {
  KEP::WriteString(*this, text);
  return S_OK;
}

HRESULT BinOutStreamImpl::WriteRegisteredObject(IUnknown* object) {
  rw::ComPtr<IRegisteredObject> registered = rw::ComPtr<IUnknown>(object).As<IRegisteredObject>();
  std::uint32_t id = 0;
  if (!registered || FAILED(registered->GetRegistryId(&id))) return E_FAIL;
  // The registry id comes first, then the object as a full new-object record.
  WriteLong(static_cast<std::int32_t>(id));
  WriteObject(registered.get());
  return S_OK;
}

HRESULT BinOutStreamImpl::WriteObjectId(IUnknown* object) {
  // A null object is written as the id 0xFFFFFFFF.
  if (object == nullptr) return WriteValue(0xFFFFFFFFu);
  rw::ComPtr<IRegisteredObject> registered = rw::ComPtr<IUnknown>(object).As<IRegisteredObject>();
  std::uint32_t id = 0;
  if (!registered || FAILED(registered->GetRegistryId(&id))) return E_FAIL;
  return WriteValue(id);
}

void BinOutStreamImpl::WriteClassIdTable() {
  const auto count = static_cast<std::uint32_t>(mClassTable.guids.size());
  if (!mOldKind) PutU16(1);
  PutU32(count);
  // Each count is followed by its negation, so the two add up to zero mod 2^32: a count of 3 is
  // followed by 0xFFFFFFFD.
  PutU32(0u - count);
  PutBytes(mClassTable.guids.data(), std::uint64_t{count} * sizeof(GUID));
  if (mOldKind) return;  // an old class table has no extension list
  PutU32(static_cast<std::uint32_t>(mClassTable.extensionIds.size()));
  PutBytes(mClassTable.extensionIds.data(), mClassTable.extensionIds.size() * sizeof(std::uint32_t));
}

void BinOutStreamImpl::WriteObjectDirectory() {
  const auto count = static_cast<std::uint32_t>(mDirectory.entries.size());
  // Directory version, count, negated count, then four words per entry, then a counted list of
  // names, each a byte length followed by narrow text.
  PutU32(kDirectoryVersion);
  PutU32(count);
  PutU32(0u - count);
  for (const ObjectMap::ObjectEntry& entry : mDirectory.entries) {
    PutU32(kDirectoryEntryVersion);
    PutU32(entry.offset);
    PutU32(entry.size);
    PutU32(static_cast<std::uint32_t>(entry.nameIndex));
  }
  const auto names = static_cast<std::uint32_t>(mDirectory.names.size());
  PutU32(names);
  PutU32(0u - names);
  for (const ObjectMap::ExtensionEntry& name : mDirectory.names) {
    // Names are stored as narrow text, and the length written is in bytes of that text.
    const std::string narrow = KEP::ToNarrowRecordText(name.name);
    PutU32(static_cast<std::uint32_t>(narrow.size()));
    PutBytes(narrow.data(), narrow.size());
  }
}

void BinOutStreamImpl::Finish() {
  // Runs once, so an explicit finish followed by the destructor does not write the tables twice.
  if (mFinished) return;
  mFinished = true;
  if (mTablesForbidden && (!mClassTable.guids.empty() || !mDirectory.entries.empty())) {
    // The continued stream's kind allows no tables: what was written cannot be read back from it.
    SetFlag(kFormatError);
  }
  std::uint64_t classTableOffset = 0;
  std::uint64_t directoryOffset = 0;
  // Only non-empty tables are written; a zero offset marks a table as absent, which never clashes
  // with a real table, since tables lie behind the header.
  if (!mClassTable.guids.empty()) {
    classTableOffset = PutPosition();
    WriteClassIdTable();
  }
  if (!mDirectory.entries.empty()) {
    directoryOffset = PutPosition();
    WriteObjectDirectory();
  }
  if (classTableOffset != 0 || directoryOffset != 0) {
    const std::uint64_t end = PutPosition();
    // The offsets go into the fixed header slots before the put position returns to the end of the
    // tables.
    if (SeekPutTo(kTableOffsetsPosition)) {
      PutU32(static_cast<std::uint32_t>(classTableOffset));
      PutU32(static_cast<std::uint32_t>(directoryOffset));
    }
    SeekPutTo(end);
  }
  // The put position is left at the carrier's end before syncing.
  if (Carrier() != nullptr) SeekPutTo(Carrier()->Size());
  SyncCarrier();
}

}  // namespace KEPCore
