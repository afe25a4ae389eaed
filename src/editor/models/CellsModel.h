// CellsModel: the cells of one mode as a list, shown as "Cell 1", "Cell 2", ... by row.
#pragma once

#include <QAbstractListModel>

namespace Fe {
class Cell;
class Mode;
}  // namespace Fe

class CellsModel : public QAbstractListModel {
  Q_OBJECT

 public:
  // The mode is not owned and must outlive the model.
  explicit CellsModel(Fe::Mode* mode, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  // Appends the cell (the mode takes it over) as the new last row; the row passed is the present
  // row count. False for a null cell or one with a channel above 511, which the caller keeps.
  bool AddCell(int row, Fe::Cell* cell, const QModelIndex& parent = QModelIndex());
  // Removes and deletes the cell at row. Labels follow rows, so removing a cell that has others
  // after it resets the model; the last cell is removed as a row. False for a bad row.
  bool RemoveCell(int row, const QModelIndex& parent = QModelIndex());

 private:
  Fe::Mode* mMode;
};
