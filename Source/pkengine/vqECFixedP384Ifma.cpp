// P-384's u1 G + u2 P (ECDSA verification, public data only) and k P on AVX-512 IFMA
// (vpmadd52luq / vpmadd52huq), chosen at run time where the processor has it. A field element is eight
// limbs of 48 bits (48 x 8 = 384) in one 512-bit register, the value itself (no Montgomery
// form), kept redundant:
// - every operation's result has its limbs in [0, 2^49 + 2^46 + 2^33) ("normal");
// - a product takes limbs below 2^52 (the multipliers' width), so sums of up to five normal
//   values; a square doubles one operand and takes limbs below 2^51: sums of up to two.
// A product multiplies one broadcast limb of a by b shifted along the sixteen columns, low
// and high halves apart (the high half of a column weighs 2^4 one column up); each column
// stays below 17 * 8 * 2^52 < 2^59.1, no carry needed. The reduction folds the upper eight
// columns H with 2^384 = 2^128 + 2^96 - 2^32 + 1 (mod p): H + (H + U) 2^96 - U with
// U = H 2^32, where a limb times 2^32 splits over two lanes ((h mod 2^16) 2^32 here, h >> 16
// one lane up) and 2^96 is two lanes; the three lanes that spill past lane 7 fold the same
// way once more. The lanes are signed then (|x| < 2^61.6), and Normalize ends every
// operation: one carry round with arithmetic shifts, lane 7's carry e folded back as
// e (1 - 2^32) into lane 0 and e (1 + 2^32) into lane 2 (|e| < 2^14, so e 2^32 fits a lane),
// then p added in limbs that are all at least 2^48 - 2^32 - 2, which makes every lane
// non-negative. A difference is a - b then Normalize; lazy forms skip it where the result
// only feeds products (bounds at AddL/SubL).
//
// The formulas and the scalar walks are those of tCurveImpl::DoubleMulJacobianVartime and
// MulPoint (the same windows, digits and exceptional-case arguments). In u1 G + u2 P
// infinity is tracked by a flag and the exceptional cases are tested with IsZeroVartime;
// k P reads every table entry under masks, blends by masks, and leaves its last, complete
// addition and the inversion to the portable (or MULX/ADX) code; its conversions are
// constant time too. k G stays on that code (its table scan is already on AVX-512). Every function carries the target
// attribute and has internal linkage, so no AVX-512 code is shared with the portable
// instantiations; the portable code stays the reference (the tests compare both).
//
// GCC 12 flags the intrinsics' own "undefined" pass-through operands; the state must hold
// where the intrinsics' header is first read.
#pragma GCC diagnostic ignored "-Wuninitialized"
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "cpu.h"
#include "vqECFixedImpl.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vq::ecfixed::detail {

namespace {

#if defined(__x86_64__)
#define VQ_IFMA __attribute__((target("avx512f,avx512ifma,avx512vl"), always_inline)) inline
#define VQ_IFMA_CALL __attribute__((target("avx512f,avx512ifma,avx512vl"), noinline))

using I = tCurveImpl<tP384>;  // the digits, G's odd multiples and the byte codings
using V = __m512i;
constexpr uint64_t kM48 = (uint64_t{1} << 48) - 1;

// A field element in memory (tables, digits of a product).
struct alignas(64) Fe {
  uint64_t v[8];
};
struct Pt {
  Fe X, Y, Z;
};

VQ_IFMA V Ld(const Fe& a) { return _mm512_load_si512(a.v); }
VQ_IFMA void St(Fe& r, V x) { _mm512_store_si512(r.v, x); }

// p in limbs of at least 2^48 - 2^32 - 2 each: (2^32 - 1, 0, 2^48 - 2^32 - 1, 2^48 - 1, ...)
// with one borrowed from lanes 1 and 2 into the lanes below.
VQ_IFMA V KP() {
  return _mm512_set_epi64(kM48, kM48, kM48, kM48, kM48, static_cast<long long>(kM48 - (uint64_t{1} << 32) - 1),
                          kM48, static_cast<long long>(kM48 + (uint64_t{1} << 32)));
}

// Lanes of |x| < 2^62 to the normal form (same value mod p).
VQ_IFMA V Normalize(V x) {
  const V c = _mm512_srai_epi64(x, 48);  // |c| < 2^14
  x = _mm512_and_si512(x, _mm512_set1_epi64(kM48));
  x = _mm512_add_epi64(x, _mm512_alignr_epi64(c, c, 7));  // lane j += c_(j-1), lane 0 += e = c_7
  const V e = _mm512_permutexvar_epi64(_mm512_set1_epi64(7), c);
  const V e32 = _mm512_slli_epi64(e, 32);
  x = _mm512_mask_sub_epi64(x, 0x01, x, e32);                        // lane 0: e - e 2^32
  x = _mm512_mask_add_epi64(x, 0x04, x, _mm512_add_epi64(e, e32));   // lane 2: e + e 2^32
  // Lanes now in (-2^46 - 2^15, 2^48 + 2^46 + 2^15); plus p's limbs: [0, 2^49 + 2^46 + 2^33).
  return _mm512_add_epi64(x, KP());
}

VQ_IFMA V Add(V a, V b) { return Normalize(_mm512_add_epi64(a, b)); }
VQ_IFMA V Sub(V a, V b) { return Normalize(_mm512_sub_epi64(a, b)); }
VQ_IFMA V Neg(V a) { return Normalize(_mm512_sub_epi64(_mm512_setzero_si512(), a)); }

// Without the normalization, for results that only feed products (or another lazy form, or
// Add/Sub/Normalize): with normal operands (below 2^49 + 2^46 + 2^33 = 1.13 * 2^49) a + b is
// below 2.26 * 2^49, a square's input; a + 3p - b below 2.63 * 2^49 (3p's limbs are at
// least 1.5 * 2^49 - small, above every normal b, and at most 1.5 * 2^49 + small).
VQ_IFMA V AddL(V a, V b) { return _mm512_add_epi64(a, b); }
VQ_IFMA V SubL(V a, V b) {
  const V k3 = _mm512_add_epi64(KP(), _mm512_slli_epi64(KP(), 1));
  return _mm512_sub_epi64(_mm512_add_epi64(a, k3), b);
}

// Columns [8 - I, 16 - I) of (0 x 8, b): lane k of the low register is b_(k - I) (zero below
// I), lane k of the high one b_(k + 8 - I) (zero from I on).
template <int Ix>
VQ_IFMA V WinLo(V z, V b) {
  if constexpr (Ix == 0) return b;
  else return _mm512_alignr_epi64(b, z, 8 - Ix);
}
template <int Ix>
VQ_IFMA V WinHi(V z, V b) {
  return _mm512_alignr_epi64(z, b, 8 - Ix);
}

// The product's column sums (l: low halves at column i + j, h: high halves at the same
// index, weighing 2^4 one column up), two sets of four accumulators for even and odd rows,
// which halves the chains of dependent multiply-adds.
struct Acc {
  V l0, l1, h0, h1;
};

template <int Ix>
VQ_IFMA void MulRow(Acc& s, const Fe& a, V z, V b) {
  const V ai = _mm512_set1_epi64(static_cast<long long>(a.v[Ix]));
  const V lo = WinLo<Ix>(z, b);
  s.l0 = _mm512_madd52lo_epu64(s.l0, ai, lo);
  s.h0 = _mm512_madd52hi_epu64(s.h0, ai, lo);
  if constexpr (Ix > 0) {
    const V hi = WinHi<Ix>(z, b);
    s.l1 = _mm512_madd52lo_epu64(s.l1, ai, hi);
    s.h1 = _mm512_madd52hi_epu64(s.h1, ai, hi);
  }
}

template <int... Ix>
VQ_IFMA void MulRows(Acc& e, Acc& o, const Fe& a, V z, V b, std::integer_sequence<int, Ix...>) {
  ((Ix % 2 == 0 ? MulRow<Ix>(e, a, z, b) : MulRow<Ix>(o, a, z, b)), ...);
}

// The columns to the normal form; see the file's comment for the folds.
VQ_IFMA V Reduce(const Acc& e, const Acc& o) {
  const V z = _mm512_setzero_si512();
  const V l0 = _mm512_add_epi64(e.l0, o.l0), l1 = _mm512_add_epi64(e.l1, o.l1);
  const V h0 = _mm512_add_epi64(e.h0, o.h0), h1 = _mm512_add_epi64(e.h1, o.h1);
  // Columns 0-7 (L) and 8-15 (H), each below 2^59.1 (at most 8 low and 8 high halves).
  const V L = _mm512_add_epi64(l0, _mm512_slli_epi64(_mm512_alignr_epi64(h0, z, 7), 4));
  const V H = _mm512_add_epi64(l1, _mm512_slli_epi64(_mm512_alignr_epi64(h1, h0, 7), 4));
  const V m16 = _mm512_set1_epi64(0xffff);
  // U = H 2^32 over lanes 0-8: U0 lanes 0-7 (below 2^48 + 2^43.1), U1 lane 0 (h_7 >> 16).
  const V hs = _mm512_srli_epi64(H, 16);
  const V U0 = _mm512_add_epi64(_mm512_slli_epi64(_mm512_and_si512(H, m16), 32), _mm512_alignr_epi64(hs, z, 7));
  const V U1 = _mm512_alignr_epi64(z, hs, 7);
  const V W0 = _mm512_add_epi64(H, U0);
  // L + H - U + (H + U) 2^96: lanes 0-7 in T0 (|.| < 2^60.7), lanes 8-10 in G (|.| < 2^59.2).
  const V T0 = _mm512_add_epi64(_mm512_sub_epi64(_mm512_add_epi64(L, H), U0), _mm512_alignr_epi64(W0, z, 6));
  const V G = _mm512_sub_epi64(_mm512_alignr_epi64(U1, W0, 6), U1);
  // G 2^384 the same way (signed: g = (g >> 16) 2^16 + (g mod 2^16)); lanes 0-5 only.
  const V U2 = _mm512_add_epi64(_mm512_slli_epi64(_mm512_and_si512(G, m16), 32),
                                _mm512_alignr_epi64(_mm512_srai_epi64(G, 16), z, 7));
  const V W2 = _mm512_add_epi64(G, U2);
  const V R = _mm512_add_epi64(_mm512_sub_epi64(_mm512_add_epi64(T0, G), U2), _mm512_alignr_epi64(W2, z, 6));
  return Normalize(R);  // |R| < 2^61.6
}

// a b for limbs of a and b below 2^52.
VQ_IFMA V Mul(V a, V b) {
  Fe t;
  St(t, a);
  const V z = _mm512_setzero_si512();
  Acc e{z, z, z, z}, o{z, z, z, z};
  MulRows(e, o, t, z, b, std::make_integer_sequence<int, 8>{});
  return Reduce(e, o);
}

// Row i of a square: a_i times (a_i, 2 a_(i+1), .., 2 a_7) at columns 2i .. i + 7, the
// window's lanes below column 2i masked off.
template <int Ix>
VQ_IFMA void SqrRow(Acc& s, const Fe& a, V z, V d, V va) {
  const V ai = _mm512_set1_epi64(static_cast<long long>(a.v[Ix]));
  const V v = _mm512_mask_blend_epi64(static_cast<__mmask8>(1u << Ix), d, va);  // 2a with a_i in lane i
  if constexpr (2 * Ix < 8) {
    constexpr __mmask8 k = static_cast<__mmask8>(0xffu << (2 * Ix));
    const V lo = WinLo<Ix>(z, v);
    s.l0 = _mm512_mask_madd52lo_epu64(s.l0, k, ai, lo);
    s.h0 = _mm512_mask_madd52hi_epu64(s.h0, k, ai, lo);
  }
  if constexpr (Ix > 0) {
    const V hi = WinHi<Ix>(z, v);
    if constexpr (2 * Ix <= 8) {
      s.l1 = _mm512_madd52lo_epu64(s.l1, ai, hi);
      s.h1 = _mm512_madd52hi_epu64(s.h1, ai, hi);
    } else {
      constexpr __mmask8 k = static_cast<__mmask8>(0xffu << (2 * Ix - 8));
      s.l1 = _mm512_mask_madd52lo_epu64(s.l1, k, ai, hi);
      s.h1 = _mm512_mask_madd52hi_epu64(s.h1, k, ai, hi);
    }
  }
}

template <int... Ix>
VQ_IFMA void SqrRows(Acc& e, Acc& o, const Fe& a, V z, V d, V va, std::integer_sequence<int, Ix...>) {
  ((Ix % 2 == 0 ? SqrRow<Ix>(e, a, z, d, va) : SqrRow<Ix>(o, a, z, d, va)), ...);
}

// a^2 for limbs of a below 2^51: each a_i a_j (i < j) once against 2a.
VQ_IFMA V Sqr(V a) {
  Fe t;
  St(t, a);
  const V z = _mm512_setzero_si512();
  const V d = _mm512_add_epi64(a, a);
  Acc e{z, z, z, z}, o{z, z, z, z};
  SqrRows(e, o, t, z, d, a, std::make_integer_sequence<int, 8>{});
  return Reduce(e, o);
}

// ---- conversions ----
// From a plain value below 2^384 (six words) to limbs.
void LimbsOfPlain(Fe& r, const uint64_t* w) noexcept {
  for (size_t k = 0; k < 8; ++k) {
    const size_t bit = 48 * k, i = bit / 64, off = bit % 64;
    uint64_t v = w[i] >> off;
    if (off > 16) v |= w[i + 1] << (64 - off);
    r.v[k] = v & kM48;
  }
}

// The exact value of limbs below 2^50 (below 2^386), as seven words.
void PlainOfLimbs(uint64_t* u, const Fe& a) noexcept {
  unsigned __int128 acc = 0;
  size_t filled = 0, w = 0;
  for (size_t k = 0; k < 8; ++k) {
    acc += static_cast<unsigned __int128>(a.v[k]) << filled;
    filled += 48;
    while (filled >= 64) {
      u[w++] = static_cast<uint64_t>(acc);
      acc >>= 64;
      filled -= 64;
    }
  }
  u[w++] = static_cast<uint64_t>(acc);  // w = 6 here
}

// The value below p, as six words: at most four subtractions of p (public data only).
void CanonVartime(uint64_t* r, const Fe& a) noexcept {
  uint64_t u[7];
  PlainOfLimbs(u, a);
  const uint64_t* p = I::F::P.v;
  for (;;) {
    bool ge = u[6] != 0;
    if (!ge) {
      ge = true;
      for (size_t i = 6; i-- > 0;)
        if (u[i] != p[i]) {
          ge = u[i] > p[i];
          break;
        }
    }
    if (!ge) break;
    const u64 br = SubN<6>(u, u, p);
    u[6] -= br;
  }
  for (size_t i = 0; i < 6; ++i) r[i] = u[i];
}

bool IsZeroVartime(const Fe& a) noexcept {
  uint64_t u[6];
  CanonVartime(u, a);
  return (u[0] | u[1] | u[2] | u[3] | u[4] | u[5]) == 0;
}

template <class C>
void ToIfma(Fe& r, const typename tCurveImpl<C>::Fe& a) noexcept {
  typename tCurveImpl<C>::Fe plain{};
  tCurveImpl<C>::F::FromForm(plain, a);
  LimbsOfPlain(r, plain.v);
}

template <class C>
void FromIfma(typename tCurveImpl<C>::Fe& r, const Fe& a) noexcept {
  typename tCurveImpl<C>::Fe plain{};
  CanonVartime(plain.v, a);
  tCurveImpl<C>::F::ToForm(r, plain);
}

// The value below p in constant time (k P's results): four masked subtractions of p cover
// every value below 2^386 < 5p.
void Canon(uint64_t* r, const Fe& a) noexcept {
  uint64_t u[7], d[7];
  PlainOfLimbs(u, a);
  const uint64_t* p = I::F::P.v;
  for (int round = 0; round < 4; ++round) {
    const u64 br = SubN<6>(d, u, p);
    d[6] = u[6] - br;
    const u64 keep = BitMask(static_cast<u64>(d[6] >> 63));  // u < p: the difference wrapped
    SelectN<7>(keep, u, u, d);
  }
  for (size_t i = 0; i < 6; ++i) r[i] = u[i];
  I::SecureZero(u, sizeof u);
  I::SecureZero(d, sizeof d);
}

template <class C>
void FromIfmaSecret(typename tCurveImpl<C>::Fe& r, const Fe& a) noexcept {
  typename tCurveImpl<C>::Fe plain{};
  Canon(plain.v, a);
  tCurveImpl<C>::F::ToForm(r, plain);
  I::SecureZero(&plain, sizeof plain);
}

// ---- the point formulas (as in tCurveImpl), Jacobian ----
// The same operations as tCurveImpl's, in an order that puts independent products next to
// each other: a product's latency is well above its throughput, so the processor overlaps
// neighbours. Inputs and outputs normal.
VQ_IFMA_CALL void Dbl(Pt& r, const Pt& p) {
  const V X = Ld(p.X), Y = Ld(p.Y), Z = Ld(p.Z);
  const V delta = Sqr(Z);
  const V gamma = Sqr(Y);
  const V yz = Sqr(AddL(Y, Z));
  const V beta = Mul(X, gamma);
  const V m = Mul(SubL(X, delta), AddL(X, delta));
  const V w = Sqr(gamma);
  const V alpha = AddL(m, _mm512_slli_epi64(m, 1));  // 3 (X - delta)(X + delta), below 3.4 * 2^49
  // Sums and multiples of normal values go to Normalize whole (far below its 2^62).
  const V Z3 = Normalize(_mm512_sub_epi64(_mm512_sub_epi64(yz, gamma), delta));  // (Y + Z)^2 - gamma - delta
  const V X3 = Normalize(_mm512_sub_epi64(Sqr(alpha), _mm512_slli_epi64(beta, 3)));  // alpha^2 - 8 beta
  const V t = Mul(alpha, SubL(_mm512_slli_epi64(beta, 2), X3));  // below 4.6 + 1.5 units of 2^49
  const V Y3 = Normalize(_mm512_sub_epi64(t, _mm512_slli_epi64(w, 3)));  // alpha (4 beta - X3) - 8 gamma^2
  St(r.X, X3);
  St(r.Y, Y3);
  St(r.Z, Z3);
}

// The tail of the additions: from U1, S1, H = U2 - U1 and R = S2 - S1, X3 = r^2 - J - 2 V,
// Y3 = r (V - X3) - 2 S1 J with r = 2 R, I = 4 H^2, J = H I, V = U1 I.
VQ_IFMA void AddTail(V& X3, V& Y3, V u1, V s1, V h, V rr) {
  const V i = Sqr(AddL(h, h));
  rr = AddL(rr, rr);
  const V r2 = Sqr(rr);
  const V j = Mul(h, i);
  const V v = Mul(u1, i);
  X3 = Normalize(_mm512_sub_epi64(_mm512_sub_epi64(r2, j), AddL(v, v)));
  const V w = Mul(s1, j);
  const V t = Mul(rr, SubL(v, X3));
  Y3 = Sub(t, AddL(w, w));
}

// p + q (add-2007-bl) for p, q not at infinity, p != +-q; r may alias p or q.
VQ_IFMA_CALL void AddJ(Pt& r, const Pt& p, const Pt& q) {
  const V pX = Ld(p.X), pY = Ld(p.Y), pZ = Ld(p.Z), qX = Ld(q.X), qY = Ld(q.Y), qZ = Ld(q.Z);
  const V z1z1 = Sqr(pZ);
  const V z2z2 = Sqr(qZ);
  V z3 = Sqr(AddL(pZ, qZ));
  V s1 = Mul(pY, qZ);
  V s2 = Mul(qY, pZ);
  const V u1 = Mul(pX, z2z2);
  const V u2 = Mul(qX, z1z1);
  s1 = Mul(s1, z2z2);
  s2 = Mul(s2, z1z1);
  const V h = Sub(u2, u1);
  const V rr = Sub(s2, s1);
  z3 = Mul(Sub(z3, AddL(z1z1, z2z2)), h);
  V X3, Y3;
  AddTail(X3, Y3, u1, s1, h, rr);
  St(r.X, X3);
  St(r.Y, Y3);
  St(r.Z, z3);
}

// p + (qx, qy, 1) (madd-2007-bl) under the same conditions; r may alias p.
VQ_IFMA_CALL void AddMixedJ(Pt& r, const Pt& p, const Fe& qx, const Fe& qy) {
  const V pX = Ld(p.X), pY = Ld(p.Y), pZ = Ld(p.Z);
  const V z1z1 = Sqr(pZ);
  V s2 = Mul(Ld(qy), pZ);
  const V u2 = Mul(Ld(qx), z1z1);
  s2 = Mul(s2, z1z1);
  const V h = Sub(u2, pX);
  V rr = Sub(s2, pY);
  rr = AddL(rr, rr);
  const V hh = Sqr(h);
  const V r2 = Sqr(rr);
  V t = Sqr(AddL(pZ, h));
  const V i = AddL(AddL(hh, hh), AddL(hh, hh));  // below 4.6 * 2^49
  const V j = Mul(h, i);
  const V v = Mul(pX, i);
  const V Z3 = Sub(t, AddL(z1z1, hh));  // (Z1 + H)^2 - Z1Z1 - HH
  const V X3 = Normalize(_mm512_sub_epi64(_mm512_sub_epi64(r2, j), AddL(v, v)));  // r^2 - J - 2V
  const V w = Mul(pY, j);
  t = Mul(rr, SubL(v, X3));
  const V Y3 = Sub(t, AddL(w, w));  // r (V - X3) - 2 Y1 J
  St(r.X, X3);
  St(r.Y, Y3);
  St(r.Z, Z3);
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

VQ_IFMA_CALL void NegInto(Fe& r, const Fe& a) noexcept { St(r, Neg(Ld(a))); }

// G's odd multiples of tCurveImpl's static table in this form, converted at first use.
struct tOddG {
  Fe x[I::kGOdd], y[I::kGOdd];
};
const tOddG& OddBase() noexcept {
  static tOddG table;
  static std::once_flag once;
  std::call_once(once, [] {
    const I::Aff* g = I::OddBaseTable();
    for (size_t j = 0; j < I::kGOdd; ++j) {
      ToIfma<tP384>(table.x[j], g[j].x);
      ToIfma<tP384>(table.y[j], g[j].y);
    }
  });
  return table;
}

// u1 G + u2 P (p in this form, affine with Z = 1), Jacobian; false at infinity. The walk of
// tCurveImpl::DoubleMulJacobianVartime; the point at infinity is a flag (the group has odd
// order, so no doubling of a finite point reaches it).
VQ_IFMA_CALL bool DoubleMulIfmaVartime(Pt& acc, const I::Fe& u1, const I::Fe& u2, const Pt& p) noexcept {
  constexpr unsigned kPW = 5;
  constexpr size_t kPOdd = size_t{1} << (kPW - 2);
  int8_t d1[64 * 6 + 1], d2[64 * 6 + 1];
  const size_t l1 = I::NafVartime(d1, u1, I::kGW), l2 = I::NafVartime(d2, u2, kPW);
  const tOddG& gt = OddBase();
  Pt pt[kPOdd], p2;
  bool ptInf[kPOdd] = {};
  pt[0] = p;
  Dbl(p2, pt[0]);
  for (size_t j = 1; j < kPOdd; ++j) {
    if (ptInf[j - 1]) {  // not for a point of prime order > 15; kept for the argument's sake
      pt[j] = p2;
      continue;
    }
    AddJVartime(pt[j], ptInf[j], pt[j - 1], p2);
  }
  Fe one{};
  one.v[0] = 1;
  bool inf = true;
  for (size_t i = l1 > l2 ? l1 : l2; i-- > 0;) {
    if (!inf) Dbl(acc, acc);
    if (i < l1 && d1[i]) {
      const size_t e = static_cast<size_t>(d1[i] < 0 ? -d1[i] : d1[i]) / 2;
      Fe qy = gt.y[e];
      if (d1[i] < 0) NegInto(qy, qy);
      if (inf) {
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
      if (d2[i] < 0) NegInto(q.Y, q.Y);
      if (inf) {
        acc = q;
        inf = false;
      } else {
        AddJVartime(acc, inf, acc, q);
      }
    }
  }
  return !inf;
}

// ---- k P (secret scalar: constant time, masks and blends only, fixed counts) ----
VQ_IFMA void SelectPt(uint64_t m, Pt& r, const Pt& a, const Pt& b) {
  const __mmask8 k = static_cast<__mmask8>(m);
  St(r.X, _mm512_mask_blend_epi64(k, Ld(b.X), Ld(a.X)));
  St(r.Y, _mm512_mask_blend_epi64(k, Ld(b.Y), Ld(a.Y)));
  St(r.Z, _mm512_mask_blend_epi64(k, Ld(b.Z), Ld(a.Z)));
}

VQ_IFMA void CondNegY(uint64_t m, Fe& y) {
  const V v = Ld(y);
  St(y, _mm512_mask_blend_epi64(static_cast<__mmask8>(m), v, Neg(v)));
}

// Entry aIndex of aCount, every entry read.
VQ_IFMA void Lookup(Pt& r, const Pt* aTab, size_t aCount, uint64_t aIndex) {
  V x = _mm512_setzero_si512(), y = x, z = x;
  for (size_t j = 0; j < aCount; ++j) {
    const V m = _mm512_set1_epi64(static_cast<long long>(CTIsZeroMask64(static_cast<uint64_t>(j) ^ aIndex)));
    x = _mm512_or_si512(x, _mm512_and_si512(m, Ld(aTab[j].X)));
    y = _mm512_or_si512(y, _mm512_and_si512(m, Ld(aTab[j].Y)));
    z = _mm512_or_si512(z, _mm512_and_si512(m, Ld(aTab[j].Z)));
  }
  St(r.X, x);
  St(r.Y, y);
  St(r.Z, z);
}

// The loop of tCurveImpl::MulPoint (see the argument for the exceptional cases there) over
// p in this form (affine, Z = 1): acc and sel of the last window come back for the
// complete addition, which runs in the portable code.
VQ_IFMA_CALL void MulPointIfma(Pt& aAcc, Pt& aSel, const I::Fe& k, const Pt& p) noexcept {
  constexpr size_t kTab = I::kTab;
  Pt tab[kTab];
  Fe one{};
  one.v[0] = 1;
  tab[0] = Pt{one, one, Fe{}};  // infinity; (1, 1, 0) doubles to itself
  tab[1] = p;
  Dbl(tab[2], tab[1]);
  for (size_t i = 3; i < kTab; ++i) AddMixedJ(tab[i], tab[i - 1], p.X, p.Y);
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
  aAcc = acc;
  aSel = sel;
  I::SecureZero(tab, sizeof tab);
  I::SecureZero(&acc, sizeof acc);
  I::SecureZero(&sel, sizeof sel);
  I::SecureZero(&sum, sizeof sum);
  I::SecureZero(mag, sizeof mag);
  I::SecureZero(neg, sizeof neg);
}

VQ_IFMA_CALL void SqrInto(Fe& r, const Fe& a) noexcept { St(r, Sqr(Ld(a))); }
VQ_IFMA_CALL void MulInto(Fe& r, const Fe& a, const Fe& b) noexcept { St(r, Mul(Ld(a), Ld(b))); }
VQ_IFMA_CALL void SubInto(Fe& r, const Fe& a, const Fe& b) noexcept { St(r, Sub(Ld(a), Ld(b))); }
VQ_IFMA_CALL void AddInto(Fe& r, const Fe& a, const Fe& b) noexcept { St(r, Add(Ld(a), Ld(b))); }

// The loaded point and scalars of an entry, or false for a point off the curve.
template <class C>
bool LoadInputs(Pt& p, I::Fe& s1, I::Fe& s2, const uint8_t* u1, size_t l1, const uint8_t* u2, size_t l2,
                const uint8_t* px, const uint8_t* py) noexcept {
  using J = tCurveImpl<C>;
  typename J::Pt q;
  if (!J::LoadPoint(q, px, py)) return false;
  ToIfma<C>(p.X, q.X);
  ToIfma<C>(p.Y, q.Y);
  p.Z = Fe{};
  p.Z.v[0] = 1;
  J::LoadScalar(s1, u1, l1);
  J::LoadScalar(s2, u2, l2);
  return true;
}

template <class C>
bool DoubleScalarMulIfmaVartime(const uint8_t* u1, size_t l1, const uint8_t* u2, size_t l2, const uint8_t* px,
                                const uint8_t* py, uint8_t* outX, uint8_t* outY) noexcept {
  using J = tCurveImpl<C>;
  Pt p, acc;
  I::Fe s1{}, s2{};
  if (!LoadInputs<C>(p, s1, s2, u1, l1, u2, l2, px, py) || !DoubleMulIfmaVartime(acc, s1, s2, p)) {
    J::SecureZero(outX, J::kBytes);
    J::SecureZero(outY, J::kBytes);
    return false;
  }
  typename J::Pt a, r;
  FromIfma<C>(a.X, acc.X);
  FromIfma<C>(a.Y, acc.Y);
  FromIfma<C>(a.Z, acc.Z);
  J::JacobianToProjective(r, a);
  return J::Store(r, outX, outY);
}

template <class C>
bool ScalarMulIfma(const uint8_t* k, size_t len, const uint8_t* px, const uint8_t* py, uint8_t* outX,
                   uint8_t* outY) noexcept {
  using J = tCurveImpl<C>;
  typename J::Pt q;
  if (!J::LoadPoint(q, px, py)) {
    J::SecureZero(outX, J::kBytes);
    J::SecureZero(outY, J::kBytes);
    return false;
  }
  Pt p, acc, sel;
  ToIfma<C>(p.X, q.X);
  ToIfma<C>(p.Y, q.Y);
  p.Z = Fe{};
  p.Z.v[0] = 1;
  typename J::Fe s{};
  J::LoadScalar(s, k, len);
  MulPointIfma(acc, sel, s, p);
  typename J::Pt a, b, pa, pb, r;
  FromIfmaSecret<C>(a.X, acc.X);
  FromIfmaSecret<C>(a.Y, acc.Y);
  FromIfmaSecret<C>(a.Z, acc.Z);
  FromIfmaSecret<C>(b.X, sel.X);
  FromIfmaSecret<C>(b.Y, sel.Y);
  FromIfmaSecret<C>(b.Z, sel.Z);
  J::JacobianToProjective(pa, a);
  J::JacobianToProjective(pb, b);
  J::Add(r, pa, pb);
  J::SecureZero(&s, sizeof s);
  J::SecureZero(&acc, sizeof acc);
  J::SecureZero(&sel, sizeof sel);
  J::SecureZero(&a, sizeof a);
  J::SecureZero(&b, sizeof b);
  J::SecureZero(&pa, sizeof pa);
  J::SecureZero(&pb, sizeof pb);
  return J::Store(r, outX, outY);
}

// tCurveImpl::DoubleScalarMulMatchXVartime on this path: X = x' Z^2 for x' = r, then r + n
// when r + n < p.
template <class C>
bool MatchXIfmaVartime(const uint8_t* u1, size_t l1, const uint8_t* u2, size_t l2, const uint8_t* px,
                       const uint8_t* py, const uint8_t* aR) noexcept {
  Pt p, acc;
  I::Fe s1{}, s2{};
  if (!LoadInputs<C>(p, s1, s2, u1, l1, u2, l2, px, py)) return false;
  I::Fe x{}, t{};
  I::F::FromBytes(x, aR, I::kBytes);
  if (!SubN<6>(t.v, x.v, I::kOrder.v)) return false;  // no borrow: r >= n
  if (!DoubleMulIfmaVartime(acc, s1, s2, p)) return false;
  Fe z2, c, d;
  SqrInto(z2, acc.Z);
  for (int pass = 0;; ++pass) {
    LimbsOfPlain(c, x.v);
    MulInto(c, c, z2);
    SubInto(d, c, acc.X);
    if (IsZeroVartime(d)) return true;
    if (pass) return false;
    if (AddN<6>(t.v, x.v, I::kOrder.v) || !I::F::IsReducedVartime(t)) return false;  // r + n >= p
    x = t;
  }
}

template <class C>
constexpr tBackend MakeIfma() noexcept {
  tBackend b = MakeBackend<C>();
  b.fScalarMul = &ScalarMulIfma<C>;
  b.fDoubleScalarMulVartime = &DoubleScalarMulIfmaVartime<C>;
  b.fDoubleScalarMulMatchXVartime = &MatchXIfmaVartime<C>;
  return b;
}
#else
template <class C>
constexpr tBackend MakeIfma() noexcept {
  return MakeBackend<C>();
}
#endif

}  // namespace

const tBackend kBackendP384Ifma = MakeIfma<tP384>();
#if VQ_EC_ADX_ASM
const tBackend kBackendP384AdxIfma = MakeIfma<tP384Adx>();
#else
const tBackend kBackendP384AdxIfma = kBackendP384Ifma;
#endif

bool P384IfmaFieldOp(int aOp, const uint64_t* a, const uint64_t* b, uint64_t* r) noexcept {
#if defined(__x86_64__)
  if (!CpuFeatures().AVX512IFMA) return false;
  Fe x, y, z;
  for (size_t i = 0; i < 8; ++i) x.v[i] = a[i], y.v[i] = b[i];
  switch (aOp) {
    case 0: MulInto(z, x, y); break;
    case 1: SqrInto(z, x); break;
    case 2: AddInto(z, x, y); break;
    case 3: SubInto(z, x, y); break;
    default: return false;
  }
  for (size_t i = 0; i < 8; ++i) r[i] = z.v[i];
  return true;
#else
  (void)aOp, (void)a, (void)b, (void)r;
  return false;
#endif
}

}  // namespace vq::ecfixed::detail
