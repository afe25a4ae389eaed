// The crash-report configuration: the abstract provider the crash-report session reads, and the
// program's provider, whose values are computed on each call (it holds no state).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace sentry {

// The user record of a report.
struct SentryUser {
  std::string id;
  std::string ipAddress;
  std::string email;
  std::string userName;
};

using SentryTags = std::vector<std::pair<std::string, std::string>>;

class SentryConfigurationProvider {
 public:
  virtual ~SentryConfigurationProvider() = default;
  virtual bool IsDebug() const = 0;
  virtual SentryUser GetUser() const = 0;
  virtual std::string GetDsn() const = 0;
  virtual std::string GetEnvironment() const = 0;
  virtual std::string GetDatabasePath() const = 0;
  virtual std::string GetRelease() const = 0;
  virtual std::string GetHandlerPath() const = 0;
  virtual SentryTags GetTags() const = 0;
  virtual std::vector<std::string> GetAttachments() const = 0;
};

class SentryConfigProvider : public SentryConfigurationProvider {
 public:
  // False.
  bool IsDebug() const override;
  // Id = the text setting "MachineId"; the other fields empty.
  SentryUser GetUser() const override;
  // The deployment configuration's crash-report DSN (empty when none is configured).
  std::string GetDsn() const override;
  // "public".
  std::string GetEnvironment() const override;
  // Application-data folder + "VelmoraCo/Rigwright/.sentry-native".
  std::string GetDatabasePath() const override;
  // GetVersionString().
  std::string GetRelease() const override;
  // The program's folder + "/crashpad_handler".
  std::string GetHandlerPath() const override;
  // ("build.type", "debug" or "release" by IsDebug), ("product", "Rigwright"), ("build.number", "313").
  SentryTags GetTags() const override;
  // The application log, the boot log and the trace configuration under the application-data folder.
  std::vector<std::string> GetAttachments() const override;
};

}  // namespace sentry
