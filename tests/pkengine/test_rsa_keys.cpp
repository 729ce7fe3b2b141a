// RSA keys and primitives against keys made by Python cryptography: every
// representation and both CRT paths give x^d mod n, the derived components match, and
// the primitives keep their ranges and messages. The seed is printed.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "Veldrin.DSI.Arith.h"
#include "Veldrin.DSI.IFC.h"

using namespace vq;

namespace {

DSI H(const std::string& aHex) {
  DSI r;
  GetDSIPool()->FromBase16(AnsiString(aHex.c_str()), r, false);
  return r;
}
// Null is tested first, so a component the key could not supply compares as unequal instead of
// being dereferenced.
bool Eq(const DSI& a, const DSI& b) { return a && b && a->CmpOffset(b, 0) == 0; }

struct OracleKey {
  unsigned bits;
  DSI n, e, d, p, q, dp, dq, qinv, x, y;
};

// Each output line is one key: the bit size, then ten hex values in the order in which they are
// assigned below, so script and parser have to change together. If the script cannot be started
// the list is empty, which the size check in the first test reports.
std::vector<OracleKey> Oracle(uint64_t aSeed, const std::string& aSizes) {
  const std::string cmd = std::string("python3 ") + VQ_RSA_ORACLE + " " + std::to_string(aSeed) + " " + aSizes;
  FILE* f = popen(cmd.c_str(), "r");
  std::vector<OracleKey> out;
  if (!f) return out;
  std::string text;
  char buf[4096];
  while (size_t r = fread(buf, 1, sizeof buf, f)) text.append(buf, r);
  pclose(f);
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    OracleKey k;
    std::string v[10];
    ls >> k.bits;
    for (auto& s : v) ls >> s;
    k.n = H(v[0]); k.e = H(v[1]); k.d = H(v[2]); k.p = H(v[3]); k.q = H(v[4]);
    k.dp = H(v[5]); k.dq = H(v[6]); k.qinv = H(v[7]); k.x = H(v[8]); k.y = H(v[9]);
    out.push_back(k);
  }
  return out;
}

// Like the key builder of the encoding tests, but E can be left out, to see whether the key
// manages without it or derives it.
IPtr<iIFPrivateKey> Make(const OracleKey& k, uint8_t aRepr, bool aWithE) {
  IPtr<iIFPrivateKey> key = NewIFPrivateKey();
  key->SetReprType(aRepr);
  if (aWithE) key->SetE(k.e);
  switch (aRepr) {
    case 0: key->SetN(k.n); key->SetD(k.d); break;
    // Neither N nor D is set here; both have to come from these five values.
    case 1: key->SetP(k.p); key->SetQ(k.q); key->SetD1(k.dp); key->SetD2(k.dq); key->SetC(k.qinv); break;
    default: key->SetP(k.p); key->SetQ(k.q); key->SetD(k.d); break;
  }
  return key;
}

IPtr<iIFPublicKey> Pub(const OracleKey& k) {
  IPtr<iIFPublicKey> pub = NewIFPublicKey();
  pub->SetN(k.n);
  pub->SetE(k.e);
  return pub;
}

class RsaKeys : public ::testing::Test {
 protected:
  // Runs once for the suite, so the tests share one set of generated keys. The printed seed allows
  // a failing run to be repeated.
  static void SetUpTestSuite() {
    const uint64_t seed = vqtest::TestSeed();
    std::printf("seed %llu\n", static_cast<unsigned long long>(seed));
    // 1032 bits: primes of 516 bits (not whole words); 1025: odd size.
    sKeys = Oracle(seed, "1024 2048 1032 1025 1536");
  }
  static std::vector<OracleKey> sKeys;
};
std::vector<OracleKey> RsaKeys::sKeys;

TEST_F(RsaKeys, EveryRepresentationAndPathGivesTheOracleResult) {
  ASSERT_EQ(sKeys.size(), 5u);
  for (const auto& k : sKeys) {
    for (uint8_t repr : {0, 1, 2})
      for (bool withE : {true, false})
        for (bool fixed : {true, false}) {
          // gFixedTime is a global switch between the two computation paths, so it applies to
          // every key and outlives the loop.
          gFixedTime = fixed;
          // Representation 1 gets E in both rounds, so withE makes a difference only for 0 and 2.
          // Deriving E from the CRT values is covered by DerivedComponents.
          auto key = Make(k, repr, withE || repr == 1);
          EXPECT_TRUE(Eq(key->IFPrivateKeyOperation(k.x, false), k.y))
              << k.bits << " repr " << int(repr) << " E " << withE << " fixed " << fixed;
          EXPECT_TRUE(Eq(IFDP_RSA(key, k.x, true), k.y));
        }
    // The last round leaves the switch off; it is turned on again for the public operation and for
    // the tests that run later.
    gFixedTime = true;
    auto pub = Pub(k);
    EXPECT_TRUE(Eq(pub->IFEP_RSA(k.y, true), k.x));
  }
}

TEST_F(RsaKeys, DerivedComponents) {
  for (const auto& k : sKeys) {
    auto r1 = Make(k, 1, false);
    EXPECT_TRUE(Eq(r1->GetN(), k.n));
    EXPECT_TRUE(Eq(r1->GetE(), k.e)) << k.bits;
    // D comes back reduced modulo L.
    auto l = k.p->AddInt32To(-1, true)->LCMTo(k.q->AddInt32To(-1, true), true);
    // Exponents that agree modulo L = lcm(p - 1, q - 1) act alike, so the two values of d may
    // differ. With p = 7, q = 13 and e = 5, d = 29 modulo 72 and d = 5 modulo L = 12 both work.
    EXPECT_TRUE(Eq(r1->GetD(), k.d->ModTo(l, true)));
    auto r2 = Make(k, 2, true);
    EXPECT_TRUE(Eq(r2->GetD1(), k.dp));
    EXPECT_TRUE(Eq(r2->GetD2(), k.dq));
    EXPECT_TRUE(Eq(r2->GetC(), k.qinv));
    EXPECT_TRUE(Eq(r2->GetN(), k.n));
    auto r0 = Make(k, 0, false);
    // With only n and d there are no primes to derive D1 from, and the missing components come
    // back as null.
    EXPECT_FALSE(r0->GetD1());
    EXPECT_FALSE(r0->GetE());
    IPtr<iIFPublicKey> pub;
    r2->IFRSAPublicKey(pub, false);
    EXPECT_TRUE(Eq(pub->GetN(), k.n));
    EXPECT_TRUE(Eq(pub->GetE(), k.e));
  }
}

TEST_F(RsaKeys, ValidateAndRepairedC) {
  for (const auto& k : sKeys) {
    auto pub = Pub(k);
    for (uint8_t repr : {0, 1, 2}) EXPECT_TRUE(Make(k, repr, true)->Validate(pub)) << k.bits << " " << int(repr);
    auto bad = Make(k, 1, false);
    // Validate is not a pure check: the wrong coefficient does not make it fail, and afterwards
    // the key holds the right one again.
    bad->SetC(k.qinv->AddInt32To(1, false));
    EXPECT_TRUE(bad->Validate(pub));
    EXPECT_TRUE(Eq(bad->GetC(), k.qinv));
    auto wrongD = Make(k, 2, true);
    // Adding 2 keeps d odd, as every valid d is, so the parity alone does not give the error away.
    wrongD->SetD(k.d->AddInt32To(2, false));
    EXPECT_FALSE(wrongD->Validate(pub));
    // The pointer difference is the index of k, and the remainder pairs the last key with the
    // first: (4 + 1) % 5 = 0.
    auto otherPub = Pub(sKeys[(&k - sKeys.data() + 1) % sKeys.size()]);
    EXPECT_FALSE(Make(k, 1, true)->Validate(otherPub));
  }
}

TEST_F(RsaKeys, ClonesKeepTheirRepresentation) {
  for (uint8_t repr : {0, 1, 2}) {
    auto key = Make(sKeys[0], repr, true);
    // Setting no external key must leave the representation alone; a real one would switch it to
    // 3.
    key->SetExtKey(nullptr);
    EXPECT_EQ(key->GetReprType(), repr);
    IPtr<iIFPrivateKey> clone = NewIntf<tIFPrivateKey>(key);
    EXPECT_EQ(clone->GetReprType(), repr);
    EXPECT_TRUE(Eq(clone->IFPrivateKeyOperation(sKeys[0].x, true), sKeys[0].y));
  }
}

TEST_F(RsaKeys, PrimitiveRangesAndMessages) {
  const auto& k = sKeys[0];
  auto key = Make(k, 1, true);
  // rfind with position 0 tests for a prefix, so text after the quoted message is allowed. The
  // smallest value out of range is n itself.
  EXPECT_EQ(vqtest::RaisedMessage([&] { key->IFPrivateKeyOperation(k.n, true); }).rfind("Input must be smaller than the modulus", 0), 0u);
  auto pub = Pub(k);
  DSI f;
  // Verification answers false for a value outside 1 to n - 1, where the private operation raises.
  EXPECT_FALSE(IFVP_RSA1(pub, IntToDSInt(GetDSIPool(), 0, true), f));
  EXPECT_FALSE(IFVP_RSA1(pub, k.n, f));
  EXPECT_TRUE(IFVP_RSA1(pub, k.y, f));
  EXPECT_TRUE(Eq(f, k.x));
  key->SetScheme(ifRW);
  EXPECT_EQ(vqtest::RaisedMessage([&] { IFDP_RSA(key, k.x, true); }).rfind("Not a RSA key", 0), 0u);
  // The scheme is changed on the same key object, so the order counts: the RSA2 calls below depend
  // on this setting.
  key->SetScheme(ifRSA2);
  EXPECT_EQ(vqtest::RaisedMessage([&] { IFSP_RSA1(key, k.x, true); }).rfind("Not a RSA1 key", 0), 0u);
  EXPECT_EQ(vqtest::RaisedMessage([&] { IFSP_RSA2(key, IntToDSInt(GetDSIPool(), 4, true), true); }).rfind("IFSP_RSA2: Message must be congruent to 12 (mod 16)", 0), 0u);
  pub->SetScheme(ifRSA2);
  // f = 12 mod 16: the signature stays below N/2 and verifies back to f.
  DSI f12 = k.x->ShrTo(4, true)->ShlTo(4, true)->AddInt32To(12, true);
  // RSA2 signs with the smaller of s and n - s, hence the bound of N/2. The verifier can tell
  // which one was used because f ends in 12 modulo 16, for instance 0xA7 turned into 0xAC.
  DSI s = IFSP_RSA2(key, f12, true);
  EXPECT_LT(s->ShlTo(1, true)->CmpOffset(k.n, 0), 0);
  EXPECT_TRUE(IFVP_RSA2(pub, s, f));
  EXPECT_TRUE(Eq(f, f12));
  EXPECT_EQ(vqtest::RaisedMessage([&] { key->IFRWKeys(1024, 1, false, pub); }).rfind("Not implemented", 0), 0u);
}

// Rabin-Williams with e = 2 over primes 3 and 7 mod 8 made by the oracle script.
TEST(RabinWilliams, SignsHalfWhenJacobiIsMinusOne) {
  const std::string cmd = std::string("python3 ") + VQ_RSA_ORACLE + " " + std::to_string(vqtest::TestSeed()) + " rw";
  FILE* pf = popen(cmd.c_str(), "r");
  ASSERT_TRUE(pf);
  char buf[512] = {};
  size_t got = fread(buf, 1, sizeof buf - 1, pf);
  pclose(pf);
  std::istringstream in(std::string(buf, got));
  std::string ph, qh;
  in >> ph >> qh;
  DSI p = H(ph), q = H(qh);
  DSI n = p->MulTo(q, false);
  DSI two = IntToDSInt(GetDSIPool(), 2, false);
  auto key = NewIFPrivateKey();
  key->SetScheme(ifRW);
  key->SetReprType(2);
  key->SetP(p);
  key->SetQ(q);
  key->SetE(two);
  DSI l = p->AddInt32To(-1, true)->LCMTo(q->AddInt32To(-1, true), true)->ShrTo(1, true);
  // 2 has no inverse modulo the even L, so D is taken modulo L/2. For p = 3 and q = 7, L is 6, L/2
  // is 3 and D is 2.
  key->SetD(two->InvModTo(l, false));  // L/2 is odd for these primes
  auto pub = NewIFPublicKey();
  pub->SetScheme(ifRW);
  pub->SetN(n);
  pub->SetE(two);
  EXPECT_TRUE(key->Validate(pub));
  int minusOne = 0;
  for (int i = 0; i < 40; ++i) {
    DSI f;
    GetDSIRandom()->DSIRawRandom(f, 500, true);
    f = f->ShrTo(4, true)->ShlTo(4, true)->AddInt32To(12, false);
    // Counts the inputs for which the signer has to use f/2. f is divisible by 4, so the half is
    // exact.
    if (f->JacobiSymbol(n) != 1) ++minusOne;
    DSI s = IFSP_RW(key, f, true), g;
    ASSERT_TRUE(IFVP_RW(pub, s, g)) << i;
    EXPECT_TRUE(Eq(f, g)) << i;
  }
  // Without such an input the halving branch would have gone untested.
  EXPECT_GT(minusOne, 0);
  // Through the provider: PSS (0xBC is 12 mod 16) and, when the modulus is whole octets, EMSA2.
  IPtr<tDSIIF> prov = ModuleDSIIFObject();
  for (int i = 0; i < 8; ++i) {
    const uint8_t m[1] = {uint8_t(i)};
    TBytes msg(m, 1), sig;
    prov->SSASignatureGeneration(key, msg, haSHA1, haSHA1, 20, seEMSA4, sig);
    EXPECT_TRUE(prov->SSASignatureVerification(pub, msg, sig, haSHA1, haSHA1, 20, seEMSA4)) << i;
    // EMSA2 encodes to one bit less than the modulus and needs that length plus one to be a
    // multiple of 8.
    if (n->MSB() % 8 == 0) {
      prov->SSASignatureGeneration(key, msg, haSHA1, haSHA1, 0, seEMSA2, sig);
      EXPECT_TRUE(prov->SSASignatureVerification(pub, msg, sig, haSHA1, haSHA1, 0, seEMSA2)) << i;
    }
  }
}

}  // namespace

namespace {

// A key "outside the engine" that performs the operation with an ordinary key.
class tDelegatingExtKey : public tExternalIFPrivateKey {
 public:
  // Must be set before the object is used, since the overrides call through it without a check.
  IPtr<iIFPrivateKey> fInner;
  Integer GetKeySize() override { return static_cast<Integer>(fInner->GetN()->MSB()); }
  // True means that the operation was carried out and aJ is set. False makes the owning key raise,
  // as the base class shows in the test below.
  bool IFPrivateKeyOperation(const DSI& aI, DSI& aJ) override {
    aJ = fInner->IFPrivateKeyOperation(aI, false);
    return true;
  }
  bool Validate(const IPtr<iIFPublicKey>& aPubl) override { return fInner->Validate(aPubl); }

 protected:
  tDelegatingExtKey() = default;
  // The constructor is protected, so objects are made through New, which builds them by way of
  // tConstruct.
  friend struct vq::tConstruct;
};

}  // namespace

TEST_F(RsaKeys, ExternalKeyBaseIsNeutralAndHeirsTakeOver) {
  tOwned<tExternalIFPrivateKey> base(tExternalIFPrivateKey::Create());
  DSI j;
  TBytes sig;
  Integer count = 0;
  bool ok = true;
  EXPECT_EQ(base->GetKeySize(), -1);
  EXPECT_TRUE(base->Identifier().empty());
  EXPECT_FALSE(base->IFPrivateKeyOperation(sKeys[0].x, j));
  EXPECT_FALSE(base->SignMsg(TBytes(), 0, 0, haSHA256, haSHA256, 0, seEMSA3, sig, count));
  EXPECT_FALSE(base->SignDigest(TBytes(), 0, 0, haSHA256, haSHA256, 0, seEMSA3, false, sig, count));
  EXPECT_FALSE(base->IFESDecryption(TBytes(), 0, 0, TBytes(), 0, 0, haSHA1, haSHA1, eeEME1, sig, ok));
  EXPECT_FALSE(base->Validate(Pub(sKeys[0])));
  EXPECT_FALSE(base->ImportKey(nullptr, 0));

  auto viaBase = NewIFPrivateKey();
  viaBase->SetN(sKeys[0].n);
  // Setting an external key switches the representation to 3. The key gets a plain pointer; base
  // is declared first and so is destroyed after viaBase.
  viaBase->SetExtKey(base.get());
  EXPECT_EQ(viaBase->GetReprType(), 3);
  EXPECT_EQ(vqtest::RaisedMessage([&] { viaBase->IFPrivateKeyOperation(sKeys[0].x, true); }),
            "Private key operation failed");

  tOwned<tDelegatingExtKey> ext(New<tDelegatingExtKey>());
  ext->fInner = Make(sKeys[0], 1, true);
  auto key = NewIFPrivateKey();
  // N is set on the key itself as well, while the private operation goes to the external object.
  key->SetN(sKeys[0].n);
  key->SetExtKey(ext.get());
  EXPECT_TRUE(Eq(key->IFPrivateKeyOperation(sKeys[0].x, true), sKeys[0].y));
  EXPECT_TRUE(key->Validate(Pub(sKeys[0])));
  // Clearing the external key keeps representation 3: the key has nothing else to use.
  key->SetExtKey(nullptr);
  EXPECT_EQ(key->GetReprType(), 3);
}
