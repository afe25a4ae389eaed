// The line that says why a cloud request failed, made from the reply and its body.
#include "library/CloudFailureText.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "library/CloudUploadAnswer.h"
#include "platform/Text.h"

namespace kel {

namespace {

// How much of a server's text is looked at: enough for a line after runs of blanks are folded.
constexpr int kHeadChars = 4 * kServerTextBound;
constexpr int kHeadBytes = 4 * kHeadChars;

bool Unprintable(char32_t c) {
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

// One ASCII character of a secret and the texts that spell it exactly, besides the character
// itself, its percent-encoding, its JSON escape and its numeric entities.
struct Letter {
  char16_t code = 0;
  std::vector<QString> literals;  // "+" for a blank, "\\t", "&amp;", ...
};

// The most units one letter beyond ASCII takes in a spelling servers write: a letter of four UTF-8
// bytes percent-encoded twice ("%25F0%259F%2598%2580"), an entity escaped twice ("&amp;lstrok;") or
// with many zeros ("&#0000000233;"), its bytes read in a one-byte encoding and encoded again.
constexpr qsizetype kRunUnitsPerLetter = 24;

// The most units a spelling of one ASCII character takes, or a look at one: "&DiacriticalGrave;",
// "&#x" and eight digits and ";".
constexpr qsizetype kLetterReach = 32;

// A piece of a secret: one ASCII character, or a run of `run` letters beyond ASCII that stand
// together (see SecretFinder).
struct Piece {
  Letter letter;
  int run = 0;
};

struct SpelledSecret {
  std::vector<Piece> pieces;
  const QString* mark;
  qsizetype reach = 0;  // the most units a spelling of it, or a look at one, takes
};

// Spellings of single characters: a blank in form encoding and JSON's short escapes.
constexpr struct {
  char32_t code;
  const char* spelling;
} kLiterals[] = {
    {U' ', "+"},    {U'"', "\\\""}, {U'\\', "\\\\"}, {U'/', "\\/"},  {U'\b', "\\b"},
    {U'\f', "\\f"}, {U'\n', "\\n"}, {U'\r', "\\r"},  {U'\t', "\\t"},
};

// The named character references of HTML that servers' escaping functions write for ASCII
// characters: HTML 4.01's ("&quot;", "&amp;", "&lt;", "&gt;"), "&apos;", and HTML5's ("&excl;",
// "&period;", "&Tab;", ...). Names are case-sensitive. Letters beyond ASCII need no names: a run
// of them is found whatever its spelling (SecretFinder).
// clang-format off
constexpr struct {
  char32_t code;
  const char* name;
} kEntities[] = {
    {0x9, "Tab"}, {0xA, "NewLine"}, {0x21, "excl"}, {0x22, "QUOT"}, {0x22, "quot"}, {0x23, "num"}, {0x24, "dollar"},
    {0x25, "percnt"}, {0x26, "AMP"}, {0x26, "amp"}, {0x27, "apos"}, {0x28, "lpar"}, {0x29, "rpar"}, {0x2A, "ast"},
    {0x2A, "midast"}, {0x2B, "plus"}, {0x2C, "comma"}, {0x2E, "period"}, {0x2F, "sol"}, {0x3A, "colon"},
    {0x3B, "semi"}, {0x3C, "LT"}, {0x3C, "lt"}, {0x3D, "equals"}, {0x3E, "GT"}, {0x3E, "gt"}, {0x3F, "quest"},
    {0x40, "commat"}, {0x5B, "lbrack"}, {0x5B, "lsqb"}, {0x5C, "bsol"}, {0x5D, "rbrack"}, {0x5D, "rsqb"},
    {0x5E, "Hat"}, {0x5F, "UnderBar"}, {0x5F, "lowbar"}, {0x60, "DiacriticalGrave"}, {0x60, "grave"},
    {0x7B, "lbrace"}, {0x7B, "lcub"}, {0x7C, "VerticalLine"}, {0x7C, "verbar"}, {0x7C, "vert"}, {0x7D, "rbrace"},
    {0x7D, "rcub"},
};
// clang-format on

// The spellings of one ASCII character.
Letter SpellLetter(char16_t code) {
  Letter letter;
  letter.code = code;
  for (const auto& literal : kLiterals) {
    if (literal.code == code) letter.literals.push_back(QLatin1String(literal.spelling));
  }
  for (const auto& entity : kEntities) {
    if (entity.code == code)
      letter.literals.push_back(QLatin1Char('&') + QLatin1String(entity.name) + QLatin1Char(';'));
  }
  return letter;
}

// The secret as ASCII characters and runs of letters beyond ASCII (a surrogate pair is one letter).
SpelledSecret Spell(const SecretForm& secret) {
  SpelledSecret spelled{{}, &secret.mark};
  const QStringView text = secret.text;
  for (qsizetype i = 0; i < text.size();) {
    const qsizetype n = CharUnits(text, i);
    if (text[i].unicode() < 0x80) {
      spelled.pieces.push_back({SpellLetter(text[i].unicode()), 0});
    } else if (!spelled.pieces.empty() && spelled.pieces.back().run > 0) {
      ++spelled.pieces.back().run;
    } else {
      spelled.pieces.push_back({{}, 1});
    }
    i += n;
  }
  for (const Piece& piece : spelled.pieces)
    spelled.reach += piece.run > 0 ? kRunUnitsPerLetter * (piece.run + 2) : kLetterReach;
  return spelled;
}

// Compares `spelling` with the text at `at`.
void MatchLiteral(QStringView text, qsizetype at, QStringView spelling, Ends& ends) {
  for (qsizetype k = 0; k < spelling.size(); ++k) {
    if (at + k >= text.size()) {
      ends.cut = true;
      return;
    }
    if (text[at + k] != spelling[k]) return;
  }
  ends.at.push_back(at + spelling.size());
}

// The value as `prefix` and `digits` hexadecimal digits in either case: "%2f" or "%2F" for "/",
// "\u002F" for the same.
void MatchHexEscapes(QStringView text, qsizetype at, QLatin1String prefix, int digits, int value,
                     Ends& ends) {
  qsizetype p = at;
  int read = 0;
  for (qsizetype k = 0; k < prefix.size() + digits; ++k, ++p) {
    if (p >= text.size()) {
      ends.cut = true;
      return;
    }
    if (k < prefix.size()) {
      if (text[p] != QLatin1Char(prefix[k])) return;
      continue;
    }
    const int digit = rw::text::HexDigitValue(text[p].unicode());
    if (digit < 0) return;
    read = read * 16 + digit;
  }
  if (read == value) ends.at.push_back(p);
}

// An HTML numeric character reference naming `code`: "&#228;", "&#xE4;", "&#X00e4;", or without its
// ";" ("&#228s" reads as the letter and "s"). Without the ";" every run of digits that names the
// letter ends a spelling, also where more digits follow ("&#xE4a" may be meant as the letter and
// "a"): a reader of the line could take it so.
void MatchNumericEntity(QStringView text, qsizetype at, char32_t code, Ends& ends) {
  constexpr int kMaxDigits = 8;
  qsizetype p = at;
  for (const char c : {'&', '#'}) {
    if (p >= text.size()) {
      ends.cut = true;
      return;
    }
    if (text[p++] != QLatin1Char(c)) return;
  }
  if (p >= text.size()) {
    ends.cut = true;
    return;
  }
  const bool hex = text[p] == QLatin1Char('x') || text[p] == QLatin1Char('X');
  if (hex) ++p;
  const char32_t base = hex ? 16 : 10;
  char32_t value = 0;
  int count = 0;
  for (; p < text.size() && count < kMaxDigits; ++p, ++count) {
    const int digit = rw::text::HexDigitValue(text[p].unicode());
    if (digit < 0 || static_cast<char32_t>(digit) >= base) break;
    value = value * base + static_cast<char32_t>(digit);
    if (value == code) ends.at.push_back(p + 1);
  }
  if (p >= text.size()) {
    ends.cut = ends.cut || value <= code;  // more digits could still name it
    return;
  }
  if (count > 0 && value == code && text[p] == QLatin1Char(';')) ends.at.push_back(p + 1);
}

// Where the spellings of the ASCII character `letter` starting at `at` end.
void LetterEnds(QStringView text, qsizetype at, const Letter& letter, Ends& ends) {
  MatchLiteral(text, at, QStringView(&letter.code, 1), ends);
  for (const QString& literal : letter.literals) MatchLiteral(text, at, literal, ends);
  MatchHexEscapes(text, at, QLatin1String("%"), 2, letter.code, ends);
  MatchHexEscapes(text, at, QLatin1String("\\u"), 4, letter.code, ends);
  MatchNumericEntity(text, at, letter.code, ends);
}

// Whether a unit may stand in a spelling of letters beyond ASCII: any unit beyond ASCII, and any
// ASCII sign but a blank, a control character and the signs that end a value in a server's text
// (quotation marks, brackets, "=", ",", ":", "/", "@", "+" for a blank, ...), none of which a
// letter's spelling holds.
bool RunUnit(QChar unit) {
  const char16_t code = unit.unicode();
  if (code >= 0x80) return true;
  if (code <= 0x20 || code == 0x7F) return false;
  return std::u16string_view(u"\"'`<>()[]{},:=/@|!.+").find(code) == std::u16string_view::npos;
}

// Whether a unit can begin a spelling of a letter beyond ASCII, as every spelling servers write
// does: a unit beyond ASCII (the letter, its bytes in another encoding or encoded twice, what they
// decode to), "%" (percent-encoding), "&" (an entity), "\\" (a JSON escape), or "?" (what a one-byte
// encoder writes for a letter it cannot hold).
bool RunStart(QChar unit) {
  const char16_t code = unit.unicode();
  return code >= 0x80 || code == u'%' || code == u'&' || code == u'\\' || code == u'?';
}

bool IsHex(QChar unit) { return rw::text::HexDigitValue(unit.unicode()) >= 0; }

bool IsAsciiAlnum(QChar unit) { return unit.unicode() < 0x80 && unit.isLetterOrNumber(); }

// The end of the piece of a spelling of letters beyond ASCII that starts at `at`, as servers write
// them: a unit beyond ASCII; "%" and two hexadecimal digits, also percent-encoded again ("%25C3");
// an entity, named or numeric, with or without its ";", also escaped again ("&amp;eacute;"); a JSON
// escape, also escaped again ("\\u00e9"); "?". -1 where none starts there; `cut` is set where the
// text ends inside one.
qsizetype SpellingPieceEnd(QStringView text, qsizetype at, bool& cut) {
  const qsizetype size = text.size();
  const char16_t code = text[at].unicode();
  if (code >= 0x80 || code == u'?') return at + 1;
  qsizetype p = at + 1;
  if (code == u'%') {
    while (p - at < kRunUnitsPerLetter && p + 3 < size && text[p] == u'2' && text[p + 1] == u'5' &&
           IsHex(text[p + 2]) && IsHex(text[p + 3]))
      p += 2;
    if (p + 2 > size) {
      cut = true;
      return -1;
    }
    return IsHex(text[p]) && IsHex(text[p + 1]) ? p + 2 : -1;
  }
  if (code == u'\\') {
    while (p - at < kRunUnitsPerLetter && p < size && text[p] == u'\\') ++p;
    if (p + 5 > size) {
      cut = true;
      return -1;
    }
    if (text[p] != u'u') return -1;
    for (qsizetype k = 1; k <= 4; ++k) {
      if (!IsHex(text[p + k])) return -1;
    }
    return p + 5;
  }
  if (code != u'&') return -1;
  while (p - at < kRunUnitsPerLetter && text.mid(p).startsWith(u"amp;")) p += 4;
  if (p < size && text[p] == u'#') {
    ++p;
    if (p < size && (text[p] == u'x' || text[p] == u'X')) ++p;
  }
  const qsizetype name = p;
  while (p < size && p - at < kRunUnitsPerLetter && IsAsciiAlnum(text[p])) ++p;
  if (p >= size) cut = true;
  if (p == name) return -1;
  return p < size && text[p] == u';' ? p + 1 : p;
}

// A run of `count` letters beyond ASCII, rather than each spelling of each letter, stands as a
// stretch of the text that begins with RunStart and is between one unit per three letters (two or
// three letters' one-byte bytes may decode as one character of UTF-8: "\u00df\u00b0" as DF B0 is
// U+07F0; one unit per letter in raw bytes) and kRunUnitsPerLetter units per letter long; it never
// ends between the units of a surrogate pair.
struct RunBounds {
  qsizetype least;
  qsizetype most;

  RunBounds(int count, bool rawBytes)
      : least(rawBytes ? count : (count + 2) / 3), most(kRunUnitsPerLetter * count) {}
};

// How many letters beyond ASCII the piece of a spelling that begins with `unit` may hold at most:
// one for an escape, "?" or a raw byte; for a decoded character, the bytes of its UTF-8 (two or
// three one-byte letters may happen to be one character's bytes; a surrogate pair is four bytes).
qsizetype LettersHeld(QChar unit, bool rawBytes) {
  const char16_t code = unit.unicode();
  if (code < 0x80 || rawBytes) return 1;
  if (code < 0x800 || unit.isSurrogate()) return 2;
  return 3;
}

bool SplitsPair(QStringView text, qsizetype end) {
  return end > 0 && end < text.size() && text[end].isLowSurrogate() && text[end - 1].isHighSurrogate();
}

// A spelling found: where it ends (-1 for none), and whether the text ends inside one that fits as
// far as it goes.
struct Found {
  qsizetype end = -1;
  bool cut = false;
};

// Where a secret is spelled in a text: each ASCII character in any of its spellings and each run of
// letters beyond ASCII as a stretch (RunBounds), in any mix. What the rest of the secret from a
// piece and a place gives is worked out once and kept, so a text of near-matches that fits many
// spellings from many places costs at most the pieces times the places (times a run's bound).
class SecretFinder {
 public:
  SecretFinder(QStringView text, const SpelledSecret& secret, bool rawBytes)
      : mText(text), mSecret(&secret), mRawBytes(rawBytes), mKnown(secret.pieces.size()) {}

  // The longest spelling of the secret from `at`. The first piece is looked at once per place
  // anyway: what it gives is not kept.
  Found At(qsizetype at) {
    if (mSecret->pieces.empty()) return {};
    return Spelled(0, at);
  }

 private:
  // What the pieces from `piece` on give from `at`, kept as one number: 0 before it is worked out,
  // else the end plus 2, with the top bit for `cut`. A piece's places are made room for when it is
  // first reached, so a text that never spells the start of the secret costs no room.
  static constexpr std::uint32_t kCut = 0x80000000u;

  Found Rest(std::size_t piece, qsizetype at) {
    if (piece == mSecret->pieces.size()) return {at, false};
    std::vector<std::uint32_t>& known = mKnown[piece];
    if (known.empty()) known.assign(mText.size() + 1, 0);
    if (known[at] == 0) {
      const Found found = Spelled(piece, at);
      known[at] = static_cast<std::uint32_t>(found.end + 2) | (found.cut ? kCut : 0);
    }
    return {static_cast<qsizetype>(known[at] & ~kCut) - 2, (known[at] & kCut) != 0};
  }

  Found Spelled(std::size_t piece, qsizetype at) {
    const Piece& spelled = mSecret->pieces[piece];
    Found found;
    const auto then = [&](qsizetype end) {
      const Found rest = Rest(piece + 1, end);
      found.end = std::max(found.end, rest.end);
      found.cut = found.cut || rest.cut;
    };
    if (spelled.run == 0) {
      Ends ends;
      LetterEnds(mText, at, spelled.letter, ends);
      found.cut = ends.cut;
      for (const qsizetype end : ends.at) then(end);
      return found;
    }
    if (at >= mText.size()) return {-1, true};  // the text ends where the run would begin
    if (!RunStart(mText[at])) return found;
    const RunBounds bounds(spelled.run, mRawBytes);
    if (piece + 1 == mSecret->pieces.size()) {
      // A run that ends the secret has nothing after it to bound it: it takes the pieces of
      // spellings servers write (SpellingPieceEnd), as many as its bound allows, so that the sign
      // after them stays readable. A secret of such letters only is such a stretch anywhere. The
      // pieces must be able to hold the letters, so that a lone "?" or character beyond ASCII
      // beside a secret of several such letters stays readable: an escape, "?" or raw byte holds
      // one; a decoded character as many as the bytes of its UTF-8, which one-byte letters may be.
      qsizetype p = at;
      qsizetype letters = 0;
      while (p < mText.size()) {
        const qsizetype end = SpellingPieceEnd(mText, p, found.cut);
        if (end < 0 || end - at > bounds.most) break;
        letters += LettersHeld(mText[p], mRawBytes);
        p = end;
        if (letters >= spelled.run && p - at >= bounds.least && !SplitsPair(mText, p)) found.end = p;
      }
      found.cut = found.cut || p >= mText.size();  // the text may go on with it
      return found;
    }
    // A run followed by an ASCII character of the secret is any stretch of RunUnit units: that
    // character bounds it, and between the two the text spells the letters whatever its way. Where
    // the secret begins with such letters, the stretch begins at the first sign that RunUnit units
    // join to the rest: a little more of the text may be hidden, never less than the secret.
    qsizetype stop = at;
    while (stop < mText.size() && stop < at + bounds.most && RunUnit(mText[stop])) ++stop;
    found.cut = stop == mText.size() && stop < at + bounds.most;  // the text may go on with it
    for (qsizetype end = at + bounds.least; end <= stop; ++end) {
      if (!SplitsPair(mText, end)) then(end);
    }
    return found;
  }

  QStringView mText;
  const SpelledSecret* mSecret;
  bool mRawBytes;
  std::vector<std::vector<std::uint32_t>> mKnown;  // by piece and place (see Rest)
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

Shown ShownAt(QStringView text, qsizetype at, bool rawBytes) {
  Shown shown;
  shown.units[0] = QChar::ReplacementCharacter;
  if (rawBytes && IsRawByte(text[at])) {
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

// The first `count` characters as ShownAt reads them.
QStringView HeadOf(QStringView text, qsizetype count, bool rawBytes) {
  if (!rawBytes) return Head(text, count);
  qsizetype at = 0;
  for (qsizetype chars = 0; at < text.size() && chars < count; ++chars) {
    const qsizetype n =
        IsRawByte(text[at]) ? std::max<qsizetype>(RawSequence(text, at), 1) : CharUnits(text, at);
    at += n;
  }
  return text.left(at);
}

// LineSafeText, for a text that carries its bytes from 0x80 up raw (kRawByteBase) when `rawBytes`.
QString SafeLine(QStringView text, bool more, const std::vector<SecretForm>& secrets, bool rawBytes) {
  std::vector<SpelledSecret> spelled;
  spelled.reserve(secrets.size());
  for (const SecretForm& secret : secrets) spelled.push_back(Spell(secret));
  const QStringView head = HeadOf(text, kHeadChars, rawBytes);
  // Secrets are looked for beyond the head as far as one that starts in it may reach, so that it is
  // seen whole; a text that is itself the head of a longer one may end inside one.
  qsizetype reach = 0;
  for (const SpelledSecret& secret : spelled) reach = std::max(reach, secret.reach);
  const QStringView searched = text.left(head.size() + reach);
  std::vector<SecretFinder> finders;
  finders.reserve(spelled.size());
  for (const SpelledSecret& secret : spelled) finders.emplace_back(searched, secret, rawBytes);
  const bool isHead = more;
  if (head.size() < text.size()) more = true;
  LineBuilder line;
  for (qsizetype i = 0; i < head.size() && line.size() <= kServerTextBound;) {
    // The longest secret spelled from here (the first given of equal ones).
    qsizetype end = -1;
    const QString* mark = nullptr;
    bool cut = false;
    for (std::size_t k = 0; k < spelled.size(); ++k) {
      const Found found = finders[k].At(i);
      cut = cut || found.cut;
      if (found.end > end) {
        end = found.end;
        mark = spelled[k].mark;
      }
    }
    if (end > head.size() || (end < 0 && cut && isHead)) {
      more = true;  // a secret running past what is examined: left out with the rest
      break;
    }
    if (end > i) {
      line.AddMark(*mark);
      i = end;
      continue;
    }
    const Shown shown = ShownAt(head, i, rawBytes);
    line.AddChar(shown.View(), shown.code);
    i += shown.size;
  }
  if (line.Cut(kServerTextBound)) more = true;
  QString result = line.Take();
  if (more) result += QStringLiteral("...");
  return result;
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
  return SafeLine(WithRawBytes(bytes), more, secrets, true);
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

QString LineSafeText(QStringView text, bool more, const std::vector<SecretForm>& secrets) {
  return SafeLine(text, more, secrets, false);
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
    return (QStringLiteral("The cloud server refused the request: ") + status + Quoted(ReplyMessage(body, secrets)))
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
  if (code.isValid() && code.toInt() != 200) text += QStringLiteral(" (") + HttpStatusText(reply, secrets) + ')';
  return (text + Quoted(ReplyMessage(body, secrets))).toStdString();
}

}  // namespace kel
