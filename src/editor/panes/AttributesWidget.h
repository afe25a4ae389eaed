// AttributesWidget: the editor pane of one attribute of a cell. It shows the attribute's type,
// description, channels and value span; a colour-wheel attribute chooses the wheel it refers to,
// any other attribute edits its own list of value ranges (name, rows and "Auto Offset").
#pragma once

#include <memory>

#include "editor/panes/FixtureEditorWidget.h"

namespace Ui {
class AttributesWidget;
}
namespace Fe {
class Attribute;
class Fixture;
}  // namespace Fe
class AttributeValuesTableModel;

class AttributesWidget : public FixtureEditorWidget {
  Q_OBJECT

 public:
  // fixture: the fixture that holds the shown item (read for the wheel names; may be null).
  // Neither pointer is owned; both must outlive the pane. Opening the pane of a value-list
  // attribute whose list has no name names it after the type followed by "Values".
  AttributesWidget(const Fe::Fixture* fixture, Fe::Attribute* attribute, QWidget* parent = nullptr);
  ~AttributesWidget() override;

  void AddChild() override;
  void RemoveSelectedChild() override;

  AttributeValuesTableModel* Model() const { return mModel; }

 public slots:
  // Appends a range after the last one; nothing when the list's maximum leaves no room.
  void AddAttrValueRange();
  // Removes the rows of the selected cells (or the current row when nothing is selected).
  void RemoveAttrValueRange();

 private:
  void FillLabels();
  void SetUpWheelReference();
  void SetUpValueList();

  std::unique_ptr<Ui::AttributesWidget> mUi;
  const Fe::Fixture* mFixture;
  Fe::Attribute* mAttribute;
  AttributeValuesTableModel* mModel = nullptr;
};
