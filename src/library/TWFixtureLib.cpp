// The application's fixture library root.
#include "library/TWFixtureLib.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "base/sys/Folders.h"
#include "platform/Assert.h"

namespace kel {

namespace {

// Always ends in "/", so a file name can be appended directly; for host "h" and schema version N
// it gives "h/SchemaN/".
QString SchemaFolder(const QString& host) {
  return host + QStringLiteral("/Schema") + QString::number(LocalFixtureDBImpl::GetSchemaVersion()) + "/";
}


}  // namespace

// The folder is created before the path is returned, so a caller can open the file at once.
// subFolder must end in "/" or be empty, because fileName is appended with no separator.
QString FixtureLibraryDataPath(const QString& subFolder, const QString& fileName) {
  const QString location = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  // The empty result tells callers to give up, as CopyFixtureLibraryIfRequired does.
  if (location.isEmpty() || !QFileInfo(location).isDir()) return QString();
  const QString folder = location + QStringLiteral("/VelmoraCo/FixtureLibrary/") + subFolder;
  // The library's folders hold the user's workspace and library copies: each one made is the user's alone.
  if (!sys::CreateDirectoryTree(folder.toStdString())) return QString();
  // Example: an empty subFolder and "Workspace.db" give
  // "<data>/VelmoraCo/FixtureLibrary/Workspace.db".
  return folder + fileName;
}

// One database file per host and schema version, so servers and schema changes never share a file:
// host "h" maps to "<library>/h/SchemaN/ltcloud.db". Empty when the folder cannot be made.
QString LocalLibraryPath(const QString& host) {
  return FixtureLibraryDataPath(SchemaFolder(host), QStringLiteral("ltcloud.db"));
}

// Mirrors LocalLibraryPath's layout on the server, so host "h" gives the path
// "h/SchemaN/ltcloud.db" after the scheme. No folder is made.
QString CloudLibraryUrl(const QString& host) {
  return QStringLiteral("https://") + SchemaFolder(host) + QStringLiteral("ltcloud.db");
}

KEP::String WorkspaceDbPath() { return KEP::ToKepString(FixtureLibraryDataPath(QString(), QStringLiteral("Workspace.db"))); }

TWFixtureLib::TWFixtureLib(QNetworkAccessManager* manager) : FixtureLibrary(&mComposite, false), mManager(manager) {}

TWFixtureLib::~TWFixtureLib() = default;

void TWFixtureLib::CopyFixtureLibraryIfRequired(const QString& host) {
  const QString path = LocalLibraryPath(host);
  // An empty path means the library folder could not be made. An existing file is never replaced,
  // so data already in it is kept.
  if (path.isEmpty() || QFileInfo::exists(path)) return;
  const QString source = QString::fromStdString(sys::GetExecutableFolder()) + QStringLiteral("/ltcloud.db");
  // A failed copy is only logged and not reported to the caller.
  const bool copied = QFile::copy(source, path);
  qDebug() << "Copied file: " << copied;
}

void TWFixtureLib::OpenCloudLibrary(const QString& host, const KEP::String& user, const KEP::String& password) {
  // Slot 1 is emptied before the database is released, so the composite never holds a pointer to a
  // destroyed store.
  mComposite.SetChild(1, nullptr);
  mActiveDb.reset();
  mActiveClient.reset();
  // If opening throws here, the previous server is already dropped and slot 1 stays empty. Slot 0
  // is reassigned only on success.
  auto db = std::make_shared<LocalFixtureDB>(LocalLibraryPath(host));
  mActiveDb = db;
  mActiveClient = std::make_unique<CloudDB>(mManager, KEP::ToKepString(host), user, password, db);
  mComposite.SetChild(1, mActiveDb.get());
  mComposite.SetChild(0, &mWorkspace);
}

void TWFixtureLib::OpenProductionLibrary(const QString& host, const KEP::String& user, const KEP::String& password) {
  // The new database is opened before anything is dropped, so an open that throws leaves the
  // current production server in slot 2.
  auto db = std::make_shared<LocalFixtureDB>(LocalLibraryPath(host));
  // Slot 2 is cleared before mProductionDb is replaced, so the composite never points at the
  // released database.
  mComposite.SetChild(2, nullptr);
  mProductionDb = db;
  auto client = std::make_unique<CloudDB>(mManager, KEP::ToKepString(host), user, password, db);
  mProductionClient = std::move(client);  // the previous client goes (its thread stops)
  mComposite.SetChild(2, mProductionDb.get());
}

void TWFixtureLib::CloseProductionLibrary() {
  // Same order as opening: the slot is emptied first, then the database and the client are
  // released.
  mComposite.SetChild(2, nullptr);
  mProductionDb.reset();
  mProductionClient.reset();
}

QSqlDatabase TWFixtureLib::GetDatabase() {
  // With no active database the failure is reported, not aborted on, and an invalid connection is
  // returned.
  if (!RW_ASSERT_MSG(mActiveDb != nullptr, "active database open")) return QSqlDatabase();
  return mActiveDb->GetDatabase();
}

bool TWFixtureLib::WriteGuidList(const std::string& path, std::string& error) {
  // A missing database is reported here through error, not through an assertion as in GetDatabase.
  if (mActiveDb == nullptr) {
    error = "no cloud library is open";
    return false;
  }
  return mActiveDb->WriteGuidList(path, error);
}

void TWFixtureLib::EnableStore(int kind, bool on) {
  // Kinds outside 0 to 2 are reported and change nothing.
  if (!RW_ASSERT_MSG(kind >= 0 && kind <= 2, "kind 0, 1 or 2")) return;
  FixtureStore* store = nullptr;
  // Turning a kind off, or on while its database is not open, leaves the slot empty. For example,
  // EnableStore(2, true) before OpenProductionLibrary sets slot 2 to null.
  if (on) {
    if (kind == 0) store = &mWorkspace;
    if (kind == 1) store = mActiveDb.get();
    if (kind == 2) store = mProductionDb.get();
  }
  mComposite.SetChild(static_cast<std::uint32_t>(kind), store);
}

void TWFixtureLib::AddWorkspaceClass(IFixtureClass* fixtureClass) { mWorkspace.Add(fixtureClass); }

bool TWFixtureLib::AddWorkspaceJsonFile(const QString& path) {
  // A null result means the file gave no class, and the workspace is left unchanged.
  auto read = ReadJsonFixtureFile(path.toStdString());
  if (!read) return false;
  AddWorkspaceClass(read.get());
  return true;
}

// True exactly when LoadWorkspaceFile returns an empty optional.
bool TWFixtureLib::LoadWorkspace() { return !mWorkspace.LoadWorkspaceFile(WorkspaceDbPath()).has_value(); }

bool TWFixtureLib::SaveWorkspace(std::string& error) { return mWorkspace.SaveWorkspaceFile(WorkspaceDbPath(), error); }

bool TWFixtureLib::UploadWorkspace() {
  // With no active server, nothing is uploaded and the workspace is untouched.
  if (mActiveClient == nullptr) return false;
  // By position, not by GUID: of two classes sharing a GUID each is sent, not the first twice.
  utl::InterfaceArray<IFixtureClass> classes;
  for (const rw::ComPtr<IFixtureClass>& fixtureClass : mWorkspace.Classes()) classes.Add(fixtureClass.get());
  // When the upload does not start, this returns before the Finished handler is connected, so
  // nothing is removed.
  if (!mActiveClient->UploadFixtures(classes)) return false;
  // Only the classes the server accepted leave the workspace: one it refused (or never got, when
  // the transfer failed) stays, and so does a class added meanwhile.
  CloudDB* client = mActiveClient.get();
  // The lambda shares the connection handle so it can disconnect itself. The pruning therefore
  // runs once, on the first Finished after this upload.
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = QObject::connect(client, &CloudDB::Finished, client, [this, client, connection] {
    QObject::disconnect(*connection);
    std::vector<rw::ComPtr<IFixtureClass>> keep;
    // Filters the workspace as it stands when the upload ends, which is why classes added during
    // the transfer survive.
    for (const rw::ComPtr<IFixtureClass>& fixtureClass : mWorkspace.Classes()) {
      if (!client->WasAccepted(fixtureClass.get())) keep.push_back(fixtureClass);
    }
    // The workspace is rebuilt rather than erased in place, because Classes() is read until keep
    // is filled.
    mWorkspace.Clear();
    for (const auto& fixtureClass : keep) mWorkspace.Add(fixtureClass.get());
  });
  return true;
}

void TWFixtureLib::ForEachClass(const std::function<void(const sys::ClassId&, IFixtureClass*)>& onClass,
                                const std::function<void(const sys::ClassId&)>& onError) {
  for (const sys::ClassId& guid : Store().GetGuids()) {
    // Each GUID has its own try, so one class that fails to build does not stop the walk. An
    // exception from onClass itself also reaches onError.
    try {
      auto found = Store().FindByGuid(guid);
      // Either callback may be empty and is then skipped.
      if (onClass) onClass(guid, found.get());
    } catch (...) {
      if (onError) onError(guid);
    }
  }
}

const std::set<QString>& TWFixtureLib::ManufacturerNames() {
  if (mActiveDb == nullptr) return mManufacturerNames;
  std::uint32_t highest = 0;
  // The database is re-read only when its highest manufacturer ID differs from the number of
  // cached names. A failed lookup counts as 0. Names are only added, so names from
  // AddManufacturerName stay.
  if (!mActiveDb->MaxManufacturerId(highest)) highest = 0;
  if (highest != mManufacturerNames.size()) {
    for (const ManufacturerEntry& entry : mActiveDb->GetManufacturers()) mManufacturerNames.insert(KEP::ToQString(entry.name));
  }
  return mManufacturerNames;
}

bool TWFixtureLib::HasManufacturer(const QString& name) { return ManufacturerNames().count(name) != 0; }

bool TWFixtureLib::HasManufacturerText(const KEP::String& name) { return HasManufacturer(KEP::ToQString(name)); }

bool TWFixtureLib::AddManufacturerName(const QString& name) {
  // The check goes through the refreshed set, so false means the name is already known.
  if (HasManufacturer(name)) return false;
  mManufacturerNames.insert(name);
  return true;
}

bool TWFixtureLib::MatchesStoredFixture(const sys::ClassId& guid, bool production, const KEP::String* name,
                                        const KEP::String* manufacturer) {
  // No fallback: with production true and no production server open, the result is false even if
  // the active database holds the fixture.
  LocalFixtureDB* db = production ? mProductionDb.get() : mActiveDb.get();
  if (db == nullptr) return false;
  // Only the names are compared, and the database gives them without making the class at each
  // call (the editor asks at every key).
  const std::optional<StoredFixtureNames> found = db->FindNamesByGuid(guid);
  if (!found) return false;
  // A null manufacturer or name pointer means that field is not compared.
  if (manufacturer != nullptr && !(found->manufacturer == *manufacturer)) return false;
  return name == nullptr || found->name == *name;
}

}  // namespace kel
