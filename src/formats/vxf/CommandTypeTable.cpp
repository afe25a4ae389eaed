// The VXF command type table and the command classes.
#include "formats/vxf/CommandTypeTable.h"

#include <numeric>

namespace kel {

namespace {

// Row i is the name of command type i, so the array order is the type numbering: Get registers
// each row under its index, and moving a row renumbers every type after it.
constexpr std::array<const char*, vxfcmd::kCount> kCommandNames = {
    "SetLightIntensityLevel",               // 0
    "SetLightSuperIntensityLevel",          // 1
    "SetLightMode",                         // 2
    "SetWhiteLightLevel",                   // 3
    "SetRedLightLevel",                     // 4
    "SetGreenLightLevel",                   // 5
    "SetBlueLightLevel",                    // 6
    "SetAuxColor1LightLevel",               // 7
    "SetAuxColor2LightLevel",               // 8
    "SetAuxColor3LightLevel",               // 9
    "SetAuxColor4LightLevel",               // 10
    "SetAuxColor5LightLevel",               // 11
    "SetLightColorTemperatureLevel",        // 12
    "SetLightRedLevel",                     // 13
    "SetLightGreenLevel",                   // 14
    "SetLightBlueLevel",                    // 15
    "SetLightHueLevel",                     // 16
    "SetLightSaturationLevel",              // 17
    "SetLightValueLevel",                   // 18
    "SetLightTargetColorTemperatureLevel",  // 19
    "SetLightTargetColorTintLevel",         // 20
    "CustomLightCommand",                   // 21
    "SetBlinderLevel",                      // 22
    "SetCyanFlagLevel",                     // 23
    "SetMagentaFlagLevel",                  // 24
    "SetYellowFlagLevel",                   // 25
    "SetCTOFlagLevel",                      // 26
    "SetCTBFlagLevel",                      // 27
    "SetColorFlagSpeed",                    // 28
    "SetColorFlagTime",                     // 29
    "SetColorFlagShutterMode",              // 30
    "SetFrostLevel",                        // 31
    "SetFrostStrobe",                       // 32
    "CustomFrostCommand",                   // 33
    "SetIrisLevel",                         // 34
    "SetIrisStrobe",                        // 35
    "CustomIrisCommand",                    // 36
    "SetZoomLevel",                         // 37
    "SetZoomStrobe",                        // 38
    "CustomZoomCommand",                    // 39
    "SetFocusLevel",                        // 40
    "SetFocusMode",                         // 41
    "CustomFocusCommand",                   // 42
    "SetShutterOpen",                       // 43
    "SetShutterClosed",                     // 44
    "DoShutterFlash",                       // 45
    "SetShutterStrobe",                     // 46
    "SetFramingShutterDepth",               // 47
    "SetFramingShutterAngle",               // 48
    "SetFramingShutterADepth",              // 49
    "SetFramingShutterBDepth",              // 50
    "SetFramingShutterPackageAngle",        // 51
    "SetWheelMode",                         // 52
    "SetWheelSpinDirection",                // 53
    "SetWheelPosition",                     // 54
    "SetWheelSpeed",                        // 55
    "SetWheelShutterMode",                  // 56
    "SetWheelDepthPosition",                // 57
    "SetWheelDepthOrientation",             // 58
    "SetWheelFrameMode",                    // 59
    "SetWheelFrameSpinDirection",           // 60
    "SetWheelFramePosition",                // 61
    "SetWheelFrameSpeed",                   // 62
    "SetPanMode",                           // 63
    "SetTiltMode",                          // 64
    "Pan",                                  // 65
    "Tilt",                                 // 66
    "Pitch",                                // 67
    "SetPanDirection",                      // 68
    "SetTiltDirection",                     // 69
    "SetPanSpeed",                          // 70
    "SetTiltSpeed",                         // 71
    "SetMotionSpeed",                       // 72
    "SetMotionTime",                        // 73
    "SetMotionShutterMode",                 // 74
    "CustomMotionCommand",                  // 75
    "SetLampOn",                            // 76
    "SetLampOff",                           // 77
    "SetLampMode",                          // 78
    "CustomLampCommand",                    // 79
    "SetLaserOn",                           // 80
    "SetLaserOff",                          // 81
    "SetLaserStrobe",                       // 82
    "SetFanMode",                           // 83
    "CustomFanCommand",                     // 84
    "Reserved",                             // 85
    "Custom",                               // 86
    "Preset",                               // 87
    "Macro",                                // 88
};

// Summed in 64 bits so that no count can wrap the total.
std::uint64_t Total(const ClassHistogram& counts) {
  return std::accumulate(counts.begin(), counts.end(), std::uint64_t{0});
}

// Percentage in integer arithmetic, as the picking rules count it.
std::uint64_t Percent(std::uint64_t part, std::uint64_t total) { return part * 100 / total; }

// Only 0 to 8 are classes; the no-class slot 9 is not, so ClassShare and IsPureClass refuse it.
bool IsCommandClass(int commandClass) { return commandClass >= 0 && commandClass < kNumberCommandClasses; }

}  // namespace

// The lambda runs once, on the first call; a function-local static is initialised only once even
// with concurrent callers, and every later call returns the same table.
const CommandTypeTable& CommandTypeTable::Get() {
  static const CommandTypeTable table = [] {
    CommandTypeTable built;
    for (std::int32_t id = 0; id < vxfcmd::kCount; ++id) built.Register(kCommandNames[id], id);
    return built;
  }();
  return table;
}

// Both maps are overwritten, so registering one name under two ids leaves the name on the later id
// while the earlier id still maps to that name.
void CommandTypeTable::Register(const char* name, std::int32_t id) {
  const QString text = QString::fromLatin1(name);
  mLookup[text] = id;
  mReverseLookup[id] = text;
}

// Lookup is an exact QString match, so "setwheelmode" gives kUnknown (89).
std::int32_t CommandTypeTable::NameToId(const QString& name) const {
  const auto found = mLookup.find(name);
  return found == mLookup.end() ? vxfcmd::kUnknown : found->second;
}

// Ids outside 0 to 88, kUnknown among them, give "Unknown".
QString CommandTypeTable::IdToName(std::int32_t id) const {
  const auto found = mReverseLookup.find(id);
  return found == mReverseLookup.end() ? QStringLiteral("Unknown") : found->second;
}

// The ranges do not overlap, so the order of the tests does not change a result. Types 57 and 58
// fall between the wheel and wheel-frame ranges and, like the light, colour, framing, pan and tilt
// types and 89, belong to no class.
int CommandClassOfType(std::int32_t type) {
  if (type >= 52 && type <= 56) return 0;  // wheel
  if (type >= 40 && type <= 42) return 1;  // focus
  if (type >= 34 && type <= 36) return 2;  // iris
  if (type >= 37 && type <= 39) return 3;  // zoom
  if (type >= 76 && type <= 79) return 4;  // lamp
  if (type >= 43 && type <= 46) return 5;  // shutter
  if (type == vxfcmd::kMacro) return 6;    // macro
  if (type >= 59 && type <= 62) return 7;  // wheel frame
  if (type == 72) return 8;                // motion speed
  return kNoCommandClass;
}

// Integer percent truncates: 51 of 100 gives 51 and passes, but 101 of 200 gives 50 and fails
// although it is 50.5 percent. The no-class count at index 9 is part of the total.
bool ClassShare(const ClassHistogram& counts, int commandClass) {
  const std::uint64_t total = Total(counts);
  if (total == 0 || !IsCommandClass(commandClass)) return false;
  return Percent(counts[commandClass], total) > 50;
}

// At most one class can hold more than half of the total, so trying the classes in order 0 to 8
// cannot pick between two winners.
bool PickCommandClass(const ClassHistogram& counts, int& commandClass) {
  for (int c = 0; c < kNumberCommandClasses; ++c) {
    if (ClassShare(counts, c)) {
      commandClass = c;
      return true;
    }
  }
  const std::uint64_t total = Total(counts);
  if (total == 0) return false;
  // Fallback for wheel and wheel frame together. Example: wheel 30, wheel frame 45, no class 25
  // give a total of 100 and no single share above 50; then (30 + 45) * 100 / 100 = 75 > 70, so
  // class 0. commandClass is set to 0 even when this returns false.
  commandClass = 0;
  return Percent(std::uint64_t{counts[0]} + counts[7], total) > 70;
}

// Example: a count of 3 in class 5 and 0 everywhere else is pure for class 5; one command in no
// class (index 9) makes it impure, and a class with a count of 0 is never pure.
bool IsPureClass(const ClassHistogram& counts, int commandClass) {
  if (!IsCommandClass(commandClass) || counts[commandClass] < 1) return false;
  for (int c = 0; c <= kNoCommandClass; ++c) {
    if (c != commandClass && counts[c] != 0) return false;
  }
  return true;
}

}  // namespace kel
