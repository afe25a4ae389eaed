// The line that says why a cloud request failed, made from the reply and its body.
#include "library/CloudFailureText.h"

#include <QJsonDocument>
#include <QUrl>
#include <algorithm>

namespace kel {

namespace {

// How much of a server's text is looked at: enough for a line after runs of blanks are folded.
constexpr int kHeadChars = 4 * kServerTextBound;
constexpr int kHeadBytes = 4 * kHeadChars;

bool Unprintable(QChar c) {
  switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Other_Format:  // bidirectional overrides, zero-width marks
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
      return true;
    default:
      return false;
  }
}

// The first `count` characters, or one fewer where a surrogate pair would be split.
QStringView Head(QStringView text, int count) {
  if (text.size() <= count) return text;
  if (count > 0 && text[count - 1].isHighSurrogate()) --count;
  return text.left(count);
}

}  // namespace

std::vector<QString> CredentialForms(const QString& user, const QString& password) {
  if (user.isEmpty()) return {};
  std::vector<QString> forms;
  for (const QString& text : {user, password}) {
    if (text.isEmpty()) continue;
    forms.push_back(text);
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(text));
    if (encoded != text) forms.push_back(encoded);
  }
  forms.push_back(QString::fromLatin1((user + QLatin1Char(':') + password).toUtf8().toBase64()));
  // The longest first, so that a secret holding another is hidden whole.
  std::sort(forms.begin(), forms.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
  return forms;
}

QString LineSafeText(QStringView text, bool more, const std::vector<QString>& secrets) {
  QStringView head = Head(text, kHeadChars);
  if (head.size() < text.size()) more = true;
  if (more) {
    // A secret cut at the end of the head would escape the replacement below: leave out as many
    // characters as the longest secret could have there.
    int longest = 0;
    for (const QString& secret : secrets) longest = std::max(longest, static_cast<int>(secret.size()));
    head = Head(head, std::max(0, static_cast<int>(head.size()) - std::max(0, longest - 1)));
  }
  QString line;
  line.reserve(head.size());
  for (int i = 0; i < head.size(); ++i) {
    const QChar c = head[i];
    if (c.isHighSurrogate() && i + 1 < head.size() && head[i + 1].isLowSurrogate()) {
      line.append(c).append(head[++i]);
    } else if (c.isSurrogate()) {
      line.append(QChar::ReplacementCharacter);
    } else {
      line.append(Unprintable(c) ? QChar(QLatin1Char(' ')) : c);
    }
  }
  line = line.simplified();
  for (const QString& secret : secrets) {
    if (!secret.isEmpty()) line.replace(secret, QStringLiteral("***"));
  }
  if (line.size() > kServerTextBound) {
    line = Head(line, kServerTextBound).toString();
    more = true;
  }
  if (more) line += QStringLiteral("...");
  return line;
}

QString ReplyMessage(const QByteArray& body, const std::vector<QString>& secrets) {
  if (body.trimmed().startsWith('{')) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error == QJsonParseError::NoError && document.isObject()) return ObjectMessage(document.object(), secrets);
  }
  const QByteArray head = body.left(kHeadBytes);
  return LineSafeText(QString::fromUtf8(head), head.size() < body.size(), secrets);
}

QString ObjectMessage(const QJsonObject& object, const std::vector<QString>& secrets) {
  const QJsonValue message = object.value(QLatin1String("message"));
  return message.isString() ? LineSafeText(message.toString(), false, secrets) : QString();
}

QString HttpStatusText(const QNetworkReply& reply, const std::vector<QString>& secrets) {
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

std::string FailedReplyText(const QNetworkReply& reply, const QByteArray& body, const std::vector<QString>& secrets,
                            const QString& detail) {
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
                              const std::vector<QString>& secrets) {
  QString text = QString::fromStdString(lead);
  const QVariant code = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (code.isValid() && code.toInt() != 200) text += QStringLiteral(" (") + HttpStatusText(reply, secrets) + ')';
  return (text + Quoted(ReplyMessage(body, secrets))).toStdString();
}

}  // namespace kel
