// The update check: the version comparison, the notification's keys, the dialog's texts, and one
// request against the update-notification stand-in through the main window.
#include <gtest/gtest.h>

#include <QAction>
#include <QBuffer>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "AppTestSupport.h"
#include "app/AppMainWindow.h"
#include "app/SoftwareUpdateDialog.h"
#include "app/UpdateChecker.h"
#include "app/Version.h"
#include "base/config/DeploymentConfig.h"
#include "support/StandInProcess.h"
#include "support/TestSupport.h"

namespace {

// When the text is not a JSON object, QJsonDocument::object() gives an empty object.
QJsonObject Json(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

class UpdateCheckTest : public testing::Test {
 protected:
  void SetUp() override { rwtest::EnsureShellApplication(); }
  void TearDown() override {
    std::string error;
    // Restores the development configuration so the next test does not inherit an [update]
    // section.
    rw::DeploymentConfig::LoadFrom(std::getenv(rw::DeploymentConfig::kPathVariable), error);
  }

  // The development configuration with an [update] section.
  static void UseUpdateHost(const std::string& host, const std::string& caFile) {
    const std::string path = rw::test::TestHome() + "/update.conf";
    std::ifstream development(std::getenv(rw::DeploymentConfig::kPathVariable));
    std::ofstream config(path);
    // rdbuf copies the whole development file, so the loaded configuration is the development one
    // with an [update] section appended.
    config << development.rdbuf() << "\n[update]\nnotification_host = " << host << "\n";
    // With an empty caFile no extra CA line is written, which leaves the connection with only the
    // default trust.
    if (!caFile.empty()) config << "extra_ca_file = " << caFile << "\n";
    config.close();
    std::string error;
    ASSERT_TRUE(rw::DeploymentConfig::LoadFrom(path, error)) << error;
  }
};

TEST_F(UpdateCheckTest, ComparesMajorMinorAndPatchOfTheRunningVersion) {
  // Every case below is judged against this running version, 0.1.0.313.
  ASSERT_EQ(GetVersionString(), "0.1.0.313");
  const struct {
    const char* announced;
    bool newer;
  } cases[] = {
      {"0.1.1", true},   {"0.1.0", false},  {"0.0.9", false},  {"1.0", false},       {"0.2.x", false},
      {"0.0.10", false}, {"0.2.0", true},   {"1.0.0.0", true}, {"0.1.0.999", false}, {"", false},
      {"0..1.0", false}, {"0.1.1.x", true}, {"-1.5.0", false}, {"0.1.01", true},
  };
  UpdateChecker checker;
  for (const auto& c : cases) {
    EXPECT_EQ(checker.IsNewerVersion(QString::fromLatin1(c.announced)), c.newer) << c.announced;
  }
  // The full four-part version is still reported, not just the three compared parts.
  EXPECT_EQ(checker.CurrentVersion(), "0.1.0.313");
}

TEST_F(UpdateCheckTest, ANotificationIsUnderstoodOnlyWithADesktopVersionObject) {
  const struct {
    const char* body;
    bool understood;
    bool available;
  } cases[] = {
      {R"({"desktopVersion": {"versionNumber": "0.1.1", "linkWin": "https://x.invalid/s"}, "other": 1})",
       true, true},
      {R"({"desktopVersion": {"versionNumber": "0.1.0"}})", true, false},
      {R"({"desktopVersion": {"versionNumber": 2, "linkWin": 3}})", true, false},
      {R"({"desktopVersion": "0.1.1"})", false, false},
      {R"({"versionNumber": "0.1.1"})", false, false},
      {R"(["desktopVersion"])", false, false},
      {"not json", false, false},
  };
  // Each body is fed to ReadNotification through an in-memory device; a fresh checker and spy keep
  // the signals of one case apart from the next.
  for (const auto& c : cases) {
    UpdateChecker checker;
    QSignalSpy spy(&checker, &UpdateChecker::updateAvailable);
    QByteArray bytes(c.body);
    QBuffer device(&bytes);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    // A notification is understood only when desktopVersion is an object; a numeric versionNumber
    // is still understood, but it does not count as newer.
    EXPECT_EQ(checker.ReadNotification(device), c.understood) << c.body;
    // An understood notification reports its result itself; the caller reports the others.
    ASSERT_EQ(spy.count(), c.understood ? 1 : 0) << c.body;
    if (c.understood) {
      EXPECT_EQ(spy.at(0).at(0).toBool(), c.available) << c.body;
    }
  }

  // Without "linkWin" the result still comes, and the link has no target.
  UpdateChecker checker;
  // ParseNotification takes an already parsed object, skipping the device reading.
  EXPECT_TRUE(checker.ParseNotification(Json(R"({"desktopVersion": {"versionNumber": "0.2.0"}})")));
  EXPECT_EQ(checker.DownloadLink(), "");
  // An empty link gives the anchor an empty href.
  EXPECT_TRUE(SoftwareUpdateDialog::VersionLinkText(checker.DownloadLink(), checker.LatestVersion())
                  .contains("<a href=\"\">"));
}

TEST_F(UpdateCheckTest, TheDialogEscapesTheTextsOffersOnlyHttpsAndShowsTheRunningVersion) {
  UpdateChecker checker;
  // The version carries markup and the link an ampersand, so the expected label below shows how
  // each is escaped.
  ASSERT_TRUE(checker.ParseNotification(Json(
      R"({"desktopVersion": {"versionNumber": "0.3.0<img src=x>", "linkWin": "https://dl.invalid/a?b=1&c=2"}})")));
  SoftwareUpdateDialog dialog(&checker);
  EXPECT_EQ(dialog.windowTitle(), "Software Update");
  EXPECT_TRUE(dialog.isModal());
  dialog.show();
  auto* link = dialog.findChild<QLabel*>("updateVersionLabel");
  // Inside the href "&" becomes "&amp;", and in the shown text the angle brackets become entities.
  EXPECT_EQ(link->text().toStdString(),
            "<html><head/><body><p align=\"center\"><a href=\"https://dl.invalid/a?b=1&amp;c=2\"><span "
            "style=\" text-decoration: underline; color:#007af4;\">0.3.0&lt;img "
            "src=x&gt;</span></a></p></body></html>");
  // openExternalLinks makes a click open the address in the system browser instead of being left
  // to the dialog.
  EXPECT_TRUE(link->openExternalLinks());
  // The label shows "v " followed by the running version, not the announced one.
  EXPECT_EQ(dialog.findChild<QLabel*>("versionLabel")->text(), "v 0.1.0.313");
  dialog.findChild<QPushButton*>("closeButton")->click();
  EXPECT_FALSE(dialog.isVisible());

  // Plain http, other schemes, a double quote in the value or the query, and https with no host
  // all give an empty href.
  for (const char* unsafe : {"http://dl.invalid/setup", "file:///usr/bin/xterm", "javascript:alert(1)",
                             "\" onclick=\"x", "https:///no-host", "https://dl.invalid/a?c=\"2\""}) {
    EXPECT_TRUE(SoftwareUpdateDialog::VersionLinkText(QString::fromLatin1(unsafe), "1.0.0")
                    .startsWith("<html><head/><body><p align=\"center\"><a href=\"\">"))
        << unsafe;
  }
}

TEST_F(UpdateCheckTest, WithoutAUsableHostNothingIsRequestedAndNoUpdateIsReported) {
  // An empty host, or one with a user part, a path or a query, gives no address; the spy then has
  // its single false report right after CheckForUpdate returns, with no request made.
  for (const char* host : {"", "user@cdn.invalid", "cdn.invalid/other", "cdn.invalid?x=1"}) {
    UseUpdateHost(host, "");
    EXPECT_TRUE(UpdateChecker::NotificationUrl().isEmpty()) << host;
    UpdateChecker checker;
    QSignalSpy spy(&checker, &UpdateChecker::updateAvailable);
    checker.CheckForUpdate();
    ASSERT_EQ(spy.count(), 1) << host;
    EXPECT_FALSE(spy.at(0).at(0).toBool());
  }
  // A port is accepted, and the fixed notification path is added after the host.
  UseUpdateHost("cdn.invalid:8443", "");
  EXPECT_EQ(UpdateChecker::NotificationUrl().toString(),
            "https://cdn.invalid:8443/lumatide/Rigwright/files/notifications.json");
}

class UpdateServiceTest : public UpdateCheckTest {
 protected:
  // Starts the update service script, which writes its certificate to the given path, then points
  // the [update] section at its loopback port with that certificate as the extra CA.
  void SetUp() override {
    UpdateCheckTest::SetUp();
    std::string error;
    const std::string certificate = rw::test::TestHome() + "/update-standin-ca.pem";
    mService = rw::test::StandInProcess::Start(rw::test::StandInProcess::ScriptPath("update_service.py"),
                                               {"--cert-out", certificate}, error);
    ASSERT_TRUE(mService) << error;
    UseUpdateHost("127.0.0.1:" + std::to_string(mService->Port()), certificate);
  }

  // Sends one JSON command and returns the answer text; a failed command fails the test and gives
  // back an empty answer.
  std::string Send(const nlohmann::json& command) {
    std::string answer, error;
    EXPECT_TRUE(mService->Command(command.dump(), answer, error)) << error;
    return answer;
  }

  std::unique_ptr<rw::test::StandInProcess> mService;
};

TEST_F(UpdateServiceTest, TheWindowAsksOnceAndOffersTheDialogOnlyForANewerVersion) {
  const struct {
    nlohmann::json notification;
    int status;
    bool offered;
  } cases[] = {
      {{{"desktopVersion", {{"versionNumber", "0.1.1"}, {"linkWin", "https://dl.invalid/setup"}}}},
       200,
       true},
      {{{"desktopVersion", {{"versionNumber", "0.1.0"}, {"linkWin", "https://dl.invalid/setup"}}}},
       200,
       false},
      {{{"desktopVersion", {{"versionNumber", "9.0.0"}}}}, 500, false},
      {"<html>not json</html>", 200, false},
  };
  for (const auto& c : cases) {
    // Sets the notification and the HTTP status that the service answers with for this case.
    Send({{"notification", c.notification}, {"status", c.status}, {"clear", true}});
    AppMainWindow window;
    auto* checker = window.findChild<QAction*>("mActionUpdateAvailable");
    ASSERT_NE(checker, nullptr);
    // The entry stays hidden until the answer has been handled.
    EXPECT_FALSE(checker->isVisible());
    // The request goes out once, a little after construction, and its answer decides the entry.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          // Polls the service's request list for up to 10 seconds until the window's request has
          // arrived.
          return nlohmann::json::parse(Send({{"requests", true}})).size() == 1;
        },
        10000));
    // The extra 300 ms give the answer time to be handled, and give any second request time to
    // show up before the count is checked.
    QTest::qWait(300);
    EXPECT_EQ(checker->isVisible(), c.offered) << c.notification.dump();
    const nlohmann::json requests = nlohmann::json::parse(Send({{"requests", true}}));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"], "GET");
    EXPECT_EQ(requests[0]["target"], "/lumatide/Rigwright/files/notifications.json");
    if (c.offered) {
      // Triggering the entry opens the dialog as a child of the window, with the announced link in
      // its label.
      checker->trigger();
      auto* dialog = window.findChild<SoftwareUpdateDialog*>();
      ASSERT_NE(dialog, nullptr);
      EXPECT_TRUE(dialog->isVisible());
      EXPECT_TRUE(dialog->findChild<QLabel*>("updateVersionLabel")
                      ->text()
                      .contains("<a href=\"https://dl.invalid/setup\">"));
      dialog->hide();
    }
  }
}

TEST_F(UpdateServiceTest, AnUntrustedCertificateReportsNoUpdate) {
  // Reconfigured without the service's certificate, the connection cannot be trusted.
  UseUpdateHost("127.0.0.1:" + std::to_string(mService->Port()), "");
  UpdateChecker checker;
  QSignalSpy spy(&checker, &UpdateChecker::updateAvailable);
  checker.CheckForUpdate();
  ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count() >= 1; }, 10000));
  // Every report the checker made is checked, not just the first one, and each must say there is
  // no update.
  for (const QList<QVariant>& report : spy) EXPECT_FALSE(report.at(0).toBool());
}

}  // namespace
