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

}  // namespace vq::dl
