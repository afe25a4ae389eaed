// Arrays of interface pointers: they take a reference (AddRef) for every pointer put in and drop
// it (Release) when the pointer leaves, plus a sorted variant and an iterator.
#pragma once

#include <cstdint>
#include <type_traits>

#include "base/util/Array.h"
#include "platform/Com.h"

namespace utl {

// Pointer array of IUnknown pointers. Slots always hold the IUnknown address of an object, so
// the typed arrays below work for any interface derived from IUnknown. Null entries are allowed
// and skipped when releasing.
class IUnknownArray : public VoidPtrArray {
 public:
  using VoidPtrArray::VoidPtrArray;
  // Same capacity and items as other, delta 8, owning and doubling; takes a reference to each
  // non-null item.
  IUnknownArray(const IUnknownArray& other);
  IUnknownArray& operator=(const IUnknownArray&) = delete;
  // Releases every item, whether or not the array owns its items.
  ~IUnknownArray() override;

  // Releases and nulls each non-null slot in [start, end), last to first; the count stays.
  void ReleaseRange(std::uint32_t start, std::uint32_t end);
  // Releases the item at pos (when non-null) and closes the gap.
  void RemoveAt(std::uint32_t pos);
  // Takes a reference to every item of other and appends them.
  void AppendAddRef(const IUnknownArray& other);
  // The base insertion; the inserted non-null items get a reference unless other gave its
  // slots up to this array (move into an owning array).
  bool InsertRange(std::uint32_t index, IUnknownArray& other, std::uint32_t start, std::uint32_t end,
                   bool move);

 protected:
  void DestroyRange(std::uint64_t start, std::uint64_t end) override;
  static void AddRefIfSet(IUnknown* item) {
    if (item != nullptr) item->AddRef();
  }
};

// Array of interface pointers of type I (derived from IUnknown).
template <typename I>
class InterfaceArray : public IUnknownArray {
  static_assert(std::is_base_of_v<IUnknown, I>, "InterfaceArray holds interfaces derived from IUnknown");

 public:
  using IUnknownArray::IUnknownArray;
  InterfaceArray(const InterfaceArray&) = default;
  InterfaceArray& operator=(const InterfaceArray&) = delete;

  // Takes a reference to each of the count pointers and appends them; when they would reach the
  // capacity the block first grows by the delta plus count.
  virtual void AddRange(std::uint32_t count, I* const* items) {
    if (count == 0) return;
    if (mCount + count >= mSize) {
      if (!RW_ASSERT_MSG(mDelta != 0, "mDelta != 0")) return;
      Reallocate(detail::SaturatingAdd(detail::SaturatingAdd(mSize, mDelta), count));
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      IUnknown* item = items[i];
      AddRefIfSet(item);
      mItems[mCount++] = item;
    }
  }

  // Appends the pointer (null allowed) and takes a reference to it. False when the array could
  // not grow; then no reference is taken.
  virtual bool Add(I* item) {
    if (!VoidPtrArray::Add(ToSlot(item))) return false;
    AddRefIfSet(item);
    return true;
  }

  // Inserts the pointer at index and takes a reference to it. False when index is past the count.
  bool InsertAt(std::uint32_t index, I* item) {
    if (!VoidPtrArray::InsertAt(index, ToSlot(item))) return false;
    AddRefIfSet(item);
    return true;
  }

  // Removes the first occurrence (releasing it when the array owns its items).
  bool Remove(I* item) { return VoidPtrArray::Remove(ToSlot(item)); }
  std::uint32_t IndexOf(I* item) const { return VoidPtrArray::IndexOf(ToSlot(item)); }

  // The item at i; null after a report when i is not below the count.
  I* operator[](std::uint32_t i) const { return FromSlot(GetAt(i)); }

  static IUnknown* ToSlot(I* item) { return item; }
  static I* FromSlot(void* slot) { return static_cast<I*>(static_cast<IUnknown*>(slot)); }
};

// An interface array kept in ascending order of Comparer::Key(item) (ordered by operator<).
// Items must not be null.
template <typename I, typename Comparer>
class SortedInterfaceArray : public InterfaceArray<I> {
  using Base = InterfaceArray<I>;

 public:
  using Base::Base;

  // Inserts at the sorted position (after the items whose key is below the new one) and takes a
  // reference when the insertion succeeded.
  bool Add(I* item) override {
    if (!RW_ASSERT(item != nullptr)) return false;
    if (!VoidPtrArray::InsertAt(FindPosition(item), Base::ToSlot(item))) return false;
    item->AddRef();
    return true;
  }

 private:
  // Binary search for the insert position of item.
  std::uint32_t FindPosition(I* item) const {
    const std::uint32_t count = this->Count();
    if (count == 0) return 0;
    const auto key = Comparer::Key(item);
    std::uint32_t lo = 0;
    std::uint32_t hi = count - 1;
    while (lo < hi) {
      std::uint32_t mid = lo + (hi - lo + 1) / 2;
      if (key < Comparer::Key(At(mid))) {
        hi = mid - 1;
      } else {
        lo = mid;
      }
    }
    return Comparer::Key(At(lo)) < key ? lo + 1 : lo;
  }
  I* At(std::uint32_t i) const { return Base::FromSlot(this->mItems[i]); }
};

// Walks the items of an interface array as they were when the iterator was made.
template <typename I>
class InterfaceArrayIterator {
 public:
  explicit InterfaceArrayIterator(const IUnknownArray& array)
      : Ptr(array.Data()), End(array.Data() + array.Count()) {}

  // True while an item is left.
  bool More() const { return Ptr < End; }
  // The current item, then advances; null after a report when none is left.
  I* Next() {
    if (!RW_ASSERT_MSG(Ptr < End, "Ptr < End")) return nullptr;
    return InterfaceArray<I>::FromSlot(*Ptr++);
  }
  // The current item without advancing; null after a report when none is left.
  I* Current() const {
    if (!RW_ASSERT_MSG(Ptr < End, "Ptr < End")) return nullptr;
    return InterfaceArray<I>::FromSlot(*Ptr);
  }

 private:
  void* const* Ptr;
  void* const* End;
};

}  // namespace utl
