// GUID values: parsing, formatting, ordering and network byte order, with the load-time check.
#include "base/sys/ClassID.h"

#include <cstdio>
#include <cstring>

#include "base/sys/ToHex.h"
#include "platform/Assert.h"

namespace sys {

namespace {

constexpr std::size_t kBareLength = 36;    // XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX
constexpr std::size_t kBracedLength = 38;  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
// Room for the braced text and its terminator, and also the scan limit: any text longer than 38
// characters measures 39 and matches neither accepted length.
constexpr std::size_t kTextSize = kBracedLength + 1;

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Offsets of the four hyphens in the bare form: 8 digits, then each group of 4 after one hyphen,
// giving 8, 13, 18 and 23.
bool IsHyphenPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

// The 36 characters at `text` follow XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX. The caller has made
// sure that 36 characters are there.
bool MatchesGuidPattern(const char* text) {
  for (std::size_t i = 0; i < kBareLength; ++i) {
    const bool ok = IsHyphenPosition(i) ? text[i] == '-' : IsHexDigit(text[i]);
    if (!ok) return false;
  }
  return true;
}

// Length of `text`, but never more than `limit`: no character past text[limit - 1] is read.
std::size_t BoundedLength(const char* text, std::size_t limit) {
  // The limit is tested before text[n], so a buffer without a terminator is read no further than
  // `limit` bytes.
  std::size_t n = 0;
  while (n < limit && text[n] != '\0') ++n;
  return n;
}

std::uint32_t ReadBigEndian32(const std::uint8_t* p) {
  // Each byte is widened before shifting, so p[0] << 24 cannot overflow int for bytes of 0x80 and
  // up; bytes 01 02 03 04 give 0x01020304.
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint16_t ReadBigEndian16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

void AppendHex(std::string& out, std::uint64_t value, int digits) {
  // Most significant nibble first; value 0x0A with two digits gives "0a", and bits above digits*4
  // are ignored.
  for (int i = digits - 1; i >= 0; --i) out += ToHexDigitLower(static_cast<int>((value >> (4 * i)) & 0xF));
}

template <typename T>
int Order(T a, T b) {
  // A three-way result lets Less stop at the first field that differs; 0 means keep comparing.
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

// ---- ClassId ----

ClassId::ClassId() : mGuid(GUID_NULL) {}

ClassId::ClassId(const GUID& guid) : mGuid(guid) {}

// Starts nil, so every early return leaves the nil GUID.
ClassId::ClassId(const char* text) : mGuid(GUID_NULL) {
  if (text == nullptr) return;
  const std::size_t length = BoundedLength(text, kTextSize);
  const char* digits = nullptr;
  if (length == kBareLength) {
    digits = text;
  } else if (length == kBracedLength && text[0] == '{' && text[kBracedLength - 1] == '}') {
    digits = text + 1;
  }
  if (digits == nullptr || !MatchesGuidPattern(digits)) return;
  // The text is plain ASCII now, so the code-page conversion is one unit per character.
  WCHAR braced[kTextSize];
  braced[0] = u'{';
  for (std::size_t i = 0; i < kBareLength; ++i) braced[i + 1] = static_cast<WCHAR>(digits[i]);
  braced[kBracedLength - 1] = u'}';
  braced[kBracedLength] = 0;
  // A failed parse resets the GUID, so no partly filled value survives.
  if (FAILED(CLSIDFromString(braced, &mGuid))) mGuid = GUID_NULL;
}

ClassId::ClassId(const ClassId& other) : mGuid(other.mGuid) {}

// Self-assignment returns early so that DropText does not free text still in use; otherwise the
// cached text is dropped because it described the old GUID.
ClassId& ClassId::operator=(const ClassId& other) {
  if (this == &other) return *this;
  DropText();
  mGuid = other.mGuid;
  return *this;
}

// The moved-from id gives up its buffer, so only the new owner frees it.
ClassId::ClassId(ClassId&& other) noexcept : mGuid(other.mGuid), mText(other.mText) { other.mText = nullptr; }

ClassId& ClassId::operator=(ClassId&& other) noexcept {
  if (this == &other) return *this;
  // The target's own buffer is freed before it takes the other's pointer, so neither buffer is
  // lost.
  DropText();
  mGuid = other.mGuid;
  mText = other.mText;
  other.mText = nullptr;
  return *this;
}

ClassId::~ClassId() { DropText(); }

void ClassId::DropText() {
  // mText is reset to null so that a later AsString formats again and the destructor does not free
  // the buffer twice.
  delete[] mText;
  mText = nullptr;
}

ClassId ClassId::CreateUnique() {
  GUID guid;
  if (FAILED(CoCreateGuid(&guid))) guid = GUID_NULL;
  return ClassId(guid);
}

ClassId ClassId::FromNetworkBytes(const std::uint8_t bytes[16]) {
  GUID guid;
  guid.Data1 = ReadBigEndian32(bytes);
  guid.Data2 = ReadBigEndian16(bytes + 4);
  guid.Data3 = ReadBigEndian16(bytes + 6);
  // Data4 is copied in its given order; only the three integer fields have a byte order to
  // convert.
  std::memcpy(guid.Data4, bytes + 8, 8);
  return ClassId(guid);
}

ClassId ClassId::WithOffset(const GUID& guid, std::uint32_t offset) {
  GUID shifted = guid;
  // For example, Data1 0xFFFFFFFF plus 2 gives 0x00000001; the other fields stay as they are.
  shifted.Data1 += offset;  // unsigned: wraps
  return ClassId(shifted);
}

const char* ClassId::AsString() const {
  if (mText != nullptr) return mText;
  char* text = new char[kTextSize];
  // 32 upper-case digits, four hyphens and two braces make 38 characters, which with the
  // terminator fill kTextSize exactly.
  std::snprintf(text, kTextSize, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned long>(mGuid.Data1), unsigned{mGuid.Data2}, unsigned{mGuid.Data3},
                unsigned{mGuid.Data4[0]}, unsigned{mGuid.Data4[1]}, unsigned{mGuid.Data4[2]},
                unsigned{mGuid.Data4[3]}, unsigned{mGuid.Data4[4]}, unsigned{mGuid.Data4[5]},
                unsigned{mGuid.Data4[6]}, unsigned{mGuid.Data4[7]});
  mText = text;
  return mText;
}

int ClassId::Compare(const ClassId& other) const {
  std::int32_t status = 0;
  return UuidCompare(&mGuid, &other.mGuid, &status);
}

bool ClassId::IsValidGuidStr(const char* text) {
  if (text == nullptr) return false;
  const std::size_t length = BoundedLength(text, kTextSize);
  // The bare form is checked from its first character, the braced form from its second.
  if (length == kBareLength) return MatchesGuidPattern(text);
  if (length == kBracedLength) return MatchesGuidPattern(text + 1);
  return false;
}

bool ClassId::SelfTest() {
  bool ok = true;
  // The assertion is evaluated before `&& ok`, so every check runs and is reported even after an
  // earlier failure.
  auto check = [&ok](bool condition, const char* text) { ok = RW_ASSERT_MSG(condition, text) && ok; };

  const ClassId test(GUID{0x01020304, 0x0506, 0x0708, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}});
  const ClassId test1("{01020304-0506-0708-090A-0B0C0D0E0F10}");
  const ClassId test2("01020304-0506-0708-090A-0B0C0D0E0F10");
  check(test1 == test, "test1 == test");
  check(test2 == test, "test2 == test");

  // AsString prints upper case, while NetworkGuid formats lower case, as str1 below shows.
  const char* test_str = test.AsString();
  check(std::strcmp(test_str, "{01020304-0506-0708-090A-0B0C0D0E0F10}") == 0,
        "strcmp(test_str, \"{01020304-0506-0708-090A-0B0C0D0E0F10}\") == 0");

  check(IsValidGuidStr("{01020304-0506-0708-090A-0B0C0D0E0F10}"),
        "sys::ClassId::IsValidGuidStr(\"{01020304-0506-0708-090A-0B0C0D0E0F10}\")");
  check(IsValidGuidStr("01020304-0506-0708-090A-0B0C0D0E0F10"),
        "sys::ClassId::IsValidGuidStr(\"01020304-0506-0708-090A-0B0C0D0E0F10\")");
  check(IsValidGuidStr(test_str), "sys::ClassId::IsValidGuidStr(test_str)");

  // A lower-case text must come back unchanged through Parse and Format, and also through ToBytes
  // and FormatBytes, which ties the big-endian layout to the text grouping.
  const std::string str1 = "{00112233-4455-6677-8899-aabbccddeeff}";
  const NetworkGuid parsed = NetworkGuid::Parse(str1);
  check(parsed.Format() == str1, "asStr == str1");
  const std::array<std::uint8_t, 16> parsedBytes = parsed.ToBytes();
  check(NetworkGuid::FormatBytes(parsedBytes.data()) == str1, "asStr == str2");

  // A fresh random value checks that FromBytes undoes ToBytes and that both text paths agree.
  const NetworkGuid unique(CreateUnique().Guid());
  const std::array<std::uint8_t, 16> uniqueBytes = unique.ToBytes();
  const std::string str5 = unique.Format();
  const std::string str6 = NetworkGuid::FromBytes(uniqueBytes.data()).Format();
  check(str5 == str6 && str5 == NetworkGuid::FormatBytes(uniqueBytes.data()), "str5 == str6");

  const std::uint8_t zeros[16] = {};
  check(NetworkGuid().Format() == NetworkGuid::FormatBytes(zeros), "str7 == str8");
  return ok;
}

namespace {
// Zero-initialised before any code runs, then set when the library's static data are initialised.
const bool gLoadTimeSelfTestPassed = ClassId::SelfTest();
}  // namespace

// Reads the stored flag instead of running the test again, so repeated calls raise no new
// assertions.
bool ClassId::LoadTimeSelfTestPassed() { return gLoadTimeSelfTestPassed; }

// ---- NetworkGuid ----

NetworkGuid::NetworkGuid(const GUID& guid) : Data1(guid.Data1), Data2(guid.Data2), Data3(guid.Data3) {
  // The integer fields stay in host order; only ToBytes converts them.
  std::memcpy(Data4, guid.Data4, 8);
}

NetworkGuid NetworkGuid::New() {
  GUID guid;
  if (FAILED(CoCreateGuid(&guid))) return NetworkGuid();
  return NetworkGuid(guid);
}

NetworkGuid NetworkGuid::Parse(std::string_view text) {
  std::size_t pos = 0;
  // Reads exactly `digits` hex characters and advances pos; it fails at the end of the text or on
  // a non-digit, so a short group fails the whole parse.
  auto hex = [&](int digits, std::uint64_t& value) {
    value = 0;
    for (int i = 0; i < digits; ++i) {
      if (pos >= text.size()) return false;
      const int v = HexValue(text[pos++]);
      if (v < 0) return false;
      value = (value << 4) | static_cast<unsigned>(v);
    }
    return true;
  };
  auto hyphen = [&] {
    if (pos >= text.size() || text[pos] != '-') return false;
    ++pos;
    return true;
  };

  // The opening brace is skipped if present; a closing brace is never checked, because trailing
  // text is ignored.
  if (!text.empty() && text[0] == '{') pos = 1;
  NetworkGuid g;
  std::uint64_t v = 0;
  // Each failing step returns a fresh nil value rather than g, so a partly parsed value never
  // escapes.
  if (!hex(8, v)) return NetworkGuid();
  g.Data1 = static_cast<std::uint32_t>(v);
  if (!hyphen() || !hex(4, v)) return NetworkGuid();
  g.Data2 = static_cast<std::uint16_t>(v);
  if (!hyphen() || !hex(4, v)) return NetworkGuid();
  g.Data3 = static_cast<std::uint16_t>(v);
  if (!hyphen()) return NetworkGuid();
  for (int i = 0; i < 8; ++i) {
    // The hyphen before the third Data4 byte gives the 2-6 split of the text; "8899-aabbccddeeff"
    // fills Data4 with 88 99 aa bb cc dd ee ff.
    if (i == 2 && !hyphen()) return NetworkGuid();
    if (!hex(2, v)) return NetworkGuid();
    g.Data4[i] = static_cast<std::uint8_t>(v);
  }
  return g;
}

NetworkGuid NetworkGuid::FromBytes(const std::uint8_t bytes[16]) {
  return NetworkGuid(ClassId::FromNetworkBytes(bytes).Guid());
}

std::string NetworkGuid::FormatBytes(const std::uint8_t bytes[16]) {
  std::string out = "{";
  for (int i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 group the bytes 4-2-2-2-6. Bytes print in their stored
    // order, so the text equals Format only for bytes in network order.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    AppendHex(out, bytes[i], 2);
  }
  out += '}';
  return out;
}

std::string NetworkGuid::Format() const {
  std::string out = "{";
  // Fields are printed from their numeric values, so the text matches FormatBytes(ToBytes())
  // whatever the host byte order.
  AppendHex(out, Data1, 8);
  out += '-';
  AppendHex(out, Data2, 4);
  out += '-';
  AppendHex(out, Data3, 4);
  out += '-';
  for (int i = 0; i < 8; ++i) {
    if (i == 2) out += '-';
    AppendHex(out, Data4[i], 2);
  }
  out += '}';
  return out;
}

std::array<std::uint8_t, 16> NetworkGuid::ToBytes() const {
  std::array<std::uint8_t, 16> bytes{};
  // Most significant byte first: Data1 0x00112233 gives bytes 00 11 22 33.
  bytes[0] = static_cast<std::uint8_t>(Data1 >> 24);
  bytes[1] = static_cast<std::uint8_t>(Data1 >> 16);
  bytes[2] = static_cast<std::uint8_t>(Data1 >> 8);
  bytes[3] = static_cast<std::uint8_t>(Data1);
  bytes[4] = static_cast<std::uint8_t>(Data2 >> 8);
  bytes[5] = static_cast<std::uint8_t>(Data2);
  bytes[6] = static_cast<std::uint8_t>(Data3 >> 8);
  bytes[7] = static_cast<std::uint8_t>(Data3);
  std::memcpy(bytes.data() + 8, Data4, 8);
  return bytes;
}

GUID NetworkGuid::ToGuid() const {
  GUID guid{Data1, Data2, Data3, {}};
  std::memcpy(guid.Data4, Data4, 8);
  return guid;
}

bool NetworkGuid::IsNil() const { return *this == NetworkGuid(); }

int NetworkGuid::Variant() const {
  if (IsNil()) return -1;
  const std::uint8_t b = Data4[0];
  // The top bits of Data4[0] give the variant: 0xxxxxxx gives 0, 10xxxxxx gives 2, 110xxxxx gives
  // 6 and 111xxxxx gives 7, so 0x88 gives 2.
  if (b < 0x80) return 0;
  if (b < 0xC0) return 2;
  if (b < 0xE0) return 6;
  return 7;
}

bool NetworkGuid::Less(const NetworkGuid& other) const {
  // Variant is compared first, so nil (-1) sorts before every other value, and values of different
  // variants sort by variant before any field.
  if (int r = Order(Variant(), other.Variant())) return r < 0;
  if (int r = Order(Data1, other.Data1)) return r < 0;
  if (int r = Order(Data2, other.Data2)) return r < 0;
  if (int r = Order(Data3, other.Data3)) return r < 0;
  for (int i = 0; i < 8; ++i) {
    if (int r = Order(Data4[i], other.Data4[i])) return r < 0;
  }
  return false;
}

bool operator==(const NetworkGuid& a, const NetworkGuid& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::memcmp(a.Data4, b.Data4, 8) == 0;
}

}  // namespace sys
