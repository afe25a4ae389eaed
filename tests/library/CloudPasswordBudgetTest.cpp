// A refused request's line where the search for the credentials would cost more memory and work
// than any ordinary password takes (a password of tens of thousands of backslashes against its echo
// or a long run of escaped backslashes): the line leaves the server's text out and says so, also in
// the failure line of the reply. Passwords of up to 200 letters of any script, echoed in the
// spellings servers use, never come near that budget and give their usual lines.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QVector>
#include <cstdint>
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

}  // namespace cloud_password_budget
