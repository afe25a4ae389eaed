// Reference handling of the interface pointer arrays.
#include "base/util/COMArray.h"

namespace utl {

IUnknownArray::IUnknownArray(const IUnknownArray& other) : VoidPtrArray(other.Capacity(), 0, 0, true, true) {
  for (std::uint32_t i = 0; i < other.Count(); ++i) {
    auto* item = static_cast<IUnknown*>(other.mItems[i]);
    VoidPtrArray::Add(item);
    AddRefIfSet(item);
  }
}

IUnknownArray::~IUnknownArray() {
  ReleaseRange(0, Count());
  mCount = 0;
}

void IUnknownArray::DestroyRange(std::uint64_t start, std::uint64_t end) {
  ReleaseRange(static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end));
}

void IUnknownArray::ReleaseRange(std::uint32_t start, std::uint32_t end) {
  if (!RW_ASSERT_MSG(end <= Count() && start <= end, "end <= Count() && start <= end")) return;
  for (std::uint32_t i = end; i > start; --i) {
    auto* item = static_cast<IUnknown*>(mItems[i - 1]);
    if (item == nullptr) continue;
    // Null the slot first: the item's last Release may reach back into this array.
    mItems[i - 1] = nullptr;
    item->Release();
  }
}

void IUnknownArray::RemoveAt(std::uint32_t pos) {
  if (!RW_ASSERT_MSG(pos < mCount, "pos < mCount")) return;
  auto* item = static_cast<IUnknown*>(mItems[pos]);
  std::memmove(mItems + pos, mItems + pos + 1, (mCount - pos - 1) * sizeof(void*));
  --mCount;
  if (item != nullptr) item->Release();
}

void IUnknownArray::AppendAddRef(const IUnknownArray& other) {
  const std::uint64_t oldCount = mCount;
  const std::uint64_t added = other.mCount;
  AppendArray(other);
  if (mCount != oldCount + added) return;  // the growth was refused and reported
  for (std::uint64_t i = oldCount; i < mCount; ++i) AddRefIfSet(static_cast<IUnknown*>(mItems[i]));
}

bool IUnknownArray::InsertRange(std::uint32_t index, IUnknownArray& other, std::uint32_t start,
                                std::uint32_t end, bool move) {
  if (!VoidPtrArray::InsertRange(index, other, start, end, move)) return false;
  // A move into an owning array took the references over from other (its slots are nulled);
  // otherwise both arrays hold the items and each needs its own reference.
  if (move && mOwnsItems) return true;
  for (std::uint32_t i = index; i < index + (end - start); ++i)
    AddRefIfSet(static_cast<IUnknown*>(mItems[i]));
  return true;
}

}  // namespace utl
