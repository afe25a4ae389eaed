// Ordering rules of value-range tables.
#include "editor/models/RangeRules.h"

#include <algorithm>

namespace Fe {
namespace {

RangeEdit Accepted(const AttributeValuesList& list, int row, bool autoOffset) {
  // With auto offset the span runs to the list's last row. For example, editing row 1 of a 4-row
  // list reports rows 1 to 3.
  return {true, row, autoOffset ? static_cast<int>(list.size()) - 1 : row};
}

}  // namespace

RangeEdit EditRangeStart(AttributeValuesList& list, int row, const QVariant& value, bool autoOffset) {
  bool isNumber = false;
  const int start = value.toInt(&isNumber);
  // A non-number, or a start below MinStart(row), is refused before anything changes.
  if (!isNumber || start < list.MinStart(row)) return {};
  kel::AttrValueRange& range = list[static_cast<std::size_t>(row)];
  if (!autoOffset) {
    // Without offset the start is bounded above only by MaxEnd(row).
    if (start > list.MaxEnd(row)) return {};
    range.SetDmxRange(static_cast<std::uint16_t>(start), range.GetDmxHigh());
    return Accepted(list, row, false);
  }
  // The width is kept. For example, a range 10..20 moved to start 30 asks AutoOffset for width 10.
  const int width = static_cast<int>(range.GetDmxHigh()) - static_cast<int>(range.GetDmxLow());
  if (!list.AutoOffset(row, start, width)) return {};
  return Accepted(list, row, true);
}

RangeEdit EditRangeEnd(AttributeValuesList& list, int row, const QVariant& value, bool autoOffset) {
  bool isNumber = false;
  const int end = value.toInt(&isNumber);
  kel::AttrValueRange& range = list[static_cast<std::size_t>(row)];
  const int start = range.GetDmxLow();
  // An end below the range's own start is refused. For example, 10..20 refuses an end of 9.
  if (!isNumber || end < start || end < list.MinStart(row)) return {};
  if (!autoOffset) {
    if (end > list.MaxEnd(row)) return {};
    range.SetDmxRange(range.GetDmxLow(), static_cast<std::uint16_t>(end));
    return Accepted(list, row, false);
  }
  // The start stays and the width becomes end - start. For example, 10..20 with a new end of 25
  // asks for width 15.
  if (!list.AutoOffset(row, start, end - start)) return {};
  return Accepted(list, row, true);
}

std::optional<std::pair<int, int>> AppendedRangeSpan(const AttributeValuesList& list) {
  const int start = list.NextStart();
  const int maximum = list.GetMaxValue();
  if (maximum < start) return std::nullopt;
  // 31 is the width given to the first range of an empty list.
  int width = 31;
  if (!list.empty())
    width = std::max(0, static_cast<int>(list.back().GetDmxHigh()) - list.back().GetDmxLow());
  // If the width would pass the maximum, the end is cut to the maximum. With NextStart 200, width
  // 31 and maximum 255 the span is 200..231; with maximum 220 it is 200..220.
  const int end = maximum - width < start ? maximum : start + width;
  return std::make_pair(start, end);
}

std::optional<std::pair<int, int>> CloseRemovedGap(AttributeValuesList& list, int start, int end) {
  const int size = end - start + 1;
  std::optional<std::pair<int, int>> moved;
  for (std::size_t i = 0; i < list.size(); ++i) {
    kel::AttrValueRange& range = list[i];
    // Ranges starting at or below end stay where they are.
    if (range.GetDmxLow() <= end) continue;
    // A range above end starts at end + 1 or later, so moving it down by end - start + 1 keeps it
    // at start or above.
    range.SetDmxRange(static_cast<std::uint16_t>(range.GetDmxLow() - size),
                      static_cast<std::uint16_t>(std::max(0, range.GetDmxHigh() - size)));
    const int row = static_cast<int>(i);
    // Records the first and last moved rows in list order. Rows between them need not have moved.
    if (!moved) moved.emplace(row, row);
    moved->second = row;
  }
  return moved;
}

QVector<int> ChangedRoles(int role) {
  QVector<int> roles{role};
  // For example, Qt::EditRole gives {EditRole, DisplayRole}, and Qt::DisplayRole gives
  // {DisplayRole, EditRole}, with no duplicates.
  for (int other : {int(Qt::DisplayRole), int(Qt::EditRole)}) {
    if (!roles.contains(other)) roles.append(other);
  }
  return roles;
}

}  // namespace Fe
