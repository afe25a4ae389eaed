// Reading VXF channel commands.
#include "formats/vxf/ChannelCommand.h"

#include <limits>
#include <optional>

#include "formats/vxf/CommandTypeTable.h"
#include "formats/vxf/VxfError.h"
#include "formats/vxf/VxfXml.h"

namespace kel {

namespace {

// Prefix of every error text this file throws: the element's quoted tag name followed by the word
// "command".
std::string Describe(const QDomElement& element) { return vxf::Quote(element.tagName()) + " command"; }

// Unlike the levels, which read 0 when their text is no number, a speed read through this throws
// when its text is not a decimal; the attribute is fetched through RequiredAttribute with the same
// error prefix.
std::int32_t RequiredDecimal(const QDomElement& element, const char* name, const std::string& what) {
  const QString text = vxf::RequiredAttribute(element, name, what);
  const std::optional<std::int32_t> value = vxf::Decimal(text);
  if (!value) ThrowVxfError(what + ": \"" + name + "\" " + vxf::Quote(text) + " is not a number");
  return *value;
}

}  // namespace

// Matching is exact and case-sensitive; "indexed", an empty text or any unknown word gives
// kWheelModeNone rather than an error.
std::int32_t WheelModeFromText(const QString& text) {
  if (text == QLatin1String("Indexed")) return kWheelModeIndexed;
  if (text == QLatin1String("Spinning")) return kWheelModeSpinning;
  if (text == QLatin1String("Oscillating")) return kWheelModeOscillating;
  if (text == QLatin1String("Continuous")) return kWheelModeContinuous;
  if (text == QLatin1String("Mixed")) return kWheelModeMixed;
  return kWheelModeNone;
}

ChannelCommand::ChannelCommand(std::int32_t type, const QDomElement& element) : mType(type) {
  const std::string what = Describe(element);
  // Levels keep their low 16 bits, as the format stores them; a text that is no number reads 0.
  mStartLevel =
      static_cast<std::uint16_t>(vxf::DecimalOrZero(vxf::RequiredAttribute(element, "StartLevel", what)));
  // Example: an "EndLevel" of 70000 keeps 4464 (70000 - 65536), and one of -1 keeps 65535.
  mEndLevel =
      static_cast<std::uint16_t>(vxf::DecimalOrZero(vxf::RequiredAttribute(element, "EndLevel", what)));
  // Cells count from 1 in the file: "Cell" 1 is cell 0, and "Cell" 0 reads as no cell (-1).
  mCell = vxf::OneBasedIndex(element, "Cell");
}

QString ChannelCommand::GetName() const { return CommandTypeTable::Get().IdToName(mType); }

// The class is checked first, so asking for kNoCommandClass (9) throws rather than reporting a
// command in no class; GetCommandClass is the way to learn that.
bool ChannelCommand::IsInCommandClass(int commandClass) const {
  if (commandClass < 0 || commandClass >= kNumberCommandClasses) {
    ThrowVxfError("command class " + std::to_string(commandClass) + " does not exist");
  }
  return CommandClassOfType(mType) == commandClass;
}

// On false, commandClass is left as the caller set it.
bool ChannelCommand::GetCommandClass(int& commandClass) const {
  const int found = CommandClassOfType(mType);
  if (found == kNoCommandClass) return false;
  commandClass = found;
  return true;
}

// Both ends are inclusive: 0 to 255 contains 10 to 20, and any range contains itself. Only levels
// are compared; type and cell play no part.
bool ChannelCommand::Contains(const ChannelCommand& other) const {
  return mStartLevel <= other.mStartLevel && other.mEndLevel <= mEndLevel;
}

// The rates are read as hundredths, truncated, with bounds 0 to 65535, the range of the uint16
// fields they are cast into.
ChannelShutterStrobeCommand::ChannelShutterStrobeCommand(std::int32_t type, const QDomElement& element)
    : ChannelCommand(type, element) {
  const std::string what = Describe(element);
  constexpr std::int32_t kMax = std::numeric_limits<std::uint16_t>::max();
  mStartRate = static_cast<std::uint16_t>(
      vxf::RequiredHundredths(element, "ToStartLevelRate", vxf::Hundredths::kTruncate, 0, kMax, what));
  mEndRate = static_cast<std::uint16_t>(
      vxf::RequiredHundredths(element, "ToEndLevelRate", vxf::Hundredths::kTruncate, 0, kMax, what));
}

// "Mode" is optional here: without it the mode is kWheelModeNone, and an unknown text gives the
// same.
ChannelWheelCommand::ChannelWheelCommand(std::int32_t type, const QDomElement& element)
    : ChannelCommand(type, element),
      mWheelIndex(vxf::OneBasedIndex(element, "WheelIndex")),
      mWheelMode(element.hasAttribute(QStringLiteral("Mode"))
                     ? WheelModeFromText(element.attribute(QStringLiteral("Mode")))
                     : kWheelModeNone) {}

// The base constructor has already set the mode from "Mode"; the required "ToMode" then replaces
// it, so "ToMode" wins when both are present.
ChannelWheelModeCommand::ChannelWheelModeCommand(std::int32_t type, const QDomElement& element)
    : ChannelWheelCommand(type, element) {
  SetWheelMode(WheelModeFromText(vxf::RequiredAttribute(element, "ToMode", Describe(element))));
}

// Unlike strobe rates, positions round half up rather than truncate, and any int32 value is
// allowed, negative ones included.
SetWheelPosititionCommand::SetWheelPosititionCommand(std::int32_t type, const QDomElement& element)
    : ChannelWheelCommand(type, element) {
  const std::string what = Describe(element);
  constexpr std::int32_t kLow = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kHigh = std::numeric_limits<std::int32_t>::max();
  mStartPosition = vxf::RequiredHundredths(element, "ToStartLevelPosition", vxf::Hundredths::kRoundHalfUp,
                                           kLow, kHigh, what);
  mEndPosition = vxf::RequiredHundredths(element, "ToEndLevelPosition", vxf::Hundredths::kRoundHalfUp, kLow,
                                         kHigh, what);
}

SetWheelSpeedCommand::SetWheelSpeedCommand(std::int32_t type, const QDomElement& element)
    : ChannelWheelCommand(type, element),
      mStartSpeed(RequiredDecimal(element, "ToStartLevelSpeed", Describe(element))),
      mEndSpeed(RequiredDecimal(element, "ToEndLevelSpeed", Describe(element))) {}

// The comparison is case-sensitive, so "forward" throws; after the check the flag is true only for
// "Forward".
SetWheelSpinDirectionCommand::SetWheelSpinDirectionCommand(std::int32_t type, const QDomElement& element)
    : ChannelWheelCommand(type, element) {
  const QString direction = vxf::RequiredAttribute(element, "ToDirection", Describe(element));
  if (direction != QLatin1String("Forward") && direction != QLatin1String("Reverse")) {
    ThrowVxfError(Describe(element) + ": \"ToDirection\" " + vxf::Quote(direction) +
                  " is neither \"Forward\" nor \"Reverse\"");
  }
  mForward = direction == QLatin1String("Forward");
}

// Non-element nodes, such as comments or text between commands, throw rather than being skipped.
std::unique_ptr<ChannelCommand> VxfChannelCommandFactory(const QDomNode& node) {
  if (!node.isElement()) ThrowVxfError("a channel holds a node that is not a command element");
  const QDomElement element = node.toElement();
  const std::int32_t type = CommandTypeTable::Get().NameToId(element.tagName());
  switch (type) {
    case vxfcmd::kSetShutterStrobe:
      return std::make_unique<ChannelShutterStrobeCommand>(type, element);
    case vxfcmd::kSetWheelMode:
      return std::make_unique<ChannelWheelModeCommand>(type, element);
    case vxfcmd::kSetWheelSpinDirection:
      return std::make_unique<SetWheelSpinDirectionCommand>(type, element);
    case vxfcmd::kSetWheelPosition:
      return std::make_unique<SetWheelPosititionCommand>(type, element);
    case vxfcmd::kSetWheelSpeed:
      return std::make_unique<SetWheelSpeedCommand>(type, element);
    default:
      // Types 56 to 62 have no class of their own but still carry a wheel index and mode; every
      // other type, kUnknown included, reads only levels and cell.
      if (type >= vxfcmd::kSetWheelShutterMode && type <= vxfcmd::kSetWheelFrameSpeed) {
        return std::make_unique<ChannelWheelCommand>(type, element);
      }
      return std::make_unique<ChannelCommand>(type, element);
  }
}

}  // namespace kel
