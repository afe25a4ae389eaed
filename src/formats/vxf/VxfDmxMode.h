// One "DmxMode" element of a VXF fixture: name, declared channel count and the channels of its
// layout, with the lookups by command type that the converter uses. Channels are identified by
// their position in the layout, counted from 0.
#pragma once

#include <QDomElement>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "formats/vxf/VxfFixtureChannel.h"

namespace kel {

class VxfDmxMode {
 public:
  // Reads the element. Throws XVxfRead ("ASSERT failed") when "Name" or "DmxChannels" is missing,
  // a child of the first "ChannelLayout" is not an element named exactly "Channel", a channel is
  // malformed, or a channel's "OsbChannelIndex" names no channel of the layout.
  explicit VxfDmxMode(const QDomElement& element);
  VxfDmxMode(const VxfDmxMode&) = delete;
  VxfDmxMode& operator=(const VxfDmxMode&) = delete;

  const QString& GetName() const { return mName; }
  // "DmxChannels" as declared; not compared with the channels read.
  std::int32_t GetDmxChannelCount() const { return mDmxChannelCount; }
  const std::vector<std::unique_ptr<VxfFixtureChannel>>& GetChannels() const { return mChannels; }
  // The channel at a position; throws "ASSERT failed" for a position outside the layout.
  const VxfFixtureChannel& GetChannel(std::int32_t position) const;

  std::vector<std::int32_t> ChannelsWithType(std::int32_t type) const;
  std::vector<const VxfFixtureChannel*> ChannelPtrsWithType(std::int32_t type) const;
  // Channels that have the type and only commands of it.
  std::vector<std::int32_t> ChannelsOnlyOfType(std::int32_t type) const;
  std::vector<const VxfFixtureChannel*> SingleCommandChannelsWithType(std::int32_t type) const;
  // True, with the position, when exactly one channel has the type.
  bool FindSoleChannel(std::int32_t type, std::int32_t& position) const;
  // When exactly one channel has the type: the position, and whether that channel is uniform.
  bool FindSoleUniformChannel(std::int32_t type, std::int32_t& position) const;
  // The first channel whose only command has the type and the cell; else position -1 and false.
  // A channel with one command of the type that names no cell throws "ASSERT failed".
  bool FindChannelForCell(std::int32_t type, std::int32_t cell, std::int32_t& position) const;
  // The first channel whose name equals the name exactly.
  bool FindChannelByName(const QString& name, std::int32_t& position) const;
  // The channel must be uniform (else "ASSERT failed"); then its CoversCells(n).
  bool ChannelCoversCells(std::int32_t position, std::int32_t n) const;
  bool SoleChannelForAllCells(std::int32_t type, std::int32_t n, std::int32_t& position) const;
  bool HasSeveralChannelsWithType(std::int32_t type) const;
  // Some intensity, red, green or blue channel addresses more than one and fewer than n cells.
  bool HasPartialCellChannels(std::int32_t n) const;
  bool HasAuxColourCommands() const;
  // The number of intensity channels equals n.
  bool TypeChannelCountIs(std::int32_t n) const;
  bool ChannelOnlyOfType(std::int32_t position, std::int32_t type) const;
  bool ChannelIsUniform(std::int32_t position) const;
  bool ChannelMidLevel(std::int32_t position, std::int32_t type, std::uint8_t& level) const;
  // True, with the class, when the channel's commands fall in exactly one command class
  // (commands in no class are not counted).
  bool ChannelPureClass(std::int32_t position, int& commandClass) const;

 private:
  // The channels that pass the test, in layout order.
  std::vector<const VxfFixtureChannel*> ChannelsWhere(
      const std::function<bool(const VxfFixtureChannel&)>& test) const;
  static std::vector<std::int32_t> PositionsOf(const std::vector<const VxfFixtureChannel*>& channels);

  QString mName;
  std::int32_t mDmxChannelCount = 0;
  std::vector<std::unique_ptr<VxfFixtureChannel>> mChannels;
};

}  // namespace kel
