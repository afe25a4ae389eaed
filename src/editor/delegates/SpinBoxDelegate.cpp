// The number editor of the pane tables.
#include "editor/delegates/SpinBoxDelegate.h"

#include <QSpinBox>

SpinBoxDelegate::SpinBoxDelegate(int minimum, int maximum, QObject* parent, int channelsColumn,
                                 int minimumColumn, int maximumColumn)
    : QStyledItemDelegate(parent),
      mMinimum(minimum),
      mMaximum(maximum),
      mChannelsColumn(channelsColumn),
      mMinimumColumn(minimumColumn),
      mMaximumColumn(maximumColumn) {}

QWidget* SpinBoxDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                       const QModelIndex& index) const {
  auto* spin = new QSpinBox(parent);
  spin->setFrame(false);
  int minimum = mMinimum;
  int maximum = mMaximum;
  // Only a channel count of 1 or 2 changes the maximum; any other count, or a cell that is not a
  // number, keeps mMaximum.
  if (mChannelsColumn >= 0) {
    const int channels = index.sibling(index.row(), mChannelsColumn).data(Qt::DisplayRole).toInt();
    if (channels == 1) maximum = 255;
    if (channels == 2) maximum = 65535;
  }
  // These run after the channel rule and replace its result. For example, a row whose minimum
  // column holds 10 and maximum column holds 200 gives 10 to 200 for any channel count.
  if (mMinimumColumn >= 0) minimum = index.sibling(index.row(), mMinimumColumn).data(Qt::DisplayRole).toInt();
  if (mMaximumColumn >= 0) maximum = index.sibling(index.row(), mMaximumColumn).data(Qt::DisplayRole).toInt();
  spin->setMinimum(minimum);
  spin->setMaximum(maximum);
  return spin;
}

void SpinBoxDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  // QSpinBox::setValue bounds the value to the range set in createEditor, so an out-of-range model
  // value is shown clamped and is written back clamped.
  static_cast<QSpinBox*>(editor)->setValue(index.data(Qt::EditRole).toInt());
}

void SpinBoxDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                   const QModelIndex& index) const {
  auto* spin = static_cast<QSpinBox*>(editor);
  // Without this, text the user typed but did not commit would be lost and the previous value
  // written.
  spin->interpretText();
  model->setData(index, spin->value(), Qt::EditRole);
}

void SpinBoxDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                           const QModelIndex&) const {
  editor->setGeometry(option.rect);
}
