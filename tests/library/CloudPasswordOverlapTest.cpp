// A refused request's line where spellings of the password overlap or touch, where a one-byte
// server's text reached the line decoded as UTF-8 with losses, and where a blank's "+" or an
// escape's signs are percent-encoded again: every spelling is covered, and no character of the
// password, alone or joined with a neighbour, shows.
#include <gtest/gtest.h>

#include <QString>
#include <QTextCodec>
#include <cstddef>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "LineSpellsNoSecret.h"
#include "OneBytePageEchoes.h"
#include "library/CloudFailureText.h"
#include "platform/Text.h"

// A named namespace: the suite's files may share a compile unit.
namespace cloud_password_overlap {

using line_spells_no_secret::LineSpellsNoSecret;
using Secrets = std::vector<kel::SecretForm>;

constexpr const char* kUser = "rig";
const QString kMark = QStringLiteral("***");

// The wanted line of a password's spelling in a sentence, through the decoded text and the UTF-8
// body alike; each line, searched again, spells no secret.
void ExpectLine(const QString& password, const QByteArray& message, const QString& wanted) {
  const Secrets secrets = kel::CredentialForms(kUser, password);
  const QString textLine = kel::LineSafeText(QString::fromUtf8(message), false, secrets);
  const QString bodyLine = kel::ReplyMessage(message, secrets);
  EXPECT_EQ(textLine.toStdString(), wanted.toStdString()) << "as a decoded text";
  EXPECT_EQ(bodyLine.toStdString(), wanted.toStdString()) << "as a body's bytes";
  EXPECT_TRUE(LineSpellsNoSecret(textLine, secrets)) << "as a decoded text";
  EXPECT_TRUE(LineSpellsNoSecret(bodyLine, secrets)) << "as a body's bytes";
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

// The one-byte pages, passwords, signs and messages of the servers' texts, as the test of the bytes
// of one-byte pages has them; with passwords whose last letter's byte begins a UTF-8 sequence that
// the closing guillemet (0xBB) continues, and the messages such servers sent them in.
using one_byte_page_echoes::kPages;
using one_byte_page_echoes::kSigns;
const char* const kMorePasswords[] = {"СекретЯ", "ПарольЖ", "ΚωδικόςΩ", "ÄÖÜß"};
const char* const kMoreMessages[] = {
    "Пароль %1 неверен",
    "Неверный пароль %1 для пользователя",
    "Λάθος κωδικός %1 για τον χρήστη",
    "Passwort %1 ist falsch",
};

template <std::size_t N, std::size_t M>
std::vector<const char*> Joined(const char* const (&first)[N], const char* const (&more)[M]) {
  std::vector<const char*> joined(std::begin(first), std::end(first));
  joined.insert(joined.end(), std::begin(more), std::end(more));
  return joined;
}

// A JSON body whose "message" is the text with each unit beyond ASCII as a "\u" escape, as a server
// that decoded a one-byte text as UTF-8 (with losses) and encodes ASCII only sends it.
QByteArray JsonOfEscapes(const QString& text) {
  QByteArray escaped;
  for (const QChar unit : text) {
    const char16_t u = unit.unicode();
    if (u == u'"' || u == u'\\') {
      escaped += '\\';
      escaped += static_cast<char>(u);
    } else if (u < 0x20 || u >= 0x80) {
      escaped += "\\u" + QByteArray::number(u, 16).rightJustified(4, '0');
    } else {
      escaped += static_cast<char>(u);
    }
  }
  return "{\"message\":\"" + escaped + "\"}";
}

// The ways a one-byte message reaches its line decoded as UTF-8, each byte that is no part of a
// character one U+FFFD.
const struct {
  const char* name;
  QString (*line)(const QByteArray& bytes, const Secrets& secrets);
} kLossyPaths[] = {
    {"the bytes read as UTF-8",
     [](const QByteArray& b, const Secrets& s) { return kel::LineSafeText(QString::fromUtf8(b), false, s); }},
    {"a JSON body of \\u escapes of the bytes read as UTF-8",
     [](const QByteArray& b, const Secrets& s) {
       return kel::ReplyMessage(JsonOfEscapes(QString::fromUtf8(b)), s);
     }},
};

// The characters of a line, the marks taken out, with how often each shows.
std::map<char32_t, int> CharacterCounts(QString line) {
  line.remove(kMark);
  std::map<char32_t, int> counts;
  for (const char32_t c : line.toUcs4()) ++counts[c];
  return counts;
}

// The characters that a reader of UTF-8 forms from the bytes [from, to) of `bytes`, alone or with
// bytes beside them (a lone byte forms none: it shows as U+FFFD).
std::vector<char32_t> CharactersFormedFrom(const QByteArray& bytes, int from, int to) {
  const std::string_view view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  std::vector<char32_t> formed;
  for (std::size_t at = 0; at < view.size();) {
    const std::size_t length = rw::text::Utf8SequenceLength(view, at);
    if (length > 0 && static_cast<int>(at) < to && static_cast<int>(at + length) > from)
      formed.push_back(
          QString::fromUtf8(bytes.mid(static_cast<int>(at), static_cast<int>(length))).toUcs4()[0]);
    at += length == 0 ? 1 : length;
  }
  return formed;
}

// Every page, password, sign and message, also those whose own U+FFFD could spell the password: a
// U+FFFD stands for any letter beyond ASCII, so a mark may take in one beside the password's. The
// reference is the same way's line, with no secrets, of the message whose password's bytes "***"
// replaced. Taken as a multiset, each character of the line outside its marks shows at most as often
// as in the reference: an absorbed U+FFFD only lowers a count, while a letter of the password, or a
// character its byte forms with a sign beside it (U+07FB of "ß" and "»" in Latin-1), shows where
// the reference has none. Such joined characters are also counted on their own. Each line, searched
// again, spells no secret.
TEST(CloudPasswordOverlap, AOneByteTextDecodedWithLossesShowsNothingTheLineWithoutThePasswordLacks) {
  for (const auto& path : kLossyPaths) {
    SCOPED_TRACE(path.name);
    int lines = 0;
    int extra = 0;
    int joined = 0;
    int spelling = 0;
    std::string firstSpelling;
    // The lines wrong for each password, and the first such line of each of the first passwords.
    std::map<std::string, int> wrongByPassword;
    std::vector<std::string> first;
    for (const char* pageName : kPages) {
      QTextCodec* page = QTextCodec::codecForName(pageName);
      ASSERT_NE(page, nullptr) << pageName;
      for (const char* passwordText : Joined(one_byte_page_echoes::kPasswords, kMorePasswords)) {
        const QString password = QString::fromUtf8(passwordText);
        if (!page->canEncode(password)) continue;
        const Secrets secrets = kel::CredentialForms(kUser, password);
        const QByteArray passwordBytes = page->fromUnicode(password);
        for (const auto& sign : kSigns) {
          for (const char* messageText : Joined(one_byte_page_echoes::kMessages, kMoreMessages)) {
            const QString message = QString::fromUtf8(messageText);
            const int place = message.indexOf(QStringLiteral("%1"));
            const QString before = message.left(place) + QString::fromUtf8(sign.before);
            const QString after = QString::fromUtf8(sign.after) + message.mid(place + 2);
            if (!page->canEncode(before + password + after)) continue;
            const QByteArray beforeBytes = page->fromUnicode(before);
            const QByteArray bytes = beforeBytes + passwordBytes + page->fromUnicode(after);
            const QByteArray hidden = QByteArray(bytes).replace(passwordBytes, "***");
            ++lines;
            const QString shown = path.line(bytes, secrets);
            const QString reference = path.line(hidden, {});
            const ::testing::AssertionResult clean = LineSpellsNoSecret(shown, secrets);
            if (!clean && spelling++ < 4)
              firstSpelling += std::string("\n  ") + pageName + ": " + clean.message();
            ASSERT_FALSE(reference.isEmpty()) << pageName << ", " << passwordText;
            const std::map<char32_t, int> shownCounts = CharacterCounts(shown);
            std::map<char32_t, int> referenceCounts = CharacterCounts(reference);
            bool wrong = false;
            for (const auto& [c, count] : shownCounts) {
              if (count > referenceCounts[c]) wrong = true;
            }
            extra += wrong;
            bool leaked = false;
            for (const char32_t c :
                 CharactersFormedFrom(bytes, beforeBytes.size(), beforeBytes.size() + passwordBytes.size())) {
              const auto at = shownCounts.find(c);
              if (at != shownCounts.end() && at->second > referenceCounts[c]) leaked = true;
            }
            joined += leaked;
            if (!wrong && !leaked) continue;
            if (wrongByPassword[passwordText]++ == 0 && first.size() < 8) {
              first.push_back(std::string(pageName) + ", " + passwordText + " in \"" +
                              (before + password + after).toStdString() + "\":\n    shown     " +
                              shown.toStdString() + "\n    reference " + reference.toStdString());
            }
          }
        }
      }
    }
    std::string examples = "\n  by password:";
    for (const auto& [password, count] : wrongByPassword)
      examples += " " + password + " " + std::to_string(count);
    examples += "\n  the first of each:";
    for (const std::string& line : first) examples += "\n  " + line;
    EXPECT_EQ(extra, 0) << extra << " of " << lines
                        << " lines show a character more often than the reference;" << examples;
    EXPECT_EQ(joined, 0) << joined << " of " << lines
                         << " lines show a character formed from a password's byte";
    EXPECT_EQ(spelling, 0) << spelling << " of " << lines
                           << " lines spell a secret, the first:" << firstSpelling;
  }
}

// A "+" for a blank is read in every escape at any depth, and the signs that open and close an
// escape ("\", "&", "#", ";" and "%" itself) may be percent-encoded at any depth, as a JSON or HTML
// spelling carried in a URL has them.
TEST(CloudPasswordOverlap, APlusForABlankAndAnEscapesSignsArePercentEncodedAtAnyDepth) {
  const QString kHorse = QStringLiteral("correct horse battery staple");
  const QString kGruesse = QString::fromUtf8("Grüße2024");
  const QString kSesame = QStringLiteral("open sesame");
  const struct {
    QString password;
    const char* spelling;
  } cases[] = {
      {QStringLiteral("P@ss w0rd"), "P%2540ss%2Bw0rd"},
      {kHorse, "correct%2Bhorse%2Bbattery%2Bstaple"},
      {kHorse, "correct%252Bhorse%252Bbattery%252Bstaple"},
      {kHorse, "correct&#43;horse&#43;battery&#43;staple"},
      {kHorse, "correct\\u002bhorse\\u002bbattery\\u002bstaple"},
      {QStringLiteral("a+b c"), "a%252Bb%2Bc"},
      {kGruesse, "Gr%5Cu00fc%5Cu00dfe2024"},
      {kGruesse, "Gr%255Cu00fc%255Cu00dfe2024"},
      {kGruesse, "Gr%26uuml%3B%26szlig%3Be2024"},
      {kGruesse, "Gr%26%23252%3B%26%23223%3Be2024"},
      {QStringLiteral("a&b;c9"), "a%26amp%3Bb%3Bc9"},
      {QStringLiteral("pa\"ss-rig7"), "pa%5C%22ss-rig7"},
      // Deeper, mixed and other forms of the same rule.
      {QStringLiteral("a&b;c9"), "a%2526amp%253Bb%253Bc9"},
      {kGruesse, "Gr%5C%5Cu00fc%5C%5Cu00dfe2024"},
      {kGruesse, "Gr%26%23252;&%23223%3Be2024"},
      {kGruesse, "Gr%2526%2523xFC%253B%2526%2523xDF%253Be2024"},
      {kSesame, "open&#x2B;sesame"},
      {kSesame, "open&amp;#43;sesame"},
      {kSesame, "open%25252Bsesame"},
      {kSesame, "open%26%2343%3Bsesame"},
      {kSesame, "open%5Cu002Bsesame"},
      {kSesame, "open\\\\u002bsesame"},
      {kSesame, "open%26plus%3Bsesame"},
      {QStringLiteral("C:\\rig9"), "C:%5C%5Crig9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password.toStdString() + " as " + c.spelling);
    ExpectLine(c.password, QByteArray("login ") + c.spelling + " refused",
               QStringLiteral("login *** refused"));
  }
}

// A text full of escapes that holds no password shows as it does with no secrets: reading escapes
// at any depth takes in nothing the password does not spell. Some passwords begin as the text's
// escapes spell something ("a b&c" of "a%252Bb%26c", "ü" then an entity's "&") and then differ.
TEST(CloudPasswordOverlap, EscapesThatSpellNoPasswordShowAsWithNoSecrets) {
  const char* const texts[] = {
      "https://api.example.com/v1/login?next=%2Fhome%3Fq%3Da%252Bb%26c%3Dd%3B&r=%5C%5Cserver%5Cshare",
      "callback=a%26amp%3Bb%26%2343%3Bc%25252B%5Cu00fc%5C%5Cu0041+done%2B%252B%2525",
      "json \\u0041\\u00e9\\\\u002b\\\\\\\\u0026 &amp;amp;lt; &#x2B;&#43; %u002B+%2B%252B",
      "path C:\\\\\\\\share\\\\x;y;&z#w%25%2525%252525 \\\\\\ \\",
      "Grüße &uuml;&szlig; %C3%BC%C3%9F \\u00fc\\u00df Gr%5Cu00fc%26szlig%3B",
      "q=%D0%BA%D0%BB%D1%8E%D1%87 &#1082;&#1083; \\u043a\\u043b %26%231082%3B+%2B",
  };
  const char* const passwords[] = {"Zq+9 x", "Wv\\7;&", "R&D;2024#", "Grüße&Qz", "Ключ+Щ 5",
                                   "J%2Bk#", "ü ß",     "ü&ß",       "a b&c!"};
  for (const char* password : passwords) {
    const Secrets secrets = kel::CredentialForms(kUser, QString::fromUtf8(password));
    for (const char* text : texts) {
      SCOPED_TRACE(std::string(password) + " and " + text);
      const QString decoded = QString::fromUtf8(text);
      const QString textLine = kel::LineSafeText(decoded, false, secrets);
      const QString bodyLine = kel::ReplyMessage(text, secrets);
      EXPECT_EQ(textLine.toStdString(), kel::LineSafeText(decoded, false, {}).toStdString());
      EXPECT_EQ(bodyLine.toStdString(), kel::ReplyMessage(text, {}).toStdString());
      EXPECT_TRUE(LineSpellsNoSecret(textLine, secrets));
      EXPECT_TRUE(LineSpellsNoSecret(bodyLine, secrets));
    }
  }
}

}  // namespace cloud_password_overlap
