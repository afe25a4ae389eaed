// Account data folder and file operations on POSIX calls.
#include "webapi/AccountFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>

#include "base/sys/AtomicFile.h"
#include "base/sys/Folders.h"
#include "webapi/AddressPolicy.h"

extern char** environ;

namespace velmora::pass_gate {

namespace {

// An open descriptor that closes itself.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : mFd(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : mFd(std::exchange(other.mFd, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      if (mFd >= 0) ::close(mFd);
      mFd = std::exchange(other.mFd, -1);
    }
    return *this;
  }
  ~FileDescriptor() {
    if (mFd >= 0) ::close(mFd);
  }
  int Get() const { return mFd; }
  bool Valid() const { return mFd >= 0; }

 private:
  int mFd;
};

enum class OpenOutcome { kOpened, kMissing, kFailed };

// Opens an existing file for reading and writing and takes an exclusive lock on it, retrying as
// the header says. kMissing at once when the file does not exist.
OpenOutcome OpenLocked(const std::string& path, FileDescriptor& out) {
  for (int attempt = 1; attempt <= kFileOpenAttempts; ++attempt) {
    FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
    if (!fd.Valid() && errno == ENOENT) return OpenOutcome::kMissing;
    if (fd.Valid() && ::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0) {
      out = std::move(fd);
      return OpenOutcome::kOpened;
    }
    if (attempt < kFileOpenAttempts) std::this_thread::sleep_for(std::chrono::milliseconds(kFileOpenRetryMs));
  }
  return OpenOutcome::kFailed;
}

std::mutex gOpenerMutex;
UrlOpener gOpener;

void SpawnXdgOpen(const std::string& url) {
  std::string program = "xdg-open";
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return;
  // Reap the helper when it ends, without holding up the caller.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

std::string AccountDataFolder() {
  const std::string base = sys::GetAppDataFolder();
  if (base.empty()) return {};
  return base + "VelmoraCo/PassGate/";
}

std::string SessionFilePath() { return AccountDataFolder() + "SESSION"; }

std::string AvatarFilePath() { return AccountDataFolder() + "avatar"; }

bool FileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool EnsureFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  return errno == EEXIST && FolderExists(path);
}

bool CreateFolders(const std::string& path) {
  // The root needs no creating: start looking for separators after a leading "/".
  std::size_t cut = path.find('/', 1);
  while (cut != std::string::npos) {
    if (!EnsureFolder(path.substr(0, cut))) return false;
    cut = path.find('/', cut + 1);
  }
  return true;
}

std::string ReadTextFile(const std::string& path) {
  if (!FileExists(path)) return {};
  FileDescriptor fd;
  if (OpenLocked(path, fd) != OpenOutcome::kOpened) return {};
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
      info.st_size > kMaxTextFileSize) {
    return {};
  }
  std::string content(static_cast<std::size_t>(info.st_size), '\0');
  constexpr std::size_t kChunk = 8192;
  std::size_t total = 0;
  while (total < content.size()) {
    const ssize_t got = ::read(fd.Get(), content.data() + total, std::min(kChunk, content.size() - total));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return {};  // an error, or the file shrank under us
    total += static_cast<std::size_t>(got);
  }
  return content;
}

bool WriteTextFile(const std::string& path, const std::string& content) {
  // Hold the lock on the current file while its replacement is written and renamed into place,
  // so a reader sees either the old or the new content, never a mixture.
  FileDescriptor fd;
  if (OpenLocked(path, fd) == OpenOutcome::kFailed) return false;
  std::string ignored;  // failures are reported by the result only
  return sys::WriteFileAtomically(path, content, ignored, sys::NewFileMode::kOwnerOnly);
}

void DeleteFileUtf8(const std::string& path) { ::unlink(path.c_str()); }

void DeleteFolderContents(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    ::unlink((folder + entry->d_name).c_str());  // fails for a subfolder, which stays
  }
  ::closedir(dir);
}

void RemoveFolder(const std::string& folder) { ::rmdir(folder.c_str()); }

std::string SystemErrorText() {
  const int error = errno;
  if (error == 0) return {};
  char buffer[256] = {};
  return strerror_r(error, buffer, sizeof buffer);
}

void OpenUrlInBrowser(const std::string& url) {
  if (!IsPermittedAddress(url)) return;
  UrlOpener opener;
  {
    std::lock_guard lock(gOpenerMutex);
    opener = gOpener;
  }
  if (opener) {
    opener(url);
    return;
  }
  SpawnXdgOpen(url);
}

UrlOpener SetUrlOpener(UrlOpener opener) {
  std::lock_guard lock(gOpenerMutex);
  return std::exchange(gOpener, std::move(opener));
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool WriteWholeFile(const std::string& path, const std::string& content) {
  std::string ignored;
  return sys::WriteFileAtomically(path, content, ignored, sys::NewFileMode::kOwnerOnly);
}

}  // namespace velmora::pass_gate
