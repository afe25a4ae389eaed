#include "app/SoftwareUpdateDialog.h"

#include <QUrl>

#include "app/UpdateChecker.h"
#include "ui_SoftwareUpdateDialog.h"

SoftwareUpdateDialog::SoftwareUpdateDialog(const UpdateChecker* checker, QWidget* parent)
    : QDialog(parent), mUi(std::make_unique<Ui::SoftwareUpdateDialog>()), mChecker(checker) {
  mUi->setupUi(this);
  setModal(true);
  setWindowTitle(tr("Software Update"));
  connect(mUi->closeButton, &QPushButton::clicked, this, &QWidget::hide);
}

SoftwareUpdateDialog::~SoftwareUpdateDialog() = default;

QString SoftwareUpdateDialog::VersionLinkText(const QString& downloadLink, const QString& latestVersion) {
  // The notification comes from outside: its texts are escaped so they cannot add markup, and a
  // target other than https (a file, a script, another scheme) is not offered.
  const QUrl link(downloadLink, QUrl::StrictMode);
  const QString target = link.isValid() && link.scheme() == QStringLiteral("https") && !link.host().isEmpty()
                             ? link.toString(QUrl::FullyEncoded).toHtmlEscaped()
                             : QString();
  return QStringLiteral(
             "<html><head/><body><p align=\"center\"><a href=\"%1\"><span style=\" text-decoration: "
             "underline; color:#007af4;\">%2</span></a></p></body></html>")
      .arg(target, latestVersion.toHtmlEscaped());
}

void SoftwareUpdateDialog::showEvent(QShowEvent* event) {
  mUi->updateVersionLabel->setText(VersionLinkText(mChecker->DownloadLink(), mChecker->LatestVersion()));
  mUi->versionLabel->setText(QStringLiteral("v %1").arg(mChecker->CurrentVersion().toHtmlEscaped()));
  QDialog::showEvent(event);
}
