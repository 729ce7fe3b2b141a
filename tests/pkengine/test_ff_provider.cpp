// Finite-field domain parameters (NIST and generic generation, the canonical generator
// recomputed with libcrypto's digests, validation, comparison, copies), the FF provider's
// element coding and membership tests, and FF keys.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "Veldrin.DSI.Arith.h"
#include "Veldrin.DSI.ECC.h"
#include "Veldrin.DSI.FFC.h"

using namespace vq;
using vqtest::RaisedMessage;

namespace {

DSI Int(Integer v) {
  DSI r;
  GetDSIPool()->NewInt32(v, r, false);
  return r;
}
bool Eq(const DSI& a, const DSI& b) { return a && b && a->CmpOffset(b, 0) == 0; }

IPtr<iDSIFF> FF() { return MustGetDSIFF(); }

IPtr<tFFSystemParams> NewParams() { return tFFSystemParams::Create(IPtr<iDSIDLArith>(FF().get())); }
IPtr<iDiscreteLogField> Field(const IPtr<tFFSystemParams>& p) {
  return IPtr<iDiscreteLogField>(static_cast<iDiscreteLogField*>(p.get()));
}
IPtr<iFFSystemParams> FFP(const IPtr<tFFSystemParams>& p) {
  return IPtr<iFFSystemParams>(static_cast<iFFSystemParams*>(p.get()));
}

std::vector<uint8_t> Bytes(const DSI& v) {
  std::vector<uint8_t> r((v->MSB() + 7) / 8);
  IPtr<iDSIntegerConv> c;
  v->AsIntegerConv(c);
  if (!r.empty()) c->UToBase256(r.data(), static_cast<Integer>(r.size()));
  return r;
}

DSI FromBytes(const std::vector<uint8_t>& b) {
  DSI r;
  GetDSIPool()->UFromBase256(b.data(), static_cast<Integer>(b.size()), 0, r, false);
  return r;
}

// FIPS 186-4 A.2.3 with index 0, over libcrypto's digest of that name.
DSI CanonicalGenerator(const DSI& seed, const DSI& p, const DSI& q, const EVP_MD* aDigest) {
  const DSI j = p->AddInt32To(-1, true)->DivTo(q, true);
  for (unsigned count = 1; count < 0x10000; ++count) {
    std::vector<uint8_t> u = Bytes(seed);
    for (uint8_t c : {'g', 'g', 'e', 'n'}) u.push_back(c);
    u.push_back(0);
    u.push_back(static_cast<uint8_t>(count >> 8));
    u.push_back(static_cast<uint8_t>(count));
    unsigned char md[64];
    unsigned len = 0;
    EXPECT_EQ(EVP_Digest(u.data(), u.size(), md, &len, aDigest, nullptr), 1);
    DSI g = FromBytes(std::vector<uint8_t>(md, md + len))->ExpModTo(j, p, true);
    if (g->MSB() >= 2) return g;
  }
  return nullptr;
}

void ExpectWellFormed(const IPtr<tFFSystemParams>& prm, Cardinal aL, Cardinal aN) {
  ASSERT_TRUE(prm->GetP() && prm->GetQ() && prm->GetG() && prm->GetJ());
  EXPECT_EQ(prm->GetP()->MSB(), aL);
  EXPECT_EQ(prm->GetQ()->MSB(), aN);
  EXPECT_TRUE(Eq(prm->GetJ()->MulTo(prm->GetQ(), true)->AddInt32To(1, true), prm->GetP()));
  EXPECT_TRUE(prm->GetG()->ExpModTo(prm->GetQ(), prm->GetP(), true)->IsOne());
  EXPECT_GE(prm->GetG()->MSB(), 2u);
  EXPECT_TRUE(prm->Validate());
}

// A small group: p = 2027 = 2 * 1013 + 1, q = 1013, g = 4 (a square, so of order q).
IPtr<tFFSystemParams> Small() {
  IPtr<tFFSystemParams> prm = NewParams();
  prm->SetP(Int(2027));
  prm->SetQ(Int(1013));
  prm->SetJ(Int(2));
  prm->SetG(Int(4));
  return prm;
}

}  // namespace

TEST(FFParams, NISTGenerationAndCanonicalGenerator) {
  ASSERT_TRUE(tDSIFF::NISTMode());
  struct {
    Cardinal fL, fN, fWantL, fWantN;
    const EVP_MD* fDigest;
  } cases[] = {{2048, 224, 2048, 224, EVP_sha224()},
               {0, 0, 2048, 224, EVP_sha224()},
               // The digest follows the security strength of the sizes: 112 bits for L = 2048.
               {2048, 256, 2048, 256, EVP_sha224()},
               {0, 256, 3072, 256, EVP_sha256()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.fL) + "/" + std::to_string(c.fN));
    IPtr<tFFSystemParams> prm = NewParams();
    prm->Generate(c.fL, c.fN);
    ExpectWellFormed(prm, c.fWantL, c.fWantN);
    ASSERT_TRUE(prm->GetDomainParameterSeed());
    // Deterministic: the same seed, p, q and digest give the same g.
    EXPECT_TRUE(Eq(CanonicalGenerator(prm->GetDomainParameterSeed(), prm->GetP(), prm->GetQ(), c.fDigest), prm->GetG()));
    // A clone has the values, not the seed.
    IPtr<iFFSystemParams> cl = prm->Clone();
    EXPECT_TRUE(cl->Compare(FFP(prm)));
    EXPECT_FALSE(cl->GetDomainParameterSeed());
  }
}

TEST(FFParams, NISTGenerationRefusals) {
  IPtr<tFFSystemParams> prm = NewParams();
  EXPECT_EQ(RaisedMessage([&] { prm->Generate(1024, 160); }), "Unsupported QSize");
  EXPECT_EQ(RaisedMessage([&] { prm->Generate(3072, 224); }), "Illegal arguments for FF System Parameter generation");
  EXPECT_EQ(RaisedMessage([&] { prm->Generate(1024, 224); }), "Illegal arguments for FF System Parameter generation");
  EXPECT_FALSE(prm->GetP());  // the set is unchanged
}

TEST(FFParams, GenericGeneration) {
  tDSIFF::DisableNISTMode();
  IPtr<tFFSystemParams> prm = NewParams();
  prm->Generate(1024, 160);
  tDSIFF::EnableNISTMode();
  ExpectWellFormed(prm, 1024, 160);
  EXPECT_FALSE(prm->GetDomainParameterSeed());
  EXPECT_TRUE(Eq(prm->GetG(), Int(2)->ExpModTo(prm->GetJ(), prm->GetP(), true)));
  tDSIFF::DisableNISTMode();
  IPtr<tFFSystemParams> bad = NewParams();
  EXPECT_EQ(RaisedMessage([&] { bad->Generate(512, 160); }), "The sub group size must not exceed 2^(BitSize/4)");
  tDSIFF::EnableNISTMode();
}

TEST(FFParams, ValidateTable) {
  struct {
    const char* fWhat;
    void (*fChange)(const IPtr<tFFSystemParams>&);
    bool fOk;
  } cases[] = {
      {"as made", [](const IPtr<tFFSystemParams>&) {}, true},
      {"g = 1", [](const IPtr<tFFSystemParams>& p) { p->SetG(Int(1)); }, false},
      {"g = p", [](const IPtr<tFFSystemParams>& p) { p->SetG(p->GetP()); }, false},
      {"g of order 2q", [](const IPtr<tFFSystemParams>& p) { p->SetG(Int(2026)); }, false},
      {"composite p", [](const IPtr<tFFSystemParams>& p) { p->SetP(Int(2025)); }, false},
      {"composite q", [](const IPtr<tFFSystemParams>& p) { p->SetQ(Int(1015)); }, false},
      {"j q + 1 != p", [](const IPtr<tFFSystemParams>& p) { p->SetJ(Int(4)); }, false},
      {"no j (q^2 does not divide p - 1)", [](const IPtr<tFFSystemParams>& p) { p->SetJ(DSI()); }, true},
      {"no g", [](const IPtr<tFFSystemParams>& p) { p->SetG(DSI()); }, false},
      {"no q", [](const IPtr<tFFSystemParams>& p) { p->SetQ(DSI()); }, false},
  };
  for (const auto& c : cases) {
    IPtr<tFFSystemParams> prm = Small();
    c.fChange(prm);
    EXPECT_EQ(prm->Validate(), c.fOk) << c.fWhat;
  }
  // The remainder j mod q must be at least 2 (q = 7; p = j q + 1 prime, g of order q).
  struct {
    Integer fP, fJ, fG;
    bool fOk;
  } rem[] = {{71, 10, 30, true},     // j mod q = 3
             {113, 16, 109, true},   // 2
             {449, 64, 359, false},  // 1
             {197, 28, 104, false},  // 0: q^2 divides p - 1
             {547, 78, 81, false}};  // 1
  for (const auto& r : rem) {
    IPtr<tFFSystemParams> t = NewParams();
    t->SetP(Int(r.fP));
    t->SetQ(Int(7));
    t->SetJ(Int(r.fJ));
    t->SetG(Int(r.fG));
    ASSERT_TRUE(t->GetG()->ExpModTo(Int(7), t->GetP(), true)->IsOne());
    EXPECT_EQ(t->Validate(), r.fOk) << r.fP;
    // Without j, q^2 must not divide p - 1.
    t->SetJ(DSI());
    EXPECT_EQ(t->Validate(), r.fJ % 7 != 0) << r.fP;
  }
}

TEST(FFParams, CompareAndAssign) {
  IPtr<tFFSystemParams> a = Small(), b = Small();
  EXPECT_TRUE(a->Compare(FFP(b)));
  EXPECT_TRUE(Field(a)->Compare(Field(b)));
  b->SetQ(DSI());
  b->SetJ(DSI());
  EXPECT_TRUE(a->Compare(FFP(b)));  // q and j take part only when both have them
  b = Small();
  b->SetG(Int(16));
  EXPECT_FALSE(a->Compare(FFP(b)));
  b = Small();
  b->SetJ(Int(3));
  EXPECT_FALSE(a->Compare(FFP(b)));
  b = Small();
  b->SetQ(Int(1011));
  EXPECT_FALSE(a->Compare(FFP(b)));
  b = Small();
  b->SetP(Int(2029));
  EXPECT_FALSE(a->Compare(FFP(b)));
  // Copies are global copies, not the same integers.
  IPtr<tFFSystemParams> c = NewParams();
  c->Assign(FFP(a));
  EXPECT_TRUE(c->Compare(FFP(a)));
  EXPECT_NE(c->GetP().get(), a->GetP().get());
  // From an elliptic curve: prime, order and cofactor; no generator.
  IPtr<iECurve> p256 = NamedCurveByOID("1.2.840.10045.3.1.7");
  IPtr<tFFSystemParams> d = NewParams();
  d->Assign(Supports<iDiscreteLogField>(p256));
  EXPECT_TRUE(Eq(d->GetP(), p256->GetQ()));
  EXPECT_TRUE(Eq(d->GetQ(), p256->GetR()));
  EXPECT_TRUE(d->GetJ()->IsOne());
  EXPECT_FALSE(d->GetG());
  // An elliptic curve is not finite-field parameters.
  EXPECT_FALSE(Field(a)->Compare(Supports<iDiscreteLogField>(p256)));
  // SetGenerator: an integer, or nil.
  Field(c)->SetGenerator(GE(Int(9).get()));
  EXPECT_TRUE(Eq(c->GetG(), Int(9)));
  Field(c)->SetGenerator(GE(p256->GetG().get()));
  EXPECT_FALSE(c->GetG());
}

TEST(FFProvider, ElementCoding) {
  auto ff = FF();
  IPtr<iDiscreteLogField> prm = Field(Small());
  struct {
    Integer fValue;
    const char* fHex;
  } cases[] = {{255, "ff"}, {256, "0100"}, {1, "01"}, {0x123456, "123456"}};
  for (const auto& c : cases) {
    TBytes b = ff->FieldElementToBytes(GE(Int(c.fValue).get()), prm);
    std::string h;
    for (uint8_t v : b) {
      char t[3];
      std::snprintf(t, sizeof t, "%02x", v);
      h += t;
    }
    EXPECT_EQ(h, c.fHex);
    GE back = ff->BytesToFieldElement(b, prm);
    EXPECT_TRUE(Eq(Supports<iDSInteger>(back), Int(c.fValue)));
  }
  // 0: no octets, True.
  Integer count = 7;
  EXPECT_TRUE(ff->FieldElementToBytes(GE(Int(0).get()), prm, TBytes(4), 0, count));
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(ff->FieldElementToBytes(GE(Int(0).get()), prm).empty());
  // Room: exact writes, one short does not; the count is the length either way.
  DSI big;
  GetDSIRandom()->DSIRandom(big, 2048, false);
  TBytes dst(300);
  count = 256;
  EXPECT_TRUE(ff->FieldElementToBytes(GE(big.get()), prm, dst, 10, count));
  EXPECT_EQ(count, 256);
  count = 255;
  TBytes dst2(300);
  EXPECT_FALSE(ff->FieldElementToBytes(GE(big.get()), prm, dst2, 0, count));
  EXPECT_EQ(count, 256);
  EXPECT_EQ(ff->FieldElementToBytes(GE(big.get()), prm).size(), 256u);
  // A point is no element here.
  IPtr<iECurve> p256 = NamedCurveByOID("1.2.840.10045.3.1.7");
  count = 9;
  EXPECT_FALSE(ff->FieldElementToBytes(GE(p256->GetG().get()), prm, TBytes(), 0, count));
  EXPECT_EQ(count, 0);
  // Decoding: 00 01 is 1, nothing is 0, a value above p stays as it is.
  EXPECT_TRUE(Supports<iDSInteger>(ff->BytesToFieldElement(TBytes{0, 1}, prm))->IsOne());
  EXPECT_TRUE(Supports<iDSInteger>(ff->BytesToFieldElement(TBytes(), prm))->IsZero());
  EXPECT_TRUE(Eq(Supports<iDSInteger>(ff->BytesToFieldElement(TBytes{0x0F, 0xFF}, prm)), Int(4095)));
}

TEST(FFProvider, MembershipTests) {
  auto ff = Supports<iDSIDLArithInternal>(FF());
  IPtr<tFFSystemParams> s = Small();
  IPtr<iDiscreteLogField> prm = Field(s);
  struct {
    Integer fY;
    bool fNonTrivial, fGroup;
  } cases[] = {
      {0, false, false},     {1, false, true},  {4, false, true},  // g itself is trivial
      {4 + 2027, false, false},                                     // g + p: not below p
      {2026, true, false},   {2, true, false},  {16, true, true},  {-1, false, false},
      {2027, false, false},  {5, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ff->IsNonTrivialFieldElement(GE(Int(c.fY).get()), prm), c.fNonTrivial) << c.fY;
    EXPECT_EQ(ff->IsGroupElement(GE(Int(c.fY).get()), prm), c.fGroup) << c.fY;
  }
  // Every power of g is a group element.
  for (Integer k = 1; k < 40; ++k) EXPECT_TRUE(ff->IsGroupElement(GE(Int(4)->ExpModTo(Int(k), s->GetP(), true).get()), prm));
  EXPECT_FALSE(ff->IsGroupElement(GE(NamedCurveByOID("1.3.132.0.34")->GetG().get()), prm));
  EXPECT_TRUE(Eq(ff->FieldElementToInteger(GE(Int(77).get()), prm), Int(77)));
  EXPECT_FALSE(ff->FieldElementToInteger(GE(NamedCurveByOID("1.3.132.0.34")->GetG().get()), prm));
}

TEST(FFProvider, KeysOnFreshParameters) {
  auto ff = FF();
  iDSIDLArith::Priv priv;
  iDSIDLArith::Publ publ;
  ff->NewKeys(2048, 224, priv, publ, tGetTerminate());
  ASSERT_TRUE(priv && publ);
  EXPECT_TRUE(Supports<iFFPrivateKey>(priv));
  EXPECT_TRUE(Supports<IFFPublicKey>(publ));
  EXPECT_EQ(priv->GetParams().get(), publ->GetParams().get());  // one parameter object
  IPtr<iFFSystemParams> prm = Supports<iFFSystemParams>(priv->GetParams());
  ASSERT_TRUE(prm);
  EXPECT_EQ(prm->GetP()->MSB(), 2048u);
  const DSI x = priv->GetS();
  EXPECT_GE(x->GetSign(), 1);
  EXPECT_LT(x->CmpOffset(prm->GetQ(), 0), 0);
  EXPECT_TRUE(Eq(Supports<iDSInteger>(publ->GetW()), prm->GetG()->ExpModTo(x, prm->GetP(), true)));
  EXPECT_TRUE(publ->Validate());
  EXPECT_TRUE(priv->Validate(publ));
  // A public value of y + p is refused (1 < y < p), though it is the same residue.
  auto other = ff->NewPublicKey(priv->GetParams());
  other->SetW(GE(Supports<iDSInteger>(publ->GetW())->AddTo(prm->GetP(), false).get()));
  EXPECT_FALSE(other->Validate());
  EXPECT_FALSE(priv->Validate(other));
  // Generic mode.
  tDSIFF::DisableNISTMode();
  iDSIDLArith::Priv p2;
  iDSIDLArith::Publ w2;
  ff->NewKeys(1024, 160, p2, w2, tGetTerminate());
  tDSIFF::EnableNISTMode();
  EXPECT_TRUE(w2->Validate());
  EXPECT_TRUE(p2->Validate(w2));
  EXPECT_FALSE(Supports<iFFSystemParams>(p2->GetParams())->GetDomainParameterSeed());
  // Keys made without parameters carry an empty parameter set of this provider.
  auto empty = ff->NewPublicKey(nullptr);
  auto* fp = dynamic_cast<tFFSystemParams*>(empty->GetParams().get());
  ASSERT_TRUE(fp);
  EXPECT_FALSE(fp->GetP());
  EXPECT_EQ(static_cast<iDSIDLArith*>(fp->GetPool().get()), static_cast<iDSIDLArith*>(ff.get()));
}
