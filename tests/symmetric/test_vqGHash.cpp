// GHASH: a published value (test case 2 of the GCM paper by McGrew and Viega), both multiplication
// paths against each other, split invariance, and the length block.
#include <gtest/gtest.h>

#include <random>

#include "TestSupport.h"
#include "cpu.h"
#include "vqAES.h"
#include "vqGHash.h"
#include "vqGHashKernels.h"

using namespace vq;
using vqtest::HexToVector;
using vqtest::VectorToHex;
using Bytes = std::vector<uint8_t>;

namespace {

tOwned<tGhash> Keyed(const Bytes& aH) {
  tOwned<tGhash> g(New<tGhashDefault>());
  tBlock h;
  std::memcpy(h, aH.data(), 16);
  g->SetBlockKey(h);
  return g;
}

Bytes Digest(tGhash& g, const Bytes& aA, const Bytes& aC) {
  g.Init();
  g.CalcA(aA.data(), int32_t(aA.size()));
  g.FinalA();
  g.CalcD(aC.data(), int32_t(aC.size()));
  tBlock r;
  g.FinalD(r);
  return Bytes(r, r + 16);
}

}  // namespace

TEST(vqGHash, SpecTestCase2BothPaths) {
  // K = 0, P = 0^128: H = E(0), C = E(J0 + 1); GHASH(H, {}, C) as published.
  const Bytes h = HexToVector("66e94bd4ef8a2c3b884cfa59ca342b2e");
  const Bytes c = HexToVector("0388dace60b6a392f328c2b971b2fe78");
  for (bool portable : {false, true}) {
    ForcePortable(portable);
    auto g = Keyed(h);
    EXPECT_EQ(VectorToHex(Digest(*g, {}, c)), "f38cbb1ad69223dcc3457ae5b6b0f885") << portable;
  }
  ForcePortable(false);
}

TEST(vqGHash, PathsAgreeAndSplitsDoNotMatter) {
  const uint64_t seed = vqtest::TestSeed();
  std::printf("GHASH seed %llu (VQ_TEST_SEED)\n", (unsigned long long)seed);
  std::mt19937_64 rng(seed);
  auto bytes = [&](size_t n) {
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
  };
  for (int i = 0; i < 200; ++i) {
    const Bytes x = bytes(16), y = bytes(16);
    uint8_t a[16], b[16];
    GHashMulPortable(x.data(), y.data(), a);
    if (GHashMulPclmul(x.data(), y.data(), b)) {
      EXPECT_EQ(Bytes(a, a + 16), Bytes(b, b + 16));
    }
  }
  for (int i = 0; i < 60; ++i) {
    const Bytes h = bytes(16), aad = bytes(rng() % 100), ct = bytes(rng() % 300);
    ForcePortable(true);
    auto g = Keyed(h);
    const Bytes ref = Digest(*g, aad, ct);
    ForcePortable(false);
    EXPECT_EQ(Digest(*g, aad, ct), ref) << "the carry-less path, eight blocks per reduction";
    // The same input in random pieces.
    g->Init();
    for (size_t at = 0; at < aad.size();) {
      const size_t n = std::min(aad.size() - at, size_t(1 + rng() % 33));
      g->CalcA(aad.data() + at, int32_t(n));
      at += n;
    }
    g->FinalA();
    for (size_t at = 0; at < ct.size();) {
      const size_t n = std::min(ct.size() - at, size_t(1 + rng() % 90));
      g->CalcD(ct.data() + at, int32_t(n));
      at += n;
    }
    tBlock r;
    g->FinalD(r);
    EXPECT_EQ(Bytes(r, r + 16), ref);
  }
}

TEST(vqGHash, EveryGroupAndTailLengthOnBothPaths) {
  // 1..20 whole blocks reach every tail after the groups of eight, and a long input many
  // groups in a row; each is hashed whole, block by block and in random cuts, on each path.
  std::mt19937_64 rng(vqtest::TestSeed() ^ 0x6a09e667f3bcc908ull);
  auto bytes = [&](size_t n) {
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
  };
  std::vector<size_t> lengths;
  for (size_t n = 1; n <= 20; ++n) lengths.push_back(16 * n);
  lengths.push_back(16 * 517 + 9);
  for (const size_t len : lengths) {
    const Bytes h = bytes(16), aad = bytes(16 * (rng() % 11)), ct = bytes(len);
    ForcePortable(true);
    auto g = Keyed(h);
    const Bytes ref = Digest(*g, aad, ct);
    ForcePortable(false);
    for (int cut : {0, 16, -1}) {  // whole, one block per call, random pieces
      g->Init();
      g->CalcA(aad.data(), int32_t(aad.size()));
      g->FinalA();
      for (size_t at = 0; at < ct.size();) {
        const size_t piece = cut == 0 ? ct.size() : cut > 0 ? size_t(cut) : size_t(1 + rng() % 200);
        const size_t n = std::min(ct.size() - at, piece);
        g->CalcD(ct.data() + at, int32_t(n));
        at += n;
      }
      tBlock r;
      g->FinalD(r);
      EXPECT_EQ(Bytes(r, r + 16), ref) << len << " bytes, cut " << cut;
    }
  }
  // A new key replaces every power, not just H.
  const Bytes h2 = bytes(16), ct = bytes(16 * 19);
  ForcePortable(true);
  const Bytes ref = Digest(*Keyed(h2), {}, ct);
  ForcePortable(false);
  auto g = Keyed(bytes(16));
  Digest(*g, {}, ct);
  tBlock k;
  std::memcpy(k, h2.data(), 16);
  g->SetBlockKey(k);
  EXPECT_EQ(Digest(*g, {}, ct), ref);
}

TEST(vqGHash, EmptyInputAndHardwarePlaceholder) {
  // With nothing absorbed the length block is zero, so the hash is zero whatever H is.
  auto g = Keyed(HexToVector("0123456789abcdef0123456789abcdef"));
  EXPECT_EQ(Digest(*g, {}, {}), Bytes(16, 0));
  g->CalcD(nullptr, 0);
  g->CalcA(nullptr, -5);  // counts of 0 or less do nothing
  tBlock s;
  g->GetState(s);
  EXPECT_EQ(Bytes(s, s + 16), Bytes(16, 0));
  EXPECT_FALSE(tGhashHardware::Available());
}

// CreateKeyed takes H from the encryptor: the encryption of the zero block under key 0
// gives the published H, and so the published hash.
TEST(vqGHash, CreateKeyedFromAnEncryptor) {
  const Bytes key(16, 0);
  tOwned<tCipher> aes(tCipher::Create(MustFindCipherClass(caRijndael, cmECB), key.data(), 16, false, false));
  tOwned<tGhash> g(tGhash::CreateKeyed(dynamic_cast<iBlockEncryptor&>(*aes)));
  const Bytes c = HexToVector("0388dace60b6a392f328c2b971b2fe78");
  EXPECT_EQ(VectorToHex(Digest(*g, {}, c)), "f38cbb1ad69223dcc3457ae5b6b0f885");
}
