// Start-up configuration of the trace system, the predefined groups and TracePrintf.
#include "base/sys/Trace.h"

#include <cstdarg>
#include <cstdio>
#include <memory>

#include "platform/Assert.h"

TraceGroup gTraceApp("app", 1);
TraceGroup gTraceBootLog("bootlog", 1);
TraceGroup gTraceKepLib("keplib", 1);
TraceGroup gTraceGlobal("Global", 1);
TraceGroup gTraceModule("module", 1);
TraceGroup gTraceNetLib("netlib", 1);
TraceGroup gTraceSysLib("syslib", 1);
TraceGroup gTraceUtilLib("utillib", 1);

namespace {

TraceGroupConfig& StartupConfig() {
  static TraceGroupConfig config;
  return config;
}

// Writes one record of a failed assertion to "Global"; the previous handler still gets reports
// that arrive while one is being written (an assertion inside the trace system itself).
//
// The record goes to the trace system directly, without the group's lock or the logger's: an
// assertion may fail while this thread holds the trace-system lock (a bad filter handle), and
// taking a group lock then would reverse the order group lock, logger lock, trace-system lock
// that every other record keeps, so two threads could wait on each other for ever. The
// trace-system lock alone is taken (again, when this thread holds it already).
void RouteAssertionsToTrace() {
  auto previous = std::make_shared<rw::AssertionHandler>();
  *previous = rw::SetAssertionHandler([previous](const rw::AssertionReport& report) {
    thread_local bool reporting = false;
    if (reporting || !gTraceGlobal.IsEnabled()) {
      if (*previous) (*previous)(report);
      return;
    }
    reporting = true;
    char text[TraceGroup::kBufferSize];
    std::snprintf(text, sizeof text, "Assertion failed: %s, file %s, line %d", report.expression, report.file,
                  report.line);
    TraceSysTrace(gTraceGlobal.Id(), 1, text);
    reporting = false;
  });
}

}  // namespace

void SetTraceAppName(const std::string& name) { StartupConfig().appName = name; }
void SetTraceCompanyName(const std::string& name) { StartupConfig().companyName = name; }
void SetTraceBaseFolder(const std::string& path) { StartupConfig().baseFolder = path; }
void SetTraceAppLogEnabled(bool on) { StartupConfig().appLogEnabled = on; }
void SetTraceBootLogEnabled(bool on) { StartupConfig().bootLogEnabled = on; }

void InitTraceSystem() {
  TraceGroupConfig config = StartupConfig();
  if (config.baseFolder && config.baseFolder->empty()) config.baseFolder.reset();
  TraceSysInit(config);
  RouteAssertionsToTrace();
}

void ShutdownTraceSystem() { TraceSysShutdown(); }

void TracePrintf(const char* fmt, ...) {
  if (!RW_ASSERT_MSG(fmt, "fmt")) return;
  // A disabled group costs no formatting.
  if (!gTraceGlobal.IsEnabled()) return;
  char text[TraceGroup::kBufferSize];
  va_list arguments;
  va_start(arguments, fmt);
  // vsnprintf never writes past the buffer; longer text is cut.
  const int length = std::vsnprintf(text, sizeof text, fmt, arguments);
  va_end(arguments);
  if (length < 0) return;
  gTraceGlobal.WriteLine(3, text);
}

std::string TraceGroupNameFromType(const std::string& typeName) {
  static const std::string prefix = "class ";
  if (typeName.compare(0, prefix.size(), prefix) == 0) return typeName.substr(prefix.size());
  return typeName;
}

void CreateTraceFilter(tv::tracesys::TraceHandle& handle) { TraceSysCreateFilter(handle); }

void AddTraceGroupToFilter(tv::tracesys::TraceHandle& handle, TraceGroup& group) {
  TraceSysAddGroupToFilter(handle, group.Id());
}
