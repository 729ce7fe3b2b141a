// Tracing collector for interface-based objects. Collected objects point at each other
// through uncounted traced fields (tGCRef), so cyclic graphs cost nothing and never leak;
// counted references (IPtr) held by ordinary code are the roots, and memory comes back only
// when a sweep of the object's manager finds that no root reaches it.
//
// Holding rules:
//  1. Create with gcamFirstAssignment and hand the result at once to an IPtr, or create
//     with gcamCreateAcquired, store it into a traced field, then call Release.
//  2. Collected objects refer to each other only through tGCRef<I> fields (strong when I
//     derives from iGCField, weak when from iGCWeakField), written by SafeAssign... and
//     read by SafeGet...; each class lists them with GC_FIELDS.
//  3. IPtr references are roots; a weak field reads nil once its target is collected.
//  4. Collected objects are never freed explicitly; destructors are protected.
//  5. Code that may have made garbage calls Sweep on the default manager when done.
//  6. Per-object resources are released in FinalizeLock, not in the destructor.
// Traced fields link objects of one manager (the library uses only the default one): a
// reference into another manager's objects keeps nothing alive there.
//
// Beside a running sweep (UseLocks off), an object's writers hold its own lock exclusively
// (the tracer holds it shared), and code that changes weak fields or resizes containers of
// them also holds the weak-field lock shared, taken before the object's lock (tGCMREW's
// lmWeak does both in that order): the sweep holds the weak-field lock exclusively while it
// marks and clears weak fields.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <type_traits>
#include <vector>

#include "rtl.h"
#include "syncobjs.h"

namespace VQ_API vq {

class tGCAbstractObject;
class tGCManager;
class tGCFieldDefinitions;
struct tGCClassRec;
using tGCClass = const tGCClassRec*;

VQ_EXCEPTION_CLASS(eGCException, Exception);
VQ_EXCEPTION_CLASS(eGCUnsupportedClass, eGCException);
VQ_EXCEPTION_CLASS(eGCDestruction, eGCException);
VQ_EXCEPTION_CLASS(eGCIllegalInstruction, eGCException);
VQ_EXCEPTION_CLASS(eGCReference, eGCException);

enum tGCHeaderState : uint32_t {
  gcsConstructing = 0,
  gcsConstructingAssigned = 1,
  gcsFirstAssignmentPending = 2,
  gcsLive = 3,
  gcsCollected = 4,
};

enum tGCCreateAcquiredMode : uint8_t { gcamCreateAcquired, gcamFirstAssignment };
enum tGCReferenceKind : uint8_t { gcrkStrong, gcrkWeak };

// The count word: 30-bit count of counted references and two flags.
inline constexpr uint32_t gcfCountMask = 0x3FFFFFFFu;
inline constexpr uint32_t gcfHasWeakFields = 0x40000000u;
inline constexpr uint32_t gcfAssigned = 0x80000000u;
inline constexpr uint32_t gcfRootMask = 0xBFFFFFFFu;  // count or gcfAssigned

// The manager's per-object operations. Collected objects implement it with their virtual
// lock methods (uncounted: it has no reference counting).
struct iGCInternal {
  static constexpr TGUID IID = StringToGUID("{14D0572A-046A-4158-9F49-B975593F28AA}");
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  virtual void InitializeLock() = 0;
  virtual void FinalizeLock() = 0;

 protected:
  ~iGCInternal() = default;
};

// What a sweep's tracing marks with: its epoch. The first walk tags each candidate (an
// unmarked non-root) with fEpoch + 1 and counts it pending; marking one counts it off, so
// when none is left the sweep knows that nothing is garbage without another walk.
struct tGCHeader;
struct tGCSweepMarks {
  uint32_t fEpoch = 0;
  int32_t fPending = 0;
  uint32_t Candidate() const noexcept { return fEpoch + 1; }
  inline bool Marked(const tGCHeader* h) const noexcept;
  inline bool Tagged(const tGCHeader* h) const noexcept;  // a candidate not marked yet
  inline void Mark(tGCHeader* h) noexcept;  // counts a tagged candidate off
};

// The hidden header in front of every collected object. It also serves as the object's
// uncounted iGCProtected reference (tGCManager::GetGCObject): the five operations below
// act by the header's state as the state table says.
struct alignas(16) tGCHeader {
  // Laid out by what a sweep reads together: the header is 16-aligned, so each 16-byte
  // group lies in one cache line, and the trace's test and append touch only the first.
  //
  // fMark: the epoch of the sweep that marked it last (0: none). Sweeps take fresh epochs,
  // so no pass has to clear marks, and a foreign sweep's marks mean nothing to this one.
  uint32_t fMark = 0;
  std::atomic<uint32_t> fRefCount{1};   // the creation reference
  tGCHeader* fNextLive = nullptr;       // mark list of the sweep that fMark names
  tGCHeader* fNext = nullptr;           // the manager's list of all objects, or a cache bucket
  std::atomic<uint32_t> fState{gcsConstructing};
  std::atomic<uint32_t> fFlags{0};
  // The object's class record (its GCClassInfo), set once it is built: the tracer finds
  // the object's field table here, without reading the object's virtual table.
  tGCClass fClass = nullptr;
  tGCManager* fManager = nullptr;
  uint32_t fInstanceSize = 0;
  uint32_t fBlockSize = 0;               // bytes taken from the heap, header included
  // Set once a weak field has pointed at the object (under the weak-field lock): a sweep
  // clears weak fields only when an object so marked dies.
  std::atomic<uint8_t> fWeakTarget{0};
  int8_t fBucket = 0;           // cache bucket of the block, found at allocation
  int32_t fGranularity = 0;     // the block granularity it was found with

  // Object flags beside the state (construction bookkeeping).
  static constexpr uint32_t hfLockInitialized = 1;  // InitializeLock ran: FinalizeLock owed
  static constexpr uint32_t hfDestroyed = 2;        // constructor raised: fields gone, release only
  static constexpr uint32_t hfCreationKept = 4;     // DoCreate kept the creation reference
  static constexpr uint32_t hfListed = 8;           // on the all-objects list

  // iGCProtected: the plain interface slots do nothing.
  HRESULT QueryInterface(const TGUID&, void** aObj) noexcept {
    if (aObj) *aObj = nullptr;
    return E_NOINTERFACE;
  }
  int32_t _AddRef() noexcept { return -1; }
  int32_t _Release() noexcept { return -1; }
  int32_t Acquire();
  int32_t Release();
  void DoCreate();
  void DoDestroy();
  void IgnoreFirstAcquire();

  tGCHeaderState State() const noexcept { return static_cast<tGCHeaderState>(fState.load(std::memory_order_acquire)); }
  uint32_t CountWord() const noexcept { return fRefCount.load(std::memory_order_acquire); }
  int32_t Count() const noexcept { return static_cast<int32_t>(CountWord() & gcfCountMask); }
  bool IsRoot() const noexcept { return (CountWord() & gcfRootMask) != 0; }
  void* Instance() noexcept { return reinterpret_cast<char*>(this) + sizeof(tGCHeader); }
  // The object once built (its tGCAbstractObject part lies at the start), else nil.
  tGCAbstractObject* Object() noexcept;
  static tGCHeader* OfInstance(void* aInstance) noexcept {
    return reinterpret_cast<tGCHeader*>(static_cast<char*>(aInstance) - sizeof(tGCHeader));
  }
};
static_assert(sizeof(tGCHeader) == 64, "the header is one cache line's worth");

inline bool tGCSweepMarks::Marked(const tGCHeader* h) const noexcept { return h->fMark == fEpoch; }
inline bool tGCSweepMarks::Tagged(const tGCHeader* h) const noexcept { return h->fMark == Candidate(); }
inline void tGCSweepMarks::Mark(tGCHeader* h) noexcept {
  if (Tagged(h)) --fPending;
  h->fMark = fEpoch;
}
using pGCHeader = tGCHeader*;
using iGCProtected = tGCHeader;

// Field interfaces: a traced field typed by an interface derived from iGCField is strong,
// one derived from iGCWeakField is weak. Their reference counting is never used by a field.
struct iGCField : virtual IInterface {
  static constexpr TGUID IID = StringToGUID("{ED2ED4B6-1521-42D4-853B-3F7FA316B682}");
  virtual tGCAbstractObject* GetInstance() noexcept = 0;
};
struct iGCWeakField : virtual IInterface {
  static constexpr TGUID IID = StringToGUID("{3CBAD929-5FD1-4C2A-8993-A6E822E42A04}");
  virtual tGCAbstractObject* GetInstance() noexcept = 0;
};

// The header of a constructed collected object. tGCAbstractObject is the first base of every
// collected class (GCNew checks it), so the header lies right in front of it, whatever state
// the object is in. (Inline: the sweep asks once per traced reference.)
inline tGCHeader* GCHeaderOf(tGCAbstractObject* aObj) noexcept { return tGCHeader::OfInstance(static_cast<void*>(aObj)); }

namespace detail {
// Bookkeeping of constructions running on this thread; see GCNew.
struct tGCConstruction;
void GCPinDuringConstruction(tGCHeader* aTarget) noexcept;
bool GCConstructing() noexcept;
void GCMarkAssigned(tGCHeader* aTarget) noexcept;
// Moves the sweep epochs on (tests of their wrap-around).
void GCAdvanceSweepEpochs(uint32_t aBy) noexcept;
}  // namespace detail

template <class I>
inline constexpr bool kGCStrong = std::is_base_of_v<iGCField, I>;
template <class I>
inline constexpr bool kGCWeak = std::is_base_of_v<iGCWeakField, I>;

template <class I>
struct tGCTypeOf;

// A traced field: an uncounted atomic pointer, strong or weak by I. Written only through
// SafeAssignFieldInterface / tGCManager::SafeAssignWeakFieldInterface (copying one goes
// through the same routines); read through SafeGetFieldInterface / SafeGetWeakField.
template <class I>
class tGCRef {
  static_assert(kGCStrong<I> != kGCWeak<I>, "a traced field's interface derives from exactly one of iGCField, iGCWeakField");

 public:
  tGCRef() noexcept = default;
  tGCRef(const tGCRef& o) noexcept;
  tGCRef& operator=(const tGCRef& o) noexcept;
  ~tGCRef() = default;

  bool IsNil() const noexcept { return fP.load(std::memory_order_acquire) == nullptr; }
  // The target without counting: for identity checks only, never to keep or to call.
  I* Peek() const noexcept { return fP.load(std::memory_order_acquire); }

 private:
  template <class J, class S>
  friend void SafeAssignFieldInterface(tGCRef<J>&, S*);
  template <class J, class K>
  friend bool SafeGetFieldInterface(const tGCRef<J>&, IPtr<K>&);
  friend class tGCManager;
  friend struct tGCTypeOf<tGCRef<I>>;
  template <class J>
  friend void CheckGCReference(tGCAbstractObject*, tGCRef<J>&, tGCReferenceKind);

  std::atomic<I*> fP{nullptr};
};

// ---------------------------------------------------------------------------------------
// The collected object

// Everything GCNew passes to the allocation hook.
struct tGCNewArgs {
  tGCManager* fManager;
  tGCClass fClass;
  tGCCreateAcquiredMode fMode;
};

class tGCAbstractObject : public TObject,
                          public iGCInternal,
                          public virtual iGCField,
                          public virtual iGCWeakField {
 public:
  // The manager that allocates and frees instances of the class: the default one. A class
  // may hide it with its own static GetManager.
  static tGCManager* GetManager() noexcept;
  static tGCClass GCClassOf() noexcept;
  using GCSelf = tGCAbstractObject;
  // The class record of the object's own class (GC_FIELDS overrides it).
  virtual tGCClass GCClassInfo() const noexcept { return GCClassOf(); }

  const char* ClassName() const noexcept override { return "tGCAbstractObject"; }
  HRESULT QueryInterface(const TGUID& aIID, void** aObj) noexcept override;
  // Counted references: the header's Acquire and Release.
  int32_t _AddRef() noexcept override;
  int32_t _Release() noexcept override;
  tGCAbstractObject* GetInstance() noexcept override { return this; }

  // Called once by the manager after construction, before the object can be traced, and
  // once just before its memory is released.
  void InitializeLock() override {}
  void FinalizeLock() override {}
  // Held by the tracer while it reads the object's traced fields.
  void Lock() override = 0;
  void Unlock() override = 0;
  // Whether the tracer may read the traced fields without Lock: only for classes whose
  // traced fields are all single atomic cells (no container of references that a writer
  // could resize) and whose lock guards nothing else the tracer reads. The answer is the
  // class's: the tracer asks one object of each class.
  virtual bool TracedWithoutLock() noexcept { return false; }

  // The second phase of construction ends in the header's DoCreate; heirs that override
  // it call the inherited one last.
  void AfterConstruction() override;
  // Raises eGCDestruction unless the object is being collected.
  void BeforeDestruction() override;

  // The creator's handle on the creation reference (gcamCreateAcquired).
  int32_t Acquire();
  int32_t Release();

  // Clears aRef when it points to a collected object; a strong one also raises.
  void CheckReference(tGCAbstractObject*& aRef, tGCReferenceKind aKind);
  template <class I>
  void CheckReference(tGCRef<I>& aRef, tGCReferenceKind aKind) { CheckGCReference(this, aRef, aKind); }

  static void* operator new(size_t aSize, const tGCNewArgs& aArgs);
  static void operator delete(void* aBlock, const tGCNewArgs& aArgs) noexcept;  // constructor raised
  static void operator delete(void* aBlock) noexcept;
  static void* operator new(size_t) = delete;
  static void* operator new[](size_t) = delete;

 protected:
  tGCAbstractObject() = default;
  ~tGCAbstractObject() override = default;
  friend class tGCManager;
};

template <class J>
void CheckGCReference(tGCAbstractObject* aSelf, tGCRef<J>& aRef, tGCReferenceKind aKind) {
  J* p = aRef.fP.load(std::memory_order_acquire);
  if (!p) return;
  tGCAbstractObject* o = p->GetInstance();
  aSelf->CheckReference(o, aKind);
  if (!o) aRef.fP.store(nullptr, std::memory_order_release);
}

// The object's manager operations (a collected object's own lock methods); nil when it has none.
iGCInternal* GetGCInternal(TObject* aObj) noexcept;

// ---------------------------------------------------------------------------------------
// Field access

// Stores aValue into a strong traced field without counting. The concurrent sweep's write
// barrier: a store made while a sweep marks makes the target a root until that sweep ends
// (gcfAssigned); a store while none marks needs no flag, since a later sweep reads the field,
// so garbage dies in the first sweep after it became garbage. A target made with
// gcamCreateAcquired is flagged by every store, as a root until the end of the next sweep:
// its creator may release it before the referrer is linked. A value of another type is
// queried for the field's interface (nil when absent).
template <class I, class S>
void SafeAssignFieldInterface(tGCRef<I>& aField, S* aValue) {
  static_assert(kGCStrong<I>, "weak fields are written through tGCManager::SafeAssignWeakFieldInterface");
  I* v;
  if constexpr (std::is_convertible_v<S*, I*>) v = aValue;
  else v = aValue ? dynamic_cast<I*>(aValue) : nullptr;
  aField.fP.store(v, std::memory_order_release);
  if (v) detail::GCMarkAssigned(GCHeaderOf(v->GetInstance()));
}
template <class I>
void SafeAssignFieldInterface(tGCRef<I>& aField, std::nullptr_t) { SafeAssignFieldInterface(aField, static_cast<I*>(nullptr)); }
template <class I, class S>
void SafeAssignFieldInterface(tGCRef<I>& aField, const IPtr<S>& aValue) { SafeAssignFieldInterface(aField, aValue.get()); }

// A counted reference of type K to the field's target: False and nil for an empty field or
// a target without that interface. The caller holds the field's object locked (a read hold
// suffices) against its writers, who hold it exclusively: a store between the read and the
// count could leave the target to a sweep.
template <class I, class K>
bool SafeGetFieldInterface(const tGCRef<I>& aField, IPtr<K>& aOut) {
  static_assert(kGCStrong<I>, "weak fields are read through tGCManager::SafeGetWeakField");
  I* p = aField.fP.load(std::memory_order_acquire);
  if (!p) {
    aOut.reset();
    return false;
  }
  return Supports<K>(p, aOut);
}

// Counted assignment and clearing by atomic exchange, for counted references shared
// between threads.
template <class T>
void SafeAssignInterface(std::atomic<T*>& aDest, T* aValue) noexcept {
  if (aValue) aValue->_AddRef();
  if (T* old = aDest.exchange(aValue, std::memory_order_acq_rel)) old->_Release();
}
template <class T>
void SafeClearInterface(std::atomic<T*>& aDest) noexcept {
  if (T* old = aDest.exchange(nullptr, std::memory_order_acq_rel)) old->_Release();
}

// Writes a value into a write-protected cell: makes the bytes read-write-execute, writes,
// restores the protection the page had and flushes the instruction cache. False, with
// nothing written, when the protection cannot be changed.
bool PatchCodeDWORD(void* aAddress, uint32_t aValue) noexcept;
bool PatchCodeQWORD(void* aAddress, uint64_t aValue) noexcept;

// ---------------------------------------------------------------------------------------
// Locks

// A multi-reader/single-writer lock held inside the object it guards (no heap object), with
// TMREWSync's rules: reads and writes nest on one thread, a thread that reads may write (its
// reads are set aside while it waits, so that two such threads cannot block each other),
// new readers wait while a writer holds or waits, nested reads never wait. Uncontended holds
// cost one atomic operation and a look-up in the thread's short list of read holds; waiters
// spin, then yield, then sleep briefly (holds are short: decoding one value, tracing one).
class tLightMREW {
 public:
  tLightMREW() noexcept = default;
  tLightMREW(const tLightMREW&) = delete;
  tLightMREW& operator=(const tLightMREW&) = delete;

  void BeginRead();
  void EndRead() noexcept;
  void BeginWrite();
  void EndWrite() noexcept;
  // Some thread holds the lock shared (a plain load: for assertions of a caller's hold).
  bool HasReaders() const noexcept { return (fWord.load(std::memory_order_relaxed) & cReaderMask) != 0; }

 private:
  // Low 32 bits: threads whose reads count; bits 32-62: writers waiting; bit 63: a writer holds.
  static constexpr uint64_t cReaderMask = 0xFFFFFFFFull;
  static constexpr uint64_t cWaitingOne = 1ull << 32;
  static constexpr uint64_t cWaitingMask = 0x7FFFFFFFull << 32;
  static constexpr uint64_t cWriter = 1ull << 63;
  std::atomic<uint64_t> fWord{0};
  std::atomic<uintptr_t> fWriterThread{0};
  int32_t fWrites = 0;  // nesting of the writer's holds; touched by the writer only
};

// ---------------------------------------------------------------------------------------
// The manager

class tGCManager {
 public:
  static constexpr int32_t cBucketCount = 33;

  tGCManager();
  ~tGCManager();
  tGCManager(const tGCManager&) = delete;
  tGCManager& operator=(const tGCManager&) = delete;

  // The process-wide default manager, counted by its users.
  static int32_t GCAqcuireDefault();
  static int32_t GCReleaseDefault();
  static tGCManager* GetDefault() noexcept;

  // Allocation, for the collected classes' allocation hooks.
  void* GCNewInstance(tGCClass aClass, size_t aInstanceSize);
  void GCFreeInstance(tGCHeader* aHeader) noexcept;
  static tGCHeader* GetGCObject(tGCAbstractObject* aObj) noexcept { return GCHeaderOf(aObj); }

  void SetCacheCapacity(int32_t aValue) noexcept;
  void SetBlockGranularity(int32_t aValue) noexcept;
  bool SetUseLocks(bool aValue) noexcept;
  void SetSuspendNewInstanceDuringSweep(bool aValue) noexcept;
  void ClearCache() noexcept;

  int32_t CacheCapacity() const noexcept { return fCacheCapacity.load(std::memory_order_relaxed); }
  int32_t BlockGranularity() const noexcept { return fBlockGranularity.load(std::memory_order_relaxed); }
  int32_t ObjectCount() const noexcept { return fObjectCount.load(std::memory_order_acquire); }
  int32_t LiveObjectCount() const noexcept { return fLastLiveObjectCount.load(std::memory_order_acquire); }
  int32_t CacheCount() const noexcept { return fCacheCount.load(std::memory_order_acquire); }
  bool UseLocks() const noexcept { return fUseLocks.load(std::memory_order_acquire); }
  bool SuspendNewInstanceDuringSweep() const noexcept { return fLockNewInstance.load(std::memory_order_acquire); }
  bool IsInSweep() const noexcept { return fInSweep.load(std::memory_order_acquire); }

  // Rounded block size and cache bucket of a block of aSize bytes, header included.
  void RoundUpSize(size_t aSize, size_t& aRounded, int32_t& aBucket) const noexcept;
  // Blocks now cached in a bucket (for tests and statistics).
  int32_t CachedInBucket(int32_t aBucket) noexcept;

  // With UseLocks: application threads hold the manager lock shared while they use
  // objects, the sweeping thread holds it exclusively around Sweep.
  void SuspendSweep();
  void ResumeSweep();
  void LockBeforeSweep();
  void UnlockAfterSweep();
  bool LockBeforeNewInstance();
  void UnlockAfterNewInstance(bool aTaken);
  void LockBeforeWeakAccess();
  void UnlockAfterWeakAccess();

  template <class I, class S>
  void SafeAssignWeakFieldInterface(tGCRef<I>& aField, S* aValue);
  template <class I>
  void SafeAssignWeakFieldInterface(tGCRef<I>& aField, std::nullptr_t) { SafeAssignWeakFieldInterface(aField, static_cast<I*>(nullptr)); }
  // The same store for a caller that already holds this manager's weak-field lock shared
  // (LockBeforeWeakAccess, or a value's write hold with lmWeak): no nested hold.
  template <class I, class S>
  void AssignWeakFieldWhileLocked(tGCRef<I>& aField, S* aValue);
  template <class I, class K>
  bool SafeGetWeakField(const tGCRef<I>& aField, IPtr<K>& aOut);

  // Reclaims every object that no root reaches, cycles included. Returns at once on a nil
  // manager or while another sweep of the same manager runs.
  static void Sweep(tGCManager* aManager);
  void Sweep() { Sweep(this); }

 private:
  struct tTempList {
    tGCHeader* fFirst = nullptr;
    tGCHeader* fLast = nullptr;
  };
  struct tBucket {
    std::mutex fLock;  // pops and whole-list takes of one bucket
    std::atomic<tGCHeader*> fHead{nullptr};  // changed under fLock; read alone to skip empty buckets
  };

  void* GCGetMem(size_t aSize, int32_t& aBucket);
  void GCFreeMem(tGCHeader* aHeader, int32_t aBucket) noexcept;
  static void RoundUpSizeBy(size_t aGranularity, size_t aSize, size_t& aRounded, int32_t& aBucket) noexcept;
  int32_t FreeBucket(const tGCHeader* aHeader) const noexcept;
  void Push(tGCHeader* aHeader) noexcept;
  void MarkFromRoot(tGCHeader* aRoot);
  bool SweepMark(tGCHeader* aFirst, tGCHeader*& aLast, tGCHeader*& aHead);
  void SweepDeleteWeak(tGCHeader* aFrom);
  // Collects the run head..last (counted into aCollected) and answers the new list head.
  tGCHeader* SweepCollect(tGCHeader* aFirst, tGCHeader* aHead, tGCHeader* aLast, int32_t& aCollected);
  tGCHeader* Collect(tGCHeader* aHeader, bool aUnlink);
  void Unlink(tGCHeader* aHeader, tGCHeader* aSuccessor);
  // Whether a member of the candidate run head..last is marked or a root now.
  bool RunTouched(tGCHeader* aHead, tGCHeader* aLast) const noexcept;
  // Whether a member of the run head..last was ever the target of a weak field.
  static bool RunHasWeakTarget(tGCHeader* aHead, tGCHeader* aLast) noexcept;
  static constexpr int kHeadScanRounds = 4;  // scans of newly pushed objects per pass
  bool Marked(const tGCHeader* h) const noexcept { return fMarks.Marked(h); }
  void NextEpoch() noexcept;
  void NoteAssigned() noexcept;  // a header of this manager got gcfAssigned
  void RunSweep();
  bool SuspendNewInstance();
  void ResumeNewInstance(bool aTaken);
  void SuspendWeakFields() { fWeakFieldLock.BeginWrite(); }
  void ResumeWeakFields() { fWeakFieldLock.EndWrite(); }
  void AssertNotInLockedSweep() const;
  // The failed-construction path: the block stays listed until a sweep finds it unreachable.
  void ConstructionFailed(tGCHeader* aHeader, bool aDestroyed) noexcept;

  template <class T, class... A>
  friend T* GCNew(tGCCreateAcquiredMode, A&&...);
  friend class tGCAbstractObject;
  friend struct detail::tGCConstruction;
  friend void detail::GCMarkAssigned(tGCHeader*) noexcept;

  std::atomic<tGCHeader*> fFirst{nullptr};
  tBucket fCache[cBucketCount];
  std::atomic<int32_t> fCacheCapacity{0};
  tTempList fTempCache[cBucketCount];
  std::atomic<int32_t> fObjectCount{0};
  std::atomic<int32_t> fLiveObjectCount{0};
  std::atomic<int32_t> fCacheCount{0};
  std::atomic<int32_t> fBlockGranularity{32};
  std::atomic<bool> fInSweep{false};
  TMREWSync fLock;
  std::atomic<bool> fUseLocks{false}, fNewUseLocks{false};
  std::atomic<int32_t> fLastLiveObjectCount{0};
  std::atomic<bool> fLockNewInstance{false}, fNewLockNewInstance{false};
  TMREWSync fNewInstanceLock;
  tLightMREW fWeakFieldLock;  // taken shared by every weak-field access: kept cheap
  bool fCollecting = false;    // a collection runs: the sweeping thread frees blocks
  int32_t fCollectFreed = 0;   // blocks it gave back to the heap, not yet counted off
  tGCHeader fTerminator;  // end of the mark list; its own link points to itself
  tGCHeader* fTail = nullptr;
  bool fTracedWeakFields = false;  // this sweep traced an object of a class with weak fields
  tGCSweepMarks fMarks;            // those of the running (or last) sweep
  // Set with every gcfAssigned flag (after it): the final pass of a sweep, which clears the
  // flags, runs only when one may be set. Read by every store that flags: a line of its own
  // (the alignment also pads the manager's end).
  alignas(64) std::atomic<bool> fAnyAssigned{false};
};

template <class I, class S>
void tGCManager::SafeAssignWeakFieldInterface(tGCRef<I>& aField, S* aValue) {
  static_assert(kGCWeak<I>, "strong fields are written through SafeAssignFieldInterface");
  I* v;
  if constexpr (std::is_convertible_v<S*, I*>) v = aValue;
  else v = aValue ? dynamic_cast<I*>(aValue) : nullptr;
  AssertNotInLockedSweep();
  LockBeforeWeakAccess();
  if (v) GCHeaderOf(v->GetInstance())->fWeakTarget.store(1, std::memory_order_relaxed);
  aField.fP.store(v, std::memory_order_release);
  UnlockAfterWeakAccess();
}

template <class I, class S>
void tGCManager::AssignWeakFieldWhileLocked(tGCRef<I>& aField, S* aValue) {
  static_assert(kGCWeak<I>, "strong fields are written through SafeAssignFieldInterface");
  I* v;
  if constexpr (std::is_convertible_v<S*, I*>) v = aValue;
  else v = aValue ? dynamic_cast<I*>(aValue) : nullptr;
  // The weak pass takes the lock exclusively, so while the caller's shared hold lasts it
  // neither reads this field nor clears it: the store and the target's mark are seen whole.
  AssertNotInLockedSweep();
  VQ_ASSERT(fWeakFieldLock.HasReaders(), "vqGC: AssignWeakFieldWhileLocked without the weak-field lock");
  if (v) GCHeaderOf(v->GetInstance())->fWeakTarget.store(1, std::memory_order_relaxed);
  aField.fP.store(v, std::memory_order_release);
}

template <class I, class K>
bool tGCManager::SafeGetWeakField(const tGCRef<I>& aField, IPtr<K>& aOut) {
  static_assert(kGCWeak<I>, "strong fields are read through SafeGetFieldInterface");
  AssertNotInLockedSweep();
  LockBeforeWeakAccess();
  bool r = false;
  if (I* p = aField.fP.load(std::memory_order_acquire)) r = Supports<K>(p, aOut);
  else aOut.reset();
  UnlockAfterWeakAccess();
  return r;
}

template <class I>
tGCRef<I>::tGCRef(const tGCRef& o) noexcept {
  I* p = o.fP.load(std::memory_order_acquire);
  fP.store(p, std::memory_order_release);
  if (p && kGCStrong<I>) detail::GCMarkAssigned(GCHeaderOf(p->GetInstance()));
  if (p && kGCWeak<I>) GCHeaderOf(p->GetInstance())->fWeakTarget.store(1, std::memory_order_relaxed);
}

template <class I>
tGCRef<I>& tGCRef<I>::operator=(const tGCRef& o) noexcept {
  I* p = o.fP.load(std::memory_order_acquire);
  if constexpr (kGCStrong<I>) {
    fP.store(p, std::memory_order_release);
    if (p) detail::GCMarkAssigned(GCHeaderOf(p->GetInstance()));
  } else {
    tGCManager* m = p ? GCHeaderOf(p->GetInstance())->fManager : tGCManager::GetDefault();
    if (m) {
      m->SafeAssignWeakFieldInterface(*this, p);
    } else {
      if (p) GCHeaderOf(p->GetInstance())->fWeakTarget.store(1, std::memory_order_relaxed);
      fP.store(p, std::memory_order_release);
    }
  }
  return *this;
}

// ---------------------------------------------------------------------------------------
// Per-object lock of ASN.1 values and information objects

enum tLockMode : uint8_t { lmField, lmCreate, lmWeak, lmLockAlways };
using tLockModes = uint8_t;  // set of tLockMode
constexpr tLockModes LockModes(std::initializer_list<tLockMode> aModes) {
  tLockModes s = 0;
  for (tLockMode m : aModes) s = static_cast<tLockModes>(s | (1u << m));
  return s;
}
constexpr bool HasLockMode(tLockModes aSet, tLockMode aMode) { return (aSet >> aMode) & 1u; }

// Combines the object's own lock (when it has one) with the manager's locks.
class tGCMREW {
 public:
  tGCMREW(tGCManager* aManager, bool aHasWeakFields, bool aOwnLock);
  ~tGCMREW();
  tGCMREW(const tGCMREW&) = delete;
  tGCMREW& operator=(const tGCMREW&) = delete;

  void BeginRead(tLockModes aModes);
  void EndRead(tLockModes aModes);
  void BeginWrite(tLockModes aModes, tLockModes& aTaken);
  void BeginWrite(tLockModes aModes) { BeginWrite(aModes, fHasLock); }
  void EndWrite(tLockModes aTaken);
  void EndWrite() { EndWrite(fHasLock); }

  bool HasOwnLock() const noexcept { return fOwnLock; }
  bool HasWeakFields() const noexcept { return fHasWeakFields; }

 private:
  tLightMREW fLock;  // used when fOwnLock
  tLockModes fHasLock = 0;
  bool fOwnLock;
  bool fHasWeakFields;
  tGCManager* fManager;
};

// ---------------------------------------------------------------------------------------
// Construction

namespace detail {
// One construction on this thread. While any construction of the thread has not yet
// reached the all-objects list, every target stored into a traced field is pinned (counted)
// until it has, so that a sweep cannot take a target only an unlisted object refers to.
struct tGCConstruction {
  tGCConstruction(tGCManager* aManager, tGCClass aClass, tGCCreateAcquiredMode aMode);
  ~tGCConstruction();
  tGCConstruction(const tGCConstruction&) = delete;
  tGCConstruction& operator=(const tGCConstruction&) = delete;
  // The C++ constructor returned: initialize the lock, list the object.
  void Built(tGCAbstractObject* aObj);
  void AfterConstructionFailed(tGCAbstractObject* aObj) noexcept;

  tGCNewArgs fArgs;
  bool fListed = false;
};

// The header lies in front of the complete object and is found from the tGCAbstractObject
// part, so that part must be at the start: once per class.
template <class T>
void GCCheckLayout(T* aObj) {
  static const bool ok = dynamic_cast<void*>(static_cast<tGCAbstractObject*>(aObj)) == static_cast<void*>(aObj) &&
                         static_cast<void*>(static_cast<tGCAbstractObject*>(aObj)) == static_cast<void*>(aObj);
  VQ_ASSERT(ok, "vqGC: tGCAbstractObject must be the first base of a collected class");
}
}  // namespace detail

// Makes a collected object: the manager's block, the C++ constructor (fields only), then
// the second phase (AfterConstruction, the body that may call the heir, ending in DoCreate).
// A failure anywhere leaves the block listed until a sweep finds it unreachable; the
// constructor's exception propagates. gcamCreateAcquired hands the creation reference to the
// caller; gcamFirstAssignment lets the first counted reference take it over.
template <class T, class... A>
T* GCNew(tGCCreateAcquiredMode aMode, A&&... aArgs) {
  static_assert(std::is_base_of_v<tGCAbstractObject, T>, "only collected classes are made by GCNew");
  static_assert(std::is_same_v<typename T::GCSelf, T>, "every collected class lists its traced fields with GC_FIELDS");
  static_assert(alignof(T) <= 16, "collected objects are aligned to 16 bytes");
  tGCManager* m = T::GetManager();
  VQ_ASSERT(m, "vqGC: no collector manager");
  detail::tGCConstruction c(m, T::GCClassOf(), aMode);
  T* p = new (c.fArgs) T(std::forward<A>(aArgs)...);
  detail::GCCheckLayout(p);
  c.Built(p);
  try {
    p->AfterConstruction();
  } catch (...) {
    c.AfterConstructionFailed(p);
    throw;
  }
  return p;
}

inline tGCAbstractObject* tGCHeader::Object() noexcept {
  return fClass ? static_cast<tGCAbstractObject*>(Instance()) : nullptr;
}

// Module start-up (creates the default manager) and shut-down (releases it; objects and
// cached blocks left are not freed).
void vqGC_Initialize();
void vqGC_Finalize();
bool GCUnitFinalized() noexcept;

}  // namespace vq

#include "vqGCFieldFinder.h"
