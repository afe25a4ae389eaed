// The framework singleton, its start-up and shut-down, and the accessor caches.
#include "kep/framework/Framework.h"

#include <mutex>
#include <vector>

#include "kep/core/ObjectDiags.h"
#include "platform/ComPtr.h"

namespace KEPCore {

namespace {

constexpr CLSID kFrameworkClassId{
    0xB5B0C144, 0x97CD, 0x4481, {0xBD, 0x74, 0xDB, 0x8A, 0xBE, 0x81, 0xC8, 0xF8}};

// The running framework and its class-table cookie. Start-up and shut-down run on one thread at
// a time; the pointer is atomic because other threads read it.
std::atomic<KEPCore*> sFramework{nullptr};
DWORD sCookie = 0;
std::mutex sLifecycleLock;

void PostDebugEvent(std::uint32_t code, IObjInfo* object) {
  ISubject* source = DebugEventSourceAccessor::Get();
  if (source == nullptr) return;
  source->Fire(code, static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(object)));
}

}  // namespace

KEPCore::KEPCore()
    : mDynamicIds(this),
      mEventMap(this),
      mUniqueIds(this),
      mObjectServices(this),
      mObjectFactory(this),
      mMessageProcessor(this),
      mRunningComponents(this) {}

HRESULT KEPCore::InternalQueryInterface(KEPCore* self, REFIID riid, void** ppv) {
  if (self == nullptr) return E_INVALIDARG;
  if (ppv == nullptr) return E_POINTER;
  IUnknown* found = nullptr;
  if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IKEPFrameWork::kIid)) {
    found = static_cast<IKEPFrameWork*>(self);
  } else if (IsEqualGUID(riid, IKEPEventMap::kIid)) {
    found = &self->mEventMap;
  } else if (IsEqualGUID(riid, IDynamicIdFactory::kIid)) {
    found = &self->mDynamicIds;
  } else if (IsEqualGUID(riid, IMessageProcessor::kIid)) {
    found = &self->mMessageProcessor;
  } else if (IsEqualGUID(riid, IObjectFactory::kIid)) {
    found = &self->mObjectFactory;
  } else if (IsEqualGUID(riid, ISubject::kIid)) {
    found = self->mObjectServices.EventSource();
  } else if (IsEqualGUID(riid, IObjectServices::kIid)) {
    found = static_cast<IObjectServices*>(&self->mObjectServices);
  } else if (IsEqualGUID(riid, IUniqueIdAllocator::kIid)) {
    found = &self->mUniqueIds;
  } else if (IsEqualGUID(riid, IRunningComponentRegistry::kIid)) {
    found = &self->mRunningComponents;
  }
  *ppv = found;
  if (found == nullptr) return E_NOINTERFACE;
  self->AddRef();
  return S_OK;
}

ULONG KEPCore::AddRef() { return static_cast<ULONG>(mRefCount.fetch_add(1, std::memory_order_relaxed) + 1); }

ULONG KEPCore::Release() {
  std::int32_t current = mRefCount.load(std::memory_order_relaxed);
  do {
    if (!RW_ASSERT_MSG(current > 0, "Release of the framework whose reference count is already 0")) return 0;
  } while (!mRefCount.compare_exchange_weak(current, current - 1, std::memory_order_acq_rel,
                                            std::memory_order_relaxed));
  if (current == 1) delete this;
  return static_cast<ULONG>(current - 1);
}

HRESULT KEPCore::Init() {
  RegisterStaticClassObjectsWith(&mObjectFactory);
  return S_OK;
}

HRESULT KEPCore::Shutdown() {
  mEventMap.ClearSubscriptions();
  mObjectFactory.Clear();
  return S_OK;
}

void CreateFramework() {
  std::lock_guard<std::mutex> lifecycle(sLifecycleLock);
  if (sFramework.load() != nullptr) return;
  KEPCore* framework = new KEPCore;
  rw::ComPtr<IKEPFrameWork> held(framework);  // until the class table holds it
  // Registered in-process only: the class table serves no other process anyway.
  if (FAILED(CoRegisterClassObject(kFrameworkClassId, framework, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                   &sCookie))) {
    // Nobody can reach the services; the accessors stay null, which main reports.
    return;
  }
  sFramework.store(framework);
  KEPEventMapAccessor::Install(&framework->EventMapPart());
  DynamicIdFactoryAccessor::Install(&framework->DynamicIdsPart());
  UniqueIdAllocatorAccessor::Install(&framework->UniqueIdsPart());
  framework->Init();
  RegisterCoreClasses(&framework->ObjectFactoryPart());
  // Every cache is filled here, on the framework's thread, so that other threads only read them.
  AccessorCache::FillAll();
  // Objects announce their creation and destruction on the debug event source from now on.
  KEP::SetDebugEventSink(&PostDebugEvent);
}

void ShutdownFramework() {
  std::lock_guard<std::mutex> lifecycle(sLifecycleLock);
  KEPCore* framework = sFramework.load();
  if (framework == nullptr) return;
  {
    // Keeps the framework alive until its caches are emptied and the pointer cleared.
    rw::ComPtr<IKEPFrameWork> held(framework);
    framework->Shutdown();
    AccessorCache::ResetAll();
    KEP::SetDebugEventSink(nullptr);
    KEPEventMapAccessor::Reset();
    DynamicIdFactoryAccessor::Reset();
    UniqueIdAllocatorAccessor::Reset();
    sFramework.store(nullptr);
    CoRevokeClassObject(sCookie);
    sCookie = 0;
  }
}

KEPCore* GetFramework() { return sFramework.load(); }

const CLSID& GetFrameworkClassId() { return kFrameworkClassId; }

void ClearObjectFactory() {
  if (KEPCore* framework = GetFramework()) framework->ObjectFactoryPart().Clear();
}

void RegisterStaticClassObjects() {
  if (KEPCore* framework = GetFramework()) RegisterStaticClassObjectsWith(&framework->ObjectFactoryPart());
}

struct AccessorCacheList {
  std::mutex lock;
  AccessorCache* head = nullptr;

  static AccessorCacheList& Get() {
    static constinit AccessorCacheList sList;
    return sList;
  }

  // The fill or reset operations of every cache, taken under the lock and run after it.
  std::vector<void (*)()> Operations(bool fill) {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<void (*)()> operations;
    for (AccessorCache* node = head; node != nullptr; node = node->mNext) {
      operations.push_back(fill ? node->mFill : node->mReset);
    }
    return operations;
  }
};

AccessorCache::AccessorCache(void (*fill)(), void (*reset)()) : mFill(fill), mReset(reset) {
  AccessorCacheList& list = AccessorCacheList::Get();
  std::lock_guard<std::mutex> guard(list.lock);
  mNext = list.head;
  if (list.head != nullptr) list.head->mPrev = this;
  list.head = this;
}

AccessorCache::~AccessorCache() {
  AccessorCacheList& list = AccessorCacheList::Get();
  std::lock_guard<std::mutex> guard(list.lock);
  if (mPrev != nullptr) {
    mPrev->mNext = mNext;
  } else {
    list.head = mNext;
  }
  if (mNext != nullptr) mNext->mPrev = mPrev;
}

void AccessorCache::FillAll() {
  for (void (*fill)() : AccessorCacheList::Get().Operations(true)) fill();
}

void AccessorCache::ResetAll() {
  for (void (*reset)() : AccessorCacheList::Get().Operations(false)) reset();
}

}  // namespace KEPCore
