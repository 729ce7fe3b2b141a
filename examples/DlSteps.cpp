// The discrete-log steps of the example: an ECDSA P-256 key signs a message and the
// signature is checked (and a changed message refused), then two parties agree a key
// with ECDH on P-256, each from its own private key and the other's public point. It
// writes what it does to aOut.
#include <cstdio>
#include <cstring>
#include <string>

#include <vq/Veldrin.DSI.PKTypes.h>
#include <vq/cryptort.h>

#include "Steps.h"

using namespace vq;

namespace {

std::string Hex(const uint8_t* aData, size_t aCount) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < aCount; ++i) {
    s += kDigits[aData[i] >> 4];
    s += kDigits[aData[i] & 15];
  }
  return s;
}

IPtr<iDiscreteLogField> P256(const IPtr<iDSIEC>& aEC) {
  IPtr<iECurve> curve;
  if (!aEC->OIDToCurve("1.2.840.10045.3.1.7", curve)) throw Exception("P-256 is not available");
  return Supports<iDiscreteLogField>(curve);
}

}  // namespace

bool DlSteps(std::FILE* aOut) {
  IPtr<iDSIEC> ec = MustGetDSIEC();
  IPtr<iDiscreteLogField> p256 = P256(ec);

  std::fprintf(aOut, "\n5. ECDSA on P-256\n");
  IPtr<iDLPrivateKey> signer;
  GE point;
  ec->NewKeys(p256, signer, point);
  IPtr<iDLPublicKey> verifier = ec->NewPublicKey(p256);
  verifier->SetW(point);
  TBytes encoded = ec->FieldElementToBytes(point, p256);
  std::fprintf(aOut, "   public point          %s...\n", Hex(encoded.data(), 16).c_str());
  const char text[] = "The quick brown fox jumps over the lazy dog";
  TBytes msg(text, std::strlen(text));
  TBytes sig;
  // DER form with SHA-256; a fresh one-time key for every signature.
  ec->SSASignatureGeneration(signer, msg, haSHA256, true, sig);
  std::fprintf(aOut, "   signature (DER)       %s\n", Hex(sig.data(), sig.size()).c_str());
  const bool verified = ec->SSASignatureVerification(verifier, msg, sig, true, haSHA256);
  TBytes changed(text, std::strlen(text));
  changed[4] = 'Q';
  const bool refused = !ec->SSASignatureVerification(verifier, changed, sig, true, haSHA256);
  std::fprintf(aOut, "   verified              %s\n", verified ? "yes" : "NO");
  std::fprintf(aOut, "   changed text refused  %s\n\n", refused ? "yes" : "NO");

  std::fprintf(aOut, "6. ECDH key agreement on P-256\n");
  IPtr<iDLPrivateKey> alice, bob;
  GE alicePoint, bobPoint;
  ec->NewKeys(p256, alice, alicePoint);
  ec->NewKeys(p256, bob, bobPoint);
  // Each side: its own private key and the other's public point; KDF2 over SHA-256 makes
  // 32 octets of key from the shared x coordinate.
  IPtr<iSecretKey> ka, kb;
  const bool okA = ec->KeyAgreementScheme_DH1(alice, bobPoint, nullptr, false, haSHA256, kdKDF2, 32, ka, nullptr, nullptr);
  const bool okB = ec->KeyAgreementScheme_DH1(bob, alicePoint, nullptr, false, haSHA256, kdKDF2, 32, kb, nullptr, nullptr);
  const bool agreed = okA && okB && ka->GetKeyLen() == 32 && kb->GetKeyLen() == 32 &&
                      std::memcmp(ka->GetKey(), kb->GetKey(), 32) == 0;
  std::fprintf(aOut, "   Alice's key           %s\n", okA ? Hex(ka->GetKey(), 32).c_str() : "(none)");
  std::fprintf(aOut, "   Bob's key             %s\n", okB ? Hex(kb->GetKey(), 32).c_str() : "(none)");
  std::fprintf(aOut, "   the same key          %s\n", agreed ? "yes" : "NO");
  return verified && refused && agreed;
}
