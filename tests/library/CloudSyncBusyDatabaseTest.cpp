// The synchronisation while another program (a database browser, a second copy of the program)
// holds the write lock of the local database: no record is passed over for it, and every fixture
// of the server arrives once the lock is let go.
#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <set>

#include "CloudTestSupport.h"
#include "LocalDbTestSupport.h"

namespace {

using namespace rwtest;
using std::chrono::milliseconds;

constexpr int kFixturesWaitingOnTheServer = 20;

struct BusyCase {
  const char* name;
  // The busy timeout of the synchronisation's connection; the default when none.
  std::optional<milliseconds> busyTimeout;
  milliseconds hold;
  // Pages asked for while the lock lasts, at least: one that waits, or one a tick.
  long pagesAtLeast;
};

// The lock let go within the busy timeout: the page waits for it inside one tick. The lock held
// over many ticks, each longer than the busy timeout: each tick's page waits for the next.
const BusyCase kBusyCases[] = {
    {"ShorterThanTheBusyTimeout", std::nullopt, milliseconds(2000), 1},
    {"OverManyTicks", milliseconds(100), milliseconds(2500), 4},
};

class CloudSyncBusyDatabase : public ::testing::TestWithParam<BusyCase> {};

TEST_P(CloudSyncBusyDatabase, EveryFixtureArrivesOnceTheLockIsLetGo) {
  const BusyCase& param = GetParam();
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  server.Ok(
      {{"manufacturers", QJsonArray{QJsonArray{1, "Acme"}}}, {"classes", QJsonArray{QJsonArray{1, "Spot"}}}});
  server.Ok({{"generate", QJsonObject{{"count", kFixturesWaitingOnTheServer},
                                      {"definition", FixtureJsonOf("Spot", "Acme", {1, 2})},
                                      {"manufacturer", 1},
                                      {"class", 1}}}});
  const QString path = FreshDbPath("busy.db");
  auto db = std::make_shared<kel::LocalFixtureDB>(path);
  // Stored beforehand: the cycle's only writes are the fixture pages.
  ASSERT_TRUE(db->AddManufacturer(1, KEP::String("Acme")));
  ASSERT_TRUE(db->AddFixtureClass(1, KEP::String("Spot")));
  if (param.busyTimeout) db->SetBusyTimeout(*param.busyTimeout);

  OutsideWriteLock lock(path);
  ASSERT_TRUE(lock.Locked());
  const milliseconds tick(200);
  TestApp();
  QNetworkAccessManager manager;
  kel::CloudDB client(&manager, server.Host(), KEP::String(), KEP::String(), db, nullptr, tick,
                      milliseconds(0));
  client.StartSync();
  Pump(param.hold);
  EXPECT_TRUE(db->GetGuids().empty()) << "written while another program held the database";
  const std::vector<std::string> pagesWhileLocked = server.RequestLines();
  const long pages = std::count(pagesWhileLocked.begin(), pagesWhileLocked.end(),
                                "GET fixture/get?startid=0&count=20&version=0&includeDfn=1");
  EXPECT_GE(pages, param.pagesAtLeast);
  // At most one page asked for a tick while the lock lasts: no tight loop.
  EXPECT_LE(pages, param.hold / tick + 2);

  lock.Release();
  const auto released = std::chrono::steady_clock::now();
  const std::set<std::string> served = server.Guids();
  const bool inStep = WaitFor([&] { return LocalGuids(*db) == served; }, std::chrono::seconds(30));
  const auto took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - released);
  EXPECT_TRUE(inStep);
  EXPECT_EQ(LocalGuids(*db).size(), static_cast<std::size_t>(kFixturesWaitingOnTheServer));
  // For the record (no bound on it here): how soon the copy was in step once the lock went.
  std::cout << "server fixtures " << served.size() << ", local fixtures " << LocalGuids(*db).size()
            << (inStep ? ", in step " + std::to_string(took.count()) + " ms after the lock was let go\n"
                       : ", not in step\n");
}

INSTANTIATE_TEST_SUITE_P(Locks, CloudSyncBusyDatabase, ::testing::ValuesIn(kBusyCases),
                         [](const ::testing::TestParamInfo<BusyCase>& info) { return info.param.name; });

}  // namespace
