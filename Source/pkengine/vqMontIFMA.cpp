// Montgomery products over 52-bit limbs (radix 2^52, R' = 2^(52 L)) with vpmadd52luq and
// vpmadd52huq: each 512-bit register holds eight limbs in 64-bit lanes, so the products'
// halves add up in the lanes without carries until one normalisation at the end.
//
// One step of the product a b R'^(-1) for the limb b_i, on the accumulator V (lane j at
// weight i + j):
//   V += lo(a b_i) (done the step before), q = V_0 k0, V += lo(m q); V_0 is now 0 mod 2^52,
//   its carry goes on, the lanes shift down one and W = hi(a b_i) + hi(m q) + lo(a b_(i+1))
//   adds in. Only lane 0 feeds the next q, so it is kept in a general register as well
//   (with the carry, which the vector lane never needs), built from lane 1, lane 0 of W
//   and the scalar products m_1 q and m_0 q: the chain from one q to the next stays in the
//   general registers.
// Outputs stay below 2m for inputs below 2m (4m < R'), so no step subtracts; the last one,
// by 1, leaves at most m, and one subtraction over 64-bit units finishes.
//
// GCC 12 flags the intrinsics' own "undefined" pass-through operands; the state must hold
// where the intrinsics' header is first read.
#pragma GCC diagnostic ignored "-Wuninitialized"
#include "vqMontIFMA.h"

#include <cstring>

#include "cpu.h"
#include "ct.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vq::mont52 {

namespace {

constexpr uint64_t kMask52 = (uint64_t{1} << 52) - 1;
using limbs::u128;

// Limbs of a modulus of n units: 52 L >= 64 n + 2 keeps 4m below R'.
constexpr size_t LimbsFor(size_t n) noexcept { return n == 16 ? 20 : n == 24 ? 30 : 40; }
constexpr size_t Lanes(size_t L) noexcept { return (L + 7) / 8 * 8; }

// a (n units) into L limbs of 52 bits, zero lanes up to Lanes(L).
void To52(uint64_t* r, const tUnit* a, size_t n, size_t L) noexcept {
  for (size_t j = 0; j < Lanes(L); ++j) {
    const size_t bit = 52 * j, u = bit / 64, s = bit % 64;
    uint64_t v = u < n ? a[u] >> s : 0;
    if (s > 12 && u + 1 < n) v |= a[u + 1] << (64 - s);
    r[j] = j < L ? v & kMask52 : 0;
  }
}

// L normalised limbs into n units (the value must fit).
void From52(tUnit* r, const uint64_t* a, size_t n, size_t L) noexcept {
  for (size_t i = 0; i < n; ++i) r[i] = 0;
  for (size_t j = 0; j < L; ++j) {
    const size_t bit = 52 * j, u = bit / 64, s = bit % 64;
    if (u < n) r[u] |= a[j] << s;
    if (s > 12 && u + 1 < n) r[u + 1] |= a[j] >> (64 - s);
  }
}

#if defined(__x86_64__)
#define VQ_IFMA __attribute__((target("avx512f,avx512ifma,avx512vl")))

// Stores the value of the lanes V (each below 2^61, the value below 2^(52 L)) as normalised
// limbs. Each lane's excess moves up one lane; what then overflows 52 bits is at most one,
// and it ripples by the carry-lookahead ((G << 1) + P) ^ P over the lanes' masks (G: a
// carry out, P: all ones, which pass a carry on).
template <size_t NV>
VQ_IFMA inline void Normalise(const __m512i* V, uint64_t* out) noexcept {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i mask = _mm512_set1_epi64(static_cast<long long>(kMask52));
  const __m512i one = _mm512_set1_epi64(1);
  __m512i hi[NV], t[NV];
#pragma GCC unroll 8
  for (size_t v = 0; v < NV; ++v) hi[v] = _mm512_srli_epi64(V[v], 52);
  uint64_t g = 0, p = 0;
#pragma GCC unroll 8
  for (size_t v = 0; v < NV; ++v) {
    const __m512i up = _mm512_alignr_epi64(hi[v], v ? hi[v - 1] : zero, 7);
    t[v] = _mm512_add_epi64(_mm512_and_si512(V[v], mask), up);
    g |= static_cast<uint64_t>(_mm512_cmpgt_epu64_mask(t[v], mask)) << (8 * v);
    p |= static_cast<uint64_t>(_mm512_cmpeq_epu64_mask(t[v], mask)) << (8 * v);
  }
  const uint64_t inc = ((g << 1) + p) ^ p;
#pragma GCC unroll 8
  for (size_t v = 0; v < NV; ++v) {
    const __m512i u = _mm512_mask_add_epi64(t[v], static_cast<__mmask8>(inc >> (8 * v)), t[v], one);
    _mm512_storeu_si512(out + 8 * v, _mm512_and_si512(u, mask));
  }
}

template <size_t NV>
VQ_IFMA void NormaliseLanes(uint64_t* aLanes) noexcept {
  __m512i V[NV];
  for (size_t v = 0; v < NV; ++v) V[v] = _mm512_loadu_si512(aLanes + 8 * v);
  Normalise<NV>(V, aLanes);
}

// r[k] = a[k] b[k] R'^(-1) mod m[k] (below 2m[k] for a, b below 2m[k]) for K products at
// once; each operand is Lanes(L) units with normalised limbs. r may alias a or b.
template <size_t L, size_t K>
VQ_IFMA void Amm(uint64_t* const* r, const uint64_t* const* a, const uint64_t* const* b, const uint64_t* const* m,
                 const uint64_t* k0) noexcept {
  constexpr size_t NV = Lanes(L) / 8;
  const __m512i zero = _mm512_setzero_si512();
  __m512i A[K][NV], M[K][NV], V[K][NV];
  uint64_t x0[K], bl[K][L];
  #pragma GCC unroll 8
  for (size_t k = 0; k < K; ++k) {
    #pragma GCC unroll 8
    for (size_t v = 0; v < NV; ++v) {
      A[k][v] = _mm512_loadu_si512(a[k] + 8 * v);
      M[k][v] = _mm512_loadu_si512(m[k] + 8 * v);
    }
    std::memcpy(bl[k], b[k], sizeof bl[k]);  // r may alias b
    const __m512i b0 = _mm512_set1_epi64(static_cast<long long>(bl[k][0]));
    #pragma GCC unroll 8
    for (size_t v = 0; v < NV; ++v) V[k][v] = _mm512_madd52lo_epu64(zero, A[k][v], b0);
    x0[k] = (a[k][0] * bl[k][0]) & kMask52;
  }
  uint64_t carry[K] = {};
  for (size_t i = 0; i < L; ++i) {
    #pragma GCC unroll 8
    for (size_t k = 0; k < K; ++k) {
      const uint64_t q = (x0[k] * k0[k]) & kMask52;
      carry[k] = (x0[k] + ((q * m[k][0]) & kMask52)) >> 52;
      // Lane 1 before this step's lo(m q): with it the next lane 0 comes from scalar
      // products, off the vector chain.
      const uint64_t v1 = static_cast<uint64_t>(_mm_extract_epi64(_mm512_castsi512_si128(V[k][0]), 1));
      const __m512i qv = _mm512_set1_epi64(static_cast<long long>(q));
      const __m512i bi = _mm512_set1_epi64(static_cast<long long>(bl[k][i]));
      __m512i W[NV];
      if (i + 1 < L) {
        const __m512i bn = _mm512_set1_epi64(static_cast<long long>(bl[k][i + 1]));
        #pragma GCC unroll 8
        for (size_t v = 0; v < NV; ++v) W[v] = _mm512_madd52lo_epu64(zero, A[k][v], bn);
        #pragma GCC unroll 8
        for (size_t v = 0; v < NV; ++v) W[v] = _mm512_madd52hi_epu64(W[v], A[k][v], bi);
      } else {
        #pragma GCC unroll 8
        for (size_t v = 0; v < NV; ++v) W[v] = _mm512_madd52hi_epu64(zero, A[k][v], bi);
      }
      const uint64_t w0 = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm512_castsi512_si128(W[0])));
      #pragma GCC unroll 8
      for (size_t v = 0; v < NV; ++v) W[v] = _mm512_madd52hi_epu64(W[v], M[k][v], qv);
      #pragma GCC unroll 8
      for (size_t v = 0; v < NV; ++v) V[k][v] = _mm512_madd52lo_epu64(V[k][v], M[k][v], qv);
      #pragma GCC unroll 8
      for (size_t v = 0; v + 1 < NV; ++v) V[k][v] = _mm512_add_epi64(_mm512_alignr_epi64(V[k][v + 1], V[k][v], 1), W[v]);
      V[k][NV - 1] = _mm512_add_epi64(_mm512_alignr_epi64(zero, V[k][NV - 1], 1), W[NV - 1]);
      // The new lane 0: lane 1 + lo(m_1 q) + hi(m_0 q) + lane 0 of W before hi(m q), and
      // the carry, which the vector lane does without.
      x0[k] = v1 + ((q * m[k][1]) & kMask52) + static_cast<uint64_t>((static_cast<u128>(q) * m[k][0]) >> 52) + w0 +
              carry[k];
    }
  }
#pragma GCC unroll 8
  for (size_t k = 0; k < K; ++k) {
    V[k][0] = _mm512_add_epi64(V[k][0], _mm512_zextsi128_si512(_mm_cvtsi64_si128(static_cast<long long>(carry[k]))));
    Normalise<NV>(V[k], r[k]);
  }
}

// out[k] = table[k][aIndex[k]] reading every one of the aCount entries.
template <size_t L, size_t K>
VQ_IFMA void Gather(uint64_t* const* out, const uint64_t* const* aTable, size_t aCount, const uint64_t* aIndex) noexcept {
  constexpr size_t NV = Lanes(L) / 8;
  #pragma GCC unroll 8
  for (size_t k = 0; k < K; ++k) {
    __m512i acc[NV];
    #pragma GCC unroll 8
    for (size_t v = 0; v < NV; ++v) acc[v] = _mm512_setzero_si512();
    for (size_t j = 0; j < aCount; ++j) {
      const __m512i sel = _mm512_set1_epi64(static_cast<long long>(CTIsZeroMask64(static_cast<uint64_t>(j) ^ aIndex[k])));
      const uint64_t* e = aTable[k] + j * Lanes(L);
      #pragma GCC unroll 8
      for (size_t v = 0; v < NV; ++v) acc[v] = _mm512_or_si512(acc[v], _mm512_and_si512(_mm512_loadu_si512(e + 8 * v), sel));
    }
    #pragma GCC unroll 8
    for (size_t v = 0; v < NV; ++v) _mm512_storeu_si512(out[k] + 8 * v, acc[v]);
  }
}

// Bits [aPos, aPos + aCount) of e (units); positions beyond the units read 0.
inline uint64_t WindowAt(const tUnit* e, size_t ne, size_t aPos, unsigned aCount) noexcept {
  const size_t u = aPos / 64, s = aPos % 64;
  uint64_t v = u < ne ? e[u] >> s : 0;
  if (s && u + 1 < ne) v |= e[u + 1] << (64 - s);
  return v & ((uint64_t{1} << aCount) - 1);
}

template <size_t L, size_t K>
void ExpK(const tJob* aJobs, unsigned eb) {
  constexpr size_t S = Lanes(L);
  const size_t n = aJobs[0].c->n;
  const unsigned w = eb <= 160 ? 4 : eb <= 1344 ? 5 : 6;
  const size_t count = size_t{1} << w;
  limbs::tScratchFrame f;
  uint64_t *mod[K], *tab[K], *acc[K], *g[K], *x[K], k0[K];
  tUnit* tmp = f.Take(n);
  #pragma GCC unroll 8
  for (size_t k = 0; k < K; ++k) {
    const tJob& jb = aJobs[k];
    mod[k] = f.Take(S);
    tab[k] = f.Take(count * S);
    acc[k] = f.Take(S);
    g[k] = f.Take(S);
    x[k] = f.Take(S);
    To52(mod[k], jb.c->m, n, L);
    k0[k] = jb.c->minv & kMask52;  // -m^(-1) mod 2^52
    // R' mod m is the table's entry 0; x R' = AMM(x R, 2^(104 L - 64 n)) its entry 1.
    mont::PowerOfTwo(*jb.c, tmp, jb.mb, 52 * L);
    To52(tab[k], tmp, n, L);
    mont::PowerOfTwo(*jb.c, tmp, jb.mb, 104 * L - 64 * n);
    To52(g[k], tmp, n, L);
    To52(x[k], jb.xm, n, L);
  }
  const uint64_t* cm[K];
  #pragma GCC unroll 8
  for (size_t k = 0; k < K; ++k) cm[k] = mod[k];
  {
    uint64_t* r[K];
    const uint64_t *a[K], *b[K];
    #pragma GCC unroll 8
    for (size_t k = 0; k < K; ++k) r[k] = tab[k] + S, a[k] = x[k], b[k] = g[k];
    Amm<L, K>(r, a, b, cm, k0);
    for (size_t i = 2; i < count; ++i) {
      #pragma GCC unroll 8
      for (size_t k = 0; k < K; ++k) r[k] = tab[k] + i * S, a[k] = tab[k] + (i - 1) * S, b[k] = tab[k] + S;
      Amm<L, K>(r, a, b, cm, k0);
    }
  }
  const uint64_t* ct[K];
  uint64_t idx[K];
  const uint64_t* ca[K];
  const uint64_t* cg[K];
  #pragma GCC unroll 8
  for (size_t k = 0; k < K; ++k) ct[k] = tab[k], ca[k] = acc[k], cg[k] = g[k];
  const size_t windows = (eb + w - 1) / w;
  #pragma GCC unroll 8
  for (size_t k = 0; k < K; ++k) idx[k] = WindowAt(aJobs[k].e, aJobs[k].ne, (windows - 1) * w, w);
  Gather<L, K>(acc, ct, count, idx);
  for (size_t i = windows - 1; i-- > 0;) {
    for (unsigned s = 0; s < w; ++s) Amm<L, K>(acc, ca, ca, cm, k0);
    #pragma GCC unroll 8
    for (size_t k = 0; k < K; ++k) idx[k] = WindowAt(aJobs[k].e, aJobs[k].ne, i * w, w);
    Gather<L, K>(g, ct, count, idx);
    Amm<L, K>(acc, ca, cg, cm, k0);
  }
  // Out of Montgomery form: AMM by 1 leaves at most m.
  #pragma GCC unroll 8
  for (size_t k = 0; k < K; ++k) {
    std::memset(g[k], 0, S * 8);
    g[k][0] = 1;
  }
  Amm<L, K>(acc, ca, cg, cm, k0);
  #pragma GCC unroll 8
  for (size_t k = 0; k < K; ++k) {
    const tJob& jb = aJobs[k];
    From52(jb.r, acc[k], n, L);
    const uint64_t borrow = limbs::Sub(jb.c->d, jb.r, jb.c->m, n);
    limbs::CondCopy(CTBitMask64(borrow ^ 1), jb.r, jb.c->d, n);
    std::memset(tab[k], 0, count * S * 8);
    std::memset(acc[k], 0, S * 8);
    std::memset(g[k], 0, S * 8);
    std::memset(x[k], 0, S * 8);
  }
  std::memset(tmp, 0, n * 8);
}

template <size_t L>
void ExpL(const tJob* aJobs, size_t aCount, unsigned eb) {
  if (aCount == 2) ExpK<L, 2>(aJobs, eb);
  else ExpK<L, 1>(aJobs, eb);
}
#endif

}  // namespace

bool Available(size_t n) noexcept {
#if defined(__x86_64__)
  const tCpuFeatures& cpu = CpuFeatures();
  return cpu.AVX512IFMA && (n == 16 || n == 24 || n == 32);
#else
  (void)n;
  return false;
#endif
}

size_t LaneCount(size_t n) noexcept { return Lanes(LimbsFor(n)); }

void NormaliseForTest(uint64_t* aLanes, size_t n) noexcept {
#if defined(__x86_64__)
  switch (n) {
    case 16: return NormaliseLanes<Lanes(LimbsFor(16)) / 8>(aLanes);
    case 24: return NormaliseLanes<Lanes(LimbsFor(24)) / 8>(aLanes);
    case 32: return NormaliseLanes<Lanes(LimbsFor(32)) / 8>(aLanes);
    default: break;
  }
#else
  (void)aLanes;
  (void)n;
#endif
}

void Exp(const tJob* aJobs, size_t aCount, unsigned eb) {
#if defined(__x86_64__)
  switch (aJobs[0].c->n) {
    case 16: return ExpL<LimbsFor(16)>(aJobs, aCount, eb);
    case 24: return ExpL<LimbsFor(24)>(aJobs, aCount, eb);
    case 32: return ExpL<LimbsFor(32)>(aJobs, aCount, eb);
    default: break;
  }
#else
  (void)aJobs;
  (void)aCount;
  (void)eb;
#endif
}

}  // namespace vq::mont52
