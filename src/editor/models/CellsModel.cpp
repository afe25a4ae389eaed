// The list model of a mode's cells.
#include "editor/models/CellsModel.h"

#include "editor/data/Mode.h"
#include "platform/Assert.h"

CellsModel::CellsModel(Fe::Mode* mode, QObject* parent) : QAbstractListModel(parent), mMode(mode) {}

int CellsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : mMode->GetCellCount();
}

QVariant CellsModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid)) return QVariant();
  return QStringLiteral("Cell %1").arg(index.row() + 1);
}

bool CellsModel::AddCell(int, Fe::Cell* cell, const QModelIndex&) {
  if (!RW_ASSERT(cell != nullptr)) return false;
  // No cell brings a channel beyond the DMX universe into the mode.
  if (cell->MaxChannel() > Fe::kMaxChannel) return false;
  // The mode appends, so the new row is always the last.
  const int row = rowCount();
  beginInsertRows(QModelIndex(), row, row);
  mMode->AddCell(cell);
  endInsertRows();
  return true;
}

bool CellsModel::RemoveCell(int row, const QModelIndex&) {
  if (!RW_ASSERT(row >= 0 && row < rowCount())) return false;
  // The labels follow the rows: every row after the removed one changes its text, so removing any
  // but the last cell renews the whole list.
  if (row < rowCount() - 1) {
    beginResetModel();
    mMode->RemoveCell(row);
    endResetModel();
    return true;
  }
  beginRemoveRows(QModelIndex(), row, row);
  mMode->RemoveCell(row);
  endRemoveRows();
  return true;
}
