// ECDSA signing and ECDH with the static key over the curve provider, with the private
// scalar and the one-time key poisoned: under valgrind (label ct) a branch or an address
// that depends on them fails the run.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "Veldrin.DSI.Arith.h"
#include "Veldrin.DSI.ECC.h"
#include "ct.h"

using namespace vq;

namespace {

DSI Hex(const char* h) {
  DSI r;
  GetDSIPool()->FromBase16(h, r, false);
  return r;
}
void Poison(const DSI& a) { CTPoison(GetDSIntData(a), 8 * CmnGetDSInteger(a)->Size()); }
void Unpoison(const DSI& a) { CTUnpoison(GetDSIntData(a), 8 * CmnGetDSInteger(a)->Size()); }

class tReplayEC : public tDSIEC {
 public:
  using tDSIDLArith::NewKeys;
  void NewKeys(const Params& aParams, DSI& aPriv, GE& aPubl) override {
    aPriv = fK;
    aParams->GetGenerator()->GroupOpIteration(aPriv, IPtr<iGroup>(aParams.get()), aPubl);
  }
  DSI fK;

 protected:
  friend struct vq::tConstruct;
  tReplayEC() = default;
};

}  // namespace

TEST(ConstantTimeDLEC, ECDSASigningAndECDH) {
  IPtr<tReplayEC> ec = NewIntf<tReplayEC>();
  IPtr<iECurve> curve;
  ASSERT_TRUE(ec->OIDToCurve("1.2.840.10045.3.1.7", curve));
  IPtr<iDiscreteLogField> prm = Supports<iDiscreteLogField>(curve);
  IPtr<iDLPrivateKey> priv = ec->NewPrivateKey(prm);
  priv->SetS(Hex("C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721"));
  IPtr<iDLPublicKey> pub;
  priv->PublicKey(pub);
  TBytes dig(32), want, got;
  ec->fK = Hex("A6E3C57DD01ABE90086538398355DD4C3B17AA873382B0F24D6129493D8AAD60");
  ec->SSASignatureGeneration(priv, dig, haSHA256, false, false, want);
  ec->fK = Hex("A6E3C57DD01ABE90086538398355DD4C3B17AA873382B0F24D6129493D8AAD60");
  Poison(ec->fK);
  Poison(priv->GetS());
  ec->SSASignatureGeneration(priv, dig, haSHA256, false, false, got);
  ASSERT_EQ(got.size(), 64u);
  EXPECT_EQ(0, std::memcmp(want.data(), got.data(), 64));
  // ECDH with the (still poisoned) static key against the generator.
  IPtr<iSecretKey> z;
  const bool ok = ec->KeyAgreementScheme_DH1(priv, GE(curve->GetG().get()), nullptr, false, haSHA256, kdKDF2, 32, z,
                                             nullptr, nullptr);
  Unpoison(priv->GetS());
  Unpoison(ec->fK);
  EXPECT_TRUE(ok);
  if (z) CTUnpoison(z->GetKey(), static_cast<size_t>(z->GetKeyLen()));
  EXPECT_TRUE(ec->SSASignatureVerification(pub, dig, got, false, haSHA256, false));
}
