// String records in binary streams.
#include "framework/stream/StreamString.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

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

namespace {

// The header of the string record at cursor, when the bytes hold the whole record: its unit count
// (the terminator included). False for too few bytes or another record version.
bool InPlaceRecord(const std::uint8_t* cursor, const std::uint8_t* end, std::uint32_t& count) {
  const auto available = static_cast<std::size_t>(end - cursor);
  if (available < 8) return false;
  std::uint32_t version = 0;
  std::memcpy(&version, cursor, 4);
  std::memcpy(&count, cursor + 4, 4);
  return version == KEPCore::stream::kStringRecordVersion && count <= (available - 8) / 2;
}

// Every return of the readers below is a temporary, so the text is built in the caller's variable
// and never moved (a move costs atomic counts on the shared empty text); the cursor moves once
// the text is built and found sound.
struct MoveWhenRead {
  const std::uint8_t*& cursor;
  const std::uint8_t* after;
  const bool& ok;
  ~MoveWhenRead() {
    if (ok) cursor = after;
  }
};

}  // namespace

String StringRecordInPlace(const std::uint8_t*& cursor, const std::uint8_t* end, bool& ok) {
  ok = false;
  std::uint32_t count = 0;
  if (!InPlaceRecord(cursor, end, count)) return String();
  const std::uint8_t* units = cursor + 8;
  MoveWhenRead move{cursor, units + std::size_t{count} * 2, ok};
  return StringFromRecordUnits(units, count, ok);
}

const String* StringRecordInPlace(const std::uint8_t*& cursor, const std::uint8_t* end, RecentTexts& recent) {
  std::uint32_t count = 0;
  if (!InPlaceRecord(cursor, end, count) || count == 0) return nullptr;
  const std::uint8_t* units = cursor + 8;
  const std::uint8_t* terminator = units + std::size_t{count - 1} * 2;
  // A kept text holds no NUL, so its units match only a sound record (given the terminator).
  const String* text = terminator[0] == 0 && terminator[1] == 0 ? recent.Find(units, count - 1) : nullptr;
  if (text == nullptr) {
    bool ok = false;
    String made = StringFromRecordUnits(units, count, ok);
    if (!ok) return nullptr;
    text = &recent.Keep(std::move(made));
  }
  cursor = terminator + 2;
  return text;
}

RecentTexts::RecentTexts() = default;
RecentTexts::~RecentTexts() = default;

std::size_t RecentTexts::SlotOf(const std::uint8_t* units, std::uint32_t length) {
  // FNV-1a over the bytes of the units.
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < std::size_t{length} * 2; ++i) hash = (hash ^ units[i]) * 16777619u;
  return (hash ^ (hash >> 16)) % kSlots;
}

const String* RecentTexts::Find(const std::uint8_t* units, std::uint32_t length) const {
  if (length == 0) return &mEmpty;
  if (!mSlots || length > kMaxUnits) return nullptr;
  const String& kept = mSlots[SlotOf(units, length)];
  if (static_cast<std::uint32_t>(kept.Len()) != length ||
      std::memcmp(kept.Chars(), units, std::size_t{length} * 2) != 0) {
    return nullptr;
  }
  return &kept;
}

const String& RecentTexts::Keep(String&& text) {
  const auto length = static_cast<std::uint32_t>(text.Len());
  if (length > kMaxUnits || length == 0) {
    mHeld = std::move(text);
    return mHeld;
  }
  if (!mSlots) mSlots = std::make_unique<String[]>(kSlots);
  String& slot = mSlots[SlotOf(reinterpret_cast<const std::uint8_t*>(text.Chars()), length)];
  slot = std::move(text);
  return slot;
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
