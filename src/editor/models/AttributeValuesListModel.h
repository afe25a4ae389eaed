// AttributeValuesListModel: the wheels of a fixture by name, as a list model. Wheels are added and
// removed through the model, which brackets each change of the fixture's wheel vector.
#pragma once

#include <QAbstractListModel>

#include "editor/data/AttributeValuesList.h"

namespace Fe {
class Fixture;
}

class AttributeValuesListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  // The fixture is not owned and must outlive the model.
  explicit AttributeValuesListModel(Fe::Fixture* fixture, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  // Display role only: the wheel's name.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  // Inserts count new, unnamed wheels (span 0 to 255, no ranges) at row. False for a bad row,
  // a count below 1 or a valid parent.
  bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
  // Removes the wheels row to row + count - 1. False when they are not all wheels of the fixture.
  bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

  // Appends a copy of the wheel as the new last row and returns its row.
  int AppendWheel(const Fe::AttributeValuesList& wheel);
  // Announces that the wheel at row changed (its name, for one).
  void WheelChanged(int row);

 private:
  Fe::Fixture* mFixture;
};
