// Reading a VXF "Fixture" element and choosing how its definition is built.
#include "formats/vxf/VxfFixtureConverter.h"

#include <string>
#include <utility>

#include "base/sys/ClassID.h"
#include "formats/vxf/VxfColourMap.h"
#include "formats/vxf/VxfError.h"
#include "formats/vxf/VxfXml.h"
#include "kep/string/KEPString.h"

namespace kel {

namespace {

// The "Class" texts the converter supports.
bool IsSupportedClass(const QString& text) {
  // The match is exact and case-sensitive, so "moving head" is unsupported.
  return text == QLatin1String("Yoke") || text == QLatin1String("Moving Head") ||
         text == QLatin1String("Conventional") || text == QLatin1String("Scanner");
}

// The value of an element's only child node ("Class", "Category").
QString SoleChildValue(const QDomElement& element, const std::string& what) {
  // An empty element, or one holding more than a single node, is refused. The value of that one
  // node is then taken, which for a text node is its text.
  if (element.childNodes().count() != 1) ThrowVxfError(what + " must hold exactly one text");
  return element.firstChild().nodeValue();
}

VxfWheelSlot ReadSlot(const QDomNode& node, const std::string& what) {
  if (!node.isElement()) ThrowVxfError(what + ": a child of \"Slots\" is not an element");
  const QDomElement element = node.toElement();
  VxfWheelSlot slot;
  const QString tag = element.tagName();
  // An open slot needs no attributes: it is opaque white and returns before "Identifier" and
  // "Brand" are required.
  if (tag == QLatin1String("Open")) {
    slot.mColour = QColor(255, 255, 255, 255);
    slot.mKind = VxfWheelSlot::kOpen;
    return slot;
  }
  if (tag == QLatin1String("Filter")) {
    slot.mKind = VxfWheelSlot::kFilter;
  } else if (tag == QLatin1String("Gobo")) {
    slot.mKind = VxfWheelSlot::kGobo;
  } else {
    ThrowVxfError(what + ": slot " + vxf::Quote(tag) + " is not \"Open\", \"Filter\" or \"Gobo\"");
  }
  slot.mFilter = QUuid(vxf::RequiredAttribute(element, "Identifier", what));
  slot.mBrand = vxf::RequiredAttribute(element, "Brand", what);
  slot.mName = element.attribute(QStringLiteral("Name"));
  // Only filter slots need a colour from the map. When the GUID has no entry, the error carries
  // the text "Colour not found" instead of "ASSERT failed", so the importer shows that text; with
  // an empty map, every filter slot fails here.
  if (slot.mKind == VxfWheelSlot::kFilter && !VxfColourMap::Lookup(slot.mFilter, slot.mColour)) {
    throw XVxfRead(what + ": filter " + slot.mFilter.toString().toStdString() + " is not in the colour map",
                   kVxfColourNotFound);
  }
  return slot;
}

std::int32_t WheelTypeOf(const VxfWheel& wheel) {
  // A wheel named "Prism" is a prism whatever its slots hold.
  if (wheel.mPrism) return kWheelTypePrism;
  bool anyFilter = false;
  bool anyGobo = false;
  for (const VxfWheelSlot& slot : wheel.mSlots) {
    anyFilter = anyFilter || slot.mKind == VxfWheelSlot::kFilter;
    anyGobo = anyGobo || slot.mKind == VxfWheelSlot::kGobo;
  }
  // A wheel without filters counts as gobo, even when it holds only open slots or none at all.
  // Filters together with gobos make it mixed; filters alone make it colour.
  if (!anyFilter) return kWheelTypeGobo;
  return anyGobo ? kWheelTypeMixed : kWheelTypeColour;
}

}  // namespace

const std::array<std::vector<std::int32_t>, kNumberOfWheelTypes>& WheelTypeAttributeTypes() {
  // The table is built once, on first use, and each row lists the attribute types of one wheel
  // type in the order its row comment gives.
  static const std::array<std::vector<std::int32_t>, kNumberOfWheelTypes> types = {{
      {2, 44, 45, 46},                           // colour: "Color Wheel" to "Color Wheel 4"
      {8, 26, 27, 28, 99, 100, 101},             // gobo: "Gobo" to "Gobo7"
      {9, 29, 30, 31, 107, 108, 109, 110, 111},  // rotating gobo: "RGobo" to "RGobo9"
      {},                                        // mixed: no type
      {7, 32, 33},                               // prism: "Prism" to "Prism3"
  }};
  return types;
}

const std::array<std::vector<std::int32_t>, 9>& CommandClassAttributeTypes() {
  static const std::array<std::vector<std::int32_t>, 9> types = {{
      {},                                        // wheel: by wheel type
      {6, 50, 51, 52},                           // focus
      {5, 47, 48, 49},                           // iris
      {53, 54, 55},                              // zoom
      {20, 21, 22},                              // lamp: "Reset" to "Reset3"
      {64, 65, 66},                              // shutter
      {88, 90, 91, 92, 93, 94, 95, 96, 97, 98},  // macro ("Macro1", 89, is not used)
      {},                                        // wheel frame
      {17, 18, 19},                              // motion speed
  }};
  return types;
}

VxfFixtureConverter::VxfFixtureConverter(const QDomElement& element, std::ostream& log) : mLog(&log) {
  // The element is refused before any attribute is read, so a wrong element fails on its tag
  // alone.
  if (element.tagName() != QLatin1String("Fixture")) {
    ThrowVxfError("the element " + vxf::Quote(element.tagName()) + " is not a \"Fixture\"");
  }
  const std::string what = "Fixture";
  mIdentifier = vxf::RequiredAttribute(element, "Identifier", what);
  // "Version" must be present, but its value is not kept.
  vxf::RequiredAttribute(element, "Version", what);
  mBrand = vxf::RequiredAttribute(element, "Brand", what);
  mName = vxf::RequiredAttribute(element, "Name", what);

  // The readers of the child elements, by tag; children of other tags are skipped.
  using Reader = void (VxfFixtureConverter::*)(const QDomElement&);
  static constexpr std::pair<const char*, Reader> kReaders[] = {
      {"Class", &VxfFixtureConverter::ReadClass},   {"Category", &VxfFixtureConverter::ReadCategory},
      {"Weight", &VxfFixtureConverter::ReadWeight}, {"Aperture", &VxfFixtureConverter::ReadAperture},
      {"Wheel", &VxfFixtureConverter::ReadWheel},   {"DmxMode", &VxfFixtureConverter::ReadDmxMode},
  };
  // Children are read in document order, and non-element nodes and unknown tags are skipped. An
  // exception from a reader ends construction with the remaining children unread.
  for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
    if (!child.isElement()) continue;
    const QDomElement childElement = child.toElement();
    const QString tag = childElement.tagName();
    for (const auto& [name, read] : kReaders) {
      // Tags match exactly, and only the first matching reader is called.
      if (tag == QLatin1String(name)) {
        (this->*read)(childElement);
        break;
      }
    }
  }
}

VxfFixtureConverter::~VxfFixtureConverter() = default;

void VxfFixtureConverter::ReadClass(const QDomElement& element) {
  mClass = SoleChildValue(element, "\"Class\"");
  // The class is stored before the check; an unsupported one throws at once, which stops the
  // reading of later children.
  if (!IsSupportedClass(mClass)) throw XVxfFixtureConverter(0);
}

void VxfFixtureConverter::ReadCategory(const QDomElement& element) {
  mCategory = SoleChildValue(element, "\"Category\"");
}

// "Weight" is accepted and ignored.
void VxfFixtureConverter::ReadWeight(const QDomElement&) {}

void VxfFixtureConverter::ReadAperture(const QDomElement& element) {
  const QDomElement throwsLight = element.firstChildElement(QStringLiteral("ThrowsLight"));
  if (throwsLight.isNull()) ThrowVxfError("\"Aperture\" has no \"ThrowsLight\"");
  const QString throwsLightText = throwsLight.firstChild().nodeValue();

  const QDomElement cellCount = element.firstChildElement(QStringLiteral("CellCount"));
  // The first child of "CellCount" must be a text node, so an empty element, or one that starts
  // with another element, fails here.
  if (cellCount.isNull() || !cellCount.firstChild().isText()) {
    ThrowVxfError("\"Aperture\" has no \"CellCount\" text");
  }
  const std::int32_t cells = vxf::DecimalOrZero(cellCount.firstChild().nodeValue());

  // Aux colours 1 to 5 are tried, and each is kept only when both the colour element and its name
  // element exist. lastChildElement makes the last of repeated tags win, and "AuxColor3" is stored
  // with index 2. A second "Aperture" element appends its aux colours again.
  for (std::int32_t i = 1; i <= 5; ++i) {
    const QString tag = QStringLiteral("AuxColor%1").arg(i);
    const QDomElement colour = element.lastChildElement(tag);
    const QDomElement name = element.lastChildElement(tag + QStringLiteral("Name"));
    if (colour.isNull() || name.isNull()) continue;
    mAuxColours.push_back({i - 1, name.firstChild().nodeValue(), colour.firstChild().nodeValue()});
  }
  // The cell count and the light flag are assigned only after both checks have passed.
  // "ThrowsLight" must read exactly "True"; any other text gives false.
  mCellCount = cells;
  mThrowsLight = throwsLightText == QLatin1String("True");
}

void VxfFixtureConverter::ReadWheel(const QDomElement& element) {
  if (!element.hasAttribute(QStringLiteral("Index"))) ThrowVxfError("\"Wheel\" has no \"Index\"");
  auto wheel = std::make_unique<VxfWheel>();
  // Any number is an index: channels find their wheel by it, and an index they do not name is a
  // wheel no channel uses.
  wheel->mIndex = vxf::OneBasedIndex(element, "Index");
  wheel->mPrism = element.attribute(QStringLiteral("Name")) == QLatin1String("Prism");
  // The name adds 1 back, so a wheel read with index 0 is reported as "Wheel 1".
  const std::string what = "Wheel " + std::to_string(wheel->mIndex + 1);

  const QDomElement slotList = element.firstChildElement(QStringLiteral("Slots"));
  if (slotList.isNull()) ThrowVxfError(what + " has no \"Slots\"");
  // Every child of "Slots" becomes a slot in order, so the slot numbers used in channel positions
  // count from the first child.
  for (QDomNode child = slotList.firstChild(); !child.isNull(); child = child.nextSibling()) {
    wheel->mSlots.push_back(ReadSlot(child, what));
  }
  // The check comes after the slots are read, so a repeated index throws even when the second
  // wheel is well formed, and the first wheel stays in the map.
  if (mWheels.count(wheel->mIndex) != 0) ThrowVxfError(what + " is given twice");
  const std::int32_t index = wheel->mIndex;
  mWheels[index] = std::move(wheel);
}

std::int32_t VxfFixtureConverter::GetWheelType(std::int32_t index) const {
  const auto found = mWheels.find(index);
  // An index that no wheel has is treated as a colour wheel.
  return found == mWheels.end() ? kWheelTypeColour : WheelTypeOf(*found->second);
}

void VxfFixtureConverter::ReadDmxMode(const QDomElement& element) {
  mDmxModes.push_back(std::make_unique<VxfDmxMode>(element));
}

rw::ComPtr<FixtureClass> VxfFixtureConverter::Convert() {
  // Without a DmxMode there is nothing to build, so null is returned and nothing is logged.
  if (mDmxModes.empty()) return {};
  rw::ComPtr<FixtureClass> fixture = BuildClass();
  // The integrity check writes its findings to the log and a failed check returns null, while
  // exceptions from BuildClass pass through to the caller.
  const bool passed = fixture->definition.IntegrityCheck(*mLog);
  *mLog << "\r\n";
  mLog->flush();
  if (!passed) return {};
  return fixture;
}

// The whole conversion runs, and only whether it produced a class is kept.
bool VxfFixtureConverter::DryRun() { return static_cast<bool>(Convert()); }

rw::ComPtr<FixtureClass> VxfFixtureConverter::BuildClass() {
  // The definition is reset first so that a second Convert starts from an empty definition.
  mDefinition = FixtureAttributes();
  // The order of the tests matters. A non-lighting atmospheric fixture is handled first whatever
  // its cell count; then any count other than 1 goes multi-cell. For example, a cell count of 1
  // with one mode of one channel builds the single-channel class.
  if (!mThrowsLight && mCategory == QLatin1String("Atmospheric Effects")) {
    BuildAtmosphericClass();
  } else if (mCellCount != 1) {
    BuildMultiCellClass();
  } else if (mDmxModes.size() == 1 && mDmxModes.front()->GetChannels().size() == 1) {
    BuildSingleChannelClass();
  } else {
    BuildSingleCellClass();
  }
  return MakeClass();
}

rw::ComPtr<FixtureClass> VxfFixtureConverter::MakeClass() const {
  const sys::ClassId guid(mIdentifier.toUtf8().constData());
  // A fixture must be found again by its GUID: an identifier that is no GUID text is refused
  // rather than giving every such fixture the nil GUID.
  if (guid == sys::ClassId())
    ThrowVxfError("the fixture's \"Identifier\" " + vxf::Quote(mIdentifier) + " is not a GUID");
  // The definition is passed as the build left it; a definition with no mode is refused only after
  // the class has been made.
  rw::ComPtr<FixtureClass> fixture(new FixtureClass(guid, {}, 1, "Noraline", KEP::ToKepString(mName),
                                                    KEP::ToKepString(mBrand), mDefinition));
  if (fixture->definition.GetNumberOfModes() == 0) ThrowVxfError("the fixture's definition has no mode");
  return fixture;
}

void VxfFixtureConverter::CountShutterChannels(const QString& path, VxfSurveyCounts& counts) {
  bool severalOpen = false;
  bool severalStrobe = false;
  for (const auto& mode : mDmxModes) {
    severalOpen = mode->HasSeveralChannelsWithType(vxfcmd::kSetShutterOpen);
    severalStrobe = mode->HasSeveralChannelsWithType(vxfcmd::kSetShutterStrobe);
  }
  // Each call counts one surveyed fixture, and the path is logged only when one of the two flags
  // is set.
  ++counts.surveyed;
  if (severalOpen) ++counts.severalShutterOpen;
  if (severalStrobe) ++counts.severalShutterStrobe;
  if (severalOpen || severalStrobe) *mLog << path.toUtf8().constData() << "\r\n";
  mLog->flush();
}

bool VxfFixtureConverter::UsesAllChannels() const {
  // The answer is meaningful only after BuildClass has filled mDefinition, because mode i of the
  // definition is matched with the i-th DmxMode read.
  if (mDmxModes.empty()) return false;
  for (std::size_t i = 0; i < mDmxModes.size(); ++i) {
    const FixtureModeDefn* engineMode = mDefinition.FindMode(static_cast<std::uint32_t>(i));
    if (engineMode == nullptr) return false;
    std::set<std::uint32_t> used;
    try {
      used = engineMode->BuildChannelMap();
    } catch (const std::string&) {
      return false;
    }
    const std::int32_t count = mDmxModes[i]->GetDmxChannelCount();
    // Because the channel numbers are distinct, these two tests are exact. With 6 declared
    // channels the map must hold six numbers whose greatest is 5, which means exactly 0 to 5. A
    // declared count of 0 passes with an empty map.
    if (count < 0 || used.size() != static_cast<std::size_t>(count)) return false;
    if (!used.empty() && *used.rbegin() != static_cast<std::uint32_t>(count - 1)) return false;
  }
  return true;
}

}  // namespace kel
