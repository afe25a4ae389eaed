// The bound on what one reply page writes to the log: the line of each of its first records, its first
// lines about no single record, one count line for the rest, and a server's long texts cut at a
// letter's boundary.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "library/PageLogLines.h"

namespace {

using kel::PageLogLines;

struct Written {
  std::vector<std::pair<unsigned, std::string>> lines;
  PageLogLines log{[this](unsigned level, const std::string& text) { lines.emplace_back(level, text); }};
};

// The lines of the first 20 records of a page are written; the rest are counted by kind, their texts
// never made, and one line at the most severe of their levels says how many of each were not written.
TEST(PageLogLines, APageWritesItsFirstLinesAndCountsTheRest) {
  Written out;
  int made = 0;
  {
    const PageLogLines::Page page(out.log, "the fixture page");
    for (int i = 0; i < 1000; ++i) {
      const bool malformed = i % 4 != 3;
      out.log.RecordLine(malformed ? 3 : 1, malformed ? "malformed records" : "failed writes", [&] {
        ++made;
        return "record " + std::to_string(i);
      });
    }
  }
  ASSERT_EQ(out.lines.size(), PageLogLines::kRecordLines + 1);
  EXPECT_EQ(made, static_cast<int>(PageLogLines::kRecordLines)) << "texts made for lines not written";
  EXPECT_EQ(out.lines[19].second, "record 19");
  EXPECT_EQ(out.lines.back(), (std::pair<unsigned, std::string>{
                                  1,
                                  "Cloud sync: the fixture page: 980 more lines about its records were "
                                  "not written (735 malformed records, 245 failed writes)"}));
}

// Lines about no single record (the manufacturers the page's records name) take no record's place:
// with 30 of them among 30 records' lines, every one of the first 20 records is named, and the first
// 20 of those lines are written too; the rest of both join the count line, which ends the page when
// it is ended early (before what the cycle writes next) and is not written again.
TEST(PageLogLines, LinesAboutNoRecordTakeNoRecordsPlace) {
  Written out;
  {
    PageLogLines::Page page(out.log, "the fixture page");
    for (int i = 0; i < 30; ++i) {
      out.log.PageLine(1, "manufacturers the local copy lacks",
                       [i] { return "manufacturer " + std::to_string(i); });
      out.log.RecordLine(3, "malformed records", [i] { return "record " + std::to_string(i); });
    }
    page.End();
    out.lines.emplace_back(3, "the next cycle");
  }
  std::vector<std::string> records, manufacturers;
  for (const auto& [level, text] : out.lines) {
    if (text.rfind("record ", 0) == 0) records.push_back(text);
    if (text.rfind("manufacturer ", 0) == 0) manufacturers.push_back(text);
  }
  ASSERT_EQ(records.size(), PageLogLines::kRecordLines);
  EXPECT_EQ(records.back(), "record 19");
  ASSERT_EQ(manufacturers.size(), PageLogLines::kPageLines);
  EXPECT_EQ(manufacturers.back(), "manufacturer 19");
  ASSERT_EQ(out.lines.size(), 42u);
  EXPECT_EQ(out.lines[40], (std::pair<unsigned, std::string>{
                               1,
                               "Cloud sync: the fixture page: 20 more lines about its records were not "
                               "written (10 manufacturers the local copy lacks, 10 malformed records)"}));
  EXPECT_EQ(out.lines[41].second, "the next cycle") << "the count line written again at the page's end";
}

// A page within the bound writes its lines alone; each page starts its bound afresh; lines outside
// a page are all written.
TEST(PageLogLines, EachPageHasItsOwnBound) {
  Written out;
  const auto lines = [&](int count) {
    for (int i = 0; i < count; ++i)
      out.log.RecordLine(1, "malformed records", [] { return std::string("line"); });
  };
  {
    const PageLogLines::Page page(out.log, "the fixture page");
    lines(20);
  }
  EXPECT_EQ(out.lines.size(), 20u) << "a count line for a page that wrote every line";
  {
    const PageLogLines::Page page(out.log, "the manufacturer page");
    lines(21);
  }
  ASSERT_EQ(out.lines.size(), 41u);
  EXPECT_EQ(out.lines.back().second,
            "Cloud sync: the manufacturer page: 1 more lines about its records were not written (1 malformed "
            "records)");
  lines(30);
  EXPECT_EQ(out.lines.size(), 71u);
}

// Lines of records a page holds as one entry are counted, not written: within a page they join the
// count line, also while the page is within its bound; outside a page, one line says how many.
TEST(PageLogLines, LinesCountedAtOnceJoinTheCountLine) {
  Written out;
  {
    const PageLogLines::Page page(out.log, "the fixture page");
    out.log.RecordLine(1, "malformed records", [] { return std::string("first of a run"); });
    out.log.Count(1, "malformed records", 41);
    out.log.Count(1, "malformed records", 0);
  }
  ASSERT_EQ(out.lines.size(), 2u);
  EXPECT_EQ(out.lines[1].second,
            "Cloud sync: the fixture page: 41 more lines about its records were not written (41 malformed "
            "records)");
  out.log.Count(1, "malformed records", 3);
  ASSERT_EQ(out.lines.size(), 3u);
  EXPECT_EQ(out.lines[2].second, "Cloud sync: the lines of 3 more malformed records were not written");
}

// A text beyond the bound keeps its first bytes up to it, never a part of a letter, and says that
// it was cut and how long it was.
TEST(PageLogLines, ALongServerTextIsCutAtALettersBoundary) {
  const std::string e = "\xC3\xA9";             // two bytes
  const std::string euro = "\xE2\x82\xAC";      // three bytes
  const std::string clef = "\xF0\x9D\x84\x9E";  // four bytes
  const struct {
    const char* what;
    std::string text;
    std::string expected;
  } kCases[] = {
      {"within the bound", "abcdefgh", "abcdefgh"},
      {"one byte beyond", "abcdefghi", "abcdefgh...[9 bytes, cut]"},
      {"a two-byte letter across the bound", "abcdefg" + e, "abcdefg...[9 bytes, cut]"},
      {"a two-byte letter just within", "abcdef" + e + "x", "abcdef" + e + "...[9 bytes, cut]"},
      {"a three-byte letter across the bound", "abcdef" + euro, "abcdef...[9 bytes, cut]"},
      {"a four-byte letter across the bound", "abcde" + clef + "xy", "abcde...[11 bytes, cut]"},
      {"four-byte letters only", clef + clef + clef, clef + clef + "...[12 bytes, cut]"},
      {"a byte that is not UTF-8 at the bound", "abcdefg\xE9xyz", "abcdefg\xE9...[11 bytes, cut]"},
      {"stray continuation bytes at the bound", "abcd\x80\x80\x80\x80\x80x",
       "abcd\x80\x80\x80\x80...[10 bytes, cut]"},
  };
  for (const auto& test : kCases) {
    EXPECT_EQ(PageLogLines::ServerText(test.text, 8), test.expected) << test.what;
  }
  const std::string megabyte(1 << 20, 'x');
  EXPECT_EQ(PageLogLines::ServerText(megabyte),
            std::string(PageLogLines::kTextBytes, 'x') + "...[1048576 bytes, cut]");
}

}  // namespace
