// The commands of a VXF "Channel" element: what the fixture does over a DMX range of the channel.
#pragma once

#include <QDomElement>
#include <QString>
#include <cstdint>
#include <memory>

namespace kel {

// Wheel modes of "Mode" and "ToMode"; any other text is kWheelModeNone.
enum VxfWheelMode : std::int32_t {
  kWheelModeNone = 0,
  kWheelModeIndexed = 1,
  kWheelModeSpinning = 2,
  kWheelModeOscillating = 3,
  kWheelModeContinuous = 4,
  kWheelModeMixed = 5,
};

// The cell of a command that names none.
inline constexpr std::int32_t kNoCell = -1;

// One command element: its type (89 for a tag not in the table), its level range and the cell it
// addresses. Constructors read an element and throw XVxfRead ("ASSERT failed") when it is malformed.
class ChannelCommand {
 public:
  ChannelCommand(std::int32_t type, const QDomElement& element);
  virtual ~ChannelCommand() = default;
  ChannelCommand(const ChannelCommand&) = delete;
  ChannelCommand& operator=(const ChannelCommand&) = delete;

  std::int32_t GetType() const { return mType; }
  std::uint16_t GetStartLevel() const { return mStartLevel; }
  std::uint16_t GetEndLevel() const { return mEndLevel; }
  // The zero-based cell ("Cell" minus one): kNoCell when the command names none or names "Cell"
  // 0; below -1 for a negative "Cell".
  std::int32_t GetCell() const { return mCell; }
  // The type's name in the command type table.
  QString GetName() const;

  // Whether the type is in the command class; a class above 8 (or below 0) throws "ASSERT failed".
  bool IsInCommandClass(int commandClass) const;
  // False when the type is in no class, else true with the class.
  bool GetCommandClass(int& commandClass) const;
  // This command's level range holds the other's.
  bool Contains(const ChannelCommand& other) const;

 private:
  std::int32_t mType;
  std::uint16_t mStartLevel = 0;
  std::uint16_t mEndLevel = 0;
  std::int32_t mCell = kNoCell;
};

// "SetShutterStrobe": the strobe rates at the two ends of the range, in hundredths.
class ChannelShutterStrobeCommand : public ChannelCommand {
 public:
  ChannelShutterStrobeCommand(std::int32_t type, const QDomElement& element);

  std::uint16_t GetStartRate() const { return mStartRate; }
  std::uint16_t GetEndRate() const { return mEndRate; }
  // The rates in whole units (hundredths divided by 100).
  std::uint16_t GetStartRateWhole() const { return mStartRate / 100; }
  std::uint16_t GetEndRateWhole() const { return mEndRate / 100; }

 private:
  std::uint16_t mStartRate;
  std::uint16_t mEndRate;
};

// A command on a wheel: the zero-based wheel index ("WheelIndex" minus one, -1 when absent) and
// the wheel mode. An index that names no wheel of the fixture leaves the channel without wheel.
class ChannelWheelCommand : public ChannelCommand {
 public:
  ChannelWheelCommand(std::int32_t type, const QDomElement& element);

  std::int32_t GetWheelIndex() const { return mWheelIndex; }
  std::int32_t GetWheelMode() const { return mWheelMode; }

 protected:
  void SetWheelMode(std::int32_t mode) { mWheelMode = mode; }

 private:
  std::int32_t mWheelIndex;
  std::int32_t mWheelMode;
};

// "SetWheelMode": the wheel mode comes from "ToMode".
class ChannelWheelModeCommand : public ChannelWheelCommand {
 public:
  ChannelWheelModeCommand(std::int32_t type, const QDomElement& element);
};

// "SetWheelPosition": slot positions at the two ends of the range, in hundredths of a slot.
class SetWheelPosititionCommand : public ChannelWheelCommand {
 public:
  SetWheelPosititionCommand(std::int32_t type, const QDomElement& element);

  std::int32_t GetStartPosition() const { return mStartPosition; }
  std::int32_t GetEndPosition() const { return mEndPosition; }
  // The positions in whole slots (hundredths divided by 100, toward zero).
  std::int32_t GetStartPositionWhole() const { return mStartPosition / 100; }
  std::int32_t GetEndPositionWhole() const { return mEndPosition / 100; }
  // Either position lies between two slots.
  bool HasPartialPosition() const { return mStartPosition % 100 != 0 || mEndPosition % 100 != 0; }

 private:
  std::int32_t mStartPosition;
  std::int32_t mEndPosition;
};

// "SetWheelSpeed": speeds at the two ends of the range.
class SetWheelSpeedCommand : public ChannelWheelCommand {
 public:
  SetWheelSpeedCommand(std::int32_t type, const QDomElement& element);

  std::int32_t GetStartSpeed() const { return mStartSpeed; }
  std::int32_t GetEndSpeed() const { return mEndSpeed; }

 private:
  std::int32_t mStartSpeed;
  std::int32_t mEndSpeed;
};

// "SetWheelSpinDirection": forward or reverse.
class SetWheelSpinDirectionCommand : public ChannelWheelCommand {
 public:
  SetWheelSpinDirectionCommand(std::int32_t type, const QDomElement& element);

  bool IsForward() const { return mForward; }

 private:
  bool mForward;
};

// Reads one command element into the command class of its type. Throws XVxfRead ("ASSERT
// failed") for a node that is not an element or a malformed command; never returns null.
std::unique_ptr<ChannelCommand> VxfChannelCommandFactory(const QDomNode& node);

// The wheel mode of a "Mode" or "ToMode" text.
std::int32_t WheelModeFromText(const QString& text);

}  // namespace kel
