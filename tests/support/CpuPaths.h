// The processor paths a test runs through: every one this machine can take, from the
// fastest to the portable code, each selected through the library's feature switches.
#pragma once

#include <string>
#include <vector>

namespace vqtest {

enum class tCpuPath {
  Native,    // everything the processor has
  NoAVX512,  // without AVX-512VL: SHA-512's schedule on AVX2 alone
  No256,     // without the 256-bit paths (VAES, VPCLMULQDQ, AVX2): 128-bit AES-GCM, scalar SHA-512
  NoAESNI,   // without AES-NI and PCLMULQDQ: vector-permute AES, integer GHASH
  Portable,  // no processor-specific code at all
};

// The paths that differ from each other here (NoAVX512, No256 and NoAESNI only where the
// processor has something for them to take away).
std::vector<tCpuPath> CpuPaths();
// Switches the library to aPath; Native restores everything.
void SelectCpuPath(tCpuPath aPath);
std::string CpuPathName(tCpuPath aPath);

}  // namespace vqtest
