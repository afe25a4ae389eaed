// The event-map accessor's process-wide pointer.
#include "kep/events/EventMapAccessor.h"

#include <atomic>

namespace {
std::atomic<IKEPEventMap*> gEventMap{nullptr};
}  // namespace

// The acquire load pairs with the release store in Install, so a caller that sees a map also sees
// everything written before it was installed.
IKEPEventMap* KEPEventMapAccessor::Get() { return gEventMap.load(std::memory_order_acquire); }

void KEPEventMapAccessor::Install(IKEPEventMap* map) { gEventMap.store(map, std::memory_order_release); }

void KEPEventMapAccessor::Reset() { gEventMap.store(nullptr, std::memory_order_release); }
