// KEP::Subject (forwarding to the event map, embedded or as a base), the broadcast subject and the
// interface ids of the notification interfaces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kep/events/BroadCastSubject.h"
#include "kep/events/EventTestSupport.h"
#include "kep/events/IKEPEventMap.h"
#include "kep/events/Subject.h"
#include "platform/ComObject.h"
#include "support/TestSupport.h"

namespace {

using rw::ComPtr;
using rw::test::CallLog;
using rw::test::MapOwner;
using rw::test::TestObserver;
using rw::test::TestSource;

// Each interface id constant must equal the id parsed from its braced text by CLSIDFromString.
TEST(SubjectTest, InterfaceIdsMatchTheirTexts) {
  const struct {
    const IID& iid;
    const char16_t* text;
  } rows[] = {
      {IID_ISubject, u"{5396E420-775E-4C95-B7E6-87F3911DE97A}"},
      {IID_IObserver, u"{3C1577EF-50A9-40D3-AB8C-D1C468424F21}"},
      {IID_IKEPEventMap, u"{EDA3BEC2-446D-42AE-9C16-9F7A6C67CD73}"},
  };
  for (const auto& row : rows) {
    CLSID parsed{};
    ASSERT_EQ(CLSIDFromString(row.text, &parsed), S_OK);
    // 38 is the length of a braced id text. Each char16_t is narrowed to char only to label a
    // failure.
    EXPECT_TRUE(IsEqualGUID(parsed, row.iid)) << std::string(row.text, row.text + 38);
  }
}

// A component that derives from KEP::Subject and gets IUnknown from rw::ComObject.
class Widget : public rw::ComObjectRootEx<rw::SingleThreadModel>, public KEP::Subject {
 public:
  // Fires event 7 through the inherited subject with `value` as the parameter, so the widget
  // itself is the source.
  void Change(std::int64_t value) { Fire(7, value); }

 protected:
  // Listing ISubject here lets QueryInterface answer it, which the As<ISubject> check relies on.
  static auto InterfaceMap() { return rw::InterfaceMapOf<Widget, ISubject>(); }
  // The protected destructor and the friend ComObject leave deletion to the ComObject wrapper
  // alone.
  ~Widget() = default;
  template <class>
  friend class rw::ComObject;
};

TEST(SubjectTest, AsABaseItForwardsWithItselfAsTheSource) {
  CallLog log;
  MapOwner owner;
  ComPtr<rw::ComObject<Widget>> widget = rw::ComObject<Widget>::Create();
  ISubject* subject = widget.get();
  log.Name(subject, "W");
  auto a = TestObserver::Create("A", &log);
  a->wants = {{7, 2}};

  ComPtr<ISubject> asked = widget.As<ISubject>();
  EXPECT_EQ(asked.get(), subject);
  asked = nullptr;
  EXPECT_EQ(subject->Attach(a.get()), S_OK);
  // The fire first applies the attachment, so A's OnAttach subscribes to event 7 with cookie 2 and
  // then hears 11.
  widget->Change(11);
  EXPECT_EQ(widget->SuspendCount(), 0);
  // A is held by its creator plus one subscription list. The applied request has given its
  // reference back.
  EXPECT_EQ(a->Refs(), 2u);
  widget = nullptr;  // the dying subject leaves the map and lets its observer go
  EXPECT_EQ(a->Refs(), 1u);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"A.attach(W)", "A.notify(W,7,2,11)"}));
}

// The embedded subject forwards AddRef and Release to its owner's count and answers IUnknown with
// the owner.
TEST(SubjectTest, EmbeddedItAnswersIUnknownThroughItsOwner) {
  CallLog log;
  MapOwner owner;
  auto source = TestSource::Create("S1", &log);
  ISubject* subject = source->Subject();
  EXPECT_EQ(subject->AddRef(), 2u);
  EXPECT_EQ(source->Refs(), 2u);
  EXPECT_EQ(subject->Release(), 1u);
  ComPtr<IUnknown> identity;
  ASSERT_EQ(subject->QueryInterface(IID_IUnknown, rw::GetterAddRefs(identity)), S_OK);
  EXPECT_EQ(identity.get(), static_cast<IUnknown*>(source.get()));
}

// Without an installed map, Fire and Detach return S_OK and report nothing. Attach and Subscribe
// return E_FAIL and each adds one assertion failure. Destroying the source adds none and leaves A
// untouched.
TEST(SubjectTest, WithoutAFrameworkFiringIsQuietAndListeningIsReported) {
  ASSERT_EQ(KEPEventMapAccessor::Get(), nullptr);
  CallLog log;
  auto source = TestSource::Create("S1", &log);
  auto a = TestObserver::Create("A", &log);
  rw::test::AssertionCounter assertions;
  EXPECT_EQ(source->Subject()->Fire(1, 0), S_OK);
  EXPECT_EQ(source->Subject()->Detach(a.get()), S_OK);
  EXPECT_EQ(assertions.Failures(), 0u);
  EXPECT_EQ(source->Subject()->Attach(a.get()), E_FAIL);
  EXPECT_EQ(source->Subject()->Subscribe(a.get(), 1, 0), E_FAIL);
  EXPECT_EQ(assertions.Failures(), 2u);
  source = nullptr;
  EXPECT_EQ(assertions.Failures(), 2u);
  EXPECT_EQ(a->Refs(), 1u);
}

// The owner of a broadcast subject, as the object services are for the debug event source.
class BroadcastOwner final : public IUnknown {
 public:
  // The owner only counts references and never deletes itself, so it can live on the stack, and
  // the test checks that the count returns to zero.
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++mRefs; }
  ULONG Release() override { return --mRefs; }
  ULONG mRefs = 0;
  KEPCore::BroadCastSubject mSubject{this};
};

TEST(BroadCastSubjectTest, EveryAttachedObserverHearsEveryEventInAttachOrder) {
  CallLog log;
  BroadcastOwner owner;
  ISubject* subject = &owner.mSubject;
  log.Name(subject, "D");
  auto a = TestObserver::Create("A", &log);
  auto b = TestObserver::Create("B", &log);
  // Observers are notified in attach order, B before A. Attaching A a second time fails, and
  // Subscribe returns S_OK but changes nothing, so A holds only its creator's and the subject's
  // references.
  EXPECT_EQ(subject->Attach(b.get()), S_OK);
  EXPECT_EQ(subject->Attach(a.get()), S_OK);
  EXPECT_EQ(subject->Attach(a.get()), E_FAIL);
  EXPECT_EQ(subject->Subscribe(a.get(), 5, 3), S_OK);  // no effect
  EXPECT_EQ(a->Refs(), 2u);
  EXPECT_EQ(subject->Fire(0x80030000u, 42), S_OK);
  EXPECT_EQ(subject->Fire(9, -1), S_OK);
  EXPECT_EQ(subject->Detach(b.get()), S_OK);
  EXPECT_EQ(subject->Detach(b.get()), E_FAIL);
  EXPECT_EQ(b->Refs(), 1u);
  EXPECT_EQ(subject->Fire(1, 0), S_OK);
  // Events are logged in unsigned decimal, so 0x80030000u shows as 2147680256. Every broadcast
  // notification carries cookie -1.
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                             "B.notify(D,2147680256,-1,42)", "A.notify(D,2147680256,-1,42)", "B.notify(D,9,-1,-1)",
                             "A.notify(D,9,-1,-1)", "A.notify(D,1,-1,0)"}));
  EXPECT_EQ(owner.mRefs, 0u);
}

TEST(BroadCastSubjectTest, DetachingDuringABroadcastSkipsTheDetachedAndFreesNothingInUse) {
  CallLog log;
  auto a = TestObserver::Create("A", &log);
  auto b = TestObserver::Create("B", &log);
  auto c = TestObserver::Create("C", &log);
  auto d = TestObserver::Create("D", &log);
  {
    BroadcastOwner owner;
    ISubject* subject = &owner.mSubject;
    log.Name(subject, "X");
    // A, B and C are attached in this order, so A's reaction runs before C is reached.
    for (TestObserver* o : {a.get(), b.get(), c.get()}) subject->Attach(o);
    // A detaches itself and B and attaches D, dropping the test's references to A and B.
    a->onNotify = [&](ISubject* s, std::uint32_t) {
      s->Detach(a.get());
      s->Detach(b.get());
      s->Attach(d.get());
      a = nullptr;
      b = nullptr;
    };
    subject->Fire(1, 0);
    log.Add("--second");
    subject->Fire(2, 0);
    // D is held by the test and by the subject's list. Destroying the owner releases the list's
    // reference.
    EXPECT_EQ(d->Refs(), 2u);
  }
  EXPECT_EQ(c->Refs(), 1u);  // the dying subject released what it still held
  EXPECT_EQ(d->Refs(), 1u);
  // A dies when its own call returns; B, skipped, when the broadcast lets its snapshot go.
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"A.notify(X,1,-1,0)", "~A", "C.notify(X,1,-1,0)", "~B",
                                                   "--second", "C.notify(X,2,-1,0)", "D.notify(X,2,-1,0)"}));
}

}  // namespace
