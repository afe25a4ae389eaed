// Small byte-string operations shared by the account client's transport and sign-in code, and the
// account library's own version.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::pass_gate {

// Percent-encoding with the unreserved set of RFC 3986: A-Z, a-z, 0-9, "-", ".", "_" and "~" stay;
// every other byte becomes "%" and two upper-case hexadecimal digits (a blank is %20).
std::string UrlEncode(std::string_view text);

// The pieces between the delimiters, in order. Two delimiters in a row give an empty piece, a
// leading delimiter an empty first piece; a delimiter at the very end gives no empty last piece,
// and an empty text gives no piece.
std::vector<std::string> SplitString(std::string_view text, char delimiter);

// A copy without blanks, tabs, line feeds, vertical tabs, form feeds and carriage returns.
std::string RemoveWhitespace(std::string_view text);

// A time point as 100-nanosecond ticks since 1970-01-01 UTC, the form the account client's
// times are passed in.
std::int64_t TimePointToTicks(std::chrono::system_clock::time_point time);
// A time point as whole seconds since 1970-01-01 UTC (the fraction dropped toward zero), the form
// the account client writes times in JSON.
std::int64_t TimePointToSeconds(std::chrono::system_clock::time_point time);

// The local time of a time point (100-nanosecond ticks since 1970-01-01 UTC) formatted with a
// strftime format in the "C" locale. A zero time point gives the fallback; a time that cannot be
// converted to local time gives the empty text.
std::string TimePointToLocalText(std::int64_t ticks, const std::string& format, const std::string& fallback);

// A version of four fields; the default value is the account library's own version, 2.1.0.0.
struct LibraryVersion {
  std::int32_t major = 2;
  std::int32_t minor = 1;
  std::int32_t patch = 0;
  std::int32_t build = 0;

  // Reads "major.minor.patch.build[+anything]"; fields the text does not reach are 0. A field
  // that does not start with a number (after optional blanks and sign), or whose number does not
  // fit 32 bits, makes the whole result 0.0.0.0.
  static LibraryVersion FromText(std::string_view text);
  // major * 65536 + minor * 256 + patch (build is not included), as a 32-bit integer.
  std::int32_t ToNumber() const;
  // "0x" and ToNumber in lower-case hexadecimal, zero-filled to at least five digits.
  std::string ToHexText() const;

  bool operator==(const LibraryVersion&) const = default;
};

}  // namespace velmora::pass_gate
