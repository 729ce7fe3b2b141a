// Synchronization objects for the library's own threads: a manual-reset event, a mutex
// that knows when its owner ended without releasing it, waits with a time-out in
// milliseconds (on one event or on the first of several), sleeping and thread priority.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "rtl.h"

namespace VQ_API vq {

// No time limit.
inline constexpr uint32_t cInfinite = 0xFFFFFFFFu;

enum tWaitResult : uint8_t {
  wrSignaled,   // the object was signalled (a mutex: acquired)
  wrTimeout,    // the time ran out first
  wrAbandoned,  // a mutex acquired from an owner that ended without releasing it
  wrError,
};

// Raises EOSError for a system error code (errno or std::system_error's value).
[[noreturn]] void RaiseLastOSError(int aErrorCode);

namespace detail {
// One pending wait; the events it waits on point at it while it waits.
struct tWaiter {
  std::mutex fLock;
  std::condition_variable fWake;
  int32_t fFired = -1;  // lowest index of an event set while waiting
};
}  // namespace detail

// Manual-reset event: stays signalled from Set until Reset. A Set releases every thread
// waiting at that moment, even if a Reset follows at once.
class tEvent {
 public:
  explicit tEvent(bool aInitialState = false) noexcept : fState(aInitialState) {}
  tEvent(const tEvent&) = delete;
  tEvent& operator=(const tEvent&) = delete;
  ~tEvent() = default;  // nobody may still be waiting on it

  void Set() noexcept;
  void Reset() noexcept;
  bool IsSet() const noexcept;
  tWaitResult WaitFor(uint32_t aTimeoutMs) noexcept;

 private:
  struct tRegistration {
    detail::tWaiter* fWaiter;
    int32_t fIndex;
  };
  friend tWaitResult WaitForAny(std::span<tEvent* const>, uint32_t, int32_t&) noexcept;

  mutable std::mutex fLock;
  bool fState;
  std::vector<tRegistration> fWaiters;
};

// Waits until one of the events is signalled or the time runs out. On wrSignaled,
// aIndex is the position of the signalled event (the lowest one, if several are).
tWaitResult WaitForAny(std::span<tEvent* const> aEvents, uint32_t aTimeoutMs, int32_t& aIndex) noexcept;

// Non-recursive mutex that remembers an owner which ended without releasing it: the
// next WaitFor acquires it and answers wrAbandoned. Owners announce that with Abandon.
class tMutex {
 public:
  tMutex() noexcept = default;
  tMutex(const tMutex&) = delete;
  tMutex& operator=(const tMutex&) = delete;

  // wrSignaled or wrAbandoned: the caller now owns the mutex. wrTimeout: another owns it.
  tWaitResult WaitFor(uint32_t aTimeoutMs) noexcept;
  void Release() noexcept;
  // The owner is ending and leaves the mutex held.
  void Abandon() noexcept;

 private:
  enum tState : uint8_t { msFree, msOwned, msAbandoned };
  std::mutex fLock;
  std::condition_variable fChanged;
  tState fState = msFree;
};

enum tThreadPriority : uint8_t { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// Best effort; always true. Unprivileged threads under Linux's default scheduler have
// no priority levels, and the library only ever raised a priority to hurry a thread
// that is being stopped, which its die event does anyway.
bool SetThreadPriority(std::thread& aThread, tThreadPriority aPriority) noexcept;
bool SetThreadPriority(tThreadPriority aPriority) noexcept;  // the calling thread

// Suspends the calling thread; 0 only yields.
void Sleep(uint32_t aMilliseconds) noexcept;

}  // namespace vq

namespace VQ_API vq {

// Multi-reader, single-writer lock with per-thread records. Both holds are re-entrant: a
// thread may read again while it reads or writes, and write again while it writes. A thread
// that reads may take the write hold: its reads are set aside while it waits (so two such
// threads cannot block each other) and come back when it stops writing. Writers go first:
// a thread that holds nothing waits while a writer holds or waits.
class TMREWSync {
 public:
  TMREWSync() = default;
  TMREWSync(const TMREWSync&) = delete;
  TMREWSync& operator=(const TMREWSync&) = delete;

  void BeginRead();
  void EndRead();
  // True when no other thread wrote between the call and the hold (always true unless
  // the caller was reading and had to set its reads aside).
  bool BeginWrite();
  void EndWrite();

 private:
  struct tRecord {
    std::thread::id fThread;
    int32_t fReads = 0;
    bool fSetAside = false;
  };
  tRecord* Find(std::thread::id aId) noexcept;
  bool OthersRead(std::thread::id aId) const noexcept;

  std::mutex fLock;
  std::condition_variable fChanged;
  std::vector<tRecord> fRecords;  // threads with reads, few at a time
  std::thread::id fWriter;
  int32_t fWrites = 0;
  int32_t fWaitingWriters = 0;
  uint64_t fWriteSerial = 0;
};

}  // namespace vq
