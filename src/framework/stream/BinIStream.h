// The base of input streams: an IBinInStream that does nothing, with the stream version and the
// reading of the header and tables that every reader of the layout shares; and the header-only
// reader through which a writer continues a stream that a carrier already holds.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/stream/BinStream.h"
#include "framework/stream/BinStreamInterfaces.h"
#include "framework/stream/StreamTables.h"

namespace KEPCore {

// Every IBinInStream operation, QueryInterface, AddRef and Release included, answers E_NOTIMPL
// (with a null or zero output); GetObjectRegistry answers null. Derived readers replace them.
class BinIStream : public IBinInStream, public BinStream {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetStatus() override;
  HRESULT Tell(std::int32_t* position) override;
  HRESULT Rewind() override;
  HRESULT ReadByte(std::int8_t* value) override;
  HRESULT ReadShort(std::int16_t* value) override;
  HRESULT ReadLong(std::int32_t* value) override;
  HRESULT ReadInt64(std::int64_t* value) override;
  HRESULT ReadFloat(float* value) override;
  HRESULT ReadDouble(double* value) override;
  HRESULT ReadBytes(void* buffer, std::uint32_t count) override;
  HRESULT ReadDynamicId(std::uint16_t* id) override;
  HRESULT ReadKEPId(KEPId* id) override;
  HRESULT ReadObject(IPersistObject** object) override;
  HRESULT ReadObjectAs(REFIID riid, void** object) override;
  HRESULT ReadObjectRef(IPersistObject** object) override;
  HRESULT ReadObjectRefAs(REFIID riid, void** object) override;
  HRESULT ReadString(KEP::String* text) override;
  HRESULT ReadRegisteredObject(REFIID riid, void** object) override;
  HRESULT ReadObjectById(REFIID riid, void** object) override;
  HRESULT GetVersion(std::uint32_t* version) override;
  IObjectMap* GetObjectRegistry() override { return nullptr; }

  // The stream version: 1 for a headerless stream, 0 before the signature is read.
  std::uint32_t Version() const { return mVersion; }

 protected:
  // Takes over the carrier; a null carrier sets the format flag.
  explicit BinIStream(std::unique_ptr<ByteCarrier> carrier);
  ~BinIStream() = default;

  // Reads the signature word at the read position and sets the version from it. A word without
  // the signature (or one that cannot be read) is a headerless stream of version 1; the read
  // position then moves back to offset 0.
  void ReadSignature();
  // Sets the format flag and answers `code`.
  HRESULT Fail(HRESULT code = E_FAIL);
  // Reads a counted-array prefix; 0x80048203 for a wrong framing or a count whose elements of
  // `elementSize` bytes would not fit into the bytes that remain.
  HRESULT ReadArrayCount(std::uint32_t elementSize, std::uint32_t* count);
  // Reads the class table at the read position into `table` (GUIDs and extension ids; no dynamic
  // id is drawn). An old-kind table has no flag word and no extension list.
  HRESULT ReadClassIdTable(bool oldKind, ClassIdTable& table);
  // Reads the object directory at the read position into `directory` (entries and names); a name
  // index that names no name counts as none.
  HRESULT ReadObjectDirectory(ObjectMap& directory);
  HRESULT ReadNarrowString(KEP::String& text);

  std::uint32_t mVersion = 0;
};

// Reads the stream that a carrier it does not own already holds: the signature word when it is
// made, the rest of the header and the tables on request. The carrier must outlive the reader;
// only its read position moves.
class VersionBinIStream final : public BinIStream {
 public:
  explicit VersionBinIStream(ByteCarrier& carrier);

  // The three words behind the signature of a version 6 (or later) header: kind, class-table
  // offset and directory offset. False when they cannot be read.
  bool ReadHeaderWords(std::uint32_t* kind, std::uint32_t* classTableOffset, std::uint32_t* directoryOffset);
  // Reads the class table or the directory at `offset`; on success `end` is the offset just
  // behind it.
  HRESULT ReadClassIdTableAt(std::uint32_t offset, bool oldKind, ClassIdTable& table, std::uint64_t* end);
  HRESULT ReadObjectDirectoryAt(std::uint32_t offset, ObjectMap& directory, std::uint64_t* end);
};

}  // namespace KEPCore
