/*
 * Puts the three server radio buttons in one exclusive group whose ids are the server indexes 0 to
 * 2, each labelled with FixtureCloudServerNameAt, so CheckedId returns the chosen index directly.
 */
#include "app/CloudSettingsDialog.h"

#include <QButtonGroup>

#include "base/settings/CloudServers.h"
#include "ui_CloudSettingsDialog.h"

CloudSettingsDialog::CloudSettingsDialog(int activeIndex, QWidget* parent)
    : QDialog(parent), mUi(std::make_unique<Ui::CloudSettingsDialog>()), mGroup(new QButtonGroup(this)) {
  mUi->setupUi(this);
  mGroup->setExclusive(true);
  QRadioButton* const buttons[] = {mUi->rbServer1, mUi->rbServer2, mUi->rbServer3};
  for (int index = 0; index < 3; ++index) {
    buttons[index]->setChecked(index == activeIndex);
    buttons[index]->setText(FixtureCloudServerNameAt(index));
    mGroup->addButton(buttons[index], index);
  }
}

CloudSettingsDialog::~CloudSettingsDialog() = default;

int CloudSettingsDialog::CheckedId() const { return mGroup->checkedId(); }
