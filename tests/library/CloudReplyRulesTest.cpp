// What makes the synchronisation and the upload refuse a reply of the cloud server, against the
// stand-in: the word "ERROR" outside the records a reply carries, a body past the size bound, and
// which members a deletion record needs.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <sstream>

#include "CloudSyncSupport.h"

// A named namespace: the suite's files may share a compile unit.
namespace cloud_reply_rules {

using namespace rwtest;
using std::chrono::milliseconds;

constexpr milliseconds kTick{200};

int Asked(CloudServer& server, const std::string& path) {
  const std::vector<std::string> lines = server.RequestLines();
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.rfind("GET " + path, 0) == 0 || line.rfind("POST " + path, 0) == 0;
  }));
}

// A deletion record is judged by its ID and its mark: members it does not need may be blank,
// damaged or missing. One that names no fixture or whose mark cannot be read removes nothing.
struct Deletion {
  const char* what;
  QJsonObject served;  // members sent in place of the record's own
  QJsonArray omitted;  // members left out
  bool removes;
};

const QJsonArray kAllButIdMarkFlags{"GUID",       "Name",   "Manufacturer", "Class",
                                    "Definition", "Format", "Version",      "NumModes"};

TEST(CloudDeletion, IsJudgedByItsIdAndMarkAlone) {
  const std::vector<Deletion> rows = {
      {"a blank GUID", {{"GUID", ""}}, {}, true},
      {"a GUID that is not one", {{"GUID", "not-a-guid"}}, {}, true},
      {"no GUID", {}, {"GUID"}, true},
      {"no name", {}, {"Name"}, true},
      {"a blank name and manufacturer", {{"Name", ""}, {"Manufacturer", ""}}, {}, true},
      {"no manufacturer or class", {}, {"Manufacturer", "Class"}, true},
      {"no definition, format or version", {}, {"Definition", "Format", "Version"}, true},
      {"nothing but its ID, mark and flags", {}, kAllButIdMarkFlags, true},
      {"an ID that is not a number", {{"ID", "x"}}, {}, false},
      {"the ID 0", {{"ID", "0"}}, {}, false},
      {"a mark that cannot be read", {{"VersionMod", "mark"}}, {}, false},
      {"a whole record", {}, {}, true},
  };
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  server.Ok({{"manufacturers", IdNames(1, 1, "Maker")}, {"classes", IdNames(1, 1, "Class")}});
  std::vector<QJsonObject> records;
  for (std::size_t i = 0; i < rows.size(); ++i)
    records.push_back(Record(static_cast<int>(i) + 1, "Fixture", 1));
  const QJsonObject kept = Record(100, "Kept", 1);
  QJsonArray all{kept};
  for (const QJsonObject& record : records) all.append(record);
  server.Ok({{"fixtures", all}});
  SyncRun run(server, "deletions.db", kTick);
  run.client->StartSync();
  ASSERT_TRUE(WaitFor([&] { return run.inSync >= 1; }));
  ASSERT_EQ(run.Guids().size(), rows.size() + 1);

  QJsonArray deletions;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    QJsonObject deletion = records[i];
    deletion["Flags"] = "16";
    deletion["Served"] = rows[i].served;
    deletion["Omit"] = rows[i].omitted;
    deletions.append(deletion);
  }
  server.Ok({{"fixtures", deletions}});
  const int before = run.inSync;
  ASSERT_TRUE(WaitFor([&] { return run.inSync >= before + 2; }));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(run.Has(static_cast<int>(i) + 1), !rows[i].removes) << rows[i].what;
  }
  EXPECT_TRUE(run.Has(100));
}

}  // namespace cloud_reply_rules
