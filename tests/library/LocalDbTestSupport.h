// Records of fixture classes for the local database tests.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <vector>

#include "LibraryTestSupport.h"
#include "fixture/json/FixtureClassJson.h"
#include "library/LocalFixtureDBImpl.h"
#include "support/StandInProcess.h"
#include "support/TestSupport.h"

namespace rwtest {

// The record of a class as synchronisation would make it: its JSON text as form 0 stored data.
inline kel::LocalFixtureRecord RecordFor(kel::FixtureClass& fixtureClass, std::int32_t id, std::int32_t manufacturerId,
                                         std::int32_t modVersion = 1) {
  kel::LocalFixtureRecord record;
  record.id = id;
  record.guid = KEP::String(fixtureClass.guid.AsString());
  record.name = fixtureClass.name.Text();
  record.flags = static_cast<std::int32_t>(fixtureClass.flags);
  record.manufacturerId = manufacturerId;
  record.format = kel::kStoredDataJson;
  record.version = 1;
  record.modVersion = modVersion;
  record.data = kel::FixtureClassJsonText(fixtureClass);
  return record;
}

// The JSON text of a made-up class, as the cloud stand-in serves it.
inline QString FixtureJsonOf(const char* name, const char* manufacturer, const std::vector<int>& modes) {
  auto fixtureClass = MakeClass(name, manufacturer, modes);
  const KEP::String json = kel::FixtureClassJsonText(*fixtureClass);
  return QString::fromUtf16(json.Chars(), json.Len());
}

// Runs one statement on a connection of the test's own, outside the database object.
inline bool RunSql(const QString& path, const QString& statement) {
  bool ok = false;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("test_side"));
    db.setDatabaseName(path);
    if (db.open()) {
      QSqlQuery query(db);
      ok = query.exec(statement);
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("test_side"));
  return ok;
}

// A fresh database path under the test home.
inline QString FreshDbPath(const char* name) {
  const QString folder = QString::fromStdString(rw::test::TestHome()) + "/db";
  QDir(folder).removeRecursively();
  QDir().mkpath(folder);
  return folder + "/" + QLatin1String(name);
}

// Another process with an immediate transaction open on the database: it holds the write lock
// until Release (or its end).
class OutsideWriteLock {
 public:
  explicit OutsideWriteLock(const QString& path) {
    static const char* const kHolder =
        "import sqlite3, sys\n"
        "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
        "db.execute('BEGIN IMMEDIATE')\n"
        "print('locked', flush=True)\n"
        "sys.stdin.readline()\n"
        "db.execute('COMMIT')\n";
    mProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    mProcess.start(rw::test::StandInProcess::kPython, {"-c", kHolder, path});
    mLocked = mProcess.waitForReadyRead(10000) && mProcess.readLine().trimmed() == "locked";
  }
  ~OutsideWriteLock() { Release(); }

  bool Locked() const { return mLocked; }
  void Release() {
    if (mProcess.state() == QProcess::NotRunning) return;
    mProcess.write("\n");
    mProcess.closeWriteChannel();
    if (!mProcess.waitForFinished(10000)) mProcess.kill();
    mProcess.waitForFinished();
  }

 private:
  QProcess mProcess;
  bool mLocked = false;
};

}  // namespace rwtest
