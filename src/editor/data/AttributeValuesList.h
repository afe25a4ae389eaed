// Fe::AttributeValuesList: an editable, named list of value ranges (a fixture wheel or the own
// values of one attribute) with the span its ranges must stay inside.
#pragma once

#include <cstdint>
#include <vector>

#include "editor/data/EditorDataItem.h"
#include "fixture/AttrValues.h"
#include "kep/string/KEPString.h"

namespace Fe {

// The list is itself the vector of its ranges, in order. Positions are computed in int so that
// the end of the widest span plus one (65536) does not wrap.
class AttributeValuesList : public FixtureEditorDataItem, public std::vector<kel::AttrValueRange> {
 public:
  AttributeValuesList(std::uint16_t minValue, std::uint16_t maxValue);
  // Name and copies of the ranges of a shared value list, with the given span.
  AttributeValuesList(const kel::AttributeValuesRep& values, std::uint16_t minValue, std::uint16_t maxValue);
  AttributeValuesList(const AttributeValuesList& other) = default;
  AttributeValuesList& operator=(const AttributeValuesList& other) = default;

  int GetKind() const override { return kAttributeValuesListKind; }

  const KEP::String& GetName() const { return mName; }
  void SetName(const KEP::String& name) { mName = name; }
  std::uint16_t GetMinValue() const { return mMinValue; }
  std::uint16_t GetMaxValue() const { return mMaxValue; }
  // Stores the minimum and removes every range that starts below it (the others keep their order).
  void SetMinValue(std::uint16_t value);
  // Stores the maximum and removes every range that ends above it.
  void SetMaxValue(std::uint16_t value);

  // Lowest start allowed for the range at row: the minimum for row 0, else the previous range's
  // end plus 1. A row past the end is treated as the row after the last range.
  int MinStart(int row) const;
  // Highest end allowed for the range at row without moving others: the next range's start
  // minus 1, or the maximum for the last row.
  int MaxEnd(int row) const;
  // Start of a range appended at the end: the largest end plus 1, or the minimum when empty.
  int NextStart() const;
  // Lays the ranges from fromRow to the last back to back from start, each width + 1 values
  // wide. False, with nothing changed, when they would end above the maximum, when fromRow is
  // not a row of the list (or one past the last), or when start or width is negative.
  bool AutoOffset(int fromRow, int start, int width);

  // A new shared value list with the name and copies of the ranges, held by the returned handle
  // (the caller's one reference); the span is not part of it.
  kel::AttributeValues ToValuesRep() const;

  KEP::String mName;
  std::uint16_t mMinValue = 0;
  std::uint16_t mMaxValue = 255;
};

}  // namespace Fe
