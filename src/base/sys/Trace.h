// The start-up calls of the trace system, the predefined groups of the base library, and
// printf-style tracing.
#pragma once

#include <string>

#include "base/sys/TraceGroup.h"
#include "base/trace/TraceSys.h"

// The predefined groups, registered while the library is loaded, each enabled by default.
extern TraceGroup gTraceApp;      // "app"
extern TraceGroup gTraceBootLog;  // "bootlog": copied to "Logs/BootLog.txt"
extern TraceGroup gTraceKepLib;   // "keplib"
extern TraceGroup gTraceGlobal;   // "Global": TracePrintf
extern TraceGroup gTraceModule;   // "module": the main window's status output
extern TraceGroup gTraceNetLib;   // "netlib"
extern TraceGroup gTraceSysLib;   // "syslib"
extern TraceGroup gTraceUtilLib;  // "utillib"

// Start-up settings, kept until InitTraceSystem. The program's main calls, before anything else:
// SetTraceAppName, SetTraceCompanyName, SetTraceAppLogEnabled, SetTraceBootLogEnabled and
// InitTraceSystem.
void SetTraceAppName(const std::string& name);
void SetTraceCompanyName(const std::string& name);
// When never set, the per-user application-data folder ($XDG_DATA_HOME) is used.
void SetTraceBaseFolder(const std::string& path);
void SetTraceAppLogEnabled(bool on);
void SetTraceBootLogEnabled(bool on);

// Hands the start-up settings to the trace system, which reads "trace.ini" and computes the group
// switches; from then on failed assertions are reported through the "Global" group as well.
void InitTraceSystem();

// Writes "trace.ini" now, while the program's logging still works; the program's ordered
// shut-down calls it. Without it the file is written when the trace system is destroyed at exit.
void ShutdownTraceSystem();

// Formats with the printf rules into 4096 characters (longer text is cut) and records the text
// in the "Global" group at level 3 when that group is enabled. A null format is reported.
void TracePrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The type name without a leading "class ".
std::string TraceGroupNameFromType(const std::string& typeName);

void CreateTraceFilter(tv::tracesys::TraceHandle& handle);
void AddTraceGroupToFilter(tv::tracesys::TraceHandle& handle, TraceGroup& group);
