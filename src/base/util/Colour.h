// Colours packed into 32-bit values, their web text form ("#rrggbb") and the RGB/HSV conversions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace utl {

// Alpha in bits 24-31, red 16-23, green 8-15, blue 0-7.
using Colour = std::uint32_t;

// Hue in degrees (0 up to 360, or -1 when undefined), saturation and value from 0 to 1. The same
// three floats also serve as a plain three-component vector.
struct HsvColour {
  float hue = 0.0f;
  float saturation = 0.0f;
  float value = 0.0f;

  constexpr HsvColour() = default;
  constexpr HsvColour(float h, float s, float v) : hue(h), saturation(s), value(v) {}

  constexpr float Hue() const { return hue; }
  constexpr float Saturation() const { return saturation; }
  constexpr float Value() const { return value; }
};

struct RgbFractions {
  double red;
  double green;
  double blue;
};

struct RgbFloats {
  float red;
  float green;
  float blue;
};

struct RgbBytes {
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;
};

// Packs the low 8 bits of each component.
constexpr Colour PackColour(unsigned red, unsigned green, unsigned blue, unsigned alpha) {
  return ((alpha & 0xFFu) << 24) | ((red & 0xFFu) << 16) | ((green & 0xFFu) << 8) | (blue & 0xFFu);
}
inline void PackColour(unsigned red, unsigned green, unsigned blue, unsigned alpha, Colour& out) {
  out = PackColour(red, green, blue, alpha);
}

constexpr unsigned RedOf(Colour c) { return (c >> 16) & 0xFFu; }
constexpr unsigned GreenOf(Colour c) { return (c >> 8) & 0xFFu; }
constexpr unsigned BlueOf(Colour c) { return c & 0xFFu; }
constexpr unsigned AlphaOf(Colour c) { return c >> 24; }

// Each component divided by 255.
constexpr double RedFraction(Colour c) { return RedOf(c) / 255.0; }
constexpr double GreenFraction(Colour c) { return GreenOf(c) / 255.0; }
constexpr double BlueFraction(Colour c) { return BlueOf(c) / 255.0; }

// "#" and red, green, blue as two lower-case hexadecimal digits each; alpha is not written.
std::string ColourToHexText(Colour c);

// Reads "#rrggbb" (digits of either case) with alpha 255. Text of any other form (wrong length, no
// "#", a character that is no hexadecimal digit) gives no colour.
std::optional<Colour> ColourFromWebText(std::string_view webColour);

// A grey (black included) has no hue: it gives hue -1 and saturation 0.
HsvColour ColourToHsv(Colour c);

// Red, green and blue from 0 to 1. A saturation of 0 or less gives a grey of the value whatever the
// hue; a hue of 360 or more counts as 0.
RgbFractions HsvToRgb(const HsvColour& hsv);
RgbFloats HsvToRgbFloats(const HsvColour& hsv);
// Each fraction times 255, cut toward zero (fractions outside 0..1 are clamped first).
RgbBytes HsvToRgbBytes(const HsvColour& hsv);
// The byte form with alpha 255.
Colour HsvToColour(const HsvColour& hsv);

}  // namespace utl
