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
#include "library/CloudFailureText.h"

namespace {

using namespace rwtest;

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
  const std::vector<QString> secrets = kel::CredentialForms("user name", "p&ss w\u00f6rd");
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
    EXPECT_EQ(kel::LineSafeText(c.text, false, secrets).toStdString(), c.line.toStdString());
  }
  EXPECT_TRUE(kel::CredentialForms("", "ignored").empty()) << "no user name: nothing is sent, nothing to hide";
}

}  // namespace
