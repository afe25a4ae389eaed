#include "app/ShellLibrary.h"

#include <QFile>
#include <QFileInfo>
#include <optional>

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

namespace {

// Renames the file to the first free name of "<path>.unreadable", "<path>.unreadable-2", ...; the
// new name, or empty when it could not be renamed. A rename never replaces an existing file.
QString SetAside(const QString& path) {
  constexpr int kMaxTries = 1000;
  for (int n = 1; n <= kMaxTries; ++n) {
    const QString aside = path + QStringLiteral(".unreadable") + (n == 1 ? QString() : QStringLiteral("-%1").arg(n));
    if (QFileInfo::exists(aside)) continue;
    return QFile::rename(path, aside) ? aside : QString();
  }
  return QString();
}

}  // namespace

void RootShellLibrary::LoadWorkspace() {
  mLoadFailed = false;
  mLoadError.clear();
  mKeptAs.clear();
  mWorkspaceFile.clear();
  const KEP::String path = kel::WorkspaceDbPath();
  if (path.Len() == 0) {
    mLoadFailed = true;
    return;
  }
  const QString file = Fe::ToQString(path);
  mWorkspaceFile = file;
  // No file yet is the first start: an empty workspace, saved normally.
  if (!QFileInfo::exists(file)) return;
  const std::optional<rw::ReadFailure> failure = mRoot->Workspace().LoadWorkspaceFile(path);
  if (!failure) return;
  mRoot->Workspace().Clear();
  mLoadError = "\"" + file.toStdString() + "\": " + failure->text;
  mKeptAs = SetAside(file);
  mLoadFailed = mKeptAs.isEmpty();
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
    mSaveError = mLoadError.empty() ? "the fixture library folder could not be made at start"
                                    : "the workspace file could not be read at start and is kept as it is";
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
