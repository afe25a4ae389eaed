// A table that hands out small integer handles for owned items: a handle is the index of the
// item's slot, and freed slots are reused.
#pragma once

#include <cstdint>

#include "base/util/Array.h"

// Handles start at 1: slot 0 stays empty, so that 0 never names an item.
template <typename T>
class HandleLookup {
 public:
  HandleLookup() : mArray(0, 1, 0, true, true) {}
  HandleLookup(const HandleLookup&) = delete;
  HandleLookup& operator=(const HandleLookup&) = delete;

  // Takes ownership of item and returns its handle: the first empty slot from 1 on, or a new
  // slot appended at the end.
  std::uint32_t Add(T* item) {
    for (std::uint32_t i = 1; i < mArray.Count(); ++i) {
      if (mArray[i] == nullptr) {
        mArray.ElementAt(i) = item;
        return i;
      }
    }
    if (!mArray.Add(nullptr)) return 0;
    const std::uint32_t handle = mArray.Count() - 1;
    mArray.ElementAt(handle) = item;
    return handle;
  }

  // The item of handle h; null after a report when h names no item.
  T* Lookup(std::uint32_t h) const {
    if (!RW_ASSERT_MSG(h < mArray.Count(), "h < mArray.Count()")) return nullptr;
    if (!RW_ASSERT_MSG(mArray[h] != nullptr, "mArray[h] != nullptr")) return nullptr;
    return mArray[h];
  }

  // Deletes the item of handle h and frees its slot for reuse; false when h names no item.
  bool Remove(std::uint32_t h) {
    if (h == 0 || h >= mArray.Count() || mArray[h] == nullptr) return false;
    T* item = mArray[h];
    mArray.ElementAt(h) = nullptr;
    delete item;
    return true;
  }

  // Visits the items in handle order.
  class Iterator {
   public:
    explicit Iterator(const HandleLookup& table) : mA(table.mArray) { Skip(); }
    bool More() const { return mIndex < mA.Count(); }
    std::uint32_t Handle() const { return mIndex; }
    // The current item; null after a report when none is left.
    T* Current() const {
      if (!RW_ASSERT_MSG(mIndex < mA.Count() && mA[mIndex] != nullptr, "mA[mIndex]")) return nullptr;
      return mA[mIndex];
    }
    // The current item, then moves to the next one.
    T* Next() {
      T* item = Current();
      if (item == nullptr) return nullptr;
      ++mIndex;
      Skip();
      return item;
    }

   private:
    void Skip() {
      while (mIndex < mA.Count() && mA[mIndex] == nullptr) ++mIndex;
    }
    const utl::IndirectArray<T>& mA;
    std::uint32_t mIndex = 0;
  };

 private:
  utl::IndirectArray<T> mArray;
};
