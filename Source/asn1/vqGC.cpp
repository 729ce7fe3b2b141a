#include "vqGC.h"

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "cpu.h"

namespace vq {

namespace {

std::atomic<bool> gGCUnitFinalized{false};
// Sweeps of any manager now marking; every store into a strong field reads it (a line of
// its own: the sweeping thread writes it twice per sweep, every thread reads it).
struct alignas(64) tSweepsMarking {
  std::atomic<int32_t> fCount{0};
};
tSweepsMarking gSweepsMarking;

// A sweep's marking, announced to the write barrier (GCMarkAssigned) before the sweep
// reads the list or any field, and withdrawn once the run of garbage is final.
class tMarkingWindow {
 public:
  tMarkingWindow() noexcept {
    gSweepsMarking.fCount.fetch_add(1, std::memory_order_seq_cst);
    std::atomic_thread_fence(std::memory_order_seq_cst);
  }
  ~tMarkingWindow() { Close(); }
  void Close() noexcept {
    if (fOpen) gSweepsMarking.fCount.fetch_sub(1, std::memory_order_release);
    fOpen = false;
  }

 private:
  bool fOpen = true;
};
// Sweep epochs, one per sweep of any manager (0 is "never marked").
std::atomic<uint32_t> gSweepEpochs{0};
std::atomic<tGCManager*> gDefaultGCManager{nullptr};
std::atomic<int32_t> gDefaultUseCount{0};

// Blocks that a destroyed manager still held: never freed (objects may still point at
// them), but kept reachable so that leak checkers do not report them.
std::mutex& OrphanLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::vector<tGCHeader*>& Orphans() {
  static std::vector<tGCHeader*>* v = new std::vector<tGCHeader*>;
  return *v;
}

[[noreturn]] void RaiseCollected() { throw eGCIllegalInstruction("Object has already been collected"); }
[[noreturn]] void RaiseCannotDestroy() { throw eGCDestruction("This instance cannot be destroyed"); }

int32_t CountUp(tGCHeader* h) {
  const uint32_t w = h->fRefCount.fetch_add(1, std::memory_order_acq_rel) + 1;
  if ((w & gcfCountMask) == 0) throw eGCException("Reference count overflow - unrecoverable");
  return static_cast<int32_t>(w & gcfCountMask);
}

int32_t CountDown(tGCHeader* h) {
  const uint32_t w = h->fRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if ((w & gcfCountMask) == gcfCountMask) throw eGCException("Reference count underflow - unrecoverable");
  return static_cast<int32_t>(w & gcfCountMask);
}

// The construction flags have one writer, the constructing thread; the sweep only reads.
inline void SetFlag(tGCHeader* h, uint32_t aFlag) noexcept {
  h->fFlags.store(h->fFlags.load(std::memory_order_relaxed) | aFlag, std::memory_order_release);
}

bool SwitchState(tGCHeader* h, uint32_t aFrom, uint32_t aTo) noexcept {
  return h->fState.compare_exchange_strong(aFrom, aTo, std::memory_order_acq_rel);
}

// Constructions of this thread whose objects are not listed yet (a plain counter in static
// TLS: it is read on every store), and the targets pinned meanwhile.
[[gnu::tls_model("initial-exec")]] thread_local int32_t tlUnlisted = 0;
thread_local std::vector<tGCHeader*> tlPins;

void Unpin() noexcept {
  if (tlPins.empty()) return;
  for (tGCHeader* h : tlPins) h->fRefCount.fetch_sub(1, std::memory_order_acq_rel);
  tlPins.clear();
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Header operations, by state

int32_t tGCHeader::Acquire() {
  for (;;) {
    switch (State()) {
      case gcsConstructing:
      case gcsConstructingAssigned:
      case gcsLive:
        return CountUp(this);
      case gcsFirstAssignmentPending:
        // The first counted reference takes the creation reference over; a thread that
        // loses the switch counts as on a live object.
        if (SwitchState(this, gcsFirstAssignmentPending, gcsLive)) return Count();
        continue;
      case gcsCollected:
        RaiseCollected();
    }
  }
}

int32_t tGCHeader::Release() {
  if (State() == gcsCollected) RaiseCollected();
  return CountDown(this);
}

void tGCHeader::DoCreate() {
  for (;;) {
    switch (State()) {
      case gcsConstructing:
        if (!SwitchState(this, gcsConstructing, gcsLive)) continue;
        SetFlag(this, hfCreationKept);
        return;
      case gcsConstructingAssigned:
        // The traced field holds the object now: drop the creation reference.
        CountDown(this);
        fState.store(gcsLive, std::memory_order_release);
        return;
      case gcsFirstAssignmentPending:
        return;
      case gcsLive:
        throw eGCIllegalInstruction("DoCreate MUST ONLY be called in AfterConstruction");
      case gcsCollected:
        RaiseCollected();
    }
  }
}

void tGCHeader::DoDestroy() {
  const tGCHeaderState s = State();
  if (s != gcsConstructing && s != gcsCollected) RaiseCannotDestroy();
}

void tGCHeader::IgnoreFirstAcquire() {
  if (!SwitchState(this, gcsConstructing, gcsFirstAssignmentPending))
    throw eGCIllegalInstruction("IgnoreFirstAcquire can only be called from constructor");
}

namespace detail {

bool GCConstructing() noexcept { return tlUnlisted > 0; }

void GCPinDuringConstruction(tGCHeader* aTarget) noexcept {
  try {
    tlPins.push_back(aTarget);
  } catch (...) {
    return;  // no memory for the pin: the assigned flag alone protects the target
  }
  aTarget->fRefCount.fetch_add(1, std::memory_order_acq_rel);
}

void GCMarkAssigned(tGCHeader* aTarget) noexcept {
  if (aTarget->fState.load(std::memory_order_acquire) == gcsConstructing)
    SwitchState(aTarget, gcsConstructing, gcsConstructingAssigned);
  // The write barrier. A store that a marking sweep may have missed makes its target a root
  // until that sweep ends; a store made while no sweep marks needs nothing, because every
  // sweep that starts later reads the field as stored. The fence pairs with the one a sweep
  // issues after it announces its marking (Dekker's pattern): either this thread sees the
  // announcement, or that sweep's reads see the caller's store.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (gSweepsMarking.fCount.load(std::memory_order_relaxed) != 0 ||
      (aTarget->fFlags.load(std::memory_order_relaxed) & tGCHeader::hfCreationKept)) {
    // Already flagged (read after the caller's store): the flag stays until the final pass of
    // a sweep clears it, exactly as if set again now; a target stored over and over (the
    // reading coder of every element) costs no read-modify-write.
    if (!(aTarget->fRefCount.load(std::memory_order_acquire) & gcfAssigned)) {
      aTarget->fRefCount.fetch_or(gcfAssigned, std::memory_order_seq_cst);
      aTarget->fManager->NoteAssigned();
    }
  }
  if (GCConstructing()) GCPinDuringConstruction(aTarget);
}

void GCAdvanceSweepEpochs(uint32_t aBy) noexcept { gSweepEpochs.fetch_add(aBy, std::memory_order_relaxed); }

tGCConstruction::tGCConstruction(tGCManager* aManager, tGCClass aClass, tGCCreateAcquiredMode aMode)
    : fArgs{aManager, aClass, aMode} {
  ++tlUnlisted;
}

tGCConstruction::~tGCConstruction() {
  if (!fListed && --tlUnlisted == 0) Unpin();
}

void tGCConstruction::Built(tGCAbstractObject* aObj) {
  tGCHeader* h = GCHeaderOf(aObj);
  // Its own record, not fArgs.fClass: a record made in a program and one made in the shared
  // library may both stand for the class (hidden visibility gives each its own static).
  h->fClass = aObj->GCClassInfo();
  // Only the lock set-up and the push wait for a sweep's marking: the C++ constructor may
  // take the weak-field lock, which a sweep takes before the new-instance lock.
  const bool locked = fArgs.fManager->LockBeforeNewInstance();
  try {
    aObj->InitializeLock();
  } catch (...) {
    fArgs.fManager->UnlockAfterNewInstance(locked);
    // Nothing can reach the object yet: destroy it now; its block waits for a sweep.
    delete static_cast<TObject*>(aObj);
    throw;
  }
  SetFlag(h, tGCHeader::hfLockInitialized);
  fArgs.fManager->Push(h);
  fListed = true;
  fArgs.fManager->UnlockAfterNewInstance(locked);
  if (--tlUnlisted == 0) Unpin();
}

void tGCConstruction::AfterConstructionFailed(tGCAbstractObject* aObj) noexcept {
  tGCHeader* h = GCHeaderOf(aObj);
  if (h->fFlags.load(std::memory_order_acquire) & tGCHeader::hfDestroyed) return;  // freed itself
  const tGCHeaderState s = h->State();
  bool dropCreation = s == gcsConstructing || s == gcsConstructingAssigned || s == gcsFirstAssignmentPending;
  if (s == gcsLive) dropCreation = h->fFlags.fetch_and(~tGCHeader::hfCreationKept, std::memory_order_acq_rel) & tGCHeader::hfCreationKept;
  // gcfAssigned stays for the next sweep's final pass to clear: a sweep under way that
  // traced the object's new referrer before the store relies on it.
  try {
    tGCFieldDefinitions::Cleanup(aObj);
  } catch (...) {
  }
  h->fState.store(gcsLive, std::memory_order_release);
  if (dropCreation) h->fRefCount.fetch_sub(1, std::memory_order_acq_rel);
}

}  // namespace detail

// ---------------------------------------------------------------------------------------
// tGCAbstractObject

tGCManager* tGCAbstractObject::GetManager() noexcept { return tGCManager::GetDefault(); }

tGCClass tGCAbstractObject::GCClassOf() noexcept {
  static const tGCClassRec r{"tGCAbstractObject", nullptr, [] { return std::span<const tGCFieldInfo>(); }, true};
  return &r;
}

HRESULT tGCAbstractObject::QueryInterface(const TGUID& aIID, void** aObj) noexcept {
  void* p = nullptr;
  if (aIID == IInterface::IID) p = static_cast<IInterface*>(static_cast<iGCField*>(this));
  else if (aIID == iGCField::IID) p = static_cast<iGCField*>(this);
  else if (aIID == iGCWeakField::IID) p = static_cast<iGCWeakField*>(this);
  if (aObj) *aObj = p;
  if (!p) return E_NOINTERFACE;
  _AddRef();
  return S_OK;
}

int32_t tGCAbstractObject::_AddRef() noexcept { return GCHeaderOf(this)->Acquire(); }
int32_t tGCAbstractObject::_Release() noexcept { return GCHeaderOf(this)->Release(); }
int32_t tGCAbstractObject::Acquire() { return GCHeaderOf(this)->Acquire(); }
int32_t tGCAbstractObject::Release() { return GCHeaderOf(this)->Release(); }
void tGCAbstractObject::AfterConstruction() { GCHeaderOf(this)->DoCreate(); }
void tGCAbstractObject::BeforeDestruction() { GCHeaderOf(this)->DoDestroy(); }

void tGCAbstractObject::CheckReference(tGCAbstractObject*& aRef, tGCReferenceKind aKind) {
  if (!aRef || GCHeaderOf(aRef)->State() != gcsCollected) return;
  aRef = nullptr;
  if (aKind == gcrkWeak) return;
  if (GCHeaderOf(this)->State() == gcsCollected)
    throw eGCReference("Strong reference from collected object to collected object - check your code");
  throw eGCReference("Strong reference to collected object - check your code");
}

void* tGCAbstractObject::operator new(size_t aSize, const tGCNewArgs& aArgs) {
  void* p = aArgs.fManager->GCNewInstance(aArgs.fClass, aSize);
  // gcamFirstAssignment takes effect before the constructor runs, as if it had called
  // IgnoreFirstAcquire first; nothing else can see the block yet, so a plain store does.
  if (aArgs.fMode == gcamFirstAssignment)
    tGCHeader::OfInstance(p)->fState.store(gcsFirstAssignmentPending, std::memory_order_relaxed);
  return p;
}

void tGCAbstractObject::operator delete(void* aBlock, const tGCNewArgs& aArgs) noexcept {
  // The C++ constructor raised; what it had built is already destroyed.
  aArgs.fManager->ConstructionFailed(tGCHeader::OfInstance(aBlock), true);
}

void tGCAbstractObject::operator delete(void* aBlock) noexcept {
  tGCHeader* h = tGCHeader::OfInstance(aBlock);
  h->fManager->GCFreeInstance(h);
}

bool GCUnitFinalized() noexcept { return gGCUnitFinalized.load(std::memory_order_acquire); }

iGCInternal* GetGCInternal(TObject* aObj) noexcept { return dynamic_cast<iGCInternal*>(aObj); }

// ---------------------------------------------------------------------------------------
// Patching write-protected cells

namespace {

// The protection of the mapping that holds aPage, from /proc/self/maps; -1 when unmapped.
int ProtectionOf(uintptr_t aPage) noexcept {
  FILE* f = std::fopen("/proc/self/maps", "re");
  if (!f) return -1;
  char line[512];
  int prot = -1;
  while (std::fgets(line, sizeof line, f)) {
    unsigned long lo = 0, hi = 0;
    char perms[5] = {};
    if (std::sscanf(line, "%lx-%lx %4s", &lo, &hi, perms) != 3) continue;
    if (aPage >= lo && aPage < hi) {
      prot = (perms[0] == 'r' ? PROT_READ : 0) | (perms[1] == 'w' ? PROT_WRITE : 0) | (perms[2] == 'x' ? PROT_EXEC : 0);
      break;
    }
  }
  std::fclose(f);
  return prot;
}

bool PatchCode(void* aAddress, const void* aValue, size_t aSize) noexcept {
  const uintptr_t pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t a = reinterpret_cast<uintptr_t>(aAddress);
  const uintptr_t first = a & ~(pageSize - 1), last = (a + aSize - 1) & ~(pageSize - 1);
  // The cell may straddle two pages of different protection: restore each its own.
  int prot[2] = {ProtectionOf(first), last != first ? ProtectionOf(last) : 0};
  if (prot[0] < 0 || prot[1] < 0) return false;
  const size_t span = last - first + pageSize;
  if (mprotect(reinterpret_cast<void*>(first), span, PROT_READ | PROT_WRITE | PROT_EXEC) != 0) return false;
  std::memcpy(aAddress, aValue, aSize);
  mprotect(reinterpret_cast<void*>(first), pageSize, prot[0]);
  if (last != first) mprotect(reinterpret_cast<void*>(last), pageSize, prot[1]);
  __builtin___clear_cache(static_cast<char*>(aAddress), static_cast<char*>(aAddress) + aSize);
  return true;
}

}  // namespace

bool PatchCodeDWORD(void* aAddress, uint32_t aValue) noexcept { return PatchCode(aAddress, &aValue, sizeof aValue); }
bool PatchCodeQWORD(void* aAddress, uint64_t aValue) noexcept { return PatchCode(aAddress, &aValue, sizeof aValue); }

// ---------------------------------------------------------------------------------------
// tGCManager: default manager, construction, settings

int32_t tGCManager::GCAqcuireDefault() {
  const int32_t n = gDefaultUseCount.fetch_add(1, std::memory_order_acq_rel) + 1;
  if (n == 1) gDefaultGCManager.store(new tGCManager, std::memory_order_release);
  return n;
}

int32_t tGCManager::GCReleaseDefault() {
  const int32_t n = gDefaultUseCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (n == 0) delete gDefaultGCManager.exchange(nullptr, std::memory_order_acq_rel);
  return n;
}

tGCManager* tGCManager::GetDefault() noexcept { return gDefaultGCManager.load(std::memory_order_acquire); }

tGCManager::tGCManager() {
  fTerminator.fNextLive = &fTerminator;
  fTerminator.fState.store(gcsLive, std::memory_order_relaxed);
}

tGCManager::~tGCManager() {
  std::lock_guard g(OrphanLock());
  try {
    if (tGCHeader* h = fFirst.load(std::memory_order_acquire)) Orphans().push_back(h);
    for (tBucket& b : fCache)
      if (tGCHeader* h = b.fHead.load()) Orphans().push_back(h);
  } catch (...) {
  }
}

void tGCManager::RoundUpSize(size_t aSize, size_t& aRounded, int32_t& aBucket) const noexcept {
  RoundUpSizeBy(static_cast<size_t>(BlockGranularity()), aSize, aRounded, aBucket);
}

void tGCManager::RoundUpSizeBy(size_t g, size_t aSize, size_t& aRounded, int32_t& aBucket) noexcept {
  // Every allocation and free asks: a shift for the usual power-of-two step, not a division.
  const size_t k = (g & (g - 1)) == 0 ? (aSize - sizeof(tGCHeader)) >> __builtin_ctzll(g) : (aSize - sizeof(tGCHeader)) / g;
  aRounded = sizeof(tGCHeader) + g * k;
  int64_t b = static_cast<int64_t>(k) - 1;
  if (aRounded < aSize) {
    aRounded += g;
    ++b;
  }
  aBucket = static_cast<int32_t>(b > cBucketCount - 1 ? cBucketCount - 1 : b);
}

int32_t tGCManager::CachedInBucket(int32_t aBucket) noexcept {
  std::lock_guard g(fCache[aBucket].fLock);
  int32_t n = 0;
  for (tGCHeader* h = fCache[aBucket].fHead.load(); h; h = h->fNext) ++n;
  return n;
}

namespace {

// Blocks given back to the heap pass through a small free list of the thread first, by
// bucket (the last bucket, of mixed sizes, excepted): a sweep that frees thousands of values
// and the loads that make them again skip the heap. It lies below the manager's counts, as
// the heap's own free lists do (a block in it counts as freed), holds at most cPoolBytes,
// and goes back to the heap when the thread ends. Off under AddressSanitizer, which must see
// every free to report a use after it, and ThreadSanitizer, which resets what it knows of a
// block when the heap hands it out again.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool cPoolBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool cPoolBlocks = false;
#else
constexpr bool cPoolBlocks = true;
#endif
#else
constexpr bool cPoolBlocks = true;
#endif
constexpr size_t cPoolBytes = size_t{8} << 20;

struct tBlockPool {
  tGCHeader* fHead[tGCManager::cBucketCount] = {};
  size_t fBytes = 0;
  bool fGone = false;  // the thread's pool was given back: later frees go to the heap
  ~tBlockPool() {
    fGone = true;
    for (tGCHeader*& head : fHead)
      while (tGCHeader* h = head) {
        head = h->fNext;
        ::operator delete(h);
      }
  }
};
thread_local tBlockPool tlBlockPool;

// A block of exactly aSize bytes from the pool, or nil.
tGCHeader* PoolTake(int32_t aBucket, size_t aSize) noexcept {
  if (!cPoolBlocks || aBucket < 0 || aBucket >= tGCManager::cBucketCount - 1) return nullptr;
  tBlockPool& p = tlBlockPool;
  tGCHeader* h = p.fGone ? nullptr : p.fHead[aBucket];
  if (!h) return nullptr;
  p.fHead[aBucket] = h->fNext;
  p.fBytes -= h->fBlockSize;
  if (h->fBlockSize != aSize) {  // the granularity changed since it was pooled
    ::operator delete(h);
    return nullptr;
  }
  return h;
}

void PoolGive(tGCHeader* aHeader, int32_t aBucket) noexcept {
  if (cPoolBlocks && aBucket >= 0 && aBucket < tGCManager::cBucketCount - 1) {
    tBlockPool& p = tlBlockPool;
    if (!p.fGone && p.fBytes + aHeader->fBlockSize <= cPoolBytes) {
      aHeader->fNext = p.fHead[aBucket];
      p.fHead[aBucket] = aHeader;
      p.fBytes += aHeader->fBlockSize;
      return;
    }
  }
  ::operator delete(aHeader);
}

}  // namespace

void* tGCManager::GCGetMem(size_t aSize, int32_t& aBucket) {
  size_t rounded;
  const int32_t granularity = BlockGranularity();
  RoundUpSizeBy(static_cast<size_t>(granularity), aSize, rounded, aBucket);
  tGCHeader* h = nullptr;
  if (aBucket >= 0 && fCache[aBucket].fHead.load(std::memory_order_acquire)) {
    // A lock per bucket: a lock-free pop would read the next link of a block that
    // another pop or ClearCache may already have taken or freed.
    tBucket& b = fCache[aBucket];
    std::lock_guard g(b.fLock);
    if ((h = b.fHead.load(std::memory_order_relaxed)) != nullptr) b.fHead.store(h->fNext, std::memory_order_relaxed);
  }
  if (h) {
    if (h->State() != gcsCollected) throw eGCException("Internal");
    if (h->fBlockSize < rounded) {  // the last bucket holds blocks of any larger size
      ::operator delete(h);
      h = static_cast<tGCHeader*>(::operator new(rounded));
    } else {
      rounded = h->fBlockSize;
    }
  } else {
    h = PoolTake(aBucket, rounded);
    if (!h) h = static_cast<tGCHeader*>(::operator new(rounded));
    fObjectCount.fetch_add(1, std::memory_order_acq_rel);
  }
  std::memset(static_cast<void*>(h), 0, aSize);
  new (h) tGCHeader;
  h->fBlockSize = static_cast<uint32_t>(rounded);
  h->fBucket = static_cast<int8_t>(aBucket);
  h->fGranularity = granularity;
  return h;
}

void tGCManager::GCFreeMem(tGCHeader* aHeader, int32_t aBucket) noexcept {
  if (aBucket < 0 || fCacheCount.load(std::memory_order_acquire) >= CacheCapacity()) {
    PoolGive(aHeader, aBucket);
    // Blocks of a collection are counted off together when it ends (one atomic step per
    // sweep); only a sweep's collection frees into a bucket, ClearCache frees with -1.
    if (aBucket >= 0 && fCollecting) ++fCollectFreed;
    else fObjectCount.fetch_sub(1, std::memory_order_acq_rel);
    return;
  }
  tTempList& t = fTempCache[aBucket];
  aHeader->fNext = t.fFirst;
  t.fFirst = aHeader;
  if (!t.fLast) t.fLast = aHeader;
  fCacheCount.fetch_add(1, std::memory_order_acq_rel);
}

void* tGCManager::GCNewInstance(tGCClass aClass, size_t aInstanceSize) {
  if (!aClass || !aClass->fCollected)
    throw eGCUnsupportedClass(Format("Class %s is not supported", aClass ? aClass->fName : "nil"));
  int32_t bucket;
  tGCHeader* h = static_cast<tGCHeader*>(GCGetMem(aInstanceSize + sizeof(tGCHeader), bucket));
  VQ_ASSERT(h, "vqGC: no block");
  h->fManager = this;
  h->fInstanceSize = static_cast<uint32_t>(aInstanceSize);
  return h->Instance();
}

void tGCManager::Push(tGCHeader* aHeader) noexcept {
  SetFlag(aHeader, tGCHeader::hfListed);
  tGCHeader* head = fFirst.load(std::memory_order_relaxed);
  do {
    aHeader->fNext = head;
  } while (!fFirst.compare_exchange_weak(head, aHeader, std::memory_order_seq_cst, std::memory_order_relaxed));
  // A store may have flagged it while it was unlisted, unseen by a final pass that walked the
  // list before this push: either that pass's walk reaches it, or its reset comes before this.
  if (aHeader->fRefCount.load(std::memory_order_seq_cst) & gcfAssigned) NoteAssigned();
}

void tGCManager::NoteAssigned() noexcept {
  // After the flag, in one total order with the final pass's reset and reads: either that
  // pass sees the flag, or this sees the reset and sets the note again.
  if (!fAnyAssigned.load(std::memory_order_seq_cst)) fAnyAssigned.store(true, std::memory_order_seq_cst);
}

void tGCManager::ConstructionFailed(tGCHeader* aHeader, bool aDestroyed) noexcept {
  if (aDestroyed) aHeader->fFlags.fetch_or(tGCHeader::hfDestroyed, std::memory_order_acq_rel);
  const tGCHeaderState s = aHeader->State();
  if (s == gcsConstructing || s == gcsConstructingAssigned || s == gcsFirstAssignmentPending) {
    // gcfAssigned stays, as after a failed second phase.
    aHeader->fState.store(gcsLive, std::memory_order_release);
    aHeader->fRefCount.fetch_sub(1, std::memory_order_acq_rel);  // the creation reference
  }
  // Listed or not, the block waits until a sweep finds it unreachable.
  if (!(aHeader->fFlags.load(std::memory_order_acquire) & tGCHeader::hfListed)) Push(aHeader);
}

void tGCManager::GCFreeInstance(tGCHeader* aHeader) noexcept {
  if (aHeader->State() != gcsCollected) {
    // Destroyed outside a collection (a constructor that raised, or a delete that skipped
    // BeforeDestruction): keep the block until it is unreachable.
    ConstructionFailed(aHeader, true);
    return;
  }
  GCFreeMem(aHeader, FreeBucket(aHeader));
}

int32_t tGCManager::FreeBucket(const tGCHeader* aHeader) const noexcept {
  // The bucket found at allocation, unless the granularity changed since.
  if (aHeader->fGranularity == BlockGranularity()) return aHeader->fBucket;
  size_t rounded;
  int32_t bucket;
  RoundUpSize(aHeader->fInstanceSize + sizeof(tGCHeader), rounded, bucket);
  return bucket;
}

void tGCManager::SetCacheCapacity(int32_t aValue) noexcept { fCacheCapacity.store(aValue > 0 ? aValue : 0); }
void tGCManager::SetBlockGranularity(int32_t aValue) noexcept { fBlockGranularity.store(aValue >= 9 ? aValue : 8); }

bool tGCManager::SetUseLocks(bool aValue) noexcept {
  if (!aValue) {
    fNewUseLocks.store(false);  // takes effect in the next UnlockAfterSweep
    return true;
  }
  if (ObjectCount() != 0) return false;
  fUseLocks.store(true);
  fNewUseLocks.store(true);
  return true;
}

void tGCManager::SetSuspendNewInstanceDuringSweep(bool aValue) noexcept {
  fNewLockNewInstance.store(aValue);
  if (ObjectCount() == 0) fLockNewInstance.store(aValue);
}

void tGCManager::ClearCache() noexcept {
  for (int32_t b = cBucketCount - 1; b >= 0; --b) {
    tGCHeader* h;
    {
      std::lock_guard g(fCache[b].fLock);
      h = fCache[b].fHead.exchange(nullptr, std::memory_order_relaxed);
    }
    while (h) {
      tGCHeader* next = h->fNext;
      GCFreeMem(h, -1);
      fCacheCount.fetch_sub(1, std::memory_order_acq_rel);
      h = next;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Locks

void tGCManager::SuspendSweep() {
  if (!UseLocks()) return;
  fLock.BeginRead();
  // UseLocks is switched off only under the exclusive hold; one that ended while this
  // thread waited leaves nothing to hold.
  if (!UseLocks()) fLock.EndRead();
}

void tGCManager::ResumeSweep() {
  if (UseLocks()) fLock.EndRead();
}

void tGCManager::LockBeforeSweep() {
  if (UseLocks()) fLock.BeginWrite();
}

void tGCManager::UnlockAfterSweep() {
  if (!UseLocks()) return;
  if (!fNewUseLocks.load()) fUseLocks.store(false);
  // Release the hold LockBeforeSweep took even when the switch-off just happened.
  fLock.EndWrite();
}

bool tGCManager::LockBeforeNewInstance() {
  if (!fLockNewInstance.load(std::memory_order_acquire)) return false;
  fNewInstanceLock.BeginRead();
  return true;
}

void tGCManager::UnlockAfterNewInstance(bool aTaken) {
  if (aTaken) fNewInstanceLock.EndRead();
}

void tGCManager::LockBeforeWeakAccess() { fWeakFieldLock.BeginRead(); }
void tGCManager::UnlockAfterWeakAccess() { fWeakFieldLock.EndRead(); }

bool tGCManager::SuspendNewInstance() {
  if (!fLockNewInstance.load(std::memory_order_acquire)) return false;
  fNewInstanceLock.BeginWrite();
  return true;
}

void tGCManager::ResumeNewInstance(bool aTaken) {
  if (aTaken) fNewInstanceLock.EndWrite();
  fLockNewInstance.store(fNewLockNewInstance.load());
}

void tGCManager::AssertNotInLockedSweep() const {
  VQ_ASSERT(!(UseLocks() && IsInSweep()), "vqGC: weak field access while a sweep runs with UseLocks on");
}

// ---------------------------------------------------------------------------------------
// Sweep

void tGCManager::NextEpoch() noexcept {
  // Two values per sweep, the mark and the candidate tag; neither may be 0 ("never").
  uint32_t e;
  do e = gSweepEpochs.fetch_add(2, std::memory_order_relaxed) + 1;
  while (e == 0 || e + 1 == 0);
  if (e <= fMarks.Candidate()) {
    // The epochs wrapped since this manager's last sweep: a header may carry these.
    for (tGCHeader* h = fFirst.load(std::memory_order_acquire); h; h = h->fNext) h->fMark = 0;
  }
  fMarks = {e, 0};
}

void tGCManager::MarkFromRoot(tGCHeader* aRoot) {
  fTerminator.fNextLive = &fTerminator;
  fTail = &fTerminator;
  if (Marked(aRoot)) return;
  fMarks.Mark(aRoot);
  aRoot->fNextLive = fTail->fNextLive;
  fTail->fNextLive = aRoot;
  fTail = aRoot;
  // Breadth first through the headers' own links; nothing is allocated.
  for (tGCHeader* h = aRoot; h != &fTerminator; h = h->fNextLive) {
    if (h->State() == gcsCollected) throw eGCException("Live reference to collected object - check your code");
    if (h->fFlags.load(std::memory_order_acquire) & tGCHeader::hfDestroyed) continue;  // nothing left to trace
    if (tGCFieldDefinitions::TracedWithoutLock(h)) {
      if (tGCFieldDefinitions::GetFields(h, fTail, fMarks)) fTracedWeakFields = true;
      continue;
    }
    tGCAbstractObject* o = h->Object();
    o->Lock();
    try {
      if (tGCFieldDefinitions::GetFields(h, fTail, fMarks)) fTracedWeakFields = true;
    } catch (...) {
      o->Unlock();
      throw;
    }
    o->Unlock();
  }
}

bool tGCManager::SweepMark(tGCHeader* aFirst, tGCHeader*& aLast, tGCHeader*& aHead) {
  aHead = aFirst;
  tGCHeader* scanned = aFirst;  // list head down to which new objects have been scanned
  bool found = false, changed;
  do {
    tGCHeader* endMark = aLast ? aLast->fNext : nullptr;
    aLast = nullptr;
    tGCHeader* prev = nullptr;
    changed = false;
    found = false;
    tGCHeader* h = aHead;
    while (h != endMark) {
      if (Marked(h)) {
        prev = h;
        h = h->fNext;
      } else if (h->IsRoot()) {
        MarkFromRoot(h);
        changed = true;
        prev = h;
        h = h->fNext;
      } else if (aLast && aLast->fNext != h) {
        // Move the candidate directly behind the run.
        VQ_ASSERT(aHead && prev && prev->fNext == h, "vqGC: broken candidate run");
        tGCHeader* next = h->fNext;
        prev->fNext = next;
        h->fNext = aLast->fNext;
        aLast->fNext = h;
        aLast = h;
        h = next;
      } else {
        if (!aLast) {
          aHead = h;
          found = true;
        }
        aLast = h;
        prev = h;
        h = h->fNext;
      }
    }
    if (!UseLocks()) {
      // Objects pushed since the sweep began. They are not candidates, and whatever they
      // refer to was stored after the sweep began, which made it a root; so only tracing
      // that reached a member of the run calls for another pass. (Treating every new root
      // as a change never ends the sweep while other threads keep creating objects.)
      bool scanMarked = false;
      for (int round = 0; round < kHeadScanRounds; ++round) {
        tGCHeader* top = fFirst.load(std::memory_order_acquire);
        if (top == scanned) break;
        for (tGCHeader* n = top; n != scanned; n = n->fNext)
          if (!Marked(n) && n->IsRoot()) {
            MarkFromRoot(n);
            scanMarked = true;
          }
        scanned = top;
      }
      if (scanMarked && !changed && found) changed = RunTouched(aHead, aLast);
    }
  } while (changed);
  return found;
}

bool tGCManager::RunTouched(tGCHeader* aHead, tGCHeader* aLast) const noexcept {
  for (tGCHeader* h = aHead;; h = h->fNext) {
    if (Marked(h) || h->IsRoot()) return true;
    if (h == aLast) return false;
  }
}

bool tGCManager::RunHasWeakTarget(tGCHeader* aHead, tGCHeader* aLast) noexcept {
  for (tGCHeader* h = aHead; h; h = h->fNext) {
    if (h->fWeakTarget.load(std::memory_order_relaxed)) return true;
    if (h == aLast) return false;
  }
  return false;
}

void tGCManager::SweepDeleteWeak(tGCHeader* aFrom) {
  for (tGCHeader* h = aFrom; h; h = h->fNext)
    if (Marked(h) && (h->CountWord() & gcfHasWeakFields) && !(h->fFlags.load(std::memory_order_acquire) & tGCHeader::hfDestroyed))
      tGCFieldDefinitions::MarkWeakReferences(h, fMarks.fEpoch);
}

void tGCManager::Unlink(tGCHeader* aHeader, tGCHeader* aSuccessor) {
  tGCHeader* expected = aHeader;
  if (fFirst.compare_exchange_strong(expected, aSuccessor, std::memory_order_acq_rel)) return;
  for (tGCHeader* p = fFirst.load(std::memory_order_acquire); p; p = p->fNext)
    if (p->fNext == aHeader) {
      p->fNext = aSuccessor;
      return;
    }
  VQ_ASSERT(false, "vqGC: broken candidate run");
}

tGCHeader* tGCManager::Collect(tGCHeader* aHeader, bool aUnlink) {
  tGCHeader* next = aHeader->fNext;
  if (aUnlink) Unlink(aHeader, next);
  aHeader->fNext = nullptr;
  aHeader->fNextLive = nullptr;
  if (aHeader->Count() != 0) throw Exception("Error Message");
  const uint32_t flags = aHeader->fFlags.load(std::memory_order_acquire);
  aHeader->fState.store(gcsCollected, std::memory_order_release);
  if (flags & tGCHeader::hfDestroyed) {
    // Its constructor raised: only the release steps are left.
    GCFreeMem(aHeader, FreeBucket(aHeader));
    return next;
  }
  // The whole object still stands while its lock is finalized and its fields cleared
  // (a base destructor could not reach the heir's FinalizeLock).
  tGCAbstractObject* o = aHeader->Object();
  if (flags & tGCHeader::hfLockInitialized) {
    try {
      o->FinalizeLock();
    } catch (const std::exception& e) {
      WriteErrorLine("vqGC", e.what());
    }
  }
  tGCFieldDefinitions::Cleanup(o);
  // Ends in GCFreeInstance, which frees the block from its header. (GCC sees the object's
  // address as the header's plus 64 and takes the delete for one of a non-heap pointer.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
  delete static_cast<TObject*>(o);
#pragma GCC diagnostic pop
  return next;
}

tGCHeader* tGCManager::SweepCollect(tGCHeader* aFirst, tGCHeader* aHead, tGCHeader* aLast, int32_t& aCollected) {
  fCacheCount.store(ObjectCount() - fLiveObjectCount.load());
  if (fCacheCount.load() > CacheCapacity()) ClearCache();
  tGCHeader* after = aLast ? aLast->fNext : nullptr;
  tGCHeader* newHead = aHead == aFirst ? after : aFirst;
  auto check = [this](tGCHeader* h) {
    VQ_ASSERT(!h->IsRoot() && !Marked(h) && h->State() != gcsCollected, "vqGC: broken candidate run");
  };
  struct tFreedCount {  // counts the freed blocks off at the end, also when Collect raises
    tGCManager* fM;
    explicit tFreedCount(tGCManager* aM) : fM(aM) {
      fM->fCollectFreed = 0;
      fM->fCollecting = true;
    }
    ~tFreedCount() {
      fM->fCollecting = false;
      if (fM->fCollectFreed) fM->fObjectCount.fetch_sub(fM->fCollectFreed, std::memory_order_acq_rel);
      fM->fCollectFreed = 0;
    }
  };
  if (aHead) {
    tFreedCount counted(this);
    check(aHead);
    tGCHeader* runNext = aHead->fNext;
    aHead->fNext = after;  // the list now skips the whole run
    Collect(aHead, true);
    ++aCollected;
    for (tGCHeader* h = aHead == aLast ? after : runNext; h != after; ++aCollected) {
      check(h);
      h = Collect(h, false);
    }
  }
  for (int32_t b = cBucketCount - 1; b >= 0; --b) {
    tTempList& t = fTempCache[b];
    if (!t.fFirst) continue;
    {
      std::lock_guard g(fCache[b].fLock);
      t.fLast->fNext = fCache[b].fHead.load(std::memory_order_relaxed);
      fCache[b].fHead.store(t.fFirst, std::memory_order_release);
    }
    t = tTempList();
  }
  return newHead;
}

void tGCManager::RunSweep() {
  const int32_t objects = ObjectCount();
  if (!(CacheCount() + LiveObjectCount() < objects || objects > 2 * CacheCapacity())) return;

  tGCHeader *first = nullptr, *last = nullptr, *head = nullptr;
  bool found = false;
  int32_t live = 0;
  // The first candidates the walk meets (the newest objects, where garbage usually is).
  constexpr int32_t kEarly = 16;
  tGCHeader* early[kEarly];
  int32_t earlyCount = 0;
  fTracedWeakFields = false;
  NextEpoch();
  tMarkingWindow marking;
  SuspendWeakFields();
  try {
    const bool newLocked = SuspendNewInstance();
    try {
      first = fFirst.load(std::memory_order_acquire);
      for (tGCHeader *h = first, *prev = first; h; prev = h, h = h->fNext) {
        // Objects made one after another lie at a steady distance: prefetching 32 steps
        // along the last one turns the walk's chain of cache misses into hits (a wrong guess
        // costs one prefetch).
        const uintptr_t at = reinterpret_cast<uintptr_t>(h);
        PrefetchLine(reinterpret_cast<const void*>(at + 32 * (at - reinterpret_cast<uintptr_t>(prev))));
        VQ_ASSERT(h->State() != gcsCollected, "vqGC: collected object on the live list");
        ++live;
        if (h->IsRoot()) {
          MarkFromRoot(h);
        } else if (!Marked(h)) {
          h->fMark = fMarks.Candidate();
          ++fMarks.fPending;
          if (earlyCount < kEarly) early[earlyCount++] = h;
          last = h;
        }
      }
      fLiveObjectCount.store(live);
      if (fMarks.fPending > 0 && fMarks.fPending <= earlyCount) {
        // When every candidate left is among the first ones, the marking pass ends at the
        // last of them: all beyond it is marked.
        int32_t left = 0;
        tGCHeader* lastLeft = nullptr;
        for (int32_t i = 0; i < earlyCount; ++i)
          if (fMarks.Tagged(early[i])) {
            ++left;
            lastLeft = early[i];
          }
        if (left == fMarks.fPending) last = lastLeft;
      }
      // Every candidate was reached after the walk passed it: nothing is garbage.
      found = fMarks.fPending != 0 && SweepMark(first, last, head);
      // The run is final: nothing reaches its members, so no store can name one now.
      marking.Close();
    } catch (...) {
      ResumeNewInstance(newLocked);
      throw;
    }
    ResumeNewInstance(newLocked);
    // Weak fields of the survivors let go of the dying before anything is destroyed. Only
    // objects traced by this sweep are visited, so without any weak fields traced, or
    // without anything to collect, there is nothing to do; nor when no weak field ever
    // pointed at one of the dying (every weak store marks its target under the weak-field
    // lock, which this sweep holds exclusively from here to the end of the pass).
    if (fTracedWeakFields && found && RunHasWeakTarget(head, last))
      SweepDeleteWeak(UseLocks() ? first : fFirst.load(std::memory_order_acquire));
  } catch (...) {
    ResumeWeakFields();
    throw;
  }
  ResumeWeakFields();

  int32_t collected = 0;
  tGCHeader* newHead = found ? SweepCollect(first, head, last, collected) : first;
  live -= collected;

  // The survivors and, without UseLocks, what other threads pushed meanwhile (in front).
  if (!UseLocks())
    for (tGCHeader* h = fFirst.load(std::memory_order_acquire); h != newHead; h = h->fNext) ++live;
  if (fAnyAssigned.exchange(false, std::memory_order_seq_cst)) {
    // Stores flagged their targets as roots until a sweep ends: this one ends now. (What is
    // pushed after this walk starts notes its own flag.)
    for (tGCHeader* h = fFirst.load(std::memory_order_seq_cst); h; h = h->fNext)
      if (h->fRefCount.load(std::memory_order_seq_cst) & gcfAssigned) h->fRefCount.fetch_and(~gcfAssigned, std::memory_order_acq_rel);
  }
  fLiveObjectCount.store(live);
  fLastLiveObjectCount.store(live);
}

void tGCManager::Sweep(tGCManager* aManager) {
  if (!aManager) return;
  bool idle = false;
  if (!aManager->fInSweep.compare_exchange_strong(idle, true, std::memory_order_acq_rel)) return;
  try {
    aManager->RunSweep();
  } catch (...) {
    // Marks left behind need no clearing: the next sweep marks with a fresh epoch.
    aManager->fInSweep.store(false, std::memory_order_release);
    throw;
  }
  aManager->fInSweep.store(false, std::memory_order_release);
}

// ---------------------------------------------------------------------------------------
// tLightMREW

namespace {

// The read holds of this thread: the lock and its nesting, and whether the hold counts in
// the lock's word (a reader that waits to write sets its count aside). Holds nest, so the
// latest is searched first; the list stays short (one entry per lock held), and the first
// entries lie in static TLS (plain data: no guard on access), deeper nesting spills over.
struct tReadHold {
  const tLightMREW* fLock;
  int32_t fReads;
  bool fCounted;
};
constexpr uint32_t cInlineHolds = 32;
struct tReadHolds {
  tReadHold fInline[cInlineHolds];
  uint32_t fCount;
};
[[gnu::tls_model("initial-exec")]] thread_local tReadHolds tlReadHolds;
thread_local std::vector<tReadHold> tlReadSpill;  // entries from cInlineHolds on
[[gnu::tls_model("initial-exec")]] thread_local char tlThreadToken;

inline uintptr_t ThisThread() noexcept { return reinterpret_cast<uintptr_t>(&tlThreadToken); }

inline tReadHold& HoldAt(uint32_t i) noexcept {
  return i < cInlineHolds ? tlReadHolds.fInline[i] : tlReadSpill[i - cInlineHolds];
}

inline tReadHold* FindRead(const tLightMREW* aLock) noexcept {
  tReadHolds& t = tlReadHolds;
  for (uint32_t i = t.fCount; i-- > 0;)
    if (tReadHold& h = HoldAt(i); h.fLock == aLock) return &h;
  return nullptr;
}

inline void PushRead(const tLightMREW* aLock) {
  tReadHolds& t = tlReadHolds;
  if (t.fCount < cInlineHolds) t.fInline[t.fCount] = {aLock, 1, true};
  else tlReadSpill.push_back({aLock, 1, true});
  ++t.fCount;
}

inline void EraseRead(tReadHold* aHold) noexcept {
  tReadHolds& t = tlReadHolds;
  *aHold = HoldAt(t.fCount - 1);
  if (--t.fCount >= cInlineHolds) tlReadSpill.pop_back();
}

// One round of waiting for another thread's hold to end.
void Backoff(uint32_t& aRound) noexcept {
  if (aRound < 64) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  } else if (aRound < 256) {
    std::this_thread::yield();
  } else {
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  ++aRound;
}

}  // namespace

void tLightMREW::BeginRead() {
  if (tReadHold* r = FindRead(this)) {
    ++r->fReads;  // nested: never waits, or a waiting writer would block a thread it waits for
    return;
  }
  if (fWriterThread.load(std::memory_order_relaxed) == ThisThread()) {
    // Reads inside this thread's own write hold.
    fWord.fetch_add(1, std::memory_order_relaxed);
  } else {
    uint64_t w = fWord.load(std::memory_order_relaxed);
    for (uint32_t round = 0;;) {
      if (!(w & (cWriter | cWaitingMask))) {
        if (fWord.compare_exchange_weak(w, w + 1, std::memory_order_acquire, std::memory_order_relaxed)) break;
        continue;
      }
      Backoff(round);
      w = fWord.load(std::memory_order_relaxed);
    }
  }
  try {
    PushRead(this);
  } catch (...) {
    fWord.fetch_sub(1, std::memory_order_release);
    throw;
  }
}

void tLightMREW::EndRead() noexcept {
  tReadHold* r = FindRead(this);
  VQ_ASSERT(r && r->fReads > 0, "tLightMREW: EndRead without BeginRead");
  if (--r->fReads > 0) return;
  const bool counted = r->fCounted;
  EraseRead(r);
  if (counted) fWord.fetch_sub(1, std::memory_order_release);
}

void tLightMREW::BeginWrite() {
  const uintptr_t me = ThisThread();
  if (fWriterThread.load(std::memory_order_relaxed) == me) {
    ++fWrites;
    return;
  }
  // This thread's own reads are set aside while it waits.
  bool setAside = false;
  if (tReadHold* r = FindRead(this); r && r->fCounted) {
    r->fCounted = false;
    setAside = true;
    fWord.fetch_sub(1, std::memory_order_release);
  }
  // Free: taken at once, without counting as a waiting writer first.
  uint64_t w = 0;
  if (!fWord.compare_exchange_strong(w, cWriter, std::memory_order_acquire, std::memory_order_relaxed)) {
    w = fWord.fetch_add(cWaitingOne, std::memory_order_relaxed) + cWaitingOne;
    for (uint32_t round = 0;;) {
      if (!(w & (cWriter | cReaderMask))) {
        if (fWord.compare_exchange_weak(w, (w - cWaitingOne) | cWriter, std::memory_order_acquire,
                                        std::memory_order_relaxed))
          break;
        continue;
      }
      Backoff(round);
      w = fWord.load(std::memory_order_relaxed);
    }
  }
  fWriterThread.store(me, std::memory_order_relaxed);
  fWrites = 1;
  if (setAside) {
    // The reads continue inside the write hold.
    FindRead(this)->fCounted = true;
    fWord.fetch_add(1, std::memory_order_relaxed);
  }
}

void tLightMREW::EndWrite() noexcept {
  VQ_ASSERT(fWrites > 0 && fWriterThread.load(std::memory_order_relaxed) == ThisThread(),
            "tLightMREW: EndWrite without BeginWrite");
  if (--fWrites > 0) return;
  fWriterThread.store(0, std::memory_order_relaxed);
  fWord.fetch_and(~cWriter, std::memory_order_release);
}

// ---------------------------------------------------------------------------------------
// tGCMREW

tGCMREW::tGCMREW(tGCManager* aManager, bool aHasWeakFields, bool aOwnLock)
    : fOwnLock(aOwnLock), fHasWeakFields(aHasWeakFields), fManager(aManager) {}

tGCMREW::~tGCMREW() = default;

void tGCMREW::BeginRead(tLockModes aModes) {
  if (HasLockMode(aModes, lmCreate)) throw eGCReference("Create access requires a call to BeginWrite");
  if (HasLockMode(aModes, lmWeak) && fHasWeakFields) fManager->LockBeforeWeakAccess();
  if (HasLockMode(aModes, lmField) && fOwnLock) fLock.BeginRead();
}

void tGCMREW::EndRead(tLockModes aModes) {
  if (HasLockMode(aModes, lmField) && fOwnLock) fLock.EndRead();
  if (HasLockMode(aModes, lmWeak) && fHasWeakFields) fManager->UnlockAfterWeakAccess();
}

void tGCMREW::BeginWrite(tLockModes aModes, tLockModes& aTaken) {
  tLockModes taken = 0;
  if (HasLockMode(aModes, lmWeak) && fHasWeakFields) {
    fManager->LockBeforeWeakAccess();
    taken |= LockModes({lmWeak});
  }
  if (HasLockMode(aModes, lmCreate) && fManager->LockBeforeNewInstance()) taken |= LockModes({lmCreate});
  if (HasLockMode(aModes, lmField) && fOwnLock) {
    if (HasLockMode(aModes, lmLockAlways) || !fManager->UseLocks()) {
      fLock.BeginWrite();
      taken |= LockModes({lmField, lmLockAlways});
    } else {
      fLock.BeginRead();
      taken |= LockModes({lmField});
    }
  }
  aTaken = taken;
}

void tGCMREW::EndWrite(tLockModes aTaken) {
  if (HasLockMode(aTaken, lmField) && fOwnLock) {
    if (HasLockMode(aTaken, lmLockAlways)) fLock.EndWrite();
    else fLock.EndRead();
  }
  fManager->UnlockAfterNewInstance(HasLockMode(aTaken, lmCreate));
  if (HasLockMode(aTaken, lmWeak)) fManager->UnlockAfterWeakAccess();
}

// ---------------------------------------------------------------------------------------
// Module start-up and shut-down

void vqGC_Initialize() {
  gGCUnitFinalized.store(false, std::memory_order_release);
  tGCManager::GCAqcuireDefault();
}

void vqGC_Finalize() {
  gGCUnitFinalized.store(true, std::memory_order_release);
  tGCManager::GCReleaseDefault();
}

}  // namespace vq
