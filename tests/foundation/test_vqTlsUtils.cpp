// Time, counter and byte-order helpers, and the TLS random value.
#include <gtest/gtest.h>

#include <ctime>

#include "vqTlsUtils.h"

using namespace vq;

TEST(TlsUtils, ByteSwap) {
  EXPECT_EQ(ByteSwap(uint32_t{0x01020304}), 0x04030201u);
  EXPECT_EQ(ByteSwap(uint64_t{0x0102030405060708}), 0x0807060504030201ull);
}

TEST(TlsUtils, InterlockedSteps) {
  // The increment has to carry into the upper half, which fails if only 32 bits are updated. The
  // functions return the new value.
  int64_t big = 0xFFFFFFFF;
  EXPECT_EQ(InterlockedIncrement(big), int64_t{1} << 32);
  EXPECT_EQ(InterlockedDecrement(big), 0xFFFFFFFF);
  int32_t small = 0;
  EXPECT_EQ(InterlockedDecrement(small), -1);
  EXPECT_EQ(InterlockedIncrement(small), 0);
}

TEST(TlsUtils, UnixAndSystemTime) {
  // The third field is the day of the week. It is 0 here although that day was a Thursday, so the
  // conversion to Unix time ignores it.
  TSystemTime epoch{1970, 1, 0, 1, 0, 0, 0, 0};
  EXPECT_EQ(SystemTimeToUnixTime(epoch), 0u);
  TSystemTime billion{2001, 9, 0, 9, 1, 46, 40, 0};
  EXPECT_EQ(SystemTimeToUnixTime(billion), 1000000000u);
  TSystemTime t{};
  UnixTimeToSystemTime(1000000000, t);
  EXPECT_EQ(t.wYear, 2001);
  EXPECT_EQ(t.wMonth, 9);
  EXPECT_EQ(t.wDay, 9);
  EXPECT_EQ(t.wHour, 1);
  EXPECT_EQ(t.wMinute, 46);
  EXPECT_EQ(t.wSecond, 40);
  EXPECT_EQ(t.wMilliseconds, 0);
  EXPECT_EQ(t.wDayOfWeek, 0);  // a Sunday
  // Needs unsigned arithmetic: read as a signed number, this value would be -1 and fall before
  // 1970.
  UnixTimeToSystemTime(0xFFFFFFFFu, t);  // the last second of the 32-bit scale
  EXPECT_EQ(t.wYear, 2106);
  EXPECT_EQ(SystemTimeToUnixTime(t), 0xFFFFFFFFu);
  // Leap days round-trip.
  TSystemTime leap{2024, 2, 0, 29, 12, 0, 0, 0};
  uint32_t u = SystemTimeToUnixTime(leap);
  UnixTimeToSystemTime(u, t);
  EXPECT_EQ(t.wMonth, 2);
  EXPECT_EQ(t.wDay, 29);
  // Now, against the C library.
  uint32_t now = UnixTime();
  // The two clocks are read one after the other, so a small difference is allowed.
  EXPECT_LE(std::llabs(int64_t(now) - int64_t(std::time(nullptr))), 2);
}

TEST(TlsUtils, OffsetFromUTC) {
  tTimeZoneInformation z;
  // Bias counts minutes from local time to UTC, so the sign flips: -60 gives +1 hour, and the
  // daylight bias of -60 makes it +2.
  z.Bias = -60;
  z.StandardBias = 0;
  z.DaylightBias = -60;
  EXPECT_DOUBLE_EQ(OffsetFromTimeZone(tzsStandard, z), 1.0);
  EXPECT_DOUBLE_EQ(OffsetFromTimeZone(tzsDaylight, z), 2.0);
  EXPECT_DOUBLE_EQ(OffsetFromTimeZone(tzsUnknown, z), 1.0);
  EXPECT_DOUBLE_EQ(OffsetFromTimeZone(tzsInvalid, z), 0.0);
  // The local zone, against the C library.
  time_t t = std::time(nullptr);
  tm local{};
  localtime_r(&t, &local);
  EXPECT_DOUBLE_EQ(OffsetFromUTC(), local.tm_gmtoff / 3600.0);
}

TEST(TlsUtils, TimeStampCounter) {
  ASSERT_TRUE(GetHasTSC());
  int64_t a = GetTSC(), b = GetTSC();
  EXPECT_GE(b, a);
  uint32_t t0 = GetTickCount();
  // Unsigned subtraction stays correct even if the tick counter wraps between the two calls.
  EXPECT_LE(GetTickCount() - t0, 1000u);
}

TEST(TlsUtils, TlsRandom) {
  tRandom a{}, b{};
  uint32_t before = UnixTime();
  TLS_NewRandom(a);
  TLS_NewRandom(b);
  // The value starts with the time in seconds, high byte first. It must lie between clock readings
  // taken before and after; the 28 bytes behind it are random.
  uint32_t stamp = uint32_t(a.AsString[0]) << 24 | uint32_t(a.AsString[1]) << 16 | uint32_t(a.AsString[2]) << 8 |
                   a.AsString[3];
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, UnixTime());
  EXPECT_NE(std::memcmp(a.random_bytes, b.random_bytes, 28), 0);
}
