// The rows a pane's "-" button removes from its table: each row holding a selected index once,
// highest first; with nothing selected, the current index's row, if any.
#pragma once

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <algorithm>
#include <functional>
#include <vector>

inline std::vector<int> RowsToRemove(const QAbstractItemView& view) {
  std::vector<int> rows;
  const QItemSelectionModel* selection = view.selectionModel();
  if (selection == nullptr) return rows;
  for (const QModelIndex& index : selection->selectedIndexes()) rows.push_back(index.row());
  if (rows.empty() && view.currentIndex().isValid()) rows.push_back(view.currentIndex().row());
  std::sort(rows.begin(), rows.end(), std::greater<int>());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}
