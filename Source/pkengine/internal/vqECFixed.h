// Fixed-size backends of the NIST prime curves P-192, P-224, P-256, P-384 and P-521
// (a = -3, cofactor 1): field arithmetic in 3, 4, 4, 6 and 9 64-bit units (P-521's points
// in nine 58-bit limbs), Jacobian and complete projective point formulas, and the scalar
// multiplications the curve classes run. Nothing here allocates.
//
// Conventions of every routine below:
// - Coordinates are big-endian octets of exactly FieldBytes(curve) octets (24, 28, 32, 48
//   and 66), each below p. Outputs are written the same way.
// - Scalars are big-endian octets of any length (leading zeros allowed, length 0 is the
//   scalar 0); they are taken modulo the group order n. The time taken depends on the
//   scalar's length in octets, never on its value.
// - A result at the point at infinity answers false, with the outputs zeroed.
// - An input point that is not on the curve (or has a coordinate >= p) answers false.
// - Field units are least significant first.
// Routines ending in Vartime may take time that depends on their (public) inputs; the
// others take time and touch memory as a function of the curve and the lengths only.
// P-192, P-224, P-256 and P-384 use MULX/ADX field code where the processor has it (chosen
// per call from CpuFeatures(), so ForcePortable switches it off); results are identical.
// P-521's k P, k G and u1 G + u2 P, and P-384's k P and u1 G + u2 P (with the x check of
// verification), run on AVX-512 IFMA where the processor has it (the same choice;
// MaskCpuFeatures with AVX512IFMA switches only that off).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vq::ecfixed {

enum class tCurveId : uint8_t { P192, P224, P256, P384, P521 };

// The curve of that name ("P-256") or object identifier ("1.2.840.10045.3.1.7"); false
// when it has no fixed backend.
bool FindCurve(const char* aNameOrOID, tCurveId& aOut) noexcept;

// Octets of one coordinate, and 64-bit units of one field element.
size_t FieldBytes(tCurveId) noexcept;
size_t FieldUnits(tCurveId) noexcept;

// (outX, outY) = k G, over a static table of affine multiples built at first use (thread-
// safe; a few milliseconds; 30 KB for P-192 up to 400 KB for P-521, per field path; P-521's
// IFMA path converts it to a second one of 530 KB).
bool ScalarMulBase(tCurveId, const uint8_t* aScalar, size_t aLen, uint8_t* outX, uint8_t* outY);

// (outX, outY) = k P for the affine point (px, py).
bool ScalarMul(tCurveId, const uint8_t* aScalar, size_t aLen, const uint8_t* px, const uint8_t* py,
               uint8_t* outX, uint8_t* outY);

// (outX, outY) = u1 G + u2 P, for verification: u1, u2 and P are public. Variable time
// (interleaved NAFs over Jacobian formulas that branch on their inputs; G's odd multiples
// from a second static table of 64 entries built at first use): never pass a secret scalar.
bool DoubleScalarMulVartime(tCurveId, const uint8_t* u1, size_t u1Len, const uint8_t* u2, size_t u2Len,
                            const uint8_t* px, const uint8_t* py, uint8_t* outX, uint8_t* outY);

// Whether the affine x of u1 G + u2 P is r modulo n, for r of FieldBytes octets below n
// (ECDSA verification), checked on the Jacobian result without an inversion: 1 yes, 0 no
// (also at infinity, for r >= n and for a P not on the curve), -1 when the curve's path has
// no such check (call DoubleScalarMulVartime). Public inputs, variable time.
int DoubleScalarMulMatchXVartime(tCurveId, const uint8_t* u1, size_t u1Len, const uint8_t* u2, size_t u2Len,
                                 const uint8_t* px, const uint8_t* py, const uint8_t* aR);

// Whether (px, py) is on the curve, both coordinates below p.
bool IsOnCurveVartime(tCurveId, const uint8_t* px, const uint8_t* py);

// y for x with y^2 = x^3 - 3x + b and y's low bit equal to aYOdd (0 or 1); false when x
// >= p, x^3 - 3x + b has no square root, or y = 0 is asked odd. The root is verified.
bool DecompressVartime(tCurveId, const uint8_t* px, unsigned aYOdd, uint8_t* outY);

// r = a b mod p, for a and b of FieldUnits units each (any values below 2^(64 units));
// r is below p and may alias a or b.
void ModMul(tCurveId, const uint64_t* a, const uint64_t* b, uint64_t* r) noexcept;

// out = in mod p for in of 2 FieldUnits units (any value); out is FieldUnits units below p.
void ModReduce(tCurveId, const uint64_t* in2n, uint64_t* out) noexcept;

}  // namespace vq::ecfixed
