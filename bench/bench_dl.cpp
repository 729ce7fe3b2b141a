// The discrete-log schemes through the registered providers beside libcrypto in the same
// binary: ECDSA signing and verification of a SHA-256 digest and ECDH on P-256, P-384 and
// P-521, and DSA-2048/256 signing and verification and finite-field DH-2048 (the domain made
// by libcrypto at start-up, the same for both), with one peer and with a new peer each time.
// On P-384 and P-521 a second baseline, openssl_generic, runs the same operations on the
// curve built from explicit parameters (OpenSSL's generic code, see BenchECGroups.h) through
// the EC_KEY calls: an EVP key of explicit parameters would be matched back to the named
// curve by OpenSSL's provider.
// The EC_KEY calls are deprecated in OpenSSL 3.0 but are the only way to that code.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/dh.h>
#include <openssl/dsa.h>
#include <openssl/ecdh.h>
#include <openssl/ecdsa.h>
#include <openssl/obj_mac.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../tests/pkengine/FFTestEngine.h"
#include "BenchECGroups.h"
#include "Veldrin.DSI.ECC.h"
#include "Veldrin.DSI.FFC.h"

namespace {

using namespace vq;

// fName serves both as the end of the benchmark name and as the group name given to libcrypto;
// fOID selects the same curve in our provider, so the two must agree.
struct tCurveCase {
  const char* fName;
  const char* fOID;
  int fGenericNid;  // 0: no openssl_generic baseline
};
const tCurveCase kCurves[] = {{"P-256", "1.2.840.10045.3.1.7", 0},
                              {"P-384", "1.3.132.0.34", NID_secp384r1},
                              {"P-521", "1.3.132.0.35", NID_secp521r1}};

// A fixed pattern in place of a hash result, the same for both sides: octet 0 is 5, and octet 7 is
// 264 reduced to 8. Nothing is hashed in the timed loops.
TBytes DigestBytes() {
  TBytes d(32);
  for (size_t i = 0; i < 32; ++i) d[i] = static_cast<uint8_t>(i * 37 + 5);
  return d;
}

// One engine, one domain and two key pairs over it. The first pair signs and verifies, and its
// private key meets the public value w2 of the second pair in the key agreement.
struct tOurs {
  IPtr<iDSIDLArith> eng;
  IPtr<iDiscreteLogField> prm;
  IPtr<iDLPrivateKey> priv, priv2;
  IPtr<iDLPublicKey> pub;
  GE w, w2;
  // Needs eng and prm to be set already. The public key object takes w, so it belongs to priv and
  // can verify what priv signs.
  void Keys() {
    eng->NewKeys(prm, priv, w);
    eng->NewKeys(prm, priv2, w2);
    pub = eng->NewPublicKey(prm);
    pub->SetW(w);
  }
};

tOurs Curve(const char* aOID) {
  tOurs o;
  IPtr<iDSIEC> ec = MustGetDSIEC();
  IPtr<iECurve> c;
  ec->OIDToCurve(aOID, c);
  o.eng = IPtr<iDSIDLArith>(ec.get());
  o.prm = Supports<iDiscreteLogField>(c);
  o.Keys();
  return o;
}

// One DSA domain of 2048/256 bits made by libcrypto at start-up, shared by both sides.
struct tDomain {
  // Never freed: it lives in the static returned by Domain() and is the template from which
  // OsslFFKey generates its DSA keys.
  EVP_PKEY* fDom = nullptr;
  std::string fP, fQ, fG;
};
const tDomain& Domain() {
  // The lambda runs once, on the first call, since generating 2048-bit parameters is slow. That
  // call comes from the registration at the end, before any benchmark is timed.
  static const tDomain d = [] {
    tDomain r;
    EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr);
    EVP_PKEY_paramgen_init(c);
    EVP_PKEY_CTX_set_dsa_paramgen_bits(c, 2048);
    EVP_PKEY_CTX_set_dsa_paramgen_q_bits(c, 256);
    EVP_PKEY_paramgen(c, &r.fDom);
    EVP_PKEY_CTX_free(c);
    for (auto [name, out] : {std::pair{OSSL_PKEY_PARAM_FFC_P, &r.fP}, {OSSL_PKEY_PARAM_FFC_Q, &r.fQ},
                             {OSSL_PKEY_PARAM_FFC_G, &r.fG}}) {
      // Starting from null makes EVP_PKEY_get_bn_param allocate the number, which is then ours to
      // free, as is the hex string made from it.
      BIGNUM* v = nullptr;
      EVP_PKEY_get_bn_param(r.fDom, name, &v);
      char* h = BN_bn2hex(v);
      *out = h;
      OPENSSL_free(h);
      BN_free(v);
    }
    return r;
  }();
  return d;
}

tOurs FF() {
  tOurs o;
  IPtr<iDSIFF> ff = MustGetDSIFF();
  o.eng = IPtr<iDSIDLArith>(ff.get());
  IPtr<tFFSystemParams> d = tFFSystemParams::Create(o.eng);
  d->SetP(fftest::Hex(Domain().fP));
  d->SetQ(fftest::Hex(Domain().fQ));
  d->SetG(fftest::Hex(Domain().fG));
  // J is the cofactor (p - 1) / q. The division is exact because q divides p - 1; with p = 23 and
  // q = 11 it would be 22 / 11 = 2.
  d->SetJ(d->GetP()->AddInt32To(-1, true)->DivTo(d->GetQ(), false));
  o.prm = IPtr<iDiscreteLogField>(static_cast<iDiscreteLogField*>(d.get()));
  o.Keys();
  return o;
}

EVP_PKEY* OsslCurveKey(const char* aName) { return EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", aName); }

// Keys are made on first use, after the library has started (nil: the field domain).
tOurs& Ours(const char* aOID) {
  // References to elements of a std::map stay valid when others are added, so a tOurs& handed out
  // earlier survives the creation of keys for another curve.
  static std::map<std::string, tOurs> cache;
  // A null pointer must not be turned into a std::string, so the field domain gets a key of its
  // own.
  const std::string k = aOID ? aOID : "ff";
  auto it = cache.find(k);
  if (it == cache.end()) it = cache.emplace(k, aOID ? Curve(aOID) : FF()).first;
  return it->second;
}

void OursSign(benchmark::State& st, const char* aOID) {
  tOurs& o = Ours(aOID);
  TBytes d = DigestBytes(), sig;
  for (auto _ : st) {
    o.eng->SSASignatureGeneration(o.priv, d, haSHA256, false, false, sig);
    benchmark::DoNotOptimize(sig.data());
  }
  st.SetItemsProcessed(st.iterations());
}

void OursVerify(benchmark::State& st, const char* aOID) {
  tOurs& o = Ours(aOID);
  TBytes d = DigestBytes(), sig;
  // Signed once outside the loop, so only verification is timed.
  o.eng->SSASignatureGeneration(o.priv, d, haSHA256, false, false, sig);
  for (auto _ : st) {
    bool ok = o.eng->SSASignatureVerification(o.pub, d, sig, false, haSHA256, false);
    if (!ok) st.SkipWithError("verify");
    benchmark::DoNotOptimize(ok);
  }
  st.SetItemsProcessed(st.iterations());
}

void OursDH(benchmark::State& st, const char* aOID) {
  tOurs& o = Ours(aOID);
  for (auto _ : st) {
    IPtr<iSecretKey> z;
    // Our first private key with the public value of the second pair, the same arrangement as keys
    // a and b in OsslDerive.
    bool ok = o.eng->KeyAgreementScheme_DH1(o.priv, o.w2, nullptr, false, haSHA1, kdNone, 0, z, nullptr, nullptr);
    if (!ok) st.SkipWithError("agree");
    benchmark::DoNotOptimize(z.get());
  }
  st.SetItemsProcessed(st.iterations());
}

// DH1 with a new peer value each time (64 of them, more than the membership answers kept).
void OursDHNewPeers(benchmark::State& st) {
  tOurs& o = Ours(nullptr);
  // Static because the library may call this function several times while it looks for an
  // iteration count; the 64 key pairs are made in the first call only. Their private keys are
  // dropped, as only the public values are needed.
  static std::vector<GE> peers = [&o] {
    std::vector<GE> v;
    for (int i = 0; i < 64; ++i) {
      IPtr<iDLPrivateKey> k;
      GE w;
      o.eng->NewKeys(o.prm, k, w);
      v.push_back(w);
    }
    return v;
  }();
  size_t i = 0;
  for (auto _ : st) {
    IPtr<iSecretKey> z;
    bool ok = o.eng->KeyAgreementScheme_DH1(o.priv, peers[i++ % peers.size()], nullptr, false, haSHA1, kdNone, 0, z,
                                            nullptr, nullptr);
    if (!ok) st.SkipWithError("agree");
    benchmark::DoNotOptimize(z.get());
  }
  st.SetItemsProcessed(st.iterations());
}

void OsslSign(benchmark::State& st, EVP_PKEY* k) {
  TBytes d = DigestBytes();
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(k, nullptr);
  // One initialised context serves all the signatures, so its set-up is not timed. No digest is
  // set on it, and the 32 octets are signed as they stand.
  EVP_PKEY_sign_init(c);
  std::vector<uint8_t> sig(EVP_PKEY_get_size(k));
  for (auto _ : st) {
    // n is the capacity on entry and the signature length on return. It must be reset each time,
    // or a short DER signature would leave too small a capacity for a longer one.
    size_t n = sig.size();
    if (EVP_PKEY_sign(c, sig.data(), &n, d.data(), 32) != 1) st.SkipWithError("sign");
    benchmark::DoNotOptimize(sig.data());
  }
  EVP_PKEY_CTX_free(c);
  st.SetItemsProcessed(st.iterations());
}

void OsslVerify(benchmark::State& st, EVP_PKEY* k) {
  TBytes d = DigestBytes();
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(k, nullptr);
  EVP_PKEY_sign_init(c);
  std::vector<uint8_t> sig(EVP_PKEY_get_size(k));
  // After signing, n holds the true length, which can be less than the buffer size; verification
  // has to be given n, not sig.size().
  size_t n = sig.size();
  EVP_PKEY_sign(c, sig.data(), &n, d.data(), 32);
  EVP_PKEY_CTX_free(c);
  c = EVP_PKEY_CTX_new(k, nullptr);
  EVP_PKEY_verify_init(c);
  for (auto _ : st) {
    if (EVP_PKEY_verify(c, sig.data(), n, d.data(), 32) != 1) st.SkipWithError("verify");
  }
  EVP_PKEY_CTX_free(c);
  st.SetItemsProcessed(st.iterations());
}

void OsslDerive(benchmark::State& st, EVP_PKEY* a, EVP_PKEY* b) {
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(a, nullptr);
  EVP_PKEY_derive_init(c);
  // Set once before the loop, so the checks libcrypto makes on the peer key are not part of the
  // time. OsslDeriveNewPeers does the opposite.
  EVP_PKEY_derive_set_peer(c, b);
  // More than enough for either use: a 2048-bit field gives 256 octets and P-521 gives 66.
  std::vector<uint8_t> z(1024);
  for (auto _ : st) {
    size_t n = z.size();
    if (EVP_PKEY_derive(c, z.data(), &n) != 1) st.SkipWithError("derive");
    benchmark::DoNotOptimize(z.data());
  }
  EVP_PKEY_CTX_free(c);
  st.SetItemsProcessed(st.iterations());
}

// The same with a new peer key each time (64 of them), set on the context every time.
void OsslDeriveNewPeers(benchmark::State& st, EVP_PKEY* a, std::vector<EVP_PKEY*>* peers) {
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(a, nullptr);
  EVP_PKEY_derive_init(c);
  std::vector<uint8_t> z(1024);
  size_t i = 0;
  for (auto _ : st) {
    // Inside the loop on purpose: the cost of taking on a peer is what this benchmark adds.
    // Iteration 64 comes back to peer 0.
    EVP_PKEY_derive_set_peer(c, (*peers)[i++ % peers->size()]);
    size_t n = z.size();
    if (EVP_PKEY_derive(c, z.data(), &n) != 1) st.SkipWithError("derive");
    benchmark::DoNotOptimize(z.data());
  }
  EVP_PKEY_CTX_free(c);
  st.SetItemsProcessed(st.iterations());
}

// A key on the curve of aNid built from its explicit parameters (OpenSSL's generic code).
EC_KEY* OsslGenericKey(int aNid) {
  EC_GROUP* g = vqbench::OsslGroup(aNid, true);
  EC_KEY* k = EC_KEY_new();
  EC_KEY_set_group(k, g);
  EC_KEY_generate_key(k);
  // EC_KEY_set_group gave the key its own copy of the group, so this one can be released. The
  // caller owns the returned key.
  EC_GROUP_free(g);
  return k;
}

void OsslGenericSign(benchmark::State& st, EC_KEY* k) {
  TBytes d = DigestBytes();
  std::vector<uint8_t> sig(ECDSA_size(k));
  for (auto _ : st) {
    unsigned n = static_cast<unsigned>(sig.size());
    if (ECDSA_sign(0, d.data(), 32, sig.data(), &n, k) != 1) st.SkipWithError("sign");
    benchmark::DoNotOptimize(sig.data());
  }
  st.SetItemsProcessed(st.iterations());
}

void OsslGenericVerify(benchmark::State& st, EC_KEY* k) {
  TBytes d = DigestBytes();
  std::vector<uint8_t> sig(ECDSA_size(k));
  unsigned n = static_cast<unsigned>(sig.size());
  ECDSA_sign(0, d.data(), 32, sig.data(), &n, k);
  for (auto _ : st) {
    if (ECDSA_verify(0, d.data(), 32, sig.data(), static_cast<int>(n), k) != 1) st.SkipWithError("verify");
  }
  st.SetItemsProcessed(st.iterations());
}

void OsslGenericDerive(benchmark::State& st, EC_KEY* a, EC_KEY* b) {
  std::vector<uint8_t> z(128);
  for (auto _ : st) {
    // With no derivation function the x coordinate of the shared point is written as it is, at
    // most 66 octets for P-521. The result is the number of octets, so zero or less means failure.
    if (ECDH_compute_key(z.data(), z.size(), EC_KEY_get0_public_key(b), a, nullptr) <= 0) st.SkipWithError("derive");
    benchmark::DoNotOptimize(z.data());
  }
  st.SetItemsProcessed(st.iterations());
}

// A libcrypto key of the same domain: DSA, or DH over the same p, q and g.
EVP_PKEY* OsslFFKey(const char* aType) {
  EVP_PKEY* dom = Domain().fDom;
  // Stays null for DSA, where dom is the shared domain. Only parameters built here are freed at
  // the end, so Domain().fDom survives for the next call.
  EVP_PKEY* owned = nullptr;
  if (std::strcmp(aType, "DSA") != 0) {
    BIGNUM *p = nullptr, *q = nullptr, *g = nullptr;
    BN_hex2bn(&p, Domain().fP.c_str());
    BN_hex2bn(&q, Domain().fQ.c_str());
    BN_hex2bn(&g, Domain().fG.c_str());
    OSSL_PARAM_BLD* b = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_BN(b, OSSL_PKEY_PARAM_FFC_P, p);
    OSSL_PARAM_BLD_push_BN(b, OSSL_PKEY_PARAM_FFC_Q, q);
    OSSL_PARAM_BLD_push_BN(b, OSSL_PKEY_PARAM_FFC_G, g);
    // The builder refers to p, q and g until this call has copied them into prm, so they may be
    // freed only after it.
    OSSL_PARAM* prm = OSSL_PARAM_BLD_to_param(b);
    EVP_PKEY_CTX* pc = EVP_PKEY_CTX_new_from_name(nullptr, aType, nullptr);
    EVP_PKEY_fromdata_init(pc);
    EVP_PKEY_fromdata(pc, &owned, EVP_PKEY_KEY_PARAMETERS, prm);
    EVP_PKEY_CTX_free(pc);
    OSSL_PARAM_free(prm);
    OSSL_PARAM_BLD_free(b);
    BN_free(p), BN_free(q), BN_free(g);
    dom = owned;
  }
  // A context made from a key that holds only parameters generates a new key pair over that
  // domain, so two calls give two keys that can agree with each other.
  EVP_PKEY_CTX* kc = EVP_PKEY_CTX_new(dom, nullptr);
  EVP_PKEY* key = nullptr;
  EVP_PKEY_keygen_init(kc);
  EVP_PKEY_keygen(kc, &key);
  EVP_PKEY_CTX_free(kc);
  if (owned) EVP_PKEY_free(owned);
  return key;
}

// The libcrypto keys are made here, before main, and live until the process ends because the
// registered benchmarks keep the pointers. For our side only the OID is passed on, and Ours makes
// the keys when a benchmark first runs.
const bool kRegistered = [] {
  for (const auto& c : kCurves) {
    const std::string n = c.fName;
    EVP_PKEY* a = OsslCurveKey(c.fName);
    EVP_PKEY* b = OsslCurveKey(c.fName);
    benchmark::RegisterBenchmark(("dl/ecdsa_sign/vq/" + n).c_str(), OursSign, c.fOID);
    benchmark::RegisterBenchmark(("dl/ecdsa_sign/openssl/" + n).c_str(), OsslSign, a);
    benchmark::RegisterBenchmark(("dl/ecdsa_verify/vq/" + n).c_str(), OursVerify, c.fOID);
    benchmark::RegisterBenchmark(("dl/ecdsa_verify/openssl/" + n).c_str(), OsslVerify, a);
    benchmark::RegisterBenchmark(("dl/ecdh/vq/" + n).c_str(), OursDH, c.fOID);
    benchmark::RegisterBenchmark(("dl/ecdh/openssl/" + n).c_str(), OsslDerive, a, b);
    // Zero for P-256, which therefore gets no openssl_generic entries.
    if (c.fGenericNid) {
      EC_KEY* ga = OsslGenericKey(c.fGenericNid);
      EC_KEY* gb = OsslGenericKey(c.fGenericNid);
      benchmark::RegisterBenchmark(("dl/ecdsa_sign/openssl_generic/" + n).c_str(), OsslGenericSign, ga);
      benchmark::RegisterBenchmark(("dl/ecdsa_verify/openssl_generic/" + n).c_str(), OsslGenericVerify, ga);
      benchmark::RegisterBenchmark(("dl/ecdh/openssl_generic/" + n).c_str(), OsslGenericDerive, ga, gb);
    }
  }
  EVP_PKEY* dsa = OsslFFKey("DSA");
  // DHX is libcrypto's DH type whose parameters include q, which OsslFFKey passes along with p and
  // g.
  EVP_PKEY* dh1 = OsslFFKey("DHX");
  EVP_PKEY* dh2 = OsslFFKey("DHX");
  // A null OID leads Ours to the finite-field domain, so the functions used for the curves also
  // serve DSA and DH.
  benchmark::RegisterBenchmark("dl/dsa_sign/vq/2048", OursSign, static_cast<const char*>(nullptr));
  benchmark::RegisterBenchmark("dl/dsa_sign/openssl/2048", OsslSign, dsa);
  benchmark::RegisterBenchmark("dl/dsa_verify/vq/2048", OursVerify, static_cast<const char*>(nullptr));
  benchmark::RegisterBenchmark("dl/dsa_verify/openssl/2048", OsslVerify, dsa);
  benchmark::RegisterBenchmark("dl/ffdh/vq/2048", OursDH, static_cast<const char*>(nullptr));
  benchmark::RegisterBenchmark("dl/ffdh/openssl/2048", OsslDerive, dh1, dh2);
  // On the heap because the benchmark receives the pointer and uses it after this lambda has
  // returned.
  auto* peers = new std::vector<EVP_PKEY*>;
  for (int i = 0; i < 64; ++i) peers->push_back(OsslFFKey("DHX"));
  benchmark::RegisterBenchmark("dl/ffdh_newpeer/vq/2048", OursDHNewPeers);
  benchmark::RegisterBenchmark("dl/ffdh_newpeer/openssl/2048", OsslDeriveNewPeers, dh1, peers);
  return true;
}();

}  // namespace
