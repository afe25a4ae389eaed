// The list model of a fixture's modes.
#include "editor/models/FixtureModesModel.h"

#include "editor/data/Fixture.h"
#include "editor/data/QtText.h"
#include "platform/Assert.h"

FixtureModesModel::FixtureModesModel(Fe::Fixture* fixture, QObject* parent)
    : QAbstractListModel(parent), mFixture(fixture) {}

int FixtureModesModel::rowCount(const QModelIndex& parent) const {
  // A list model has no children, so any valid parent has zero rows.
  return parent.isValid() ? 0 : mFixture->GetModeCount();
}

QVariant FixtureModesModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid)) return QVariant();
  const Fe::Mode* mode = mFixture->GetMode(index.row());
  // If the fixture gives a null mode for a row, that row shows nothing.
  return mode != nullptr ? Fe::ToQString(mode->GetName()) : QVariant();
}

bool FixtureModesModel::InsertMode(int, Fe::Mode* mode) {
  if (!RW_ASSERT(mode != nullptr)) return false;
  // The fixture appends, so the new row is always the last.
  const int row = rowCount();
  // The row argument is ignored. AddMode runs between begin and end so that views take the new row
  // at the index the fixture gives it.
  beginInsertRows(QModelIndex(), row, row);
  mFixture->AddMode(mode);
  endInsertRows();
  return true;
}

bool FixtureModesModel::RemoveMode(int row) {
  // Checked before beginRemoveRows, because Qt requires the removed rows to exist in the model.
  if (!RW_ASSERT(row >= 0 && row < rowCount())) return false;
  beginRemoveRows(QModelIndex(), row, row);
  // The fixture drops the mode inside the bracket so that views remove the row in step.
  mFixture->RemoveMode(row);
  endRemoveRows();
  return true;
}
