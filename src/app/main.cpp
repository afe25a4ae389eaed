// Program entry point. The application shell is assembled here as its subsystems land.
#include <cstdio>

#include "kep/framework/Framework.h"
#include "platform/Assert.h"
#include "platform/Com.h"

int main() {
  CoInitialize(nullptr);
  KEPCore::CreateFramework();
  RW_ASSERT_MSG(KEPEventMapAccessor::Get() != nullptr, "KEPEventMapAccessor::Get()");
  RW_ASSERT_MSG(DebugEventSourceAccessor::Get() != nullptr, "DebugEventSourceAccessor::Get()");
  std::puts("Rigwright Studio " RW_VERSION_TEXT ": the editor window is not available in this build yet.");
  KEPCore::ShutdownFramework();
  CoUninitialize();
  return 0;
}
