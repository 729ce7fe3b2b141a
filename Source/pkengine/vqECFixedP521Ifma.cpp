// P-521's k P, k G and u1 G + u2 P on AVX-512 IFMA (vpmadd52luq / vpmadd52huq), chosen at
// run time where the processor has it. A field element is eleven limbs of 48 bits (the top
// one 41) in two 512-bit registers (lanes 0-7 and 8-10); the 52-bit multipliers leave four
// bits of headroom per limb, so one carry round without a chain keeps every limb a valid
// input: below 2^48 + 2^27 (the top one below 2^41 + 2^7) after every operation. A product
// multiplies one broadcast limb of a by b shifted along three registers of columns, the
// low and high halves kept apart (the high half of a 48-bit-radix column weighs 2^4 more
// one column up); 2^528 = 2^7 mod p folds the upper columns down. A square takes each
// product a_i a_j (i < j) once against 2a.
//
// The formulas and the scalar walks are those of tCurveImpl (MulPoint, MulBase and
// DoubleMulVartime: the same windows, digits, tables and exceptional-case arguments, every
// table entry read under masks on the secret paths); k P's last, complete addition runs in
// the portable code, and the final inversion here. Every function carries the target
// attribute and has internal linkage, so no AVX-512 code is shared with the portable
// instantiations; the portable code stays the reference (the tests compare both).
//
// GCC 12 flags the intrinsics' own "undefined" pass-through operands; the state must hold
// where the intrinsics' header is first read.
#pragma GCC diagnostic ignored "-Wuninitialized"
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "vqECFixedImpl.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vq::ecfixed::detail {

namespace {

using I = tCurveImpl<tP521>;

#if defined(__x86_64__)
#define VQ_IFMA __attribute__((target("avx512f,avx512ifma,avx512vl"), always_inline)) inline
#define VQ_IFMA_CALL __attribute__((target("avx512f,avx512ifma,avx512vl"), noinline))

constexpr uint64_t kM48 = (uint64_t{1} << 48) - 1, kM41 = (uint64_t{1} << 41) - 1;

// Limbs 0-10 in v[0..10], v[11..15] zero.
struct alignas(64) Fe {
  uint64_t v[16];
};
struct Pt {
  Fe X, Y, Z;
};

VQ_IFMA __m512i Lo(const Fe& a) { return _mm512_load_si512(a.v); }
VQ_IFMA __m512i Hi(const Fe& a) { return _mm512_load_si512(a.v + 8); }
VQ_IFMA void Put(Fe& r, __m512i lo, __m512i hi) {
  _mm512_store_si512(r.v, lo);
  _mm512_store_si512(r.v + 8, hi);
}

// One carry round over limbs 0-10: each limb's excess moves up one limb at once, limb 10's
// (bits 521 and up) to limb 0 (2^521 = 1), and lane 11 of x1, if set, to limb 0 times 2^7
// (2^528 = 2^7). Lanes 12-15 must be zero.
VQ_IFMA void Carry(__m512i& x0, __m512i& x1) {
  const __m512i sh1 = _mm512_set_epi64(64, 64, 64, 64, 64, 41, 48, 48);
  const __m512i m1 = _mm512_set_epi64(0, 0, 0, 0, 0, kM41, kM48, kM48);
  const __m512i m48 = _mm512_set1_epi64(kM48);
  const __m512i k0 = _mm512_srli_epi64(x0, 48);
  __m512i k1 = _mm512_srlv_epi64(x1, sh1);
  k1 = _mm512_add_epi64(k1, _mm512_maskz_slli_epi64(0x04, _mm512_alignr_epi64(x1, x1, 1), 7));
  x0 = _mm512_and_si512(x0, m48);
  x1 = _mm512_and_si512(x1, m1);
  const __m512i i0 = _mm512_set_epi64(6, 5, 4, 3, 2, 1, 0, 10);
  const __m512i i1 = _mm512_set_epi64(0, 0, 0, 0, 0, 9, 8, 7);
  x0 = _mm512_add_epi64(x0, _mm512_permutex2var_epi64(k0, i0, k1));
  x1 = _mm512_add_epi64(x1, _mm512_maskz_permutex2var_epi64(0x07, k0, i1, k1));
}

VQ_IFMA void Add(Fe& r, const Fe& a, const Fe& b) {
  __m512i x0 = _mm512_add_epi64(Lo(a), Lo(b)), x1 = _mm512_add_epi64(Hi(a), Hi(b));
  Carry(x0, x1);
  Put(r, x0, x1);
}

// a + 2p - b: 2p's limbs (2^49 - 2, the top one 2^42 - 2) exceed every limb of b.
VQ_IFMA void Sub(Fe& r, const Fe& a, const Fe& b) {
  const __m512i p0 = _mm512_set1_epi64((kM48 << 1));
  const __m512i p1 = _mm512_set_epi64(0, 0, 0, 0, 0, kM41 << 1, kM48 << 1, kM48 << 1);
  __m512i x0 = _mm512_sub_epi64(_mm512_add_epi64(Lo(a), p0), Lo(b));
  __m512i x1 = _mm512_sub_epi64(_mm512_add_epi64(Hi(a), p1), Hi(b));
  Carry(x0, x1);
  Put(r, x0, x1);
}

// The same without the carry round, for results that only feed products (or AddL/SubL's
// first operand): from carried inputs, a sum of up to four stays below 2^50.01 and a + 2p -
// b below 2^50.6 per limb, inside the multipliers' 52 bits (a square doubles one operand:
// still below 2^52). Never the second operand of Sub.
VQ_IFMA void AddL(Fe& r, const Fe& a, const Fe& b) {
  Put(r, _mm512_add_epi64(Lo(a), Lo(b)), _mm512_add_epi64(Hi(a), Hi(b)));
}
VQ_IFMA void SubL(Fe& r, const Fe& a, const Fe& b) {
  const __m512i p0 = _mm512_set1_epi64((kM48 << 1));
  const __m512i p1 = _mm512_set_epi64(0, 0, 0, 0, 0, kM41 << 1, kM48 << 1, kM48 << 1);
  Put(r, _mm512_sub_epi64(_mm512_add_epi64(Lo(a), p0), Lo(b)), _mm512_sub_epi64(_mm512_add_epi64(Hi(a), p1), Hi(b)));
}

// Lanes [S, S + 8) of (0, b0, b1, 0), 32 lanes.
template <int S>
VQ_IFMA __m512i Win(__m512i z, __m512i b0, __m512i b1) {
  if constexpr (S <= 0 || S >= 24) {
    return z;
  } else if constexpr (S % 8 == 0) {
    return S == 8 ? b0 : b1;
  } else if constexpr (S < 8) {
    return _mm512_alignr_epi64(b0, z, S);
  } else if constexpr (S < 16) {
    return _mm512_alignr_epi64(b1, b0, S - 8);
  } else {
    return _mm512_alignr_epi64(z, b1, S - 16);
  }
}

// Columns k 8w .. 8w + 7 += a_i b_(k - i): window w meets b only where 8w - i <= 10 and
// 8w + 7 - i >= 0.
template <int W, int Ix>
VQ_IFMA void Step(__m512i& l, __m512i& h, __m512i ai, __m512i z, __m512i b0, __m512i b1) {
  if constexpr (8 * W - Ix <= 10 && 8 * W + 7 - Ix >= 0) {
    const __m512i s = Win<8 + 8 * W - Ix>(z, b0, b1);
    l = _mm512_madd52lo_epu64(l, ai, s);
    h = _mm512_madd52hi_epu64(h, ai, s);
  }
}

template <int Ix>
VQ_IFMA void Row(__m512i* acc, const Fe& a, __m512i z, __m512i b0, __m512i b1) {
  const __m512i ai = _mm512_set1_epi64(static_cast<long long>(a.v[Ix]));
  Step<0, Ix>(acc[0], acc[3], ai, z, b0, b1);
  Step<1, Ix>(acc[1], acc[4], ai, z, b0, b1);
  Step<2, Ix>(acc[2], acc[5], ai, z, b0, b1);
}

// Even and odd rows go to two accumulator sets, which halves the chains of dependent
// multiply-adds (three sets spill registers and come out slower).
template <int... Ix>
VQ_IFMA void Rows(__m512i* even, __m512i* odd, const Fe& a, __m512i z, __m512i b0, __m512i b1,
                  std::integer_sequence<int, Ix...>) {
  ((Ix % 2 == 0 ? Row<Ix>(even, a, z, b0, b1) : Row<Ix>(odd, a, z, b0, b1)), ...);
}

// The columns of a product (two accumulator sets) to the weak form.
VQ_IFMA void Reduce(Fe& r, const __m512i* e, const __m512i* o);

// r = a b. Columns: low halves l (weight 2^(48 k)), high halves h (weight 2^(48 k + 52) =
// 2^4 at column k + 1); each column below 11 * 2^52 per half, so c_k = l_k + 16 h_(k-1)
// stays below 2^61.
VQ_IFMA void Mul(Fe& r, const Fe& a, const Fe& b) {
  const __m512i z = _mm512_setzero_si512();
  const __m512i b0 = Lo(b), b1 = Hi(b);
  __m512i e[6] = {z, z, z, z, z, z}, o[6] = {z, z, z, z, z, z};
  Rows(e, o, a, z, b0, b1, std::make_integer_sequence<int, 11>{});
  Reduce(r, e, o);
}

VQ_IFMA void Reduce(Fe& r, const __m512i* e, const __m512i* o) {
  const __m512i z = _mm512_setzero_si512();
  const __m512i l0 = _mm512_add_epi64(e[0], o[0]), l1 = _mm512_add_epi64(e[1], o[1]),
                l2 = _mm512_add_epi64(e[2], o[2]);
  const __m512i h0 = _mm512_add_epi64(e[3], o[3]), h1 = _mm512_add_epi64(e[4], o[4]),
                h2 = _mm512_add_epi64(e[5], o[5]);
  __m512i c0 = _mm512_add_epi64(l0, _mm512_slli_epi64(_mm512_alignr_epi64(h0, z, 7), 4));
  __m512i c1 = _mm512_add_epi64(l1, _mm512_slli_epi64(_mm512_alignr_epi64(h1, h0, 7), 4));
  __m512i c2 = _mm512_add_epi64(l2, _mm512_slli_epi64(_mm512_alignr_epi64(h2, h1, 7), 4));
  // Columns 0-21 (22 and 23 zero): one carry round in radix 2^48 leaves each below
  // 2^48 + 2^13 and column 22 below 2^13.
  const __m512i m48 = _mm512_set1_epi64(kM48);
  {
    const __m512i k0 = _mm512_srli_epi64(c0, 48), k1 = _mm512_srli_epi64(c1, 48), k2 = _mm512_srli_epi64(c2, 48);
    c0 = _mm512_add_epi64(_mm512_and_si512(c0, m48), _mm512_alignr_epi64(k0, z, 7));
    c1 = _mm512_add_epi64(_mm512_and_si512(c1, m48), _mm512_alignr_epi64(k1, k0, 7));
    c2 = _mm512_add_epi64(_mm512_and_si512(c2, m48), _mm512_alignr_epi64(k2, k1, 7));
  }
  // Columns 11-22 times 2^7 onto 0-11 (2^528 = 2^7): below 2^56.
  const __m512i f0 = _mm512_alignr_epi64(c2, c1, 3), f1 = _mm512_alignr_epi64(z, c2, 3);
  __m512i x0 = _mm512_add_epi64(c0, _mm512_slli_epi64(f0, 7));
  __m512i x1 = _mm512_add_epi64(_mm512_maskz_mov_epi64(0x07, c1), _mm512_maskz_slli_epi64(0x0f, f1, 7));
  // Limb 11 (below 2^20) goes to limb 0 in the carry round.
  Carry(x0, x1);
  Put(r, x0, x1);
}

// Row i of a square: a_i times (a_i, 2 a_(i+1), .., 2 a_10) at positions 2i .. i + 10 (the
// lanes below 2i masked off).
template <int W, int Ix>
VQ_IFMA void SqrStep(__m512i& l, __m512i& h, __m512i ai, __m512i z, __m512i v0, __m512i v1) {
  if constexpr (8 * W + 7 >= 2 * Ix && 8 * W <= Ix + 10) {
    constexpr unsigned kFrom = 2 * Ix > 8 * W ? 2 * Ix - 8 * W : 0;
    constexpr __mmask8 kMask = static_cast<__mmask8>(0xffu << kFrom);
    const __m512i s = Win<8 + 8 * W - Ix>(z, v0, v1);
    if constexpr (kFrom == 0) {
      l = _mm512_madd52lo_epu64(l, ai, s);
      h = _mm512_madd52hi_epu64(h, ai, s);
    } else {
      l = _mm512_mask_madd52lo_epu64(l, kMask, ai, s);
      h = _mm512_mask_madd52hi_epu64(h, kMask, ai, s);
    }
  }
}

template <int Ix>
VQ_IFMA void SqrRow(__m512i* acc, const Fe& a, __m512i z, __m512i a0, __m512i a1, __m512i d0, __m512i d1) {
  const __m512i ai = _mm512_set1_epi64(static_cast<long long>(a.v[Ix]));
  // 2a with a_i itself in lane i.
  const __m512i v0 = Ix < 8 ? _mm512_mask_blend_epi64(static_cast<__mmask8>(Ix < 8 ? 1u << Ix : 0), d0, a0) : d0;
  const __m512i v1 = Ix >= 8 ? _mm512_mask_blend_epi64(static_cast<__mmask8>(Ix >= 8 ? 1u << (Ix - 8) : 0), d1, a1) : d1;
  SqrStep<0, Ix>(acc[0], acc[3], ai, z, v0, v1);
  SqrStep<1, Ix>(acc[1], acc[4], ai, z, v0, v1);
  SqrStep<2, Ix>(acc[2], acc[5], ai, z, v0, v1);
}

template <int... Ix>
VQ_IFMA void SqrRows(__m512i* even, __m512i* odd, const Fe& a, __m512i z, __m512i a0, __m512i a1, __m512i d0,
                     __m512i d1, std::integer_sequence<int, Ix...>) {
  ((Ix % 2 == 0 ? SqrRow<Ix>(even, a, z, a0, a1, d0, d1) : SqrRow<Ix>(odd, a, z, a0, a1, d0, d1)), ...);
}

// r = a^2: the products a_i a_j with i < j once, doubled (2a's limbs stay below 2^52).
VQ_IFMA void Sqr(Fe& r, const Fe& a) {
  const __m512i z = _mm512_setzero_si512();
  const __m512i a0 = Lo(a), a1 = Hi(a);
  const __m512i d0 = _mm512_add_epi64(a0, a0), d1 = _mm512_add_epi64(a1, a1);
  __m512i e[6] = {z, z, z, z, z, z}, o[6] = {z, z, z, z, z, z};
  SqrRows(e, o, a, z, a0, a1, d0, d1, std::make_integer_sequence<int, 11>{});
  Reduce(r, e, o);
}

// r = m ? a : b, m all ones or zero.
VQ_IFMA void Select(uint64_t m, Fe& r, const Fe& a, const Fe& b) {
  const __mmask8 k = static_cast<__mmask8>(m);
  Put(r, _mm512_mask_blend_epi64(k, Lo(b), Lo(a)), _mm512_mask_blend_epi64(k, Hi(b), Hi(a)));
}
VQ_IFMA void SelectPt(uint64_t m, Pt& r, const Pt& a, const Pt& b) {
  Select(m, r.X, a.X, b.X);
  Select(m, r.Y, a.Y, b.Y);
  Select(m, r.Z, a.Z, b.Z);
}

// ---- conversions (portable limbs: tField521's weakly reduced 58-bit form) ----
// From the plain value below 2^521 to 48-bit limbs.
void FromPlain(Fe& r, const tFe<9>& a) noexcept {
  for (size_t k = 0; k < 16; ++k) r.v[k] = 0;
  for (size_t k = 0; k < 11; ++k) {
    const size_t bit = 48 * k, w = bit / 64, off = bit % 64;
    uint64_t v = a.v[w] >> off;
    if (off > 16 && w + 1 < 9) v |= a.v[w + 1] << (64 - off);
    r.v[k] = v & (k == 10 ? kM41 : kM48);
  }
}

// The value of weakly reduced 58-bit limbs (below 2^523) as 48-bit limbs, then one carry
// round: no canonical form needed.
VQ_IFMA void FromWeak(Fe& r, const I::Fe& a) {
  unsigned __int128 acc = 0;
  size_t filled = 0, k = 0;
  for (size_t i = 0; i < 9; ++i) {
    acc += static_cast<unsigned __int128>(a.v[i]) << filled;
    filled += 58;
    while (filled >= 48 && k < 10) {
      r.v[k++] = static_cast<uint64_t>(acc) & kM48;
      acc >>= 48;
      filled -= 48;
    }
  }
  r.v[10] = static_cast<uint64_t>(acc);  // below 2^52
  for (size_t j = 11; j < 16; ++j) r.v[j] = 0;
  __m512i x0 = Lo(r), x1 = Hi(r);
  Carry(x0, x1);
  Put(r, x0, x1);
}

void ToIfma(Fe& r, const I::Fe& a) noexcept {
  I::Fe plain{};
  I::F::FromForm(plain, a);
  FromPlain(r, plain);
}

// The value of the limbs (below 2^530) reduced below 2^521, into tField521's form.
void FromIfma(I::Fe& r, const Fe& a) noexcept {
  uint64_t u[10] = {};
  unsigned __int128 acc = 0;
  size_t filled = 0;  // bits of acc not yet stored
  size_t w = 0;
  for (size_t k = 0; k < 11; ++k) {
    acc += static_cast<unsigned __int128>(a.v[k]) << filled;
    filled += 48;
    while (filled >= 64 && w < 10) {
      u[w++] = static_cast<uint64_t>(acc);
      acc >>= 64;
      filled -= 64;
    }
  }
  while (w < 10) {
    u[w++] = static_cast<uint64_t>(acc);
    acc >>= 64;
  }
  // Fold bits 521 and up twice (2^521 = 1): below 2^521 + 2^10, then below 2^521.
  for (int round = 0; round < 2; ++round) {
    const uint64_t top = (u[8] >> 9) | (u[9] << 55);
    u[8] &= (uint64_t{1} << 9) - 1;
    u[9] = 0;
    unsigned long long c = top;
    for (size_t i = 0; i < 9; ++i) {
      unsigned long long s;
      c = limbs::AddC(u[i], 0, c, &s);
      u[i] = s;
    }
    u[9] = c;
  }
  I::Fe plain{};
  for (size_t i = 0; i < 9; ++i) plain.v[i] = u[i];
  I::F::ToForm(r, plain);
}

// ---- the point formulas (as in tCurveImpl) ----
// The same operations as tCurveImpl's, in an order that puts independent products next to
// each other: a product's latency is about twice its throughput, so the processor overlaps
// neighbours.
VQ_IFMA_CALL void Dbl(Pt& r, const Pt& p) {
  Fe delta, gamma, beta, alpha, t, u, w, yz;
  Sqr(delta, p.Z);
  Sqr(gamma, p.Y);
  AddL(yz, p.Y, p.Z);
  Sqr(yz, yz);
  SubL(t, p.X, delta);
  AddL(u, p.X, delta);
  Mul(beta, p.X, gamma);
  Mul(alpha, t, u);
  Sqr(w, gamma);
  AddL(t, alpha, alpha);
  AddL(alpha, alpha, t);  // 3 (X - delta)(X + delta)
  Sub(yz, yz, gamma);
  Sub(r.Z, yz, delta);  // (Y + Z)^2 - gamma - delta
  AddL(beta, beta, beta);
  AddL(beta, beta, beta);  // 4 beta
  Sqr(t, alpha);
  Add(u, beta, beta);
  Sub(r.X, t, u);  // alpha^2 - 8 beta
  SubL(t, beta, r.X);
  Mul(t, alpha, t);
  AddL(w, w, w);
  AddL(w, w, w);
  Add(w, w, w);
  Sub(r.Y, t, w);  // alpha (4 beta - X3) - 8 gamma^2
}

VQ_IFMA void AddTail(Pt& r, const Fe& u1, const Fe& s1, const Fe& h, Fe rr) {
  Fe i, j, v, t, w;
  AddL(i, h, h);
  AddL(rr, rr, rr);
  Sqr(i, i);
  Sqr(t, rr);
  Mul(j, h, i);
  Mul(v, u1, i);
  Sub(t, t, j);
  Sub(t, t, v);
  Sub(r.X, t, v);
  Mul(w, s1, j);
  Sub(t, v, r.X);
  Mul(t, rr, t);
  Add(w, w, w);
  Sub(r.Y, t, w);
}

// p + q (add-2007-bl) for p, q not at infinity, p != +-q; r may alias p or q.
VQ_IFMA_CALL void AddJ(Pt& r, const Pt& p, const Pt& q) {
  Fe z1z1, z2z2, u1, u2, s1, s2, h, rr, z3;
  Sqr(z1z1, p.Z);
  Sqr(z2z2, q.Z);
  AddL(z3, p.Z, q.Z);
  Sqr(z3, z3);
  Mul(s1, p.Y, q.Z);
  Mul(s2, q.Y, p.Z);
  Mul(u1, p.X, z2z2);
  Mul(u2, q.X, z1z1);
  Mul(s1, s1, z2z2);
  Mul(s2, s2, z1z1);
  Sub(h, u2, u1);
  Sub(rr, s2, s1);
  Sub(z3, z3, z1z1);
  Sub(z3, z3, z2z2);
  Mul(z3, z3, h);
  AddTail(r, u1, s1, h, rr);
  r.Z = z3;
}

// p + (qx, qy, 1) (madd-2007-bl) under the same conditions.
VQ_IFMA_CALL void AddMixedJ(Pt& r, const Pt& p, const Fe& qx, const Fe& qy) {
  Fe z1z1, u2, s2, h, hh, i, j, rr, r2, v, t, w, X3, Y3, Z3;
  Sqr(z1z1, p.Z);
  Mul(s2, qy, p.Z);
  Mul(u2, qx, z1z1);
  Mul(s2, s2, z1z1);
  Sub(h, u2, p.X);
  Sub(rr, s2, p.Y);
  AddL(rr, rr, rr);
  AddL(t, p.Z, h);
  Sqr(hh, h);
  Sqr(r2, rr);
  Sqr(t, t);
  AddL(i, hh, hh);
  AddL(i, i, i);
  Mul(j, h, i);
  Mul(v, p.X, i);
  Sub(t, t, z1z1);
  Sub(Z3, t, hh);  // (Z1 + H)^2 - Z1Z1 - HH
  Sub(r2, r2, j);
  Sub(r2, r2, v);
  Sub(X3, r2, v);  // r^2 - J - 2V
  Mul(w, p.Y, j);
  Sub(t, v, X3);
  Mul(t, rr, t);
  Add(w, w, w);
  Sub(Y3, t, w);  // r (V - X3) - 2 Y1 J
  r.X = X3;
  r.Y = Y3;
  r.Z = Z3;
}

// Entry aIndex of aCount, every entry read.
VQ_IFMA void Lookup(Pt& r, const Pt* aTab, size_t aCount, uint64_t aIndex) {
  __m512i acc[6];
  for (auto& x : acc) x = _mm512_setzero_si512();
  for (size_t j = 0; j < aCount; ++j) {
    const __m512i m = _mm512_set1_epi64(static_cast<long long>(CTIsZeroMask64(static_cast<uint64_t>(j) ^ aIndex)));
    const Fe* f[3] = {&aTab[j].X, &aTab[j].Y, &aTab[j].Z};
    for (int c = 0; c < 3; ++c) {
      acc[2 * c] = _mm512_or_si512(acc[2 * c], _mm512_and_si512(m, Lo(*f[c])));
      acc[2 * c + 1] = _mm512_or_si512(acc[2 * c + 1], _mm512_and_si512(m, Hi(*f[c])));
    }
  }
  Put(r.X, acc[0], acc[1]);
  Put(r.Y, acc[2], acc[3]);
  Put(r.Z, acc[4], acc[5]);
}

VQ_IFMA void CondNegY(uint64_t m, Fe& y) {
  Fe n, zero{};
  Sub(n, zero, y);
  Select(m, y, n, y);
}

void SecureZero(void* p, size_t n) noexcept { I::SecureZero(p, n); }

// The loop of tCurveImpl::MulPoint (see the argument for the exceptional cases there):
// acc and sel of the last window come back in the portable form, for the complete addition.
VQ_IFMA_CALL void MulPointIfma(I::Pt& aAcc, I::Pt& aSel, const I::Fe& k, const I::Pt& p) noexcept {
  constexpr size_t kTab = I::kTab;
  Pt tab[kTab];
  const Fe zero{};
  Fe one{};
  one.v[0] = 1;
  tab[0] = Pt{one, one, zero};
  ToIfma(tab[1].X, p.X);
  ToIfma(tab[1].Y, p.Y);
  ToIfma(tab[1].Z, p.Z);
  const Fe px = tab[1].X, py = tab[1].Y;
  Dbl(tab[2], tab[1]);
  for (size_t i = 3; i < kTab; ++i) AddMixedJ(tab[i], tab[i - 1], px, py);
  constexpr size_t D = I::kDigits<I::kW>;
  uint8_t mag[D], neg[D];
  I::Recode<I::kW>(k, mag, neg);
  Pt acc, sel, sum;
  Lookup(acc, tab, kTab, mag[D - 1]);
  CondNegY(BitMask(neg[D - 1]), acc.Y);
  uint64_t accInf = CTIsZeroMask64(mag[D - 1]);
  for (size_t i = D - 1; i-- > 1;) {
    for (unsigned j = 0; j < I::kW; ++j) Dbl(acc, acc);
    Lookup(sel, tab, kTab, mag[i]);
    CondNegY(BitMask(neg[i]), sel.Y);
    AddJ(sum, acc, sel);
    SelectPt(accInf, sum, sel, sum);
    const uint64_t nz = ~CTIsZeroMask64(mag[i]);
    SelectPt(nz, acc, sum, acc);
    accInf &= ~nz;
  }
  for (unsigned j = 0; j < I::kW; ++j) Dbl(acc, acc);
  Lookup(sel, tab, kTab, mag[0]);
  CondNegY(BitMask(neg[0]), sel.Y);
  FromIfma(aAcc.X, acc.X);
  FromIfma(aAcc.Y, acc.Y);
  FromIfma(aAcc.Z, acc.Z);
  FromIfma(aSel.X, sel.X);
  FromIfma(aSel.Y, sel.Y);
  FromIfma(aSel.Z, sel.Z);
  SecureZero(tab, sizeof tab);
  SecureZero(&acc, sizeof acc);
  SecureZero(&sel, sizeof sel);
  SecureZero(&sum, sizeof sum);
  SecureZero(mag, sizeof mag);
  SecureZero(neg, sizeof neg);
}

// a^-1 (0 for 0) by Fermat over the chain of tField521::Inv; constant time.
VQ_IFMA_CALL void Inv(Fe& r, const Fe& a) noexcept {
  constexpr unsigned m = 519;  // p - 2 = 4 (2^519 - 1) + 1
  unsigned top = 31;
  while (!((m >> top) & 1)) --top;
  Fe t = a;
  unsigned k = 1;
  for (unsigned b = top; b-- > 0;) {
    Fe u = t;
    for (unsigned j = 0; j < k; ++j) Sqr(u, u);
    Mul(t, u, t);
    k *= 2;
    if ((m >> b) & 1) {
      Sqr(t, t);
      Mul(t, t, a);
      k += 1;
    }
  }
  Sqr(t, t);
  Sqr(t, t);
  Mul(r, t, a);
}

// tCurveImpl::Store for a projective point in the portable form, inverting here.
VQ_IFMA_CALL bool StoreIfma(const I::Pt& p, uint8_t* outX, uint8_t* outY) noexcept {
  Fe x, y, z, zi;
  FromWeak(x, p.X);
  FromWeak(y, p.Y);
  FromWeak(z, p.Z);
  Inv(zi, z);
  Mul(x, x, zi);
  Mul(y, y, zi);
  I::Fe ax{}, ay{};
  FromIfma(ax, x);
  FromIfma(ay, y);
  I::F::FromForm(ax, ax);
  I::F::FromForm(ay, ay);
  I::F::ToBytes(outX, I::kBytes, ax);
  I::F::ToBytes(outY, I::kBytes, ay);
  SecureZero(&x, sizeof x);
  SecureZero(&y, sizeof y);
  SecureZero(&ax, sizeof ax);
  SecureZero(&ay, sizeof ay);
  return !(CTDeclassify(I::F::IsZeroMask(p.Z)) & 1);
}

// k G's static table in this form, converted from tCurveImpl's at first use: per window
// and digit, x in lanes 0-10 and y in lanes 11-21 of three registers (520 KB).
struct alignas(64) tBaseEntry {
  uint64_t v[24];
};
using tBaseIfma = tBaseEntry[I::kBDigits][I::kBEntries];

VQ_IFMA_CALL void ConvertBase(tBaseIfma& out) noexcept {
  const I::tBaseTable& tab = I::BaseTable();
  for (size_t i = 0; i < I::kBDigits; ++i)
    for (size_t j = 0; j < I::kBEntries; ++j) {
      Fe x, y;
      FromWeak(x, tab[i][j].x);
      FromWeak(y, tab[i][j].y);
      uint64_t* e = out[i][j].v;
      for (size_t k = 0; k < 11; ++k) {
        e[k] = x.v[k];
        e[11 + k] = y.v[k];
      }
      e[22] = e[23] = 0;
    }
}

const tBaseIfma& BaseIfma() noexcept {
  alignas(64) static tBaseIfma table;
  static std::once_flag once;
  std::call_once(once, [] { ConvertBase(table); });
  return table;
}

// k G: tCurveImpl::MulBase's walk over the same multiples; the result comes back
// projective in the portable form.
VQ_IFMA_CALL void MulBaseIfma(I::Pt& r, const I::Fe& k) noexcept {
  const tBaseIfma& tab = BaseIfma();
  constexpr size_t D = I::kBDigits;
  uint8_t mag[D], neg[D];
  I::Recode<I::kBW>(k, mag, neg);
  Fe one{};
  one.v[0] = 1;
  Pt acc{Fe{}, one, Fe{}}, sum;
  uint64_t accInf = ~uint64_t{0};
  const __m512i z = _mm512_setzero_si512();
  for (size_t i = 0; i < D; ++i) {
    const uint64_t idx = mag[i];
    // Entry idx (digit idx = j + 1), every entry read.
    __m512i e0 = z, e1 = z, e2 = z;
    for (size_t j = 0; j < I::kBEntries; ++j) {
      const __m512i m = _mm512_set1_epi64(static_cast<long long>(CTIsZeroMask64((j + 1) ^ idx)));
      const uint64_t* row = tab[i][j].v;
      e0 = _mm512_or_si512(e0, _mm512_and_si512(m, _mm512_load_si512(row)));
      e1 = _mm512_or_si512(e1, _mm512_and_si512(m, _mm512_load_si512(row + 8)));
      e2 = _mm512_or_si512(e2, _mm512_and_si512(m, _mm512_load_si512(row + 16)));
    }
    Fe sx, sy;
    Put(sx, e0, _mm512_maskz_mov_epi64(0x07, e1));
    Put(sy, _mm512_alignr_epi64(e2, e1, 3), _mm512_maskz_alignr_epi64(0x07, z, e2, 3));
    CondNegY(BitMask(neg[i]), sy);
    AddMixedJ(sum, acc, sx, sy);
    const Pt selp{sx, sy, one};
    SelectPt(accInf, sum, selp, sum);
    const uint64_t nz = ~CTIsZeroMask64(idx);
    SelectPt(nz, acc, sum, acc);
    accInf &= ~nz;
  }
  I::Pt a;
  FromIfma(a.X, acc.X);
  FromIfma(a.Y, acc.Y);
  FromIfma(a.Z, acc.Z);
  I::JacobianToProjective(r, a);
  SecureZero(&acc, sizeof acc);
  SecureZero(&sum, sizeof sum);
  SecureZero(&a, sizeof a);
  SecureZero(mag, sizeof mag);
  SecureZero(neg, sizeof neg);
}

bool ScalarMulBaseIfma(const uint8_t* k, size_t len, uint8_t* outX, uint8_t* outY) noexcept {
  I::Fe s{};
  I::LoadScalar(s, k, len);
  I::Pt r;
  MulBaseIfma(r, s);
  SecureZero(&s, sizeof s);
  return StoreIfma(r, outX, outY);
}

// ---- u1 G + u2 P on public scalars (variable time), as tCurveImpl::DoubleMulVartime ----
bool IsZeroVartime(const Fe& a) noexcept {
  I::Fe x{};
  FromIfma(x, a);
  return I::F::IsZeroMask(x) != 0;
}

// p + q for p, q not at infinity: the general formula, then its exceptional cases (Z3 = 0
// exactly when H = 0; X3 = r^2 = 0 then exactly when p = q).
VQ_IFMA_CALL void AddJVartime(Pt& r, bool& rInf, const Pt& p, const Pt& q) noexcept {
  Pt t;
  AddJ(t, p, q);
  rInf = false;
  if (!IsZeroVartime(t.Z)) r = t;
  else if (IsZeroVartime(t.X)) Dbl(r, p);
  else rInf = true;
}

VQ_IFMA_CALL void AddMixedJVartime(Pt& r, bool& rInf, const Pt& p, const Fe& qx, const Fe& qy) noexcept {
  Pt t;
  AddMixedJ(t, p, qx, qy);
  rInf = false;
  if (!IsZeroVartime(t.Z)) r = t;
  else if (IsZeroVartime(t.X)) Dbl(r, p);
  else rInf = true;
}

// G's odd multiples of tCurveImpl's static table in this form, converted at first use.
struct tOddG {
  Fe x[I::kGOdd], y[I::kGOdd];
};
VQ_IFMA_CALL void ConvertOddBase(tOddG& r) noexcept {
  const I::Aff* g = I::OddBaseTable();
  for (size_t j = 0; j < I::kGOdd; ++j) {
    FromWeak(r.x[j], g[j].x);
    FromWeak(r.y[j], g[j].y);
  }
}
const tOddG& OddBase() noexcept {
  static tOddG table;
  static std::once_flag once;
  std::call_once(once, [] { ConvertOddBase(table); });
  return table;
}

// Jacobian; the point at infinity is tracked by a flag (the group has odd order, so no
// doubling of a finite point reaches it).
VQ_IFMA_CALL bool DoubleMulIfmaVartime(I::Pt& r, const I::Fe& u1, const I::Fe& u2, const I::Pt& p) noexcept {
  constexpr unsigned kPW = 5;
  constexpr size_t kPOdd = size_t{1} << (kPW - 2);
  int8_t d1[64 * 9 + 1], d2[64 * 9 + 1];
  const size_t l1 = I::NafVartime(d1, u1, I::kGW), l2 = I::NafVartime(d2, u2, kPW);
  const tOddG& gt = OddBase();
  Pt pt[kPOdd], p2;
  bool ptInf[kPOdd] = {};
  ToIfma(pt[0].X, p.X);
  ToIfma(pt[0].Y, p.Y);
  ToIfma(pt[0].Z, p.Z);
  Dbl(p2, pt[0]);
  for (size_t j = 1; j < kPOdd; ++j) {
    if (ptInf[j - 1]) {  // not for a point of prime order > 15; kept for the argument's sake
      pt[j] = p2;
      continue;
    }
    AddJVartime(pt[j], ptInf[j], pt[j - 1], p2);
  }
  Pt acc;
  bool inf = true;
  for (size_t i = l1 > l2 ? l1 : l2; i-- > 0;) {
    if (!inf) Dbl(acc, acc);
    if (i < l1 && d1[i]) {
      const size_t e = static_cast<size_t>(d1[i] < 0 ? -d1[i] : d1[i]) / 2;
      Fe qy = gt.y[e];
      if (d1[i] < 0) Sub(qy, Fe{}, qy);
      if (inf) {
        Fe one{};
        one.v[0] = 1;
        acc = Pt{gt.x[e], qy, one};
        inf = false;
      } else {
        AddMixedJVartime(acc, inf, acc, gt.x[e], qy);
      }
    }
    if (i < l2 && d2[i]) {
      const size_t e = static_cast<size_t>(d2[i] < 0 ? -d2[i] : d2[i]) / 2;
      if (ptInf[e]) continue;
      Pt q = pt[e];
      if (d2[i] < 0) Sub(q.Y, Fe{}, q.Y);
      if (inf) {
        acc = q;
        inf = false;
      } else {
        AddJVartime(acc, inf, acc, q);
      }
    }
  }
  if (inf) return false;
  I::Pt a;
  FromIfma(a.X, acc.X);
  FromIfma(a.Y, acc.Y);
  FromIfma(a.Z, acc.Z);
  I::JacobianToProjective(r, a);
  return true;
}

bool DoubleScalarMulIfmaVartime(const uint8_t* u1, size_t l1, const uint8_t* u2, size_t l2, const uint8_t* px,
                                const uint8_t* py, uint8_t* outX, uint8_t* outY) noexcept {
  I::Pt p;
  if (!I::LoadPoint(p, px, py)) {
    SecureZero(outX, I::kBytes);
    SecureZero(outY, I::kBytes);
    return false;
  }
  I::Fe s1{}, s2{};
  I::LoadScalar(s1, u1, l1);
  I::LoadScalar(s2, u2, l2);
  I::Pt a;
  if (!DoubleMulIfmaVartime(a, s1, s2, p)) {
    SecureZero(outX, I::kBytes);
    SecureZero(outY, I::kBytes);
    return false;
  }
  return StoreIfma(a, outX, outY);
}

bool ScalarMulIfma(const uint8_t* k, size_t len, const uint8_t* px, const uint8_t* py, uint8_t* outX,
                   uint8_t* outY) noexcept {
  I::Pt p;
  if (!I::LoadPoint(p, px, py)) {
    SecureZero(outX, I::kBytes);
    SecureZero(outY, I::kBytes);
    return false;
  }
  I::Fe s{};
  I::LoadScalar(s, k, len);
  I::Pt acc, sel, pa1, pa2, r;
  MulPointIfma(acc, sel, s, p);
  I::JacobianToProjective(pa1, acc);
  I::JacobianToProjective(pa2, sel);
  I::Add(r, pa1, pa2);
  SecureZero(&s, sizeof s);
  SecureZero(&acc, sizeof acc);
  SecureZero(&sel, sizeof sel);
  return StoreIfma(r, outX, outY);
}

constexpr tBackend MakeIfma() noexcept {
  tBackend b = MakeBackend<tP521>();
  b.fScalarMul = &ScalarMulIfma;
  b.fScalarMulBase = &ScalarMulBaseIfma;
  b.fDoubleScalarMulVartime = &DoubleScalarMulIfmaVartime;
  b.fDoubleScalarMulMatchXVartime = nullptr;  // the portable one would be slower
  return b;
}
#else
constexpr tBackend MakeIfma() noexcept { return MakeBackend<tP521>(); }
#endif

}  // namespace

const tBackend kBackendP521Ifma = MakeIfma();

}  // namespace vq::ecfixed::detail
