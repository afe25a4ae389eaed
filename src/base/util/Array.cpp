// The untyped pointer array and the block helpers shared by all arrays.
#include "base/util/Array.h"

#include <limits>

namespace utl {

namespace detail {

// Unsigned addition wraps, and a wrapped sum is always smaller than a: max + 1 gives 0, which is
// below max, so max is returned.
std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) noexcept {
  std::uint64_t sum = a + b;
  return sum < a ? std::numeric_limits<std::uint64_t>::max() : sum;
}

// Checks for overflow before multiplying. A zero a skips the division and returns 0.
std::uint64_t SaturatingMul(std::uint64_t a, std::uint64_t b) noexcept {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
    return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

void* AllocateBlock(std::uint64_t count, std::size_t itemSize) {
  if (count == 0) return nullptr;
  std::uint64_t bytes = SaturatingMul(count, itemSize);
  // With a 32-bit size_t, a product too large for it is clamped to the largest size rather than
  // cut down to a small one, so the allocation fails instead of returning a short block.
  if (bytes > std::numeric_limits<std::size_t>::max()) bytes = std::numeric_limits<std::size_t>::max();
  return ::operator new(static_cast<std::size_t>(bytes));
}

void FreeBlock(void* block) noexcept { ::operator delete(block); }

}  // namespace detail

VoidPtrArray::VoidPtrArray(std::uint32_t capacity, std::uint32_t initialCount, std::uint32_t delta,
                           bool ownsItems, bool doubling)
    : FixedSizeArray<void*>(capacity), mDelta(delta), mOwnsItems(ownsItems), mDoubling(doubling) {
  // Without this, a doubling array given delta 0 would fail the delta check in Grow and
  // EnsureCount64 on its first growth.
  if (mDoubling && mDelta == 0) mDelta = 8;
  EnsureCount(initialCount);
}

VoidPtrArray::~VoidPtrArray() = default;

std::uint32_t VoidPtrArray::Capacity() const {
  return mSize > kNotFound ? kNotFound : static_cast<std::uint32_t>(mSize);
}

void* VoidPtrArray::GetAt(std::uint32_t i) const {
  if (!RW_ASSERT_MSG(i < GetCount(), "i < GetCount()")) return nullptr;
  return mItems[i];
}

// Cleared on every call and kept per thread, so a value written through one failed access is not
// seen by the next.
void*& VoidPtrArray::ScratchSlot() {
  static thread_local void* sSlot = nullptr;
  sSlot = nullptr;
  return sSlot;
}

bool VoidPtrArray::Grow() {
  if (!RW_ASSERT_MSG(mDelta != 0, "mDelta != 0")) return false;
  // Doubling from 0 slots with delta 8 gives 8, then 16 and 32. Without doubling, the delta is
  // added each time: 8, 16, 24.
  std::uint64_t newSize =
      mDoubling ? std::max(detail::SaturatingMul(mSize, 2), mDelta) : detail::SaturatingAdd(mSize, mDelta);
  Reallocate(newSize);
  return true;
}

void** VoidPtrArray::AllocateCopy(std::uint64_t sz) const {
  if (!RW_ASSERT_MSG(sz >= mSize, "sz >= mSize")) return nullptr;
  void** block = static_cast<void**>(detail::AllocateBlock(sz, sizeof(void*)));
  // Only the used slots are copied. The slots past the count stay uninitialised.
  if (mCount > 0) std::memcpy(block, mItems, mCount * sizeof(void*));
  return block;
}

void VoidPtrArray::Reallocate(std::uint64_t newSize) {
  if (!RW_ASSERT_MSG(newSize >= mSize, "newSize >= mSize")) return;
  void** block = AllocateCopy(newSize);
  detail::FreeBlock(mItems);
  mItems = block;
  mSize = newSize;
}

bool VoidPtrArray::Add(void* item) {
  if (mCount >= mSize && !Grow()) return false;
  mItems[mCount++] = item;
  return true;
}

bool VoidPtrArray::InsertAt(std::uint32_t index, void* item) {
  if (index > mCount) return false;
  if (mCount >= mSize && !Grow()) return false;
  // The regions overlap, so memmove is required here rather than memcpy.
  std::memmove(mItems + index + 1, mItems + index, (mCount - index) * sizeof(void*));
  mItems[index] = item;
  ++mCount;
  return true;
}

bool VoidPtrArray::InsertRange(std::uint32_t index, VoidPtrArray& other, std::uint32_t start,
                               std::uint32_t end, bool move) {
  if (index > mCount || start >= end) return false;
  // Inserting from this array is refused, because the memmove below would shift the very slots
  // being copied.
  if (!RW_ASSERT_MSG(other.Count() >= end && &other != this, "other.Count() >= end && &other != this")) {
    return false;
  }
  const std::uint64_t n = end - start;
  const std::uint64_t newCount = mCount + n;
  if (newCount > mSize) {
    if (!RW_ASSERT_MSG(mDelta != 0, "mDelta != 0")) return false;
    // Example: count 10, size 12, delta 8, inserting 5 slots gives a new count of 15; the block
    // grows to max(15, 20) = 20.
    Reallocate(std::max(newCount, detail::SaturatingAdd(mSize, mDelta)));
  }
  std::memmove(mItems + index + n, mItems + index, (mCount - index) * sizeof(void*));
  std::memcpy(mItems + index, other.mItems + start, n * sizeof(void*));
  mCount = newCount;
  // Nulling the slots in other keeps other from deleting items this array now holds.
  if (move && mOwnsItems) {
    for (std::uint64_t i = start; i < end; ++i) other.mItems[i] = nullptr;
  }
  return true;
}

void VoidPtrArray::AppendArray(const VoidPtrArray& other) {
  const std::uint64_t n = other.mCount;  // read first: other may be this array
  if (n == 0) return;
  // The test uses >=, so an exactly full result also grows: count 8, size 16, n 8 grows the block
  // to 16 + 8 + 8 = 32.
  if (mCount + n >= mSize) {
    if (!RW_ASSERT_MSG(mDelta != 0, "mDelta != 0")) return;
    Reallocate(detail::SaturatingAdd(detail::SaturatingAdd(mSize, mDelta), n));
  }
  std::memcpy(mItems + mCount, other.mItems, n * sizeof(void*));
  mCount += n;
}

void*& VoidPtrArray::ElementAt(std::uint32_t i) {
  if (i < mCount) return mItems[i];
  if (i >= mSize) {
    if (!RW_ASSERT_MSG(mDelta != 0, "mDelta")) return ScratchSlot();
    // Example: i 20, size 8, delta 8 gives 28 slots. Doubling would give 16, so 28 stands.
    std::uint64_t newSize = detail::SaturatingAdd(mDelta, i);
    if (mDoubling) newSize = std::max(newSize, detail::SaturatingMul(mSize, 2));
    Reallocate(newSize);
  }
  // Slots between the old count and i become null.
  EnsureCount64(std::uint64_t{i} + 1);
  return mItems[i];
}

void VoidPtrArray::EnsureCount(std::uint32_t count) { EnsureCount64(count); }

void VoidPtrArray::EnsureCount64(std::uint64_t count) {
  if (mCount >= count) return;
  if (mSize < count) {
    if (!RW_ASSERT_MSG(mDelta != 0, "mDelta != 0")) return;
    // The next multiple of the delta above count (one more delta for an exact multiple).
    std::uint64_t newSize = detail::SaturatingAdd(count - count % mDelta, mDelta);
    if (mDoubling) newSize = std::max(newSize, detail::SaturatingMul(mSize, 2));
    Reallocate(newSize);
  }
  std::fill(mItems + mCount, mItems + count, nullptr);
  mCount = count;
}

void VoidPtrArray::SetCount(std::uint32_t count) {
  if (count > mCount) {
    EnsureCount64(count);
    return;
  }
  if (count == mCount) return;
  const std::uint64_t half = mSize / 2;
  // Example: size 64, delta 8, count 10. Since 40 < 64 and the half (32) is at least the delta,
  // the block shrinks to 32.
  if (std::uint64_t{count} * 4 < mSize && half >= mDelta) {
    // Give back half of the block; never more per call.
    void** block = static_cast<void**>(detail::AllocateBlock(half, sizeof(void*)));
    if (count > 0) std::memcpy(block, mItems, std::uint64_t{count} * sizeof(void*));
    // DestroyRange reads the old block, so it must run before that block is freed.
    DestroyRange(count, mCount);
    detail::FreeBlock(mItems);
    mItems = block;
    mSize = half;
  } else {
    DestroyRange(count, mCount);
  }
  mCount = count;
}

void VoidPtrArray::Truncate(std::uint32_t count) {
  if (!RW_ASSERT(count <= mCount)) return;
  DestroyRange(count, mCount);
  mCount = count;
}

bool VoidPtrArray::RemoveRange(std::uint32_t start, std::uint32_t end, bool destroy) {
  if (start >= end || end > mCount) return false;
  // When items are not destroyed, their pointers simply leave the array, and the caller takes over
  // the items.
  if (mOwnsItems && destroy) DestroyRange(start, end);
  std::memmove(mItems + start, mItems + end, (mCount - end) * sizeof(void*));
  mCount -= end - start;
  return true;
}

bool VoidPtrArray::Remove(const void* item) {
  std::uint32_t index = IndexOf(item);
  if (index == kNotFound) return false;
  return RemoveRange(index, index + 1, mOwnsItems);
}

std::uint32_t VoidPtrArray::IndexOf(const void* item) const {
  // Stops before index kNotFound, so a found index can never be confused with absence.
  for (std::uint64_t i = 0; i < mCount && i < kNotFound; ++i) {
    if (mItems[i] == item) return static_cast<std::uint32_t>(i);
  }
  return kNotFound;
}

bool VoidPtrArray::AddToFreeSlot(void* item) {
  // Null slots come from EnsureCount, ElementAt or DestroyRange. Each call scans from the start,
  // so it takes time linear in the count.
  for (std::uint64_t i = 0; i < mCount; ++i) {
    if (mItems[i] == nullptr) {
      mItems[i] = item;
      return true;
    }
  }
  return Add(item);
}

ArrayInit::ArrayInit(std::uint32_t capacity, std::uint32_t count, std::uint32_t delta)
    : Array<std::uint32_t>(capacity, delta) {
  // SetInitialCount zero-fills the new items.
  SetInitialCount(count);
}

ArrayAddOnAccess::ArrayAddOnAccess(std::uint32_t size, std::uint32_t count, std::uint32_t delta)
    : Array<std::uint32_t>(size, delta) {
  RW_ASSERT_MSG(size >= count, "size >= count");
  if (count != 0) SetInitialCount(count);
}

}  // namespace utl
