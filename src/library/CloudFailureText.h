// Why a cloud request failed, as one line for the user and the log: the HTTP status and the
// server's message, or the network failure. The server's texts are outside data: each is bounded,
// made one harmless line, and kept free of the request's credentials.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkReply>
#include <QString>
#include <string>
#include <vector>

namespace kel {

// The forms in which the database user and password of the requests could come back in a server's
// text: as they stand, percent-encoded, and as the Basic authentication header carries them.
// Nothing for an empty user name (no credentials are sent).
std::vector<QString> CredentialForms(const QString& user, const QString& password);

// At most this many characters of a server's text go into a line ("..." marks the cut).
inline constexpr int kServerTextBound = 200;

// The text made fit for one report line: control, format and line-separator characters become
// blanks and runs of blanks one; every occurrence of a secret becomes "***"; at most
// kServerTextBound characters. `more` says the text is the head of a longer one. Costs the order
// of the bound, not of the text.
QString LineSafeText(QStringView text, bool more, const std::vector<QString>& secrets);

// The message of a reply body, line-safe: for a JSON object its "message" text (ObjectMessage),
// else the body itself as text (UTF-8); empty for an empty body.
QString ReplyMessage(const QByteArray& body, const std::vector<QString>& secrets);
// The "message" text of a reply's JSON object, line-safe; empty when it has none.
QString ObjectMessage(const QJsonObject& object, const std::vector<QString>& secrets);

// "HTTP 401 Unauthorized" for a reply that carries an HTTP status (the reason phrase line-safe);
// empty for one that does not (no answer came).
QString HttpStatusText(const QNetworkReply& reply, const std::vector<QString>& secrets);

// Why the request failed, for a reply finished with a network error: "The cloud server refused the
// request: HTTP 401 Unauthorized: "<message>"" when the server answered, else "The cloud request
// failed: <the network layer's reason> (<detail>)" (connection refused, TLS, ...); the detail, such
// as why a certificate was not trusted, only when there is one.
std::string FailedReplyText(const QNetworkReply& reply, const QByteArray& body, const std::vector<QString>& secrets,
                            const QString& detail = QString());

// A line for a reply that came back but cannot be used: the lead text, the HTTP status when it is
// not 200, and the reply's message in quotation marks when it has one.
std::string UnusableReplyText(const std::string& lead, const QNetworkReply& reply, const QByteArray& body,
                              const std::vector<QString>& secrets);

}  // namespace kel
