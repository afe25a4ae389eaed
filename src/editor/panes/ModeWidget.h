// ModeWidget: the editor pane of one mode: its name, its DMX channel count (a fixed count or
// "Auto"), its cells (a new one comes with a default attribute set) and the way back to the
// fixture. The pane finds its mode by position among the fixture's modes at every use.
#pragma once

#include <memory>

#include "editor/panes/FixtureEditorWidget.h"

class CellsModel;
class QModelIndex;

namespace Fe {
class Cell;
class Fixture;
class Mode;
}  // namespace Fe

namespace Ui {
class ModeWidget;
}

class ModeWidget : public FixtureEditorWidget {
  Q_OBJECT

 public:
  // The fixture is not owned and must outlive the pane; modeRow names one of its modes (a bad
  // row gives a pane that shows and changes nothing).
  ModeWidget(Fe::Fixture* fixture, int modeRow, QWidget* parent = nullptr);
  ~ModeWidget() override;

  void AddChild() override;
  void RemoveSelectedChild() override;
  // Takes a cell (appended to the mode); false for any other item, which stays with the caller.
  bool InsertItem(Fe::FixtureEditorDataItem* item) override;

  // A new cell "Main" with the default attributes, none of them on a channel yet.
  static Fe::Cell* NewDefaultCell();

 public slots:
  void AddCell();
  void RemoveCell();
  void OnRowDoubleClicked(const QModelIndex& index);
  void OnModeNameChange();
  void OnModeNumberChannelsChange();
  void OnModeNumberChannelsAutoChange(int state);

 private:
  Fe::Mode* GetMode() const;
  // The channel count shown: the stored one, or the automatic one when it is 0.
  void ShowChannelCount();

  std::unique_ptr<Ui::ModeWidget> mUi;
  Fe::Fixture* mFixture;
  int mModeRow;
  // Stands in for the mode when the row names none, so the pane never reads a freed mode.
  std::unique_ptr<Fe::Mode> mMissingMode;
  CellsModel* mCellsModel = nullptr;
};
