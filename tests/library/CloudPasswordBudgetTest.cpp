// A refused request's line where the search for the credentials would cost more memory and work
// than any ordinary password takes (a password of tens of thousands of backslashes against its echo
// or a long run of escaped backslashes): the line leaves the server's text out and says so, also in
// the failure line of the reply. Passwords of up to 200 letters of any script, echoed in the
// spellings servers use, never come near that budget and give their usual lines, whatever the user
// name beside them. A text of escapes whose signs are spelled by other escapes costs a bounded read
// however it strings them together: every call gives a line.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QVector>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "LineSpellsNoSecret.h"
#include "TextEncoders.h"
#include "library/CloudFailureText.h"

// A named namespace: the suite's files may share a compile unit.
namespace cloud_password_budget {

using line_spells_no_secret::LineSpellsNoSecret;
using Secrets = std::vector<kel::SecretForm>;

constexpr const char* kUser = "rig";

// A reply that the server finished with an HTTP status and reason phrase, as the network layer
// hands it over when the server refused the request.
class RefusedReply : public QNetworkReply {
 public:
  RefusedReply(int status, const QByteArray& phrase) {
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, phrase);
    setError(QNetworkReply::AuthenticationRequiredError, QStringLiteral("Host requires authentication"));
  }

  void abort() override {}

 protected:
  qint64 readData(char*, qint64) override { return -1; }
};

// A password of 29,999 backslashes and an "x", against its echo and against 64 KiB of "%5C": each
// backslash of the text may be the start or a part of many spellings of many of its letters, more
// than the search may hold. The line of the decoded text says the text is left out. A body is read
// only as far as its head, which the search checks within its budget: its line ends before the
// echo, and the failure line of a refused reply quotes it; a head of backslashes alone is past the
// budget too, and the failure line gives the status and the note, without quotation marks.
TEST(CloudPasswordBudget, PastTheBudgetTheServersTextIsLeftOutWithANote) {
  EXPECT_EQ(kel::UncheckedServerText().toStdString(),
            "(the server's text is left out: it could not be checked for the credentials)");
  const QString password = QString(29999, QLatin1Char('\\')) + QLatin1Char('x');
  const Secrets secrets = kel::CredentialForms(kUser, password);
  const struct {
    const char* name;
    QByteArray text;
    const char* bodyLine;
  } cases[] = {
      {"its echo", "Wrong password " + password.toUtf8(), nullptr},
      {"64 KiB of %5C", QByteArray("%5C").repeated(64 * 1024 / 3), "..."},
      // A head of backslashes alone is itself past the budget.
      {"3,200 backslashes", QByteArray(3200, '\\'), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kel::LineSafeText(QString::fromUtf8(c.text), false, secrets).toStdString(),
              kel::UncheckedServerText().toStdString())
        << "as a decoded text";
    const RefusedReply reply(401, "Unauthorized");
    if (c.bodyLine) {
      EXPECT_EQ(kel::ReplyMessage(c.text, secrets).toStdString(), c.bodyLine) << "as a body's bytes";
      EXPECT_EQ(
          kel::FailedReplyText(reply, c.text, secrets),
          std::string("The cloud server refused the request: HTTP 401 Unauthorized: \"") + c.bodyLine + "\"");
      continue;
    }
    EXPECT_EQ(kel::ReplyMessage(c.text, secrets).toStdString(), kel::UncheckedServerText().toStdString())
        << "as a body's bytes";
    EXPECT_EQ(kel::FailedReplyText(reply, c.text, secrets),
              "The cloud server refused the request: HTTP 401 Unauthorized (the server's text is left out: "
              "it could not be checked for the credentials)");
  }
  // The same reply with an ordinary body quotes its line.
  const RefusedReply reply(401, "Unauthorized");
  EXPECT_EQ(kel::FailedReplyText(reply, "Wrong password 'hunter2'", kel::CredentialForms(kUser, "hunter2")),
            "The cloud server refused the request: HTTP 401 Unauthorized: \"Wrong password '***'\"");
}

// The first `letters` characters of the text repeated.
QString Repeated(const QString& text, int letters) {
  const QVector<uint> codes = text.toUcs4();
  QVector<uint> out;
  for (int i = 0; i < letters; ++i) out.push_back(codes[i % codes.size()]);
  return QString::fromUcs4(out.constData(), out.size());
}

// A lossy conversion's echo: each UTF-16 unit beyond ASCII as "?".
QString Lossy(const QString& password) {
  QString echo;
  for (const QChar unit : password) echo += unit.unicode() < 0x80 ? unit : QLatin1Char('?');
  return echo;
}

// Ordinary passwords, long ones among them: 200 ASCII letters and signs (escapes' signs too), 200
// backslashes, a backslash after each of 100 letters, 120 letters of mixed scripts with blanks, 60
// emoji. Each is echoed as written, percent-encoded, as a lossy conversion's "?" and as numeric
// entities, in a sentence short enough that the echo lies in the examined head: the line hides it and
// keeps the sentence, never the note of a text left out.
TEST(CloudPasswordBudget, OrdinaryPasswordsOfUpTo200LettersStayWithinTheBudget) {
  QString ascii;
  const QLatin1String kAlphabet(
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&()*+,-./:;<=>@[\\]^_{|}~");
  std::uint32_t state = 20240611;
  for (int i = 0; i < 200; ++i) {
    state = state * 1664525u + 1013904223u;
    ascii += kAlphabet[static_cast<int>((state >> 16) % kAlphabet.size())];
  }
  const struct {
    const char* name;
    QString password;
  } passwords[] = {
      {"200 ASCII letters and signs", ascii},
      {"200 backslashes", QString(200, QLatin1Char('\\'))},
      {"a backslash after each of 100 letters", Repeated(QStringLiteral("a\\b\\7\\"), 200)},
      {"120 letters of mixed scripts",
       Repeated(QString::fromUtf8("Grüße Пароль κωδικός 日本語 שלום ĳ"), 120)},
      {"60 emoji", Repeated(QString::fromUtf8("🔥😀🎉👍🚀🦄"), 60)},
  };
  const struct {
    const char* name;
    QString (*echo)(const QString& password);
  } spellings[] = {
      {"as written", [](const QString& p) { return p; }},
      {"percent-encoded", [](const QString& p) { return text_encoders::PercentEncoded(p); }},
      {"as a lossy conversion's \"?\"", Lossy},
      {"as numeric entities", text_encoders::HtmlNumeric},
  };
  for (const auto& p : passwords) {
    const Secrets secrets = kel::CredentialForms(kUser, p.password);
    for (const auto& s : spellings) {
      const QString echo = s.echo(p.password);
      if (echo == p.password && &s != &spellings[0]) continue;  // no other spelling of this password
      SCOPED_TRACE(std::string(p.name) + ", " + s.name);
      const QString text = QStringLiteral("Wrong password '") + echo + QStringLiteral("' for user rig");
      ASSERT_LT(text.toUcs4().size(), 780) << "the echo lies in the examined head";
      for (const QString& line :
           {kel::LineSafeText(text, false, secrets), kel::ReplyMessage(text.toUtf8(), secrets)}) {
        EXPECT_EQ(line.toStdString(), "Wrong password '***' for user rig");
        EXPECT_TRUE(LineSpellsNoSecret(line, secrets));
      }
    }
  }
}

// A backslash URL-encoded ("%5C"), its "%" then written as a JSON escape ("\u00255C"), or HTML-escaped
// by an encoder that names every sign ("&percnt;5C") and that entity's "&" written as a JSON escape
// ("\u0026percnt;5C"): each escape's sign is spelled by another escape, and what it reads as begins
// a third. The texts spell no secret, and every function of the line shows them as they came.
TEST(CloudPasswordBudget, AnEscapeWhoseSignIsSpelledByAnotherEscapeShowsAsItCame) {
  const Secrets secrets = kel::CredentialForms("rigadmin", "hunter2");
  for (const char* body : {"\\u00255C", "\\u0026percnt;5C"}) {
    SCOPED_TRACE(body);
    QString line;
    EXPECT_NO_THROW(line = kel::LineSafeText(QString::fromLatin1(body), false, secrets));
    EXPECT_EQ(line.toStdString(), body) << "as a decoded text";
    EXPECT_NO_THROW(line = kel::ReplyMessage(body, secrets));
    EXPECT_EQ(line.toStdString(), body) << "as a body's bytes";
    const RefusedReply reply(401, "Unauthorized");
    std::string failure;
    EXPECT_NO_THROW(failure = kel::FailedReplyText(reply, body, secrets));
    EXPECT_EQ(failure,
              std::string("The cloud server refused the request: HTTP 401 Unauthorized: \"") + body + "\"");
  }
}

// The signs that write an escape ("\", "%", "&", "#", ";"), each as it stands, percent-encoded, as
// a named and a numeric entity and as a JSON escape; then parts of such spellings that another
// escape may complete.
constexpr const char* kEscapeSignPieces[] = {
    "\\", "%5C", "&bsol;",   "&#92;", "\\u005C",              // a backslash
    "%",  "%25", "&percnt;", "&#37;", "\\u0025",              // a percent sign
    "&",  "%26", "&amp;",    "&#38;", "\\u0026",              // an ampersand
    "#",  "%23", "&num;",    "&#35;", "\\u0023",              // a number sign
    ";",  "%3B", "&semi;",   "&#59;", "\\u003B",              // a semicolon
    "5C", "25",  "26",       "u0026", "amp;",    "percnt;"};  // parts
constexpr int kPieceCount = static_cast<int>(std::size(kEscapeSignPieces));

// Strings of one to three of those pieces, each repeated to 3,200 bytes (the head of a body that is
// read), through the line of a decoded text and the failure line of a refused reply: every call
// ends and gives a line, the text's own or the note of a text left out. All strings of one and two
// pieces; of three, every 27th in their order, a step prime to the count of pieces, so that each
// piece stands in each place alike.
TEST(CloudPasswordBudget, EveryStringOfEscapeSignsGivesALine) {
  const Secrets secrets = kel::CredentialForms("rigadmin", "hunter2");
  const RefusedReply reply(401, "Unauthorized");
  const std::string refused = "The cloud server refused the request: HTTP 401 Unauthorized";
  const auto check = [&](const QByteArray& piece) {
    SCOPED_TRACE(piece.toStdString());
    QByteArray body;
    while (body.size() < 3200) body += piece;
    body.truncate(3200);
    QString line;
    EXPECT_NO_THROW(line = kel::LineSafeText(QString::fromUtf8(body), false, secrets));
    EXPECT_FALSE(line.isEmpty());
    EXPECT_LE(line.size(), kel::kServerTextBound + 3) << "at most the bound and \"...\"";
    EXPECT_FALSE(line.contains(QLatin1Char('\n')));
    std::string failure;
    EXPECT_NO_THROW(failure = kel::FailedReplyText(reply, body, secrets));
    EXPECT_EQ(failure.substr(0, refused.size()), refused);
    EXPECT_EQ(failure.find('\n'), std::string::npos);
  };
  for (int a = 0; a < kPieceCount; ++a) {
    check(kEscapeSignPieces[a]);
    for (int b = 0; b < kPieceCount; ++b) check(QByteArray(kEscapeSignPieces[a]) + kEscapeSignPieces[b]);
  }
  for (int i = 0; i < kPieceCount * kPieceCount * kPieceCount; i += 27) {
    check(QByteArray(kEscapeSignPieces[i / (kPieceCount * kPieceCount)]) +
          kEscapeSignPieces[i / kPieceCount % kPieceCount] + kEscapeSignPieces[i % kPieceCount]);
  }
}

// A letter as a server may spell it: 0, as it stands; 1, percent-encoded; 2, as a decimal entity;
// 3, as a JSON escape of each UTF-16 unit.
QString SpelledLetter(uint code, int kind) {
  const QString letter = QString::fromUcs4(&code, 1);
  switch (kind % 4) {
    case 0:
      return letter;
    case 1:
      return text_encoders::PercentEncoded(letter);
    case 2:
      return QStringLiteral("&#") + QString::number(code) + QLatin1Char(';');
    default: {
      QString escapes;
      for (const QChar unit : letter)
        escapes +=
            QStringLiteral("\\u") + QString::number(unit.unicode(), 16).rightJustified(4, QLatin1Char('0'));
      return escapes;
    }
  }
}

// `piece` again and again, to 64 KiB.
QString To64KiB(const QString& piece) {
  QString text;
  while (text.size() < 64 * 1024) text += piece;
  return text;
}

// Passwords of at most 200 letters, backslashes among them (each the lead of an escape at any depth)
// and letters beyond the first plane, with a user name of 3 letters and with an e-mail address of
// 64: the secrets beside the password ("user:password", the Basic header's base64) are longer by the
// user name, but each secret's search reads only its own reach. On 64 KiB of the most costly texts
// known (backslashes alone, runs of them, a backslash percent-encoded once and six times over,
// near-matches of the password in its letters' spellings and of the Basic header's base64) none
// reaches the budget: the line is never the note of a text left out.
TEST(CloudPasswordBudget, PasswordsOfUpTo200LettersStayWithinTheBudgetWithAnyUserName) {
  const QString emoji = QString::fromUtf8("🔥😀🎉👍🚀🦄");
  const struct {
    const char* name;
    QString password;
  } passwords[] = {
      {"29 backslashes and an x", QString(29, QLatin1Char('\\')) + QLatin1Char('x')},
      {"199 backslashes and an x", QString(199, QLatin1Char('\\')) + QLatin1Char('x')},
      {"180 backslashes and 20 emoji", QString(180, QLatin1Char('\\')) + Repeated(emoji, 20)},
      {"200 emoji", Repeated(emoji, 200)},
      {"200 letters of five scripts", Repeated(QString::fromUtf8("éжα灯ضłыβ光وőщγ舞ء"), 200)},
  };
  for (const char* user : {"rig", "lighting.desk.operator.main.stage@touring-production.example.com"}) {
    for (const auto& p : passwords) {
      const QVector<uint> letters = p.password.toUcs4();
      QString nearMatches;
      for (int turn = 0; turn < 4; ++turn) {
        for (int i = 0; i + 1 < letters.size(); ++i) nearMatches += SpelledLetter(letters[i], turn + i);
      }
      QByteArray nearBasic = (QString::fromUtf8(user) + QLatin1Char(':') + p.password)
                                 .toUtf8()
                                 .toBase64(QByteArray::OmitTrailingEquals);
      nearBasic.back() = nearBasic.back() == 'A' ? 'B' : 'A';
      const struct {
        const char* name;
        QString text;
      } texts[] = {
          {"backslashes", To64KiB(QStringLiteral("\\"))},
          {"runs of 1,000 backslashes", To64KiB(QString(1000, QLatin1Char('\\')) + QLatin1Char('y'))},
          {"%5C", To64KiB(QStringLiteral("%5C"))},
          {"%25252525255C", To64KiB(QStringLiteral("%25252525255C"))},
          {"near-matches of the password", To64KiB(nearMatches)},
          {"near-matches of the Basic header", To64KiB(QString::fromLatin1(nearBasic))},
      };
      for (const auto& t : texts) {
        SCOPED_TRACE(std::string(user) + ", " + p.name + ", on 64 KiB of " + t.name);
        EXPECT_NE(kel::LineSafeText(t.text, false, kel::CredentialForms(user, p.password)).toStdString(),
                  kel::UncheckedServerText().toStdString());
      }
    }
  }
}

}  // namespace cloud_password_budget
