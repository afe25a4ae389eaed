// A wheel of a VXF fixture with its slots, as the channel readers build value lists from it.
#pragma once

#include <QColor>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <vector>

namespace kel {

// One slot of a wheel's "Slots" element.
struct VxfWheelSlot {
  enum Kind : std::int32_t { kOpen = 0, kFilter = 1, kGobo = 2 };

  QString mName;
  QString mBrand;
  QUuid mFilter;
  QColor mColour;
  std::int32_t mKind = kOpen;
};

// A "Wheel" element: its slots in element order, its zero-based index and whether it is a prism.
struct VxfWheel {
  std::vector<VxfWheelSlot> mSlots;
  std::int32_t mIndex = -1;
  bool mPrism = false;
};

}  // namespace kel
