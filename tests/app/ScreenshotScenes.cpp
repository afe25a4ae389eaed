// Scenes for screenshots under a real X server; runs only with RW_SCREENSHOT_DIR set.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QSplashScreen>
#include <QTest>
#include <QTimer>

#include "AppTestSupport.h"
#include "CloudShellTestSupport.h"
#include "TestWindow.h"
#include "app/OutputWindow.h"
#include "app/ProgressBox.h"
#include "app/ShellLibrary.h"
#include "app/ShellResources.h"
#include "editor/workspace/FixtureNode.h"
#include "editor/workspace/WorkspaceTree.h"
#include "library/FileDownloader.h"

namespace {

// An empty value makes the whole scene test skip.
QString ShotDir() { return qEnvironmentVariable("RW_SCREENSHOT_DIR"); }

void Shot(const QString& name) {
  // The 600 ms wait plus the event pass let pending paints finish; ImageMagick's import then
  // captures the whole root window into the directory under the given name.
  QTest::qWait(600);
  QApplication::processEvents();
  QProcess::execute("import", {"-window", "root", ShotDir() + "/" + name});
}

std::unique_ptr<rwtest::TestWindow> Window(std::unique_ptr<ShellLibrary> library) {
  auto window = std::make_unique<rwtest::TestWindow>(
      std::move(library), [] { return std::make_unique<rwtest::SignedInAccount>("user@example.com"); });
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window->UserName().isEmpty(); }));
  window->resize(1000, 640);
  window->move(0, 0);
  return window;
}

TEST(ScreenshotScenes, All) {
  if (ShotDir().isEmpty()) GTEST_SKIP();
  rwtest::EnsureShellApplication();
  EnsureShellResources();
  {
    // The splash lives only in this block, so it is closed before the next scene is captured.
    QSplashScreen splash(QPixmap(":/Rigwright Splash Screen.png"));
    splash.show();
    Shot("splash.png");
  }
  {
    kel::FileDownloader downloader;
    // Fires 300 ms later while RunWithProgressBox is waiting: it reports 3 of 8 MiB first so the
    // bar shows that share in the shot, then emits downloaded, which ends the box's wait.
    QTimer::singleShot(300, [&] {
      emit downloader.progress(3 * 1024 * 1024, 8 * 1024 * 1024);
      Shot("download-box.png");
      emit downloader.downloaded();
    });
    RunWithProgressBox("Downloading Fixture Library", "In Progress...", &downloader,
                       &kel::FileDownloader::downloaded, [] {});
  }
  const QString workspace = Fe::ToQString(kel::WorkspaceDbPath());
  // Starting with no workspace file means the saved workspace holds only the two fixtures added
  // below.
  QFile::remove(workspace);
  {
    auto window = Window(std::make_unique<RootShellLibrary>());
    // A failing fixture next to a valid one, so the restarted workspace shows both states.
    window->Tree()->Model()->AddFixtureNode(rwtest::ClassOf(*rwtest::FailingFixture("Broken Spot")).get(), nullptr,
                                            false);
    window->Tree()->Model()->AddFixtureNode(rwtest::ClassOf(*rwtest::ValidFixture("Wash", "Acme")).get(), nullptr,
                                            false);
    // The second window below loads what this save writes, which is what the "restarted-workspace"
    // shot shows.
    ASSERT_TRUE(window->SaveWorkspaceAtExit(false));
  }
  {
    auto window = Window(std::make_unique<RootShellLibrary>());
    window->show();
    Shot("restarted-workspace.png");
  }
  {
    const QString cut = QString::fromStdString(rw::test::TestHome()) + "/cut.twfix";
    QFile in(RW_TEST_DATA_DIR "/twfix/spot.twfix");
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    QFile out(cut);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // Only the first half of the fixture file is written, giving a cut file for the open to
    // refuse.
    out.write(bytes.left(bytes.size() / 2));
    out.close();
    auto window = Window(nullptr);
    window->show();
    // The debug output is shown so that the refusal appears in the shot.
    window->findChild<QAction*>("actionDebugOutput")->trigger();
    FixtureFileDialogs dialogs;
    // The open dialog is replaced by one that returns the cut file without asking anyone.
    dialogs.openFile = [cut](QWidget*, const QString&, const QString&, const QString&) { return cut; };
    AppMainWindow::SetFileDialogs(dialogs);
    QTest::qWait(300);
    window->findChild<QAction*>("mActionOpen")->trigger();
    Shot("refused-open.png");
    // SetFileDialogs is static, so the defaults are restored for whatever runs after this.
    AppMainWindow::SetFileDialogs({});
  }
}

}  // namespace
