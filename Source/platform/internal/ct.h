// Constant-time vocabulary: masks, selection, comparison, a value barrier, and the
// poison marks the constant-time tests use (valgrind client requests; no-ops elsewhere).
#pragma once

#include <cstddef>
#include <cstdint>

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define VQ_HAVE_VALGRIND 1
#endif

namespace vq {

// Hides a value from the optimizer so that mask arithmetic is not turned into branches.
template <class T>
inline T CTValueBarrier(T v) noexcept {
  asm("" : "+r"(v));
  return v;
}

// All ones when v == 0, else zero.
inline uint32_t CTIsZeroMask(uint32_t v) noexcept {
  v = CTValueBarrier(v);
  return static_cast<uint32_t>((static_cast<uint64_t>(v) - 1) >> 32);
}
inline uint64_t CTIsZeroMask64(uint64_t v) noexcept {
  v = CTValueBarrier(v);
  return static_cast<uint64_t>(static_cast<int64_t>(~v & (v - 1)) >> 63);
}
// All ones when the bit (0 or 1) is set, else zero.
inline uint32_t CTBitMask(uint32_t aBit) noexcept { return 0u - CTValueBarrier(aBit); }
inline uint64_t CTBitMask64(uint64_t aBit) noexcept { return uint64_t{0} - CTValueBarrier(aBit); }
// All ones when a == b, else zero.
inline uint32_t CTEqualMask(uint32_t a, uint32_t b) noexcept { return CTIsZeroMask(a ^ b); }
// All ones when a < b, else zero.
inline uint32_t CTLessMask(uint32_t a, uint32_t b) noexcept {
  return CTBitMask(static_cast<uint32_t>((uint64_t{CTValueBarrier(a)} - b) >> 63));
}
// aMask all ones: a; zero: b.
inline uint32_t CTSelect(uint32_t aMask, uint32_t a, uint32_t b) noexcept { return b ^ (CTValueBarrier(aMask) & (a ^ b)); }
inline uint64_t CTSelect64(uint64_t aMask, uint64_t a, uint64_t b) noexcept { return b ^ (CTValueBarrier(aMask) & (a ^ b)); }

// Whether the two buffers hold the same bytes; time depends on aCount only.
inline bool CTEqual(const void* a, const void* b, size_t aCount) noexcept {
  const auto* x = static_cast<const uint8_t*>(a);
  const auto* y = static_cast<const uint8_t*>(b);
  uint32_t diff = 0;
  for (size_t i = 0; i < aCount; ++i) diff |= static_cast<uint32_t>(x[i] ^ y[i]);
  return CTIsZeroMask(diff) & 1u;
}

// Marks memory secret (its bytes must not steer branches or addresses) and public again.
inline void CTPoison([[maybe_unused]] const void* p, [[maybe_unused]] size_t n) noexcept {
#ifdef VQ_HAVE_VALGRIND
  VALGRIND_MAKE_MEM_UNDEFINED(p, n);
#endif
}
inline void CTUnpoison([[maybe_unused]] const void* p, [[maybe_unused]] size_t n) noexcept {
#ifdef VQ_HAVE_VALGRIND
  VALGRIND_MAKE_MEM_DEFINED(p, n);
#endif
}
// A secret-derived value that may be public from here on (a tag check's answer): the
// constant-time checks stop tracking it.
template <class T>
inline T CTDeclassify(T v) noexcept {
  CTUnpoison(&v, sizeof v);
  return v;
}
inline bool CTRunningOnValgrind() noexcept {
#ifdef VQ_HAVE_VALGRIND
  return RUNNING_ON_VALGRIND;
#else
  return false;
#endif
}

}  // namespace vq
