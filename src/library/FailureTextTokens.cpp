// What a place of a server's text spells: the token reader and the spellings of letters beyond
// ASCII.
#include "library/FailureTextTokens.h"

#include <QChar>
#include <QTextCodec>
#include <algorithm>
#include <bitset>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Text.h"

namespace kel::failure_text {

namespace {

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

// The named character references of HTML5: the character, and the second one of a name that
// stands for two ("&fjlig;", "&ThickSpace;"), else 0.
struct NamedEntity {
  std::string_view name;
  char32_t code;
  char32_t second = 0;
};
constexpr NamedEntity kNamedEntities[] = {
#include "library/HtmlEntities.inc"
};

// The longest name of a named reference ("CounterClockwiseContourIntegral" has 31 letters).
constexpr qsizetype kLongestEntityName = 32;

// The named reference of that name, or none.
const NamedEntity* EntityNamed(std::string_view name) {
  const auto* found =
      std::lower_bound(std::begin(kNamedEntities), std::end(kNamedEntities), name,
                       [](const NamedEntity& entity, std::string_view n) { return entity.name < n; });
  return found != std::end(kNamedEntities) && found->name == name ? found : nullptr;
}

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

bool IsHexUnit(QChar unit) { return rw::text::HexDigitValue(unit.unicode()) >= 0; }

bool IsAsciiAlnum(QChar unit) { return unit.unicode() < 0x80 && unit.isLetterOrNumber(); }

}  // namespace

bool ShownAsBlankBeyondAscii(char32_t c) {
  if (c == 0x200C || c == 0x200D) return false;
  switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:  // bidirectional overrides, zero-width marks, tags
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Separator_Space:
      return true;
    default:
      return c <= 0xFFFF && QChar::isSpace(c);
  }
}

bool Invisible(char32_t c) { return QChar::category(c) == QChar::Other_Format; }

// The number of UTF-16 units of the character at `at`: 2 for a surrogate pair, else 1.
qsizetype CharUnits(QStringView text, qsizetype at) {
  return text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate() ? 2 : 1;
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
class TokenReader::Reading {
 public:
  Reading(QStringView text, const std::vector<std::uint32_t>& wanted) : mText(text) {
    for (const std::uint32_t value : wanted) mWanted.set(FilterBit(value));
  }

  // The tokens read at `at` (below the size). `cut` is set when the text ends inside a spelling
  // that may go on.
  std::pair<const Token*, const Token*> At(qsizetype at, bool& cut) {
    if (mPlaces.empty()) mPlaces.assign(mText.size(), Place{});
    if (!mPlaces[at].read) ReadWithNeeds(at);
    const Place& place = mPlaces[at];
    cut = cut || place.cut;
    const Token* first = mTokens.data() + place.first;
    return {first, first + place.count};
  }

  std::size_t Work() const { return mWork; }
  bool Pairs(qsizetype at) const { return !mPlaces.empty() && mPlaces[static_cast<std::size_t>(at)].pairs; }
  bool Over() const { return mStopped || Past(0); }
  std::size_t HeldBytes() const {
    return mTokens.capacity() * sizeof(Token) + mPlaces.capacity() * sizeof(Place) +
           mRunEnds.capacity() * sizeof(RunEnd);
  }

 private:
  // The reader's marks of a token (Token::marks): a unit of a "\u" or "%u" escape, a surrogate's
  // half among them; one read behind a run of backslashes that starts at the place (a "\u" escape's
  // unit, a short escape's letter), which a backslash before the place reads too (CopyRun).
  static constexpr std::uint32_t kUnitMark = 1;
  static constexpr std::uint32_t kRunMark = 2;
  // Above the marks, how many backslashes before the run's own a token was read again behind
  // (CopyRun), as many as kMostRunCopies: a backslash escaped by four JSON encoders in turn is 15
  // of them. In a run of spellings that are escapes themselves ("\u00255C" again and again), each
  // place would otherwise read every escape of the run after it.
  static constexpr std::uint32_t kRunCopy = 4;
  static constexpr std::uint32_t kMostRunCopies = 15;

  struct Place {
    std::size_t first = 0;
    std::uint32_t count = 0;  // a "%" of many "25" gives one "%" for each
    bool read = false;
    bool cut = false;
    bool pairs = false;  // a token of two characters among them
  };

  // Reads the place `at` once the places after it that its escapes' signs stand at are read: a
  // read that asks for such a place not yet read (mMissing) is left, the place read first, and the
  // read made again. A place's signs stand only after it, so this ends, and no read recurses.
  void ReadWithNeeds(qsizetype at) {
    mStack.assign(1, at);
    while (!mStack.empty()) {
      const qsizetype t = mStack.back();
      if (mPlaces[static_cast<std::size_t>(t)].read) {
        mStack.pop_back();
        continue;
      }
      mMissing.clear();
      mOut.clear();
      mOpen.clear();
      mMarked.clear();
      bool ended = false;
      if (!Over()) Read(t, ended);
      mWork += mOut.size() + 1;
      // A read that went past the budget stops there, whatever it had read: the place keeps no
      // tokens and the reader is over.
      if (mStopped) mOut.clear(), mMissing.clear();
      if (!mMissing.empty()) {
        mStack.insert(mStack.end(), mMissing.begin(), mMissing.end());
        continue;
      }
      Place& place = mPlaces[static_cast<std::size_t>(t)];
      place.first = mTokens.size();
      mTokens.insert(mTokens.end(), mOut.begin(), mOut.end());
      place.count = static_cast<std::uint32_t>(mOut.size());
      place.cut = ended;
      place.pairs =
          std::any_of(mOut.begin(), mOut.end(), [](const Token& token) { return token.second != 0; });
      place.read = true;
      mStack.pop_back();
    }
  }

  // Whether the reads so far, and `more` tokens of the read being made, go past the reader's bounds.
  bool Past(std::size_t more) const {
    return mWork + more > kMostReadWork || (mTokens.size() + more) * sizeof(Token) > kMostReadBytes;
  }

  // Counts a step of the read being made (a sign looked for, an escape opened, a unit passed over):
  // the bounds hold inside one read as well, whatever the text, so that every read ends.
  bool Step(std::size_t steps = 1) {
    mWork += steps;
    if (!mStopped && Past(mOut.size() + mOpen.size())) mStopped = true;
    return !mStopped;
  }

  // Whether a character is kept as a token: ASCII, a value a secret's letter wants, a blank or an
  // invisible character (they stand in the spellings of every secret), and the halves of a "\u"
  // escape's surrogate pair (read as a pair with the escape after them).
  bool Kept(std::uint32_t value, std::uint32_t marks) const {
    return value < 0x80 || mWanted.test(FilterBit(value)) ||
           (!(value & kByteToken) &&
            (ShownAsBlank(value) || Invisible(value) || ((marks & kUnitMark) && QChar::isSurrogate(value))));
  }

  // `escaped`: the value was read from an escape (an HTML entity, a "\u" escape), so that a sign it
  // stands for opens a further escape after it ("\u0026amp;", "&#38;#39;", "&#92;u00fc"). `second`:
  // the character after it that the same units spell (an HTML5 name for two characters).
  void Add(std::uint32_t value, qsizetype end, bool escaped = false, std::uint32_t marks = 0,
           std::uint32_t second = 0) {
    if (!Step()) return;
    if (marks != 0) {
      // A token read behind a run of backslashes may be read again from the run's later places: once.
      for (const Token& token : mMarked) {
        if (token.value == value && token.end == end && token.second == second) return;
      }
      mMarked.push_back({value, second, marks, end});
    }
    if (Kept(value, marks) && (second == 0 || Kept(second, 0))) mOut.push_back({value, second, marks, end});
    if (second != 0) return;
    // The form encoding's "+" for a blank, as it stands or escaped at any depth ("%2B", "%252B",
    // "&#43;", "\u002b").
    if (value == u'+') mOut.push_back({u' ', 0, 0, end});
    if (escaped && (value == u'&' || value == u'\\' || value == u'%')) mOpen.push_back({value, 0, 0, end});
  }

  // The ends of the spellings of an escape's sign at a place, as many as kMostSignEnds.
  static constexpr int kMostSignEnds = 8;
  struct SignEnds {
    std::array<qsizetype, kMostSignEnds> at{};
    int count = 0;

    void Add(qsizetype end) {
      for (int k = 0; k < count; ++k) {
        if (at[static_cast<std::size_t>(k)] == end) return;
      }
      if (count < kMostSignEnds) at[static_cast<std::size_t>(count++)] = end;
    }
  };

  // The ASCII sign `sign` at `p` in any spelling the reader reads for it: as it stands,
  // percent-encoded at any depth (SignEnd), or, where an escape begins, as an HTML entity or a JSON
  // escape ("&num;", "&#35;", "\u0023", "%26quot%3B"), itself read at any depth: the tokens of that
  // place, which is asked for (mMissing) when it is not read yet.
  SignEnds SignsAt(qsizetype p, char16_t sign, bool& cut) {
    SignEnds ends;
    Step();
    const qsizetype plain = SignEnd(p, sign, cut);
    if (plain >= 0) ends.Add(plain);
    const Place* place = ReadPlace(p, cut);
    if (!place) return ends;
    for (std::uint32_t k = 0; k < place->count; ++k) {
      const Token& token = mTokens[place->first + k];
      if (token.value == sign && token.second == 0) ends.Add(token.end);
    }
    return ends;
  }

  // The sign of the escape that a sign read from an escape opens (Add), read after it.
  void ReadOpened(qsizetype at, bool& cut) {
    while (!mOpen.empty() && Step()) {
      const Token opened = mOpen.back();
      mOpen.pop_back();
      if (opened.value == u'&') {
        ReadEntity(opened.end, cut);
      } else if (opened.value == u'\\') {
        ReadAfterBackslash(opened.end, cut);
      } else {
        ReadPercentAfter(at, opened.end, cut);
      }
    }
  }

  // What a JSON escape whose backslash (or run of them) ends at `p` stands for: a short escape, a
  // "\u" escape's unit, and what a run of further backslashes in any spelling leads to: the tokens
  // read behind the run that starts at `p` ("\\u0026" as "&#92;&#92;u0026").
  void ReadAfterBackslash(qsizetype p, bool& cut) {
    ReadShortEscape(p, cut);
    ReadEscapedUnits(u'\\', p, cut);
    CopyRun(p, cut);
  }

  // The tokens that place `p` reads behind a run of backslashes starting there (kRunMark), read
  // again here behind one more backslash: a backslash before a JSON escape may be doubled any
  // number of times, each in any spelling. What such a token opens in turn (an entity after a "&")
  // is read where the run's last backslash stands, not again behind each backslash before it: in a
  // run of escapes that are backslashes themselves ("\u005c" again and again), each would open the
  // run after it once more.
  void CopyRun(qsizetype p, bool& cut) {
    const Place* place = ReadPlace(p, cut);
    if (!place) return;
    for (std::uint32_t k = 0; k < place->count && Step(); ++k) {
      const Token token = mTokens[place->first + k];
      if ((token.marks & kRunMark) && token.marks / kRunCopy < kMostRunCopies)
        Add(token.value, token.end, false, token.marks + kRunCopy, token.second);
    }
  }

  // The place `p` (after the place being read) if read, for a spelling that goes on there; past the
  // end, or at a unit that begins no escape, nothing. A place not read yet is asked for (mMissing).
  const Place* ReadPlace(qsizetype p, bool& cut) {
    if (p >= mText.size()) {
      cut = true;
      return nullptr;
    }
    if (!StartsEscape(mText[p].unicode())) return nullptr;
    const Place& place = mPlaces[static_cast<std::size_t>(p)];
    if (!place.read) {
      mMissing.push_back(p);
      return nullptr;
    }
    cut = cut || place.cut;
    return &place;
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
  qsizetype PercentBody(qsizetype p, bool& cut) { return PercentDigits(p + 1, cut); }

  // The same for a "%" that ends at `q`. Each "25" passed over is a step of the read.
  qsizetype PercentDigits(qsizetype q, bool& cut) {
    while (Hex2(q, cut) == 0x25 && Step()) q += 2;
    return q;
  }

  // A byte percent-encoded at any depth from `p` ("%E9", "%25E9"): its value and end, or -1.
  int PercentByte(qsizetype p, qsizetype& end, bool& cut) {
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
  qsizetype SignEnd(qsizetype p, char16_t sign, bool& cut) {
    const std::optional<char16_t> unit = UnitAt(p, cut);
    if (!unit) return -1;
    if (*unit == sign) return p + 1;
    if (*unit != u'%') return -1;
    qsizetype end = -1;
    return PercentByteAfter(p, PercentBody(p, cut), end, cut) == sign ? end : -1;
  }

  // The width of the backslash at `p`: 1 as it stands, that of its percent-encoding ("%5C",
  // "%255C"), or 0 for none.
  qsizetype BackslashWidth(qsizetype p, bool& cut) {
    const qsizetype end = SignEnd(p, u'\\', cut);
    return end < 0 ? 0 : end - p;
  }

  // The end of the run of backslashes spelled alike (each as it stands, or each the same
  // percent-encoding `width` units long) that starts at `p`, measured once for all its places.
  // A place's run is that of the one spelling of a backslash that stands there (BackslashWidth); a
  // run of another width is measured without keeping it.
  qsizetype BackslashRunEnd(qsizetype p, qsizetype width) {
    if (mRunEnds.empty()) mRunEnds.assign(mText.size(), RunEnd{});
    if (mRunEnds[p].end != 0 && mRunEnds[p].width == width) return mRunEnds[p].end;
    const QStringView sign = mText.mid(p, width);
    qsizetype end = p;
    while (end + width <= mText.size() && mText.mid(end, width) == sign && Step()) end += width;
    for (qsizetype k = p; k < end && mRunEnds[k].end == 0; k += width)
      mRunEnds[k] = {static_cast<std::uint32_t>(end), static_cast<std::uint32_t>(width)};
    return end;
  }

  // The unit of an escape whose `lead` ("\\" or "%") and what repeats it end at `q`, where its "u"
  // stands.
  int EscapedUnitAfter(char16_t lead, qsizetype q, qsizetype& end, bool& cut) {
    const std::optional<char16_t> u = UnitAt(q, cut);
    if (u != u'u' && !(lead == u'%' && u == u'U')) return -1;
    const int value = Hex4(q + 1, cut);
    if (value >= 0) end = q + 5;
    return value;
  }

  // The unit, or surrogate pair, of the escape whose lead ("\\" or "%") and what repeats it end at
  // `q`. A surrogate's half is kept as a token of its own (kUnitMark); a high one is read with the
  // low one of the escape after it, which may be written in any spelling read at that place ("\ud83c
  // %5Cudfb5", "&bsol;ud83c&bsol;udfb5", "\\ud83c\\udfb5"). Behind backslashes (kRunMark), a
  // run of further backslashes before it reads it too.
  void ReadEscapedUnits(char16_t lead, qsizetype q, bool& cut) {
    qsizetype end = 0;
    const int unit = EscapedUnitAfter(lead, q, end, cut);
    if (unit < 0) return;
    const std::uint32_t marks = kUnitMark | (lead == u'\\' ? kRunMark : 0);
    const auto value = static_cast<char16_t>(unit);
    if (!QChar::isSurrogate(value)) {
      Add(value, end, true, marks);
      return;
    }
    Add(value, end, false, marks);
    if (!QChar::isHighSurrogate(value)) return;
    const Place* after = ReadPlace(end, cut);
    if (!after) return;
    for (std::uint32_t k = 0; k < after->count && Step(); ++k) {
      const Token low = mTokens[after->first + k];
      if ((low.marks & kUnitMark) && low.value <= 0xFFFF && QChar::isLowSurrogate(low.value))
        Add(QChar::surrogateToUcs4(value, static_cast<char16_t>(low.value)), low.end, true, marks & kRunMark);
    }
  }

  // A run of backslashes, each `width` units (as it stands, or percent-encoded as in a URL): the
  // backslash itself escaped once or more (two, four, ... of them), and the short escape after the
  // run ("\n", "\\\"", "%5C%22"), or the unit of a "\u" escape.
  void ReadBackslashes(qsizetype at, qsizetype width, bool& cut) {
    const qsizetype runEnd = BackslashRunEnd(at, width);
    for (qsizetype count = 2; at + count * width <= runEnd; count *= 2) Add('\\', at + count * width);
    ReadAfterBackslash(runEnd, cut);
  }

  // The character of a JSON short escape whose letter or sign stands at `p`, after its backslashes:
  // the letter ("n", "t", ...) as it stands or percent-encoded; the sign ('"', "/", "\\") in any
  // spelling read for it (SignsAt: "\\&quot;", "%5C\\/", "&#92;&#92;").
  void ReadShortEscape(qsizetype p, bool& cut) {
    const std::optional<char16_t> unit = UnitAt(p, cut);
    if (!unit) return;
    qsizetype end = p + 1;
    int escape = *unit;
    if (*unit == u'%') escape = PercentByteAfter(p, PercentBody(p, cut), end, cut);
    if (escape >= 0 && IsAsciiAlnum(QChar(static_cast<char16_t>(escape)))) {
      const int value = ShortEscape(static_cast<char16_t>(escape));
      if (value >= 0) Add(static_cast<std::uint32_t>(value), end, false, kRunMark);
    }
    for (const char16_t sign : {u'"', u'/', u'\\'}) {
      const SignEnds signs = SignsAt(p, sign, cut);
      for (int k = 0; k < signs.count; ++k) Add(sign, signs.at[static_cast<std::size_t>(k)]);
    }
  }

  // A byte of a character's UTF-8 sequence after its first, percent-encoded at `p`: its "%" as it
  // stands and encoded again ("%A9", "%25A9"), or in another spelling where an escape begins
  // ("&#37;A9", "\u0025A9"). Its value and end, or -1.
  int ContinuationByte(qsizetype p, qsizetype& end, bool& cut) {
    const int plain = PercentByte(p, end, cut);
    if (IsContinuation(plain)) return plain;
    // The "%" in any spelling read for it ("&#37;", "%26%2337%3B"), and its "25"s after it.
    const SignEnds signs = SignsAt(p, u'%', cut);
    for (int k = 0; k < signs.count; ++k) {
      const qsizetype sign = signs.at[static_cast<std::size_t>(k)];
      qsizetype byteEnd = -1;
      const int value = PercentByteAfter(sign - 1, PercentDigits(sign, cut), byteEnd, cut);
      if (IsContinuation(value)) {
        end = byteEnd;
        return value;
      }
    }
    return -1;
  }

  static bool IsContinuation(int byte) { return byte >= 0x80 && byte <= 0xBF; }

  // The escape of a "%" that stands at `at` (as it stands, or in an escape of its own) and ends at
  // `sign`: the "%" itself encoded once or more ("%25", "%2525"), and what its digits (or "u") after
  // those stand for.
  void ReadPercentAfter(qsizetype at, qsizetype sign, bool& cut) {
    const qsizetype body = PercentDigits(sign, cut);
    for (qsizetype q = sign + 2; q <= body; q += 2) Add('%', q);
    ReadEscapedUnits(u'%', body, cut);
    qsizetype end = 0;
    const int lead = PercentByteAfter(body - 1, body, end, cut);
    if (lead < 0 || lead == 0x25) return;
    if (lead < 0x80) {
      Add(static_cast<std::uint32_t>(lead), end);
      // The sign that opens a JSON escape or an HTML entity, percent-encoded as a URL carries it: a
      // run of them where the "%" stands as itself at `at`, else the one ("&#37;5C").
      if (lead == u'\\') {
        if (sign == at + 1) {
          ReadBackslashes(at, end - at, cut);
        } else {
          ReadAfterBackslash(end, cut);
        }
      }
      if (lead == u'&') ReadEntity(end, cut);
      return;
    }
    Add(kByteToken | static_cast<std::uint32_t>(lead), end);
    // A character's UTF-8 bytes, each percent-encoded.
    char bytes[4] = {static_cast<char>(lead)};
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    std::size_t count = 1;
    while (count < length) {
      const int next = ContinuationByte(end, end, cut);
      if (!IsContinuation(next)) return;
      bytes[count++] = static_cast<char>(next);
    }
    if (length < 2 || rw::text::Utf8SequenceLength(std::string_view(bytes, count), 0) != length) return;
    Add(DecodedChar(std::string_view(bytes, count)), end);
  }

  // An entity whose "&" ends at `p`, that "&" written "&amp;" any number of times: at each depth the
  // name or number that follows (a further "amp;" is the "&" of that depth). Its signs ("&", "#",
  // ";") may be percent-encoded at any depth, as a URL carries them ("%26%23233%3B").
  void ReadEntity(qsizetype p, bool& cut) {
    if (p >= mText.size()) {
      cut = true;
      return;
    }
    const SignEnds numbers = SignsAt(p, u'#', cut);
    for (int k = 0; k < numbers.count; ++k) ReadNumericEntity(numbers.at[static_cast<std::size_t>(k)], cut);
    ReadEntityName(p, cut);
  }

  // A name from `p`, with or without its ";"; without it, any start of the name that names a
  // character beyond ASCII may be meant as it ("&eacutex"). A name for two characters is read with
  // its ";" only, as HTML5 reads it: one token of both, or one blank where both are blanks
  // ("&ThickSpace;"), as the line shows a run of them.
  void ReadEntityName(qsizetype p, bool& cut) {
    char name[kLongestEntityName];
    qsizetype length = 0;
    while (p + length < mText.size() && length < kLongestEntityName && IsAsciiAlnum(mText[p + length])) {
      name[length] = static_cast<char>(mText[p + length].unicode());
      ++length;
    }
    if (p + length >= mText.size()) cut = true;
    Step(static_cast<std::size_t>(length) + 1);  // a look-up in the table for each start of the name
    const SignEnds closed = length > 0 ? SignsAt(p + length, u';', cut) : SignEnds();
    for (qsizetype k = 1; k <= length; ++k) {
      const NamedEntity* entity = EntityNamed(std::string_view(name, k));
      if (!entity) continue;
      const char32_t code = entity->code;
      char32_t second = entity->second;
      if (second != 0 && ShownAsBlank(code) && ShownAsBlank(second)) second = 0;
      if (code >= 0x80 && entity->second == 0) Add(code, p + k, true);
      if (k != length) continue;
      for (int c = 0; c < closed.count; ++c)
        Add(code, closed.at[static_cast<std::size_t>(c)], second == 0, 0, second);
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
    while (p < mText.size() && mText[p] == u'0' && Step()) ++p;
    char32_t value = 0;
    for (; p < mText.size(); ++p) {
      const int digit = rw::text::HexDigitValue(mText[p].unicode());
      if (digit < 0 || static_cast<char32_t>(digit) >= base) break;
      if (value != 0) Add(value, p, true);  // a shorter run of the digits, without a ";"
      value = value * base + static_cast<char32_t>(digit);
      if (value > 0x10FFFF) return;
    }
    if (p >= mText.size()) {
      cut = true;
      if (value != 0) Add(value, p, true);
      return;
    }
    // The whole number with its ";", or without one where none follows: a ";" after it is the
    // entity's, so that a run of entities gives one end each (a run of "&#92;" is a run of
    // backslashes, each one spelling long).
    const SignEnds closed = value != 0 ? SignsAt(p, u';', cut) : SignEnds();
    if (value != 0 && closed.count == 0) Add(value, p, true);
    for (int c = 0; c < closed.count; ++c) Add(value, closed.at[static_cast<std::size_t>(c)], true);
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
      ReadPercentAfter(at, at + 1, cut);
    } else if (unit == u'\\') {
      ReadBackslashes(at, 1, cut);
    } else if (unit == u'&') {
      ReadEntity(at + 1, cut);
    }
    ReadOpened(at, cut);
  }

  QStringView mText;
  // A value's bit in the filter of wanted values: a few hundred values in 8192 bits, so that a
  // value no letter wants is seldom kept.
  static std::size_t FilterBit(std::uint32_t value) { return (value * 2654435761u) >> 19; }

  std::bitset<8192> mWanted;
  std::vector<Place> mPlaces;  // by place, made room for when first asked for
  std::vector<Token> mTokens;  // the places' tokens, each place's together
  std::size_t mWork = 0;       // the tokens read, one for each read, and the reads' steps (Step)
  bool mStopped = false;       // a read went past the bounds: no place is read any more
  std::vector<Token> mMarked;  // the marked tokens of the place being read, each once
  // By place: where its run of backslashes of a width ends (0 unknown).
  struct RunEnd {
    std::uint32_t end = 0;
    std::uint32_t width = 0;
  };
  std::vector<RunEnd> mRunEnds;
  std::vector<Token> mOut;          // the tokens of the place being read
  std::vector<Token> mOpen;         // signs read from escapes at it, whose escapes are still to read
  std::vector<qsizetype> mMissing;  // places its signs stand at that are not read yet
  std::vector<qsizetype> mStack;    // places to read, the last first
};

TokenReader::TokenReader(QStringView text, const std::vector<std::uint32_t>& wanted)
    : mText(text), mReading(std::make_unique<Reading>(text, wanted)) {}

TokenReader::~TokenReader() = default;

std::size_t TokenReader::Work() const { return mReading->Work(); }

std::size_t TokenReader::HeldBytes() const { return mReading->HeldBytes(); }

bool TokenReader::Over() const { return mReading->Over(); }

std::pair<const Token*, const Token*> TokenReader::At(qsizetype at, bool& cut) {
  return mReading->At(at, cut);
}

bool TokenReader::Pairs(qsizetype at) const { return mReading->Pairs(at); }

}  // namespace kel::failure_text
