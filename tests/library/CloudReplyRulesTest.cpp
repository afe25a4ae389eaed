// What makes the synchronisation and the upload refuse a reply of the cloud server, against the
// stand-in: the word "ERROR" outside the records a reply carries, a body past the size bound, and
// which members a deletion record needs.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <functional>

#include "CloudSyncSupport.h"
#include "CloudUploadSupport.h"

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

// The word "ERROR": the records of a page may hold it in their texts (a model called "TERROR 300",
// a note in a definition) and are stored; anywhere else in a reply it refuses the reply, at every
// tick, and nothing after it is stored.
struct ErrorWord {
  const char* name;
  const char* what;
  // Changes the server's data of 40 fixtures (fixture 25 is the one to spoil) before the sync.
  std::function<void(CloudServer&, QJsonArray& fixtures)> spoil;
  // Empty when everything is stored; else the request refused at every tick.
  const char* refused;
};

const ErrorWord kErrorWords[] = {
    {"FixtureNameAndDefinition", "a fixture's name and definition",
     [](CloudServer&, QJsonArray& fixtures) { fixtures[24] = Record(25, "TERROR 300", 1); }, ""},
    {"DefinitionAlone", "a definition alone",
     [](CloudServer&, QJsonArray& fixtures) {
       QJsonObject record = Record(25, "Mode names with ERROR", 1);
       record["Name"] = "Plain";
       fixtures[24] = record;
     },
     ""},
    {"ManufacturerName", "a manufacturer's name",
     [](CloudServer& server, QJsonArray&) {
       server.Ok({{"manufacturers", QJsonArray{QJsonArray{1, "TERROR Lighting"}}}});
     },
     ""},
    {"FixtureClassName", "a fixture class's name",
     [](CloudServer& server, QJsonArray&) {
       server.Ok({{"classes", QJsonArray{QJsonArray{1, "ERRORless effects"}}}});
     },
     ""},
    {"PageMember", "a member of the page beside its records",
     [](CloudServer& server, QJsonArray&) {
       server.Ok({{"reply_members", QJsonObject{{"fixture/get", QJsonObject{{"message", "ERROR"}}}}}});
     },
     "fixture/get"},
    {"NestedPageMember", "a member nested in one beside the records",
     [](CloudServer& server, QJsonArray&) {
       server.Ok({{"reply_members",
                   QJsonObject{{"fixture/get", QJsonObject{{"status", QJsonObject{{"text", "ERROR"}}}}}}}});
     },
     "fixture/get"},
    {"PageKey", "a key of the page",
     [](CloudServer& server, QJsonArray&) {
       server.Ok({{"reply_members", QJsonObject{{"fixture/get", QJsonObject{{"ERROR", "1"}}}}}});
     },
     "fixture/get"},
    {"RecordKey", "a key of a record",
     [](CloudServer&, QJsonArray& fixtures) {
       QJsonObject record = fixtures[24].toObject();
       record["ERRORS"] = "none";
       fixtures[24] = record;
     },
     "fixture/get"},
    {"PageNotJson", "a page that is not JSON",
     [](CloudServer& server, QJsonArray&) {
       server.Ok({{"faults", QJsonObject{{"fixture/get", "error-text"}}}});
     },
     "fixture/get"},
    {"ManufacturerPageMember", "a member of a manufacturer page beside its records",
     [](CloudServer& server, QJsonArray&) {
       server.Ok({{"reply_members", QJsonObject{{"manufacturer/get", QJsonObject{{"message", "ERROR"}}}}}});
     },
     "manufacturer/get"},
    {"VersionReply", "a version reply",
     [](CloudServer& server, QJsonArray&) {
       server.Ok({{"reply_members", QJsonObject{{"fixtureclass/version", QJsonObject{{"note", "TERROR"}}}}}});
     },
     "fixtureclass/version"},
};

void PrintTo(const ErrorWord& row, std::ostream* out) { *out << row.what; }

class CloudErrorWord : public ::testing::TestWithParam<ErrorWord> {};

TEST_P(CloudErrorWord, RefusesTheReplyOnlyOutsideTheTextsOfItsRecords) {
  const ErrorWord& row = GetParam();
  CloudServer server;
  ASSERT_TRUE(server.Ok());
  server.Ok({{"manufacturers", IdNames(1, 1, "Maker")}, {"classes", IdNames(1, 1, "Class")}});
  QJsonArray fixtures;
  for (int id = 1; id <= 40; ++id) fixtures.append(Record(id, "Fixture", 1));
  row.spoil(server, fixtures);
  server.Ok({{"fixtures", fixtures}});
  SyncRun run(server, "error-word.db", kTick);
  QElapsedTimer clock;
  clock.start();
  run.client->StartSync();

  if (*row.refused == '\0') {
    const bool inStep = WaitFor([&] { return run.inSync >= 1; }, std::chrono::seconds(10));
    const std::size_t local = run.Guids().size();
    std::printf(
        "[ measured ] \"ERROR\" in %s: the server holds %d fixtures, the local copy %zu; %s after %lld ms\n",
        row.what, server.State()["fixtures"].toInt(), local, inStep ? "in step" : "not in step",
        static_cast<long long>(clock.elapsed()));
    EXPECT_TRUE(inStep);
    EXPECT_EQ(local, 40u);
    return;
  }
  // Refused at one tick and asked again at the next, never in step.
  ASSERT_TRUE(WaitFor([&] { return Asked(server, row.refused) >= 3; }, std::chrono::seconds(10)));
  EXPECT_EQ(run.inSync, 0);
  EXPECT_FALSE(run.Has(25));
  EXPECT_FALSE(run.Has(40));
}

INSTANTIATE_TEST_SUITE_P(Places, CloudErrorWord, ::testing::ValuesIn(kErrorWords),
                         [](const ::testing::TestParamInfo<ErrorWord>& info) { return info.param.name; });

// A reply whose body never ends (nor pauses long enough for the silence bound) is given up once
// its body passes the size bound, while it arrives: the synchronisation loses one cycle, the
// upload ends failed with the reason.
struct Endless {
  const char* what;
  const char* path;
  bool upload;
};

const Endless kEndless[] = {
    {"a fixture page", "fixture/get", false},           {"a version reply", "manufacturer/version", false},
    {"a manufacturer page", "manufacturer/get", false}, {"an upload's id reply", "manufacturer/add", true},
    {"an upload's fixture reply", "fixture/add", true},
};

constexpr qint64 kTestBound = 1024 * 1024;

TEST(CloudReplyBound, AReplyPastTheBoundIsGivenUpWhileItArrives) {
  for (const Endless& row : kEndless) {
    SCOPED_TRACE(row.what);
    CloudServer server;
    ASSERT_TRUE(server.Ok());
    server.Ok({{"manufacturers", IdNames(1, 1, "Maker")}, {"classes", IdNames(1, 1, "Class")}});
    server.Ok({{"fixtures", QJsonArray{Record(1, "One", 1)}}});
    // About 1.6 MB a second: never silent, past the bound within a second.
    server.Ok({{"trickle", QJsonObject{{"bytes", 16384}, {"pause", 0.01}}}});
    server.Ok({{"faults", QJsonObject{{row.path, "endless"}}}});
    if (row.upload) {
      Uploader up(server);
      up.client->SetRequestTimeout(milliseconds(1000));
      up.client->SetReplyBound(kTestBound);
      ASSERT_TRUE(up.Upload({MakeClass("Wash", "Acme", {4})}));
      EXPECT_TRUE(WaitFor([&] { return up.finished > 0; }, std::chrono::seconds(8)));
      server.Ok({{"faults", QJsonObject{}}});
      EXPECT_TRUE(up.client->LastTransferFailed());
      const Line givenUp{
          "The cloud server's reply was given up: its body is larger than 1 MiB, the most a reply may hold",
          true, false};
      EXPECT_NE(std::find(up.log.lines.begin(), up.log.lines.end(), givenUp), up.log.lines.end())
          << ::testing::PrintToString(up.log.lines);
      continue;
    }
    SyncRun run(server, "endless.db", kTick);
    run.client->SetRequestTimeout(milliseconds(1000));
    run.client->SetReplyBound(kTestBound);
    run.client->StartSync();
    EXPECT_TRUE(WaitFor([&] { return !run.watch.empty() && !run.watch.back(); }, std::chrono::seconds(8)));
    EXPECT_EQ(run.inSync, 0);
    // One cycle lost: once the server answers again, the next tick brings the copy into step.
    server.Ok({{"faults", QJsonObject{}}});
    EXPECT_TRUE(WaitFor([&] { return run.inSync >= 1; }, std::chrono::seconds(8)));
    EXPECT_TRUE(run.Has(1));
    EXPECT_GE(Asked(server, row.path), 2);
  }
}

// The bound against real data: a page of the 20 largest real fixtures kept with the tests, served
// as the stand-in serves pages, synchronises whole under the default bound, and the bound leaves
// room for pages several times larger.
TEST(CloudReplyBound, APageOfTheLargestRealFixturesIsFarBelowIt) {
  std::vector<std::string> texts;
  for (const std::string& file : RealFixtureFiles()) {
    auto read = kel::FixtureClassFromJsonFile(KEP::String(file));
    ASSERT_TRUE(read) << file << ": " << read.Text();
    rw::ComPtr<kel::FixtureClass> fixtureClass(read.Take());
    texts.push_back(KEP::ToUtf8String(kel::FixtureClassJsonText(*fixtureClass)));
  }
  ASSERT_GE(texts.size(), 20u);
  std::partial_sort(texts.begin(), texts.begin() + 20, texts.end(),
                    [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  QJsonArray definitions;
  for (std::size_t i = 0; i < 20; ++i) definitions.append(QJsonArray{QString::fromStdString(texts[i]), 1});

  CloudServer server;
  ASSERT_TRUE(server.Ok());
  server.Ok({{"manufacturers", IdNames(1, 1, "Maker")}, {"classes", IdNames(1, 1, "Class")}});
  server.Ok({{"generate", QJsonObject{{"count", 20}, {"definitions", definitions}}}});
  SyncRun run(server, "largest.db");
  run.client->StartSync();
  ASSERT_TRUE(WaitFor([&] { return run.inSync >= 1; }, std::chrono::seconds(120)));
  EXPECT_EQ(run.Guids().size(), 20u);
  const qint64 page = static_cast<qint64>(server.State()["fixture_get_bytes"].toDouble());
  std::printf(
      "[ measured ] the page of the 20 largest real fixtures: %lld bytes (%.1f MB); the largest "
      "definition %zu bytes; the bound %lld bytes\n",
      static_cast<long long>(page), page / 1e6, texts.front().size(),
      static_cast<long long>(kel::kCloudReplyBound));
  EXPECT_GT(page, 0);
  EXPECT_LE(4 * page, kel::kCloudReplyBound);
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
