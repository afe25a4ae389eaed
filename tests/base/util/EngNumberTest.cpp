// Engineering-notation numbers: prefixes, parsing, writing and step snapping.
#include "base/util/EngNumber.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "ParseLocale.h"

namespace utl {
namespace {

constexpr char kNone = '\0';

TEST(EngNumberTest, PrefixTables) {
  struct Case {
    char letter;
    int exponent;
  };
  const Case cases[] = {{'G', 9},   {'M', 6},   {'K', 3},   {'m', -3},  {'u', -6},  {kMicroSign, -6},
                        {'n', -9},  {'p', -12}, {'f', -15}, {'a', -18}, {'k', 0},   {'g', 0},
                        {'x', 0},   {kNone, 0}, {'T', 0},   {'5', 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.letter)));
    EXPECT_EQ(SiPrefixExponent(c.letter), c.exponent);
    EXPECT_EQ(IsSiPrefix(c.letter), c.exponent != 0 || c.letter == kNone);
  }
  for (const char c : std::string("0123456789+-EeFGMKmunpfa,.")) EXPECT_TRUE(IsEngineeringChar(c)) << c;
  EXPECT_TRUE(IsEngineeringChar(kMicroSign));
  for (const char c : {'\0', ' ', 'k', 'x', 'T', '/', '\xC2'}) EXPECT_FALSE(IsEngineeringChar(c)) << int(c);
  EXPECT_TRUE(IsEngineeringChar(u'\u00B5'));
  EXPECT_TRUE(IsEngineeringChar(u'K'));
  EXPECT_FALSE(IsEngineeringChar(u'\u0135'));  // shares its low byte with the micro sign
  EXPECT_EQ(SiPrefixText(kMicroSign), "\xC2\xB5");
  EXPECT_EQ(SiPrefixText('K'), "K");
  EXPECT_EQ(SiPrefixText(kNone), "");
}

TEST(EngNumberTest, ParsesValues) {
  struct Case {
    std::string text;
    char defaultPrefix;
    bool accept;
    double expected;
  };
  const Case cases[] = {
      {"20m", kNone, true, 0.02},
      {"15 K", kNone, true, 15000},
      {"5", 'K', false, 5000},
      {"5", 'K', true, 5000},
      {"5x", 'K', true, 5},            // an unknown suffix is ignored
      {"5k", kNone, true, 5},          // lower-case k is no prefix
      {"5K", kNone, false, 5},         // prefixes not accepted, nothing else follows
      {"1.5K", kNone, true, 1500},     // "." is the decimal point
      {"1,5K", kNone, true, 1500},     // and so is ","
      {"1.5K", 'K', false, 1.5},       // something follows: the default does not apply
      {"  12 . 5 m", kNone, true, 0.0125},
      {"2\xC2\xB5", kNone, true, 2e-6},  // UTF-8 micro sign
      {"2\xB5", kNone, true, 2e-6},      // Latin-1 micro sign
      {"3u", kNone, true, 3e-6},
      {"4n", kNone, true, 4e-9},
      {"-2.5 M", kNone, true, -2.5e6},
      {"+4G", kNone, true, 4e9},
      {"7a", kNone, true, 7e-18},
      {"1e3", kNone, true, 1000},
      {"1e3K", kNone, true, 1e6},
      {"1e", 'K', true, 1},            // "e" without digits is no exponent and no prefix
      {".5", kNone, true, 0.5},
      {"5.", 'm', true, 0.005},
      {"\t5", kNone, true, 5},
      {"1.000,5", kNone, true, 1},     // the number ends at the second point
      {"5\xC2", 'K', true, 5},         // a lone UTF-8 lead byte is just something that follows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(ParseEngineeringValue(c.text, c.defaultPrefix, c.accept), c.expected);
  }
}

TEST(EngNumberTest, ParsingMalformedTextGivesAFiniteValue) {
  struct Case {
    std::string text;
    double expected;
  };
  const Case cases[] = {
      {"", 0},      {"abc", 0},   {"K", 0},      {"-", 0},          {".", 0},
      {"+.e5", 0},  {"inf", 0},   {"nan", 0},    {"-infinity", 0},  {"0x10", 0},
      {"1e999", DBL_MAX},  {"-1e999K", -DBL_MAX}, {"1e-999", 0},  {std::string(1, '\0'), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const double value = ParseEngineeringValue(c.text, 'K', true);
    EXPECT_TRUE(std::isfinite(value));
    EXPECT_DOUBLE_EQ(value, c.expected);
  }
  // Any length works: far more than one line of blanks before the number, and a long number.
  EXPECT_DOUBLE_EQ(ParseEngineeringValue(std::string(5000, ' ') + "7K", kNone, true), 7000);
  EXPECT_DOUBLE_EQ(ParseEngineeringValue("0." + std::string(3000, '0') + "1", kNone, true), 0);
  EXPECT_DOUBLE_EQ(ParseEngineeringValue(std::string(600, '1') + "e-598", kNone, true),
                   std::stod("1" + std::string(599, '1') + "e-598"));
}

TEST(EngNumberTest, ChoosesPrefixes) {
  struct Case {
    double x;
    int lowest, highest;
    char letter;
    double scale;
  };
  const Case cases[] = {
      {1500, 0, 3, 'K', 1e3},
      {1500, 0, 0, kNone, 1},
      {-1500, 0, 3, 'K', 1e3},
      {999, 0, 9, kNone, 1},
      {2.5e15, 0, 12, 'G', 1e9},    // the largest prefix
      {0, -18, 9, kNone, 1},
      {0.0005, -18, 0, kMicroSign, 1e-6},
      {0.001, -18, 0, 'm', 1e-3},   // an exact power stays in the larger prefix
      {0.5, 0, 0, 'm', 1e-3},       // below 1 there is always at least milli
      {1e-20, -18, 0, 'a', 1e-18},
      {1e-20, -9, 0, 'p', 1e-12},    // the limit allows one prefix below the lowest exponent
      {0.5, 3, 0, 'm', 1e-3},       // a positive lowest exponent counts as 0
      {1500, 0, -3, kNone, 1},      // a negative highest exponent counts as 0
      {std::numeric_limits<double>::infinity(), -18, 9, kNone, 1},
      {std::numeric_limits<double>::quiet_NaN(), -18, 9, kNone, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    const SiPrefix prefix = SiPrefixFor(c.x, c.lowest, c.highest);
    EXPECT_EQ(prefix.letter, c.letter);
    EXPECT_DOUBLE_EQ(prefix.scale, c.scale);
  }
}

TEST(EngNumberTest, DecadeOf) {
  const std::pair<double, int> cases[] = {{1500, 3},  {1, 0},     {9.99, 0},   {0.001, -3}, {0.0015, -3},
                                          {-100, 2},  {0, 0},     {1e300, 300}, {std::numeric_limits<double>::infinity(), 0}};
  for (const auto& [x, decade] : cases) EXPECT_EQ(DecadeOf(x), decade) << x;
}

std::string EngineeringText(double x, int precision, int lowest, int highest) {
  std::ostringstream os;
  FormatEngineeringValue(x, precision, lowest, highest, os);
  return os.str();
}

std::string ResolutionText(double x, double step, int lowest, int highest) {
  std::ostringstream os;
  FormatEngineeringToResolution(x, step, lowest, highest, os);
  return os.str();
}

std::string RoundedText(double x, int decade) {
  std::ostringstream os;
  FormatRounded(x, decade, os);
  return os.str();
}

TEST(EngNumberTest, FormatsEngineeringValues) {
  EXPECT_EQ(EngineeringText(1500, 2, 0, 3), "1.50 K");
  EXPECT_EQ(EngineeringText(1500, 0, 0, 0), "1500 ");  // the blank is written without a letter
  EXPECT_EQ(EngineeringText(0.0005, 1, -18, 0), "500.0 \xC2\xB5");
  EXPECT_EQ(EngineeringText(-2.5e9, 3, 0, 9), "-2.500 G");

  struct Case {
    double x, step;
    int lowest, highest;
    const char* text;
  };
  const Case cases[] = {
      {1500, 100, 0, 3, "1.5 K"},
      {1500, 1, 0, 3, "1.500 K"},
      {1500, 1000, 0, 3, "1 K"},
      {1500, 10000, 0, 3, "0 K"},
      {1234.5, 1, 0, 0, "1234 "},
      {1234.5, 10, 0, 0, "1230 "},
      {0.0125, 0.001, -18, 0, "12 m"},
      {0.0125, 0.0001, -18, 0, "12.5 m"},
      {0.0000025, 0.0000001, -18, 0, "2.5 \xC2\xB5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ResolutionText(c.x, c.step, c.lowest, c.highest), c.text);
  }
}

TEST(EngNumberTest, FormatsRoundedValues) {
  struct Case {
    double x;
    int decade;
    const char* text;
  };
  const Case cases[] = {
      {1234.5, 2, "1200"},     {1234.5, -2, "1234.50"},     {2000000, 0, "2e+06"},
      {-1234.5, 2, "-1300"},   {0, -2, "0.00"},             {0.0000005, -7, "5.0000000e-07"},
      {1000000, 0, "1000000"}, {123456, 0, "123456"},       {0.000001, -6, "0.000001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RoundedText(c.x, c.decade), c.text);
  }
  std::ostringstream os;
  FormatRoundedToResolution(1234.5, 0.01, os);
  EXPECT_EQ(os.str(), "1234.50");
}

TEST(EngNumberTest, SnapsToSteps) {
  struct Case {
    double minimum, maximum, step, value;
    int index;
    double snapped;
  };
  const Case cases[] = {
      {0, 1000, 100, 149, 1, 100},
      {0, 1000, 100, 150, 2, 200},    // halves round up
      {0, 1000, 100, 5000, 10, 1000},
      {0, 1000, 100, -50, 0, 0},
      {0, 1050, 100, 1050, 11, 1100}, // may pass the maximum by less than a step
      {-1000, 1000, 100, 30, 10, 0},
      {0, 10, 1, 2.5, 3, 3},
      {0, 10, 0, 7, 0, 7},            // no step: only clamped
      {0, 10, -1, 70, 0, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    double value = c.value;
    EXPECT_EQ(SnapToStep(c.minimum, c.maximum, c.step, value), c.index);
    EXPECT_DOUBLE_EQ(value, c.snapped);
  }
  // A result within a tenth of a step of zero becomes exactly 0 (here -0.3 + 3 * 0.1 is 5.5e-17).
  double value = 0.0;
  EXPECT_EQ(SnapToStep(-0.3, 1, 0.1, value), 3);
  EXPECT_EQ(value, 0.0);
  value = std::numeric_limits<double>::quiet_NaN();
  SnapToStep(-5, 5, 1, value);
  EXPECT_EQ(value, -5);
  value = 1e300;
  SnapToStep(0, 1e300, 1e-300, value);  // the index saturates instead of overflowing
  EXPECT_TRUE(std::isfinite(value));
}

TEST(EngNumberTest, IgnoresTheProcessLocale) {
  rw::test::CommaLocaleScope locale;
  if (!locale.Active()) GTEST_SKIP() << "no locale with a decimal comma can be made here";
  EXPECT_DOUBLE_EQ(ParseEngineeringValue("1.5K", kNone, true), 1500);
  EXPECT_DOUBLE_EQ(ParseEngineeringValue("1,5K", kNone, true), 1500);
  EXPECT_DOUBLE_EQ(ParseEngineeringValue("2.25", kNone, false), 2.25);
  EXPECT_EQ(EngineeringText(1500, 2, 0, 3), "1.50 K");
  EXPECT_EQ(ResolutionText(1500, 1, 0, 3), "1.500 K");
  EXPECT_EQ(RoundedText(1234.5, -2), "1234.50");
  EXPECT_EQ(RoundedText(123456, 0), "123456");  // no digit grouping
  EXPECT_EQ(RoundedText(2000000, 1), "2e+06");
}

}  // namespace
}  // namespace utl
