// The fixture library as the main window sees it: the workspace store the tree loads and saves
// and the manufacturer names. The library root (src/library) provides the real implementation
// through an adapter; until it is wired in, the shell uses NullShellLibrary, whose workspace lives
// in memory for the session.
#pragma once

#include <QStringList>
#include <functional>
#include <memory>
#include <set>

#include "app/FixtureBrowserLibrary.h"
#include "editor/workspace/WorkspaceLibrary.h"
#include "library/MemBasedFixtureStore.h"

class ShellLibrary : public WorkspaceLibrary {
 public:
  // What the library browser shows; owned by the library; null: no browser.
  virtual FixtureBrowserLibrary* BrowserLibrary() { return nullptr; }
};

// A workspace kept in memory only (saving succeeds and writes nothing), a manufacturer list
// filled by AddManufacturerName, and no stored databases. The browser lists the saved workspace
// as its "Local" source.
class NullShellLibrary : public ShellLibrary {
 public:
  NullShellLibrary();
  void LoadWorkspace() override {}
  std::vector<rw::ComPtr<kel::FixtureClass>> WorkspaceClasses() override { return mClasses; }
  void ClearWorkspace() override;
  void AddWorkspaceClass(kel::FixtureClass* fixtureClass) override;
  bool SaveWorkspace() override { return true; }
  QStringList ManufacturerNames() override;
  bool HasManufacturer(const QString& name) override { return mNames.count(name) != 0; }
  bool AddManufacturerName(const QString& name) override { return mNames.insert(name).second; }
  bool MatchesStoredFixture(const sys::ClassId&, int, const KEP::String*, const KEP::String*) override {
    return false;
  }
  bool ActiveDatabaseHasGuid(const sys::ClassId&) override { return false; }
  FixtureBrowserLibrary* BrowserLibrary() override { return &mBrowserLibrary; }

 private:
  std::vector<rw::ComPtr<kel::FixtureClass>> mClasses;
  std::unique_ptr<kel::MemBasedFixtureStore> mWorkspaceStore;
  CompositeBrowserLibrary mBrowserLibrary;
  std::set<QString> mNames;
};

using ShellLibraryFactory = std::function<std::unique_ptr<ShellLibrary>()>;
