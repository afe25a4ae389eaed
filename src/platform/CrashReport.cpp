// The local crash-report client: options, start, tags, reports written on a fatal signal, close.
#include "platform/CrashReport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

namespace crashreport {
namespace {

std::mutex gMutex;
CallRecorder gRecorder;
std::string gLastError;
bool gRunning = false;
Options gOptions;
std::vector<std::pair<std::string, std::string>> gTags;
std::optional<User> gUser;
std::vector<std::string> gBreadcrumbs;
std::string gReportFolder;

// The report text up to the cause line, rebuilt whenever a tag changes. The signal handler reads
// the current one without locking; earlier texts are kept until Close so that a handler that is
// reading one never sees it freed.
std::atomic<const std::string*> gReportHead{nullptr};
std::vector<std::unique_ptr<std::string>> gReportHeads;
// The report folder as a C string for the signal handler (set before the handlers are installed).
std::atomic<const char*> gReportFolderText{nullptr};

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction gPreviousActions[std::size(kFatalSignals)];

// The recorder is copied under the lock and called after the lock is released, so a recorder that
// calls back into the client (SetCallRecorder, for one) does not block on gMutex, which is not
// recursive.
void Record(const char* call) {
  CallRecorder recorder;
  {
    std::lock_guard lock(gMutex);
    recorder = gRecorder;
  }
  if (recorder) recorder(call);
}

// Appends the decimal digits of the value to the buffer; async-signal-safe.
char* AppendNumber(char* out, unsigned long long value) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) *out++ = digits[--count];
  return out;
}

// Short writes continue from where they stopped and EINTR retries; a zero write or any other error
// drops the rest silently.
void WriteAll(int fd, const char* text, size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, text, length);
    if (written <= 0) {
      if (written < 0 && errno == EINTR) continue;
      return;
    }
    text += written;
    length -= static_cast<size_t>(written);
  }
}

// Creates a new report file and writes the head and the cause; async-signal-safe. Gives the
// length of the path written into pathOut (0 on failure).
size_t WriteReportFile(const char* cause, size_t causeLength, char* pathOut, size_t pathCapacity) {
  const char* folder = gReportFolderText.load();
  const std::string* head = gReportHead.load();
  if (folder == nullptr || head == nullptr) return 0;
  const size_t folderLength = std::strlen(folder);
  // The 64 spare bytes cover the worst-case name: "/report-" (8), 20 time digits, "-", 20 pid
  // digits, "-", 2 attempt digits and ".txt" with its terminator (5), 57 bytes in all.
  if (folderLength + 64 > pathCapacity) return 0;
  // O_EXCL makes open fail with EEXIST when the name is taken; the attempt number then gives a
  // fresh name, up to 100 per second and pid. Any other error gives up.
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    char* out = pathOut;
    std::memcpy(out, folder, folderLength);
    out += folderLength;
    std::memcpy(out, "/report-", 8);
    out += 8;
    out = AppendNumber(out, static_cast<unsigned long long>(std::time(nullptr)));
    *out++ = '-';
    out = AppendNumber(out, static_cast<unsigned long long>(::getpid()));
    *out++ = '-';
    out = AppendNumber(out, attempt);
    // Five bytes copies the terminator too, so open receives a C string.
    std::memcpy(out, ".txt", 5);
    const int fd = ::open(pathOut, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return 0;
    }
    WriteAll(fd, head->data(), head->size());
    WriteAll(fd, "cause: ", 7);
    WriteAll(fd, cause, causeLength);
    WriteAll(fd, "\n", 1);
    ::close(fd);
    // The length counts ".txt" but not the terminator: folder "/r", time 5, pid 42, attempt 0
    // gives "/r/report-5-42-0.txt", where out stops at 16 and 16 + 4 = 20.
    return static_cast<size_t>(out - pathOut) + 4;
  }
  return 0;
}

void OnFatalSignal(int signal) {
  // For SIGSEGV (11) the cause becomes "signal 11", length 9. The length is passed, so no
  // terminator is needed, and the written path is not used.
  char cause[32] = "signal ";
  char* end = AppendNumber(cause + 7, static_cast<unsigned long long>(signal));
  char path[4096];
  WriteReportFile(cause, static_cast<size_t>(end - cause), path, sizeof path);
  // The handler was installed to run once; the signal raised again ends the process as usual.
  ::raise(signal);
}

// Under gMutex.
void RebuildReportHead() {
  // The whole text is built before the atomic store, so the handler sees either the previous head
  // or the complete new one, never a partial string.
  auto head = std::make_unique<std::string>();
  *head += "Rigwright crash report\n";
  *head += "release: " + gOptions.release + "\n";
  *head += "environment: " + gOptions.environment + "\n";
  *head += std::string("debug: ") + (gOptions.debug ? "true" : "false") + "\n";
  // Tags keep their insertion order; SetTag replaces a value in place, so a changed tag keeps its
  // position.
  for (const auto& [name, value] : gTags) *head += "tag: " + name + "=" + value + "\n";
  if (gUser) {
    *head += "user: id=" + gUser->id + ", ip_address=" + gUser->ipAddress.value_or("null") +
             ", email=" + gUser->email + ", username=" + gUser->userName + "\n";
  }
  // Breadcrumbs are written oldest first.
  for (const auto& breadcrumb : gBreadcrumbs) *head += "breadcrumb: " + breadcrumb + "\n";
  for (const auto& attachment : gOptions.attachments) *head += "attachment: " + attachment + "\n";
  gReportHead.store(head.get());
  gReportHeads.push_back(std::move(head));
}

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// ':' is admitted so the host may carry a port; nothing checks what follows it.
bool IsHostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '.' || c == '-' || c == ':';
}

// Only a regular file this process may execute passes; an empty path fails before stat is called.
bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// Each prefix that ends just before a '/' is created, then the whole path. Starting at 1 skips the
// leading '/', so "/a/b" makes "/a" and then "/a/b". Because EEXIST is tolerated, the final stat
// confirms the path is a directory and not a file of that name.
bool MakeFolders(const std::string& path) {
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

Options::Options() { Record("options_new"); }
void Options::SetDebug(bool on) {
  Record("set_debug");
  debug = on;
}
void Options::SetDsn(std::string text) {
  Record("set_dsn");
  dsn = std::move(text);
}
void Options::SetRelease(std::string text) {
  Record("set_release");
  release = std::move(text);
}
void Options::SetDatabasePath(std::string path) {
  Record("set_database_path");
  databasePath = std::move(path);
}
void Options::SetHandlerPath(std::string path) {
  Record("set_handler_path");
  handlerPath = std::move(path);
}
void Options::SetEnvironment(std::string text) {
  Record("set_environment");
  environment = std::move(text);
}
void Options::AddAttachment(std::string path) {
  Record("add_attachment");
  attachments.push_back(std::move(path));
}

bool IsValidDsn(std::string_view dsn) {
  size_t at = 0;
  // Only lower-case scheme prefixes are accepted.
  if (dsn.substr(0, 8) == "https://") {
    at = 8;
  } else if (dsn.substr(0, 7) == "http://") {
    at = 7;
  } else {
    return false;
  }
  // Exactly 32 characters must be lower-case hex; an upper-case digit or a short key fails here.
  for (size_t i = 0; i < 32; ++i, ++at) {
    if (at >= dsn.size() || !IsLowerHex(dsn[at])) return false;
  }
  if (at >= dsn.size() || dsn[at] != '@') return false;
  const size_t hostStart = ++at;
  while (at < dsn.size() && IsHostCharacter(dsn[at])) ++at;
  if (at == hostStart || at >= dsn.size() || dsn[at] != '/') return false;
  const size_t projectStart = ++at;
  while (at < dsn.size() && IsDigit(dsn[at])) ++at;
  // At least one digit must follow '/' and nothing may follow the digits, so a trailing '/' is
  // refused.
  return at > projectStart && at == dsn.size();
}

int Init(const Options& options) {
  Record("init");
  std::lock_guard lock(gMutex);
  std::string error;
  // The checks run in this order and the first failure is the one reported; no client state
  // changes until every check has passed.
  if (gRunning) {
    error = "the crash-report client already runs";
  } else if (!IsValidDsn(options.dsn)) {
    error = "the DSN is not valid";
  } else if (!IsExecutableFile(options.handlerPath)) {
    error = "the crash handler \"" + options.handlerPath + "\" is missing or not executable";
  } else if (options.databasePath.empty() || !MakeFolders(options.databasePath + "/reports")) {
    error = "the crash database folder \"" + options.databasePath + "\" cannot be created";
  }
  gLastError = error;
  if (!error.empty()) return 1;

  gOptions = options;
  gTags.clear();
  gReportFolder = options.databasePath + "/reports";
  gReportFolderText.store(gReportFolder.c_str());
  RebuildReportHead();
  struct sigaction action {};
  action.sa_handler = OnFatalSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESETHAND restores the default action on entry, so the handler's raise ends the process.
  // SA_NODEFER leaves the signal unblocked inside the handler, so that raise takes effect at once.
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (size_t i = 0; i < std::size(kFatalSignals); ++i)
    ::sigaction(kFatalSignals[i], &action, &gPreviousActions[i]);
  gRunning = true;
  return 0;
}

std::string LastError() {
  std::lock_guard lock(gMutex);
  return gLastError;
}

bool IsRunning() {
  std::lock_guard lock(gMutex);
  return gRunning;
}

void SetTag(const std::string& name, const std::string& value) {
  Record("set_tag");
  std::lock_guard lock(gMutex);
  if (!gRunning) return;
  for (auto& tag : gTags) {
    if (tag.first != name) continue;
    tag.second = value;
    RebuildReportHead();
    return;
  }
  gTags.emplace_back(name, value);
  RebuildReportHead();
}

void Close() {
  Record("close");
  std::lock_guard lock(gMutex);
  if (!gRunning) return;
  for (size_t i = 0; i < std::size(kFatalSignals); ++i)
    ::sigaction(kFatalSignals[i], &gPreviousActions[i], nullptr);
  // The atomics are cleared before the heads are freed, so a handler that starts afterwards finds
  // null and writes nothing.
  gReportHead.store(nullptr);
  gReportFolderText.store(nullptr);
  gReportHeads.clear();
  gTags.clear();
  gUser.reset();
  gBreadcrumbs.clear();
  gRunning = false;
}

void SetUser(const User& user) {
  Record("set_user");
  std::lock_guard lock(gMutex);
  if (!gRunning) return;
  gUser = user;
  RebuildReportHead();
}

void AddBreadcrumb(const std::string& type, const std::string& message, const std::string& category,
                   const std::optional<std::string>& level) {
  Record("add_breadcrumb");
  std::lock_guard lock(gMutex);
  if (!gRunning) return;
  // At the limit the oldest entry is dropped, keeping the newest kMaxBreadcrumbs.
  if (gBreadcrumbs.size() == kMaxBreadcrumbs) gBreadcrumbs.erase(gBreadcrumbs.begin());
  gBreadcrumbs.push_back("type=" + type + ", message=" + message + ", category=" + category +
                         ", level=" + level.value_or("null"));
  RebuildReportHead();
}

std::string CaptureMessage(const std::string& level, const std::string& logger, const std::string& message) {
  Record("capture_message");
  // The call is recorded before WriteReport takes gMutex, so the recorder runs without the lock.
  return WriteReport("message (level " + level + ", logger " + logger + "): " + message);
}

std::string WriteReport(std::string_view reason) {
  // Holding gMutex through the write keeps Close from freeing the head or folder text while the
  // file is being written.
  std::lock_guard lock(gMutex);
  if (!gRunning) return {};
  char path[4096];
  const size_t length = WriteReportFile(reason.data(), reason.size(), path, sizeof path);
  // A failed write returns length 0, which gives empty text.
  return std::string(path, length);
}

void SetCallRecorder(CallRecorder recorder) {
  std::lock_guard lock(gMutex);
  gRecorder = std::move(recorder);
}

}  // namespace crashreport
