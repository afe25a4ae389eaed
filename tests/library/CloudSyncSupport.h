// Fixture records as the cloud stand-in serves them, and a synchronising client of the stand-in
// over a fresh local database, for the synchronisation tests.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CloudTestSupport.h"
#include "LibraryTestSupport.h"
#include "LocalDbTestSupport.h"
#include "fixture/json/FixtureClassJson.h"

namespace rwtest {

// Builds one server fixture record around a newly made class with a unique ID: the class's GUID
// and JSON definition fill "GUID" and "Definition", while "Class" is always "1".
inline QJsonObject Record(int id, const char* name, int manufacturer, std::uint32_t flags = 0) {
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

// Each row is [id, "prefix id"] for ids first to last inclusive, e.g. IdNames(1, 2, "Maker") gives
// [1, "Maker 1"], [2, "Maker 2"]; first > last gives an empty array.
inline QJsonArray IdNames(int first, int last, const char* prefix) {
  QJsonArray rows;
  for (int id = first; id <= last; ++id) rows.append(QJsonArray{id, QString("%1 %2").arg(prefix).arg(id)});
  return rows;
}

// A client of the stand-in over a fresh local database, counting its signals.
struct SyncRun {
  // The default ten-minute tick leaves a test one cycle unless it passes a shorter one.
  SyncRun(CloudServer& server, const char* dbName, std::chrono::milliseconds tick = std::chrono::minutes(10))
      : db(std::make_shared<kel::LocalFixtureDB>(FreshDbPath(dbName))) {
    TestApp();
    client = std::make_unique<kel::CloudDB>(&manager, server.Host(), KEP::String(), KEP::String(), db,
                                            nullptr, tick, std::chrono::milliseconds(0));
    // The handlers capture this, so the counts live only as long as this object.
    QObject::connect(client.get(), &kel::CloudDB::InSync, [this] { ++inSync; });
    QObject::connect(client.get(), &kel::CloudDB::ConnectionWatch, [this](bool up) { watch.push_back(up); });
  }
  // A failed lookup counts as absent, the same as a missing id.
  bool Has(int id) {
    bool exists = false;
    return db->HasFixtureId(id, exists) && exists;
  }
  std::set<std::string> Guids() {
    std::set<std::string> guids;
    for (const sys::ClassId& guid : db->GetGuids()) guids.insert(guid.AsString());
    return guids;
  }

  // Members are destroyed in reverse order, so the client goes before the database and manager it
  // was given.
  QNetworkAccessManager manager;
  std::shared_ptr<kel::LocalFixtureDB> db;
  std::unique_ptr<kel::CloudDB> client;
  int inSync = 0;
  std::vector<bool> watch;
};

}  // namespace rwtest
