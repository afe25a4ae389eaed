// A fixture page read where it stands answers as the reader of its whole tree did, on pages of the
// real fixtures as the stand-in sends them and on a table of odd pages, and costs memory of the
// order of the page whatever its shape.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkReply>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include "CloudTestSupport.h"
#include "LibraryTestSupport.h"
#include "fixture/json/FixtureClassJson.h"
#include "library/CloudDeployment.h"
#include "library/CloudReply.h"
#include "support/CloudPages.h"
#include "support/TestSupport.h"
#include "support/TreePageReader.h"

namespace cloud_reply_page {

using rw::test::BadNamePage;
using rw::test::DifferenceFromTheTree;

// Pages whose reading is odd in some way: the kit's rules (duplicates, escapes, depth, numbers),
// Qt's reader where the kit refuses, bytes that are not UTF-8, and texts long enough to be read in
// place, with such bytes, escapes and NULs in them and at the edges.
struct OddPage {
  const char* what;
  std::string body;
};

// A fixture record with its texts as they stand between their quotes, after the members given
// (a member given twice: the later counts).
std::string Record(std::size_t number, const std::string& before = "", const std::string& name = "Spot",
                   const std::string& definition = "{}") {
  char guid[48];
  std::snprintf(guid, sizeof guid, "{%08zX-0000-4000-8000-%012zX}", number, number);
  const std::string id = std::to_string(number);
  return "{" + (before.empty() ? "" : before + ", ") + "\"ID\": \"" + id + "\", \"GUID\": \"" + guid +
         "\", \"Name\": \"" + name + "\", \"Manufacturer\": \"1\", \"Class\": \"1\", \"Definition\": \"" +
         definition + "\", \"Format\": \"0\", \"Version\": \"1\", \"VersionMod\": \"" + id + "\"}";
}

// The record with a member after its own.
std::string WithLast(const std::string& record, const std::string& member) {
  return record.substr(0, record.size() - 1) + ", " + member + "}";
}

// The record without its member "Name".
std::string WithoutName(const std::string& record) {
  const std::size_t name = record.find("\"Name\": ");
  return record.substr(0, name) + record.substr(record.find(", ", name) + 2);
}

std::string Nested(std::size_t levels) {
  return "{\"data\": [" + Record(1, "\"Modes\": " + std::string(levels, '[') + std::string(levels, ']')) +
         "]}";
}

// A text of `size` bytes for the reader to read in place, with what it holds at both its ends.
std::string Long(std::size_t size, const std::string& ends) {
  return ends + std::string(size - 2 * ends.size(), 'x') + ends;
}

std::vector<OddPage> OddPages() {
  const std::size_t kLong = 70000;  // past the length from which texts are read in place
  const std::string longName = Long(kLong, "\\u00e9\\ud83d\\ude00");
  return {
      {"no body", ""},
      {"an empty object", "{}"},
      {"an array at the top", "[" + Record(1) + "]"},
      {"a text at the top", "\"data\""},
      {"data that is no array", "{\"data\": 5}"},
      {"no records", "{\"data\": []}"},
      {"elements that are no records",
       "{\"data\": [1, \"x\", null, true, [], {}, [" + Record(2) + "], " + Record(3) + "]}"},
      {"two data arrays",
       "{\"data\": [" + Record(1) + "], \"data\": [" + Record(2) + ", " + Record(3) + "]}"},
      {"a data array, then data that is none", "{\"data\": [" + Record(1) + "], \"data\": 5}"},
      {"data written with an escape", "{\"d\\u0061ta\": [" + Record(4) + "]}"},
      {"a member given twice, a text last", "{\"data\": [" + Record(5, "\"Name\": 7") + "]}"},
      {"a member given twice, a number last", "{\"data\": [" + WithLast(Record(6), "\"Name\": 7") + "]}"},
      {"a member given twice, an object last",
       "{\"data\": [" + WithLast(Record(6), "\"ID\": {\"ID\": \"6\"}") + "]}"},
      {"a key written with escapes", "{\"data\": [" + Record(7, "\"\\u004eame\": \"Escaped\"") + "]}"},
      {"escapes in texts",
       "{\"data\": [" + Record(8, "", "Lumi\xC3\xA8re \\u00e9 \\ud83d\\ude00 \\/ \\t \\\\") + "]}"},
      {"a name holding a NUL", "{\"data\": [" + Record(9, "", "Spot\\u0000Wash") + "]}"},
      {"a lone surrogate (Qt's reader)", "{\"data\": [" + Record(10, "", "Spot \\ud800") + "]}"},
      {"an unknown escape", "{\"data\": [" + Record(11, "", "Spot \\x") + "]}"},
      {"a control character in a text", "{\"data\": [" + Record(12, "", "Spot\tWash") + "]}"},
      {"a number past a double", "{\"data\": [" + Record(13, "\"Notes\": 1e999") + "]}"},
      {"nesting the kit reads", Nested(125)},
      {"nesting one level past the kit (Qt's reader)", Nested(126)},
      {"a byte-order mark", "\xEF\xBB\xBF{\"data\": [" + Record(14) + "]}"},
      {"text after the object", "{\"data\": [" + Record(15) + "]} x"},
      {"blanks after the object", "{\"data\": [" + Record(15) + "]} \n"},
      {"a deletion with few members",
       "{\"data\": [{\"ID\": \"16\", \"VersionMod\": \"16\", \"Flags\": \"16\"}]}"},
      // Each record is read from its own texts alone, none left over from the record before.
      {"records without texts the record before held",
       "{\"data\": [" + Record(44, "", "Spot\\u0000Wash") + ", " +
           "{\"ID\": \"45\", \"VersionMod\": \"45\", \"Flags\": \"16\"}, {\"VersionMod\": \"46\"}, " +
           "{\"Name\": \"Lumi\xE8re\"}, " + WithoutName(Record(47)) + ", {}, " + Record(48) +
           ", {\"ID\": \"49\", \"VersionMod\": \"49\", \"Flags\": \"16\"}]}"},
      {"a name not UTF-8",
       "{\"data\": [" + Record(17, "", "Lumi\xE8re") + ", " + Record(117, "\"Name\": \"Lumi\xE8re\"") + "]}"},
      {"a definition not UTF-8",
       "{\"data\": [" + Record(18, "", "Spot", "{\\\"Notes\\\": \\\"\xE8\\\"}") + ", " + Record(19) + "]}"},
      {"a key not UTF-8", "{\"data\": [" + Record(20, "\"N\xE4me\": \"x\"") + "]}"},
      {"a nested text not UTF-8", "{\"data\": [" + Record(21, "\"Modes\": [{\"Name\": \"\xE8\"}]") + "]}"},
      {"a deletion whose GUID is not UTF-8",
       "{\"data\": [{\"ID\": \"22\", \"VersionMod\": \"22\", \"Flags\": \"16\", \"GUID\": \"\xE8\"}]}"},
      {"flags not UTF-8", "{\"data\": [" + Record(23, "\"Flags\": \"1\xE9\"") + "]}"},
      {"a byte not UTF-8 after a backslash", "{\"data\": [" + Record(24, "", "a\\\xE8") + "]}"},
      {"a lone surrogate and a name not UTF-8", "{\"data\": [" + Record(25, "", "\\udc00 \xE8") + "]}"},
      {"a byte not UTF-8 outside the records", "{\"message\": \"\xE8\", \"data\": [" + Record(26) + "]}"},
      {"two data arrays and a name not UTF-8",
       "{\"data\": [" + Record(27, "\"Name\": \"\xE8\"") + "], \"data\": [" + Record(28) + "]}"},
      {"a long definition", "{\"data\": [" + Record(29, "", "Spot", Long(kLong, "\\\"\\\\\xC3\xA8")) + "]}"},
      {"a long name with escapes at both ends", "{\"data\": [" + Record(30, "", longName) + "]}"},
      {"a long name not UTF-8", "{\"data\": [" + Record(31, "", Long(kLong, "\xE8\xC3")) + "]}"},
      {"a long name holding a NUL", "{\"data\": [" + Record(32, "", Long(kLong, "\\u0000\xE8")) + "]}"},
      {"a long name with a lone surrogate", "{\"data\": [" + Record(33, "", Long(kLong, "\\ud800")) + "]}"},
      {"a long name, then a short one", "{\"data\": [" + Record(34, "\"Name\": \"" + longName + "\"") + "]}"},
      {"a long name given twice, a number last",
       "{\"data\": [" + WithLast(Record(35, "", longName), "\"Name\": 1") + "]}"},
      {"a long name, then a long one not UTF-8",
       "{\"data\": [" + WithLast(Record(36, "", longName), "\"Name\": \"" + Long(kLong, "\xE8") + "\"") +
           "]}"},
      {"a long definition not UTF-8", "{\"data\": [" + Record(36, "", "Spot", Long(kLong, "\xE8")) + "]}"},
      {"a long key in a record",
       "{\"data\": [" + Record(37, "\"" + Long(kLong, "\\u0041") + "\": \"x\"") + "]}"},
      {"a long key of the reply", "{\"" + Long(kLong, "d") + "\": 1, \"data\": [" + Record(38) + "]}"},
      {"a long text beside the records",
       "{\"message\": \"" + Long(kLong, "\\n") + "\", \"data\": [" + Record(39) + "]}"},
      {"a long text that is an element", "{\"data\": [\"" + Long(kLong, "\\\"") + "\", " + Record(40) + "]}"},
      {"a long text with a control character",
       "{\"data\": [" + Record(41, "", "Spot", Long(kLong, "\x01")) + "]}"},
      {"a long text without its end", "{\"data\": [" + Record(42) + ", \"" + std::string(kLong, 'x')},
      {"a long text not UTF-8 without its end",
       "{\"data\": [" + Record(43) + ", {\"Name\": \"" + Long(kLong, "\xE8")},
  };
}

class CloudReplyInPlace : public ::testing::TestWithParam<OddPage> {};

TEST_P(CloudReplyInPlace, ReadsThePageAsTheReaderOfItsWholeTree) {
  const std::optional<std::string> difference =
      DifferenceFromTheTree(QByteArray::fromStdString(GetParam().body));
  EXPECT_FALSE(difference) << *difference;
}

void PrintTo(const OddPage& row, std::ostream* out) { *out << row.what; }

INSTANTIATE_TEST_SUITE_P(OddPages, CloudReplyInPlace, ::testing::ValuesIn(OddPages()));

// The body of the stand-in's answer to the request, or empty when it failed.
QByteArray Fetch(QNetworkAccessManager& manager, const QUrl& url) {
  QNetworkReply* reply = manager.get(kel::CloudRequest(url));
  rwtest::WaitFor([reply] { return reply->isFinished(); }, std::chrono::seconds(60));
  const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
  reply->deleteLater();
  return body;
}

// Every real fixture kept with the tests, as the program writes its definition, stored in the
// stand-in and asked for in pages as the synchronisation asks; one in seven sends its name with a
// byte that is not UTF-8 after it, one in eleven its definition so.
TEST(CloudReplyInPlaceTest, ReadsThePagesOfTheRealFixturesAsTheReaderOfTheirWholeTree) {
  rwtest::CloudServer server;
  ASSERT_TRUE(server.Ok());
  QJsonArray fixtures;
  std::size_t expectedFixtures = 0;
  for (const std::string& file : rwtest::RealFixtureFiles()) {
    auto read = kel::FixtureClassFromJsonFile(KEP::String(file));
    ASSERT_TRUE(read) << file << ": " << read.Text();
    rw::ComPtr<kel::FixtureClass> fixtureClass(read.Take());
    const std::string name = KEP::ToUtf8String(fixtureClass->name.Text());
    QJsonObject record{{"GUID", QString::fromLatin1(fixtureClass->guid.AsString())},
                       {"Name", QString::fromStdString(name)},
                       {"Manufacturer", "1"},
                       {"Class", "1"},
                       {"Definition", KEP::ToQString(kel::FixtureClassJsonText(*fixtureClass))},
                       {"Format", "0"},
                       {"Version", "1"}};
    const int number = fixtures.size();
    const bool malformed = number % 7 != 3 && number % 11 == 5;
    if (number % 7 == 3) {
      record["Raw"] =
          QJsonObject{{"Name", QString::fromLatin1(QByteArray::fromStdString(name + "\xE9").toHex())}};
    } else if (number % 11 == 5) {
      record["Raw"] = QJsonObject{
          {"Definition", QString::fromLatin1(QByteArray("{\\\"Notes\\\": \\\"\xE9\\\"}").toHex())}};
    }
    if (!malformed) ++expectedFixtures;
    fixtures.append(record);
  }
  ASSERT_GE(fixtures.size(), 600);
  server.Ok({{"fixtures", fixtures}});

  QNetworkAccessManager manager;
  std::size_t pages = 0, fixtureRecords = 0, largest = 0;
  for (int after = 0; after < fixtures.size(); after += 20) {
    const QUrl url(
        QString("https://127.0.0.1:%1/index.php/fixture/get?startid=0&count=20&version=%2&includeDfn=1")
            .arg(server.Port())
            .arg(after));
    const QByteArray body = Fetch(manager, url);
    ASSERT_FALSE(body.isEmpty()) << "the page after " << after;
    const std::optional<std::string> difference = DifferenceFromTheTree(body);
    EXPECT_FALSE(difference) << "the page after " << after << ": " << *difference;
    for (const kel::CloudReply::PageRecord& record : kel::CloudReply::ReadPage(body))
      fixtureRecords += record.kind == kel::CloudReply::PageRecord::kFixture ? 1 : 0;
    ++pages;
    largest = std::max(largest, static_cast<std::size_t>(body.size()));
  }
  std::printf("[ measured ] %zu pages of %d real fixtures, the largest %zu bytes; %zu fixtures read\n", pages,
              fixtures.size(), largest, fixtureRecords);
  EXPECT_EQ(fixtureRecords, expectedFixtures);
}

// The process's address space in bytes, from /proc/self/statm (its first field, in pages).
std::size_t AddressSpace() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Reads the page as the synchronisation does with the address space allowed to grow by at most five
// times the page's size (and a margin for the libraries' own buffers): 0 when its records were
// made, else what went wrong.
int ReadWithinFiveTimesItsSize(const std::string& text) {
  const QByteArray body = QByteArray::fromStdString(text);
  const std::size_t allowed = 5 * static_cast<std::size_t>(body.size()) + (8u << 20);
  rlimit limit{};
  limit.rlim_cur = AddressSpace() + allowed;
  limit.rlim_max = RLIM_INFINITY;
  if (::setrlimit(RLIMIT_AS, &limit) != 0) return 5;
  try {
    return kel::CloudReply::ReadPage(body).empty() ? 3 : 0;
  } catch (const kel::XCloudDB&) {
    return 2;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "reading the page of %lld MiB took more than %zu MiB\n",
                 static_cast<long long>(body.size() >> 20), allowed >> 20);
    return 4;
  }
}

// A page of 16 MiB of the smallest valid records, the same with a byte that is not UTF-8 in each
// name, and one whose name is all such bytes: each in a fresh process, whose address space is not
// that of the tests before.
TEST(CloudReplyPageMemoryDeathTest, APageIsReadInMemoryOfTheOrderOfItsSizeWhateverItsShape) {
  if (rw::test::kSanitizerAllocator)
    GTEST_SKIP() << "the sanitizer's allocator is not bounded by the address space";
  constexpr std::size_t kPage = 16u << 20;
  EXPECT_EXIT(std::_Exit(ReadWithinFiveTimesItsSize(rw::test::SmallRecordsPage(kPage, false))),
              ::testing::ExitedWithCode(0), "")
      << "small records";
  EXPECT_EXIT(std::_Exit(ReadWithinFiveTimesItsSize(rw::test::SmallRecordsPage(kPage, true))),
              ::testing::ExitedWithCode(0), "")
      << "small records, each name with a byte that is not UTF-8";
  EXPECT_EXIT(std::_Exit(ReadWithinFiveTimesItsSize(BadNamePage(kPage))), ::testing::ExitedWithCode(0), "")
      << "one name of bytes that are not UTF-8";
}

}  // namespace cloud_reply_page
