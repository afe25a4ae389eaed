// Bounded reading of whole regular files.
#include "platform/FileRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sys {

namespace {

// Closes the descriptor on every way out.
class FileDescriptor {
 public:
  // Takes ownership of a descriptor from ::open; a negative value from a failed open is kept so
  // that Get() can report it, and is never closed.
  explicit FileDescriptor(int fd) : mFd(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (mFd >= 0) ::close(mFd);
  }
  int Get() const { return mFd; }

 private:
  int mFd;
};

std::string TooLargeText(std::uint64_t maxBytes) {
  return "the file is larger than " + std::to_string(maxBytes) + " bytes, the most that is read";
}

// Clearing `bytes` here means no refusal hands out part of a file, even when the limit is crossed
// or a read fails after some chunks were appended.
FileReadStatus Refuse(FileReadStatus status, std::string text, std::string& bytes, std::string& reason) {
  bytes.clear();
  reason = std::move(text);
  return status;
}

}  // namespace

FileReadStatus ReadWholeFile(const std::string& path, std::uint64_t maxBytes, std::string& bytes,
                             std::string& reason) {
  // Both outputs are cleared first, so nothing from an earlier call stays behind on any path.
  bytes.clear();
  reason.clear();
  // Non-blocking, so that opening a pipe without a writer returns at once; its type refuses it.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.Get() < 0) {
    // A folder is refused either here, when the open itself fails with EISDIR, or by the type
    // check after fstat when the open succeeds.
    if (errno == EISDIR)
      return Refuse(FileReadStatus::kFolder, "the path names a folder, not a file", bytes, reason);
    // ENOTDIR means a component of the path is a file, so nothing can exist at the path.
    const bool missing = errno == ENOENT || errno == ENOTDIR;
    return Refuse(missing ? FileReadStatus::kNotFound : FileReadStatus::kCannotOpen,
                  std::string("the file cannot be opened: ") + std::strerror(errno), bytes, reason);
  }
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0) {
    return Refuse(FileReadStatus::kReadError, std::string("the file cannot be read: ") + std::strerror(errno),
                  bytes, reason);
  }
  if (S_ISDIR(info.st_mode)) {
    return Refuse(FileReadStatus::kFolder, "the path names a folder, not a file", bytes, reason);
  }
  if (!S_ISREG(info.st_mode)) {
    return Refuse(FileReadStatus::kNotRegular, "the path names a device, pipe or socket, not a regular file",
                  bytes, reason);
  }
  // Checked against the size known before reading: with a limit of 100, a 101-byte file is refused
  // without a single read.
  if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > maxBytes) {
    return Refuse(FileReadStatus::kTooLarge, TooLargeText(maxBytes), bytes, reason);
  }
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  // The size may change while the file is read (or be 0 for generated files): read to its end,
  // one byte past the limit at most.
  char chunk[65536];
  for (;;) {
    const std::uint64_t left = maxBytes - bytes.size();
    // Asks for at most one byte more than the limit allows: with maxBytes 100 and 0 bytes read,
    // `left` is 100 and `want` is 101, so a file that grew is noticed after at most maxBytes + 1
    // bytes.
    const std::size_t want = left < sizeof chunk ? static_cast<std::size_t>(left) + 1 : sizeof chunk;
    const ssize_t got = ::read(file.Get(), chunk, want);
    if (got < 0) {
      // A read interrupted by a signal is retried, not reported.
      if (errno == EINTR) continue;
      return Refuse(FileReadStatus::kReadError,
                    std::string("the file cannot be read: ") + std::strerror(errno), bytes, reason);
    }
    // A read of 0 marks the end of the file; only this way out returns kRead.
    if (got == 0) return FileReadStatus::kRead;
    bytes.append(chunk, static_cast<std::size_t>(got));
    if (bytes.size() > maxBytes)
      return Refuse(FileReadStatus::kTooLarge, TooLargeText(maxBytes), bytes, reason);
  }
}

}  // namespace sys
