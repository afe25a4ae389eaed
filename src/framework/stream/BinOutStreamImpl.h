// The binary output stream: writes the header when it is made, then values, strings, ids and
// objects (through their IPersistObject), and at its end the class table and object directory
// behind the data, patching the header's table offsets.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/stream/BinStream.h"
#include "framework/stream/BinStreamInterfaces.h"
#include "framework/stream/StreamTables.h"
#include "platform/ComPtr.h"

namespace KEPCore {

class BinOutStreamImpl : public IBinOutStream, public BinStream {
 public:
  // Takes over the carrier and writes a fresh header at its write position.
  explicit BinOutStreamImpl(std::unique_ptr<ByteCarrier> carrier);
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
  // The class-table index of a dynamic id, adding its GUID on first use; false for an id whose
  // GUID is unknown.
  bool TableIndexOf(std::uint16_t id, std::uint32_t* index);
  std::uint32_t AddDirectoryEntry(IPersistObject* object, std::uint64_t position);
  HRESULT WriteObjectRecord(std::uint32_t index, IPersistObject* object);
  void WriteClassIdTable();
  void WriteObjectDirectory();

  std::int32_t mRefCount = 0;
  bool mFinished = false;
  rw::ComPtr<IUnknown> mFactory;  // the object factory
  ObjectMap mDirectory;
  ClassIdTable mClassTable;
};

}  // namespace KEPCore
