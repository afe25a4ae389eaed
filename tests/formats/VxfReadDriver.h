// Reads a VXF "DmxMode" or "Channel" element and asks every query of the result, as the data-file
// tests and the fuzz target do. Refusals (XVxfRead) are the only failures allowed.
#pragma once

#include <QDomElement>
#include <sstream>

#include "formats/vxf/VxfDmxMode.h"
#include "formats/vxf/VxfError.h"

namespace kel::test {

// Runs a query that may refuse; a refusal is an answer.
template <typename Call>
void Ask(Call&& call) {
  try {
    call();
  } catch (const XVxfRead&) {
  }
}

inline VxfWheel DriverWheel() {
  VxfWheel wheel;
  for (int i = 0; i < 3; ++i) {
    VxfWheelSlot slot;
    slot.mName = QStringLiteral("Slot %1").arg(i + 1);
    slot.mColour = QColor::fromRgb(0x10 * i, 0x20, 0x30);
    wheel.mSlots.push_back(slot);
  }
  return wheel;
}

inline void AskChannel(const VxfFixtureChannel& channel) {
  std::int32_t index = 0;
  std::uint8_t level = 0;
  for (std::int32_t type = 0; type <= 89; ++type) {
    channel.HasCommandOfType(type);
    channel.AllCommandsOfType(type);
    channel.IsSingleCommandOfType(type);
    channel.MidLevel(type, level);
    Ask([&] { channel.CoversExactlyCells(type, 2); });
  }
  channel.IsUniform();
  channel.DistinctCellCount();
  channel.GetClassHistogram();
  channel.CommonWheelIndex(index);
  channel.FrameWheelIndex(index);
  for (int commandClass = 0; commandClass < kNumberCommandClasses; ++commandClass) {
    channel.CountInCommandClass(commandClass);
  }
  Ask([&] { channel.SingleCell(); });
  Ask([&] { channel.Cells(); });
  Ask([&] { channel.CoversCells(3); });
  channel.ShutterValues();
  Ask([&] { channel.WheelValues(DriverWheel()); });
  std::ostringstream log;
  channel.AnalyseWheelCommands(log);
  for (const auto& command : channel.GetCommands()) command->GetName();
}

inline void AskMode(const VxfDmxMode& mode) {
  std::int32_t position = 0;
  std::uint8_t level = 0;
  for (std::int32_t type = 0; type <= 89; ++type) {
    mode.ChannelsWithType(type);
    mode.ChannelPtrsWithType(type);
    mode.ChannelsOnlyOfType(type);
    mode.SingleCommandChannelsWithType(type);
    mode.FindSoleChannel(type, position);
    mode.FindSoleUniformChannel(type, position);
    mode.HasSeveralChannelsWithType(type);
    for (std::int32_t cell = 0; cell < 3; ++cell) Ask([&] { mode.FindChannelForCell(type, cell, position); });
    Ask([&] { mode.SoleChannelForAllCells(type, 3, position); });
  }
  mode.FindChannelByName(QStringLiteral("Fog"), position);
  mode.HasPartialCellChannels(3);
  mode.HasAuxColourCommands();
  mode.TypeChannelCountIs(1);
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(mode.GetChannels().size()); ++i) {
    int commandClass = 0;
    mode.ChannelPureClass(i, commandClass);
    mode.ChannelIsUniform(i);
    mode.ChannelOnlyOfType(i, 0);
    mode.ChannelMidLevel(i, 43, level);
    Ask([&] { mode.ChannelCoversCells(i, 2); });
    AskChannel(mode.GetChannel(i));
  }
}

// Reads the element as a DMX mode or a channel (by its tag) and asks everything. Throws XVxfRead
// when the reader refuses the element; false when the tag is neither.
inline bool ReadAndAsk(const QDomElement& element) {
  if (element.tagName() == QLatin1String("DmxMode")) {
    const VxfDmxMode mode(element);
    AskMode(mode);
    return true;
  }
  if (element.tagName() == QLatin1String("Channel")) {
    const VxfFixtureChannel channel(0, element);
    AskChannel(channel);
    return true;
  }
  return false;
}

}  // namespace kel::test
