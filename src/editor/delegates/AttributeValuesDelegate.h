// AttributeValuesDelegate: the cell editor of a value range's command: a fixed, not editable combo
// of the five commands a range can trigger.
#pragma once

#include <QStyledItemDelegate>

class AttributeValuesDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // A frameless combo of "Unknown", "SetShutterOpen", "SetShutterClosed", "DoShutterFlash" and
  // "SetShutterStrobe" (item data: the command id 89, 43, 44, 45, 46).
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  // Selects the item of the index's command id (its name when the id is not listed).
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  // Writes the selected item's command id; with no item selected nothing is written.
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;
};
