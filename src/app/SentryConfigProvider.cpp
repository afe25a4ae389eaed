/*
 * Computes each crash-report setting from the global settings, the deployment configuration and
 * the program's folders. Nothing is cached, so a changed machine id or configuration shows up on
 * the next call.
 */
#include "app/SentryConfigProvider.h"

#include "app/ShellConfig.h"
#include "app/Version.h"
#include "base/settings/GlobalSettings.h"
#include "base/sys/Folders.h"

namespace sentry {

bool SentryConfigProvider::IsDebug() const { return false; }

SentryUser SentryConfigProvider::GetUser() const {
  SentryUser user;
  user.id = GlobalSettings::value<QString>("MachineId").toStdString();
  return user;
}

std::string SentryConfigProvider::GetDsn() const { return rw::app::CrashReportDsn(); }

std::string SentryConfigProvider::GetEnvironment() const { return "public"; }

std::string SentryConfigProvider::GetDatabasePath() const {
  // The application-data folder is joined without a separator, so it must already end in one; the
  // handler path below adds its own slash to the executable folder.
  return sys::GetAppDataFolder() + "VelmoraCo/Rigwright/.sentry-native";
}

std::string SentryConfigProvider::GetRelease() const { return GetVersionString(); }

// The handler is ours and carries no ".exe" suffix on this platform.
std::string SentryConfigProvider::GetHandlerPath() const {
  return sys::GetExecutableFolder() + "/crashpad_handler";
}

SentryTags SentryConfigProvider::GetTags() const {
  // IsDebug always returns false here, so build.type is always "release".
  return {{"build.type", IsDebug() ? "debug" : "release"},
          {"product", "Rigwright"},
          {"build.number", std::to_string(rw::app::kBuildNumber)}};
}

std::vector<std::string> SentryConfigProvider::GetAttachments() const {
  const std::string folder = sys::GetAppDataFolder();
  return {folder + "VelmoraCo/Rigwright/Logs/AppLog.txt", folder + "VelmoraCo/Rigwright/Logs/BootLog.txt",
          folder + "VelmoraCo/Rigwright/trace.ini"};
}

}  // namespace sentry
