// Montgomery products for the moduli of the RSA primes, 16, 24 and 32 units (1024, 1536
// and 2048 bits): the lengths are template arguments so every row is unrolled, and on
// processors with MULX/ADX a row is one block of instructions on two carry chains.
// Like the general routines, time and memory accesses depend on N only.
#pragma once

#include "vqLimbs.h"

namespace vq::mont {

using limbs::tUnit;
using limbs::u128;

// r[0..N) += a[0..N) * b; answers the carry unit.
template <size_t N>
inline uint64_t RowPortable(tUnit* r, const tUnit* a, uint64_t b) noexcept {
  uint64_t c = 0;
#pragma GCC unroll 32
  for (size_t i = 0; i < N; ++i) {
    const u128 t = static_cast<u128>(a[i]) * b + r[i] + c;
    r[i] = static_cast<uint64_t>(t);
    c = static_cast<uint64_t>(t >> 64);
  }
  return c;
}

#if defined(__x86_64__)
// One unit of a row at byte offset o; A and B alternate the registers so the previous high
// half (hp after B, h0 after A) feeds the next unit through ADOX while ADCX adds r's unit.
#define VQ_MA_A(o) "mulx " #o "(%[a]), %[l0], %[h0]\n\tadox %[hp], %[l0]\n\tadcx " #o "(%[r]), %[l0]\n\tmov %[l0], " #o "(%[r])\n\t"
#define VQ_MA_B(o) "mulx " #o "(%[a]), %[l1], %[hp]\n\tadox %[h0], %[l1]\n\tadcx " #o "(%[r]), %[l1]\n\tmov %[l1], " #o "(%[r])\n\t"

// r[0..L) += a[0..L) * b for 1 <= L <= 32; answers the carry unit.
template <size_t L>
uint64_t RowAdx(tUnit* r, const tUnit* a, uint64_t b) noexcept;
#define VQ_ROW_ADX(L, aBody)                                                                    \
  template <>                                                                                  \
  inline uint64_t RowAdx<L>(tUnit * r, const tUnit* a, uint64_t b) noexcept {                  \
    uint64_t hp = 0, l0, h0, l1, z;                                                            \
    asm volatile("xor %k[z], %k[z]\n\t" aBody "adox %[z], %[hp]\n\tadcx %[z], %[hp]\n\t"      \
                 : [hp] "+&r"(hp), [l0] "=&r"(l0), [h0] "=&r"(h0), [l1] "=&r"(l1), [z] "=&r"(z) \
                 : [r] "r"(r), [a] "r"(a), "d"(b)                                              \
                 : "cc", "memory");                                                            \
    return hp;                                                                                 \
  }
VQ_ROW_ADX(1, VQ_MA_A(0) "mov %[h0], %[hp]\n\t")
VQ_ROW_ADX(2, VQ_MA_A(0) VQ_MA_B(8))
VQ_ROW_ADX(3, VQ_MA_A(0) VQ_MA_B(8) VQ_MA_A(16) "mov %[h0], %[hp]\n\t")
VQ_ROW_ADX(4, VQ_MA_A(0) VQ_MA_B(8) VQ_MA_A(16) VQ_MA_B(24))
VQ_ROW_ADX(5, VQ_MA_A(0) VQ_MA_B(8) VQ_MA_A(16) VQ_MA_B(24) VQ_MA_A(32) "mov %[h0], %[hp]\n\t")
VQ_ROW_ADX(6, VQ_MA_A(0) VQ_MA_B(8) VQ_MA_A(16) VQ_MA_B(24) VQ_MA_A(32) VQ_MA_B(40))
VQ_ROW_ADX(7, VQ_MA_A(0) VQ_MA_B(8) VQ_MA_A(16) VQ_MA_B(24) VQ_MA_A(32) VQ_MA_B(40) VQ_MA_A(48) "mov %[h0], %[hp]\n\t")
VQ_ROW_ADX(8, VQ_MA_A(0) VQ_MA_B(8) VQ_MA_A(16) VQ_MA_B(24) VQ_MA_A(32) VQ_MA_B(40) VQ_MA_A(48) VQ_MA_B(56))
VQ_ROW_ADX(9, VQ_MA_A(0) VQ_MA_B(8) VQ_MA_A(16) VQ_MA_B(24) VQ_MA_A(32) VQ_MA_B(40) VQ_MA_A(48) VQ_MA_B(56) VQ_MA_A(64) "mov %[h0], %[hp]\n\t")
VQ_ROW_ADX(10, VQ_MA_A(0) VQ_MA_B(8) VQ_MA_A(16) VQ_MA_B(24) VQ_MA_A(32) VQ_MA_B(40) VQ_MA_A(48) VQ_MA_B(56) VQ_MA_A(64) VQ_MA_B(72))
VQ_ROW_ADX(11, VQ_MA_A(0) VQ_MA_B(8) VQ_MA_A(16) VQ_MA_B(24) VQ_MA_A(32) VQ_MA_B(40) VQ_MA_A(48) VQ_MA_B(56) VQ_MA_A(64) VQ_MA_B(72) VQ_MA_A(80) "mov %[h0], %[hp]\n\t")
VQ_ROW_ADX(12, VQ_MA_A(0) VQ_MA_B(8) VQ_MA_A(16) VQ_MA_B(24) VQ_MA_A(32) VQ_MA_B(40) VQ_MA_A(48) VQ_MA_B(56) VQ_MA_A(64) VQ_MA_B(72) VQ_MA_A(80) VQ_MA_B(88))
VQ_ROW_ADX(13, VQ_MA_A(0) VQ_MA_B(8) VQ_MA_A(16) VQ_MA_B(24) VQ_MA_A(32) VQ_MA_B(40) VQ_MA_A(48) VQ_MA_B(56) VQ_MA_A(64) VQ_MA_B(72) VQ_MA_A(80) VQ_MA_B(88) VQ_MA_A(96) "mov %[h0], %[hp]\n\t")
VQ_ROW_ADX(14, VQ_MA_A(0) VQ_MA_B(8) VQ_MA_A(16) VQ_MA_B(24) VQ_MA_A(32) VQ_MA_B(40) VQ_MA_A(48) VQ_MA_B(56) VQ_MA_A(64) VQ_MA_B(72) VQ_MA_A(80) VQ_MA_B(88) VQ_MA_A(96) VQ_MA_B(104))
VQ_ROW_ADX(15, VQ_MA_A(0) VQ_MA_B(8) VQ_MA_A(16) VQ_MA_B(24) VQ_MA_A(32) VQ_MA_B(40) VQ_MA_A(48) VQ_MA_B(56) VQ_MA_A(64) VQ_MA_B(72) VQ_MA_A(80) VQ_MA_B(88) VQ_MA_A(96) VQ_MA_B(104) VQ_MA_A(112) "mov %[h0], %[hp]\n\t")
VQ_ROW_ADX(16, VQ_MA_A(0) VQ_MA_B(8) VQ_MA_A(16) VQ_MA_B(24) VQ_MA_A(32) VQ_MA_B(40) VQ_MA_A(48) VQ_MA_B(56) VQ_MA_A(64) VQ_MA_B(72) VQ_MA_A(80) VQ_MA_B(88) VQ_MA_A(96) VQ_MA_B(104) VQ_MA_A(112) VQ_MA_B(120))
VQ_ROW_ADX(17, VQ_MA_A(0) VQ_MA_B(8) VQ_MA_A(16) VQ_MA_B(24) VQ_MA_A(32) VQ_MA_B(40) VQ_MA_A(48) VQ_MA_B(56) VQ_MA_A(64) VQ_MA_B(72) VQ_MA_A(80) VQ_MA_B(88) VQ_MA_A(96) VQ_MA_B(104) VQ_MA_A(112) VQ_MA_B(120) VQ_MA_A(128) "mov %[h0], %[hp]\n\t")
VQ_ROW_ADX(18, VQ_MA_A(0) VQ_MA_B(8) VQ_MA_A(16) VQ_MA_B(24) VQ_MA_A(32) VQ_MA_B(40) VQ_MA_A(48) VQ_MA_B(56) VQ_MA_A(64) VQ_MA_B(72) VQ_MA_A(80) VQ_MA_B(88) VQ_MA_A(96) VQ_MA_B(104) VQ_MA_A(112) VQ_MA_B(120) VQ_MA_A(128) VQ_MA_B(136))
VQ_ROW_ADX(19, VQ_MA_A(0) VQ_MA_B(8) VQ_MA_A(16) VQ_MA_B(24) VQ_MA_A(32) VQ_MA_B(40) VQ_MA_A(48) VQ_MA_B(56) VQ_MA_A(64) VQ_MA_B(72) VQ_MA_A(80) VQ_MA_B(88) VQ_MA_A(96) VQ_MA_B(104) VQ_MA_A(112) VQ_MA_B(120) VQ_MA_A(128) VQ_MA_B(136) VQ_MA_A(144) "mov %[h0], %[hp]\n\t")
VQ_ROW_ADX(20, VQ_MA_A(0) VQ_MA_B(8) VQ_MA_A(16) VQ_MA_B(24) VQ_MA_A(32) VQ_MA_B(40) VQ_MA_A(48) VQ_MA_B(56) VQ_MA_A(64) VQ_MA_B(72) VQ_MA_A(80) VQ_MA_B(88) VQ_MA_A(96) VQ_MA_B(104) VQ_MA_A(112) VQ_MA_B(120) VQ_MA_A(128) VQ_MA_B(136) VQ_MA_A(144) VQ_MA_B(152))
VQ_ROW_ADX(21, VQ_MA_A(0) VQ_MA_B(8) VQ_MA_A(16) VQ_MA_B(24) VQ_MA_A(32) VQ_MA_B(40) VQ_MA_A(48) VQ_MA_B(56) VQ_MA_A(64) VQ_MA_B(72) VQ_MA_A(80) VQ_MA_B(88) VQ_MA_A(96) VQ_MA_B(104) VQ_MA_A(112) VQ_MA_B(120) VQ_MA_A(128) VQ_MA_B(136) VQ_MA_A(144) VQ_MA_B(152) VQ_MA_A(160) "mov %[h0], %[hp]\n\t")
VQ_ROW_ADX(22, VQ_MA_A(0) VQ_MA_B(8) VQ_MA_A(16) VQ_MA_B(24) VQ_MA_A(32) VQ_MA_B(40) VQ_MA_A(48) VQ_MA_B(56) VQ_MA_A(64) VQ_MA_B(72) VQ_MA_A(80) VQ_MA_B(88) VQ_MA_A(96) VQ_MA_B(104) VQ_MA_A(112) VQ_MA_B(120) VQ_MA_A(128) VQ_MA_B(136) VQ_MA_A(144) VQ_MA_B(152) VQ_MA_A(160) VQ_MA_B(168))
VQ_ROW_ADX(23, VQ_MA_A(0) VQ_MA_B(8) VQ_MA_A(16) VQ_MA_B(24) VQ_MA_A(32) VQ_MA_B(40) VQ_MA_A(48) VQ_MA_B(56) VQ_MA_A(64) VQ_MA_B(72) VQ_MA_A(80) VQ_MA_B(88) VQ_MA_A(96) VQ_MA_B(104) VQ_MA_A(112) VQ_MA_B(120) VQ_MA_A(128) VQ_MA_B(136) VQ_MA_A(144) VQ_MA_B(152) VQ_MA_A(160) VQ_MA_B(168) VQ_MA_A(176) "mov %[h0], %[hp]\n\t")
VQ_ROW_ADX(24, VQ_MA_A(0) VQ_MA_B(8) VQ_MA_A(16) VQ_MA_B(24) VQ_MA_A(32) VQ_MA_B(40) VQ_MA_A(48) VQ_MA_B(56) VQ_MA_A(64) VQ_MA_B(72) VQ_MA_A(80) VQ_MA_B(88) VQ_MA_A(96) VQ_MA_B(104) VQ_MA_A(112) VQ_MA_B(120) VQ_MA_A(128) VQ_MA_B(136) VQ_MA_A(144) VQ_MA_B(152) VQ_MA_A(160) VQ_MA_B(168) VQ_MA_A(176) VQ_MA_B(184))
VQ_ROW_ADX(25, VQ_MA_A(0) VQ_MA_B(8) VQ_MA_A(16) VQ_MA_B(24) VQ_MA_A(32) VQ_MA_B(40) VQ_MA_A(48) VQ_MA_B(56) VQ_MA_A(64) VQ_MA_B(72) VQ_MA_A(80) VQ_MA_B(88) VQ_MA_A(96) VQ_MA_B(104) VQ_MA_A(112) VQ_MA_B(120) VQ_MA_A(128) VQ_MA_B(136) VQ_MA_A(144) VQ_MA_B(152) VQ_MA_A(160) VQ_MA_B(168) VQ_MA_A(176) VQ_MA_B(184) VQ_MA_A(192) "mov %[h0], %[hp]\n\t")
VQ_ROW_ADX(26, VQ_MA_A(0) VQ_MA_B(8) VQ_MA_A(16) VQ_MA_B(24) VQ_MA_A(32) VQ_MA_B(40) VQ_MA_A(48) VQ_MA_B(56) VQ_MA_A(64) VQ_MA_B(72) VQ_MA_A(80) VQ_MA_B(88) VQ_MA_A(96) VQ_MA_B(104) VQ_MA_A(112) VQ_MA_B(120) VQ_MA_A(128) VQ_MA_B(136) VQ_MA_A(144) VQ_MA_B(152) VQ_MA_A(160) VQ_MA_B(168) VQ_MA_A(176) VQ_MA_B(184) VQ_MA_A(192) VQ_MA_B(200))
VQ_ROW_ADX(27, VQ_MA_A(0) VQ_MA_B(8) VQ_MA_A(16) VQ_MA_B(24) VQ_MA_A(32) VQ_MA_B(40) VQ_MA_A(48) VQ_MA_B(56) VQ_MA_A(64) VQ_MA_B(72) VQ_MA_A(80) VQ_MA_B(88) VQ_MA_A(96) VQ_MA_B(104) VQ_MA_A(112) VQ_MA_B(120) VQ_MA_A(128) VQ_MA_B(136) VQ_MA_A(144) VQ_MA_B(152) VQ_MA_A(160) VQ_MA_B(168) VQ_MA_A(176) VQ_MA_B(184) VQ_MA_A(192) VQ_MA_B(200) VQ_MA_A(208) "mov %[h0], %[hp]\n\t")
VQ_ROW_ADX(28, VQ_MA_A(0) VQ_MA_B(8) VQ_MA_A(16) VQ_MA_B(24) VQ_MA_A(32) VQ_MA_B(40) VQ_MA_A(48) VQ_MA_B(56) VQ_MA_A(64) VQ_MA_B(72) VQ_MA_A(80) VQ_MA_B(88) VQ_MA_A(96) VQ_MA_B(104) VQ_MA_A(112) VQ_MA_B(120) VQ_MA_A(128) VQ_MA_B(136) VQ_MA_A(144) VQ_MA_B(152) VQ_MA_A(160) VQ_MA_B(168) VQ_MA_A(176) VQ_MA_B(184) VQ_MA_A(192) VQ_MA_B(200) VQ_MA_A(208) VQ_MA_B(216))
VQ_ROW_ADX(29, VQ_MA_A(0) VQ_MA_B(8) VQ_MA_A(16) VQ_MA_B(24) VQ_MA_A(32) VQ_MA_B(40) VQ_MA_A(48) VQ_MA_B(56) VQ_MA_A(64) VQ_MA_B(72) VQ_MA_A(80) VQ_MA_B(88) VQ_MA_A(96) VQ_MA_B(104) VQ_MA_A(112) VQ_MA_B(120) VQ_MA_A(128) VQ_MA_B(136) VQ_MA_A(144) VQ_MA_B(152) VQ_MA_A(160) VQ_MA_B(168) VQ_MA_A(176) VQ_MA_B(184) VQ_MA_A(192) VQ_MA_B(200) VQ_MA_A(208) VQ_MA_B(216) VQ_MA_A(224) "mov %[h0], %[hp]\n\t")
VQ_ROW_ADX(30, VQ_MA_A(0) VQ_MA_B(8) VQ_MA_A(16) VQ_MA_B(24) VQ_MA_A(32) VQ_MA_B(40) VQ_MA_A(48) VQ_MA_B(56) VQ_MA_A(64) VQ_MA_B(72) VQ_MA_A(80) VQ_MA_B(88) VQ_MA_A(96) VQ_MA_B(104) VQ_MA_A(112) VQ_MA_B(120) VQ_MA_A(128) VQ_MA_B(136) VQ_MA_A(144) VQ_MA_B(152) VQ_MA_A(160) VQ_MA_B(168) VQ_MA_A(176) VQ_MA_B(184) VQ_MA_A(192) VQ_MA_B(200) VQ_MA_A(208) VQ_MA_B(216) VQ_MA_A(224) VQ_MA_B(232))
VQ_ROW_ADX(31, VQ_MA_A(0) VQ_MA_B(8) VQ_MA_A(16) VQ_MA_B(24) VQ_MA_A(32) VQ_MA_B(40) VQ_MA_A(48) VQ_MA_B(56) VQ_MA_A(64) VQ_MA_B(72) VQ_MA_A(80) VQ_MA_B(88) VQ_MA_A(96) VQ_MA_B(104) VQ_MA_A(112) VQ_MA_B(120) VQ_MA_A(128) VQ_MA_B(136) VQ_MA_A(144) VQ_MA_B(152) VQ_MA_A(160) VQ_MA_B(168) VQ_MA_A(176) VQ_MA_B(184) VQ_MA_A(192) VQ_MA_B(200) VQ_MA_A(208) VQ_MA_B(216) VQ_MA_A(224) VQ_MA_B(232) VQ_MA_A(240) "mov %[h0], %[hp]\n\t")
VQ_ROW_ADX(32, VQ_MA_A(0) VQ_MA_B(8) VQ_MA_A(16) VQ_MA_B(24) VQ_MA_A(32) VQ_MA_B(40) VQ_MA_A(48) VQ_MA_B(56) VQ_MA_A(64) VQ_MA_B(72) VQ_MA_A(80) VQ_MA_B(88) VQ_MA_A(96) VQ_MA_B(104) VQ_MA_A(112) VQ_MA_B(120) VQ_MA_A(128) VQ_MA_B(136) VQ_MA_A(144) VQ_MA_B(152) VQ_MA_A(160) VQ_MA_B(168) VQ_MA_A(176) VQ_MA_B(184) VQ_MA_A(192) VQ_MA_B(200) VQ_MA_A(208) VQ_MA_B(216) VQ_MA_A(224) VQ_MA_B(232) VQ_MA_A(240) VQ_MA_B(248))
#undef VQ_ROW_ADX
#undef VQ_MA_B
#undef VQ_MA_A
#endif

template <size_t N, bool aAdx>
inline uint64_t Row(tUnit* r, const tUnit* a, uint64_t b) noexcept {
#if defined(__x86_64__)
  if constexpr (aAdx) return RowAdx<N>(r, a, b);
#endif
  return RowPortable<N>(r, a, b);
}

// The product of N units by N units into t (2N units).
template <size_t N, bool aAdx>
inline void ProductFixed(tUnit* t, const tUnit* a, const tUnit* b) noexcept {
  for (size_t i = 0; i < 2 * N; ++i) t[i] = 0;
  for (size_t j = 0; j < N; ++j) t[N + j] = Row<N, aAdx>(t + j, a, b[j]);
}

// The cross products a[I] a[I+1..N) at unit 2I + 1, rows I..N-2.
template <size_t N, bool aAdx, size_t I = 0>
inline void CrossRows(tUnit* t, const tUnit* a) noexcept {
  if constexpr (I + 1 < N) {
    t[I + N] = Row<N - 1 - I, aAdx>(t + 2 * I + 1, a + I + 1, a[I]);
    CrossRows<N, aAdx, I + 1>(t, a);
  }
}

// The square of N units into t (2N units): each cross product once, doubled, plus the
// squares on the diagonal.
template <size_t N, bool aAdx>
inline void SquareFixed(tUnit* t, const tUnit* a) noexcept {
  for (size_t i = 0; i < 2 * N; ++i) t[i] = 0;
  CrossRows<N, aAdx>(t, a);
  limbs::ShlBits(t, t, 2 * N, 1);
  unsigned long long c = 0;
  for (size_t i = 0; i < N; ++i) {
    const u128 s = static_cast<u128>(a[i]) * a[i];
    unsigned long long lo, hi;
    c = limbs::AddC(t[2 * i], static_cast<uint64_t>(s), c, &lo);
    c = limbs::AddC(t[2 * i + 1], static_cast<uint64_t>(s >> 64), c, &hi);
    t[2 * i] = lo;
    t[2 * i + 1] = hi;
  }
}

// r = t R^(-1) mod m for t < m R (2N units of t, destroyed); d is N units of scratch.
template <size_t N, bool aAdx>
inline void RedcFixed(tUnit* r, tUnit* t, const tUnit* m, uint64_t minv, tUnit* d) noexcept {
  unsigned long long top = 0;
  for (size_t i = 0; i < N; ++i) {
    const uint64_t cy = Row<N, aAdx>(t + i, m, t[i] * minv);
    unsigned long long s;
    top = limbs::AddC(t[i + N], cy, top, &s);
    t[i + N] = s;
  }
  const uint64_t borrow = limbs::Sub(d, t + N, m, N);
  const uint64_t keep = CTBitMask64((top | (borrow ^ 1)) & 1);
  limbs::CondCopy(keep, t + N, d, N);
  for (size_t i = 0; i < N; ++i) r[i] = t[N + i];
}

// The Montgomery product over a modulus of N units, with its scratch (3N units) taken once.
template <size_t N, bool aAdx>
struct tFixedMont {
  const tUnit* m;
  uint64_t minv;
  tUnit* t;  // 2N units
  tUnit* d;  // N units

  // r = a b R^(-1) mod m, a squaring when a and b are the same units (whether they are
  // is the caller's public choice); r may alias a or b.
  void Mul(tUnit* r, const tUnit* a, const tUnit* b) const noexcept {
    if (a == b) SquareFixed<N, aAdx>(t, a);
    else ProductFixed<N, aAdx>(t, a, b);
    RedcFixed<N, aAdx>(r, t, m, minv, d);
  }

  // out = table[aIndex] reading every one of the aCount entries, into a local sum the
  // compiler keeps in vector registers (the units' type may alias anything).
  static void Gather(tUnit* out, const tUnit* aTable, size_t aCount, uint64_t aIndex) noexcept {
    uint64_t acc[N] = {};
    for (size_t j = 0; j < aCount; ++j) {
      const uint64_t mask = CTIsZeroMask64(static_cast<uint64_t>(j) ^ aIndex);
      const tUnit* e = aTable + j * N;
#pragma GCC unroll 32
      for (size_t i = 0; i < N; ++i) acc[i] |= e[i] & mask;
    }
    for (size_t i = 0; i < N; ++i) out[i] = acc[i];
  }
};

}  // namespace vq::mont
