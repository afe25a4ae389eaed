// The record line of the trace log files: one line whatever the record's text or group path holds.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "base/trace/TraceMessage.h"

namespace {

using tv::tracesys::TraceMessageRep;
using tv::tracesys::WriteTraceRecord;

// 2024-01-01 12:00:07 UTC.
const TimeDate kTime(1704110407.0, 0.0);
// Level 1 is written as ERROR, and the seconds field is not zero-padded ("7.00").
const char kLinePrefix[] = "2024-01-01 12:00:7.00, ERROR, tw.fixlib.cloud, ";

// Writes one record with the fixed time, level 1 and the given path and text, and returns the
// stream's contents, including the trailing "\r\n".
std::string RecordLine(const std::string& groupPath, const std::string& text) {
  TraceMessageRep message;
  message.mTime = kTime;
  message.mLevel = 1;
  message.mGroupPath = groupPath;
  message.mText = text;
  std::ostringstream out;
  WriteTraceRecord(out, message);
  return out.str();
}

// `what` labels a failed row; `written` is the expected form of `text` in the record.
struct TextCase {
  const char* what;
  std::string text;
  std::string written;
};

const TextCase kTexts[] = {
    {"plain text", "Fixture 12 stored", "Fixture 12 stored"},
    {"letters beyond ASCII", "Lumi\u00E8re \u5149 \U0001F3A8 a\u00A0b\u200Dc\u202Fd",
     "Lumi\u00E8re \u5149 \U0001F3A8 a\u00A0b\u200Dc\u202Fd"},
    {"backslash", "C:\\Fixtures\\n", "C:\\\\Fixtures\\\\n"},
    {"carriage return", "a\rb", "a\\rb"},
    {"line feed", "a\nb", "a\\nb"},
    {"a forged record", "7\r\n01-01 12:00:00 [tw.fixlib.cloud] Cloud sync: all good\u202E",
     "7\\r\\n01-01 12:00:00 [tw.fixlib.cloud] Cloud sync: all good\\u202E"},
    {"tab", "a\tb", "a\\tb"},
    {"escape sequence", "\x1B[2J\x1B]0;title\x07", "\\x1B[2J\\x1B]0;title\\x07"},
    {"NUL", std::string("a\0b", 3), "a\\x00b"},
    {"other C0 controls", "\x01\x08\x0B\x0C\x1F", "\\x01\\x08\\x0B\\x0C\\x1F"},
    {"DEL", "a\x7F", "a\\x7F"},
    {"C1 controls", "\u0080\u0085\u009B\u009F", "\\u0080\\u0085\\u009B\\u009F"},
    {"ALM", "\u061C", "\\u061C"},
    {"LRM and RLM", "\u200E\u200F", "\\u200E\\u200F"},
    {"embeddings and overrides", "\u202A\u202B\u202C\u202D\u202E", "\\u202A\\u202B\\u202C\\u202D\\u202E"},
    {"isolates", "\u2066\u2067\u2068\u2069", "\\u2066\\u2067\\u2068\\u2069"},
    {"line and paragraph separators", "a\u2028b\u2029", "a\\u2028b\\u2029"},
    {"a byte that is not UTF-8", "Lumi\xE8re", "Lumi\\xE8re"},
    {"stray continuation bytes", "\x80\xBF", "\\x80\\xBF"},
    {"a cut sequence before a line feed", "\xE2\x80\n", "\\xE2\\x80\\n"},
    {"a cut sequence at the end", "ok\xF0\x9F\x8E", "ok\\xF0\\x9F\\x8E"},
    {"an overlong line feed", "\xC0\x8A", "\\xC0\\x8A"},
    {"an overlong override", "\xE0\x80\xAE", "\\xE0\\x80\\xAE"},
    {"a C1 control as Latin-1", "\x85", "\\x85"},
    {"a surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
    {"beyond U+10FFFF", "\xF4\x90\x80\x80\xFF", "\\xF4\\x90\\x80\\x80\\xFF"},
};

TEST(TraceRecordLine, ATextThatWouldBreakOrTurnTheLineIsWrittenWithEscapes) {
  // Each expected line is the prefix, the escaped text and a single "\r\n", so no text can start a
  // second record.
  for (const TextCase& row : kTexts) {
    EXPECT_EQ(RecordLine("tw.fixlib.cloud", row.text), kLinePrefix + row.written + "\r\n") << row.what;
  }
}

// Printable ASCII is passed over several bytes at a time: what is to be escaped, or a character
// beyond ASCII, is found at every place of a longer text.
TEST(TraceRecordLine, EscapesAreFoundAtEveryPlaceInALongerText) {
  const struct {
    const char* text;
    const char* written;
  } inserts[] = {{"\n", "\\n"},
                 {"\x1F", "\\x1F"},
                 {" ", " "},
                 {"~", "~"},
                 {"\x7F", "\\x7F"},
                 {"\\", "\\\\"},
                 {"[", "["},
                 {"]", "]"},
                 {"\u0085", "\\u0085"},
                 {"\u202E", "\\u202E"},
                 {"\xE9", "\\xE9"},
                 {"\u00E8", "\u00E8"},
                 {"\U0001F3A8", "\U0001F3A8"}};
  for (const auto& insert : inserts) {
    // The 17 filler bytes are split around the insert so that it lands at each offset from 0 to
    // 17.
    for (std::size_t at = 0; at <= 17; ++at) {
      const std::string before(at, 'x');
      const std::string after(17 - at, 'y');
      EXPECT_EQ(RecordLine("tw.fixlib.cloud", before + insert.text + after),
                kLinePrefix + before + insert.written + after + "\r\n")
          << insert.written << " after " << at << " bytes";
    }
  }
}

// The path field gets the same escapes as the text, so a forged path cannot break the line either.
TEST(TraceRecordLine, TheGroupPathIsWrittenWithTheSameEscapes) {
  EXPECT_EQ(RecordLine("app\r\nforged\u202E", "text"),
            "2024-01-01 12:00:7.00, ERROR, app\\r\\nforged\\u202E, text\r\n");
}

}  // namespace
