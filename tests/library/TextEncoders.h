// Encoders of text as servers and libraries write it (percent-encoding, HTML entities, JSON
// strings), for the tests of the failure line's password search.
#pragma once

#include <QChar>
#include <QString>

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

enum class Json { kMinimal, kAsciiOnly, kGo };

// A JSON string's content: '"', '\' and controls escaped (the short escapes where JSON has one);
// kAsciiOnly also every UTF-16 unit beyond ASCII as "\uXXXX" (a surrogate pair as two), as Python's
// json.dumps does; kGo also "<", ">", "&", U+2028 and U+2029, as Go's encoding/json does.
inline QString JsonEscaped(const QString& text, Json kind) {
  QString out;
  for (const QChar unit : text) {
    const char16_t u = unit.unicode();
    const bool go = kind == Json::kGo && (u == u'<' || u == u'>' || u == u'&' || u == 0x2028 || u == 0x2029);
    if (u == u'"' || u == u'\\') {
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

}  // namespace text_encoders
