// AttributeValuesTableModel: the value ranges of one attribute as an editable table of command,
// start and end, keeping the ranges in order and inside the attribute's span.
#pragma once

#include <QString>
#include <map>

#include "editor/models/ValueRangeTableModel.h"

class AttributeValuesTableModel : public ValueRangeTableModel {
  Q_OBJECT

 public:
  enum Column { kCommandColumn = 0, kStartColumn = 1, kEndColumn = 2, kColumnCount = 3 };

  // The list is not owned and must outlive the model.
  explicit AttributeValuesTableModel(Fe::AttributeValuesList* list, QObject* parent = nullptr);

  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Display and edit roles: the command's name (display) or id (edit), the start, the end.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  // Applies the edit when the ordering rules allow it. A refused edit changes and emits nothing;
  // an accepted one announces every cell it changed (with auto offset, the later rows too).
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  // Appends a range "Unknown" after the last one (row is the present row count); false, with
  // nothing added, when the list's maximum leaves no room.
  bool AppendRange(int row, const QModelIndex& parent = QModelIndex());
  // Removes the range at row; with auto offset, a range wider than one value leaves no gap.
  // A bad row is reported and answers false.
  bool RemoveRange(int row, const QModelIndex& parent = QModelIndex());

  std::map<int, QString> ShutterCommandNames;
};
