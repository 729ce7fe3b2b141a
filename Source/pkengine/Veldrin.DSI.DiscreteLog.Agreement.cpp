// The key-agreement operations of the engine: the DH, DHC, MQV and MQVC primitives and
// the DH1, DH2 and MQV schemes with their peer checks.
#include "Veldrin.DSI.Arith.h"
#include "Veldrin.DSI.DiscreteLog.h"
#include "vqDLEngine.h"

namespace vq {

namespace {

// Throws when the key, its parameters, Q or P are missing, so callers can use all of them without
// a test of their own. The schemes report a bad peer element by returning false, but a key without
// parameters ends in an exception.
IPtr<iDiscreteLogField> ParamsOfKey(const IPtr<iDLKey>& aKey) {
  if (!aKey) throw Exception("Discrete-log key not assigned");
  IPtr<iDiscreteLogField> p = aKey->GetParams();
  if (!p || !p->GetQ() || !p->GetP()) throw Exception("Discrete-log key without parameters");
  return p;
}

// A missing or zero J is read as a cofactor of one, so the cofactor forms also work on parameters
// that carry no J. The result is then non-null, and callers call IsOne on it directly.
DSI CoFactorOf(const IPtr<iDiscreteLogField>& aParams) {
  DSI k = aParams->GetJ();
  if (!k || k->IsZero()) GetDSIPool()->NewInt32(1, k, true);
  return k;
}

}  // namespace

// Does no check on the peer element itself; the schemes run StaticPeerOK or EphemeralPeerOK first.
// z may come back null, which the schemes turn into false.
void tDSIDLArith::SecretValueDerivationPrimitive_DH(const Priv& aPriv, const GE& aWPr, DSI& z) {
  z = dl::SharedValue(*this, aWPr, aPriv->GetS(), ParamsOfKey(aPriv));
}

void tDSIDLArith::SecretValueDerivationPrimitive_DHC(const Priv& aPriv, const GE& aWPr, DSI& z) {
  IPtr<iDiscreteLogField> p = ParamsOfKey(aPriv);
  const DSI k = CoFactorOf(p);
  // The cofactor goes into the scalar, so one multiplication does both jobs. The last argument is
  // true only for a cofactor of one, the same condition MQVValue passes on.
  z = dl::SharedValue(*this, aWPr, dl::CofactorScalar(p->GetQ(), k, aPriv->GetS()), p, k->IsOne());
}

namespace {

// FE2I(e (t' W' + V')) for the peer's static W' and ephemeral V'.
DSI MQVValue(tDSIDLArith& aEngine, const IPtr<iDiscreteLogField>& aParams, const DSI& aS, const DSI& aU,
             const GE& aV, const GE& aWPr, const GE& aVPr, bool aCoFactor) {
  if (!aV || !aWPr || !aVPr) return nullptr;
  // The two values play different parts: fv, from our own ephemeral element, goes into the secret
  // scalar e, while fvp, from the peer's, gives the public multiplier of W'. Swapping them would
  // give a value the peer can't reach.
  DSI fv = aEngine.FieldElementToInteger(aV, aParams), fvp = aEngine.FieldElementToInteger(aVPr, aParams);
  if (!fv || !fvp) return nullptr;
  const DSI n = aParams->GetQ();
  DSI e = dl::MQVScalar(n, CoFactorOf(aParams), aCoFactor, aS, aU, fv);
  GE tw = dl::Multiple(aWPr, dl::MQVAssociate(n, fvp), aParams);  // public scalar
  if (!tw) return nullptr;
  GE sum;
  tw->GroupOperation(aVPr, IPtr<iGroup>(aParams.get()), sum);
  // If V' is the inverse of t' W', the sum is the identity, and multiplying by e would give the
  // identity whatever the private values are. Such a pair yields null before e is used.
  if (!sum || dl::IsIdentity(sum)) return nullptr;
  return dl::SharedValue(aEngine, sum, e, aParams, !aCoFactor || CoFactorOf(aParams)->IsOne());
}

}  // namespace

void tDSIDLArith::SecretValueDerivationPrimitive_MQV(const Params& aParams, const DSI& aS, const DSI& aU, const GE& aV,
                                                     const GE& aWPr, const GE& aVPr, DSI& z) {
  // Both MQV forms run through MQVValue and differ only in this flag. A null input or an identity
  // sum leaves z null.
  z = MQVValue(*this, aParams, aS, aU, aV, aWPr, aVPr, false);
}

void tDSIDLArith::SecretValueDerivationPrimitive_MQVC(const Params& aParams, const DSI& aS, const DSI& aU,
                                                      const GE& aV, const GE& aWPr, const GE& aVPr, DSI& z) {
  z = MQVValue(*this, aParams, aS, aU, aV, aWPr, aVPr, true);
}

namespace {

// The rule for a static peer element (and DH1's): curve points always lie on the key's
// curve (IsGroupElement), so no invalid-curve point reaches the private scalar; residues
// are tested for membership when sub-group validation is on or without the cofactor form.
bool StaticPeerOK(tDSIDLArith& aEngine, const GE& aW, const IPtr<iDiscreteLogField>& aParams, bool aCoFactor) {
  if (!aW || !aEngine.IsNonTrivialFieldElement(aW, aParams)) return false;
  // Example: a residue with the cofactor form and validation off skips this line and passes on the
  // non-trivial test alone. Without the cofactor form, or with validation on, the same residue
  // must be a group member.
  if (dl::IsCurvePoint(aW) || gSubGroupValidation.load() || !aCoFactor) return aEngine.IsGroupElement(aW, aParams);
  return true;
}

// An ephemeral peer element: curve points always as above; residues as the schemes have
// it (membership when sub-group validation is on and the element is not the static one).
bool EphemeralPeerOK(tDSIDLArith& aEngine, const GE& aV, const GE& aW, const IPtr<iDiscreteLogField>& aParams,
                     bool aTest) {
  // aV is used without a null test, so callers must have rejected null and trivial elements
  // already. DH2 and MQV do that in their first check.
  if (dl::IsCurvePoint(aV)) return aEngine.IsGroupElement(aV, aParams);
  // When V' is the same object as W', StaticPeerOK has already looked at it, and that function
  // tests membership whenever validation is on.
  if (aTest && gSubGroupValidation.load() && aV->GetInstance() != aW->GetInstance())
    return aEngine.IsGroupElement(aV, aParams);
  return true;
}

}  // namespace

bool tDSIDLArith::KeyAgreementScheme_DH1(const Priv& aPriv, const GE& aWPr, const Key& aP, bool aCoFactor,
                                         tHashAlgorithm aHashAlgorithm, tKeyDerivation aKeyDerivation, Integer akLen,
                                         Key& aK, const Tag& aMacTag1, const Tag& aMacTag2) {
  IPtr<iDiscreteLogField> p = ParamsOfKey(aPriv);
  if (!StaticPeerOK(*this, aWPr, p, aCoFactor)) return false;
  DSI z;
  if (aCoFactor) SecretValueDerivationPrimitive_DHC(aPriv, aWPr, z);
  else SecretValueDerivationPrimitive_DH(aPriv, aWPr, z);
  if (!z) return false;
  IPtr<iSecretKey> zk = tSecretKey::Create();
  dl::AppendSharedValue(zk, z, p->GetP());
  return dl::AgreementTail(zk, aP, aHashAlgorithm, aKeyDerivation, akLen, akLen != 0, aK, aMacTag1, aMacTag2,
                           [this](const GE& e) { return FieldElementToBytes(e, nullptr); });
}

bool tDSIDLArith::KeyAgreementScheme_DH2(const Priv& aPriv0, const Priv& aPriv1, const GE& aWPr, const GE& aVPr,
                                         const Key& aP, bool aCoFactor0, bool aCoFactor1,
                                         tHashAlgorithm aHashAlgorithm, tKeyDerivation aKeyDerivation, Integer akLen,
                                         Key& aK, const Tag& aMacTag1, const Tag& aMacTag2) {
  IPtr<iDiscreteLogField> p0 = ParamsOfKey(aPriv0), p1 = ParamsOfKey(aPriv1);
  // Both elements are tested before any private scalar is used. StaticPeerOK would repeat this for
  // W', but EphemeralPeerOK relies on it for V'.
  if (!aWPr || !aVPr || !IsNonTrivialFieldElement(aWPr, p0) || !IsNonTrivialFieldElement(aVPr, p1)) return false;
  if (!StaticPeerOK(*this, aWPr, p0, aCoFactor0)) return false;
  DSI z0, z1;
  if (aCoFactor0) SecretValueDerivationPrimitive_DHC(aPriv0, aWPr, z0);
  else SecretValueDerivationPrimitive_DH(aPriv0, aWPr, z0);
  if (!z0) return false;
  // Membership of a residue V' is asked for only without the cofactor form, hence the negated
  // flag. The element is held against p1, the parameters of the key it will be combined with.
  if (!EphemeralPeerOK(*this, aVPr, aWPr, p1, !aCoFactor1)) return false;
  if (aCoFactor1) SecretValueDerivationPrimitive_DHC(aPriv1, aVPr, z1);
  else SecretValueDerivationPrimitive_DH(aPriv1, aVPr, z1);
  if (!z1) return false;
  IPtr<iSecretKey> zk = tSecretKey::Create();
  // The static value z0 goes in before the ephemeral z1. The order is part of the KDF input, so
  // both sides must keep it or their keys differ.
  dl::AppendSharedValue(zk, z0, p0->GetP());
  dl::AppendSharedValue(zk, z1, p1->GetP());
  return dl::AgreementTail(zk, aP, aHashAlgorithm, aKeyDerivation, akLen, akLen > 0, aK, aMacTag1, aMacTag2,
                           [this](const GE& e) { return FieldElementToBytes(e, nullptr); });
}

// The ephemeral private value arrives as a bare integer, with its public element in aPubl1. They
// must belong together and to the static key's parameters, since aPubl1 feeds the scalar in which
// aPriv1 is used.
bool tDSIDLArith::KeyAgreementScheme_MQV(const Priv& aPriv0, const DSI& aPriv1, const GE& aPubl1, const GE& aWPr,
                                         const GE& aVPr, const Key& aP, bool aCoFactor,
                                         tHashAlgorithm aHashAlgorithm, tKeyDerivation aKeyDerivation, Integer akLen,
                                         Key& aK, const Tag& aMacTag1, const Tag& aMacTag2) {
  IPtr<iDiscreteLogField> p = ParamsOfKey(aPriv0);
  if (!aWPr || !aVPr || !IsNonTrivialFieldElement(aWPr, p) || !IsNonTrivialFieldElement(aVPr, p)) return false;
  if (!StaticPeerOK(*this, aWPr, p, aCoFactor)) return false;
  if (!EphemeralPeerOK(*this, aVPr, aWPr, p, !aCoFactor)) return false;
  DSI z;
  if (aCoFactor) SecretValueDerivationPrimitive_MQVC(p, aPriv0->GetS(), aPriv1, aPubl1, aWPr, aVPr, z);
  else SecretValueDerivationPrimitive_MQV(p, aPriv0->GetS(), aPriv1, aPubl1, aWPr, aVPr, z);
  if (!z) return false;
  IPtr<iSecretKey> zk = tSecretKey::Create();
  dl::AppendSharedValue(zk, z, p->GetP());
  return dl::AgreementTail(zk, aP, aHashAlgorithm, aKeyDerivation, akLen, akLen > 0, aK, aMacTag1, aMacTag2,
                           [this](const GE& e) { return FieldElementToBytes(e, nullptr); });
}

}  // namespace vq
