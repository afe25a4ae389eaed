// The process-wide module lock count of the component objects.
#include "platform/ComObject.h"

namespace rw {
namespace {
std::atomic<long> gModuleLocks{0};
}  // namespace

long ModuleLockCount() { return gModuleLocks.load(std::memory_order_acquire); }

void ModuleLock() { gModuleLocks.fetch_add(1, std::memory_order_relaxed); }

void ModuleUnlock() {
  const long before = gModuleLocks.fetch_sub(1, std::memory_order_acq_rel);
  if (!RW_ASSERT_MSG(before > 0, "module unlocked more often than locked")) {
    gModuleLocks.fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace rw
