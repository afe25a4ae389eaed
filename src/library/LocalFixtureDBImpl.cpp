// The local fixture database: opening and schema, the fixture rows with their modes, attributes
// and ranges, the reads behind the database store, and the attribute search.
#include "library/LocalFixtureDBImpl.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <utility>

#include "base/sys/AtomicFile.h"
#include "base/sys/Folders.h"
#include "base/sys/TraceGroup.h"
#include "fixture/json/FixtureClassJson.h"
#include "kep/core/HighResTimer.h"
#include "library/AttributeSearch.h"

namespace kel {
namespace {

const char* const kOpenError = "LocalDB - Error opening database";
const char* const kInitError = "LocalDB - Initialization error";
const char* const kSchemaVersionError = "LocalDB - Schema version error";
const char* const kSchemaUpdateError = "LocalDB - Schema update error";
const char* const kConfigurationError = "LocalDB - Configuration error";

// The tables of schema version 2, in the order they are made.
const char* const kSchemaStatements[] = {
    "create table manufacturer (id int primary key, name varchar(255))",
    "create table fixture (id int primary key, name varchar(255), guid varchar(40), flags int, manufacturer_id int, "
    "format int, nmodes int, version int,modver int,data blob, foreign key(manufacturer_id) references "
    "manufacturer(id))",
    "create table fixtureclass (id int primary key, name varchar(255))",
    "create table modes (id integer primary key AUTOINCREMENT, fixture_id int, name varchar(255), mode int,ndmx "
    "int,foreign key(fixture_id) references fixture(id))",
    "create table attr (id integer primary key AUTOINCREMENT, mode_id int, type int, name varchar(255), "
    "num_channels int, coarse_chan int, fine_chan int, value_range_min int, value_range_max int, foreign "
    "key(mode_id) references modes(id) on delete cascade)",
    "create table wheels (attr_id int, name varchar(255), range_start int, range_end int, color int, vxf_command "
    "int, foreign key(attr_id) references attr(id) on delete cascade)",
    "create table globals (id integer primary key AUTOINCREMENT, schema_version int)",
};

// Made on every open. The first three serve the index joins and the GUID lookups. The others
// serve the attribute search (modes by channel count, the fixture id and manufacturer of a mode
// found, a mode's attributes by type, an attribute's ranges, and attribute rows by their field
// values for the attribute that leads the search) and
// the cascading deletes of attribute and range rows, which would otherwise read the whole attr or
// wheels table for every mode deleted.
const char* const kIndexStatements[] = {
    "create index if not exists modes_fixture_id on modes(fixture_id)",
    "create index if not exists fixture_manufacturer_id on fixture(manufacturer_id)",
    "create index if not exists fixture_guid on fixture(guid)",
    "create index if not exists modes_ndmx on modes(ndmx)",
    "create index if not exists fixture_id_manufacturer on fixture(id, manufacturer_id)",
};
// The tables of the library copy's own, beside those of the server's database: made on every open
// where missing, so that a copy made before them (or downloaded) opens and gets them. The records
// the synchronisation passed over for a manufacturer the copy lacked: fixture id, the mark passed
// over and the manufacturer named.
const char* const kOwnTableStatements[] = {
    "create table if not exists passed_over (fixture_id int primary key, modver int, manufacturer_id int)",
};
// Made only when the attr and wheels tables exist (an older schema has neither).
const char* const kAttributeIndexStatements[] = {
    "create index if not exists attr_search on attr(mode_id, type, coarse_chan, fine_chan, num_channels, "
    "value_range_min, value_range_max, name)",
    "create index if not exists wheels_search on wheels(attr_id, range_start, range_end, color, name)",
    "create index if not exists attr_fields on attr(type, coarse_chan, name, fine_chan, num_channels, "
    "value_range_min, value_range_max, mode_id)",
};

// The statements of the write path, in the order of LocalFixtureDBImpl::Statement.
const char* const kWriteStatements[] = {
    "insert into fixture (id, name, guid, flags, manufacturer_id, format, nmodes, version, modver, data) values "
    "(:id, :name, :guid, :flags, :manufacturer_id, :format, :nmodes, :version, :modver, :data)",
    "update fixture set name = :name, guid = :guid, flags = :flags, manufacturer_id = :manufacturer_id, format = "
    ":format, nmodes = :nmodes, version = :version, modver = :modver, data = :data where id = :id",
    "delete from modes where fixture_id = :fixture_id",
    "delete from fixture where id = :fixture_id",
    "insert into modes (fixture_id, name, mode, ndmx) values (:fixture_id, :name, :mode, :ndmx)",
    "insert into attr (mode_id, type, name, num_channels, coarse_chan, fine_chan, value_range_min, "
    "value_range_max) values (:modeId, :type, :name, :numChannels, :coarseChan, :fineChan, :valueRangeMin, "
    ":valueRangeMax)",
    "insert into wheels (attr_id, name, range_start, range_end, color, vxf_command) values (:attrId, :name, "
    ":rangeStart, :rangeEnd, :color, :vxfCommand)",
    "savepoint fixture_write",
    "release fixture_write",
    "rollback to fixture_write",
    "select count(*) from fixture where id = :id",
    "select rowid from fixture where id = :id",
    "begin immediate",
    "commit",
};

// The first bytes of every SQLite 3 database file.
const char kSqliteHeader[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

std::atomic<int> gConnectionCounter{0};

// Registered while the library loads (see gCloudTrace in CloudDeployment.cpp).
TraceGroup gLocalDbTrace("tw.fixlib.localdb", 1);

TraceGroup& LocalDbTrace() { return gLocalDbTrace; }

void Trace(unsigned level, const std::string& text) {
  LocalDbTrace().WriteLine(level, text);
}


KEP::String KepText(const QVariant& value) { return KEP::ToKepString(value.toString()); }

// Stored bytes read back as UTF-8, falling back to Latin-1 for bytes that are not (older files).
KEP::String StoredText(const QVariant& value) {
  const QByteArray bytes = value.toByteArray();
  return KEP::String(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// Makes the empty file that SQLite then fills as a new database, readable and writable by its
// owner alone: SQLite would make it 0644 less the umask, open to every user of the machine. The
// umask may take bits of 0600 as well (the owner's write, which the database needs): they are set
// on the empty file before anything reaches it. The log and its index that SQLite makes beside
// the database take the database's mode. False (traced) when the file could not be made so; the
// open then goes on and reports what SQLite finds.
bool CreateOwnerOnlyFile(const QString& path) {
  int error = 0;
  const bool made = sys::CreateOwnerOnlyFile(QFile::encodeName(path).toStdString(), error);
  if (!made) {
    Trace(1,
          "the new database " + path.toStdString() + " could not be made private: " + std::strerror(error));
  }
  return made;
}

// True when the file starts with the SQLite header.
bool HasSqliteHeader(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray head = file.read(sizeof kSqliteHeader);
  return head.size() == sizeof kSqliteHeader && std::equal(head.begin(), head.end(), kSqliteHeader);
}

// The class made, or null when none was: the reason is then put into `refusal` when given, else
// traced.
rw::ComPtr<IFixtureClass> Built(rw::ReadResult<FixtureClass> made, std::int64_t rowId,
                                std::string* refusal = nullptr) {
  if (!made) {
    if (refusal != nullptr) {
      *refusal = made.Text();
    } else {
      Trace(1, "fixture " + std::to_string(rowId) + " was refused: " + made.Text());
    }
    return nullptr;
  }
  return rw::ComPtr<IFixtureClass>(made.Take());
}

// A class from stored data; null (traced with the reason) when the data makes none.
rw::ComPtr<IFixtureClass> BuildClass(std::int32_t format, const KEP::String& data, std::int32_t modVersion,
                                     std::int64_t rowId) {
  return Built(FixtureClassFromStoredData(format, data, modVersion), rowId);
}

// The class of a prepared fixture, read from the UTF-8 bytes that are stored (JSON text or its
// enciphered hexadecimal form), so the text is converted only once.
void BuildPreparedClass(PreparedFixture& fixture, std::string* refusal = nullptr) {
  const LocalFixtureRecord& record = fixture.record;
  fixture.fixtureClass = Built(FixtureClassFromStoredDataUtf8(record.format, fixture.utf8, record.modVersion),
                               record.id, refusal);
}

// True when the database has both the "attr" and the "wheels" table.
bool HasAttributeTables(const QSqlDatabase& db) {
  const QStringList tables = db.tables();
  return tables.contains(QStringLiteral("attr")) && tables.contains(QStringLiteral("wheels"));
}

// Binding by position (1-based) on a statement of the write path. Texts are bound where they
// live (SQLITE_STATIC): the caller keeps them until the statement has run.
void BindInt(sqlite3_stmt* statement, int position, std::int64_t value) {
  sqlite3_bind_int64(statement, position, value);
}

void BindText(sqlite3_stmt* statement, int position, const KEP::String& text) {
  // SQLite stores it as UTF-8, the text encoding of the database.
  sqlite3_bind_text16(statement, position, text.Chars(), text.Len() * static_cast<int>(sizeof(char16_t)),
                      SQLITE_STATIC);
}

// The stored data goes in as the bytes of its UTF-8 text, as it always has been (and as a
// downloaded database holds it).
void BindBytes(sqlite3_stmt* statement, int position, const std::string& bytes) {
  sqlite3_bind_blob(statement, position, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
}

// Write-ahead logging with the disk synchronised only at checkpoints: synchronisation commits
// each downloaded page, and a commit of the rollback journal syncs the disk three times (some
// 25 ms, as much as writing the page's rows). The log and its index sit beside the database
// ("-wal", "-shm") while it is open and go when the last connection closes. A power loss can
// take back the last pages committed, never part of one: they are downloaded again, as the
// version mark is read from the table. Where the log cannot be used (a file system without
// shared memory) the rollback journal stays, with every commit synchronised. True when the log
// is used.
bool UseWriteAheadLog(QSqlDatabase& db) {
  QSqlQuery mode(db);
  const bool wal = mode.exec(QStringLiteral("PRAGMA journal_mode = WAL")) && mode.next() &&
                   mode.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
  mode.finish();
  return wal && mode.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
}

// Pages in the log after which a downloaded page's writer copies it into the database once it
// has let the lock go (32 MB: about once in 8 pages of a large download), and after which any
// commit does so at once, so that the log cannot grow without end.
constexpr int kCheckpointFrames = 8192;
constexpr int kForcedCheckpointFrames = 4 * kCheckpointFrames;

// Called by SQLite after each commit into the log, on the committing thread, with the pages the
// log holds. It replaces SQLite's own automatic checkpoint after 1000 pages, which runs inside
// the commit: under the database lock, holding up the GUI thread's reads for the whole copy and
// its disk synchronisation (up to most of a second).
int NoteLogPages(void* frames, sqlite3* handle, const char* database, int pages) {
  *static_cast<int*>(frames) = pages;
  if (pages >= kForcedCheckpointFrames) sqlite3_wal_checkpoint_v2(handle, database, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  return SQLITE_OK;
}

// The SQLite handle under a Qt connection of the "QSQLITE" driver, or null.
sqlite3* NativeHandle(const QSqlDatabase& db) {
  const QVariant handle = db.driver() != nullptr ? db.driver()->handle() : QVariant();
  if (!handle.isValid() || std::strcmp(handle.typeName(), "sqlite3*") != 0) return nullptr;
  return *static_cast<sqlite3* const*>(handle.data());
}

}  // namespace

LocalFixtureDBImpl::LocalFixtureDBImpl(const QString& path) : mPath(path) {
  const bool existed = QFileInfo::exists(path);
  // A file we did not make (a download, a stray file) must be an SQLite file before SQLite reads
  // any of it.
  if (existed && !HasSqliteHeader(path)) throw XOpenLocalDBError(kSchemaVersionError);
  // (A journal or write-ahead log left beside a file that is gone is deleted by SQLite when the
  // new, empty file opens, never replayed into it.)
  if (!existed) {
    sys::CreateDirectoryTree(QFileInfo(path).absolutePath().toStdString());
    CreateOwnerOnlyFile(path);
  }
  QSqlDatabase db;
  try {
    db = OpenConnection();
    if (!db.isOpen()) throw XOpenLocalDBError(kOpenError);
    if (!existed && !CreateSchema(db)) throw XOpenLocalDBError(kInitError);
    CheckSchemaVersion(db);
    CurrentConnection().hasAttributeTables = HasAttributeTables(db);
    CreateIndexes(db);
    LoadCaches();
    // Nothing was written to a file that failed a check above (the indexes roll back with their
    // transaction): it can be set aside as it came.
    mChecked = true;
    UseLog(CurrentConnection());
  } catch (...) {
    db = QSqlDatabase();
    CloseConnections();
    throw;
  }
}

LocalFixtureDBImpl::~LocalFixtureDBImpl() { CloseConnections(); }

QSqlDatabase LocalFixtureDBImpl::OpenConnection() {
  const QString name = QStringLiteral("lt_connection_%1").arg(gConnectionCounter.fetch_add(1));
  if (mFirstConnection.isEmpty()) mFirstConnection = name;
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
  Connection& connection = mConnections[std::this_thread::get_id()];
  connection.db = db;
  db.setDatabaseName(mPath);
  // The other thread's connection may hold the file for a moment, another program for longer.
  db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(mBusyTimeout.count()));
  if (!db.open()) {
    Trace(1, "Error opening database " + mPath.toStdString() + ": " + db.lastError().text().toStdString());
    return db;
  }
  QSqlQuery pragma(db);
  // Foreign keys make the attribute and range rows follow their mode; a schema from a downloaded
  // file runs none of its own functions or views with side effects.
  // A page cache of 32 MB keeps the index pages of the search and the index load in memory (the
  // default of 2 MB holds a fraction of them for a database of some 10,000 fixtures).
  // Temporary storage in memory keeps the journal of each fixture's savepoint (the pages it
  // changes, some 100 KB) out of a temporary file.
  if (!pragma.exec(QStringLiteral("PRAGMA foreign_keys = ON")) ||
      !pragma.exec(QStringLiteral("PRAGMA trusted_schema = OFF")) ||
      !pragma.exec(QStringLiteral("PRAGMA cache_size = -32768")) ||
      !pragma.exec(QStringLiteral("PRAGMA temp_store = MEMORY"))) {
    db.close();
    throw XOpenLocalDBError(kConfigurationError);
  }
  connection.handle = NativeHandle(db);
  if (connection.handle == nullptr) {
    db.close();
    throw XOpenLocalDBError(kConfigurationError);
  }
  if (mChecked) UseLog(connection);
  connection.hasAttributeTables = HasAttributeTables(db);
  return db;
}

void LocalFixtureDBImpl::UseLog(Connection& connection) {
  // The connection lives in a map node that stays where it is until the database closes.
  if (UseWriteAheadLog(connection.db)) sqlite3_wal_hook(connection.handle, &NoteLogPages, &connection.logPages);
}

LocalFixtureDBImpl::Connection& LocalFixtureDBImpl::CurrentConnection() {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  auto it = mConnections.find(std::this_thread::get_id());
  if (it == mConnections.end()) {
    OpenConnection();
    it = mConnections.find(std::this_thread::get_id());
  }
  return it->second;
}

sqlite3_stmt* LocalFixtureDBImpl::Prepared(Statement statement) {
  Connection& connection = CurrentConnection();
  sqlite3_stmt*& prepared = connection.statements[statement];
  if (prepared == nullptr &&
      sqlite3_prepare_v3(connection.handle, kWriteStatements[statement], -1, SQLITE_PREPARE_PERSISTENT, &prepared,
                         nullptr) != SQLITE_OK) {
    const std::string error = sqlite3_errmsg(connection.handle);
    sqlite3_finalize(prepared);
    prepared = nullptr;
    Trace(3, "exec query failed error: " + error + " query: " + kWriteStatements[statement]);
    throw XLocalDB(error);
  }
  return prepared;
}

void LocalFixtureDBImpl::CloseConnections() {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  for (auto& [thread, connection] : mConnections) {
    // Statements of its handle left unfinalized would keep SQLite from closing the connection.
    for (sqlite3_stmt*& statement : connection.statements) {
      sqlite3_finalize(statement);
      statement = nullptr;
    }
    const QString name = connection.db.connectionName();
    connection.db.close();
    connection.db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
  }
  mConnections.clear();
}

QSqlDatabase LocalFixtureDBImpl::GetDatabase() {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  return CurrentConnection().db;
}

void LocalFixtureDBImpl::SetBusyTimeout(std::chrono::milliseconds timeout) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  mBusyTimeout = timeout;
}

bool LocalFixtureDBImpl::BeginBatch() {
  TakeFailure();  // a failure noted before is not this one's
  sqlite3_stmt* begin = nullptr;
  try {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    begin = Prepared(kBeginImmediate);
  } catch (const XLocalDB&) {
    return false;
  }
  // The write lock is taken at once, so that the busy timeout applies while another program holds
  // it: a deferred transaction that has read first fails at its first write without waiting. The
  // wait holds no lock of ours: it runs on this thread's own connection, and the reads of other
  // threads go on meanwhile on theirs.
  if (!Run(begin)) return false;
  mMutex.lock();
  return true;
}

bool LocalFixtureDBImpl::EndBatch() {
  Connection& connection = CurrentConnection();
  QSqlDatabase db = connection.db;
  TakeFailure();  // a failure noted before is not the commit's
  // On the connection's own handle, so that TakeFailure tells a busy database from a lasting fault.
  bool committed = true;
  try {
    Exec(Prepared(kCommit));
  } catch (const XLocalDB& error) {
    committed = false;
    Trace(1, std::string("commit of a downloaded page failed: ") + error.what());
    db.rollback();
    // The names noted for the page's rows are those of versions that were never committed.
    mNotedNames.clear();
  }
  mMutex.unlock();
  // The log is copied into the database without the lock: the copy works on this thread's own
  // connection, and reads on other connections go on meanwhile (a passive checkpoint waits for no
  // reader and holds none up).
  if (connection.logPages >= kCheckpointFrames) {
    sqlite3_wal_checkpoint_v2(connection.handle, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    connection.logPages = 0;
  }
  return committed;
}

namespace {

// How a statement that failed with the result may fare when it is run again later.
LocalFixtureDBImpl::WriteFailure FailureOf(int result) {
  switch (result & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return LocalFixtureDBImpl::WriteFailure::kBusy;
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_NOMEM:
      return LocalFixtureDBImpl::WriteFailure::kMayPass;
    default:
      return LocalFixtureDBImpl::WriteFailure::kLasting;
  }
}

// Set by a failed statement of the write path on the thread that ran it.
thread_local LocalFixtureDBImpl::WriteFailure tFailure = LocalFixtureDBImpl::WriteFailure::kLasting;

}  // namespace

void LocalFixtureDBImpl::Exec(QSqlQuery& query) {
  if (query.exec()) return;
  const std::string error = query.lastError().text().toStdString();
  const std::string statement = query.lastQuery().toStdString();
  Trace(3, "exec query failed error: " + error + " query: " + statement);
  throw XLocalDB(error);
}

bool LocalFixtureDBImpl::Exec(sqlite3_stmt* statement, std::int64_t* first) {
  const int stepped = sqlite3_step(statement);
  if (stepped == SQLITE_DONE || stepped == SQLITE_ROW) {
    const bool row = stepped == SQLITE_ROW;
    if (row && first != nullptr) *first = sqlite3_column_int64(statement, 0);
    // Reset at once: a statement left open would keep its read transaction.
    sqlite3_reset(statement);
    return row;
  }
  const std::string error = sqlite3_errmsg(sqlite3_db_handle(statement));
  // Only ever set here, and never over a failure noted before: the clean-up statements that
  // follow a failure (a rollback to a savepoint that SQLite has dropped with its transaction) must
  // not hide it.
  if (tFailure == WriteFailure::kLasting) tFailure = FailureOf(stepped);
  sqlite3_reset(statement);
  Trace(3, "exec query failed error: " + error + " query: " + sqlite3_sql(statement));
  throw XLocalDB(error);
}

LocalFixtureDBImpl::WriteFailure LocalFixtureDBImpl::TakeFailure() {
  return std::exchange(tFailure, WriteFailure::kLasting);
}

bool LocalFixtureDBImpl::BatchOpen() {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  return sqlite3_get_autocommit(CurrentConnection().handle) == 0;
}

bool LocalFixtureDBImpl::Run(sqlite3_stmt* statement) {
  try {
    Exec(statement);
    return true;
  } catch (const XLocalDB&) {
    return false;
  }
}

bool LocalFixtureDBImpl::CreateSchema(QSqlDatabase& db) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  try {
    QSqlQuery query(db);
    for (const char* statement : kSchemaStatements) {
      if (!query.prepare(QString::fromLatin1(statement))) return false;
      Exec(query);
    }
    if (!query.prepare(QStringLiteral("insert into globals (schema_version) VALUES (%1)").arg(kLocalDbSchemaVersion)))
      return false;
    Exec(query);
    return true;
  } catch (const XLocalDB&) {
    return false;
  }
}

void LocalFixtureDBImpl::CheckSchemaVersion(QSqlDatabase& db) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  QSqlQuery query(db);
  query.setForwardOnly(true);
  if (!query.exec(QStringLiteral("select id, schema_version from globals")) || !query.next()) {
    throw XOpenLocalDBError(kSchemaVersionError);
  }
  const QVariant version = query.value(1);
  if (version.isNull() || version.toLongLong() != kLocalDbSchemaVersion) throw XOpenLocalDBError(kSchemaVersionError);
}

void LocalFixtureDBImpl::CreateIndexes(QSqlDatabase& db) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  QSqlQuery query(db);
  std::vector<const char*> statements(std::begin(kOwnTableStatements), std::end(kOwnTableStatements));
  statements.insert(statements.end(), std::begin(kIndexStatements), std::end(kIndexStatements));
  if (CurrentConnection().hasAttributeTables) {
    statements.insert(statements.end(), std::begin(kAttributeIndexStatements), std::end(kAttributeIndexStatements));
  }
  // In one transaction, so that a file on which one of them fails is left as it was.
  if (!db.transaction()) throw XOpenLocalDBError(kSchemaUpdateError);
  try {
    for (const char* statement : statements) {
      if (!query.prepare(QString::fromLatin1(statement))) throw XOpenLocalDBError(kSchemaUpdateError);
      Exec(query);
    }
    query.finish();
    if (!db.commit()) throw XOpenLocalDBError(kSchemaUpdateError);
  } catch (...) {
    query.finish();
    db.rollback();
    throw;
  }
}

void LocalFixtureDBImpl::LoadCaches() {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  QSqlQuery query(GetDatabase());
  query.setForwardOnly(true);
  if (!query.exec(QStringLiteral("select id, name from manufacturer order by name"))) return;
  while (query.next()) mManufacturerCache[query.value(0).toInt()] = KepText(query.value(1));
}

bool LocalFixtureDBImpl::InsertFixture(const LocalFixtureRecord& record) { return InsertPrepared(Prepare(record)); }

bool LocalFixtureDBImpl::UpdateFixture(const LocalFixtureRecord& record) { return UpdatePrepared(Prepare(record)); }

bool LocalFixtureDBImpl::InsertPrepared(const PreparedFixture& fixture) { return WriteFixture(fixture, false); }

bool LocalFixtureDBImpl::UpdatePrepared(const PreparedFixture& fixture) { return WriteFixture(fixture, true); }

PreparedFixture LocalFixtureDBImpl::Prepare(LocalFixtureRecord record) {
  PreparedFixture fixture;
  fixture.record = std::move(record);
  try {
    fixture.utf8 = KEP::ToUtf8String(fixture.record.data);
  } catch (const std::exception&) {
    Trace(1, "fixture " + std::to_string(fixture.record.id) + " was refused: its stored data is not valid text");
    return fixture;
  }
  BuildPreparedClass(fixture);
  return fixture;
}

PreparedFixture LocalFixtureDBImpl::Prepare(LocalFixtureRecord record, std::string utf8,
                                            std::string* refusal) {
  PreparedFixture fixture;
  fixture.record = std::move(record);
  fixture.utf8 = std::move(utf8);
  BuildPreparedClass(fixture, refusal);
  return fixture;
}

bool LocalFixtureDBImpl::WriteFixture(const PreparedFixture& fixture, bool update) {
  const auto* fixtureClass = dynamic_cast<const FixtureClass*>(fixture.fixtureClass.get());
  if (fixtureClass == nullptr) return false;
  const LocalFixtureRecord& record = fixture.record;
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  sqlite3_stmt* write = Prepared(update ? kUpdateFixture : kInsertFixture);
  sqlite3_stmt* savepoint = Prepared(kSavepoint);
  sqlite3_stmt* release = Prepared(kRelease);
  sqlite3_stmt* rollbackTo = Prepared(kRollbackTo);
  // A savepoint makes the fixture a transaction of its own or, inside a caller's transaction (a
  // page of a download), a part of it that is undone alone.
  Exec(savepoint);
  bool ok = false;
  // The rows written. The names noted for them go whatever the write's outcome; a write that
  // succeeds notes those of the class it wrote (which is the class their stored data makes).
  std::vector<std::int64_t> rowIds;
  try {
    if (update) rowIds = ForgetNamesOfId(record.id);
    // The placeholders in the order of the statement's text: the update names the id last.
    int position = 1;
    if (!update) BindInt(write, position++, record.id);
    BindText(write, position++, record.name);
    BindText(write, position++, record.guid);
    BindInt(write, position++, record.flags);
    BindInt(write, position++, record.manufacturerId);
    BindInt(write, position++, record.format);
    BindInt(write, position++, fixtureClass->definition.GetNumberOfModes());
    BindInt(write, position++, record.version);
    BindInt(write, position++, record.modVersion);
    BindBytes(write, position++, fixture.utf8);
    if (update) BindInt(write, position, record.id);
    Exec(write);
    // Read before the mode rows are inserted, which renew it. (A table without row numbers leaves
    // it as it was; no note of such a table is ever read.)
    if (!update) rowIds.push_back(sqlite3_last_insert_rowid(CurrentConnection().handle));
    ok = (!update || DeleteModes(record.id)) && InsertModes(record.id, *fixtureClass) && Run(release);
  } catch (const XLocalDB&) {
    Run(rollbackTo);
    Run(release);
    throw;
  }
  if (!ok) {
    Run(rollbackTo);
    Run(release);
    return false;
  }
  for (const std::int64_t rowId : rowIds) {
    NoteNames(rowId, record.format, record.modVersion, fixture.fixtureClass.get());
  }
  return true;
}

bool LocalFixtureDBImpl::DeleteModes(std::int32_t id) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  try {
    sqlite3_stmt* query = Prepared(kDeleteModes);
    BindInt(query, 1, id);
    Exec(query);
    return true;
  } catch (const XLocalDB&) {
    return false;
  }
}

std::vector<std::int64_t> LocalFixtureDBImpl::ForgetNamesOfId(std::int32_t id) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  std::vector<std::int64_t> rowIds;
  try {
    sqlite3_stmt* select = Prepared(kFixtureRowIds);
    BindInt(select, 1, id);
    int stepped = SQLITE_ROW;
    while ((stepped = sqlite3_step(select)) == SQLITE_ROW) rowIds.push_back(sqlite3_column_int64(select, 0));
    if (stepped != SQLITE_DONE) {
      Trace(3, std::string("the rows of a fixture id could not be read: ") +
                   sqlite3_errmsg(sqlite3_db_handle(select)));
    }
    // Reset at once: a statement left open would keep its read transaction.
    sqlite3_reset(select);
    if (stepped == SQLITE_DONE) {
      for (const std::int64_t rowId : rowIds) mNotedNames.erase(rowId);
      return rowIds;
    }
  } catch (const XLocalDB&) {
    // Traced by Prepared.
  }
  mNotedNames.clear();
  return {};
}

bool LocalFixtureDBImpl::DeleteFixture(std::int32_t id) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  try {
    sqlite3_stmt* remove = Prepared(kDeleteFixture);
    sqlite3_stmt* release = Prepared(kRelease);
    sqlite3_stmt* rollbackTo = Prepared(kRollbackTo);
    if (!Run(Prepared(kSavepoint))) return false;
    ForgetNamesOfId(id);
    // The mode rows go first: they refer to the fixture row (their attribute and range rows follow
    // them by cascade).
    bool ok = DeleteModes(id);
    if (ok) {
      BindInt(remove, 1, id);
      ok = Run(remove);
    }
    if (ok && Run(release)) return true;
    Run(rollbackTo);
    Run(release);
    return false;
  } catch (const XLocalDB&) {
    return false;
  }
}

bool LocalFixtureDBImpl::InsertModes(std::int32_t id, const FixtureClass& fixtureClass) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  const FixtureAttributes& definition = fixtureClass.definition;
  if (definition.GetNumberOfModes() == 0) return true;
  Connection& connection = CurrentConnection();
  // A database without the attr and wheels tables (an older schema) keeps only fixture and mode rows.
  const bool withAttributes = connection.hasAttributeTables;
  sqlite3_stmt* modeQuery = Prepared(kInsertMode);
  sqlite3_stmt* attrQuery = withAttributes ? Prepared(kInsertAttribute) : nullptr;
  sqlite3_stmt* wheelQuery = withAttributes ? Prepared(kInsertWheel) : nullptr;
  try {
    for (std::uint32_t m = 0; m < definition.GetNumberOfModes(); ++m) {
      const FixtureModeDefn& mode = definition.GetMode(m);
      const KEP::String& modeName = mode.GetName();
      BindInt(modeQuery, 1, id);
      BindText(modeQuery, 2, modeName);
      BindInt(modeQuery, 3, m);
      BindInt(modeQuery, 4, mode.GetChannelCount());
      Exec(modeQuery);
      if (!withAttributes) continue;
      const std::int64_t modeRow = sqlite3_last_insert_rowid(connection.handle);
      for (const FixtureAttribute* attribute : mode.ListAttributes()) {
        const KEP::String& name = attribute->GetName();
        BindInt(attrQuery, 1, modeRow);
        BindInt(attrQuery, 2, attribute->GetType());
        BindText(attrQuery, 3, name);
        BindInt(attrQuery, 4, attribute->GetNumChannels());
        BindInt(attrQuery, 5, attribute->GetCourseChan());
        BindInt(attrQuery, 6, attribute->GetFineChan());
        BindInt(attrQuery, 7, attribute->GetDmxLow());
        BindInt(attrQuery, 8, attribute->GetDmxHigh());
        Exec(attrQuery);
        const KEP::String ref = attribute->GetAttrRef();
        if (ref.Len() == 0) continue;
        const AttributeValues list = definition.FindValueList(ref);
        if (!list) continue;
        const std::int64_t attrRow = sqlite3_last_insert_rowid(connection.handle);
        for (std::uint32_t r = 0; r < list->GetCount(); ++r) {
          const AttrValueRange& range = (*list)[r];
          const KEP::String& description = range.GetDescription();
          BindInt(wheelQuery, 1, attrRow);
          BindText(wheelQuery, 2, description);
          BindInt(wheelQuery, 3, range.GetDmxLow());
          BindInt(wheelQuery, 4, range.GetDmxHigh());
          BindInt(wheelQuery, 5, static_cast<std::int64_t>(range.GetColour()));
          BindInt(wheelQuery, 6, range.GetCommand());
          Exec(wheelQuery);
        }
      }
    }
  } catch (const XLocalDB&) {
    return false;
  }
  return true;
}

std::int64_t LocalFixtureDBImpl::MaxId(const char* table) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  QSqlQuery query(GetDatabase());
  // The table name is one of three fixed names, never outside text.
  if (!query.exec(QStringLiteral("select max(id) from %1").arg(QLatin1String(table))) || !query.next()) {
    throw XLocalDB(std::string("the highest id of ") + table + " could not be read");
  }
  return query.value(0).toLongLong();
}

bool LocalFixtureDBImpl::MaxFixtureClassId(std::uint32_t& out) { return MaxIdInto("fixtureclass", out); }

bool LocalFixtureDBImpl::MaxFixtureId(std::int32_t& out) { return MaxIdInto("fixture", out); }

bool LocalFixtureDBImpl::MaxManufacturerId(std::uint32_t& out) { return MaxIdInto("manufacturer", out); }

std::int64_t LocalFixtureDBImpl::MaxModVersion() {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  QSqlQuery query(GetDatabase());
  if (!query.exec(QStringLiteral("select max(modver) from fixture")) || !query.next()) {
    throw XLocalDB("the highest modification version could not be read");
  }
  return query.value(0).toLongLong();
}

bool LocalFixtureDBImpl::AddFixtureClass(std::int32_t id, const KEP::String& name) {
  return AddIdNameRow("fixtureclass", id, name);
}

bool LocalFixtureDBImpl::AddManufacturer(std::int32_t id, const KEP::String& name) {
  return AddIdNameRow("manufacturer", id, name);
}

bool LocalFixtureDBImpl::AddMissingManufacturer(std::int32_t id, const KEP::String& name) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  try {
    QSqlQuery query(GetDatabase());
    // Not "insert or ignore": a downloaded file need not hold the key that would make it ignore.
    query.prepare(
        QStringLiteral("insert into manufacturer select :id, :name "
                       "where not exists (select 1 from manufacturer where id = :same)"));
    query.bindValue(QStringLiteral(":id"), id);
    query.bindValue(QStringLiteral(":name"), KEP::ToQString(name));
    query.bindValue(QStringLiteral(":same"), id);
    Exec(query);
    return query.numRowsAffected() == 1;
  } catch (const XLocalDB&) {
    return false;
  }
}

bool LocalFixtureDBImpl::HasManufacturerId(std::int32_t id, bool& exists) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  try {
    QSqlQuery query(GetDatabase());
    query.prepare(QStringLiteral("select count(*) from manufacturer where id = :id"));
    query.bindValue(QStringLiteral(":id"), id);
    Exec(query);
    if (!query.next()) return false;
    exists = query.value(0).toLongLong() > 0;
    return true;
  } catch (const XLocalDB&) {
    return false;
  }
}

bool LocalFixtureDBImpl::AddIdNameRow(const char* table, std::int32_t id, const KEP::String& name) {
  std::uint32_t highest = 0;
  if (!MaxIdInto(table, highest) || static_cast<std::int64_t>(highest) >= id) return false;
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  try {
    QSqlQuery query(GetDatabase());
    // The table name is one of two fixed names, never outside text.
    query.prepare(QStringLiteral("insert into %1 values (:id, :name)").arg(QLatin1String(table)));
    query.bindValue(QStringLiteral(":id"), id);
    query.bindValue(QStringLiteral(":name"), KEP::ToQString(name));
    Exec(query);
    return true;
  } catch (const XLocalDB&) {
    return false;
  }
}

bool LocalFixtureDBImpl::HasGuid(const KEP::String& guidText) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  try {
    QSqlQuery query(GetDatabase());
    query.prepare(QStringLiteral("select count(*) from fixture where guid = :guid"));
    query.bindValue(QStringLiteral(":guid"), KEP::ToQString(guidText));
    Exec(query);
    return query.next() && query.value(0).toLongLong() > 0;
  } catch (const XLocalDB&) {
    return false;
  }
}

bool LocalFixtureDBImpl::HasFixtureId(std::int32_t id, bool& exists) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  try {
    // Asked once per downloaded record: the statement is prepared once per connection.
    sqlite3_stmt* query = Prepared(kHasFixtureId);
    BindInt(query, 1, id);
    std::int64_t count = 0;
    if (!Exec(query, &count)) return false;
    exists = count > 0;
    return true;
  } catch (const XLocalDB&) {
    return false;
  }
}

std::optional<std::vector<PassedOverRow>> LocalFixtureDBImpl::ReadPassedOver() {
  std::vector<PassedOverRow> rows;
  std::vector<std::int64_t> unreadable;
  {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    QSqlQuery query(GetDatabase());
    query.setForwardOnly(true);
    // Only integers are read as such: Qt would read a real or a text that starts with digits as
    // some number, and the row, under another id, could never be struck.
    if (!query.exec(QStringLiteral("select rowid, fixture_id, modver, manufacturer_id, typeof(fixture_id) = "
                                   "'integer' and typeof(modver) = 'integer' and typeof(manufacturer_id) = "
                                   "'integer' from passed_over"))) {
      Trace(1, "the records passed over could not be read: " + query.lastError().text().toStdString());
      return std::nullopt;
    }
    while (query.next()) {
      const qlonglong id = query.value(1).toLongLong();
      const qlonglong mark = query.value(2).toLongLong();
      const qlonglong manufacturer = query.value(3).toLongLong();
      // A row no synchronisation could have written (the file is outside data) is logged and
      // removed, so that it is not logged again at every start.
      if (!query.value(4).toBool() || id <= 0 || id > INT32_MAX || mark < 0 || mark > INT32_MAX ||
          manufacturer <= 0 || manufacturer > INT32_MAX) {
        Trace(1, "a record passed over with the fixture id " + query.value(1).toString().toStdString() +
                     " is not one the synchronisation writes; it is removed");
        unreadable.push_back(query.value(0).toLongLong());
        continue;
      }
      rows.push_back(PassedOverRow{static_cast<std::int32_t>(id), static_cast<std::int32_t>(mark),
                                   static_cast<std::int32_t>(manufacturer)});
    }
  }
  DropPassedOverRows(unreadable);
  return rows;
}

void LocalFixtureDBImpl::DropPassedOverRows(const std::vector<std::int64_t>& rowIds) {
  // By the row's own number, whatever its columns hold. In a transaction, so that a database
  // another program holds is waited for without holding up reads; the rows left then are logged
  // and removed at the next start.
  if (rowIds.empty() || !BeginBatch()) return;
  for (const std::int64_t rowId : rowIds) {
    if (!RunBound(QStringLiteral("delete from passed_over where rowid = ?"), {rowId})) break;
  }
  EndBatch();
}

bool LocalFixtureDBImpl::KeepPassedOver(const PassedOverRow& row) {
  return RunBound(QStringLiteral("insert or replace into passed_over (fixture_id, modver, manufacturer_id) "
                                 "values (?, ?, ?)"),
                  {row.id, row.mark, row.manufacturer});
}

bool LocalFixtureDBImpl::DropPassedOver(std::int32_t id) {
  return RunBound(QStringLiteral("delete from passed_over where fixture_id = ?"), {id});
}

bool LocalFixtureDBImpl::RunBound(const QString& statement, const std::vector<std::int64_t>& values) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  try {
    QSqlQuery query(GetDatabase());
    query.prepare(statement);
    for (const std::int64_t value : values) query.addBindValue(static_cast<qlonglong>(value));
    Exec(query);
    return true;
  } catch (const XLocalDB&) {
    return false;
  }
}

std::vector<sys::ClassId> LocalFixtureDBImpl::ReadGuids() {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  std::vector<sys::ClassId> guids;
  QSqlQuery query(GetDatabase());
  query.setForwardOnly(true);
  if (!query.exec(QStringLiteral("select guid from fixture"))) return guids;
  while (query.next()) {
    const QByteArray text = query.value(0).toString().toLatin1();
    if (sys::ClassId::IsValidGuidStr(text.constData())) guids.emplace_back(text.constData());
  }
  return guids;
}

bool LocalFixtureDBImpl::WriteGuidList(const std::string& path, std::string& error) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  QSqlQuery query(GetDatabase());
  query.setForwardOnly(true);
  if (!query.exec(QStringLiteral("select guid from fixture"))) {
    error = "the GUIDs could not be read: " + query.lastError().text().toStdString();
    return false;
  }
  std::string text;
  while (query.next()) text += query.value(0).toString().toStdString() + "\r\n";
  return sys::WriteFileAtomically(path, text, error);
}

rw::ComPtr<IFixtureClass> LocalFixtureDBImpl::ClassFromRow(const QSqlQuery& query) {
  return BuildClass(query.value(1).toInt(), StoredText(query.value(3)), query.value(2).toInt(),
                    query.value(0).toLongLong());
}

bool LocalFixtureDBImpl::SelectRowByGuid(QSqlQuery& query, const char* columns, const sys::ClassId& classId) {
  query.setForwardOnly(true);
  query.prepare(QStringLiteral("select %1 from fixture where guid = :guid").arg(QLatin1String(columns)));
  query.bindValue(QStringLiteral(":guid"), QString::fromLatin1(classId.AsString()));
  return query.exec() && query.next();
}

rw::ComPtr<IFixtureClass> LocalFixtureDBImpl::FindClassByGuid(const sys::ClassId& classId) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  QSqlQuery query(GetDatabase());
  if (!SelectRowByGuid(query, "id, format, modver, data", classId)) return nullptr;
  return ClassFromRow(query);
}

void LocalFixtureDBImpl::NoteNames(std::int64_t rowId, std::int32_t format, std::int64_t modVersion,
                                   IFixtureClass* fixtureClass) {
  NotedNames& noted = mNotedNames[rowId];
  noted.format = format;
  noted.modVersion = modVersion;
  noted.names.reset();
  if (fixtureClass == nullptr) return;
  noted.names = StoredFixtureNames{ClassName(fixtureClass), ClassManufacturer(fixtureClass)};
}

std::optional<StoredFixtureNames> LocalFixtureDBImpl::FindNamesByGuid(const sys::ClassId& classId) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  QSqlQuery query(GetDatabase());
  // The row FindClassByGuid reads, without its stored data, by its row number.
  const bool numbered = SelectRowByGuid(query, "rowid, format, modver", classId);
  // The statement ran and found no row. When it failed (a table without row numbers), the row is
  // read below as FindClassByGuid reads it.
  if (!numbered && query.isActive()) return std::nullopt;
  if (numbered) {
    const auto found = mNotedNames.find(query.value(0).toLongLong());
    if (found != mNotedNames.end() && found->second.format == query.value(1).toInt() &&
        found->second.modVersion == query.value(2).toLongLong()) {
      return found->second.names;
    }
  }
  // This version of the row is asked about for the first time: its class is made, once (at each
  // call for a table without row numbers).
  query.finish();
  if (!SelectRowByGuid(query, numbered ? "id, format, modver, data, rowid" : "id, format, modver, data",
                       classId)) {
    return std::nullopt;
  }
  const rw::ComPtr<IFixtureClass> fixtureClass = ClassFromRow(query);
  if (numbered) {
    NoteNames(query.value(4).toLongLong(), query.value(1).toInt(), query.value(2).toLongLong(),
              fixtureClass.get());
  }
  if (!fixtureClass) return std::nullopt;
  return StoredFixtureNames{ClassName(fixtureClass.get()), ClassManufacturer(fixtureClass.get())};
}

rw::ComPtr<IFixtureClass> LocalFixtureDBImpl::FindClassById(std::int32_t id) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  QSqlQuery query(GetDatabase());
  query.setForwardOnly(true);
  query.prepare(QStringLiteral("select id, format, modver, data from fixture where id = :id"));
  query.bindValue(QStringLiteral(":id"), id);
  if (!query.exec() || !query.next()) return nullptr;
  return ClassFromRow(query);
}

// Columns of the index statements: 0 fixture.id, 1 fixture.name, 2 fixture.flags,
// 3 manufacturer_id, 4 nmodes, 5 format, 6 guid, 7 mode, 8 ndmx.
void LocalFixtureDBImpl::IndexRowFromRecord(const QSqlQuery& query, FixtureIndexList& rows) {
  const qlonglong id = query.value(0).toLongLong();
  // A row id that cannot form a FixtureId, or a text that is not a GUID, gives no row.
  if (id < 0 || id >= (1ll << 48)) return;
  const QByteArray guidText = query.value(6).toString().toLatin1();
  if (!sys::ClassId::IsValidGuidStr(guidText.constData())) return;
  const std::int32_t manufacturerId = query.value(3).toInt();
  const KEP::String& manufacturer = mManufacturerCache[manufacturerId];
  rows.emplace_back(new FixtureIndexEntryRep(KepText(query.value(1)), manufacturer, sys::ClassId(guidText.constData()),
                                             static_cast<std::uint32_t>(query.value(2).toLongLong()) & 0x1F,
                                             static_cast<std::uint8_t>(query.value(7).toInt()),
                                             static_cast<std::uint8_t>(query.value(4).toInt()),
                                             static_cast<std::uint16_t>(query.value(8).toInt())),
                    static_cast<std::uint64_t>(id));
}

void LocalFixtureDBImpl::IndexRowsFromStoredClass(const QSqlRecord& record, FixtureIndexList& rows) {
  const qlonglong id = record.value(QStringLiteral("id")).toLongLong();
  if (id < 0 || id >= (1ll << 48)) return;
  const QByteArray guidText = record.value(QStringLiteral("guid")).toString().toLatin1();
  if (!sys::ClassId::IsValidGuidStr(guidText.constData())) return;
  const rw::ComPtr<IFixtureClass> fixtureClass =
      BuildClass(record.value(QStringLiteral("format")).toInt(), StoredText(record.value(QStringLiteral("data"))),
                 record.value(QStringLiteral("modver")).toInt(), id);
  if (fixtureClass) IndexEntryFor(fixtureClass.get(), rows, static_cast<std::uint64_t>(id));
}

FixtureIndexList LocalFixtureDBImpl::ReadIndexes() {
  LoadCaches();
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  mIndexCache.clear();
  if (mIndexCache.capacity() < 8000) mIndexCache.reserve(8000);
  QSqlQuery query(GetDatabase());
  query.setForwardOnly(true);
  Trace(3, "ReadIndexes Query start");
  if (!query.exec(QStringLiteral("select fixture.id, fixture.name, fixture.flags, manufacturer_id, nmodes, format, "
                                 "guid, mode, ndmx from fixture, modes where fixture.id = modes.fixture_id"))) {
    return {};
  }
  Trace(3, "ReadIndexes Query end");
  Trace(3, "Readbuild index start");
  HighResTimer timer;
  std::int64_t rowMicroseconds = 0;
  while (query.next()) {
    const std::int64_t start = timer.ElapsedMicroseconds();
    IndexRowFromRecord(query, mIndexCache);
    rowMicroseconds += timer.ElapsedMicroseconds() - start;
  }
  const std::int64_t totalMicroseconds = timer.ElapsedMicroseconds();
  Trace(3, "Readbuild index end");
  std::ostringstream times;
  times.imbue(std::locale::classic());
  times << "Total time " << totalMicroseconds / 1000000.0;
  Trace(3, times.str());
  times.str("");
  times << "SQLLite time " << (totalMicroseconds - rowMicroseconds) / 1000000.0;
  Trace(3, times.str());
  return mIndexCache;
}

FixtureIndexList LocalFixtureDBImpl::ReadManufacturerIndex(std::int64_t manufacturerId) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  FixtureIndexList rows;
  QSqlQuery query(GetDatabase());
  query.setForwardOnly(true);
  query.prepare(QStringLiteral(
      "select fixture.id, fixture.name, fixture.flags, manufacturer_id, nmodes, format, guid, mode, ndmx from "
      "fixture, modes where manufacturer_id = :id and fixture.id = modes.fixture_id order by fixture.name"));
  query.bindValue(QStringLiteral(":id"), static_cast<qlonglong>(manufacturerId));
  Trace(3, "Index join Query start");
  if (!query.exec()) return rows;
  while (query.next()) IndexRowFromRecord(query, rows);
  Trace(3, "Index join Query end");
  return rows;
}

ManufacturerList LocalFixtureDBImpl::ListManufacturers() {
  LoadCaches();
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  ManufacturerList list;
  list.reserve(mManufacturerCache.size());
  for (const auto& [id, name] : mManufacturerCache) {
    // A negative id cannot be a manufacturer index; it is left out.
    if (id >= 0) list.push_back({name, static_cast<std::uint64_t>(id)});
  }
  return list;
}

FixtureSearchResult LocalFixtureDBImpl::SearchFixturesByAttributes(const FixtureAttributes& pattern) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  FixtureSearchResult result;
  for (const AttributeSearchStatement& statement : BuildAttributeSearch(pattern)) {
    QSqlQuery query(GetDatabase());
    query.setForwardOnly(true);
    bool ok = query.prepare(statement.text);
    for (const QVariant& value : statement.binds) query.addBindValue(value);
    Trace(3, "Index join Query start");
    ok = ok && query.exec();
    Trace(3, "Index join Query end");
    if (!ok) {
      Trace(1, "the attribute search failed: " + query.lastError().text().toStdString());
      return {};
    }
    while (query.next()) {
      const qlonglong id = query.value(0).toLongLong();
      const qlonglong mode = query.value(2).toLongLong();
      // A fixture id or a mode number that an id cannot hold would name another fixture or mode.
      if (id < 0 || id >= (1ll << 48) || mode < 0 || mode > 255) continue;
      result[static_cast<std::uint64_t>(query.value(1).toLongLong())].insert(
          FixtureId(LibraryFixtureIndex(static_cast<std::uint64_t>(id)), static_cast<std::uint8_t>(mode)));
    }
  }
  return result;
}

}  // namespace kel
