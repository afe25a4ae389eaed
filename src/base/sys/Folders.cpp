// Folder lookups, separator rules and folder creation.
#include "base/sys/Folders.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Text.h"

namespace sys {
namespace {

// Folders made here can be read, written and searched by their owner only; the umask can only
// remove bits from this mode.
constexpr mode_t kOwnFolderMode = 0700;

template <typename Char>
bool IsSeparator(Char c) {
  // Both slash kinds count, so paths written with backslashes are accepted.
  return c == Char('/') || c == Char('\\');
}

template <typename Char>
std::basic_string<Char> CollapseSeparators(std::basic_string_view<Char> path, Char target) {
  std::basic_string<Char> out;
  out.reserve(path.size());
  bool previousWasSeparator = false;
  for (const Char c : path) {
    const bool separator = IsSeparator(c);
    if (!separator) {
      out.push_back(c);
    } else if (!previousWasSeparator) {
      out.push_back(target);
    }
    previousWasSeparator = separator;
  }
  return out;
}

bool IsAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  // HOME is used only when it is absolute; otherwise the password entry of the real user id is
  // tried, and empty text is returned when neither gives an absolute folder.
  if (IsAbsolute(home)) return home;
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r keeps the entry's strings in this buffer; an entry too large for it makes the call
  // fail and the result empty.
  char buffer[4096];
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      IsAbsolute(found->pw_dir)) {
    return found->pw_dir;
  }
  return {};
}

// The XDG data home without a trailing separator; empty when it cannot be named.
std::string DataHome() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored and the home folder's .local/share is used instead.
  if (IsAbsolute(xdg)) return ToForwardSlashes(xdg);
  const std::string home = HomeFolder();
  if (home.empty()) return {};
  return ToForwardSlashes(home + "/.local/share");
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool IsFolder(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string ToForwardSlashes(std::string_view path) { return CollapseSeparators<char>(path, '/'); }
std::u16string ToForwardSlashes(std::u16string_view path) { return CollapseSeparators<char16_t>(path, u'/'); }
// Same result as ToForwardSlashes, since '/' is the native separator here.
std::string ToNativeSeparators(std::string_view path) { return CollapseSeparators<char>(path, '/'); }
std::u16string ToNativeSeparators(std::u16string_view path) { return CollapseSeparators<char16_t>(path, u'/'); }

std::string GetAppDataFolder() {
  std::string folder = DataHome();
  if (folder.empty()) return folder;
  // Adds the trailing '/' that DataHome leaves off; the wide form below has none.
  if (folder.back() != '/') folder.push_back('/');
  return folder;
}

std::u16string GetAppDataFolderW() {
  const std::string folder = DataHome();
  if (folder.empty()) return {};
  return rw::text::FromUtf8OrAnsi(WithoutTrailingSlash(folder));
}

bool CreateOwnerOnlyFile(std::string_view path, int& error) {
  const std::string name(path);
  // O_EXCL fails when the name exists and O_NOFOLLOW refuses a symbolic link as the last part, so
  // no existing file is opened.
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
  // fchmod sets 0600 again, since the umask reduces the mode passed to open.
  const bool made = fd >= 0 && ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
  error = made ? 0 : errno;
  if (fd >= 0) ::close(fd);
  return made;
}

bool CreateDirectoryTree(std::string_view folder) {
  int error = 0;
  return CreateDirectoryTree(folder, error);
}

bool CreateDirectoryTree(std::string_view folder, int& error) {
  const std::string path = ToNativeSeparators(folder);
  if (path.empty()) {
    error = ENOENT;
    return false;
  }
  // Create each prefix that ends before a separator, then the whole path.
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    const std::string prefix = path.substr(0, i);
    if (::mkdir(prefix.c_str(), kOwnFolderMode) == 0) continue;
    const int made = errno;
    // An existing folder counts as success whatever mkdir reported, so a second run over a tree it
    // already made succeeds.
    if (IsFolder(prefix)) continue;
    // Something that is not a folder stands there (mkdir says only that the name is taken).
    error = made == EEXIST ? ENOTDIR : made;
    return false;
  }
  if (IsFolder(path)) return true;
  error = ENOTDIR;
  return false;
}

bool CreateDirectoryTree(std::u16string_view folder) {
  try {
    // A conversion error surfaces as std::range_error and becomes a plain false.
    return CreateDirectoryTree(rw::text::EncodeUtf8(folder));
  } catch (const std::range_error&) {
    return false;  // a lone surrogate names no path
  }
}

std::string GetExecutablePath() {
  std::string buffer(256, '\0');
  for (;;) {
    // readlink adds no terminator and cuts without warning, so a result that fills the buffer may
    // be cut; the buffer is doubled and the link read again until the result is shorter.
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);  // no length limit: grow until the path fits
  }
}

std::string GetExecutableFolder() {
  const std::string path = GetExecutablePath();
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  // The folder without its trailing slash: "/usr/bin/app" gives "/usr/bin", and an executable in
  // the root gives "".
  return path.substr(0, slash);
}

const char* GetExecutableFolderBuffer() {
  // Computed once per process, so the returned pointer stays valid while the process runs.
  static const std::string folder = GetExecutableFolder();
  return folder.c_str();
}

std::string GetParentFolder(std::string_view path) {
  std::string_view body = path;
  // One trailing separator is ignored, so "a/b/" and "a/b" both give "a/"; a path without a
  // separator gives "".
  if (!body.empty() && IsSeparator(body.back())) body.remove_suffix(1);
  for (std::size_t i = body.size(); i > 0; --i) {
    if (IsSeparator(body[i - 1])) return std::string(path.substr(0, i));
  }
  return {};
}

bool GetSpecialFolder(int kind, std::string& out) {
  std::string folder;
  if (kind == kCommonAppData) {
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    // Only the first entry of the colon-separated list is used; when the variable is unset or
    // empty, a default list stands in.
    std::string first = (dirs != nullptr && *dirs != '\0') ? std::string(dirs) : "/usr/local/share/:/usr/share/";
    first = first.substr(0, first.find(':'));
    if (!IsAbsolute(first.c_str())) return false;
    folder = WithoutTrailingSlash(ToForwardSlashes(first));
  } else if (kind == kLocalAppData) {
    folder = WithoutTrailingSlash(DataHome());
    if (folder.empty()) return false;
  } else {
    return false;
  }
  // A missing folder is created, and a failure to create it fails the lookup with `out` unchanged.
  if (!CreateDirectoryTree(folder)) return false;
  out = folder;
  return true;
}

bool FileExists(std::string_view path) {
  struct stat st{};
  // True for any kind of entry, folders included; stat follows links, so a link to nothing gives
  // false.
  return ::stat(std::string(path).c_str(), &st) == 0;
}

// Only the last part is created, unlike CreateDirectoryTree, and an existing folder gives false.
bool CreateFolder(std::string_view path) { return ::mkdir(std::string(path).c_str(), kOwnFolderMode) == 0; }

}  // namespace sys
