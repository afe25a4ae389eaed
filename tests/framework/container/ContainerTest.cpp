// Containers: the notification fan-out, positions and their errors, searches, sorted views, the
// enumerator, Close, the client wrappers and the undoable container actions.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "framework/container/ContainerClient.h"
#include "framework/container/ContainerTestSupport.h"
#include "framework/executor/Executor.h"
#include "support/TestSupport.h"

namespace {

using KEPCore::IContainer;
using KEPCore::IIndex;
using rw::ComPtr;
using rw::test::Log;
using rw::test::MakeMaster;
using rw::test::MakeValued;
using rw::test::Values;

// A master container holding the values 0, 1, 2, with logging index and array observers.
struct Fixture {
  // The three values are added before either logger is attached, so every test starts with an
  // empty log and sees only the notifications of its own changes.
  Fixture() {
    for (int v = 0; v < 3; ++v) container->Add(MakeValued(v).get());
    container->AddObserver(indexLog.get());
    container->AddArrayObserver(arrayLog.get());
  }
  // Declared first, so it is built before the loggers that keep a pointer to it and destroyed
  // after them.
  Log log;
  // Each Fixture gets its own master container; members are initialised in declaration order,
  // before the constructor body fills the container.
  ComPtr<IContainer> container = MakeMaster();
  // The index logger writes "i:"-prefixed entries into log; the pointer is not owned, so log must
  // outlive it.
  ComPtr<KEPCore::IIndexObserver> indexLog = rw::ComObject<rw::test::IndexLog>::Create(&log);
  // The array logger writes "a:"-prefixed entries into the same log, so one vector records the
  // order across both observer kinds.
  ComPtr<KEPCore::IArrayObserver> arrayLog = rw::ComObject<rw::test::ArrayLog>::Create(&log);
};

// One table row: title becomes the test name through the name generator below, change runs against
// the fixture's container, and expected is the whole log that change must produce.
struct FanOutCase {
  const char* title;
  std::function<void(IContainer*)> change;
  Log expected;
};

// Lets gtest print a failing row by its title instead of dumping the struct.
void PrintTo(const FanOutCase& c, std::ostream* os) { *os << c.title; }

class FanOutTest : public ::testing::TestWithParam<FanOutCase> {};

// Inserts and removes send an array begin, then the index call, then the array end; changes send
// the index call first and then an empty array reset pair.
TEST_P(FanOutTest, IndexObserversFirstThenArrayObservers) {
  Fixture f;
  GetParam().change(f.container.get());
  EXPECT_EQ(f.log, GetParam().expected);
}

// Bulk changes reach the index observers as one reset, bracketed by the array observers' begin and
// end reset.
const Log kReset{"a:begin-reset", "i:reset", "a:end-reset"};

// Each row starts from the fixture's 0, 1, 2, so Add reports position 3 with a count of 1 ("3x1"),
// and RemoveAt(1) reports "1x1".
INSTANTIATE_TEST_SUITE_P(
    Table, FanOutTest,
    ::testing::Values(FanOutCase{"Add",
                                 [](IContainer* c) { c->Add(MakeValued(9).get()); },
                                 {"a:begin-insert 3x1", "i:inserted 3", "a:end-insert"}},
                      FanOutCase{"InsertAt",
                                 [](IContainer* c) { c->InsertAt(1, MakeValued(9).get()); },
                                 {"a:begin-insert 1x1", "i:inserted 1", "a:end-insert"}},
                      FanOutCase{"RemoveAt",
                                 [](IContainer* c) { c->RemoveAt(1); },
                                 {"a:begin-remove 1x1", "i:removed 1", "a:end-remove"}},
                      FanOutCase{"Detach",
                                 [](IContainer* c) {
                                   // Detach hands the object back with a reference; out releases
                                   // it when the lambda returns.
                                   ComPtr<IUnknown> out;
                                   c->Detach(0, rw::GetterAddRefs(out));
                                 },
                                 {"a:begin-remove 0x1", "i:removed 0", "a:end-remove"}},
                      FanOutCase{"Clear", [](IContainer* c) { c->Clear(); }, kReset},
                      FanOutCase{"NotifyReset", [](IContainer* c) { c->NotifyReset(); }, kReset},
                      FanOutCase{"NotifyItemChanged",
                                 [](IContainer* c) { c->NotifyItemChanged(2, 7); },
                                 {"i:changed 2 7", "a:begin-reset", "a:end-reset"}},
                      FanOutCase{"NotifyObjectChanged",
                                 [](IContainer* c) {
                                   // NotifyObjectChanged lives on IObjectDataBase, so the same
                                   // master is queried for that interface; the row expects the
                                   // same log shape as NotifyItemChanged.
                                   ComPtr<KEPCore::IObjectDataBase> db =
                                       ComPtr<IContainer>(c).As<KEPCore::IObjectDataBase>();
                                   // Position 1 with hint 5 appears as "i:changed 1 5"; only
                                   // kHintReplaced is printed as "h" by the logger.
                                   db->NotifyObjectChanged(1, 5);
                                 },
                                 {"i:changed 1 5", "a:begin-reset", "a:end-reset"}},
                      FanOutCase{"ReplaceAt",
                                 [](IContainer* c) { c->ReplaceAt(0, MakeValued(9).get()); },
                                 {"i:changed 0 h", "a:begin-reset", "a:end-reset"}},
                      FanOutCase{"Swap",
                                 [](IContainer* c) { c->Swap(0, 2); },
                                 {"i:changed 0 h", "a:begin-reset", "a:end-reset", "i:changed 2 h",
                                  "a:begin-reset", "a:end-reset"}},
                      FanOutCase{"suspended changes",
                                 [](IContainer* c) {
                                   // With notification switched off by 0, the Add and RemoveAt
                                   // below are not reported one by one.
                                   c->EnableNotify(0);
                                   c->Add(MakeValued(9).get());
                                   c->RemoveAt(0);
                                   // Switching back with -1 leaves one reset in the log for
                                   // everything that changed while suspended.
                                   c->EnableNotify(-1);
                                 },
                                 kReset},
                      FanOutCase{"RemoveBlock",
                                 [](IContainer* c) {
                                   // RemoveBlock takes the last position through a pointer; this
                                   // row expects a reset rather than a remove pair.
                                   const std::uint32_t last = 2;
                                   c->RemoveBlock(2, &last);
                                 },
                                 kReset},
                      FanOutCase{"GrowTo", [](IContainer* c) { c->GrowTo(5); }, kReset}),
    [](const auto& info) {
      std::string name = info.param.title;
      for (char& ch : name) {
        if (ch == ' ') ch = '_';
      }
      return name;
    });

// Starts from 0, 1, 2 with both loggers attached.
TEST(ContainerTest, PositionsAndTheirErrors) {
  Fixture f;
  IContainer* c = f.container.get();
  ComPtr<IUnknown> stranger = MakeValued(9);
  // An object that is not in the container is not an error: Remove answers S_FALSE, while a null
  // object is refused with E_FAIL.
  EXPECT_EQ(c->Remove(stranger.get()), S_FALSE);
  EXPECT_EQ(c->Remove(nullptr), E_FAIL);
  // Position 4 is past the count of 3 and is refused; the count itself (3) and 0xFFFFFFFF both
  // append.
  EXPECT_EQ(c->InsertAt(4, stranger.get()), E_FAIL);
  EXPECT_EQ(c->InsertAt(3, stranger.get()), S_OK) << "the count appends";
  EXPECT_EQ(c->InsertAt(0xFFFFFFFFu, MakeValued(10).get()), S_OK);
  // 9 went in at 3, then 10 at the end after it.
  EXPECT_EQ(Values(c), (std::vector<int>{0, 1, 2, 9, 10}));
  int position = 0;
  // IndexOf reports the position through its out argument and answers S_OK.
  EXPECT_EQ(c->IndexOf(stranger.get(), &position), S_OK);
  EXPECT_EQ(position, 3);
  EXPECT_EQ(c->Remove(stranger.get()), S_OK);
  // After removal IndexOf still answers S_OK but reports -1; only a null object is an error.
  EXPECT_EQ(c->IndexOf(stranger.get(), &position), S_OK);
  EXPECT_EQ(position, -1);
  EXPECT_EQ(c->IndexOf(nullptr, &position), E_FAIL);

  ComPtr<IUnknown> out;
  // A position past the end fails and leaves the out pointer null.
  EXPECT_EQ(c->GetAt(4, rw::GetterAddRefs(out)), E_FAIL);
  EXPECT_EQ(out, nullptr);
  // Cleared so the check after the block shows that the refused calls below add nothing.
  f.log.clear();
  {
    // Each refused position below is counted once by the AssertionCounter as well as answered with
    // E_FAIL, giving 4.
    rw::test::AssertionCounter counter;
    EXPECT_EQ(c->RemoveAt(4), E_FAIL);
    EXPECT_EQ(c->Swap(0, 4), E_FAIL);
    EXPECT_EQ(c->ReplaceAt(4, stranger.get()), E_FAIL);
    const std::uint32_t last = 4;
    // With three items left (0, 1, 2), a block ending at 4 reaches past the end and is refused.
    EXPECT_EQ(c->RemoveBlock(1, &last), E_FAIL);
    EXPECT_EQ(counter.Failures(), 4u);
  }
  EXPECT_TRUE(f.log.empty()) << "a refused position changes nothing";

  // From a count of 5, GrowTo(6) adds one slot at position 5.
  EXPECT_EQ(c->GrowTo(6), S_OK);
  ComPtr<rw::test::IValued> valued;
  // An empty slot answers S_OK with a null object, so callers cannot use the return code alone to
  // tell it from a stored object.
  EXPECT_EQ(c->GetAtAs(5, rw::test::IValued::kIid, rw::GetterAddRefs(valued)), S_OK);
  EXPECT_EQ(valued, nullptr) << "GrowTo fills with null objects";
  EXPECT_EQ(c->GetAtAs(1, rw::test::IValued::kIid, rw::GetterAddRefs(valued)), S_OK);
  EXPECT_EQ(valued->Value(), 1);
  // Detaching the null slot also answers S_OK and hands back null.
  EXPECT_EQ(c->Detach(5, rw::GetterAddRefs(out)), S_OK) << "detaching an empty slot is safe";
  EXPECT_EQ(out, nullptr);
  // The master refuses a null comparer.
  EXPECT_EQ(c->SetComparer(nullptr), E_FAIL);
}

// A filter that accepts an object whose value is greater than mLimit, answering S_OK for a match
// and S_FALSE otherwise.
class FirstAbove : public rw::ComObjectRootEx<rw::SingleThreadModel>, public KEPCore::IObjectFilter {
 public:
  HRESULT Test(IUnknown* object) override { return rw::test::ValueOf(object) > mLimit ? S_OK : S_FALSE; }

 protected:
  // Protected, so instances are made only through rw::ComObject<FirstAbove>::Create.
  explicit FirstAbove(int limit) : mLimit(limit) {}
  ~FirstAbove() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<FirstAbove, KEPCore::IObjectFilter>(); }

 private:
  int mLimit;
};

TEST(ContainerTest, FindFirstAndFindByName) {
  Fixture f;
  IContainer* c = f.container.get();
  int position = -1;
  ComPtr<IUnknown> found;
  // With limit 0 over 0, 1, 2, value 0 fails and value 1 is the first match, at position 1.
  EXPECT_EQ(c->FindFirst(ComPtr<KEPCore::IObjectFilter>(rw::ComObject<FirstAbove>::Create(0)).get(),
                         &position, rw::GetterAddRefs(found)),
            S_OK);
  EXPECT_EQ(position, 1);
  EXPECT_EQ(rw::test::ValueOf(found.get()), 1);
  ComPtr<rw::test::IValued> valued;
  // With limit 5 no value matches: FindFirstAs answers S_FALSE and leaves the out pointer null.
  EXPECT_EQ(c->FindFirstAs(ComPtr<KEPCore::IObjectFilter>(rw::ComObject<FirstAbove>::Create(5)).get(),
                           rw::test::IValued::kIid, &position, rw::GetterAddRefs(valued)),
            S_FALSE);
  EXPECT_EQ(valued, nullptr);

  // The named object is appended after 0, 1, 2; FindByName skips the valued objects.
  ComPtr<KEPCore::INamedObject> named = rw::ComObject<rw::test::Named>::Create("Gobo Wheel");
  c->Add(named.get());
  ComPtr<KEPCore::INamedObject> hit;
  // The search text differs from "Gobo Wheel" only in case and still matches.
  KEP::String wanted("gOBO wheel");
  // AdoptRef takes the reference that GetInterface handed out.
  ComPtr<KEP::IOVAString> text = rw::AdoptRef(wanted.GetInterface());
  EXPECT_EQ(c->FindByName(text.get(), rw::GetterAddRefs(hit)), S_OK);
  EXPECT_EQ(hit, named);
  ComPtr<KEP::IOVAString> other = rw::AdoptRef(KEP::String("Colour").GetInterface());
  // A name that matches nothing answers S_OK with a null result, unlike FindFirstAs's S_FALSE.
  EXPECT_EQ(c->FindByName(other.get(), rw::GetterAddRefs(hit)), S_OK);
  EXPECT_EQ(hit, nullptr);
}

TEST(ContainerTest, SortedViewFollowsTheMasterAndKeepsItAlive) {
  ComPtr<IIndex> view;
  Log log;
  // The number of live valued objects before the test, so the end can show that every object made
  // here was freed.
  const int before = rw::test::Valued::Live();
  {
    ComPtr<IContainer> master = MakeMaster();
    // Added in the order 3, 1, 2, which the view shows until it gets a comparer.
    for (int v : {3, 1, 2}) master->Add(MakeValued(v).get());
    ASSERT_EQ(master->CreateSortedView(rw::GetterAddRefs(view)), S_OK);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(Values(view.get()), (std::vector<int>{3, 1, 2})) << "arrival order until a comparer is set";
    EXPECT_EQ(view->SetComparer(
                  ComPtr<KEPCore::IObjectComparer>(rw::ComObject<rw::test::ValueComparer>::Create()).get()),
              S_OK);
    EXPECT_EQ(Values(view.get()), (std::vector<int>{1, 2, 3}));
    // The logger is attached only now, so only the removal below is recorded.
    view->AddObserver(ComPtr<KEPCore::IIndexObserver>(rw::ComObject<rw::test::IndexLog>::Create(&log)).get());
    // Master position 0 holds 3, which is last (position 2) in the sorted view 1, 2, 3, so the
    // view reports "removed 2".
    master->RemoveAt(0);
    EXPECT_EQ(log, (Log{"i:removed 2"})) << "the view tells its observers which position left";
    EXPECT_EQ(Values(view.get()), (std::vector<int>{1, 2}));
  }
  // The master's last ComPtr went out of scope above, yet the view still reads 1, 2.
  EXPECT_EQ(Values(view.get()), (std::vector<int>{1, 2})) << "the view keeps the master's store alive";

  // The view also answers IOrderedIndex, but refuses positional changes with E_NOTIMPL, each
  // counted as one assertion failure.
  ComPtr<KEPCore::IOrderedIndex> ordered = view.As<KEPCore::IOrderedIndex>();
  {
    rw::test::AssertionCounter counter;
    EXPECT_EQ(ordered->InsertAt(0, MakeValued(5).get()), E_NOTIMPL);
    EXPECT_EQ(ordered->Swap(0, 1), E_NOTIMPL);
    EXPECT_EQ(counter.Failures(), 2u);
  }
  // An object added through the view shows up at the end (1, 2, 0), not at its sorted place.
  EXPECT_EQ(view->Add(MakeValued(0).get()), S_OK);
  EXPECT_EQ(Values(view.get()), (std::vector<int>{1, 2, 0}));
  // Clearing the view and dropping it must bring the live count back to where it started.
  EXPECT_EQ(view->Clear(), S_OK);
  view = nullptr;
  EXPECT_EQ(rw::test::Valued::Live(), before);
}

TEST(ContainerTest, EnumeratorReadsTheLiveContainerAndKeepsItAlive) {
  ComPtr<IEnumUnknown> objects;
  {
    ComPtr<IContainer> c = MakeMaster();
    for (int v : {7, 8}) c->Add(MakeValued(v).get());
    ASSERT_EQ(c->EnumObjects(rw::GetterAddRefs(objects)), S_OK);
    // The replacement happens after the enumerator was made, and the enumerator later sees the new
    // object.
    c->ReplaceAt(1, MakeValued(9).get());
  }
  IUnknown* items[3] = {};
  ULONG fetched = 0;
  // A null fetched count is accepted when one item is asked for.
  EXPECT_EQ(objects->Next(1, items, nullptr), S_OK);
  EXPECT_EQ(rw::test::ValueOf(items[0]), 7);
  // Next hands out a reference that the caller releases.
  items[0]->Release();
  ComPtr<IEnumUnknown> clone;
  // The clone is taken after one item was read, so it starts at position 1.
  ASSERT_EQ(objects->Clone(rw::GetterAddRefs(clone)), S_OK);
  // Only one of the three items asked for is left: S_FALSE with fetched 1.
  EXPECT_EQ(objects->Next(3, items, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(rw::test::ValueOf(items[0]), 9) << "the live object, not a copy";
  items[0]->Release();
  // At the end: S_FALSE and nothing fetched.
  EXPECT_EQ(objects->Next(1, items, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  // Asking for more than one item with no place for the fetched count is refused with E_POINTER.
  EXPECT_EQ(objects->Next(2, items, nullptr), E_POINTER);
  // The clone is still at position 1, so skipping 2 runs past the end of two items.
  EXPECT_EQ(clone->Skip(2), S_FALSE) << "the clone kept its own position";
  // After Reset both items can be skipped in full.
  EXPECT_EQ(objects->Reset(), S_OK);
  EXPECT_EQ(objects->Skip(2), S_OK);
}

TEST(ContainerTest, CloseEmptiesAndReleasesTheIndexObservers) {
  Fixture f;
  IContainer* c = f.container.get();
  // Taken after the fixture's three values exist, so the drop of 3 below is exactly those objects.
  const int before = rw::test::Valued::Live();
  EXPECT_EQ(c->Close(), S_OK);
  // No observer hears Close's removals.
  EXPECT_TRUE(f.log.empty()) << "notifications are suspended first";
  EXPECT_EQ(rw::test::Valued::Live(), before - 3);
  // Close already dropped the observer, so removing it again fails.
  EXPECT_EQ(c->RemoveObserver(f.indexLog.get()), E_FAIL) << "the observer was released";
  // Neither logger hears this Add after Close.
  c->Add(MakeValued(1).get());
  EXPECT_TRUE(f.log.empty());
}

TEST(ContainerTest, ClientWrapperTurnsNotificationsIntoCallbacks) {
  ComPtr<IContainer> c = MakeMaster();
  Log log;
  {
    // The wrapper attaches itself to c and turns notifications into the on… callbacks set below.
    KEP::Container<rw::test::IValued> wrapper(c.get());
    wrapper.onInserted = [&](int p) { log.push_back("inserted " + std::to_string(p)); };
    wrapper.onRemoved = [&](int p) { log.push_back("removed " + std::to_string(p)); };
    wrapper.onReset = [&] { log.push_back("reset"); };
    ComPtr<rw::test::IValued> seven = ComPtr<IUnknown>(MakeValued(7)).As<rw::test::IValued>();
    EXPECT_EQ(wrapper.Add(seven.get()), S_OK);
    // The same object is added twice: Add on an empty container reports 0, InsertAt(0) reports 0
    // again.
    EXPECT_EQ(wrapper.InsertAt(0, seven.get()), S_OK);
    EXPECT_EQ(wrapper.Count(), 2);
    // After the insert at 0, position 1 holds the object added first.
    EXPECT_EQ(wrapper.At(1)->Value(), 7);
    EXPECT_EQ(wrapper.RemoveAt(0), S_OK);
    c->NotifyItemChanged(0, 1);  // no changed callback set: skipped
    // Clear reaches the wrapper as onReset.
    c->Clear();
  }
  // The wrapper left scope above, so this Add produces no callback.
  c->Add(MakeValued(1).get());
  EXPECT_EQ(log, (Log{"inserted 0", "inserted 0", "removed 0", "reset"}))
      << "nothing after the wrapper is gone";
}

// An observer may detach itself, or make another one go, while it is notified: the others still
// get the notification, and one that went is not called (a wrapper is not reference counted, so
// calling it would reach a freed object).
TEST(ContainerTest, ObserversMayDetachWhileTheyAreNotified) {
  ComPtr<IContainer> c = MakeMaster();
  Log log;
  KEP::Container<rw::test::IValued> first(c.get());
  KEP::Container<rw::test::IValued> second(c.get());
  // Held in a unique_ptr so first's callback can destroy it while the notification is running.
  auto third = std::make_unique<KEP::Container<rw::test::IValued>>(c.get());
  // first removes itself and destroys third during the same insert notification.
  first.onInserted = [&](int) {
    log.push_back("first");
    c->RemoveObserver(&first);
    third.reset();
  };
  // second must still be called although first changed the observer list before it.
  second.onInserted = [&](int) { log.push_back("second"); };
  third->onInserted = [&](int) { log.push_back("third"); };
  // Expected: first and second run, third does not, being destroyed before its turn.
  c->Add(MakeValued(1).get());
  EXPECT_EQ(log, (Log{"first", "second"}));
  // An observer added while a notification runs hears from the next one on.
  std::unique_ptr<KEP::Container<rw::test::IValued>> late;
  // On its first removal, second creates a new wrapper while the removal is being reported.
  second.onRemoved = [&](int) {
    log.push_back("second removed");
    // Only one late wrapper is made; the later removal still logs "second removed" before
    // returning.
    if (late) return;
    late = std::make_unique<KEP::Container<rw::test::IValued>>(c.get());
    late->onRemoved = [&](int) { log.push_back("late removed"); };
  };
  // Removes value 1: second logs and creates late, which does not hear this removal.
  c->RemoveAt(0);
  // first removed itself, so only second reports this insert.
  c->Add(MakeValued(2).get());
  // Now late hears the removal too, after second.
  c->RemoveAt(0);
  EXPECT_EQ(log, (Log{"first", "second", "second removed", "second", "second removed", "late removed"}));
}

// ---- actions ----

ComPtr<KEPCore::IUndoHistory> MakeExecutor() { return rw::ComObject<KEPCore::KEPExecutor>::Create(); }

// Makes a string interface for an action name or a search text.
ComPtr<KEP::IOVAString> Text(const char* text) { return rw::AdoptRef(KEP::String(text).GetInterface()); }

TEST(ContainerActionTest, InsertAtTheEndIsUndoneAndRedoneAtTheSamePosition) {
  Fixture f;
  auto executor = MakeExecutor();
  // Position 0xFFFFFFFF means the end, which is 3 for the fixture's three items.
  ComPtr<KEP::IAction> insert(
      f.container->CreateInsertAction(Text("Add Macro").get(), 0xFFFFFFFFu, MakeValued(9).get()));
  // Execute answers S_FALSE here, yet the action is recorded, as the Undo below succeeds.
  EXPECT_EQ(executor->Execute(insert.get()), S_FALSE);
  // 0, 1, 2, 9 becomes 0, 1, 2, 9, 4, so the inserted 9 is no longer last.
  f.container->Add(MakeValued(4).get());
  // Undo removes position 3 (the 9), not the last item, leaving 0, 1, 2, 4.
  EXPECT_EQ(executor->Undo(), S_OK);
  EXPECT_EQ(Values(f.container.get()), (std::vector<int>{0, 1, 2, 4}));
  // Removing the 4 leaves 0, 1, 2.
  f.container->RemoveAt(3);
  // Redo inserts 9 at the recorded position 3 again.
  EXPECT_EQ(executor->Redo(), S_OK);
  EXPECT_EQ(Values(f.container.get()), (std::vector<int>{0, 1, 2, 9}));
  // Every step above, including the test's own Add and RemoveAt, appears in the log as a normal
  // insert or remove triple.
  EXPECT_EQ(f.log,
            (Log{"a:begin-insert 3x1", "i:inserted 3", "a:end-insert", "a:begin-insert 4x1", "i:inserted 4",
                 "a:end-insert", "a:begin-remove 3x1", "i:removed 3", "a:end-remove", "a:begin-remove 3x1",
                 "i:removed 3", "a:end-remove", "a:begin-insert 3x1", "i:inserted 3", "a:end-insert"}));

  // GetUndoName hands out the name given at creation with a reference that is released below.
  KEP::IOVAString* name = nullptr;
  ASSERT_EQ(executor->GetUndoName(&name), S_OK);
  EXPECT_EQ(KEP::String(name).AsNarrow(), "Add Macro");
  name->Release();
}

TEST(ContainerActionTest, RefusedChangesAreNotRecorded) {
  Fixture f;
  auto executor = MakeExecutor();
  // With three items, inserting at 5, removing at 3 and replacing at 7 all name positions the
  // container refuses.
  ComPtr<KEP::IAction> insert(f.container->CreateInsertAction(Text("x").get(), 5, MakeValued(9).get()));
  ComPtr<KEP::IAction> remove(f.container->CreateRemoveAction(Text("x").get(), 3));
  ComPtr<KEP::IAction> replace(f.container->CreateReplaceAction(Text("x").get(), 7, MakeValued(9).get()));
  for (KEP::IAction* action : {insert.get(), remove.get(), replace.get()}) {
    // Each refused action answers S_FALSE from Do on its own, and the change is not made.
    EXPECT_EQ(action->Do(nullptr), S_FALSE);
    executor->Execute(action);
  }
  // CannotUndo answers S_FALSE here, and the values below are unchanged.
  EXPECT_EQ(executor->CannotUndo(), S_FALSE);
  EXPECT_EQ(Values(f.container.get()), (std::vector<int>{0, 1, 2}));
}

TEST(ContainerActionTest, RemoveAndReplaceUndoAndRedo) {
  Fixture f;
  auto executor = MakeExecutor();
  // Removing position 1 takes out value 1.
  executor->Execute(ComPtr<KEP::IAction>(f.container->CreateRemoveAction(Text("Remove").get(), 1)).get());
  EXPECT_EQ(Values(f.container.get()), (std::vector<int>{0, 2}));
  // Replacing position 0 of 0, 2 puts 5 in place of 0.
  executor->Execute(
      ComPtr<KEP::IAction>(f.container->CreateReplaceAction(Text("Replace").get(), 0, MakeValued(5).get()))
          .get());
  EXPECT_EQ(Values(f.container.get()), (std::vector<int>{5, 2}));
  // Undo runs newest first: the replace, then the remove.
  executor->Undo();
  EXPECT_EQ(Values(f.container.get()), (std::vector<int>{0, 2}));
  executor->Undo();
  EXPECT_EQ(Values(f.container.get()), (std::vector<int>{0, 1, 2}));
  // The two Redos reapply the remove and then the replace.
  executor->Redo();
  executor->Redo();
  EXPECT_EQ(Values(f.container.get()), (std::vector<int>{5, 2}));
}

TEST(ContainerActionTest, OrganizeSendsOneResetAndUndoRestoresThePreviousOrder) {
  Fixture f;
  auto executor = MakeExecutor();
  // Holds the three objects so the order below can name them by identity.
  std::vector<ComPtr<IUnknown>> objects(3);
  for (std::uint32_t p = 0; p < 3; ++p) f.container->GetAt(p, rw::GetterAddRefs(objects[p]));
  // The new order names value 2 first, then 0, then 1.
  IUnknown* order[] = {objects[2].get(), objects[0].get(), objects[1].get()};
  ComPtr<KEP::IAction> organize(f.container->CreateOrganizeAction(Text("Sort").get(), 3, order));
  // The whole reorder reaches the observers as one reset, not as removes and inserts.
  EXPECT_EQ(executor->Execute(organize.get()), S_FALSE);
  EXPECT_EQ(Values(f.container.get()), (std::vector<int>{2, 0, 1}));
  EXPECT_EQ(f.log, kReset);
  f.log.clear();
  // Undo puts back 0, 1, 2, again with a single reset.
  executor->Undo();
  EXPECT_EQ(Values(f.container.get()), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(f.log, kReset);
  executor->Redo();
  EXPECT_EQ(Values(f.container.get()), (std::vector<int>{2, 0, 1}));

  // An order that does not name every member is refused and not recorded.
  rw::test::AssertionCounter counter;
  // Names only two of the three members.
  IUnknown* partial[] = {objects[0].get(), objects[1].get()};
  ComPtr<KEP::IAction> bad(f.container->CreateOrganizeAction(Text("Bad").get(), 2, partial));
  // Do refuses the partial order with S_FALSE and the AssertionCounter records one failure.
  EXPECT_EQ(bad->Do(nullptr), S_FALSE);
  EXPECT_EQ(counter.Failures(), 1u);
}

}  // namespace
