// CloudSettingsDialog lets the user choose the active cloud server among the three known ones.
#pragma once

#include <QDialog>
#include <memory>

class QButtonGroup;

namespace Ui {
class CloudSettingsDialog;
}

class CloudSettingsDialog : public QDialog {
  Q_OBJECT

 public:
  // The button of the active index (0 to 2) starts checked; any other index checks none.
  explicit CloudSettingsDialog(int activeIndex, QWidget* parent = nullptr);
  ~CloudSettingsDialog() override;

  // The id (0 to 2) of the checked button; -1 when none is checked.
  int CheckedId() const;

 private:
  std::unique_ptr<Ui::CloudSettingsDialog> mUi;
  QButtonGroup* mGroup;
};
