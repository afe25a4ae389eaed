// The JSON kit: typed presence tests and lookups, building, writing in name order, and parsing
// of well-formed and hostile text.
#include "platform/jsonxx/Jsonxx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/util/ParseLocale.h"
#include "platform/JsonxxTestSupport.h"
#include "support/TestSupport.h"

namespace jsonxx {
namespace {

using jsonxx::test::Parsed;

// One member of each kind; each presence test is true for its own kind only.
TEST(JsonxxObject, HasIsTrueOnlyForTheMembersKind) {
  // One member of each of the six kinds, plus a missing key in the rows, for which every presence
  // test answers false.
  const Object o = Parsed(R"({"n": 5, "s": "5", "b": true, "z": null, "o": {}, "a": []})");
  struct Row {
    const char* key;
    bool number, string, boolean, null, object, array;
  };
  const std::vector<Row> rows = {
      {"n", true, false, false, false, false, false}, {"s", false, true, false, false, false, false},
      {"b", false, false, true, false, false, false}, {"z", false, false, false, true, false, false},
      {"o", false, false, false, false, true, false}, {"a", false, false, false, false, false, true},
      {"missing", false, false, false, false, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.key);
    EXPECT_EQ(o.has<Number>(r.key), r.number);
    EXPECT_EQ(o.has<String>(r.key), r.string);
    EXPECT_EQ(o.has<Boolean>(r.key), r.boolean);
    EXPECT_EQ(o.has<Null>(r.key), r.null);
    EXPECT_EQ(o.has<Object>(r.key), r.object);
    EXPECT_EQ(o.has<Array>(r.key), r.array);
  }
  // size counts members of every kind, null included.
  EXPECT_EQ(o.size(), 6u);
  EXPECT_DOUBLE_EQ(o.get<Number>("n"), 5.0);
  EXPECT_EQ(o.get<String>("s"), "5");
  EXPECT_TRUE(o.get<Boolean>("b"));
  EXPECT_TRUE(o.get<Object>("o").empty());
  EXPECT_TRUE(o.get<Array>("a").empty());
}

TEST(JsonxxObject, KeysAreComparedExactly) {
  const Object o = Parsed(R"({"Name": "a", "name": "b"})");
  EXPECT_EQ(o.get<String>("Name"), "a");
  EXPECT_EQ(o.get<String>("name"), "b");
  // A name differing only in case is absent, not a match.
  EXPECT_FALSE(o.has<String>("NAME"));
}

TEST(JsonxxObject, GetOfAMissingOrMistypedMemberThrowsNamingIt) {
  const Object o = Parsed(R"({"Name": 5})");
  try {
    o.get<String>("Name");
    FAIL() << "no exception";
  } catch (const tvv::XJson& e) {
    EXPECT_STREQ(e.what(), "member \"Name\" is not a string");
  }
  try {
    o.get<Array>("Modes1");
    FAIL() << "no exception";
  } catch (const tvv::XJson& e) {
    EXPECT_STREQ(e.what(), "member \"Modes1\" is missing");
  }
}

TEST(JsonxxArray, ElementsAreReadByIndexAndOutOfRangeIsAbsent) {
  const Object o = Parsed(R"({"a": [1.5, "x", {"k": false}]})");
  const Array a = o.get<Array>("a");
  ASSERT_EQ(a.size(), 3u);
  EXPECT_DOUBLE_EQ(a.get<Number>(0), 1.5);
  EXPECT_EQ(a.get<String>(1), "x");
  EXPECT_FALSE(a.get<Object>(2).get<Boolean>("k"));
  // has is false both for an element of another kind and for an index past the end, and get throws
  // XJson in either case.
  EXPECT_FALSE(a.has<Object>(1));
  EXPECT_FALSE(a.has<Number>(3));
  EXPECT_THROW(a.get<Number>(3), tvv::XJson);
  EXPECT_THROW(a.get<Object>(0), tvv::XJson);
}

TEST(JsonxxObject, CopiesAreIndependent) {
  Object o;
  o.import("a", 1);
  // The copy is written after it is taken, so o must keep 1.
  Object copy = o;
  copy.import("a", 2);
  Object moved = std::move(copy);
  EXPECT_EQ(copy.json(), "{}");  // a moved-from object is left empty and usable
  EXPECT_DOUBLE_EQ(o.get<Number>("a"), 1.0);
  EXPECT_DOUBLE_EQ(moved.get<Number>("a"), 2.0);
}

// Members come out sorted by name whatever the order they went in; whole numbers have no
// fraction; nested values and UTF-8 text survive a round trip.
TEST(JsonxxObject, WritesMembersInNameOrderAndReadsBack) {
  Array ids;
  ids << "{A}" << "{B}";
  Object inner;
  inner << "z" << false << "a" << Null{};
  Object o;
  o << "Name" << "Lumière Spot" << "Flags" << 3 << "Attributes" << inner << "IdHistory" << ids << "Value" << 49.5
    << "Big" << 1e20;
  const std::string text = o.json();
  // Two spaces per level, a space after each colon, the int 3 without a fraction and 1e20 as
  // 1e+20.
  EXPECT_EQ(text,
            "{\n"
            "  \"Attributes\": {\n"
            "    \"a\": null,\n"
            "    \"z\": false\n"
            "  },\n"
            "  \"Big\": 1e+20,\n"
            "  \"Flags\": 3,\n"
            "  \"IdHistory\": [\n"
            "    \"{A}\",\n"
            "    \"{B}\"\n"
            "  ],\n"
            "  \"Name\": \"Lumière Spot\",\n"
            "  \"Value\": 49.5\n"
            "}");
  const Object back = Parsed(text);
  // Writing what was parsed gives the same text back byte for byte.
  EXPECT_EQ(back.json(), text);
  EXPECT_EQ(back.get<String>("Name"), "Lumière Spot");
  EXPECT_EQ(back.get<Array>("IdHistory").get<String>(1), "{B}");
}

TEST(JsonxxObject, ImportReplacesAMemberOfTheSameName) {
  Object o;
  // import returns the object, so calls chain; the second call replaces the string with a number
  // instead of adding a member.
  o.import("k", "old").import("k", 7);
  EXPECT_EQ(o.size(), 1u);
  EXPECT_DOUBLE_EQ(o.get<Number>("k"), 7.0);
}

TEST(JsonxxObject, NumbersKeepTheirValueThroughText) {
  // Each value must come back exactly, so the writer has to give enough digits for 0.1 and
  // 123456789.125 to parse to the same double; 9007199254740993.0 has no double of its own and is
  // stored as 2^53.
  const std::vector<double> numbers = {0.1, -2.5, 1e-300, 123456789.125, 9007199254740993.0, -1e300};
  for (const double n : numbers) {
    Object o;
    o.import("n", n);
    EXPECT_EQ(Parsed(o.json()).get<Number>("n"), n) << o.json();
  }
}

TEST(JsonxxObject, NumbersIgnoreADecimalCommaLocale) {
  // When no decimal-comma locale can be set the test is skipped; otherwise writing must still use
  // a dot and parsing must still read one.
  rw::test::CommaLocaleScope comma;
  if (!comma.Active()) GTEST_SKIP() << "no locale with a decimal comma";
  Object o;
  o.import("n", 2.25);
  EXPECT_NE(o.json().find("2.25"), std::string::npos);
  EXPECT_DOUBLE_EQ(Parsed(R"({"n": 0.75})").get<Number>("n"), 0.75);
}

// A number without a JSON form is a bug of the code that built it: it is reported and kept out
// of the text as null.
TEST(JsonxxObject, NonFiniteNumberIsReportedAndStoredAsNull) {
  // Counts the assertion failures raised while it lives; the two non-finite imports must raise
  // exactly two.
  rw::test::AssertionCounter counter;
  Object o;
  o.import("nan", std::numeric_limits<double>::quiet_NaN()).import("inf", HUGE_VAL);
  EXPECT_EQ(counter.Failures(), 2u);
  EXPECT_TRUE(o.has<Null>("nan"));
  EXPECT_TRUE(o.has<Null>("inf"));
  // The null also survives writing and parsing again.
  EXPECT_TRUE(Parsed(o.json()).has<Null>("nan"));
}

TEST(JsonxxObject, ANameThatIsNotAStringIsReportedAndDropped) {
  rw::test::AssertionCounter counter;
  Object o;
  // The 5 stands where a name belongs and is dropped; "Name" is then taken as a name, so "x"
  // becomes its value.
  o << 5 << "Name" << "x";
  EXPECT_EQ(counter.Failures(), 1u);
  EXPECT_EQ(o.get<String>("Name"), "x");
  EXPECT_EQ(o.size(), 1u);
}

TEST(JsonxxObject, BytesThatAreNotUtf8AreWrittenAsReplacementCharacters) {
  Object o;
  o.import("s", std::string("a\xff" "b"));
  // The lone 0xff byte becomes one U+FFFD replacement character, and the letters around it stay.
  EXPECT_EQ(Parsed(o.json()).get<String>("s"), "a\xEF\xBF\xBD" "b");
}

// A text of depth brackets opening and then closing, e.g. Nested(2) is [[]].
std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Each text is refused with a clear reason and leaves the object as it was; no reason quotes the
// text (it may be deciphered stored data).
TEST(JsonxxParse, HostileTextIsRefusedCleanly) {
  struct Case {
    std::string name;
    std::string text;
    std::string reason;  // a part of the expected reason
  };
  // Each reason is matched as a part, so a message may say more; the deep case nests 100000 arrays
  // and must be refused at the limit rather than parsed.
  const std::vector<Case> cases = {
      {"empty", "", "unexpected end of input"},
      {"truncated object", R"({"secret": 1)", "unexpected end of input"},
      {"truncated string", R"({"secret": "abc)", "missing closing quote"},
      {"unbalanced", R"({"secret": [1, 2})", "unexpected '}'"},
      {"NaN", R"({"secret": NaN})", "invalid literal"},
      {"Infinity", R"({"secret": Infinity})", "invalid literal"},
      {"number overflow", R"({"secret": 1e400})", "outside the range of a double"},
      {"invalid UTF-8", "{\"secret\": \"\xff\"}", "ill-formed UTF-8"},
      {"overlong UTF-8", "{\"secret\": \"\xc0\xaf\"}", "ill-formed UTF-8"},
      {"lone surrogate", R"({"secret": "\ud800"})", "surrogate"},
      {"control character", "{\"secret\": \"a\nb\"}", "control character"},
      {"trailing text", R"({"secret": 1} 2)", "expected end of input"},
      {"top-level array", "[1, 2]", "not an object"},
      {"top-level number", "12", "not an object"},
      {"deep nesting", "{\"secret\": " + Nested(100000) + "}", "nesting deeper than 128 levels at byte 139"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Object o;
    // A member put in first; after each failed parse it must still be the only one, so a refused
    // text leaves no partial result.
    o.import("kept", 1);
    std::string error;
    EXPECT_FALSE(o.parse(c.text, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    // secret appears only in the text, never in a reason, so finding it would mean the text was
    // quoted.
    EXPECT_EQ(error.find("secret"), std::string::npos) << error;
    EXPECT_EQ(o.size(), 1u);
    EXPECT_TRUE(o.has<Number>("kept"));
    // The flat document refuses it with the same reason.
    FlatDocument flat;
    std::string flatError;
    EXPECT_FALSE(flat.parse(c.text, &flatError));
    // The two parsers must give the same message, not merely both fail.
    EXPECT_EQ(flatError, error);
  }
}

TEST(JsonxxParse, NestingUpToTheLimitIsAccepted) {
  Object o;
  // The enclosing object takes one level, so it plus kMaxParseDepth - 1 arrays is accepted and one
  // more array is refused.
  EXPECT_TRUE(o.parse("{\"a\": " + Nested(kMaxParseDepth - 1) + "}"));
  EXPECT_FALSE(o.parse("{\"a\": " + Nested(kMaxParseDepth) + "}"));
  // Brackets inside strings do not count.
  EXPECT_TRUE(o.parse("{\"a\": \"" + std::string(1000, '[') + "\\\"[\"}"));
}

TEST(JsonxxParse, AcceptsTrailingBlanksAndKeepsTheLastOfRepeatedNames) {
  // Blanks after the closing brace are accepted, and of the two k members the later one wins.
  const Object o = Parsed("{\"k\": 1, \"k\": 2}        ");
  EXPECT_DOUBLE_EQ(o.get<Number>("k"), 2.0);
  EXPECT_TRUE(Parsed("{\"e\": \"\\u00e9\\ud83d\\ude00\"}").get<String>("e") == "\xC3\xA9\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace jsonxx
