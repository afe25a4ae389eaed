// Engineering-notation numbers: SI prefix letters, parsing, writing and step snapping.
#include "base/util/EngNumber.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

#include "base/util/TimeDate.h"

namespace utl {
namespace {

constexpr char kLargePrefixes[4] = {'\0', 'K', 'M', 'G'};
constexpr char kSmallPrefixes[6] = {'m', kMicroSign, 'n', 'p', 'f', 'a'};
constexpr unsigned char kUtf8MicroLead = 0xC2;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The C locale, so that "." is the decimal point whatever the process locale says.
locale_t CLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// Length of the leading number of the text in the form the C library's string-to-double reads
// (white space, sign, digits with an optional point, an exponent with digits); 0 when there is
// none. Infinity, NaN and hexadecimal forms are not numbers here.
std::size_t NumberLength(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == '\t' || s[i] == '\n' || s[i] == '\v' || s[i] == '\f' || s[i] == '\r')) ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < s.size() && IsDigit(s[j])) {
      while (j < s.size() && IsDigit(s[j])) ++j;
      i = j;
    }
  }
  return i;
}

// Reads the number of the given length (NumberLength) in the C locale.
double ConvertNumber(const std::string& text, std::size_t length) {
  const std::string number = text.substr(0, length);
  return strtod_l(number.c_str(), nullptr, CLocale());
}

// The prefix letter at the start of the rest of the text: the letter, the Latin-1 micro sign,
// or the UTF-8 micro sign (C2 B5) read as the micro sign; '\0' for the end of the text; 0x01 for
// anything that is no prefix.
char PrefixAt(std::string_view rest, std::size_t& length) {
  length = 0;
  if (rest.empty()) return '\0';
  if (rest.size() >= 2 && static_cast<unsigned char>(rest[0]) == kUtf8MicroLead && rest[1] == kMicroSign) {
    length = 2;
    return kMicroSign;
  }
  length = 1;
  return (rest[0] != '\0' && IsSiPrefix(rest[0])) ? rest[0] : '\x01';
}

// Writes a double in the given notation without the stream's locale and flags.
void WriteNumber(double value, std::chars_format format, int precision, std::ostream& os) {
  precision = std::clamp(precision, 0, 30);
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
  if (result.ec != std::errc()) return;
  os.write(buffer, result.ptr - buffer);
}

void WriteScaledWithPrefix(double y, int precision, char letter, std::ostream& os) {
  WriteNumber(y, std::chars_format::fixed, precision, os);
  os << ' ' << SiPrefixText(letter);
}

double PowerOfTen(int exponent) { return std::pow(10.0, exponent); }

}  // namespace

int SiPrefixExponent(char letter) {
  switch (letter) {
    case 'G': return 9;
    case 'M': return 6;
    case 'K': return 3;
    case 'm': return -3;
    case 'u':
    case kMicroSign: return -6;
    case 'n': return -9;
    case 'p': return -12;
    case 'f': return -15;
    case 'a': return -18;
    default: return 0;
  }
}

bool IsSiPrefix(char c) { return c == '\0' || SiPrefixExponent(c) != 0; }

bool IsEngineeringChar(char c) {
  if (c == '\0') return false;
  if (c == kMicroSign) return true;
  static constexpr std::string_view kChars = "0123456789+-EeFGMKmunpfa,";
  if (kChars.find(c) != std::string_view::npos) return true;
  return TimeSettings::Get().mDecimalSeparator.find(c) != std::string::npos;
}

bool IsEngineeringChar(char16_t c) {
  if (c == u'\u00B5') return true;
  if (c >= 0x80) return false;
  return IsEngineeringChar(static_cast<char>(c));
}

double ParseEngineeringValue(std::string_view text, char defaultPrefix, bool acceptPrefix) {
  // Step 1: drop the blanks and make every "," and "." the C library's decimal point.
  std::string copy;
  copy.reserve(text.size());
  for (const char c : text) {
    if (c == ' ') continue;
    copy.push_back(c == ',' ? '.' : c);
  }
  // Step 2: the longest leading number.
  const std::size_t length = NumberLength(copy);
  if (length == 0) return 0.0;
  const double number = ConvertNumber(copy, length);
  // Steps 3 and 4: a prefix letter right after it, else the default prefix when nothing follows.
  std::size_t prefixLength = 0;
  const char next = PrefixAt(std::string_view(copy).substr(length), prefixLength);
  double value = number;
  if (acceptPrefix && next != '\0' && next != '\x01') {
    value = number * PowerOfTen(SiPrefixExponent(next));
  } else if (defaultPrefix != '\0' && next == '\0') {
    value = number * PowerOfTen(SiPrefixExponent(defaultPrefix));
  }
  return std::isinf(value) ? std::copysign(DBL_MAX, value) : value;
}

SiPrefix SiPrefixFor(double x, int lowestExp, int highestExp) {
  lowestExp = std::min(lowestExp, 0);
  highestExp = std::max(highestExp, 0);
  if (!std::isfinite(x)) return {'\0', 1.0};
  const double magnitude = std::fabs(x);
  if (magnitude == 0.0 || magnitude >= 1.0) {
    const int decade = magnitude == 0.0 ? 0 : static_cast<int>(std::log10(magnitude));
    const int k = std::min({highestExp / 3, decade / 3, 3});
    return {kLargePrefixes[k], PowerOfTen(3 * k)};
  }
  // The small constant keeps exact powers such as 0.001 in the larger prefix (1 m, not 1000 u).
  const double raw = std::floor(std::max(0.0, -std::log10(magnitude) / 3.0 - 2.220446049250313e-15));
  const int k = static_cast<int>(std::min({raw, 5.0, static_cast<double>(-lowestExp / 3)}));
  return {kSmallPrefixes[k], PowerOfTen(-3 * (k + 1))};
}

std::string_view SiPrefixText(char letter) {
  static constexpr char kLetters[] = "GMKmunpfa";
  if (letter == kMicroSign) return "\xC2\xB5";
  const char* found = std::char_traits<char>::find(kLetters, sizeof kLetters - 1, letter);
  return found == nullptr ? std::string_view() : std::string_view(found, 1);
}

void FormatEngineeringValue(double x, int precision, int lowestExp, int highestExp, std::ostream& os) {
  const SiPrefix prefix = SiPrefixFor(x, lowestExp, highestExp);
  WriteScaledWithPrefix(x / prefix.scale, precision, prefix.letter, os);
}

void FormatEngineeringToResolution(double x, double step, int lowestExp, int highestExp, std::ostream& os) {
  const int decade = DecadeOf(step);
  const SiPrefix prefix = SiPrefixFor(x, lowestExp, highestExp);
  const int shifted = decade - SiPrefixExponent(prefix.letter);
  double y = x / prefix.scale;
  int precision = 0;
  if (shifted >= 0) {
    const double unit = PowerOfTen(shifted);
    y = std::floor(y / unit) * unit;
  } else {
    precision = -shifted;
  }
  WriteScaledWithPrefix(y, precision, prefix.letter, os);
}

void FormatRounded(double x, int decade, std::ostream& os) {
  int precision = 0;
  if (decade > 0) {
    const double unit = PowerOfTen(decade);
    x = std::floor(x / unit) * unit;
  } else {
    precision = -decade;
  }
  const double magnitude = std::fabs(x);
  const bool scientific = magnitude > 1000000.0 || (magnitude > 0.0 && magnitude < 0.000001);
  WriteNumber(x, scientific ? std::chars_format::scientific : std::chars_format::fixed, precision, os);
}

void FormatRoundedToResolution(double x, double step, std::ostream& os) { FormatRounded(x, DecadeOf(step), os); }

int DecadeOf(double x) {
  if (x == 0.0 || !std::isfinite(x)) return 0;
  return static_cast<int>(std::floor(std::log10(std::fabs(x))));
}

int SnapToStep(double minimum, double maximum, double step, double& value) {
  double v = std::isnan(value) ? minimum : value;
  v = std::min(std::max(v, minimum), maximum);
  if (!(step > 0.0) || !std::isfinite(step)) {
    value = v;
    return 0;
  }
  const double index = std::trunc((v - minimum) / step + 0.5);
  const double clampedIndex = std::clamp(index, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX));
  value = minimum + clampedIndex * step;
  if (std::fabs(value) < step / 10.0) value = 0.0;
  return static_cast<int>(clampedIndex);
}

}  // namespace utl
