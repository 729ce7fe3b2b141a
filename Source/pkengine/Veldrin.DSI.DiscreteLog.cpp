// The engine's element coding and key creation, the discrete-log key classes and the
// module's switches.
#include "Veldrin.DSI.DiscreteLog.h"

#include "Veldrin.DSI.Arith.h"

namespace vq {

// The loop depends on the enum's order: a value inserted between haSHA1 and haSHA3_512 becomes
// allowed by default, while one placed after haSHA3_512 stays out.
tHashAlgorithms DefaultAllowedDigestAlgorithms() noexcept {
  tHashAlgorithms s;
  for (int h = haSHA1; h <= haSHA3_512; ++h)
    if (h != haMD5) s.Include(static_cast<tHashAlgorithm>(h));
  return s;
}

std::atomic<bool> gSubGroupValidation{false};
// Both digest sets are filled by a function call at static initialization, so static code in
// another source file could read them too early. The module's Initialize stores the defaults
// again.
std::atomic<tHashAlgorithms> gAllowedDigestAlgorithmsGenerate{DefaultAllowedDigestAlgorithms()};
std::atomic<tHashAlgorithms> gAllowedDigestAlgorithmsVerify{DefaultAllowedDigestAlgorithms()};

bool tDSIDLArith::SubGroupValidation() noexcept { return gSubGroupValidation.load(); }
void tDSIDLArith::EnableSubGroupValidation() noexcept { gSubGroupValidation.store(true); }
void tDSIDLArith::DisableSubGroupValidation() noexcept { gSubGroupValidation.store(false); }
tHashAlgorithms tDSIDLArith::AllowedDigestAlgorithmsGenerate() noexcept {
  return gAllowedDigestAlgorithmsGenerate.load();
}
// Replaces the whole set. Adding one algorithm takes a load, an Include and a store, and two
// threads doing that at once can lose a change.
void tDSIDLArith::SetAllowedDigestAlgorithmsGenerate(const tHashAlgorithms& aValue) noexcept {
  gAllowedDigestAlgorithmsGenerate.store(aValue);
}
tHashAlgorithms tDSIDLArith::AllowedDigestAlgorithmsVerify() noexcept { return gAllowedDigestAlgorithmsVerify.load(); }
void tDSIDLArith::SetAllowedDigestAlgorithmsVerify(const tHashAlgorithms& aValue) noexcept {
  gAllowedDigestAlgorithmsVerify.store(aValue);
}

// ---------------------------------------------------------------------------------------
// Element coding and key creation

iDSIDLArith::Priv tDSIDLArith::CreatePrivateKey(const IPtr<iDSIDLArith>&, const Params&) { return nullptr; }
// A provider must override this for NewPublicKey to return a key, as the base has no key class to
// build.
iDSIDLArith::Publ tDSIDLArith::CreatePublicKey(const IPtr<iDSIDLArith>&, const Params&) { return nullptr; }

// Calls the provider twice: once with an empty buffer and a count of 0 to learn the size, then to
// write. A failure in either pass gives an empty array.
TBytes tDSIDLArith::FieldElementToBytes(const GE& aElement, const Params& aParams) {
  Integer m = 0;
  FieldElementToBytes(aElement, aParams, TBytes(), 0, m);
  if (m <= 0) return TBytes();
  TBytes r(static_cast<size_t>(m));
  // The capacity stays in m while the provider overwrites count. With m = 65 and count = 33 the
  // result is cut to 33 bytes; a count of 66 is rejected.
  Integer count = m;
  if (!FieldElementToBytes(aElement, aParams, r, 0, count)) return TBytes();
  if (count < 0 || count > m) return TBytes();
  if (count < m) r.SetLength(static_cast<size_t>(count));
  return r;
}

GE tDSIDLArith::BytesToFieldElement(const TBytes& aSrc, const Params& aParams) {
  return BytesToFieldElement(aSrc, 0, aSrc.Length(), aParams);
}

GE tDSIDLArith::SecretGroupOpIteration(const GE& aElement, const DSI& aU, const Params& aParams) {
  GE r;
  if (!aElement || !aElement->GroupOpIteration(aU, IPtr<iGroup>(aParams.get()), r)) return nullptr;
  return r;
}

iDSIDLArith::Priv tDSIDLArith::NewPrivateKey(const Params& aParams) {
  return CreatePrivateKey(IPtr<iDSIDLArith>(this), aParams);
}

iDSIDLArith::Publ tDSIDLArith::NewPublicKey(const Params& aParams) {
  return CreatePublicKey(IPtr<iDSIDLArith>(this), aParams);
}

// Draws a scalar x and computes x times the generator. With n = 7, x is one of 1 to 6: 0 and 7
// would both give the neutral element.
void tDSIDLArith::NewKeys(const Params& aParams, DSI& aPriv, GE& aPubl) {
  const DSI n = aParams->GetQ();
  DSI one;
  GetDSIPool()->NewInt32(1, one, true);
  DSI x;
  GetDSIRandom()->DSIRandomBound(x, one, n, false);  // [1, n - 1], a global integer
  GE w = SecretGroupOpIteration(aParams->GetGenerator(), x, aParams);
  // Throwing before the two assignments leaves the caller's aPriv and aPubl as they were.
  if (!w) throw eDSIException("NewKeys: the parameters are not a group of this engine");
  aPriv = x;
  aPubl = w;
}

// aPriv is assigned last, so a failed draw never hands out a key object without its scalar.
void tDSIDLArith::NewKeys(const Params& aParams, Priv& aPriv, GE& aPubl) {
  Priv key = CreatePrivateKey(IPtr<iDSIDLArith>(this), aParams);
  DSI x;
  NewKeys(aParams, x, aPubl);
  key->SetS(x);
  aPriv = key;
}

// ---------------------------------------------------------------------------------------
// Keys

tDLKey::tDLKey(const IPtr<iDSIDLArith>& aPool, const IPtr<iDiscreteLogField>& aParams)
    : fPoolIntf(Supports<iDSIDLArithInternal>(aPool)), fParams(aParams) {
  // Later methods use fPoolIntf without testing it, so an unsuitable engine has to be refused
  // here.
  if (!fPoolIntf) throw EIntfCastError("Interface not supported");
}

// CreateParam is pure virtual and cannot be reached from the constructor, so the empty parameters
// are made here, once the derived object exists.
void tDLKey::AfterConstruction() {
  if (!fParams) fParams = CreateParam();
  tInterfacedObject::AfterConstruction();
}

Integer tDLPrivateKey::SignBuf(const TBytes& aBuf, Integer aOffset, Integer aCount, TBytes& aSign,
                               Integer aSignOffset, Integer aSignCount) {
  return fPoolIntf->SSASignatureGeneration(iDSIDLArith::Priv(this), aBuf, aOffset, aCount, fDigestAlg, fDEREncode, aSign,
                                           aSignOffset, aSignCount);
}

// The digest algorithm comes from the caller, not from fDigestAlg; the false passed on is
// aNullMsg.
Integer tDLPrivateKey::SignDig(const TBytes& aDigest, Integer aOffset, Integer aCount, TBytes& aSign,
                               Integer aSignOffset, Integer aSignCount, tHashAlgorithm aHashAlgorithm) {
  return fPoolIntf->SSASignatureGeneration(iDSIDLArith::Priv(this), aDigest, aOffset, aCount, aHashAlgorithm, false, fDEREncode,
                                           aSign, aSignOffset, aSignCount);
}

// Allocates the full SignatureLength, signs into it and trims to the bytes written: 72 reserved
// and 70 written leaves 70. A result of zero or less empties aSign and is still returned.
Integer tDLPrivateKey::SignBuf(const TBytes& aBuf, Integer aOffset, Integer aCount, TBytes& aSign) {
  const Integer len = fPoolIntf->SignatureLength(IPtr<iDLKey>(static_cast<iDLPrivateKey*>(this)));
  aSign = TBytes(static_cast<size_t>(len > 0 ? len : 0));
  const Integer n = SignBuf(aBuf, aOffset, aCount, aSign, 0, aSign.Length());
  aSign.SetLength(static_cast<size_t>(n > 0 ? n : 0));
  return n;
}

Integer tDLPrivateKey::SignDig(const TBytes& aDigest, Integer aOffset, Integer aCount, TBytes& aSign,
                               tHashAlgorithm aHashAlgorithm) {
  // The signs are tested before the casts, since a negative value would become a huge size_t. For
  // a 32-byte digest, offset 16 with count 16 passes and count 17 throws.
  if (aOffset < 0 || aCount < 0 || static_cast<size_t>(aOffset) + static_cast<size_t>(aCount) > aDigest.size())
    throw ERangeError();
  TBytes d(aDigest.data() + aOffset, static_cast<size_t>(aCount));
  return fPoolIntf->SSASignatureGeneration(iDSIDLArith::Priv(this), d, aHashAlgorithm, false, fDEREncode, aSign);
}

bool tDLPrivateKey::Validate(const IPtr<IInterface>& aPublicKey) {
  IPtr<iDLPublicKey> publ = Supports<iDLPublicKey>(aPublicKey);
  return publ && Validate(publ);
}

// Takes over the encoding and digest settings so that signatures match what the public key will
// verify. Another kind of object is ignored, and the signature scheme is not copied.
void tDLPrivateKey::SetAttributes(const IPtr<IInterface>& aPublicKey) {
  IPtr<iSignPublicKeyDL> publ = Supports<iSignPublicKeyDL>(aPublicKey);
  if (!publ) return;
  fDEREncode = publ->GetDEREncode();
  fDigestAlg = publ->GetSignatureDigestAlg();
}

GE tDLPrivateKey::NewKeys(const IPtr<iDiscreteLogField>& aParams) {
  fParams->Assign(aParams);
  GE w;
  fPoolIntf->NewKeys(aParams, fS, w);
  return w;
}

GE tDLPrivateKey::PublicKey() { return fPoolIntf->SecretGroupOpIteration(fParams->GetGenerator(), fS, fParams); }

// An object supplied by the caller is reused and gets a new W only; its parameters stay as they
// are.
void tDLPrivateKey::PublicKey(IPtr<iDLPublicKey>& aPubl) {
  if (!aPubl) aPubl = fPoolIntf->NewPublicKey(fParams);
  aPubl->SetW(PublicKey());
}

// The parameters are compared and the public key checked first, because equal elements mean
// nothing across different groups. The public element is then recomputed from fS and compared.
bool tDLPrivateKey::Validate(const IPtr<iDLPublicKey>& aPubl) {
  if (!aPubl || !fS) return false;
  if (fS->GetSign() <= 0 || fS->MSB() < 2) return false;
  if (!fParams->Compare(aPubl->GetParams())) return false;
  if (!aPubl->Validate()) return false;
  GE w = PublicKey();
  return w && w->Compare(aPubl->GetW());
}

bool tDLPublicKey::VerBuf(const TBytes& aBuf, Integer aOffset, Integer aCount, const TBytes& aSign,
                          Integer aSignOffset, Integer aSignCount) {
  return fPoolIntf->SSASignatureVerification(iDSIDLArith::Publ(this), aBuf, aOffset, aCount, aSign, aSignOffset, aSignCount,
                                             fDEREncode, fDigestAlg);
}

// The trailing false does more than set aNullMsg: without it the call would resolve to the message
// overload.
bool tDLPublicKey::VerDig(const TBytes& aBuf, Integer aOffset, Integer aCount, const TBytes& aSign,
                          Integer aSignOffset, Integer aSignCount) {
  return fPoolIntf->SSASignatureVerification(iDSIDLArith::Publ(this), aBuf, aOffset, aCount, aSign, aSignOffset, aSignCount,
                                             fDEREncode, fDigestAlg, false);
}

// The order matters: a nil element stops the chain at once, and group membership is tested only
// over parameters that have passed their own validation.
bool tDLPublicKey::Validate() {
  return fW && fPoolIntf->IsNonTrivialFieldElement(fW, fParams) && fParams->Validate() &&
         fPoolIntf->IsGroupElement(fW, fParams);
}

// ---------------------------------------------------------------------------------------

void Veldrin_DSI_DiscreteLog_Initialize() {
  // Discards any digest sets chosen earlier, but leaves gSubGroupValidation unchanged.
  gAllowedDigestAlgorithmsGenerate.store(DefaultAllowedDigestAlgorithms());
  gAllowedDigestAlgorithmsVerify.store(DefaultAllowedDigestAlgorithms());
}

void Veldrin_DSI_DiscreteLog_Finalize() {}

}  // namespace vq
