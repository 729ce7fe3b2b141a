// SHA-512 with the message schedule in AVX2 registers: two blocks at a time, one in each
// 128-bit lane, two words per step; W + K goes to the stack and the rounds, which are a
// serial chain a vector cannot shorten, stay scalar (with BMI2's rotates that leave the
// flags and their source alone). A last odd block runs in both lanes.
#include <immintrin.h>

#include <cstring>

#include "vqSHAKernels.h"

namespace vq {
namespace {

#define VQ_AVX2 __attribute__((target("avx2,bmi,bmi2")))

VQ_AVX2 inline __m256i Rotr(__m256i x, int n) noexcept {
  return _mm256_or_si256(_mm256_srli_epi64(x, n), _mm256_slli_epi64(x, 64 - n));
}
VQ_AVX2 inline __m256i Sigma0(__m256i x) noexcept {
  return _mm256_xor_si256(_mm256_xor_si256(Rotr(x, 1), Rotr(x, 8)), _mm256_srli_epi64(x, 7));
}
VQ_AVX2 inline __m256i Sigma1(__m256i x) noexcept {
  return _mm256_xor_si256(_mm256_xor_si256(Rotr(x, 19), Rotr(x, 61)), _mm256_srli_epi64(x, 6));
}

// wk[t / 2] holds W[t] + K[t] and W[t + 1] + K[t + 1] of the first block in its low lane and
// those of the second in its high lane (t even).
VQ_AVX2 void Schedule(const uint8_t* aA, const uint8_t* aB, const uint64_t* aK, __m256i* aWK) noexcept {
  const __m256i bswap = _mm256_set_epi8(8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
                                        14, 15, 0, 1, 2, 3, 4, 5, 6, 7);
  __m256i x[8];
#pragma GCC unroll 8
  for (int j = 0; j < 8; ++j) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(aA + 16 * j));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(aB + 16 * j));
    x[j] = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1), bswap);
    aWK[j] = _mm256_add_epi64(x[j], _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(aK + 2 * j))));
  }
#pragma GCC unroll 32
  for (int j = 8; j < 40; ++j) {
    __m256i& w16 = x[j & 7];  // W[t-16], W[t-15]; becomes W[t], W[t+1]
    const __m256i w15 = _mm256_alignr_epi8(x[(j + 1) & 7], w16, 8);
    const __m256i w7 = _mm256_alignr_epi8(x[(j + 5) & 7], x[(j + 4) & 7], 8);
    w16 = _mm256_add_epi64(_mm256_add_epi64(w16, Sigma0(w15)), _mm256_add_epi64(w7, Sigma1(x[(j + 7) & 7])));
    aWK[j] = _mm256_add_epi64(w16, _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(aK + 2 * j))));
  }
}

constexpr uint64_t Rotr64(uint64_t x, int n) noexcept { return (x >> n) | (x << (64 - n)); }

#define VQ_S0(x) (Rotr64(x, 28) ^ Rotr64(x, 34) ^ Rotr64(x, 39))
#define VQ_S1(x) (Rotr64(x, 14) ^ Rotr64(x, 18) ^ Rotr64(x, 41))
// Maj(a, b, c) = b ^ ((a ^ b) & (b ^ c)); a ^ b is the next round's b ^ c.
#define VQ_R(a, b, c, d, e, f, g, h, t)                                          \
  do {                                                                           \
    /* Sigma1(e) is the slowest term: it comes last, one add before the new e. */  \
    const uint64_t t1 = (h + wk[((t) >> 1) * 4 + ((t) & 1)] + ((g) ^ ((e) & ((f) ^ (g))))) + VQ_S1(e); \
    const uint64_t ab = (a) ^ (b);                                               \
    d += t1;                                                                     \
    h = t1 + VQ_S0(a) + ((b) ^ (ab & bc));                                       \
    bc = ab;                                                                     \
  } while (0)
#define VQ_R8(t)                              \
  VQ_R(a, b, c, d, e, f, g, h, (t) + 0);      \
  VQ_R(h, a, b, c, d, e, f, g, (t) + 1);      \
  VQ_R(g, h, a, b, c, d, e, f, (t) + 2);      \
  VQ_R(f, g, h, a, b, c, d, e, (t) + 3);      \
  VQ_R(e, f, g, h, a, b, c, d, (t) + 4);      \
  VQ_R(d, e, f, g, h, a, b, c, (t) + 5);      \
  VQ_R(c, d, e, f, g, h, a, b, (t) + 6);      \
  VQ_R(b, c, d, e, f, g, h, a, (t) + 7)

// The 80 rounds of one block over its lane of the schedule (wk: that lane's first word).
VQ_AVX2 inline void Rounds(uint64_t* s, const uint64_t* wk) noexcept {
  uint64_t a = s[0], b = s[1], c = s[2], d = s[3], e = s[4], f = s[5], g = s[6], h = s[7];
  uint64_t bc = b ^ c;
  VQ_R8(0);
  VQ_R8(8);
  VQ_R8(16);
  VQ_R8(24);
  VQ_R8(32);
  VQ_R8(40);
  VQ_R8(48);
  VQ_R8(56);
  VQ_R8(64);
  VQ_R8(72);
  s[0] += a, s[1] += b, s[2] += c, s[3] += d, s[4] += e, s[5] += f, s[6] += g, s[7] += h;
}

#undef VQ_R8
#undef VQ_R
#undef VQ_S1
#undef VQ_S0

VQ_AVX2 inline uint64_t Load64BE(const uint8_t* p) noexcept {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}
VQ_AVX2 inline void Store64BE(uint8_t* p, uint64_t v) noexcept {
  v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

// Overwrites the region below the caller's stack pointer, where Blocks kept its frame and
// the registers it spilled (the red zone included).
__attribute__((noinline)) void WipeStack() noexcept {
  uint8_t area[2048];
  std::memset(area, 0, sizeof area);
  asm volatile("" : : "r"(area) : "memory");
}

__attribute__((noinline)) VQ_AVX2 void Blocks(uint8_t* aStateBE, const uint8_t* aBlocks, size_t nBlocks) noexcept {
  alignas(32) __m256i wk[40];
  uint64_t s[8];
  const uint64_t* k = SHA512RoundConstants();
  for (int i = 0; i < 8; ++i) s[i] = Load64BE(aStateBE + 8 * i);
  for (; nBlocks >= 2; nBlocks -= 2, aBlocks += 256) {
    Schedule(aBlocks, aBlocks + 128, k, wk);
    Rounds(s, reinterpret_cast<const uint64_t*>(wk));
    Rounds(s, reinterpret_cast<const uint64_t*>(wk) + 2);
  }
  if (nBlocks) {
    Schedule(aBlocks, aBlocks, k, wk);
    Rounds(s, reinterpret_cast<const uint64_t*>(wk));
  }
  for (int i = 0; i < 8; ++i) Store64BE(aStateBE + 8 * i, s[i]);
  // The schedule is the message in another form; nothing of it stays behind.
  std::memset(wk, 0, sizeof wk);
  std::memset(s, 0, sizeof s);
  asm volatile("" : : "r"(wk), "r"(s) : "memory");
  _mm256_zeroall();
}

}  // namespace

VQ_AVX2 void SHA512CompressAVX2(uint8_t* aStateBE, const uint8_t* aBlocks, size_t nBlocks) noexcept {
  if (nBlocks == 0) return;
  Blocks(aStateBE, aBlocks, nBlocks);
  WipeStack();
}

}  // namespace vq
