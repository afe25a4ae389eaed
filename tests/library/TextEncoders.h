// Encoders of text as servers and libraries write it (percent-encoding, HTML entities, JSON
// strings), for the tests of the failure line's password search.
#pragma once

#include <QChar>
#include <QString>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace text_encoders {

// Percent-encoding of the text's UTF-8: every byte but A-Z a-z 0-9 "-._~" as "%XX"; for a form's
// value a blank as "+".
inline QString PercentEncoded(const QString& text, bool form = false) {
  QString out;
  for (const char c : text.toUtf8()) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
        b == '_' || b == '~') {
      out += QLatin1Char(static_cast<char>(b));
    } else if (form && b == ' ') {
      out += QLatin1Char('+');
    } else {
      out += QStringLiteral("%%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    }
  }
  return out;
}

// Percent-encoding of the text's UTF-8 as a URL's path carries it: the characters a path segment
// holds as they are (A-Z a-z 0-9 "-._~", "!$&'()*+,;=:@") and "/" between segments, every other byte
// as "%XX".
inline QString PercentEncodedPath(const QString& text) {
  QString out;
  for (const char c : text.toUtf8()) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
        std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(b)) != std::string_view::npos) {
      out += QLatin1Char(static_cast<char>(b));
    } else {
      out += QStringLiteral("%%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    }
  }
  return out;
}

// HTML's five signs as named entities (and "&#39;", which HTML 4 has no name for).
inline QString HtmlNamed(const QString& text) {
  QString out;
  for (const QChar unit : text) {
    switch (unit.unicode()) {
      case u'&':
        out += QStringLiteral("&amp;");
        break;
      case u'<':
        out += QStringLiteral("&lt;");
        break;
      case u'>':
        out += QStringLiteral("&gt;");
        break;
      case u'"':
        out += QStringLiteral("&quot;");
        break;
      case u'\'':
        out += QStringLiteral("&#39;");
        break;
      default:
        out += unit;
    }
  }
  return out;
}

// HTML's five signs and every character beyond ASCII as decimal numeric entities.
inline QString HtmlNumeric(const QString& text) {
  QString out;
  for (const uint code : text.toUcs4()) {
    if (code >= 0x80 || code == '&' || code == '<' || code == '>' || code == '"' || code == '\'') {
      out += QStringLiteral("&#") + QString::number(code) + QLatin1Char(';');
    } else {
      out += QChar(static_cast<char16_t>(code));
    }
  }
  return out;
}

// The name HTML5's table gives a character, for the characters the password tests' texts hold: every
// ASCII sign that has one (one of its names where the table has several) and the letters beyond
// ASCII of those texts that have one; null for any other.
inline const char* HtmlName(char32_t code) {
  static const struct {
    char32_t code;
    const char* name;
  } kNames[] = {
      {U'\t', "Tab"},   {U'\n', "NewLine"}, {U'!', "excl"},   {U'"', "quot"},   {U'#', "num"},
      {U'$', "dollar"}, {U'%', "percnt"},   {U'&', "amp"},    {U'\'', "apos"},  {U'(', "lpar"},
      {U')', "rpar"},   {U'*', "ast"},      {U'+', "plus"},   {U',', "comma"},  {U'.', "period"},
      {U'/', "sol"},    {U':', "colon"},    {U';', "semi"},   {U'<', "lt"},     {U'=', "equals"},
      {U'>', "gt"},     {U'?', "quest"},    {U'@', "commat"}, {U'[', "lsqb"},   {U'\\', "bsol"},
      {U']', "rsqb"},   {U'^', "Hat"},      {U'_', "lowbar"}, {U'`', "grave"},  {U'{', "lcub"},
      {U'|', "verbar"}, {U'}', "rcub"},     {U'ä', "auml"},   {U'è', "egrave"}, {U'é', "eacute"},
      {U'ö', "ouml"},   {U'ß', "szlig"},    {U'û', "ucirc"},  {U'ü', "uuml"},   {U'П', "Pcy"},
      {U'а', "acy"},    {U'л', "lcy"},      {U'о', "ocy"},    {U'р', "rcy"},    {U'ь', "softcy"},
  };
  for (const auto& [c, name] : kNames) {
    if (c == code) return name;
  }
  return nullptr;
}

// The text as an HTML encoder that names every character it can writes it: each character with a
// name (HtmlName) as "&name;", the others as they are ("-", "~", blanks, most letters).
inline QString HtmlNamedEverySign(const QString& text) {
  QString out;
  for (const char32_t code : text.toUcs4()) {
    if (const char* name = HtmlName(code)) {
      out += QLatin1Char('&') + QLatin1String(name) + QLatin1Char(';');
    } else {
      out += QString::fromUcs4(&code, 1);
    }
  }
  return out;
}

enum class Radix { kDecimal, kHexLower, kHexUpper };

// The text as an HTML encoder of every sign writes it in numeric entities: each character but the
// ASCII letters and digits (blanks too) as "&#92;", or in hexadecimal with at least four digits
// ("&#x005c;", "&#x005C;").
inline QString HtmlNumericEverySign(const QString& text, Radix radix) {
  QString out;
  for (const char32_t code : text.toUcs4()) {
    if (code < 0x80 && QChar::isLetterOrNumber(code)) {
      out += QChar(static_cast<char16_t>(code));
    } else if (radix == Radix::kDecimal) {
      out += QStringLiteral("&#%1;").arg(static_cast<uint>(code));
    } else {
      const QString digits = QString::number(static_cast<uint>(code), 16).rightJustified(4, QLatin1Char('0'));
      out += QStringLiteral("&#x%1;").arg(radix == Radix::kHexUpper ? digits.toUpper() : digits);
    }
  }
  return out;
}

enum class Json { kMinimal, kAsciiOnly, kGo, kSlash };

// A JSON string's content: '"', '\' and controls escaped (the short escapes where JSON has one);
// kAsciiOnly also every UTF-16 unit beyond ASCII as "\uXXXX" (a surrogate pair as two), as Python's
// json.dumps does; kGo also "<", ">", "&", U+2028 and U+2029, as Go's encoding/json does; kSlash
// also "/" as "\/", as PHP's json_encode does (with JSON_UNESCAPED_UNICODE).
inline QString JsonEscaped(const QString& text, Json kind) {
  QString out;
  for (const QChar unit : text) {
    const char16_t u = unit.unicode();
    const bool go = kind == Json::kGo && (u == u'<' || u == u'>' || u == u'&' || u == 0x2028 || u == 0x2029);
    if (u == u'"' || u == u'\\' || (kind == Json::kSlash && u == u'/')) {
      out += QLatin1Char('\\') + QString(unit);
    } else if (u == u'\n') {
      out += QStringLiteral("\\n");
    } else if (u == u'\r') {
      out += QStringLiteral("\\r");
    } else if (u == u'\t') {
      out += QStringLiteral("\\t");
    } else if (u < 0x20 || go || (kind == Json::kAsciiOnly && u >= 0x80)) {
      out += QStringLiteral("\\u") + QString::number(u, 16).rightJustified(4, QLatin1Char('0'));
    } else {
      out += unit;
    }
  }
  return out;
}

// Every chain one to three deep of the encoders `all` that starts with `first`, the encoders after
// it in every order, any of them repeated; the first applied first.
template <typename Encoder, std::size_t N>
std::vector<std::vector<const Encoder*>> ChainsFrom(const Encoder& first, const Encoder (&all)[N]) {
  std::vector<std::vector<const Encoder*>> chains = {{&first}};
  for (const Encoder& b : all) {
    chains.push_back({&first, &b});
    for (const Encoder& c : all) chains.push_back({&first, &b, &c});
  }
  return chains;
}

// A chain of encoders (each with a `name` and an `encode` function) applied in turn to `text`, the
// first first.
template <typename Encoder>
QString Applied(const std::vector<const Encoder*>& chain, QString text) {
  for (const Encoder* encoder : chain) text = encoder->encode(text);
  return text;
}

// The chain's name: its encoders' names in the order applied ("URL > HTML named").
template <typename Encoder>
std::string Named(const std::vector<const Encoder*>& chain) {
  std::string name;
  for (const Encoder* encoder : chain) name += (name.empty() ? "" : " > ") + std::string(encoder->name);
  return name;
}

}  // namespace text_encoders
