// Helpers the benchmark binaries share.
#pragma once

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

namespace vqbench {

// 1 MiB of fixed pseudo-random bytes, the input of every benchmark.
inline const std::vector<uint8_t>& Data() {
  static const std::vector<uint8_t> d = [] {
    std::vector<uint8_t> v(size_t{1} << 20);
    uint32_t x = 0x9E3779B9;
    for (auto& b : v) b = static_cast<uint8_t>((x = x * 1664525 + 1013904223) >> 24);
    return v;
  }();
  return d;
}

inline void SetBytes(benchmark::State& st, size_t size) {
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(size));
}

// libcrypto's EVP digest (by name, "SHA256") of a whole message per iteration.
inline void BenchOpenSSLDigest(benchmark::State& st, const char* name, size_t size) {
  const uint8_t* p = Data().data();
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  for (auto _ : st) {
    EVP_DigestInit_ex2(ctx, md, nullptr);
    EVP_DigestUpdate(ctx, p, size);
    EVP_DigestFinal_ex(ctx, out, &n);
    benchmark::DoNotOptimize(out);
  }
  EVP_MD_CTX_free(ctx);
  EVP_MD_free(md);
  SetBytes(st, size);
}

}  // namespace vqbench
