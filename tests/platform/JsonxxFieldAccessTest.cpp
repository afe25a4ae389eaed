// The get-or-throw accessors: values of the right kind, rounding, range checks and the typed
// exception for everything else.
#include "platform/jsonxx/JsonFieldAccess.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "platform/JsonxxTestSupport.h"

namespace jsonxx::tvv {
namespace {

using jsonxx::test::Parsed;

TEST(JsonxxFieldAccess, ReturnsValuesOfTheWantedKind) {
  const Object o = Parsed(R"({"Name": 5, "Text": "12", "List": [], "Ranges": [1, 2]})");
  EXPECT_DOUBLE_EQ(GetNumberOrThrow(o, "Name"), 5.0);
  EXPECT_EQ(GetStringOrThrow(o, "Text"), "12");
  EXPECT_TRUE(GetArrayOrThrow(o, "List").empty());
  EXPECT_EQ(GetArrayOrThrow(o, "Ranges").size(), 2u);
}

// Absent and mistyped members throw, with a message that names the member; a String of digits
// is not a Number and a name differing in case is another member.
TEST(JsonxxFieldAccess, AbsentOrMistypedMembersThrow) {
  const Object o = Parsed(R"({"Name": 5, "Text": "12", "Nothing": null, "Obj": {}})");
  struct Case {
    std::string name;
    void (*call)(const Object&);
    std::string message;
  };
  const std::vector<Case> cases = {
      {"number as string", [](const Object& x) { GetStringOrThrow(x, "Name"); }, "member \"Name\" is not a string"},
      {"digits as number", [](const Object& x) { GetNumberOrThrow(x, "Text"); }, "member \"Text\" is not a number"},
      {"digits as int", [](const Object& x) { GetIntOrThrow(x, "Text"); }, "member \"Text\" is not a number"},
      {"null", [](const Object& x) { GetNumberOrThrow(x, "Nothing"); }, "member \"Nothing\" is not a number"},
      {"object as array", [](const Object& x) { GetArrayOrThrow(x, "Obj"); }, "member \"Obj\" is not an array"},
      {"other case", [](const Object& x) { GetNumberOrThrow(x, "name"); }, "member \"name\" is missing"},
      {"absent", [](const Object& x) { GetArrayOrThrow(x, "Modes1"); }, "member \"Modes1\" is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.call(o);
      ADD_FAILURE() << "no exception";
    } catch (const XJson& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// A whole number reads as itself; a fractional one is rounded half up (plus 0.5, truncated
// toward zero).
TEST(JsonxxFieldAccess, GetIntKeepsWholeNumbersAndRoundsFractionsHalfUp) {
  const std::vector<std::pair<double, int>> cases = {
      // whole numbers, negative ones included, are kept exactly
      {0.0, 0},
      {-0.0, 0},
      {7.0, 7},
      {-1.0, -1},
      {-8.0, -8},
      {-2147483648.0, -2147483648},
      {2147483647.0, 2147483647},
      {-2147483647.0, -2147483647},
      // fractions: half up, then toward zero
      {2.4, 2},
      {2.5, 3},
      {-0.7, 0},
      {-1.7, -1},
      {-2.5, -2},
      {-0.5, 0},
      {-7.2, -6},
      {2147483646.5, 2147483647},
      {-2147483648.9, -2147483648},
      {2147483647.4, 2147483647},
  };
  for (const auto& [number, expected] : cases) {
    Object o;
    o.import("v", number);
    EXPECT_EQ(GetIntOrThrow(o, "v"), expected) << number;
  }
}

// Every whole number in range survives a write and a read, which is what a save and a reload do.
TEST(JsonxxFieldAccess, WholeNumbersSurviveAWriteAndARead) {
  for (const int value : {-8, -7, -1, 0, 1, 255, -2147483647 - 1, 2147483647}) {
    Object written;
    written << "Type" << value;
    const Object read = Parsed(written.json());
    EXPECT_EQ(GetIntOrThrow(read, "Type"), value);
  }
}

TEST(JsonxxFieldAccess, GetIntRefusesNumbersOutsideTheIntRange) {
  for (const char* text : {"1e20", "-1e20", "2147483647.5", "-2147483649.6", "1e308", "18446744073709551616",
                           "-2147483649", "2147483648", "-2147483649.0"}) {
    SCOPED_TRACE(text);
    const Object o = Parsed(std::string(R"({"Type": )") + text + "}");
    try {
      GetIntOrThrow(o, "Type");
      ADD_FAILURE() << "no exception";
    } catch (const XJson& e) {
      EXPECT_STREQ(e.what(), "member \"Type\" holds a number outside the 32-bit integer range");
    }
  }
}

TEST(JsonxxFieldAccess, TruncateToIntChecksTheRangeAfterTruncating) {
  EXPECT_EQ(TruncateToIntOrThrow(2147483647.9, "v"), 2147483647);
  EXPECT_EQ(TruncateToIntOrThrow(-2147483648.9, "v"), -2147483648);
  EXPECT_EQ(TruncateToIntOrThrow(-3.9, "v"), -3);
  EXPECT_THROW(TruncateToIntOrThrow(2147483648.0, "v"), XJson);
  EXPECT_THROW(TruncateToIntOrThrow(std::numeric_limits<double>::quiet_NaN(), "v"), XJson);
  EXPECT_THROW(TruncateToIntOrThrow(-std::numeric_limits<double>::infinity(), "v"), XJson);
}

}  // namespace
}  // namespace jsonxx::tvv
