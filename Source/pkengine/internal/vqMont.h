// Montgomery arithmetic over 64-bit units for an odd modulus of n units, R = 2^(64 n).
// Every routine takes time and touches memory as a function of n only.
#pragma once

#include "vqLimbs.h"

namespace vq::mont {

using limbs::tUnit;

// -m^(-1) mod 2^64 for an odd m0 (Newton's iteration doubles the valid bits).
inline uint64_t NegInv64(uint64_t m0) noexcept {
  uint64_t x = m0;  // correct to 3 bits for an odd m0
  for (int i = 0; i < 5; ++i) x *= 2 - m0 * x;
  return 0 - x;
}

struct tCtx {
  size_t n = 0;
  const tUnit* m = nullptr;
  uint64_t minv = 0;
  tUnit* t = nullptr;  // 2n + 1 units of product
  tUnit* d = nullptr;  // n units for the final subtraction
};

// Sets up c over m (n units, odd, top unit non-zero) with scratch from aFrame.
inline void Init(tCtx& c, const tUnit* m, size_t n, limbs::tScratchFrame& aFrame) {
  c.n = n;
  c.m = m;
  c.minv = NegInv64(m[0]);
  c.t = aFrame.Take(2 * n + 1);
  c.d = aFrame.Take(n);
}

// r = t R^(-1) mod m for t < m R held in c.t (2n units); r may be anything of n units.
inline void Redc(const tCtx& c, tUnit* r) noexcept {
  const size_t n = c.n;
  tUnit* t = c.t;
  unsigned long long top = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t q = t[i] * c.minv;
    const uint64_t cy = limbs::MulAdd1(t + i, c.m, n, q);
    unsigned long long s;
    top = limbs::AddC(t[i + n], cy, top, &s);
    t[i + n] = s;
  }
  // t[n..2n) + top * R < 2m: subtract m once unless that borrows past top.
  const uint64_t borrow = limbs::Sub(c.d, t + n, c.m, n);
  const uint64_t keep = CTBitMask64((top | (borrow ^ 1)) & 1);
  limbs::CondCopy(keep, t + n, c.d, n);
  for (size_t i = 0; i < n; ++i) r[i] = t[n + i];
}

// r = a b R^(-1) mod m; a squaring when a and b are the same units. r may alias a or b.
inline void Mul(const tCtx& c, tUnit* r, const tUnit* a, const tUnit* b) {
  if (a == b) limbs::Sqr(c.t, a, c.n);
  else limbs::Mul(c.t, a, c.n, b, c.n);
  c.t[2 * c.n] = 0;
  Redc(c, r);
}

// r = 2^aExp mod m for aExp >= bits(m) - 1, by doubling with a masked subtraction from
// 2^(bits(m) - 1): the steps depend on the bit length of m only.
inline void PowerOfTwo(const tCtx& c, tUnit* r, unsigned aModBits, size_t aExp) noexcept {
  const size_t n = c.n;
  for (size_t i = 0; i < n; ++i) r[i] = 0;
  r[(aModBits - 1) / 64] = uint64_t{1} << ((aModBits - 1) % 64);
  for (size_t k = aModBits - 1; k < aExp; ++k) {
    const uint64_t out = limbs::ShlBits(r, r, n, 1);
    const uint64_t borrow = limbs::Sub(c.d, r, c.m, n);
    limbs::CondCopy(CTBitMask64((out | (borrow ^ 1)) & 1), r, c.d, n);
  }
}

// out = table[aIndex] reading every entry (aCount entries of n units).
inline void Gather(tUnit* out, const tUnit* aTable, size_t aCount, size_t n, uint64_t aIndex) noexcept {
  for (size_t i = 0; i < n; ++i) out[i] = 0;
  for (size_t j = 0; j < aCount; ++j) {
    const uint64_t mask = CTIsZeroMask64(static_cast<uint64_t>(j) ^ aIndex);
    const tUnit* e = aTable + j * n;
    for (size_t i = 0; i < n; ++i) out[i] |= e[i] & mask;
  }
}

}  // namespace vq::mont
