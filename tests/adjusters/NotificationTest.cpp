// Which events fire on an adjuster's subject and which calls reach its site, call by call.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "adjusters/AdjusterTestSupport.h"
#include "adjusters/DiscreteAdjuster.h"
#include "adjusters/DoubleAdjuster.h"
#include "adjusters/IntAdjuster.h"
#include "adjusters/StringAdjuster.h"

namespace {

using rw::test::Own;
using rw::test::Text;
using SiteCalls = std::vector<std::pair<KEPId, bool>>;
using Events = std::vector<std::uint32_t>;

// Ids of the fixture objects' kind: each fires the event id + 0x1EE8000.
constexpr KEPId kInt = 0x80118001u;
constexpr KEPId kDouble = 0x80118002u;
constexpr KEPId kText = 0x80118003u;
constexpr KEPId kList = 0x80118004u;
constexpr KEPId kOneBased = 0x80118005u;
// Events expected from the adjusters whose ids are set above. kText has no stored event, because
// the string adjuster fires none (see the String rows).
constexpr std::uint32_t kIntStored = 0x82000001u;
constexpr std::uint32_t kDoubleStored = 0x82000002u;
constexpr std::uint32_t kListStored = 0x82000004u;
constexpr std::uint32_t kOneBasedStored = 0x82000005u;
// The limits event, watched on every adjuster in addition to its own event code.
constexpr std::uint32_t kLimits = kAdjusterLimitsChanged;

// One adjuster of each type, members of one spied site, all watched by one observer.
struct Adjusters {
  // Builds a two-item list, gives four adjusters their ids, adds all five to one site, and has the
  // observer watch each adjuster's code and the limits event.
  Adjusters() : list(new ADJ::DiscreteData) {
    list->Add("Open", 0);
    list->Add("Closed", 1);
    integer.SetId(kInt);
    real.SetId(kDouble);
    text.SetId(kText);
    oneBased.SetId(kOneBased);
    site->AddAdjuster(&integer);
    site->AddAdjuster(&real);
    site->AddAdjuster(&text);
    site->AddAdjuster(&discrete);
    site->AddAdjuster(&oneBased);
    // Watch reads EventCode() now, so it must come after the SetId calls above. The discrete
    // adjuster gets its id and event code from its member initialiser instead.
    for (Adjuster* adjuster :
         std::initializer_list<Adjuster*>{&integer, &real, &text, &discrete, &oneBased}) {
      observer->Watch(*adjuster, {adjuster->EventCode(), kLimits});
    }
  }

  rw::ComPtr<rw::test::SpySite> site = rw::test::SpySite::Create();
  rw::ComPtr<rw::test::RecordingObserver> observer = rw::test::RecordingObserver::Create();
  // Declared before `discrete`, whose initialiser calls list.Get(). Members initialise in
  // declaration order, so the list exists by then.
  utl::RefPtr<ADJ::DiscreteData> list;
  ADJ::Int integer{kLifetimeStatic};
  ADJ::Double real{kLifetimeStatic, 0, 0};
  ADJ::StringAdjuster text{kLifetimeStatic, 0, 0};
  ADJ::Discrete discrete{kLifetimeStatic, list.Get(), kList, 0x82000004u};
  ADJ::NInt oneBased{kLifetimeStatic, 0, 0};
};

// One call under test, with the events it must fire and the (id, notify flag) site calls it must
// make, each in order.
struct Row {
  const char* call;
  std::function<void(Adjusters&)> run;
  Events events;
  SiteCalls siteCalls;
};
void PrintTo(const Row& c, std::ostream* os) { *os << c.call; }

class NotificationTest : public ::testing::TestWithParam<Row> {
 protected:
  rw::test::EventMapScope mEvents;
};

TEST_P(NotificationTest, FiresAndReports) {
  const Row& row = GetParam();
  Adjusters a;
  a.observer->Clear();
  a.site->changes.clear();
  row.run(a);
  EXPECT_EQ(a.observer->events, row.events) << row.call;
  EXPECT_EQ(a.site->changes, row.siteCalls) << row.call;
}

// Runs an action made by `make` (Do only).
void DoAction(KEP::IAction* action) {
  auto owned = Own(action);
  // ASSERT_TRUE returns only from DoAction, so a null action fails the test without reaching Do.
  ASSERT_TRUE(owned);
  owned->Do(nullptr);
}

// The site gets the notify flag as passed by the calls that take one. IAdjuster::SetValue and
// actions on Int report true, and storing an unchanged value still fires. Range changes fire the
// limits event; a Double range change also stores and reports false. A null typed value,
// SetParamsText, string-adjuster calls, an unknown discrete name and Discrete SetValue fire
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, NotificationTest,
    ::testing::Values(
        Row{"Int SetValue notify false",
            [](Adjusters& a) { a.integer.SetValue(5.0, false); },
            {kIntStored},
            {{kInt, false}}},
        Row{"Int SetValue through IAdjuster",
            [](Adjusters& a) { static_cast<IAdjuster&>(a.integer).SetValue(5.0); },
            {kIntStored},
            {{kInt, true}}},
        Row{"Int SetValue unchanged still stores",
            [](Adjusters& a) { a.integer.SetValue(1.0, true); },
            {kIntStored},
            {{kInt, true}}},
        Row{"Int SetValueText",
            [](Adjusters& a) { a.integer.SetValueText(Text("7").get()); },
            {kIntStored},
            {{kInt, true}}},
        Row{"Int Increment",
            [](Adjusters& a) { a.integer.Increment(1, false); },
            {kIntStored},
            {{kInt, false}}},
        Row{"Int SetPosition flag 1",
            [](Adjusters& a) { a.integer.SetPosition(0.5, 1); },
            {kIntStored},
            {{kInt, true}}},
        Row{"Int SetRange", [](Adjusters& a) { a.integer.SetRange(0, 9, 3, KEP::String()); }, {kLimits}, {}},
        Row{"Int SetParamsText", [](Adjusters& a) { a.integer.SetParamsText(Text("0,9").get()); }, {}, {}},
        Row{"Int typed value",
            [](Adjusters& a) { a.integer.SetTypedValue(KEP::TypedValue::FromSigned(4)); },
            {kIntStored},
            {{kInt, false}}},
        Row{"Int null typed value", [](Adjusters& a) { a.integer.SetTypedValue(KEP::TypedValue()); }, {}, {}},
        Row{"NInt typed value",
            [](Adjusters& a) { a.oneBased.SetTypedValue(KEP::TypedValue::FromSigned(4)); },
            {kOneBasedStored},
            {{kOneBased, false}}},
        Row{"NotifyRangeChanged",
            [](Adjusters& a) { a.integer.NotifyRangeChanged(); },
            {kLimits, kIntStored},
            {{kInt, false}}},
        Row{"ResumeSiteNotification",
            [](Adjusters& a) { a.integer.ResumeSiteNotification(true); },
            {},
            {{kInt, true}}},
        Row{"Suspended store",
            [](Adjusters& a) {
              // While site notification is suspended, the store still fires its event but the site
              // gets no call.
              a.integer.SuspendSiteNotification();
              a.integer.SetValue(3.0, true);
            },
            {kIntStored},
            {}},
        Row{"Int action",
            [](Adjusters& a) { DoAction(a.integer.MakeIncrementAction()); },
            {kIntStored},
            {{kInt, true}}},
        Row{"Double SetValue",
            [](Adjusters& a) { a.real.SetValue(2.0, true); },
            {kDoubleStored},
            {{kDouble, true}}},
        Row{"Double SetRange",
            [](Adjusters& a) { a.real.SetRange(0, 1, 0.5); },
            {kDoubleStored, kLimits},
            {{kDouble, false}}},
        Row{"Double plain setters",
            [](Adjusters& a) {
              // Unit and prefix setters neither fire events nor call the site.
              a.real.SetUnit("W");
              a.real.SetUsePrefixes(true);
              a.real.SetDefaultPrefix('K');
              a.real.SetPrefixRange('m', 'K');
            },
            {},
            {}},
        Row{"Double action",
            [](Adjusters& a) { DoAction(a.real.MakeIncrementAction()); },
            {kDoubleStored},
            {{kDouble, false}}},
        Row{"String SetValueText", [](Adjusters& a) { a.text.SetValueText(Text("x").get()); }, {}, {}},
        Row{"String action", [](Adjusters& a) { DoAction(a.text.MakeTextAction(Text("y").get())); }, {}, {}},
        Row{"Discrete SelectIndex",
            [](Adjusters& a) { a.discrete.SelectIndex(1); },
            {kListStored},
            {{kList, false}}},
        Row{"Discrete SetValueText",
            [](Adjusters& a) { a.discrete.SetValueText(Text("closed").get()); },
            {kListStored},
            {{kList, false}}},
        Row{"Discrete unknown name",
            [](Adjusters& a) { a.discrete.SetValueText(Text("ajar").get()); },
            {},
            {}},
        Row{"Discrete unknown value",
            [](Adjusters& a) { a.discrete.SelectByItemValue(7); },
            {kListStored},
            {{kList, false}}},
        Row{"Discrete SetValue", [](Adjusters& a) { a.discrete.SetValue(1.0, true); }, {}, {}},
        Row{"Discrete action",
            [](Adjusters& a) { DoAction(a.discrete.MakeIncrementAction()); },
            {kListStored},
            {{kList, false}}}));

}  // namespace
