#include "app/Startup.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QPixmap>
#include <QSocketNotifier>
#include <QSplashScreen>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "app/AccountShell.h"
#include "app/AppMainWindow.h"
#include "app/CrashReportSession.h"
#include "app/DataFolderLock.h"
#include "app/SentryConfigProvider.h"
#include "app/ShellConfig.h"
#include "app/ShellLibrary.h"
#include "base/config/DeploymentConfig.h"
#include "base/sys/Trace.h"
#include "kep/framework/Framework.h"
#include "platform/Assert.h"
#include "platform/Com.h"

namespace rw::app {
namespace {

void TraceStep(const std::string& step) { gTraceApp.WriteLine(3, step); }

// Reads the deployment values once. A configuration named by RW_CONFIG that cannot be read ends
// start-up: the user asked for that file. Without RW_CONFIG, a missing or malformed file beside
// the program is reported and the program goes on with nothing configured.
void LoadDeploymentConfig() {
  std::string configError;
  if (rw::DeploymentConfig::Load(configError)) return;
  const char* named = std::getenv(rw::DeploymentConfig::kPathVariable);
  if (named != nullptr && *named != '\0') throw rw::XDeploymentConfig(configError);
  std::fprintf(stderr, "Rigwright Studio: %s\n", configError.c_str());
  gTraceBootLog.WriteLine(2, "Deployment configuration: " + configError);
}

// Turns the termination signals into a quit of the event loop through a socket pair, so that the
// shut-down steps (the workspace saved first) run when the session ends or the user interrupts.
class TerminationSignals {
 public:
  TerminationSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sFds) != 0) return;
    mNotifier = std::make_unique<QSocketNotifier>(sFds[1], QSocketNotifier::Read);
    QObject::connect(mNotifier.get(), &QSocketNotifier::activated, [] {
      char byte;
      if (::read(sFds[1], &byte, 1) > 0) {
        sReceived = true;
        TraceStep("Termination signal: closing the program");
        QApplication::closeAllWindows();
        QApplication::quit();
      }
    });
    struct sigaction action {};
    action.sa_handler = [](int) {
      const char byte = 1;
      [[maybe_unused]] const ssize_t ignored = ::write(sFds[0], &byte, 1);
    };
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
  }
  // Whether a termination signal ended the session: nobody may be there to answer a message.
  static bool Received() { return sReceived; }

  ~TerminationSignals() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
    mNotifier.reset();
    if (sFds[0] >= 0) {
      ::close(sFds[0]);
      ::close(sFds[1]);
      sFds[0] = sFds[1] = -1;
    }
  }

 private:
  static inline int sFds[2] = {-1, -1};
  static inline bool sReceived = false;
  std::unique_ptr<QSocketNotifier> mNotifier;
};

// How often a start that found the data folders held tries again.
constexpr std::chrono::milliseconds kLockPollInterval{250};

}  // namespace

int RunRigwright(int argc, char** argv) {
  // Under a file-size limit a write past it would otherwise kill the program with SIGXFSZ, half-way
  // through a save and with nothing said. Ignored, the write fails with EFBIG: the saves and the
  // log files report it as any other failed write, and a save keeps the old file.
  std::signal(SIGXFSZ, SIG_IGN);

  // One program at a time works on the user's data: nothing is written under it (logs,
  // "trace.ini", crash reports, the workspace, the library copies) before this lock is held, and
  // it is given back only when the shut-down is over. A start that finds it held waits on its
  // splash screen, so in that case the Qt application and the splash screen come before tracing;
  // otherwise the start-up order is unchanged.
  DataFolderLock dataLock(DataFolderLock::DefaultPath());
  DataFolderLock::State lockState = dataLock.TryTake();
  std::unique_ptr<QApplication> application;
  std::optional<TerminationSignals> terminationSignals;
  std::unique_ptr<QPixmap> splashImage;
  std::unique_ptr<QSplashScreen> splash;
  // The organisation domain is set at its step, once the deployment configuration is read.
  const auto startApplication = [&] {
    application = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("VelmoraCo"));
    QCoreApplication::setApplicationName(QStringLiteral("Rigwright"));
    terminationSignals.emplace();
  };
  const auto showSplash = [&] {
    splashImage = std::make_unique<QPixmap>(QStringLiteral(":/Rigwright Splash Screen.png"));
    splash = std::make_unique<QSplashScreen>(*splashImage);
    splash->show();
  };
  const bool waited = lockState == DataFolderLock::State::Held;
  if (waited) {
    // The termination signals are caught (with the application) before the wait is announced, so
    // that a signal sent once the start says it waits ends the wait as a Quit does.
    startApplication();
    std::fprintf(stderr, "%s\n", DataFolderWaitText().toLocal8Bit().constData());
    showSplash();
    switch (WaitForDataFolderLock(dataLock, *splash, kLockPollInterval)) {
      case WaitOutcome::Taken:
        lockState = DataFolderLock::State::Taken;
        break;
      case WaitOutcome::Failed:
        lockState = DataFolderLock::State::Failed;
        break;
      case WaitOutcome::GaveUp:
        // Nothing of the user's data was touched; giving up is the user's choice, not a failure.
        std::fprintf(stderr, "Rigwright Studio: stopped waiting; nothing was started\n");
        return EXIT_SUCCESS;
    }
  }
  // A lock that cannot be made at all (a read-only or missing data folder, something else in the
  // lock's place) does not stop the program: the user can still work, and the saves report their
  // own failures. It is said on stderr, in the boot log and, once the window shows, in a box, since
  // a second start would then not wait for this one. The box also names each folder of the session
  // that cannot be made or written, with the lock taken or not, and what of the session it will
  // not keep.
  const bool lockFailed = lockState == DataFolderLock::State::Failed;
  const QString lockError = lockFailed ? dataLock.Error() : QString();
  const QString lockWarning = dataLock.Warning();
  if (!lockError.isEmpty()) {
    std::fprintf(stderr, "Rigwright Studio: %s; it starts without guarding against a second start\n",
                 lockError.toLocal8Bit().constData());
  }

  SetTraceAppName("Rigwright");
  SetTraceCompanyName("VelmoraCo");
  SetTraceAppLogEnabled(true);
  SetTraceBootLogEnabled(true);
  InitTraceSystem();
  TraceStep("Start-up: tracing");
  if (waited) TraceStep("Start-up: waited for another program to give the data folders up");
  if (!lockError.isEmpty()) {
    gTraceBootLog.WriteLine(2, "Data folder lock: " + lockError.toStdString() +
                                   "; it starts without guarding against a second start");
  }

  LoadDeploymentConfig();

  TraceStep("Start-up: crash reporting");
  std::unique_ptr<CrashReportSession> crashReport;
  {
    sentry::SentryConfigProvider provider;
    try {
      crashReport = std::make_unique<CrashReportSession>(&provider);
    } catch (const std::exception& e) {
      gTraceBootLog.WriteLine(1, std::string("Sentry initialization failed. Error message: ") + e.what());
    }
  }

  TraceStep("Start-up: Qt application");
  if (!application) startApplication();
  QCoreApplication::setOrganizationDomain(OrganisationDomain());

  TraceStep("Start-up: splash screen");
  if (!splash) showSplash();
  QApplication::processEvents();

  TraceStep("Start-up: COM");
  CoInitialize(nullptr);
  TraceStep("Start-up: component framework");
  KEPCore::CreateFramework();
  RW_ASSERT_MSG(KEPEventMapAccessor::Get() != nullptr, "KEPEventMapAccessor::Get()");
  RW_ASSERT_MSG(DebugEventSourceAccessor::Get() != nullptr, "DebugEventSourceAccessor::Get()");

  TraceStep("Start-up: main window");
  auto window = std::make_unique<AppMainWindow>(std::make_unique<RootShellLibrary>(),
                                                [] { return MakeAccountShell(); });
  window->show();
  splash->finish(window.get());
  TraceStep("Start-up: main window shown");
  if (!lockWarning.isEmpty()) window->WarnDataFolder(lockWarning);
  // An unreadable workspace file is told at once, not only in the hidden status output.
  window->WarnUnreadableWorkspace();

  // A termination signal taken while start-up still handled events (the splash screen's wait for
  // the window, the warning above) found no running event loop to quit: the session ends here, as
  // it would have in the loop.
  int result = TerminationSignals::Received() ? EXIT_SUCCESS : QApplication::exec();
  TraceStep("Shut-down: saving the workspace");
  // A workspace that could not be saved (a full disk, or an unreadable file that could not be set
  // aside) is told to the user and ends the program with a failure status.
  if (!window->SaveWorkspaceAtExit(!TerminationSignals::Received())) {
    TraceStep("Shut-down: the workspace was not saved");
    std::fprintf(stderr, "Rigwright Studio: the workspace was not saved: %s\n",
                 window->Library()->SaveError().c_str());
    if (result == 0) result = EXIT_FAILURE;
  }
  TraceStep("Shut-down: main window");
  window.reset();
  TraceStep("Shut-down: component framework");
  KEPCore::ShutdownFramework();
  TraceStep("Shut-down: COM");
  CoUninitialize();
  TraceStep("Shut-down: Qt application");
  splash.reset();
  splashImage.reset();
  application.reset();
  // "trace.ini" is written here, while the program's warning log still works, rather than when
  // the trace system is destroyed at exit; records are still taken afterwards.
  TraceStep("Shut-down: trace configuration");
  ShutdownTraceSystem();
  if (crashReport) {
    TraceStep("Shut-down: crash reporting");
    crashReport.reset();
  }
  TraceStep("Shut-down: done");
  // Last of all: a start that waits goes on only once everything above is written.
  dataLock.Release();
  return result;
}

}  // namespace rw::app
