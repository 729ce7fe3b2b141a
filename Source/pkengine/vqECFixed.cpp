// Dispatch of the fixed-size curve backends by curve.
#include "vqECFixed.h"

#include <cstring>

#include "cpu.h"
#include "vqECFixedImpl.h"

namespace vq::ecfixed {

bool detail::UseAvx2() noexcept { return CpuFeatures().AVX2; }
bool detail::UseAvx512() noexcept { return CpuFeatures().AVX512IFMA; }  // implies F, zmm state saved

namespace {

// The processor's features are public: choosing the path reveals nothing.
bool UseAdx() noexcept {
  const tCpuFeatures& f = CpuFeatures();
  // Both are required: MULX belongs to BMI2, ADCX and ADOX to ADX.
  return f.ADX && f.BMI2;
}

// Picks the function table for a curve on this processor; the wrappers below go through it on each
// call. In a build without VQ_EC_ADX_ASM the Adx tables are copies of the others, so choosing one
// stays valid.
const detail::tBackend& Backend(tCurveId c) noexcept {
  switch (c) {
    case tCurveId::P192: return UseAdx() ? detail::kBackendP192Adx : detail::kBackendP192;
    case tCurveId::P224: return UseAdx() ? detail::kBackendP224Adx : detail::kBackendP224;
    case tCurveId::P256: return UseAdx() ? detail::kBackendP256Adx : detail::kBackendP256;
    case tCurveId::P384:
      // The two features are tested independently, giving four P-384 tables. The IFMA ones replace
      // k P, u1 G + u2 P and the x match; the remaining entries, k G among them, come from the ADX
      // or portable code.
      if (CpuFeatures().AVX512IFMA) return UseAdx() ? detail::kBackendP384AdxIfma : detail::kBackendP384Ifma;
      return UseAdx() ? detail::kBackendP384Adx : detail::kBackendP384;
    // Leaves the switch for the shared return below, so control never runs off the end of the
    // function.
    case tCurveId::P521: break;
  }
  return CpuFeatures().AVX512IFMA ? detail::kBackendP521Ifma : detail::kBackendP521;
}

}  // namespace

// A null or unknown name returns false and leaves aOut as it was.
bool FindCurve(const char* aNameOrOID, tCurveId& aOut) noexcept {
  const ec::tNamedPrimeCurve* c = aNameOrOID ? ec::FindNISTCurve(aNameOrOID) : nullptr;
  if (!c) return false;
  // Must list the curves in the same order as ec::kNISTPrimeCurves, since the position found there
  // is the index here.
  static constexpr tCurveId kIds[] = {tCurveId::P192, tCurveId::P224, tCurveId::P256, tCurveId::P384,
                                      tCurveId::P521};
  // c points into that array, so the difference is its index: a hit on the third entry gives 2 and
  // thus P256.
  aOut = kIds[c - ec::kNISTPrimeCurves];
  return true;
}

size_t FieldBytes(tCurveId c) noexcept { return Backend(c).fBytes; }
size_t FieldUnits(tCurveId c) noexcept { return Backend(c).fUnits; }

bool ScalarMulBase(tCurveId c, const uint8_t* aScalar, size_t aLen, uint8_t* outX, uint8_t* outY) {
  return Backend(c).fScalarMulBase(aScalar, aLen, outX, outY);
}

// False can mean infinity or a point the backend refused; callers that need to tell them apart
// check IsOnCurveVartime first.
bool ScalarMul(tCurveId c, const uint8_t* aScalar, size_t aLen, const uint8_t* px, const uint8_t* py,
               uint8_t* outX, uint8_t* outY) {
  return Backend(c).fScalarMul(aScalar, aLen, px, py, outX, outY);
}

bool DoubleScalarMulVartime(tCurveId c, const uint8_t* u1, size_t u1Len, const uint8_t* u2, size_t u2Len,
                            const uint8_t* px, const uint8_t* py, uint8_t* outX, uint8_t* outY) {
  return Backend(c).fDoubleScalarMulVartime(u1, u1Len, u2, u2Len, px, py, outX, outY);
}

int DoubleScalarMulMatchXVartime(tCurveId c, const uint8_t* u1, size_t u1Len, const uint8_t* u2, size_t u2Len,
                                 const uint8_t* px, const uint8_t* py, const uint8_t* aR) {
  const detail::tBackend& b = Backend(c);
  // The entry is optional, and -1 tells the caller that no comparison took place, unlike 0, which
  // is a real negative answer.
  if (!b.fDoubleScalarMulMatchXVartime) return -1;
  return b.fDoubleScalarMulMatchXVartime(u1, u1Len, u2, u2Len, px, py, aR) ? 1 : 0;
}

bool IsOnCurveVartime(tCurveId c, const uint8_t* px, const uint8_t* py) {
  return Backend(c).fIsOnCurveVartime(px, py);
}

bool DecompressVartime(tCurveId c, const uint8_t* px, unsigned aYOdd, uint8_t* outY) {
  return Backend(c).fDecompressVartime(px, aYOdd, outY);
}

void ModMul(tCurveId c, const uint64_t* a, const uint64_t* b, uint64_t* r) noexcept { Backend(c).fModMul(a, b, r); }

void ModReduce(tCurveId c, const uint64_t* in2n, uint64_t* out) noexcept { Backend(c).fModReduce(in2n, out); }

}  // namespace vq::ecfixed
