/*
 * Lists the processor paths worth testing on this machine and switches the library between them.
 */
#include "CpuPaths.h"

#include "cpu.h"

namespace vqtest {

std::vector<tCpuPath> CpuPaths() {
  // Lifts the restrictions of an earlier path before the features are read, and leaves the library
  // on Native.
  SelectCpuPath(tCpuPath::Native);
  const vq::tCpuFeatures& f = vq::CpuFeatures();
  std::vector<tCpuPath> r{tCpuPath::Native};
  if (f.AVX512VL) r.push_back(tCpuPath::NoAVX512);
  if (f.AVX2 || f.VAES || f.VPCLMUL) r.push_back(tCpuPath::No256);
  if (f.AESNI || f.PCLMUL) r.push_back(tCpuPath::NoAESNI);
  r.push_back(tCpuPath::Portable);
  return r;
}

void SelectCpuPath(tCpuPath aPath) {
  // Both switches are set on each call, so nothing of the previous path carries over.
  vq::ForcePortable(aPath == tCpuPath::Portable);
  vq::tCpuFeatures off;
  if (aPath == tCpuPath::NoAVX512) off.AVX512VL = true;
  // Taking away the 256-bit features takes AVX512VL along with them.
  if (aPath == tCpuPath::No256) off.AVX2 = off.VAES = off.VPCLMUL = off.AVX512VL = true;
  if (aPath == tCpuPath::NoAESNI) off.AESNI = off.PCLMUL = true;
  vq::MaskCpuFeatures(off);
}

std::string CpuPathName(tCpuPath aPath) {
  switch (aPath) {
    case tCpuPath::Native: return "Native";
    case tCpuPath::NoAVX512: return "NoAVX512";
    case tCpuPath::No256: return "No256";
    case tCpuPath::NoAESNI: return "NoAESNI";
    case tCpuPath::Portable: return "Portable";
  }
  return "Unknown";
}

}  // namespace vqtest
