// The attribute type editor of the cell table.
#include "editor/delegates/AttributeTypeDelegate.h"

#include <QComboBox>
#include <QCompleter>

#include "editor/data/QtText.h"
#include "editor/delegates/ComboSelection.h"
#include "fixture/AttributeTypes.h"

AttributeTypeDelegate::AttributeTypeDelegate(QObject* parent) : QStyledItemDelegate(parent) {
  // Items and completer words are filled once, in the same order from the type list.
  for (const std::int32_t id : kel::GetAttributeTypeList()) {
    const QString name = Fe::ToQString(kel::GetAttributeTypeName(id));
    // The id is stored as unsigned, and setModelData reads it back with toUInt.
    mTypes.emplace_back(name, static_cast<std::uint32_t>(id));
    mWords << name;
  }
}

QWidget* AttributeTypeDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                             const QModelIndex&) const {
  auto* combo = new QComboBox(parent);
  combo->setFrame(false);
  combo->setEditable(true);
  // Typed text never becomes a new item: only the offered types can be chosen.
  combo->setInsertPolicy(QComboBox::NoInsert);
  for (const auto& [name, id] : mTypes) combo->addItem(name, QVariant::fromValue(id));
  // The completer matches case-insensitively anywhere in a name, so typing "col" offers every type
  // containing it; as a child of the combo it goes with the editor.
  auto* completer = new QCompleter(mWords, combo);
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  completer->setFilterMode(Qt::MatchContains);
  combo->setCompleter(completer);
  return combo;
}

void AttributeTypeDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  auto* combo = static_cast<QComboBox*>(editor);
  const int row = FindComboItem(*combo, index.data(Qt::EditRole), index.data(Qt::DisplayRole));
  combo->setCurrentIndex(row);
  // When no item matches the model's value, nothing is selected and the displayed text is put in
  // the edit field, so the current value stays visible.
  if (row < 0) combo->setEditText(index.data(Qt::DisplayRole).toString());
}

void AttributeTypeDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                         const QModelIndex& index) const {
  auto* combo = static_cast<QComboBox*>(editor);
  // Typed text is matched back to an item with Qt::MatchFixedString, ignoring case; text that
  // names no type leaves the model unchanged.
  const int row = combo->findText(combo->currentText(), Qt::MatchFixedString);
  if (row < 0) return;
  // The model gets the type id, not its name.
  model->setData(index, combo->itemData(row).toUInt(), Qt::EditRole);
}

void AttributeTypeDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                 const QModelIndex&) const {
  // The editor covers exactly the cell's rectangle.
  editor->setGeometry(option.rect);
}
