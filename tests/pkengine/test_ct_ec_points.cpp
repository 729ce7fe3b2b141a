// Scalar multiplication of point objects over a poisoned scalar: under valgrind (label ct)
// a branch or an address that depends on the scalar fails the run. Covers a NIST curve,
// a 239-bit X9.62 curve and an explicit curve, full-length and short scalars.
#include <gtest/gtest.h>

#include "Veldrin.DSI.Arith.h"
#include "Veldrin.DSI.ECC.h"
#include "ct.h"

using namespace vq;

namespace {

IPtr<iECPointInternal> Mul(const IPtr<iECurve>& c, const DSI& k) {
  IPtr<iGroupElement> r;
  EXPECT_TRUE(c->GetG()->GroupOpIteration(k, Supports<iGroup>(c), r));
  return Supports<iECPointInternal>(r);
}

}  // namespace

TEST(ConstantTimeECPoints, GroupOpIterationSecretScalar) {
  for (const char* oid : {"1.2.840.10045.3.1.7", "1.3.132.0.35", "1.2.840.10045.3.1.4"}) {
    SCOPED_TRACE(oid);
    IPtr<iECurve> named = NamedCurveByOID(oid);
    IPtr<iECurve> explicitCurve = NewECurve();
    explicitCurve->Assign(named);
    for (const IPtr<iECurve>& c : {named, explicitCurve}) {
      const Cardinal bits = c->GetR()->MSB();
      for (Cardinal kb : {bits, bits - 70}) {
        DSI k;
        GetDSIRandom()->DSIRandom(k, kb, false);
        // The same storage size for both lengths: the scalar's room is public.
        DSI kk;
        GetDSIPool()->NewGlobal(c->GetR()->GetSize() + 2, kk);
        kk->AddInto(k);
        const auto want = Mul(c, kk);
        uint32_t* limbs = GetDSIntData(kk);
        const size_t bytes = 4 * (2 * (CmnGetDSInteger(kk)->Size() + 1));
        CTPoison(limbs, bytes);
        const auto got = Mul(c, kk);
        CTUnpoison(limbs, bytes);
        ASSERT_TRUE(got);
        EXPECT_TRUE(got->Compare(GE(want.get())));
      }
    }
  }
}
