// The line that says why a cloud request failed, made from the reply and its body.
#include "library/CloudFailureText.h"

#include <QJsonDocument>
#include <algorithm>
#include <utility>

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

// One character of a secret and the texts that spell it exactly.
struct Letter {
  char32_t code = 0;
  QString units;                  // as it stands (one unit, or a surrogate pair)
  std::vector<int> unitValues;    // for JSON escapes
  std::vector<int> utf8;          // its bytes, for percent-encoding
  std::vector<QString> literals;  // "+" for a blank, "\\t", "&amp;", ...
};

struct SpelledSecret {
  std::vector<Letter> letters;
  const QString* mark;
};

// Spellings of single characters: a blank in form encoding, JSON's short escapes and the named
// entities of HTML.
constexpr struct {
  char32_t code;
  const char* spelling;
} kLiterals[] = {
    {U' ', "+"},    {U'"', "\\\""}, {U'\\', "\\\\"},  {U'/', "\\/"},     {U'\b', "\\b"},
    {U'\f', "\\f"}, {U'\n', "\\n"}, {U'\r', "\\r"},   {U'\t', "\\t"},    {U'&', "&amp;"},
    {U'<', "&lt;"}, {U'>', "&gt;"}, {U'"', "&quot;"}, {U'\'', "&apos;"},
};

SpelledSecret Spell(const SecretForm& secret) {
  SpelledSecret spelled{{}, &secret.mark};
  const QStringView text = secret.text;
  for (qsizetype i = 0; i < text.size();) {
    const qsizetype n = CharUnits(text, i);
    Letter letter;
    letter.units = text.mid(i, n).toString();
    letter.code = n == 2 ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
    for (const QChar unit : letter.units) letter.unitValues.push_back(unit.unicode());
    for (const char byte : letter.units.toUtf8()) letter.utf8.push_back(static_cast<unsigned char>(byte));
    for (const auto& literal : kLiterals) {
      if (literal.code == letter.code) letter.literals.push_back(QLatin1String(literal.spelling));
    }
    spelled.letters.push_back(std::move(letter));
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

// An HTML numeric character reference naming `code`: "&#228;", "&#xE4;", "&#X00e4;".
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
  }
  if (p >= text.size()) {
    ends.cut = ends.cut || value <= code;  // more digits could still name it
    return;
  }
  if (count > 0 && value == code && text[p] == QLatin1Char(';')) ends.at.push_back(p + 1);
}

// Where the spellings of `letter` starting at `at` end.
void LetterEnds(QStringView text, qsizetype at, const Letter& letter, Ends& ends) {
  MatchLiteral(text, at, letter.units, ends);
  for (const QString& literal : letter.literals) MatchLiteral(text, at, literal, ends);
  MatchHexEscapes(text, at, QLatin1String("%"), 2, letter.utf8, ends);
  MatchHexEscapes(text, at, QLatin1String("\\u"), 4, letter.unitValues, ends);
  MatchNumericEntity(text, at, letter.code, ends);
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
Match SecretAt(QStringView text, qsizetype at, const std::vector<SpelledSecret>& secrets) {
  Match best;
  for (const SpelledSecret& secret : secrets) {
    std::vector<qsizetype> places{at};
    for (const Letter& letter : secret.letters) {
      Ends ends;
      for (const qsizetype place : places) LetterEnds(text, place, letter, ends);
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
  forms.push_back({QString::fromLatin1(utf8.toBase64()), hidden});
  const bool latin1 = std::all_of(pair.begin(), pair.end(), [](QChar c) { return c.unicode() <= 0xFF; });
  if (latin1 && pair.toLatin1() != utf8)
    forms.push_back({QString::fromLatin1(pair.toLatin1().toBase64()), hidden});
  forms.push_back({QStringLiteral("//") + user + QLatin1Char('@'), QStringLiteral("//***@")});
  return forms;
}

QString LineSafeText(QStringView text, bool more, const std::vector<SecretForm>& secrets) {
  std::vector<SpelledSecret> spelled;
  spelled.reserve(secrets.size());
  for (const SecretForm& secret : secrets) spelled.push_back(Spell(secret));
  const QStringView head = Head(text, kHeadChars);
  // Secrets are looked for in the whole text given, so that one that starts in the head is seen
  // whole; a text that is itself the head of a longer one may end inside one.
  const bool isHead = more;
  if (head.size() < text.size()) more = true;
  LineBuilder line;
  for (qsizetype i = 0; i < head.size() && line.size() <= kServerTextBound;) {
    const Match secret = SecretAt(text, i, spelled);
    if (secret.end > head.size() || (secret.end < 0 && secret.cut && isHead)) {
      more = true;  // a secret running past what is examined: left out with the rest
      break;
    }
    if (secret.end > i) {
      line.AddMark(*secret.mark);
      i = secret.end;
      continue;
    }
    const qsizetype n = CharUnits(head, i);
    if (n == 2) {
      line.AddChar(head.mid(i, 2), QChar::surrogateToUcs4(head[i], head[i + 1]));
    } else if (head[i].isSurrogate()) {
      line.AddChar(QStringView(u"\uFFFD"), QChar::ReplacementCharacter);
    } else {
      line.AddChar(head.mid(i, 1), head[i].unicode());
    }
    i += n;
  }
  if (line.Cut(kServerTextBound)) more = true;
  QString result = line.Take();
  if (more) result += QStringLiteral("...");
  return result;
}

QString ReplyMessage(const QByteArray& body, const std::vector<SecretForm>& secrets) {
  if (body.trimmed().startsWith('{')) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error == QJsonParseError::NoError && document.isObject()) return ObjectMessage(document.object(), secrets);
  }
  const QByteArray head = body.left(kHeadBytes);
  return LineSafeText(QString::fromUtf8(head), head.size() < body.size(), secrets);
}

QString ObjectMessage(const QJsonObject& object, const std::vector<SecretForm>& secrets) {
  const QJsonValue message = object.value(QLatin1String("message"));
  return message.isString() ? LineSafeText(message.toString(), false, secrets) : QString();
}

QString HttpStatusText(const QNetworkReply& reply, const std::vector<SecretForm>& secrets) {
  const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) return QString();
  QString text = QStringLiteral("HTTP ") + QString::number(status.toInt());
  const QByteArray phrase = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
  const QString safePhrase = LineSafeText(QString::fromUtf8(phrase.left(kHeadBytes)), phrase.size() > kHeadBytes, secrets);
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
