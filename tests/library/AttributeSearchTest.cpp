// The attribute search of the local database: statements, own patterns, unions across modes,
// ranges of several attributes, large patterns and the real fixtures.
#include "library/AttributeSearch.h"

#include <gtest/gtest.h>

#include "library/CompositeFixtureStore.h"
#include "library/LibraryTestSupport.h"
#include "library/LocalDbTestSupport.h"
#include "library/LocalFixtureDB.h"
#include "platform/CompilerWarnings.h"

namespace {

using kel::FixtureId;
using kel::LibraryFixtureIndex;

FixtureId Id(std::uint64_t row, std::uint8_t mode) { return FixtureId(LibraryFixtureIndex(row), mode); }

// A mode of `attributes` attributes on channels 0.., each with its own shared list of `ranges`
// ranges (every attribute's list differs from the others').
RW_BEGIN_IGNORE_GCC12_RESTRICT
kel::FixtureModeDefn* AddWideMode(kel::FixtureAttributes& definition, int attributes, int ranges, int salt) {
  auto* mode = new kel::FixtureModeDefn(KEP::String("Wide"), 0);
  auto* cell = new kel::FixtureCellAttributes();
  for (int a = 0; a < attributes; ++a) {
    const std::string listName = "List " + std::to_string(salt) + "-" + std::to_string(a);
    kel::FixtureAttribute* attribute = cell->AddAttribute(1 + a, static_cast<std::uint16_t>(a),
                                                          KEP::String(("Attr " + std::to_string(a)).c_str()));
    if (ranges == 0) continue;
    kel::AttributeValues list = kel::AttributeValues::Create(KEP::String(listName.c_str()));
    for (int r = 0; r < ranges; ++r) {
      const std::string description = "R" + std::to_string(salt) + "/" + std::to_string(a) + "/" + std::to_string(r);
      list->Append(kel::AttrValueRange(KEP::String(description.c_str()),
                                       static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(r)));
    }
    definition.AddValueList(list);
    attribute->SetAttrRef(KEP::String(listName.c_str()));
  }
  mode->NewCell(cell);
  definition.AddMode(mode);
  return mode;
}
RW_END_IGNORE_GCC12_RESTRICT

rw::ComPtr<kel::FixtureClass> ClassOf(const kel::FixtureAttributes& definition, const char* name) {
  return rw::ComPtr<kel::FixtureClass>(new kel::FixtureClass(sys::ClassId::CreateUnique(), {}, 0, "",
                                                             KEP::String(name), KEP::String("Acme"), definition));
}

TEST(AttributeSearchStatementTest, BindNamesSeparateModeAndAttribute) {
  kel::FixtureAttributes definition;
  AddWideMode(definition, 13, 0, 0);
  const std::vector<kel::FixtureAttribute*> attributes = definition.GetMode(0).ListAttributes();
  const std::vector<kel::AttributeValues> lists = kel::SharedValueListsFor(definition, attributes);
  kel::SearchBinds first;
  kel::SearchBinds second;
  kel::BuildAttributeSearchQuery(1, 13, attributes, lists, first);
  kel::BuildAttributeSearchQuery(11, 13, attributes, lists, second);
  auto has = [](const kel::SearchBinds& binds, const char* name) {
    return std::any_of(binds.begin(), binds.end(), [&](const auto& b) { return b.first == QLatin1String(name); });
  };
  EXPECT_TRUE(has(first, ":type1_12"));
  EXPECT_TRUE(has(second, ":type11_2"));
  EXPECT_FALSE(has(first, ":type11_2"));
  EXPECT_TRUE(has(first, ":type1_0"));
  // Unset fields are not tested: attribute 0 sits on channel 0.
  EXPECT_FALSE(has(first, ":coarseChan1_0"));
  EXPECT_TRUE(kel::BuildAttributeSearch(kel::FixtureAttributes()).empty());
}

class AttributeSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = std::make_unique<kel::LocalFixtureDB>(rwtest::FreshDbPath("ltcloud.db"));
    ASSERT_TRUE(store->AddManufacturer(12, KEP::String("Acme")));
    ASSERT_TRUE(store->AddManufacturer(13, KEP::String("Zed")));
  }
  void Insert(kel::FixtureClass& fixtureClass, std::int32_t id, std::int32_t manufacturer = 12) {
    ASSERT_TRUE(store->InsertFixture(rwtest::RecordFor(fixtureClass, id, manufacturer)));
  }
  std::unique_ptr<kel::LocalFixtureDB> store;
};

TEST_F(AttributeSearchTest, FindsItsOwnPatternAndUnionsAcrossModes) {
  auto a = rwtest::MakeClass("A", "Acme", {8, 12});
  auto b = rwtest::MakeClass("B", "Zed", {12, 6});
  auto c = rwtest::MakeClass("C", "Acme", {8});
  Insert(*a, 7);
  Insert(*b, 8, 13);
  Insert(*c, 9);
  const kel::FixtureSearchResult result = store->SearchByAttributes(a->definition);
  const kel::FixtureSearchResult expected = {{12, {Id(7, 0), Id(7, 1), Id(9, 0)}}, {13, {Id(8, 0)}}};
  EXPECT_EQ(result, expected);
  EXPECT_TRUE(store->SearchByAttributes(kel::FixtureAttributes()).empty());
}

TEST_F(AttributeSearchTest, ModeWithoutAttributesMatchesEveryModeOfItsChannelCount) {
  Insert(*rwtest::MakeClass("A", "Acme", {8, 12}), 1);
  Insert(*rwtest::MakeClass("B", "Acme", {12}), 2);
  kel::FixtureAttributes pattern;
  pattern.AddMode(new kel::FixtureModeDefn(KEP::String("Any"), 12));
  EXPECT_EQ(store->SearchByAttributes(pattern), (kel::FixtureSearchResult{{12, {Id(1, 1), Id(2, 0)}}}));

  // An attribute whose only set field is two channels needs an attribute row of two channels.
  kel::FixtureAttributes twoChannels;
  auto* mode = new kel::FixtureModeDefn(KEP::String("Any"), 12);
  auto* cell = new kel::FixtureCellAttributes();
  cell->Insert(new kel::FixtureAttribute(0, 2, 0, 0, KEP::String(), 0, 0, KEP::String()));
  mode->NewCell(cell);
  twoChannels.AddMode(mode);
  EXPECT_TRUE(store->SearchByAttributes(twoChannels).empty());
  auto wide = rwtest::MakeClass("W", "Acme", {12});
  wide->definition.GetMode(0).GetCell(0).GetAttributes()->AddAttribute16(9, 4, 5, KEP::String("Pan"));
  Insert(*wide, 3);
  EXPECT_EQ(store->SearchByAttributes(twoChannels), (kel::FixtureSearchResult{{12, {Id(3, 0)}}}));
}

TEST_F(AttributeSearchTest, RangesOfSeveralAttributesEachMatchTheirOwnAttribute) {
  kel::FixtureAttributes definition;
  AddWideMode(definition, 3, 4, 0);
  auto own = ClassOf(definition, "Own");
  Insert(*own, 5);
  // The same attributes, but the ranges of attribute 1 moved to attribute 2's list: no match.
  kel::FixtureAttributes swapped;
  AddWideMode(swapped, 3, 4, 0);
  swapped.GetMode(0).GetCell(0).GetAttributes()->GetAttribute(1).SetAttrRef(KEP::String("List 0-2"));
  Insert(*ClassOf(swapped, "Swapped"), 6);
  EXPECT_EQ(store->SearchByAttributes(definition), (kel::FixtureSearchResult{{12, {Id(5, 0)}}}));
}

// Modes of `channels` channels holding the attributes of AddWideMode with the given numbers.
void AddModeWith(kel::FixtureAttributes& definition, std::vector<int> numbers, int channels) {
  auto* mode = new kel::FixtureModeDefn(KEP::String("Part"), channels);
  auto* cell = new kel::FixtureCellAttributes();
  for (int a : numbers) {
    cell->AddAttribute(1 + a, static_cast<std::uint16_t>(a), KEP::String(("Attr " + std::to_string(a)).c_str()));
  }
  mode->NewCell(cell);
  definition.AddMode(mode);
}

TEST_F(AttributeSearchTest, TheAttributeReadFirstMatchesOnlyWithTheRestOfItsMode) {
  kel::FixtureAttributes pattern;
  AddModeWith(pattern, {0, 1, 2}, 3);
  Insert(*ClassOf(pattern, "Own"), 1);
  // Attribute 2 (on the highest channel, so the one the search reads first) in one mode and the
  // others in another mode of the same fixture.
  kel::FixtureAttributes split;
  AddModeWith(split, {2}, 3);
  AddModeWith(split, {0, 1}, 3);
  Insert(*ClassOf(split, "Split"), 2);
  // All three, but in a mode of four channels.
  kel::FixtureAttributes wider;
  AddModeWith(wider, {0, 1, 2}, 4);
  Insert(*ClassOf(wider, "Wider"), 3);
  EXPECT_EQ(store->SearchByAttributes(pattern), (kel::FixtureSearchResult{{12, {Id(1, 0)}}}));
}

TEST_F(AttributeSearchTest, LargePatternsStayCorrect) {
  kel::FixtureAttributes definition;
  AddWideMode(definition, 150, 3, 0);               // three selects intersected
  AddWideMode(definition, 2, 600, 1);               // long range lists: deep conditions
  for (int m = 0; m < 450; ++m) definition.AddMode(new kel::FixtureModeDefn(KEP::String("M"), 1000 + m));  // two statements
  auto big = ClassOf(definition, "Big");
  Insert(*big, 4);
  kel::FixtureAttributes other;
  AddWideMode(other, 150, 3, 7);  // same shape, other range names
  Insert(*ClassOf(other, "Other"), 5);
  ASSERT_GT(kel::BuildAttributeSearch(definition).size(), 1u);
  const kel::FixtureSearchResult result = store->SearchByAttributes(definition);
  ASSERT_EQ(result.size(), 1u);
  const std::set<FixtureId>& ids = result.at(12);
  // Modes 0-127 of the big fixture; modes from 128 on cannot form a FixtureId of their own row.
  EXPECT_EQ(std::count_if(ids.begin(), ids.end(), [](FixtureId id) { return id.Index() == 4; }), 128);
  EXPECT_TRUE(ids.count(Id(4, 0)));
  EXPECT_TRUE(ids.count(Id(4, 1)));
  EXPECT_FALSE(ids.count(Id(5, 0)));
}

TEST_F(AttributeSearchTest, CompositeRekeysToMergedManufacturersAndLibraryIds) {
  auto a = rwtest::MakeClass("A", "Acme", {8});
  Insert(*a, 7, 13);
  kel::CompositeFixtureStore composite;
  composite.SetChild(kel::kSlotCloud, store.get());
  // Searched before the manufacturers were asked for: no slot map, no answer.
  EXPECT_TRUE(composite.SearchByAttributes(a->definition).empty());
  const kel::ManufacturerList list = composite.GetManufacturers();
  ASSERT_EQ(list.size(), 2u);  // Acme (0), Zed (1)
  EXPECT_EQ(composite.SearchByAttributes(a->definition),
            (kel::FixtureSearchResult{{1, {FixtureId(LibraryFixtureIndex(kel::kSlotCloud, 7), 0)}}}));
}

TEST(RealFixtureSearchTest, EveryRealFixtureFindsAllItsModes) {
  kel::LocalFixtureDB store(rwtest::FreshDbPath("ltcloud.db"));
  ASSERT_TRUE(store.AddManufacturer(1, KEP::String("Real")));
  const std::vector<std::string> files = rwtest::RealFixtureFiles();
  ASSERT_EQ(files.size(), 623u);
  std::vector<rw::ComPtr<kel::FixtureClass>> classes;
  {
    QSqlDatabase db = store.GetDatabase();
    ASSERT_TRUE(db.transaction());  // one commit for all, to keep the test quick
    for (std::size_t i = 0; i < files.size(); ++i) {
      auto read = kel::FixtureClassFromJsonFile(KEP::String(files[i]));
      ASSERT_TRUE(read) << files[i] << ": " << read.Text();
      classes.emplace_back(read.Take());
      ASSERT_TRUE(store.InsertFixture(rwtest::RecordFor(*classes.back(), static_cast<std::int32_t>(i + 1), 1)))
          << files[i];
    }
    ASSERT_TRUE(db.commit());
  }
  for (std::size_t i = 0; i < classes.size(); i += 5) {
    const kel::FixtureAttributes& definition = classes[i]->definition;
    const kel::FixtureSearchResult result = store.SearchByAttributes(definition);
    const std::set<FixtureId> found = result.count(1) ? result.at(1) : std::set<FixtureId>();
    for (std::uint32_t m = 0; m < definition.GetNumberOfModes() && m < 128; ++m) {
      EXPECT_TRUE(found.count(Id(i + 1, static_cast<std::uint8_t>(m)))) << files[i] << " mode " << m;
    }
  }
}

}  // namespace
