// The report channel through which the library, the cloud client and the shell's commands tell
// the user something: one line of UTF-8 text, whether it is an error, and whether it is also shown
// briefly in the status bar.
#pragma once

#include <string>

namespace kel {

class MessageLog {
 public:
  virtual ~MessageLog() = default;
  virtual void LogMessage(const std::string& text, bool error, bool statusBar) = 0;
};

}  // namespace kel
