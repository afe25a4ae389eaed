// The fixture library as the main window sees it: the workspace store the tree loads and saves
// and the manufacturer names. The library root (src/library) provides the real implementation
// through an adapter; until it is wired in, the shell uses NullShellLibrary, whose workspace lives
// in memory for the session.
#pragma once

#include <QStringList>
#include <functional>
#include <memory>
#include <set>

#include "editor/workspace/WorkspaceLibrary.h"

class ShellLibrary : public WorkspaceLibrary {};

// A workspace kept in memory only (saving succeeds and writes nothing), a manufacturer list
// filled by AddManufacturerName, and no stored databases.
class NullShellLibrary : public ShellLibrary {
 public:
  void LoadWorkspace() override {}
  std::vector<rw::ComPtr<kel::FixtureClass>> WorkspaceClasses() override { return mClasses; }
  void ClearWorkspace() override { mClasses.clear(); }
  void AddWorkspaceClass(kel::FixtureClass* fixtureClass) override;
  bool SaveWorkspace() override { return true; }
  QStringList ManufacturerNames() override;
  bool HasManufacturer(const QString& name) override { return mNames.count(name) != 0; }
  bool AddManufacturerName(const QString& name) override { return mNames.insert(name).second; }
  bool MatchesStoredFixture(const sys::ClassId&, int, const KEP::String*, const KEP::String*) override {
    return false;
  }
  bool ActiveDatabaseHasGuid(const sys::ClassId&) override { return false; }

 private:
  std::vector<rw::ComPtr<kel::FixtureClass>> mClasses;
  std::set<QString> mNames;
};

using ShellLibraryFactory = std::function<std::unique_ptr<ShellLibrary>()>;
