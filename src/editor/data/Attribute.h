// Fe::Attribute: one editable attribute of a cell: its type, channels, value span, own values and
// the wheel it may refer to.
#pragma once

#include <cstdint>
#include <set>

#include "editor/data/AttributeValuesList.h"
#include "editor/data/EditorDataItem.h"
#include "kep/string/KEPString.h"

namespace kel {
class FixtureAttribute;
}

namespace Fe {

// DMX offsets run from 0 to 511; no editor operation creates a channel above it.
inline constexpr int kMaxChannel = 511;

// True for the four colour-wheel types (2 "Color Wheel", 44 to 46 "Color Wheel 2" to "4").
bool IsColourWheelType(std::int32_t type);

class Attribute : public FixtureEditorDataItem {
 public:
  // One channel, no channel assigned, DMX 0..255, no values, empty texts.
  explicit Attribute(std::int32_t type);
  // From the fixture model: the values of the list the attribute uses (its shared list when the
  // definition has one of its wheel reference's name, else its own). Offsets of 512 or more
  // (the fixture model's "none") become -1.
  explicit Attribute(const kel::FixtureAttribute& attribute);
  Attribute(const Attribute& other) = default;
  Attribute& operator=(const Attribute& other) = default;

  int GetKind() const override { return kAttributeKind; }

  std::int32_t GetType() const { return mType; }
  void SetType(std::int32_t type) { mType = type; }
  const KEP::String& GetDescription() const { return mDescription; }
  void SetDescription(const KEP::String& text) { mDescription = text; }
  const KEP::String& GetWheelRef() const { return mWheelRef; }
  void SetWheelRef(const KEP::String& name) { mWheelRef = name; }
  int GetChannelCount() const { return mChannelCount; }
  void SetChannelCount(int count) { mChannelCount = count; }
  int GetCoarse() const { return mCoarse; }
  void SetCoarse(int channel) { mCoarse = channel; }
  int GetFine() const { return mFine; }
  void SetFine(int channel) { mFine = channel; }
  void SetChannels(std::int32_t type, int count, int coarse, int fine);

  int GetRangeStart() const { return mRangeStart; }
  int GetRangeEnd() const { return mRangeEnd; }
  // Sets the values' minimum (dropping ranges that start below it), then the range start.
  void SetRangeStart(std::uint16_t value);
  // Sets the values' maximum (dropping ranges that end above it), then the range end.
  void SetRangeEnd(std::uint16_t value);

  AttributeValuesList& GetValues() { return mValues; }
  const AttributeValuesList& GetValues() const { return mValues; }

  // Lowest and highest channel used; -1 without channels. The fine channel counts only for two
  // or more channels.
  int MinChannel() const;
  int MaxChannel() const;
  // No channel count, or a needed channel is -1.
  bool HasUndefinedChannel() const;
  // A colour-wheel attribute without own ranges whose wheel reference is empty or names no wheel
  // (exact, case-sensitive).
  bool HasUndefinedWheel(const std::set<KEP::String>& wheelNames) const;
  // A non-empty wheel reference that names no wheel (exact, case-sensitive).
  bool HasMissingWheelRef(const std::set<KEP::String>& wheelNames) const;

  // A new fixture-model attribute (owned by the caller, in no set yet). Channels are cut to 16
  // bits (-1 becomes 65535, the model's "none"). The own values are written only when the wheel
  // reference is empty.
  kel::FixtureAttribute* ToFixtureAttribute() const;

  std::int32_t mType = 0;
  AttributeValuesList mValues{0, 255};
  KEP::String mWheelRef;
  KEP::String mDescription;
  int mRangeStart = 0;
  int mRangeEnd = 255;
  int mChannelCount = 1;
  int mCoarse = -1;
  int mFine = -1;
};

}  // namespace Fe
