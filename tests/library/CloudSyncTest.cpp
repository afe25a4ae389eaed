// The synchronisation thread against the stand-in cloud server.
#include <gtest/gtest.h>

#include <functional>

#include "CloudTestSupport.h"
#include "LibraryTestSupport.h"
#include "LocalDbTestSupport.h"
#include "fixture/json/FixtureClassJson.h"

namespace {

using namespace rwtest;
using Lines = std::vector<std::string>;

QJsonObject Record(int id, const char* name, int manufacturer, std::uint32_t flags = 0) {
  auto fixtureClass = MakeClass(name, "Acme", {1, 2}, sys::ClassId::CreateUnique(), flags);
  const KEP::String json = kel::FixtureClassJsonText(*fixtureClass);
  return {{"ID", QString::number(id)},
          {"GUID", QString::fromLatin1(fixtureClass->guid.AsString())},
          {"Name", name},
          {"Manufacturer", QString::number(manufacturer)},
          {"Class", "1"},
          {"Definition", QString::fromUtf16(json.Chars(), json.Len())},
          {"Format", "0"},
          {"Version", "1"}};
}

QJsonArray IdNames(int first, int last, const char* prefix) {
  QJsonArray rows;
  for (int id = first; id <= last; ++id) rows.append(QJsonArray{id, QString("%1 %2").arg(prefix).arg(id)});
  return rows;
}

// A client of the stand-in over a fresh local database, counting its signals.
struct SyncRun {
  SyncRun(CloudServer& server, const char* dbName, std::chrono::milliseconds tick = std::chrono::minutes(10))
      : db(std::make_shared<kel::LocalFixtureDB>(FreshDbPath(dbName))) {
    TestApp();
    client = std::make_unique<kel::CloudDB>(&manager, server.Host(), KEP::String(), KEP::String(), db, nullptr, tick,
                                            std::chrono::milliseconds(0));
    QObject::connect(client.get(), &kel::CloudDB::InSync, [this] { ++inSync; });
    QObject::connect(client.get(), &kel::CloudDB::ConnectionWatch, [this](bool up) { watch.push_back(up); });
  }
  bool Has(int id) {
    bool exists = false;
    return db->HasFixtureId(id, exists) && exists;
  }

  QNetworkAccessManager manager;
  std::shared_ptr<kel::LocalFixtureDB> db;
  std::unique_ptr<kel::CloudDB> client;
  int inSync = 0;
  std::vector<bool> watch;
};

TEST(CloudSync, BringsALocalStateToTheServersWithTheExpectedRequests) {
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  server.Ok({{"manufacturers", IdNames(1, 3, "Maker")}, {"classes", IdNames(1, 2, "Class")}});
  server.Ok({{"fixtures", QJsonArray{Record(1, "One", 1), Record(2, "Two", 2), Record(3, "Three", 3)}}});
  SyncRun run(server, "sequence.db");
  ASSERT_TRUE(run.db->AddManufacturer(1, KEP::String("Maker 1")));

  run.client->StartSync();
  ASSERT_TRUE(WaitFor([&] { return run.inSync == 1; }));
  EXPECT_EQ(server.RequestLines(), (Lines{
                                       "GET manufacturer/version",
                                       "GET manufacturer/get?startid=2&count=2",
                                       "GET fixtureclass/version",
                                       "GET fixtureclass/get?startid=1&count=2",
                                       "GET fixture/version",
                                       "GET fixture/get?startid=0&count=20&version=0&includeDfn=1",
                                       "GET manufacturer/version",
                                       "GET fixtureclass/version",
                                       "GET fixture/version",
                                       "GET fixture/get?startid=0&count=20&version=3&includeDfn=1",
                                   }));
  for (const QJsonValue& request : server.Requests()) {
    EXPECT_FALSE(request.toObject()["authorization"].toBool()) << "downloads never carry credentials";
    EXPECT_EQ(request.toObject()["content_type"].toString(), "application/x-www-form-urlencoded");
  }
  EXPECT_TRUE(run.Has(1) && run.Has(2) && run.Has(3));
  std::uint32_t maxManufacturer = 0, maxClass = 0;
  EXPECT_TRUE(run.db->MaxManufacturerId(maxManufacturer) && run.db->MaxFixtureClassId(maxClass));
  EXPECT_EQ(maxManufacturer, 3u);
  EXPECT_EQ(maxClass, 2u);
  EXPECT_EQ(run.watch, std::vector<bool>({true, true}));
}

TEST(CloudSync, DeletionRecordsRemoveRowsAndMoveTheMark) {
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  server.Ok({{"manufacturers", IdNames(1, 2, "Maker")}, {"classes", IdNames(1, 1, "Class")}});
  const QJsonObject two = Record(2, "Two", 2);
  server.Ok({{"fixtures", QJsonArray{Record(1, "One", 1), two}}});
  SyncRun run(server, "deletion.db", std::chrono::milliseconds(200));
  run.client->StartSync();
  ASSERT_TRUE(WaitFor([&] { return run.inSync >= 1; }));
  ASSERT_TRUE(run.Has(2));

  server.Ok({{"remove", two["GUID"]}});  // VersionMod 3, the server's highest
  server.Ok({{"clear", true}});
  const int before = run.inSync;
  ASSERT_TRUE(WaitFor([&] { return run.inSync >= before + 2; }));
  EXPECT_FALSE(run.Has(2));
  EXPECT_TRUE(run.Has(1));
  const Lines lines = server.RequestLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "GET fixture/get?startid=0&count=20&version=2&includeDfn=1"), 1);
  EXPECT_GE(std::count(lines.begin(), lines.end(), "GET fixture/get?startid=0&count=20&version=3&includeDfn=1"), 1);
}

TEST(CloudSync, AnErrorBodyEndsTheCycleAndTheNextTickStartsAfresh) {
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  server.Ok({{"manufacturers", IdNames(1, 1, "Maker")}, {"classes", IdNames(1, 1, "Class")}});
  server.Ok({{"fixtures", QJsonArray{Record(1, "One", 1)}}});
  server.Ok({{"faults", QJsonObject{{"fixtureclass/get", "error"}}}});
  SyncRun run(server, "error.db", std::chrono::milliseconds(200));
  run.client->StartSync();
  ASSERT_TRUE(WaitFor([&] {
    const Lines lines = server.RequestLines();
    return std::count(lines.begin(), lines.end(), "GET fixtureclass/get?startid=1&count=1") >= 2;
  }));
  Lines lines = server.RequestLines();
  lines.resize(5);
  EXPECT_EQ(lines, (Lines{"GET manufacturer/version", "GET manufacturer/get?startid=1&count=1",
                          "GET fixtureclass/version", "GET fixtureclass/get?startid=1&count=1",
                          "GET manufacturer/version"}));
  EXPECT_EQ(run.inSync, 0);
  EXPECT_FALSE(run.Has(1));

  server.Ok({{"faults", QJsonObject{}}});
  ASSERT_TRUE(WaitFor([&] { return run.inSync >= 1; }));
  EXPECT_TRUE(run.Has(1));
}

TEST(CloudSync, AServerThatIsDownIsReported) {
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  SyncRun run(server, "down.db");
  server.Stop();
  run.client->StartSync();
  ASSERT_TRUE(WaitFor([&] { return !run.watch.empty(); }));
  EXPECT_EQ(run.watch, std::vector<bool>{false});
  EXPECT_EQ(run.inSync, 0);
}

TEST(CloudSync, FetchesEveryManufacturerPageBeforeTheFixturesThatNeedThem) {
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  server.Ok({{"manufacturers", IdNames(1, 45, "Maker")}, {"classes", IdNames(1, 1, "Class")}});
  QJsonArray records;
  for (int id = 1; id <= 25; ++id) records.append(Record(id, "Fixture", 40));
  QJsonObject malformed = Record(26, "No name", 40);
  malformed.remove("Name");
  records.append(malformed);
  records.append(Record(27, "After the bad one", 40));
  server.Ok({{"fixtures", records}});
  SyncRun run(server, "manufacturers.db");
  run.client->StartSync();
  ASSERT_TRUE(WaitFor([&] { return run.inSync == 1; }));

  const Lines lines = server.RequestLines();
  const Lines head(lines.begin(), lines.begin() + 5);
  EXPECT_EQ(head, (Lines{"GET manufacturer/version", "GET manufacturer/get?startid=1&count=20",
                         "GET manufacturer/get?startid=21&count=20", "GET manufacturer/get?startid=41&count=5",
                         "GET fixtureclass/version"}));
  for (int id = 1; id <= 25; ++id) EXPECT_TRUE(run.Has(id)) << id;
  EXPECT_FALSE(run.Has(26));  // malformed: logged and passed over
  EXPECT_TRUE(run.Has(27));
  std::uint32_t maxManufacturer = 0;
  EXPECT_TRUE(run.db->MaxManufacturerId(maxManufacturer));
  EXPECT_EQ(maxManufacturer, 45u);
}

}  // namespace

namespace {

// A record with a text the JSON kit refuses (a lone surrogate escape) does not make its page
// unreadable: the page is read all the same and the synchronisation goes on to its end.
TEST(CloudSync, APageWithALoneSurrogateIsStillRead) {
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  server.Ok({{"manufacturers", IdNames(1, 1, "Maker")}, {"classes", IdNames(1, 1, "Class")}});
  QJsonObject bad = Record(2, "Two", 1);
  bad["Name"] = "Two SURROGATE";
  const QJsonArray records{Record(1, "One", 1), bad, Record(3, "Three", 1)};
  std::string line = QJsonDocument(QJsonObject{{"fixtures", records}}).toJson(QJsonDocument::Compact).toStdString();
  line.replace(line.find("SURROGATE"), 9, "\\ud800");
  server.OkText(line);
  SyncRun run(server, "surrogate.db");
  run.client->StartSync();
  ASSERT_TRUE(WaitFor([&] { return run.inSync >= 1; }));
  EXPECT_TRUE(run.Has(1) && run.Has(2) && run.Has(3));
}

// Record 2 of the page [1, 2, 3] cannot be stored until `mend` runs: the mark never passes it,
// the page is asked for again, and once mended every record is stored.
void ExpectAskedForAgainUntilMended(CloudServer& server, SyncRun& run, const std::function<void()>& mend) {
  run.client->StartSync();
  ASSERT_TRUE(WaitFor([&] {
    const Lines lines = server.RequestLines();
    return std::count(lines.begin(), lines.end(), "GET fixture/get?startid=0&count=20&version=1&includeDfn=1") >= 2;
  }));
  EXPECT_TRUE(run.Has(1));
  EXPECT_FALSE(run.Has(2));
  EXPECT_FALSE(run.Has(3)) << "the mark never passes the record that failed";
  EXPECT_EQ(run.inSync, 0);

  mend();
  ASSERT_TRUE(WaitFor([&] { return run.inSync >= 1; }));
  EXPECT_TRUE(run.Has(2) && run.Has(3));
}

TEST(CloudSync, ARecordThatCannotBeStoredIsAskedForAgainNotSkipped) {
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  server.Ok({{"manufacturers", IdNames(1, 1, "Maker")}, {"classes", IdNames(1, 1, "Class")}});
  // Record 2 names a manufacturer the server has not sent yet: the local database refuses it.
  server.Ok({{"fixtures", QJsonArray{Record(1, "One", 1), Record(2, "Two", 2), Record(3, "Three", 1)}}});
  SyncRun run(server, "retry.db", std::chrono::milliseconds(200));
  ExpectAskedForAgainUntilMended(server, run, [&] { server.Ok({{"manufacturers", IdNames(2, 2, "Maker")}}); });
}

// The same when the fixture row is written but one of its mode rows is refused: its writes are
// rolled back and it is asked for again, not passed over.
TEST(CloudSync, ARecordWhoseModeRowsFailIsAskedForAgain) {
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  server.Ok({{"manufacturers", IdNames(1, 1, "Maker")}, {"classes", IdNames(1, 1, "Class")}});
  server.Ok({{"fixtures", QJsonArray{Record(1, "One", 1), Record(2, "Two", 1), Record(3, "Three", 1)}}});
  SyncRun run(server, "modes.db", std::chrono::milliseconds(200));
  const QString path = run.db->GetDatabase().databaseName();
  ASSERT_TRUE(RunSql(path, "create trigger no_modes before insert on modes when new.fixture_id = 2 "
                           "begin select raise(abort, 'refused'); end"));
  ExpectAskedForAgainUntilMended(server, run, [&] { ASSERT_TRUE(RunSql(path, "drop trigger no_modes")); });
}

}  // namespace

namespace {

TEST(CloudSync, DestroyingTheClientWithAReplyOutstandingStopsTheThread) {
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  server.Ok({{"faults", QJsonObject{{"manufacturer/version", "stall"}}}});
  auto run = std::make_unique<SyncRun>(server, "stall.db");
  run->client->StartSync();
  ASSERT_TRUE(WaitFor([&] { return !server.RequestLines().empty(); }));
  const auto started = std::chrono::steady_clock::now();
  run.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

}  // namespace
