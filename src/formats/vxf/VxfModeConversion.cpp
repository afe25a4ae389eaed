// The builders that turn VXF DMX modes into engine modes with cells and attributes, and the
// per-mode steps they share. A channel is identified by its position in the VXF mode, which is
// also the attribute's DMX offset.
#include <bit>
#include <string>

#include "formats/vxf/VxfError.h"
#include "formats/vxf/VxfFixtureConverter.h"
#include "formats/vxf/VxfXml.h"
#include "kep/string/KEPString.h"

namespace kel {

namespace {

// Attribute types (see the attribute type table).
constexpr std::int32_t kIntensity = 1;
// Only the attribute types the builders here assign directly are named; wheel and command-class
// channels take their types from the WheelTypeAttributeTypes and CommandClassAttributeTypes
// tables.
constexpr std::int32_t kPan = 3;
constexpr std::int32_t kTilt = 4;
constexpr std::int32_t kCyan = 11;
constexpr std::int32_t kMagenta = 12;
constexpr std::int32_t kYellow = 13;
constexpr std::int32_t kRed = 14;
constexpr std::int32_t kGreen = 15;
constexpr std::int32_t kBlue = 16;
constexpr std::int32_t kReset = 20;
constexpr std::int32_t kReset2 = 21;
constexpr std::int32_t kReset3 = 22;
constexpr std::int32_t kStrobe = 41;
constexpr std::int32_t kSmoke = 60;
constexpr std::int32_t kShutter = 64;
constexpr std::int32_t kWhite = 87;
constexpr std::int32_t kAmber = 105;
constexpr std::int32_t kUv = 106;

// "Attribute 1" to "Attribute 4", then 256 to 280: the generic types of leftover channels.
const std::vector<std::int32_t>& LeftoverTypes() {
  // Built once on the first call: 4 + 25 = 29 types, so AddLeftoverChannels can give one mode at
  // most 29 leftover attributes, and a 16-bit pair takes one type for both of its channels.
  static const std::vector<std::int32_t> types = [] {
    std::vector<std::int32_t> built{82, 83, 84, 85};
    for (std::int32_t type = 256; type <= 280; ++type) built.push_back(type);
    return built;
  }();
  return types;
}

// The attribute type of an intensity or colour command type.
std::int32_t LightAttributeType(std::int32_t commandType) {
  // Any command type not listed falls to blue. GroupChannelsByCells passes only its five light
  // types here, so that default is reached only by the blue level.
  switch (commandType) {
    case vxfcmd::kSetLightIntensityLevel:
      return kIntensity;
    case vxfcmd::kSetWhiteLightLevel:
      return kWhite;
    case vxfcmd::kSetRedLightLevel:
      return kRed;
    case vxfcmd::kSetGreenLightLevel:
      return kGreen;
    default:
      return kBlue;
  }
}

// The prefix of every mode error text, so a thrown message names the VXF mode it came from.
std::string ModeName(const VxfDmxMode& mode) { return "DmxMode " + vxf::Quote(mode.GetName()); }

// An engine mode named and sized after the VXF mode.
std::unique_ptr<FixtureModeDefn> NewEngineMode(const VxfDmxMode& mode) {
  // The engine mode is sized from the declared DMX channel count. UnusedChannels later refuses a
  // mode whose laid-out channels differ from that count.
  return std::make_unique<FixtureModeDefn>(KEP::ToKepString(mode.GetName()), mode.GetDmxChannelCount());
}

// A one-channel attribute on channel 0 in a new set: the single-channel and atmospheric fixtures.
std::unique_ptr<FixtureCellAttributes> SetWithFirstChannel(std::int32_t type, const char* name) {
  // The attribute sits on offset 0; both callers first check that the matching VXF channel is at
  // position 0.
  auto set = std::make_unique<FixtureCellAttributes>();
  set->AddAttribute(type, 0, KEP::String(name));
  return set;
}

}  // namespace

// An 8-bit channel becomes a one-channel attribute at its own position. For a 16-bit byte, the
// channel marked k16BitMsb (or else its partner) goes first in AddAttribute16 and gives the name.
// Example: position 4 with partner 3, not MSB, gives AddAttribute16(type, 3, 4, name of channel
// 3). Error texts count channels from 1, so that is "channel 5".
FixtureAttribute* VxfFixtureConverter::AddChannelAttribute(const VxfDmxMode& mode, std::int32_t position,
                                                           FixtureCellAttributes& set, std::int32_t type) {
  const VxfFixtureChannel& channel = mode.GetChannel(position);
  const std::string what = ModeName(mode) + ": channel " + std::to_string(position + 1);
  // Offsets are narrowed to 16 bits below, so a larger position is refused here rather than being
  // cut to another channel.
  if (position > 0xFFFF) ThrowVxfError(what + " lies past the last DMX offset");
  FixtureAttribute* added = nullptr;
  if (channel.GetWidth() == VxfFixtureChannel::k8Bit) {
    added = set.AddAttribute(type, static_cast<std::uint16_t>(position), KEP::ToKepString(channel.GetName()));
  } else {
    // A byte of a 16-bit pair without its other byte cannot become a two-channel attribute.
    const std::int32_t partner = channel.GetPartnerIndex();
    if (partner < 0) ThrowVxfError(what + " is a byte of a 16-bit pair and names no partner");
    // Channel offsets are 16-bit: a partner beyond that would be cut to another channel.
    if (partner > 0xFFFF) {
      ThrowVxfError(what + ": its partner channel " + std::to_string(partner + 1) + " lies past the last DMX offset");
    }
    const VxfFixtureChannel& other = mode.GetChannel(partner);
    if (channel.GetWidth() == VxfFixtureChannel::k16BitMsb) {
      added = set.AddAttribute16(type, static_cast<std::uint16_t>(position),
                                 static_cast<std::uint16_t>(partner), KEP::ToKepString(channel.GetName()));
    } else {
      added = set.AddAttribute16(type, static_cast<std::uint16_t>(partner),
                                 static_cast<std::uint16_t>(position), KEP::ToKepString(other.GetName()));
    }
  }
  // The set returns null when it refuses the attribute. Every caller relies on a non-null result,
  // so a refusal always ends the conversion with a thrown text.
  if (added == nullptr) {
    ThrowVxfError(what + " cannot take attribute type " + std::to_string(type) +
                  ": the cell has the type or the channel is taken");
  }
  return added;
}

// Takes the smallest position, since the set is ordered. It then erases both channels of the
// attribute actually made. Example: unused {2, 3, 7}, where 2 is an MSB with partner 3: the
// attribute covers 2 and 3, and unused becomes {7}, so the partner byte never gets a type of its
// own.
void VxfFixtureConverter::AddFirstUnusedAttribute(Unused& unused, const VxfDmxMode& mode,
                                                  FixtureCellAttributes& set, std::int32_t type) {
  if (unused.empty()) return;
  const FixtureAttribute* added = AddChannelAttribute(mode, *unused.begin(), set, type);
  unused.erase(added->GetLowChannel());
  if (added->GetNumChannels() == 2) unused.erase(added->GetHighChannel());
}

// Unlike AddForCell, a missing or ambiguous channel is not an error here; the type is simply left
// off the set.
void VxfFixtureConverter::AddIfSole(const VxfDmxMode& mode, std::int32_t commandType,
                                    FixtureCellAttributes& set, std::int32_t type) {
  std::int32_t position = -1;
  if (mode.FindSoleUniformChannel(commandType, position)) AddChannelAttribute(mode, position, set, type);
}

// Callers use this only after CellCoverage has shown that per-cell channels exist. A cell without
// its channel therefore throws rather than leaving the cell short.
void VxfFixtureConverter::AddForCell(const VxfDmxMode& mode, std::int32_t commandType, std::int32_t cell,
                                     FixtureCellAttributes& set, std::int32_t type) {
  std::int32_t position = -1;
  if (!mode.FindChannelForCell(commandType, cell, position)) {
    ThrowVxfError(ModeName(mode) + ": no channel of command type " + std::to_string(commandType) +
                  " serves cell " + std::to_string(cell + 1));
  }
  AddChannelAttribute(mode, position, set, type);
}

// This is recomputed on every call from the engine mode's current channel map. Each later step
// therefore sees only the channels the earlier steps left free, which is why the steps call it
// afresh instead of sharing one set.
VxfFixtureConverter::Unused VxfFixtureConverter::UnusedChannels(const VxfDmxMode& mode,
                                                                const FixtureModeDefn& engineMode) {
  const std::int32_t count = mode.GetDmxChannelCount();
  // After this check, positions 0 to count - 1 match laid-out channels, and the GetChannel calls
  // below can rely on that.
  if (static_cast<std::int64_t>(mode.GetChannels().size()) != count) {
    ThrowVxfError(ModeName(mode) + " declares " + std::to_string(count) + " channels and lays out " +
                  std::to_string(mode.GetChannels().size()));
  }
  const std::set<std::uint32_t> used = engineMode.BuildChannelMap();
  Unused unused;
  for (std::int32_t position = 0; position < count; ++position) {
    // Positions arrive in ascending order, so inserting at the end hint keeps each insert
    // constant-time.
    if (used.count(static_cast<std::uint32_t>(position)) == 0) unused.insert(unused.end(), position);
  }
  return unused;
}

// Counts the distinct cells served by single-command channels of the type. Example: channels for
// cells 0, 1 and 2 give 3. A second channel for cell 1 throws, so a per-cell builder never sees
// two candidates for one cell.
std::int32_t VxfFixtureConverter::CellCoverage(const VxfDmxMode& mode, std::int32_t commandType) {
  std::set<std::int32_t> cells;
  for (const VxfFixtureChannel* channel : mode.SingleCommandChannelsWithType(commandType)) {
    if (!cells.insert(channel->SingleCell()).second) {
      ThrowVxfError(ModeName(mode) + ": two channels of command type " + std::to_string(commandType) +
                    " serve cell " + std::to_string(channel->SingleCell() + 1));
    }
  }
  return static_cast<std::int32_t>(cells.size());
}

// Keys each light channel by the bitmask of the cells it serves. Channels that serve the same
// cells share one group, even across light types. Example: a red channel for cells 0 and 2 has
// mask 0b101 = 5; a channel serving all n cells has a mask with n bits set.
std::map<std::uint64_t, std::vector<std::pair<std::int32_t, std::int32_t>>>
VxfFixtureConverter::GroupChannelsByCells(const VxfDmxMode& mode) {
  std::map<std::uint64_t, std::vector<std::pair<std::int32_t, std::int32_t>>> groups;
  for (const std::int32_t type :
       {vxfcmd::kSetLightIntensityLevel, vxfcmd::kSetWhiteLightLevel, vxfcmd::kSetRedLightLevel,
        vxfcmd::kSetGreenLightLevel, vxfcmd::kSetBlueLightLevel}) {
    for (const std::int32_t position : mode.ChannelsOnlyOfType(type)) {
      std::uint64_t mask = 0;
      for (const std::int32_t cell : mode.GetChannel(position).Cells()) {
        // The cell is a bit of the 64-bit mask: a cell outside 0..63 (also one from a "Cell" of
        // 0 or less) has no bit.
        if (cell < 0 || cell > 63) {
          throw XVxfRead(ModeName(mode) + ": channel " + std::to_string(position + 1) + " serves cell " +
                             std::to_string(static_cast<std::int64_t>(cell) + 1) + ", outside cells 1 to 64",
                         kVxfCellOutOfRange);
        }
        // The range check above keeps the shift below 64, so the shift is defined.
        mask |= std::uint64_t{1} << cell;
      }
      // A new mask default-creates its group, and channels keep their type and position so the
      // builder can choose the attribute type later.
      groups[mask].emplace_back(type, position);
    }
  }
  return groups;
}

// A channel for which PickCommandClass picks no class is left out of every list. It stays unused
// and is later caught by the reset or leftover steps.
VxfFixtureConverter::ClassLists VxfFixtureConverter::GroupChannelsByClass(const VxfDmxMode& mode,
                                                                          const Unused& unused) {
  ClassLists lists;
  for (const std::int32_t position : unused) {
    int commandClass = 0;
    if (PickCommandClass(mode.GetChannel(position).GetClassHistogram(), commandClass)) {
      lists[static_cast<std::size_t>(commandClass)].push_back(position);
    }
  }
  return lists;
}

// The steps run in a fixed order. Class and wheel channels claim specific types first, then reset
// channels, then leftovers claim every channel still free, so leftovers must come last. The open
// state is read from cell 0 only after attributes exist. A mode with nothing unused returns after
// the first log line and skips all of them.
void VxfFixtureConverter::HandleMode(const VxfDmxMode& mode, FixtureModeDefn& engineMode,
                                     FixtureCellAttributes* set) {
  *mLog << "Handling mode: " << mode.GetName().toUtf8().constData() << "\r\n";
  if (UnusedChannels(mode, engineMode).empty()) return;
  if (set == nullptr) {
    // The new set is handed to NewCell, as the builders hand over their released sets.
    set = new FixtureCellAttributes();
    engineMode.NewCell(set);
  }
  AddClassChannels(mode, engineMode, *set);
  AddResetChannels(mode, engineMode, *set);
  AddLeftoverChannels(mode, engineMode, *set);
  SetOpenState(mode, engineMode);
  *mLog << "\r\n";
}

// Class 0 (wheel) and class 7 (frame) channels go to AddWheelChannels. Every other class gives its
// channels types from its own list, in ascending position order. Example: class-2 channels at 5, 9
// and 12 take the class's first three types. More channels than types throws.
void VxfFixtureConverter::AddClassChannels(const VxfDmxMode& mode, FixtureModeDefn& engineMode,
                                           FixtureCellAttributes& set) {
  const Unused unused = UnusedChannels(mode, engineMode);
  if (unused.empty()) return;
  const ClassLists lists = GroupChannelsByClass(mode, unused);
  AddWheelChannels(lists[0], lists[7], mode, set);
  const auto& classTypes = CommandClassAttributeTypes();
  for (std::size_t commandClass = 1; commandClass < lists.size(); ++commandClass) {
    if (commandClass == 7) continue;
    const std::vector<std::int32_t>& channels = lists[commandClass];
    const std::vector<std::int32_t>& types = classTypes[commandClass];
    if (channels.size() > types.size()) {
      ThrowVxfError(ModeName(mode) + " has " + std::to_string(channels.size()) +
                    " channels of command class " + std::to_string(commandClass) + ", more than its " +
                    std::to_string(types.size()) + " attribute types");
    }
    for (std::size_t m = 0; m < channels.size(); ++m) AddChannelAttribute(mode, channels[m], set, types[m]);
  }
}

// Wheel channels and frame channels are collected per wheel index. A frame channel that names a
// frame wheel only marks that wheel as turned and gets no attribute here. Otherwise it is placed
// like a wheel channel. Wheels are then walked in index order, and channels of an index missing
// from mWheels are left unused.
void VxfFixtureConverter::AddWheelChannels(const std::vector<std::int32_t>& wheelChannels,
                                           const std::vector<std::int32_t>& frameChannels,
                                           const VxfDmxMode& mode, FixtureCellAttributes& set) {
  std::map<std::int32_t, std::vector<std::int32_t>> listed;
  std::set<std::int32_t> turned;
  for (const std::int32_t position : wheelChannels) {
    std::int32_t index = -1;
    if (mode.GetChannel(position).CommonWheelIndex(index)) listed[index].push_back(position);
  }
  for (const std::int32_t position : frameChannels) {
    const VxfFixtureChannel& channel = mode.GetChannel(position);
    std::int32_t index = -1;
    if (channel.FrameWheelIndex(index)) {
      turned.insert(index);
    } else if (channel.CommonWheelIndex(index)) {
      listed[index].push_back(position);
    }
  }

  const auto& wheelTypes = WheelTypeAttributeTypes();
  std::array<std::size_t, kNumberOfWheelTypes> used{};
  for (const auto& [index, wheel] : mWheels) {
    std::int32_t wheelType = GetWheelType(index);
    // A gobo wheel that a frame channel turns takes the rotating-gobo type list instead of the
    // plain gobo one.
    if (wheelType == kWheelTypeGobo && turned.count(index) != 0) wheelType = kWheelTypeRotatingGobo;
    const auto channels = listed.find(index);
    // A wheel with no channel in this mode consumes no attribute type.
    if (channels == listed.end()) continue;
    const std::vector<std::int32_t>& types = wheelTypes[static_cast<std::size_t>(wheelType)];
    for (const std::int32_t position : channels->second) {
      // The counter is per wheel type, not per wheel. Example: two colour wheels with one channel
      // each get the first and then the second colour type.
      std::size_t& next = used[static_cast<std::size_t>(wheelType)];
      if (next >= types.size()) {
        ThrowVxfError(ModeName(mode) + ": no attribute type is left for channel " +
                      std::to_string(position + 1) + " of wheel " + std::to_string(index + 1) +
                      " (wheel type " + std::to_string(wheelType) + ")");
      }
      FixtureAttribute* added = AddChannelAttribute(mode, position, set, types[next++]);
      // Only colour wheels carry their slot values onto the attribute, taken from the wheel that
      // owns the channel.
      if (wheelType == kWheelTypeColour) added->SetValues(mode.GetChannel(position).WheelValues(*wheel));
    }
  }
}

// Only channels named exactly "Reset" or "reset" count. Each takes the first of the three reset
// types the set lacks. A fourth such channel finds all three taken, gets nothing here, and becomes
// a leftover.
void VxfFixtureConverter::AddResetChannels(const VxfDmxMode& mode, FixtureModeDefn& engineMode,
                                           FixtureCellAttributes& set) {
  for (const std::int32_t position : UnusedChannels(mode, engineMode)) {
    const QString& name = mode.GetChannel(position).GetName();
    if (name != QLatin1String("Reset") && name != QLatin1String("reset")) continue;
    for (const std::int32_t type : {kReset, kReset2, kReset3}) {
      if (set.HasAttribute(type)) continue;
      AddChannelAttribute(mode, position, set, type);
      break;
    }
  }
}

// Hands out the generic types in order until no channel is free. Each step consumes one position,
// or two for a 16-bit pair, so the loop always ends or throws once the 29 types run out.
void VxfFixtureConverter::AddLeftoverChannels(const VxfDmxMode& mode, FixtureModeDefn& engineMode,
                                              FixtureCellAttributes& set) {
  Unused unused = UnusedChannels(mode, engineMode);
  const std::vector<std::int32_t>& types = LeftoverTypes();
  std::size_t next = 0;
  while (!unused.empty()) {
    if (next >= types.size()) {
      ThrowVxfError(ModeName(mode) + " has more than " + std::to_string(types.size()) + " leftover channels");
    }
    AddFirstUnusedAttribute(unused, mode, set, types[next++]);
  }
}

// Several shutter-open or strobe channels are refused outright. A mode without a sole strobe
// channel simply gets no strobe attribute.
void VxfFixtureConverter::AddStrobe(const VxfDmxMode& mode, FixtureCellAttributes& set) {
  if (mode.HasSeveralChannelsWithType(vxfcmd::kSetShutterOpen) ||
      mode.HasSeveralChannelsWithType(vxfcmd::kSetShutterStrobe)) {
    ThrowVxfError(ModeName(mode) + " has several shutter-open or several strobe channels");
  }
  std::int32_t position = -1;
  if (!mode.FindSoleChannel(vxfcmd::kSetShutterStrobe, position)) return;
  FixtureAttribute* strobe = AddChannelAttribute(mode, position, set, kStrobe);
  strobe->SetValues(mode.GetChannel(position).ShutterValues());
}

// For each aux command type, a free channel of that single command is matched to the aux colour
// whose index is type minus the first aux type. Example: the third aux type matches mIndex 2,
// which is "AuxColor3". Only the names "Amber" and "UV" give a type; other names leave the channel
// free.
void VxfFixtureConverter::AddAuxColourChannels(const VxfDmxMode& mode, FixtureModeDefn& engineMode,
                                               FixtureCellAttributes& set) {
  if (UnusedChannels(mode, engineMode).empty()) return;
  for (std::int32_t type = vxfcmd::kSetAuxColor1LightLevel; type <= vxfcmd::kSetAuxColor5LightLevel; ++type) {
    for (const std::int32_t position : UnusedChannels(mode, engineMode)) {
      if (!mode.GetChannel(position).IsSingleCommandOfType(type)) continue;
      for (const VxfAuxColour& colour : mAuxColours) {
        if (colour.mIndex != type - vxfcmd::kSetAuxColor1LightLevel) continue;
        if (colour.mName == QLatin1String("Amber")) {
          AddChannelAttribute(mode, position, set, kAmber);
        } else if (colour.mName == QLatin1String("UV")) {
          AddChannelAttribute(mode, position, set, kUv);
        }
        // The first colour with the matching index ends the search, whether or not its name gave a
        // type.
        break;
      }
    }
  }
}

// Looks only at the shutter attribute of cell 0. It returns without a state when there is no cell,
// no shutter, or no open level on that channel. A shutter spread over two channels throws.
void VxfFixtureConverter::SetOpenState(const VxfDmxMode& mode, FixtureModeDefn& engineMode) {
  // Guards the GetCell(0) call below.
  if (engineMode.GetCellCount() == 0) return;
  AttrChannelInfo shutter;
  if (!engineMode.GetCell(0).GetAttributes()->GetAttributeChannels(kShutter, shutter)) return;
  if (shutter.numChannels != 1) ThrowVxfError(ModeName(mode) + ": the shutter is not one channel");
  std::uint8_t level = 0;
  if (!mode.GetChannel(shutter.lowChannel).MidLevel(vxfcmd::kSetShutterOpen, level)) return;
  AttrState open;
  open.name = KEP::String("LTON");
  open.values.push_back({kShutter, std::uint32_t{level} * 16843009u});
  engineMode.SetAttrState(open);
}

// For each mode, three things are built in turn. Channels serving all n cells (and sole pan and
// tilt) go to a master set. Per-cell channels become one cell each. The master cell is appended
// last, where it takes the strobe and everything still unused.
void VxfFixtureConverter::BuildMultiCellClass() {
  const std::int32_t n = mCellCount;
  for (const auto& modePtr : mDmxModes) {
    const VxfDmxMode& mode = *modePtr;
    std::unique_ptr<FixtureModeDefn> engineMode = NewEngineMode(mode);

    // Channels that serve every cell.
    struct Found {
      bool found = false;
      std::int32_t position = -1;
    };
    const auto forAllCells = [&](std::int32_t type) {
      Found f;
      f.found = mode.SoleChannelForAllCells(type, n, f.position);
      return f;
    };
    const auto sole = [&](std::int32_t type) {
      Found f;
      f.found = mode.FindSoleUniformChannel(type, f.position);
      return f;
    };
    const Found intensity = forAllCells(vxfcmd::kSetLightIntensityLevel);
    const Found red = forAllCells(vxfcmd::kSetRedLightLevel);
    const Found green = forAllCells(vxfcmd::kSetGreenLightLevel);
    const Found blue = forAllCells(vxfcmd::kSetBlueLightLevel);
    const Found white = forAllCells(vxfcmd::kSetWhiteLightLevel);
    const Found pan = sole(vxfcmd::kPan);
    const Found tilt = sole(vxfcmd::kTilt);

    // Cells with a channel of their own.
    const std::int32_t intensityCells = CellCoverage(mode, vxfcmd::kSetLightIntensityLevel);
    const std::int32_t redCells = CellCoverage(mode, vxfcmd::kSetRedLightLevel);
    const std::int32_t blueCells = CellCoverage(mode, vxfcmd::kSetBlueLightLevel);
    const std::int32_t greenCells = CellCoverage(mode, vxfcmd::kSetGreenLightLevel);
    const std::int32_t whiteCells = CellCoverage(mode, vxfcmd::kSetWhiteLightLevel);
    CellCoverage(mode, vxfcmd::kSetShutterStrobe);  // refuses two strobe channels for one cell
    std::int32_t tiltCells = 0;
    std::int32_t panCells = 0;
    // Per-cell pan and tilt are looked for only when neither a sole pan nor a sole tilt exists.
    // Otherwise both counts stay 0 and cells get no movement.
    if (!pan.found && !tilt.found) {
      tiltCells = CellCoverage(mode, vxfcmd::kTilt);
      panCells = CellCoverage(mode, vxfcmd::kPan);
    }
    // Per-cell colour needs all three of red, green and blue. The conditional applies to the whole
    // "or" chain, so any per-cell intensity, white or colour gives n cells. Example: n = 4 with
    // one red, green and blue channel per cell gives 4 cells of R, G and B.
    const bool perCellColour = redCells > 0 && greenCells > 0 && blueCells > 0;
    const bool perCellMovement = panCells > 0 && tiltCells > 0;
    const std::int32_t perCellCount = intensityCells > 0 || whiteCells > 0 || perCellColour ? n : 0;

    std::unique_ptr<FixtureCellAttributes> master;
    // The two arrays pair up by position, so the master attributes come out in the order
    // intensity, white, red, green, blue, pan, tilt.
    const Found masterChannels[] = {intensity, white, red, green, blue, pan, tilt};
    const std::int32_t masterTypes[] = {kIntensity, kWhite, kRed, kGreen, kBlue, kPan, kTilt};
    for (std::size_t i = 0; i < std::size(masterChannels); ++i) {
      if (!masterChannels[i].found) continue;
      if (!master) master = std::make_unique<FixtureCellAttributes>();
      AddChannelAttribute(mode, masterChannels[i].position, *master, masterTypes[i]);
    }

    const auto groups = GroupChannelsByCells(mode);
    // When the mask groups number exactly n, cells are built from per-cell lookups. Otherwise each
    // group not serving all n cells becomes a cell of its own. Example: n = 4 with masks 0b0011,
    // 0b1100 and 0b1111 gives two cells; the 0b1111 group is skipped because the master holds it.
    if (groups.size() > 1 && static_cast<std::int64_t>(groups.size()) == n) {
      for (std::int32_t cell = 0; cell < perCellCount; ++cell) {
        auto set = std::make_unique<FixtureCellAttributes>();
        if (intensityCells > 0) {
          AddForCell(mode, vxfcmd::kSetLightIntensityLevel, cell, *set, kIntensity);
        } else if (whiteCells > 0) {
          AddForCell(mode, vxfcmd::kSetWhiteLightLevel, cell, *set, kWhite);
        }
        if (perCellColour) {
          AddForCell(mode, vxfcmd::kSetRedLightLevel, cell, *set, kRed);
          AddForCell(mode, vxfcmd::kSetGreenLightLevel, cell, *set, kGreen);
          AddForCell(mode, vxfcmd::kSetBlueLightLevel, cell, *set, kBlue);
        }
        if (perCellMovement) {
          AddForCell(mode, vxfcmd::kPan, cell, *set, kPan);
          AddForCell(mode, vxfcmd::kTilt, cell, *set, kTilt);
        }
        engineMode->NewCell(set.release());
      }
    } else if (groups.size() > 1) {
      for (const auto& [mask, channels] : groups) {
        if (std::popcount(mask) == n) continue;
        auto set = std::make_unique<FixtureCellAttributes>();
        for (const auto& [type, position] : channels) {
          AddChannelAttribute(mode, position, *set, LightAttributeType(type));
        }
        engineMode->NewCell(set.release());
      }
    }

    // The master cell is made even without master channels when channels are still free, because
    // HandleMode below needs a set to put them in.
    const bool anyUnused = !UnusedChannels(mode, *engineMode).empty();
    if (master || anyUnused) {
      if (!master) master = std::make_unique<FixtureCellAttributes>();
      FixtureCellAttributes* masterSet = master.get();
      FixtureCellDefn* masterCell = engineMode->NewCell(master.release());
      // A count above one means per-cell cells came first, so the master is named and hidden. A
      // fixture that is only a master stays a plain visible cell.
      if (engineMode->GetCellCount() > 1) {
        masterCell->SetName(KEP::String("MASTER"));
        masterCell->SetHidden(true);
      }
      // The strobe is added before HandleMode so its channel is already taken and does not fall to
      // the leftover types.
      AddStrobe(mode, *masterSet);
      HandleMode(mode, *engineMode, masterSet);
    }
    mDefinition.AddMode(engineMode.release());
  }
}

// The single set collects sole uniform channels. Example: a mode with sole white and red, no green
// and no intensity channel: colour is false, so the white channel becomes intensity and is not
// added again as white, while red is still added as red.
void VxfFixtureConverter::BuildSingleCellClass() {
  for (const auto& modePtr : mDmxModes) {
    const VxfDmxMode& mode = *modePtr;
    auto set = std::make_unique<FixtureCellAttributes>();
    std::int32_t position = -1;
    // position is only scratch for these tests; AddIfSole looks each channel up again.
    const bool colour = mode.FindSoleUniformChannel(vxfcmd::kSetRedLightLevel, position) &&
                        mode.FindSoleUniformChannel(vxfcmd::kSetGreenLightLevel, position) &&
                        mode.FindSoleUniformChannel(vxfcmd::kSetBlueLightLevel, position);
    const bool whiteIsIntensity = !mode.FindSoleUniformChannel(vxfcmd::kSetLightIntensityLevel, position) &&
                                  !colour &&
                                  mode.FindSoleUniformChannel(vxfcmd::kSetWhiteLightLevel, position);
    const std::int32_t intensitySource =
        whiteIsIntensity ? vxfcmd::kSetWhiteLightLevel : vxfcmd::kSetLightIntensityLevel;

    AddIfSole(mode, intensitySource, *set, kIntensity);
    AddIfSole(mode, vxfcmd::kSetRedLightLevel, *set, kRed);
    AddIfSole(mode, vxfcmd::kSetGreenLightLevel, *set, kGreen);
    AddIfSole(mode, vxfcmd::kSetBlueLightLevel, *set, kBlue);
    if (!whiteIsIntensity) AddIfSole(mode, vxfcmd::kSetWhiteLightLevel, *set, kWhite);
    AddIfSole(mode, 23, *set, kCyan);     // "SetCyanFlagLevel"
    AddIfSole(mode, 24, *set, kMagenta);  // "SetMagentaFlagLevel"
    AddIfSole(mode, 25, *set, kYellow);   // "SetYellowFlagLevel"
    AddIfSole(mode, vxfcmd::kPan, *set, kPan);
    AddIfSole(mode, vxfcmd::kTilt, *set, kTilt);

    std::unique_ptr<FixtureModeDefn> engineMode = NewEngineMode(mode);
    AddStrobe(mode, *set);
    AddAuxColourChannels(mode, *engineMode, *set);
    AddHandledMode(mode, std::move(engineMode), std::move(set));
  }
}

// The raw pointer is kept before release so HandleMode can add to the same cell the engine mode
// now holds. The mode joins the definition only after it has been handled.
void VxfFixtureConverter::AddHandledMode(const VxfDmxMode& mode, std::unique_ptr<FixtureModeDefn> engineMode,
                                         std::unique_ptr<FixtureCellAttributes> set) {
  FixtureCellAttributes* cellSet = set.get();
  engineMode->NewCell(set.release());
  HandleMode(mode, *engineMode, cellSet);
  mDefinition.AddMode(engineMode.release());
}

// Only the first mode is converted, and its sole white channel must sit at position 0. It becomes
// an intensity attribute named "Intensity".
void VxfFixtureConverter::BuildSingleChannelClass() {
  const VxfDmxMode& mode = *mDmxModes.front();
  std::int32_t position = -1;
  if (!mode.FindSoleUniformChannel(vxfcmd::kSetWhiteLightLevel, position) || position != 0) {
    ThrowVxfError(ModeName(mode) + ": the only channel of a one-channel fixture must set the white level");
  }
  AddHandledMode(mode, NewEngineMode(mode), SetWithFirstChannel(kIntensity, "Intensity"));
}

// Accepts one mode of one channel, or any number of modes whose first has two channels. Example:
// two modes whose first has one channel throws. Only the first mode is converted.
void VxfFixtureConverter::BuildAtmosphericClass() {
  const VxfDmxMode& mode = *mDmxModes.front();
  const std::size_t channels = mode.GetChannels().size();
  if (!(mDmxModes.size() == 1 && channels == 1) && channels != 2) {
    ThrowVxfError("an atmospheric fixture needs one mode of one channel or a first mode of two channels");
  }
  std::int32_t position = -1;
  bool found = false;
  // The names are tried in order and the first found wins, so a later name is not checked once an
  // earlier one matches.
  for (const char* name : {"Output Volume", "Fog", "Fog Output Level", "Smoke Output", "Haze Density"}) {
    if (mode.FindChannelByName(QString::fromLatin1(name), position)) {
      found = true;
      break;
    }
  }
  if (!found || position != 0)
    ThrowVxfError(ModeName(mode) + ": the output channel is not the first channel");

  std::unique_ptr<FixtureModeDefn> engineMode = NewEngineMode(mode);
  std::unique_ptr<FixtureCellAttributes> set = SetWithFirstChannel(kSmoke, "Smoke");
  FixtureCellAttributes* cellSet = set.get();
  engineMode->NewCell(set.release());
  // The pointer is kept because ownership passes to the definition before the leftovers are added.
  // With no HandleMode, the second channel of a two-channel mode gets a generic leftover type.
  FixtureModeDefn* added = engineMode.get();
  mDefinition.AddMode(engineMode.release());
  AddLeftoverChannels(mode, *added, *cellSet);
}

}  // namespace kel
