// The discrete-log schemes over integers and octets: key derivation, signature
// representatives and encodings, the DSA and Nyberg-Rueppel arithmetic modulo the group
// order, the shared-secret tail of key agreement and the X9.42 confirmation tag. The
// engine's methods reach the group through its elements and call these for the rest.
#pragma once

#include <cstdint>
#include <functional>

#include "Veldrin.DSI.ArithTypes.h"
#include "Veldrin.DSI.PKTypes.h"
#include "rtl.h"
#include "vqSecUtils.h"

namespace vq::dl {

// Throws ERangeError unless [aOffset, aOffset + aCount) lies inside aBuf.
void CheckWindow(const TBytes& aBuf, Integer aOffset, Integer aCount);

// ---------------------------------------------------------------------------------------
// Key derivation. Buffer forms write aKLen octets at aK.

// Hash(Z || P), cut to aKLen octets; more than one digest is refused ("KDF1: Key length
// exceeds the digest size") rather than read past the digest.
void KDF1(const uint8_t* aZ, Integer aZLen, const uint8_t* aP, Integer aPLen, tHashAlgorithm aHashAlgorithm,
          uint8_t* aK, Integer aKLen);
// Blocks Hash(Z || BE32(C) || P) for C = 1, 2, ...; algorithms after haMD2 raise.
void KDF2(const uint8_t* aZ, Integer aZLen, const uint8_t* aP, Integer aPLen, tHashAlgorithm aHashAlgorithm,
          uint8_t* aK, Integer aKLen);
// ANSI X9.42 over a DER OtherInfo (its counter replaced by KDF2's) and the concatenation form.
void KDFX9_42ASN1BER(const uint8_t* aZ, Integer aZLen, const uint8_t* aP, Integer aPLen,
                     tHashAlgorithm aHashAlgorithm, uint8_t* aK, Integer aKLen);
void KDFX9_42Concatenation(const uint8_t* aZ, Integer aZLen, const uint8_t* aP, Integer aPLen,
                           tHashAlgorithm aHashAlgorithm, uint8_t* aK, Integer aKLen);

using tKDFProc = void (*)(const uint8_t*, Integer, const uint8_t*, Integer, tHashAlgorithm, uint8_t*, Integer);

// TBytes windows (checked) into a buffer window.
void KDFBuf(tKDFProc aProc, const TBytes& aZ, Integer aZOffset, Integer aZLen, const TBytes& aP, Integer aPOffset,
            Integer aPLen, tHashAlgorithm aHashAlgorithm, const TBytes& aK, Integer aKOffset, Integer aKLen);
// A new secret key of aKLen octets; aP may be nil (no parameter) where the function allows.
IPtr<iSecretKey> KDFKey(tKDFProc aProc, const uint8_t* aZ, Integer aZLen, const uint8_t* aP, Integer aPLen,
                        tHashAlgorithm aHashAlgorithm, Integer aKLen);
IPtr<iSecretKey> KDFKey(tKDFProc aProc, const IPtr<iSecretKey>& aZ, const IPtr<iSecretKey>& aP,
                        tHashAlgorithm aHashAlgorithm, Integer aKLen);

// ---------------------------------------------------------------------------------------
// Signatures.

// The group as the signature schemes see it: its order and two group computations.
struct tSignGroup {
  DSI fN;  // the order n
  // A one-time pair: a scalar k uniform in [1, n - 1] and FE2I(k G); False when none.
  std::function<bool(DSI& aK, DSI& aFE2I)> fNewKeyPair;
  // FE2I(u1 G + u2 W) for public u1, u2 (either may be 0); False when the provider gives
  // none (the point at infinity).
  std::function<bool(const DSI& aU1, const DSI& aU2, DSI& aV)> fCombine;
  // Whether FE2I(u1 G + u2 W) = r mod n for 0 < r < n: 1 yes, 0 no, -1 not available (use
  // fCombine). Empty where the group has no shortcut.
  std::function<int(const DSI& aU1, const DSI& aU2, const DSI& aR)> fMatchR;
};

// The longest DER signature for an order of aNBits bits.
Integer SignatureLengthForBits(Cardinal aNBits);
// EMSA1: the digest as an integer, shifted right by 8 DigestSize - aFBitSize bits when
// that is positive ("EMSA1: Unsupported hash algorithm" without a hash class).
DSI EMSA1(const uint8_t* aDigest, Integer aCount, tHashAlgorithm aHashAlgorithm, Cardinal aFBitSize);
// The message representative of a scheme; aWho prefixes the unsupported-scheme message.
DSI Representative(tDLSignatureScheme aScheme, const uint8_t* aDigest, Integer aCount, tHashAlgorithm aHashAlgorithm,
                   Cardinal aNBits, const char* aWho);

// s = k^-1 (r x + f) mod n with r = FE2I(k G) mod n, drawing a new k until r and s are
// not 0. k, x and the inverse stay on fixed-length units.
void SignaturePrimitiveDSA(const tSignGroup& aGroup, const DSI& aX, const DSI& aF, DSI& aR, DSI& aS);
// r = (FE2I(u G) + f) mod n, s = (u - x r) mod n, drawing a new u until r is not 0.
void SignaturePrimitiveNR(const tSignGroup& aGroup, const DSI& aX, const DSI& aF, DSI& aR, DSI& aS);
bool VerificationPrimitiveDSA(const tSignGroup& aGroup, const DSI& aR, const DSI& aS, const DSI& aF);
bool VerificationPrimitiveNR(const tSignGroup& aGroup, const DSI& aR, const DSI& aS, DSI& aF);

// Octets of the signature in the chosen encoding; "Insufficient buffer: %d - %d" when
// aSignCount is below it.
Integer EncodeSignature(const DSI& aR, const DSI& aS, Cardinal aNBits, bool aDEREncode, uint8_t* aSign,
                        Integer aSignCount);
// The lenient parse of a DER or raw signature; False for anything it does not take.
bool DecodeSignature(const uint8_t* aSign, Integer aSCount, Cardinal aNBits, bool aDEREncode, DSI& aR, DSI& aS);

// The generation and verification cores over a digest: 0 / False for a digest algorithm
// above 15 or outside the allowed set.
Integer SignDigest(const tSignGroup& aGroup, tDLSignatureScheme aScheme, const DSI& aX, const uint8_t* aDigest,
                   Integer aCount, tHashAlgorithm aHashAlgorithm, tHashAlgorithms aAllowed, bool aDEREncode,
                   uint8_t* aSign, Integer aSignCount);
bool VerifyDigest(const tSignGroup& aGroup, tDLSignatureScheme aScheme, const uint8_t* aDigest, Integer aCount,
                  const uint8_t* aSign, Integer aSCount, bool aDEREncode, tHashAlgorithm aHashAlgorithm,
                  tHashAlgorithms aAllowed);
// The digest of a message window with the registered class; aMessage when there is none.
TBytes HashMessage(tHashAlgorithm aHashAlgorithm, const uint8_t* aMsg, Integer aCount, const char* aMessage,
                   tHashAlgorithm& aClassAlgorithm);

// ---------------------------------------------------------------------------------------
// Key agreement and key confirmation.

// The 95 octets of the X9.42 key-confirmation text (Windows-1252: the apostrophe is 92).
extern const uint8_t kX9_42MacText[95];

// The provider's octets of an element (FieldElementToBytes without parameters).
using tEncodeElement = std::function<TBytes(const GE&)>;

// The X9.42 tag over Z into aMacTag's MacTag.
void X9_42MacTag(const uint8_t* aZ, Integer aZLen, const IPtr<iX9_42MacTagParams>& aMacTag,
                 const tEncodeElement& aEncode);
// z as ceil(bits(p)/8) big-endian octets at the end of aZ (a secret key, extended).
void AppendSharedValue(const IPtr<iSecretKey>& aZ, const DSI& az, const DSI& ap);
// The derivation and the tags once Z exists. aLenGiven: whether akLen asks for a length
// (DH1: akLen not 0; DH2 and MQV: akLen above 0).
bool AgreementTail(const IPtr<iSecretKey>& aZ, const IPtr<iSecretKey>& aP, tHashAlgorithm aHashAlgorithm,
                   tKeyDerivation aKeyDerivation, Integer akLen, bool aLenGiven, IPtr<iSecretKey>& aK,
                   const IPtr<iX9_42MacTagParams>& aMacTag1, const IPtr<iX9_42MacTagParams>& aMacTag2,
                   const tEncodeElement& aEncode);

// DHC's multiplier (x (k^-1 mod n) mod n) k, the product taken plainly; x when k is 1.
DSI CofactorScalar(const DSI& aN, const DSI& aK, const DSI& aX);
// MQV's associate value (a mod 2^h) + 2^h, h = (bits(n) + 1) div 2.
DSI MQVAssociate(const DSI& aN, const DSI& a);
// MQV's e = (x t + u) mod n for t = MQVAssociate(FE2I(V)); the cofactor form (k above
// 1) takes (e k^-1 mod n) k.
DSI MQVScalar(const DSI& aN, const DSI& aK, bool aCoFactor, const DSI& aX, const DSI& aU, const DSI& aFE2IV);

}  // namespace vq::dl
