// Per-thread memory pools: size classes, the per-class cache bound, trimming and
// rebalancing on recycling, reuse of pools across threads and the owner checks.
#include <gtest/gtest.h>

#include <semaphore>
#include <thread>
#include <vector>

#include "vqMemoryPool.h"

using namespace vq;

TEST(MemoryPool, RoundPoolCapacity) {
  struct { Cardinal Size, Base, Capacity; } cases[] = {
      {24, 24, 25}, {40, 24, 48}, {48, 24, 56}, {56, 24, 72}, {64, 24, 72}, {96, 24, 120},
      {160, 24, 216}, {0, 0, 16}, {15, 0, 16}, {16, 0, 24}, {23, 0, 24}, {24, 0, 32},
      {31, 0, 32}, {1000, 0, 1024}};
  for (const auto& c : cases) EXPECT_EQ(RoundPoolCapacity(c.Size, c.Base), c.Capacity) << c.Size << " " << c.Base;
}

// The smallest class value above d, from the series 1, 2, 3, 4, 6, 8, 12, ...
TEST(MemoryPool, RoundPoolCapacityFollowsTheSeries) {
  for (Cardinal base : {0u, 16u, 24u, 32u})
    for (Cardinal d = 0; d < 200000; d += 1 + d / 64) {
      Cardinal x = d, k = 0;
      while (x > 3) {
        x >>= 1;
        ++k;
      }
      const Cardinal extra = d == 0 ? 1 : (x + 1) << k;
      ASSERT_EQ(RoundPoolCapacity(base + d, base), std::max<Cardinal>(16, base + extra)) << base << " " << d;
    }
}

TEST(MemoryPool, GlobalPoolIsNotCounted) {
  iMemoryPool* g = GetGlobalMemoryPool();
  EXPECT_EQ(g->_AddRef(), -1);
  EXPECT_EQ(g->_Release(), -1);
  void* p = g->GetBlock(100, 32);
  g->ResizeBlock(p, 500, 32);
  g->FreeBlock(p);
  void* q = nullptr;
  EXPECT_EQ(g->QueryInterface(IID_MemoryPool, &q), S_OK);
  EXPECT_EQ(q, static_cast<void*>(g));
  EXPECT_EQ(g->QueryInterface(StringToGUID("{11111111-2222-3333-4444-555555555555}"), &q), E_NOINTERFACE);
}

TEST(MemoryPool, ResizeKeepsPointerWithinClassAndCopiesTheSmallerCapacity) {
  auto pool = GetCurrentMemoryPool();
  void* p = nullptr;
  pool->ResizeBlock(p, 40, 24);  // nil behaves as GetBlock
  ASSERT_NE(p, nullptr);
  void* same = p;
  pool->ResizeBlock(p, 41, 24);  // 40 and 41 both round to 48
  EXPECT_EQ(p, same);
  std::memset(p, 0x5A, 48);
  pool->ResizeBlock(p, 24, 24);  // capacity 25: only 25 octets are copied
  for (int i = 0; i < 25; ++i) EXPECT_EQ(static_cast<uint8_t*>(p)[i], 0x5A);
  pool->ResizeBlock(p, 400, 24);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(static_cast<uint8_t*>(p)[i], 0x5A);
  pool->FreeBlock(p);
}

TEST(MemoryPool, ReuseAndTheCachedBlockBound) {
  std::thread([] {
    auto pool = GetCurrentMemoryPool();
    const Cardinal cap = RoundPoolCapacity(3000, 0);
    std::vector<void*> blocks;
    for (Cardinal i = 0; i < kPoolMaxCachedBlocks + 1; ++i) blocks.push_back(pool->GetBlock(3000, 0));
    for (void* b : blocks) pool->FreeBlock(b);
    tPoolClassInfo info{};
    ASSERT_TRUE(PoolClassInfo(cap, info));
    EXPECT_EQ(info.Count, kPoolMaxCachedBlocks);
    EXPECT_EQ(info.Hits, kPoolMaxCachedBlocks);  // the 1025th went to the heap uncounted
    // A freed block comes back first (last in, first out).
    void* again = pool->GetBlock(2999, 0);
    EXPECT_EQ(again, blocks[kPoolMaxCachedBlocks - 1]);
    pool->FreeBlock(again);
  }).join();
}

TEST(MemoryPool, RecyclingHalvesHitsAndTrimsIdleClasses) {
  std::thread([] {
    const void* identity = nullptr;
    {
      auto pool = GetCurrentMemoryPool();
      identity = CurrentPoolIdentity();
      for (Cardinal size : {100u, 200u, 300u}) {
        void* b[3] = {pool->GetBlock(size, 0), pool->GetBlock(size, 0), pool->GetBlock(size, 0)};
        for (void* p : b) pool->FreeBlock(p);
      }
      pool->FreeBlock(pool->GetBlock(5000, 0));  // one hit only
    }  // last reference: recycled into the cache
    EXPECT_EQ(CurrentPoolIdentity(), nullptr);
    {
      auto pool = GetCurrentMemoryPool();  // the most recently cached pool is ours
      EXPECT_EQ(CurrentPoolIdentity(), identity);
      tPoolClassInfo info{};
      ASSERT_TRUE(PoolClassInfo(RoundPoolCapacity(100, 0), info));
      EXPECT_EQ(info.Hits, 1u);  // 3 halved
      EXPECT_EQ(info.Count, 3u);
      ASSERT_TRUE(PoolClassInfo(RoundPoolCapacity(5000, 0), info));
      EXPECT_EQ(info.Hits, 0u);
    }
    {
      auto pool = GetCurrentMemoryPool();  // 1 -> 0 and 0 -> trimmed
      tPoolClassInfo info{};
      EXPECT_FALSE(PoolClassInfo(RoundPoolCapacity(5000, 0), info));
      ASSERT_TRUE(PoolClassInfo(RoundPoolCapacity(200, 0), info));
      EXPECT_EQ(info.Hits, 0u);
    }
    // Hits decay to 0, so idle classes are emptied and removed entirely, whatever an
    // earlier user of this pool left (1024 hits need eleven recyclings).
    int rounds = 0;
    for (; rounds < 16; ++rounds) {
      auto pool = GetCurrentMemoryPool();
      if (PoolNodeCount() == 0) break;
    }
    EXPECT_LT(rounds, 16);
  }).join();
}

TEST(MemoryPool, APoolMovesToAnotherThreadWithItsFreeLists) {
  const void* first = nullptr;
  std::thread([&] {
    auto pool = GetCurrentMemoryPool();
    first = CurrentPoolIdentity();
    for (int i = 0; i < 4; ++i) pool->FreeBlock(pool->GetBlock(777, 0));
  }).join();
  std::thread([&] {
    auto pool = GetCurrentMemoryPool();
    EXPECT_EQ(CurrentPoolIdentity(), first);
    tPoolClassInfo info{};
    EXPECT_TRUE(PoolClassInfo(RoundPoolCapacity(777, 0), info));
  }).join();
}

TEST(MemoryPool, BlocksAndPoolsAreCheckedAgainstTheirOwner) {
  void* block = nullptr;
  std::binary_semaphore ready(0), done(0);
  std::thread owner([&] {
    auto pool = GetCurrentMemoryPool();
    block = pool->GetBlock(64, 0);
    ready.release();
    done.acquire();
    pool->FreeBlock(block);
  });
  ready.acquire();
  std::thread([&] {
    auto mine = GetCurrentMemoryPool();
    // A block made by another thread's pool is refused by this thread's pool.
    EXPECT_THROW(mine->FreeBlock(block), EAssertionFailed);
    void* p = block;
    EXPECT_THROW(mine->ResizeBlock(p, 999, 0), EAssertionFailed);
    // A global block given to a thread pool, and a thread block given to the global pool.
    void* g = GetGlobalMemoryPool()->GetBlock(64, 0);
    EXPECT_THROW(mine->FreeBlock(g), EAssertionFailed);
    GetGlobalMemoryPool()->FreeBlock(g);
    void* t = mine->GetBlock(64, 0);
    EXPECT_THROW(GetGlobalMemoryPool()->FreeBlock(t), EAssertionFailed);
    mine->FreeBlock(t);
  }).join();
  done.release();
  owner.join();
}
