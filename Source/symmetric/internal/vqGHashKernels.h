// The GF(2^128) products behind GHASH, one per path, for the tests of each path, and the
// carry-less pieces the GHASH and the stitched AES-GCM kernels share.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace vq {

// One product in the bit order of SP 800-38D.
void GHashMulPortable(const uint8_t aX[16], const uint8_t aY[16], uint8_t aOut[16]) noexcept;
bool GHashMulPclmul(const uint8_t aX[16], const uint8_t aY[16], uint8_t aOut[16]) noexcept;  // False: no PCLMUL

// The carry-less path: blocks byte-reversed, so that the first bit of a block is bit 127,
// against keys kept as H^i . x^-1 in the same order (see the key set-up in vqGHash.cpp).
#define VQ_PCLMUL __attribute__((target("pclmul,sse4.1")))

VQ_PCLMUL inline __m128i ClmulReflect(__m128i a) noexcept {
  return _mm_shuffle_epi8(a, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}
VQ_PCLMUL inline __m128i ClmulLoad(const uint8_t* p) noexcept {
  return ClmulReflect(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Karatsuba: the products of the low halves, of the high halves and of the half sums are
// summed over all blocks of a group; the middle term is untangled once per group.
struct tClmulAcc {
  __m128i lo, hi, mid;
};

VQ_PCLMUL inline void ClmulMulAcc(tClmulAcc& acc, __m128i x, __m128i key, __m128i mid) noexcept {
  acc.lo = _mm_xor_si128(acc.lo, _mm_clmulepi64_si128(x, key, 0x00));
  acc.hi = _mm_xor_si128(acc.hi, _mm_clmulepi64_si128(x, key, 0x11));
  acc.mid = _mm_xor_si128(acc.mid, _mm_clmulepi64_si128(_mm_xor_si128(x, _mm_shuffle_epi32(x, 0x4E)), mid, 0x00));
}

// The 256-bit product (hi:lo) reduced modulo x^128 + x^7 + x^2 + x + 1. In the reversed bit
// order this is a Montgomery step by 2^128 with the mirrored polynomial, done in two halves
// of 64 bits: each clears the low half with a multiple of 0xC2 << 56 and drops it.
VQ_PCLMUL inline __m128i ClmulReduce(const tClmulAcc& acc) noexcept {
  const __m128i mid = _mm_xor_si128(acc.mid, _mm_xor_si128(acc.lo, acc.hi));
  __m128i lo = _mm_xor_si128(acc.lo, _mm_slli_si128(mid, 8));
  const __m128i hi = _mm_xor_si128(acc.hi, _mm_srli_si128(mid, 8));
  const __m128i poly = _mm_set_epi64x(0, static_cast<long long>(0xC200000000000000ull));
  lo = _mm_xor_si128(_mm_shuffle_epi32(lo, 0x4E), _mm_clmulepi64_si128(lo, poly, 0x00));
  lo = _mm_xor_si128(_mm_shuffle_epi32(lo, 0x4E), _mm_clmulepi64_si128(lo, poly, 0x00));
  return _mm_xor_si128(hi, lo);
}

// The state and key operands of a GHASH for kernels that absorb whole blocks themselves:
// Keys[i] / Mids[i] belong to H^(i+1), i < kGhashKernelPowers.
constexpr int kGhashKernelPowers = 8;
struct tGhashKernelView {
  uint8_t* State;
  const uint8_t (*Keys)[16];
  const uint64_t* Mids;
};

class tGhash;
// The view of aHash for a kernel that absorbs whole blocks of data: false unless it is the
// default implementation with no partial block pending.
bool GhashKernelView(tGhash& aHash, tGhashKernelView& aView) noexcept;
// Counts aBytes of data that a kernel absorbed through the view into the length block.
void GhashKernelAbsorbed(tGhash& aHash, int64_t aBytes) noexcept;

}  // namespace vq
