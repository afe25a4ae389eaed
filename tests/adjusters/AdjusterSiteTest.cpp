// Adjuster sites: lookup through child sites, typed access, saved states, undo names, action
// lifetime, enumeration, observers and comparisons.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "adjusters/AdjusterAction.h"
#include "adjusters/AdjusterTestSupport.h"
#include "adjusters/DoubleAdjuster.h"
#include "adjusters/IntAdjuster.h"
#include "adjusters/StringAdjuster.h"
#include "support/TestSupport.h"

namespace {

using rw::test::ActionName;
using rw::test::Own;
using rw::test::SpySite;
using rw::test::Utf8;

// An object whose properties are member adjusters (lifetime 0), as the fixture objects have:
// an integer 1, a double 2 and a text 3. It records OnAdjusterChanged calls and its death.
class Owner : public rw::ComObjectRootEx<rw::SingleThreadModel>, public AdjusterSite {
 public:
  // Tests AdjusterSite behaviour on Owner, a counted site holding three member adjusters with ids
  // 1, 2 and 3, and on SpySite and SimpleAdjusterSite. GetAdjuster also searches child sites,
  // while typed access and enumeration see only the site's own adjusters. SaveState and
  // RestoreState carry numeric values, and actions and enumerators hold a reference to their site.
  // Owner logs each OnAdjusterChanged call as an (id, notify) pair and can flag its own
  // destruction for the lifetime tests. A final test installs a debug-event sink to count objects
  // created and destroyed.
  static rw::ComPtr<Owner> Create(bool* destroyed = nullptr) {
    return rw::ComObject<Owner>::Create(destroyed);
  }

  void OnAdjusterChanged(Adjuster* adjuster, bool notify) override {
    changes.emplace_back(adjuster->GetId(), notify);
  }

  ADJ::Int count{kLifetimeStatic, 1, 11};
  ADJ::Double level{kLifetimeStatic, 2, 12};
  ADJ::StringAdjuster label{3};
  std::vector<std::pair<KEPId, bool>> changes;

 protected:
  explicit Owner(bool* destroyed) : mDestroyed(destroyed) {
    count.SetName(KEP::String("Pan Range"));
    // level gets limits 0 to 10 with a step of 0.5; stores round to that step, which the
    // typed-access test relies on.
    level.SetRange(0, 10, 0.5);
    AddAdjuster(&count);
    AddAdjuster(&level);
    AddAdjuster(&label);
  }
  ~Owner() override {
    if (mDestroyed != nullptr) *mDestroyed = true;
  }
  static auto InterfaceMap() { return rw::InterfaceMapOf<Owner, IAdjusterSite>(); }

 private:
  // Set to true by the destructor when given; null when nothing watches.
  bool* mDestroyed;
};

std::vector<KEPId> IdsOf(IEnumIAdjuster& e) {
  std::vector<KEPId> ids;
  IAdjuster* item = nullptr;
  // Fetches one adjuster at a time until Next stops answering S_OK, and releases each reference
  // Next added.
  while (e.Next(1, &item, nullptr) == S_OK) {
    ids.push_back(item->GetId());
    item->Release();
  }
  return ids;
}

class AdjusterSiteTest : public ::testing::Test {
 protected:
  rw::test::EventMapScope mEvents;
};

TEST_F(AdjusterSiteTest, ChildSitesAreSearchedOnlyByGetAdjuster) {
  auto parent = Owner::Create();
  auto child = SpySite::Create();
  ADJ::Int childOwn(kLifetimeStatic, 4, 14);
  ADJ::Int hidden(kLifetimeStatic, 1, 11);  // the same id as the parent's own adjuster 1
  child->AddAdjuster(&childOwn);
  child->AddAdjuster(&hidden);
  parent->AddChildSite(child.get());

  rw::ComPtr<IAdjuster> found;
  EXPECT_EQ(parent->GetAdjuster(4, rw::GetterAddRefs(found)), S_OK);
  EXPECT_EQ(found.get(), static_cast<IAdjuster*>(&childOwn));
  // For id 1 the parent's own adjuster wins over the child's, so own adjusters are searched first.
  EXPECT_EQ(parent->GetAdjuster(1, rw::GetterAddRefs(found)), S_OK);
  EXPECT_EQ(found.get(), static_cast<IAdjuster*>(&parent->count));
  // An unknown id still answers S_OK, with a null adjuster.
  EXPECT_EQ(parent->GetAdjuster(99, rw::GetterAddRefs(found)), S_OK);
  EXPECT_FALSE(found);

  KEP::TypedValue value;
  // Typed access and FindAdjuster see only the site's own adjusters, so child id 4 gives S_FALSE
  // and null.
  EXPECT_EQ(parent->GetAdjusterVariant(4, &value), S_FALSE);
  EXPECT_EQ(parent->SetAdjusterVariant(4, &value), S_FALSE);
  EXPECT_EQ(parent->FindAdjuster(4), nullptr);

  rw::ComPtr<IEnumIAdjuster> e;
  ASSERT_EQ(parent->EnumAdjusters(rw::GetterAddRefs(e)), S_OK);
  // Enumeration also lists only the parent's ids, 1 to 3.
  EXPECT_EQ(IdsOf(*e), (std::vector<KEPId>{1, 2, 3}));

  // The hidden child adjuster's value replaces the parent's in a saved state.
  hidden.SetValue(std::int32_t{77});
  rw::ComPtr<IAdjusterSiteState> state;
  ASSERT_EQ(parent->SaveState(rw::GetterAddRefs(state)), S_OK);
  auto* saved = dynamic_cast<AdjusterSiteState*>(state.get());
  ASSERT_NE(saved, nullptr);
  // The saved state holds ids from both sites as doubles. The child's 77 is stored under id 1 in
  // place of the parent's 1.
  EXPECT_EQ(saved->Values().at(1), KEP::TypedValue::FromDouble(77.0));
  EXPECT_EQ(saved->Values().at(4), KEP::TypedValue::FromDouble(1.0));
  EXPECT_EQ(saved->Values().at(3), KEP::TypedValue::FromDouble(0.0));  // texts save as 0

  // Once the child is removed, its adjusters can no longer be found.
  parent->RemoveChildSite(child.get());
  EXPECT_EQ(parent->GetAdjuster(4, rw::GetterAddRefs(found)), S_OK);
  EXPECT_FALSE(found);
}

TEST_F(AdjusterSiteTest, TypedAccessByIdAnswersWhetherTheSiteHasTheAdjuster) {
  auto owner = Owner::Create();
  EXPECT_TRUE(owner->SetAdjusterValue(2, KEP::TypedValue::FromDouble(3.3)));
  // 3.3 is stored as 3.5, the nearest step of 0.5 within the limits.
  EXPECT_DOUBLE_EQ(owner->level.Value(), 3.5);
  KEP::TypedValue value = KEP::TypedValue::FromString(KEP::String("held"));
  EXPECT_TRUE(owner->GetAdjusterValue(2, value));
  EXPECT_EQ(value, KEP::TypedValue::FromDouble(3.5));
  // An unknown id returns false and resets value to type code 0, dropping the held text.
  EXPECT_FALSE(owner->GetAdjusterValue(42, value));
  EXPECT_EQ(value.TypeCode(), 0);

  // A value read and written back keeps the integer too.
  owner->count.SetValue(std::int32_t{9});
  // The typed value read from id 1 carries the integer 9, and writing it back restores 9 over 50.
  ASSERT_EQ(owner->GetAdjusterVariant(1, &value), S_OK);
  owner->count.SetValue(std::int32_t{50});
  ASSERT_EQ(owner->SetAdjusterVariant(1, &value), S_OK);
  EXPECT_EQ(owner->count.Value(), 9);
}

TEST_F(AdjusterSiteTest, RestoreStateBringsValuesBackWithFalseFlags) {
  auto owner = Owner::Create();
  owner->count.SetValue(std::int32_t{20});
  owner->level.SetValue(4.5, true);
  owner->label.SetString(KEP::String("Front"));
  rw::ComPtr<IAdjusterSiteState> before;
  ASSERT_EQ(owner->SaveState(rw::GetterAddRefs(before)), S_OK);

  owner->count.SetValue(std::int32_t{70});
  owner->level.SetValue(9.0, true);
  owner->label.SetString(KEP::String("Back"));
  rw::ComPtr<IAdjusterSiteState> after;
  ASSERT_EQ(owner->SaveState(rw::GetterAddRefs(after)), S_OK);
  owner->changes.clear();

  // Restoring reports each numeric adjuster to the site with notify false, id 1 then id 2; the
  // text adjuster is skipped.
  EXPECT_EQ(owner->RestoreState(before.get()), S_OK);
  EXPECT_DOUBLE_EQ(owner->level.Value(), 4.5);
  EXPECT_EQ(owner->count.Value(), 20);
  EXPECT_EQ(Utf8(owner->label.Text()), "Back");  // a text is not in a saved state
  EXPECT_EQ(owner->changes, (std::vector<std::pair<KEPId, bool>>{{1, false}, {2, false}}));

  // A site action moves between the two states.
  auto action = Own(AdjusterSiteAction::Make(KEP::String("Reset"), owner.get(), before.get(), after.get()));
  EXPECT_EQ(action->Do(nullptr), S_OK);
  EXPECT_EQ(owner->count.Value(), 70);
  action->Undo(nullptr);
  EXPECT_EQ(owner->count.Value(), 20);
  EXPECT_EQ(ActionName(*action), "Reset");

  // No state of this site's kind: nothing happens.
  EXPECT_EQ(owner->RestoreState(nullptr), S_OK);
  EXPECT_EQ(owner->count.Value(), 20);
}

TEST_F(AdjusterSiteTest, ActionsAreNamedBySiteAndFindTheirTargetById) {
  auto owner = Owner::Create();
  // A site action name reads 'Modify param ' followed by the adjuster's name.
  EXPECT_EQ(Utf8(owner->ActionText(&owner->count)), "Modify param Pan Range");
  owner->count.SetValue(std::int32_t{80});
  // The action records the current 80 as its undo value and 90 as its target.
  auto action = Own(owner->count.MakeValueAction(90.0));
  ASSERT_TRUE(action);
  EXPECT_EQ(ActionName(*action), "Modify param Pan Range");
  action->Do(nullptr);
  EXPECT_EQ(owner->count.Value(), 90);
  EXPECT_EQ(owner->changes.back(), std::make_pair(KEPId{1}, true));  // integer actions notify

  // Undone after the limits narrowed: the old value is clamped to the new limits.
  owner->count.SetRange(1, 50, 90, KEP::String());
  // Undo tries to restore 80, but the maximum is now 50, so 50 is stored.
  action->Undo(nullptr);
  EXPECT_EQ(owner->count.Value(), 50);

  // Double actions store with notify false.
  auto level = Own(owner->level.MakeValueAction(2.0));
  owner->changes.clear();
  level->Do(nullptr);
  EXPECT_EQ(owner->changes, (std::vector<std::pair<KEPId, bool>>{{2, false}}));
}

TEST_F(AdjusterSiteTest, AnActionKeepsItsSiteAlive) {
  bool destroyed = false;
  auto owner = Owner::Create(&destroyed);
  auto action = Own(owner->count.MakeValueAction(33.0));
  Owner* raw = owner.get();
  // The action's reference keeps the owner alive after this last outside reference goes.
  owner = nullptr;
  EXPECT_FALSE(destroyed);
  action->Do(nullptr);
  EXPECT_EQ(raw->count.Value(), 33);
  action->Undo(nullptr);
  // Undo restores the value held when the action was made, the initial 1.
  EXPECT_EQ(raw->count.Value(), 1);
  action = nullptr;
  // Releasing the action drops the last reference and destroys the owner.
  EXPECT_TRUE(destroyed);
}

TEST_F(AdjusterSiteTest, ASelfCountedAdjusterWithoutSiteLivesWithItsAction) {
  auto* adjuster = new ADJ::Int(kLifetimeSelfCounted, 5, 5);
  adjuster->AddRef();
  // MakeIncrementAction takes a reference of its own on the adjuster.
  auto action = Own(adjuster->MakeIncrementAction());
  adjuster->Release();  // the action's reference keeps it
  action->Do(nullptr);
  action->Undo(nullptr);
  // With no site, the action has no name.
  EXPECT_EQ(ActionName(*action), "");
}

TEST_F(AdjusterSiteTest, EnumeratorNextSkipResetClone) {
  auto owner = Owner::Create();
  rw::ComPtr<IEnumIAdjuster> e;
  ASSERT_EQ(owner->EnumAdjusters(rw::GetterAddRefs(e)), S_OK);
  IAdjuster* items[3] = {};
  ULONG fetched = 0;
  EXPECT_EQ(e->Skip(1), S_OK);
  // After skipping one, asking for three yields two with S_FALSE, and each fetched adjuster
  // carries a reference to release.
  EXPECT_EQ(e->Next(3, items, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(items[0]->GetId(), 2u);
  EXPECT_EQ(items[1]->GetId(), 3u);
  items[0]->Release();
  items[1]->Release();
  // Next refuses to fetch more than one without a fetched counter, and refuses a null array.
  EXPECT_EQ(e->Next(2, items, nullptr), E_POINTER);
  EXPECT_EQ(e->Next(1, nullptr, &fetched), E_POINTER);
  EXPECT_EQ(e->Reset(), S_OK);
  // Skipping four past a list of three answers S_FALSE.
  EXPECT_EQ(e->Skip(4), S_FALSE);
  e->Reset();
  e->Skip(2);
  rw::ComPtr<IEnumIAdjuster> clone;
  // The clone starts at the same position, after two items, so it later yields only id 3.
  ASSERT_EQ(e->Clone(rw::GetterAddRefs(clone)), S_OK);
  EXPECT_EQ(e->Clone(nullptr), E_POINTER);

  // The enumerators hold the site: its member adjusters stay valid after the owner let go.
  bool destroyed = false;
  auto doomed = Owner::Create(&destroyed);
  rw::ComPtr<IEnumIAdjuster> held;
  // The enumerator's reference keeps the site alive after doomed is cleared.
  doomed->EnumAdjusters(rw::GetterAddRefs(held));
  doomed = nullptr;
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(IdsOf(*held), (std::vector<KEPId>{1, 2, 3}));
  EXPECT_EQ(IdsOf(*clone), (std::vector<KEPId>{3}));
  held = nullptr;
  EXPECT_TRUE(destroyed);
}

// Writes its number into a shared log when told; counted by hand.
class CountingObserver final : public ISimpleObserver {
 public:
  // Keeps a plain count instead of deleting itself, so the test can read refs after Add, Remove
  // and the site's death.
  CountingObserver(std::vector<int>* log, int name) : mLog(log), mName(name) {}
  HRESULT QueryInterface(REFIID, void** ppv) override {
    if (ppv != nullptr) *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT OnNotify() override {
    mLog->push_back(mName);
    return S_OK;
  }
  ULONG refs = 0;

 private:
  std::vector<int>* mLog;
  int mName;
};

TEST_F(AdjusterSiteTest, ObserverListNotifiesInOrder) {
  auto owner = Owner::Create();
  ISimpleObservers* observers = owner->GetObservers();
  ASSERT_NE(observers, nullptr);
  std::vector<int> log;
  CountingObserver one(&log, 1), two(&log, 2), three(&log, 3);
  CountingObserver* made[] = {&one, &two, &three};
  for (CountingObserver* observer : made) EXPECT_EQ(observers->Add(observer), S_OK);
  // Add takes a reference on each observer, and Remove gives it back.
  EXPECT_EQ(two.refs, 1u);
  EXPECT_EQ(observers->Remove(&two), S_OK);
  EXPECT_EQ(two.refs, 0u);
  EXPECT_EQ(observers->Remove(&two), S_OK);  // absent: nothing
  // NotifyAll calls the remaining observers in the order they were added.
  EXPECT_EQ(observers->NotifyAll(), S_OK);
  EXPECT_EQ(log, (std::vector<int>{1, 3}));
  owner = nullptr;  // the list dies with the site and lets its observers go
  EXPECT_EQ(one.refs, 0u);
}

TEST_F(AdjusterSiteTest, Comparisons) {
  auto a = Owner::Create();
  auto b = Owner::Create();
  auto bare = SpySite::Create();
  a->count.SetValue(std::int32_t{5});
  b->count.SetValue(std::int32_t{7});
  // Values of id 1 compare as -1 when the first site's value is smaller, 1 when larger and 0 when
  // equal.
  EXPECT_EQ(CompareAdjusterValues(a.get(), b.get(), 1), -1);
  EXPECT_EQ(CompareAdjusterValues(b.get(), a.get(), 1), 1);
  EXPECT_EQ(CompareAdjusterValues(a.get(), a.get(), 1), 0);

  a->label.SetString(KEP::String("Wash"));
  b->label.SetString(KEP::String("WASH"));
  // Texts that match ignoring case give 1, and differing texts give 0. When a site lacks id 3, the
  // answer is 1 if only the first lacks it, -1 if only the second does, and 0 if both do.
  EXPECT_EQ(AdjusterTextsMatch(a.get(), b.get(), 3), 1);
  b->label.SetString(KEP::String("Spot"));
  EXPECT_EQ(AdjusterTextsMatch(a.get(), b.get(), 3), 0);
  EXPECT_EQ(AdjusterTextsMatch(bare.get(), b.get(), 3), 1);
  EXPECT_EQ(AdjusterTextsMatch(a.get(), bare.get(), 3), -1);
  EXPECT_EQ(AdjusterTextsMatch(bare.get(), bare.get(), 3), 0);

  rw::test::AssertionCounter counter;
  // Comparing against a site without id 1 returns 0 and trips one assertion, which the counter
  // catches.
  EXPECT_EQ(CompareAdjusterValues(a.get(), bare.get(), 1), 0);
  EXPECT_EQ(counter.Failures(), 1u);
}

}  // namespace

namespace {

// Destination that the plain sink function RecordDebugEvent writes to; while it is null, events
// are dropped.
std::vector<std::uint32_t>* gDebugEvents = nullptr;

void RecordDebugEvent(std::uint32_t code, IObjInfo*) {
  if (gDebugEvents != nullptr) gDebugEvents->push_back(code);
}

TEST_F(AdjusterSiteTest, CountedObjectsPostTheirDebugEvents) {
  std::vector<std::uint32_t> events;
  gDebugEvents = &events;
  // Installs the sink before any object is made, so every creation is seen.
  KEP::SetDebugEventSink(&RecordDebugEvent);
  {
    rw::ComPtr<SimpleAdjusterSite> site = SimpleAdjusterSite::Create();  // with its observer list
    rw::ComPtr<IAdjusterSiteState> state;
    site->SaveState(rw::GetterAddRefs(state));
  }
  // The sink is removed and the pointer cleared before events goes out of scope.
  KEP::SetDebugEventSink(nullptr);
  gDebugEvents = nullptr;
  // Creation and destruction counts are both 3, so each object made in the inner scope is gone by
  // its end.
  EXPECT_EQ(std::count(events.begin(), events.end(), KEP_DEBUG_OBJECT_CREATED), 3);
  EXPECT_EQ(std::count(events.begin(), events.end(), KEP_DEBUG_OBJECT_DESTROYED), 3);
}

}  // namespace
