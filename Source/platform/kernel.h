// Kernel services of the platform that the library's public routines take or give: calendar
// and file time, the tick count and the local time zone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rtl.h"

namespace VQ_API vq {

// Calendar time as the library's time routines take it (UTC unless a routine says so).
struct TSystemTime {
  uint16_t wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};

// 100-nanosecond steps since 1601-01-01 00:00 UTC.
using TFileTime = int64_t;

// The current UTC time.
void GetSystemTime(TSystemTime& aTime) noexcept;
// False for a calendar time outside the representable range (month 13, day 0 ...).
bool SystemTimeToFileTime(const TSystemTime& aTime, TFileTime& aFileTime) noexcept;
// False for a negative file time. Fills the day of the week too (0 = Sunday).
bool FileTimeToSystemTime(TFileTime aFileTime, TSystemTime& aTime) noexcept;

// Milliseconds since an arbitrary start, wrapping at 2^32.
uint32_t GetTickCount() noexcept;

enum tTimeZoneState : uint8_t { tzsUnknown, tzsStandard, tzsDaylight, tzsInvalid };

// Biases in minutes west of UTC: local = UTC - (Bias + StandardBias or DaylightBias).
struct tTimeZoneInformation {
  int32_t Bias = 0;
  int32_t StandardBias = 0;
  int32_t DaylightBias = 0;
};

// The local zone now (from the C library's time-zone data): which of its two times is in
// force and the biases; tzsUnknown for a zone without daylight saving.
tTimeZoneState GetTimeZoneInformation(tTimeZoneInformation& aInfo) noexcept;

}  // namespace vq
