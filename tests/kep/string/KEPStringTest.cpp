// KEP::String: sharing, copy on write, growth, case rules, searches and every conversion.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "kep/string/KEPString.h"
#include "support/TestSupport.h"

namespace {

using KEP::String;

// References held on the string's rep (not counting the probe's own).
ULONG Refs(const String& s) {
  // GetInterface adds a reference, so the count Release returns is exactly the references held
  // elsewhere.
  KEP::IOVAString* p = s.GetInterface();
  return p->Release();
}

ULONG Capacity(const String& s) {
  KEP::IOVAString* p = s.GetInterface();
  ULONG capacity = 0;
  EXPECT_EQ(p->GetCapacity(&capacity), S_OK);
  p->Release();
  // GetCapacity leaves out the terminator's unit; adding 1 gives the block sizes the tests quote,
  // e.g. 32 for a small rep reporting 31.
  return capacity + 1;
}

// Copies the units out so EXPECT_EQ can compare and print them as std::u16string.
std::u16string Units(const String& s) { return std::u16string(s.View()); }

// The self-test already ran at load time; running it again must pass without tripping any
// assertion.
TEST(KEPStringTest, LoadTimeSelfTestRanAndPassed) {
  EXPECT_TRUE(String::LoadTimeSelfTestPassed());
  rw::test::AssertionCounter counter;
  EXPECT_TRUE(String::SelfTest());
  EXPECT_EQ(counter.Failures(), 0u);
}

// Looks up ids in a registered table by module. The capacity is maxLength + 1 with a floor of 32:
// 256 gives 257, 40 gives 41, 5 gives 32. A missing id, a module with no table and a null module
// all give empty text.
TEST(KEPStringTest, StringResourcesComeFromTheModulesTable) {
  static const int module = 0;
  static const int otherModule = 0;
  const std::u16string withNul(u"ab\0cd", 5);
  const rw::StringResource table[] = {{7, u"Fixture \u00E9"}, {8, withNul}, {9, u""}};
  rw::RegisterStringTable(&module, table);
  struct Case {
    rw::ModuleHandle module;
    std::uint32_t id;
    int maxLength;
    std::u16string text;
    ULONG capacity;
  };
  const Case cases[] = {
      {&module, 7, 256, u"Fixture \u00E9", 257},
      {&module, 7, 5, u"Fixt", 32},  // a buffer of 5 units holds 4 and the terminator
      {&module, 7, 1, u"", 32},
      {&module, 7, 0, u"", 32},
      {&module, 7, -3, u"", 32},
      {&module, 8, 40, u"ab", 41},  // cut at a NUL
      {&module, 9, 40, u"", 41},
      {&module, 10, 40, u"", 41},  // an id the table does not hold
      {&otherModule, 7, 40, u"", 41},  // a module without a table
      {nullptr, 7, 40, u"", 41},
  };
  for (const Case& c : cases) {
    const String text(c.module, c.id, c.maxLength);
    EXPECT_EQ(Units(text), c.text) << c.id << " " << c.maxLength;
    // For maxLength below 1 the text is empty and only the text is checked.
    if (c.maxLength >= 1) {
      EXPECT_EQ(Capacity(text), c.capacity) << c.id << " " << c.maxLength;
    }
  }
  // Unregistering succeeds once and then reports false; afterwards the same lookup yields empty
  // text.
  EXPECT_TRUE(rw::UnregisterStringTable(&module));
  EXPECT_FALSE(rw::UnregisterStringTable(&module));
  EXPECT_EQ(Units(String(&module, 7, 256)), u"");
}

// Eight empty sources, from null or empty narrow, wide, UTF-8, BSTR and interface input or a zero
// count, all share the one empty block. They have the same Chars pointer and Count 1 (only the
// terminator). Each adds one reference, all released at scope end.
TEST(KEPStringTest, EveryEmptySourceSharesTheEmptyRep) {
  const String empty;
  const WCHAR* chars = empty.Chars();
  const ULONG before = Refs(empty);
  {
    const String fromNullAnsi(static_cast<const char*>(nullptr));
    const String fromEmptyAnsi("");
    const String fromNullWide(static_cast<const WCHAR*>(nullptr));
    const String fromEmptyWide(u"");
    const String fromEmptyUtf8(std::string{});
    const String fromNullBstr = String::FromBSTR(nullptr);
    const String fromNullInterface(static_cast<KEP::IOVAString*>(nullptr));
    const String fromZeroCount(u"abc", 0);
    for (const String* s : {&fromNullAnsi, &fromEmptyAnsi, &fromNullWide, &fromEmptyWide, &fromEmptyUtf8,
                            &fromNullBstr, &fromNullInterface, &fromZeroCount}) {
      EXPECT_EQ(s->Chars(), chars);
      EXPECT_EQ(s->Count(), 1);
      EXPECT_EQ(s->Len(), 0);
    }
    EXPECT_EQ(Refs(empty), before + 8);
  }
  EXPECT_EQ(Refs(empty), before);
  EXPECT_EQ(String().Chars(), chars);  // still alive and still the same block
  // The shared empty rep has a 32-unit block.
  EXPECT_EQ(Capacity(empty), 32u);
}

// Appending to, upper-casing or clearing a handle on the shared empty rep must leave that block at
// length 0 with a NUL at index 0.
TEST(KEPStringTest, ChangingTheEmptyTextNeverTouchesTheSharedRep) {
  const String empty;
  String s;
  s += "x";
  EXPECT_NE(s.Chars(), empty.Chars());
  String t;
  t.MakeUpper();
  t.Clear();
  EXPECT_EQ(empty.Len(), 0);
  EXPECT_EQ(empty.Chars()[0], 0);
}

// == and != ignore ASCII case, while < compares units as unsigned numbers. So "ABC" sorts before
// "abc" (65 < 97).
TEST(KEPStringTest, EqualityIgnoresCaseOrderingDoesNot) {
  const String lower("abc"), upper("ABC");
  EXPECT_TRUE(lower == upper);
  EXPECT_FALSE(lower != upper);
  EXPECT_TRUE(upper < lower);
  EXPECT_FALSE(lower < upper);
  EXPECT_FALSE(String("abc") == String("abcd"));
  EXPECT_FALSE(String("abc") == String("abd"));
  // Units compare as unsigned numbers: U+E000 orders after 'z', and a prefix first.
  EXPECT_TRUE(String("z") < String(u"\uE000"));
  EXPECT_TRUE(String("ab") < String("abc"));
  // Letters outside ASCII are not folded.
  EXPECT_FALSE(String(u"\u00E9") == String(u"\u00C9"));

  // std::map orders by operator<, which tells "abc" from "ABC", so both entries are kept.
  std::map<String, int> keyed{{String("abc"), 1}, {String("ABC"), 2}};
  EXPECT_EQ(keyed.size(), 2u);
  EXPECT_TRUE(String("aBc").IsEqualNoCase(String("AbC")));
  EXPECT_FALSE(String("aBc").IsEqualNoCase(String("AbCd")));
}

// Copies share one block (same Chars, two references) until a change. +=, MakeUpper, SetAt and
// Clear each give the changed handle its own block and leave the original's text alone.
TEST(KEPStringTest, CopiesShareAndChangesCopyOnWrite) {
  String first("Hello");
  String second = first;
  EXPECT_EQ(first.Chars(), second.Chars());
  EXPECT_EQ(Refs(first), 2u);

  second += " world";
  EXPECT_EQ(Units(first), u"Hello");
  EXPECT_EQ(Units(second), u"Hello world");
  EXPECT_EQ(Refs(first), 1u);

  String third = first;
  third.MakeUpper();
  EXPECT_EQ(Units(first), u"Hello");
  EXPECT_EQ(Units(third), u"HELLO");

  String fourth = first;
  fourth.SetAt(0, u'J');
  EXPECT_EQ(Units(first), u"Hello");
  EXPECT_EQ(Units(fourth), u"Jello");

  String fifth = first;
  fifth.Clear();
  EXPECT_EQ(Units(first), u"Hello");
  EXPECT_EQ(fifth.Len(), 0);
}

// Count includes the terminator, so 31 'a's fill a 32-unit block exactly. One more unit needs 33,
// and the block grows by half. 30 'a's plus "b" need exactly 32 and stay in place.
TEST(KEPStringTest, GrowthFollowsTheCapacityRules) {
  String s(std::string(31, 'a'));
  ASSERT_EQ(s.Count(), 32);
  EXPECT_EQ(Capacity(s), 32u);
  s += "b";
  EXPECT_EQ(s.Count(), 33);
  EXPECT_EQ(Capacity(s), 49u);  // 33 x 1.5, truncated

  String fits(std::string(30, 'a'));
  fits += "b";
  EXPECT_EQ(Capacity(fits), 32u);

  // A new rep for n units gets max(32, n); Clear keeps the capacity.
  String big(std::string(100, 'x'));
  // 100 units plus the terminator need 101.
  EXPECT_EQ(Capacity(big), 101u);
  big.Clear();
  EXPECT_EQ(Capacity(big), 101u);
  EXPECT_EQ(big.Count(), 1);

  // Appending to itself, shared or not.
  String twice("abc");
  // Appending a handle to itself, or a copy sharing its block, doubles the text; the sharing copy
  // keeps its own text.
  twice += twice;
  EXPECT_EQ(Units(twice), u"abcabc");
  String shared = twice;
  twice += shared;
  EXPECT_EQ(Units(twice), u"abcabcabcabc");
  EXPECT_EQ(Units(shared), u"abcabc");

  String grown;
  // 1000 single-unit appends drive the 1.5x growth many times over.
  for (int i = 0; i < 1000; ++i) grown += "x";
  EXPECT_EQ(grown.Len(), 1000);
}

// GetBuffer(n) always yields a writable, unshared block of length 0 with a terminator at index n.
// A block is reused only if it is unshared and holds n + 1 units.
TEST(KEPStringTest, GetBufferGivesAnEmptyUnsharedRepWithRoom) {
  // Unshared and large enough: the same block, emptied, the capacity kept.
  String own(std::string(40, 'a'));
  const WCHAR* block = own.Chars();
  // 40 units and a terminator need 41, which "own" already has.
  WCHAR* buffer = own.GetBuffer(40);
  EXPECT_EQ(buffer, block);
  EXPECT_EQ(own.Len(), 0);
  EXPECT_EQ(Capacity(own), 41u);
  EXPECT_EQ(buffer[40], 0);  // a terminator after the n units

  // Too small: a new rep with room for the units and a terminator.
  buffer = own.GetBuffer(41);
  EXPECT_NE(buffer, block);
  EXPECT_EQ(Capacity(own), 42u);
  EXPECT_EQ(buffer[41], 0);
  for (int i = 0; i < 41; ++i) buffer[i] = u'x';
  // Writing units into the buffer does not change Len.
  EXPECT_EQ(own.Len(), 0);

  // Shared, or the shared empty rep: a new rep; the other handles keep their text.
  const String original("abc");
  String copy = original;
  // copy shares "abc", so it gets a new 32-unit block and drops its reference on the original's,
  // whose count falls back to 1.
  buffer = copy.GetBuffer(2);
  EXPECT_NE(buffer, original.Chars());
  EXPECT_EQ(Capacity(copy), 32u);
  EXPECT_EQ(Refs(original), 1u);
  buffer[0] = u'z';
  EXPECT_EQ(Units(original), u"abc");

  const String empty;
  String fresh;
  // A zero or negative n still yields a private block, never the shared empty one, so writing
  // buffer[0] leaves the shared block intact.
  for (int n : {0, -5}) {
    buffer = fresh.GetBuffer(n);
    EXPECT_NE(buffer, empty.Chars());
    EXPECT_EQ(fresh.Len(), 0);
    buffer[0] = 0;
  }
  EXPECT_EQ(empty.Chars()[0], 0);
}

// Detach releases the handle's block and points the handle at the shared empty rep, taking one
// reference on it. A second Detach adds no further reference, and the handle can still be appended
// to and compared.
TEST(KEPStringTest, DetachLeavesAnEmptyTextThatCanStillBeUsed) {
  const String empty;
  const ULONG emptyRefs = Refs(empty);
  String text("abc");
  const String copy = text;
  text.Detach();
  EXPECT_EQ(text.Chars(), empty.Chars());
  EXPECT_EQ(text.Count(), 1);
  EXPECT_EQ(Refs(copy), 1u);  // the detached handle's reference was released
  EXPECT_EQ(Refs(empty), emptyRefs + 1);
  text.Detach();  // again, on the empty text
  EXPECT_EQ(Refs(empty), emptyRefs + 1);
  text += "x";
  EXPECT_EQ(Units(text), u"x");
  EXPECT_TRUE(text == String("X"));
}

// Well-formed UTF-8 is decoded, with 4-byte sequences becoming surrogate pairs. Any input that is
// not UTF-8 is read byte by byte in the ANSI code page instead.
TEST(KEPStringTest, Utf8ConstructionFollowsRfc3629WithAnsiFallBack) {
  struct Case {
    std::string bytes;
    std::u16string units;
  };
  const Case cases[] = {
      {"\xE2\x82\xAC", u"\u20AC"},
      // The examples of RFC 3629 section 7.
      {"\x41\xE2\x89\xA2\xCE\x91\x2E", u"\u0041\u2262\u0391\u002E"},
      {"\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4", u"\uD55C\uAD6D\uC5B4"},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", u"\u65E5\u672C\u8A9E"},
      {"\xF0\xA3\x8E\xB4", u"\xD84C\xDFB4"},  // U+233B4 as a surrogate pair (RFC 2781)
      {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},  // U+10FFFF
      // Not UTF-8: the same bytes in the ANSI code page.
      {"\xC3\x28", u"\u00C3("},
      {"\x80\xE9", u"\u20AC\u00E9"},
      {"\xED\xA0\x80", u"\u00ED\u00A0\u20AC"},  // an encoded surrogate is not UTF-8
      {"\xC0\xAF", u"\u00C0\u00AF"},            // overlong
      {"\xF0\xA3\x8E", u"\u00F0\u00A3\u017D"},  // truncated
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(Units(String(c.bytes)), c.units);
  }
  // The std::string constructor stops at an embedded NUL.
  EXPECT_EQ(Units(String(std::string("ab\0cd", 5))), u"ab");
}

// ToUtf8String and WriteWideAsUtf8 give back the bytes the text was built from, re-encoding the
// surrogate pair as one 4-byte sequence. A high surrogate with no low one, or a low surrogate
// first, throws std::range_error.
TEST(KEPStringTest, Utf8OutputRoundTripsAndRejectsLoneSurrogates) {
  const String text(std::string("A\xE2\x89\xA2\xF0\xA3\x8E\xB4\xC3\xA9"));
  EXPECT_EQ(KEP::ToUtf8String(text), "A\xE2\x89\xA2\xF0\xA3\x8E\xB4\xC3\xA9");
  std::ostringstream out;
  KEP::WriteWideAsUtf8(out, text);
  EXPECT_EQ(out.str(), "A\xE2\x89\xA2\xF0\xA3\x8E\xB4\xC3\xA9");
  EXPECT_THROW(KEP::ToUtf8String(String(u"a\xD800")), std::range_error);
  EXPECT_THROW(KEP::ToUtf8String(String(u"\xDC00z")), std::range_error);
}

TEST(KEPStringTest, NarrowAndWideConversions) {
  EXPECT_EQ(Units(String("caf\xE9 \x80")), u"caf\u00E9 \u20AC");  // Windows-1252
  EXPECT_EQ(String(u"\u00E9").AsNarrow(), "\xE9");
  EXPECT_EQ(String(u"\u20AC").AsNarrow(), "\xAC");
  EXPECT_EQ(String("plain").AsNarrow(), "plain");

  // 32-bit units become UTF-16, pairs above U+FFFF, non-characters U+FFFD.
  EXPECT_EQ(Units(String(L"a\u00E9\U0001F600")), u"a\u00E9\U0001F600");
  // 0x110000 lies past the Unicode range and 0xD800 is a surrogate; each becomes U+FFFD.
  const wchar_t invalid[] = {L'x', static_cast<wchar_t>(0x110000), static_cast<wchar_t>(0xD800), 0};
  EXPECT_EQ(Units(String(invalid)), u"x\uFFFD\uFFFD");

  // ToKepString keeps Qt's UTF-16 units, pairs included. A null QString gives empty text, and an
  // embedded NUL ends the text.
  EXPECT_EQ(Units(KEP::ToKepString(QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"
                                                     "e \xE2\x82\xAC \xF0\x9F\x98\x80"))),
            u"Gr\u00FC\u00DFe \u20AC \U0001F600");
  EXPECT_EQ(KEP::ToKepString(QString()).Len(), 0);
  EXPECT_EQ(Units(KEP::ToKepString(QString::fromUtf16(u"ab\0cd", 5))), u"ab");
  // Back to Qt unit for unit: a leading byte-order mark, plain or reversed, is text like any other.
  for (const char16_t* units : {u"\uFEFFName", u"\uFFFEName", u"Gr\u00FC\u00DFe \U0001F600"}) {
    const QString converted = KEP::ToQString(String(units));
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(converted.utf16()), converted.size()), units);
  }

  // The (count, unit) constructor repeats the unit. With u'\0' it reserves room instead: length 0,
  // capacity at least 41 for 40.
  EXPECT_EQ(Units(String(3, u'x')), u"xxx");
  const String room(40, u'\0');
  EXPECT_EQ(room.Len(), 0);
  EXPECT_GE(Capacity(room), 41u);

  // Assignment from and appending narrow text convert as the narrow constructor does, so "\xE9"
  // becomes U+00E9.
  String assigned("old");
  assigned = "new";
  EXPECT_EQ(Units(assigned), u"new");
  assigned += "\xE9";
  EXPECT_EQ(Units(assigned), u"new\u00E9");
}

// The counted constructor copies exactly n units. An embedded NUL among them trips one assertion
// and ends the text, so Count is 3: "ab" plus the terminator.
TEST(KEPStringTest, CountedConstructorRefusesEmbeddedNul) {
  EXPECT_EQ(Units(String(u"abcdef", 3)), u"abc");
  rw::test::AssertionCounter counter;
  const String cut(u"ab\0cd", 5);
  EXPECT_EQ(counter.Failures(), 1u);
  EXPECT_EQ(Units(cut), u"ab");
  EXPECT_EQ(cut.Count(), 3);
}

TEST(KEPStringTest, BstrTakeOverAndCopies) {
  // FromBSTR takes ownership of the BSTR, so the test never frees it.
  const String taken = String::FromBSTR(SysAllocString(u"owned"));  // ASan sees a leak or double free
  EXPECT_EQ(Units(taken), u"owned");

  // CopyBSTR returns a new BSTR the caller must free with SysFreeString.
  BSTR copy = String("ab").CopyBSTR();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(SysStringLen(copy), 3u);  // the terminator travels as the last unit
  EXPECT_EQ(std::u16string(copy), u"ab");
  SysFreeString(copy);
}

// MakeUpper and MakeLower change only a-z and A-Z; accented letters, digits and punctuation stay
// as they are.
TEST(KEPStringTest, CaseMappingChangesAsciiLettersOnly) {
  String s(u"abc XYZ \u00E9\u00C9 \u0101 1-_");
  s.MakeUpper();
  EXPECT_EQ(Units(s), u"ABC XYZ \u00E9\u00C9 \u0101 1-_");
  s.MakeLower();
  EXPECT_EQ(Units(s), u"abc xyz \u00E9\u00C9 \u0101 1-_");
}

// FindChar and Find return the index of the first match at or after start, or -1. A start equal to
// the length is a plain miss.
TEST(KEPStringTest, Searches) {
  const String abc("abc");
  EXPECT_EQ(abc.FindChar('b', 0), 1);
  EXPECT_EQ(abc.FindChar('b', 2), -1);
  EXPECT_EQ(abc.FindChar('b', 3), -1);
  EXPECT_EQ(String(u"\u00E9\uFFE9").FindChar('\xE9', 0), -1);

  const String text("hello lo Lo");
  EXPECT_EQ(text.Find(String("lo"), 0), 3);
  EXPECT_EQ(text.Find(String("lo"), 4), 6);
  EXPECT_EQ(text.Find(String("lo"), 7), -1);  // case-sensitive: "Lo" does not match
  EXPECT_EQ(text.Find(String("hello lo Lo!"), 0), -1);

  // A start past the length (4 for "abc") or a negative one trips an assertion and returns -1:
  // three failures here.
  rw::test::AssertionCounter counter;
  EXPECT_EQ(abc.FindChar('a', 4), -1);
  EXPECT_EQ(abc.Find(String("a"), 4), -1);
  EXPECT_EQ(abc.Find(String("a"), -1), -1);
  EXPECT_EQ(counter.Failures(), 3u);

  // FindFirstNotOf scans forward for a unit outside the set. FindLastNotOf and FindLastNot scan
  // backward from the given index; 100 is brought down to the last index, 5, and the scan finds
  // 'b' at 3.
  const String padded("  ab  ");
  EXPECT_EQ(padded.FindFirstNotOf(String(" "), 0), 2);
  EXPECT_EQ(padded.FindFirstNotOf(String(" ab"), 0), -1);
  EXPECT_EQ(padded.FindFirstNotOf(String(" "), 7), -1);
  EXPECT_EQ(padded.FindLastNotOf(String(" "), 5), 3);
  EXPECT_EQ(padded.FindLastNot(u' ', 100), 3);
  EXPECT_EQ(String("abca").FindLast(u'a'), 3);
  EXPECT_EQ(String("abc").FindLastNot(u'x', 2), 2);
  EXPECT_EQ(String("a  ").FindLastNotOf(String(" "), 2), 0);  // index 0 is examined
  EXPECT_EQ(String("a").FindLast(u'a'), 0);
}

// Mid and Substring agree and clamp without asserting. A start of -3 becomes 0 with n kept, giving
// "ab". A start at or past the end, or a negative n, gives empty text, and n past the end stops at
// the end.
TEST(KEPStringTest, MidAndSubstringClampToTheText) {
  const String s("abcdef");
  struct Case {
    int start, n;
    std::u16string expected;
  };
  for (const Case& c : {Case{0, 3, u"abc"}, Case{2, 2, u"cd"}, Case{4, 100, u"ef"}, Case{6, 1, u""},
                        Case{10, 2, u""}, Case{-3, 2, u"ab"}, Case{1, -1, u""}, Case{0, 6, u"abcdef"}}) {
    SCOPED_TRACE(c.start);
    rw::test::AssertionCounter counter;
    EXPECT_EQ(Units(s.Mid(c.start, c.n)), c.expected);
    EXPECT_EQ(Units(s.Substring(c.start, c.n)), c.expected);
    EXPECT_EQ(counter.Failures(), 0u);
  }
}

// IsBlank is true only for empty text or text made of spaces; a tab is not blank.
TEST(KEPStringTest, SmallHelpers) {
  EXPECT_TRUE(String().IsBlank());
  EXPECT_TRUE(String("   ").IsBlank());
  EXPECT_FALSE(String(" a ").IsBlank());
  EXPECT_FALSE(String("\t").IsBlank());

  String s("abc");
  s.SetAt(1, '\xE9');  // an ANSI character, converted as the narrow constructor does
  s.SetAt(3, 'x');     // past the end: nothing
  // A negative index is ignored too.
  s.SetAt(-1, 'x');
  EXPECT_EQ(Units(s), u"a\u00E9c");

  // Runs of digits compare by length first, so "9" < "10". Letters compare by byte, so 'b' > 'a'
  // decides "fileb" against "filea1". A null text compares as empty.
  EXPECT_EQ(String::NaturalCompare("abc", "abc"), 0);
  EXPECT_LT(String::NaturalCompare("ab", "abc"), 0);
  EXPECT_GT(String::NaturalCompare("abc", "ab"), 0);
  EXPECT_LT(String::NaturalCompare("file9", "file10"), 0);  // digits: the shorter text first
  EXPECT_GT(String::NaturalCompare("file10", "file9"), 0);
  EXPECT_GT(String::NaturalCompare("fileb", "filea1"), 0);  // letters: the bytes decide
  EXPECT_LT(String::NaturalCompare(nullptr, "a"), 0);
  EXPECT_EQ(String::NaturalCompare(nullptr, ""), 0);
}

// Four threads each copy and move the shared handle 20000 times; a wrong length aborts the
// process. After the joins, a count of 1 shows every reference taken was released.
TEST(KEPStringTest, HandlesMayBeCopiedAndDroppedOnSeveralThreads) {
  const String shared("shared text");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&shared] {
      for (int i = 0; i < 20000; ++i) {
        String copy = shared;
        String moved = std::move(copy);
        if (moved.Len() != 11) std::abort();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(Refs(shared), 1u);
}

}  // namespace
