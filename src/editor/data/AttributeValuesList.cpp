// Range bookkeeping of an editable value list: limits, next free value and automatic offsets.
#include "editor/data/AttributeValuesList.h"

#include <algorithm>

namespace Fe {

AttributeValuesList::AttributeValuesList(std::uint16_t minValue, std::uint16_t maxValue)
    : mMinValue(minValue), mMaxValue(maxValue) {}

AttributeValuesList::AttributeValuesList(const kel::AttributeValuesRep& values, std::uint16_t minValue,
                                         std::uint16_t maxValue)
    : mName(values.GetName()), mMinValue(minValue), mMaxValue(maxValue) {
  // The ranges are copied in the representation's order, and the list's name comes from it.
  reserve(values.GetCount());
  for (std::uint32_t i = 0; i < values.GetCount(); ++i) push_back(values[i]);
}

void AttributeValuesList::SetMinValue(std::uint16_t value) {
  mMinValue = value;
  // Whole ranges whose low end is below the new minimum are removed; none are shortened.
  std::erase_if(*this, [value](const kel::AttrValueRange& r) { return r.GetDmxLow() < value; });
}

void AttributeValuesList::SetMaxValue(std::uint16_t value) {
  mMaxValue = value;
  std::erase_if(*this, [value](const kel::AttrValueRange& r) { return r.GetDmxHigh() > value; });
}

int AttributeValuesList::MinStart(int row) const {
  // Row 0 or an empty list starts at the minimum. Otherwise the start follows the previous row's
  // high end, and a row past the end uses the last range. For example, row 5 of a 2-range list
  // ending at 40 gives 41.
  if (row <= 0 || empty()) return mMinValue;
  const std::size_t previous = std::min(static_cast<std::size_t>(row), size()) - 1;
  return static_cast<int>((*this)[previous].GetDmxHigh()) + 1;
}

int AttributeValuesList::MaxEnd(int row) const {
  // A negative row counts as row 0. The end is one below the next row's low end, so a next range
  // starting at 100 gives 99. The last row, or any row beyond it, may reach the maximum.
  if (row < 0) row = 0;
  const std::size_t next = static_cast<std::size_t>(row) + 1;
  if (next >= size()) return mMaxValue;
  return static_cast<int>((*this)[next].GetDmxLow()) - 1;
}

int AttributeValuesList::NextStart() const {
  if (empty()) return mMinValue;
  // The first of several ranges with the largest end counts; all give the same value.
  const auto last =
      std::max_element(begin(), end(), [](const kel::AttrValueRange& a, const kel::AttrValueRange& b) {
        return a.GetDmxHigh() < b.GetDmxHigh();
      });
  return static_cast<int>(last->GetDmxHigh()) + 1;
}

bool AttributeValuesList::AutoOffset(int fromRow, int start, int width) {
  // fromRow equal to size() is accepted: no rows follow, so the call changes nothing and returns
  // true.
  if (fromRow < 0 || static_cast<std::size_t>(fromRow) > size() || start < 0 || width < 0) return false;
  const std::uint64_t rows = size() - static_cast<std::size_t>(fromRow);
  const std::uint64_t step = static_cast<std::uint64_t>(width) + 1;
  // The check is start + rows × (width + 1) ≤ max + 1, done in 64 bits so it cannot overflow. For
  // example, start 0, width 9, three rows and max 255 gives 30 ≤ 256, placing the rows at 0–9,
  // 10–19 and 20–29.
  if (static_cast<std::uint64_t>(start) + rows * step > static_cast<std::uint64_t>(mMaxValue) + 1)
    return false;
  // Every end lies at or below the maximum now, so each value fits in 16 bits.
  std::uint64_t low = static_cast<std::uint64_t>(start);
  // The rows are laid end to end, each width + 1 values wide, with no gaps between them.
  for (std::size_t i = static_cast<std::size_t>(fromRow); i < size(); ++i, low += step) {
    (*this)[i].SetDmxRange(static_cast<std::uint16_t>(low), static_cast<std::uint16_t>(low + width));
  }
  return true;
}

kel::AttributeValues AttributeValuesList::ToValuesRep() const {
  // The new values take the list's name and its ranges in list order; the limits are not passed
  // on.
  kel::AttributeValues values = kel::AttributeValues::Create(mName);
  for (const kel::AttrValueRange& range : *this) values->Append(range);
  return values;
}

}  // namespace Fe
