// Scalar multiplication and point decoding through the library's point objects and the
// registered EC provider (the path keys take), beside libcrypto in the same binary: the
// named curve (openssl) and, for P-384 and P-521, the same curve from explicit parameters
// (openssl_generic: OpenSSL's generic code, see BenchECGroups.h).
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <string>
#include <vector>

#include "BenchECGroups.h"
#include "Veldrin.DSI.Arith.h"
#include "Veldrin.DSI.ECC.h"

namespace {

// Times multiplication and compressed-point decoding on four curves through the library's curve
// objects, with libcrypto beside them. The library side finds its curve by OID and BenchOpenSSL by
// number, so both entries in a kCases row must mean the same curve. Each side derives its own
// scalar and points from the curve rather than sharing octets. Initializing kRegistered adds the
// benchmarks before main runs them.
struct tCase {
  const char* fSize;
  const char* fOID;
  int fNid;
};
const tCase kCases[] = {{"256", "1.2.840.10045.3.1.7", NID_X9_62_prime256v1},
                        {"384", "1.3.132.0.34", NID_secp384r1},
                        {"521", "1.3.132.0.35", NID_secp521r1},
                        {"239", "1.2.840.10045.3.1.4", NID_X9_62_prime239v1}};

vq::DSI Scalar(const vq::IPtr<vq::iECurve>& c) {
  // These steps match BN_rshift1 and BN_sub_word in BenchOpenSSL; a change to one side needs the
  // same change in the other for the rows to stay comparable.
  vq::DSI k = c->GetR()->ShrTo(1, false)->AddInt32To(-0x1234567, false);
  return k;
}

void BenchMul(benchmark::State& st, const tCase* c, bool aBase) {
  using namespace vq;
  IPtr<iECurve> curve = NamedCurveByOID(c->fOID);
  const IPtr<iGroup> grp = Supports<iGroup>(curve);
  const DSI k = Scalar(curve);
  IPtr<iGroupElement> p(curve->GetG().get());
  // Here p becomes k G, so the loop computes k (k G), just as BenchOpenSSL does with its own p.
  if (!aBase) curve->GetG()->GroupOpIteration(k, grp, p);  // a point other than G
  IPtr<iGroupElement> r;
  for (auto _ : st) {
    p->GroupOpIteration(k, grp, r);
    benchmark::DoNotOptimize(r.get());
  }
}

void BenchDecode(benchmark::State& st, const tCase* c) {
  using namespace vq;
  IPtr<iECurve> curve = NamedCurveByOID(c->fOID);
  IPtr<iDSIEC> ec = MustGetDSIEC();
  IPtr<iECPoint> g = curve->GetG();
  g->SetFE2OSFormat(cCompressed);
  const TBytes enc = ec->FieldElementToBytes(GE(g.get()), Supports<iDiscreteLogField>(curve));
  // The format was set on the generator object itself, so it is put back once the encoding is
  // made.
  g->SetFE2OSFormat(cDefault);
  const IPtr<iDiscreteLogField> f = Supports<iDiscreteLogField>(curve);
  for (auto _ : st) benchmark::DoNotOptimize(ec->BytesToFieldElement(enc, f).get());
}

// aWhat selects the timed call: 0 for k G, 1 for k P, and other values for decoding. The setup is
// shared, so p and enc are made in each case.
void BenchOpenSSL(benchmark::State& st, const tCase* c, int aWhat, bool aGeneric) {
  EC_GROUP* g = vqbench::OsslGroup(c->fNid, aGeneric);
  EC_POINT* r = EC_POINT_new(g);
  EC_POINT* p = EC_POINT_new(g);
  BIGNUM* k = BN_dup(EC_GROUP_get0_order(g));
  BN_rshift1(k, k);
  BN_sub_word(k, 0x1234567u);
  BN_CTX* ctx = BN_CTX_new();
  EC_POINT_mul(g, p, k, nullptr, nullptr, ctx);
  // With a null buffer the call returns just the length needed, 49 octets for P-384; the second
  // call fills the vector.
  std::vector<uint8_t> enc(EC_POINT_point2oct(g, EC_GROUP_get0_generator(g), POINT_CONVERSION_COMPRESSED, nullptr,
                                              0, ctx));
  EC_POINT_point2oct(g, EC_GROUP_get0_generator(g), POINT_CONVERSION_COMPRESSED, enc.data(), enc.size(), ctx);
  for (auto _ : st) {
    if (aWhat == 0) EC_POINT_mul(g, r, k, nullptr, nullptr, ctx);
    else if (aWhat == 1) EC_POINT_mul(g, r, nullptr, p, k, ctx);
    else EC_POINT_oct2point(g, r, enc.data(), enc.size(), ctx);
    benchmark::DoNotOptimize(r);
  }
  BN_CTX_free(ctx);
  BN_free(k);
  EC_POINT_free(p);
  EC_POINT_free(r);
  EC_GROUP_free(g);
}

const bool kRegistered = [] {
  // A reference, so that &c points into kCases and remains valid after this loop.
  for (const auto& c : kCases) {
    const std::string s = c.fSize;
    const bool generic = s == "384" || s == "521";
    benchmark::RegisterBenchmark(("ec/point-kG/vq/" + s).c_str(), BenchMul, &c, true);
    benchmark::RegisterBenchmark(("ec/point-kG/openssl/" + s).c_str(), BenchOpenSSL, &c, 0, false);
    if (generic) benchmark::RegisterBenchmark(("ec/point-kG/openssl_generic/" + s).c_str(), BenchOpenSSL, &c, 0, true);
    benchmark::RegisterBenchmark(("ec/point-kP/vq/" + s).c_str(), BenchMul, &c, false);
    benchmark::RegisterBenchmark(("ec/point-kP/openssl/" + s).c_str(), BenchOpenSSL, &c, 1, false);
    if (generic) benchmark::RegisterBenchmark(("ec/point-kP/openssl_generic/" + s).c_str(), BenchOpenSSL, &c, 1, true);
    benchmark::RegisterBenchmark(("ec/point-decode02/vq/" + s).c_str(), BenchDecode, &c);
    benchmark::RegisterBenchmark(("ec/point-decode02/openssl/" + s).c_str(), BenchOpenSSL, &c, 2, false);
    if (generic)
      benchmark::RegisterBenchmark(("ec/point-decode02/openssl_generic/" + s).c_str(), BenchOpenSSL, &c, 2, true);
  }
  return true;
}();

}  // namespace
