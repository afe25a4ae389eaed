// Reading a VXF "Channel" element and the queries the converter asks of its commands.
#include <gtest/gtest.h>

#include <sstream>

#include "formats/VxfTestSupport.h"
#include "formats/vxf/VxfFixtureChannel.h"

namespace kel {
namespace {

using test::RefusalOf;
using test::Snippet;

// A command element of the type over the levels, with optional further attributes.
std::string Cmd(const std::string& tag, int start, int end, const std::string& more = "") {
  // Builds a self-closing command element over StartLevel..EndLevel; Cmd("Pan", 0, 9) gives <Pan
  // StartLevel="0" EndLevel="9" /> with a space before "/>" when no further attributes are given.
  return "<" + tag + " StartLevel=\"" + std::to_string(start) + "\" EndLevel=\"" + std::to_string(end) +
         "\" " + more + "/>";
}
// A command over the full 0..255 range that carries a Cell attribute; the channel reads the
// one-based number minus one, so InCell("SetRedLightLevel", 1) serves cell 0 in the queries below.
std::string InCell(const std::string& tag, int cell) {
  return Cmd(tag, 0, 255, "Cell=\"" + std::to_string(cell) + "\"");
}

// Wraps the commands in a Channel element, named "Dimmer" and 8-bit unless other attributes are
// passed, and reads it as the channel at index 4, the value GetIndex reports.
std::unique_ptr<VxfFixtureChannel> Channel(const std::string& body,
                                           const std::string& attributes = R"(Name="Dimmer" Type="8Bit")") {
  const Snippet snippet("<Channel " + attributes + ">" + body + "</Channel>");
  return std::make_unique<VxfFixtureChannel>(4, snippet.Root());
}

// Checks the channel's own attributes and the command list that the later query tests rely on.
TEST(VxfFixtureChannelTest, ReadsNameWidthPartnerAndCommands) {
  const auto channel =
      Channel("\n  " + Cmd("SetShutterClosed", 0, 7) + "\n  " + Cmd("SetShutterOpen", 8, 255) + "\n",
              R"(Name="Shutter" Type="16BitMsb" OsbChannelIndex="6")");
  EXPECT_EQ(channel->GetName(), QStringLiteral("Shutter"));
  EXPECT_EQ(channel->GetIndex(), 4);
  EXPECT_EQ(channel->GetWidth(), VxfFixtureChannel::k16BitMsb);
  // OsbChannelIndex is one-based: "6" is read as 6 - 1 = 5.
  EXPECT_EQ(channel->GetPartnerIndex(), 5);
  ASSERT_EQ(channel->GetCommands().size(), 2u);  // whitespace between commands is no node
  // Commands keep document order: the closed command, read as type 44, comes before the open
  // command, read as type 43.
  EXPECT_EQ(channel->GetCommands()[0]->GetType(), 44);
  EXPECT_EQ(channel->GetCommands()[1]->GetType(), 43);

  // The Type text selects the width, one string per enumerator.
  EXPECT_EQ(Channel("", R"(Name="a" Type="8Bit")")->GetWidth(), VxfFixtureChannel::k8Bit);
  EXPECT_EQ(Channel("", R"(Name="a" Type="16BitLsb")")->GetWidth(), VxfFixtureChannel::k16BitLsb);
  // Without OsbChannelIndex the partner is -1, the same value an index of "0" gives.
  EXPECT_EQ(Channel("", R"(Name="a" Type="8Bit")")->GetPartnerIndex(), -1);
  // The partner is the number minus one, whatever the number; it is checked where it is used.
  EXPECT_EQ(Channel("", R"(Name="a" Type="8Bit" OsbChannelIndex="0")")->GetPartnerIndex(), -1);
  // A text that is no number reads as 0, so "two" also gives 0 - 1 = -1.
  EXPECT_EQ(Channel("", R"(Name="a" Type="8Bit" OsbChannelIndex="two")")->GetPartnerIndex(), -1);
  // No range check is made here: "-4" gives -5 and "900" gives 899; only the converter refuses
  // such partners, and only on channels that use them.
  EXPECT_EQ(Channel("", R"(Name="a" Type="16BitLsb" OsbChannelIndex="-4")")->GetPartnerIndex(), -5);
  EXPECT_EQ(Channel("", R"(Name="a" Type="16BitLsb" OsbChannelIndex="900")")->GetPartnerIndex(), 899);
  // An empty name is accepted, and an empty body gives a channel with no commands.
  EXPECT_TRUE(Channel("", R"(Name="" Type="8Bit")")->GetCommands().empty());
}

// Each malformed Channel must be refused at construction, and the refusal's reason must contain
// the given fragment.
TEST(VxfFixtureChannelTest, MalformedChannelsAreRefused) {
  const struct {
    const char* xml;
    const char* reasonHas;
  } cases[] = {
      {R"(<Channel Name="Tilt" Type="16bitMsb"/>)", "\"Type\" \"16bitMsb\""},
      {R"(<Channel Name="Tilt" Type="16 Bit"/>)", "\"Type\""},
      {R"(<Channel Type="8Bit"/>)", "\"Name\" is missing"},
      {R"(<Channel Name="Tilt"/>)", "\"Type\" is missing"},
      {R"(<Channel Name="Tilt" Type="8Bit"><!-- tilt --><Tilt StartLevel="0" EndLevel="255"/></Channel>)",
       "not a command element"},
      {R"(<Channel Name="Tilt" Type="8Bit">tilt</Channel>)", "not a command element"},
      {R"(<Channel Name="Tilt" Type="8Bit"><Tilt StartLevel="0"/></Channel>)", "\"EndLevel\" is missing"},
  };
  for (const auto& c : cases) {
    const Snippet snippet(c.xml);
    // The constructor does the whole read, so building a temporary is enough to reach every
    // refusal; RefusalOf returns the reason text that is searched.
    const std::string reason = RefusalOf([&] { VxfFixtureChannel(0, snippet.Root()); });
    // Only a fragment is compared, so the rest of the reason's wording can change without failing
    // the test.
    EXPECT_NE(reason.find(c.reasonHas), std::string::npos) << c.xml << "\nreason: " << reason;
  }
}

// Type queries on four channels: none, two types, one Pan command and two Pan commands, where Pan
// is read as type 65.
TEST(VxfFixtureChannelTest, TypeQueries) {
  const auto empty = Channel("");
  const auto mixed = Channel(Cmd("SetIrisLevel", 0, 127) + Cmd("SetLightIntensityLevel", 128, 255));
  const auto single = Channel(Cmd("Pan", 0, 255));
  const auto twoPans = Channel(Cmd("Pan", 0, 127) + Cmd("Pan", 128, 255));

  // On an empty channel, "has" is false and "all" is vacuously true, while IsUniform and
  // IsSingleCommandOfType both need at least one command.
  EXPECT_FALSE(empty->HasCommandOfType(65));
  EXPECT_TRUE(empty->AllCommandsOfType(65));
  EXPECT_FALSE(empty->IsUniform());
  EXPECT_FALSE(empty->IsSingleCommandOfType(65));

  // One of the two commands is of type 0, so "has" holds and "all" does not.
  EXPECT_TRUE(mixed->HasCommandOfType(0));
  EXPECT_FALSE(mixed->AllCommandsOfType(0));
  EXPECT_FALSE(mixed->IsUniform());

  EXPECT_TRUE(single->IsSingleCommandOfType(65));
  EXPECT_FALSE(single->IsSingleCommandOfType(66));
  // Two Pan commands over different ranges still count as uniform, but not as a single command.
  EXPECT_TRUE(twoPans->IsUniform());
  EXPECT_TRUE(twoPans->AllCommandsOfType(65));
  EXPECT_FALSE(twoPans->IsSingleCommandOfType(65));

  // One command falls in class 2, the other in no class, so class 0 counts none.
  EXPECT_EQ(mixed->CountInCommandClass(2), 1u);
  EXPECT_EQ(mixed->CountInCommandClass(0), 0u);
  // A class number of 9 is refused instead of counted.
  RefusalOf([&] { mixed->CountInCommandClass(9); });
  // The histogram covers every command: one in class 2 and one in the kNoCommandClass bucket, two
  // in all.
  const ClassHistogram counts = mixed->GetClassHistogram();
  EXPECT_EQ(counts[2], 1u);
  EXPECT_EQ(counts[kNoCommandClass], 1u);
}

TEST(VxfFixtureChannelTest, CellQueries) {
  // Cells 1, 1 and 2 read as 0, 0 and 1: Cells keeps every command in order with duplicates, and
  // DistinctCellCount counts two.
  const auto cells001 =
      Channel(InCell("SetRedLightLevel", 1) + InCell("SetRedLightLevel", 1) + InCell("SetRedLightLevel", 2));
  EXPECT_EQ(cells001->DistinctCellCount(), 2u);
  EXPECT_EQ(cells001->Cells(), (std::vector<std::int32_t>{0, 0, 1}));
  // CoversCells(n) needs every cell 0..n-1 present: 0 and 1 are there, so 2 holds; 2 is absent, so
  // 3 fails.
  EXPECT_TRUE(cells001->CoversCells(2));
  EXPECT_FALSE(cells001->CoversCells(3));

  // Commands without Cell share one "no cell" value, which counts as one distinct cell but covers
  // no real cell, and asking for their Cells is refused.
  const auto noCells = Channel(Cmd("SetRedLightLevel", 0, 9) + Cmd("SetRedLightLevel", 10, 19));
  EXPECT_EQ(noCells->DistinctCellCount(), 1u);
  EXPECT_FALSE(noCells->CoversCells(1));
  EXPECT_NE(RefusalOf([&] { noCells->Cells(); }).find("no \"Cell\""), std::string::npos);

  // Order does not matter: cells 2, 0 and 1 cover 3, also cover fewer (2), and cover 0 vacuously.
  const auto cells201 = Channel(InCell("SetBlueLightLevel", 3) + InCell("SetBlueLightLevel", 1) +
                                InCell("SetBlueLightLevel", 2));
  EXPECT_TRUE(cells201->CoversCells(3));
  EXPECT_TRUE(cells201->CoversCells(2));
  EXPECT_TRUE(cells201->CoversCells(0));
  EXPECT_FALSE(cells201->CoversCells(2147483647));  // a cell count from the file, answered at once
  // CoversExactlyCells(6, 3) also requires every command to be of type 6 and no cell outside 0..2;
  // here all three commands are SetBlueLightLevel.
  EXPECT_TRUE(cells201->CoversExactlyCells(6, 3));
  EXPECT_FALSE(cells201->CoversExactlyCells(6, 2));  // cell 2 is beyond 0..1
  EXPECT_FALSE(cells201->CoversExactlyCells(5, 3));  // another type
  // Cells 0 and 1 leave cell 2 uncovered.
  const auto cells01 = Channel(InCell("SetBlueLightLevel", 1) + InCell("SetBlueLightLevel", 2));
  EXPECT_FALSE(cells01->CoversCells(3));
  EXPECT_FALSE(cells01->CoversExactlyCells(6, 3));
  // A command without a cell spoils coverage even though cell 0 is present.
  const auto withoutCell = Channel(InCell("SetBlueLightLevel", 1) + Cmd("SetBlueLightLevel", 0, 9));
  EXPECT_FALSE(withoutCell->CoversCells(1));
  EXPECT_FALSE(withoutCell->CoversExactlyCells(6, 1));

  // CoversCells is refused when the commands mix types (blue and red here).
  const auto mixed = Channel(InCell("SetBlueLightLevel", 1) + InCell("SetRedLightLevel", 1));
  RefusalOf([&] { mixed->CoversCells(1); });

  // "Cell" 0 reads as no cell; a negative "Cell" is a cell below -1, outside every 0..n-1.
  const auto cellZero = Channel(InCell("SetBlueLightLevel", 0) + InCell("SetBlueLightLevel", 1));
  // Cell 0 becomes "no cell", so this behaves like the channel without a cell above.
  EXPECT_FALSE(cellZero->CoversCells(1));
  EXPECT_NE(RefusalOf([&] { Channel(InCell("SetBlueLightLevel", 0))->SingleCell(); }).find("no \"Cell\""),
            std::string::npos);
  // Cells -2, 1 and 2 read as -3, 0 and 1: 0..1 are covered, so CoversCells(2) holds, but -3
  // breaks the exact check.
  const auto negative = Channel(InCell("SetBlueLightLevel", -2) + InCell("SetBlueLightLevel", 1) +
                                InCell("SetBlueLightLevel", 2));
  EXPECT_TRUE(negative->CoversCells(2));
  EXPECT_FALSE(negative->CoversCells(3));
  EXPECT_FALSE(negative->CoversExactlyCells(6, 2));
  EXPECT_EQ(negative->Cells(), (std::vector<std::int32_t>{-3, 0, 1}));
  EXPECT_EQ(Channel(InCell("SetBlueLightLevel", -2))->SingleCell(), -3);

  // SingleCell needs exactly one command with a cell: 7 gives 6, while no cell, two commands or no
  // commands are refused.
  EXPECT_EQ(Channel(InCell("SetLightIntensityLevel", 7))->SingleCell(), 6);
  RefusalOf([&] { Channel(Cmd("SetLightIntensityLevel", 0, 255))->SingleCell(); });
  RefusalOf([&] { cells01->SingleCell(); });
  RefusalOf([&] { Channel("")->SingleCell(); });
}

// Wheel-index queries; wheel(0) leaves WheelIndex out, and every other index is one-based, so
// wheel(1) names wheel 0.
TEST(VxfFixtureChannelTest, WheelIndexes) {
  // Shutter-mode wheel commands, which CommonWheelIndex accepts but FrameWheelIndex does not.
  const auto wheel = [](int index) {
    return Cmd("SetWheelShutterMode", 0, 9, index == 0 ? "" : "WheelIndex=\"" + std::to_string(index) + "\"");
  };
  // Frame-mode wheel commands, the only kind that lets FrameWheelIndex answer true in the cases
  // below.
  const auto frame = [](int index) {
    return Cmd("SetWheelFrameMode", 0, 9, "WheelIndex=\"" + std::to_string(index) + "\"");
  };
  // Per case: the expected CommonWheelIndex and FrameWheelIndex results, and the index both write.
  const struct {
    const char* name;
    std::string body;
    bool common;
    bool frame;
    std::int32_t index;
  } cases[] = {
      {"wheels 0, 0 and none", wheel(1) + wheel(1) + wheel(0), true, false, 0},
      {"wheels 0 and 1", wheel(1) + wheel(2), false, false, 0},
      {"non-wheel commands are ignored", wheel(2) + Cmd("Pan", 0, 9) + wheel(2), true, false, 1},
      {"first command no wheel command", Cmd("Pan", 0, 9) + wheel(1), false, false, -1},
      {"no commands", "", false, false, -1},
      {"frame commands of one wheel", frame(3) + frame(3), true, true, 2},
      {"frame commands of two wheels", frame(3) + frame(1), false, false, 2},
      {"frame and other wheel commands", frame(3) + wheel(3), true, false, 2},
  };
  for (const auto& c : cases) {
    const auto channel = Channel(c.body);
    // Seeding 99 shows that, in every case listed, each query writes the index even when it
    // answers false: -1 when the first command is no wheel command or there are none, otherwise
    // the first command's wheel.
    std::int32_t index = 99;
    EXPECT_EQ(channel->CommonWheelIndex(index), c.common) << c.name;
    EXPECT_EQ(index, c.index) << c.name;
    index = 99;
    // FrameWheelIndex is true only when every wheel command is frame mode and on one wheel; a
    // shutter-mode command on the same wheel makes it false while CommonWheelIndex stays true.
    EXPECT_EQ(channel->FrameWheelIndex(index), c.frame) << c.name;
    EXPECT_EQ(index, c.index) << c.name;
  }
}

TEST(VxfFixtureChannelTest, MidLevel) {
  // Two SetShutterOpen ranges: 200..255 comes before 0..9 in the document.
  const auto channel =
      Channel(Cmd("SetShutterClosed", 0, 7) + Cmd("SetShutterOpen", 200, 255) + Cmd("SetShutterOpen", 0, 9));
  std::uint8_t level = 0;
  // The first command of type 43 gives the level: (200 + 255) / 2 = 227 with integer division; the
  // later 0..9 range, with midpoint 4, is not used.
  EXPECT_TRUE(channel->MidLevel(43, level));
  EXPECT_EQ(level, 227);
  // No strobe command (type 46) is present, so false is returned.
  EXPECT_FALSE(channel->MidLevel(46, level));
  // A range of 0..1023 has midpoint 511, which keeps only its low byte, 255, in the 8-bit level.
  EXPECT_TRUE(Channel(Cmd("SetIrisLevel", 0, 1023))->MidLevel(34, level));
  EXPECT_EQ(level, 511 & 0xFF);  // kept in 8 bits
}

// Shutter values keep the closed, open and strobe ranges, four in all, and drop the flash command
// and the Pan command.
TEST(VxfFixtureChannelTest, ShutterValues) {
  const auto channel = Channel(
      Cmd("SetShutterClosed", 0, 7) + Cmd("SetShutterOpen", 8, 15) + Cmd("DoShutterFlash", 16, 31) +
      Cmd("SetShutterStrobe", 32, 127, R"(ToStartLevelRate="1.5" ToEndLevelRate="0.5")") +
      Cmd("SetShutterStrobe", 128, 255, R"(ToStartLevelRate="2" ToEndLevelRate="0.5")") + Cmd("Pan", 0, 255));
  const AttributeValues values = channel->ShutterValues();
  ASSERT_TRUE(values);
  EXPECT_EQ(values->GetName().Len(), 0);
  ASSERT_EQ(values->GetCount(), 4u);
  const struct {
    std::uint16_t low, high;
    std::int32_t command;
    bool inverted;
  } expected[] = {{0, 7, 44, false}, {8, 15, 43, false}, {32, 127, 46, true}, {128, 255, 46, false}};
  for (std::uint32_t i = 0; i < 4; ++i) {
    const AttrValueRange& range = (*values)[i];
    EXPECT_EQ(range.GetDmxLow(), expected[i].low);
    EXPECT_EQ(range.GetDmxHigh(), expected[i].high);
    EXPECT_EQ(range.GetCommand(), expected[i].command);
    EXPECT_EQ(range.IsInverted(), expected[i].inverted) << i;
    EXPECT_FALSE(range.HasColour());
    EXPECT_EQ(range.GetDescription().Len(), 0);
  }
  // Without a strobe only the closed and open ranges remain; the flash range is still dropped.
  EXPECT_EQ(
      Channel(Cmd("SetShutterClosed", 0, 7) + Cmd("SetShutterOpen", 8, 15) + Cmd("DoShutterFlash", 16, 31))
          ->ShutterValues()
          ->GetCount(),
      2u);
}

// A wheel at index 0 with the slots Open (white), Red and Blue, used by WheelValues below.
VxfWheel ThreeSlotWheel() {
  VxfWheel wheel;
  wheel.mIndex = 0;
  for (const auto& [name, colour] :
       {std::pair{"Open", QColor(255, 255, 255)}, std::pair{"Red", QColor(255, 0, 0)},
        std::pair{"Blue", QColor(0, 0, 255)}}) {
    VxfWheelSlot slot;
    slot.mName = QString::fromLatin1(name);
    slot.mColour = colour;
    wheel.mSlots.push_back(slot);
  }
  return wheel;
}

// A position command on wheel 1 whose start and end slot positions are given as text; the end
// defaults to "1".
std::string Position(int start, int end, const std::string& from, const std::string& to = "1") {
  return Cmd("SetWheelPosition", start, end,
             "WheelIndex=\"1\" ToStartLevelPosition=\"" + from + "\" ToEndLevelPosition=\"" + to + "\"");
}

TEST(VxfFixtureChannelTest, WheelValues) {
  // Positions 1..1, 1.5..1, 2..2.5 and 3..3, then a speed command.
  const auto channel = Channel(Position(0, 9, "1") + Position(10, 19, "1.5") + Position(20, 29, "2", "2.5") +
                               Position(30, 39, "3", "3") +
                               Cmd("SetWheelSpeed", 40, 49, R"(ToStartLevelSpeed="1" ToEndLevelSpeed="2")"));
  const AttributeValues values = channel->WheelValues(ThreeSlotWheel());
  // Only ranges that stay on one whole slot give values: slot 1 (Open, 0..9) and slot 3 (Blue,
  // 30..39); the speed command gives no value.
  ASSERT_EQ(values->GetCount(), 2u);  // 1.5 and 2..2.5 lie between slots
  EXPECT_EQ(KEP::ToUtf8String((*values)[0].GetDescription()), "Open");
  EXPECT_EQ((*values)[0].GetDmxHigh(), 9);
  // Slot colours come out as 32-bit ARGB, so white is 0xFFFFFFFF and blue 0xFF0000FF.
  EXPECT_EQ((*values)[0].GetColour(), 0xFFFFFFFFu);
  EXPECT_EQ(KEP::ToUtf8String((*values)[1].GetDescription()), "Blue");
  EXPECT_EQ((*values)[1].GetDmxLow(), 30);
  EXPECT_EQ((*values)[1].GetColour(), 0xFF0000FFu);

  // Slot numbers below the first slot or past the last are refused.
  for (const char* position : {"0", "4", "1000"}) {
    const std::string reason =
        RefusalOf([&] { Channel(Position(0, 9, position))->WheelValues(ThreeSlotWheel()); });
    EXPECT_NE(reason.find("names no slot"), std::string::npos) << position;
  }
}

TEST(VxfFixtureChannelTest, CommandTree) {
  // Pan 0..255 contains Pan 0..127 and Tilt 128..255, so the tree gets one top node with two
  // children.
  const auto channel = Channel(Cmd("Pan", 0, 255) + Cmd("Pan", 0, 127) + Cmd("Tilt", 128, 255));
  CommandTreeNode root;
  for (const auto& command : channel->GetCommands()) EXPECT_TRUE(root.Insert(command.get()));
  ASSERT_EQ(root.GetChildren().size(), 1u);
  EXPECT_EQ(root.GetChildren()[0]->GetChildren().size(), 2u);
  // A node with two children is no single chain.
  EXPECT_FALSE(root.GetChildren()[0]->IsSingleChainNode());

  // A wider range inserted later takes the narrower ones in.
  const auto later = Channel(Cmd("Pan", 0, 127) + Cmd("Pan", 128, 255) + Cmd("Pan", 0, 255));
  CommandTreeNode top;
  for (const auto& command : later->GetCommands()) top.Insert(command.get());
  ASSERT_EQ(top.GetChildren().size(), 1u);
  EXPECT_EQ(top.GetChildren()[0]->GetCommand(), later->GetCommands()[2].get());
  EXPECT_EQ(top.GetChildren()[0]->GetChildren().size(), 2u);

  // One command makes a chain of depth 1.
  const auto single = Channel(Cmd("Pan", 0, 255));
  CommandTreeNode one;
  one.Insert(single->GetCommands()[0].get());
  EXPECT_TRUE(one.GetChildren()[0]->IsSingleChainNode());
  EXPECT_EQ(one.GetChildren()[0]->ChainDepth(), 1);
  // A node whose command does not contain the new one refuses it.
  const auto narrow = Channel(Cmd("Pan", 10, 20));
  // A node built on 10..20 cannot hold 0..255, so Insert returns false and adds no child.
  CommandTreeNode narrowNode(narrow->GetCommands()[0].get());
  EXPECT_FALSE(narrowNode.Insert(single->GetCommands()[0].get()));
  EXPECT_TRUE(narrowNode.GetChildren().empty());
}

TEST(VxfFixtureChannelTest, WheelCommandReport) {
  const std::string mode = R"(ToMode="Indexed")";
  // Four SetWheelMode ranges, each inside the one before, make one chain four deep, which the
  // report marks "All depth OK: N".
  const auto channel = Channel(Cmd("SetWheelMode", 0, 255, mode) + Cmd("SetWheelMode", 0, 127, mode) +
                               Cmd("SetWheelMode", 0, 63, mode) + Cmd("SetWheelMode", 0, 31, mode));
  std::ostringstream log;
  // The report is written to the stream; the values returned for this channel hold no range.
  const AttributeValues values = channel->AnalyseWheelCommands(log);
  ASSERT_TRUE(values);
  EXPECT_EQ(values->GetCount(), 0u);
  // Each level of the tree is indented one space more than its parent, inside its own braces.
  EXPECT_EQ(log.str(),
            "Are all wheel mode commands: Y\r\n"
            "All single channel: Y\r\n"
            "All depth OK: N\r\n"
            "/r/n"
            "Root:\r\n"
            " { \r\n"
            " SetWheelMode:\r\n"
            "  { \r\n"
            "  SetWheelMode:\r\n"
            "   { \r\n"
            "   SetWheelMode:\r\n"
            "    { \r\n"
            "    SetWheelMode:\r\n"
            "    } \r\n"
            "   } \r\n"
            "  } \r\n"
            " } \r\n");

  std::ostringstream other;
  // Two ranges that do not overlap become two top nodes of depth one, reported as depth OK; the
  // returned values are not needed here.
  Channel(Cmd("Pan", 0, 127) + Cmd("Tilt", 128, 255))->AnalyseWheelCommands(other);
  EXPECT_EQ(other.str(),
            "Are all wheel mode commands: N\r\n"
            "All single channel: Y\r\n"
            "All depth OK: Y\r\n"
            "/r/n"
            "Root:\r\n"
            " { \r\n"
            " Pan:\r\n"
            " Tilt:\r\n"
            " } \r\n");
}

TEST(VxfFixtureChannelTest, DeeplyNestedRanges) {
  // 2000 nested ranges check that insertion, ChainDepth and the report handle a chain that deep.
  constexpr int kDepth = 2000;
  std::string body;
  // Range i is 0..65535-i, so each one lies strictly inside the one before it: 0..65535, 0..65534,
  // down to 0..63536.
  for (int i = 0; i < kDepth; ++i) body += Cmd("SetWheelMode", 0, 65535 - i, R"(ToMode="Indexed")");
  const auto channel = Channel(body);
  CommandTreeNode root;
  for (const auto& command : channel->GetCommands()) root.Insert(command.get());
  EXPECT_TRUE(root.GetChildren()[0]->IsSingleChainNode());
  EXPECT_EQ(root.GetChildren()[0]->ChainDepth(), kDepth);
  std::ostringstream log;
  channel->AnalyseWheelCommands(log);
  // A node at depth d is indented d spaces, so the deepest one is printed with 2000.
  EXPECT_NE(log.str().find(std::string(kDepth, ' ') + "SetWheelMode:\r\n"), std::string::npos);
}

}  // namespace
}  // namespace kel
