// The fixture library as the main window sees it: the workspace store the tree loads and saves
// and the manufacturer names. The program uses RootShellLibrary, an adapter over the library root
// (kel::TWFixtureLib); tests without a library use NullShellLibrary, whose workspace lives in
// memory for the session.
#pragma once

#include <QNetworkAccessManager>
#include <QStringList>
#include <functional>
#include <memory>
#include <set>

#include "app/FixtureBrowserLibrary.h"
#include "editor/workspace/WorkspaceLibrary.h"
#include "library/MemBasedFixtureStore.h"
#include "library/TWFixtureLib.h"

class ShellLibrary : public WorkspaceLibrary {
 public:
  // What the library browser shows; owned by the library; null: no browser.
  virtual FixtureBrowserLibrary* BrowserLibrary() { return nullptr; }
  // True when a workspace file could not be read and could not be set aside either: the session's
  // workspace is then not written over it.
  virtual bool WorkspaceLoadFailed() const { return false; }
  // Why the workspace file could not be read at start; empty when it was read (or there was none).
  virtual std::string WorkspaceLoadError() const { return {}; }
  // Where the unreadable workspace file was set aside; empty when it was not.
  virtual QString WorkspaceKeptAs() const { return {}; }
  // Why the last workspace save failed; empty after a successful one.
  virtual std::string SaveError() const { return {}; }
  // The workspace file's path, as named when the workspace was loaded; empty when the workspace
  // has no file (no library folder, or a library that keeps it in memory).
  virtual QString WorkspaceFile() const { return {}; }
  // The library root behind the cloud commands; null: no cloud.
  virtual kel::TWFixtureLib* Root() { return nullptr; }
  // Points the browser's sources at the root's current databases; called after the root opens or
  // closes a server's database.
  virtual void RefreshBrowserStores() {}
};

// The adapter over the library root: the workspace is the root's workspace store, kept in
// "Workspace.db" in the per-user library folder; the manufacturer names and the stored fixtures
// come from the active cloud server's local database once one is open.
class RootShellLibrary : public ShellLibrary {
 public:
  RootShellLibrary();
  ~RootShellLibrary() override;

  // Reads "Workspace.db"; a missing file is an empty workspace. An unreadable one (damaged, or of
  // a newer version) leaves the workspace empty and is renamed aside under a name no other file
  // has ("Workspace.db.unreadable", then "-2", "-3", ...), so that the session's workspace is
  // saved as a new file; when it cannot be renamed, it stays and saving is refused. Without a
  // library folder (the data folder cannot be written) there is nothing to read, no load error,
  // and saving is refused too: a file in a folder that could not be reached is never written over.
  void LoadWorkspace() override;
  std::vector<rw::ComPtr<kel::FixtureClass>> WorkspaceClasses() override;
  void ClearWorkspace() override { mRoot->Workspace().Clear(); }
  void AddWorkspaceClass(kel::FixtureClass* fixtureClass) override;
  // Refuses (false, nothing written) after a failed load, so the user's file is kept.
  bool SaveWorkspace() override;
  QStringList ManufacturerNames() override;
  bool HasManufacturer(const QString& name) override { return mRoot->HasManufacturer(name); }
  bool AddManufacturerName(const QString& name) override { return mRoot->AddManufacturerName(name); }
  // The root's texts compare ignoring letter case.
  bool MatchesStoredFixture(const sys::ClassId& guid, int store, const KEP::String* modelName,
                            const KEP::String* manufacturer) override {
    return mRoot->MatchesStoredFixture(guid, store == kProductionStore, modelName, manufacturer);
  }
  bool ActiveDatabaseHasGuid(const sys::ClassId& guid) override;
  FixtureBrowserLibrary* BrowserLibrary() override { return &mBrowserLibrary; }
  bool WorkspaceLoadFailed() const override { return mLoadFailed; }
  std::string WorkspaceLoadError() const override { return mLoadError; }
  QString WorkspaceKeptAs() const override { return mKeptAs; }

  kel::TWFixtureLib* Root() override { return mRoot.get(); }
  void RefreshBrowserStores() override;
  std::string SaveError() const override { return mSaveError; }
  QString WorkspaceFile() const override { return mWorkspaceFile; }

 private:
  QNetworkAccessManager mManager;
  std::unique_ptr<kel::TWFixtureLib> mRoot;
  CompositeBrowserLibrary mBrowserLibrary;
  bool mLoadFailed = false;
  std::string mLoadError;
  QString mKeptAs;
  QString mWorkspaceFile;
  std::string mSaveError;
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
