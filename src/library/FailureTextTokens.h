// What a place of a server's text spells: the characters and bytes that a spelling starting there
// stands for, read through every escape a server writes (percent-encoding, HTML entities, JSON
// escapes), at any depth. The search of a secret (FailureTextSearch.h) asks a TokenReader for the
// tokens at the places it reaches.
// Cost: a place is read once, when first asked for, at the cost of the escape that stands there; a
// run of backslashes is measured once for all its places.
#pragma once

#include <QChar>
#include <QString>
#include <QStringView>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace kel::failure_text {

// The number of UTF-16 units of the character at `at`: 2 for a surrogate pair, else 1.
qsizetype CharUnits(QStringView text, qsizetype at);

// A server's text that came as bytes is searched in those bytes: each byte from 0x80 up is carried
// as the lone low surrogate U+DC80-U+DCFF of its value, so that a character's UTF-8 bytes and its
// one byte in Latin-1 or Windows-1252 are both seen as they came, also where one-byte text happens
// to be well-formed UTF-8 ("\u00df\u00b0" in Latin-1 is the bytes DF B0, a character of N'Ko in
// UTF-8). The line shows a well-formed UTF-8 sequence of such bytes as its character, any other
// byte as U+FFFD.
constexpr char16_t kRawByteBase = 0xDC00;

inline bool IsRawByte(QChar unit) {
  return unit.unicode() >= kRawByteBase + 0x80 && unit.unicode() <= kRawByteBase + 0xFF;
}

// The length of the well-formed UTF-8 sequence of raw bytes that starts at `at`, or 0.
qsizetype RawSequence(QStringView text, qsizetype at);

// Whether the line shows the character `c` as a blank: a space of any kind, a control, a line or
// paragraph separator, or a format character other than the zero-width non-joiner and joiner (those
// are parts of words: Persian, Indic conjuncts, emoji sequences). A run of such characters is one
// blank in the line, so any run of them, and their escapes, spells a secret's blank or run of blanks.
bool ShownAsBlankBeyondAscii(char32_t c);
inline bool ShownAsBlank(char32_t c) {
  // In ASCII: the controls and the space.
  return c < 0x80 ? c <= 0x20 || c == 0x7F : ShownAsBlankBeyondAscii(c);
}

// Whether the character `c` is invisible: a format character (the joiners included). Set between two
// of a secret's letters it hides nothing, so it belongs to the secret's spelling.
bool Invisible(char32_t c);

// Whether an ASCII unit of a server's text may begin an escape (percent-encoding, an HTML entity,
// a JSON escape), a spelling of other characters than itself.
inline bool StartsEscape(char16_t unit) { return unit == u'%' || unit == u'&' || unit == u'\\'; }

// The most characters one letter beyond ASCII stands as: its UTF-8 bytes, each read in a one-byte
// code page ("\u00c3\u00a9" for "\u00e9").
constexpr qsizetype kCharsPerLetter = 4;
// A token read from a server's text (TokenReader): a character, or with kByteToken a byte of a
// one-byte code page (a raw byte, or one percent-encoded) that may stand for a letter.
constexpr std::uint32_t kByteToken = 0x80000000u;

// A run of characters that stand for one letter together, as many as kCharsPerLetter.
struct CharRun {
  std::array<char32_t, kCharsPerLetter> chars{};
  std::size_t size = 0;

  auto operator<=>(const CharRun&) const = default;
};

// A letter beyond ASCII of a secret and what stands for it in a server's text: the characters that
// stand for it alone, its bytes in one-byte code pages, and the runs of characters that stand for
// it together. TokenReader reads the spellings of each character and byte (the escapes).
struct BeyondAscii {
  char32_t code = 0;
  std::vector<char32_t> chars;    // sorted
  std::array<bool, 128> bytes{};  // by byte - 0x80
  std::vector<CharRun> runs;
  std::vector<char32_t> runStarts;  // the first character of each run, sorted
  // The ASCII units a spelling of it may begin with: an escape's, and "?" of a lossy conversion.
  std::array<bool, 128> asciiStarts{};
};

// What stands for the letter `code` (beyond ASCII), read by TokenReader in every spelling:
// the letter itself; its byte in each one-byte code page that holds it, and that byte read as
// Latin-1 or Windows-1252; its UTF-8 bytes each read in a one-byte code page; and what a lossy
// conversion writes for it ("?" or U+FFFD, and two of either for a letter beyond the first plane).
BeyondAscii SpellBeyondAscii(char32_t code);

// The character at `at` as the line shows it, and how many units of the text it takes: a surrogate
// pair; in raw bytes, a well-formed UTF-8 sequence; a lone surrogate, or a raw byte outside such a
// sequence, is U+FFFD.
struct Shown {
  char16_t units[2] = {};
  qsizetype count = 1;  // of `units`
  char32_t code = QChar::ReplacementCharacter;
  qsizetype size = 1;  // in the text

  QStringView View() const { return QStringView(units, count); }
};

Shown ShownAt(QStringView text, qsizetype at);

// One thing read from a server's text at a place: a character (kByteToken clear) or a byte of a
// one-byte code page (kByteToken set), and where its spelling ends. An HTML5 name that stands for
// two characters ("&fjlig;") gives one token of both: `second` is the character after `value`
// (0 for none), spelled by the same units.
struct Token {
  std::uint32_t value;
  std::uint32_t second : 24 = 0;
  // How the reader came to it (the reader's own marks: a unit of a "\u" or "%u" escape, one read
  // behind a run of backslashes that starts at the place). Beside `second`: a token takes 16 bytes.
  std::uint32_t marks : 8 = 0;
  qsizetype end = 0;
};

// The most tokens a TokenReader reads (again where a read is made again) and steps it takes, and
// the most bytes of tokens it keeps, before it stops reading (TokenReader::Over).
inline constexpr std::size_t kMostReadWork = 24'000'000;
inline constexpr std::size_t kMostReadBytes = 16u << 20;

// Reads, at each place of a server's text carried as raw bytes (kRawByteBase), the characters and
// bytes that a spelling starting there stands for (FailureTextTokens.cpp says every spelling read).
// Only ASCII characters and the values in `wanted` are kept (and a few others that share their bits
// in its filter). Each place is read once, when first asked for; reading it costs the length of the
// escape found there. Its callers do not ask at an ASCII unit that can begin no spelling of the
// letter they look for, so ordinary text is seldom read as places.
class TokenReader {
 public:
  TokenReader(QStringView text, const std::vector<std::uint32_t>& wanted);
  ~TokenReader();
  TokenReader(const TokenReader&) = delete;
  TokenReader& operator=(const TokenReader&) = delete;

  qsizetype size() const { return mText.size(); }
  char16_t UnitAt(qsizetype at) const { return mText[at].unicode(); }

  // The tokens read at `at` (below the size). `cut` is set when the text ends inside a spelling
  // that may go on.
  std::pair<const Token*, const Token*> At(qsizetype at, bool& cut);
  // Whether a token of two characters (Token::second) stands among those read at `at`; false for a
  // place not read yet.
  bool Pairs(qsizetype at) const;

  // The work of the reads so far (the tokens read, again where a read was made again, and the steps
  // of each read: a sign looked for, an escape opened, a unit passed over) and the bytes they hold,
  // for the search's budget (FailureTextSearch.h). Past kMostReadWork or kMostReadBytes a place is
  // no longer read, also where that happens inside one read (which then stops and keeps nothing),
  // and Over says so.
  std::size_t Work() const;
  std::size_t HeldBytes() const;
  bool Over() const;

 private:
  class Reading;
  QStringView mText;
  std::unique_ptr<Reading> mReading;
};

}  // namespace kel::failure_text
