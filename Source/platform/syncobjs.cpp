/*
 * Builds events, a mutex that can be abandoned, and a multi-reader lock on std::mutex and
 * std::condition_variable. A wait on events puts a tWaiter on the caller's stack, registers it
 * with the events in turn, sleeps, and unregisters before returning; Set walks those registrations
 * and records which index fired. TMREWSync keeps one record per reading thread plus a writer and
 * its depth, guarded by fLock, and wakes waiters to test their conditions again.
 */
#include "syncobjs.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>

namespace vq {

void RaiseLastOSError(int aErrorCode) {
  throw EOSError(Format("System error %d: %s", aErrorCode, std::system_category().message(aErrorCode)));
}

// ---------------------------------------------------------------------------------------
// tEvent

void tEvent::Set() noexcept {
  std::lock_guard g(fLock);
  fState = true;
  // Lock order is always event, then waiter; a waiter never holds its own lock while
  // taking an event's, and it leaves only after unregistering under that event's lock.
  for (const tRegistration& r : fWaiters) {
    std::lock_guard w(r.fWaiter->fLock);
    // Keeps the lowest index: if event 3 fired first and event 1 follows before the waiter wakes,
    // fFired goes from 3 to 1. Reset leaves fFired alone, so the wake-up is not lost.
    if (r.fWaiter->fFired < 0 || r.fIndex < r.fWaiter->fFired) r.fWaiter->fFired = r.fIndex;
    r.fWaiter->fWake.notify_one();
  }
}

void tEvent::Reset() noexcept {
  std::lock_guard g(fLock);
  fState = false;
}

bool tEvent::IsSet() const noexcept {
  std::lock_guard g(fLock);
  return fState;
}

tWaitResult tEvent::WaitFor(uint32_t aTimeoutMs) noexcept {
  tEvent* self = this;
  int32_t index;
  return WaitForAny(std::span<tEvent* const>(&self, 1), aTimeoutMs, index);
}

tWaitResult WaitForAny(std::span<tEvent* const> aEvents, uint32_t aTimeoutMs, int32_t& aIndex) noexcept {
  aIndex = -1;
  detail::tWaiter waiter;
  size_t registered = 0;
  int32_t found = -1;
  bool failed = false;
  for (size_t i = 0; i < aEvents.size(); ++i) {
    // The state test and the registration share one hold of the event's lock, so a Set comes
    // either before, and is seen here, or after, and finds the waiter.
    std::lock_guard g(aEvents[i]->fLock);
    if (aEvents[i]->fState) {
      found = static_cast<int32_t>(i);
      break;
    }
    try {
      aEvents[i]->fWaiters.push_back({&waiter, static_cast<int32_t>(i)});
    } catch (const std::bad_alloc&) {
      failed = true;
      break;
    }
    ++registered;
  }

  if (found < 0 && !failed && registered > 0) {
    std::unique_lock lock(waiter.fLock);
    auto fired = [&] { return waiter.fFired >= 0; };
    if (aTimeoutMs == cInfinite) waiter.fWake.wait(lock, fired);
    else waiter.fWake.wait_for(lock, std::chrono::milliseconds(aTimeoutMs), fired);
  }

  for (size_t i = 0; i < registered; ++i) {
    std::lock_guard g(aEvents[i]->fLock);
    auto& list = aEvents[i]->fWaiters;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const tEvent::tRegistration& r) { return r.fWaiter == &waiter; }),
               list.end());
  }
  // Unregistered everywhere: no Set can touch the waiter any more.
  if (found < 0) {
    // A Set may arrive between the time-out and the unregistering; it still counts as signalled,
    // and it also outranks a failed registration.
    std::lock_guard g(waiter.fLock);
    found = waiter.fFired;
  }
  if (found >= 0) {
    aIndex = found;
    return wrSignaled;
  }
  return failed ? wrError : wrTimeout;
}

// ---------------------------------------------------------------------------------------
// tMutex

tWaitResult tMutex::WaitFor(uint32_t aTimeoutMs) noexcept {
  std::unique_lock lock(fLock);
  auto available = [&] { return fState != msOwned; };
  if (aTimeoutMs == cInfinite) fChanged.wait(lock, available);
  else if (!fChanged.wait_for(lock, std::chrono::milliseconds(aTimeoutMs), available)) return wrTimeout;
  // Read before fState is overwritten, so an abandonment is reported to just one new owner.
  tWaitResult r = fState == msAbandoned ? wrAbandoned : wrSignaled;
  fState = msOwned;
  return r;
}

void tMutex::Release() noexcept {
  std::lock_guard g(fLock);
  fState = msFree;
  fChanged.notify_one();
}

void tMutex::Abandon() noexcept {
  std::lock_guard g(fLock);
  fState = msAbandoned;
  fChanged.notify_one();
}

// ---------------------------------------------------------------------------------------

bool SetThreadPriority(std::thread&, tThreadPriority) noexcept { return true; }
bool SetThreadPriority(tThreadPriority) noexcept { return true; }

void Sleep(uint32_t aMilliseconds) noexcept {
  if (aMilliseconds == 0) std::this_thread::yield();
  else std::this_thread::sleep_for(std::chrono::milliseconds(aMilliseconds));
}

}  // namespace vq

namespace vq {

// ---------------------------------------------------------------------------------------
// TMREWSync

TMREWSync::tRecord* TMREWSync::Find(std::thread::id aId) noexcept {
  for (tRecord& r : fRecords)
    if (r.fThread == aId) return &r;
  return nullptr;
}

bool TMREWSync::OthersRead(std::thread::id aId) const noexcept {
  for (const tRecord& r : fRecords)
    if (r.fThread != aId && r.fReads > 0 && !r.fSetAside) return true;
  return false;
}

void TMREWSync::BeginRead() {
  const std::thread::id me = std::this_thread::get_id();
  std::unique_lock g(fLock);
  if (tRecord* r = Find(me)) {
    // Already reading (or writing with reads inside): never wait, or a waiting writer
    // would block a thread it is itself waiting for.
    ++r->fReads;
    return;
  }
  // A thread that holds the write lock passes at once; it would otherwise wait for its own fWrites
  // to reach 0.
  if (fWriter != me)
    fChanged.wait(g, [&] { return fWrites == 0 && fWaitingWriters == 0; });
  fRecords.push_back({me, 1, false});
}

void TMREWSync::EndRead() {
  const std::thread::id me = std::this_thread::get_id();
  std::lock_guard g(fLock);
  tRecord* r = Find(me);
  VQ_ASSERT(r && r->fReads > 0, "TMREWSync: EndRead without BeginRead");
  if (--r->fReads == 0) {
    *r = fRecords.back();
    fRecords.pop_back();
    fChanged.notify_all();
  }
}

bool TMREWSync::BeginWrite() {
  const std::thread::id me = std::this_thread::get_id();
  std::unique_lock g(fLock);
  if (fWrites > 0 && fWriter == me) {
    ++fWrites;
    return true;
  }
  tRecord* r = Find(me);
  if (r) {
    r->fSetAside = true;
    fChanged.notify_all();
  }
  const uint64_t serial = fWriteSerial;
  // Counted before waiting, so that threads new to reading hold back and the current readers can
  // drain.
  ++fWaitingWriters;
  fChanged.wait(g, [&] { return fWrites == 0 && !OthersRead(me); });
  --fWaitingWriters;
  fWriter = me;
  fWrites = 1;
  ++fWriteSerial;
  // Looked up again because the wait releases fLock, and other threads may have moved or
  // reallocated the records meanwhile.
  if ((r = Find(me)) != nullptr) r->fSetAside = false;  // reads inside the write hold
  // Say two readers both ask to write at serial 7: the first makes it 8 and gets true, the second
  // makes it 9 and gets false, so what the second read earlier may be stale.
  return !r || fWriteSerial == serial + 1;
}

void TMREWSync::EndWrite() {
  std::lock_guard g(fLock);
  VQ_ASSERT(fWrites > 0 && fWriter == std::this_thread::get_id(), "TMREWSync: EndWrite without BeginWrite");
  if (--fWrites == 0) {
    fWriter = std::thread::id();
    // Readers and writers wait on one condition variable for different conditions, so waking a
    // single thread could pick one that cannot proceed.
    fChanged.notify_all();
  }
}

}  // namespace vq
