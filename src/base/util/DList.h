// Intrusive doubly linked list: items carry their own links, the list allocates nothing.
#pragma once

#include <cstdint>
#include <functional>

class DListBase;

// An element of at most one DListBase. Destroying an item unlinks it from its list; copying an
// item copies none of its links.
class Item {
 public:
  Item() = default;
  Item(const Item&) {}
  Item& operator=(const Item&) { return *this; }
  virtual ~Item();

  Item* Next() const { return mNext; }
  Item* Prev() const { return mPrev; }
  DListBase* List() const { return mList; }

 private:
  friend class DListBase;
  Item* mNext = nullptr;
  Item* mPrev = nullptr;
  DListBase* mList = nullptr;
};

// The untyped list. An owning list (the default) deletes its items when it is destroyed or
// cleared. Linking operations ignore a null item and refuse (with a report) an item that is
// already in a list or a neighbour that is not in this one.
class DListBase {
 public:
  explicit DListBase(bool ownsItems = true) : mOwnsItems(ownsItems) {}
  DListBase(const DListBase&) = delete;
  DListBase& operator=(const DListBase&) = delete;
  // An owning list deletes its items first to last; another list detaches them.
  virtual ~DListBase();

  void Append(Item* item);
  // Links item after existing; with existing null, at the front.
  void InsertAfter(Item* item, Item* existing);
  // Links item before existing; with existing null, at the end.
  void InsertBefore(Item* item, Item* existing);
  // Unlinks item and clears its links. When a walk is at the item, the walk goes on with the
  // item that followed it.
  void Remove(Item* item);
  // Remove, then delete the item when del is set.
  void RemoveAndDelete(Item* item, bool del);
  // An owning list deletes every item, first to last; another list removes them all.
  void RemoveAll();
  // Calls fn on each item from the head on; stops and returns 1 as soon as fn returns 1, else
  // returns 0. fn may destroy the item it was given.
  int ForEach(const std::function<int(Item*)>& fn);

  Item* Head() const { return mHead; }
  Item* Tail() const { return mTail; }
  std::int32_t Count() const { return mCount; }
  bool OwnsItems() const { return mOwnsItems; }

 private:
  friend class Item;
  bool CanLink(const Item* item, const Item* existing) const;
  // Takes item out of the chain; the cursor moves to its prev when it was at the item or when
  // the item is being destroyed.
  void Unlink(Item* item, bool destroying);

  bool mOwnsItems;
  Item* mTail = nullptr;
  Item* mHead = nullptr;
  Item* mCursor = nullptr;
  std::int32_t mCount = 0;
};

// A list of items of class T (derived from Item).
template <typename T>
class DList : public DListBase {
 public:
  using DListBase::DListBase;

  T* Head() const { return static_cast<T*>(DListBase::Head()); }
  T* Tail() const { return static_cast<T*>(DListBase::Tail()); }
  static T* Next(const T* item) { return static_cast<T*>(item->Item::Next()); }
  static T* Prev(const T* item) { return static_cast<T*>(item->Item::Prev()); }

  void Append(T* item) { DListBase::Append(item); }
  void InsertAfter(T* item, T* existing) { DListBase::InsertAfter(item, existing); }
  void InsertBefore(T* item, T* existing) { DListBase::InsertBefore(item, existing); }
  void Remove(T* item) { DListBase::Remove(item); }
  void RemoveAndDelete(T* item, bool del) { DListBase::RemoveAndDelete(item, del); }

  template <typename Fn>
  int ForEach(Fn&& fn) {
    return DListBase::ForEach([&fn](Item* item) { return fn(static_cast<T*>(item)); });
  }
};
