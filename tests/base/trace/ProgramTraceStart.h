// The trace start-up of the program's main, for tests that look at the log files it writes.
#pragma once

#include "base/sys/Trace.h"

namespace rw::test {

// Names the application and the company as the program does, switches both logs on and starts
// tracing: "trace.ini" is read from, and the logs are written to, the per-user data folder
// ($XDG_DATA_HOME) under "VelmoraCo/Rigwright". Once per process.
inline void StartTraceAsTheProgramDoes() {
  SetTraceAppName("Rigwright");
  SetTraceCompanyName("VelmoraCo");
  SetTraceAppLogEnabled(true);
  SetTraceBootLogEnabled(true);
  InitTraceSystem();
}

}  // namespace rw::test
