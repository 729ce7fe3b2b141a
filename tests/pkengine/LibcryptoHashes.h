// MD5 and RIPEMD-160 as hash classes over libcrypto, for the tests that need them (the
// library registers neither). Register with RegisterHashClass(&kTestMD5Class) and
// unregister before the test ends.
#pragma once

#include <openssl/evp.h>

#include <cstring>

#include "vqSecUtils.h"

namespace vqtest {

// kAlg 0 selects MD5 and 1 selects RIPEMD-160; only these two have a class record below.
template <int kAlg>
class tEvpHash : public vq::tHash {
 public:
  static const vq::tHashClassRec kClass;
  vq::tHashClass ClassType() const noexcept override { return &kClass; }
  // Returns the digest stored by the last InternalDone, or zero bytes if none has run yet.
  vq::OctetString GetDigest() override { return vq::OctetString(fDigest, size_t(DigestSize())); }
  void GetContext(void*) override { throw vq::eHashError("Not implemented"); }
  void SetUpContext(const void*) override { throw vq::eHashError("Not implemented"); }
  void HashData(const void* aData, int64_t aCount) override {
    // Empty or negative counts are skipped, since the cast to size_t would turn a negative one
    // into a huge length.
    if (aCount > 0) EVP_DigestUpdate(fCtx, aData, size_t(aCount));
  }
  ~tEvpHash() override { EVP_MD_CTX_free(fCtx); }
  static vq::tHash* Make(bool aRefCounted) { return vq::New<tEvpHash>(aRefCounted); }

 protected:
  explicit tEvpHash(bool aRefCounted) : vq::tHash(aRefCounted) {}
  friend struct vq::tConstruct;
  // Nothing to do per block: libcrypto buffers and compresses the input inside EVP_DigestUpdate.
  void Calc() override {}
  void CleanUp() override {}
  void Init() override { EVP_DigestInit_ex(fCtx, kAlg == 0 ? EVP_md5() : EVP_ripemd160(), nullptr); }
  void InternalDone(void* aDigest) override {
    unsigned n = 0;
    EVP_DigestFinal_ex(fCtx, fDigest, &n);
    if (aDigest) std::memcpy(aDigest, fDigest, n);
    // A finalised context takes no more data until it is initialised again, so this readies the
    // object for the next message. The finished digest stays in fDigest.
    Init();
  }

 private:
  // Owned by the object from construction to the destructor, and reused for every message in
  // between.
  EVP_MD_CTX* fCtx = EVP_MD_CTX_new();
  uint8_t fDigest[64] = {};
};

// MD5 has a 16-byte digest and 64-byte blocks; RIPEMD-160 below differs in its 20-byte digest.
template <>
inline const vq::tHashClassRec tEvpHash<0>::kClass = {"tTestMD5", nullptr, vq::haMD5, 16, 64,
                                                      std::span<const uint8_t>(vq::DERPrefixMD5), nullptr,
                                                      &tEvpHash<0>::Make};
template <>
inline const vq::tHashClassRec tEvpHash<1>::kClass = {"tTestRipeMD160", nullptr, vq::haRipeMD160, 20, 64,
                                                      std::span<const uint8_t>(vq::DERPrefixRipeMD160), nullptr,
                                                      &tEvpHash<1>::Make};

// Registers both classes for the life of the object.
struct tTestHashes {
  // Registration passes the addresses of static records, which outlive this object. Keep it in
  // scope while either hash is looked up.
  tTestHashes() {
    vq::RegisterHashClass(&tEvpHash<0>::kClass);
    vq::RegisterHashClass(&tEvpHash<1>::kClass);
  }
  ~tTestHashes() {
    vq::UnregisterHashClass(&tEvpHash<0>::kClass);
    vq::UnregisterHashClass(&tEvpHash<1>::kClass);
  }
};

}  // namespace vqtest
