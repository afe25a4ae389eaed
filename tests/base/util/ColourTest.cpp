// Colour packing, web text and HSV conversion.
#include "base/util/Colour.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace utl {
namespace {

// PackColour takes red, green, blue, alpha and puts alpha in the top byte, so 255,128,0,255
// becomes 0xFFFF8000. The hex text writes only the three colour bytes, in lower case.
TEST(ColourTest, PacksAndWritesWebText) {
  const Colour c = PackColour(255, 128, 0, 255);
  EXPECT_EQ(c, 0xFFFF8000u);
  EXPECT_EQ(ColourToHexText(c), "#ff8000");
  Colour out = 0;
  // The out-parameter overload keeps only the low byte of each argument. Red 0x112 gives 0x12,
  // green 0x34, blue 0x56, and alpha 0x78 goes to the top byte, which makes 0x78123456.
  PackColour(0x112, 0x234, 0x356, 0x478, out);  // only the low 8 bits count
  EXPECT_EQ(out, 0x78123456u);
  EXPECT_EQ(ColourToHexText(PackColour(1, 2, 3, 0)), "#010203");  // alpha is not written
  // Each fraction is the byte divided by 255, so the green byte 128 gives 128/255 rather than one
  // half.
  EXPECT_DOUBLE_EQ(RedFraction(c), 1.0);
  EXPECT_DOUBLE_EQ(GreenFraction(c), 128 / 255.0);
  EXPECT_DOUBLE_EQ(BlueFraction(c), 0.0);
}

TEST(ColourTest, ReadsWebTextAndRejectsEveryOtherForm) {
  struct Case {
    const char* text;
    std::optional<Colour> expected;
  };
  // Only "#" followed by exactly six hex digits, in either case, is accepted, and every accepted
  // text comes back with alpha 0xFF. Any other length, a missing "#", a blank or a sign yields
  // nullopt.
  const Case cases[] = {
      {"#ff8000", 0xFFFF8000u},
      {"#FF8000", 0xFFFF8000u},
      {"#aBcDeF", 0xFFABCDEFu},
      {"#000000", 0xFF000000u},
      {"", std::nullopt},
      {"#", std::nullopt},
      {"#ff800", std::nullopt},     // truncated
      {"#ff80000", std::nullopt},   // too long
      {"ff80001", std::nullopt},    // no "#"
      {"#ff80g0", std::nullopt},    // no hexadecimal digit
      {"# ff800", std::nullopt},
      {"#-12345", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ColourFromWebText(c.text), c.expected);
  }
  // The explicit length of 7 keeps the NUL inside the text, so the parser sees seven characters
  // and must reject the NUL instead of stopping at it.
  EXPECT_EQ(ColourFromWebText(std::string_view("#ff\0000", 7)), std::nullopt);  // embedded NUL
}

TEST(ColourTest, ConvertsToHsv) {
  struct Case {
    Colour colour;
    float hue, saturation, value;
  };
  // Black and grey have no hue, reported as -1 with saturation 0. For 255,128,0 red is largest, so
  // the hue is 60*(128-0)/255, about 30.1. Magenta gives 60*(0-255)/255 = -60, which is wrapped to
  // 300.
  const Case cases[] = {
      {PackColour(0, 0, 0, 255), -1.0f, 0.0f, 0.0f},
      {PackColour(255, 0, 0, 255), 0.0f, 1.0f, 1.0f},
      {PackColour(0, 255, 0, 255), 120.0f, 1.0f, 1.0f},
      {PackColour(0, 0, 255, 255), 240.0f, 1.0f, 1.0f},
      {PackColour(255, 0, 255, 255), 300.0f, 1.0f, 1.0f},  // negative sector wraps by 360
      {PackColour(255, 255, 0, 255), 60.0f, 1.0f, 1.0f},
      {PackColour(128, 128, 128, 255), -1.0f, 0.0f, 128 / 255.0f},  // grey: no hue
      {PackColour(255, 128, 0, 255), 60.0f * 128 / 255.0f, 1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ColourToHexText(c.colour));
    const HsvColour hsv = ColourToHsv(c.colour);
    EXPECT_NEAR(hsv.Hue(), c.hue, 1e-4);
    EXPECT_NEAR(hsv.Saturation(), c.saturation, 1e-6);
    EXPECT_NEAR(hsv.Value(), c.value, 1e-6);
  }
}

TEST(ColourTest, ConvertsFromHsv) {
  // Saturation 0 gives a grey of the value, whatever the hue.
  for (const float hue : {-1.0f, 0.0f, 123.0f, 400.0f}) {
    // With saturation 0 every component equals the value, even for the out-of-range hues -1 and
    // 400.
    const RgbFractions grey = HsvToRgb(HsvColour(hue, 0.0f, 0.25f));
    EXPECT_DOUBLE_EQ(grey.red, 0.25);
    EXPECT_DOUBLE_EQ(grey.green, 0.25);
    EXPECT_DOUBLE_EQ(grey.blue, 0.25);
  }
  // Hue 360 behaves like hue 0.
  EXPECT_EQ(HsvToColour(HsvColour(360.0f, 1.0f, 1.0f)), HsvToColour(HsvColour(0.0f, 1.0f, 1.0f)));
  // Each sector of the wheel.
  struct Case {
    float hue;
    Colour expected;
  };
  // Hue 30 falls in the first sector, where green is 0.5*255 = 127.5. That is cut to 127 (0x7F),
  // not rounded to 128.
  const Case cases[] = {
      {0.0f, 0xFFFF0000u},   {60.0f, 0xFFFFFF00u},  {120.0f, 0xFF00FF00u}, {180.0f, 0xFF00FFFFu},
      {240.0f, 0xFF0000FFu}, {300.0f, 0xFFFF00FFu}, {30.0f, 0xFFFF7F00u},  // 127.5 cut toward zero
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hue);
    EXPECT_EQ(HsvToColour(HsvColour(c.hue, 1.0f, 1.0f)), c.expected);
  }
  const RgbFloats floats = HsvToRgbFloats(HsvColour(240.0f, 1.0f, 0.5f));
  EXPECT_FLOAT_EQ(floats.blue, 0.5f);
  EXPECT_FLOAT_EQ(floats.red, 0.0f);
  // Out-of-range input gives clamped bytes, never a wrapped one.
  const RgbBytes bytes = HsvToRgbBytes(HsvColour(0.0f, 1.0f, 2.0f));
  EXPECT_EQ(bytes.red, 255);
}

TEST(ColourTest, RoundTripsThroughHsv) {
  for (const Colour c : {0xFF123456u, 0xFFFEDCBAu, 0xFF808080u, 0xFF000000u, 0xFFFFFFFFu, 0xFF00FF7Fu}) {
    SCOPED_TRACE(ColourToHexText(c));
    // The two-sided bound is checked only for red; green and blue are checked against the upper
    // bound alone.
    const Colour back = HsvToColour(ColourToHsv(c));
    // Cutting toward zero may lose one step per component.
    EXPECT_LE(static_cast<int>(RedOf(c)) - static_cast<int>(RedOf(back)), 1);
    EXPECT_LE(static_cast<int>(GreenOf(c)) - static_cast<int>(GreenOf(back)), 1);
    EXPECT_LE(static_cast<int>(BlueOf(c)) - static_cast<int>(BlueOf(back)), 1);
    EXPECT_GE(static_cast<int>(RedOf(c)) - static_cast<int>(RedOf(back)), 0);
    // The rebuilt colour is always opaque.
    EXPECT_EQ(AlphaOf(back), 255u);
  }
}

}  // namespace
}  // namespace utl
