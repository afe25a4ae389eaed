// The editor's integrity report, byte for byte.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "editor/EditorTestSupport.h"
#include "editor/data/Fixture.h"

namespace {

using rwtest::MakeAttribute;
using rwtest::MakeCell;
using rwtest::MakeList;

// A named fixture with one mode of the given name and stored channel count.
std::unique_ptr<Fe::Fixture> NamedFixture(const char* modeName, int channelCount,
                                          std::vector<std::vector<Fe::Attribute>> cells) {
  // A name and a manufacturer are set so that only mode and cell lines appear in the report.
  auto fixture = std::make_unique<Fe::Fixture>("owner");
  fixture->SetName(KEP::String("Par"));
  fixture->SetManufacturer(KEP::String("Velmora"));
  auto* mode = new Fe::Mode(KEP::String(std::string(modeName)));
  // A stored count of 0 makes the checks derive the count from the cells, as the fine-channel
  // cases show.
  mode->mChannelCount = channelCount;
  for (auto& attributes : cells) mode->AddCell(MakeCell("c", std::move(attributes)));
  fixture->AddMode(mode);
  return fixture;
}

// Type 2 on channel 1 needs a wheel; giving it its own ranges removes the undefined-wheels line
// but not the wheel-not-found line.
Fe::Attribute WheelAttribute(const char* ref, bool ownRanges) {
  Fe::Attribute attribute = MakeAttribute(2, 1, 1);
  attribute.SetWheelRef(KEP::String(ref));
  if (ownRanges) attribute.GetValues() = MakeList({{0, 10}});
  return attribute;
}

// The lines a one-mode fixture writes around its cells' own lines.
std::string OneMode(const std::string& cells, const char* mode, bool pass) {
  // The cell lines sit between the mode header and the mode's verdict, and every line ends in
  // CRLF.
  return "Checking Mode index: 1\r\n" + cells + "\r\nMode 1 (" + mode + "): " + (pass ? "Pass" : "Fail") +
         "\r\n\r\n";
}

// Each cell section begins with a blank line and then its one-based cell number.
const std::string kCell1 = "\r\nCell: 1\r\n";

struct ReportCase {
  const char* what;
  std::function<std::unique_ptr<Fe::Fixture>()> make;
  bool passes;
  std::string report;
};

TEST(IntegrityReport, ByteExact) {
  const std::string fineLine =
      "Attribute Fine channel greater than availabe for mode's number of channels\r\n";
  const ReportCase cases[] = {
      {"nothing at all", [] { return std::make_unique<Fe::Fixture>("owner"); }, false,
       "Fixture has no name!\r\nFixture has no manufacturer!\r\nFixture has no modes!\r\n"},
      {"one clean mode", [] { return NamedFixture("Main", 0, {{MakeAttribute(1, 1, 0)}}); }, true,
       OneMode(kCell1, "Main", true)},
      {"attribute without channels", [] { return NamedFixture("Main", 4, {{MakeAttribute(1, 0, -1)}}); },
       false,
       OneMode(kCell1 + "Cell has undefined attributes\r\nAttribute Number of Channels error\r\n"
                        "Attribute Course channel undefined (specified as 0)\r\n",
               "Main", false)},
      {"fine channel beyond a stored count",
       [] { return NamedFixture("Main", 4, {{MakeAttribute(4, 2, 3, 4)}}); }, false,
       OneMode(kCell1 + fineLine, "Main", false)},
      {"fine channel inside a derived count",
       [] { return NamedFixture("Main", 0, {{MakeAttribute(4, 2, 3, 4)}}); }, true,
       OneMode(kCell1, "Main", true)},
      {"coarse channel beyond a stored count",
       [] { return NamedFixture("Main", 2, {{MakeAttribute(1, 1, 2)}}); }, false,
       OneMode(kCell1 + "Attribute Course channel greater than availabe for mode's number of channels\r\n",
               "Main", false)},
      {"same type twice",
       [] {
         // Two attributes of type 1 in one cell produce the duplicate line once.
         return NamedFixture("Main", 0, {{MakeAttribute(1, 1, 0), MakeAttribute(1, 1, 1)}});
       },
       false, OneMode(kCell1 + "Cell has multiple attributes with same type\r\n", "Main", false)},
      {"two pairs of duplicates",
       [] {
         // Types 1 and 3 are each doubled, so the duplicate line appears twice, once per doubled
         // type.
         return NamedFixture("Main", 0,
                             {{MakeAttribute(1, 1, 0), MakeAttribute(3, 1, 1), MakeAttribute(1, 1, 2),
                               MakeAttribute(3, 1, 3)}});
       },
       false,
       OneMode(kCell1 + "Cell has multiple attributes with same type\r\nCell has multiple attributes with "
                        "same type\r\n",
               "Main", false)},
      {"two types on one channel across cells",
       [] {
         // Cell 2's fine channel 0 is also cell 1's coarse channel, so the overlap line follows
         // the last cell header.
         return NamedFixture("Main", 0, {{MakeAttribute(1, 1, 0)}, {MakeAttribute(3, 2, 1, 0)}});
       },
       false, OneMode(kCell1 + "\r\nCell: 2\r\nERROR: Overlapping channels!\r\n", "Main", false)},
      {"wheel attribute without wheel", [] { return NamedFixture("Main", 0, {{WheelAttribute("", false)}}); },
       false, OneMode(kCell1 + "Cell has undefined wheels\r\n", "Main", false)},
      {"wheel attribute whose reference names no wheel, without ranges",
       [] { return NamedFixture("Main", 0, {{WheelAttribute("Gone", false)}}); }, false,
       OneMode(kCell1 + "Cell has undefined wheels\r\nAttribute wheel not found: Gone\r\n", "Main", false)},
      {"wheel attribute with own ranges whose reference names no wheel",
       [] { return NamedFixture("Main", 0, {{WheelAttribute("Gone", true)}}); }, false,
       OneMode(kCell1 + "Attribute wheel not found: Gone\r\n", "Main", false)},
      {"wheel attribute naming a wheel",
       [] {
         // A wheel named Colours is added, so the reference resolves and the mode passes.
         auto fixture = NamedFixture("Main", 0, {{WheelAttribute("Colours", false)}});
         Fe::AttributeValuesList wheel(0, 255);
         wheel.SetName(KEP::String("Colours"));
         fixture->AddWheel(wheel);
         return fixture;
       },
       true, OneMode(kCell1, "Main", true)},
      {"channels beyond the universe",
       [] {
         // Coarse 600 and fine 512 both fail, so 512 already counts as beyond the last channel.
         return NamedFixture("Main", 0, {{MakeAttribute(1, 1, 600), MakeAttribute(4, 2, 0, 512)}});
       },
       false,
       OneMode(kCell1 + "Attribute Course channel beyond DMX channel 512\r\n"
                        "Attribute Fine channel beyond DMX channel 512\r\n",
               "Main", false)},
      {"empty mode", [] { return NamedFixture("", 0, {}); }, false,
       OneMode("Mode name is empty!\r\nMode has no cells!\r\n", "", false)},
      {"cell without attributes", [] { return NamedFixture("Main", 0, {{}}); }, false,
       OneMode(kCell1 + "Cell has no attributes\r\n", "Main", false)},
      {"failed cell does not stop the next; mode name as UTF-8",
       [] {
         // Coarse -1 fails in both cells, and the second cell is still checked; the report writes
         // é as its two UTF-8 bytes.
         return NamedFixture("Modé", 0, {{MakeAttribute(1, 1, -1)}, {MakeAttribute(3, 1, -1)}});
       },
       false,
       OneMode(kCell1 +
                   "Cell has undefined attributes\r\nAttribute Course channel undefined (specified as 0)\r\n"
                   "\r\nCell: 2\r\n"
                   "Cell has undefined attributes\r\nAttribute Course channel undefined (specified as 0)\r\n",
               "Mod\xC3\xA9", false)},
  };
  // For each case the return value, the exact report text and IsValid must agree.
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::unique_ptr<Fe::Fixture> fixture = c.make();
    std::ostringstream out;
    EXPECT_EQ(fixture->CheckIntegrity(out), c.passes);
    EXPECT_EQ(out.str(), c.report);
    EXPECT_EQ(fixture->IsValid(), c.passes);
  }
}

// The first mode fails on its cell, so its overlap is not tested; the second is still checked.
TEST(IntegrityReport, LaterModesAreCheckedAfterAFailedOne) {
  // Mode A's type 2 attribute has no wheel reference, so its cell fails before any overlap search,
  // even though both attributes use channel 0.
  auto fixture = NamedFixture("A", 0, {{MakeAttribute(1, 1, 0), MakeAttribute(2, 1, 0)}});
  auto* second = new Fe::Mode(KEP::String("B"));
  second->AddCell(MakeCell("c", {MakeAttribute(1, 1, 0)}));
  fixture->AddMode(second);
  std::ostringstream out;
  EXPECT_FALSE(fixture->CheckIntegrity(out));
  EXPECT_EQ(out.str(),
            "Checking Mode index: 1\r\n\r\nCell: 1\r\nCell has undefined wheels\r\n"
            "\r\nMode 1 (A): Fail\r\n\r\n"
            "Checking Mode index: 2\r\n\r\nCell: 1\r\n\r\nMode 2 (B): Pass\r\n\r\n");
}

TEST(IntegrityReport, OverlapSearch) {
  // Each case pairs the attributes of a single cell with whether that cell's channels overlap.
  const struct {
    std::vector<Fe::Attribute> attributes;
    bool overlaps;
  } cases[] = {
      {{MakeAttribute(1, 1, 0), MakeAttribute(2, 1, 1)}, false},
      {{MakeAttribute(1, 2, 0, 1), MakeAttribute(2, 1, 1)}, true},
      {{MakeAttribute(1, 1, 3), MakeAttribute(2, 1, 3, 3)}, true},
      {{MakeAttribute(1, 1, 3, 4), MakeAttribute(2, 1, 4)}, false},   // a fine channel counts only for two
      {{MakeAttribute(1, 0, 3), MakeAttribute(2, 1, 3)}, false},      // no channel count, no channel
      {{MakeAttribute(1, 1, 900), MakeAttribute(2, 1, 900)}, false},  // outside the universe, never indexed
  };
  for (const auto& c : cases) {
    Fe::Mode mode(KEP::String("m"));
    // Each case gets a fresh one-cell mode, so only its own attributes are searched.
    mode.AddCell(MakeCell("c", c.attributes));
    EXPECT_EQ(mode.HasOverlappingChannels(), c.overlaps);
  }
}

}  // namespace
