// Ops "rsa_sign", "rsa_verify", "rsa_encrypt", "rsa_decrypt" and "rsa_keygen" over the
// registered RSA provider. A private key is N, E and D (representation 0), or P, Q, D
// and E (representation 2) when p and q are given. EMSA2 signs with the RSA2 primitive,
// as ANSI X9.31 peers do.
#include "Veldrin.DSI.Arith.h"
#include "Veldrin.DSI.IFC.h"
#include "vqwrap.h"

namespace vqwrap {
namespace {

// Maps JSON requests onto the RSA provider and its results back to hex. Each handler first
// resolves the scheme and hash names, then builds a key from the integers in the request, and
// finally makes one provider call, so no key outlives its request. Unknown names end in
// tUnsupported and malformed fields in tBadRequest, while a signature or ciphertext the provider
// rejects by returning false is an ordinary answer with "ok" false.
vq::DSI Integer(const Json& aReq, const char* aField) {
  Bytes b = Hex(aReq, aField);
  vq::DSI r;
  vq::GetDSIPool()->UFromBase256(b.data(), static_cast<int32_t>(b.size()), 0, r, false);
  return r;
}

// Strips leading zeros, then pads to an even number of digits so the result can be sent back as a
// hex field, which Hex requires to be even: 00123 becomes 0123, and zero becomes 00.
std::string HexOf(const vq::DSI& a) {
  vq::IPtr<vq::iDSIntegerConv> c;
  a->AsIntegerConv(c);
  std::string s = c->ToBase16();
  for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  const size_t nz = s.find_first_not_of('0');
  s = nz == std::string::npos ? "0" : s.substr(nz);
  return s.size() % 2 ? "0" + s : s;
}

// An empty vector may have a null data pointer, so empty input takes the default constructor
// instead of passing that pointer on.
vq::TBytes T(const Bytes& b) { return b.empty() ? vq::TBytes() : vq::TBytes(b.data(), b.size()); }
Bytes B(const vq::TBytes& t) { return Bytes(t.begin(), t.end()); }

vq::tSignEncoding SignScheme(const Json& aReq) {
  const std::string s = String(aReq, "scheme");
  if (s == "PKCS1v15") return vq::seEMSA3;
  if (s == "PSS") return vq::seEMSA4;
  if (s == "EMSA2") return vq::seEMSA2;
  if (s == "TLS") return vq::seEMSA_TLS;
  throw tUnsupported{};
}

vq::tEncryptEncoding EncryptScheme(const Json& aReq) {
  const std::string s = String(aReq, "scheme");
  if (s == "OAEP") return vq::eeEME1;
  if (s == "PKCS1v15") return vq::eeEME_PKCS1_v1_5;
  throw tUnsupported{};
}

// The default covers only an absent field; a name that is present but unknown still throws
// tUnsupported.
vq::tHashAlgorithm HashOr(const Json& aReq, const char* aField, vq::tHashAlgorithm aDefault) {
  return Has(aReq, aField) ? HashAlgorithm(aReq, aField) : aDefault;
}

vq::IPtr<vq::iIFPublicKey> PublicKey(const Json& aReq, vq::tIFScheme aScheme) {
  auto pub = vq::MustGetDSIIF()->NewPublicKey();
  pub->SetN(Integer(aReq, "n"));
  pub->SetE(Integer(aReq, "e"));
  pub->SetScheme(aScheme);
  return pub;
}

vq::IPtr<vq::iIFPrivateKey> PrivateKey(const Json& aReq, vq::tIFScheme aScheme) {
  auto key = vq::MustGetDSIIF()->NewPrivateKey();
  key->SetScheme(aScheme);
  key->SetE(Integer(aReq, "e"));
  key->SetD(Integer(aReq, "d"));
  // Either prime selects this form, and both are then read, so a request with just one of them is
  // a bad request.
  if (Has(aReq, "p") || Has(aReq, "q")) {
    key->SetReprType(2);
    key->SetP(Integer(aReq, "p"));
    key->SetQ(Integer(aReq, "q"));
    // N was not set here, so it comes from the key itself and can be read only after P and Q are
    // in place. With p = 3 and q = 11 the request must carry n = 33, hex 21.
    if (key->GetN()->CmpOffset(Integer(aReq, "n"), 0) != 0) throw tBadRequest("n is not p q");
  } else {
    key->SetReprType(0);
    key->SetN(Integer(aReq, "n"));
  }
  return key;
}

Json Sign(const Json& aReq) {
  const vq::tSignEncoding enc = SignScheme(aReq);
  const vq::tHashAlgorithm h = HashOr(aReq, "hash", vq::haSHA1);
  // Falls back to the message hash, not to SHA-1: a request with only "hash" SHA-256 uses SHA-256
  // for both.
  const vq::tHashAlgorithm mgf = HashOr(aReq, "mgfHash", h);
  const auto salt = static_cast<vq::Cardinal>(Int(aReq, "saltLen", 0, 1 << 16, 0));
  auto key = PrivateKey(aReq, enc == vq::seEMSA2 ? vq::ifRSA2 : vq::ifRSA1);
  auto p = vq::MustGetDSIIF();
  vq::TBytes sig;
  // A digest takes precedence: when both fields are present, "msg" is never read. The digest
  // overload differs by the extra false argument.
  if (Has(aReq, "digest")) {
    p->SSASignatureGeneration(key, T(Hex(aReq, "digest")), h, mgf, salt, enc, false, sig);
  } else {
    p->SSASignatureGeneration(key, T(Hex(aReq, "msg")), h, mgf, salt, enc, sig);
  }
  return {{"sig", ToHex(B(sig))}};
}

Json Verify(const Json& aReq) {
  const vq::tSignEncoding enc = SignScheme(aReq);
  const vq::tHashAlgorithm h = HashOr(aReq, "hash", vq::haSHA1);
  const vq::tHashAlgorithm mgf = HashOr(aReq, "mgfHash", h);
  const auto salt = static_cast<vq::Cardinal>(Int(aReq, "saltLen", 0, 1 << 16, 0));
  auto pub = PublicKey(aReq, enc == vq::seEMSA2 ? vq::ifRSA2 : vq::ifRSA1);
  auto p = vq::MustGetDSIIF();
  const vq::TBytes sig = T(Hex(aReq, "sig"));
  // Only the chosen branch is evaluated, so "msg" may be missing when "digest" is given. The
  // choice must match the one in Sign.
  const bool ok = Has(aReq, "digest") ? p->SSASignatureVerification(pub, T(Hex(aReq, "digest")), sig, h, mgf, salt, enc, false)
                                      : p->SSASignatureVerification(pub, T(Hex(aReq, "msg")), sig, h, mgf, salt, enc);
  return {{"ok", ok}};
}

Json Encrypt(const Json& aReq) {
  const vq::tEncryptEncoding enc = EncryptScheme(aReq);
  const vq::tHashAlgorithm h = HashOr(aReq, "hash", vq::haSHA1);
  const vq::tHashAlgorithm mgf = HashOr(aReq, "mgfHash", h);
  const vq::TBytes msg = T(Hex(aReq, "msg")), label = T(Hex(aReq, "label", {}));
  vq::TBytes ct;
  vq::MustGetDSIIF()->Encryption(PublicKey(aReq, vq::ifRSA1), msg, 0, msg.Length(), label, 0, label.Length(), h, mgf,
                                 enc, ct);
  return {{"ct", ToHex(B(ct))}};
}

Json Decrypt(const Json& aReq) {
  const vq::tEncryptEncoding enc = EncryptScheme(aReq);
  const vq::tHashAlgorithm h = HashOr(aReq, "hash", vq::haSHA1);
  const vq::tHashAlgorithm mgf = HashOr(aReq, "mgfHash", h);
  const vq::TBytes ct = T(Hex(aReq, "ct")), label = T(Hex(aReq, "label", {}));
  vq::TBytes out;
  // A false return gives a response without "out"; exceptions from the provider go to the main
  // loop instead.
  if (!vq::MustGetDSIIF()->Decryption(PrivateKey(aReq, vq::ifRSA1), ct, 0, ct.Length(), label, 0, label.Length(), h,
                                      mgf, enc, out))
    return {{"ok", false}};
  return {{"ok", true}, {"out", ToHex(B(out))}};
}

Json KeyGen(const Json& aReq) {
  const auto bits = static_cast<vq::Cardinal>(Int(aReq, "bits", 16, 16384));
  const std::string kind = Has(aReq, "kind") ? String(aReq, "kind") : "standard";
  vq::tIFKeyGenerationKind k;
  // "standard" adds nothing to the set, and any other kind is refused before a key is generated.
  if (kind == "NIST") k.Include(vq::ifkgNIST);
  else if (kind != "standard") throw tUnsupported{};
  vq::IPtr<vq::iIFPrivateKey> priv;
  // Created before the call because it can carry the requested exponent into RSAKeys; priv starts
  // null and is filled by the call.
  vq::IPtr<vq::iIFPublicKey> pub = vq::MustGetDSIIF()->NewPublicKey();
  if (Has(aReq, "e")) pub->SetE(Integer(aReq, "e"));
  vq::MustGetDSIIF()->RSAKeys(bits, 2, k, priv, pub, nullptr);
  return {{"n", HexOf(priv->GetN())}, {"e", HexOf(pub->GetE())}, {"d", HexOf(priv->GetD())},
          {"p", HexOf(priv->GetP())}, {"q", HexOf(priv->GetQ())}};
}

const tOpRegistrar kSign("rsa_sign", Sign);
const tOpRegistrar kVerify("rsa_verify", Verify);
const tOpRegistrar kEncrypt("rsa_encrypt", Encrypt);
const tOpRegistrar kDecrypt("rsa_decrypt", Decrypt);
const tOpRegistrar kKeyGen("rsa_keygen", KeyGen);

}  // namespace
}  // namespace vqwrap
