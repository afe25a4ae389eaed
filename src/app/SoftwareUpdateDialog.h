// SoftwareUpdateDialog: tells the user that a newer version is available, shows it as a link to
// its download page and shows the running version. It reads the texts of an UpdateChecker each
// time it is shown; its Close button hides it.
#pragma once

#include <QDialog>
#include <memory>

class UpdateChecker;

namespace Ui {
class SoftwareUpdateDialog;
}

class SoftwareUpdateDialog : public QDialog {
  Q_OBJECT

 public:
  SoftwareUpdateDialog(const UpdateChecker* checker, QWidget* parent = nullptr);
  ~SoftwareUpdateDialog() override;

  // The link label's rich text: the latest version (escaped) as a link to the download page. Only
  // an https address is offered as the link's target; any other gives an empty target.
  static QString VersionLinkText(const QString& downloadLink, const QString& latestVersion);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::unique_ptr<Ui::SoftwareUpdateDialog> mUi;
  const UpdateChecker* mChecker;
};
