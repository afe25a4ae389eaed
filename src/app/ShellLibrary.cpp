#include "app/ShellLibrary.h"

void NullShellLibrary::AddWorkspaceClass(kel::FixtureClass* fixtureClass) {
  if (fixtureClass != nullptr) mClasses.emplace_back(fixtureClass);
}

QStringList NullShellLibrary::ManufacturerNames() { return QStringList(mNames.begin(), mNames.end()); }
