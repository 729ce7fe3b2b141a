// Shared by the DRBG tests: a generator class whose entropy source replays given values,
// and an independent CTR_DRBG (AES-256, derivation function) over libcrypto's AES-ECB.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "vqDrbgAesCtr.h"

namespace drbgtest {

using V = std::vector<uint8_t>;

// The values the next entropy source of ReplayClass() replays, in order.
inline std::vector<vq::UnicodeString>& ReplayValues() {
  // The static inside an inline function is one object across all translation units, so every
  // includer fills and reads the same list.
  static std::vector<vq::UnicodeString> v;
  return v;
}
inline int& ReplaySourcesMade() {
  static int n = 0;
  return n;
}
inline vq::tBaseEntropy* MakeReplaySource() {
  // The count only grows here, so a test that wants the sources made by one step takes the
  // difference.
  ++ReplaySourcesMade();
  return vq::New<vq::tTestEntropy>(std::span<const vq::UnicodeString>(ReplayValues()));
}
// tDrbgAesCtr (or the secondary class) with its entropy source replaced by the replay source.
inline const vq::tDrbgClassRec* ReplayClass(bool aSecondary = false) {
  // Both records are copied on the first call, with one function pointer replaced, and live until
  // the program ends, so the returned pointer stays valid.
  static const vq::tDrbgClassRec recs[2] = {
      [] {
        vq::tDrbgClassRec r = vq::tDrbgAesCtr::Class;
        r.CreateEntropySource = MakeReplaySource;
        return r;
      }(),
      [] {
        vq::tDrbgClassRec r = vq::tDrbgAesCtrSecondary::Class;
        r.CreateEntropySource = MakeReplaySource;
        return r;
      }()};
  return &recs[aSecondary ? 1 : 0];
}
inline void SetReplay(const std::vector<V>& aValues) {
  ReplayValues().clear();
  // The replay source takes text, so each value is stored as its hex digits.
  for (const V& v : aValues) ReplayValues().push_back(vq::W(vqtest::VectorToHex(v)));
}

inline V Cat(const V& a, const V& b) {
  V r = a;
  r.insert(r.end(), b.begin(), b.end());
  return r;
}

inline vq::IPtr<vq::iSecretKey> Key(const V& v) {
  vq::IPtr<vq::tSecretKey> k = vq::tSecretKey::Create();
  k->SetKey(v.data(), static_cast<int32_t>(v.size()), 0);
  return vq::IPtr<vq::iSecretKey>(k.get());
}

// CTR_DRBG of SP 800-90A 10.2.1 with AES-256 and Block_Cipher_df, written from the
// standard over libcrypto's AES-256-ECB.
class tModel {
 public:
  void Instantiate(const V& aSeedMaterial) {
    // Key and V start at zero and Update mixes in the derived seed. Nothing else initialises them,
    // so Instantiate must come before Reseed or Generate.
    std::memset(fK, 0, 32);
    std::memset(fV, 0, 16);
    Update(Df(aSeedMaterial, 48));
  }
  void Reseed(const V& aEntropy, const V& aAdditional) { Update(Df(Cat(aEntropy, aAdditional), 48)); }
  V Generate(size_t n, const V& aAdditional) {
    // Without additional input this stays 48 zero bytes, and the closing Update then XORs nothing
    // into the new state.
    V a(48, 0);
    if (!aAdditional.empty()) {
      a = Df(aAdditional, 48);
      Update(a);
    }
    V out;
    while (out.size() < n) {
      // V is stepped before it is encrypted, so the value left by the last Update never produces
      // output itself.
      Inc();
      V b = Enc(fK, V(fV, fV + 16));
      out.insert(out.end(), b.begin(), b.end());
    }
    out.resize(n);
    // This runs even for n = 0 and replaces both key and V, so two equal requests give different
    // output.
    Update(a);
    return out;
  }
  uint8_t* StateV() { return fV; }
  static V Df(const V& aInput, uint32_t aN) {
    static const uint8_t kDfKey[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                       16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
    V s;
    // The padded string is input length, output length, input, 0x80, then zeros to a whole block.
    // A 48-byte input makes 4 + 4 + 48 + 1 = 57 bytes, padded to 64.
    Be32(s, static_cast<uint32_t>(aInput.size()));
    Be32(s, aN);
    s.insert(s.end(), aInput.begin(), aInput.end());
    s.push_back(0x80);
    while (s.size() % 16) s.push_back(0);
    V temp;
    // Three CBC-MAC passes, told apart by i in the leading block, give 48 bytes: 32 for the next
    // key and 16 for the starting block.
    for (uint32_t i = 0; temp.size() < 48; ++i) {
      V chain(16, 0), iv;
      Be32(iv, i);
      iv.resize(16, 0);
      V all = Cat(iv, s);
      for (size_t j = 0; j < all.size(); j += 16) {
        for (int t = 0; t < 16; ++t) chain[t] ^= all[j + t];
        chain = Enc(kDfKey, chain);
      }
      temp.insert(temp.end(), chain.begin(), chain.end());
    }
    V x(temp.begin() + 32, temp.begin() + 48), out;
    while (out.size() < aN) {
      x = Enc(temp.data(), x);
      out.insert(out.end(), x.begin(), x.end());
    }
    out.resize(aN);
    return out;
  }

 private:
  static void Be32(V& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
  }
  static V Enc(const uint8_t* aKey, const V& aBlock) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, aKey, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    V out(16);
    int n = 0;
    EVP_EncryptUpdate(ctx, out.data(), &n, aBlock.data(), 16);
    EVP_CIPHER_CTX_free(ctx);
    return out;
  }
  void Inc() {
    // The carry moves left only while a byte wraps to zero, so 00 ff becomes 01 00 and an all-ff
    // block becomes all zeros.
    for (int i = 15; i >= 0 && ++fV[i] == 0; --i) {
    }
  }
  void Update(const V& aProvided) {
    V temp;
    while (temp.size() < 48) {
      Inc();
      V b = Enc(fK, V(fV, fV + 16));
      temp.insert(temp.end(), b.begin(), b.end());
    }
    // Exactly 48 bytes are read from aProvided, so callers must pass at least that many.
    for (size_t i = 0; i < 48; ++i) temp[i] ^= aProvided[i];
    std::memcpy(fK, temp.data(), 32);
    std::memcpy(fV, temp.data() + 32, 16);
  }
  uint8_t fK[32], fV[16];
};

}  // namespace drbgtest
