// One running program per user's data: the lock that a start takes before it writes anything
// under the organisation's data folder, and the wait on the splash screen while another program
// holds it.
#pragma once

#include <QLockFile>
#include <QString>
#include <chrono>

class QSplashScreen;

namespace rw::app {

// The text said on stderr and on the splash screen while another program holds the lock.
QString DataFolderWaitText();

// A lock file beside the user's data folders. It is held by a running process (Qt's QLockFile
// keeps a file lock on it); a lock whose process has ended is taken over, however young or old
// it is, and a lock of a running process never is, however old it is.
class DataFolderLock {
 public:
  enum class State {
    Taken,   // this object holds the lock
    Held,    // another running process holds it
    Failed,  // the lock file cannot be made (see Error())
  };

  explicit DataFolderLock(const QString& path);
  DataFolderLock(const DataFolderLock&) = delete;
  DataFolderLock& operator=(const DataFolderLock&) = delete;
  // Releases the lock when it is held.
  ~DataFolderLock();

  // "VelmoraCo/Rigwright.lock" in the per-user application-data folder: one lock for the
  // program's settings and logs, the fixture library and the account session, which all live
  // under "VelmoraCo". Empty when there is no application-data folder.
  static QString DefaultPath();

  // Tries once, without waiting; makes the lock's folder when it is missing. Taken again when
  // this object holds it already. Failed also for an empty path.
  State TryTake();
  // Why the last TryTake failed: a sentence naming the file.
  const QString& Error() const { return mError; }
  const QString& Path() const { return mPath; }
  // Gives the lock up; nothing happens when it is not held.
  void Release();

 private:
  bool TakeOverUnheldLock();

  QString mPath;
  QLockFile mLock;
  QString mError;
};

// How a wait for the lock ended.
enum class WaitOutcome {
  Taken,   // the lock is held now
  GaveUp,  // the user chose Quit or closed the splash screen, or the application was told to quit
  Failed,  // the lock file could not be made any more (see the lock's Error())
};

// Waits, with the event loop running, for a lock that another process holds: shows the wait text
// and a "Quit" button (object names "DataFolderWaitText" and "DataFolderWaitQuit") on the splash
// screen and tries again every interval. A click on the splash screen does not hide it while it
// waits. The text and the button are removed before it returns.
WaitOutcome WaitForDataFolderLock(DataFolderLock& lock, QSplashScreen& splash,
                                  std::chrono::milliseconds interval);

}  // namespace rw::app
