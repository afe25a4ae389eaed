// Trace texts on one line: the escapes of what would break or turn the line.
#include "base/trace/TraceLineText.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "base/sys/ToHex.h"
#include "platform/Text.h"

namespace tv::tracesys {

namespace {

// What a byte begins.
enum class Lead : unsigned char {
  kStands,    // a printable ASCII character
  kEscaped,   // a C0 control, DEL or a backslash
  kNonAscii,  // a byte of 0x80 or above: a character to look at, or a byte to escape
};

constexpr std::array<Lead, 256> MakeLeads() {
  std::array<Lead, 256> leads{};
  for (std::size_t byte = 0; byte < leads.size(); ++byte) {
    if (byte < 0x20 || byte == 0x7F || byte == '\\') {
      leads[byte] = Lead::kEscaped;
    } else if (byte >= 0x80) {
      leads[byte] = Lead::kNonAscii;
    } else {
      leads[byte] = Lead::kStands;
    }
  }
  return leads;
}

constexpr std::array<Lead, 256> kLeads = MakeLeads();

unsigned char ByteAt(std::string_view text, std::size_t at) { return static_cast<unsigned char>(text[at]); }

// The code point of a well-formed UTF-8 sequence of two to four bytes.
char32_t CodePoint(std::string_view sequence) {
  const auto tail = [&](std::size_t i) { return static_cast<char32_t>(ByteAt(sequence, i) & 0x3F); };
  const char32_t lead = ByteAt(sequence, 0);
  switch (sequence.size()) {
    case 2:
      return (lead & 0x1F) << 6 | tail(1);
    case 3:
      return (lead & 0x0F) << 12 | tail(1) << 6 | tail(2);
    default:
      return (lead & 0x07) << 18 | tail(1) << 12 | tail(2) << 6 | tail(3);
  }
}

// The characters beyond ASCII that are written as "\uNNNN": the C1 controls, the bidirectional
// format characters and the line and paragraph separators.
bool IsEscapedCharacter(char32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

// Whether any of the eight bytes of `word` is not printable ASCII or is a backslash: a byte of 0x80
// or above, one below 0x20, DEL or '\\'. (The tests for a byte below a bound and for a zero byte
// answer exactly for the word as a whole.)
bool HasByteToLookAt(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  const auto hasByteBelow = [&](std::uint64_t value, std::uint64_t bound) {
    return ((value - kOnes * bound) & ~value & kHighs) != 0;
  };
  return (word & kHighs) != 0 || hasByteBelow(word, 0x20) || hasByteBelow(word ^ (kOnes * 0x7F), 1) ||
         hasByteBelow(word ^ (kOnes * '\\'), 1);
}

// Where the run of characters that stand as they are, from `at` on, ends. Printable ASCII, most
// of every text, is passed over eight bytes at a time.
std::size_t StandingRunEnd(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size()) {
    for (std::uint64_t word; text.size() - end >= sizeof word; end += sizeof word) {
      std::memcpy(&word, text.data() + end, sizeof word);
      if (HasByteToLookAt(word)) break;
    }
    // The byte to look at lies in the next eight, after the printable ASCII before it.
    const std::size_t wordEnd = std::min(text.size(), end + sizeof(std::uint64_t));
    while (end < wordEnd && kLeads[ByteAt(text, end)] == Lead::kStands) ++end;
    if (end == wordEnd) continue;
    if (kLeads[ByteAt(text, end)] == Lead::kEscaped) break;
    const std::size_t length = rw::text::Utf8SequenceLength(text, end);
    if (length == 0 || IsEscapedCharacter(CodePoint(text.substr(end, length)))) break;
    end += length;
  }
  return end;
}

// One escape and the number of bytes of the text it stands for.
struct Escape {
  std::array<char, 6> text{};
  std::size_t size = 0;
  std::size_t replaces = 1;

  std::string_view Text() const { return {text.data(), size}; }
  void Put(char c) { text[size++] = c; }
  void PutHex(char32_t value, int digits) {
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
      Put(sys::ToHexDigitUpper(static_cast<int>((value >> shift) & 0xF)));
    }
  }
};

// The letter of the escape that names the byte ("\\", "\r", "\n", "\t"), or 0.
char EscapeLetter(unsigned char byte) {
  switch (byte) {
    case '\\':
      return '\\';
    case '\r':
      return 'r';
    case '\n':
      return 'n';
    case '\t':
      return 't';
    default:
      return 0;
  }
}

// The escape of what starts at `at`, where StandingRunEnd stopped.
Escape EscapeAt(std::string_view text, std::size_t at) {
  const unsigned char byte = ByteAt(text, at);
  Escape escape;
  escape.Put('\\');
  if (const char letter = EscapeLetter(byte)) {
    escape.Put(letter);
    return escape;
  }
  const std::size_t length = byte >= 0x80 ? rw::text::Utf8SequenceLength(text, at) : 0;
  if (length == 0) {
    escape.Put('x');
    escape.PutHex(byte, 2);
    return escape;
  }
  escape.Put('u');
  escape.PutHex(CodePoint(text.substr(at, length)), 4);
  escape.replaces = length;
  return escape;
}

// Calls `put(piece, divisible)` for the pieces of the escaped text in order: runs that stand as
// they are (divisible between characters) and single escapes (not divisible). Stops as soon as
// `put` answers false. Whether it came to the end.
template <class Put>
bool ForEachPiece(std::string_view text, Put&& put) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = StandingRunEnd(text, at);
    if (end > at && !put(text.substr(at, end - at), true)) return false;
    if (end == text.size()) break;
    const Escape escape = EscapeAt(text, end);
    if (!put(escape.Text(), false)) return false;
    at = end + escape.replaces;
  }
  return true;
}

// The longest part of a run of whole characters that fits in `room` bytes and ends between
// characters.
std::size_t WholeCharacters(std::string_view run, std::size_t room) {
  std::size_t size = room;
  while (size > 0 && (ByteAt(run, size) & 0xC0) == 0x80) --size;
  return size;
}

}  // namespace

void WriteLineSafe(std::ostream& out, std::string_view text) {
  ForEachPiece(text, [&](std::string_view piece, bool) {
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    return true;
  });
}

bool PutLineSafe(std::string_view text, char* to, std::size_t room, std::size_t& written) {
  std::size_t used = 0;
  const bool whole = ForEachPiece(text, [&](std::string_view piece, bool divisible) {
    const bool fits = piece.size() <= room - used;
    const std::size_t count = fits ? piece.size() : divisible ? WholeCharacters(piece, room - used) : 0;
    std::memcpy(to + used, piece.data(), count);
    used += count;
    return fits;
  });
  written += used;
  return whole;
}

}  // namespace tv::tracesys
