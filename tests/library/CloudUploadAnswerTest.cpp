// The answers of the upload requests and the message of a failure line are read where the body
// stands, as Qt's tree of the body read them, within a few times their size whatever their shape;
// a body whose reading the memory does not hold is refused, never the end of the program.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "CloudUploadSupport.h"
#include "LineSpellsNoSecret.h"
#include "library/CloudDeployment.h"
#include "library/CloudFailureText.h"
#include "library/CloudUploadAnswer.h"
#include "support/TestSupport.h"
#include "support/TreeReplyReaders.h"

namespace cloud_upload_answer {

using kel::UploadAnswer;

using rw::test::tree_replies::UploadAnswerReading;

// As the client read them through Qt's tree of the body, and as it reads them now.
UploadAnswerReading TreeReading(const QByteArray& body) { return UploadAnswerReading::Of(body, true); }
UploadAnswerReading AnswerReading(const QByteArray& body) { return UploadAnswerReading::Of(body, false); }

struct Case {
  const char* what;
  std::string body;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

std::vector<Case> Answers() {
  return {
      // As the stand-in and the client's server write them.
      {"an ID", "{\"success\": true, \"ID\": \"12\"}"},
      {"an ID, success false", "{\"success\": false, \"ID\": \"3\"}"},
      {"success", "{\"success\": true}"},
      {"a refusal with its message", "{\"success\": false, \"message\": \"GUID {1234} exists\"}"},
      {"the word ERROR", "{\"success\": true, \"ID\": \"2\", \"message\": \"ERROR\"}"},
      {"compact, members in another order", "{\"message\":\"no\",\"ID\":\"40\",\"success\":false}"},
      {"a proxy's page", "<html><body>Service unavailable</body></html>"},
      {"plain text", "this is not json"},
      {"cut", "{\"success\": tr"},
      {"empty", ""},
      // Members given twice: the later counts, whatever its kind.
      {"success twice", "{\"success\": true, \"success\": false}"},
      {"success, then a text", "{\"success\": true, \"success\": \"true\"}"},
      {"an ID, then a number", "{\"ID\": \"7\", \"success\": true, \"ID\": 5}"},
      {"a number, then an ID", "{\"ID\": 5, \"success\": true, \"ID\": \"7\"}"},
      {"a message, then an object", "{\"success\": false, \"message\": \"a\", \"message\": {\"message\": \"b\"}}"},
      // "success" of other kinds, nested, or under a key alike.
      {"success a text", "{\"success\": \"true\", \"ID\": \"1\"}"},
      {"success a number", "{\"success\": 1, \"ID\": \"1\"}"},
      {"success null", "{\"success\": null, \"ID\": \"1\"}"},
      {"success nested", "{\"x\": {\"success\": true, \"ID\": \"4\", \"message\": \"m\"}, \"ID\": \"5\"}"},
      {"success in an array", "{\"data\": [{\"success\": true}, true], \"ID\": \"6\"}"},
      {"keys that differ by case or a lone surrogate",
       "{\"Success\": true, \"success\\ud800\": true, \"id\": \"1\", \"Message\": \"m\"}"},
      {"keys escaped", "{\"succ\\u0065ss\": false, \"\\u0049D\": \"\\u0039 9\", \"mess\\age\": \"hi\"}"},
      // Texts with escapes and bytes Qt's reader keeps or refuses.
      {"a message of escapes",
       "{\"success\": false, \"message\": \"a\\u00e9\\ud83d\\ude00\\ud800 b\\\"\\/\\n\\q\\t\\u0000c\\udc00\"}"},
      {"an escaped byte that is not ASCII", "{\"success\": false, \"message\": \"a\\\xE8 b\"}"},
      {"a message with control characters", "{\"success\": false, \"message\": \"a\x01\x1f b\"}"},
      {"a message not UTF-8", "{\"success\": false, \"message\": \"caf\xE9\"}"},
      {"a message in UTF-8", "{\"success\": false, \"message\": \"caf\xC3\xA9 \xF0\x9F\x98\x80\"}"},
      {"a long message", "{\"success\": false, \"message\": \"" + std::string(5000, 'x') + "\"}"},
      {"a long message of two-byte letters", "{\"success\": false, \"message\": \"" + [] {
         std::string text;
         for (int i = 0; i < 2500; ++i) text += "\xC3\xA9 ";
         return text;
       }() + "\"}"},
      {"a long message of surrogate pairs", "{\"success\": false, \"message\": \"" + [] {
         std::string text;
         for (int i = 0; i < 4000; ++i) text += "\\ud83d\\ude00";
         return text;
       }() + "\"}"},
      {"a long message of escapes and characters", "{\"success\": false, \"message\": \"" + [] {
         std::string text;
         for (int i = 0; i < 3000; ++i) text += "\\u0000\\u00e9\\n\\\\ \xC3\xA9";
         return text;
       }() + "\"}"},
      // IDs as atoi reads them.
      {"an ID with blanks, a sign and letters", "{\"success\": true, \"ID\": \" \\t\\u000b-12abc\"}"},
      {"an ID past 32 bits", "{\"success\": true, \"ID\": \"99999999999\"}"},
      {"an ID past 32 bits, negative", "{\"success\": true, \"ID\": \"-99999999999\"}"},
      {"an ID with a plus", "{\"success\": true, \"ID\": \"+7\"}"},
      {"an ID after a no-break space", "{\"success\": true, \"ID\": \"\\u00a05\"}"},
      {"an ID after a NUL", "{\"success\": true, \"ID\": \"\\u00005\"}"},
      {"an ID of a letter beyond Latin-1", "{\"success\": true, \"ID\": \"\\u01315\"}"},
      {"an ID empty", "{\"success\": true, \"ID\": \"\"}"},
      {"an ID after many blanks", "{\"success\": true, \"ID\": \"" + std::string(3000, ' ') + "42\"}"},
      // Bodies Qt's reader reads otherwise, or not at all.
      {"a byte-order mark", "\xEF\xBB\xBF{\"success\": true, \"ID\": \"8\", \"message\": \"m\"}"},
      // Qt's tree drops one mark that leads a text without escapes, and keeps it in a key looked up.
      {"texts led by a byte-order mark",
       "{\"success\": true, \"ID\": \"\xEF\xBB\xBF" "7\", \"message\": \"\xEF\xBB\xBFm\xC3\xA9\"}"},
      {"texts led by two marks", "{\"success\": true, \"ID\": \"\xEF\xBB\xBF\xEF\xBB\xBF" "7\", \"message\": \"\xEF\xBB\xBF\xEF\xBB\xBFm\"}"},
      {"texts led by a mark, with an escape", "{\"success\": true, \"ID\": \"\xEF\xBB\xBF" "7\\n\", \"message\": \"\xEF\xBB\xBFm\\n\"}"},
      {"texts led by an escaped mark", "{\"success\": true, \"ID\": \"\\ufeff7\", \"message\": \"\\uFEFFm\"}"},
      {"keys led by a mark", "{\"\xEF\xBB\xBFsuccess\": true, \"\xEF\xBB\xBFID\": \"7\", \"success\": false}"},
      {"blanks before", " \r\n\t{\"success\": true, \"ID\": \"8\", \"message\": \"m\"}"},
      {"a vertical tab before", "\v{\"success\": true, \"ID\": \"8\"}"},
      {"an array", "[{\"success\": true, \"ID\": \"1\"}]"},
      {"a text", "\"success\""},
      {"a literal", "true"},
      {"text after the object", "{\"success\": true, \"ID\": \"1\"} x"},
      {"a NUL after the object", std::string("{\"success\": true, \"ID\": \"1\"}") + std::string(1, '\0')},
      {"a comma after the object", "{\"success\": true, \"ID\": \"1\"},"},
      {"a second object", "{\"success\": true}{\"ID\": \"1\"}"},
      {"a trailing comma", "{\"success\": true, \"ID\": \"1\",}"},
      {"a number Qt's reader refuses", "{\"success\": true, \"ID\": \"1\", \"n\": 1e-999}"},
      {"nesting of 1025 levels", "{\"success\": true, \"x\": " + std::string(1024, '[') + std::string(1024, ']') + "}"},
  };
}

class CloudUploadAnswerReading : public ::testing::TestWithParam<Case> {};

TEST_P(CloudUploadAnswerReading, TheAnswerSaysWhatQtsTreeOfItSaid) {
  const QByteArray body = QByteArray::fromStdString(GetParam().body);
  ASSERT_FALSE(rw::test::tree_replies::QtKeepsAnUnsureDuplicate(body));
  EXPECT_EQ(AnswerReading(body), TreeReading(body));
}

INSTANTIATE_TEST_SUITE_P(Answers, CloudUploadAnswerReading, ::testing::ValuesIn(Answers()));

// The failure line's message: a body that is no object Qt's reader reads shows itself, and the
// secrets are looked for in the message's bytes as the server sent them, also where a one-byte
// text happens to be well-formed UTF-8 ("Spa\xDF\xB0" is "Spaß°" in Latin-1, N'Ko in UTF-8).
TEST(CloudUploadAnswer, TheMessageIsSearchedForSecretsInTheBytesAsTheyCame) {
  const std::vector<kel::SecretForm> secrets = kel::CredentialForms("clouduser", QString::fromUtf8("Spaß°Licht9"));
  const struct {
    const char* what;
    std::string body;
    const char* line;
  } cases[] = {
      {"Latin-1 bytes that are UTF-8", "{\"message\":\"password Spa\xDF\xB0Licht9 refused\"}", "password *** refused"},
      {"Latin-1 bytes, escaped", "{\"message\":\"password Spa\\u00df\\u00b0Licht9 refused\"}", "password *** refused"},
      {"UTF-8", "{\"message\":\"password Spa\xC3\x9F\xC2\xB0Licht9 refused\"}", "password *** refused"},
      {"a one-byte letter before an escape: not UTF-8, so the body itself",
       "{\"success\":false,\"message\":\"Spa\xDF\\u00b0Licht9\"}", "{\"success\":false,\"message\":\"***\"}"},
      {"a body that is no object", "Spa\xDF\xB0Licht9 refused", "*** refused"},
      {"a byte-order mark: the body itself", "\xEF\xBB\xBF{\"message\":\"m\"}", "{\"message\":\"m\"}"},
  };
  for (const auto& c : cases) {
    const QString line = kel::ReplyMessage(QByteArray::fromStdString(c.body), secrets);
    EXPECT_EQ(line.toStdString(), c.line) << c.what;
    EXPECT_TRUE(line_spells_no_secret::LineSpellsNoSecret(line, secrets)) << c.what;
  }
}

// ---- Memory

// How the client reads an answer.
enum class Reader { kFailureLine, kAnswer };

// Reads the answer as the client does with the address space allowed to grow by `times` the body's
// size and `margin` bytes: 0 when read, 2 when refused for the memory, 4 when the memory ran out
// past the readers.
int ReadWithin(Reader reader, const std::string& text, double times, std::size_t margin) {
  const QByteArray body = QByteArray::fromStdString(text);
  const auto allowed = static_cast<std::size_t>(times * static_cast<double>(body.size())) + margin;
  if (!rwtest::BoundAddressSpace(allowed)) return 5;
  try {
    if (reader == Reader::kFailureLine) {
      kel::ReplyMessage(body, {});
      return 0;
    }
    const UploadAnswer answer = kel::ReadUploadAnswer(body);
    if (answer.outOfMemory) return 2;
    if (answer.id) kel::AnswerNumber(*answer.id);
    if (answer.message) kel::ObjectMessage(*answer.message, {});
    return 0;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "reading the answer of %lld MiB took more than %zu MiB\n",
                 static_cast<long long>(body.size() >> 20), allowed >> 20);
    return 4;
  }
}

// `start`, then copies of the element (a comma between them) to `size` bytes, then `end`.
std::string Filled(std::size_t size, const std::string& start, const std::string& element, const std::string& end) {
  const std::size_t room = size > start.size() + element.size() + end.size() ? size - start.size() - element.size() - end.size() : 0;
  std::string more;
  more.reserve(room);
  for (const std::string copy = "," + element; more.size() + copy.size() <= room;) {
    // Doubled while it fits, then one copy at a time.
    if (!more.empty() && 2 * more.size() <= room) {
      more += more;
    } else {
      more += copy;
    }
  }
  return start + element + more + end;
}

struct Shape {
  const char* what;
  std::function<std::string(std::size_t)> make;
};

void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.what; }

std::vector<Shape> Shapes() {
  return {
      {"\"data\" of the smallest elements", [](std::size_t size) { return Filled(size, "{\"data\":[", "0", "]}"); }},
      {"\"success\" a text beside \"data\" of the smallest elements",
       [](std::size_t size) { return Filled(size, "{\"success\":\"yes\",\"ID\":\"1\",\"data\":[", "0", "]}"); }},
      {"empty objects under a key", [](std::size_t size) { return Filled(size, "{\"x\":[", "{}", "],\"success\":true}"); }},
      {"many members", [](std::size_t size) {
         std::string body = "{\"success\":false";
         for (std::size_t key = 0; body.size() < size; ++key) body += ",\"" + std::to_string(key) + "\":0";
         return body + ",\"message\":\"m\"}";
       }},
      {"a long message", [](std::size_t size) {
         return "{\"success\":false,\"message\":\"" + std::string(size, 'x') + "\"}";
       }},
      {"a long message of escapes",
       [](std::size_t size) { return Filled(size, "{\"success\":false,\"message\":\"", "\\u00e9", "\"}"); }},
      {"a long ID", [](std::size_t size) { return "{\"success\":true,\"ID\":\"" + std::string(size, '7') + "\"}"; }},
  };
}

class CloudUploadAnswerMemoryDeathTest : public ::testing::TestWithParam<Shape> {};

// Each shape of 16 MiB is read within five times its size (and a margin for the libraries' own
// buffers), by the reader of the answers and for the failure line, in a fresh process.
TEST_P(CloudUploadAnswerMemoryDeathTest, TheAnswerIsReadWithinFiveTimesItsSize) {
  if (rw::test::kSanitizerAllocator)
    GTEST_SKIP() << "the sanitizer's allocator is not bounded by the address space";
  const std::string body = GetParam().make(16u << 20);
  EXPECT_EXIT(std::_Exit(ReadWithin(Reader::kFailureLine, body, 5, 8u << 20)), ::testing::ExitedWithCode(0), "")
      << "the failure line";
  EXPECT_EXIT(std::_Exit(ReadWithin(Reader::kAnswer, body, 5, 8u << 20)), ::testing::ExitedWithCode(0), "")
      << "the answer";
}

INSTANTIATE_TEST_SUITE_P(Shapes, CloudUploadAnswerMemoryDeathTest, ::testing::ValuesIn(Shapes()));

// An answer whose reading the memory does not hold (a number Qt's conversion copies) is refused,
// and the failure line shows the body's head instead of its message; neither ends the program.
TEST(CloudUploadAnswerDeathTest, AnAnswerTheMemoryCannotHoldIsRefused) {
  if (rw::test::kSanitizerAllocator)
    GTEST_SKIP() << "the sanitizer's allocator is not bounded by the address space";
  const std::string body = "{\"success\":true,\"ID\":\"1\",\"n\":" + std::string(16u << 20, '1') + "}";
  EXPECT_EXIT(std::_Exit(ReadWithin(Reader::kAnswer, body, 0.5, 0)), ::testing::ExitedWithCode(2), "");
  EXPECT_EXIT(std::_Exit(ReadWithin(Reader::kFailureLine, body, 0.5, 0)), ::testing::ExitedWithCode(0), "");
}

}  // namespace cloud_upload_answer
