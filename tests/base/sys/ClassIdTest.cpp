// GUID values: parsing hostile text, printing, ordering and network byte order.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/sys/ClassID.h"
#include "base/sys/ToHex.h"
#include "support/TestSupport.h"

namespace {

// Its bytes run 01 to 10 in field order, so the printed text shows where each field lands.
constexpr GUID kSample{0x01020304, 0x0506, 0x0708, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}};

bool IsNil(const sys::ClassId& id) { return id.Guid() == GUID_NULL; }

TEST(ClassIdTest, LoadTimeSelfTestRanAndPassed) {
  EXPECT_TRUE(sys::ClassId::LoadTimeSelfTestPassed());
  rw::test::AssertionCounter counter;
  // The counter records any assertion failure raised while the self-test runs, so a true result
  // with a failed internal assertion still fails here.
  EXPECT_TRUE(sys::ClassId::SelfTest());
  EXPECT_EQ(counter.Failures(), 0u);
}

TEST(ClassIdTest, BareAndBracedTextGiveTheSameId) {
  const sys::ClassId expected(kSample);
  // Braces are optional and hex digits may be of either case; all three texts give the same id.
  EXPECT_EQ(sys::ClassId("01020304-0506-0708-090A-0B0C0D0E0F10"), expected);
  EXPECT_EQ(sys::ClassId("{01020304-0506-0708-090A-0B0C0D0E0F10}"), expected);
  EXPECT_EQ(sys::ClassId("{01020304-0506-0708-090a-0b0c0d0e0f10}"), expected);
}

TEST(ClassIdTest, AsStringIsBracedUpperCaseAndKept) {
  const sys::ClassId id(kSample);
  const char* first = id.AsString();
  EXPECT_STREQ(first, "{01020304-0506-0708-090A-0B0C0D0E0F10}");
  // A second call returns the same pointer: the text is formatted once and kept in the object.
  EXPECT_EQ(id.AsString(), first);

  // A copy formats its own text; assignment drops a kept text that no longer fits.
  sys::ClassId copy(id);
  // The copy holds its own buffer, with equal text at a different address.
  EXPECT_NE(copy.AsString(), first);
  EXPECT_STREQ(copy.AsString(), first);
  // After assignment the text must show the new value, so a kept text of the old value cannot
  // survive.
  copy = sys::ClassId(GUID{0xFFFFFFFF, 0xABCD, 0x00EF, {0xFF, 0, 0, 0, 0, 0, 0, 0x01}});
  EXPECT_STREQ(copy.AsString(), "{FFFFFFFF-ABCD-00EF-FF00-000000000001}");
  sys::ClassId moved(std::move(copy));
  EXPECT_STREQ(moved.AsString(), "{FFFFFFFF-ABCD-00EF-FF00-000000000001}");
}

// Texts that reach the constructor from fixture files: none may yield anything but the nil GUID.
TEST(ClassIdTest, MalformedTextGivesNil) {
  // Valid lengths are 36 bare and 38 braced; the numbered cases sit one off either side, and the
  // rest, apart from the two empty ones, keep a valid length with a wrong character.
  const char* cases[] = {
      "",
      "{}",
      "01020304-0506-0708-090A-0B0C0D0E0F1",      // 35
      "01020304-0506-0708-090A-0B0C0D0E0F100",    // 37
      "{01020304-0506-0708-090A-0B0C0D0E0F10}}",  // 39
      "01020304-0506-0708-090A-0B0C0D0E0F1G",     // bad digit
      "01020304+0506-0708-090A-0B0C0D0E0F10",     // bad separator
      "0102030405-06-0708-090A-0B0C0D0E0F10",     // separator moved
      "(01020304-0506-0708-090A-0B0C0D0E0F10)",   // not braces
      "{01020304-0506-0708-090A-0B0C0D0E0F10 ",
      " 01020304-0506-0708-090A-0B0C0D0E0F10}",
      "{0x020304-0506-0708-090A-0B0C0D0E0F10}",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(IsNil(sys::ClassId(text)));
  }
  EXPECT_TRUE(IsNil(sys::ClassId(static_cast<const char*>(nullptr))));
  // A 5000-character text must be refused like any text longer than 38.
  EXPECT_TRUE(IsNil(sys::ClassId(std::string(5000, 'A').c_str())));
}

// A text without a terminator in its first 39 bytes, placed against an unreadable page: any read
// past the bytes that may be looked at faults.
TEST(ClassIdTest, UnterminatedTextIsNeverReadPastItsBound) {
  const long page = sysconf(_SC_PAGESIZE);
  void* block = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(block, MAP_FAILED);
  auto* base = static_cast<char*>(block);
  // The second page is made unreadable, so any byte read beyond the first page faults.
  ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
  // 39 characters with no terminator end exactly at the guard page.
  char* text = base + page - 39;
  std::memcpy(text, "{01020304-0506-0708-090A-0B0C0D0E0F10}}", 39);
  // Both the constructor and IsValidGuidStr may look at all 39 bytes, the 39th being what shows
  // the text is longer than 38, but at nothing past them.
  EXPECT_TRUE(IsNil(sys::ClassId(text)));
  EXPECT_FALSE(sys::ClassId::IsValidGuidStr(text));
  // 38 valid braced characters followed by one more byte: longer than any GUID text.
  std::memcpy(text, "{01020304-0506-0708-090A-0B0C0D0E0F10}X", 39);
  EXPECT_TRUE(IsNil(sys::ClassId(text)));
  munmap(block, 2 * page);
}

TEST(ClassIdTest, IsValidGuidStr) {
  EXPECT_TRUE(sys::ClassId::IsValidGuidStr("01020304-0506-0708-090a-0b0c0d0e0f10"));
  EXPECT_TRUE(sys::ClassId::IsValidGuidStr("{01020304-0506-0708-090A-0B0C0D0E0F10}"));
  // The ends of a 38-character text are not examined.
  EXPECT_TRUE(sys::ClassId::IsValidGuidStr("x01020304-0506-0708-090A-0B0C0D0E0F10y"));
  EXPECT_FALSE(sys::ClassId::IsValidGuidStr("01020304-0506-0708-090A-0B0C0D0E0F100"));
  EXPECT_FALSE(sys::ClassId::IsValidGuidStr("01020304-0506-0708-090A-0B0C0D0E0FZ0"));
  EXPECT_FALSE(sys::ClassId::IsValidGuidStr("01020304-0506-0708-090A+0B0C0D0E0F10"));
  EXPECT_FALSE(sys::ClassId::IsValidGuidStr(""));
  EXPECT_FALSE(sys::ClassId::IsValidGuidStr(nullptr));
}

TEST(ClassIdTest, OrdersFieldsAsUnsignedNumbers) {
  GUID low = GUID_NULL, high = GUID_NULL;
  low.Data1 = 0x7FFFFFFF;
  high.Data1 = 0x80000000;
  // 0x80000000 would be negative as a signed 32-bit number, so this -1 shows Data1 compares
  // unsigned; Compare gives -1, 0 and 1 for less, equal and greater.
  EXPECT_EQ(sys::ClassId(low).Compare(sys::ClassId(high)), -1);
  EXPECT_EQ(sys::ClassId(high).Compare(sys::ClassId(low)), 1);
  EXPECT_EQ(sys::ClassId(high).Compare(sys::ClassId(high)), 0);

  // Data1 decides before Data4, and Data4 bytes above 0x7F order above smaller ones.
  GUID a = kSample, b = kSample;
  a.Data4[7] = 0xFF;
  b.Data1 += 1;
  EXPECT_LT(sys::ClassId(a), sys::ClassId(b));
  b = kSample;
  // 0x80 would be negative as a signed char, yet orders above kSample's 0x09 in the same byte.
  b.Data4[0] = 0x80;
  EXPECT_LT(sys::ClassId(kSample), sys::ClassId(b));
  EXPECT_NE(sys::ClassId(kSample), sys::ClassId(b));
}

TEST(ClassIdTest, CreateUniqueGivesDistinctVariantTwoIds) {
  std::set<sys::ClassId> ids;
  for (int i = 0; i < 200; ++i) {
    const sys::ClassId id = sys::ClassId::CreateUnique();
    // Variant 2 and a Data3 top nibble of 4 mark a random UUID in RFC 4122 terms; the round trip
    // through AsString checks that printing and parsing agree.
    EXPECT_EQ(sys::NetworkGuid(id.Guid()).Variant(), 2);
    EXPECT_EQ(id.Guid().Data3 >> 12, 4);
    EXPECT_TRUE(sys::ClassId::IsValidGuidStr(id.AsString()));
    EXPECT_EQ(sys::ClassId(id.AsString()), id);
    ids.insert(id);
  }
  // The set orders by ClassId's operator<, so 200 entries means no two ids compared equal.
  EXPECT_EQ(ids.size(), 200u);
}

TEST(ClassIdTest, WithOffsetWrapsData1) {
  GUID g = kSample;
  g.Data1 = 0xFFFFFFFE;
  // 0xFFFFFFFE plus 3 wraps modulo 2^32 to 1, while Data2 and Data4 stay as they were.
  const sys::ClassId id = sys::ClassId::WithOffset(g, 3);
  EXPECT_EQ(id.Guid().Data1, 1u);
  EXPECT_EQ(id.Guid().Data2, kSample.Data2);
  EXPECT_EQ(std::memcmp(id.Guid().Data4, kSample.Data4, 8), 0);
}

// The example UUID of RFC 4122 (section 4.1.2) and its octets in network order.
constexpr std::uint8_t kRfcBytes[16] = {0xf8, 0x1d, 0x4f, 0xae, 0x7d, 0xec, 0x11, 0xd0,
                                        0xa7, 0x65, 0x00, 0xa0, 0xc9, 0x1e, 0x6b, 0xf6};

TEST(NetworkGuidTest, NetworkByteOrderFollowsRfc4122) {
  // The bytes are read in network order, most significant first, so the first four become Data1
  // F81D4FAE.
  const sys::ClassId id = sys::ClassId::FromNetworkBytes(kRfcBytes);
  EXPECT_STREQ(id.AsString(), "{F81D4FAE-7DEC-11D0-A765-00A0C91E6BF6}");

  const sys::NetworkGuid parsed = sys::NetworkGuid::Parse("f81d4fae-7dec-11d0-a765-00a0c91e6bf6");
  EXPECT_EQ(parsed.ToGuid(), id.Guid());
  const auto bytes = parsed.ToBytes();
  EXPECT_EQ(std::memcmp(bytes.data(), kRfcBytes, 16), 0);
  EXPECT_EQ(sys::NetworkGuid::FromBytes(kRfcBytes), parsed);
  // NetworkGuid prints braced lower-case text, where ClassId's AsString is upper-case.
  EXPECT_EQ(parsed.Format(), "{f81d4fae-7dec-11d0-a765-00a0c91e6bf6}");
  EXPECT_EQ(sys::NetworkGuid::FormatBytes(kRfcBytes), "{f81d4fae-7dec-11d0-a765-00a0c91e6bf6}");
  EXPECT_EQ(parsed.Variant(), 2);
}

TEST(NetworkGuidTest, ParseTakesEitherCaseAndRejectsEverythingElse) {
  const sys::NetworkGuid expected = sys::NetworkGuid::Parse("{00112233-4455-6677-8899-aabbccddeeff}");
  EXPECT_FALSE(expected.IsNil());
  EXPECT_EQ(sys::NetworkGuid::Parse("00112233-4455-6677-8899-AABBCCDDEEFF"), expected);
  // The closing brace is not looked at, so a text missing it still parses.
  EXPECT_EQ(sys::NetworkGuid::Parse("{00112233-4455-6677-8899-aabbccddeeff"), expected);  // end not examined

  // Beyond the empty and lone-brace texts, each bad one is a single flaw away from valid: one
  // digit short, a separator dropped or moved, a bad digit or a doubled brace.
  const char* bad[] = {"",
                       "{",
                       "00112233-4455-6677-8899-aabbccddeef",
                       "00112233-4455-6677-8899aabbccddeeff",
                       "0011223-34455-6677-8899-aabbccddeeff",
                       "00112233-4455-6677-8899-aabbccddeefg",
                       "{{00112233-4455-6677-8899-aabbccddeeff}"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(sys::NetworkGuid::Parse(text).IsNil());
  }
}

TEST(NetworkGuidTest, VariantAndOrdering) {
  struct Case {
    std::uint8_t byte;
    int variant;
  };
  // The variant comes from the top bits of Data4[0]: 0xxxxxxx gives 0, 10xxxxxx gives 2, 110xxxxx
  // gives 6 and 111xxxxx gives 7; Data1 is set so that none of these is nil.
  for (const Case& c : {Case{0x00, 0}, Case{0x7F, 0}, Case{0x80, 2}, Case{0x8F, 2}, Case{0xBF, 2},
                        Case{0xC0, 6}, Case{0xDF, 6}, Case{0xE0, 7}, Case{0xFF, 7}}) {
    sys::NetworkGuid g;
    g.Data1 = 1;
    g.Data4[0] = c.byte;
    EXPECT_EQ(g.Variant(), c.variant) << int{c.byte};
  }
  EXPECT_EQ(sys::NetworkGuid().Variant(), -1);

  sys::NetworkGuid nil, v0, v2;
  v0.Data1 = 0xFFFFFFFF;  // variant 0, large Data1
  v2.Data1 = 1;
  v2.Data4[0] = 0x80;  // variant 2, small Data1
  // Nil sorts first, then the variant decides before Data1: v0 with the largest Data1 still sorts
  // below v2 with Data1 1; within one variant Data1 compares unsigned, and Less is strict.
  EXPECT_TRUE(nil.Less(v0));
  EXPECT_TRUE(v0.Less(v2));
  EXPECT_FALSE(v2.Less(v0));
  sys::NetworkGuid v2b = v2;
  v2b.Data1 = 0x80000000;
  EXPECT_TRUE(v2.Less(v2b));
  EXPECT_FALSE(v2.Less(v2));
}

TEST(ToHexTest, DigitsAndRange) {
  const std::string lower = "0123456789abcdef";
  const std::string upper = "0123456789ABCDEF";
  for (int v = 0; v < 16; ++v) {
    EXPECT_EQ(sys::ToHexDigitLower(v), lower[v]);
    EXPECT_EQ(sys::ToHexDigitUpper(v), upper[v]);
  }
  rw::test::AssertionCounter counter;
  // Values outside 0 to 15 give '0' and raise one assertion failure each, hence two.
  EXPECT_EQ(sys::ToHexDigitLower(16), '0');
  EXPECT_EQ(sys::ToHexDigitUpper(-1), '0');
  EXPECT_EQ(counter.Failures(), 2u);
}

}  // namespace
