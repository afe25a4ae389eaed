// GUID helpers, result codes and BSTR blocks.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/Bstr.h"
#include "platform/Com.h"

namespace {

// 38 characters of braced text plus the terminator fill the buffer exactly; the returned 39 counts
// the terminator.
std::u16string Format(const GUID& g) {
  WCHAR buffer[39];
  EXPECT_EQ(StringFromGUID2(g, buffer, 39), 39);
  return std::u16string(buffer);
}

// Checks each result code against its fixed 32-bit value. S_FALSE counts as success and E_FAIL as
// failure.
TEST(ComTest, ResultCodesKeepTheirValues) {
  EXPECT_EQ(static_cast<std::uint32_t>(E_NOTIMPL), 0x80004001u);
  EXPECT_EQ(static_cast<std::uint32_t>(E_NOINTERFACE), 0x80004002u);
  EXPECT_EQ(static_cast<std::uint32_t>(E_POINTER), 0x80004003u);
  EXPECT_EQ(static_cast<std::uint32_t>(E_FAIL), 0x80004005u);
  EXPECT_EQ(static_cast<std::uint32_t>(E_OUTOFMEMORY), 0x8007000Eu);
  EXPECT_EQ(static_cast<std::uint32_t>(E_INVALIDARG), 0x80070057u);
  EXPECT_EQ(static_cast<std::uint32_t>(STG_E_FILENOTFOUND), 0x80030002u);
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
  EXPECT_TRUE(FAILED(E_FAIL));
}

TEST(ComTest, ParsesAndPrintsBracedUpperCase) {
  GUID g{};
  // Parsing accepts mixed-case hex digits, as in 090a and 0B0C.
  ASSERT_EQ(CLSIDFromString(u"{01020304-0506-0708-090a-0B0C0D0E0F10}", &g), S_OK);
  EXPECT_EQ(g.Data1, 0x01020304u);
  EXPECT_EQ(g.Data2, 0x0506);
  EXPECT_EQ(g.Data3, 0x0708);
  EXPECT_EQ(g.Data4[0], 0x09);
  EXPECT_EQ(g.Data4[7], 0x10);
  // Printing always gives upper-case hex, whatever case was parsed.
  EXPECT_EQ(Format(g), u"{01020304-0506-0708-090A-0B0C0D0E0F10}");
  WCHAR small[38];
  // 38 characters leave no room for the terminator, so formatting fails and returns 0.
  EXPECT_EQ(StringFromGUID2(g, small, 38), 0);
}

TEST(ComTest, RejectsMalformedTextAndGivesNil) {
  const char16_t* bad[] = {
      u"",
      u"01020304-0506-0708-090A-0B0C0D0E0F10",     // no braces
      u"{01020304-0506-0708-090A-0B0C0D0E0F1}",    // short
      u"{01020304-0506-0708-090A-0B0C0D0E0F10}x",  // trailing
      u"{0102030G-0506-0708-090A-0B0C0D0E0F10}",   // bad digit
      u"{01020304_0506-0708-090A-0B0C0D0E0F10}",   // bad separator
      u"{01020304-0506-0708-090A0B0C0D0E0F10}",    // missing hyphen
  };
  // Each GUID starts non-nil, so the nil check shows that a failed parse resets it to GUID_NULL.
  for (const char16_t* text : bad) {
    GUID g{1, 2, 3, {4}};
    EXPECT_EQ(CLSIDFromString(text, &g), CO_E_CLASSSTRING);
    EXPECT_TRUE(IsEqualGUID(g, GUID_NULL));
  }
  GUID g{};
  EXPECT_EQ(CLSIDFromString(nullptr, &g), CO_E_CLASSSTRING);
}

// Fields compare as unsigned numbers. 0x7FFFFFFF sorts before 0x80000000, and 0xFFFF after 0x0001,
// where signed fields would reverse both orders. The status out-parameter is set to 0, and it may
// be null.
TEST(ComTest, UuidCompareIsFieldWiseUnsigned) {
  GUID a{0x7FFFFFFF, 0, 0, {}};
  GUID b{0x80000000, 0, 0, {}};
  std::int32_t status = -1;
  EXPECT_EQ(UuidCompare(&a, &b, &status), -1);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(UuidCompare(&b, &a, nullptr), 1);
  GUID c{1, 0xFFFF, 0, {}};
  GUID d{1, 0x0001, 0, {}};
  EXPECT_EQ(UuidCompare(&c, &d, nullptr), 1);
  GUID e{1, 1, 1, {0, 0, 0, 0, 0, 0, 0, 0x80}};
  GUID f{1, 1, 1, {0, 0, 0, 0, 0, 0, 0, 0x7F}};
  EXPECT_EQ(UuidCompare(&e, &f, nullptr), 1);
  EXPECT_EQ(UuidCompare(&e, &e, nullptr), 0);
  // A null pointer compares equal to GUID_NULL.
  EXPECT_EQ(UuidCompare(nullptr, &GUID_NULL, nullptr), 0);
}

// Requires version 4 in the top four bits of Data3 and variant bits 10 in Data4[0]. 200 distinct
// formatted strings show no repeats in the run.
TEST(ComTest, NewGuidsAreVersion4Variant2AndDistinct) {
  std::set<std::u16string> seen;
  for (int i = 0; i < 200; ++i) {
    GUID g{};
    ASSERT_EQ(CoCreateGuid(&g), S_OK);
    EXPECT_EQ(g.Data3 >> 12, 4);
    EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
    seen.insert(Format(g));
  }
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_EQ(CoCreateGuid(nullptr), E_POINTER);
}

TEST(BstrTest, KeepsLengthAndTerminator) {
  BSTR s = SysAllocString(u"abc");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(s[3], 0);
  SysFreeString(s);

  // A null source with length 4 gives a 4-character string whose first character is zero.
  BSTR z = SysAllocStringLen(nullptr, 4);
  EXPECT_EQ(SysStringLen(z), 4u);
  EXPECT_EQ(z[0], 0);
  SysFreeString(z);

  // Null input gives null, length 0, and a free that does nothing harmful.
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
  // A length of 0xFFFFFFFF characters is refused with null.
  EXPECT_EQ(SysAllocStringLen(u"x", 0xFFFFFFFFu), nullptr);
}

}  // namespace
