// A date-and-time value: seconds on a 1970-based scale with an offset to UTC, calendar conversion
// through Julian day numbers (proleptic Gregorian calendar) and a family of fixed text layouts.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>

// The Windows clock records that the time setters take.
struct FILETIME {
  std::uint32_t dwLowDateTime;
  std::uint32_t dwHighDateTime;
};

struct SYSTEMTIME {
  std::uint16_t wYear;
  std::uint16_t wMonth;
  std::uint16_t wDayOfWeek;
  std::uint16_t wDay;
  std::uint16_t wHour;
  std::uint16_t wMinute;
  std::uint16_t wSecond;
  std::uint16_t wMilliseconds;
};

// Texts the formatters and the engineering-number parser read. They are fixed, not taken from the
// process locale, so stored and logged numbers and times read the same everywhere.
struct TimeSettings {
  std::string mDecimalSeparator = ".";
  std::string mTimeSeparator = ":";
  std::string mAmDesignator = "AM";
  std::string mPmDesignator = "PM";
  bool m24Hour = true;

  // The process-wide record.
  static TimeSettings& Get();
};

// The constants of the 1970 epoch, computed once while the program loads.
struct TimeDateEpoch {
  FILETIME mEpoch1970;           // 1970-01-01 00:00
  FILETIME mEpoch1899;           // 1899-12-30 00:00, day 0 of OLE automation dates
  double mSecondsBetween;        // 2209161600: 25569 days
  std::int64_t mDayNumber1970;   // 2440588

  static const TimeDateEpoch& Get();
};

class TimeDate {
 public:
  TimeDate() = default;
  TimeDate(double seconds, double utcOffset) : mSeconds(seconds), mUtcOffset(utcOffset) {}

  // A value that is not set (IsValid false).
  static TimeDate NotSet() { return TimeDate(std::numeric_limits<double>::infinity(), 0.0); }

  // The time now on the local wall clock and on the UTC clock, with offset 0.
  static TimeDate Now();
  static TimeDate NowUtc();

  // Setting.
  void SetFromLocalClock();
  void SetFromUtcClock();
  void SetNowWithUtcOffset();
  void SetFromSystemTime(const SYSTEMTIME& st);
  // A date that DayNumber rejects leaves the value not set (IsValid false).
  void SetDate(int month, int day, int year);
  void SetDateTime(int month, int day, int year, int hours, int minutes, double seconds, double utcOffset);
  void SetDayMonthYearTime(int day, int month, int year, int hours, int minutes, int seconds);
  // Throw std::runtime_error when the C runtime cannot break the calendar time into fields.
  void SetFromCalendarLocal();
  void SetFromCalendarUtc();
  void FromFileTime(const FILETIME& ft);

  // Reading.
  double Seconds() const { return mSeconds; }
  double UtcOffset() const { return mUtcOffset; }
  bool IsValid() const { return mSeconds != std::numeric_limits<double>::infinity(); }
  std::uint32_t WholeHours() const;
  double ToOleDate(bool useOffset) const;
  // A value too far from 1970 to name a calendar day (or not set) gives 0, 0, 0.
  void SplitDate(int& month, int& day, int& year, bool useOffset) const;
  void SplitTime(int& hours, int& minutes, double& seconds, bool useOffset) const;
  void SplitTimeWhole(int& hours, int& minutes, int& seconds, bool useOffset) const;

  // Calendar operations. DayNumber gives the Julian day number, or 0 for a year below 100 or an
  // invalid date.
  static std::int64_t DayNumber(int month, int day, int year);
  static bool IsValidDate(int month, int day, int year);
  static bool IsLeapYear(int year);
  static bool IsValidMonth(int month) { return month >= 1 && month <= 12; }
  // The English month name; empty text for a number outside 1..12.
  static std::string MonthName(int month);

  // Text. Fields are zero-filled to two digits (the year to four) and written without separators
  // unless named; seconds are whole seconds. Layouts with a placeholder give it for a time that
  // is not set. Only the layouts with a useOffset flag add the UTC offset.
  //   "YYYY-MM-DD hh:mm:" then the whole seconds with `precision` decimals, not zero-filled.
  std::string FormatDateTime(bool useOffset, int precision) const;
  std::string FormatDayHourMinute() const;     // DDhhmm, "------"
  std::string FormatDayMonth() const;          // DDMM
  std::string FormatDayMonthYear() const;      // DDMMYYYY, "########"
  std::string FormatHour() const;              // hh
  std::string FormatHourMinute() const;        // hhmm, "####"
  std::array<std::string, 3> FormatTimeParts() const;  // hh, mm, ss
  std::string FormatHourMinuteSecond() const;  // hhmmss, "######"
  std::string FormatMinute() const;            // mm
  std::string FormatMonthDay() const;          // MMDD
  std::string FormatSecond() const;            // ss
  std::string FormatYear2() const;             // YY (the year modulo 100)
  std::string FormatYear4() const;             // YYYY
  std::string FormatShortStamp() const;        // YYMMDDhhmm, "##########"
  std::string FormatStamp() const;             // YYYYMMDDhhmmss, "##############"
  // YYYY-MM-DD hh:mm:ss with the given separators, "####-##-##-##-##-##".
  std::string FormatStampSeparated(char dateSeparator, char dateTimeSeparator, char timeSeparator) const;
  std::string FormatSlashStamp() const;        // DD/MM/YYYY, hh:mm:ss
  // The short date in the user's time locale (LC_TIME from the environment, not the process
  // locale); MM/DD/YY when that cannot be formatted.
  std::string FormatLocaleDate(bool useOffset) const;
  // FormatLocaleDate, a blank, and FormatTimeOfDay in mode 8.
  std::string FormatLocaleDateTime(bool useOffset, int precision) const;
  // Hours (not padded), separator, minutes, separator, seconds (two digits before the point, with
  // `precision` decimals), a blank, and on a twelve-hour clock the AM or PM designator.
  // Mode 1: twelve-hour clock; mode 8: twelve-hour unless TimeSettings says 24 hours; any other
  // mode: 24 hours. Mode bit 16: the hours count from 1970 without the 24-hour wrap.
  std::string FormatTimeOfDay(int precision, bool useOffset, int mode) const;

  bool operator==(const TimeDate&) const = default;

 private:
  double Value(bool useOffset) const { return useOffset ? mSeconds + mUtcOffset : mSeconds; }

  double mSeconds = 0.0;    // seconds since 1970-01-01 00:00 on the clock that set it; +inf: not set
  double mUtcOffset = 0.0;  // seconds to add to mSeconds to get UTC
};
