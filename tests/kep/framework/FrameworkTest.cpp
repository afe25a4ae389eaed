// The framework singleton: one identity and count over its parts, the accessors before, during
// and after a run, start-up registration of static and core class objects, and restarting.
#include <gtest/gtest.h>

#include "FrameworkTestSupport.h"

namespace rwtest {
namespace {

using StaticThing = BasicThing<0x7F010001>;
using FirstTwin = BasicThing<0x7F010002, 1>;
using SecondTwin = BasicThing<0x7F010002, 2>;
using CoreLater = BasicThing<0x7F010003, 2>;
using CoreEarlier = BasicThing<0x7F010003, 1>;
using CoreClashingWithStatic = BasicThing<0x7F010001, 3>;

// Constructed while the test program loads, before any framework runs.
RegisterClassObject<KEPClass<StaticThing>> sStaticThing;
// Both twins share one class id. The first registration is kept, so FirstTwin's name is the one
// found.
RegisterClassObject<KEPClass<FirstTwin>> sFirstTwin;
RegisterClassObject<KEPClass<SecondTwin>> sSecondTwin;
// The numbers order the core classes at start-up. CoreEarlier (1) is expected to own 0x7F010003
// over CoreLater (8), and later registrations of a taken id are refused.
RegisterCoreClass<KEPClass<CoreLater>> sCoreLater(8);
RegisterCoreClass<KEPClass<CoreEarlier>> sCoreEarlier(1);
// Uses StaticThing's class id. The test expects StaticThing's name, because static class objects
// are registered before core classes.
RegisterCoreClass<KEPClass<CoreClashingWithStatic>> sCoreClash(2);

// Returns an empty String when no class object answers the id, which makes it a probe for
// registration. Otherwise the String takes over the reference from GetName through Attach.
KEP::String ClassName(IObjectFactory* factory, KEPId classId) {
  rw::ComPtr<IKEPClassObject> classObject;
  if (FAILED(factory->GetClassObject(classId, IKEPClassObject::kIid, rw::GetterAddRefs(classObject))))
    return {};
  KEP::IOVAString* name = nullptr;
  classObject->GetName(&name);
  KEP::String text;
  text.Attach(name);
  return text;
}

TEST(FrameworkLifecycle, AccessorsAreNullBeforeStartAndAfterShutdown) {
  ASSERT_EQ(KEPCore::GetFramework(), nullptr);
  // Called with no framework running, it must have no effect, as the null accessors below show.
  KEPCore::ShutdownFramework();  // nothing to shut down: no effect
  EXPECT_EQ(DebugEventSourceAccessor::Get(), nullptr);
  EXPECT_EQ(ObjectFactoryAccessor::Get(), nullptr);
  EXPECT_EQ(KEPEventMapAccessor::Get(), nullptr);

  KEPCore::CreateFramework();
  ASSERT_NE(KEPCore::GetFramework(), nullptr);
  EXPECT_NE(KEPEventMapAccessor::Get(), nullptr);
  EXPECT_NE(DebugEventSourceAccessor::Get(), nullptr);
  EXPECT_NE(ObjectFactoryAccessor::Get(), nullptr);
  EXPECT_NE(MessageProcessorAccessor::Get(), nullptr);
  // The accessors hold no reference: the class table's is the only one.
  EXPECT_EQ(CountOf(KEPCore::GetFramework()), 1u);

  // The id services are the framework's own parts while it runs.
  rw::ComPtr<IUnknown> framework(KEPCore::GetFramework());
  EXPECT_EQ(DynamicIdFactoryAccessor::Get(), framework.As<IDynamicIdFactory>().get());
  EXPECT_EQ(UniqueIdAllocatorAccessor::Get(), framework.As<IUniqueIdAllocator>().get());
  IDynamicIdFactory* frameworkIds = DynamicIdFactoryAccessor::Get();
  // The local reference is dropped before shutdown so the framework's only remaining holder is the
  // class table.
  framework = nullptr;

  KEPCore::ShutdownFramework();
  EXPECT_EQ(KEPCore::GetFramework(), nullptr);
  // After shutdown the dynamic id accessor still answers a non-null factory, but not the
  // framework's part. The other accessors answer null.
  EXPECT_NE(DynamicIdFactoryAccessor::Get(), frameworkIds);
  EXPECT_NE(DynamicIdFactoryAccessor::Get(), nullptr);
  EXPECT_EQ(DebugEventSourceAccessor::Get(), nullptr);
  EXPECT_EQ(ObjectFactoryAccessor::Get(), nullptr);
  EXPECT_EQ(KEPEventMapAccessor::Get(), nullptr);
}

TEST(FrameworkLifecycle, StartsAgainAfterShutdownWithFreshServices) {
  // The lock count is taken first so the test can show that three create and shutdown cycles leave
  // no module lock behind.
  const long locks = rw::ModuleLockCount();
  for (int run = 0; run < 3; ++run) {
    KEPCore::CreateFramework();
    KEPCore::CreateFramework();  // a second start while running does nothing
    IObjectFactory* factory = ObjectFactoryAccessor::Get();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(ClassName(factory, StaticThing::kClassId),
              KEP::String(KEPCore::RuntimeTypeName(typeid(StaticThing))));
    rw::ComPtr<IThing> thing;
    EXPECT_EQ(factory->CreateInstance(nullptr, StaticThing::kClassId, IThing::kIid, rw::GetterAddRefs(thing)),
              S_OK);
    thing = nullptr;
    std::uint32_t id = 0;
    // The framework object answers IObjectServices. Register handing out id 1 on every run shows
    // that each start builds new services.
    rw::ComPtr<IObjectServices> services =
        rw::ComPtr<IUnknown>(KEPCore::GetFramework()).As<IObjectServices>();
    services->Register(factory, &id);
    EXPECT_EQ(id, 1u);  // new services: ids start again at 1
    services->Unregister(factory);
    services = nullptr;
    KEPCore::ShutdownFramework();
    KEPCore::ShutdownFramework();
  }
  // Every instance created across the runs has been freed.
  EXPECT_EQ(StaticThing::Live(), 0);
  EXPECT_EQ(rw::ModuleLockCount(), locks);
}

TEST(FrameworkLifecycle, AHeldPartKeepsTheFrameworkAliveButClearedAfterShutdown) {
  KEPCore::CreateFramework();
  // Holding this part keeps the whole framework object alive, because its parts share one count.
  rw::ComPtr<IObjectFactory> factory(ObjectFactoryAccessor::Get());
  rw::ComPtr<RecordingObserver> observer = MakeObserver();
  ASSERT_EQ(DebugEventSourceAccessor::Get()->Attach(observer.get()), S_OK);
  // Two references: the test's ComPtr and the one the debug event source took on Attach.
  EXPECT_EQ(CountOf(observer.get()), 2u);
  KEPCore::ShutdownFramework();
  EXPECT_EQ(KEPCore::GetFramework(), nullptr);
  rw::ComPtr<IKEPClassObject> classObject;
  // After shutdown, the held factory answers E_FAIL even for the static class id, so its
  // registrations were cleared.
  EXPECT_EQ(
      factory->GetClassObject(StaticThing::kClassId, IKEPClassObject::kIid, rw::GetterAddRefs(classObject)),
      E_FAIL);
  factory = nullptr;  // the last reference: the parts are destroyed and release the observer
  EXPECT_EQ(CountOf(observer.get()), 1u);
}

// A registrar deleted before start-up is not registered, while one still alive is. Once that one
// is deleted too, the next start no longer finds its class.
TEST(FrameworkLifecycle, ARegistrarDestroyedBeforeStartIsNotWalked) {
  auto* registrar = new RegisterClassObject<KEPClass<BasicThing<0x7F010020>>>;
  auto* kept = new RegisterClassObject<KEPClass<BasicThing<0x7F010021>>>;
  delete registrar;
  KEPCore::CreateFramework();
  IObjectFactory* factory = ObjectFactoryAccessor::Get();
  EXPECT_EQ(ClassName(factory, 0x7F010020), KEP::String());
  EXPECT_NE(ClassName(factory, 0x7F010021), KEP::String());
  KEPCore::ShutdownFramework();
  delete kept;
  KEPCore::CreateFramework();
  EXPECT_EQ(ClassName(ObjectFactoryAccessor::Get(), 0x7F010021), KEP::String());
  KEPCore::ShutdownFramework();
}

using FrameworkObject = FrameworkTest;

// The parts are distinct pointers, yet an AddRef through the factory shows up through the event
// map as before + 1. A Release through either part brings the count back, and all parts answer the
// same IUnknown.
TEST_F(FrameworkObject, PartsShareOneIdentityAndOneCount) {
  IUnknown* framework = KEPCore::GetFramework();
  rw::ComPtr<IObjectFactory> factory = rw::ComPtr<IUnknown>(framework).As<IObjectFactory>();
  rw::ComPtr<IKEPEventMap> eventMap = rw::ComPtr<IUnknown>(framework).As<IKEPEventMap>();
  ASSERT_TRUE(factory && eventMap);
  EXPECT_NE(static_cast<void*>(factory.get()), static_cast<void*>(eventMap.get()));
  const ULONG before = CountOf(framework);
  factory->AddRef();
  EXPECT_EQ(CountOf(eventMap.get()), before + 1);
  eventMap->Release();
  EXPECT_EQ(CountOf(factory.get()), before);
  EXPECT_EQ(factory.As<IUnknown>().get(), eventMap.As<IUnknown>().get());
  EXPECT_EQ(factory.As<IUnknown>().get(), framework);
}

TEST_F(FrameworkObject, AnswersEveryServiceInterfaceAndNothingElse) {
  // Each of these nine interfaces must answer S_OK with a non-null part. The loop releases each
  // reference it receives.
  const IID* served[] = {
      &IKEPFrameWork::kIid,     &IKEPEventMap::kIid,       &IDynamicIdFactory::kIid,
      &IMessageProcessor::kIid, &IObjectFactory::kIid,     &ISubject::kIid,
      &IObjectServices::kIid,   &IUniqueIdAllocator::kIid, &IRunningComponentRegistry::kIid};
  KEPCore::KEPCore* framework = KEPCore::GetFramework();
  for (const IID* iid : served) {
    void* part = nullptr;
    EXPECT_EQ(framework->QueryInterface(*iid, &part), S_OK);
    ASSERT_NE(part, nullptr);
    static_cast<IUnknown*>(part)->Release();
  }
  // The non-null value 1 lets the test show that a failed QueryInterface writes null to the out
  // pointer.
  void* part = reinterpret_cast<void*>(1);
  EXPECT_EQ(framework->QueryInterface(IThing::kIid, &part), E_NOINTERFACE);
  EXPECT_EQ(part, nullptr);
  // A null out pointer gives E_POINTER, while InternalQueryInterface with a null object gives
  // E_INVALIDARG.
  EXPECT_EQ(framework->QueryInterface(IObjectFactory::kIid, nullptr), E_POINTER);
  EXPECT_EQ(KEPCore::KEPCore::InternalQueryInterface(nullptr, IObjectFactory::kIid, &part), E_INVALIDARG);
  // The class table hands out the same object under the framework class id.
  rw::ComPtr<IUnknown> fromTable;
  // The framework class id is looked up through the system class table, which must return the
  // framework object itself.
  EXPECT_EQ(CoGetClassObject(KEPCore::GetFrameworkClassId(), CLSCTX_ALL, nullptr, IID_IUnknown,
                             rw::GetterAddRefs(fromTable)),
            S_OK);
  EXPECT_EQ(fromTable.get(), static_cast<IUnknown*>(framework));
}

TEST_F(FrameworkObject, StaticClassObjectsKeepTheFirstRegisteredAndCoreClassesFollowTheirOrder) {
  EXPECT_EQ(ClassName(Factory(), 0x7F010002), KEP::String(KEPCore::RuntimeTypeName(typeid(FirstTwin))));
  EXPECT_EQ(ClassName(Factory(), 0x7F010003), KEP::String(KEPCore::RuntimeTypeName(typeid(CoreEarlier))));
  // Core classes come after the static class objects.
  EXPECT_EQ(ClassName(Factory(), 0x7F010001), KEP::String(KEPCore::RuntimeTypeName(typeid(StaticThing))));
}

// These core class ids have no class object registered, so creation fails with E_FAIL and leaves
// the pointer empty. The id is printed for any case that fails.
TEST_F(FrameworkObject, CoreClassesOfLibrariesNotLoadedAreAbsent) {
  const KEPId coreIds[] = {0x80000014, 0x80000013, 0x80000023, 0x8000001D,
                           0x80000009, 0x80000008, 0x8000001C, 0x8000001E};
  for (KEPId id : coreIds) {
    rw::ComPtr<IUnknown> object;
    EXPECT_EQ(Factory()->CreateInstance(nullptr, id, IID_IUnknown, rw::GetterAddRefs(object)), E_FAIL) << id;
    EXPECT_FALSE(object);
  }
}

TEST_F(FrameworkObject, ClearObjectFactoryAndReRegisteringStaticClassObjects) {
  // ClearObjectFactory removes static class objects too. RegisterStaticClassObjects walks the live
  // registrars again and restores them.
  KEPCore::ClearObjectFactory();
  EXPECT_EQ(ClassName(Factory(), StaticThing::kClassId), KEP::String());
  KEPCore::RegisterStaticClassObjects();
  EXPECT_NE(ClassName(Factory(), StaticThing::kClassId), KEP::String());
}

}  // namespace
}  // namespace rwtest
