// The RSA steps of the example: an RSA-2048 key pair generated (and timed), a file signed
// with RSA-PSS over SHA-256 and verified, a short message encrypted with RSA-OAEP and
// decrypted.
#include <chrono>
#include <cstdio>
#include <string>

#include <vq/Veldrin.DSI.IFC.h>
#include <vq/vqDERUtils.h>
#include <vq/vqSecUtils.h>

#include "Steps.h"

using namespace vq;

namespace {

std::string Hex(const TBytes& aBytes, size_t aMax) {
  const OctetString s(aBytes.data(), std::min(aBytes.size(), aMax));
  return ToUtf8(OSToHex(s, true, u"")) + (aBytes.size() > aMax ? "..." : "");
}

}  // namespace

// Answers whether every check came out as it should.
bool RsaSteps(const char* aFileName) {
  IPtr<iDSIIF> rsa = MustGetDSIIF();  // the registered RSA provider
  std::printf("\n4. Generating an RSA-2048 key pair (public exponent 65537)\n");
  IPtr<iIFPrivateKey> priv;
  IPtr<iIFPublicKey> pub;
  const auto start = std::chrono::steady_clock::now();
  rsa->RSAKeys(2048, 1, {}, priv, pub, nullptr);  // representation 1: the CRT components
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("   key generation took   %.0f ms\n", ms);
  std::printf("   modulus               %u bits\n", pub->GetN()->MSB());
  const bool valid = rsa->ValidatePrivateKey(priv, pub);
  std::printf("   private key checked   %s\n", valid ? "matches the public key" : "DOES NOT MATCH");

  // Signing a file: its SHA-256 digest is read in chunks, then signed with PSS.
  std::printf("   signing the file %s with RSA-PSS over SHA-256\n", aFileName);
  const OctetString d = DigestFile(haSHA256, ToUnicode(aFileName));
  const TBytes digest(d.data(), d.size());
  TBytes sig;
  rsa->SSASignatureGeneration(priv, digest, haSHA256, haSHA256, 32, seEMSA4, false, sig);
  std::printf("   signature             %s (%zu octets)\n", Hex(sig, 16).c_str(), sig.size());
  const bool verified = rsa->SSASignatureVerification(pub, digest, sig, haSHA256, haSHA256, 32, seEMSA4, false);
  TBytes other = digest.Clone();
  other[0] ^= 1;
  const bool refused = !rsa->SSASignatureVerification(pub, other, sig, haSHA256, haSHA256, 32, seEMSA4, false);
  std::printf("   verified              %s\n", verified ? "yes" : "NO");
  std::printf("   another digest        %s\n", refused ? "refused" : "ACCEPTED");

  // Encrypting a short message for the key's owner with OAEP (SHA-256).
  const std::string text = "meet me at the station";
  const TBytes msg(text.data(), text.size());
  std::printf("   encrypting \"%s\" with RSA-OAEP over SHA-256\n", text.c_str());
  TBytes ct, back;
  rsa->Encryption(pub, msg, 0, msg.Length(), TBytes(), 0, 0, haSHA256, haSHA256, eeEME1, ct);
  std::printf("   ciphertext            %s (%zu octets)\n", Hex(ct, 16).c_str(), ct.size());
  const bool decrypted = rsa->Decryption(priv, ct, 0, ct.Length(), TBytes(), 0, 0, haSHA256, haSHA256, eeEME1, back) &&
                         back == msg;
  std::printf("   decrypted             \"%s\"\n", std::string(back.begin(), back.end()).c_str());
  return valid && verified && refused && decrypted;
}
