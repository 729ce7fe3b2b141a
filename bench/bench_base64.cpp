// Base64 encode and decode of one buffer per iteration, against libcrypto's
// EVP_EncodeBlock and EVP_DecodeBlock (one line, no breaks, as our plain routines write).
// Both sides write into a buffer allocated once.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "BenchSupport.h"
#include "vqBase64.h"

namespace {

using vqbench::Data;
using vqbench::SetBytes;

void EncodeVq(benchmark::State& st, size_t size) {
  // Four characters for each group of three octets, the last group rounded up: 1024 octets give
  // 342 groups and 1368 characters.
  std::vector<uint8_t> out((size + 2) / 3 * 4);
  for (auto _ : st) {
    int32_t n = vq::BufToMIME64(Data().data(), static_cast<int32_t>(size), out.data(), static_cast<int32_t>(out.size()));
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(out.data());
  }
  SetBytes(st, size);
}

void EncodeOpenSSL(benchmark::State& st, size_t size) {
  // One octet more than the text, because EVP_EncodeBlock ends its output with a NUL that its
  // return value does not count.
  std::vector<uint8_t> out((size + 2) / 3 * 4 + 1);
  for (auto _ : st) {
    int n = EVP_EncodeBlock(out.data(), Data().data(), static_cast<int>(size));
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(out.data());
  }
  SetBytes(st, size);
}

// The Base64 text of the first `size` bytes of the benchmark data.
std::vector<uint8_t> Text(size_t size) {
  std::vector<uint8_t> t((size + 2) / 3 * 4 + 1);
  // Cutting the vector to the returned count drops the NUL, so 1369 octets become 1368 and the
  // decoders see only Base64 characters.
  t.resize(static_cast<size_t>(EVP_EncodeBlock(t.data(), Data().data(), static_cast<int>(size))));
  return t;
}

void DecodeVq(benchmark::State& st, size_t size) {
  std::vector<uint8_t> text = Text(size), out(size + 3);
  for (auto _ : st) {
    int32_t n = vq::MIME64ToBuf(text.data(), static_cast<int32_t>(text.size()), out.data());
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(out.data());
  }
  SetBytes(st, size);
}

void DecodeOpenSSL(benchmark::State& st, size_t size) {
  // EVP_DecodeBlock writes three octets for every four characters, padding included: 1368
  // characters give 1026 octets for 1024 of data, which the three spare octets cover.
  std::vector<uint8_t> text = Text(size), out(size + 3);
  for (auto _ : st) {
    int n = EVP_DecodeBlock(out.data(), text.data(), static_cast<int>(text.size()));
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(out.data());
  }
  // Counts the decoded octets, not the characters read, so encode and decode rates have the same
  // unit.
  SetBytes(st, size);
}

// Runs before main. Data() is read only when a benchmark runs and must then hold at least 2^20
// octets, the larger size.
const int kRegistered = [] {
  for (size_t size : {size_t{1024}, size_t{1} << 20}) {
    std::string s = std::to_string(size);
    benchmark::RegisterBenchmark(("base64/encode/vq/" + s).c_str(), EncodeVq, size);
    benchmark::RegisterBenchmark(("base64/encode/openssl/" + s).c_str(), EncodeOpenSSL, size);
    benchmark::RegisterBenchmark(("base64/decode/vq/" + s).c_str(), DecodeVq, size);
    benchmark::RegisterBenchmark(("base64/decode/openssl/" + s).c_str(), DecodeOpenSSL, size);
  }
  return 0;
}();

}  // namespace
