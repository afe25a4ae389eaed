// A synchronisation killed with SIGKILL halfway through a large download: the local database is
// whole, and the next start completes the download. The download runs in a child process (this
// test program run again for the test "CloudSyncKill.Child").
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <csignal>
#include <cstdlib>

#include "CloudTestSupport.h"
#include "LibraryTestSupport.h"
#include "LocalDbTestSupport.h"

namespace {

using namespace rwtest;

constexpr int kServedFixtures = 400;

// Runs one query on a connection of the test's own; its first column of the first row.
QVariant QueryValue(const QString& path, const QString& statement) {
  QVariant value;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("kill_side"));
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (db.open()) {
      QSqlQuery query(db);
      if (query.exec(statement) && query.next()) value = query.value(0);
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("kill_side"));
  return value;
}

// The child: synchronises the database of RW_KILL_DB from the server RW_KILL_HOST (whose
// certificate is RW_KILL_CA) until it is killed.
TEST(CloudSyncKill, Child) {
  const char* path = std::getenv("RW_KILL_DB");
  const char* host = std::getenv("RW_KILL_HOST");
  const char* ca = std::getenv("RW_KILL_CA");
  // Outside the parent's run there is nothing to do: the entry only serves as the child.
  if (path == nullptr || host == nullptr || ca == nullptr) return;
  TestApp();
  ScopedConfig config(std::string("[cloud]\nextra_ca_file = ") + ca);
  auto db = std::make_shared<kel::LocalFixtureDB>(QString::fromLocal8Bit(path));
  SyncingClient sync(KEP::String(host), db);
  Pump(std::chrono::minutes(2));
}

TEST(CloudSyncKill, KilledHalfwayLeavesAWholeDatabaseThatTheNextStartCompletes) {
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  server.Ok({{"manufacturers", QJsonArray{QJsonArray{1, "Acme"}, QJsonArray{2, "Bolt"}}},
             {"classes", QJsonArray{QJsonArray{1, "Spot"}}}});
  const QJsonArray definitions{QJsonArray{FixtureJsonOf("Spot", "Acme", {1, 2, 3, 4}), 1},
                               QJsonArray{FixtureJsonOf("Wash", "Bolt", {2, 4, 6, 8, 10}), 2}};
  server.Ok(
      {{"generate", QJsonObject{{"count", kServedFixtures}, {"definitions", definitions}, {"class", 1}}}});
  const QString path = FreshDbPath("killed.db");

  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("RW_KILL_DB", path);
  environment.insert("RW_KILL_HOST", QString::fromStdString(server.Host().AsNarrow()));
  environment.insert("RW_KILL_CA", QString::fromStdString(server.CaPath()));
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=CloudSyncKill.Child"});
  ASSERT_TRUE(child.waitForStarted());
  // Killed once some pages are in, well before the last.
  const bool halfway = WaitFor(
      [&] {
        if (child.state() == QProcess::NotRunning) return true;
        // Not before the child made the file: an open of ours would make an empty one.
        if (QFileInfo(path).size() < 100) return false;
        return QueryValue(path, "select count(*) from fixture").toInt() >= 60;
      },
      std::chrono::seconds(60));
  // A child that has already ended has no process id: kill(0) would reach this whole group.
  const qint64 childPid = child.processId();
  ASSERT_GT(childPid, 0) << "the child ended before it was killed";
  ::kill(static_cast<pid_t>(childPid), SIGKILL);
  ASSERT_TRUE(child.waitForFinished(10000));
  ASSERT_TRUE(halfway);
  const int stored = QueryValue(path, "select count(*) from fixture").toInt();
  EXPECT_LT(stored, kServedFixtures) << "the child finished before it was killed";

  EXPECT_EQ(QueryValue(path, "pragma integrity_check").toString(), "ok");
  EXPECT_FALSE(QueryValue(path, "pragma foreign_key_check").isValid()) << "no row refers to a missing one";
  // Every fixture row has all its modes: a page is written whole or not at all.
  EXPECT_EQ(QueryValue(path, "select count(*) from fixture where nmodes != (select count(*) from modes where "
                             "modes.fixture_id = fixture.id)")
                .toInt(),
            0);

  auto db = std::make_shared<kel::LocalFixtureDB>(path);
  SyncingClient sync(server.Host(), db);
  ASSERT_TRUE(WaitFor([&] { return sync.inSync >= 1; }, std::chrono::seconds(120)));
  EXPECT_EQ(db->GetGuids().size(), static_cast<std::size_t>(kServedFixtures));
}

}  // namespace
