// Counting of the shared record base.
#include "base/util/RefCount.h"

namespace utl {

RefCount::~RefCount() = default;

void RefCount::Release() {
  std::int32_t count = mRefCount.load(std::memory_order_relaxed);
  // Each pass checks the count it just read, so a zero or negative count is never lowered.
  do {
    if (!RW_ASSERT_MSG(count > 0, "mRefCount > 0")) return;
  } while (!mRefCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel,
                                            std::memory_order_relaxed));
  // Only the thread whose exchange moved the count from 1 to 0 reaches the delete.
  if (count == 1) delete this;
}

}  // namespace utl
