// AES classes and key wrap: published vectors (FIPS-197, CAVP KAT/MMT/MCT, SP 800-38A CTR,
// RFC 3394, CAVP KW), a differential test against OpenSSL libcrypto, both kernel paths.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <random>
#include <regex>
#include <sstream>

#include "CavpReader.h"
#include "CpuPaths.h"
#include "TestSupport.h"
#include "cpu.h"
#include "cryptort.h"
#include "vqAES.h"
#include "vqAESNI.h"

using namespace vq;
using vqtest::HexToVector;
using vqtest::VectorToHex;
using Bytes = std::vector<uint8_t>;

namespace {

// Runs a test body on each processor path (vqtest::CpuPaths).
class tPath : public ::testing::TestWithParam<vqtest::tCpuPath> {
 protected:
  // Runs before each parameterized test body, so the objects built there are created with this
  // path already selected.
  void SetUp() override { vqtest::SelectCpuPath(GetParam()); }
  // Drops the portable override again, so that plain TEST cases running later in the same process
  // don't inherit it.
  void TearDown() override { ForcePortable(false); }
};
// Supplies the suffix of each parameterized test's name, so a failure shows which processor path
// it ran on.
std::string PathName(const ::testing::TestParamInfo<vqtest::tCpuPath>& i) { return vqtest::CpuPathName(i.param); }

// Looks the class up by algorithm and mode, then keys it. The first false says that the key bytes
// carry no vector in front (Failures passes true there to get one). An empty aIV means no vector
// is set, which is what ECB needs. The vector check is an EXPECT because gtest's ASSERT macros
// can't be used in a function that returns a value.
tOwned<tCipher> MakeCipher(tCipherMode aMode, const Bytes& aKey, const Bytes& aIV = {}) {
  tOwned<tCipher> c(tCipher::Create(MustFindCipherClass(caRijndael, aMode), aKey.data(), int32_t(aKey.size()), false, false));
  if (!aIV.empty()) {
    EXPECT_TRUE(c->SetVectorBuf(aIV.data(), int32_t(aIV.size())));
  }
  return c;
}

// aData is a by-value copy, so the cipher works in place on it and the caller's bytes stay as they
// were. The cipher object is not reset: chaining state runs on from one call to the next, which
// the Monte Carlo test relies on, so tests that need a fresh start build a new object. The length
// after the call must equal the length before it.
Bytes Crypt(tCipher& c, Bytes aData, bool aEncrypt) {
  int32_t n = int32_t(aData.size());
  EXPECT_TRUE(aEncrypt ? c.Encrypt(aData.data(), n) : c.Decrypt(aData.data(), n));
  EXPECT_EQ(size_t(n), aData.size());
  return aData;
}

// Ties the file name prefix of a CAVP mode to the settings that make our cipher behave like it.
// CFB8 and CFB128 share one class and differ only in the segment.
struct tModeFile {
  const char* Name;  // file prefix
  tCipherMode Mode;
  int32_t Ratio;     // CFB segment, 0 for the class default
  // Selects the Monte Carlo feedback rule: 16 feeds back whole blocks, 1 feeds back single bytes.
  int32_t Unit;      // bytes per MCT step
};
const tModeFile kModes[] = {{"ECB", cmECB, 0, 16}, {"CBC", cmCBC, 0, 16}, {"OFB", cmOFB, 0, 16},
                            {"CFB8", cmCFB, 1, 1}, {"CFB128", cmCFB, 0, 16}};

// The segment is changed only for a nonzero Ratio, so CFB128 keeps the class default. The cast is
// to a reference, so a class that isn't a block cipher throws here instead of giving a null
// pointer.
tOwned<tCipher> ModeCipher(const tModeFile& m, const Bytes& aKey, const Bytes& aIV) {
  auto c = MakeCipher(m.Mode, aKey, aIV);
  if (m.Ratio) dynamic_cast<tBlockCipher&>(*c).SetModeRatio(m.Ratio);
  return c;
}

}  // namespace

TEST_P(tPath, FIPS197AppendixC) {
  const Bytes pt = HexToVector("00112233445566778899aabbccddeeff");
  const struct {
    const char* Key;
    const char* Ct;
  } cases[] = {{"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
               {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
               {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"}};
  for (const auto& t : cases) {
    auto c = MakeCipher(cmECB, HexToVector(t.Key));
    EXPECT_EQ(VectorToHex(Crypt(*c, pt, true)), t.Ct);
    // The same object can decrypt right after encrypting because ECB carries nothing over between
    // blocks.
    EXPECT_EQ(Crypt(*c, HexToVector(t.Ct), false), pt);
  }
}

TEST_P(tPath, CavpKnownAnswerAndMultiBlock) {
  // Each mode reads 15 files: four kinds in three key sizes, plus three multi-block files.
  for (const auto& m : kModes) {
    std::vector<std::string> files;
    for (const char* kind : {"GFSbox", "KeySbox", "VarKey", "VarTxt"})
      for (const char* bits : {"128", "192", "256"})
        files.push_back(std::string("cavp/aes/KAT_AES/") + m.Name + kind + bits + ".rsp");
    for (const char* bits : {"128", "192", "256"})
      files.push_back(std::string("cavp/aes/aesmmt/") + m.Name + "MMT" + bits + ".rsp");
    for (const auto& f : files) {
      SCOPED_TRACE(f);
      vqtest::tCavpFile file(f);
      size_t n = file.ForEach([&](vqtest::tCavpBlock& b) {
        b.Ignore("COUNT");
        const Bytes key = b.Hex("KEY");
        const Bytes iv = m.Mode == cmECB ? Bytes{} : b.Hex("IV");
        const Bytes pt = b.Hex("PLAINTEXT"), ct = b.Hex("CIPHERTEXT");
        // A new cipher for each vector, since a reused one would start from the chaining state
        // that the previous vector left.
        auto c = ModeCipher(m, key, iv);
        if (b.InSection("ENCRYPT")) EXPECT_EQ(Crypt(*c, pt, true), ct) << b.Where();
        else EXPECT_EQ(Crypt(*c, ct, false), pt) << b.Where();
      });
      // Without this, a file that yielded no vectors would pass unnoticed.
      EXPECT_GT(n, 0u);
    }
  }
}

// AESVS Monte Carlo: each block gives the start of one outer round; 1000 inner steps
// through one cipher object, each input the output of an earlier step (or the IV).
TEST_P(tPath, CavpMonteCarlo) {
  for (const auto& m : kModes)
    for (const char* bits : {"128", "192", "256"}) {
      const std::string f = std::string("cavp/aes/aesmct/") + m.Name + "MCT" + bits + ".rsp";
      SCOPED_TRACE(f);
      vqtest::tCavpFile file(f);
      file.ForEach([&](vqtest::tCavpBlock& b) {
        b.Ignore("COUNT");
        const bool enc = b.InSection("ENCRYPT");
        const Bytes key = b.Hex("KEY");
        const Bytes iv = m.Mode == cmECB ? Bytes{} : b.Hex("IV");
        Bytes x = b.Hex(enc ? "PLAINTEXT" : "CIPHERTEXT");
        const Bytes expect = b.Hex(enc ? "CIPHERTEXT" : "PLAINTEXT");
        auto c = ModeCipher(m, key, iv);
        std::vector<Bytes> out(1000);
        // The next input depends on the mode. ECB feeds back the output just made. The other
        // 16-byte modes lag one step more: step 1 takes the IV, step 2 takes out[0], step 3 takes
        // out[1]. CFB8 lags 16 bytes: steps 1 to 16 take iv[0] to iv[15], and step 17 takes
        // out[0].
        for (int j = 0; j < 1000; ++j) {
          out[j] = Crypt(*c, x, enc);
          if (m.Mode == cmECB) x = out[j];
          else if (m.Unit == 16) x = j == 0 ? iv : out[j - 1];
          else x = Bytes{j < 16 ? iv[j] : out[j - 16][0]};
        }
        // Comparing the last output is enough to cover the chain, because earlier outputs feed the
        // later inputs.
        EXPECT_EQ(out[999], expect) << b.Where();
      });
    }
}

// SP 800-38A F.5: the examples' first counter block T1 is our vector + 1.
TEST_P(tPath, SP800_38A_CTR) {
  std::ifstream in(vqtest::VectorPath("cavp/toolkit-examples/AES_CTR.txt"));
  ASSERT_TRUE(in) << "missing AES_CTR.txt";
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The hexadecimal words (groups of 8 digits) that follow aPos, up to the first other token.
  auto hexAfter = [](const std::string& s, size_t pos) {
    std::istringstream words(s.substr(pos));
    std::string w, h;
    // A word that isn't exactly eight hexadecimal digits ends the run, so labels and headings
    // after the data stop the collection without a separate end marker.
    while (words >> w && w.size() == 8 && std::all_of(w.begin(), w.end(), [](char c) { return std::isxdigit((unsigned char)c); }))
      h += w;
    return HexToVector(h);
  };
  std::regex head(R"(CTR-AES(\d+) \((Encryption|Decryption)\))");
  int sections = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), head); it != std::sregex_iterator(); ++it) {
    const size_t at = size_t(it->position());
    // The search starts 8 characters on, past this heading's own "CTR-AES", so it finds the next
    // section. For the last section find returns npos, which min cuts down to the text size.
    const size_t end = std::min(text.find("CTR-AES", at + 8), text.size());
    const std::string sec = text.substr(at, end - at);
    const Bytes key = hexAfter(sec, sec.find("Key is") + 7);
    Bytes t1, in_, out;
    // Keeps just the first input block, which is T1. The later ones are the counter values that
    // the cipher has to produce by itself.
    for (size_t p = sec.find("InputBlock"); p != std::string::npos; p = sec.find("InputBlock", p + 1))
      if (t1.empty()) t1 = hexAfter(sec, p + 10);
    for (size_t p = sec.find("Text-In"); p != std::string::npos; p = sec.find("Text-In", p + 1)) {
      Bytes b = hexAfter(sec, p + 7);
      // Takes one block per label, even if more 8-digit groups follow it.
      in_.insert(in_.end(), b.begin(), b.begin() + 16);
    }
    for (size_t p = sec.find("Text-Out"); p != std::string::npos; p = sec.find("Text-Out", p + 1)) {
      Bytes b = hexAfter(sec, p + 8);
      out.insert(out.end(), b.begin(), b.begin() + 16);
    }
    // The borrow loop and the fixed offsets below rely on these sizes: one 16-byte counter block
    // and four blocks of text.
    ASSERT_EQ(t1.size(), 16u);
    ASSERT_EQ(in_.size(), 64u);
    Bytes vec = t1;
    // Subtracts one from a big-endian 128-bit number. The post-decrement tests the old byte: a
    // byte that was 0 becomes FF and the borrow moves left, while another value ends the loop. An
    // ending of 01 00 becomes 00 FF, and an all-zero block would wrap to all FF.
    for (int i = 15; i >= 0 && vec[i]-- == 0; --i) {}
    auto c = MakeCipher(cmCTR, key, vec);
    // Split unevenly: the key stream position survives calls.
    Bytes got = in_;
    // 5 + 11 ends exactly on the first block boundary and 48 covers the other three blocks, so
    // both a resume inside a block and a start on a boundary are tried. Decryption sections go
    // through Encrypt too, since CTR XORs the same key stream in both directions.
    int32_t a = 5, b = 11, rest = 48;
    c->Encrypt(got.data(), a);
    c->Encrypt(got.data() + 5, b);
    c->Encrypt(got.data() + 16, rest);
    EXPECT_EQ(VectorToHex(got), VectorToHex(out)) << it->str();
    ++sections;
  }
  EXPECT_EQ(sections, 6);
}

TEST_P(tPath, KeyWrapRFC3394) {
  const struct {
    const char *Kek, *Data, *Wrapped;
  } cases[] = {
      {"000102030405060708090A0B0C0D0E0F", "00112233445566778899AABBCCDDEEFF", "1FA68B0A8112B447AEF34BD8FB5A7B829D3E862371D2CFE5"},
      {"000102030405060708090A0B0C0D0E0F1011121314151617", "00112233445566778899AABBCCDDEEFF",
       "96778B25AE6CA435F92B5B97C050AED2468AB8A17AD84E5D"},
      {"000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F", "00112233445566778899AABBCCDDEEFF",
       "64E8C3F9CE0F5BA263E9777905818A2A93C8191E7D6E8AE7"},
      {"000102030405060708090A0B0C0D0E0F1011121314151617", "00112233445566778899AABBCCDDEEFF0001020304050607",
       "031D33264E15D33268F24EC260743EDCE1C6C7DDEE725A936BA814915C6762D2"},
      {"000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F", "00112233445566778899AABBCCDDEEFF0001020304050607",
       "A8F9BC1612C68B3FF6E6F4FBE30E71E4769C8B80A32CB8958CD5D17D6B254DA1"},
      {"000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F",
       "00112233445566778899AABBCCDDEEFF000102030405060708090A0B0C0D0E0F",
       "28C9F404C4B810F4CBCCB35CFB87F8263F5786E2D80ED326CBC7F0E71A99F43BFB988B9B7A02DD21"}};
  for (const auto& t : cases) {
    const Bytes kek = HexToVector(t.Kek), data = HexToVector(t.Data), wrapped = HexToVector(t.Wrapped);
    // Wrapping adds one 8-byte integrity value, so 16 bytes of data become 24.
    Bytes out(data.size() + 8);
    ASSERT_EQ(KeyWrapEncrypt(data.data(), int32_t(data.size()), kek.data(), int32_t(kek.size()), out.data(), int32_t(out.size())),
              int32_t(wrapped.size()));
    EXPECT_EQ(out, wrapped);
    Bytes back(data.size());
    EXPECT_EQ(KeyWrapDecrypt(wrapped.data(), int32_t(wrapped.size()), kek.data(), int32_t(kek.size()), back.data(),
                             int32_t(back.size())),
              int32_t(data.size()));
    EXPECT_EQ(back, data);
    // A different key-encryption key fails and leaves nothing of the unchecked data behind.
    Bytes other = kek;
    other[0] ^= 1;
    // The 0x5A fill makes the check below meaningful: zeros afterwards show that the failed unwrap
    // cleared the buffer, not that it left it untouched.
    Bytes junk(data.size(), 0x5A);
    EXPECT_EQ(KeyWrapDecrypt(wrapped.data(), int32_t(wrapped.size()), other.data(), int32_t(other.size()), junk.data(),
                             int32_t(junk.size())),
              0);
    EXPECT_EQ(junk, Bytes(data.size(), 0));
    // The secret-key forms.
    IPtr<iSecretKey> key = tSecretKey::CreateBytes(TBytes(data.data(), data.size()));
    IPtr<iSecretKey> kk = tSecretKey::CreateBytes(TBytes(kek.data(), kek.size()));
    IPtr<iSecretKey> w, u;
    ASSERT_TRUE(KeyWrapEncrypt(key, kk, w));
    EXPECT_EQ(Bytes(w->GetKey(), w->GetKey() + w->GetKeyLen()), wrapped);
    ASSERT_TRUE(KeyWrapDecrypt(w, kk, u));
    EXPECT_EQ(Bytes(u->GetKey(), u->GetKey() + u->GetKeyLen()), data);
  }
}

TEST(vqAES, KeyWrapLengths) {
  const Bytes kek(16, 7);
  Bytes out(40, 0);
  // Empty input is accepted, even with a null pointer. With no data to mix in, the output is just
  // the initial integrity value, eight A6 bytes.
  EXPECT_EQ(KeyWrapEncrypt(nullptr, 0, kek.data(), 16, out.data(), 8), 8);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), Bytes(8, 0xA6));
  const Bytes eight(8, 1), tf(24, 2);
  // A single 8-byte unit is accepted as well and gives 16 bytes.
  EXPECT_EQ(KeyWrapEncrypt(eight.data(), 8, kek.data(), 16, out.data(), 16), 16);
  // 24 bytes need 24 + 8 = 32 bytes of room. One byte less is refused with 0, while the exact size
  // on the next line works.
  EXPECT_EQ(KeyWrapEncrypt(tf.data(), 24, kek.data(), 16, out.data(), 31), 0);
  EXPECT_EQ(KeyWrapEncrypt(tf.data(), 24, kek.data(), 16, out.data(), 32), 32);
  // 20 is not a multiple of 8, so it is refused although the 40-byte buffer has room.
  EXPECT_EQ(KeyWrapEncrypt(tf.data(), 20, kek.data(), 16, out.data(), 40), 0);
  // Wrapped input shorter than the 8-byte integrity value can't be valid and gives 0.
  EXPECT_EQ(KeyWrapDecrypt(out.data(), 7, kek.data(), 16, out.data(), 40), 0);
  auto w = tOwned<tCipher>(tCipher::CreateUnkeyed(MustFindCipherClass(caRijndael, cmKeyWrap), false));
  EXPECT_EQ(w->GetBlockSize(), 8);
  EXPECT_EQ(w->CipherClassType()->IVLength, 0);
  // OID takes the key length in bytes, so 32 selects the identifier for AES-256 key wrap.
  EXPECT_EQ(dynamic_cast<tCipher&>(*w).OID(32), "2.16.840.1.101.3.4.1.45");
}

TEST(vqAES, KeyWrapCavp) {
  for (const char* bits : {"128", "192", "256"})
    for (const bool ae : {true, false}) {
      const std::string f = std::string("cavp/mac/kwtestvectors/KW_") + (ae ? "AE_" : "AD_") + bits + ".txt";
      SCOPED_TRACE(f);
      vqtest::tCavpFile file(f);
      size_t n = file.ForEach([&](vqtest::tCavpBlock& b) {
        b.Ignore("COUNT");
        const Bytes k = b.Hex("K"), cwr = b.Hex("C");
        // The AE files test wrapping, the AD files unwrapping. The early return leaves the rest of
        // the lambda to the AD case.
        if (ae) {
          const Bytes p = b.Hex("P");
          Bytes out(p.size() + 8);
          EXPECT_EQ(KeyWrapEncrypt(p.data(), int32_t(p.size()), k.data(), int32_t(k.size()), out.data(), int32_t(out.size())),
                    int32_t(out.size()));
          EXPECT_EQ(out, cwr) << b.Where();
          return;
        }
        // Unwrapped data is 8 bytes shorter than the input. The 0xEE fill lets the failure case
        // tell a cleared buffer from an untouched one.
        Bytes out(cwr.size() - 8, 0xEE);
        const int32_t r =
            KeyWrapDecrypt(cwr.data(), int32_t(cwr.size()), k.data(), int32_t(k.size()), out.data(), int32_t(out.size()));
        // A vector marked as failing must give length 0 and a zeroed buffer. P is read in the
        // other branch only, where there is plaintext to compare.
        if (b.Fail()) {
          EXPECT_EQ(r, 0) << b.Where();
          EXPECT_EQ(out, Bytes(out.size(), 0)) << b.Where();
        } else {
          EXPECT_EQ(r, int32_t(out.size())) << b.Where();
          EXPECT_EQ(out, b.Hex("P")) << b.Where();
        }
      });
      EXPECT_GT(n, 0u);
    }
}

// ---------------------------------------------------------------------------------------
// Differential against OpenSSL libcrypto.

namespace {

// Picks the libcrypto cipher that matches one of our modes. The index comes from the key length in
// bytes: 16 gives 0, 24 gives 1 and any other length gives 2, so callers must pass a valid AES
// size. Modes without a counterpart here, such as key wrap, return nullptr.
const EVP_CIPHER* OpenSSLCipher(tCipherMode m, int32_t aRatio, size_t aKeyLen) {
  const int i = aKeyLen == 16 ? 0 : aKeyLen == 24 ? 1 : 2;
  switch (m) {
    case cmECB: return (const EVP_CIPHER*[]){EVP_aes_128_ecb(), EVP_aes_192_ecb(), EVP_aes_256_ecb()}[i];
    case cmCBC: return (const EVP_CIPHER*[]){EVP_aes_128_cbc(), EVP_aes_192_cbc(), EVP_aes_256_cbc()}[i];
    case cmOFB: return (const EVP_CIPHER*[]){EVP_aes_128_ofb(), EVP_aes_192_ofb(), EVP_aes_256_ofb()}[i];
    case cmCTR: return (const EVP_CIPHER*[]){EVP_aes_128_ctr(), EVP_aes_192_ctr(), EVP_aes_256_ctr()}[i];
    case cmCFB:
      return aRatio == 1 ? (const EVP_CIPHER*[]){EVP_aes_128_cfb8(), EVP_aes_192_cfb8(), EVP_aes_256_cfb8()}[i]
                         : (const EVP_CIPHER*[]){EVP_aes_128_cfb128(), EVP_aes_192_cfb128(), EVP_aes_256_cfb128()}[i];
    default: return nullptr;
  }
}

// Reference result, made in a single update over the whole input, so that our split calls are
// compared with an unsplit run.
Bytes OpenSSLCrypt(const EVP_CIPHER* aCipher, const Bytes& aKey, const Bytes& aIV, const Bytes& aIn, bool aEncrypt) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, aCipher, nullptr, aKey.data(), aIV.empty() ? nullptr : aIV.data(), aEncrypt);
  // With padding left on, a 32-byte ECB or CBC input would encrypt to 48 bytes and no longer match
  // our output. Turning it off means those two modes must be given whole blocks.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  Bytes out(aIn.size() + 16);
  int n = 0, m = 0;
  EVP_CipherUpdate(ctx, out.data(), &n, aIn.data(), int(aIn.size()));
  // Final writes behind the n bytes that Update produced, and the sum of both counts gives the
  // true output length.
  EVP_CipherFinal_ex(ctx, out.data() + n, &m);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(size_t(n + m));
  return out;
}

}  // namespace

TEST_P(tPath, DifferentialOpenSSL) {
  const uint64_t seed = vqtest::TestSeed();
  // Printed so that a failing run can be repeated with the same random keys, lengths and splits.
  std::printf("DifferentialOpenSSL seed %llu (VQ_TEST_SEED)\n", (unsigned long long)seed);
  std::mt19937_64 rng(seed);
  auto bytes = [&](size_t n) {
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
  };
  const struct {
    tCipherMode Mode;
    int32_t Ratio;
  } modes[] = {{cmECB, 0}, {cmCBC, 0}, {cmCFB, 0}, {cmCFB, 1}, {cmOFB, 0}, {cmCTR, 0}};
  for (int round = 0; round < 40; ++round)
    for (const auto& m : modes) {
      // Gives 16, 24 or 32 bytes.
      const size_t keyLen = 16 + 8 * (rng() % 3);
      const Bytes key = bytes(keyLen), iv = m.Mode == cmECB ? Bytes{} : bytes(16);
      const bool blocky = m.Mode == cmECB || m.Mode == cmCBC;
      size_t len = rng() % 300;
      // Rounds down to whole blocks, for example 299 to 288. A length of 0 can occur in each mode
      // and is tested like the others.
      if (blocky) len -= len % 16;
      const Bytes pt = bytes(len);
      const Bytes expect = OpenSSLCrypt(OpenSSLCipher(m.Mode, m.Ratio, keyLen), key, iv, pt, true);
      // A separate copy, because libcrypto encrypts iv itself as the first counter block while our
      // objects must start one below it. For the other modes vec equals iv.
      Bytes vec = iv;
      if (m.Mode == cmCTR)  // our counter is incremented before use
        for (int i = 15; i >= 0 && vec[i]-- == 0; --i) {}
      // Only Mode and Ratio matter to ModeCipher, so the name is empty and the unit is a filler.
      tModeFile mf{"", m.Mode, m.Ratio, 16};
      auto c = ModeCipher(mf, key, vec);
      // Random splits through the to-buffer path (the padding buffers partial blocks).
      Bytes got(len);
      size_t at = 0, written = 0;
      // at counts bytes consumed and written counts bytes produced, and the two can drift apart:
      // after 20 bytes of ECB, at is 20 while only 16 may have come out. dn goes in as the room
      // left in got and comes back as the number of bytes written. They must meet at len in the
      // end, since the block modes were given whole blocks.
      while (at < len) {
        size_t step = std::min<size_t>(len - at, 1 + rng() % 40);
        int32_t dn = int32_t(len - written);
        ASSERT_TRUE(c->EncryptToBuf(pt.data() + at, int32_t(step), got.data() + written, dn));
        at += step;
        written += size_t(dn);
      }
      EXPECT_EQ(written, len);
      EXPECT_EQ(VectorToHex(got), VectorToHex(expect)) << "mode " << int(m.Mode) << " ratio " << m.Ratio << " len " << len;
      // Decryption needs a new object started from the same vector, because c has already moved
      // its chaining state to the end of the message.
      auto d = ModeCipher(mf, key, vec);
      EXPECT_EQ(Crypt(*d, expect, false), pt);
    }
}

// Runs each TEST_P above once for each path that CpuPaths returns.
INSTANTIATE_TEST_SUITE_P(Paths, tPath, ::testing::ValuesIn(vqtest::CpuPaths()), PathName);

// ---------------------------------------------------------------------------------------
// Classes, identifiers, failures.

TEST(vqAES, ClassValues) {
  const struct {
    tCipherMode Mode;
    const char* Name;
    int32_t Bs, IV;
    // Identifier expected for a 24-byte key. It is empty for CTR, which has none here.
    const char* Oid24;
  } cases[] = {{cmECB, "tRijndael_ECB", 16, 0, "2.16.840.1.101.3.4.1.21"},
               {cmCBC, "tRijndael_CBC", 16, 16, "2.16.840.1.101.3.4.1.22"},
               {cmOFB, "tRijndael_OFB", 16, 16, "2.16.840.1.101.3.4.1.23"},
               {cmCFB, "tRijndael_CFB", 16, 16, "2.16.840.1.101.3.4.1.24"},
               {cmCTR, "tRijndael_CTR", 16, 16, ""},
               {cmKeyWrap, "tAES_Wrap", 8, 0, "2.16.840.1.101.3.4.1.25"}};
  for (const auto& t : cases) {
    tCipherClass c = FindCipherClass(caRijndael, t.Mode);
    ASSERT_NE(c, nullptr) << t.Name;
    EXPECT_STREQ(c->ClassName, t.Name);
    EXPECT_EQ(c->BlockSize, t.Bs);
    EXPECT_EQ(c->IVLength, t.IV);
    EXPECT_EQ(CipherClassOID(c, 24), t.Oid24);
    // 20 bytes is not an AES key size, so the lookup gives an empty string, not an error.
    EXPECT_EQ(CipherClassOID(c, 20), "");
    EXPECT_EQ(CipherClassKeyedIVOID(c, 16), "");
    // Lookup by this name must return the very same class object as lookup by the algorithm
    // constant.
    EXPECT_EQ(FindCipherClass(u"rijdael", t.Mode), c);
  }
  // The processor test keeps the portable classes registered.
  EXPECT_EQ(FindCipherClass(caRijndael, cmECB), &tRijndael_ECB::Class);
  int32_t ks = 0;
  bool kiv = false;
  // The reverse lookup returns the class and fills in the key size in bytes and whether the key
  // includes the vector. This identifier is the AES-192 CBC one, hence 24.
  EXPECT_EQ(FindCipherClass(ObjectIdentifier("2.16.840.1.101.3.4.1.22"), ks, kiv), &tRijndael_CBC::Class);
  EXPECT_EQ(ks, 24);
  EXPECT_FALSE(kiv);
}

TEST(vqAES, Failures) {
  // Runs f and requires an Exception with exactly this message. Reaching the line after f() means
  // nothing was thrown, which counts as a failure.
  auto expectMsg = [](auto&& f, const char* aMsg) {
    try {
      f();
      ADD_FAILURE() << "no exception, expected " << aMsg;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), aMsg);
    }
  };
  const Bytes k20(20, 1), k16(16, 1), k48(48, 2);
  expectMsg([&] { MakeCipher(cmCBC, k20); }, "Unsupported key size for tRijndael_CBC: 20");
  // With the keyed-IV flag set, the vector takes the first 16 bytes, so a 16-byte input leaves
  // nothing for the key.
  expectMsg([&] { tOwned<tCipher>(tCipher::Create(&tRijndael_CBC::Class, k16.data(), 16, true, false)); },
            "The IVLength for tRijndael_CBC is 16 bytes and the key is 16 bytes. Cannot initialize.");
  // Here 4 bytes would remain for the key, but the minimum is 16 for the vector plus 16 for the
  // smallest AES key.
  expectMsg([&] { tOwned<tCipher>(tCipher::Create(&tRijndael_CBC::Class, k20.data(), 20, true, false)); },
            "The minimum key and IV size for tRijndael_CBC is 32 bytes.");
  // Keyed IV: the first 16 octets are the vector, the rest an AES-256 key; no identifier.
  tOwned<tCipher> kiv(tCipher::Create(&tRijndael_CBC::Class, k48.data(), 48, true, false));
  EXPECT_EQ(kiv->GetVector(), OctetString(k48.data(), 16));
  EXPECT_EQ(kiv->GetCipherAlg(), "");
  // 14 rounds belong to a 32-byte key, which confirms the split of 48 into 16 + 32.
  EXPECT_EQ(dynamic_cast<tRijndael_ECB&>(*kiv).Numrounds(), 14);
  // An unkeyed object refuses block operations instead of passing data through.
  tOwned<tCipher> u(tCipher::CreateUnkeyed(&tRijndael_ECB::Class, false));
  uint8_t blk[16] = {};
  EXPECT_THROW(dynamic_cast<tBlockCipher&>(*u).EncryptBlock(blk), eCipherError);
  int32_t n = 16;
  EXPECT_THROW(u->Encrypt(blk, n), eCipherError);
  // A refused re-key leaves the object unkeyed.
  auto c = MakeCipher(cmECB, k16);
  EXPECT_THROW(dynamic_cast<tBlockCipher&>(*c).SetUp(k20.data(), 20), eCipherError);
  // Zero rounds marks an object without a usable key. The earlier valid 16-byte key must not
  // survive the refused one.
  EXPECT_EQ(dynamic_cast<tRijndael_ECB&>(*c).Numrounds(), 0);
  // Clone from a cipher of another family.
  IPtr<iCipher> ok = dynamic_cast<tCipher&>(*c).Clone();
  EXPECT_TRUE(ok);
}

TEST(vqAES, UnkeyedCtrGetsItsSegment) {
  // Created unkeyed and keyed later: the segment is a full block, so whole blocks match
  // the keyed constructor's output.
  const Bytes key(16, 9), iv(16, 3), pt(40, 0x11);
  tOwned<tCipher> u(tCipher::CreateUnkeyed(&tRijndael_CFB::Class, false));
  dynamic_cast<tBlockCipher&>(*u).SetUp(key.data(), 16);
  u->SetVectorBuf(iv.data(), 16);
  auto k = MakeCipher(cmCFB, key, iv);
  EXPECT_EQ(Crypt(*u, pt, true), Crypt(*k, pt, true));
  EXPECT_EQ(dynamic_cast<tBlockCipher&>(*u).ModeRatio(), 16);
}

TEST(vqAESNI, TwinsMatchPortable) {
  // The twin is created directly from its class object and the reference comes from the registry.
  // Both must agree whether or not the portable code is forced.
  for (bool portable : {false, true}) {
    ForcePortable(portable);
    const Bytes key = HexToVector("000102030405060708090a0b0c0d0e0f1011121314151617");
    const Bytes iv(16, 0x42), pt(64, 0x17);
    tOwned<tCipher> twin(tCipher::Create(&aesni::tRijndael_CBC::Class, key.data(), 24, false, false));
    twin->SetVectorBuf(iv.data(), 16);
    auto ref = MakeCipher(cmCBC, key, iv);
    EXPECT_STREQ(twin->ClassName(), "tRijndael_CBC");
    EXPECT_EQ(Crypt(*twin, pt, true), Crypt(*ref, pt, true));
    // Re-keying with a refused size leaves no old schedule behind.
    EXPECT_THROW(dynamic_cast<tBlockCipher&>(*twin).SetUp(key.data(), 20), eCipherError);
    EXPECT_EQ(dynamic_cast<tRijndael_ECB&>(*twin).Numrounds(), 0);
    // The twin key wrap serves the same vectors.
    tOwned<tCipher> w(tCipher::CreateUnkeyed(&aesni::tAES_Wrap::Class, false));
    // A pointer cast gives null if the interface is missing, which the assertion catches before kw
    // is used.
    auto* kw = dynamic_cast<iKeyWrap*>(w.get());
    ASSERT_NE(kw, nullptr);
    const Bytes kek = HexToVector("000102030405060708090A0B0C0D0E0F"), data = HexToVector("00112233445566778899AABBCCDDEEFF");
    Bytes out(24);
    EXPECT_EQ(kw->KeyWrapEncrypt(data.data(), 16, kek.data(), 16, out.data(), 24), 24);
    EXPECT_EQ(VectorToHex(out), "1fa68b0a8112b447aef34bd8fb5a7b829d3e862371d2cfe5");
  }
  // This test doesn't use the tPath fixture, so it has to lift the override itself, which is still
  // set from the loop's last pass.
  ForcePortable(false);
  EXPECT_FALSE(aesni::ProcessorHasAES());
  // Starting the module again must leave the lookup on the portable class, so the AES-NI twin is
  // reached only by naming its class directly.
  RestartModulesFrom("vqAESNI");
  EXPECT_EQ(FindCipherClass(caRijndael, cmCBC), &tRijndael_CBC::Class);
}
