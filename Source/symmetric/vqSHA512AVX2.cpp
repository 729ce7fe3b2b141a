// SHA-512 with the message schedule in AVX2 registers: two blocks at a time, one in each
// 128-bit lane, two words per step; W + K goes to the stack and the rounds, which are a
// serial chain a vector cannot shorten, stay scalar (BMI2's rotates, which leave the
// flags and their source alone, in a round written out instruction by instruction). As
// the first block's rounds run, the vector units compute the schedule of both blocks one
// pass ahead; the rounds are a short loop of 16, which the processor keeps decoded. A
// last odd block runs in both lanes. With AVX-512VL the schedule's rotations are single
// instructions and its three-way exclusive ors one: a third fewer vector instructions in
// the first block's rounds, whose instruction issue they share.
#include <immintrin.h>

#include <cstring>
#include <utility>

#include "vqSHAKernels.h"

namespace vq {
namespace {

#define VQ_AVX2 __attribute__((target("avx2,bmi,bmi2")))

VQ_AVX2 inline __m256i Rotr(__m256i x, int n) noexcept {
  return _mm256_or_si256(_mm256_srli_epi64(x, n), _mm256_slli_epi64(x, 64 - n));
}
// A rotation by a whole byte is one byte shuffle instead of two shifts and an or.
VQ_AVX2 inline __m256i Rotr8(__m256i x) noexcept {
  const __m256i m = _mm256_set_epi8(8, 15, 14, 13, 12, 11, 10, 9, 0, 7, 6, 5, 4, 3, 2, 1, 8, 15, 14, 13, 12, 11, 10,
                                    9, 0, 7, 6, 5, 4, 3, 2, 1);
  return _mm256_shuffle_epi8(x, m);
}
// The AVX-512VL forms are written as assembly so that the rest of the kernel stays AVX2
// code the compiler cannot widen to EVEX instructions on its own.
template <bool k512>
VQ_AVX2 inline __m256i Sigma0(__m256i x) noexcept {
  if constexpr (k512) {
    __m256i r, t1, t2;
    asm("vprorq $1, %[x], %[t1]\n\t"
        "vprorq $8, %[x], %[t2]\n\t"
        "vpsrlq $7, %[x], %[r]\n\t"
        "vpternlogq $0x96, %[t1], %[t2], %[r]"
        : [r] "=&x"(r), [t1] "=&x"(t1), [t2] "=&x"(t2)
        : [x] "x"(x));
    return r;
  } else {
    return _mm256_xor_si256(_mm256_xor_si256(Rotr(x, 1), Rotr8(x)), _mm256_srli_epi64(x, 7));
  }
}
template <bool k512>
VQ_AVX2 inline __m256i Sigma1(__m256i x) noexcept {
  if constexpr (k512) {
    __m256i r, t1, t2;
    asm("vprorq $19, %[x], %[t1]\n\t"
        "vprorq $61, %[x], %[t2]\n\t"
        "vpsrlq $6, %[x], %[r]\n\t"
        "vpternlogq $0x96, %[t1], %[t2], %[r]"
        : [r] "=&x"(r), [t1] "=&x"(t1), [t2] "=&x"(t2)
        : [x] "x"(x));
    return r;
  } else {
    return _mm256_xor_si256(_mm256_xor_si256(Rotr(x, 19), Rotr(x, 61)), _mm256_srli_epi64(x, 6));
  }
}

// wk[j] holds W[2j] + K[2j] and W[2j + 1] + K[2j + 1] of the first block in its low lane and
// those of the second in its high lane. Step m of a pass turns x[m] (W[t-16], W[t-15] of
// both blocks) into W[t], W[t+1] and stores W + K to ws[m]; ks: the lanes of K[t].
template <int M, bool k512>
VQ_AVX2 inline void Step(__m256i (&x)[8], __m256i* ws, const uint64_t* ks) noexcept {
  __m256i& w16 = x[M];
  const __m256i w15 = _mm256_alignr_epi8(x[(M + 1) & 7], w16, 8);
  const __m256i w7 = _mm256_alignr_epi8(x[(M + 5) & 7], x[(M + 4) & 7], 8);
  w16 = _mm256_add_epi64(_mm256_add_epi64(w16, Sigma0<k512>(w15)), _mm256_add_epi64(w7, Sigma1<k512>(x[(M + 7) & 7])));
  ws[M] = _mm256_add_epi64(w16, _mm256_load_si256(reinterpret_cast<const __m256i*>(ks + 4 * M)));
}

// The first 16 words of both blocks, byte-swapped, and their W + K.
template <int M>
VQ_AVX2 inline void Load(__m256i (&x)[8], __m256i* ws, const uint8_t* aA, const uint8_t* aB,
                         const uint64_t* aK) noexcept {
  const __m256i bswap = _mm256_set_epi8(8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
                                        14, 15, 0, 1, 2, 3, 4, 5, 6, 7);
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(aA + 16 * M));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(aB + 16 * M));
  x[M] = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1), bswap);
  ws[M] = _mm256_add_epi64(x[M], _mm256_load_si256(reinterpret_cast<const __m256i*>(aK + 4 * M)));
}


// One round in the instructions it needs (the compiler's choice carried about one more
// register copy and one more operation a round): h += W + K; h += Ch(e, f, g) as
// (e & f) + (~e & g), the parts disjoint; h += Sigma1(e); d += h; h += Maj(a, b, c) as
// b ^ ((a ^ b) & (b ^ c)) and h += Sigma0(a). BC holds b ^ c and becomes Maj; AB gets
// a ^ b, the next round's b ^ c, so the two swap roles from round to round.
#define VQ_R(a, b, c, d, e, f, g, h, t, BC, AB)                                             \
  do {                                                                                  \
    uint64_t u0, u1, u2;                                                                \
    asm("add %[rw], %[rh]\n\t"                                                          \
        "rorx $14, %[re], %[u0]\n\t"                                                    \
        "rorx $18, %[re], %[u1]\n\t"                                                    \
        "mov %[rf], %[u2]\n\t"                                                          \
        "and %[re], %[u2]\n\t"                                                          \
        "xor %[u1], %[u0]\n\t"                                                          \
        "rorx $41, %[re], %[u1]\n\t"                                                    \
        "add %[u2], %[rh]\n\t"                                                          \
        "andn %[rg], %[re], %[u2]\n\t"                                                  \
        "xor %[u1], %[u0]\n\t"                                                          \
        "add %[u2], %[rh]\n\t"                                                          \
        "add %[u0], %[rh]\n\t"                                                          \
        "mov %[ra], %[rab]\n\t"                                                         \
        "rorx $28, %[ra], %[u0]\n\t"                                                    \
        "xor %[rb], %[rab]\n\t"                                                         \
        "rorx $34, %[ra], %[u1]\n\t"                                                    \
        "add %[rh], %[rd]\n\t"                                                          \
        "and %[rab], %[rbc]\n\t"                                                        \
        "xor %[u1], %[u0]\n\t"                                                          \
        "rorx $39, %[ra], %[u1]\n\t"                                                    \
        "xor %[rb], %[rbc]\n\t"                                                         \
        "xor %[u1], %[u0]\n\t"                                                          \
        "add %[rbc], %[rh]\n\t"                                                         \
        "add %[u0], %[rh]"                                                              \
        : [rh] "+r"(h), [rd] "+r"(d), [rbc] "+r"(BC), [rab] "=&r"(AB), [u0] "=&r"(u0),  \
          [u1] "=&r"(u1), [u2] "=&r"(u2)                                                \
        : [ra] "r"(a), [rb] "r"(b), [re] "r"(e), [rf] "r"(f), [rg] "r"(g),              \
          [rw] "m"(wk[((t) >> 1) * 4 + ((t) & 1)])                                      \
        : "cc");                                                                        \
  } while (0)
// Sixteen rounds, the variables back in place at the end; STEP(m) after every second.
#define VQ_PASS(STEP)                                                  \
  VQ_R(a, b, c, d, e, f, g, h, 0, bc, ab);                                     \
  VQ_R(h, a, b, c, d, e, f, g, 1, ab, bc);                                     \
  STEP(0);                                                             \
  VQ_R(g, h, a, b, c, d, e, f, 2, bc, ab);                                     \
  VQ_R(f, g, h, a, b, c, d, e, 3, ab, bc);                                     \
  STEP(1);                                                             \
  VQ_R(e, f, g, h, a, b, c, d, 4, bc, ab);                                     \
  VQ_R(d, e, f, g, h, a, b, c, 5, ab, bc);                                     \
  STEP(2);                                                             \
  VQ_R(c, d, e, f, g, h, a, b, 6, bc, ab);                                     \
  VQ_R(b, c, d, e, f, g, h, a, 7, ab, bc);                                     \
  STEP(3);                                                             \
  VQ_R(a, b, c, d, e, f, g, h, 8, bc, ab);                                     \
  VQ_R(h, a, b, c, d, e, f, g, 9, ab, bc);                                     \
  STEP(4);                                                             \
  VQ_R(g, h, a, b, c, d, e, f, 10, bc, ab);                                    \
  VQ_R(f, g, h, a, b, c, d, e, 11, ab, bc);                                    \
  STEP(5);                                                             \
  VQ_R(e, f, g, h, a, b, c, d, 12, bc, ab);                                    \
  VQ_R(d, e, f, g, h, a, b, c, 13, ab, bc);                                    \
  STEP(6);                                                             \
  VQ_R(c, d, e, f, g, h, a, b, 14, bc, ab);                                    \
  VQ_R(b, c, d, e, f, g, h, a, 15, ab, bc);                                    \
  STEP(7)
#define VQ_STEP_ON(m) Step<m, k512>(x, ws, ks)
#define VQ_STEP_OFF(m) (void)0

// The 80 rounds of one block, 16 a pass: a short loop the processor keeps decoded rather
// than a long straight run it would have to decode again. wk: the block's lane of the
// schedule (word 0 of wkv, or word 2 for the second block). With kSchedule, the first
// four passes also compute the schedule of both blocks for the pass after them.
template <bool kSchedule, bool k512>
VQ_AVX2 __attribute__((always_inline)) inline void Rounds(uint64_t* s, const uint64_t* wk, __m256i (&x)[8],
                                                          __m256i* wkv, const uint64_t* k) noexcept {
  uint64_t a = s[0], b = s[1], c = s[2], d = s[3], e = s[4], f = s[5], g = s[6], h = s[7];
  uint64_t bc = b ^ c, ab;
  int i = 0;
  if constexpr (kSchedule) {
    for (; i < 4; ++i, wk += 32) {
      __m256i* ws = wkv + 8 * (i + 1);
      const uint64_t* ks = k + 32 * (i + 1);
      VQ_PASS(VQ_STEP_ON);
    }
  } else {
    (void)x, (void)wkv, (void)k;
  }
  for (; i < 5; ++i, wk += 32) {
    VQ_PASS(VQ_STEP_OFF);
  }
  s[0] += a, s[1] += b, s[2] += c, s[3] += d, s[4] += e, s[5] += f, s[6] += g, s[7] += h;
}

#undef VQ_STEP_OFF
#undef VQ_STEP_ON
#undef VQ_PASS
#undef VQ_R

template <int... M>
VQ_AVX2 inline void LoadAll(__m256i (&x)[8], __m256i* ws, const uint8_t* aA, const uint8_t* aB, const uint64_t* aK,
                            std::integer_sequence<int, M...>) noexcept {
  (Load<M>(x, ws, aA, aB, aK), ...);
}

VQ_AVX2 inline uint64_t Load64BE(const uint8_t* p) noexcept {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}
VQ_AVX2 inline void Store64BE(uint8_t* p, uint64_t v) noexcept {
  v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

// Overwrites the stack from just below the caller's stack pointer down to aLow, the
// lowest byte Blocks used (its frame with the schedule and its spills, and the red zone
// below it): one pass over exactly that region instead of wiping the schedule in Blocks
// and a fixed area again here.
__attribute__((noinline)) void WipeStack(uintptr_t aLow) noexcept {
  uint8_t mark;
  const uintptr_t top = reinterpret_cast<uintptr_t>(&mark);
  // The area sits below mark; 64 more bytes cover what this frame's own locals displace.
  const size_t n = (top > aLow ? top - aLow : 0) + 64;
  auto* area = static_cast<uint8_t*>(__builtin_alloca(n));
  std::memset(area, 0, n);
  asm volatile("" : : "r"(area) : "memory");
}

// Answers the lowest stack address it may have written (its stack pointer less the red
// zone), for the wipe.
template <bool k512>
__attribute__((noinline)) VQ_AVX2 uintptr_t Blocks(uint8_t* aStateBE, const uint8_t* aBlocks, size_t nBlocks) noexcept {
  alignas(32) __m256i wk[40];
  uint64_t s[8];
  const uint64_t* k = SHA512RoundConstantLanes();
  for (int i = 0; i < 8; ++i) s[i] = Load64BE(aStateBE + 8 * i);
  __m256i x[8];
  while (nBlocks) {
    // A last odd block fills both lanes.
    const uint8_t* second = nBlocks >= 2 ? aBlocks + 128 : aBlocks;
    LoadAll(x, wk, aBlocks, second, k, std::make_integer_sequence<int, 8>());
    Rounds<true, k512>(s, reinterpret_cast<const uint64_t*>(wk), x, wk, k);
    if (nBlocks == 1) break;
    Rounds<false, k512>(s, reinterpret_cast<const uint64_t*>(wk) + 2, x, wk, k);
    nBlocks -= 2;
    aBlocks += 256;
  }
  for (int i = 0; i < 8; ++i) Store64BE(aStateBE + 8 * i, s[i]);
  // The schedule is the message in another form: the caller wipes the frame it was in.
  _mm256_zeroall();
  uintptr_t sp;
  asm volatile("mov %%rsp, %0" : "=r"(sp));
  return sp - 128;
}

}  // namespace

VQ_AVX2 void SHA512CompressAVX2(uint8_t* aStateBE, const uint8_t* aBlocks, size_t nBlocks) noexcept {
  if (nBlocks == 0) return;
  WipeStack(Blocks<false>(aStateBE, aBlocks, nBlocks));
}

VQ_AVX2 void SHA512CompressAVX512(uint8_t* aStateBE, const uint8_t* aBlocks, size_t nBlocks) noexcept {
  if (nBlocks == 0) return;
  WipeStack(Blocks<true>(aStateBE, aBlocks, nBlocks));
}

}  // namespace vq
