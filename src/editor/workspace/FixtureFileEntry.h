// FixtureFileEntry: a workspace entry for one fixture file: it reads the file when made, keeps
// the first fixture class read from it and a report of the reading.
#pragma once

#include <QString>

#include "editor/workspace/FixtureItemNode.h"
#include "platform/ComPtr.h"

class FixtureFileEntry : public WorkspaceEntry {
 public:
  // Reads the file (LoadFile).
  explicit FixtureFileEntry(const QString& path);

  // "File: " and the path.
  QString Label() const override;
  kel::FixtureClass* GetFixtureClass() const override { return mClass.get(); }
  void SetFixtureClass(kel::FixtureClass* fixtureClass) override { mClass = fixtureClass; }
  // The class's text dump, or "ERROR reading file\r\n" without a class.
  QString Report() override;
  // What the reading wrote: for a JSON file the class's dump and integrity lines and the check's
  // result; for a file that could not be read, the reason.
  const QString& ReadReport() const { return mReport; }

 private:
  // By the suffix, compared exactly: "twfix" through the native reader; "json" and "twfixjson"
  // through the JSON reader, kept only when the class passes its integrity check. Any other file
  // (VXF files among them: they are converted by the upload commands) is not read.
  void LoadFile();

  QString mPath;
  QString mReport;
  rw::ComPtr<kel::FixtureClass> mClass;
};
