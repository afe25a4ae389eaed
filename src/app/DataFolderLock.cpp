// The lock of the user's data folders and the wait for it on the splash screen.
#include "app/DataFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplashScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "base/sys/Folders.h"

namespace rw::app {
namespace {

// A lock file younger than this may belong to a process that has made it but not yet set its
// file lock on it, so it is not removed even when nobody holds that file lock.
constexpr std::chrono::milliseconds kUnheldLockMinAge{2000};

// Whether the file was made long enough ago that its maker has set its file lock on it. A time
// in the future (a clock set back since) counts as old: the lock files made here are stamped now.
bool OldEnoughToRemove(const struct stat& st) {
  const auto made = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec) +
                    std::chrono::duration_cast<std::chrono::system_clock::duration>(
                        std::chrono::nanoseconds(st.st_mtim.tv_nsec));
  const auto age = std::chrono::system_clock::now() - made;
  return age >= kUnheldLockMinAge || age < std::chrono::system_clock::duration::zero();
}

// What stands at the path when it is neither nothing nor a plain file, seen without following a
// link: "a symbolic link is in its place", ... Nothing when the path is free or a plain file.
std::optional<QString> OddThingAt(const QString& path) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
    const int error = errno;
    if (error == ENOENT) return std::nullopt;
    return QStringLiteral("its path cannot be looked at: %1").arg(FolderErrorText(error));
  }
  if (S_ISREG(st.st_mode)) return std::nullopt;
  if (S_ISLNK(st.st_mode)) {
    const QString target = QFile::symLinkTarget(path);
    return target.isEmpty() ? QStringLiteral("a symbolic link is in its place")
                            : QStringLiteral("a symbolic link to %1 is in its place").arg(target);
  }
  if (S_ISDIR(st.st_mode)) return QStringLiteral("a folder is in its place");
  return QStringLiteral("something that is not a file is in its place");
}

// What follows from a data folder that cannot be written.
QString NothingKeptText() {
  return QObject::tr(
      "This session's workspace, sign-in, fixture library copies, logs and trace settings will not "
      "be kept, and a second start of Rigwright Studio will not wait for this one.");
}

// Why the folder cannot be written, as the system says it (EROFS, EACCES, ...); 0 when it can.
int WriteError(const QString& folder) {
  return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0 ? 0 : errno;
}

// While it lives, the files made are the owner's alone: QLockFile makes the lock file (and its
// removal lock) with mode 0666 less the umask. The umask is the process's, so this is used only
// where no other thread makes files: before start-up goes on, and in the wait, which writes nothing.
class OwnerOnlyFiles {
 public:
  OwnerOnlyFiles() : mOld(::umask(077)) {}
  ~OwnerOnlyFiles() { ::umask(mOld); }
  OwnerOnlyFiles(const OwnerOnlyFiles&) = delete;
  OwnerOnlyFiles& operator=(const OwnerOnlyFiles&) = delete;

 private:
  mode_t mOld;
};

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

QString FolderErrorText(int error) {
  switch (error) {
    case EROFS:
      return QStringLiteral("read-only file system");
    case EACCES:
    case EPERM:
      return QStringLiteral("permission denied");
    case ENOENT:
      return QStringLiteral("a folder on its path is missing");
    case ENOTDIR:
      return QStringLiteral("a file stands where a folder of its path should be");
    default: {
      QString text = QString::fromLocal8Bit(std::strerror(error));
      if (!text.isEmpty()) text[0] = text[0].toLower();
      return text;
    }
  }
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

void DataFolderLock::FailFolder(const QString& folder, const QString& what, int error) {
  const QString reason = FolderErrorText(error);
  mError = QStringLiteral("the folder %1 %2: %3").arg(folder, what, reason);
  mWarning = QObject::tr("The data folder \"%1\" %2: %3.").arg(folder, what, reason) + QLatin1Char('\n') +
             NothingKeptText();
}

void DataFolderLock::FailLock(const QString& reason) {
  mError = QStringLiteral("the lock file %1 cannot be made: %2").arg(mPath, reason);
  mWarning = QObject::tr("The lock file \"%1\" cannot be made: %2.").arg(mPath, reason);
  // What stands in the lock's place is never removed or changed here.
  struct stat st {};
  if (::lstat(QFile::encodeName(mPath).constData(), &st) == 0)
    mWarning += QObject::tr(" It is left as it is.");
  mWarning +=
      QLatin1Char('\n') + QObject::tr("A second start of Rigwright Studio will not wait for this one.");
}

DataFolderLock::State DataFolderLock::TryTake() {
  mError.clear();
  mWarning.clear();
  if (mLock.isLocked()) return State::Taken;
  if (mPath.isEmpty()) {
    mError = QStringLiteral("there is no application-data folder to hold the lock file");
    mWarning = QObject::tr("There is no data folder: neither XDG_DATA_HOME nor a home folder names one.") +
               QLatin1Char('\n') + NothingKeptText();
    return State::Failed;
  }
  const QString folder = QFileInfo(mPath).absolutePath();
  int error = 0;
  if (!sys::CreateDirectoryTree(folder.toStdString(), error)) {
    FailFolder(folder, QStringLiteral("cannot be made"), error);
    return State::Failed;
  }
  // Asked before QLockFile tries, since it keeps the system's error to itself and reports a
  // read-only file system as a refused permission.
  error = WriteError(folder);
  if (error != 0) {
    FailFolder(folder, QStringLiteral("cannot be written"), error);
    return State::Failed;
  }
  // QLockFile would read a link's target as the lock, and would wait for ever on what it cannot
  // read or remove (a dangling link, a folder): only a plain file, or nothing, is a lock here.
  if (const std::optional<QString> odd = OddThingAt(mPath)) {
    FailLock(*odd);
    return State::Failed;
  }
  {
    const OwnerOnlyFiles ownerOnly;
    if (mLock.tryLock(0)) return State::Taken;
  }
  if (mLock.error() == QLockFile::LockFailedError) return LockedByAnother();
  FailLock(QStringLiteral("it cannot be written or read"));
  return State::Failed;
}

// A lock file is there. Qt takes it over when its process no longer runs, or when the process
// number now belongs to a program of another name. The rest is decided by the file lock its maker
// keeps on it while it runs: held, the start waits; not held, it is left over and is removed. One
// that nobody holds but that cannot be read or removed fails, rather than making every start wait
// for a program that is not there.
DataFolderLock::State DataFolderLock::LockedByAnother() {
  if (TakeOverUnheldLock()) return State::Taken;
  const int fd = ::open(QFile::encodeName(mPath).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) return State::Held;  // gone since: the next try takes it
    FailLock(OddThingAt(mPath).value_or(QStringLiteral("it cannot be read: %1").arg(FolderErrorText(error))));
    return State::Failed;
  }
  struct stat st {};
  const bool plain = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // A file system without file locks cannot tell: the lock counts as held, as Qt counts it.
  const bool held = plain && ::flock(fd, LOCK_SH | LOCK_NB) != 0;
  ::close(fd);
  if (!plain) {
    FailLock(OddThingAt(mPath).value_or(QStringLiteral("something that is not a file is in its place")));
    return State::Failed;
  }
  if (held || !OldEnoughToRemove(st)) return State::Held;
  FailLock(QStringLiteral("a lock of a program that has ended is in its place and cannot be removed"));
  return State::Failed;
}

// Qt takes a lock over when its process no longer runs, or when the process number now belongs
// to a program of another name. A lock whose number went to another program of the same name is
// caught here: its maker held a file lock on it while it ran, so a lock that nobody holds that way
// is left over and can be removed; a running holder's file lock makes the removal fail.
bool DataFolderLock::TakeOverUnheldLock() {
  struct stat st {};
  if (::lstat(QFile::encodeName(mPath).constData(), &st) != 0 || !S_ISREG(st.st_mode) ||
      !OldEnoughToRemove(st))
    return false;
  const OwnerOnlyFiles ownerOnly;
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
