// Whole-file replacement through a temporary file and a rename, keeping the file's mode and the
// links that lead to it.
#include "platform/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

namespace sys {
namespace {

// Links followed before a chain counts as a loop; the kernel's own limit.
constexpr int kMaxLinks = 40;
// A link text longer than this names no path the system could open.
constexpr std::size_t kMaxLinkText = 1u << 16;
// How much of the file's name a temporary file's name repeats, leaving room for the suffix
// within the system's limit of 255 bytes.
constexpr std::size_t kMaxTemporaryStem = 200;
constexpr int kTemporaryNameAttempts = 100;
// The random part of a temporary file's name: letters and digits.
constexpr std::size_t kTemporarySuffixLength = 8;

// The file a save writes: the end of the chain of links that starts at the path.
struct SaveTarget {
  std::string path;
  bool exists = false;
  struct stat status {};
};

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

std::string ErrnoText(const std::string& what, const std::string& path, int code) {
  return what + " " + Quoted(path) + ": " + std::strerror(code);
}

// The folder part of the path with its trailing "/"; empty when the path has no "/".
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool ReadLink(const std::string& path, std::size_t sizeHint, std::string& text) {
  std::string buffer(std::clamp<std::size_t>(sizeHint, 64, kMaxLinkText) + 1, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return false;
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      text = std::move(buffer);
      return true;
    }
    // The link grew since it was looked at, or the hint was short: try again with more room.
    if (buffer.size() > kMaxLinkText) {
      errno = ENAMETOOLONG;
      return false;
    }
    buffer.resize(buffer.size() * 2);
  }
}

bool ResolveSaveTarget(const std::string& path, SaveTarget& target, std::string& error) {
  std::string current = path;
  for (int links = 0;; ++links) {
    struct stat status {};
    if (::lstat(current.c_str(), &status) != 0) {
      if (errno != ENOENT) {
        error = ErrnoText("cannot look at", current, errno);
        return false;
      }
      // A new file, or the missing end of a chain of links: the save creates it.
      target.path = current;
      target.exists = false;
      return true;
    }
    if (S_ISLNK(status.st_mode)) {
      if (links == kMaxLinks) {
        error = ErrnoText("cannot follow the links from", path, ELOOP);
        return false;
      }
      std::string text;
      if (!ReadLink(current, static_cast<std::size_t>(status.st_size), text)) {
        error = ErrnoText("cannot read the link", current, errno);
        return false;
      }
      if (text.empty()) {
        error = "the link " + Quoted(current) + " names nothing";
        return false;
      }
      // A relative link names its target from the folder that holds the link.
      current = text.front() == '/' ? text : FolderOf(current) + text;
      continue;
    }
    if (S_ISDIR(status.st_mode)) {
      error = "cannot save over the folder " + Quoted(current);
      return false;
    }
    if (!S_ISREG(status.st_mode)) {
      error = "cannot save over " + Quoted(current) + ": it is not a regular file";
      return false;
    }
    // A rename would replace a write-protected file that a plain write could not change.
    if (::faccessat(AT_FDCWD, current.c_str(), W_OK, AT_EACCESS) != 0) {
      error = ErrnoText("may not write", current, errno);
      return false;
    }
    target.path = current;
    target.exists = true;
    target.status = status;
    return true;
  }
}

std::string RandomSuffix() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  std::string suffix(kTemporarySuffixLength, 'x');
  for (char& c : suffix) c = kLetters[pick(generator)];
  return suffix;
}

// The part of the target's name that its temporary files repeat.
std::string TemporaryStem(const std::string& targetPath) {
  return targetPath.substr(FolderOf(targetPath).size(), kMaxTemporaryStem);
}

// True when the name is one that CreateTemporaryFile gives a temporary file of a target with this
// stem: "." + stem + "." + eight letters or digits.
bool IsTemporaryNameOf(std::string_view name, std::string_view stem) {
  if (name.size() != stem.size() + 2 + kTemporarySuffixLength || name.front() != '.' ||
      name.substr(1, stem.size()) != stem || name[stem.size() + 1] != '.') {
    return false;
  }
  const std::string_view suffix = name.substr(stem.size() + 2);
  return std::all_of(suffix.begin(), suffix.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

// True when the path still names the file open on fd (it was neither removed nor replaced).
bool StillNamed(int fd, const std::string& path) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

// Removes the temporary files that saves of this target left behind when they were killed before
// their rename. A save holds a lock on its temporary file from its creation to its rename, so a
// file of our naming that nobody holds is a leftover. Only regular files of the user's own are
// removed, never what a link leads to; whatever cannot be looked at or removed is left alone (the
// save goes on).
void RemoveStaleTemporaryFiles(const SaveTarget& target) {
  const std::string folder = FolderOf(target.path);
  const std::string stem = TemporaryStem(target.path);
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsTemporaryNameOf(entry->d_name, stem)) continue;
    const std::string path = folder + entry->d_name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && StillNamed(fd, path)) {
      ::unlink(path.c_str());
    }
    ::close(fd);
  }
  ::closedir(dir);
}

// Creates a hidden temporary file beside the target and locks it, so that no other save takes it
// for a leftover while it is written. It starts private when it will take the mode of an existing
// file or when a new file is to be the owner's alone; otherwise a new file's 0666 is cut down by
// the umask (and a folder's default access list) as for any file the user creates.
int CreateTemporaryFile(const SaveTarget& target, NewFileMode newFileMode, std::string& temporaryPath,
                        std::string& error) {
  const std::string folder = FolderOf(target.path);
  const std::string stem = TemporaryStem(target.path);
  const mode_t mode = target.exists || newFileMode == NewFileMode::kOwnerOnly ? 0600 : 0666;
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    temporaryPath = folder + "." + stem + "." + RandomSuffix();
    const int fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) {
      if (errno != EEXIST) break;
      continue;
    }
    // Another save's clean-up may have taken the new file for a leftover in the moment before the
    // lock: then it is gone (or locked by that clean-up), and another name is tried.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && StillNamed(fd, temporaryPath)) return fd;
    ::close(fd);
  }
  error = ErrnoText("cannot create a temporary file for", target.path, errno);
  return -1;
}

bool TryChangeOwner(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group) == 0; }

// Gives the temporary file the old file's group and owner where the system allows it, then its
// permission bits. A user may hand a file only to a group of their own and only the administrator
// may give it away; otherwise the file keeps the user's. Changing owners clears the set-id bits,
// so the mode comes last.
bool KeepOwnerAndMode(int fd, const struct stat& old) {
  if (old.st_gid != ::getegid()) TryChangeOwner(fd, static_cast<uid_t>(-1), old.st_gid);
  if (old.st_uid != ::geteuid()) TryChangeOwner(fd, old.st_uid, static_cast<gid_t>(-1));
  return ::fchmod(fd, old.st_mode & 07777) == 0;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Flushes the folder, so that the renamed entry survives a crash. The new file is in place
// whether or not this succeeds (some file systems cannot flush a folder).
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string& error,
                         NewFileMode newFileMode) {
  error.clear();
  if (path.empty() || path.back() == '/') {
    error = Quoted(path) + " names no file";
    return false;
  }
  SaveTarget target;
  if (!ResolveSaveTarget(path, target, error)) return false;
  RemoveStaleTemporaryFiles(target);
  std::string temporaryPath;
  const int fd = CreateTemporaryFile(target, newFileMode, temporaryPath, error);
  if (fd < 0) return false;
  // A second descriptor of the same open file keeps the lock after fd is closed, until the
  // temporary file has its final name.
  const int lock = ::dup(fd);

  // A failure names the file being saved, the one the user knows; the temporary file is an
  // inner detail and is gone again by the time the caller reports the failure.
  bool ok = true;
  if (target.exists && !KeepOwnerAndMode(fd, target.status)) {
    error = ErrnoText("cannot keep the mode of", target.path, errno);
    ok = false;
  } else if (!WriteAll(fd, bytes)) {
    error = ErrnoText("cannot write", target.path, errno);
    ok = false;
  } else if (::fsync(fd) != 0) {
    error = ErrnoText("cannot flush", target.path, errno);
    ok = false;
  }
  // close reports write errors that the file system kept back until then (say, a full quota).
  if (::close(fd) != 0 && ok) {
    error = ErrnoText("cannot write", target.path, errno);
    ok = false;
  }
  if (ok && ::rename(temporaryPath.c_str(), target.path.c_str()) != 0) {
    error = ErrnoText("cannot replace", target.path, errno);
    ok = false;
  }
  if (!ok) ::unlink(temporaryPath.c_str());
  if (lock >= 0) ::close(lock);
  if (!ok) return false;
  SyncFolder(FolderOf(target.path));
  return true;
}

}  // namespace sys
