// The cloud integrity scan against the cloud stand-in: the use-range option against the batch
// size, the open limit, and a fixture that leaves the library while the scan runs.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <functional>

#include "CloudShellTestSupport.h"
#include "app/OutputWindow.h"
#include "editor/access/AccessRule.h"
#include "library/LocalFixtureDB.h"
#include "library/TWFixtureLib.h"

namespace {

using rwtest::CloudSetUp;
using rwtest::SignedInWindow;

// Answers the scan's dialog once it is up: the settings are applied, then it is accepted.
void AnswerScanDialog(std::function<void(QDialog&)> settings) {
  QTimer::singleShot(0, [settings] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    settings(*dialog);
    dialog->accept();
  });
}

// Signs the privileged account in, then has the stand-in add the records and waits until the
// synchronisation has stored them all (with their modes, which make the index rows).
std::unique_ptr<rwtest::TestWindow> WindowWithCloudFixtures(CloudSetUp& cloud, const QJsonArray& records) {
  auto window = SignedInWindow("admin@rigwright.invalid");
  cloud.server->Ok({{"fixtures", records}});
  kel::TWFixtureLib* root = window->Library()->Root();
  EXPECT_TRUE(rwtest::WaitFor([&] {
    return root->ActiveDatabase() != nullptr &&
           root->ActiveDatabase()->GetGuids().size() == static_cast<std::size_t>(records.size());
  }));
  return window;
}

// Records of fixtures "Spot 1" to "Spot <count>" that pass the check.
QJsonArray SpotRecords(int count) {
  QJsonArray records;
  for (int id = 1; id <= count; ++id)
    records.append(rwtest::FixtureRecord(id, *rwtest::ValidFixture(("Spot " + std::to_string(id)).c_str(), "Acme")));
  return records;
}

TEST(CloudScanTest, ARangeIsTestedAfterWholeBatchesOnly) {
  CloudSetUp cloud;
  if (!cloud.HostsConfigured()) GTEST_SKIP() << "the server hosts were read before this test configured them";
  const QJsonArray records = SpotRecords(25);
  auto window = WindowWithCloudFixtures(cloud, records);
  ASSERT_EQ(window->Library()->Root()->Store().GetIndex().size(), 25u);
  // Entries 0 to 2 asked for; the first batch of 20 runs whole before the range end is looked at.
  AnswerScanDialog([](QDialog& dialog) {
    dialog.findChild<QCheckBox*>("scanAllCheckBox")->setChecked(false);
    dialog.findChild<QSpinBox*>("startSpinBox")->setValue(0);
    dialog.findChild<QSpinBox*>("endSpinBox")->setValue(2);
  });
  window->OnCmCloudFixtureIntegrityCheck();
  ASSERT_TRUE(rwtest::WaitFor([&] { return window->Output()->Text().contains(" out of "); }));
  EXPECT_TRUE(window->Output()->Text().contains("0 out of 20 failed.")) << window->Output()->Text().toStdString();
  EXPECT_TRUE(window->findChild<QProgressBar*>()->isHidden());
}

TEST(CloudScanTest, StopsAtTheOpenLimitWithoutASummary) {
  CloudSetUp cloud;
  if (!cloud.HostsConfigured()) GTEST_SKIP() << "the server hosts were read before this test configured them";
  QJsonArray records;
  for (int id = 1; id <= 4; ++id)
    records.append(rwtest::FixtureRecord(id, *rwtest::FailingFixture(("Broken " + std::to_string(id)).c_str())));
  records.append(rwtest::FixtureRecord(5, *rwtest::ValidFixture("Spot", "Acme")));
  auto window = WindowWithCloudFixtures(cloud, records);
  AnswerScanDialog([](QDialog& dialog) {
    dialog.findChild<QCheckBox*>("openFailedCheckBox")->setChecked(true);
    dialog.findChild<QCheckBox*>("limitOpenCheckBox")->setChecked(true);
    dialog.findChild<QSpinBox*>("limitOpenSpinBox")->setValue(2);
  });
  window->OnCmCloudFixtureIntegrityCheck();
  const QString limit = "Reached limit of open files, stopping, fix current open and rerun";
  ASSERT_TRUE(rwtest::WaitFor([&] { return window->Output()->Text().contains(limit); }))
      << window->Output()->Text().toStdString();
  rwtest::Pump(std::chrono::milliseconds(200));  // no further batch runs
  const QString text = window->Output()->Text();
  EXPECT_EQ(text.count("Mode has no cells!"), 2) << text.toStdString();
  EXPECT_EQ(window->Tree()->Model()->ListFixtureNodes().size(), 2u);
  EXPECT_FALSE(text.contains(" out of "));
  QPushButton* stop = nullptr;
  for (auto* button : window->findChildren<QPushButton*>())
    if (button->text() == "Stop") stop = button;
  ASSERT_NE(stop, nullptr);
  EXPECT_TRUE(stop->isHidden());
  EXPECT_FALSE(window->findChild<QProgressBar*>()->isHidden()) << "the progress bar stays at the limit";

  // The next scan starts afresh: the failed count is reset, the whole list checked.
  AnswerScanDialog([](QDialog& dialog) { dialog.findChild<QCheckBox*>("openFailedCheckBox")->setChecked(false); });
  window->OnCmCloudFixtureIntegrityCheck();
  ASSERT_TRUE(rwtest::WaitFor([&] { return window->Output()->Text().contains("4 out of 5 failed."); }))
      << window->Output()->Text().toStdString();
}

TEST(CloudScanTest, AFixtureGoneFromTheLibraryDuringTheScanIsSkippedAndReported) {
  CloudSetUp cloud;
  if (!cloud.HostsConfigured()) GTEST_SKIP() << "the server hosts were read before this test configured them";
  const QJsonArray records = SpotRecords(3);
  auto window = WindowWithCloudFixtures(cloud, records);
  AnswerScanDialog([](QDialog&) {});
  window->OnCmCloudFixtureIntegrityCheck();
  // The scan took its list; the fixture goes before the first batch runs.
  ASSERT_TRUE(window->Library()->Root()->ActiveDatabase()->DeleteFixture(2));
  ASSERT_TRUE(rwtest::WaitFor([&] { return window->Output()->Text().contains(" out of "); }));
  const QString text = window->Output()->Text();
  const QString gone = records[1].toObject()["GUID"].toString();
  EXPECT_TRUE(text.contains("Fixture " + gone + " is no longer in the library; skipped")) << text.toStdString();
  EXPECT_TRUE(text.contains("0 out of 3 failed.")) << text.toStdString();
}

// Another account without the privilege signs in while a scan runs: the scan ends with its summary
// instead of staying marked as running with its progress bar and Stop shown.
TEST(CloudScanTest, AScanEndsCleanlyWhenTheAccountLosesThePrivilege) {
  CloudSetUp cloud;
  if (!cloud.HostsConfigured()) GTEST_SKIP() << "the server hosts were read before this test configured them";
  const QJsonArray records = SpotRecords(25);
  auto window = WindowWithCloudFixtures(cloud, records);
  AnswerScanDialog([](QDialog&) {});
  window->OnCmCloudFixtureIntegrityCheck();
  auto* progress = window->findChild<QProgressBar*>();
  ASSERT_FALSE(progress->isHidden());
  DecidePrivilegedState(std::string(), {});
  ASSERT_TRUE(rwtest::WaitFor([&] { return window->Output()->Text().contains(" out of "); }))
      << window->Output()->Text().toStdString();
  EXPECT_TRUE(window->Output()->Text().contains("This cloud command is not available to this account"));
  EXPECT_TRUE(progress->isHidden());
  for (auto* button : window->findChildren<QPushButton*>()) {
    if (button->text() == "Stop") {
      EXPECT_TRUE(button->isHidden());
    }
  }

  // With the privilege back, the command starts a new scan (its dialog shows) instead of going on.
  DecidePrivilegedState("admin@rigwright.invalid", {"admin@rigwright.invalid"});
  bool asked = false;
  AnswerScanDialog([&](QDialog&) { asked = true; });
  window->OnCmCloudFixtureIntegrityCheck();
  EXPECT_TRUE(asked);
  ASSERT_TRUE(rwtest::WaitFor([&] { return window->Output()->Text().contains("0 out of 25 failed."); }))
      << window->Output()->Text().toStdString();
}

}  // namespace
