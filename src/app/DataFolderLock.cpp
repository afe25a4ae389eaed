// The lock of the user's data folders and the wait for it on the splash screen.
#include "app/DataFolderLock.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplashScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "base/sys/Folders.h"

namespace rw::app {
namespace {

// A lock file younger than this may belong to a process that has made it but not yet set its
// file lock on it, so it is not removed even when nobody holds that file lock.
constexpr qint64 kUnheldLockMinAgeMs = 2000;

// While the wait runs: a close of the splash screen gives up, and a click on it (which would
// hide a splash screen) is kept from it.
class SplashWatch : public QObject {
 public:
  SplashWatch(QSplashScreen& splash, QEventLoop& loop, bool& closed) : mLoop(loop), mClosed(closed) {
    splash.installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress) return true;
    if (event->type() == QEvent::Close) {
      mClosed = true;
      mLoop.quit();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QEventLoop& mLoop;
  bool& mClosed;
};

}  // namespace

QString DataFolderWaitText() {
  return QStringLiteral("Rigwright Studio is already running or still saving its workspace; waiting");
}

DataFolderLock::DataFolderLock(const QString& path) : mPath(path), mLock(path) {
  // Only a process that has ended gives its lock up: Qt's default takes over any lock older than
  // 30 s, also one whose program still runs.
  mLock.setStaleLockTime(0);
}

DataFolderLock::~DataFolderLock() { Release(); }

QString DataFolderLock::DefaultPath() {
  const std::string base = sys::GetAppDataFolder();
  if (base.empty()) return QString();
  return QString::fromStdString(base) + QStringLiteral("VelmoraCo/Rigwright.lock");
}

DataFolderLock::State DataFolderLock::TryTake() {
  mError.clear();
  if (mLock.isLocked()) return State::Taken;
  if (mPath.isEmpty()) {
    mError = QStringLiteral("there is no application-data folder to hold the lock file");
    return State::Failed;
  }
  const QString folder = QFileInfo(mPath).absolutePath();
  if (!QDir().mkpath(folder)) {
    mError = QStringLiteral("the folder %1 cannot be made").arg(folder);
    return State::Failed;
  }
  if (mLock.tryLock(0)) return State::Taken;
  switch (mLock.error()) {
    case QLockFile::LockFailedError:
      return TakeOverUnheldLock() ? State::Taken : State::Held;
    case QLockFile::PermissionError:
      mError = QStringLiteral("the lock file %1 cannot be made: permission denied").arg(mPath);
      return State::Failed;
    default:
      mError = QStringLiteral("the lock file %1 cannot be made or read").arg(mPath);
      return State::Failed;
  }
}

// Qt takes a lock over when its process no longer runs, or when the process number now belongs
// to a program of another name. A lock whose number went to another program of the same name is
// caught here: its maker held a file lock on it while it ran, so a lock that nobody holds that way
// is left over and can be removed; a running holder's file lock makes the removal fail.
bool DataFolderLock::TakeOverUnheldLock() {
  const QDateTime made = QFileInfo(mPath).lastModified();
  if (!made.isValid() || made.msecsTo(QDateTime::currentDateTime()) < kUnheldLockMinAgeMs) return false;
  return mLock.removeStaleLockFile() && mLock.tryLock(0);
}

void DataFolderLock::Release() {
  if (mLock.isLocked()) mLock.unlock();
}

WaitOutcome WaitForDataFolderLock(DataFolderLock& lock, QSplashScreen& splash,
                                  std::chrono::milliseconds interval) {
  // The text and the button sit along the splash screen's lower edge, over its image.
  auto* panel = new QWidget(&splash);
  auto* text = new QLabel(DataFolderWaitText(), panel);
  text->setObjectName(QStringLiteral("DataFolderWaitText"));
  text->setWordWrap(true);
  text->setStyleSheet(QStringLiteral("color: white;"));
  auto* quit = new QPushButton(QObject::tr("Quit"), panel);
  quit->setObjectName(QStringLiteral("DataFolderWaitQuit"));
  auto* row = new QHBoxLayout(panel);
  row->addWidget(text, 1);
  row->addWidget(quit, 0, Qt::AlignBottom);
  auto* column = new QVBoxLayout(&splash);
  column->addStretch(1);
  column->addWidget(panel);
  panel->show();

  QEventLoop loop;
  bool closed = false;
  SplashWatch watch(splash, loop, closed);
  DataFolderLock::State state = DataFolderLock::State::Held;
  QTimer poll;
  poll.setInterval(static_cast<int>(interval.count()));
  QObject::connect(&poll, &QTimer::timeout, [&] {
    state = lock.TryTake();
    if (state != DataFolderLock::State::Held) loop.quit();
  });
  QObject::connect(quit, &QPushButton::clicked, &loop, &QEventLoop::quit);
  poll.start();
  loop.exec();
  poll.stop();

  delete column;
  delete panel;
  splash.removeEventFilter(&watch);
  if (state == DataFolderLock::State::Failed) return WaitOutcome::Failed;
  // The lock may have come free in the same moment as the user gave up: giving up wins, and the
  // lock is given back.
  if (closed || state != DataFolderLock::State::Taken) {
    lock.Release();
    return WaitOutcome::GaveUp;
  }
  return WaitOutcome::Taken;
}

}  // namespace rw::app
