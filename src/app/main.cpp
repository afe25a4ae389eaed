// Program entry point. The application shell is assembled here as its subsystems land; the
// start-up and shut-down order is that of the finished program, less the steps not built yet.
#include <cstdio>
#include <string>

#include "base/config/DeploymentConfig.h"
#include "base/sys/Trace.h"
#include "kep/framework/Framework.h"
#include "platform/Assert.h"
#include "platform/Com.h"

int main() {
  SetTraceAppName("Rigwright");
  SetTraceCompanyName("VelmoraCo");
  SetTraceAppLogEnabled(true);
  SetTraceBootLogEnabled(true);
  InitTraceSystem();

  // The deployment values (stored-data key, server hosts) are read once, here; a missing or
  // malformed file is reported and the program goes on with nothing configured.
  std::string configError;
  if (!rw::DeploymentConfig::Load(configError)) {
    std::fprintf(stderr, "Rigwright Studio: %s\n", configError.c_str());
  }

  CoInitialize(nullptr);
  KEPCore::CreateFramework();
  RW_ASSERT_MSG(KEPEventMapAccessor::Get() != nullptr, "KEPEventMapAccessor::Get()");
  RW_ASSERT_MSG(DebugEventSourceAccessor::Get() != nullptr, "DebugEventSourceAccessor::Get()");
  std::puts("Rigwright Studio " RW_VERSION_TEXT ": the editor window is not available in this build yet.");
  KEPCore::ShutdownFramework();
  CoUninitialize();
  return 0;
}
