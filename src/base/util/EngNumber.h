// Numbers with SI prefix letters (1.5 K, 20 m): reading, writing to a resolution, and snapping
// values to a step grid. Parsing and printing never depend on the process locale.
#pragma once

#include <ostream>
#include <string_view>

namespace utl {

// The micro sign as a single Latin-1 byte. In UTF-8 text it is the pair C2 B5, which the parser
// also reads; the writers write that UTF-8 pair.
inline constexpr char kMicroSign = static_cast<char>(0xB5);

// Power of ten of a prefix letter: G 9, M 6, K 3, m -3, u and the micro sign -6, n -9, p -12, f -15,
// a -18; any other character 0 (the kilo letter is upper-case K only).
int SiPrefixExponent(char letter);

// The terminator and the eleven prefix letters (K M G m micro u n p f a).
bool IsSiPrefix(char c);

// Characters that can make up an engineering number: digits, "+-EeFGMKmunpfa", ",", the micro
// sign and the characters of the decimal separator. The UTF-16 form takes U+00B5 as the micro sign.
bool IsEngineeringChar(char c);
bool IsEngineeringChar(char16_t c);

// Reads the number at the start of the text, of any length. Blanks are dropped anywhere; "," and
// "." both act as the decimal point. With acceptPrefix set, a prefix letter right after the number
// scales it; otherwise, when defaultPrefix is not '\0' and nothing follows the number, the default
// prefix scales it. Anything else after the number is ignored. Text without a number reads as 0;
// a number too large for a double reads as the largest finite double of its sign.
double ParseEngineeringValue(std::string_view text, char defaultPrefix, bool acceptPrefix);

struct SiPrefix {
  char letter;   // '\0' for none
  double scale;  // the power of ten the letter stands for
};

// The prefix for showing x: none, K, M or G (no higher than highestExp) for 0 and magnitudes of 1
// or more; below 1, one of m, micro, n, p, f, a whose table index is at most -lowestExp / 3, so
// every value below 1 gets at least m. A positive lowestExp counts as 0 and a negative highestExp
// as 0; a value that is not finite gets no prefix.
SiPrefix SiPrefixFor(double x, int lowestExp, int highestExp);

// The text of a prefix letter: the letter itself, the UTF-8 micro sign for the micro sign, empty
// for none.
std::string_view SiPrefixText(char letter);

// Writes x / scale in fixed notation with the given digits after the point, a blank, and the
// prefix letter if any.
void FormatEngineeringValue(double x, int precision, int lowestExp, int highestExp, std::ostream& os);

// As FormatEngineeringValue, with the digits taken from the step: whole multiples of the step's
// decade above the point, as many digits as the step needs below it.
void FormatEngineeringToResolution(double x, double step, int lowestExp, int highestExp, std::ostream& os);

// Writes x rounded down at 10^d (d > 0) or with -d digits after the point; magnitudes above
// 1,000,000 or below 0.000001 (but not 0) in scientific notation.
void FormatRounded(double x, int decade, std::ostream& os);
void FormatRoundedToResolution(double x, double step, std::ostream& os);

// floor(log10 |x|); 0 for 0 and for values that are not finite.
int DecadeOf(double x);

// Clamps value into [minimum, maximum], moves it to the nearest step from minimum (halves round
// up) and to exactly 0 when it lands within a tenth of a step of zero. Returns the step index.
// A step that is not positive and finite only clamps, and gives index 0.
int SnapToStep(double minimum, double maximum, double step, double& value);

}  // namespace utl
