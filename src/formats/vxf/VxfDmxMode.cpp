// Reading a VXF DMX mode and finding its channels by command type.
#include "formats/vxf/VxfDmxMode.h"

#include <string>

#include "formats/vxf/VxfError.h"
#include "formats/vxf/VxfXml.h"

namespace kel {

// Requires "Name" and "DmxChannels". Each child node of the first "ChannelLayout" then becomes a
// channel numbered by its place, so a channel's GetIndex always equals its slot in mChannels and
// GetChannel(channel.GetIndex()) returns that same channel. A mode without "ChannelLayout" reads
// as a mode with no channels, since the null layout has no first child.
VxfDmxMode::VxfDmxMode(const QDomElement& element) {
  const std::string what = "DmxMode";
  mName = vxf::RequiredAttribute(element, "Name", what);
  const std::string named = what + " " + vxf::Quote(mName);
  mDmxChannelCount = vxf::DecimalOrZero(vxf::RequiredAttribute(element, "DmxChannels", named));

  const QDomElement layout = element.firstChildElement(QStringLiteral("ChannelLayout"));
  std::int32_t index = 0;
  for (QDomNode child = layout.firstChild(); !child.isNull(); child = child.nextSibling(), ++index) {
    if (!child.isElement() || child.toElement().tagName() != QLatin1String("Channel")) {
      // The message counts nodes from 1 while positions count from 0, so the node at position 2 is
      // reported as node 3.
      ThrowVxfError(named + ": node " + std::to_string(index + 1) +
                    " of \"ChannelLayout\" is not a \"Channel\" element");
    }
    mChannels.push_back(std::make_unique<VxfFixtureChannel>(index, child.toElement()));
  }
  // A partner index is checked where it is used as a channel position (GetChannel), so that an
  // 8-bit channel's unused partner refuses nothing.
}

const VxfFixtureChannel& VxfDmxMode::GetChannel(std::int32_t position) const {
  // Both ends are checked, so a negative position (a -1 partner index, or a negative number read
  // from the file) is refused here rather than used as an index.
  if (position < 0 || position >= static_cast<std::int32_t>(mChannels.size())) {
    ThrowVxfError("DmxMode " + vxf::Quote(mName) + " has no channel at position " + std::to_string(position));
  }
  return *mChannels[static_cast<std::size_t>(position)];
}

std::vector<const VxfFixtureChannel*> VxfDmxMode::ChannelsWhere(
    const std::function<bool(const VxfFixtureChannel&)>& test) const {
  // The pointers are owned by mChannels and stay valid only as long as this mode lives.
  std::vector<const VxfFixtureChannel*> channels;
  for (const auto& channel : mChannels) {
    if (test(*channel)) channels.push_back(channel.get());
  }
  return channels;
}

std::vector<std::int32_t> VxfDmxMode::PositionsOf(const std::vector<const VxfFixtureChannel*>& channels) {
  std::vector<std::int32_t> positions;
  positions.reserve(channels.size());
  for (const VxfFixtureChannel* channel : channels) positions.push_back(channel->GetIndex());
  return positions;
}

std::vector<std::int32_t> VxfDmxMode::ChannelsWithType(std::int32_t type) const {
  return PositionsOf(ChannelPtrsWithType(type));
}

std::vector<const VxfFixtureChannel*> VxfDmxMode::ChannelPtrsWithType(std::int32_t type) const {
  return ChannelsWhere([type](const VxfFixtureChannel& channel) { return channel.HasCommandOfType(type); });
}

std::vector<std::int32_t> VxfDmxMode::ChannelsOnlyOfType(std::int32_t type) const {
  return PositionsOf(ChannelsWhere([type](const VxfFixtureChannel& channel) {
    // HasCommandOfType is needed because AllCommandsOfType is true for a channel with no commands;
    // with it, an empty channel is never listed.
    return channel.HasCommandOfType(type) && channel.AllCommandsOfType(type);
  }));
}

std::vector<const VxfFixtureChannel*> VxfDmxMode::SingleCommandChannelsWithType(std::int32_t type) const {
  return ChannelsWhere(
      [type](const VxfFixtureChannel& channel) { return channel.IsSingleCommandOfType(type); });
}

bool VxfDmxMode::FindSoleChannel(std::int32_t type, std::int32_t& position) const {
  // Zero matches and two or more matches both give false, with position left as it was. For
  // example, intensity commands on channels 0 and 3 yield {0, 3} and false.
  const std::vector<std::int32_t> found = ChannelsWithType(type);
  if (found.size() != 1) return false;
  position = found.front();
  return true;
}

bool VxfDmxMode::FindSoleUniformChannel(std::int32_t type, std::int32_t& position) const {
  // This short-circuits, so when a sole channel exists but mixes types the result is false with
  // position already written by FindSoleChannel.
  return FindSoleChannel(type, position) && GetChannel(position).IsUniform();
}

bool VxfDmxMode::FindChannelForCell(std::int32_t type, std::int32_t cell, std::int32_t& position) const {
  for (const auto& channel : mChannels) {
    // The type check comes first, so SingleCell only ever sees a channel with exactly one command;
    // it can then throw only when that command names no cell.
    if (channel->IsSingleCommandOfType(type) && channel->SingleCell() == cell) {
      position = channel->GetIndex();
      return true;
    }
  }
  // Unlike FindChannelByName, a miss here overwrites position with -1.
  position = -1;
  return false;
}

bool VxfDmxMode::FindChannelByName(const QString& name, std::int32_t& position) const {
  for (const auto& channel : mChannels) {
    if (channel->GetName() == name) {
      position = channel->GetIndex();
      return true;
    }
  }
  return false;
}

bool VxfDmxMode::ChannelCoversCells(std::int32_t position, std::int32_t n) const {
  const VxfFixtureChannel& channel = GetChannel(position);
  if (!channel.IsUniform()) {
    ThrowVxfError("DmxMode " + vxf::Quote(mName) + ": channel " + vxf::Quote(channel.GetName()) +
                  " mixes command types");
  }
  return channel.CoversCells(n);
}

bool VxfDmxMode::SoleChannelForAllCells(std::int32_t type, std::int32_t n, std::int32_t& position) const {
  // For example, a sole, uniform red channel whose commands name cells 0, 1, 2 and 3 passes for n
  // = 4, while a second red channel makes the result false before any cell is checked.
  return FindSoleUniformChannel(type, position) && ChannelCoversCells(position, n);
}

bool VxfDmxMode::HasSeveralChannelsWithType(std::int32_t type) const {
  return ChannelsWithType(type).size() > 1;
}

bool VxfDmxMode::HasPartialCellChannels(std::int32_t n) const {
  for (const std::int32_t type : {vxfcmd::kSetLightIntensityLevel, vxfcmd::kSetRedLightLevel,
                                  vxfcmd::kSetGreenLightLevel, vxfcmd::kSetBlueLightLevel}) {
    for (const VxfFixtureChannel* channel : ChannelPtrsWithType(type)) {
      const std::size_t cells = channel->DistinctCellCount();
      // DistinctCellCount counts "no cell" as one value, so a channel addressing a single cell, or
      // none, is never partial. With n = 4, cells {0, 1} make the mode partial while {0, 1, 2, 3}
      // do not.
      if (cells > 1 && static_cast<std::int64_t>(cells) < n) return true;
    }
  }
  return false;
}

bool VxfDmxMode::HasAuxColourCommands() const {
  // Every type number from the first to the fifth aux colour level, both included, counts as an
  // aux colour type.
  for (std::int32_t type = vxfcmd::kSetAuxColor1LightLevel; type <= vxfcmd::kSetAuxColor5LightLevel; ++type) {
    if (!ChannelsWithType(type).empty()) return true;
  }
  return false;
}

// Only intensity channels are counted, whatever type other channels carry.
bool VxfDmxMode::TypeChannelCountIs(std::int32_t n) const {
  return static_cast<std::int64_t>(ChannelsWithType(vxfcmd::kSetLightIntensityLevel).size()) == n;
}

bool VxfDmxMode::ChannelOnlyOfType(std::int32_t position, std::int32_t type) const {
  return GetChannel(position).AllCommandsOfType(type);
}

bool VxfDmxMode::ChannelIsUniform(std::int32_t position) const { return GetChannel(position).IsUniform(); }

bool VxfDmxMode::ChannelMidLevel(std::int32_t position, std::int32_t type, std::uint8_t& level) const {
  return GetChannel(position).MidLevel(type, level);
}

bool VxfDmxMode::ChannelPureClass(std::int32_t position, int& commandClass) const {
  const ClassHistogram counts = GetChannel(position).GetClassHistogram();
  int found = -1;
  for (int c = 0; c < kNumberCommandClasses; ++c) {
    // Empty bins are skipped, and a second non-empty bin ends the search. For example, counts {0,
    // 3, 0, ...} give class 1, {2, 1, ...} give false, and a channel with no commands (all zeros)
    // gives false below.
    if (counts[c] == 0) continue;
    if (found >= 0) return false;
    found = c;
  }
  if (found < 0) return false;
  commandClass = found;
  return true;
}

}  // namespace kel
