// The field finder: which declared fields become traced references, where the table says
// they lie (measured on live objects), element tables of vectors, and many classes.
#include <gtest/gtest.h>

#include <array>
#include <utility>

#include "GCTestNodes.h"
#include "vqGC.h"

using namespace vq;
using namespace gctest;

namespace {

struct iMid : virtual iGCField {};
struct iDeep : virtual iMid {};  // derived twice from iGCField
struct iCounted : virtual IInterface {};

struct tPair {
  tGCRef<iNode> fFirst;
  int32_t fGap;
  tGCRef<iNode> fSecond;
  GC_RECORD(tPair, GC_RECORD_FIELD(fFirst), GC_RECORD_FIELD(fSecond))
};

struct tWeakRec {
  int64_t fTag;
  tGCRef<iNodeWeak> fParent;
  tGCRef<iNode> fChild;
  GC_RECORD(tWeakRec, GC_RECORD_FIELD(fTag), GC_RECORD_FIELD(fParent), GC_RECORD_FIELD(fChild))
};

class tShapes : public tGCAbstractObject, public iNode {
  GC_FIELDS(tShapes, tGCAbstractObject, GC_FIELD(fDeep), GC_FIELD(fCounted), GC_FIELD(fPairs), GC_FIELD(fRefs),
            GC_FIELD(fWeakRecs), GC_FIELD(fTwoVectors), GC_FIELD(fPlain))

 public:
  static tGCManager* GetManager() noexcept { return TestManager(); }
  int32_t Id() const noexcept override { return 0; }
  void Lock() override {}
  void Unlock() override {}

  tGCRef<iDeep> fDeep;
  IPtr<iCounted> fCounted;  // a root, never traced
  tPair fPairs[3];
  std::vector<tGCRef<iNode>> fRefs;
  std::vector<tWeakRec> fWeakRecs;
  std::array<std::vector<tPair>, 2> fTwoVectors;
  int32_t fPlain = 0;

 protected:
  tShapes() = default;
};

// An heir adds one field; the parent's come first.
class tShapesHeir : public tShapes {
  GC_FIELDS(tShapesHeir, tShapes, GC_FIELD(fMore))

 public:
  tGCRef<iNode> fMore;

 protected:
  tShapesHeir() = default;
};

class FieldFinder : public ::testing::Test {
 protected:
  void SetUp() override { TestManager() = fManager = new tGCManager; }
  void TearDown() override {
    TestManager() = nullptr;
    delete fManager;
  }
  tGCManager* fManager = nullptr;
};

ptrdiff_t Offset(const void* aField, const void* aObj) {
  return static_cast<const char*>(aField) - static_cast<const char*>(aObj);
}

TEST_F(FieldFinder, EntriesLieWhereTheFieldsAreInALiveObject) {
  IPtr<iNode> keep(GCNew<tShapes>(gcamFirstAssignment));
  auto* o = static_cast<tShapes*>(keep->GetInstance());
  tGCFieldDefinitions* t = tGCFieldDefinitions::GetOrCreateDefinitions(tShapes::GCClassOf());
  ASSERT_EQ(t, tGCFieldDefinitions::GetOrCreateDefinitions(o->GCClassInfo()));  // one table per class
  EXPECT_EQ(t->fClassID, tShapes::GCClassOf());

  // Strong statics: the twice-derived interface, then 3 records x 2 fields; the counted
  // field and the plain integer are not there.
  const auto& st = t->fStrongFields.fStaticFields;
  ASSERT_EQ(st.size(), 7u);
  EXPECT_EQ(tGCFieldDefinitions::Address(st[0], o), static_cast<void*>(&o->fDeep));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Offset(tGCFieldDefinitions::Address(st[1 + 2 * i], o), o), Offset(&o->fPairs[i].fFirst, o));
    EXPECT_EQ(Offset(tGCFieldDefinitions::Address(st[2 + 2 * i], o), o), Offset(&o->fPairs[i].fSecond, o));
  }

  // Strong dynamics: the vector of references (no element table), the record vectors'
  // strong child, and the two vectors of pairs one vector apart.
  const auto& sd = t->fStrongFields.fDynamicFields;
  ASSERT_EQ(sd.size(), 4u);
  EXPECT_FALSE(sd[0].fElement);
  EXPECT_EQ(sd[0].fSize, sizeof(tGCRef<iNode>));
  ASSERT_TRUE(sd[1].fElement);
  EXPECT_EQ(sd[1].fSize, sizeof(tWeakRec));
  ASSERT_EQ(sd[1].fElement->fStrongFields.fStaticFields.size(), 1u);
  EXPECT_EQ(sd[1].fElement->fStrongFields.fStaticFields[0].fOffset, offsetof(tWeakRec, fChild));
  ASSERT_TRUE(sd[2].fElement && sd[3].fElement);
  EXPECT_EQ(sd[3].fOffset - sd[2].fOffset, sizeof(std::vector<tPair>));
  EXPECT_EQ(sd[2].fElement->fStrongFields.fStaticFields.size(), 2u);

  // Weak side: only the record vector, with an element table listing the weak parent.
  EXPECT_TRUE(t->fWeakFields.fStaticFields.empty());
  const auto& wd = t->fWeakFields.fDynamicFields;
  ASSERT_EQ(wd.size(), 1u);
  ASSERT_TRUE(wd[0].fElement);
  ASSERT_EQ(wd[0].fElement->fWeakFields.fStaticFields.size(), 1u);
  EXPECT_EQ(wd[0].fElement->fWeakFields.fStaticFields[0].fOffset, offsetof(tWeakRec, fParent));
  EXPECT_TRUE(wd[0].fElement->fStrongFields.Empty());
}

TEST_F(FieldFinder, HeirsInheritTheirParentsFields) {
  tGCFieldDefinitions* t = tGCFieldDefinitions::GetOrCreateDefinitions(tShapesHeir::GCClassOf());
  ASSERT_EQ(t->fStrongFields.fStaticFields.size(), 8u);
  IPtr<iNode> keep(GCNew<tShapesHeir>(gcamFirstAssignment));
  auto* o = static_cast<tShapesHeir*>(keep->GetInstance());
  EXPECT_EQ(tGCFieldDefinitions::Address(t->fStrongFields.fStaticFields[0], o), static_cast<void*>(&o->fDeep));
  EXPECT_EQ(tGCFieldDefinitions::Address(t->fStrongFields.fStaticFields[7], o), static_cast<void*>(&o->fMore));
}

TEST_F(FieldFinder, TracesEveryShapeAndClearsWeakOnesInRecords) {
  Destroyed().assign(16, 0);
  IPtr<iNode> root(GCNew<tShapes>(gcamFirstAssignment));
  auto* o = static_cast<tShapes*>(root->GetInstance());
  auto make = [](int32_t id) { return IPtr<iNode>(GCNew<tNode>(gcamFirstAssignment, id)); };
  {
    IPtr<iNode> n1 = make(1), n2 = make(2), n3 = make(3), n4 = make(4), n5 = make(5), n6 = make(6);
    SafeAssignFieldInterface(o->fPairs[2].fSecond, n1);
    o->fRefs.resize(3);
    SafeAssignFieldInterface(o->fRefs[2], n2);
    o->fWeakRecs.resize(2);
    SafeAssignFieldInterface(o->fWeakRecs[1].fChild, n3);
    fManager->SafeAssignWeakFieldInterface(o->fWeakRecs[0].fParent, Node(n4));  // weak only
    fManager->SafeAssignWeakFieldInterface(o->fWeakRecs[1].fParent, Node(n1));  // also strong
    o->fTwoVectors[1].resize(1);
    SafeAssignFieldInterface(o->fTwoVectors[1][0].fFirst, n5);
    SafeAssignFieldInterface(o->fDeep, dynamic_cast<iDeep*>(static_cast<tGCAbstractObject*>(nullptr)));
    (void)n6;  // not referenced at all
  }
  fManager->Sweep();  // the stores keep them for this sweep
  fManager->Sweep();
  EXPECT_EQ(Destroyed()[1], 0);
  EXPECT_EQ(Destroyed()[2], 0);
  EXPECT_EQ(Destroyed()[3], 0);
  EXPECT_EQ(Destroyed()[4], 1);
  EXPECT_EQ(Destroyed()[5], 0);
  EXPECT_EQ(Destroyed()[6], 1);
  EXPECT_TRUE(o->fWeakRecs[0].fParent.IsNil());
  EXPECT_FALSE(o->fWeakRecs[1].fParent.IsNil());
  EXPECT_TRUE(GCHeaderOf(o)->CountWord() & gcfHasWeakFields);
  root.reset();
  fManager->Sweep();
  EXPECT_EQ(fManager->ObjectCount(), 0);
}

// Many classes from one template: every one finds its own table.
template <int N>
class tGenerated : public tGCAbstractObject {
  GC_FIELDS(tGenerated, tGCAbstractObject, GC_FIELD(fRefs))

 public:
  tGCRef<iNode> fRefs[N % 4 + 1];
  void Lock() override {}
  void Unlock() override {}

 protected:
  tGenerated() = default;
};

template <int... I>
std::vector<std::pair<tGCClass, size_t>> GeneratedClasses(std::integer_sequence<int, I...>) {
  return {{tGenerated<I>::GCClassOf(), static_cast<size_t>(I % 4 + 1)}...};
}

TEST(FieldFinderScale, ElevenHundredClassesFindTheirTables) {
  const auto classes = GeneratedClasses(std::make_integer_sequence<int, 1100>());
  const int32_t before = tGCFieldDefinitions::ClassInfoCount();
  for (auto& [c, n] : classes) ASSERT_EQ(tGCFieldDefinitions::GetOrCreateDefinitions(c)->fStrongFields.fStaticFields.size(), n);
  EXPECT_GE(tGCFieldDefinitions::ClassInfoCount(), before + 1100);
  // Once built, a class's cell answers the same table without building again.
  const int32_t built = tGCFieldDefinitions::ClassInfoCount();
  for (auto& [c, n] : classes) {
    tGCFieldDefinitions* t = tGCFieldDefinitions::GetOrCreateDefinitions(c);
    ASSERT_EQ(t->fClassID, c);
    ASSERT_EQ(t, c->fCell.load());
  }
  EXPECT_EQ(tGCFieldDefinitions::ClassInfoCount(), built);
}

}  // namespace
