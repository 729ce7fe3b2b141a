// Fixed-window exponentiation over 52-bit limbs with the AVX-512 IFMA multiply-adds, for
// the moduli of the RSA primes (16, 24 and 32 units: 1024, 1536 and 2048 bits). Two
// exponentiations can run interleaved, as the two halves of a CRT do: their dependency
// chains overlap. Time and memory accesses depend on the lengths only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vqMont.h"

namespace vq::mont52 {

using limbs::tUnit;

// Whether the processor has the multiply-adds and a modulus of n units has a kernel.
bool Available(size_t n) noexcept;

struct tJob {
  const mont::tCtx* c;  // the 64-bit context over m (n units, odd)
  unsigned mb;          // bits of m
  const tUnit* xm;      // x R mod m, R = 2^(64 n): the base in 64-bit Montgomery form
  const tUnit* e;       // exponent units, scanned over eb bits
  size_t ne;
  tUnit* r;             // x^e mod m, n units, fully reduced
};

// Runs aCount (1 or 2) jobs over moduli of the same n units with exponents of eb > 0 bits;
// requires Available(n).
void Exp(const tJob* aJobs, size_t aCount, unsigned eb);

// For the tests of the carry propagation: the 64-bit lanes of a modulus of n units, and
// their normalisation in place (each lane below 2^61, the value below 2^(52 limbs));
// requires Available(n).
size_t LaneCount(size_t n) noexcept;
void NormaliseForTest(uint64_t* aLanes, size_t n) noexcept;

}  // namespace vq::mont52
