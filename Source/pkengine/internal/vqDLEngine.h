// What the engine's scheme methods share: the group of a key as the integer-level
// schemes see it, and the tests of elements that every scheme applies.
#pragma once

#include "Veldrin.DSI.DiscreteLog.h"
#include "vqDLSchemes.h"

namespace vq::dl {

// The signature view of parameters P (and the public element W, when verifying) through
// the engine's own elements and key generation.
tSignGroup SignGroupOf(tDSIDLArith& aEngine, const IPtr<iDiscreteLogField>& aParams, const GE& aW);

// True for the neutral element: the point at infinity of a curve, 1 of a residue group.
bool IsIdentity(const GE& aElement);
// z >= 2, decided without branching on z's limbs (it is a shared secret).
bool AtLeastTwo(const DSI& a);
// True when the element is a curve point (the EC provider's), False for residues.
bool IsCurvePoint(const GE& aElement);

// u E over P; nil when the result is the identity or the provider gives none.
GE Multiple(const GE& aElement, const DSI& aU, const IPtr<iDiscreteLogField>& aParams);
// FE2I of u E; nil for the identity (a shared element that is the identity is refused).
// A secret u below the order goes through the engine's fixed-length multiplication; the
// cofactor forms' longer products through the element's own.
DSI SharedValue(tDSIDLArith& aEngine, const GE& aElement, const DSI& aU, const IPtr<iDiscreteLogField>& aParams,
                bool aWithinOrder = true);

}  // namespace vq::dl
