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
// text as it came spells it, letter by letter, each letter in any of its own spellings:
// - a blank of the secret, or a run of them, as any run of units that the line shows as a blank (a
//   space of any kind, a control, a line or paragraph separator, a format character other than the
//   two joiners), each in any of its spellings ("%0A", "&nbsp;", "\u00a0", "+");
// - an ASCII character as it stands, a blank as "+" (form encoding), percent-encoded ("%2F" in
//   either case, "%u002F"), as a JSON escape ("\u002f", "\t", "\/", ...) or as an HTML numeric
//   entity with or without its ";" ("&#47;", "&#x2F", any number of leading zeros) or a named one
//   with it (HTML5's: "&amp;", "&excl;", ...);
// - a letter beyond ASCII as itself; its byte in a one-byte code page that holds it (Windows',
//   ISO 8859's, KOI8's, DOS and Mac pages of Western, Central European, Cyrillic, Greek, Turkish,
//   Baltic, Hebrew, Arabic, Thai and Vietnamese text), also read as Latin-1 or Windows-1252; its
//   UTF-8 bytes each read in such a page and encoded again; "?" or U+FFFD as a lossy conversion
//   writes it (for a letter beyond the first plane one of either, or two, one for each UTF-16
//   unit); each character and byte of these as it stands, as UTF-8, percent-encoded ("%C3%A9", a
//   page's "%E9"), as "%u00E9" or a JSON escape (a surrogate pair as two), or as an HTML numeric
//   entity or a named one of HTML5's whole table, with or without its ";". A name that stands for
//   two characters, with its ";", spells both ("&fjlig;" is "fj"; "&ThickSpace;", two blanks, a
//   blank).
// An invisible character (a format character, the joiners included) between two of a secret's
// letters, in any of its spellings ("&shy;", "%E2%80%8B"), belongs to its spelling. So the line as
// shown, searched again, holds no spelling of a secret (but for a run of "?" or U+FFFD that stands
// for letters beyond ASCII).
// Every escape is read at any depth, escaped again and again: one more "%25" for its "%"
// ("%2521", "%25252525C3"), one more "amp;" after its "&" ("&amp;amp;eacute;"), any number of
// backslashes before a JSON escape, and a backslash itself as two, four, eight, ... of them. The
// signs of an escape (a JSON escape's backslash and its short escape's sign, an entity's "&", "#"
// and ";", percent-encoding's "%") may be written in any spelling read for them, at any depth, as
// a second encoder of another kind writes them: percent-encoded as a URL carries them ("%5Cu00fc",
// "%26%23252%3B"), as an HTML entity ("\&quot;", "&#38;amp;", "&#37;41"), or as a JSON escape
// ("\u0026uuml;", "%5C\/"); letters and digits of an escape stand as they are. So the backslashes
// before a JSON escape may each be written in another spelling ("&#92;&#92;u0026", as many as
// fifteen where they are not all alike), a surrogate pair's second escape too
// ("&bsol;ud83c&bsol;udfb5"), and the "%" of each of a percent-encoded character's bytes
// ("&#37;25C3&#37;25BC"). The form encoding's "+" for a blank is read in every escape ("%2B",
// "%252B", "&#43;", "\u002b").
// A spelling is looked for from every place of the examined head, also inside another spelling or
// right after one, and the marks cover every spelling found: spellings that overlap, or touch under
// the same mark, make one mark (the mark of the one that starts first). In text decoded with losses
// a mark may so take in a U+FFFD or "?" beside the secret, as a run of them stands for letters
// beyond ASCII.
// A text that came decoded is searched in its UTF-8 bytes, so a letter's one-byte bytes that a
// reader took for a character of UTF-8 are found too. The mark stands for exactly the bytes of the
// spelling, also where they and the message's bytes beside them would read as one character (a
// password's last byte beginning a UTF-8 sequence that the sign after it continues, or its first
// continuing one that the byte before it begins): those bytes of the message, left alone, show as
// any lone byte does (U+FFFD). A character of the message that is whole beside a mark stays whole.
// Then control, format and line-separator characters become blanks (the zero-width non-joiner and
// joiner, parts of words, stay) and runs of blanks one; at most kServerTextBound characters are
// kept, never part of a mark. `more` says the text is the head of a longer one. Only the first 800
// characters are examined; a secret that runs past them, or past the end of a head, is left out
// together with the rest.
// Cost: each place of the examined text (the head and the reach of a secret that starts in it) is
// read once, at a cost of the escape that stands there. Each secret is then run over the examined
// text once for all starts, as a regular-expression engine runs a pattern: each place holds the
// letters of the secret that spellings have reached there, each with the earliest start of such a
// spelling, and hands them on to where the next letter's spellings end. The time is at most the
// examined places times the secret's letters times the tokens read at a place; the memory is the
// secret, the examined text and the letters reached at the places still ahead. Nothing recurses
// per letter, so a secret of any length is searched on a thread of any usual stack.
// Each secret is looked for only as far as a spelling of it that starts in the head may reach.
// Budget: the search keeps within a budget of work and memory that no ordinary password reaches (a
// password of 200 letters of any kind, beside a user name of up to 64 letters, stays within it on
// the most hostile texts known, runs of backslashes among them); a search that would go past it (a
// password of a thousand backslashes on a text of backslashes) stops there, within a few seconds
// whatever the text, and the line is UncheckedServerText instead of the server's text, never a text
// left unchecked. The budget holds inside each read of a place as well, so every read ends. The
// budget is FailureTextSearch.h's. Where memory runs out all the same, the line is
// UncheckedServerText too: no exception leaves the functions of this header that make a line.
QString LineSafeText(QStringView text, bool more, const std::vector<SecretForm>& secrets);

// LineSafeText's line found without its shortcut for a place that many letters of a secret reach at
// once (a text that fits it many ways, such as a lossy conversion's "?" for each letter): there it
// hands runs of letters on together, here each letter alone. The answers are the same; tests hold
// the two to that.
QString LineSafeTextLetterByLetter(QStringView text, bool more, const std::vector<SecretForm>& secrets);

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

// What a line says in place of a server's text that could not be checked for the credentials within
// the search's budget: "(the server's text is left out: it could not be checked for the
// credentials)".
QString UncheckedServerText();

// "HTTP 401 Unauthorized" for a reply that carries an HTTP status (the reason phrase line-safe, its
// bytes read as ReplyMessage reads a body); empty for one that does not (no answer came).
QString HttpStatusText(const QNetworkReply& reply, const std::vector<SecretForm>& secrets);

// Why the request failed, for a reply finished with a network error: "The cloud server refused the
// request: HTTP 401 Unauthorized: "<message>"" when the server answered (the message that could not
// be checked stands as UncheckedServerText after the status, without quotation marks), else "The cloud
// request failed: <the network layer's reason> (<detail>)" (connection refused, TLS, ...); the detail, such
// as why a certificate was not trusted, only when there is one.
std::string FailedReplyText(const QNetworkReply& reply, const QByteArray& body,
                            const std::vector<SecretForm>& secrets, const QString& detail = QString());

// A line for a reply that came back but cannot be used: the lead text, the HTTP status when it is
// not 200, and the reply's message in quotation marks when it has one.
std::string UnusableReplyText(const std::string& lead, const QNetworkReply& reply, const QByteArray& body,
                              const std::vector<SecretForm>& secrets);

}  // namespace kel
