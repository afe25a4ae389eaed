// A refused request's line where a server echoes a password's blanks as other blanks (line breaks,
// tabs, runs of blanks, no-break, wide and ideographic spaces, separators, and their escapes) or sets
// invisible characters (zero-width spaces, soft hyphens, joiners, marks of direction) between its
// letters: the password is hidden in each, and a text full of such characters that holds no
// password shows as with no secrets.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <string>
#include <vector>

#include "LineSpellsNoSecret.h"
#include "TextEncoders.h"
#include "library/CloudFailureText.h"

// A named namespace: the suite's files may share a compile unit.
namespace cloud_password_blanks {

using line_spells_no_secret::LineSpellsNoSecret;
using Secrets = std::vector<kel::SecretForm>;

constexpr const char* kUser = "rig";

// A JSON body whose "message" is the text, its controls by JSON's short escapes where it has one
// ("\n", "\t"); with `asciiOnly` every unit beyond ASCII as "\uXXXX" too.
QByteArray JsonBody(const QString& text, bool asciiOnly) {
  const auto kind = asciiOnly ? text_encoders::Json::kAsciiOnly : text_encoders::Json::kMinimal;
  return "{\"message\":\"" + text_encoders::JsonEscaped(text, kind).toUtf8() + "\"}";
}

// Each way a server's message reaches its line: as the text Qt decoded, as the bytes of a plain
// body, and as the "message" of a JSON body (its line breaks and tabs then JSON's escapes), also of
// one that escapes every unit beyond ASCII ("\u00a0", "\u2028", "\u200b").
const struct {
  const char* name;
  QString (*line)(const QString& message, const Secrets& secrets);
} kPaths[] = {
    {"a decoded text", [](const QString& m, const Secrets& s) { return kel::LineSafeText(m, false, s); }},
    {"a body's bytes", [](const QString& m, const Secrets& s) { return kel::ReplyMessage(m.toUtf8(), s); }},
    {"a JSON body's message",
     [](const QString& m, const Secrets& s) { return kel::ReplyMessage(JsonBody(m, false), s); }},
    {"a JSON body's message of \\u escapes",
     [](const QString& m, const Secrets& s) { return kel::ReplyMessage(JsonBody(m, true), s); }},
};

// The wanted line of a message that echoes the password, each way it may come; and each line,
// searched again, spells no secret.
void ExpectLine(const QString& password, const QString& message, const QString& wanted) {
  const Secrets secrets = kel::CredentialForms(kUser, password);
  for (const auto& path : kPaths) {
    const QString line = path.line(message, secrets);
    EXPECT_EQ(line.toStdString(), wanted.toStdString()) << path.name;
    EXPECT_TRUE(LineSpellsNoSecret(line, secrets)) << path.name;
  }
}

const QString kHorse = QStringLiteral("correct horse battery staple");

// A blank of the password is spelled by any run of what the line shows as a blank: line breaks and
// tabs, several blanks, the space separators of every width, the line and paragraph separators and
// NEL, a format character, and each of these escaped, alone or mixed.
TEST(CloudPasswordBlanks, APasswordsBlankIsHiddenInAnyRunOfBlanks) {
  const struct {
    const char* name;
    QString blank;
  } cases[] = {
      {"a line feed", QStringLiteral("\n")},
      {"CR LF", QStringLiteral("\r\n")},
      {"a tab", QStringLiteral("\t")},
      {"a form feed", QStringLiteral("\f")},
      {"two blanks", QStringLiteral("  ")},
      {"a no-break space", QStringLiteral("\u00A0")},
      {"an en space", QStringLiteral("\u2002")},
      {"a narrow no-break space", QStringLiteral("\u202F")},
      {"an ideographic space", QStringLiteral("\u3000")},
      {"a line separator", QStringLiteral("\u2028")},
      {"a paragraph separator", QStringLiteral("\u2029")},
      {"NEL", QStringLiteral("\u0085")},
      {"a zero-width space, a format character", QStringLiteral("\u200B")},
      {"a run of blanks of every kind", QStringLiteral(" \t\u00A0\r\n\u3000\u2028\u0085  ")},
      {"&nbsp;", QStringLiteral("&nbsp;")},
      {"&#160;", QStringLiteral("&#160;")},
      {"&#xA0;", QStringLiteral("&#xA0;")},
      {"&emsp;", QStringLiteral("&emsp;")},
      {"%C2%A0", QStringLiteral("%C2%A0")},
      {"%0A", QStringLiteral("%0A")},
      {"%0D%0A", QStringLiteral("%0D%0A")},
      {"%E3%80%80", QStringLiteral("%E3%80%80")},
      {"\\u00a0", QStringLiteral("\\u00a0")},
      {"\\u2028", QStringLiteral("\\u2028")},
      {"\\n, a JSON escape in a plain text", QStringLiteral("\\n")},
      {"escapes and blanks mixed", QStringLiteral(" &nbsp;%0A\t\\u3000+")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectLine(kHorse, "Wrong password 'correct horse" + c.blank + "battery staple' for user rig",
               QStringLiteral("Wrong password '***' for user rig"));
  }
  // Every blank of it another one.
  ExpectLine(kHorse,
             QStringLiteral("Wrong password 'correct\u00A0horse\r\nbattery%E2%80%A8staple' for user rig"),
             QStringLiteral("Wrong password '***' for user rig"));
}

// A password whose blanks come in runs is hidden where the server folds each run to one blank, where
// it widens them, and where it writes them as other blanks.
TEST(CloudPasswordBlanks, APasswordsRunsOfBlanksAreHiddenFoldedOrWidened) {
  const QString password = QStringLiteral("my  secret  phrase");
  const char* const echoes[] = {
      "my secret phrase",           "my   secret    phrase",  "my\tsecret\r\n\r\nphrase",
      "my&nbsp;secret%20%20phrase", "my\u3000secret\nphrase", "my+secret\\n\\nphrase",
  };
  for (const char* echo : echoes) {
    SCOPED_TRACE(echo);
    ExpectLine(password, "Wrong password '" + QString::fromUtf8(echo) + "'",
               QStringLiteral("Wrong password '***'"));
  }
}

// An invisible character between two of the password's letters belongs to its spelling: format
// characters (zero-width space, soft hyphen, word joiner, byte-order mark, marks of direction), the
// joiners too, several in a row, and their escapes. The mark takes them in with the letters.
TEST(CloudPasswordBlanks, InvisibleCharactersBetweenAPasswordsLettersAreHiddenWithIt) {
  const struct {
    const char* name;
    QString invisible;
  } cases[] = {
      {"a zero-width space", QStringLiteral("\u200B")},
      {"a soft hyphen", QStringLiteral("\u00AD")},
      {"&shy;", QStringLiteral("&shy;")},
      {"a word joiner", QStringLiteral("\u2060")},
      {"a byte-order mark", QStringLiteral("\uFEFF")},
      {"a left-to-right mark", QStringLiteral("\u200E")},
      {"a zero-width joiner", QStringLiteral("\u200D")},
      {"a zero-width non-joiner", QStringLiteral("\u200C")},
      {"several in a row", QStringLiteral("\u200B\u00AD\u200D\u2060\uFEFF")},
      {"%C2%AD", QStringLiteral("%C2%AD")},
      {"%E2%80%8B", QStringLiteral("%E2%80%8B")},
      {"\\u200b", QStringLiteral("\\u200b")},
      {"&#8203;", QStringLiteral("&#8203;")},
      {"&#x200D;", QStringLiteral("&#x200D;")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectLine(QStringLiteral("hunter2"), "Password 'h" + c.invisible + "unter2' rejected",
               QStringLiteral("Password '***' rejected"));
    ExpectLine(QStringLiteral("hunter2"), "Password 'hunte" + c.invisible + "r" + c.invisible + "2' rejected",
               QStringLiteral("Password '***' rejected"));
  }
  // Between letters beyond ASCII, and beside a blank of the password.
  ExpectLine(QString::fromUtf8("Grüße2024"), QString::fromUtf8("Passwort „Grü\u00ADße2\u200B024“ falsch"),
             QString::fromUtf8("Passwort „***“ falsch"));
  ExpectLine(QString::fromUtf8("Пароль 7"), QString::fromUtf8("Пароль «Пар\u200Bоль\u00AD 7» неверен"),
             QString::fromUtf8("Пароль «***» неверен"));
}

// Texts full of runs of blanks of every kind, invisible characters and their escapes, with words
// that nearly spell the passwords (a letter short, a blank where the password has none, none where
// it has one, another word after the blank): they hold no password and show as with no secrets.
TEST(CloudPasswordBlanks, BlanksAndInvisibleCharactersThatSpellNoPasswordShowAsWithNoSecrets) {
  const char* const texts[] = {
      "correct horse\u00A0battery\u2028stable \t\r\n\u3000&nbsp;&#160;%C2%A0%0A\\u00a0 end",
      "correct\u200Dhorse battery staple? correct horsebattery staple, correct horse batterystaple",
      "hunte\u200Br\u00AD 2 h&shy;u%C2%ADn\\u200bt&#8203;e r2 hunter\u00A02 hunter\n2 hun\u2028ter2",
      "mysecret phrase, my secret\u00A0phase, my\u200Dsecret phrase, my \u200D secretphrase",
      "\u200B\u200C\u200D\u2060\uFEFF\u00AD\u200E\u200F\u202A\u202E\u2066 %E2%80%8B&shy;&#8203;\\u200b "
      "\u0085\u2028\u2029\u00A0\u2002\u3000\t\n\r\f\v &nbsp;&ensp;&emsp;&#x3000;%E3%80%80%0D%0A\\n\\t\\u2029",
      "Gr\u00FC\u00A0\u00DFe2024 Gr\u00FC\u00DFe 2024 \u041F\u0430\u0440\u043E\u043B\u044C7 "
      "\u041F\u0430\u0440\u043E\u043B\u044C\u200D7",
  };
  const char* const passwords[] = {
      "correct horse battery staple", "hunter2", "my  secret  phrase", "Grüße2024", "Пароль 7",
  };
  for (const char* password : passwords) {
    const Secrets secrets = kel::CredentialForms(kUser, QString::fromUtf8(password));
    for (const char* text : texts) {
      SCOPED_TRACE(std::string(password) + " and " + text);
      const QString message = QString::fromUtf8(text);
      for (const auto& path : kPaths) {
        const QString line = path.line(message, secrets);
        EXPECT_EQ(line.toStdString(), path.line(message, {}).toStdString()) << path.name;
        EXPECT_TRUE(LineSpellsNoSecret(line, secrets)) << path.name;
      }
    }
  }
}

}  // namespace cloud_password_blanks
