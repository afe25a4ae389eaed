// The lock of the user's data folders: who may take it, and the wait for it on the splash screen.
#include <gtest/gtest.h>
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
#include <chrono>
#include <filesystem>
#include <functional>

#include "AppTestSupport.h"
#include "app/DataFolderLock.h"

namespace {

using rw::app::DataFolderLock;
using rw::app::WaitOutcome;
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
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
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
