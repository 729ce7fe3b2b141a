// Module vqTlsUtils: the small platform helpers the library shares: the processor's
// time-stamp counter, Unix and system time, byte-order reversal, atomic counter steps and
// the TLS client or server random value.
#pragma once

#include <cstdint>

#include "kernel.h"
#include "rtl.h"
#include "vqSecUtils.h"

namespace VQ_API vq {

// The Random structure of TLS (RFC 5246, 7.4.1.2): the time in network byte order, then
// 28 random bytes; AsString views the same 32 bytes.
using tRandomString = uint8_t[32];
union tRandom {
  struct {
    uint32_t gmt_unix_time;  // stored big-endian
    uint8_t random_bytes[28];
  };
  tRandomString AsString;
};
static_assert(sizeof(tRandom) == 32);

// The date-time value (days since 1899-12-30) of 2050-01-01 00:00; exported, not read here.
inline constexpr double Jan1st2050 = 54789.0;

// The Windows file time of the Unix epoch.
inline constexpr int64_t cUnixEpochFileTime = 116444736000000000;

// Whether the processor has a time-stamp counter (CPUID function 1, EDX bit 4).
bool GetHasTSC() noexcept;
// The time-stamp counter.
int64_t GetTSC() noexcept;
uint32_t GetTickCount() noexcept;  // milliseconds; see kernel.h
// The local offset from UTC in hours, positive east of Greenwich.
double OffsetFromUTC() noexcept;
// The offset a zone's biases give in the given state (0 for tzsInvalid).
double OffsetFromTimeZone(tTimeZoneState aState, const tTimeZoneInformation& aInfo) noexcept;
// Seconds since 1970-01-01 00:00 UTC, now.
uint32_t UnixTime() noexcept;
uint32_t SystemTimeToUnixTime(const TSystemTime& aTime) noexcept;
void UnixTimeToSystemTime(uint32_t aTime, TSystemTime& aSystemTime) noexcept;

inline uint32_t ByteSwap(uint32_t a) noexcept { return __builtin_bswap32(a); }
inline uint64_t ByteSwap(uint64_t a) noexcept { return __builtin_bswap64(a); }

// The atomic counter steps InterlockedIncrement / InterlockedDecrement (32 and 64 bits)
// live with the byte utilities (vqDERUtils.h), which vqSecUtils.h brings in.

// The current time (big-endian) followed by 28 bytes of the shared random generator.
void TLS_NewRandom(tRandom& aRandom);

}  // namespace vq
