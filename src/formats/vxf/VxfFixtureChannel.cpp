// Reading a VXF channel and answering the converter's questions about its commands.
#include "formats/vxf/VxfFixtureChannel.h"

#include <iterator>
#include <set>
#include <string>

#include "formats/vxf/VxfError.h"
#include "formats/vxf/VxfXml.h"
#include "kep/string/KEPString.h"

namespace kel {

namespace {

// Every type number from wheel frame mode to wheel frame speed, both included, counts as a
// wheel-frame type.
bool IsWheelFrameType(std::int32_t type) {
  return type >= vxfcmd::kSetWheelFrameMode && type <= vxfcmd::kSetWheelFrameSpeed;
}

}  // namespace

VxfFixtureChannel::VxfFixtureChannel(std::int32_t index, const QDomElement& element) : mIndex(index) {
  // The index is widened before adding 1, so an index at the top of the int32 range cannot
  // overflow. Messages use the one-based number, so index 0 reads "channel 1".
  const std::string position = "channel " + std::to_string(static_cast<long long>(index) + 1);
  mName = vxf::RequiredAttribute(element, "Name", position);
  const std::string what = position + " " + vxf::Quote(mName);
  const QString type = vxf::RequiredAttribute(element, "Type", what);
  // The comparison is case-sensitive, so "8bit" or "16bitmsb" fall through to the error.
  if (type == QLatin1String("8Bit")) {
    mWidth = k8Bit;
  } else if (type == QLatin1String("16BitLsb")) {
    mWidth = k16BitLsb;
  } else if (type == QLatin1String("16BitMsb")) {
    mWidth = k16BitMsb;
  } else {
    ThrowVxfError(what + ": \"Type\" " + vxf::Quote(type) + " is not \"8Bit\", \"16BitLsb\" or \"16BitMsb\"");
  }
  // Checked where the partner is used as a position (the conversion of a 16-bit channel).
  mPartnerIndex = vxf::OneBasedIndex(element, "OsbChannelIndex");
  for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
    // Any non-element child, such as a text or comment node among the commands, is refused.
    // Commands keep document order, which the first-command queries depend on.
    if (!child.isElement()) ThrowVxfError(what + ": holds a node that is not a command element");
    mCommands.push_back(VxfChannelCommandFactory(child));
  }
}

bool VxfFixtureChannel::HasCommandOfType(std::int32_t type) const {
  for (const auto& command : mCommands) {
    if (command->GetType() == type) return true;
  }
  return false;
}

bool VxfFixtureChannel::AllCommandsOfType(std::int32_t type) const {
  for (const auto& command : mCommands) {
    // This is true for a channel with no commands, so callers that need at least one command pair
    // it with HasCommandOfType or use IsUniform.
    if (command->GetType() != type) return false;
  }
  return true;
}

bool VxfFixtureChannel::IsUniform() const {
  // The emptiness test runs first so front() is never called on an empty list; an empty channel is
  // therefore not uniform.
  return !mCommands.empty() && AllCommandsOfType(mCommands.front()->GetType());
}

bool VxfFixtureChannel::IsSingleCommandOfType(std::int32_t type) const {
  return mCommands.size() == 1 && mCommands.front()->GetType() == type;
}

std::int32_t VxfFixtureChannel::SingleCell() const {
  if (mCommands.size() != 1) {
    ThrowVxfError("channel " + vxf::Quote(mName) + " has " + std::to_string(mCommands.size()) +
                  " commands where one command with a cell is expected");
  }
  const std::int32_t cell = mCommands.front()->GetCell();
  if (cell == kNoCell) ThrowVxfError("channel " + vxf::Quote(mName) + ": its command names no \"Cell\"");
  return cell;
}

std::vector<std::int32_t> VxfFixtureChannel::Cells() const {
  std::vector<std::int32_t> cells;
  cells.reserve(mCommands.size());
  for (const auto& command : mCommands) {
    if (command->GetCell() == kNoCell) {
      ThrowVxfError("channel " + vxf::Quote(mName) + ": a " + command->GetName().toStdString() +
                    " command names no \"Cell\"");
    }
    cells.push_back(command->GetCell());
  }
  return cells;
}

std::size_t VxfFixtureChannel::DistinctCellCount() const {
  std::set<std::int32_t> cells;
  // kNoCell is inserted like any other cell, so commands naming no cell add one to the count;
  // cells 0, 0, 1 and none give 3.
  for (const auto& command : mCommands) cells.insert(command->GetCell());
  return cells.size();
}

bool VxfFixtureChannel::CoversCells(std::int32_t n) const {
  if (!IsUniform()) ThrowVxfError("channel " + vxf::Quote(mName) + " mixes command types");
  std::set<std::int32_t> cells;
  for (const auto& command : mCommands) {
    // A single command without a cell makes the answer false even when the other commands cover
    // 0..n-1.
    if (command->GetCell() == kNoCell) return false;
    cells.insert(command->GetCell());
  }
  // 0..n-1 all occur exactly when n of the distinct cells lie in [0, n); counted without a loop
  // over n, which comes from the file. Cells below -1 (from a negative "Cell") are not among them.
  if (n <= 0) return true;
  const auto first = cells.lower_bound(0);
  // For example, cells {-3, 0, 1, 2, 5} with n = 3: lower_bound(0) finds 0 and lower_bound(3)
  // finds 5, and the three members between them equal n, so the result is true. Cells {0, 2, 5}
  // give a distance of 2 and false.
  return std::distance(first, cells.lower_bound(n)) == n;
}

bool VxfFixtureChannel::CoversExactlyCells(std::int32_t type, std::int32_t n) const {
  if (!HasCommandOfType(type) || !IsUniform()) return false;
  // For n = 3, cells {0, 1, 2} pass. Cells {0, 2, 3} have three members and a least of 0, but
  // their greatest is 3, so they fail. Repeated cells 0, 1, 1 leave two members and fail.
  std::set<std::int32_t> cells;
  for (const auto& command : mCommands) {
    // Any negative cell, kNoCell included, refuses the channel.
    if (command->GetCell() < 0) return false;
    cells.insert(command->GetCell());
  }
  // The set is exactly 0..n-1 when it has n members, the least 0 and the greatest n-1.
  return n > 0 && cells.size() == static_cast<std::size_t>(n) && *cells.begin() == 0 &&
         *cells.rbegin() == n - 1;
}

std::uint32_t VxfFixtureChannel::CountInCommandClass(int commandClass) const {
  std::uint32_t count = 0;
  for (const auto& command : mCommands) {
    if (command->IsInCommandClass(commandClass)) ++count;
  }
  return count;
}

ClassHistogram VxfFixtureChannel::GetClassHistogram() const {
  ClassHistogram counts{};
  // Each command adds one to the bin of its type's class, so a channel of three focus commands
  // puts 3 in the focus bin.
  for (const auto& command : mCommands) ++counts[CommandClassOfType(command->GetType())];
  return counts;
}

bool VxfFixtureChannel::CommonWheelIndex(std::int32_t& index) const {
  index = -1;
  if (mCommands.empty()) return false;
  // Only the first command sets the index; when it is not a wheel command the index stays -1.
  if (const auto* wheel = dynamic_cast<const ChannelWheelCommand*>(mCommands.front().get())) {
    index = wheel->GetWheelIndex();
  }
  for (std::size_t i = 1; i < mCommands.size(); ++i) {
    const auto* wheel = dynamic_cast<const ChannelWheelCommand*>(mCommands[i].get());
    // Later non-wheel commands, and wheel commands with index -1, are ignored. Wheel indices 2,
    // -1, 2 give true with 2; indices 2 then 3 give false. A non-wheel first command followed by a
    // wheel on 1 gives false, since 1 differs from -1.
    if (wheel && wheel->GetWheelIndex() != -1 && wheel->GetWheelIndex() != index) return false;
  }
  return true;
}

bool VxfFixtureChannel::FrameWheelIndex(std::int32_t& index) const {
  // CommonWheelIndex runs first, so index is written even when a non-frame command then makes the
  // result false.
  const bool common = CommonWheelIndex(index);
  for (const auto& command : mCommands) {
    if (!IsWheelFrameType(command->GetType())) return false;
  }
  return common;
}

bool VxfFixtureChannel::MidLevel(std::int32_t type, std::uint8_t& level) const {
  for (const auto& command : mCommands) {
    if (command->GetType() != type) continue;
    // The two levels are summed as unsigned and halved with truncation, so 100 and 201 give 150.
    // Only the first command of the type is used.
    const unsigned middle = (unsigned{command->GetStartLevel()} + command->GetEndLevel()) / 2;
    level = static_cast<std::uint8_t>(middle);
    return true;
  }
  return false;
}

AttributeValues VxfFixtureChannel::ShutterValues() const {
  AttributeValues values = AttributeValues::Create();
  for (const auto& command : mCommands) {
    const std::int32_t type = command->GetType();
    if (type != vxfcmd::kSetShutterOpen && type != vxfcmd::kSetShutterClosed &&
        type != vxfcmd::kSetShutterStrobe) {
      // Commands of any type other than open, closed or strobe are left out of the list.
      continue;
    }
    AttrValueRange range(KEP::String(), command->GetStartLevel(), command->GetEndLevel());
    range.SetCommand(type);
    // The cast picks out strobe commands only; open and closed ranges keep the range's default
    // invert setting.
    if (const auto* strobe = dynamic_cast<const ChannelShutterStrobeCommand*>(command.get())) {
      // A strobe that runs from one flash per second down to none reads as inverted.
      range.SetInvert(strobe->GetStartRateWhole() == 1 && strobe->GetEndRateWhole() == 0);
    }
    values.AddRange(range);
  }
  return values;
}

AttributeValues VxfFixtureChannel::WheelValues(const VxfWheel& wheel) const {
  AttributeValues values = AttributeValues::Create();
  for (const auto& command : mCommands) {
    const auto* position = dynamic_cast<const SetWheelPosititionCommand*>(command.get());
    // A command that is not a position command object, or that carries another type, is skipped.
    if (!position || command->GetType() != vxfcmd::kSetWheelPosition) continue;
    // Positions that fall between slots are skipped and add no range.
    if (position->HasPartialPosition()) continue;
    // Wheel positions count from 1, so position 3 selects mSlots[2]. On a two-slot wheel that
    // position throws, as does position 0 (slot -1). The arithmetic is done in 64 bits so
    // positions at the int32 limits cannot wrap.
    const std::int64_t slot = std::int64_t{position->GetStartPositionWhole()} - 1;
    if (slot < 0 || slot >= static_cast<std::int64_t>(wheel.mSlots.size())) {
      ThrowVxfError("channel " + vxf::Quote(mName) + ": wheel position " +
                    std::to_string(position->GetStartPositionWhole()) + " names no slot of a wheel with " +
                    std::to_string(wheel.mSlots.size()) + " slots");
    }
    const VxfWheelSlot& target = wheel.mSlots[static_cast<std::size_t>(slot)];
    // The range is named after the target slot and carries that slot's colour as an RGB value.
    values.AddRange(AttrValueRange(KEP::ToKepString(target.mName), command->GetStartLevel(),
                                   command->GetEndLevel(), target.mColour.rgb()));
  }
  return values;
}

AttributeValues VxfFixtureChannel::AnalyseWheelCommands(std::ostream& log) const {
  CommandTreeNode root;
  // Every command is inserted, so the top level ends up holding the ranges that no other command
  // contains.
  for (const auto& command : mCommands) root.Insert(command.get());

  const auto& top = root.GetChildren();
  // A tree with no commands starts false; otherwise any top-level command of another type clears
  // the flag.
  bool allWheelMode = !top.empty();
  for (const auto& node : top) {
    if (node->GetCommand()->GetType() != vxfcmd::kSetWheelMode) allWheelMode = false;
  }
  bool allSingle = true;
  bool allDepthOk = true;
  // The chain checks run only when every top command is a wheel-mode one; otherwise both flags
  // stay true and print "Y". A top node whose single chain is three nodes or longer clears
  // allDepthOk.
  if (allWheelMode) {
    for (const auto& node : top) {
      if (!node->IsSingleChainNode()) {
        allSingle = false;
      } else if (node->ChainDepth() >= 3) {
        allDepthOk = false;
      }
    }
  }
  const auto yesNo = [](bool yes) { return yes ? "Y" : "N"; };
  log << "Are all wheel mode commands: " << yesNo(allWheelMode) << "\r\n";
  log << "All single channel: " << yesNo(allSingle) << "\r\n";
  log << "All depth OK: " << yesNo(allDepthOk) << "\r\n";
  log << "/r/n";
  root.Print(log, 0);
  // The value list is returned empty, so the report written to the log is the only result.
  return AttributeValues::Create();
}

// The tree is walked without recursion, so that a channel with thousands of nested ranges cannot
// exhaust the stack.
CommandTreeNode::~CommandTreeNode() {
  // Each popped node has its children moved onto the list and its own vector cleared before it
  // goes out of scope. Its destructor therefore finds nothing to free, and no recursion happens.
  std::vector<std::unique_ptr<CommandTreeNode>> pending = std::move(mChildCommands);
  while (!pending.empty()) {
    std::unique_ptr<CommandTreeNode> node = std::move(pending.back());
    pending.pop_back();
    for (auto& child : node->mChildCommands) pending.push_back(std::move(child));
    node->mChildCommands.clear();
  }
}

bool CommandTreeNode::Insert(const ChannelCommand* command) {
  // A command outside this node's range is refused before anything changes.
  if (mCommand && !mCommand->Contains(*command)) return false;
  CommandTreeNode* node = this;
  // At each level the walk descends into the first child whose command contains the new one,
  // stopping when no child does. For example, inserting 20-30 under a root whose child 0-100 holds
  // 10-50 ends at the 10-50 node.
  for (bool descended = true; descended;) {
    descended = false;
    for (const auto& child : node->mChildCommands) {
      if (child->mCommand->Contains(*command)) {
        node = child.get();
        descended = true;
        break;
      }
    }
  }
  auto added = std::make_unique<CommandTreeNode>(command);
  std::vector<std::unique_ptr<CommandTreeNode>> kept;
  // Children that the new command contains move under it and the rest stay. The new node is then
  // appended after the kept siblings, so sibling order follows insertion order, not level order.
  for (auto& child : node->mChildCommands) {
    (command->Contains(*child->mCommand) ? added->mChildCommands : kept).push_back(std::move(child));
  }
  kept.push_back(std::move(added));
  node->mChildCommands = std::move(kept);
  return true;
}

bool CommandTreeNode::IsSingleChainNode() const {
  // The walk goes down while a node has exactly one child, and the result is true only if it ends
  // at a leaf. A → B → leaf is true; A → B where B has two children is false.
  const CommandTreeNode* node = this;
  while (node->mChildCommands.size() == 1) node = node->mChildCommands.front().get();
  return node->mChildCommands.empty();
}

int CommandTreeNode::ChainDepth() const {
  // This counts the same walk: a chain of node, child and grandchild, each with at most one child,
  // gives 3, and a leaf alone gives 1.
  int depth = 1;
  for (const CommandTreeNode* node = this; node->mChildCommands.size() == 1;
       node = node->mChildCommands.front().get()) {
    ++depth;
  }
  return depth;
}

void CommandTreeNode::Print(std::ostream& out, int depth) const {
  struct Step {
    const CommandTreeNode* node;
    int depth;
    bool close;  // write the closing brace of the node's children
  };
  const auto blanks = [&out](int count) { out << std::string(static_cast<std::size_t>(count), ' '); };
  // An explicit stack of steps replaces recursion. A close step is pushed beneath the children, so
  // the closing brace is written after all of them.
  std::vector<Step> steps{{this, depth, false}};
  while (!steps.empty()) {
    const Step step = steps.back();
    steps.pop_back();
    if (step.close) {
      blanks(step.depth + 1);
      out << "} \r\n";
      continue;
    }
    blanks(step.depth);
    if (step.node->mCommand) {
      out << step.node->mCommand->GetName().toLatin1().constData();
    } else {
      out << "Root";
    }
    out << ":\r\n";
    const auto& children = step.node->mChildCommands;
    if (children.empty()) continue;
    blanks(step.depth + 1);
    out << "{ \r\n";
    steps.push_back({step.node, step.depth, true});
    // Children are pushed in reverse so that the first child is popped, and printed, first.
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
      steps.push_back({child->get(), step.depth + 1, false});
    }
  }
}

}  // namespace kel
