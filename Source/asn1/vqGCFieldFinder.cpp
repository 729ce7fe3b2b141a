/*
 * Builds, per class, a table of where its objects hold strong and weak references, and uses it to
 * trace, prune and empty those fields. ParseRecord and ParseArray recurse through the type
 * descriptions to fill the lists; CreateDefinitions publishes the finished table in the class's
 * atomic cell and keeps it owned in a global list. The first walk over a list turns its accessors
 * into plain offsets, which later walks share. GetFields must have visited an object before
 * MarkWeakReferences does, because it sets the flag the latter tests. Finalizing raises a global
 * flag, then drops all tables.
 */
#include "vqGCFieldFinder.h"

#include <mutex>

#include "cpu.h"

namespace vq {

namespace {

std::atomic<bool> gGCFieldFinderFinalized{false};

// Every table built, owned here. The tables themselves never move, so a class's cell may
// point at its table directly; the list grows by 1024 entries at a time.
struct tClassInfos {
  std::mutex fLock;
  std::vector<IPtr<tGCFieldDefinitions>> fTables;
};
tClassInfos& ClassInfos() {
  // Allocated once and never deleted, so the list stays usable while other static objects are
  // being destroyed.
  static tClassInfos* c = new tClassInfos;
  return *c;
}

// Inserts h right after aTail and makes it the new tail. Whatever followed the old tail stays
// linked: with tail A in A, B, adding h gives A, h, B and tail h. Marking here is what keeps a
// later reference to h from inserting it twice.
inline void Append(tGCHeader* h, tGCHeader*& aTail, tGCSweepMarks& aMarks) noexcept {
  aMarks.Mark(h);
  h->fNextLive = aTail->fNextLive;
  aTail->fNextLive = h;
  aTail = h;
}

inline void* DynamicBase(const tGCDynamicFieldDefinition& d, void* aBase) noexcept {
  void* b = d.fAccess ? d.fAccess(static_cast<tGCAbstractObject*>(aBase)) : aBase;
  return static_cast<char*>(b) + d.fOffset;
}

}  // namespace

void* tGCFieldDefinitions::Address(const tGCStaticFieldDefinition& aDef, void* aBase) noexcept {
  void* b = aDef.fAccess ? aDef.fAccess(static_cast<tGCAbstractObject*>(aBase)) : aBase;
  return static_cast<char*>(b) + aDef.fOffset;
}

// ---------------------------------------------------------------------------------------
// Building

bool tGCFieldDefinitions::ParseRecord(std::span<const tGCFieldInfo> aFields, void* (*aAccess)(tGCAbstractObject*),
                                      uint32_t aOffset, tGCFieldDefRec& aList, bool aStrong) {
  // True if at least one field contributed an entry, so one field without references does not hide
  // an earlier match.
  bool matched = false;
  for (const tGCFieldInfo& f : aFields) {
    // A class field is reached by its accessor; a record field lies at an offset.
    const bool classField = f.fAccess != nullptr;
    if (ParseArray(f.fType ? f.fType() : nullptr, classField ? f.fAccess : aAccess, classField ? 0 : aOffset + f.fOffset,
                   aList, aStrong, 1))
      matched = true;
  }
  return matched;
}

// Adds an entry for each reference of the wanted strength in aCount consecutive values of aType,
// and returns whether there were any. The result lets a vector whose elements hold nothing
// relevant be left out.
bool tGCFieldDefinitions::ParseArray(const tGCTypeInfo* aType, void* (*aAccess)(tGCAbstractObject*), uint32_t aOffset,
                                     tGCFieldDefRec& aList, bool aStrong, uint32_t aCount) {
  if (aCount == 0 || !aType) return false;
  const tGCTypeKind wanted = aStrong ? gtkStrong : gtkWeak;
  bool matched = false;
  switch (aType->fKind) {
    case gtkStaticArray:
      // aCount counts whole arrays here, and the recursion receives the element count. Two arrays
      // of three 8-byte references at offset 16 start at 16 and 40, giving fields at 16, 24, 32,
      // 40, 48 and 56.
      for (uint32_t i = 0; i < aCount; ++i, aOffset += aType->fSize)
        matched = ParseArray(aType->fElement(), aAccess, aOffset, aList, aStrong, aType->fCount);
      return matched;
    case gtkRecord:
      for (uint32_t i = 0; i < aCount; ++i, aOffset += aType->fSize)
        matched = ParseRecord(aType->fFields(), aAccess, aOffset, aList, aStrong);
      return matched;
    case gtkStrong:
    case gtkWeak:
      // A reference of the other strength is not an error; it is picked up by the pass that fills
      // the other list.
      if (aType->fKind != wanted) return false;
      for (uint32_t i = 0; i < aCount; ++i) aList.fStaticFields.push_back({aAccess, aOffset + i * aType->fSize, aType});
      return true;
    case gtkDynArray: {
      const tGCTypeInfo* e = aType->fElement();
      if (!e) return false;
      IPtr<tGCFieldDefinitions> sub;
      // A vector directly of references needs no element table: the entry keeps the reference type
      // itself. Other elements get a sub-table.
      if (e->fKind == gtkStrong || e->fKind == gtkWeak) {
        if (e->fKind != wanted) return false;
      } else {
        sub = CreateSub();
        // The element table starts at offset 0 with no accessor, because its base is the element's
        // address and not the object's.
        if (!ParseArray(e, nullptr, 0, aStrong ? sub->fStrongFields : sub->fWeakFields, aStrong, 1)) return false;
      }
      for (uint32_t i = 0; i < aCount; ++i)
        aList.fDynamicFields.push_back({aAccess, aOffset + i * aType->fSize, aType->fElementSize, sub, aType, sub ? nullptr : e});
      return true;
    }
    case gtkNone:
      break;
  }
  return false;
}

IPtr<tGCFieldDefinitions> tGCFieldDefinitions::CreateSub() { return NewIntf<tGCFieldDefinitions>(); }

void tGCFieldDefinitions::Build(tGCClass aClass) {
  fClassID = aClass;
  // The ancestors' fields first, as they lie in the object.
  std::vector<tGCClass> chain;
  for (tGCClass c = aClass; c; c = c->fParent) chain.push_back(c);
  // The chain runs from the class up to its root, so it is read in reverse. Each pass selects one
  // strength and fills one list.
  for (bool strong : {true, false})
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
      if ((*it)->fFields) ParseRecord((*it)->fFields(), nullptr, 0, strong ? fStrongFields : fWeakFields, strong);
}

tGCFieldDefinitions* tGCFieldDefinitions::CreateDefinitions(tGCClass aClass) {
  IPtr<tGCFieldDefinitions> d = NewIntf<tGCFieldDefinitions>();
  d->Build(aClass);
  tGCFieldDefinitions* expected = nullptr;
  // Threads may build the same class's table at once. The first exchange wins; a loser returns the
  // winner's table, left in expected, and its own is released with d. Publishing after Build means
  // no reader sees a half-filled table.
  if (!aClass->fCell.compare_exchange_strong(expected, d.get(), std::memory_order_acq_rel)) return expected;
  if (aClass->fCell.load(std::memory_order_acquire) != d.get())
    AssertFailed((std::string("Failed modifying VMT of ") + aClass->fName).c_str(), "vqGCFieldFinder", __LINE__);
  tClassInfos& c = ClassInfos();
  std::lock_guard g(c.fLock);
  if (c.fTables.size() == c.fTables.capacity()) c.fTables.reserve(c.fTables.size() + 1024);
  // The cell holds a bare pointer, so this reference is what keeps the table alive after d goes
  // out of scope.
  c.fTables.push_back(d);
  return d.get();
}

void tGCFieldDefinitions::FreeAllDefinitions() noexcept {
  tClassInfos& c = ClassInfos();
  std::lock_guard g(c.fLock);
  // Cells are emptied before the tables go, so none is left pointing at freed memory. No walk may
  // be running, since walks hold bare table pointers.
  for (auto& t : c.fTables) t->fClassID->fCell.store(nullptr, std::memory_order_release);
  c.fTables.clear();
  c.fTables.shrink_to_fit();
}

int32_t tGCFieldDefinitions::ClassInfoCount() noexcept {
  tClassInfos& c = ClassInfos();
  std::lock_guard g(c.fLock);
  return static_cast<int32_t>(c.fTables.size());
}

// ---------------------------------------------------------------------------------------
// Walking

namespace {

std::mutex gResolveLock;

// Runs the accessors once and stores each field's distance from the base. A field at 0x1018 in an
// object at 0x1000 is stored as 0x18, which then serves an object at 0x2000 too. This relies on a
// field lying at the same distance in every object of the class.
void Resolve(const tGCFieldDefRec& aList, void* aBase) {
  std::lock_guard g(gResolveLock);
  // Another thread may have finished while this one waited for the lock. The release store at the
  // end makes the filled vectors visible to walkers that read the flag with acquire.
  if (aList.fResolved.load(std::memory_order_relaxed)) return;
  char* base = static_cast<char*>(aBase);
  aList.fStaticAt.clear();
  aList.fDynamicAt.clear();
  for (const tGCStaticFieldDefinition& s : aList.fStaticFields)
    aList.fStaticAt.push_back(static_cast<size_t>(static_cast<char*>(tGCFieldDefinitions::Address(s, aBase)) - base));
  for (const tGCDynamicFieldDefinition& d : aList.fDynamicFields)
    aList.fDynamicAt.push_back(static_cast<size_t>(static_cast<char*>(DynamicBase(d, aBase)) - base));
  aList.fResolved.store(true, std::memory_order_release);
}

// How far ahead a walk over a vector of references asks for the targets' memory.
constexpr size_t cTargetsAhead = 16;
static_assert(sizeof(tGCRef<iGCField>) == sizeof(void*), "a reference is its target's address in one atomic cell");

// The address a reference holds, read without its type's Load: enough to prefetch the
// target or to see that the field is empty.
const void* RawTarget(const void* aField) noexcept {
  return __atomic_load_n(static_cast<void* const*>(aField), __ATOMIC_RELAXED);
}

// Calls aVisit(field address, reference type) for every reference that aList places in the
// object or element at aBase; element tables of vectors are entered on the list's own side.
// kReadsTargets: aVisit reads each target (the trace), so a long vector's walk prefetches.
template <bool kReadsTargets, class F>
void ForEachReference(const tGCFieldDefRec& aList, void* aBase, bool aStrong, const F& aVisit) {
  if (!aList.fResolved.load(std::memory_order_acquire)) Resolve(aList, aBase);
  char* base = static_cast<char*>(aBase);
  const size_t statics = aList.fStaticFields.size();
  for (size_t i = 0; i < statics; ++i) aVisit(base + aList.fStaticAt[i], aList.fStaticFields[i].fType);
  for (size_t j = 0; j < aList.fDynamicFields.size(); ++j) {
    const tGCDynamicFieldDefinition& d = aList.fDynamicFields[j];
    void* v = base + aList.fDynamicAt[j];
    const size_t n = d.fArray->fLength(v);
    char* e = static_cast<char*>(d.fArray->fData(v));
    for (size_t i = 0; i < n; ++i, e += d.fSize) {
      // With 100 elements, indexes 0 to 83 prefetch the target 16 places ahead; the last 16 would
      // look past the end. Elements with their own table are skipped, as they need not start with
      // a reference.
      if (kReadsTargets && !d.fElement && i + cTargetsAhead < n) PrefetchLine(RawTarget(e + cTargetsAhead * d.fSize));
      if (d.fElement) ForEachReference<kReadsTargets>(aStrong ? d.fElement->fStrongFields : d.fElement->fWeakFields, e, aStrong, aVisit);
      else aVisit(e, d.fType);
    }
  }
}

}  // namespace

void tGCFieldDefinitions::IterateFields(const tGCFieldDefRec& aList, void* aBase, tGCHeader*& aTail, tGCSweepMarks& aMarks) {
  ForEachReference<true>(aList, aBase, true, [&](void* aField, const tGCTypeInfo* aType) {
    // Most fields are empty: no call to learn that.
    if (!RawTarget(aField)) return;
    tGCHeader* h = aType->fLoad(aField);
    // The mark test puts a target on the list once only, so shared targets and cycles do not make
    // the trace run forever.
    if (h && !aMarks.Marked(h)) Append(h, aTail, aMarks);
  });
}

// Empties each weak field whose target does not carry aEpoch as its mark; targets that do are left
// referenced.
void tGCFieldDefinitions::MarkWeakFields(const tGCFieldDefRec& aList, void* aBase, uint32_t aEpoch) {
  ForEachReference<true>(aList, aBase, false, [aEpoch](void* aField, const tGCTypeInfo* aType) {
    if (!RawTarget(aField)) return;
    tGCHeader* h = aType->fLoad(aField);
    if (h && h->fMark != aEpoch) aType->fClear(aField);
  });
}

void tGCFieldDefinitions::CleanupFields(const tGCFieldDefRec& aList, void* aBase, bool aStrong) {
  // Nothing is released and no target is touched: targets may already be gone.
  ForEachReference<false>(aList, aBase, aStrong, [](void* aField, const tGCTypeInfo* aType) { aType->fClear(aField); });
}

// Appends the object's unmarked strong targets and returns whether its class has weak fields.
bool tGCFieldDefinitions::GetFields(tGCHeader* aHeader, tGCHeader*& aTail, tGCSweepMarks& aMarks) {
  tGCFieldDefinitions* t = GetOrCreateDefinitions(aHeader->fClass);
  IterateFields(t->fStrongFields, aHeader->Object(), aTail, aMarks);
  if (t->fWeakFields.Empty()) return false;
  // Testing first spares the atomic write, and the contention on the count word, when the flag is
  // already set.
  if (!(aHeader->CountWord() & gcfHasWeakFields)) aHeader->fRefCount.fetch_or(gcfHasWeakFields, std::memory_order_acq_rel);
  return true;
}

// Asks the first object met and caches the answer for its class, so every instance must answer
// alike. Threads racing here merely ask twice, and relaxed order suffices because no other data
// depends on the value.
bool tGCFieldDefinitions::TracedWithoutLock(tGCHeader* aHeader) {
  tGCFieldDefinitions* t = GetOrCreateDefinitions(aHeader->fClass);
  int8_t v = t->fTracedWithoutLock.load(std::memory_order_relaxed);
  if (v < 0) {
    v = aHeader->Object()->TracedWithoutLock() ? 1 : 0;
    t->fTracedWithoutLock.store(v, std::memory_order_relaxed);
  }
  return v != 0;
}

void tGCFieldDefinitions::MarkWeakReferences(tGCHeader* aHeader, uint32_t aEpoch) {
  if (!(aHeader->CountWord() & gcfHasWeakFields)) return;
  MarkWeakFields(GetOrCreateDefinitions(aHeader->fClass)->fWeakFields, aHeader->Object(), aEpoch);
}

void tGCFieldDefinitions::Cleanup(tGCAbstractObject* aObj) {
  // Past this point GetOrCreateDefinitions could build a new table after all were freed.
  if (gGCFieldFinderFinalized.load(std::memory_order_acquire)) return;  // the destructors clean up alone
  tGCFieldDefinitions* t = GetOrCreateDefinitions(aObj->GCClassInfo());
  CleanupFields(t->fStrongFields, aObj, true);
  CleanupFields(t->fWeakFields, aObj, false);
}

void vqGCFieldFinder_Initialize() { gGCFieldFinderFinalized.store(false, std::memory_order_release); }

void vqGCFieldFinder_Finalize() {
  // The flag goes up before the tables are freed, so a Cleanup starting later returns without
  // touching them.
  gGCFieldFinderFinalized.store(true, std::memory_order_release);
  tGCFieldDefinitions::FreeAllDefinitions();
}

}  // namespace vq
