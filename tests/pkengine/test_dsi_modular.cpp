// Modular arithmetic and number theory against GMP: exponentiation for moduli of 1 to 40
// words and up to 4096 bits (odd and even), window-boundary exponents, negative bases and
// exponents, the fixed-time operations, inverses, GCD/LCM, Jacobi, square roots. The
// seed is printed; set VQ_TEST_SEED to replay a failure.
#include <algorithm>
#include <gmp.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "cpu.h"
#include "Veldrin.DSI.Arith.Internal.h"
#include "vqMontIFMA.h"

using namespace vq;

namespace {

struct Mpz {
  mpz_t v;
  Mpz() { mpz_init(v); }
  explicit Mpz(const char* aHex) { mpz_init_set_str(v, aHex, 16); }
  ~Mpz() { mpz_clear(v); }
  Mpz(const Mpz&) = delete;
  std::string Hex() const {
    char* s = mpz_get_str(nullptr, 16, v);
    std::string r(s);
    free(s);
    return r;
  }
};

DSI FromMpz(const Mpz& a, uint32_t aExtraWords = 0) {
  const size_t words = (mpz_sizeinbase(a.v, 2) + 31) / 32 + aExtraWords;
  DSI r;
  GetDSIPool()->NewLocal(static_cast<Cardinal>(words), r);
  size_t cnt = 0;
  mpz_export(GetDSIntData(r), &cnt, -1, 4, 0, 0, a.v);
  r->SetSign(mpz_sgn(a.v));
  return r;
}

void ToMpz(const DSI& a, Mpz& out) {
  mpz_import(out.v, a->GetSize() + 2, -1, 4, 0, 0, GetDSIntData(a));
  if (a->GetSign() < 0) mpz_neg(out.v, out.v);
}

std::string Str(const DSI& a) {
  Mpz m;
  ToMpz(a, m);
  return m.Hex();
}

DSI Num(const char* aDec) {
  DSI r;
  GetDSIPool()->FromBase10(aDec, r, true);
  return r;
}

class Rng {
 public:
  explicit Rng(uint64_t aSeed) { gmp_randinit_mt(fState), gmp_randseed_ui(fState, aSeed); fGen.seed(aSeed); }
  ~Rng() { gmp_randclear(fState); }
  void Bits(Mpz& out, size_t aBits) {
    mpz_urandomb(out.v, fState, aBits);
    if (aBits && fGen() % 2) mpz_setbit(out.v, aBits - 1);
  }
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(fGen() % n); }

 private:
  gmp_randstate_t fState;
  std::mt19937_64 fGen;
};

void ExpectEq(const DSI& got, const Mpz& want, const std::string& ctx) {
  ASSERT_TRUE(got) << ctx;
  Mpz g;
  ToMpz(got, g);
  ASSERT_EQ(mpz_cmp(g.v, want.v), 0) << ctx << "\n got  " << g.Hex() << "\n want " << want.Hex();
}

}  // namespace

TEST(Modular, WorkingLength) {
  const uint32_t want[][2] = {{1, 4}, {4, 4}, {5, 6}, {6, 6}, {7, 8}, {9, 12}, {13, 16}, {17, 17},
                              {18, 24}, {25, 32}, {33, 48}, {49, 64}, {65, 96}, {97, 128}};
  for (auto& w : want) EXPECT_EQ(dsi::WorkingLength(w[0]), w[1]) << w[0];
  // The result carries it: a 96-bit modulus (3 words) gives 4 words, 160 bits 6, 224 bits 8.
  for (auto [bits, words] : {std::pair{96u, 4u}, {160u, 6u}, {224u, 8u}, {2048u, 64u}}) {
    Mpz m;
    mpz_setbit(m.v, bits - 1);
    mpz_add_ui(m.v, m.v, 1);
    DSI r = FromMpz(m)->AddInt32To(-5, true)->ExpModTo(Num("65537"), FromMpz(m), true);
    EXPECT_EQ(r->GetSize(), words) << bits;
  }
}

TEST(Modular, ExpModAgainstGMP) {
  const uint64_t seed = vqtest::TestSeed();
  std::printf("VQ_TEST_SEED=%llu\n", static_cast<unsigned long long>(seed));
  Rng g(seed);
  const size_t boundaries[] = {1, 2, 18, 19, 48, 49, 64, 65, 160, 161, 480, 481, 1344, 1345, 3584, 3585};
  auto check = [&](size_t mbits, size_t ebits, bool odd, const std::string& tag) {
    Mpz m, x, e, want;
    do {
      g.Bits(m, mbits);
      mpz_setbit(m.v, mbits - 1);
      if (odd) mpz_setbit(m.v, 0);
      else mpz_clrbit(m.v, 0);
    } while (mpz_cmp_ui(m.v, 1) <= 0 && mbits > 1);
    g.Bits(x, mbits + g.Below(70));
    if (g.Below(3) == 0) mpz_neg(x.v, x.v);
    g.Bits(e, ebits);
    mpz_powm(want.v, x.v, e.v, m.v);
    const bool local = g.Below(2);
    const std::string ctx = tag + " m=" + m.Hex() + " x=" + x.Hex() + " e=" + e.Hex();
    ExpectEq(FromMpz(x, g.Below(3))->ExpModTo(FromMpz(e), FromMpz(m), local), want, ctx);
  };
  for (size_t words = 1; words <= 40; ++words)
    for (int r = 0; r < 3; ++r) {
      check(32 * words - g.Below(32), 1 + g.Below(32 * words + 100), true, "odd");
      // An even modulus needs two bits at least: a one-bit one would be 0.
      check(std::max<size_t>(2, 32 * words - g.Below(32)), 1 + g.Below(200), false, "even");
    }
  for (size_t eb : boundaries) check(521, eb, true, "window");
  for (size_t mb : {1024, 2048, 3072, 4096}) {
    check(mb, mb, true, "full");
    check(mb, mb, false, "full-even");
  }
  // Moduli whose length is a multiple of 64 and one that is not.
  for (size_t mb : {128, 127, 1024, 1023}) check(mb, mb, true, "mod64");
}

// The processor paths of the exponentiation: the 52-bit IFMA kernel where the processor
// has it, the MULX/ADX rows without it, and the portable code.
struct tExpPath {
  const char* name;
  bool portable, noIfma;
};
const tExpPath kExpPaths[] = {{"native", false, false}, {"no-ifma", false, true}, {"portable", true, false}};

void SelectExpPath(const tExpPath& aPath) {
  ForcePortable(aPath.portable);
  tCpuFeatures off;
  off.AVX512IFMA = aPath.noIfma;
  MaskCpuFeatures(off);
}

// The limbs of the 52-bit kernel for a modulus of this many units.
size_t Limbs52(size_t aUnits) { return aUnits == 16 ? 20 : aUnits == 24 ? 30 : 40; }

// Bases that reach the kernels' edges: 0, 1, m - 1, 2^(64 n) mod m and 2^(52 L) mod m (the
// two Montgomery units), random ones.
void EdgeBase(Rng& g, int aCase, const Mpz& m, size_t aUnits, Mpz& x) {
  switch (aCase) {
    case 0: mpz_set_ui(x.v, 0); break;
    case 1: mpz_set_ui(x.v, 1); break;
    case 2: mpz_sub_ui(x.v, m.v, 1); break;
    case 3: mpz_set_ui(x.v, 0), mpz_setbit(x.v, 64 * aUnits), mpz_mod(x.v, x.v, m.v); break;
    case 4: mpz_set_ui(x.v, 0), mpz_setbit(x.v, 52 * Limbs52(aUnits)), mpz_mod(x.v, x.v, m.v); break;
    default: g.Bits(x, mpz_sizeinbase(m.v, 2) - 1);
  }
}

// Exponents: random of about the modulus' length, 1, 0 and m - 1.
void EdgeExponent(Rng& g, int aCase, const Mpz& m, Mpz& e) {
  const size_t mbits = mpz_sizeinbase(m.v, 2);
  switch (aCase) {
    case 0: mpz_set_ui(e.v, 1); break;
    case 1: mpz_set_ui(e.v, 0); break;
    case 2: mpz_sub_ui(e.v, m.v, 1); break;
    default: g.Bits(e, mbits - g.Below(80));
  }
}

// aBody(rng, path, units) on every processor path for 16, 24 and 32 units; the seed is
// the test seed plus aSeedOffset.
template <class tBody>
void OnEveryPath(uint64_t aSeedOffset, tBody aBody) {
  const uint64_t seed = vqtest::TestSeed() + aSeedOffset;
  std::printf("VQ_TEST_SEED=%llu (+%llu)\n", static_cast<unsigned long long>(seed),
              static_cast<unsigned long long>(aSeedOffset));
  Rng g(seed);
  for (const tExpPath& path : kExpPaths) {
    SelectExpPath(path);
    for (size_t units : {16, 24, 32}) aBody(g, path, units);
  }
  SelectExpPath(kExpPaths[0]);
}

void OddModulus(Rng& g, size_t aBits, Mpz& m) {
  g.Bits(m, aBits);
  mpz_setbit(m.v, aBits - 1);
  mpz_setbit(m.v, 0);
}

// The specialised products of 16, 24 and 32 units (the CRT halves of RSA-2048, 3072 and
// 4096) on every processor path: secret exponents scanned over a fixed length longer than
// their own, public ones, the bases and exponents at the kernels' edges, a base above m.
TEST(Modular, ExpModFixedLengthsAgainstGMP) {
  OnEveryPath(5, [](Rng& g, const tExpPath& path, size_t units) {
    for (size_t mbits : {64 * units, 64 * units - 1, 64 * units - 63})
      for (int r = 0; r < 8; ++r) {
        Mpz m, x, e, want;
        OddModulus(g, mbits, m);
        EdgeBase(g, r, m, units, x);
        if (r == 6) mpz_addmul_ui(x.v, m.v, 1 + g.Below(1000));  // not below m: reduced first
        EdgeExponent(g, r < 5 ? 3 : r - 5, m, e);
        const std::string ctx = std::string(path.name) + " bits=" + std::to_string(mbits) + " m=" + m.Hex() +
                                " x=" + x.Hex() + " e=" + e.Hex();
        mpz_powm(want.v, x.v, e.v, m.v);
        auto r2 = dsi::MontR2(FromMpz(m));
        ExpectEq(dsi::ExpModSecret(FromMpz(x), FromMpz(e), FromMpz(m), static_cast<unsigned>(mbits + 7), true,
                                   r2.get()),
                 want, ctx + " secret");
        ExpectEq(dsi::ExpModSecret(FromMpz(x), FromMpz(e), FromMpz(m), static_cast<unsigned>(mbits), false, nullptr),
                 want, ctx + " secret, no R^2");
        Mpz pub;
        mpz_set_ui(pub.v, 65537);
        mpz_powm(want.v, x.v, pub.v, m.v);
        ExpectEq(FromMpz(x)->ExpModTo(FromMpz(pub), FromMpz(m), true), want, ctx + " public");
      }
  });
}

// The CRT's two exponentiations at once (interleaved on the IFMA kernel, one after the
// other elsewhere): both results against GMP, and the same length and sign as
// ExpModSecret's; halves of different lengths and unreduced bases take the single path.
TEST(Modular, ExpModSecretPairAgainstGMP) {
  OnEveryPath(6, [](Rng& g, const tExpPath& path, size_t units) {
    for (int r = 0; r < 10; ++r) {
      const size_t bits1 = 64 * units - (r % 3 == 2 ? g.Below(63) : 0);
      // Case 7: the second half one unit shorter; 8: a first base not below its modulus.
      const size_t bits2 = r == 7 ? bits1 - 64 : 64 * units - (r % 2 ? 1 : 0);
      Mpz m[2], x[2], e[2], want[2];
      OddModulus(g, bits1, m[0]);
      OddModulus(g, bits2, m[1]);
      for (int k = 0; k < 2; ++k) {
        EdgeBase(g, (r + 3 * k) % 6, m[k], units, x[k]);
        EdgeExponent(g, r < 6 ? 3 : (r + k) % 3, m[k], e[k]);
      }
      if (r == 8) mpz_add(x[0].v, x[0].v, m[0].v);
      const unsigned scan = static_cast<unsigned>(32 * ((std::max(bits1, bits2) + 31) / 32));
      std::shared_ptr<const dsi::tMontR2> r2[2];
      DSI out[2];
      for (int k = 0; k < 2; ++k) {
        mpz_powm(want[k].v, x[k].v, e[k].v, m[k].v);
        if (r % 4 != 3) r2[k] = dsi::MontR2(FromMpz(m[k]));
      }
      dsi::ExpModSecretPair({FromMpz(x[0]), FromMpz(e[0]), FromMpz(m[0]), r2[0].get()},
                            {FromMpz(x[1]), FromMpz(e[1]), FromMpz(m[1]), r2[1].get()}, scan, out[0], out[1]);
      for (int k = 0; k < 2; ++k) {
        const std::string ctx = std::string(path.name) + " case=" + std::to_string(r) + " half=" +
                                std::to_string(k) + " m=" + m[k].Hex() + " x=" + x[k].Hex() + " e=" + e[k].Hex();
        ExpectEq(out[k], want[k], ctx);
        const DSI single = dsi::ExpModSecret(FromMpz(x[k]), FromMpz(e[k]), FromMpz(m[k]), scan, true, r2[k].get());
        EXPECT_EQ(out[k]->GetSize(), single->GetSize()) << ctx;
        EXPECT_EQ(out[k]->GetSign(), single->GetSign()) << ctx;
      }
    }
  });
}

// The IFMA kernel's normalisation of its lanes, on patterns random data almost never
// shows: carries that run through chains of all-ones limbs, lanes that overflow by their
// neighbour's excess. The value must be kept and every limb end below 2^52.
TEST(Modular, IfmaNormalisationCarries) {
  if (!mont52::Available(16)) GTEST_SKIP() << "no AVX-512 IFMA";
  const uint64_t seed = vqtest::TestSeed() + 7;
  std::printf("VQ_TEST_SEED=%llu (+7)\n", static_cast<unsigned long long>(seed));
  Rng g(seed);
  const uint64_t kM = (uint64_t{1} << 52) - 1;
  for (size_t units : {16, 24, 32}) {
    const size_t lanes = mont52::LaneCount(units), limbs = Limbs52(units);
    for (int trial = 0; trial < 300; ++trial) {
      std::vector<uint64_t> v(lanes, 0);
      uint64_t prevHi = 0;
      for (size_t j = 0; j < limbs; ++j) {
        const bool top = j + 1 == limbs;
        const uint64_t hi = top ? 0 : g.Below(trial % 2 ? 256 : 2);
        uint64_t t;  // the lane after its neighbour's excess came in
        const uint32_t kind = top ? 2 : g.Below(3);
        if (kind == 0) t = kM;  // passes a carry on
        else if (kind == 1 && prevHi) t = kM + 1 + g.Below(static_cast<uint32_t>(prevHi));  // makes one
        else t = prevHi + ((uint64_t{g.Below(1u << 30)} << 21) | g.Below(1u << 21)) % (top ? (kM >> 2) : kM - prevHi);
        v[j] = (hi << 52) | (t - prevHi);
        prevHi = hi;
      }
      auto value = [&](Mpz& out) {
        for (size_t j = limbs; j-- > 0;) {
          mpz_mul_2exp(out.v, out.v, 52);
          mpz_add_ui(out.v, out.v, v[j]);
        }
      };
      Mpz want, got;
      value(want);
      mont52::NormaliseForTest(v.data(), units);
      for (size_t j = 0; j < lanes; ++j) ASSERT_LE(v[j], j < limbs ? kM : 0) << units << " lane " << j;
      value(got);
      ASSERT_EQ(mpz_cmp(got.v, want.v), 0) << units << " trial " << trial << "\n got  " << got.Hex() << "\n want "
                                           << want.Hex();
    }
  }
}

TEST(Modular, ExpModEdges) {
  const DSI m7 = Num("7"), one = Num("1"), zero = Num("0");
  EXPECT_EQ(Str(Num("3")->ExpModTo(zero, m7, true)), "1");
  EXPECT_EQ(Str(Num("3")->ExpModTo(zero, one, true)), "0");  // e = 0, m = 1
  EXPECT_EQ(Str(Num("3")->ExpModTo(Num("5"), one, true)), "0");
  EXPECT_EQ(Str(zero->ExpModTo(Num("5"), m7, true)), "0");
  // Negative exponent: the inverse of self^|e|; 0 when not invertible.
  EXPECT_EQ(Str(Num("3")->ExpModTo(Num("-1"), m7, true)), "5");
  EXPECT_EQ(Str(Num("3")->ExpModTo(Num("-2"), m7, true)), "4");  // 9^-1 = 2^-1 = 4
  EXPECT_EQ(Str(Num("6")->ExpModTo(Num("-1"), Num("9"), true)), "0");
  EXPECT_EQ(Str(Num("-3")->ExpModTo(Num("3"), m7, true)), "1");  // -27 mod 7
  // Pow2 / PowB: m = 1 and e = 0 answer 0.
  EXPECT_EQ(Str(zero->Pow2ModTo(one, true)), "0");
  EXPECT_EQ(Str(zero->PowBModTo(5, one, true)), "0");
  EXPECT_EQ(Str(zero->Pow2ModTo(m7, true)), "1");
  EXPECT_EQ(Str(Num("10")->Pow2ModTo(Num("1000"), true)), "18");  // 1024 mod 1000
  EXPECT_EQ(Str(Num("-1")->Pow2ModTo(m7, true)), "4");
  EXPECT_EQ(Str(Num("3")->PowBModTo(0, m7, true)), "0");
  EXPECT_EQ(Str(zero->PowBModTo(0, m7, true)), "1");
  EXPECT_EQ(Str(Num("5")->PowBModTo(1, m7, true)), "1");
  EXPECT_EQ(Str(Num("5")->PowBModTo(65521, Num("1000003"), true)), "6e149");  // 65521^5 mod 1000003
  EXPECT_EQ(Str(Num("-1")->PowBModTo(3, m7, true)), "5");
  // LargeShlMod: self 2^e mod m, negative e divides.
  EXPECT_EQ(Str(Num("3")->LargeShlModTo(Num("4"), Num("11"), true)), "4");   // 48 mod 11
  EXPECT_EQ(Str(Num("4")->LargeShlModTo(Num("-2"), Num("11"), true)), "1");  // 4 / 4
  // Into forms check the capacity.
  DSI small;
  GetDSIPool()->NewLocal(2, small);
  small->AddInt32Into(3);
  EXPECT_NO_THROW(small->ExpModInto(Num("5"), m7));
  EXPECT_EQ(Str(small), "5");
  Mpz big;
  mpz_setbit(big.v, 200);
  mpz_add_ui(big.v, big.v, 1);
  try {
    small->ExpModInto(Num("300"), FromMpz(big));
    FAIL();
  } catch (const eDSInteger& ex) {
    EXPECT_STREQ(ex.what(), "Overflow in ExpModInto");
  }
  EXPECT_THROW(Num("3")->ExpModTo(one, zero, true), eDSInteger);
}

TEST(Modular, SumsProductsShifts) {
  const uint64_t seed = vqtest::TestSeed() + 1;
  Rng g(seed);
  for (int i = 0; i < 300; ++i) {
    Mpz m, a, b, want;
    g.Bits(m, 1 + g.Below(700));
    if (mpz_sgn(m.v) == 0) mpz_set_ui(m.v, 3);
    g.Bits(a, g.Below(800));
    g.Bits(b, g.Below(800));
    if (g.Below(2)) mpz_neg(a.v, a.v);
    if (g.Below(2)) mpz_neg(b.v, b.v);
    const std::string ctx = "m=" + m.Hex() + " a=" + a.Hex() + " b=" + b.Hex();
    DSI A = FromMpz(a), B = FromMpz(b), M = FromMpz(m);
    mpz_add(want.v, a.v, b.v), mpz_mod(want.v, want.v, m.v);
    ExpectEq(A->AddModTo(B, M, true), want, "AddMod " + ctx);
    mpz_sub(want.v, a.v, b.v), mpz_mod(want.v, want.v, m.v);
    ExpectEq(A->SubModTo(B, M, false), want, "SubMod " + ctx);
    mpz_mul(want.v, a.v, b.v), mpz_mod(want.v, want.v, m.v);
    ExpectEq(A->MulModTo(B, M, true), want, "MulMod " + ctx);
    mpz_mul(want.v, a.v, a.v), mpz_mod(want.v, want.v, m.v);
    ExpectEq(A->SqrModTo(M, true), want, "SqrMod " + ctx);
    const unsigned sh = g.Below(300);
    mpz_mul_2exp(want.v, a.v, sh), mpz_mod(want.v, want.v, m.v);
    ExpectEq(A->ShlModTo(sh, M, true), want, "ShlMod " + ctx);
    // The cheap forms for operands in [0, m).
    Mpz ar, br;
    mpz_mod(ar.v, a.v, m.v), mpz_mod(br.v, b.v, m.v);
    DSI AR = FromMpz(ar, 1), BR = FromMpz(br, 1);
    mpz_add(want.v, ar.v, br.v), mpz_mod(want.v, want.v, m.v);
    ExpectEq(AR->AddModSubTo(BR, M, true), want, "AddModSub " + ctx);
    mpz_sub(want.v, ar.v, br.v), mpz_mod(want.v, want.v, m.v);
    ExpectEq(AR->SubModAddTo(BR, M, true), want, "SubModAdd " + ctx);
    DSI in = FromMpz(ar, 30);
    in->MulModInto(BR, M);
    mpz_mul(want.v, ar.v, br.v), mpz_mod(want.v, want.v, m.v);
    ExpectEq(in, want, "MulModInto " + ctx);
  }
}

TEST(Modular, FixedTimeOperations) {
  const uint64_t seed = vqtest::TestSeed() + 2;
  Rng g(seed);
  for (int i = 0; i < 60; ++i) {
    const uint32_t mw = 1 + g.Below(40);
    Mpz m, x, t, want;
    g.Bits(m, 32 * mw);
    mpz_setbit(m.v, 32 * mw - 1);
    const uint32_t len = mw + g.Below(40);
    g.Bits(x, 32 * len);
    DSI X = FromMpz(x, len - (mpz_sizeinbase(x.v, 2) + 31) / 32), M = FromMpz(m);
    mpz_mod(want.v, x.v, m.v);
    ExpectEq(X->FixedModTo(len, M, true), want, "FixedModTo");
    // FixedMulTo: the full product over len words.
    g.Bits(t, 32 * len);
    DSI T = FromMpz(t, len - (mpz_sizeinbase(t.v, 2) + 31) / 32);
    mpz_mul(want.v, x.v, t.v);
    DSI P = X->FixedMulTo(len, T, true);
    ExpectEq(P, want, "FixedMulTo");
    EXPECT_GE(P->GetSize(), 2 * len);
    // FixedSubModAddTo for operands below m.
    Mpz a, b;
    mpz_mod(a.v, x.v, m.v), mpz_mod(b.v, t.v, m.v);
    mpz_sub(want.v, a.v, b.v), mpz_mod(want.v, want.v, m.v);
    ExpectEq(FromMpz(a, mw)->FixedSubModAddTo(FromMpz(b, mw), M, true), want, "FixedSubModAddTo");
  }
  // Parameter checks.
  Mpz odd;
  mpz_setbit(odd.v, 31 * 32);
  mpz_add_ui(odd.v, odd.v, 1);
  try {
    Num("5")->FixedModTo(64, FromMpz(odd), true);
    FAIL();
  } catch (const eDSInteger& e) {
    EXPECT_STREQ(e.what(), "Illegal parameter in FixedModInto");
  }
  // term - self > m: still negative after adding m.
  const DSI m = Num("4294967311");  // 33 bits: not a multiple of 32
  EXPECT_THROW(Num("1")->FixedSubModAddTo(Num("2"), m, true), eDSInteger);
  Mpz m64;
  mpz_setbit(m64.v, 63);
  mpz_add_ui(m64.v, m64.v, 1);
  DSI M64 = FromMpz(m64, 2);
  try {
    Num("1")->FixedSubModAddTo(Num("18446744073709551615"), M64, true);
    FAIL();
  } catch (const eDSInteger& e) {
    EXPECT_STREQ(e.what(), "Overflow in FixedSubModAddTo: ModMSB = 64, TermMSB = 64, SelfMSB = 1");
  }
  EXPECT_EQ(Str(Num("1")->FixedSubModAddTo(Num("2"), M64, true)), "8000000000000000");
}

TEST(NumberTheory, InverseGcdLcm) {
  EXPECT_EQ(Str(Num("3")->InvModTo(Num("7"), true)), "5");
  EXPECT_EQ(Str(Num("-3")->InvModTo(Num("7"), true)), "2");
  EXPECT_EQ(Str(Num("0")->InvModTo(Num("7"), true)), "0");
  EXPECT_EQ(Str(Num("14")->InvModTo(Num("7"), true)), "0");
  EXPECT_EQ(Str(Num("5")->InvModTo(Num("1"), true)), "0");
  EXPECT_EQ(Str(Num("5")->InvModTo(Num("-7"), true)), "0");  // a non-positive modulus answers 0
  EXPECT_EQ(Str(Num("12")->GCDTo(Num("18"), true)), "6");
  EXPECT_EQ(Str(Num("12")->LCMTo(Num("18"), true)), "24");
  Mpz a, b;
  mpz_setbit(a.v, 100);
  mpz_setbit(b.v, 60);
  mpz_mul_ui(b.v, b.v, 3);
  EXPECT_EQ(Str(FromMpz(a)->GCDTo(FromMpz(b), true)), "1000000000000000");
  try {
    Num("0")->GCDTo(Num("5"), true);
    FAIL();
  } catch (const eDSIException& e) {
    EXPECT_STREQ(e.what(), "Invalid argument for GCDTo");
  }
  EXPECT_THROW(Num("-4")->LCMTo(Num("6"), true), eDSIException);
  EXPECT_EQ(Str(Num("10")->DivModTo(Num("3"), Num("7"), true)), "1");  // 10 * 5 mod 7
  const uint64_t seed = vqtest::TestSeed() + 3;
  Rng g(seed);
  for (int i = 0; i < 200; ++i) {
    Mpz x, y, m, want;
    g.Bits(x, 1 + g.Below(600));
    g.Bits(y, 1 + g.Below(600));
    g.Bits(m, 2 + g.Below(600));
    mpz_add_ui(x.v, x.v, 1), mpz_add_ui(y.v, y.v, 1), mpz_add_ui(m.v, m.v, 2);
    mpz_gcd(want.v, x.v, y.v);
    ExpectEq(FromMpz(x)->GCDTo(FromMpz(y), g.Below(2)), want, "gcd");
    mpz_lcm(want.v, x.v, y.v);
    ExpectEq(FromMpz(x)->LCMTo(FromMpz(y), true), want, "lcm");
    if (!mpz_invert(want.v, x.v, m.v)) mpz_set_ui(want.v, 0);
    ExpectEq(FromMpz(x)->InvModTo(FromMpz(m), true), want, "inv x=" + x.Hex() + " m=" + m.Hex());
  }
  // Odd moduli take the binary method up to 4608 bits and Euclid above: both sides of the
  // limit, with x = 1, m - 1, above m and sharing a factor with m.
  for (int i = 0; i < 300; ++i) {
    Mpz x, m, want;
    const unsigned mbits = i % 10 == 0 ? 4500 + g.Below(300) : 2 + g.Below(1100);
    g.Bits(m, mbits);
    mpz_setbit(m.v, 0);
    mpz_add_ui(m.v, m.v, 2);
    switch (i % 5) {
      case 0: mpz_set_ui(x.v, 1); break;
      case 1: mpz_sub_ui(x.v, m.v, 1); break;
      case 2: g.Bits(x, mbits + 1 + g.Below(200)); break;
      case 3: {
        Mpz f;
        g.Bits(f, 1 + g.Below(64));
        mpz_setbit(f.v, 0);
        mpz_add_ui(f.v, f.v, 2);
        mpz_mul(m.v, m.v, f.v);
        g.Bits(x, mbits);
        mpz_mul(x.v, x.v, f.v);
        break;
      }
      default: g.Bits(x, 1 + g.Below(mbits)); break;
    }
    if (!mpz_invert(want.v, x.v, m.v)) mpz_set_ui(want.v, 0);
    ExpectEq(FromMpz(x)->InvModTo(FromMpz(m), true), want, "odd inv x=" + x.Hex() + " m=" + m.Hex());
  }
  // The fixed-time inverse modulo a prime (Fermat).
  Mpz p, x, want;
  mpz_set_str(p.v, "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff", 16);
  mpz_set_str(x.v, "123456789abcdef0123456789abcdef", 16);
  mpz_invert(want.v, x.v, p.v);
  ExpectEq(dsi::InvModPrimeFixed(FromMpz(x), FromMpz(p), true), want, "fermat");
}

TEST(NumberTheory, SymbolsSquaresRoots) {
  EXPECT_EQ(Num("2")->JacobiSymbol(Num("15")), 1);
  EXPECT_EQ(Num("5")->JacobiSymbol(Num("21")), 1);
  EXPECT_EQ(Num("6")->JacobiSymbol(Num("35")), -1);
  EXPECT_EQ(Num("35")->JacobiSymbol(Num("35")), 0);
  EXPECT_EQ(Num("36")->JacobiSymbol(Num("35")), 1);
  EXPECT_EQ(Num("-1")->JacobiSymbol(Num("7")), -1);
  try {
    Num("3")->JacobiSymbol(Num("16"));
    FAIL();
  } catch (const eDSIException& e) {
    EXPECT_STREQ(e.what(), "JacobiSymbol called with even aModulus");
  }
  EXPECT_THROW(Num("3")->JacobiSymbol(Num("-7")), eDSIException);
  EXPECT_THROW(Num("3")->JacobiSymbol(Num("0")), eDSIException);
  const uint64_t seed = vqtest::TestSeed() + 4;
  Rng g(seed);
  for (int i = 0; i < 300; ++i) {
    Mpz a, n;
    g.Bits(a, g.Below(300));
    if (g.Below(2)) mpz_neg(a.v, a.v);
    g.Bits(n, 1 + g.Below(300));
    mpz_setbit(n.v, 0);
    ASSERT_EQ(FromMpz(a)->JacobiSymbol(FromMpz(n)), mpz_jacobi(a.v, n.v)) << a.Hex() << " " << n.Hex();
  }
  EXPECT_EQ(Num("3")->LegendreSymbol(Num("7")), -1);
  EXPECT_EQ(Num("2")->LegendreSymbol(Num("7")), 1);
  EXPECT_EQ(Num("14")->LegendreSymbol(Num("7")), 0);
  try {
    Num("2")->LegendreSymbol(Num("15"));  // 2^7 mod 15 = 8
    FAIL();
  } catch (const eDSIException& e) {
    EXPECT_STREQ(e.what(), "LegendreSymbol: Illegal parameter. aPrime is not a prime");
  }
  // Perfect squares: 0 is one, negatives are not.
  for (const char* s : {"0", "1", "4", "1606938044258990275541962092341162602522202993782792835301376"})
    EXPECT_TRUE(Num(s)->IsPerfectSquare()) << s;
  for (const char* s : {"2", "3", "-4", "1606938044258990275541962092341162602522202993782792835301377",
                        "1606938044258990275541962092341162602522202993782792835301375"})
    EXPECT_FALSE(Num(s)->IsPerfectSquare()) << s;
  // Square roots for p = 3 mod 4 (the P-256 prime), 5 mod 8, 1 mod 8 (the P-224 prime).
  const char* primes[] = {"ffffffff00000001000000000000000000000000ffffffffffffffffffffffff", "65", "3d",
                          "ffffffffffffffffffffffffffffffff000000000000000000000001", "fffffffb", "29", "11"};
  for (const char* ph : primes) {
    Mpz p(ph);
    ASSERT_NE(mpz_probab_prime_p(p.v, 30), 0) << ph;
    DSI P = FromMpz(p);
    for (int i = 0; i < 30; ++i) {
      Mpz a, sq;
      g.Bits(a, mpz_sizeinbase(p.v, 2) + 8);
      const int leg = mpz_legendre(a.v, p.v);
      DSI r = FromMpz(a)->SqrtModPrimeTo(P, g.Below(2));
      if (leg == -1) {
        EXPECT_FALSE(r) << ph << " " << a.Hex();
        continue;
      }
      ASSERT_TRUE(r) << ph << " " << a.Hex();
      Mpz rr, want;
      ToMpz(r, rr);
      mpz_mul(sq.v, rr.v, rr.v), mpz_mod(sq.v, sq.v, p.v), mpz_mod(want.v, a.v, p.v);
      EXPECT_EQ(mpz_cmp(sq.v, want.v), 0) << ph << " " << a.Hex();
    }
    EXPECT_EQ(Str(FromMpz(p)->SqrtModPrimeTo(P, true)), "0");  // 0 mod p at once
  }
  try {
    Num("4")->SqrtModPrimeTo(Num("10"), true);
    FAIL();
  } catch (const eDSIException& e) {
    EXPECT_STREQ(e.what(), "SqrtModPrimeTo: An even integer cannot be a prime.");
  }
  DSI self = Num("2");
  DSI room;
  GetDSIPool()->NewLocal(4, room);
  room->AddInt32Into(2);
  EXPECT_EQ(room->SqrtModPrimeInto(Num("7")), room.get());
  EXPECT_EQ(Str(room), "4");  // 4^2 = 16 = 2 mod 7
  room->SetData(0, 3);
  EXPECT_EQ(room->SqrtModPrimeInto(Num("7")), nullptr);  // no root: self unchanged
  EXPECT_EQ(Str(room), "3");
}

TEST(NumberTheory, CRTCombine) {
  DSI r;
  std::vector<DSI> m{Num("3"), Num("5"), Num("7")}, a{Num("2"), Num("3"), Num("2")};
  ASSERT_TRUE(GetDSIPool()->CRTCombine(m, a, r, true));
  EXPECT_EQ(Str(r), "17");  // 23
  std::vector<DSI> m2{Num("4"), Num("6")}, a2{Num("1"), Num("3")};
  EXPECT_FALSE(GetDSIPool()->CRTCombine(m2, a2, r, true));
}
