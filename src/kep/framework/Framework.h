// The framework singleton KEPCore::KEPCore: one reference-counted object per process that bundles
// the component runtime's services and is published in the process's class table under the
// framework class id; and the service accessors through which the rest of the process reaches
// those services.
#pragma once

#include <atomic>

#include "kep/core/DynamicIdFactory.h"
#include "kep/core/UniqueIdAllocator.h"
#include "kep/events/EventMapAccessor.h"
#include "kep/events/EventMapImpl.h"
#include "kep/framework/ClassObject.h"
#include "kep/framework/MessageProcessor.h"
#include "kep/framework/ObjectFactory.h"
#include "kep/framework/ObjectServices.h"
#include "kep/framework/RunningComponentRegistry.h"
#include "platform/ClassTable.h"
#include "platform/Com.h"

struct IKEPFrameWork : IUnknown {
  // {E577E7E8-27EA-4F2A-879F-576782F7F0FA}
  static constexpr IID kIid{0xE577E7E8, 0x27EA, 0x4F2A, {0x87, 0x9F, 0x57, 0x67, 0x82, 0xF7, 0xF0, 0xFA}};
  // Registers the static class objects with the object factory; S_OK.
  virtual HRESULT Init() = 0;
  // Clears the event map's subscriptions, then every registration of the object factory; S_OK.
  virtual HRESULT Shutdown() = 0;

 protected:
  ~IKEPFrameWork() = default;
};

namespace KEPCore {

// The framework object. Its parts, in order of construction, share its one reference count and
// identity: QueryInterface through any part answers the same object.
class KEPCore final : public IKEPFrameWork {
 public:
  KEPCore();
  KEPCore(const KEPCore&) = delete;
  KEPCore& operator=(const KEPCore&) = delete;

  // IUnknown answers the framework itself; the framework's interfaces answer their part, in the
  // order IKEPFrameWork, IKEPEventMap, IDynamicIdFactory, IMessageProcessor, IObjectFactory,
  // ISubject (the debug event source), IObjectServices, IUniqueIdAllocator,
  // IRunningComponentRegistry. E_INVALIDARG for a null object, E_POINTER for a null ppv,
  // E_NOINTERFACE (ppv cleared) otherwise.
  static HRESULT InternalQueryInterface(KEPCore* self, REFIID riid, void** ppv);

  HRESULT QueryInterface(REFIID riid, void** ppv) override { return InternalQueryInterface(this, riid, ppv); }
  ULONG AddRef() override;
  // The Release that brings the count to 0 destroys the parts in reverse order.
  ULONG Release() override;

  HRESULT Init() override;
  HRESULT Shutdown() override;

  EventMapImpl& EventMapPart() { return mEventMap; }
  DynamicIdFactoryImpl& DynamicIdsPart() { return mDynamicIds; }
  UniqueIdAllocator& UniqueIdsPart() { return mUniqueIds; }
  ObjectFactoryImpl& ObjectFactoryPart() { return mObjectFactory; }
  ObjectServices& ObjectServicesPart() { return mObjectServices; }

 private:
  ~KEPCore() = default;

  std::atomic<std::int32_t> mRefCount{0};
  DynamicIdFactoryImpl mDynamicIds;
  EventMapImpl mEventMap;
  UniqueIdAllocator mUniqueIds;
  ObjectServices mObjectServices;
  ObjectFactoryImpl mObjectFactory;
  MsgProcessor mMessageProcessor;
  RunningComponentRegistry mRunningComponents;
};

// Builds the framework, registers it in the class table (in-process), registers the static class
// objects and then the core classes with its object factory, and fills the service accessors.
// Called once after CoInitialize; a second call while the framework runs does nothing.
void CreateFramework();
// Clears the event map and the object factory, empties the accessors' caches and revokes the
// framework's class-table registration, which destroys it unless somebody still holds it. Nothing
// happens when no framework runs. The framework can be created again afterwards.
void ShutdownFramework();
// The framework (no reference added), null while none runs.
KEPCore* GetFramework();
// {B5B0C144-97CD-4481-BD74-DB8ABE81C8F8}
const CLSID& GetFrameworkClassId();
// The object factory's Clear.
void ClearObjectFactory();
// Registers every static class object with the framework's object factory.
void RegisterStaticClassObjects();

// One process-wide cached service pointer, holding no reference. The cache is filled when the
// framework starts and emptied when it shuts down; a lookup that fails leaves it empty, so the
// next call asks again.
class AccessorCache {
 public:
  AccessorCache(void (*fill)(), void (*reset)());
  AccessorCache(const AccessorCache&) = delete;
  AccessorCache& operator=(const AccessorCache&) = delete;
  ~AccessorCache();

  static void FillAll();
  static void ResetAll();

 private:
  friend struct AccessorCacheList;
  void (*mFill)();
  void (*mReset)();
  AccessorCache* mNext = nullptr;
  AccessorCache* mPrev = nullptr;
};

// Looks up an accessor's service and caches it without a reference.
template <class I, I* (*Lookup)()>
class CachedAccessor {
 public:
  // The service, null while it is missing.
  static I* Get() {
    (void)&sNode;  // instantiates the cache's registration
    I* cached = sCache.load(std::memory_order_acquire);
    return cached != nullptr ? cached : Fill();
  }
  static I* Fill() {
    I* found = Lookup();
    if (found != nullptr) sCache.store(found, std::memory_order_release);
    return found;
  }
  static void Reset() { sCache.store(nullptr, std::memory_order_release); }

 private:
  static inline std::atomic<I*> sCache{nullptr};
  static inline AccessorCache sNode{+[] { Fill(); }, +[] { Reset(); }};
};

// Interface I of the framework through the class table; the reference is released at once.
template <class I>
I* LookupFrameworkPart() {
  I* part = nullptr;
  if (FAILED(CoGetClassObject(GetFrameworkClassId(), CLSCTX_ALL, nullptr, I::kIid,
                              reinterpret_cast<void**>(&part))))
    return nullptr;
  if (part != nullptr) part->Release();
  return part;
}

// The class object of `ClassId` answered for I through the framework's object factory; the
// reference is released at once.
template <class I, KEPId ClassId>
I* LookupFactoryClass() {
  IObjectFactory* factory = LookupFrameworkPart<IObjectFactory>();
  if (factory == nullptr) return nullptr;
  I* classObject = nullptr;
  if (FAILED(factory->GetClassObject(ClassId, I::kIid, reinterpret_cast<void**>(&classObject))))
    return nullptr;
  if (classObject != nullptr) classObject->Release();
  return classObject;
}

}  // namespace KEPCore

// Service accessors of the framework's parts.
using DebugEventSourceAccessor = KEPCore::CachedAccessor<ISubject, &KEPCore::LookupFrameworkPart<ISubject>>;
using ObjectFactoryAccessor =
    KEPCore::CachedAccessor<IObjectFactory, &KEPCore::LookupFrameworkPart<IObjectFactory>>;
using MessageProcessorAccessor =
    KEPCore::CachedAccessor<IMessageProcessor, &KEPCore::LookupFrameworkPart<IMessageProcessor>>;

// Accessors of class objects registered with the object factory are made the same way, for
// example for a stream class: KEPCore::CachedAccessor<IBinInStreamClass,
// &KEPCore::LookupFactoryClass<IBinInStreamClass, 0x80000008>>.
