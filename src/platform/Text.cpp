// Locale-independent text conversion.
#include "platform/Text.h"

#include <stdexcept>

namespace rw::text {
namespace {

// Windows-1252 bytes 0x80-0x9F; the unassigned ones (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to themselves.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// A UTF-8 continuation byte has the bit form 10xxxxxx.
bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The number of units at the start of `units` that are ASCII. Whole blocks are tested with one
// combined comparison; the block that holds the first other unit is walked unit by unit.
std::size_t AsciiPrefix(const char16_t* units, std::size_t count) {
  constexpr std::size_t kBlock = 32;
  std::size_t i = 0;
  // Each block ORs 32 units together, so one comparison tells whether any of them is non-ASCII.
  // For count 70, the blocks at 0 and 32 pass, i stops at 64, and the while loop below walks units
  // 64 to 69.
  for (; i + kBlock <= count; i += kBlock) {
    char16_t any = 0;
    for (std::size_t k = 0; k < kBlock; ++k) any |= units[i + k];
    // The break leaves i at the start of the block that holds the non-ASCII unit; the unit-by-unit
    // loop then finds its exact position.
    if (any >= 0x80) break;
  }
  while (i < count && units[i] < 0x80) ++i;
  return i;
}

}  // namespace

std::size_t StrLenUTF16(const char16_t* s) {
  if (s == nullptr) return 0;
  std::size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

std::optional<std::u16string> DecodeUtf8(std::string_view bytes) {
  std::u16string out;
  // The output never has more UTF-16 units than the input has bytes: 1, 2 or 3 bytes give one
  // unit, and 4 bytes give two.
  out.reserve(bytes.size());
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    std::size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    // Leads C0 and C1 are excluded because they could only start overlong two-byte forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2; cp = b0 & 0x1F; min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3; cp = b0 & 0x0F; min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4; cp = b0 & 0x07; min = 0x10000;
    } else {
      return std::nullopt;  // stray continuation byte, C0/C1 overlong lead, or F5..FF
    }
    // A lead byte whose sequence runs past the end of the input fails the whole decode.
    if (n - i < len) return std::nullopt;
    for (std::size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(bytes[i + k]);
      if (!IsContinuation(b)) return std::nullopt;
      cp = (cp << 6) | (b & 0x3F);
    }
    // This rejects overlong forms (E0 80 80 gives cp 0, below min 0x800), surrogate code points,
    // and anything F4 90 and above would give past U+10FFFF.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    // For example, U+1F600 less 0x10000 is 0xF600; 0xF600 >> 10 is 0x3D, giving D83D, and the low
    // 10 bits 0x200 give DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

std::size_t Utf8SequenceLength(std::string_view bytes, std::size_t at) {
  // The caller must keep at below the size, because the lead byte is read without a check. The
  // continuation lambda bounds-checks every later byte.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
  const std::size_t left = bytes.size() - at;
  const unsigned char lead = byte(0);
  const auto continuation = [&](std::size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return i < left && byte(i) >= low && byte(i) <= high;
  };
  if (lead < 0x80) return 1;
  // 0x80 to 0xC1 are either continuation bytes or leads of overlong two-byte forms.
  if (lead < 0xC2) return 0;
  if (lead < 0xE0) return continuation(1) ? 2 : 0;
  if (lead < 0xF0) {
    // No overlong forms (E0 80-9F ..) and no surrogates (ED A0-BF ..).
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    return continuation(1, low, high) && continuation(2) ? 3 : 0;
  }
  if (lead < 0xF5) {
    // No overlong forms (F0 80-8F ..) and nothing above U+10FFFF (F4 90-BF ..).
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
  }
  return 0;
}

std::string EncodeUtf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    // A run of ASCII (most text: JSON, names) is copied in one step, in blocks that the compiler
    // turns into vector instructions.
    std::size_t run = AsciiPrefix(units.data() + i, units.size() - i);
    if (run > 0) {
      const std::size_t start = out.size();
      out.resize(start + run);
      char* to = out.data() + start;
      const char16_t* from = units.data() + i;
      for (std::size_t k = 0; k < run; ++k) to[k] = static_cast<char>(from[k]);
      // The loop's own ++i adds the last step, so i lands on the first unit after the run.
      i += run - 1;
      continue;
    }
    char32_t cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) {
        throw std::range_error("lone high surrogate in UTF-16 text");
      }
      // A valid high and low surrogate pair is joined into one code point, and the low unit is
      // consumed.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      throw std::range_error("lone low surrogate in UTF-16 text");
    }
    char bytes[4];
    // PutUtf8 returns the end of what it wrote, so the (first, last) append copies exactly 1 to 4
    // bytes.
    out.append(bytes, PutUtf8(cp, bytes));
  }
  return out;
}

char16_t FromWindows1252(unsigned char byte) {
  // Only 0x80 to 0x9F differ from Latin-1; every other byte value is already its own code point.
  if (byte >= 0x80 && byte <= 0x9F) return kCp1252High[byte - 0x80];
  return byte;
}

std::u16string FromWindows1252(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (char c : bytes) out.push_back(FromWindows1252(static_cast<unsigned char>(c)));
  return out;
}

std::u16string FromUtf8OrAnsi(std::string_view bytes) {
  // One invalid sequence anywhere makes the whole text read as Windows-1252, never a mix of the
  // two encodings.
  if (auto decoded = DecodeUtf8(bytes)) return std::move(*decoded);
  return FromWindows1252(bytes);
}

int CompareNoCase(const char16_t* a, const char16_t* b) {
  // The largest size_t stands for no bound; the loop then ends only at a terminator or a
  // difference.
  return CompareNoCase(a, b, static_cast<std::size_t>(-1));
}

int CompareNoCase(const char16_t* a, const char16_t* b, std::size_t n) {
  static const char16_t kEmpty[1] = {0};
  if (a == nullptr) a = kEmpty;
  if (b == nullptr) b = kEmpty;
  for (std::size_t i = 0; i < n; ++i) {
    const int x = ToLowerAscii(a[i]);
    const int y = ToLowerAscii(b[i]);
    if (x != y) return x - y;
    // x equal to y and x zero means both texts ended at the same unit.
    if (x == 0) return 0;
  }
  return 0;
}

int CompareNoCase(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    // The cast to unsigned char makes bytes above 0x7F sort after ASCII instead of as negative
    // values.
    const int x = static_cast<unsigned char>(ToLowerAscii(a[i]));
    const int y = static_cast<unsigned char>(ToLowerAscii(b[i]));
    if (x != y) return x - y;
  }
  // When the common prefix matches, the shorter text sorts first.
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace rw::text
