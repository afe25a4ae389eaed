/*
 * Builds and runs the manufacturer-name dialog. The constructor gives its combo box either another
 * combo box's model or the library's names. Edit then sets the text, runs the dialog modally and
 * copies the chosen text back only when the dialog is accepted.
 */
#include "app/ManufacturerNameOptions.h"

#include <QComboBox>
#include <QIcon>

#include "editor/workspace/WorkspaceLibrary.h"
#include "ui_ManufacturerNameOptions.h"

void FillManufacturerCombo(WorkspaceLibrary* library, QComboBox* combo) {
  if (library == nullptr || combo == nullptr) return;
  for (const QString& name : library->ManufacturerNames()) combo->addItem(QIcon(), name);
}

ManufacturerNameOptions::ManufacturerNameOptions(WorkspaceLibrary* library, QWidget* parent, QComboBox* combo)
    : QDialog(parent), mUi(std::make_unique<Ui::ManufacturerNameOptions>()), mLibrary(library) {
  mUi->setupUi(this);
  if (combo != nullptr) {
    // The two combo boxes then share one item list and nothing is copied, so the other combo box's
    // model must outlive this dialog.
    mUi->cbManufacturers->setModel(combo->model());
  } else {
    FillManufacturerCombo(mLibrary, mUi->cbManufacturers);
  }
}

ManufacturerNameOptions::~ManufacturerNameOptions() = default;

bool ManufacturerNameOptions::Edit(QString& name) {
  mUi->cbManufacturers->setCurrentText(name);
  setWindowTitle(tr("Manufacturer Name"));
  if (exec() != QDialog::Accepted) return false;
  name = mUi->cbManufacturers->currentText();
  return true;
}
