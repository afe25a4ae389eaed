// The crash-report client and the session that configures it from a provider.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "AppTestSupport.h"
#include "app/CrashReportSession.h"
#include "app/SentryConfigProvider.h"
#include "app/Version.h"
#include "base/settings/GlobalSettings.h"
#include "base/sys/Folders.h"
#include "platform/CrashReport.h"
#include "support/TestSupport.h"

namespace {

constexpr const char* kGoodDsn =
    "https://0123456789abcdef0123456789abcdef@crash.example.com/4500000000000000";

// The provider returns fixed values, and the four public fields let each test break one input.
// "/bin/true" is a handler path that exists, so the handler check passes unless a test changes it.
class FakeProvider : public sentry::SentryConfigurationProvider {
 public:
  bool IsDebug() const override { return debug; }
  sentry::SentryUser GetUser() const override { return {}; }
  std::string GetDsn() const override { return dsn; }
  std::string GetEnvironment() const override { return "public"; }
  std::string GetDatabasePath() const override { return database; }
  std::string GetRelease() const override { return "0.1.0.313"; }
  std::string GetHandlerPath() const override { return handler; }
  sentry::SentryTags GetTags() const override {
    return {{"build.type", "release"}, {"product", "Rigwright"}};
  }
  std::vector<std::string> GetAttachments() const override { return {"/a/AppLog.txt", "/a/BootLog.txt"}; }

  bool debug = false;
  std::string dsn = kGoodDsn;
  std::string database = (std::filesystem::temp_directory_path() / "crashdb").string();
  std::string handler = "/bin/true";
};

class CrashReportTest : public testing::Test {
 protected:
  void SetUp() override {
    // Each call the client makes is appended to a space-separated string, which tests compare
    // against the expected order.
    crashreport::SetCallRecorder(
        [this](const std::string& call) { calls += (calls.empty() ? "" : " ") + call; });
  }
  void TearDown() override {
    // The recorder is removed before Close, so the lambda that captures this fixture is never
    // called after it. Close also stops a client that a test left running, so it does not carry
    // over into the next test.
    crashreport::SetCallRecorder(nullptr);
    crashreport::Close();
  }
  std::string calls;
};

TEST(CrashReportDsn, AcceptsOnlyWellFormedDsns) {
  EXPECT_TRUE(crashreport::IsValidDsn(kGoodDsn));
  EXPECT_TRUE(crashreport::IsValidDsn("http://0123456789abcdef0123456789abcdef@127.0.0.1:9000/1"));
  // The rejected forms are: empty, a scheme only, a non-http scheme, uppercase hex in the key, a
  // key one character short, an empty host, an empty or non-numeric project id, and no path.
  for (const char* bad :
       {"", "https://", "ftp://0123456789abcdef0123456789abcdef@h/1",
        "https://0123456789ABCDEF0123456789abcdef@h/1", "https://0123456789abcdef0123456789abcde@h/1",
        "https://0123456789abcdef0123456789abcdef@/1", "https://0123456789abcdef0123456789abcdef@h/",
        "https://0123456789abcdef0123456789abcdef@h/1x", "https://0123456789abcdef0123456789abcdef@h"}) {
    EXPECT_FALSE(crashreport::IsValidDsn(bad)) << bad;
  }
}

TEST_F(CrashReportTest, SessionConfiguresInOrderAndClosesWhenDestroyed) {
  FakeProvider provider;
  {
    CrashReportSession session(&provider);
    EXPECT_TRUE(crashreport::IsRunning());
  }
  EXPECT_FALSE(crashreport::IsRunning());
  // All options are set before init, there is one add_attachment per attachment, tags are set only
  // after init, and destroying the session calls close.
  EXPECT_EQ(calls,
            "options_new set_debug set_dsn set_release set_database_path set_handler_path set_environment "
            "add_attachment add_attachment init set_tag set_tag close");
}

TEST_F(CrashReportTest, RefusedStartThrowsAndSetsNoTag) {
  FakeProvider badDsn;
  badDsn.dsn = "not a dsn";
  FakeProvider noHandler;
  noHandler.handler = "/nonexistent/crashpad_handler";
  // A malformed DSN and a missing handler both make init fail. The constructor then throws
  // runtime_error, and no set_tag is recorded because tags are set only after a successful init.
  for (const FakeProvider* provider : {&badDsn, &noHandler}) {
    calls.clear();
    try {
      CrashReportSession session(provider);
      FAIL() << "the session started";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "sentry-native library initialization failed");
    }
    EXPECT_FALSE(crashreport::IsRunning());
    EXPECT_FALSE(crashreport::LastError().empty());
    EXPECT_EQ(calls.find("set_tag"), std::string::npos) << calls;
  }
  try {
    // A null provider is refused with invalid_argument rather than runtime_error.
    CrashReportSession session(nullptr);
    FAIL() << "the session started";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "configuration provider is nullptr");
  }
}

TEST_F(CrashReportTest, ReportHoldsWhatTheProgramKnew) {
  FakeProvider provider;
  CrashReportSession session(&provider);
  crashreport::SetTag("product", "Other");  // a tag set again replaces its value
  // The report goes under the provider's database folder in "reports". It lists release,
  // environment, debug, the tags in order (with the replaced value), the attachments, and then the
  // cause.
  const std::string path = crashreport::WriteReport("signal 11");
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(provider.database) / "reports");
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(
      text.str(),
      "Rigwright crash report\nrelease: 0.1.0.313\nenvironment: public\ndebug: false\n"
      "tag: build.type=release\ntag: product=Other\nattachment: /a/AppLog.txt\nattachment: /a/BootLog.txt\n"
      "cause: signal 11\n");
  crashreport::Close();
  // Once the client is closed, WriteReport writes nothing and returns an empty path.
  EXPECT_TRUE(crashreport::WriteReport("late").empty());
}

TEST_F(CrashReportTest, OfferedOperationsReachTheReports) {
  // Only levels 1 to 3 have names; 0 and 4 give nullopt.
  EXPECT_EQ(CrashReportLevelValue(1), "error");
  EXPECT_EQ(CrashReportLevelValue(2), "warning");
  EXPECT_EQ(CrashReportLevelValue(3), "info");
  EXPECT_EQ(CrashReportLevelValue(0), std::nullopt);
  EXPECT_EQ(CrashReportLevelValue(4), std::nullopt);

  FakeProvider provider;
  // FreshFolder gives an empty folder, so the reports folder holds only what this test writes.
  provider.database =
      rw::test::FreshFolder((std::filesystem::temp_directory_path() / "crashdb-offered").string());
  CrashReportSession session(&provider);
  // A null provider is refused. The fake's empty user is written with empty id, email and
  // username, and ip_address=null.
  EXPECT_FALSE(SetCrashReportUser(nullptr));
  EXPECT_TRUE(SetCrashReportUser(&provider));
  AddCrashBreadcrumb("opened", "file", 2);
  // Level 9 has no name, so this breadcrumb is written with level=null.
  AddCrashBreadcrumb("odd", "misc", 9);
  LogCrashReportMessage("hello");
  const auto reports = std::filesystem::path(provider.database) / "reports";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(reports)) files.push_back(entry.path());
  // These calls leave exactly one report, and it holds the user, both breadcrumbs and the message.
  ASSERT_EQ(files.size(), 1u);
  std::ifstream file(files[0]);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_NE(text.str().find("user: id=, ip_address=null, email=, username=\n"
                            "breadcrumb: type=debug, message=opened, category=file, level=warning\n"
                            "breadcrumb: type=debug, message=odd, category=misc, level=null\n"),
            std::string::npos)
      << text.str();
  EXPECT_NE(text.str().find("cause: message (level info, logger sentry_wrapper_logger): hello\n"),
            std::string::npos)
      << text.str();
}

TEST_F(CrashReportTest, FatalSignalLeavesAReportAndEndsTheProcessAsUsual) {
  // The death test's child runs this body again in this process's home, so both name the same
  // folder; the child empties it before it dies, which leaves only its own report there.
  FakeProvider provider;
  provider.database =
      rw::test::FreshFolder((std::filesystem::temp_directory_path() / "crashdb-signal").string());
  // The child raises SIGSEGV while a session runs. EXPECT_EXIT checks that it still dies by that
  // signal after the client has written its report.
  EXPECT_EXIT(
      {
        CrashReportSession session(&provider);
        std::raise(SIGSEGV);
      },
      testing::KilledBySignal(SIGSEGV), "");
  const std::filesystem::path reports = std::filesystem::path(provider.database) / "reports";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(reports)) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);
  std::ifstream file(files[0]);
  std::stringstream text;
  text << file.rdbuf();
  // The parent reads the child's report, which carries the provider's tag and the cause "signal
  // 11", the SIGSEGV number on Linux.
  EXPECT_NE(text.str().find("tag: product=Rigwright\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("cause: signal 11\n"), std::string::npos) << text.str();
}

TEST(SentryConfigProvider, GivesTheProgramsValues) {
  rwtest::EnsureShellApplication();
  const sentry::SentryConfigProvider provider;
  const std::string data = sys::GetAppDataFolder();
  EXPECT_FALSE(provider.IsDebug());
  EXPECT_EQ(provider.GetUser().id, "");  // "MachineId" is empty unless something wrote it
  EXPECT_EQ(provider.GetEnvironment(), "public");
  EXPECT_EQ(provider.GetRelease(), "0.1.0.313");
  // The database, the logs and trace.ini all sit under the program's folder in the application
  // data folder, while the handler lies beside the executable.
  EXPECT_EQ(provider.GetDatabasePath(), data + "VelmoraCo/Rigwright/.sentry-native");
  EXPECT_EQ(provider.GetHandlerPath(), sys::GetExecutableFolder() + "/crashpad_handler");
  EXPECT_TRUE(crashreport::IsValidDsn(provider.GetDsn()));  // the development configuration's
  EXPECT_EQ(
      provider.GetTags(),
      (sentry::SentryTags{{"build.type", "release"}, {"product", "Rigwright"}, {"build.number", "313"}}));
  EXPECT_EQ(provider.GetAttachments(),
            (std::vector<std::string>{data + "VelmoraCo/Rigwright/Logs/AppLog.txt",
                                      data + "VelmoraCo/Rigwright/Logs/BootLog.txt",
                                      data + "VelmoraCo/Rigwright/trace.ini"}));
  EXPECT_EQ(GetVersionString(), "0.1.0.313");
}

}  // namespace
