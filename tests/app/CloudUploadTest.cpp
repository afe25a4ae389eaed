// Transfers and VXF uploads whose manufacturer the library does not know, and VXF uploads that
// convert and go up, against the cloud stand-in.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QTimer>
#include <functional>

#include "CloudShellTestSupport.h"
#include "app/OutputWindow.h"
#include "library/TWFixtureLib.h"

namespace {

using rwtest::AddSelectedFixture;
using rwtest::CloudSetUp;
using rwtest::CountRequests;
using rwtest::SignedInWindow;

// Answers every "Manufacturer Name" dialog while it lives: counts it, notes the preset name and
// either accepts the given name or, when it is empty, rejects the dialog.
struct ManufacturerDialogAnswer {
  // The 10 ms timer looks at the active modal widget, so a dialog opened inside a blocking call
  // such as OnCmTransferToCloud is answered from that dialog's own event loop. Any other modal
  // dialog is left alone, and the answer keeps working until the object is destroyed.
  explicit ManufacturerDialogAnswer(QString choice) : chosen(std::move(choice)) {
    QObject::connect(&timer, &QTimer::timeout, [this] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr || dialog->windowTitle() != "Manufacturer Name") return;
      auto* combo = dialog->findChild<QComboBox*>("cbManufacturers");
      // The count and the preset are recorded before the choice is applied, so presets holds the
      // name the dialog offered when it opened, not the name this answer sets.
      ++shown;
      presets.push_back(combo->currentText());
      if (chosen.isEmpty()) {
        dialog->reject();
        return;
      }
      combo->setCurrentText(chosen);
      dialog->accept();
    });
    timer.start(10);
  }
  QString chosen;
  int shown = 0;
  QStringList presets;
  QTimer timer;
};

// The fixture/add and fixture/update bodies received so far.
QStringList FixtureBodies(rwtest::CloudServer& server) {
  QStringList bodies;
  for (const QJsonValue& value : server.Requests()) {
    const QJsonObject request = value.toObject();
    const QString path = request["path"].toString();
    if (path == "/index.php/fixture/add" || path == "/index.php/fixture/update")
      bodies.append(request["body"].toString());
  }
  return bodies;
}

void WaitUntilIdle(rwtest::TestWindow& window) {
  ASSERT_TRUE(rwtest::WaitFor([&] { return !window.Library()->Root()->GetCloudDB()->IsBusy(); }));
}

TEST(CloudUploadTest, AnUnknownManufacturerIsReplacedOnlyByAPrivilegedChoiceThatIsRemembered) {
  CloudSetUp cloud;
  if (!cloud.HostsConfigured()) GTEST_SKIP() << "the server hosts were read before this test configured them";
  {
    // A standard account is not asked: the transfer is refused.
    ManufacturerDialogAnswer answer("Acme");
    // The standard account's window and its answer sit in their own block, so both are destroyed
    // before the second window is made. A shown count of 0 proves that this account is refused
    // without the dialog opening.
    auto standard = SignedInWindow("user@example.com");
    ASSERT_TRUE(rwtest::WaitFor([&] { return standard->Library()->Root()->HasManufacturer("Acme"); }));
    AddSelectedFixture(*standard, "Spot", "Newco");
    standard->OnCmTransferToCloud();
    EXPECT_TRUE(standard->Output()->Text().contains("Unrecognised manufacturer name"));
    EXPECT_EQ(answer.shown, 0);
  }
  auto window = SignedInWindow("admin@rigwright.invalid");
  ASSERT_TRUE(rwtest::WaitFor([&] { return window->Library()->Root()->HasManufacturer("Acme"); }));
  AddSelectedFixture(*window, "Spot", "Newco");
  {
    // Rejected: refused, and nothing remembered.
    ManufacturerDialogAnswer answer("");
    window->OnCmTransferToCloud();
    EXPECT_EQ(answer.shown, 1);
    // The dialog opens preset to the fixture's own manufacturer name.
    EXPECT_EQ(answer.presets, QStringList{"Newco"});
    EXPECT_TRUE(window->Output()->Text().contains("Unrecognised manufacturer name"));
  }
  // A rejected dialog sends nothing to the server.
  EXPECT_EQ(CountRequests(*cloud.server, "POST fixture/add"), 0);
  {
    ManufacturerDialogAnswer answer("Acme");
    // Accepting "Acme" maps "Newco" to manufacturer 1. The second fixture with the same unknown
    // name reuses that mapping, so shown stays at 1 across both transfers in this block.
    window->OnCmTransferToCloud();
    EXPECT_EQ(answer.shown, 1);
    WaitUntilIdle(*window);
    // The same unknown name again: the remembered choice, without asking.
    AddSelectedFixture(*window, "Wash", "Newco");
    window->OnCmTransferToCloud();
    WaitUntilIdle(*window);
    EXPECT_EQ(answer.shown, 1);
  }
  const QStringList bodies = FixtureBodies(*cloud.server);
  // The two bodies, each carrying manufacturer=1, show that both uploads went out under Acme's id
  // rather than the unknown name.
  ASSERT_EQ(bodies.size(), 2) << window->Output()->Text().toStdString();
  for (const QString& body : bodies) EXPECT_TRUE(body.contains("manufacturer=1&")) << body.toStdString();
  EXPECT_EQ(CountRequests(*cloud.server, "POST fixture/add"), 2);
}

TEST(CloudUploadTest, AFailingFixtureAndAProductionDuplicateAreRefusedAndLeftOutOfTransferAll) {
  CloudSetUp cloud;
  if (!cloud.HostsConfigured()) GTEST_SKIP() << "the server hosts were read before this test configured them";
  auto inProduction = rwtest::ValidFixture("Spot", "Acme");
  cloud.production->Ok({{"fixtures", QJsonArray{rwtest::FixtureRecord(1, *inProduction)}}});
  auto window = SignedInWindow("user@example.com");
  ASSERT_TRUE(rwtest::WaitFor([&] { return window->Library()->Root()->HasManufacturer("Acme"); }));
  auto* model = window->Tree()->Model();
  model->AddFixtureNode(rwtest::ClassOf(*rwtest::FailingFixture("Broken")).get(), window->Tree()->selectionModel(),
                        false);
  window->OnCmTransferToCloud();
  EXPECT_TRUE(window->Output()->Text().contains(
      "Fixture, unable to transfer to cloud - fixture failed integrity check"));
  // The same GUID, name and manufacturer as a production fixture.
  model->AddFixtureNode(rwtest::ClassOf(*inProduction).get(), window->Tree()->selectionModel(), false);
  window->OnCmTransferToCloud();
  EXPECT_TRUE(window->Output()->Text().contains("Production fixture already exists, use different name"));
  // Neither refusal reaches the server as an add.
  EXPECT_EQ(CountRequests(*cloud.server, "POST fixture/add"), 0);

  // "Transfer All" reports both again and sends the one fixture left.
  AddSelectedFixture(*window, "Wash");
  // Transfer All goes over the tree's fixtures, so each earlier refusal is reported a second time,
  // giving a count of 2 for each message. Only "Wash" is sent.
  window->OnCmTransferAllToCloud();
  WaitUntilIdle(*window);
  const QString text = window->Output()->Text();
  EXPECT_EQ(text.count("fixture failed integrity check"), 2) << text.toStdString();
  EXPECT_EQ(text.count("Production fixture already exists"), 2) << text.toStdString();
  const QStringList bodies = FixtureBodies(*cloud.server);
  ASSERT_EQ(bodies.size(), 1) << text.toStdString();
  EXPECT_TRUE(bodies[0].contains("name=Wash&")) << bodies[0].toStdString();
}

TEST(CloudUploadTest, VxfFixturesConvertAndGoUpFromAFolderWithSubfoldersAndFromOneFile) {
  CloudSetUp cloud;
  if (!cloud.HostsConfigured()) GTEST_SKIP() << "the server hosts were read before this test configured them";
  // The folder gets one file at its top and one in "sub", so the folder upload has to look into
  // subfolders to find both.
  const QString data = QStringLiteral(RW_TEST_DATA_DIR "/vxf/fixtures/");
  const QString folder = QString::fromStdString(rw::test::TestHome()) + "/vxf-good";
  ASSERT_TRUE(QDir().mkpath(folder + "/sub"));
  ASSERT_TRUE(QFile::copy(data + "par-rgb.vxf", folder + "/par-rgb.vxf"));
  ASSERT_TRUE(QFile::copy(data + "fog.vxf", folder + "/sub/fog.vxf"));
  FixtureFileDialogs dialogs;
  // The injected dialogs stand in for the pickers: chooseFolder returns the prepared folder and
  // openFile the file with several elements. They are set on AppMainWindow for the whole process,
  // so each test clears them with SetFileDialogs({}) at its end.
  dialogs.chooseFolder = [&](QWidget*, const QString&, const QString&) { return folder; };
  dialogs.openFile = [&](QWidget*, const QString&, const QString&, const QString&) { return data + "several.vxf"; };
  AppMainWindow::SetFileDialogs(dialogs);

  auto window = SignedInWindow("admin@rigwright.invalid");
  ASSERT_TRUE(rwtest::WaitFor([&] { return window->Library()->Root()->HasManufacturer("Acme"); }));
  {
    // Both files' brand is unknown: asked once, the choice used for the second fixture too.
    ManufacturerDialogAnswer answer("Acme");
    window->OnCmUploadVxfDir();
    EXPECT_EQ(answer.shown, 1);
    EXPECT_EQ(answer.presets, QStringList{"Velmora"});
    WaitUntilIdle(*window);
    EXPECT_EQ(CountRequests(*cloud.server, "POST fixture/add"), 2) << window->Output()->Text().toStdString();
    // No "VXF," line in the output means neither file reported a conversion error.
    EXPECT_FALSE(window->Output()->Text().contains("VXF,")) << window->Output()->Text().toStdString();

    // One file of seven elements: the two converted fixtures go up, the others are listed.
    window->OnCmUploadVxf();
    // The file's fixtures reuse the remembered choice, so the dialog is not shown again.
    EXPECT_EQ(answer.shown, 1);
    WaitUntilIdle(*window);
  }
  // Four adds in all: two from the folder and two from the single file.
  EXPECT_EQ(CountRequests(*cloud.server, "POST fixture/add"), 4) << window->Output()->Text().toStdString();
  EXPECT_TRUE(window->Output()->Text().contains(
      "VXF Error: Unsupported Fixture, Error: ASSERT failed, ERROR, Error: ASSERT failed"))
      << window->Output()->Text().toStdString();
  for (const QString& body : FixtureBodies(*cloud.server)) EXPECT_TRUE(body.contains("manufacturer=1&"));
  const QJsonArray guids = cloud.server->State()["guids"].toArray();
  EXPECT_EQ(guids.size(), 4);
  EXPECT_TRUE(guids.contains(QJsonValue("{5C1B0A2E-3D4F-4A6B-8C9D-0E1F2A3B4C5D}"))) << "par-rgb.vxf";
  AppMainWindow::SetFileDialogs({});
}

// Without "LTColourMap.bin" beside the program a colour filter cannot be converted: the result text
// stays, followed by the file, the filter and where the map is looked for.
TEST(CloudUploadTest, AColourNotFoundNamesTheFileTheFilterAndTheMissingMap) {
  CloudSetUp cloud;
  if (!cloud.HostsConfigured()) GTEST_SKIP() << "the server hosts were read before this test configured them";
  const QString file = QStringLiteral(RW_TEST_DATA_DIR "/vxf/fixtures/moving-head.vxf");
  FixtureFileDialogs dialogs;
  dialogs.openFile = [&](QWidget*, const QString&, const QString&, const QString&) { return file; };
  AppMainWindow::SetFileDialogs(dialogs);
  auto window = SignedInWindow("admin@rigwright.invalid");
  // The test depends on the map being absent for this program, and it stops here if ColourMapError
  // reports none.
  ASSERT_FALSE(window->ColourMapError().empty()) << "no colour map beside the test program";
  window->OnCmUploadVxf();
  // The output is read as soon as the call returns, with no wait, so the conversion error is
  // already written by then.
  const QString text = window->Output()->Text();
  EXPECT_TRUE(text.contains("VXF Error: Error: Colour not found (\"" + file + "\": ")) << text.toStdString();
  EXPECT_TRUE(text.contains("{11111111-2222-4333-8444-555555555501}")) << text.toStdString();
  EXPECT_TRUE(text.contains("no colour map was found: it is read from " + AppMainWindow::ColourMapPath()))
      << text.toStdString();
  AppMainWindow::SetFileDialogs({});
}

// The same VXF file uploaded again once the cloud holds its fixture: an update, not an add the
// server would refuse.
TEST(CloudUploadTest, AVxfFixtureTheCloudHoldsIsSentAsAnUpdate) {
  CloudSetUp cloud;
  if (!cloud.HostsConfigured()) GTEST_SKIP() << "the server hosts were read before this test configured them";
  FixtureFileDialogs dialogs;
  dialogs.openFile = [&](QWidget*, const QString&, const QString&, const QString&) {
    return QStringLiteral(RW_TEST_DATA_DIR "/vxf/fixtures/par-rgb.vxf");
  };
  AppMainWindow::SetFileDialogs(dialogs);
  auto window = SignedInWindow("admin@rigwright.invalid");
  ASSERT_TRUE(rwtest::WaitFor([&] { return window->Library()->Root()->HasManufacturer("Acme"); }));
  ManufacturerDialogAnswer answer("Acme");
  window->OnCmUploadVxf();
  WaitUntilIdle(*window);
  ASSERT_EQ(CountRequests(*cloud.server, "POST fixture/add"), 1) << window->Output()->Text().toStdString();
  const sys::ClassId guid("{5C1B0A2E-3D4F-4A6B-8C9D-0E1F2A3B4C5D}");
  // The second upload can choose an update only once the active database holds the first fixture's
  // GUID. The wait allows up to 20 s for this.
  ASSERT_TRUE(rwtest::WaitFor([&] { return window->Library()->ActiveDatabaseHasGuid(guid); }, std::chrono::seconds(20)));

  window->OnCmUploadVxf();
  WaitUntilIdle(*window);
  // The add count stays at 1, one update is sent, and no failure message shows that the server
  // accepted the update.
  EXPECT_EQ(CountRequests(*cloud.server, "POST fixture/add"), 1);
  EXPECT_EQ(CountRequests(*cloud.server, "POST fixture/update"), 1) << window->Output()->Text().toStdString();
  EXPECT_FALSE(window->Output()->Text().contains("to cloud failed")) << window->Output()->Text().toStdString();
  AppMainWindow::SetFileDialogs({});
}

}  // namespace
