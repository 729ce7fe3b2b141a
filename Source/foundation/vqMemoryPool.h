// Module vqMemoryPool: per-thread block pools and one global pool, the storage of the
// public-key engine's integers.
#pragma once

#include "rtl.h"

namespace VQ_API vq {

inline constexpr TGUID IID_Unknown = IInterface::IID;
inline constexpr TGUID IID_MemoryPool = StringToGUID("{E5CBEFB7-30C4-4A66-869B-0F4F5C66018F}");

// A pool hands out blocks of at least the asked size; the size above aBase is rounded
// to a size class. A block is resized and freed through the pool that made it. Derives
// from IInterface directly (not virtually): the pool objects are plain records.
struct iMemoryPool : IInterface {
  static constexpr TGUID IID = IID_MemoryPool;
  virtual void* GetBlock(Cardinal aSize, Cardinal aBase) = 0;
  virtual void ResizeBlock(void*& aPtr, Cardinal aNewSize, Cardinal aBase) = 0;
  virtual void FreeBlock(void* aPtr) = 0;
};

// The calling thread's pool, one reference added; a thread without one acquires one.
IPtr<iMemoryPool> GetCurrentMemoryPool();
// The same without the counted handle (the caller adds its own reference).
iMemoryPool* CurrentMemoryPool();
// The calling thread's pool when it has one, else nil (nothing is acquired).
iMemoryPool* AttachedMemoryPool() noexcept;
// The pool for blocks shared between threads; its reference operations answer -1.
iMemoryPool* GetGlobalMemoryPool() noexcept;

// Capacity of a block asked with aSize bytes over a header of aBase bytes.
Cardinal RoundPoolCapacity(Cardinal aSize, Cardinal aBase) noexcept;

// The header the pools put in front of every block: capacity, the tag of the pool that
// made it (0 for the global pool) and the free-list link.
struct tPooledBlockHeader {
  uint32_t fCapacity;
  uint32_t fOwnerTag;
  tPooledBlockHeader* fNext;
};
static_assert(sizeof(tPooledBlockHeader) == 16);

// Inspection for tests: the cached block count and hit count of the calling thread's
// pool for one capacity (false when the class has no node), the number of nodes, and
// the pool's identity.
struct tPoolClassInfo {
  Cardinal Count, Hits;
};
bool PoolClassInfo(Cardinal aCapacity, tPoolClassInfo& aInfo);
size_t PoolNodeCount();
const void* CurrentPoolIdentity() noexcept;

inline constexpr Cardinal kPoolMaxCachedBlocks = 1024;

void vqMemoryPool_Initialize();
void vqMemoryPool_Finalize();

}  // namespace vq
