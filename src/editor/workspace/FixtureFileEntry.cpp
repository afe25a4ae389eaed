// The fixture file entry.
#include "editor/workspace/FixtureFileEntry.h"

#include <QFileInfo>
#include <sstream>

#include "fixture/json/FixtureClassJson.h"

FixtureFileEntry::FixtureFileEntry(const QString& path) : mPath(path) {
  setText(Label());
  LoadFile();
}

QString FixtureFileEntry::Label() const { return QStringLiteral("File: ") + mPath; }

QString FixtureFileEntry::Report() {
  if (!mClass) return QStringLiteral("ERROR reading file\r\n");
  std::ostringstream text;
  mClass->DumpText(text);
  return QString::fromStdString(text.str());
}

void FixtureFileEntry::LoadFile() {
  const QString suffix = QFileInfo(mPath).suffix();
  const KEP::String path = KEP::ToKepString(mPath);
  if (suffix == QLatin1String("twfix")) {
    rw::ReadResult<kel::FixtureClass> result = kel::LoadTwfixFile(path);
    if (!result) {
      mReport = QString::fromStdString(result.Text()) + QStringLiteral("\r\n");
      return;
    }
    mClass = result.Take();
    return;
  }
  if (suffix == QLatin1String("json") || suffix == QLatin1String("twfixjson")) {
    rw::ReadResult<kel::FixtureClass> result = kel::FixtureClassFromJsonFile(path);
    if (!result) {
      mReport = QString::fromStdString(result.Text()) + QStringLiteral("\r\n");
      return;
    }
    std::ostringstream text;
    result->DumpText(text);
    const bool passed = result->definition.IntegrityCheck(text);
    text << "Integrity Check: " << (passed ? "Success" : "Failed") << " \r\n";
    mReport = QString::fromStdString(text.str());
    if (passed) mClass = result.Take();
    return;
  }
  mReport = QStringLiteral("File: ") + mPath + QStringLiteral("\r\nnot a fixture file this entry reads\r\n");
}
