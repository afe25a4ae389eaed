// Indexes: ordered views of all the objects of one object store. Whatever one index adds to or
// removes from the store, every other index over that store follows. The ordered index keeps
// the order its users give it; the sorted index takes its order from a comparer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "framework/store/ObjectStore.h"
#include "platform/Com.h"
#include "platform/ComPtr.h"

namespace KEPCore {

// The hint of a change notification that says a different object now stands at the position.
inline constexpr int kHintReplaced = static_cast<int>(0x80000000u);

// Compares two objects for a sorted index.
struct IObjectComparer : IUnknown {
  // {C2B7E3A1-5D47-4E0B-9F8A-61D3C0E4B7A2}
  static constexpr IID kIid{0xC2B7E3A1, 0x5D47, 0x4E0B, {0x9F, 0x8A, 0x61, 0xD3, 0xC0, 0xE4, 0xB7, 0xA2}};
  // *result below 0 when a sorts before b, 0 when they sort equal, above 0 otherwise.
  virtual HRESULT Compare(IUnknown* a, IUnknown* b, int* result) = 0;

 protected:
  ~IObjectComparer() = default;
};

// Told about every change of an index, one position at a time or as a whole reset (a begin and
// an end). Objects passed are not kept by the notification. Every operation does nothing unless
// overridden.
class IndexObserver {
 public:
  virtual ~IndexObserver() = default;
  virtual void OnBeginReset() {}
  virtual void OnEndReset() {}
  virtual void OnBeforeInsert(std::uint32_t /*position*/, ObjectHandle /*handle*/, IUnknown* /*object*/) {}
  virtual void OnAfterInsert(std::uint32_t /*position*/, ObjectHandle /*handle*/, IUnknown* /*object*/) {}
  virtual void OnBeforeRemove(std::uint32_t /*position*/, ObjectHandle /*handle*/, IUnknown* /*object*/) {}
  virtual void OnAfterRemove(std::uint32_t /*position*/, ObjectHandle /*handle*/, IUnknown* /*object*/) {}
  virtual void OnChanged(std::uint32_t /*position*/, ObjectHandle /*handle*/, IUnknown* /*object*/,
                         int /*hint*/) {}
  virtual void OnReplaced(std::uint32_t /*position*/, ObjectHandle /*oldHandle*/, IUnknown* /*oldObject*/,
                          ObjectHandle /*newHandle*/, IUnknown* /*newObject*/) {}
};

// A list of the store's handles by position with a map back from handle to position. Every live
// handle of the store stands exactly once in the order, and map[order[p]] = p for every position.
// The index must be destroyed before its store. Positions past the end are contract violations:
// they are reported and the operation does nothing.
class Index : public ObjectStoreObserver {
 public:
  explicit Index(ObjectStore& store);
  Index(const Index&) = delete;
  Index& operator=(const Index&) = delete;
  ~Index() override;

  // Adds the object to the store and shows it at the end. True when added.
  virtual bool Add(IUnknown* object);
  // Removes the object at the position from the store and hands it out with one reference
  // (released here when `removed` is null). False after a report for a bad position.
  virtual bool TakeAt(std::uint32_t position, IUnknown** removed);
  virtual bool RemoveAt(std::uint32_t position);
  // Empties the store and this index; one reset pair.
  virtual void Clear();
  // The object at the position with one reference added; null for a bad position (reported).
  virtual void GetAt(std::uint32_t position, IUnknown** object) const;
  // The first position whose object is this pointer, or kNoPosition.
  virtual std::uint32_t IndexOf(IUnknown* object) const;
  // The object at the position, no reference added; null for a bad position (reported).
  virtual IUnknown* ObjectAt(std::uint32_t position) const;
  virtual void NotifyChanged(std::uint32_t position, int hint);
  virtual void NotifyReset();

  std::uint32_t Count() const { return static_cast<std::uint32_t>(mOrder.size()); }
  // The handle at a position, or kInvalidHandle for a bad one.
  ObjectHandle HandleAt(std::uint32_t position) const;
  // The position of a handle, or kNoPosition when the handle is not in the order.
  std::uint32_t PositionOf(ObjectHandle handle) const;
  ObjectStore& Store() const { return mStore; }

  // Observers are not owned; they are told in the order they were added.
  void AddObserver(IndexObserver* observer) { mObservers.Add(observer); }
  void RemoveObserver(IndexObserver* observer) { mObservers.Remove(observer); }
  // While suspended the index tells its observers nothing; the resume that ends the last
  // suspension sends one reset pair.
  void SuspendNotify() { ++mSuspendCount; }
  void ResumeNotify();
  // Adds null objects until the index holds n positions; one reset pair when any were added.
  void GrowTo(std::uint32_t n);

  // Walks the positions from 0 to the count taken when the range was made.
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = IUnknown*;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = IUnknown*;

    iterator(const Index* index, std::int32_t position) : mPosition(position), mIndex(index) {}
    IUnknown* operator*() const { return mIndex->ObjectAt(static_cast<std::uint32_t>(mPosition)); }
    iterator& operator++() {
      ++mPosition;
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++mPosition;
      return before;
    }
    bool operator==(const iterator& other) const = default;

   private:
    std::int32_t mPosition;
    const Index* mIndex;
  };
  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, static_cast<std::int32_t>(Count())); }

 protected:
  // Reactions to changes that another index (or the store's owner) made to the store.
  void OnObjectAdded(ObjectHandle handle, IUnknown* object) override;
  void OnObjectRemoved(ObjectHandle handle, IUnknown* object) override;
  void OnStoreCleared() override;
  void OnObjectChanged(ObjectHandle handle, IUnknown* object, int hint) override;

  // Sets busy while alive, so that the index ignores the store's notifications of its own change.
  class BusyScope {
   public:
    explicit BusyScope(Index& index) : mIndex(index), mWasBusy(index.mBusy) { index.mBusy = true; }
    ~BusyScope() { mIndex.mBusy = mWasBusy; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

   private:
    Index& mIndex;
    bool mWasBusy;
  };

  // Appends the handle with its two insert notifications.
  void AppendNotified(ObjectHandle handle, IUnknown* object);
  // Removes a position from the order and renumbers the handles after it.
  void RemovePosition(std::uint32_t position);
  // Stores the handle at the position and maps it there (kInvalidHandle leaves the slot empty).
  void SetAt(std::uint32_t position, ObjectHandle handle);
  // Inserts the handle at the position and renumbers from there.
  void InsertHandle(std::uint32_t position, ObjectHandle handle);
  void AppendHandle(ObjectHandle handle) { InsertHandle(Count(), handle); }
  void ClearOrder();
  // Brings the order in line with the store's live handles after a clear or resumed store
  // notifications: handles still live keep their relative order (a slot freed and reused
  // meanwhile keeps its place), new ones follow in arrival order. One reset pair.
  virtual void Resynchronise();
  // Reports a bad position with the array's assertion text; true when the position is valid.
  bool CheckPosition(std::uint32_t position) const;

  template <class F>
  void Notify(F&& call) {
    if (mSuspendCount != 0) return;
    for (std::uint32_t i = 0; i < mObservers.Count(); ++i) call(mObservers[i]);
  }
  void NotifyBeginReset() {
    Notify([](IndexObserver* observer) { observer->OnBeginReset(); });
  }
  void NotifyEndReset() {
    Notify([](IndexObserver* observer) { observer->OnEndReset(); });
  }

  bool Busy() const { return mBusy; }

 private:
  utl::IndirectArray<IndexObserver> mObservers;
  std::vector<ObjectHandle> mOrder;
  std::vector<std::uint32_t> mMap;  // position of each handle; kNoPosition when not in the order
  std::int32_t mSuspendCount = 0;
  ObjectStore& mStore;
  bool mBusy = false;
};

// An index whose order is whatever its users make it.
class OrderedIndex : public Index {
 public:
  using Index::Index;

  // Puts another object at the position; the old one leaves the store. False for a bad position.
  virtual bool ReplaceAt(std::uint32_t position, IUnknown* object);
  // Exchanges two positions; each gets a change notification with kHintReplaced.
  virtual bool Swap(std::uint32_t a, std::uint32_t b);
  // Adds the object to the store and shows it at the position (the count appends).
  virtual bool InsertAt(std::uint32_t position, IUnknown* object);
  // Puts the members in the given order (one reset pair). The list must name every member
  // exactly once; any other list is reported and changes nothing.
  virtual bool SetOrder(std::uint32_t count, IUnknown* const* objects);
};

// An index sorted by a comparer (arrival order without one). Objects that reach the store after
// the last sort are appended at the end until the next sort.
class SortedIndex : public Index {
 public:
  explicit SortedIndex(ObjectStore& store);
  ~SortedIndex() override;

  // Adds to the store; the new object is appended at the end until the next sort.
  bool Add(IUnknown* object) override;
  // The position of this very object, or kNoPosition. With a comparer the search starts at the
  // objects that compare equal to it (binary search); an object that sorts equal but is another
  // one does not match.
  std::uint32_t IndexOf(IUnknown* object) const override;

  // A sorted index has no order of its own to change: these are reported and refused.
  virtual bool ReplaceAt(std::uint32_t position, IUnknown* object);
  virtual bool Swap(std::uint32_t a, std::uint32_t b);
  virtual bool InsertAt(std::uint32_t position, IUnknown* object);
  virtual bool SetOrder(std::uint32_t count, IUnknown* const* objects);

  // Keeps the comparer (null for arrival order) and sorts again.
  void SetComparer(IObjectComparer* comparer);
  // Rebuilds the order from the store's arrival list; one reset pair.
  void Sort();

 protected:
  void Resynchronise() override { Sort(); }

 private:
  int Compare(IUnknown* a, IUnknown* b) const;
  std::uint32_t FindPosition(IUnknown* object) const;
  // Where an object goes: after the objects that sort before it, and in front of the last of
  // those that compare equal to it.
  std::uint32_t InsertPosition(IUnknown* object) const;

  rw::ComPtr<IObjectComparer> mComparer;
};

}  // namespace KEPCore
