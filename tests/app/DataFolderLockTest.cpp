// The lock of the user's data folders: who may take it, and the wait for it on the splash screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <thread>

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

// Runs `look` in a child process that permission bits stop, also when the test runs as root (the
// child gives up the capabilities that pass over them), and returns the text it gave; "" with a
// test failure when the child could not run it.
std::string AsAnOrdinaryUser(const std::function<std::string()>& look) {
  int pipe[2];
  if (::pipe(pipe) != 0) {
    ADD_FAILURE() << "no pipe";
    return {};
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe[0]);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2]{};
    if (::syscall(SYS_capget, &header, caps) != 0) ::_exit(2);
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
      const __u32 bit = 1u << (cap % 32);
      caps[cap / 32].effective &= ~bit;
      caps[cap / 32].permitted &= ~bit;
      caps[cap / 32].inheritable &= ~bit;
    }
    if (::syscall(SYS_capset, &header, caps) != 0) ::_exit(3);
    const std::string text = look();
    const bool written = ::write(pipe[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::_exit(written ? 0 : 4);
  }
  ::close(pipe[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  ::close(pipe[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended with status " << status;
  return text;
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

// A program makes the lock file and sets its file lock on it a moment later. A start that finds
// the file in between must not take a file lock on it to look, not even a shared one: the maker's
// own file lock would fail, the maker would go on unguarded, and a later start would take its lock
// for left over. The maker here keeps trying its file lock while starts find the file.
TEST_F(DataFolderLockTest, ALockMadeAMomentAgoIsNotTouchedByAStartThatFindsIt) {
  ASSERT_TRUE(QDir().mkpath(QFileInfo(LockPath()).absolutePath()));
  const QByteArray path = QFile::encodeName(LockPath());
  const int made = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(made, 0);
  std::atomic<bool> done{false};
  std::atomic<int> refused{0};
  std::thread maker([&] {
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    while (!done) {
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
      } else if (errno == EWOULDBLOCK) {
        ++refused;
      }
    }
    ::close(fd);
  });
  int starts = 0;
  int notHeld = 0;
  for (const auto until = std::chrono::steady_clock::now() + 1s;
       std::chrono::steady_clock::now() < until && refused == 0;) {
    ::futimens(made, nullptr);  // still a moment old
    DataFolderLock next(LockPath());
    if (next.TryTake() != State::Held) ++notHeld;
    ++starts;
  }
  done = true;
  maker.join();
  ::close(made);
  EXPECT_EQ(notHeld, 0) << "of " << starts << " starts";
  EXPECT_EQ(refused, 0) << "the maker's file lock was refused while " << starts
                        << " starts looked at its lock file";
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

// The user is told only what follows from what failed: each folder the session writes to under the
// company folder (the library folder for the workspace and the library copies, the sign-in's, the
// program's own for the trace settings and its logs folder) is looked at, whether or not the lock
// could be made. Each case runs in a data folder of its own, in a child that permission bits stop.
TEST_F(DataFolderLockTest, WhatIsSaidFollowsFromWhatCannotBeWritten) {
  struct Case {
    const char* what;
    std::function<void(const QString& company)> place;
    State state;
    const char* warning;  // %1: the company folder
  };
  const auto makeFolders = [](const QString& company, const QStringList& folders) {
    ASSERT_TRUE(QDir().mkpath(company));
    for (const QString& folder : folders) ASSERT_TRUE(QDir().mkpath(company + QLatin1Char('/') + folder));
  };
  const auto closeFolder = [](const QString& folder) {
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0500), 0);
  };
  const QStringList all = {QStringLiteral("FixtureLibrary"), QStringLiteral("PassGate"),
                           QStringLiteral("Rigwright/Logs")};
  const Case cases[] = {
      {"only the lock: the company folder cannot be written, every folder in it can",
       [&](const QString& company) {
         makeFolders(company, all);
         closeFolder(company);
       },
       State::Failed,
       "The data folder \"%1\" cannot be written: permission denied.\n"
       "A second start of Rigwright Studio will not wait for this one."},
      {"the company folder cannot be written and the sign-in's folder is not there yet",
       [&](const QString& company) {
         makeFolders(company, {QStringLiteral("FixtureLibrary"), QStringLiteral("Rigwright/Logs")});
         closeFolder(company);
       },
       State::Failed,
       "The data folder \"%1\" cannot be written: permission denied.\n"
       "This session's sign-in will not be kept, and a second start of Rigwright Studio will not wait "
       "for this one."},
      {"the company folder cannot be written and nothing is in it",
       [&](const QString& company) {
         makeFolders(company, {});
         closeFolder(company);
       },
       State::Failed,
       "The data folder \"%1\" cannot be written: permission denied.\n"
       "This session's workspace, sign-in, fixture library copies, logs and trace settings will not be "
       "kept, and a second start of Rigwright Studio will not wait for this one."},
      {"a file where the library folder goes; the lock is made",
       [&](const QString& company) {
         makeFolders(company, {});
         ASSERT_TRUE(WriteText(company + QStringLiteral("/FixtureLibrary"), "in the way"));
       },
       State::Taken,
       "The data folder \"%1/FixtureLibrary\" cannot be made: a file stands where a folder of its path "
       "should be.\nThis session's workspace and fixture library copies will not be kept."},
      {"a library folder that cannot be written; the lock is made",
       [&](const QString& company) {
         makeFolders(company, all);
         closeFolder(company + QStringLiteral("/FixtureLibrary"));
       },
       State::Taken,
       "The data folder \"%1/FixtureLibrary\" cannot be written: permission denied.\n"
       "This session's workspace and fixture library copies will not be kept."},
      {"a folder in the lock's place and a file where the logs' folder goes",
       [&](const QString& company) {
         makeFolders(company, {QStringLiteral("Rigwright.lock"), QStringLiteral("Rigwright")});
         ASSERT_TRUE(WriteText(company + QStringLiteral("/Rigwright/Logs"), "in the way"));
       },
       State::Failed,
       "The lock file \"%1/Rigwright.lock\" cannot be made: a folder is in its place. It is left as it "
       "is.\nThe data folder \"%1/Rigwright/Logs\" cannot be made: a file stands where a folder of its "
       "path should be.\nThis session's logs will not be kept, and a second start of Rigwright Studio will "
       "not wait for this one."},
      {"everything can be written or made", [&](const QString& company) { makeFolders(company, {}); },
       State::Taken, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString company = mFolder.filePath(QStringLiteral("%1/VelmoraCo").arg(++n));
    c.place(company);
    const std::string said = AsAnOrdinaryUser([&] {
      DataFolderLock lock(company + QStringLiteral("/Rigwright.lock"));
      const State state = lock.TryTake();
      return testing::PrintToString(state) + "\n" + lock.Warning().toStdString();
    });
    const std::string expected =
        testing::PrintToString(c.state) + "\n" +
        (*c.warning == '\0' ? std::string() : QString::fromUtf8(c.warning).arg(company).toStdString());
    EXPECT_EQ(said, expected);
    ::chmod(QFile::encodeName(company).constData(), 0700);
    ::chmod(QFile::encodeName(company + QStringLiteral("/FixtureLibrary")).constData(), 0700);
  }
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
