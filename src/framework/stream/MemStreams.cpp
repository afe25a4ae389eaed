// Stream components over memory and files.
#include "framework/stream/MemStreams.h"

#include "framework/stream/StreamHandOut.h"

namespace KEPCore {

using detail::Guarded;
using detail::HandOut;

namespace {

// Null data gives an empty growable buffer whatever `length` says, so a call with nullptr and 100
// reads from zero bytes; otherwise the carrier is a view on the caller's pointer and length.
std::unique_ptr<ByteCarrier> InputMemory(const void* data, std::uint32_t length) {
  if (data == nullptr) return std::make_unique<MemoryBuffer>(0);
  return std::make_unique<MemoryView>(data, length);
}

// Both out pointers are checked before either is written. The length answered is the position
// passed in, not the carrier's size, and a null carrier still answers that position, with null
// data.
HRESULT BufferOf(ByteCarrier* carrier, std::uint64_t position, std::uint8_t** data, std::int32_t* length) {
  if (data == nullptr || length == nullptr) return E_POINTER;
  *data = carrier != nullptr ? carrier->Data() : nullptr;
  *length = static_cast<std::int32_t>(position);
  return S_OK;
}

}  // namespace

KEPBinInMemStream::KEPBinInMemStream(const void* data, std::uint32_t length)
    : BinInStreamImpl(InputMemory(data, length)) {
  PostCreated();
}

HRESULT KEPBinInMemStream::GetBuffer(std::uint8_t** data, std::int32_t* length) {
  // For an input stream the length is the read position, not the total number of bytes the carrier
  // holds.
  return BufferOf(Carrier(), GetPosition(), data, length);
}

// Only this constructor sets mMemory, by casting the carrier the base now owns back to the
// MemoryBuffer just passed in; the pointer does not own it. Both size constructors delegate here,
// while the view constructor leaves mMemory null.
KEPBinOutMemStream::KEPBinOutMemStream(std::unique_ptr<MemoryBuffer> buffer)
    : BinOutStreamImpl(std::move(buffer)), mMemory(static_cast<MemoryBuffer*>(Carrier())) {
  PostCreated();
}

KEPBinOutMemStream::KEPBinOutMemStream(std::uint32_t initialSize)
    : KEPBinOutMemStream(std::make_unique<MemoryBuffer>(initialSize)) {}

KEPBinOutMemStream::KEPBinOutMemStream(std::uint32_t initialSize, std::string&& storage)
    : KEPBinOutMemStream(std::make_unique<MemoryBuffer>(initialSize, std::move(storage))) {}

KEPBinOutMemStream::KEPBinOutMemStream(void* data, std::uint32_t length)
    : BinOutStreamImpl(std::make_unique<MemoryView>(data, length)) {
  PostCreated();
}

HRESULT KEPBinOutMemStream::GetBuffer(std::uint8_t** data, std::int32_t* length) {
  // The carrier is frozen before its data pointer is taken, so later writes cannot move the bytes
  // behind the pointer answered.
  if (Carrier() != nullptr) Carrier()->Freeze();
  return BufferOf(Carrier(), PutPosition(), data, length);
}

bool KEPBinOutMemStream::TakeBytes(std::string& bytes) {
  // Null for a stream on a view of the caller's bytes, which answers false and leaves `bytes` as
  // it was.
  if (mMemory == nullptr) return false;
  bytes = mMemory->TakeBytes();
  return true;
}

KEPIStreamBinInStream::KEPIStreamBinInStream(const KEP::String& path, IObjectMap* registry)
    : BinInStreamImpl(InputFile::Open(path), registry) {
  PostCreated();
}

KEPIStreamBinOutStream::KEPIStreamBinOutStream(const KEP::String& path, std::ios_base::openmode mode)
    : BinOutStreamImpl(OutputFile::Create(path, mode), OutputFile::ContinuesFile(mode)) {
  PostCreated();
}

HRESULT CreateInStreamOnMemory(const void* data, std::uint32_t length, IBinInStream** out) {
  // `out` is checked, then cleared before any work, so every failure inside Guarded leaves it
  // null; HandOut receives the new stream together with its creation result.
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return Guarded([&] {
    rw::ComPtr<rw::ComObject<KEPBinInMemStream>> stream = rw::ComObject<KEPBinInMemStream>::Create(data, length);
    return HandOut<rw::ComObject<KEPBinInMemStream>, IBinInStream>(stream, stream->CreationResult(), out);
  });
}

HRESULT CreateInStreamOnFile(IObjectMap* registry, const KEP::String& path, IBinInStream** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return Guarded([&] {
    rw::ComPtr<rw::ComObject<KEPIStreamBinInStream>> stream =
        rw::ComObject<KEPIStreamBinInStream>::Create(path, registry);
    return HandOut<rw::ComObject<KEPIStreamBinInStream>, IBinInStream>(stream, stream->CreationResult(), out);
  });
}

HRESULT CreateOutStreamInMemory(std::uint32_t initialSize, IBinOutStream** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return Guarded([&] {
    rw::ComPtr<rw::ComObject<KEPBinOutMemStream>> stream = rw::ComObject<KEPBinOutMemStream>::Create(initialSize);
    // Output streams are handed out on Status(), input streams on CreationResult().
    return HandOut<rw::ComObject<KEPBinOutMemStream>, IBinOutStream>(stream, stream->Status(), out);
  });
}

HRESULT CreateOutStreamInMemory(std::uint32_t initialSize, std::string storage, IBinOutStream** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return Guarded([&] {
    rw::ComPtr<rw::ComObject<KEPBinOutMemStream>> stream =
        rw::ComObject<KEPBinOutMemStream>::Create(initialSize, std::move(storage));
    return HandOut<rw::ComObject<KEPBinOutMemStream>, IBinOutStream>(stream, stream->Status(), out);
  });
}

HRESULT TakeOutStreamBytes(IBinOutStream* stream, std::string& bytes) {
  if (stream == nullptr) return E_POINTER;
  auto* memory = dynamic_cast<KEPBinOutMemStream*>(stream);
  // The cast picks out memory output streams, and && keeps TakeBytes from running on any other
  // stream; a memory stream on a view also ends in E_INVALIDARG, with `bytes` untouched either
  // way.
  return memory != nullptr && memory->TakeBytes(bytes) ? S_OK : E_INVALIDARG;
}

HRESULT CreateOutStreamOnBuffer(void* data, std::uint32_t length, IBinOutStream** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return Guarded([&] {
    rw::ComPtr<rw::ComObject<KEPBinOutMemStream>> stream = rw::ComObject<KEPBinOutMemStream>::Create(data, length);
    return HandOut<rw::ComObject<KEPBinOutMemStream>, IBinOutStream>(stream, stream->Status(), out);
  });
}

HRESULT CreateOutStreamOnFile(const KEP::String& path, IBinOutStream** out, std::ios_base::openmode mode) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return Guarded([&] {
    rw::ComPtr<rw::ComObject<KEPIStreamBinOutStream>> stream =
        rw::ComObject<KEPIStreamBinOutStream>::Create(path, mode);
    return HandOut<rw::ComObject<KEPIStreamBinOutStream>, IBinOutStream>(stream, stream->Status(), out);
  });
}

}  // namespace KEPCore
