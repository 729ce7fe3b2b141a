// Helpers of the RSA module shared by its sources and its tests.
#pragma once

#include "Veldrin.DSI.IFC.h"

namespace vq {

// True for the hashes with a one-octet identifier in the two-octet trailer.
bool HashHasTrailerID(tHashAlgorithm aHashAlgorithm) noexcept;

// PKCS #1 MGF1: the first aMaskLen octets of aMask (sized by the caller).
void MGF1(const TBytes& aSeed, Integer aSeedOffset, Integer aSeedCount, Integer aMaskLen, TBytes& aMask,
          tHashAlgorithm aHashAlgorithm);

// The random octets of the randomized encodings (OAEP seeds, PSS salts, PKCS #1 v1.5
// padding). Tests replace the source to reproduce published vectors; nil restores the
// shared generator.
using tIFCRandomSource = void (*)(uint8_t* aBuf, size_t aCount);
void SetIFCRandomSource(tIFCRandomSource aSource) noexcept;
void IFCRandomBytes(uint8_t* aBuf, size_t aCount);

// ceil(aBits / 8).
inline Cardinal OctetsOf(Cardinal aBits) noexcept { return (aBits + 7) / 8; }

}  // namespace vq
