// The binary output stream: writes the header when it is made, then values, strings, ids and
// objects (through their IPersistObject), and at its end the class table and object directory
// behind the data, patching the header's table offsets.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/stream/BinOStream.h"
#include "framework/stream/BinStreamInterfaces.h"
#include "framework/stream/StreamTables.h"
#include "platform/ComPtr.h"

namespace KEPCore {

class BinOutStreamImpl : public BinOStream {
 public:
  // Takes over the carrier and writes a fresh header at its write position. With `append`, it
  // continues the stream the carrier already holds instead (see ContinueStream).
  explicit BinOutStreamImpl(std::unique_ptr<ByteCarrier> carrier, bool append = false);
  // Finishes the stream (unless it failed), releases the objects it holds and syncs the carrier.
  virtual ~BinOutStreamImpl();

  // Answers only IBinOutStream. AddRef and Release count; Release deletes the stream when the
  // count drops from 1 to 0 and answers the previous count.
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return static_cast<ULONG>(++mRefCount); }
  ULONG Release() override;

  HRESULT GetStatus() override { return Status(); }
  HRESULT Tell(std::int32_t* position) override;
  HRESULT Seek(std::uint32_t offset) override;
  HRESULT Rewind() override;
  HRESULT WriteByte(std::int8_t value) override { return WriteValue(value); }
  HRESULT WriteShort(std::int16_t value) override { return WriteValue(value); }
  HRESULT WriteLong(std::int32_t value) override { return WriteValue(value); }
  HRESULT WriteInt64(std::int64_t value) override { return WriteValue(value); }
  HRESULT WriteFloat(float value) override { return WriteValue(value); }
  HRESULT WriteDouble(double value) override { return WriteValue(value); }
  HRESULT WriteBytes(const void* data, std::uint32_t count) override;
  HRESULT WriteDynamicId(std::uint16_t id) override;
  HRESULT WriteKEPId(KEPId id) override;
  HRESULT WriteObject(IPersistObject* object) override;
  HRESULT WriteObjectRef(IPersistObject* object) override;
  HRESULT WritePersist(IUnknown* object) override;
  HRESULT WritePersistRef(IUnknown* object) override;
  HRESULT WriteString(const KEP::String& text) override;
  HRESULT WriteRegisteredObject(IUnknown* object) override;
  HRESULT WriteObjectId(IUnknown* object) override;

  // Writes the class table and directory behind the data and patches the header. Runs at
  // destruction; once it has run, later calls do nothing.
  void Finish();
  // Moves to offset 0, forgets the objects written and writes a fresh header; the class table,
  // the category names and the error flags are kept.
  void Reset();

  // Writing in place (FieldWriter): room for at least `count` bytes at the write position of a
  // growable memory carrier; `end` receives the end of the room. Null for other carriers, a frozen
  // buffer, a size beyond the limit, and once an error flag is set. The room stays valid until the
  // next call on the stream; EndInPlaceWrite then marks the bytes up to `cursor` as written and
  // moves the write position there.
  std::uint8_t* BeginInPlaceWrite(std::uint64_t count, std::uint8_t** end);
  void EndInPlaceWrite(std::uint8_t* cursor);

  const ObjectMap& Directory() const { return mDirectory; }
  const ClassIdTable& ClassTable() const { return mClassTable; }

 private:
  template <class T>
  HRESULT WriteValue(T value) {
    PutBytes(&value, sizeof value);
    return Status();
  }

  void WriteStreamHeader();
  // Append mode: reads the header and tables of the stream in the carrier into the writer's
  // tables, so that Finish writes them merged behind the new data and patches the old header,
  // and moves the write position behind the old data (onto the old tables, which the merged ones
  // replace). An empty carrier gets a fresh header. Anything other than a version 9 stream with
  // sound tables at its end sets the format flag: continuing it would damage what the carrier
  // holds.
  void ContinueStream();
  // Where continued data starts: the end of the carrier when the stream has no tables, else the
  // start of its tables, which the merged tables replace. False when anything else follows the
  // tables or a listed record reaches into them: continuing would then write over old data or
  // leave a gap in it.
  bool ContinuePosition(std::uint32_t classTableOffset, std::uint64_t classTableEnd, std::uint32_t directoryOffset,
                        std::uint64_t directoryEnd, std::uint64_t* position) const;
  // The index of a category name that a continued stream's directory already holds; -1 for none.
  std::int32_t InheritedNameIndex(const KEP::String& name) const;
  // The class-table index of a dynamic id, adding its GUID on first use; false for an id whose
  // GUID is unknown.
  bool TableIndexOf(std::uint16_t id, std::uint32_t* index);
  std::uint32_t AddDirectoryEntry(IPersistObject* object, std::uint64_t position);
  HRESULT WriteObjectRecord(std::uint32_t index, IPersistObject* object);
  void WriteClassIdTable();
  void WriteObjectDirectory();

  std::int32_t mRefCount = 0;
  bool mFinished = false;
  // Set when a continued stream's kind has an old class table (no flag word, no extension list)
  // or allows no tables at all.
  bool mOldKind = false;
  bool mTablesForbidden = false;
  // GUIDs of the class table that came with a continued stream; a dynamic id met for the first
  // time takes the index of its GUID among them.
  std::size_t mInheritedGuids = 0;
  std::size_t mInheritedNames = 0;
  rw::ComPtr<IUnknown> mFactory;  // the object factory
  ObjectMap mDirectory;
  ClassIdTable mClassTable;
};

}  // namespace KEPCore
