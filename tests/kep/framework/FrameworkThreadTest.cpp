// The framework's shared tables used from two threads at once, as the GUI thread and the cloud
// synchronisation thread do: objects announce themselves on the debug event source, register with
// the object services and are created through the object factory on one thread while the other
// attaches and detaches observers, registers classes and changes the message handlers. Run under
// ThreadSanitizer to check the locking.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "FrameworkTestSupport.h"
#include "kep/core/ObjectDiags.h"

namespace rwtest {
namespace {

class SharedDiagnosed : public rw::ComObjectRootEx<rw::MultiThreadModel>,
                        public IThing,
                        public KEPObjectDiags {
 public:
  int Value() override { return 3; }

 protected:
  SharedDiagnosed() { PostCreated(); }
  ~SharedDiagnosed() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<SharedDiagnosed, IThing, IObjInfo>(); }
};

class CountingHandler : public rw::ComObjectRootEx<rw::MultiThreadModel>, public ISimpleMessageHandler {
 public:
  std::int32_t HandleMessage(IMessage*) override {
    ++mCalls;
    return 0;
  }
  std::atomic<int> mCalls{0};

 protected:
  CountingHandler() = default;
  ~CountingHandler() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<CountingHandler, ISimpleMessageHandler>(); }
};

using SharedThing = BasicThing<0x7F050001>;

using FrameworkThreads = FrameworkTest;

TEST_F(FrameworkThreads, AWorkerThreadUsesTheServicesWhileTheFrameworkThreadChangesThem) {
  constexpr int kRounds = 400;
  Factory()->RegisterClassObject(
      rw::ComPtr<IKEPClassObject>(rw::ComObject<KEPClass<SharedThing>>::Create()).get());
  rw::ComPtr<IObjectServices> services = rw::ComPtr<IUnknown>(KEPCore::GetFramework()).As<IObjectServices>();

  std::thread worker([&] {
    for (int i = 0; i < kRounds; ++i) {
      rw::ComPtr<IThing> object = rw::ComObject<SharedDiagnosed>::Create();
      std::uint32_t id = 0;
      services->Register(object.get(), &id);
      rw::ComPtr<IUnknown> found;
      services->Lookup(id, rw::GetterAddRefs(found));
      services->Unregister(object.get());
      rw::ComPtr<IThing> created;
      ObjectFactoryAccessor::Get()->CreateInstance(nullptr, SharedThing::kClassId, IThing::kIid,
                                                   rw::GetterAddRefs(created));
      MessageProcessorAccessor::Get()->Process(nullptr, nullptr);
    }
  });

  rw::ComPtr<RecordingObserver> observer = MakeObserver();
  rw::ComPtr<CountingHandler> handler = rw::ComObject<CountingHandler>::Create();
  for (int i = 0; i < kRounds; ++i) {
    ISubject* source = DebugEventSourceAccessor::Get();
    source->Attach(observer.get());
    MessageProcessorAccessor::Get()->AddHandler(handler.get());
    rw::ComPtr<IKEPClassObject> extra(rw::ComObject<KEPClass<BasicThing<0x7F050002>>>::Create());
    Factory()->RegisterClassObject(extra.get());
    std::int32_t count = 0;
    Factory()->CountCategory(nullptr, &count);
    source->Detach(observer.get());
    MessageProcessorAccessor::Get()->RemoveHandler(handler.get());
    KEPCore::ObjectFactoryImpl& factory = KEPCore::GetFramework()->ObjectFactoryPart();
    if (i % 50 == 0) {
      factory.Clear();
      factory.RegisterClassObject(
          rw::ComPtr<IKEPClassObject>(rw::ComObject<KEPClass<SharedThing>>::Create()).get());
    }
  }
  worker.join();
  EXPECT_EQ(CountOf(observer.get()), 1u);
  EXPECT_EQ(CountOf(handler.get()), 1u);
  EXPECT_EQ(SharedThing::Live(), 0);
}

}  // namespace
}  // namespace rwtest
