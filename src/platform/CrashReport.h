// The crash-report client: a small local stand-in for a crash-reporting kit. The program gives it
// options (DSN, release, environment, database folder, handler, attachments), starts it, adds tags
// and closes it. While it runs, a fatal signal writes a report with what the program knew at that
// moment (release, environment, tags, the attachments' paths, the signal) into the database
// folder's "reports" subfolder; nothing is sent anywhere.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace crashreport {

// The values the client is started with.
class Options {
 public:
  Options();

  void SetDebug(bool on);
  void SetDsn(std::string dsn);
  void SetRelease(std::string release);
  void SetDatabasePath(std::string path);
  void SetHandlerPath(std::string path);
  void SetEnvironment(std::string environment);
  void AddAttachment(std::string path);

  bool debug = false;
  std::string dsn;
  std::string release;
  std::string databasePath;
  std::string handlerPath;
  std::string environment;
  std::vector<std::string> attachments;
};

// Whether the text is a DSN the client accepts: "http" or "https", "://", a public key of 32
// lower-case hexadecimal digits, "@", a host (letters, digits, ".", "-", optionally ":port"), "/"
// and a decimal project id.
bool IsValidDsn(std::string_view dsn);

// Starts the client. Returns 0 on success; non-zero, with the reason in LastError(), when the DSN
// is not valid, the handler is missing or not executable, the database folder cannot be created,
// or the client already runs. A refused start changes nothing.
int Init(const Options& options);
// Why the last Init failed; empty after a successful one.
std::string LastError();
// Whether the client runs (between a successful Init and Close).
bool IsRunning();
// Sets a tag written into every later report; ignored while the client does not run.
void SetTag(const std::string& name, const std::string& value);
// Stops the client: later fatal signals are no longer recorded. Harmless when it does not run.
void Close();

// The user written into later reports; an absent IP address is written as "null". Ignored while
// the client does not run.
struct User {
  std::string id;
  std::optional<std::string> ipAddress;
  std::string email;
  std::string userName;
};
void SetUser(const User& user);

// Adds a breadcrumb (kept in later reports, the newest kMaxBreadcrumbs); an absent level is
// written as "null". Ignored while the client does not run.
inline constexpr std::size_t kMaxBreadcrumbs = 100;
void AddBreadcrumb(const std::string& type, const std::string& message, const std::string& category,
                   const std::optional<std::string>& level);

// Writes a message event (a report whose cause is the logger and message, at the level) and gives
// its path; empty text when the client does not run or the file could not be written.
std::string CaptureMessage(const std::string& level, const std::string& logger, const std::string& message);

// Writes a report now, as a fatal signal would, with the reason as its cause; gives the report's
// path, or empty text when the client does not run or the file could not be written.
std::string WriteReport(std::string_view reason);

// Every call of the client (its name: "options_new", "set_debug", "set_dsn", "set_release",
// "set_database_path", "set_handler_path", "set_environment", "add_attachment", "init",
// "set_tag", "close") is handed to the recorder when one is set; tests see the order of calls.
// A null recorder stops recording.
using CallRecorder = std::function<void(const std::string& call)>;
void SetCallRecorder(CallRecorder recorder);

}  // namespace crashreport
