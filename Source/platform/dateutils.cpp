#include "dateutils.h"

#include <cmath>

namespace vq {

namespace {

constexpr int64_t kMSecsPerDay = 86400000;

// Days from 1 January 1970 of a proleptic Gregorian date (any year).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) noexcept {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) noexcept {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

const int64_t kEpoch = DaysFromCivil(1899, 12, 30);

}  // namespace

bool IsLeapYear(Word y) noexcept { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

TDateTime EncodeDate(Word aYear, Word aMonth, Word aDay) {
  static const Word kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (aYear < 1 || aYear > 9999 || aMonth < 1 || aMonth > 12 || aDay < 1 ||
      aDay > kDays[aMonth - 1] + (aMonth == 2 && IsLeapYear(aYear)))
    throw EConvertError("Invalid argument to date encode");
  return static_cast<double>(DaysFromCivil(aYear, aMonth, aDay) - kEpoch);
}

TDateTime EncodeTime(Word aHour, Word aMinute, Word aSecond, Word aMSec) {
  if (aHour > 23 || aMinute > 59 || aSecond > 59 || aMSec > 999) throw EConvertError("Invalid argument to time encode");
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
