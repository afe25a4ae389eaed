// Date and time: Julian day numbers, calendar splitting, OLE dates, clocks and text layouts.
#include "base/util/TimeDate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include "ParseLocale.h"

namespace {

TEST(TimeDateTest, DayNumbers) {
  struct Case {
    int month, day, year;
    std::int64_t dayNumber;
  };
  // Expected values are Julian day numbers, and 0 means the date is rejected. The 1970 and 30
  // December 1899 entries differ by 2440588 - 2415019 = 25569 days, the day count that recurs in
  // the OLE date and epoch checks.
  const Case cases[] = {
      {1, 1, 1970, 2440588},   {12, 30, 1899, 2415019}, {2, 29, 2000, 2451604},  {1, 1, 2000, 2451545},
      {10, 15, 1582, 2299161}, {3, 1, 100, 1757644},    {12, 31, 9999, 5373484}, {12, 31, 1969, 2440587},
      {2, 29, 1900, 0},        // 1900 is no leap year
      {1, 1, 99, 0},           // years below 100 are rejected
      {13, 1, 2000, 0},        {0, 1, 2000, 0},         {4, 31, 2000, 0},        {1, 0, 2000, 0},
      {2, 30, 2000, 0},        {-1, -1, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day));
    EXPECT_EQ(TimeDate::DayNumber(c.month, c.day, c.year), c.dayNumber);
    // IsValidDate and a nonzero DayNumber agree in every case except 1 January 99, which
    // IsValidDate accepts while DayNumber returns 0.
    EXPECT_EQ(TimeDate::IsValidDate(c.month, c.day, c.year), c.dayNumber != 0 || c.year == 99);
  }
  EXPECT_TRUE(TimeDate::IsLeapYear(2000));
  EXPECT_TRUE(TimeDate::IsLeapYear(2004));
  EXPECT_TRUE(TimeDate::IsLeapYear(2400));
  EXPECT_FALSE(TimeDate::IsLeapYear(1900));
  EXPECT_FALSE(TimeDate::IsLeapYear(2001));
  EXPECT_EQ(TimeDate::MonthName(1), "January");
  EXPECT_EQ(TimeDate::MonthName(12), "December");
  EXPECT_EQ(TimeDate::MonthName(0), "");
  EXPECT_EQ(TimeDate::MonthName(13), "");
}

TEST(TimeDateTest, EpochConstants) {
  const TimeDateEpoch& epoch = TimeDateEpoch::Get();
  // Joins the two 32-bit halves of a FILETIME into one count of 100-nanosecond ticks since 1601.
  const auto count = [](const FILETIME& ft) { return (std::uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime; };
  EXPECT_EQ(count(epoch.mEpoch1970), 116444736000000000u);
  // The two epoch counts differ by 22091616000000000 ticks. That is 2209161600 seconds or 25569
  // days, the value checked on the next line.
  EXPECT_EQ(count(epoch.mEpoch1899), 94353120000000000u);
  EXPECT_EQ(epoch.mSecondsBetween, 2209161600.0);
  EXPECT_EQ(epoch.mDayNumber1970, 2440588);
}

TEST(TimeDateTest, SetsAndSplitsDates) {
  struct Case {
    int month, day, year;
    double seconds;
  };
  // Seconds count from midnight UTC on 1 January 1970, so dates before 1970 are negative.
  // 4294944000 lies above the signed 32-bit maximum and 253402214400 far beyond it, so the field
  // must hold values past 32 bits.
  const Case cases[] = {
      {1, 1, 1970, 0},           {2, 29, 2000, 951782400},     {1, 1, 2000, 946684800},
      {2, 7, 2106, 4294944000},  {12, 31, 9999, 253402214400}, {12, 31, 1969, -86400},  // before 1970: no wrap
      {12, 30, 1899, -2209161600}, {3, 1, 1600, -11670912000}, {3, 1, 100, -59006361600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day));
    // The constructor takes seconds and a UTC offset. The offset of 123 is one that SetDate must
    // leave unchanged.
    TimeDate t(0, 123);
    t.SetDate(c.month, c.day, c.year);
    EXPECT_EQ(t.Seconds(), c.seconds);
    EXPECT_EQ(t.UtcOffset(), 123);  // the offset is left alone
    int month = 0, day = 0, year = 0;
    t.SplitDate(month, day, year, false);
    EXPECT_EQ(month, c.month);
    EXPECT_EQ(day, c.day);
    EXPECT_EQ(year, c.year);
  }
  // Every day of five centuries goes there and back.
  int failures = 0;
  for (int year = 1800; year < 2300; ++year) {
    for (int month = 1; month <= 12; ++month) {
      // day counts up until IsValidDate fails, so each month stops at its real last day, for
      // example 28 in February 1900 and 29 in February 2000.
      for (int day = 1; TimeDate::IsValidDate(month, day, year); ++day) {
        TimeDate t;
        t.SetDate(month, day, year);
        int m = 0, d = 0, y = 0;
        t.SplitDate(m, d, y, false);
        // Counts mismatches instead of asserting each day, so a broken conversion gives one
        // failure rather than thousands.
        failures += (m != month || d != day || y != year);
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(TimeDateTest, RejectedDateLeavesTheTimeNotSet) {
  // Starts from a valid time, so the check shows that a rejected date marks the time as not set
  // instead of keeping the old value.
  TimeDate t(5, 0);
  t.SetDate(2, 29, 1900);
  EXPECT_FALSE(t.IsValid());
  t.SetDateTime(13, 1, 2000, 1, 2, 3, 0);
  EXPECT_FALSE(t.IsValid());
  EXPECT_TRUE(TimeDate().IsValid());
  EXPECT_FALSE(TimeDate::NotSet().IsValid());
}

TEST(TimeDateTest, SplitsTimesIncludingBefore1970) {
  struct Case {
    double seconds;
    int month, day, year, hours, minutes;
    double secs;
  };
  // Splitting rounds down. So -86400.5 is two days before 1970 plus 86399.5 seconds, which is 30
  // December 1969 at 23:59:59.5.
  const Case cases[] = {
      {0, 1, 1, 1970, 0, 0, 0},
      {3661.5, 1, 1, 1970, 1, 1, 1.5},
      {86399.75, 1, 1, 1970, 23, 59, 59.75},
      {-1, 12, 31, 1969, 23, 59, 59},
      {-86400.5, 12, 30, 1969, 23, 59, 59.5},
      {951782400 + 45296, 2, 29, 2000, 12, 34, 56},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    const TimeDate t(c.seconds, 0);
    int month = 0, day = 0, year = 0, hours = 0, minutes = 0, whole = 0;
    double seconds = 0;
    t.SplitDate(month, day, year, false);
    t.SplitTime(hours, minutes, seconds, false);
    EXPECT_EQ(month, c.month);
    EXPECT_EQ(day, c.day);
    EXPECT_EQ(year, c.year);
    EXPECT_EQ(hours, c.hours);
    EXPECT_EQ(minutes, c.minutes);
    EXPECT_NEAR(seconds, c.secs, 1e-6);
    t.SplitTimeWhole(hours, minutes, whole, false);
    // SplitTimeWhole truncates the seconds, so 59.75 gives 59.
    EXPECT_EQ(whole, static_cast<int>(c.secs));
  }
  // The use-offset flag adds the offset.
  const TimeDate t(0, -3600);
  // With an offset of -3600, 0 + -3600 lands one hour before 1970, at 23:00 on 31 December 1969.
  int hours = 0, minutes = 0, seconds = 0, month = 0, day = 0, year = 0;
  t.SplitTimeWhole(hours, minutes, seconds, true);
  t.SplitDate(month, day, year, true);
  EXPECT_EQ(hours, 23);
  EXPECT_EQ(day, 31);
  EXPECT_EQ(year, 1969);
}

TEST(TimeDateTest, ValuesOutsideTheCalendarSplitToZeros) {
  // Infinite, NaN and huge values cannot be placed in the calendar. Every split field and
  // WholeHours must come out zero, overwriting the ones set below.
  for (const double v : {1e300, -1e300, std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(v);
    const TimeDate t(v, 0);
    int month = 1, day = 1, year = 1, hours = 1, minutes = 1;
    double seconds = 1;
    t.SplitDate(month, day, year, false);
    t.SplitTime(hours, minutes, seconds, false);
    EXPECT_EQ(month + day + year + hours + minutes, 0);
    EXPECT_EQ(seconds, 0);
    EXPECT_EQ(t.WholeHours(), 0u);
    EXPECT_FALSE(t.FormatDateTime(false, 2).empty());  // no crash, some text
  }
}

TEST(TimeDateTest, OleDatesFileTimesAndHours) {
  // OLE dates count days from 30 December 1899, so 1970 is day 25569. With the flag true, the
  // 86400-second offset adds one day.
  EXPECT_EQ(TimeDate(0, 0).ToOleDate(false), 25569.0);
  EXPECT_EQ(TimeDate(0, 86400).ToOleDate(true), 25570.0);
  EXPECT_EQ(TimeDate(0, 86400).ToOleDate(false), 25569.0);
  // 43200 seconds is half a day, hence the .5.
  EXPECT_EQ(TimeDate(43200, 0).ToOleDate(false), 25569.5);
  TimeDate t;
  t.SetDate(12, 30, 1899);
  EXPECT_EQ(t.ToOleDate(false), 0.0);
  t.SetDate(1, 1, 1900);
  // 1 January 1900 is two days after 30 December 1899.
  EXPECT_EQ(t.ToOleDate(false), 2.0);

  struct FileTimeCase {
    std::uint64_t count;
    double seconds;
  };
  // FILETIME ticks are 100 nanoseconds, so 10000000 ticks make one second. Count 0 is in 1601,
  // 11644473600 seconds before 1970, and 864000000000 ticks are one day.
  const FileTimeCase fileTimes[] = {
      {116444736000000000u, 0}, {116444736010000000u, 1}, {116444736000000000u + 5000000u, 0.5},
      {0, -11644473600.0},      {116444736000000000u - 864000000000u, -86400},
  };
  for (const FileTimeCase& c : fileTimes) {
    TimeDate ft(0, 7);
    // FILETIME takes the low 32 bits first, then the high ones.
    ft.FromFileTime(FILETIME{static_cast<std::uint32_t>(c.count), static_cast<std::uint32_t>(c.count >> 32)});
    EXPECT_EQ(ft.Seconds(), c.seconds) << c.count;
    EXPECT_EQ(ft.UtcOffset(), 7);
  }
  EXPECT_EQ(TimeDate(7200, 0).WholeHours(), 2u);
  // WholeHours truncates, so 7199.9 seconds, just under two hours, gives 1.
  EXPECT_EQ(TimeDate(7199.9, 0).WholeHours(), 1u);
}

TEST(TimeDateTest, SetsFromFields) {
  TimeDate t;
  t.SetDateTime(2, 29, 2000, 12, 34, 56.25, -3600);
  // 45296 is 12*3600 + 34*60 + 56.
  EXPECT_EQ(t.Seconds(), 951782400 + 45296.25);
  EXPECT_EQ(t.UtcOffset(), -3600);
  t.SetDayMonthYearTime(29, 2, 2000, 12, 34, 56);  // day first; offset back to 0
  EXPECT_EQ(t.Seconds(), 951782400 + 45296);
  EXPECT_EQ(t.UtcOffset(), 0);
  SYSTEMTIME st{};
  st.wYear = 2000;
  st.wMonth = 2;
  st.wDay = 29;
  st.wHour = 12;
  st.wMinute = 34;
  st.wSecond = 56;
  st.wMilliseconds = 500;
  TimeDate s(0, 9);
  // The milliseconds add 0.5 seconds, and the offset of 9 set at construction stays.
  s.SetFromSystemTime(st);
  EXPECT_EQ(s.Seconds(), 951782400 + 45296.5);
  EXPECT_EQ(s.UtcOffset(), 9);
}

// Builds a time from fields given day first, with the offset at 0 as SetDayMonthYearTime sets it.
TimeDate At(int day, int month, int year, int hours, int minutes, int seconds) {
  TimeDate t;
  t.SetDayMonthYearTime(day, month, year, hours, minutes, seconds);
  return t;
}

TEST(TimeDateTest, FixedLayouts) {
  const TimeDate t = At(29, 2, 2000, 13, 45, 7);
  // A NotSet time formats as a mask of the layout's width, which is checked against placeholders
  // below.
  const TimeDate unset = TimeDate::NotSet();
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
    std::string placeholder;  // empty: the layout has none
  };
  const Case cases[] = {
      {"DayHourMinute", t.FormatDayHourMinute(), "291345", unset.FormatDayHourMinute()},
      {"DayMonth", t.FormatDayMonth(), "2902", ""},
      {"DayMonthYear", t.FormatDayMonthYear(), "29022000", unset.FormatDayMonthYear()},
      {"Hour", t.FormatHour(), "13", ""},
      {"HourMinute", t.FormatHourMinute(), "1345", unset.FormatHourMinute()},
      {"HourMinuteSecond", t.FormatHourMinuteSecond(), "134507", unset.FormatHourMinuteSecond()},
      {"Minute", t.FormatMinute(), "45", ""},
      {"MonthDay", t.FormatMonthDay(), "0229", ""},
      {"Second", t.FormatSecond(), "07", ""},
      {"Year2", t.FormatYear2(), "00", ""},
      {"Year4", t.FormatYear4(), "2000", ""},
      {"ShortStamp", t.FormatShortStamp(), "0002291345", unset.FormatShortStamp()},
      {"Stamp", t.FormatStamp(), "20000229134507", unset.FormatStamp()},
      {"StampSeparated", t.FormatStampSeparated('-', ' ', ':'), "2000-02-29 13:45:07",
       unset.FormatStampSeparated('-', ' ', ':')},
      {"StampSeparated/", t.FormatStampSeparated('/', 'T', '.'), "2000/02/29T13.45.07",
       unset.FormatStampSeparated('/', 'T', '.')},
      {"SlashStamp", t.FormatSlashStamp(), "29/02/2000, 13:45:07", ""},
  };
  // One entry per case in the same order, since the loop indexes it with i. Most masks use '#' per
  // digit; DayHourMinute uses dashes, and the separated stamps use dashes whatever separators are
  // passed.
  const std::string placeholders[] = {"------", "", "########", "", "####", "######", "", "", "", "", "",
                                      "##########", "##############", "####-##-##-##-##-##",
                                      "####-##-##-##-##-##", ""};
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.text, c.expected);
    EXPECT_EQ(c.placeholder, placeholders[i++]);
  }
  const auto parts = t.FormatTimeParts();
  EXPECT_EQ(parts[0], "13");
  EXPECT_EQ(parts[1], "45");
  EXPECT_EQ(parts[2], "07");
  // FormatYear2 keeps the leading zero, so 2009 gives 09.
  EXPECT_EQ(At(1, 1, 2009, 0, 0, 0).FormatYear2(), "09");
}

TEST(TimeDateTest, FormatDateTime) {
  TimeDate t;
  t.SetDateTime(1, 1, 1970, 0, 0, 7, 0);
  EXPECT_EQ(t.FormatDateTime(false, 2), "1970-01-01 00:00:7.00");  // seconds not zero-filled
  t.SetDateTime(1, 1, 1970, 0, 0, 7.9, -3600);
  EXPECT_EQ(t.FormatDateTime(false, 2), "1970-01-01 00:00:7.00");  // the fraction is dropped
  EXPECT_EQ(t.FormatDateTime(true, 2), "1969-12-31 23:00:7.00");
  EXPECT_EQ(t.FormatDateTime(false, 0), "1970-01-01 00:00:7");
  // With precision 3 the fraction has three zeros even for whole seconds.
  EXPECT_EQ(At(31, 12, 2024, 23, 59, 59).FormatDateTime(false, 3), "2024-12-31 23:59:59.000");
  EXPECT_EQ(At(1, 1, 2024, 0, 0, 0).FormatDateTime(false, 1), "2024-01-01 00:00:0.0");
}

// Saves the process-wide TimeSettings on entry and restores them on exit, so m24Hour changes made
// by a test do not reach later tests.
class TimeSettingsScope {
 public:
  TimeSettingsScope() : mSaved(TimeSettings::Get()) {}
  ~TimeSettingsScope() { TimeSettings::Get() = mSaved; }

 private:
  TimeSettings mSaved;
};

TEST(TimeDateTest, FormatTimeOfDay) {
  TimeSettingsScope restore;
  struct Case {
    TimeDate time;
    int precision, mode;
    bool twentyFourHour;
    const char* expected;
  };
  // The two mode-8 cases differ only in m24Hour and give 13:45:07 and 1:45:07 PM, so that mode
  // follows the setting. Mode 1 gives the 12-hour form with m24Hour set, with midnight as 12 AM
  // and noon as 12 PM.
  const Case cases[] = {
      {At(1, 1, 2000, 13, 45, 7), 0, 0, true, "13:45:07 "},
      {At(1, 1, 2000, 13, 45, 7), 2, 1, true, "1:45:07.00 PM"},
      {At(1, 1, 2000, 13, 45, 7), 0, 8, true, "13:45:07 "},
      {At(1, 1, 2000, 13, 45, 7), 0, 8, false, "1:45:07 PM"},
      {At(1, 1, 2000, 0, 5, 30), 0, 1, true, "12:05:30 AM"},
      {At(1, 1, 2000, 12, 0, 0), 0, 1, true, "12:00:00 PM"},
      {At(1, 1, 2000, 11, 59, 10), 1, 1, true, "11:59:10.0 AM"},
      {At(3, 1, 1970, 1, 0, 0), 0, 16, true, "49:00:00 "},  // hours since 1970, no wrap
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    TimeSettings::Get().m24Hour = c.twentyFourHour;
    EXPECT_EQ(c.time.FormatTimeOfDay(c.precision, false, c.mode), c.expected);
  }
  // With every setting empty, as a system that never fills them gives: no separators, no designator.
  TimeSettings::Get() = TimeSettings{"", "", "", "", false};
  // With m24Hour false, 13 becomes 1. With empty separators and designator the parts join as 1, 45
  // and 07, followed by the trailing space.
  EXPECT_EQ(At(1, 1, 2000, 13, 45, 7).FormatTimeOfDay(0, false, 8), "14507 ");
}

TEST(TimeDateTest, LocaleDateTimeJoinsDateAndTimeOfDay) {
  const TimeDate t = At(29, 2, 2000, 13, 45, 7);
  const std::string date = t.FormatLocaleDate(false);
  EXPECT_FALSE(date.empty());
  EXPECT_NE(date.find("29"), std::string::npos);
  // The locale date-time is the locale date, one space, and the mode-8 time of day with no
  // fraction digits.
  EXPECT_EQ(t.FormatLocaleDateTime(false, 0), date + " " + t.FormatTimeOfDay(0, false, 8));
}

class TimeZoneScope {
 public:
  // Saves any existing TZ value, sets the new zone and calls tzset so the C library rereads it.
  // The destructor restores or unsets TZ and calls tzset again.
  explicit TimeZoneScope(const char* zone) {
    const char* old = std::getenv("TZ");
    mHadZone = old != nullptr;
    if (mHadZone) mOld = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TimeZoneScope() {
    if (mHadZone) {
      setenv("TZ", mOld.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool mHadZone = false;
  std::string mOld;
};

TEST(TimeDateTest, ClocksAgreeWithTheSystem) {
  TimeZoneScope zone("XYZ-2");  // two hours east of UTC
  // Reads the system clock first, so every later reading must fall within two seconds of it.
  const double before = static_cast<double>(std::time(nullptr));
  const TimeDate utc = TimeDate::NowUtc();
  const TimeDate local = TimeDate::Now();
  EXPECT_EQ(utc.UtcOffset(), 0);
  EXPECT_NEAR(utc.Seconds(), before, 2.0);
  // In this zone the local clock runs 7200 seconds ahead of UTC.
  EXPECT_NEAR(local.Seconds() - utc.Seconds(), 7200, 2.0);

  TimeDate withOffset;
  withOffset.SetNowWithUtcOffset();
  // Seconds holds local time and UtcOffset holds the amount that brings it back to UTC, -7200
  // here, which the next check adds.
  EXPECT_DOUBLE_EQ(withOffset.UtcOffset(), -7200);  // one reading of the clock: exact
  EXPECT_NEAR(withOffset.Seconds() + withOffset.UtcOffset(), before, 2.0);

  TimeDate calendar(0, 5);
  // Reads the calendar clock in whole local seconds and keeps the offset of 5 set at construction.
  calendar.SetFromCalendarLocal();
  EXPECT_NEAR(calendar.Seconds(), before + 7200, 2.0);
  EXPECT_EQ(calendar.Seconds(), std::floor(calendar.Seconds()));  // whole seconds
  EXPECT_EQ(calendar.UtcOffset(), 5);
  calendar.SetFromCalendarUtc();
  EXPECT_NEAR(calendar.Seconds(), before, 2.0);
}

TEST(TimeDateTest, TextIgnoresTheProcessLocale) {
  rw::test::CommaLocaleScope locale;
  // Skips rather than fails where the system cannot build a decimal-comma locale.
  if (!locale.Active()) GTEST_SKIP() << "no locale with a decimal comma can be made here";
  TimeDate t;
  t.SetDateTime(1, 1, 1970, 0, 0, 7, 0);
  // The expected text still uses a decimal point under the comma locale.
  EXPECT_EQ(t.FormatDateTime(false, 2), "1970-01-01 00:00:7.00");
  EXPECT_EQ(t.FormatTimeOfDay(2, false, 0), "0:00:07.00 ");
}

}  // namespace
