// String records in binary streams.
#include "framework/stream/StreamString.h"

#include <algorithm>
#include <cstring>

#include "framework/stream/StreamFormat.h"
#include "kep/core/KEPX.h"

namespace KEP {

namespace {
constexpr std::uint64_t kSliceBytes = 64 * 1024;
constexpr std::uint32_t kMaxUnits = 0x3FFFFFFFu;
}  // namespace

HRESULT ReadBytesBounded(IBinInStream& in, std::uint64_t count, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  while (bytes.size() < count) {
    const std::uint64_t slice = std::min(kSliceBytes, count - bytes.size());
    const std::size_t at = bytes.size();
    bytes.resize(at + slice);
    if (FAILED(in.ReadBytes(bytes.data() + at, static_cast<std::uint32_t>(slice)))) {
      bytes.clear();
      bytes.shrink_to_fit();
      return E_FAIL;
    }
  }
  return in.GetStatus();
}

HRESULT ReadString(IBinInStream& in, String& out) {
  out = String();
  std::int32_t version = 0;
  std::int32_t count = 0;
  if (FAILED(in.ReadLong(&version))) return E_FAIL;
  if (static_cast<std::uint32_t>(version) != KEPCore::stream::kStringRecordVersion) return KEP_E_BAD_VERSION_NUMBER;
  if (FAILED(in.ReadLong(&count))) return E_FAIL;
  const std::uint32_t units = static_cast<std::uint32_t>(count);
  // A KEP::String counts its units in an int; no valid record holds more.
  if (units == 0 || units > kMaxUnits) return E_FAIL;
  std::vector<std::uint8_t> bytes;
  if (FAILED(ReadBytesBounded(in, std::uint64_t{units} * 2, bytes))) return E_FAIL;
  std::u16string text(units, u'\0');
  std::memcpy(text.data(), bytes.data(), bytes.size());
  if (text.back() != u'\0') return E_FAIL;
  text.pop_back();
  if (text.find(u'\0') != std::u16string::npos) return E_FAIL;
  out = String(text.data(), static_cast<int>(text.size()));
  return S_OK;
}

HRESULT WriteString(IBinOutStream& out, const String& text) {
  out.WriteLong(static_cast<std::int32_t>(KEPCore::stream::kStringRecordVersion));
  out.WriteLong(text.Count());
  out.WriteBytes(text.Chars(), static_cast<std::uint32_t>(text.Count()) * 2);
  return out.GetStatus();
}

String FromLatin1(const std::uint8_t* bytes, std::size_t length) {
  std::u16string text;
  text.reserve(length);
  for (std::size_t i = 0; i < length && bytes[i] != 0; ++i) text.push_back(static_cast<char16_t>(bytes[i]));
  return String(text.data(), static_cast<int>(text.size()));
}

std::string ToNarrowRecordText(const String& text) {
  std::string narrow = text.AsNarrow();
  narrow.resize(std::strlen(narrow.c_str()));
  return narrow;
}

}  // namespace KEP
