// FixtureModesModel: the modes of one fixture by name, as a list model; modes are added and
// removed through it so that views follow.
#pragma once

#include <QAbstractListModel>

namespace Fe {
class Fixture;
class Mode;
}  // namespace Fe

class FixtureModesModel : public QAbstractListModel {
  Q_OBJECT

 public:
  // The fixture is not owned and must outlive the model.
  explicit FixtureModesModel(Fe::Fixture* fixture, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  // Display role only: the mode's name.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  // Appends the mode (the fixture takes it over) as the new last row; callers pass the present
  // row count. False, with the mode left to the caller, for a null mode.
  bool InsertMode(int row, Fe::Mode* mode);
  // Removes and deletes the mode at row. False for a bad row.
  bool RemoveMode(int row);

 private:
  Fe::Fixture* mFixture;
};
