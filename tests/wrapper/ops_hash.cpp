// Ops "hash" and "hmac", and the hash algorithm names other ops share.
#include <string_view>

#include "vqwrap.h"

namespace vqwrap {

vq::tHashAlgorithm HashAlgorithm(const Json& aReq, const char* aField) {
  struct tName {
    std::string_view Name;
    vq::tHashAlgorithm Alg;
  };
  static constexpr tName kNames[] = {
      {"SHA-1", vq::haSHA1},     {"SHA-224", vq::haSHA224}, {"SHA-256", vq::haSHA256},
      {"SHA-384", vq::haSHA384}, {"SHA-512", vq::haSHA512},
  };
  std::string name = String(aReq, aField);
  for (const auto& n : kNames)
    if (n.Name == name) {
      // Only what this build registered counts as supported.
      if (!vq::FindHashClass(n.Alg)) throw tUnsupported();
      return n.Alg;
    }
  throw tUnsupported();
}

namespace {

Json Hash(const Json& aReq) {
  vq::tHashAlgorithm alg = HashAlgorithm(aReq, "alg");
  Bytes msg = Hex(aReq, "msg");
  vq::tOwned<vq::tHash> h(vq::CreateHash(vq::FindHashClass(alg), false));
  if (Has(aReq, "bits")) {
    // The leading bits of msg, most significant first.
    int64_t bits = Int(aReq, "bits", 0, static_cast<int64_t>(msg.size()) * 8);
    h->HashBits(msg.data(), bits);
  } else {
    h->HashData(msg.data(), static_cast<int64_t>(msg.size()));
  }
  Bytes digest(static_cast<size_t>(h->DigestSize()));
  h->Done(digest.data());
  return {{"out", ToHex(digest)}};
}

Json Hmac(const Json& aReq) {
  vq::tHashAlgorithm alg = HashAlgorithm(aReq, "alg");
  Bytes key = Hex(aReq, "key");
  Bytes msg = Hex(aReq, "msg");
  int64_t tagLen = Int(aReq, "tagLen", 0, kMaxLength, vq::FindHashClass(alg)->DigestSize);
  // The library answers the first tagLen octets of the MAC (zeros after the digest).
  Bytes mac(static_cast<size_t>(tagLen));
  vq::HMAC(key.data(), static_cast<int32_t>(key.size()), msg.data(), static_cast<int32_t>(msg.size()), alg, mac.data(),
           static_cast<int32_t>(tagLen));
  return {{"out", ToHex(mac)}};
}

const tOpRegistrar kHash("hash", Hash);
const tOpRegistrar kHmac("hmac", Hmac);

}  // namespace
}  // namespace vqwrap
