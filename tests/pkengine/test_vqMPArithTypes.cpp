// The older integer, provider, curve and point base classes, over a test provider.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "OlderProvider.h"
#include "OlderRecorders.h"

using namespace vq;
using namespace vqtest;
namespace ma = vq::mparith;

namespace {

// The base class as it stands: every abstract operation raises.
class tBareInteger : public tMPInteger {
 protected:
  using tMPInteger::tMPInteger;
  // The constructors are not public, so the object has to be built through tConstruct; without
  // this friendship NewIntf<tBareInteger> would not compile.
  friend struct vq::tConstruct;
};

// A curve class that implements the curve interface; its IsCurve compares the primes.
class tTestCurve : public ma::tCustomECurve, public ma::iECurve {
 public:
  // The result is typed as the custom curve base, which is no iECurve, so the tests cross-cast it
  // with dynamic_cast<ma::iECurve*> before they wrap it in a counted pointer.
  static ma::tCustomECurve* Create(tVdAbstractMPArith* aPool) { return New<tTestCurve>(aPool); }
  tVdAbstractMPArith* GetPool() override { return fPool; }
  tECP2OSFormat GetFE2OSFormat() override { return fFormat; }
  void SetFE2OSFormat(tECP2OSFormat aValue) override { fFormat = aValue; }
  MPI GetA() override { return fA; }
  MPI GetB() override { return fB; }
  MPI GetPrime() override { return fQ; }
  MPI GetOrder() override { return fR; }
  MPI GetCoFactor() override { return fK; }
  IPtr<ma::iECPoint> GetG() override { return fG; }
  ObjectIdentifier GetCurveOID() override { return fCurveOID; }
  void SetA(const MPI& v) override { fA = v; }
  void SetB(const MPI& v) override { fB = v; }
  void SetPrime(const MPI& v) override { fQ = v; }
  void SetOrder(const MPI& v) override { fR = v; }
  void SetCoFactor(const MPI& v) override { fK = v; }
  // Unlike the other setters this one does not store into fG itself. It goes through the base
  // class's SetGenerator, so a point set here gets the same treatment as one set through the
  // discrete-log interface.
  void SetG(const IPtr<ma::iECPoint>& v) override { SetGenerator(IPtr<iFieldElement>(v.get())); }
  void SetCurveOID(const ObjectIdentifier& v) override { fCurveOID = v; }
  // Both curves need a prime: a nil argument, a nil prime on either side, or even two nil primes
  // give False. The coefficients, order, generator and identifier play no part, which the
  // comparison test further down relies on.
  bool IsCurve(const IPtr<ma::iECurve>& aCurve) const override {
    return aCurve && aCurve->GetPrime() && fQ && fQ->CmpOffset(aCurve->GetPrime(), 0) == 0;
  }
  // Counts the curves now alive: the constructor raises it and the destructor lowers it, so a
  // reference cycle between a curve and its generator would show as a count that stays above zero.
  static inline int gLive = 0;
  ~tTestCurve() override { --gLive; }

 protected:
  explicit tTestCurve(tVdAbstractMPArith* aPool) : ma::tCustomECurve(aPool) { ++gLive; }
  friend struct vq::tConstruct;
  tECP2OSFormat fFormat = cDefault;
};

// Adds nothing to the base and does not implement ma::iECurve, so what the tests see through it is
// the base class's own answer for Validate, Compare and the generator.
class tBareCurve : public ma::tCustomECurve {
 protected:
  using ma::tCustomECurve::tCustomECurve;
  friend struct vq::tConstruct;
};

// Adds no behaviour; it is there so that the point base class can be built through tConstruct.
class tTestPoint : public ma::tECPoint {
 protected:
  using ma::tECPoint::tECPoint;
  friend struct vq::tConstruct;
};

IPtr<iBasicMPArith> NewArith() { return IPtr<iBasicMPArith>(tTestArith::CreateDefault()); }

class OlderArith : public ::testing::Test {
 protected:
  // Runs after the locals of the test body are gone, so a provider or storage block still counted
  // here has leaked. The counters are static and are not reset here, so one leak makes the
  // following tests of this fixture fail as well.
  void TearDown() override {
    EXPECT_EQ(tTestArith::gLive.load(), 0);
    EXPECT_EQ(tTestArith::gBlocks.load(), 0);
  }
};

}  // namespace

// Storage runs from the most significant word to the least, while GetData and SetData count from
// the other end: with two words, index 0 is slot 1 and index 1 is slot 0.
TEST_F(OlderArith, WordsAreCountedFromTheLeastSignificant) {
  IPtr<iBasicMPArith> arith = NewArith();
  MPI x = MakeInt(arith, {0x11111111, 0x22222222});
  EXPECT_EQ(x->GetSize(), 2u);
  EXPECT_EQ(x->GetDataPtr()[1], 0x22222222u);
  EXPECT_EQ(x->GetData(0), 0x22222222u);
  EXPECT_EQ(x->GetData(1), 0x11111111u);
  // Index 2 equals the size and is the first one outside. 0xFFFFFFFF would pass for -1 in a signed
  // comparison, so it shows that the bound is checked on the unsigned value.
  for (Cardinal bad : {2u, 100u, 0xFFFFFFFFu}) {
    try {
      x->GetData(bad);
      // Reached when GetData returns instead of raising. ADD_FAILURE records the failure without
      // throwing, so the loop goes on to the next index.
      ADD_FAILURE() << bad;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Index of bounds");
    }
    EXPECT_THROW(x->SetData(bad, 1), Exception);
  }
  // The write is checked in the raw storage, so an error made in the same way by GetData and
  // SetData could not hide itself.
  x->SetData(0, 7);
  EXPECT_EQ(x->GetDataPtr()[1], 7u);
}

TEST_F(OlderArith, MSBIsEqualTo) {
  IPtr<iBasicMPArith> arith = NewArith();
  // Value is the position of the highest set bit counted from 1, so zero has position 0. Top 1
  // over a low word gives 32 + 1 = 33, top 3 gives 34, a lone low 5 (binary 101) gives 3, and top
  // 0x80000000 gives 64.
  struct tCase { Cardinal Top, Low; Integer Value; bool Expected; };
  // Besides the matches the table holds positions that no bit of a two-word value can have: -1,
  // and 65, which is one past the top. Both must answer False without reading outside the storage.
  const tCase cases[] = {
      {1, 0, 33, true},  {3, 0, 33, false}, {1, 0, -1, false}, {3, 0, 34, true},
      {0, 5, 3, true},   {0, 5, 33, false}, {1, 0, 65, false}, {0x80000000u, 0, 64, true},
      {0, 0, 0, true},   {0, 1, 1, true},
  };
  for (const tCase& c : cases) {
    MPI x = MakeInt(arith, {c.Top, c.Low});
    EXPECT_EQ(x->MSBIsEqualTo(c.Value), c.Expected) << c.Top << " " << c.Low << " " << c.Value;
  }
}

TEST_F(OlderArith, CompareAndAbstractOperations) {
  IPtr<iBasicMPArith> arith = NewArith();
  MPI a = MakeInt(arith, {1, 2}), b = MakeInt(arith, {1, 2}), c = MakeInt(arith, {1, 3});
  EXPECT_TRUE(a->Compare(IPtr<iFieldElement>(b.get())));
  EXPECT_FALSE(a->Compare(IPtr<iFieldElement>(c.get())));
  EXPECT_FALSE(a->Compare(nullptr));
  // A point can be passed as a field element too, so it gets past the parameter type and Compare
  // has to find out for itself that it is no integer.
  IPtr<ma::iECPoint> p = NewIntf<tTestPoint>(arith->GetInstance(), IPtr<ma::iECurve>());
  EXPECT_FALSE(a->Compare(IPtr<iFieldElement>(p.get())));
  MPI d = a->Clone();
  EXPECT_TRUE(d->Compare(IPtr<iFieldElement>(a.get())));
  EXPECT_EQ(a->AsIntegerEx(), nullptr);
  EXPECT_EQ(a->AsFiniteFieldElement(), nullptr);

  // The provider is nil, so this integer has no storage to draw on and no count to keep; the calls
  // below must raise before they need either.
  IPtr<tBareInteger> bare = NewIntf<tBareInteger>(nullptr);
  MPI bi(bare.get());
  EXPECT_THROW(bi->Assign(a), EAbstractError);
  EXPECT_THROW(bi->AssignTo(a), EAbstractError);
  EXPECT_THROW(bi->Clone(), EAbstractError);
  EXPECT_THROW(bi->Realloc(2), EAbstractError);
  EXPECT_THROW(bi->Clear(), EAbstractError);
  EXPECT_THROW(bi->MSB(), EAbstractError);
  EXPECT_THROW(bi->CmpOffset(a, 0), EAbstractError);
  EXPECT_THROW(bi->Compare(IPtr<iFieldElement>(a.get())), EAbstractError);
  EXPECT_EQ(bi->GetPool(), nullptr);
}

TEST_F(OlderArith, IntegersCountTheirProviderAndGiveTheirStorageBackOnce) {
  IPtr<iBasicMPArith> arith = NewArith();
  // A plain pointer that holds no reference. It stays usable after arith is reset for as long as x
  // and y live, and must not be touched after the inner block.
  tVdAbstractMPArith* obj = arith->GetInstance();
  EXPECT_FALSE(arith->IsUsed());
  {
    MPI x = MakeInt(arith, {5});
    MPI y = MakeInt(arith, {6, 7});
    EXPECT_EQ(obj->IntegerCount(), 2);
    EXPECT_EQ(tTestArith::gBlocks.load(), 2);
    // Growing from one word to four has to keep the value and not just the leading slots. As the
    // least significant word is stored last, the 5 moves from slot 0 to slot 3, where GetData(0)
    // finds it.
    x->Realloc(4);
    EXPECT_EQ(x->GetData(0), 5u);
    EXPECT_EQ(tTestArith::gBlocks.load(), 2);  // the old block went back
    // Drops the test's own reference. The count of live providers staying at 1 shows that each
    // integer holds its provider and not merely a bare pointer to it.
    arith.reset();  // the integers keep the provider alive
    EXPECT_EQ(tTestArith::gLive.load(), 1);
    EXPECT_TRUE(obj->IsUsed());
  }
  // Both integers destroyed once each, their blocks back, the provider freed with them.
  EXPECT_EQ(tTestArith::gLive.load(), 0);
}

TEST_F(OlderArith, SetPoolMovesTheCount) {
  IPtr<iBasicMPArith> a1 = NewArith(), a2 = NewArith();
  MPI x = MakeInt(a1, {1});
  tMPInteger* xi = dynamic_cast<tMPInteger*>(x.get());
  // SetPool belongs to the class and not to the interface, hence the cast above. The old provider
  // must lose the integer and the new one gain it, or one of them would report a wrong count when
  // x is destroyed.
  xi->SetPool(a2->GetInstance());
  EXPECT_EQ(a1->GetInstance()->IntegerCount(), 0);
  EXPECT_EQ(a2->GetInstance()->IntegerCount(), 1);
  EXPECT_EQ(x->GetPool(), a2->GetInstance());
  // The block belongs to a2 now (the same allocator here), which takes it back.
}

TEST_F(OlderArith, ProviderBase) {
  IPtr<iBasicMPArith> arith = NewArith();
  IPtr<tTestMPRandom> rng = NewIntf<tTestMPRandom>();
  // Setting the generator also introduces the provider to it, which the next line reads back from
  // fProvider.
  arith->GetInstance()->SetPRNG(IPtr<iMPRawRandom>(rng.get()));
  EXPECT_EQ(rng->fProvider, arith->GetInstance());
  // Nil takes the generator away again; rng itself lives on through the test's own reference.
  arith->GetInstance()->SetPRNG(nullptr);
  EXPECT_EQ(arith->GetInstance()->GetPRNG(), nullptr);
  EXPECT_STREQ(arith->GetInstance()->ClassName(), "tTestArith");
  EXPECT_TRUE(ClassDeclares(&kTestArithClass, iBasicMPArith::IID));
  EXPECT_FALSE(ClassDeclares(&kTestArithClass, iMPInteger::IID));
  EXPECT_FALSE(ClassDeclares(nullptr, iBasicMPArith::IID));
  // The query by GUID answers the provider interface.
  void* p = nullptr;
  // A successful query hands over a counted reference in an untyped pointer, so the test must cast
  // it back to the very interface it asked for and release it. Without that release the provider
  // would outlive the test and TearDown would fail.
  ASSERT_EQ(static_cast<IInterface*>(arith.get())->QueryInterface(iBasicMPArith::IID, &p), S_OK);
  EXPECT_EQ(p, static_cast<void*>(arith.get()));
  static_cast<iBasicMPArith*>(p)->_Release();
  EXPECT_EQ(static_cast<IInterface*>(arith.get())->QueryInterface(iMPInteger::IID, &p), E_NOINTERFACE);
}

TEST_F(OlderArith, AbstractProviderRaises) {
  // The local class overrides nothing, so each call below lands in the abstract base. The nil
  // integer x is enough, since the operations raise whatever they are given.
  struct tBareArith : tVdAbstractMPArith {};
  IPtr<iBasicMPArith> a(New<tBareArith>());
  MPI x;
  EXPECT_THROW(a->NewInteger(x, 1, true), EAbstractError);
  EXPECT_THROW(a->NewIntegerFrom(x, x), EAbstractError);
  EXPECT_THROW(a->FreeIntegerData(nullptr, 0, false), EAbstractError);
  EXPECT_THROW(a->IsUsed(), EAbstractError);
  // The class record of the abstract base has no creating function, so nothing can be made from
  // that record.
  EXPECT_EQ(tVdAbstractMPArith::ClassRec.CreateDefault, nullptr);
}

TEST_F(OlderArith, PointsCompare) {
  IPtr<iBasicMPArith> arith = NewArith();
  tVdAbstractMPArith* pool = arith->GetInstance();
  IPtr<ma::iECPoint> p = NewIntf<tTestPoint>(pool, IPtr<ma::iECurve>());
  IPtr<ma::iECPoint> q = NewIntf<tTestPoint>(pool, IPtr<ma::iECurve>());
  p->SetX(MakeInt(arith, {3}));
  p->SetY(MakeInt(arith, {4}));
  q->SetX(MakeInt(arith, {3}));
  q->SetY(MakeInt(arith, {4}));
  EXPECT_TRUE(p->Compare(IPtr<iFieldElement>(q.get())));  // both z zero
  // From here on p has no z. Compare takes a nil z for zero, so p stays equal to q while q's z is
  // zero or nil, and differs once it becomes 1.
  p->SetZ(nullptr);
  EXPECT_TRUE(p->Compare(IPtr<iFieldElement>(q.get())));  // missing and zero
  q->SetZ(nullptr);
  EXPECT_TRUE(p->Compare(IPtr<iFieldElement>(q.get())));  // both missing
  q->SetZ(MakeInt(arith, {1}));
  EXPECT_FALSE(p->Compare(IPtr<iFieldElement>(q.get())));
  q->SetZ(nullptr);
  q->SetY(MakeInt(arith, {5}));
  EXPECT_FALSE(p->Compare(IPtr<iFieldElement>(q.get())));
  // An integer is a field element but no point; the answer is False even though its value equals
  // p's x.
  EXPECT_FALSE(p->Compare(IPtr<iFieldElement>(MakeInt(arith, {3}).get())));
  EXPECT_FALSE(p->Compare(nullptr));
  // Assign copies x and y and clears z when the source has none.
  IPtr<ma::iECPoint> r = NewIntf<tTestPoint>(pool, IPtr<ma::iECurve>());
  // p has no z at this moment while the new point r starts with one, so this shows that Assign
  // removes a coordinate the source lacks instead of leaving the old one behind.
  r->Assign(p);
  EXPECT_TRUE(r->Compare(IPtr<iFieldElement>(p.get())));
  EXPECT_EQ(r->GetZ(), nullptr);
  // Equal in value but not the same object: the coordinates are copied, so a later change to r's x
  // does not reach p.
  EXPECT_NE(r->GetX().get(), p->GetX().get());
}

TEST_F(OlderArith, BaseCurveNeverValidatesOrComparesEqual) {
  IPtr<iBasicMPArith> arith = NewArith();
  IPtr<ma::iDiscreteLogField> c = NewIntf<tBareCurve>(arith->GetInstance());
  IPtr<ma::iDiscreteLogField> d = NewIntf<tBareCurve>(arith->GetInstance());
  EXPECT_FALSE(c->Validate());
  // Two curves made in the same way still differ, since equality is left to a derived class that
  // implements the curve interface.
  EXPECT_FALSE(c->Compare(IPtr<IInterface>(d.get())));
  EXPECT_FALSE(c->Compare(nullptr));
  // The generator exists, without a curve: the base class is no ma::iECurve.
  IPtr<ma::iECPoint> g = Supports<ma::iECPoint>(c->GetGenerator());
  ASSERT_TRUE(g);
  EXPECT_EQ(g->GetCurve(), nullptr);
  ASSERT_TRUE(c->GetQ());
  EXPECT_EQ(c->GetQ()->GetSize(), 1u);
  // Without a provider nothing is made but the generator.
  IPtr<ma::iDiscreteLogField> e = NewIntf<tBareCurve>(nullptr);
  EXPECT_EQ(e->GetQ(), nullptr);
  EXPECT_TRUE(e->GetGenerator());
}

TEST_F(OlderArith, CurveAndGeneratorAreFreedTogether) {
  IPtr<iBasicMPArith> arith = NewArith();
  IPtr<ma::iECPoint> kept;
  {
    IPtr<ma::iECurve> c(dynamic_cast<ma::iECurve*>(tTestCurve::Create(arith->GetInstance())));
    EXPECT_EQ(tTestCurve::gLive, 1);
    IPtr<ma::iECPoint> g = c->GetG();
    ASSERT_TRUE(g);
    EXPECT_EQ(g->GetCurve(), c);  // the generator knows its curve
    // A base point keeps its curve.
    try {
      // Must raise: the point is still the generator of c, and losing its curve would break the
      // link between the two. The text of the assertion is checked as well, so rewording it breaks
      // this test.
      g->SetCurve(nullptr);
      ADD_FAILURE();
    } catch (const EAssertionFailed& e) {
      EXPECT_NE(std::string(e.what()).find("TECPoint.SetCurve: Cannot change the curve of a base point"),
                std::string::npos);
    }
    c->SetPrime(MakeInt(arith, {23}));
    IPtr<ma::iDiscreteLogField> f = Supports<ma::iDiscreteLogField>(c);
    // Setting the prime is enough for this class, because its IsCurve looks at nothing else. The
    // bare curve of the test above answers False to the same call.
    EXPECT_TRUE(f->Validate());
    IPtr<ma::iECurve> c2(dynamic_cast<ma::iECurve*>(tTestCurve::Create(arith->GetInstance())));
    c2->SetPrime(MakeInt(arith, {23}));
    // The identifiers now differ, yet the comparison below is True, since IsCurve compares the
    // primes alone.
    c2->SetCurveOID("1.2.3");
    EXPECT_TRUE(f->Compare(IPtr<IInterface>(c2.get())));
    c2->SetPrime(MakeInt(arith, {29}));
    EXPECT_FALSE(f->Compare(IPtr<IInterface>(c2.get())));
    // Assign copies the parameters and the identifier.
    f->Assign(IPtr<IInterface>(c2.get()));
    EXPECT_EQ(c->GetCurveOID(), "1.2.3");
    EXPECT_EQ(c->GetPrime()->GetData(0), 29u);
    // The prime arrives as a copy, so the two curves do not share one integer.
    EXPECT_NE(c->GetPrime().get(), c2->GetPrime().get());
    // An integer is no curve. Assign raises for a wrong object, while a nil argument is simply
    // ignored, as NilAndWrongArguments shows.
    EXPECT_THROW(f->Assign(IPtr<IInterface>(MakeInt(arith, {1}).get())), EIntfCastError);
    // Carries the point out of the block, so that it outlives the curve. A link from point to
    // curve that held a reference would keep the curve alive, and one that was not cleared would
    // dangle.
    kept = g;
  }
  // No cycle: both curves are gone; the generator held outside outlives its curve.
  EXPECT_EQ(tTestCurve::gLive, 0);
  EXPECT_EQ(kept->GetCurve(), nullptr);
  kept->SetCurve(nullptr);  // no longer any curve's base point
}

TEST_F(OlderArith, CoordinatesOfAPointOnACurve) {
  IPtr<iBasicMPArith> arith = NewArith();
  IPtr<ma::iECurve> c(dynamic_cast<ma::iECurve*>(tTestCurve::Create(arith->GetInstance())));
  IPtr<ma::iECPoint> p = NewIntf<tTestPoint>(arith->GetInstance(), c);
  EXPECT_EQ(p->GetCurve(), c);
  p->SetX(MakeInt(arith, {9}));  // not a field element: stored as it is
  EXPECT_EQ(p->GetX()->GetData(0), 9u);
  p->SetCurve(nullptr);  // not the curve's generator
  EXPECT_EQ(p->GetCurve(), nullptr);
}

TEST_F(OlderArith, NilAndWrongArguments) {
  IPtr<iBasicMPArith> arith = NewArith();
  IPtr<ma::iDiscreteLogField> c = NewIntf<tBareCurve>(arith->GetInstance());
  // Kept so that the check after Assign(nullptr) compares object identity: the curve must still
  // hold this very integer and not an equal new one.
  MPI q = c->GetQ();
  c->Assign(nullptr);  // nothing to copy
  EXPECT_EQ(c->GetQ(), q);
  // A field element that is no point leaves the curve without a generator and raises nothing, in
  // contrast to Assign on an object of the wrong kind.
  c->SetGenerator(IPtr<iFieldElement>(MakeInt(arith, {1}).get()));  // not a point
  EXPECT_EQ(c->GetGenerator(), nullptr);
  c->SetGenerator(nullptr);
  EXPECT_EQ(c->GetGenerator(), nullptr);
  IPtr<ma::iECPoint> p = NewIntf<tTestPoint>(arith->GetInstance(), IPtr<ma::iECurve>());
  MPI x = p->GetX();
  p->Assign(nullptr);
  EXPECT_EQ(p->GetX(), x);
  EXPECT_FALSE(MakeInt(arith, {1})->MSBIsEqualTo(-100));
}

// Integers of one provider are made and freed on several threads at once.
TEST_F(OlderArith, IntegerCountAcrossThreads) {
  IPtr<iBasicMPArith> arith = NewArith();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([arith] {
      for (int i = 0; i < 500; ++i) {
        // The low word is fixed and the high word runs from 0 to 499. With the clone a thread
        // makes at least 1000 integers, each of which raises and lowers the provider's shared
        // count.
        MPI x = MakeInt(arith, {Cardinal(i), 1});
        MPI y = x->Clone();
        EXPECT_TRUE(y->Compare(IPtr<iFieldElement>(x.get())));
      }
    });
  for (auto& th : threads) th.join();
  // Read after the joins, when no thread can change it any more; a single lost update in either
  // direction would leave it different from zero.
  EXPECT_EQ(arith->GetInstance()->IntegerCount(), 0);
}

// ---------------------------------------------------------------------------------------
// Integers of an outside provider that implement the conversion, arithmetic and field
// interfaces (no class of the library does).

namespace {
// Joins the test integer, which does the storage, with interfaces whose operations are filled in
// by the macros below. Those overrides log their position, counted from 0, in the call log that
// the class inherits.
class tRecInteger : public tTestInteger, public iMPIntegerEx, public iMPFiniteFieldElement, public tCallLog {
 public:
  VQTEST_REC_IMPINTEGERCONV
  VQTEST_REC_IMPINTEGEREX
  VQTEST_REC_IMPFINITEFIELDELEMENT

 protected:
  using tTestInteger::tTestInteger;
  friend struct vq::tConstruct;
};
// The same for the second generation of the interfaces. No class here has both generations, so
// each object can also show that it answers nil for the other one.
class tRecInteger2 : public tTestInteger, public iMPIntegerEx2, public iMPFiniteFieldElement2, public tCallLog {
 public:
  VQTEST_REC_IMPINTEGERCONV2
  VQTEST_REC_IMPINTEGEREX2
  VQTEST_REC_IMPFINITEFIELDELEMENT2

 protected:
  using tTestInteger::tTestInteger;
  friend struct vq::tConstruct;
};

// A one-word integer of class T from the provider's blocks.
template <class T>
IPtr<T> MakeRec(const IPtr<iBasicMPArith>& aArith, Cardinal aValue) {
  // The new integer has no words of its own yet, so the block must be attached before SetData(0)
  // has a word to write.
  IPtr<T> r = NewIntf<T>(aArith->GetInstance());
  r->SetDataPtr(tTestArith::AllocBlock(1), 1, true);
  r->SetData(0, aValue);
  return r;
}
}  // namespace

TEST_F(OlderArith, IntegerInterfacesAnswerTheirQueriesAndReachTheirOverrides) {
  IPtr<iBasicMPArith> arith = NewArith();
  IPtr<tRecInteger> a = MakeRec<tRecInteger>(arith, 5);
  IPtr<tRecInteger2> b = MakeRec<tRecInteger2>(arith, 7);
  // The recorded classes reach the integer interface through their Ex interface; ai and bi hold
  // counted references beside a and b.
  MPI ai(static_cast<iMPIntegerEx*>(a.get())), bi(static_cast<iMPIntegerEx2*>(b.get()));
  // The As... operations answer what the class implements and nil otherwise.
  EXPECT_EQ(ai->AsIntegerConv().get(), static_cast<iMPIntegerConv*>(a.get()));
  EXPECT_EQ(ai->AsIntegerEx().get(), static_cast<iMPIntegerEx*>(a.get()));
  EXPECT_EQ(ai->AsFiniteFieldElement().get(), static_cast<iMPFiniteFieldElement*>(a.get()));
  EXPECT_EQ(ai->AsIntegerConv2(), nullptr);
  EXPECT_EQ(ai->AsIntegerEx2(), nullptr);
  EXPECT_EQ(ai->AsFiniteFieldElement2(), nullptr);
  EXPECT_EQ(bi->AsIntegerConv2().get(), static_cast<iMPIntegerConv2*>(b.get()));
  EXPECT_EQ(bi->AsIntegerEx2().get(), static_cast<iMPIntegerEx2*>(b.get()));
  EXPECT_EQ(bi->AsFiniteFieldElement2().get(), static_cast<iMPFiniteFieldElement2*>(b.get()));
  EXPECT_EQ(bi->AsIntegerConv(), nullptr);
  EXPECT_EQ(bi->AsIntegerEx(), nullptr);
  EXPECT_EQ(bi->AsFiniteFieldElement(), nullptr);
  // Each interface's operations in order, as many as it adds to its parent.
  struct tCase { const char* Name; int Own; int Count; std::vector<int> Got; };
  tCase cases[] = {
      {"iMPIntegerConv", 17, 0, {}}, {"iMPIntegerEx", 51, 0, {}}, {"iMPFiniteFieldElement", 31, 0, {}},
      {"iMPIntegerConv2", 7, 0, {}}, {"iMPIntegerEx2", 32, 0, {}}, {"iMPFiniteFieldElement2", 21, 0, {}},
  };
  // The results go in by index, so these lines must keep to the order of the table above.
  // Recording starts from the object given as first argument and calls go through the second.
  cases[0].Got = Positions<iMPIntegerConv>(*a, a.get(), cases[0].Count);
  cases[1].Got = Positions<iMPIntegerEx>(*a, a.get(), cases[1].Count);
  cases[2].Got = Positions<iMPFiniteFieldElement>(*a, a.get(), cases[2].Count);
  cases[3].Got = Positions<iMPIntegerConv2>(*b, b.get(), cases[3].Count);
  cases[4].Got = Positions<iMPIntegerEx2>(*b, b.get(), cases[4].Count);
  cases[5].Got = Positions<iMPFiniteFieldElement2>(*b, b.get(), cases[5].Count);
  for (const tCase& c : cases) {
    // An operation that is swapped, or that lands in another override, shows in Got; a number that
    // no longer fits the interface shows in Count. Adding an operation to an interface means
    // changing its number in the table.
    EXPECT_EQ(c.Got, Upto(c.Own)) << c.Name;
    EXPECT_EQ(c.Count, c.Own) << c.Name;
  }
  // The integer base still does its own part for these classes.
  EXPECT_EQ(ai->GetData(0), 5u);
  EXPECT_TRUE(ai->Compare(IPtr<iFieldElement>(MakeInt(arith, {5}).get())));
}

// A coordinate that is a field element receives its curve's prime through the field
// interface's second operation; a prime without iMPIntegerEx2 arrives as nil.
TEST_F(OlderArith, CoordinatesThatAreFieldElementsReceiveThePrime) {
  IPtr<iBasicMPArith> arith = NewArith();
  IPtr<ma::iECurve> c(dynamic_cast<ma::iECurve*>(tTestCurve::Create(arith->GetInstance())));
  // This prime does implement iMPIntegerEx2, so the field elements below can be handed it; the
  // plain integer set later cannot be passed on.
  IPtr<tRecInteger2> prime = MakeRec<tRecInteger2>(arith, 23);
  c->SetPrime(MPI(static_cast<iMPIntegerEx2*>(prime.get())));
  IPtr<ma::iECPoint> p = NewIntf<tTestPoint>(arith->GetInstance(), c);
  // Pairs of member pointers let one loop run the same checks on x, y and z.
  struct tSetter { const char* Name; void (ma::iECPoint::*Set)(const MPI&); MPI (ma::iECPoint::*Get)(); };
  const tSetter setters[] = {{"x", &ma::iECPoint::SetX, &ma::iECPoint::GetX},
                             {"y", &ma::iECPoint::SetY, &ma::iECPoint::GetY},
                             {"z", &ma::iECPoint::SetZ, &ma::iECPoint::GetZ}};
  for (const tSetter& s : setters) {
    // A fresh integer for each coordinate, so its log starts empty and must hold exactly one entry
    // afterwards.
    IPtr<tRecInteger> v = MakeRec<tRecInteger>(arith, 9);
    ((*p).*s.Set)(MPI(static_cast<iMPIntegerEx*>(v.get())));
    EXPECT_EQ(v->fCalls, std::vector<int>{1}) << s.Name;  // SetPrime only
    EXPECT_EQ(v->fLastArg, static_cast<IInterface*>(static_cast<iMPIntegerEx2*>(prime.get()))) << s.Name;
    // The point stores the integer it was given and not a copy, so the prime set on it by the
    // curve stays with the caller's object as well.
    EXPECT_EQ(((*p).*s.Get)().get(), static_cast<iMPInteger*>(v.get())) << s.Name;
  }
  // A prime that is no iMPIntegerEx2 is handed over as nil.
  c->SetPrime(MakeInt(arith, {23}));
  IPtr<tRecInteger> v = MakeRec<tRecInteger>(arith, 9);
  // Sets the recorded argument to something other than nil first; otherwise the nil expected below
  // could simply be the initial value.
  v->fLastArg = v.get();
  p->SetX(MPI(static_cast<iMPIntegerEx*>(v.get())));
  EXPECT_EQ(v->fCalls, std::vector<int>{1});
  EXPECT_EQ(v->fLastArg, nullptr);
  // Without a curve, or with a nil coordinate, nothing is handed over.
  IPtr<ma::iECPoint> q = NewIntf<tTestPoint>(arith->GetInstance(), IPtr<ma::iECurve>());
  IPtr<tRecInteger> w = MakeRec<tRecInteger>(arith, 9);
  q->SetX(MPI(static_cast<iMPIntegerEx*>(w.get())));
  EXPECT_TRUE(w->fCalls.empty());
  // With a curve present but no coordinate there is nobody to hand the prime to; the setter must
  // store nil and not call through it.
  p->SetX(nullptr);
  EXPECT_EQ(p->GetX(), nullptr);
}
