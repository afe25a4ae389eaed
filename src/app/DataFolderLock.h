// One running program per user's data: the lock that a start takes before it writes anything
// under the organisation's data folder, and the wait on the splash screen while another program
// holds it.
#pragma once

#include <QLockFile>
#include <QString>
#include <QStringList>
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
  // What the user is told of the data folders after the last TryTake, line by line: why the lock
  // failed, each folder the session writes to under the lock's folder (the fixture library's, the
  // sign-in's, the program's and its logs') that cannot be made or written and why, then what
  // follows: which parts of the session will not be kept and, when the lock failed, that a second
  // start will not wait for this one. Only what failed is said: a lock that cannot be made in a
  // folder whose own folders can all be written says just that a second start will not wait.
  // Empty when the lock was taken and every folder can be written, and while another holds it.
  const QString& Warning() const { return mWarning; }
  const QString& Path() const { return mPath; }
  // Gives the lock up; nothing happens when it is not held.
  void Release();

 private:
  State LockedByAnother();
  // Taken: what cannot be kept is said all the same.
  State Took();
  // The failure of a data folder that cannot be made or written: what, with the system's error.
  void FailFolder(const QString& folder, const QString& what, int error);
  // The failure of a lock that cannot be made in a data folder that can be written.
  void FailLock(const QString& reason);
  // Sets the warning: the lines given, a line for each folder of the session that cannot be made
  // or written (but for one at or above the folder `said`, which a line given names), and what
  // follows.
  void Explain(QStringList lines, bool lockFailed, const QString& said);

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
