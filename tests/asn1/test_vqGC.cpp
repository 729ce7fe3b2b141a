// The collected object's header states, the holding rules, the manager's settings, cache
// and sweep, misuse, and a model-based random test of reachability.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>

#include "GCTestNodes.h"
#include "TestSupport.h"
#include "cryptort.h"
#include "vqASN1Types.h"
#include "vqDERCoder.h"
#include "vqDERUtils.h"
#include "vqGC.h"
#include "vqReadStrm.h"

using namespace vq;
using namespace gctest;

namespace {

// Each test gets its own manager, so counts start at zero.
class GC : public ::testing::Test {
 protected:
  void SetUp() override {
    Destroyed().assign(64, 0);
    TestManager() = fManager = new tGCManager;
  }
  void TearDown() override {
    TestManager() = nullptr;
    delete fManager;  // blocks still listed stay allocated, reachable from the orphan list
  }
  IPtr<iNode> Make(int32_t aId) { return IPtr<iNode>(GCNew<tNode>(gcamFirstAssignment, aId)); }
  tGCManager* fManager = nullptr;
};

tGCHeader* H(iNode* i) { return GCHeaderOf(i->GetInstance()); }
tGCHeader* H(const IPtr<iNode>& i) { return H(i.get()); }

// ---------------------------------------------------------------------------------------
// The state table

enum tOp { opAcquire, opRelease, opDoCreate, opDoDestroy, opIgnoreFirstAcquire };

struct tStateCase {
  tOp fOp;
  tGCHeaderState fFrom;
  tGCHeaderState fTo;   // when no exception
  int32_t fCount;       // count after, from 5
  const char* fRaises;  // exception class, or nullptr
  const char* fMessage;
};

constexpr const char* kCollected = "Object has already been collected";
constexpr const char* kCannotDestroy = "This instance cannot be destroyed";
constexpr const char* kOnlyInConstructor = "IgnoreFirstAcquire can only be called from constructor";

const tStateCase kStateTable[] = {
    {opAcquire, gcsConstructing, gcsConstructing, 6, nullptr, nullptr},
    {opAcquire, gcsConstructingAssigned, gcsConstructingAssigned, 6, nullptr, nullptr},
    {opAcquire, gcsFirstAssignmentPending, gcsLive, 5, nullptr, nullptr},
    {opAcquire, gcsLive, gcsLive, 6, nullptr, nullptr},
    {opAcquire, gcsCollected, gcsCollected, 5, "eGCIllegalInstruction", kCollected},
    {opRelease, gcsConstructing, gcsConstructing, 4, nullptr, nullptr},
    {opRelease, gcsConstructingAssigned, gcsConstructingAssigned, 4, nullptr, nullptr},
    {opRelease, gcsFirstAssignmentPending, gcsFirstAssignmentPending, 4, nullptr, nullptr},
    {opRelease, gcsLive, gcsLive, 4, nullptr, nullptr},
    {opRelease, gcsCollected, gcsCollected, 5, "eGCIllegalInstruction", kCollected},
    {opDoCreate, gcsConstructing, gcsLive, 5, nullptr, nullptr},
    {opDoCreate, gcsConstructingAssigned, gcsLive, 4, nullptr, nullptr},
    {opDoCreate, gcsFirstAssignmentPending, gcsFirstAssignmentPending, 5, nullptr, nullptr},
    {opDoCreate, gcsLive, gcsLive, 5, "eGCIllegalInstruction", "DoCreate MUST ONLY be called in AfterConstruction"},
    {opDoCreate, gcsCollected, gcsCollected, 5, "eGCIllegalInstruction", kCollected},
    {opDoDestroy, gcsConstructing, gcsConstructing, 5, nullptr, nullptr},
    {opDoDestroy, gcsConstructingAssigned, gcsConstructingAssigned, 5, "eGCDestruction", kCannotDestroy},
    {opDoDestroy, gcsFirstAssignmentPending, gcsFirstAssignmentPending, 5, "eGCDestruction", kCannotDestroy},
    {opDoDestroy, gcsLive, gcsLive, 5, "eGCDestruction", kCannotDestroy},
    {opDoDestroy, gcsCollected, gcsCollected, 5, nullptr, nullptr},
    {opIgnoreFirstAcquire, gcsConstructing, gcsFirstAssignmentPending, 5, nullptr, nullptr},
    {opIgnoreFirstAcquire, gcsConstructingAssigned, gcsConstructingAssigned, 5, "eGCIllegalInstruction", kOnlyInConstructor},
    {opIgnoreFirstAcquire, gcsFirstAssignmentPending, gcsFirstAssignmentPending, 5, "eGCIllegalInstruction", kOnlyInConstructor},
    {opIgnoreFirstAcquire, gcsLive, gcsLive, 5, "eGCIllegalInstruction", kOnlyInConstructor},
    {opIgnoreFirstAcquire, gcsCollected, gcsCollected, 5, "eGCIllegalInstruction", kOnlyInConstructor},
};

TEST(GCHeader, StateTable) {
  for (const tStateCase& c : kStateTable) {
    SCOPED_TRACE(testing::Message() << "op " << c.fOp << " in state " << c.fFrom);
    tGCHeader h;
    h.fState.store(c.fFrom);
    h.fRefCount.store(5 | gcfHasWeakFields);
    const char* raised = nullptr;
    std::string message;
    int32_t answer = -2;
    try {
      switch (c.fOp) {
        case opAcquire: answer = h.Acquire(); break;
        case opRelease: answer = h.Release(); break;
        case opDoCreate: h.DoCreate(); break;
        case opDoDestroy: h.DoDestroy(); break;
        case opIgnoreFirstAcquire: h.IgnoreFirstAcquire(); break;
      }
    } catch (const Exception& e) {
      raised = e.ClassName();
      message = e.Message();
    }
    if (c.fRaises) {
      ASSERT_NE(raised, nullptr);
      EXPECT_STREQ(raised, c.fRaises);
      EXPECT_EQ(message, c.fMessage);
    } else {
      EXPECT_EQ(raised, nullptr) << message;
      if (c.fOp == opAcquire || c.fOp == opRelease) {
        EXPECT_EQ(answer, c.fCount);
      }
    }
    EXPECT_EQ(h.State(), c.fTo);
    EXPECT_EQ(h.Count(), c.fCount);
    EXPECT_TRUE(h.CountWord() & gcfHasWeakFields);  // the flags are never touched by counting
    // The header's plain interface slots do nothing.
    void* p = &h;
    EXPECT_EQ(h.QueryInterface(iGCField::IID, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(h._AddRef(), -1);
    EXPECT_EQ(h._Release(), -1);
  }
}

TEST(GCHeader, CountWrapsRaiseAndRootMask) {
  tGCHeader h;
  h.fState.store(gcsLive);
  h.fRefCount.store(gcfCountMask);
  try {
    h.Acquire();
    FAIL();
  } catch (const eGCException& e) {
    EXPECT_EQ(e.Message(), "Reference count overflow - unrecoverable");
  }
  h.fRefCount.store(gcfAssigned);
  EXPECT_TRUE(h.IsRoot());  // assigned, no count
  try {
    h.Release();
    FAIL();
  } catch (const eGCException& e) {
    EXPECT_EQ(e.Message(), "Reference count underflow - unrecoverable");
  }
  h.fRefCount.store(gcfHasWeakFields);
  EXPECT_FALSE(h.IsRoot());  // the weak-fields flag alone is no root
}

// ---------------------------------------------------------------------------------------
// Holding rules

// A node that stores itself into a holder's field, and may raise, in its constructor body.
struct tBodyPlan {
  iNode* fHolder = nullptr;
  bool fRaiseInBody = false;
  bool fRaiseInFields = false;
};

struct tCounted {
  ~tCounted() { ++Destroyed()[0]; }
};

class tBodyNode : public tGCAbstractObject, public iNode {
  GC_FIELDS(tBodyNode, tGCAbstractObject, GC_FIELD(fA))

 public:
  static tGCManager* GetManager() noexcept { return TestManager(); }
  int32_t Id() const noexcept override { return 0; }
  void Lock() override {}
  void Unlock() override {}
  void AfterConstruction() override {
    if (fPlan.fHolder) SafeAssignFieldInterface(Node(fPlan.fHolder)->fA, static_cast<iNode*>(this));
    if (fPlan.fRaiseInBody) throw Exception("body raised");
    tGCAbstractObject::AfterConstruction();
  }
  tGCRef<iNode> fA;

 protected:
  explicit tBodyNode(tBodyPlan aPlan) : fPlan(aPlan) {
    if (aPlan.fRaiseInFields) throw Exception("fields raised");
  }
  ~tBodyNode() override = default;

 private:
  tCounted fCounted;  // counts destructor runs in Destroyed()[0]
  tBodyPlan fPlan;
};

TEST_F(GC, FirstAssignmentCountsOnceAndStaysUntilSweep) {
  IPtr<iNode> p = Make(1);
  EXPECT_EQ(H(p)->State(), gcsLive);
  EXPECT_EQ(H(p)->Count(), 1);  // the creation reference became this one
  IPtr<iNode> q = p;
  EXPECT_EQ(H(p)->Count(), 2);
  q.reset();
  tNode* raw = Node(p);
  p.reset();
  EXPECT_EQ(GCHeaderOf(raw)->Count(), 0);
  EXPECT_EQ(fManager->ObjectCount(), 1);
  EXPECT_EQ(Destroyed()[1], 0);
  fManager->Sweep();
  EXPECT_EQ(Destroyed()[1], 1);
  EXPECT_EQ(fManager->ObjectCount(), 0);
  EXPECT_EQ(fManager->LiveObjectCount(), 0);
}

TEST_F(GC, CreateAcquiredStoredAndReleasedIsARootForOneSweep) {
  IPtr<iNode> holder = Make(1);
  tNode* x = GCNew<tNode>(gcamCreateAcquired, 2);
  EXPECT_EQ(GCHeaderOf(x)->Count(), 1);
  SafeAssignFieldInterface(Node(holder)->fA, x);
  EXPECT_EQ(x->Release(), 0);
  EXPECT_EQ(GCHeaderOf(x)->CountWord(), gcfAssigned);
  SafeAssignFieldInterface(Node(holder)->fA, nullptr);  // the referrer lets go
  fManager->Sweep();
  EXPECT_EQ(Destroyed()[2], 0);  // still a root: assigned since the last sweep
  EXPECT_EQ(GCHeaderOf(x)->CountWord() & gcfAssigned, 0u);
  fManager->Sweep();
  EXPECT_EQ(Destroyed()[2], 1);
  EXPECT_EQ(fManager->LiveObjectCount(), 1);

  // Kept while its referrer is reachable.
  tNode* y = GCNew<tNode>(gcamCreateAcquired, 3);
  SafeAssignFieldInterface(Node(holder)->fB, y);
  y->Release();
  for (int i = 0; i < 3; ++i) fManager->Sweep();
  EXPECT_EQ(Destroyed()[3], 0);
  IPtr<iNode> got;
  ASSERT_TRUE(SafeGetFieldInterface(Node(holder)->fB, got));
  EXPECT_EQ(got->Id(), 3);
}

TEST_F(GC, StoredInItsOwnConstructorEndsWithCountZero) {
  IPtr<iNode> holder = Make(1);
  tBodyNode* n = GCNew<tBodyNode>(gcamCreateAcquired, tBodyPlan{holder.get()});
  EXPECT_EQ(GCHeaderOf(n)->State(), gcsLive);
  EXPECT_EQ(GCHeaderOf(n)->Count(), 0);  // DoCreate dropped the creation reference
  fManager->Sweep();
  fManager->Sweep();
  EXPECT_EQ(Destroyed()[0], 0);  // held by the holder's field
  SafeAssignFieldInterface(Node(holder)->fA, nullptr);
  fManager->Sweep();
  EXPECT_EQ(Destroyed()[0], 1);
}

// A tree of 31 first-assignment nodes linked by every kind of traced store, then orphaned:
// the first sweep takes it whole, stored since the last sweep or not (a store made while no
// sweep marks leaves no root behind), and a sweep while the root is held keeps all of it.
TEST_F(GC, StoredThenOrphanedTreeIsGoneAfterOneSweep) {
  enum tStore { sFields, sItems, sGrownItems, sCopyAssigned };
  struct tCase {
    const char* fName;
    tStore fStore;
    bool fSweepWhileHeld;
  };
  const tCase kCases[] = {
      {"fields", sFields, false},          {"fields, swept while held", sFields, true},
      {"reserved items", sItems, false},   {"grown items (copied fields)", sGrownItems, false},
      {"copy-assigned", sCopyAssigned, false}, {"copy-assigned, swept while held", sCopyAssigned, true},
  };
  constexpr int32_t kNodes = 31;
  for (const tCase& c : kCases) {
    SCOPED_TRACE(c.fName);
    Destroyed().assign(64, 0);
    IPtr<iNode> root = Make(1);
    std::vector<tNode*> nodes{Node(root)};
    for (int32_t id = 2; id <= kNodes; ++id) {
      IPtr<iNode> n = Make(id);
      tNode* parent = nodes[(nodes.size() - 1) / 2];
      switch (c.fStore) {
        case sFields:
          SafeAssignFieldInterface(id % 2 ? parent->fA : parent->fB, n);
          break;
        case sItems:
          parent->fItems.reserve(2);
          [[fallthrough]];
        case sGrownItems:
          parent->fItems.emplace_back();
          SafeAssignFieldInterface(parent->fItems.back(), n);
          break;
        case sCopyAssigned: {
          tGCRef<iNode> t;
          SafeAssignFieldInterface(t, n);
          (id % 2 ? parent->fA : parent->fB) = t;
          break;
        }
      }
      EXPECT_EQ(H(n)->CountWord(), 1u);  // no flag: no sweep marks
      nodes.push_back(Node(n));
    }
    EXPECT_EQ(fManager->ObjectCount(), kNodes);
    if (c.fSweepWhileHeld) {
      fManager->Sweep();
      EXPECT_EQ(fManager->LiveObjectCount(), kNodes);
      for (int32_t id = 1; id <= kNodes; ++id) EXPECT_EQ(Destroyed()[id], 0) << id;
    }
    // A subtree let go while the root is held: its 15 nodes go in the next sweep, alone.
    const bool inFields = c.fStore == sFields || c.fStore == sCopyAssigned;
    SafeAssignFieldInterface(inFields ? nodes[0]->fB : nodes[0]->fItems[1], nullptr);  // node 2 or node 3
    fManager->Sweep();
    EXPECT_EQ(fManager->ObjectCount(), kNodes - 15);
    int32_t gone = 0;
    for (int32_t id = 1; id <= kNodes; ++id) gone += Destroyed()[id];
    EXPECT_EQ(gone, 15);
    EXPECT_EQ(Destroyed()[1] + Destroyed()[inFields ? 3 : 2], 0);  // the root and its remaining child
    root.reset();
    fManager->Sweep();
    EXPECT_EQ(fManager->ObjectCount(), 0);
    EXPECT_EQ(fManager->LiveObjectCount(), 0);
    for (int32_t id = 1; id <= kNodes; ++id) EXPECT_EQ(Destroyed()[id], 1) << id;
  }
}

TEST_F(GC, WeakOnlyTargetIsCollectedAndTheFieldReadsNil) {
  IPtr<iNode> holder = Make(1);
  {
    IPtr<iNode> target = Make(2);
    fManager->SafeAssignWeakFieldInterface(Node(holder)->fW, Node(target));
    IPtr<iNodeWeak> w;
    ASSERT_TRUE(fManager->SafeGetWeakField(Node(holder)->fW, w));
  }
  fManager->Sweep();
  EXPECT_EQ(Destroyed()[2], 1);
  EXPECT_TRUE(Node(holder)->fW.IsNil());
  IPtr<iNodeWeak> w;
  EXPECT_FALSE(fManager->SafeGetWeakField(Node(holder)->fW, w));
  EXPECT_FALSE(w);
  // Only objects of classes with weak fields carry the flag, set by tracing.
  EXPECT_TRUE(H(holder)->CountWord() & gcfHasWeakFields);
}

// The store for a caller that already holds the weak-field lock behaves as the locking one:
// the target is marked, the field reads back, and it reads nil once the target died.
TEST_F(GC, WeakStoreUnderTheCallersHoldMatchesTheLockingStore) {
  for (const bool underHold : {false, true}) {
    SCOPED_TRACE(underHold ? "AssignWeakFieldWhileLocked" : "SafeAssignWeakFieldInterface");
    Destroyed().assign(64, 0);
    IPtr<iNode> holder = Make(1);
    {
      IPtr<iNode> target = Make(2);
      if (underHold) {
        fManager->LockBeforeWeakAccess();
        fManager->AssignWeakFieldWhileLocked(Node(holder)->fW, Node(target));
        fManager->UnlockAfterWeakAccess();
      } else {
        fManager->SafeAssignWeakFieldInterface(Node(holder)->fW, Node(target));
      }
      EXPECT_TRUE(H(target)->fWeakTarget.load());
      IPtr<iNodeWeak> w;
      ASSERT_TRUE(fManager->SafeGetWeakField(Node(holder)->fW, w));
      EXPECT_EQ(static_cast<iNodeWeak*>(w.get()), Node(holder)->fW.Peek());
    }
    fManager->Sweep();
    EXPECT_EQ(Destroyed()[2], 1);
    EXPECT_TRUE(Node(holder)->fW.IsNil());
    holder.reset();
    fManager->Sweep();
    EXPECT_EQ(fManager->ObjectCount(), 0);
  }
  // Without any hold the lock-holding form refuses.
  IPtr<iNode> holder = Make(3);
  IPtr<iNode> target = Make(4);
  EXPECT_THROW(fManager->AssignWeakFieldWhileLocked(Node(holder)->fW, Node(target)), EAssertionFailed);
  EXPECT_TRUE(Node(holder)->fW.IsNil());
}

TEST_F(GC, WeakFieldsAreClearedWhenAWeakTargetDiesAndLeftWhenOnlyOthersDie) {
  IPtr<iNode> holder = Make(1);
  IPtr<iNode> target = Make(2);
  fManager->SafeAssignWeakFieldInterface(Node(holder)->fW, Node(target));
  EXPECT_TRUE(H(target)->fWeakTarget.load());
  {
    IPtr<iNode> garbage = Make(3);
    EXPECT_FALSE(H(garbage)->fWeakTarget.load());
    // A copy of a weak field marks its target too.
    IPtr<iNode> other = Make(4);
    fManager->SafeAssignWeakFieldInterface(Node(other)->fW, Node(garbage));
    tGCRef<iNodeWeak> copy(Node(other)->fW);
    EXPECT_EQ(copy.Peek(), Node(other)->fW.Peek());
    EXPECT_TRUE(H(garbage)->fWeakTarget.load());
  }
  fManager->Sweep();
  EXPECT_EQ(Destroyed()[3], 1);
  EXPECT_EQ(Destroyed()[4], 1);
  IPtr<iNodeWeak> w;
  ASSERT_TRUE(fManager->SafeGetWeakField(Node(holder)->fW, w));
  w.reset();
  {
    IPtr<iNode> garbage = Make(5);  // dies beside the weak target, never pointed at
  }
  target.reset();
  fManager->Sweep();
  EXPECT_EQ(Destroyed()[2], 1);
  EXPECT_EQ(Destroyed()[5], 1);
  EXPECT_TRUE(Node(holder)->fW.IsNil());
}

TEST_F(GC, CyclesAreCollectedWholeAndKeptWhileAMemberIsCounted) {
  for (bool keepOne : {true, false}) {
    SCOPED_TRACE(keepOne);
    Destroyed().assign(64, 0);
    IPtr<iNode> a = Make(1), b = Make(2), c = Make(3);
    SafeAssignFieldInterface(Node(a)->fA, b);
    SafeAssignFieldInterface(Node(b)->fA, c);
    SafeAssignFieldInterface(Node(c)->fA, a);
    Node(c)->fItems.resize(2);
    SafeAssignFieldInterface(Node(c)->fItems[1], b);
    fManager->Sweep();  // the stores made them roots for this one
    a.reset();
    c.reset();
    if (!keepOne) b.reset();
    fManager->Sweep();
    fManager->Sweep();
    const int32_t want = keepOne ? 0 : 1;
    EXPECT_EQ(Destroyed()[1], want);
    EXPECT_EQ(Destroyed()[2], want);
    EXPECT_EQ(Destroyed()[3], want);
    EXPECT_EQ(fManager->LiveObjectCount(), keepOne ? 3 : 0);
    b.reset();
    fManager->Sweep();
    EXPECT_EQ(fManager->ObjectCount(), 0);
  }
}

TEST_F(GC, RaisingConstructorIsReclaimedInEveryConstructingState) {
  struct tCase {
    const char* fName;
    tGCCreateAcquiredMode fMode;
    bool fStore, fInFields;
    const char* fMessage;
  };
  const tCase cases[] = {
      {"constructing, C++ constructor", gcamCreateAcquired, false, true, "fields raised"},
      {"constructing, body", gcamCreateAcquired, false, false, "body raised"},
      {"constructing-assigned", gcamCreateAcquired, true, false, "body raised"},
      {"first-assignment pending", gcamFirstAssignment, false, false, "body raised"},
      {"first-assignment pending, assigned", gcamFirstAssignment, true, false, "body raised"},
  };
  IPtr<iNode> holder = Make(1);
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.fName);
    Destroyed()[0] = 0;
    tBodyPlan plan{c.fStore ? holder.get() : nullptr, true, c.fInFields};
    try {
      GCNew<tBodyNode>(c.fMode, plan);
      FAIL() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.fMessage);  // the constructor's own exception
    }
    EXPECT_EQ(fManager->ObjectCount(), 2);  // the block waits for a sweep
    fManager->Sweep();
    if (c.fStore) {
      // Still reachable through the holder: a valid object until that goes.
      EXPECT_EQ(Destroyed()[0], 0);
      IPtr<iNode> got;
      ASSERT_TRUE(SafeGetFieldInterface(Node(holder)->fA, got));
      EXPECT_EQ(got->Id(), 0);
      got.reset();
      SafeAssignFieldInterface(Node(holder)->fA, nullptr);
      fManager->Sweep();
    }
    EXPECT_EQ(fManager->ObjectCount(), 1);
    EXPECT_EQ(Destroyed()[0], 1);  // the destructor ran exactly once
    fManager->Sweep();
    EXPECT_EQ(Destroyed()[0], 1);
  }
}

// A node whose tracing lock calls Sweep again: the nested call must return at once.
class tReentrant : public tGCAbstractObject, public iNode {
  GC_FIELDS(tReentrant, tGCAbstractObject)

 public:
  static tGCManager* GetManager() noexcept { return TestManager(); }
  int32_t Id() const noexcept override { return 7; }
  void Lock() override {
    fSawSweep = TestManager()->IsInSweep();
    TestManager()->Sweep();
    ++fLocks;
  }
  void Unlock() override {}
  bool fSawSweep = false;
  int fLocks = 0;

 protected:
  tReentrant() = default;
};

TEST_F(GC, SweepOnNilOrDuringASweepReturnsAtOnce) {
  tGCManager::Sweep(nullptr);

  IPtr<iNode> r(GCNew<tReentrant>(gcamFirstAssignment));
  fManager->Sweep();
  auto* o = static_cast<tReentrant*>(r->GetInstance());
  EXPECT_TRUE(o->fSawSweep);
  EXPECT_EQ(o->fLocks, 1);
  EXPECT_FALSE(fManager->IsInSweep());
}

// ---------------------------------------------------------------------------------------
// Cache, settings

class tSized : public tGCAbstractObject, public iNode {
  GC_FIELDS(tSized, tGCAbstractObject)
  uint64_t fPad = 0;  // makes the instance 40 bytes

 public:
  static tGCManager* GetManager() noexcept { return TestManager(); }
  int32_t Id() const noexcept override { return 9; }
  void Lock() override {}
  void Unlock() override {}

 protected:
  tSized() = default;
};

TEST_F(GC, SizeClassesAndCacheReuse) {
  size_t rounded;
  int32_t bucket;
  // Instance size 40 rounds to 64 after the header: bucket 64/32 - 1.
  fManager->RoundUpSize(40 + sizeof(tGCHeader), rounded, bucket);
  EXPECT_EQ(rounded, sizeof(tGCHeader) + 64);
  EXPECT_EQ(bucket, 1);
  fManager->RoundUpSize(sizeof(tGCHeader) + 32, rounded, bucket);
  EXPECT_EQ(bucket, 0);
  fManager->RoundUpSize(sizeof(tGCHeader) + 100000, rounded, bucket);
  EXPECT_EQ(bucket, 32);  // the last bucket takes every larger size
  EXPECT_EQ(rounded, sizeof(tGCHeader) + 100000);

  ASSERT_EQ(sizeof(tSized), 40u);
  fManager->SetCacheCapacity(10);
  EXPECT_EQ(fManager->CacheCapacity(), 10);
  IPtr<iNode> a(GCNew<tSized>(gcamFirstAssignment));
  const void* block = H(a);
  EXPECT_EQ(fManager->ObjectCount(), 1);
  a.reset();
  fManager->Sweep();
  EXPECT_EQ(fManager->CachedInBucket(1), 1);
  EXPECT_EQ(fManager->CacheCount(), 1);
  EXPECT_EQ(fManager->ObjectCount(), 1);  // cached, not back on the heap
  IPtr<iNode> b(GCNew<tSized>(gcamFirstAssignment));
  EXPECT_EQ(static_cast<const void*>(H(b)), block);  // the cached block, reused
  EXPECT_EQ(fManager->ObjectCount(), 1);
  EXPECT_EQ(fManager->CachedInBucket(1), 0);
  b.reset();
}

TEST_F(GC, SizeClassesFollowEveryGranularity) {
  // Powers of two take a shift, other steps a division: both round as the formula says.
  for (int32_t g : {8, 9, 24, 32, 48, 64, 100}) {
    fManager->SetBlockGranularity(g);
    ASSERT_EQ(fManager->BlockGranularity(), g);
    for (size_t extra = 1; extra <= 2000; ++extra) {
      const size_t k = extra / static_cast<size_t>(g);
      size_t want = sizeof(tGCHeader) + static_cast<size_t>(g) * k;
      int64_t b = static_cast<int64_t>(k) - 1;
      if (want < sizeof(tGCHeader) + extra) {
        want += static_cast<size_t>(g);
        ++b;
      }
      if (b > tGCManager::cBucketCount - 1) b = tGCManager::cBucketCount - 1;
      size_t rounded;
      int32_t bucket;
      fManager->RoundUpSize(sizeof(tGCHeader) + extra, rounded, bucket);
      ASSERT_EQ(rounded, want) << "granularity " << g << " size " << extra;
      ASSERT_EQ(bucket, b) << "granularity " << g << " size " << extra;
    }
  }
  fManager->SetBlockGranularity(32);
}

TEST_F(GC, WithoutACacheAFreedBlockCountsAsFreedAndAnotherSizeIsNeverHandedOut) {
  // Freed blocks may be kept below the counts for the thread's next allocations: they count
  // as given back, and a block is reused only for its own size.
  IPtr<iNode> a(GCNew<tSized>(gcamFirstAssignment));
  a.reset();
  fManager->Sweep();
  EXPECT_EQ(fManager->ObjectCount(), 0);
  EXPECT_EQ(fManager->CacheCount(), 0);
  fManager->SetBlockGranularity(48);  // tSized now rounds to another size in bucket 0
  IPtr<iNode> b(GCNew<tSized>(gcamFirstAssignment));
  EXPECT_EQ(fManager->ObjectCount(), 1);
  EXPECT_GE(H(b)->fBlockSize, sizeof(tGCHeader) + sizeof(tSized));
  EXPECT_EQ(H(b)->fBlockSize % 16, sizeof(tGCHeader) % 16);
  b.reset();
  fManager->Sweep();
  fManager->SetBlockGranularity(32);
  IPtr<iNode> c(GCNew<tSized>(gcamFirstAssignment));
  size_t rounded;
  int32_t bucket;
  fManager->RoundUpSize(sizeof(tGCHeader) + sizeof(tSized), rounded, bucket);
  EXPECT_EQ(H(c)->fBlockSize, rounded);
  c.reset();
  fManager->Sweep();
  EXPECT_EQ(fManager->ObjectCount(), 0);
}

TEST_F(GC, ClearCacheReturnsEveryCachedBlock) {
  fManager->SetCacheCapacity(10);
  {
    IPtr<iNode> a = Make(1), b = Make(2), c = Make(3), d = Make(4);
  }
  fManager->Sweep();
  EXPECT_EQ(fManager->ObjectCount(), 4);
  EXPECT_EQ(fManager->CacheCount(), 4);
  fManager->ClearCache();
  EXPECT_EQ(fManager->ObjectCount(), 0);
  EXPECT_EQ(fManager->CacheCount(), 0);
  for (int32_t i = 0; i < tGCManager::cBucketCount; ++i) EXPECT_EQ(fManager->CachedInBucket(i), 0);
}

TEST_F(GC, DefaultsSweepEveryTimeAndFreeStraightAway) {
  EXPECT_EQ(fManager->CacheCapacity(), 0);
  EXPECT_EQ(fManager->BlockGranularity(), 32);
  EXPECT_FALSE(fManager->UseLocks());
  EXPECT_FALSE(fManager->SuspendNewInstanceDuringSweep());
  IPtr<iNode> keep = Make(1);
  { IPtr<iNode> a = Make(2), b = Make(3); }
  fManager->Sweep();
  EXPECT_EQ(fManager->ObjectCount(), 1);  // fell by the two collected
  EXPECT_EQ(fManager->CacheCount(), 0);
  EXPECT_EQ(fManager->LiveObjectCount(), 1);
  { IPtr<iNode> c = Make(4); }
  fManager->Sweep();  // runs again although nothing was cached
  EXPECT_EQ(Destroyed()[4], 1);
}

TEST_F(GC, SettingsClamp) {
  fManager->SetBlockGranularity(3);
  EXPECT_EQ(fManager->BlockGranularity(), 8);
  fManager->SetBlockGranularity(9);
  EXPECT_EQ(fManager->BlockGranularity(), 9);
  fManager->SetCacheCapacity(-5);
  EXPECT_EQ(fManager->CacheCapacity(), 0);
}

TEST_F(GC, UseLocksOnlyWithNoBlockAllocated) {
  IPtr<iNode> a = Make(1);
  EXPECT_FALSE(fManager->SetUseLocks(true));
  EXPECT_FALSE(fManager->UseLocks());
  a.reset();
  fManager->Sweep();
  ASSERT_EQ(fManager->ObjectCount(), 0);
  EXPECT_TRUE(fManager->SetUseLocks(true));
  EXPECT_TRUE(fManager->UseLocks());
  // Switching off waits for the end of the next locked sweep.
  EXPECT_TRUE(fManager->SetUseLocks(false));
  EXPECT_TRUE(fManager->UseLocks());
  fManager->LockBeforeSweep();
  fManager->Sweep();
  fManager->UnlockAfterSweep();
  EXPECT_FALSE(fManager->UseLocks());
  // The lock was released although the switch-off happened in between.
  ASSERT_TRUE(fManager->SetUseLocks(true));
  fManager->LockBeforeSweep();
  fManager->UnlockAfterSweep();
}

TEST_F(GC, SuspendNewInstanceFollowsAtOnceOnlyWhenEmpty) {
  fManager->SetSuspendNewInstanceDuringSweep(true);
  EXPECT_TRUE(fManager->SuspendNewInstanceDuringSweep());
  IPtr<iNode> a = Make(1);
  fManager->SetSuspendNewInstanceDuringSweep(false);
  EXPECT_TRUE(fManager->SuspendNewInstanceDuringSweep());  // until the next sweep's marking ends
  fManager->Sweep();
  EXPECT_FALSE(fManager->SuspendNewInstanceDuringSweep());
}

// ---------------------------------------------------------------------------------------
// Misuse

class tPlain : public TObject {};

TEST_F(GC, MisuseRaisesTheCollectorsExceptions) {
  IPtr<iNode> a = Make(1);
  tNode* n = Node(a);
  // Explicit free of a live object: refused, the object intact.
  try {
    Free(n);
    FAIL();
  } catch (const eGCDestruction& e) {
    EXPECT_EQ(e.Message(), "This instance cannot be destroyed");
  }
  EXPECT_EQ(a->Id(), 1);
  // DoCreate twice, IgnoreFirstAcquire outside a constructor.
  EXPECT_THROW(n->AfterConstruction(), eGCIllegalInstruction);
  EXPECT_THROW(tGCManager::GetGCObject(n)->IgnoreFirstAcquire(), eGCIllegalInstruction);
  // A class that is not collected.
  static const tGCClassRec plain{"tPlain", nullptr, nullptr, false};
  try {
    fManager->GCNewInstance(&plain, sizeof(tPlain));
    FAIL();
  } catch (const eGCUnsupportedClass& e) {
    EXPECT_EQ(e.Message(), "Class tPlain is not supported");
  }
  // An empty field reads False and nil.
  IPtr<iNode> out = a;
  EXPECT_FALSE(SafeGetFieldInterface(n->fA, out));
  EXPECT_FALSE(out);
  EXPECT_EQ(GetGCInternal(n), static_cast<iGCInternal*>(n));
  EXPECT_EQ(GetGCInternal(nullptr), nullptr);
}

TEST_F(GC, CollectedObjectsRaiseAndCheckReferenceClears) {
  // With a cache the collected block stays readable, in state collected.
  fManager->SetCacheCapacity(10);
  IPtr<iNode> self = Make(1);
  tNode* dead = GCNew<tNode>(gcamCreateAcquired, 2);
  dead->Release();
  fManager->Sweep();
  ASSERT_EQ(Destroyed()[2], 1);
  tGCHeader* h = GCHeaderOf(Node(self));  // header arithmetic on the live one
  tGCHeader* d = reinterpret_cast<tGCHeader*>(reinterpret_cast<char*>(static_cast<void*>(dead)) - sizeof(tGCHeader));
  ASSERT_EQ(d->State(), gcsCollected);
  try {
    d->Acquire();
    FAIL();
  } catch (const eGCIllegalInstruction& e) {
    EXPECT_EQ(e.Message(), "Object has already been collected");
  }
  EXPECT_EQ(h->State(), gcsLive);
  // CheckReference reads only the header; a pointer value to a collected one is enough.
  tGCAbstractObject* ref = d->Object();
  Node(self)->CheckReference(ref, gcrkWeak);
  EXPECT_EQ(ref, nullptr);
  ref = d->Object();
  try {
    Node(self)->CheckReference(ref, gcrkStrong);
    FAIL();
  } catch (const eGCReference& e) {
    EXPECT_EQ(e.Message(), "Strong reference to collected object - check your code");
  }
  EXPECT_EQ(ref, nullptr);
  fManager->ClearCache();
}

TEST(GCDefault, StartsAndStopsWithTheLibrary) {
  Initialize();
  tGCManager* m = tGCManager::GetDefault();
  ASSERT_NE(m, nullptr);
  EXPECT_FALSE(GCUnitFinalized());
  EXPECT_EQ(tGCManager::GCAqcuireDefault(), 2);
  EXPECT_EQ(tGCManager::GetDefault(), m);
  EXPECT_EQ(tGCManager::GCReleaseDefault(), 1);
  RestartModulesFrom("vqGC");
  EXPECT_NE(tGCManager::GetDefault(), nullptr);
  Finalize();
  EXPECT_EQ(tGCManager::GetDefault(), nullptr);
  EXPECT_TRUE(GCUnitFinalized());
  tGCManager::Sweep(tGCManager::GetDefault());  // nil: nothing happens
  Initialize();
  EXPECT_NE(tGCManager::GetDefault(), nullptr);
}

namespace {
// SEQUENCE OF INTEGER, for the loaded-tree test.
class tGCIntSeq : public tASN1Class<tGCIntSeq, tASN1CustomOFStruct, "tGCIntSeq"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1StructClass);
};
constexpr tASN1TagDefinition kGCSeqTags[] = {{cASN1Universal, true, 16}};
constexpr tASN1FieldDefinition kGCIntField[] = {{.fTagDef = {cASN1Universal, false, 2}, .fClass = &tASN1SmallInteger::ClassRec}};
constexpr tASN1ClassDefinition kGCIntSeqDef{.fMetaTypeName = u"GCTest.IntSeq", .fTags = kGCSeqTags, .fFields = kGCIntField};
const tASN1ClassDefinition* tGCIntSeq::MetaData(tASN1StructClass) { return &kGCIntSeqDef; }
}  // namespace

// A tree loaded from DER, every element read (each element stored into its parent, its coder
// stored into each element), then dropped: the first sweep takes all of it, by every size.
TEST(GCDefault, LoadedAndReadTreeIsGoneAfterOneSweep) {
  Initialize();
  tGCManager* m = tGCManager::GetDefault();
  for (int32_t n : {1, 16, 1024}) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> der;
    for (int32_t i = 0; i < n; ++i) der.insert(der.end(), {0x02, 0x02, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)});
    const std::vector<uint8_t> len = n * 4 < 128 ? std::vector<uint8_t>{static_cast<uint8_t>(n * 4)}
                                                 : std::vector<uint8_t>{0x82, static_cast<uint8_t>(n * 4 >> 8), static_cast<uint8_t>(n * 4)};
    der.insert(der.begin(), len.begin(), len.end());
    der.insert(der.begin(), 0x30);
    m->Sweep();
    m->Sweep();
    const int32_t before = m->ObjectCount();
    {
      IPtr<iASN1Base> v = tGCIntSeq::CreateValue();
      tReadStream st(TBytes(der.data(), der.size()));
      v->GetStruct()->LoadFromStream(st, fmtDER());
      IPtr<iASN1CustomStruct> s = Supports<iASN1CustomStruct>(v.get());
      ASSERT_EQ(s->GetItemCount(), n);
      for (int32_t i = 0; i < n; ++i) ASSERT_EQ(s->GetItems(i)->GetStruct()->ContentAsInt64(), i);
      EXPECT_GE(m->ObjectCount(), before + n + 1);
    }
    m->Sweep();
    EXPECT_EQ(m->ObjectCount(), before);
  }
}

// The interlocked steps the collector's users take are the foundation's.
TEST(GCMisc, InterlockedSteps) {
  int32_t v = 5;
  EXPECT_EQ(InterlockedIncrement(v), 6);
  EXPECT_EQ(InterlockedDecrement(v), 5);
}

// ---------------------------------------------------------------------------------------
// Patching protected cells

std::string PermsOf(const void* aAddr) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  const auto a = reinterpret_cast<uintptr_t>(aAddr);
  while (std::getline(maps, line)) {
    unsigned long lo, hi;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &lo, &hi, perms) == 3 && a >= lo && a < hi) return perms;
  }
  return "";
}

TEST(GCPatch, WritesIntoAReadOnlyPageAndRestoresItsProtection) {
  const long page = sysconf(_SC_PAGESIZE);
  void* m = mmap(nullptr, 2 * page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(m, MAP_FAILED);
  auto* p = static_cast<uint8_t*>(m);
  EXPECT_EQ(PermsOf(p).substr(0, 3), "r--");
  ASSERT_TRUE(PatchCodeDWORD(p + 16, 0xA1B2C3D4u));
  uint32_t v;
  std::memcpy(&v, p + 16, 4);
  EXPECT_EQ(v, 0xA1B2C3D4u);
  EXPECT_EQ(PermsOf(p).substr(0, 3), "r--");
  // Straddling the two pages.
  ASSERT_TRUE(PatchCodeQWORD(p + page - 4, 0x1122334455667788ull));
  uint64_t q;
  std::memcpy(&q, p + page - 4, 8);
  EXPECT_EQ(q, 0x1122334455667788ull);
  EXPECT_EQ(PermsOf(p).substr(0, 3), "r--");
  EXPECT_EQ(PermsOf(p + page).substr(0, 3), "r--");
  munmap(m, 2 * page);
  // Unmapped now: the protection cannot be changed.
  EXPECT_FALSE(PatchCodeDWORD(p + 16, 1));
  EXPECT_FALSE(PatchCodeQWORD(p + 16, 1));
}

// ---------------------------------------------------------------------------------------
// Model-based random test: random operations against a reachability model.

// One round: a fresh manager, a few hundred objects, thousands of operations.
void ModelRound(uint64_t seed, bool aUseLocks) {
  tGCManager manager;
  tGCManager* fManager = &manager;
  TestManager() = fManager;
  ASSERT_TRUE(manager.SetUseLocks(aUseLocks));
  std::mt19937_64 rng(seed);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };

  constexpr int32_t kObjects = 400;
  Destroyed().assign(kObjects, 0);
  struct tModelNode {
    tNode* fObj;
    int32_t fA = -1, fB = -1, fW = -1;
    std::vector<int32_t> fItems;
    bool fAcquired = false;  // made with gcamCreateAcquired: every store flags it
  };
  std::map<int32_t, tModelNode> present;  // allocated, not yet collected
  std::vector<std::pair<int32_t, IPtr<iNode>>> roots;
  // Made acquired and stored into a traced field since the last sweep: roots of the next
  // one. Other targets are flagged only by stores while a sweep marks (none here).
  std::set<int32_t> assigned;
  auto stored = [&](int32_t aId) {
    if (present.at(aId).fAcquired) assigned.insert(aId);
  };
  int32_t nextId = 0;

  auto anyPresent = [&]() -> tModelNode* {
    if (present.empty()) return nullptr;
    auto it = present.begin();
    std::advance(it, pick(present.size()));
    return &it->second;
  };
  auto idOf = [](tModelNode* m) { return m->fObj->Id(); };

  auto check = [&] {
    // Expected survivors: everything the roots and the assigned objects reach.
    std::set<int32_t> alive;
    std::vector<int32_t> work;
    for (auto& r : roots) work.push_back(r.first);
    for (int32_t a : assigned)
      if (present.count(a)) work.push_back(a);
    while (!work.empty()) {
      int32_t id = work.back();
      work.pop_back();
      if (id < 0 || !alive.insert(id).second) continue;
      const tModelNode& m = present.at(id);
      work.push_back(m.fA);
      work.push_back(m.fB);
      for (int32_t i : m.fItems) work.push_back(i);
    }
    fManager->LockBeforeSweep();  // nothing without UseLocks
    fManager->Sweep();
    fManager->UnlockAfterSweep();
    assigned.clear();
    for (auto it = present.begin(); it != present.end();) {
      const bool live = alive.count(it->first) != 0;
      ASSERT_EQ(Destroyed()[it->first], live ? 0 : 1) << "object " << it->first << " seed " << seed << " word " << std::hex
                                                       << (live ? 0 : GCHeaderOf(it->second.fObj)->CountWord());
      it = live ? std::next(it) : present.erase(it);
    }
    for (auto& [id, m] : present) {
      if (m.fW >= 0 && !present.count(m.fW)) m.fW = -1;  // weak target gone
      ASSERT_EQ(m.fObj->fW.IsNil(), m.fW < 0) << "weak field of " << id << " seed " << seed;
      iNode* a = m.fObj->fA.Peek();
      ASSERT_EQ(a ? a->Id() : -1, m.fA);
    }
    ASSERT_EQ(fManager->LiveObjectCount(), static_cast<int32_t>(present.size())) << "seed " << seed;
    ASSERT_EQ(fManager->ObjectCount(), static_cast<int32_t>(present.size()));
  };

  for (int step = 0; step < 6000; ++step) {
    const size_t op = pick(100);
    tModelNode* x = anyPresent();
    tModelNode* y = anyPresent();
    if (op < 14 && nextId < kObjects) {
      const int32_t id = nextId++;
      if (pick(3) == 0 && x) {
        // Created acquired, stored into a traced field, released.
        tNode* n = GCNew<tNode>(gcamCreateAcquired, id);
        present[id] = tModelNode{n, -1, -1, -1, {}, true};
        x = &present.at(idOf(x));
        SafeAssignFieldInterface(x->fObj->fB, n);
        x->fB = id;
        stored(id);
        n->Release();
      } else {
        IPtr<iNode> p(GCNew<tNode>(gcamFirstAssignment, id));
        present[id] = tModelNode{Node(p), -1, -1, -1, {}};
        roots.emplace_back(id, std::move(p));
      }
    } else if (op < 40 && x && y) {
      const bool toA = pick(2) == 0;
      SafeAssignFieldInterface(toA ? x->fObj->fA : x->fObj->fB, static_cast<iNode*>(y->fObj));
      (toA ? x->fA : x->fB) = idOf(y);
      stored(idOf(y));
    } else if (op < 48 && x && y) {
      const size_t capacity = x->fObj->fItems.capacity();
      x->fObj->fItems.emplace_back();
      SafeAssignFieldInterface(x->fObj->fItems.back(), static_cast<iNode*>(y->fObj));
      // Copying traced fields is storing them: a vector that grew marked its old items too.
      if (x->fObj->fItems.capacity() != capacity)
        for (int32_t i : x->fItems) stored(i);
      x->fItems.push_back(idOf(y));
      stored(idOf(y));
    } else if (op < 58 && x && y) {
      fManager->SafeAssignWeakFieldInterface(x->fObj->fW, static_cast<iNodeWeak*>(y->fObj));
      x->fW = idOf(y);
    } else if (op < 70 && x) {
      switch (pick(4)) {
        case 0: SafeAssignFieldInterface(x->fObj->fA, nullptr); x->fA = -1; break;
        case 1: SafeAssignFieldInterface(x->fObj->fB, nullptr); x->fB = -1; break;
        case 2: fManager->SafeAssignWeakFieldInterface(x->fObj->fW, nullptr); x->fW = -1; break;
        case 3:
          if (!x->fItems.empty()) {
            x->fObj->fItems.pop_back();
            x->fItems.pop_back();
          }
          break;
      }
    } else if (op < 86 && !roots.empty()) {
      const size_t i = pick(roots.size());
      roots[i] = std::move(roots.back());
      roots.pop_back();
    } else if (op < 92 && x) {
      roots.emplace_back(idOf(x), IPtr<iNode>(static_cast<iNode*>(x->fObj)));  // a new counted reference
    } else if (op < 97) {
      check();
      if (::testing::Test::HasFatalFailure()) return;
    } else if (op < 100 && nextId >= kObjects && roots.size() < 3) {
      break;  // used up
    }
  }
  roots.clear();
  check();
  if (::testing::Test::HasFatalFailure()) return;
  check();  // assigned marks of the last round are gone now
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(fManager->ObjectCount(), 0);
  EXPECT_EQ(present.size(), 0u);
}

TEST_F(GC, RandomOperationsMatchAReachabilityModel) {
  const uint64_t seed = vqtest::TestSeed();
  std::printf("seed %llu (set VQ_TEST_SEED to repeat)\n", static_cast<unsigned long long>(seed));
  for (uint64_t round = 0; round < 25 && !HasFailure(); ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    ModelRound(seed + round, round % 2 == 1);  // odd rounds with UseLocks
  }
  TestManager() = fManager;
}

}  // namespace

namespace {

// A node whose tracing lock raises once asked to.
class tFailingLock : public tGCAbstractObject, public iNode {
  GC_FIELDS(tFailingLock, tGCAbstractObject, GC_FIELD(fA))

 public:
  static tGCManager* GetManager() noexcept { return TestManager(); }
  int32_t Id() const noexcept override { return 8; }
  void Lock() override {
    if (fFail) throw Exception("lock failed");
  }
  void Unlock() override {}
  bool fFail = false;
  tGCRef<iNode> fA;

 protected:
  tFailingLock() = default;
};

TEST_F(GC, ASweepThatRaisesLeavesNoMarksBehind) {
  IPtr<iNode> failing(GCNew<tFailingLock>(gcamFirstAssignment));  // oldest: traced last
  IPtr<iNode> r = Make(1), x = Make(2), g = Make(3);
  SafeAssignFieldInterface(Node(r)->fA, x);
  static_cast<tFailingLock*>(failing->GetInstance())->fFail = true;
  EXPECT_THROW(fManager->Sweep(), Exception);  // after marking g, x and r
  EXPECT_FALSE(fManager->IsInSweep());
  static_cast<tFailingLock*>(failing->GetInstance())->fFail = false;
  // Marks the raised sweep left would keep g and hide x from the next sweep's tracing.
  x.reset();
  g.reset();
  fManager->Sweep();
  EXPECT_EQ(Destroyed()[3], 1);
  EXPECT_EQ(Destroyed()[2], 0);  // still reached through r
  EXPECT_EQ(fManager->LiveObjectCount(), 3);
}

TEST_F(GC, ASweepFindsGarbageAtAnyPlaceAmongItsCandidates) {
  // The first walk meets objects newest first, so a root made before its items is traced
  // after the walk has passed all of them; objects older than the root come after it (one
  // of them reached through the root before the walk gets there, so it is no candidate).
  // With 40 items, items 39 to 24 are the first 16 candidates the walk meets.
  struct tCase {
    int32_t fItems, fGarbage;  // -1: none; fItems: the older object
    int32_t fAlsoGarbage = -1;  // a second item let go
  };
  std::vector<tCase> cases;
  for (int32_t g = -1; g <= 6; ++g) cases.push_back({6, g});
  for (int32_t g : {-1, 39, 25, 24, 23, 0, 40}) cases.push_back({40, g});
  cases.push_back({40, 30, 10});  // one among the first candidates, one beyond them
  for (const auto [n, garbage, alsoGarbage] : cases) {
    SCOPED_TRACE(testing::Message() << n << " items, garbage " << garbage << " and " << alsoGarbage);
    Destroyed().assign(64, 0);
    IPtr<iNode> older = Make(50), kept = Make(51), root = Make(0);
    SafeAssignFieldInterface(Node(root)->fA, kept);
    kept.reset();
    for (int32_t i = 0; i < n; ++i) {
      IPtr<iNode> item = Make(1 + i);
      Node(root)->fItems.emplace_back();
      SafeAssignFieldInterface(Node(root)->fItems.back(), item);
    }
    if (garbage == n) older.reset();
    else if (garbage >= 0) SafeAssignFieldInterface(Node(root)->fItems[garbage], nullptr);
    if (alsoGarbage >= 0) SafeAssignFieldInterface(Node(root)->fItems[alsoGarbage], nullptr);
    fManager->Sweep();
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(Destroyed()[1 + i], i == garbage || i == alsoGarbage ? 1 : 0) << "item " << i;
    EXPECT_EQ(Destroyed()[50], garbage == n ? 1 : 0);
    EXPECT_EQ(Destroyed()[51], 0);
    EXPECT_EQ(fManager->LiveObjectCount(), n + 3 - (garbage >= 0 ? 1 : 0) - (alsoGarbage >= 0 ? 1 : 0));
    older.reset();
    root.reset();
    fManager->Sweep();
    EXPECT_EQ(fManager->ObjectCount(), 0);
  }
}

TEST_F(GC, MarksFromBeforeTheEpochsWrappedAreNotTakenForNewOnes) {
  IPtr<iNode> r = Make(1);
  fManager->Sweep();                          // r carries this sweep's epoch
  detail::GCAdvanceSweepEpochs(0u - 2u);      // the next sweep draws the same epoch again
  IPtr<iNode> x = Make(2);
  SafeAssignFieldInterface(Node(r)->fA, x);
  x.reset();
  fManager->Sweep();
  EXPECT_EQ(Destroyed()[2], 0);  // traced through r, whose old mark equals the new epoch
  EXPECT_EQ(fManager->LiveObjectCount(), 2);
}

// The per-object lock: what each request takes, with and without an own lock and with the
// manager's lock mode.
TEST_F(GC, ObjectLockTakesWhatTheModesAsk) {
  struct tCase {
    bool fOwnLock, fHasWeak;
    tLockModes fAsked, fTaken;
  };
  const tLockModes field = LockModes({lmField}), always = LockModes({lmField, lmLockAlways});
  const tCase cases[] = {
      {true, true, field, always},  // the manager does not use locks: exclusive
      {true, true, always, always},
      {false, true, always, 0},
      {true, false, LockModes({lmField, lmWeak}), always},
      {true, true, LockModes({lmField, lmWeak}), LockModes({lmField, lmLockAlways, lmWeak})},
      {true, true, LockModes({lmField, lmWeak, lmCreate, lmLockAlways}), LockModes({lmField, lmLockAlways, lmWeak})},
  };
  for (const tCase& c : cases) {
    tGCMREW l(fManager, c.fHasWeak, c.fOwnLock);
    EXPECT_EQ(l.HasOwnLock(), c.fOwnLock);
    tLockModes taken = 0xFF;
    l.BeginWrite(c.fAsked, taken);
    EXPECT_EQ(taken, c.fTaken) << int(c.fAsked);
    l.EndWrite(taken);
    l.BeginWrite(c.fAsked);  // recorded in the object
    l.EndWrite();
    l.BeginRead(c.fAsked & ~LockModes({lmCreate}));
    l.EndRead(c.fAsked & ~LockModes({lmCreate}));
  }
  // Creation access with new instances suspended during sweeps takes the new-instance lock.
  fManager->SetSuspendNewInstanceDuringSweep(true);
  tGCMREW l(fManager, false, true);
  tLockModes taken;
  l.BeginWrite(LockModes({lmCreate, lmField}), taken);
  EXPECT_EQ(taken, LockModes({lmCreate, lmField, lmLockAlways}));
  l.EndWrite(taken);
  try {
    l.BeginRead(LockModes({lmCreate}));
    FAIL();
  } catch (const eGCReference& e) {
    EXPECT_EQ(e.Message(), "Create access requires a call to BeginWrite");
  }
  // With UseLocks the own lock is held shared unless lmLockAlways is asked.
  fManager->SetSuspendNewInstanceDuringSweep(false);
  ASSERT_TRUE(fManager->SetUseLocks(true));
  tGCMREW u(fManager, true, true);
  u.BeginWrite(field, taken);
  EXPECT_EQ(taken, field);
  u.EndWrite(taken);
}

}  // namespace

namespace {

TEST_F(GC, WithACacheTheTriggerSkipsWhenNothingWasAllocated) {
  fManager->SetCacheCapacity(10);
  IPtr<iNode> a = Make(1), b = Make(2);
  fManager->Sweep();
  EXPECT_EQ(fManager->LiveObjectCount(), 2);
  b.reset();
  // Blocks (2) do not exceed cached (0) plus survivors (2), nor twice the capacity: skipped.
  fManager->Sweep();
  EXPECT_EQ(Destroyed()[2], 0);
  IPtr<iNode> c = Make(3);  // one more block: the next sweep runs
  fManager->Sweep();
  EXPECT_EQ(Destroyed()[2], 1);
}

}  // namespace

namespace {

TEST_F(GC, TracingAReferenceToACollectedObjectRaises) {
  // A traced reference to a collected object only comes from broken rules, and such an
  // object is gone; stand in for one by giving a live target, listed by another manager,
  // the collected state.
  IPtr<iNode> h = Make(1);
  tGCManager other;
  TestManager() = &other;
  IPtr<iNode> x = Make(2);
  TestManager() = fManager;
  SafeAssignFieldInterface(Node(h)->fA, x);
  tGCHeader* xh = H(x);
  x.reset();
  xh->fState.store(gcsCollected);
  try {
    fManager->Sweep();
    FAIL();
  } catch (const eGCException& e) {
    EXPECT_EQ(e.Message(), "Live reference to collected object - check your code");
  }
  EXPECT_FALSE(fManager->IsInSweep());
  xh->fState.store(gcsLive);
  fManager->Sweep();  // marks x, which the other manager lists: its sweeps must not see that mark
  EXPECT_EQ(fManager->LiveObjectCount(), 1);
  SafeAssignFieldInterface(Node(h)->fA, nullptr);
  other.Sweep();
  other.Sweep();
  EXPECT_EQ(Destroyed()[2], 1);
}

}  // namespace

namespace {

TEST_F(GC, CountedExchangeAddsAndReleases) {
  IPtr<iNode> a = Make(1), b = Make(2);
  std::atomic<iNode*> slot{nullptr};
  SafeAssignInterface(slot, a.get());
  EXPECT_EQ(H(a)->Count(), 2);
  SafeAssignInterface(slot, b.get());  // releases the old value
  EXPECT_EQ(H(a)->Count(), 1);
  EXPECT_EQ(H(b)->Count(), 2);
  SafeClearInterface(slot);
  EXPECT_EQ(slot.load(), nullptr);
  EXPECT_EQ(H(b)->Count(), 1);
}

}  // namespace
