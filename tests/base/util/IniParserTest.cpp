// INI reading and writing.
#include "base/util/IniParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "support/TestSupport.h"

namespace utl::parse {
namespace {

IniOptions Read(const std::string& text) {
  IniOptions options;
  std::istringstream is(text);
  ReadIni(options, is);
  return options;
}

// The options as one comparable text: "[section]key=value;..." per section.
std::string Dump(const IniOptions& options) {
  // Keys come out in the order Values() gives, which the cases show to be sorted ("=" before "k").
  std::string out;
  for (const auto& [name, section] : options.mSections) {
    out += "[" + name + "]";
    for (const auto& [key, value] : section->Values()) out += key + "=" + value + ";";
  }
  return out;
}

TEST(IniParserTest, ReadsSectionsAndPairs) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // Spaces are dropped from keys and values but tabs are kept. A repeated header replaces the
  // earlier section, and a repeated key keeps the last value. Only the first "=" splits a pair.
  // Lines starting with ";" or "#" are comments, and pairs before any header are dropped.
  const Case cases[] = {
      {"basic", "[A]\nx=1\ny=2\n[B]\nz=3\n", "[A]x=1;y=2;[B]z=3;"},
      {"blanks are removed everywhere", "[A]\n  my key  =  two words  \n", "[A]mykey=twowords;"},
      {"tabs stay", "[A]\n\tk=\tv\n", "[A]\tk=\tv;"},
      {"text after the bracket", "[Sec] trailing text\nk=v\n", "[Sec]k=v;"},
      {"same section twice", "[A]\nx=1\n[A]\ny=2\n", "[A]y=2;"},
      {"comments", "; note\n# k=v\n[A]\n#x=1\n;y=2\nz=3\n", "[A]z=3;"},
      {"key twice", "[A]\nk=1\nk=2\n", "[A]k=2;"},
      {"CRLF", "[A]\r\nx=1\r\ny=2\r\n", "[A]x=1;y=2;"},
      {"value with =", "[A]\nurl=a=b=c\n", "[A]url=a=b=c;"},
      {"empty value and key", "[A]\nk=\n=\n", "[A]=;k=;"},
      {"empty section name", "[]\nk=v\n", "[]k=v;"},
      {"single ;", "[A]\n;\n", "[A]"},
      {"pair before any section is ignored", "k=v\n[A]\nx=1\n", "[A]x=1;"},
      {"last line without line feed", "[A]\nx=1", "[A]x=1;"},
      {"blank lines", "\n\n   \n[A]\n\n", "[A]"},
      {"empty text", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Dump(Read(c.text)), c.expected);
  }
}

TEST(IniParserTest, MalformedLinesThrowAndKeepWhatCameBefore) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t line;
    std::string kept;
  };
  // The garbage case passes its length, 9, so the embedded NUL is part of the text.
  const Case cases[] = {
      {"header without ]", "[A]\nx=1\n[B\ny=2\n", 3, "[A]x=1;"},
      {"pair without =", "[A]\nx=1\njust text\n", 3, "[A]x=1;"},
      {"single character", "[A]\nx\n", 2, "[A]"},
      {"single [", "[\n", 1, ""},
      {"truncated header", "[A]\nx=1\n[Se", 3, "[A]x=1;"},
      {"binary garbage", std::string("[A]\n\x01\x02\xff\0\n", 9), 2, "[A]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IniOptions options;
    std::istringstream is(c.text);
    // ReadIni throws XIniError with the 1-based number of the bad line, and the message names that
    // line. Sections read before that line stay in options, so a caller cannot assume options is
    // empty after a failure.
    try {
      ReadIni(options, is);
      ADD_FAILURE() << "no XIniError";
    } catch (const XIniError& e) {
      EXPECT_EQ(e.LineNumber(), c.line);
      EXPECT_NE(std::string(e.what()).find("line " + std::to_string(c.line)), std::string::npos) << e.what();
    }
    EXPECT_EQ(Dump(options), c.kept);
  }
}

// Records what a bounded read hands out.
class RecordingReader : public LineReader {
 public:
  void ProcessLine(const std::string& line) override {
    // mLineNumber is set by the reader before each call, so every record carries its 1-based line
    // number.
    lines.push_back(std::to_string(mLineNumber) + ":" + line);
    longest = std::max(longest, line.size());
  }
  // A skipped long line is recorded by its number only; its text is never handed out.
  void OnLongLine() override { lines.push_back(std::to_string(mLineNumber) + ":<long>"); }
  void OnSizeLimit() override { lines.push_back("<cut>"); }

  std::vector<std::string> lines;
  std::size_t longest = 0;
};

TEST(IniParserTest, BoundedReadSkipsLongLinesAndStopsAtTheSizeLimit) {
  struct Case {
    const char* name;
    std::string text;
    ReadLimits limits;
    std::vector<std::string> lines;
  };
  const std::string huge(1u << 20, 'k');
  // The first limit bounds the total bytes read and the second the line length. With a total of 5,
  // "ab\n" fits but "cd" would pass the limit, so it is dropped and the cut is reported. "ab\ncd"
  // is exactly 5 bytes and reads whole.
  const Case cases[] = {
      {"no limits", "a\nbb\n\nc", {}, {"1:a", "2:bb", "3:", "4:c"}},
      {"line at the limit passes", "abcd\nx", {SIZE_MAX, 4}, {"1:abcd", "2:x"}},
      {"longer lines are skipped", "abcde\nx\nlast-long", {SIZE_MAX, 4}, {"1:<long>", "2:x", "3:<long>"}},
      {"a 1 MB line", "[s]\n" + huge + "=1\nk=2\n", {SIZE_MAX, 4096}, {"1:[s]", "2:<long>", "3:k=2"}},
      {"cut drops the partial line", "ab\ncd\nef\n", {5, SIZE_MAX}, {"1:ab", "<cut>"}},
      {"limit at the end is no cut", "ab\ncd", {5, SIZE_MAX}, {"1:ab", "2:cd"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingReader reader;
    std::istringstream is(c.text);
    reader.Read(is, c.limits);
    EXPECT_EQ(reader.lines, c.lines);
    // No line handed out is longer than the line limit or the whole text, so the 1 MiB line never
    // reaches ProcessLine.
    EXPECT_LE(reader.longest, std::min<std::size_t>(c.limits.maxLineLength, c.text.size()));
  }
}

TEST(IniParserTest, SectionsAndValues) {
  IniOptions options;
  IniSection& first = options.AddSection("S");
  first.Set("a", "1");
  first.SetBool("on", true);
  first.SetBool("off", false);
  ASSERT_NE(options.FindSection("S"), nullptr);
  EXPECT_EQ(*options.FindSection("S")->Find("on"), "true");
  EXPECT_EQ(*options.FindSection("S")->Find("off"), "false");
  EXPECT_EQ(options.FindSection("S")->Find("missing"), nullptr);
  EXPECT_EQ(options.FindSection("T"), nullptr);
  // Adding an existing name replaces the section with an empty one.
  options.AddSection("S");  // replaces the section and its keys
  EXPECT_TRUE(options.FindSection("S")->Values().empty());

  EXPECT_TRUE(IsTrueText("true"));
  // Only the exact lowercase "true" counts as true.
  for (const char* text : {"True", "TRUE", "true ", "1", "yes", ""}) EXPECT_FALSE(IsTrueText(text)) << text;
  EXPECT_STREQ(BoolText(true), "true");
  EXPECT_STREQ(BoolText(false), "false");
  // StripBlanks removes spaces, CR and LF but keeps tabs, so " a b\r\n\tc " becomes "ab\tc".
  EXPECT_EQ(StripBlanks(" a b\r\n\tc "), "ab\tc");
}

TEST(IniParserTest, WritesSortedTextThatReadsBack) {
  IniOptions options;
  IniSection& b = options.AddSection("b");
  b.Set("z", "26");
  b.Set("a", "1");
  options.AddSection("a").Set("key", "value=with=equals");
  options.AddSection("empty");
  std::ostringstream os;
  options.Write(os);
  // Sections and keys are written sorted, each pair as "key = value", with CRLF line ends and a
  // blank line after every section, empty ones included. Reading strips the spaces around "=", so
  // the text reads back to the same options.
  EXPECT_EQ(os.str(),
            "[a]\r\nkey = value=with=equals\r\n\r\n"
            "[b]\r\na = 1\r\nz = 26\r\n\r\n"
            "[empty]\r\n\r\n");
  EXPECT_EQ(Dump(Read(os.str())), Dump(options));
}

TEST(IniParserTest, WritesFilesWhole) {
  const std::string folder = rw::test::FreshFolder(rw::test::TestHome() + "/ini");
  const std::string path = folder + "/trace.ini";
  IniOptions options;
  options.AddSection("Groups").SetBool("Net", true);
  std::string error;
  ASSERT_TRUE(options.WriteFile(path, error)) << error;
  IniOptions back;
  ASSERT_TRUE(ReadIniFile(back, path));
  EXPECT_EQ(Dump(back), "[Groups]Net=true;");
  // Only the file itself is left in the folder: no temporary file stays behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);

  // A folder that cannot be written: the failure is reported and the old file is untouched.
  ASSERT_EQ(chmod(folder.c_str(), 0500), 0);
  IniOptions other;
  other.AddSection("Other");
  const bool written = other.WriteFile(path, error);
  // Write permission is restored before the checks so the folder can still be cleaned if they
  // fail. Root ignores mode bits, so the checks run only for other users.
  chmod(folder.c_str(), 0700);
  if (geteuid() != 0) {  // root writes anywhere
    EXPECT_FALSE(written);
    EXPECT_NE(error.find(path), std::string::npos) << error;
    IniOptions unchanged;
    ASSERT_TRUE(ReadIniFile(unchanged, path));
    EXPECT_EQ(Dump(unchanged), "[Groups]Net=true;");
  }
  // A target that cannot be replaced (a folder): refused with a reason, and no temporary file
  // stays behind.
  std::filesystem::create_directories(folder + "/busy/inside");
  // The error is cleared so that the search below finds only the message from this call.
  error.clear();
  EXPECT_FALSE(other.WriteFile(folder + "/busy", error));
  EXPECT_NE(error.find(folder + "/busy"), std::string::npos) << error;
  // The folder holds only trace.ini and busy, so the refused write left no temporary file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 2);
  // A missing parent folder makes the write fail, and a missing file makes the read fail.
  EXPECT_FALSE(other.WriteFile(folder + "/missing/trace.ini", error));
  EXPECT_FALSE(ReadIniFile(back, folder + "/missing.ini"));
}

}  // namespace
}  // namespace utl::parse
