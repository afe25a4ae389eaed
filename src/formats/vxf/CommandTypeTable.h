// The 89 VXF channel command types, their names, the nine command classes that group them and the
// class histogram operations the converter picks attributes with.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <map>

namespace kel {

// Command types the readers and the converter refer to by name; the full list is the table.
namespace vxfcmd {
inline constexpr std::int32_t kSetLightIntensityLevel = 0;
inline constexpr std::int32_t kSetWhiteLightLevel = 3;
inline constexpr std::int32_t kSetRedLightLevel = 4;
inline constexpr std::int32_t kSetGreenLightLevel = 5;
inline constexpr std::int32_t kSetBlueLightLevel = 6;
inline constexpr std::int32_t kSetAuxColor1LightLevel = 7;
inline constexpr std::int32_t kSetAuxColor5LightLevel = 11;
inline constexpr std::int32_t kSetShutterOpen = 43;
inline constexpr std::int32_t kSetShutterClosed = 44;
inline constexpr std::int32_t kDoShutterFlash = 45;
inline constexpr std::int32_t kSetShutterStrobe = 46;
inline constexpr std::int32_t kSetWheelMode = 52;
inline constexpr std::int32_t kSetWheelSpinDirection = 53;
inline constexpr std::int32_t kSetWheelPosition = 54;
inline constexpr std::int32_t kSetWheelSpeed = 55;
inline constexpr std::int32_t kSetWheelShutterMode = 56;
inline constexpr std::int32_t kSetWheelFrameMode = 59;
inline constexpr std::int32_t kSetWheelFrameSpeed = 62;
inline constexpr std::int32_t kPan = 65;
inline constexpr std::int32_t kTilt = 66;
inline constexpr std::int32_t kMacro = 88;
// The type of a tag that is not in the table; also a value range's "no command".
inline constexpr std::int32_t kUnknown = 89;
inline constexpr std::int32_t kCount = 89;
}  // namespace vxfcmd

// Name <-> id of the command types. One table is built with the 89 rows on first use.
class CommandTypeTable {
 public:
  // The table with the 89 rows.
  static const CommandTypeTable& Get();

  // Sets name to id and id to name, replacing earlier entries of either.
  void Register(const char* name, std::int32_t id);
  // The id of the exactly matching name (letter case counts), or 89.
  std::int32_t NameToId(const QString& name) const;
  // The name of the id, or "Unknown".
  QString IdToName(std::int32_t id) const;

 private:
  std::map<QString, std::int32_t> mLookup;
  std::map<std::int32_t, QString> mReverseLookup;
};

// The command classes: 0 wheel, 1 focus, 2 iris, 3 zoom, 4 lamp, 5 shutter, 6 macro, 7 wheel
// frame, 8 motion speed.
inline constexpr int kNumberCommandClasses = 9;
// Counts per command class 0 to 8, then (index 9) the count of commands in no class.
inline constexpr int kNoCommandClass = kNumberCommandClasses;
using ClassHistogram = std::array<std::uint32_t, kNumberCommandClasses + 1>;

// The class of a command type, or kNoCommandClass.
int CommandClassOfType(std::int32_t type);

// True when the class holds more than 50 percent of all ten counts (false for a total of 0).
bool ClassShare(const ClassHistogram& counts, int commandClass);
// The first class above 50 percent; else, for a non-zero total, class 0 when classes 0 and 7
// together hold more than 70 percent. False when no class is picked (out is then 0 or untouched).
bool PickCommandClass(const ClassHistogram& counts, int& commandClass);
// The class has a count and every other count, the no-class count included, is 0.
bool IsPureClass(const ClassHistogram& counts, int commandClass);

}  // namespace kel
