// Program entry point. The application shell is assembled here as its subsystems land; the
// start-up and shut-down order is that of the finished program, less the steps not built yet.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>

#include "base/config/DeploymentConfig.h"
#include "base/sys/Trace.h"
#include "kep/framework/Framework.h"
#include "platform/Assert.h"
#include "platform/Com.h"

namespace {

// Set once the trace system has read its configuration, so that a failure can be recorded in
// the boot log as well.
bool gTraceUp = false;

// Reports what ended the program: always on stderr, and in the "bootlog" group once tracing is up.
void ReportFatal(const char* what) {
  std::fprintf(stderr, "Rigwright Studio could not go on: %s\n", what);
  if (!gTraceUp || !gTraceBootLog.IsEnabled()) return;
  std::lock_guard lock(gTraceBootLog);
  gTraceBootLog.Stream() << "Rigwright Studio could not go on: " << what << '\0';
  gTraceBootLog.Flush(1);
}

// Reads the deployment values (stored-data key, server hosts) once. A configuration named by
// RW_CONFIG that cannot be read ends start-up: the user asked for that file. Without RW_CONFIG,
// a missing or malformed file beside the program is reported and the program goes on with
// nothing configured.
void LoadDeploymentConfig() {
  std::string configError;
  if (rw::DeploymentConfig::Load(configError)) return;
  const char* named = std::getenv(rw::DeploymentConfig::kPathVariable);
  if (named != nullptr && *named != '\0') throw rw::XDeploymentConfig(configError);
  std::fprintf(stderr, "Rigwright Studio: %s\n", configError.c_str());
}

int Run() {
  SetTraceAppName("Rigwright");
  SetTraceCompanyName("VelmoraCo");
  SetTraceAppLogEnabled(true);
  SetTraceBootLogEnabled(true);
  InitTraceSystem();
  gTraceUp = true;

  LoadDeploymentConfig();

  CoInitialize(nullptr);
  KEPCore::CreateFramework();
  RW_ASSERT_MSG(KEPEventMapAccessor::Get() != nullptr, "KEPEventMapAccessor::Get()");
  RW_ASSERT_MSG(DebugEventSourceAccessor::Get() != nullptr, "DebugEventSourceAccessor::Get()");
  std::puts("Rigwright Studio " RW_VERSION_TEXT ": the editor window is not available in this build yet.");
  KEPCore::ShutdownFramework();
  CoUninitialize();
  return 0;
}

}  // namespace

// Nothing that escapes start-up or shut-down ends the process unreported: it is reported and the
// program exits with status 1.
int main() {
  try {
    return Run();
  } catch (const std::exception& e) {
    ReportFatal(e.what());
  } catch (...) {
    ReportFatal("an unknown error");
  }
  return EXIT_FAILURE;
}
