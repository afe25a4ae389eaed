// Choosing a combo editor's item for a table cell: by the cell's edit value (the item data) first,
// then by its shown text, so that an editor opened and closed again writes back what it found.
#pragma once

#include <QComboBox>
#include <QVariant>

// The row of the item whose data equals the edit value, else of the item whose text is the display
// value exactly; -1 when neither matches.
inline int FindComboItem(const QComboBox& combo, const QVariant& editValue, const QVariant& displayValue) {
  if (editValue.isValid()) {
    for (int row = 0; row < combo.count(); ++row) {
      if (combo.itemData(row) == editValue) return row;
    }
  }
  return combo.findText(displayValue.toString(), Qt::MatchExactly);
}
