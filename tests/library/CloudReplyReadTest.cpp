// Cloud replies read as the synchronisation reads them: keys compared as the JSON readers read
// them, and a reply nested past what the readers read refused in memory of the order of its size.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QByteArray>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <optional>
#include <string>

#include "library/CloudReplyText.h"
#include "library/CloudSync.h"
#include "support/TestSupport.h"

namespace cloud_reply_read {

using Record = kel::CloudSyncLogic::PageRecord;

// A fixture page of one record, each member given as its key and value between their quotes.
std::string FixturePage(const std::string& idKey = "ID", const std::string& id = "5",
                        const std::string& nameKey = "Name", const std::string& name = "Lumiere",
                        const std::string& definitionKey = "Definition",
                        const std::string& definition = "{\\\"Name\\\": \\\"Lumiere\\\"}",
                        const std::string& versionKey = "Version", const std::string& version = "1") {
  return "{\"success\": true, \"data\": [{\"" + idKey + "\": \"" + id +
         "\", \"GUID\": \"{01234567-89AB-CDEF-0123-456789ABCDEF}\", \"" + nameKey + "\": \"" + name +
         "\", \"Manufacturer\": \"1\", \"Class\": \"1\", \"" + definitionKey + "\": \"" + definition +
         "\", \"Format\": \"0\", \"" + versionKey + "\": \"" + version + "\", \"VersionMod\": \"7\"}]}";
}

struct EscapedKey {
  const char* what;
  std::string body;
  Record::Kind kind;
  // Of a malformed record, what is wrong with it; of a fixture, its name as stored.
  std::string said;
};

const std::string kBadDefinition = "{\\\"Name\\\": \\\"Lumi\xE8re\\\"}";

const EscapedKey kEscapedKeys[] = {
    {"a definition whose key starts with an escape",
     FixturePage("ID", "5", "Name", "Lumiere", "\\u0044efinition", kBadDefinition), Record::kMalformed,
     "its Definition holds bytes that are not UTF-8"},
    {"a definition whose key holds an escape",
     FixturePage("ID", "5", "Name", "Lumiere", "Defin\\u0069tion", kBadDefinition), Record::kMalformed,
     "its Definition holds bytes that are not UTF-8"},
    {"a version whose key holds an escape",
     FixturePage("ID", "5", "Name", "Lumiere", "Definition", "{}", "V\\u0065rsion", "1\xE9"),
     Record::kMalformed, "its Version holds bytes that are not UTF-8"},
    {"an ID whose key holds an escape",
     FixturePage("\\u0049D",
                 "1\xE9"
                 "2"),
     Record::kMalformed, "its ID holds bytes that are not UTF-8"},
    {"a name whose key holds an escape", FixturePage("ID", "5", "N\\u0061me", "Lumi\xE8re"), Record::kFixture,
     "Lumi\xEF\xBF\xBDre"},
};

void PrintTo(const EscapedKey& row, std::ostream* out) { *out << row.what; }

class CloudReplyEscapedKey : public ::testing::TestWithParam<EscapedKey> {};

TEST_P(CloudReplyEscapedKey, RecordsAnswerForTheirBytesWhateverEscapesTheirKeysHold) {
  const EscapedKey& row = GetParam();
  const std::vector<Record> page = kel::CloudSyncLogic::ReadPage(QByteArray::fromStdString(row.body));
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0].kind, row.kind) << "fault: \"" << page[0].fault << "\", definition: \""
                                    << page[0].fixture.utf8 << "\"";
  if (row.kind == Record::kMalformed) {
    EXPECT_EQ(page[0].fault, row.said);
  } else {
    EXPECT_EQ(KEP::ToUtf8String(page[0].fixture.record.name), row.said);
    EXPECT_TRUE(page[0].nameNotUtf8);
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, CloudReplyEscapedKey, ::testing::ValuesIn(kEscapedKeys));

// A second "data" leaves it unsure which array a reader takes, however its key is written.
TEST(CloudReplyEscapedKeyTest, ASecondDataMemberWrittenWithAnEscapeRefusesThePage) {
  std::string page = FixturePage("ID", "5", "Name", "Lumi\xE8re");
  page.insert(page.size() - 1, ", \"d\\u0061ta\": []");
  EXPECT_THROW(kel::CloudSyncLogic::ReadPage(QByteArray::fromStdString(page)), kel::XCloudDB);
  page = FixturePage("ID", "5", "Name", "Lumi\xE8re");
  page.insert(1, "\"d\\u0061ta\": [], ");
  EXPECT_THROW(kel::CloudSyncLogic::ReadPage(QByteArray::fromStdString(page)), kel::XCloudDB);
}

// Manufacturer and fixture-class records answer for their bytes by the rule of fixtures: only the
// name is read with U+FFFD; such bytes in the ID, or in a key that leaves the record without its
// texts, make that record malformed alone.
struct IdNameBytes {
  const char* what;
  std::string record;
  // What is wrong with the record, or empty when it is read with the name given.
  std::string fault;
  std::string name;
};

const IdNameBytes kIdNameBytes[] = {
    {"a byte in the ID",
     "{\"ID\": \"1\xE9"
     "2\", \"Name\": \"Maker\"}",
     "its ID holds bytes that are not UTF-8", ""},
    {"a byte in the ID, whose key holds an escape",
     "{\"\\u0049D\": \"1\xE9"
     "2\", \"Name\": \"Maker\"}",
     "its ID holds bytes that are not UTF-8", ""},
    {"a byte in the key of the ID",
     "{\"I\xC4"
     "D\": \"12\", \"Name\": \"Maker\"}",
     "a required text is missing", ""},
    {"a byte in the name", "{\"ID\": \"12\", \"Name\": \"Lumi\xE8re\"}", "", "Lumi\xEF\xBF\xBDre"},
};

void PrintTo(const IdNameBytes& row, std::ostream* out) { *out << row.what; }

class CloudReplyIdNameBytes : public ::testing::TestWithParam<IdNameBytes> {};

TEST_P(CloudReplyIdNameBytes, OnlyTheNameIsReadWithReplacedBytes) {
  const IdNameBytes& row = GetParam();
  const std::string body = "{\"data\": [{\"ID\": \"11\", \"Name\": \"Before\"}, " + row.record + "]}";
  const auto page = kel::CloudSyncLogic::ReadIdNamePage(QByteArray::fromStdString(body));
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0].fault, "");
  EXPECT_EQ(page[0].id, 11);
  EXPECT_EQ(page[1].fault, row.fault);
  if (!row.fault.empty()) return;
  EXPECT_EQ(page[1].id, 12);
  EXPECT_EQ(KEP::ToUtf8String(page[1].name), row.name);
  EXPECT_TRUE(page[1].nameNotUtf8);
}

INSTANTIATE_TEST_SUITE_P(Places, CloudReplyIdNameBytes, ::testing::ValuesIn(kIdNameBytes));

// Without such bytes, a record that lacks its texts refuses its page, as it always did.
TEST(CloudReplyIdNameBytesTest, ARecordWithoutItsTextsAndNoSuchBytesRefusesThePage) {
  EXPECT_THROW(kel::CloudSyncLogic::ReadIdNamePage("{\"data\": [{\"ID\": \"1\"}]}"), kel::XCloudDB);
  EXPECT_THROW(kel::CloudSyncLogic::ReadIdNamePage("{\"data\": [{\"ID\": 1, \"Name\": \"x\"}]}"),
               kel::XCloudDB);
}

// The texts of a server as Qt's tree gives them, whatever reads the reply: a byte-order mark leading
// a text without escapes is dropped (in a value, and in the key the check for "ERROR" reads back),
// and a name holding a NUL byte is stored up to it and logged whole.
TEST(CloudReplyQtTextsTest, ALeadingByteOrderMarkIsDroppedAndANameWithANulIsLoggedWhole) {
  EXPECT_EQ(kel::CloudReply::ReadVersionReply("{\"success\":true,\"version\":\"\xEF\xBB\xBF" "7\"}"), "7");
  const auto manufacturers =
      kel::CloudSyncLogic::ReadIdNamePage("{\"data\":[{\"ID\":\"1\",\"Name\":\"\xEF\xBB\xBF" "Acme\"}]}");
  ASSERT_EQ(manufacturers.size(), 1u);
  EXPECT_EQ(KEP::ToUtf8String(manufacturers[0].name), "Acme");
  EXPECT_NO_THROW(kel::CloudReply::CheckErrorWord("{\"\xEF\xBB\xBF" "data\":[{\"ID\":\"1\",\"Name\":\"ERROR\"}]}"));

  // A page the JSON kit refuses (a raw control character), read by Qt's rules.
  const rw::test::AssertionCounter assertions;
  const std::string nul(1, '\0');
  const auto record = [](const std::string& page) {
    const std::size_t start = page.find('[') + 1;
    return page.substr(start, page.size() - 2 - start);
  };
  const kel::CloudReply::FixturePage page = kel::CloudReply::ReadPage(QByteArray::fromStdString(
      "{\"n\":\"\x01\",\"data\":[" +
      record(FixturePage("ID", "5", "Name", "Spot", "Definition", "{}", "Version", "\xEF\xBB\xBF" "5")) + "," +
      record(FixturePage("ID", "6", "Name", "a" + nul + "b")) + "]}"));
  const std::vector<Record> records = page.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].fixture.record.version, 5);
  EXPECT_EQ(records[1].Label(), "Fixture \"1, a" + nul + "b");
  EXPECT_EQ(page.Entries()[1].Label(), "Fixture \"1, a" + nul + "b");
  EXPECT_EQ(KEP::ToUtf8String(records[1].fixture.record.name), "a");
  EXPECT_EQ(assertions.Failures(), 0u);
}

// Reading a reply within the reply bound costs memory of the order of the reply, however deep its
// nesting; what the readers refuse for its depth is refused at once.

// The process's address space in bytes, from /proc/self/statm (its first field, in pages).
std::size_t AddressSpace() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Bodies of 16 MiB that nest far past what the readers read.
constexpr std::size_t kDeepBody = 16u << 20;

std::string DeepBody(const std::string& start, char open) {
  std::string body = start;
  body.append(kDeepBody - start.size(), open);
  return body;
}

// With the address space allowed to grow by at most twice the body's size (and a margin for the
// libraries' own buffers), reads the body as the synchronisation does: 0 when it is refused, else
// what went wrong.
int ReadDeepBody(const std::string& start, char open) {
  const QByteArray body = QByteArray::fromStdString(DeepBody(start, open));
  const std::size_t allowed = 2 * static_cast<std::size_t>(body.size()) + (8u << 20);
  rlimit limit{};
  limit.rlim_cur = AddressSpace() + allowed;
  limit.rlim_max = RLIM_INFINITY;
  if (::setrlimit(RLIMIT_AS, &limit) != 0) return 5;
  try {
    if (kel::MakeRecordTextsUtf8(std::string_view(body.constData(), kDeepBody))) return 2;
    kel::CloudSyncLogic::ReadPage(body);
    return 3;
  } catch (const kel::XCloudDB&) {
    return 0;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "the reply took more than %zu MiB to be refused\n", allowed >> 20);
    return 4;
  }
}

// Each in a fresh process, whose address space is not that of the tests before.
void ExpectRefusedWithinTwiceItsSize(const std::string& start, char open) {
  EXPECT_EXIT(std::_Exit(ReadDeepBody(start, open)), ::testing::ExitedWithCode(0), "") << start << open;
}

TEST(CloudReplyDepthDeathTest, AReplyNestedPastTheReadersIsRefusedInMemoryOfTheOrderOfItsSize) {
  if (rw::test::kSanitizerAllocator)
    GTEST_SKIP() << "the sanitizer's allocator is not bounded by the address space";
  // Nesting alone, and nesting within a record after a byte that is not UTF-8.
  ExpectRefusedWithinTwiceItsSize("", '[');
  ExpectRefusedWithinTwiceItsSize("{\"data\": [{\"Name\": \"Lumi\xE8re\", \"Modes\": ", '{');
  ExpectRefusedWithinTwiceItsSize("{\"data\": [{\"Name\": \"Lumi\xE8re\", \"Modes\": ", '[');
}

}  // namespace cloud_reply_read
