// The signature operations of the engine: the overload families over the integer-level
// cores, with the key's parameters, scheme and elements.
#include <cstring>

#include "Veldrin.DSI.Arith.h"
#include "Veldrin.DSI.DiscreteLog.h"
#include "Veldrin.DSI.ECArith.h"
#include "ct.h"
#include "vqDLEngine.h"
#include "vqFFExp.h"

namespace vq {

namespace dl {

// Wraps a key's group in callbacks so that the primitives work on integers alone. The callbacks
// hold the engine by reference, so the result must not outlive it; parameters and public element
// are held by counted handles. For signing aW is null, which leaves fMatchR unset and makes
// fCombine return false.
tSignGroup SignGroupOf(tDSIDLArith& aEngine, const IPtr<iDiscreteLogField>& aParams, const GE& aW) {
  if (!aParams) throw Exception("Discrete-log key without parameters");
  tSignGroup g;
  g.fN = aParams->GetQ();
  if (!g.fN) throw Exception("Discrete-log key without parameters");
  g.fNewKeyPair = [&aEngine, aParams](DSI& aK, DSI& aFE) {
    GE v;
    aEngine.NewKeys(aParams, aK, v);
    // The identity gives no usable r; false makes the signing loop draw another key.
    if (!v || IsIdentity(v)) return false;
    aFE = aEngine.FieldElementToInteger(v, aParams);
    return static_cast<bool>(aFE);
  };
  g.fCombine = [&aEngine, aParams, aW](const DSI& aU1, const DSI& aU2, DSI& aV) {
    GE gen = aParams->GetGenerator();
    if (!gen || !aW) return false;
    GE a, b, c;
    IPtr<iGroup> grp(aParams.get());
    // Both scalars are public here (verification): on a curve, one double multiplication.
    IPtr<iECurve> curve = Supports<iECurve>(aParams);
    IPtr<iECPoint> wp = Supports<iECPoint>(aW);
    DSI gi = Supports<iDSInteger>(gen), wi = Supports<iDSInteger>(aW), p;
    if (curve && wp) {
      IPtr<iECPoint> r;
      // One pass computes aU1 times the generator plus aU2 times the public point. Its variable
      // running time is acceptable because verification scalars are public.
      if (!ECDoubleScalarMulVartime(curve, aU1, aU2, wp, r) || !r) return false;
      c = GE(r.get());
    } else if (gi && wi && (p = aParams->GetP()) && p->GetSign() > 0 && !p->IsZero()) {
      // Residues modulo p: one chain of squarings for both powers.
      c = GE(ff::DoubleExpVartime(gi, aU1, wi, aU2, p).get());
    } else {
      // For other kinds of group: two separate powers, then one group operation to join them.
      if (!gen->GroupOpIteration(aU1, grp, a) || !aW->GroupOpIteration(aU2, grp, b) || !a || !b) return false;
      a->GroupOperation(b, grp, c);
    }
    // The identity has no integer to compare with r, so such a signature is refused.
    if (!c || IsIdentity(c)) return false;
    aV = aEngine.FieldElementToInteger(c, aParams);
    return static_cast<bool>(aV);
  };
  // On a curve with a fixed backend, r is compared with the Jacobian x (no inversion).
  if (aW && Supports<iECurve>(aParams) && Supports<iECPoint>(aW)) {
    g.fMatchR = [aParams, aW](const DSI& aU1, const DSI& aU2, const DSI& aR) {
      return ECDoubleScalarMulMatchXVartime(Supports<iECurve>(aParams), aU1, aU2, Supports<iECPoint>(aW), aR);
    };
  }
  return g;
}

// Tests the object's interface, not the curve equation; null gives false.
bool IsCurvePoint(const GE& aElement) { return aElement && Supports<iECPoint>(aElement); }

namespace {

// All-ones when the integer's value is aLow (0 or 1), reading every limb it stores: the
// value may derive from a secret (a shared element); only the answer becomes public.
uint32_t EqualsSmallMask(const DSI& a, uint32_t aLow) {
  // The storage is read as 32-bit words, two for each 64-bit unit that Size counts. With no words
  // the value is 0, so the mask is set only for aLow = 0.
  const uint32_t* w = GetDSIntData(a);
  const size_t n = 2 * static_cast<size_t>(CmnGetDSInteger(a)->Size());
  uint32_t acc = n ? (w[0] ^ aLow) : aLow;
  // Reads on to the last word with no early exit, so the time depends on the stored size and not
  // on the value. For 2^32 + 1 and aLow = 1 the first word cancels, but the second leaves acc
  // nonzero.
  for (size_t i = 1; i < n; ++i) acc |= w[i];
  return CTIsZeroMask(acc);
}

}  // namespace

// Recognises the neutral element of both kinds of group: infinity for points, 1 for residues. A
// null handle or a point without coordinates counts as the identity, so callers refuse it along
// with the real one.
bool IsIdentity(const GE& aElement) {
  if (!aElement) return true;
  if (IPtr<iECPoint> pt = Supports<iECPoint>(aElement)) {
    // Point objects hold infinity as X9.62 does: x = 0 and y = 0 (y = 1 on a curve with
    // b = 0); a Jacobian Z of 0 is infinity too.
    DSI x = pt->GetX(), y = pt->GetY(), z = pt->GetZ();
    if (!x || !y) return true;
    IPtr<iECurve> c = pt->GetCurve();
    DSI b = c ? c->GetB() : nullptr;
    const bool b0 = b && b->IsZero();  // a curve constant, public
    // The masks are joined with bitwise operators, so both coordinates are read in full whatever
    // the first one shows. On a curve with b = 0 the point (0, 0) satisfies the equation, hence
    // the other marker there.
    uint32_t inf = EqualsSmallMask(x, 0) & EqualsSmallMask(y, b0 ? 1 : 0);
    if (z) inf |= EqualsSmallMask(z, 0);
    return CTDeclassify(inf) != 0;
  }
  if (DSI y = Supports<iDSInteger>(aElement)) return CTDeclassify(EqualsSmallMask(y, 1)) != 0;
  return false;
}

// False for null, negative, 0 and 1. Both comparisons run before their joint answer is
// declassified, so it does not show which of the two values matched.
bool AtLeastTwo(const DSI& a) {
  if (!a || a->GetSign() < 0) return false;
  return CTDeclassify(EqualsSmallMask(a, 0) | EqualsSmallMask(a, 1)) == 0;
}

// Returns null for a missing argument, a failed operation or the identity, so a non-null result
// can be used without further tests.
GE Multiple(const GE& aElement, const DSI& aU, const IPtr<iDiscreteLogField>& aParams) {
  if (!aElement || !aU) return nullptr;
  GE r;
  if (!aElement->GroupOpIteration(aU, IPtr<iGroup>(aParams.get()), r) || !r || IsIdentity(r)) return nullptr;
  return r;
}

// Multiplies the element and converts the product to an integer, or returns null where there is no
// usable value. aWithinOrder selects the engine's routine for secret scalars; otherwise the
// general Multiple is used. Both paths refuse the identity, which would give a shared value that
// does not depend on the scalar.
DSI SharedValue(tDSIDLArith& aEngine, const GE& aElement, const DSI& aU, const IPtr<iDiscreteLogField>& aParams,
                bool aWithinOrder) {
  GE r;
  if (aWithinOrder) {
    if (!aElement || !aU) return nullptr;
    r = aEngine.SecretGroupOpIteration(aElement, aU, aParams);
    if (!r || IsIdentity(r)) return nullptr;
  } else {
    r = Multiple(aElement, aU, aParams);
  }
  return r ? aEngine.FieldElementToInteger(r, aParams) : nullptr;
}

}  // namespace dl

namespace {

// A window of the caller's array; outside it is refused before anything is read.
bool InWindow(const TBytes& aBuf, Integer aOffset, Integer aCount) {
  // The sum is taken in 64 bits, because offset 2147483647 with count 1 would overflow 32. An
  // empty window at the very end of the array is accepted.
  return aOffset >= 0 && aCount >= 0 && static_cast<int64_t>(aOffset) + aCount <= aBuf.Length();
}

// The common gate of the signature methods: a missing key, missing parameters or a missing order
// throws here, before Q is used as the modulus.
IPtr<iDiscreteLogField> ParamsOf(const IPtr<iDLKey>& aKey) {
  if (!aKey) throw Exception("Discrete-log key not assigned");
  IPtr<iDiscreteLogField> p = aKey->GetParams();
  if (!p || !p->GetQ()) throw Exception("Discrete-log key without parameters");
  return p;
}

}  // namespace

DSI tDSIDLArith::EncodingMethodForSignatureWithAppendix1(const TBytes& aDigest, Integer aOffset, Integer aCount,
                                                         tHashAlgorithm aHashAlgorithm, Cardinal aFBitSize) {
  dl::CheckWindow(aDigest, aOffset, aCount);
  return dl::EMSA1(aDigest.data() + aOffset, aCount, aHashAlgorithm, aFBitSize);
}

// The digest is encoded before aF is tested, so an unsupported hash algorithm throws even when aF
// is null.
bool tDSIDLArith::DecodingMethodForSignatureWithAppendix1(const DSI& aF, const TBytes& aDigest, Integer aOffset,
                                                          Integer aCount, tHashAlgorithm aHashAlgorithm,
                                                          Cardinal aFBitSize) {
  DSI f = EncodingMethodForSignatureWithAppendix1(aDigest, aOffset, aCount, aHashAlgorithm, aFBitSize);
  return aF && f->CmpOffset(aF, 0) == 0;
}

// An upper bound and not the exact length, since DER integers vary in size. The overloads that
// allocate their own output trim it afterwards.
Integer tDSIDLArith::SignatureLength(const IPtr<iDLKey>& aKey) {
  return dl::SignatureLengthForBits(ParamsOf(aKey)->GetQ()->MSB());
}

// Signing needs only the one-time key generator of the group, so no public element is passed.
void tDSIDLArith::SignaturePrimitive_DSA(const Priv& aKey, const DSI& f, DSI& r, DSI& s) {
  dl::SignaturePrimitiveDSA(dl::SignGroupOf(*this, ParamsOf(aKey), nullptr), aKey->GetS(), f, r, s);
}

void tDSIDLArith::SignaturePrimitive_NR(const Priv& aKey, const DSI& f, DSI& r, DSI& s) {
  dl::SignaturePrimitiveNR(dl::SignGroupOf(*this, ParamsOf(aKey), nullptr), aKey->GetS(), f, r, s);
}

// The public element W goes into the group, because verification has to combine it with the
// generator.
bool tDSIDLArith::VerificationPrimitive_DSA(const Publ& aKey, const DSI& r, const DSI& s, const DSI& f) {
  return dl::VerificationPrimitiveDSA(dl::SignGroupOf(*this, ParamsOf(aKey), aKey->GetW()), r, s, f);
}

bool tDSIDLArith::VerificationPrimitive_NR(const Publ& aKey, const DSI& r, const DSI& s, DSI& f) {
  return dl::VerificationPrimitiveNR(dl::SignGroupOf(*this, ParamsOf(aKey), aKey->GetW()), r, s, f);
}

// ---------------------------------------------------------------------------------------
// Generation

Integer tDSIDLArith::SSASignatureGeneration(const Priv& aKey, const uint8_t* aDigest, Integer aCount,
                                            tHashAlgorithm aHashAlgorithm, bool, bool aDEREncode, uint8_t* aSign,
                                            Integer aSignCount) {
  // This comes first because it also rejects a null key, which the next line dereferences.
  IPtr<iDiscreteLogField> p = ParamsOf(aKey);
  if (!aKey->GetS()) throw Exception("Discrete-log private key without its scalar");
  // The other signing overloads end here. The set of allowed digests is read at each call, so a
  // change applies to the next signature. The unnamed bool has no effect.
  return dl::SignDigest(dl::SignGroupOf(*this, p, nullptr), aKey->GetSignScheme(), aKey->GetS(), aDigest, aCount,
                        aHashAlgorithm, gAllowedDigestAlgorithmsGenerate.load(), aDEREncode, aSign, aSignCount);
}

Integer tDSIDLArith::SSASignatureGeneration(const Priv& aKey, const TBytes& aDigest, Integer aOffset, Integer aCount,
                                            tHashAlgorithm aHashAlgorithm, bool aNullMsg, bool aDEREncode,
                                            const TBytes& aSign, Integer aSignOffset, Integer aSignCount) {
  // The window is checked before the pointer into the digest is formed.
  dl::CheckWindow(aDigest, aOffset, aCount);
  // An offset equal to the length passes and leaves no room; the encoder then throws for lack of
  // space.
  if (aSignOffset < 0 || aSignOffset > aSign.Length()) throw ERangeError();
  // The room is what the array really has past the offset, whatever the caller says.
  const Integer room = std::min(aSignCount, aSign.Length() - aSignOffset);
  return SSASignatureGeneration(aKey, aDigest.data() + aOffset, aCount, aHashAlgorithm, aNullMsg, aDEREncode,
                                aSign.data() + aSignOffset, room);
}

// Allocates the upper bound, signs into it and cuts it to the real length. A disallowed hash
// algorithm gives 0 and an empty array. aSign is replaced before signing starts, so its old
// content is lost even if signing throws.
Integer tDSIDLArith::SSASignatureGeneration(const Priv& aKey, const TBytes& aDigest, tHashAlgorithm aHashAlgorithm,
                                            bool aNullMsg, bool aDEREncode, TBytes& aSign) {
  aSign = TBytes(static_cast<size_t>(SignatureLength(aKey)));
  const Integer n = SSASignatureGeneration(aKey, aDigest, 0, aDigest.Length(), aHashAlgorithm, aNullMsg, aDEREncode,
                                           aSign, 0, aSign.Length());
  aSign.SetLength(static_cast<size_t>(n));
  return n;
}

Integer tDSIDLArith::SSASignatureGeneration(const Priv& aKey, const Key& aDigest, tHashAlgorithm aHashAlgorithm,
                                            bool aNullMsg, bool aDEREncode, Key& aSign) {
  IPtr<tSecretKey> sign = tSecretKey::Create();
  sign->SetLength(SignatureLength(aKey));
  // A null digest handle is signed as a digest of length 0.
  const Integer n = SSASignatureGeneration(aKey, aDigest ? aDigest->GetKey() : nullptr,
                                           aDigest ? aDigest->GetKeyLen() : 0, aHashAlgorithm, aNullMsg, aDEREncode,
                                           sign->GetKey(), sign->GetKeyLen());
  sign->TrimLength(n);
  // Assigned only after success, so unlike the array form an exception leaves the caller's handle
  // alone.
  aSign = Key(sign.get());
  return n;
}

// Hashes the window and passes the digest to the digest overload, together with the algorithm the
// hash class reports. The signature itself is written into the caller's array at aSignOffset.
Integer tDSIDLArith::SSASignatureGeneration(const Priv& aKey, const TBytes& aMsg, Integer aOffset, Integer aCount,
                                            tHashAlgorithm aHashAlgorithm, bool aDEREncode, const TBytes& aSign,
                                            Integer aSignOffset, Integer aSignCount) {
  dl::CheckWindow(aMsg, aOffset, aCount);
  tHashAlgorithm alg;
  TBytes d = dl::HashMessage(aHashAlgorithm, aMsg.data() + aOffset, aCount,
                             "SSASignatureGeneration: Unsupported hash algorithm", alg);
  return SSASignatureGeneration(aKey, d, 0, d.Length(), alg, aCount == 0, aDEREncode, aSign, aSignOffset, aSignCount);
}

Integer tDSIDLArith::SSASignatureGeneration(const Priv& aKey, const uint8_t* aMsg, Integer aCount,
                                            tHashAlgorithm aHashAlgorithm, bool aDEREncode, uint8_t* aSign,
                                            Integer aSignCount) {
  // Works on a copy of the message, and a negative count is taken as an empty one.
  TBytes msg(aMsg, static_cast<size_t>(aCount < 0 ? 0 : aCount)), sign;
  // Signing into a local array lets the caller's room be compared with the real length. A buffer
  // smaller than the upper bound will do if this signature fits.
  const Integer n = SSASignatureGeneration(aKey, msg, aHashAlgorithm, aDEREncode, sign);
  if (aSignCount < n) throw Exception("Error Message");
  // Reached only when the signature fits, so a refused call writes nothing to aSign.
  if (n) std::memcpy(aSign, sign.data(), static_cast<size_t>(n));
  return n;
}

// The message counterpart of the array digest form: allocate the upper bound, sign, trim.
Integer tDSIDLArith::SSASignatureGeneration(const Priv& aKey, const TBytes& aMsg, tHashAlgorithm aHashAlgorithm,
                                            bool aDEREncode, TBytes& aSign) {
  aSign = TBytes(static_cast<size_t>(SignatureLength(aKey)));
  const Integer n =
      SSASignatureGeneration(aKey, aMsg, 0, aMsg.Length(), aHashAlgorithm, aDEREncode, aSign, 0, aSign.Length());
  aSign.SetLength(static_cast<size_t>(n));
  return n;
}

// ---------------------------------------------------------------------------------------
// Verification

bool tDSIDLArith::SSASignatureVerification(const Publ& aKey, const TBytes& aDigest, Integer aDOffset,
                                           Integer aDCount, const TBytes& aSign, Integer aSOffset, Integer aSCount,
                                           bool aDEREncode, tHashAlgorithm aHashAlgorithm, bool) {
  // Windows are tested first, so a bad offset gives false even when the key is null; with good
  // windows a null key throws in ParamsOf.
  if (!InWindow(aDigest, aDOffset, aDCount) || !InWindow(aSign, aSOffset, aSCount)) return false;
  IPtr<iDiscreteLogField> p = ParamsOf(aKey);
  // The other verification overloads end here. A key whose W is null cannot be combined, so its
  // signatures are answered with false.
  return dl::VerifyDigest(dl::SignGroupOf(*this, p, aKey->GetW()), aKey->GetSignScheme(), aDigest.data() + aDOffset,
                          aDCount, aSign.data() + aSOffset, aSCount, aDEREncode, aHashAlgorithm,
                          gAllowedDigestAlgorithmsVerify.load());
}

bool tDSIDLArith::SSASignatureVerification(const Publ& aKey, const TBytes& aDigest, const TBytes& aSign,
                                           bool aDEREncode, tHashAlgorithm aHashAlgorithm, bool aNullMsg) {
  return SSASignatureVerification(aKey, aDigest, 0, aDigest.Length(), aSign, 0, aSign.Length(), aDEREncode,
                                  aHashAlgorithm, aNullMsg);
}

// Null handles become empty arrays. An empty signature fails in DecodeSignature and gives false,
// so no separate test is needed here.
bool tDSIDLArith::SSASignatureVerification(const Publ& aKey, const Key& aDigest, const Key& aSign, bool aDEREncode,
                                           tHashAlgorithm aHashAlgorithm, bool aNullMsg) {
  TBytes d = aDigest ? TBytes(aDigest->GetKey(), static_cast<size_t>(aDigest->GetKeyLen())) : TBytes();
  TBytes s = aSign ? TBytes(aSign->GetKey(), static_cast<size_t>(aSign->GetKeyLen())) : TBytes();
  return SSASignatureVerification(aKey, d, s, aDEREncode, aHashAlgorithm, aNullMsg);
}

bool tDSIDLArith::SSASignatureVerification(const Publ& aKey, const TBytes& aMsg, Integer aMOffset, Integer aMCount,
                                           const TBytes& aSign, Integer aSOffset, Integer aSCount, bool aDEREncode,
                                           tHashAlgorithm aHashAlgorithm) {
  // Only the message window is checked here, since it is read for hashing; the digest overload
  // checks the signature's window.
  if (!InWindow(aMsg, aMOffset, aMCount)) return false;
  tHashAlgorithm alg;
  // An unsupported hash algorithm throws here, while a known one that is not allowed gives false
  // further on.
  TBytes d = dl::HashMessage(aHashAlgorithm, aMsg.data() + aMOffset, aMCount,
                             "DLSSASignatureVerification: Unsupported hash algorithm", alg);
  return SSASignatureVerification(aKey, d, 0, d.Length(), aSign, aSOffset, aSCount, aDEREncode, alg, aMCount == 0);
}

// Passes both arrays whole, so the window checks in the overload it calls always hold.
bool tDSIDLArith::SSASignatureVerification(const Publ& aKey, const TBytes& aMsg, const TBytes& aSign, bool aDEREncode,
                                           tHashAlgorithm aHashAlgorithm) {
  return SSASignatureVerification(aKey, aMsg, 0, aMsg.Length(), aSign, 0, aSign.Length(), aDEREncode, aHashAlgorithm);
}

}  // namespace vq
