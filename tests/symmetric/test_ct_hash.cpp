// Hashing and HMAC touch secrets (keys, messages, derived values) without branching on
// them or using them as addresses. Under valgrind (label ct) the poisoned runs fail
// otherwise; elsewhere they check the results only.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "cpu.h"
#include "ct.h"
#include "vqSecUtils.h"

using namespace vq;

namespace {

struct tCase {
  tHashAlgorithm Alg;
  const EVP_MD* (*Md)();
};
const tCase kCases[] = {{haSHA1, EVP_sha1}, {haSHA256, EVP_sha256}, {haSHA512, EVP_sha512}};

}  // namespace

TEST(ConstantTimeHash, PoisonedKeysAndMessages) {
  // The portable code: the processor paths are not what valgrind should judge here.
  ForcePortable(true);
  std::vector<uint8_t> key(131), msg(300);
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 31 + 7);
  for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<uint8_t>(i * 17 + 3);
  for (const auto& c : kCases)
    for (int32_t keyLen : {20, 64, 131}) {
      uint8_t expected[64], mac[64], digest[64], expectedDigest[64];
      unsigned n = 0;
      HMAC(c.Md(), key.data(), keyLen, msg.data(), msg.size(), expected, &n);
      EVP_Digest(msg.data(), msg.size(), expectedDigest, &n, c.Md(), nullptr);

      CTPoison(key.data(), key.size());
      CTPoison(msg.data(), msg.size());
      vq::HMAC(key.data(), keyLen, msg.data(), static_cast<int32_t>(msg.size()), c.Alg, mac, EVP_MD_get_size(c.Md()));
      tOwned<tHash> h(CreateHash(FindHashClass(c.Alg), false));
      h->HashData(msg.data(), static_cast<int64_t>(msg.size()));
      h->Done(digest);
      CTUnpoison(key.data(), key.size());
      CTUnpoison(msg.data(), msg.size());
      CTUnpoison(mac, sizeof mac);
      CTUnpoison(digest, sizeof digest);

      size_t d = static_cast<size_t>(EVP_MD_get_size(c.Md()));
      EXPECT_EQ(std::vector<uint8_t>(mac, mac + d), std::vector<uint8_t>(expected, expected + d)) << keyLen;
      EXPECT_EQ(std::vector<uint8_t>(digest, digest + d), std::vector<uint8_t>(expectedDigest, expectedDigest + d));
    }
  ForcePortable(false);
}
