// Processor features the library's fast paths depend on.
#pragma once

namespace vq {

struct tCpuFeatures {
  bool SSE41 = false;
  bool SSSE3 = false;
  bool AVX2 = false;
  bool AESNI = false;
  bool PCLMUL = false;
  bool VAES = false;     // AES on 256-bit registers (with AVX2)
  bool VPCLMUL = false;  // carry-less multiply on 256-bit registers
  bool AVX512VL = false;  // AVX-512F's EVEX forms (rotates, three-input logic) on 256-bit registers
  bool SHA = false;     // SHA-1 / SHA-256 extensions
  bool BMI2 = false;    // MULX, RORX, ANDN
  bool ADX = false;     // ADCX / ADOX
  bool AVX512IFMA = false;  // AVX-512 F, VL and the 52-bit multiply-adds, zmm state saved
  bool RDTSC = false;
};

// What the processor offers, minus what ForcePortable switched off. Read once.
const tCpuFeatures& CpuFeatures() noexcept;

// Switches every processor-specific path off (true) or back on (false). For tests and
// benchmarks that exercise the portable code; not thread-safe against running operations.
void ForcePortable(bool aPortable) noexcept;
bool IsPortableForced() noexcept;

// Switches the features set in aOff off as well, on top of the state ForcePortable left
// (which it resets): for tests and benchmarks of the paths between the fastest and the
// portable one, such as AES without AES-NI. Not thread-safe against running operations.
void MaskCpuFeatures(const tCpuFeatures& aOff) noexcept;

// Asks for the cache line holding aAddress; any address will do, a prefetch never faults.
// An asm statement on x86: GCC may drop __builtin_prefetch of an address loaded from memory.
inline void PrefetchLine(const void* aAddress) noexcept {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("prefetcht0 (%0)" ::"r"(aAddress));
#else
  __builtin_prefetch(aAddress);
#endif
}

}  // namespace vq
