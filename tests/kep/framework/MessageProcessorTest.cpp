// The message processor and the running-component registry.
#include <gtest/gtest.h>

#include "FrameworkTestSupport.h"
#include "kep/messaging/MessagingTestSupport.h"

namespace rwtest {
namespace {

// A handler that answers a fixed result, records the order of calls and can act inside one.
class Handler : public rw::ComObjectRootEx<rw::SingleThreadModel>, public ISimpleMessageHandler {
 public:
  std::int32_t HandleMessage(IMessage*) override {
    if (mLog != nullptr) mLog->push_back(mName);
    if (mAction) mAction();
    return mResult;
  }
  std::function<void()> mAction;

 protected:
  Handler(char name, std::int32_t result, std::string* log) : mName(name), mResult(result), mLog(log) {}
  ~Handler() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<Handler, ISimpleMessageHandler>(); }

 private:
  char mName;
  std::int32_t mResult;
  std::string* mLog;
};

rw::ComPtr<Handler> MakeHandler(char name, std::int32_t result, std::string* log) {
  return rw::ComObject<Handler>::Create(name, result, log);
}

// A handler-tree node that notes in its log when it is freed.
class NotedNode : public TreeNode {
 protected:
  ~NotedNode() override {
    if (mLog != nullptr) mLog->push_back("freed " + mName);
  }
  static auto InterfaceMap() { return rw::InterfaceMapOf<NotedNode, IMessageHandler>(); }
};

using MessageProcessor = FrameworkTest;

TEST_F(MessageProcessor, WithoutHandlersTheLastResortGetsTheMessage) {
  IMessageProcessor* processor = MessageProcessorAccessor::Get();
  std::string log;
  rw::ComPtr<Handler> last = MakeHandler('L', 1, &log);
  EXPECT_EQ(processor->Process(nullptr, last.get()), 0);
  EXPECT_EQ(log, "L");
  EXPECT_EQ(processor->Process(nullptr, nullptr), 0);
}

TEST_F(MessageProcessor, TheFirstHandlerAnsweringOneTakesTheMessage) {
  IMessageProcessor* processor = MessageProcessorAccessor::Get();
  std::string log;
  rw::ComPtr<Handler> two = MakeHandler('a', 2, &log);
  rw::ComPtr<Handler> one = MakeHandler('b', 1, &log);
  rw::ComPtr<Handler> never = MakeHandler('c', 1, &log);
  rw::ComPtr<Handler> last = MakeHandler('L', 1, &log);
  for (Handler* h : {two.get(), one.get(), never.get()}) EXPECT_EQ(processor->AddHandler(h), S_OK);
  EXPECT_EQ(processor->AddHandler(one.get()), E_FAIL);
  EXPECT_EQ(processor->Process(nullptr, last.get()), 1);
  EXPECT_EQ(log, "ab");

  EXPECT_EQ(processor->RemoveHandler(one.get()), S_OK);
  EXPECT_EQ(processor->RemoveHandler(one.get()), E_FAIL);
  log.clear();
  EXPECT_EQ(processor->Process(nullptr, last.get()), 1);
  EXPECT_EQ(log, "ac");  // the others kept their order
  processor->RemoveHandler(two.get());
  processor->RemoveHandler(never.get());
  EXPECT_EQ(CountOf(two.get()), 1u);
}

TEST_F(MessageProcessor, HandlersRemovedDuringProcessingAreSkippedAndAddedOnesWait) {
  IMessageProcessor* processor = MessageProcessorAccessor::Get();
  std::string log;
  rw::ComPtr<Handler> remover = MakeHandler('a', 0, &log);
  rw::ComPtr<Handler> removed = MakeHandler('b', 1, &log);
  rw::ComPtr<Handler> added = MakeHandler('c', 1, &log);
  Handler* removerRaw = remover.get();
  remover->mAction = [&, removerRaw] {
    processor->RemoveHandler(removed.get());
    processor->AddHandler(added.get());
    processor->RemoveHandler(removerRaw);  // itself: held while it runs
  };
  processor->AddHandler(remover.get());
  processor->AddHandler(removed.get());
  remover = nullptr;  // only the processor holds it now
  EXPECT_EQ(processor->Process(nullptr, nullptr), 0);
  EXPECT_EQ(log, "a");
  log.clear();
  EXPECT_EQ(processor->Process(nullptr, nullptr), 1);
  EXPECT_EQ(log, "c");
  processor->RemoveHandler(added.get());
}

// A sender that holds its owner, which it names as the handler of last resort: a registered
// handler that detaches the sender while handling the message releases the owner's last
// reference. The owner still gets its turn and is freed only when the message is done with.
TEST_F(MessageProcessor, TheLastResortOutlivesARegisteredHandlerThatReleasesIt) {
  IMessageProcessor* processor = MessageProcessorAccessor::Get();
  std::vector<std::string> log;
  rw::ComPtr<rw::ComObject<NotedNode>> owner = rw::ComObject<NotedNode>::Create();
  owner->mName = "owner";
  owner->mLog = &log;
  KEP::MessageSender sender(owner.get(), true);
  ISimpleMessageHandler* lastResort = owner.get();
  owner = nullptr;  // only the sender holds it now

  std::string handled;
  rw::ComPtr<Handler> detacher = MakeHandler('d', 0, &handled);
  detacher->mAction = [&] {
    log.push_back("detaching");
    sender.SetTarget(nullptr, false);
  };
  ASSERT_EQ(processor->AddHandler(detacher.get()), S_OK);
  auto message = MakeMessage(1);
  EXPECT_EQ(sender.Send(lastResort, message.get()), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"detaching", "owner", "freed owner"}));
  EXPECT_EQ(handled, "d");
  processor->RemoveHandler(detacher.get());
}

class RunningComponents : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    mRegistry = rw::ComPtr<IUnknown>(KEPCore::GetFramework()).As<IRunningComponentRegistry>();
    ASSERT_TRUE(mRegistry);
  }
  void TearDown() override {
    mRegistry = nullptr;
    FrameworkTest::TearDown();
  }
  HRESULT ByName(const char* name, IUnknown* component) {
    KEP::String text(name);
    KEP::IOVAString* itf = text.GetInterface();
    const HRESULT hr = mRegistry->RegisterByName(itf, component);
    itf->Release();
    return hr;
  }
  rw::ComPtr<IUnknown> FindName(const char* name) {
    KEP::String text(name);
    KEP::IOVAString* itf = text.GetInterface();
    rw::ComPtr<IUnknown> found;
    mRegistry->FindByName(itf, rw::GetterAddRefs(found));
    itf->Release();
    return found;
  }
  rw::ComPtr<IRunningComponentRegistry> mRegistry;
};

TEST_F(RunningComponents, FindsComponentsByAKeyThatIsCopied) {
  rw::ComPtr<IUnknown> a = rw::ComObject<BasicThing<0x7F040001>>::Create();
  rw::ComPtr<IUnknown> b = rw::ComObject<BasicThing<0x7F040002>>::Create();
  auto* key = new GUID{0xAAAA0001, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  EXPECT_EQ(mRegistry->RegisterByKey(key, a.get()), S_OK);
  const GUID sameKey = *key;
  delete key;  // the registry keeps its own copy
  EXPECT_EQ(mRegistry->RegisterByKey(&sameKey, b.get()), E_FAIL);
  rw::ComPtr<IUnknown> found;
  ASSERT_EQ(mRegistry->FindByKey(&sameKey, rw::GetterAddRefs(found)), S_OK);
  EXPECT_EQ(found.get(), a.get());
  const GUID other{0xAAAA0002, 0, 0, {}};
  IUnknown* none = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(mRegistry->FindByKey(&other, &none), E_FAIL);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(CountOf(a.get()), 3u);  // the test, `found` and the registry
  found = nullptr;
  EXPECT_EQ(mRegistry->Clear(), S_OK);
  EXPECT_EQ(CountOf(a.get()), 1u);
}

TEST_F(RunningComponents, FindsComponentsByNameIgnoringLetterCase) {
  rw::ComPtr<IUnknown> a = rw::ComObject<BasicThing<0x7F040011>>::Create();
  rw::ComPtr<IUnknown> b = rw::ComObject<BasicThing<0x7F040012>>::Create();
  EXPECT_EQ(ByName("Library", a.get()), S_OK);
  EXPECT_EQ(ByName("LIBRARY", b.get()), E_FAIL);
  EXPECT_EQ(ByName("Workspace", b.get()), S_OK);
  EXPECT_EQ(FindName("library").get(), a.get());
  EXPECT_EQ(FindName("workSPACE").get(), b.get());
  EXPECT_FALSE(FindName("Editor"));
  // Records made by name carry the all-zero key; the first of them is found by it.
  rw::ComPtr<IUnknown> byZeroKey;
  ASSERT_EQ(mRegistry->FindByKey(&GUID_NULL, rw::GetterAddRefs(byZeroKey)), S_OK);
  EXPECT_EQ(byZeroKey.get(), a.get());
  EXPECT_EQ(mRegistry->RegisterByKey(&GUID_NULL, b.get()), E_FAIL);
  // Entries still held when the framework goes are released with it.
}

}  // namespace
}  // namespace rwtest
