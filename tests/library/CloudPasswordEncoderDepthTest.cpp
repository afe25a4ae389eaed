// A refused request's line where a password went through a chain of one to three real encoders, in
// every order: percent-encoding (a URL's component, a form's value, a URL's path), HTML entities (a
// name for every sign, decimal, hexadecimal in either case), JSON strings (minimal, ASCII only, with
// "<>&" escaped, with "/" escaped). Each chain's text also reaches the server's line in a one-byte
// code page, with "?" for what the page cannot hold, or read back as UTF-8 with losses. Each line is
// held to the line of the same chain with no password, and read again by a reader of its own
// (EscapeReader.h) that must not find the password in it. Rows spell escapes of escapes whose signs
// are written by another encoder, by hand.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QTextCodec>
#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "EscapeReader.h"
#include "TextEncoders.h"
#include "library/CloudFailureText.h"

// A named namespace: the suite's files may share a compile unit.
namespace cloud_password_encoder_depth {

using escape_reader::ShowsNoPassword;
using Secrets = std::vector<kel::SecretForm>;

using text_encoders::HtmlNamedEverySign;
using text_encoders::HtmlNumericEverySign;
using text_encoders::Json;
using text_encoders::JsonEscaped;
using text_encoders::PercentEncoded;
using text_encoders::PercentEncodedPath;
using text_encoders::Radix;

constexpr const char* kUser = "rig";

struct Encoder {
  const char* name;
  const char* id;  // the name in a test's name
  QString (*encode)(const QString& text);
};
const Encoder kEncoders[] = {
    {"URL component", "UrlComponent", [](const QString& t) { return PercentEncoded(t, false); }},
    {"form value", "FormValue", [](const QString& t) { return PercentEncoded(t, true); }},
    {"URL path", "UrlPath", PercentEncodedPath},
    {"HTML named", "HtmlNamed", HtmlNamedEverySign},
    {"HTML decimal", "HtmlDecimal",
     [](const QString& t) { return HtmlNumericEverySign(t, Radix::kDecimal); }},
    {"HTML hex", "HtmlHexLower", [](const QString& t) { return HtmlNumericEverySign(t, Radix::kHexLower); }},
    {"HTML HEX", "HtmlHexUpper", [](const QString& t) { return HtmlNumericEverySign(t, Radix::kHexUpper); }},
    {"JSON", "Json", [](const QString& t) { return JsonEscaped(t, Json::kMinimal); }},
    {"JSON ASCII", "JsonAscii", [](const QString& t) { return JsonEscaped(t, Json::kAsciiOnly); }},
    {"JSON <>&", "JsonGo", [](const QString& t) { return JsonEscaped(t, Json::kGo); }},
    {"JSON /", "JsonSlash", [](const QString& t) { return JsonEscaped(t, Json::kSlash); }},
};

// A chain of encoders, the first applied first.
using Chain = std::vector<const Encoder*>;

// Every chain one to three deep that starts with `first`, the encoders after it in every order, any
// of them repeated.
std::vector<Chain> ChainsFrom(const Encoder& first) { return text_encoders::ChainsFrom(first, kEncoders); }

using text_encoders::Applied;
using text_encoders::Named;

constexpr const char* kSentence = "Wrong password '%1' for user rig";

QString InSentence(const QString& echo) {
  return QString::fromUtf8(kSentence).replace(QStringLiteral("%1"), echo);
}

// Where a chain is applied: to the password alone, which is then set into the sentence, or to the
// whole sentence.
enum class Applies { kToThePassword, kToTheSentence };

QString Echoed(const Chain& chain, Applies applies, const QString& password) {
  return applies == Applies::kToThePassword ? InSentence(Applied(chain, password))
                                            : Applied(chain, InSentence(password));
}

// A server's text as it decoded it and as its body's bytes.
struct Served {
  QString text;
  QByteArray bytes;
};

// How a chain's text reaches the server's reply: as it is; in a one-byte code page, "?" for each
// character the page cannot hold (the body that page's bytes, the text they read as); those bytes
// read back as UTF-8, U+FFFD for each that is no part of a character, and sent as UTF-8.
const struct Ending {
  const char* name;
  const char* page;
  bool readAsUtf8;
} kEndings[] = {
    {"", nullptr, false},
    {", in windows-1252", "windows-1252", false},
    {", in windows-1251", "windows-1251", false},
    {", in windows-1252 read as UTF-8", "windows-1252", true},
};

Served Ended(const QString& text, const Ending& ending) {
  if (ending.page == nullptr) return {text, text.toUtf8()};
  QTextCodec* page = QTextCodec::codecForName(ending.page);
  const QByteArray bytes = page->fromUnicode(text);
  if (!ending.readAsUtf8) return {page->toUnicode(bytes), bytes};
  const QString read = QString::fromUtf8(bytes);
  return {read, read.toUtf8()};
}

// Each way a server's text reaches its line: the text decoded, the body's bytes, and a JSON body
// whose "message" is the text with each UTF-16 unit beyond ASCII as a "\u" escape.
enum class Path { kDecoded, kBody, kJsonBody };
constexpr Path kPaths[] = {Path::kDecoded, Path::kBody, Path::kJsonBody};
const char* const kPathNames[] = {"a decoded text", "a body's bytes", "a JSON body of \\u escapes"};

QString LineOf(Path path, const Served& served, const Secrets& secrets) {
  switch (path) {
    case Path::kDecoded:
      return kel::LineSafeText(served.text, false, secrets);
    case Path::kBody:
      return kel::ReplyMessage(served.bytes, secrets);
    case Path::kJsonBody:
      return kel::ReplyMessage(
          "{\"message\":\"" + JsonEscaped(served.text, Json::kAsciiOnly).toUtf8() + "\"}", secrets);
  }
  return QString();
}

// Whether the path reads the same from both: an ending that changes nothing a path reads gives the
// line of an ending before it again, and is not counted twice.
bool SameInput(Path path, const Served& a, const Served& b) {
  return path == Path::kBody ? a.bytes == b.bytes : a.text == b.text;
}

// Whether the last of `served` gives the path an input that no ending before it gave.
bool NewInput(Path path, const std::vector<Served>& served) {
  for (std::size_t e = 0; e + 1 < served.size(); ++e) {
    if (SameInput(path, served[e], served.back())) return false;
  }
  return true;
}

// The passwords of the chains: the signs of every escape, a backslash among letters, a blank, a "+"
// among letters beyond ASCII, German letters, letters beyond the first plane, Cyrillic.
const char* const kPasswords[] = {
    "a&b\"c<d>'e9", "pa\\ss/%41;#x", "a\\b7", "open sesame 42", "überall9",
    "Grüße2024",    "Crème+brûlée",  "🎵la",   "Fire🔥2024",      "Пароль7",
};

// Three plain letters that no encoder and no code page changes, where the password stands in the line
// wanted: as long as the mark "***", so that a line cut after it is cut at the same place.
const QString kPlaceholder = QStringLiteral("QzQ");

// The line wanted from the line of the text with the placeholder in the password's place: the
// placeholder the mark; where the line was cut inside the placeholder, it ends before the mark, as a
// line never shows part of one.
QString Wanted(QString line) {
  const qsizetype at = line.indexOf(kPlaceholder);
  if (at >= 0) return line.replace(at, kPlaceholder.size(), QStringLiteral("***"));
  if (!line.endsWith(QStringLiteral("..."))) return line;
  const QString shown = line.chopped(3);
  for (qsizetype n = kPlaceholder.size() - 1; n > 0; --n) {
    if (shown.endsWith(kPlaceholder.left(n))) return shown.chopped(n) + QStringLiteral("...");
  }
  return line;
}

// Counts the lines of the chains, those that show the password to the reader and those that differ
// from the line wanted otherwise, by password, depth, ending and path, and describes the first line
// of each of the first few chains.
class Tally {
 public:
  // The line shown, held to the line wanted, and read again for the password where `read`.
  void Check(const Chain& chain, const std::string& what, const QString& shown, const QString& wanted,
             bool read, const QString& password, const Ending& ending, Path path) {
    ++mLines;
    const ::testing::AssertionResult clean =
        read ? ShowsNoPassword(shown, password) : ::testing::AssertionSuccess();
    const bool differs = shown != wanted;
    if (clean && !differs) return;
    ++(clean ? mDiffering : mShowing);
    ++mBy["password"][password.toStdString()];
    ++mBy["depth"][std::to_string(chain.size())];
    ++mBy["ending"][ending.name[0] == 0 ? "as it is" : ending.name + 2];
    ++mBy["path"][kPathNames[static_cast<int>(path)]];
    if (mFirst.size() < kReported && mFirst.insert({Named(chain), std::string()}).second) {
      mFirst[Named(chain)] = what + ":\n      shown  " + shown.toStdString() +
                             (differs ? "\n      wanted " + wanted.toStdString() : std::string()) +
                             (clean ? std::string() : "\n      " + std::string(clean.message()));
    }
  }

  // A text that the reader does not read as the password, though a chain wrote it from it.
  void Unread(const std::string& what) {
    if (mUnread++ < static_cast<int>(kReported)) mFirstUnread += "\n    " + what;
  }

  ::testing::AssertionResult AllRight() const {
    if (mShowing == 0 && mDiffering == 0 && mUnread == 0) return ::testing::AssertionSuccess();
    std::string report = std::to_string(mShowing) + " of " + std::to_string(mLines) +
                         " lines show the password, " + std::to_string(mDiffering) +
                         " more differ from the line wanted";
    for (const auto& [kind, counts] : mBy) {
      report += "\n  by " + kind + ":";
      for (const auto& [name, count] : counts) report += " " + name + " " + std::to_string(count) + ";";
    }
    report += "\n  the first of some chains:";
    for (const auto& [chain, line] : mFirst) report += "\n    " + line;
    if (mUnread > 0)
      report += "\n  " + std::to_string(mUnread) + " chains' texts the reader does not read:" + mFirstUnread;
    return ::testing::AssertionFailure() << report;
  }

 private:
  static constexpr std::size_t kReported = 8;
  int mLines = 0;
  int mShowing = 0;
  int mDiffering = 0;
  int mUnread = 0;
  std::map<std::string, std::map<std::string, int>> mBy;
  std::map<std::string, std::string> mFirst;
  std::string mFirstUnread;
};

std::string Described(const Chain& chain, Applies applies, const std::string& password, const Ending& ending,
                      Path path) {
  return Named(chain) + (applies == Applies::kToThePassword ? " of " : " of the sentence with ") + password +
         ending.name + ", " + kPathNames[static_cast<int>(path)];
}

// One test per first encoder of the chains, so that they run side by side.
class CloudPasswordEncoderDepth : public ::testing::TestWithParam<std::size_t> {};

// Every chain one to three deep, applied to each password alone or to the whole sentence, with each
// ending, through each path: the line is the one the same chain gives for the sentence with the
// placeholder in the password's place (which is ASCII: every ending keeps it as it is), the
// placeholder then the mark; and the reader finds the password in none of the lines, though it
// finds it in every chain's text.
TEST_P(CloudPasswordEncoderDepth, APasswordIsHiddenInEveryChainOfEncoders) {
  Tally tally;
  for (const Chain& chain : ChainsFrom(kEncoders[GetParam()])) {
    for (const Applies applies : {Applies::kToThePassword, Applies::kToTheSentence}) {
      const QString placed = Echoed(chain, applies, kPlaceholder);
      ASSERT_TRUE(std::all_of(placed.begin(), placed.end(), [](QChar c) { return c.unicode() < 0x80; }));
      std::array<std::optional<QString>, std::size(kPaths)> wanted;
      for (const char* passwordText : kPasswords) {
        const QString password = QString::fromUtf8(passwordText);
        const Secrets secrets = kel::CredentialForms(kUser, password);
        const QString echoed = Echoed(chain, applies, password);
        if (!escape_reader::ReadFor(echoed, password).shows)
          tally.Unread(Named(chain) + " of " + passwordText + ": " + echoed.toStdString());
        std::vector<Served> served;
        for (const Ending& ending : kEndings) {
          served.push_back(Ended(echoed, ending));
          for (const Path path : kPaths) {
            if (!NewInput(path, served)) continue;
            std::optional<QString>& line = wanted[static_cast<int>(path)];
            if (!line) line = Wanted(LineOf(path, {placed, placed.toUtf8()}, {}));
            tally.Check(chain, Described(chain, applies, passwordText, ending, path),
                        LineOf(path, served.back(), secrets), *line, true, password, ending, path);
          }
        }
      }
    }
  }
  EXPECT_TRUE(tally.AllRight());
}

// The passwords with their last letter changed, spelled in full but for it, through every chain,
// ending and path: each line is the line with no secrets.
TEST_P(CloudPasswordEncoderDepth, NearMissesShowAsWithNoSecrets) {
  Tally tally;
  for (const Chain& chain : ChainsFrom(kEncoders[GetParam()])) {
    for (const Applies applies : {Applies::kToThePassword, Applies::kToTheSentence}) {
      for (const char* passwordText : kPasswords) {
        const QString password = QString::fromUtf8(passwordText);
        const Secrets secrets = kel::CredentialForms(kUser, password);
        QString lastChanged = password;
        lastChanged.back() = QLatin1Char('Z');
        const QString echoed = Echoed(chain, applies, lastChanged);
        std::vector<Served> served;
        for (const Ending& ending : kEndings) {
          served.push_back(Ended(echoed, ending));
          for (const Path path : kPaths) {
            if (!NewInput(path, served)) continue;
            tally.Check(chain, Described(chain, applies, lastChanged.toStdString(), ending, path),
                        LineOf(path, served.back(), secrets), LineOf(path, served.back(), {}), false,
                        password, ending, path);
          }
        }
      }
    }
  }
  EXPECT_TRUE(tally.AllRight());
}

INSTANTIATE_TEST_SUITE_P(FirstEncoder, CloudPasswordEncoderDepth,
                         ::testing::Range<std::size_t>(0, std::size(kEncoders)),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return std::string(kEncoders[info.param].id);
                         });

// Escapes of escapes whose signs another encoder wrote, by hand, each with the chain of real encoders
// that writes it: a surrogate pair whose backslashes are entities; a later byte of a letter's UTF-8
// whose "%" is an entity and then "25" once or more, or an entity whose own signs are
// percent-encoded or JSON-escaped; runs of backslashes written as entities; HTML5's names that stand
// for two characters. The sentence that echoes each, decoded, as a body and as a JSON body of "\u"
// escapes, shows the mark in the password's place; the reader reads the password in each echo. The
// same echo with the password's last letter changed shows as with no secrets.
TEST(CloudPasswordEncoderDepthRows, EscapesWhoseSignsAnotherEncoderWroteAreHidden) {
  const struct {
    const char* password;
    const char* echo;
    const char* chain;
  } rows[] = {
      {"🎵la", "&bsol;ud83c&bsol;udfb5la", "JSON ASCII > HTML named"},
      {"🎵la", "&#92;ud83c&#92;udfb5la", "JSON ASCII > HTML decimal"},
      {"Fire🔥2024", "Fire&#x005C;ud83d&#x005C;udd252024", "JSON ASCII > HTML HEX"},
      {"🎵la", "&amp;#92;ud83c&amp;#92;udfb5la", "JSON ASCII > HTML decimal > HTML named"},
      {"🎵la", "%26bsol%3Bud83c%26bsol%3Budfb5la", "JSON ASCII > HTML named > URL component"},
      {"🎵la", "&amp;bsol&semi;ud83c&amp;bsol&semi;udfb5la", "JSON ASCII > HTML named > HTML named"},
      {"🎵la", "&percnt;5Cud83c&percnt;5Cudfb5la", "JSON ASCII > URL component > HTML named"},

      {"überall9", "&#37;25C3&#37;25BCberall9", "URL component > URL component > HTML decimal"},
      {"überall9", "&#x0025;2525C3&#x0025;2525BCberall9", "URL component three times > HTML HEX"},
      {"Grüße2024", "Gr&percnt;25C3&percnt;25BC&percnt;25C3&percnt;259Fe2024",
       "URL component > URL component > HTML named"},
      {"Пароль7",
       "&#37;25D0&#37;259F&#37;25D0&#37;25B0&#37;25D1&#37;2580&#37;25D0&#37;25BE&#37;25D0&#37;25BB&#37;25D1&#"
       "37;"
       "258C7",
       "URL component > URL component > HTML decimal"},

      {"überall9", "%26%2337%3BC3%26%2337%3BBCberall9", "URL component > HTML decimal > URL component"},
      {"überall9", "%26percnt%3BC3%26percnt%3BBCberall9", "URL component > HTML named > URL component"},
      {"Grüße2024", "Gr%26%23x0025%3BC3%26%23x0025%3BBC%26%23x0025%3BC3%26%23x0025%3B9Fe2024",
       "URL component > HTML HEX > URL component"},
      {"überall9", "\\u0026#37;C3\\u0026#37;BCberall9", "URL component > HTML decimal > JSON <>&"},

      {"a&b7", "a&#92;&#92;u0026b7", "JSON <>& > JSON > HTML decimal"},
      {"a\\b7", "a&#92;&#92;&#92;&#92;b7", "JSON > JSON > HTML decimal"},
      {"a&b7", "a&bsol;&bsol;u0026b7", "JSON <>& > JSON > HTML named"},
      {"a\\b7", "a&#x005c;&#x005c;&#x005c;&#x005c;b7", "JSON > JSON > HTML hex"},
      {"a\\b7", "a&#92;&#92;&#92;&#92;&#92;&#92;&#92;&#92;b7", "JSON three times > HTML decimal"},
      {"pa\\ss/%41;#x", "pa&#92;&#92;&#92;&#92;ss&#47;&#37;41&#59;&#35;x", "JSON > JSON > HTML decimal"},
      {"Grüße2024", "Gr&#92;&#92;u00fc&#92;&#92;u00dfe2024", "JSON ASCII > JSON > HTML decimal"},
      {"überall9", "&bsol;&bsol;u00fcberall9", "JSON ASCII > JSON > HTML named"},

      {"mein Pass", "mein&ThickSpace;Pass", "an HTML encoder that names a medium and a hair space"},
      {"open sesame 42", "open&ThickSpace;sesame&ThickSpace;42", "the same"},
      {"mein Pass", "mein%26ThickSpace%3BPass", "the same > URL component"},
      {"fjord42", "&fjlig;ord42", "an HTML encoder that names the ligature's letters"},
  };
  const QString hidden = InSentence(QStringLiteral("***"));
  for (const auto& row : rows) {
    const QString password = QString::fromUtf8(row.password);
    const Secrets secrets = kel::CredentialForms(kUser, password);
    const QString echo = QString::fromUtf8(row.echo);
    EXPECT_TRUE(escape_reader::ReadFor(echo, password).shows) << row.echo;
    ASSERT_EQ(echo.back(), password.back()) << row.echo;
    QString nearMiss = echo;
    nearMiss.back() = QLatin1Char('Z');
    const Served served = Ended(InSentence(echo), kEndings[0]);
    const Served missed = Ended(InSentence(nearMiss), kEndings[0]);
    std::string wrong;
    for (const Path path : kPaths) {
      const std::string name = kPathNames[static_cast<int>(path)];
      const QString line = LineOf(path, served, secrets);
      const ::testing::AssertionResult clean = ShowsNoPassword(line, password);
      if (line != hidden || !clean)
        wrong += "\n  " + name + ": " + line.toStdString() + (clean ? "" : " (reads as the password)");
      const QString missedLine = LineOf(path, missed, secrets);
      if (missedLine != LineOf(path, missed, {}))
        wrong += "\n  " + name + ", the last letter changed: " + missedLine.toStdString();
    }
    EXPECT_TRUE(wrong.empty()) << row.chain << ": " << row.echo << wrong;
    // The search's shortcut for runs of letters answers as the search letter by letter does.
    EXPECT_EQ(kel::LineSafeTextLetterByLetter(InSentence(echo), false, secrets),
              kel::LineSafeText(InSentence(echo), false, secrets))
        << row.echo;
  }
}

}  // namespace cloud_password_encoder_depth
