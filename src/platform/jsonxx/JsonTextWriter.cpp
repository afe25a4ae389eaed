// The JSON text writer. Layout, escapes and number forms follow nlohmann-json's dump with a
// two-space indent and U+FFFD for bad UTF-8, which is what Object::json() calls; numbers that are
// not whole go through nlohmann-json's own shortest-form conversion, so they print the same
// digits.
#include "platform/jsonxx/JsonTextWriter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/Assert.h"
#include "platform/Text.h"
#include "platform/jsonxx/Jsonxx.h"

namespace jsonxx {

namespace {

// What a byte of a text needs: nothing, an escape, or a look at the UTF-8 sequence it starts.
enum ByteClass : std::uint8_t { kPlain, kEscape, kNonAscii };

constexpr std::array<std::uint8_t, 256> MakeByteClasses() {
  std::array<std::uint8_t, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    if (c < 0x20 || c == '"' || c == '\\') {
      classes[c] = kEscape;
    } else if (c >= 0x80) {
      classes[c] = kNonAscii;
    }
  }
  return classes;
}
constexpr std::array<std::uint8_t, 256> kByteClass = MakeByteClasses();

// The most bytes one text unit (a byte of UTF-8, a unit of UTF-16) can become: "\u001f".
constexpr std::size_t kMaxBytesPerUnit = 6;

// Writes the escape of an ASCII byte that needs one and answers the bytes written.
std::size_t WriteEscape(char* to, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  to[0] = '\\';
  switch (c) {
    case '\b':
      to[1] = 'b';
      return 2;
    case '\t':
      to[1] = 't';
      return 2;
    case '\n':
      to[1] = 'n';
      return 2;
    case '\f':
      to[1] = 'f';
      return 2;
    case '\r':
      to[1] = 'r';
      return 2;
    case '"':
      to[1] = '"';
      return 2;
    case '\\':
      to[1] = '\\';
      return 2;
    default:
      to[1] = 'u';
      to[2] = '0';
      to[3] = '0';
      to[4] = kHex[c >> 4];
      to[5] = kHex[c & 0xF];
      return 6;
  }
}

bool IsUtf8From(std::string_view bytes, std::size_t at) {
  while (at < bytes.size()) {
    const std::size_t length = rw::text::Utf8SequenceLength(bytes, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// Index of the first byte at or after `at` that is not plain ASCII, or the size.
std::size_t PlainRunEnd(std::string_view bytes, std::size_t at) {
  while (at < bytes.size() && kByteClass[static_cast<unsigned char>(bytes[at])] == kPlain) ++at;
  return at;
}

}  // namespace

void TextWriter::Flush() {
  if (mUsed == 0) return;
  mOut.append(mBuffer, mUsed);
  mUsed = 0;
}

void TextWriter::Put(std::string_view bytes) {
  if (bytes.size() > kBufferSize - mUsed) {
    Flush();
    if (bytes.size() > kBufferSize) {
      mOut.append(bytes);
      return;
    }
  }
  std::memcpy(mBuffer + mUsed, bytes.data(), bytes.size());
  mUsed += bytes.size();
}

void TextWriter::NewLineAndIndent() {
  static constexpr std::string_view kSpaces =
      "                                                                ";
  Put('\n');
  for (std::size_t left = static_cast<std::size_t>(mDepth) * 2; left > 0;) {
    const std::size_t step = std::min(left, kSpaces.size());
    Put(kSpaces.substr(0, step));
    left -= step;
  }
}

void TextWriter::BeginValue() {
  if (mAfterKey) {
    mAfterKey = false;
    return;
  }
  if (mDepth == 0) return;  // the one top-level value
  if (!mEmpty) Put(',');
  mEmpty = false;
  NewLineAndIndent();
}

void TextWriter::Open(char bracket) {
  BeginValue();
  Put(bracket);
  ++mDepth;
  mEmpty = true;
}

void TextWriter::Close(char bracket) {
  if (!RW_ASSERT_MSG(mDepth > 0 && !mAfterKey, "JSON container closed where it is open")) return;
  --mDepth;
  if (!mEmpty) NewLineAndIndent();
  Put(bracket);
  // The container just closed is a value of the one around it.
  mEmpty = false;
}

void TextWriter::Key(std::string_view name) {
  RW_ASSERT_MSG(mDepth > 0 && !mAfterKey, "JSON member name inside an object");
  BeginValue();
  Quoted(name);
  Put(": ");
  mAfterKey = true;
}

void TextWriter::String(std::string_view utf8) {
  BeginValue();
  Quoted(utf8);
}

void TextWriter::Quoted(std::string_view utf8) {
  std::size_t at = PlainRunEnd(utf8, 0);
  if (at == utf8.size()) {
    Put('"');
    Put(utf8);
    Put('"');
    return;
  }
  if (!IsUtf8From(utf8, at)) return InvalidUtf8(utf8);
  Put('"');
  Put(utf8.substr(0, at));
  while (at < utf8.size()) {
    const std::size_t plainEnd = PlainRunEnd(utf8, at);
    Put(utf8.substr(at, plainEnd - at));
    // Well-formed UTF-8 is copied as it is; only the ASCII bytes that need it are escaped.
    for (at = plainEnd; at < utf8.size() && kByteClass[static_cast<unsigned char>(utf8[at])] != kPlain;
         ++at) {
      const auto c = static_cast<unsigned char>(utf8[at]);
      if (c >= 0x80) {
        Put(static_cast<char>(c));
      } else {
        char* to = Room(kMaxBytesPerUnit);
        mUsed += WriteEscape(to, c);
      }
    }
  }
  Put('"');
}

void TextWriter::String(std::u16string_view units) {
  BeginValue();
  Put('"');
  // In slices whose worst case fits the buffer, so that each unit is written without a check.
  constexpr std::size_t kSlice = kBufferSize / (2 * kMaxBytesPerUnit);
  std::size_t i = 0;
  while (i < units.size()) {
    const std::size_t sliceEnd = std::min(units.size(), i + kSlice);
    // A surrogate pair may end one unit past the slice.
    char* const start = Room((sliceEnd - i + 1) * kMaxBytesPerUnit);
    char* to = start;
    for (; i < sliceEnd; ++i) {
      char32_t cp = units[i];
      if (cp < 0x80) {
        const auto c = static_cast<unsigned char>(cp);
        if (kByteClass[c] == kPlain) {
          *to++ = static_cast<char>(c);
        } else {
          to += WriteEscape(to, c);
        }
        continue;
      }
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) {
          mUsed += static_cast<std::size_t>(to - start);
          throw std::range_error("lone high surrogate in UTF-16 text");
        }
        cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
        ++i;
      } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
        mUsed += static_cast<std::size_t>(to - start);
        throw std::range_error("lone low surrogate in UTF-16 text");
      }
      to = rw::text::PutUtf8(cp, to);
    }
    mUsed += static_cast<std::size_t>(to - start);
  }
  Put('"');
}

void TextWriter::InvalidUtf8(std::string_view bytes) {
  // Rare (texts reach here from UTF-16 or from parsed JSON, both valid): nlohmann-json itself
  // decides how each bad sequence is replaced.
  Put(nlohmann::json(std::string(bytes)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void TextWriter::Number(double number) {
  if (!RW_ASSERT_MSG(std::isfinite(number), "JSON number is finite")) return Null();
  if (detail::HeldAsInteger(number)) return Integer(static_cast<std::int64_t>(number));
  BeginValue();
  char* to = Room(64);
  mUsed += static_cast<std::size_t>(nlohmann::detail::to_chars(to, to + 64, number) - to);
}

void TextWriter::Integer(std::int64_t number) {
  BeginValue();
  char* to = Room(24);
  mUsed += static_cast<std::size_t>(std::to_chars(to, to + 24, number).ptr - to);
}

void TextWriter::Boolean(bool flag) {
  BeginValue();
  Put(flag ? std::string_view("true") : std::string_view("false"));
}

void TextWriter::Null() {
  BeginValue();
  Put("null");
}

}  // namespace jsonxx
