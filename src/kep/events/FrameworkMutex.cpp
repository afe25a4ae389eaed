// The process-wide framework mutex.
#include "kep/events/FrameworkMutex.h"

namespace KEPCore {

std::recursive_mutex& FrameworkMutex() {
  // Never destroyed, so that objects torn down at process exit may still take it.
  static auto* mutex = new std::recursive_mutex;
  return *mutex;
}

}  // namespace KEPCore
