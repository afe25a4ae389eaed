// Helpers for the binary stream tests: a little-endian byte builder, readers over byte vectors
// and a memory writer whose finished bytes (tables included) can be taken.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "framework/stream/MemStreams.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"

namespace rw::test {

using Bytes = std::vector<std::uint8_t>;

// Builds stream images field by field.
class ByteBuilder {
 public:
  ByteBuilder& u8(std::uint8_t v) {
    mBytes.push_back(v);
    return *this;
  }
  ByteBuilder& u16(std::uint16_t v) { return raw(&v, 2); }
  ByteBuilder& u32(std::uint32_t v) { return raw(&v, 4); }
  ByteBuilder& guid(const GUID& g) { return raw(&g, 16); }
  // Counted-array prefix: n, then 0 - n.
  ByteBuilder& count(std::uint32_t n) { return u32(n).u32(0u - n); }
  // A version 9 header with the given kind and table offsets.
  ByteBuilder& header(std::uint32_t classTable = 0, std::uint32_t directory = 0, std::uint32_t kind = 3,
                      std::uint32_t version = 9) {
    u32(0x5500AAAAu | (version << 16));
    if (version >= 6) u32(kind).u32(classTable).u32(directory);
    return *this;
  }
  ByteBuilder& utf16Record(std::u16string text, std::uint32_t version = 1) {
    u32(version).u32(static_cast<std::uint32_t>(text.size() + 1));
    for (char16_t c : text) u16(c);
    return u16(0);
  }
  ByteBuilder& narrow(const std::string& text) {
    u32(static_cast<std::uint32_t>(text.size()));
    for (char c : text) u8(static_cast<std::uint8_t>(c));
    return *this;
  }
  ByteBuilder& raw(const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    mBytes.insert(mBytes.end(), p, p + n);
    return *this;
  }
  // Overwrites the u32 at `offset`.
  ByteBuilder& patch(std::size_t offset, std::uint32_t v) {
    std::memcpy(mBytes.data() + offset, &v, 4);
    return *this;
  }
  std::size_t size() const { return mBytes.size(); }
  const Bytes& bytes() const { return mBytes; }

 private:
  Bytes mBytes;
};

// A reader over `bytes` (which must outlive it); null when creation fails, with `result` set.
inline ComPtr<IBinInStream> OpenIn(const Bytes& bytes, HRESULT* result = nullptr) {
  ComPtr<IBinInStream> in;
  const HRESULT hr = KEPCore::CreateInStreamOnMemory(bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                                                     GetterAddRefs(in));
  if (result != nullptr) *result = hr;
  return in;
}

// A memory writer whose finished bytes can be taken.
class MemWriter {
 public:
  MemWriter() : mStream(ComObject<KEPCore::KEPBinOutMemStream>::Create(0u)) {}
  IBinOutStream* operator->() const { return mStream.get(); }
  IBinOutStream* get() const { return mStream.get(); }
  KEPCore::BinOutStreamImpl& impl() const { return *mStream.get(); }
  // Finishes the stream (tables and header patch) and copies its bytes.
  Bytes Finish() {
    mStream->Finish();
    KEPCore::ByteCarrier* carrier = mStream->Carrier();
    return Bytes(carrier->Data(), carrier->Data() + carrier->Size());
  }

 private:
  ComPtr<ComObject<KEPCore::KEPBinOutMemStream>> mStream;
};

inline Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t n) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(from + n));
}

}  // namespace rw::test
