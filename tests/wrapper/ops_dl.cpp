// Ops "ecdsa_sign", "ecdsa_verify" and "ecdh" over the registered curve provider (named
// curves by identifier) and "dsa_sign", "dsa_verify" over the finite-field provider (the
// domain p, q, g given): keys through the providers, signatures and agreements through the
// discrete-log engine.
#include "Veldrin.DSI.Arith.h"
#include "Veldrin.DSI.FFC.h"
#include "Veldrin.DSI.PKTypes.h"
#include "vqwrap.h"

namespace vqwrap {
namespace {

// Signs, verifies and agrees on secrets over elliptic curves or a finite field, one JSON request
// at a time. Each handler first obtains a provider and its domain parameters, by curve name or
// from p, q and g, then creates a key object on that domain, sets its value and calls the scheme.
// Signing returns the signature octets, while verification and failed agreement report through ok.
// Names that are not recognised throw tUnsupported, so they stay distinct from a signature that
// does not verify.
const char* CurveOID(const std::string& aName) {
  if (aName == "P-192") return "1.2.840.10045.3.1.1";
  if (aName == "P-224") return "1.3.132.0.33";
  if (aName == "P-256") return "1.2.840.10045.3.1.7";
  if (aName == "P-384") return "1.3.132.0.34";
  if (aName == "P-521") return "1.3.132.0.35";
  throw tUnsupported();
}

struct tCurve {
  vq::IPtr<vq::iDSIEC> fEC;
  vq::IPtr<vq::iDiscreteLogField> fParams;
};

// The provider and the domain travel together because keys are created by fEC on fParams. The
// counted fParams keeps the domain usable after the local curve pointer is gone.
tCurve Curve(const Json& aReq) {
  tCurve c{vq::MustGetDSIEC(), nullptr};
  vq::IPtr<vq::iECurve> curve;
  if (!c.fEC->OIDToCurve(CurveOID(String(aReq, "curve")), curve)) throw tUnsupported();
  c.fParams = vq::Supports<vq::iDiscreteLogField>(curve);
  return c;
}

vq::DSI Scalar(const Json& aReq, const char* aField) {
  Bytes b = Hex(aReq, aField);
  vq::DSI r;
  vq::GetDSIPool()->UFromBase256(b.data(), static_cast<vq::Integer>(b.size()), 0, r, false);
  return r;
}

// True selects the DER encoding of the signature, false the P1363 form, where r and s are joined
// at fixed width: 64 octets for P-256.
bool DER(const Json& aReq) {
  const std::string f = String(aReq, "format");
  if (f == "DER") return true;
  if (f == "P1363") return false;
  throw tUnsupported();
}

vq::TBytes T(const Bytes& b) { return vq::TBytes(b.data(), b.size()); }

Json EcdsaSign(const Json& aReq) {
  tCurve c = Curve(aReq);
  vq::tHashAlgorithm alg = HashAlgorithm(aReq, "hash");
  const bool der = DER(aReq);
  vq::IPtr<vq::iDLPrivateKey> key = c.fEC->NewPrivateKey(c.fParams);
  key->SetS(Scalar(aReq, "d"));
  vq::TBytes sig;
  c.fEC->SSASignatureGeneration(key, T(Hex(aReq, "msg")), alg, der, sig);
  return {{"sig", ToHex(sig.data(), sig.size())}};
}

Json EcdsaVerify(const Json& aReq) {
  tCurve c = Curve(aReq);
  vq::tHashAlgorithm alg = HashAlgorithm(aReq, "hash");
  const bool der = DER(aReq);
  Bytes msg = Hex(aReq, "msg"), sig = Hex(aReq, "sig");
  vq::GE w = c.fEC->BytesToFieldElement(T(Hex(aReq, "point")), c.fParams);
  // A point that cannot be decoded gets the same answer as a wrong signature. The hash and format
  // were read earlier, so an unsupported one throws before this.
  if (!w) return {{"ok", false}};
  vq::IPtr<vq::iDLPublicKey> key = c.fEC->NewPublicKey(c.fParams);
  key->SetW(w);
  return {{"ok", c.fEC->SSASignatureVerification(key, T(msg), T(sig), der, alg)}};
}

Json Ecdh(const Json& aReq) {
  tCurve c = Curve(aReq);
  const bool cofactor = Bool(aReq, "cofactor", false);
  vq::IPtr<vq::iDLPrivateKey> key = c.fEC->NewPrivateKey(c.fParams);
  key->SetS(Scalar(aReq, "d"));
  vq::GE peer = c.fEC->BytesToFieldElement(T(Hex(aReq, "peer")), c.fParams);
  // The null test on peer comes first, so the scheme is not called without a point. kdNone asks
  // for no key derivation, so z is the agreed value itself, and it is read only after success.
  vq::IPtr<vq::iSecretKey> z;
  if (!peer || !c.fEC->KeyAgreementScheme_DH1(key, peer, nullptr, cofactor, vq::haSHA1, vq::kdNone, 0, z, nullptr,
                                              nullptr))
    return {{"ok", false}};
  return {{"z", ToHex(z->GetKey(), static_cast<size_t>(z->GetKeyLen()))}};
}

// The finite-field domain of the request; j = (p - 1) / q.
vq::IPtr<vq::iDiscreteLogField> Domain(const Json& aReq, const vq::IPtr<vq::iDSIFF>& aFF) {
  vq::IPtr<vq::tFFSystemParams> d = vq::tFFSystemParams::Create(vq::IPtr<vq::iDSIDLArith>(aFF.get()));
  d->SetP(Scalar(aReq, "p"));
  d->SetQ(Scalar(aReq, "q"));
  d->SetG(Scalar(aReq, "g"));
  // This has to precede the division by q below.
  if (d->GetQ()->IsZero() || d->GetP()->IsZero()) throw tBadRequest("p and q must not be 0");
  // p and q must already be set here. With p = 23 and q = 11, j is 22 / 11 = 2.
  d->SetJ(d->GetP()->AddInt32To(-1, true)->DivTo(d->GetQ(), false));
  // The returned pointer takes its own reference, so the parameters outlive d.
  return vq::IPtr<vq::iDiscreteLogField>(static_cast<vq::iDiscreteLogField*>(d.get()));
}

Json DsaSign(const Json& aReq) {
  vq::IPtr<vq::iDSIFF> ff = vq::MustGetDSIFF();
  vq::IPtr<vq::iDiscreteLogField> prm = Domain(aReq, ff);
  vq::tHashAlgorithm alg = HashAlgorithm(aReq, "hash");
  const bool der = DER(aReq);
  vq::IPtr<vq::iDLPrivateKey> key = ff->NewPrivateKey(prm);
  key->SetS(Scalar(aReq, "x"));
  vq::TBytes sig;
  ff->SSASignatureGeneration(key, T(Hex(aReq, "msg")), alg, der, sig);
  return {{"sig", ToHex(sig.data(), sig.size())}};
}

Json DsaVerify(const Json& aReq) {
  vq::IPtr<vq::iDSIFF> ff = vq::MustGetDSIFF();
  vq::IPtr<vq::iDiscreteLogField> prm = Domain(aReq, ff);
  vq::tHashAlgorithm alg = HashAlgorithm(aReq, "hash");
  const bool der = DER(aReq);
  Bytes msg = Hex(aReq, "msg"), sig = Hex(aReq, "sig");
  vq::IPtr<vq::iDLPublicKey> key = ff->NewPublicKey(prm);
  // In the finite field a public key is itself an integer, so y becomes the group element
  // directly, without the decoding step that a curve point needs.
  key->SetW(vq::GE(Scalar(aReq, "y").get()));
  return {{"ok", ff->SSASignatureVerification(key, T(msg), T(sig), der, alg)}};
}

const tOpRegistrar kDsaSign("dsa_sign", DsaSign);
const tOpRegistrar kDsaVerify("dsa_verify", DsaVerify);
const tOpRegistrar kEcdsaSign("ecdsa_sign", EcdsaSign);
const tOpRegistrar kEcdsaVerify("ecdsa_verify", EcdsaVerify);
const tOpRegistrar kEcdh("ecdh", Ecdh);

}  // namespace
}  // namespace vqwrap
