// The main window with the workspace as a fixture author uses it: the key commands act on the row
// the user sees selected, refused files and edits are told, the colours follow the check after a
// restart, and a workspace that cannot be read or written is told in a message box.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "AppTestSupport.h"
#include "CloudShellTestSupport.h"
#include "TestWindow.h"
#include "app/DataFolderLock.h"
#include "app/OutputWindow.h"
#include "app/ShellLibrary.h"
#include "editor/actions/WorkSpaceActions.h"
#include "editor/data/Fixture.h"
#include "editor/data/Mode.h"
#include "editor/data/QtText.h"
#include "editor/panes/FixtureEditorWidget.h"
#include "editor/workspace/FixtureChildNodes.h"
#include "editor/workspace/FixtureNode.h"
#include "editor/workspace/WorkspaceTree.h"
#include "library/TWFixtureLib.h"

namespace {

using rwtest::FileBytes;
using rwtest::SignedInAccount;
using rwtest::TestWindow;
using rwtest::WorkspaceFile;

constexpr const char* kStandard = "user@example.com";

QString Spot() { return QStringLiteral(RW_TEST_DATA_DIR "/twfix/spot.twfix"); }

bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QString NodeName(const FixtureNode* node) { return Fe::ToQString(node->GetFixture()->GetName()); }

class WorkspaceWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    rwtest::EnsureShellApplication();
    ASSERT_TRUE(mFolder.isValid());
  }
  void TearDown() override {
    AppMainWindow::SetFileDialogs({});
    AppMainWindow::SetUrlOpener(nullptr);
  }

  static std::unique_ptr<TestWindow> SignedIn(std::unique_ptr<ShellLibrary> library = nullptr) {
    auto window = std::make_unique<TestWindow>(std::move(library),
                                               [] { return std::make_unique<SignedInAccount>(kStandard); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->UserName().isEmpty(); }));
    return window;
  }
  // Runs "Open Fixture..." with the chooser answering the path.
  static void Open(AppMainWindow& window, const QString& path) {
    FixtureFileDialogs dialogs;
    dialogs.openFile = [path](QWidget*, const QString&, const QString&, const QString&) { return path; };
    AppMainWindow::SetFileDialogs(dialogs);
    window.findChild<QAction*>("mActionOpen")->trigger();
  }
  // The window shown and active with the tree focused, so that the key commands reach the tree.
  static void FocusTree(TestWindow& window) {
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.Tree()->setFocus();
    ASSERT_TRUE(window.Tree()->hasFocus());
  }
  // A click on the row: it becomes selected and current.
  static void Click(TestWindow& window, QStandardItem* item) {
    window.Tree()->setCurrentIndex(item->index());
    QApplication::processEvents();
  }

  // Runs the exit save, which must fail, with its box; the text the box showed (it is closed at
  // once), empty when none showed.
  static QString FailedExitSaveBoxText(AppMainWindow& window) {
    QString shown;
    QTimer::singleShot(0, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr || modal->objectName() != "WorkspaceNotSavedMessage") return;
      shown = static_cast<QMessageBox*>(modal)->text();
      modal->close();
    });
    EXPECT_FALSE(window.SaveWorkspaceAtExit(true));
    return shown;
  }

  QTemporaryDir mFolder;
};

// After New, Open and Paste Fixture the new row is the one the keys act on, whatever row was
// clicked before (here a mode row of another fixture, whose mode a wrong Delete would remove).
TEST_F(WorkspaceWindowTest, KeyCommandsActOnTheNewlySelectedRow) {
  auto window = SignedIn();
  FocusTree(*window);
  Open(*window, Spot());
  FixtureNode* spot = window->GetSelectedFixtureNode(true);
  ASSERT_NE(spot, nullptr);
  const int spotModes = spot->GetFixture()->GetModeCount();
  ASSERT_GT(spotModes, 0);
  const QString spotName = NodeName(spot);

  // New, then Delete: the new fixture goes, the clicked fixture keeps its modes.
  Click(*window, spot->child(0));
  window->findChild<QAction*>("mActionNew")->trigger();
  EXPECT_EQ(window->Tree()->currentIndex(), window->Tree()->Model()->ListFixtureNodes().back()->index());
  window->Tree()->setFocus();
  QTest::keyRelease(window.get(), Qt::Key_Delete);
  auto nodes = window->Tree()->Model()->ListFixtureNodes();
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0], spot);
  EXPECT_EQ(spot->GetFixture()->GetModeCount(), spotModes);

  // New, then Open, then Ctrl+C: the opened fixture is copied, which "Paste Fixture" shows.
  window->findChild<QAction*>("mActionNew")->trigger();
  Open(*window, Spot());
  window->Tree()->setFocus();
  QTest::keyRelease(window.get(), Qt::Key_C, Qt::ControlModifier);
  DefaultActions& root = window->WorkspaceActions().Default();
  ASSERT_TRUE(root.EnabledEntries()[0]);
  root.RunMenuEntry(0, window->ShownPane());
  nodes = window->Tree()->Model()->ListFixtureNodes();
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(NodeName(nodes[3]), spotName) << "the copy is of the opened fixture, not of the new one";

  // Paste Fixture, then Delete: the pasted copy goes, the clicked fixture keeps its modes.
  Click(*window, spot->child(0));
  root.RunMenuEntry(0, window->ShownPane());
  ASSERT_EQ(window->Tree()->Model()->ListFixtureNodes().size(), 5u);
  window->Tree()->setFocus();
  QTest::keyRelease(window.get(), Qt::Key_Delete);
  nodes = window->Tree()->Model()->ListFixtureNodes();
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(nodes[0], spot);
  EXPECT_EQ(spot->GetFixture()->GetModeCount(), spotModes);
}

// Every file the Open command or a drop cannot read is told with its name and the reason.
TEST_F(WorkspaceWindowTest, RefusedFilesAreReportedWithTheirNameAndReason) {
  auto window = SignedIn();
  const QByteArray spotBytes = FileBytes(Spot());
  ASSERT_GT(spotBytes.size(), 64);
  const QString folder = mFolder.path();
  ASSERT_TRUE(QDir(folder).mkdir("folder.twfix"));
  struct Case {
    QString file;
    QByteArray bytes;  // none: the file is not written (the folder)
  };
  const std::vector<Case> cases = {
      {"picture.png", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
      {"empty.twfix", QByteArray("")},
      {"cut.twfix", spotBytes.left(spotBytes.size() / 2)},
      {"broken.json", QByteArray("{\"Name\": \"Spot\", ")},
      {"folder.twfix", QByteArray()},
  };
  int beeps = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    const QString path = folder + "/" + c.file;
    if (c.file != "folder.twfix") {
      ASSERT_TRUE(WriteFile(path, c.bytes));
    }
    Open(*window, path);
    EXPECT_TRUE(window->Tree()->Model()->ListFixtureNodes().empty());
    const QString text = window->Output()->Text();
    EXPECT_TRUE(text.contains("\"" + path + "\" was not added: ")) << text.toStdString();
    EXPECT_EQ(window->beeps, ++beeps);
  }
  // A drop takes the same way to the user.
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(folder + "/cut.twfix")});
  window->Tree()->Model()->dropMimeData(&data, Qt::CopyAction, -1, -1, QModelIndex());
  EXPECT_EQ(window->beeps, ++beeps);
  EXPECT_EQ(window->Output()->Text().count("cut.twfix\" was not added"), 2);
}

// A wheel name the pane refuses is told through the window's report channel.
TEST_F(WorkspaceWindowTest, ARefusedWheelRenameIsReported) {
  auto fixture = rwtest::ValidFixture("Spot", "Acme");
  for (const char* name : {"Colours", "Gobos"}) {
    Fe::AttributeValuesList wheel(0, 255);
    wheel.SetName(KEP::String(name));
    fixture->AddWheel(wheel);
  }
  auto window = SignedIn();
  FixtureNode* node = window->Tree()->Model()->AddFixtureNode(rwtest::ClassOf(*fixture).get(),
                                                              window->Tree()->selectionModel(), false);
  window->show();
  QStandardItem* wheels = node->child(node->rowCount() - 1);
  window->Tree()->setCurrentIndex(wheels->child(0)->index());
  auto* name = window->ShownPane()->findChild<QLineEdit*>("name");
  ASSERT_NE(name, nullptr);
  name->setFocus();
  name->selectAll();
  QTest::keyClicks(name, "GOBOS");
  QTest::keyClick(name, Qt::Key_Return);
  EXPECT_EQ(name->text(), "Colours") << "the wheel went back to the name it had when the edit began";
  EXPECT_EQ(window->beeps, 1);
  EXPECT_TRUE(window->Output()->Text().contains("The wheel was not renamed to \"GOBOS\"")) << window->Output()->Text().toStdString();
}

TEST_F(WorkspaceWindowTest, UserManualThatIsNotInstalledIsToldNotOpened) {
  auto window = SignedIn();
  int opened = 0;
  AppMainWindow::SetUrlOpener([&](const QUrl&) {
    ++opened;
    return true;
  });
  ASSERT_FALSE(QFile::exists(AppMainWindow::UserManualUrl().toLocalFile()));
  window->findChild<QAction*>("mActionUserManual")->trigger();
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(window->beeps, 1);
  EXPECT_TRUE(window->Output()->Text().contains("The user manual is not installed: " +
                                                AppMainWindow::UserManualUrl().toLocalFile()))
      << window->Output()->Text().toStdString();
}

// After a restart a fixture that fails its check is red again and one that passes is not.
TEST_F(WorkspaceWindowTest, ColoursAreComputedWhenTheWorkspaceIsLoaded) {
  QFile::remove(WorkspaceFile());
  {
    auto window = SignedIn(std::make_unique<RootShellLibrary>());
    TreeWorkSpaceModel* model = window->Tree()->Model();
    model->AddFixtureNode(rwtest::ClassOf(*rwtest::FailingFixture("Broken")).get(), nullptr, false);
    model->AddFixtureNode(rwtest::ClassOf(*rwtest::ValidFixture("Spot", "Acme")).get(), nullptr, false);
    ASSERT_TRUE(window->SaveWorkspaceAtExit(false));
  }
  auto window = SignedIn(std::make_unique<RootShellLibrary>());
  const auto nodes = window->Tree()->Model()->ListFixtureNodes();
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0]->background().color(), FixtureNode::FailedColour());
  EXPECT_EQ(nodes[1]->background().style(), Qt::NoBrush);
  window.reset();
  QFile::remove(WorkspaceFile());
}

// Once the cloud holds a workspace fixture (after a transfer, the synchronisation brings it), its
// row turns yellow without a click.
TEST(WorkspaceWindowCloudTest, ColoursFollowTheSynchronisedLibrary) {
  rwtest::CloudSetUp cloud;
  if (!cloud.HostsConfigured()) GTEST_SKIP() << "the server hosts were read before this test configured them";
  auto window = rwtest::SignedInWindow(kStandard);
  auto fixture = rwtest::ValidFixture("Spot", "Acme");
  FixtureNode* node = window->Tree()->Model()->AddFixtureNode(rwtest::ClassOf(*fixture).get(), nullptr, false);
  EXPECT_EQ(node->background().style(), Qt::NoBrush);
  cloud.server->Ok({{"fixtures", QJsonArray{rwtest::FixtureRecord(1, *fixture)}}});
  EXPECT_TRUE(rwtest::WaitFor([&] { return node->background().color() == FixtureNode::StoredColour(); }));
}

// An unreadable "Workspace.db" is told in a box at start, kept aside, and the session's work is
// saved as a new workspace.
TEST_F(WorkspaceWindowTest, AnUnreadableWorkspaceIsToldKeptAsideAndTheSessionSaved) {
  const QString path = WorkspaceFile();
  const QByteArray garbage("written by a newer version");
  for (const QString& file : {path, path + ".unreadable"}) QFile::remove(file);
  ASSERT_TRUE(WriteFile(path, garbage));
  auto window = SignedIn(std::make_unique<RootShellLibrary>());
  window->show();
  window->WarnUnreadableWorkspace();
  auto* box = window->findChild<QMessageBox*>("UnreadableWorkspaceMessage");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_TRUE(box->text().contains(path + ".unreadable")) << box->text().toStdString();
  EXPECT_EQ(FileBytes(path + ".unreadable"), garbage);
  box->close();

  window->findChild<QAction*>("mActionNew")->trigger();
  window->findChild<QAction*>("actionSaveWorkspace")->trigger();
  EXPECT_EQ(window->findChild<QMessageBox*>("WorkspaceSaveFailedMessage"), nullptr);
  window.reset();
  RootShellLibrary reread;
  reread.LoadWorkspace();
  EXPECT_TRUE(reread.WorkspaceLoadError().empty()) << reread.WorkspaceLoadError();
  EXPECT_EQ(reread.WorkspaceClasses().size(), 1u);
  EXPECT_EQ(FileBytes(path + ".unreadable"), garbage);
  for (const QString& file : {path, path + ".unreadable"}) QFile::remove(file);
}

// A data folder that cannot be written is told once the window shows, in a box that does not wait
// and in the status output: the lock step's warning names the folder, the reason and what follows.
TEST_F(WorkspaceWindowTest, ADataFolderThatCannotBeWrittenIsToldInABox) {
  const QString file = mFolder.filePath(QStringLiteral("file"));
  ASSERT_TRUE(WriteFile(file, "in the way"));
  rw::app::DataFolderLock lock(file + QStringLiteral("/VelmoraCo/Rigwright.lock"));
  ASSERT_EQ(lock.TryTake(), rw::app::DataFolderLock::State::Failed);
  auto window = SignedIn();
  window->show();
  window->WarnDataFolder(lock.Warning());
  auto* box = window->findChild<QMessageBox*>(QStringLiteral("DataFolderMessage"));
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(box->icon(), QMessageBox::Warning);
  EXPECT_EQ(box->text(), lock.Warning());
  EXPECT_TRUE(
      box->text().startsWith(QStringLiteral("The data folder \"%1/VelmoraCo\" cannot be made: ").arg(file)))
      << box->text().toStdString();
  EXPECT_TRUE(window->Output()->Text().contains(lock.Warning())) << window->Output()->Text().toStdString();
  EXPECT_EQ(window->beeps, 1);
  box->close();
}

// A library root whose saves fail, as on a full disk.
class UnsavableRootLibrary : public RootShellLibrary {
 public:
  bool SaveWorkspace() override { return false; }
  std::string SaveError() const override { return "no space left on device"; }
};

// The failed exit save says what is true whether or not the session changed anything: the file is
// left as it was, and whatever changed since it was last written is not in it.
TEST_F(WorkspaceWindowTest, AFailedExitSaveSaysWhatTheWorkspaceFileStillHolds) {
  const QString path = WorkspaceFile();
  struct Case {
    const char* what;
    bool fileBefore;
    QString said;
  };
  const Case cases[] = {
      {"a workspace file from before", true,
       QStringLiteral(
           "The workspace was not saved: no space left on device\n\"%1\" is left as it was: changes made to "
           "the workspace since it was last written, if any, are not in it.")
           .arg(path)},
      {"no workspace file yet", false,
       QStringLiteral(
           "The workspace was not saved: no space left on device\nNo workspace file was written: the "
           "fixtures of this session's workspace, if any, are not kept.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(path);
    if (c.fileBefore) {
      ASSERT_TRUE(SignedIn(std::make_unique<RootShellLibrary>())->SaveWorkspaceAtExit(false));
    }
    const QByteArray before = FileBytes(path);
    auto window = SignedIn(std::make_unique<UnsavableRootLibrary>());
    window->show();
    const QString shown = FailedExitSaveBoxText(*window);
    EXPECT_EQ(shown.toStdString(), c.said.toStdString());
    EXPECT_EQ(QFileInfo::exists(path), c.fileBefore);
    EXPECT_EQ(FileBytes(path), before);
  }
  QFile::remove(path);
}

// A save that cannot be written (here a folder stands where the file goes) is shown in a box, from
// Ctrl+Shift+S and at exit.
TEST_F(WorkspaceWindowTest, AFailedWorkspaceSaveIsShownInABox) {
  const QString path = WorkspaceFile();
  QFile::remove(path);
  auto window = SignedIn(std::make_unique<RootShellLibrary>());
  window->show();
  ASSERT_TRUE(QDir().mkpath(path + "/in-the-way"));
  window->findChild<QAction*>("mActionNew")->trigger();
  QAction* save = window->findChild<QAction*>("actionSaveWorkspace");
  EXPECT_EQ(save->shortcut(), QKeySequence("Ctrl+Shift+S"));
  save->trigger();
  auto* box = window->findChild<QMessageBox*>("WorkspaceSaveFailedMessage");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_TRUE(box->text().startsWith("The workspace could not be saved: ")) << box->text().toStdString();
  box->close();

  const QString shown = FailedExitSaveBoxText(*window);
  EXPECT_TRUE(shown.startsWith("The workspace was not saved: ")) << shown.toStdString();
  EXPECT_FALSE(window->SaveWorkspaceAtExit(false)) << "without the box when nobody can answer";
  window.reset();
  QDir(path).removeRecursively();
}

}  // namespace
