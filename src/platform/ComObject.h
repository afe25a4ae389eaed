// Object templates for reference-counted components: a count root with a choice of thread model,
// a type-safe interface map, creatable objects (ComObject) and aggregated objects (ComAggObject)
// whose interfaces delegate IUnknown to an outer object.
//
// A component class derives from ComObjectRootEx<Model> and from its interfaces, keeps its
// destructor protected and names its interfaces in a protected static InterfaceMap():
//
//   class Widget : public rw::ComObjectRootEx<rw::SingleThreadModel>, public IFoo, public IBar {
//    protected:
//     static auto InterfaceMap() { return rw::InterfaceMapOf<Widget, IFoo, IBar>(); }
//     ~Widget() = default;
//     ...IFoo and IBar operations...
//   };
//   rw::ComPtr<IFoo> foo = rw::ComObject<Widget>::Create();
//
// The first entry of the map is the object's identity: QueryInterface for IUnknown answers it.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <span>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "platform/Assert.h"
#include "platform/Com.h"
#include "platform/ComPtr.h"

namespace rw {

// Process-wide count of live component objects (each ComObject and ComAggObject holds one while
// it lives) plus explicit server locks (IClassFactory::LockServer). Thread-safe.
long ModuleLockCount();
void ModuleLock();
void ModuleUnlock();

namespace detail {
// Reference-count logging for finding leaks, in debug builds only: the environment variable
// RW_REFCOUNT_LOG names the classes to log (qualified names separated by commas, or "*" for all),
// read once per class at its first count change. Each AddRef and Release then writes one line
// to stderr: "refcount <class> <address> <AddRef|Release> <new count>".
bool RefCountLogEnabled(const std::type_info& type);
void LogRefCount(const std::type_info& type, const void* object, const char* operation, ULONG count);

template <class T>
ULONG LoggedCount(const void* object, const char* operation, ULONG count) {
#ifndef NDEBUG
  static const bool enabled = RefCountLogEnabled(typeid(T));
  if (enabled) LogRefCount(typeid(T), object, operation, count);
#else
  (void)object;
  (void)operation;
#endif
  return count;
}
}  // namespace detail

// Reference counts for objects used on one thread: a plain counter.
struct SingleThreadModel {
  static constexpr bool kThreadSafe = false;
};
// Reference counts for objects shared across threads: an atomic counter.
struct MultiThreadModel {
  static constexpr bool kThreadSafe = true;
};

namespace detail {

// The result of one decrement: the count left and whether the object must now be destroyed.
struct ReleaseResult {
  ULONG count;
  bool destroy;
};

inline ReleaseResult ReportReleaseBelowZero() {
  RW_ASSERT_MSG(false, "Release of an object whose reference count is already 0 (dup release)");
  return {0, false};
}

template <class Model>
class RefCounter;

template <>
class RefCounter<SingleThreadModel> {
 public:
  ULONG Increment() { return static_cast<ULONG>(++mCount); }
  ReleaseResult Decrement() {
    if (mCount <= 0) return ReportReleaseBelowZero();
    --mCount;
    return {static_cast<ULONG>(mCount), mCount == 0};
  }

 private:
  std::int32_t mCount = 0;
};

template <>
class RefCounter<MultiThreadModel> {
 public:
  ULONG Increment() { return static_cast<ULONG>(mCount.fetch_add(1, std::memory_order_relaxed) + 1); }
  ReleaseResult Decrement() {
    // A compare-and-swap loop, so that a dup release never takes the count below 0 even briefly
    // and a racing thread cannot see 0 twice.
    std::int32_t current = mCount.load(std::memory_order_relaxed);
    do {
      if (current <= 0) return ReportReleaseBelowZero();
    } while (!mCount.compare_exchange_weak(current, current - 1, std::memory_order_acq_rel,
                                           std::memory_order_relaxed));
    return {static_cast<ULONG>(current - 1), current == 1};
  }

 private:
  std::atomic<std::int32_t> mCount{0};
};

}  // namespace detail

// One row of an interface map: the interface id and either how to reach that interface inside the
// object (`get`) or, for an interface of an aggregated inner object, how to ask that object
// (`forward`).
template <class T>
struct InterfaceEntry {
  const IID* iid;
  IUnknown* (*get)(T* self);
  HRESULT (*forward)(T* self, REFIID riid, void** ppv);
};

// The row for interface I of class T: a static_cast from T to I.
template <class T, class I>
constexpr InterfaceEntry<T> InterfaceEntryOf() {
  static_assert(std::is_base_of_v<I, T>, "the class does not implement this interface");
  return {&IidOf<I>(), [](T* self) -> IUnknown* { return static_cast<I*>(self); }, nullptr};
}

// The row for interface I answered by the aggregated object whose inner IUnknown T keeps in
// member Inner (a ComPtr<IUnknown>); E_NOINTERFACE while that member is null.
template <class T, class I, ComPtr<IUnknown> T::*Inner>
constexpr InterfaceEntry<T> AggregateEntryOf() {
  return {&IidOf<I>(), nullptr, [](T* self, REFIID riid, void** ppv) -> HRESULT {
            IUnknown* inner = (self->*Inner).get();
            if (inner == nullptr) return E_NOINTERFACE;
            return inner->QueryInterface(riid, ppv);
          }};
}

// The interface map of T answering the interfaces Is, in order (the first is the identity).
template <class T, class... Is>
std::span<const InterfaceEntry<T>> InterfaceMapOf() {
  static_assert(sizeof...(Is) > 0, "an interface map needs at least one interface");
  static constexpr InterfaceEntry<T> kMap[] = {InterfaceEntryOf<T, Is>()...};
  return kMap;
}

// The reference count and interface lookup that component classes derive from. Model is
// SingleThreadModel or MultiThreadModel; kThreadSafeRefCount says which, so code that hands an
// object to another thread can static_assert it.
template <class Model>
class ComObjectRootEx {
 public:
  using ThreadModel = Model;
  static constexpr bool kThreadSafeRefCount = Model::kThreadSafe;

  ComObjectRootEx(const ComObjectRootEx&) = delete;
  ComObjectRootEx& operator=(const ComObjectRootEx&) = delete;

 protected:
  ComObjectRootEx() = default;
  ~ComObjectRootEx() = default;

  ULONG InternalAddRef() { return mRefCount.Increment(); }
  detail::ReleaseResult InternalRelease() { return mRefCount.Decrement(); }

  // Looks riid up in `map`; on success writes the interface, AddRef'd through that interface (so
  // an aggregated object counts the reference on its outer object); a forwarding row answers
  // what the inner object answers. IUnknown answers the first row, which must reach an interface
  // of the object itself. E_POINTER for a null out-pointer; E_NOINTERFACE with *ppv cleared when
  // not found.
  template <class T>
  static HRESULT InternalQueryInterface(T* self, std::span<const InterfaceEntry<T>> map, REFIID riid,
                                        void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (!RW_ASSERT(!map.empty() && map.front().get != nullptr)) return E_NOINTERFACE;
    const InterfaceEntry<T>* found = IsEqualGUID(riid, IID_IUnknown) ? &map.front() : FindRow(map, riid);
    if (found == nullptr) return E_NOINTERFACE;
    if (found->get == nullptr) return found->forward(self, riid, ppv);
    IUnknown* itf = found->get(self);
    itf->AddRef();
    *ppv = itf;
    return S_OK;
  }

  // The outer object when this object is aggregated, else null. No reference is held on it: the
  // outer object owns the aggregate, never the other way round.
  IUnknown* OuterUnknown() const { return mOuter; }

 private:
  template <class>
  friend class ComContainedObject;

  template <class T>
  static const InterfaceEntry<T>* FindRow(std::span<const InterfaceEntry<T>> map, REFIID riid) {
    for (const InterfaceEntry<T>& entry : map) {
      if (IsEqualGUID(riid, *entry.iid)) return &entry;
    }
    return nullptr;
  }

  detail::RefCounter<Model> mRefCount;
  IUnknown* mOuter = nullptr;
};

// True when T's reference count may be changed from several threads at once.
template <class T>
inline constexpr bool kHasThreadSafeRefCount = T::kThreadSafeRefCount;

namespace detail {
template <class T>
void CheckComponentClass() {
  static_assert(!std::is_destructible_v<T>,
                "reference-counted classes keep their destructor protected: only Release deletes them");
}
}  // namespace detail

// A creatable object: T with IUnknown implemented by T's root and interface map. Its count
// starts at 0; Create hands out the first reference. Holds a module lock while it lives.
template <class T>
class ComObject final : public T {
 public:
  // A new object holding one reference. Throws std::bad_alloc when memory runs out.
  template <class... Args>
  static AlreadyAddRefed<ComObject> Create(Args&&... args) {
    auto* object = new ComObject(std::forward<Args>(args)...);
    object->AddRef();
    return AlreadyAddRefed<ComObject>(object);
  }

  // A new object answered for riid into *ppv: E_POINTER for a null ppv, E_OUTOFMEMORY, or the
  // object's QueryInterface result; when that fails the object is destroyed again.
  static HRESULT CreateInstance(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    ComObject* object = new (std::nothrow) ComObject();
    if (object == nullptr) return E_OUTOFMEMORY;
    object->AddRef();  // keeps the object alive across a QueryInterface that fails
    const HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return T::InternalQueryInterface(static_cast<T*>(this), T::InterfaceMap(), riid, ppv);
  }
  ULONG AddRef() override { return detail::LoggedCount<T>(this, "AddRef", this->InternalAddRef()); }
  ULONG Release() override {
    const detail::ReleaseResult result = this->InternalRelease();
    detail::LoggedCount<T>(this, "Release", result.count);
    if (result.destroy) delete this;
    return result.count;
  }

 private:
  template <class... Args>
  explicit ComObject(Args&&... args) : T(std::forward<Args>(args)...) {
    detail::CheckComponentClass<T>();
    ModuleLock();
  }
  ~ComObject() { ModuleUnlock(); }
};

// T living inside an aggregate: every IUnknown call on its interfaces goes to the outer object.
template <class T>
class ComContainedObject final : public T {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return this->mOuter->QueryInterface(riid, ppv); }
  ULONG AddRef() override { return this->mOuter->AddRef(); }
  ULONG Release() override { return this->mOuter->Release(); }

  // The inner object's own lookup, answering T's interfaces (used by the aggregate).
  HRESULT InnerQueryInterface(REFIID riid, void** ppv) {
    return T::InternalQueryInterface(static_cast<T*>(this), T::InterfaceMap(), riid, ppv);
  }

 private:
  template <class>
  friend class ComAggObject;

  template <class... Args>
  explicit ComContainedObject(IUnknown* outer, Args&&... args) : T(std::forward<Args>(args)...) {
    detail::CheckComponentClass<T>();
    this->mOuter = outer;
  }
  ~ComContainedObject() = default;
};

// The aggregate: its own (non-delegating) IUnknown with its own count, holding T as a contained
// object. QueryInterface of this inner IUnknown answers IUnknown with itself and T's interfaces
// with the contained object's, which delegate to the outer object. Holds a module lock while it
// lives.
template <class T>
class ComAggObject final : public IUnknown {
 public:
  using ThreadModel = typename T::ThreadModel;

  // A new aggregate inside `outer`, handing out its inner IUnknown with one reference. The outer
  // object keeps that reference and asks it for T's interfaces. Null outer: reported, null.
  template <class... Args>
  static AlreadyAddRefed<IUnknown> Create(IUnknown* outer, Args&&... args) {
    if (!RW_ASSERT(outer != nullptr)) return nullptr;
    auto* aggregate = new ComAggObject(outer, std::forward<Args>(args)...);
    aggregate->AddRef();
    return AlreadyAddRefed<IUnknown>(aggregate);
  }

  // Creation by the rules of COM aggregation: an outer object is required (else E_INVALIDARG)
  // and must ask for IID_IUnknown (else CLASS_E_NOAGGREGATION); E_POINTER for a null ppv.
  static HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer == nullptr) return E_INVALIDARG;
    if (!IsEqualGUID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    ComAggObject* aggregate = new (std::nothrow) ComAggObject(outer);
    if (aggregate == nullptr) return E_OUTOFMEMORY;
    aggregate->AddRef();
    *ppv = static_cast<IUnknown*>(aggregate);
    return S_OK;
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (!IsEqualGUID(riid, IID_IUnknown)) return mContained.InnerQueryInterface(riid, ppv);
    AddRef();
    *ppv = static_cast<IUnknown*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return detail::LoggedCount<ComAggObject>(this, "AddRef", mRefCount.Increment()); }
  ULONG Release() override {
    const detail::ReleaseResult result = mRefCount.Decrement();
    detail::LoggedCount<ComAggObject>(this, "Release", result.count);
    if (result.destroy) delete this;
    return result.count;
  }

  // The contained object, for the outer object's own use (no reference is added).
  T* Contained() { return &mContained; }

 private:
  template <class... Args>
  explicit ComAggObject(IUnknown* outer, Args&&... args) : mContained(outer, std::forward<Args>(args)...) {
    ModuleLock();
  }
  ~ComAggObject() { ModuleUnlock(); }

  detail::RefCounter<ThreadModel> mRefCount;
  ComContainedObject<T> mContained;
};

// Makes a new ComObject<T> and hands its reference to `*out` (the enumerators' Clone and similar
// factory calls): E_POINTER for a null `out`, E_OUTOFMEMORY when it cannot be made, else S_OK.
template <typename T, typename I, typename... Args>
HRESULT CreateComObjectInto(I** out, Args&&... args) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  try {
    *out = ComObject<T>::Create(std::forward<Args>(args)...).take();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace rw
