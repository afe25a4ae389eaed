// The window's cloud connection and its transfer and remove commands against the cloud stand-in.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QMenu>
#include <QPushButton>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>
#include <fstream>
#include <sstream>

#include "CloudShellTestSupport.h"

#include "app/FixtureLibraryDialog.h"
#include "app/OutputWindow.h"
#include "base/settings/CloudServers.h"
#include "base/sys/Folders.h"
#include "base/sys/Trace.h"
#include "editor/WorkspaceTestSupport.h"
#include "editor/workspace/FixtureNode.h"
#include "editor/workspace/WorkspaceTree.h"
#include "fixture/json/FixtureClassJson.h"
#include "library/TWFixtureLib.h"

namespace {

using rwtest::AddSelectedFixture;
using rwtest::CloudSetUp;
using rwtest::CountRequests;
using rwtest::SignedInWindow;

TEST(CloudCommandsTest, ConnectsBothLibrariesAndTransfersAsNewThenAsUpdate) {
  CloudSetUp cloud;
  // Every test here skips itself when the server hosts were fixed before CloudSetUp could set
  // them.
  if (!cloud.HostsConfigured()) GTEST_SKIP() << "the server hosts were read before this test configured them";
  const QString activeDb = kel::LocalLibraryPath(FixtureCloudServerHostAt(1));
  QFile::remove(activeDb);
  QFile::remove(kel::LocalLibraryPath(FixtureCloudServerHostAt(0)));

  auto window = SignedInWindow("user@example.com");
  kel::TWFixtureLib* root = window->Library()->Root();
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(QFileInfo::exists(activeDb));
  EXPECT_TRUE(QFileInfo::exists(kel::LocalLibraryPath(FixtureCloudServerHostAt(0))));
  ASSERT_NE(root->GetCloudDB(), nullptr);
  ASSERT_NE(root->GetProductionCloudDB(), nullptr) << "the production library is open beside another server";
  EXPECT_FALSE(window->findChild<QDockWidget*>("FixtureLibraryDock")->isHidden());
  ASSERT_TRUE(rwtest::WaitFor([&] { return root->HasManufacturer("Acme"); }));

  FixtureNode* node = AddSelectedFixture(*window, "Spot");
  ASSERT_NE(node, nullptr);
  // Kept to compare against after the rename below.
  const sys::ClassId guid = node->GetFixture()->GetGuid();
  window->OnCmTransferToCloud();
  ASSERT_TRUE(rwtest::WaitFor([&] { return !root->GetCloudDB()->IsBusy(); }));
  // A first transfer is sent as fixture/add and stamps the signed-in account as the fixture's
  // owner.
  EXPECT_EQ(CountRequests(*cloud.server, "POST fixture/add"), 1) << window->Output()->Text().toStdString();
  EXPECT_EQ(node->GetFixture()->GetUserName(), "user@example.com");
  // Once synchronised, the owner's second transfer of the unchanged fixture is an update.
  ASSERT_TRUE(rwtest::WaitFor([&] { return window->Library()->ActiveDatabaseHasGuid(guid); }));
  window->OnCmTransferToCloud();
  ASSERT_TRUE(rwtest::WaitFor([&] { return CountRequests(*cloud.server, "POST fixture/update") == 1; }))
      << window->Output()->Text().toStdString();
  ASSERT_TRUE(rwtest::WaitFor([&] { return !root->GetCloudDB()->IsBusy(); }));

  // A renamed fixture goes up as a new one with the old GUID in its id history.
  cloud.server->Ok({{"faults", QJsonObject{{"fixture/add", "stall"}}}});
  node->GetFixture()->SetName(KEP::String("Spot Mk2"));
  window->OnCmTransferToCloud();
  // Renaming and transferring gives the fixture a new GUID and records the old one as its only
  // id-history entry.
  EXPECT_NE(node->GetFixture()->GetGuid(), guid);
  ASSERT_EQ(node->GetFixture()->GetIdHistory().size(), 1u);
  EXPECT_EQ(node->GetFixture()->GetIdHistory()[0], guid);
  // While that upload runs (its answer held back), a remove and another transfer are refused with
  // a message.
  ASSERT_TRUE(root->GetCloudDB()->IsBusy());
  window->OnCmRemoveFromCloud();
  EXPECT_TRUE(window->Output()->Text().contains("cannot be removed while an upload runs"));
  window->OnCmTransferToCloud();
  EXPECT_TRUE(window->Output()->Text().contains("An upload is already running"));
  EXPECT_EQ(CountRequests(*cloud.server, "GET fixture/remove"), 0);
  // The held-back add still reaches the server, which makes two adds in all.
  ASSERT_TRUE(rwtest::WaitFor([&] { return CountRequests(*cloud.server, "POST fixture/add") == 2; }));
}

TEST(CloudCommandsTest, AStandardAccountMayNotUpdateAFixtureOwnedByAnotherInTheCloud) {
  CloudSetUp cloud;
  if (!cloud.HostsConfigured()) GTEST_SKIP() << "the server hosts were read before this test configured them";
  QFile::remove(kel::LocalLibraryPath(FixtureCloudServerHostAt(1)));
  auto window = SignedInWindow("user@example.com");
  kel::TWFixtureLib* root = window->Library()->Root();
  ASSERT_TRUE(rwtest::WaitFor([&] { return root->HasManufacturer("Acme"); }));
  FixtureNode* node = AddSelectedFixture(*window, "Spot");
  const sys::ClassId guid = node->GetFixture()->GetGuid();
  window->OnCmTransferToCloud();
  ASSERT_TRUE(rwtest::WaitFor([&] { return window->Library()->ActiveDatabaseHasGuid(guid); }));
  ASSERT_TRUE(rwtest::WaitFor([&] { return !root->GetCloudDB()->IsBusy(); }));
  // The workspace copy claims the fixture; the cloud copy names the first owner.
  window.reset();
  auto other = SignedInWindow("other@example.com");
  FixtureNode* claimed = AddSelectedFixture(*other, "Spot");
  // The second account gives its local fixture the first owner's GUID and its own name, and waits
  // until the library holds that GUID.
  claimed->GetFixture()->SetGuid(guid);
  claimed->GetFixture()->SetUserName("other@example.com");
  ASSERT_TRUE(rwtest::WaitFor([&] { return other->Library()->ActiveDatabaseHasGuid(guid); }));
  other->OnCmTransferToCloud();
  // Refused because the cloud copy names a different owner.
  EXPECT_TRUE(other->Output()->Text().contains("Fixture not owned, use different name"));
  // "Remove from Cloud" follows the cloud copy's owner too.
  auto* remove = other->findChild<QAction*>("mActionRemoveFromCloud");
  // Forced visible first, so hiding it on aboutToShow proves the menu checks the owner.
  remove->setVisible(true);
  emit other->findChild<QMenu*>("menuFixtures")->aboutToShow();
  EXPECT_FALSE(remove->isVisible());
  // Calling the handler directly still sends no remove request.
  other->OnCmRemoveFromCloud();
  EXPECT_EQ(CountRequests(*cloud.server, "GET fixture/remove"), 0);
}

// The GUIDs of the remove requests received so far with credentials (the network layer may send
// a first one without, to be challenged).
QStringList RemovedGuids(rwtest::CloudServer& server) {
  // Collects the decoded guid query value of each credentialed request to the remove endpoint, in
  // the order received.
  QStringList guids;
  for (const QJsonValue& value : server.Requests()) {
    const QJsonObject request = value.toObject();
    if (request["path"].toString() == "/index.php/fixture/remove" && request["authorization"].toBool())
      guids << QUrlQuery(request["query"].toString()).queryItemValue("guid", QUrl::FullyDecoded);
  }
  return guids;
}

// Adds the named fixtures to the workspace (the last one stays selected), transfers them all and
// waits until the synchronisation brought them and the client is free; their GUIDs.
std::vector<sys::ClassId> TransferAllAndWait(rwtest::TestWindow& window, std::initializer_list<const char*> names) {
  std::vector<sys::ClassId> guids;
  // Each added fixture becomes the selection, so the last name stays selected afterwards.
  for (const char* name : names) guids.push_back(AddSelectedFixture(window, name)->GetFixture()->GetGuid());
  window.OnCmTransferAllToCloud();
  // EXPECT rather than ASSERT, because ASSERT_* cannot be used in a function that returns a value.
  EXPECT_TRUE(rwtest::WaitFor([&] {
    return std::all_of(guids.begin(), guids.end(),
                       [&](const sys::ClassId& guid) { return window.Library()->ActiveDatabaseHasGuid(guid); });
  })) << window.Output()->Text().toStdString();
  EXPECT_TRUE(rwtest::WaitFor([&] { return !window.Library()->Root()->GetCloudDB()->IsBusy(); }));
  return guids;
}

TEST(CloudCommandsTest, RemoveSendsTheGuidForTheOwnerAndForAPrivilegedAccount) {
  CloudSetUp cloud;
  if (!cloud.HostsConfigured()) GTEST_SKIP() << "the server hosts were read before this test configured them";
  auto owner = SignedInWindow("user@example.com");
  ASSERT_TRUE(rwtest::WaitFor([&] { return owner->Library()->Root()->HasManufacturer("Acme"); }));
  // With no fixture selected, remove only asks for a selection.
  owner->OnCmRemoveFromCloud();
  EXPECT_TRUE(owner->Output()->Text().contains("Please select fixture"));
  const std::vector<sys::ClassId> guids = TransferAllAndWait(*owner, {"Spot", "Wash"});
  owner->OnCmRemoveFromCloud();  // "Wash", the last added, is selected
  ASSERT_TRUE(rwtest::WaitFor([&] { return RemovedGuids(*cloud.server).size() == 1; }));
  // The one remove carries guids[1], the GUID of "Wash".
  EXPECT_EQ(RemovedGuids(*cloud.server), QStringList{QString::fromLatin1(guids[1].AsString())});

  // A privileged account removes a fixture another account owns.
  owner.reset();
  auto admin = SignedInWindow("admin@rigwright.invalid");
  FixtureNode* node = AddSelectedFixture(*admin, "Spot");
  // Gives the admin's local fixture the GUID of the owner's "Spot", so the remove targets that
  // cloud copy.
  node->GetFixture()->SetGuid(guids[0]);
  ASSERT_TRUE(rwtest::WaitFor([&] { return admin->Library()->ActiveDatabaseHasGuid(guids[0]); }));
  admin->OnCmRemoveFromCloud();
  ASSERT_TRUE(rwtest::WaitFor([&] { return RemovedGuids(*cloud.server).size() == 2; }))
      << admin->Output()->Text().toStdString();
  // The second credentialed remove carries guids[0], the GUID of "Spot".
  EXPECT_EQ(RemovedGuids(*cloud.server)[1], QString::fromLatin1(guids[0].AsString()));
}

// A remove whose answer comes late: a transfer and a second remove started meanwhile are refused
// with the reason, the remove's own result is reported, and once it is the next remove goes.
TEST(CloudCommandsTest, ARemoveAwaitingItsAnswerHoldsOffTheOtherCloudCommands) {
  CloudSetUp cloud;
  if (!cloud.HostsConfigured()) GTEST_SKIP() << "the server hosts were read before this test configured them";
  auto window = SignedInWindow("user@example.com");
  kel::TWFixtureLib* root = window->Library()->Root();
  ASSERT_TRUE(rwtest::WaitFor([&] { return root->HasManufacturer("Acme"); }));
  const std::vector<sys::ClassId> guids = TransferAllAndWait(*window, {"Spot", "Wash"});
  ASSERT_FALSE(root->GetCloudDB()->IsBusy());
  cloud.server->Ok({{"stall", 1}});
  cloud.server->Ok({{"faults", QJsonObject{{"fixture/remove", "stall"}}}});

  const QString refusal = "A remove from the cloud is still waiting for the server's answer";
  window->OnCmRemoveFromCloud();  // "Wash", the last added, is selected
  auto* model = window->Tree()->Model();
  window->Tree()->selectionModel()->select(model->RootItem()->child(0)->index(), QItemSelectionModel::ClearAndSelect);
  // "Spot" is now selected; this second remove is refused with the reason, counted once.
  window->OnCmRemoveFromCloud();
  EXPECT_EQ(window->Output()->Text().count(refusal), 1) << window->Output()->Text().toStdString();
  AddSelectedFixture(*window, "Beam");
  // A transfer started meanwhile gets the same refusal, which makes two.
  window->OnCmTransferToCloud();
  EXPECT_EQ(window->Output()->Text().count(refusal), 2) << window->Output()->Text().toStdString();

  ASSERT_TRUE(rwtest::WaitFor([&] { return !root->GetCloudDB()->IsBusy(); }));
  // Once the answer arrives, the remove reports its own result.
  EXPECT_TRUE(window->Output()->Text().contains("Fixture Remove: Done")) << window->Output()->Text().toStdString();
  const auto removed = [&] { return RemovedGuids(*cloud.server).join(' ').toStdString(); };
  EXPECT_EQ(removed(), guids[1].AsString());
  // Two adds remain, both from TransferAllAndWait, so the refused transfer sent nothing.
  EXPECT_EQ(CountRequests(*cloud.server, "POST fixture/add"), 2) << "the refused transfer sent nothing";

  // Free again: the remove of "Spot" goes now, once.
  cloud.server->Ok({{"faults", QJsonObject{}}});
  window->Tree()->selectionModel()->select(model->RootItem()->child(0)->index(), QItemSelectionModel::ClearAndSelect);
  window->OnCmRemoveFromCloud();
  ASSERT_TRUE(rwtest::WaitFor([&] { return !root->GetCloudDB()->IsBusy(); }));
  // Exactly one more remove went, for "Spot", after the one for "Wash".
  EXPECT_EQ(removed(), std::string(guids[1].AsString()) + " " + guids[0].AsString());
}

// A privileged account that makes "Production" active transfers a fixture; that server refuses
// writes without its database user (HTTP 401). The Status Output and the application log say so,
// with the server's message, beside the failure's own reports.
TEST(CloudCommandsTest, ATransferTheServerRefusesSaysTheStatusAndTheMessage) {
  SetTraceAppName("Rigwright");
  SetTraceCompanyName("VelmoraCo");
  SetTraceAppLogEnabled(true);
  InitTraceSystem();
  CloudSetUp cloud;
  if (!cloud.HostsConfigured()) GTEST_SKIP() << "the server hosts were read before this test configured them";
  // Only the window's construction sees server index 0. The index is back at 1 before any cloud
  // command runs.
  SetFixtureCloudServerIndex(0);
  auto window = SignedInWindow("admin@rigwright.invalid");
  SetFixtureCloudServerIndex(1);
  kel::TWFixtureLib* root = window->Library()->Root();
  ASSERT_TRUE(rwtest::WaitFor([&] { return root->HasManufacturer("Acme"); }));
  AddSelectedFixture(*window, "Spot");
  window->OnCmTransferToCloud();
  ASSERT_TRUE(rwtest::WaitFor([&] { return !root->GetCloudDB()->IsBusy(); }));
  // The client records the failed transfer, and the output carries both the HTTP status with the
  // server's message and the failure report lines.
  EXPECT_TRUE(root->GetCloudDB()->LastTransferFailed());
  const QString output = window->Output()->Text();
  const QString reason = "HTTP 401 Unauthorized: \"unauthorised\"";
  EXPECT_TRUE(output.contains(reason)) << output.toStdString();
  EXPECT_TRUE(output.contains("End of Transfer\nOperation Failed\nCloud Error")) << output.toStdString();
  // The log path is built from the application data folder and the company and application names
  // set at the top.
  std::ifstream file(sys::GetAppDataFolder() + "VelmoraCo/Rigwright/Logs/AppLog.txt");
  std::stringstream log;
  log << file.rdbuf();
  EXPECT_NE(log.str().find("ERROR, module, The cloud server refused the request: " + reason.toStdString()),
            std::string::npos)
      << log.str();
}

TEST(CloudCommandsTest, ADatabaseThatWillNotOpenIsReportedMovedAsideAndDownloadedAgain) {
  CloudSetUp cloud;
  if (!cloud.HostsConfigured()) GTEST_SKIP() << "the server hosts were read before this test configured them";
  const QString activeDb = kel::LocalLibraryPath(FixtureCloudServerHostAt(1));
  {
    QFile file(activeDb);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("not a database");
  }
  auto window = SignedInWindow("user@example.com");
  // The unreadable file is reported, moved aside with a ".bad" suffix, and a fresh library is
  // opened with its cloud client.
  EXPECT_TRUE(window->Output()->Text().contains("could not be opened"));
  EXPECT_TRUE(QFileInfo::exists(activeDb + ".bad"));
  ASSERT_NE(window->Library()->Root()->ActiveDatabase(), nullptr);
  EXPECT_NE(window->Library()->Root()->GetCloudDB(), nullptr);
}

TEST(CloudCommandsTest, AddNewFixturesFromPublicAddsAtMostFiveMissingOnes) {
  CloudSetUp cloud;
  if (!cloud.HostsConfigured()) GTEST_SKIP() << "the server hosts were read before this test configured them";
  QJsonArray records;
  for (int id = 1; id <= 7; ++id)
    records.append(rwtest::FixtureRecord(id, *rwtest::ValidFixture(("Spot " + std::to_string(id)).c_str(), "Acme")));
  cloud.server->Ok({{"fixtures", records}});
  SetFixtureCloudServerIndex(0);  // the command is offered while another server is active
  auto window = SignedInWindow("admin@rigwright.invalid");
  SetFixtureCloudServerIndex(1);
  ASSERT_TRUE(rwtest::WaitFor([&] { return window->Library()->Root()->HasManufacturer("Acme"); }));
  // A run adds at most five fixtures the workspace lacks.
  window->OnAddNewFixturesFromPublic();
  // Lists the GUIDs of the fixtures now in the workspace tree.
  auto guids = [&] {
    std::vector<std::string> list;
    for (FixtureNode* node : window->Tree()->Model()->ListFixtureNodes())
      list.push_back(node->GetFixture()->GetGuid().AsString());
    return list;
  };
  const auto first = guids();
  ASSERT_EQ(first.size(), 5u) << window->Output()->Text().toStdString();
  // The second run adds the two left; the first took the five lowest GUIDs.
  window->OnAddNewFixturesFromPublic();
  // Orders by ClassId::Compare, not by text order of the strings.
  const auto byGuid = [](const std::string& a, const std::string& b) {
    return sys::ClassId(a.c_str()).Compare(sys::ClassId(b.c_str())) < 0;
  };
  auto all = guids();
  ASSERT_EQ(all.size(), 7u);
  std::sort(all.begin(), all.end(), byGuid);
  auto firstSorted = first;
  std::sort(firstSorted.begin(), firstSorted.end(), byGuid);
  // The first run's five, once sorted, must equal the five lowest of all seven.
  EXPECT_EQ(firstSorted, std::vector<std::string>(all.begin(), all.begin() + 5));
}

TEST(CloudCommandsTest, TheIntegrityScanChecksTheWholeLibraryAndSumsUp) {
  CloudSetUp cloud;
  if (!cloud.HostsConfigured()) GTEST_SKIP() << "the server hosts were read before this test configured them";
  auto window = SignedInWindow("admin@rigwright.invalid");
  kel::TWFixtureLib* root = window->Library()->Root();
  ASSERT_TRUE(rwtest::WaitFor([&] { return root->HasManufacturer("Acme"); }));
  for (const char* name : {"Spot", "Wash", "Beam"}) AddSelectedFixture(*window, name);
  window->OnCmTransferAllToCloud();
  ASSERT_TRUE(rwtest::WaitFor([&] { return root->ActiveDatabase()->GetGuids().size() == 3; }));
  // The summary names every row of the store's index, not just the three transferred fixtures.
  const std::size_t rows = root->Store().GetIndex().size();
  // The command opens a modal dialog. This zero-delay timer runs inside that dialog's event loop
  // and accepts it; a failed ASSERT returns only from the lambda.
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->accept();
  });
  window->OnCmCloudFixtureIntegrityCheck();
  const std::string summary = "0 out of " + std::to_string(rows) + " failed.";
  ASSERT_TRUE(rwtest::WaitFor([&] { return window->Output()->Text().contains(QString::fromStdString(summary)); }))
      << window->Output()->Text().toStdString();
  // The finished scan signals with at least one beep.
  EXPECT_GE(window->beeps, 1);

  // A scan stopped before its first batch ends without a summary and hides its widgets.
  QTimer::singleShot(0, [] { qobject_cast<QDialog*>(QApplication::activeModalWidget())->accept(); });
  window->OnCmCloudFixtureIntegrityCheck();
  QPushButton* stop = nullptr;
  // The Stop button is found by its label.
  for (auto* button : window->findChildren<QPushButton*>())
    if (button->text() == "Stop") stop = button;
  ASSERT_NE(stop, nullptr);
  EXPECT_FALSE(stop->isHidden());
  // The wait gives the stop time to be handled before checking that the widgets are hidden.
  emit stop->pressed();
  QTest::qWait(200);
  EXPECT_TRUE(stop->isHidden());
  // Only the first scan's summary is present; the stopped scan wrote none.
  EXPECT_EQ(window->Output()->Text().count(" out of "), 1);

  // A standard account cannot start it, even without the menu entry.
  window.reset();
  auto standard = SignedInWindow("user@example.com");
  // Called directly, without the menu, the scan is still refused for a standard account.
  standard->OnCmCloudFixtureIntegrityCheck();
  EXPECT_TRUE(standard->Output()->Text().contains("not available to this account"));
}

TEST(CloudCommandsTest, VxfUploadsReportFilesThatCannotBeReadAlsoInSubfolders) {
  CloudSetUp cloud;
  if (!cloud.HostsConfigured()) GTEST_SKIP() << "the server hosts were read before this test configured them";
  const QString folder = QString::fromStdString(rw::test::TestHome()) + "/vxf";
  ASSERT_TRUE(QDir().mkpath(folder + "/sub"));
  // Both files hold unclosed XML. Only the one with the .vxf suffix in the subfolder should be
  // reported.
  for (const QString& name : {folder + "/sub/bad.vxf", folder + "/notes.txt"}) {
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<Fixtures><unclosed>");
  }
  // Replaces the file dialogs so no real dialog opens: the folder chooser returns the test folder
  // and the file chooser returns bad.vxf.
  FixtureFileDialogs dialogs;
  dialogs.chooseFolder = [&](QWidget*, const QString&, const QString&) { return folder; };
  dialogs.openFile = [&](QWidget*, const QString&, const QString&, const QString&) { return folder + "/sub/bad.vxf"; };
  AppMainWindow::SetFileDialogs(dialogs);
  {
    auto standard = SignedInWindow("user@example.com");
    standard->OnCmUploadVxfDir();
    EXPECT_TRUE(standard->Output()->Text().contains("not available to this account"));
    EXPECT_FALSE(standard->Output()->Text().contains("VXF"));
  }
  auto window = SignedInWindow("admin@rigwright.invalid");
  window->OnCmUploadVxfDir();
  const QString text = window->Output()->Text();
  // bad.vxf is found in the subfolder and reported once; notes.txt is skipped.
  EXPECT_EQ(text.count("VXF, unable to process \"bad.vxf\""), 1) << text.toStdString();
  EXPECT_FALSE(text.contains("notes.txt"));
  window->OnCmUploadVxf();
  EXPECT_TRUE(window->Output()->Text().contains("VXF, unable to process the file"));
  // Restores the default dialogs so later tests do not get these lambdas.
  AppMainWindow::SetFileDialogs({});
  // No unreadable file led to an upload.
  EXPECT_EQ(CountRequests(*cloud.server, "POST fixture/add"), 0);
}

// The library browser follows the synchronisation: a fixture that arrives appears and one removed
// from the cloud goes, while the selected manufacturer and the search text stay.
TEST(CloudCommandsTest, TheLibraryBrowserShowsWhatASynchronisationBrings) {
  CloudSetUp cloud;
  if (!cloud.HostsConfigured()) GTEST_SKIP() << "the server hosts were read before this test configured them";
  // Makes the browser show the cloud library.
  FixtureLibraryDialog::SetSourceEnabled(LibrarySource::Cloud, true);
  auto beam = rwtest::ValidFixture("Beam", "Acme");
  cloud.server->Ok({{"fixtures", QJsonArray{rwtest::FixtureRecord(1, *beam)}}});
  auto window = SignedInWindow("user@example.com");
  ASSERT_TRUE(rwtest::WaitFor([&] { return window->Library()->ActiveDatabaseHasGuid(beam->GetGuid()); }));
  FixtureLibraryDialog* browser = window->LibraryBrowser();
  ASSERT_NE(browser, nullptr);
  auto* manufacturers = browser->findChild<QListView*>("manufacturerListView");
  auto* fixtures = browser->findChild<QListView*>("fixtureListView");
  auto* manufacturerSearch = browser->findChild<QLineEdit*>("manufacturerSearchEdit");
  ASSERT_TRUE(manufacturers != nullptr && fixtures != nullptr && manufacturerSearch != nullptr);
  // Typing "Ac" filters the manufacturer list; "Acme" is then matched exactly within that filtered
  // model.
  QTest::keyClicks(manufacturerSearch, "Ac");
  const QModelIndexList acme =
      manufacturers->model()->match(manufacturers->model()->index(0, 0), Qt::DisplayRole, "Acme", 1, Qt::MatchExactly);
  ASSERT_EQ(acme.size(), 1);
  manufacturers->setCurrentIndex(acme.constFirst());
  // Joins the display texts of all fixture rows for the selected manufacturer.
  const auto rows = [&] {
    QStringList texts;
    for (int row = 0; row < fixtures->model()->rowCount(); ++row) texts << fixtures->model()->index(row, 0).data().toString();
    return texts.join("|");
  };
  ASSERT_TRUE(rows().contains("Beam")) << rows().toStdString();

  auto wash = rwtest::ValidFixture("Wash", "Acme");
  cloud.server->Ok({{"fixtures", QJsonArray{rwtest::FixtureRecord(2, *wash)}}});
  EXPECT_TRUE(rwtest::WaitFor([&] { return rows().contains("Wash"); }, std::chrono::seconds(20))) << rows().toStdString();
  // The search text and the selected manufacturer must survive the refresh.
  EXPECT_EQ(manufacturerSearch->text(), "Ac");
  EXPECT_EQ(manufacturers->currentIndex().data().toString(), "Acme");

  cloud.server->Ok({{"remove", QString::fromLatin1(beam->GetGuid().AsString())}});
  EXPECT_TRUE(rwtest::WaitFor([&] { return !rows().contains("Beam"); }, std::chrono::seconds(20))) << rows().toStdString();
  EXPECT_TRUE(rows().contains("Wash"));
}

}  // namespace
