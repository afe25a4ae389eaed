// Text conversion independent of the process locale: strict UTF-8, the Windows-1252 table that
// stands in for the "ANSI" code page, UTF-16 lengths and ASCII-only case folding.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Com.h"

namespace rw::text {

// Number of UTF-16 units before the first NUL; 0 for null.
std::size_t StrLenUTF16(const char16_t* s);

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF, no truncated
// sequences. Code points above U+FFFF become surrogate pairs. Empty result on failure.
std::optional<std::u16string> DecodeUtf8(std::string_view bytes);

// Length of the well-formed UTF-8 sequence (as DecodeUtf8 takes it) that starts at `at` (below the
// size), or 0 when there is none there.
std::size_t Utf8SequenceLength(std::string_view bytes, std::size_t at);

// UTF-16 to UTF-8. A lone surrogate throws std::range_error.
std::string EncodeUtf8(std::u16string_view units);

// Writes the UTF-8 form of a code point (at most U+10FFFF, not a surrogate) at `to`, one to four
// bytes; where it ends.
inline char* PutUtf8(char32_t cp, char* to) {
  if (cp < 0x80) {
    *to++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *to++ = static_cast<char>(0xC0 | (cp >> 6));
    *to++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *to++ = static_cast<char>(0xE0 | (cp >> 12));
    *to++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *to++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *to++ = static_cast<char>(0xF0 | (cp >> 18));
    *to++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *to++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *to++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return to;
}

// Windows-1252 ("ANSI") byte to UTF-16. The five unassigned bytes map to themselves (U+0081 ...).
char16_t FromWindows1252(unsigned char byte);
std::u16string FromWindows1252(std::string_view bytes);

// UTF-8 when the bytes are valid UTF-8, otherwise the same bytes read as Windows-1252.
std::u16string FromUtf8OrAnsi(std::string_view bytes);

// ASCII-only case mapping: A-Z and a-z change, every other unit stays as it is.
constexpr char16_t ToLowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }
constexpr char16_t ToUpperAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }
constexpr char ToLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
constexpr char ToUpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// The value of a hexadecimal digit (0-9, a-f, A-F), or -1 for any other character.
constexpr int HexDigitValue(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
  if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
  return -1;
}

// Case-insensitive (ASCII folding) comparison of two zero-terminated UTF-16 texts, as _wcsicmp:
// negative, 0 or positive. Null compares as empty.
int CompareNoCase(const char16_t* a, const char16_t* b);
// The same over at most n units, as _wcsnicmp.
int CompareNoCase(const char16_t* a, const char16_t* b, std::size_t n);
// Case-insensitive comparison of narrow texts (ASCII folding), as _stricmp.
int CompareNoCase(std::string_view a, std::string_view b);

}  // namespace rw::text
