// One "Channel" element of a VXF DMX mode: its name, width, 16-bit partner and commands, and the
// questions the converter asks about them.
#pragma once

#include <QDomElement>
#include <QString>
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "fixture/AttrValues.h"
#include "formats/vxf/ChannelCommand.h"
#include "formats/vxf/CommandTypeTable.h"
#include "formats/vxf/VxfWheel.h"

namespace kel {

class VxfFixtureChannel {
 public:
  // Widths of "Type".
  enum Width : std::int32_t {
    k8Bit = 0,      // "8Bit"
    k16BitLsb = 1,  // "16BitLsb": the low, fine byte of a pair
    k16BitMsb = 2,  // "16BitMsb": the high, coarse byte of a pair
  };

  // Reads the element as the channel at `index` of its mode's layout. Throws XVxfRead ("ASSERT
  // failed") when "Name" or "Type" is missing, "Type" is not one of the three widths (exact
  // case), or a child is not a well-formed command. "OsbChannelIndex" is read as a number minus
  // one and checked only where the partner is used.
  VxfFixtureChannel(std::int32_t index, const QDomElement& element);
  VxfFixtureChannel(const VxfFixtureChannel&) = delete;
  VxfFixtureChannel& operator=(const VxfFixtureChannel&) = delete;

  const QString& GetName() const { return mName; }
  std::int32_t GetIndex() const { return mIndex; }
  // The position of the other byte of a 16-bit pair, -1 when the file names none.
  std::int32_t GetPartnerIndex() const { return mPartnerIndex; }
  std::int32_t GetWidth() const { return mWidth; }
  const std::vector<std::unique_ptr<ChannelCommand>>& GetCommands() const { return mCommands; }

  bool HasCommandOfType(std::int32_t type) const;
  // True for a channel without commands.
  bool AllCommandsOfType(std::int32_t type) const;
  // Has commands and all have the first one's type.
  bool IsUniform() const;
  bool IsSingleCommandOfType(std::int32_t type) const;
  // The cell of the only command; throws "ASSERT failed" unless there is exactly one command and
  // it names a cell (not kNoCell). A cell below -1 is handed out as it is: the callers compare it
  // with the cells they look for.
  std::int32_t SingleCell() const;
  // The cells of the commands in order; throws "ASSERT failed" when a command names no cell.
  std::vector<std::int32_t> Cells() const;
  // Distinct cells of the commands, "no cell" counting as one value.
  std::size_t DistinctCellCount() const;
  // Every cell 0 to n-1 occurs (false when a command names no cell; other cells outside 0..n-1 do
  // not matter); throws "ASSERT failed" when the channel is not uniform.
  bool CoversCells(std::int32_t n) const;
  // Has the type, is uniform, and the commands' cells are exactly 0 to n-1.
  bool CoversExactlyCells(std::int32_t type, std::int32_t n) const;
  // Commands whose type is in the class; a class outside 0..8 throws "ASSERT failed".
  std::uint32_t CountInCommandClass(int commandClass) const;
  ClassHistogram GetClassHistogram() const;
  // The first command's wheel index (-1 when it is no wheel command); true when the channel has
  // commands and no later wheel command names another wheel.
  bool CommonWheelIndex(std::int32_t& index) const;
  // As CommonWheelIndex, and every command is a wheel-frame command.
  bool FrameWheelIndex(std::int32_t& index) const;
  // The middle of the first command of the type, in 8 bits; false when there is none.
  bool MidLevel(std::int32_t type, std::uint8_t& level) const;

  // A new value list of the open, closed and strobe ranges.
  AttributeValues ShutterValues() const;
  // A new value list of the whole-slot position commands, named and coloured after the wheel's
  // slots. Throws "ASSERT failed" for a slot number below 0 or past the wheel's slots.
  AttributeValues WheelValues(const VxfWheel& wheel) const;
  // Writes the command tree report to the log; returns a new, empty value list.
  AttributeValues AnalyseWheelCommands(std::ostream& log) const;

 private:
  QString mName;
  std::vector<std::unique_ptr<ChannelCommand>> mCommands;
  std::int32_t mIndex;
  std::int32_t mPartnerIndex = -1;
  std::int32_t mWidth = k8Bit;
};

// A node of the diagnostic command tree, which arranges a channel's commands by level-range
// containment. The root has no command.
class CommandTreeNode {
 public:
  explicit CommandTreeNode(const ChannelCommand* command = nullptr) : mCommand(command) {}
  ~CommandTreeNode();
  CommandTreeNode(const CommandTreeNode&) = delete;
  CommandTreeNode& operator=(const CommandTreeNode&) = delete;

  // Places the command under the deepest node whose command contains it; false when this node's
  // command does not contain it.
  bool Insert(const ChannelCommand* command);
  const ChannelCommand* GetCommand() const { return mCommand; }
  const std::vector<std::unique_ptr<CommandTreeNode>>& GetChildren() const { return mChildCommands; }
  // Following only children, a leaf comes before a node with two or more children.
  bool IsSingleChainNode() const;
  // The nodes on the single chain, this one included.
  int ChainDepth() const;
  // Writes the node and its children at the depth.
  void Print(std::ostream& out, int depth) const;

 private:
  std::vector<std::unique_ptr<CommandTreeNode>> mChildCommands;
  const ChannelCommand* mCommand;
};

}  // namespace kel
