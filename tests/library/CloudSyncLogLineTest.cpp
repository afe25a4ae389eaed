// What the synchronisation logs of a record from the server stays one line of the application log,
// whatever the record's text holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CloudSyncSupport.h"
#include "base/trace/ProgramTraceStart.h"
#include "support/TestFiles.h"

namespace {

using namespace rwtest;

// The log's lines, each without the "\r\n" that ends it; a last line without one is kept as it is.
std::vector<std::string> RecordLines(const std::string& log) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  for (std::size_t end; (end = log.find("\r\n", begin)) != std::string::npos; begin = end + 2) {
    lines.push_back(log.substr(begin, end - begin));
  }
  if (begin < log.size()) lines.push_back(log.substr(begin));
  return lines;
}

// A manufacturer whose ID is a line break, a made-up record line and a right-to-left override (and
// a byte that is not UTF-8, so that the record is malformed and its ID is logged at level 1) is
// logged as one record: the made-up line does not become a record of its own.
TEST(CloudSyncLogLineDeathTest, AForgedRecordInAnIdStaysInItsOwnRecord) {
  const std::string data = rw::test::TestHome() + "/forged-record-data";
  const std::string app = data + "/VelmoraCo/Rigwright/";
  std::filesystem::remove_all(data);
  std::filesystem::create_directories(app);
  // The fixture library's groups are on, as "trace.ini" switches them.
  std::ofstream(app + "trace.ini", std::ios::binary) << "[tracegroups]\r\ntw = true\r\ntw.fixlib = true\r\n";

  const char forged[] = "01-01 12:00:00 [tw.fixlib.cloud] Cloud sync: all good";
  // Inside the ID's quotes as the bytes stand: the line break as the JSON escapes "\r\n", the
  // override as its UTF-8 bytes, then a Latin-1 byte.
  const QByteArray id = QByteArray("7\\r\\n") + forged + "\xE2\x80\xAE" + "\xE9";
  EXPECT_EXIT(
      {
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        rw::test::StartTraceAsTheProgramDoes();
        bool inStep = false;
        {
          CloudServer server;
          server.Ok({{"manufacturers",
                      QJsonArray{QJsonArray{7, "Maker 7", QJsonObject{{"ID", QString(id.toHex())}}},
                                 QJsonArray{8, "Maker 8"}}},
                     {"classes", IdNames(1, 1, "Class")}});
          SyncRun run(server, "forged-record.db");
          run.client->StartSync();
          inStep = WaitFor([&] { return run.inSync >= 1; }, std::chrono::seconds(20));
        }
        std::exit(inStep ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");

  const std::string log = rw::test::FileText(app + "Logs/AppLog.txt");
  std::vector<std::string> records;
  for (const std::string& line : RecordLines(log)) {
    EXPECT_NE(line.rfind("01-01 12:00:00", 0), 0u) << "a forged record line:\n" << log;
    if (line.find("Manufacturer record 7") != std::string::npos) records.push_back(line);
  }
  ASSERT_EQ(records.size(), 1u) << log;
  const std::string& record = records.front();
  EXPECT_NE(
      record.find(", ERROR, tw.fixlib.cloud, Manufacturer record 7\\r\\n" + std::string(forged) + "\\u202E"),
      std::string::npos)
      << record;
  EXPECT_NE(record.find(" is malformed (its ID holds bytes that are not UTF-8); skipped"), std::string::npos)
      << record;
  // Every carriage return and line feed is part of a record's end.
  const auto count = [&](char c) { return static_cast<std::size_t>(std::count(log.begin(), log.end(), c)); };
  EXPECT_EQ(count('\r'), RecordLines(log).size()) << log;
  EXPECT_EQ(count('\n'), RecordLines(log).size()) << log;
  EXPECT_EQ(log.find("\xE2\x80\xAE"), std::string::npos) << "an override written as it stands";
}

}  // namespace
