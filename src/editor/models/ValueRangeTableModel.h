// ValueRangeTableModel: the common part of the tables over a list of value ranges (the attribute
// value table and the colour wheel table): start and end edits under the ordering rules, appending
// after the last range and removing a range with its gap closed.
#pragma once

#include <QAbstractTableModel>

#include "editor/data/AttributeValuesList.h"

class ValueRangeTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // One row per range; the column count given at construction.
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;

  // With auto offset a moved range takes every later range with it and a removed one leaves no gap.
  bool autoOffset = true;

 protected:
  // The list is not owned and must outlive the model; two of the columns show start and end.
  ValueRangeTableModel(Fe::AttributeValuesList* list, int columnCount, int startColumn, int endColumn,
                       QObject* parent);

  // A start or end edit under the ordering rules (see RangeRules.h). A refused value changes and
  // emits nothing; an accepted one announces the range and, after an automatic offset, every later
  // one. False when refused.
  bool SetRangeLimit(const QModelIndex& index, const QVariant& value, int role);
  // Appends the range at the span an appended range gets; false, with nothing added, when the
  // list's maximum leaves no room.
  bool AppendRangeLike(kel::AttrValueRange range);
  // Removes the range at row; with auto offset every later range moves down over its place (a
  // one-value range closes its gap only when oneValueCloses). A bad row is reported with the text
  // and answers false.
  bool RemoveRangeAt(int row, bool oneValueCloses, const char* badRowText);

  Fe::AttributeValuesList& mAttrValuesList;

 private:
  int mColumnCount;
  int mStartColumn;
  int mEndColumn;
};
