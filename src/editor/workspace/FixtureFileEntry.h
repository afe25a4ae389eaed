// FixtureFileEntry: a workspace entry for one fixture file: it reads the file when made, keeps
// the fixture classes read from it and a report of the reading.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "editor/workspace/FixtureItemNode.h"
#include "platform/ComPtr.h"
#include "platform/ReadResult.h"

class FixtureFileEntry : public WorkspaceEntry {
 public:
  // Reads the file (LoadFile) by its own suffix.
  explicit FixtureFileEntry(const QString& path);
  // Reads the file as a file of the suffix ("vxf", "twfix", "json", "twfixjson"), whatever its name.
  FixtureFileEntry(const QString& path, const QString& suffix);

  // "File: " and the path.
  QString Label() const override;
  // The first class retained, or null.
  kel::FixtureClass* GetFixtureClass() const override;
  // Holds the class in place of the first retained one.
  void SetFixtureClass(kel::FixtureClass* fixtureClass) override;
  // The class's text dump, or "ERROR reading file\r\n" without a class.
  QString Report() override;
  // What the reading wrote: for a VXF file "File: ", "Contains: N fixtures" and each fixture's
  // "Result: " and "Definition: "; for a JSON file the class's dump and integrity lines and the
  // check's result; for a file that could not be read, the reason.
  const QString& ReadReport() const { return mReport; }
  // Every class retained, in file order: each converted fixture of a VXF file, else at most one.
  const std::vector<rw::ComPtr<kel::FixtureClass>>& RetainedClasses() const { return mClasses; }
  // Why no class was retained; the code is S_OK when one was.
  const rw::ReadFailure& Failure() const { return mFailure; }

 private:
  // By the suffix, compared exactly: "vxf" through the VXF import, every converted fixture kept;
  // "twfix" through the native reader; "json" and "twfixjson" through the JSON reader, kept only
  // when the class passes its integrity check. Any other file is not read.
  void LoadFile(const QString& suffix);
  void LoadVxfFile();

  QString mPath;
  QString mReport;
  std::vector<rw::ComPtr<kel::FixtureClass>> mClasses;
  rw::ReadFailure mFailure{S_OK, std::string()};
};
