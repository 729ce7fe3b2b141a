// Kernel services the library needs beyond the C++ standard library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rtl.h"

namespace vq {

// Whether the module (shared object or executable) that contains aAddressInModule
// defines and exports the symbol aSymbol itself; dependencies of that module do not count.
bool ModuleExportsSymbol(const void* aAddressInModule, const char* aSymbol) noexcept;

}  // namespace vq

namespace vq {

// ---------------------------------------------------------------------------------------
// Time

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

// ---------------------------------------------------------------------------------------
// The operating system's random source

// Fills aBuf from getrandom (retried on EINTR and short reads), falling back to
// /dev/urandom. False when neither delivers; aBuf may then be partly overwritten.
bool SystemRandom(void* aBuf, size_t aCount) noexcept;

// ---------------------------------------------------------------------------------------
// Processes

// A number that changes in a child process after every fork(); generators compare it to
// tell that they were copied into another process.
uint32_t ForkGeneration() noexcept;

}  // namespace vq
