// The line that says why a cloud request failed, made from the reply and its body.
#include "library/CloudFailureText.h"

#include <algorithm>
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

// One character of a secret and the texts that spell it exactly.
struct Letter {
  char32_t code = 0;
  QString units;                  // as it stands (one unit, or a surrogate pair)
  QString rawUnits;               // as it stands in raw bytes: its UTF-8 bytes from 0x80 up raw
  std::vector<int> unitValues;    // for JSON escapes
  std::vector<int> utf8;          // its bytes, for percent-encoding
  std::vector<int> oneByte;       // its Latin-1 or Windows-1252 byte when that is not ASCII
  std::vector<QString> literals;  // "+" for a blank, "\\t", "&amp;", ...
};

struct SpelledSecret {
  std::vector<Letter> letters;
  const QString* mark;
};

// Spellings of single characters: a blank in form encoding and JSON's short escapes.
constexpr struct {
  char32_t code;
  const char* spelling;
} kLiterals[] = {
    {U' ', "+"},    {U'"', "\\\""}, {U'\\', "\\\\"}, {U'/', "\\/"},  {U'\b', "\\b"},
    {U'\f', "\\f"}, {U'\n', "\\n"}, {U'\r', "\\r"},  {U'\t', "\\t"},
};

// The named character references of HTML that servers' escaping functions write, by character:
// all of HTML 4.01 (the Latin-1 letters and signs, "&quot;", "&amp;", "&lt;", "&gt;", Greek,
// punctuation and the like), "&apos;", and HTML5's names for the ASCII characters and its further
// names for Latin-1 ("&excl;", "&period;", "&half;", ...). Names are case-sensitive.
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
    {0x7D, "rcub"}, {0xA0, "NonBreakingSpace"}, {0xA0, "nbsp"}, {0xA1, "iexcl"}, {0xA2, "cent"}, {0xA3, "pound"},
    {0xA4, "curren"}, {0xA5, "yen"}, {0xA6, "brvbar"}, {0xA7, "sect"}, {0xA8, "Dot"}, {0xA8, "DoubleDot"},
    {0xA8, "die"}, {0xA8, "uml"}, {0xA9, "COPY"}, {0xA9, "copy"}, {0xAA, "ordf"}, {0xAB, "laquo"}, {0xAC, "not"},
    {0xAD, "shy"}, {0xAE, "REG"}, {0xAE, "circledR"}, {0xAE, "reg"}, {0xAF, "macr"}, {0xAF, "strns"}, {0xB0, "deg"},
    {0xB1, "PlusMinus"}, {0xB1, "plusmn"}, {0xB1, "pm"}, {0xB2, "sup2"}, {0xB3, "sup3"}, {0xB4, "DiacriticalAcute"},
    {0xB4, "acute"}, {0xB5, "micro"}, {0xB6, "para"}, {0xB7, "CenterDot"}, {0xB7, "centerdot"}, {0xB7, "middot"},
    {0xB8, "Cedilla"}, {0xB8, "cedil"}, {0xB9, "sup1"}, {0xBA, "ordm"}, {0xBB, "raquo"}, {0xBC, "frac14"},
    {0xBD, "frac12"}, {0xBD, "half"}, {0xBE, "frac34"}, {0xBF, "iquest"}, {0xC0, "Agrave"}, {0xC1, "Aacute"},
    {0xC2, "Acirc"}, {0xC3, "Atilde"}, {0xC4, "Auml"}, {0xC5, "Aring"}, {0xC5, "angst"}, {0xC6, "AElig"},
    {0xC7, "Ccedil"}, {0xC8, "Egrave"}, {0xC9, "Eacute"}, {0xCA, "Ecirc"}, {0xCB, "Euml"}, {0xCC, "Igrave"},
    {0xCD, "Iacute"}, {0xCE, "Icirc"}, {0xCF, "Iuml"}, {0xD0, "ETH"}, {0xD1, "Ntilde"}, {0xD2, "Ograve"},
    {0xD3, "Oacute"}, {0xD4, "Ocirc"}, {0xD5, "Otilde"}, {0xD6, "Ouml"}, {0xD7, "times"}, {0xD8, "Oslash"},
    {0xD9, "Ugrave"}, {0xDA, "Uacute"}, {0xDB, "Ucirc"}, {0xDC, "Uuml"}, {0xDD, "Yacute"}, {0xDE, "THORN"},
    {0xDF, "szlig"}, {0xE0, "agrave"}, {0xE1, "aacute"}, {0xE2, "acirc"}, {0xE3, "atilde"}, {0xE4, "auml"},
    {0xE5, "aring"}, {0xE6, "aelig"}, {0xE7, "ccedil"}, {0xE8, "egrave"}, {0xE9, "eacute"}, {0xEA, "ecirc"},
    {0xEB, "euml"}, {0xEC, "igrave"}, {0xED, "iacute"}, {0xEE, "icirc"}, {0xEF, "iuml"}, {0xF0, "eth"},
    {0xF1, "ntilde"}, {0xF2, "ograve"}, {0xF3, "oacute"}, {0xF4, "ocirc"}, {0xF5, "otilde"}, {0xF6, "ouml"},
    {0xF7, "div"}, {0xF7, "divide"}, {0xF8, "oslash"}, {0xF9, "ugrave"}, {0xFA, "uacute"}, {0xFB, "ucirc"},
    {0xFC, "uuml"}, {0xFD, "yacute"}, {0xFE, "thorn"}, {0xFF, "yuml"}, {0x152, "OElig"}, {0x153, "oelig"},
    {0x160, "Scaron"}, {0x161, "scaron"}, {0x178, "Yuml"}, {0x192, "fnof"}, {0x2C6, "circ"}, {0x2DC, "tilde"},
    {0x391, "Alpha"}, {0x392, "Beta"}, {0x393, "Gamma"}, {0x394, "Delta"}, {0x395, "Epsilon"}, {0x396, "Zeta"},
    {0x397, "Eta"}, {0x398, "Theta"}, {0x399, "Iota"}, {0x39A, "Kappa"}, {0x39B, "Lambda"}, {0x39C, "Mu"},
    {0x39D, "Nu"}, {0x39E, "Xi"}, {0x39F, "Omicron"}, {0x3A0, "Pi"}, {0x3A1, "Rho"}, {0x3A3, "Sigma"}, {0x3A4, "Tau"},
    {0x3A5, "Upsilon"}, {0x3A6, "Phi"}, {0x3A7, "Chi"}, {0x3A8, "Psi"}, {0x3A9, "Omega"}, {0x3B1, "alpha"},
    {0x3B2, "beta"}, {0x3B3, "gamma"}, {0x3B4, "delta"}, {0x3B5, "epsilon"}, {0x3B6, "zeta"}, {0x3B7, "eta"},
    {0x3B8, "theta"}, {0x3B9, "iota"}, {0x3BA, "kappa"}, {0x3BB, "lambda"}, {0x3BC, "mu"}, {0x3BD, "nu"},
    {0x3BE, "xi"}, {0x3BF, "omicron"}, {0x3C0, "pi"}, {0x3C1, "rho"}, {0x3C2, "sigmaf"}, {0x3C3, "sigma"},
    {0x3C4, "tau"}, {0x3C5, "upsilon"}, {0x3C6, "phi"}, {0x3C7, "chi"}, {0x3C8, "psi"}, {0x3C9, "omega"},
    {0x3D1, "thetasym"}, {0x3D2, "upsih"}, {0x3D6, "piv"}, {0x2002, "ensp"}, {0x2003, "emsp"}, {0x2009, "thinsp"},
    {0x200C, "zwnj"}, {0x200D, "zwj"}, {0x200E, "lrm"}, {0x200F, "rlm"}, {0x2013, "ndash"}, {0x2014, "mdash"},
    {0x2018, "lsquo"}, {0x2019, "rsquo"}, {0x201A, "sbquo"}, {0x201C, "ldquo"}, {0x201D, "rdquo"}, {0x201E, "bdquo"},
    {0x2020, "dagger"}, {0x2021, "Dagger"}, {0x2022, "bull"}, {0x2026, "hellip"}, {0x2030, "permil"},
    {0x2032, "prime"}, {0x2033, "Prime"}, {0x2039, "lsaquo"}, {0x203A, "rsaquo"}, {0x203E, "oline"},
    {0x2044, "frasl"}, {0x20AC, "euro"}, {0x2111, "image"}, {0x2118, "weierp"}, {0x211C, "real"}, {0x2122, "trade"},
    {0x2135, "alefsym"}, {0x2190, "larr"}, {0x2191, "uarr"}, {0x2192, "rarr"}, {0x2193, "darr"}, {0x2194, "harr"},
    {0x21B5, "crarr"}, {0x21D0, "lArr"}, {0x21D1, "uArr"}, {0x21D2, "rArr"}, {0x21D3, "dArr"}, {0x21D4, "hArr"},
    {0x2200, "forall"}, {0x2202, "part"}, {0x2203, "exist"}, {0x2205, "empty"}, {0x2207, "nabla"}, {0x2208, "isin"},
    {0x2209, "notin"}, {0x220B, "ni"}, {0x220F, "prod"}, {0x2211, "sum"}, {0x2212, "minus"}, {0x2217, "lowast"},
    {0x221A, "radic"}, {0x221D, "prop"}, {0x221E, "infin"}, {0x2220, "ang"}, {0x2227, "and"}, {0x2228, "or"},
    {0x2229, "cap"}, {0x222A, "cup"}, {0x222B, "int"}, {0x2234, "there4"}, {0x223C, "sim"}, {0x2245, "cong"},
    {0x2248, "asymp"}, {0x2260, "ne"}, {0x2261, "equiv"}, {0x2264, "le"}, {0x2265, "ge"}, {0x2282, "sub"},
    {0x2283, "sup"}, {0x2284, "nsub"}, {0x2286, "sube"}, {0x2287, "supe"}, {0x2295, "oplus"}, {0x2297, "otimes"},
    {0x22A5, "perp"}, {0x22C5, "sdot"}, {0x2308, "lceil"}, {0x2309, "rceil"}, {0x230A, "lfloor"}, {0x230B, "rfloor"},
    {0x2329, "lang"}, {0x232A, "rang"}, {0x25CA, "loz"}, {0x2660, "spades"}, {0x2663, "clubs"}, {0x2665, "hearts"},
    {0x2666, "diams"},
};
// clang-format on

// The character's byte in the one-byte encodings servers fall back to: Latin-1, or Windows-1252
// for the letters it adds ("\u20ac" is 0x80); -1 for one that neither holds.
int OneByteValue(char32_t code) {
  if (code <= 0xFF) return static_cast<int>(code);
  for (int byte = 0x80; byte < 0xA0; ++byte) {
    if (rw::text::FromWindows1252(static_cast<unsigned char>(byte)) == code) return byte;
  }
  return -1;
}

// The spellings of one character: `units` is one UTF-16 unit or a surrogate pair.
Letter SpellLetter(QStringView units) {
  Letter letter;
  letter.units = units.toString();
  letter.code = units.size() == 2 ? QChar::surrogateToUcs4(units[0], units[1]) : units[0].unicode();
  for (const QChar unit : letter.units) letter.unitValues.push_back(unit.unicode());
  for (const char byte : letter.units.toUtf8()) {
    const auto value = static_cast<unsigned char>(byte);
    letter.utf8.push_back(value);
    letter.rawUnits.append(QChar(static_cast<char16_t>(value < 0x80 ? value : kRawByteBase + value)));
  }
  if (const int byte = OneByteValue(letter.code); byte >= 0x80) letter.oneByte.push_back(byte);
  for (const auto& literal : kLiterals) {
    if (literal.code == letter.code) letter.literals.push_back(QLatin1String(literal.spelling));
  }
  for (const auto& entity : kEntities) {
    if (entity.code == letter.code)
      letter.literals.push_back(QLatin1Char('&') + QLatin1String(entity.name) + QLatin1Char(';'));
  }
  return letter;
}

// "?", which one-byte encoders write for a character they cannot hold.
const Letter& QuestionMark() {
  static const Letter mark = SpellLetter(u"?");
  return mark;
}

SpelledSecret Spell(const SecretForm& secret) {
  SpelledSecret spelled{{}, &secret.mark};
  const QStringView text = secret.text;
  for (qsizetype i = 0; i < text.size();) {
    const qsizetype n = CharUnits(text, i);
    spelled.letters.push_back(SpellLetter(text.mid(i, n)));
    i += n;
  }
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

// Each value as `prefix` and `digits` hexadecimal digits in either case: "%c3%A4" for the bytes
// C3 A4, "\u00e4" for the unit E4.
void MatchHexEscapes(QStringView text, qsizetype at, QLatin1String prefix, int digits,
                     const std::vector<int>& values, Ends& ends) {
  qsizetype p = at;
  for (const int value : values) {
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
    if (read != value) return;
  }
  ends.at.push_back(p);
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

// Where the spellings of `letter` starting at `at` end. `rawBytes` says the text carries its bytes
// from 0x80 up raw (kRawByteBase): the letter as it stands is its UTF-8 bytes, or its one byte.
void LetterEnds(QStringView text, qsizetype at, const Letter& letter, bool rawBytes, Ends& ends) {
  MatchLiteral(text, at, rawBytes ? letter.rawUnits : letter.units, ends);
  if (rawBytes && !letter.oneByte.empty() && at < text.size() &&
      text[at].unicode() == kRawByteBase + letter.oneByte.front())
    ends.at.push_back(at + 1);
  for (const QString& literal : letter.literals) MatchLiteral(text, at, literal, ends);
  MatchHexEscapes(text, at, QLatin1String("%"), 2, letter.utf8, ends);
  if (!letter.oneByte.empty()) MatchHexEscapes(text, at, QLatin1String("%"), 2, letter.oneByte, ends);
  MatchHexEscapes(text, at, QLatin1String("\\u"), 4, letter.unitValues, ends);
  MatchNumericEntity(text, at, letter.code, ends);
  if (letter.code > 0xFF) {
    // Latin-1 holds no such letter: an encoder wrote "?" in its place, once for the character or,
    // as Qt's Latin-1 does, once for each UTF-16 unit.
    Ends marks;
    LetterEnds(text, at, QuestionMark(), rawBytes, marks);
    ends.cut = ends.cut || marks.cut;
    ends.at.insert(ends.at.end(), marks.at.begin(), marks.at.end());
    if (letter.units.size() == 2) {
      for (const qsizetype place : marks.at) LetterEnds(text, place, QuestionMark(), rawBytes, ends);
    }
  }
}

// A secret spelled in the text from `at` to `end`, or `cut` when the text ends inside one.
struct Match {
  qsizetype end = -1;
  const QString* mark = nullptr;
  bool cut = false;
};

// The longest secret spelled from `at`: each letter in any of its spellings, in any mix. The places
// reachable after each letter are kept as a set, so a text that fits two spellings costs no more
// than the letters times the places.
Match SecretAt(QStringView text, qsizetype at, const std::vector<SpelledSecret>& secrets, bool rawBytes) {
  Match best;
  for (const SpelledSecret& secret : secrets) {
    std::vector<qsizetype> places{at};
    for (const Letter& letter : secret.letters) {
      Ends ends;
      for (const qsizetype place : places) LetterEnds(text, place, letter, rawBytes, ends);
      best.cut = best.cut || ends.cut;
      std::sort(ends.at.begin(), ends.at.end());
      ends.at.erase(std::unique(ends.at.begin(), ends.at.end()), ends.at.end());
      places = std::move(ends.at);
      if (places.empty()) break;
    }
    if (!places.empty() && !secret.letters.empty() && places.back() > best.end) {
      best.end = places.back();
      best.mark = secret.mark;
    }
  }
  return best;
}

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
  // Secrets are looked for in the whole text given, so that one that starts in the head is seen
  // whole; a text that is itself the head of a longer one may end inside one.
  const bool isHead = more;
  if (head.size() < text.size()) more = true;
  LineBuilder line;
  for (qsizetype i = 0; i < head.size() && line.size() <= kServerTextBound;) {
    const Match secret = SecretAt(text, i, spelled, rawBytes);
    if (secret.end > head.size() || (secret.end < 0 && secret.cut && isHead)) {
      more = true;  // a secret running past what is examined: left out with the rest
      break;
    }
    if (secret.end > i) {
      line.AddMark(*secret.mark);
      i = secret.end;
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
