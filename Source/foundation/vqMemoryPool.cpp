// Per-thread memory pools: free lists per size class in a tree weighted by use, no lock
// but the one around the cache of released pools.
#include "vqMemoryPool.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace vq {

namespace {

struct tPoolTreeNode {
  uint32_t fCapacity;
  uint32_t fCount;
  uint32_t fHits;
  uint32_t fThreadID;
  tPooledBlockHeader* fBlocks;
  tPoolTreeNode* fSmaller;
  tPoolTreeNode* fLarger;
};

std::atomic<uint32_t> gNextThreadID{1};
std::atomic<uint32_t> gNextPoolTag{1};

// The library is loaded with the program, so its thread-local slots can live in the
// static TLS block: one load instead of a call per access.
#define VQ_TLS __attribute__((tls_model("initial-exec")))

thread_local uint32_t gThreadID VQ_TLS = 0;

uint32_t CurrentThreadID() noexcept {
  uint32_t id = gThreadID;
  if (__builtin_expect(id == 0, 0)) gThreadID = id = gNextThreadID.fetch_add(1, std::memory_order_relaxed);
  return id;
}

tPooledBlockHeader* HeaderOf(void* aPtr) noexcept {
  return reinterpret_cast<tPooledBlockHeader*>(static_cast<char*>(aPtr) - sizeof(tPooledBlockHeader));
}

void* HeapBlock(uint32_t aCapacity, uint32_t aTag) {
  void* p = std::malloc(size_t{aCapacity} + sizeof(tPooledBlockHeader));
  if (!p) throw std::bad_alloc();
  auto* h = static_cast<tPooledBlockHeader*>(p);
  h->fCapacity = aCapacity;
  h->fOwnerTag = aTag;
  h->fNext = nullptr;
  return h + 1;
}

class tMemoryPoolObject;

struct tPoolCache {
  std::mutex fLock;
  std::vector<tMemoryPoolObject*> fPools;
};
tPoolCache* gMemoryPoolCache = nullptr;
thread_local tMemoryPoolObject* gMemoryPoolSlot VQ_TLS = nullptr;

class tMemoryPoolObject final : public iMemoryPool {
 public:
  explicit tMemoryPoolObject(bool aGlobal) noexcept
      : fGlobal(aGlobal), fTag(aGlobal ? 0 : gNextPoolTag.fetch_add(1, std::memory_order_relaxed)) {}

  HRESULT QueryInterface(const TGUID& aIID, void** aObj) noexcept override {
    if (aIID == IID_Unknown || aIID == IID_MemoryPool) {
      _AddRef();
      *aObj = static_cast<iMemoryPool*>(this);
      return S_OK;
    }
    *aObj = nullptr;
    return E_NOINTERFACE;
  }
  int32_t _AddRef() noexcept override {
    if (fGlobal) return -1;
    CheckOwnerNoThrow();
    return ++fRefCount;
  }
  int32_t _Release() noexcept override {
    if (fGlobal) return -1;
    CheckOwnerNoThrow();
    if (--fRefCount == 0) {
      Recycle();
      return 0;
    }
    return fRefCount;
  }

  void* GetBlock(Cardinal aSize, Cardinal aBase) override {
    const uint32_t capacity = RoundPoolCapacity(aSize, aBase);
    if (fGlobal) return HeapBlock(capacity, 0);
    CheckOwner();
    tPoolTreeNode* node = FindOrAdd(capacity);
    VQ_ASSERT(node, "vqMemoryPool: no node for the size class");
    if (tPooledBlockHeader* h = node->fBlocks) {
      node->fBlocks = h->fNext;
      --node->fCount;
      h->fNext = nullptr;
      return h + 1;
    }
    return HeapBlock(capacity, fTag);
  }

  void ResizeBlock(void*& aPtr, Cardinal aNewSize, Cardinal aBase) override {
    const uint32_t capacity = RoundPoolCapacity(aNewSize, aBase);
    if (!aPtr) {
      aPtr = GetBlock(aNewSize, aBase);
      return;
    }
    tPooledBlockHeader* h = HeaderOf(aPtr);
    CheckBlock(h);
    if (h->fCapacity == capacity) return;
    void* p = GetBlock(aNewSize, aBase);
    std::memcpy(p, aPtr, std::min(h->fCapacity, capacity));
    // The old block may hold a secret value: it leaves the client wiped.
    WipeMemory(aPtr, h->fCapacity);
    FreeBlock(aPtr);
    aPtr = p;
  }

  void FreeBlock(void* aPtr) override {
    if (!aPtr) return;
    tPooledBlockHeader* h = HeaderOf(aPtr);
    CheckBlock(h);
    if (fGlobal) {
      std::free(h);
      return;
    }
    tPoolTreeNode* node = FindOrAdd(h->fCapacity);
    if (node->fCount >= kPoolMaxCachedBlocks) {
      std::free(h);
      return;
    }
    h->fNext = node->fBlocks;
    node->fBlocks = h;
    ++node->fCount;
    ++node->fHits;
  }

  // Cache bookkeeping.
  void Attach() noexcept {
    fOwner = CurrentThreadID();
    gMemoryPoolSlot = this;
  }
  void Destroy() noexcept {
    FreeTree(fRoot);
    fRoot = nullptr;
    fLast = nullptr;
    delete this;
  }

  tPoolTreeNode* Find(uint32_t aCapacity) const noexcept {
    tPoolTreeNode* n = fRoot;
    while (n && n->fCapacity != aCapacity) n = aCapacity > n->fCapacity ? n->fLarger : n->fSmaller;
    return n;
  }
  size_t NodeCount() const noexcept { return Count(fRoot); }

 private:
  void CheckOwner() const {
    VQ_ASSERT(fOwner == CurrentThreadID(), "vqMemoryPool: pool used by a thread other than its owner");
  }
  void CheckOwnerNoThrow() const noexcept {
    // The reference operations cannot raise; a foreign thread here is a fatal misuse.
    if (fOwner != CurrentThreadID()) {
      WriteErrorLine("vqMemoryPool", "pool counted by a thread other than its owner");
      std::abort();
    }
  }
  // A block belongs to the pool whose tag it carries: a local block given back on another
  // thread (or a global block given to a thread pool) is caught here.
  void CheckBlock(const tPooledBlockHeader* h) const {
    if (!fGlobal) CheckOwner();
    VQ_ASSERT(h->fOwnerTag == fTag, "vqMemoryPool: block released through a pool that did not make it");
  }

  // The class asked last is asked again most of the time (a get, then its free).
  tPoolTreeNode* FindOrAdd(uint32_t aCapacity) {
    if (fLast && fLast->fCapacity == aCapacity) return fLast;
    fLast = Descend(aCapacity);
    return fLast;
  }
  tPoolTreeNode* Descend(uint32_t aCapacity) {
    if (!fRoot) {
      fRoot = NewNode(aCapacity);
      return fRoot;
    }
    tPoolTreeNode* n = fRoot;
    for (;;) {
      if (n->fCapacity == aCapacity) return n;
      tPoolTreeNode*& child = aCapacity > n->fCapacity ? n->fLarger : n->fSmaller;
      if (!child) {
        child = NewNode(aCapacity);
        return child;
      }
      n = child;
    }
  }
  tPoolTreeNode* NewNode(uint32_t aCapacity) {
    auto* n = new tPoolTreeNode{};
    n->fCapacity = aCapacity;
    n->fThreadID = CurrentThreadID();
    return n;
  }

  static void FreeList(tPoolTreeNode* n) noexcept {
    for (tPooledBlockHeader* h = n->fBlocks; h;) {
      tPooledBlockHeader* next = h->fNext;
      std::free(h);
      h = next;
    }
    n->fBlocks = nullptr;
    n->fCount = 0;
  }
  static void FreeTree(tPoolTreeNode* n) noexcept {
    if (!n) return;
    FreeTree(n->fSmaller);
    FreeTree(n->fLarger);
    FreeList(n);
    delete n;
  }
  static size_t Count(const tPoolTreeNode* n) noexcept {
    return n ? 1 + Count(n->fSmaller) + Count(n->fLarger) : 0;
  }

  // Post-order; true when the node was removed. Hits halve toward 0, so a class that is
  // not asked for over a few recyclings loses its cached blocks.
  static bool Trim(tPoolTreeNode* n) noexcept {
    if (TrimNull(n->fSmaller)) n->fSmaller = nullptr;
    if (TrimNull(n->fLarger)) n->fLarger = nullptr;
    if (n->fHits > 0) {
      n->fHits >>= 1;
      return false;
    }
    FreeList(n);
    if (!n->fSmaller && !n->fLarger) {
      delete n;
      return true;
    }
    return false;
  }
  static bool TrimNull(tPoolTreeNode* n) noexcept { return n && Trim(n); }

  static void List(tPoolTreeNode* n, std::vector<tPoolTreeNode*>& aOut, uint64_t& aTotal) {
    if (!n) return;
    List(n->fSmaller, aOut, aTotal);
    aOut.push_back(n);
    aTotal += n->fHits;
    List(n->fLarger, aOut, aTotal);
  }
  // Weighted median by hits as each subtree's root: busy classes lie near the top.
  static tPoolTreeNode* Build(std::vector<tPoolTreeNode*>& a, ptrdiff_t lo, ptrdiff_t hi, uint64_t total) {
    if (lo > hi) return nullptr;
    uint64_t s = 0;
    ptrdiff_t i = lo;
    for (; i <= hi; ++i) {
      s += a[i]->fHits;
      if (2 * s > total) break;
    }
    if (i > hi) i = hi;
    tPoolTreeNode* n = a[i];
    n->fSmaller = Build(a, lo, i - 1, s - n->fHits);
    n->fLarger = Build(a, i + 1, hi, total - s);
    return n;
  }

  void Recycle() noexcept {
    gMemoryPoolSlot = nullptr;
    fLast = nullptr;  // trimming may free it
    if (TrimNull(fRoot)) fRoot = nullptr;
    if (fRoot) {
      try {
        std::vector<tPoolTreeNode*> nodes;
        uint64_t total = 0;
        List(fRoot, nodes, total);
        fRoot = Build(nodes, 0, static_cast<ptrdiff_t>(nodes.size()) - 1, total);
      } catch (...) {
        // Out of memory while rebalancing: the tree stays as it was, which is still valid.
      }
    }
    fOwner = 0;
    tPoolCache* cache = gMemoryPoolCache;
    if (!cache) {
      Destroy();
      return;
    }
    try {
      std::lock_guard lock(cache->fLock);
      cache->fPools.push_back(this);
    } catch (...) {
      Destroy();
    }
  }

  const bool fGlobal;
  const uint32_t fTag;
  int32_t fRefCount = 0;
  uint32_t fOwner = 0;
  tPoolTreeNode* fRoot = nullptr;
  tPoolTreeNode* fLast = nullptr;
};

tMemoryPoolObject& GlobalPool() noexcept {
  static tMemoryPoolObject* p = new tMemoryPoolObject(true);
  return *p;
}

tMemoryPoolObject* AcquireThreadPool() {
  tPoolCache* cache = gMemoryPoolCache;
  VQ_ASSERT(cache, "vqMemoryPool: memory pool requested outside the module's lifetime");
  tMemoryPoolObject* pool = nullptr;
  {
    std::lock_guard lock(cache->fLock);
    if (!cache->fPools.empty()) {
      pool = cache->fPools.back();
      cache->fPools.pop_back();
    }
  }
  if (!pool) pool = new tMemoryPoolObject(false);
  pool->Attach();
  return pool;
}

}  // namespace

Cardinal RoundPoolCapacity(Cardinal aSize, Cardinal aBase) noexcept {
  const uint32_t d = aSize - aBase;
  uint32_t extra;
  if (d <= 3) {
    extra = d + 1;
  } else {
    // d shifted right until it is 2 or 3: k = bit length - 2.
    const unsigned k = 30u - static_cast<unsigned>(__builtin_clz(d));
    extra = ((d >> k) + 1) << k;
  }
  const uint32_t c = aBase + extra;
  return c < 16 ? 16 : c;
}

iMemoryPool* CurrentMemoryPool() {
  tMemoryPoolObject* p = gMemoryPoolSlot;
  if (!p) p = AcquireThreadPool();
  return p;
}

iMemoryPool* AttachedMemoryPool() noexcept { return gMemoryPoolSlot; }

IPtr<iMemoryPool> GetCurrentMemoryPool() { return IPtr<iMemoryPool>(CurrentMemoryPool()); }

iMemoryPool* GetGlobalMemoryPool() noexcept { return &GlobalPool(); }

bool PoolClassInfo(Cardinal aCapacity, tPoolClassInfo& aInfo) {
  tMemoryPoolObject* p = gMemoryPoolSlot;
  const tPoolTreeNode* n = p ? p->Find(aCapacity) : nullptr;
  if (!n) return false;
  aInfo = {n->fCount, n->fHits};
  return true;
}

size_t PoolNodeCount() {
  tMemoryPoolObject* p = gMemoryPoolSlot;
  return p ? p->NodeCount() : 0;
}

const void* CurrentPoolIdentity() noexcept { return gMemoryPoolSlot; }

void vqMemoryPool_Initialize() {
  GlobalPool();
  if (!gMemoryPoolCache) gMemoryPoolCache = new tPoolCache;
}

void vqMemoryPool_Finalize() {
  tPoolCache* cache = gMemoryPoolCache;
  if (!cache) return;
  {
    std::lock_guard lock(cache->fLock);
    for (tMemoryPoolObject* p : cache->fPools) p->Destroy();
    cache->fPools.clear();
  }
  gMemoryPoolCache = nullptr;
  delete cache;
}

}  // namespace vq
