// The processor paths a test runs through: every one this machine can take, from the
// fastest to the portable code, each selected through the library's feature switches.
#pragma once

#include <string>
#include <vector>

namespace vqtest {

enum class tCpuPath {
  Native,    // everything the processor has
  NoAESNI,   // without AES-NI and PCLMULQDQ: vector-permute AES, integer GHASH
  Portable,  // no processor-specific code at all
};

// The paths that differ from each other here (NoAESNI only where the processor has
// AES-NI or PCLMULQDQ to take away).
std::vector<tCpuPath> CpuPaths();
// Switches the library to aPath; Native restores everything.
void SelectCpuPath(tCpuPath aPath);
std::string CpuPathName(tCpuPath aPath);

}  // namespace vqtest
