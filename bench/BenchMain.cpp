// main() of every benchmark binary. --vq_portable switches the library's processor-specific
// paths off (OpenSSL's are switched off through OPENSSL_ia32cap in the environment);
// --vq_no_ifma only the AVX-512 IFMA paths (the exponentiation, whose 64-bit MULX/ADX rows
// remain, P-521's point arithmetic, which falls back to the portable 58-bit limbs, and
// P-384's k P and u1 G + u2 P, which fall back to the MULX/ADX or portable 64-bit code);
// --vq_no_aesni only AES-NI and PCLMULQDQ, as OPENSSL_ia32cap="~0x200000200000000:~0" does
// for OpenSSL, which leaves the vector-permute AES and the integer GHASH; --vq_no_avx512
// only AVX-512 (SHA-512's schedule then runs on AVX2 alone).
#include <benchmark/benchmark.h>

#include <cstring>

#include "cpu.h"
#include "cryptort.h"

int main(int argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--vq_portable") == 0) {
      vq::ForcePortable(true);
    } else if (std::strcmp(argv[i], "--vq_no_ifma") == 0) {
      vq::tCpuFeatures off;
      off.AVX512IFMA = true;
      vq::MaskCpuFeatures(off);
    } else if (std::strcmp(argv[i], "--vq_no_aesni") == 0) {
      vq::tCpuFeatures off;
      off.AESNI = off.PCLMUL = true;
      vq::MaskCpuFeatures(off);
    } else if (std::strcmp(argv[i], "--vq_no_avx512") == 0) {
      vq::tCpuFeatures off;
      off.AVX512VL = true;
      vq::MaskCpuFeatures(off);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  vq::Finalize();
  return 0;
}
