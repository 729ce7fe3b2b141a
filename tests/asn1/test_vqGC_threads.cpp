// Sweeps in a loop beside threads that create objects, write strong and weak fields, drop
// references and walk what they hold: with UseLocks off, with new instances suspended during
// marking, with UseLocks on under SuspendSweep / LockBeforeSweep, and with a block cache
// that allocations pop while sweeps refill it and ClearCache empties it. Nothing reachable may
// be collected (the walkers check every object they reach), no sweep may meet a collected
// object, and two quiet sweeps at the end reclaim everything. The in-place lock of values
// (tLightMREW): nesting, reading inside writing, readers that upgrade at the same time,
// and writers that exclude each other and the readers.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "vqGC.h"

using namespace vq;

namespace {

tGCManager* gManager = nullptr;
std::atomic<int32_t> gCreated{0}, gDestroyed{0}, gBadObjects{0};
constexpr uint32_t kAlive = 0xA11CE5ED;

struct iCNode : virtual iGCField {
  static constexpr TGUID IID = StringToGUID("{0B8F4C1D-2E61-4F7A-8C3B-5D9E0A1B2C31}");
  virtual uint32_t Magic() const noexcept = 0;
};
struct iCWeak : virtual iGCWeakField {
  static constexpr TGUID IID = StringToGUID("{0B8F4C1D-2E61-4F7A-8C3B-5D9E0A1B2C32}");
};

class tCNode : public tGCAbstractObject, public iCNode, public iCWeak {
  GC_FIELDS(tCNode, tGCAbstractObject, GC_FIELD(fA), GC_FIELD(fB), GC_FIELD(fW), GC_FIELD(fItems), GC_FIELD(fSlots))

 public:
  static tGCManager* GetManager() noexcept { return gManager; }
  uint32_t Magic() const noexcept override { return fMagic.load(std::memory_order_relaxed); }
  // Without UseLocks each object has its own lock; with it, none.
  void InitializeLock() override { fLock = std::make_unique<tGCMREW>(gManager, true, !gManager->UseLocks()); }
  void FinalizeLock() override { fLock.reset(); }
  void Lock() override { fLock->BeginRead(LockModes({lmField})); }
  void Unlock() override { fLock->EndRead(LockModes({lmField})); }

  template <class F>
  void Write(F aWrite) {
    tLockModes taken;
    fLock->BeginWrite(LockModes({lmField, lmLockAlways}), taken);
    try {
      aWrite();
    } catch (...) {
      fLock->EndWrite(taken);
      throw;
    }
    fLock->EndWrite(taken);
  }
  template <class F>
  void Read(F aRead) {
    Lock();
    aRead();
    Unlock();
  }

  tGCRef<iCNode> fA, fB;
  tGCRef<iCWeak> fW;
  std::vector<tGCRef<iCNode>> fItems;  // written only by the thread that made the node
  tGCRef<iCNode> fSlots[16];           // the shared exchange, written by every thread (locked)

 protected:
  tCNode() { gCreated.fetch_add(1); }
  ~tCNode() override {
    fMagic.store(0, std::memory_order_relaxed);
    gDestroyed.fetch_add(1);
  }

 private:
  std::atomic<uint32_t> fMagic{kAlive};
  std::unique_ptr<tGCMREW> fLock;
};

tCNode* C(iCNode* i) { return static_cast<tCNode*>(i->GetInstance()); }

void Check(iCNode* i) {
  if (i && i->Magic() != kAlive) gBadObjects.fetch_add(1);
}

enum tMode { mUnlocked, mSuspendNewInstance, mUseLocks, mCache };

// Runs until the sweeper has swept often enough beside it (within a bound).
void Mutator(uint64_t aSeed, tCNode* aShared, bool aBracket, const std::atomic<int>& aSweeps) {
  std::mt19937_64 rng(aSeed);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  std::vector<IPtr<iCNode>> roots;
  std::vector<IPtr<iCNode>> mine;  // nodes this thread made, for item writes; dropped in turn
  for (int iteration = 0; iteration < 400000 && (iteration < 20000 || aSweeps.load() < 40); ++iteration) {
    if (aBracket) gManager->SuspendSweep();
    const size_t op = pick(100);
    if (op < 15 || roots.size() < 2) {
      IPtr<iCNode> n(GCNew<tCNode>(gcamFirstAssignment));
      roots.push_back(n);
      if (mine.size() < 8) mine.push_back(n);
    } else if (op < 30) {
      tCNode* x = C(roots[pick(roots.size())].get());
      iCNode* y = roots[pick(roots.size())].get();
      const bool toA = pick(2) == 0;
      x->Write([&] { SafeAssignFieldInterface(toA ? x->fA : x->fB, y); });
    } else if (op < 36 && !mine.empty()) {
      tCNode* x = C(mine[pick(mine.size())].get());
      iCNode* y = roots[pick(roots.size())].get();
      x->Write([&] {
        if (x->fItems.size() > 6) x->fItems.clear();
        x->fItems.emplace_back();
        SafeAssignFieldInterface(x->fItems.back(), y);
      });
    } else if (op < 44) {
      tCNode* x = C(roots[pick(roots.size())].get());
      tCNode* y = C(roots[pick(roots.size())].get());
      gManager->SafeAssignWeakFieldInterface(x->fW, static_cast<iCWeak*>(y));
    } else if (op < 50) {
      // Created acquired, stored into a traced field, released.
      tCNode* x = C(roots[pick(roots.size())].get());
      tCNode* n = GCNew<tCNode>(gcamCreateAcquired);
      x->Write([&] { SafeAssignFieldInterface(x->fB, static_cast<iCNode*>(n)); });
      n->Release();
    } else if (op < 66) {
      roots[pick(roots.size())] = std::move(roots.back());
      roots.pop_back();
      if (!mine.empty() && pick(4) == 0) mine.erase(mine.begin() + static_cast<ptrdiff_t>(pick(mine.size())));
    } else if (op < 80) {
      // Walk strong links and one weak link from a root, checking everything met.
      IPtr<iCNode> cur = roots[pick(roots.size())];
      for (int step = 0; step < 6 && cur; ++step) {
        Check(cur.get());
        tCNode* c = C(cur.get());
        IPtr<iCWeak> w;
        if (gManager->SafeGetWeakField(c->fW, w)) Check(dynamic_cast<iCNode*>(w.get()));
        IPtr<iCNode> next;
        c->Read([&] { SafeGetFieldInterface(step % 2 ? c->fA : c->fB, next); });
        cur = next;
      }
      if (cur && roots.size() < 40) roots.push_back(cur);
    } else if (op < 90) {
      // Under the holder's lock, as every writer: a reader holds it between its read of a
      // slot and the count it takes, which an unlocked store could cut off.
      iCNode* y = roots[pick(roots.size())].get();
      const size_t slot = pick(16);
      aShared->Write([&] { SafeAssignFieldInterface(aShared->fSlots[slot], y); });
    } else {
      IPtr<iCNode> got;
      aShared->Read([&] { SafeGetFieldInterface(aShared->fSlots[pick(16)], got); });
      Check(got.get());
      if (got && roots.size() < 40) roots.push_back(got);
    }
    if (roots.size() > 40) roots.erase(roots.begin(), roots.begin() + 10);
    if (aBracket) gManager->ResumeSweep();
  }
  if (aBracket) gManager->SuspendSweep();
  roots.clear();
  mine.clear();
  if (aBracket) gManager->ResumeSweep();
}

void SweepOnce(bool aLocked, std::string& aError) {
  if (aLocked) gManager->LockBeforeSweep();
  try {
    gManager->Sweep();
  } catch (const std::exception& e) {
    if (aError.empty()) aError = e.what();
  }
  if (aLocked) gManager->UnlockAfterSweep();
}

class GCThreads : public ::testing::TestWithParam<tMode> {};

TEST_P(GCThreads, SweepsBesideMutatorsReclaimOnlyTheUnreachable) {
  const tMode mode = GetParam();
  gManager = new tGCManager;
  gCreated = 0;
  gDestroyed = 0;
  gBadObjects = 0;
  if (mode == mUseLocks) {
    ASSERT_TRUE(gManager->SetUseLocks(true));
  }
  if (mode == mSuspendNewInstance) gManager->SetSuspendNewInstanceDuringSweep(true);
  if (mode == mCache) gManager->SetCacheCapacity(500);  // pops race the sweep's refills and ClearCache
  const bool locked = mode == mUseLocks;
  const uint64_t seed = vqtest::TestSeed();
  std::printf("seed %llu\n", static_cast<unsigned long long>(seed));

  IPtr<iCNode> shared(GCNew<tCNode>(gcamFirstAssignment));
  std::atomic<bool> stop{false};
  std::string error;
  std::atomic<int> sweeps{0};
  std::thread sweeper([&] {
    while (!stop.load()) {
      SweepOnce(locked, error);
      if (++sweeps % 7 == 0 && mode == mCache) gManager->ClearCache();
      std::this_thread::sleep_for(std::chrono::microseconds(20));  // let the mutators in
    }
  });
  std::vector<std::thread> mutators;
  for (int t = 0; t < 4; ++t)
    mutators.emplace_back(Mutator, seed + static_cast<uint64_t>(t), C(shared.get()), locked, std::cref(sweeps));
  for (auto& m : mutators) m.join();
  stop = true;
  sweeper.join();

  EXPECT_EQ(error, "");
  EXPECT_EQ(gBadObjects.load(), 0);
  EXPECT_GT(sweeps.load(), 0);
  shared.reset();
  // With a cache the trigger skips sweeps while the blocks do not exceed the cached ones
  // plus the last survivors, so the quiet sweeps run without one.
  gManager->SetCacheCapacity(0);
  SweepOnce(locked, error);
  SweepOnce(locked, error);
  gManager->ClearCache();
  EXPECT_EQ(error, "");
  EXPECT_EQ(gManager->ObjectCount(), 0);
  EXPECT_EQ(gManager->LiveObjectCount(), 0);
  EXPECT_EQ(gDestroyed.load(), gCreated.load());
  std::printf("created %d, sweeps %d\n", gCreated.load(), sweeps.load());
  delete gManager;
  gManager = nullptr;
}

// The write barrier against a running sweep, the case that loses objects without it: each
// thread moves a small tree (x, with two children) back and forth between two held nodes,
// taking a counted reference, storing it into the other holder, clearing the first and
// dropping the count; stores outside a sweep leave no flag, so only the stores a sweep's
// marking may have missed keep their targets. Sweeps run back to back, so moves race every
// phase of them, their start included. Nothing moved may be collected, and afterwards one
// sweep takes every tree let go.
TEST(GCBarrier, StoreRacingASweepKeepsItsTarget) {
  gManager = new tGCManager;
  gCreated = 0;
  gDestroyed = 0;
  gBadObjects = 0;
  std::atomic<bool> stop{false};
  std::atomic<int> sweeps{0};
  std::string error;
  std::thread sweeper([&] {
    while (!stop.load()) {
      SweepOnce(false, error);
      sweeps.fetch_add(1);
    }
  });
  std::atomic<int32_t> lost{0};
  auto move = [&](int aThread) {
    IPtr<iCNode> holder[2] = {IPtr<iCNode>(GCNew<tCNode>(gcamFirstAssignment)), IPtr<iCNode>(GCNew<tCNode>(gcamFirstAssignment))};
    auto newTree = [&] {
      IPtr<iCNode> x(GCNew<tCNode>(gcamFirstAssignment));
      for (tGCRef<iCNode>* f : {&C(x.get())->fA, &C(x.get())->fB}) {
        IPtr<iCNode> child(GCNew<tCNode>(gcamFirstAssignment));
        C(x.get())->Write([&] { SafeAssignFieldInterface(*f, child); });
      }
      C(holder[0].get())->Write([&] { SafeAssignFieldInterface(C(holder[0].get())->fA, x); });
    };
    newTree();
    int at = 0;
    for (int i = 0; i < 200000 && (i < 20000 || sweeps.load() < 200); ++i) {
      tCNode* src = C(holder[at].get());
      tCNode* dst = C(holder[1 - at].get());
      IPtr<iCNode> x;
      src->Read([&] { SafeGetFieldInterface(src->fA, x); });
      if (!x) {
        lost.fetch_add(1);
        break;
      }
      dst->Write([&] { SafeAssignFieldInterface(dst->fA, x); });
      src->Write([&] { SafeAssignFieldInterface(src->fA, nullptr); });
      x.reset();
      at = 1 - at;
      // The tree is reachable only through the holder now: walk it.
      IPtr<iCNode> got, child;
      dst->Read([&] { SafeGetFieldInterface(dst->fA, got); });
      Check(got.get());
      if (got) {
        C(got.get())->Read([&] { SafeGetFieldInterface(i % 2 ? C(got.get())->fA : C(got.get())->fB, child); });
        Check(child.get());
      }
      if (i % 997 == aThread) {
        dst->Write([&] { SafeAssignFieldInterface(dst->fA, nullptr); });  // let the tree go
        at = 0;
        newTree();
      }
    }
  };
  std::atomic<int32_t> raised{0};
  auto mover = [&](int aThread) {
    try {
      move(aThread);
    } catch (const std::exception&) {
      raised.fetch_add(1);  // a collected object met ("Object has already been collected")
    }
  };
  std::vector<std::thread> movers;
  for (int t = 0; t < 4; ++t) movers.emplace_back(mover, t);
  for (auto& m : movers) m.join();
  stop = true;
  sweeper.join();
  EXPECT_EQ(error, "");
  EXPECT_EQ(lost.load(), 0);
  EXPECT_EQ(raised.load(), 0);
  EXPECT_EQ(gBadObjects.load(), 0);
  SweepOnce(false, error);  // every tree and holder was let go, and no sweep runs now
  EXPECT_EQ(error, "");
  EXPECT_EQ(gManager->ObjectCount(), 0);
  EXPECT_EQ(gDestroyed.load(), gCreated.load());
  std::printf("created %d, sweeps %d\n", gCreated.load(), sweeps.load());
  delete gManager;
  gManager = nullptr;
}

const char* const kModeNames[] = {"Unlocked", "SuspendNewInstance", "UseLocks", "Cache"};
INSTANTIATE_TEST_SUITE_P(Modes, GCThreads, ::testing::Values(mUnlocked, mSuspendNewInstance, mUseLocks, mCache),
                         [](const auto& i) { return std::string(kModeNames[i.param]); });

}  // namespace

namespace {

// Nesting on one thread: reads in reads, a write inside reads (the upgrade), reads and
// writes inside the write.
TEST(LightMREW, NestsOnOneThread) {
  tLightMREW l;
  l.BeginRead();
  l.BeginRead();
  l.BeginWrite();
  l.BeginRead();
  l.BeginWrite();
  l.EndWrite();
  l.EndRead();
  l.EndWrite();
  l.EndRead();
  l.EndRead();
  // Free again: another thread writes at once.
  std::thread([&] {
    l.BeginWrite();
    l.EndWrite();
  }).join();
}

// More read holds at once than the thread's inline list takes (deep trees hold one per
// level), released out of order: each lock is free afterwards.
TEST(LightMREW, ManyHoldsAtOnce) {
  constexpr int kLocks = 100;
  std::vector<tLightMREW> locks(kLocks);
  for (auto& l : locks) l.BeginRead();
  locks[kLocks / 2].BeginWrite();  // an upgrade deep in the list
  locks[kLocks / 2].EndWrite();
  for (int i = 0; i < kLocks; i += 2) locks[i].EndRead();
  for (int i = kLocks - 1; i > 0; i -= 2) locks[i].EndRead();
  std::thread([&] {
    for (auto& l : locks) {
      l.BeginWrite();
      l.EndWrite();
    }
  }).join();
}

// Readers that all upgrade while all read: the reads of those that wait are set aside, so
// each gets the write hold in turn; writers never overlap each other or a reader.
TEST(LightMREW, UpgradesAndExclusion) {
  tLightMREW l;
  std::atomic<int32_t> writers{0}, readers{0}, overlaps{0};
  int64_t counter = 0;  // written under the write hold only
  constexpr int kThreads = 4, kUpgrades = 50, kRounds = 2000;
  std::barrier sync(kThreads);
  auto write = [&] {
    if (writers.fetch_add(1) != 0 || readers.load() != 0) overlaps.fetch_add(1);
    ++counter;
    writers.fetch_sub(1);
  };
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t)
    ts.emplace_back([&, t] {
      for (int i = 0; i < kUpgrades; ++i) {
        l.BeginRead();
        sync.arrive_and_wait();  // every thread reads, then all upgrade at once
        l.BeginWrite();
        write();
        l.EndWrite();
        l.EndRead();
        sync.arrive_and_wait();
      }
      for (int i = 0; i < kRounds; ++i) {
        l.BeginRead();
        readers.fetch_add(1);
        if (writers.load() != 0) overlaps.fetch_add(1);
        readers.fetch_sub(1);
        l.EndRead();
        if ((i + t) % 3 == 0) {
          l.BeginWrite();
          write();
          l.EndWrite();
        }
      }
    });
  for (auto& th : ts) th.join();
  EXPECT_EQ(overlaps.load(), 0);
  int64_t expected = int64_t{kThreads} * kUpgrades;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kRounds; ++i) expected += (i + t) % 3 == 0 ? 1 : 0;
  EXPECT_EQ(counter, expected);
}

}  // namespace
