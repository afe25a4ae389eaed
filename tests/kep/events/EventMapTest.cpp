// The event map's timing rules as call logs, its re-entrancy (nested fires, removal of sources and
// observers mid-dispatch) and the references it holds and gives back.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kep/events/EventMapImpl.h"
#include "kep/events/EventTestSupport.h"
#include "support/TestSupport.h"

namespace {

using rw::ComPtr;
using rw::test::CallLog;
using rw::test::MapOwner;
using rw::test::TestObserver;
using rw::test::TestSource;

// Two sources and three observers around an installed event map. Steps go through the sources'
// KEP::Subject, as components do.
struct Harness {
  // The log is declared first so it outlives every object that writes "~X" into it, including
  // observers the map still holds when the owner goes.
  CallLog log;
  // The owner is declared before the sources, so each source dies while the map is still installed
  // and can leave it.
  MapOwner owner;
  // Creating a source names its subject in the log, so notifications print "S1" rather than "?".
  ComPtr<TestSource> S1 = TestSource::Create("S1", &log);
  ComPtr<TestSource> S2 = TestSource::Create("S2", &log);
  ComPtr<TestObserver> A = TestObserver::Create("A", &log);
  ComPtr<TestObserver> B = TestObserver::Create("B", &log);
  ComPtr<TestObserver> C = TestObserver::Create("C", &log);

  // Gives direct access to the map for RemoveObserver, which no subject exposes.
  IKEPEventMap& Map() { return owner.Map(); }
  // Each helper wraps the subject call in EXPECT_EQ with S_OK, so a failed call marks the scenario
  // but the remaining steps still run.
  static void Attach(TestSource* s, TestObserver* o) { EXPECT_EQ(s->Subject()->Attach(o), S_OK); }
  static void Detach(TestSource* s, TestObserver* o) { EXPECT_EQ(s->Subject()->Detach(o), S_OK); }
  static void Subscribe(TestSource* s, TestObserver* o, std::uint32_t event, std::int32_t cookie) {
    EXPECT_EQ(s->Subject()->Subscribe(o, event, cookie), S_OK);
  }
  // The parameter defaults to 0, which is why most expected lines end in ",0)".
  static void Fire(TestSource* s, std::uint32_t event, std::int64_t param = 0) {
    EXPECT_EQ(s->Subject()->Fire(event, param), S_OK);
  }
  // Marks go into the same log with a "--" prefix, so the expected lines show which fire produced
  // which calls.
  void Mark(const std::string& text) { log.Add("--" + text); }
};

// Runs `action` only on the first call.
std::function<void(ISubject*, std::uint32_t)> Once(std::function<void()> action) {
  // The flag sits in a shared_ptr, so every copy of the returned std::function shares one flag.
  auto done = std::make_shared<bool>(false);
  return [done, action](ISubject*, std::uint32_t) {
    // The flag is set before `action` runs, so if the action fires again and reaches this
    // observer, the nested call returns without repeating it.
    if (*done) return;
    *done = true;
    action();
  };
}

// `name` becomes the SCOPED_TRACE label, `run` drives a fresh Harness, and `expected` is the whole
// log up to the end of `run`.
struct Scenario {
  const char* name;
  std::function<void(Harness&)> run;
  std::vector<std::string> expected;
};

TEST(EventMapTest, TimingRulesGiveTheExpectedCallLog) {
  const std::vector<Scenario> scenarios = {
      {"an attachment takes effect at the next fire of any source",
       [](Harness& h) {
         // Fire of S2 with event 9 applies the queued attachment, so "A.attach(S1)" appears, but
         // nobody hears event 9. The fire of S1 with event 1 and parameter 7 then gives cookie 5
         // from `wants`.
         h.A->wants = {{1, 5}};
         h.Attach(h.S1.get(), h.A.get());
         h.Mark("attached");
         h.Fire(h.S2.get(), 9);
         h.Fire(h.S1.get(), 1, 7);
       },
       {"--attached", "A.attach(S1)", "A.notify(S1,1,5,7)"}},
      {"subscribing in OnAttach hears the very fire that applied the attachment",
       [](Harness& h) {
         // The attachment is applied at the start of this fire, so the subscription A makes in
         // OnAttach already hears event 1 with parameter 3.
         h.A->wants = {{1, 5}};
         h.Attach(h.S1.get(), h.A.get());
         h.Fire(h.S1.get(), 1, 3);
       },
       {"A.attach(S1)", "A.notify(S1,1,5,3)"}},
      {"an attachment without a later fire never calls OnAttach",
       [](Harness& h) { h.Attach(h.S1.get(), h.A.get()); },
       {}},
      {"attach then detach outside a dispatch drops the request",
       [](Harness& h) {
         // The detach cancels the queued request, so neither OnAttach nor the subscription from
         // `wants` ever happens.
         h.A->wants = {{1, 5}};
         h.Attach(h.S1.get(), h.A.get());
         h.Detach(h.S1.get(), h.A.get());
         h.Fire(h.S1.get(), 1);
       },
       {}},
      {"attaching an attached pair again does not call OnAttach again",
       [](Harness& h) {
         // The fire of S2 applies the first attach. The second attach is dropped because the pair
         // is already attached, so A logs attach only once.
         h.A->wants = {{1, 5}};
         h.Attach(h.S1.get(), h.A.get());
         h.Fire(h.S2.get(), 0);
         h.Attach(h.S1.get(), h.A.get());
         h.Fire(h.S1.get(), 1);
       },
       {"A.attach(S1)", "A.notify(S1,1,5,0)"}},
      {"a detach during a dispatch waits for its end",
       [](Harness& h) {
         // B subscribes directly before A's OnAttach subscribes, so B is ahead of A in the event 1
         // list.
         h.Subscribe(h.S1.get(), h.B.get(), 1, 2);
         h.A->wants = {{1, 5}};
         h.Attach(h.S1.get(), h.A.get());
         h.Fire(h.S2.get(), 0);
         // The detach made inside B's notification is held until the dispatch ends, so A still
         // hears this fire but not the fire after "--second".
         h.B->onNotify = [&h](ISubject*, std::uint32_t) { h.Detach(h.S1.get(), h.A.get()); };
         h.Fire(h.S1.get(), 1);
         h.Mark("second");
         h.Fire(h.S1.get(), 1);
       },
       {"A.attach(S1)", "B.notify(S1,1,2,0)", "A.notify(S1,1,5,0)", "--second", "B.notify(S1,1,2,0)"}},
      {"a detach outside a dispatch ends every event of the pair",
       [](Harness& h) {
         // The pair's subscriptions to both event 1 and event 2 came from OnAttach, and a single
         // detach ends both.
         h.A->wants = {{1, 5}, {2, 6}};
         h.Attach(h.S1.get(), h.A.get());
         h.Fire(h.S2.get(), 0);
         h.Detach(h.S1.get(), h.A.get());
         h.Fire(h.S1.get(), 1);
         h.Fire(h.S1.get(), 2);
       },
       {"A.attach(S1)"}},
      {"subscriptions made without attaching survive a detach",
       [](Harness& h) {
         // Only subscriptions made through the attachment end with a detach, so this direct
         // subscription still hears parameter 4.
         h.Subscribe(h.S1.get(), h.A.get(), 1, 3);
         h.Detach(h.S1.get(), h.A.get());
         h.Fire(h.S1.get(), 1, 4);
       },
       {"A.notify(S1,1,3,4)"}},
      {"a second subscription keeps the first cookie and one entry",
       [](Harness& h) {
         // The duplicate subscription is ignored, so cookie 3 stays and A is notified once.
         h.Subscribe(h.S1.get(), h.A.get(), 1, 3);
         h.Subscribe(h.S1.get(), h.A.get(), 1, 4);
         h.Fire(h.S1.get(), 1);
       },
       {"A.notify(S1,1,3,0)"}},
      {"observers hear in subscription order; removing the first leaves the second",
       [](Harness& h) {
         h.Subscribe(h.S1.get(), h.B.get(), 1, 1);
         h.Subscribe(h.S1.get(), h.A.get(), 1, 2);
         h.Fire(h.S1.get(), 1);
         // RemoveObserver takes B out of every list, so the second fire reaches only A.
         h.Map().RemoveObserver(h.B.get());
         h.Fire(h.S1.get(), 1);
       },
       {"B.notify(S1,1,1,0)", "A.notify(S1,1,2,0)", "A.notify(S1,1,2,0)"}},
      {"the parameter reaches every subscriber unchanged; other events and sources stay silent",
       [](Harness& h) {
         // Only A (cookie 1) and C's S1 subscription (cookie 4) match source S1 and event 1. B
         // waits on event 2, and C's cookie 3 belongs to S2.
         h.Subscribe(h.S1.get(), h.A.get(), 1, 1);
         h.Subscribe(h.S1.get(), h.B.get(), 2, 2);
         h.Subscribe(h.S2.get(), h.C.get(), 1, 3);
         h.Subscribe(h.S1.get(), h.C.get(), 1, 4);
         h.Fire(h.S1.get(), 1, -81985529216486896);
       },
       {"A.notify(S1,1,1,-81985529216486896)", "C.notify(S1,1,4,-81985529216486896)"}},
      {"an event nobody subscribed to calls nobody",
       [](Harness& h) { h.Fire(h.S1.get(), 0x80050002u); },
       {}},
      {"a nested fire runs inside the notification",
       [](Harness& h) {
         h.Subscribe(h.S1.get(), h.A.get(), 1, 1);
         h.Subscribe(h.S1.get(), h.C.get(), 1, 3);
         h.Subscribe(h.S2.get(), h.B.get(), 2, 2);
         // The nested fire of S2 runs to completion inside A's notification, so B's line falls
         // between A's and C's.
         h.A->onNotify = Once([&h] { h.Fire(h.S2.get(), 2, 8); });
         h.Fire(h.S1.get(), 1);
       },
       {"A.notify(S1,1,1,0)", "B.notify(S2,2,2,8)", "C.notify(S1,1,3,0)"}},
      {"an attach inside a nested fire waits for the end of the outermost fire",
       [](Harness& h) {
         // B's attach made inside the nested fire is applied only when the outer fire of S1 ends.
         // B's `wants` subscription therefore first hears the fire after "--second", where it
         // comes after A.
         h.Subscribe(h.S1.get(), h.A.get(), 1, 1);
         h.Subscribe(h.S2.get(), h.C.get(), 2, 3);
         h.B->wants = {{1, 7}};
         h.A->onNotify = Once([&h] {
           h.Attach(h.S1.get(), h.B.get());
           h.Fire(h.S2.get(), 2);
         });
         h.Fire(h.S1.get(), 1);
         h.Mark("second");
         h.Fire(h.S1.get(), 1);
       },
       {"A.notify(S1,1,1,0)", "C.notify(S2,2,3,0)", "B.attach(S1)", "--second", "A.notify(S1,1,1,0)",
        "B.notify(S1,1,7,0)"}},
      {"a subscription made during a dispatch first hears the next fire",
       [](Harness& h) {
         h.Subscribe(h.S1.get(), h.A.get(), 1, 1);
         // B's subscription is made while S1's event 1 is being dispatched, so B is not called by
         // that dispatch and first hears the fire after "--second".
         h.A->onNotify = Once([&h] { h.Subscribe(h.S1.get(), h.B.get(), 1, 9); });
         h.Fire(h.S1.get(), 1);
         h.Mark("second");
         h.Fire(h.S1.get(), 1);
       },
       {"A.notify(S1,1,1,0)", "--second", "A.notify(S1,1,1,0)", "B.notify(S1,1,9,0)"}},
      {"an observer removing itself mid-dispatch dies after its call; later observers still hear",
       [](Harness& h) {
         h.Subscribe(h.S1.get(), h.A.get(), 1, 1);
         h.Subscribe(h.S1.get(), h.B.get(), 1, 2);
         // A drops both the map's and the test's references during its own call, and the log shows
         // "~A" before B is notified.
         h.A->onNotify = [&h](ISubject*, std::uint32_t) {
           h.Map().RemoveObserver(h.A.get());
           h.A = nullptr;  // the dispatch's own reference keeps A alive until it returns
         };
         h.Fire(h.S1.get(), 1);
       },
       {"A.notify(S1,1,1,0)", "~A", "B.notify(S1,1,2,0)"}},
      {"an observer removed by another mid-dispatch is skipped",
       [](Harness& h) {
         h.Subscribe(h.S1.get(), h.A.get(), 1, 1);
         h.Subscribe(h.S1.get(), h.B.get(), 1, 2);
         h.Subscribe(h.S1.get(), h.C.get(), 1, 3);
         // B had not been reached yet and nothing else held it, so "~B" appears at once, the
         // dispatch skips B, and C still hears.
         h.A->onNotify = [&h](ISubject*, std::uint32_t) {
           h.Map().RemoveObserver(h.B.get());
           h.B = nullptr;
         };
         h.Fire(h.S1.get(), 1);
       },
       {"A.notify(S1,1,1,0)", "~B", "C.notify(S1,1,3,0)"}},
      {"a source destroyed mid-dispatch calls nobody further",
       [](Harness& h) {
         h.Subscribe(h.S1.get(), h.A.get(), 1, 1);
         h.Subscribe(h.S1.get(), h.B.get(), 1, 2);
         // The harness held S1's last reference, so S1 dies inside A's call and the dispatch stops
         // before B.
         h.A->onNotify = [&h](ISubject*, std::uint32_t) { h.S1 = nullptr; };
         h.Fire(h.S1.get(), 1);
       },
       {"A.notify(S1,1,1,0)", "~S1"}},
      {"a destroyed source drops all of its queued attachments",
       [](Harness& h) {
         // Destroying S1 cancels both of its queued attaches, so the fire of S2 applies only C's.
         h.Attach(h.S1.get(), h.A.get());
         h.Attach(h.S1.get(), h.B.get());
         h.Attach(h.S2.get(), h.C.get());
         h.S1 = nullptr;
         h.Fire(h.S2.get(), 0);
       },
       {"~S1", "C.attach(S2)"}},
      {"a queued detach turned back into an attach keeps the attachment",
       [](Harness& h) {
         // The fire of S2 applies A's attachment before B gets its reaction.
         h.Subscribe(h.S1.get(), h.B.get(), 1, 2);
         h.A->wants = {{1, 5}};
         h.Attach(h.S1.get(), h.A.get());
         h.Fire(h.S2.get(), 0);
         // Detach and then attach inside one dispatch leaves the pair attached, so A keeps hearing
         // event 1 after "--second" with no second OnAttach.
         h.B->onNotify = Once([&h] {
           h.Detach(h.S1.get(), h.A.get());
           h.Attach(h.S1.get(), h.A.get());
         });
         h.Fire(h.S1.get(), 1);
         h.Mark("second");
         h.Fire(h.S1.get(), 1);
       },
       {"A.attach(S1)", "B.notify(S1,1,2,0)", "A.notify(S1,1,5,0)", "--second", "B.notify(S1,1,2,0)",
        "A.notify(S1,1,5,0)"}},
      {"OnAttach may fire at once; its own attach waits for the next application",
       [](Harness& h) {
         // Inside A's OnAttach the fire of S2 runs at once and C hears it. The attach of B to S2
         // is queued and applied at the end of the fire of S1, after A's notification.
         h.Subscribe(h.S2.get(), h.C.get(), 2, 3);
         h.A->wants = {{1, 5}};
         h.A->onAttach = [&h](ISubject*) {
           h.Fire(h.S2.get(), 2);
           h.Attach(h.S2.get(), h.B.get());
         };
         h.Attach(h.S1.get(), h.A.get());
         h.Fire(h.S1.get(), 1);
       },
       {"A.attach(S1)", "C.notify(S2,2,3,0)", "A.notify(S1,1,5,0)", "B.attach(S2)"}},
      {"a detach from OnAttach is queued: the later attachment still runs, then ends",
       [](Harness& h) {
         // A's OnAttach queues a detach of B. B's attach is still applied in the same application
         // and hears the first fire, then the detach ends the pair, so nothing follows "--second".
         h.B->wants = {{1, 3}};
         h.A->onAttach = [&h](ISubject*) { h.Detach(h.S1.get(), h.B.get()); };
         h.Attach(h.S1.get(), h.A.get());
         h.Attach(h.S1.get(), h.B.get());
         h.Fire(h.S1.get(), 1);
         h.Mark("second");
         h.Fire(h.S1.get(), 1);
       },
       {"A.attach(S1)", "B.attach(S1)", "B.notify(S1,1,3,0)", "--second"}},
      {"a source destroyed in OnAttach cancels its requests in the list being applied",
       [](Harness& h) {
         // S2 dies inside A's OnAttach while the queued requests are being applied, and B's
         // request for S2 is dropped with it.
         h.A->onAttach = [&h](ISubject*) { h.S2 = nullptr; };
         h.Attach(h.S1.get(), h.A.get());
         h.Attach(h.S2.get(), h.B.get());
         h.Fire(h.S1.get(), 0);
       },
       {"A.attach(S1)", "~S2"}},
  };

  // Each scenario gets a fresh Harness and counter. The lines are read before the harness is
  // destroyed, so destructor lines from teardown are not compared, while the counter check after
  // the block also covers the teardown.
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    rw::test::AssertionCounter assertions;
    std::vector<std::string> lines;
    {
      Harness h;
      scenario.run(h);
      lines = h.log.Lines();
    }
    EXPECT_EQ(lines, scenario.expected);
    EXPECT_EQ(assertions.Failures(), 0u);
  }
}

// The map's AddRef and Release change the owner's count (0 to 1 and back to 0). Its QueryInterface
// for IUnknown returns the owner itself and raises that same count to 2.
TEST(EventMapTest, SharesTheOwnersIdentityAndCount) {
  MapOwner owner;
  IKEPEventMap* map = KEPEventMapAccessor::Get();
  ASSERT_EQ(map, &owner.Map());
  EXPECT_EQ(map->AddRef(), 1u);
  EXPECT_EQ(owner.Refs(), 1u);
  ComPtr<IUnknown> identity;
  ASSERT_EQ(map->QueryInterface(IID_IUnknown, rw::GetterAddRefs(identity)), S_OK);
  EXPECT_EQ(identity.get(), static_cast<IUnknown*>(&owner));
  EXPECT_EQ(owner.Refs(), 2u);
  identity = nullptr;
  EXPECT_EQ(map->Release(), 0u);
  EXPECT_EQ(map->Reserved1(), E_NOTIMPL);
  EXPECT_EQ(map->Reserved2(), E_NOTIMPL);
}

// The accessor is null outside a MapOwner's lifetime, because the owner installs the map in its
// constructor and resets the accessor in its destructor.
TEST(EventMapTest, AccessorAnswersNullWithoutAnInstalledMap) {
  EXPECT_EQ(KEPEventMapAccessor::Get(), nullptr);
  {
    MapOwner owner;
    EXPECT_EQ(KEPEventMapAccessor::Get(), &owner.Map());
  }
  EXPECT_EQ(KEPEventMapAccessor::Get(), nullptr);
}

// One reference per subscription list and per queued request; every way out gives them back.
TEST(EventMapTest, ReferencesAreHeldPerListAndRequestAndGivenBack) {
  CallLog log;
  MapOwner owner;
  auto s1 = TestSource::Create("S1", &log);
  auto s2 = TestSource::Create("S2", &log);
  auto a = TestObserver::Create("A", &log);
  auto b = TestObserver::Create("B", &log);
  // Each subscription list and each queued request holds one reference: three lists plus one
  // attach request. Duplicates add nothing, so A goes from 1 to 5.
  auto fill = [&] {
    s1->Subject()->Subscribe(a.get(), 1, 0);
    s1->Subject()->Subscribe(a.get(), 2, 0);
    s1->Subject()->Subscribe(a.get(), 2, 0);  // already listed: no new reference
    s2->Subject()->Subscribe(a.get(), 1, 0);
    s1->Subject()->Attach(a.get());
    s1->Subject()->Attach(a.get());  // one request per pair
    s2->Subject()->Subscribe(b.get(), 1, 0);
  };

  // RemoveObserver returns all four of A's references. B keeps the one held by S2's list.
  fill();
  EXPECT_EQ(a->Refs(), 5u);
  owner.Map().RemoveObserver(a.get());
  EXPECT_EQ(a->Refs(), 1u);
  EXPECT_EQ(b->Refs(), 2u);

  fill();
  // S1's death drops its two lists and its queued request. That leaves A with its creator's
  // reference and S2's list, and the fire of S2 reaches A once.
  s1 = nullptr;  // the subject leaves the map as it dies
  EXPECT_EQ(a->Refs(), 2u);
  s2->Subject()->Fire(1, 0);
  EXPECT_EQ(a->Notifications(), 1);

  s1 = TestSource::Create("S1", &log);
  fill();
  // Applying the request returns its reference (5 to 4). OnAttach runs with `wants` still empty,
  // so nothing new is subscribed.
  s2->Subject()->Fire(0, 0);  // applies the attachment, whose request gives its reference back
  EXPECT_EQ(a->Refs(), 4u);
  // ClearSubscriptions empties every list and the attachment record, so each observer is back to
  // its creator's reference.
  owner.Map().ClearSubscriptions();
  EXPECT_EQ(a->Refs(), 1u);
  EXPECT_EQ(b->Refs(), 1u);
  // The attachment went with the rest: attaching again calls OnAttach again.
  a->wants = {{1, 4}};
  // Since the attachment was cleared, this attach runs OnAttach a second time. Its new `wants`
  // subscription hears event 1 in the same fire.
  s1->Subject()->Attach(a.get());
  s1->Subject()->Fire(1, 0);
  EXPECT_EQ(a->AttachThreads().size(), 2u);
  EXPECT_EQ(a->Notifications(), 2);
}

TEST(EventMapTest, DestroyingTheMapReleasesWhatItHolds) {
  CallLog log;
  auto s1 = TestSource::Create("S1", &log);
  auto a = TestObserver::Create("A", &log);
  {
    MapOwner owner;
    s1->Subject()->Subscribe(a.get(), 1, 0);
    s1->Subject()->Attach(a.get());
    // The count is the creator's reference plus one list and one queued request. Destroying the
    // map gives both back.
    EXPECT_EQ(a->Refs(), 3u);
  }
  EXPECT_EQ(a->Refs(), 1u);
}

// An observer whose last reference is the map's may die inside any removal and call back into
// the map from its destructor.
TEST(EventMapTest, AnObserverDyingInsideARemovalMayCallBackIn) {
  CallLog log;
  MapOwner owner;
  auto s1 = TestSource::Create("S1", &log);
  auto s2 = TestSource::Create("S2", &log);
  {
    // The observer owns S2: when it dies, S2 dies and removes itself from the map.
    auto a = TestObserver::Create("A", &log);
    // The lambda captures a copy of `s2`, so A keeps S2 alive once the test lets go of it.
    a->onNotify = [keep = s2](ISubject*, std::uint32_t) {};
    s1->Subject()->Subscribe(a.get(), 1, 0);
    s2->Subject()->Subscribe(a.get(), 1, 0);
  }
  // S2 survives through A's capture, and A survives through the map's two lists.
  s2 = nullptr;
  // Removing S1 frees only one of A's two list references, so no one dies yet.
  owner.Map().RemoveSource(s1->Subject());
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{}));  // S2's own subscription still holds A
  // Clearing frees A's last reference. A's destructor releases S2, which removes itself from the
  // map while the clear is still running.
  owner.Map().ClearSubscriptions();
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"~A", "~S2"}));
}

}  // namespace
