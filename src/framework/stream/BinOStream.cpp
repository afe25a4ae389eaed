// The do-nothing output stream base.
#include "framework/stream/BinOStream.h"

namespace KEPCore {

// Hands out no interface, but still clears the out pointer when one is given, so the caller never
// sees a leftover value.
HRESULT BinOStream::QueryInterface(REFIID, void** ppv) {
  if (ppv != nullptr) *ppv = nullptr;
  return E_NOTIMPL;
}
// Both reference-count calls return E_NOTIMPL cast to ULONG rather than a count; the base keeps no
// count and never deletes itself.
ULONG BinOStream::AddRef() { return static_cast<ULONG>(E_NOTIMPL); }
ULONG BinOStream::Release() { return static_cast<ULONG>(E_NOTIMPL); }
HRESULT BinOStream::GetStatus() { return E_NOTIMPL; }
// Writes 0 instead of leaving the output untouched, so the position is defined even though the
// call fails.
HRESULT BinOStream::Tell(std::int32_t* position) {
  if (position != nullptr) *position = 0;
  return E_NOTIMPL;
}
HRESULT BinOStream::Seek(std::uint32_t) { return E_NOTIMPL; }
HRESULT BinOStream::Rewind() { return E_NOTIMPL; }
// Each write drops its arguments and leaves the carrier and the error flags as they were.
HRESULT BinOStream::WriteByte(std::int8_t) { return E_NOTIMPL; }
HRESULT BinOStream::WriteShort(std::int16_t) { return E_NOTIMPL; }
HRESULT BinOStream::WriteLong(std::int32_t) { return E_NOTIMPL; }
HRESULT BinOStream::WriteInt64(std::int64_t) { return E_NOTIMPL; }
HRESULT BinOStream::WriteFloat(float) { return E_NOTIMPL; }
HRESULT BinOStream::WriteDouble(double) { return E_NOTIMPL; }
HRESULT BinOStream::WriteBytes(const void*, std::uint32_t) { return E_NOTIMPL; }
HRESULT BinOStream::WriteDynamicId(std::uint16_t) { return E_NOTIMPL; }
HRESULT BinOStream::WriteKEPId(KEPId) { return E_NOTIMPL; }
HRESULT BinOStream::WriteObject(IPersistObject*) { return E_NOTIMPL; }
HRESULT BinOStream::WriteObjectRef(IPersistObject*) { return E_NOTIMPL; }
HRESULT BinOStream::WritePersist(IUnknown*) { return E_NOTIMPL; }
HRESULT BinOStream::WritePersistRef(IUnknown*) { return E_NOTIMPL; }
HRESULT BinOStream::WriteString(const KEP::String&) { return E_NOTIMPL; }
HRESULT BinOStream::WriteObjectId(IUnknown*) { return E_NOTIMPL; }

}  // namespace KEPCore
