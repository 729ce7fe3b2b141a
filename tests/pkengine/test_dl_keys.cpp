// The discrete-log engine's key creation, element coding and the key classes, over a
// small group of residues (a test provider) so that every case can be counted by hand.
#include <gtest/gtest.h>

#include <set>

#include "TestSupport.h"
#include "Veldrin.DSI.Arith.h"
#include "Veldrin.DSI.DiscreteLog.h"
#include "Veldrin.DSI.IFC.h"

using namespace vq;

namespace {

DSI Int(Integer v) {
  DSI r;
  GetDSIPool()->NewInt32(v, r, false);
  return r;
}

// p, q and g of a subgroup of the residues modulo p.
class tToyParams : public tInterfacedObject, public virtual iDiscreteLogField {
 public:
  DSI GetP() override { return fP; }
  void SetP(const DSI& v) override { fP = v; }
  DSI GetQ() override { return fQ; }
  DSI GetJ() override { return fJ; }
  GE GetGenerator() override { return GE(fG.get()); }
  void SetQ(const DSI& v) override { fQ = v; }
  void SetJ(const DSI& v) override { fJ = v; }
  void SetGenerator(const GE& v) override { fG = Supports<iDSInteger>(v); }
  void Assign(const IPtr<iDiscreteLogField>& s) override {
    fP = s->GetP();
    fQ = s->GetQ();
    fJ = s->GetJ();
    fG = Supports<iDSInteger>(s->GetGenerator());
    // Assign leaves a trace so that a test can tell values taken over into a key's own object from
    // a parameter object that is merely shared.
    ++fAssigned;
  }
  bool Compare(const IPtr<iDiscreteLogField>& o) override {
    // Equality looks at p and g and leaves q and j out. A null partner or a p missing on either
    // side gives false, so two empty objects do not count as equal.
    return o && fP && o->GetP() && fP->CmpOffset(o->GetP(), 0) == 0 && fG && Supports<iDSInteger>(o->GetGenerator()) &&
           fG->CmpOffset(Supports<iDSInteger>(o->GetGenerator()), 0) == 0;
  }
  // No arithmetic is done here: the answer is the fValid switch, which lets a test present good
  // numbers as parameters that fail validation.
  bool Validate() override { return fValid; }
  DSI fP, fQ, fJ, fG;
  bool fValid = true;
  int fAssigned = 0;

 protected:
  friend struct vq::tConstruct;
  tToyParams() = default;
};

// j stays unset and nothing checks that g has order q, so the numbers are the caller's
// responsibility. 2 has order 11 modulo 23 since 2^11 = 2048 = 89 * 23 + 1.
IPtr<iDiscreteLogField> Params(Integer p, Integer q, Integer g) {
  IPtr<tToyParams> r = NewIntf<tToyParams>();
  r->fP = Int(p);
  r->fQ = Int(q);
  r->fG = Int(g);
  return r.get();
}

// A private key over the toy parameters. CreateParam supplies the object a key owns when it is
// made without parameters, and NewKeys on the key then fills it through Assign.
class tToyPriv : public tDLPrivateKey {
 protected:
  friend struct vq::tConstruct;
  using tDLPrivateKey::tDLPrivateKey;
  IPtr<iDiscreteLogField> CreateParam() override { return IPtr<iDiscreteLogField>(NewIntf<tToyParams>().get()); }
};
class tToyPubl : public tDLPublicKey {
 protected:
  friend struct vq::tConstruct;
  using tDLPublicKey::tDLPublicKey;
  IPtr<iDiscreteLogField> CreateParam() override { return IPtr<iDiscreteLogField>(NewIntf<tToyParams>().get()); }
};

// Elements are the integers themselves; an element above 255 "cannot be encoded".
class tToyEngine : public tDSIDLArith {
 public:
  using tDSIDLArith::BytesToFieldElement;
  using tDSIDLArith::FieldElementToBytes;
  DSI FieldElementToInteger(const GE& e, const Params&) override { return Supports<iDSInteger>(e); }
  Priv CreatePrivateKey(const IPtr<iDSIDLArith>& aPool, const Params& aParams) override {
    return Priv(New<tToyPriv>(aPool, aParams));
  }
  Publ CreatePublicKey(const IPtr<iDSIDLArith>& aPool, const Params& aParams) override {
    return Publ(New<tToyPubl>(aPool, aParams));
  }
  bool IsNonTrivialFieldElement(const GE& e, const Params&) override {
    DSI y = Supports<iDSInteger>(e);
    // MSB counts bits, so asking for two or more excludes 0 and 1 and lets 2 upwards pass; a null
    // element is refused as well.
    return y && y->MSB() >= 2;
  }
  bool IsGroupElement(const GE& e, const Params& p) override {
    DSI y = Supports<iDSInteger>(e);
    // Membership means y^q = 1 modulo p. With p = 23 and q = 11, 8 = 2^3 passes because 2^33 = 1,
    // while 5 gives 22 and fails; 0 stays 0 and fails too.
    return y && y->ExpModTo(p->GetQ(), p->GetP(), true)->IsOne();
  }
  // aCount is the room on entry and the length needed on return. It is set before the room is
  // tested, so a call with an empty array returns false but still reports 1; an element that
  // cannot be encoded returns false with aCount untouched.
  bool FieldElementToBytes(const GE& e, const Params&, const TBytes& aDst, Integer aOff, Integer& aCount) override {
    DSI y = Supports<iDSInteger>(e);
    if (!y || y->MSB() > 8) return false;
    const Integer room = aCount;
    aCount = 1;
    if (aDst.empty() || room < 1) return false;
    aDst[static_cast<size_t>(aOff)] = static_cast<uint8_t>(y->GetData(0));
    return true;
  }
  GE BytesToFieldElement(const TBytes& aSrc, Integer aOff, Integer aCount, const Params&) override {
    if (aCount != 1) return nullptr;
    return GE(Int(aSrc[static_cast<size_t>(aOff)]).get());
  }

 protected:
  friend struct vq::tConstruct;
  tToyEngine() = default;
};

IPtr<iDSIDLArith> Engine() { return IPtr<iDSIDLArith>(NewIntf<tToyEngine>().get()); }

Integer Value(const GE& e) { return static_cast<Integer>(Supports<iDSInteger>(e)->GetData(0)); }

}  // namespace

TEST(DLKeys, NewKeysScalarInRangeAndPublicIsPower) {
  // 2 has order 11 modulo 23.
  auto eng = Engine();
  auto prm = Params(23, 11, 2);
  std::set<Integer> seen;
  // Ten scalars are possible. If they are equally likely, the chance that 300 draws miss one of
  // them is about 2 in 10^13, so the count at the end does not fail by luck.
  for (int i = 0; i < 300; ++i) {
    DSI x;
    GE w;
    eng->NewKeys(prm, x, w);
    const Integer xv = static_cast<Integer>(x->GetData(0));
    // 0 and 11 would both give the identity, as 2^0 = 2^11 = 1 modulo 23, so both ends of the
    // range matter.
    ASSERT_GE(xv, 1);
    ASSERT_LE(xv, 10);
    EXPECT_EQ(Value(w), static_cast<Integer>(Int(2)->ExpModTo(x, Int(23), true)->GetData(0)));
    EXPECT_FALSE(x->GetData(0) == 0);
    seen.insert(xv);
  }
  EXPECT_EQ(seen.size(), 10u);  // every scalar of [1, n - 1] turns up
}

TEST(DLKeys, NewKeysWithOrderTwoIsAlwaysOne) {
  auto eng = Engine();
  // 22 is -1 modulo 23 and 22^2 = 484 = 21 * 23 + 1, so its order is 2. The range [1, n - 1] then
  // holds just 1, and W is the generator itself.
  auto prm = Params(23, 2, 22);
  for (int i = 0; i < 20; ++i) {
    DSI x;
    GE w;
    eng->NewKeys(prm, x, w);
    EXPECT_TRUE(x->IsOne());
    EXPECT_EQ(Value(w), 22);
  }
}

TEST(DLKeys, KeyFormOfNewKeysStoresTheScalar) {
  auto eng = Engine();
  auto prm = Params(23, 11, 2);
  iDSIDLArith::Priv priv;
  GE w;
  // A scalar of 1 can be drawn, and the check of the pair below would then fail, so the pair is
  // drawn again until S differs from 1.
  do eng->NewKeys(prm, priv, w);
  while (priv->GetS()->IsOne());  // Validate refuses S = 1
  ASSERT_TRUE(priv);
  EXPECT_EQ(priv->GetParams().get(), prm.get());  // shared, not copied
  EXPECT_TRUE(priv->PublicKey()->Compare(w));
  IPtr<iDLPublicKey> publ;
  // publ is null here, so the call creates the key and gives it the private key's parameter
  // object; a key that already exists keeps its own, as PublicKeyIntoAGivenKeyOverwritesOnlyW
  // shows.
  priv->PublicKey(publ);
  ASSERT_TRUE(publ);
  EXPECT_EQ(publ->GetParams().get(), prm.get());
  EXPECT_TRUE(publ->GetW()->Compare(w));
  EXPECT_TRUE(priv->Validate(publ));
  EXPECT_TRUE(publ->Validate());
}

TEST(DLKeys, KeysWithoutParametersTakeAnEmptyParameterObject) {
  auto eng = Engine();
  auto priv = eng->NewPrivateKey(nullptr);
  auto publ = eng->NewPublicKey(nullptr);
  ASSERT_TRUE(priv->GetParams());
  ASSERT_TRUE(publ->GetParams());
  EXPECT_FALSE(priv->GetParams()->GetP());
  EXPECT_FALSE(priv->GetS());
  EXPECT_FALSE(publ->GetW());
  EXPECT_EQ(priv->GetPool().get(), eng.get());
  // The defaults of a new key.
  auto sk = Supports<iSignKeyDL>(priv);
  ASSERT_TRUE(sk);
  EXPECT_FALSE(sk->GetDEREncode());
  EXPECT_EQ(sk->GetSignatureDigestAlg(), haSHA1);
  EXPECT_EQ(priv->GetSignScheme(), dlssaDSA);
  EXPECT_FALSE(sk->GetData());
}

TEST(DLKeys, PrivateKeyNewKeysAssignsTheParameters) {
  auto eng = Engine();
  auto priv = eng->NewPrivateKey(nullptr);
  auto prm = Params(23, 11, 2);
  // Unlike the engine's NewKeys, which shares the caller's parameters, the key's own form takes
  // the values over into an object it holds itself, hence one Assign and a different pointer.
  GE w = priv->NewKeys(prm);
  auto own = dynamic_cast<tToyParams*>(priv->GetParams().get());
  ASSERT_TRUE(own);
  EXPECT_EQ(own->fAssigned, 1);
  EXPECT_NE(priv->GetParams().get(), prm.get());
  EXPECT_TRUE(priv->PublicKey()->Compare(w));
}

TEST(DLKeys, ValidateTable) {
  auto eng = Engine();
  auto prm = Params(23, 11, 2);
  struct {
    Integer s, w;
    bool ok;
  } cases[] = {
      {3, 8, true},    // 2^3
      {1, 2, false},   // S = 1 refused
      {0, 1, false},   // S = 0
      {14, 8, true},   // S >= n: decided by S G = W only (2^14 = 2^3)
      {3, 9, false},   // W is not S G
      {3, 0, false},   // W trivial
  };
  // The rows for S = 1 and S = 0 satisfy W = 2^S and are refused all the same. In the row {3, 9},
  // 9 = 2^5 is a true group element, so the mismatch with 2^3 = 8 is the reason it fails.
  for (const auto& c : cases) {
    auto priv = eng->NewPrivateKey(prm);
    auto publ = eng->NewPublicKey(prm);
    priv->SetS(Int(c.s));
    publ->SetW(GE(Int(c.w).get()));
    EXPECT_EQ(priv->Validate(publ), c.ok) << c.s << " " << c.w;
  }
  auto priv = eng->NewPrivateKey(prm);
  priv->SetS(Int(3));
  EXPECT_FALSE(priv->Validate(IPtr<iDLPublicKey>()));
  EXPECT_FALSE(Supports<iSignPrivateKey>(priv)->Validate(IPtr<IInterface>()));
  // Parameters that differ, and parameters that do not validate.
  auto publ = eng->NewPublicKey(Params(29, 11, 2));
  // 8 is the right W for S = 3 modulo 23, so the refusal comes from the parameters, where p is 29
  // instead of 23.
  publ->SetW(GE(Int(8).get()));
  EXPECT_FALSE(priv->Validate(publ));
  auto bad = Params(23, 11, 2);
  dynamic_cast<tToyParams*>(bad.get())->fValid = false;
  auto publ2 = eng->NewPublicKey(bad);
  publ2->SetW(GE(Int(8).get()));
  EXPECT_FALSE(publ2->Validate());
  auto none = eng->NewPublicKey(prm);
  EXPECT_FALSE(none->Validate());
}

TEST(DLKeys, PublicKeyIntoAGivenKeyOverwritesOnlyW) {
  auto eng = Engine();
  auto prm = Params(23, 11, 2);
  auto priv = eng->NewPrivateKey(prm);
  priv->SetS(Int(4));
  // Same numbers as prm in a separate object, so the pointer comparison shows that publ keeps its
  // own parameters.
  auto other = Params(23, 11, 2);
  IPtr<iDLPublicKey> publ = eng->NewPublicKey(other);
  // DER and Nyberg-Rueppel both differ from a new key's defaults, so an overwrite would show. W
  // becomes 2^4 = 16.
  Supports<iSignPublicKeyDL>(publ)->SetDEREncode(true);
  publ->SetSignScheme(dlssaNR);
  priv->PublicKey(publ);
  EXPECT_EQ(publ->GetParams().get(), other.get());
  EXPECT_TRUE(Supports<iSignPublicKeyDL>(publ)->GetDEREncode());
  EXPECT_EQ(publ->GetSignScheme(), dlssaNR);
  EXPECT_EQ(Value(publ->GetW()), 16);
}

TEST(DLKeys, SetAttributesCopiesDerAndDigestOnly) {
  auto eng = Engine();
  auto prm = Params(23, 11, 2);
  auto priv = eng->NewPrivateKey(prm);
  auto publ = eng->NewPublicKey(prm);
  auto sp = Supports<iSignPublicKeyDL>(publ);
  sp->SetDEREncode(true);
  sp->SetSignatureDigestAlg(haSHA256);
  publ->SetSignScheme(dlssaNR);
  auto sk = Supports<iSignPrivateKeyDL>(priv);
  sk->SetAttributes(IPtr<IInterface>(publ.get()));
  EXPECT_TRUE(sk->GetDEREncode());
  EXPECT_EQ(sk->GetSignatureDigestAlg(), haSHA256);
  EXPECT_EQ(priv->GetSignScheme(), dlssaDSA);
  // An RSA public key has no discrete-log attributes: nothing changes.
  auto priv2 = eng->NewPrivateKey(prm);
  auto sk2 = Supports<iSignPrivateKeyDL>(priv2);
  sk2->SetAttributes(IPtr<IInterface>(NewIFPublicKey().get()));
  EXPECT_FALSE(sk2->GetDEREncode());
  EXPECT_EQ(sk2->GetSignatureDigestAlg(), haSHA1);
  EXPECT_FALSE(sk2->Validate(IPtr<IInterface>(NewIFPublicKey().get())));
}

TEST(DLKeys, ElementCodingArrayForms) {
  auto eng = Engine();
  auto prm = Params(23, 11, 2);
  TBytes b = eng->FieldElementToBytes(GE(Int(200).get()), prm);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0], 200);
  // An element the provider cannot encode: an empty array, no exception.
  EXPECT_TRUE(eng->FieldElementToBytes(GE(Int(300).get()), prm).empty());
  GE e = eng->BytesToFieldElement(TBytes{7}, prm);
  ASSERT_TRUE(e);
  EXPECT_EQ(Value(e), 7);
  EXPECT_FALSE(eng->BytesToFieldElement(TBytes{7, 8}, prm));
}

TEST(DLKeys, SharedReferencesNotCopies) {
  auto eng = Engine();
  auto priv = eng->NewPrivateKey(Params(23, 11, 2));
  DSI s = Int(5);
  priv->SetS(s);
  EXPECT_EQ(priv->GetS().get(), s.get());
  auto publ = eng->NewPublicKey(nullptr);
  GE w(Int(9).get());
  publ->SetW(w);
  EXPECT_EQ(publ->GetW().get(), w.get());
  IPtr<IInterface> data(NewIFPublicKey().get());
  Supports<iSignKeyDL>(publ)->SetData(data);
  EXPECT_EQ(Supports<iSignKeyDL>(publ)->GetData().get(), data.get());
}

TEST(DLKeys, SwitchesAndDigestSets) {
  // The allowed sets and the subgroup switch are static and outlive the test. The starting set is
  // kept here and put back on the last line; the switch is turned off again before the sets are
  // changed.
  const tHashAlgorithms all = tDSIDLArith::AllowedDigestAlgorithmsGenerate();
  for (int h = haSHA1; h <= haDefault; ++h) {
    const bool expected = h != haMD5 && h != haNull && h != haDefault;
    EXPECT_EQ(all.Contains(static_cast<tHashAlgorithm>(h)), expected) << h;
  }
  EXPECT_EQ(tDSIDLArith::AllowedDigestAlgorithmsVerify(), all);
  EXPECT_FALSE(tDSIDLArith::SubGroupValidation());
  tDSIDLArith::EnableSubGroupValidation();
  EXPECT_TRUE(tDSIDLArith::SubGroupValidation());
  tDSIDLArith::DisableSubGroupValidation();
  EXPECT_FALSE(tDSIDLArith::SubGroupValidation());
  tDSIDLArith::SetAllowedDigestAlgorithmsGenerate(tHashAlgorithms{haSHA256});
  EXPECT_EQ(tDSIDLArith::AllowedDigestAlgorithmsGenerate(), tHashAlgorithms{haSHA256});
  EXPECT_EQ(tDSIDLArith::AllowedDigestAlgorithmsVerify(), all);
  tDSIDLArith::SetAllowedDigestAlgorithmsGenerate(all);
}
