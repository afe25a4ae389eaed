// The wheel reference editor of the cell table.
#include "editor/delegates/AttributesValueListRefDelegate.h"

#include <QComboBox>

#include "editor/data/Fixture.h"
#include "editor/data/QtText.h"

AttributesValueListRefDelegate::AttributesValueListRefDelegate(const Fe::Fixture* fixture, QObject* parent)
    : QStyledItemDelegate(parent) {
  // Without a fixture mNames stays empty, so every editor is an empty combo and setModelData never
  // writes.
  if (fixture == nullptr) return;
  // The names are copied once, so a wheel added or renamed later is missing from editors made by
  // this delegate.
  for (const KEP::String& name : fixture->GetWheelNames()) mNames << Fe::ToQString(name);
}

QWidget* AttributesValueListRefDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                                      const QModelIndex&) const {
  auto* combo = new QComboBox(parent);
  combo->setEditable(false);
  combo->addItems(mNames);
  return combo;
}

void AttributesValueListRefDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  auto* combo = static_cast<QComboBox*>(editor);
  // The match is exact and case-sensitive, so a stored reference that differs only in case selects
  // nothing.
  combo->setCurrentIndex(combo->findText(index.data(Qt::DisplayRole).toString(), Qt::MatchExactly));
}

void AttributesValueListRefDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                                  const QModelIndex& index) const {
  auto* combo = static_cast<QComboBox*>(editor);
  if (combo->currentIndex() < 0) return;
  // The wheel's name is stored, not its row, so the reference survives wheels being reordered.
  model->setData(index, combo->currentText(), Qt::EditRole);
}

void AttributesValueListRefDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                          const QModelIndex&) const {
  editor->setGeometry(option.rect);
}
