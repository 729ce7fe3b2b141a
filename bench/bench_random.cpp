// Random bytes through the random front (the shared AES-256 CTR_DRBG) against OpenSSL's
// RAND_bytes in the same binary, at 32 octets and 4 KiB per call; and the time from
// start-up to the first random octet (entropy collection included), the median of ten
// fresh processes for each library.
#include <benchmark/benchmark.h>
#include <openssl/rand.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cryptort.h"
#include "vqRandom.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A child started with VQ_BENCH_FIRST_OCTET set measures from its start-up (the library
// has loaded) to its first random octet, prints the nanoseconds and exits.
const bool gChild = [] {
  const char* which = std::getenv("VQ_BENCH_FIRST_OCTET");
  if (!which) return false;
  auto t0 = Clock::now();
  unsigned char b = 0;
  if (std::strcmp(which, "vq") == 0) vq::RawRandom(&b, 8);
  else RAND_bytes(&b, 1);
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
  std::printf("%lld %u\n", static_cast<long long>(ns), b);
  std::fflush(stdout);
  if (std::strcmp(which, "vq") == 0) vq::Finalize();
  std::_Exit(0);
}();

double FirstOctetNs(const char* aWhich) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back(std::string("VQ_BENCH_FIRST_OCTET=") + aWhich);
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  char self[] = "/proc/self/exe";
  char* argv[] = {self, nullptr};
  pid_t pid;
  int rc = posix_spawn(&pid, self, &fa, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return -1;
  }
  char buf[64] = {};
  ssize_t n = read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return n > 0 ? std::atof(buf) : -1;
}

void BenchFirstOctet(benchmark::State& st, const char* aWhich) {
  for (auto _ : st) {
    std::vector<double> t;
    for (int i = 0; i < 10; ++i) t.push_back(FirstOctetNs(aWhich));
    std::sort(t.begin(), t.end());
    if (t.front() < 0) {
      st.SkipWithError("child failed");
      return;
    }
    const double median = (t[4] + t[5]) / 2;
    st.SetIterationTime(median / 1e9);
    st.counters["median_ms"] = median / 1e6;
    st.counters["max_ms"] = t.back() / 1e6;
  }
}

void BenchVq(benchmark::State& st, size_t aSize) {
  vq::Initialize();
  std::vector<uint8_t> buf(aSize);
  vq::RawRandom(buf.data(), 8);  // the generator exists before timing starts
  for (auto _ : st) {
    vq::RawRandom(buf.data(), static_cast<uint32_t>(aSize * 8));
    benchmark::DoNotOptimize(buf.data());
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(aSize));
}

void BenchOpenSSL(benchmark::State& st, size_t aSize) {
  std::vector<uint8_t> buf(aSize);
  RAND_bytes(buf.data(), 1);
  for (auto _ : st) {
    RAND_bytes(buf.data(), static_cast<int>(aSize));
    benchmark::DoNotOptimize(buf.data());
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(aSize));
}

void Register() {
  for (size_t n : {size_t{32}, size_t{4096}}) {
    benchmark::RegisterBenchmark(("random/rawrandom/vq/" + std::to_string(n)).c_str(), BenchVq, n);
    benchmark::RegisterBenchmark(("random/rawrandom/openssl/" + std::to_string(n)).c_str(), BenchOpenSSL, n);
  }
  benchmark::RegisterBenchmark("random/first_octet/vq/1", BenchFirstOctet, "vq")->UseManualTime()->Iterations(1);
  benchmark::RegisterBenchmark("random/first_octet/openssl/1", BenchFirstOctet, "openssl")
      ->UseManualTime()
      ->Iterations(1);
}

const bool gRegistered = (Register(), true);

}  // namespace
