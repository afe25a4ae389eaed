// Why a cloud upload, update or remove failed: the line that names the server's refusal (its
// HTTP status and message) or the network failure, and what it keeps out of that line.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "CloudTestSupport.h"
#include "CloudUploadSupport.h"
#include "LibraryTestSupport.h"
#include "LineSpellsNoSecret.h"
#include "library/CloudFailureText.h"
#include "platform/Text.h"

namespace {

using namespace rwtest;
using line_spells_no_secret::LineSpellsNoSecret;

constexpr const char* kUser = "clouduser";
constexpr const char* kPassword = "cloudpass";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Fails for a line that shows a secret or a control character, or is longer than a line of the
// output should be.
void ExpectHarmless(const std::vector<Line>& lines) {
  const std::string basic = QByteArray(std::string(kUser).append(":").append(kPassword).c_str()).toBase64().toStdString();
  for (const Line& line : lines) {
    SCOPED_TRACE(line.text);
    EXPECT_FALSE(Contains(line.text, kPassword));
    EXPECT_FALSE(Contains(line.text, "not-the-s3cret"));
    EXPECT_FALSE(Contains(line.text, basic));
    EXPECT_FALSE(Contains(line.text, "\u202E")) << "a right-to-left override turns the rest of the line";
    EXPECT_FALSE(std::any_of(line.text.begin(), line.text.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }));
    EXPECT_LE(line.text.size(), 400u);
  }
}

// The failure line that holds every one of the parts, or none.
const Line* ReasonLine(const std::vector<Line>& lines, const std::vector<std::string>& parts) {
  for (const Line& line : lines) {
    if (line.error && std::all_of(parts.begin(), parts.end(), [&](const std::string& part) { return Contains(line.text, part); }))
      return &line;
  }
  return nullptr;
}

enum class Operation { kAdd, kUpdate, kRemove };

struct Case {
  const char* name;
  Operation operation;
  // The stand-in's set-up before the operation (faults, reply members), given the server.
  std::function<void(CloudServer&)> setUp;
  const char* user;
  const char* password;
  // What the reason line holds.
  std::vector<std::string> parts;
  // Whether the operation ends with "Operation Failed".
  bool failed = true;
};

QJsonObject Fault(const char* path, const char* fault) { return {{"faults", QJsonObject{{path, fault}}}}; }

// A message a hostile server sends: terminal escapes, line breaks, the password in the clear and in
// the Basic header's form, and more text than a line holds.
QString HostileMessage() {
  const QString basic = QString::fromLatin1(QByteArray("clouduser:cloudpass").toBase64());
  return QStringLiteral("ERROR \x1b[2J\r\nInjected line\t\u202Eright-to-left cloudpass ") + basic + " " +
         QString(5000, QLatin1Char('x'));
}

TEST(CloudRefusal, EveryFailedRequestSaysWhyWithTheStatusAndTheServersMessage) {
  const std::vector<Case> cases = {
      {"a write without credentials, as to the production server", Operation::kAdd, [](CloudServer&) {}, "", "",
       {"HTTP 401", "unauthorised"}},
      {"a wrong password", Operation::kAdd, [](CloudServer&) {}, kUser, "not-the-s3cret", {"HTTP 401", "unauthorised"}},
      {"manufacturer add answered 500", Operation::kAdd,
       [](CloudServer& s) { s.Ok(Fault("manufacturer/add", "500")); }, kUser, kPassword,
       {"HTTP 500", "internal server error"}},
      {"fixture class add answered 404", Operation::kAdd,
       [](CloudServer& s) { s.Ok(Fault("fixtureclass/add", "404")); }, kUser, kPassword, {"HTTP 404", "not found"}},
      {"fixture add answered 500", Operation::kAdd, [](CloudServer& s) { s.Ok(Fault("fixture/add", "500")); }, kUser,
       kPassword, {"HTTP 500", "internal server error"}},
      {"fixture update answered 404", Operation::kUpdate, [](CloudServer& s) { s.Ok(Fault("fixture/update", "404")); },
       kUser, kPassword, {"HTTP 404", "not found"}},
      {"a remove with a wrong password", Operation::kRemove, [](CloudServer&) {}, kUser, "not-the-s3cret",
       {"HTTP 401", "unauthorised"}},
      {"a manufacturer reply that says ERROR", Operation::kAdd,
       [](CloudServer& s) { s.Ok(Fault("manufacturer/add", "error-text")); }, kUser, kPassword,
       {"ERROR: the database is not available"}},
      {"a manufacturer reply that is not JSON", Operation::kAdd,
       [](CloudServer& s) { s.Ok(Fault("manufacturer/add", "not-json")); }, kUser, kPassword, {"this is not json"}},
      {"a hostile message", Operation::kAdd,
       [](CloudServer& s) {
         s.Ok(Fault("fixtureclass/add", "error"));
         s.Ok({{"reply_members", QJsonObject{{"fixtureclass/add", QJsonObject{{"message", HostileMessage()}}}}}});
       },
       kUser, kPassword, {"ERROR", "Injected line", "right-to-left", "xxx"}},
      {"a refused add with a message", Operation::kAdd,
       [](CloudServer& s) {
         s.Ok({{"reply_members", QJsonObject{{"fixture/add", QJsonObject{{"success", false}, {"message", "name taken"}}}}}});
       },
       kUser, kPassword, {"name taken"}, false},
      {"a connection closed without an answer", Operation::kAdd,
       [](CloudServer& s) { s.Ok(Fault("manufacturer/add", "drop")); }, kUser, kPassword, {"The cloud request failed"}},
      {"a silent server", Operation::kAdd, [](CloudServer& s) { s.Ok(Fault("fixtureclass/add", "silent")); }, kUser,
       kPassword, {"Nothing sent to or received from the cloud server for"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CloudServer server;
    ASSERT_TRUE(server.Ok());
    Uploader up(server, c.user, c.password);
    up.client->SetRequestTimeout(std::chrono::milliseconds(1000));
    auto fixture = MakeClass("Spot", "Acme", {1});
    if (c.operation != Operation::kAdd) {
      // Stored first under the right credentials, so that only the fault refuses the request.
      Uploader owner(server);
      ASSERT_TRUE(owner.Upload({fixture}));
      ASSERT_TRUE(WaitFor([&] { return owner.finished == 1; }));
      ASSERT_FALSE(owner.client->LastTransferFailed());
    }
    c.setUp(server);
    if (c.operation == Operation::kRemove) {
      ASSERT_TRUE(up.client->RequestRemoveFixture(fixture->guid.Guid()));
    } else {
      fixture->GetOriginalData()->cloudUpdate = c.operation == Operation::kUpdate;
      ASSERT_TRUE(up.Upload({fixture}));
    }
    ASSERT_TRUE(WaitFor([&] { return up.finished == 1; }, std::chrono::seconds(15)));
    server.Ok({{"faults", QJsonObject{}}});
    EXPECT_EQ(up.client->LastTransferFailed(), c.failed);
    const Line* reason = ReasonLine(up.log.lines, c.parts);
    EXPECT_NE(reason, nullptr) << testing::PrintToString(up.log.lines);
    ExpectHarmless(up.log.lines);
    if (c.failed) {
      // The failure's own reports stay, in their order, after the reason.
      const std::vector<Line> end = {
          {"End of Transfer", false, false}, {"Operation Failed", true, true}, {"Cloud Error", true, false}};
      ASSERT_GE(up.log.lines.size(), 4u);
      EXPECT_TRUE(std::equal(end.begin(), end.end(), up.log.lines.end() - 3)) << testing::PrintToString(up.log.lines);
      if (reason != nullptr) {
        EXPECT_LT(reason, &*(up.log.lines.end() - 3));
      }
    }
  }
}

// A request that never reaches an answer: no server on the port, or a server whose certificate is
// not trusted.
TEST(CloudRefusal, ANetworkFailureIsNamed) {
  {
    SCOPED_TRACE("connection refused");
    CloudServer server;
    ASSERT_TRUE(server.Ok());
    Uploader up(server);
    server.Stop();
    ASSERT_TRUE(up.Upload({MakeClass("Spot", "Acme", {1})}));
    ASSERT_TRUE(WaitFor([&] { return up.finished == 1; }, std::chrono::seconds(15)));
    EXPECT_NE(ReasonLine(up.log.lines, {"The cloud request failed", "refused"}), nullptr)
        << testing::PrintToString(up.log.lines);
    ExpectHarmless(up.log.lines);
  }
  {
    SCOPED_TRACE("untrusted certificate");
    CloudServer untrusted;
    ASSERT_TRUE(untrusted.Ok());
    CloudServer trusted;  // the configuration now trusts only this one's certificate
    ASSERT_TRUE(trusted.Ok());
    Uploader up(untrusted);
    ASSERT_TRUE(up.Upload({MakeClass("Spot", "Acme", {1})}));
    ASSERT_TRUE(WaitFor([&] { return up.finished == 1; }, std::chrono::seconds(15)));
    EXPECT_NE(ReasonLine(up.log.lines, {"The cloud request failed", "SSL", "certificate"}), nullptr)
        << testing::PrintToString(up.log.lines);
    ExpectHarmless(up.log.lines);
  }
}

// The server's text on its own: what the line keeps of it, case by case.
TEST(CloudRefusal, AServersTextBecomesOneBoundedLineWithoutSecrets) {
  const auto secrets = kel::CredentialForms("user name", "p&ss w\u00f6rd");
  const QString pair = QString::fromUtf8("\U0001F600");
  const struct {
    const char* name;
    QString text;
    QString line;
  } cases[] = {
      {"plain", "Access denied", "Access denied"},
      {"breaks, tabs and escapes fold into blanks", "a\r\n\tb\x1b[1mc\u2028d", "a b [1mc d"},
      {"the password as it stands", "bad p&ss w\u00f6rd here", "bad *** here"},
      {"the password percent-encoded", "bad p%26ss%20w%C3%B6rd here", "bad *** here"},
      {"the Basic header's form", "got " + QString::fromLatin1(QString("user name:p&ss w\u00f6rd").toUtf8().toBase64()),
       "got ***"},
      {"a lone surrogate", QString("a") + QChar(0xD800) + "b", QString("a") + QChar(QChar::ReplacementCharacter) + "b"},
      {"longer than a line", QString(250, 'x'), QString(kel::kServerTextBound, 'x') + "..."},
      {"a pair at the bound is not split", QString(kel::kServerTextBound - 1, 'a') + pair + "b",
       QString(kel::kServerTextBound - 1, 'a') + "..."},
      // Only the head of a long text is looked at; a secret cut at its end is left out, not shown in part.
      {"a secret at the end of the head", QString(795, ' ') + "p&ss w\u00f6rd" + QString(100, 'z'), "..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString line = kel::LineSafeText(c.text, false, secrets);
    EXPECT_EQ(line.toStdString(), c.line.toStdString());
    EXPECT_TRUE(LineSpellsNoSecret(line, secrets));
  }
  EXPECT_TRUE(kel::CredentialForms("", "ignored").empty()) << "no user name: nothing is sent, nothing to hide";
}

// The Basic header's form of a user and password: base64 of "user:password" in UTF-8, or in
// Latin-1 as older clients send it.
QString Basic(const QString& user, const QString& password, bool latin1 = false) {
  const QString pair = user + ':' + password;
  return QString::fromLatin1((latin1 ? pair.toLatin1() : pair.toUtf8()).toBase64());
}

// A server may echo the credentials in any spelling: each is hidden whole, and found in the text as
// it came, before its blanks are folded and its control and format characters blanked.
TEST(CloudRefusal, TheCredentialsAreHiddenInEverySpellingAServerEchoes) {
  const QString kUmlaut = QStringLiteral("p\u00e4ss/1 x");  // UTF-8 "p%C3%A4ss%2F1%20x"
  const QString kBlanks = QStringLiteral("hunter  22");
  const QString kZeroWidth = QStringLiteral("hun\u200Bter22");
  const struct {
    const char* name;
    QString password;
    QString text;
    QString line;
    bool more = false;
  } cases[] = {
      {"two blanks", kBlanks, "bad password 'hunter  22'", "bad password '***'"},
      {"a tab", "hunter\t22", "bad password 'hunter\t22'", "bad password '***'"},
      {"a zero-width space", kZeroWidth, "bad password 'hun\u200Bter22'", "bad password '***'"},
      {"a right-to-left override", "pass\u202Eword", "bad password 'pass\u202Eword'", "bad password '***'"},
      {"percent-encoded, lower-case hex", kUmlaut, "login p%c3%a4ss%2f1%20x refused", "login *** refused"},
      {"percent-encoded, upper-case hex", kUmlaut, "login p%C3%A4ss%2F1%20x refused", "login *** refused"},
      {"percent-encoded, mixed hex", kUmlaut, "login p%c3%A4ss%2F1%20x refused", "login *** refused"},
      {"unreserved characters encoded too", kUmlaut, "login %70%C3%A4%73%73%2F%31%20%78 refused",
       "login *** refused"},
      {"reserved characters left raw", kUmlaut, "login p%C3%A4ss/1%20x refused", "login *** refused"},
      {"form-encoded, + for a blank", kUmlaut, "user=rig&password=p%C3%A4ss%2F1+x", "user=rig&password=***"},
      {"form-encoded blanks of a tab password", "a b\tc", "password=a+b%09c", "password=***"},
      {"the Basic header, UTF-8", kUmlaut, "Authorization: Basic " + Basic("rig", kUmlaut),
       "Authorization: Basic ***"},
      {"the Basic header, Latin-1", kUmlaut, "Authorization: Basic " + Basic("rig", kUmlaut, true),
       "Authorization: Basic ***"},
      {"the Basic header percent-encoded", "pwd",
       "auth=" + QString::fromLatin1(QUrl::toPercentEncoding(Basic("rig", "pwd"))), "auth=***"},
      {"user:password in a URL, encoded", kUmlaut, "retry https://rig:p%C3%A4ss%2F1%20x@cloud.example/",
       "retry https://***@cloud.example/"},
      {"user:password in a URL, decoded", kUmlaut, "retry https://rig:p\u00e4ss/1 x@cloud.example/",
       "retry https://***@cloud.example/"},
      {"JSON escapes", kUmlaut, "got \"p\\u00e4ss\\/1\\u0020x\"", "got \"***\""},
      {"JSON escapes, upper-case hex", kZeroWidth, "got \"hun\\u200Bter22\"", "got \"***\""},
      {"a JSON escaped tab", "hunter\t22", "got \"hunter\\t22\"", "got \"***\""},
      {"HTML entities", "a&b<c d", "<p>bad a&amp;b&lt;c&#32;d</p>", "<p>bad ***</p>"},
      {"HTML numeric entities", kUmlaut, "bad p&#228;ss&#x2F;1&#X20;x", "bad ***"},
      {"cleaned after the secret is hidden", kBlanks, "bad\r\n password\t'hunter  22'\u202E \u2028end",
       "bad password '***' end"},
      {"a format character outside the first plane (a tag)", kBlanks, "a\U000E0041b", "a b"},
      // The cut at the line's bound never shows a part of a secret, nor of its mark.
      {"the line's bound inside the secret", kBlanks, QString(198, 'a') + kBlanks + "zz",
       QString(198, 'a') + "..."},
      {"the line's bound after the secret", kBlanks, QString(190, 'a') + kBlanks + QString(20, 'z'),
       QString(190, 'a') + "***" + QString(7, 'z') + "..."},
      // Only the head of a long text is examined; a secret that runs over its end is left out whole.
      {"a secret inside the examined head", kBlanks, QString(790, ' ') + kBlanks + "zz", "***..."},
      {"a secret across the end of the examined head", kBlanks, QString(795, ' ') + kBlanks + "zz", "..."},
      {"a long spelling across the end of the examined head", kBlanks,
       QString(780, ' ') + "&#104;&#117;&#110;&#116;&#101;&#114;&#32;&#32;&#50;&#50;zz", "..."},
      {"a text cut inside a secret by its reader", kBlanks, "bad password 'hunter  2", "bad password '...",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto secrets = kel::CredentialForms("rig", c.password);
    const QString line = kel::LineSafeText(c.text, c.more, secrets);
    EXPECT_EQ(line.toStdString(), c.line.toStdString());
    EXPECT_TRUE(LineSpellsNoSecret(line, secrets));
  }
}

// The user name is not a secret by itself: it is hidden only where it stands as a credential,
// beside the password, as a URL's user or in a Basic header, so a short one garbles nothing.
TEST(CloudRefusal, AShortUserNameLeavesTheServersTextReadable) {
  const QString kPassword = QStringLiteral("s3cret!");
  const struct {
    const char* user;
    QString text;
    QString line;
  } cases[] = {
      {"e", "The server refused the request: Unauthorized user e",
       "The server refused the request: Unauthorized user e"},
      {"e", "Unauthorized user e", "Unauthorized user e"},
      {"e", "Every entry, eerie: E e", "Every entry, eerie: E e"},
      {"e", "user e, password s3cret!", "user e, password ***"},
      {"e", "e:s3cret!", "***"},
      {"e", "login e%3As3cret%21 refused", "login *** refused"},
      {"e", "https://e@cloud.example/e", "https://***@cloud.example/e"},
      {"e", "https://e:s3cret%21@cloud.example/", "https://***@cloud.example/"},
      {"e", "Basic " + Basic("e", kPassword), "Basic ***"},
      {"dv", "Advanced: dv may not write; DV dvd", "Advanced: dv may not write; DV dvd"},
      {"dv", "https://dv@cloud.example/", "https://***@cloud.example/"},
      {"dv", "dv:s3cret! refused", "*** refused"},
      {"dv", "Basic " + Basic("dv", kPassword), "Basic ***"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user + std::string(": ") + c.text.toStdString());
    const auto secrets = kel::CredentialForms(c.user, kPassword);
    const QString line = kel::LineSafeText(c.text, false, secrets);
    EXPECT_EQ(line.toStdString(), c.line.toStdString());
    EXPECT_TRUE(LineSpellsNoSecret(line, secrets));
  }
}

// `count` zero-width spaces in UTF-8, three bytes each.
QByteArray ZeroWidthSpaces(int count) {
  QByteArray bytes;
  for (int i = 0; i < count; ++i) bytes += "\xE2\x80\x8B";
  return bytes;
}

// A careless server's last spellings of the credentials, in the reply's bytes: a one-byte encoding
// (Latin-1, or Windows-1252 for the letters it adds) as raw bytes that are not UTF-8 or
// percent-encoded, with "?" for a letter it cannot hold; HTML's named entities; numeric entities
// without their ";"; the Basic header without its padding or in the URL-safe alphabet. Each is
// hidden; the user name on its own stays readable, the line's bound never splits a mark.
TEST(CloudRefusal, TheCredentialsAreHiddenInACarelessServersLastSpellings) {
  const QString kSesame = QString::fromUtf8("s\u00e9same!7");
  const QString kBeyond = QString::fromUtf8("\u0142\u0105\u20acka9");  // no Latin-1 for three of them
  const struct {
    const char* name;
    QString password;
    QByteArray body;
    QString line;
    const char* user = "rigadmin";
  } cases[] = {
      {"Latin-1 bytes", kSesame, "login failed for password s\xE9same!7", "login failed for password ***"},
      {"Latin-1 bytes of user:password", kSesame, "as rigadmin:s\xE9same!7 refused", "as *** refused"},
      {"Latin-1 bytes that happen to be well-formed UTF-8", QString::fromUtf8("Ma\u00df\u00b0x1"),
       "bad Ma\xDF\xB0x1", "bad ***"},
      {"Latin-1 bytes in what would be JSON", kSesame, "{\"message\":\"bad s\xE9same!7\"}",
       "{\"message\":\"bad ***\"}"},
      {"Latin-1 percent-encoded", kSesame, "password=s%E9same%217", "password=***"},
      {"Latin-1 percent-encoded, lower-case hex", kSesame, "password=s%e9same%217", "password=***"},
      {"HTML named entities", kSesame, "<b>s&eacute;same!7</b>", "<b>***</b>"},
      {"HTML5 named entities", kSesame, "s&eacute;same&excl;7", "***"},
      {"a decimal entity without its ;", kSesame, "bad s&#233same!7", "bad ***"},
      {"hexadecimal entities without their ;", kSesame, "bad s&#xE9same&#x217", "bad ***"},
      {"the Basic header without its padding", "pass1", "Basic cmlnYWRtaW46cGFzczE", "Basic ***"},
      {"the Latin-1 Basic header without its padding", kSesame, "Basic cmlnYWRtaW46c+lzYW1lITc.",
       "Basic ***."},
      {"the Latin-1 Basic header in base64url", kSesame, "Basic cmlnYWRtaW46c-lzYW1lITc", "Basic ***"},
      {"Windows-1252 bytes, ? for the letters it cannot hold", kBeyond, "bad ??\x80ka9!", "bad ***!"},
      {"Windows-1252 bytes among UTF-8", kBeyond, "bad \xC5\x82\xC4\x85\x80ka9!", "bad ***!"},
      {"Windows-1252 percent-encoded among UTF-8", kBeyond, "pw=%C5%82%c4%85%80ka9", "pw=***"},
      {"named and numeric entities", kBeyond, "bad &#322&#x105&euro;ka9", "bad ***"},
      {"the UTF-8 Basic header without its padding", kBeyond, "Basic cmlnYWRtaW46xYLEheKCrGthOQ",
       "Basic ***"},
      {"the Latin-1 Basic header as the transport sends it, ? for each letter", kBeyond,
       "Basic cmlnYWRtaW46Pz8/a2E5", "Basic ***"},
      {"the same in base64url", kBeyond, "Basic cmlnYWRtaW46Pz8_a2E5", "Basic ***"},
      {"? percent-encoded", kBeyond, "pw=%3F%3F%3Fka9", "pw=***"},
      {"a letter outside the first plane as one ? or as two", "x\U0001F600y", "x?y or x??y", "*** or ***"},
      // The user name alone is no secret, in whatever bytes it comes.
      {"the user name alone", kSesame, "no user rigadmin", "no user rigadmin"},
      {"a Latin-1 user name alone", kSesame, "no user ren\xE9", QString::fromUtf8("no user ren\uFFFD"),
       "ren\u00e9"},
      {"a Latin-1 user name beside the password", kSesame, "ren\xE9:s\xE9same!7", "***", "ren\u00e9"},
      {"the line's bound inside Latin-1 bytes of the password", kSesame,
       QByteArray(198, 'a') + "s\xE9same!7zz", QString(198, 'a') + "..."},
      // The bytes are read as UTF-8 where they are, and the head counts characters, not bytes.
      {"UTF-8 text and a byte that is not", kSesame, "Z\xC3\xBCrich \xF0\x9F\x98\x80 \xFF!",
       QString::fromUtf8("Z\u00fcrich \U0001F600 \uFFFD!")},
      {"a head of characters of three bytes", kSesame, ZeroWidthSpaces(700) + "s\xC3\xA9same!7zz", "***zz"},
      {"Latin-1 bytes across the end of the examined head", kSesame, QByteArray(795, ' ') + "s\xE9same!7zz",
       "..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto secrets = kel::CredentialForms(QString::fromUtf8(c.user), c.password);
    const QString line = kel::ReplyMessage(c.body, secrets);
    EXPECT_EQ(line.toStdString(), c.line.toStdString());
    EXPECT_TRUE(LineSpellsNoSecret(line, secrets));
  }
}

// The line a reply's message gives, read each way it may come: as the text Qt decoded from the
// bytes (a JSON member's value), as the bytes of a plain body, and as the "message" of a JSON body.
// The message holds no quotation mark or backslash, so it goes into the JSON body as it is. Each
// line, searched again, spells no secret.
std::vector<std::string> MessageLines(const QByteArray& message, const std::vector<kel::SecretForm>& secrets) {
  const QString lines[] = {kel::LineSafeText(QString::fromUtf8(message), false, secrets),
                           kel::ReplyMessage(message, secrets),
                           kel::ReplyMessage("{\"message\":\"" + message + "\"}", secrets)};
  std::vector<std::string> shown;
  for (const QString& line : lines) {
    EXPECT_TRUE(LineSpellsNoSecret(line, secrets));
    shown.push_back(line.toStdString());
  }
  return shown;
}

// A password's letters beyond ASCII hidden whatever spelling they take: in a one-byte encoding whose
// bytes happen to be well-formed UTF-8 (so that two letters stand as one character once decoded),
// as HTML5's named entities, twice encoded (UTF-8 read as Windows-1252 and sent again as UTF-8), as a
// named entity without its ";", a numeric one of many digits, percent-encoded twice; at the
// password's start, at its end, or as the whole of it. The text beside stays readable.
TEST(CloudRefusal, APasswordIsHiddenWhateverSpellingItsLettersBeyondAsciiTake) {
  const QString kCafe = QString::fromUtf8("caf\u00e9-Lumen7");
  const struct {
    const char* name;
    QString password;
    QByteArray message;
    QString line;
  } cases[] = {
      {"Latin-1 bytes DF B0, one character of UTF-8", QString::fromUtf8("Spa\u00df\u00b0Licht9"),
       "password Spa\xDF\xB0Licht9 refused", "password *** refused"},
      {"Windows-1252 bytes DF 80, one character of UTF-8", QString::fromUtf8("Spa\u00df\u20acLicht9"),
       "password Spa\xDF\x80Licht9 refused", "password *** refused"},
      {"HTML5 named entities", QString::fromUtf8("Za\u017c\u00f3\u0142\u01072024"),
       "password Za&zdot;&oacute;&lstrok;&cacute;2024 refused", "password *** refused"},
      {"HTML5 named entities between ASCII letters", QString::fromUtf8("Heslo-\u010dty\u0159i44"),
       "password Heslo-&ccaron;ty&rcaron;i44 refused", "password *** refused"},
      {"UTF-8 encoded twice", kCafe, "password caf\xC3\x83\xC2\xA9-Lumen7 refused", "password *** refused"},
      {"a named entity without its ;", kCafe, "password caf&eacute-Lumen7 refused", "password *** refused"},
      {"a numeric entity of ten digits", kCafe, "password caf&#0000000233;-Lumen7 refused",
       "password *** refused"},
      {"percent-encoded twice", kCafe, "password caf%25C3%25A9-Lumen7 refused", "password *** refused"},
      {"letters beyond ASCII at the start", QString::fromUtf8("\u00fcber-Pass3"),
       "user=rig&password=\xC3\x83\xC2\xBC" "ber-Pass3&x=1", "user=rig&password=***&x=1"},
      {"letters beyond ASCII at the end", QString::fromUtf8("Lumen7-caff\u00e8"),
       "password='Lumen7-caff\xC3\x83\xC2\xA8', user=rig", "password='***', user=rig"},
      {"letters beyond ASCII only", QString::fromUtf8("\u00df\u00fc\u00f1\u00f8"),
       "bad password \xC3\x83\xC5\xB8\xC3\x83\xC2\xBC\xC3\x83\xC2\xB1\xC3\x83\xC2\xB8: Access denied",
       "bad password ***: Access denied"},
      {"letters beyond ASCII only, at the end of a long word", QString::fromUtf8("\u00df\u00fc\u00f1\u00f8"),
       "denied (" + QByteArray(150, 'y') + "&szlig;&uuml;&ntilde;&oslash;) here",
       "denied (" + QString(150, 'y') + "***) here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto secrets = kel::CredentialForms("rig", c.password);
    for (const std::string& line : MessageLines(c.message, secrets)) EXPECT_EQ(line, c.line.toStdString());
  }
}

// Each letter beyond ASCII of a password stands for the spellings of that letter only, in any mix:
// its bytes in a one-byte code page of its script (as they came, or percent-encoded), that byte read
// as Western text, its UTF-8 bytes read in a one-byte code page and encoded again, UTF-16 escapes
// (a pair beyond the first plane), entities and escapes escaped again, numeric entities of many
// zeros, what a lossy conversion writes. The sign after a password that ends in such a letter stays
// whole; a letter's byte that reads as one character with the message's byte after it is the
// letter still, and that byte, left alone, shows as U+FFFD. Each row is read as a plain body and,
// where it is UTF-8, as a decoded text.
TEST(CloudRefusal, EachLetterBeyondAsciiStandsForItsOwnSpellingsOnly) {
  const QString kParol = QString::fromUtf8("\u043f\u0430\u0440\u043e\u043b\u044c");
  const QString kCafe = QString::fromUtf8("caf\u00e9");
  const struct {
    const char* name;
    QString password;
    QByteArray body;
    QString line;
  } cases[] = {
      {"KOI8-R bytes", kParol, "bad password \xD0\xC1\xD2\xCF\xCC\xD8.", "bad password ***."},
      {"Windows-1251 bytes percent-encoded", kParol, "pw=%EF%E0%F0%EE%EB%FC&x=1", "pw=***&x=1"},
      {"Windows-1251 bytes read as Latin-1", kParol, "bad password \xC3\xAF\xC3\xA0\xC3\xB0\xC3\xAE\xC3\xAB\xC3\xBC.",
       "bad password ***."},
      {"UTF-8 read as Windows-1251 and encoded again", kParol,
       "bad password \xD0\xA0\xD1\x97\xD0\xA0\xC2\xB0\xD0\xA1\xD0\x82\xD0\xA0\xD1\x95\xD0\xA0\xC2\xBB\xD0\xA1\xD0\x8A.",
       "bad password ***."},
      {"ISO-8859-7 bytes", QString::fromUtf8("\u03ba\u03c9\u03b4\u03b9\u03ba\u03cc\u03c2"),
       "bad \xEA\xF9\xE4\xE9\xEA\xFC\xF2!", "bad ***!"},
      {"Windows-1250 bytes", QString::fromUtf8("za\u017c\u00f3\u0142\u0107"), "bad za\xBF\xF3\xB3\xE6!", "bad ***!"},
      {"%u escapes", QString::fromUtf8("\u0142\u00f3d\u017a2023"), "pw=%u0142%u00F3d%u017A2023", "pw=***"},
      {"a letter beyond the first plane as two JSON escapes", QString::fromUtf8("pass\U0001F525"),
       "got pass\\uD83D\\uDD25 back", "got *** back"},
      {"echoed twice", kParol, "\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C or \xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C?",
       "*** or ***?"},
      {"a named entity escaped again", kCafe, "bad caf&amp;eacute;!", "bad ***!"},
      {"a numeric entity of twenty digits", kCafe, "bad caf&#00000000000000000233;!", "bad ***!"},
      {"a JSON escape escaped again", kCafe, "bad caf\\\\u00e9!", "bad ***!"},
      {"U+FFFD for the letter", kCafe, "bad caf\xEF\xBF\xBD!", "bad ***!"},
      {"the sign after the letter stays whole", kCafe,
       "\xE3\x83\x91\xE3\x82\xB9\xE3\x83\xAF\xE3\x83\xBC\xE3\x83\x89\xE3\x80\x8C" "caf\xC3\xA9"
       "\xE3\x80\x8D\xE3\x81\xAF\xE3\x80\x82",
       QString::fromUtf8("\u30d1\u30b9\u30ef\u30fc\u30c9\u300c***\u300d\u306f\u3002")},
      {"a letter's byte that reads as one character with the byte after it", QString::fromUtf8("Spa\u00df"),
       "Spa\xDF\xB0 x", QString::fromUtf8("***\ufffd x")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto secrets = kel::CredentialForms("rigadmin", c.password);
    const QString line = kel::ReplyMessage(c.body, secrets);
    EXPECT_EQ(line.toStdString(), c.line.toStdString());
    EXPECT_TRUE(LineSpellsNoSecret(line, secrets));
    if (rw::text::DecodeUtf8(c.body.toStdString())) {
      const QString textLine = kel::LineSafeText(QString::fromUtf8(c.body), false, secrets);
      EXPECT_EQ(textLine.toStdString(), c.line.toStdString());
      EXPECT_TRUE(LineSpellsNoSecret(textLine, secrets));
    }
  }
}

// Where a password has no letter beyond ASCII nothing more is hidden than its own spellings; a user
// name alone stays readable however its letters are spelt; so does ordinary text beside a password
// of such letters, and a lone "?" or accented letter beside one of such letters only.
TEST(CloudRefusal, TextBesideAPasswordStaysReadable) {
  const struct {
    const char* user;
    QString password;
    QByteArray message;
  } cases[] = {
      {"rig", "amplitude42", "&amp; amplitude 42"},
      {"rig", "what?now1", "what? now"},
      {"rig", "ltd&amp;co1", "Ltd &amp; Co"},
      {"Jos\u00e9", QString::fromUtf8("caf\u00e9-Lumen7"), "no user Jos\xC3\xA9, no user Jos&eacute;"},
      {"rig", QString::fromUtf8("caf\u00e9-Lumen7"), "caf\xC3\xA9 open, Lumen7 closed"},
      // A password of letters beyond ASCII only hides stretches that can hold its letters.
      {"rig", QString::fromUtf8("\u0142\u0105\u017c"), "Forgot it? Try Z\xC3\xBCrich &amp; more."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.toStdString());
    const auto secrets = kel::CredentialForms(QString::fromUtf8(c.user), c.password);
    for (const std::string& line : MessageLines(c.message, secrets)) EXPECT_EQ(line, c.message.toStdString());
  }
}

// A hostile text of near-matches (every letter but the last, again and again, in spellings that fit
// many ways) costs no more than the examined head: it ends, and shows what it must.
TEST(CloudRefusal, ATextOfNearMatchesIsReadWithinTheExaminedHead) {
  const QString password = QString::fromUtf8("\u00dfa\u00dfa\u00dfa\u00dfa\u00dfa\u00dfa\u00dfa\u00dfa!");
  QByteArray nearMatch;
  for (int i = 0; i < 8; ++i) nearMatch += "%C3%9F&szlig;\xDF" "a";
  QByteArray text;
  while (text.size() < 4 * 1024 * 1024) text += nearMatch;
  const auto secrets = kel::CredentialForms("rig", password);
  for (const std::string& line : MessageLines(text, secrets)) {
    EXPECT_EQ(line.substr(line.size() - 3), "...");
    EXPECT_LE(line.size(), 3u * kel::kServerTextBound + 3);
  }
  // The password itself, each of its letters beyond ASCII in another of those spellings.
  const QByteArray spellings[] = {"%C3%9F", "&szlig;", "\xC3\x83\xC5\xB8"};  // the last encoded twice
  QByteArray spelled;
  for (int i = 0; i < 8; ++i) spelled += spellings[i % 3] + "a";
  for (const std::string& line : MessageLines(spelled + "!", secrets)) EXPECT_EQ(line, "***");
}

// A server that read the password's one-byte bytes as UTF-8 (the transport sends the Basic header
// in Latin-1, and "\u00df\u00b0" is the bytes DF B0, U+07F0 in UTF-8) and shows it back in a JSON
// reply's message: the refusal's line says why without it.
TEST(CloudRefusal, APasswordThatAServerDecodedAsAnotherLetterIsNotShown) {
  const QString password = QString::fromUtf8("Spa\u00df\u00b0Licht9");
  const QString asDecoded = QString::fromUtf8("Spa\u07f0Licht9");
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  server.Ok({{"credentials", QJsonArray{"rig", asDecoded}}});
  Uploader up(server, KEP::String("rig"), KEP::ToKepString(password));
  server.Ok(Fault("fixtureclass/add", "error"));
  server.Ok({{"reply_members",
              QJsonObject{{"fixtureclass/add", QJsonObject{{"message", "ERROR: password " + asDecoded + " refused"}}}}}});
  ASSERT_TRUE(up.Upload({MakeClass("Spot", "Acme", {1})}));
  ASSERT_TRUE(WaitFor([&] { return up.finished == 1; }, std::chrono::seconds(15)));
  EXPECT_NE(ReasonLine(up.log.lines, {"\"ERROR: password *** refused\""}), nullptr)
      << testing::PrintToString(up.log.lines);
  for (const Line& line : up.log.lines) EXPECT_FALSE(Contains(line.text, "Licht9")) << line.text;
}

// A server that shows back the credentials it refused, in the spellings the transport sent them:
// the refusal's line says why, with the user's name readable and no spelling of the password. The
// password ends in a Latin-1 letter, which the transport sends in the Basic header as Latin-1.
TEST(CloudRefusal, APasswordWithBlanksAndATabThatTheServerEchoesIsNotShown) {
  const char* const password = "hunter  2\t2\xE4";  // as the configuration's ANSI text
  const QString text = QString::fromLatin1(password);
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  Uploader up(server, "e", password);
  server.Ok(Fault("manufacturer/add", "echo-credentials"));
  ASSERT_TRUE(up.Upload({MakeClass("Spot", "Acme", {1})}));
  ASSERT_TRUE(WaitFor([&] { return up.finished == 1; }, std::chrono::seconds(15)));
  const Line* reason = ReasonLine(up.log.lines, {"HTTP 401"});
  ASSERT_NE(reason, nullptr) << testing::PrintToString(up.log.lines);
  EXPECT_EQ(reason->text,
            "The cloud server refused the request: HTTP 401 Unauthorized: \"Unauthorized user e: bad "
            "password '***'; form user=e&password=***; retry https://***@cloud.example/; Basic ***\"");
  for (const Line& line : up.log.lines) {
    SCOPED_TRACE(line.text);
    EXPECT_FALSE(Contains(line.text, "hunter"));
    EXPECT_FALSE(Contains(line.text, Basic("e", text).toStdString()));
    EXPECT_FALSE(Contains(line.text, Basic("e", text, true).toStdString()));
  }
}

// A server of one-byte text that shows back the credentials it refused, in its reason phrase and
// its body, in a careless server's spellings: the refusal's line says why, with the user's name
// readable and no spelling of the password. The transport sends the Basic header in Latin-1, with
// "?" for each letter Latin-1 cannot hold.
TEST(CloudRefusal, APasswordThatAOneByteServerEchoesIsNotShown) {
  for (const QString& password :
       {QString::fromUtf8("s\u00e9same!7"), QString::fromUtf8("\u0142\u0105\u20acka9")}) {
    SCOPED_TRACE(password.toStdString());
    CloudServer server;
    ASSERT_TRUE(server.Ok());
    Uploader up(server, KEP::String("rigadmin"), KEP::ToKepString(password));
    server.Ok(Fault("manufacturer/add", "echo-credentials-one-byte"));
    ASSERT_TRUE(up.Upload({MakeClass("Spot", "Acme", {1})}));
    ASSERT_TRUE(WaitFor([&] { return up.finished == 1; }, std::chrono::seconds(15)));
    const Line* reason = ReasonLine(up.log.lines, {"HTTP 401"});
    ASSERT_NE(reason, nullptr) << testing::PrintToString(up.log.lines);
    EXPECT_EQ(
        reason->text,
        "The cloud server refused the request: HTTP 401 Unauthorized ***: \"Unauthorized user rigadmin: bad "
        "password '***'; form password=***; html ***; numeric ***; Basic ***\"");
    for (const Line& line : up.log.lines) {
      SCOPED_TRACE(line.text);
      EXPECT_FALSE(Contains(line.text, "same"));
      EXPECT_FALSE(Contains(line.text, "ka"));
    }
  }
}

}  // namespace
