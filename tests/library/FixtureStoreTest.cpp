// Ids, index rows and display names of the fixture library.
#include "library/FixtureStore.h"

#include <gtest/gtest.h>

#include "library/LibraryTestSupport.h"
#include "support/TestSupport.h"

namespace {

using kel::FixtureId;
using kel::LibraryFixtureIndex;

TEST(FixtureIdTest, IndexAndModeArithmetic) {
  FixtureId id(LibraryFixtureIndex(5), 2);
  // Value is index times 256 plus mode: 5 * 256 + 2 = 1282.
  EXPECT_EQ(id.Value(), 1282u);
  EXPECT_EQ(FixtureId(1282).Index(), 5u);
  EXPECT_EQ(FixtureId(1282).Mode(), 2u);
  // Every mode byte, 128-255 included, stays with its own index.
  EXPECT_EQ(FixtureId(LibraryFixtureIndex(5), 200).Index(), 5u);
  EXPECT_EQ(FixtureId(LibraryFixtureIndex(5), 200).Mode(), 200u);
  // Mode 255 fills the low byte completely: 1280 + 255 = 1535.
  EXPECT_EQ(FixtureId(LibraryFixtureIndex(5), 255).Value(), 5u * 256 + 255);
  // Sets order by index first, then mode.
  EXPECT_LT(FixtureId(LibraryFixtureIndex(1), 9), FixtureId(LibraryFixtureIndex(2), 0));
}

// An index of 2^56 leaves no room above the 8 mode bits in 64, and the counter sees exactly one
// assertion failure instead of an abort.
TEST(FixtureIdTest, IndexAtOrAbove2To56IsReported) {
  rw::test::AssertionCounter counter;
  (void)FixtureId(LibraryFixtureIndex(1ull << 56), 0);
  EXPECT_EQ(counter.Failures(), 1u);
}

TEST(LibraryFixtureIndexTest, SlotAndLocalId) {
  LibraryFixtureIndex index(2, 7);
  // The slot sits above bit 48 and the local id below it: 2 * 2^48 + 7.
  EXPECT_EQ(index.GetIndex(), 2 * (1ull << 48) + 7);
  EXPECT_EQ(index.Slot(), 2u);
  EXPECT_EQ(index.LocalId(), 7u);
}

TEST(IndexEntryForTest, OneRowPerModeSharingIdAndGuid) {
  auto spot = rwtest::MakeClass("Spot", "Acme", {8, 16, 1}, sys::ClassId::CreateUnique(), 0x11);
  kel::FixtureIndexList rows;
  // IndexEntryFor appends one row per mode, each with the given id 42, its own mode number from 0
  // and the class's flags 0x11.
  kel::IndexEntryFor(spot.get(), rows, 42);
  ASSERT_EQ(rows.size(), 3u);
  for (std::uint8_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[i].Id(), 42u);
    EXPECT_EQ(rows[i].GetMode(), i);
    EXPECT_EQ(rows[i].Rep().GetModeCount(), 3u);
    EXPECT_EQ(rows[i].Rep().GetClassId(), spot->guid);
    EXPECT_EQ(rows[i].GetFlags(), 0x11u);
    EXPECT_EQ(KEP::ToUtf8String(rows[i].Rep().GetManufacturer()), "Acme");
  }
  EXPECT_EQ(rows[1].Rep().GetChannels(), 16u);
  // Each row holds its own Rep, so rows of one class do not share an object.
  EXPECT_NE(&rows[0].Rep(), &rows[1].Rep());

  auto empty = rwtest::MakeClass("Empty", "Acme", {});
  kel::IndexEntryFor(empty.get(), rows, 43);
  // A class with no modes adds no rows, and the list stays at 3.
  EXPECT_EQ(rows.size(), 3u);
}

TEST(FixtureDisplayNameTest, ModePartOnlyForSeveralModes) {
  kel::FixtureIndexList rows;
  kel::IndexEntryFor(rwtest::MakeClass("Spot", "Acme", {8, 16}).get(), rows, 0);
  kel::IndexEntryFor(rwtest::MakeClass("Wash", "Acme", {8}).get(), rows, 1);
  // The mode part appears only when a class has several modes, and it counts from 1 while the
  // rows' modes count from 0.
  EXPECT_EQ(kel::FixtureDisplayName(rows[0].Rep()), "Spot (Mode 1) (Chn = 8)");
  EXPECT_EQ(kel::FixtureDisplayName(rows[1].Rep()), "Spot (Mode 2) (Chn = 16)");
  EXPECT_EQ(kel::FixtureDisplayName(rows[2].Rep()), "Wash (Chn = 8)");
}

}  // namespace
