// The ordering rules shared by the tables that edit the value ranges of a list (the attribute
// value table and the colour wheel table): where a start or an end may go, where an appended range
// goes, and how a removed range's gap closes. Values are computed in int.
#pragma once

#include <QVariant>
#include <QVector>
#include <optional>
#include <utility>

#include "editor/data/AttributeValuesList.h"

namespace Fe {

// Outcome of a start or end edit: refused, or accepted with the rows whose start and end changed
// (the edited row alone, or it and every later row after an automatic offset).
struct RangeEdit {
  bool accepted = false;
  int firstRow = 0;
  int lastRow = 0;
};

// A new start for the range at row: refused when not a number or below MinStart; without auto
// offset refused above MaxEnd, else stored; with auto offset the range keeps its width and every
// later range follows it (refused when they would not fit).
RangeEdit EditRangeStart(AttributeValuesList& list, int row, const QVariant& value, bool autoOffset);
// A new end for the range at row: refused when not a number, below the range's start or below
// MinStart; then as for the start, the width becoming new end - start.
RangeEdit EditRangeEnd(AttributeValuesList& list, int row, const QVariant& value, bool autoOffset);

// Start and end of a range appended to the list: at NextStart with the last range's width (31 for
// an empty list, never negative), cut at the maximum. None when NextStart is above the maximum.
std::optional<std::pair<int, int>> AppendedRangeSpan(const AttributeValuesList& list);

// After a range start..end was erased: every range starting above end moves down by the removed
// size. Returns the first and last row moved, or none.
std::optional<std::pair<int, int>> CloseRemovedGap(AttributeValuesList& list, int start, int end);

// The roles a changed cell announces: the edited role and the display and edit roles, whose
// values change together.
QVector<int> ChangedRoles(int role);

}  // namespace Fe
