// A refused request's line where a password went through a chain of encoders, each escaping what the
// one before wrote, in any order: percent-encoding (a URL's component, a form's value), HTML entities
// (named, numeric), JSON strings (minimal, ASCII only, with "<>&" escaped). The signs of an escape
// (a JSON escape's backslash and sign, an entity's "&", "#" and ";", percent-encoding's "%") are
// then themselves written as another encoder's escapes. The password is hidden in each chain, and
// chains of texts that hold no password show as with no secrets.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <array>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "LineSpellsNoSecret.h"
#include "TextEncoders.h"
#include "library/CloudFailureText.h"

// A named namespace: the suite's files may share a compile unit.
namespace cloud_password_encoder_chains {

using line_spells_no_secret::LineSpellsNoSecret;
using Secrets = std::vector<kel::SecretForm>;

constexpr const char* kUser = "rig";

using text_encoders::HtmlNamed;
using text_encoders::HtmlNumeric;
using text_encoders::Json;
using text_encoders::JsonEscaped;
using text_encoders::PercentEncoded;

const struct Encoder {
  const char* name;
  QString (*encode)(const QString& text);
} kEncoders[] = {
    {"URL", [](const QString& t) { return PercentEncoded(t, false); }},
    {"form", [](const QString& t) { return PercentEncoded(t, true); }},
    {"HTML named", HtmlNamed},
    {"HTML numeric", HtmlNumeric},
    {"JSON", [](const QString& t) { return JsonEscaped(t, Json::kMinimal); }},
    {"JSON ASCII", [](const QString& t) { return JsonEscaped(t, Json::kAsciiOnly); }},
    {"JSON Go", [](const QString& t) { return JsonEscaped(t, Json::kGo); }},
};

// A chain of encoders, the first applied first.
using Chain = std::vector<const Encoder*>;

// Every chain one to three deep, in every order, an encoder repeated too.
std::vector<Chain> AllChains() {
  std::vector<Chain> chains;
  for (const Encoder& a : kEncoders) {
    const std::vector<Chain> from = text_encoders::ChainsFrom(a, kEncoders);
    chains.insert(chains.end(), from.begin(), from.end());
  }
  return chains;
}

using text_encoders::Applied;
using text_encoders::Named;

// ---- Echoes of chains

constexpr const char* kSentence = "Wrong password '%1' for user rig";
const QString kHidden = QStringLiteral("Wrong password '***' for user rig");

QString InSentence(const QString& echo) {
  return QString::fromUtf8(kSentence).replace(QStringLiteral("%1"), echo);
}

// A JSON body whose "message" is the text, minimally escaped: its message is the text again.
QByteArray JsonBody(const QString& text) {
  return "{\"message\":\"" + JsonEscaped(text, Json::kMinimal).toUtf8() + "\"}";
}

// Each way a message reaches its line.
struct Path {
  const char* name;
  QString (*line)(const QString& message, const Secrets& secrets);
};
const Path kDecoded = {"a decoded text",
                       [](const QString& m, const Secrets& s) { return kel::LineSafeText(m, false, s); }};
const Path kBody = {"a body's bytes",
                    [](const QString& m, const Secrets& s) { return kel::ReplyMessage(m.toUtf8(), s); }};
const Path kJsonBody = {"a JSON body's message",
                        [](const QString& m, const Secrets& s) { return kel::ReplyMessage(JsonBody(m), s); }};

// Escaped escapes written by hand, each by a chain of real encoders (named beside it): the line of
// the sentence that echoes it hides the password. A JSON body's message decodes to the sentence
// again; the rows of JSON escapes of entities are read as a plain body and a decoded text only.
TEST(CloudPasswordEncoderChains, EscapesWhoseSignsAreEscapedAgainAreHidden) {
  const QString kSigns = QStringLiteral("a&b\"c<d>'e9");
  const QString kGruesse = QString::fromUtf8("Grüße2024");
  const QString kPath = QStringLiteral("pa\\ss/%41;#x");
  const struct {
    const char* chain;
    QString password;
    const char* echo;
    bool json = true;
  } cases[] = {
      {"JSON, then HTML named", kSigns, "a&amp;b\\&quot;c&lt;d&gt;&#39;e9"},
      {"JSON, then HTML numeric", kSigns, "a&#38;b\\&#34;c&#60;d&#62;&#39;e9"},
      {"HTML named, then HTML numeric", kSigns, "a&#38;amp;b&#38;quot;c&#38;lt;d&#38;gt;&#38;#39;e9"},
      {"HTML named, then JSON Go", kSigns, "a\\u0026amp;b\\u0026quot;c\\u0026lt;d\\u0026gt;\\u0026#39;e9"},
      {"JSON, then URL", kSigns, "a%26b%5C%22c%3Cd%3E%27e9"},
      {"JSON, then PHP's JSON with every JSON_HEX_ flag", kSigns,
       "a\\u0026b\\\\\\u0022c\\u003Cd\\u003E\\u0027e9"},
      {"HTML numeric, then HTML named", kSigns, "a&amp;#38;b&amp;#34;c&amp;#60;d&amp;#62;&amp;#39;e9"},
      {"HTML named (letters too, as PHP's htmlentities), then JSON Go", kGruesse,
       "Gr\\u0026uuml;\\u0026szlig;e2024", false},
      {"HTML numeric, then JSON Go", kGruesse, "Gr\\u0026#252;\\u0026#223;e2024", false},
      {"HTML numeric, then HTML numeric", kGruesse, "Gr&#38;#252;&#38;#223;e2024"},
      {"HTML numeric, then JSON Go, then URL", kGruesse, "Gr%5Cu0026%23252%3B%5Cu0026%23223%3Be2024"},
      {"JSON ASCII, then JSON Go", kGruesse, "Gr\\\\u00fc\\\\u00dfe2024"},
      {"a backslash as %5C%5C, an escape of '/' with its backslash percent-encoded and its '/' escaped again",
       kPath, "pa%5C%5Css%5C\\/%2541;%23x"},
      {"JSON, then an HTML encoder of every sign as hexadecimal entities (as OWASP ESAPI's)", kPath,
       "pa&#x5c;&#x5c;ss&#x2f;&#x25;41&#x3b;&#x23;x"},
      {"JSON, then an HTML encoder of every sign as decimal entities", kPath,
       "pa&#92;&#92;ss&#47;&#37;41&#59;&#35;x"},
      {"JSON escaping '/', then JSON Go, then HTML named", kPath, "pa\\\\\\\\ss\\\\/%41;#x"},
      {"URL, then an HTML encoder of every sign as decimal entities", kGruesse,
       "Gr&#37;C3&#37;BC&#37;C3&#37;9Fe2024"},
      {"URL, then an HTML encoder of every sign as hexadecimal entities (as OWASP ESAPI's)", kGruesse,
       "Gr&#x25;C3&#x25;BC&#x25;C3&#x25;9Fe2024"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.chain) + ": " + c.echo);
    const Secrets secrets = kel::CredentialForms(kUser, c.password);
    const QString message = InSentence(QString::fromUtf8(c.echo));
    for (const Path* path : {&kDecoded, &kBody, &kJsonBody}) {
      if (path == &kJsonBody && !c.json) continue;
      const QString line = path->line(message, secrets);
      EXPECT_EQ(line.toStdString(), kHidden.toStdString()) << path->name;
      EXPECT_TRUE(LineSpellsNoSecret(line, secrets)) << path->name;
    }
  }
}

// The passwords of the chains: escapes' signs, letters beyond ASCII, a path of escapes' signs, a
// blank, Cyrillic and an emoji.
const char* const kPasswords[] = {
    "a&b\"c<d>'e9", "Grüße2024", "pa\\ss/%41;#x", "open sesame 42", "Пароль7", "Fire🔥2024",
};

// A word of plain letters that no encoder changes, where the password stands in the line wanted.
const QString kPlaceholder = QStringLiteral("QqzqzQ");

// Where a chain is applied: to the password alone, which is then set into the sentence, or to the
// whole sentence.
enum class Applies { kToThePassword, kToTheSentence };

QString Echoed(const Chain& chain, Applies applies, const QString& password) {
  return applies == Applies::kToThePassword ? InSentence(Applied(chain, password))
                                            : Applied(chain, InSentence(password));
}

// The ways a chain's text reaches its line: as a decoded text, as a body's bytes, and, where the
// chain's last encoder is JSON's and the sentence holds no sign JSON escapes, as it stands between
// the quotes of a JSON body's "message".
std::vector<Path> PathsOf(const Chain& chain) {
  std::vector<Path> paths = {kDecoded, kBody};
  if (std::string(chain.back()->name).rfind("JSON", 0) == 0) {
    paths.push_back({"its text as a JSON body's message", [](const QString& m, const Secrets& s) {
                       return kel::ReplyMessage("{\"message\":\"" + m.toUtf8() + "\"}", s);
                     }});
  }
  return paths;
}

// Counts the lines of the chains that differ from those wanted, by password and by how the chain is
// applied, and describes the first few.
class Tally {
 public:
  void Check(const std::string& what, const QString& shown, const QString& wanted, const Secrets& secrets,
             const std::string& password, Applies applies) {
    ++mLines;
    const bool differs = shown != wanted;
    const ::testing::AssertionResult clean = LineSpellsNoSecret(shown, secrets);
    if (!differs && clean) return;
    ++mWrong;
    ++mByPassword[password];
    ++mByApplied[applies == Applies::kToThePassword ? "to the password" : "to the sentence"];
    if (mFirst.size() < kReported) {
      mFirst.push_back(what + ":\n      shown  " + shown.toStdString() + "\n      wanted " +
                       wanted.toStdString() + (clean ? "" : std::string("\n      ") + clean.message()));
    }
  }

  ::testing::AssertionResult AllRight() const {
    if (mWrong == 0) return ::testing::AssertionSuccess();
    std::string report = std::to_string(mWrong) + " of " + std::to_string(mLines) + " lines are wrong;";
    for (const auto& [password, count] : mByPassword) report += " " + password + " " + std::to_string(count);
    report += ";";
    for (const auto& [applied, count] : mByApplied) report += " " + applied + " " + std::to_string(count);
    report += "\n  the first:";
    for (const std::string& line : mFirst) report += "\n    " + line;
    return ::testing::AssertionFailure() << report;
  }

 private:
  static constexpr std::size_t kReported = 8;
  int mLines = 0;
  int mWrong = 0;
  std::map<std::string, int> mByPassword;
  std::map<std::string, int> mByApplied;
  std::vector<std::string> mFirst;
};

// Every chain of real encoders one to three deep, applied to each password alone or to the whole
// sentence: the line is the one the same chain gives for the sentence with a placeholder in the
// password's place, the placeholder then the mark. The sentence is short enough that no line is cut.
TEST(CloudPasswordEncoderChains, APasswordIsHiddenInEveryChainOfEncoders) {
  Tally tally;
  for (const char* passwordText : kPasswords) {
    const QString password = QString::fromUtf8(passwordText);
    const Secrets secrets = kel::CredentialForms(kUser, password);
    for (const Chain& chain : AllChains()) {
      for (const Applies applies : {Applies::kToThePassword, Applies::kToTheSentence}) {
        const QString echoed = Echoed(chain, applies, password);
        const QString placed = Echoed(chain, applies, kPlaceholder);
        for (const Path& path : PathsOf(chain)) {
          QString wanted = path.line(placed, {});
          ASSERT_EQ(wanted.count(kPlaceholder), 1) << Named(chain) << ": " << wanted.toStdString();
          wanted.replace(kPlaceholder, QStringLiteral("***"));
          tally.Check(Named(chain) +
                          (applies == Applies::kToThePassword ? " of " : " of the sentence with ") +
                          passwordText + ", " + path.name,
                      path.line(echoed, secrets), wanted, secrets, passwordText, applies);
        }
      }
    }
  }
  EXPECT_TRUE(tally.AllRight());
}

// The passwords with their last letter changed, spelled in full but for it: every chain of them holds
// no password and shows as with no secrets; so do texts full of escapes of escapes.
TEST(CloudPasswordEncoderChains, ChainsThatSpellNoPasswordShowAsWithNoSecrets) {
  Tally tally;
  for (const char* passwordText : kPasswords) {
    const QString password = QString::fromUtf8(passwordText);
    const Secrets secrets = kel::CredentialForms(kUser, password);
    QString lastChanged = password;
    lastChanged.back() = password.back() == QLatin1Char('Z') ? QLatin1Char('Y') : QLatin1Char('Z');
    for (const Chain& chain : AllChains()) {
      for (const Applies applies : {Applies::kToThePassword, Applies::kToTheSentence}) {
        const QString echoed = Echoed(chain, applies, lastChanged);
        for (const Path& path : PathsOf(chain)) {
          tally.Check(Named(chain) + " of " + lastChanged.toStdString() + ", " + path.name,
                      path.line(echoed, secrets), path.line(echoed, {}), secrets, passwordText, applies);
        }
      }
    }
  }
  EXPECT_TRUE(tally.AllRight());

  const char* const texts[] = {
      "\\u0026amp;amp; &#38;#38;#92; %5C%5C\\u005c\\\\u0022 \\&quot;\\u0026lt;&#38;lt; %2526%2523 "
      "\\u0026#x26;",
      "Gr\\u0026uuml;\\u0026szlig;e2023 Gr&#38;#252;&#38;#223;e2025 Gr%5Cu0026%23252%3B%5Cu0026%23223%3B",
      "a&#38;amp;b&#38;quot;c&#38;lt;d&#38;gt;&#38;#39;e8 a\\u0026b\\\\\\u0022c\\u003Cd\\u003E\\u0027",
      "pa%5C%5Css%5C\\/%2541;%23y pa&#x5c;&#x5c;ss&#x2f;&#x25;42&#x3b;&#x23;x \\u005c\\u005c\\u0022",
      "%5Cu041F%5Cu0430%26%231088%3B&#1086;\\u043b\\u044c8 Fire\\ud83d\\udd252023 Fire&#128293;2025",
  };
  for (const char* passwordText : kPasswords) {
    const Secrets secrets = kel::CredentialForms(kUser, QString::fromUtf8(passwordText));
    for (const char* text : texts) {
      SCOPED_TRACE(std::string(passwordText) + " and " + text);
      for (const Path* path : {&kDecoded, &kBody, &kJsonBody}) {
        const QString line = path->line(QString::fromUtf8(text), secrets);
        EXPECT_EQ(line.toStdString(), path->line(QString::fromUtf8(text), {}).toStdString()) << path->name;
        EXPECT_TRUE(LineSpellsNoSecret(line, secrets)) << path->name;
      }
    }
  }
}

}  // namespace cloud_password_encoder_chains
