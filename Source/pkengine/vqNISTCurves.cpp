/*
 * Turns curve entries stored as hex text into loaded prime curves: a lookup by name or OID yields
 * the table entry, and loading parses its numbers into 64-bit units, lowest first, before
 * initialising the curve.
 */
#include "vqNISTCurves.h"

#include <cstring>

namespace vq::ec {

bool HexToUnits(const char* aHex, tUnit* aOut, size_t n) noexcept {
  for (size_t i = 0; i < n; ++i) aOut[i] = 0;
  const size_t len = std::strlen(aHex);
  for (size_t i = 0; i < len; ++i) {
    const char c = aHex[len - 1 - i];
    unsigned v;
    if (c >= '0' && c <= '9') v = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') v = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') v = static_cast<unsigned>(c - 'A' + 10);
    else return false;
    // Leading zeros beyond n units are accepted; a nonzero digit there would be lost, so it fails.
    if (i / 16 >= n) {
      if (v) return false;
      continue;
    }
    // Digit 17 from the right, for example, lands in unit 1, shifted left by 4.
    aOut[i / 16] |= uint64_t{v} << (4 * (i % 16));
  }
  return true;
}

bool LoadNamedCurve(const tNamedPrimeCurve& aDef, tLoadedCurve& aOut) noexcept {
  tUnit p[kMaxUnits], a[kMaxUnits], b[kMaxUnits];
  const size_t n = (std::strlen(aDef.fP) + 15) / 16;
  // Must precede the parsing, which writes n units into arrays of kMaxUnits.
  if (n == 0 || n > kMaxUnits) return false;
  if (!HexToUnits(aDef.fP, p, n) || !HexToUnits(aDef.fB, b, n) || !HexToUnits(aDef.fN, aOut.fN, n) ||
      !HexToUnits(aDef.fGx, aOut.fGx, n) || !HexToUnits(aDef.fGy, aOut.fGy, n))
    return false;
  limbs::SubUnit(a, p, n, 3);  // a = -3 mod p
  aOut.fNBits = limbs::BitLengthVartime(aOut.fN, n);
  return aOut.fCurve.Init(p, a, b, n);
}

const tNamedPrimeCurve* FindNISTCurve(const char* aNameOrOID) noexcept {
  for (const auto& c : kNISTPrimeCurves)
    if (std::strcmp(c.fName, aNameOrOID) == 0 || std::strcmp(c.fOID, aNameOrOID) == 0) return &c;
  return nullptr;
}

}  // namespace vq::ec
