// Intrusive, atomically counted reference base for shared records, and its handle.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "platform/Assert.h"

namespace utl {

// Base of records shared through RefPtr handles. The count changes only atomically, so handles
// to one record may be copied and dropped on several threads. A copied record starts uncounted.
class RefCount {
 public:
  RefCount() = default;
  RefCount(const RefCount&) : mRefCount(0) {}
  RefCount& operator=(const RefCount&) { return *this; }

  void AddRef() { mRefCount.fetch_add(1, std::memory_order_relaxed); }
  // Drops one reference and deletes the record when it was the last. A count that is not
  // positive is reported and left alone (nothing is deleted twice).
  void Release();
  // The references held now. Copy on write reads it: a record held more than once is shared and
  // is copied before it changes.
  std::int32_t GetRefCount() const { return mRefCount.load(std::memory_order_acquire); }

 protected:
  virtual ~RefCount();

 private:
  std::atomic<std::int32_t> mRefCount{0};
};

// A handle to a record of type T (derived from RefCount) that holds one reference. A released
// handle holds the all-ones marker; null and the marker both count as empty.
template <typename T>
class RefPtr {
 public:
  RefPtr() = default;
  explicit RefPtr(T* record) : mPtr(record) {
    if (IsSet(mPtr)) mPtr->AddRef();
  }
  RefPtr(const RefPtr& other) : mPtr(other.mPtr) {
    if (IsSet(mPtr)) mPtr->AddRef();
  }
  RefPtr(RefPtr&& other) noexcept : mPtr(std::exchange(other.mPtr, nullptr)) {}
  ~RefPtr() { Release(); }

  // Takes a reference to the new record before dropping the old one, so self-assignment is safe.
  RefPtr& operator=(const RefPtr& other) {
    T* incoming = other.mPtr;
    if (IsSet(incoming)) incoming->AddRef();
    Release();
    mPtr = incoming;
    return *this;
  }
  RefPtr& operator=(RefPtr&& other) noexcept {
    if (this == &other) return *this;
    Release();
    mPtr = std::exchange(other.mPtr, nullptr);
    return *this;
  }

  // Drops the reference (when set); the handle then holds the marker.
  void Release() {
    if (IsSet(mPtr)) mPtr->RefCount::Release();
    mPtr = Marker();
  }

  // The record, or null when the handle is empty.
  T* Get() const { return IsSet(mPtr) ? mPtr : nullptr; }
  T* operator->() const {
    RW_ASSERT(IsSet(mPtr));
    return Get();
  }
  T& operator*() const { return *operator->(); }
  explicit operator bool() const { return IsSet(mPtr); }
  // The stored value itself, the marker included.
  const void* Raw() const { return mPtr; }

  static T* Marker() { return reinterpret_cast<T*>(~std::uintptr_t{0}); }

 private:
  static bool IsSet(T* p) { return p != nullptr && p != Marker(); }

  T* mPtr = nullptr;
};

}  // namespace utl
