// Raw multi-block SHA compression against libcrypto's EVP digest of the same length.
// Ours has no padding or context set-up, so the small sizes flatter it; from 1 KiB up the
// figures compare the compression functions themselves.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "vqSHAKernels.h"

namespace {

using vqbench::Data;
using vqbench::SetBytes;
constexpr auto BenchOpenSSL = vqbench::BenchOpenSSLDigest;

using tCompress = void (*)(uint8_t*, const uint8_t*, size_t) noexcept;

void BenchVq(benchmark::State& st, tCompress f, size_t block, size_t size) {
  const uint8_t* p = Data().data();
  uint8_t state[64] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (auto _ : st) {
    f(state, p, size / block);
    benchmark::DoNotOptimize(state);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(size));
}

const size_t kSizes[] = {64, 1024, 16384, size_t{1} << 20};

struct tRow {
  const char* area;
  const char* sslName;
  tCompress f;
  size_t block;
};

int Register() {
  static const tRow rows[] = {
      {"sha1", "SHA1", vq::SHA1Compress, 64},
      {"sha256", "SHA256", vq::SHA256Compress, 64},
      {"sha512", "SHA512", vq::SHA512Compress, 128},
  };
  for (const tRow& r : rows) {
    for (size_t size : kSizes) {
      size = std::max(size, r.block);  // SHA-512's smallest is one 128-byte block
      const std::string s = std::to_string(size);
      benchmark::RegisterBenchmark(("kernel/" + std::string(r.area) + "/vq/" + s).c_str(),
                                   [r, size](benchmark::State& st) { BenchVq(st, r.f, r.block, size); });
      benchmark::RegisterBenchmark(("kernel/" + std::string(r.area) + "/openssl/" + s).c_str(),
                                   [r, size](benchmark::State& st) { BenchOpenSSL(st, r.sslName, size); });
    }
  }
  return 0;
}

const int kRegistered = Register();

}  // namespace
