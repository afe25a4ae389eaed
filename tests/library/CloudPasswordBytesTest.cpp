// A refused request's line where the password's spelling is hard to see: its bytes in a one-byte
// code page beside signs whose bytes join them into characters of UTF-8, escapes of any depth,
// joiners that belong to the words beside them, and passwords long enough that reading them must not
// cost stack for each letter.
#include <gtest/gtest.h>
#include <pthread.h>

#include <QJsonDocument>
#include <QJsonParseError>
#include <QString>
#include <QTextCodec>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LineSpellsNoSecret.h"
#include "OneBytePageEchoes.h"
#include "library/CloudFailureText.h"
#include "platform/Text.h"

// A named namespace: the suite's files may share a compile unit.
namespace cloud_password_bytes {

using line_spells_no_secret::LineSpellsNoSecret;
using Secrets = std::vector<kel::SecretForm>;

constexpr const char* kUser = "rigadmin";

using one_byte_page_echoes::kMessages;
using one_byte_page_echoes::kPages;
using one_byte_page_echoes::kPasswords;
using one_byte_page_echoes::kSigns;

// For each byte, whether it is part of a well-formed UTF-8 sequence: the others are what a reader
// of UTF-8 shows as U+FFFD, one each.
std::vector<bool> InUtf8Sequence(const QByteArray& bytes) {
  const std::string_view view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  std::vector<bool> in(view.size(), false);
  for (std::size_t at = 0; at < view.size();) {
    const std::size_t length = rw::text::Utf8SequenceLength(view, at);
    for (std::size_t k = 0; k < length; ++k) in[at + k] = true;
    at += length == 0 ? 1 : length;
  }
  return in;
}

bool IsJsonObject(const QByteArray& body) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(body, &error);
  return error.error == QJsonParseError::NoError && document.isObject();
}

// A JSON body whose "message" holds the bytes as they are, with " and \ escaped.
QByteArray JsonBody(const QByteArray& message) {
  QByteArray escaped;
  for (const char c : message) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return "{\"message\":\"" + escaped + "\"}";
}

// One message in a page: its bytes with the password's bytes in them (`message`), the same with
// "***" in place of the password's bytes (`hidden`; also where a word of the message is the password,
// as "κωδικός" is in a Greek one), and where the echoed password's bytes stand.
struct Echo {
  QByteArray message;
  QByteArray hidden;
  int from = 0;
  int to = 0;
};

// Each way a one-byte server's message reaches its line.
const struct {
  const char* name;
  QString (*line)(const QByteArray& bytes, const Secrets& secrets);
} kPaths[] = {
    {"a: the body's bytes", [](const QByteArray& b, const Secrets& s) { return kel::ReplyMessage(b, s); }},
    {"b: a JSON body's message",
     [](const QByteArray& b, const Secrets& s) { return kel::ReplyMessage(JsonBody(b), s); }},
    {"c: the bytes read as Latin-1",
     [](const QByteArray& b, const Secrets& s) {
       return kel::LineSafeText(QString::fromLatin1(b), false, s);
     }},
    {"d: the bytes read as UTF-8",
     [](const QByteArray& b, const Secrets& s) { return kel::LineSafeText(QString::fromUtf8(b), false, s); }},
};

// The line the path should give for the echo: the same path's line for the message whose password's
// bytes "***" has replaced, with nothing to hide. A lone byte beside the password, that was a part of
// one character with the password's first or last byte, then shows as U+FFFD, as it does beside
// "***". Two exceptions:
// - A JSON body is an object to Qt's reader only where its bytes are UTF-8, which the password's
//   bytes may decide: the hidden message is then read as the message's body is, as an object's
//   message (its bytes as a body's) or as a body that is no object (which is UTF-8 here, as Qt's
//   reader took it).
// - Read as UTF-8, each byte that is no part of a character is U+FFFD, and a U+FFFD spells any
//   letter beyond ASCII (a lossy conversion writes it for one). For a password of such letters only,
//   a run of as many U+FFFD from the message's own words of its script, or one that the password's
//   own U+FFFD run on into from a sign beside them, spells it as well as the password's bytes did:
//   the text no longer says which were the password's, and the message without it spells it too.
//   Such echoes are left out of the path.
std::optional<QString> Wanted(std::size_t path, const Echo& echo, const QString& password) {
  if (path == 1) {
    const bool object = IsJsonObject(JsonBody(echo.message));
    const QByteArray body = JsonBody(echo.hidden);
    if (object == IsJsonObject(body)) return kel::ReplyMessage(body, {});
    if (object) return kel::ReplyMessage(echo.hidden, {});
    return kel::LineSafeText(QString::fromUtf8(body), false, {});
  }
  if (path == 3 &&
      std::all_of(password.begin(), password.end(), [](QChar c) { return c.unicode() >= 0x80; })) {
    // The runs of bytes that are no part of a character, each byte one U+FFFD once decoded.
    const std::vector<bool> inSequence = InUtf8Sequence(echo.message);
    for (int from = 0; from < echo.message.size();) {
      int to = from;
      while (to < echo.message.size() && !inSequence[to]) ++to;
      if (to - from >= password.size() && !(from == echo.from && to == echo.to)) return std::nullopt;
      from = to + 1;
    }
  }
  return kPaths[path].line(echo.hidden, {});
}

// Every page, password, sign and message that the page can hold: each way's line of the message is
// compared whole with the line it should give, so that a byte beside the password taken with it, a
// piece of the password shown as one character with its neighbour, or a sign lost all show; and each
// line, searched again, spells no secret.
TEST(CloudPasswordBytes, APasswordInAOneBytePageIsHiddenWhateverBytesStandBesideIt) {
  int lines = 0;
  int wrong = 0;
  std::map<std::string, int> wrongByPath;
  std::map<std::string, std::vector<std::string>> firstByPath;
  int spelling = 0;
  std::string firstSpelling;
  for (const char* pageName : kPages) {
    QTextCodec* page = QTextCodec::codecForName(pageName);
    ASSERT_NE(page, nullptr) << pageName;
    for (const char* passwordText : kPasswords) {
      const QString password = QString::fromUtf8(passwordText);
      if (!page->canEncode(password)) continue;
      const Secrets secrets = kel::CredentialForms(kUser, password);
      for (const auto& sign : kSigns) {
        for (const char* messageText : kMessages) {
          const QString message = QString::fromUtf8(messageText);
          const int place = message.indexOf(QStringLiteral("%1"));
          const QString before = message.left(place) + QString::fromUtf8(sign.before);
          const QString after = QString::fromUtf8(sign.after) + message.mid(place + 2);
          if (!page->canEncode(before + password + after)) continue;
          Echo echo;
          echo.from = page->fromUnicode(before).size();
          echo.to = echo.from + page->fromUnicode(password).size();
          echo.message = page->fromUnicode(before) + page->fromUnicode(password) + page->fromUnicode(after);
          echo.hidden = QByteArray(echo.message).replace(page->fromUnicode(password), "***");
          ASSERT_EQ(page->toUnicode(echo.message), before + password + after) << pageName;
          for (std::size_t path = 0; path < std::size(kPaths); ++path) {
            const std::optional<QString> wanted = Wanted(path, echo, password);
            if (!wanted) continue;
            ++lines;
            const QString shown = kPaths[path].line(echo.message, secrets);
            const ::testing::AssertionResult clean = LineSpellsNoSecret(shown, secrets);
            if (!clean && spelling++ < 4)
              firstSpelling +=
                  std::string("\n  ") + kPaths[path].name + ", " + pageName + ": " + clean.message();
            if (shown == *wanted) continue;
            ++wrong;
            ++wrongByPath[kPaths[path].name];
            std::vector<std::string>& first = firstByPath[kPaths[path].name];
            if (first.size() < 4) {
              first.push_back(std::string(pageName) + ", " + passwordText + " in \"" +
                              (before + password + after).toStdString() + "\":\n      shown  " +
                              shown.toStdString() + "\n      wanted " + wanted->toStdString());
            }
          }
        }
      }
    }
  }
  std::string report = std::to_string(wrong) + " of " + std::to_string(lines) + " lines differ";
  for (const auto& [path, count] : wrongByPath) {
    report += "\n  " + path + ": " + std::to_string(count) + ", the first:";
    for (const std::string& line : firstByPath[path]) report += "\n    " + line;
  }
  EXPECT_EQ(wrong, 0) << report;
  EXPECT_EQ(spelling, 0) << spelling << " of " << lines
                         << " lines spell a secret, the first:" << firstSpelling;
}

// A sentence that echoes a spelling of the password, with "%1" where it stands.
constexpr const char* kSentence = "Das Kennwort %1 ist falsch.";

QByteArray Echoed(const QByteArray& spelling) { return QByteArray(kSentence).replace("%1", spelling); }

// Escapes escaped again and again, as a chain of servers and proxies writes them: percent-encoding,
// HTML entities and JSON escapes of any depth, of letters beyond ASCII and of ASCII characters
// alike, and whole passwords so spelled. Read as a plain body and as the same text decoded, the line
// hides the password and keeps the sentence around it.
TEST(CloudPasswordBytes, APasswordIsHiddenInEscapesOfAnyDepth) {
  const QByteArray kEightBackslashes(8, '\\');
  const QByteArray kSixteenBackslashes(16, '\\');
  const QString kCafe = QString::fromUtf8("café");
  const QString kHunter = QStringLiteral("hunter2!rig");
  const struct {
    const char* name;
    QString password;
    QByteArray spelling;
  } cases[] = {
      {"é percent-encoded four times", kCafe, "caf%252525C3%252525A9"},
      {"é percent-encoded five times", kCafe, "caf%25252525C3%25252525A9"},
      {"é's named entity escaped three times", kCafe, "caf&amp;amp;amp;eacute;"},
      {"é's named entity escaped four times", kCafe, "caf&amp;amp;amp;amp;eacute;"},
      {"é's named entity escaped five times", kCafe, "caf&amp;amp;amp;amp;amp;eacute;"},
      {"é's numeric entity escaped three times", kCafe, "caf&amp;amp;amp;#233;"},
      {"é's numeric entity escaped four times", kCafe, "caf&amp;amp;amp;amp;#233;"},
      {"é's hexadecimal entity escaped five times", kCafe, "caf&amp;amp;amp;amp;amp;#xE9;"},
      {"é's JSON escape escaped three times", kCafe, "caf" + kEightBackslashes + "u00e9"},
      {"é's JSON escape escaped four times", kCafe, "caf" + kSixteenBackslashes + "u00e9"},
      {"a whole password percent-encoded twice", QString::fromUtf8("Grüße2024!"),
       "Gr%25C3%25BC%25C3%259Fe2024%2521"},
      {"a whole password HTML-escaped twice", QString::fromUtf8("Grüße&2024"),
       "Gr&amp;uuml;&amp;szlig;e&amp;amp;2024"},
      {"escapes of several depths in one password", QString::fromUtf8("Grüße2024!"),
       "Gr%25C3%25BC&amp;amp;szlig;e2024" + kEightBackslashes + "u0021"},
      {"an ASCII sign percent-encoded twice", kHunter, "hunter2%2521rig"},
      {"an ASCII sign percent-encoded four times", kHunter, "hunter2%25252521rig"},
      {"every ASCII character percent-encoded twice", kHunter,
       "%2568%2575%256E%2574%2565%2572%2532%2521%2572%2569%2567"},
      {"an ASCII sign's named entity escaped three times", kHunter, "hunter2&amp;amp;amp;excl;rig"},
      {"an ASCII sign's numeric entity escaped twice", kHunter, "hunter2&amp;amp;#33;rig"},
      {"an ASCII sign's JSON escape escaped three times", kHunter,
       "hunter2" + kEightBackslashes + "u0021rig"},
      {"an ASCII sign's JSON escape escaped four times", kHunter,
       "hunter2" + kSixteenBackslashes + "u0021rig"},
  };
  const std::string wanted = Echoed("***").toStdString();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.spelling.toStdString());
    const Secrets secrets = kel::CredentialForms(kUser, c.password);
    const QByteArray body = Echoed(c.spelling);
    const QString bodyLine = kel::ReplyMessage(body, secrets);
    const QString textLine = kel::LineSafeText(QString::fromUtf8(body), false, secrets);
    EXPECT_EQ(bodyLine.toStdString(), wanted) << "as a plain body";
    EXPECT_EQ(textLine.toStdString(), wanted) << "as a decoded text";
    EXPECT_TRUE(LineSpellsNoSecret(bodyLine, secrets)) << "as a plain body";
    EXPECT_TRUE(LineSpellsNoSecret(textLine, secrets)) << "as a decoded text";
  }
}

// A zero-width joiner or non-joiner is part of the word it stands in: of a Persian word, of a
// Devanagari conjunct, of an emoji sequence. Taking it out would change how the word reads (or break
// the family into four people), so the line keeps it; a bidirectional control beside such a word still
// becomes a blank, and runs of blanks one.
TEST(CloudPasswordBytes, JoinersStayInTheirWordsWhileBidirectionalControlsBecomeBlanks) {
  // "می‌خواهید" ("you want"), "क्‍ष" (its first consonant in half form), a family of four.
  const QString persian = QString::fromUtf8("\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u06CC\u062F");
  const QString conjunct = QString::fromUtf8("\u0915\u094D\u200D\u0937");
  const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
  const QString persianAround = QString::fromUtf8("\u0622\u06CC\u0627 %1 \u0627\u062F\u0627\u0645\u0647");
  const QString rightToLeft(QChar(0x202E));
  const QString isolate(QChar(0x2066));
  const QString popIsolate(QChar(0x2069));
  const struct {
    const char* name;
    QString text;
    QString line;
  } cases[] = {
      {"a non-joiner in a Persian word", persianAround.arg(persian), persianAround.arg(persian)},
      {"a joiner in a Devanagari conjunct", "akshar " + conjunct + " hai", "akshar " + conjunct + " hai"},
      {"joiners in an emoji family", "Familie " + family + " da", "Familie " + family + " da"},
      {"right-to-left overrides around the Persian word",
       "x" + rightToLeft + persian + rightToLeft + rightToLeft + "y", "x " + persian + " y"},
      {"an override directly after the non-joiner", QString(persian).insert(3, rightToLeft),
       QString(persian).insert(3, QLatin1Char(' '))},
      {"isolates around the conjunct", "a " + isolate + conjunct + popIsolate + " b", "a " + conjunct + " b"},
      {"an override and an isolate after the family", family + rightToLeft + " " + isolate + "end",
       family + " end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kel::LineSafeText(c.text, false, {}).toStdString(), c.line.toStdString())
        << "as a decoded text";
    EXPECT_EQ(kel::ReplyMessage(c.text.toUtf8(), {}).toStdString(), c.line.toStdString())
        << "as a body's bytes";
  }
}

// Runs `work` on a thread of `stackBytes` of stack and waits for it to end.
void RunOnStackOf(std::size_t stackBytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, stackBytes), 0);
  pthread_t thread;
  const auto run = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  const int created = pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work));
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(created, 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

// A long password takes no stack for each of its letters: the line of a long echoed password is made
// on a thread of a small stack, as a worker thread may have, for letters beyond ASCII of several
// scripts and for ASCII letters in no repeating pattern. Such an echo runs past the examined head,
// so the line ends before it, as it ends before any secret that does.
TEST(CloudPasswordBytes, ALongPasswordIsHiddenOnAThreadOfASmallStack) {
  QString beyondAscii;
  const QString kLetters = QString::fromUtf8("ßłпκé日");
  for (int i = 0; i < 2000; ++i) beyondAscii += kLetters[i % kLetters.size()];
  QString ascii;
  const QLatin1String kAlphabet("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
  std::uint32_t state = 20240611;
  for (int i = 0; i < 100000; ++i) {
    state = state * 1664525u + 1013904223u;  // a linear congruential generator: no period in sight
    ascii += kAlphabet[static_cast<int>((state >> 16) % kAlphabet.size())];
  }
  const struct {
    const char* name;
    QString password;
    std::size_t stackBytes;
  } cases[] = {
      {"2,000 letters beyond ASCII on 256 KiB", beyondAscii, 256 * 1024},
      {"100,000 ASCII letters on 512 KiB", ascii, 512 * 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Secrets secrets = kel::CredentialForms(kUser, c.password);
    const QString text = QString::fromUtf8(kSentence).replace(QStringLiteral("%1"), c.password);
    QString line;
    RunOnStackOf(c.stackBytes, [&] { line = kel::LineSafeText(text, false, secrets); });
    // The echo starts in the examined head and runs past it: the line ends before it.
    EXPECT_EQ(line.toStdString(), "Das Kennwort...");
    EXPECT_TRUE(LineSpellsNoSecret(line, secrets));
  }
}

}  // namespace cloud_password_bytes
