/*
 * Asks how to run the cloud integrity scan and writes the answers into the caller's
 * IntegrityScanOptions, which the main window's scan reads after the dialog returns Accepted. The
 * spin boxes are bounded by the last index, fixtureCount minus one. Check boxes enable their
 * dependent widgets: the range when scan-all is off, and the limit when failed fixtures are
 * opened. Each accepted scan checks a fixed batch of kScanBatchSize fixtures per timer tick.
 */
#include "app/CloudIntegrityCheckDialog.h"

#include <algorithm>

#include "ui_CloudIntegrityCheckDialog.h"

namespace {
constexpr std::int32_t kScanBatchSize = 20;
}

CloudIntegrityCheckDialog::CloudIntegrityCheckDialog(IntegrityScanOptions* options, QWidget* parent)
    : QDialog(parent), mUi(std::make_unique<Ui::CloudIntegrityCheckDialog>()), mOptions(options) {
  mUi->setupUi(this);
  const std::int32_t count = mOptions != nullptr ? mOptions->fixtureCount : 0;
  const std::int32_t lastIndex = std::max(count - 1, 0);
  mUi->countLabel->setText(QStringLiteral("(%1)").arg(count));

  // Turning scan-all off enables the range and moves its end to the last index, so the default
  // range covers everything.
  connect(mUi->scanAllCheckBox, &QCheckBox::stateChanged, this, [this, lastIndex](int state) {
    mUi->rangeWidget->setEnabled(state == Qt::Unchecked);
    if (state == Qt::Unchecked) mUi->endSpinBox->setValue(lastIndex);
  });
  connect(mUi->openFailedCheckBox, &QCheckBox::stateChanged, this,
          [this](int state) { mUi->limitWidget->setEnabled(state == Qt::Checked); });
  connect(mUi->limitOpenCheckBox, &QCheckBox::stateChanged, this,
          [this](int state) { mUi->limitOpenSpinBox->setEnabled(state == Qt::Checked); });

  // The end box keeps its form minimum of 1; with a single fixture both boxes allow only 0.
  mUi->endSpinBox->setMinimum(std::min(mUi->endSpinBox->minimum(), lastIndex));
  mUi->startSpinBox->setMaximum(lastIndex);
  mUi->endSpinBox->setMaximum(lastIndex);

  mUi->errorLabel->setText(QString());
  mUi->openFailedCheckBox->setChecked(false);
  mUi->limitWidget->setEnabled(false);
}

CloudIntegrityCheckDialog::~CloudIntegrityCheckDialog() = default;

void CloudIntegrityCheckDialog::accept() {
  if (mOptions == nullptr) {
    QDialog::reject();
    return;
  }
  mOptions->openFailed = mUi->openFailedCheckBox->isChecked();
  mOptions->limitOpen = mUi->limitOpenCheckBox->isChecked();
  // When limiting is off, openLimit keeps its earlier value; the scan reads it only when limitOpen
  // is set.
  if (mOptions->limitOpen) mOptions->openLimit = mUi->limitOpenSpinBox->value();
  mOptions->useRange = !mUi->scanAllCheckBox->isChecked();

  QString error;
  if (mOptions->useRange) {
    const int start = mUi->startSpinBox->value();
    const int end = mUi->endSpinBox->value();
    if (start <= end) {
      mOptions->rangeStart = start;
      mOptions->rangeEnd = end;
    } else {
      mUi->rangeWidget->setStyleSheet(QStringLiteral("background-color:red;"));
      error = tr("Start of range greater than end of range ");
    }
  } else {
    mOptions->rangeStart = 0;
    // Scan-all covers indexes 0 through count minus one; for example, 100 fixtures give 0..99.
    mOptions->rangeEnd = mOptions->fixtureCount - 1;
  }
  // Batch size, failure count and position are reset even when the range is refused; position then
  // takes the record's previous start.
  mOptions->batchSize = kScanBatchSize;
  mOptions->failedCount = 0;
  mOptions->position = mOptions->rangeStart;

  if (!error.isEmpty()) {
    mUi->errorLabel->setText(QStringLiteral("<font color='red'>") + error + QStringLiteral("</font>"));
    return;
  }
  QDialog::accept();
}
