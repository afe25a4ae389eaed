// The object services with the debug event source, the object-info container, the broadcast
// subject and the debug events of object diagnostics.
#include <gtest/gtest.h>

#include "FrameworkTestSupport.h"
#include "kep/core/ObjectDiags.h"
#include "kep/events/EventCodes.h"
#include "support/TestSupport.h"

namespace rwtest {
namespace {

class ObjectServicesTest : public FrameworkTest {
 protected:
  // SetUp asks the running framework object for its IObjectServices interface and stops the test
  // at once if it is not exposed, so each test body can use mServices without checking it.
  void SetUp() override {
    FrameworkTest::SetUp();
    mServices = rw::ComPtr<IUnknown>(KEPCore::GetFramework()).As<IObjectServices>();
    ASSERT_TRUE(mServices);
  }
  void TearDown() override {
    // The services reference is dropped before the base teardown runs, so the fixture no longer
    // holds it when the framework test support cleans up.
    mServices = nullptr;
    FrameworkTest::TearDown();
  }
  rw::ComPtr<IObjectServices> mServices;
};

// A component with a diagnostics part that announces itself once it is complete.
class Diagnosed : public rw::ComObjectRootEx<rw::SingleThreadModel>, public IThing, public KEPObjectDiags {
 public:
  int Value() override { return 1; }

 protected:
  // The name is set before PostCreated so that an observer of the creation event can already read
  // it; the test below collects "Pan" at that moment.
  explicit Diagnosed(const char* name) {
    SetName(name);
    PostCreated();
  }
  ~Diagnosed() = default;
  // IObjInfo comes from the KEPObjectDiags part, and it is the pointer that the creation and
  // destruction events carry as their parameter.
  static auto InterfaceMap() { return rw::InterfaceMapOf<Diagnosed, IThing, IObjInfo>(); }
};

// Debug events pass an IObjInfo pointer packed into their 64-bit parameter; this unpacks it, asks
// for the name and converts it to UTF-8. It is only valid while that object still exists.
std::string NameOf(std::int64_t parameter) {
  auto* info = reinterpret_cast<IObjInfo*>(static_cast<std::intptr_t>(parameter));
  KEP::IOVAString* name = nullptr;
  info->GetName(&name);
  KEP::String text;
  text.Attach(name);
  return KEP::ToUtf8String(text);
}

// Ids are handed out in order from 1. Registering twice returns the first id, and the count check
// shows registration adds no reference. Unregistering an absent object still returns S_OK. Lookups
// of unknown ids fail with E_FAIL, and after ids 1 and 2 the next one is 3.
TEST_F(ObjectServicesTest, RegistersObjectsUnderIdsAndFindsThemAgain) {
  rw::ComPtr<IThing> a = rw::ComObject<BasicThing<0x7F030001>>::Create();
  rw::ComPtr<IThing> b = rw::ComObject<BasicThing<0x7F030002>>::Create();
  std::uint32_t idA = 0, idB = 0, again = 0;
  EXPECT_EQ(mServices->Register(a.get(), &idA), S_OK);
  EXPECT_EQ(mServices->Register(b.get(), &idB), S_OK);
  EXPECT_EQ(idA, 1u);
  EXPECT_EQ(idB, 2u);
  EXPECT_EQ(mServices->Register(a.get(), &again), S_OK);  // registered already: keeps its id
  EXPECT_EQ(again, 1u);
  EXPECT_EQ(CountOf(a.get()), 1u);  // no reference held

  rw::ComPtr<IUnknown> found;
  ASSERT_EQ(mServices->Lookup(1, rw::GetterAddRefs(found)), S_OK);
  EXPECT_EQ(found.get(), a.get());
  ASSERT_EQ(mServices->Lookup(2, rw::GetterAddRefs(found)), S_OK);
  EXPECT_EQ(found.get(), b.get());
  found = nullptr;

  EXPECT_EQ(mServices->Unregister(a.get()), S_OK);
  EXPECT_EQ(mServices->Unregister(a.get()), S_OK);  // not registered: no change
  EXPECT_EQ(mServices->Unregister(b.get()), S_OK);
  // The sentinel value 1 shows that a failed Lookup leaves its out-parameter unwritten.
  IUnknown* untouched = reinterpret_cast<IUnknown*>(1);
  // Id 0 is never assigned, and ids 1 and 2 were just unregistered, so all three lookups must
  // fail.
  for (std::uint32_t id : {0u, 1u, 2u}) EXPECT_EQ(mServices->Lookup(id, &untouched), E_FAIL) << id;
  EXPECT_EQ(untouched, reinterpret_cast<IUnknown*>(1));
  std::uint32_t next = 0;
  EXPECT_EQ(mServices->Register(b.get(), &next), S_OK);
  EXPECT_EQ(next, 3u);  // ids are never reused
  mServices->Unregister(b.get());
  EXPECT_EQ(mServices->Unimplemented1(), E_NOTIMPL);
  EXPECT_EQ(mServices->Unimplemented2(), E_NOTIMPL);
  EXPECT_EQ(mServices->Reserved(), S_OK);
  EXPECT_EQ(mServices->TouchObjects(), S_OK);
}

// With no records, Next reports S_FALSE and zero fetched, Skip also reports S_FALSE, Reset is not
// implemented, and a null output array is rejected with E_POINTER.
TEST_F(ObjectServicesTest, TheContainerRecordsNothingSoItsEnumeratorIsEmpty) {
  rw::ComPtr<IEnumObjects> objects;
  ASSERT_EQ(mServices->EnumObjects(rw::GetterAddRefs(objects)), S_OK);
  IUnknown* item = nullptr;
  // The starting value 7 proves that Next really writes a zero count.
  ULONG fetched = 7;
  EXPECT_EQ(objects->Next(1, &item, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(objects->Skip(1), S_FALSE);
  EXPECT_EQ(objects->Reset(), E_NOTIMPL);
  EXPECT_EQ(objects->Next(1, nullptr, nullptr), E_POINTER);
}

// The walk covers only the records present when the enumerator is made, so the record added
// afterwards is never returned. After Skip(1) one item is left, so asking for 3 gives S_FALSE with
// 1 fetched. The clone copies the position it had at the time.
TEST_F(ObjectServicesTest, EnumeratorWalksTheRecordsThereWereWhenItWasMade) {
  KEPCore::CObjInfoContainer* container = KEPCore::GetFramework()->ObjectServicesPart().Container();
  rw::ComPtr<IThing> a = rw::ComObject<BasicThing<0x7F030011>>::Create();
  rw::ComPtr<IThing> b = rw::ComObject<BasicThing<0x7F030012>>::Create();
  // Records go straight into the container, bypassing Register, so that the enumerator has
  // something to walk.
  container->AddRecord(a.get(), KEP::String("a"));
  container->AddRecord(b.get(), KEP::String("b"));
  rw::ComPtr<IEnumObjects> objects;
  ASSERT_EQ(mServices->EnumObjects(rw::GetterAddRefs(objects)), S_OK);
  container->AddRecord(a.get(), KEP::String("later"));  // past the walk's end
  rw::ComPtr<IEnumObjects> clone;
  ASSERT_EQ(objects->Skip(1), S_OK);
  ASSERT_EQ(objects->Clone(rw::GetterAddRefs(clone)), S_OK);
  IUnknown* items[3] = {};
  ULONG fetched = 0;
  EXPECT_EQ(objects->Next(3, items, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(items[0], b.get());
  // Next hands out a reference with each item, so the test releases it.
  items[0]->Release();
  EXPECT_EQ(clone->Next(1, items, nullptr), S_OK);  // the clone is where the original was
  EXPECT_EQ(items[0], b.get());
  items[0]->Release();
  // a was recorded twice ("a" and "later"), so removal repeats until it reports false. The
  // container is left empty for the other tests.
  while (container->RemoveRecord(a.get())) {
  }
  EXPECT_TRUE(container->RemoveRecord(b.get()));
  EXPECT_FALSE(container->RemoveRecord(b.get()));
}

// Any number of observers can attach, but attaching the same one again fails. Subscribe succeeds
// yet does not change anything, because every attached observer gets every event with cookie -1
// and the fired parameter unchanged.
TEST_F(ObjectServicesTest, TheDebugEventSourceBroadcastsToEveryObserverContainerFirst) {
  rw::ComPtr<ISubject> source;
  ASSERT_EQ(mServices->GetEventSource(rw::GetterAddRefs(source)), S_OK);
  EXPECT_EQ(source.get(), DebugEventSourceAccessor::Get());
  rw::ComPtr<RecordingObserver> first = MakeObserver();
  rw::ComPtr<RecordingObserver> second = MakeObserver();
  EXPECT_EQ(source->Attach(first.get()), S_OK);
  EXPECT_EQ(source->Attach(second.get()), S_OK);
  EXPECT_EQ(source->Attach(first.get()), E_FAIL);         // attached once, called once
  EXPECT_EQ(source->Subscribe(first.get(), 5, 9), S_OK);  // no effect on a broadcast subject

  EXPECT_EQ(source->Fire(0x1234, -77), S_OK);
  for (RecordingObserver* observer : {first.get(), second.get()}) {
    ASSERT_EQ(observer->NoteCount(), 1u);
    const RecordingObserver::Note note = observer->Notes()[0];
    EXPECT_EQ(note.source, source.get());
    EXPECT_EQ(note.event, 0x1234u);
    EXPECT_EQ(note.cookie, -1);
    EXPECT_EQ(note.parameter, -77);
  }
  EXPECT_EQ(source->Detach(second.get()), S_OK);
  EXPECT_EQ(source->Detach(second.get()), E_FAIL);
  source->Fire(1, 0);
  EXPECT_EQ(second->NoteCount(), 1u);
  EXPECT_EQ(first->NoteCount(), 2u);
  // The debug source is shared by all tests, so the remaining observer is detached here.
  source->Detach(first.get());
}

// second was attached after first, so the detach done inside first's callback removes it before
// its turn, and it gets no call. The final counts of 1 show the subject released both observers.
TEST_F(ObjectServicesTest, AnObserverDetachingAnotherDuringABroadcastStopsItBeingCalled) {
  ISubject* source = DebugEventSourceAccessor::Get();
  rw::ComPtr<RecordingObserver> first = MakeObserver();
  rw::ComPtr<RecordingObserver> second = MakeObserver();
  RecordingObserver* secondRaw = second.get();
  first->mOnNotify = [source, secondRaw](RecordingObserver& self) {
    source->Detach(secondRaw);
    source->Detach(&self);  // the observer being called is held while it runs
  };
  source->Attach(first.get());
  source->Attach(second.get());
  EXPECT_EQ(source->Fire(2, 0), S_OK);
  EXPECT_EQ(first->NoteCount(), 1u);
  EXPECT_EQ(second->NoteCount(), 0u);
  // Both were detached: the subject holds neither any more.
  EXPECT_EQ(CountOf(first.get()), 1u);
  EXPECT_EQ(CountOf(second.get()), 1u);
}

// The creation event fires from the constructor with the object's IObjInfo pointer. The
// destruction event fires when the last reference is dropped at the end of the block, and the name
// can still be read at that point.
TEST_F(ObjectServicesTest, ObjectsAnnounceCreationWhenCompleteAndDestruction) {
  rw::ComPtr<RecordingObserver> observer = MakeObserver();
  std::vector<std::string> names;  // read while the object still exists
  observer->mOnNotify = [&names](RecordingObserver& self) {
    names.push_back(NameOf(self.Notes().back().parameter));
  };
  DebugEventSourceAccessor::Get()->Attach(observer.get());
  {
    rw::ComPtr<IThing> object = rw::ComObject<Diagnosed>::Create("Pan");
    ASSERT_EQ(observer->NoteCount(), 1u);
    const RecordingObserver::Note created = observer->Notes()[0];
    EXPECT_EQ(created.event, KEP::kEventObjectCreated);
    EXPECT_EQ(reinterpret_cast<IObjInfo*>(static_cast<std::intptr_t>(created.parameter)),
              object.As<IObjInfo>().get());
  }
  ASSERT_EQ(observer->NoteCount(), 2u);
  EXPECT_EQ(observer->Notes()[1].event, KEP::kEventObjectDestroyed);
  EXPECT_EQ(names, (std::vector<std::string>{"Pan", "Pan"}));
  DebugEventSourceAccessor::Get()->Detach(observer.get());
}

// With no framework running, a diagnosed object is created and destroyed, and the test passes only
// if the counter records no assertion failure.
TEST(ObjectDiagnostics, PostNothingWhileNoFrameworkRuns) {
  ASSERT_EQ(KEPCore::GetFramework(), nullptr);
  rw::test::AssertionCounter failures;
  rw::ComPtr<IThing> object = rw::ComObject<Diagnosed>::Create("quiet");
  object = nullptr;
  EXPECT_EQ(failures.Failures(), 0u);
}

}  // namespace
}  // namespace rwtest
