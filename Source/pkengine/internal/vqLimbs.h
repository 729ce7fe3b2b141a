// Fixed-length kernels over 64-bit units, least significant first. Every routine here
// takes time and touches memory as a function of its lengths only, never of the values;
// the routines whose name ends in Vartime are the exceptions.
#pragma once

#include <cstddef>
#include <cstdint>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "ct.h"

namespace vq::limbs {

// The integers' limbs are written as 32-bit words and read as 64-bit units: the same
// bytes on little-endian, so the unit type may alias them.
typedef uint64_t __attribute__((may_alias)) tUnit;
typedef uint32_t __attribute__((may_alias)) tLimb;
using u128 = unsigned __int128;


// Add and subtract with carry: *s = a + b + c (c 0 or 1), answering the carry out.
inline unsigned long long AddC(unsigned long long a, unsigned long long b, unsigned long long c,
                               unsigned long long* s) noexcept {
#if defined(__x86_64__)
  return _addcarry_u64(static_cast<unsigned char>(c), a, b, s);
#else
  const u128 t = static_cast<u128>(a) + b + c;
  *s = static_cast<uint64_t>(t);
  return static_cast<uint64_t>(t >> 64);
#endif
}
inline unsigned long long SubC(unsigned long long a, unsigned long long b, unsigned long long c,
                               unsigned long long* s) noexcept {
#if defined(__x86_64__)
  return _subborrow_u64(static_cast<unsigned char>(c), a, b, s);
#else
  const u128 t = static_cast<u128>(a) - b - c;
  *s = static_cast<uint64_t>(t);
  return static_cast<uint64_t>(t >> 64) & 1;
#endif
}

// r = a + b over n units; answers the carry (0 or 1). r may be a or b.
inline uint64_t Add(tUnit* r, const tUnit* a, const tUnit* b, size_t n) noexcept {
  unsigned long long c = 0;
  for (size_t i = 0; i < n; ++i) {
    unsigned long long s;
    c = AddC(a[i], b[i], c, &s);
    r[i] = s;
  }
  return c;
}

// r = a - b over n units; answers the borrow (0 or 1). r may be a or b.
inline uint64_t Sub(tUnit* r, const tUnit* a, const tUnit* b, size_t n) noexcept {
  unsigned long long c = 0;
  for (size_t i = 0; i < n; ++i) {
    unsigned long long s;
    c = SubC(a[i], b[i], c, &s);
    r[i] = s;
  }
  return c;
}

// r = a + c over n units (c a single unit); answers the carry.
inline uint64_t AddUnit(tUnit* r, const tUnit* a, size_t n, uint64_t c) noexcept {
  unsigned long long carry = 0;
  for (size_t i = 0; i < n; ++i) {
    unsigned long long s;
    carry = AddC(a[i], i == 0 ? c : 0, carry, &s);
    r[i] = s;
  }
  return carry;
}

// r = a - c over n units; answers the borrow.
inline uint64_t SubUnit(tUnit* r, const tUnit* a, size_t n, uint64_t c) noexcept {
  unsigned long long borrow = 0;
  for (size_t i = 0; i < n; ++i) {
    unsigned long long s;
    borrow = SubC(a[i], i == 0 ? c : 0, borrow, &s);
    r[i] = s;
  }
  return borrow;
}

// Two's-complement negation of r over n units where aMask is all ones; unchanged where 0.
inline void CondNeg(uint64_t aMask, tUnit* r, size_t n) noexcept {
  aMask = CTValueBarrier(aMask);
  unsigned long long carry = aMask & 1;
  for (size_t i = 0; i < n; ++i) {
    unsigned long long s;
    carry = AddC(r[i] ^ aMask, 0, carry, &s);
    r[i] = s;
  }
}

// r = a where aMask is all ones; r unchanged where 0.
inline void CondCopy(uint64_t aMask, tUnit* r, const tUnit* a, size_t n) noexcept {
  aMask = CTValueBarrier(aMask);
  for (size_t i = 0; i < n; ++i) r[i] = r[i] ^ (aMask & (r[i] ^ a[i]));
}

// All ones when every unit is zero.
inline uint64_t IsZeroMask(const tUnit* a, size_t n) noexcept {
  uint64_t acc = 0;
  for (size_t i = 0; i < n; ++i) acc |= a[i];
  return CTIsZeroMask64(acc);
}

// -1, 0 or +1 for a against b, both n units, reading every unit.
inline int Cmp(const tUnit* a, const tUnit* b, size_t n) noexcept {
  uint64_t gt = 0, lt = 0;  // the decision of the highest differing unit so far
  for (size_t i = 0; i < n; ++i) {
    const uint64_t x = a[i], y = b[i];
    const uint64_t ne = ~CTIsZeroMask64(x ^ y);
    unsigned long long d;
    const uint64_t borrow = SubC(x, y, 0, &d);  // x < y
    const uint64_t isLt = CTBitMask64(borrow) & ne, isGt = ~CTBitMask64(borrow) & ne;
    lt = (lt & ~ne) | isLt;
    gt = (gt & ~ne) | isGt;
  }
  return static_cast<int>(gt & 1) - static_cast<int>(lt & 1);
}

// r[0..n) = a[0..n) * b; answers the high unit.
inline uint64_t Mul1(tUnit* r, const tUnit* a, size_t n, uint64_t b) noexcept {
  uint64_t c = 0;
  for (size_t i = 0; i < n; ++i) {
    const u128 t = static_cast<u128>(a[i]) * b + c;
    r[i] = static_cast<uint64_t>(t);
    c = static_cast<uint64_t>(t >> 64);
  }
  return c;
}

// r[0..n) += a[0..n) * b; answers the carry unit.
uint64_t MulAdd1(tUnit* r, const tUnit* a, size_t n, uint64_t b) noexcept;
// r[0..n) -= a[0..n) * b; answers the borrow unit.
uint64_t MulSub1(tUnit* r, const tUnit* a, size_t n, uint64_t b) noexcept;

// r[0..na+nb) = a * b; r must not overlap a or b. Uses the calling thread's scratch area
// for the larger sizes.
void Mul(tUnit* r, const tUnit* a, size_t na, const tUnit* b, size_t nb);
// r[0..2n) = a^2; r must not overlap a.
void Sqr(tUnit* r, const tUnit* a, size_t n);

// r = a << s (0 <= s < 64) over n units; answers the bits shifted out. r may be a.
inline uint64_t ShlBits(tUnit* r, const tUnit* a, size_t n, unsigned s) noexcept {
  if (s == 0) {  // the shift count is public
    for (size_t i = n; i-- > 0;) r[i] = a[i];
    return 0;
  }
  uint64_t out = n ? a[n - 1] >> (64 - s) : 0;
  for (size_t i = n; i-- > 1;) r[i] = (a[i] << s) | (a[i - 1] >> (64 - s));
  if (n) r[0] = a[0] << s;
  return out;
}

// r = a >> s (0 <= s < 64) over n units. r may be a.
inline void ShrBits(tUnit* r, const tUnit* a, size_t n, unsigned s) noexcept {
  if (s == 0) {
    for (size_t i = 0; i < n; ++i) r[i] = a[i];
    return;
  }
  for (size_t i = 0; i + 1 < n; ++i) r[i] = (a[i] >> s) | (a[i + 1] << (64 - s));
  if (n) r[n - 1] = a[n - 1] >> s;
}

// Number of significant units (value-dependent: public lengths only).
inline size_t SigUnitsVartime(const tUnit* a, size_t n) noexcept {
  while (n > 0 && a[n - 1] == 0) --n;
  return n;
}
inline unsigned BitLengthVartime(const tUnit* a, size_t n) noexcept {
  n = SigUnitsVartime(a, n);
  return n ? static_cast<unsigned>(64 * n - __builtin_clzll(a[n - 1])) : 0;
}

// Magnitude division: q[0..na-nb+1) = a div b, r[0..nb) = a mod b, for na >= nb >= 1 and
// b[nb-1] != 0. q may be null. Variable time in the values.
void DivModVartime(tUnit* q, tUnit* r, const tUnit* a, size_t na, const tUnit* b, size_t nb);

// ---------------------------------------------------------------------------------------
// Scratch: a per-thread stack of units for the temporaries of one operation. A frame
// hands out zeroed units and zeroes everything it handed out when it ends.

class tScratchFrame {
 public:
  tScratchFrame() noexcept;
  ~tScratchFrame();
  tScratchFrame(const tScratchFrame&) = delete;
  tScratchFrame& operator=(const tScratchFrame&) = delete;
  tUnit* Take(size_t aUnits);

 private:
  size_t fChunk, fUsed;
};

// Frees the calling thread's scratch area (wiped); the next frame builds it again.
void ReleaseScratch() noexcept;

}  // namespace vq::limbs
