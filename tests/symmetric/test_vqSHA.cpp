// The SHA hash classes: CAVP byte and bit vectors, Monte Carlo, and the contract every
// registered hash keeps.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstdio>
#include <fstream>
#include <random>

#include "CavpReader.h"
#include "ProcessorPath.h"
#include "TestSupport.h"
#include "cpu.h"
#include "vqSecUtils.h"

using namespace vq;
using namespace vqtest;

namespace {

struct tAlg {
  const char* Name;  // as the vector files name it
  tHashAlgorithm Alg;
  const EVP_MD* (*Md)();
};
const tAlg kAlgs[] = {{"SHA1", haSHA1, EVP_sha1},       {"SHA224", haSHA224, EVP_sha224}, {"SHA256", haSHA256, EVP_sha256},
                      {"SHA384", haSHA384, EVP_sha384}, {"SHA512", haSHA512, EVP_sha512}};

tOwned<tHash> Make(tHashAlgorithm a) {
  tHashClass c = FindHashClass(a);
  EXPECT_NE(c, nullptr);
  return tOwned<tHash>(CreateHash(c, false));
}

std::vector<uint8_t> Finish(tHash& h) {
  std::vector<uint8_t> d(static_cast<size_t>(h.DigestSize()));
  h.Done(d.data());
  return d;
}

std::vector<uint8_t> Digest(tHashAlgorithm a, const std::vector<uint8_t>& m) {
  auto h = Make(a);
  h->HashData(m.data(), static_cast<int64_t>(m.size()));
  return Finish(*h);
}

std::vector<uint8_t> OpenSSLDigest(const tAlg& a, const uint8_t* p, size_t n) {
  std::vector<uint8_t> d(EVP_MAX_MD_SIZE);
  unsigned len = 0;
  EVP_Digest(p, n, d.data(), &len, a.Md(), nullptr);
  d.resize(len);
  return d;
}

// Both processor paths: the SHA extensions where present, and the portable code.
class tBothPaths : public vqtest::tProcessorPath {};
VQ_INSTANTIATE_PROCESSOR_PATHS(tBothPaths);

}  // namespace

TEST_P(tBothPaths, CavpByteOrientedMessages) {
  for (const auto& a : kAlgs)
    for (const char* kind : {"ShortMsg", "LongMsg"}) {
      tCavpFile f(std::string("cavp/shs/shabytetestvectors/") + a.Name + kind + ".rsp");
      size_t n = f.ForEach([&](tCavpBlock& b) {
        int64_t bits = b.Int("Len");
        auto msg = b.Hex("Msg");
        msg.resize(static_cast<size_t>(bits / 8));  // Len 0 carries one placeholder byte
        EXPECT_EQ(VectorToHex(Digest(a.Alg, msg)), b.Get("MD")) << b.Where();
      });
      EXPECT_GT(n, 10u) << a.Name << kind;
    }
}

TEST_P(tBothPaths, CavpMonteCarlo) {
  // FIPS 180-4 SHAVS Monte Carlo: MD_i = H(MD_{i-3} || MD_{i-2} || MD_{i-1}).
  for (const auto& a : kAlgs) {
    tCavpFile f(std::string("cavp/shs/shabytetestvectors/") + a.Name + "Monte.rsp");
    std::vector<uint8_t> seed;
    int checkpoints = 0;
    f.ForEach([&](tCavpBlock& b) {
      if (b.Has("Seed")) {
        seed = b.Hex("Seed");
        return;
      }
      b.Ignore("COUNT");
      std::vector<uint8_t> md[3] = {seed, seed, seed};
      std::vector<uint8_t> m;
      for (int i = 3; i < 1003; ++i) {
        m = md[0];
        m.insert(m.end(), md[1].begin(), md[1].end());
        m.insert(m.end(), md[2].begin(), md[2].end());
        md[0] = md[1];
        md[1] = md[2];
        md[2] = Digest(a.Alg, m);
      }
      seed = md[2];
      EXPECT_EQ(VectorToHex(seed), b.Get("MD")) << b.Where();
      ++checkpoints;
    });
    EXPECT_EQ(checkpoints, 100) << a.Name;
  }
}

TEST_P(tBothPaths, CavpBitOrientedMessages) {
  // The bit files: messages of any bit length, and HashBits of whole bytes equals HashData.
  for (const auto& a : kAlgs)
    for (const char* kind : {"ShortMsg", "LongMsg"}) {
      std::string path = std::string("cavp/shs/shabittestvectors/") + a.Name + kind + ".rsp";
      // Not carried with the vectors (4 MiB and more); every other file must be there.
      if (path.ends_with("SHA384LongMsg.rsp") || path.ends_with("SHA512LongMsg.rsp")) continue;
      tCavpFile f(path);
      f.ForEach([&](tCavpBlock& b) {
        int64_t bits = b.Int("Len");
        auto msg = b.Hex("Msg");
        auto h = Make(a.Alg);
        // Split the bits in two calls at a point that leaves pending bits behind.
        int64_t first = bits > 13 ? bits / 2 + 3 : bits;
        if (first > bits) first = bits;
        h->HashBits(msg.data(), first);
        if (first < bits) {
          // The rest starts on a byte boundary of the input only when first % 8 == 0; feed
          // it bit-shifted so the call sequence is the one a caller with a split buffer makes.
          std::vector<uint8_t> rest((static_cast<size_t>(bits - first) + 7) / 8 + 1, 0);
          for (int64_t i = 0; i < bits - first; ++i) {
            int64_t src = first + i;
            if (msg[static_cast<size_t>(src / 8)] & (0x80 >> (src % 8))) rest[static_cast<size_t>(i / 8)] |= static_cast<uint8_t>(0x80 >> (i % 8));
          }
          h->HashBits(rest.data(), bits - first);
        }
        EXPECT_EQ(VectorToHex(Finish(*h)), b.Get("MD")) << b.Where();
      });
    }
}

TEST(SHA, HashDataAfterPendingBitsRaisesAndAbsorbsNothing) {
  for (const auto& a : kAlgs) {
    auto h = Make(a.Alg);
    uint8_t x = 0xFF;
    h->HashBits(&x, 3);
    try {
      h->HashData("abc", 3);
      ADD_FAILURE() << "no exception";
    } catch (const eHashError& e) {
      EXPECT_EQ(e.Message(), "Cannot call HashData after HashBits");
    }
    // Nothing was absorbed: the digest is that of the 3-bit message 111.
    auto ref = Make(a.Alg);
    ref->HashBits(&x, 3);
    EXPECT_EQ(Finish(*h), Finish(*ref));
    // After a bit-length finish a continuation is byte-oriented again.
    EXPECT_NO_THROW(h->HashData("abc", 3));
    try {
      h->HashBits(&x, 1, 2);
      ADD_FAILURE();
    } catch (const eHashError& e) {
      EXPECT_EQ(e.Message(), std::string("Method HashBits not supported. Class: \"") + h->ClassName() + "\"");
    }
  }
}

// ---------------------------------------------------------------------------------------
// The contract of every registered hash, against OpenSSL where it knows the algorithm.

class tHashContract : public ::testing::TestWithParam<tAlg> {};
INSTANTIATE_TEST_SUITE_P(Registered, tHashContract, ::testing::ValuesIn(kAlgs), [](const auto& i) { return i.param.Name; });

TEST_P(tHashContract, SplitUpdatesEqualOneCall) {
  const tAlg& a = GetParam();
  uint64_t seed = TestSeed();
  std::mt19937_64 rng(seed);
  for (int round = 0; round < 40; ++round) {
    std::vector<uint8_t> m(rng() % 1200);
    for (auto& x : m) x = static_cast<uint8_t>(rng());
    auto h = Make(a.Alg);
    for (size_t pos = 0; pos < m.size();) {
      size_t n = std::min<size_t>(m.size() - pos, rng() % 200);
      h->HashData(m.data() + pos, static_cast<int64_t>(n));
      pos += n;
    }
    ASSERT_EQ(Finish(*h), OpenSSLDigest(a, m.data(), m.size())) << "seed " << seed << " length " << m.size();
  }
}

TEST_P(tHashContract, PaddingBoundaries) {
  const tAlg& a = GetParam();
  for (size_t n : {0, 1, 55, 56, 63, 64, 65, 111, 112, 119, 127, 128, 129, 255, 256}) {
    std::vector<uint8_t> m(n, 0x61);
    EXPECT_EQ(Digest(a.Alg, m), OpenSSLDigest(a, m.data(), n)) << n;
  }
  // One million 'a' in chunks of 1, 63, 64, 65 and 127 bytes.
  std::vector<uint8_t> million(1000000, 'a');
  auto expected = OpenSSLDigest(a, million.data(), million.size());
  for (size_t chunk : {1, 63, 64, 65, 127}) {
    auto h = Make(a.Alg);
    for (size_t pos = 0; pos < million.size(); pos += chunk)
      h->HashData(million.data() + pos, static_cast<int64_t>(std::min(chunk, million.size() - pos)));
    EXPECT_EQ(Finish(*h), expected) << chunk;
  }
}

TEST_P(tHashContract, CloneContextAndSetUp) {
  const tAlg& a = GetParam();
  std::vector<uint8_t> m(300);
  for (size_t i = 0; i < m.size(); ++i) m[i] = static_cast<uint8_t>(i * 13);
  auto h = Make(a.Alg);
  h->HashData(m.data(), 70);
  IPtr<iHash> clone = h->Clone();
  h->HashData(m.data() + 70, 230);
  clone->HashData(m.data() + 70, 230);
  std::vector<uint8_t> dc(static_cast<size_t>(clone->GetDigestSize()));
  clone->Done(dc.data());
  EXPECT_EQ(Finish(*h), dc);
  EXPECT_EQ(dc, OpenSSLDigest(a, m.data(), m.size()));

  // GetContext / SetUpContext carry the chaining value only: B takes A's chaining value
  // after a block of its own, so both have counted the same length.
  const auto b = static_cast<int64_t>(h->Rate());
  auto ha = Make(a.Alg), hb = Make(a.Alg);
  ha->HashData(m.data(), b);
  std::vector<uint8_t> ctx(static_cast<size_t>(ha->DigestSize()));
  ha->GetContext(ctx.data());
  hb->HashData(m.data() + b, b);
  hb->SetUpContext(ctx.data());
  ha->HashData(m.data() + 7, 9);
  hb->HashData(m.data() + 7, 9);
  // The context is DigestSize bytes: the truncated hashes leave their last state word
  // (SHA-224) or two (SHA-384) out, so for them B keeps part of its own chaining value.
  if (a.Alg == haSHA224 || a.Alg == haSHA384) EXPECT_NE(Finish(*ha), Finish(*hb));
  else EXPECT_EQ(Finish(*ha), Finish(*hb));

  // SetUp starts over from any state, GetDigest repeats the last Done.
  h->HashData(m.data(), 5);
  h->SetUp();
  h->HashData("abc", 3);
  auto d = Finish(*h);
  EXPECT_EQ(h->GetDigest().str(), std::string(d.begin(), d.end()));
  EXPECT_EQ(d, OpenSSLDigest(a, reinterpret_cast<const uint8_t*>("abc"), 3));
}

TEST_P(tHashContract, ContinuationAfterDonePadsTheContinuation) {
  // After a finish without SetUp, input continues from the final chaining state with
  // the length counted from zero; a finish right after a finish compresses one padding block.
  const tAlg& a = GetParam();
  auto h = Make(a.Alg);
  h->HashData("abc", 3);
  Finish(*h);
  auto twice = Finish(*h);
  EXPECT_EQ(twice.size(), static_cast<size_t>(h->DigestSize()));
  auto again = Make(a.Alg);
  again->HashData("abc", 3);
  Finish(*again);
  EXPECT_EQ(Finish(*again), twice);  // deterministic
  EXPECT_NE(twice, Digest(a.Alg, {'a', 'b', 'c'}));
}

TEST_P(tHashContract, IterateEqualsNestedDigests) {
  const tAlg& a = GetParam();
  tHashClass c = FindHashClass(a.Alg);
  TBytes input{1, 2, 3};
  TBytes zero = tHash::Iterate(c, input, 0);
  EXPECT_TRUE(zero == input);
  EXPECT_FALSE(zero.SameStorage(input));
  std::vector<uint8_t> v{1, 2, 3};
  for (uint32_t i = 1; i <= 1000; ++i) {
    v = Digest(a.Alg, v);
    if (i == 1 || i == 2 || i == 1000) {
      TBytes r = tHash::Iterate(c, input, i);
      EXPECT_EQ(std::vector<uint8_t>(r.begin(), r.end()), v) << i;
    }
  }
}

TEST_P(tHashContract, ClassFunctions) {
  const tAlg& a = GetParam();
  auto h = Make(a.Alg);
  EXPECT_EQ(h->GetAlgorithm(), a.Alg);
  EXPECT_EQ(h->GetDigestSize(), EVP_MD_get_size(a.Md()));
  EXPECT_EQ(h->Rate(), EVP_MD_get_block_size(a.Md()));
  EXPECT_EQ(h->GetOID(), HashAlgorithmToOID(a.Alg));
  // DigestInfo prefix: the DER header whose last octet is the digest length.
  ASSERT_EQ(h->GetDERPrefixLen(), a.Alg == haSHA1 ? 15 : 19);
  EXPECT_EQ(h->GetDERPrefix()[h->GetDERPrefixLen() - 1], h->GetDigestSize());
  EXPECT_EQ(FindHashClass(h->GetOID()), h->ClassType());
}

// ---------------------------------------------------------------------------------------
// Digest routines over strings, streams and files.

namespace {

std::string TempFile(const std::vector<uint8_t>& aData) {
  char name[] = "/tmp/vqhashXXXXXX";
  int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  if (!aData.empty()) {
    EXPECT_EQ(write(fd, aData.data(), aData.size()), static_cast<ssize_t>(aData.size()));
  }
  close(fd);
  return name;
}

class tFailingStream : public TStream {
 public:
  int64_t Read(void*, int64_t) override { throw EReadError("Stream read error"); }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t, tSeekOrigin) override { return 0; }
};

}  // namespace

TEST(DigestRoutines, StringsStreamsAndFiles) {
  std::vector<uint8_t> big(70000 + 17);  // more than one 64 KiB chunk
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7 + 1);
  OctetString os(big.data(), big.size());
  auto expected = Digest(haSHA256, big);
  auto asOS = [](const std::vector<uint8_t>& v) { return OctetString(v.data(), v.size()); };

  EXPECT_EQ(DigestString(haSHA256, os), asOS(expected));
  uint8_t buf[64];
  int32_t len = sizeof buf;
  DigestString(haSHA256, os, buf, len);
  EXPECT_EQ(len, 32);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 32), expected);

  TMemoryStream ms;
  ms.WriteBuffer(big.data(), static_cast<int64_t>(big.size()));
  ms.SetPosition(0);
  EXPECT_EQ(DigestStream(haSHA256, ms), asOS(expected));
  ms.SetPosition(0);
  len = 32;
  DigestStream(haSHA256, ms, buf, len);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 32), expected);
  // From the position on; at the end: the empty message.
  EXPECT_EQ(DigestStream(haSHA256, ms), asOS(Digest(haSHA256, {})));
  // Counted: at most aCount bytes; more than is left digests the rest.
  ms.SetPosition(10);
  EXPECT_EQ(DigestStream(haSHA256, ms, 100), asOS(Digest(haSHA256, std::vector<uint8_t>(big.begin() + 10, big.begin() + 110))));
  ms.SetPosition(static_cast<int64_t>(big.size()) - 5);
  EXPECT_EQ(DigestStream(haSHA256, ms, 1000), asOS(Digest(haSHA256, std::vector<uint8_t>(big.end() - 5, big.end()))));
  ms.SetPosition(0);
  EXPECT_EQ(DigestStream(haSHA256, ms, 0), asOS(Digest(haSHA256, {})));

  std::string file = TempFile(big), empty = TempFile({});
  EXPECT_EQ(DigestFile(haSHA512, W(file)), asOS(Digest(haSHA512, big)));
  EXPECT_EQ(DigestFile(haSHA1, W(empty)), asOS(Digest(haSHA1, {})));
  len = 20;
  DigestFile(haSHA1, W(file), buf, len);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 20), Digest(haSHA1, big));
  std::remove(file.c_str());
  std::remove(empty.c_str());
}

TEST(DigestRoutines, BadInput) {
  uint8_t buf[64];
  int32_t len = 31;
  try {
    DigestString(haSHA256, OctetString("abc"), buf, len);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.ClassName(), "Exception");
    EXPECT_EQ(e.Message(), "Digest buffer too small");
  }
  // An unregistered algorithm: empty result, or the class-not-found error.
  EXPECT_TRUE(DigestString(haMD5, OctetString("abc")).empty());
  len = 64;
  try {
    DigestString(haMD5, OctetString("abc"), buf, len);
    ADD_FAILURE();
  } catch (const eHashError& e) {
    EXPECT_EQ(e.Message(), "Hash class not found: haMD5");
  }
  // A missing file raises the open error whatever the algorithm.
  EXPECT_THROW(DigestFile(haMD5, u"/nonexistent/vq/file"), EFOpenError);
  EXPECT_THROW(DigestFile(haSHA1, u"/nonexistent/vq/file", buf, len), EFOpenError);
  tFailingStream bad;
  EXPECT_THROW(DigestStream(haSHA256, bad), EReadError);
}
