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
#include <map>
#include <optional>
#include <vector>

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

// Why the folder cannot be written, as the system says it (EROFS, EACCES, ...); 0 when it can.
int WriteError(const QString& folder) {
  return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0 ? 0 : errno;
}

// A folder that the session cannot write to, or cannot make: the folder at fault, what cannot be
// done with it ("cannot be made", "cannot be written") and the system's error.
struct FolderFault {
  QString folder;
  QString what;
  int error;
};

// Whether the session could write in the folder, making it and the folders on its way when they are
// missing; nothing is made here. The fault names the folder where it lies: a folder that cannot be
// written (the folder itself, or the nearest one on its way that is there, in which the rest would
// be made), or a file that stands where a folder should be.
std::optional<FolderFault> FaultOnTheWayTo(const QString& folder) {
  QString path = folder;
  for (;;) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return FolderFault{path, QStringLiteral("cannot be made"), ENOTDIR};
      const int error = WriteError(path);
      if (error == 0) return std::nullopt;
      return FolderFault{path, QStringLiteral("cannot be written"), error};
    }
    const int error = errno;
    if (error != ENOENT && error != ENOTDIR)
      return FolderFault{path, QStringLiteral("cannot be written"), error};
    const QString parent = QFileInfo(path).path();
    if (parent == path) return FolderFault{folder, QStringLiteral("cannot be made"), ENOENT};
    path = parent;
  }
}

// The parts of a session that are kept under the company folder, in the order they are named, each
// with the folder (below the company folder) that it is written to.
struct SessionPart {
  QString name;
  QString folder;
};

std::vector<SessionPart> SessionParts() {
  const QString library = QStringLiteral("FixtureLibrary");
  const QString program = QStringLiteral("Rigwright");
  return {
      {QObject::tr("workspace"), library},
      {QObject::tr("sign-in"), QStringLiteral("PassGate")},
      {QObject::tr("fixture library copies"), library},
      {QObject::tr("logs"), program + QStringLiteral("/Logs")},
      {QObject::tr("trace settings"), program},
  };
}

// "a", "a and b", "a, b and c".
QString NamedInARow(const QStringList& names) {
  if (names.size() < 2) return names.join(QString());
  return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QObject::tr(" and ") + names.last();
}

// What follows for the user from the parts of the session that will not be kept and from a lock
// that could not be made; empty when neither.
QString WhatFollows(const QStringList& unkept, bool lockFailed) {
  if (unkept.isEmpty()) {
    return lockFailed ? QObject::tr("A second start of Rigwright Studio will not wait for this one.")
                      : QString();
  }
  if (!lockFailed) return QObject::tr("This session's %1 will not be kept.").arg(NamedInARow(unkept));
  return QObject::tr(
             "This session's %1 will not be kept, and a second start of Rigwright Studio will not wait "
             "for this one.")
      .arg(NamedInARow(unkept));
}

// The line that tells the user of a data folder that cannot be made or written, and why.
QString FolderFaultText(const QString& folder, const QString& what, int error) {
  return QObject::tr("The data folder \"%1\" %2: %3.").arg(folder, what, FolderErrorText(error));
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
  mError = QStringLiteral("the folder %1 %2: %3").arg(folder, what, FolderErrorText(error));
  Explain({FolderFaultText(folder, what, error)}, true, folder);
}

void DataFolderLock::FailLock(const QString& reason) {
  mError = QStringLiteral("the lock file %1 cannot be made: %2").arg(mPath, reason);
  QString line = QObject::tr("The lock file \"%1\" cannot be made: %2.").arg(mPath, reason);
  // What stands in the lock's place is never removed or changed here.
  struct stat st {};
  if (::lstat(QFile::encodeName(mPath).constData(), &st) == 0) line += QObject::tr(" It is left as it is.");
  Explain({line}, true, QString());
}

void DataFolderLock::Explain(QStringList lines, bool lockFailed, const QString& said) {
  const QString company = QFileInfo(mPath).absolutePath();
  QStringList unkept;
  std::map<QString, std::optional<FolderFault>> faults;
  for (const SessionPart& part : SessionParts()) {
    const QString folder = company + QLatin1Char('/') + part.folder;
    auto found = faults.find(folder);
    if (found == faults.end()) {
      found = faults.emplace(folder, FaultOnTheWayTo(folder)).first;
      const std::optional<FolderFault>& fault = found->second;
      // A fault at the folder already said, or on its way, needs no line of its own; nor does one
      // that an earlier folder's line named.
      const bool saidAlready =
          fault && (fault->folder == said || said.startsWith(fault->folder + QLatin1Char('/')));
      const QString text = fault ? FolderFaultText(fault->folder, fault->what, fault->error) : QString();
      if (fault && !saidAlready && !lines.contains(text)) lines << text;
    }
    if (found->second) unkept << part.name;
  }
  const QString follows = WhatFollows(unkept, lockFailed);
  if (!follows.isEmpty()) lines << follows;
  mWarning = lines.join(QLatin1Char('\n'));
}

DataFolderLock::State DataFolderLock::Took() {
  Explain({}, false, QString());
  return State::Taken;
}

DataFolderLock::State DataFolderLock::TryTake() {
  // Said when it was taken.
  if (mLock.isLocked()) return State::Taken;
  mError.clear();
  mWarning.clear();
  if (mPath.isEmpty()) {
    mError = QStringLiteral("there is no application-data folder to hold the lock file");
    QStringList unkept;
    for (const SessionPart& part : SessionParts()) unkept << part.name;
    mWarning = QObject::tr("There is no data folder: neither XDG_DATA_HOME nor a home folder names one.") +
               QLatin1Char('\n') + WhatFollows(unkept, true);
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
    if (mLock.tryLock(0)) return Took();
  }
  if (mLock.error() == QLockFile::LockFailedError) {
    const State state = LockedByAnother();
    return state == State::Taken ? Took() : state;
  }
  FailLock(QStringLiteral("it cannot be written or read"));
  return State::Failed;
}

// A lock file is there. Qt takes it over when its process no longer runs, or when the process
// number now belongs to a program of another name. The rest is decided by the file's age and by the
// file lock its maker keeps on it while it runs. A file made less than kUnheldLockMinAge ago may be
// between its maker's create and its file lock: it is waited for untouched, since any file lock
// taken on it then, even a shared one for a look, makes the maker's fail and leaves it unguarded.
// An older one that is held makes the start wait; one that nobody holds is left over (a lock whose
// number went to another program of the same name) and is removed and made anew. One that nobody
// holds but that cannot be removed fails, rather than making every start wait for a program that
// is not there.
DataFolderLock::State DataFolderLock::LockedByAnother() {
  const QByteArray path = QFile::encodeName(mPath);
  const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) return State::Held;  // gone since: the next try takes it
    FailLock(OddThingAt(mPath).value_or(QStringLiteral("it cannot be read: %1").arg(FolderErrorText(error))));
    return State::Failed;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    FailLock(OddThingAt(mPath).value_or(QStringLiteral("something that is not a file is in its place")));
    return State::Failed;
  }
  // The file lock taken here is exclusive: while it is held, no other start removes this file. A
  // file system without file locks cannot tell: the lock counts as held, as Qt counts it.
  if (!OldEnoughToRemove(st) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return State::Held;
  }
  // Removed only while the path still names the file looked at: another start may have removed it
  // and made a new one since it was opened.
  struct stat now {};
  const bool same =
      ::lstat(path.constData(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
  const bool removed = same && ::unlink(path.constData()) == 0;
  ::close(fd);
  if (!same) return State::Held;
  if (!removed) {
    FailLock(QStringLiteral("a lock of a program that has ended is in its place and cannot be removed"));
    return State::Failed;
  }
  const OwnerOnlyFiles ownerOnly;
  return mLock.tryLock(0) ? State::Taken : State::Held;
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
