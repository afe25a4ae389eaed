// A refused request's line where spellings of the password overlap or touch, where a one-byte
// server's text reached the line decoded as UTF-8 with losses, and where a blank's "+" or an
// escape's signs are percent-encoded again: every spelling is covered, and no character of the
// password, alone or joined with a neighbour, shows.
#include <gtest/gtest.h>

#include <QString>
#include <QTextCodec>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "library/CloudFailureText.h"
#include "platform/Text.h"

// A named namespace: the suite's files may share a compile unit.
namespace cloud_password_overlap {

using Secrets = std::vector<kel::SecretForm>;

constexpr const char* kUser = "rig";
const QString kMark = QStringLiteral("***");

// The wanted line of a password's spelling in a sentence, through the decoded text and the UTF-8
// body alike.
void ExpectLine(const QString& password, const QByteArray& message, const QString& wanted) {
  const Secrets secrets = kel::CredentialForms(kUser, password);
  EXPECT_EQ(kel::LineSafeText(QString::fromUtf8(message), false, secrets).toStdString(), wanted.toStdString())
      << "as a decoded text";
  EXPECT_EQ(kel::ReplyMessage(message, secrets).toStdString(), wanted.toStdString()) << "as a body's bytes";
}

// Spellings that begin inside another or right after one are covered with it: spellings that
// overlap or touch make one mark, whether they are the password as typed, its escapes or the
// "user:password" form beside it; spellings apart stay two marks.
TEST(CloudPasswordOverlap, SpellingsThatOverlapOrTouchMakeOneMark) {
  const struct {
    const char* password;
    const char* message;
    const char* line;
  } cases[] = {
      {"123123", "Code 123123123 rejected", "Code *** rejected"},
      {"hahaha", "user said hahahaha.", "user said ***."},
      {"ßaßa", "pw ßaßaßa end", "pw *** end"},
      {"Kw-7Kw-7", "Kennwort Kw-7Kw-7Kw-7 falsch", "Kennwort *** falsch"},
      {"pwpw", "login pwpwpw refused", "login *** refused"},
      {"Kw-7", "login Kw-7Kw-7 refused", "login *** refused"},
      {"abab", "login abababab refused", "login *** refused"},
      {"ёжё", "login ёжёжёжё refused", "login *** refused"},
      {"日本日", "login 日本日本日 refused", "login *** refused"},
      {"ab&ab", "login ab&amp;ab&amp;ab refused", "login *** refused"},
      {"ßaßa", "login %C3%9Fa%C3%9Fa%C3%9Fa refused", "login *** refused"},
      {"ßaßa", "login ßa&szlig;a\\u00dfa refused", "login *** refused"},
      {"x1x1", "login x1%781x1 refused", "login *** refused"},
      {"hunter2", "login rig:hunter2hunter2 refused", "login *** refused"},
      {"Kw-7", "Kw-7 and Kw-7", "*** and ***"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.password) + " in " + c.message);
    ExpectLine(QString::fromUtf8(c.password), c.message, QString::fromUtf8(c.line));
  }
}

}  // namespace cloud_password_overlap
