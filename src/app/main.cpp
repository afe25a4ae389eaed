// Program entry point. The application shell is assembled here as its subsystems land.
#include <cstdio>

#include "platform/Com.h"

int main() {
  CoInitialize(nullptr);
  std::puts("Rigwright Studio " RW_VERSION_TEXT ": the editor window is not available in this build yet.");
  CoUninitialize();
  return 0;
}
