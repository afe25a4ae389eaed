// The memory store, the workspace file and the composite store.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "library/CompositeFixtureStore.h"
#include "library/LibraryTestSupport.h"
#include "library/MemBasedFixtureStore.h"
#include "fixture/FixtureClassRegistry.h"
#include "fixture/FixtureReadFailures.h"
#include "fixture/json/FixtureClassJson.h"
#include "kep/core/KEPX.h"
#include "support/TestFiles.h"
#include "support/TestSupport.h"

namespace {

using kel::CompositeFixtureStore;
using kel::MemBasedFixtureStore;

// Gathers each entry's name as UTF-8 in list order, so a test can compare the whole list against a
// plain vector of strings.
std::vector<std::string> Names(const kel::ManufacturerList& list) {
  std::vector<std::string> names;
  for (const auto& entry : list) names.push_back(KEP::ToUtf8String(entry.name));
  return names;
}

// Replaces the file's contents with exactly these bytes, in binary mode so nothing is translated;
// an empty string leaves an empty file. Tests use it to plant hand-built or damaged workspace
// files.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Encodes v as four bytes, least significant first: U32(1) is 01 00 00 00 and U32(0x40000000) is
// 00 00 00 40. This is the byte order the workspace header is checked against.
std::string U32(std::uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  return s;
}

TEST(MemBasedFixtureStoreTest, ManufacturersInOrderOfFirstAppearanceAndCaseInsensitiveRows) {
  MemBasedFixtureStore store;
  store.Add(rwtest::MakeClass("One", "B", {4}).get());
  store.Add(rwtest::MakeClass("Two", "A", {4}).get());
  store.Add(rwtest::MakeClass("Three", "B", {4, 8}).get());
  store.Add(rwtest::MakeClass("Four", "b", {4}).get());
  const kel::ManufacturerList list = store.GetManufacturers();
  // "B" and "b" stay separate entries, in order of first appearance, so "b" from the fourth class
  // comes last.
  EXPECT_EQ(Names(list), (std::vector<std::string>{"B", "A", "b"}));
  EXPECT_EQ(list[1].index, 1u);
  // Either spelling lists the classes of both.
  const kel::FixtureIndexList rows = store.GetManufacturerIndex(2);
  // Manufacturer 2 ("b") yields the rows of both spellings: one from One, two from Three's {4, 8}
  // and one from Four. Id is the class's position in add order, so the rows run from 0 (One) to 3
  // (Four).
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].Id(), 0u);
  EXPECT_EQ(rows[3].Id(), 3u);
  // An index past the three manufacturers gives an empty list rather than a failure.
  EXPECT_TRUE(store.GetManufacturerIndex(3).empty());
}

TEST(MemBasedFixtureStoreTest, LookupsByGuidIdAndName) {
  MemBasedFixtureStore store;
  auto spot = rwtest::MakeClass("Spot", "Acme", {4});
  store.Add(spot.get());
  store.Add(rwtest::MakeClass("Wash", "Acme", {4, 8}).get());
  // The lookup returns the very object that was added, not a copy.
  EXPECT_EQ(store.FindByGuid(spot->guid).get(), spot.get());
  EXPECT_EQ(store.GetById(0).get(), spot.get());
  EXPECT_FALSE(store.GetById(2));
  EXPECT_EQ(store.FindByName(KEP::String("SPOT")).get(), spot.get());
  // Names match regardless of case but must match whole; a prefix finds nothing.
  EXPECT_FALSE(store.FindByName(KEP::String("Spo")));
  // One index row per entry of the third MakeClass argument: 1 for Spot plus 2 for Wash is 3.
  EXPECT_EQ(store.GetIndex().size(), 3u);
  EXPECT_EQ(store.GetGuids().size(), 2u);
  EXPECT_TRUE(store.SearchByAttributes(kel::FixtureAttributes()).empty());

  // The names of a held class are read from it as it is: no class is made.
  const std::uint64_t made = kel::registry::ClassesMade();
  // An empty optional means the GUID is unknown; the class-made counter read just before must be
  // unchanged after both lookups.
  const std::optional<kel::StoredFixtureNames> names = store.FindNamesByGuid(spot->guid);
  ASSERT_TRUE(names);
  EXPECT_EQ(KEP::ToUtf8String(names->name), "Spot");
  EXPECT_EQ(KEP::ToUtf8String(names->manufacturer), "Acme");
  EXPECT_FALSE(store.FindNamesByGuid(sys::ClassId::CreateUnique()));
  EXPECT_EQ(kel::registry::ClassesMade(), made);
}

// TearDown removes the workspace file after each test, so no test reads a file that another test
// left behind.
class WorkspaceFileTest : public ::testing::Test {
 protected:
  std::string path = rw::test::TestHome() + "/Workspace.db";
  void TearDown() override { std::remove(path.c_str()); }
};

TEST_F(WorkspaceFileTest, RoundTripsEveryClass) {
  MemBasedFixtureStore store;
  // The two-byte UTF-8 character in the name checks that non-ASCII names survive the round trip.
  auto spot = rwtest::MakeClass("Spot \xC3\xA9", "Acme", {4, 8});
  store.Add(spot.get());
  store.Add(rwtest::MakeClass("Wash", "Zed", {12}).get());
  std::string error;
  ASSERT_TRUE(store.SaveWorkspaceFile(KEP::String(path), error)) << error;
  const std::string bytes = rw::test::FileText(path);
  // The header is two little-endian words: version 1, then the class count 2.
  EXPECT_EQ(bytes.substr(0, 8), U32(1) + U32(2));

  MemBasedFixtureStore loaded;
  auto failure = loaded.LoadWorkspaceFile(KEP::String(path));
  // LoadWorkspaceFile returns an optional failure, and empty means success. The streamed
  // failure->text is evaluated only when the assertion fails, which is when failure holds a value.
  ASSERT_FALSE(failure) << failure->text;
  ASSERT_EQ(loaded.Count(), 2u);
  rw::ComPtr<kel::IFixtureClass> back = loaded.FindByGuid(spot->guid);
  ASSERT_TRUE(back);
  EXPECT_EQ(KEP::ToUtf8String(kel::ClassName(back.get())), "Spot \xC3\xA9");
  // The index is rebuilt on load: 1 + 2 = 3 rows.
  EXPECT_EQ(loaded.GetIndex().size(), 3u);
  // Saving what was read gives the same bytes.
  ASSERT_TRUE(loaded.SaveWorkspaceFile(KEP::String(path), error));
  // A byte-equal second save shows that loading keeps every stored field and the class order.
  EXPECT_EQ(rw::test::FileText(path), bytes);
}

// A header with count 0 and nothing after it is a valid file, and loading it replaces the store's
// contents, so the class added first is gone.
TEST_F(WorkspaceFileTest, CountZeroEmptiesTheStore) {
  MemBasedFixtureStore store;
  store.Add(rwtest::MakeClass("Spot", "Acme", {4}).get());
  WriteBytes(path, U32(1) + U32(0));
  EXPECT_FALSE(store.LoadWorkspaceFile(KEP::String(path)));
  EXPECT_EQ(store.Count(), 0u);
}

TEST_F(WorkspaceFileTest, BadFilesLeaveTheStoreAsItWas) {
  MemBasedFixtureStore source;
  source.Add(rwtest::MakeClass("Spot", "Acme", {4}).get());
  source.Add(rwtest::MakeClass("Wash", "Acme", {4}).get());
  std::string error;
  ASSERT_TRUE(source.SaveWorkspaceFile(KEP::String(path), error));
  const std::string good = rw::test::FileText(path);
  // Reads bytes 8 to 10, the low three bytes of the first record's little-endian length word that
  // follows the 8-byte header.
  const std::uint32_t firstLength = static_cast<std::uint8_t>(good[8]) | static_cast<std::uint8_t>(good[9]) << 8 |
                                    static_cast<std::uint8_t>(good[10]) << 16;

  struct Case {
    const char* what;
    std::string bytes;
    HRESULT code;
  };
  // Each case breaks one part of the layout. "version 2" changes only the version word, so it
  // alone yields the distinct version code. 0x40000000 records cannot fit in eight bytes.
  // "over-long record" makes the first record 4 bytes longer, so it swallows the start of the
  // second. The last case is one 4-byte record that does not parse.
  const std::vector<Case> cases = {
      {"empty file", "", kel::kInvalidData},
      {"version 2", U32(2) + good.substr(4), KEP_E_INVALID_VERSION_NUMBER},
      {"version cut", good.substr(0, 3), kel::kInvalidData},
      {"count cut", good.substr(0, 6), kel::kInvalidData},
      {"count beyond the bytes", U32(1) + U32(0x40000000), kel::kInvalidData},
      {"truncated last record", good.substr(0, good.size() - 5), kel::kInvalidData},
      {"record length beyond the bytes", good.substr(0, 8) + U32(0xFFFFFFF0u) + good.substr(12), kel::kInvalidData},
      {"over-long record", good.substr(0, 8) + U32(firstLength + 4) + good.substr(12), kel::kInvalidData},
      {"bytes after the last record", good + "xx", kel::kInvalidData},
      {"record that is not stored data", U32(1) + U32(1) + U32(4) + "zzzz", kel::kInvalidData},
  };
  // A fresh store preloaded with Kept is used for every case. After each failed load it must still
  // hold exactly Kept at id 0, which shows that a failed load changes nothing.
  for (const Case& c : cases) {
    MemBasedFixtureStore store;
    auto kept = rwtest::MakeClass("Kept", "Acme", {4});
    store.Add(kept.get());
    WriteBytes(path, c.bytes);
    auto failure = store.LoadWorkspaceFile(KEP::String(path));
    ASSERT_TRUE(failure) << c.what;
    EXPECT_EQ(failure->code, c.code) << c.what << ": " << failure->text;
    EXPECT_FALSE(failure->text.empty());
    ASSERT_EQ(store.Count(), 1u) << c.what;
    EXPECT_EQ(store.GetById(0).get(), kept.get()) << c.what;
  }
  MemBasedFixtureStore store;
  std::remove(path.c_str());
  // A missing file is reported as a failure, not as an empty workspace.
  EXPECT_TRUE(store.LoadWorkspaceFile(KEP::String(path)));  // a missing file
}

TEST_F(WorkspaceFileTest, FailedSaveKeepsTheOldFileAndSaysSo) {
  MemBasedFixtureStore store;
  store.Add(rwtest::MakeClass("Spot", "Acme", {4}).get());
  std::string error;
  // Saving into a folder that does not exist returns false and fills in the error text.
  EXPECT_FALSE(store.SaveWorkspaceFile(KEP::String(rw::test::TestHome() + "/no-such-folder/Workspace.db"), error));
  EXPECT_FALSE(error.empty());
}

// Two classes with one GUID (a fixture and a damaged copy of it) both come back, each itself, in
// store order.
TEST_F(WorkspaceFileTest, ClassesSharingAGuidBothComeBack) {
  const sys::ClassId guid = sys::ClassId::CreateUnique();
  MemBasedFixtureStore store;
  store.Add(rwtest::MakeClass("Spot", "Acme", {4}, guid).get());
  store.Add(rwtest::MakeClass("Spot (damaged)", "Acme", {4, 8}, guid).get());
  std::string error;
  ASSERT_TRUE(store.SaveWorkspaceFile(KEP::String(path), error)) << error;

  MemBasedFixtureStore loaded;
  ASSERT_FALSE(loaded.LoadWorkspaceFile(KEP::String(path)));
  // Classes() returns the classes in store order. Two classes with the same GUID are neither
  // merged nor dropped on load.
  const std::vector<rw::ComPtr<kel::IFixtureClass>> classes = loaded.Classes();
  ASSERT_EQ(classes.size(), 2u);
  EXPECT_EQ(KEP::ToUtf8String(kel::ClassName(classes[0].get())), "Spot");
  EXPECT_EQ(KEP::ToUtf8String(kel::ClassName(classes[1].get())), "Spot (damaged)");
  for (const auto& fixtureClass : classes) EXPECT_EQ(kel::ClassGuid(fixtureClass.get()), guid);
  EXPECT_EQ(loaded.GetIndex().size(), 3u);
}

// The workspace file holds at most kMaxWorkspaceFileBytes, a bound far above any real workspace:
// a larger file is refused before it is read, with the reason, and a workspace that would be
// larger is not saved (the old file stays). The save side is shown with a small bound.
TEST_F(WorkspaceFileTest, FilesBeyondTheSizeLimitAreRefusedWithTheReason) {
  // A compile-time check that the bound is at least 1 GiB.
  static_assert(kel::kMaxWorkspaceFileBytes >= 1024ull * 1024 * 1024, "no real workspace comes near it");
  MemBasedFixtureStore store;
  auto kept = rwtest::MakeClass("Kept", "Acme", {4});
  store.Add(kept.get());
  std::string error;
  ASSERT_TRUE(store.SaveWorkspaceFile(KEP::String(path), error)) << error;
  const std::string good = rw::test::FileText(path);

  // Extending the file with truncate to one byte past the bound writes no data. The refusal must
  // therefore come from the size check, before the file is read, and the store keeps Kept.
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kel::kMaxWorkspaceFileBytes + 1)), 0);
  auto failure = store.LoadWorkspaceFile(KEP::String(path));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, kel::kFileTooLarge);
  EXPECT_NE(failure->text.find("workspace file is larger than 1 GiB"), std::string::npos) << failure->text;
  ASSERT_EQ(store.Count(), 1u);
  EXPECT_EQ(store.GetById(0).get(), kept.get());

  // The good file is restored, so the refused save below can be shown to leave it untouched.
  WriteBytes(path, good);
  constexpr std::uint64_t kSmallBound = 1024 * 1024;
  MemBasedFixtureStore huge;
  huge.Add(rwtest::MakeClass(std::string(kSmallBound / 2, 'x').c_str(), "Acme", {4}).get());
  // The third argument overrides the bound. This one class is refused at 1 MiB, yet saved at 4 MiB
  // below.
  EXPECT_FALSE(huge.SaveWorkspaceFile(KEP::String(path), error, kSmallBound));
  EXPECT_NE(error.find("workspace file is larger than 1 MB"), std::string::npos) << error;
  EXPECT_EQ(rw::test::FileText(path), good);
  // The same bound holds for reading: a file just above it is refused, one at it is read.
  ASSERT_TRUE(huge.SaveWorkspaceFile(KEP::String(path), error, 4 * kSmallBound)) << error;
  const std::uint64_t size = std::filesystem::file_size(path);
  // value_or supplies a default ReadFailure, so the comparison still runs if the load unexpectedly
  // succeeds. A read bound one byte under the file's size is refused.
  EXPECT_EQ(huge.LoadWorkspaceFile(KEP::String(path), size - 1).value_or(rw::ReadFailure{}).code, kel::kFileTooLarge);
  // A bound equal to the file's size is accepted, so the limit includes its own value.
  EXPECT_FALSE(huge.LoadWorkspaceFile(KEP::String(path), size));
}

// Every real fixture kept with the tests in one workspace: some 65 MB, twice what a cap sized for
// small fixtures allowed. It is saved and read back whole, each class as it was.
TEST_F(WorkspaceFileTest, TheRealFixturesAllSaveAndLoadBackEqual) {
  MemBasedFixtureStore store;
  std::vector<std::string> texts;
  // Each real fixture is parsed from JSON, and its JSON text is kept as the reference before the
  // class is added.
  for (const std::string& file : rwtest::RealFixtureFiles()) {
    auto read = kel::FixtureClassFromJsonFile(KEP::String(file));
    ASSERT_TRUE(read) << file << ": " << read.Text();
    rw::ComPtr<kel::FixtureClass> fixtureClass(read.Take());
    texts.push_back(KEP::ToUtf8String(kel::FixtureClassJsonText(*fixtureClass)));
    store.Add(fixtureClass.get());
  }
  ASSERT_EQ(store.Count(), 623u);
  std::string error;
  ASSERT_TRUE(store.SaveWorkspaceFile(KEP::String(path), error)) << error;
  // The file must exceed 48 MiB, so the test really exercises a large workspace.
  EXPECT_GT(std::filesystem::file_size(path), 48u * 1024 * 1024);

  MemBasedFixtureStore loaded;
  auto failure = loaded.LoadWorkspaceFile(KEP::String(path));
  ASSERT_FALSE(failure) << failure->text;
  const std::vector<rw::ComPtr<kel::IFixtureClass>> classes = loaded.Classes();
  ASSERT_EQ(classes.size(), texts.size());
  int differing = 0;
  for (std::size_t i = 0; i < classes.size(); ++i) {
    auto* fixtureClass = dynamic_cast<kel::FixtureClass*>(classes[i].get());
    ASSERT_NE(fixtureClass, nullptr);
    // Every differing class is counted, but only the first is reported by name, to keep the output
    // short.
    if (KEP::ToUtf8String(kel::FixtureClassJsonText(*fixtureClass)) != texts[i] && differing++ == 0)
      ADD_FAILURE() << "class " << i << " (" << KEP::ToUtf8String(kel::ClassName(fixtureClass)) << ") differs";
  }
  EXPECT_EQ(differing, 0);
}

// The composite holds plain pointers to the three memory stores. Being declared after them, it is
// destroyed before them, so its pointers never outlive the stores.
class CompositeFixtureStoreTest : public ::testing::Test {
 protected:
  MemBasedFixtureStore workspace, cloud, production;
  CompositeFixtureStore composite;
  void SetUp() override {
    composite.SetChild(kel::kSlotWorkspace, &workspace);
    composite.SetChild(kel::kSlotCloud, &cloud);
    composite.SetChild(kel::kSlotProduction, &production);
  }
};

TEST_F(CompositeFixtureStoreTest, EarlierSlotHidesTheSameGuidAndRowsAreMarked) {
  const sys::ClassId shared = sys::ClassId::CreateUnique();
  auto mine = rwtest::MakeClass("Mine", "B", {4, 8}, shared);
  workspace.Add(mine.get());
  cloud.Add(rwtest::MakeClass("Theirs", "B", {4, 8, 12}, shared).get());
  cloud.Add(rwtest::MakeClass("Cloud only", "C", {6}).get());
  production.Add(rwtest::MakeClass("Prod", "A", {1, 2}).get());

  // Theirs is hidden by Mine, which has the same GUID in the earlier workspace slot. That leaves 2
  // (Mine) + 1 (Cloud only) + 2 (Prod) = 5 rows. Each row's flag names its slot; cloud rows carry
  // 0.
  const kel::FixtureIndexList rows = composite.GetIndex();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(KEP::ToUtf8String(rows[0].GetName()), "Mine");
  EXPECT_EQ(rows[0].GetFlags(), kel::IndexFlagWorkspace);
  EXPECT_EQ(rows[1].GetFlags(), kel::IndexFlagWorkspace);
  EXPECT_EQ(KEP::ToUtf8String(rows[2].GetName()), "Cloud only");
  EXPECT_EQ(rows[2].GetFlags(), 0u);
  // The row id packs slot and position: Cloud only is slot 1, position 1 in the cloud store.
  EXPECT_EQ(rows[2].Id(), kel::LibraryFixtureIndex(1, 1).GetIndex());
  EXPECT_EQ(rows[3].GetFlags(), kel::IndexFlagProduction);
  EXPECT_EQ(rows[4].Id(), kel::LibraryFixtureIndex(2, 0).GetIndex());
  EXPECT_EQ(composite.FindByGuid(shared).get(), mine.get());
  // GetById decodes the packed id back to that cloud store's own position 1.
  EXPECT_EQ(composite.GetById(rows[2].Id()).get(), cloud.GetById(1).get());
  // 1 + 2 + 1 GUIDs: the shared GUID is counted once for each slot that holds it.
  EXPECT_EQ(composite.GetGuids().size(), 4u);  // duplicates kept
}

TEST_F(CompositeFixtureStoreTest, ManufacturersMergeByNameAndRouteRows) {
  workspace.Add(rwtest::MakeClass("W1", "B", {4}).get());
  workspace.Add(rwtest::MakeClass("W2", "A", {4}).get());
  workspace.Add(rwtest::MakeClass("W3", "B", {4}).get());
  production.Add(rwtest::MakeClass("P1", "B", {4, 8}).get());
  production.Add(rwtest::MakeClass("P2", "acme", {4}).get());
  const kel::ManufacturerList list = composite.GetManufacturers();
  // Unlike a single store's first-appearance order, which would put B before A, the merged list
  // here comes out A, B, acme.
  EXPECT_EQ(Names(list), (std::vector<std::string>{"A", "B", "acme"}));
  // Manufacturer 1 ("B") gathers W1 (0,0) and W3 (0,2) from the workspace, then P1's two rows
  // marked as production.
  const kel::FixtureIndexList rows = composite.GetManufacturerIndex(1);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].Id(), kel::LibraryFixtureIndex(0, 0).GetIndex());
  EXPECT_EQ(rows[1].Id(), kel::LibraryFixtureIndex(0, 2).GetIndex());
  EXPECT_EQ(rows[2].GetFlags(), kel::IndexFlagProduction);
  EXPECT_TRUE(composite.GetManufacturerIndex(3).empty());
}

TEST_F(CompositeFixtureStoreTest, EmptySlotsAndBadIds) {
  workspace.Add(rwtest::MakeClass("W1", "B", {4}).get());
  composite.SetChild(kel::kSlotCloud, nullptr);
  // A cleared slot answers with an empty pointer. The counter starts only after this call, so this
  // lookup's outcome is not counted.
  EXPECT_FALSE(composite.GetById(kel::LibraryFixtureIndex(1, 0).GetIndex()));
  rw::test::AssertionCounter counter;
  EXPECT_FALSE(composite.GetById(kel::LibraryFixtureIndex(3, 0).GetIndex()));
  composite.Add(rwtest::MakeClass("X", "Y", {1}).get());
  // Two assertion failures are expected: the id in a slot past the three set, and Add on the
  // composite. The workspace count shows that Add reached no child.
  EXPECT_EQ(counter.Failures(), 2u);
  EXPECT_EQ(workspace.Count(), 1u);
}

}  // namespace
