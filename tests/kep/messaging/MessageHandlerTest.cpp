// Object domains, message senders and handler trees.
#include <gtest/gtest.h>

#include "kep/framework/FrameworkTestSupport.h"
#include "kep/messaging/MessagingTestSupport.h"
#include "kep/messaging/ObjectDomain.h"
#include "support/TestSupport.h"

namespace {

using rwtest::CountOf;
using rwtest::MakeMessage;
using rwtest::MakeNode;
using rwtest::Node;

class Domain : public rw::ComObjectRootEx<rw::SingleThreadModel>, public KEP::ObjectDomain {
 protected:
  // Protected, so a Domain cannot be deleted directly; only the derived rw::ComObject<Domain> made
  // by Create can reach the destructor.
  ~Domain() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<Domain, IKEPObjectDomain>(); }
};

// Ids are issued in Add order starting at 0. Removing b frees id 1, yet the next Add gets 3, so a
// freed id is never handed out again. Find on a removed id (1) or one never issued (99) gives
// null. The expected pointers are cast through IMessageHandler to IUnknown, the identity Find
// returns.
TEST(ObjectDomainTest, IdsCountUpAndAreNotReused) {
  rw::ComPtr<rw::ComObject<Domain>> domain = rw::ComObject<Domain>::Create();
  rw::ComPtr<Node> a = MakeNode("a"), b = MakeNode("b"), c = MakeNode("c"), d = MakeNode("d");
  EXPECT_EQ(domain->Add(a.get()), 0u);
  EXPECT_EQ(domain->Add(b.get()), 1u);
  EXPECT_EQ(domain->Add(c.get()), 2u);
  EXPECT_EQ(domain->Remove(b.get()), S_OK);
  EXPECT_EQ(domain->Find(1), nullptr);
  EXPECT_EQ(domain->Find(0), static_cast<IUnknown*>(static_cast<IMessageHandler*>(a.get())));
  EXPECT_EQ(domain->Find(2), static_cast<IUnknown*>(static_cast<IMessageHandler*>(c.get())));
  EXPECT_EQ(domain->Add(d.get()), 3u);
  EXPECT_EQ(domain->Find(99), nullptr);
  // CountOf reads the count through the IMessageHandler view; the 1 is the test's own ComPtr.
  EXPECT_EQ(CountOf(static_cast<IMessageHandler*>(a.get())), 1u) << "the domain holds no reference";
}

// Misuse trips an assertion instead of aborting: adding a node already present, or removing one
// that was never added. The counter is created after the valid first Add, so it sees exactly these
// two failures.
TEST(ObjectDomainTest, CallerErrorsAreReportedNotFatal) {
  rw::ComPtr<rw::ComObject<Domain>> domain = rw::ComObject<Domain>::Create();
  rw::ComPtr<Node> a = MakeNode("a"), b = MakeNode("b");
  domain->Add(a.get());
  rw::test::AssertionCounter asserts;
  EXPECT_EQ(domain->Add(a.get()), 0u) << "added twice: its existing id";
  // b was never added, so Remove reports E_INVALIDARG rather than S_OK.
  EXPECT_EQ(domain->Remove(b.get()), E_INVALIDARG);
  EXPECT_EQ(asserts.Failures(), 2u);
}

// Fixture for the tree and sender tests; SendNewMessageNeedsTheDispatcher uses its Factory() to
// register a class object. The TEST cases here run without it.
class HandlerTreeTest : public rwtest::FrameworkTest {};

// A parent logs and asks itself first, then its children in the order they were added, stopping at
// the first non-zero answer. With no taker, every node is visited and the result is 0.
TEST_F(HandlerTreeTest, MessagesStopAtTheFirstChildThatTakesThem) {
  std::vector<std::string> log;
  rw::ComPtr<Node> a = MakeNode("A", &log), b = MakeNode("B", &log), c = MakeNode("C", &log);
  a->AddHandler(b.get());
  a->AddHandler(c.get());
  auto message = MakeMessage(7);

  EXPECT_EQ(a->HandleMessage(message.get()), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"A", "B", "C"}));

  log.clear();
  // B now takes the message, so C is never asked and drops out of the log.
  b->mTakes = [](IMessage*) { return 5; };
  EXPECT_EQ(a->HandleMessage(message.get()), 1) << "any non-zero answer is taken, reported as 1";
  EXPECT_EQ(log, (std::vector<std::string>{"A", "B"}));
}

// A root connected to nothing targets itself. A direct child targets its parent without holding a
// reference. A grandchild inherits its parent's target, here a, and holds a reference to it
// because a is not its parent.
TEST_F(HandlerTreeTest, TheTargetFlowsFromParentToChild) {
  rw::ComPtr<Node> a = MakeNode("A"), b = MakeNode("B"), d = MakeNode("D");
  // ConnectTo(nullptr) makes a a root.
  EXPECT_EQ(a->ConnectTo(nullptr), S_OK);
  EXPECT_EQ(a->Target(), a.get());
  EXPECT_FALSE(a->HoldsTarget());

  ASSERT_EQ(a->AddHandler(b.get()), S_OK);
  EXPECT_EQ(b->Parent(), a.get());
  EXPECT_EQ(b->Target(), a.get());
  EXPECT_FALSE(b->HoldsTarget()) << "the parent itself is the target: no reference";

  // d connects through b's IMessageHandler. Its parent is b, but its target is b's target, a.
  ASSERT_EQ(d->ConnectTo(static_cast<IMessageHandler*>(b.get())), S_OK);
  EXPECT_EQ(d->Parent(), b.get());
  EXPECT_EQ(d->Target(), a.get());
  EXPECT_TRUE(d->HoldsTarget());

  rw::ComPtr<IMessageHandler> target;
  // GetTarget hands out an added reference; GetterAddRefs lets the ComPtr adopt it, so it is
  // released when target goes out of scope.
  ASSERT_EQ(d->GetTarget(rw::GetterAddRefs(target)), S_OK);
  EXPECT_EQ(target.get(), a.get());

  // Removing b resets it: no parent, itself as target, gone from a's children. Its count back at 1
  // shows no reference from a remains.
  EXPECT_EQ(a->RemoveHandler(b.get()), S_OK);
  EXPECT_EQ(b->Parent(), nullptr);
  EXPECT_EQ(b->Target(), b.get());
  EXPECT_EQ(a->ChildCount(), 0u);
  EXPECT_EQ(CountOf(static_cast<IMessageHandler*>(b.get())), 1u);
}

// The stranger is b's child, not a's, so a's RemoveHandler returns E_FAIL and leaves both child
// counts unchanged. Even so, the stranger's parent pointer is cleared.
TEST_F(HandlerTreeTest, RemovingAStrangerFailsButStillOrphansIt) {
  rw::ComPtr<Node> a = MakeNode("A"), b = MakeNode("B"), stranger = MakeNode("S");
  a->AddHandler(b.get());
  b->AddHandler(stranger.get());
  EXPECT_EQ(a->RemoveHandler(stranger.get()), E_FAIL);
  EXPECT_EQ(stranger->Parent(), nullptr);
  EXPECT_EQ(a->ChildCount(), 1u);
  EXPECT_EQ(b->ChildCount(), 1u);
}

TEST_F(HandlerTreeTest, DisconnectAndDestructionUntieTheTree) {
  rw::ComPtr<Node> a = MakeNode("A"), b = MakeNode("B"), c = MakeNode("C");
  b->ConnectTo(static_cast<IMessageHandler*>(a.get()));
  c->ConnectTo(static_cast<IMessageHandler*>(b.get()));
  // 2: the test's reference plus the one b holds on its child.
  EXPECT_EQ(CountOf(static_cast<IMessageHandler*>(c.get())), 2u);

  // Disconnect detaches b from a in both directions.
  b->Disconnect();
  EXPECT_EQ(b->Parent(), nullptr);
  EXPECT_EQ(a->ChildCount(), 0u);

  b = nullptr;  // destroying B orphans and releases its child
  EXPECT_EQ(c->Parent(), nullptr);
  EXPECT_EQ(c->Target(), c.get());
  EXPECT_EQ(CountOf(static_cast<IMessageHandler*>(c.get())), 1u);
}

// The recipient list matters only when the message carries kMessageFlagRecipients. Without it (0,
// or a flag value other than kMessageFlagRecipients), a is accepted though unlisted; with it, a is
// accepted only when listed.
TEST_F(HandlerTreeTest, RecipientListsLimitWhoAcceptsAMessage) {
  rw::ComPtr<Node> a = MakeNode("A"), b = MakeNode("B");
  struct Case {
    std::uint32_t flags;
    bool listsA;
    bool accepted;
  };
  for (const Case& c : {Case{0, false, true}, Case{kMessageFlagRecipients, true, true},
                        Case{kMessageFlagRecipients, false, false}, Case{0x10, false, true}}) {
    auto message = MakeMessage(1, c.flags);
    // b is always listed, so a rejected message still has a non-empty recipient list.
    message->mRecipients = {b.get()};
    if (c.listsA) message->mRecipients.push_back(a.get());
    EXPECT_EQ(a->AcceptsMessage(message.get()), c.accepted) << "flags " << c.flags;
  }
}

// Send records the sender as source before the last resort runs, then makes a second
// SetSource(nullptr) call after it returns. Passing a null last resort is not an error.
TEST_F(HandlerTreeTest, SendReachesTheLastResortWithTheSenderAsSource) {
  rw::ComPtr<Node> sender = MakeNode("S"), last = MakeNode("L");
  std::vector<IMessageHandler*> sourcesSeen;
  auto message = MakeMessage(3);
  // Snapshots mSources at the moment the last resort handles the message, so it shows only the
  // first SetSource call.
  last->mTakes = [&](IMessage*) {
    sourcesSeen = message->mSources;
    return 1;
  };
  EXPECT_EQ(sender->Send(last.get(), message.get()), 0) << "the last resort's answer is not looked at";
  EXPECT_EQ(sourcesSeen, (std::vector<IMessageHandler*>{sender.get()}));
  EXPECT_EQ(message->mSources, (std::vector<IMessageHandler*>{sender.get(), nullptr}));
  EXPECT_EQ(sender->Send(nullptr, message.get()), 0);
}

// SendNewMessage creates its message through a dispatcher class object. Until one is registered in
// Factory(), both overloads tried return CLASS_E_CLASSNOTAVAILABLE and the last resort is never
// reached. Once StandInDispatcher is registered, descriptor forms go to CreateMessage, with target
// and data words defaulting to 0. The form with a value and pointer goes to CreateValueMessage,
// and the bare id-and-flags form to CreateBareMessage.
TEST_F(HandlerTreeTest, SendNewMessageNeedsTheDispatcher) {
  KEP::MessageSender sender;
  rw::ComPtr<Node> last = MakeNode("L");
  int reached = 0;
  last->mTakes = [&](IMessage*) { return ++reached; };

  EXPECT_EQ(sender.SendNewMessage(last.get(), 5, 0), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(sender.SendNewMessage(last.get(), KEP::MessageDescriptor{6, nullptr}, 0),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(reached, 0);

  rw::ComPtr<rw::ComObject<rwtest::StandInDispatcher>> dispatcher =
      rw::ComObject<rwtest::StandInDispatcher>::Create();
  ASSERT_EQ(Factory()->RegisterClassObject(dispatcher.get()), S_OK);
  int payload = 0;
  EXPECT_EQ(sender.SendNewMessage(last.get(), KEP::MessageDescriptor{6, &payload}, 1), 0);
  EXPECT_EQ(
      sender.SendNewMessage(last.get(), KEP::MessageDescriptor{7, nullptr}, 2, KEP::MessageTargetValue{9}),
      0);
  EXPECT_EQ(
      sender.SendNewMessage(last.get(), KEP::MessageDescriptor{8, nullptr}, 3, KEP::MessageDataWord{10}), 0);
  EXPECT_EQ(sender.SendNewMessage(last.get(), 9, 4, 11, &payload), 0);
  EXPECT_EQ(sender.SendNewMessage(last.get(), 10, 5), 0);
  // Each of the five sends reached the last resort once.
  EXPECT_EQ(reached, 5);
  // Each entry is the creation method, id and flags, then the target and data words or the value.
  // For example, "payload 7 2 9 0" is id 7, flags 2, target 9 from MessageTargetValue, data 0.
  EXPECT_EQ(dispatcher->Calls,
            (std::vector<std::string>{"payload 6 1 0 0 with payload", "payload 7 2 9 0", "payload 8 3 0 10",
                                      "value 9 4 11 with extra", "bare 10 5"}));
}

// Outside the framework fixture, Send with no last resort fails with E_FAIL. The count of 1 shows
// it kept no reference to the message.
TEST(MessageSenderTest, SendWithoutFrameworkFails) {
  KEP::MessageSender sender;
  auto message = MakeMessage(1);
  EXPECT_EQ(sender.Send(nullptr, message.get()), E_FAIL);
  EXPECT_EQ(CountOf(message.get()), 1u);
}

// Trace of a's count: 1 from the test, 2 once held takes a reference, 3 for the copy, then 2 when
// copy retargets to b without holding. Asking to hold a null target holds nothing. At scope end
// held releases, leaving 1.
TEST(MessageSenderTest, TargetsAreHeldOnlyWhenAsked) {
  rw::ComPtr<Node> a = MakeNode("A"), b = MakeNode("B");
  IMessageHandler* ia = a.get();
  {
    KEP::MessageSender held(ia, true);
    EXPECT_EQ(CountOf(ia), 2u);
    KEP::MessageSender copy(held);
    EXPECT_EQ(CountOf(ia), 3u);
    copy.SetTarget(b.get(), false);
    EXPECT_EQ(CountOf(ia), 2u);
    copy.SetTarget(nullptr, true);
    EXPECT_FALSE(copy.HoldsTarget());
  }
  EXPECT_EQ(CountOf(ia), 1u);

  a->ConnectTo(nullptr);
  // Built from an IUnknown, the sender takes ia as its target and holds a reference to it.
  KEP::MessageSender adopted(static_cast<IUnknown*>(ia));
  EXPECT_EQ(adopted.Target(), ia);
  EXPECT_TRUE(adopted.HoldsTarget());
}

}  // namespace
