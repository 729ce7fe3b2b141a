// Prime generation at 1024 bits: the standard generator beside OpenSSL's
// BN_generate_prime_ex, reported as the median of 20 repetitions.
#include <benchmark/benchmark.h>
#include <openssl/bn.h>

#include "BenchSupport.h"
#include "Veldrin.DSI.Arith.h"
#include "cryptort.h"

namespace {

// The generator is made once, while each pass starts with a new p, so a pass covers one complete
// search.
void PrimeVq(benchmark::State& st) {
  vq::Initialize();
  auto g = vq::NewIntf<vq::tStandardPrimeGenerator>();
  for (auto _ : st) {
    vq::DSI p;
    g->DSIPrime(p, 1024, nullptr, true);
    benchmark::DoNotOptimize(p);
  }
}

void PrimeOpenSSL(benchmark::State& st) {
  BIGNUM* p = BN_new();
  for (auto _ : st) {
    // The zero asks for an ordinary prime rather than a safe one; the null arguments set no
    // congruence condition and no progress callback.
    BN_generate_prime_ex(p, 1024, 0, nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(p);
  }
  BN_free(p);
}

}  // namespace

// One iteration per repetition makes each of the 20 samples the time of a single prime. With more
// iterations a sample would be a mean, and the median would hide how much the search time varies.
BENCHMARK(PrimeVq)->Name("prime/generate/vq/1024")->Repetitions(20)->ReportAggregatesOnly(true)->Iterations(1);
BENCHMARK(PrimeOpenSSL)->Name("prime/generate/openssl/1024")->Repetitions(20)->ReportAggregatesOnly(true)->Iterations(1);
