// AttributesValueListRefDelegate: the cell editor of an attribute's wheel reference: a combo of the
// fixture's wheel names as they were when the delegate was made.
#pragma once

#include <QStringList>
#include <QStyledItemDelegate>

namespace Fe {
class Fixture;
}

class AttributesValueListRefDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  // Reads the wheel names of the fixture (distinct, ascending); a null fixture gives no names.
  AttributesValueListRefDelegate(const Fe::Fixture* fixture, QObject* parent = nullptr);

  // A not editable combo (with frame) holding the wheel names.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  // Selects the item of the index's wheel name; a name that is no wheel leaves no item selected.
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  // Writes the selected wheel's name. With no item selected (no wheels, or a reference to a wheel
  // that does not exist and was not replaced) nothing is written, so the reference stays.
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;

  const QStringList& Names() const { return mNames; }

 private:
  QStringList mNames;
};
