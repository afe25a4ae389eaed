// Every reply the synchronisation reads (fixture pages, manufacturer and fixture-class pages,
// version replies, the check for the word "ERROR") is read where it stands, as the readers of Qt's
// or the JSON kit's whole tree read it, and costs memory of the order of its size whatever its
// shape; a reply the memory does not hold is refused, not the end of the program.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QByteArray>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "library/CloudDeployment.h"
#include "library/CloudReply.h"
#include "library/CloudSync.h"
#include "support/CloudPages.h"
#include "support/TestSupport.h"
#include "support/TreePageReader.h"
#include "support/TreeReplyReaders.h"

namespace cloud_reply_shape {

using kel::CloudReply;
using Record = CloudReply::PageRecord;

// A fixture record with the texts given (as they stand between their quotes).
std::string Fixture(int number, const std::string& name = "Spot", const std::string& extra = "") {
  char guid[48];
  std::snprintf(guid, sizeof guid, "{%08X-0000-4000-8000-%012X}", number, number);
  const std::string id = std::to_string(number);
  return "{" + extra + (extra.empty() ? "" : ", ") + "\"ID\": \"" + id + "\", \"GUID\": \"" + guid +
         "\", \"Name\": \"" + name +
         "\", \"Manufacturer\": \"1\", \"Class\": \"1\", \"Definition\": \"{}\", \"Format\": \"0\", "
         "\"Version\": \"1\", \"VersionMod\": \"" +
         id + "\"}";
}

std::string Deletion(int number) {
  const std::string id = std::to_string(number);
  return "{\"ID\":\"" + id + "\",\"VersionMod\":\"" + id + "\",\"Flags\":\"16\"}";
}

// ---- Malformed records in a row

// Past the first entries of a page, malformed records in a row are held as one entry: their number,
// their highest valid mark and the first one's line; the entries keep the order of the records, and
// the page the count of its records. Within the first entries, each record is one, so that the log
// names each malformed record of a page of the size asked for.
TEST(CloudReplyShapeTest, MalformedRecordsInARowAreOneEntryInTheirPlace) {
  const std::string records =
      "0, {\"ID\": \"x1\", \"VersionMod\": \"9\"}, {}, " + Fixture(3) +
      ", {\"ID\": \"x2\", \"VersionMod\": \"4\"}, " + Deletion(5) +
      ", {\"ID\": \"x3\", \"VersionMod\": \"99999999999\", \"Flags\": \"16\"}, [], {\"VersionMod\": \"7\"}";
  std::string apart;
  for (int i = 0; i < static_cast<int>(CloudReply::FixturePage::kEntriesApart); ++i)
    apart += Deletion(100 + i) + ", ";
  const CloudReply::FixturePage read =
      CloudReply::ReadPage(QByteArray::fromStdString("{\"data\": [" + apart + records + "]}"));
  const std::size_t first = CloudReply::FixturePage::kEntriesApart;
  EXPECT_EQ(read.Elements(), first + 9);
  const auto& entries = read.Entries();
  ASSERT_EQ(entries.size(), first + 5);
  for (std::size_t i = 0; i < first; ++i) EXPECT_EQ(entries[i].kind, Record::kDeletion) << i;
  struct Expected {
    Record::Kind kind;
    std::uint32_t count;
    std::optional<std::int32_t> mark;
    std::string text;
  };
  const Expected expected[] = {{Record::kMalformed, 3, 9, ""},
                               {Record::kFixture, 1, std::nullopt, "1"},
                               {Record::kMalformed, 1, 4, "x2"},
                               {Record::kDeletion, 1, std::nullopt, ""},
                               {Record::kMalformed, 3, 7, "x3"}};
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const CloudReply::PageEntry& entry = entries[first + i];
    EXPECT_EQ(entry.kind, expected[i].kind);
    EXPECT_EQ(entry.count, expected[i].count);
    if (expected[i].kind == Record::kMalformed) {
      EXPECT_EQ(entry.hasMark ? std::optional(entry.mark) : std::nullopt, expected[i].mark);
    }
    EXPECT_EQ(entry.text, expected[i].text);
  }
  // The first malformed record's fault is the run's; a mark past the range is no mark.
  EXPECT_STREQ(entries[first].fault, "a required text is missing");
  EXPECT_STREQ(entries[first + 4].fault, "its version mark cannot be read");
  EXPECT_EQ(entries[first + 3].id, 5);
  EXPECT_EQ(entries[first + 3].mark, 5);
  EXPECT_EQ(entries[first + 1].Label(), "Fixture \"1, Spot");

  // The same records as a page of their own: each is an entry, with its own line.
  const CloudReply::FixturePage alone =
      CloudReply::ReadPage(QByteArray::fromStdString("{\"data\": [" + records + "]}"));
  EXPECT_EQ(alone.Elements(), 9u);
  ASSERT_EQ(alone.Entries().size(), 9u);
  EXPECT_EQ(alone.Entries()[1].text, "x1");
  EXPECT_EQ(alone.Entries()[6].text, "x3");
  for (const CloudReply::PageEntry& entry : alone.Entries()) EXPECT_EQ(entry.count, 1u);
}

// ---- Pages read by Qt's rules where the JSON kit refuses them

struct OddReply {
  const char* what;
  std::string body;
};

void PrintTo(const OddReply& row, std::ostream* out) { *out << row.what; }

std::string Nest(std::size_t levels, const std::string& inner = "") {
  return std::string(levels, '[') + inner + std::string(levels, ']');
}

// Fixture pages that only Qt's reader reads (each holds a lone surrogate escape or something else
// the kit refuses), and what Qt's reader does otherwise than the kit there.
std::vector<OddReply> QtPages() {
  const std::string lone = Fixture(1, "Spot \\ud800");
  return {
      {"a lone low surrogate, a high one before a pair, one at the end",
       "{\"data\": [" + Fixture(2, "\\udc00 \\ud800\\ud83d\\ude00 \\ud800") + "]}"},
      {"a lone surrogate in a deletion's name",
       "{\"data\": [{\"ID\": \"3\", \"VersionMod\": \"3\", \"Flags\": \"16\", "
       "\"Name\": \"\\ud800\", \"Manufacturer\": \"M\\udfff\"}]}"},
      {"a lone surrogate in the ID", "{\"data\": [" + Fixture(4, "Spot", "\"ID\": \"4\\ud800\"") + "]}"},
      {"unknown escapes in a key and a text",
       "{\"data\": [" + Fixture(5, "Sp\\ot") + ", {\"\\N\\a\\m\\e\": \"x\", " +
           "\"ID\": \"6\", \"VersionMod\": \"6\", \"Flags\": \"16\"}, " + lone + "]}"},
      {"an escaped byte that is not ASCII", "{\"data\": [" + Fixture(7, "a\\\xE8 b") + ", " + lone + "]}"},
      {"an escaped byte that is not ASCII, then its sequence",
       "{\"data\": [" + Fixture(7, "a\\\xC3\xA9") + ", " + lone + "]}"},
      {"control characters in a text", "{\"data\": [" + Fixture(8, "a\x01\x1F\tb") + "]}"},
      {"numbers Qt's reader takes",
       "{\"n\": [1., .5, -0, 1.e5, -.5, 99999999999999999999999], \"data\": [" + lone + "]}"},
      {"a number Qt's reader refuses (underflow)", "{\"n\": 1e-999, \"data\": [" + lone + "]}"},
      {"a number Qt's reader refuses (overflow)",
       "{\"n\": 1" + std::string(400, '0') + ", \"data\": [" + lone + "]}"},
      {"a number Qt's reader refuses (no digits)", "{\"n\": -, \"data\": [" + lone + "]}"},
      {"members given twice", "{\"data\": [" + Fixture(9, "Spot", "\"Name\": \"First\"") + "], \"data\": [" +
                                  Fixture(10, "x\\ud800", "\"ID\": 5") + "]}"},
      {"the last data no array", "{\"data\": [" + lone + "], \"data\": {}}"},
      {"nesting of 1024 levels", "{\"data\": [" + Fixture(11, "\\ud800", "\"Modes\": " + Nest(1021)) + "]}"},
      {"nesting of 1025 levels", "{\"data\": [" + Fixture(11, "\\ud800", "\"Modes\": " + Nest(1022)) + "]}"},
      {"a byte-order mark", "\xEF\xBB\xBF{\"data\": [" + lone + "]}"},
      {"text after the object", "{\"data\": [" + lone + "]} x"},
      {"a NUL after the object", std::string("{\"data\": [") + lone + "]}" + std::string(1, '\0')},
      {"a trailing comma", "{\"data\": [" + lone + ",]}"},
      {"an array at the top", "[" + lone + "]"},
      {"literals cut", "{\"n\": nul, \"data\": [" + lone + "]}"},
      {"a name not UTF-8 and a lone surrogate",
       "{\"data\": [" + Fixture(12, "\xE8\\ud800") + ", " +
           Fixture(13, "ok", "\"Notes\": [{\"\xE8\": \"\\ud800\"}]") + "]}"},
      {"an escaped byte after a name not UTF-8", "{\"data\": [" + Fixture(14, "\xE8\\\xE8") + "]}"},
      {"a NUL in a name", "{\"data\": [" + Fixture(15, "a\\u0000b\\ud800") + "]}"},
      // Qt's tree drops a byte-order mark that leads a text without escapes (one, not an escaped one).
      {"texts led by a byte-order mark",
       "{\"n\": \"\x01\", \"data\": [{\"ID\": \"\xEF\xBB\xBF" "17\", \"GUID\": "
       "\"\xEF\xBB\xBF{00000011-0000-4000-8000-000000000011}\", \"Name\": \"\xEF\xBB\xBF\xEF\xBB\xBFSpot\", "
       "\"Manufacturer\": \"\xEF\xBB\xBFM\", \"Class\": \"\xEF\xBB\xBF" "1\", \"Definition\": "
       "\"\xEF\xBB\xBF{}\", \"Format\": \"\\uFEFF0\", \"Version\": \"\xEF\xBB\xBF" "5\", "
       "\"VersionMod\": \"\xEF\xBB\xBF" "17\"}, " +
           Fixture(18, "\xEF\xBB\xBF\\/Spot", "\"Version\": \"\xEF\xBB\xBF" "5\\/\"") + ", " +
           Fixture(19, "\xEF\xBB\xBF\xC3\xA9") + "]}"},
      {"a text led by a byte-order mark where the JSON kit reads the page",
       "{\"data\": [{\"ID\": \"20\", \"VersionMod\": \"\xEF\xBB\xBF" "20\", \"Flags\": \"16\"}, " +
           Fixture(21, "\xEF\xBB\xBFSpot") + "]}"},
      {"a NUL byte in a name, a deletion's and a fixture's",
       "{\"data\": [{\"ID\": \"22\", \"VersionMod\": \"22\", \"Flags\": \"16\", \"Manufacturer\": \"M\", "
       "\"Name\": \"a" + std::string(1, '\0') + "b\"}, " + Fixture(23, "c" + std::string(1, '\0') + "d\\ud800") +
           ", " + Fixture(24, std::string(1, '\0')) + "]}"},
      {"a long name with a lone surrogate",
       "{\"data\": [" + Fixture(16, std::string(70000, 'x') + "\\ud800\\u00e9" + std::string(10, '\x01')) +
           "]}"},
  };
}

class CloudReplyQtRules : public ::testing::TestWithParam<OddReply> {};

TEST_P(CloudReplyQtRules, ReadsThePageAsTheReaderOfItsWholeTree) {
  const rw::test::AssertionCounter assertions;
  const std::optional<std::string> difference =
      rw::test::DifferenceFromTheTree(QByteArray::fromStdString(GetParam().body));
  EXPECT_FALSE(difference) << *difference;
  EXPECT_EQ(assertions.Failures(), 0u) << "no byte of a server may reach an assertion";
}

INSTANTIATE_TEST_SUITE_P(OddPages, CloudReplyQtRules, ::testing::ValuesIn(QtPages()));

// ---- The other replies, each beside the reader of Qt's tree it replaces

// Replies for the check for "ERROR", the manufacturer and fixture-class pages and the version
// replies: where the word stands and where it does not count, members given twice (the later
// counts, at any depth), escapes, bytes that are not UTF-8, and bodies Qt's reader refuses.
std::vector<OddReply> OtherReplies() {
  return {
      {"no body", ""},
      {"the word outside JSON", "ERROR"},
      {"an array at the top", "[\"ERROR\"]"},
      {"a version reply", "{\"success\": true, \"version\": \"12\"}"},
      {"a version reply, success false", "{\"success\": false, \"version\": \"12\"}"},
      {"a version reply, success a number", "{\"success\": 1, \"version\": \"12\"}"},
      {"a version reply, given twice",
       "{\"success\": false, \"version\": 5, \"success\": true, \"version\": \"1\\ud800\"}"},
      {"a version reply, a version of escapes", "{\"success\": true, \"version\": \"\\u0031\\x2\"}"},
      {"a version reply with a nested version", "{\"success\": true, \"x\": {\"version\": \"3\"}}"},
      {"a record named ERROR", "{\"data\": [{\"ID\": \"1\", \"Name\": \"ERROR\"}]}"},
      {"a record with ERROR in a key", "{\"data\": [{\"ID\": \"1\", \"Name\": \"x\", \"ERROR\": 1}]}"},
      {"a record with ERROR nested",
       "{\"data\": [{\"ID\": \"1\", \"Name\": \"x\", \"Notes\": [\"ERROR\"]}]}"},
      {"a record with ERROR nested, the member given again",
       "{\"data\": [{\"ID\": \"1\", \"Name\": \"x\", \"Notes\": [\"ERROR\"], \"Notes\": \"ERROR\"}]}"},
      {"a record with ERROR nested, the key escaped again",
       "{\"data\": [{\"ID\": \"1\", \"Name\": \"x\", \"Notes\": {\"a\": \"ERROR\"}, \"N\\u006ftes\": 1}]}"},
      {"ERROR as an element of data", "{\"data\": [\"ERROR\", {\"ID\": \"1\", \"Name\": \"x\"}]}"},
      {"ERROR escaped in an element", "{\"data\": [\"\\u0045RROR ERROR\"]}"},
      {"ERROR beside the data", "{\"message\": \"ERROR\", \"data\": []}"},
      {"ERROR beside the data, the member given again",
       "{\"message\": \"ERROR\", \"data\": [], \"message\": \"ok ERRO\"}"},
      {"ERROR in a data that is not the last",
       "{\"data\": [[\"ERROR\"]], \"data\": [{\"ID\": \"1\", \"Name\": \"x\"}]}"},
      {"ERROR in the last data that is no array", "{\"data\": [], \"data\": {\"x\": \"ERROR\"}}"},
      {"ERROR in a key given twice", "{\"ERROR\": 1, \"ERROR\": 2, \"data\": []}"},
      {"ERROR deep, dropped by a later member",
       "{\"a\": {\"b\": {\"c\": [\"ERROR\"], \"c\": 0}, \"d\": \"ERROR\", \"d\": 1}, \"data\": []}"},
      {"ERROR deep, kept",
       "{\"a\": {\"b\": {\"c\": [\"ERROR\"], \"c\": 0}, \"d\": \"ERROR\", \"e\": 1}, \"data\": []}"},
      {"keys alike but for a lone surrogate",
       "{\"\\ud800\": \"ERROR\", \"?\": 1, \"data\": [], \"x\\udc00\": \"ERROR\", \"x\\udc01\": 2}"},
      {"ERROR with a lone surrogate elsewhere",
       "{\"data\": [{\"ID\": \"1\\ud800\", \"Name\": \"ERROR\"}], \"m\": \"ERR\\ud800OR\"}"},
      {"ERROR and a name not UTF-8", "{\"data\": [{\"ID\": \"1\", \"Name\": \"ERROR \xE8\"}]}"},
      {"ERROR and a byte not UTF-8 outside the records",
       "{\"m\": \"\xE8\", \"data\": [{\"ID\": \"1\", \"Name\": \"ERROR\"}]}"},
      {"ERROR in a record key not UTF-8", "{\"data\": [{\"ID\": \"1\", \"Name\": \"x\", \"ERROR\xE8\": 1}]}"},
      {"ERROR after an escaped byte",
       "{\"data\": [{\"ID\": \"1\", \"Name\": \"\\\xE8\"}], \"m\": \"ERROR\"}"},
      {"ERROR in a body Qt refuses", "{\"data\": [{\"ID\": \"1\", \"Name\": \"ERROR\"}], \"n\": 1e-999}"},
      {"manufacturers", "{\"data\": [{\"ID\": \"1\", \"Name\": \"A\"}, {\"Name\": \"B\", \"ID\": \"2x\"}]}"},
      {"manufacturers, members given twice and escaped",
       "{\"data\": [{\"ID\": \"1\", \"Name\": 5, \"N\\u0061me\": \"A\\ud800\\u0000b\"}, {\"ID\": \"2\", "
       "\"ID\": 2, \"Name\": \"B\"}]}"},
      {"manufacturers, an element that is no record",
       "{\"data\": [{\"ID\": \"1\", \"Name\": \"A\"}, 0, {\"ID\": \"3\", \"Name\": \"C\"}]}"},
      {"manufacturers, an object without its texts",
       "{\"data\": [{\"ID\": \"1\", \"Name\": \"A\"}, {\"ID\": \"2\"}]}"},
      {"manufacturers, bytes not UTF-8",
       "{\"data\": [{\"ID\": \"1\xE9\", \"Name\": \"A\"}, {\"ID\": \"2\", \"Name\": \"B\xE9\"}, {\"I\xC4\": "
       "\"3\", \"Name\": \"C\"}, "
       "{\"ID\": \"4\", \"Name\": \"D\", \"Notes\": [\"\xE9\"]}, {\"ID\": \"5\", \"Name\": [\"\xE9\"]}, "
       "{\"ID\": 6}]}"},
      {"manufacturers, two data arrays", "{\"data\": [0], \"data\": [{\"ID\": \"7\", \"Name\": \"G\"}]}"},
      {"manufacturers, data no array", "{\"data\": {\"ID\": \"7\", \"Name\": \"G\"}}"},
      {"manufacturers, a lone surrogate and a control character",
       "{\"data\": [{\"ID\": \"\\udc00 8\", \"Name\": \"\\ud800\x01\"}]}"},
      {"a version led by a byte-order mark", "{\"success\": true, \"version\": \"\xEF\xBB\xBF" "7\"}"},
      {"a version led by two byte-order marks",
       "{\"success\": true, \"version\": \"\xEF\xBB\xBF\xEF\xBB\xBF" "7\"}"},
      {"a version led by a byte-order mark, an escape after it",
       "{\"success\": true, \"version\": \"\xEF\xBB\xBF" "7\\/\"}"},
      {"a version led by an escaped byte-order mark", "{\"success\": true, \"version\": \"\\ufeff7\"}"},
      {"a version key led by a byte-order mark", "{\"success\": true, \"\xEF\xBB\xBFversion\": \"7\"}"},
      {"manufacturers, texts led by a byte-order mark",
       "{\"data\": [{\"ID\": \"\xEF\xBB\xBF" "1\", \"Name\": \"\xEF\xBB\xBF" "Acme\"}, {\"ID\": \"2\", "
       "\"Name\": \"\xEF\xBB\xBF\xE9\"}, {\"\xEF\xBB\xBFID\": \"3\", \"Name\": \"C\"}]}"},
      {"ERROR in the records of a data key led by a byte-order mark",
       "{\"\xEF\xBB\xBF" "data\": [{\"ID\": \"1\", \"Name\": \"ERROR\"}]}"},
      {"ERROR in the records of two data keys, one led by a byte-order mark",
       "{\"\xEF\xBB\xBF" "data\": [{\"ID\": \"1\", \"Name\": \"ERROR\"}], \"data\": [{\"ID\": \"2\", "
       "\"Name\": \"ERROR\"}]}"},
      {"ERROR in a data key led by a byte-order mark and holding an escape",
       "{\"\xEF\xBB\xBF" "d\\u0061ta\": [{\"ID\": \"1\", \"Name\": \"ERROR\"}], \"data\": []}"},
      {"manufacturers, nesting of 1024 levels",
       "{\"data\": [{\"ID\": \"9\", \"Name\": \"I\", \"x\": " + Nest(1021) + "}]}"},
      {"manufacturers, nesting of 1025 levels",
       "{\"data\": [{\"ID\": \"9\", \"Name\": \"I\", \"x\": " + Nest(1022) + "}]}"},
  };
}

class CloudReplyTreeReaders : public ::testing::TestWithParam<OddReply> {};

TEST_P(CloudReplyTreeReaders, TheReplyIsReadAsQtsTreeReadsIt) {
  const QByteArray body = QByteArray::fromStdString(GetParam().body);
  using namespace rw::test::tree_replies;
  EXPECT_EQ(HoldsErrorOutsideRecords(body), [&] {
    try {
      CloudReply::CheckErrorWord(body);
      return false;
    } catch (const kel::XCloudDB&) {
      return true;
    }
  }()) << "the check for ERROR";
  EXPECT_EQ(IdNameReadings(body, false), IdNameReadings(body, true)) << "the manufacturer page";
  const auto version = [&body](auto read) -> std::optional<std::u16string> {
    try {
      const QString text = read(body);
      return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                            static_cast<std::size_t>(text.size()));
    } catch (const kel::XCloudDB&) {
      return std::nullopt;
    }
  };
  EXPECT_EQ(version(CloudReply::ReadVersionReply), version(rw::test::tree_replies::ReadVersionReply))
      << "the version reply";
}

INSTANTIATE_TEST_SUITE_P(OddReplies, CloudReplyTreeReaders, ::testing::ValuesIn(OtherReplies()));

// In an object of more than 16 members, Qt 5 keeps an unsure one of two members of one name (it
// sorts them unstably): the readers keep the later, as Qt does in a smaller object and the JSON kit
// always does.
TEST(CloudReplyShapeTest, OfTwoMembersOfOneNameTheLaterCountsInAnObjectOfAnySize) {
  const auto reply = [](int keys, const std::string& data) {
    std::string body = "{\"data\": " + data;
    for (int key = 0; key < keys; ++key) body += ", \"" + std::to_string(key) + "\": \"ERROR\"";
    for (int key = 0; key < keys; ++key) body += ", \"" + std::to_string(key) + "\": 0";
    return QByteArray::fromStdString(body + "}");
  };
  EXPECT_FALSE(rw::test::tree_replies::QtKeepsAnUnsureDuplicate(reply(7, "[]")));
  EXPECT_TRUE(rw::test::tree_replies::QtKeepsAnUnsureDuplicate(reply(8, "[]")));
  EXPECT_NO_THROW(CloudReply::CheckErrorWord(reply(7, "[]")));
  EXPECT_NO_THROW(CloudReply::CheckErrorWord(reply(40, "[]")));
  // A manufacturer record of many members, its name given twice.
  std::string record = "{\"Name\": \"First\", \"ID\": \"4\"";
  for (int member = 0; member < 20; ++member) record += ", \"m" + std::to_string(member) + "\": 0";
  const std::vector<CloudReply::IdNameRecord> page = CloudReply::ReadIdNamePage(
      QByteArray::fromStdString("{\"data\": [" + record + ", \"Name\": \"Later\"}]}"));
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(KEP::ToUtf8String(page[0].name), "Later");
}

// ---- Memory

// "data" holding `size` bytes of copies of the element (a comma between them), after `first`, with
// `start` before it.
std::string Repeated(std::size_t size, const std::string& element, const std::string& first = "",
                     const std::string& start = "{\"data\":[") {
  std::string page = start + (first.empty() ? element : first);
  page.reserve(size + element.size() + 4);
  while (page.size() + element.size() + 3 <= size) page += "," + element;
  return page + "]}";
}

// Small records, each one's name "ERROR".
std::string EachNamedError(std::size_t size) {
  const std::string page = rw::test::SmallRecordsPage(size, false);
  const std::string from = "\"Name\":\"A\"", to = "\"Name\":\"ERROR\"";
  std::string out;
  std::size_t at = 0;
  for (std::size_t next; (next = page.find(from, at)) != std::string::npos; at = next + from.size()) {
    out.append(page, at, next - at);
    out += to;
  }
  return out.append(page, at);
}

// The process's address space in bytes, from /proc/self/statm (its first field, in pages).
std::size_t AddressSpace() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// How the synchronisation reads a reply.
// kIdNameRecords: a manufacturer or fixture-class page's records all read at once, as the tests and
// the fuzz target read them.
enum class Reader { kFixturePage, kErrorWord, kIdNamePage, kIdNameRecords, kVersionReply };

// Reads the reply as the synchronisation does (a page after the check for "ERROR") with the
// address space allowed to grow by `times` the body's size and `margin` bytes: 0 when it was
// read, 2 when it was refused (XCloudDB), 4 when the memory ran out past the readers.
int ReadWithin(Reader reader, const std::string& text, double times, std::size_t margin) {
  const QByteArray body = QByteArray::fromStdString(text);
  const auto allowed = static_cast<std::size_t>(times * static_cast<double>(body.size())) + margin;
  rlimit limit{};
  limit.rlim_cur = AddressSpace() + allowed;
  limit.rlim_max = RLIM_INFINITY;
  if (::setrlimit(RLIMIT_AS, &limit) != 0) return 5;
  try {
    switch (reader) {
      case Reader::kFixturePage:
        CloudReply::CheckErrorWord(body);
        return CloudReply::ReadPage(body).Elements() > 0 ? 0 : 3;
      case Reader::kErrorWord:
        CloudReply::CheckErrorWord(body);
        return 0;
      case Reader::kIdNamePage: {
        CloudReply::CheckErrorWord(body);
        const CloudReply::IdNamePage page(body);
        for (qsizetype i = 0; i < page.size(); ++i) page.Read(i);
        return 0;
      }
      case Reader::kIdNameRecords:
        return kel::CloudSyncLogic::ReadIdNamePage(body).empty() ? 3 : 0;
      case Reader::kVersionReply:
        return CloudReply::ReadVersionReply(body).isEmpty() ? 3 : 0;
    }
  } catch (const kel::XCloudDB&) {
    return 2;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "reading the reply of %lld MiB took more than %zu MiB\n",
                 static_cast<long long>(body.size() >> 20), allowed >> 20);
    return 4;
  }
  return 3;
}

// "ERROR" under many keys beside the data, each key then given again with a value that holds no
// "ERROR": the check must hold every key until the object ends to find that none counts.
std::string ManyKeysOfError(std::size_t size) {
  std::string body = "{\"data\":[]";
  const std::size_t keys = size / 24;
  for (std::size_t key = 0; key < keys; ++key) body += ",\"" + std::to_string(key) + "\":\"ERROR\"";
  for (std::size_t key = 0; key < keys; ++key) body += ",\"" + std::to_string(key) + "\":0";
  return body + "}";
}

struct Shape {
  const char* what;
  Reader reader;
  std::function<std::string(std::size_t)> make;
  // What reading it within five times its size answers: 0 read, 2 refused.
  int read;
  // The margin beside five times its size for the libraries' own buffers.
  std::size_t margin = 8u << 20;
  // How many times its size reading it may take (five, for every reply; less where a reader is
  // known to hold less).
  double times = 5;
};

std::vector<Shape> Shapes() {
  const std::string deletion = Deletion(1);
  return {
      {"the smallest elements", Reader::kFixturePage, [](std::size_t size) { return Repeated(size, "0"); },
       0},
      {"empty objects", Reader::kFixturePage, [](std::size_t size) { return Repeated(size, "{}"); }, 0},
      {"the shortest deletions", Reader::kFixturePage,
       [deletion](std::size_t size) { return Repeated(size, deletion); }, 0},
      {"the shortest deletions between malformed elements", Reader::kFixturePage,
       [deletion](std::size_t size) { return Repeated(size, deletion + ",0"); }, 0},
      {"a byte that is not UTF-8 in a key of each record", Reader::kFixturePage,
       [](std::size_t size) { return Repeated(size, "{\"\xE8\":0}"); }, 0},
      {"small records, a lone surrogate escape in a name (the JSON kit refuses the page)",
       Reader::kFixturePage,
       [](std::size_t size) {
         std::string page = rw::test::SmallRecordsPage(size, false);
         return page.replace(page.find("\"Name\":\"A\""), 10, "\"Name\":\"\\ud800\"");
       },
       0},
      {"\"ERROR\" in each name, checked, then read", Reader::kFixturePage, EachNamedError, 0},
      // The check holds nothing of the texts of the records, where the word does not count: it
      // costs far less than the page's size (Qt's tree of the page cost near five times it).
      {"\"ERROR\" in each name, the check alone", Reader::kErrorWord, EachNamedError, 0, 8u << 20, 1},
      {"the check alone, the smallest elements after a record named \"ERROR\"", Reader::kErrorWord,
       [](std::size_t size) { return Repeated(size, "0", "{\"ID\":\"1\",\"Name\":\"ERROR\"}"); }, 0},
      {"the check alone, \"ERROR\" beside the data under many keys, each given again without it",
       Reader::kErrorWord, ManyKeysOfError, 0},
      {"a manufacturer page of the smallest records", Reader::kIdNamePage,
       [](std::size_t size) { return Repeated(size, "{\"ID\":\"\",\"Name\":\"\"}"); }, 0},
      {"a manufacturer page of the smallest elements", Reader::kIdNamePage,
       [](std::size_t size) { return Repeated(size, "0"); }, 2},
      {"a manufacturer page of the smallest records, all read", Reader::kIdNameRecords,
       [](std::size_t size) { return Repeated(size, "{\"ID\":\"\",\"Name\":\"\"}"); }, 0},
      {"a manufacturer page of the smallest elements, all read", Reader::kIdNameRecords,
       [](std::size_t size) { return Repeated(size, "0"); }, 2},
      {"a manufacturer page of empty arrays, all read", Reader::kIdNameRecords,
       [](std::size_t size) { return Repeated(size, "[]"); }, 2},
      {"a fixture's long name ending in an escaped NUL", Reader::kFixturePage,
       [](std::size_t size) { return rw::test::LongNameEndingInNulPage(size, false); }, 0},
      {"a deletion's long name ending in an escaped NUL", Reader::kFixturePage,
       [](std::size_t size) { return rw::test::LongNameEndingInNulPage(size, true); }, 0},
      {"a version reply as long", Reader::kVersionReply,
       [](std::size_t size) {
         return Repeated(size, "0", "", "{\"success\":true,\"version\":\"7\",\"x\":[");
       },
       0},
  };
}

void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.what; }

class CloudReplyShapeMemoryDeathTest : public ::testing::TestWithParam<Shape> {};

// Each shape of 16 MiB is read within five times its size (and a margin for the libraries' own
// buffers; the check alone within once its size), in a fresh process whose address space is not
// that of the tests before.
TEST_P(CloudReplyShapeMemoryDeathTest, TheReplyIsReadWithinFiveTimesItsSize) {
  if (rw::test::kSanitizerAllocator)
    GTEST_SKIP() << "the sanitizer's allocator is not bounded by the address space";
  const Shape& shape = GetParam();
  const std::string body = shape.make(16u << 20);
  EXPECT_EXIT(std::_Exit(ReadWithin(shape.reader, body, shape.times, shape.margin)),
              ::testing::ExitedWithCode(shape.read), "");
}

INSTANTIATE_TEST_SUITE_P(Shapes, CloudReplyShapeMemoryDeathTest, ::testing::ValuesIn(Shapes()));

// A reply the memory cannot hold is refused as the protocol error it is (the cycle then ends as for
// any refused reply): each reader, given less memory than it needs, throws XCloudDB, never
// std::bad_alloc, and the program goes on (no abort through a frame of Qt that allows no
// exception).
TEST(CloudReplyShapeDeathTest, AReplyTheMemoryCannotHoldIsRefused) {
  if (rw::test::kSanitizerAllocator)
    GTEST_SKIP() << "the sanitizer's allocator is not bounded by the address space";
  constexpr std::size_t kBody = 16u << 20;
  const std::string smallRecords = rw::test::SmallRecordsPage(kBody, false);
  EXPECT_EXIT(std::_Exit(ReadWithin(Reader::kFixturePage, smallRecords, 0.5, 0)),
              ::testing::ExitedWithCode(2), "")
      << "a fixture page";
  EXPECT_EXIT(
      std::_Exit(ReadWithin(Reader::kIdNamePage, Repeated(kBody, "{\"ID\":\"1\",\"Name\":\"A\"}"), 0.5, 0)),
      ::testing::ExitedWithCode(2), "")
      << "a manufacturer page";
  EXPECT_EXIT(std::_Exit(ReadWithin(Reader::kIdNameRecords,
                                    Repeated(kBody, "{\"ID\":\"1\",\"Name\":\"A\"}"), 0.5, 0)),
              ::testing::ExitedWithCode(2), "")
      << "a manufacturer page, all read";
  EXPECT_EXIT(std::_Exit(ReadWithin(Reader::kErrorWord, ManyKeysOfError(kBody), 0.5, 0)),
              ::testing::ExitedWithCode(2), "")
      << "the check for ERROR";
}

}  // namespace cloud_reply_shape
