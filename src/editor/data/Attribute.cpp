// Channel extents and checks of an editable attribute.
#include "editor/data/Attribute.h"

namespace Fe {

bool IsColourWheelType(std::int32_t type) { return type == 2 || (type >= 44 && type <= 46); }

Attribute::Attribute(std::int32_t type) : mType(type) {}

void Attribute::SetChannels(std::int32_t type, int count, int coarse, int fine) {
  mType = type;
  mChannelCount = count;
  mCoarse = coarse;
  mFine = fine;
}

void Attribute::SetRangeStart(std::uint16_t value) {
  // The values' minimum is set first, so ranges starting below the new start are removed, not
  // clipped, before the start is stored.
  mValues.SetMinValue(value);
  mRangeStart = value;
}

void Attribute::SetRangeEnd(std::uint16_t value) {
  mValues.SetMaxValue(value);
  mRangeEnd = value;
}

int Attribute::MinChannel() const {
  if (mChannelCount <= 0) return -1;
  // The fine channel counts only for two or more channels. For example, count 2, coarse 5, fine 4
  // gives min 4 and max 5, while count 1 with the same channels gives 5 for both.
  if (mChannelCount >= 2 && mFine < mCoarse) return mFine;
  return mCoarse;
}

int Attribute::MaxChannel() const {
  if (mChannelCount <= 0) return -1;
  if (mChannelCount >= 2 && mFine > mCoarse) return mFine;
  return mCoarse;
}

bool Attribute::HasUndefinedChannel() const {
  // A count of zero or below is undefined whatever the channels hold.
  if (mChannelCount < 1) return true;
  if (mChannelCount == 1) return mCoarse == -1;
  return mCoarse == -1 || mFine == -1;
}

bool Attribute::HasUndefinedWheel(const std::set<KEP::String>& wheelNames) const {
  // Non-wheel types, and wheel attributes that have their own ranges, are never reported here.
  if (!IsColourWheelType(mType) || !mValues.empty()) return false;
  // The set is ordered by case-sensitive code units, so find() compares exactly.
  return mWheelRef.Len() == 0 || wheelNames.find(mWheelRef) == wheelNames.end();
}

bool Attribute::HasMissingWheelRef(const std::set<KEP::String>& wheelNames) const {
  // Unlike HasUndefinedWheel, any type counts and an empty reference is not reported.
  return mWheelRef.Len() != 0 && wheelNames.find(mWheelRef) == wheelNames.end();
}

}  // namespace Fe
