// The one process-wide recursive mutex that guards the framework's shared tables (the event map,
// the broadcast subject, the dynamic ids, the framework object), which other threads than the
// framework's own reach when they build and adjust fixture classes.
#pragma once

#include <mutex>

namespace KEPCore {

std::recursive_mutex& FrameworkMutex();

}  // namespace KEPCore
