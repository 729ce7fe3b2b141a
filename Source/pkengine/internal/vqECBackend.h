// The hook between the named curve classes and the fixed-size backends of the NIST
// primes. Every routine answers "not available" for an id without a backend, and the
// callers fall back to the generic arithmetic. Ids are the order P-192, P-224, P-256,
// P-384, P-521 (0 .. 4).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vq::ecb {

inline constexpr int kNoBackend = -1;

// 64-bit units of a field element of the curve, 0 without a backend.
size_t FieldUnits(int aId) noexcept;

// out = in mod p for in of 2 FieldUnits units; false without a backend.
bool ModReduce(int aId, const uint64_t* aIn2n, uint64_t* aOut) noexcept;
// r = a b mod p for a, b of FieldUnits units; false without a backend.
bool ModMul(int aId, const uint64_t* a, const uint64_t* b, uint64_t* r) noexcept;

// The results of the scalar multiplications: coordinates written, the point at infinity,
// or no backend (the caller computes the result itself).
enum tMulResult { mrPoint, mrInfinity, mrUnavailable };

// k P for the affine point (px, py) on the curve (aIsG: P is the curve's generator, for
// which a precomputed table may serve). Big-endian octets, coordinates of the curve's
// coordinate length; the time depends on aLen, never on the scalar's value.
tMulResult ScalarMul(int aId, const uint8_t* aK, size_t aLen, const uint8_t* px, const uint8_t* py, bool aIsG,
                     uint8_t* outX, uint8_t* outY);
// y for x (public) with the low bit aOdd, verified; mrInfinity stands for "no such y".
tMulResult DecompressVartime(int aId, const uint8_t* px, bool aOdd, uint8_t* outY);
// u1 G + u2 P, public inputs.
tMulResult DoubleScalarMulVartime(int aId, const uint8_t* u1, size_t u1Len, const uint8_t* u2, size_t u2Len,
                                  const uint8_t* px, const uint8_t* py, uint8_t* outX, uint8_t* outY);
// Whether the affine x of u1 G + u2 P is r mod n (r: coordinate-length octets, below n),
// without leaving Jacobian coordinates: mrPoint yes, mrInfinity no (also at infinity),
// mrUnavailable when the caller must compute the point itself. Public inputs.
tMulResult DoubleScalarMulMatchXVartime(int aId, const uint8_t* u1, size_t u1Len, const uint8_t* u2, size_t u2Len,
                                        const uint8_t* px, const uint8_t* py, const uint8_t* aR);

// Switches the backends off and on (tests compare both paths); on by default.
void SetBackendsEnabled(bool aEnabled) noexcept;
bool BackendsEnabled() noexcept;

}  // namespace vq::ecb
