// The progress box that waits for a download or a synchronisation, the download boxes of a cloud
// connection, and changing the active server, against the cloud stand-ins.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QMessageBox>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QStyle>
#include <QTimer>
#include <functional>

#include "CloudShellTestSupport.h"
#include "app/OutputWindow.h"
#include "app/ProgressBox.h"
#include "library/FileDownloader.h"
#include "library/LocalFixtureDB.h"
#include "library/TWFixtureLib.h"

namespace {

using rwtest::CloudSetUp;
using rwtest::SignedInWindow;

// Handles each modal box of the title once, as it comes up: notes what the check says at that
// moment, then runs the action (none: the box is left to its signal).
struct BoxWatcher {
  BoxWatcher(QString boxTitle, std::function<bool()> probe, std::function<void(QMessageBox&)> act = {})
      : title(std::move(boxTitle)), check(std::move(probe)), action(std::move(act)) {
    QObject::connect(&timer, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || box->windowTitle() != title || box->property("rwSeen").toBool()) return;
      box->setProperty("rwSeen", true);
      seen.push_back(check ? check() : true);
      if (action) action(*box);
    });
    timer.start(5);
  }
  QString title;
  std::function<bool()> check;
  std::function<void(QMessageBox&)> action;
  std::vector<bool> seen;
  QTimer timer;
};

// The local databases of the production and the "Public" server, both removed as on a first start.
std::pair<QString, QString> FirstStart() {
  const QString productionDb = kel::LocalLibraryPath(FixtureCloudServerHostAt(0));
  const QString activeDb = kel::LocalLibraryPath(FixtureCloudServerHostAt(1));
  QFile::remove(productionDb);
  QFile::remove(activeDb);
  return {productionDb, activeDb};
}

TEST(CloudDownloadTest, RunWithProgressBoxWaitsForTheSignalOrTheCancelButton) {
  rwtest::EnsureShellApplication();
  kel::FileDownloader downloader;
  int runs = 0;
  // Closed by the signal.
  EXPECT_TRUE(RunWithProgressBox("Title", "In Progress...", &downloader, &kel::FileDownloader::downloaded, [&] {
    ++runs;
    QTimer::singleShot(20, &downloader, [&] { emit downloader.downloaded(); });
  }));
  // A signal that comes while the operation runs still ends the wait.
  EXPECT_TRUE(RunWithProgressBox("Title", "In Progress...", &downloader, &kel::FileDownloader::downloaded, [&] {
    ++runs;
    emit downloader.downloaded();
  }));
  // Cancelled by the user; the box is an information box with one Cancel button and no parent.
  QString title, text;
  int buttons = 0;
  bool parentless = false;
  QTimer::singleShot(20, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    title = box->windowTitle();
    text = box->text();
    buttons = box->buttons().size();
    parentless = box->parentWidget() == nullptr;
    box->button(QMessageBox::Cancel)->click();
  });
  EXPECT_FALSE(RunWithProgressBox("Downloading", "Waiting", &downloader, &kel::FileDownloader::downloaded,
                                  [&] { ++runs; }));
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(title, "Downloading");
  EXPECT_EQ(text, "Waiting");
  EXPECT_EQ(buttons, 1);
  EXPECT_TRUE(parentless);
  // A late signal after a cancel reaches no box.
  emit downloader.downloaded();
}

TEST(CloudDownloadTest, AFirstStartDownloadsProductionFirstAndAServerChangeReconnects) {
  CloudSetUp cloud;
  if (!cloud.HostsConfigured()) GTEST_SKIP() << "the server hosts were read before this test configured them";
  const auto [productionDb, activeDb] = FirstStart();
  {
    // Each box notes whether the production database is there already as it comes up.
    BoxWatcher boxes("Downloading Fixture Library", [&] {
      EXPECT_FALSE(QFileInfo::exists(activeDb));
      return QFileInfo::exists(productionDb);
    });
    auto window = SignedInWindow("admin@rigwright.invalid");
    EXPECT_EQ(boxes.seen, (std::vector<bool>{false, true}));
    EXPECT_TRUE(QFileInfo::exists(activeDb));

    // "Change Active Server" to "Production": its database is there, so no box; the production
    // library beside it is closed and the rules follow the new server.
    QTimer::singleShot(0, [] {
      QWidget* dialog = QApplication::activeModalWidget();
      ASSERT_NE(dialog, nullptr);
      dialog->findChild<QRadioButton*>("rbServer1")->click();
      dialog->findChild<QPushButton*>("okButton")->click();
    });
    window->OnCmCloudSettings();
    kel::TWFixtureLib* root = window->Library()->Root();
    EXPECT_EQ(GetFixtureCloudServerIndex(), 0);
    EXPECT_EQ(boxes.seen.size(), 2u);
    EXPECT_EQ(root->GetProductionCloudDB(), nullptr);
    ASSERT_NE(root->ActiveDatabase(), nullptr);
    EXPECT_EQ(root->ActiveDatabase()->GetDatabase().databaseName(), productionDb);
    EXPECT_NE(root->GetCloudDB(), nullptr);
    EXPECT_EQ(window->findChild<QAction*>("mTransferToCloud")->text(), "Transfer to Production Cloud");
    EXPECT_TRUE(window->findChild<QAction*>("mAddNewFixturesFromPublic")->isVisible());
  }
  // On "Production" a first start has one box.
  QFile::remove(productionDb);
  {
    BoxWatcher boxes("Downloading Fixture Library", {});
    auto window = SignedInWindow("user@example.com");
    EXPECT_EQ(boxes.seen.size(), 1u);
    EXPECT_TRUE(QFileInfo::exists(productionDb));
  }
  SetFixtureCloudServerIndex(1);
}

TEST(CloudDownloadTest, ACancelledDownloadLeavesTheLibraryToTheCloudClient) {
  CloudSetUp cloud;
  if (!cloud.HostsConfigured()) GTEST_SKIP() << "the server hosts were read before this test configured them";
  const auto [productionDb, activeDb] = FirstStart();
  // The production database answers late; its box is cancelled once the request is there.
  cloud.production->Ok({{"faults", QJsonObject{{"Schema2/ltcloud.db", "stall"}}}});
  QElapsedTimer sinceCancel;
  BoxWatcher boxes("Downloading Fixture Library", {}, [&](QMessageBox& box) {
    if (sinceCancel.isValid()) return;
    EXPECT_TRUE(rwtest::WaitFor([&] { return rwtest::CountRequests(*cloud.production, "GET /Schema2/ltcloud.db") == 1; },
                                std::chrono::seconds(2)));
    sinceCancel.start();
    box.button(QMessageBox::Cancel)->click();
  });
  auto window = SignedInWindow("user@example.com");
  ASSERT_TRUE(sinceCancel.isValid());
  EXPECT_LT(sinceCancel.elapsed(), 2000) << "the cancel does not wait for the stalled answer";
  EXPECT_EQ(boxes.seen.size(), 2u);
  EXPECT_TRUE(QFileInfo::exists(activeDb));
  kel::TWFixtureLib* root = window->Library()->Root();
  EXPECT_NE(root->GetCloudDB(), nullptr);
  EXPECT_TRUE(rwtest::WaitFor([&] { return root->HasManufacturer("Acme"); }));
}

// A library server that goes silent: its box ends by itself once nothing has arrived for the
// bound, and the reason is shown in its place. Each box names its server, so the active server's
// box that follows is not taken for the first one come back.
TEST(CloudDownloadTest, ASilentLibraryDownloadEndsWithinTheBoundAndSaysWhy) {
  CloudSetUp cloud;
  if (!cloud.HostsConfigured()) GTEST_SKIP() << "the server hosts were read before this test configured them";
  const auto [productionDb, activeDb] = FirstStart();
  cloud.production->Ok({{"faults", QJsonObject{{"Schema2/ltcloud.db", "silent"}}}});
  const auto bound = kel::FileDownloader::DefaultSilenceBound();
  kel::FileDownloader::SetDefaultSilenceBound(std::chrono::milliseconds(1000));
  QStringList details;
  QElapsedTimer sinceFirstBox;
  qint64 firstBoxMs = -1;
  bool cancelled = false;
  BoxWatcher boxes("Downloading Fixture Library", {}, [&](QMessageBox& box) {
    details << box.informativeText();
    if (sinceFirstBox.isValid()) {
      firstBoxMs = sinceFirstBox.elapsed();
      return;
    }
    sinceFirstBox.start();
    // A box still up long after the bound is ended here, so the test does not wait for the stand-in.
    QTimer::singleShot(8000, &box, [&] {
      cancelled = true;
      box.button(QMessageBox::Cancel)->click();
    });
  });
  auto window = SignedInWindow("user@example.com");
  cloud.production->Ok({{"faults", QJsonObject{}}});
  kel::FileDownloader::SetDefaultSilenceBound(bound);
  EXPECT_FALSE(cancelled) << "the silent download's box stayed up";
  ASSERT_EQ(details.size(), 2);
  EXPECT_GE(firstBoxMs, 900);
  EXPECT_LT(firstBoxMs, 4000);
  EXPECT_TRUE(details[0].contains(FixtureCloudServerHostAt(0))) << details[0].toStdString();
  EXPECT_TRUE(details[1].contains(FixtureCloudServerHostAt(1))) << details[1].toStdString();
  EXPECT_NE(details[0], details[1]);
  EXPECT_TRUE(window->Output()->Text().contains("The fixture library of " + FixtureCloudServerHostAt(0) +
                                                " could not be downloaded: the server sent nothing for 1 s"))
      << window->Output()->Text().toStdString();
  // The status output is usually hidden: the reason is also shown where the progress box was.
  const auto* failed = window->findChild<QMessageBox*>("LibraryDownloadFailedMessage");
  ASSERT_NE(failed, nullptr);
  EXPECT_TRUE(failed->isVisible());
  EXPECT_TRUE(failed->text().contains("the server sent nothing for 1 s")) << failed->text().toStdString();
  EXPECT_TRUE(QFileInfo::exists(activeDb));
}

// Both library servers go silent: each progress box is wide enough for a title bar to show
// "Downloading Fixture Library" whole, beside the window's icon and three buttons, and the second
// warning does not sit on the first, which still waits for the user.
TEST(CloudDownloadTest, BothSilentDownloadsShowWholeTitlesAndWarningsThatDoNotHideEachOther) {
  CloudSetUp cloud;
  if (!cloud.HostsConfigured()) GTEST_SKIP() << "the server hosts were read before this test configured them";
  FirstStart();
  for (auto* standIn : {cloud.production.get(), cloud.server.get()})
    standIn->Ok({{"faults", QJsonObject{{"Schema2/ltcloud.db", "silent"}}}});
  const auto bound = kel::FileDownloader::DefaultSilenceBound();
  kel::FileDownloader::SetDefaultSilenceBound(std::chrono::milliseconds(500));
  const int barHeight = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
  QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
  titleFont.setBold(true);
  std::vector<int> room;  // box width less what the title bar needs, for each box
  BoxWatcher boxes("Downloading Fixture Library", {}, [&](QMessageBox& box) {
    const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle());
    room.push_back(box.width() - titleWidth - 4 * barHeight);
  });
  auto window = SignedInWindow("user@example.com");
  for (auto* standIn : {cloud.production.get(), cloud.server.get()}) standIn->Ok({{"faults", QJsonObject{}}});
  kel::FileDownloader::SetDefaultSilenceBound(bound);
  ASSERT_EQ(room.size(), 2u);
  for (const int spare : room) EXPECT_GE(spare, 0) << "the title bar cuts the title";

  const auto warnings = window->findChildren<QMessageBox*>("LibraryDownloadFailedMessage");
  ASSERT_EQ(warnings.size(), 2);
  EXPECT_TRUE(warnings[0]->isVisible());
  EXPECT_TRUE(warnings[1]->isVisible());
  // The second sits a title bar lower and further right: the first's title and left edge show.
  const QPoint offset = warnings[1]->pos() - warnings[0]->pos();
  EXPECT_GE(offset.x(), barHeight) << offset.x();
  EXPECT_GE(offset.y(), barHeight) << offset.y();
}

TEST(CloudDownloadTest, CancellingTheWaitForThePublicLibraryAddsNothing) {
  CloudSetUp cloud;
  if (!cloud.HostsConfigured()) GTEST_SKIP() << "the server hosts were read before this test configured them";
  cloud.server->Ok({{"fixtures", QJsonArray{rwtest::FixtureRecord(1, *rwtest::ValidFixture("Spot", "Acme")),
                                            rwtest::FixtureRecord(2, *rwtest::ValidFixture("Wash", "Acme"))}}});
  SetFixtureCloudServerIndex(0);  // the command is offered while another server is active
  auto window = SignedInWindow("admin@rigwright.invalid");
  SetFixtureCloudServerIndex(1);
  ASSERT_TRUE(rwtest::WaitFor([&] { return window->Library()->Root()->HasManufacturer("Acme"); }));
  // The Public library's fixtures come late; the wait is cancelled as soon as the box is up.
  cloud.server->Ok({{"faults", QJsonObject{{"fixture/get", "stall"}}}});
  {
    BoxWatcher boxes("Downloading Fixtures", {}, [](QMessageBox& box) { box.button(QMessageBox::Cancel)->click(); });
    window->OnAddNewFixturesFromPublic();
    EXPECT_EQ(boxes.seen.size(), 1u);
  }
  EXPECT_TRUE(window->Tree()->Model()->ListFixtureNodes().empty());
  // Waited for, the synchronisation closes the box and both are added.
  cloud.server->Ok({{"faults", QJsonObject{}}});
  BoxWatcher boxes("Downloading Fixtures", {});
  window->OnAddNewFixturesFromPublic();
  EXPECT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(window->Tree()->Model()->ListFixtureNodes().size(), 2u) << window->Output()->Text().toStdString();
}

}  // namespace
