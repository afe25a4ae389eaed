// The adjuster base: identity, lifetime modes, notification and the typed-value form.
#include <gtest/gtest.h>

#include "adjusters/AdjusterTestSupport.h"
#include "adjusters/DoubleAdjuster.h"
#include "adjusters/IntAdjuster.h"
#include "adjusters/StringAdjuster.h"
#include "support/TestSupport.h"

namespace {

using rw::test::RecordingObserver;
using rw::test::SpySite;

// Tests the adjuster base through ADJ::Int and its siblings: id and event code, COM identity, the
// lifetime modes, change notification to subscribers and to the owner site, and conversion through
// typed values. Subscribers are RecordingObserver instances watching chosen event codes. The owner
// site is a SpySite that logs each (id, notify) pair it receives, and the fixture's EventMapScope
// gives each test its own event map. kBaseAdjusterStored is the event code SetId derives from
// kBaseAdjusterId.
constexpr KEPId kBaseAdjusterId = 0x80118004u;
constexpr std::uint32_t kBaseAdjusterStored = 0x82000004u;

class AdjusterBaseTest : public ::testing::Test {
 protected:
  rw::test::EventMapScope mEvents;
};

TEST_F(AdjusterBaseTest, SetIdDerivesTheValueStoredEventCode) {
  ADJ::Int adjuster(kLifetimeStatic);
  adjuster.SetId(0x80118000u);
  // SetId with one argument derives the event code from the id: 0x80118000 gives 0x82000000 and
  // 0x80118004 gives 0x82000004.
  EXPECT_EQ(adjuster.EventCode(), 0x82000000u);
  adjuster.SetId(kBaseAdjusterId);
  EXPECT_EQ(adjuster.GetId(), kBaseAdjusterId);
  EXPECT_EQ(adjuster.EventCode(), kBaseAdjusterStored);
  // With a second argument, that argument becomes the event code as given, here 9 for id 7.
  adjuster.SetId(7, 9);
  EXPECT_EQ(adjuster.EventCode(), 9u);
}

TEST_F(AdjusterBaseTest, QueryInterfaceAnswersTheSubjectPartForIUnknownAndISubject) {
  ADJ::Int adjuster(kLifetimeStatic);
  void* unknown = nullptr;
  void* subject = nullptr;
  ASSERT_EQ(adjuster.QueryInterface(IID_IUnknown, &unknown), S_OK);
  ASSERT_EQ(adjuster.QueryInterface(IID_ISubject, &subject), S_OK);
  // IUnknown and ISubject resolve to the same pointer, the ISubject base, which differs from the
  // IAdjuster base. COM identity comparisons therefore go through the subject part.
  EXPECT_EQ(unknown, subject);
  EXPECT_EQ(subject, static_cast<void*>(static_cast<ISubject*>(&adjuster)));
  EXPECT_NE(subject, static_cast<void*>(static_cast<IAdjuster*>(&adjuster)));

  // Asked through the subject part, the answers are the same.
  void* again = nullptr;
  ASSERT_EQ(static_cast<ISubject&>(adjuster).QueryInterface(IID_IUnknown, &again), S_OK);
  EXPECT_EQ(again, unknown);

  // The out pointer is preset to non-null to show that a failed query clears it.
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(adjuster.QueryInterface(KEP::IAction::kIid, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  // A null out pointer is refused with E_POINTER.
  EXPECT_EQ(adjuster.QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(AdjusterBaseTest, LifetimeModes) {
  ADJ::Int member(kLifetimeStatic);
  // A static adjuster is a member of another object: AddRef and Release both report 1 whatever the
  // balance.
  EXPECT_EQ(member.AddRef(), 1u);
  EXPECT_EQ(member.AddRef(), 1u);
  EXPECT_EQ(member.Release(), 1u);
  EXPECT_EQ(member.Release(), 1u);
  EXPECT_EQ(member.Release(), 1u);  // never deletes: the member outlives every reference

  // Self-counted: the final Release deletes it, and the subject leaves the event map with it.
  auto* counted = new ADJ::Int(kLifetimeSelfCounted, kBaseAdjusterId, kBaseAdjusterStored);
  auto observer = RecordingObserver::Create();
  // The observer subscribes so that the final Release also has to take the subject out of the
  // event map.
  observer->Watch(*counted, {kBaseAdjusterStored});
  EXPECT_EQ(counted->AddRef(), 1u);
  EXPECT_EQ(counted->AddRef(), 2u);
  EXPECT_EQ(counted->Release(), 1u);
  // The count reaching 0 deletes the object, so counted is dangling after this line.
  EXPECT_EQ(counted->Release(), 0u);

  // Any other mode: counts go to the owner site.
  auto site = SpySite::Create();
  ADJ::Int forwarded(kLifetimeOwner, kBaseAdjusterId, kBaseAdjusterStored);
  site->AddAdjuster(&forwarded);
  // Reads the site's count n: AddRef returns n+1, saved as before, and Release returns it to n.
  const ULONG before = site->AddRef();
  site->Release();
  // Owner mode forwards counts to the site, so the adjuster's AddRef also gives n+1 and its
  // Release gives n.
  EXPECT_EQ(forwarded.AddRef(), before);
  EXPECT_EQ(forwarded.Release(), before - 1);
}

TEST_F(AdjusterBaseTest, ACopyHasItsOwnSubjectAndCount) {
  auto* original = new ADJ::Int(kLifetimeSelfCounted, kBaseAdjusterId, kBaseAdjusterStored);
  original->AddRef();
  original->AddRef();
  original->SetName(KEP::String("Tilt"));
  original->SetValue(std::int32_t{9});
  auto observer = RecordingObserver::Create();
  observer->Watch(*original, {kBaseAdjusterStored});

  // The copy takes name, value and id from the original. It starts with a count of 0 and a subject
  // of its own with no subscribers.
  auto* copy = new ADJ::Int(*original);
  EXPECT_EQ(rw::test::Utf8(copy->NameRef()), "Tilt");
  EXPECT_EQ(copy->Value(), 9);
  EXPECT_EQ(copy->GetId(), kBaseAdjusterId);
  copy->SetValue(std::int32_t{10});
  EXPECT_TRUE(observer->events.empty());  // the original's subscribers do not hear the copy
  EXPECT_EQ(copy->AddRef(), 1u);
  EXPECT_EQ(copy->Release(), 0u);
  // The two references taken above are dropped, which deletes the original.
  original->Release();
  original->Release();
}

TEST_F(AdjusterBaseTest, EveryStoreFiresTheEventButOnlyTheSiteSeesTheNotifyFlag) {
  auto site = SpySite::Create();
  ADJ::Int adjuster(kLifetimeStatic, kBaseAdjusterId, kBaseAdjusterStored);
  site->AddAdjuster(&adjuster);
  auto observer = RecordingObserver::Create();
  observer->Watch(adjuster, {kBaseAdjusterStored, kAdjusterLimitsChanged});

  // Both stores fire the stored event with parameter 0; only the site's log shows the notify flag
  // that was passed.
  adjuster.SetValue(5.0, false);
  adjuster.SetValue(6.0, true);
  EXPECT_EQ(observer->events, (std::vector<std::uint32_t>{kBaseAdjusterStored, kBaseAdjusterStored}));
  EXPECT_EQ(observer->params, (std::vector<std::int64_t>{0, 0}));
  EXPECT_EQ(site->changes,
            (std::vector<std::pair<KEPId, bool>>{{kBaseAdjusterId, false}, {kBaseAdjusterId, true}}));

  // Suspended: the site hears nothing, the subject still fires; resuming tells the site once.
  adjuster.SuspendSiteNotification();
  adjuster.SetValue(7.0, true);
  EXPECT_EQ(site->changes.size(), 2u);
  EXPECT_EQ(observer->events.size(), 3u);
  // Resuming with true sends the site one change with notify true in place of the skipped store,
  // and fires no event.
  adjuster.ResumeSiteNotification(true);
  EXPECT_EQ(site->changes.back(), std::make_pair(kBaseAdjusterId, true));
  EXPECT_EQ(site->changes.size(), 3u);
  EXPECT_EQ(observer->events.size(), 3u);  // resuming fires nothing

  observer->Clear();
  // A range change fires the limits event and then the stored event, and tells the site with
  // notify false.
  adjuster.NotifyRangeChanged();
  EXPECT_EQ(observer->events, (std::vector<std::uint32_t>{kAdjusterLimitsChanged, kBaseAdjusterStored}));
  EXPECT_EQ(site->changes.back(), std::make_pair(kBaseAdjusterId, false));
}

TEST_F(AdjusterBaseTest, SetPositionPassesOnlyTheLowestBitOfTheFlag) {
  auto site = SpySite::Create();
  ADJ::Int adjuster(kLifetimeStatic, kBaseAdjusterId, kBaseAdjusterStored);
  site->AddAdjuster(&adjuster);
  // Position 1.0 maps to the maximum, 100 for a default integer adjuster. Flag 2 has its low bit
  // clear, so the site hears false; flag 3 gives true.
  EXPECT_EQ(adjuster.SetPosition(1.0, 2), S_OK);
  EXPECT_EQ(adjuster.Value(), 100);
  EXPECT_EQ(adjuster.SetPosition(0.0, 3), S_OK);
  EXPECT_EQ(site->changes,
            (std::vector<std::pair<KEPId, bool>>{{kBaseAdjusterId, false}, {kBaseAdjusterId, true}}));
}

TEST_F(AdjusterBaseTest, NullTypedValueClearsTheValueUntilTheNextStore) {
  auto observer = RecordingObserver::Create();
  ADJ::Int adjuster(kLifetimeStatic, kBaseAdjusterId, kBaseAdjusterStored);
  observer->Watch(adjuster, {kBaseAdjusterStored});
  adjuster.SetValue(42.0, false);
  observer->Clear();

  const KEP::TypedValue none;
  // A typed value with no payload marks the adjuster valueless: it stores nothing, fires nothing
  // and leaves the held number at 42.
  adjuster.SetValueVariant(&none);
  EXPECT_FALSE(adjuster.HasValue());
  EXPECT_EQ(rw::test::ValueText(adjuster), "");
  EXPECT_TRUE(observer->events.empty());  // nothing stored, nothing fired
  EXPECT_EQ(adjuster.Value(), 42);

  // Any later store makes HasValue true again.
  adjuster.SetValue(3.0, false);
  EXPECT_TRUE(adjuster.HasValue());
  EXPECT_EQ(rw::test::ValueText(adjuster), "3");
}

TEST_F(AdjusterBaseTest, TypedValuesFollowTheKind) {
  ADJ::Int integer(kLifetimeStatic, 1, 1);
  ADJ::NInt oneBased(kLifetimeStatic, 2, 2);
  ADJ::Double real(kLifetimeStatic, 3, 3);
  ADJ::StringAdjuster text(4);

  integer.SetTypedValue(KEP::TypedValue::FromSigned(7));
  EXPECT_EQ(integer.Value(), 7);
  EXPECT_EQ(integer.GetTypedValue(), KEP::TypedValue::FromSigned(7));

  // The one-based integer's typed value is one less than its value.
  oneBased.SetTypedValue(KEP::TypedValue::FromSigned(4));
  // A typed 4 stores 5, and reading it back gives 4 again.
  EXPECT_EQ(oneBased.Value(), 5);
  EXPECT_EQ(oneBased.GetTypedValue(), KEP::TypedValue::FromSigned(4));

  real.SetTypedValue(KEP::TypedValue::FromDouble(2.5));
  EXPECT_DOUBLE_EQ(real.Value(), 2.5);
  EXPECT_EQ(real.GetTypedValue(), KEP::TypedValue::FromDouble(2.5));

  text.SetTypedValue(
      KEP::TypedValue::FromString(KEP::String(std::string("D\xC3\xA9j\xC3\xA0 \xE2\x82\xAC"))));
  EXPECT_EQ(rw::test::Utf8(text.Text()), "D\xC3\xA9j\xC3\xA0 \xE2\x82\xAC");  // every character kept
  EXPECT_EQ(text.GetTypedValue(), KEP::TypedValue::FromString(text.Text()));

  // A value that holds no payload reads as 0.
  integer.SetTypedValue(KEP::TypedValue::Empty(2));
  EXPECT_EQ(integer.Value(), 1);  // 0, raised to the minimum

  // GetValueVariant gives the double GetValue whatever the kind: 0 for a text adjuster.
  KEP::TypedValue out = KEP::TypedValue::FromSigned(9);
  // out starts as a signed 9 so the test shows that GetValueVariant overwrites it with a double.
  text.GetValueVariant(&out);
  EXPECT_EQ(out, KEP::TypedValue::FromDouble(0.0));
  oneBased.GetValueVariant(&out);
  // The one-based adjuster holding 5 answers 5.0 here, not its typed 4.
  EXPECT_EQ(out, KEP::TypedValue::FromDouble(5.0));
}

TEST_F(AdjusterBaseTest, NumbersOfAnotherTypeAreConvertedByValue) {
  // A saved state holds doubles: each numeric kind takes the double as its plain value.
  ADJ::Int integer(kLifetimeStatic, 1, 1);
  ADJ::NInt oneBased(kLifetimeStatic, 2, 2);
  ADJ::StringAdjuster text(4);
  text.SetString(KEP::String("kept"));

  integer.SetTypedValue(KEP::TypedValue::FromDouble(12.0));
  EXPECT_EQ(integer.Value(), 12);
  oneBased.SetTypedValue(KEP::TypedValue::FromDouble(12.0));
  // A double is taken as the plain value, unlike a signed typed value: 12.0 gives 12, not 13.
  EXPECT_EQ(oneBased.Value(), 12);
  text.SetTypedValue(KEP::TypedValue::FromDouble(0.0));
  // A text adjuster ignores a double and keeps its text.
  EXPECT_EQ(rw::test::Utf8(text.Text()), "kept");
}

TEST_F(AdjusterBaseTest, ActionMakersLeaveTheAdjusterAlone) {
  ADJ::Int adjuster(kLifetimeStatic, kBaseAdjusterId, kBaseAdjusterStored);
  auto first = rw::test::Own(adjuster.MakeValueAction(50.0));
  auto second = rw::test::Own(adjuster.MakeValueAction(50.0));
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  // Each call makes a fresh action, and making one stores nothing: the value stays at its initial
  // 1.
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(adjuster.Value(), 1);
  EXPECT_EQ(rw::test::ActionName(*first), "");  // no site, no name

  // The base answers E_NOTIMPL for item operations of a type without items.
  std::uint32_t value = 0;
  EXPECT_EQ(adjuster.GetCursorItemValue(&value), E_NOTIMPL);
  EXPECT_EQ(adjuster.SelectIndex(0), E_NOTIMPL);
  // The item action maker answers null rather than an action.
  EXPECT_EQ(adjuster.MakeItemValueAction(0), nullptr);
}

}  // namespace
