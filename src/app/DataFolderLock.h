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
// it is, and a lock of a running process never is, however old it is. The lock file is made with
// mode 0600, and each folder made on the way to it with mode 0700; a folder that exists keeps its
// mode. Anything at the lock's path that is not a plain file (a symbolic link, dangling or not, a
// folder) is no lock: it is never followed, never removed, and the lock fails.
class DataFolderLock {
 public:
  enum class State {
    Taken,   // this object holds the lock
    Held,    // another running process holds it (or made it a moment ago and is about to)
    Failed,  // the lock file cannot be made (see Error() and Warning())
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
  // Why the last TryTake failed: a sentence naming the file or folder and the reason the system
  // gave ("the folder /x/VelmoraCo cannot be written: read-only file system").
  const QString& Error() const { return mError; }
  // The same for the user, with what follows from it: whether the data folder itself cannot be
  // written (then nothing of the session is kept there) or only the lock cannot be made; in
  // either case a second start will not wait for this one. Empty unless the last TryTake failed.
  const QString& Warning() const { return mWarning; }
  const QString& Path() const { return mPath; }
  // Gives the lock up; nothing happens when it is not held.
  void Release();

 private:
  bool TakeOverUnheldLock();
  State LockedByAnother();
  // The failure of a data folder that cannot be made or written: what, with the system's error.
  void FailFolder(const QString& folder, const QString& what, int error);
  // The failure of a lock that cannot be made in a data folder that can be written.
  void FailLock(const QString& reason);

  QString mPath;
  QLockFile mLock;
  QString mError;
  QString mWarning;
};

// The reason for the system's error number in a failure text: "read-only file system",
// "permission denied", ...
QString FolderErrorText(int error);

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
