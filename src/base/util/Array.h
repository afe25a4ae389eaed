// Growable arrays of the utility library: the untyped pointer array with its owning typed form,
// and the value array template with its two small unsigned-number arrays.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "platform/Assert.h"

namespace utl {

// Index that IndexOf answers for an absent item.
inline constexpr std::uint32_t kNotFound = 0xFFFFFFFFu;

namespace detail {

// Sums and products that stick at the largest value instead of wrapping, so that an impossible
// block size reaches the allocator as an impossible request.
std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) noexcept;
std::uint64_t SaturatingMul(std::uint64_t a, std::uint64_t b) noexcept;

// The block behind every array: room for count items of itemSize bytes, uninitialised. A size
// that does not fit in memory throws std::bad_alloc; a count of 0 gives null.
void* AllocateBlock(std::uint64_t count, std::size_t itemSize);
void FreeBlock(void* block) noexcept;

}  // namespace detail

// A block of mSize slots of T that it frees on destruction without touching the slots.
template <typename T>
class FixedSizeArray {
 public:
  explicit FixedSizeArray(std::uint32_t size)
      : mSize(size), mItems(static_cast<T*>(detail::AllocateBlock(size, sizeof(T)))) {}
  FixedSizeArray(const FixedSizeArray&) = delete;
  FixedSizeArray& operator=(const FixedSizeArray&) = delete;
  virtual ~FixedSizeArray() { detail::FreeBlock(mItems); }

 protected:
  std::uint64_t mSize;
  T* mItems;
};

// A growable array of untyped pointers, the base of the typed pointer arrays. Growth is by a
// delta, or by doubling when the doubling flag is set. What disposing of an item means is up to
// each subclass (DestroyRange); an array that owns its items disposes of those that leave it.
// Counts and indexes are 32-bit; capacity, count and delta are kept as 64-bit values.
class VoidPtrArray : public FixedSizeArray<void*> {
 public:
  // Allocates capacity slots; a doubling array given delta 0 grows by 8. The array then holds
  // initialCount null slots.
  explicit VoidPtrArray(std::uint32_t capacity = 0, std::uint32_t initialCount = 0, std::uint32_t delta = 0,
                        bool ownsItems = true, bool doubling = true);
  // Frees the block only; subclasses dispose of their items first.
  ~VoidPtrArray() override;

  // Grows by one step when full, then appends. False (nothing added) when the array is full and
  // its delta is 0.
  bool Add(void* item);
  // Stores the item at index, moving the tail up by one. False when index is past the count.
  bool InsertAt(std::uint32_t index, void* item);
  // Inserts other's slots [start, end) at index. False when index is past the count, the range
  // is empty, or the range is not in other (or other is this array). With move set and this
  // array owning its items, other's slots are nulled: the items now belong to this array.
  bool InsertRange(std::uint32_t index, VoidPtrArray& other, std::uint32_t start, std::uint32_t end,
                   bool move);
  // Appends all items of other (other may be this array).
  void AppendArray(const VoidPtrArray& other);
  // The slot at i, growing the array with null slots so that it exists.
  void*& ElementAt(std::uint32_t i);
  // Grows so that the count is at least count; new slots are null.
  void EnsureCount(std::uint32_t count);
  // Sets the count, disposing of the items past it; may halve the block when the count drops
  // below a quarter of the capacity.
  void SetCount(std::uint32_t count);
  // Disposes of the items from count on and sets the count; count must not exceed the count.
  void Truncate(std::uint32_t count);
  // Removes [start, end), disposing of the items first when the array owns them and destroy is
  // set. False when the range is empty or past the count.
  virtual bool RemoveRange(std::uint32_t start, std::uint32_t end, bool destroy);
  // Removes the first occurrence, disposing of it when the array owns its items. False when absent.
  bool Remove(const void* item);
  // Index of the first occurrence, or kNotFound.
  std::uint32_t IndexOf(const void* item) const;
  // Stores the item in the first null slot, or appends it.
  bool AddToFreeSlot(void* item);
  // Moves the used slots into a new block of newSize slots (not below the capacity).
  virtual void Reallocate(std::uint64_t newSize);

  std::uint32_t Capacity() const;
  std::uint32_t Count() const { return static_cast<std::uint32_t>(mCount); }
  std::uint32_t GetCount() const { return Count(); }
  std::uint32_t Delta() const { return static_cast<std::uint32_t>(mDelta); }
  bool OwnsItems() const { return mOwnsItems; }
  bool Doubling() const { return mDoubling; }
  // The item at i; null (after a report) when i is not below the count.
  void* GetAt(std::uint32_t i) const;
  // The used slots, for iterators.
  void* const* Data() const { return mItems; }

 protected:
  // Disposes of the items in [start, end); end is not past the count.
  virtual void DestroyRange(std::uint64_t start, std::uint64_t end) = 0;
  // A new block of sz slots holding the used slots; the rest uninitialised.
  void** AllocateCopy(std::uint64_t sz) const;
  // One growth step; false (after a report) when the delta is 0.
  bool Grow();
  void EnsureCount64(std::uint64_t count);
  // A slot handed out when a precondition fails, so the caller writes nowhere that matters.
  static void*& ScratchSlot();

  std::uint64_t mCount = 0;
  std::uint64_t mDelta;
  bool mOwnsItems;
  bool mDoubling;
};

// Disposes of an owned item by deleting it (through its virtual destructor where it has one).
template <typename T>
struct OwnsLifetimeManager {
  static void Destroy(T* item) { delete item; }
};

// A typed pointer array that, when it owns its items, deletes those that leave it and all of
// them when it is destroyed.
template <typename T, typename LifetimeManager = OwnsLifetimeManager<T>>
class IndirectArray : public VoidPtrArray {
 public:
  using VoidPtrArray::VoidPtrArray;
  ~IndirectArray() override {
    DestroyRange(0, mCount);
    mCount = 0;
  }

  virtual bool Add(T* item) { return VoidPtrArray::Add(item); }
  bool InsertAt(std::uint32_t index, T* item) { return VoidPtrArray::InsertAt(index, item); }
  std::uint32_t IndexOf(const T* item) const { return VoidPtrArray::IndexOf(item); }
  bool Remove(const T* item) { return VoidPtrArray::Remove(item); }
  bool AddToFreeSlot(T* item) { return VoidPtrArray::AddToFreeSlot(item); }
  T* operator[](std::uint32_t i) const { return static_cast<T*>(GetAt(i)); }

 protected:
  // Deletes each non-null item, last to first, when the array owns its items. The slot is
  // nulled before the delete, so an item's destructor never finds itself in the array.
  void DestroyRange(std::uint64_t start, std::uint64_t end) override {
    if (!mOwnsItems) return;
    for (std::uint64_t i = end; i > start; --i) {
      T* item = static_cast<T*>(mItems[i - 1]);
      if (item == nullptr) continue;
      mItems[i - 1] = nullptr;
      LifetimeManager::Destroy(item);
    }
  }
};

// Fields of the value array.
template <typename T>
class ArrayBase {
 protected:
  ArrayBase(T* items, std::uint32_t size, std::uint32_t delta) : mItems(items), mSize(size), mDelta(delta) {}

  T* mItems;
  std::uint32_t mSize;
  std::uint32_t mCount = 0;
  std::uint32_t mDelta;
};

// An array of records held by value. Relocatable items move to a new block bitwise; the others
// are copy-constructed into it and destroyed in the old one. A type whose objects point into
// themselves (libstdc++'s std::string, for one) must be used with Relocatable false. The last flag is 1 in
// every instance; no behaviour depends on it.
template <typename T, bool Relocatable = true, bool Flag = true>
class Array : public ArrayBase<T> {
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__,
                "the block allocator gives default alignment");
  using Base = ArrayBase<T>;

 public:
  // A block of capacity items (none constructed), count 0.
  explicit Array(std::uint32_t capacity = 0, std::uint32_t delta = 8)
      : Base(static_cast<T*>(detail::AllocateBlock(capacity, sizeof(T))), capacity, delta) {}

  Array(const Array& other) : Base(nullptr, 0, other.mDelta) {
    Base::mItems = other.CopyItems(other.mSize);
    Base::mSize = other.mSize;
    Base::mCount = other.mCount;
  }

  Array& operator=(const Array& other) {
    if (this == &other) return *this;
    T* block = other.CopyItems(other.mSize);
    DestroyAll();
    detail::FreeBlock(Base::mItems);
    Base::mItems = block;
    Base::mSize = other.mSize;
    Base::mCount = other.mCount;
    Base::mDelta = other.mDelta;
    return *this;
  }

  ~Array() {
    DestroyAll();
    detail::FreeBlock(Base::mItems);
  }

  // Appends a copy of item; when full the block grows to the larger of twice its size and the
  // delta. The item may live in this array: it is copied before the block moves.
  void Add(const T& item) {
    if (Base::mCount < Base::mSize) {
      new (Base::mItems + Base::mCount) T(item);
      ++Base::mCount;
      return;
    }
    T copy(item);
    Reallocate(std::max(detail::SaturatingMul(Base::mSize, 2), std::uint64_t{Base::mDelta}));
    if (Base::mCount >= Base::mSize) return;  // the growth was refused and reported
    new (Base::mItems + Base::mCount) T(std::move(copy));
    ++Base::mCount;
  }

  // Moves the items into a block of n items. A size past the 32-bit range fails as an
  // allocation does, with std::bad_alloc.
  virtual void Reallocate(std::uint64_t n) {
    if (!RW_ASSERT_MSG(Base::mDelta != 0, "ArrayBase<T>::mDelta != 0")) return;
    if (!RW_ASSERT(n >= Base::mCount)) return;
    if (n > 0xFFFFFFFFu) throw std::bad_alloc();
    T* block;
    if constexpr (Relocatable) {
      block = static_cast<T*>(detail::AllocateBlock(n, sizeof(T)));
      if (Base::mCount > 0) std::memcpy(static_cast<void*>(block), Base::mItems, Base::mCount * sizeof(T));
    } else {
      block = CopyIntoNewBlock(n);
      for (std::uint32_t i = Base::mCount; i > 0; --i) Base::mItems[i - 1].~T();
    }
    detail::FreeBlock(Base::mItems);
    Base::mItems = block;
    Base::mSize = static_cast<std::uint32_t>(n);
  }

  // A new block of sz items holding copies of the items (the rest unconstructed); null after a
  // report when sz is below the count. The caller frees it.
  T* CopyItems(std::uint32_t sz) const {
    if (!RW_ASSERT_MSG(sz >= Base::mCount, "sz >= mCount")) return nullptr;
    return CopyIntoNewBlock(sz);
  }

  // The item at i; after a report for i past the count, a scratch item (so element access
  // needs a default-constructible T).
  T& operator[](std::uint32_t i) {
    if (!RW_ASSERT_MSG(i < Base::mCount, "i < mCount")) return Scratch();
    return Base::mItems[i];
  }
  const T& operator[](std::uint32_t i) const { return const_cast<Array&>(*this)[i]; }

  // Destroys the item at pos and closes the gap.
  void RemoveAt(std::uint32_t pos) {
    if (!RW_ASSERT_MSG(pos < ArrayBase<T>::mCount, "pos < ArrayBase<T>::mCount")) return;
    T* items = Base::mItems;
    items[pos].~T();
    if constexpr (Relocatable) {
      std::memmove(static_cast<void*>(items + pos), items + pos + 1, (Base::mCount - pos - 1) * sizeof(T));
    } else {
      for (std::uint32_t j = pos; j + 1 < Base::mCount; ++j) {
        new (items + j) T(items[j + 1]);
        items[j + 1].~T();
      }
    }
    --Base::mCount;
  }

  std::uint32_t Count() const { return Base::mCount; }
  std::uint32_t GetCount() const { return Base::mCount; }
  std::uint32_t Capacity() const { return Base::mSize; }
  std::uint32_t Delta() const { return Base::mDelta; }

  // Walks the items from first to last; each access needs an item left.
  class Iterator {
   public:
    explicit Iterator(Array& array) : Ptr(array.mItems), End(array.mItems + array.mCount) {}
    bool More() const { return Ptr < End; }
    T& Current() {
      if (!RW_ASSERT_MSG(Ptr < End, "Ptr < End")) return Scratch();
      return *Ptr;
    }
    T& Next() {
      if (!RW_ASSERT_MSG(Ptr < End, "Ptr < End")) return Scratch();
      return *Ptr++;
    }

   private:
    T* Ptr;
    T* End;
  };

 protected:
  // Grows to hold count items when needed (to the larger of twice the capacity and the next
  // multiple of the delta above count) and sets the count; new items are zero-filled.
  void SetInitialCount(std::uint32_t count) {
    if (count > Base::mSize) {
      if (!RW_ASSERT_MSG(Base::mDelta != 0, "ArrayBase<T>::mDelta != 0")) return;
      std::uint64_t next = detail::SaturatingAdd(count - count % Base::mDelta, Base::mDelta);
      Reallocate(std::max(detail::SaturatingMul(Base::mSize, 2), next));
    }
    if (count > Base::mCount) {
      std::memset(static_cast<void*>(Base::mItems + Base::mCount), 0, (count - Base::mCount) * sizeof(T));
    }
    Base::mCount = count;
  }

 private:
  // A block of capacity items whose first mCount are copy-constructed from the items; when a copy
  // throws, the copies made so far are destroyed and the block freed.
  T* CopyIntoNewBlock(std::uint64_t capacity) const {
    T* block = static_cast<T*>(detail::AllocateBlock(capacity, sizeof(T)));
    std::uint32_t built = 0;
    try {
      for (; built < Base::mCount; ++built) new (block + built) T(Base::mItems[built]);
    } catch (...) {
      for (std::uint32_t i = 0; i < built; ++i) block[i].~T();
      detail::FreeBlock(block);
      throw;
    }
    return block;
  }
  void DestroyAll() {
    for (std::uint32_t i = Base::mCount; i > 0; --i) Base::mItems[i - 1].~T();
    Base::mCount = 0;
  }
  // Handed out after a failed precondition, so that the caller touches nothing in the block.
  static T& Scratch() {
    static thread_local T sScratch{};
    sScratch = T{};
    return sScratch;
  }
};

// An array of unsigned 32-bit numbers that starts with count zeros.
class ArrayInit : public Array<std::uint32_t> {
 public:
  ArrayInit(std::uint32_t capacity, std::uint32_t count, std::uint32_t delta = 8);
};

// An array of unsigned 32-bit numbers made with an initial count that should fit its capacity;
// a larger count still grows the block (after the report). The numbers start as zeros.
class ArrayAddOnAccess : public Array<std::uint32_t> {
 public:
  ArrayAddOnAccess(std::uint32_t size, std::uint32_t count, std::uint32_t delta = 8);
};

}  // namespace utl
