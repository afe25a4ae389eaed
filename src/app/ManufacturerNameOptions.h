// ManufacturerNameOptions: the modal "Manufacturer Name" dialog with one editable combo box of the
// manufacturer names the library knows; FillManufacturerCombo fills any combo box with them.
#pragma once

#include <QDialog>
#include <memory>

class QComboBox;
class WorkspaceLibrary;

namespace Ui {
class ManufacturerNameOptions;
}

// Appends every manufacturer name of the library, in its ascending order, with no icon and no
// item data; existing items stay. A null library adds nothing.
void FillManufacturerCombo(WorkspaceLibrary* library, QComboBox* combo);

class ManufacturerNameOptions : public QDialog {
  Q_OBJECT

 public:
  // With a combo box, the dialog's combo shows and changes that combo box's list (its model);
  // without one, it is filled from the library. The library is not owned and may be null.
  ManufacturerNameOptions(WorkspaceLibrary* library, QWidget* parent, QComboBox* combo = nullptr);
  ~ManufacturerNameOptions() override;

  // Shows the name as the combo's text and runs the dialog. Accepted: the combo's text is written
  // back into name and true returned; otherwise name stays as it was and false is returned.
  bool Edit(QString& name);

 private:
  std::unique_ptr<Ui::ManufacturerNameOptions> mUi;
  WorkspaceLibrary* mLibrary;
};
