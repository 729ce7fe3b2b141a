// Events, waits and the mutex that reports an owner gone without releasing it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "syncobjs.h"

using namespace vq;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(Event, ManualReset) {
  tEvent e;
  EXPECT_FALSE(e.IsSet());
  EXPECT_EQ(e.WaitFor(0), wrTimeout);
  e.Set();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(e.WaitFor(0), wrSignaled) << "stays set for every waiter";
  e.Reset();
  EXPECT_EQ(e.WaitFor(0), wrTimeout);
  tEvent initially(true);
  EXPECT_EQ(initially.WaitFor(0), wrSignaled);
}

TEST(Event, TimeoutAndWakeUp) {
  tEvent e;
  auto t0 = Clock::now();
  EXPECT_EQ(e.WaitFor(30), wrTimeout);
  EXPECT_GE(Clock::now() - t0, 30ms);

  // Every thread waiting without limit is released by one Set.
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i)
    waiters.emplace_back([&] {
      if (e.WaitFor(cInfinite) == wrSignaled) ++woken;
    });
  std::this_thread::sleep_for(10ms);
  e.Set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken, 4);
}

TEST(Event, WaitForAny) {
  tEvent a, b, c;
  tEvent* all[] = {&a, &b, &c};
  int32_t index = 99;
  EXPECT_EQ(WaitForAny(all, 0, index), wrTimeout);
  EXPECT_EQ(index, -1);
  c.Set();
  b.Set();
  EXPECT_EQ(WaitForAny(all, 0, index), wrSignaled);
  EXPECT_EQ(index, 1) << "the lowest signalled one";
  b.Reset();
  c.Reset();

  std::thread setter([&] {
    std::this_thread::sleep_for(10ms);
    c.Set();
  });
  EXPECT_EQ(WaitForAny(all, cInfinite, index), wrSignaled);
  EXPECT_EQ(index, 2);
  setter.join();
}

// Two waiters on overlapping sets while others set and reset: every wait ends, none hangs.
TEST(Event, WaitForAnyUnderContention) {
  tEvent die, work;
  tEvent* pair[] = {&die, &work};
  std::atomic<int> served{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < 2; ++i)
    workers.emplace_back([&] {
      for (;;) {
        int32_t which;
        ASSERT_EQ(WaitForAny(pair, 10000, which), wrSignaled);
        if (which == 0) return;
        work.Reset();
        ++served;
      }
    });
  for (int i = 0; i < 2000; ++i) {
    work.Set();
    if (i % 100 == 0) std::this_thread::sleep_for(1ms);
  }
  die.Set();
  for (auto& t : workers) t.join();
  EXPECT_GT(served, 0);
}

TEST(Mutex, OwnershipAndAbandonment) {
  tMutex m;
  EXPECT_EQ(m.WaitFor(0), wrSignaled);
  std::thread([&] { EXPECT_EQ(m.WaitFor(20), wrTimeout) << "owned by another"; }).join();
  m.Release();
  std::thread([&] {
    EXPECT_EQ(m.WaitFor(0), wrSignaled);
    m.Abandon();  // ends holding it
  }).join();
  EXPECT_EQ(m.WaitFor(0), wrAbandoned);
  EXPECT_EQ(m.WaitFor(0), wrTimeout) << "acquired by the abandoned wait";
  std::thread releaser([&] {
    std::this_thread::sleep_for(10ms);
    m.Release();
  });
  std::thread([&] { EXPECT_EQ(m.WaitFor(cInfinite), wrSignaled); }).join();
  releaser.join();
}

TEST(SyncObjs, RaiseLastOSError) {
  try {
    RaiseLastOSError(12);
    FAIL();
  } catch (const EOSError& e) {
    EXPECT_EQ(e.Message().rfind("System error 12: ", 0), 0u) << e.Message();
  }
}
