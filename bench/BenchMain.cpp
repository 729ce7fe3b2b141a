// main() of every benchmark binary. --vq_portable switches the library's processor-specific
// paths off (OpenSSL's are switched off through OPENSSL_ia32cap in the environment).
#include <benchmark/benchmark.h>

#include <cstring>

#include "cpu.h"
#include "cryptort.h"

int main(int argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--vq_portable") == 0) vq::ForcePortable(true);
    else argv[kept++] = argv[i];
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  vq::Finalize();
  return 0;
}
