// The hook over the fixed-size backends of the NIST primes (vqECFixed).
#include "vqECBackend.h"

#include <atomic>

#include "vqECFixed.h"

namespace vq::ecb {

namespace {

// Process-wide switch, on at start, that Id reads on every call. Turning it off makes later calls
// answer false, 0 or mrUnavailable, while a call already past Id still finishes on its backend.
std::atomic<bool> gEnabled{true};

// Accepts 0 to 4 and casts straight to tCurveId, so the callers' numbering must agree with that
// enum. On false aOut stays unwritten and must not be used.
bool Id(int aId, ecfixed::tCurveId& aOut) noexcept {
  if (aId < 0 || aId > 4 || !gEnabled.load(std::memory_order_relaxed)) return false;
  aOut = static_cast<ecfixed::tCurveId>(aId);
  return true;
}

}  // namespace

void SetBackendsEnabled(bool aEnabled) noexcept { gEnabled.store(aEnabled); }
bool BackendsEnabled() noexcept { return gEnabled.load(); }

// 0 stands for an id out of range or for backends switched off.
size_t FieldUnits(int aId) noexcept {
  ecfixed::tCurveId c;
  return Id(aId, c) ? ecfixed::FieldUnits(c) : 0;
}

// On false aOut is left untouched, so the caller still has to do the reduction.
bool ModReduce(int aId, const uint64_t* aIn2n, uint64_t* aOut) noexcept {
  ecfixed::tCurveId c;
  if (!Id(aId, c)) return false;
  ecfixed::ModReduce(c, aIn2n, aOut);
  return true;
}

bool ModMul(int aId, const uint64_t* a, const uint64_t* b, uint64_t* r) noexcept {
  ecfixed::tCurveId c;
  if (!Id(aId, c)) return false;
  ecfixed::ModMul(c, a, b, r);
  return true;
}

tMulResult ScalarMul(int aId, const uint8_t* aK, size_t aLen, const uint8_t* px, const uint8_t* py, bool aIsG,
                     uint8_t* outX, uint8_t* outY) {
  ecfixed::tCurveId c;
  if (!Id(aId, c)) return mrUnavailable;
  // The backend answers false both for infinity and for a point off the curve; the
  // point is public, so tell the two apart first (off-curve points take the generic path).
  if (!aIsG && !ecfixed::IsOnCurveVartime(c, px, py)) return mrUnavailable;
  // For G the coordinates px and py are never read, neither here nor by the check above.
  const bool ok = aIsG ? ecfixed::ScalarMulBase(c, aK, aLen, outX, outY)
                       : ecfixed::ScalarMul(c, aK, aLen, px, py, outX, outY);
  return ok ? mrPoint : mrInfinity;
}

tMulResult DecompressVartime(int aId, const uint8_t* px, bool aOdd, uint8_t* outY) {
  ecfixed::tCurveId c;
  if (!Id(aId, c)) return mrUnavailable;
  // A false from the backend becomes mrInfinity, not mrUnavailable, which is kept for a refused
  // id.
  return ecfixed::DecompressVartime(c, px, aOdd ? 1 : 0, outY) ? mrPoint : mrInfinity;
}

tMulResult DoubleScalarMulVartime(int aId, const uint8_t* u1, size_t u1Len, const uint8_t* u2, size_t u2Len,
                                  const uint8_t* px, const uint8_t* py, uint8_t* outX, uint8_t* outY) {
  ecfixed::tCurveId c;
  if (!Id(aId, c)) return mrUnavailable;
  if (!ecfixed::IsOnCurveVartime(c, px, py)) return mrUnavailable;
  return ecfixed::DoubleScalarMulVartime(c, u1, u1Len, u2, u2Len, px, py, outX, outY) ? mrPoint : mrInfinity;
}

tMulResult DoubleScalarMulMatchXVartime(int aId, const uint8_t* u1, size_t u1Len, const uint8_t* u2, size_t u2Len,
                                        const uint8_t* px, const uint8_t* py, const uint8_t* aR) {
  ecfixed::tCurveId c;
  if (!Id(aId, c)) return mrUnavailable;
  if (!ecfixed::IsOnCurveVartime(c, px, py)) return mrUnavailable;
  const int m = ecfixed::DoubleScalarMulMatchXVartime(c, u1, u1Len, u2, u2Len, px, py, aR);
  // Negative is tested first because -1 would also count as true. 1 gives mrPoint, a match; 0
  // gives mrInfinity, which here covers a plain mismatch as well as infinity.
  return m < 0 ? mrUnavailable : m ? mrPoint : mrInfinity;
}

}  // namespace vq::ecb
