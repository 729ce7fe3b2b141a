// The finite-field provider's exponentiation: the generator's comb, the fixed-window power
// of another base, the double power of verification and the cached membership test, each
// against the integer engine's own exponentiation over the CAVP DSA domains (1024 to 3072
// bits, so the 16- and 32-unit products and the general one all run); then CAVP SigGen
// with replayed k and SigVer through the provider itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "CavpReader.h"
#include "FFReplayProvider.h"
#include "TestSupport.h"
#include "vqDLScalar.h"
#include "vqFFExp.h"

using namespace vq;
using namespace vqtest;
using namespace fftest;

namespace {

using V = std::vector<uint8_t>;

DSI Hex(const std::string& h) {
  DSI r;
  GetDSIPool()->FromBase16(h.empty() ? "0" : h, r, false);
  return r;
}
std::string HexOf(const DSI& a) {
  IPtr<iDSIntegerConv> c;
  a->AsIntegerConv(c);
  return c->ToBase16();
}
DSI Random(std::mt19937_64& aRng, unsigned aBits) {
  std::string h;
  for (unsigned i = 0; i < (aBits + 3) / 4; ++i) h += "0123456789ABCDEF"[aRng() % 16];
  DSI r = Hex(h);
  return r->MaskTo(aBits, false);
}
tHashAlgorithm HashOf(const std::string& s) {
  if (s.find("SHA-1") != std::string::npos) return haSHA1;
  if (s.find("SHA-224") != std::string::npos) return haSHA224;
  if (s.find("SHA-256") != std::string::npos) return haSHA256;
  if (s.find("SHA-384") != std::string::npos) return haSHA384;
  return haSHA512;
}

struct tDom {
  DSI p, q, g;
};

// One domain of each (L, N) of the SigGen file, and a small odd modulus of three units.
std::vector<tDom> Domains() {
  std::vector<tDom> r;
  tCavpFile c("cavp/dss/186-3dsatestvectors/SigGen.txt");
  std::string last;
  for (auto& b : c.Blocks())
    if (b.Has("P")) {
      const std::string mod = b.SectionValue("mod");
      const std::string ln = mod.substr(0, mod.find(", SHA"));
      if (ln == last) continue;
      last = ln;
      r.push_back({Hex(b.Get("P")), Hex(b.Get("Q")), Hex(b.Get("G"))});
    }
  // Safe primes p = 2 q + 1 of 170 and 1024 bits, g = 4 (a square, so of order q).
  r.push_back({Hex("31700003629E7D6BD0D270B0E7A37FAF68A0114AC17"), Hex("18B80001B14F3EB5E869385873D1BFD7B45008A560B"),
               Hex("4")});
  const DSI p = Hex(
      "C78598233F759DF4833E4AB354DFC7257686AFA8C2C25250999AF1C004CD9F2B25C458E3E44A0C90F7C185F43929ACFE09B81BF47C102E83"
      "FC587B8C30F381540A7F2BF3D96E13D97E6CDEA3B1CD671AD13E0EBD4D855333CFB134CA3F4133347448F665F352CAF7B7211470BD80EF"
      "91F51EA6375712387D51DAEEF7088DDB93");
  r.push_back({p, p->ShrTo(1, false), Hex("4")});
  return r;
}

std::vector<DSI> Exponents(std::mt19937_64& aRng, const DSI& q, unsigned aBits) {
  std::vector<DSI> e = {Hex("0"), Hex("1"), Hex("2"), q->AddInt32To(-1, false), Hex("FFFFFFFFFFFFFFFF")};
  e.push_back(Hex("1")->ShlTo(static_cast<Integer>(aBits - 1), false));
  e.push_back(Hex("1")->ShlTo(static_cast<Integer>(aBits), false)->AddInt32To(-1, false));
  for (int i = 0; i < 6; ++i) e.push_back(Random(aRng, aBits - static_cast<unsigned>(aRng() % 3 ? 0 : aRng() % aBits)));
  return e;
}

}  // namespace

TEST(FFExp, GeneratorCombAndFixedWindowMatchTheEngine) {
  const uint64_t seed = TestSeed();
  std::printf("seed %llu\n", static_cast<unsigned long long>(seed));
  std::mt19937_64 rng(seed);
  for (const tDom& d : Domains()) {
    const unsigned bits = d.q->MSB();
    SCOPED_TRACE("p of " + std::to_string(d.p->MSB()) + " bits");
    const DSI other = Random(rng, d.p->MSB() - 1)->AddInt32To(2, false);
    for (const DSI& base : {d.g, other}) {
      std::shared_ptr<const ff::tFixedBase> t = ff::FixedBase(d.p, base, bits);
      ASSERT_TRUE(t);
      ASSERT_GE(ff::FixedBaseBits(*t), bits);
      EXPECT_EQ(t, ff::FixedBase(d.p, base, bits));  // kept
      for (const DSI& e : Exponents(rng, d.q, bits)) {
        const std::string want = HexOf(base->ExpModTo(e, d.p, true));
        EXPECT_EQ(HexOf(ff::FixedBaseExpSecret(*t, e)), want) << HexOf(e);
        EXPECT_EQ(HexOf(ff::ExpSecret(base, e, d.p, bits)), want) << HexOf(e);
      }
    }
  }
  // A value met before gets its table the second time, kept apart from the generators'.
  for (const tDom& d : Domains()) {
    const unsigned bits = d.q->MSB();
    const DSI y = Random(rng, d.p->MSB() - 1)->AddInt32To(2, false);
    EXPECT_FALSE(ff::RepeatedBase(d.p, y, bits));
    std::shared_ptr<const ff::tFixedBase> t = ff::RepeatedBase(d.p, y, bits);
    ASSERT_TRUE(t);
    EXPECT_EQ(t, ff::RepeatedBase(d.p, y, bits));
    for (const DSI& e : Exponents(rng, d.q, bits))
      EXPECT_EQ(HexOf(ff::FixedBaseExpSecret(*t, e)), HexOf(y->ExpModTo(e, d.p, true))) << HexOf(e);
  }
  // No table for an even modulus or a base outside [2, p).
  const tDom d = Domains()[0];
  EXPECT_FALSE(ff::FixedBase(d.p->AddInt32To(1, false), d.g, 160));
  EXPECT_FALSE(ff::FixedBase(d.p, Hex("1"), 160));
  EXPECT_FALSE(ff::FixedBase(d.p, d.p, 160));
}

TEST(FFExp, DoublePowerMatchesTheProductOfTwoPowers) {
  const uint64_t seed = TestSeed();
  std::printf("seed %llu\n", static_cast<unsigned long long>(seed));
  std::mt19937_64 rng(seed);
  for (const tDom& d : Domains()) {
    const unsigned bits = d.q->MSB();
    SCOPED_TRACE("p of " + std::to_string(d.p->MSB()) + " bits");
    // Bases: the generator, a random residue, 0, 1, p - 1 and one above p (reduced first).
    const DSI y = Random(rng, d.p->MSB() - 1);
    const std::vector<DSI> bases = {y, Hex("0"), Hex("1"), d.p->AddInt32To(-1, false), d.p->AddTo(y, false)};
    // p + y carries into the spare units of p's storage: the engine's power of it must
    // reduce it first (it once took the low units for a residue).
    EXPECT_EQ(HexOf(bases[4]->ExpModTo(Hex("1"), d.p, true)), HexOf(y));
    std::vector<DSI> exps = Exponents(rng, d.q, bits);
    exps.push_back(Random(rng, 2 * d.p->MSB()));  // longer than the modulus
    for (size_t i = 0; i < exps.size(); ++i)
      for (const DSI& b : bases) {
        const DSI& u1 = exps[i];
        const DSI& u2 = exps[(i * 5 + rng() % 3) % exps.size()];
        const DSI want = d.g->ExpModTo(u1, d.p, true)->MulModTo(b->ExpModTo(u2, d.p, true), d.p, true);
        EXPECT_EQ(HexOf(ff::DoubleExpVartime(d.g, u1, b, u2, d.p)), HexOf(want)) << HexOf(u1) << " " << HexOf(u2);
        // A first base above p takes no kept table.
        EXPECT_EQ(HexOf(ff::DoubleExpVartime(d.p->AddTo(d.g, true), u1, b, u2, d.p)), HexOf(want)) << HexOf(u1);
      }
  }
}

TEST(FFExp, SubgroupMembershipIsKeptPerValue) {
  const uint64_t seed = TestSeed();
  std::printf("seed %llu\n", static_cast<unsigned long long>(seed));
  std::mt19937_64 rng(seed);
  for (const tDom& d : Domains()) {
    SCOPED_TRACE("p of " + std::to_string(d.p->MSB()) + " bits");
    // Powers of g, random residues (about half of them members for a safe prime, whose test
    // is the Legendre symbol), 1, p - 1 (order 2) and products with it; the engine's y^q
    // decides.
    std::vector<DSI> values = {Hex("1"), d.p->AddInt32To(-1, false)};
    for (int i = 0; i < 10; ++i) {
      const DSI m = d.g->ExpModTo(Random(rng, d.q->MSB()), d.p, false);
      values.push_back(m);
      values.push_back(m->MulModTo(d.p->AddInt32To(-1, true), d.p, false));
      values.push_back(Random(rng, d.p->MSB() - 1)->AddInt32To(1, false));
    }
    // Twice over, more values than are kept: the answers stay those of the engine.
    for (int round = 0; round < 2; ++round)
      for (const DSI& v : values)
        EXPECT_EQ(ff::IsSubgroupElementVartime(v, d.p, d.q), v->ExpModTo(d.q, d.p, true)->IsOne()) << HexOf(v);
    // Outside [1, p): refused.
    EXPECT_FALSE(ff::IsSubgroupElementVartime(Hex("0"), d.p, d.q));
    EXPECT_FALSE(ff::IsSubgroupElementVartime(d.p->AddInt32To(1, false), d.p, d.q));
  }
}

TEST(FFExp, CavpSigGenAndSigVerThroughTheProvider) {
  IPtr<tReplayFF> eng = NewIntf<tReplayFF>();
  size_t checked = 0;
  IPtr<iDiscreteLogField> prm;
  tCavpFile f("cavp/dss/186-3dsatestvectors/SigGen.txt");
  f.ForEach([&](tCavpBlock& b) {
    if (b.Has("P")) {
      prm = ProviderParams(IPtr<iDSIDLArith>(eng.get()), Hex(b.Get("P")), Hex(b.Get("Q")), Hex(b.Get("G")));
      return;
    }
    const tHashAlgorithm a = HashOf(b.SectionValue("mod"));
    IPtr<iDLPrivateKey> priv = eng->NewPrivateKey(prm);
    priv->SetS(Hex(b.Get("X")));
    EXPECT_EQ(HexOf(Supports<iDSInteger>(priv->PublicKey())), HexOf(Hex(b.Get("Y")))) << b.Where();
    IPtr<iDLPublicKey> pub = eng->NewPublicKey(prm);
    pub->SetW(GE(Hex(b.Get("Y")).get()));
    const size_t w = (prm->GetQ()->MSB() + 7) / 8;
    auto fixed = [w](const DSI& v) {
      V o(w);
      IPtr<iDSIntegerConv> c;
      v->AsIntegerConv(c);
      c->UToBase256(o.data(), static_cast<Integer>(w));
      return o;
    };
    V want = fixed(Hex(b.Get("R"))), s = fixed(Hex(b.Get("S")));
    want.insert(want.end(), s.begin(), s.end());
    const V msg = b.Hex("Msg");
    TBytes m(msg.data(), msg.size()), sig;
    eng->fReplay.push_back(Hex(b.Get("K")));
    EXPECT_EQ(eng->SSASignatureGeneration(priv, m, a, false, sig), static_cast<Integer>(2 * w)) << b.Where();
    EXPECT_EQ(VectorToHex(V(sig.begin(), sig.end())), VectorToHex(want)) << b.Where();
    EXPECT_TRUE(eng->SSASignatureVerification(pub, m, sig, false, a)) << b.Where();
    sig[sig.Length() - 1] ^= 1;
    EXPECT_FALSE(eng->SSASignatureVerification(pub, m, sig, false, a)) << b.Where();
    ++checked;
  });
  EXPECT_GE(checked, 100u);
  checked = 0;
  tCavpFile v("cavp/dss/186-3dsatestvectors/SigVer.rsp");
  v.ForEach([&](tCavpBlock& b) {
    if (b.Has("P")) {
      prm = ProviderParams(IPtr<iDSIDLArith>(eng.get()), Hex(b.Get("P")), Hex(b.Get("Q")), Hex(b.Get("G")));
      return;
    }
    b.Ignore("X");
    IPtr<iDLPublicKey> pub = eng->NewPublicKey(prm);
    pub->SetW(GE(Hex(b.Get("Y")).get()));
    const size_t w = (prm->GetQ()->MSB() + 7) / 8;
    V sig(2 * w);
    for (auto [name, at] : {std::pair{"R", size_t{0}}, {"S", w}}) {
      IPtr<iDSIntegerConv> c;
      Hex(b.Get(name))->AsIntegerConv(c);
      c->UToBase256(sig.data() + at, static_cast<Integer>(w));
    }
    const V msg = b.Hex("Msg");
    EXPECT_EQ(eng->SSASignatureVerification(pub, TBytes(msg.data(), msg.size()), TBytes(sig.data(), sig.size()), false,
                                            HashOf(b.SectionValue("mod"))),
              b.Get("Result")[0] == 'P')
        << b.Where();
    ++checked;
  });
  EXPECT_GE(checked, 100u);
}

// The one-time key's inverse: the blinded Euclid against Fermat's power and a a^-1 = 1,
// for the DSA orders and the P-256 and P-521 orders (4 and 9 units).
TEST(ScalarsModN, BlindedInverseMatchesFermat) {
  const uint64_t seed = TestSeed();
  std::printf("seed %llu\n", static_cast<unsigned long long>(seed));
  std::mt19937_64 rng(seed);
  std::vector<DSI> orders;
  for (const tDom& d : Domains()) orders.push_back(d.q);
  orders.push_back(Hex("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551"));
  orders.push_back(Hex("1FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFA51868783BF2F966B7FCC0148F709A5D03BB5C9B"
                       "8899C47AEBB6FB71E91386409"));
  for (const DSI& n : orders) {
    dl::tModN m(n);
    std::vector<DSI> values = {Hex("1"), Hex("2"), n->AddInt32To(-1, false), n->AddInt32To(-2, false)};
    for (int i = 0; i < 20; ++i) values.push_back(Random(rng, n->MSB() - static_cast<unsigned>(rng() % 8))->AddInt32To(1, false));
    auto a = m.New(), x = m.New(), y = m.New(), t = m.New(), one = m.New();
    one[0] = 1;
    for (const DSI& v : values) {
      m.Load(a.data(), v);
      m.Inv(x.data(), a.data());
      m.InvBlinded(y.data(), a.data());
      EXPECT_EQ(HexOf(m.Store(y.data())), HexOf(m.Store(x.data()))) << HexOf(v);
      m.Mul(t.data(), a.data(), y.data());
      EXPECT_EQ(t, one) << HexOf(v);
    }
    // 0 has no inverse: 0, as Fermat's power gives.
    auto z = m.New();
    m.InvBlinded(y.data(), z.data());
    EXPECT_EQ(y, z);
  }
}
