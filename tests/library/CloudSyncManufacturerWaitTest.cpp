// The synchronisation's wait for manufacturers that fixtures name but the local copy lacks: the
// wait ends whatever becomes of the requests for the manufacturer, belongs to the records that
// waited, and a record passed over after it is stored once its manufacturer reaches the local copy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>

#include "CloudTestSupport.h"
#include "LocalDbTestSupport.h"

namespace {

using namespace rwtest;
using Lines = std::vector<std::string>;

constexpr std::chrono::milliseconds kTick{200};
constexpr std::chrono::milliseconds kWait{1500};

// A fixture record of the stand-in under the manufacturer.
QJsonObject Fixture(int id, int manufacturer, const QString& guid, const char* name = "Fixture") {
  return {{"ID", QString::number(id)},
          {"GUID", guid},
          {"Name", name},
          {"Manufacturer", QString::number(manufacturer)},
          {"Class", "1"},
          {"Format", "0"},
          {"Version", "1"},
          {"Definition", FixtureJsonOf(name, "Acme", {1, 2})}};
}

QString NewGuid() { return QString::fromLatin1(sys::ClassId::CreateUnique().AsString()); }

// `count` fixtures from the id `first` on, each under the manufacturer that `manufacturerOf` gives.
QJsonArray Fixtures(int first, int count, const std::function<int(int)>& manufacturerOf) {
  QJsonArray records;
  for (int id = first; id < first + count; ++id) records.append(Fixture(id, manufacturerOf(id), NewGuid()));
  return records;
}

QJsonArray Manufacturers(std::initializer_list<int> ids) {
  QJsonArray rows;
  for (int id : ids) rows.append(QJsonArray{id, QString("Maker %1").arg(id)});
  return rows;
}

// The server of every case: manufacturers 1 and 20, fixtures 1-30 under them but fixture 11,
// which names the manufacturer `missing` that the server lacks. The GUID of fixture 11.
QString ServeFixtureElevenUnderAMissingManufacturer(CloudServer& server, int missing = 7) {
  const QString guid = NewGuid();
  QJsonArray records = Fixtures(1, 10, [](int) { return 1; });
  records.append(Fixture(11, missing, guid));
  for (const QJsonValue& record : Fixtures(12, 19, [](int id) { return id % 2 == 0 ? 1 : 20; }))
    records.append(record);
  server.Ok({{"manufacturers", Manufacturers({1, 20})}, {"classes", QJsonArray{QJsonArray{1, "Class 1"}}}});
  server.Ok({{"fixtures", records}});
  return guid;
}

// A client with a short tick, wait and silence bound over a local database (a fresh one unless
// given), its statements waiting `busyTimeout` for a lock another program holds.
struct WaitRun {
  explicit WaitRun(CloudServer& server, const QString& path = FreshDbPath("wait.db"),
                   std::chrono::milliseconds requestTimeout = std::chrono::milliseconds(500),
                   std::chrono::milliseconds busyTimeout = kel::kLocalDbBusyTimeout)
      : db(std::make_shared<kel::LocalFixtureDB>(path)) {
    TestApp();
    db->SetBusyTimeout(busyTimeout);
    client = std::make_unique<kel::CloudDB>(&manager, server.Host(), KEP::String(), KEP::String(), db,
                                            nullptr, kTick, std::chrono::milliseconds(0));
    client->SetManufacturerWait(kWait);
    client->SetRequestTimeout(requestTimeout);
    QObject::connect(client.get(), &kel::CloudDB::InSync, [this] { ++inSync; });
  }
  std::set<std::string> Guids() {
    std::set<std::string> guids;
    for (const sys::ClassId& guid : db->GetGuids()) guids.insert(guid.AsString());
    return guids;
  }
  // Starts the synchronisation; true once it is in step with the server but the fixture of the
  // GUID, which it passed over.
  bool PassesOver(CloudServer& server, const QString& guid) {
    client->StartSync();
    return ReachesStep(server, {guid.toStdString()});
  }
  // Whether the fixture of the GUID reaches the local copy within the time given.
  bool Receives(const QString& guid, std::chrono::milliseconds timeout) {
    return WaitFor([&] { return Guids().count(guid.toStdString()) == 1; }, timeout);
  }
  // In step with the server's fixtures but those left out, within the time given.
  bool ReachesStep(CloudServer& server, const std::set<std::string>& leftOut = {},
                   std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const int before = inSync;
    return WaitFor([&] { return inSync > before && Guids() == ServerGuids(server, leftOut); }, timeout);
  }
  static std::set<std::string> ServerGuids(CloudServer& server, const std::set<std::string>& leftOut = {}) {
    std::set<std::string> guids;
    for (const QJsonValue& guid : server.State()["guids"].toArray())
      guids.insert(guid.toString().toStdString());
    for (const std::string& guid : leftOut) guids.erase(guid);
    return guids;
  }

  QNetworkAccessManager manager;
  std::shared_ptr<kel::LocalFixtureDB> db;
  std::unique_ptr<kel::CloudDB> client;
  int inSync = 0;
};

long Count(const Lines& lines, const std::string& line) {
  return std::count(lines.begin(), lines.end(), line);
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const std::string kAskForSeven = "GET manufacturer/get?startid=7&count=1";
// The request that brings fixture 11 (mark 11) back: the page after mark 10, one record long.
const std::string kAskForElevenAgain = "GET fixture/get?startid=0&count=1&version=10&includeDfn=1";

// However the request for the missing manufacturer fails, the wait ends: fixture 11 is passed
// over and every other fixture, also those added during the wait, is stored.
class CloudSyncFailedManufacturerRequest : public ::testing::TestWithParam<const char*> {};

TEST_P(CloudSyncFailedManufacturerRequest, CostsCyclesWhileTheWaitLastsNotTheSync) {
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  const QString eleven = ServeFixtureElevenUnderAMissingManufacturer(server);
  server.Ok({{"faults", QJsonObject{{"manufacturer/get?startid=7", GetParam()}}}});
  // Ten more fixtures reach the server while the client waits.
  server.Ok(
      {{"on_request", QJsonObject{{"manufacturer/get?startid=7",
                                   QJsonObject{{"fixtures", Fixtures(31, 10, [](int) { return 1; })}}}}}});
  WaitRun run(server);
  const auto started = std::chrono::steady_clock::now();
  run.client->StartSync();

  const bool inStep = run.ReachesStep(server, {eleven.toStdString()});
  std::printf(
      "[ measured ] manufacturer request answered %s: the server holds %zu fixtures, the local copy %zu, "
      "in step after %.1f s (wait %lld ms, tick %lld ms)\n",
      GetParam(), WaitRun::ServerGuids(server).size(), run.Guids().size(), SecondsSince(started),
      static_cast<long long>(kWait.count()), static_cast<long long>(kTick.count()));
  ASSERT_TRUE(inStep) << run.Guids().size() << " fixtures stored";
  EXPECT_GE(std::chrono::steady_clock::now() - started, kWait) << "passed over before the wait was up";
  EXPECT_EQ(run.Guids().count(eleven.toStdString()), 0u);
  EXPECT_GE(Count(server.RequestLines(), kAskForSeven), 2) << "asked for at each cycle while the wait lasts";

  // Once the wait is over the manufacturer is no longer asked for at each cycle, only at the
  // growing interval of the record passed over (0.2, 0.6, 1.4 s after the pass-over): the cycle is
  // the usual one.
  server.Ok({{"clear", true}});
  Pump(std::chrono::seconds(1));
  const Lines lines = server.RequestLines();
  EXPECT_LE(Count(lines, kAskForSeven), 2) << "not at each of the five cycles";
  EXPECT_LE(lines.size(), 4 * (std::chrono::seconds(1) / kTick + 1))
      << "four requests a cycle, one cycle a tick";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CloudSyncFailedManufacturerRequest, ::testing::Values("500", "error", "silent"),
    [](const ::testing::TestParamInfo<const char*>& info) {
      return std::string(info.param[0] == '5' ? "Status500" : info.param[0] == 'e' ? "ErrorBody" : "Silence");
    });

// After fixture 11 was passed over (the client in step without it), the server changes. Each case
// ends in step with every fixture of the server, and the local database no longer keeps fixture 11
// as passed over.
struct LaterChange {
  const char* name;
  // The manufacturer fixture 11 names.
  int missing;
  // The change; `eleven` is the GUID of fixture 11.
  std::function<void(CloudServer&, WaitRun&, const QString& eleven)> change;
  // What the requests and the local copy show besides.
  std::function<void(const Lines& lines, WaitRun&)> expect;
  // Whether the change removes fixture 11 from the server.
  bool removesEleven = false;
};

const LaterChange kLaterChanges[] = {
    {"TheManufacturerArrivesBelowTheHighestWithFixturesNamingIt", 7,
     [](CloudServer& server, WaitRun&, const QString&) {
       server.Ok(
           {{"manufacturers", Manufacturers({7})}, {"fixtures", Fixtures(41, 5, [](int) { return 7; })}});
     },
     [](const Lines& lines, WaitRun&) {
       // The later fixtures wait as the first did, and the manufacturer is asked for again.
       EXPECT_GE(Count(lines, kAskForSeven), 1);
       EXPECT_EQ(Count(lines, kAskForElevenAgain), 1);
     }},
    {"TheManufacturerArrivesAboveTheHighestAlone", 27,
     [](CloudServer& server, WaitRun&, const QString&) {
       server.Ok({{"manufacturers", Manufacturers({27})}});
     },
     [](const Lines& lines, WaitRun&) {
       // The manufacturer pages bring it; no fixture names it any more, yet fixture 11 comes back.
       EXPECT_EQ(Count(lines, "GET manufacturer/get?startid=21&count=7"), 1);
       EXPECT_EQ(Count(lines, kAskForElevenAgain), 1);
     }},
    {"TheFixtureChangesBeforeItsManufacturerArrives", 7,
     [](CloudServer& server, WaitRun& run, const QString& eleven) {
       // A newer record of fixture 11 under a manufacturer the copy holds: stored at once, and
       // never replaced by the old record once its manufacturer arrives.
       server.Ok({{"fixtures", QJsonArray{Fixture(11, 1, eleven, "Changed")}}});
       ASSERT_TRUE(run.ReachesStep(server));
       server.Ok({{"manufacturers", Manufacturers({7})}});
       Pump(kTick * 5);
     },
     [](const Lines& lines, WaitRun& run) {
       EXPECT_EQ(Count(lines, kAskForElevenAgain), 0);
       const rw::ComPtr<kel::IFixtureClass> stored = run.db->Impl().FindClassById(11);
       ASSERT_TRUE(stored);
       EXPECT_EQ(KEP::ToQString(static_cast<kel::FixtureClass*>(stored.get())->name.Text()), "Changed");
     }},
    {"TheFixtureIsRemovedBeforeItsManufacturerArrives", 7,
     [](CloudServer& server, WaitRun& run, const QString& eleven) {
       server.Ok({{"remove", eleven}});
       ASSERT_TRUE(run.ReachesStep(server, {eleven.toStdString()}));
       server.Ok({{"manufacturers", Manufacturers({7})}});
       Pump(kTick * 5);
     },
     [](const Lines& lines, WaitRun&) { EXPECT_EQ(Count(lines, kAskForElevenAgain), 0); }, true},
};

void PrintTo(const LaterChange& change, std::ostream* out) { *out << change.name; }

class CloudSyncAfterTheWait : public ::testing::TestWithParam<LaterChange> {};

TEST_P(CloudSyncAfterTheWait, ARecordPassedOverComesBackWithItsManufacturer) {
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  const QString eleven = ServeFixtureElevenUnderAMissingManufacturer(server, GetParam().missing);
  WaitRun run(server);
  ASSERT_TRUE(run.PassesOver(server, eleven));
  server.Ok({{"clear", true}});

  const auto changed = std::chrono::steady_clock::now();
  GetParam().change(server, run, eleven);
  const std::set<std::string> removed = {GetParam().removesEleven ? eleven.toStdString() : std::string()};
  const bool inStep = run.ReachesStep(server, removed);
  std::printf(
      "[ measured ] %s: the server holds %zu fixtures, the local copy %zu, in step %.1f s after the change\n",
      GetParam().name, WaitRun::ServerGuids(server, removed).size(), run.Guids().size(),
      SecondsSince(changed));
  EXPECT_TRUE(inStep) << run.Guids().size() << " fixtures stored";
  GetParam().expect(server.RequestLines(), run);
  EXPECT_THAT(run.db->Impl().ReadPassedOver(), ::testing::Optional(::testing::IsEmpty()));
}

INSTANTIATE_TEST_SUITE_P(Cases, CloudSyncAfterTheWait, ::testing::ValuesIn(kLaterChanges),
                         [](const ::testing::TestParamInfo<LaterChange>& info) { return info.param.name; });

// The request that brings a record back is tried a bounded number of times: a server that keeps
// failing it costs that many cycles, and the synchronisation goes on without the record.
TEST(CloudSyncPassedOverRecord, ARecordWhoseRequestKeepsFailingIsLeftAfterItsTries) {
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  const QString eleven = ServeFixtureElevenUnderAMissingManufacturer(server, 27);
  WaitRun run(server);
  ASSERT_TRUE(run.PassesOver(server, eleven));
  server.Ok(
      {{"faults", QJsonObject{{"fixture/get?count=1&", "500"}}}, {"manufacturers", Manufacturers({27})}});
  server.Ok({{"fixtures", Fixtures(31, 1, [](int) { return 1; })}});

  ASSERT_TRUE(run.ReachesStep(server, {eleven.toStdString()}));
  Pump(kTick * (kel::HeldBackRecords::kTries + 3));
  EXPECT_EQ(Count(server.RequestLines(), kAskForElevenAgain), kel::HeldBackRecords::kTries);
  EXPECT_EQ(run.Guids().count(eleven.toStdString()), 0u);
}

// Another program holds the local database while a passed-over record is asked for again: no
// cycle of the lock is a try of the record, which comes back once the lock goes, and the wait for
// the lock holds up no read of the library meanwhile.
TEST(CloudSyncPassedOverRecord, ABusyDatabaseCostsItNoTryAndHoldsUpNoRead) {
  using std::chrono::milliseconds;
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  const QString eleven = ServeFixtureElevenUnderAMissingManufacturer(server, 27);
  const QString path = FreshDbPath("busy-refetch.db");
  constexpr milliseconds kBusyTimeout{400};
  // The silence bound outlasts the stalled answer below.
  WaitRun run(server, path, std::chrono::seconds(10), kBusyTimeout);
  ASSERT_TRUE(run.PassesOver(server, eleven));

  // The answer that brings fixture 11 back is held until another program holds the database.
  server.Ok({{"stall", 1.5}, {"faults", QJsonObject{{"fixture/get?count=1&", "stall"}}}});
  server.Ok({{"clear", true}});
  server.Ok({{"manufacturers", Manufacturers({27})}});
  ASSERT_TRUE(WaitFor([&] { return Count(server.RequestLines(), kAskForElevenAgain) == 1; }));
  OutsideWriteLock lock(path);
  ASSERT_TRUE(lock.Locked());
  server.Ok({{"faults", QJsonObject{}}});

  // The library reads on while the synchronisation waits out the busy timeout, cycle after cycle.
  milliseconds slowestRead{0};
  const auto lockedUntil = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  WaitFor(
      [&] {
        const auto start = std::chrono::steady_clock::now();
        bool exists = false;
        run.db->HasFixtureId(1, exists);
        slowestRead = std::max(
            slowestRead, std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start));
        return std::chrono::steady_clock::now() > lockedUntil;
      },
      std::chrono::seconds(10));
  const long askedWhileLocked = Count(server.RequestLines(), kAskForElevenAgain);
  lock.Release();
  const auto released = std::chrono::steady_clock::now();
  const bool back = run.Receives(eleven, std::chrono::seconds(10));
  std::printf(
      "[ measured ] fixture 11 asked for again %ld times while the database was held (busy timeout %lld ms), "
      "slowest read meanwhile %lld ms; after the lock: the server holds %zu fixtures, the local copy %zu, "
      "fixture 11 %s %.1f s after the lock went\n",
      askedWhileLocked, static_cast<long long>(kBusyTimeout.count()),
      static_cast<long long>(slowestRead.count()), WaitRun::ServerGuids(server).size(), run.Guids().size(),
      back ? "back" : "still missing", SecondsSince(released));
  EXPECT_TRUE(back) << "the busy cycles used up the tries of fixture 11";
  EXPECT_GT(askedWhileLocked, kel::HeldBackRecords::kTries) << "asked for again at each cycle";
  EXPECT_LT(slowestRead, kBusyTimeout / 2) << "a read waited for the synchronisation's wait for the lock";
}

// A manufacturer that reaches the server alone, after its fixture was passed over and with no
// later fixture naming it, is asked for by its id at a growing interval, and brings the fixture.
TEST(CloudSyncPassedOverRecord, ItsManufacturerIsAskedForAtAGrowingIntervalAndBringsItBack) {
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  const QString eleven = ServeFixtureElevenUnderAMissingManufacturer(server, 7);
  WaitRun run(server);
  ASSERT_TRUE(run.PassesOver(server, eleven));
  server.Ok({{"clear", true}});
  const auto quiet = std::chrono::seconds(5);
  Pump(quiet);
  const long askedMeanwhile = Count(server.RequestLines(), kAskForSeven);

  server.Ok({{"manufacturers", Manufacturers({7})}});
  const auto arrived = std::chrono::steady_clock::now();
  const bool back = run.Receives(eleven, std::chrono::seconds(20));
  std::printf(
      "[ measured ] manufacturer 7 asked for %ld times in the %lld s before it came (tick %lld ms); "
      "the server holds %zu fixtures, the local copy %zu; fixture 11 %s %.1f s after it came\n",
      askedMeanwhile, static_cast<long long>(quiet.count()), static_cast<long long>(kTick.count()),
      WaitRun::ServerGuids(server).size(), run.Guids().size(), back ? "back" : "still missing",
      SecondsSince(arrived));
  EXPECT_TRUE(back);
  EXPECT_TRUE(run.ReachesStep(server));
  // From one tick after the pass-over, doubling: 0.2, 0.6, 1.4, 3.0, 6.2 s.
  EXPECT_GE(askedMeanwhile, 2);
  EXPECT_LE(askedMeanwhile, 5) << "asked for at a growing interval, not at each of the 25 ticks";
}

// The records passed over outlive the program: after a restart, the manufacturer that arrives
// brings its passed-over fixture as well as the new ones that name it.
TEST(CloudSyncPassedOverRecord, ARestartKeepsItUntilItsManufacturerComes) {
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  const QString eleven = ServeFixtureElevenUnderAMissingManufacturer(server, 7);
  const QString path = FreshDbPath("restart.db");
  {
    WaitRun first(server, path);
    ASSERT_TRUE(first.PassesOver(server, eleven));
  }
  // While the program is closed, the manufacturer reaches the server with fixtures naming it.
  server.Ok({{"manufacturers", Manufacturers({7})}, {"fixtures", Fixtures(31, 5, [](int) { return 7; })}});
  server.Ok({{"clear", true}});

  const auto restarted = std::chrono::steady_clock::now();
  WaitRun second(server, path);
  second.client->StartSync();
  const bool inStep = second.ReachesStep(server);
  std::printf(
      "[ measured ] after a restart: the server holds %zu fixtures, the local copy %zu, fixture 11 %s, "
      "%s %.1f s after the restart\n",
      WaitRun::ServerGuids(server).size(), second.Guids().size(),
      second.Guids().count(eleven.toStdString()) == 1 ? "back" : "missing",
      inStep ? "in step" : "not in step", SecondsSince(restarted));
  EXPECT_TRUE(inStep) << second.Guids().size() << " fixtures stored";
  EXPECT_EQ(Count(server.RequestLines(), kAskForElevenAgain), 1);
  EXPECT_THAT(second.db->Impl().ReadPassedOver(), ::testing::Optional(::testing::IsEmpty()));
}

}  // namespace
