// The wheel pane.
#include "editor/panes/WheelWidget.h"

#include <QColorDialog>
#include <QItemSelectionModel>

#include "editor/data/AttributeValuesList.h"
#include "editor/data/Fixture.h"
#include "editor/data/QtText.h"
#include "editor/delegates/SpinBoxDelegate.h"
#include "editor/models/ColourWheelModel.h"
#include "editor/panes/AutoOffsetBox.h"
#include "editor/panes/PaneSelection.h"
#include "ui_WheelWidget.h"

namespace {

const char kAutoOffsetKey[] = "wheelAutoOffset";

}  // namespace

// mNameAtEditStart starts as the wheel's present name, which is the name a refused edit falls back
// to.
WheelWidget::WheelWidget(Fe::AttributeValuesList* wheel, bool nameEditable, QWidget* parent,
                         Fe::Fixture* fixture)
    : FixtureEditorWidget(parent),
      mUi(std::make_unique<Ui::WheelWidget>()),
      mWheel(wheel),
      mFixture(fixture),
      mNameAtEditStart(wheel->GetName()) {
  mUi->setupUi(this);
  mModel = new ColourWheelModel(mWheel, this);
  mUi->tableView->setModel(mModel);
  mUi->name->setText(Fe::ToQString(mWheel->GetName()));
  mUi->name->setEnabled(nameEditable);
  // The binding needs the model, so it comes after the model is built and set on the table.
  BindAutoOffsetBox(*this, *mUi->enableAutoOffset, *mModel, kAutoOffsetKey);

  // Not queued: the colour dialog changes a slot but never replaces the pane.
  connect(mUi->tableView, &QTableView::doubleClicked, this, &WheelWidget::OnRowDoubleClicked);
  connect(mUi->name, &QLineEdit::textEdited, this, &WheelWidget::OnUpdateName);
  connect(mUi->name, &QLineEdit::editingFinished, this, &WheelWidget::OnNameEditingFinished);
  // Start and end values are edited with spin boxes limited to 0 to 255.
  mUi->tableView->setItemDelegateForColumn(ColourWheelModel::kStartColumn, new SpinBoxDelegate(0, 255, this));
  mUi->tableView->setItemDelegateForColumn(ColourWheelModel::kEndColumn, new SpinBoxDelegate(0, 255, this));
}

WheelWidget::~WheelWidget() {
  // The base's destructor hides the pane, which takes the focus from the name field and finishes
  // its editing: that must not reach this pane, whose form is gone by then.
  disconnect(mUi->name, nullptr, this, nullptr);
}

void WheelWidget::AddChild() { AddEntry(); }

void WheelWidget::RemoveSelectedChild() { RemoveCurrentEntry(); }

void WheelWidget::AddEntry() {
  if (IsDetached()) return;
  const int row = mModel->rowCount();
  // After a successful append, the first cell of the new row becomes the only selection and the
  // current index.
  if (!mModel->AppendSlot(row)) return;
  const QModelIndex first = mModel->index(row, 0);
  mUi->tableView->selectionModel()->select(first, QItemSelectionModel::ClearAndSelect);
  mUi->tableView->setCurrentIndex(first);
}

void WheelWidget::RemoveCurrentEntry() {
  if (IsDetached()) return;
  // RowsToRemove returns rows highest first, so removing one row never shifts a row still waiting
  // to be removed; rows 1 and 3 are removed as 3, then 1.
  for (const int row : RowsToRemove(*mUi->tableView)) mModel->RemoveSlot(row);
}

void WheelWidget::OnRowDoubleClicked(const QModelIndex& index) {
  if (IsDetached() || index.column() != ColourWheelModel::kSwatchColumn) return;
  // The swatch colour is read through the display role and offered as the dialog's starting
  // colour.
  const QColor current = index.data(Qt::DisplayRole).value<QColor>();
  const QColor picked = QColorDialog::getColor(current, this, tr("Select Colour"));
  // The dialog runs its own event loop: the slot may have gone meanwhile.
  if (!picked.isValid() || IsDetached() || index.row() >= mModel->rowCount()) return;
  // A fresh index for the same row is built, because the clicked index dates from before the
  // dialog ran.
  mModel->setData(mModel->index(index.row(), ColourWheelModel::kSwatchColumn), picked.rgba(), Qt::EditRole);
}

bool WheelWidget::NameTaken(const QString& name) const {
  // Without a fixture, no name counts as taken.
  return mFixture != nullptr && mFixture->HasWheelNamed(KEP::ToKepString(name), mWheel);
}

void WheelWidget::Rename(const KEP::String& name) {
  // Letter case counts: "gobo" to "Gobo" is a rename.
  if (mWheel->GetName().View() == name.View()) return;
  if (mFixture != nullptr) {
    mFixture->RenameWheel(*mWheel, name);
  } else {
    // With no fixture, only the wheel's own name changes.
    mWheel->SetName(name);
  }
  emit UpdateNodeText();
}

void WheelWidget::OnUpdateName() {
  if (IsDetached()) return;
  const QString text = mUi->name->text();
  // An empty field leaves the wheel with its last accepted name.
  if (text.isEmpty()) return;
  if (NameTaken(text)) {
    // Shown in the field itself until the text is free again or the edit finishes.
    mUi->name->setStyleSheet(QStringLiteral("color: red"));
    mUi->name->setToolTip(tr("Another wheel has this name"));
    // Example: an edit that starts at "Gobo" and reaches "Prism", which another wheel has, renames
    // this wheel back to "Gobo". Typing on to "Prism 2" renames it again and clears the mark.
    Rename(mNameAtEditStart);
    return;
  }
  mUi->name->setStyleSheet(QString());
  mUi->name->setToolTip(QString());
  Rename(KEP::ToKepString(text));
}

void WheelWidget::OnNameEditingFinished() {
  if (IsDetached()) return;
  const QString wheelName = Fe::ToQString(mWheel->GetName());
  const QString typed = mUi->name->text();
  // Whatever the outcome, the next edit starts from the wheel's present name.
  mNameAtEditStart = mWheel->GetName();
  if (typed == wheelName) return;
  mUi->name->setText(wheelName);
  mUi->name->setStyleSheet(QString());
  mUi->name->setToolTip(QString());
  // An emptied field is put back without a message. Any other mismatch is a taken name, which
  // Refused explains.
  if (typed.isEmpty()) return;
  emit Refused(
      tr("The wheel was not renamed to \"%1\": another wheel of this fixture has that name; it keeps "
         "the name \"%2\"")
          .arg(typed, wheelName));
}
