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
#include "library/FailureTextSearch.h"
#include "library/FailureTextTokens.h"
#include "platform/Text.h"

namespace kel {

namespace {

using failure_text::CharUnits;
using failure_text::IsRawByte;
using failure_text::kRawByteBase;
using failure_text::RawSequence;
using failure_text::Shown;
using failure_text::ShownAsBlank;
using failure_text::ShownAt;
using failure_text::Span;
using failure_text::SpellAll;
using failure_text::Spellings;

// How much of a server's text is looked at: enough for a line after runs of blanks are folded.
constexpr int kHeadChars = 4 * kServerTextBound;
constexpr int kHeadBytes = 4 * kHeadChars;

// The first `count` characters, or one fewer where a surrogate pair would be split.
QStringView Head(QStringView text, qsizetype count) {
  if (text.size() <= count) return text;
  if (count > 0 && text[count - 1].isHighSurrogate()) --count;
  return text.left(count);
}

// A line being built: runs of blanks folded to one, none at either end, and the marks that stand for
// secrets kept whole where the line is cut.
class LineBuilder {
 public:
  qsizetype size() const { return mLine.size(); }

  void AddChar(QStringView units, char32_t code) {
    if (ShownAsBlank(code)) {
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
  bool unchecked = false;
  const std::vector<Span> marks =
      spellings.secrets.empty() ? std::vector<Span>()
                                : Marks(searched, head.size(), goesOn, spellings, runs, stop, unchecked);
  if (unchecked) return UncheckedServerText();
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

// The line that `make` makes, or where memory runs out on the way (a search that would hold more
// than the machine gives), the note of a text not checked: no exception leaves a failure line, and
// no text is shown unchecked.
template <typename Make>
QString CheckedLine(Make make) {
  try {
    return make();
  } catch (const std::exception&) {
    return UncheckedServerText();
  }
}

// LineSafeText for a text that came as bytes meant to be UTF-8, searched in its bytes as they came
// (kRawByteBase).
QString LineSafeBytes(const QByteArray& bytes, bool more, const std::vector<SecretForm>& secrets) {
  return CheckedLine([&] { return SafeLine(WithRawBytes(bytes), more, SpellAll(secrets), true); });
}

}  // namespace

QString UncheckedServerText() {
  return QStringLiteral("(the server's text is left out: it could not be checked for the credentials)");
}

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

// The line of a decoded text.
QString SafeText(QStringView text, bool more, const std::vector<SecretForm>& secrets, bool runs) {
  const Spellings spellings = SpellAll(secrets);
  // Enough of the text for the examined head and the reach of a secret that starts in it, whatever
  // its characters' UTF-8 lengths (a unit gives at least one byte, a character at most four from
  // two units).
  const QStringView taken = Head(text, 2 * kHeadChars + spellings.reach);
  const QString raw = AsRawBytes(taken);
  return SafeLine(raw.isNull() ? taken : QStringView(raw), more || taken.size() < text.size(), spellings,
                  runs);
}

QString LineSafeText(QStringView text, bool more, const std::vector<SecretForm>& secrets, bool runs) {
  return CheckedLine([&] { return SafeText(text, more, secrets, runs); });
}

}  // namespace

QString LineSafeText(QStringView text, bool more, const std::vector<SecretForm>& secrets) {
  return LineSafeText(text, more, secrets, true);
}

QString LineSafeTextLetterByLetter(QStringView text, bool more, const std::vector<SecretForm>& secrets) {
  return LineSafeText(text, more, secrets, false);
}

namespace {

// ReplyMessage's line.
QString BodyMessage(const QByteArray& body, const std::vector<SecretForm>& secrets) {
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

}  // namespace

QString ReplyMessage(const QByteArray& body, const std::vector<SecretForm>& secrets) {
  return CheckedLine([&] { return BodyMessage(body, secrets); });
}

QString ObjectMessage(std::string_view message, const std::vector<SecretForm>& secrets) {
  // The text's bytes as they came, its escapes decoded, so that the secrets are looked for in the
  // bytes a server of one-byte text sent.
  return CheckedLine([&] {
    bool more = false;
    const QByteArray bytes = AnswerTextBytes(message, kHeadBytes, more);
    return LineSafeBytes(bytes, more, secrets);
  });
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

// The message in quotation marks after a colon; the note that stands for a text that could not be
// checked is no quotation of the server, and stands in parentheses of its own.
QString Quoted(const QString& message) {
  if (message.isEmpty()) return QString();
  if (message == UncheckedServerText()) return QLatin1Char(' ') + message;
  return QStringLiteral(": \"") + message + QLatin1Char('"');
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
