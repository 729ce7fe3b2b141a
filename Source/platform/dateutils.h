// Calendar records and the day-count time values, as far as the library converts them.
#pragma once

#include "rtl.h"

namespace VQ_API vq {

// Eight unsigned 16-bit fields; day of week 0 = Sunday.
struct SYSTEMTIME {
  Word wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
  bool operator==(const SYSTEMTIME&) const = default;
};

// Days since 30 December 1899; the fraction is the time of day. A type of its own (not a
// double alias) so that overloads taking a time and a floating-point number stay distinct;
// it converts to and from double.
struct TDateTime {
  double fValue = 0;
  constexpr TDateTime() noexcept = default;
  constexpr TDateTime(double aValue) noexcept : fValue(aValue) {}
  constexpr operator double() const noexcept { return fValue; }
};

// Raises EConvertError "Invalid argument to date encode" or "... time encode" for a date or
// time that does not exist.
TDateTime EncodeDate(Word aYear, Word aMonth, Word aDay);
TDateTime EncodeTime(Word aHour, Word aMinute, Word aSecond, Word aMSec);
TDateTime SystemTimeToDateTime(const SYSTEMTIME& aTime);
// Rounds to the millisecond; day of week filled in. A value outside the years 1 to 9999
// (or NaN) raises EConvertError "Invalid date and time value".
void DateTimeToSystemTime(TDateTime aValue, SYSTEMTIME& aTime);
SYSTEMTIME DateTimeToSystemTime(TDateTime aValue);
bool IsLeapYear(Word aYear) noexcept;

}  // namespace vq
