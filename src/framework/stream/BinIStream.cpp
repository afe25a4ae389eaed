// The do-nothing input stream base, the header and table reading readers share, and the
// header-only reader.
#include "framework/stream/BinIStream.h"

#include <vector>

#include "framework/stream/StreamFormat.h"
#include "framework/stream/StreamString.h"
#include "kep/core/KEPX.h"

namespace KEPCore {

using namespace stream;

namespace {

// Smallest size of one element of the counted arrays of the tables.
constexpr std::uint32_t kGuidSize = 16;
// Three words: the entry's version, offset and size. It is only a lower bound for checking a count
// against the remaining bytes, since later entry versions add a name-index word.
constexpr std::uint32_t kMinEntrySize = 12;  // an entry of version 0 has no name index
// A name may have no bytes after its length word.
constexpr std::uint32_t kMinNameSize = 4;    // a narrow record's length word

// Value-initialises the output, so callers never see an unset value; a null output is tolerated.
template <class T>
HRESULT NotImplemented(T* out) {
  if (out != nullptr) *out = T{};
  return E_NOTIMPL;
}

// Lends a carrier to a reader without handing it over: reads and the read position go to the
// carrier, writes are refused.
class BorrowedCarrier final : public ByteCarrier {
 public:
  // Holds only a reference, so BinStream can own this wrapper through a unique_ptr while the
  // caller's carrier is never deleted by the stream.
  explicit BorrowedCarrier(ByteCarrier& carrier) : mCarrier(carrier) {}

  std::uint64_t Get(void* buffer, std::uint64_t count) override { return mCarrier.Get(buffer, count); }
  // Refusing writes means zero bytes put and a failed put seek; TellPut still reports the lent
  // carrier's put position.
  std::uint64_t Put(const void*, std::uint64_t) override { return 0; }
  bool SeekGet(std::uint64_t offset) override { return mCarrier.SeekGet(offset); }
  bool SeekPut(std::uint64_t) override { return false; }
  std::uint64_t TellGet() const override { return mCarrier.TellGet(); }
  std::uint64_t TellPut() const override { return mCarrier.TellPut(); }
  std::uint64_t Size() const override { return mCarrier.Size(); }

 private:
  ByteCarrier& mCarrier;
};

}  // namespace

BinIStream::BinIStream(std::unique_ptr<ByteCarrier> carrier) : BinStream(std::move(carrier)) {}

HRESULT BinIStream::QueryInterface(REFIID, void** ppv) { return NotImplemented(ppv); }
ULONG BinIStream::AddRef() { return static_cast<ULONG>(E_NOTIMPL); }
ULONG BinIStream::Release() { return static_cast<ULONG>(E_NOTIMPL); }
HRESULT BinIStream::GetStatus() { return E_NOTIMPL; }
HRESULT BinIStream::Tell(std::int32_t* position) { return NotImplemented(position); }
HRESULT BinIStream::Rewind() { return E_NOTIMPL; }
HRESULT BinIStream::ReadByte(std::int8_t* value) { return NotImplemented(value); }
HRESULT BinIStream::ReadShort(std::int16_t* value) { return NotImplemented(value); }
HRESULT BinIStream::ReadLong(std::int32_t* value) { return NotImplemented(value); }
HRESULT BinIStream::ReadInt64(std::int64_t* value) { return NotImplemented(value); }
HRESULT BinIStream::ReadFloat(float* value) { return NotImplemented(value); }
HRESULT BinIStream::ReadDouble(double* value) { return NotImplemented(value); }
HRESULT BinIStream::ReadBytes(void*, std::uint32_t) { return E_NOTIMPL; }
HRESULT BinIStream::ReadDynamicId(std::uint16_t* id) { return NotImplemented(id); }
HRESULT BinIStream::ReadKEPId(KEPId* id) { return NotImplemented(id); }
HRESULT BinIStream::ReadObject(IPersistObject** object) { return NotImplemented(object); }
HRESULT BinIStream::ReadObjectAs(REFIID, void** object) { return NotImplemented(object); }
HRESULT BinIStream::ReadObjectRef(IPersistObject** object) { return NotImplemented(object); }
HRESULT BinIStream::ReadObjectRefAs(REFIID, void** object) { return NotImplemented(object); }
HRESULT BinIStream::ReadString(KEP::String*) { return E_NOTIMPL; }
HRESULT BinIStream::ReadRegisteredObject(REFIID, void** object) { return NotImplemented(object); }
HRESULT BinIStream::ReadObjectById(REFIID, void** object) { return NotImplemented(object); }
HRESULT BinIStream::GetVersion(std::uint32_t* version) { return NotImplemented(version); }

// If the word cannot be read, e.g. a stream shorter than four bytes, the error flag stays set and
// there is no seek back. Otherwise the version is the third byte from the low end of the signature
// word.
void BinIStream::ReadSignature() {
  const std::uint32_t signature = GetU32();
  if (ErrorFlags() != 0) {
    mVersion = 1;
    return;
  }
  if ((signature & kSignatureMask) != kSignature) {
    // A headerless stream of version 1: the first word is data.
    mVersion = 1;
    SeekGetTo(0);
    return;
  }
  mVersion = (signature >> 16) & 0xFFu;
}

HRESULT BinIStream::Fail(HRESULT code) {
  SetFlag(kFormatError);
  return code;
}

// The count is followed by its two's-complement negation, so the two words sum to 0 modulo 2^32: n
// = 3 needs 0xFFFFFFFD. The product is taken in 64 bits and compared with the remaining bytes, so
// a forged count cannot cause a huge allocation: n = 1000 with 16-byte elements needs 16000 bytes
// left. On any failure the count stays 0.
HRESULT BinIStream::ReadArrayCount(std::uint32_t elementSize, std::uint32_t* count) {
  *count = 0;
  const std::uint32_t n = GetU32();
  const std::uint32_t negated = GetU32();
  if (ErrorFlags() != 0) return E_FAIL;
  if (static_cast<std::uint32_t>(n + negated) != 0) return KEP_E_ARRAY_INPUT_ERROR;
  if (std::uint64_t{n} * elementSize > Remaining()) return KEP_E_ARRAY_INPUT_ERROR;
  *count = n;
  return S_OK;
}

// Only the new kind has the 16-bit flag word before the GUID array. A nonzero flag means an
// extension-id list of 4-byte words follows, bounded both by a fixed cap and by the remaining
// bytes.
HRESULT BinIStream::ReadClassIdTable(bool oldKind, ClassIdTable& table) {
  std::int16_t hasExtensions = 0;
  if (!oldKind) hasExtensions = static_cast<std::int16_t>(GetU16());
  std::uint32_t count = 0;
  HRESULT hr = ReadArrayCount(kGuidSize, &count);
  if (FAILED(hr)) return hr;
  if (count > kMaxClassTableEntries) return KEP_E_ARRAY_INPUT_ERROR;
  table.guids.resize(count);
  if (!GetBytes(table.guids.data(), std::uint64_t{count} * kGuidSize)) return E_FAIL;
  // -1 marks a class index whose dynamic id has not been drawn yet; readers draw and cache it on
  // first use.
  table.idOf.assign(count, -1);
  if (hasExtensions == 0) return S_OK;

  const std::uint32_t extensionCount = GetU32();
  if (ErrorFlags() != 0) return E_FAIL;
  if (extensionCount > kMaxExtensionIds || std::uint64_t{extensionCount} * 4 > Remaining()) {
    return KEP_E_ARRAY_INPUT_ERROR;
  }
  table.extensionIds.resize(extensionCount);
  if (!GetBytes(table.extensionIds.data(), std::uint64_t{extensionCount} * 4)) return E_FAIL;
  return S_OK;
}

// Each entry is a version word, then offset and size, plus a name-index word when the version is
// nonzero. Names follow all entries, so indices are checked only once the name count is known.
HRESULT BinIStream::ReadObjectDirectory(ObjectMap& directory) {
  GetU32();  // the directory version, not looked at
  std::uint32_t count = 0;
  HRESULT hr = ReadArrayCount(kMinEntrySize, &count);
  if (FAILED(hr)) return hr;
  directory.entries.resize(count);
  for (ObjectMap::ObjectEntry& entry : directory.entries) {
    const std::uint32_t version = GetU32();
    entry.offset = GetU32();
    entry.size = GetU32();
    entry.nameIndex = version == 0 ? -1 : static_cast<std::int32_t>(GetU32());
    // Checked after each entry's words, so a truncated directory stops at the first short entry.
    if (ErrorFlags() != 0) return E_FAIL;
  }
  std::uint32_t nameCount = 0;
  hr = ReadArrayCount(kMinNameSize, &nameCount);
  if (FAILED(hr)) return hr;
  directory.names.resize(nameCount);
  for (ObjectMap::ExtensionEntry& name : directory.names) {
    hr = ReadNarrowString(name.name);
    if (FAILED(hr)) return hr;
  }
  // A name index must name one of the names read; any other counts as none.
  for (ObjectMap::ObjectEntry& entry : directory.entries) {
    // With 2 names, an index of 5 or -2 becomes -1; 0 and 1 are kept.
    if (entry.nameIndex < -1 || entry.nameIndex >= static_cast<std::int32_t>(nameCount)) entry.nameIndex = -1;
  }
  return S_OK;
}

// A length word that cannot be read fails through the read error alone. A length larger than what
// remains sets the format flag before any buffer is sized. On any failure the text stays empty.
HRESULT BinIStream::ReadNarrowString(KEP::String& text) {
  text = KEP::String();
  const std::uint32_t length = GetU32();
  if (ErrorFlags() != 0) return E_FAIL;
  if (length > Remaining()) return Fail();
  std::vector<std::uint8_t> bytes(length);
  if (!GetBytes(bytes.data(), length)) return E_FAIL;
  text = KEP::FromLatin1(bytes.data(), bytes.size());
  return S_OK;
}

VersionBinIStream::VersionBinIStream(ByteCarrier& carrier)
    : BinIStream(std::make_unique<BorrowedCarrier>(carrier)) {
  // If the seek to offset 0 fails, no signature is read and the version stays 0.
  if (SeekGetTo(0)) ReadSignature();
}

// Reads from the current read position, which after ReadSignature on a header stream is just
// behind the signature word. The outputs are written even when the words fail to read.
bool VersionBinIStream::ReadHeaderWords(std::uint32_t* kind, std::uint32_t* classTableOffset,
                                        std::uint32_t* directoryOffset) {
  *kind = GetU32();
  *classTableOffset = GetU32();
  *directoryOffset = GetU32();
  return ErrorFlags() == 0;
}

// `end` is written even when the table fails to read. A failed read sets the format flag; a
// successful one still answers Status, so earlier flags are reported.
HRESULT VersionBinIStream::ReadClassIdTableAt(std::uint32_t offset, bool oldKind, ClassIdTable& table,
                                              std::uint64_t* end) {
  if (!SeekGetTo(offset)) return E_FAIL;
  const HRESULT hr = ReadClassIdTable(oldKind, table);
  *end = GetPosition();
  return FAILED(hr) ? Fail(hr) : Status();
}

HRESULT VersionBinIStream::ReadObjectDirectoryAt(std::uint32_t offset, ObjectMap& directory,
                                                 std::uint64_t* end) {
  if (!SeekGetTo(offset)) return E_FAIL;
  const HRESULT hr = ReadObjectDirectory(directory);
  *end = GetPosition();
  return FAILED(hr) ? Fail(hr) : Status();
}

}  // namespace KEPCore
