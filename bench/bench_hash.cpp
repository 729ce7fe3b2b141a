// Whole-message digests through the hash classes, and HMAC-SHA-256, against libcrypto's
// EVP digest and EVP_MAC of the same message. Unlike bench_sha_kernels these figures
// include padding, the finish and the class layer's bookkeeping, so the small sizes show
// what a caller pays per message.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "cryptort.h"
#include "vqSecUtils.h"

namespace {

using vqbench::Data;
using vqbench::SetBytes;
constexpr auto BenchOpenSSL = vqbench::BenchOpenSSLDigest;

// One object for the run, as a caller digesting many messages would keep it.
void BenchVq(benchmark::State& st, vq::tHashAlgorithm alg, size_t size) {
  vq::Initialize();
  vq::tHashClass c = vq::FindHashClass(alg);
  if (!c) {
    st.SkipWithError("hash class not registered");
    return;
  }
  vq::tOwned<vq::tHash> h(vq::CreateHash(c, false));
  const uint8_t* p = Data().data();
  uint8_t out[64];
  for (auto _ : st) {
    h->SetUp();
    h->HashData(p, static_cast<int64_t>(size));
    h->Done(out);
    benchmark::DoNotOptimize(out);
  }
  SetBytes(st, size);
}

const uint8_t kKey[32] = {0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B,
                          0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B,
                          0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B};

// The one-shot routine: it makes and frees its own hash object every call.
void BenchHMACVq(benchmark::State& st, size_t size) {
  vq::Initialize();
  const uint8_t* p = Data().data();
  uint8_t mac[32];
  for (auto _ : st) {
    vq::HMAC(kKey, sizeof kKey, p, static_cast<int32_t>(size), vq::haSHA256, mac, sizeof mac);
    benchmark::DoNotOptimize(mac);
  }
  SetBytes(st, size);
}

// libcrypto at its best: the MAC fetched once and one context re-keyed per message
// (HMAC() would fetch the algorithm on every call).
void BenchHMACOpenSSL(benchmark::State& st, size_t size) {
  const uint8_t* p = Data().data();
  EVP_MAC* m = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(m);
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
  unsigned char mac[EVP_MAX_MD_SIZE];
  size_t n = 0;
  for (auto _ : st) {
    EVP_MAC_init(ctx, kKey, sizeof kKey, params);
    EVP_MAC_update(ctx, p, size);
    EVP_MAC_final(ctx, mac, &n, sizeof mac);
    benchmark::DoNotOptimize(mac);
  }
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(m);
  SetBytes(st, size);
}

const size_t kSizes[] = {64, 1024, 16384, size_t{1} << 20};
const size_t kMacSizes[] = {64, 16384};

struct tRow {
  const char* name;
  const char* sslName;
  vq::tHashAlgorithm alg;
};

int Register() {
  static const tRow rows[] = {
      {"sha1", "SHA1", vq::haSHA1},
      {"sha256", "SHA256", vq::haSHA256},
      {"sha384", "SHA384", vq::haSHA384},
      {"sha512", "SHA512", vq::haSHA512},
  };
  for (const tRow& r : rows) {
    for (size_t size : kSizes) {
      const std::string s = std::to_string(size);
      benchmark::RegisterBenchmark(("hash/" + std::string(r.name) + "/vq/" + s).c_str(),
                                   [r, size](benchmark::State& st) { BenchVq(st, r.alg, size); });
      benchmark::RegisterBenchmark(("hash/" + std::string(r.name) + "/openssl/" + s).c_str(),
                                   [r, size](benchmark::State& st) { BenchOpenSSL(st, r.sslName, size); });
    }
  }
  for (size_t size : kMacSizes) {
    const std::string s = std::to_string(size);
    benchmark::RegisterBenchmark(("mac/hmac-sha256/vq/" + s).c_str(), [size](benchmark::State& st) { BenchHMACVq(st, size); });
    benchmark::RegisterBenchmark(("mac/hmac-sha256/openssl/" + s).c_str(),
                                 [size](benchmark::State& st) { BenchHMACOpenSSL(st, size); });
  }
  return 0;
}

const int kRegistered = Register();

}  // namespace
