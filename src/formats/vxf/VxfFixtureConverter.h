// The VXF fixture converter: one "Fixture" element of a VXF exchange file read into wheels, aux
// colours and DMX modes, then built into a new fixture class whose definition passes the
// integrity check.
#pragma once

#include <QDomElement>
#include <QString>
#include <array>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <vector>

#include "fixture/FixtureAttributes.h"
#include "fixture/FixtureClass.h"
#include "formats/vxf/VxfDmxMode.h"
#include "formats/vxf/VxfWheel.h"
#include "platform/ComPtr.h"

namespace kel {

// A fixture whose "Class" the converter does not support. Thrown with code 0.
class XVxfFixtureConverter : public std::exception {
 public:
  explicit XVxfFixtureConverter(std::int32_t code = 0) : mCode(code) {}
  const char* what() const noexcept override { return "unsupported VXF fixture class"; }
  std::int32_t Code() const { return mCode; }

 private:
  std::int32_t mCode;
};

// An "AuxColor1" to "AuxColor5" element of "Aperture" with its name element.
struct VxfAuxColour {
  std::int32_t mIndex = 0;  // 0 for "AuxColor1"
  QString mName;            // the text of "AuxColor<n>Name"
  QString mColour;          // the text of "AuxColor<n>"
};

// What SurveyVxfFile adds up over fixtures.
struct VxfSurveyCounts {
  std::int32_t surveyed = 0;
  // Fixtures whose last DMX mode has more than one channel with "SetShutterOpen".
  std::int32_t severalShutterOpen = 0;
  // Fixtures whose last DMX mode has more than one channel with "SetShutterStrobe".
  std::int32_t severalShutterStrobe = 0;
};

// Wheel types: what a wheel's slots make of it.
enum VxfWheelType : std::int32_t {
  kWheelTypeColour = 0,        // filter slots, no gobo slot
  kWheelTypeGobo = 1,          // no filter slot
  kWheelTypeRotatingGobo = 2,  // a gobo wheel that a wheel-frame channel turns
  kWheelTypeMixed = 3,         // filter and gobo slots
  kWheelTypePrism = 4,
};
inline constexpr int kNumberOfWheelTypes = 5;

// The attribute types given, in order of use, to a mode's wheel channels of each wheel type.
const std::array<std::vector<std::int32_t>, kNumberOfWheelTypes>& WheelTypeAttributeTypes();
// The attribute types given, in order of use, to channels of each of the nine command classes.
const std::array<std::vector<std::int32_t>, 9>& CommandClassAttributeTypes();

class VxfFixtureConverter {
 public:
  // Reads the "Fixture" element; the log is written by the conversion and must outlive the
  // converter. Throws a text (XVxfRead: "ASSERT failed", "Colour not found") for a malformed
  // element and XVxfFixtureConverter for an unsupported "Class"; nothing is kept then.
  VxfFixtureConverter(const QDomElement& element, std::ostream& log);
  ~VxfFixtureConverter();
  VxfFixtureConverter(const VxfFixtureConverter&) = delete;
  VxfFixtureConverter& operator=(const VxfFixtureConverter&) = delete;

  // A new class, or null when the fixture has no DMX mode or its definition fails the integrity
  // check (the report is in the log). Throws a text when a mode cannot be converted.
  rw::ComPtr<FixtureClass> Convert();
  // Converts and drops the result; true when a class was made.
  bool DryRun();
  // Adds this fixture to the survey counts; writes the path to the log when its last mode has
  // several shutter-open or several strobe channels.
  void CountShutterChannels(const QString& path, VxfSurveyCounts& counts);
  // After Convert: every engine mode uses exactly the channels 0 to its VXF mode's count - 1.
  bool UsesAllChannels() const;

  const QString& GetBrand() const { return mBrand; }
  const QString& GetCategory() const { return mCategory; }
  const QString& GetName() const { return mName; }
  const QString& GetIdentifier() const { return mIdentifier; }
  const QString& GetClass() const { return mClass; }
  std::int32_t GetCellCount() const { return mCellCount; }
  bool ThrowsLight() const { return mThrowsLight; }
  const std::vector<std::unique_ptr<VxfDmxMode>>& GetDmxModes() const { return mDmxModes; }
  const std::map<std::int32_t, std::unique_ptr<VxfWheel>>& GetWheels() const { return mWheels; }
  const std::vector<VxfAuxColour>& GetAuxColours() const { return mAuxColours; }
  // The wheel type of the wheel index; colour (0) for an index without a wheel.
  std::int32_t GetWheelType(std::int32_t index) const;
  // The definition the last conversion built (empty before one).
  const FixtureAttributes& GetDefinition() const { return mDefinition; }

 private:
  using Unused = std::set<std::int32_t>;
  using ClassLists = std::array<std::vector<std::int32_t>, 9>;

  void ReadClass(const QDomElement& element);
  void ReadCategory(const QDomElement& element);
  void ReadWeight(const QDomElement& element);
  void ReadAperture(const QDomElement& element);
  void ReadWheel(const QDomElement& element);
  void ReadDmxMode(const QDomElement& element);

  // The four ways of building the definition, and the class made from it.
  rw::ComPtr<FixtureClass> BuildClass();
  void BuildMultiCellClass();
  void BuildSingleCellClass();
  void BuildSingleChannelClass();
  void BuildAtmosphericClass();
  rw::ComPtr<FixtureClass> MakeClass() const;

  // Steps shared by the builders (VxfModeConversion.cpp).
  // Adds the set as the engine mode's cell, handles the mode and appends it to the definition.
  void AddHandledMode(const VxfDmxMode& mode, std::unique_ptr<FixtureModeDefn> engineMode,
                      std::unique_ptr<FixtureCellAttributes> set);
  void HandleMode(const VxfDmxMode& mode, FixtureModeDefn& engineMode, FixtureCellAttributes* set);
  void AddClassChannels(const VxfDmxMode& mode, FixtureModeDefn& engineMode, FixtureCellAttributes& set);
  void AddWheelChannels(const std::vector<std::int32_t>& wheelChannels,
                        const std::vector<std::int32_t>& frameChannels, const VxfDmxMode& mode,
                        FixtureCellAttributes& set);
  void AddResetChannels(const VxfDmxMode& mode, FixtureModeDefn& engineMode, FixtureCellAttributes& set);
  void AddLeftoverChannels(const VxfDmxMode& mode, FixtureModeDefn& engineMode, FixtureCellAttributes& set);
  void AddStrobe(const VxfDmxMode& mode, FixtureCellAttributes& set);
  void AddAuxColourChannels(const VxfDmxMode& mode, FixtureModeDefn& engineMode, FixtureCellAttributes& set);
  void SetOpenState(const VxfDmxMode& mode, FixtureModeDefn& engineMode);
  static Unused UnusedChannels(const VxfDmxMode& mode, const FixtureModeDefn& engineMode);
  static FixtureAttribute* AddChannelAttribute(const VxfDmxMode& mode, std::int32_t position,
                                               FixtureCellAttributes& set, std::int32_t type);
  static void AddFirstUnusedAttribute(Unused& unused, const VxfDmxMode& mode, FixtureCellAttributes& set,
                                      std::int32_t type);
  static void AddIfSole(const VxfDmxMode& mode, std::int32_t commandType, FixtureCellAttributes& set,
                        std::int32_t type);
  static void AddForCell(const VxfDmxMode& mode, std::int32_t commandType, std::int32_t cell,
                         FixtureCellAttributes& set, std::int32_t type);
  static std::int32_t CellCoverage(const VxfDmxMode& mode, std::int32_t commandType);
  static std::map<std::uint64_t, std::vector<std::pair<std::int32_t, std::int32_t>>> GroupChannelsByCells(
      const VxfDmxMode& mode);
  static ClassLists GroupChannelsByClass(const VxfDmxMode& mode, const Unused& unused);

  QString mBrand;
  QString mCategory;
  QString mName;
  QString mIdentifier;
  QString mClass;
  // A fixture without "Aperture" is one cell that throws no light.
  std::int32_t mCellCount = 1;
  bool mThrowsLight = false;
  std::map<std::int32_t, std::unique_ptr<VxfWheel>> mWheels;
  std::vector<std::unique_ptr<VxfDmxMode>> mDmxModes;
  std::vector<VxfAuxColour> mAuxColours;
  std::ostream* mLog;
  FixtureAttributes mDefinition;
};

}  // namespace kel
