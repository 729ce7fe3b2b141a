// The engine behind vqECFixed.h, one instantiation per curve (vqECFixedP*.cpp). Field
// elements are fixed arrays of N 64-bit units, fully reduced below p after every
// operation, in Montgomery form (R = 2^(64 N)) for the Solinas primes; P-521's points use
// nine 58-bit limbs, weakly reduced (tField521). The complete projective formulas for
// a = -3 of Renes, Costello and Batina (2016) take every input, the point at infinity
// (0 : 1 : 0) included, the same way. k P runs Jacobian doublings and additions, k G
// adds affine table entries in Jacobian coordinates: digit bounds rule their exceptional
// cases out (see MulPoint and MulBase), and k P's last addition is the complete one.
// u1 G + u2 P (public scalars) runs variable-time Jacobian formulas over width-w NAFs.
//
// Scalars are reduced below n and recoded into signed digits of a fixed count, bits(n) /
// w + 1, whatever their own length: the loops, the table scans (every entry read, masks
// select) and the formulas take the same steps for every scalar. P-192, P-224, P-256 and
// P-384 have a second instantiation whose field product (P-256 and P-384: also add and
// subtract; P-384 a square of its own, P-256 the runs of squares) is MULX / ADX assembly;
// the dispatcher picks it where the processor has those instructions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <type_traits>

#include "ct.h"
#include "vqECFixed.h"
#include "vqLimbs.h"
#include "vqNISTCurves.h"

// The MULX/ADX assembly blocks need more registers than clang's allocator, or GCC's without
// optimisation (a Debug build), finds for them: those builds take the portable code.
#if defined(__x86_64__) && !defined(__clang__) && defined(__OPTIMIZE__)
#define VQ_EC_ADX_ASM 1
#else
#define VQ_EC_ADX_ASM 0
#endif

namespace vq::ecfixed::detail {

using u64 = uint64_t;
using u128 = unsigned __int128;

template <size_t N>
struct tFe {
  u64 v[N];
};

// Whether the processor has AVX2, and AVX-512 F with its register state saved (public:
// the choice reveals nothing).
bool UseAvx2() noexcept;
bool UseAvx512() noexcept;

// All ones when aBit (0 or 1) is set; hidden from the optimizer outside constant evaluation.
constexpr u64 BitMask(u64 aBit) noexcept {
  u64 m = 0 - aBit;
  if (!std::is_constant_evaluated()) m = CTValueBarrier(m);
  return m;
}

// Carry chains: the processor's add-with-carry at run time (the compiler's 128-bit sums
// make poor code), 128-bit arithmetic during constant evaluation.
template <size_t N>
constexpr u64 AddN(u64* r, const u64* a, const u64* b) noexcept {
  if (std::is_constant_evaluated()) {
    u64 c = 0;
    for (size_t i = 0; i < N; ++i) {
      const u128 t = static_cast<u128>(a[i]) + b[i] + c;
      r[i] = static_cast<u64>(t);
      c = static_cast<u64>(t >> 64);
    }
    return c;
  }
  unsigned long long c = 0;
#pragma GCC unroll 16
  for (size_t i = 0; i < N; ++i) {
    unsigned long long s;
    c = limbs::AddC(a[i], b[i], c, &s);
    r[i] = s;
  }
  return c;
}

template <size_t N>
constexpr u64 SubN(u64* r, const u64* a, const u64* b) noexcept {
  if (std::is_constant_evaluated()) {
    u64 br = 0;
    for (size_t i = 0; i < N; ++i) {
      const u128 t = static_cast<u128>(a[i]) - b[i] - br;
      r[i] = static_cast<u64>(t);
      br = static_cast<u64>(t >> 64) & 1;
    }
    return br;
  }
  unsigned long long br = 0;
#pragma GCC unroll 16
  for (size_t i = 0; i < N; ++i) {
    unsigned long long s;
    br = limbs::SubC(a[i], b[i], br, &s);
    r[i] = s;
  }
  return br;
}

// (c0, c1, c2) += a b: one column step of a product-scanning multiplication.
inline void MulAcc(u64& c0, u64& c1, u64& c2, u64 a, u64 b) noexcept {
  const u128 p = static_cast<u128>(a) * b;
  unsigned long long lo, hi;
  unsigned long long c = limbs::AddC(c0, static_cast<u64>(p), 0, &lo);
  c = limbs::AddC(c1, static_cast<u64>(p >> 64), c, &hi);
  unsigned long long top;
  limbs::AddC(c2, 0, c, &top);
  c0 = lo;
  c1 = hi;
  c2 = top;
}

// r = aMask ? a : b, unit by unit.
template <size_t N>
constexpr void SelectN(u64 aMask, u64* r, const u64* a, const u64* b) noexcept {
#pragma GCC unroll 16
  for (size_t i = 0; i < N; ++i) r[i] = b[i] ^ (aMask & (a[i] ^ b[i]));
}

template <size_t N>
constexpr tFe<N> FromHex(const char* s) noexcept {
  tFe<N> r{};
  size_t len = 0;
  while (s[len]) ++len;
  for (size_t i = 0; i < len && i / 16 < N; ++i) {
    const char c = s[len - 1 - i];
    const u64 d = c <= '9' ? static_cast<u64>(c - '0') : static_cast<u64>(c - 'a' + 10);
    r.v[i / 16] |= d << (4 * (i % 16));
  }
  return r;
}

constexpr u64 NegInv64(u64 m0) noexcept {
  u64 x = m0;
  for (int i = 0; i < 5; ++i) x *= 2 - m0 * x;
  return 0 - x;
}

// 2^aExp mod p by doubling from 1 (constant evaluation only: the steps are public).
template <size_t N>
constexpr tFe<N> PowerOfTwoMod(const tFe<N>& p, unsigned aExp) noexcept {
  tFe<N> r{};
  r.v[0] = 1;
  for (unsigned k = 0; k < aExp; ++k) {
    tFe<N> s{}, d{};
    const u64 c = AddN<N>(s.v, r.v, r.v);
    const u64 br = SubN<N>(d.v, s.v, p.v);
    r = (c || !br) ? d : s;
  }
  return r;
}

// out[0..W) = entry aIndex - aFirst of aCount entries of W units, reading every entry
// (masks, no index-dependent address). W is even.
template <size_t W>
inline void ScanTable(u64* out, const u64* aTab, size_t aCount, u64 aIndex, u64 aFirst) noexcept {
  typedef u64 v2 __attribute__((vector_size(16)));
  v2 acc[W / 2] = {};
  for (size_t j = 0; j < aCount; ++j) {
    const u64 m = CTIsZeroMask64((static_cast<u64>(j) + aFirst) ^ aIndex);
    const v2 mv = {m, m};
#pragma GCC unroll 16
    for (size_t w = 0; w < W / 2; ++w) {
      v2 x;
      __builtin_memcpy(&x, aTab + j * W + 2 * w, 16);
      acc[w] |= x & mv;
    }
  }
  __builtin_memcpy(out, acc, sizeof acc);
}

#if defined(__x86_64__)
template <size_t W>
__attribute__((target("avx2"))) inline void ScanTableAvx2(u64* out, const u64* aTab, size_t aCount, u64 aIndex,
                                                          u64 aFirst) noexcept {
  typedef u64 v4 __attribute__((vector_size(32)));
  typedef u64 v2 __attribute__((vector_size(16)));
  v4 acc[W / 4] = {};
  v2 rest = {};
  for (size_t j = 0; j < aCount; ++j) {
    const u64 m = CTIsZeroMask64((static_cast<u64>(j) + aFirst) ^ aIndex);
    const v4 mv = {m, m, m, m};
#pragma GCC unroll 16
    for (size_t w = 0; w < W / 4; ++w) {
      v4 x;
      __builtin_memcpy(&x, aTab + j * W + 4 * w, 32);
      acc[w] |= x & mv;
    }
    if constexpr (W % 4 != 0) {
      v2 x;
      const v2 m2 = {m, m};
      __builtin_memcpy(&x, aTab + j * W + W - 2, 16);
      rest |= x & m2;
    }
  }
  __builtin_memcpy(out, acc, sizeof acc);
  if constexpr (W % 4 != 0) __builtin_memcpy(out + W - 2, &rest, 16);
}

// The same scan on 512-bit registers: a P-256 entry is one register.
template <size_t W>
__attribute__((target("avx512f"))) inline void ScanTableAvx512(u64* out, const u64* aTab, size_t aCount,
                                                               u64 aIndex, u64 aFirst) noexcept {
  typedef u64 v8 __attribute__((vector_size(64)));
  typedef u64 v4 __attribute__((vector_size(32)));
  typedef u64 v2 __attribute__((vector_size(16)));
  constexpr size_t k8 = W / 8, kRest = W % 8;
  v8 acc[k8 ? k8 : 1] = {};
  v4 acc4 = {};
  v2 acc2 = {};
  for (size_t j = 0; j < aCount; ++j) {
    const u64 m = CTIsZeroMask64((static_cast<u64>(j) + aFirst) ^ aIndex);
    const u64* e = aTab + j * W;
    const v8 mv = {m, m, m, m, m, m, m, m};
#pragma GCC unroll 16
    for (size_t w = 0; w < k8; ++w) {
      v8 x;
      __builtin_memcpy(&x, e + 8 * w, 64);
      acc[w] |= x & mv;
    }
    if constexpr (kRest >= 4) {
      v4 x;
      const v4 m4 = {m, m, m, m};
      __builtin_memcpy(&x, e + 8 * k8, 32);
      acc4 |= x & m4;
    }
    if constexpr (kRest % 4 == 2) {
      v2 x;
      const v2 m2 = {m, m};
      __builtin_memcpy(&x, e + W - 2, 16);
      acc2 |= x & m2;
    }
  }
  if constexpr (k8 > 0) __builtin_memcpy(out, acc, 64 * k8);
  if constexpr (kRest >= 4) __builtin_memcpy(out + 8 * k8, &acc4, 32);
  if constexpr (kRest % 4 == 2) __builtin_memcpy(out + W - 2, &acc2, 16);
}
#endif

// r = a^e in field F for a public exponent e in plain 64-bit units (4-bit windows); the
// steps follow e only.
template <class F>
void FieldPowPublic(typename F::Fe& r, const typename F::Fe& a, const typename F::Fe& e) noexcept {
  using Fe = typename F::Fe;
  Fe tab[16];
  tab[0] = F::kOne;
  tab[1] = a;
  for (int i = 2; i < 16; ++i) F::Mul(tab[i], tab[i - 1], a);
  Fe acc = F::kOne;
  bool started = false;
  for (size_t i = 16 * F::N; i-- > 0;) {
    const unsigned d = static_cast<unsigned>(e.v[i / 16] >> (4 * (i % 16))) & 15;
    if (started)
      for (int j = 0; j < 4; ++j) F::Sqr(acc, acc);
    if (d) {
      if (started) F::Mul(acc, acc, tab[d]);
      else acc = tab[d];
      started = true;
    }
  }
  r = acc;
}

// a^(2^m - 1) in field F, m >= 1: m - 1 squarings and about 2 log2(m) products. The
// count is a constant, so the chain compiles to straight code.
template <class F, unsigned m>
void FieldPowOnes(typename F::Fe& r, const typename F::Fe& a) noexcept {
  static_assert(m >= 1);
  unsigned top = 31;
  while (!((m >> top) & 1)) --top;
  typename F::Fe t = a;
  unsigned k = 1;
  for (unsigned b = top; b-- > 0;) {
    typename F::Fe u = t;
    for (unsigned j = 0; j < k; ++j) F::Sqr(u, u);
    F::Mul(t, u, t);
    k *= 2;
    if ((m >> b) & 1) {
      F::Sqr(t, t);
      F::Mul(t, t, a);
      k += 1;
    }
  }
  r = t;
}

// ---------------------------------------------------------------------------------------
// Field arithmetic modulo C's prime.
template <class C>
struct tField {
  static constexpr size_t N = C::N;
  using Fe = tFe<N>;
  static constexpr Fe P = FromHex<N>(C::Def().fP);
  static constexpr bool kMersenne = C::kMersenne;
  static constexpr u64 kMinv = NegInv64(P.v[0]);
  // Montgomery form of 1, of R (for the conversion in) and of R^2 (for the wide reduction).
  static constexpr Fe kOne = kMersenne ? PowerOfTwoMod<N>(P, 0) : PowerOfTwoMod<N>(P, 64 * N);
  static constexpr Fe kR2 = kMersenne ? PowerOfTwoMod<N>(P, 0) : PowerOfTwoMod<N>(P, 128 * N);
  static constexpr Fe kR3 = kMersenne ? PowerOfTwoMod<N>(P, 64 * N) : PowerOfTwoMod<N>(P, 192 * N);
  static constexpr Fe kZero{};
  static constexpr u64 kZeroUnit = 0;  // a memory zero for the carry flushes in assembly

  // The field operations are inlined into the point formulas: the products' assembly
  // blocks look large to the compiler's estimate, and a call per product costs more than
  // the block's own register saves.
  // The P-256 and P-384 add and subtract in assembly use only base x86-64 instructions;
  // they go with the ADX instantiation, which is the one chosen on processors that have it.
  static constexpr bool kAsmAddSub = C::kAdx && (C::kBits == 256 || C::kBits == 384);

  __attribute__((always_inline)) static constexpr void Add(Fe& r, const Fe& a, const Fe& b) noexcept {
#if VQ_EC_ADX_ASM
    if constexpr (kAsmAddSub) {
      if (!std::is_constant_evaluated()) {
        if constexpr (C::kBits == 384) AddAdxP384(r.v, a.v, b.v);
        else AddAdxP256(r.v, a.v, b.v);
        return;
      }
    }
#endif
    Fe s{}, d{};
    const u64 c = AddN<N>(s.v, a.v, b.v);
    const u64 br = SubN<N>(d.v, s.v, P.v);
    SelectN<N>(BitMask((c | (br ^ 1)) & 1), r.v, d.v, s.v);
  }
  __attribute__((always_inline)) static constexpr void Sub(Fe& r, const Fe& a, const Fe& b) noexcept {
#if VQ_EC_ADX_ASM
    if constexpr (kAsmAddSub) {
      if (!std::is_constant_evaluated()) {
        if constexpr (C::kBits == 384) SubAdxP384(r.v, a.v, b.v);
        else SubAdxP256(r.v, a.v, b.v);
        return;
      }
    }
#endif
    Fe d{}, pm{};
    const u64 m = BitMask(SubN<N>(d.v, a.v, b.v));
#pragma GCC unroll 16
    for (size_t i = 0; i < N; ++i) pm.v[i] = P.v[i] & m;
    AddN<N>(r.v, d.v, pm.v);
  }
  static constexpr void Neg(Fe& r, const Fe& a) noexcept { Sub(r, kZero, a); }

#if VQ_EC_ADX_ASM
  // r = a b R^-1 mod p on MULX with the ADCX and ADOX carry chains, one per prime:
  // -p^-1 mod 2^64 is 1 for P-192 and P-256 and -1 for P-224; zero units of p are skipped;
  // P-256 reduces by shifts (m p = m 2^256 - m 2^224 + m 2^192 + m 2^96 - m).
  __attribute__((always_inline)) static void MontMulAdxP192(u64* r, const u64* a, const u64* b) noexcept {
    u64 t0, t1, t2, t3, t4, lo, hi, z;
    asm volatile(
      "xor %k[t0], %k[t0]\n\t"
      "xor %k[t1], %k[t1]\n\t"
      "xor %k[t2], %k[t2]\n\t"
      "xor %k[t3], %k[t3]\n\t"
      "xor %k[t4], %k[t4]\n\t"
      "mov 0(%[b]), %%rdx\n\t"
      "xor %k[z], %k[z]\n\t"
      "mulx 0(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t0]\n\t"
      "adox %[hi], %[t1]\n\t"
      "mulx 8(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t1]\n\t"
      "adox %[hi], %[t2]\n\t"
      "mulx 16(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t2]\n\t"
      "adox %[hi], %[t3]\n\t"
      "adcx %[z], %[t3]\n\t"
      "adox %[z], %[t4]\n\t"
      "adcx %[z], %[t4]\n\t"
      "mov %[t0], %%rdx\n\t"
      "xor %k[z], %k[z]\n\t"
      "mulx %[p0], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t0]\n\t"
      "adox %[hi], %[t1]\n\t"
      "mulx %[p1], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t1]\n\t"
      "adox %[hi], %[t2]\n\t"
      "mulx %[p2], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t2]\n\t"
      "adox %[hi], %[t3]\n\t"
      "adcx %[z], %[t3]\n\t"
      "adox %[z], %[t4]\n\t"
      "adcx %[z], %[t4]\n\t"
      "mov 8(%[b]), %%rdx\n\t"
      "xor %k[z], %k[z]\n\t"
      "mulx 0(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t1]\n\t"
      "adox %[hi], %[t2]\n\t"
      "mulx 8(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t2]\n\t"
      "adox %[hi], %[t3]\n\t"
      "mulx 16(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t3]\n\t"
      "adox %[hi], %[t4]\n\t"
      "adcx %[z], %[t4]\n\t"
      "adox %[z], %[t0]\n\t"
      "adcx %[z], %[t0]\n\t"
      "mov %[t1], %%rdx\n\t"
      "xor %k[z], %k[z]\n\t"
      "mulx %[p0], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t1]\n\t"
      "adox %[hi], %[t2]\n\t"
      "mulx %[p1], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t2]\n\t"
      "adox %[hi], %[t3]\n\t"
      "mulx %[p2], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t3]\n\t"
      "adox %[hi], %[t4]\n\t"
      "adcx %[z], %[t4]\n\t"
      "adox %[z], %[t0]\n\t"
      "adcx %[z], %[t0]\n\t"
      "mov 16(%[b]), %%rdx\n\t"
      "xor %k[z], %k[z]\n\t"
      "mulx 0(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t2]\n\t"
      "adox %[hi], %[t3]\n\t"
      "mulx 8(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t3]\n\t"
      "adox %[hi], %[t4]\n\t"
      "mulx 16(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t4]\n\t"
      "adox %[hi], %[t0]\n\t"
      "adcx %[z], %[t0]\n\t"
      "adox %[z], %[t1]\n\t"
      "adcx %[z], %[t1]\n\t"
      "mov %[t2], %%rdx\n\t"
      "xor %k[z], %k[z]\n\t"
      "mulx %[p0], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t2]\n\t"
      "adox %[hi], %[t3]\n\t"
      "mulx %[p1], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t3]\n\t"
      "adox %[hi], %[t4]\n\t"
      "mulx %[p2], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t4]\n\t"
      "adox %[hi], %[t0]\n\t"
      "adcx %[z], %[t0]\n\t"
      "adox %[z], %[t1]\n\t"
      "adcx %[z], %[t1]\n\t"
      "mov %[t3], %[lo]\n\t"
      "sub %[p0], %[lo]\n\t"
      "mov %[t4], %[hi]\n\t"
      "sbb %[p1], %[hi]\n\t"
      "mov %[t0], %[z]\n\t"
      "sbb %[p2], %[z]\n\t"
      "sbb $0, %[t1]\n\t"
      "cmovnc %[lo], %[t3]\n\t"
      "cmovnc %[hi], %[t4]\n\t"
      "cmovnc %[z], %[t0]\n\t"
      "mov %[t3], 0(%[r])\n\t"
      "mov %[t4], 8(%[r])\n\t"
      "mov %[t0], 16(%[r])\n\t"
      : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [lo] "=&r"(lo), [hi] "=&r"(hi), [z] "=&r"(z), [rm] "=m"(*reinterpret_cast<u64(*)[3]>(r))
      : [a] "r"(a), [b] "r"(b), [r] "r"(r), [am] "m"(*reinterpret_cast<const u64(*)[3]>(a)),
        [bm] "m"(*reinterpret_cast<const u64(*)[3]>(b)), [p0] "m"(P.v[0]), [p1] "m"(P.v[1]), [p2] "m"(P.v[2])
      : "rdx", "cc");
    
  }
  __attribute__((always_inline)) static void MontMulAdxP224(u64* r, const u64* a, const u64* b) noexcept {
    u64 t0, t1, t2, t3, t4, t5, lo, hi, z;
    asm volatile(
      "xor %k[t0], %k[t0]\n\t"
      "xor %k[t1], %k[t1]\n\t"
      "xor %k[t2], %k[t2]\n\t"
      "xor %k[t3], %k[t3]\n\t"
      "xor %k[t4], %k[t4]\n\t"
      "xor %k[t5], %k[t5]\n\t"
      "mov 0(%[b]), %%rdx\n\t"
      "xor %k[z], %k[z]\n\t"
      "mulx 0(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t0]\n\t"
      "adox %[hi], %[t1]\n\t"
      "mulx 8(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t1]\n\t"
      "adox %[hi], %[t2]\n\t"
      "mulx 16(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t2]\n\t"
      "adox %[hi], %[t3]\n\t"
      "mulx 24(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t3]\n\t"
      "adox %[hi], %[t4]\n\t"
      "adcx %[z], %[t4]\n\t"
      "adox %[z], %[t5]\n\t"
      "adcx %[z], %[t5]\n\t"
      "mov %[t0], %%rdx\n\t"
      "neg %%rdx\n\t"
      "xor %k[z], %k[z]\n\t"
      "mulx %[p0], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t0]\n\t"
      "adox %[hi], %[t1]\n\t"
      "mulx %[p1], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t1]\n\t"
      "adox %[hi], %[t2]\n\t"
      "mulx %[p2], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t2]\n\t"
      "adox %[hi], %[t3]\n\t"
      "mulx %[p3], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t3]\n\t"
      "adox %[hi], %[t4]\n\t"
      "adcx %[z], %[t4]\n\t"
      "adox %[z], %[t5]\n\t"
      "adcx %[z], %[t5]\n\t"
      "mov 8(%[b]), %%rdx\n\t"
      "xor %k[z], %k[z]\n\t"
      "mulx 0(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t1]\n\t"
      "adox %[hi], %[t2]\n\t"
      "mulx 8(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t2]\n\t"
      "adox %[hi], %[t3]\n\t"
      "mulx 16(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t3]\n\t"
      "adox %[hi], %[t4]\n\t"
      "mulx 24(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t4]\n\t"
      "adox %[hi], %[t5]\n\t"
      "adcx %[z], %[t5]\n\t"
      "adox %[z], %[t0]\n\t"
      "adcx %[z], %[t0]\n\t"
      "mov %[t1], %%rdx\n\t"
      "neg %%rdx\n\t"
      "xor %k[z], %k[z]\n\t"
      "mulx %[p0], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t1]\n\t"
      "adox %[hi], %[t2]\n\t"
      "mulx %[p1], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t2]\n\t"
      "adox %[hi], %[t3]\n\t"
      "mulx %[p2], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t3]\n\t"
      "adox %[hi], %[t4]\n\t"
      "mulx %[p3], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t4]\n\t"
      "adox %[hi], %[t5]\n\t"
      "adcx %[z], %[t5]\n\t"
      "adox %[z], %[t0]\n\t"
      "adcx %[z], %[t0]\n\t"
      "mov 16(%[b]), %%rdx\n\t"
      "xor %k[z], %k[z]\n\t"
      "mulx 0(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t2]\n\t"
      "adox %[hi], %[t3]\n\t"
      "mulx 8(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t3]\n\t"
      "adox %[hi], %[t4]\n\t"
      "mulx 16(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t4]\n\t"
      "adox %[hi], %[t5]\n\t"
      "mulx 24(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t5]\n\t"
      "adox %[hi], %[t0]\n\t"
      "adcx %[z], %[t0]\n\t"
      "adox %[z], %[t1]\n\t"
      "adcx %[z], %[t1]\n\t"
      "mov %[t2], %%rdx\n\t"
      "neg %%rdx\n\t"
      "xor %k[z], %k[z]\n\t"
      "mulx %[p0], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t2]\n\t"
      "adox %[hi], %[t3]\n\t"
      "mulx %[p1], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t3]\n\t"
      "adox %[hi], %[t4]\n\t"
      "mulx %[p2], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t4]\n\t"
      "adox %[hi], %[t5]\n\t"
      "mulx %[p3], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t5]\n\t"
      "adox %[hi], %[t0]\n\t"
      "adcx %[z], %[t0]\n\t"
      "adox %[z], %[t1]\n\t"
      "adcx %[z], %[t1]\n\t"
      "mov 24(%[b]), %%rdx\n\t"
      "xor %k[z], %k[z]\n\t"
      "mulx 0(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t3]\n\t"
      "adox %[hi], %[t4]\n\t"
      "mulx 8(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t4]\n\t"
      "adox %[hi], %[t5]\n\t"
      "mulx 16(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t5]\n\t"
      "adox %[hi], %[t0]\n\t"
      "mulx 24(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t0]\n\t"
      "adox %[hi], %[t1]\n\t"
      "adcx %[z], %[t1]\n\t"
      "adox %[z], %[t2]\n\t"
      "adcx %[z], %[t2]\n\t"
      "mov %[t3], %%rdx\n\t"
      "neg %%rdx\n\t"
      "xor %k[z], %k[z]\n\t"
      "mulx %[p0], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t3]\n\t"
      "adox %[hi], %[t4]\n\t"
      "mulx %[p1], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t4]\n\t"
      "adox %[hi], %[t5]\n\t"
      "mulx %[p2], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t5]\n\t"
      "adox %[hi], %[t0]\n\t"
      "mulx %[p3], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t0]\n\t"
      "adox %[hi], %[t1]\n\t"
      "adcx %[z], %[t1]\n\t"
      "adox %[z], %[t2]\n\t"
      "adcx %[z], %[t2]\n\t"
      "mov %[t4], %[lo]\n\t"
      "sub %[p0], %[lo]\n\t"
      "mov %[t5], %[hi]\n\t"
      "sbb %[p1], %[hi]\n\t"
      "mov %[t0], %[z]\n\t"
      "sbb %[p2], %[z]\n\t"
      "mov %[t1], %%rdx\n\t"
      "sbb %[p3], %%rdx\n\t"
      "sbb $0, %[t2]\n\t"
      "cmovnc %[lo], %[t4]\n\t"
      "cmovnc %[hi], %[t5]\n\t"
      "cmovnc %[z], %[t0]\n\t"
      "cmovnc %%rdx, %[t1]\n\t"
      "mov %[t4], 0(%[r])\n\t"
      "mov %[t5], 8(%[r])\n\t"
      "mov %[t0], 16(%[r])\n\t"
      "mov %[t1], 24(%[r])\n\t"
      : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [t5] "=&r"(t5), [lo] "=&r"(lo), [hi] "=&r"(hi), [z] "=&r"(z), [rm] "=m"(*reinterpret_cast<u64(*)[4]>(r))
      : [a] "r"(a), [b] "r"(b), [r] "r"(r), [am] "m"(*reinterpret_cast<const u64(*)[4]>(a)),
        [bm] "m"(*reinterpret_cast<const u64(*)[4]>(b)), [p0] "m"(P.v[0]), [p1] "m"(P.v[1]), [p2] "m"(P.v[2]), [p3] "m"(P.v[3])
      : "rdx", "cc");
    
  }
  __attribute__((always_inline)) static void MontMulAdxP256(u64* r, const u64* a, const u64* b) noexcept {
    u64 t0, t1, t2, t3, t4, t5, lo, hi, z;
    asm volatile(
      "xor %k[t0], %k[t0]\n\t"
      "xor %k[t1], %k[t1]\n\t"
      "xor %k[t2], %k[t2]\n\t"
      "xor %k[t3], %k[t3]\n\t"
      "xor %k[t4], %k[t4]\n\t"
      "xor %k[t5], %k[t5]\n\t"
      "mov 0(%[b]), %%rdx\n\t"
      "xor %k[z], %k[z]\n\t"
      "mulx 0(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t0]\n\t"
      "adox %[hi], %[t1]\n\t"
      "mulx 8(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t1]\n\t"
      "adox %[hi], %[t2]\n\t"
      "mulx 16(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t2]\n\t"
      "adox %[hi], %[t3]\n\t"
      "mulx 24(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t3]\n\t"
      "adox %[hi], %[t4]\n\t"
      "adcx %[z], %[t4]\n\t"
      "adox %[z], %[t5]\n\t"
      "adcx %[z], %[t5]\n\t"
      "mov %[t0], %%rdx\n\t"
      "mov %%rdx, %[lo]\n\t"
      "shl $32, %[lo]\n\t"
      "mov %%rdx, %[hi]\n\t"
      "shr $32, %[hi]\n\t"
      "mov %%rdx, %[z]\n\t"
      "sub %[lo], %[z]\n\t"
      "sbb %[hi], %%rdx\n\t"
      "add %[lo], %[t1]\n\t"
      "adc %[hi], %[t2]\n\t"
      "adc %[z], %[t3]\n\t"
      "adc %%rdx, %[t4]\n\t"
      "adc $0, %[t5]\n\t"
      "mov $0, %[t0]\n\t"
      "mov 8(%[b]), %%rdx\n\t"
      "xor %k[z], %k[z]\n\t"
      "mulx 0(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t1]\n\t"
      "adox %[hi], %[t2]\n\t"
      "mulx 8(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t2]\n\t"
      "adox %[hi], %[t3]\n\t"
      "mulx 16(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t3]\n\t"
      "adox %[hi], %[t4]\n\t"
      "mulx 24(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t4]\n\t"
      "adox %[hi], %[t5]\n\t"
      "adcx %[z], %[t5]\n\t"
      "adox %[z], %[t0]\n\t"
      "adcx %[z], %[t0]\n\t"
      "mov %[t1], %%rdx\n\t"
      "mov %%rdx, %[lo]\n\t"
      "shl $32, %[lo]\n\t"
      "mov %%rdx, %[hi]\n\t"
      "shr $32, %[hi]\n\t"
      "mov %%rdx, %[z]\n\t"
      "sub %[lo], %[z]\n\t"
      "sbb %[hi], %%rdx\n\t"
      "add %[lo], %[t2]\n\t"
      "adc %[hi], %[t3]\n\t"
      "adc %[z], %[t4]\n\t"
      "adc %%rdx, %[t5]\n\t"
      "adc $0, %[t0]\n\t"
      "mov $0, %[t1]\n\t"
      "mov 16(%[b]), %%rdx\n\t"
      "xor %k[z], %k[z]\n\t"
      "mulx 0(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t2]\n\t"
      "adox %[hi], %[t3]\n\t"
      "mulx 8(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t3]\n\t"
      "adox %[hi], %[t4]\n\t"
      "mulx 16(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t4]\n\t"
      "adox %[hi], %[t5]\n\t"
      "mulx 24(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t5]\n\t"
      "adox %[hi], %[t0]\n\t"
      "adcx %[z], %[t0]\n\t"
      "adox %[z], %[t1]\n\t"
      "adcx %[z], %[t1]\n\t"
      "mov %[t2], %%rdx\n\t"
      "mov %%rdx, %[lo]\n\t"
      "shl $32, %[lo]\n\t"
      "mov %%rdx, %[hi]\n\t"
      "shr $32, %[hi]\n\t"
      "mov %%rdx, %[z]\n\t"
      "sub %[lo], %[z]\n\t"
      "sbb %[hi], %%rdx\n\t"
      "add %[lo], %[t3]\n\t"
      "adc %[hi], %[t4]\n\t"
      "adc %[z], %[t5]\n\t"
      "adc %%rdx, %[t0]\n\t"
      "adc $0, %[t1]\n\t"
      "mov $0, %[t2]\n\t"
      "mov 24(%[b]), %%rdx\n\t"
      "xor %k[z], %k[z]\n\t"
      "mulx 0(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t3]\n\t"
      "adox %[hi], %[t4]\n\t"
      "mulx 8(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t4]\n\t"
      "adox %[hi], %[t5]\n\t"
      "mulx 16(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t5]\n\t"
      "adox %[hi], %[t0]\n\t"
      "mulx 24(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t0]\n\t"
      "adox %[hi], %[t1]\n\t"
      "adcx %[z], %[t1]\n\t"
      "adox %[z], %[t2]\n\t"
      "adcx %[z], %[t2]\n\t"
      "mov %[t3], %%rdx\n\t"
      "mov %%rdx, %[lo]\n\t"
      "shl $32, %[lo]\n\t"
      "mov %%rdx, %[hi]\n\t"
      "shr $32, %[hi]\n\t"
      "mov %%rdx, %[z]\n\t"
      "sub %[lo], %[z]\n\t"
      "sbb %[hi], %%rdx\n\t"
      "add %[lo], %[t4]\n\t"
      "adc %[hi], %[t5]\n\t"
      "adc %[z], %[t0]\n\t"
      "adc %%rdx, %[t1]\n\t"
      "adc $0, %[t2]\n\t"
      "mov $0, %[t3]\n\t"
      "mov %[t4], %[lo]\n\t"
      "sub %[p0], %[lo]\n\t"
      "mov %[t5], %[hi]\n\t"
      "sbb %[p1], %[hi]\n\t"
      "mov %[t0], %[z]\n\t"
      "sbb $0, %[z]\n\t"
      "mov %[t1], %%rdx\n\t"
      "sbb %[p3], %%rdx\n\t"
      "sbb $0, %[t2]\n\t"
      "cmovnc %[lo], %[t4]\n\t"
      "cmovnc %[hi], %[t5]\n\t"
      "cmovnc %[z], %[t0]\n\t"
      "cmovnc %%rdx, %[t1]\n\t"
      "mov %[t4], 0(%[r])\n\t"
      "mov %[t5], 8(%[r])\n\t"
      "mov %[t0], 16(%[r])\n\t"
      "mov %[t1], 24(%[r])\n\t"
      : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [t5] "=&r"(t5), [lo] "=&r"(lo), [hi] "=&r"(hi), [z] "=&r"(z), [rm] "=m"(*reinterpret_cast<u64(*)[4]>(r))
      : [a] "r"(a), [b] "r"(b), [r] "r"(r), [am] "m"(*reinterpret_cast<const u64(*)[4]>(a)),
        [bm] "m"(*reinterpret_cast<const u64(*)[4]>(b)), [p0] "m"(P.v[0]), [p1] "m"(P.v[1]), [p3] "m"(P.v[3])
      : "rdx", "cc");
    
  }
  // P-384: the same CIOS over six units; -p^-1 mod 2^64 is 2^32 + 1, so m = t + (t << 32).
  // The sum (below 2p) goes to stash, and r gets it less p unless that borrows (CMOV from
  // the stash: no branch, and the result's words are stored as they are read later).
  // Twelve registers and rdx (zeros come from memory), so it builds with the frame
  // pointer reserved; a, b, r and stash are read and written through the "memory" clobber.
  // r may alias a or b: it is written last.
  __attribute__((always_inline)) static void MontMulAdxP384(u64* r, const u64* a, const u64* b) noexcept {
    u64 stash[N];
    u64* sp = stash;
    u64 t0, t1, t2, t3, t4, t5, t6, t7, lo, hi;
    asm volatile(
      "xor %k[t0], %k[t0]\n\t"
      "xor %k[t1], %k[t1]\n\t"
      "xor %k[t2], %k[t2]\n\t"
      "xor %k[t3], %k[t3]\n\t"
      "xor %k[t4], %k[t4]\n\t"
      "xor %k[t5], %k[t5]\n\t"
      "xor %k[t6], %k[t6]\n\t"
      "xor %k[t7], %k[t7]\n\t"
      "mov 0(%[b]), %%rdx\n\t"
      "xor %k[lo], %k[lo]\n\t"
      "mulx 0(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t0]\n\t"
      "adox %[hi], %[t1]\n\t"
      "mulx 8(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t1]\n\t"
      "adox %[hi], %[t2]\n\t"
      "mulx 16(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t2]\n\t"
      "adox %[hi], %[t3]\n\t"
      "mulx 24(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t3]\n\t"
      "adox %[hi], %[t4]\n\t"
      "mulx 32(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t4]\n\t"
      "adox %[hi], %[t5]\n\t"
      "mulx 40(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t5]\n\t"
      "adox %[hi], %[t6]\n\t"
      "adcx %[zero], %[t6]\n\t"
      "adox %[zero], %[t7]\n\t"
      "adcx %[zero], %[t7]\n\t"
      "mov %[t0], %%rdx\n\t"
      "shl $32, %%rdx\n\t"
      "add %[t0], %%rdx\n\t"
      "xor %k[lo], %k[lo]\n\t"
      "mulx %[p0], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t0]\n\t"
      "adox %[hi], %[t1]\n\t"
      "mulx %[p1], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t1]\n\t"
      "adox %[hi], %[t2]\n\t"
      "mulx %[p2], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t2]\n\t"
      "adox %[hi], %[t3]\n\t"
      "mulx %[p3], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t3]\n\t"
      "adox %[hi], %[t4]\n\t"
      "mulx %[p4], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t4]\n\t"
      "adox %[hi], %[t5]\n\t"
      "mulx %[p5], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t5]\n\t"
      "adox %[hi], %[t6]\n\t"
      "adcx %[zero], %[t6]\n\t"
      "adox %[zero], %[t7]\n\t"
      "adcx %[zero], %[t7]\n\t"
      "mov 8(%[b]), %%rdx\n\t"
      "xor %k[lo], %k[lo]\n\t"
      "mulx 0(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t1]\n\t"
      "adox %[hi], %[t2]\n\t"
      "mulx 8(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t2]\n\t"
      "adox %[hi], %[t3]\n\t"
      "mulx 16(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t3]\n\t"
      "adox %[hi], %[t4]\n\t"
      "mulx 24(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t4]\n\t"
      "adox %[hi], %[t5]\n\t"
      "mulx 32(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t5]\n\t"
      "adox %[hi], %[t6]\n\t"
      "mulx 40(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t6]\n\t"
      "adox %[hi], %[t7]\n\t"
      "adcx %[zero], %[t7]\n\t"
      "adox %[zero], %[t0]\n\t"
      "adcx %[zero], %[t0]\n\t"
      "mov %[t1], %%rdx\n\t"
      "shl $32, %%rdx\n\t"
      "add %[t1], %%rdx\n\t"
      "xor %k[lo], %k[lo]\n\t"
      "mulx %[p0], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t1]\n\t"
      "adox %[hi], %[t2]\n\t"
      "mulx %[p1], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t2]\n\t"
      "adox %[hi], %[t3]\n\t"
      "mulx %[p2], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t3]\n\t"
      "adox %[hi], %[t4]\n\t"
      "mulx %[p3], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t4]\n\t"
      "adox %[hi], %[t5]\n\t"
      "mulx %[p4], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t5]\n\t"
      "adox %[hi], %[t6]\n\t"
      "mulx %[p5], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t6]\n\t"
      "adox %[hi], %[t7]\n\t"
      "adcx %[zero], %[t7]\n\t"
      "adox %[zero], %[t0]\n\t"
      "adcx %[zero], %[t0]\n\t"
      "mov 16(%[b]), %%rdx\n\t"
      "xor %k[lo], %k[lo]\n\t"
      "mulx 0(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t2]\n\t"
      "adox %[hi], %[t3]\n\t"
      "mulx 8(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t3]\n\t"
      "adox %[hi], %[t4]\n\t"
      "mulx 16(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t4]\n\t"
      "adox %[hi], %[t5]\n\t"
      "mulx 24(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t5]\n\t"
      "adox %[hi], %[t6]\n\t"
      "mulx 32(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t6]\n\t"
      "adox %[hi], %[t7]\n\t"
      "mulx 40(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t7]\n\t"
      "adox %[hi], %[t0]\n\t"
      "adcx %[zero], %[t0]\n\t"
      "adox %[zero], %[t1]\n\t"
      "adcx %[zero], %[t1]\n\t"
      "mov %[t2], %%rdx\n\t"
      "shl $32, %%rdx\n\t"
      "add %[t2], %%rdx\n\t"
      "xor %k[lo], %k[lo]\n\t"
      "mulx %[p0], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t2]\n\t"
      "adox %[hi], %[t3]\n\t"
      "mulx %[p1], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t3]\n\t"
      "adox %[hi], %[t4]\n\t"
      "mulx %[p2], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t4]\n\t"
      "adox %[hi], %[t5]\n\t"
      "mulx %[p3], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t5]\n\t"
      "adox %[hi], %[t6]\n\t"
      "mulx %[p4], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t6]\n\t"
      "adox %[hi], %[t7]\n\t"
      "mulx %[p5], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t7]\n\t"
      "adox %[hi], %[t0]\n\t"
      "adcx %[zero], %[t0]\n\t"
      "adox %[zero], %[t1]\n\t"
      "adcx %[zero], %[t1]\n\t"
      "mov 24(%[b]), %%rdx\n\t"
      "xor %k[lo], %k[lo]\n\t"
      "mulx 0(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t3]\n\t"
      "adox %[hi], %[t4]\n\t"
      "mulx 8(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t4]\n\t"
      "adox %[hi], %[t5]\n\t"
      "mulx 16(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t5]\n\t"
      "adox %[hi], %[t6]\n\t"
      "mulx 24(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t6]\n\t"
      "adox %[hi], %[t7]\n\t"
      "mulx 32(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t7]\n\t"
      "adox %[hi], %[t0]\n\t"
      "mulx 40(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t0]\n\t"
      "adox %[hi], %[t1]\n\t"
      "adcx %[zero], %[t1]\n\t"
      "adox %[zero], %[t2]\n\t"
      "adcx %[zero], %[t2]\n\t"
      "mov %[t3], %%rdx\n\t"
      "shl $32, %%rdx\n\t"
      "add %[t3], %%rdx\n\t"
      "xor %k[lo], %k[lo]\n\t"
      "mulx %[p0], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t3]\n\t"
      "adox %[hi], %[t4]\n\t"
      "mulx %[p1], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t4]\n\t"
      "adox %[hi], %[t5]\n\t"
      "mulx %[p2], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t5]\n\t"
      "adox %[hi], %[t6]\n\t"
      "mulx %[p3], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t6]\n\t"
      "adox %[hi], %[t7]\n\t"
      "mulx %[p4], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t7]\n\t"
      "adox %[hi], %[t0]\n\t"
      "mulx %[p5], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t0]\n\t"
      "adox %[hi], %[t1]\n\t"
      "adcx %[zero], %[t1]\n\t"
      "adox %[zero], %[t2]\n\t"
      "adcx %[zero], %[t2]\n\t"
      "mov 32(%[b]), %%rdx\n\t"
      "xor %k[lo], %k[lo]\n\t"
      "mulx 0(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t4]\n\t"
      "adox %[hi], %[t5]\n\t"
      "mulx 8(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t5]\n\t"
      "adox %[hi], %[t6]\n\t"
      "mulx 16(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t6]\n\t"
      "adox %[hi], %[t7]\n\t"
      "mulx 24(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t7]\n\t"
      "adox %[hi], %[t0]\n\t"
      "mulx 32(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t0]\n\t"
      "adox %[hi], %[t1]\n\t"
      "mulx 40(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t1]\n\t"
      "adox %[hi], %[t2]\n\t"
      "adcx %[zero], %[t2]\n\t"
      "adox %[zero], %[t3]\n\t"
      "adcx %[zero], %[t3]\n\t"
      "mov %[t4], %%rdx\n\t"
      "shl $32, %%rdx\n\t"
      "add %[t4], %%rdx\n\t"
      "xor %k[lo], %k[lo]\n\t"
      "mulx %[p0], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t4]\n\t"
      "adox %[hi], %[t5]\n\t"
      "mulx %[p1], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t5]\n\t"
      "adox %[hi], %[t6]\n\t"
      "mulx %[p2], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t6]\n\t"
      "adox %[hi], %[t7]\n\t"
      "mulx %[p3], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t7]\n\t"
      "adox %[hi], %[t0]\n\t"
      "mulx %[p4], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t0]\n\t"
      "adox %[hi], %[t1]\n\t"
      "mulx %[p5], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t1]\n\t"
      "adox %[hi], %[t2]\n\t"
      "adcx %[zero], %[t2]\n\t"
      "adox %[zero], %[t3]\n\t"
      "adcx %[zero], %[t3]\n\t"
      "mov 40(%[b]), %%rdx\n\t"
      "xor %k[lo], %k[lo]\n\t"
      "mulx 0(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t5]\n\t"
      "adox %[hi], %[t6]\n\t"
      "mulx 8(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t6]\n\t"
      "adox %[hi], %[t7]\n\t"
      "mulx 16(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t7]\n\t"
      "adox %[hi], %[t0]\n\t"
      "mulx 24(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t0]\n\t"
      "adox %[hi], %[t1]\n\t"
      "mulx 32(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t1]\n\t"
      "adox %[hi], %[t2]\n\t"
      "mulx 40(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t2]\n\t"
      "adox %[hi], %[t3]\n\t"
      "adcx %[zero], %[t3]\n\t"
      "adox %[zero], %[t4]\n\t"
      "adcx %[zero], %[t4]\n\t"
      "mov %[t5], %%rdx\n\t"
      "shl $32, %%rdx\n\t"
      "add %[t5], %%rdx\n\t"
      "xor %k[lo], %k[lo]\n\t"
      "mulx %[p0], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t5]\n\t"
      "adox %[hi], %[t6]\n\t"
      "mulx %[p1], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t6]\n\t"
      "adox %[hi], %[t7]\n\t"
      "mulx %[p2], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t7]\n\t"
      "adox %[hi], %[t0]\n\t"
      "mulx %[p3], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t0]\n\t"
      "adox %[hi], %[t1]\n\t"
      "mulx %[p4], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t1]\n\t"
      "adox %[hi], %[t2]\n\t"
      "mulx %[p5], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t2]\n\t"
      "adox %[hi], %[t3]\n\t"
      "adcx %[zero], %[t3]\n\t"
      "adox %[zero], %[t4]\n\t"
      "adcx %[zero], %[t4]\n\t"
      "mov %[op], %[lo]\n\t"
      "mov %[t6], 0(%[lo])\n\t"
      "mov %[t7], 8(%[lo])\n\t"
      "mov %[t0], 16(%[lo])\n\t"
      "mov %[t1], 24(%[lo])\n\t"
      "mov %[t2], 32(%[lo])\n\t"
      "mov %[t3], 40(%[lo])\n\t"
      "sub %[p0], %[t6]\n\t"
      "sbb %[p1], %[t7]\n\t"
      "sbb %[p2], %[t0]\n\t"
      "sbb %[p3], %[t1]\n\t"
      "sbb %[p4], %[t2]\n\t"
      "sbb %[p5], %[t3]\n\t"
      "sbb $0, %[t4]\n\t"
      "cmovc 0(%[lo]), %[t6]\n\t"
      "cmovc 8(%[lo]), %[t7]\n\t"
      "cmovc 16(%[lo]), %[t0]\n\t"
      "cmovc 24(%[lo]), %[t1]\n\t"
      "cmovc 32(%[lo]), %[t2]\n\t"
      "cmovc 40(%[lo]), %[t3]\n\t"
      "mov %[rp], %[lo]\n\t"
      "mov %[t6], 0(%[lo])\n\t"
      "mov %[t7], 8(%[lo])\n\t"
      "mov %[t0], 16(%[lo])\n\t"
      "mov %[t1], 24(%[lo])\n\t"
      "mov %[t2], 32(%[lo])\n\t"
      "mov %[t3], 40(%[lo])\n\t"
      : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [t5] "=&r"(t5), [t6] "=&r"(t6), [t7] "=&r"(t7), [lo] "=&r"(lo), [hi] "=&r"(hi)
      : [a] "r"(a), [b] "r"(b), [op] "m"(sp), [rp] "m"(r), [zero] "m"(kZeroUnit), [p0] "m"(P.v[0]), [p1] "m"(P.v[1]),
        [p2] "m"(P.v[2]), [p3] "m"(P.v[3]), [p4] "m"(P.v[4]), [p5] "m"(P.v[5])
      : "rdx", "cc", "memory");
  }
  // P-384 r = a^2 R^-1 mod p for a < p: the cross products once (rows into registers, the
  // finished words to the stash), doubled with the squares added (two carry chains), the
  // Montgomery reduction of the low half as in the product, the high half added (below
  // 2p) and one subtraction chosen by CMOV. Registers and clobbers as in the product.
  __attribute__((always_inline)) static void MontSqrAdxP384(u64* r, const u64* a) noexcept {
    u64 stash[2 * N];
    u64* sp = stash;
    u64 t0, t1, t2, t3, t4, t5, t6, t7, lo, hi;
    asm volatile(
      "mov 0(%[a]), %%rdx\n\t"
      "mulx 8(%[a]), %[t1], %[t2]\n\t"
      "mulx 16(%[a]), %[lo], %[t3]\n\t"
      "add %[lo], %[t2]\n\t"
      "mulx 24(%[a]), %[lo], %[t4]\n\t"
      "adc %[lo], %[t3]\n\t"
      "mulx 32(%[a]), %[lo], %[t5]\n\t"
      "adc %[lo], %[t4]\n\t"
      "mulx 40(%[a]), %[lo], %[t6]\n\t"
      "adc %[lo], %[t5]\n\t"
      "adc $0, %[t6]\n\t"
      "mov 8(%[a]), %%rdx\n\t"
      "xor %k[t7], %k[t7]\n\t"
      "mulx 16(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t3]\n\t"
      "adox %[hi], %[t4]\n\t"
      "mulx 24(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t4]\n\t"
      "adox %[hi], %[t5]\n\t"
      "mulx 32(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t5]\n\t"
      "adox %[hi], %[t6]\n\t"
      "mulx 40(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t6]\n\t"
      "adox %[hi], %[t7]\n\t"
      "adcx %[zero], %[t7]\n\t"
      "mov %[t1], 8(%[sp])\n\t"
      "mov %[t2], 16(%[sp])\n\t"
      "mov 16(%[a]), %%rdx\n\t"
      "xor %k[t1], %k[t1]\n\t"
      "mulx 24(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t5]\n\t"
      "adox %[hi], %[t6]\n\t"
      "mulx 32(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t6]\n\t"
      "adox %[hi], %[t7]\n\t"
      "mulx 40(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t7]\n\t"
      "adox %[hi], %[t1]\n\t"
      "adcx %[zero], %[t1]\n\t"
      "mov %[t3], 24(%[sp])\n\t"
      "mov %[t4], 32(%[sp])\n\t"
      "mov 24(%[a]), %%rdx\n\t"
      "xor %k[t2], %k[t2]\n\t"
      "mulx 32(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t7]\n\t"
      "adox %[hi], %[t1]\n\t"
      "mulx 40(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t1]\n\t"
      "adox %[hi], %[t2]\n\t"
      "adcx %[zero], %[t2]\n\t"
      "mov %[t5], 40(%[sp])\n\t"
      "mov %[t6], 48(%[sp])\n\t"
      "mov 32(%[a]), %%rdx\n\t"
      "xor %k[t3], %k[t3]\n\t"
      "mulx 40(%[a]), %[lo], %[hi]\n\t"
      "adcx %[lo], %[t2]\n\t"
      "adox %[hi], %[t3]\n\t"
      "adcx %[zero], %[t3]\n\t"
      "mov %[t7], 56(%[sp])\n\t"
      "mov %[t1], 64(%[sp])\n\t"
      "mov %[t2], 72(%[sp])\n\t"
      "mov %[t3], 80(%[sp])\n\t"
      "mov 0(%[a]), %%rdx\n\t"
      "mulx %%rdx, %[lo], %[hi]\n\t"
      "xor %k[t0], %k[t0]\n\t"
      "adox %[lo], %[t0]\n\t"
      "mov 8(%[sp]), %[t1]\n\t"
      "adcx %[t1], %[t1]\n\t"
      "adox %[hi], %[t1]\n\t"
      "mov 8(%[a]), %%rdx\n\t"
      "mulx %%rdx, %[lo], %[hi]\n\t"
      "mov 16(%[sp]), %[t2]\n\t"
      "adcx %[t2], %[t2]\n\t"
      "adox %[lo], %[t2]\n\t"
      "mov 24(%[sp]), %[t3]\n\t"
      "adcx %[t3], %[t3]\n\t"
      "adox %[hi], %[t3]\n\t"
      "mov 16(%[a]), %%rdx\n\t"
      "mulx %%rdx, %[lo], %[hi]\n\t"
      "mov 32(%[sp]), %[t4]\n\t"
      "adcx %[t4], %[t4]\n\t"
      "adox %[lo], %[t4]\n\t"
      "mov 40(%[sp]), %[t5]\n\t"
      "adcx %[t5], %[t5]\n\t"
      "adox %[hi], %[t5]\n\t"
      "mov 24(%[a]), %%rdx\n\t"
      "mulx %%rdx, %[lo], %[hi]\n\t"
      "mov 48(%[sp]), %[t6]\n\t"
      "adcx %[t6], %[t6]\n\t"
      "adox %[lo], %[t6]\n\t"
      "mov %[t6], 48(%[sp])\n\t"
      "mov 56(%[sp]), %[t7]\n\t"
      "adcx %[t7], %[t7]\n\t"
      "adox %[hi], %[t7]\n\t"
      "mov %[t7], 56(%[sp])\n\t"
      "mov 32(%[a]), %%rdx\n\t"
      "mulx %%rdx, %[lo], %[hi]\n\t"
      "mov 64(%[sp]), %[t6]\n\t"
      "adcx %[t6], %[t6]\n\t"
      "adox %[lo], %[t6]\n\t"
      "mov %[t6], 64(%[sp])\n\t"
      "mov 72(%[sp]), %[t7]\n\t"
      "adcx %[t7], %[t7]\n\t"
      "adox %[hi], %[t7]\n\t"
      "mov %[t7], 72(%[sp])\n\t"
      "mov 40(%[a]), %%rdx\n\t"
      "mulx %%rdx, %[lo], %[hi]\n\t"
      "mov 80(%[sp]), %[t6]\n\t"
      "adcx %[t6], %[t6]\n\t"
      "adox %[lo], %[t6]\n\t"
      "mov %[t6], 80(%[sp])\n\t"
      "mov $0, %[t7]\n\t"
      "adcx %[t7], %[t7]\n\t"
      "adox %[hi], %[t7]\n\t"
      "mov %[t7], 88(%[sp])\n\t"
      "xor %k[t6], %k[t6]\n\t"
      "xor %k[t7], %k[t7]\n\t"
      "mov %[t0], %%rdx\n\t"
      "shl $32, %%rdx\n\t"
      "add %[t0], %%rdx\n\t"
      "xor %k[lo], %k[lo]\n\t"
      "mulx %[p0], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t0]\n\t"
      "adox %[hi], %[t1]\n\t"
      "mulx %[p1], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t1]\n\t"
      "adox %[hi], %[t2]\n\t"
      "mulx %[p2], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t2]\n\t"
      "adox %[hi], %[t3]\n\t"
      "mulx %[p3], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t3]\n\t"
      "adox %[hi], %[t4]\n\t"
      "mulx %[p4], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t4]\n\t"
      "adox %[hi], %[t5]\n\t"
      "mulx %[p5], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t5]\n\t"
      "adox %[hi], %[t6]\n\t"
      "adcx %[zero], %[t6]\n\t"
      "adox %[zero], %[t7]\n\t"
      "adcx %[zero], %[t7]\n\t"
      "mov %[t1], %%rdx\n\t"
      "shl $32, %%rdx\n\t"
      "add %[t1], %%rdx\n\t"
      "xor %k[lo], %k[lo]\n\t"
      "mulx %[p0], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t1]\n\t"
      "adox %[hi], %[t2]\n\t"
      "mulx %[p1], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t2]\n\t"
      "adox %[hi], %[t3]\n\t"
      "mulx %[p2], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t3]\n\t"
      "adox %[hi], %[t4]\n\t"
      "mulx %[p3], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t4]\n\t"
      "adox %[hi], %[t5]\n\t"
      "mulx %[p4], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t5]\n\t"
      "adox %[hi], %[t6]\n\t"
      "mulx %[p5], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t6]\n\t"
      "adox %[hi], %[t7]\n\t"
      "adcx %[zero], %[t7]\n\t"
      "adox %[zero], %[t0]\n\t"
      "adcx %[zero], %[t0]\n\t"
      "mov %[t2], %%rdx\n\t"
      "shl $32, %%rdx\n\t"
      "add %[t2], %%rdx\n\t"
      "xor %k[lo], %k[lo]\n\t"
      "mulx %[p0], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t2]\n\t"
      "adox %[hi], %[t3]\n\t"
      "mulx %[p1], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t3]\n\t"
      "adox %[hi], %[t4]\n\t"
      "mulx %[p2], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t4]\n\t"
      "adox %[hi], %[t5]\n\t"
      "mulx %[p3], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t5]\n\t"
      "adox %[hi], %[t6]\n\t"
      "mulx %[p4], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t6]\n\t"
      "adox %[hi], %[t7]\n\t"
      "mulx %[p5], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t7]\n\t"
      "adox %[hi], %[t0]\n\t"
      "adcx %[zero], %[t0]\n\t"
      "adox %[zero], %[t1]\n\t"
      "adcx %[zero], %[t1]\n\t"
      "mov %[t3], %%rdx\n\t"
      "shl $32, %%rdx\n\t"
      "add %[t3], %%rdx\n\t"
      "xor %k[lo], %k[lo]\n\t"
      "mulx %[p0], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t3]\n\t"
      "adox %[hi], %[t4]\n\t"
      "mulx %[p1], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t4]\n\t"
      "adox %[hi], %[t5]\n\t"
      "mulx %[p2], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t5]\n\t"
      "adox %[hi], %[t6]\n\t"
      "mulx %[p3], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t6]\n\t"
      "adox %[hi], %[t7]\n\t"
      "mulx %[p4], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t7]\n\t"
      "adox %[hi], %[t0]\n\t"
      "mulx %[p5], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t0]\n\t"
      "adox %[hi], %[t1]\n\t"
      "adcx %[zero], %[t1]\n\t"
      "adox %[zero], %[t2]\n\t"
      "adcx %[zero], %[t2]\n\t"
      "mov %[t4], %%rdx\n\t"
      "shl $32, %%rdx\n\t"
      "add %[t4], %%rdx\n\t"
      "xor %k[lo], %k[lo]\n\t"
      "mulx %[p0], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t4]\n\t"
      "adox %[hi], %[t5]\n\t"
      "mulx %[p1], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t5]\n\t"
      "adox %[hi], %[t6]\n\t"
      "mulx %[p2], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t6]\n\t"
      "adox %[hi], %[t7]\n\t"
      "mulx %[p3], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t7]\n\t"
      "adox %[hi], %[t0]\n\t"
      "mulx %[p4], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t0]\n\t"
      "adox %[hi], %[t1]\n\t"
      "mulx %[p5], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t1]\n\t"
      "adox %[hi], %[t2]\n\t"
      "adcx %[zero], %[t2]\n\t"
      "adox %[zero], %[t3]\n\t"
      "adcx %[zero], %[t3]\n\t"
      "mov %[t5], %%rdx\n\t"
      "shl $32, %%rdx\n\t"
      "add %[t5], %%rdx\n\t"
      "xor %k[lo], %k[lo]\n\t"
      "mulx %[p0], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t5]\n\t"
      "adox %[hi], %[t6]\n\t"
      "mulx %[p1], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t6]\n\t"
      "adox %[hi], %[t7]\n\t"
      "mulx %[p2], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t7]\n\t"
      "adox %[hi], %[t0]\n\t"
      "mulx %[p3], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t0]\n\t"
      "adox %[hi], %[t1]\n\t"
      "mulx %[p4], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t1]\n\t"
      "adox %[hi], %[t2]\n\t"
      "mulx %[p5], %[lo], %[hi]\n\t"
      "adcx %[lo], %[t2]\n\t"
      "adox %[hi], %[t3]\n\t"
      "adcx %[zero], %[t3]\n\t"
      "adox %[zero], %[t4]\n\t"
      "adcx %[zero], %[t4]\n\t"
      "add 48(%[sp]), %[t6]\n\t"
      "adc 56(%[sp]), %[t7]\n\t"
      "adc 64(%[sp]), %[t0]\n\t"
      "adc 72(%[sp]), %[t1]\n\t"
      "adc 80(%[sp]), %[t2]\n\t"
      "adc 88(%[sp]), %[t3]\n\t"
      "adc $0, %[t4]\n\t"
      "mov %[t6], 0(%[sp])\n\t"
      "mov %[t7], 8(%[sp])\n\t"
      "mov %[t0], 16(%[sp])\n\t"
      "mov %[t1], 24(%[sp])\n\t"
      "mov %[t2], 32(%[sp])\n\t"
      "mov %[t3], 40(%[sp])\n\t"
      "sub %[p0], %[t6]\n\t"
      "sbb %[p1], %[t7]\n\t"
      "sbb %[p2], %[t0]\n\t"
      "sbb %[p3], %[t1]\n\t"
      "sbb %[p4], %[t2]\n\t"
      "sbb %[p5], %[t3]\n\t"
      "sbb $0, %[t4]\n\t"
      "cmovc 0(%[sp]), %[t6]\n\t"
      "cmovc 8(%[sp]), %[t7]\n\t"
      "cmovc 16(%[sp]), %[t0]\n\t"
      "cmovc 24(%[sp]), %[t1]\n\t"
      "cmovc 32(%[sp]), %[t2]\n\t"
      "cmovc 40(%[sp]), %[t3]\n\t"
      "mov %[rp], %[lo]\n\t"
      "mov %[t6], 0(%[lo])\n\t"
      "mov %[t7], 8(%[lo])\n\t"
      "mov %[t0], 16(%[lo])\n\t"
      "mov %[t1], 24(%[lo])\n\t"
      "mov %[t2], 32(%[lo])\n\t"
      "mov %[t3], 40(%[lo])\n\t"

      : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [t5] "=&r"(t5), [t6] "=&r"(t6), [t7] "=&r"(t7), [lo] "=&r"(lo), [hi] "=&r"(hi)
      : [a] "r"(a), [sp] "r"(sp), [rp] "m"(r), [zero] "m"(kZeroUnit), [p0] "m"(P.v[0]), [p1] "m"(P.v[1]),
        [p2] "m"(P.v[2]), [p3] "m"(P.v[3]), [p4] "m"(P.v[4]), [p5] "m"(P.v[5])
      : "rdx", "cc", "memory");
  }
  // P-256: buf[0..4) = a on entry, a squared n >= 1 times (Montgomery) on exit; buf[4..8)
  // is scratch. Each square: the cross products once, doubled, plus the diagonal; the
  // reduction of its low half added to its high half (below 2p); one CMOV-selected
  // subtraction. The loop count is public.
  __attribute__((always_inline)) static void MontSqrAdxP256(u64* buf, u64 n) noexcept {
    u64 t0, t1, t2, t3, t4, t5, t6, t7, lo, hi;
    asm volatile(
      "1:\n\t"
      "mov 0(%[buf]), %%rdx\n\t"
      "mulx 8(%[buf]), %[t1], %[t2]\n\t"
      "mulx 16(%[buf]), %[lo], %[t3]\n\t"
      "add %[lo], %[t2]\n\t"
      "mulx 24(%[buf]), %[lo], %[t4]\n\t"
      "adc %[lo], %[t3]\n\t"
      "adc $0, %[t4]\n\t"
      "mov 8(%[buf]), %%rdx\n\t"
      "mulx 16(%[buf]), %[lo], %[hi]\n\t"
      "mulx 24(%[buf]), %[t6], %[t5]\n\t"
      "add %[t6], %[hi]\n\t"
      "adc $0, %[t5]\n\t"
      "add %[lo], %[t3]\n\t"
      "adc %[hi], %[t4]\n\t"
      "adc $0, %[t5]\n\t"
      "mov 16(%[buf]), %%rdx\n\t"
      "mulx 24(%[buf]), %[lo], %[t6]\n\t"
      "add %[lo], %[t5]\n\t"
      "adc $0, %[t6]\n\t"
      "xor %k[t7], %k[t7]\n\t"
      "add %[t1], %[t1]\n\t"
      "adc %[t2], %[t2]\n\t"
      "adc %[t3], %[t3]\n\t"
      "adc %[t4], %[t4]\n\t"
      "adc %[t5], %[t5]\n\t"
      "adc %[t6], %[t6]\n\t"
      "adc $0, %[t7]\n\t"
      "mov 0(%[buf]), %%rdx\n\t"
      "mulx %%rdx, %[t0], %[hi]\n\t"
      "add %[hi], %[t1]\n\t"
      "mov 8(%[buf]), %%rdx\n\t"
      "mulx %%rdx, %[lo], %[hi]\n\t"
      "adc %[lo], %[t2]\n\t"
      "adc %[hi], %[t3]\n\t"
      "mov 16(%[buf]), %%rdx\n\t"
      "mulx %%rdx, %[lo], %[hi]\n\t"
      "adc %[lo], %[t4]\n\t"
      "adc %[hi], %[t5]\n\t"
      "mov 24(%[buf]), %%rdx\n\t"
      "mulx %%rdx, %[lo], %[hi]\n\t"
      "adc %[lo], %[t6]\n\t"
      "adc %[hi], %[t7]\n\t"
      "mov %[t4], 32(%[buf])\n\t"
      "mov %[t5], 40(%[buf])\n\t"
      "mov %[t6], 48(%[buf])\n\t"
      "mov %[t7], 56(%[buf])\n\t"
      "xor %k[t4], %k[t4]\n\t"
      "xor %k[t5], %k[t5]\n\t"
      "mov %[t0], %%rdx\n\t"
      "mov %%rdx, %[lo]\n\t"
      "shl $32, %[lo]\n\t"
      "mov %%rdx, %[hi]\n\t"
      "shr $32, %[hi]\n\t"
      "mov %%rdx, %[t6]\n\t"
      "sub %[lo], %[t6]\n\t"
      "sbb %[hi], %%rdx\n\t"
      "add %[lo], %[t1]\n\t"
      "adc %[hi], %[t2]\n\t"
      "adc %[t6], %[t3]\n\t"
      "adc %%rdx, %[t4]\n\t"
      "adc $0, %[t5]\n\t"
      "mov $0, %[t0]\n\t"
      "mov %[t1], %%rdx\n\t"
      "mov %%rdx, %[lo]\n\t"
      "shl $32, %[lo]\n\t"
      "mov %%rdx, %[hi]\n\t"
      "shr $32, %[hi]\n\t"
      "mov %%rdx, %[t6]\n\t"
      "sub %[lo], %[t6]\n\t"
      "sbb %[hi], %%rdx\n\t"
      "add %[lo], %[t2]\n\t"
      "adc %[hi], %[t3]\n\t"
      "adc %[t6], %[t4]\n\t"
      "adc %%rdx, %[t5]\n\t"
      "adc $0, %[t0]\n\t"
      "mov $0, %[t1]\n\t"
      "mov %[t2], %%rdx\n\t"
      "mov %%rdx, %[lo]\n\t"
      "shl $32, %[lo]\n\t"
      "mov %%rdx, %[hi]\n\t"
      "shr $32, %[hi]\n\t"
      "mov %%rdx, %[t6]\n\t"
      "sub %[lo], %[t6]\n\t"
      "sbb %[hi], %%rdx\n\t"
      "add %[lo], %[t3]\n\t"
      "adc %[hi], %[t4]\n\t"
      "adc %[t6], %[t5]\n\t"
      "adc %%rdx, %[t0]\n\t"
      "adc $0, %[t1]\n\t"
      "mov $0, %[t2]\n\t"
      "mov %[t3], %%rdx\n\t"
      "mov %%rdx, %[lo]\n\t"
      "shl $32, %[lo]\n\t"
      "mov %%rdx, %[hi]\n\t"
      "shr $32, %[hi]\n\t"
      "mov %%rdx, %[t6]\n\t"
      "sub %[lo], %[t6]\n\t"
      "sbb %[hi], %%rdx\n\t"
      "add %[lo], %[t4]\n\t"
      "adc %[hi], %[t5]\n\t"
      "adc %[t6], %[t0]\n\t"
      "adc %%rdx, %[t1]\n\t"
      "adc $0, %[t2]\n\t"
      "mov $0, %[t3]\n\t"
      "add 32(%[buf]), %[t4]\n\t"
      "adc 40(%[buf]), %[t5]\n\t"
      "adc 48(%[buf]), %[t0]\n\t"
      "adc 56(%[buf]), %[t1]\n\t"
      "adc $0, %[t2]\n\t"
      "mov %[t4], %[lo]\n\t"
      "sub %[p0], %[lo]\n\t"
      "mov %[t5], %[hi]\n\t"
      "sbb %[p1], %[hi]\n\t"
      "mov %[t0], %[t6]\n\t"
      "sbb $0, %[t6]\n\t"
      "mov %[t1], %%rdx\n\t"
      "sbb %[p3], %%rdx\n\t"
      "sbb $0, %[t2]\n\t"
      "cmovnc %[lo], %[t4]\n\t"
      "cmovnc %[hi], %[t5]\n\t"
      "cmovnc %[t6], %[t0]\n\t"
      "cmovnc %%rdx, %[t1]\n\t"
      "mov %[t4], 0(%[buf])\n\t"
      "mov %[t5], 8(%[buf])\n\t"
      "mov %[t0], 16(%[buf])\n\t"
      "mov %[t1], 24(%[buf])\n\t"
      "dec %[n]\n\t"
      "jnz 1b\n\t"
      : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [t5] "=&r"(t5), [t6] "=&r"(t6), [t7] "=&r"(t7), [lo] "=&r"(lo), [hi] "=&r"(hi), [n] "+r"(n), [bufm] "+m"(*reinterpret_cast<u64(*)[8]>(buf))
      : [buf] "r"(buf), [p0] "m"(P.v[0]), [p1] "m"(P.v[1]), [p3] "m"(P.v[3])
      : "rdx", "cc");
  }



  // P-256 r = a + b mod p and r = a - b mod p for a, b < p: the correction chosen by CMOV
  // and by a borrow mask, no branch.
  __attribute__((always_inline)) static void AddAdxP256(u64* r, const u64* a, const u64* b) noexcept {
    u64 t0, t1, t2, t3, u0, u1, u2, u3, top;
    asm("mov 0(%[a]), %[t0]\n\t"
        "mov 8(%[a]), %[t1]\n\t"
        "mov 16(%[a]), %[t2]\n\t"
        "mov 24(%[a]), %[t3]\n\t"
        "xor %k[top], %k[top]\n\t"
        "add 0(%[b]), %[t0]\n\t"
        "adc 8(%[b]), %[t1]\n\t"
        "adc 16(%[b]), %[t2]\n\t"
        "adc 24(%[b]), %[t3]\n\t"
        "adc $0, %[top]\n\t"
        "mov %[t0], %[u0]\n\t"
        "sub %[p0], %[u0]\n\t"
        "mov %[t1], %[u1]\n\t"
        "sbb %[p1], %[u1]\n\t"
        "mov %[t2], %[u2]\n\t"
        "sbb $0, %[u2]\n\t"
        "mov %[t3], %[u3]\n\t"
        "sbb %[p3], %[u3]\n\t"
        "sbb $0, %[top]\n\t"
        "cmovnc %[u0], %[t0]\n\t"
        "cmovnc %[u1], %[t1]\n\t"
        "cmovnc %[u2], %[t2]\n\t"
        "cmovnc %[u3], %[t3]\n\t"
        "mov %[t0], 0(%[r])\n\t"
        "mov %[t1], 8(%[r])\n\t"
        "mov %[t2], 16(%[r])\n\t"
        "mov %[t3], 24(%[r])\n\t"
        : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [u0] "=&r"(u0), [u1] "=&r"(u1),
          [u2] "=&r"(u2), [u3] "=&r"(u3), [top] "=&r"(top), [rm] "=m"(*reinterpret_cast<u64(*)[4]>(r))
        : [a] "r"(a), [b] "r"(b), [r] "r"(r), [am] "m"(*reinterpret_cast<const u64(*)[4]>(a)),
          [bm] "m"(*reinterpret_cast<const u64(*)[4]>(b)), [p0] "m"(P.v[0]), [p1] "m"(P.v[1]), [p3] "m"(P.v[3])
        : "cc");
  }
  __attribute__((always_inline)) static void SubAdxP256(u64* r, const u64* a, const u64* b) noexcept {
    u64 t0, t1, t2, t3, u1, u3, m;
    asm("mov 0(%[a]), %[t0]\n\t"
        "mov 8(%[a]), %[t1]\n\t"
        "mov 16(%[a]), %[t2]\n\t"
        "mov 24(%[a]), %[t3]\n\t"
        "sub 0(%[b]), %[t0]\n\t"
        "sbb 8(%[b]), %[t1]\n\t"
        "sbb 16(%[b]), %[t2]\n\t"
        "sbb 24(%[b]), %[t3]\n\t"
        "sbb %[m], %[m]\n\t"
        "mov %k[m], %k[u1]\n\t"
        "mov %[p3], %[u3]\n\t"
        "and %[m], %[u3]\n\t"
        "add %[m], %[t0]\n\t"
        "adc %[u1], %[t1]\n\t"
        "adc $0, %[t2]\n\t"
        "adc %[u3], %[t3]\n\t"
        "mov %[t0], 0(%[r])\n\t"
        "mov %[t1], 8(%[r])\n\t"
        "mov %[t2], 16(%[r])\n\t"
        "mov %[t3], 24(%[r])\n\t"
        : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [u1] "=&r"(u1), [u3] "=&r"(u3),
          [m] "=&r"(m), [rm] "=m"(*reinterpret_cast<u64(*)[4]>(r))
        : [a] "r"(a), [b] "r"(b), [r] "r"(r), [am] "m"(*reinterpret_cast<const u64(*)[4]>(a)),
          [bm] "m"(*reinterpret_cast<const u64(*)[4]>(b)), [p3] "m"(P.v[3])
        : "cc");
  }
  // P-384 r = a + b mod p and r = a - b mod p for a, b < p: the sum less p (or the
  // difference) gets p & mask added back, the mask from the borrow; p's units under a mask
  // m of 0 or all ones are m >> 32, m << 32, 2 m and m. No branch, no table.
  __attribute__((always_inline)) static void AddAdxP384(u64* r, const u64* a, const u64* b) noexcept {
    u64 t0, t1, t2, t3, t4, t5, m, u, v, w;
    asm(
        "mov 0(%[a]), %[t0]\n\t"
        "mov 8(%[a]), %[t1]\n\t"
        "mov 16(%[a]), %[t2]\n\t"
        "mov 24(%[a]), %[t3]\n\t"
        "mov 32(%[a]), %[t4]\n\t"
        "mov 40(%[a]), %[t5]\n\t"
        "xor %k[m], %k[m]\n\t"
        "add 0(%[b]), %[t0]\n\t"
        "adc 8(%[b]), %[t1]\n\t"
        "adc 16(%[b]), %[t2]\n\t"
        "adc 24(%[b]), %[t3]\n\t"
        "adc 32(%[b]), %[t4]\n\t"
        "adc 40(%[b]), %[t5]\n\t"
        "adc $0, %[m]\n\t"
        "sub %[p0], %[t0]\n\t"
        "sbb %[p1], %[t1]\n\t"
        "sbb %[p2], %[t2]\n\t"
        "sbb %[p3], %[t3]\n\t"
        "sbb %[p4], %[t4]\n\t"
        "sbb %[p5], %[t5]\n\t"
        "sbb $0, %[m]\n\t"
        "mov %[m], %[u]\n\t"
        "shr $32, %[u]\n\t"
        "mov %[m], %[v]\n\t"
        "shl $32, %[v]\n\t"
        "lea (%[m],%[m]), %[w]\n\t"
        "add %[u], %[t0]\n\t"
        "adc %[v], %[t1]\n\t"
        "adc %[w], %[t2]\n\t"
        "adc %[m], %[t3]\n\t"
        "adc %[m], %[t4]\n\t"
        "adc %[m], %[t5]\n\t"
        "mov %[t0], 0(%[r])\n\t"
        "mov %[t1], 8(%[r])\n\t"
        "mov %[t2], 16(%[r])\n\t"
        "mov %[t3], 24(%[r])\n\t"
        "mov %[t4], 32(%[r])\n\t"
        "mov %[t5], 40(%[r])\n\t"
        : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [t5] "=&r"(t5), [m] "=&r"(m),
          [u] "=&r"(u), [v] "=&r"(v), [w] "=&r"(w), [rm] "=m"(*reinterpret_cast<u64(*)[6]>(r))
        : [a] "r"(a), [b] "r"(b), [r] "r"(r), [am] "m"(*reinterpret_cast<const u64(*)[6]>(a)),
          [bm] "m"(*reinterpret_cast<const u64(*)[6]>(b)), [p0] "m"(P.v[0]), [p1] "m"(P.v[1]), [p2] "m"(P.v[2]),
          [p3] "m"(P.v[3]), [p4] "m"(P.v[4]), [p5] "m"(P.v[5])
        : "cc");
  }
  __attribute__((always_inline)) static void SubAdxP384(u64* r, const u64* a, const u64* b) noexcept {
    u64 t0, t1, t2, t3, t4, t5, m, u, v, w;
    asm(
        "mov 0(%[a]), %[t0]\n\t"
        "mov 8(%[a]), %[t1]\n\t"
        "mov 16(%[a]), %[t2]\n\t"
        "mov 24(%[a]), %[t3]\n\t"
        "mov 32(%[a]), %[t4]\n\t"
        "mov 40(%[a]), %[t5]\n\t"
        "sub 0(%[b]), %[t0]\n\t"
        "sbb 8(%[b]), %[t1]\n\t"
        "sbb 16(%[b]), %[t2]\n\t"
        "sbb 24(%[b]), %[t3]\n\t"
        "sbb 32(%[b]), %[t4]\n\t"
        "sbb 40(%[b]), %[t5]\n\t"
        "sbb %[m], %[m]\n\t"
        "mov %[m], %[u]\n\t"
        "shr $32, %[u]\n\t"
        "mov %[m], %[v]\n\t"
        "shl $32, %[v]\n\t"
        "lea (%[m],%[m]), %[w]\n\t"
        "add %[u], %[t0]\n\t"
        "adc %[v], %[t1]\n\t"
        "adc %[w], %[t2]\n\t"
        "adc %[m], %[t3]\n\t"
        "adc %[m], %[t4]\n\t"
        "adc %[m], %[t5]\n\t"
        "mov %[t0], 0(%[r])\n\t"
        "mov %[t1], 8(%[r])\n\t"
        "mov %[t2], 16(%[r])\n\t"
        "mov %[t3], 24(%[r])\n\t"
        "mov %[t4], 32(%[r])\n\t"
        "mov %[t5], 40(%[r])\n\t"
        : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [t5] "=&r"(t5), [m] "=&r"(m),
          [u] "=&r"(u), [v] "=&r"(v), [w] "=&r"(w), [rm] "=m"(*reinterpret_cast<u64(*)[6]>(r))
        : [a] "r"(a), [b] "r"(b), [r] "r"(r), [am] "m"(*reinterpret_cast<const u64(*)[6]>(a)),
          [bm] "m"(*reinterpret_cast<const u64(*)[6]>(b))
        : "cc");
  }
#endif

  // t[0..2N) = a b.
  static constexpr void MulWide(u64* t, const u64* a, const u64* b) noexcept {
    if (!std::is_constant_evaluated()) {
      u64 c0 = 0, c1 = 0, c2 = 0;
#pragma GCC unroll 32
      for (size_t k = 0; k < 2 * N - 1; ++k) {
#pragma GCC unroll 16
        for (size_t i = (k < N ? 0 : k - N + 1); i <= (k < N ? k : N - 1); ++i) MulAcc(c0, c1, c2, a[i], b[k - i]);
        t[k] = c0;
        c0 = c1;
        c1 = c2;
        c2 = 0;
      }
      t[2 * N - 1] = c0;
      return;
    }
#pragma GCC unroll 32
    for (size_t i = 0; i < 2 * N; ++i) t[i] = 0;
#pragma GCC unroll 16
    for (size_t i = 0; i < N; ++i) {
      u64 c = 0;
#pragma GCC unroll 16
      for (size_t j = 0; j < N; ++j) {
        const u128 x = static_cast<u128>(a[i]) * b[j] + t[i + j] + c;
        t[i + j] = static_cast<u64>(x);
        c = static_cast<u64>(x >> 64);
      }
      t[i + N] = c;
    }
  }

  // Montgomery product a b R^-1 mod p (CIOS), for a < R and b < p (or the reverse).
  __attribute__((always_inline)) static constexpr void MontMul(Fe& r, const Fe& a, const Fe& b) noexcept {
    if (!std::is_constant_evaluated()) {
#if VQ_EC_ADX_ASM
      if constexpr (C::kAdx) {
        if constexpr (C::kBits == 192) {
          MontMulAdxP192(r.v, a.v, b.v);
        } else if constexpr (C::kBits == 224) {
          MontMulAdxP224(r.v, a.v, b.v);
        } else if constexpr (C::kBits == 384) {
          MontMulAdxP384(r.v, a.v, b.v);
        } else {
          MontMulAdxP256(r.v, a.v, b.v);
        }
        return;
      }
#endif
      // Product scanning with the reduction interleaved by column (m_i chosen so that
      // column i vanishes); the result is below 2p.
      u64 m[N], t[N + 1];
      u64 c0 = 0, c1 = 0, c2 = 0;
#pragma GCC unroll 16
      for (size_t i = 0; i < N; ++i) {
#pragma GCC unroll 16
        for (size_t j = 0; j < i; ++j) {
          MulAcc(c0, c1, c2, a.v[j], b.v[i - j]);
          MulAcc(c0, c1, c2, m[j], P.v[i - j]);
        }
        MulAcc(c0, c1, c2, a.v[i], b.v[0]);
        m[i] = c0 * kMinv;
        MulAcc(c0, c1, c2, m[i], P.v[0]);
        c0 = c1;
        c1 = c2;
        c2 = 0;
      }
#pragma GCC unroll 16
      for (size_t i = N; i < 2 * N - 1; ++i) {
#pragma GCC unroll 16
        for (size_t j = i - N + 1; j < N; ++j) {
          MulAcc(c0, c1, c2, a.v[j], b.v[i - j]);
          MulAcc(c0, c1, c2, m[j], P.v[i - j]);
        }
        t[i - N] = c0;
        c0 = c1;
        c1 = c2;
        c2 = 0;
      }
      t[N - 1] = c0;
      t[N] = c1;
      Fe d{};
      const u64 br = SubN<N>(d.v, t, P.v);
      SelectN<N>(BitMask((t[N] | (br ^ 1)) & 1), r.v, d.v, t);
      return;
    }
    u64 t[N + 2] = {};
#pragma GCC unroll 16
    for (size_t i = 0; i < N; ++i) {
      u64 c = 0;
#pragma GCC unroll 16
      for (size_t j = 0; j < N; ++j) {
        const u128 x = static_cast<u128>(a.v[j]) * b.v[i] + t[j] + c;
        t[j] = static_cast<u64>(x);
        c = static_cast<u64>(x >> 64);
      }
      u128 x = static_cast<u128>(t[N]) + c;
      t[N] = static_cast<u64>(x);
      t[N + 1] = static_cast<u64>(x >> 64);
      const u64 m = t[0] * kMinv;
      x = static_cast<u128>(m) * P.v[0] + t[0];
      c = static_cast<u64>(x >> 64);
#pragma GCC unroll 16
      for (size_t j = 1; j < N; ++j) {
        x = static_cast<u128>(m) * P.v[j] + t[j] + c;
        t[j - 1] = static_cast<u64>(x);
        c = static_cast<u64>(x >> 64);
      }
      x = static_cast<u128>(t[N]) + c;
      t[N - 1] = static_cast<u64>(x);
      t[N] = t[N + 1] + static_cast<u64>(x >> 64);
    }
    Fe d{};
    const u64 br = SubN<N>(d.v, t, P.v);
    SelectN<N>(BitMask((t[N] | (br ^ 1)) & 1), r.v, d.v, t);
  }

  // p = 2^k - 1: t (2N units, below p^2) folded to a value below p.
  static constexpr void MersenneReduce(Fe& r, const u64* t) noexcept {
    constexpr unsigned k = C::kBits, s = k / 64, sh = k % 64;
    Fe lo{}, hi{};
#pragma GCC unroll 16
    for (size_t i = 0; i < N; ++i) {
      lo.v[i] = i < s ? t[i] : i == s ? t[i] & ((u64{1} << sh) - 1) : 0;
      const u64 nx = s + i + 1 < 2 * N ? t[s + i + 1] : 0;
      hi.v[i] = (t[s + i] >> sh) | (nx << (64 - sh));
    }
    // lo + hi <= 2^(k+1) - 3; subtracting p once gives the residue when lo + hi + 1
    // reaches 2^k.
    Fe sum{}, inc{}, one{};
    one.v[0] = 1;
    AddN<N>(sum.v, lo.v, hi.v);
    AddN<N>(inc.v, sum.v, one.v);
    const u64 over = (inc.v[s] >> sh) & 1;
    inc.v[s] &= (u64{1} << sh) - 1;
    SelectN<N>(BitMask(over), r.v, inc.v, sum.v);
  }

  __attribute__((always_inline)) static constexpr void Mul(Fe& r, const Fe& a, const Fe& b) noexcept {
    if constexpr (kMersenne) {
      u64 t[2 * N];
      MulWide(t, a.v, b.v);
      MersenneReduce(r, t);
    } else {
      MontMul(r, a, b);
    }
  }
  // t[0..2N) = a^2: the cross products once, doubled, plus the squares.
  static void SqrWide(u64* t, const u64* a) noexcept {
    u64 c0 = 0, c1 = 0, c2 = 0;
#pragma GCC unroll 32
    for (size_t k = 0; k < 2 * N - 1; ++k) {
      u64 d0 = 0, d1 = 0, d2 = 0;  // the column's cross products, doubled below
      const size_t lo = k < N ? 0 : k - N + 1;
#pragma GCC unroll 16
      for (size_t i = lo; i < k - i; ++i) MulAcc(d0, d1, d2, a[i], a[k - i]);
      d2 = (d2 << 1) | (d1 >> 63);
      d1 = (d1 << 1) | (d0 >> 63);
      d0 <<= 1;
      if (k % 2 == 0) MulAcc(d0, d1, d2, a[k / 2], a[k / 2]);
      unsigned long long s0, s1, s2;
      unsigned long long c = limbs::AddC(c0, d0, 0, &s0);
      c = limbs::AddC(c1, d1, c, &s1);
      limbs::AddC(c2, d2, c, &s2);
      t[k] = s0;
      c0 = s1;
      c1 = s2;
      c2 = 0;
    }
    t[2 * N - 1] = c0;
  }

  __attribute__((always_inline)) static constexpr void Sqr(Fe& r, const Fe& a) noexcept {
    if constexpr (kMersenne) {
      if (!std::is_constant_evaluated()) {
        u64 t[2 * N];
        SqrWide(t, a.v);
        MersenneReduce(r, t);
        return;
      }
    }
#if VQ_EC_ADX_ASM
    if constexpr (C::kAdx && C::kBits == 384) {
      if (!std::is_constant_evaluated()) {
        MontSqrAdxP384(r.v, a.v);
        return;
      }
    }
#endif
    // A single P-256 square goes through the product too: the buffered square's copies in
    // and out cost more than it saves (its loop serves the runs of SqrTimes).
    Mul(r, a, a);
  }

  static constexpr void ToForm(Fe& r, const Fe& a) noexcept {
    if constexpr (kMersenne) r = a;
    else MontMul(r, a, kR2);
  }
  static constexpr void FromForm(Fe& r, const Fe& a) noexcept {
    if constexpr (kMersenne) {
      r = a;
    } else {
      Fe one{};
      one.v[0] = 1;
      MontMul(r, a, one);
    }
  }

  // Below p, any value of N units (constant time).
  static void Canon(Fe& r, const Fe& a) noexcept {
    if constexpr (kMersenne) {
      // x < 2^(64N): fold the bits from k up twice, then one conditional subtraction.
      constexpr unsigned s = C::kBits / 64, sh = C::kBits % 64;
      Fe x = a;
      for (int round = 0; round < 2; ++round) {
        Fe lo = x, hi{};
        lo.v[s] &= (u64{1} << sh) - 1;
        for (size_t i = s + 1; i < N; ++i) lo.v[i] = 0;
        for (size_t i = 0; i + s < N; ++i) {
          const u64 nx = s + i + 1 < N ? x.v[s + i + 1] : 0;
          hi.v[i] = (x.v[s + i] >> sh) | (nx << (64 - sh));
        }
        AddN<N>(x.v, lo.v, hi.v);
      }
      Fe d{};
      const u64 br = SubN<N>(d.v, x.v, P.v);
      SelectN<N>(BitMask(br ^ 1), r.v, d.v, x.v);
    } else {
      Fe one{};
      one.v[0] = 1;
      Fe t{};
      MontMul(t, a, kR2);  // a R mod p
      MontMul(r, t, one);
    }
  }

  // out = in mod p for any 2N-unit value: in = hi 2^(64N) + lo.
  static void ReduceWide(Fe& r, const u64* in) noexcept {
    Fe lo{}, hi{};
    for (size_t i = 0; i < N; ++i) lo.v[i] = in[i], hi.v[i] = in[N + i];
    if constexpr (kMersenne) {
      Fe a{}, b{};
      Canon(a, lo);
      Canon(b, hi);
      Mul(b, b, kR3);  // 2^(64N) mod p
      Add(r, a, b);
    } else {
      Fe a{}, b{}, s{}, one{};
      one.v[0] = 1;
      MontMul(a, lo, kR2);  // lo R
      MontMul(b, hi, kR3);  // hi R^2
      Add(s, a, b);
      MontMul(r, s, one);
    }
  }

  static u64 IsZeroMask(const Fe& a) noexcept {
    u64 acc = 0;
    for (size_t i = 0; i < N; ++i) acc |= a.v[i];
    return CTIsZeroMask64(acc);
  }
  static bool EqualVartime(const Fe& a, const Fe& b) noexcept {
    for (size_t i = 0; i < N; ++i)
      if (a.v[i] != b.v[i]) return false;
    return true;
  }

  // r = a^e for a public exponent e; the steps follow e only.
  static void PowPublic(Fe& r, const Fe& a, const Fe& e) noexcept { FieldPowPublic<tField>(r, a, e); }

  static constexpr Fe PMinus(u64 c) noexcept {
    Fe r{}, cc{};
    cc.v[0] = c;
    SubN<N>(r.v, P.v, cc.v);
    return r;
  }
  static constexpr Fe kPMinus2 = PMinus(2);

  static void SqrTimes(Fe& r, const Fe& a, unsigned k) noexcept {
#if VQ_EC_ADX_ASM
    if constexpr (C::kAdx && C::kBits == 256) {
      if (k == 0) {
        r = a;
        return;
      }
      u64 buf[8] = {a.v[0], a.v[1], a.v[2], a.v[3]};
      MontSqrAdxP256(buf, k);
      for (size_t i = 0; i < 4; ++i) r.v[i] = buf[i];
      return;
    }
#endif
    r = a;
    for (unsigned i = 0; i < k; ++i) Sqr(r, r);
  }

  // a^-1 (0 for 0) by Fermat; constant time.
  static void Inv(Fe& r, const Fe& a) noexcept {
    if constexpr (C::kBits == 256) {
      // p - 2 = ones(32) 0(31) 1 0(96) ones(94) 0 1, from the runs x_k = a^(2^k - 1).
      Fe x2, x3, x6, x12, x15, x30, x32, t;
      Sqr(t, a), Mul(x2, t, a);
      Sqr(t, x2), Mul(x3, t, a);
      SqrTimes(t, x3, 3), Mul(x6, t, x3);
      SqrTimes(t, x6, 6), Mul(x12, t, x6);
      SqrTimes(t, x12, 3), Mul(x15, t, x3);
      SqrTimes(t, x15, 15), Mul(x30, t, x15);
      SqrTimes(t, x30, 2), Mul(x32, t, x2);
      SqrTimes(t, x32, 32), Mul(t, t, a);
      SqrTimes(t, t, 96);
      SqrTimes(t, t, 32), Mul(t, t, x32);
      SqrTimes(t, t, 32), Mul(t, t, x32);
      SqrTimes(t, t, 30), Mul(t, t, x30);
      SqrTimes(t, t, 2), Mul(r, t, a);
    } else if constexpr (C::kBits == 384) {
      // p - 2 = ones(255) 0 ones(32) 0(64) ones(30) 0 1, from the runs x_k = a^(2^k - 1).
      Fe x2, x3, x6, x12, x15, x30, x32, x60, x120, t;
      Sqr(t, a), Mul(x2, t, a);
      Sqr(t, x2), Mul(x3, t, a);
      SqrTimes(t, x3, 3), Mul(x6, t, x3);
      SqrTimes(t, x6, 6), Mul(x12, t, x6);
      SqrTimes(t, x12, 3), Mul(x15, t, x3);
      SqrTimes(t, x15, 15), Mul(x30, t, x15);
      SqrTimes(t, x30, 2), Mul(x32, t, x2);
      SqrTimes(t, x30, 30), Mul(x60, t, x30);
      SqrTimes(t, x60, 60), Mul(x120, t, x60);
      SqrTimes(t, x120, 120), Mul(t, t, x120);  // x240
      SqrTimes(t, t, 15), Mul(t, t, x15);       // x255
      SqrTimes(t, t, 33), Mul(t, t, x32);
      SqrTimes(t, t, 94), Mul(t, t, x30);
      SqrTimes(t, t, 2), Mul(r, t, a);
    } else if constexpr (kMersenne) {
      // p - 2 = 4 (2^(k-2) - 1) + 1.
      Fe t{};
      FieldPowOnes<tField, C::kBits - 2>(t, a);
      Sqr(t, t);
      Sqr(t, t);
      Mul(r, t, a);
    } else {
      PowPublic(r, a, kPMinus2);
    }
  }

  static void FromBytes(Fe& r, const uint8_t* in, size_t len) noexcept {
    r = Fe{};
    for (size_t i = 0; i < len; ++i) r.v[i / 8] |= u64{in[len - 1 - i]} << (8 * (i % 8));
  }
  static void ToBytes(uint8_t* out, size_t len, const Fe& a) noexcept {
    for (size_t i = 0; i < len; ++i) out[len - 1 - i] = static_cast<uint8_t>(a.v[i / 8] >> (8 * (i % 8)));
  }
  // Below p (public values only: branches on the answer are fine).
  static bool IsReducedVartime(const Fe& a) noexcept {
    Fe d{};
    return SubN<N>(d.v, a.v, P.v) != 0;
  }
};

// ---------------------------------------------------------------------------------------
// The field of P-521 (p = 2^521 - 1) in nine limbs of 58 bits (the top one 57): products
// of limbs summed in 128-bit columns without carries, 2^522 = 2 mod p folding the high
// columns down, one carry pass per operation. Every output is weakly reduced, congruent
// to the result with limbs below 2^58 + 2^14 (the top one below 2^57 + 32): the products
// stay below 2^128 and 2p's limbs exceed them in Sub; Canon makes the residue. Byte
// coding, exponents and the conversions in and out use the plain 64-bit units of tField.
template <class C>
struct tField521 {
  static_assert(C::N == 9 && C::kBits == 521, "the P-521 field");
  using Plain = tField<C>;
  static constexpr size_t N = 9;
  using Fe = tFe<N>;
  static constexpr u64 kM58 = (u64{1} << 58) - 1, kM57 = (u64{1} << 57) - 1;
  static constexpr Fe P = Plain::P;
  static constexpr Fe kOne = Fe{{1, 0, 0, 0, 0, 0, 0, 0, 0}};
  static constexpr Fe kZero{};

  // Limbs below 2^63 to weakly reduced ones: every limb's carry moves up at once (no
  // chain), so a limb ends below 2^58 + 32 (the top one below 2^57 + 32).
  __attribute__((always_inline)) static constexpr void Carry(u64* l) noexcept {
    u64 c[N];
#pragma GCC unroll 9
    for (size_t i = 0; i < N; ++i) c[i] = l[i] >> (i == 8 ? 57 : 58);
    l[0] = (l[0] & kM58) + c[8];
#pragma GCC unroll 8
    for (size_t i = 1; i < 8; ++i) l[i] = (l[i] & kM58) + c[i - 1];
    l[8] = (l[8] & kM57) + c[7];
  }

  __attribute__((always_inline)) static void Add(Fe& r, const Fe& a, const Fe& b) noexcept {
#pragma GCC unroll 9
    for (size_t i = 0; i < N; ++i) r.v[i] = a.v[i] + b.v[i];
    Carry(r.v);
  }
  // a + 2p - b: 2p's limbs (2^59 - 2, the top one 2^58 - 2) exceed every weak limb of b.
  __attribute__((always_inline)) static void Sub(Fe& r, const Fe& a, const Fe& b) noexcept {
#pragma GCC unroll 8
    for (size_t i = 0; i < 8; ++i) r.v[i] = a.v[i] + (2 * kM58) - b.v[i];
    r.v[8] = a.v[8] + (2 * kM57) - b.v[8];
    Carry(r.v);
  }
  static void Neg(Fe& r, const Fe& a) noexcept { Sub(r, kZero, a); }

  // Columns c[k] of at most nine products below 2^118 each to weak limbs.
  __attribute__((always_inline)) static void CarryWide(Fe& r, u128* c) noexcept {
#pragma GCC unroll 8
    for (size_t i = 0; i < 8; ++i) {
      c[i + 1] += c[i] >> 58;
      r.v[i] = static_cast<u64>(c[i]) & kM58;
    }
    r.v[8] = static_cast<u64>(c[8]) & kM57;
    const u128 t = static_cast<u128>(r.v[0]) + (c[8] >> 57);
    r.v[0] = static_cast<u64>(t) & kM58;
    r.v[1] += static_cast<u64>(t >> 58);
  }

  __attribute__((always_inline)) static void Mul(Fe& r, const Fe& a, const Fe& b) noexcept {
    u64 b2[N];
#pragma GCC unroll 9
    for (size_t i = 0; i < N; ++i) b2[i] = 2 * b.v[i];
    u128 c[N];
#pragma GCC unroll 9
    for (size_t k = 0; k < N; ++k) {
      u128 acc = 0;
#pragma GCC unroll 9
      for (size_t i = 0; i <= k; ++i) acc += static_cast<u128>(a.v[i]) * b.v[k - i];
#pragma GCC unroll 9
      for (size_t i = k + 1; i < N; ++i) acc += static_cast<u128>(a.v[i]) * b2[N + k - i];  // 2^522 = 2
      c[k] = acc;
    }
    CarryWide(r, c);
  }

  __attribute__((always_inline)) static void Sqr(Fe& r, const Fe& a) noexcept {
    u64 a2[N];
#pragma GCC unroll 9
    for (size_t i = 0; i < N; ++i) a2[i] = 2 * a.v[i];
    u128 c[N];
#pragma GCC unroll 9
    for (size_t k = 0; k < N; ++k) {
      u128 acc = 0;
      // i + j = k, i < j: 2 a_i a_j; i = j: a_i^2.
#pragma GCC unroll 9
      for (size_t i = 0; 2 * i < k; ++i) acc += static_cast<u128>(a2[i]) * a.v[k - i];
      if (k % 2 == 0) acc += static_cast<u128>(a.v[k / 2]) * a.v[k / 2];
      // i + j = k + 9, i < j: 4 a_i a_j; i = j: 2 a_i^2.
#pragma GCC unroll 9
      for (size_t i = k + 1; 2 * i < k + N; ++i) acc += static_cast<u128>(a2[i]) * (2 * a.v[k + N - i]);
      if ((k + N) % 2 == 0) acc += static_cast<u128>(a2[(k + N) / 2]) * a.v[(k + N) / 2];
      c[k] = acc;
    }
    CarryWide(r, c);
  }

  // Plain units (a value below 2^521) to limbs.
  static constexpr void ToForm(Fe& r, const Fe& a) noexcept {
    Fe t{};
    for (size_t i = 0; i < N; ++i) {
      const size_t bit = 58 * i, w = bit / 64, off = bit % 64;
      u64 v = a.v[w] >> off;
      if (off > 6 && w + 1 < N) v |= a.v[w + 1] << (64 - off);
      t.v[i] = v & (i == 8 ? kM57 : kM58);
    }
    r = t;
  }

  // The residue, limbs below 2^58 (the top one below 2^57), p itself mapped to 0.
  static void Canon(Fe& r, const Fe& a) noexcept {
    Fe x = a;
    for (int round = 0; round < 2; ++round) {
      for (size_t i = 0; i < 8; ++i) {
        x.v[i + 1] += x.v[i] >> 58;
        x.v[i] &= kM58;
      }
      x.v[0] += x.v[8] >> 57;
      x.v[8] &= kM57;
    }
    // Below 2^521 now; p's limbs are all ones.
    u64 isP = CTIsZeroMask64(x.v[8] ^ kM57);
    for (size_t i = 0; i < 8; ++i) isP &= CTIsZeroMask64(x.v[i] ^ kM58);
    for (size_t i = 0; i < N; ++i) r.v[i] = x.v[i] & ~isP;
  }

  static void FromForm(Fe& r, const Fe& a) noexcept {
    Fe x{}, t{};
    Canon(x, a);
    for (size_t i = 0; i < N; ++i) {
      const size_t bit = 58 * i, w = bit / 64, off = bit % 64;
      t.v[w] |= x.v[i] << off;
      if (off > 6 && w + 1 < N) t.v[w + 1] |= x.v[i] >> (64 - off);
    }
    r = t;
  }

  static u64 IsZeroMask(const Fe& a) noexcept {
    Fe x{};
    Canon(x, a);
    u64 acc = 0;
    for (size_t i = 0; i < N; ++i) acc |= x.v[i];
    return CTIsZeroMask64(acc);
  }
  static bool EqualVartime(const Fe& a, const Fe& b) noexcept {
    Fe x{}, y{};
    Canon(x, a);
    Canon(y, b);
    for (size_t i = 0; i < N; ++i)
      if (x.v[i] != y.v[i]) return false;
    return true;
  }

  // r = a^e for a public exponent e in plain units.
  static void PowPublic(Fe& r, const Fe& a, const Fe& e) noexcept { FieldPowPublic<tField521>(r, a, e); }

  static constexpr Fe PMinus(u64 c) noexcept { return Plain::PMinus(c); }

  // a^-1 (0 for 0) by Fermat, p - 2 = 4 (2^519 - 1) + 1, from the runs a^(2^k - 1);
  // constant time.
  static void Inv(Fe& r, const Fe& a) noexcept {
    Fe t{};
    FieldPowOnes<tField521, 519>(t, a);
    Sqr(t, t);
    Sqr(t, t);
    Mul(r, t, a);
  }

  static void FromBytes(Fe& r, const uint8_t* in, size_t len) noexcept { Plain::FromBytes(r, in, len); }
  static void ToBytes(uint8_t* out, size_t len, const Fe& a) noexcept { Plain::ToBytes(out, len, a); }
  static bool IsReducedVartime(const Fe& a) noexcept { return Plain::IsReducedVartime(a); }
};

template <class C>
using tPointField = std::conditional_t<C::kMersenne, tField521<C>, tField<C>>;

// ---------------------------------------------------------------------------------------
// The curve over C: points, scalars and the operations of the public interface.
template <class C>
struct tCurveImpl {
  using F = tPointField<C>;
  using S = tField<C>;  // plain units, for the reduction hooks
  static constexpr size_t N = C::N;
  static constexpr size_t kBytes = C::kBytes;
  using Fe = tFe<N>;
  struct Pt {
    Fe X, Y, Z;
  };
  struct Aff {
    Fe x, y;
  };

  static constexpr Fe MontOf(const Fe& a) noexcept {
    Fe r{};
    F::ToForm(r, a);
    return r;
  }
  static constexpr Fe kB = MontOf(FromHex<N>(C::Def().fB));
  static constexpr Fe kGx = MontOf(FromHex<N>(C::Def().fGx));
  static constexpr Fe kGy = MontOf(FromHex<N>(C::Def().fGy));
  static constexpr Fe kOrder = FromHex<N>(C::Def().fN);
  static constexpr unsigned kOrderBits = C::kOrderBits;

  static Pt Infinity() noexcept { return Pt{F::kZero, F::kOne, F::kZero}; }

  // Complete addition (RCB16 algorithm 4, a = -3); r may alias p or q.
  static void Add(Pt& r, const Pt& p, const Pt& q) noexcept {
    Fe t0, t1, t2, t3, t4, X3, Y3, Z3;
    F::Mul(t0, p.X, q.X);
    F::Mul(t1, p.Y, q.Y);
    F::Mul(t2, p.Z, q.Z);
    F::Add(t3, p.X, p.Y);
    F::Add(t4, q.X, q.Y);
    F::Mul(t3, t3, t4);
    F::Add(t4, t0, t1);
    F::Sub(t3, t3, t4);
    F::Add(t4, p.Y, p.Z);
    F::Add(X3, q.Y, q.Z);
    F::Mul(t4, t4, X3);
    F::Add(X3, t1, t2);
    F::Sub(t4, t4, X3);
    F::Add(X3, p.X, p.Z);
    F::Add(Y3, q.X, q.Z);
    F::Mul(X3, X3, Y3);
    F::Add(Y3, t0, t2);
    F::Sub(Y3, X3, Y3);
    F::Mul(Z3, kB, t2);
    F::Sub(X3, Y3, Z3);
    F::Add(Z3, X3, X3);
    F::Add(X3, X3, Z3);
    F::Sub(Z3, t1, X3);
    F::Add(X3, t1, X3);
    F::Mul(Y3, kB, Y3);
    F::Add(t1, t2, t2);
    F::Add(t2, t1, t2);
    F::Sub(Y3, Y3, t2);
    F::Sub(Y3, Y3, t0);
    F::Add(t1, Y3, Y3);
    F::Add(Y3, t1, Y3);
    F::Add(t1, t0, t0);
    F::Add(t0, t1, t0);
    F::Sub(t0, t0, t2);
    F::Mul(t1, t4, Y3);
    F::Mul(t2, t0, Y3);
    F::Mul(Y3, X3, Z3);
    F::Add(Y3, Y3, t2);
    F::Mul(X3, X3, t3);
    F::Sub(X3, X3, t1);
    F::Mul(Z3, Z3, t4);
    F::Mul(t1, t3, t0);
    F::Add(Z3, Z3, t1);
    r.X = X3;
    r.Y = Y3;
    r.Z = Z3;
  }

  // p + q for an affine q (never the point at infinity; RCB16 algorithm 5).
  static void AddMixed(Pt& r, const Pt& p, const Aff& q) noexcept {
    Fe t0, t1, t2, t3, t4, X3, Y3, Z3;
    F::Mul(t0, p.X, q.x);
    F::Mul(t1, p.Y, q.y);
    F::Add(t3, q.x, q.y);
    F::Add(t4, p.X, p.Y);
    F::Mul(t3, t3, t4);
    F::Add(t4, t0, t1);
    F::Sub(t3, t3, t4);
    F::Mul(t4, q.y, p.Z);
    F::Add(t4, t4, p.Y);
    F::Mul(Y3, q.x, p.Z);
    F::Add(Y3, Y3, p.X);
    F::Mul(Z3, kB, p.Z);
    F::Sub(X3, Y3, Z3);
    F::Add(Z3, X3, X3);
    F::Add(X3, X3, Z3);
    F::Sub(Z3, t1, X3);
    F::Add(X3, t1, X3);
    F::Mul(Y3, kB, Y3);
    F::Add(t1, p.Z, p.Z);
    F::Add(t2, t1, p.Z);
    F::Sub(Y3, Y3, t2);
    F::Sub(Y3, Y3, t0);
    F::Add(t1, Y3, Y3);
    F::Add(Y3, t1, Y3);
    F::Add(t1, t0, t0);
    F::Add(t0, t1, t0);
    F::Sub(t0, t0, t2);
    F::Mul(t1, t4, Y3);
    F::Mul(t2, t0, Y3);
    F::Mul(Y3, X3, Z3);
    F::Add(Y3, Y3, t2);
    F::Mul(X3, X3, t3);
    F::Sub(X3, X3, t1);
    F::Mul(Z3, Z3, t4);
    F::Mul(t1, t3, t0);
    F::Add(Z3, Z3, t1);
    r.X = X3;
    r.Y = Y3;
    r.Z = Z3;
  }

  // 2 p (RCB16 algorithm 6); r may alias p.
  static void Dbl(Pt& r, const Pt& p) noexcept {
    Fe t0, t1, t2, t3, X3, Y3, Z3;
    F::Sqr(t0, p.X);
    F::Sqr(t1, p.Y);
    F::Sqr(t2, p.Z);
    F::Mul(t3, p.X, p.Y);
    F::Add(t3, t3, t3);
    F::Mul(Z3, p.X, p.Z);
    F::Add(Z3, Z3, Z3);
    F::Mul(Y3, kB, t2);
    F::Sub(Y3, Y3, Z3);
    F::Add(X3, Y3, Y3);
    F::Add(Y3, X3, Y3);
    F::Sub(X3, t1, Y3);
    F::Add(Y3, t1, Y3);
    F::Mul(Y3, X3, Y3);
    F::Mul(X3, X3, t3);
    F::Add(t3, t2, t2);
    F::Add(t2, t2, t3);
    F::Mul(Z3, kB, Z3);
    F::Sub(Z3, Z3, t2);
    F::Sub(Z3, Z3, t0);
    F::Add(t3, Z3, Z3);
    F::Add(Z3, Z3, t3);
    F::Add(t3, t0, t0);
    F::Add(t0, t3, t0);
    F::Sub(t0, t0, t2);
    F::Mul(t0, t0, Z3);
    F::Add(Y3, Y3, t0);
    F::Mul(t0, p.Y, p.Z);
    F::Add(t0, t0, t0);
    F::Mul(Z3, t0, Z3);
    F::Sub(X3, X3, Z3);
    F::Mul(Z3, t0, t1);
    F::Add(Z3, Z3, Z3);
    F::Add(Z3, Z3, Z3);
    r.X = X3;
    r.Y = Y3;
    r.Z = Z3;
  }

  // y replaced by -y where aMask is all ones.
  static void CondNegY(u64 aMask, Fe& y) noexcept {
    Fe n{};
    F::Neg(n, y);
    SelectN<N>(aMask, y.v, n.v, y.v);
  }

  // ---- scalars ----
  // k mod n from aLen big-endian octets; the steps depend on aLen only.
  static void LoadScalar(Fe& r, const uint8_t* k, size_t aLen) noexcept {
    constexpr size_t kDirect = (kOrderBits - 1) / 8;  // octets that stay below n unreduced
    const size_t d = aLen < kDirect ? aLen : kDirect;
    F::FromBytes(r, k, d);
    for (size_t i = d; i < aLen; ++i)
      for (int b = 7; b >= 0; --b) {
        const u64 top = r.v[N - 1] >> 63;
        for (size_t j = N - 1; j > 0; --j) r.v[j] = (r.v[j] << 1) | (r.v[j - 1] >> 63);
        r.v[0] = (r.v[0] << 1) | ((k[i] >> b) & 1);
        Fe t{};
        const u64 br = SubN<N>(t.v, r.v, kOrder.v);
        SelectN<N>(BitMask((top | (br ^ 1)) & 1), r.v, t.v, r.v);
      }
  }

  // aCount bits of k from bit aPos up (aPos may be -1: a zero below bit 0).
  static unsigned Bits(const Fe& k, int aPos, unsigned aCount) noexcept {
    if (aPos < 0) return Bits(k, 0, aCount - 1) << 1;
    const size_t w = static_cast<size_t>(aPos) / 64, off = static_cast<size_t>(aPos) % 64;
    if (w >= N) return 0;
    u64 v = k.v[w] >> off;
    if (off + aCount > 64 && w + 1 < N) v |= k.v[w + 1] << (64 - off);
    return static_cast<unsigned>(v & ((u64{1} << aCount) - 1));
  }

  // Signed digits of width aW: k = sum d_i 2^(aW i), |d_i| <= 2^(aW-1), for k < n. Every
  // scalar gets the same count, bits(n) / aW + 1, whatever its own length.
  template <unsigned W>
  static constexpr size_t kDigits = kOrderBits / W + 1;

  template <unsigned W>
  static void Recode(const Fe& k, uint8_t* aMag, uint8_t* aNeg) noexcept {
    for (size_t i = 0; i < kDigits<W>; ++i) {
      const uint32_t v = Bits(k, static_cast<int>(W * i) - 1, W + 1);
      const uint32_t s = v >> W;
      const uint32_t d = ((v + 1) >> 1) - (s << W);
      aMag[i] = static_cast<uint8_t>((d ^ (0u - s)) + s);
      aNeg[i] = static_cast<uint8_t>(s);
    }
  }

  // ---- k P ----
  static constexpr unsigned kW = 5;
  static constexpr size_t kTab = (1u << (kW - 1)) + 1;

  static void Lookup(Pt& r, const Pt* aTab, size_t aCount, uint64_t aIndex) noexcept {
    r = Pt{};
    for (size_t j = 0; j < aCount; ++j) {
      const u64 m = CTIsZeroMask64(static_cast<u64>(j) ^ aIndex);
      for (size_t i = 0; i < N; ++i) {
        r.X.v[i] |= aTab[j].X.v[i] & m;
        r.Y.v[i] |= aTab[j].Y.v[i] & m;
        r.Z.v[i] |= aTab[j].Z.v[i] & m;
      }
    }
  }

  // k P for k < n: a fixed signed window over all kDigits windows, in Jacobian
  // coordinates. The table j P (j = 1 .. 16) comes from one doubling and mixed additions
  // of p (j P != +-P there). In the loop, the accumulator before window i >= 1 is m P with
  // m = 32 S, S the value of the digits above, |m| < n / 2; adding d P (|d| <= 16) meets
  // the exceptional cases m = +-d mod n only for m = d = 0, which the masks take (an
  // accumulator still at infinity, a digit 0). The last addition, where m = k - d can be
  // n - d (k = n - 2 |d|), runs the complete projective formula instead.
  static void MulPoint(Pt& r, const Fe& k, const Pt& p) noexcept {
    Pt tab[kTab];
    tab[0] = Pt{F::kOne, F::kOne, F::kZero};  // infinity; (1, 1, 0) doubles to itself
    tab[1] = p;
    const Aff pa{p.X, p.Y};
    DblJacobian(tab[2], p);
    for (size_t i = 3; i < kTab; ++i) AddMixedJacobian(tab[i], tab[i - 1], pa);
    constexpr size_t D = kDigits<kW>;
    uint8_t mag[D], neg[D];
    Recode<kW>(k, mag, neg);
    Pt acc, sel, sum;
    Lookup(acc, tab, kTab, mag[D - 1]);
    CondNegY(BitMask(neg[D - 1]), acc.Y);
    u64 accInf = CTIsZeroMask64(mag[D - 1]);
    for (size_t i = D - 1; i-- > 1;) {
      for (unsigned j = 0; j < kW; ++j) DblJacobian(acc, acc);
      Lookup(sel, tab, kTab, mag[i]);
      CondNegY(BitMask(neg[i]), sel.Y);
      AddJacobian(sum, acc, sel);
      SelectN<N>(accInf, sum.X.v, sel.X.v, sum.X.v);
      SelectN<N>(accInf, sum.Y.v, sel.Y.v, sum.Y.v);
      SelectN<N>(accInf, sum.Z.v, sel.Z.v, sum.Z.v);
      const u64 nz = ~CTIsZeroMask64(mag[i]);
      SelectN<N>(nz, acc.X.v, sum.X.v, acc.X.v);
      SelectN<N>(nz, acc.Y.v, sum.Y.v, acc.Y.v);
      SelectN<N>(nz, acc.Z.v, sum.Z.v, acc.Z.v);
      accInf &= ~nz;
    }
    for (unsigned j = 0; j < kW; ++j) DblJacobian(acc, acc);
    Lookup(sel, tab, kTab, mag[0]);
    CondNegY(BitMask(neg[0]), sel.Y);
    Pt pa1, pa2;
    JacobianToProjective(pa1, acc);
    JacobianToProjective(pa2, sel);
    Add(r, pa1, pa2);
    SecureZero(tab, sizeof tab);
    SecureZero(&acc, sizeof acc);
    SecureZero(&sel, sizeof sel);
    SecureZero(&sum, sizeof sum);
    SecureZero(mag, sizeof mag);
    SecureZero(neg, sizeof neg);
  }

  // Jacobian (X, Y, Z) to projective (X Z, Y, Z^3); Z = 0 stays the point at infinity.
  static void JacobianToProjective(Pt& r, const Pt& a) noexcept {
    Fe z2{}, x{}, z{};
    F::Sqr(z2, a.Z);
    F::Mul(x, a.X, a.Z);
    F::Mul(z, z2, a.Z);
    r.X = x;
    r.Y = a.Y;
    r.Z = z;
  }

  static void SecureZero(void* p, size_t n) noexcept {
    volatile uint8_t* b = static_cast<volatile uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) b[i] = 0;
  }

  // ---- k G ----
  static constexpr unsigned kBW = C::kBaseWindow;
  static constexpr size_t kBEntries = size_t{1} << (kBW - 1);
  static constexpr size_t kBDigits = kDigits<kBW>;
  // Window i holds j 2^(kBW i) G for j = 1 .. kBEntries, affine.
  using tBaseTable = Aff[kBDigits][kBEntries];

  // One inversion for n points (x = X / Z, y = Y / Z); pre is room for n running products.
  static void ToAffineBatch(Aff* out, const Pt* in, size_t n, Fe* pre) noexcept {
    pre[0] = in[0].Z;
    for (size_t j = 1; j < n; ++j) F::Mul(pre[j], pre[j - 1], in[j].Z);
    Fe inv{};
    F::Inv(inv, pre[n - 1]);
    for (size_t j = n; j-- > 0;) {
      Fe zi{};
      if (j > 0) {
        F::Mul(zi, inv, pre[j - 1]);
        F::Mul(inv, inv, in[j].Z);
      } else {
        zi = inv;
      }
      F::Mul(out[j].x, in[j].X, zi);
      F::Mul(out[j].y, in[j].Y, zi);
    }
  }

  static const tBaseTable& BaseTable() noexcept {
    alignas(64) static tBaseTable table;
    static std::once_flag once;
    std::call_once(once, [] {
      Pt base{kGx, kGy, F::kOne};
      Pt mult[kBEntries];
      Fe pre[kBEntries];
      for (size_t i = 0; i < kBDigits; ++i) {
        mult[0] = base;
        for (size_t j = 1; j < kBEntries; ++j) {
          if (j % 2 == 1) Dbl(mult[j], mult[j / 2]);  // (j + 1) base = 2 ((j + 1) / 2) base
          else Add(mult[j], mult[j - 1], base);
        }
        ToAffineBatch(table[i], mult, kBEntries, pre);
        Dbl(base, mult[kBEntries - 1]);
      }
    });
    return table;
  }

  // Jacobian p + affine q (madd-2007-bl, 7M + 4S) for p not at infinity and p != +-q:
  // the k G loop below never meets those cases, see there. r must not be p: the
  // coordinates are written where they are made (a copy from locals would read them
  // back wider than the product wrote them, which stalls).
  static void AddMixedJacobian(Pt& r, const Pt& p, const Aff& q) noexcept {
    Fe z1z1, u2, s2, h, hh, i, j, rr, v, t;
    Fe &X3 = r.X, &Y3 = r.Y, &Z3 = r.Z;
    F::Sqr(z1z1, p.Z);
    F::Mul(u2, q.x, z1z1);
    F::Mul(s2, q.y, p.Z);
    F::Mul(s2, s2, z1z1);
    F::Sub(h, u2, p.X);
    F::Sqr(hh, h);
    F::Add(i, hh, hh);
    F::Add(i, i, i);
    F::Mul(j, h, i);
    F::Sub(rr, s2, p.Y);
    F::Add(rr, rr, rr);
    F::Mul(v, p.X, i);
    F::Sqr(t, rr);
    F::Sub(t, t, j);
    F::Sub(t, t, v);
    F::Sub(X3, t, v);  // r^2 - J - 2V
    F::Sub(t, v, X3);
    F::Mul(t, rr, t);
    F::Mul(s2, p.Y, j);
    F::Add(s2, s2, s2);
    F::Sub(Y3, t, s2);  // r (V - X3) - 2 Y1 J
    F::Add(t, p.Z, h);
    F::Sqr(t, t);
    F::Sub(t, t, z1z1);
    F::Sub(Z3, t, hh);  // (Z1 + H)^2 - Z1Z1 - HH
  }

  // k G for k < n: one masked addition per window of the static table, no doublings. In
  // Jacobian coordinates with the incomplete mixed addition. Its exceptional cases need
  // the accumulator S G (S the sum of the digits below window i, |S| < 2^(kBW i), and S = 0
  // only while they are all zero) to equal +-D G for D = d_i 2^(kBW i), |D| >= 2^(kBW i):
  // S = +-D mod n, that is k = S + D = 2D or 0 mod n with k within |S| of D. No k in
  // [0, n) meets that for these curves' n and windows (checked over every window and
  // digit); the one remaining case, an accumulator still at infinity, is selected by mask.
  static void MulBase(Pt& r, const Fe& k) noexcept {
    const tBaseTable& tab = BaseTable();
    uint8_t mag[kBDigits], neg[kBDigits];
    Recode<kBW>(k, mag, neg);
    Pt acc = Infinity(), sum;
    u64 accInf = ~u64{0};
    static_assert(sizeof(Aff) == 16 * N, "entries are 2N units");
#if defined(__x86_64__)
    const bool avx2 = UseAvx2(), avx512 = UseAvx512();
#endif
    for (size_t i = 0; i < kBDigits; ++i) {
      Aff sel{};
      const u64 idx = mag[i];
      const u64* row = tab[i][0].x.v;
#if defined(__x86_64__)
      if (avx512) ScanTableAvx512<2 * N>(sel.x.v, row, kBEntries, idx, 1);
      else if (avx2) ScanTableAvx2<2 * N>(sel.x.v, row, kBEntries, idx, 1);
      else
#endif
        ScanTable<2 * N>(sel.x.v, row, kBEntries, idx, 1);
      CondNegY(BitMask(neg[i]), sel.y);
      AddMixedJacobian(sum, acc, sel);
      SelectN<N>(accInf, sum.X.v, sel.x.v, sum.X.v);
      SelectN<N>(accInf, sum.Y.v, sel.y.v, sum.Y.v);
      SelectN<N>(accInf, sum.Z.v, F::kOne.v, sum.Z.v);
      const u64 nz = ~CTIsZeroMask64(idx);
      SelectN<N>(nz, acc.X.v, sum.X.v, acc.X.v);
      SelectN<N>(nz, acc.Y.v, sum.Y.v, acc.Y.v);
      SelectN<N>(nz, acc.Z.v, sum.Z.v, acc.Z.v);
      accInf &= ~nz;
    }
    SecureZero(&sum, sizeof sum);
    // Jacobian (X, Y, Z) to projective (X Z, Y, Z^3); Z = 0 stays the point at infinity.
    Fe z2{};
    F::Sqr(z2, acc.Z);
    F::Mul(r.X, acc.X, acc.Z);
    r.Y = acc.Y;
    F::Mul(r.Z, z2, acc.Z);
    SecureZero(mag, sizeof mag);
    SecureZero(neg, sizeof neg);
  }

  // ---- u1 G + u2 P on public scalars (variable time) ----
  // Jacobian coordinates (x = X / Z^2, y = Y / Z^3), Z = 0 at infinity. The formulas branch
  // on their (public) inputs: infinity, P = Q and P = -Q take their own paths.
  static bool IsInfVartime(const Pt& p) noexcept { return F::IsZeroMask(p.Z) != 0; }

  // 2 p (dbl-2001-b for a = -3, 3M + 5S), branch-free; infinity (Z = 0) stays at
  // infinity. r may alias p.
  static void DblJacobian(Pt& r, const Pt& p) noexcept {
    Fe delta, gamma, beta, alpha, t, u;
    F::Sqr(delta, p.Z);
    F::Sqr(gamma, p.Y);
    F::Mul(beta, p.X, gamma);
    F::Sub(t, p.X, delta);
    F::Add(u, p.X, delta);
    F::Mul(alpha, t, u);
    F::Add(t, alpha, alpha);
    F::Add(alpha, alpha, t);  // 3 (X - delta)(X + delta)
    F::Add(t, p.Y, p.Z);
    F::Sqr(t, t);
    F::Sub(t, t, gamma);
    F::Sub(r.Z, t, delta);  // (Y + Z)^2 - gamma - delta
    F::Add(beta, beta, beta);
    F::Add(beta, beta, beta);  // 4 beta
    F::Sqr(t, alpha);
    F::Add(u, beta, beta);
    F::Sub(r.X, t, u);  // alpha^2 - 8 beta
    F::Sub(t, beta, r.X);
    F::Mul(t, alpha, t);
    F::Sqr(gamma, gamma);
    F::Add(gamma, gamma, gamma);
    F::Add(gamma, gamma, gamma);
    F::Add(gamma, gamma, gamma);
    F::Sub(r.Y, t, gamma);  // alpha (4 beta - X3) - 8 gamma^2
  }

  // The tail shared by the additions (branch-free): from U1, S1, H = U2 - U1 and R = S2 - S1 (not yet
  // doubled) and Z3 / (2 H), X3 = r^2 - J - 2 V, Y3 = r (V - X3) - 2 S1 J with r = 2 R,
  // I = 4 H^2, J = H I, V = U1 I.
  static void AddTail(Pt& r, const Fe& u1, const Fe& s1, const Fe& h, Fe rr) noexcept {
    Fe i, j, v, t;
    F::Add(i, h, h);
    F::Sqr(i, i);
    F::Mul(j, h, i);
    F::Add(rr, rr, rr);
    F::Mul(v, u1, i);
    F::Sqr(t, rr);
    F::Sub(t, t, j);
    F::Sub(t, t, v);
    F::Sub(r.X, t, v);
    F::Sub(t, v, r.X);
    F::Mul(t, rr, t);
    F::Mul(v, s1, j);
    F::Add(v, v, v);
    F::Sub(r.Y, t, v);
  }

  static void DblJacobianVartime(Pt& r, const Pt& p) noexcept { DblJacobian(r, p); }

  // p + q, both Jacobian (add-2007-bl, 11M + 5S), branch-free, for p, q not at infinity
  // and p != +-q; r may alias p or q.
  static void AddJacobian(Pt& r, const Pt& p, const Pt& q) noexcept {
    Fe z1z1, z2z2, u1, u2, s1, s2, h, rr, z3;
    F::Sqr(z1z1, p.Z);
    F::Sqr(z2z2, q.Z);
    F::Mul(u1, p.X, z2z2);
    F::Mul(u2, q.X, z1z1);
    F::Mul(s1, p.Y, q.Z);
    F::Mul(s1, s1, z2z2);
    F::Mul(s2, q.Y, p.Z);
    F::Mul(s2, s2, z1z1);
    F::Sub(h, u2, u1);
    F::Sub(rr, s2, s1);
    F::Add(z3, p.Z, q.Z);
    F::Sqr(z3, z3);
    F::Sub(z3, z3, z1z1);
    F::Sub(z3, z3, z2z2);
    F::Mul(z3, z3, h);
    AddTail(r, u1, s1, h, rr);
    r.Z = z3;
  }

  // The general formula's answer t for p + q with p, q not at infinity: Z3 = 0 exactly
  // when H = 0, and then X3 = r^2 is 0 exactly when p = q (a doubling) and not for p = -q.
  static void FixExceptionalVartime(Pt& r, const Pt& t, const Pt& p) noexcept {
    if (!F::IsZeroMask(t.Z)) r = t;
    else if (F::IsZeroMask(t.X)) DblJacobian(r, p);
    else r = Infinity();
  }

  // p + q, both Jacobian; r may alias p or q.
  static void AddJacobianVartime(Pt& r, const Pt& p, const Pt& q) noexcept {
    if (IsInfVartime(p)) {
      r = q;
      return;
    }
    if (IsInfVartime(q)) {
      r = p;
      return;
    }
    Pt t;
    AddJacobian(t, p, q);
    FixExceptionalVartime(r, t, p);
  }

  // p + q for an affine q; r may alias p.
  static void AddMixedJacobianVartime(Pt& r, const Pt& p, const Aff& q) noexcept {
    if (IsInfVartime(p)) {
      r = Pt{q.x, q.y, F::kOne};
      return;
    }
    Pt t;
    AddMixedJacobian(t, p, q);
    FixExceptionalVartime(r, t, p);
  }

  // Width-w NAF of k < 2^(64 N - 1): k = sum d_i 2^i with every d_i zero or odd, |d_i| <
  // 2^(w-1), and of any w consecutive digits at most one nonzero. Answers the digit count.
  static size_t NafVartime(int8_t* d, const Fe& aK, unsigned w) noexcept {
    Fe k = aK;
    size_t len = 0;
    const u64 mask = (u64{1} << w) - 1;
    auto nonzero = [&] {
      u64 a = 0;
      for (size_t i = 0; i < N; ++i) a |= k.v[i];
      return a != 0;
    };
    while (nonzero()) {
      int digit = 0;
      if (k.v[0] & 1) {
        digit = static_cast<int>(k.v[0] & mask);
        if (digit >= (1 << (w - 1))) digit -= 1 << w;
        Fe c{};
        if (digit > 0) {
          c.v[0] = static_cast<u64>(digit);
          SubN<N>(k.v, k.v, c.v);
        } else {
          c.v[0] = static_cast<u64>(-digit);
          AddN<N>(k.v, k.v, c.v);
        }
      }
      d[len++] = static_cast<int8_t>(digit);
      for (size_t i = 0; i + 1 < N; ++i) k.v[i] = (k.v[i] >> 1) | (k.v[i + 1] << 63);
      k.v[N - 1] >>= 1;
    }
    return len;
  }

  // The odd multiples 1, 3, ..., 2^(kGW-1) - 1 of G, affine, built at first use.
  static constexpr unsigned kGW = C::kVerifyWindow;
  static constexpr size_t kGOdd = size_t{1} << (kGW - 2);
  static const Aff* OddBaseTable() noexcept {
    alignas(64) static Aff table[kGOdd];
    static std::once_flag once;
    std::call_once(once, [] {
      static Pt mult[kGOdd];
      static Fe pre[kGOdd];
      const Pt g{kGx, kGy, F::kOne};
      Pt g2;
      Dbl(g2, g);
      mult[0] = g;
      for (size_t j = 1; j < kGOdd; ++j) Add(mult[j], mult[j - 1], g2);
      ToAffineBatch(table, mult, kGOdd, pre);  // projective: x = X / Z, y = Y / Z as well
    });
    return table;
  }

  // u1 G + u2 p (Straus): one doubling chain over both width-w NAFs, G's digits from the
  // static affine table, p's from P, 3P, .., 15P made here. Public scalars only.
  // The result stays Jacobian (Z = 0 at infinity).
  static void DoubleMulJacobianVartime(Pt& acc, const Fe& u1, const Fe& u2, const Pt& p) noexcept {
    constexpr unsigned kPW = 5;
    constexpr size_t kPOdd = size_t{1} << (kPW - 2);
    int8_t d1[64 * N + 1], d2[64 * N + 1];
    const size_t l1 = NafVartime(d1, u1, kGW), l2 = NafVartime(d2, u2, kPW);
    const Aff* gt = OddBaseTable();
    Pt pt[kPOdd], p2;
    pt[0] = p;
    DblJacobianVartime(p2, p);
    for (size_t j = 1; j < kPOdd; ++j) AddJacobianVartime(pt[j], pt[j - 1], p2);
    acc = Infinity();
    for (size_t i = l1 > l2 ? l1 : l2; i-- > 0;) {
      if (!IsInfVartime(acc)) DblJacobianVartime(acc, acc);
      if (i < l1 && d1[i]) {
        Aff q = gt[(d1[i] < 0 ? -d1[i] : d1[i]) / 2];
        if (d1[i] < 0) F::Neg(q.y, q.y);
        AddMixedJacobianVartime(acc, acc, q);
      }
      if (i < l2 && d2[i]) {
        Pt q = pt[(d2[i] < 0 ? -d2[i] : d2[i]) / 2];
        if (d2[i] < 0) F::Neg(q.Y, q.Y);
        AddJacobianVartime(acc, acc, q);
      }
    }
  }

  static void DoubleMulVartime(Pt& r, const Fe& u1, const Fe& u2, const Pt& p) noexcept {
    Pt acc;
    DoubleMulJacobianVartime(acc, u1, u2, p);
    // Jacobian (X, Y, Z) to projective (X Z, Y, Z^3).
    Fe z2{};
    F::Sqr(z2, acc.Z);
    F::Mul(r.X, acc.X, acc.Z);
    r.Y = acc.Y;
    F::Mul(r.Z, z2, acc.Z);
  }

  // ---- coding ----
  // Affine octets of p (zeros for infinity); false at infinity. Z is inverted in
  // constant time.
  static bool Store(const Pt& p, uint8_t* outX, uint8_t* outY) noexcept {
    Fe zi{}, x{}, y{};
    F::Inv(zi, p.Z);
    F::Mul(x, p.X, zi);
    F::Mul(y, p.Y, zi);
    F::FromForm(x, x);
    F::FromForm(y, y);
    F::ToBytes(outX, kBytes, x);
    F::ToBytes(outY, kBytes, y);
    return !(CTDeclassify(F::IsZeroMask(p.Z)) & 1);
  }

  // rhs = x^3 - 3x + b (forms).
  static void Rhs(Fe& r, const Fe& x) noexcept {
    Fe t{}, x3{};
    F::Sqr(t, x);
    F::Mul(t, t, x);
    F::Add(x3, x, x);
    F::Add(x3, x3, x);
    F::Sub(t, t, x3);
    F::Add(r, t, kB);
  }

  static bool LoadPoint(Pt& r, const uint8_t* px, const uint8_t* py) noexcept {
    Fe x{}, y{};
    F::FromBytes(x, px, kBytes);
    F::FromBytes(y, py, kBytes);
    if (!F::IsReducedVartime(x) || !F::IsReducedVartime(y)) return false;
    F::ToForm(x, x);
    F::ToForm(y, y);
    Fe l{}, rr{};
    F::Sqr(l, y);
    Rhs(rr, x);
    if (!F::EqualVartime(l, rr)) return false;
    r = Pt{x, y, F::kOne};
    return true;
  }

  // ---- square roots (public data) ----
  static constexpr Fe Shr(const Fe& a, unsigned s) noexcept {
    Fe r{};
    for (size_t i = 0; i < N; ++i) {
      const size_t w = i + s / 64;
      if (w >= N) break;
      r.v[i] = a.v[w] >> (s % 64);
      if (s % 64 && w + 1 < N) r.v[i] |= a.v[w + 1] << (64 - s % 64);
    }
    return r;
  }
  static constexpr unsigned TwoAdicity() noexcept {
    const Fe e = F::PMinus(1);
    unsigned s = 0;
    while (!((e.v[s / 64] >> (s % 64)) & 1)) ++s;
    return s;
  }
  static constexpr unsigned kS = TwoAdicity();
  static constexpr Fe kQ = Shr(F::PMinus(1), kS);  // p - 1 = 2^s q
  static constexpr Fe AddOne(const Fe& a) noexcept {
    Fe r{}, one{};
    one.v[0] = 1;
    AddN<N>(r.v, a.v, one.v);
    return r;
  }

  static bool SqrtVartime(Fe& r, const Fe& a) noexcept {
    if constexpr (kS == 1) {
      F::PowPublic(r, a, Shr(AddOne(F::P), 2));  // (p + 1) / 4
    } else {
      // Tonelli-Shanks over a fixed non-residue.
      static const Fe z = [] {
        Fe c{}, e = Shr(F::PMinus(1), 1), mone{};
        F::Neg(mone, F::kOne);
        for (u64 i = 2;; ++i) {
          Fe t{}, pl{};
          pl.v[0] = i;
          F::ToForm(c, pl);
          F::PowPublic(t, c, e);
          if (F::EqualVartime(t, mone)) return c;
        }
      }();
      unsigned m = kS;
      Fe c{}, t{}, x{};
      F::PowPublic(c, z, kQ);
      F::PowPublic(t, a, kQ);
      F::PowPublic(x, a, Shr(AddOne(kQ), 1));
      while (!F::EqualVartime(t, F::kOne) && !F::IsZeroMask(t)) {
        unsigned i = 0;
        Fe u = t;
        while (!F::EqualVartime(u, F::kOne)) {
          F::Sqr(u, u);
          if (++i == m) return false;
        }
        Fe b = c;
        for (unsigned j = 0; j + i + 1 < m; ++j) F::Sqr(b, b);
        m = i;
        F::Sqr(c, b);
        F::Mul(t, t, c);
        F::Mul(x, x, b);
      }
      r = x;
    }
    Fe chk{};
    F::Sqr(chk, r);
    return F::EqualVartime(chk, a);
  }

  // ---- the interface ----
  static bool ScalarMulBase(const uint8_t* k, size_t len, uint8_t* outX, uint8_t* outY) noexcept {
    Fe s{};
    LoadScalar(s, k, len);
    Pt r;
    MulBase(r, s);
    SecureZero(&s, sizeof s);
    return Store(r, outX, outY);
  }
  static bool ScalarMul(const uint8_t* k, size_t len, const uint8_t* px, const uint8_t* py, uint8_t* outX,
                        uint8_t* outY) noexcept {
    Pt p;
    if (!LoadPoint(p, px, py)) {
      SecureZero(outX, kBytes);
      SecureZero(outY, kBytes);
      return false;
    }
    Fe s{};
    LoadScalar(s, k, len);
    Pt r;
    MulPoint(r, s, p);
    SecureZero(&s, sizeof s);
    return Store(r, outX, outY);
  }
  static bool DoubleScalarMulVartime(const uint8_t* u1, size_t l1, const uint8_t* u2, size_t l2,
                                     const uint8_t* px, const uint8_t* py, uint8_t* outX,
                                     uint8_t* outY) noexcept {
    Pt p;
    if (!LoadPoint(p, px, py)) {
      SecureZero(outX, kBytes);
      SecureZero(outY, kBytes);
      return false;
    }
    Fe s1{}, s2{};
    LoadScalar(s1, u1, l1);
    LoadScalar(s2, u2, l2);
    Pt a;
    DoubleMulVartime(a, s1, s2, p);
    return Store(a, outX, outY);
  }
  // Whether the affine x of u1 G + u2 P is r modulo n (r < n, kBytes octets), checked on
  // the Jacobian result: x = r or r + n (x < p < 2n) exactly when X = x' Z^2, so no
  // inversion. False at infinity and for r >= n. Public inputs only.
  static bool DoubleScalarMulMatchXVartime(const uint8_t* u1, size_t l1, const uint8_t* u2, size_t l2,
                                           const uint8_t* px, const uint8_t* py, const uint8_t* aR) noexcept {
    Pt p;
    if (!LoadPoint(p, px, py)) return false;
    Fe x{}, t{};
    F::FromBytes(x, aR, kBytes);
    if (!SubN<N>(t.v, x.v, kOrder.v)) return false;  // no borrow: r >= n
    Fe s1{}, s2{};
    LoadScalar(s1, u1, l1);
    LoadScalar(s2, u2, l2);
    Pt a;
    DoubleMulJacobianVartime(a, s1, s2, p);
    if (IsInfVartime(a)) return false;
    Fe z2{}, c{};
    F::Sqr(z2, a.Z);
    for (int pass = 0;; ++pass) {
      F::ToForm(t, x);
      F::Mul(c, t, z2);
      if (F::EqualVartime(c, a.X)) return true;
      if (pass) return false;
      if (AddN<N>(t.v, x.v, kOrder.v) || !F::IsReducedVartime(t)) return false;  // r + n >= p
      x = t;
    }
  }
  static bool IsOnCurveVartime(const uint8_t* px, const uint8_t* py) noexcept {
    Pt p;
    return LoadPoint(p, px, py);
  }
  static bool DecompressVartime(const uint8_t* px, unsigned aYOdd, uint8_t* outY) noexcept {
    Fe x{};
    F::FromBytes(x, px, kBytes);
    if (!F::IsReducedVartime(x)) return false;
    F::ToForm(x, x);
    Fe rhs{}, y{};
    Rhs(rhs, x);
    if (!SqrtVartime(y, rhs)) return false;
    Fe plain{};
    F::FromForm(plain, y);
    if ((plain.v[0] & 1) != (aYOdd & 1)) {
      if (F::IsZeroMask(y)) return false;
      F::Neg(y, y);
      F::FromForm(plain, y);
    }
    F::ToBytes(outY, kBytes, plain);
    return true;
  }
  static void ModMul(const u64* a, const u64* b, u64* r) noexcept {
    u64 t[2 * N];
    S::MulWide(t, a, b);
    Fe o{};
    S::ReduceWide(o, t);
    for (size_t i = 0; i < N; ++i) r[i] = o.v[i];
  }
  static void ModReduce(const u64* in, u64* out) noexcept {
    Fe o{};
    S::ReduceWide(o, in);
    for (size_t i = 0; i < N; ++i) out[i] = o.v[i];
  }
};

// The operations of one curve, as the dispatcher calls them.
struct tBackend {
  size_t fBytes, fUnits;
  bool (*fScalarMulBase)(const uint8_t*, size_t, uint8_t*, uint8_t*) noexcept;
  bool (*fScalarMul)(const uint8_t*, size_t, const uint8_t*, const uint8_t*, uint8_t*, uint8_t*) noexcept;
  bool (*fDoubleScalarMulVartime)(const uint8_t*, size_t, const uint8_t*, size_t, const uint8_t*,
                                  const uint8_t*, uint8_t*, uint8_t*) noexcept;
  // Null where the backend has none (the caller then converts the double multiplication).
  bool (*fDoubleScalarMulMatchXVartime)(const uint8_t*, size_t, const uint8_t*, size_t, const uint8_t*,
                                        const uint8_t*, const uint8_t*) noexcept;
  bool (*fIsOnCurveVartime)(const uint8_t*, const uint8_t*) noexcept;
  bool (*fDecompressVartime)(const uint8_t*, unsigned, uint8_t*) noexcept;
  void (*fModMul)(const u64*, const u64*, u64*) noexcept;
  void (*fModReduce)(const u64*, u64*) noexcept;
};

template <class C>
constexpr tBackend MakeBackend() noexcept {
  using I = tCurveImpl<C>;
  return {C::kBytes,          C::N,
          &I::ScalarMulBase,  &I::ScalarMul,
          &I::DoubleScalarMulVartime, &I::DoubleScalarMulMatchXVartime,
          &I::IsOnCurveVartime,
          &I::DecompressVartime, &I::ModMul,
          &I::ModReduce};
}

// The curves: index into the published domain table, sizes and the k G window.
template <size_t kIndex, size_t kN, size_t kFieldBytes, unsigned kPBits, unsigned kNBits, bool kMers,
          unsigned kBaseW, bool kAdxPath = false, unsigned kVerifyW = 8>
struct tCurveDef {
  // The NAF width of u1 in u1 G + u2 P, over a static table of 2^(w-2) odd multiples of G.
  static constexpr unsigned kVerifyWindow = kVerifyW;
  // MULX, ADCX and ADOX in the field product: chosen at run time where the processor has them.
  static constexpr bool kAdx = kAdxPath;
  static constexpr size_t N = kN;
  static constexpr size_t kBytes = kFieldBytes;
  static constexpr unsigned kBits = kPBits;
  static constexpr unsigned kOrderBits = kNBits;
  static constexpr bool kMersenne = kMers;
  static constexpr unsigned kBaseWindow = kBaseW;
  static constexpr const ec::tNamedPrimeCurve& Def() noexcept { return ec::kNISTPrimeCurves[kIndex]; }
};

using tP192 = tCurveDef<0, 3, 24, 192, 192, false, 5>;
using tP224 = tCurveDef<1, 4, 28, 224, 224, false, 5>;
using tP256 = tCurveDef<2, 4, 32, 256, 256, false, 5>;
using tP384 = tCurveDef<3, 6, 48, 384, 384, false, 5>;
using tP521 = tCurveDef<4, 9, 66, 521, 521, true, 6>;

using tP192Adx = tCurveDef<0, 3, 24, 192, 192, false, 5, true>;
using tP224Adx = tCurveDef<1, 4, 28, 224, 224, false, 5, true>;
using tP256Adx = tCurveDef<2, 4, 32, 256, 256, false, 7, true>;
using tP384Adx = tCurveDef<3, 6, 48, 384, 384, false, 5, true>;

extern const tBackend kBackendP192, kBackendP224, kBackendP256, kBackendP384, kBackendP521;
// The same curves over the MULX/ADX field product (x86-64 only).
extern const tBackend kBackendP192Adx, kBackendP224Adx, kBackendP256Adx, kBackendP384Adx;
// P-521 with k P on AVX-512 IFMA (vqECFixedP521Ifma.cpp; the portable backend elsewhere).
extern const tBackend kBackendP521Ifma;
// P-384 with u1 G + u2 P (verification) and k P on AVX-512 IFMA (vqECFixedP384Ifma.cpp), the rest
// from the portable or the MULX/ADX backend; the portable backend on other processors.
extern const tBackend kBackendP384Ifma, kBackendP384AdxIfma;
// P-384's IFMA field on eight 48-bit limbs (a test hook): op 0 a b (limbs below 2^52),
// 1 a^2 (below 2^51), 2 a + b, 3 a - b (below 2^60); results in limbs below 2^49 + 2^46 + 2^33.
// False without IFMA.
bool P384IfmaFieldOp(int aOp, const uint64_t* a, const uint64_t* b, uint64_t* r) noexcept;

}  // namespace vq::ecfixed::detail
