// The fixture file entry.
#include "editor/workspace/FixtureFileEntry.h"

#include <QFileInfo>
#include <sstream>

#include "fixture/FixtureReadFailures.h"
#include "fixture/json/FixtureClassJson.h"
#include "formats/VxfImport.h"

// The delegating constructor passes the suffix as QFileInfo gives it: the text after the last dot,
// with its letter case kept. LoadFile compares it exactly, so a file named "a.VXF" matches no
// branch and no class is read.
FixtureFileEntry::FixtureFileEntry(const QString& path) : FixtureFileEntry(path, QFileInfo(path).suffix()) {}

FixtureFileEntry::FixtureFileEntry(const QString& path, const QString& suffix) : mPath(path) {
  // The label is set before the read, so the entry shows its path even when the read fails;
  // LoadFile never changes the text.
  setText(Label());
  LoadFile(suffix);
}

QString FixtureFileEntry::Label() const { return QStringLiteral("File: ") + mPath; }

kel::FixtureClass* FixtureFileEntry::GetFixtureClass() const {
  // Only the front class answers here; the further classes of a VXF file are reached through
  // RetainedClasses.
  return mClasses.empty() ? nullptr : mClasses.front().get();
}

// There are three cases. With nothing retained, a non-null class becomes the only one and null
// changes nothing. With classes and a null argument, the first is dropped, so a second class, if
// there is one, becomes the answer of GetFixtureClass. Otherwise only the first is replaced and
// the rest stay.
void FixtureFileEntry::SetFixtureClass(kel::FixtureClass* fixtureClass) {
  if (mClasses.empty()) {
    if (fixtureClass != nullptr) mClasses.emplace_back(fixtureClass);
    return;
  }
  if (fixtureClass == nullptr) {
    mClasses.erase(mClasses.begin());
    return;
  }
  mClasses.front() = fixtureClass;
}

QString FixtureFileEntry::Report() {
  kel::FixtureClass* fixtureClass = GetFixtureClass();
  if (fixtureClass == nullptr) return QStringLiteral("ERROR reading file\r\n");
  std::ostringstream text;
  fixtureClass->DumpText(text);
  return QString::fromStdString(text.str());
}

void FixtureFileEntry::LoadFile(const QString& suffix) {
  const KEP::String path = KEP::ToKepString(mPath);
  if (suffix == QLatin1String("vxf")) {
    LoadVxfFile();
    return;
  }
  if (suffix == QLatin1String("twfix")) {
    rw::ReadResult<kel::FixtureClass> result = kel::LoadTwfixFile(path);
    // On a failed read, mReport holds only the reader's text and a line break, and mClasses stays
    // empty.
    if (!result) {
      mFailure = result.Failure();
      mReport = QString::fromStdString(result.Text()) + QStringLiteral("\r\n");
      return;
    }
    // A native file that reads leaves mReport empty; neither a dump nor an integrity check is run
    // for it.
    mClasses.emplace_back(result.Take());
    return;
  }
  if (suffix == QLatin1String("json") || suffix == QLatin1String("twfixjson")) {
    rw::ReadResult<kel::FixtureClass> result = kel::FixtureClassFromJsonFile(path);
    if (!result) {
      mFailure = result.Failure();
      mReport = QString::fromStdString(result.Text()) + QStringLiteral("\r\n");
      return;
    }
    std::ostringstream text;
    result->DumpText(text);
    // The dump and the check write to one stream, so the report shows the dump, then the check's
    // own lines, then the verdict line.
    const bool passed = result->definition.IntegrityCheck(text);
    text << "Integrity Check: " << (passed ? "Success" : "Failed") << " \r\n";
    mReport = QString::fromStdString(text.str());
    if (passed) {
      mClasses.emplace_back(result.Take());
    } else {
      // A class that fails its check is reported but not kept, so GetFixtureClass returns null and
      // Report returns its error text.
      mFailure = {kel::kInvalidData, "the fixture fails its integrity check"};
    }
    return;
  }
  // Any other suffix ends here, such as "xml", "VXF" or an empty one, with no class and a report
  // naming the path.
  mFailure = {E_INVALIDARG, "the file is not a \".vxf\", \".twfix\" or \".json\" fixture file"};
  mReport = QStringLiteral("File: ") + mPath + QStringLiteral("\r\nnot a fixture file this entry reads\r\n");
}

void FixtureFileEntry::LoadVxfFile() {
  std::vector<kel::VxfImportRecord> records;
  rw::ReadFailure why;
  // The report starts with the path line even when the import fails, so the reason follows it.
  QString report = QStringLiteral("File: ") + mPath + QStringLiteral("\r\n");
  if (!kel::ImportVxfFile(mPath, records, &why)) {
    mFailure = why;
    mReport = report + QString::fromStdString(why.text) + QStringLiteral("\r\n");
    return;
  }
  // The count covers every record, including those that give no class.
  report += QStringLiteral("Contains: %1 fixtures\r\n\r\n").arg(records.size());
  std::string results;
  for (const kel::VxfImportRecord& record : records) {
    report += QStringLiteral("Result: ") + QString::fromStdString(record.result) + QStringLiteral("\r\n");
    report += QStringLiteral("Definition: ") + QString::fromStdString(record.definitionText) + QStringLiteral("\r\n");
    // The import makes only fixture classes; the cast keeps an unexpected kind out.
    if (auto* fixtureClass = dynamic_cast<kel::FixtureClass*>(record.fixtureClass.get())) {
      mClasses.emplace_back(fixtureClass);
    } else {
      // Only the results of records that gave no class are joined, with "; " between them, for the
      // failure text below. For example, results "a" and "b" give "a; b".
      results += (results.empty() ? "" : "; ") + record.result;
    }
  }
  mReport = report;
  // One converted fixture is enough; mFailure then keeps its S_OK code.
  if (!mClasses.empty()) return;
  mFailure = {kel::kInvalidData,
              records.empty() ? std::string("the file holds no \"Fixture\" element")
                              : "none of its " + std::to_string(records.size()) + " fixtures was converted (" +
                                    results + ")"};
}
