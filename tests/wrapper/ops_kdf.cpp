// Ops "hkdf" (RFC 5869 extract and expand) and "kdf" (KDF1, KDF2) over the derivation classes.
#include "vqKDF.h"
#include "vqwrap.h"

namespace vqwrap {
namespace {

vq::IPtr<vq::iSecretKey> Key(const Bytes& aBytes) {
  vq::IPtr<vq::tSecretKey> k = vq::tSecretKey::Create();
  k->SetKey(aBytes.data(), static_cast<int32_t>(aBytes.size()), 0);
  return vq::IPtr<vq::iSecretKey>(k.get());
}

Json Out(vq::iSecretKey& aKey) { return {{"out", ToHex(aKey.GetKey(), static_cast<size_t>(aKey.GetKeyLen()))}}; }

// An absent salt is no salt at all (a key of digest-size zeros); "" is the empty salt.
Json Hkdf(const Json& aReq) {
  vq::tHashAlgorithm alg = HashAlgorithm(aReq, "alg");
  Bytes ikm = Hex(aReq, "ikm");
  Bytes info = Hex(aReq, "info");
  int64_t len = Int(aReq, "len", 0, kMaxLength);
  vq::IPtr<vq::iSecretKey> salt = Has(aReq, "salt") ? Key(Hex(aReq, "salt")) : nullptr;
  vq::IPtr<vq::tHKDFExtract> prk = vq::tHKDFExtract::Create();
  prk->SetHashClass(vq::FindHashClass(alg));
  prk->DeriveKey(Key(ikm), salt, -1);
  vq::IPtr<vq::tHKDFExpand> okm = vq::tHKDFExpand::Create();
  okm->SetHashClass(vq::FindHashClass(alg));
  okm->DeriveKey(vq::IPtr<vq::iSecretKey>(prk.get()), Key(info), static_cast<int32_t>(len));
  return Out(*okm);
}

Json Kdf(const Json& aReq) {
  std::string kind = String(aReq, "kind");
  if (kind != "KDF1" && kind != "KDF2") throw tUnsupported();
  vq::tHashAlgorithm alg = HashAlgorithm(aReq, "alg");
  Bytes z = Hex(aReq, "z");
  Bytes other = Hex(aReq, "other");
  int64_t len = Int(aReq, "len", 0, kMaxLength);
  vq::IPtr<vq::tKDF1> k = kind == "KDF1" ? vq::tKDF1::Create() : vq::IPtr<vq::tKDF1>(vq::tKDF2::Create().get());
  k->SetHashClass(vq::FindHashClass(alg));
  k->DeriveKey(Key(z), Key(other), static_cast<int32_t>(len));
  return Out(*k);
}

const tOpRegistrar kHkdf("hkdf", Hkdf);
const tOpRegistrar kKdf("kdf", Kdf);

}  // namespace
}  // namespace vqwrap
