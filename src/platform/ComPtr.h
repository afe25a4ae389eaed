// Ownership of COM-style interface pointers in the type: ComPtr holds one reference,
// AlreadyAddRefed hands an owned reference from one owner to the next, and GetterAddRefs lets a
// ComPtr receive the reference that an out-parameter call writes. With these three, AddRef and
// Release rarely appear by hand.
#pragma once

#include <type_traits>
#include <utility>

#include "platform/Assert.h"
#include "platform/Com.h"

namespace rw {

// The interface id of interface I: I::kIid, or IID_IUnknown for IUnknown. Interfaces declared
// without a kIid member can specialise InterfaceId.
template <class I>
struct InterfaceId {
  static constexpr const IID& Get() { return I::kIid; }
};
template <>
struct InterfaceId<IUnknown> {
  static constexpr const IID& Get() { return IID_IUnknown; }
};
template <class I>
constexpr const IID& IidOf() {
  return InterfaceId<I>::Get();
}

// One reference in transit: made by whoever AddRef'd the pointer, consumed by a ComPtr (or by
// take()). It cannot be copied, so the reference cannot be counted twice; dropping it unconsumed
// is a leak, which is reported and then repaired by releasing the reference.
template <class T>
class [[nodiscard]] AlreadyAddRefed {
 public:
  AlreadyAddRefed() = default;
  AlreadyAddRefed(std::nullptr_t) {}
  // Takes over a reference the caller already holds on `raw`.
  explicit AlreadyAddRefed(T* raw) : mRaw(raw) {}
  AlreadyAddRefed(AlreadyAddRefed&& other) noexcept : mRaw(other.take()) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  AlreadyAddRefed(AlreadyAddRefed<U>&& other) noexcept : mRaw(other.take()) {}
  AlreadyAddRefed(const AlreadyAddRefed&) = delete;
  AlreadyAddRefed& operator=(const AlreadyAddRefed&) = delete;
  AlreadyAddRefed& operator=(AlreadyAddRefed&&) = delete;

  ~AlreadyAddRefed() {
    if (mRaw == nullptr) return;
    RW_ASSERT_MSG(false, "AlreadyAddRefed dropped without an owner (leaked reference)");
    mRaw->Release();
  }

  // Gives up the reference to the caller, who must release it (or hand it on as an
  // out-parameter result).
  T* take() { return std::exchange(mRaw, nullptr); }

 private:
  T* mRaw = nullptr;
};

template <class T>
class ComPtr;

// Adapter returned by GetterAddRefs: converts to T** (or void**) pointing into the ComPtr, which
// then owns whatever reference the callee writes there.
template <class T>
class ComPtrGetter {
 public:
  explicit ComPtrGetter(ComPtr<T>& target) : mTarget(target) {}
  operator T**() { return mTarget.StartAssignment(); }
  operator void**() { return reinterpret_cast<void**>(mTarget.StartAssignment()); }

 private:
  ComPtr<T>& mTarget;
};

// A counted reference to T. Copying AddRefs, destruction and reassignment Release. A raw pointer
// given to the constructor or to operator= is AddRef'd (it is borrowed); an AlreadyAddRefed is
// adopted without AddRef.
template <class T>
class ComPtr {
 public:
  using element_type = T;

  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  ComPtr(T* raw) : mRaw(raw) { AddRefRaw(); }
  ComPtr(const ComPtr& other) : mRaw(other.mRaw) { AddRefRaw(); }
  ComPtr(ComPtr&& other) noexcept : mRaw(std::exchange(other.mRaw, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ComPtr(const ComPtr<U>& other) : mRaw(other.get()) {
    AddRefRaw();
  }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ComPtr(ComPtr<U>&& other) noexcept : mRaw(other.forget().take()) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ComPtr(AlreadyAddRefed<U>&& owned) : mRaw(owned.take()) {}
  // An AlreadyAddRefed held in a variable must be handed over with std::move, so that its
  // emptiness afterwards is visible at the call site.
  template <class U>
  ComPtr(AlreadyAddRefed<U>& owned) = delete;

  ~ComPtr() { ReleaseRaw(); }

  ComPtr& operator=(const ComPtr& other) { return Assign(other.mRaw); }
  ComPtr& operator=(ComPtr&& other) noexcept {
    Adopt(std::exchange(other.mRaw, nullptr));
    return *this;
  }
  ComPtr& operator=(T* raw) { return Assign(raw); }
  ComPtr& operator=(std::nullptr_t) {
    Adopt(nullptr);
    return *this;
  }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ComPtr& operator=(AlreadyAddRefed<U>&& owned) {
    Adopt(owned.take());
    return *this;
  }
  template <class U>
  ComPtr& operator=(AlreadyAddRefed<U>& owned) = delete;

  T* get() const { return mRaw; }
  T* operator->() const {
    RW_ASSERT_MSG(mRaw != nullptr, "ComPtr dereferenced while null");
    return mRaw;
  }
  T& operator*() const { return *operator->(); }
  explicit operator bool() const { return mRaw != nullptr; }

  // Hands the reference on and leaves this pointer null.
  AlreadyAddRefed<T> forget() { return AlreadyAddRefed<T>(std::exchange(mRaw, nullptr)); }
  // Hands the reference to an out-parameter (`*out` is overwritten, not released).
  void forget(T** out) {
    if (!RW_ASSERT(out != nullptr)) return;
    *out = std::exchange(mRaw, nullptr);
  }

  // Asks the object for interface I. Null when this pointer is null or the object does not
  // answer I; `result` receives E_POINTER or the QueryInterface result when given.
  template <class I>
  ComPtr<I> As(HRESULT* result = nullptr) const {
    ComPtr<I> out;
    HRESULT hr = E_POINTER;
    if (mRaw != nullptr) hr = mRaw->QueryInterface(IidOf<I>(), out.StartAssignmentVoid());
    if (result != nullptr) *result = hr;
    return out;
  }

  friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.mRaw == b.mRaw; }
  friend bool operator==(const ComPtr& a, const T* b) { return a.mRaw == b; }
  friend bool operator==(const ComPtr& a, std::nullptr_t) { return a.mRaw == nullptr; }

 private:
  template <class U>
  friend class ComPtr;
  friend class ComPtrGetter<T>;

  void AddRefRaw() {
    if (mRaw != nullptr) mRaw->AddRef();
  }
  void ReleaseRaw() {
    if (mRaw != nullptr) mRaw->Release();
  }
  ComPtr& Assign(T* raw) {
    // AddRef first: `raw` may be kept alive only by the reference about to be released.
    if (raw != nullptr) raw->AddRef();
    Adopt(raw);
    return *this;
  }
  void Adopt(T* raw) {
    T* old = std::exchange(mRaw, raw);
    if (old != nullptr) old->Release();
  }
  // Releases what is held and returns the slot for a callee to fill with an owned reference.
  T** StartAssignment() {
    Adopt(nullptr);
    return &mRaw;
  }
  void** StartAssignmentVoid() { return reinterpret_cast<void**>(StartAssignment()); }

  T* mRaw = nullptr;
};

// For out-parameters: `obj->QueryInterface(IidOf<IFoo>(), GetterAddRefs(foo))`. Releases what
// `target` held before the call.
template <class T>
ComPtrGetter<T> GetterAddRefs(ComPtr<T>& target) {
  return ComPtrGetter<T>(target);
}
// A temporary ComPtr would drop the result the callee writes.
template <class T>
ComPtrGetter<T> GetterAddRefs(ComPtr<T>&& target) = delete;

// Wraps a reference the caller already owns (the result of an out-parameter call made without
// GetterAddRefs).
template <class T>
AlreadyAddRefed<T> AdoptRef(T* owned) {
  return AlreadyAddRefed<T>(owned);
}

}  // namespace rw
