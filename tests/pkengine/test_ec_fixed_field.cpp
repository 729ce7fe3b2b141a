// The field arithmetic of the fixed curve backends: the MULX/ADX products, squares, sums
// and differences (P-192 to P-384) against the portable code and against libcrypto's BN_mod_mul, over
// edge values (0, 1, p - 1, p - 2, words of all ones or zeros, single words) and random
// ones, and the inverses against a^(p - 2).
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <cstdio>
#include <random>
#include <vector>

#include "TestSupport.h"
#include "cpu.h"
#include "vqECFixedImpl.h"

using namespace vq;
using namespace vq::ecfixed::detail;

namespace {

template <size_t N>
BIGNUM* ToBN(const tFe<N>& a) {
  uint8_t be[8 * N];
  for (size_t i = 0; i < 8 * N; ++i) be[8 * N - 1 - i] = static_cast<uint8_t>(a.v[i / 8] >> (8 * (i % 8)));
  return BN_bin2bn(be, static_cast<int>(sizeof be), nullptr);
}

// A value below p: random, or one of the edge shapes by aKind.
template <class F>
typename F::Fe Sample(std::mt19937_64& g, unsigned aKind) {
  typename F::Fe a{};
  switch (aKind % 8) {
    case 0: break;
    case 1: a.v[0] = 1; break;
    case 2: a = F::PMinus(1); break;
    case 3: a = F::PMinus(2 + (g() & 0xff)); break;
    case 4:
      for (auto& w : a.v) w = (g() & 1) ? ~uint64_t{0} : 0;
      break;
    case 5: a.v[g() % F::N] = g(); break;
    default:
      for (auto& w : a.v) w = g();
  }
  typename F::Fe r{};
  F::Canon(r, a);
  return r;
}

// The ADX instantiation A against the portable one P and against BN: a b R^-1 R = a b.
template <class A, class P>
void CheckField(const char* aName, uint64_t aSeed) {
  using FA = tField<A>;
  using FP = tField<P>;
  static_assert(FA::N == FP::N);
  constexpr size_t N = FA::N;
  std::mt19937_64 g(aSeed);
  BN_CTX* ctx = BN_CTX_new();
  BIGNUM* p = ToBN<N>(FA::P);
  BIGNUM* rr = BN_new();  // R mod p
  BN_one(rr);
  BN_lshift(rr, rr, static_cast<int>(64 * N));
  BN_mod(rr, rr, p, ctx);
  int bad = 0;
  for (int i = 0; i < 4000 && bad < 5; ++i) {
    const typename FA::Fe a = Sample<FA>(g, static_cast<unsigned>(i)), b = Sample<FA>(g, static_cast<unsigned>(i / 8));
    typename FA::Fe m{}, s{}, mp{}, sp{}, alias = a;
    FA::Mul(m, a, b);
    FA::Sqr(s, a);
    FP::Mul(mp, a, b);
    FP::Mul(sp, a, a);
    FA::Sqr(alias, alias);
    typename FA::Fe sa{}, sb{}, da{}, db{}, alias2 = a;
    FA::Add(sa, a, b);
    FP::Add(sb, a, b);
    FA::Sub(da, a, b);
    FP::Sub(db, a, b);
    FA::Sub(alias2, alias2, b);
    const bool same = FA::EqualVartime(m, mp) && FA::EqualVartime(s, sp) && FA::EqualVartime(alias, sp) &&
                      FA::EqualVartime(sa, sb) && FA::EqualVartime(da, db) && FA::EqualVartime(alias2, db);
    BIGNUM *ba = ToBN<N>(a), *bb = ToBN<N>(b), *bm = ToBN<N>(m), *bs = ToBN<N>(s), *want = BN_new(), *got = BN_new();
    BN_mod_mul(want, ba, bb, p, ctx);
    BN_mod_mul(got, bm, rr, p, ctx);
    bool ok = BN_cmp(want, got) == 0 && BN_cmp(bm, p) < 0;
    BN_mod_mul(want, ba, ba, p, ctx);
    BN_mod_mul(got, bs, rr, p, ctx);
    ok = ok && BN_cmp(want, got) == 0 && BN_cmp(bs, p) < 0;
    if (!same || !ok) {
      ++bad;
      ADD_FAILURE() << aName << " product, square, sum or difference differs, case " << i << " seed " << aSeed;
    }
    for (BIGNUM* x : {ba, bb, bm, bs, want, got}) BN_free(x);
  }
  // Inverses: a a^-1 = 1 (Montgomery one) on both paths, and 0 maps to 0.
  for (int i = 0; i < 40; ++i) {
    const typename FA::Fe a = Sample<FA>(g, static_cast<unsigned>(i) | 6);
    typename FA::Fe x{}, y{}, one{};
    FA::Inv(x, a);
    FP::Inv(y, a);
    FA::Mul(one, x, a);
    EXPECT_TRUE(FA::EqualVartime(x, y) && FA::EqualVartime(one, FA::kOne)) << aName << " inverse, case " << i;
  }
  typename FA::Fe z{}, zi{};
  FA::Inv(zi, z);
  EXPECT_TRUE(FA::EqualVartime(zi, z)) << aName;
  BN_free(rr);
  BN_free(p);
  BN_CTX_free(ctx);
}

TEST(ECFixedField, AdxProductsMatchPortableAndLibcrypto) {
#if VQ_EC_ADX_ASM
  const tCpuFeatures& f = CpuFeatures();
  if (!f.ADX || !f.BMI2) GTEST_SKIP() << "no MULX/ADX on this processor";
  const uint64_t seed = std::random_device{}();
  std::printf("seed %llu\n", static_cast<unsigned long long>(seed));
  CheckField<tP192Adx, tP192>("P-192", seed);
  CheckField<tP224Adx, tP224>("P-224", seed + 1);
  CheckField<tP256Adx, tP256>("P-256", seed + 2);
  CheckField<tP384Adx, tP384>("P-384", seed + 3);
#else
  GTEST_SKIP() << "no MULX/ADX assembly in this build";
#endif
}

// P-384's IFMA field (eight 48-bit limbs, redundant) against BN_mod_mul / BN_mod_add /
// BN_mod_sub: values 0, 1, p - 1, p, 2^384 - 1 and random ones in plain limbs, limbs at each
// operation's largest admitted input (product 2^52 - 1, square 2^51 - 1, sum and difference
// 2^60 - 1), at the largest normal limb, single limbs, random limbs under each bound, and
// results fed back as inputs; every result's limbs stay normal.
BIGNUM* LimbsToBN(const uint64_t* l) {
  BIGNUM* r = BN_new();
  BN_zero(r);
  BIGNUM* t = BN_new();
  for (size_t k = 8; k-- > 0;) {
    BN_lshift(r, r, 48);
    BN_set_word(t, l[k]);
    BN_add(r, r, t);
  }
  BN_free(t);
  return r;
}

TEST(ECFixedField, P384IfmaMatchesLibcrypto) {
  uint64_t probe[8] = {}, out[8];
  if (!P384IfmaFieldOp(0, probe, probe, out)) GTEST_SKIP() << "no AVX-512 IFMA on this processor";
  const uint64_t seed = vqtest::TestSeed() + 19;
  std::printf("seed %llu\n", static_cast<unsigned long long>(seed));
  std::mt19937_64 g(seed);
  BN_CTX* ctx = BN_CTX_new();
  BIGNUM* p = ToBN<6>(tField<tP384>::P);
  constexpr uint64_t kM48 = (uint64_t{1} << 48) - 1, kNormal = (uint64_t{1} << 49) + (uint64_t{1} << 46) + (uint64_t{1} << 33);
  // The bound on the inputs of each operation (limbs below it).
  const uint64_t kBound[4] = {uint64_t{1} << 52, uint64_t{1} << 51, uint64_t{1} << 60, uint64_t{1} << 60};
  const char* kName[4] = {"product", "square", "sum", "difference"};
  auto plain = [&](uint64_t* l, const BIGNUM* v) {
    uint8_t le[48];
    BN_bn2lebinpad(v, le, 48);
    for (size_t k = 0; k < 8; ++k) {
      uint64_t x = 0;
      for (size_t b = 0; b < 6; ++b) x |= uint64_t{le[6 * k + b]} << (8 * b);
      l[k] = x;
    }
  };
  std::vector<std::vector<uint64_t>> plains;
  {
    BIGNUM* t = BN_new();
    auto keep = [&](const BIGNUM* v) {
      std::vector<uint64_t> l(8);
      plain(l.data(), v);
      plains.push_back(l);
    };
    BN_zero(t), keep(t);
    BN_one(t), keep(t);
    BN_copy(t, p), keep(t);
    BN_sub(t, p, BN_value_one()), keep(t);
    BN_zero(t), BN_set_bit(t, 384), BN_sub(t, t, BN_value_one()), keep(t);  // 2^384 - 1
    for (int i = 0; i < 8; ++i) BN_rand(t, 384, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY), keep(t);
    BN_free(t);
  }
  // A sample under the bound: a plain value, every limb at the bound - 1 or at the largest
  // normal limb, one limb set, random limbs, or limbs at 0 / the bound - 1 at random.
  auto sample = [&](uint64_t* l, unsigned aKind, uint64_t aBound) {
    for (size_t k = 0; k < 8; ++k) l[k] = 0;
    switch (aKind % 7) {
      case 0: {
        const auto& v = plains[g() % plains.size()];
        for (size_t k = 0; k < 8; ++k) l[k] = v[k];
        break;
      }
      case 1:
        for (size_t k = 0; k < 8; ++k) l[k] = aBound - 1;
        break;
      case 2:
        for (size_t k = 0; k < 8; ++k) l[k] = kNormal - 1;
        break;
      case 3: l[g() % 8] = g() % aBound; break;
      case 4:
        for (size_t k = 0; k < 8; ++k) l[k] = g() % aBound;
        break;
      case 5:
        for (size_t k = 0; k < 8; ++k) l[k] = (g() & 1) ? aBound - 1 : 0;
        break;
      default:
        for (size_t k = 0; k < 8; ++k) l[k] = g() & kM48;
    }
  };
  int bad = 0;
  uint64_t carried[8] = {};
  for (int i = 0; i < 20000 && bad < 5; ++i) {
    const int op = i % 4;
    uint64_t a[8], b[8], r[8];
    sample(a, static_cast<unsigned>(i / 4), kBound[op]);
    sample(b, static_cast<unsigned>(i / 28), kBound[op]);
    if (i % 3 == 0)  // the last result as an input
      for (size_t k = 0; k < 8; ++k) a[k] = carried[k];
    ASSERT_TRUE(P384IfmaFieldOp(op, a, b, r));
    BIGNUM *ba = LimbsToBN(a), *bb = LimbsToBN(b), *br = LimbsToBN(r), *want = BN_new(), *got = BN_new();
    switch (op) {
      case 0: BN_mod_mul(want, ba, bb, p, ctx); break;
      case 1: BN_mod_mul(want, ba, ba, p, ctx); break;
      case 2: BN_mod_add(want, ba, bb, p, ctx); break;
      default: BN_mod_sub(want, ba, bb, p, ctx);
    }
    BN_nnmod(got, br, p, ctx);
    bool normal = true;
    for (size_t k = 0; k < 8; ++k) normal = normal && r[k] < kNormal;
    if (BN_cmp(want, got) != 0 || !normal) {
      ++bad;
      char* ha = BN_bn2hex(ba);
      char* hb = BN_bn2hex(bb);
      ADD_FAILURE() << kName[op] << " differs or leaves the normal form, case " << i << ": a = " << ha
                    << " b = " << hb;
      OPENSSL_free(ha);
      OPENSSL_free(hb);
    }
    for (BIGNUM* x : {ba, bb, br, want, got}) BN_free(x);
    for (size_t k = 0; k < 8; ++k) carried[k] = r[k];
  }
  BN_free(p);
  BN_CTX_free(ctx);
}

}  // namespace
