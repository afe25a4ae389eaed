// Bytes that are not UTF-8 in a cloud reply: made UTF-8 and laid to their records only where they
// stand within a record's texts.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "library/CloudReplyText.h"

namespace cloud_reply_text {

using Members = std::map<std::size_t, std::set<std::string>>;

// A reply of one record whose member "Modes" holds a text with a byte that is not UTF-8 at the
// given depth of nesting, the reply's object being depth 1.
std::string NestedReply(std::size_t depth) {
  const std::size_t arrays = depth - 3;  // below the reply, "data" and the record
  return "{\"data\": [{\"Modes\": " + std::string(arrays, '[') + "\"\xE8\"" + std::string(arrays, ']') + "}]}";
}

struct BadBytes {
  const char* what;
  std::string body;
  // Nothing when the reply is left as it is.
  std::optional<Members> members;
  // The body made UTF-8, when checked.
  std::string text;
};

const BadBytes kBadBytes[] = {
    {"a body that is UTF-8", "{\"data\": [{\"Name\": \"Lumi\xC3\xA8re\"}]}", std::nullopt, ""},
    {"a name of the second record",
     "{\"success\": true, \"data\": [{\"Name\": \"One\"}, {\"ID\": \"2\", \"Name\": \"Lumi\xE8re\"}]}",
     Members{{1, {"Name"}}},
     "{\"success\": true, \"data\": [{\"Name\": \"One\"}, {\"ID\": \"2\", \"Name\": "
     "\"Lumi\xEF\xBF\xBDre\"}]}"},
    {"a definition among escapes",
     "{\"data\": [{\"Definition\": \"{\\\"Name\\\": \\\"a\\\\\\\\\xFF\\\"}\"}]}",
     Members{{0, {"Definition"}}},
     "{\"data\": [{\"Definition\": \"{\\\"Name\\\": \\\"a\\\\\\\\\xEF\xBF\xBD\\\"}\"}]}"},
    {"a sequence cut short at the end of a text", "{\"data\": [{\"Name\": \"\xE2\x82\"}]}",
     Members{{0, {"Name"}}}, "{\"data\": [{\"Name\": \"\xEF\xBF\xBD\xEF\xBF\xBD\"}]}"},
    {"an encoded surrogate", "{\"data\": [{\"Name\": \"\xED\xA0\x80\"}]}", Members{{0, {"Name"}}},
     "{\"data\": [{\"Name\": \"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"}]}"},
    {"a key of a record", "{\"data\": [{\"N\xE4me\": \"x\"}]}", Members{{0, {"N\xEF\xBF\xBDme"}}}, ""},
    {"a text nested in a member of a record, after commas within",
     "{\"data\": [{\"Modes\": [1, 2, {\"Name\": \"\xE8\"}], \"Name\": \"x\"}, 3, {\"Name\": \"\xE8\"}]}",
     Members{{0, {"Modes"}}, {2, {"Name"}}}, ""},
    {"a member of the reply beside its records", "{\"message\": \"\xE8\", \"data\": []}", std::nullopt, ""},
    {"a key of the reply", "{\"d\xE4ta\": [{\"Name\": \"x\"}]}", std::nullopt, ""},
    {"a text that is an element of data", "{\"data\": [\"\xE8\"]}", std::nullopt, ""},
    {"outside every text", "{\"data\": [{\"Name\": \"x\"}\xE8]}", std::nullopt, ""},
    {"a reply with two data members", "{\"data\": [{\"Name\": \"\xE8\"}], \"data\": []}", std::nullopt, ""},
    // Keys are compared as the JSON readers read them, escapes decoded.
    {"a key written with an escape for its first letter", "{\"data\": [{\"\\u0044efinition\": \"\xE8\"}]}",
     Members{{0, {"Definition"}}}, ""},
    {"a key written with an escape within", "{\"data\": [{\"Defin\\u0069tion\": \"\xE8\"}]}",
     Members{{0, {"Definition"}}}, ""},
    {"a key with an escape that Qt's reader reads as its letter", "{\"data\": [{\"\\Definition\": \"\xE8\"}]}",
     Members{{0, {"Definition"}}}, ""},
    {"a key with a surrogate pair and a key with bytes that are not UTF-8",
     "{\"data\": [{\"N\\u00e4me\\ud83d\\ude00\": \"\xE8\", \"N\\u00e4\xE4\": \"x\"}]}",
     Members{{0, {"N\xC3\xA4me\xF0\x9F\x98\x80", "N\xC3\xA4\xEF\xBF\xBD"}}}, ""},
    {"the records' member written with an escape", "{\"d\\u0061ta\": [{\"Name\": \"\xE8\"}]}",
     Members{{0, {"Name"}}}, ""},
    {"a second data member written with an escape",
     "{\"data\": [{\"Name\": \"\xE8\"}], \"d\\u0061ta\": []}", std::nullopt, ""},
    {"a second data member written with an escape before", "{\"d\\u0061ta\": [], \"data\": [{\"Name\": \"\xE8\"}]}",
     std::nullopt, ""},
    // Qt's reader reads 1024 levels of nesting and refuses more; the scan refuses at once where the
    // readers would.
    {"nesting as deep as the readers read", NestedReply(1024), Members{{0, {"Modes"}}}, ""},
    {"nesting one level deeper", NestedReply(1025), std::nullopt, ""},
};

class CloudReplyText : public ::testing::TestWithParam<BadBytes> {};

TEST_P(CloudReplyText, BytesThatAreNotUtf8AreReplacedOnlyWithinTheTextsOfRecords) {
  const BadBytes& row = GetParam();
  const std::optional<kel::ReplyMadeUtf8> reply = kel::MakeRecordTextsUtf8(row.body);
  ASSERT_EQ(reply.has_value(), row.members.has_value());
  if (!reply) return;
  EXPECT_EQ(reply->members, *row.members);
  if (!row.text.empty()) {
    EXPECT_EQ(reply->text, row.text);
  }
}

// The scan refuses exactly the nesting that Qt's reader, the most lenient reader of the replies,
// refuses: what it makes UTF-8 is read.
TEST(CloudReplyTextDepth, TheScanReadsTheNestingTheReadersRead) {
  const std::optional<kel::ReplyMadeUtf8> deepest = kel::MakeRecordTextsUtf8(NestedReply(1024));
  ASSERT_TRUE(deepest.has_value());
  QJsonParseError error{};
  QJsonDocument::fromJson(QByteArray::fromStdString(deepest->text), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
  std::string deeper = NestedReply(1025);
  deeper[deeper.find('\xE8')] = 'x';
  QJsonDocument::fromJson(QByteArray::fromStdString(deeper), &error);
  EXPECT_EQ(error.error, QJsonParseError::DeepNesting);
}

void PrintTo(const BadBytes& row, std::ostream* out) { *out << row.what; }

INSTANTIATE_TEST_SUITE_P(Places, CloudReplyText, ::testing::ValuesIn(kBadBytes));

}  // namespace cloud_reply_text
