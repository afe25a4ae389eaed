// The line that says why a cloud request failed, made from the reply and its body.
#include "library/CloudFailureText.h"

#include <QTextCodec>
#include <algorithm>
#include <array>
#include <bitset>
#include <compare>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "library/CloudUploadAnswer.h"
#include "platform/Text.h"

namespace kel {

namespace {

// How much of a server's text is looked at: enough for a line after runs of blanks are folded.
constexpr int kHeadChars = 4 * kServerTextBound;
constexpr int kHeadBytes = 4 * kHeadChars;

bool Unprintable(char32_t c) {
  // The zero-width non-joiner and joiner are parts of words (Persian, Indic conjuncts, emoji
  // sequences) and stay; every other format character, the bidirectional controls among them,
  // becomes a blank.
  if (c == 0x200C || c == 0x200D) return false;
  switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:  // bidirectional overrides, zero-width marks, tags
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
      return true;
    default:
      return false;
  }
}

// The first `count` characters, or one fewer where a surrogate pair would be split.
QStringView Head(QStringView text, qsizetype count) {
  if (text.size() <= count) return text;
  if (count > 0 && text[count - 1].isHighSurrogate()) --count;
  return text.left(count);
}

// The number of UTF-16 units of the character at `at`: 2 for a surrogate pair, else 1.
qsizetype CharUnits(QStringView text, qsizetype at) {
  return text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate() ? 2 : 1;
}

// Where the spellings of one character that start at a place in the text end. `cut` is set when
// the text ends inside a spelling that fits as far as it goes.
struct Ends {
  std::vector<qsizetype> at;
  bool cut = false;
};

// A server's text that came as bytes is searched in those bytes: each byte from 0x80 up is carried
// as the lone low surrogate U+DC80-U+DCFF of its value, so that a character's UTF-8 bytes and its
// one byte in Latin-1 or Windows-1252 are both seen as they came, also where one-byte text happens
// to be well-formed UTF-8 ("\u00df\u00b0" in Latin-1 is the bytes DF B0, a character of N'Ko in
// UTF-8). The line shows a well-formed UTF-8 sequence of such bytes as its character, any other
// byte as U+FFFD.
constexpr char16_t kRawByteBase = 0xDC00;

bool IsRawByte(QChar unit) {
  return unit.unicode() >= kRawByteBase + 0x80 && unit.unicode() <= kRawByteBase + 0xFF;
}

// The length of the well-formed UTF-8 sequence of raw bytes that starts at `at`, or 0.
qsizetype RawSequence(QStringView text, qsizetype at) {
  char bytes[4];
  qsizetype count = 0;
  for (; count < 4 && at + count < text.size() && IsRawByte(text[at + count]); ++count)
    bytes[count] = static_cast<char>(text[at + count].unicode() - kRawByteBase);
  if (count == 0) return 0;
  return static_cast<qsizetype>(rw::text::Utf8SequenceLength(std::string_view(bytes, count), 0));
}

// Whether an ASCII unit of a server's text may begin an escape (percent-encoding, an HTML entity,
// a JSON escape), a spelling of other characters than itself.
bool StartsEscape(char16_t unit) { return unit == u'%' || unit == u'&' || unit == u'\\'; }

// The most units a spelling of one ASCII character takes, or a look at one: "&DiacriticalGrave;",
// "&#x" and eight digits and ";", the character percent-encoded a dozen times.
constexpr qsizetype kLetterReach = 32;

// The most units a spelling of one letter beyond ASCII is looked for beyond the examined head: its
// longest spellings but the absurd (a letter encoded twice, each of its characters' bytes
// percent-encoded, "%C3%A2%E2%80%9A%C2%AC" for the euro sign, is 21). A longer one that starts in the
// head and runs past what is searched is left out with the rest of the text, never shown.
constexpr qsizetype kBeyondAsciiReach = 64;

// The most characters one letter beyond ASCII stands as: its UTF-8 bytes, each read in a one-byte
// code page ("\u00c3\u00a9" for "\u00e9").
constexpr qsizetype kCharsPerLetter = 4;
// A token read from a server's text (TokenReader): a character, or with kByteToken a byte of a
// one-byte code page (a raw byte, or one percent-encoded) that may stand for a letter.
constexpr std::uint32_t kByteToken = 0x80000000u;

// The one-byte code pages a server may write a letter in, or read a letter's UTF-8 bytes in and
// encode again: Western, Central European, Cyrillic, Greek, Turkish, Baltic, Hebrew, Arabic, Thai
// and Vietnamese pages of Windows, ISO 8859, KOI8, DOS and the Mac.
constexpr const char* kCodePageNames[] = {
    "windows-1252", "ISO-8859-1",   "ISO-8859-15",  "windows-1250", "ISO-8859-2",   "windows-1251",
    "KOI8-R",       "KOI8-U",       "ISO-8859-5",   "IBM866",       "windows-1253", "ISO-8859-7",
    "windows-1254", "ISO-8859-9",   "windows-1257", "ISO-8859-13",  "windows-1255", "windows-1256",
    "windows-874",  "windows-1258", "IBM850",       "macintosh",
};

// The characters of the bytes 0x80-0xFF in each page, as Qt's codecs decode them, and every
// (character, byte) pair of them sorted by character. A byte a page leaves undefined reads as its
// Latin-1 character where a letter's bytes are read in the page (as Windows' conversion does) and
// stands for no letter.
struct CodePages {
  std::vector<std::array<char32_t, 128>> chars;
  std::vector<std::pair<char32_t, unsigned char>> bytes;
};

const CodePages& OneBytePages() {
  static const CodePages pages = [] {
    CodePages made;
    for (const char* name : kCodePageNames) {
      QTextCodec* codec = QTextCodec::codecForName(name);
      if (!codec) continue;  // Qt built without it: its spellings are not looked for
      std::array<char32_t, 128> table{};
      for (int byte = 0x80; byte <= 0xFF; ++byte) {
        const char b = static_cast<char>(byte);
        const QString text = codec->toUnicode(&b, 1);
        const QStringView units(text);
        char32_t c = 0;
        if (units.size() == 1 && !units[0].isSurrogate()) c = units[0].unicode();
        if (units.size() == 2 && QChar::isHighSurrogate(units[0].unicode()) &&
            QChar::isLowSurrogate(units[1].unicode()))
          c = QChar::surrogateToUcs4(units[0], units[1]);
        if (c < 0xA0 || c == QChar::ReplacementCharacter) c = 0;  // undefined, or a control
        table[byte - 0x80] = c;
        if (c != 0) made.bytes.emplace_back(c, static_cast<unsigned char>(byte));
      }
      made.chars.push_back(table);
    }
    std::sort(made.bytes.begin(), made.bytes.end());
    made.bytes.erase(std::unique(made.bytes.begin(), made.bytes.end()), made.bytes.end());
    return made;
  }();
  return pages;
}

// The named character references of HTML5 for one character.
struct NamedEntity {
  std::string_view name;
  char32_t code;
};
constexpr NamedEntity kNamedEntities[] = {
#include "library/HtmlEntities.inc"
};

// The longest name of a named reference ("CounterClockwiseContourIntegral" has 31 letters).
constexpr qsizetype kLongestEntityName = 32;

// The character of a named reference, or 0.
char32_t EntityNamed(std::string_view name) {
  const auto* found =
      std::lower_bound(std::begin(kNamedEntities), std::end(kNamedEntities), name,
                       [](const NamedEntity& entity, std::string_view n) { return entity.name < n; });
  return found != std::end(kNamedEntities) && found->name == name ? found->code : 0;
}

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

// What stands for the letter `code` (beyond ASCII):
// - the letter itself;
// - its byte in each one-byte code page that holds it, and that byte read as Latin-1 or
//   Windows-1252 (a server that took the page's text for Western text);
// - its UTF-8 bytes each read in a one-byte code page (encoded twice: "\u00c3\u00a9" for
//   "\u00e9");
// - what a lossy conversion writes for it: "?" or U+FFFD, two of either for a letter beyond the
//   first plane (one for each UTF-16 unit).
BeyondAscii SpellBeyondAscii(char32_t code) {
  BeyondAscii letter;
  letter.code = code;
  letter.chars = {code, U'?', QChar::ReplacementCharacter};
  const CodePages& pages = OneBytePages();
  const auto first =
      std::lower_bound(pages.bytes.begin(), pages.bytes.end(), std::make_pair(code, (unsigned char)0));
  for (auto it = first; it != pages.bytes.end() && it->first == code; ++it) {
    letter.bytes[it->second - 0x80] = true;
    letter.chars.push_back(it->second);
    letter.chars.push_back(rw::text::FromWindows1252(it->second));
  }
  std::sort(letter.chars.begin(), letter.chars.end());
  letter.chars.erase(std::unique(letter.chars.begin(), letter.chars.end()), letter.chars.end());
  char utf8[4];
  const auto count = static_cast<std::size_t>(rw::text::PutUtf8(code, utf8) - utf8);
  letter.runs.reserve(pages.chars.size() + 2);
  for (const auto& table : pages.chars) {
    CharRun run;
    for (; run.size < count; ++run.size) {
      const auto byte = static_cast<unsigned char>(utf8[run.size]);
      run.chars[run.size] = table[byte - 0x80] != 0 ? table[byte - 0x80] : char32_t{byte};
    }
    letter.runs.push_back(run);
  }
  if (code > 0xFFFF) {
    letter.runs.push_back({{U'?', U'?'}, 2});
    letter.runs.push_back({{QChar::ReplacementCharacter, QChar::ReplacementCharacter}, 2});
  }
  std::sort(letter.runs.begin(), letter.runs.end());
  letter.runs.erase(std::unique(letter.runs.begin(), letter.runs.end()), letter.runs.end());
  for (const CharRun& run : letter.runs) letter.runStarts.push_back(run.chars[0]);
  std::sort(letter.runStarts.begin(), letter.runStarts.end());
  letter.runStarts.erase(std::unique(letter.runStarts.begin(), letter.runStarts.end()),
                         letter.runStarts.end());
  for (char16_t unit = 0; unit < 0x80; ++unit) letter.asciiStarts[unit] = StartsEscape(unit);
  for (const auto* starts : {&letter.chars, &letter.runStarts}) {
    for (const char32_t c : *starts) {
      if (c < 0x80) letter.asciiStarts[c] = true;
    }
  }
  return letter;
}

// A piece of a secret: one ASCII character (`beyond` null), or one letter beyond ASCII (a
// surrogate pair is one).
struct Piece {
  char32_t code = 0;
  // The letter's number: its code for an ASCII character, 0x80 on for those beyond ASCII (the
  // order they were first spelled in, Spellings::letters).
  std::int32_t id = 0;
  const BeyondAscii* beyond = nullptr;
};

struct SpelledSecret {
  std::vector<Piece> pieces;
  const QString* mark = nullptr;
  qsizetype reach = 0;               // the most units a spelling of it, or a look at one, takes
  std::vector<std::int32_t> firsts;  // the first of its letters of each distinct letter
  std::int32_t idBound = 0;          // above every id of its letters
};

// The secrets letter by letter, each letter beyond ASCII of them spelled once.
struct Spellings {
  std::vector<SpelledSecret> secrets;
  std::deque<BeyondAscii> letters;
  // A password may hold thousands: each letter beyond ASCII and its id (Piece::id).
  std::unordered_map<char32_t, std::pair<const BeyondAscii*, std::int32_t>> byCode;
  qsizetype reach = 0;  // of the longest secret
  // By id: the last secret (its number and 1) that a letter was seen in as it was spelled.
  std::vector<std::size_t> seenIn;

  std::pair<const BeyondAscii*, std::int32_t> Beyond(char32_t code) {
    const auto [found, added] = byCode.try_emplace(code, nullptr, 0);
    if (added) {
      found->second = {&letters.emplace_back(SpellBeyondAscii(code)),
                       static_cast<std::int32_t>(0x80 + letters.size() - 1)};
    }
    return found->second;
  }
};

// JSON's short escapes: the character that a backslash and `escape` stand for, or -1.
int ShortEscape(char16_t escape) {
  switch (escape) {
    case u'"':
    case u'\\':
    case u'/':
      return escape;
    case u'b':
      return '\b';
    case u'f':
      return '\f';
    case u'n':
      return '\n';
    case u'r':
      return '\r';
    case u't':
      return '\t';
    default:
      return -1;
  }
}

// The secret letter by letter.
SpelledSecret Spell(const SecretForm& secret, Spellings& spellings) {
  SpelledSecret spelled;
  spelled.mark = &secret.mark;
  const QStringView text = secret.text;
  spelled.pieces.reserve(static_cast<std::size_t>(text.size()));
  for (qsizetype i = 0; i < text.size();) {
    const qsizetype n = CharUnits(text, i);
    const char32_t code = n == 2 ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
    if (code < 0x80) {
      spelled.pieces.push_back({code, static_cast<std::int32_t>(code), nullptr});
      spelled.reach += kLetterReach;
    } else {
      const auto [beyond, id] = spellings.Beyond(code);
      spelled.pieces.push_back({code, id, beyond});
      spelled.reach += kBeyondAsciiReach;
    }
    i += n;
  }
  // The distinct letters.
  const std::size_t seen = spellings.secrets.size() + 1;
  spelled.idBound = static_cast<std::int32_t>(0x80 + spellings.letters.size());
  if (spellings.seenIn.size() < static_cast<std::size_t>(spelled.idBound))
    spellings.seenIn.resize(static_cast<std::size_t>(spelled.idBound), 0);
  for (std::size_t k = 0; k < spelled.pieces.size(); ++k) {
    std::size_t& in = spellings.seenIn[static_cast<std::size_t>(spelled.pieces[k].id)];
    if (in == seen) continue;
    in = seen;
    spelled.firsts.push_back(static_cast<std::int32_t>(k));
  }
  return spelled;
}

bool IsHexUnit(QChar unit) { return rw::text::HexDigitValue(unit.unicode()) >= 0; }

bool IsAsciiAlnum(QChar unit) { return unit.unicode() < 0x80 && unit.isLetterOrNumber(); }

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

Shown ShownAt(QStringView text, qsizetype at) {
  Shown shown;
  shown.units[0] = QChar::ReplacementCharacter;
  if (IsRawByte(text[at])) {
    const qsizetype n = RawSequence(text, at);
    if (n == 0) return shown;
    char bytes[4];
    for (qsizetype k = 0; k < n; ++k) bytes[k] = static_cast<char>(text[at + k].unicode() - kRawByteBase);
    const std::optional<std::u16string> units = rw::text::DecodeUtf8(std::string_view(bytes, n));
    if (!units || units->empty() || units->size() > 2) return shown;
    shown.count = static_cast<qsizetype>(units->size());
    std::copy(units->begin(), units->end(), shown.units);
    shown.code = shown.count == 2 ? QChar::surrogateToUcs4(shown.units[0], shown.units[1]) : shown.units[0];
    shown.size = n;
    return shown;
  }
  const qsizetype n = CharUnits(text, at);
  if (n == 1 && text[at].isSurrogate()) return shown;
  shown.count = shown.size = n;
  for (qsizetype k = 0; k < n; ++k) shown.units[k] = text[at + k].unicode();
  shown.code = n == 2 ? QChar::surrogateToUcs4(text[at], text[at + 1]) : text[at].unicode();
  return shown;
}

// One thing read from a server's text at a place: a character (kByteToken clear) or a byte of a
// one-byte code page (kByteToken set), and where its spelling ends.
struct Token {
  std::uint32_t value;
  qsizetype end;
};

// Reads, at each place of a server's text carried as raw bytes (kRawByteBase), the characters and
// bytes that a spelling starting there stands for, as servers write them. Each escape is read at
// any depth, by one rule: whatever stands in it may itself be escaped again.
// - a character as it stands; "+" as a blank (form encoding); a well-formed UTF-8 sequence of raw
//   bytes as its character, and each raw byte as a byte;
// - percent-encoding: "%21" as "!", "%C3%A9" as the character, "%E9" as a byte, "%u00E9"
//   ("%uD83D%uDE00" for a pair); its "%" written "%25" any number of times ("%2521", "%252521");
// - a JSON escape "\u00e9" (a surrogate pair as two) and the short ones ("\n", "\"", "\\"), behind
//   a run of any number of backslashes ("\\\\u00e9"), and a backslash as two, four, eight, ... of
//   them;
// - an HTML numeric entity of any number of leading zeros, with or without its ";" (without it,
//   each run of its digits that names a character reads as that character: "&#233a"), and a named
//   one of HTML5's whole table, with or without its ";" (an ASCII character's name only with it, as
//   before: "&amp;"); its "&" written "&amp;" any number of times ("&amp;amp;eacute;").
// Only ASCII characters and the values in `wanted` are kept (and a few others that share their bits
// in its filter). Each place is read once, when first asked for; reading it costs the length of the
// escape found there, and a run of backslashes is measured once for all its places. Its callers
// do not ask at an ASCII unit that can begin no spelling of the letter they look for (one that
// starts no escape and is not the letter), so ordinary text is seldom read as places.
class TokenReader {
 public:
  TokenReader(QStringView text, const std::vector<std::uint32_t>& wanted) : mText(text) {
    for (const std::uint32_t value : wanted) mWanted.set(FilterBit(value));
  }

  qsizetype size() const { return mText.size(); }
  char16_t UnitAt(qsizetype at) const { return mText[at].unicode(); }

  // The tokens read at `at` (below the size). `cut` is set when the text ends inside a spelling
  // that may go on.
  std::pair<const Token*, const Token*> At(qsizetype at, bool& cut) {
    if (mPlaces.empty()) mPlaces.assign(mText.size(), Place{});
    Place& place = mPlaces[at];
    if (!place.read) {
      place.first = mTokens.size();
      bool ended = false;
      Read(at, ended);
      place.count = static_cast<std::uint32_t>(mTokens.size() - place.first);
      place.cut = ended;
      place.read = true;
    }
    cut = cut || place.cut;
    const Token* first = mTokens.data() + place.first;
    return {first, first + place.count};
  }

 private:
  struct Place {
    std::size_t first = 0;
    std::uint32_t count = 0;  // a "%" of many "25" gives one "%" for each
    bool read = false;
    bool cut = false;
  };

  void Add(std::uint32_t value, qsizetype end) {
    if (value < 0x80 || mWanted.test(FilterBit(value))) mTokens.push_back({value, end});
    // The form encoding's "+" for a blank, as it stands or escaped at any depth ("%2B", "%252B",
    // "&#43;", "\u002b").
    if (value == u'+') mTokens.push_back({u' ', end});
  }

  // The unit at `p`, or nothing (and `cut` set) past the end.
  std::optional<char16_t> UnitAt(qsizetype p, bool& cut) const {
    if (p < mText.size()) return mText[p].unicode();
    cut = true;
    return std::nullopt;
  }

  // Four hexadecimal digits at `p`: their value, or -1.
  int Hex4(qsizetype p, bool& cut) const {
    int value = 0;
    for (qsizetype k = 0; k < 4; ++k) {
      const std::optional<char16_t> unit = UnitAt(p + k, cut);
      const int digit = unit ? rw::text::HexDigitValue(*unit) : -1;
      if (digit < 0) return -1;
      value = value * 16 + digit;
    }
    return value;
  }

  // Two hexadecimal digits at `p`: their value, or -1.
  int Hex2(qsizetype p, bool& cut) const {
    const std::optional<char16_t> high = UnitAt(p, cut);
    const std::optional<char16_t> low = high ? UnitAt(p + 1, cut) : std::nullopt;
    if (!high || !low || !IsHexUnit(QChar(*high)) || !IsHexUnit(QChar(*low))) return -1;
    return rw::text::HexDigitValue(*high) * 16 + rw::text::HexDigitValue(*low);
  }

  // Where the "%" at `p` and the "25" after it that encode it again end: the place of the escape's
  // own digits (or "u"). Past the end of the text, -1 and `cut`.
  qsizetype PercentBody(qsizetype p, bool& cut) const {
    qsizetype q = p + 1;
    while (Hex2(q, cut) == 0x25) q += 2;
    return q;
  }

  // A byte percent-encoded at any depth from `p` ("%E9", "%25E9"): its value and end, or -1.
  int PercentByte(qsizetype p, qsizetype& end, bool& cut) const {
    if (UnitAt(p, cut) != u'%') return -1;
    return PercentByteAfter(p, PercentBody(p, cut), end, cut);
  }

  // The byte of the percent-encoding at `p` whose body (PercentBody) starts at `q`.
  int PercentByteAfter(qsizetype p, qsizetype q, qsizetype& end, bool& cut) const {
    int value = Hex2(q, cut);
    if (value < 0 && q > p + 1) {
      q -= 2;  // the last "25" was the byte itself: "%25" is "%"
      value = 0x25;
    }
    if (value >= 0) end = q + 2;
    return value;
  }

  // The ASCII sign `sign` at `p`, as it stands or percent-encoded at any depth ("%3B", "%253B"), as
  // a URL carries the signs of an escape: where it ends, or -1.
  qsizetype SignEnd(qsizetype p, char16_t sign, bool& cut) const {
    const std::optional<char16_t> unit = UnitAt(p, cut);
    if (!unit) return -1;
    if (*unit == sign) return p + 1;
    if (*unit != u'%') return -1;
    qsizetype end = -1;
    return PercentByteAfter(p, PercentBody(p, cut), end, cut) == sign ? end : -1;
  }

  // The width of the backslash at `p`: 1 as it stands, that of its percent-encoding ("%5C",
  // "%255C"), or 0 for none.
  qsizetype BackslashWidth(qsizetype p, bool& cut) const {
    const qsizetype end = SignEnd(p, u'\\', cut);
    return end < 0 ? 0 : end - p;
  }

  // The end of the run of backslashes spelled alike (each as it stands, or each the same
  // percent-encoding `width` units long) that starts at `p`, measured once for all its places.
  qsizetype BackslashRunEnd(qsizetype p, qsizetype width) {
    if (mRunEnds.empty()) mRunEnds.assign(mText.size(), 0);
    if (mRunEnds[p] == 0) {
      const QStringView sign = mText.mid(p, width);
      qsizetype end = p;
      while (end + width <= mText.size() && mText.mid(end, width) == sign) end += width;
      for (qsizetype k = p; k < end && mRunEnds[k] == 0; k += width)
        mRunEnds[k] = static_cast<std::uint32_t>(end);
    }
    return mRunEnds[p];
  }

  // A UTF-16 unit written as an escape at `p` ("\u00e9" behind any number of backslashes, each
  // perhaps percent-encoded, or "%u00e9" whose "%" may be encoded again): its value and end, or -1.
  int EscapedUnit(qsizetype p, qsizetype& end, bool& cut) {
    const qsizetype width = BackslashWidth(p, cut);
    if (width > 0) {
      const int unit = EscapedUnitAfter(u'\\', BackslashRunEnd(p, width), end, cut);
      if (unit >= 0 || mText[p] != u'%') return unit;
    }
    if (UnitAt(p, cut) == u'%') return EscapedUnitAfter(u'%', PercentBody(p, cut), end, cut);
    return -1;
  }

  // The unit of an escape whose `lead` ("\\" or "%") and what repeats it end at `q`, where its "u"
  // stands.
  int EscapedUnitAfter(char16_t lead, qsizetype q, qsizetype& end, bool& cut) const {
    const std::optional<char16_t> u = UnitAt(q, cut);
    if (u != u'u' && !(lead == u'%' && u == u'U')) return -1;
    const int value = Hex4(q + 1, cut);
    if (value >= 0) end = q + 5;
    return value;
  }

  // The unit, or surrogate pair, of the escape whose lead ("\\" or "%") and what repeats it end at
  // `q`.
  void ReadEscapedUnits(char16_t lead, qsizetype q, bool& cut) {
    qsizetype end = 0;
    const int unit = EscapedUnitAfter(lead, q, end, cut);
    if (unit < 0) return;
    if (QChar::isHighSurrogate(static_cast<char32_t>(unit))) {
      qsizetype pairEnd = 0;
      const int low = EscapedUnit(end, pairEnd, cut);
      if (low >= 0 && QChar::isLowSurrogate(static_cast<char32_t>(low)))
        Add(QChar::surrogateToUcs4(static_cast<char16_t>(unit), static_cast<char16_t>(low)), pairEnd);
      return;
    }
    Add(static_cast<std::uint32_t>(unit), end);
  }

  // A run of backslashes, each `width` units (as it stands, or percent-encoded as in a URL): the
  // backslash itself escaped once or more (two, four, ... of them), and the short escape after the
  // run ("\n", "\\\"", "%5C%22"), or the unit of a "\u" escape.
  void ReadBackslashes(qsizetype at, qsizetype width, bool& cut) {
    const qsizetype runEnd = BackslashRunEnd(at, width);
    for (qsizetype count = 2; at + count * width <= runEnd; count *= 2) Add('\\', at + count * width);
    ReadShortEscape(runEnd, cut);
    ReadEscapedUnits(u'\\', runEnd, cut);
  }

  // The character of a JSON short escape whose letter or sign stands at `p` (as it stands, or
  // percent-encoded), after its backslashes.
  void ReadShortEscape(qsizetype p, bool& cut) {
    const std::optional<char16_t> unit = UnitAt(p, cut);
    if (!unit) return;
    qsizetype end = p + 1;
    int escape = *unit;
    if (*unit == u'%') escape = PercentByteAfter(p, PercentBody(p, cut), end, cut);
    const int value = escape >= 0 && escape < 0x80 ? ShortEscape(static_cast<char16_t>(escape)) : -1;
    if (value >= 0 && escape != u'\\') Add(static_cast<std::uint32_t>(value), end);
  }

  void ReadPercent(qsizetype at, bool& cut) {
    // The "%" itself encoded once or more: "%25", "%2525".
    const qsizetype body = PercentBody(at, cut);
    for (qsizetype q = at + 3; q <= body; q += 2) Add('%', q);
    ReadEscapedUnits(u'%', body, cut);
    qsizetype end = 0;
    const int lead = PercentByteAfter(at, body, end, cut);
    if (lead < 0 || lead == 0x25) return;
    if (lead < 0x80) {
      Add(static_cast<std::uint32_t>(lead), end);
      // The sign that opens a JSON escape or an HTML entity, percent-encoded as a URL carries it.
      if (lead == u'\\') ReadBackslashes(at, end - at, cut);
      if (lead == u'&') ReadEntity(end, cut);
      return;
    }
    Add(kByteToken | static_cast<std::uint32_t>(lead), end);
    // A character's UTF-8 bytes, each percent-encoded.
    char bytes[4] = {static_cast<char>(lead)};
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    std::size_t count = 1;
    while (count < length) {
      const int next = PercentByte(end, end, cut);
      if (next < 0x80 || next > 0xBF) return;
      bytes[count++] = static_cast<char>(next);
    }
    if (length < 2 || rw::text::Utf8SequenceLength(std::string_view(bytes, count), 0) != length) return;
    Add(DecodedChar(std::string_view(bytes, count)), end);
  }

  // An entity whose "&" ends at `p`, that "&" written "&amp;" any number of times: at each depth the
  // name or number that follows (a further "amp;" is the "&" of that depth). Its signs ("&", "#",
  // ";") may be percent-encoded at any depth, as a URL carries them ("%26%23233%3B").
  void ReadEntity(qsizetype p, bool& cut) {
    for (;;) {
      if (p >= mText.size()) {
        cut = true;
        return;
      }
      const qsizetype number = SignEnd(p, u'#', cut);
      if (number >= 0) {
        ReadNumericEntity(number, cut);
        return;
      }
      ReadEntityName(p, cut);
      if (!mText.mid(p).startsWith(u"amp")) return;
      p = SignEnd(p + 3, u';', cut);
      if (p < 0) return;
    }
  }

  // A name from `p`, with or without its ";"; without it, any start of the name that names a
  // character beyond ASCII may be meant as it ("&eacutex").
  void ReadEntityName(qsizetype p, bool& cut) {
    char name[kLongestEntityName];
    qsizetype length = 0;
    while (p + length < mText.size() && length < kLongestEntityName && IsAsciiAlnum(mText[p + length])) {
      name[length] = static_cast<char>(mText[p + length].unicode());
      ++length;
    }
    if (p + length >= mText.size()) cut = true;
    const qsizetype closed = length > 0 ? SignEnd(p + length, u';', cut) : -1;
    for (qsizetype k = 1; k <= length; ++k) {
      const char32_t code = EntityNamed(std::string_view(name, k));
      if (code == 0) continue;
      if (code >= 0x80) Add(code, p + k);
      if (k == length && closed >= 0) Add(code, closed);
    }
  }

  // The digits of a numeric entity from `p` (after "&#"): leading zeros of any number, then digits
  // while they name a character.
  void ReadNumericEntity(qsizetype p, bool& cut) {
    if (p >= mText.size()) {
      cut = true;
      return;
    }
    const bool hex = mText[p] == u'x' || mText[p] == u'X';
    if (hex) ++p;
    const char32_t base = hex ? 16 : 10;
    while (p < mText.size() && mText[p] == u'0') ++p;
    char32_t value = 0;
    for (; p < mText.size(); ++p) {
      const int digit = rw::text::HexDigitValue(mText[p].unicode());
      if (digit < 0 || static_cast<char32_t>(digit) >= base) break;
      value = value * base + static_cast<char32_t>(digit);
      if (value > 0x10FFFF) return;
      Add(value, p + 1);
    }
    if (p >= mText.size()) {
      cut = true;
      return;
    }
    const qsizetype closed = value != 0 ? SignEnd(p, u';', cut) : -1;
    if (closed >= 0) Add(value, closed);
  }

  static char32_t DecodedChar(std::string_view bytes) {
    const std::optional<std::u16string> units = rw::text::DecodeUtf8(bytes);
    if (!units || units->empty()) return 0;
    return units->size() == 2 ? QChar::surrogateToUcs4((*units)[0], (*units)[1]) : (*units)[0];
  }

  void Read(qsizetype at, bool& cut) {
    const char16_t unit = mText[at].unicode();
    if (unit < 0x80) Add(unit, at + 1);  // "+" as a blank too
    if (IsRawByte(mText[at])) {
      const auto byte = static_cast<unsigned char>(unit - kRawByteBase);
      Add(kByteToken | byte, at + 1);
      const Shown shown = ShownAt(mText, at);
      if (shown.size > 1) {
        Add(shown.code, at + shown.size);
      } else if (byte >= 0xC0 && at + 4 > mText.size()) {
        cut = true;  // a lead byte whose sequence the text may finish
      }
      return;
    }
    if (unit == u'%') {
      ReadPercent(at, cut);
    } else if (unit == u'\\') {
      ReadBackslashes(at, 1, cut);
    } else if (unit == u'&') {
      ReadEntity(at + 1, cut);
    }
  }

  QStringView mText;
  // A value's bit in the filter of wanted values: a few hundred values in 8192 bits, so that a
  // value no letter wants is seldom kept.
  static std::size_t FilterBit(std::uint32_t value) { return (value * 2654435761u) >> 19; }

  std::bitset<8192> mWanted;
  std::vector<Place> mPlaces;  // by place, made room for when first asked for
  std::vector<Token> mTokens;
  std::vector<std::uint32_t> mRunEnds;  // by place: where its run of backslashes ends, 0 unknown
};

// The values a TokenReader must keep for the secrets' letters beyond ASCII.
std::vector<std::uint32_t> WantedTokens(const Spellings& spellings) {
  std::vector<std::uint32_t> wanted;
  for (const BeyondAscii& letter : spellings.letters) {
    wanted.insert(wanted.end(), letter.chars.begin(), letter.chars.end());
    for (std::size_t b = 0; b < letter.bytes.size(); ++b) {
      if (letter.bytes[b]) wanted.push_back(kByteToken | static_cast<std::uint32_t>(b + 0x80));
    }
    for (const CharRun& run : letter.runs)
      wanted.insert(wanted.end(), run.chars.begin(), run.chars.begin() + run.size);
  }
  return wanted;
}

// Whether no spelling of `piece` can begin with the unit `unit`: an ASCII unit that starts no
// escape stands for itself only ("+" for a blank too), and a letter beyond ASCII may begin only
// with an escape's unit or a lossy conversion's "?". Any other unit may begin one.
bool CannotBeginWith(char16_t unit, const Piece& piece) {
  if (unit >= 0x80) return false;
  if (piece.beyond) return !piece.beyond->asciiStarts[unit];
  return unit != piece.code && !StartsEscape(unit) && !(unit == u'+' && piece.code == U' ');
}

// The same for the unit at `at` (below the text's size).
bool CannotBegin(const TokenReader& reader, qsizetype at, const Piece& piece) {
  return CannotBeginWith(reader.UnitAt(at), piece);
}

// Where the spellings of the letter beyond ASCII `letter` starting at `at` end.
void BeyondAsciiEnds(TokenReader& reader, qsizetype at, const BeyondAscii& letter, Ends& ends) {
  if (at >= reader.size()) {
    ends.cut = true;  // the text ends where the letter would begin
    return;
  }
  const char16_t unit = reader.UnitAt(at);
  if (unit < 0x80 && !letter.asciiStarts[unit]) return;  // an ASCII unit that stands only for itself
  const auto [first, last] = reader.At(at, ends.cut);
  bool runStarts = false;
  for (const Token* token = first; token != last; ++token) {
    if (token->value & kByteToken) {
      if (letter.bytes[(token->value & 0xFF) - 0x80]) ends.at.push_back(token->end);
      continue;
    }
    if (std::binary_search(letter.chars.begin(), letter.chars.end(), token->value))
      ends.at.push_back(token->end);
    runStarts =
        runStarts || std::binary_search(letter.runStarts.begin(), letter.runStarts.end(), token->value);
  }
  if (!runStarts) return;
  for (const CharRun& run : letter.runs) {
    // The run's characters one after another; the places reached after each are few, and any past
    // the first few are the same spellings again.
    constexpr std::size_t kMostPlaces = 8;
    std::array<qsizetype, kMostPlaces> reached{at};
    std::size_t count = 1;
    for (std::size_t k = 0; k < run.size && count > 0; ++k) {
      std::array<qsizetype, kMostPlaces> next{};
      std::size_t nextCount = 0;
      for (std::size_t r = 0; r < count; ++r) {
        if (reached[r] >= reader.size()) {
          ends.cut = true;
          continue;
        }
        const char16_t unit = reader.UnitAt(reached[r]);
        if (unit < 0x80 && !letter.asciiStarts[unit]) continue;  // a run's characters: "?" or beyond ASCII
        const auto [from, to] = reader.At(reached[r], ends.cut);
        for (const Token* token = from; token != to && nextCount < kMostPlaces; ++token) {
          if (token->value == run.chars[k]) next[nextCount++] = token->end;
        }
      }
      reached = next;
      count = nextCount;
    }
    ends.at.insert(ends.at.end(), reached.begin(), reached.begin() + count);
  }
}

// Where the spellings of `piece` starting at `at` end.
void PieceEnds(TokenReader& reader, qsizetype at, const Piece& piece, Ends& ends) {
  if (piece.beyond) {
    BeyondAsciiEnds(reader, at, *piece.beyond, ends);
    return;
  }
  if (at >= reader.size()) {
    ends.cut = true;  // the text ends where the character would begin
    return;
  }
  const char16_t unit = reader.UnitAt(at);
  if (unit < 0x80 && !StartsEscape(unit)) {
    // An ASCII unit that starts no escape is one unit that reads as itself only: no place to read.
    if (!CannotBeginWith(unit, piece)) ends.at.push_back(at + 1);
    return;
  }
  const auto [first, last] = reader.At(at, ends.cut);
  for (const Token* token = first; token != last; ++token) {
    if (token->value == piece.code) ends.at.push_back(token->end);
  }
}

// A stretch of the text that a spelling of a secret covers, [from, to), and the mark that stands
// for it; `order` is the secret's place among those given.
struct Span {
  qsizetype from;
  qsizetype to;
  const QString* mark;
  std::size_t order;
};

// Where a secret is spelled in a text, from every place where a spelling may start: each of its
// letters in any of its spellings, in any mix. The text is run through once for all starts, the way
// a regular-expression engine runs a pattern: each place holds the letters reached there (how many
// of the secret's letters a spelling has spelled when it reaches the place), each with the earliest
// start of a spelling that reached it, and hands them on to the places where the next letter's
// spellings from it end. A spelling of the whole secret gives the stretch from that earliest start
// to its end, so that spellings which overlap or touch are all covered. Each letter reached at a
// place is worked out once, and the ends of a letter at a place are read once for all the letters
// of the secret it stands for: the time is at most the places times the secret's letters times the
// tokens read at a place, nothing recurses, and the memory is the letters reached at the places
// still ahead: arrays by letter for the next few places, lists for those further on (a run of
// backslashes), each given back when its place is passed. A place that many letters reach (a
// text that fits the secret many ways) hands runs of them on at once; where nothing is handed on,
// the run goes on at the next place where the secret's first letter may begin.
class SecretSearch {
 public:
  // `starts` places (the examined head) may begin a spelling; `inner` marks those of them inside
  // what reads as one character of UTF-8, where only a first letter's byte in a one-byte code page
  // can begin one.
  // `runs` lets a place that holds many letters hand runs of them on at once (RunRuns); without it
  // each letter is handed on alone, which gives the same answers.
  SecretSearch(TokenReader& tokens, qsizetype starts, const std::vector<bool>& inner, bool runs)
      : mTokens(&tokens), mStarts(starts), mInner(&inner), mRuns(runs) {
    // The places by unit, counted and then placed: one room for them all.
    for (qsizetype p = 0; p < starts; ++p) ++mPlacesFrom[UnitClass(p) + 1];
    for (std::size_t unit = 1; unit < mPlacesFrom.size(); ++unit) mPlacesFrom[unit] += mPlacesFrom[unit - 1];
    mPlaces.resize(static_cast<std::size_t>(starts));
    std::array<std::int32_t, 0x81> next;
    std::copy(mPlacesFrom.begin(), mPlacesFrom.end() - 1, next.begin());
    for (qsizetype p = 0; p < starts; ++p)
      mPlaces[static_cast<std::size_t>(next[UnitClass(p)]++)] = static_cast<std::int32_t>(p);
  }

  // Adds the stretch of every spelling of `secret` that starts before `starts` to `spans`. Returns
  // the earliest start of a spelling that the text ends inside of while it fits as far as it goes
  // (-1 for none): the text may go on to finish it.
  qsizetype Run(const SpelledSecret& secret, std::size_t order, std::vector<Span>& spans) {
    const auto letters = static_cast<std::int32_t>(secret.pieces.size());
    if (letters == 0) return -1;
    const qsizetype size = mTokens->size();
    Starts(secret);
    if (mStartsOf.empty()) return -1;
    // What the runs before left is all kNone again (each place run through gives back its letters),
    // and what they knew of a place stands at other stamps (mPlaceBase).
    mPlaceBase += mSize + 1;
    mSize = size;
    mLetters = letters;
    if (mKnown.size() < static_cast<std::size_t>(secret.idBound))
      mKnown.resize(static_cast<std::size_t>(secret.idBound));
    for (Near& near : mNear) {
      if (near.earliest.size() < static_cast<std::size_t>(letters))
        near.earliest.resize(static_cast<std::size_t>(letters), kNone);
      near.letters.clear();
      near.lowest = kNone;
      near.highest = -1;
      near.dense = false;
    }
    if (mSpare.size() < static_cast<std::size_t>(letters))
      mSpare.resize(static_cast<std::size_t>(letters), kNone);
    qsizetype cutStart = -1;
    mFurthest = -1;
    std::size_t nextStart = 0;
    for (qsizetype p = 0; p <= size; ++p) {
      if (p > mFurthest) {
        // Nothing is handed on ahead: on to the next place where a spelling may start, or the end.
        if (nextStart == mStartsOf.size()) break;
        p = mStartsOf[nextStart];
      }
      // The letters reached here, each once with its earliest start: a spelling may start here.
      Near& here = mNear[static_cast<std::size_t>(p) % kNear];
      if (nextStart < mStartsOf.size() && mStartsOf[nextStart] == p) {
        Reach(here, 0, static_cast<std::int32_t>(p));
        ++nextStart;
      }
      if (static_cast<std::size_t>(p) < mAhead.size()) {
        std::vector<Reached>& handed = mAhead[static_cast<std::size_t>(p)];
        for (const Reached& reached : handed) Reach(here, reached.letters, reached.start);
        GiveBack(handed);
      }
      if (here.letters.empty() && !here.dense) continue;
      mEnds.clear();  // the ends read at the place before
      mKinds.clear();
      // Few letters, or letters far apart, are run through one by one.
      const std::size_t many = here.letters.size();
      if (here.dense || (mRuns && many >= static_cast<std::size_t>(kShortRun) &&
                         many * 4 >= static_cast<std::size_t>(here.highest - here.lowest + 1))) {
        RunRuns(secret, order, p, here, spans, cutStart);
        continue;
      }
      here.lowest = kNone;
      here.highest = -1;
      // A letter is handed on to this place's own slot only from kNear places ahead, never here.
      for (const std::int32_t reachedLetters : here.letters) {
        const auto at = static_cast<std::size_t>(reachedLetters);
        const std::int32_t start = here.earliest[at];
        here.earliest[at] = kNone;
        // Most letters looked for cannot begin where they are looked for: no ends to read.
        if (p < size && CannotBegin(*mTokens, p, secret.pieces[at])) continue;
        const Known& known = EndsOf(secret.pieces[at], p, false);
        if (known.cut && (cutStart < 0 || start < cutStart)) cutStart = start;
        const bool last = reachedLetters + 1 == letters;
        for (std::uint32_t k = 0; k < known.count; ++k) {
          const qsizetype end = mEnds[known.first + k];
          if (end <= p) continue;  // a spelling takes at least one unit
          if (last) {
            spans.push_back({start, end, secret.mark, order});
          } else if (end - p < static_cast<qsizetype>(kNear)) {
            Reach(mNear[static_cast<std::size_t>(end) % kNear], reachedLetters + 1, start);
            mFurthest = std::max(mFurthest, end);
          } else {
            HandOn(end, {reachedLetters + 1, start});
          }
        }
      }
      here.letters.clear();
    }
    return cutStart;
  }

 private:
  static constexpr std::int32_t kNone = std::numeric_limits<std::int32_t>::max();

  // A letter reached at a place: how many of the secret's letters are spelled, and the earliest
  // start of a spelling that has spelled them there.
  struct Reached {
    std::int32_t letters;
    std::int32_t start;
  };

  // The ends of one letter's spellings at the place being run through, in mEnds.
  struct Known {
    qsizetype place = -1;  // mPlaceBase and the place
    std::size_t first = 0;
    std::uint32_t count = 0;
    bool cut = false;
    std::int32_t kind = 0;  // the same for letters whose spellings end at the same places here
  };

  // Whether a spelling of the secret whose first letter may begin with the unit beyond ASCII at
  // `p` (a raw byte, CannotBeginWith) may begin there: inside what reads as one character of UTF-8
  // only a first letter's byte in a one-byte code page can.
  bool CanStartInside(const SpelledSecret& secret, qsizetype p) const {
    if (!(*mInner)[static_cast<std::size_t>(p)]) return true;
    const Piece& first = secret.pieces.front();
    return first.beyond && first.beyond->bytes[mTokens->UnitAt(p) - kRawByteBase - 0x80];
  }

  // The places of the examined head where a spelling of the secret may begin, in order, into
  // mStartsOf: those of the ASCII units its first letter may begin with, and those of the others
  // that CanStartInside allows.
  void Starts(const SpelledSecret& secret) {
    mStartsOf.clear();
    const Piece& first = secret.pieces.front();
    for (char16_t unit = 0; unit < 0x80; ++unit) {
      if (!CannotBeginWith(unit, first))
        mStartsOf.insert(mStartsOf.end(), PlacesOf(unit), PlacesOf(unit + 1));
    }
    for (const std::int32_t* p = PlacesOf(0x80); p != PlacesOf(0x81); ++p) {
      if (CanStartInside(secret, *p)) mStartsOf.push_back(*p);
    }
    std::sort(mStartsOf.begin(), mStartsOf.end());
  }

  // The unit at `p` of the examined head, 0x80 for any other than ASCII.
  std::size_t UnitClass(qsizetype p) const { return std::min<std::size_t>(mTokens->UnitAt(p), 0x80); }

  // The places of the head where the unit of class `unit` stands, and past them.
  const std::int32_t* PlacesOf(std::size_t unit) const { return mPlaces.data() + mPlacesFrom[unit]; }

  // The letters reached at one of the next few places, each once with its earliest start: most
  // spellings of a letter are a few units long, so most letters are handed on to these.
  struct Near {
    std::vector<std::int32_t> earliest;  // by letters reached, kNone for none
    std::vector<std::int32_t> letters;   // those reached, in the order first reached
    std::int32_t lowest = kNone;         // the fewest and most letters reached
    std::int32_t highest = -1;
    bool dense = false;  // handed runs of letters at once: `letters` does not list them all
  };

  // The kind of the ends of the secret's letter `k` at `p` (EndsOf).
  std::int32_t KindAt(const SpelledSecret& secret, std::int32_t k, qsizetype p) {
    const Piece& piece = secret.pieces[static_cast<std::size_t>(k)];
    const Known& known = mKnown[static_cast<std::size_t>(piece.id)];
    return known.place == mPlaceBase + p ? known.kind : EndsOf(piece, p).kind;
  }

  // Whether every letter of the secret ends at the same places at `p`, asked where a run of `span`
  // letters is to be run through, at least four times as many as the secret's distinct letters (a
  // long password of a few letters, echoed as a lossy conversion writes it): then the run is one.
  bool AllAlike(const SpelledSecret& secret, qsizetype p, std::int32_t span) {
    if (static_cast<std::size_t>(span) < 4 * secret.firsts.size()) return false;
    std::int32_t kind = -1;
    for (const std::int32_t k : secret.firsts) {
      const std::int32_t other = KindAt(secret, k, p);
      if (other < 0 || (kind >= 0 && other != kind)) return false;
      kind = other;
    }
    return true;
  }

  // Whether two letters' spellings end at the same places.
  bool SameEnds(const Known& a, const Known& b) const {
    return a.count == b.count && a.cut == b.cut &&
           std::equal(mEnds.begin() + static_cast<std::ptrdiff_t>(a.first),
                      mEnds.begin() + static_cast<std::ptrdiff_t>(a.first + a.count),
                      mEnds.begin() + static_cast<std::ptrdiff_t>(b.first));
  }

  // Runs through a place that holds many letters reached, close together (a text that fits the
  // secret many ways, such as a lossy conversion's "?" for each letter): runs of letters whose
  // spellings end at the same places are handed on together, each letter to the next, an element
  // after element minimum over the run that the compiler makes vector instructions of.
  void RunRuns(const SpelledSecret& secret, std::size_t order, qsizetype p, Near& here,
               std::vector<Span>& spans, qsizetype& cutStart) {
    const auto last = static_cast<std::int32_t>(secret.pieces.size()) - 1;
    std::int32_t* const from = here.earliest.data();
    // A letter not reached (kNone) may stand in a run: it hands on nothing.
    const bool alike = AllAlike(secret, p, here.highest - here.lowest + 1);
    for (std::int32_t a = here.lowest; a <= here.highest;) {
      if (from[a] == kNone) {
        ++a;
        continue;
      }
      const Known& known = EndsOf(secret.pieces[static_cast<std::size_t>(a)], p);
      std::int32_t b = alike ? here.highest : a;
      while (b < here.highest && KindAt(secret, b + 1, p) == known.kind) ++b;
      if (known.cut) {
        const std::int32_t earliest = *std::min_element(from + a, from + b + 1);
        if (cutStart < 0 || earliest < cutStart) cutStart = earliest;
      }
      // The letters handed on: all of the run but the secret's last letter, whose spellings end it.
      const std::int32_t through = b == last ? b - 1 : b;
      for (std::uint32_t k = 0; k < known.count; ++k) {
        const qsizetype end = mEnds[known.first + k];
        if (end <= p) continue;  // a spelling takes at least one unit
        if (b == last && from[last] != kNone) spans.push_back({from[last], end, secret.mark, order});
        if (through < a) continue;
        if (end - p >= static_cast<qsizetype>(kNear)) {
          for (std::int32_t letter = a; letter <= through; ++letter) {
            if (from[letter] != kNone) HandOn(end, {letter + 1, from[letter]});
          }
          continue;
        }
        Near& to = mNear[static_cast<std::size_t>(end) % kNear];
        if (through - a < kShortRun) {
          // Each letter alone, so that the place it is handed on to lists it.
          for (std::int32_t letter = a; letter <= through; ++letter) {
            if (from[letter] != kNone) Reach(to, letter + 1, from[letter]);
          }
          mFurthest = std::max(mFurthest, end);
          continue;
        }
        std::int32_t* const into = to.earliest.data() + 1;
        for (std::int32_t letter = a; letter <= through; ++letter)
          into[letter] = std::min(into[letter], from[letter]);
        to.dense = true;
        mFurthest = std::max(mFurthest, end);
        to.lowest = std::min(to.lowest, a + 1);
        to.highest = std::max(to.highest, through + 1);
      }
      a = b + 1;
    }
    std::fill(from + here.lowest, from + here.highest + 1, kNone);
    here.letters.clear();
    here.lowest = kNone;
    here.highest = -1;
    here.dense = false;
  }
  static constexpr std::size_t kNear = 8;
  // A run of letters shorter than this is handed on letter by letter: a place handed few letters
  // lists them, and is run through by its list rather than by the range they span.
  static constexpr std::int32_t kShortRun = 16;

  // Takes a letter reached at a near place, keeping its earliest start.
  static void Reach(Near& near, std::int32_t letters, std::int32_t start) {
    std::int32_t& earliest = near.earliest[static_cast<std::size_t>(letters)];
    if (earliest == kNone) {
      near.letters.push_back(letters);
      near.lowest = std::min(near.lowest, letters);
      near.highest = std::max(near.highest, letters);
    }
    earliest = std::min(earliest, start);
  }

  // The ends of `piece` at `p`, read once for the place; with `kinds`, the letters of the first
  // few sets of ends get kinds of their own (RunRuns).
  const Known& EndsOf(const Piece& piece, qsizetype p, bool kinds = true) {
    Known& known = mKnown[static_cast<std::size_t>(piece.id)];
    if (known.place == mPlaceBase + p) return known;
    mScratch.at.clear();
    mScratch.cut = false;
    PieceEnds(*mTokens, p, piece, mScratch);
    known.place = mPlaceBase + p;
    known.first = mEnds.size();
    known.count = static_cast<std::uint32_t>(mScratch.at.size());
    known.cut = mScratch.cut;
    mEnds.insert(mEnds.end(), mScratch.at.begin(), mScratch.at.end());
    // Letters of a secret mostly end at a few sets of places at one place (none, one unit, a run of
    // a lossy conversion's "?"): those of the first few sets are known as alike.
    known.kind = -1 - piece.id;  // alike only itself
    if (!kinds) return known;
    for (const std::int32_t other : mKinds) {
      if (SameEnds(mKnown[static_cast<std::size_t>(other)], known)) {
        known.kind = mKnown[static_cast<std::size_t>(other)].kind;
        return known;
      }
    }
    if (mKinds.size() < kKinds) {
      known.kind = static_cast<std::int32_t>(mKinds.size());
      mKinds.push_back(piece.id);
    }
    return known;
  }

  // Hands a letter reached on to the place `end`, kNear or more places ahead (a run of backslashes, an
  // escape of many "%25"s). A place may be handed the same letter from several places before it; once it
  // holds more than twice the secret's letters, each is kept once, so that a place ahead never holds more
  // than that.
  void HandOn(qsizetype end, Reached reached) {
    mFurthest = std::max(mFurthest, end);
    // Room for the places, made when first needed: every place handed letters is run through and
    // gives its room back, so that they are all empty when a run ends.
    if (mAhead.empty()) mAhead.resize(static_cast<std::size_t>(mSize) + 1);
    std::vector<Reached>& ahead = mAhead[static_cast<std::size_t>(end)];
    if (ahead.capacity() == 0 && !mPool.empty()) {
      ahead.swap(mPool.back());
      mPool.pop_back();
    }
    ahead.push_back(reached);
    if (ahead.size() > 2 * static_cast<std::size_t>(mLetters) + 16) KeepEachOnce(ahead);
  }

  void KeepEachOnce(std::vector<Reached>& ahead) {
    std::size_t kept = 0;
    for (const Reached& reached : ahead) {
      std::int32_t& earliest = mSpare[static_cast<std::size_t>(reached.letters)];
      if (earliest == kNone) ahead[kept++] = reached;
      earliest = std::min(earliest, reached.start);
    }
    ahead.resize(kept);
    for (Reached& reached : ahead) {
      reached.start = mSpare[static_cast<std::size_t>(reached.letters)];
      mSpare[static_cast<std::size_t>(reached.letters)] = kNone;
    }
  }

  // Keeps a passed place's room for a place ahead.
  void GiveBack(std::vector<Reached>& passed) {
    if (passed.capacity() == 0) return;
    passed.clear();
    mPool.emplace_back();
    mPool.back().swap(passed);
  }

  TokenReader* mTokens;
  qsizetype mStarts;
  const std::vector<bool>* mInner;
  bool mRuns;
  qsizetype mFurthest = -1;  // the furthest place a letter was handed on to in this run
  // The places of the examined head in order of their unit's class (UnitClass), and where those of
  // each class begin.
  std::vector<std::int32_t> mPlaces;
  std::array<std::int32_t, 0x82> mPlacesFrom{};
  std::vector<std::int32_t> mStartsOf;       // the places where the secret being run may start
  qsizetype mSize = 0;                       // of the text
  std::int32_t mLetters = 0;                 // of the secret being run
  qsizetype mPlaceBase = 0;                  // of this run's stamps of places, past those of the runs before
  std::array<Near, kNear> mNear;             // by place modulo kNear
  std::vector<std::vector<Reached>> mAhead;  // by place: the letters handed on to it from further back
  std::vector<std::vector<Reached>> mPool;
  std::vector<std::int32_t> mSpare;  // by letters reached: the earliest start, for KeepEachOnce
  std::vector<Known> mKnown;         // by the letter's id in the secret
  static constexpr std::size_t kKinds = 8;
  std::vector<std::int32_t> mKinds;  // a letter's id for each set of ends met at this place
  std::vector<qsizetype> mEnds;
  Ends mScratch;
};

// A line being built: runs of blanks folded to one, none at either end, and the marks that stand for
// secrets kept whole where the line is cut.
class LineBuilder {
 public:
  qsizetype size() const { return mLine.size(); }

  void AddChar(QStringView units, char32_t code) {
    if (Unprintable(code) || (units.size() == 1 && units[0].isSpace())) {
      mBlank = !mLine.isEmpty();
      return;
    }
    Blank();
    mLine.append(units);
  }

  void AddMark(const QString& mark) {
    Blank();
    mMarks.push_back({mLine.size(), mLine.size() + mark.size()});
    mLine.append(mark);
  }

  // The line at most `bound` characters long, cut before any mark or surrogate pair it would split;
  // whether it was cut.
  bool Cut(qsizetype bound) {
    if (mLine.size() <= bound) return false;
    for (const auto& [from, to] : mMarks) {
      if (from < bound && bound < to) bound = from;
    }
    mLine = Head(mLine, bound).toString();
    return true;
  }

  QString Take() { return std::move(mLine); }

 private:
  void Blank() {
    if (mBlank) mLine.append(QLatin1Char(' '));
    mBlank = false;
  }

  QString mLine;
  bool mBlank = false;
  std::vector<std::pair<qsizetype, qsizetype>> mMarks;
};

// The bytes with each one from 0x80 up raw (kRawByteBase plus its value).
QString WithRawBytes(const QByteArray& bytes) {
  QString text(bytes.size(), Qt::Uninitialized);
  for (int i = 0; i < bytes.size(); ++i) {
    const auto value = static_cast<unsigned char>(bytes[i]);
    text[i] = QChar(static_cast<char16_t>(value < 0x80 ? value : kRawByteBase + value));
  }
  return text;
}

// The first `count` characters as ShownAt reads them.
QStringView HeadOf(QStringView text, qsizetype count) {
  qsizetype at = 0;
  for (qsizetype chars = 0; at < text.size() && chars < count; ++chars) {
    const qsizetype n =
        IsRawByte(text[at]) ? std::max<qsizetype>(RawSequence(text, at), 1) : CharUnits(text, at);
    at += n;
  }
  return text.left(at);
}

// The stretches that spellings cover, merged where they overlap, or touch under the same mark,
// in the order of the text; where several are merged, the mark is the first one's (the earliest
// start, then the longest, then the secret given first).
std::vector<Span> Merged(std::vector<Span> spans) {
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
    if (a.from != b.from) return a.from < b.from;
    if (a.to != b.to) return a.to > b.to;
    return a.order < b.order;
  });
  std::vector<Span> merged;
  for (const Span& span : spans) {
    if (!merged.empty()) {
      Span& last = merged.back();
      if (span.from < last.to || (span.from == last.to && *span.mark == *last.mark)) {
        last.to = std::max(last.to, span.to);
        continue;
      }
    }
    merged.push_back(span);
  }
  return merged;
}

// The marks of the secrets spelled from the first `starts` places of `searched` (the examined
// head), merged. `stop` becomes the earliest start of a spelling that runs past the head, or that
// the text ends inside of where it `goesOn`, if before it: the line ends there.
std::vector<Span> Marks(QStringView searched, qsizetype starts, bool goesOn, const Spellings& spellings,
                        bool runs, qsizetype& stop) {
  // The places inside what reads as one character of UTF-8: a secret written in a one-byte code page
  // may begin there, its first byte continuing a sequence that the message's byte before it begins.
  std::vector<bool> inner(static_cast<std::size_t>(starts), false);
  for (qsizetype i = 0; i < starts;) {
    if (!IsRawByte(searched[i])) {
      ++i;
      continue;
    }
    const qsizetype n = ShownAt(searched.left(starts), i).size;
    for (qsizetype k = i + 1; k < i + n; ++k) inner[static_cast<std::size_t>(k)] = IsRawByte(searched[k]);
    i += n;
  }
  TokenReader tokens(searched, WantedTokens(spellings));
  SecretSearch search(tokens, starts, inner, runs);
  std::vector<Span> spans;
  for (std::size_t s = 0; s < spellings.secrets.size(); ++s) {
    const qsizetype cutStart = search.Run(spellings.secrets[s], s, spans);
    if (goesOn && cutStart >= 0) stop = std::min(stop, cutStart);
  }
  std::vector<Span> marks = Merged(std::move(spans));
  for (const Span& mark : marks) {
    if (mark.to > starts) stop = std::min(stop, mark.from);
  }
  return marks;
}

// The line of a text that carries its bytes from 0x80 up raw (kRawByteBase).
QString SafeLine(QStringView text, bool more, const Spellings& spellings, bool runs) {
  const QStringView head = HeadOf(text, kHeadChars);
  // Secrets are looked for beyond the head as far as one that starts in it may reach, so that it is
  // seen whole; a text that is itself the head of a longer one may end inside one.
  const QStringView searched = text.left(head.size() + spellings.reach);
  // A spelling cut where the examined text ends is left out with the rest: the text goes on (or is
  // itself the head of a longer one) where it may end.
  const bool goesOn = more || searched.size() < text.size();
  if (head.size() < text.size()) more = true;
  // Where the line ends, what follows left out: before a secret that runs past what is examined.
  qsizetype stop = head.size();
  const std::vector<Span> marks = spellings.secrets.empty()
                                      ? std::vector<Span>()
                                      : Marks(searched, head.size(), goesOn, spellings, runs, stop);
  if (stop < head.size()) more = true;
  LineBuilder line;
  auto mark = marks.begin();
  for (qsizetype i = 0; i < stop && line.size() <= kServerTextBound;) {
    if (mark != marks.end() && mark->from == i) {
      // The mark may end inside what would read as one character with the message's bytes after it
      // (the password's last byte beginning a sequence): those bytes, left alone, show as any such
      // byte.
      line.AddMark(*mark->mark);
      i = mark->to;
      ++mark;
      continue;
    }
    const Shown shown = ShownAt(head, i);
    if (stop < i + shown.size) break;  // a secret left out begins inside the character
    if (mark != marks.end() && mark->from < i + shown.size) {
      // A mark begins inside what reads as one character: the bytes before it, left alone, show as
      // any such byte.
      for (; i < mark->from; ++i) line.AddChar(QStringView(u"\uFFFD"), QChar::ReplacementCharacter);
      continue;
    }
    line.AddChar(shown.View(), shown.code);
    i += shown.size;
  }
  if (line.Cut(kServerTextBound)) more = true;
  QString result = line.Take();
  if (more) result += QStringLiteral("...");
  return result;
}

Spellings SpellAll(const std::vector<SecretForm>& secrets) {
  Spellings spellings;
  spellings.secrets.reserve(secrets.size());
  for (const SecretForm& secret : secrets) {
    spellings.secrets.push_back(Spell(secret, spellings));
    spellings.reach = std::max(spellings.reach, spellings.secrets.back().reach);
  }
  return spellings;
}

// A decoded text as the UTF-8 bytes it came as, carried raw (kRawByteBase), so that it is searched
// as a text that came as bytes is: a letter's one-byte bytes that a reader took for a character of
// UTF-8 are its bytes again. A lone surrogate is U+FFFD, as the line shows it. A null text for a
// text of ASCII only, which is its own bytes.
QString AsRawBytes(QStringView text) {
  if (std::all_of(text.begin(), text.end(), [](QChar unit) { return unit.unicode() < 0x80; }))
    return QString();
  QString raw(3 * text.size(), Qt::Uninitialized);  // a unit gives at most three bytes, a pair four
  char16_t* to = reinterpret_cast<char16_t*>(raw.data());
  for (qsizetype i = 0; i < text.size();) {
    const qsizetype n = CharUnits(text, i);
    char32_t code = n == 2 ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
    if (n == 1 && text[i].isSurrogate()) code = QChar::ReplacementCharacter;
    i += n;
    if (code < 0x80) {
      *to++ = static_cast<char16_t>(code);
      continue;
    }
    char bytes[4];
    const char* const end = rw::text::PutUtf8(code, bytes);
    for (const char* b = bytes; b != end; ++b)
      *to++ = static_cast<char16_t>(kRawByteBase + static_cast<unsigned char>(*b));
  }
  raw.truncate(static_cast<qsizetype>(to - reinterpret_cast<char16_t*>(raw.data())));
  return raw;
}

// The base64 forms of a Basic header's credentials: with its "=" padding, without it (as a server
// that strips it echoes the header), and each also in the URL-safe alphabet ("-" and "_" for "+"
// and "/"). A form that equals one before it is not added again.
void AddBase64Forms(const QByteArray& bytes, const QString& mark, std::vector<SecretForm>& forms) {
  for (const auto alphabet : {QByteArray::Base64Encoding, QByteArray::Base64UrlEncoding}) {
    for (const auto padding : {QByteArray::KeepTrailingEquals, QByteArray::OmitTrailingEquals}) {
      const QString text = QString::fromLatin1(bytes.toBase64(alphabet | padding));
      if (std::none_of(forms.begin(), forms.end(), [&](const SecretForm& form) { return form.text == text; }))
        forms.push_back({text, mark});
    }
  }
}

// LineSafeText for a text that came as bytes meant to be UTF-8, searched in its bytes as they came
// (kRawByteBase).
QString LineSafeBytes(const QByteArray& bytes, bool more, const std::vector<SecretForm>& secrets) {
  return SafeLine(WithRawBytes(bytes), more, SpellAll(secrets), true);
}

}  // namespace

std::vector<SecretForm> CredentialForms(const QString& user, const QString& password) {
  if (user.isEmpty()) return {};
  const QString hidden = QStringLiteral("***");
  std::vector<SecretForm> forms;
  const QString pair = user + QLatin1Char(':') + password;
  if (!password.isEmpty()) {
    forms.push_back({password, hidden});
    forms.push_back({pair, hidden});
  }
  // The Basic header: RFC 7617 clients send UTF-8, older ones Latin-1.
  const QByteArray utf8 = pair.toUtf8();
  AddBase64Forms(utf8, hidden, forms);
  // Latin-1 is what Qt's transport sends; it writes "?" for a character that Latin-1 cannot hold.
  if (pair.toLatin1() != utf8) AddBase64Forms(pair.toLatin1(), hidden, forms);
  forms.push_back({QStringLiteral("//") + user + QLatin1Char('@'), QStringLiteral("//***@")});
  return forms;
}

namespace {

QString LineSafeText(QStringView text, bool more, const std::vector<SecretForm>& secrets, bool runs) {
  const Spellings spellings = SpellAll(secrets);
  // Enough of the text for the examined head and the reach of a secret that starts in it, whatever
  // its characters' UTF-8 lengths (a unit gives at least one byte, a character at most four from
  // two units).
  const QStringView taken = Head(text, 2 * kHeadChars + spellings.reach);
  const QString raw = AsRawBytes(taken);
  return SafeLine(raw.isNull() ? taken : QStringView(raw), more || taken.size() < text.size(), spellings,
                  runs);
}

}  // namespace

QString LineSafeText(QStringView text, bool more, const std::vector<SecretForm>& secrets) {
  return LineSafeText(text, more, secrets, true);
}

QString LineSafeTextLetterByLetter(QStringView text, bool more, const std::vector<SecretForm>& secrets) {
  return LineSafeText(text, more, secrets, false);
}

QString ReplyMessage(const QByteArray& body, const std::vector<SecretForm>& secrets) {
  // A body that starts with an object (after blanks) and that Qt's JSON reader reads gives its
  // message; any other is shown itself. Read where it stands: what it costs does not grow with it.
  const auto start = std::find_if_not(body.begin(), body.end(), [](char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');  // QByteArray::trimmed's blanks
  });
  if (start != body.end() && *start == '{') {
    const UploadAnswer answer = ReadUploadAnswer(body);
    if (answer.isObject) return answer.message ? ObjectMessage(*answer.message, secrets) : QString();
  }
  const QByteArray head = body.left(kHeadBytes);
  return LineSafeBytes(head, head.size() < body.size(), secrets);
}

QString ObjectMessage(std::string_view message, const std::vector<SecretForm>& secrets) {
  // The text's bytes as they came, its escapes decoded, so that the secrets are looked for in the
  // bytes a server of one-byte text sent.
  bool more = false;
  const QByteArray bytes = AnswerTextBytes(message, kHeadBytes, more);
  return LineSafeBytes(bytes, more, secrets);
}

QString HttpStatusText(const QNetworkReply& reply, const std::vector<SecretForm>& secrets) {
  const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) return QString();
  QString text = QStringLiteral("HTTP ") + QString::number(status.toInt());
  const QByteArray phrase = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
  const QString safePhrase = LineSafeBytes(phrase.left(kHeadBytes), phrase.size() > kHeadBytes, secrets);
  if (!safePhrase.isEmpty()) text += QLatin1Char(' ') + safePhrase;
  return text;
}

namespace {

QString Quoted(const QString& message) {
  return message.isEmpty() ? QString() : QStringLiteral(": \"") + message + QLatin1Char('"');
}

}  // namespace

std::string FailedReplyText(const QNetworkReply& reply, const QByteArray& body,
                            const std::vector<SecretForm>& secrets, const QString& detail) {
  const QString status = HttpStatusText(reply, secrets);
  if (!status.isEmpty()) {
    return (QStringLiteral("The cloud server refused the request: ") + status +
            Quoted(ReplyMessage(body, secrets)))
        .toStdString();
  }
  QString reason = LineSafeText(reply.errorString(), false, secrets);
  if (reason.isEmpty()) reason = QStringLiteral("network error ") + QString::number(reply.error());
  const QString safeDetail = LineSafeText(detail, false, secrets);
  if (!safeDetail.isEmpty()) reason += QStringLiteral(" (") + safeDetail + ')';
  return (QStringLiteral("The cloud request failed: ") + reason).toStdString();
}

std::string UnusableReplyText(const std::string& lead, const QNetworkReply& reply, const QByteArray& body,
                              const std::vector<SecretForm>& secrets) {
  QString text = QString::fromStdString(lead);
  const QVariant code = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (code.isValid() && code.toInt() != 200)
    text += QStringLiteral(" (") + HttpStatusText(reply, secrets) + ')';
  return (text + Quoted(ReplyMessage(body, secrets))).toStdString();
}

}  // namespace kel
