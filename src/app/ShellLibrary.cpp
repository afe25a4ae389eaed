#include "app/ShellLibrary.h"

#include <QFileInfo>

#include "editor/data/QtText.h"
#include "kep/string/KEPString.h"

NullShellLibrary::NullShellLibrary()
    : mWorkspaceStore(std::make_unique<kel::MemBasedFixtureStore>()),
      mBrowserLibrary(mWorkspaceStore.get(), nullptr, nullptr) {}

void NullShellLibrary::ClearWorkspace() {
  mClasses.clear();
  // The browser lets go of the old store before it goes.
  auto fresh = std::make_unique<kel::MemBasedFixtureStore>();
  mBrowserLibrary.SetStore(LibrarySource::Local, fresh.get());
  mWorkspaceStore = std::move(fresh);
}

void NullShellLibrary::AddWorkspaceClass(kel::FixtureClass* fixtureClass) {
  if (fixtureClass == nullptr) return;
  mClasses.emplace_back(fixtureClass);
  mWorkspaceStore->Add(fixtureClass);
}

QStringList NullShellLibrary::ManufacturerNames() { return QStringList(mNames.begin(), mNames.end()); }

RootShellLibrary::RootShellLibrary()
    : mRoot(std::make_unique<kel::TWFixtureLib>(&mManager)),
      mBrowserLibrary(&mRoot->Workspace(), nullptr, nullptr) {}

// The browser lets go of the root's stores before the root goes.
RootShellLibrary::~RootShellLibrary() {
  mBrowserLibrary.SetStore(LibrarySource::Local, nullptr);
  mBrowserLibrary.SetStore(LibrarySource::Cloud, nullptr);
  mBrowserLibrary.SetStore(LibrarySource::Production, nullptr);
}

void RootShellLibrary::LoadWorkspace() {
  const KEP::String path = kel::WorkspaceDbPath();
  // No file yet is the first start: an empty workspace, saved normally.
  mLoadFailed = path.Len() == 0 || (QFileInfo::exists(Fe::ToQString(path)) && !mRoot->LoadWorkspace());
}

std::vector<rw::ComPtr<kel::FixtureClass>> RootShellLibrary::WorkspaceClasses() {
  // By position, not by GUID: two fixtures sharing a GUID each come back as themselves.
  std::vector<rw::ComPtr<kel::FixtureClass>> classes;
  for (const rw::ComPtr<kel::IFixtureClass>& stored : mRoot->Workspace().Classes()) {
    if (auto* fixtureClass = dynamic_cast<kel::FixtureClass*>(stored.get())) classes.emplace_back(fixtureClass);
  }
  return classes;
}

void RootShellLibrary::AddWorkspaceClass(kel::FixtureClass* fixtureClass) {
  if (fixtureClass != nullptr) mRoot->AddWorkspaceClass(fixtureClass);
}

bool RootShellLibrary::SaveWorkspace() {
  mSaveError.clear();
  if (mLoadFailed) {
    mSaveError = "the workspace file could not be read at start and is kept as it is";
    return false;
  }
  return mRoot->SaveWorkspace(mSaveError);
}

QStringList RootShellLibrary::ManufacturerNames() {
  const std::set<QString>& names = mRoot->ManufacturerNames();
  return QStringList(names.begin(), names.end());
}

bool RootShellLibrary::ActiveDatabaseHasGuid(const sys::ClassId& guid) {
  const std::shared_ptr<kel::LocalFixtureDB>& db = mRoot->ActiveDatabase();
  return db != nullptr && db->FindByGuid(guid) != nullptr;
}

void RootShellLibrary::RefreshBrowserStores() {
  mBrowserLibrary.SetStore(LibrarySource::Local, &mRoot->Workspace());
  mBrowserLibrary.SetStore(LibrarySource::Cloud, mRoot->ActiveDatabase().get());
  mBrowserLibrary.SetStore(LibrarySource::Production, mRoot->ProductionDatabase().get());
}
