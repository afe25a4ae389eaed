// The command editor of the attribute value table.
#include "editor/delegates/AttributeValuesDelegate.h"

#include <QComboBox>

#include "editor/delegates/ComboSelection.h"
#include "editor/models/ShutterCommands.h"

// Each call builds a fresh combo, so its item list always mirrors the current contents of
// Fe::kShutterCommands.
QWidget* AttributeValuesDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                               const QModelIndex&) const {
  auto* combo = new QComboBox(parent);
  combo->setFrame(false);
  combo->setEditable(false);
  // Each item's data is the command id, which is what setEditorData matches first and what
  // setModelData writes back.
  for (const auto& [id, name] : Fe::kShutterCommands) combo->addItem(QString::fromLatin1(name), id);
  return combo;
}

void AttributeValuesDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  auto* combo = static_cast<QComboBox*>(editor);
  // A result of -1 clears the selection, and setModelData then writes nothing.
  combo->setCurrentIndex(FindComboItem(*combo, index.data(Qt::EditRole), index.data(Qt::DisplayRole)));
}

void AttributeValuesDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                           const QModelIndex& index) const {
  // With no current item, currentData returns an invalid QVariant, so the check below skips the
  // write.
  const QVariant command = static_cast<QComboBox*>(editor)->currentData(Qt::UserRole);
  if (!command.isValid()) return;
  model->setData(index, command.toInt(), Qt::EditRole);
}

void AttributeValuesDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                   const QModelIndex&) const {
  editor->setGeometry(option.rect);
}
