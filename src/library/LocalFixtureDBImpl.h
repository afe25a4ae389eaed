// kel::LocalFixtureDBImpl: the local SQLite copy of one cloud server's fixture database
// ("ltcloud.db", schema version 2). Besides each fixture's stored data it keeps the rows of its
// modes, attributes and shared value-list ranges, so that the index and the attribute search run
// as SQL without decoding any fixture.
//
// Every value is bound; only integers made by the program and table names from a fixed set are
// written into statement text. The database is used from the GUI thread and the synchronisation
// thread: each thread gets its own connection to the file, and one recursive mutex is held
// around every statement. The statements of the write path run on the SQLite handle of the
// thread's Qt connection, prepared once and bound by position (see Prepared).
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "library/FixtureStore.h"


struct sqlite3;
struct sqlite3_stmt;

namespace kel {

// A statement of the local database failed (or a maximum could not be read).
class XLocalDB : public std::runtime_error {
 public:
  explicit XLocalDB(const std::string& what) : std::runtime_error(what) {}
};

// The local database could not be opened; what() is one of the five "LocalDB - ..." texts.
class XOpenLocalDBError : public std::runtime_error {
 public:
  explicit XOpenLocalDBError(const std::string& what) : std::runtime_error(what) {}
};

// One fixture row as synchronisation hands it over.
struct LocalFixtureRecord {
  std::int32_t id = 0;
  KEP::String guid;
  KEP::String name;
  std::int32_t flags = 0;
  std::int32_t manufacturerId = 0;
  std::int32_t fixtureClassId = 0;  // not stored
  std::int32_t format = 0;
  std::int32_t version = 0;
  std::int32_t modVersion = 0;
  KEP::String data;
};

// A record the synchronisation passed over because the local copy lacked its manufacturer: the
// fixture id, the mark passed over and the manufacturer it names.
struct PassedOverRow {
  std::int32_t id = 0;
  std::int32_t mark = 0;
  std::int32_t manufacturer = 0;
};

inline constexpr std::int32_t kLocalDbSchemaVersion = 2;

// How long a statement waits for a lock that another connection (another thread, another program)
// holds before it fails as busy.
inline constexpr std::chrono::milliseconds kLocalDbBusyTimeout{5000};

// A fixture made ready to be written: its stored data as the UTF-8 bytes that are stored and the
// class built from them. Making it is the costly part of a write and takes no lock, so that a read
// on another thread never waits for it.
struct PreparedFixture {
  LocalFixtureRecord record;
  std::string utf8;
  // Null when the stored data makes no class (the reason is traced); such a fixture is not written.
  rw::ComPtr<IFixtureClass> fixtureClass;
};

class LocalFixtureDBImpl {
 public:
  // Opens the database file, creating it (and its folder) with the schema when it does not
  // exist; a file made here is readable and writable by its owner alone (0600, whatever the
  // umask), as a downloaded one is. A file that exists must be an SQLite file holding schema
  // version 2. Throws
  // XOpenLocalDBError with "LocalDB - Error opening database", "LocalDB - Initialization
  // error", "LocalDB - Schema version error", "LocalDB - Schema update error" or "LocalDB -
  // Configuration error", or XLocalDB when an index cannot be made; nothing is left open then.
  explicit LocalFixtureDBImpl(const QString& path);
  ~LocalFixtureDBImpl();
  LocalFixtureDBImpl(const LocalFixtureDBImpl&) = delete;
  LocalFixtureDBImpl& operator=(const LocalFixtureDBImpl&) = delete;

  // Writing. Each fixture (its row with its modes, attributes and ranges) is written in one
  // transaction: on failure nothing of it is left. InsertFixture and UpdateFixture throw XLocalDB
  // when a statement fails and answer false when the stored data does not make a fixture class
  // (traced with the reason) or a mode row could not be written.
  bool InsertFixture(const LocalFixtureRecord& record);
  bool UpdateFixture(const LocalFixtureRecord& record);
  // The class building of InsertFixture and UpdateFixture alone; no lock, no statement. The
  // record's data that is not valid text makes no class.
  static PreparedFixture Prepare(LocalFixtureRecord record);
  // The same for stored data that arrives as UTF-8 (a downloaded record): the class is read from
  // the bytes and the bytes are what is written; the record's data text is not used. With
  // `refusal`, the reason the data makes no class is put there rather than traced (for a caller
  // that bounds what it logs).
  static PreparedFixture Prepare(LocalFixtureRecord record, std::string utf8, std::string* refusal = nullptr);
  // The writes of InsertFixture and UpdateFixture for a prepared fixture; false at once when it has
  // no class.
  bool InsertPrepared(const PreparedFixture& fixture);
  bool UpdatePrepared(const PreparedFixture& fixture);
  // True also when no row has the id; false when a statement failed (nothing is deleted then).
  bool DeleteFixture(std::int32_t id);
  // Writes the row only when its id is above the table's highest id; true when it was written.
  bool AddFixtureClass(std::int32_t id, const KEP::String& name);
  bool AddManufacturer(std::int32_t id, const KEP::String& name);
  // Writes the row when no row has the id, also below the table's highest id (a manufacturer that
  // fixtures name but that the server added out of order); true when it was written.
  bool AddMissingManufacturer(std::int32_t id, const KEP::String& name);

  // Reading.
  bool HasGuid(const KEP::String& guidText);
  // True when the question was answered.
  bool HasFixtureId(std::int32_t id, bool& exists);
  bool HasManufacturerId(std::int32_t id, bool& exists);
  bool MaxFixtureClassId(std::uint32_t& out);
  bool MaxFixtureId(std::int32_t& out);
  bool MaxManufacturerId(std::uint32_t& out);
  // The highest modification version (0 for an empty table), as stored: a file made elsewhere may
  // hold marks beyond 32 bits. Throws XLocalDB on failure.
  std::int64_t MaxModVersion();
  // How the last failed statement of the write path on this thread failed; cleared by the call.
  enum class WriteFailure {
    kLasting,  // none noted, or one that the same write meets again
    kBusy,     // another connection holds the database (busy or locked): passes when it lets go
    kMayPass,  // disk full, I/O error, out of memory: may pass, or may last
  };
  static WriteFailure TakeFailure();
  // Whether the transaction of BeginBatch is still open on this thread's connection: SQLite rolls
  // it back by itself after some failures (disk full, I/O error).
  bool BatchOpen();
  // The records passed over (the table "passed_over" of the copy's own); nothing (traced) when the
  // table could not be read. Rows that no synchronisation could have written (a value that is not
  // an integer, an id or manufacturer that is not positive, a value beyond 32 bits) are left out,
  // traced, and removed (when another program holds the database, at a later call).
  std::optional<std::vector<PassedOverRow>> ReadPassedOver();
  // Writes the row in place of the id's earlier one; false (after Exec's trace) when it could not.
  // Inside the transaction of BeginBatch on this thread, it is part of it.
  bool KeepPassedOver(const PassedOverRow& row);
  // Removes the id's row; true also when there was none.
  bool DropPassedOver(std::int32_t id);
  // The GUIDs of all fixture rows; rows whose text is not a GUID are left out.
  std::vector<sys::ClassId> ReadGuids();
  // Writes each stored GUID text and "\r\n" through a temporary file and a rename; false with a
  // reason on failure.
  bool WriteGuidList(const std::string& path, std::string& error);
  // A new class from the row of the GUID (or id), or null when there is none or its stored data
  // does not make a class (traced).
  rw::ComPtr<IFixtureClass> FindClassByGuid(const sys::ClassId& classId);
  rw::ComPtr<IFixtureClass> FindClassById(std::int32_t id);
  // The name and manufacturer of the class FindClassByGuid would make (from the same row), without
  // making it each time: they are noted per fixture row (by its SQLite row number, whatever its id
  // column holds) and stored version of it (its format and modification version) when this object
  // writes the row, from the class the write builds, or else when the row is first asked about, by
  // making its class once. Every write of a row here drops or renews its note, and a page rolled
  // back drops them all; so each call costs one indexed look-up of the row. A fixture table without
  // row numbers (made "without rowid" by another program) gets no notes: its class is made at each
  // call. The row's name columns are not used: the synchronisation writes the server's texts there
  // (a name with bytes that are not UTF-8 read as U+FFFD, a manufacturer row written once and never
  // renamed), which need not be the stored definition's. None when no row has the GUID, its stored
  // data makes no class, or a statement fails.
  std::optional<StoredFixtureNames> FindNamesByGuid(const sys::ClassId& classId);
  // One row per mode of every fixture; rows with a negative fixture id or a text that is not a
  // GUID are left out.
  FixtureIndexList ReadIndexes();
  FixtureIndexList ReadManufacturerIndex(std::int64_t manufacturerId);
  // The second way to make index rows, from a fixture's stored data instead of its mode rows: for
  // a result row of the fixture table (the columns id, name, guid, nmodes, manufacturer_id,
  // modver, format and data, found by name) whose GUID text is a GUID, the class built from format,
  // data and modver gives one row per mode (IndexEntryFor) under the row's id. A row with another
  // GUID text, an id that cannot form a FixtureId, or stored data that makes no class (traced)
  // adds nothing.
  static void IndexRowsFromStoredClass(const QSqlRecord& record, FixtureIndexList& rows);
  ManufacturerList ListManufacturers();
  // The fixture modes like those of the pattern, keyed by manufacturer id (see
  // AttributeSearch.h). Empty when nothing matches; a statement that fails is traced at the error
  // level and gives an empty answer.
  FixtureSearchResult SearchFixturesByAttributes(const FixtureAttributes& pattern);
  static std::int32_t GetSchemaVersion() { return kLocalDbSchemaVersion; }

  // The calling thread's connection, opened on first use.
  QSqlDatabase GetDatabase();
  // The writes of one downloaded page in one transaction on the calling thread's connection, the
  // lock held from BeginBatch to EndBatch (on the same thread). BeginBatch takes the database's
  // write lock at once, waiting up to the busy timeout while another connection holds it (without
  // holding the lock of this object meanwhile); it answers false, holding nothing, when the
  // transaction cannot start, and TakeFailure then says why (kBusy: the wait ran out). EndBatch
  // commits (rolling back when the commit fails), releases the lock and answers whether the page
  // was committed; when it was not, TakeFailure says why. Once the write-ahead log has grown long,
  // EndBatch also copies it into the database, after it has let the lock go.
  bool BeginBatch();
  bool EndBatch();
  // How long the statements of the connections opened from now on (each thread's first use) wait
  // for a lock another connection holds (kLocalDbBusyTimeout unless changed); set it before the
  // synchronisation starts.
  void SetBusyTimeout(std::chrono::milliseconds timeout);
  // The name of the connection made when the database was opened.
  const QString& ConnectionName() const { return mFirstConnection; }

 private:
  struct Connection;
  QSqlDatabase OpenConnection();
  // Switches the file to the write-ahead log (where the file system allows it) and watches the
  // log's growth on this connection.
  static void UseLog(Connection& connection);
  void CloseConnections();
  bool CreateSchema(QSqlDatabase& db);
  void CheckSchemaVersion(QSqlDatabase& db);
  // The schema update of every open: the copy's own tables where missing, then the indexes.
  void CreateIndexes(QSqlDatabase& db);
  void LoadCaches();
  std::int64_t MaxId(const char* table);
  // MaxId as a 32-bit value; false (out unchanged) when it could not be read.
  template <typename T>
  bool MaxIdInto(const char* table, T& out) {
    try {
      out = static_cast<T>(MaxId(table));
      return true;
    } catch (const XLocalDB&) {
      return false;
    }
  }
  // Writes the (id, name) row into "manufacturer" or "fixtureclass" when the id is above the
  // table's highest; true when it was written.
  bool AddIdNameRow(const char* table, std::int32_t id, const KEP::String& name);
  // Writes the fixture row (insert or update) and its modes in one transaction.
  bool WriteFixture(const PreparedFixture& fixture, bool update);
  bool DeleteModes(std::int32_t id);
  bool InsertModes(std::int32_t id, const FixtureClass& fixtureClass);
  // The class of the query's current row (columns id, format, modver, data); null (traced) when its
  // stored data makes none.
  rw::ComPtr<IFixtureClass> ClassFromRow(const QSqlQuery& query);
  // Runs "select <columns> from fixture where guid = :guid" and moves to its first row: the row
  // every look-up by GUID answers from when rows share a GUID. False when there is none or the
  // statement fails.
  bool SelectRowByGuid(QSqlQuery& query, const char* columns, const sys::ClassId& classId);
  // Notes the names of the class made from the stored version of the fixture row with the row
  // number (none: the stored data makes no class).
  void NoteNames(std::int64_t rowId, std::int32_t format, std::int64_t modVersion,
                 IFixtureClass* fixtureClass);
  // Drops the names noted for the fixture rows that a statement "... where id = :id" of the write
  // path reaches, and answers their row numbers. Which rows those are is asked of SQLite, since the
  // comparison converts values as the column's affinity says (a file written elsewhere may hold
  // texts or reals there). When they cannot be read (a table without row numbers), every note goes
  // and the answer is empty. Call it inside the write's savepoint, so that it sees the rows the write
  // reaches.
  std::vector<std::int64_t> ForgetNamesOfId(std::int32_t id);
  void IndexRowFromRecord(const QSqlQuery& query, FixtureIndexList& rows);
  // Runs a prepared statement; on failure traces it and throws XLocalDB.
  static void Exec(QSqlQuery& query);
  // Runs a statement of the write path to its end and resets it; on failure traces it and throws
  // XLocalDB. True when it gave a row (whose first column is then in `first`).
  static bool Exec(sqlite3_stmt* statement, std::int64_t* first = nullptr);
  // Exec that answers false instead of throwing.
  static bool Run(sqlite3_stmt* statement);
  // Runs the statement with the integers bound to its placeholders in order, on the calling
  // thread's connection under the lock; false (after Exec's trace) when it fails.
  bool RunBound(const QString& statement, const std::vector<std::int64_t>& values);
  // Removes the rows of "passed_over" with the row ids given, in one transaction; a failure leaves
  // them (traced by Exec).
  void DropPassedOverRows(const std::vector<std::int64_t>& rowIds);

  QString mPath;
  FixtureIndexList mIndexCache;
  std::map<std::int32_t, KEP::String> mManufacturerCache;
  std::recursive_mutex mMutex;
  // The names of a fixture row's class (see FindNamesByGuid) and the stored version of the row
  // they were read from. One entry per row number (rowid), for the rows written here or asked about;
  // under mMutex. Not keyed by the id column: it is declared "int primary key", which is not the
  // row number, so a file written elsewhere may hold texts, reals or nothing there, which no integer
  // made from them tells apart (two texts, or 3.4 and 3, would share a note).
  struct NotedNames {
    std::int32_t format = 0;
    std::int64_t modVersion = 0;
    std::optional<StoredFixtureNames> names;  // none: the stored data makes no class
  };
  std::unordered_map<std::int64_t, NotedNames> mNotedNames;
  // The statements of the write path, prepared once per connection.
  enum Statement {
    kInsertFixture,
    kUpdateFixture,
    kDeleteModes,
    kDeleteFixture,
    kInsertMode,
    kInsertAttribute,
    kInsertWheel,
    kSavepoint,
    kRelease,
    kRollbackTo,
    kHasFixtureId,
    kFixtureRowIds,
    kBeginImmediate,
    kCommit,
    kStatementCount
  };
  struct Connection {
    QSqlDatabase db;
    // The SQLite handle of the Qt connection, owned by it.
    sqlite3* handle = nullptr;
    bool hasAttributeTables = false;  // "attr" and "wheels" exist
    // The pages in the write-ahead log after this connection's last commit.
    int logPages = 0;
    // Finalized before the connection closes.
    std::array<sqlite3_stmt*, kStatementCount> statements{};
  };
  Connection& CurrentConnection();
  // The statement prepared on the calling thread's connection; throws XLocalDB when it cannot be.
  // Its values are bound by position, in the order its placeholders appear in its text. Running
  // these on the connection's own SQLite handle spares each row the conversions of Qt's binding
  // (every value through a QVariant, every text through a QString) and a copy of the stored data.
  sqlite3_stmt* Prepared(Statement statement);

  QString mFirstConnection;
  std::map<std::thread::id, Connection> mConnections;  // under mMutex
  // Set once the file passed the opening checks (in the constructor, before any other thread can
  // reach the object): only then do connections write to it, by switching it to the log.
  bool mChecked = false;
  std::chrono::milliseconds mBusyTimeout{kLocalDbBusyTimeout};  // under mMutex
};

}  // namespace kel
