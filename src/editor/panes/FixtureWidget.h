// FixtureWidget: the editor pane of a fixture: model name, manufacturer (a name the library does
// not know shows on yellow), GUID, and the lists of modes and wheels, which it adds and removes
// and whose panes it asks for on a double-click.
#pragma once

#include <QSize>
#include <functional>
#include <memory>
#include <optional>

#include "editor/panes/FixtureEditorWidget.h"

class AttributeValuesListModel;
class FixtureModesModel;
class QComboBox;
class QModelIndex;
class WorkspaceLibrary;

namespace Fe {
class Fixture;
}

namespace Ui {
class FixtureWidget;
}

class FixtureWidget : public FixtureEditorWidget {
  Q_OBJECT

 public:
  // Asks the user for a manufacturer name to add (the shell's manufacturer-name dialog): the pane,
  // its manufacturer combo (whose items the dialog shows) and the present name; no value when the
  // user cancels.
  using ManufacturerNameChooser =
      std::function<std::optional<QString>(QWidget* parent, QComboBox* combo, const QString& current)>;

  // A fixture has at most this many wheels.
  static constexpr int kMaxWheels = 999;

  // The fixture is not owned and must outlive the pane; the library may be null (no names then).
  // "Save To Workspace" shows only when showSaveToWorkspace is set.
  FixtureWidget(Fe::Fixture* fixture, WorkspaceLibrary* library, bool showSaveToWorkspace,
                QWidget* parent = nullptr);
  ~FixtureWidget() override;

  void AddChild() override;
  void RemoveSelectedChild() override;
  // Takes a mode (appended to the fixture) and reports DataChanged; false for any other item,
  // which stays with the caller.
  bool InsertItem(Fe::FixtureEditorDataItem* item) override;

  // The dialog the "Add" button of privileged users runs; the shell sets it once at start.
  static void SetManufacturerNameChooser(ManufacturerNameChooser chooser);

 public slots:
  void AddMode();
  void AddWheel();
  void RemoveMode();
  void RemoveWheel();
  void OnDoubleClickModeRow(const QModelIndex& index);
  void OnDoubleCLickWheelRow(const QModelIndex& index);
  void OnManuEdited(const QString& manu);
  void OnNameEdited();
  void OnGUIDChanged();
  void OnManufacturerAdd();

 private:
  void UpdateManufacturerStyle();

  std::unique_ptr<Ui::FixtureWidget> mUi;
  Fe::Fixture* mFixture;
  WorkspaceLibrary* mLibrary;
  FixtureModesModel* mModesModel;
  AttributeValuesListModel* mWheelsModel;
};

// The minimum size hint of the fixture pane's form, for sizing the editor area.
QSize FixtureWidgetMinimumSize();
