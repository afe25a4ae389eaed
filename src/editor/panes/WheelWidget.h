// WheelWidget: the editor pane of one wheel of a fixture: its name and its slots (name, colour,
// start and end) in a table, a colour picker on the swatch column, add, remove, "Done" and "Auto
// Offset".
#pragma once

#include <memory>

#include "editor/panes/FixtureEditorWidget.h"

namespace Ui {
class WheelWidget;
}
namespace Fe {
class AttributeValuesList;
class Fixture;
}  // namespace Fe
class ColourWheelModel;
class QModelIndex;

class WheelWidget : public FixtureEditorWidget {
  Q_OBJECT

 public:
  // The wheel is not owned and must outlive the pane; the name field is enabled only when
  // nameEditable. With the fixture that holds the wheel, a name that another of its wheels has
  // (ignoring case) is refused, since a saved fixture keeps only one list of a name, and the
  // fixture's attributes that refer to the wheel follow each rename.
  WheelWidget(Fe::AttributeValuesList* wheel, bool nameEditable, QWidget* parent = nullptr,
              Fe::Fixture* fixture = nullptr);
  ~WheelWidget() override;

  void AddChild() override;
  void RemoveSelectedChild() override;

  ColourWheelModel* Model() const { return mModel; }

 public slots:
  // Appends a white slot after the last one and selects it; nothing when the wheel is full.
  void AddEntry();
  // Removes the rows of the selected cells (or the current row when nothing is selected).
  void RemoveCurrentEntry();
  // On the colour column: picks the slot's colour in the "Select Colour" dialog.
  void OnRowDoubleClicked(const QModelIndex& index);
  // Renames the wheel after the field's text as it is typed. An empty text changes nothing; a
  // name another wheel has puts the wheel back to the name it had when the edit began (the field
  // keeps the typed text, marked, until the edit finishes).
  void OnUpdateName();

 private:
  // When the name field is left holding a name the wheel did not take, the field shows the
  // wheel's name again; for a taken name Refused says why. The next edit starts from there.
  void OnNameEditingFinished();
  bool NameTaken(const QString& name) const;
  // Gives the wheel the name; the fixture's attributes follow it.
  void Rename(const KEP::String& name);

  std::unique_ptr<Ui::WheelWidget> mUi;
  Fe::AttributeValuesList* mWheel;
  Fe::Fixture* mFixture;
  ColourWheelModel* mModel = nullptr;
  // The wheel's name when the current edit of the name field began.
  KEP::String mNameAtEditStart;
};
