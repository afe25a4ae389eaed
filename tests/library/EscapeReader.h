// A reader of escaped texts for the password tests, written apart from the failure line's search so
// that the tests check a line by other means than the code that made it: it reads a text's escapes
// level by level, each kind in any order, and looks for the password in every reading.
#pragma once

#include <gtest/gtest.h>

#include <QChar>
#include <QString>
#include <QStringView>
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace escape_reader {

// A text as code points; a lone surrogate is kept as its own code point, so that a JSON escape of a
// pair's high half and a later reading's low half can still make the pair.
using Text = std::u32string;

inline Text CodePoints(QStringView text) {
  Text out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      out += QChar::surrogateToUcs4(text[i], text[i + 1]);
      ++i;
    } else {
      out += text[i].unicode();
    }
  }
  return out;
}

// The text for a message; a lone surrogate as U+FFFD.
inline QString Shown(const Text& text) {
  QString out;
  for (const char32_t c : text) {
    if (c >= 0xD800 && c <= 0xDFFF) {
      out += QChar(QChar::ReplacementCharacter);
    } else {
      out += QString::fromUcs4(&c, 1);
    }
  }
  return out;
}

// Each high surrogate directly followed by a low one made the character they stand for.
inline Text PairsJoined(const Text& text) {
  if (std::none_of(text.begin(), text.end(), [](char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }))
    return text;
  Text out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      out += 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

inline int HexDigit(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// The value of `count` hexadecimal digits at `at`, or -1.
inline long HexAt(const Text& text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return -1;
  long value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    const int digit = HexDigit(text[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// The length of the well-formed UTF-8 character that starts at `at`, or 0 (Unicode's table of
// well-formed byte sequences: no overlong form, no surrogate, nothing past U+10FFFF).
inline std::size_t Utf8Length(const std::vector<unsigned char>& bytes, std::size_t at) {
  const unsigned char b = bytes[at];
  if (b < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > bytes.size()) return 0;
  if (bytes[at + 1] < low || bytes[at + 1] > high) return 0;
  for (std::size_t i = at + 2; i < at + length; ++i) {
    if (bytes[i] < 0x80 || bytes[i] > 0xBF) return 0;
  }
  return length;
}

inline char32_t Utf8Decoded(const std::vector<unsigned char>& bytes, std::size_t at, std::size_t length) {
  if (length == 1) return bytes[at];
  char32_t code = bytes[at] & (0xFF >> (length + 1));
  for (std::size_t i = at + 1; i < at + length; ++i) code = (code << 6) | (bytes[i] & 0x3F);
  return code;
}

// One level of percent-encoding read: "%uXXXX" as that UTF-16 unit, each run of "%XX" as the UTF-8
// it spells; for a form's value also "+" as a blank. A byte that no well-formed character of the run
// takes in stays as it is written, so that a later reading may join it to the rest of its character
// (a letter's first byte escaped once more than the next).
inline Text PercentRead(const Text& text, bool form) {
  if (text.find('%') == Text::npos && (!form || text.find('+') == Text::npos)) return text;
  Text out;
  for (std::size_t i = 0; i < text.size();) {
    if (form && text[i] == '+') {
      out += ' ';
      ++i;
      continue;
    }
    if (text[i] != '%') {
      out += text[i++];
      continue;
    }
    if (i + 1 < text.size() && (text[i + 1] == 'u' || text[i + 1] == 'U')) {
      const long unit = HexAt(text, i + 2, 4);
      if (unit >= 0) {
        out += static_cast<char32_t>(unit);
        i += 6;
        continue;
      }
    }
    std::vector<unsigned char> bytes;
    std::size_t end = i;
    for (long byte; end < text.size() && text[end] == '%' && (byte = HexAt(text, end + 1, 2)) >= 0; end += 3)
      bytes.push_back(static_cast<unsigned char>(byte));
    if (bytes.empty()) {
      out += text[i++];
      continue;
    }
    for (std::size_t b = 0; b < bytes.size();) {
      const std::size_t length = Utf8Length(bytes, b);
      if (length == 0) {
        out.append(text, i + 3 * b, 3);
        ++b;
        continue;
      }
      out += Utf8Decoded(bytes, b, length);
      b += length;
    }
    i = end;
  }
  return PairsJoined(out);
}

// The named character references of HTML5 (the WHATWG table, as Python's html.entities.html5
// holds it) that the tests' texts use: every name of an ASCII sign, the letters beyond ASCII and
// the blanks and invisible characters of those texts, and the two that stand for two characters
// there. `bare` marks the names of letters beyond ASCII that HTML5 also reads without their ";"
// (the names of ASCII signs are read with it only, as the failure line reads them).
struct Entity {
  std::u32string_view name;
  std::u32string_view text;
  bool bare = false;
};
inline constexpr Entity kEntities[] = {
    {U"AMP", U"&"},
    {U"DiacriticalGrave", U"`"},
    {U"GT", U">"},
    {U"Hat", U"^"},
    {U"LT", U"<"},
    {U"MediumSpace", U"\u205F"},
    {U"NegativeMediumSpace", U"\u200B"},
    {U"NegativeThickSpace", U"\u200B"},
    {U"NegativeThinSpace", U"\u200B"},
    {U"NegativeVeryThinSpace", U"\u200B"},
    {U"NewLine", U"\n"},
    {U"NoBreak", U"\u2060"},
    {U"NonBreakingSpace", U"\u00A0"},
    {U"Pcy", U"\u041F"},
    {U"QUOT", U"\""},
    {U"Tab", U"\t"},
    {U"ThickSpace", U"\u205F\u200A"},
    {U"ThinSpace", U"\u2009"},
    {U"UnderBar", U"_"},
    {U"VerticalLine", U"|"},
    {U"VeryThinSpace", U"\u200A"},
    {U"ZeroWidthSpace", U"\u200B"},
    {U"acy", U"\u0430"},
    {U"amp", U"&"},
    {U"apos", U"'"},
    {U"ast", U"*"},
    {U"auml", U"\u00E4", true},
    {U"bsol", U"\\"},
    {U"colon", U":"},
    {U"comma", U","},
    {U"commat", U"@"},
    {U"dollar", U"$"},
    {U"eacute", U"\u00E9", true},
    {U"egrave", U"\u00E8", true},
    {U"emsp", U"\u2003"},
    {U"ensp", U"\u2002"},
    {U"equals", U"="},
    {U"excl", U"!"},
    {U"fjlig", U"fj"},
    {U"grave", U"`"},
    {U"gt", U">"},
    {U"hairsp", U"\u200A"},
    {U"lbrace", U"{"},
    {U"lbrack", U"["},
    {U"lcub", U"{"},
    {U"lcy", U"\u043B"},
    {U"lowbar", U"_"},
    {U"lpar", U"("},
    {U"lsqb", U"["},
    {U"lt", U"<"},
    {U"midast", U"*"},
    {U"nbsp", U"\u00A0", true},
    {U"num", U"#"},
    {U"ocy", U"\u043E"},
    {U"ouml", U"\u00F6", true},
    {U"percnt", U"%"},
    {U"period", U"."},
    {U"plus", U"+"},
    {U"quest", U"?"},
    {U"quot", U"\""},
    {U"rbrace", U"}"},
    {U"rbrack", U"]"},
    {U"rcub", U"}"},
    {U"rcy", U"\u0440"},
    {U"rpar", U")"},
    {U"rsqb", U"]"},
    {U"semi", U";"},
    {U"shy", U"\u00AD", true},
    {U"softcy", U"\u044C"},
    {U"sol", U"/"},
    {U"szlig", U"\u00DF", true},
    {U"thinsp", U"\u2009"},
    {U"ucirc", U"\u00FB", true},
    {U"uuml", U"\u00FC", true},
    {U"verbar", U"|"},
    {U"vert", U"|"},
    {U"zwj", U"\u200D"},
    {U"zwnj", U"\u200C"},
};

inline bool IsAsciiAlnum(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// One level of HTML's character references read: "&#92;" and "&#x5c;" (any case, any number of
// leading zeros) with or without their ";", a named one with its ";" (and one HTML5 reads bare
// without it). A reference to no character, or a name this table lacks, stays as it is written.
inline Text EntitiesRead(const Text& text) {
  if (text.find('&') == Text::npos) return text;
  Text out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '&') {
      out += text[i++];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '#') {
      const bool hex = i + 2 < text.size() && (text[i + 2] == 'x' || text[i + 2] == 'X');
      std::size_t end = i + (hex ? 3 : 2);
      const std::size_t digits = end;
      unsigned long code = 0;
      for (; end < text.size() && (hex ? HexDigit(text[end]) >= 0 : text[end] >= '0' && text[end] <= '9');
           ++end)
        code = std::min<unsigned long>(code * (hex ? 16 : 10) + HexDigit(text[end]), 0x110000);
      if (end > digits && code > 0 && code < 0x110000) {
        out += static_cast<char32_t>(code);
        i = end + (end < text.size() && text[end] == ';' ? 1 : 0);
        continue;
      }
      out += text[i++];
      continue;
    }
    std::size_t end = i + 1;
    while (end < text.size() && IsAsciiAlnum(text[end])) ++end;
    const std::u32string_view name(text.data() + i + 1, end - i - 1);
    const Entity* found = nullptr;
    std::size_t taken = 0;
    for (const Entity& entity : kEntities) {
      if (entity.name == name && end < text.size() && text[end] == ';') {
        found = &entity;
        taken = name.size() + 1;
        break;
      }
      if (entity.bare && name.substr(0, entity.name.size()) == entity.name && entity.name.size() > taken) {
        found = &entity;
        taken = entity.name.size();
      }
    }
    if (found == nullptr) {
      out += text[i++];
      continue;
    }
    out += found->text;
    i += 1 + taken;
  }
  return out;
}

// One level of JSON's string escapes read: "\uXXXX" as that UTF-16 unit (a pair's halves make their
// character) and the short escapes; a backslash before anything else stays.
inline Text JsonRead(const Text& text) {
  if (text.find('\\') == Text::npos) return text;
  Text out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i++];
      continue;
    }
    const char32_t sign = text[i + 1];
    if (sign == 'u') {
      const long unit = HexAt(text, i + 2, 4);
      if (unit >= 0) {
        out += static_cast<char32_t>(unit);
        i += 6;
        continue;
      }
    }
    const std::u32string_view signs = U"\"\\/bfnrt";
    const std::u32string_view meant = U"\"\\/\b\f\n\r\t";
    const std::size_t at = signs.find(sign);
    if (at == std::u32string_view::npos) {
      out += text[i++];
      continue;
    }
    out += meant[at];
    i += 2;
  }
  return PairsJoined(out);
}

inline bool IsFormat(char32_t c) { return QChar::category(c) == QChar::Other_Format; }

inline bool IsBlank(char32_t c) {
  switch (QChar::category(c)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Control:
      return true;
    default:
      return false;
  }
}

// The text with its format characters dropped and each run of blanks one space.
inline Text Folded(const Text& text) {
  Text out;
  bool blank = false;
  for (const char32_t c : text) {
    if (c < 0xD800 || c > 0xDFFF) {
      if (IsFormat(c)) continue;
      if (IsBlank(c)) {
        blank = true;
        continue;
      }
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  if (blank) out += ' ';
  return out;
}

// The readings of a text: the text itself and every text that readings of its levels give, each
// kind read at any level in any order, until no reading changes anything.
struct Reading {
  bool shows = false;
  Text text;         // the reading that shows the password
  std::string how;   // the levels read to reach it, the first first ("HTML > JSON")
  int readings = 0;  // how many readings the text gave
};

// Whether some reading of the text, its format characters dropped and its blanks folded, holds the
// password so folded.
inline Reading ReadFor(QStringView text, const QString& password) {
  const Text wanted = Folded(CodePoints(password));
  std::vector<std::pair<Text, std::string>> pending = {{CodePoints(text), ""}};
  std::unordered_set<Text> seen = {pending.back().first};
  Reading reading;
  while (!pending.empty()) {
    const auto [current, how] = std::move(pending.back());
    pending.pop_back();
    ++reading.readings;
    if (Folded(current).find(wanted) != Text::npos) {
      reading.shows = true;
      reading.text = current;
      reading.how = how;
      return reading;
    }
    const std::pair<Text, const char*> nexts[] = {{PercentRead(current, false), "percent"},
                                                  {PercentRead(current, true), "form"},
                                                  {EntitiesRead(current), "HTML"},
                                                  {JsonRead(current), "JSON"}};
    for (const auto& [next, kind] : nexts) {
      if (next != current && seen.insert(next).second)
        pending.push_back({next, how.empty() ? std::string(kind) : how + " > " + kind});
    }
  }
  return reading;
}

// Whether no reading of the line shows the password.
inline ::testing::AssertionResult ShowsNoPassword(QStringView line, const QString& password) {
  const Reading reading = ReadFor(line, password);
  if (!reading.shows) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "\"" << line.toString().toStdString() << "\" shows \"" << password.toStdString()
         << "\" read as \"" << Shown(reading.text).toStdString() << "\" ("
         << (reading.how.empty() ? "as it stands" : reading.how) << ")";
}

}  // namespace escape_reader
