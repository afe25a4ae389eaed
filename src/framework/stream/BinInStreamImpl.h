// The binary input stream: reads the header and tables when it is made, then hands out primitive
// values, strings, ids and whole objects (created by class id through the object factory).
//
// Every count and length the stream holds is checked against the bytes that remain before
// anything is allocated; references to objects still being read, nesting beyond a fixed depth
// and indices beyond the tables fail; class-table GUIDs and extension ids become process-wide ids
// only when a value uses them. Once an error flag is set, every read answers E_FAIL.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "framework/stream/BinIStream.h"
#include "framework/stream/BinStreamInterfaces.h"
#include "framework/stream/StreamTables.h"
#include "platform/ComPtr.h"

namespace KEPCore {

class BinInStreamImpl : public BinIStream {
 public:
  // Takes over the carrier and reads the header and tables. `registry` may be null.
  BinInStreamImpl(std::unique_ptr<ByteCarrier> carrier, IObjectMap* registry = nullptr);
  virtual ~BinInStreamImpl();

  // Answers only IBinInStream. The plain count never deletes the stream (its owner does);
  // component streams replace all three.
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return static_cast<ULONG>(++mRefCount); }
  ULONG Release() override { return static_cast<ULONG>(mRefCount--); }

  // S_OK when the header and tables were read; otherwise the error found there (0x80048203 for a
  // table whose framing or counts are wrong, E_FAIL for anything else).
  HRESULT CreationResult() const;

  HRESULT GetStatus() override { return Status(); }
  HRESULT Tell(std::int32_t* position) override;
  HRESULT Rewind() override;
  HRESULT ReadByte(std::int8_t* value) override { return ReadValue(value); }
  HRESULT ReadShort(std::int16_t* value) override { return ReadValue(value); }
  HRESULT ReadLong(std::int32_t* value) override { return ReadValue(value); }
  HRESULT ReadInt64(std::int64_t* value) override { return ReadValue(value); }
  HRESULT ReadFloat(float* value) override { return ReadValue(value); }
  HRESULT ReadDouble(double* value) override { return ReadValue(value); }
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
  IObjectMap* GetObjectRegistry() override { return mRegistry.get(); }

  // Reading in place (FieldReader): the unread bytes of a memory carrier, from the read position to
  // the end of the data. False for other carriers and once an error flag is set. While a caller
  // reads in place the stream's read position stays where it was; EndInPlaceRead moves it to
  // `cursor`, which must lie in the span handed out.
  bool BeginInPlaceRead(const std::uint8_t** cursor, const std::uint8_t** end);
  void EndInPlaceRead(const std::uint8_t* cursor);

  // The tables as read (for tests and diagnostics).
  const ObjectMap& Directory() const { return mDirectory; }
  const ClassIdTable& ClassTable() const { return mClassTable; }

 private:
  template <class T>
  HRESULT ReadValue(T* value) {
    if (value == nullptr) return E_POINTER;
    *value = T{};
    T read{};
    if (GetBytes(&read, sizeof read)) *value = read;
    return Status();
  }

  void ReadHeader();
  // The run-time dynamic id of class-table entry `index`, drawn on first use.
  HRESULT DynamicIdOfIndex(std::uint32_t index, std::uint16_t* id);
  std::uint32_t MapExtensionId(std::uint32_t streamId);
  // Reads a new-object record whose record word was `word` (word - 1 has bit 31 set).
  HRESULT ReadNewObjectRecord(std::uint32_t word, IPersistObject** object);
  HRESULT ResolveReference(std::uint32_t index, IPersistObject** object);
  bool IsBeingRead(std::uint32_t index) const;
  HRESULT CreateStreamedObject(KEPId classId, IPersistObject** object);
  // `read`, then the object's interface `riid`; the intermediate reference is dropped.
  HRESULT ReadAs(HRESULT (IBinInStream::*read)(IPersistObject**), REFIID riid, void** object);

  std::int32_t mRefCount = 0;
  std::uint32_t mKind = 0;
  bool mOldKind = true;
  HRESULT mCreationError = S_OK;
  rw::ComPtr<IUnknown> mFactory;  // the object factory
  rw::ComPtr<IObjectMap> mRegistry;
  ObjectMap mDirectory;
  ClassIdTable mClassTable;
  // Objects of records whose index lies beyond the directory (a stream taken before its writer
  // finished has no directory).
  std::map<std::uint32_t, rw::ComPtr<IPersistObject>> mUnlistedObjects;
  // Indices of the records being read, innermost last.
  std::vector<std::uint32_t> mReading;
};

}  // namespace KEPCore
