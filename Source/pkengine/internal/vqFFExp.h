// Exponentiation in the residue groups of the finite-field provider: the Montgomery
// constants of a modulus and the tables of a fixed base kept for the few groups in use, a
// constant-time comb for powers of the generator, and the variable-time products of two
// powers that signature verification needs.
#pragma once

#include <memory>
#include <vector>

#include "Veldrin.DSI.ArithTypes.h"

namespace vq::ff {

// The powers g^(sum of bits(j, i) 2^(i d)) for j < 2^teeth, in Montgomery form, for
// exponents of at most teeth * d bits; with the modulus' constants.
struct tFixedBase;

// The table of the base g modulo an odd p > 2 for exponents of up to aExpBits bits, made
// once and kept for the last few (p, g, aExpBits); nil for an even p or g outside [2, p).
std::shared_ptr<const tFixedBase> FixedBase(const DSI& aP, const DSI& aG, unsigned aExpBits);
// The same for a base met before (a static peer's value): nil the first time the base is
// seen, its table from the second on; kept apart from the generators' tables.
std::shared_ptr<const tFixedBase> RepeatedBase(const DSI& aP, const DSI& aY, unsigned aExpBits);
// The table's exponent length.
unsigned FixedBaseBits(const tFixedBase& aBase) noexcept;

// g^e mod p for 0 <= e < 2^FixedBaseBits: a fixed number of products, every table entry
// read at each step, so time and addresses do not depend on e.
DSI FixedBaseExpSecret(const tFixedBase& aBase, const DSI& aE);

// y^e mod p for an odd p, y < p and e < 2^aExpBits scanned over aExpBits bits (the engine's
// fixed window), with the modulus' constants kept as above.
DSI ExpSecret(const DSI& aY, const DSI& aE, const DSI& aP, unsigned aExpBits);

// g^a y^b mod p for public a, b >= 0 (bases above p are reduced first): one chain of
// squarings with sliding windows for both, g's odd powers kept per (p, g) (variable time:
// every input is public).
DSI DoubleExpVartime(const DSI& aG, const DSI& aA, const DSI& aY, const DSI& aB, const DSI& aP);

// 0 < y < p and y^q mod p = 1 for public y, p and q (variable time; for a safe prime
// p = 2 q + 1 the Legendre symbol); the answers for the last few (p, q, y) are kept, so a
// static peer's value is tested once.
bool IsSubgroupElementVartime(const DSI& aY, const DSI& aP, const DSI& aQ);

}  // namespace vq::ff
