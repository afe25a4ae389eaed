// The synchronisation thread against the stand-in cloud server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QSqlQuery>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

#include "CloudSyncSupport.h"

namespace {

using namespace rwtest;
using Lines = std::vector<std::string>;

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

// A write that fails in a way that may pass (here the disk is full: the database may not grow
// past a page limit) is tried again at the next ticks, a bounded number of times. The cycle runs
// on the test's thread, so that the limit is set on the connection the writes use.
struct LogicOnThisThread {
  LogicOnThisThread(CloudServer& server, const char* dbName)
      : db(std::make_shared<kel::LocalFixtureDB>(FreshDbPath(dbName))),
        logic(&manager, QString::fromStdString("https://" + server.Host().AsNarrow() + "/"), db) {
    logic.SetPagePause(std::chrono::milliseconds(0));
    QObject::connect(&logic, &kel::CloudSyncLogic::InSync, [this] { ++inSync; });
    QObject::connect(&tick, &QTimer::timeout, &logic, &kel::CloudSyncLogic::DoSync);
  }
  bool Has(int id) {
    bool exists = false;
    return db->HasFixtureId(id, exists) && exists;
  }
  // Lets the database grow by at most `pages` pages on this thread's connection.
  void LimitGrowth(int pages) {
    QSqlQuery query(db->GetDatabase());
    ASSERT_TRUE(query.exec("pragma page_count") && query.next());
    const int count = query.value(0).toInt();
    query.finish();
    ASSERT_TRUE(query.exec(QString("pragma max_page_count = %1").arg(count + pages)));
  }
  // Runs one cycle (and the cycles that follow a page at once) to its end.
  void Cycle() {
    logic.DoSync();
    ASSERT_TRUE(WaitFor([&] { return logic.State() == 6; }));
  }

  QNetworkAccessManager manager;
  std::shared_ptr<kel::LocalFixtureDB> db;
  kel::CloudSyncLogic logic;
  QTimer tick;
  int inSync = 0;
};

// Records 1 and 3 are small, record 2 needs more room than the page limit leaves; it names the
// manufacturer given (which the server may lack).
void ServeABigRecordBetweenTwoSmallOnes(CloudServer& server, int bigManufacturer = 1) {
  server.Ok({{"manufacturers", IdNames(1, 1, "Maker")}, {"classes", IdNames(1, 1, "Class")}});
  QJsonObject big = Record(2, "Big", bigManufacturer);
  std::vector<int> modes(400, 2);
  auto bigClass = MakeClass("Big", "Acme", modes);
  const KEP::String json = kel::FixtureClassJsonText(*bigClass);
  big["GUID"] = QString::fromLatin1(bigClass->guid.AsString());
  big["Definition"] = QString::fromUtf16(json.Chars(), json.Len());
  server.Ok({{"fixtures", QJsonArray{Record(1, "One", 1), big, Record(3, "Three", 1)}}});
}

TEST(CloudSync, AWriteThatMayPassIsTriedAgainAtTheNextTicksThenPassedOver) {
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  ServeABigRecordBetweenTwoSmallOnes(server);
  LogicOnThisThread run(server, "full.db");
  ASSERT_TRUE(run.db->AddManufacturer(1, KEP::String("Maker 1")));
  ASSERT_TRUE(run.db->AddFixtureClass(1, KEP::String("Class 1")));
  run.LimitGrowth(12);
  run.tick.start(100);
  run.logic.DoSync();
  ASSERT_TRUE(WaitFor([&] { return run.inSync >= 1; }));
  EXPECT_TRUE(run.Has(1));
  EXPECT_FALSE(run.Has(2));
  EXPECT_TRUE(run.Has(3));
  const Lines lines = server.RequestLines();
  const auto tries = std::count(lines.begin(), lines.end(), "GET fixture/get?startid=0&count=20&version=0&includeDfn=1");
  EXPECT_GE(tries, kel::HeldBackRecords::kTries);
  EXPECT_LE(tries, kel::HeldBackRecords::kTries + 1);
}

TEST(CloudSync, AWriteThatMayPassIsStoredOnceItCan) {
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  ServeABigRecordBetweenTwoSmallOnes(server);
  LogicOnThisThread run(server, "full-mended.db");
  ASSERT_TRUE(run.db->AddManufacturer(1, KEP::String("Maker 1")));
  ASSERT_TRUE(run.db->AddFixtureClass(1, KEP::String("Class 1")));
  run.LimitGrowth(12);
  run.logic.DoSync();
  ASSERT_TRUE(WaitFor([&] {
    const Lines lines = server.RequestLines();
    return std::count(lines.begin(), lines.end(), "GET fixture/get?startid=0&count=20&version=0&includeDfn=1") >= 1 &&
           run.logic.State() == 6;
  }));
  EXPECT_FALSE(run.Has(2));
  EXPECT_EQ(run.inSync, 0);
  run.LimitGrowth(100000);
  run.tick.start(100);
  ASSERT_TRUE(WaitFor([&] { return run.inSync >= 1; }));
  EXPECT_TRUE(run.Has(1) && run.Has(2) && run.Has(3));
}

// The request that asks again for record 2 (mark 2), passed over for its manufacturer.
const std::string kAskForTwoAgain = "GET fixture/get?startid=0&count=1&version=1&includeDfn=1";

// A record passed over for its manufacturer whose write fails in a way that may pass once it is
// asked for again is tried a bounded number of times, although every cycle ends with an empty
// page, and the synchronisation goes on without it.
TEST(CloudSync, ARecordAskedForAgainWhoseWriteMayPassIsTriedABoundedNumberOfTimes) {
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  ServeABigRecordBetweenTwoSmallOnes(server, 7);
  LogicOnThisThread run(server, "full-asked-again.db");
  ASSERT_TRUE(run.db->AddManufacturer(1, KEP::String("Maker 1")));
  ASSERT_TRUE(run.db->AddFixtureClass(1, KEP::String("Class 1")));
  // Record 2 is passed over at once: the server lacks its manufacturer.
  run.logic.SetManufacturerWait(std::chrono::milliseconds(0));
  run.Cycle();
  ASSERT_TRUE(run.Has(1) && run.Has(3) && !run.Has(2));
  ASSERT_EQ(run.inSync, 1);

  // Its manufacturer arrives while the disk is full.
  run.LimitGrowth(4);
  server.Ok({{"manufacturers", IdNames(7, 7, "Maker")}});
  // Counted in cycles that end with an empty page, not in time: a slow machine (a sanitizer build)
  // runs fewer cycles in a given time, and the count of tries is about cycles.
  const int cycles = 12;
  run.tick.start(100);
  const bool ran = WaitFor([&] { return run.inSync >= 1 + cycles; }, std::chrono::seconds(120));
  run.tick.stop();
  EXPECT_TRUE(ran) << "the cycles end with an empty page (" << run.inSync - 1 << " of " << cycles << ")";
  bool heldSeven = false;
  EXPECT_TRUE(run.db->Impl().HasManufacturerId(7, heldSeven) && heldSeven);
  const Lines lines = server.RequestLines();
  const auto tries = std::count(lines.begin(), lines.end(), kAskForTwoAgain);
  std::printf("[ measured ] record 2 asked for again %ld times in %d cycles that ended in step\n",
              static_cast<long>(tries), run.inSync - 1);
  EXPECT_EQ(tries, kel::HeldBackRecords::kTries) << "asked for again at every tick";
  EXPECT_FALSE(run.Has(2));
}

// Makes every commit of a transaction in which `event` happens fail: the trigger breaks a foreign
// key that is checked at the commit. Dropped by LetCommitsPass.
void FailCommitsOn(LogicOnThisThread& run, const char* event) {
  QSqlQuery query(run.db->GetDatabase());
  ASSERT_TRUE(query.exec("create table if not exists commit_parent (id integer primary key)"));
  ASSERT_TRUE(query.exec(
      "create table if not exists commit_child (parent int references commit_parent(id) deferrable "
      "initially deferred)"));
  ASSERT_TRUE(query.exec(QString("create trigger fail_commit after %1 begin insert into commit_child "
                                 "values (1); end")
                             .arg(event)));
}

void LetCommitsPass(LogicOnThisThread& run) {
  QSqlQuery query(run.db->GetDatabase());
  ASSERT_TRUE(query.exec("drop trigger fail_commit"));
}

// Records 1 and 3 under manufacturer 1, record 2 under manufacturer 7, which the server lacks.
void ServeTwoUnderAMissingManufacturer(CloudServer& server) {
  server.Ok({{"manufacturers", IdNames(1, 1, "Maker")}, {"classes", IdNames(1, 1, "Class")}});
  server.Ok({{"fixtures", QJsonArray{Record(1, "One", 1), Record(2, "Two", 7), Record(3, "Three", 1)}}});
}

// The page that passes record 2 over once its wait is up fails to commit: the record is no more
// passed over than the page is written, and the page read again passes it over at once, without
// a new wait.
TEST(CloudSync, APageWhoseCommitFailsAfterAPassOverCostsTheRecordNoNewWait) {
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  ServeTwoUnderAMissingManufacturer(server);
  LogicOnThisThread run(server, "failed-commit-pass.db");
  const std::chrono::milliseconds wait(300);
  run.logic.SetManufacturerWait(wait);
  run.Cycle();
  ASSERT_TRUE(run.Has(1));
  ASSERT_FALSE(run.Has(3)) << "the page stops before record 2 while it waits";

  FailCommitsOn(run, "insert on passed_over");
  Pump(wait + std::chrono::milliseconds(50));
  run.Cycle();
  EXPECT_FALSE(run.Has(3)) << "the page was committed";
  EXPECT_THAT(run.db->Impl().ReadPassedOver(), ::testing::Optional(::testing::IsEmpty()));

  LetCommitsPass(run);
  run.Cycle();
  EXPECT_TRUE(run.Has(3)) << "record 2 waits for its manufacturer anew after a page rolled back";
  EXPECT_EQ(run.inSync, 1);
  const std::optional<std::vector<kel::PassedOverRow>> passed = run.db->Impl().ReadPassedOver();
  ASSERT_TRUE(passed);
  ASSERT_EQ(passed->size(), 1u);
  EXPECT_EQ(passed->front().id, 2);
}

// Record 2, asked for again once its manufacturer came, is written but the commit fails: it stays
// held back and is asked for again at the next cycle. A commit that fails is a try of the record:
// after one failure it is stored at the next cycle; while they keep failing it is asked for its
// tries' worth of times, then left until the next start (its row kept for it).
TEST(CloudSync, ARecordAskedForAgainWhoseCommitFailsIsStillHeldBack) {
  struct Case {
    int failingCycles;
    long asks;
    bool stored;
  };
  const int tries = kel::HeldBackRecords::kTries;
  for (const Case& c : {Case{1, 2, true}, Case{tries + 2, tries, false}}) {
    SCOPED_TRACE(testing::Message() << c.failingCycles << " cycles whose commits fail");
    CloudServer server;
    ASSERT_TRUE(server.Ok());
    ServeTwoUnderAMissingManufacturer(server);
    LogicOnThisThread run(server, "failed-commit-again.db");
    run.logic.SetManufacturerWait(std::chrono::milliseconds(0));
    run.Cycle();
    ASSERT_TRUE(run.Has(1) && run.Has(3) && !run.Has(2));

    FailCommitsOn(run, "delete on passed_over");
    server.Ok({{"manufacturers", IdNames(7, 7, "Maker")}});
    for (int cycle = 0; cycle < c.failingCycles; ++cycle) run.Cycle();
    EXPECT_FALSE(run.Has(2)) << "the write was committed";
    LetCommitsPass(run);
    run.Cycle();
    const Lines lines = server.RequestLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kAskForTwoAgain), c.asks);
    EXPECT_EQ(run.Has(2), c.stored) << "record 2 was forgotten when its commit failed";
    EXPECT_THAT(run.db->Impl().ReadPassedOver(), ::testing::Optional(::testing::SizeIs(c.stored ? 0 : 1)));
  }
}

// Counts the cycles (each begins with "manufacturer/version") of `run` until a while after it is
// in step: one per tick, besides the few that follow at once a page that moved the mark.
void ExpectOneCyclePerTick(CloudServer& server, SyncRun& run, std::chrono::milliseconds tick) {
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitFor([&] { return run.inSync >= 1; }, std::chrono::seconds(20)));
  Pump(std::chrono::milliseconds(1500));
  const auto elapsed = std::chrono::steady_clock::now() - started;
  const Lines lines = server.RequestLines();
  const auto cycles = std::count(lines.begin(), lines.end(), "GET manufacturer/version");
  EXPECT_LE(cycles, elapsed / tick + 4) << cycles << " cycles";
}

// A record whose "VersionMod" is not a string cannot move the mark by itself: it is passed over
// and the client neither asks in a tight loop nor misses "in sync".
TEST(CloudSync, ARecordWithANumericMarkCostsAtMostOneCyclePerTick) {
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  server.Ok({{"manufacturers", IdNames(1, 1, "Maker")}, {"classes", IdNames(1, 1, "Class")}});
  QJsonObject numeric = Record(2, "Numeric mark", 1);
  numeric["VersionModSent"] = 2;
  server.Ok({{"fixtures", QJsonArray{Record(1, "One", 1), numeric}}});
  const std::chrono::milliseconds tick(200);
  SyncRun run(server, "numeric-mark.db", tick);
  run.client->StartSync();
  ExpectOneCyclePerTick(server, run, tick);
  EXPECT_TRUE(run.Has(1));
  EXPECT_FALSE(run.Has(2));
}

// A mark beyond the 32-bit range is refused as malformed, not clamped and stored: the mark of the
// records after it still works, and a later change on the server arrives.
TEST(CloudSync, AnOutOfRangeMarkIsMalformedAndLaterChangesStillArrive) {
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  server.Ok({{"manufacturers", IdNames(1, 1, "Maker")}, {"classes", IdNames(1, 1, "Class")}});
  QJsonObject huge = Record(2, "Huge mark", 1);
  huge["VersionModSent"] = "99999999999";
  server.Ok({{"fixtures", QJsonArray{Record(1, "One", 1), huge, Record(3, "Three", 1)}}});
  const std::chrono::milliseconds tick(200);
  SyncRun run(server, "huge-mark.db", tick);
  run.client->StartSync();
  ExpectOneCyclePerTick(server, run, tick);
  EXPECT_TRUE(run.Has(1) && run.Has(3));
  EXPECT_FALSE(run.Has(2));
  server.Ok({{"fixtures", QJsonArray{Record(4, "Four", 1)}}});
  EXPECT_TRUE(WaitFor([&] { return run.Has(4); }));
}

// The server's "fixture/version" number means nothing to the client: the records of a page are
// passed over by their own marks, whatever the server answers there. Each test runs against the
// server's highest mark, against 0 and against a number far above every mark.
class CloudSyncWhateverTheFixtureVersion : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Ok());
    if (GetParam() != nullptr) server.Ok({{"fixture_version", GetParam()}});
    server.Ok({{"manufacturers", IdNames(1, 1, "Maker")}, {"classes", IdNames(1, 1, "Class")}});
  }
  std::string Answer() const { return GetParam() != nullptr ? GetParam() : "the highest mark"; }

  CloudServer server;
};

std::string PageAfter(std::int64_t version) {
  return "GET fixture/get?startid=0&count=20&version=" + std::to_string(version) + "&includeDfn=1";
}

// Every fixture page was asked for once, but the last one (the client is in step and asks after
// its mark at each tick), and `again`, the page after the mark `again`, whose records' marks
// cannot be read (asked once a tick).
void ExpectNoPageAskedAgain(const Lines& lines, std::int64_t last, std::int64_t again = -1) {
  std::map<std::string, int> pages;
  for (const std::string& line : lines) {
    if (line.rfind("GET fixture/get?", 0) == 0) ++pages[line];
  }
  for (const auto& [page, count] : pages) {
    if (page == PageAfter(last) || page == PageAfter(again)) continue;
    EXPECT_EQ(count, 1) << page;
  }
  EXPECT_GE(pages[PageAfter(last)], 1);
}

// Record 2 of the page [1, 2, 3] is refused by the local database for good: it is passed over,
// the records after it are stored, the synchronisation comes into step, and a later change on the
// server still arrives.
void ExpectPassedOver(CloudServer& server, SyncRun& run, std::chrono::milliseconds tick) {
  run.client->StartSync();
  ExpectOneCyclePerTick(server, run, tick);
  EXPECT_TRUE(run.Has(1));
  EXPECT_FALSE(run.Has(2));
  EXPECT_TRUE(run.Has(3)) << "one refused record holds back the ones after it";
  ExpectNoPageAskedAgain(server.RequestLines(), 3);
  server.Ok({{"fixtures", QJsonArray{Record(4, "Four", 1)}}});
  EXPECT_TRUE(WaitFor([&] { return run.Has(4); }, std::chrono::seconds(5)));
}

TEST_P(CloudSyncWhateverTheFixtureVersion, ARecordTheDatabaseRefusesIsPassedOverAndTheRestStored) {
  server.Ok({{"fixtures", QJsonArray{Record(1, "One", 1), Record(2, "Two", 1), Record(3, "Three", 1)}}});
  const std::chrono::milliseconds tick(200);
  SyncRun run(server, "refused.db", tick);
  ASSERT_TRUE(RunSql(run.db->GetDatabase().databaseName(),
                     "create trigger no_two before insert on fixture when new.id = 2 "
                     "begin select raise(abort, 'refused'); end"));
  ExpectPassedOver(server, run, tick);
}

// The same when the fixture row is written but one of its mode rows is refused: its writes are
// rolled back, nothing of it is left, and the records after it are stored.
TEST_P(CloudSyncWhateverTheFixtureVersion, ARecordWhoseModeRowsAreRefusedIsPassedOverWhole) {
  server.Ok({{"fixtures", QJsonArray{Record(1, "One", 1), Record(2, "Two", 1), Record(3, "Three", 1)}}});
  const std::chrono::milliseconds tick(200);
  SyncRun run(server, "modes.db", tick);
  const QString path = run.db->GetDatabase().databaseName();
  ASSERT_TRUE(RunSql(path, "create trigger no_modes before insert on modes when new.fixture_id = 2 "
                           "begin select raise(abort, 'refused'); end"));
  ExpectPassedOver(server, run, tick);
  QSqlQuery modes(run.db->GetDatabase());
  ASSERT_TRUE(modes.exec("select count(*) from modes where fixture_id = 2") && modes.next());
  EXPECT_EQ(modes.value(0).toInt(), 0);
}

// Malformed records, each logged and passed over. Those whose mark can be read pass the mark
// themselves; the others are passed by the marks of the good records after them.
struct Malformed {
  const char* what;
  int id;  // the id the record would be stored under
  std::function<void(QJsonObject&)> spoil;
};

const Malformed kMalformed[] = {
    {"no name", 101, [](QJsonObject& r) { r.remove("Name"); }},
    {"an empty GUID", 102, [](QJsonObject& r) { r["GUID"] = ""; }},
    {"a GUID that is not one", 103, [](QJsonObject& r) { r["GUID"] = "not-a-guid"; }},
    {"the ID 0", 0, [](QJsonObject& r) { r["ID"] = "0"; }},
    {"a negative ID", -4, [](QJsonObject& r) { r["ID"] = "-4"; }},
    {"a numeric mark", 106, [](QJsonObject& r) { r["VersionModSent"] = 7; }},
    {"a mark beyond 32 bits", 107, [](QJsonObject& r) { r["VersionModSent"] = "99999999999"; }},
    {"a null mark", 108, [](QJsonObject& r) { r["VersionModSent"] = QJsonValue(); }},
};

TEST_P(CloudSyncWhateverTheFixtureVersion, MalformedRecordsArePassedOverAndNoGoodOneIsSkipped) {
  // Marks 1-16: a good record before each malformed one; 17-20 good, so that the first page ends
  // on a readable mark; 21-25 good and 26 a record whose mark cannot be read, ending the last page.
  QJsonArray records;
  int good = 0;
  for (const Malformed& bad : kMalformed) {
    records.append(Record(++good, "Good", 1));
    QJsonObject record = Record(bad.id, bad.what, 1);
    bad.spoil(record);
    records.append(record);
  }
  while (good < 17) records.append(Record(++good, "Good", 1));
  QJsonObject last = Record(200, "Unreadable mark", 1);
  last["VersionModSent"] = "mark";
  records.append(last);
  server.Ok({{"fixtures", records}});
  const std::chrono::milliseconds tick(200);
  SyncRun run(server, "malformed.db", tick);
  run.client->StartSync();
  ASSERT_TRUE(WaitFor([&] { return run.inSync >= 1; }, std::chrono::seconds(10)));

  // A while in step: how often the client asks.
  const std::size_t before = server.RequestLines().size();
  const auto started = std::chrono::steady_clock::now();
  Pump(std::chrono::milliseconds(2000));
  const double ticks = (std::chrono::steady_clock::now() - started) / tick;
  const Lines lines = server.RequestLines();
  const Lines inStep(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
  const auto pages = std::count_if(inStep.begin(), inStep.end(),
                                   [](const std::string& line) { return line.rfind("GET fixture/get?", 0) == 0; });
  std::printf("[ measured ] fixture/version answering %s: %zu requests in %.1f ticks of %lld ms "
              "(%.2f a tick, %.2f fixture pages a tick)\n",
              Answer().c_str(), inStep.size(), ticks, static_cast<long long>(tick.count()), inStep.size() / ticks,
              pages / ticks);
  EXPECT_LE(static_cast<double>(inStep.size()), 4 * (ticks + 1)) << "four requests a cycle, one cycle a tick";

  for (int id = 1; id <= good; ++id) EXPECT_TRUE(run.Has(id)) << id;
  for (const Malformed& bad : kMalformed) EXPECT_FALSE(run.Has(bad.id)) << bad.what;
  EXPECT_FALSE(run.Has(200));
  // Mark 25 is the last readable one: the page after it holds only record 26, asked once a tick.
  ExpectNoPageAskedAgain(lines, 25);
  server.Ok({{"fixtures", QJsonArray{Record(300, "Later", 1)}}});
  EXPECT_TRUE(WaitFor([&] { return run.Has(300); }, std::chrono::seconds(5)));
}

INSTANTIATE_TEST_SUITE_P(Answers, CloudSyncWhateverTheFixtureVersion,
                         ::testing::Values(nullptr, "0", "2000000000"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param == nullptr ? "HighestMark" : info.param[0] == '0'
                                                                                          ? "Zero"
                                                                                          : "FarAboveEveryMark");
                         });

// The text as a JSON writer puts it between quotes, with the first `from` in it made `to`, as the
// hexadecimal digits of the cloud stand-in's "Raw".
QString RawText(const QString& text, const QByteArray& from, const QByteArray& to) {
  QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  json = json.mid(2, json.size() - 4);
  const int at = json.indexOf(from);
  EXPECT_GE(at, 0) << from.toStdString();
  json.replace(at, from.size(), to);
  return QString::fromLatin1(json.toHex());
}

QString StoredText(SyncRun& run, const QString& query) {
  QSqlQuery select(run.db->GetDatabase());
  return select.exec(query) && select.next() ? select.value(0).toString() : QString();
}

// Bytes that are not UTF-8 (here the Latin-1 form of "Lumi\u00e8re") in one record's text, as a
// server whose database keeps a text in another encoding sends them: a name is stored with U+FFFD
// in their place, a fixture whose definition holds them fails alone. Either way the rest of the
// page is stored, the client comes into step, no page is asked for again, and the record the
// server then mends arrives.
struct NotUtf8 {
  const char* name;
  const char* what;
  // Spoils fixture 25 of the server's 40, or the manufacturer they name.
  std::function<void(CloudServer&, QJsonObject& fixture25)> spoil;
  // Whether fixture 25 is stored (it is mended on the server after the first run in step).
  bool fixture25Stored;
  // What the local copy holds in place of the spoiled text, when it is stored.
  const char* storedQuery;
  const char* storedText;
};

const NotUtf8 kNotUtf8[] = {
    {"FixtureName", "a fixture's name",
     [](CloudServer&, QJsonObject& fixture) {
       fixture["Raw"] = QJsonObject{{"Name", RawText(fixture["Name"].toString(), "Lumiere", "Lumi\xE8re")}};
     },
     true, "select name from fixture where id = 25", "Lumi\uFFFDre 25"},
    {"FixtureDefinition", "a fixture's definition",
     [](CloudServer&, QJsonObject& fixture) {
       fixture["Raw"] =
           QJsonObject{{"Definition", RawText(fixture["Definition"].toString(), "Lumiere", "Lumi\xE8re")}};
     },
     false, nullptr, nullptr},
    {"FixtureNameWithTheWordError", "a fixture's name that also holds the word ERROR",
     [](CloudServer&, QJsonObject& fixture) {
       fixture["Raw"] =
           QJsonObject{{"Name", RawText(fixture["Name"].toString(), "Lumiere", "TERROR Lumi\xE8re")}};
     },
     true, "select name from fixture where id = 25", "TERROR Lumi\uFFFDre 25"},
    {"ManufacturerName", "a manufacturer's name",
     [](CloudServer& server, QJsonObject&) {
       server.Ok({{"manufacturers",
                   QJsonArray{QJsonArray{
                       1, QJsonObject{{"Raw", RawText("Lumiere Lighting", "Lumiere", "Lumi\xE8re")}}}}}});
     },
     true, "select name from manufacturer where id = 1", "Lumi\uFFFDre Lighting"},
};

void PrintTo(const NotUtf8& row, std::ostream* out) { *out << row.what; }

class CloudSyncNotUtf8 : public ::testing::TestWithParam<NotUtf8> {};

TEST_P(CloudSyncNotUtf8, OneRecordsBytesStopNoPage) {
  const NotUtf8& row = GetParam();
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  server.Ok({{"manufacturers", IdNames(1, 1, "Maker")}, {"classes", IdNames(1, 1, "Class")}});
  QJsonArray fixtures;
  for (int id = 1; id <= 40; ++id) fixtures.append(Record(id, id == 25 ? "Lumiere 25" : "Fixture", 1));
  QJsonObject fixture25 = fixtures[24].toObject();
  row.spoil(server, fixture25);
  fixtures[24] = fixture25;
  server.Ok({{"fixtures", fixtures}});
  const std::chrono::milliseconds tick(200);
  SyncRun run(server, "not-utf8.db", tick);
  const auto started = std::chrono::steady_clock::now();
  run.client->StartSync();

  const bool inStep = WaitFor([&] { return run.inSync >= 1; }, std::chrono::seconds(10));
  const auto inStepAfter = std::chrono::steady_clock::now() - started;
  Pump(std::chrono::milliseconds(1500));
  const Lines lines = server.RequestLines();
  const auto pages = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("GET fixture/get?", 0) == 0;
  });
  const double ticks = (std::chrono::steady_clock::now() - started) / tick;
  std::printf(
      "[ measured ] bytes that are not UTF-8 in %s: the server holds %d fixtures, the local copy %zu; %s "
      "after %lld ms; %ld fixture pages asked in %.1f ticks\n",
      row.what, server.State()["fixtures"].toInt(), run.Guids().size(), inStep ? "in step" : "not in step",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(inStepAfter).count()),
      static_cast<long>(pages), ticks);
  ASSERT_TRUE(inStep);
  EXPECT_EQ(run.Guids().size(), row.fixture25Stored ? 40u : 39u);
  EXPECT_EQ(run.Has(25), row.fixture25Stored);
  if (row.storedQuery != nullptr) {
    EXPECT_EQ(StoredText(run, row.storedQuery).toStdString(), row.storedText);
  }
  ExpectNoPageAskedAgain(lines, 40);

  fixture25.remove("Raw");
  fixture25["Name"] = "Lumi\u00E8re 25";
  server.Ok({{"fixtures", QJsonArray{fixture25}}});
  EXPECT_TRUE(
      WaitFor([&] { return StoredText(run, "select name from fixture where id = 25") == "Lumi\u00E8re 25"; },
              std::chrono::seconds(5)));
}

INSTANTIATE_TEST_SUITE_P(Places, CloudSyncNotUtf8, ::testing::ValuesIn(kNotUtf8),
                         [](const ::testing::TestParamInfo<NotUtf8>& info) { return info.param.name; });

// A byte that is not UTF-8 in the ID of a manufacturer or a fixture class makes that record
// malformed alone, as in a fixture: it is not stored under the number its text begins with (the ID
// "1\xE92" is no record 1), and the rest of its page and the fixtures after it are stored.
struct IdNotUtf8 {
  const char* name;
  // The stand-in's command and the local table of the records.
  const char* command;
  const char* table;
};

const IdNotUtf8 kIdNotUtf8[] = {{"Manufacturer", "manufacturers", "manufacturer"},
                                {"FixtureClass", "classes", "fixtureclass"}};

void PrintTo(const IdNotUtf8& row, std::ostream* out) { *out << row.name; }

class CloudSyncIdNotUtf8 : public ::testing::TestWithParam<IdNotUtf8> {};

TEST_P(CloudSyncIdNotUtf8, MakesItsRecordMalformedAlone) {
  const IdNotUtf8& row = GetParam();
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  // Records 12 to 20, the ID of 12 sent as "1\xE92"; the other kind has record 13 alone.
  const QString spoiltId = QString::fromLatin1(QByteArray("1\xE9" "2").toHex());
  QJsonArray spoilt{QJsonArray{12, "Record 12", QJsonObject{{"ID", spoiltId}}}};
  for (const QJsonValue& record : IdNames(13, 20, "Record")) spoilt.append(record);
  const bool manufacturers = std::string(row.command) == "manufacturers";
  server.Ok({{"manufacturers", manufacturers ? spoilt : IdNames(13, 13, "Maker")},
             {"classes", manufacturers ? IdNames(13, 13, "Class") : spoilt}});
  QJsonArray fixtures;
  for (int id = 1; id <= 5; ++id) fixtures.append(Record(id, "Fixture", 13));
  server.Ok({{"fixtures", fixtures}});
  SyncRun run(server, "id-not-utf8.db", std::chrono::milliseconds(200));
  run.client->StartSync();

  ASSERT_TRUE(WaitFor([&] { return run.inSync >= 1; }, std::chrono::seconds(10)));
  const QString table = QString::fromLatin1(row.table);
  EXPECT_EQ(StoredText(run, "select count(*) from " + table + " where id = 1").toStdString(), "0")
      << "stored as " << StoredText(run, "select name from " + table + " where id = 1").toStdString();
  EXPECT_EQ(StoredText(run, "select count(*) from " + table + " where id = 12").toStdString(), "0");
  EXPECT_EQ(StoredText(run, "select count(*) from " + table + " where id between 13 and 20").toStdString(), "8");
  EXPECT_EQ(run.Guids().size(), 5u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CloudSyncIdNotUtf8, ::testing::ValuesIn(kIdNotUtf8),
                         [](const ::testing::TestParamInfo<IdNotUtf8>& info) { return info.param.name; });

// Fixtures whose manufacturer the local copy lacks when they arrive: the page stops before them,
// the manufacturer is asked for by its id, and they are stored in a later cycle. Each case ends
// with every fixture of the server stored locally.
struct LateManufacturer {
  const char* name;
  // The server's manufacturers and fixtures before the change (the client gets into step first).
  std::function<void(CloudServer&)> before;
  // The change, made while the client synchronises.
  std::function<void(CloudServer&, SyncRun&)> change;
};

QJsonArray Records(int first, int count, const std::function<int(int)>& manufacturerOf) {
  QJsonArray records;
  for (int id = first; id < first + count; ++id) records.append(Record(id, "Fixture", manufacturerOf(id)));
  return records;
}

int CyclesAsked(CloudServer& server) {
  const Lines lines = server.RequestLines();
  return static_cast<int>(std::count(lines.begin(), lines.end(), "GET manufacturer/version"));
}

const LateManufacturer kLateManufacturers[] = {
    {"BurstWhileAPageIsOnItsWay",
     [](CloudServer& server) {
       server.Ok({{"manufacturers", IdNames(1, 1, "Maker")}, {"fixtures", Records(1, 30, [](int) { return 1; })}});
     },
     [](CloudServer& server, SyncRun&) {
       // A second manufacturer, ten fixtures under it and ten under the first, added just before
       // the server answers the next fixture page.
       QJsonArray burst = Records(31, 10, [](int) { return 2; });
       for (const QJsonValue& record : Records(41, 10, [](int) { return 1; })) burst.append(record);
       server.Ok({{"on_request", QJsonObject{{"fixture/get", QJsonObject{{"manufacturers", IdNames(2, 2, "Maker")},
                                                                          {"fixtures", burst}}}}}});
     }},
    {"BurstJustAfterTheManufacturerRequest",
     [](CloudServer& server) {
       server.Ok({{"manufacturers", IdNames(1, 1, "Maker")}, {"fixtures", Records(1, 30, [](int) { return 1; })}});
     },
     [](CloudServer& server, SyncRun&) {
       // 120 fixtures, 50 of them under a new manufacturer, spread over six pages.
       const QJsonArray burst = Records(31, 120, [](int id) { return id % 12 < 5 ? 2 : 1; });
       server.Ok({{"on_request", QJsonObject{{"fixtureclass/version",
                                              QJsonObject{{"manufacturers", IdNames(2, 2, "Maker")},
                                                          {"fixtures", burst}}}}}});
     }},
    {"AManufacturerWithALowerId",
     [](CloudServer& server) {
       server.Ok({{"manufacturers", QJsonArray{QJsonArray{1, "Maker 1"}, QJsonArray{3, "Maker 3"}}},
                  {"fixtures", Records(1, 10, [](int id) { return id % 2 == 0 ? 1 : 3; })}});
     },
     [](CloudServer& server, SyncRun&) {
       server.Ok({{"manufacturers", IdNames(2, 2, "Maker")}, {"fixtures", Records(11, 5, [](int) { return 2; })}});
     }},
    {"AManufacturerThatReachesTheServerACycleLate",
     [](CloudServer& server) {
       server.Ok({{"manufacturers", IdNames(1, 1, "Maker")}, {"fixtures", Records(1, 5, [](int) { return 1; })}});
     },
     [](CloudServer& server, SyncRun&) {
       server.Ok({{"fixtures", Records(6, 5, [](int id) { return id < 8 ? 1 : 2; })}});
       const int cycles = CyclesAsked(server);
       ASSERT_TRUE(WaitFor([&] { return CyclesAsked(server) >= cycles + 2; }, std::chrono::seconds(5)));
       server.Ok({{"manufacturers", IdNames(2, 2, "Maker")}});
     }},
};

void PrintTo(const LateManufacturer& lateCase, std::ostream* out) { *out << lateCase.name; }

class CloudSyncLateManufacturer : public ::testing::TestWithParam<LateManufacturer> {};

TEST_P(CloudSyncLateManufacturer, EveryFixtureOfTheServerIsStored) {
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  server.Ok({{"classes", IdNames(1, 1, "Class")}});
  GetParam().before(server);
  SyncRun run(server, "late.db", std::chrono::milliseconds(200));
  run.client->StartSync();
  ASSERT_TRUE(WaitFor([&] { return run.inSync >= 1; }));
  const auto serverGuids = [&] {
    std::set<std::string> guids;
    for (const QJsonValue& guid : server.State()["guids"].toArray()) guids.insert(guid.toString().toStdString());
    return guids;
  };
  const std::size_t heldBefore = serverGuids().size();
  const int before = run.inSync;
  GetParam().change(server, run);

  // Every change adds fixtures to the server, some only when the client next asks for a page or a
  // version: a cycle that ends before they are added is in sync with the server as it was then.
  WaitFor([&] { return run.inSync > before && serverGuids().size() > heldBefore && run.Guids() == serverGuids(); },
          std::chrono::seconds(15));
  const std::size_t local = run.Guids().size();
  const std::size_t held = serverGuids().size();
  std::printf("[ measured ] %s: the server holds %zu fixtures, the local copy %zu\n", GetParam().name, held, local);
  EXPECT_EQ(run.Guids(), serverGuids());
}

INSTANTIATE_TEST_SUITE_P(Cases, CloudSyncLateManufacturer, ::testing::ValuesIn(kLateManufacturers),
                         [](const ::testing::TestParamInfo<LateManufacturer>& info) { return info.param.name; });

// A manufacturer the server never sends holds its fixtures back for a bounded time only: then
// the record is logged and passed over, and the records after it are stored.
TEST(CloudSync, AFixtureWhoseManufacturerNeverArrivesIsPassedOverAfterTheWait) {
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  server.Ok({{"manufacturers", IdNames(1, 1, "Maker")}, {"classes", IdNames(1, 1, "Class")}});
  server.Ok({{"fixtures", QJsonArray{Record(1, "One", 1), Record(2, "Two", 9), Record(3, "Three", 1)}}});
  SyncRun run(server, "never.db", std::chrono::milliseconds(200));
  const std::chrono::milliseconds wait(1500);
  run.client->SetManufacturerWait(wait);
  const auto started = std::chrono::steady_clock::now();
  run.client->StartSync();
  ASSERT_TRUE(WaitFor([&] { return run.Has(1); }));
  ASSERT_TRUE(WaitFor([&] { return run.inSync >= 1; }));
  EXPECT_GE(std::chrono::steady_clock::now() - started, wait) << "passed over before the wait was up";
  EXPECT_TRUE(run.Has(1) && run.Has(3));
  EXPECT_FALSE(run.Has(2));
  const Lines lines = server.RequestLines();
  EXPECT_GE(std::count(lines.begin(), lines.end(), "GET manufacturer/get?startid=9&count=1"), 2);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), PageAfter(0)), 1);
}

// A local mark ahead of the server's (a database file from elsewhere, or a server restored from
// an older copy) is left as it is: the client asks after it and rewrites no mark.
TEST(CloudSync, ALocalMarkAheadOfTheServersIsLeftAlone) {
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  server.Ok({{"manufacturers", IdNames(1, 1, "Maker")}, {"classes", IdNames(1, 1, "Class")}});
  QJsonArray records;
  for (int id = 1; id <= 25; ++id) records.append(Record(id, "Fixture", 1));
  server.Ok({{"fixtures", records}});
  const std::chrono::milliseconds tick(200);
  SyncRun run(server, "ahead.db", tick);
  ASSERT_TRUE(run.db->AddManufacturer(1, KEP::String("Maker 1")));
  auto local = MakeClass("Kept", "Maker 1", {1});
  ASSERT_TRUE(run.db->InsertFixture(RecordFor(*local, 100, 1, 7)));
  const QString path = run.db->GetDatabase().databaseName();
  ASSERT_TRUE(RunSql(path, "update fixture set modver = 4294967301 where id = 100"));  // 2^32 + 5

  run.client->StartSync();
  ExpectOneCyclePerTick(server, run, tick);
  ExpectNoPageAskedAgain(server.RequestLines(), 4294967301);
  std::int64_t mark = 0;
  ASSERT_TRUE(run.db->MaxModVersion(mark));
  EXPECT_EQ(mark, 4294967301);
  EXPECT_TRUE(run.Has(100));
}

// A path that goes silent: every request ends within the bound as a network error, the
// connection is shown down, and once the server answers again a new cycle brings the copy into
// step.
TEST(CloudSync, ASilentServerEndsTheRequestAsANetworkErrorAndTheNextTickStartsAgain) {
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  server.Ok({{"manufacturers", IdNames(1, 1, "Maker")}, {"classes", IdNames(1, 1, "Class")}});
  server.Ok({{"fixtures", QJsonArray{Record(1, "One", 1)}}});
  server.Ok({{"faults", QJsonObject{{"fixture/get", "silent"}}}});
  SyncRun run(server, "silent.db", std::chrono::milliseconds(200));
  run.client->SetRequestTimeout(std::chrono::milliseconds(500));
  run.client->StartSync();
  ASSERT_TRUE(WaitFor([&] { return !run.watch.empty() && !run.watch.back(); }, std::chrono::seconds(10)));
  EXPECT_EQ(run.inSync, 0);
  server.Ok({{"faults", QJsonObject{}}});
  ASSERT_TRUE(WaitFor([&] { return run.inSync >= 1; }, std::chrono::seconds(10)));
  EXPECT_TRUE(run.watch.back());
  EXPECT_TRUE(run.Has(1));
}

// A cycle that stored records says so, so that a browser can follow the library.
TEST(CloudSync, ACycleThatStoresOrRemovesRecordsSaysTheLibraryChanged) {
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  server.Ok({{"manufacturers", IdNames(1, 1, "Maker")}, {"classes", IdNames(1, 1, "Class")}});
  const QJsonObject one = Record(1, "One", 1);
  server.Ok({{"fixtures", QJsonArray{one}}});
  SyncRun run(server, "changed.db", std::chrono::milliseconds(200));
  int changed = 0;
  QObject::connect(run.client.get(), &kel::CloudDB::LibraryChanged, [&] { ++changed; });
  run.client->StartSync();
  ASSERT_TRUE(WaitFor([&] { return run.inSync >= 1; }));
  EXPECT_EQ(changed, 1);
  ASSERT_TRUE(WaitFor([&] { return run.inSync >= 3; }));
  EXPECT_EQ(changed, 1) << "a cycle that stored nothing changes nothing";
  server.Ok({{"remove", one["GUID"]}});
  ASSERT_TRUE(WaitFor([&] { return changed == 2; }));
  EXPECT_FALSE(run.Has(1));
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
