// Strict UTF-8, the Windows-1252 fall-back and ASCII case folding.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/Assert.h"
#include "platform/Text.h"
#include "support/TestSupport.h"

namespace {

using rw::text::DecodeUtf8;

TEST(Utf8Test, DecodesRfc3629Examples) {
  struct Case {
    std::string bytes;
    std::u16string units;
  } cases[] = {
      {"\x41\xE2\x89\xA2\xCE\x91\x2E", u"\u0041\u2262\u0391\u002E"},  // A<NOT IDENTICAL TO><ALPHA>.
      {"\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4", u"\uD55C\uAD6D\uC5B4"},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", u"\u65E5\u672C\u8A9E"},
      {"\xEF\xBB\xBF\xF0\xA3\x8E\xB4", u"\uFEFF\U000233B4"},          // BOM then a supplementary char
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"", u""},
  };
  // Each row is checked both ways, decoding and then encoding back, so a row passes only when the
  // conversion round-trips exactly; the empty row gives empty text, not a failure.
  for (const auto& c : cases) {
    auto decoded = DecodeUtf8(c.bytes);
    // ASSERT stops at the first row that fails to decode, before the empty optional is
    // dereferenced below.
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, c.units);
    EXPECT_EQ(rw::text::EncodeUtf8(c.units), c.bytes);
  }
  // RFC 2781: U+10437 is D801 DC37.
  EXPECT_EQ(*DecodeUtf8("\xF0\x90\x90\xB7"), std::u16string(u"\xD801\xDC37"));
}

TEST(Utf8Test, RejectsMalformedSequences) {
  const std::string bad[] = {
      "\xC3\x28",          // bad continuation
      "\xC0\xAF",          // overlong '/'
      "\xE0\x80\xAF",      // overlong
      "\xED\xA0\x80",      // surrogate D800
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xF8\x88\x80\x80\x80",
      "\x80",              // stray continuation
      "\xE2\x82",          // truncated
      "\xFF",
  };
  // Every sequence must be refused whole, and its first byte must also report length 0, so the
  // decoder and Utf8SequenceLength agree; the size tags a failure because the bytes may not print.
  for (const auto& b : bad) {
    EXPECT_FALSE(DecodeUtf8(b).has_value()) << b.size();
    EXPECT_EQ(rw::text::Utf8SequenceLength(b, 0), 0u) << b.size();
  }
}

// Offsets: 0 is 'A', 1 starts CE 91, 2 is its continuation byte, 3 starts E2 82 AC, 6 starts F4 8F
// BF BF.
TEST(Utf8Test, SequenceLengthIsThatOfTheWellFormedSequenceAtThePlace) {
  const std::string text = "A\xCE\x91\xE2\x82\xAC\xF4\x8F\xBF\xBF";
  EXPECT_EQ(rw::text::Utf8SequenceLength(text, 0), 1u);
  EXPECT_EQ(rw::text::Utf8SequenceLength(text, 1), 2u);
  EXPECT_EQ(rw::text::Utf8SequenceLength(text, 2), 0u);  // a continuation byte starts none
  EXPECT_EQ(rw::text::Utf8SequenceLength(text, 3), 3u);
  EXPECT_EQ(rw::text::Utf8SequenceLength(text, 6), 4u);
  // Cutting to 9 bytes leaves only F4 8F BF at offset 6, so no whole sequence starts there.
  EXPECT_EQ(rw::text::Utf8SequenceLength(text.substr(0, 9), 6), 0u);  // cut short
}

TEST(Utf8Test, FallsBackToWindows1252) {
  // C3 28 is not UTF-8, so the text is read as Windows-1252: C3 gives U+00C3 and 28 gives '('.
  EXPECT_EQ(rw::text::FromUtf8OrAnsi("\xC3\x28"), std::u16string(u"\u00C3("));
  EXPECT_EQ(rw::text::FromUtf8OrAnsi("\x80\x9F\xE9"), std::u16string(u"\u20AC\u0178\u00E9"));
  // 0x81 has no Windows-1252 letter and passes through as U+0081.
  EXPECT_EQ(rw::text::FromWindows1252(static_cast<unsigned char>(0x81)), u'\u0081');
}

TEST(Utf8Test, LoneSurrogateThrowsRangeError) {
  EXPECT_THROW(rw::text::EncodeUtf8(u"a\xD800"), std::range_error);
  EXPECT_THROW(rw::text::EncodeUtf8(u"\xDC00z"), std::range_error);
}

TEST(CaseTest, FoldsAsciiOnly) {
  EXPECT_EQ(rw::text::CompareNoCase(u"abc", u"ABC"), 0);
  EXPECT_LT(rw::text::CompareNoCase(u"abc", u"abd"), 0);
  // Only ASCII letters fold, so é and É still differ.
  EXPECT_NE(rw::text::CompareNoCase(u"\u00E9", u"\u00C9"), 0);
  // The count limits the comparison to 3 units, so X and y are never compared.
  EXPECT_EQ(rw::text::CompareNoCase(u"abcX", u"ABCy", 3), 0);
  EXPECT_EQ(rw::text::CompareNoCase(nullptr, u""), 0);
  EXPECT_EQ(rw::text::CompareNoCase(std::string_view("Hello"), std::string_view("hELLO")), 0);
  EXPECT_LT(rw::text::CompareNoCase(std::string_view("ab"), std::string_view("abc")), 0);
  EXPECT_EQ(rw::text::StrLenUTF16(u"abc"), 3u);
  EXPECT_EQ(rw::text::StrLenUTF16(nullptr), 0u);
}

TEST(AssertTest, ReportsCountsAndNeverAborts) {
  rw::test::AssertionCounter counter;
  std::string seen;
  auto previous = rw::SetAssertionHandler([&](const rw::AssertionReport& r) {
    seen = std::string(r.expression) + "@" + std::to_string(r.line);
  });
  // This line must stay directly above the assertion, because the handler's reported line is
  // compared with it.
  const int line = __LINE__ + 1;
  const bool ok = RW_ASSERT(1 + 1 == 3);
  // The previous handler is restored before the checks, so later failures are not caught by this
  // lambda.
  rw::SetAssertionHandler(std::move(previous));
  EXPECT_FALSE(ok);
  EXPECT_EQ(counter.Failures(), 1u);
  EXPECT_EQ(seen, "1 + 1 == 3@" + std::to_string(line));
  EXPECT_TRUE(RW_ASSERT(true));
  // A passing assertion does not add to the count.
  EXPECT_EQ(counter.Failures(), 1u);
}

}  // namespace
