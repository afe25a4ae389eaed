// Handler tables: matching, resolution, re-basing, dispatch and registration; proxy event
// handlers bound to an owner.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kep/events/Subject.h"
#include "kep/framework/FrameworkTestSupport.h"
#include "kep/messaging/HandlerTable.h"
#include "kep/messaging/MessagingTestSupport.h"
#include "kep/messaging/ProxyEventHandler.h"

namespace {

using KEP::FixedId;
using rwtest::CountOf;
using rwtest::MakeMessage;

// Counts how often CountedId is called, so that a test can check when and how often ids are
// resolved.
int gIdCalls = 0;
std::uint32_t CountedId() {
  ++gIdCalls;
  // 0x200 starts the range [0x200, 0x300), which contains the ids 0x250 and 0x251 dispatched
  // below.
  return 0x200;
}

// A table owner that logs which handler ran with which arguments.
class Owner : public KEP::ProxyOwner {
 public:
  explicit Owner(KEP::HandlerTableEntry* table) : mTable(table) {}

  // Both lookup and iteration run over the table given to the constructor.
  KEP::HandlerTableEntry* FindEntry(const KEP::EventTrigger& trigger,
                                    KEP::EventHandlerBase** object) override {
    return FindIn(mTable, trigger, object);
  }
  void ForEachEntry(KEP::TableEntryAction& action) override { KEP::HandlerTable::ForEach(mTable, action); }

  void OnFirst(std::uint32_t id) { Log.push_back("first " + std::to_string(id)); }
  void OnSecond(std::uint32_t id) { Log.push_back("second " + std::to_string(id)); }
  // " state" is logged only when the state pointer is this owner, which the update test passes on
  // purpose.
  void OnUpdate(std::uint32_t id, void* state) {
    Log.push_back("update " + std::to_string(id) + (state == this ? " state" : ""));
  }
  void OnEvent(ISubject*, std::int64_t param) { Log.push_back("event " + std::to_string(param)); }
  std::int32_t OnMessage(IMessage* message) {
    std::uint32_t id = 0;
    message->GetId(&id);
    Log.push_back("message " + std::to_string(id));
    // The return value is set by the test. A non-zero answer makes DispatchMessage treat the
    // message as unhandled.
    return MessageAnswer;
  }

  std::vector<std::string> Log;
  std::int32_t MessageAnswer = 0;

 private:
  KEP::HandlerTableEntry* mTable;
};

// DispatchCommand returns 0 when a handler ran and 1 otherwise. For example, 105 lies in the
// earlier range [100, 110), so the range entry wins over the exact 105 entry. 110 is outside that
// half-open range and reaches OnSecond. The update entry for 5 answers only DispatchCommandUpdate.
TEST(HandlerTableTest, CommandsMatchByIdAndHalfOpenRangeFirstEntryWins) {
  KEP::HandlerTableEntry table[] = {
      KEP::CommandEntry<Owner, &Owner::OnFirst>(&FixedId<5>),
      KEP::CommandRangeEntry<Owner, &Owner::OnFirst>(&FixedId<100>, &FixedId<110>),
      KEP::CommandEntry<Owner, &Owner::OnSecond>(&FixedId<105>),
      KEP::CommandEntry<Owner, &Owner::OnSecond>(&FixedId<110>),
      KEP::CommandUpdateEntry<Owner, &Owner::OnUpdate>(&FixedId<5>),
      KEP::EndOfTable()};
  Owner owner(table);
  struct Case {
    std::uint32_t id;
    std::int32_t result;
    const char* logged;
  };
  for (const Case& c :
       {Case{5, 0, "first 5"}, Case{100, 0, "first 100"}, Case{105, 0, "first 105"},
        Case{109, 0, "first 109"}, Case{110, 0, "second 110"}, Case{99, 1, nullptr}, Case{111, 1, nullptr}}) {
    owner.Log.clear();
    EXPECT_EQ(KEP::HandlerTable::DispatchCommand(&owner, c.id), c.result) << c.id;
    EXPECT_EQ(owner.Log, c.logged ? std::vector<std::string>{c.logged} : std::vector<std::string>{}) << c.id;
  }
  owner.Log.clear();
  EXPECT_EQ(KEP::HandlerTable::DispatchCommandUpdate(&owner, 5, &owner), 0);
  EXPECT_EQ(KEP::HandlerTable::DispatchCommandUpdate(&owner, 100, nullptr), 1)
      << "only update entries answer";
  EXPECT_EQ(owner.Log, (std::vector<std::string>{"update 5 state"}));
}

// Unlike commands, DispatchMessage returns 1 when handled and 0 when not. Traced from the cases,
// ids that differ from 0x80010034 only in bits 8 to 15 match, while a change in the low byte or
// the upper 16 bits does not.
TEST(HandlerTableTest, MessagesMatchUnderTheEntryMask) {
  KEP::HandlerTableEntry table[] = {KEP::MessageEntry<Owner, &Owner::OnMessage>(&FixedId<0x80010034>, 0x00FF),
                                    KEP::EndOfTable()};
  Owner owner(table);
  struct Case {
    std::uint32_t id;
    bool matches;
  };
  for (const Case& c : {Case{0x80010034, true}, Case{0x8001AB34, true}, Case{0x8001FF34, true},
                        Case{0x80010035, false}, Case{0x80020034, false}, Case{0x00010034, false}}) {
    owner.Log.clear();
    auto message = MakeMessage(c.id, 0x1234);
    EXPECT_EQ(KEP::HandlerTable::DispatchMessage(&owner, message.get()), c.matches ? 1 : 0)
        << std::hex << c.id;
    EXPECT_EQ(owner.Log.size(), c.matches ? 1u : 0u) << std::hex << c.id;
  }
  owner.MessageAnswer = 7;  // a handler that answers non-zero did not handle it
  auto message = MakeMessage(0x80010034);
  EXPECT_EQ(KEP::HandlerTable::DispatchMessage(&owner, message.get()), 0);
  EXPECT_EQ(owner.Log.back(), "message " + std::to_string(0x80010034u));
}

// An end marker alone means nothing is handled: commands give 1, messages give 0, and observer
// events log nothing. A bare EventHandlerBase with no table behaves the same way.
TEST(HandlerTableTest, AnEmptyTableDispatchesNothing) {
  KEP::HandlerTableEntry table[] = {KEP::EndOfTable()};
  Owner owner(table);
  EXPECT_EQ(KEP::HandlerTable::DispatchCommand(&owner, 0), 1);
  auto message = MakeMessage(0);
  EXPECT_EQ(KEP::HandlerTable::DispatchMessage(&owner, message.get()), 0);
  KEP::HandlerTable::DispatchObserverEvent(&owner, nullptr, 0, 0, 0);
  EXPECT_TRUE(owner.Log.empty());

  struct NoTable : KEP::EventHandlerBase {
  } none;
  EXPECT_EQ(KEP::HandlerTable::DispatchCommand(&none, 5), 1);
}

// Two fields use CountedId, so a count of 2 after two dispatches means each field was resolved
// exactly once. Rebasing from 0x8000 to 0x8014 replaces the high 16 bits only where they are
// 0x8000, so 0x80000001 becomes 0x80140001. Other ids stay as they are, and afterwards the old id
// no longer dispatches.
TEST(HandlerTableTest, IdsAreResolvedOnceOnFirstUseAndRebased) {
  gIdCalls = 0;
  KEP::HandlerTableEntry table[] = {
      KEP::CommandEntry<Owner, &Owner::OnFirst>(&FixedId<0x80000001>),
      KEP::CommandRangeEntry<Owner, &Owner::OnSecond>(&CountedId, &FixedId<0x300>),
      KEP::CommandEntry<Owner, &Owner::OnFirst>(&FixedId<0x80140002>),
      KEP::ObserverEventEntry<Owner, &Owner::OnEvent>(&CountedId), KEP::EndOfTable()};
  Owner owner(table);
  EXPECT_EQ(gIdCalls, 0) << "nothing is resolved before the first use";
  EXPECT_EQ(KEP::HandlerTable::DispatchCommand(&owner, 0x250), 0);
  EXPECT_EQ(KEP::HandlerTable::DispatchCommand(&owner, 0x251), 0);
  EXPECT_EQ(gIdCalls, 2);
  // Resolving clears the unresolved flag on each entry.
  EXPECT_EQ(table[0].flags & KEP::kTableUnresolved, 0);

  KEP::HandlerTable::RebaseCommandIds(table, 0x8000, 0x8014);
  EXPECT_EQ(table[0].id.value, 0x80140001u);
  EXPECT_EQ(table[1].id.value, 0x200u) << "another high half keeps its id";
  EXPECT_EQ(table[1].rangeEnd.value, 0x300u);
  EXPECT_EQ(table[2].id.value, 0x80140002u);
  owner.Log.clear();
  EXPECT_EQ(KEP::HandlerTable::DispatchCommand(&owner, 0x80000001), 1);
  EXPECT_EQ(KEP::HandlerTable::DispatchCommand(&owner, 0x80140001), 0);
  EXPECT_EQ(owner.Log, (std::vector<std::string>{"first " + std::to_string(0x80140001u)}));
}

// A subject that records its subscriptions.
class RecordingSubject : public rw::ComObjectRootEx<rw::SingleThreadModel>, public ISubject {
 public:
  HRESULT Fire(std::uint32_t, std::int64_t) override { return S_OK; }
  HRESULT Attach(IObserver*) override { return S_OK; }
  HRESULT Detach(IObserver*) override { return S_OK; }
  HRESULT Subscribe(IObserver* observer, std::uint32_t event, std::int32_t cookie) override {
    Subscriptions.push_back({observer, event, cookie});
    return S_OK;
  }
  struct Subscription {
    IObserver* observer;
    std::uint32_t event;
    std::int32_t cookie;
    // The defaulted equality lets the test compare whole vectors of (observer, event, cookie).
    bool operator==(const Subscription&) const = default;
  };
  std::vector<Subscription> Subscriptions;

 protected:
  ~RecordingSubject() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<RecordingSubject, ISubject>(); }
};

// Shared by several tests: observer events 11, 13 and 15, command 12, and message 14 with mask 0.
KEP::HandlerTableEntry gEventTable[] = {KEP::ObserverEventEntry<Owner, &Owner::OnEvent>(&FixedId<11>),
                                        KEP::CommandEntry<Owner, &Owner::OnFirst>(&FixedId<12>),
                                        KEP::ObserverEventEntry<Owner, &Owner::OnEvent>(&FixedId<13>),
                                        KEP::MessageEntry<Owner, &Owner::OnMessage>(&FixedId<14>, 0),
                                        KEP::ObserverEventEntry<Owner, &Owner::OnEvent>(&FixedId<15>),
                                        KEP::EndOfTable()};

// Registration subscribes the observer once for each observer-event entry, with cookie 0, and
// skips the command and message entries. A proxy with no owner has no table, so its OnAttach
// subscribes nothing.
TEST(HandlerTableTest, RegistrationSubscribesOncePerObserverEventEntry) {
  Owner owner(gEventTable);
  rw::ComPtr<rw::ComObject<RecordingSubject>> subject = rw::ComObject<RecordingSubject>::Create();
  rw::ComPtr<KEP::ProxyEventHandler> proxy = KEP::ProxyEventHandler::Create();
  IObserver* observer = proxy.get();
  EXPECT_EQ(KEP::RegisterHandlerTable(&owner, observer, subject.get()), S_OK);
  using S = RecordingSubject::Subscription;
  EXPECT_EQ(subject->Subscriptions,
            (std::vector<S>{{observer, 11, 0}, {observer, 13, 0}, {observer, 15, 0}}));

  subject->Subscriptions.clear();
  EXPECT_EQ(observer->OnAttach(subject.get()), S_OK);
  EXPECT_TRUE(subject->Subscriptions.empty()) << "a proxy without an owner subscribes to nothing";
}

class ProxyTest : public rwtest::FrameworkTest {};

// Uses the real KEP::Subject, so Fire actually notifies attached observers.
class FiringSubject : public rw::ComObjectRootEx<rw::SingleThreadModel>, public KEP::Subject {
 protected:
  ~FiringSubject() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<FiringSubject, ISubject>(); }
};

// Binding sets the proxy's owner and adds one reference to it. Id 13 is an observer-event entry,
// so as a command it is unhandled. Firing 12 finds no event entry, so only 13 reaches OnEvent.
// After unbinding, events are dropped, and the last count of 1 shows neither the owner nor the
// subject still holds the proxy.
TEST_F(ProxyTest, ABoundProxyForwardsToItsOwnerAndForgetsItWhenUnbound) {
  Owner owner(gEventTable);
  rw::ComPtr<KEP::ProxyEventHandler> proxy = KEP::ProxyEventHandler::Create();
  IKEPCommandHandler* commands = proxy.get();
  EXPECT_EQ(commands->ExecuteCommand(12), 1) << "no owner: no handler ran";

  owner.BindProxy(proxy.get());
  EXPECT_EQ(proxy->Owner(), &owner);
  EXPECT_EQ(CountOf(commands), 2u);
  EXPECT_EQ(commands->ExecuteCommand(12), 0);
  EXPECT_EQ(commands->ExecuteCommand(13), 1);
  EXPECT_EQ(owner.Log, (std::vector<std::string>{"first 12"}));

  // Attached to a real subject, the proxy hears the owner's events.
  rw::ComPtr<rw::ComObject<FiringSubject>> subject = rw::ComObject<FiringSubject>::Create();
  ASSERT_EQ(subject->Attach(proxy.get()), S_OK);
  subject->Fire(13, 42);
  subject->Fire(12, 43);
  EXPECT_EQ(owner.Log, (std::vector<std::string>{"first 12", "event 42"}));

  owner.UnbindProxy();
  EXPECT_EQ(proxy->Owner(), nullptr);
  subject->Fire(13, 44);
  EXPECT_EQ(owner.Log.size(), 2u);
  subject->Detach(proxy.get());
  EXPECT_EQ(CountOf(commands), 1u);
}

// Made with a parent, the proxy joins root as a child. A message goes to the owner first; id 14 is
// handled there, with answer 0, so the child is never asked. 0x00050000 has no owner entry and
// passes to the child, which takes it. A message flagged kMessageFlagRecipients is not handled
// even with id 14. Binding the same owner again leaves the count unchanged. Binding a second owner
// moves the binding, and the first owner loses its proxy while the count stays the same.
TEST_F(ProxyTest, MessagesGoToTheOwnerThenToTheChildren) {
  Owner owner(gEventTable);
  rw::ComPtr<rwtest::Node> root = rwtest::MakeNode("root");
  root->ConnectTo(nullptr);
  rw::ComPtr<KEP::ProxyEventHandler> proxy =
      KEP::ProxyEventHandler::Create(static_cast<IMessageHandler*>(root.get()));
  EXPECT_EQ(proxy->Parent(), root.get());
  EXPECT_EQ(root->ChildCount(), 1u);

  std::vector<std::string> log;
  rw::ComPtr<rwtest::Node> child = rwtest::MakeNode("child", &log);
  proxy->AddHandler(child.get());
  child->mTakes = [](IMessage*) { return 1; };

  owner.BindProxy(proxy.get());
  EXPECT_EQ(owner.Target(), root.get()) << "the owner sends to the proxy's target";
  EXPECT_TRUE(owner.HoldsTarget());

  auto forOwner = MakeMessage(14);
  EXPECT_EQ(proxy->HandleMessage(forOwner.get()), 1);
  EXPECT_TRUE(log.empty());
  auto other = MakeMessage(0x00050000);
  EXPECT_EQ(proxy->HandleMessage(other.get()), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"child"}));
  auto notForUs = MakeMessage(14, kMessageFlagRecipients);
  EXPECT_EQ(proxy->HandleMessage(notForUs.get()), 0);

  owner.BindProxy(proxy.get());
  EXPECT_EQ(CountOf(static_cast<IMessageHandler*>(proxy.get())), 3u) << "binding again changes nothing";
  Owner second(gEventTable);
  second.BindProxy(proxy.get());
  EXPECT_EQ(proxy->Owner(), &second);
  EXPECT_EQ(owner.BoundProxy(), nullptr);
  EXPECT_EQ(CountOf(static_cast<IMessageHandler*>(proxy.get())), 3u);

  second.UnbindProxy();
  // Once it is unbound and removed from root, only the test's own reference is left.
  root->RemoveHandler(proxy.get());
  EXPECT_EQ(CountOf(static_cast<IMessageHandler*>(proxy.get())), 1u);
}

}  // namespace
