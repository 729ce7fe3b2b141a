// Fixed-length arithmetic on y^2 = x^3 + a x + b over GF(p), p an odd prime of at most
// kMaxUnits 64-bit units, for any curve (user-defined ones included). Coordinates are
// held in Montgomery form inside; every routine except those ending in Vartime takes
// time and touches memory as a function of the unit count and the scalar length only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vqLimbs.h"

namespace vq::ec {

using limbs::tUnit;

inline constexpr size_t kMaxUnits = 9;

// The domain of one curve: p, a and b as n units each, least significant first.
class tCurve {
 public:
  // False when n is out of range, p is even or has a zero top unit, or a, b >= p.
  bool Init(const tUnit* p, const tUnit* a, const tUnit* b, size_t n) noexcept;
  size_t Units() const noexcept { return fN; }
  const tUnit* P() const noexcept { return fP; }

  // Affine x, y below p on the curve (public inputs).
  bool IsOnCurveVartime(const tUnit* x, const tUnit* y) const;

  // (rx, ry) = k (x, y) for an affine point; k is kn units whose low kBits bits are
  // scanned, all of them, by a regular ladder with masked special cases. Answers an
  // all-ones mask when the result is the point at infinity, which is written (0, 0).
  uint64_t MulFixed(tUnit* rx, tUnit* ry, const tUnit* x, const tUnit* y, const tUnit* k, size_t kn,
                    unsigned kBits) const;

  // (rx, ry) = (x1, y1) + (x2, y2), each input given as affine or, with its infinity
  // mask set, as the point at infinity. Same answer as MulFixed.
  uint64_t Add(tUnit* rx, tUnit* ry, const tUnit* x1, const tUnit* y1, uint64_t inf1, const tUnit* x2,
               const tUnit* y2, uint64_t inf2) const;

  // Octets of one coordinate: (bits(p) + 7) / 8.
  size_t CoordBytes() const noexcept { return (fPBits + 7) / 8; }
  // SEC 1 form of an affine point: 04 x y, or 02/03 x when compressed; writes
  // 1 + 2 CoordBytes() or 1 + CoordBytes() octets and answers the count.
  size_t EncodePoint(uint8_t* aOut, const tUnit* x, const tUnit* y, bool aCompressed) const noexcept;
  // Reads 04, 02 or 03 forms (octets past the form are not read); false for other tags,
  // short input, coordinates >= p, a point off the curve or an x with no square root.
  bool DecodePointVartime(const uint8_t* aIn, size_t aLen, tUnit* x, tUnit* y) const;

 private:
  void Rhs(tUnit* r, const tUnit* x) const;  // x^3 + a x + b, plain form
  size_t fN = 0;
  unsigned fPBits = 0;
  tUnit fP[kMaxUnits] = {};
  tUnit fA[kMaxUnits] = {};  // Montgomery forms
  tUnit fB[kMaxUnits] = {};
  tUnit fR2[kMaxUnits] = {};  // R^2 mod p
  tUnit fOne[kMaxUnits] = {};  // R mod p
};

}  // namespace vq::ec
