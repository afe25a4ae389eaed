// Percent-encoding, splitting, white-space removal, local-time text and the library version.
#include "webapi/AccountText.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <limits>
#include <locale>
#include <optional>
#include <sstream>

namespace velmora::pass_gate {

namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

bool IsWhitespaceByte(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The standard text-to-int reading: leading white space, an optional sign, digits; whatever
// follows the digits is ignored. Nothing when there are no digits or the number exceeds 32 bits.
std::optional<std::int32_t> ReadLeadingInt32(const std::string& field) {
  const char* begin = field.c_str();
  char* end = nullptr;
  // strtoll sets errno only on overflow and otherwise leaves it alone, so it is cleared first; a
  // leftover ERANGE from an earlier call would otherwise refuse a good field.
  errno = 0;
  const long long value = std::strtoll(begin, &end, 10);
  if (end == begin || errno == ERANGE) return std::nullopt;
  // The text is read as long long, which is wider, so a value such as "4294967296" parses but is
  // refused here because it does not fit 32 bits.
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace

std::string UrlEncode(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // In the worst case every byte becomes three characters, so one reservation covers any input.
  out.reserve(text.size() * 3);
  for (const char ch : text) {
    // Casting to unsigned char keeps bytes of 0x80 and above positive, so c >> 4 lands in 8..15
    // inside kDigits. For example, byte 0xE9 becomes "%E9".
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c)) {
      out.push_back(ch);
      continue;
    }
    out.push_back('%');
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 0x0F]);
  }
  return out;
}

std::vector<std::string> SplitString(std::string_view text, char delimiter) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  // A delimiter at the very end moves start to text.size(), and the loop then stops without adding
  // an empty piece. For example, "a,,b," gives "a", "", "b".
  while (start < text.size()) {
    const std::size_t cut = text.find(delimiter, start);
    if (cut == std::string_view::npos) {
      pieces.emplace_back(text.substr(start));
      break;
    }
    pieces.emplace_back(text.substr(start, cut - start));
    start = cut + 1;
  }
  return pieces;
}

std::string RemoveWhitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (!IsWhitespaceByte(c)) out.push_back(c);
  }
  return out;
}

std::int64_t TimePointToTicks(std::chrono::system_clock::time_point time) {
  // Nanoseconds divided by 100; the integer division drops any remainder.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count() / 100;
}

std::int64_t TimePointToSeconds(std::chrono::system_clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

std::string TimePointToLocalText(std::int64_t ticks, const std::string& format, const std::string& fallback) {
  if (ticks == 0) return fallback;
  // There are 10,000,000 ticks in a second, and the sub-second part is dropped. For example,
  // 15,000,000 ticks give 1 s.
  const std::time_t seconds = static_cast<std::time_t>(ticks / 10'000'000);
  std::tm local{};
  // localtime_r fills the caller's tm rather than a shared static one, so concurrent calls do not
  // overwrite each other.
  if (localtime_r(&seconds, &local) == nullptr) return {};
  std::ostringstream out;
  // With the classic locale, names and digits from put_time do not follow the process's global
  // locale.
  out.imbue(std::locale::classic());
  out << std::put_time(&local, format.c_str());
  return out.str();
}

LibraryVersion LibraryVersion::FromText(std::string_view text) {
  std::int32_t fields[4] = {0, 0, 0, 0};
  std::size_t position = 0;
  for (int i = 0; i < 4; ++i) {
    const char delimiter = i < 3 ? '.' : '+';
    const std::size_t cut = text.find(delimiter, position);
    const std::string field(
        text.substr(position, cut == std::string_view::npos ? std::string_view::npos : cut - position));
    const std::optional<std::int32_t> value = ReadLeadingInt32(field);
    // One bad field discards the fields already read as well.
    if (!value) return LibraryVersion{0, 0, 0, 0};
    fields[i] = *value;
    if (cut == std::string_view::npos) break;  // the text ends before the next field
    position = cut + 1;
  }
  return LibraryVersion{fields[0], fields[1], fields[2], fields[3]};
}

std::int32_t LibraryVersion::ToNumber() const {
  // The arithmetic is unsigned. For example, 2.1.0 gives 2*65536 + 1*256 + 0 = 131328, which is
  // 0x20100.
  const std::uint32_t number = static_cast<std::uint32_t>(major) * 65536u +
                               static_cast<std::uint32_t>(minor) * 256u + static_cast<std::uint32_t>(patch);
  return static_cast<std::int32_t>(number);
}

std::string LibraryVersion::ToHexText() const {
  char buffer[16];
  // Sixteen bytes hold "0x", at most eight hex digits and the terminator.
  std::snprintf(buffer, sizeof buffer, "0x%05x", static_cast<unsigned>(ToNumber()));
  return buffer;
}

}  // namespace velmora::pass_gate
