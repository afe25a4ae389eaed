// CellAttributesModel: the attributes of one cell as an editable table, with the rules that keep
// an attribute's channels and value span consistent while the user types.
#pragma once

#include <QAbstractTableModel>
#include <cstdint>
#include <map>
#include <vector>

#include "editor/data/Attribute.h"

class CellAttributesModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column {
    kTypeColumn = 0,
    kDescriptionColumn = 1,
    kChannelCountColumn = 2,
    kCoarseColumn = 3,
    kFineColumn = 4,
    kRangeStartColumn = 5,
    kRangeEndColumn = 6,
    kWheelColumn = 7,
    kColumnCount = 8,
  };

  // The attribute vector of the cell shown and the mode node's map from attribute type to its
  // "LTON" level; neither is owned, both must outlive the model. The model only erases from the
  // map.
  CellAttributesModel(std::vector<Fe::Attribute>* attributes, std::map<std::uint32_t, int>* stateValues,
                      QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  // Selectable and enabled; editable except the wheel column of a type that is no colour wheel.
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  // Applies the edit by the column's rules. A refused edit changes and emits nothing; an accepted
  // one emits NumChannelsChanged(), dataChanged for the edited row (whose other cells may follow
  // the edit) and AttributeTypeChanged().
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  // Appends a copy as the new last row, then emits NumChannelsChanged(). An attribute on a
  // channel above 511 is refused (false, nothing added).
  bool AddAttribute(const Fe::Attribute& attribute);
  // Removes the attribute at row and its type's map entry, then emits NumChannelsChanged(). A bad
  // row is reported and ignored.
  void RemoveAttribute(int row);
  // Removes every attribute without a channel count or coarse channel, one row at a time, then
  // emits NumChannelsChanged().
  void RemoveUnassignedAttributes();
  // The index is valid and its attribute's type is a colour-wheel type.
  bool IsWheelAttribute(const QModelIndex& index) const;

 signals:
  void AttributeTypeChanged();
  void NumChannelsChanged();

 private:
  bool SetChannelCount(Fe::Attribute& attribute, const QVariant& value);
  bool SetCoarse(Fe::Attribute& attribute, const QVariant& value);
  bool SetFine(Fe::Attribute& attribute, const QVariant& value);
  bool SetRangeLimit(Fe::Attribute& attribute, const QVariant& value, bool start);

  std::vector<Fe::Attribute>& mAttributes;
  std::map<std::uint32_t, int>& mStateValues;
};
