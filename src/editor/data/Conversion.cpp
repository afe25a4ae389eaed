// Conversion between the editor's records and the fixture model: the constructors that fill the
// records from a fixture class, and the builders that make a new fixture class from them.
#include <map>

#include "editor/data/Attribute.h"
#include "editor/data/Cell.h"
#include "editor/data/Fixture.h"
#include "editor/data/Mode.h"
#include "fixture/FixtureAttribute.h"
#include "fixture/FixtureAttributes.h"
#include "fixture/FixtureCellAttributes.h"
#include "fixture/FixtureClass.h"

namespace Fe {
namespace {

// The fixture model stores a missing channel as an offset of 512 or more (65535 as a rule).
int EditorChannel(std::uint16_t offset) { return offset >= 512 ? -1 : static_cast<int>(offset); }

}  // namespace

Attribute::Attribute(const kel::FixtureAttribute& attribute)
    : mType(attribute.GetType()),
      mValues(attribute.GetDmxLow(), attribute.GetDmxHigh()),
      mWheelRef(attribute.GetAttrRef()),
      mDescription(attribute.GetName()),
      mRangeStart(attribute.GetDmxLow()),
      mRangeEnd(attribute.GetDmxHigh()),
      mChannelCount(attribute.GetNumChannels()) {
  if (const kel::AttributeValues used = attribute.GetValues()) {
    mValues = AttributeValuesList(*used, attribute.GetDmxLow(), attribute.GetDmxHigh());
  }
  mCoarse = mChannelCount == 0 ? -1 : EditorChannel(attribute.GetCourseChan());
  mFine = mChannelCount == 2 ? EditorChannel(attribute.GetFineChan()) : -1;
}

kel::FixtureAttribute* Attribute::ToFixtureAttribute() const {
  auto* attribute = new kel::FixtureAttribute(
      mType, static_cast<std::uint8_t>(mChannelCount), static_cast<std::uint16_t>(mCoarse),
      static_cast<std::uint16_t>(mFine), mDescription, static_cast<std::uint16_t>(mRangeStart),
      static_cast<std::uint16_t>(mRangeEnd), mWheelRef);
  // With a wheel reference the fixture model finds the ranges in the shared list of that name.
  if (mWheelRef.Len() == 0) attribute->SetValues(mValues.ToValuesRep());
  return attribute;
}

Cell::Cell(const kel::FixtureCellDefn& cell, int index) : mName(cell.GetName()), mIndex(index) {
  const kel::FixtureCellAttributes* attributes = cell.GetAttributes();
  mAttributes.reserve(attributes->GetAttributeCount());
  for (std::uint32_t i = 0; i < attributes->GetAttributeCount(); ++i) {
    mAttributes.emplace_back(attributes->GetAttribute(i));
  }
}

Mode::Mode(const kel::FixtureModeDefn& mode)
    : mName(mode.GetName()), mAttrStates(mode.GetAttrStates()), mChannelCount(mode.GetStoredChannelCount()) {
  for (std::uint32_t i = 0; i < mode.GetCellCount(); ++i) {
    mCells.Add(new Cell(mode.GetCell(i), static_cast<int>(i)));
  }
}

Fixture::Fixture(const kel::FixtureClass& fixtureClass, QObject* parent)
    : QObject(parent),
      mGuid(fixtureClass.guid.Guid()),
      mIdHistory(fixtureClass.idHistory),
      mUserName(fixtureClass.userName),
      mName(fixtureClass.name.Text()),
      mManufacturer(fixtureClass.manufacturer.Text()) {
  const kel::FixtureAttributes& definition = fixtureClass.definition;
  for (std::uint32_t i = 0; i < definition.GetNumberOfModes(); ++i) AddMode(definition.GetMode(i));
  // The shared lists come in the map's order: names by case-sensitive code units.
  for (const auto& [name, values] : definition.GetValueLists()) {
    if (values) mWheels.emplace_back(*values, 0, 255);
  }
}

kel::FixtureClass* Fixture::ToFixtureClass() const {
  kel::FixtureAttributes definition;
  for (int m = 0; m < GetModeCount(); ++m) {
    const Mode& mode = *mModes[static_cast<std::uint32_t>(m)];
    auto* modeDefn = new kel::FixtureModeDefn(mode.mName, mode.mChannelCount);
    for (int c = 0; c < mode.GetCellCount(); ++c) {
      const Cell& cell = *mode.mCells[static_cast<std::uint32_t>(c)];
      auto* cellDefn = new kel::FixtureCellDefn(&definition, cell.mName);
      for (const Attribute& attribute : cell.mAttributes) {
        cellDefn->GetAttributes()->Insert(attribute.ToFixtureAttribute());
      }
      modeDefn->AddCell(cellDefn);
    }
    for (const auto& [name, state] : mode.mAttrStates) {
      kel::AttrState copy = state;
      copy.name = name;
      modeDefn->SetAttrState(copy);
    }
    definition.AddMode(modeDefn);
  }
  // A later wheel of the same name replaces an earlier one.
  std::map<KEP::String, kel::AttributeValues> lists;
  for (const AttributeValuesList& wheel : mWheels) lists[wheel.mName] = wheel.ToValuesRep();
  for (const auto& [name, values] : lists) definition.AddValueList(values);

  const std::uint32_t flags = IsValid() ? 0 : 2;
  return new kel::FixtureClass(sys::ClassId(mGuid.Guid()), mIdHistory, flags, mUserName, mName, mManufacturer,
                               definition);
}

}  // namespace Fe
