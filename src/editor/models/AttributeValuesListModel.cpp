// The list model of a fixture's wheels.
#include "editor/models/AttributeValuesListModel.h"

#include "editor/data/Fixture.h"
#include "editor/data/QtText.h"

AttributeValuesListModel::AttributeValuesListModel(Fe::Fixture* fixture, QObject* parent)
    : QAbstractListModel(parent), mFixture(fixture) {}

int AttributeValuesListModel::rowCount(const QModelIndex& parent) const {
  // A list model has no child rows, so any valid parent has zero rows.
  return parent.isValid() ? 0 : mFixture->GetWheelCount();
}

QVariant AttributeValuesListModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid)) return QVariant();
  // checkIndex has already confirmed that the row is below rowCount, so the vector index is in
  // range.
  return Fe::ToQString(mFixture->mWheels[static_cast<std::size_t>(index.row())].GetName());
}

bool AttributeValuesListModel::insertRows(int row, int count, const QModelIndex& parent) {
  // A row equal to the wheel count appends. For example, with 3 wheels, row 3 and count 2 add rows
  // 3 and 4.
  if (parent.isValid() || count < 1 || row < 0 || row > mFixture->GetWheelCount()) return false;
  beginInsertRows(QModelIndex(), row, row + count - 1);
  // The count copies go in with a single call, matching the span that beginInsertRows announced.
  mFixture->mWheels.insert(mFixture->mWheels.begin() + row, static_cast<std::size_t>(count),
                           Fe::AttributeValuesList(0, 255));
  endInsertRows();
  return true;
}

bool AttributeValuesListModel::removeRows(int row, int count, const QModelIndex& parent) {
  // Writing the test as row > size - count rejects any span past the end. With 3 wheels, row 2 and
  // count 2 fails (2 > 1), while row 1 and count 2 removes rows 1 and 2.
  if (parent.isValid() || count < 1 || row < 0 || row > mFixture->GetWheelCount() - count) return false;
  beginRemoveRows(QModelIndex(), row, row + count - 1);
  mFixture->mWheels.erase(mFixture->mWheels.begin() + row, mFixture->mWheels.begin() + row + count);
  endRemoveRows();
  return true;
}

int AttributeValuesListModel::AppendWheel(const Fe::AttributeValuesList& wheel) {
  // The current count is the row the new wheel takes, and beginInsertRows must come before the
  // vector changes.
  const int row = mFixture->GetWheelCount();
  beginInsertRows(QModelIndex(), row, row);
  mFixture->AddWheel(wheel);
  endInsertRows();
  return row;
}

void AttributeValuesListModel::WheelChanged(int row) {
  if (row < 0 || row >= mFixture->GetWheelCount()) return;
  // Only the display role is announced, because data answers no other role.
  emit dataChanged(index(row), index(row), {Qt::DisplayRole});
}
