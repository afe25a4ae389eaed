// The crash-report session: its existence means the crash-report client runs; destroying it
// closes the client. Configured once from a provider.
#pragma once

#include <optional>
#include <string>

namespace sentry {
class SentryConfigurationProvider;
}

class CrashReportSession {
 public:
  // Configures and starts the client from the provider: debug flag, DSN, release, database path,
  // handler path, environment, attachments, start, then the tags in list order. Throws
  // std::invalid_argument("configuration provider is nullptr") for a null provider and
  // std::runtime_error("sentry-native library initialization failed") when the client refuses
  // to start.
  explicit CrashReportSession(const sentry::SentryConfigurationProvider* provider);
  ~CrashReportSession();

  CrashReportSession(const CrashReportSession&) = delete;
  CrashReportSession& operator=(const CrashReportSession&) = delete;
};

// The client's value for a level: 1 "error", 2 "warning", 3 "info"; nothing (the client's null)
// for any other level.
std::optional<std::string> CrashReportLevelValue(int level);
// Adds a breadcrumb of type "debug" with the message, the level's value and the category.
void AddCrashBreadcrumb(const std::string& message, const std::string& category, int level);
// Captures a message event of level info from the logger "sentry_wrapper_logger".
void LogCrashReportMessage(const std::string& message);
// Sets the reports' user from the provider's user record (an empty IP address becomes the
// client's null); false, with nothing set, for a null provider.
bool SetCrashReportUser(const sentry::SentryConfigurationProvider* provider);
