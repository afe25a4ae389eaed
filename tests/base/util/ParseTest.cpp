// Stream helpers of the hand-written parsers.
#include "base/util/Parse.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace utl::parse {
namespace {

// SkipWhiteSpace passes spaces, CR and LF but stops at a tab, returning it without consuming it.
TEST(ParseTest, SkipWhiteSpaceStopsAtATab) {
  std::istringstream is(" \r\n \tx");
  EXPECT_EQ(SkipWhiteSpace(is), '\t');
  EXPECT_EQ(is.get(), '\t');
  std::istringstream blank(" \n ");
  // A stream of only blanks ends at eof, which is returned.
  EXPECT_EQ(SkipWhiteSpace(blank), std::istream::traits_type::eof());
}

// SkipAllWhiteSpace also passes tabs; it clears skipws so that later >> reads do not skip on their
// own.
TEST(ParseTest, SkipAllWhiteSpaceSkipsTabsAndTurnsOffSkipws) {
  std::istringstream is("\t \r\n\tab");
  EXPECT_EQ(SkipAllWhiteSpace(is), 'a');
  EXPECT_FALSE(is.flags() & std::ios_base::skipws);
}

TEST(ParseTest, SkipAllWhiteSpaceOverWideStreams) {
  struct Case {
    const wchar_t* text;
    std::wint_t next;
  };
  const Case cases[] = {{L"\t \r\n\tab", L'a'},
                        {L"\u00E9t\u00E9", L'\u00E9'},  // nothing to skip
                        {L"  \u2003x", L'\u2003'},       // only the four ASCII spaces are skipped
                        {L" \t\r\n", WEOF},
                        {L"", WEOF}};
  for (const Case& c : cases) {
    std::wistringstream is(c.text);
    EXPECT_EQ(SkipAllWhiteSpace(is), c.next);
    EXPECT_FALSE(is.flags() & std::ios_base::skipws);
  }
  // With skipws off, >> would read a leftover blank, so getting 'x' shows both the newline and the
  // space were consumed.
  std::wistringstream rest(L"\n x");
  SkipAllWhiteSpace(rest);
  wchar_t c = 0;
  rest >> c;
  EXPECT_EQ(c, L'x');
}

// SkipToEndOfLine consumes through the LF and returns it; without an LF it returns the last
// character read and leaves the stream at eof.
TEST(ParseTest, SkipToEndOfLine) {
  std::istringstream is("abc\r\nnext");
  EXPECT_EQ(SkipToEndOfLine(is), '\n');
  EXPECT_EQ(is.get(), 'n');
  std::istringstream last("no line feed");
  EXPECT_EQ(SkipToEndOfLine(last), 'd');
  EXPECT_TRUE(last.eof());
  std::istringstream empty("");
  EXPECT_EQ(SkipToEndOfLine(empty), std::istream::traits_type::eof());
}

TEST(ParseTest, MatchLiteral) {
  struct Case {
    const char* input;
    const char* literal;
    bool consume;
    bool matches;
    int nextChar;  // the character the stream reads next afterwards
  };
  // With consume false the stream rewinds even after a match; a mismatch or short input always
  // rewinds to the start.
  const Case cases[] = {
      {"abcdef", "abc", false, true, 'a'},
      {"abcdef", "abc", true, true, 'd'},
      {"abxdef", "abc", true, false, 'a'},
      {"abxdef", "abc", false, false, 'a'},
      {"  abc", "abc", true, true, std::istream::traits_type::eof()},  // skipws skips the blanks
      {"ab", "abc", true, false, 'a'},                                  // truncated input rewinds
      {"", "abc", true, false, std::istream::traits_type::eof()},
      {"xyz", "", true, true, 'x'},                                     // empty literal matches
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " / " + c.literal);
    std::istringstream is(c.input);
    EXPECT_EQ(MatchLiteral(is, c.literal, c.consume), c.matches);
    EXPECT_EQ(is.get(), c.nextChar);
  }
  // After a failed match the stream is usable for the next attempt.
  std::istringstream is("ab");
  // The failed match must leave the stream usable, so the next attempt still starts at 'a'.
  EXPECT_FALSE(MatchLiteral(is, "abc", true));
  EXPECT_TRUE(MatchLiteral(is, "ab", true));
}

TEST(ParseTest, ReadAll) {
  // Sizes either side of 4096 and several times it; i * 7 makes the first byte a NUL, so embedded
  // zero bytes must survive.
  for (const std::size_t size : {0u, 1u, 4095u, 4096u, 4097u, 10000u}) {
    SCOPED_TRACE(size);
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i * 7);
    std::istringstream is(text);
    EXPECT_EQ(ReadAll(is), text);
  }
  std::istringstream is("skip the first word");
  std::string word;
  is >> word;
  // ReadAll starts at the current position, keeping the space that >> left behind.
  EXPECT_EQ(ReadAll(is), " the first word");
}

}  // namespace
}  // namespace utl::parse
