// Fixture class -> editor records -> fixture class: what is kept, what is lost, and the flags.
#include <gtest/gtest.h>

#include "editor/EditorTestSupport.h"
#include "editor/data/Fixture.h"
#include "fixture/FixtureClass.h"
#include "fixture/FixtureClassSupport.h"
#include "platform/ComPtr.h"

namespace {

using rwtest::MakeAttribute;
using rwtest::MakeCell;
using rwtest::MakeList;
using rwtest::Spans;
using rwtest::SpansOf;

// The converted class is wrapped in a ComPtr, so callers hold it the same way as the class from
// MakeRichClass.
rw::ComPtr<kel::FixtureClass> RoundTrip(const Fe::Fixture& fixture) {
  return rw::ComPtr<kel::FixtureClass>(fixture.ToFixtureClass());
}

// A named fixture with one clean mode "Main" of one cell holding the attributes.
std::unique_ptr<Fe::Fixture> MakeFixture(std::vector<Fe::Attribute> attributes) {
  // The string passed to the constructor is what GetUserName reports, as DataModelTest shows.
  auto fixture = std::make_unique<Fe::Fixture>("owner");
  fixture->SetName(KEP::String("Par"));
  fixture->SetManufacturer(KEP::String("Velmora"));
  // The raw Mode pointer goes to AddMode and is not freed here.
  auto* mode = new Fe::Mode(KEP::String("Main"));
  mode->AddCell(MakeCell("Head", std::move(attributes)));
  fixture->AddMode(mode);
  return fixture;
}

Fe::AttributeValuesList MakeWheel(const char* name, const Spans& ranges) {
  Fe::AttributeValuesList wheel = MakeList(ranges);
  // The name is what an attribute's wheel reference must match for the wheel's ranges to be used.
  wheel.SetName(KEP::String(name));
  return wheel;
}

TEST(Conversion, ClassToEditorToClassKeepsIdentityDefinitionAndStates) {
  const rw::ComPtr<kel::FixtureClass> original = rwtest::MakeRichClass();
  // The checks first confirm what the editor records took from the rich class, then rebuild a
  // class and compare it with the original.
  const Fe::Fixture fixture(*original);

  EXPECT_EQ(fixture.GetGuid(), original->guid);
  EXPECT_EQ(fixture.GetIdHistory(), original->idHistory);
  EXPECT_EQ(fixture.GetUserName(), "josé");
  EXPECT_EQ(fixture.GetName().AsNarrow(), "Spot 300");
  EXPECT_EQ(fixture.GetManufacturer().AsNarrow(), "Velmora");
  ASSERT_EQ(fixture.GetModeCount(), 2);
  const Fe::Mode& standard = *fixture.GetMode(0);
  EXPECT_EQ(standard.GetName().AsNarrow(), "Standard");
  ASSERT_EQ(standard.GetCellCount(), 2);
  EXPECT_EQ(standard.GetCell(1)->GetLabel().AsNarrow(), "Cell 2: Master");
  const Fe::Attribute& colour = standard.GetCell(0)->GetAttributes()[1];
  EXPECT_EQ(colour.GetWheelRef().AsNarrow(), "Colour Wheel");
  // The colour attribute shows the ranges of the wheel it names, not a list of its own.
  EXPECT_EQ(SpansOf(colour.GetValues()), (Spans{{0, 15}, {16, 31}})) << "the wheel's ranges";
  const Fe::Attribute& pan = standard.GetCell(0)->GetAttributes()[3];
  EXPECT_EQ(pan.GetChannelCount(), 2);
  EXPECT_EQ(pan.GetCoarse(), 3);
  EXPECT_EQ(pan.GetFine(), 4);
  EXPECT_EQ(pan.GetRangeEnd(), 65535);
  EXPECT_EQ(standard.GetCell(0)->GetAttributes()[0].GetRangeStart(), 5);
  EXPECT_EQ(standard.GetAttrStates().count(KEP::String("LTON")), 1u);
  // Mode 1's stored channel count arrives as mChannelCount, not as a derived value.
  EXPECT_EQ(fixture.GetMode(1)->mChannelCount, 3);
  ASSERT_EQ(fixture.GetWheelCount(), 1);
  EXPECT_EQ(fixture.GetWheel(0)->GetName().AsNarrow(), "Colour Wheel");

  const rw::ComPtr<kel::FixtureClass> rebuilt = RoundTrip(fixture);
  EXPECT_EQ(rebuilt->guid, original->guid);
  EXPECT_EQ(rebuilt->idHistory, original->idHistory);
  EXPECT_EQ(rebuilt->userName, original->userName);
  EXPECT_EQ(rebuilt->name.Text().AsNarrow(), "Spot 300");
  EXPECT_EQ(rebuilt->manufacturer.Text().AsNarrow(), "Velmora");
  EXPECT_EQ(rebuilt->flags, 0u) << "the rich class passes the editor's check, whatever its flags were";
  // Whole-definition equality comes first; the per-mode checks of name, stored count,
  // attribute-state values and cell names then show where any difference lies.
  EXPECT_TRUE(rebuilt->definition == original->definition);
  for (std::uint32_t m = 0; m < 2; ++m) {
    const kel::FixtureModeDefn& before = original->definition.GetMode(m);
    const kel::FixtureModeDefn& after = rebuilt->definition.GetMode(m);
    EXPECT_EQ(after.GetName(), before.GetName());
    EXPECT_EQ(after.GetStoredChannelCount(), before.GetStoredChannelCount());
    ASSERT_EQ(after.GetAttrStates().size(), before.GetAttrStates().size());
    for (const auto& [name, state] : before.GetAttrStates()) {
      EXPECT_EQ(after.GetAttrStates().at(name).values, state.values);
    }
    for (std::uint32_t c = 0; c < before.GetCellCount(); ++c) {
      EXPECT_EQ(after.GetCell(c).GetName(), before.GetCell(c).GetName());
    }
  }
  const kel::FixtureAttribute& dimmer =
      rebuilt->definition.GetMode(0).GetCell(0).GetAttributes()->GetAttribute(0);
  EXPECT_EQ(dimmer.GetName().AsNarrow(), "Dimmer");
  // The dimmer's low value matches the range start of 5 that the editor attribute showed.
  EXPECT_EQ(dimmer.GetDmxLow(), 5);
  EXPECT_EQ(dimmer.GetDmxHigh(), 250);
  // Value lists are compared separately because the wheels travel as named lists, not inside the
  // attributes.
  EXPECT_TRUE(rebuilt->definition.GetValueLists() == original->definition.GetValueLists());

  // A second trip gives the same class again.
  const Fe::Fixture again(*rebuilt);
  // Comparing with rebuilt, not original, shows that the conversion is stable once one trip has
  // been made.
  EXPECT_TRUE(RoundTrip(again)->definition == rebuilt->definition);
}

TEST(Conversion, PropertiesTheEditorDoesNotCarryTakeTheDefaults) {
  const rw::ComPtr<kel::FixtureClass> original = rwtest::MakeRichClass();
  // Category, weight, image, symbol, angles, power, addressing and compartments are not kept by
  // the editor records. They must come back equal to a freshly constructed class's values, not the
  // original's.
  const rw::ComPtr<kel::FixtureClass> rebuilt = RoundTrip(Fe::Fixture(*original));
  // A class built directly from constructor arguments gives the default values to compare against.
  const rw::ComPtr<kel::FixtureClass> defaults(new kel::FixtureClass(
      sys::ClassId(), {}, 0, "", KEP::String("x"), KEP::String("y"), kel::FixtureAttributes()));
  EXPECT_EQ(rebuilt->category.Text(), defaults->category.Text());
  EXPECT_EQ(rebuilt->weight.Value(), defaults->weight.Value());
  EXPECT_EQ(rebuilt->image, defaults->image);
  EXPECT_EQ(rebuilt->symbol, defaults->symbol);
  EXPECT_EQ(rebuilt->angleMode, defaults->angleMode);
  // All six angles are compared, but only the second tilt/pan entry.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(rebuilt->angles[i].Value(), defaults->angles[i].Value());
  EXPECT_EQ(rebuilt->tiltPan[1].Value(), defaults->tiltPan[1].Value());
  EXPECT_EQ(rebuilt->power, defaults->power);
  EXPECT_EQ(rebuilt->addressMode, defaults->addressMode);
  EXPECT_EQ(rebuilt->compartments, defaults->compartments);
  EXPECT_FALSE(rebuilt->definition.GetMode(0).GetCell(1).IsHidden()) << "the hidden flag is not carried";
}

// A fixture with no modes, or one with an attribute whose coarse channel is -1, comes back with
// flags 2. A coarse channel of 0 counts as assigned and gives 0.
TEST(Conversion, FlagsFollowTheEditorsCheck) {
  Fe::Fixture empty("owner");
  const rw::ComPtr<kel::FixtureClass> noModes = RoundTrip(empty);
  EXPECT_EQ(noModes->flags, 2u);
  EXPECT_EQ(noModes->definition.GetNumberOfModes(), 0u);

  // MakeAttribute takes the type, the channel count, the coarse channel and optionally the fine
  // channel, as the ChannelExtents cases use it.
  EXPECT_EQ(RoundTrip(*MakeFixture({MakeAttribute(1, 1, 0)}))->flags, 0u);
  EXPECT_EQ(RoundTrip(*MakeFixture({MakeAttribute(1, 1, -1)}))->flags, 2u);
}

TEST(Conversion, MissingChannelsTravelAsTheModelsNone) {
  // Unassigned channels (-1) are written as 65535 in the class and read back as -1. The third
  // attribute has channel count 0, so its coarse 7 is not carried.
  const auto fixture =
      MakeFixture({MakeAttribute(1, 1, -1), MakeAttribute(4, 2, 3, -1), MakeAttribute(5, 0, 7)});
  const rw::ComPtr<kel::FixtureClass> built = RoundTrip(*fixture);
  const kel::FixtureCellAttributes& set = *built->definition.GetMode(0).GetCell(0).GetAttributes();
  EXPECT_EQ(set.GetAttribute(0).GetCourseChan(), 65535);
  EXPECT_EQ(set.GetAttribute(1).GetFineChan(), 65535);
  const Fe::Fixture back(*built);
  const auto& attributes = back.GetMode(0)->GetCell(0)->GetAttributes();
  EXPECT_EQ(attributes[0].GetCoarse(), -1);
  EXPECT_EQ(attributes[1].GetCoarse(), 3);
  EXPECT_EQ(attributes[1].GetFine(), -1);
  EXPECT_EQ(attributes[2].GetChannelCount(), 0);
  EXPECT_EQ(attributes[2].GetCoarse(), -1) << "no channel count, no channel";
}

TEST(Conversion, AnAttributeNamingAWheelTakesTheWheelsRangesBack) {
  // The attribute's own list, 0-99 over a 0-200 span, is replaced on the way back by the named
  // wheel's ranges and name. The span stays 0-200.
  Fe::Attribute colour = MakeAttribute(2, 1, 0);
  colour.SetWheelRef(KEP::String("Wheel"));
  colour.GetValues() = MakeList({{0, 99}}, 0, 200);
  // The range end is set on the field directly so that it matches the 0-200 list just assigned.
  colour.mRangeEnd = 200;
  const auto fixture = MakeFixture({colour});
  fixture->AddWheel(MakeWheel("Wheel", {{0, 9}, {10, 19}}));
  const Fe::Fixture back(*RoundTrip(*fixture));
  const Fe::AttributeValuesList& values = back.GetMode(0)->GetCell(0)->GetAttributes()[0].GetValues();
  EXPECT_EQ(SpansOf(values), (Spans{{0, 9}, {10, 19}}));
  EXPECT_EQ(values.GetName().AsNarrow(), "Wheel");
  EXPECT_EQ(values.GetMinValue(), 0);
  EXPECT_EQ(values.GetMaxValue(), 200);
}

TEST(Conversion, OwnValuesAreWrittenWithoutAWheelReference) {
  // With no wheel reference, the attribute's own ranges travel with their colour and command, and
  // the colourless range stays colourless.
  Fe::Attribute gobo = MakeAttribute(3, 1, 0);
  gobo.GetValues() = MakeList({{0, 127}, {128, 255}});
  gobo.GetValues()[1].SetColour(0xFF00FF00u);
  gobo.GetValues()[1].SetCommand(44);
  const Fe::Fixture back(*RoundTrip(*MakeFixture({gobo})));
  const Fe::AttributeValuesList& values = back.GetMode(0)->GetCell(0)->GetAttributes()[0].GetValues();
  ASSERT_EQ(SpansOf(values), (Spans{{0, 127}, {128, 255}}));
  EXPECT_EQ(values[1].GetColour(), 0xFF00FF00u);
  EXPECT_EQ(values[1].GetCommand(), 44);
  EXPECT_FALSE(values[0].HasColour());
}

TEST(Conversion, WheelsByName) {
  // Two wheels named alike: the later one's ranges are kept.
  const auto fixture = MakeFixture({MakeAttribute(1, 1, 0)});
  fixture->AddWheel(MakeWheel("B", {{0, 9}}));
  fixture->AddWheel(MakeWheel("A", {{0, 1}}));
  // A repeated name keeps a single value list, so the class holds two lists and B has the later
  // wheel's two ranges.
  fixture->AddWheel(MakeWheel("B", {{5, 6}, {7, 8}}));
  const rw::ComPtr<kel::FixtureClass> built = RoundTrip(*fixture);
  ASSERT_EQ(built->definition.GetValueLists().size(), 2u);
  EXPECT_EQ(built->definition.FindValueList(KEP::String("B"))->GetCount(), 2u);
  // The class's lists come back in name order.
  const Fe::Fixture back(*built);
  ASSERT_EQ(back.GetWheelCount(), 2);
  EXPECT_EQ(back.mWheels[0].GetName().AsNarrow(), "A");
  EXPECT_EQ(back.mWheels[1].GetName().AsNarrow(), "B");
  EXPECT_EQ(SpansOf(back.mWheels[1]), (Spans{{5, 6}, {7, 8}}));
  // The returned B wheel has a maximum of 255.
  EXPECT_EQ(back.mWheels[1].GetMaxValue(), 255);
}

TEST(Conversion, ToFixtureClassLeavesTheRecordsAlone) {
  // Converting twice gives two distinct class objects. Both carry the fixture's guid, and the
  // fixture's guid and attributes are unchanged.
  const auto fixture = MakeFixture({MakeAttribute(1, 1, 0)});
  const sys::ClassId guid = fixture->GetGuid();
  const rw::ComPtr<kel::FixtureClass> first = RoundTrip(*fixture);
  const rw::ComPtr<kel::FixtureClass> second = RoundTrip(*fixture);
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(fixture->GetGuid(), guid);
  EXPECT_EQ(first->guid, guid);
  EXPECT_EQ(fixture->GetMode(0)->GetCell(0)->GetAttributes().size(), 1u);
}

}  // namespace
