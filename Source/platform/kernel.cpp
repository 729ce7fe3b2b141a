/*
 * Wraps Linux services for the library: symbol lookup within one module, clocks and time zone,
 * random bytes and fork detection. The current time is read as Unix seconds, turned into
 * 100-nanosecond ticks since 1601 and then split into calendar fields by the same routine that
 * serves callers. Random bytes come from the system call first and from the device for whatever is
 * still lacking. Fork detection rests on a counter that a handler advances in each child once the
 * first query has registered it.
 */
#include "kernel.h"

#include <dlfcn.h>

#include "civil.h"
#include "process.h"

namespace vq {

bool ModuleExportsSymbol(const void* aAddressInModule, const char* aSymbol) noexcept {
  Dl_info where{};
  if (!dladdr(aAddressInModule, &where) || !where.dli_fbase) return false;
  // RTLD_NOLOAD yields a handle only for a module already loaded, so the query never loads one;
  // the handle still holds a reference, which dlclose gives back.
  void* handle = where.dli_fname ? dlopen(where.dli_fname, RTLD_LAZY | RTLD_NOLOAD) : nullptr;
  // The executable is not registered under its path; its handle is dlopen(nullptr).
  if (!handle) handle = dlopen(nullptr, RTLD_LAZY);
  if (!handle) return false;
  void* sym = dlsym(handle, aSymbol);
  bool found = false;
  if (sym) {
    // dlsym also searches the module's dependencies: accept only a definition inside it.
    Dl_info def{};
    found = dladdr(sym, &def) && def.dli_fbase == where.dli_fbase;
  }
  dlclose(handle);
  return found;
}

}  // namespace vq

#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

namespace vq {

namespace {

constexpr int64_t cTicksPerSecond = 10000000;
// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t cDays1601To1970 = 134774;

using civil::CivilFromDays;
using civil::DaysFromCivil;

bool IsLeap(unsigned y) noexcept { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

void GetSystemTime(TSystemTime& aTime) noexcept {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  TFileTime ft = (static_cast<int64_t>(ts.tv_sec) + cDays1601To1970 * 86400) * cTicksPerSecond + ts.tv_nsec / 100;
  FileTimeToSystemTime(ft, aTime);
}

bool SystemTimeToFileTime(const TSystemTime& t, TFileTime& aFileTime) noexcept {
  static constexpr uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 30827 is the last full year whose tick count fits in int64_t. On failure aFileTime is left
  // unchanged.
  if (t.wYear < 1601 || t.wYear > 30827 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 || t.wHour > 23 ||
      t.wMinute > 59 || t.wSecond > 59 || t.wMilliseconds > 999)
    return false;
  unsigned dim = kDays[t.wMonth - 1] + (t.wMonth == 2 && IsLeap(t.wYear));
  if (t.wDay > dim) return false;
  int64_t days = DaysFromCivil(t.wYear, t.wMonth, t.wDay) + cDays1601To1970;
  int64_t secs = days * 86400 + t.wHour * 3600 + t.wMinute * 60 + t.wSecond;
  // A millisecond is 10000 ticks.
  aFileTime = secs * cTicksPerSecond + int64_t(t.wMilliseconds) * 10000;
  return true;
}

bool FileTimeToSystemTime(TFileTime aFileTime, TSystemTime& aTime) noexcept {
  // Negative ticks would give negative remainders below, so they are refused with aTime untouched.
  // The largest int64_t falls in year 30828, which fits the 16-bit field.
  if (aFileTime < 0) return false;
  int64_t secs = aFileTime / cTicksPerSecond;
  int64_t days = secs / 86400, rem = secs % 86400;
  int64_t y;
  unsigned m, d;
  CivilFromDays(days - cDays1601To1970, y, m, d);
  aTime.wYear = static_cast<uint16_t>(y);
  aTime.wMonth = static_cast<uint16_t>(m);
  aTime.wDay = static_cast<uint16_t>(d);
  aTime.wDayOfWeek = static_cast<uint16_t>((days + 1) % 7);  // 1601-01-01 was a Monday
  aTime.wHour = static_cast<uint16_t>(rem / 3600);
  aTime.wMinute = static_cast<uint16_t>(rem / 60 % 60);
  aTime.wSecond = static_cast<uint16_t>(rem % 60);
  aTime.wMilliseconds = static_cast<uint16_t>(aFileTime % cTicksPerSecond / 10000);
  return true;
}

uint32_t GetTickCount() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Wraps to 0 after 2^32 milliseconds, about 49.7 days, so intervals need unsigned 32-bit
  // subtraction.
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000);
}

tTimeZoneState GetTimeZoneInformation(tTimeZoneInformation& aInfo) noexcept {
  aInfo = {};
  time_t now = time(nullptr);
  tm local{};
  if (!localtime_r(&now, &local)) return tzsInvalid;
  // localtime_r sets the zone globals as tzset does.
  const int32_t total = static_cast<int32_t>(-local.tm_gmtoff / 60);  // minutes west now
  if (local.tm_isdst > 0) {
    // timezone holds the standard offset in seconds west. In a UTC+1 zone during summer time,
    // total is -120 and Bias -60, which leaves a DaylightBias of -60.
    aInfo.Bias = static_cast<int32_t>(::timezone / 60);
    aInfo.DaylightBias = total - aInfo.Bias;
    return tzsDaylight;
  }
  aInfo.Bias = total;
  if (local.tm_isdst < 0) return tzsInvalid;
  // daylight tells whether the zone has summer time rules at all, not whether they apply now.
  return ::daylight ? tzsStandard : tzsUnknown;
}

bool SystemRandom(void* aBuf, size_t aCount) noexcept {
  auto* p = static_cast<uint8_t*>(aBuf);
  size_t done = 0;
  while (done < aCount) {
    ssize_t n = getrandom(p + done, aCount - done, 0);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // ENOSYS and the like: try the device
  }
  if (done == aCount) return true;
  int fd;
  do fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  // Continues after the bytes getrandom already delivered. End of file or an error other than
  // EINTR ends the loop, and the short count then gives false.
  while (done < aCount) {
    ssize_t n = read(fd, p + done, aCount - done);
    if (n > 0) done += static_cast<size_t>(n);
    else if (n < 0 && errno == EINTR) continue;
    else break;
  }
  close(fd);
  return done == aCount;
}

namespace {
std::atomic<uint32_t> gForkGeneration{0};
// Runs in the child on its own copy of the counter, so the parent's number stays the same.
void AfterForkInChild() noexcept { gForkGeneration.fetch_add(1, std::memory_order_relaxed); }
}  // namespace

uint32_t ForkGeneration() noexcept {
  // Installed by the first caller, which is before any generator has state to protect.
  static const bool installed = pthread_atfork(nullptr, nullptr, AfterForkInChild) == 0;
  (void)installed;
  // Children inherit both count and handler: if the parent reads 0, its child reads 1 and a
  // grandchild 2.
  return gForkGeneration.load(std::memory_order_relaxed);
}

}  // namespace vq
