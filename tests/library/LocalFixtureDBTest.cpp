// The local fixture database: schema, opening checks, fixture rows and their mode, attribute and
// range rows, reads, transactions and two threads.
#include "library/LocalFixtureDB.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariant>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <thread>

#include "fixture/FixtureClassRegistry.h"
#include "library/LibraryTestSupport.h"
#include "library/LocalDbTestSupport.h"
#include "support/TestSupport.h"

namespace {

using kel::LocalFixtureDB;
using kel::LocalFixtureDBImpl;

std::string RunSqlite3(const QString& path, const char* command) {
  // The path is the test's own temporary file.
  const std::string line = "sqlite3 '" + path.toStdString() + "' '" + command + "' 2>&1";
  std::string out;
  if (FILE* pipe = popen(line.c_str(), "r")) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

std::int64_t Count(LocalFixtureDBImpl& db, const QString& statement) {
  QSqlQuery query(db.GetDatabase());
  if (!query.exec(statement) || !query.next()) return -1;
  return query.value(0).toLongLong();
}

// A fixture whose first mode has a 2-channel pan (coarse 4, fine 5), a 1-channel colour on
// channel 3 using the shared wheel "Wheel" with two ranges, and a dimmer; the second mode a dimmer.
rw::ComPtr<kel::FixtureClass> MakeWheelClass(const char* name, std::int32_t panType = 5) {
  kel::FixtureAttributes definition;
  kel::AttributeValues wheel = kel::AttributeValues::Create(KEP::String("Wheel"));
  wheel->Append(kel::AttrValueRange(KEP::String("Red"), 0, 15, 0xFFFF0000u));
  wheel->Append(kel::AttrValueRange(KEP::String("Blue"), 16, 31));
  definition.AddValueList(wheel);
  auto* mode = new kel::FixtureModeDefn(KEP::String("Standard"), 0);
  auto* cell = new kel::FixtureCellAttributes();
  cell->AddAttribute(1, 0, KEP::String("Dimmer"));
  cell->AddAttribute(2, 3, KEP::String("Colour"))->SetAttrRef(KEP::String("Wheel"));
  cell->AddAttribute16(panType, 4, 5, KEP::String("Pan"));
  mode->NewCell(cell);
  definition.AddMode(mode);
  auto* basic = new kel::FixtureModeDefn(KEP::String("Basic"), 1);
  auto* only = new kel::FixtureCellAttributes();
  only->AddAttribute(1, 0, KEP::String("Dimmer"));
  basic->NewCell(only);
  definition.AddMode(basic);
  return rw::ComPtr<kel::FixtureClass>(new kel::FixtureClass(sys::ClassId::CreateUnique(), {}, 0x23, "",
                                                             KEP::String(name), KEP::String("Acme"), definition));
}

TEST(LocalFixtureDBTest, NewFileHasExactlyTheSchemaAndVersion2) {
  const QString path = rwtest::FreshDbPath("new/ltcloud.db");  // its folder is made too
  {
    LocalFixtureDBImpl db(path);
    EXPECT_TRUE(db.ReadIndexes().empty());
    EXPECT_TRUE(db.ListManufacturers().empty());
  }
  if (RunSqlite3(path, ".schema").empty()) GTEST_SKIP() << "the sqlite3 command-line tool is not installed";
  EXPECT_EQ(RunSqlite3(path, ".schema"),
            "CREATE TABLE manufacturer (id int primary key, name varchar(255));\n"
            "CREATE TABLE fixture (id int primary key, name varchar(255), guid varchar(40), flags int, "
            "manufacturer_id int, format int, nmodes int, version int,modver int,data blob, foreign "
            "key(manufacturer_id) references manufacturer(id));\n"
            "CREATE TABLE fixtureclass (id int primary key, name varchar(255));\n"
            "CREATE TABLE modes (id integer primary key AUTOINCREMENT, fixture_id int, name varchar(255), mode "
            "int,ndmx int,foreign key(fixture_id) references fixture(id));\n"
            "CREATE TABLE sqlite_sequence(name,seq);\n"
            "CREATE TABLE attr (id integer primary key AUTOINCREMENT, mode_id int, type int, name varchar(255), "
            "num_channels int, coarse_chan int, fine_chan int, value_range_min int, value_range_max int, foreign "
            "key(mode_id) references modes(id) on delete cascade);\n"
            "CREATE TABLE wheels (attr_id int, name varchar(255), range_start int, range_end int, color int, "
            "vxf_command int, foreign key(attr_id) references attr(id) on delete cascade);\n"
            "CREATE TABLE globals (id integer primary key AUTOINCREMENT, schema_version int);\n"
            "CREATE TABLE passed_over (fixture_id int primary key, modver int, manufacturer_id int);\n"
            "CREATE INDEX modes_fixture_id on modes(fixture_id);\n"
            "CREATE INDEX fixture_manufacturer_id on fixture(manufacturer_id);\n"
            "CREATE INDEX fixture_guid on fixture(guid);\n"
            "CREATE INDEX modes_ndmx on modes(ndmx);\n"
            "CREATE INDEX fixture_id_manufacturer on fixture(id, manufacturer_id);\n"
            "CREATE INDEX attr_search on attr(mode_id, type, coarse_chan, fine_chan, num_channels, value_range_min, "
            "value_range_max, name);\n"
            "CREATE INDEX wheels_search on wheels(attr_id, range_start, range_end, color, name);\n"
            "CREATE INDEX attr_fields on attr(type, coarse_chan, name, fine_chan, num_channels, value_range_min, "
            "value_range_max, mode_id);\n");
  EXPECT_EQ(RunSqlite3(path, "select id, schema_version from globals"), "1|2\n");
}

TEST(LocalFixtureDBTest, FilesOfAnotherVersionOrNotSqliteAreRefused) {
  struct Case {
    const char* what;
    QString setup;  // a statement run on a new database made by us
  };
  const std::vector<Case> cases = {
      {"globals missing", "drop table globals"},
      {"globals empty", "delete from globals"},
      {"version 3", "update globals set schema_version = 3"},
      {"version text", "update globals set schema_version = 'two'"},
  };
  for (const Case& c : cases) {
    const QString path = rwtest::FreshDbPath("ltcloud.db");
    { LocalFixtureDBImpl made(path); }
    ASSERT_TRUE(rwtest::RunSql(path, c.setup)) << c.what;
    try {
      LocalFixtureDBImpl db(path);
      ADD_FAILURE() << c.what << " was opened";
    } catch (const kel::XOpenLocalDBError& e) {
      EXPECT_STREQ(e.what(), "LocalDB - Schema version error") << c.what;
    }
  }
  for (const QByteArray& bytes : {QByteArray("not a database at all, just some text"), QByteArray()}) {
    const QString path = rwtest::FreshDbPath("ltcloud.db");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    EXPECT_THROW(LocalFixtureDBImpl db(path), kel::XOpenLocalDBError);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);  // left as it was
  }
  EXPECT_THROW(LocalFixtureDBImpl db(QStringLiteral("/proc/no/such/folder/ltcloud.db")), kel::XOpenLocalDBError);
}

// A database that fails its opening checks is left exactly as it was, so that it can be set aside
// for inspection: no write-ahead log switched on, no index added, nothing left beside it.
TEST(LocalFixtureDBTest, AFileThatFailsToOpenIsLeftUntouched) {
  const QStringList tables = {
      "create table manufacturer (id int primary key, name varchar(255))",
      "create table fixture (id int primary key, name varchar(255), guid varchar(40), flags int, manufacturer_id "
      "int, format int, nmodes int, version int,modver int,data blob)",
      "create table fixtureclass (id int primary key, name varchar(255))",
      "create table globals (id integer primary key AUTOINCREMENT, schema_version int)",
  };
  struct Case {
    const char* what;
    QStringList statements;
  };
  const std::vector<Case> cases = {
      {"version 3", tables + QStringList{"insert into globals (schema_version) values (3)"}},
      // The version is right, but an index cannot be made: the modes table has no channel count.
      {"no ndmx column",
       tables + QStringList{"create table modes (id integer primary key AUTOINCREMENT, fixture_id int, name "
                            "varchar(255), mode int)",
                            "insert into globals (schema_version) values (2)"}},
  };
  for (const Case& c : cases) {
    const QString path = rwtest::FreshDbPath("ltcloud.db");
    for (const QString& statement : c.statements) ASSERT_TRUE(rwtest::RunSql(path, statement)) << c.what;
    const QByteArray before = rwtest::FileBytes(path);
    EXPECT_ANY_THROW(LocalFixtureDBImpl db(path)) << c.what;
    EXPECT_EQ(rwtest::FileBytes(path), before) << c.what;
    for (const char* beside : {"-wal", "-shm", "-journal"})
      EXPECT_FALSE(QFile::exists(path + beside)) << c.what << beside;
  }
}

// A database that cannot be opened is moved aside whole, with its log; earlier copies set aside
// are kept under their own names, the newest as ".bad", up to kKeptBadDatabases.
TEST(LocalFixtureDBTest, DamagedDatabasesAreSetAsideAndEarlierCopiesKept) {
  const QString path = rwtest::FreshDbPath("ltcloud.db");
  const auto put = [](const QString& file, const QByteArray& bytes) {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(bytes);
  };
  const int kept = kel::kKeptBadDatabases;
  ASSERT_GE(kept, 2);
  for (int n = 1; n <= kept + 2; ++n) {
    put(path, "copy " + QByteArray::number(n));
    if (n == 1) put(path + "-journal", "journal 1");
    QString aside;
    std::string error;
    ASSERT_TRUE(kel::SetAsideDamagedDatabase(path, aside, error)) << error;
    EXPECT_EQ(aside, path + ".bad");
    EXPECT_FALSE(QFile::exists(path));
  }
  EXPECT_FALSE(QFile::exists(path + "-journal"));
  // The newest is ".bad", the one before ".bad.2", and so on; older ones are gone.
  const QStringList names = QDir(QFileInfo(path).path()).entryList(QDir::Files, QDir::Name);
  QStringList expected;
  for (int age = 1; age <= kept; ++age) {
    const QString name = age == 1 ? "ltcloud.db.bad" : QString("ltcloud.db.bad.%1").arg(age);
    expected << name;
    EXPECT_EQ(rwtest::FileBytes(QFileInfo(path).path() + "/" + name), "copy " + QByteArray::number(kept + 3 - age))
        << name.toStdString();
  }
  expected.sort();
  EXPECT_EQ(names, expected);
  // A journal travels with its database.
  put(path, "copy x");
  put(path + "-journal", "journal x");
  QString aside;
  std::string error;
  ASSERT_TRUE(kel::SetAsideDamagedDatabase(path, aside, error)) << error;
  EXPECT_EQ(rwtest::FileBytes(aside + "-journal"), "journal x");
  EXPECT_FALSE(QFile::exists(path + "-journal"));
  // Nothing to move is a failure with the reason.
  EXPECT_FALSE(kel::SetAsideDamagedDatabase(path, aside, error));
  EXPECT_FALSE(error.empty());
}

// The database commits through its write-ahead log, and what was committed is there on
// reopening; the log of a file that is gone (left by a crash) is not replayed into a new file.
TEST(LocalFixtureDBTest, CommitsThroughItsLogAndANewFileIgnoresALeftoverOne) {
  const QString path = rwtest::FreshDbPath("ltcloud.db");
  const QString leftover = path + ".left";
  auto wash = rwtest::MakeClass("Wash", "Acme", {8});
  {
    LocalFixtureDBImpl db(path);
    QSqlQuery mode(db.GetDatabase());
    ASSERT_TRUE(mode.exec("PRAGMA journal_mode") && mode.next());
    EXPECT_EQ(mode.value(0).toString(), "wal");
    mode.finish();
    ASSERT_TRUE(db.AddManufacturer(1, KEP::String("Acme")));
    ASSERT_TRUE(db.InsertFixture(rwtest::RecordFor(*wash, 4, 1)));
    ASSERT_TRUE(QFile::copy(path + "-wal", leftover));  // the log as a crash would leave it
  }
  {
    LocalFixtureDBImpl reopened(path);
    EXPECT_EQ(Count(reopened, "select count(*) from modes where fixture_id = 4"), 1);
    EXPECT_TRUE(reopened.FindClassById(4));
  }
  ASSERT_TRUE(QFile::remove(path));
  ASSERT_TRUE(QFile::rename(leftover, path + "-wal"));
  LocalFixtureDBImpl fresh(path);
  EXPECT_EQ(Count(fresh, "select count(*) from fixture"), 0);
}

TEST(LocalFixtureDBTest, EachOpenGetsItsOwnConnectionName) {
  const QString path = rwtest::FreshDbPath("ltcloud.db");
  LocalFixtureDBImpl first(path);
  LocalFixtureDBImpl second(path);
  const int a = first.ConnectionName().mid(QStringLiteral("lt_connection_").size()).toInt();
  EXPECT_TRUE(first.ConnectionName().startsWith("lt_connection_"));
  EXPECT_EQ(second.ConnectionName(), QStringLiteral("lt_connection_%1").arg(a + 1));
}

TEST(LocalFixtureDBTest, ManufacturersAndClassesOnlyAboveTheHighestId) {
  LocalFixtureDBImpl db(rwtest::FreshDbPath("ltcloud.db"));
  std::uint32_t highest = 99;
  EXPECT_TRUE(db.MaxManufacturerId(highest));
  EXPECT_EQ(highest, 0u);
  EXPECT_EQ(db.MaxModVersion(), 0);
  EXPECT_TRUE(db.AddManufacturer(5, KEP::String("Acme")));
  EXPECT_FALSE(db.AddManufacturer(5, KEP::String("Again")));
  EXPECT_FALSE(db.AddManufacturer(3, KEP::String("Lower")));
  EXPECT_TRUE(db.AddManufacturer(6, KEP::String("Robert'); drop table fixture;--")));
  EXPECT_TRUE(db.AddFixtureClass(1, KEP::String("Spot")));
  EXPECT_FALSE(db.AddFixtureClass(1, KEP::String("Spot")));
  const kel::ManufacturerList list = db.ListManufacturers();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].index, 5u);
  EXPECT_EQ(KEP::ToUtf8String(list[1].name), "Robert'); drop table fixture;--");
  EXPECT_EQ(Count(db, "select count(*) from fixture"), 0);
}

// A manufacturer that fixtures wait for is written under its own id, also below the highest one,
// but never over a row that has the id.
TEST(LocalFixtureDBTest, AMissingManufacturerIsWrittenBelowTheHighestId) {
  LocalFixtureDBImpl db(rwtest::FreshDbPath("ltcloud.db"));
  ASSERT_TRUE(db.AddManufacturer(5, KEP::String("Acme")));
  bool exists = true;
  EXPECT_TRUE(db.HasManufacturerId(3, exists));
  EXPECT_FALSE(exists);
  EXPECT_TRUE(db.AddMissingManufacturer(3, KEP::String("Lower")));
  EXPECT_FALSE(db.AddMissingManufacturer(3, KEP::String("Again")));
  EXPECT_FALSE(db.AddMissingManufacturer(5, KEP::String("Over Acme")));
  EXPECT_TRUE(db.HasManufacturerId(3, exists));
  EXPECT_TRUE(exists);
  const kel::ManufacturerList list = db.ListManufacturers();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].index, 3u);
  EXPECT_EQ(KEP::ToUtf8String(list[0].name), "Lower");
  EXPECT_EQ(KEP::ToUtf8String(list[1].name), "Acme");
}

TEST(LocalFixtureDBTest, FixtureRowsWithModesAttributesAndRanges) {
  LocalFixtureDBImpl db(rwtest::FreshDbPath("ltcloud.db"));
  ASSERT_TRUE(db.AddManufacturer(12, KEP::String("Acme")));
  auto spot = MakeWheelClass("Spot \xC3\xA9");
  spot->name.SetString(KEP::String(std::string("Spot \xC3\xA9")));
  auto wash = rwtest::MakeClass("Wash", "Acme", {8, 12, 16});
  ASSERT_TRUE(db.InsertFixture(rwtest::RecordFor(*spot, 7, 12, 4)));
  ASSERT_TRUE(db.InsertFixture(rwtest::RecordFor(*wash, 9, 12, 6)));
  EXPECT_EQ(db.MaxModVersion(), 6);
  std::int32_t maxId = 0;
  EXPECT_TRUE(db.MaxFixtureId(maxId));
  EXPECT_EQ(maxId, 9);

  EXPECT_EQ(Count(db, "select nmodes from fixture where id = 9"), 3);
  EXPECT_EQ(Count(db, "select count(*) from modes where fixture_id = 9 and mode in (0, 1, 2)"), 3);
  EXPECT_EQ(Count(db, "select ndmx from modes where fixture_id = 7 and mode = 0"), 6);  // computed
  EXPECT_EQ(Count(db, "select coarse_chan * 100 + fine_chan from attr where name = 'Colour'"), 303);
  EXPECT_EQ(Count(db, "select coarse_chan * 100 + fine_chan from attr where name = 'Pan'"), 405);
  EXPECT_EQ(Count(db, "select count(*) from wheels"), 2);
  EXPECT_EQ(Count(db, "select color from wheels where name = 'Red'"), 0xFF0000);  // JSON keeps no alpha
  EXPECT_EQ(Count(db, "select color from wheels where name = 'Blue'"),
            static_cast<std::int64_t>(kel::AttrValueRange(KEP::String("x"), 0, 1).GetColour()));

  bool exists = false;
  EXPECT_TRUE(db.HasFixtureId(7, exists));
  EXPECT_TRUE(exists);
  EXPECT_TRUE(db.HasFixtureId(8, exists));
  EXPECT_FALSE(exists);
  EXPECT_TRUE(db.HasGuid(KEP::String(spot->guid.AsString())));
  EXPECT_EQ(db.ReadGuids().size(), 2u);

  rw::ComPtr<kel::IFixtureClass> back = db.FindClassByGuid(spot->guid);
  ASSERT_TRUE(back);
  EXPECT_EQ(KEP::ToUtf8String(kel::ClassName(back.get())), "Spot \xC3\xA9");  // UTF-8 kept whole
  EXPECT_EQ(dynamic_cast<kel::FixtureClass*>(back.get())->modVersion, 4);
  EXPECT_TRUE(db.FindClassById(9));
  EXPECT_FALSE(db.FindClassById(8));
  EXPECT_FALSE(db.FindClassByGuid(sys::ClassId::CreateUnique()));

  const kel::FixtureIndexList rows = db.ReadIndexes();
  ASSERT_EQ(rows.size(), 5u);
  for (const auto& row : rows) {
    EXPECT_EQ(KEP::ToUtf8String(row.Rep().GetManufacturer()), "Acme");
    if (row.Id() == 7) {
      EXPECT_EQ(row.GetFlags(), 0x23u & 0x1F);
    }
  }
  const kel::FixtureIndexList byMaker = db.ReadManufacturerIndex(12);
  ASSERT_EQ(byMaker.size(), 5u);
  EXPECT_EQ(KEP::ToUtf8String(byMaker[0].GetName()), "Spot \xC3\xA9");  // by name
  EXPECT_TRUE(db.ReadManufacturerIndex(13).empty());

  // An update replaces every mode, attribute and range row.
  auto smaller = rwtest::MakeClass("Spot", "Acme", {4});
  smaller->guid = spot->guid;
  ASSERT_TRUE(db.UpdateFixture(rwtest::RecordFor(*smaller, 7, 12, 8)));
  EXPECT_EQ(Count(db, "select count(*) from modes where fixture_id = 7"), 1);
  EXPECT_EQ(Count(db, "select count(*) from wheels"), 0);
  EXPECT_EQ(Count(db, "select count(*) from attr where name = 'Pan'"), 0);

  // A delete takes the mode rows, and through them the attribute and range rows.
  ASSERT_TRUE(db.DeleteFixture(9));
  EXPECT_TRUE(db.DeleteFixture(1234));
  EXPECT_EQ(Count(db, "select count(*) from modes"), 1);
  EXPECT_EQ(Count(db, "select count(*) from attr"), 2);
  EXPECT_EQ(Count(db, "select count(*) from fixture"), 1);
}

TEST(LocalFixtureDBTest, AFailedFixtureLeavesNoRows) {
  const QString path = rwtest::FreshDbPath("ltcloud.db");
  LocalFixtureDBImpl db(path);
  ASSERT_TRUE(db.AddManufacturer(1, KEP::String("Acme")));
  ASSERT_TRUE(rwtest::RunSql(path, "create trigger no_wheels before insert on wheels begin select raise(abort, 'refused'); end"));
  auto spot = MakeWheelClass("Spot");
  EXPECT_FALSE(db.InsertFixture(rwtest::RecordFor(*spot, 3, 1)));
  EXPECT_EQ(Count(db, "select count(*) from fixture"), 0);
  EXPECT_EQ(Count(db, "select count(*) from modes"), 0);
  EXPECT_EQ(Count(db, "select count(*) from attr"), 0);

  // The same id twice: the second insert throws and changes nothing.
  auto wash = rwtest::MakeClass("Wash", "Acme", {8});
  ASSERT_TRUE(db.InsertFixture(rwtest::RecordFor(*wash, 4, 1)));
  EXPECT_THROW(db.InsertFixture(rwtest::RecordFor(*wash, 4, 1)), kel::XLocalDB);
  EXPECT_EQ(Count(db, "select count(*) from modes"), 1);

  // Stored data that makes no class is refused before anything is written.
  kel::LocalFixtureRecord bad = rwtest::RecordFor(*wash, 5, 1);
  bad.data = KEP::String("{not json");
  EXPECT_FALSE(db.InsertFixture(bad));
  bad.format = 7;
  EXPECT_FALSE(db.InsertFixture(bad));
  EXPECT_EQ(Count(db, "select count(*) from fixture"), 1);
}

TEST(LocalFixtureDBTest, HostileRowsGiveNoIndexRowAndNoClass) {
  const QString path = rwtest::FreshDbPath("ltcloud.db");
  { LocalFixtureDBImpl made(path); }
  // Rows another program could have written: a manufacturer that does not exist, a GUID text
  // that is not one, a negative id, data that is not a fixture.
  ASSERT_TRUE(rwtest::RunSql(path,
                             "insert into fixture values (1, 'Lost', '{01234567-89AB-CDEF-0123-456789ABCDEF}', 0, 77, "
                             "0, 1, 1, 1, 'garbage')"));
  ASSERT_TRUE(rwtest::RunSql(path, "insert into fixture values (2, 'Bad', 'no guid', 0, 77, 0, 1, 1, 1, '')"));
  ASSERT_TRUE(rwtest::RunSql(path, "insert into fixture values (-3, 'Neg', '{01234567-89AB-CDEF-0123-456789ABCDE0}', "
                                   "0, 77, 0, 1, 1, 1, '')"));
  for (int id : {1, 2, -3}) {
    ASSERT_TRUE(rwtest::RunSql(path, QStringLiteral("insert into modes (fixture_id, name, mode, ndmx) values (%1, 'm', 0, 4)").arg(id)));
  }
  LocalFixtureDB store(path);
  const kel::FixtureIndexList rows = store.GetIndex();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Id(), 1u);
  EXPECT_EQ(rows[0].Rep().GetManufacturer().Len(), 0);
  const kel::ManufacturerList list = store.GetManufacturers();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].index, 77u);
  EXPECT_EQ(store.GetGuids().size(), 2u);
  EXPECT_FALSE(store.GetById(1));
  EXPECT_FALSE(store.GetById(1ull << 40));
}

// The names of a stored fixture are those of the class its row makes: of two rows sharing a GUID
// the one the class is read from; of a row written by another program (its name column another
// text, its manufacturer without a row) its definition's; none for a row whose stored data makes
// no class (FindByGuid gives none) and for a GUID no row has.
TEST(LocalFixtureDBTest, NamesOfAStoredFixtureComeFromTheRowItsClassIsReadFrom) {
  const QString path = rwtest::FreshDbPath("ltcloud.db");
  LocalFixtureDB store(path);
  ASSERT_TRUE(store.AddManufacturer(12, KEP::String("Acme")));
  auto spot = rwtest::MakeClass("Spot", "Acme", {4});
  auto copy = rwtest::MakeClass("Spot copy", "Acme", {4, 8}, spot->guid);
  ASSERT_TRUE(store.InsertFixture(rwtest::RecordFor(*spot, 3, 12)));
  ASSERT_TRUE(store.InsertFixture(rwtest::RecordFor(*copy, 4, 12)));
  ASSERT_TRUE(
      rwtest::RunSql(path,
                     "insert into fixture values (5, 'Lost', '{01234567-89AB-CDEF-0123-456789ABCDEF}', 0, "
                     "77, 0, 1, 1, 1, 'garbage')"));
  auto found = rwtest::MakeClass("Found", "Maker", {4});
  const QString json = KEP::ToQString(kel::FixtureClassJsonText(*found)).replace("'", "''");
  ASSERT_TRUE(rwtest::RunSql(
      path, QStringLiteral("insert into fixture values (6, 'Lost', '%1', 0, 77, 0, 1, 1, 1, '%2')")
                .arg(QString::fromLatin1(found->guid.AsString()), json)));

  const std::optional<kel::StoredFixtureNames> shared = store.FindNamesByGuid(spot->guid);
  ASSERT_TRUE(shared);
  EXPECT_EQ(KEP::ToUtf8String(shared->name),
            KEP::ToUtf8String(kel::ClassName(store.FindByGuid(spot->guid).get())));
  EXPECT_EQ(KEP::ToUtf8String(shared->manufacturer), "Acme");
  const std::optional<kel::StoredFixtureNames> written = store.FindNamesByGuid(found->guid);
  ASSERT_TRUE(written);
  EXPECT_EQ(KEP::ToUtf8String(written->name), "Found");
  EXPECT_EQ(KEP::ToUtf8String(written->manufacturer), "Maker");
  EXPECT_FALSE(store.FindNamesByGuid(sys::ClassId("{01234567-89AB-CDEF-0123-456789ABCDEF}")));
  EXPECT_FALSE(store.FindNamesByGuid(sys::ClassId::CreateUnique()));
}

// The ids of fixture rows as another program may write them (a library file is also downloaded
// whole): the id column is declared "int primary key", which is not SQLite's row number, so it keeps
// texts, reals, blobs and nothing as they come (the text '7' and the real 4.0 become integers).
struct OddIdRow {
  const char* id;  // as the statement writes it
  const char* name;
};
const OddIdRow kOddIdRows[] = {
    {"3", "Integer 3"},      {"3.4", "Real 3.4"},     {"-0.5", "Real -0.5"},     {"0", "Integer 0"},
    {"'spot'", "Text spot"}, {"'wash'", "Text wash"}, {"'12abc'", "Text 12abc"}, {"x'00'", "Blob"},
    {"'7'", "Text 7"},       {"4.0", "Real 4.0"},     {"NULL", "No id"},
};

std::string NamesOf(kel::IFixtureClass* fixtureClass) {
  if (fixtureClass == nullptr) return "none";
  return KEP::ToUtf8String(kel::ClassName(fixtureClass)) + " by " +
         KEP::ToUtf8String(kel::ClassManufacturer(fixtureClass));
}

// The rows (by the id written) whose names differ from those of the class FindByGuid makes of the
// row's GUID, asked in the order given and then in the reverse order.
std::string NamesUnlikeTheClass(LocalFixtureDB& store,
                                const std::vector<std::pair<std::string, sys::ClassId>>& rows) {
  std::string differ;
  const auto ask = [&](const std::string& id, const sys::ClassId& guid) {
    const std::string expected = NamesOf(store.FindByGuid(guid).get());
    const std::optional<kel::StoredFixtureNames> names = store.FindNamesByGuid(guid);
    const std::string answer =
        names ? KEP::ToUtf8String(names->name) + " by " + KEP::ToUtf8String(names->manufacturer) : "none";
    if (answer != expected) differ += "\n  id " + id + ": " + answer + ", its class " + expected;
  };
  for (const auto& [id, guid] : rows) ask(id, guid);
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) ask(row->first, row->second);
  return differ;
}

// Every row of such a file answers with the names of its own stored definition, as FindByGuid's
// class does, all rows under the same format and mark, so that only the row tells them apart; so it
// stays after this program's writes on such rows. A fixture table made without row numbers answers
// the same.
TEST(LocalFixtureDBTest, NamesOfAStoredFixtureAreItsOwnRowsWhateverItsIdHolds) {
  for (const bool withoutRowid : {false, true}) {
    SCOPED_TRACE(withoutRowid ? "a fixture table without row numbers" : "the fixture table as made here");
    const QString path = rwtest::FreshDbPath("ltcloud.db");
    { LocalFixtureDBImpl made(path); }
    if (withoutRowid) {
      ASSERT_TRUE(rwtest::RunSql(path, "drop table fixture"));
      ASSERT_TRUE(
          rwtest::RunSql(path,
                         "create table fixture (id int primary key, name varchar(255), guid varchar(40), "
                         "flags int, manufacturer_id int, format int, nmodes int, version int, modver "
                         "int, data blob) without rowid"));
    }
    std::vector<std::pair<std::string, sys::ClassId>> rows;
    for (const OddIdRow& row : kOddIdRows) {
      auto fixtureClass = rwtest::MakeClass(row.name, "Acme", {4});
      const QString json = KEP::ToQString(kel::FixtureClassJsonText(*fixtureClass)).replace("'", "''");
      const bool written = rwtest::RunSql(
          path,
          QStringLiteral("insert into fixture values (%1, 'Column name', '%2', 0, 1, %3, 1, 1, 1, '%4')")
              .arg(QLatin1String(row.id), QString::fromLatin1(fixtureClass->guid.AsString()))
              .arg(kel::kStoredDataJson)
              .arg(json));
      // Its primary key takes no row without an id.
      if (withoutRowid && std::string(row.id) == "NULL") continue;
      ASSERT_TRUE(written) << row.id;
      rows.emplace_back(row.id, fixtureClass->guid);
    }
    const auto guidOf = [&](const std::string& id) {
      return std::find_if(rows.begin(), rows.end(), [&](const auto& row) { return row.first == id; })->second;
    };

    LocalFixtureDB store(path);
    ASSERT_TRUE(store.AddManufacturer(1, KEP::String("Acme")));
    EXPECT_EQ(NamesUnlikeTheClass(store, rows), "");
    if (!withoutRowid) {
      const std::uint64_t before = kel::registry::ClassesMade();
      for (const auto& [id, guid] : rows) store.FindNamesByGuid(guid);
      EXPECT_EQ(kel::registry::ClassesMade() - before, 0u) << "classes made for rows asked about before";
    }

    // This program's writes: the integer 3 and the row written as the text '7' updated under the
    // same mark, the integer 0 deleted and a row inserted; then a page whose commit fails (a trigger
    // breaks a foreign key checked at the commit) updating the integer 3 again.
    auto three = rwtest::MakeClass("Integer 3 renamed", "Acme", {4}, guidOf("3"));
    ASSERT_TRUE(store.UpdateFixture(rwtest::RecordFor(*three, 3, 1)));
    auto seven = rwtest::MakeClass("Text 7 renamed", "Acme", {4}, guidOf("'7'"));
    ASSERT_TRUE(store.UpdateFixture(rwtest::RecordFor(*seven, 7, 1)));
    ASSERT_TRUE(store.DeleteFixture(0));
    auto five = rwtest::MakeClass("Integer 5", "Acme", {4});
    ASSERT_TRUE(store.InsertFixture(rwtest::RecordFor(*five, 5, 1)));
    rows.emplace_back("5", five->guid);
    EXPECT_EQ(NamesOf(store.FindByGuid(guidOf("3")).get()), "Integer 3 renamed by Acme");
    EXPECT_EQ(NamesOf(store.FindByGuid(guidOf("'7'")).get()), "Text 7 renamed by Acme");
    EXPECT_EQ(NamesOf(store.FindByGuid(guidOf("0")).get()), "none");
    EXPECT_EQ(NamesUnlikeTheClass(store, rows), "");

    QSqlQuery query(store.GetDatabase());
    ASSERT_TRUE(query.exec("create table commit_parent (id integer primary key)"));
    ASSERT_TRUE(query.exec(
        "create table commit_child (parent int references commit_parent(id) deferrable initially deferred)"));
    ASSERT_TRUE(query.exec(
        "create trigger fail_commit after update on fixture begin insert into commit_child values (1); end"));
    ASSERT_TRUE(store.Impl().BeginBatch());
    auto rolledBack = rwtest::MakeClass("Integer 3 rolled back", "Acme", {4}, guidOf("3"));
    ASSERT_TRUE(store.UpdateFixture(rwtest::RecordFor(*rolledBack, 3, 1)));
    ASSERT_FALSE(store.Impl().EndBatch());
    ASSERT_TRUE(query.exec("drop trigger fail_commit"));
    EXPECT_EQ(NamesOf(store.FindByGuid(guidOf("3")).get()), "Integer 3 renamed by Acme");
    EXPECT_EQ(NamesUnlikeTheClass(store, rows), "");
  }
}

// Index rows made from a fixture's stored data instead of its mode rows: the same rows as the
// index for a good fixture; nothing for a row that is not a GUID, an id out of range, or data that
// makes no class.
TEST(LocalFixtureDBTest, IndexRowsFromStoredClassDecodeTheStoredFixture) {
  const QString path = rwtest::FreshDbPath("ltcloud.db");
  LocalFixtureDBImpl db(path);
  ASSERT_TRUE(db.AddManufacturer(12, KEP::String("Acme")));
  auto wash = rwtest::MakeClass("Wash", "Acme", {8, 12, 16}, sys::ClassId::CreateUnique(), 3);
  ASSERT_TRUE(db.InsertFixture(rwtest::RecordFor(*wash, 9, 12, 6)));
  ASSERT_TRUE(rwtest::RunSql(path, "insert into fixture values (20, 'Bad guid', 'no guid', 0, 12, 0, 1, 1, 1, '')"));
  ASSERT_TRUE(rwtest::RunSql(path, "insert into fixture values (21, 'Garbage', '{01234567-89AB-CDEF-0123-456789ABCDEF}', "
                                   "0, 12, 0, 1, 1, 1, 'garbage')"));
  ASSERT_TRUE(rwtest::RunSql(path, "insert into fixture values (22, 'Format 7', '{01234567-89AB-CDEF-0123-456789ABCDE0}', "
                                   "0, 12, 7, 1, 1, 1, '{}')"));
  ASSERT_TRUE(rwtest::RunSql(path, "insert into fixture values (-4, 'Negative', '{01234567-89AB-CDEF-0123-456789ABCDE1}', "
                                   "0, 12, 0, 1, 1, 1, '')"));
  // The wash again under an id too large for a fixture id.
  ASSERT_TRUE(rwtest::RunSql(path, "insert into fixture select 281474976710656, name, guid, flags, manufacturer_id, "
                                   "format, nmodes, version, modver, data from fixture where id = 9"));

  QSqlQuery query(db.GetDatabase());
  ASSERT_TRUE(query.exec("select id, name, guid, nmodes, manufacturer_id, modver, format, data from fixture order by id"));
  kel::FixtureIndexList rows;
  int fixtures = 0;
  while (query.next()) {
    ++fixtures;
    LocalFixtureDBImpl::IndexRowsFromStoredClass(query.record(), rows);
  }
  ASSERT_EQ(fixtures, 6);
  ASSERT_EQ(rows.size(), 3u);
  const kel::FixtureIndexList joined = db.ReadIndexes();
  ASSERT_EQ(joined.size(), 3u);
  for (std::size_t mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(rows[mode].Id(), 9u);
    EXPECT_EQ(rows[mode].Rep().GetMode(), mode);
    EXPECT_EQ(rows[mode].Rep().GetModeCount(), 3);
    EXPECT_EQ(KEP::ToUtf8String(rows[mode].GetName()), "Wash");
    EXPECT_EQ(KEP::ToUtf8String(rows[mode].Rep().GetManufacturer()), "Acme");
    EXPECT_EQ(rows[mode].GetFlags(), 3u);
    const auto same = std::find_if(joined.begin(), joined.end(),
                                   [&](const auto& row) { return row.Rep().GetMode() == mode; });
    ASSERT_NE(same, joined.end());
    EXPECT_EQ(rows[mode].Rep().GetChannels(), same->Rep().GetChannels());
    EXPECT_EQ(rows[mode].Rep().GetClassId(), same->Rep().GetClassId());
  }
}

TEST(LocalFixtureDBTest, WithoutAttributeTablesOnlyFixtureAndModeRowsAreWritten) {
  const QString path = rwtest::FreshDbPath("ltcloud.db");
  { LocalFixtureDBImpl made(path); }
  ASSERT_TRUE(rwtest::RunSql(path, "drop table wheels"));
  LocalFixtureDBImpl db(path);
  ASSERT_TRUE(db.AddManufacturer(1, KEP::String("Acme")));
  auto spot = MakeWheelClass("Spot");
  ASSERT_TRUE(db.InsertFixture(rwtest::RecordFor(*spot, 3, 1)));
  EXPECT_EQ(Count(db, "select count(*) from modes"), 2);
  EXPECT_EQ(Count(db, "select count(*) from attr"), 0);
  EXPECT_EQ(db.ReadIndexes().size(), 2u);
}

TEST(LocalFixtureDBTest, StoreForwardsAndIgnoresAdd) {
  LocalFixtureDB store(rwtest::FreshDbPath("ltcloud.db"));
  ASSERT_TRUE(store.AddManufacturer(12, KEP::String("Acme")));
  auto one = rwtest::MakeClass("One", "Acme", {4});
  auto three = rwtest::MakeClass("Three", "Acme", {4, 8, 12});
  ASSERT_TRUE(store.InsertFixture(rwtest::RecordFor(*one, 1, 12)));
  ASSERT_TRUE(store.InsertFixture(rwtest::RecordFor(*three, 2, 12)));
  store.Add(rwtest::MakeClass("Ignored", "Acme", {4}).get());
  const kel::FixtureIndexList rows = store.GetIndex();
  ASSERT_EQ(rows.size(), 4u);
  std::vector<int> modesOfThree;
  for (const auto& row : rows) {
    if (row.Id() == 2) modesOfThree.push_back(row.GetMode());
  }
  EXPECT_EQ(modesOfThree, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(store.GetManufacturerIndex(12).size(), 4u);
  EXPECT_TRUE(store.FindByGuid(three->guid));
  EXPECT_FALSE(store.GetById(3));
  EXPECT_TRUE(store.HasGuid(one->guid));
  std::string error;
  const std::string listPath = rw::test::TestHome() + "/guids.txt";
  ASSERT_TRUE(store.WriteGuidList(listPath, error)) << error;
  QFile file(QString::fromStdString(listPath));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll().count("\r\n"), 2);
}

TEST(LocalFixtureDBTest, TwoThreadsEachUseTheirOwnConnection) {
  LocalFixtureDB store(rwtest::FreshDbPath("ltcloud.db"));
  ASSERT_TRUE(store.AddManufacturer(1, KEP::String("Acme")));
  std::vector<rw::ComPtr<kel::FixtureClass>> classes;
  for (int i = 0; i < 40; ++i) classes.push_back(rwtest::MakeClass("F", "Acme", {4, 8}));
  std::atomic<bool> writing{true};
  std::atomic<int> failures{0};
  QString writerConnection;
  std::thread writer([&] {
    writerConnection = store.GetDatabase().connectionName();
    for (int i = 0; i < 40; ++i) {
      try {
        if (!store.InsertFixture(rwtest::RecordFor(*classes[i], i + 1, 1))) ++failures;
      } catch (const std::exception&) {
        ++failures;
      }
    }
    writing = false;
  });
  std::size_t lastRows = 0;
  while (writing) {
    const std::size_t rows = store.GetIndex().size();
    EXPECT_EQ(rows % 2, 0u);  // never a fixture with only part of its modes
    EXPECT_GE(rows, lastRows);
    lastRows = rows;
  }
  writer.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(store.GetIndex().size(), 80u);
  EXPECT_EQ(store.GetDatabase().connectionName(), store.Impl().ConnectionName());
  EXPECT_NE(writerConnection, store.Impl().ConnectionName());
}

}  // namespace
