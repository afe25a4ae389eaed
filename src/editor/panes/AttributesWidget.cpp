// The attributes pane.
#include "editor/panes/AttributesWidget.h"

#include "editor/data/Attribute.h"
#include "editor/data/Fixture.h"
#include "editor/data/QtText.h"
#include "editor/delegates/AttributeValuesDelegate.h"
#include "editor/models/AttributeValuesTableModel.h"
#include "editor/panes/AutoOffsetBox.h"
#include "editor/panes/PaneSelection.h"
#include "fixture/AttributeTypes.h"
#include "ui_AttributesWidget.h"

namespace {

// The settings key under which this pane's auto-offset choice is stored.
const char kAutoOffsetKey[] = "attributeAutoOffset";

}  // namespace

AttributesWidget::AttributesWidget(const Fe::Fixture* fixture, Fe::Attribute* attribute, QWidget* parent)
    : FixtureEditorWidget(parent),
      mUi(std::make_unique<Ui::AttributesWidget>()),
      mFixture(fixture),
      mAttribute(attribute) {
  // setupUi must run before any mUi widget is touched.
  mUi->setupUi(this);
  // Parented to the pane, so Qt deletes the model with the pane. It edits the attribute's own
  // value list directly.
  mModel = new AttributeValuesTableModel(&mAttribute->GetValues(), this);
  FillLabels();
  mUi->attrValuesTable->setModel(mModel);
  // A colour-wheel type shows the reference combo and hides the value list; any other type does
  // the reverse.
  if (Fe::IsColourWheelType(mAttribute->GetType())) {
    SetUpWheelReference();
  } else {
    SetUpValueList();
  }
}

AttributesWidget::~AttributesWidget() = default;

void AttributesWidget::FillLabels() {
  mUi->attrName->setText(Fe::ToQString(kel::GetAttributeTypeName(mAttribute->GetType())));
  mUi->attrDescription->setText(Fe::ToQString(mAttribute->GetDescription()));
  mUi->numChannels->setText(QString::number(mAttribute->GetChannelCount()));
  // Coarse and fine are shown one-based, so a stored 0 shows as "1".
  mUi->course->setText(QString::number(mAttribute->GetCoarse() + 1));
  mUi->fine->setText(QString::number(mAttribute->GetFine() + 1));
  mUi->rStart->setText(QString::number(mAttribute->GetRangeStart()));
  mUi->rEnd->setText(QString::number(mAttribute->GetRangeEnd()));
}

void AttributesWidget::SetUpWheelReference() {
  mUi->attrValuesListGroup->hide();
  QComboBox* combo = mUi->attrValuesRefCombo;
  const Fe::Fixture* fixture = mFixture;
  if (fixture != nullptr) {
    // The names follow the fixture's wheel order. With no fixture the combo stays empty.
    for (const KEP::String& name : fixture->GetWheelNames()) combo->addItem(Fe::ToQString(name));
  }
  // An empty or dangling reference leaves the combo without a current item; the reference stays.
  combo->setCurrentIndex(combo->findText(Fe::ToQString(mAttribute->GetWheelRef()), Qt::MatchExactly));
  // Connected after setCurrentIndex, so the initial selection does not write back into the
  // attribute or emit DataChanged.
  connect(combo, &QComboBox::currentTextChanged, combo, [this](const QString& text) {
    // Once the pane no longer holds its data, a change of the combo writes nothing.
    if (IsDetached()) return;
    mAttribute->SetWheelRef(KEP::ToKepString(text));
    emit DataChanged();
  });
}

void AttributesWidget::SetUpValueList() {
  mUi->attrValuesRefWidget->hide();
  mUi->attrValuesTable->setItemDelegateForColumn(AttributeValuesTableModel::kCommandColumn,
                                                 new AttributeValuesDelegate(this));
  // Loads the stored setting into the box and the model before any row is edited.
  BindAutoOffsetBox(*this, *mUi->enableAutoOffset, *mModel, kAutoOffsetKey);
  Fe::AttributeValuesList& values = mAttribute->GetValues();
  // An unnamed list takes the type's name plus "Values"; a type named "T" gives "TValues".
  if (values.GetName().Len() == 0) {
    values.SetName(KEP::ToKepString(Fe::ToQString(kel::GetAttributeTypeName(mAttribute->GetType())) +
                                    QStringLiteral("Values")));
  }
  mUi->attrValuesListNameLineEdit->setText(Fe::ToQString(values.GetName()));

  connect(mUi->addButton, &QPushButton::clicked, this, &AttributesWidget::AddAttrValueRange);
  connect(mUi->removeButton, &QPushButton::clicked, this, &AttributesWidget::RemoveAttrValueRange);
  connect(mUi->attrValuesListNameLineEdit, &QLineEdit::textEdited, mUi->attrValuesListNameLineEdit,
          [this](const QString& text) {
            // An emptied field keeps the list's name.
            if (IsDetached() || text.isEmpty()) return;
            mAttribute->GetValues().SetName(KEP::ToKepString(text));
          });
}

void AttributesWidget::AddChild() { AddAttrValueRange(); }

void AttributesWidget::RemoveSelectedChild() { RemoveAttrValueRange(); }

void AttributesWidget::AddAttrValueRange() {
  if (IsDetached()) return;
  // Passes the present row count, so the range is appended after the last row.
  mModel->AppendRange(mModel->rowCount());
}

void AttributesWidget::RemoveAttrValueRange() {
  if (IsDetached()) return;
  // Removes each row in the order RowsToRemove gives. The order matters, because each removal
  // renumbers the rows after it.
  for (const int row : RowsToRemove(*mUi->attrValuesTable)) mModel->RemoveRange(row);
}
