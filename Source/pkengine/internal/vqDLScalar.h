// Arithmetic modulo an odd group order n on fixed-length units, for the secret scalars of
// the discrete-log schemes (one-time keys, their inverses, private scalars). Every routine
// takes time and touches memory as a function of the length of n only.
#pragma once

#include <vector>

#include "Veldrin.DSI.ArithTypes.h"
#include "vqLimbs.h"
#include "vqMont.h"

namespace vq::dl {

using limbs::tUnit;

class tModN {
 public:
  // n odd and at least 3, else Exception "Invalid group order".
  explicit tModN(const DSI& aN);
  ~tModN();
  tModN(const tModN&) = delete;
  tModN& operator=(const tModN&) = delete;

  size_t Units() const noexcept { return fUnits; }
  unsigned Bits() const noexcept { return fBits; }

  // A residue of size Units(), zeroed.
  std::vector<uint64_t> New() const { return std::vector<uint64_t>(fUnits); }
  // a mod n for any non-negative a of at most 64 Units() bits; a longer a is reduced by the
  // integer engine first (only public values are that long).
  void Load(tUnit* aOut, const DSI& a) const;
  // The residue as a new global integer.
  DSI Store(const tUnit* a) const;

  void Add(tUnit* r, const tUnit* a, const tUnit* b) const;
  void Sub(tUnit* r, const tUnit* a, const tUnit* b) const;
  void Mul(tUnit* r, const tUnit* a, const tUnit* b) const;
  // a^(n-2): the inverse of a non-zero a for a prime n; 0 for 0.
  void Inv(tUnit* r, const tUnit* a) const;
  // The same result from a random b: the inverse of a b by the variable-time Euclid, times
  // b. Nothing of a shows (a b is uniform whatever a is) and it is several times faster.
  void InvBlinded(tUnit* r, const tUnit* a) const;
  // The inverse of a public a by the binary Euclid (variable time); False when a has none.
  bool InvVartime(tUnit* r, const tUnit* a) const;
  // All-ones when a is 0.
  uint64_t IsZeroMask(const tUnit* a) const noexcept { return limbs::IsZeroMask(a, fUnits); }

 private:
  void MontMul(tUnit* r, const tUnit* a, const tUnit* b) const;
  size_t fUnits = 0;
  unsigned fBits = 0;
  std::vector<uint64_t> fN, fR2, fOne, fT, fD;
  mutable mont::tCtx fCtx;
};

}  // namespace vq::dl
