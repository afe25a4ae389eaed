// Date and time: clock setters, Julian day numbers, calendar splitting and the text layouts.
#include "base/util/TimeDate.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <ctime>
#include <locale.h>

#include <boost/date_time/posix_time/posix_time.hpp>

namespace {

constexpr double kSecondsPerDay = 86400.0;
constexpr std::int64_t kMarchFirstOfYearZero = 1721119;  // day-number base of the algorithm
constexpr std::int64_t kDayNumber1601 = 2305814;         // 1601-01-01, day 0 of FILETIME
// 86400 seconds times 10^7 units of 100 nanoseconds per second.
constexpr std::int64_t kFileTimeUnitsPerDay = 864000000000;
// Values further than this from 1970 (about 27 million years) name no calendar day here.
constexpr double kMaxSplitSeconds = 1e15;

// Rounds toward negative infinity: FloorDiv(-1, 4) is -1, where -1 / 4 is 0 in C++.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Joins the two 32-bit halves into one count of 100-nanosecond units.
std::uint64_t FileTimeCount(const FILETIME& ft) {
  return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// For day 2440588, the 1970 epoch, the difference is 134774 days, which gives 134774 *
// 864000000000 = 116444736000000000 units.
FILETIME FileTimeOfDay(std::int64_t dayNumber) {
  const auto count = static_cast<std::uint64_t>((dayNumber - kDayNumber1601) * kFileTimeUnitsPerDay);
  return FILETIME{static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(count >> 32)};
}

// Splits a second count into a day index from 1970 and the seconds into that day (0 up to 86400).
bool SplitDays(double v, std::int64_t& days, double& secondsOfDay) {
  // The bound keeps the day count, and the year later derived from it, within integer range;
  // infinity and NaN are rejected here too.
  if (!std::isfinite(v) || std::fabs(v) > kMaxSplitSeconds) return false;
  // floor makes negative values land on the day before, so v = -1 gives days = -1 and 86399
  // seconds into that day.
  days = static_cast<std::int64_t>(std::floor(v / kSecondsPerDay));
  secondsOfDay = v - static_cast<double>(days) * kSecondsPerDay;
  // Floating rounding can leave a remainder of a full day or a tiny negative one; these two checks
  // keep secondsOfDay within [0, 86400).
  if (secondsOfDay >= kSecondsPerDay) {
    secondsOfDay -= kSecondsPerDay;
    ++days;
  }
  if (secondsOfDay < 0.0) secondsOfDay = 0.0;
  return true;
}

// "%.*lf" without the process locale; values below 0.000005 in magnitude are written as 0.
std::string FormatFixed(double value, int precision) {
  if (precision < 0) precision = 6;
  if (precision > 15) precision = 15;
  // Resetting tiny values keeps a small negative such as -0.000001 from printing as "-0.00".
  if (std::fabs(value) < 0.000005) value = 0.0;
  char buffer[64];
  // to_chars does not depend on the locale, so the decimal point is always '.'.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
  if (result.ec != std::errc()) return "0";
  return std::string(buffer, result.ptr);
}

// The field is zero-padded to at least the given width and never cut: Digits(12345, 4) gives
// "12345" and Digits(-5, 2) gives "-5".
std::string Digits(int value, int width) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
  return buffer;
}

// The year modulo 100, also for years before 0.
int Year2(int year) { return ((year % 100) + 100) % 100; }

struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// When the value cannot be split, both splits leave their fields at 0, so every layout built from
// Fields prints zeros.
Fields FieldsOf(const TimeDate& t, bool useOffset) {
  Fields f;
  t.SplitDate(f.month, f.day, f.year, useOffset);
  t.SplitTimeWhole(f.hour, f.minute, f.second, useOffset);
  return f;
}

SYSTEMTIME SystemTimeOf(const std::tm& tm, long nanoseconds) {
  SYSTEMTIME st{};
  st.wYear = static_cast<std::uint16_t>(tm.tm_year + 1900);
  st.wMonth = static_cast<std::uint16_t>(tm.tm_mon + 1);
  st.wDayOfWeek = static_cast<std::uint16_t>(tm.tm_wday);
  st.wDay = static_cast<std::uint16_t>(tm.tm_mday);
  st.wHour = static_cast<std::uint16_t>(tm.tm_hour);
  st.wMinute = static_cast<std::uint16_t>(tm.tm_min);
  st.wSecond = static_cast<std::uint16_t>(tm.tm_sec > 59 ? 59 : tm.tm_sec);  // no leap second
  // Truncates nanoseconds to whole milliseconds.
  st.wMilliseconds = static_cast<std::uint16_t>(nanoseconds / 1000000);
  return st;
}

struct ClockReading {
  SYSTEMTIME local;
  SYSTEMTIME utc;
};

// Reads the wall clock once and breaks the instant into local and UTC fields. Where the local
// zone cannot be applied, local time is UTC.
ClockReading ReadClock() {
  // A single clock reading feeds both the local and the UTC fields, so they describe the same
  // instant; the offset in SetNowWithUtcOffset relies on this.
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm utc{};
  std::tm local{};
  gmtime_r(&now.tv_sec, &utc);
  if (localtime_r(&now.tv_sec, &local) == nullptr) local = utc;
  return {SystemTimeOf(local, now.tv_nsec), SystemTimeOf(utc, now.tv_nsec)};
}

// The user's time locale for the short date, independent of the process-wide locale.
locale_t UserTimeLocale() {
  // Built once on the first call and kept for the life of the process. The name "" takes the time
  // category from the environment, and "C" is the fallback; if both fail the result is null, which
  // FormatLocaleDate checks for.
  static const locale_t locale = [] {
    locale_t l = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (l == static_cast<locale_t>(nullptr)) l = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
    return l;
  }();
  return locale;
}

}  // namespace

TimeSettings& TimeSettings::Get() {
  static TimeSettings settings;
  return settings;
}

const TimeDateEpoch& TimeDateEpoch::Get() {
  // Computed once in a function-local static. The epochs lie 2440588 - 2415019 = 25569 days apart,
  // so mSecondsBetween is 25569 * 86400 = 2209161600 seconds; dividing by 1e7 turns 100-nanosecond
  // units into seconds.
  static const TimeDateEpoch epoch = [] {
    TimeDateEpoch e{};
    const std::int64_t day1970 = TimeDate::DayNumber(1, 1, 1970);
    const std::int64_t day1899 = TimeDate::DayNumber(12, 30, 1899);
    e.mEpoch1970 = FileTimeOfDay(day1970);
    e.mEpoch1899 = FileTimeOfDay(day1899);
    e.mSecondsBetween =
        static_cast<double>(FileTimeCount(e.mEpoch1970) - FileTimeCount(e.mEpoch1899)) / 1e7;
    e.mDayNumber1970 = day1970;
    return e;
  }();
  return epoch;
}

TimeDate TimeDate::Now() {
  TimeDate t;
  t.SetFromLocalClock();
  return t;
}

TimeDate TimeDate::NowUtc() {
  TimeDate t;
  t.SetFromUtcClock();
  return t;
}

void TimeDate::SetFromLocalClock() { SetFromSystemTime(ReadClock().local); }

void TimeDate::SetFromUtcClock() { SetFromSystemTime(ReadClock().utc); }

// For a zone two hours ahead of UTC, local 14:00 and UTC 12:00 give mUtcOffset = -7200.
void TimeDate::SetNowWithUtcOffset() {
  const ClockReading reading = ReadClock();
  SetFromSystemTime(reading.local);
  TimeDate utc;
  utc.SetFromSystemTime(reading.utc);
  mUtcOffset = utc.mSeconds - mSeconds;
}

// SetDate overwrites mSeconds with midnight of the date before the time of day is added;
// mUtcOffset is left unchanged.
void TimeDate::SetFromSystemTime(const SYSTEMTIME& st) {
  SetDate(st.wMonth, st.wDay, st.wYear);
  mSeconds += st.wHour * 3600.0 + st.wMinute * 60.0 + st.wSecond + st.wMilliseconds / 1000.0;
}

void TimeDate::SetDate(int month, int day, int year) {
  const std::int64_t dayNumber = DayNumber(month, day, year);
  // 0 is DayNumber's answer for an invalid date. Infinity stays infinite through the additions the
  // callers make, and SplitDays rejects it.
  if (dayNumber == 0) {
    mSeconds = std::numeric_limits<double>::infinity();
    return;
  }
  // Signed 64-bit, so dates before 1970 come out negative instead of wrapping.
  mSeconds = static_cast<double>((dayNumber - TimeDateEpoch::Get().mDayNumber1970) * 86400);
}

void TimeDate::SetDateTime(int month, int day, int year, int hours, int minutes, double seconds,
                           double utcOffset) {
  // The date comes first because SetDate replaces mSeconds; the time and offset are applied after
  // it.
  SetDate(month, day, year);
  mSeconds += (hours * 60.0 + minutes) * 60.0 + seconds;
  mUtcOffset = utcOffset;
}

void TimeDate::SetDayMonthYearTime(int day, int month, int year, int hours, int minutes, int seconds) {
  // Unlike SetDateTime, this form always clears the offset.
  mUtcOffset = 0.0;
  SetDate(month, day, year);
  mSeconds += (hours * 60.0 + minutes) * 60.0 + seconds;
}

namespace {

// The offset is read before t is reassigned so that the new value keeps it. second_clock gives
// whole seconds, so the result has no fraction.
template <typename Clock>
void SetFromCalendar(TimeDate& t) {
  // Boost's clock throws std::runtime_error ("could not convert calendar time to local time" or
  // "... to UTC time") when the C runtime cannot break the time into fields.
  const boost::posix_time::ptime now = Clock()();
  const boost::gregorian::date date = now.date();
  t.SetDate(date.month(), date.day(), date.year());
  const double offset = t.UtcOffset();
  t = TimeDate(t.Seconds() + static_cast<double>(now.time_of_day().total_seconds()), offset);
}

struct LocalCalendarClock {
  boost::posix_time::ptime operator()() const { return boost::posix_time::second_clock::local_time(); }
};
struct UtcCalendarClock {
  boost::posix_time::ptime operator()() const { return boost::posix_time::second_clock::universal_time(); }
};

}  // namespace

void TimeDate::SetFromCalendarLocal() { SetFromCalendar<LocalCalendarClock>(*this); }

void TimeDate::SetFromCalendarUtc() { SetFromCalendar<UtcCalendarClock>(*this); }

// The unsigned difference, taken as signed, becomes negative for times before 1970.
void TimeDate::FromFileTime(const FILETIME& ft) {
  const auto units =
      static_cast<std::int64_t>(FileTimeCount(ft) - FileTimeCount(TimeDateEpoch::Get().mEpoch1970));
  mSeconds = static_cast<double>(units) / 1e7;
}

// This counts whole hours from 1970, not the hour of the day, and uses mSeconds without the
// offset: 90000 gives 25 and -1 gives -1, before the cast to unsigned. Values outside the split
// range give 0.
std::uint32_t TimeDate::WholeHours() const {
  if (!std::isfinite(mSeconds) || std::fabs(mSeconds) > kMaxSplitSeconds) return 0;
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(std::floor(mSeconds / 3600.0)));
}

// A value of 0 gives 2209161600 / 86400 = 25569.0, and noon of that day adds 0.5.
double TimeDate::ToOleDate(bool useOffset) const {
  return (Value(useOffset) + TimeDateEpoch::Get().mSecondsBetween) / kSecondsPerDay;
}

void TimeDate::SplitDate(int& month, int& day, int& year, bool useOffset) const {
  // Zeroed first, so values that cannot be split give month, day and year 0.
  month = day = year = 0;
  std::int64_t days = 0;
  double secondsOfDay = 0.0;
  if (!SplitDays(Value(useOffset), days, secondsOfDay)) return;
  // The day-number-to-date direction of ACM Algorithm 199, with floor divisions so that dates
  // before 1970 come out right too.
  const std::int64_t j = (TimeDateEpoch::Get().mDayNumber1970 - kMarchFirstOfYearZero) + days;
  // With days = 0: j is 719469, c is 19, e4 is 102032, ya is 69, f is 1535, m is 10, day is 1 and
  // y is 1969. m counts months from March, so 10 and 11 are January and February of the next year,
  // which gives 1/1/1970.
  const std::int64_t b = 4 * j;
  const std::int64_t c = FloorDiv(b - 1, 146097);
  // Clearing the two low bits rounds down to a multiple of 4.
  const std::int64_t e4 = (b - 146097 * c - 1) & ~std::int64_t{3};
  const std::int64_t ya = (e4 + 3) / 1461;
  const std::int64_t f = 5 * ((((e4 + 3) % 1461) + 4) / 4);
  const std::int64_t m = (f - 3) / 153;
  day = static_cast<int>(((f - 3) % 153 + 5) / 5);
  std::int64_t y = 100 * c + ya;
  if (m < 10) {
    month = static_cast<int>(m + 3);
  } else {
    month = static_cast<int>(m - 9);
    ++y;
  }
  year = static_cast<int>(y);
}

void TimeDate::SplitTime(int& hours, int& minutes, double& seconds, bool useOffset) const {
  hours = minutes = 0;
  seconds = 0.0;
  std::int64_t days = 0;
  double secondsOfDay = 0.0;
  if (!SplitDays(Value(useOffset), days, secondsOfDay)) return;
  // secondsOfDay is below 86400, so hours run from 0 to 23; fmod keeps the fraction, so 3725.5
  // gives 1 hour, 2 minutes and 5.5 seconds.
  hours = static_cast<int>(secondsOfDay / 3600.0);
  minutes = static_cast<int>(secondsOfDay / 60.0) % 60;
  seconds = std::fmod(secondsOfDay, 60.0);
}

void TimeDate::SplitTimeWhole(int& hours, int& minutes, int& seconds, bool useOffset) const {
  double fractional = 0.0;
  SplitTime(hours, minutes, fractional, useOffset);
  // The seconds are truncated, not rounded: 59.9 becomes 59.
  seconds = static_cast<int>(fractional);
}

std::int64_t TimeDate::DayNumber(int month, int day, int year) {
  // Years below 100 get 0, the same answer as an invalid date.
  if (year < 100 || !IsValidDate(month, day, year)) return 0;
  // The date-to-day-number direction of ACM Algorithm 199.
  std::int64_t y = year;
  // January and February count as months 13 and 14 of the year before, so the leap day falls at
  // the end of the counted year.
  if (month < 3) --y;
  const std::int64_t c = y / 100;
  const std::int64_t ya = y % 100;
  const std::int64_t monthTerm = month >= 3 ? (153 * month - 457) / 5 : (153 * month + 1379) / 5;
  // For 1/1/1970: y is 1969, c is 19, ya is 69 and monthTerm is 306, so 693960 + 25202 + 306 + 1 +
  // 1721119 = 2440588.
  return (146097 * c) / 4 + (1461 * ya) / 4 + monthTerm + day + kMarchFirstOfYearZero;
}

bool TimeDate::IsValidDate(int month, int day, int year) {
  static constexpr int kDaysPerMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (!IsValidMonth(month) || day < 1) return false;
  // February's 28 becomes 29 in leap years; the table lookup is reached only once the month has
  // passed IsValidMonth.
  const int days = (month == 2 && IsLeapYear(year)) ? 29 : kDaysPerMonth[month - 1];
  return day <= days;
}

// A century year is a leap year only when divisible by 400: 1900 is not, 2000 is.
bool TimeDate::IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::string TimeDate::MonthName(int month) {
  static constexpr const char* kNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                             "July",    "August",   "September", "October", "November", "December"};
  return IsValidMonth(month) ? kNames[month - 1] : std::string();
}

std::string TimeDate::FormatDateTime(bool useOffset, int precision) const {
  // Layout: year-month-day hours:minutes:seconds. The seconds come from FieldsOf as whole seconds
  // and are written with precision digits after the point.
  const Fields f = FieldsOf(*this, useOffset);
  return Digits(f.year, 4) + "-" + Digits(f.month, 2) + "-" + Digits(f.day, 2) + " " + Digits(f.hour, 2) + ":" +
         Digits(f.minute, 2) + ":" + FormatFixed(f.second, precision);
}

std::string TimeDate::FormatDayHourMinute() const {
  // Invalid values get a placeholder of the same six-character width as the normal output.
  if (!IsValid()) return "------";
  const Fields f = FieldsOf(*this, false);
  return Digits(f.day, 2) + Digits(f.hour, 2) + Digits(f.minute, 2);
}

std::string TimeDate::FormatDayMonth() const {
  const Fields f = FieldsOf(*this, false);
  return Digits(f.day, 2) + Digits(f.month, 2);
}

std::string TimeDate::FormatDayMonthYear() const {
  if (!IsValid()) return "########";
  const Fields f = FieldsOf(*this, false);
  return Digits(f.day, 2) + Digits(f.month, 2) + Digits(f.year, 4);
}

std::string TimeDate::FormatHour() const { return Digits(FieldsOf(*this, false).hour, 2); }

std::string TimeDate::FormatHourMinute() const {
  if (!IsValid()) return "####";
  const Fields f = FieldsOf(*this, false);
  return Digits(f.hour, 2) + Digits(f.minute, 2);
}

std::array<std::string, 3> TimeDate::FormatTimeParts() const {
  const Fields f = FieldsOf(*this, false);
  return {Digits(f.hour, 2), Digits(f.minute, 2), Digits(f.second, 2)};
}

std::string TimeDate::FormatHourMinuteSecond() const {
  if (!IsValid()) return "######";
  const Fields f = FieldsOf(*this, false);
  return Digits(f.hour, 2) + Digits(f.minute, 2) + Digits(f.second, 2);
}

std::string TimeDate::FormatMinute() const { return Digits(FieldsOf(*this, false).minute, 2); }

std::string TimeDate::FormatMonthDay() const {
  const Fields f = FieldsOf(*this, false);
  return Digits(f.month, 2) + Digits(f.day, 2);
}

std::string TimeDate::FormatSecond() const { return Digits(FieldsOf(*this, false).second, 2); }

std::string TimeDate::FormatYear2() const {
  const int year = FieldsOf(*this, false).year;
  // Year2 keeps two digits for any year, negative years included.
  return Digits(Year2(year), 2);
}

std::string TimeDate::FormatYear4() const { return Digits(FieldsOf(*this, false).year, 4); }

std::string TimeDate::FormatShortStamp() const {
  if (!IsValid()) return "##########";
  const Fields f = FieldsOf(*this, false);
  return Digits(Year2(f.year), 2) + Digits(f.month, 2) + Digits(f.day, 2) + Digits(f.hour, 2) +
         Digits(f.minute, 2);
}

std::string TimeDate::FormatStamp() const {
  if (!IsValid()) return "##############";
  const Fields f = FieldsOf(*this, false);
  return Digits(f.year, 4) + Digits(f.month, 2) + Digits(f.day, 2) + Digits(f.hour, 2) + Digits(f.minute, 2) +
         Digits(f.second, 2);
}

std::string TimeDate::FormatStampSeparated(char dateSeparator, char dateTimeSeparator, char timeSeparator) const {
  // The placeholder always uses '-', whatever separators were asked for.
  if (!IsValid()) return "####-##-##-##-##-##";
  const Fields f = FieldsOf(*this, false);
  return Digits(f.year, 4) + dateSeparator + Digits(f.month, 2) + dateSeparator + Digits(f.day, 2) +
         dateTimeSeparator + Digits(f.hour, 2) + timeSeparator + Digits(f.minute, 2) + timeSeparator +
         Digits(f.second, 2);
}

std::string TimeDate::FormatSlashStamp() const {
  const Fields f = FieldsOf(*this, false);
  char buffer[96];
  // %02i only sets a minimum width, so the year is printed with all its digits.
  std::snprintf(buffer, sizeof buffer, "%02i/%02i/%02i, %02i:%02i:%02i", f.day, f.month, f.year, f.hour, f.minute,
                f.second);
  return buffer;
}

std::string TimeDate::FormatLocaleDate(bool useOffset) const {
  const Fields f = FieldsOf(*this, useOffset);
  std::tm tm{};
  tm.tm_year = f.year - 1900;
  tm.tm_mon = f.month - 1;
  tm.tm_mday = f.day;
  const std::int64_t dayNumber = DayNumber(f.month, f.day, f.year);
  // tm_wday counts from Sunday as 0: day 2440588 gives 2440589 % 7 = 4, a Thursday. Only the date
  // fields of tm are set; its time fields stay 0.
  tm.tm_wday = static_cast<int>((dayNumber + 1) % 7);  // Julian day 0 was a Monday
  char buffer[64];
  const locale_t locale = UserTimeLocale();
  std::size_t n = 0;
  if (locale != static_cast<locale_t>(nullptr)) n = strftime_l(buffer, sizeof buffer, "%x", &tm, locale);
  // This form is used when there is no locale or strftime returns 0, meaning the result did not
  // fit or was empty: month/day/two-digit year.
  if (n == 0) return Digits(f.month, 2) + "/" + Digits(f.day, 2) + "/" + Digits(Year2(f.year), 2);
  return std::string(buffer, n);
}

std::string TimeDate::FormatLocaleDateTime(bool useOffset, int precision) const {
  // Mode 8 makes the time follow the 12- or 24-hour setting.
  return FormatLocaleDate(useOffset) + " " + FormatTimeOfDay(precision, useOffset, 8);
}

std::string TimeDate::FormatTimeOfDay(int precision, bool useOffset, int mode) const {
  const TimeSettings& settings = TimeSettings::Get();
  int hours = 0, minutes = 0, seconds = 0;
  SplitTimeWhole(hours, minutes, seconds, useOffset);
  // Bit 16 replaces the hour of the day with WholeHours' count from 1970, which ignores useOffset;
  // casting through int32 brings a negative count back as negative.
  if ((mode & 16) != 0) hours = static_cast<int>(static_cast<std::int32_t>(WholeHours()));
  // Only modes of exactly 1 or 8 use the 12-hour clock, so 24 (8 with bit 16) stays in 24-hour
  // form.
  const bool twelveHour = mode == 1 || (mode == 8 && !settings.m24Hour);
  const bool beforeNoon = hours < 12;
  if (twelveHour) {
    // With the 12-hour clock, hour 0 shows as 12 AM, 12 stays 12 PM and 13 becomes 1 PM. The hour
    // is not zero-padded.
    if (beforeNoon && hours == 0) hours = 12;
    if (!beforeNoon && hours > 12) hours -= 12;
  }
  std::string out = std::to_string(hours) + settings.mTimeSeparator + Digits(minutes, 2) + settings.mTimeSeparator;
  // Seconds below 10 get a leading zero: 7 at precision 2 prints as "07.00".
  if (seconds < 9.999995) out += "0";
  out += FormatFixed(seconds, precision) + " ";
  // The designator is added only with the 12-hour clock; otherwise the text ends with the blank
  // written just above.
  if (twelveHour) out += beforeNoon ? settings.mAmDesignator : settings.mPmDesignator;
  return out;
}
