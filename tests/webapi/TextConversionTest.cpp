// UTF conversions, hexadecimal text and base64 against RFC 4648 and hand-made cases.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "webapi/TextConversion.h"

namespace velmora::pass_gate {
namespace {

using namespace std::string_literals;

// Checks the text helpers. UTF-8 and UTF-16 conversion throws std::range_error on malformed input.
// Hex encoding produces upper case, and its decoder skips anything that is not a hex digit. Base64
// supports the standard and URL-safe alphabets, with padding optional on encoding, and a strict
// decoder throws std::out_of_range. The round trip here covers 1- to 4-byte UTF-8 sequences, and
// U+1F3B5 becomes two char16_t units.
TEST(TextConversion, Utf8AndUtf16RoundTrip) {
  const std::string utf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5";  // a, e acute, euro sign, U+1F3B5
  const std::u16string wide = u"a\u00E9\u20AC\U0001F3B5";
  EXPECT_EQ(Utf8ToWide(utf8), wide);
  EXPECT_EQ(WideToUtf8(wide), utf8);
  EXPECT_EQ(wide.size(), 5u);  // the last character is a surrogate pair
  EXPECT_EQ(Utf8ToWide(""), u"");
}

TEST(TextConversion, MalformedUtfRaisesAnError) {
  // The bad inputs are a lone continuation byte, a 2-byte and a 3-byte sequence cut short, a lead
  // byte followed by plain 'A', F4 90 80 80 (U+110000, above the Unicode range), C0 AF (an
  // overlong '/'), ED A0 80 (an encoded surrogate U+D800), and FF, which never occurs in UTF-8.
  // Only the length is streamed because the bytes are unprintable.
  for (const std::string& bad : {"\x80"s, "a\xC3"s, "\xE2\x82"s, "\xC3\x41"s, "\xF4\x90\x80\x80"s,
                                 "\xC0\xAF"s, "\xED\xA0\x80"s, "\xFF"s}) {
    EXPECT_THROW(Utf8ToWide(bad), std::range_error) << bad.size();
  }
  // A high surrogate with nothing after it cannot form a pair.
  EXPECT_THROW(WideToUtf8(std::u16string(1, char16_t(0xD800))), std::range_error);
  // A low surrogate with no high surrogate before it is rejected too, even when ordinary text
  // follows.
  EXPECT_THROW(WideToUtf8(std::u16string(1, char16_t(0xDC00)) + u"a"), std::range_error);
}

TEST(TextConversion, HexEncodeAndLenientDecode) {
  EXPECT_EQ(HexEncode("\x00\xAB\xFF"s), "00ABFF");
  EXPECT_EQ(HexDecode("00abFF"), "\x00\xAB\xFF"s);
  // Blanks and colons between digits are skipped. An odd final digit is dropped, so "ABC" gives
  // only 0xAB, and text with no hex digits gives an empty result rather than an error.
  EXPECT_EQ(HexDecode("00 ab:FF"), "\x00\xAB\xFF"s);
  EXPECT_EQ(HexDecode("ABC"), "\xAB");
  EXPECT_EQ(HexDecode(""), "");
  EXPECT_EQ(HexDecode("xyz"), "");
}

// RFC 4648 section 10, with and without fill, both directions.
TEST(TextConversion, Rfc4648Vectors) {
  const struct {
    const char* bytes;
    const char* encoded;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) {
    std::string unfilled = c.encoded;
    // Strips trailing '=' to get the unpadded form. For "" find_last_not_of returns npos, and npos
    // + 1 wraps to 0, so the string stays empty.
    unfilled.erase(unfilled.find_last_not_of('=') + 1);
    EXPECT_EQ(Base64EncodeStandard(c.bytes, 0), c.encoded);
    EXPECT_EQ(Base64UrlEncode(c.bytes, 0, 0), unfilled);
    EXPECT_EQ(Base64DecodeStandard(c.encoded), c.bytes);
    EXPECT_EQ(Base64UrlDecode(unfilled), c.bytes);
  }
}

TEST(TextConversion, Base64AlphabetsAndFlags) {
  for (int urlSafe : {0, 1}) {
    // As these cases show, Base64Encode's arguments after the text are: skip whitespace, pad with
    // '=', and URL-safe alphabet. "abc" is exactly 3 bytes giving 4 characters with no '+' or '/',
    // so every flag combination yields "YWJj".
    for (int fill : {0, 1}) EXPECT_EQ(Base64Encode("abc", 0, fill, urlSafe), "YWJj");
  }
  EXPECT_EQ(Base64Encode("ab", 0, 1, 0), "YWI=");
  EXPECT_EQ(Base64Encode("ab", 0, 0, 0), "YWI");
  // 0xFB 0xFF is 11111011 11111111, split into 111110 111111 1111(00), giving indexes 62, 63 and
  // 60: "+/8" in the standard alphabet, "-_8" in the URL-safe one.
  EXPECT_EQ(Base64Encode("\xFB\xFF", 0, 1, 0), "+/8=");
  EXPECT_EQ(Base64Encode("\xFB\xFF", 0, 0, 1), "-_8");
  // With the skip flag set, blanks are removed before encoding, so "a b" encodes like "ab" and
  // all-blank input gives "". Without it, the space is encoded ("YSBi").
  EXPECT_EQ(Base64Encode("a b", 1, 1, 0), Base64Encode("ab", 0, 1, 0));
  EXPECT_EQ(Base64Encode(" \t\r\n", 1, 1, 0), "");
  EXPECT_EQ(Base64Encode("a b", 0, 1, 0), "YSBi");
}

TEST(TextConversion, Base64DecodeStopsAtTheFirstShortGroup) {
  // Decoding ends at the first group that is shorter than four or padded, so "YWI=YWJj" yields
  // only "ab" and the rest is ignored.
  EXPECT_EQ(Base64UrlDecode("YWI"), "ab");
  EXPECT_EQ(Base64UrlDecode("YWI="), "ab");
  EXPECT_EQ(Base64UrlDecode("YWI=YWJj"), "ab");
  EXPECT_EQ(Base64UrlDecode("-_8"), "\xFB\xFF");
  EXPECT_EQ(Base64DecodeStandard("+/8="), "\xFB\xFF");
  EXPECT_EQ(Base64UrlDecode(""), "");
}

TEST(TextConversion, Base64DecodeIsStrict) {
  const struct {
    const char* text;
    int urlSafe;
  } bad[] = {
      {"YW+j", 1},    // plus sign in base64url
      {"YW-j", 0},    // minus sign in standard base64
      {"YW J", 0},    // a blank
      {"YWJj\n", 0},  // a line end
      {"YWJjY", 0},   // a last group of one character
      {"=WJj", 0},    // fill in the first place
      {"Y===", 1},    // fill in the second place
      {"YWJj\xC3\xA9", 1},
  };
  // Each text breaks a rule of the strict decoder. It has a character from the other alphabet,
  // whitespace, a final lone character (5 characters leave one that cannot make a byte), padding
  // in the first or second place of a group, or non-ASCII bytes.
  for (const auto& b : bad) EXPECT_THROW(Base64Decode(b.text, b.urlSafe), std::out_of_range) << b.text;
}

}  // namespace
}  // namespace velmora::pass_gate
