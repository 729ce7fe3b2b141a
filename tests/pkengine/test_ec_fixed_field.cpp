// The field arithmetic of the fixed curve backends: the MULX/ADX products, squares, sums
// and differences (P-192 to P-384) against the portable code and against libcrypto's BN_mod_mul, over
// edge values (0, 1, p - 1, p - 2, words of all ones or zeros, single words) and random
// ones, and the inverses against a^(p - 2).
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <cstdio>
#include <random>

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

}  // namespace
