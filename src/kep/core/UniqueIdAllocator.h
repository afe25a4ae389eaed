// The unique-id allocator: 32-bit ids made of a slot index and a generation that never repeat
// within a run. Documents take one for their lifetime.
#pragma once

#include <array>
#include <cstdint>

#include "kep/core/FrameworkPart.h"
#include "platform/Com.h"

struct IUniqueIdAllocator : IUnknown {
  // {18A569F9-0786-49C1-A9A1-A48226A5E3F8}
  static constexpr IID kIid{0x18A569F9, 0x0786, 0x49C1, {0xA9, 0xA1, 0xA4, 0x82, 0x26, 0xA5, 0xE3, 0xF8}};

  // A new id: slot index x 65536 plus the slot's generation. E_FAIL when every slot is used up.
  virtual HRESULT Allocate(std::uint32_t* id) = 0;
  // Adds a use to the id's slot. E_INVALIDARG for an id beyond the last slot.
  virtual HRESULT AddRefId(std::uint32_t id) = 0;
  // Removes a use from the id's slot; E_FAIL when the slot has no use, E_INVALIDARG for an id
  // beyond the last slot.
  virtual HRESULT ReleaseId(std::uint32_t id) = 0;

 protected:
  ~IUniqueIdAllocator() = default;
};

namespace KEPCore {

// The allocator's state and operations. Its IUnknown operations are those of the owner given at
// construction (the framework object that embeds it); without an owner it is a free-standing part
// that is never deleted through Release. Main thread only.
class UniqueIdAllocator final : public FrameworkPart<IUniqueIdAllocator> {
 public:
  static constexpr std::uint32_t kSlotCount = 255;
  static constexpr std::uint16_t kLastGeneration = 0xFFFF;

  explicit UniqueIdAllocator(IUnknown* owner = nullptr) : FrameworkPart(owner) {}
  UniqueIdAllocator(const UniqueIdAllocator&) = delete;
  UniqueIdAllocator& operator=(const UniqueIdAllocator&) = delete;
  ~UniqueIdAllocator() = default;

  HRESULT Allocate(std::uint32_t* id) override;
  HRESULT AddRefId(std::uint32_t id) override;
  HRESULT ReleaseId(std::uint32_t id) override;

 private:
  struct Slot {
    std::uint16_t generation = 0;
    std::int32_t useCount = 0;
  };

  std::array<Slot, kSlotCount> mSlots{};
  // Slots below this index have reached the last generation. Generations only grow, so the
  // search for a free slot can start here; it finds the same slot as a search from slot 0.
  std::uint32_t mFirstOpenSlot = 0;
};

}  // namespace KEPCore

// The process's unique-id allocator; never null. While the framework runs it is the framework's
// own part (installed by the framework, no reference held); otherwise one free-standing allocator
// that lives as long as the process.
struct UniqueIdAllocatorAccessor {
  static IUniqueIdAllocator* Get();
  static void Install(IUniqueIdAllocator* allocator);
  static void Reset();
};
