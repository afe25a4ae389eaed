// SpinBoxDelegate: the number editor of a table column, whose limits may follow other columns of
// the same row (a channel count that widens the range, a column that gives the minimum or maximum).
#pragma once

#include <QStyledItemDelegate>
#include <cstdint>

class SpinBoxDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  // Columns are -1 when not used.
  SpinBoxDelegate(int minimum, int maximum, QObject* parent = nullptr, int channelsColumn = -1,
                  int minimumColumn = -1, int maximumColumn = -1);

  // A frameless spin box. Its maximum is the given one, or 255 / 65535 when the row's channel
  // count is 1 / 2; the minimum and maximum columns, when set, override both limits.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  // Takes the typed text first, then writes the spin box's value; the model decides whether it is
  // accepted.
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;

 private:
  std::int32_t mMinimum;
  std::int32_t mMaximum;
  std::int32_t mChannelsColumn;
  std::int32_t mMinimumColumn;
  std::int32_t mMaximumColumn;
};
