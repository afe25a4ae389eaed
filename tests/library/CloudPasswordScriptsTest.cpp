// A refused request's line for passwords and server messages in the scripts users write: the
// password is hidden wherever the message echoes it, and nothing else of the message is, whether
// the letters beyond ASCII begin the password, end it, lie inside it or make it up.
#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "LineSpellsNoSecret.h"
#include "library/CloudFailureText.h"

// A named namespace: the suite's files may share a compile unit.
namespace cloud_password_scripts {

using line_spells_no_secret::LineSpellsNoSecret;
using Secrets = std::vector<kel::SecretForm>;

constexpr const char* kUser = "rigadmin";
constexpr const char* kMark = "***";  // what CredentialForms puts in a password's place

// Passwords of letters beyond ASCII, grouped by where those letters lie.
// clang-format off
const char* const kPasswords[] = {
    // Only between ASCII characters.
    "Grüße2024!", "Schäferhund7", "Käse", "Příliš123", "kuşadası7",
    // At the start.
    "Übermut#42", "Élan-Vital9", "Łódź2023", "İstanbul34", "Пароль123", "さくら2024",
    // At the end.
    "café", "zażółć", "Kennwort-süß", "sakura桜", "pass🔥",
    // At both ends, or only such letters.
    "žluťoučký", "κωδικός", "пароль", "🔥🔥🔥",
};
// clang-format on

// What servers answer when they refuse a password, "%1" where they echo it. Some hold a password
// above as one of their own words ("пароль", "κωδικός"): it is hidden there too. Each is short
// enough that the line's bound never cuts it, and holds no quotation mark or backslash, so that it
// goes into a JSON body as it is.
const struct {
  const char* language;
  const char* text;
} kMessages[] = {
    {"German", "Das Passwort „%1“ für rigadmin ist ungültig."},
    {"German in parentheses",
     "Zugriff verweigert für rigadmin (Kennwort: %1). Überprüfen Sie Groß-/Kleinschreibung."},
    {"German, HTML-escaped",
     "Gr&ouml;&szlig;e: Passwort %1 f&uuml;r rigadmin ung&uuml;ltig &ndash; bitte erneut."},
    {"French", "Le mot de passe « %1 » est incorrect. Réessayez plus tard."},
    {"Polish", "Hasło „%1” jest nieprawidłowe."},
    {"Czech", "Přístup odepřen: heslo „%1“ pro uživatele rigadmin je chybné."},
    {"Turkish", "Giriş başarısız: rigadmin için şifre ‘%1’ yanlış."},
    {"Greek", "Μη έγκυρος κωδικός πρόσβασης «%1» για τον χρήστη rigadmin."},
    {"Russian", "Неверный пароль «%1» для пользователя rigadmin."},
    {"Japanese", "ユーザー rigadmin のパスワード「%1」が正しくありません。"},
    {"Chinese", "用户 rigadmin 的密码“%1”不正确，请重试。"},
    {"Spanish", "La contraseña «%1» no es válida para rigadmin. ¿Olvidó su contraseña?"},
    {"English with emoji", "🔒 Login failed: password %1 is wrong 😕"},
    {"English with a question", "Wrong password %1? Check caps lock."},
    {"English with dashes", "Access denied – wrong password—%1—for rigadmin."},
};

// The message with the password in the place the server echoes it.
QString Echoed(const char* message, const QString& password) {
  return QString::fromUtf8(message).replace(QStringLiteral("%1"), password);
}

QByteArray JsonBody(const QByteArray& message) { return "{\"message\":\"" + message + "\"}"; }

// The text with each UTF-16 unit beyond ASCII as a JSON "\u" escape, as an encoder that writes
// ASCII only sends it (a character beyond the first plane as its surrogate pair).
QByteArray JsonEscaped(const QString& text) {
  QByteArray escaped;
  for (const QChar unit : text) {
    if (unit.unicode() < 0x80) {
      escaped += static_cast<char>(unit.unicode());
    } else {
      escaped += "\\u" + QByteArray::number(unit.unicode(), 16).rightJustified(4, '0');
    }
  }
  return escaped;
}

// Each way a refused request's message reaches its line.
const struct {
  const char* name;
  QString (*line)(const QString& message, const Secrets& secrets);
} kPaths[] = {
    {"plain body", [](const QString& m, const Secrets& s) { return kel::ReplyMessage(m.toUtf8(), s); }},
    {"JSON body",
     [](const QString& m, const Secrets& s) { return kel::ReplyMessage(JsonBody(m.toUtf8()), s); }},
    {"JSON body of \\u escapes",
     [](const QString& m, const Secrets& s) { return kel::ReplyMessage(JsonBody(JsonEscaped(m)), s); }},
    {"decoded text", [](const QString& m, const Secrets& s) { return kel::LineSafeText(m, false, s); }},
};

// Each message is read without the password (a server that echoes an empty one) and with it as the
// user typed it, each way it may come. The line must be the one the same way gives, with nothing to
// hide, for the message whose password alone the mark has replaced: compared whole, so that a word
// hidden beside the password, a sign lost after it or a character cut in two all show. Each line,
// searched again, spells no secret.
TEST(CloudPasswordScripts, OnlyThePasswordIsHiddenInMessagesOfAnyScript) {
  for (const char* password : kPasswords) {
    SCOPED_TRACE(password);
    const QString typed = QString::fromUtf8(password);
    const Secrets secrets = kel::CredentialForms(kUser, typed);
    int lines = 0;
    int wrong = 0;
    std::map<std::string, int> wrongByPath;
    // One entry per reading of a message that some way gets wrong: which ways, and the first one's
    // line beside the expected one (the ways mostly agree, so more would only repeat it).
    std::vector<std::string> readings;
    int spelling = 0;
    std::string firstSpelling;
    for (const auto& message : kMessages) {
      for (const QString& echoed : {QString(), typed}) {
        const QString text = Echoed(message.text, echoed);
        QString hidden = QString(text);
        // A lossy conversion's "?" stands for a letter beyond ASCII: "🔥🔥🔥?" spells the password
        // from its second letter on too ("🔥🔥" and the "?"), so the mark takes the "?" in.
        if (typed == QString::fromUtf8("🔥🔥🔥")) hidden.replace(typed + QLatin1Char('?'), QLatin1String(kMark));
        hidden.replace(typed, QLatin1String(kMark));
        std::string ways;
        std::string first;
        for (const auto& path : kPaths) {
          ++lines;
          const QString shown = path.line(text, secrets);
          const QString expected = path.line(hidden, {});
          const ::testing::AssertionResult clean = LineSpellsNoSecret(shown, secrets);
          if (!clean && spelling++ == 0)
            firstSpelling = std::string(message.language) + ", " + path.name + ": " + clean.message();
          if (shown == expected) continue;
          ++wrong;
          ++wrongByPath[path.name];
          ways += (ways.empty() ? "" : ", ") + std::string(path.name);
          if (first.empty())
            first = "\n    shown    " + shown.toStdString() + "\n    expected " + expected.toStdString();
        }
        if (ways.empty()) continue;
        readings.push_back(std::string(message.language) + (echoed.isEmpty() ? ", without it" : ", echoed") +
                           " (" + ways + "):" + first);
      }
    }
    EXPECT_EQ(spelling, 0) << spelling << " of " << lines
                           << " lines spell a secret, the first: " << firstSpelling;
    if (wrong == 0) continue;
    std::string report = std::to_string(wrong) + " of " + std::to_string(lines) + " lines differ (";
    for (const auto& [path, count] : wrongByPath) report += path + " " + std::to_string(count) + ", ";
    report.replace(report.size() - 2, 2,
                   "); " + std::to_string(readings.size()) + " readings wrong, the first:");
    for (std::size_t k = 0; k < std::min<std::size_t>(readings.size(), 8); ++k)
      report += "\n  " + readings[k];
    ADD_FAILURE() << report;
  }
}

// A password echoed between characters of several bytes each (Japanese quotation marks, whose
// UTF-8 bytes a careless search may take for the password's): the line keeps those characters
// whole, never shows a piece of one as U+FFFD, and goes on after the password.
TEST(CloudPasswordScripts, NoCharacterBesideAnEchoedPasswordIsCutInTwo) {
  for (const char* password : {"café", "pass🔥"}) {
    SCOPED_TRACE(password);
    const QString text = Echoed("パスワード「%1」は正しくありません。", QString::fromUtf8(password));
    const Secrets secrets = kel::CredentialForms(kUser, QString::fromUtf8(password));
    for (const auto& path : kPaths) {
      SCOPED_TRACE(path.name);
      const QString line = path.line(text, secrets);
      EXPECT_EQ(line.toStdString(), "パスワード「***」は正しくありません。");
      EXPECT_FALSE(line.contains(QChar::ReplacementCharacter)) << line.toStdString();
      EXPECT_TRUE(LineSpellsNoSecret(line, secrets));
    }
  }
}

}  // namespace cloud_password_scripts
