// The fixture pane.
#include "editor/panes/FixtureWidget.h"

#include <set>

#include "editor/access/AccessRule.h"
#include "editor/data/Fixture.h"
#include "editor/data/Mode.h"
#include "editor/data/QtText.h"
#include "editor/models/AttributeValuesListModel.h"
#include "editor/models/FixtureModesModel.h"
#include "editor/workspace/WorkspaceLibrary.h"
#include "ui_FixtureWidget.h"

namespace {

// A single chooser shared by every fixture pane. It is built empty on first use, and
// OnManufacturerAdd does nothing until SetManufacturerNameChooser fills it.
FixtureWidget::ManufacturerNameChooser& Chooser() {
  static FixtureWidget::ManufacturerNameChooser chooser;
  return chooser;
}

// The single selected row of a list view, or -1 when none or several are selected.
int SingleSelectedRow(const QAbstractItemView& view) {
  const QModelIndexList selected = view.selectionModel()->selectedRows();
  // Two or more selected rows count as none, so the remove buttons act only when exactly one row
  // is selected.
  return selected.size() == 1 ? selected.first().row() : -1;
}

}  // namespace

// Both models take the pane as their Qt parent and are deleted with it.
FixtureWidget::FixtureWidget(Fe::Fixture* fixture, WorkspaceLibrary* library, bool showSaveToWorkspace,
                             QWidget* parent)
    : FixtureEditorWidget(parent),
      mUi(std::make_unique<Ui::FixtureWidget>()),
      mFixture(fixture),
      mLibrary(library),
      mModesModel(new FixtureModesModel(fixture, this)),
      mWheelsModel(new AttributeValuesListModel(fixture, this)) {
  mUi->setupUi(this);
  mUi->mModelTextBox->setText(Fe::ToQString(mFixture->GetName()));
  if (mLibrary != nullptr) mUi->mManufComboBox->addItems(mLibrary->ManufacturerNames());
  const QString manufacturer = Fe::ToQString(mFixture->GetManufacturer());
  // The fixture's manufacturer is added as an item when the combo lacks it, for example with no
  // library or a name the library does not list. The match is exact and case-sensitive, so "abc"
  // is added even when "Abc" is listed.
  if (mUi->mManufComboBox->findText(manufacturer, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
    mUi->mManufComboBox->addItem(manufacturer);
  mUi->mManufComboBox->setCurrentText(manufacturer);
  // This is the only place that styles the combo before currentTextChanged is connected; after
  // that, OnManuEdited keeps the colour up to date.
  UpdateManufacturerStyle();
  mUi->saveToWorkspace->setVisible(showSaveToWorkspace);

  // Connected after the fields are filled, so filling them emits nothing.
  connect(mUi->saveToWorkspace, &QPushButton::clicked, this, &FixtureEditorWidget::DataChanged);
  // Fills the GUID label now; afterwards the fixture's GUIDChanged signal runs this slot.
  OnGUIDChanged();
  mUi->modeList->setModel(mModesModel);
  mUi->wheelList->setModel(mWheelsModel);
  // Queued: the answer to ChildViewSelected replaces this pane, which must not happen while its
  // list view is still delivering the double-click.
  connect(mUi->modeList, &QAbstractItemView::doubleClicked, this, &FixtureWidget::OnDoubleClickModeRow,
          Qt::QueuedConnection);
  connect(mUi->wheelList, &QAbstractItemView::doubleClicked, this, &FixtureWidget::OnDoubleCLickWheelRow,
          Qt::QueuedConnection);
  connect(mUi->delMode, &QPushButton::clicked, this, &FixtureWidget::RemoveMode);
  connect(mUi->delWheel, &QPushButton::clicked, this, &FixtureWidget::RemoveWheel);
  connect(mUi->mModelTextBox, &QLineEdit::textEdited, this, &FixtureWidget::OnNameEdited);
  connect(mUi->mManufComboBox, &QComboBox::currentTextChanged, this, &FixtureWidget::OnManuEdited);
  connect(mFixture, &Fe::Fixture::GUIDChanged, this, &FixtureWidget::OnGUIDChanged);
  // Only privileged users see the Add button; for everyone else it is hidden and never connected.
  if (IsPrivilegedUser()) {
    connect(mUi->mNewManufacturer, &QPushButton::clicked, this, &FixtureWidget::OnManufacturerAdd);
  } else {
    mUi->mNewManufacturer->hide();
  }
}

FixtureWidget::~FixtureWidget() = default;

void FixtureWidget::SetManufacturerNameChooser(ManufacturerNameChooser chooser) {
  Chooser() = std::move(chooser);
}

void FixtureWidget::AddChild() { AddMode(); }

void FixtureWidget::RemoveSelectedChild() { RemoveMode(); }

void FixtureWidget::AddMode() {
  const int row = mModesModel->rowCount();
  // The count decides the name, whether or not another mode has it already.
  auto* mode = new Fe::Mode(KEP::ToKepString(QStringLiteral("Mode %1").arg(row + 1)));
  // The new mode goes after the last row: with three modes it is "Mode 4" at row 3, and the pane
  // for row 3 is requested next.
  mModesModel->InsertMode(row, mode);
  emit DataChanged();
  RequestChildView(ChildViewType::Mode, mModesModel->rowCount() - 1);
}

void FixtureWidget::AddWheel() {
  const int row = mWheelsModel->rowCount();
  // A full fixture ignores the request silently: no wheel is added, DataChanged is not emitted and
  // no pane is requested.
  if (row >= kMaxWheels) return;
  const std::set<KEP::String> names = mFixture->GetWheelNames();
  // With n wheels, one of the names "Wheel 1" to "Wheel n+1" is always free.
  KEP::String name;
  // Example: with wheels "Wheel 1" and "Wheel 3" (row is 2), k = 1 is taken and k = 2 is free,
  // giving "Wheel 2". The set lookup is exact, so letter case matters.
  for (int k = 1; k <= row + 1; ++k) {
    name = KEP::ToKepString(QStringLiteral("Wheel %1").arg(k));
    if (names.count(name) == 0) break;
  }
  Fe::AttributeValuesList wheel(0, 255);
  wheel.SetName(name);
  mWheelsModel->AppendWheel(wheel);
  emit DataChanged();
  // row holds the count before the append, which is the new wheel's position.
  RequestChildView(ChildViewType::Wheel, row);
}

void FixtureWidget::RemoveMode() {
  const int row = SingleSelectedRow(*mUi->modeList);
  if (row < 0) return;
  mModesModel->RemoveMode(row);
  emit DataChanged();
}

void FixtureWidget::RemoveWheel() {
  const int row = SingleSelectedRow(*mUi->wheelList);
  if (row < 0) return;
  mWheelsModel->removeRows(row, 1);
  emit DataChanged();
}

bool FixtureWidget::InsertItem(Fe::FixtureEditorDataItem* item) {
  auto* mode = dynamic_cast<Fe::Mode*>(item);
  if (mode == nullptr) return false;
  // A pasted mode goes after the last one; unlike AddMode, no pane is requested for it.
  mModesModel->InsertMode(mModesModel->rowCount(), mode);
  emit DataChanged();
  return true;
}

void FixtureWidget::OnDoubleClickModeRow(const QModelIndex& index) {
  // Emitted directly, because the queued connection has already moved this call out of the view's
  // double-click handling.
  emit ChildViewSelected(ChildViewType::Mode, index.row());
}

void FixtureWidget::OnDoubleCLickWheelRow(const QModelIndex& index) {
  emit ChildViewSelected(ChildViewType::Wheel, index.row());
}

void FixtureWidget::OnNameEdited() {
  // textEdited comes only from typing, so each keystroke stores the whole field text as the
  // fixture's name.
  mFixture->SetName(KEP::ToKepString(mUi->mModelTextBox->text()));
  emit DataChanged();
}

void FixtureWidget::OnManuEdited(const QString& manu) {
  // currentTextChanged also fires on programmatic changes, such as setCurrentText in
  // OnManufacturerAdd, so those land here too.
  mFixture->SetManufacturer(KEP::ToKepString(manu));
  UpdateManufacturerStyle();
  emit DataChanged();
}

void FixtureWidget::OnGUIDChanged() {
  mUi->guidLabel->setText(QString::fromLatin1(mFixture->GetGuid().AsString()));
}

void FixtureWidget::UpdateManufacturerStyle() {
  // Without a library no name counts as known, so the combo is always yellow.
  const bool known = mLibrary != nullptr && mLibrary->HasManufacturer(mUi->mManufComboBox->currentText());
  mUi->mManufComboBox->setStyleSheet(
      known ? QStringLiteral("QComboBox { combobox-popup: 0;}")
            : QStringLiteral("QComboBox { background-color: yellow; combobox-popup: 0;}"));
}

void FixtureWidget::OnManufacturerAdd() {
  if (!Chooser()) return;
  const std::optional<QString> chosen =
      Chooser()(this, mUi->mManufComboBox, Fe::ToQString(mFixture->GetManufacturer()));
  // A cancel leaves the fixture, the library and the combo untouched.
  if (!chosen) return;
  const QString& name = *chosen;
  mFixture->SetManufacturer(KEP::ToKepString(name));
  // The combo gets the name here only when the library newly accepted it. The check below covers a
  // name the library already had, or the case with no library, without adding the name twice.
  if (mLibrary != nullptr && mLibrary->AddManufacturerName(name)) mUi->mManufComboBox->addItem(name);
  if (mUi->mManufComboBox->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
    mUi->mManufComboBox->addItem(name);
  mUi->mManufComboBox->setCurrentText(name);
  // Called explicitly because setCurrentText emits currentTextChanged only when the shown text
  // changes. When the combo already showed this name, this call is what restyles the combo and
  // reports DataChanged.
  OnManuEdited(name);
}

QSize FixtureWidgetMinimumSize() {
  // A pane of its own over an empty fixture: the form connects its buttons to the pane's slots,
  // which a plain widget would not have.
  Fe::Fixture fixture(std::string{});
  // There is no library, so the combo holds only the fixture's empty manufacturer and "Save To
  // Workspace" stays hidden. The pane lives on the stack and is destroyed on return.
  FixtureWidget pane(&fixture, nullptr, false);
  return pane.minimumSizeHint();
}
