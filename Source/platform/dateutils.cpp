/*
 * Converts between calendar fields and a day count whose fraction is the time of day. Encoding
 * validates date and time separately, then joins them; decoding splits the value by the same sign
 * rule. One constant shifts between this count and the 1970-based day numbers.
 */
#include "dateutils.h"

#include <cmath>

#include "civil.h"

namespace vq {

namespace {

constexpr int64_t kMSecsPerDay = 86400000;

using civil::CivilFromDays;
using civil::DaysFromCivil;

// Comes to -25569, the 1970-based number of day 0.
const int64_t kEpoch = DaysFromCivil(1899, 12, 30);

}  // namespace

bool IsLeapYear(Word y) noexcept { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

TDateTime EncodeDate(Word aYear, Word aMonth, Word aDay) {
  static const Word kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is tested before it indexes kDays; a leap year adds 1 to February's 28.
  if (aYear < 1 || aYear > 9999 || aMonth < 1 || aMonth > 12 || aDay < 1 ||
      aDay > kDays[aMonth - 1] + (aMonth == 2 && IsLeapYear(aYear)))
    throw EConvertError("Invalid argument to date encode");
  return static_cast<double>(DaysFromCivil(aYear, aMonth, aDay) - kEpoch);
}

TDateTime EncodeTime(Word aHour, Word aMinute, Word aSecond, Word aMSec) {
  if (aHour > 23 || aMinute > 59 || aSecond > 59 || aMSec > 999) throw EConvertError("Invalid argument to time encode");
  // The integer count is at most 86399999, so the result stays below 1: 06:00 gives 21600000 /
  // 86400000 = 0.25.
  return static_cast<double>(((aHour * 60 + aMinute) * 60 + aSecond) * 1000 + aMSec) / kMSecsPerDay;
}

TDateTime SystemTimeToDateTime(const SYSTEMTIME& t) {
  TDateTime d = EncodeDate(t.wYear, t.wMonth, t.wDay);
  TDateTime f = EncodeTime(t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
  // Before the epoch the day count is negative while the time of day still counts forward.
  return d >= 0 ? d + f : d - f;
}

void DateTimeToSystemTime(TDateTime aValue, SYSTEMTIME& t) {
  // 1 January 0001 to 31 December 9999; NaN fails the test too.
  if (!(aValue > -693594.0 && aValue < 2958466.0)) throw EConvertError("Invalid date and time value");
  // -1.25 splits into day -1 and 0.25, which is 06:00 on 29 December 1899.
  double whole = std::trunc(aValue);
  int64_t days = static_cast<int64_t>(whole);
  int64_t ms = std::llround(std::fabs(aValue - whole) * kMSecsPerDay);
  if (ms >= kMSecsPerDay) {  // rounding reached midnight: the next day in the value's direction
    ms -= kMSecsPerDay;
    days += aValue < 0 ? -1 : 1;
  }
  int64_t y;
  unsigned m, d;
  CivilFromDays(days + kEpoch, y, m, d);
  t.wYear = static_cast<Word>(y);
  t.wMonth = static_cast<Word>(m);
  t.wDay = static_cast<Word>(d);
  int64_t dow = (days + kEpoch + 4) % 7;  // 1 January 1970 was a Thursday
  // The remainder keeps a negative sign: 27 December 1969 is day -5, which gives -1 and so 6,
  // Saturday.
  t.wDayOfWeek = static_cast<Word>(dow < 0 ? dow + 7 : dow);
  t.wHour = static_cast<Word>(ms / 3600000);
  t.wMinute = static_cast<Word>(ms / 60000 % 60);
  t.wSecond = static_cast<Word>(ms / 1000 % 60);
  t.wMilliseconds = static_cast<Word>(ms % 1000);
}

SYSTEMTIME DateTimeToSystemTime(TDateTime aValue) {
  SYSTEMTIME t{};
  DateTimeToSystemTime(aValue, t);
  return t;
}

}  // namespace vq
