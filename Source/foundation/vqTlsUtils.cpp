/*
 * Turns zone biases into hour offsets and converts between system time and Unix seconds by way of
 * 100-nanosecond file times, beside a plain read of the processor's time-stamp counter.
 * TLS_NewRandom builds on the clock chain: UnixTime feeds the first four bytes of its value.
 */
#include "vqTlsUtils.h"

#include <cpuid.h>
#include <x86intrin.h>

#include "vqRandom.h"

namespace vq {

bool GetHasTSC() noexcept {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  return (d >> 4) & 1u;
}

int64_t GetTSC() noexcept { return static_cast<int64_t>(__rdtsc()); }

double OffsetFromTimeZone(tTimeZoneState aState, const tTimeZoneInformation& aInfo) noexcept {
  int32_t bias;
  switch (aState) {
    case tzsUnknown: bias = aInfo.Bias; break;
    case tzsStandard: bias = aInfo.Bias + aInfo.StandardBias; break;
    case tzsDaylight: bias = aInfo.Bias + aInfo.DaylightBias; break;
    default: bias = 0; break;
  }
  // Windows biases are minutes to add to local time to reach UTC, hence the minus: a bias of -60
  // gives 1.0.
  return -bias / 60.0;
}

double OffsetFromUTC() noexcept {
  tTimeZoneInformation info;
  tTimeZoneState state = GetTimeZoneInformation(info);
  return OffsetFromTimeZone(state, info);
}

uint32_t SystemTimeToUnixTime(const TSystemTime& aTime) noexcept {
  TFileTime ft = 0;
  SystemTimeToFileTime(aTime, ft);  // an invalid time counts as the file time 0
  // Ten million file-time steps make one second.
  return static_cast<uint32_t>((ft - cUnixEpochFileTime) / 10000000);
}

void UnixTimeToSystemTime(uint32_t aTime, TSystemTime& aSystemTime) noexcept {
  FileTimeToSystemTime(int64_t(aTime) * 10000000 + cUnixEpochFileTime, aSystemTime);
}

uint32_t UnixTime() noexcept {
  TSystemTime t;
  GetSystemTime(t);
  return SystemTimeToUnixTime(t);
}

void TLS_NewRandom(tRandom& aRandom) {
  aRandom.gmt_unix_time = ByteSwap(UnixTime());
  // 224 is the size of the 28-byte field in bits.
  RawRandom(aRandom.random_bytes, 224);
}

}  // namespace vq
