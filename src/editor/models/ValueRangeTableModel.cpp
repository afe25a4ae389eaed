// The common part of value-range tables.
#include "editor/models/ValueRangeTableModel.h"

#include "editor/models/RangeRules.h"
#include "platform/Assert.h"

ValueRangeTableModel::ValueRangeTableModel(Fe::AttributeValuesList* list, int columnCount, int startColumn,
                                           int endColumn, QObject* parent)
    : QAbstractTableModel(parent),
      mAttrValuesList(*list),
      mColumnCount(columnCount),
      mStartColumn(startColumn),
      mEndColumn(endColumn) {}

int ValueRangeTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(mAttrValuesList.size());
}

int ValueRangeTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : mColumnCount;
}

bool ValueRangeTableModel::SetRangeLimit(const QModelIndex& index, const QVariant& value, int role) {
  const int row = index.row();
  // Any column other than the start column is treated as the end column, so callers pass only the
  // start or end column.
  const Fe::RangeEdit edit = index.column() == mStartColumn
                                 ? Fe::EditRangeStart(mAttrValuesList, row, value, autoOffset)
                                 : Fe::EditRangeEnd(mAttrValuesList, row, value, autoOffset);
  if (!edit.accepted) return false;
  if (autoOffset) {
    // An automatic offset moves the whole range and every later one.
    emit dataChanged(this->index(row, mStartColumn), this->index(edit.lastRow, mEndColumn),
                     Fe::ChangedRoles(role));
  } else {
    // Without an offset, only the edited cell changes.
    emit dataChanged(index, index, Fe::ChangedRoles(role));
  }
  return true;
}

bool ValueRangeTableModel::AppendRangeLike(kel::AttrValueRange range) {
  const auto span = Fe::AppendedRangeSpan(mAttrValuesList);
  if (!span) return false;
  range.SetDmxRange(static_cast<std::uint16_t>(span->first), static_cast<std::uint16_t>(span->second));
  // The new row index is the present size, so the range lands after the last one.
  const int row = static_cast<int>(mAttrValuesList.size());
  beginInsertRows(QModelIndex(), row, row);
  mAttrValuesList.push_back(range);
  endInsertRows();
  return true;
}

bool ValueRangeTableModel::RemoveRangeAt(int row, bool oneValueCloses, const char* badRowText) {
  if (!RW_ASSERT_MSG(row >= 0 && row < static_cast<int>(mAttrValuesList.size()), badRowText)) return false;
  beginRemoveRows(QModelIndex(), row, row);
  // Start and end are read before erase, because the range is gone afterwards.
  const int start = mAttrValuesList[static_cast<std::size_t>(row)].GetDmxLow();
  const int end = mAttrValuesList[static_cast<std::size_t>(row)].GetDmxHigh();
  mAttrValuesList.erase(mAttrValuesList.begin() + row);
  endRemoveRows();
  // There is nothing to close without auto offset or when end < start. For example, removing
  // 10..20 moves a later 21..30 down to 10..19.
  if (!autoOffset || end < start || (end == start && !oneValueCloses)) return true;
  if (const auto moved = Fe::CloseRemovedGap(mAttrValuesList, start, end)) {
    // Emitted after endRemoveRows, so the indexes use the row numbering left after the removal.
    emit dataChanged(index(moved->first, mStartColumn), index(moved->second, mEndColumn),
                     {Qt::DisplayRole, Qt::EditRole});
  }
  return true;
}
