// The cloud client's batch add: every fixture that a fixture reader reads from the files of a
// folder is uploaded as UploadFixtures uploads a list, one file read at a time.
#include <QDir>
#include <QStringList>
#include <exception>
#include <new>
#include <optional>

#include "library/CloudDB.h"
#include "platform/Assert.h"

namespace kel {

bool CloudDB::StartBatchAdd(const QString& folder, const QString& filter, std::unique_ptr<FixtureReader> reader) {
  if (!RW_ASSERT_MSG(reader != nullptr, "reader")) return false;
  Report("Starting batch add fixtures", false, false);
  if (mBusy) return false;  // the reader goes with this call
  const QDir dir(folder);
  if (!dir.exists()) Report(folder.toStdString() + ": the folder does not exist", true, false);
  mBatchReader = std::move(reader);
  mBatch = true;
  mBatchFiles = dir.entryInfoList(QStringList{filter});
  mNextBatchFile = 0;
  mBatchClasses.clear();
  mNextBatchClass = 0;
  StartTransfer();
  return true;
}

rw::ComPtr<IFixtureClass> CloudDB::NextBatchFixture() {
  while (mNextBatchClass >= mBatchClasses.size()) {
    if (mNextBatchFile >= mBatchFiles.size()) return nullptr;
    const QString file = mBatchFiles[mNextBatchFile++].absoluteFilePath();
    const std::string path = file.toStdString();
    Report(path, false, false);
    mBatchClasses.clear();
    mNextBatchClass = 0;
    // A file that gives nothing, or not all of its fixtures, is reported and the batch goes on:
    // the reader answers with the reason, and nothing it throws ends the transfer.
    std::optional<rw::ReadFailure> failure;
    try {
      const FixtureClassArray classes = mBatchReader->Read(file, failure);
      for (std::uint32_t i = 0; i < classes.Count(); ++i) {
        if (classes[i] != nullptr) mBatchClasses.emplace_back(classes[i]);
      }
    } catch (const std::bad_alloc&) {
      mBatchClasses.clear();
      failure = rw::ReadFailure{E_OUTOFMEMORY, "out of memory"};
    } catch (const std::exception& error) {
      mBatchClasses.clear();
      failure = rw::ReadFailure{E_FAIL, error.what()};
    }
    if (failure) Report(path + ": " + failure->text, true, false);
  }
  return mBatchClasses[mNextBatchClass++];
}

}  // namespace kel
