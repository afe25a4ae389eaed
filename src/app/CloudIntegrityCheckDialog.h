// CloudIntegrityCheckDialog asks how to run the cloud integrity scan (all fixtures or an index
// range, whether to open failing fixtures and how many at most) and writes the answers into the
// scan's options record when they are valid.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>

namespace Ui {
class CloudIntegrityCheckDialog;
}

// The options of one cloud integrity scan; owned by the scan, filled by the dialog.
struct IntegrityScanOptions {
  bool openFailed = false;
  bool limitOpen = false;
  std::int32_t openLimit = 0;
  bool useRange = false;
  std::int32_t rangeStart = 0;
  std::int32_t rangeEnd = 0;
  std::int32_t batchSize = 0;
  std::int32_t failedCount = 0;
  std::int32_t position = 0;
  // Input: the number of library index entries to scan.
  std::int32_t fixtureCount = 0;
};

class CloudIntegrityCheckDialog : public QDialog {
  Q_OBJECT

 public:
  // The options record is not owned and must outlive the dialog; its fixture count is read now.
  explicit CloudIntegrityCheckDialog(IntegrityScanOptions* options, QWidget* parent = nullptr);
  ~CloudIntegrityCheckDialog() override;

 public slots:
  // Stores the answers and closes with Accepted; a range whose start is greater than its end is
  // shown as an error in the dialog, which stays open with the record's range unchanged.
  void accept() override;

 private:
  std::unique_ptr<Ui::CloudIntegrityCheckDialog> mUi;
  IntegrityScanOptions* mOptions;
};
