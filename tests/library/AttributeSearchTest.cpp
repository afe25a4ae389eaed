// The attribute search of the local database: statements, own patterns, unions across modes,
// ranges of several attributes, large patterns and the real fixtures.
#include "library/AttributeSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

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

TEST(AttributeSearchStatementTest, EveryPlaceholderHasItsValueAndEqualModesAreSearchedOnce) {
  kel::FixtureAttributes definition;
  AddWideMode(definition, 13, 2, 0);  // attributes with ranges, one of them leading the search
  AddWideMode(definition, 13, 2, 0);  // the same mode again: searched once
  AddWideMode(definition, 3, 0, 1);
  const std::vector<kel::AttributeSearchStatement> statements = kel::BuildAttributeSearch(definition);
  ASSERT_EQ(statements.size(), 1u);
  EXPECT_EQ(statements[0].text.count(QStringLiteral(" union ")), 1);
  EXPECT_EQ(static_cast<std::size_t>(statements[0].text.count('?')), statements[0].binds.size());
  // The leading attribute's values are bound where its condition stands in the text: the text up
  // to each placeholder names the column its value belongs to.
  const QString& text = statements[0].text;
  int at = -1;
  for (const QVariant& value : statements[0].binds) {
    at = text.indexOf('?', at + 1);
    const QString column =
        text.mid(text.lastIndexOf('.', at) + 1, text.lastIndexOf(" = ", at) - text.lastIndexOf('.', at) - 1);
    if (column == "name") {
      EXPECT_EQ(value.userType(), QMetaType::QString) << text.left(at).right(40).toStdString();
    } else {
      EXPECT_NE(value.userType(), QMetaType::QString) << column.toStdString();
    }
  }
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

// Mode 1's attribute 12 and mode 11's attribute 2 each keep their own value.
TEST_F(AttributeSearchTest, ValuesOfDifferentModesAndAttributesStayApart) {
  kel::FixtureAttributes pattern;
  for (int m = 0; m < 12; ++m) {
    std::vector<int> numbers;
    for (int a = 0; a < (m == 1 ? 13 : 3); ++a) numbers.push_back(a + 20 * m);
    AddModeWith(pattern, numbers, 300);
  }
  Insert(*ClassOf(pattern, "Own"), 1);
  const kel::FixtureSearchResult result = store->SearchByAttributes(pattern);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result.at(12).size(), 12u);
}

// Patterns whose attributes each agree with every attribute row of a stored mode (24 rows of the
// same type on the same channel): each attribute needs one agreeing row, not one combination of
// rows per attribute, which would be 24 to the power of 23.
TEST_F(AttributeSearchTest, ManyAttributesAgreeingWithTheSameRowsStayQuick) {
  auto modeOf = [](std::uint16_t channel, const char* name) {
    auto* mode = new kel::FixtureModeDefn(KEP::String("Bar"), 24);
    auto* cell = new kel::FixtureCellAttributes();
    for (int a = 0; a < 24; ++a)
      cell->Insert(new kel::FixtureAttribute(5, 1, channel, channel, KEP::String(name), 0, 0, KEP::String()));
    mode->NewCell(cell);
    return mode;
  };
  kel::FixtureAttributes stored;
  stored.AddMode(modeOf(3, "Dimmer"));
  Insert(*ClassOf(stored, "Bar"), 1);
  kel::FixtureAttributes typesOnly;  // channel 0 and no name: only type and channel count tested
  typesOnly.AddMode(modeOf(0, ""));
  kel::FixtureAttributes placed;  // every field tested
  placed.AddMode(modeOf(3, "Dimmer"));
  for (const kel::FixtureAttributes* pattern : {&typesOnly, &placed}) {
    EXPECT_EQ(store->SearchByAttributes(*pattern), (kel::FixtureSearchResult{{12, {Id(1, 0)}}}));
  }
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
  AddWideMode(definition, 150, 3, 0);               // more tables than one join may hold
  AddWideMode(definition, 2, 600, 1);               // long range lists: deep conditions
  for (int m = 0; m < 450; ++m)
    definition.AddMode(
        new kel::FixtureModeDefn(KEP::String("M"), 1000 + m));  // more selects than one statement may hold
  auto big = ClassOf(definition, "Big");
  Insert(*big, 4);
  kel::FixtureAttributes other;
  AddWideMode(other, 150, 3, 7);  // same shape, other range names
  Insert(*ClassOf(other, "Other"), 5);
  ASSERT_GT(kel::BuildAttributeSearch(definition).size(), 1u);
  const kel::FixtureSearchResult result = store->SearchByAttributes(definition);
  ASSERT_EQ(result.size(), 1u);
  const std::set<FixtureId>& ids = result.at(12);
  // Modes 0-255 of the big fixture, each naming it; modes from 256 on do not fit the id's mode byte
  // and are left out rather than named as another mode.
  EXPECT_EQ(std::count_if(ids.begin(), ids.end(), [](FixtureId id) { return id.Index() == 4; }), 256);
  EXPECT_EQ(ids.size(), 256u);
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

// A fixture of 130 modes: the hits in modes 128 and 129 name that fixture and those modes, in the
// database's answer and in the composite store's.
TEST_F(AttributeSearchTest, ModesFrom128OnNameTheirOwnFixture) {
  std::vector<int> channels(130, 4);
  channels[128] = 300;
  channels[129] = 301;
  Insert(*rwtest::MakeClass("Before", "Acme", {300, 301}), 6);
  Insert(*rwtest::MakeClass("Many", "Acme", channels), 7);
  kel::FixtureAttributes pattern;
  pattern.AddMode(new kel::FixtureModeDefn(KEP::String("Any"), 301));
  pattern.AddMode(new kel::FixtureModeDefn(KEP::String("Any"), 300));
  const kel::FixtureSearchResult found = store->SearchByAttributes(pattern);
  EXPECT_EQ(found, (kel::FixtureSearchResult{{12, {Id(6, 0), Id(6, 1), Id(7, 128), Id(7, 129)}}}));
  for (FixtureId id : found.at(12)) EXPECT_TRUE(id.Index() == 6 || id.Index() == 7) << id.Value();

  kel::CompositeFixtureStore composite;
  composite.SetChild(kel::kSlotCloud, store.get());
  ASSERT_EQ(composite.GetManufacturers().size(), 2u);
  const FixtureId mode129(LibraryFixtureIndex(kel::kSlotCloud, 7), 129);
  EXPECT_EQ(mode129.Index(), LibraryFixtureIndex(kel::kSlotCloud, 7).GetIndex());
  EXPECT_EQ(mode129.Mode(), 129u);
  EXPECT_EQ(composite.SearchByAttributes(pattern).at(0).count(mode129), 1u);
}

// The stored mode, attribute and range rows, read back whole: the reference search below matches
// a pattern against them one row at a time, with none of the statement's indexes, joins or
// splitting.
struct StoredRows {
  struct Range {
    QString name;
    qlonglong start, end, color;
  };
  struct Attribute {
    qlonglong type;
    QString name;
    qlonglong channels, coarse, fine, low, high;
    std::vector<Range> ranges;
  };
  struct Mode {
    qlonglong fixture, manufacturer, number, channels;
    std::vector<Attribute> attributes;
  };
  std::vector<Mode> modes;
};

StoredRows ReadStoredRows(QSqlDatabase db) {
  StoredRows rows;
  std::map<qlonglong, qlonglong> manufacturers;
  QSqlQuery query(db);
  EXPECT_TRUE(query.exec("select id, manufacturer_id from fixture"));
  while (query.next()) manufacturers[query.value(0).toLongLong()] = query.value(1).toLongLong();
  std::map<qlonglong, std::size_t> modeAt;
  EXPECT_TRUE(query.exec("select id, fixture_id, mode, ndmx from modes"));
  while (query.next()) {
    modeAt[query.value(0).toLongLong()] = rows.modes.size();
    const qlonglong fixture = query.value(1).toLongLong();
    rows.modes.push_back(
        {fixture, manufacturers[fixture], query.value(2).toLongLong(), query.value(3).toLongLong(), {}});
  }
  std::map<qlonglong, std::pair<std::size_t, std::size_t>> attributeAt;
  EXPECT_TRUE(
      query.exec("select id, mode_id, type, name, num_channels, coarse_chan, fine_chan, value_range_min, "
                 "value_range_max from attr"));
  while (query.next()) {
    std::vector<StoredRows::Attribute>& attributes =
        rows.modes[modeAt.at(query.value(1).toLongLong())].attributes;
    attributeAt[query.value(0).toLongLong()] = {modeAt.at(query.value(1).toLongLong()), attributes.size()};
    attributes.push_back({query.value(2).toLongLong(),
                          query.value(3).toString(),
                          query.value(4).toLongLong(),
                          query.value(5).toLongLong(),
                          query.value(6).toLongLong(),
                          query.value(7).toLongLong(),
                          query.value(8).toLongLong(),
                          {}});
  }
  EXPECT_TRUE(query.exec("select attr_id, name, range_start, range_end, color from wheels"));
  while (query.next()) {
    const auto [mode, attribute] = attributeAt.at(query.value(0).toLongLong());
    rows.modes[mode].attributes[attribute].ranges.push_back(
        {query.value(1).toString(), query.value(2).toLongLong(), query.value(3).toLongLong(),
         query.value(4).toLongLong()});
  }
  return rows;
}

QString TextOf(const KEP::String& text) { return QString::fromUtf16(text.Chars(), text.Len()); }

// A set field of the pattern equals the stored one; an unset field (0, empty) agrees with anything.
bool Agrees(qlonglong pattern, qlonglong stored) { return pattern == 0 || pattern == stored; }
bool Agrees(const QString& pattern, const QString& stored) { return pattern.isEmpty() || pattern == stored; }

bool AttributeAgrees(const kel::FixtureAttribute& pattern, const kel::AttributeValues& list,
                     const StoredRows::Attribute& stored) {
  if (!Agrees(pattern.GetType(), stored.type) || !Agrees(TextOf(pattern.GetName()), stored.name) ||
      !Agrees(pattern.GetNumChannels(), stored.channels) || !Agrees(pattern.GetCourseChan(), stored.coarse) ||
      !Agrees(pattern.GetFineChan(), stored.fine) || !Agrees(pattern.GetDmxLow(), stored.low) ||
      !Agrees(pattern.GetDmxHigh(), stored.high)) {
    return false;
  }
  for (std::uint32_t r = 0; list && r < list->GetCount(); ++r) {
    const kel::AttrValueRange& range = (*list)[r];
    const bool found =
        std::any_of(stored.ranges.begin(), stored.ranges.end(), [&](const StoredRows::Range& row) {
          return Agrees(TextOf(range.GetDescription()), row.name) && Agrees(range.GetDmxLow(), row.start) &&
                 Agrees(range.GetDmxHigh(), row.end) &&
                 Agrees(static_cast<qlonglong>(range.GetColour()), row.color);
        });
    if (!found) return false;
  }
  return true;
}

// Every stored mode with a pattern mode's channel count that has, for each of that mode's
// attributes, an attribute row agreeing with it (ranges included).
kel::FixtureSearchResult ReferenceSearch(const StoredRows& rows, const kel::FixtureAttributes& pattern) {
  kel::FixtureSearchResult result;
  for (std::uint32_t m = 0; m < pattern.GetNumberOfModes(); ++m) {
    const kel::FixtureModeDefn& mode = pattern.GetMode(m);
    const std::vector<kel::FixtureAttribute*> attributes = mode.ListAttributes();
    const std::vector<kel::AttributeValues> lists = kel::SharedValueListsFor(pattern, attributes);
    for (const StoredRows::Mode& stored : rows.modes) {
      if (stored.channels != mode.GetChannelCount()) continue;
      bool all = true;
      for (std::size_t j = 0; all && j < attributes.size(); ++j) {
        all = std::any_of(
            stored.attributes.begin(), stored.attributes.end(),
            [&](const StoredRows::Attribute& row) { return AttributeAgrees(*attributes[j], lists[j], row); });
      }
      if (all && stored.fixture >= 0 && stored.fixture < (1ll << 48)) {
        result[static_cast<std::uint64_t>(stored.manufacturer)].insert(
            Id(static_cast<std::uint64_t>(stored.fixture), static_cast<std::uint8_t>(stored.number)));
      }
    }
  }
  return result;
}

// Every real fixture as the pattern, among them the largest (some 120 modes, over 15,000 values,
// spread over many statements), over all real fixtures: the search finds what the reference finds,
// and so every mode of the pattern's own fixture.
TEST(RealFixtureSearchTest, EveryRealPatternFindsWhatTheReferenceFinds) {
  kel::LocalFixtureDB store(rwtest::FreshDbPath("ltcloud.db"));
  ASSERT_TRUE(store.AddManufacturer(1, KEP::String("Real")));
  ASSERT_TRUE(store.AddManufacturer(2, KEP::String("Other")));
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
      ASSERT_TRUE(store.InsertFixture(rwtest::RecordFor(*classes.back(), static_cast<std::int32_t>(i + 1),
                                                        1 + static_cast<std::int32_t>(i % 2))))
          << files[i];
    }
    ASSERT_TRUE(db.commit());
  }
  const StoredRows rows = ReadStoredRows(store.GetDatabase());
  std::size_t largest = 0;
  for (std::size_t i = 0; i < classes.size(); ++i) {
    const kel::FixtureAttributes& definition = classes[i]->definition;
    const kel::FixtureSearchResult result = store.SearchByAttributes(definition);
    EXPECT_EQ(result, ReferenceSearch(rows, definition)) << files[i];
    const std::uint64_t manufacturer = 1 + i % 2;
    const std::set<FixtureId> found =
        result.count(manufacturer) ? result.at(manufacturer) : std::set<FixtureId>();
    for (std::uint32_t m = 0; m < definition.GetNumberOfModes() && m < 128; ++m) {
      EXPECT_TRUE(found.count(Id(i + 1, static_cast<std::uint8_t>(m)))) << files[i] << " mode " << m;
    }
    if (definition.GetNumberOfModes() > classes[largest]->definition.GetNumberOfModes()) largest = i;
  }
  EXPECT_GT(kel::BuildAttributeSearch(classes[largest]->definition).size(), 10u);
}

}  // namespace
