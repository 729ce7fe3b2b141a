// Scalar multiplication k G, k P and u1 G + u2 P and point decoding with decompression on
// the NIST curves: the fixed-size backends (vq), the generic fixed-length ladder
// (vqgeneric, k G only) and libcrypto's EC_POINT_mul / EC_POINT_oct2point in the same
// binary, on the named curve (openssl) and, for P-384 and P-521, on the same curve built
// from explicit parameters (openssl_generic: OpenSSL's generic code, see BenchECGroups.h).
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <cstring>
#include <string>
#include <vector>

#include "BenchECGroups.h"
#include "vqECFixed.h"
#include "vqNISTCurves.h"

namespace {

// Times four point operations on three curves, with the library's fixed backends set beside
// libcrypto. A row of kCases ties a curve's name to libcrypto's number for it and to the backend's
// id, and most benchmarks receive a pointer to that row. Scalar and Point compute the inputs with
// libcrypto and hand them over as big-endian octets, so both sides start from the same values.
// Registration is a side effect of initializing kRegistered, which happens before main runs the
// benchmarks.
struct tCase {
  const char* fName;
  int fNid;
  vq::ecfixed::tCurveId fId;
};

// Registered benchmarks hold pointers to these rows, so the array must have static lifetime. Each
// name needs its two-character prefix, which registration cuts off, and must be one that
// FindNISTCurve knows.
const tCase kCases[] = {{"P-256", NID_X9_62_prime256v1, vq::ecfixed::tCurveId::P256},
                        {"P-384", NID_secp384r1, vq::ecfixed::tCurveId::P384},
                        {"P-521", NID_secp521r1, vq::ecfixed::tCurveId::P521}};

// The same scalar for every implementation: n / 2 - 0x1234567, as big-endian octets.
std::vector<uint8_t> Scalar(EC_GROUP* g, size_t aLen) {
  BIGNUM* k = BN_new();
  // The order belongs to the group, so it is copied before being changed.
  BN_copy(k, EC_GROUP_get0_order(g));
  BN_rshift1(k, k);
  BN_sub_word(k, 0x1234567u);
  std::vector<uint8_t> r(aLen);
  // Padding on the left keeps the length fixed. For P-521 the halved order has 520 bits, or 65
  // octets, and a zero octet in front fills the 66 of the field.
  BN_bn2binpad(k, r.data(), static_cast<int>(aLen));
  BN_free(k);
  return r;
}

// A public point W = 3 G, affine octets.
void Point(EC_GROUP* g, size_t aLen, std::vector<uint8_t>& x, std::vector<uint8_t>& y) {
  EC_POINT* p = EC_POINT_new(g);
  BIGNUM *k = BN_new(), *bx = BN_new(), *by = BN_new();
  BN_set_word(k, 3);
  // With a null point and multiplier, EC_POINT_mul computes k G alone, here 3 G.
  EC_POINT_mul(g, p, k, nullptr, nullptr, nullptr);
  EC_POINT_get_affine_coordinates(g, p, bx, by, nullptr);
  x.resize(aLen);
  y.resize(aLen);
  BN_bn2binpad(bx, x.data(), static_cast<int>(aLen));
  // The fixed length puts the lowest octet of y at index aLen - 1, where the decoding benchmarks
  // read its parity.
  BN_bn2binpad(by, y.data(), static_cast<int>(aLen));
  BN_free(k), BN_free(bx), BN_free(by);
  EC_POINT_free(p);
}

void BenchGeneric(benchmark::State& st, const char* aName) {
  vq::ec::tLoadedCurve l;
  if (!vq::ec::LoadNamedCurve(*vq::ec::FindNISTCurve(aName), l)) {
    st.SkipWithError("curve");
    return;
  }
  const size_t n = l.fCurve.Units();
  vq::ec::tUnit k[vq::ec::kMaxUnits] = {}, x[vq::ec::kMaxUnits], y[vq::ec::kMaxUnits];
  // This scalar is made unit by unit with no borrow carried between units, so it is not the number
  // that Scalar returns. Units from n upwards stay zero from the initializer.
  for (size_t i = 0; i < n; ++i) k[i] = l.fN[i] - 0x1234567u * (i + 1);
  k[n - 1] >>= 1;
  for (auto _ : st) {
    benchmark::DoNotOptimize(l.fCurve.MulFixed(x, y, l.fGx, l.fGy, k, n, l.fNBits));
  }
}

void BenchFixedG(benchmark::State& st, const tCase* c) {
  // The group serves only to derive the scalar; the timed call picks its curve by fId.
  EC_GROUP* g = EC_GROUP_new_by_curve_name(c->fNid);
  const size_t L = vq::ecfixed::FieldBytes(c->fId);
  const std::vector<uint8_t> k = Scalar(g, L);
  std::vector<uint8_t> x(L), y(L);
  vq::ecfixed::ScalarMulBase(c->fId, k.data(), L, x.data(), y.data());  // builds the table
  for (auto _ : st) benchmark::DoNotOptimize(vq::ecfixed::ScalarMulBase(c->fId, k.data(), L, x.data(), y.data()));
  EC_GROUP_free(g);
}

void BenchFixedP(benchmark::State& st, const tCase* c) {
  EC_GROUP* g = EC_GROUP_new_by_curve_name(c->fNid);
  const size_t L = vq::ecfixed::FieldBytes(c->fId);
  const std::vector<uint8_t> k = Scalar(g, L);
  std::vector<uint8_t> px, py, x(L), y(L);
  // A point other than G, so that this row measures multiplication of a point passed in by the
  // caller. Scalar, point and result all cross the timed call as octets.
  Point(g, L, px, py);
  for (auto _ : st)
    benchmark::DoNotOptimize(
        vq::ecfixed::ScalarMul(c->fId, k.data(), L, px.data(), py.data(), x.data(), y.data()));
  EC_GROUP_free(g);
}

// u1 G + u2 W with public scalars (verification): the variable-time double multiplication.
void BenchFixedDouble(benchmark::State& st, const tCase* c) {
  EC_GROUP* g = EC_GROUP_new_by_curve_name(c->fNid);
  const size_t L = vq::ecfixed::FieldBytes(c->fId);
  const std::vector<uint8_t> k = Scalar(g, L);
  std::vector<uint8_t> px, py, x(L), y(L), k2 = k;
  // Changing the low octet gives a second scalar that differs from k by less than 256, so it stays
  // close to n / 2 and below n. BenchOpenSSLDouble makes the same change.
  k2[L - 1] ^= 0x5a;
  Point(g, L, px, py);
  // An untimed first call, as in BenchFixedG, keeps one-time work out of the loop.
  vq::ecfixed::DoubleScalarMulVartime(c->fId, k.data(), L, k2.data(), L, px.data(), py.data(), x.data(), y.data());
  for (auto _ : st)
    benchmark::DoNotOptimize(vq::ecfixed::DoubleScalarMulVartime(c->fId, k.data(), L, k2.data(), L, px.data(),
                                                                 py.data(), x.data(), y.data()));
  EC_GROUP_free(g);
}

void BenchOpenSSLDouble(benchmark::State& st, const tCase* c, bool aGeneric) {
  EC_GROUP* g = vqbench::OsslGroup(c->fNid, aGeneric);
  EC_POINT* r = EC_POINT_new(g);
  EC_POINT* p = EC_POINT_new(g);
  const size_t L = vq::ecfixed::FieldBytes(c->fId);
  std::vector<uint8_t> kb = Scalar(g, L);
  // k must be read before the octet below changes, because k2 is made from the same buffer.
  BIGNUM* k = BN_bin2bn(kb.data(), static_cast<int>(L), nullptr);
  kb[L - 1] ^= 0x5a;
  BIGNUM* k2 = BN_bin2bn(kb.data(), static_cast<int>(L), nullptr);
  BIGNUM* three = BN_new();
  BN_set_word(three, 3);
  BN_CTX* ctx = BN_CTX_new();
  EC_POINT_mul(g, p, three, nullptr, nullptr, ctx);
  for (auto _ : st) {
    // Computes k G + k2 P: the first scalar goes with the generator, the second with p.
    EC_POINT_mul(g, r, k, p, k2, ctx);
    benchmark::DoNotOptimize(r);
  }
  BN_CTX_free(ctx);
  BN_free(k);
  BN_free(k2);
  BN_free(three);
  EC_POINT_free(p);
  EC_POINT_free(r);
  EC_GROUP_free(g);
}

void BenchFixedDecode(benchmark::State& st, const tCase* c) {
  EC_GROUP* g = EC_GROUP_new_by_curve_name(c->fNid);
  const size_t L = vq::ecfixed::FieldBytes(c->fId);
  std::vector<uint8_t> px, py, y(L);
  Point(g, L, px, py);
  // The octets are big-endian, so the lowest bit of the last one is the parity of y, which selects
  // between the two square roots.
  for (auto _ : st) benchmark::DoNotOptimize(vq::ecfixed::DecompressVartime(c->fId, px.data(), py[L - 1] & 1, y.data()));
  EC_GROUP_free(g);
}

void BenchOpenSSL(benchmark::State& st, const tCase* c, bool aBase, bool aGeneric) {
  EC_GROUP* g = vqbench::OsslGroup(c->fNid, aGeneric);
  EC_POINT* r = EC_POINT_new(g);
  EC_POINT* p = EC_POINT_new(g);
  const size_t L = vq::ecfixed::FieldBytes(c->fId);
  const std::vector<uint8_t> kb = Scalar(g, L);
  BIGNUM* k = BN_bin2bn(kb.data(), static_cast<int>(L), nullptr);
  BIGNUM* three = BN_new();
  BN_set_word(three, 3);
  BN_CTX* ctx = BN_CTX_new();
  EC_POINT_mul(g, p, three, nullptr, nullptr, ctx);
  // The result stays an EC_POINT and its affine coordinates are not asked for, whereas the fixed
  // backends return x and y as octets within the timed call.
  for (auto _ : st) {
    // The scalar's position chooses the operation: third argument for k G, last one for k P, with
    // null for the unused part.
    if (aBase) EC_POINT_mul(g, r, k, nullptr, nullptr, ctx);
    else EC_POINT_mul(g, r, nullptr, p, k, ctx);
    benchmark::DoNotOptimize(r);
  }
  BN_CTX_free(ctx);
  BN_free(k);
  BN_free(three);
  EC_POINT_free(p);
  EC_POINT_free(r);
  EC_GROUP_free(g);
}

void BenchOpenSSLDecode(benchmark::State& st, const tCase* c, bool aGeneric) {
  EC_GROUP* g = vqbench::OsslGroup(c->fNid, aGeneric);
  const size_t L = vq::ecfixed::FieldBytes(c->fId);
  std::vector<uint8_t> px, py;
  Point(g, L, px, py);
  std::vector<uint8_t> enc(1 + L);
  // The compressed form starts with 2 for even y and 3 for odd y, followed by x: 33 octets in
  // total for P-256.
  enc[0] = static_cast<uint8_t>(2 | (py[L - 1] & 1));
  std::memcpy(enc.data() + 1, px.data(), L);
  EC_POINT* p = EC_POINT_new(g);
  BN_CTX* ctx = BN_CTX_new();
  for (auto _ : st) benchmark::DoNotOptimize(EC_POINT_oct2point(g, p, enc.data(), enc.size(), ctx));
  BN_CTX_free(ctx);
  EC_POINT_free(p);
  EC_GROUP_free(g);
}

const bool kRegistered = [] {
  // c must stay a reference. &c is then the address of a row in kCases; with a copy it would point
  // to a loop variable that is gone when the benchmarks run.
  for (const auto& c : kCases) {
    const std::string size = std::string(c.fName).substr(2);
    // OpenSSL's generic code beside its named-curve one, where the premise of the goals
    // (generic code for P-384 and P-521) needs checking.
    const bool generic = c.fId != vq::ecfixed::tCurveId::P256;
    benchmark::RegisterBenchmark(("ec/kG/vq/" + size).c_str(), BenchFixedG, &c);
    benchmark::RegisterBenchmark(("ec/kG/vqgeneric/" + size).c_str(), BenchGeneric, c.fName);
    // The two flags are aBase and aGeneric: true, false is k G on the named curve, and false, true
    // is k P on the one from explicit parameters.
    benchmark::RegisterBenchmark(("ec/kG/openssl/" + size).c_str(), BenchOpenSSL, &c, true, false);
    if (generic)
      benchmark::RegisterBenchmark(("ec/kG/openssl_generic/" + size).c_str(), BenchOpenSSL, &c, true, true);
    benchmark::RegisterBenchmark(("ec/kP/vq/" + size).c_str(), BenchFixedP, &c);
    benchmark::RegisterBenchmark(("ec/kP/openssl/" + size).c_str(), BenchOpenSSL, &c, false, false);
    if (generic)
      benchmark::RegisterBenchmark(("ec/kP/openssl_generic/" + size).c_str(), BenchOpenSSL, &c, false, true);
    benchmark::RegisterBenchmark(("ec/doublemul/vq/" + size).c_str(), BenchFixedDouble, &c);
    benchmark::RegisterBenchmark(("ec/doublemul/openssl/" + size).c_str(), BenchOpenSSLDouble, &c, false);
    if (generic)
      benchmark::RegisterBenchmark(("ec/doublemul/openssl_generic/" + size).c_str(), BenchOpenSSLDouble, &c, true);
    benchmark::RegisterBenchmark(("ec/decompress/vq/" + size).c_str(), BenchFixedDecode, &c);
    benchmark::RegisterBenchmark(("ec/decompress/openssl/" + size).c_str(), BenchOpenSSLDecode, &c, false);
    if (generic)
      benchmark::RegisterBenchmark(("ec/decompress/openssl_generic/" + size).c_str(), BenchOpenSSLDecode, &c, true);
  }
  return true;
}();

}  // namespace
