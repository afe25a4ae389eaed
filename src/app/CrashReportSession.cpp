/*
 * The session object sets up the crashreport client from the provider, starts it and applies the
 * tags, and its destructor closes it, so the client runs as long as the session exists. The free
 * functions pass breadcrumbs, messages and the user to that client. The program's numeric levels 1
 * to 3 are turned into the client's level names, and any other level is passed as none.
 */
#include "app/CrashReportSession.h"

#include <stdexcept>

#include "app/SentryConfigProvider.h"
#include "platform/CrashReport.h"

CrashReportSession::CrashReportSession(const sentry::SentryConfigurationProvider* provider) {
  if (provider == nullptr) throw std::invalid_argument("configuration provider is nullptr");
  crashreport::Options options;
  options.SetDebug(provider->IsDebug());
  options.SetDsn(provider->GetDsn());
  options.SetRelease(provider->GetRelease());
  options.SetDatabasePath(provider->GetDatabasePath());
  options.SetHandlerPath(provider->GetHandlerPath());
  options.SetEnvironment(provider->GetEnvironment());
  for (const std::string& attachment : provider->GetAttachments()) options.AddAttachment(attachment);
  if (crashreport::Init(options) != 0)
    throw std::runtime_error("sentry-native library initialization failed");
  // Tags are applied only after Init succeeded; when Init fails, the constructor throws before any
  // tag is set.
  for (const auto& [name, value] : provider->GetTags()) crashreport::SetTag(name, value);
}

CrashReportSession::~CrashReportSession() { crashreport::Close(); }

std::optional<std::string> CrashReportLevelValue(int level) {
  switch (level) {
    case 1:
      return "error";
    case 2:
      return "warning";
    case 3:
      return "info";
    default:
      return std::nullopt;
  }
}

void AddCrashBreadcrumb(const std::string& message, const std::string& category, int level) {
  crashreport::AddBreadcrumb("debug", message, category, CrashReportLevelValue(level));
}

void LogCrashReportMessage(const std::string& message) {
  crashreport::CaptureMessage("info", "sentry_wrapper_logger", message);
}

bool SetCrashReportUser(const sentry::SentryConfigurationProvider* provider) {
  if (provider == nullptr) return false;
  const sentry::SentryUser user = provider->GetUser();
  crashreport::User record;
  record.id = user.id;
  // An empty address leaves the record's ipAddress unset, while the id, email and user name are
  // always copied as they are.
  if (!user.ipAddress.empty()) record.ipAddress = user.ipAddress;
  record.email = user.email;
  record.userName = user.userName;
  crashreport::SetUser(record);
  return true;
}
