// The mode pane.
#include "editor/panes/ModeWidget.h"

#include <QItemSelectionModel>

#include "editor/data/Cell.h"
#include "editor/data/Fixture.h"
#include "editor/data/Mode.h"
#include "editor/data/QtText.h"
#include "editor/models/CellsModel.h"
#include "fixture/FixtureAttribute.h"
#include "ui_ModeWidget.h"

namespace {

// The attribute types of a new cell, in order: intensity, strobe, the colour mix, pan and tilt,
// colour wheel, gobo, prism and three free attributes.
constexpr std::int32_t kDefaultCellTypes[] = {1, 41, 14, 15, 16, 87, 105, 106, 3, 4, 2, 8, 7, 82, 83, 84};

}  // namespace

ModeWidget::ModeWidget(Fe::Fixture* fixture, int modeRow, QWidget* parent)
    : FixtureEditorWidget(parent),
      mUi(std::make_unique<Ui::ModeWidget>()),
      mFixture(fixture),
      mModeRow(modeRow) {
  mUi->setupUi(this);
  Fe::Mode* mode = GetMode();
  // With no mode at that row, the pane uses an empty placeholder mode and disables itself, so the
  // cell model still has a mode to read.
  if (mode == nullptr) {
    mMissingMode = std::make_unique<Fe::Mode>();
    mode = mMissingMode.get();
    setEnabled(false);
  }
  mCellsModel = new CellsModel(mode, this);
  mUi->cellList->setModel(mCellsModel);
  mUi->modeName->setText(Fe::ToQString(mode->GetName()));
  ShowChannelCount();
  // A stored count of 0 means Auto.
  mUi->numChannelsAuto->setChecked(mode->mChannelCount == 0);

  // Connected after the fields are filled, so filling them emits nothing.
  connect(mUi->cellList, &QAbstractItemView::doubleClicked, this, &ModeWidget::OnRowDoubleClicked,
          Qt::QueuedConnection);
  connect(mUi->modeName, &QLineEdit::textEdited, this, &ModeWidget::OnModeNameChange);
  // editingFinished fires on Enter or when the spin box loses focus, not on each arrow step.
  connect(mUi->numChannels, &QSpinBox::editingFinished, this, &ModeWidget::OnModeNumberChannelsChange);
  connect(mUi->numChannelsAuto, &QCheckBox::stateChanged, this, &ModeWidget::OnModeNumberChannelsAutoChange);
}

ModeWidget::~ModeWidget() = default;

Fe::Mode* ModeWidget::GetMode() const {
  // Checked on every call: a row past the end, for example after the fixture lost modes, gives
  // null, and each slot then does nothing.
  if (mFixture == nullptr || mModeRow < 0 || mModeRow >= mFixture->GetModeCount()) return nullptr;
  return mFixture->GetMode(mModeRow);
}

void ModeWidget::ShowChannelCount() {
  if (Fe::Mode* mode = GetMode()) mUi->numChannels->setValue(mode->GetChannelCount());
}

Fe::Cell* ModeWidget::NewDefaultCell() {
  // The caller owns the returned cell; its attributes come in the order of kDefaultCellTypes.
  auto* cell = new Fe::Cell(KEP::String("Main"));
  for (const std::int32_t type : kDefaultCellTypes)
    cell->mAttributes.emplace_back(kel::FixtureAttribute(type));
  return cell;
}

void ModeWidget::AddChild() { AddCell(); }

void ModeWidget::RemoveSelectedChild() { RemoveCell(); }

void ModeWidget::AddCell() {
  if (GetMode() == nullptr) return;
  const int row = mCellsModel->rowCount();
  // If the model refuses the cell, everything stays as it was and no signal is emitted.
  if (!mCellsModel->AddCell(row, NewDefaultCell())) return;
  // The mode's node label shows its DMX count, which a new cell may change.
  emit UpdateNodeText();
  emit DataChanged();
  RequestChildView(ChildViewType::Cell, mCellsModel->rowCount() - 1);
}

void ModeWidget::RemoveCell() {
  if (GetMode() == nullptr) return;
  const QModelIndexList selected = mUi->cellList->selectionModel()->selectedRows();
  // No selected row, or more than one, means nothing is removed.
  if (selected.size() != 1) return;
  mCellsModel->RemoveCell(selected.first().row());
  emit DataChanged();
}

void ModeWidget::OnRowDoubleClicked(const QModelIndex& index) {
  emit ChildViewSelected(ChildViewType::Cell, index.row());
}

void ModeWidget::OnModeNameChange() {
  Fe::Mode* mode = GetMode();
  if (mode == nullptr) return;
  mode->SetName(KEP::ToKepString(mUi->modeName->text()));
  emit UpdateNodeText();
}

void ModeWidget::OnModeNumberChannelsChange() {
  Fe::Mode* mode = GetMode();
  if (mode == nullptr) return;
  // The typed count becomes a fixed count, so Auto is turned off.
  mode->mChannelCount = mUi->numChannels->value();
  // Unchecking runs OnModeNumberChannelsAutoChange, which stores the same value again.
  mUi->numChannelsAuto->setChecked(false);
  emit UpdateNodeText();
}

void ModeWidget::OnModeNumberChannelsAutoChange(int state) {
  Fe::Mode* mode = GetMode();
  if (mode == nullptr) return;
  // Checked stores 0, meaning Auto, and the spin box then shows the count the mode works out.
  // Unchecked stores the spin box's present value as a fixed count.
  if (state == Qt::Checked) {
    mode->mChannelCount = 0;
    ShowChannelCount();
  } else {
    mode->mChannelCount = mUi->numChannels->value();
  }
  emit UpdateNodeText();
}

bool ModeWidget::InsertItem(Fe::FixtureEditorDataItem* item) {
  auto* cell = dynamic_cast<Fe::Cell*>(item);
  // Without a mode, or for an item that is not a cell, the item stays with the caller.
  if (cell == nullptr || GetMode() == nullptr) return false;
  if (!mCellsModel->AddCell(mCellsModel->rowCount(), cell)) return false;
  // Refreshes the shown count, which an Auto mode may now compute differently. Unlike AddCell, no
  // signal is emitted here.
  ShowChannelCount();
  return true;
}
