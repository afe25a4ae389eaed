// The fixture library over a store, the memory library and the maintenance exports.
#include "library/FixtureLibrary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "library/LibraryTestSupport.h"
#include "support/TestSupport.h"

namespace {

using kel::FixtureLibrary;
using kel::MemBasedFixtureStore;

TEST(FixtureLibraryTest, AnswersFromItsStore) {
  MemBasedFixtureStore store;
  auto a = rwtest::MakeClass("A", "M", {4});
  auto c = rwtest::MakeClass("C", "M", {4, 8});
  store.Add(a.get());
  store.Add(c.get());
  // The false flag leaves the store with the caller, who destroys it here at scope end;
  // OwnershipOfTheStore shows that true makes the library delete it instead.
  FixtureLibrary library(&store, false);
  const sys::ClassId unknown = sys::ClassId::CreateUnique();

  // ClassesForGuids drops guids the store does not hold and keeps the order of the request: three
  // guids in, two classes out, a then c.
  utl::InterfaceArray<kel::IFixtureClass> found = library.ClassesForGuids({a->guid, unknown, c->guid});
  ASSERT_EQ(found.Count(), 2u);
  EXPECT_EQ(found[0], a.get());
  EXPECT_EQ(found[1], c.get());

  // CreateClass hands back the same object FindClassByGuid finds, and the test releases it.
  kel::IFixtureClass* created = library.CreateClass(c->guid);
  EXPECT_EQ(created, library.FindClassByGuid(c->guid).get());
  created->Release();
  EXPECT_EQ(library.CreateClass(unknown), nullptr);
  // c was added second, so it sits at index 1 after a at index 0.
  EXPECT_EQ(library.ClassById(kel::LibraryFixtureIndex(1)).get(), c.get());

  // c has two modes (4 and 8 channels), so IndexForGuids yields two rows for it, the second
  // carrying mode 1.
  const kel::FixtureIndexList rows = library.IndexForGuids({c->guid});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].GetMode(), 1u);

  // CreateFixture fails for a guid the store lacks and for mode 2 of c, which has only modes 0 and
  // 1.
  EXPECT_FALSE(library.CreateFixture(unknown));
  EXPECT_TRUE(library.CreateFixture(c->guid, 1));
  EXPECT_FALSE(library.CreateFixture(c->guid, 2));
  EXPECT_EQ(library.CreateFixtures(0, 3).Count(), 3u);

  std::ostringstream list;
  // Each line is the guid's text followed by the class name, or by nothing for an unknown guid,
  // and ends in "\r\n".
  library.WriteGuidNameList({a->guid, unknown}, list);
  EXPECT_EQ(list.str(), std::string(a->guid.AsString()) + "A\r\n" + unknown.AsString() + "\r\n");
}

TEST(FixtureLibraryTest, OwnershipOfTheStore) {
  struct CountingStore : MemBasedFixtureStore {
    explicit CountingStore(int& alive) : mAlive(alive) { ++mAlive; }
    ~CountingStore() override { --mAlive; }
    int& mAlive;
  };
  int alive = 0;
  auto* owned = new CountingStore(alive);
  { FixtureLibrary library(owned, true); }
  // The owned store died with the library, bringing the count from 1 back to 0.
  EXPECT_EQ(alive, 0);
  CountingStore kept(alive);
  { FixtureLibrary library(&kept, false); }
  // The kept store outlives its library, so the count stays at 1 until the end of the test.
  EXPECT_EQ(alive, 1);
}

TEST(FixtureLibraryTest, MemoryLibrarySavesAndLoads) {
  const std::string path = rw::test::TestHome() + "/memlib.db";
  kel::MemoryFixtureLib library;
  library.Add(rwtest::MakeClass("Spot", "Acme", {4}).get());
  std::string error;
  ASSERT_TRUE(library.SaveFile(path, error)) << error;
  kel::MemoryFixtureLib other;
  EXPECT_FALSE(other.LoadFile(path));
  // The reloaded memory library's store holds the one class that was saved.
  EXPECT_EQ(other.MemoryStore().Count(), 1u);
  std::remove(path.c_str());
}

TEST(SafeFileNameTest, KeepsNamesInsideTheirFolder) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Spot 300", "Spot 300"},
      {"../../etc/passwd", "_.._etc_passwd"},
      {"..", ""},
      {". hidden", "hidden"},
      {"a/b\\c:d", "a_b_c_d"},
      {"", ""},
      {std::string("x\0y", 3), "x_y"},
  };
  // Path separators, colons and NUL become "_", and leading dots and spaces are dropped, so
  // "../../etc/passwd" becomes "_.._etc_passwd" and ".." becomes empty.
  for (const auto& [in, out] : cases) EXPECT_EQ(kel::SafeFileName(in), out) << in;
  // Longer names are cut to 200 characters.
  EXPECT_EQ(kel::SafeFileName(std::string(300, 'a')).size(), 200u);
}

TEST(ExportClassesAsTwfixTest, WritesNamedFilesAndAnswersMissingGuids) {
  const std::filesystem::path folder = std::filesystem::path(rw::test::TestHome()) / "export";
  std::filesystem::create_directories(folder);
  MemBasedFixtureStore store;
  auto spot = rwtest::MakeClass("../Spot", "Acme", {4});
  auto dots = rwtest::MakeClass("..", "Acme", {4});
  store.Add(spot.get());
  store.Add(dots.get());
  FixtureLibrary library(&store, false);
  const sys::ClassId unknown = sys::ClassId::CreateUnique();
  // Only guids the library cannot find come back; "../Spot" is written as "_Spot.twfix", and "..",
  // whose safe name is empty, is written under its guid's text.
  const std::vector<sys::ClassId> missing =
      kel::ExportClassesAsTwfix(library, {unknown, spot->guid, dots->guid}, folder.string());
  EXPECT_EQ(missing, std::vector<sys::ClassId>{unknown});
  EXPECT_TRUE(std::filesystem::exists(folder / "_Spot.twfix"));
  EXPECT_TRUE(std::filesystem::exists(folder / (std::string(dots->guid.AsString()) + ".twfix")));
  // Exactly the two files land in the folder, and nothing escapes into its parent.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 2);
  EXPECT_FALSE(std::filesystem::exists(folder.parent_path() / "Spot.twfix"));

  std::string error;
  const std::filesystem::path dump = folder / "dump";
  std::filesystem::create_directories(dump);
  // The dump names each file by its position, so Fixture-0 reads back as spot, the class added
  // first.
  EXPECT_TRUE(kel::DumpClassesAsText(library, dump.string(), error)) << error;
  EXPECT_TRUE(std::filesystem::exists(dump / "Fixture-1.txt"));
  auto read = kel::ReadJsonFixtureFile((dump / "Fixture-0.txt").string());
  ASSERT_TRUE(read) << read.Text();
  EXPECT_EQ(read->guid, spot->guid);
  std::filesystem::remove_all(folder);
}

}  // namespace
