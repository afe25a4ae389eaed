// The base of output streams: an IBinOutStream that does nothing, over the carrier and the typed
// primitive writes that BinStream gives.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/stream/BinStream.h"
#include "framework/stream/BinStreamInterfaces.h"

namespace KEPCore {

// Every IBinOutStream operation, QueryInterface, AddRef and Release included, answers E_NOTIMPL
// (with a null or zero output), except WriteRegisteredObject, which is left to the derived
// stream: the base is never used on its own.
class BinOStream : public IBinOutStream, public BinStream {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetStatus() override;
  HRESULT Tell(std::int32_t* position) override;
  HRESULT Seek(std::uint32_t offset) override;
  HRESULT Rewind() override;
  HRESULT WriteByte(std::int8_t value) override;
  HRESULT WriteShort(std::int16_t value) override;
  HRESULT WriteLong(std::int32_t value) override;
  HRESULT WriteInt64(std::int64_t value) override;
  HRESULT WriteFloat(float value) override;
  HRESULT WriteDouble(double value) override;
  HRESULT WriteBytes(const void* data, std::uint32_t count) override;
  HRESULT WriteDynamicId(std::uint16_t id) override;
  HRESULT WriteKEPId(KEPId id) override;
  HRESULT WriteObject(IPersistObject* object) override;
  HRESULT WriteObjectRef(IPersistObject* object) override;
  HRESULT WritePersist(IUnknown* object) override;
  HRESULT WritePersistRef(IUnknown* object) override;
  HRESULT WriteString(const KEP::String& text) override;
  HRESULT WriteObjectId(IUnknown* object) override;

 protected:
  // Takes over the carrier; a null carrier sets the format flag.
  explicit BinOStream(std::unique_ptr<ByteCarrier> carrier) : BinStream(std::move(carrier)) {}
  ~BinOStream() = default;
};

}  // namespace KEPCore
