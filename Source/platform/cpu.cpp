#include "cpu.h"

#include <cpuid.h>

namespace vq {
namespace {

tCpuFeatures Detect() noexcept {
  tCpuFeatures f;
  unsigned a, b, c, d;
  if (__get_cpuid(1, &a, &b, &c, &d)) {
    f.SSSE3 = c & bit_SSSE3;
    f.SSE41 = c & bit_SSE4_1;
    f.AESNI = c & bit_AES;
    f.PCLMUL = c & bit_PCLMUL;
    f.RDTSC = d & (1u << 4);  // time-stamp counter
  }
  // The 256-bit registers only where the system saves them on a switch (XCR0 bits 1, 2).
  // The EVEX forms also need the mask registers and the upper halves of the 512-bit
  // ones saved (bits 5, 6, 7), even where only 256-bit registers are used.
  bool ymm = false, zmm = false;
  if (__get_cpuid(1, &a, &b, &c, &d) && (c & bit_OSXSAVE)) {
    unsigned lo, hi;
    asm("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    ymm = (lo & 6) == 6;
    zmm = (lo & 0xE6) == 0xE6;
  }
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
    f.AVX2 = ymm && (b & bit_AVX2);
    f.VAES = f.AVX2 && (c & (1u << 9));
    f.VPCLMUL = f.AVX2 && (c & (1u << 10));
    f.AVX512VL = f.AVX2 && zmm && (b & (1u << 16)) && (b & (1u << 31));  // F and VL
    f.SHA = b & bit_SHA;
    f.BMI2 = b & bit_BMI2;
    f.ADX = b & bit_ADX;
    // AVX-512 F (bit 16), IFMA (bit 21), VL (bit 31).
    f.AVX512IFMA = zmm && (b & (1u << 16)) && (b & (1u << 21)) && (b & (1u << 31));
  }
  return f;
}

// Function-local statics: other modules may ask during their own static start-up.
const tCpuFeatures& Detected() noexcept {
  static const tCpuFeatures f = Detect();
  return f;
}
tCpuFeatures& Active() noexcept {
  static tCpuFeatures f = Detected();
  return f;
}
bool gPortable = false;

}  // namespace

const tCpuFeatures& CpuFeatures() noexcept { return Active(); }

void ForcePortable(bool aPortable) noexcept {
  gPortable = aPortable;
  tCpuFeatures& a = Active();
  a = Detected();
  if (aPortable) {
    a.SSE41 = a.SSSE3 = a.AVX2 = a.AVX512VL = false;
    a.AESNI = a.PCLMUL = a.SHA = a.VAES = a.VPCLMUL = false;
    a.BMI2 = a.ADX = a.AVX512IFMA = false;
  }
  a.RDTSC = Detected().RDTSC;
}

bool IsPortableForced() noexcept { return gPortable; }

void MaskCpuFeatures(const tCpuFeatures& aOff) noexcept {
  tCpuFeatures& a = Active();
  a.SSE41 = a.SSE41 && !aOff.SSE41;
  a.SSSE3 = a.SSSE3 && !aOff.SSSE3;
  a.AVX2 = a.AVX2 && !aOff.AVX2;
  a.AVX512VL = a.AVX512VL && a.AVX2 && !aOff.AVX512VL;
  a.BMI2 = a.BMI2 && !aOff.BMI2;
  a.ADX = a.ADX && !aOff.ADX;
  a.AVX512IFMA = a.AVX512IFMA && !aOff.AVX512IFMA;
  a.AESNI = a.AESNI && !aOff.AESNI;
  a.PCLMUL = a.PCLMUL && !aOff.PCLMUL;
  a.SHA = a.SHA && !aOff.SHA;
  a.VAES = a.VAES && !aOff.VAES;
  a.VPCLMUL = a.VPCLMUL && !aOff.VPCLMUL;
}

}  // namespace vq
