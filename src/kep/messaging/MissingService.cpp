// Reports of missing framework services.
#include "kep/messaging/MissingService.h"

#include <mutex>

#include "base/sys/Trace.h"

namespace KEP {

HRESULT ReportMissingService(const char* service, const char* call) {
  // The text is built only when the group is enabled. The code is answered either way.
  if (gTraceKepLib.IsEnabled()) {
    // The lock keeps other threads' text out between writing and flushing.
    std::lock_guard<TraceGroup> lock(gTraceKepLib);
    gTraceKepLib.Stream() << service << " is not available: " << call << " not done" << '\0';
    gTraceKepLib.Flush(2);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace KEP
