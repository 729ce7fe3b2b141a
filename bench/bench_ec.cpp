// Scalar multiplication k G on the NIST curves through the generic fixed-length ladder,
// beside libcrypto's EC_POINT_mul in the same binary.
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <cstring>
#include <string>

#include "vqNISTCurves.h"

namespace {

struct tCase {
  const char* fName;
  int fNid;
};

const tCase kCases[] = {{"P-256", NID_X9_62_prime256v1}, {"P-384", NID_secp384r1}, {"P-521", NID_secp521r1}};

void BenchVq(benchmark::State& st, const char* aName) {
  vq::ec::tLoadedCurve l;
  if (!vq::ec::LoadNamedCurve(*vq::ec::FindNISTCurve(aName), l)) {
    st.SkipWithError("curve");
    return;
  }
  const size_t n = l.fCurve.Units();
  vq::ec::tUnit k[vq::ec::kMaxUnits] = {}, x[vq::ec::kMaxUnits], y[vq::ec::kMaxUnits];
  for (size_t i = 0; i < n; ++i) k[i] = l.fN[i] - 0x1234567u * (i + 1);
  k[n - 1] >>= 1;
  for (auto _ : st) {
    benchmark::DoNotOptimize(l.fCurve.MulFixed(x, y, l.fGx, l.fGy, k, n, l.fNBits));
  }
}

void BenchOpenSSL(benchmark::State& st, int aNid) {
  EC_GROUP* g = EC_GROUP_new_by_curve_name(aNid);
  EC_POINT* r = EC_POINT_new(g);
  BIGNUM* k = BN_new();
  BN_copy(k, EC_GROUP_get0_order(g));
  BN_rshift1(k, k);
  BN_sub_word(k, 0x1234567u);
  BN_CTX* ctx = BN_CTX_new();
  for (auto _ : st) {
    EC_POINT_mul(g, r, k, nullptr, nullptr, ctx);
    benchmark::DoNotOptimize(r);
  }
  BN_CTX_free(ctx);
  BN_free(k);
  EC_POINT_free(r);
  EC_GROUP_free(g);
}

const bool kRegistered = [] {
  for (const auto& c : kCases) {
    const std::string size = std::string(c.fName).substr(2);
    benchmark::RegisterBenchmark(("ec/kG/vq/" + size).c_str(), BenchVq, c.fName);
    benchmark::RegisterBenchmark(("ec/kG/openssl/" + size).c_str(), BenchOpenSSL, c.fNid);
  }
  return true;
}();

}  // namespace
