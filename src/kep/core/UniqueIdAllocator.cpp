// The unique-id allocator.
#include "kep/core/UniqueIdAllocator.h"

#include <atomic>

namespace KEPCore {

HRESULT UniqueIdAllocator::Allocate(std::uint32_t* id) {
  if (!id) return E_POINTER;
  // A slot is skipped once it reaches 0xFFFF, so each slot issues generations 0 to 0xFFFE (65535
  // ids); slot 2 at generation 5 gives 0x20005.
  while (mFirstOpenSlot < kSlotCount && mSlots[mFirstOpenSlot].generation == kLastGeneration)
    ++mFirstOpenSlot;
  if (mFirstOpenSlot == kSlotCount) return E_FAIL;
  Slot& slot = mSlots[mFirstOpenSlot];
  *id = mFirstOpenSlot * 0x10000u + slot.generation;
  // Counts the use held by the new id.
  ++slot.useCount;
  ++slot.generation;
  return S_OK;
}

HRESULT UniqueIdAllocator::AddRefId(std::uint32_t id) {
  // Only the slot index is taken; the generation half of the id is not compared.
  const std::uint32_t index = id / 0x10000u;
  if (index >= kSlotCount) return E_INVALIDARG;
  ++mSlots[index].useCount;
  return S_OK;
}

HRESULT UniqueIdAllocator::ReleaseId(std::uint32_t id) {
  const std::uint32_t index = id / 0x10000u;
  if (index >= kSlotCount) return E_INVALIDARG;
  // A use count is never taken below zero.
  if (mSlots[index].useCount == 0) return E_FAIL;
  --mSlots[index].useCount;
  return S_OK;
}

}  // namespace KEPCore

namespace {
std::atomic<IUniqueIdAllocator*> gInstalledUniqueIds{nullptr};
}  // namespace

IUniqueIdAllocator* UniqueIdAllocatorAccessor::Get() {
  // An installed allocator wins; otherwise an owner-less one is made on first use.
  if (IUniqueIdAllocator* installed = gInstalledUniqueIds.load(std::memory_order_acquire)) return installed;
  static KEPCore::UniqueIdAllocator allocator;
  return &allocator;
}

void UniqueIdAllocatorAccessor::Install(IUniqueIdAllocator* allocator) {
  gInstalledUniqueIds.store(allocator, std::memory_order_release);
}

// Get falls back to the free-standing allocator, whose slots kept their state.
void UniqueIdAllocatorAccessor::Reset() { gInstalledUniqueIds.store(nullptr, std::memory_order_release); }
