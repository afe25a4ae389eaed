// Colour packing, web text and HSV conversion.
#include "base/util/Colour.h"

#include <algorithm>
#include <cmath>

#include "platform/Assert.h"

namespace utl {
namespace {

// Gives -1 for any character that is not a hexadecimal digit, which ColourFromWebText takes as
// malformed text.
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Truncates rather than rounds: 0.5 gives 127.5, which is cut to 127. Zero, negatives and NaN give
// 0, and 1 or more gives 255.
std::uint8_t FractionToByte(double f) {
  if (!(f > 0.0)) return 0;  // also NaN
  if (f >= 1.0) return 255;
  return static_cast<std::uint8_t>(f * 255.0);
}

}  // namespace

std::string ColourToHexText(Colour c) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // All seven characters start as '#', so index 0 keeps the '#' while the loop overwrites indices
  // 1 to 6.
  std::string result(7, '#');
  const unsigned parts[3] = {RedOf(c), GreenOf(c), BlueOf(c)};
  for (int i = 0; i < 3; ++i) {
    // The high nibble goes first: a red of 0xA3 writes "a3".
    result[1 + 2 * i] = kDigits[parts[i] >> 4];
    result[2 + 2 * i] = kDigits[parts[i] & 0xF];
  }
  RW_ASSERT_MSG(result.length() == 7, "result.length() == 7");
  return result;
}

std::optional<Colour> ColourFromWebText(std::string_view webColour) {
  if (webColour.size() != 7 || webColour[0] != '#') return std::nullopt;
  unsigned bytes[3];
  for (int i = 0; i < 3; ++i) {
    const int high = HexDigitValue(webColour[1 + 2 * i]);
    const int low = HexDigitValue(webColour[2 + 2 * i]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[i] = static_cast<unsigned>(high * 16 + low);
  }
  return PackColour(bytes[0], bytes[1], bytes[2], 255);
}

HsvColour ColourToHsv(Colour c) {
  const double r = RedFraction(c);
  const double g = GreenFraction(c);
  const double b = BlueFraction(c);
  const double v = std::max({r, g, b});
  const double chroma = v - std::min({r, g, b});
  // A grey has no largest component to place a hue from, and checking v == 0 first avoids dividing
  // by zero in chroma / v.
  if (v == 0.0 || chroma == 0.0) return HsvColour(-1.0f, 0.0f, static_cast<float>(v));
  double sector;
  // The branch follows the largest component, and red wins ties. For r=1, g=0, b=0.2: sector =
  // -0.2 and hue = -12, which wraps to 348.
  if (r == v) {
    sector = (g - b) / chroma;
  } else if (g == v) {
    sector = (b - r) / chroma + 2.0;
  } else {
    sector = (r - g) / chroma + 4.0;
  }
  double hue = 60.0 * sector;
  if (hue < 0.0) hue += 360.0;
  return HsvColour(static_cast<float>(hue), static_cast<float>(chroma / v), static_cast<float>(v));
}

RgbFractions HsvToRgb(const HsvColour& hsv) {
  const double s = hsv.saturation;
  const double v = hsv.value;
  if (!(s > 0.0)) return {v, v, v};
  double hue = hsv.hue;
  // An undefined (negative) hue or one of a full turn or more starts the wheel again at red.
  if (!(hue >= 0.0) || hue >= 360.0) hue = 0.0;
  const double h = hue / 60.0;
  // After the hue check, h lies in [0, 6), so i is a sector from 0 to 5. The default branch serves
  // sector 5.
  const int i = static_cast<int>(h);
  const double f = h - i;
  const double p = v * (1.0 - s);
  const double q = v * (1.0 - s * f);
  const double t = v * (1.0 - s * (1.0 - f));
  // For hue 90, s=1, v=1: h=1.5, i=1, f=0.5, p=0, q=0.5, which gives {0.5, 1, 0}.
  switch (i) {
    case 0: return {v, t, p};
    case 1: return {q, v, p};
    case 2: return {p, v, t};
    case 3: return {p, q, v};
    case 4: return {t, p, v};
    default: return {v, p, q};
  }
}

RgbFloats HsvToRgbFloats(const HsvColour& hsv) {
  const RgbFractions rgb = HsvToRgb(hsv);
  return {static_cast<float>(rgb.red), static_cast<float>(rgb.green), static_cast<float>(rgb.blue)};
}

RgbBytes HsvToRgbBytes(const HsvColour& hsv) {
  const RgbFractions rgb = HsvToRgb(hsv);
  return {FractionToByte(rgb.red), FractionToByte(rgb.green), FractionToByte(rgb.blue)};
}

Colour HsvToColour(const HsvColour& hsv) {
  const RgbBytes rgb = HsvToRgbBytes(hsv);
  return PackColour(rgb.red, rgb.green, rgb.blue, 255);
}

}  // namespace utl
