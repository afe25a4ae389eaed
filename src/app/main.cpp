// Program entry point: runs the program and reports what escapes start-up or shut-down.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "app/Startup.h"
#include "base/sys/Trace.h"

namespace {

// Reports what ended the program: on stderr and, when the group is enabled, in the boot log.
void ReportFatal(const char* what) {
  std::fprintf(stderr, "Rigwright Studio could not go on: %s\n", what);
  if (!gTraceBootLog.IsEnabled()) return;
  std::lock_guard lock(gTraceBootLog);
  gTraceBootLog.Stream() << "Rigwright Studio could not go on: " << what << '\0';
  gTraceBootLog.Flush(1);
}

}  // namespace

// Nothing that escapes start-up or shut-down ends the process unreported: it is reported and the
// program exits with status 1. The arguments go to the Qt application unchanged.
int main(int argc, char** argv) {
  try {
    return rw::app::RunRigwright(argc, argv);
  } catch (const std::exception& e) {
    ReportFatal(e.what());
  } catch (...) {
    ReportFatal("an unknown error");
  }
  return EXIT_FAILURE;
}
