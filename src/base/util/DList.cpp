// Linking of the intrusive list.
#include "base/util/DList.h"

#include "platform/Assert.h"

Item::~Item() {
  // Unlinking with destroying set moves the list's cursor to this item's prev, so a ForEach that
  // is destroying its current item goes on from there.
  if (mList != nullptr) mList->Unlink(this, true);
}

DListBase::~DListBase() {
  if (mOwnsItems) {
    // Each delete runs Item::~Item, which unlinks the item, so the items are not unlinked a second
    // time here.
    RemoveAll();
    return;
  }
  // Detach the items so that none of them names this list after it is gone.
  for (Item* item = mHead; item != nullptr;) {
    Item* next = item->mNext;
    item->mNext = item->mPrev = nullptr;
    item->mList = nullptr;
    item = next;
  }
}

bool DListBase::CanLink(const Item* item, const Item* existing) const {
  if (!RW_ASSERT(item->mList == nullptr)) return false;
  return existing == nullptr || RW_ASSERT(existing->mList == this);
}

void DListBase::Append(Item* item) { InsertBefore(item, nullptr); }

void DListBase::InsertAfter(Item* item, Item* existing) {
  if (item == nullptr || !CanLink(item, existing)) return;
  // With existing null the item goes before the old head. On an empty list this makes it both the
  // head and the tail.
  Item* next = existing != nullptr ? existing->mNext : mHead;
  item->mPrev = existing;
  item->mNext = next;
  if (existing != nullptr) {
    existing->mNext = item;
  } else {
    mHead = item;
  }
  if (next != nullptr) {
    next->mPrev = item;
  } else {
    mTail = item;
  }
  item->mList = this;
  ++mCount;
}

void DListBase::InsertBefore(Item* item, Item* existing) {
  if (item == nullptr || !CanLink(item, existing)) return;
  // With existing null, prev is the tail, so the item is appended. On an empty list the tail is
  // null, and InsertAfter then makes the item the head.
  Item* prev = existing != nullptr ? existing->mPrev : mTail;
  InsertAfter(item, prev);
}

void DListBase::Unlink(Item* item, bool destroying) {
  if (item->mPrev != nullptr) {
    item->mPrev->mNext = item->mNext;
  } else {
    mHead = item->mNext;
  }
  if (item->mNext != nullptr) {
    item->mNext->mPrev = item->mPrev;
  } else {
    mTail = item->mPrev;
  }
  // Backing up to prev lets ForEach step to prev->mNext, which is the item that followed. When
  // prev is null the cursor becomes null, and ForEach restarts from the head.
  if (destroying || mCursor == item) mCursor = item->mPrev;
  --mCount;
  item->mNext = item->mPrev = nullptr;
  item->mList = nullptr;
}

void DListBase::Remove(Item* item) {
  if (item == nullptr || !RW_ASSERT(item->mList == this)) return;
  Unlink(item, false);
}

void DListBase::RemoveAndDelete(Item* item, bool del) {
  if (item == nullptr || !RW_ASSERT(item->mList == this)) return;
  Unlink(item, false);
  if (del) delete item;
}

void DListBase::RemoveAll() {
  // Each pass removes the current head, so the loop ends once the list is empty.
  while (mHead != nullptr) {
    if (mOwnsItems) {
      delete mHead;  // the destructor unlinks it
    } else {
      Unlink(mHead, false);
    }
  }
}

int DListBase::ForEach(const std::function<int(Item*)>& fn) {
  // The walk position lives in mCursor rather than in a local, so Unlink can move it when fn
  // removes or destroys an item.
  mCursor = mHead;
  while (mCursor != nullptr) {
    if (fn(mCursor) == 1) return 1;
    // A destroyed first item leaves the cursor null: go on with the new first item.
    mCursor = mCursor != nullptr ? mCursor->mNext : mHead;
  }
  return 0;
}
