// kel::TWFixtureLib: the application's fixture library. Its composite store has three slots: the
// workspace (slot 0), the active cloud server's local database (slot 1) and, while another server
// is active, the production server's (slot 2). It owns each server's cloud client and lays out
// the per-user library folder.
#pragma once

#include <QNetworkAccessManager>
#include <QString>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "library/CloudDB.h"
#include "library/CompositeFixtureStore.h"
#include "library/FixtureLibrary.h"
#include "library/LocalFixtureDB.h"
#include "library/MemBasedFixtureStore.h"

namespace kel {

// Generic data location + "/VelmoraCo/FixtureLibrary/" + subFolder (created with its missing
// parents, each with mode 0700) + fileName. Empty when the data location does not exist or the
// folder cannot be made.
QString FixtureLibraryDataPath(const QString& subFolder, const QString& fileName);
// The local database of the server: <library>/<host>/Schema2/ltcloud.db.
QString LocalLibraryPath(const QString& host);
// "https://" + host + "/Schema2/ltcloud.db".
QString CloudLibraryUrl(const QString& host);
KEP::String WorkspaceDbPath();

class TWFixtureLib : public FixtureLibrary {
 public:
  explicit TWFixtureLib(QNetworkAccessManager* manager);
  ~TWFixtureLib() override;
  TWFixtureLib(const TWFixtureLib&) = delete;
  TWFixtureLib& operator=(const TWFixtureLib&) = delete;

  // Copies "ltcloud.db" from the program's folder when the server's database does not exist.
  static void CopyFixtureLibraryIfRequired(const QString& host);

  // Makes the server the active one: drops the previous client and database first, then opens
  // the database (XOpenLocalDBError / XLocalDB pass out; slot 1 stays empty then) and makes its
  // client. Slot 0 = workspace, slot 1 = the new database. Synchronisation is not started.
  void OpenCloudLibrary(const QString& host, const KEP::String& user, const KEP::String& password);
  // The same for the production server (slot 2); slots 0 and 1 are left alone.
  void OpenProductionLibrary(const QString& host, const KEP::String& user, const KEP::String& password);
  void CloseProductionLibrary();
  CloudDB* GetCloudDB() const { return mActiveClient.get(); }
  CloudDB* GetProductionCloudDB() const { return mProductionClient.get(); }
  // The active database's connection for the calling thread; an invalid one when none is open.
  QSqlDatabase GetDatabase();
  bool WriteGuidList(const std::string& path, std::string& error);

  // Kind 0 workspace, 1 active database, 2 production database; other kinds are reported.
  void EnableStore(int kind, bool on);
  void AddWorkspaceClass(IFixtureClass* fixtureClass);
  // False when the file does not make a fixture class (nothing added).
  bool AddWorkspaceJsonFile(const QString& path);
  bool LoadWorkspace();
  bool SaveWorkspace(std::string& error);
  // Hands the workspace's classes to the active client's upload; when it ends, the classes the
  // server accepted leave the workspace and the others stay. False when nothing was started.
  bool UploadWorkspace();
  // Calls onClass for each GUID of the store (null when not found), onError for a GUID whose
  // class could not be made.
  void ForEachClass(const std::function<void(const sys::ClassId&, IFixtureClass*)>& onClass,
                    const std::function<void(const sys::ClassId&)>& onError);

  // Manufacturer names for the editor (active database needed; empty set without one).
  const std::set<QString>& ManufacturerNames();
  bool HasManufacturer(const QString& name);
  bool HasManufacturerText(const KEP::String& name);
  bool AddManufacturerName(const QString& name);
  // Whether the production (or the active) database holds a fixture with the GUID whose
  // manufacturer and name equal those given (when given; ignoring letter case), answered as the
  // stored class would answer: by the names of the class the database makes for the GUID
  // (FixtureStore::FindNamesByGuid, which makes no class at each call). False when that database
  // is not open, holds no such row, or the row's stored data makes no class.
  bool MatchesStoredFixture(const sys::ClassId& guid, bool production, const KEP::String* name,
                            const KEP::String* manufacturer);

  MemBasedFixtureStore& Workspace() { return mWorkspace; }
  CompositeFixtureStore& Composite() { return mComposite; }
  const std::shared_ptr<LocalFixtureDB>& ActiveDatabase() const { return mActiveDb; }
  const std::shared_ptr<LocalFixtureDB>& ProductionDatabase() const { return mProductionDb; }

 private:
  // Members are destroyed in reverse order: names, composite, workspace, production database,
  // active database, production client, active client.
  std::unique_ptr<CloudDB> mActiveClient;
  std::unique_ptr<CloudDB> mProductionClient;
  std::shared_ptr<LocalFixtureDB> mActiveDb;
  std::shared_ptr<LocalFixtureDB> mProductionDb;
  MemBasedFixtureStore mWorkspace;
  CompositeFixtureStore mComposite;
  QNetworkAccessManager* mManager;
  std::set<QString> mManufacturerNames;
};

}  // namespace kel
