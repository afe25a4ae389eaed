// The crash-report session: its existence means the crash-report client runs; destroying it
// closes the client. Configured once from a provider.
#pragma once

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
