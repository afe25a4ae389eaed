// AttributeTypeDelegate: the cell editor of an attribute's type: an editable combo of the types the
// editor offers, with type-ahead completion that matches anywhere in a name.
#pragma once

#include <QStringList>
#include <QStyledItemDelegate>
#include <cstdint>
#include <utility>
#include <vector>

class AttributeTypeDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit AttributeTypeDelegate(QObject* parent = nullptr);

  // A frameless, editable combo with one item per offered type (item data: the type id).
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  // Selects the item of the index's type id (its name when the id is not offered); a type that is
  // not offered leaves no item selected and shows its name as the text.
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  // Writes the type id of the item whose name the combo's text is (ignoring case); text that names
  // no item writes nothing.
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;

  // The offered types as (name, id) in the order the combo lists them, and the names alone.
  const std::vector<std::pair<QString, std::uint32_t>>& Types() const { return mTypes; }
  const QStringList& Words() const { return mWords; }

 private:
  std::vector<std::pair<QString, std::uint32_t>> mTypes;
  QStringList mWords;
};
