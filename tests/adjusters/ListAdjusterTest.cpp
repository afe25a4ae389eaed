// Text, discrete and composite adjusters.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "adjusters/AdjusterTestSupport.h"
#include "adjusters/CompositeAdjuster.h"
#include "adjusters/DiscreteAdjuster.h"
#include "adjusters/IntAdjuster.h"
#include "adjusters/StringAdjuster.h"
#include "support/TestSupport.h"

namespace {

using rw::test::ActionName;
using rw::test::Own;
using rw::test::RecordingObserver;
using rw::test::SpySite;
using rw::test::Text;
using rw::test::Utf8;
using rw::test::Utf8Of;
using rw::test::ValueText;

// Event code passed to the adjusters as their last constructor argument; the observer watches for
// it to tell whether a call fired a store event.
constexpr std::uint32_t kListAdjusterStored = 0x82000020u;

// Fixture shared by the plain tests here and by the parameterised DiscreteActionTest, which
// derives from it to reuse MakeList and the event scope.
class ListAdjusterTest : public ::testing::Test {
 protected:
  // A list of `n` items named "Item i" with the value 10 * i.
  static utl::RefPtr<ADJ::DiscreteData> MakeList(int n) {
    utl::RefPtr<ADJ::DiscreteData> list(new ADJ::DiscreteData);
    // For example, MakeList(3) yields "Item 0"/0, "Item 1"/10 and "Item 2"/20. The std::string
    // temporary lives until the end of the full expression, so the c_str pointer stays valid for
    // the whole Add call.
    for (int i = 0; i < n; ++i) list->Add(("Item " + std::to_string(i)).c_str(), 10 * i);
    return list;
  }

  // A member, so the scope is built before the test body and destroyed after it, around every
  // adjuster a test creates.
  rw::test::EventMapScope mEvents;
};

// A string adjuster keeps its text but fires no event and makes no site call. Its numeric side
// stays inert.
TEST_F(ListAdjusterTest, StringAdjusterStoresSilently) {
  auto site = SpySite::Create();
  ADJ::StringAdjuster adjuster(kLifetimeStatic, 0x80118020u, kListAdjusterStored);
  site->AddAdjuster(&adjuster);
  auto observer = RecordingObserver::Create();
  observer->Watch(adjuster, {kListAdjusterStored});

  adjuster.SetText("Wash", true);
  EXPECT_EQ(ValueText(adjuster), "Wash");
  // Multibyte text must round-trip byte for byte through SetValueText and ValueText.
  EXPECT_EQ(adjuster.SetValueText(Text("Sp\xC3\xB6t \xE2\x9C\xA8").get()), S_OK);
  EXPECT_EQ(ValueText(adjuster), "Sp\xC3\xB6t \xE2\x9C\xA8");  // every character kept
  EXPECT_TRUE(observer->events.empty());
  EXPECT_TRUE(site->changes.empty());

  // The numeric interface reads 0, cannot increment, and makes neither a value action nor an
  // increment action.
  EXPECT_EQ(adjuster.CurrentValue(), 0.0);
  EXPECT_FALSE(adjuster.CanIncrement());
  EXPECT_EQ(adjuster.MakeValueAction(1.0), nullptr);
  EXPECT_EQ(adjuster.MakeIncrementAction(), nullptr);
}

TEST_F(ListAdjusterTest, StringActionIgnoresLetterCase) {
  auto site = SpySite::Create();
  ADJ::StringAdjuster adjuster(7);
  adjuster.SetName(KEP::String("Name"));
  site->AddAdjuster(&adjuster);
  adjuster.SetString(KEP::String("Beam"));
  // "BEAM" differs from "Beam" only in case. The comparison ignores case, so the text counts as
  // unchanged and no action is made.
  EXPECT_EQ(adjuster.MakeTextAction(Text("BEAM").get()), nullptr);

  // Different text yields an action whose display name is built from the adjuster's name "Name".
  auto action = Own(adjuster.MakeTextAction(Text("Spot").get()));
  ASSERT_TRUE(action);
  EXPECT_EQ(ActionName(*action), "Modify param Name");
  // Do applies the new text and Undo restores the text held when the action was made.
  EXPECT_EQ(action->Do(nullptr), S_OK);
  EXPECT_EQ(Utf8(adjuster.Text()), "Spot");
  action->Undo(nullptr);
  EXPECT_EQ(Utf8(adjuster.Text()), "Beam");
}

TEST_F(ListAdjusterTest, DiscreteDataLookups) {
  auto list = MakeList(3);
  // "item 1" matches "Item 1" when case is ignored. IndexOfName returns the earlier index 1, not
  // 3.
  list->Add("item 1", 99);  // a later duplicate name is never found first
  EXPECT_EQ(list->Count(), 4);
  EXPECT_EQ(list->IndexOfName(KEP::String("ITEM 1")), 1);
  EXPECT_EQ(list->IndexOfName(KEP::String("Item 7")), -1);
  // Values are 10 * i, so 20 sits at index 2. The value 5 matches no item and gives -1.
  EXPECT_EQ(list->IndexOfValue(20), 2);
  EXPECT_EQ(list->IndexOfValue(5), -1);
  // A name index past the end yields empty text.
  EXPECT_EQ(Utf8(list->NameAt(9)), "");

  // Counts failed assertions from here on. Index 4 is past the last index 3, and -1 is below zero;
  // each read returns 0 and adds one failure.
  rw::test::AssertionCounter counter;
  EXPECT_EQ(list->ValueAt(4), 0);
  EXPECT_EQ(list->ValueAt(-1), 0);
  EXPECT_EQ(counter.Failures(), 2u);
  list->Clear();
  EXPECT_EQ(list->Count(), 0);
}

// A discrete adjuster selects by case-insensitive name, by index or by item value. Only calls that
// succeed fire the stored event.
TEST_F(ListAdjusterTest, DiscreteSelectsByNameValueAndIndex) {
  auto list = MakeList(3);
  ADJ::Discrete adjuster(kLifetimeStatic, list.Get(), 0x80118020u, kListAdjusterStored);
  auto observer = RecordingObserver::Create();
  observer->Watch(adjuster, {kListAdjusterStored});

  EXPECT_EQ(adjuster.Kind(), kKindText);
  // A fresh adjuster shows the item at index 0.
  EXPECT_EQ(ValueText(adjuster), "Item 0");
  EXPECT_EQ(adjuster.SetValueText(Text("item 2").get()), S_OK);
  EXPECT_EQ(adjuster.Index(), 2);
  // An unknown name returns S_FALSE and leaves the selection at 2.
  EXPECT_EQ(adjuster.SetValueText(Text("Nothing").get()), S_FALSE);
  EXPECT_EQ(adjuster.Index(), 2);
  EXPECT_EQ(adjuster.SelectIndex(1), S_OK);
  // Index 3 is past a three-item list, so the call returns S_FALSE and the selection stays at 1.
  EXPECT_EQ(adjuster.SelectIndex(3), S_FALSE);
  EXPECT_EQ(adjuster.Index(), 1);
  // Two events, from the successful calls at 104 and 108. The failed calls at 106 and 109 fire
  // nothing.
  EXPECT_EQ(observer->events.size(), 2u);

  std::uint32_t value = 0;
  KEP::IOVAString* name = nullptr;
  EXPECT_EQ(adjuster.GetSelectedItem(&value, &name), S_OK);
  EXPECT_EQ(value, 10u);
  EXPECT_EQ(Utf8Of(name), "Item 1");

  // An unknown item value selects nothing: empty text, and the event still fires.
  observer->Clear();
  // No item has the value 55. The call still returns S_OK, and the selection becomes -1.
  EXPECT_EQ(adjuster.SelectByItemValue(55), S_OK);
  EXPECT_EQ(adjuster.Index(), -1);
  EXPECT_EQ(ValueText(adjuster), "");
  EXPECT_EQ(observer->events, (std::vector<std::uint32_t>{kListAdjusterStored}));
  std::uint32_t index = 0;
  EXPECT_EQ(adjuster.GetSelectedIndex(&index), S_OK);
  // The index -1 is reported through the unsigned out-parameter as 0xFFFFFFFF.
  EXPECT_EQ(index, 0xFFFFFFFFu);
  // With nothing selected, GetSelectedItem returns S_FALSE and zeroes both outputs.
  EXPECT_EQ(adjuster.GetSelectedItem(&value, &name), S_FALSE);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(Utf8Of(name), "");
  EXPECT_EQ(adjuster.SelectByItemValue(20), S_OK);
  EXPECT_EQ(adjuster.Index(), 2);

  // A string typed value does nothing: SetText is empty for a discrete adjuster.
  adjuster.SetTypedValue(KEP::TypedValue::FromString(KEP::String("Item 0")));
  EXPECT_EQ(adjuster.Index(), 2);
  // GetValue stays 0.0 while index 2 is selected, so the numeric value is not the index.
  EXPECT_EQ(adjuster.GetValue(), 0.0);
}

TEST_F(ListAdjusterTest, DiscreteItemWalk) {
  auto list = MakeList(2);
  ADJ::Discrete adjuster(kLifetimeStatic, list.Get());
  std::uint32_t value = 0;
  KEP::IOVAString* name = nullptr;
  // GetFirstItem places the walking cursor on item 0, and GetCursorItemValue reads that item's
  // value.
  ASSERT_EQ(adjuster.GetFirstItem(&value, &name), S_OK);
  EXPECT_EQ(Utf8Of(name), "Item 0");
  EXPECT_EQ(adjuster.GetCursorItemValue(&value), S_OK);
  EXPECT_EQ(value, 0u);
  ASSERT_EQ(adjuster.GetNextItem(&value, &name), S_OK);
  EXPECT_EQ(Utf8Of(name), "Item 1");
  EXPECT_EQ(value, 10u);
  EXPECT_EQ(adjuster.GetCursorItemValue(&value), S_OK);
  EXPECT_EQ(value, 10u);
  // Once the cursor passes the last item, every further step returns S_FALSE, and so does reading
  // the cursor's value.
  EXPECT_EQ(adjuster.GetNextItem(&value, &name), S_FALSE);
  EXPECT_EQ(adjuster.GetNextItem(&value, &name), S_FALSE);
  EXPECT_EQ(adjuster.GetCursorItemValue(&value), S_FALSE);
  // GetItem reads by index without using the cursor. Index 2 is out of range for two items.
  EXPECT_EQ(adjuster.GetItem(1, &value, &name), S_OK);
  EXPECT_EQ(Utf8Of(name), "Item 1");
  EXPECT_EQ(adjuster.GetItem(2, &value, &name), S_FALSE);

  auto empty = MakeList(0);
  ADJ::Discrete none(kLifetimeStatic, empty.Get());
  EXPECT_EQ(none.GetFirstItem(&value, &name), S_FALSE);
  KEP::IOVAString* text = reinterpret_cast<KEP::IOVAString*>(1);
  EXPECT_EQ(none.GetValueText(&text), S_OK);
  EXPECT_EQ(text, nullptr);  // a null text for an empty list
}

// One table row. The list has `items` items, `selected` is stored before `make` runs, and it may
// be -1 for no selection.
struct DiscreteActionCase {
  const char* what;
  int items;
  int selected;
  std::function<KEP::IAction*(ADJ::Discrete&)> make;
  int expected;  // the index after Do; -2 when no action is made
};
// Lets gtest name each row by its `what` text instead of dumping the struct's bytes.
void PrintTo(const DiscreteActionCase& c, std::ostream* os) { *os << c.what; }

class DiscreteActionTest : public ListAdjusterTest,
                           public ::testing::WithParamInterface<DiscreteActionCase> {};

TEST_P(DiscreteActionTest, MakesActionsByTheTable) {
  const DiscreteActionCase& c = GetParam();
  auto list = MakeList(c.items);
  ADJ::Discrete adjuster(kLifetimeStatic, list.Get());
  // StoreIndex sets the selection directly without an action. The assertion checks that the row's
  // start index was kept and not clamped.
  adjuster.StoreIndex(c.selected);
  ASSERT_EQ(adjuster.Index(), c.selected);
  auto action = Own(c.make(adjuster));
  if (c.expected == -2) {
    EXPECT_FALSE(action) << c.what;
    return;
  }
  ASSERT_TRUE(action) << c.what;
  // Building an action must leave the selection alone; only Do changes it.
  EXPECT_EQ(adjuster.Index(), c.selected) << c.what;  // making changes nothing
  action->Do(nullptr);
  EXPECT_EQ(adjuster.Index(), c.expected) << c.what;
  // Undo must restore the selection stored before the action was made.
  action->Undo(nullptr);
  EXPECT_EQ(adjuster.Index(), c.selected) << c.what;
}

// Rows with -2 are the calls that return null: increment at the end, decrement at 0 or with no
// selection, positions outside 0 to 1, unknown text or item value, and any MakeValueAction. The
// empty-list position row still makes an action, and its Do leaves the selection at -1.
INSTANTIATE_TEST_SUITE_P(
    Table, DiscreteActionTest,
    ::testing::Values(
        DiscreteActionCase{"increment at the last item", 3, 2,
                           [](auto& a) { return a.MakeIncrementAction(); }, -2},
        DiscreteActionCase{"increment", 3, 1, [](auto& a) { return a.MakeIncrementAction(); }, 2},
        DiscreteActionCase{"increment of an empty list", 0, -1,
                           [](auto& a) { return a.MakeIncrementAction(); }, -2},
        DiscreteActionCase{"decrement", 3, 2, [](auto& a) { return a.MakeDecrementAction(); }, 1},
        DiscreteActionCase{"decrement at 0", 3, 0, [](auto& a) { return a.MakeDecrementAction(); }, -2},
        DiscreteActionCase{"decrement without selection", 3, -1,
                           [](auto& a) { return a.MakeDecrementAction(); }, -2},
        DiscreteActionCase{"position 0.5 of four", 4, 0, [](auto& a) { return a.MakePositionAction(0.5); },
                           2},
        DiscreteActionCase{"position 1 selects the last", 4, 0,
                           [](auto& a) { return a.MakePositionAction(1.0); }, 3},
        DiscreteActionCase{"position of an empty list", 0, -1,
                           [](auto& a) { return a.MakePositionAction(0.5); }, -1},
        DiscreteActionCase{"position below 0", 4, 0, [](auto& a) { return a.MakePositionAction(-0.1); }, -2},
        DiscreteActionCase{"position above 1", 4, 0, [](auto& a) { return a.MakePositionAction(1.1); }, -2},
        DiscreteActionCase{"text", 3, 0, [](auto& a) { return a.MakeTextAction(Text("ITEM 2").get()); }, 2},
        DiscreteActionCase{"unknown text", 3, 0, [](auto& a) { return a.MakeTextAction(Text("x").get()); },
                           -2},
        DiscreteActionCase{"item value", 3, 0, [](auto& a) { return a.MakeItemValueAction(10); }, 1},
        DiscreteActionCase{"unknown item value", 3, 0, [](auto& a) { return a.MakeItemValueAction(11); }, -2},
        DiscreteActionCase{"value", 3, 0, [](auto& a) { return a.MakeValueAction(1.0); }, -2}));

TEST_F(ListAdjusterTest, DiscreteNeverSelectsPastItsList) {
  auto list = MakeList(3);
  ADJ::Discrete adjuster(kLifetimeStatic, list.Get());
  adjuster.StoreIndex(2);
  // The decrement action is made while index 2 is selected; the list then shrinks to one item
  // beneath it.
  auto undo = Own(adjuster.MakeDecrementAction());
  list->Clear();
  list->Add("Only", 1);
  // The action's old index 2 is past the shrunken list: undoing selects the last item.
  undo->Do(nullptr);
  undo->Undo(nullptr);
  EXPECT_EQ(adjuster.Index(), 0);
  // Out-of-range stores are clamped. An index past the end selects the last item (0 here), and any
  // negative index means no selection (-1).
  adjuster.StoreIndex(7);
  EXPECT_EQ(adjuster.Index(), 0);
  adjuster.StoreIndex(-5);
  EXPECT_EQ(adjuster.Index(), -1);
}

// A composite forwards its calls to its children in the order they were added, and takes its name
// from the first child.
TEST_F(ListAdjusterTest, CompositeForwardsToItsChildren) {
  auto site = SpySite::Create();
  ADJ::Int first(kLifetimeStatic, 1, 1);
  ADJ::Int second(kLifetimeStatic, 2, 2);
  first.SetName(KEP::String("Pan"));
  site->AddAdjuster(&first);
  site->AddAdjuster(&second);
  CompositeAdjuster composite(kLifetimeStatic, 9);
  composite.AddChild(&first);
  composite.AddChild(&second);
  EXPECT_EQ(Utf8(composite.NameRef()), "Pan");
  // The composite has no kind and no event code of its own.
  EXPECT_EQ(composite.Kind(), kKindNone);
  EXPECT_EQ(composite.EventCode(), 0u);

  // The text goes to both children. Both then read 5, so the composite shows "5".
  composite.SetValueText(Text("5").get());
  EXPECT_EQ(ValueText(composite), "5");
  second.SetValue(std::int32_t{6});
  // Once the children disagree (5 and 6), ValueText is empty. FormatValue and GetValue still
  // follow the first child.
  EXPECT_EQ(ValueText(composite), "");
  EXPECT_EQ(Utf8(composite.FormatValue()), "5");
  EXPECT_EQ(composite.GetValue(), 5.0);

  composite.SetValue(30.0);
  EXPECT_EQ(second.Value(), 30);
  site->changes.clear();
  // Position 1.0 drives both children to 100. The site gets one call per child, in child order,
  // each with false, although the flag is 1.
  composite.SetPosition(1.0, 1);
  EXPECT_EQ(first.Value(), 100);
  EXPECT_EQ(second.Value(), 100);
  EXPECT_EQ(site->changes, (std::vector<std::pair<KEPId, bool>>{{1, false}, {2, false}}));

  rw::test::AssertionCounter counter;
  composite.SetTypedValue(KEP::TypedValue::FromDouble(1.0));
  // Exactly one assertion failure is recorded for the unsupported typed value.
  EXPECT_EQ(counter.Failures(), 1u);  // a composite has no typed-value form
}

TEST_F(ListAdjusterTest, CompositeActionsHoldTheChildrensActions) {
  auto site = SpySite::Create();
  ADJ::Int first(kLifetimeStatic, 1, 1);
  ADJ::Int second(kLifetimeStatic, 2, 2);
  site->AddAdjuster(&first);
  site->AddAdjuster(&second);
  // Puts the second child at 100, the value position 1.0 reached in the previous test.
  second.SetValue(std::int32_t{100});
  CompositeAdjuster composite(kLifetimeStatic, 9);
  composite.AddChild(&first);
  composite.AddChild(&second);

  // The second child is at its maximum and makes no increment: it is skipped.
  auto up = Own(composite.MakeIncrementAction());
  ASSERT_TRUE(up);
  // Only the first child's increment runs (1 to 2), and Undo returns it to 1.
  EXPECT_EQ(up->Do(nullptr), S_OK);
  EXPECT_EQ(first.Value(), 2);
  EXPECT_EQ(second.Value(), 100);
  up->Undo(nullptr);
  EXPECT_EQ(first.Value(), 1);

  auto value = Own(composite.MakeValueAction(40.0));
  value->Do(nullptr);
  EXPECT_EQ(first.Value(), 40);
  EXPECT_EQ(second.Value(), 40);
  // Undo restores each child's own earlier value: 1 and 100, not a shared one.
  value->Undo(nullptr);
  EXPECT_EQ(first.Value(), 1);
  EXPECT_EQ(second.Value(), 100);

  // Even with nothing to change the composite action is made.
  auto nothing = Own(composite.MakeTextAction(Text("xyz").get()));
  EXPECT_TRUE(nothing);
  // No item-value action is made for this pair of Int children.
  EXPECT_EQ(composite.MakeItemValueAction(1), nullptr);
}

TEST_F(ListAdjusterTest, EmptyCompositeReportsAndAnswersNothing) {
  CompositeAdjuster composite(kLifetimeStatic, 9);
  rw::test::AssertionCounter counter;
  EXPECT_EQ(ValueText(composite), "");
  EXPECT_EQ(composite.GetValue(), 0.0);
  // EXPECT_GE because each of the two reads on a childless composite records at least one failure.
  EXPECT_GE(counter.Failures(), 2u);
}

}  // namespace
