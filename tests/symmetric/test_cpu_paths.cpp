// Every processor path against the portable one on random lengths 0..5000 at random
// misalignments, through the classes as callers use them: AES in CTR, CBC and GCM (whole,
// in pieces, in place and decrypting), SHA-384 and SHA-512. The seed is printed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "CpuPaths.h"
#include "TestSupport.h"
#include "cpu.h"
#include "vqAES.h"
#include "vqBlockCipher.h"

using namespace vq;
using vqtest::tCpuPath;

namespace {

using Bytes = std::vector<uint8_t>;

struct tCase {
  Bytes key, iv, aad, data;
  size_t offset;           // of the data in its buffer
  std::vector<size_t> cuts;  // piece sizes for the split run
};

// An unaligned copy of aData, aOffset bytes into a larger buffer.
struct tUnaligned {
  tUnaligned(const Bytes& aData, size_t aOffset) : buf(aData.size() + 32, 0xEE), at(aOffset) {
    if (!aData.empty()) std::memcpy(buf.data() + at, aData.data(), aData.size());
  }
  uint8_t* data() { return buf.data() + at; }
  Bytes Get(size_t n) const { return Bytes(buf.begin() + ptrdiff_t(at), buf.begin() + ptrdiff_t(at + n)); }
  Bytes buf;
  size_t at;
};

tOwned<tCipher> Make(tCipherMode aMode, const Bytes& aKey) {
  return tOwned<tCipher>(tCipher::Create(MustFindCipherClass(caRijndael, aMode), aKey.data(), int32_t(aKey.size()), false, false));
}

// CTR over the whole data, CBC over its whole blocks, each encrypted and decrypted in place.
Bytes Classic(const tCase& c) {
  Bytes r;
  for (tCipherMode m : {cmCTR, cmCBC}) {
    const size_t n = m == cmCBC ? c.data.size() / 16 * 16 : c.data.size();
    tUnaligned u(c.data, c.offset);
    auto e = Make(m, c.key);
    e->SetVectorBuf(c.iv.data(), 16);
    int32_t len = int32_t(n);
    EXPECT_TRUE(e->Encrypt(u.data(), len));
    const Bytes ct = u.Get(n);
    r.insert(r.end(), ct.begin(), ct.end());
    e->SetVectorBuf(c.iv.data(), 16);
    len = int32_t(n);
    EXPECT_TRUE(e->Decrypt(u.data(), len));
    EXPECT_EQ(u.Get(n), Bytes(c.data.begin(), c.data.begin() + ptrdiff_t(n))) << GetEnumName(m);
  }
  return r;
}

// GCM: sealed whole in place, sealed in pieces to another unaligned buffer, opened in place.
Bytes Gcm(const tCase& c) {
  auto e = Make(cmGCM, c.key);
  auto* mac = dynamic_cast<tCipherMAC*>(e.get());
  auto cm = Supports<iCompoundMode>(e.get());
  auto start = [&] {
    cm->SetN(OctetString(c.iv.data(), 12));
    cm->Initialize();
    EXPECT_TRUE(mac->EncryptToNil(c.aad.data(), int32_t(c.aad.size())));
  };
  const size_t n = c.data.size();
  Bytes r(16);
  tUnaligned whole(c.data, c.offset);
  start();
  int32_t dn = int32_t(n);
  EXPECT_TRUE(mac->EncryptToBuf(whole.data(), int32_t(n), whole.data(), dn));
  mac->GetFinalBuf(r.data(), 16);
  cm->Finalize();
  const Bytes ct = whole.Get(n);
  r.insert(r.end(), ct.begin(), ct.end());

  tUnaligned src(c.data, c.offset), dst(Bytes(n, 0), (c.offset + 7) % 16);
  start();
  size_t at = 0;
  for (size_t piece : c.cuts) {
    piece = std::min(piece, n - at);
    dn = int32_t(piece);
    EXPECT_TRUE(mac->EncryptToBuf(src.data() + at, int32_t(piece), dst.data() + at, dn));
    at += piece;
  }
  dn = int32_t(n - at);
  EXPECT_TRUE(mac->EncryptToBuf(src.data() + at, int32_t(n - at), dst.data() + at, dn));
  uint8_t tag[16];
  mac->GetFinalBuf(tag, 16);
  cm->Finalize();
  EXPECT_EQ(dst.Get(n), ct);
  EXPECT_EQ(Bytes(tag, tag + 16), Bytes(r.begin(), r.begin() + 16));

  Bytes sealed = ct;
  sealed.insert(sealed.end(), r.begin(), r.begin() + 16);
  tUnaligned open(sealed, (c.offset + 3) % 16);
  start();
  int32_t out = int32_t(sealed.size());
  EXPECT_TRUE(mac->VerifyFinalBuf(open.data(), int32_t(sealed.size()), open.data(), out));
  EXPECT_EQ(open.Get(n), c.data);
  cm->Finalize();
  return r;
}

Bytes Digests(const tCase& c) {
  Bytes r;
  for (tHashAlgorithm a : {haSHA384, haSHA512}) {
    tOwned<tHash> h(CreateHash(MustFindHashClass(a), false));
    tUnaligned u(c.data, c.offset);
    h->SetUp();
    h->HashData(u.data(), int64_t(c.data.size()));
    uint8_t d[64] = {};
    h->Done(d);
    r.insert(r.end(), d, d + 64);
  }
  return r;
}

}  // namespace

class tCpuPathDifferential : public ::testing::TestWithParam<tCpuPath> {
 protected:
  void TearDown() override { ForcePortable(false); }
};

TEST_P(tCpuPathDifferential, AgreesWithPortable) {
  const uint64_t seed = vqtest::TestSeed();
  std::printf("%s seed %llu (VQ_TEST_SEED)\n", vqtest::CpuPathName(GetParam()).c_str(), (unsigned long long)seed);
  std::mt19937_64 rng(seed);
  auto bytes = [&](size_t n) {
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
  };
  for (int i = 0; i < 120; ++i) {
    tCase c;
    c.key = bytes(16 + 8 * (rng() % 3));
    c.iv = bytes(16);
    // Counters near a carry out of the low 32 bits, where the batched paths hand over.
    if (i % 4 == 1) std::memset(c.iv.data() + 12, 0xFF, 3);
    c.aad = bytes(rng() % 4 ? rng() % 70 : 0);
    c.data = bytes(i < 8 ? size_t(i) * 7 : size_t(rng() % 5001));
    c.offset = rng() % 16;
    for (size_t left = c.data.size(); left > 0;) {
      const size_t piece = std::min(left, size_t(1 + rng() % 700));
      c.cuts.push_back(piece);
      left -= piece;
    }
    if (!c.cuts.empty()) c.cuts.pop_back();  // the last piece goes in the final call

    vqtest::SelectCpuPath(tCpuPath::Portable);
    const Bytes classic = Classic(c), gcm = Gcm(c), digests = Digests(c);
    vqtest::SelectCpuPath(GetParam());
    SCOPED_TRACE("case " + std::to_string(i) + ", " + std::to_string(c.data.size()) + " bytes at offset " +
                 std::to_string(c.offset));
    ASSERT_EQ(vqtest::VectorToHex(Classic(c)), vqtest::VectorToHex(classic));
    ASSERT_EQ(vqtest::VectorToHex(Gcm(c)), vqtest::VectorToHex(gcm));
    ASSERT_EQ(vqtest::VectorToHex(Digests(c)), vqtest::VectorToHex(digests));
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, tCpuPathDifferential, ::testing::ValuesIn(vqtest::CpuPaths()),
                         [](const auto& i) { return vqtest::CpuPathName(i.param); });
