// What the synchronisation writes to the application log about the records of one reply page: a
// bounded share of lines however many records the page holds (a server that sends the same broken
// page at every tick must not fill the disk), lines that stay short however long the server's texts
// are, and one true line for a record passed over for its manufacturer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "CloudSyncSupport.h"
#include "base/trace/ProgramTraceStart.h"
#include "platform/Text.h"
#include "support/TestFiles.h"

namespace {

using namespace rwtest;
using std::chrono::milliseconds;

// The log's lines, each without the "\r\n" that ends it.
std::vector<std::string> LogLinesOf(const std::string& log) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  for (std::size_t end; (end = log.find("\r\n", begin)) != std::string::npos; begin = end + 2) {
    lines.push_back(log.substr(begin, end - begin));
  }
  if (begin < log.size()) lines.push_back(log.substr(begin));
  return lines;
}

bool LineHolds(const std::string& line, const std::string& text) {
  return line.find(text) != std::string::npos;
}

std::size_t FixturePagesAsked(CloudServer& server) {
  const std::vector<std::string> lines = server.RequestLines();
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("GET fixture/get?", 0) == 0;
  }));
}

// A synchronisation run in a child process with a data folder of its own and the fixture
// library's trace groups on, as a user looking into a synchronisation switches them.
struct LoggedSync {
  std::string name;
  // Sets up the stand-in before the client starts.
  std::function<void(CloudServer&)> serve;
  // Whether the run has gone far enough; the child gives up after 60 s.
  std::function<bool(CloudServer&, SyncRun&)> done;
  milliseconds tick{200};
  milliseconds manufacturerWait = kel::kManufacturerWait;
};

// Runs the synchronisation in the child; the application log it wrote.
std::string LogOfSync(const LoggedSync& sync) {
  const std::string data = rw::test::TestHome() + "/" + sync.name + "-data";
  const std::string app = data + "/VelmoraCo/Rigwright/";
  std::filesystem::remove_all(data);
  std::filesystem::create_directories(app);
  std::ofstream(app + "trace.ini", std::ios::binary) << "[tracegroups]\r\ntw = true\r\ntw.fixlib = true\r\n";
  EXPECT_EXIT(
      {
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        rw::test::StartTraceAsTheProgramDoes();
        bool done = false;
        {
          CloudServer server;
          sync.serve(server);
          SyncRun run(server, (sync.name + ".db").c_str(), sync.tick);
          run.client->SetManufacturerWait(sync.manufacturerWait);
          run.client->StartSync();
          done = WaitFor([&] { return sync.done(server, run); }, std::chrono::seconds(60));
        }
        std::exit(done ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
  return rw::test::FileText(app + "Logs/AppLog.txt");
}

// The log of a synchronisation whose server sends the page of `data` at every request of `path`
// (manufacturer 1 and fixture class 1 are there), until the fixture page was asked for four times.
std::string LogOfServedPage(const std::string& name, const char* path, const QJsonArray& data) {
  return LogOfSync(
      {name,
       [&](CloudServer& server) {
         server.Ok({{"manufacturers", IdNames(1, 1, "Maker")}, {"classes", IdNames(1, 1, "Class")}});
         server.Ok({{"reply_members", QJsonObject{{path, QJsonObject{{"data", data}}}}}});
       },
       [](CloudServer& server, SyncRun&) { return FixturePagesAsked(server) >= 4; }});
}

// The lines of each reply page read whole: from one line holding `pageStart` up to the next.
std::vector<std::vector<std::string>> LinesOfEachPage(const std::string& log, const std::string& pageStart) {
  std::vector<std::vector<std::string>> pages;
  bool inPage = false;
  for (const std::string& line : LogLinesOf(log)) {
    if (LineHolds(line, pageStart)) {
      pages.emplace_back();
      inPage = true;
    }
    if (inPage) pages.back().push_back(line);
  }
  // The last page may have been cut short by the end of the run.
  if (!pages.empty()) pages.pop_back();
  return pages;
}

// How many lines about records hold one of the texts (the count line is none).
std::size_t LinesHolding(const std::vector<std::string>& lines, const std::vector<std::string>& texts) {
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return !LineHolds(line, "were not written") &&
           std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& text) { return LineHolds(line, text); });
  }));
}

// The first lines, each cut, for a failure message.
std::string FirstLines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size() && i < 60; ++i) text += lines[i].substr(0, 300) + "\n";
  return text;
}

std::size_t LogBytes(const std::vector<std::string>& lines) {
  std::size_t bytes = 0;
  for (const std::string& line : lines) bytes += line.size() + 2;
  return bytes;
}

// A server page far larger than asked for, sent again at every request of the path.
struct LargePage {
  const char* name;
  // The path of the page and the log line that starts its reading.
  const char* path;
  const char* pageStart;
  // The elements of the page.
  std::function<QJsonArray()> data;
  // The texts of the lines written about its records.
  std::vector<std::string> recordLines;
  // How many lines about its records are not written, and the kinds of them that the count line names.
  std::size_t notWritten;
  std::vector<std::string> kinds;
};

constexpr int kPageElements = 20000;

// A fixture record of the server as a page sends it, with its mark.
QJsonObject MarkedRecord(int id, const char* name) {
  QJsonObject record = Record(id, name, 1);
  record["VersionMod"] = QString::number(id);
  return record;
}

const LargePage kLargePages[] = {
    {"FixturePageOfMalformedElements",
     "fixture/get",
     "HandleGetFixturesReply",
     [] {
       // The page of the report: {"data":[0,0,...]}, each element a record missing its texts.
       QJsonArray zeros;
       for (int i = 0; i < kPageElements; ++i) zeros.append(0);
       return zeros;
     },
     {"is malformed"},
     kPageElements - 20,
     {"malformed"}},
    {"FixturePageOfRecordsFailingInThreeWays",
     "fixture/get",
     "HandleGetFixturesReply",
     [] {
       // In turn: a GUID that is none (malformed), a definition that makes no fixture (refused)
       // and a name with a byte that is not UTF-8 (stored and logged): one line each.
       QJsonArray records;
       for (int id = 1; id <= 300; ++id) {
         QJsonObject record = MarkedRecord(id, "Fixture");
         if (id % 3 == 1) record["GUID"] = "not-a-guid";
         if (id % 3 == 2) record["Definition"] = "not a definition";
         if (id % 3 == 0) record["Name"] = QString::fromLatin1("\0raw:e8\0", 8);
         records.append(record);
       }
       return records;
     },
     {"is malformed", "held bytes that are not UTF-8", "was refused"},
     280,
     {"malformed", "UTF-8", "refused"}},
    {"FixturePageOfRecordsNamingNoManufacturer",
     "fixture/get",
     "HandleGetFixturesReply",
     [] {
       // The local database refuses each of them: the manufacturer 0 cannot be there.
       QJsonArray records;
       for (int id = 1; id <= 300; ++id) {
         QJsonObject record = MarkedRecord(id, "Fixture");
         record["Manufacturer"] = "0";
         records.append(record);
       }
       return records;
     },
     {"Fixture \"0, Fixture", "exec query failed"},
     280,
     {"no manufacturer"}},
    {"ManufacturerPageOfMalformedElements",
     "manufacturer/get",
     "HandleManufacturesReply",
     [] {
       // Each ID holds a byte that is not UTF-8, which makes its record malformed.
       QJsonArray rows;
       for (int i = 0; i < kPageElements; ++i) {
         rows.append(QJsonObject{{"ID", QString::fromLatin1("\0raw:e9\0", 8)}, {"Name", "Maker"}});
       }
       return rows;
     },
     {"is malformed"},
     kPageElements - 20,
     {"malformed"}},
};

void PrintTo(const LargePage& page, std::ostream* out) { *out << page.name; }

class CloudSyncLargePageDeathTest : public ::testing::TestWithParam<LargePage> {};

// Whatever the page holds, each reading of it writes the lines of its first 20 records and one line
// with the count of the rest, a few kilobytes; the page sent again at the next tick adds as much
// again, not more.
TEST_P(CloudSyncLargePageDeathTest, EachReadingOfAPageWritesABoundedShareOfLines) {
  const LargePage& page = GetParam();
  const std::string log = LogOfServedPage(page.name, page.path, page.data());

  const std::vector<std::vector<std::string>> pages = LinesOfEachPage(log, page.pageStart);
  ASSERT_GE(pages.size(), 2u) << "the page was not read again at the next ticks";
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const std::vector<std::string>& lines = pages[i];
    std::printf("[ measured ] %s, reading %zu: %zu lines, %zu bytes written\n", page.name, i + 1,
                lines.size(), LogBytes(lines));
    EXPECT_EQ(LinesHolding(lines, page.recordLines), 20u) << "reading " << i + 1;
    const std::string count = std::to_string(page.notWritten) + " more lines";
    const auto saysCount = [&](const std::string& line) { return LineHolds(line, count); };
    ASSERT_EQ(std::count_if(lines.begin(), lines.end(), saysCount), 1)
        << "reading " << i + 1 << ": no line says " << count << "\n"
        << FirstLines(lines);
    const std::string& countLine = *std::find_if(lines.begin(), lines.end(), saysCount);
    if (i == 0) std::printf("[ measured ] its count line: %s\n", countLine.c_str());
    for (const std::string& kind : page.kinds) EXPECT_TRUE(LineHolds(countLine, kind)) << countLine;
    EXPECT_LT(LogBytes(lines), 8u * 1024) << "reading " << i + 1 << ":\n" << FirstLines(lines);
    EXPECT_LE(LogBytes(lines), LogBytes(pages.front()) + 256)
        << "reading " << i + 1 << " wrote more than the first";
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, CloudSyncLargePageDeathTest, ::testing::ValuesIn(kLargePages),
                         [](const ::testing::TestParamInfo<LargePage>& info) { return info.param.name; });

// A fixture record with an ID that is not a number: malformed, though its mark is valid.
QJsonObject BadIdRecord(int n) {
  QJsonObject record = MarkedRecord(n, "Fixture");
  record["ID"] = QString("badid-%1").arg(n);
  return record;
}

// A fixture record whose definition makes no fixture class, named "Refused <id>".
QJsonObject RefusedRecord(int id) {
  const std::string name = "Refused " + std::to_string(id);
  QJsonObject record = MarkedRecord(id, name.c_str());
  record["Definition"] = "not a definition";
  return record;
}

// A page of a server and what each reading of it must write.
struct NamingPage {
  const char* name;
  std::function<QJsonArray()> data;
  // Records each named in exactly one line of every reading: the malformed ones by their ID, the
  // refused ones (that line then gives the reason).
  std::vector<int> badIds;
  std::vector<int> refused;
  // A line the first reading holds besides them.
  const char* alsoWritten;
  // The count line every reading writes, or nothing when all its records are named.
  const char* countLine;
};

const NamingPage kNamingPages[] = {
    {"TenRefusedThenTenMalformed",
     [] {
       QJsonArray records;
       for (int id = 1; id <= 10; ++id) records.append(RefusedRecord(id));
       for (int n = 11; n <= 20; ++n) records.append(BadIdRecord(n));
       return records;
     },
     {11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
     "was refused",
     nullptr},
    {"TwentyMalformedThenManufacturersTheLocalCopyLacks",
     [] {
       QJsonArray records;
       for (int n = 1; n <= 20; ++n) records.append(BadIdRecord(n));
       for (int id = 21; id <= 23; ++id) {
         QJsonObject waits = MarkedRecord(id, "Waits");
         waits["Manufacturer"] = QString::number(id - 14);
         records.append(waits);
       }
       return records;
     },
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
     {},
     "which the local copy lacks",
     // The first record waiting for its manufacturer stops the page.
     "1 more lines"},
    {"TwentyFiveMalformed",
     [] {
       QJsonArray records;
       for (int n = 1; n <= 25; ++n) records.append(BadIdRecord(n));
       return records;
     },
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
     {},
     "is malformed",
     "5 more lines"},
};

void PrintTo(const NamingPage& page, std::ostream* out) { *out << page.name; }

class CloudSyncNamingPageDeathTest : public ::testing::TestWithParam<NamingPage> {};

// Each record a page of the size asked for skips is named in one line of its own, with its reason;
// a refused definition is not also a failed add; lines about no record (the manufacturers the local
// copy lacks) take no record's place; and the count line of the rest closes its page's lines, before
// the next cycle starts.
TEST_P(CloudSyncNamingPageDeathTest, EachRecordSkippedIsNamedOnceBeforeTheCountLine) {
  const NamingPage& page = GetParam();
  const std::string log = LogOfServedPage(page.name, "fixture/get", page.data());

  const std::vector<std::vector<std::string>> pages = LinesOfEachPage(log, "HandleGetFixturesReply");
  ASSERT_GE(pages.size(), 2u) << "the page was not read again at the next ticks\n" << log.substr(0, 4096);
  EXPECT_GE(LinesHolding(pages.front(), {page.alsoWritten}), 1u) << FirstLines(pages.front());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const std::vector<std::string>& lines = pages[i];
    for (const int n : page.badIds) {
      EXPECT_EQ(LinesHolding(lines, {"Fixture record badid-" + std::to_string(n) + " is malformed"}), 1u)
          << "reading " << i + 1 << ", badid-" << n << ":\n"
          << FirstLines(lines);
    }
    for (const int id : page.refused) {
      const std::string refusal = "Fixture " + std::to_string(id) + " was refused: ";
      EXPECT_EQ(LinesHolding(lines,
                             {"Fixture " + std::to_string(id) + " ", "Refused " + std::to_string(id) + "\""}),
                1u)
          << "reading " << i + 1 << ", fixture " << id << ":\n"
          << FirstLines(lines);
      const auto line = std::find_if(lines.begin(), lines.end(),
                                     [&](const std::string& text) { return LineHolds(text, refusal); });
      ASSERT_NE(line, lines.end()) << "reading " << i + 1 << ": no refusal of fixture " << id;
      EXPECT_GT(line->size() - line->find(refusal), refusal.size() + 4) << "no reason: " << *line;
    }
    EXPECT_EQ(LinesHolding(lines, {" add failed", " update failed"}), 0u) << FirstLines(lines);

    const auto countLine = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
      return LineHolds(line, "were not written");
    });
    if (page.countLine == nullptr) {
      EXPECT_TRUE(countLine == lines.end()) << "reading " << i + 1 << ": " << *countLine;
      continue;
    }
    ASSERT_NE(countLine, lines.end()) << "reading " << i + 1 << ":\n" << FirstLines(lines);
    EXPECT_TRUE(LineHolds(*countLine, page.countLine)) << *countLine;
    // The next cycle starts after the page's lines, the count line among them.
    const auto next = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string& line) { return LineHolds(line, ", Start"); });
    EXPECT_LT(countLine - lines.begin(), next - lines.begin())
        << "reading " << i + 1 << ": the count line follows the next cycle's start\n"
        << FirstLines(lines);
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, CloudSyncNamingPageDeathTest, ::testing::ValuesIn(kNamingPages),
                         [](const ::testing::TestParamInfo<NamingPage>& info) { return info.param.name; });

// A server's texts of megabytes (an ID, a name) are cut in the lines that quote them, at a letter's
// boundary and with a mark that they were cut.
TEST(CloudSyncPageLogDeathTest, ALongTextOfTheServerIsCutInItsLine) {
  const std::string log = LogOfSync(
      {"long-texts",
       [](CloudServer& server) {
         server.Ok({{"manufacturers", IdNames(1, 1, "Maker")}, {"classes", IdNames(1, 1, "Class")}});
         QJsonObject longId = MarkedRecord(1, "Fixture");
         longId["ID"] = QString(1 << 20, QChar('x'));
         // "A" then two-byte letters: a cut at an odd byte would fall inside one. Its line (it names
         // no manufacturer) quotes its name.
         QJsonObject longName = MarkedRecord(2, "Fixture");
         longName["Name"] = "A" + QString(100000, QChar(0xE9));
         longName["Manufacturer"] = "0";
         server.Ok({{"reply_members",
                     QJsonObject{{"fixture/get", QJsonObject{{"data", QJsonArray{longId, longName}}}}}}});
       },
       [](CloudServer& server, SyncRun&) { return FixturePagesAsked(server) >= 2; }});

  const std::vector<std::string> lines = LogLinesOf(log);
  ASSERT_GE(LinesHolding(lines, {"Fixture record xxxx"}), 1u) << log.substr(0, 4096);
  ASSERT_GE(LinesHolding(lines, {"Fixture \"0, A\xC3\xA9"}), 1u) << log.substr(0, 4096);
  for (const std::string& line : lines) {
    EXPECT_LT(line.size(), 512u) << line.substr(0, 200) << "...";
    if (LineHolds(line, "Fixture record xxxx") || LineHolds(line, "Fixture \"0, A")) {
      EXPECT_TRUE(LineHolds(line, "bytes, cut")) << line;
      EXPECT_TRUE(rw::text::DecodeUtf8(line)) << "cut inside a letter: " << line;
    }
  }
}

// A fixture whose manufacturer does not come within the wait is passed over (not written: its
// manufacturer is missing), and says so in one line; no failed add follows it.
TEST(CloudSyncPageLogDeathTest, ARecordPassedOverIsOneLine) {
  const std::string log = LogOfSync(
      {"passed-over",
       [](CloudServer& server) {
         server.Ok({{"manufacturers", IdNames(1, 1, "Maker")}, {"classes", IdNames(1, 1, "Class")}});
         server.Ok({{"fixtures", QJsonArray{Record(1, "One", 1), Record(2, "Two", 1),
                                            Record(3, "Dimmer 3", 7), Record(4, "Four", 1)}}});
       },
       [](CloudServer& server, SyncRun& run) {
         // In step without fixture 3, and a few ticks more.
         return run.inSync >= 1 && run.Has(4) && FixturePagesAsked(server) >= 6;
       },
       milliseconds(100), milliseconds(500)});

  std::vector<std::string> errors;
  for (const std::string& line : LogLinesOf(log)) {
    if (LineHolds(line, ", ERROR, ") && LineHolds(line, "Dimmer 3")) errors.push_back(line);
  }
  ASSERT_EQ(errors.size(), 1u) << log;
  EXPECT_TRUE(
      LineHolds(errors.front(), "Fixture \"7, Dimmer 3\" is passed over until the local copy holds it"))
      << errors.front();
}

// A fixture whose definition makes no class, passed over for its manufacturer and asked for again
// once the manufacturer came, is refused in one line at that turn: no failed add, and no refusal
// line at each reading of the page while it waits.
TEST(CloudSyncPageLogDeathTest, ARefusedRecordAskedForAgainIsOneLine) {
  const std::string log = LogOfSync(
      {"refused-asked-again",
       [](CloudServer& server) {
         server.Ok({{"manufacturers", IdNames(1, 1, "Maker")}, {"classes", IdNames(1, 1, "Class")}});
         QJsonObject refused = Record(3, "Dimmer 3", 7);
         refused["Definition"] = "not a definition";
         server.Ok({{"fixtures", QJsonArray{Record(1, "One", 1), refused, Record(4, "Four", 1)}}});
       },
       [added = false](CloudServer& server, SyncRun& run) mutable {
         // In step without fixture 3: its manufacturer arrives, and it is asked for again.
         if (!added && run.inSync >= 1 && run.Has(4)) {
           server.Ok({{"manufacturers", IdNames(7, 7, "Maker")}});
           added = true;
         }
         // Its reply handled: a page is asked for after it.
         const std::vector<std::string> requests = server.RequestLines();
         const auto again = std::find_if(requests.begin(), requests.end(), [](const std::string& line) {
           return line.rfind("GET fixture/get?startid=0&count=1&", 0) == 0;
         });
         return again != requests.end() && std::any_of(again, requests.end(), [](const std::string& line) {
                  return line.rfind("GET fixture/get?startid=0&count=20&", 0) == 0;
                });
       },
       milliseconds(100), milliseconds(500)});

  const std::vector<std::string> lines = LogLinesOf(log);
  ASSERT_EQ(LinesHolding(lines, {"is passed over until the local copy holds it"}), 1u) << log;
  EXPECT_EQ(LinesHolding(lines, {"Fixture 3 was refused: the fixture text is not one JSON object"}), 1u)
      << log;
  EXPECT_EQ(LinesHolding(lines, {" add failed", " update failed", "fixture 3 was refused"}), 0u) << log;
}

}  // namespace
