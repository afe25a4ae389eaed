// Stand-ins for the framework parts that are built elsewhere (event map, dynamic ids, unique ids)
// until they land: their interfaces and do-nothing parts the framework can own.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/Com.h"

// Declared ahead so that ISubject's Attach, Detach and Subscribe can name IObserver before its
// definition below.
struct IObserver;

struct ISubject : IUnknown {
  // {5396E420-775E-4C95-B7E6-87F3911DE97A}
  static constexpr IID kIid{0x5396E420, 0x775E, 0x4C95, {0xB7, 0xE6, 0x87, 0xF3, 0x91, 0x1D, 0xE9, 0x7A}};
  // Fire takes an event code and a 64-bit parameter, the same pair that IObserver::OnNotify
  // receives, along with a cookie.
  virtual HRESULT Fire(std::uint32_t event, std::int64_t parameter) = 0;
  virtual HRESULT Attach(IObserver* observer) = 0;
  virtual HRESULT Detach(IObserver* observer) = 0;
  virtual HRESULT Subscribe(IObserver* observer, std::uint32_t event, std::int32_t cookie) = 0;

 protected:
  // The destructor is protected and not virtual, so code outside derived classes cannot delete
  // through an ISubject pointer, and lifetime has to go through Release.
  ~ISubject() = default;
};

struct IObserver : IUnknown {
  // {3C1577EF-50A9-40D3-AB8C-D1C468424F21}
  static constexpr IID kIid{0x3C1577EF, 0x50A9, 0x40D3, {0xAB, 0x8C, 0xD1, 0xC4, 0x68, 0x42, 0x4F, 0x21}};
  // The object-info container in ObjectServices.h uses this call to subscribe to its event codes
  // on the subject it has just been attached to.
  virtual HRESULT OnAttach(ISubject* subject) = 0;
  virtual HRESULT OnNotify(ISubject* source, std::uint32_t event, std::int32_t cookie, std::int64_t parameter) = 0;

 protected:
  ~IObserver() = default;
};

// This interface adds no methods to IUnknown, so its IID is the only thing that identifies it.
struct IKEPEventMap : IUnknown {
  // {EDA3BEC2-446D-42AE-9C16-9F7A6C67CD73}
  static constexpr IID kIid{0xEDA3BEC2, 0x446D, 0x42AE, {0x9C, 0x16, 0x9F, 0x7A, 0x6C, 0x67, 0xCD, 0x73}};

 protected:
  ~IKEPEventMap() = default;
};

namespace KEPCore {

// The event map part: its IUnknown operations are the owner's.
class EventMap final : public IKEPEventMap {
 public:
  // The owner pointer is stored without AddRef, so the owner has to outlive this part, and every
  // reference count goes to the owner.
  explicit EventMap(IUnknown* owner) : mOwner(owner) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return mOwner->QueryInterface(riid, ppv); }
  ULONG AddRef() override { return mOwner->AddRef(); }
  ULONG Release() override { return mOwner->Release(); }
  // Keeps no state: a caller may clear subscriptions at any time, and nothing changes.
  void ClearSubscriptions() {}

 private:
  IUnknown* mOwner;
};

}  // namespace KEPCore

struct IDynamicIdFactory : IUnknown {
  // {105C3D9B-2C51-4E1F-850B-70773A20CC7E}
  static constexpr IID kIid{0x105C3D9B, 0x2C51, 0x4E1F, {0x85, 0x0B, 0x70, 0x77, 0x3A, 0x20, 0xCC, 0x7E}};

 protected:
  ~IDynamicIdFactory() = default;
};

struct IUniqueIdAllocator : IUnknown {
  // {18A569F9-0786-49C1-A9A1-A48226A5E3F8}
  static constexpr IID kIid{0x18A569F9, 0x0786, 0x49C1, {0xA9, 0xA1, 0xA4, 0x82, 0x26, 0xA5, 0xE3, 0xF8}};

 protected:
  ~IUniqueIdAllocator() = default;
};

namespace KEPCore {

// The class is final and overrides only the three IUnknown methods, so it can only be instantiated
// with an interface that declares no other pure virtual methods.
template <class I>
class PendingPart final : public I {
 public:
  explicit PendingPart(IUnknown* owner) : mOwner(owner) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return mOwner->QueryInterface(riid, ppv); }
  ULONG AddRef() override { return mOwner->AddRef(); }
  ULONG Release() override { return mOwner->Release(); }

 private:
  IUnknown* mOwner;
};
using DynamicIdFactoryImpl = PendingPart<IDynamicIdFactory>;
using UniqueIdAllocator = PendingPart<IUniqueIdAllocator>;

}  // namespace KEPCore

// Holds one event map for the whole process. Get hands back the raw pointer without AddRef, so an
// installed map has to stay alive until Reset or the next Install.
struct KEPEventMapAccessor {
  static IKEPEventMap* Get() { return sMap.load(); }
  static void Install(IKEPEventMap* map) { sMap.store(map); }
  static void Reset() { sMap.store(nullptr); }

 private:
  // Being an inline static member, it has a single definition shared by every translation unit,
  // with no out-of-line definition needed.
  static inline std::atomic<IKEPEventMap*> sMap{nullptr};
};
