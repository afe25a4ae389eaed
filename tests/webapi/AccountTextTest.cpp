// Percent-encoding, splitting, white-space removal, local time text, library version and the
// Response success rule.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "webapi/AccountText.h"
#include "webapi/Response.h"

namespace velmora::pass_gate {
namespace {

using namespace std::string_literals;

// Only letters, digits and -._~ pass through unchanged. Every other byte becomes %XX in upper-case
// hex, including each byte of multi-byte UTF-8, a zero byte, + and % itself.
TEST(AccountText, UrlEncodeKeepsOnlyUnreservedBytes) {
  const struct {
    std::string in, out;
  } cases[] = {
      {" ", "%20"},
      {"&", "%26"},
      {"=", "%3D"},
      {"/", "%2F"},
      {"\n", "%0A"},
      {"\xC3\xA9", "%C3%A9"},
      {"+", "%2B"},
      {"%", "%25"},
      {""s, ""},
      {"\x00"s, "%00"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"openid offline products:write", "openid%20offline%20products%3Awrite"},
      {"http://localhost:41401/authorise", "http%3A%2F%2Flocalhost%3A41401%2Fauthorise"},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlEncode(c.in), c.out) << c.in;
}

// Empty pieces are kept before and between separators, but a trailing separator adds none. So
// "a,b," gives two pieces, "," gives one empty piece, and empty input gives no pieces.
TEST(AccountText, SplitString) {
  using Pieces = std::vector<std::string>;
  EXPECT_EQ(SplitString("a,b,,c", ','), (Pieces{"a", "b", "", "c"}));
  EXPECT_EQ(SplitString("a,b,", ','), (Pieces{"a", "b"}));
  EXPECT_EQ(SplitString("", ','), Pieces{});
  EXPECT_EQ(SplitString(",a", ','), (Pieces{"", "a"}));
  EXPECT_EQ(SplitString(",", ','), (Pieces{""}));
  EXPECT_EQ(SplitString("abc", ','), (Pieces{"abc"}));
}

TEST(AccountText, RemoveWhitespace) {
  // Every white-space character is removed, including those inside the text, not only at the ends.
  EXPECT_EQ(RemoveWhitespace(" \t\r\nHost:\t \r\n localhost \v\f\r\n"), "Host:localhost");
  EXPECT_EQ(RemoveWhitespace(""), "");
}

TEST(AccountText, TimePointToLocalText) {
  // Setting TZ to UTC makes local time equal to UTC, so the expected text is the same on every
  // machine.
  setenv("TZ", "UTC", 1);
  tzset();
  // Tick 0 stands for no time and yields the fallback text.
  EXPECT_EQ(TimePointToLocalText(0, "%Y", "never"), "never");
  // Ticks are 100 ns. That is 1,700,000,000 s times 10,000,000, plus 9,999,999 ticks just short of
  // another second, so the seconds still print as :20.
  const std::int64_t ticks = 1'700'000'000LL * 10'000'000LL + 9'999'999;  // the fraction is dropped
  EXPECT_EQ(TimePointToLocalText(ticks, "%Y-%m-%d %H:%M:%S %a", ""), "2023-11-14 22:13:20 Tue");
}

// A part that isn't a number (x, empty, or after a trailing dot) or is as large as 4294967296
// voids the whole version. Text following a number ends reading, a fifth part is ignored, and a
// leading space and a minus sign are accepted.
TEST(AccountText, LibraryVersionFromText) {
  const struct {
    const char* text;
    LibraryVersion version;
  } cases[] = {
      {"2.1.0.15", {2, 1, 0, 15}},
      {"3.4", {3, 4, 0, 0}},
      {"2.1.0.7+build.9", {2, 1, 0, 7}},
      {"2.x.0.1", {0, 0, 0, 0}},
      {"", {0, 0, 0, 0}},
      {" 5.-1.2", {5, -1, 2, 0}},
      {"1.2.3.4.5", {1, 2, 3, 4}},
      {"4294967296.1", {0, 0, 0, 0}},
      {"7.", {0, 0, 0, 0}},
      {"1.2.3abc", {1, 2, 3, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(LibraryVersion::FromText(c.text), c.version) << c.text;
}

TEST(AccountText, LibraryVersionNumbers) {
  // The first three parts become major<<16 | minor<<8 | patch in hex, padded to at least five
  // digits. So {1,2,3} gives 0x10203 and {16,0,0} gives 0x100000.
  EXPECT_EQ((LibraryVersion{1, 2, 3, 0}.ToHexText()), "0x10203");
  EXPECT_EQ((LibraryVersion{0, 0, 1, 0}.ToHexText()), "0x00001");
  EXPECT_EQ((LibraryVersion{16, 0, 0, 0}.ToHexText()), "0x100000");
  // A default-built version is 2.1.0.
  EXPECT_EQ(LibraryVersion{}.ToHexText(), "0x20100");
  // ToNumber drops the fourth part.
  EXPECT_EQ((LibraryVersion{2, 1, 0, 99}.ToNumber()), 0x20100);
}

// Success needs a status from 100 to 399 and no error text. A 200 with error text fails, as do 99,
// 400 and the default status 0.
TEST(ResponseRecord, SuccessRule) {
  const struct {
    Response response;
    bool success;
  } cases[] = {
      {Response("", "oops", "text/plain", 200, 0), false},
      {Response("", "", "text/plain", 399, 0), true},
      {Response("", "", "text/plain", 100, 0), true},
      {Response("", "", "text/plain", 99, 0), false},
      {Response("", "", "text/plain", 400, 0), false},
      {Response("", "", "text/plain", 0, 0), false},
      {Response(), false},
      {Response::Error("x"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.response.IsSuccess(), c.success) << c.response.Status();
}

TEST(ResponseRecord, Constructors) {
  const Response fresh;
  EXPECT_EQ(fresh.ErrorText(), "Not executed");
  EXPECT_EQ(fresh.ContentType(), "text/plain");
  EXPECT_EQ(fresh.Status(), 0);
  EXPECT_EQ(fresh.Body(), "");

  const Response details = Response::UserDetailsError();
  EXPECT_EQ(details.Status(), -1);
  EXPECT_EQ(details.ErrorText(), "Error retrieving user details");
  EXPECT_EQ(details.ContentType(), "text/plain");

  // With an error status, the first text goes to ErrorText and Body stays empty.
  const Response errorBody("{\"error\":\"x\"}", "application/json", 404);
  EXPECT_EQ(errorBody.Body(), "");
  EXPECT_EQ(errorBody.ErrorText(), "{\"error\":\"x\"}");
  EXPECT_EQ(errorBody.Status(), 404);
  EXPECT_EQ(errorBody.ContentType(), "application/json");

  // The constructor taking a single text gives status 403.
  EXPECT_EQ(Response("forbidden").Status(), 403);
  const Response ok("body", 201, "application/json");
  EXPECT_TRUE(ok.IsSuccess());
  EXPECT_EQ(ok.Body(), "body");
}

}  // namespace
}  // namespace velmora::pass_gate
