// The public element of a private key over a poisoned scalar: under valgrind (label ct) a
// branch or an address that depends on the scalar fails the run. Finite field (the
// generator's comb over bits(q) bits) and a curve; short and full scalars.
#include <gtest/gtest.h>

#include "Veldrin.DSI.Arith.h"
#include "Veldrin.DSI.ECC.h"
#include "Veldrin.DSI.FFC.h"
#include "ct.h"

using namespace vq;

namespace {

void CheckSecretPublicKey(const iDSIDLArith::Priv& aPriv, Cardinal aBits) {
  const DSI n = aPriv->GetParams()->GetQ();
  DSI k;
  GetDSIRandom()->DSIRandom(k, aBits, false);
  DSI kk;
  GetDSIPool()->NewGlobal(n->GetSize() + 2, kk);
  kk->AddInto(k);
  aPriv->SetS(kk);
  const GE want = aPriv->PublicKey();
  uint32_t* limbs = GetDSIntData(kk);
  const size_t bytes = 4 * (2 * (CmnGetDSInteger(kk)->Size() + 1));
  CTPoison(limbs, bytes);
  const GE got = aPriv->PublicKey();
  CTUnpoison(limbs, bytes);
  // The public element is public: the comparison below may branch on it.
  if (DSI y = Supports<iDSInteger>(got)) CTUnpoison(GetDSIntData(y), 4 * (2 * (CmnGetDSInteger(y)->Size() + 1)));
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->Compare(want));
}

}  // namespace

TEST(ConstantTimeDLKeys, PublicElementOfASecretScalar) {
  // A 1024-bit group (generic generation: quick) and P-256.
  tDSIFF::DisableNISTMode();
  iDSIDLArith::Priv ffPriv;
  iDSIDLArith::Publ ffPubl;
  MustGetDSIFF()->NewKeys(1024, 160, ffPriv, ffPubl, tGetTerminate());
  tDSIFF::EnableNISTMode();
  for (Cardinal bits : {160u, 100u}) CheckSecretPublicKey(ffPriv, bits);
  IPtr<iECurve> p256 = NamedCurveByOID("1.2.840.10045.3.1.7");
  auto ecPriv = MustGetDSIEC()->NewPrivateKey(Supports<iDiscreteLogField>(p256));
  for (Cardinal bits : {256u, 190u}) CheckSecretPublicKey(ecPriv, bits);
}
