// String records in binary streams.
#include "framework/stream/StreamString.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "framework/stream/StreamFormat.h"
#include "kep/core/KEPX.h"

namespace KEP {

namespace {
constexpr std::uint64_t kSliceBytes = 64 * 1024;
// Texts up to this many units are assembled on the stack.
constexpr std::uint32_t kStackUnits = 256;

bool HoldsNul(const WCHAR* text, std::size_t length) {
  return std::u16string_view(text, length).find(u'\0') != std::u16string_view::npos;
}

}  // namespace

String StringFromRecordUnits(const std::uint8_t* units, std::uint32_t count, bool& ok) {
  ok = false;
  if (count == 0 || count > kMaxStringRecordUnits) return String();
  // The units may lie at any offset of the stream: copy them into aligned memory first.
  WCHAR local[kStackUnits];
  std::u16string heap;
  WCHAR* text = local;
  if (count > kStackUnits) {
    heap.resize(count);
    text = heap.data();
  }
  std::memcpy(text, units, std::size_t{count} * sizeof(WCHAR));
  const std::size_t length = count - 1;
  if (text[length] != u'\0' || HoldsNul(text, length)) return String();
  ok = true;
  // The text is terminated and holds no other NUL: the zero-terminated form takes it as it is.
  return String(text);
}

String StringRecordInPlace(const std::uint8_t*& cursor, const std::uint8_t* end, bool& ok) {
  ok = false;
  const auto available = static_cast<std::size_t>(end - cursor);
  if (available < 8) return String();
  std::uint32_t version = 0;
  std::uint32_t count = 0;
  std::memcpy(&version, cursor, 4);
  std::memcpy(&count, cursor + 4, 4);
  if (version != KEPCore::stream::kStringRecordVersion || count > (available - 8) / 2) return String();
  const std::uint8_t* units = cursor + 8;
  // Every return is a temporary, so the text is built in the caller's variable and never moved
  // (a move costs atomic counts on the shared empty text); the cursor moves once it is built.
  struct MoveWhenRead {
    const std::uint8_t*& cursor;
    const std::uint8_t* after;
    const bool& ok;
    ~MoveWhenRead() {
      if (ok) cursor = after;
    }
  } move{cursor, units + std::size_t{count} * 2, ok};
  return StringFromRecordUnits(units, count, ok);
}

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
  if (units == 0 || units > kMaxStringRecordUnits) return E_FAIL;
  std::vector<std::uint8_t> bytes;
  if (FAILED(ReadBytesBounded(in, std::uint64_t{units} * 2, bytes))) return E_FAIL;
  bool ok = false;
  out = StringFromRecordUnits(bytes.data(), units, ok);
  return ok ? S_OK : E_FAIL;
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
