// The start-up settings handed to the trace system.
#pragma once

#include <optional>
#include <string>

struct TraceGroupConfig {
  std::optional<std::string> baseFolder;  // none: the per-user application-data folder
  std::string appName;
  std::string companyName;
  bool appLogEnabled = false;   // write enabled groups to "Logs/AppLog.txt"
  bool bootLogEnabled = false;  // write the "bootlog" group to "Logs/BootLog.txt"
};
