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
  for (const auto& [name, value] : provider->GetTags()) crashreport::SetTag(name, value);
}

CrashReportSession::~CrashReportSession() { crashreport::Close(); }
