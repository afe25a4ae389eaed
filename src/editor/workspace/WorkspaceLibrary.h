// WorkspaceLibrary: what the workspace tree, its nodes and the fixture pane need of the fixture
// library: the workspace store that the tree loads and saves, the manufacturer names, and the
// look-up of a fixture in a stored database. The shell hands in an adapter over its library root;
// tests hand in a stand-in.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "fixture/FixtureClass.h"
#include "platform/ComPtr.h"

namespace sys {
class ClassId;
}

class WorkspaceLibrary {
 public:
  // The stored databases FindInLibrary can ask.
  enum Store : int { kActiveCloudStore = 0, kProductionStore = 1 };

  virtual ~WorkspaceLibrary() = default;

  // Fills the workspace store from its file; a store that cannot be read stays empty.
  virtual void LoadWorkspace() = 0;
  // The classes of the workspace store, in store order.
  virtual std::vector<rw::ComPtr<kel::FixtureClass>> WorkspaceClasses() = 0;
  // Empties the workspace store.
  virtual void ClearWorkspace() = 0;
  // Appends a class to the workspace store (the store keeps a reference).
  virtual void AddWorkspaceClass(kel::FixtureClass* fixtureClass) = 0;
  // Writes the workspace store to its file; false when that failed.
  virtual bool SaveWorkspace() = 0;

  // The manufacturer names, ascending in case-sensitive text order.
  virtual QStringList ManufacturerNames() = 0;
  // Whether the names hold this one (exact, case-sensitive).
  virtual bool HasManufacturer(const QString& name) = 0;
  // Adds a name; false when it was already there.
  virtual bool AddManufacturerName(const QString& name) = 0;

  // Whether the store holds a class with the GUID; with a model name or manufacturer given
  // (non-null), the stored class's must equal it, ignoring letter case. False when the store's
  // database is not open.
  virtual bool MatchesStoredFixture(const sys::ClassId& guid, int store, const KEP::String* modelName,
                                    const KEP::String* manufacturer) = 0;
  // Whether the active cloud server's local database holds a fixture with the GUID; false when
  // none is open.
  virtual bool ActiveDatabaseHasGuid(const sys::ClassId& guid) = 0;
};
