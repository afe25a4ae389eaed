// Reading a VXF "DmxMode" element and finding its channels by command type.
#include <gtest/gtest.h>

#include "formats/VxfTestSupport.h"
#include "formats/vxf/VxfDmxMode.h"

namespace kel {
namespace {

using test::RefusalOf;
using test::Snippet;

// A cell of 0 omits the Cell attribute, which gives a command without cell.
std::string CellCmd(const std::string& tag, int start, int end, int cell = 0) {
  return "<" + tag + " StartLevel=\"" + std::to_string(start) + "\" EndLevel=\"" + std::to_string(end) +
         "\"" + (cell > 0 ? " Cell=\"" + std::to_string(cell) + "\"" : "") + "/>";
}
// Channels are always 8Bit. The last argument adds raw attributes, each with its own leading
// space.
std::string Chan(const std::string& name, const std::string& commands, const std::string& more = "") {
  return "<Channel Name=\"" + name + "\" Type=\"8Bit\"" + more + ">" + commands + "</Channel>";
}
// The declared DmxChannels count is written independently of how many channels follow.
std::string Mode(const std::string& channels, int declared = 0) {
  return "<DmxMode Name=\"Std\" DmxChannels=\"" + std::to_string(declared) + "\">\n<ChannelLayout>\n" +
         channels + "\n</ChannelLayout>\n</DmxMode>";
}

std::unique_ptr<VxfDmxMode> Read(const std::string& xml) {
  const Snippet snippet(xml);
  return std::make_unique<VxfDmxMode>(snippet.Root());
}

// A three-cell bar: one dimmer for all cells, a red/green/blue triple per cell, pan, two tilt
// channels, a shutter with open, closed and strobe, an iris and intensity channel, and fog.
std::unique_ptr<VxfDmxMode> Bar() {
  // Channel 0 dims cells 1 to 3. The colour triples then take positions 1 to 9, three per cell, so
  // cell 3's red is at 7 and its green at 8.
  std::string channels = Chan("Dimmer", CellCmd("SetLightIntensityLevel", 0, 255, 1) +
                                            CellCmd("SetLightIntensityLevel", 0, 255, 2) +
                                            CellCmd("SetLightIntensityLevel", 0, 255, 3));
  for (int cell = 1; cell <= 3; ++cell) {
    channels += Chan("Red", CellCmd("SetRedLightLevel", 0, 255, cell)) +
                Chan("Green", CellCmd("SetGreenLightLevel", 0, 255, cell)) +
                Chan("Blue", CellCmd("SetBlueLightLevel", 0, 255, cell));
  }
  channels += Chan("Pan", CellCmd("Pan", 0, 255));                                                       // 10
  channels += Chan("Tilt", CellCmd("Tilt", 0, 255));                                                     // 11
  channels += Chan("Tilt fine", CellCmd("Tilt", 0, 127) + CellCmd("SetTiltSpeed", 128, 255));            // 12
  channels += Chan("Shutter", CellCmd("SetShutterClosed", 0, 7) + CellCmd("SetShutterOpen", 200, 255));  // 13
  channels +=
      Chan("Iris", CellCmd("SetIrisLevel", 0, 127) + CellCmd("SetLightIntensityLevel", 128, 255));  // 14
  channels += Chan("Fog", CellCmd("SetAuxColor3LightLevel", 0, 255));                               // 15
  // The declared count and the actual layout both have 16 channels.
  return Read(Mode(channels, 16));
}

TEST(VxfDmxModeTest, ReadsNameCountAndLayout) {
  const auto mode = Bar();
  EXPECT_EQ(mode->GetName(), QStringLiteral("Std"));
  EXPECT_EQ(mode->GetDmxChannelCount(), 16);
  ASSERT_EQ(mode->GetChannels().size(), 16u);
  // Each channel's index is its position in the layout, counted from 0.
  for (std::int32_t i = 0; i < 16; ++i) EXPECT_EQ(mode->GetChannels()[i]->GetIndex(), i);
  EXPECT_EQ(mode->GetChannel(15).GetName(), QStringLiteral("Fog"));
  // Positions outside the layout, above or below, are refused.
  RefusalOf([&] { mode->GetChannel(16); });
  RefusalOf([&] { mode->GetChannel(-1); });

  // Only the first "ChannelLayout" counts; without one the mode has no channels.
  const auto twoLayouts = Read(R"(<DmxMode Name="A" DmxChannels="x"><Other/><ChannelLayout>)" +
                               Chan("One", "") + "</ChannelLayout><ChannelLayout>" + Chan("Two", "") +
                               Chan("Three", "") + "</ChannelLayout></DmxMode>");
  EXPECT_EQ(twoLayouts->GetChannels().size(), 1u);
  EXPECT_EQ(twoLayouts->GetDmxChannelCount(), 0);  // no number reads as 0
}

TEST(VxfDmxModeTest, ModeWithoutLayoutFindsNothing) {
  const auto mode = Read(R"(<DmxMode Name="Empty" DmxChannels="3"/>)");
  EXPECT_TRUE(mode->GetChannels().empty());
  // FindSoleChannel leaves a missed position as it was, but FindChannelForCell sets it to -1. With
  // no channels, TypeChannelCountIs(0) holds.
  std::int32_t position = 7;
  EXPECT_TRUE(mode->ChannelsWithType(0).empty());
  EXPECT_FALSE(mode->FindSoleChannel(0, position));
  EXPECT_FALSE(mode->FindSoleUniformChannel(65, position));
  EXPECT_FALSE(mode->FindChannelForCell(0, 0, position));
  EXPECT_EQ(position, -1);
  EXPECT_FALSE(mode->FindChannelByName(QStringLiteral("Fog"), position));
  EXPECT_FALSE(mode->HasSeveralChannelsWithType(46));
  EXPECT_FALSE(mode->HasPartialCellChannels(3));
  EXPECT_FALSE(mode->HasAuxColourCommands());
  EXPECT_TRUE(mode->TypeChannelCountIs(0));
}

TEST(VxfDmxModeTest, MalformedModesAreRefused) {
  const struct {
    std::string xml;
    const char* reasonHas;
  } cases[] = {
      {R"(<DmxMode DmxChannels="1"/>)", "\"Name\" is missing"},
      {R"(<DmxMode Name="A"/>)", "\"DmxChannels\" is missing"},
      {R"(<DmxMode Name="A" DmxChannels="1"><ChannelLayout><!-- first -->)" + Chan("D", "") +
           "</ChannelLayout></DmxMode>",
       "node 1 of \"ChannelLayout\""},
      {R"(<DmxMode Name="A" DmxChannels="1"><ChannelLayout>)" + Chan("D", "") +
           "<channel Name=\"E\" Type=\"8Bit\"/></ChannelLayout></DmxMode>",
       "node 2 of \"ChannelLayout\""},
      {R"(<DmxMode Name="A" DmxChannels="1"><ChannelLayout>)" + Chan("D", "") +
           "loose text</ChannelLayout></DmxMode>",
       "node 2 of \"ChannelLayout\""},
      {Mode("<Channel Name=\"Tilt\" Type=\"16BITMSB\"/>"), "\"Type\""},
      {Mode(Chan("Red", "<SetRedLightLevel StartLevel=\"0\"/>")), "\"EndLevel\" is missing"},
  };
  for (const auto& c : cases) {
    const Snippet snippet(c.xml);
    const std::string reason = RefusalOf([&] { VxfDmxMode mode(snippet.Root()); });
    EXPECT_NE(reason.find(c.reasonHas), std::string::npos) << c.xml << "\nreason: " << reason;
  }
}

// Partners and cells are read as the number minus one and not checked against the layout when
// the mode is read: a partner is checked where the conversion uses it as a position.
TEST(VxfDmxModeTest, OneBasedValuesAreNotCheckedWhenRead) {
  // An OsbChannelIndex of 3 reads as partner 2 and -4 as -5. Cell="0" reads as kNoCell.
  const auto mode = Read(Mode(Chan("Tilt", CellCmd("Tilt", 0, 255), R"( OsbChannelIndex="3")") +
                              Chan("Tilt fine", CellCmd("Tilt", 0, 255), R"( OsbChannelIndex="-4")") +
                              Chan("Red", "<SetRedLightLevel StartLevel=\"0\" EndLevel=\"9\" Cell=\"0\"/>")));
  EXPECT_EQ(mode->GetChannel(0).GetPartnerIndex(), 2);
  EXPECT_EQ(mode->GetChannel(1).GetPartnerIndex(), -5);
  EXPECT_EQ(mode->GetChannel(2).GetCommands().front()->GetCell(), kNoCell);
  // "Cell" 0 is no cell: the lookup by cell meets it as a command without cell.
  std::int32_t position = 7;
  // Looking up red for cell 0 meets the cell-less command first and is refused instead of skipping
  // it.
  EXPECT_NE(RefusalOf([&] { mode->FindChannelForCell(4, 0, position); }).find("no \"Cell\""),
            std::string::npos);
  // The layout has three channels, so position 3 is refused.
  EXPECT_NE(RefusalOf([&] { mode->GetChannel(3); }).find("no channel at position 3"), std::string::npos);
}

TEST(VxfDmxModeTest, PartnersInsideTheLayoutAreKept) {
  // Partners 2 and 1 become positions 1 and 0, pointing at each other.
  const auto mode = Read(Mode(Chan("Pan", CellCmd("Pan", 0, 255), R"( OsbChannelIndex="2")") +
                              Chan("Pan fine", CellCmd("Pan", 0, 255), R"( OsbChannelIndex="1")")));
  EXPECT_EQ(mode->GetChannel(0).GetPartnerIndex(), 1);
  EXPECT_EQ(mode->GetChannel(1).GetPartnerIndex(), 0);
}

TEST(VxfDmxModeTest, LookupsByType) {
  const auto mode = Bar();
  // The iris channel (14) also carries intensity. It counts as having type 0 but not as only of
  // type 0.
  EXPECT_EQ(mode->ChannelsWithType(0), (std::vector<std::int32_t>{0, 14}));
  EXPECT_EQ(mode->ChannelsOnlyOfType(0), (std::vector<std::int32_t>{0}));
  EXPECT_EQ(mode->ChannelsWithType(66), (std::vector<std::int32_t>{11, 12}));
  const auto pointers = mode->ChannelPtrsWithType(4);
  ASSERT_EQ(pointers.size(), 3u);
  // Type 4 is in the three red channels, and the third one, cell 3's red, sits at position 7.
  EXPECT_EQ(pointers[2]->GetIndex(), 7);
  EXPECT_EQ(mode->SingleCommandChannelsWithType(4).size(), 3u);
  // The dimmer has three commands and channel 14 has two, so no single-command channel has type 0.
  EXPECT_TRUE(mode->SingleCommandChannelsWithType(0).empty());

  std::int32_t position = -7;
  EXPECT_TRUE(mode->FindSoleChannel(65, position));
  EXPECT_EQ(position, 10);
  position = -7;
  EXPECT_FALSE(mode->FindSoleChannel(66, position));
  EXPECT_EQ(position, -7);  // set only when found
  EXPECT_TRUE(mode->FindSoleUniformChannel(65, position));
  EXPECT_FALSE(mode->FindSoleUniformChannel(66, position));  // two tilt channels, one of them pure
  // This search answers false yet leaves the position at 13, the one shutter channel.
  EXPECT_FALSE(mode->FindSoleUniformChannel(43, position));  // the shutter channel mixes types
  EXPECT_EQ(position, 13);

  // Cells are counted from 0 here, so cell 2 is the third cell, whose green is at 8. Cell 3 does
  // not exist and sets -1.
  EXPECT_TRUE(mode->FindChannelForCell(5, 2, position));
  EXPECT_EQ(position, 8);
  EXPECT_FALSE(mode->FindChannelForCell(5, 3, position));
  EXPECT_EQ(position, -1);
  EXPECT_TRUE(mode->FindChannelByName(QStringLiteral("Tilt fine"), position));
  EXPECT_EQ(position, 12);
  // Name lookup is case-sensitive.
  EXPECT_FALSE(mode->FindChannelByName(QStringLiteral("fog"), position));

  EXPECT_FALSE(mode->SoleChannelForAllCells(65, 0, position));  // the pan command names no cell
  EXPECT_FALSE(mode->SoleChannelForAllCells(0, 3, position));   // two channels dim
  EXPECT_FALSE(mode->SoleChannelForAllCells(4, 3, position));   // three red channels
  EXPECT_TRUE(mode->HasSeveralChannelsWithType(66));
  EXPECT_FALSE(mode->HasSeveralChannelsWithType(43));
  EXPECT_TRUE(mode->HasAuxColourCommands());
  EXPECT_TRUE(mode->TypeChannelCountIs(2));
  EXPECT_FALSE(mode->TypeChannelCountIs(1));
  EXPECT_FALSE(mode->HasPartialCellChannels(3));
  EXPECT_TRUE(mode->HasPartialCellChannels(4));  // the dimmer serves 3 of 4 cells

  // Channel 12 also holds SetTiltSpeed, so only channel 11 is purely type 66. The dimmer's three
  // commands share one type, which makes it uniform.
  EXPECT_TRUE(mode->ChannelOnlyOfType(11, 66));
  EXPECT_FALSE(mode->ChannelOnlyOfType(12, 66));
  EXPECT_TRUE(mode->ChannelIsUniform(0));
  std::uint8_t level = 0;
  // The shutter open range is 200 to 255, and (200 + 255) / 2 = 227.5 truncates to 227.
  EXPECT_TRUE(mode->ChannelMidLevel(13, 43, level));
  EXPECT_EQ(level, 227);
  // Position 99 is outside the 16-channel layout.
  RefusalOf([&] { mode->ChannelOnlyOfType(99, 0); });
}

TEST(VxfDmxModeTest, CellCoverage) {
  // The cells are listed out of order yet still cover cells 1 to 3, but not four cells.
  const auto dimmer = Read(Mode(Chan("Dimmer", CellCmd("SetLightIntensityLevel", 0, 255, 3) +
                                                   CellCmd("SetLightIntensityLevel", 0, 255, 1) +
                                                   CellCmd("SetLightIntensityLevel", 0, 255, 2))));
  std::int32_t position = -1;
  EXPECT_TRUE(dimmer->SoleChannelForAllCells(0, 3, position));
  EXPECT_EQ(position, 0);
  EXPECT_FALSE(dimmer->SoleChannelForAllCells(0, 4, position));
  EXPECT_TRUE(dimmer->ChannelCoversCells(0, 3));

  const auto mixed = Bar();
  // Channel 13's shutter commands name no cell, so a coverage question about them is refused.
  RefusalOf([&] { mixed->ChannelCoversCells(13, 1); });
}

TEST(VxfDmxModeTest, ChannelForCellNeedsCellsOnSingleCommands) {
  // The cell 1 red comes first in the layout, so the cell 0 lookup succeeds before reaching the
  // cell-less channel. Asking for cell 1 reaches that channel and is refused.
  const auto mode = Read(Mode(Chan("Red 1", CellCmd("SetRedLightLevel", 0, 255, 1)) +
                              Chan("Red", CellCmd("SetRedLightLevel", 0, 255))));
  std::int32_t position = -1;
  EXPECT_TRUE(mode->FindChannelForCell(4, 0, position));  // found before the channel without cell
  const std::string reason = RefusalOf([&] { mode->FindChannelForCell(4, 1, position); });
  EXPECT_NE(reason.find("no \"Cell\""), std::string::npos) << reason;
}

TEST(VxfDmxModeTest, PureClass) {
  const auto mode = Bar();
  int commandClass = -1;
  // Commands without class do not spoil a channel here. Intensity is ignored and the iris gives
  // class 2.
  EXPECT_TRUE(mode->ChannelPureClass(14, commandClass));  // iris and intensity: intensity has no class
  EXPECT_EQ(commandClass, 2);
  EXPECT_TRUE(mode->ChannelPureClass(13, commandClass));
  EXPECT_EQ(commandClass, 5);
  commandClass = -1;
  // The dimmer has no class at all, so the answer is false and commandClass stays -1.
  EXPECT_FALSE(mode->ChannelPureClass(0, commandClass));
  EXPECT_EQ(commandClass, -1);

  // SetLampOn and Macro fall into two different classes, so the channel has no pure class.
  const auto twoClasses = Read(Mode(Chan("Lamp", CellCmd("SetLampOn", 0, 127) + CellCmd("Macro", 128, 255))));
  EXPECT_FALSE(twoClasses->ChannelPureClass(0, commandClass));
}

}  // namespace
}  // namespace kel
