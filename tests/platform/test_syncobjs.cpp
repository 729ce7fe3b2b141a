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

// Exercises events, the wait on several events, the mutex and the read-write lock, with objects
// local to each test and threads joined before it ends. A limit of 0 polls, other limits are
// milliseconds, and cInfinite waits without limit. The sleeps only make it likely that another
// thread is already waiting; the expected results hold even if that thread starts late.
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
  // No index of three events can be 99, so the -1 below shows that a timeout writes the index too.
  int32_t index = 99;
  EXPECT_EQ(WaitForAny(all, 0, index), wrTimeout);
  EXPECT_EQ(index, -1);
  // Setting c before b separates the two possible rules: the first one set would give 2, the
  // lowest index gives 1.
  c.Set();
  b.Set();
  EXPECT_EQ(WaitForAny(all, 0, index), wrSignaled);
  EXPECT_EQ(index, 1) << "the lowest signalled one";
  // A wait leaves events set, so without these resets the next wait would return at once instead
  // of waiting for the setter.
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
        // The limit of 10 seconds turns a lost wake-up into a failed assertion instead of a hang.
        ASSERT_EQ(WaitForAny(pair, 10000, which), wrSignaled);
        // With both events set the lower index wins, so die at 0 stops a worker even while work is
        // still set.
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
  // One Set may wake both workers, and a Reset may swallow a later Set, so the count has no fixed
  // relation to the 2000 rounds.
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
  // The thread that already holds the mutex times out as well: a second wait by the owner is not
  // re-entrant.
  EXPECT_EQ(m.WaitFor(0), wrTimeout) << "acquired by the abandoned wait";
  // The main thread acquired the mutex, yet another thread releases it: Release is not bound to
  // the acquiring thread.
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
    // rfind with position 0 can match only at the start, which leaves the text after the prefix
    // free to vary by system.
    EXPECT_EQ(e.Message().rfind("System error 12: ", 0), 0u) << e.Message();
  }
}

TEST(MREWSync, ReentrantWriterAndReadsInsideWrites) {
  TMREWSync s;
  EXPECT_TRUE(s.BeginWrite());
  EXPECT_TRUE(s.BeginWrite());
  s.BeginRead();  // a writer may read
  s.EndRead();
  std::atomic<bool> read{false};
  std::thread reader([&] {
    s.BeginRead();
    read = true;
    s.EndRead();
  });
  // Two BeginWrite calls need two EndWrite calls; this one takes the holds from 2 to 1, so the
  // reader stays out.
  s.EndWrite();
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(read.load()) << "still held once";
  s.EndWrite();
  reader.join();
  EXPECT_TRUE(read.load());
}

TEST(MREWSync, ReadersShareAndAReaderMayTakeTheWriteHold) {
  TMREWSync s;
  s.BeginRead();
  s.BeginRead();  // re-entrant
  std::thread([&] {
    s.BeginRead();  // readers share
    s.EndRead();
  }).join();
  EXPECT_TRUE(s.BeginWrite());  // upgrade, nobody wrote in between
  s.EndWrite();
  s.EndRead();
  s.EndRead();

  // Two readers that both ask for the write hold do not block each other; the second
  // learns that another wrote in between.
  std::atomic<int> ready{0}, wrote{0}, clean{0};
  auto upgrade = [&] {
    s.BeginRead();
    // Neither thread goes on until both hold a read, so each asks for the write hold while the
    // other is a reader.
    ready.fetch_add(1);
    while (ready.load() < 2) std::this_thread::yield();
    // A false result still grants the hold and only warns that data read earlier may be stale, so
    // EndWrite follows in both cases.
    if (s.BeginWrite()) clean.fetch_add(1);
    wrote.fetch_add(1);
    s.EndWrite();
    s.EndRead();
  };
  std::thread a(upgrade), b(upgrade);
  a.join();
  b.join();
  EXPECT_EQ(wrote.load(), 2);
  EXPECT_EQ(clean.load(), 1);
}

TEST(MREWSync, WritersExcludeReadersAndGoFirst) {
  TMREWSync s;
  std::atomic<int> inside{0}, worst{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        // Each thread writes in 100 of its 300 rounds, shifted by its number: thread 0 at 0, 3, 6
        // and thread 1 at 2, 5, 8, so reads and writes meet.
        if ((i + t) % 3 == 0) {
          s.BeginWrite();
          // Writers count 100 and readers 1. A lone writer sees exactly 100, one beside a reader
          // 101, two writers 200; four readers reach only 4, so a reader that sees 100 or more has
          // met a writer.
          const int n = inside.fetch_add(100) + 100;
          if (n != 100) worst = n;
          inside.fetch_sub(100);
          s.EndWrite();
        } else {
          s.BeginRead();
          const int n = inside.fetch_add(1) + 1;
          if (n >= 100) worst = n;
          inside.fetch_sub(1);
          s.EndRead();
        }
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(worst.load(), 0);
}
