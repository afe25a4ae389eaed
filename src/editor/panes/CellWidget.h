// CellWidget: the editor pane of one cell of a mode: the cell's name and its attributes as an
// editable table (type, description, channels, value span, wheel), with add, remove, "Remove
// Unused" and "Done".
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "editor/panes/FixtureEditorWidget.h"

namespace Ui {
class CellWidget;
}
namespace Fe {
class Cell;
class Fixture;
class Mode;
}  // namespace Fe
class CellAttributesModel;

class CellWidget : public FixtureEditorWidget {
  Q_OBJECT

 public:
  // fixture: the fixture that holds the shown item (read for the wheel names; may be null). None
  // of the pointers is owned; all must outlive the pane. stateValues is the mode node's map from
  // attribute type to its "LTON" level, from which removing an attribute drops its type.
  CellWidget(const Fe::Fixture* fixture, Fe::Cell* cell, Fe::Mode* mode,
             std::map<std::uint32_t, int>* stateValues, QWidget* parent = nullptr);
  ~CellWidget() override;

  void AddChild() override;
  void RemoveSelectedChild() override;
  // Takes an attribute (appending a copy through the table and deleting the given one); refuses
  // anything else, and an attribute on a channel above 511.
  bool InsertItem(Fe::FixtureEditorDataItem* item) override;

  CellAttributesModel* Model() const { return mModel; }

 signals:
  void NumChannelsChanged();

 public slots:
  // Appends a "Color Wheel" attribute on the channel after the mode's highest, referring to the
  // fixture's first wheel; nothing when that channel would be above 511.
  void AddAttribute();
  // Removes the attribute of the first selected index; nothing without a selection.
  void RemoveSelectedAttribute();
  void OnCellNameChange();
  // Removes every attribute without a channel count or coarse channel.
  void RemoveUnused();

 private:
  std::unique_ptr<Ui::CellWidget> mUi;
  const Fe::Fixture* mFixture;
  Fe::Cell* mCell;
  Fe::Mode* mMode;
  std::map<std::uint32_t, int>* mStateValues;
  CellAttributesModel* mModel = nullptr;
};
