// Why a cloud request failed, as one line for the user and the log: the HTTP status and the
// server's message, or the network failure. The server's texts are outside data: each is bounded,
// made one harmless line, and kept free of the request's credentials.
#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QString>
#include <string>
#include <string_view>
#include <vector>

namespace kel {

// A text that a report line must never show, and the mark that stands in its place. The text is
// looked for in every spelling a server may echo it in (see LineSafeText).
struct SecretForm {
  QString text;
  QString mark;
};

// The credentials of the requests as a line must never show them: the password; the user name
// beside it ("user:password"); the Basic authentication header's form (base64 of "user:password" as
// UTF-8, and as Latin-1 where that differs, with "?" for a character Latin-1 cannot hold, as the
// transport sends it; each with and without its "=" padding, and in the URL-safe alphabet); the user
// name as a URL's user ("//user@"). The user name on its own is no secret and stays readable.
// Nothing for an empty user name (no credentials are sent).
std::vector<SecretForm> CredentialForms(const QString& user, const QString& password);

// At most this many characters of a server's text go into a line ("..." marks the cut).
inline constexpr int kServerTextBound = 200;

// The text made fit for one report line. First every secret's text becomes its mark wherever the
// text as it came spells it. Each ASCII character of it as it stands, percent-encoded (hexadecimal
// digits in either case, every character encoded or not), a blank as "+" (form encoding), as a JSON
// escape ("\u002f" in either case, "\t", "\/", ...), as an HTML numeric entity with or without its
// ";" ("&#47;", "&#x2F", ...) or named one (HTML 4.01's, "&apos;" and HTML5's: "&amp;", "&excl;",
// ...). Each run of letters beyond ASCII whatever spelling its letters take (as they stand, in a
// one-byte encoding, encoded twice, as entities, percent-encoded once or twice, JSON escapes, "?"
// for a letter an encoder cannot hold, two or three of them decoded as one character): a stretch
// that begins with a character beyond ASCII, "%", "&", "\" or "?", holds no blank, control
// character or sign that ends a value (quotation marks, brackets, ",", ":", "=", "/", "@", "|",
// "!", ".", "+"), and is at most 24 units long per letter and at least one unit per three letters.
// Between two ASCII characters of the secret the stretch is what lies between them; one that ends
// the secret is made of the pieces of such spellings only, as many as can hold its letters (an
// escape or "?" holds one); so where a run begins or ends the secret (or is the whole of it) a
// little more of the text than the secret may be hidden, up to that bound. Then control, format and
// line-separator characters become blanks and runs of blanks one; at most kServerTextBound
// characters are kept, never part of a mark. `more` says the text is the head of a longer one. Only
// the first 800 characters are examined; a secret that runs past them, or past the end of a head,
// is left out together with the rest. Costs the order of the bound times the secrets' lengths
// (times 24 for a run), not of the text, however many near-matches it holds.
QString LineSafeText(QStringView text, bool more, const std::vector<SecretForm>& secrets);

// The message of a reply body, line-safe: for a JSON object (as Qt's JSON reader reads it, the body
// starting with "{" after blanks) its "message" text when that is a text (ObjectMessage), else
// nothing; for any other body the body itself as text (UTF-8); empty for an empty body. The body is
// read where it stands (CloudUploadAnswer.h): its size costs no memory, and a body whose reading
// the memory does not hold is shown as one that is no object. The secrets are looked for in the
// body's bytes as they came, so that a character's one byte in Latin-1 or Windows-1252 (a server's
// one-byte text) is found too, also where such bytes happen to be well-formed UTF-8; a byte that is
// not part of well-formed UTF-8 shows as U+FFFD.
QString ReplyMessage(const QByteArray& body, const std::vector<SecretForm>& secrets);
// The "message" text of a reply's JSON object, given as it stands between its quotes in the body,
// line-safe: its bytes as they came with its escapes decoded, searched as ReplyMessage searches a
// body.
QString ObjectMessage(std::string_view message, const std::vector<SecretForm>& secrets);

// "HTTP 401 Unauthorized" for a reply that carries an HTTP status (the reason phrase line-safe, its
// bytes read as ReplyMessage reads a body); empty for one that does not (no answer came).
QString HttpStatusText(const QNetworkReply& reply, const std::vector<SecretForm>& secrets);

// Why the request failed, for a reply finished with a network error: "The cloud server refused the
// request: HTTP 401 Unauthorized: "<message>"" when the server answered, else "The cloud request
// failed: <the network layer's reason> (<detail>)" (connection refused, TLS, ...); the detail, such
// as why a certificate was not trusted, only when there is one.
std::string FailedReplyText(const QNetworkReply& reply, const QByteArray& body,
                            const std::vector<SecretForm>& secrets, const QString& detail = QString());

// A line for a reply that came back but cannot be used: the lead text, the HTTP status when it is
// not 200, and the reply's message in quotation marks when it has one.
std::string UnusableReplyText(const std::string& lead, const QNetworkReply& reply, const QByteArray& body,
                              const std::vector<SecretForm>& secrets);

}  // namespace kel
