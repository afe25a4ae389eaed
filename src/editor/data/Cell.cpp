// Labels, lookups and channel extents of an editable cell.
#include "editor/data/Cell.h"

#include <algorithm>
#include <string>

namespace Fe {

// Widening mIndex to long long before adding 1 keeps the largest int index from overflowing; index
// 0 with name "Dimmer" gives "Cell 1: Dimmer".
KEP::String Cell::GetLabel() const {
  KEP::String label(("Cell " + std::to_string(static_cast<long long>(mIndex) + 1) + ": ").c_str());
  label += mName;
  return label;
}

Attribute* Cell::FindAttribute(std::int32_t type) {
  for (Attribute& attribute : mAttributes) {
    if (attribute.mType == type) return &attribute;
  }
  return nullptr;
}

const Attribute* Cell::FindAttribute(std::int32_t type) const {
  // The const overload reuses the non-const search, and the result goes back as const so the cell
  // cannot be changed through it.
  return const_cast<Cell*>(this)->FindAttribute(type);
}

bool UsesChannel(const std::vector<Attribute>& attributes, int ch) {
  return std::any_of(attributes.begin(), attributes.end(),
                     [ch](const Attribute& a) { return a.mCoarse == ch || a.mFine == ch; });
}

int MaxChannel(const std::vector<Attribute>& attributes) {
  // Starting at -1 makes an empty list answer -1, and attributes whose MaxChannel is -1 never
  // raise it.
  int highest = -1;
  for (const Attribute& attribute : attributes) highest = std::max(highest, attribute.MaxChannel());
  return highest;
}

bool Cell::UsesChannel(int ch) const { return Fe::UsesChannel(mAttributes, ch); }

int Cell::MinChannel() const {
  if (mAttributes.empty()) return -1;
  // Seeding from the first attribute instead of a large constant lets -1 win the minimum:
  // MinChannels 3, -1 and 5 give -1.
  int lowest = mAttributes.front().MinChannel();
  for (const Attribute& attribute : mAttributes) lowest = std::min(lowest, attribute.MinChannel());
  return lowest;
}

int Cell::MaxChannel() const { return Fe::MaxChannel(mAttributes); }

bool Cell::HasUndefinedChannel() const {
  // An attribute counts as undefined when its MinChannel is -1.
  return std::any_of(mAttributes.begin(), mAttributes.end(),
                     [](const Attribute& a) { return a.MinChannel() == -1; });
}

bool Cell::HasUndefinedWheel(const std::set<KEP::String>& wheelNames) const {
  return std::any_of(mAttributes.begin(), mAttributes.end(),
                     [&](const Attribute& a) { return a.HasUndefinedWheel(wheelNames); });
}

}  // namespace Fe
