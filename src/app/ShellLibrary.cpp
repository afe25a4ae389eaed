#include "app/ShellLibrary.h"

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
