// The shared item list of discrete adjusters.
#include "adjusters/DiscreteData.h"

#include "platform/Assert.h"

namespace ADJ {

// The conversion of the 8-bit name is left to the KEP::String constructor.
void DiscreteData::Add(const char* name, std::int32_t value) { Add(KEP::String(name), value); }

void DiscreteData::Add(const KEP::String& name, std::int32_t value) {
  // Names and values are always appended together, so both vectors keep the same length and Count
  // can read either.
  mNames.push_back(name);
  mValues.push_back(value);
}

std::int32_t DiscreteData::IndexOfName(const KEP::String& name) const {
  for (std::int32_t i = 0; i < Count(); ++i) {
    // With duplicate names the earliest item wins, and later duplicates can be reached only by
    // index or value.
    if (mNames[static_cast<std::size_t>(i)] == name) return i;
  }
  return -1;
}

std::int32_t DiscreteData::IndexOfValue(std::int32_t value) const {
  for (std::int32_t i = 0; i < Count(); ++i) {
    if (mValues[static_cast<std::size_t>(i)] == value) return i;
  }
  return -1;
}

std::int32_t DiscreteData::ValueAt(std::int32_t index) const {
  // An index outside the list is reported as an assertion, unlike NameAt.
  if (!RW_ASSERT(Contains(index))) return 0;
  return mValues[static_cast<std::size_t>(index)];
}

void DiscreteData::ItemAt(std::int32_t index, std::int32_t& value, KEP::String& name) const {
  if (!RW_ASSERT(Contains(index))) {
    value = 0;
    name = KEP::String();
    return;
  }
  value = mValues[static_cast<std::size_t>(index)];
  name = mNames[static_cast<std::size_t>(index)];
}

KEP::String DiscreteData::NameAt(std::int32_t index) const {
  // No report here, so an adjuster's no-selection index of -1 quietly gives the empty name.
  return Contains(index) ? mNames[static_cast<std::size_t>(index)] : KEP::String();
}

void DiscreteData::Clear() {
  // Adjusters sharing the list may now hold an index past the end until they call ClampSelection.
  mNames.clear();
  mValues.clear();
}

}  // namespace ADJ
