// ColourWheelModel: the slots of one wheel as an editable table of name, colour code, swatch,
// start and end. A slot whose colour changes takes the name of the nearest named colour.
#pragma once

#include "editor/models/ValueRangeTableModel.h"

class ColourWheelModel : public ValueRangeTableModel {
  Q_OBJECT

 public:
  enum Column {
    kNameColumn = 0,
    kCodeColumn = 1,
    kSwatchColumn = 2,
    kStartColumn = 3,
    kEndColumn = 4,
    kColumnCount = 5,
  };

  // The wheel is not owned and must outlive the model.
  explicit ColourWheelModel(Fe::AttributeValuesList* wheel, QObject* parent = nullptr);

  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  // The swatch column is enabled only (its colour comes from the pane's colour picker); the others
  // are selectable, editable and enabled.
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Display, decoration and edit roles all give the column's content.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  // Name, colour (a colour text in the code column, a 32-bit RGB value in the swatch column),
  // start and end. A refused edit changes and emits nothing; an accepted one announces every cell
  // it changed (a colour renames the slot; an auto offset moves later rows).
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  // Appends a white slot after the last one (row is the present row count); false, with nothing
  // added, when the wheel's maximum leaves no room.
  bool AppendSlot(int row, const QModelIndex& parent = QModelIndex());
  // Removes the slot at row; with auto offset the later slots close its gap. A bad row is reported
  // and answers false.
  bool RemoveSlot(int row, const QModelIndex& parent = QModelIndex());

 private:
  // Sets the slot's colour and names it after the nearest named colour.
  void SetSlotColour(int row, const QColor& colour);
};
