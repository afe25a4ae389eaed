// The cell pane.
#include "editor/panes/CellWidget.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <algorithm>

#include "editor/data/Cell.h"
#include "editor/data/Fixture.h"
#include "editor/data/Mode.h"
#include "editor/data/QtText.h"
#include "editor/delegates/AttributeTypeDelegate.h"
#include "editor/delegates/AttributesValueListRefDelegate.h"
#include "editor/delegates/SpinBoxDelegate.h"
#include "editor/models/CellAttributesModel.h"
#include "ui_CellWidget.h"

namespace {

// The type given to every attribute that AddAttribute creates.
constexpr std::int32_t kColorWheelType = 2;

}  // namespace

CellWidget::CellWidget(const Fe::Fixture* fixture, Fe::Cell* cell, Fe::Mode* mode,
                       std::map<std::uint32_t, int>* stateValues, QWidget* parent)
    : FixtureEditorWidget(parent),
      mUi(std::make_unique<Ui::CellWidget>()),
      mFixture(fixture),
      mCell(cell),
      mMode(mode),
      mStateValues(stateValues) {
  mUi->setupUi(this);
  // Parented to the pane. It edits the cell's attribute list and the mode node's state map in
  // place.
  mModel = new CellAttributesModel(&mCell->GetAttributes(), mStateValues, this);
  mUi->cellNameLineEdit->setText(Fe::ToQString(mCell->GetName()));
  mUi->tableView->setModel(mModel);

  QTableView* table = mUi->tableView;
  // Every column starts wide enough for its whole heading: the default width cuts longer ones
  // ("Num Channels") on larger fonts. The user may still narrow them.
  QHeaderView* header = table->horizontalHeader();
  // Each section is only widened, never narrowed, so a section already wider than its heading
  // keeps its width.
  for (int column = 0; column < header->count(); ++column)
    header->resizeSection(column, std::max(header->sectionSize(column), header->sectionSizeHint(column)));
  table->setItemDelegateForColumn(CellAttributesModel::kTypeColumn, new AttributeTypeDelegate(this));
  // The channel count is edited between 1 and 2.
  table->setItemDelegateForColumn(CellAttributesModel::kChannelCountColumn, new SpinBoxDelegate(1, 2, this));
  // Coarse and fine use spin boxes from 0 to 512.
  table->setItemDelegateForColumn(CellAttributesModel::kCoarseColumn, new SpinBoxDelegate(0, 512, this));
  table->setItemDelegateForColumn(CellAttributesModel::kFineColumn, new SpinBoxDelegate(0, 512, this));
  // The range start and end use spin boxes from 0 to 255, each also given the channel count
  // column.
  table->setItemDelegateForColumn(
      CellAttributesModel::kRangeStartColumn,
      new SpinBoxDelegate(0, 255, this, CellAttributesModel::kChannelCountColumn));
  table->setItemDelegateForColumn(
      CellAttributesModel::kRangeEndColumn,
      new SpinBoxDelegate(0, 255, this, CellAttributesModel::kChannelCountColumn));
  table->setItemDelegateForColumn(CellAttributesModel::kWheelColumn,
                                  new AttributesValueListRefDelegate(mFixture, this));

  connect(mUi->cellNameLineEdit, &QLineEdit::textEdited, this, &CellWidget::OnCellNameChange);
  // A type change is re-sent as the pane's DataChanged. With mModel as context, the connection
  // ends with the model.
  connect(mModel, &CellAttributesModel::AttributeTypeChanged, mModel, [this] { emit DataChanged(); });
  connect(mModel, &CellAttributesModel::NumChannelsChanged, this, &CellWidget::NumChannelsChanged);
}

CellWidget::~CellWidget() = default;

void CellWidget::AddChild() { AddAttribute(); }

void CellWidget::RemoveSelectedChild() { RemoveSelectedAttribute(); }

bool CellWidget::InsertItem(Fe::FixtureEditorDataItem* item) {
  auto* attribute = dynamic_cast<Fe::Attribute*>(item);
  // Refusal leaves the item with the caller. Only after the model accepts the attribute, which it
  // takes by reference, is the given object deleted.
  if (IsDetached() || attribute == nullptr || !mModel->AddAttribute(*attribute)) return false;
  delete attribute;
  return true;
}

void CellWidget::AddAttribute() {
  if (IsDetached()) return;
  // A local attribute that the model copies when it adds it.
  Fe::Attribute attribute(kColorWheelType);
  attribute.SetRangeStart(0);
  attribute.SetRangeEnd(255);
  // One past the mode's highest channel; for example, a highest channel of 11 gives 12.
  attribute.SetCoarse(mMode->MaxChannel() + 1);
  const Fe::Fixture* fixture = mFixture;
  // With no fixture, or no wheels, the wheel reference is left as constructed.
  if (fixture != nullptr && fixture->GetWheelCount() > 0)
    attribute.SetWheelRef(fixture->GetWheel(0)->GetName());
  if (!mModel->AddAttribute(attribute)) return;  // the mode has no channel left
  emit DataChanged();
  // Checked again because handlers of DataChanged may detach the pane.
  if (IsDetached()) return;
  // Selects the first cell of the new last row and makes it current.
  const QModelIndex first = mModel->index(mModel->rowCount() - 1, 0);
  mUi->tableView->selectionModel()->select(first, QItemSelectionModel::ClearAndSelect);
  mUi->tableView->setCurrentIndex(first);
}

void CellWidget::RemoveSelectedAttribute() {
  if (IsDetached()) return;
  const QModelIndexList selected = mUi->tableView->selectionModel()->selectedIndexes();
  if (selected.isEmpty()) return;
  // Only the row of the first selected index is removed, even when several rows are selected.
  mModel->RemoveAttribute(selected.first().row());
  emit DataChanged();
}

void CellWidget::OnCellNameChange() {
  if (IsDetached()) return;
  mCell->SetName(KEP::ToKepString(mUi->cellNameLineEdit->text()));
  // Asks for the tree node's text to follow the new name.
  emit UpdateNodeText();
}

void CellWidget::RemoveUnused() {
  if (IsDetached()) return;
  // Removes through the model so that the table's rows follow.
  mModel->RemoveUnassignedAttributes();
  emit DataChanged();
}
