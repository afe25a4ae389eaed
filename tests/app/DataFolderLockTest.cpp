// The lock of the user's data folders: who may take it, and the wait for it on the splash screen.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSplashScreen>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>

#include "AppTestSupport.h"
#include "app/DataFolderLock.h"

namespace rw::app {

// Failures print the state's name.
void PrintTo(DataFolderLock::State state, std::ostream* out) {
  static const char* const kNames[] = {"Taken", "Held", "Failed"};
  *out << kNames[static_cast<int>(state)];
}

}  // namespace rw::app

namespace {

// The permission bits in octal ("600"), of a link itself rather than its target; "missing" when
// there is nothing.
std::string Mode(const QString& path) {
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return "missing";
  return QString::number(info.st_mode & 07777, 8).toStdString();
}

bool WriteText(const QString& path, const QByteArray& text) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

using rw::app::DataFolderLock;
using rw::app::WaitOutcome;
using rwtest::FileBytes;
using State = DataFolderLock::State;
using namespace std::chrono_literals;

class DataFolderLockTest : public testing::Test {
 protected:
  void SetUp() override {
    rwtest::EnsureShellApplication();
    ASSERT_TRUE(mFolder.isValid());
  }

  QString LockPath() const { return mFolder.filePath(QStringLiteral("VelmoraCo/Rigwright.lock")); }

  // Writes a lock file as a process with that number and name would have left it, made the given
  // time ago.
  void LeaveLockFile(qint64 pid, const QString& name, std::chrono::seconds age) const {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(LockPath()).absolutePath()));
    QFile file(LockPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::number(pid) + '\n' + name.toUtf8() + '\n' + QSysInfo::machineHostName().toUtf8() +
               '\n');
    file.close();
    Age(age);
  }

  // A process number that no process has any more.
  static pid_t EndedProcess() {
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    EXPECT_GT(ended, 0);
    EXPECT_EQ(::waitpid(ended, nullptr, 0), ended);
    return ended;
  }

  void Age(std::chrono::seconds age) const {
    const std::filesystem::path path = LockPath().toStdString();
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - age);
  }

  // Whether a new holder could take the lock now (and gives it back at once).
  bool Free() const {
    DataFolderLock probe(LockPath());
    return probe.TryTake() == State::Taken;
  }

  QTemporaryDir mFolder;
};

TEST_F(DataFolderLockTest, OneHolderAtATimeAndTheNextOnceItIsGivenBack) {
  DataFolderLock first(LockPath());
  DataFolderLock second(LockPath());
  EXPECT_EQ(first.TryTake(), State::Taken);  // the folder is made on the way
  EXPECT_EQ(first.TryTake(), State::Taken);
  EXPECT_EQ(second.TryTake(), State::Held);
  EXPECT_TRUE(second.Error().isEmpty());
  first.Release();
  EXPECT_EQ(second.TryTake(), State::Taken);
  EXPECT_EQ(first.TryTake(), State::Held);
}

// A running holder keeps its lock however long it has held it (Qt's default gives up a lock after
// 30 s); a holder that has ended, or whose number went to another program, loses it.
TEST_F(DataFolderLockTest, OnlyALockThatNobodyHoldsAnyMoreIsTakenOver) {
  const pid_t ended = EndedProcess();
  const QString ownName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();

  struct Case {
    const char* what;
    std::function<void()> leave;
    State expected;
  };
  std::unique_ptr<DataFolderLock> holder;
  const Case cases[] = {
      {"a running holder of an hour ago",
       [&] {
         holder = std::make_unique<DataFolderLock>(LockPath());
         ASSERT_EQ(holder->TryTake(), State::Taken);
         Age(1h);
       },
       State::Held},
      {"a holder that has ended", [&] { LeaveLockFile(ended, "rigwright", 0s); }, State::Taken},
      {"a number now used by a running program of the same name, which holds no file lock on it",
       [&] { LeaveLockFile(::getpid(), ownName, 60s); }, State::Taken},
      {"the same, but made a moment ago: its maker may be about to lock it",
       [&] { LeaveLockFile(::getpid(), ownName, 0s); }, State::Held},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    holder.reset();
    QFile::remove(LockPath());
    c.leave();
    DataFolderLock next(LockPath());
    EXPECT_EQ(next.TryTake(), c.expected);
  }
}

TEST_F(DataFolderLockTest, ALockThatCannotBeMadeFailsWithAReason) {
  // A file where the lock's folder should be.
  QFile blocker(mFolder.filePath(QStringLiteral("VelmoraCo")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  DataFolderLock lock(LockPath());
  EXPECT_EQ(lock.TryTake(), State::Failed);
  EXPECT_TRUE(lock.Error().contains(mFolder.filePath(QStringLiteral("VelmoraCo"))))
      << lock.Error().toStdString();

  DataFolderLock nowhere{QString()};
  EXPECT_EQ(nowhere.TryTake(), State::Failed);
  EXPECT_FALSE(nowhere.Error().isEmpty());
}

// Under the usual umask each folder made on the way is the user's alone, and so is the lock file
// (it holds the process number and the host name), also one that replaces a left-over lock; a
// folder that was there keeps its mode.
TEST_F(DataFolderLockTest, TheLockFileAndTheFoldersMadeForItAreTheOwnersAlone) {
  const QString kept = mFolder.filePath(QStringLiteral("kept"));
  ASSERT_TRUE(QDir().mkdir(kept));
  ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0755), 0);
  const mode_t before = ::umask(022);
  {
    DataFolderLock lock(kept + QStringLiteral("/data/VelmoraCo/Rigwright.lock"));
    EXPECT_EQ(lock.TryTake(), State::Taken) << lock.Error().toStdString();
    EXPECT_EQ(Mode(kept), "755") << "a folder that was there changed its mode";
    EXPECT_EQ(Mode(kept + QStringLiteral("/data")), "700");
    EXPECT_EQ(Mode(kept + QStringLiteral("/data/VelmoraCo")), "700");
    EXPECT_EQ(Mode(lock.Path()), "600");
  }
  LeaveLockFile(EndedProcess(), QStringLiteral("rigwright"), 0s);
  ASSERT_EQ(Mode(LockPath()), "644");
  DataFolderLock next(LockPath());
  EXPECT_EQ(next.TryTake(), State::Taken);
  EXPECT_EQ(Mode(LockPath()), "600") << "the lock that replaced a left-over one";
  EXPECT_EQ(::umask(before), 022) << "the umask was not given back";
}

// Anything at the lock's path that is not a plain file is no lock: the start goes on without the
// lock and says why (it never waits for it), and the thing is neither followed nor removed.
TEST_F(DataFolderLockTest, WhatIsNotALockFileIsNeitherWaitedForNorFollowedNorRemoved) {
  const QString elsewhere = mFolder.filePath(QStringLiteral("elsewhere"));
  struct Case {
    const char* what;
    std::function<void()> place;
    QString reason;
  };
  const Case cases[] = {
      {"a dangling symbolic link", [&] { ASSERT_TRUE(QFile::link(elsewhere, LockPath())); },
       QStringLiteral("a symbolic link to %1 is in its place").arg(elsewhere)},
      {"a symbolic link to a file",
       [&] {
         ASSERT_TRUE(WriteText(elsewhere, "the user's own file"));
         ASSERT_TRUE(QFile::link(elsewhere, LockPath()));
       },
       QStringLiteral("a symbolic link to %1 is in its place").arg(elsewhere)},
      {"a folder", [&] { ASSERT_TRUE(QDir().mkpath(LockPath() + QStringLiteral("/inside"))); },
       QStringLiteral("a folder is in its place")},
  };
  ASSERT_TRUE(QDir().mkpath(QFileInfo(LockPath()).absolutePath()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(LockPath());
    QDir(LockPath()).removeRecursively();
    QFile::remove(elsewhere);
    c.place();
    const QString targetBefore = QFileInfo(LockPath()).symLinkTarget();
    const QByteArray elsewhereBefore = FileBytes(elsewhere);

    DataFolderLock lock(LockPath());
    EXPECT_EQ(lock.TryTake(), State::Failed);
    EXPECT_EQ(lock.Error().toStdString(),
              QStringLiteral("the lock file %1 cannot be made: %2").arg(LockPath(), c.reason).toStdString());
    EXPECT_TRUE(lock.Warning().contains(LockPath()) && lock.Warning().contains(c.reason) &&
                lock.Warning().contains(QStringLiteral("It is left as it is.")) &&
                lock.Warning().contains(QStringLiteral("A second start of Rigwright Studio will not wait")))
        << lock.Warning().toStdString();
    EXPECT_EQ(QFileInfo(LockPath()).symLinkTarget(), targetBefore);
    EXPECT_TRUE(QFileInfo(LockPath()).isSymLink() || QFileInfo(LockPath()).isDir()) << "it was removed";
    EXPECT_EQ(FileBytes(elsewhere), elsewhereBefore) << "the link was followed";
  }
}

// A data folder that cannot be made or written is said with the reason the system gave, and with
// what follows from it. Permission bits do not stop root: that row runs for other users only.
TEST_F(DataFolderLockTest, ADataFolderThatCannotBeMadeOrWrittenSaysWhyAndWhatFollows) {
  const QString file = mFolder.filePath(QStringLiteral("file"));
  ASSERT_TRUE(WriteText(file, "in the way"));
  const QString closed = mFolder.filePath(QStringLiteral("closed/VelmoraCo"));
  ASSERT_TRUE(QDir().mkpath(closed));
  ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0500), 0);
  struct Case {
    const char* what;
    QString folder;
    const char* error;
    bool runsAsRoot;
  };
  const Case cases[] = {
      {"missing, under a file", file + QStringLiteral("/VelmoraCo"),
       "cannot be made: a file stands where a folder of its path should be", true},
      {"not writable", closed, "cannot be written: permission denied", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.runsAsRoot && ::geteuid() == 0) {
      std::printf("not run as root, where permission bits do not stop writes: %s\n", c.what);
      continue;
    }
    DataFolderLock lock(c.folder + QStringLiteral("/Rigwright.lock"));
    EXPECT_EQ(lock.TryTake(), State::Failed);
    EXPECT_EQ(lock.Error().toStdString(),
              QStringLiteral("the folder %1 %2").arg(c.folder, QLatin1String(c.error)).toStdString());
    EXPECT_TRUE(lock.Warning().startsWith(
        QStringLiteral("The data folder \"%1\" %2.").arg(c.folder, QLatin1String(c.error))))
        << lock.Warning().toStdString();
    EXPECT_TRUE(lock.Warning().contains(QStringLiteral("workspace")) &&
                lock.Warning().contains(QStringLiteral("will not be kept")) &&
                lock.Warning().contains(QStringLiteral("a second start of Rigwright Studio will not wait")))
        << lock.Warning().toStdString();
  }
  ::chmod(QFile::encodeName(closed).constData(), 0700);

  // The reasons a read-only mount and the others give, which a test cannot bring about everywhere.
  EXPECT_EQ(rw::app::FolderErrorText(EROFS).toStdString(), "read-only file system");
  EXPECT_EQ(rw::app::FolderErrorText(EACCES).toStdString(), "permission denied");
  EXPECT_EQ(rw::app::FolderErrorText(ENOENT).toStdString(), "a folder on its path is missing");
  EXPECT_EQ(rw::app::FolderErrorText(ENOSPC).toStdString(), "no space left on device");
}

TEST_F(DataFolderLockTest, DefaultPathIsBesideTheOrganisationsFolders) {
  EXPECT_TRUE(DataFolderLock::DefaultPath().endsWith(QStringLiteral("/VelmoraCo/Rigwright.lock")));
}

class DataFolderWaitTest : public DataFolderLockTest {
 protected:
  void SetUp() override {
    DataFolderLockTest::SetUp();
    ASSERT_EQ(mHolder.TryTake(), State::Taken);
    ASSERT_EQ(mWaiter.TryTake(), State::Held);
    // Made here: the application exists only once the base fixture's SetUp has run.
    mSplashScreen = std::make_unique<QSplashScreen>(QPixmap(480, 270));
    mSplashScreen->show();
  }

  template <typename T>
  T* Child(const char* name) {
    return mSplashScreen->findChild<T*>(QString::fromLatin1(name));
  }

  // Runs the wait with the action done once it shows.
  WaitOutcome Wait(const std::function<void()>& action) {
    QTimer::singleShot(0, [&] {
      auto* text = Child<QLabel>("DataFolderWaitText");
      ASSERT_NE(text, nullptr);
      EXPECT_TRUE(text->isVisible());
      EXPECT_EQ(text->text(), rw::app::DataFolderWaitText());
      action();
    });
    const WaitOutcome outcome = rw::app::WaitForDataFolderLock(mWaiter, *mSplashScreen, 10ms);
    EXPECT_EQ(Child<QLabel>("DataFolderWaitText"), nullptr) << "the text stays on the splash screen";
    EXPECT_EQ(Child<QPushButton>("DataFolderWaitQuit"), nullptr) << "the button stays on the splash screen";
    return outcome;
  }

  DataFolderLock mHolder{LockPath()};
  DataFolderLock mWaiter{LockPath()};
  std::unique_ptr<QSplashScreen> mSplashScreen;
};

TEST_F(DataFolderWaitTest, GoesOnOnceTheHolderLetsGo) {
  EXPECT_EQ(Wait([&] { mHolder.Release(); }), WaitOutcome::Taken);
  EXPECT_EQ(mHolder.TryTake(), State::Held);
}

TEST_F(DataFolderWaitTest, QuitOrClosingTheSplashScreenGivesUpWithoutTheLock) {
  struct Case {
    const char* what;
    std::function<void()> action;
  };
  const Case cases[] = {
      {"Quit, after a click on the splash screen that must not hide it",
       [&] {
         QTest::mouseClick(mSplashScreen.get(), Qt::LeftButton, {}, QPoint(10, 10));
         EXPECT_TRUE(mSplashScreen->isVisible());
         QTest::mouseClick(Child<QPushButton>("DataFolderWaitQuit"), Qt::LeftButton);
       }},
      // A termination signal closes every window, the splash screen among them.
      {"the splash screen closed", [&] { mSplashScreen->close(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mSplashScreen->show();
    EXPECT_EQ(Wait(c.action), WaitOutcome::GaveUp);
    mHolder.Release();
    EXPECT_TRUE(Free()) << "the lock was taken by a wait that gave up";
    ASSERT_EQ(mHolder.TryTake(), State::Taken);
  }
}

}  // namespace
