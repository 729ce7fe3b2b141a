// The authenticated modes CCM, EAX and GCM over AES: CAVP GCM and CCM vectors, EAX paper
// vectors and an independent EAX built from OpenSSL's CTR and CMAC, differential tests
// against OpenSSL EVP, split invariance, the message counter and nonce rules, refusals,
// both AES and GHASH paths.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <random>
#include <sstream>

#include "AeadHelpers.h"
#include "CavpReader.h"
#include "CpuPaths.h"
#include "TestSupport.h"
#include "cpu.h"
#include "vqAESNI.h"

using namespace vq;
using namespace aeadtest;
using vqtest::HexToVector;
using vqtest::VectorToHex;

namespace {

// Each TEST_P body runs once per processor path. The path is chosen in SetUp, before the body
// creates a cipher object, and TearDown lifts the portable force so that a later test does not
// inherit it.
class tPath : public ::testing::TestWithParam<vqtest::tCpuPath> {
 protected:
  void SetUp() override { vqtest::SelectCpuPath(GetParam()); }
  void TearDown() override { ForcePortable(false); }
};
std::string PathName(const ::testing::TestParamInfo<vqtest::tCpuPath>& i) { return vqtest::CpuPathName(i.param); }

// The first argument is taken by value, so the caller's vector stays as it was and the result can
// be built in the copy.
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// CAVP writes "00" for an empty value whose length is 0.
Bytes Sized(const Bytes& aValue, int64_t aLen) { return aLen == 0 ? Bytes{} : aValue; }

// The parameters of a CCM block: from the bracketed sections ("[Alen = 0, Plen = 0, ...]")
// and from the file's header block.
std::map<std::string, int64_t> CcmParams(const vqtest::tCavpBlock& b, const std::map<std::string, int64_t>& aHeader) {
  // Starting from the header values lets a section entry of the same name override them.
  std::map<std::string, int64_t> r = aHeader;
  for (const auto& [k, v] : b.Section()) {
    // Joins the pair again and then splits at the commas, because one section entry can carry
    // several assignments. With k "Alen" and v "0, Plen = 4" the text is "Alen = 0, Plen = 4",
    // which yields Alen 0 and Plen 4.
    std::stringstream all(k + " = " + v);
    std::string item;
    while (std::getline(all, item, ',')) {
      const auto eq = item.find('=');
      if (eq == std::string::npos) continue;
      std::string name = item.substr(0, eq), value = item.substr(eq + 1);
      name.erase(0, name.find_first_not_of(' '));
      name.erase(name.find_last_not_of(' ') + 1);
      // Only the name needs trimming, as std::stoll skips leading blanks and stops after the
      // digits. It throws when the value holds no number.
      r[name] = std::stoll(value);
    }
  }
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// GCM

TEST_P(tPath, GcmCavpEncrypt) {
  for (const char* f : {"gcmEncryptExtIV128.rsp", "gcmEncryptExtIV192.rsp", "gcmEncryptExtIV256.rsp"}) {
    SCOPED_TRACE(f);
    vqtest::tCavpFile file(std::string("cavp/mac/gcmtestvectors/") + f);
    size_t run = 0;
    file.ForEach([&](vqtest::tCavpBlock& b) {
      // A block without a Count is not a test record, and returning from the lambda skips just
      // that block.
      if (!b.Has("Count")) return;
      b.Ignore("Count");
      const Bytes key = b.Hex("Key"), iv = b.Hex("IV"), pt = b.Hex("PT"), aad = b.Hex("AAD"), ct = b.Hex("CT"),
                  tag = b.Hex("Tag");
      if (iv.size() != 12) return;  // the mode takes 96-bit nonces only
      auto c = MakeAead(cmGCM, key);
      Bytes out;
      ASSERT_TRUE(Seal(*c, cmGCM, iv, aad, pt, int32_t(tag.size()), out)) << b.Where();
      // Seal appends the tag to the ciphertext, so both vector fields are checked in a single
      // comparison.
      EXPECT_EQ(VectorToHex(out), VectorToHex(Cat(ct, tag))) << b.Where();
      ++run;
    });
    // The early returns above could skip every record without a failure; the minimum count makes
    // sure that the file was really read and used.
    EXPECT_GT(run, 2000u);
  }
}

TEST_P(tPath, GcmCavpDecrypt) {
  for (const char* f : {"gcmDecrypt128.rsp", "gcmDecrypt192.rsp", "gcmDecrypt256.rsp"}) {
    SCOPED_TRACE(f);
    vqtest::tCavpFile file(std::string("cavp/mac/gcmtestvectors/") + f);
    size_t run = 0, failures = 0;
    file.ForEach([&](vqtest::tCavpBlock& b) {
      if (!b.Has("Count")) return;
      b.Ignore("Count");
      const Bytes key = b.Hex("Key"), iv = b.Hex("IV"), ct = b.Hex("CT"), aad = b.Hex("AAD"), tag = b.Hex("Tag");
      const bool fail = b.Fail();
      // PT is read only for a record that should open; a failing one has no plaintext to compare.
      const Bytes pt = fail ? Bytes{} : b.Hex("PT");
      if (iv.size() != 12) return;
      auto c = MakeAead(cmGCM, key);
      Bytes got;
      const bool ok = Open(*c, cmGCM, iv, aad, Cat(ct, tag), int32_t(tag.size()), got);
      EXPECT_EQ(ok, !fail) << b.Where();
      if (ok && !fail) {
        EXPECT_EQ(VectorToHex(got), VectorToHex(pt)) << b.Where();
      }
      // The wipe is asserted for full 16-byte tags only. For shorter ones the test checks just the
      // verdict of Open.
      if (!ok && tag.size() == 16) {
        EXPECT_EQ(got, Bytes(got.size(), 0)) << "plaintext of a bad tag is wiped";
      }
      // The bool adds 0 or 1, and the count is checked below so that a run without rejected tags
      // cannot pass.
      failures += fail;
      ++run;
    });
    EXPECT_GT(run, 2000u);
    EXPECT_GT(failures, 100u);
  }
}

// ---------------------------------------------------------------------------------------
// CCM

TEST_P(tPath, CcmCavpGenerate) {
  for (const char* kind : {"VADT", "VNT", "VPT", "VTT"})
    for (const char* bits : {"128", "192", "256"}) {
      const std::string f = std::string("cavp/mac/ccmtestvectors/") + kind + bits + ".rsp";
      SCOPED_TRACE(f);
      vqtest::tCavpFile file(f);
      std::map<std::string, int64_t> header;
      // These live outside the lambda because a key, nonce or length given in one block stays
      // valid for the records after it until another block replaces it.
      Bytes key, nonce;
      size_t run = 0;
      file.ForEach([&](vqtest::tCavpBlock& b) {
        // The carried values must be taken before the Count test, since a block that only sets
        // lengths, a key or a nonce returns there and would otherwise be lost.
        for (const char* k : {"Alen", "Plen", "Nlen", "Tlen"})
          if (b.Has(k)) header[k] = b.Int(k);
        if (b.Has("Key")) key = b.Hex("Key");
        if (b.Has("Nonce")) nonce = b.Hex("Nonce");
        if (!b.Has("Count")) return;
        b.Ignore("Count");
        auto p = CcmParams(b, header);
        // The map's operator[] yields 0 for a length that was not given, so such a field counts as
        // empty whatever its hex text says.
        const Bytes aad = Sized(b.Hex("Adata"), p["Alen"]), pt = Sized(b.Hex("Payload"), p["Plen"]);
        const Bytes ct = b.Hex("CT");
        auto c = MakeAead(cmCCM, key);
        Bytes out;
        ASSERT_TRUE(Seal(*c, cmCCM, nonce, aad, pt, int32_t(p["Tlen"]), out)) << b.Where();
        // The CT field of these files already includes the encrypted tag, so it is compared with
        // the whole output and passed whole to Open below.
        EXPECT_EQ(VectorToHex(out), VectorToHex(ct)) << b.Where();
        Bytes back;
        auto d = MakeAead(cmCCM, key);
        EXPECT_TRUE(Open(*d, cmCCM, nonce, aad, ct, int32_t(p["Tlen"]), back)) << b.Where();
        EXPECT_EQ(back, pt);
        ++run;
      });
      EXPECT_GT(run, 10u);
    }
}

TEST_P(tPath, CcmCavpDecryptVerify) {
  for (const char* bits : {"128", "192", "256"}) {
    const std::string f = std::string("cavp/mac/ccmtestvectors/DVPT") + bits + ".rsp";
    SCOPED_TRACE(f);
    vqtest::tCavpFile file(f);
    Bytes key;
    size_t run = 0, fails = 0;
    file.ForEach([&](vqtest::tCavpBlock& b) {
      if (b.Has("Key")) key = b.Hex("Key");
      if (!b.Has("Count")) return;
      b.Ignore("Count");
      // No header map is passed here: the lengths come from the bracketed section of each record.
      auto p = CcmParams(b, {});
      const Bytes nonce = b.Hex("Nonce"), aad = Sized(b.Hex("Adata"), p["Alen"]), ct = b.Hex("CT");
      // A prefix test, so text after the word "Pass" does not matter.
      const bool pass = b.Get("Result").rfind("Pass", 0) == 0;
      const Bytes pt = pass ? Sized(b.Hex("Payload"), p["Plen"]) : Bytes{};
      auto c = MakeAead(cmCCM, key);
      Bytes got;
      const bool ok = Open(*c, cmCCM, nonce, aad, ct, int32_t(p["Tlen"]), got);
      EXPECT_EQ(ok, pass) << b.Where();
      if (ok) {
        EXPECT_EQ(VectorToHex(got), VectorToHex(pt)) << b.Where();
      } else {
        // The buffer is compared with zeros of its own size, so an empty output satisfies this as
        // well.
        EXPECT_EQ(got, Bytes(got.size(), 0)) << b.Where() << ": plaintext of a bad tag is wiped";
      }
      fails += !pass;
      ++run;
    });
    EXPECT_GT(run, 200u);
    EXPECT_GT(fails, 100u);
  }
}

// RFC 3610 packet vector #1: L = 2, M = 8, the 13-byte nonce as a 5-byte counter and N.
TEST(vqAEAD, CcmRfc3610CounterAndN) {
  // The counter is the first five nonce bytes, 00 00 00 03 02, which is 0x302, and N is the
  // remaining eight. The 31-byte message splits into 8 bytes of additional data and 23 of
  // plaintext.
  const Bytes key = HexToVector("C0C1C2C3C4C5C6C7C8C9CACBCCCDCECF");
  const Bytes nonce = HexToVector("00000003020100A0A1A2A3A4A5");
  const Bytes msg = HexToVector("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E");
  const Bytes aad(msg.begin(), msg.begin() + 8), pt(msg.begin() + 8, msg.end());
  const std::string expect = "588c979a61c663d2f066d0c2c0f989806d5f6b61dac38417e8d12cfdf926e0";
  const std::string tag = "17e8d12cfdf926e0";
  auto c = MakeAead(cmCCM, key);
  auto ccm = Supports<iCCMParameters>(c.get());
  ASSERT_TRUE(ccm);
  // A CCM nonce has 15 - L bytes, here 13, and the counter takes 5 of them, which leaves 8 for N.
  // Both lengths are set before SetN because they decide how long N has to be.
  ccm->SetLengthLength(2);
  ccm->SetMessageCounterLength(5);
  EXPECT_EQ(ccm->GetNLength(), 8);
  ccm->SetN(OctetString(nonce.data() + 5, 8));
  ccm->SetMessageCounter(0x0000000302);
  ccm->SetMACLength(8);
  ccm->SetMACLength(5);  // not a CCM tag length: ignored
  EXPECT_EQ(ccm->GetMACLength(), 8);
  ccm->SetAdditionalDataLength(8);
  ccm->SetMessageLength(int64_t(pt.size()));
  ccm->Initialize();
  auto& mac = dynamic_cast<tCipherMAC&>(*c);
  ASSERT_TRUE(mac.EncryptToNil(aad.data(), 8));
  // This refusal and the next must leave the running MAC untouched, since the tag checked at the
  // end is still that of the published vector.
  EXPECT_FALSE(mac.EncryptToNil(aad.data(), 1)) << "more additional data than announced";
  Bytes out(pt.size() + 1);
  int32_t dn = int32_t(out.size());
  EXPECT_FALSE(mac.EncryptToBuf(msg.data(), int32_t(pt.size() + 1), out.data(), dn)) << "beyond the message length";
  // The count is the buffer's capacity on the way in and the bytes written on the way out, so it
  // is set again before each call.
  dn = int32_t(out.size());
  // Cutting the 23 bytes after 10 leaves a partial block between the calls, which has to be
  // carried over into the second.
  ASSERT_TRUE(mac.EncryptToBuf(pt.data(), 10, out.data(), dn));
  ASSERT_EQ(dn, 10);
  dn = int32_t(out.size()) - 10;
  ASSERT_TRUE(mac.EncryptToBuf(pt.data() + 10, int32_t(pt.size()) - 10, out.data() + 10, dn));
  out.resize(pt.size());
  uint8_t t[9];
  // Asking for 9 bytes with M = 8 throws before the tag is spent, so the correct request that
  // follows still succeeds.
  try {
    mac.GetFinalBuf(t, 9);
    ADD_FAILURE() << "a tag buffer longer than M must raise";
  } catch (const ePaddingError& e) {
    EXPECT_STREQ(e.what(), "Buffer too small");
  }
  mac.GetFinalBuf(t, 8);
  EXPECT_EQ(VectorToHex(Cat(out, Bytes(t, t + 8))), expect);
  EXPECT_EQ(VectorToHex(Bytes(t, t + 8)), tag);
  // The tag operation advanced the counter.
  EXPECT_EQ(ccm->GetMessageCounter(), 0x303);
}

// Shows that the lengths announced before Initialize are binding: data waits until all the
// additional data has arrived, and no tag is given for a message that came out short. With L = 3
// the nonce is 15 - 3 = 12 bytes, all of it N.
TEST(vqAEAD, CcmLengthMismatchAndOpenAdditionalData) {
  const Bytes key(16, 7);
  auto c = MakeAead(cmCCM, key);
  auto ccm = Supports<iCCMParameters>(c.get());
  ccm->SetLengthLength(3);
  ccm->SetN(OctetString(Bytes(12, 1).data(), 12));
  ccm->SetAdditionalDataLength(5);
  ccm->SetMessageLength(4);
  ccm->Initialize();
  auto& mac = dynamic_cast<tCipherMAC&>(*c);
  uint8_t buf[16] = {};
  int32_t dn = 16;
  EXPECT_FALSE(mac.EncryptToBuf(buf, 4, buf, dn)) << "additional data still open";
  ASSERT_TRUE(mac.EncryptToNil(buf, 5));
  dn = 16;
  // Only 3 of the 4 announced bytes are supplied. Stopping short is no error yet at this point; it
  // shows when the tag is asked for.
  ASSERT_TRUE(mac.EncryptToBuf(buf, 3, buf, dn));
  try {
    mac.GetFinalBuf(buf, 16);
    ADD_FAILURE();
  } catch (const ePaddingError& e) {
    EXPECT_STREQ(e.what(), "The length of the input data does not match the parameters");
  }
}

// ---------------------------------------------------------------------------------------
// EAX

namespace {

Bytes OsslCmac(const Bytes& aKey, const Bytes& aMsg) {
  EVP_MAC* m = EVP_MAC_fetch(nullptr, "CMAC", nullptr);
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(m);
  // CMAC is given its block cipher by the name of the CBC variant, chosen by key length. A key
  // that is neither 16 nor 24 bytes is taken as AES-256 and so must have 32.
  const char* name = aKey.size() == 16 ? "AES-128-CBC" : aKey.size() == 24 ? "AES-192-CBC" : "AES-256-CBC";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, const_cast<char*>(name), 0),
                         OSSL_PARAM_construct_end()};
  EVP_MAC_init(ctx, aKey.data(), aKey.size(), params);
  EVP_MAC_update(ctx, aMsg.data(), aMsg.size());
  Bytes out(16);
  size_t n = 0;
  EVP_MAC_final(ctx, out.data(), &n, out.size());
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(m);
  return out;
}

// aIV is the complete 16-byte starting counter block. EAX passes a whole OMAC value here, not a
// nonce with a counter appended.
Bytes OsslCtr(const Bytes& aKey, const Bytes& aIV, const Bytes& aIn) {
  const EVP_CIPHER* e = aKey.size() == 16 ? EVP_aes_128_ctr() : aKey.size() == 24 ? EVP_aes_192_ctr() : EVP_aes_256_ctr();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, e, nullptr, aKey.data(), aIV.data());
  Bytes out(aIn.size() + 16);
  int n = 0, m = 0;
  EVP_EncryptUpdate(ctx, out.data(), &n, aIn.data(), int(aIn.size()));
  EVP_EncryptFinal_ex(ctx, out.data() + n, &m);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(size_t(n + m));
  return out;
}

// EAX from its definition: N' = OMAC0(N), H' = OMAC1(H), C = CTR(N'), C' = OMAC2(C).
Bytes EaxReference(const Bytes& aKey, const Bytes& aNonce, const Bytes& aHeader, const Bytes& aMsg, size_t aTagLen) {
  // OMAC with index t is CMAC over a 16-byte block that ends in t, followed by the data. The
  // prefix keeps the three uses apart, and an empty nonce, header or ciphertext still has one
  // block to authenticate.
  auto omac = [&](uint8_t t, const Bytes& m) {
    Bytes in(16, 0);
    in[15] = t;
    return OsslCmac(aKey, Cat(in, m));
  };
  const Bytes n = omac(0, aNonce), h = omac(1, aHeader);
  const Bytes c = OsslCtr(aKey, n, aMsg);
  const Bytes cm = omac(2, c);
  Bytes tag(aTagLen);
  // A short tag is the leading part of the XOR of the three MACs. aTagLen may be at most 16, the
  // size of each of them.
  for (size_t i = 0; i < aTagLen; ++i) tag[i] = n[i] ^ h[i] ^ cm[i];
  return Cat(c, tag);
}

}  // namespace

TEST_P(tPath, EaxPaperVectors) {
  const struct {
    const char *Key, *Nonce, *Header, *Msg, *Cipher;
  } kCases[] = {
      {"233952DEE4D5ED5F9B9C6D6FF80FF478", "62EC67F9C3A4A407FCB2A8C49031A8B3", "6BFB914FD07EAE6B", "",
       "E037830E8389F27B025A2D6527E79D01"},
      {"91945D3F4DCBEE0BF45EF52255F095A4", "BECAF043B0A23D843194BA972C66DEBD", "FA3BFD4806EB53FA", "F7FB",
       "19DD5C4C9331049D0BDAB0277408F67967E5"},
  };
  for (const auto& k : kCases) {
    const Bytes key = HexToVector(k.Key), nonce = HexToVector(k.Nonce), h = HexToVector(k.Header),
                m = HexToVector(k.Msg), expect = HexToVector(k.Cipher);
    // The reference is checked against published vectors first, because the differential test
    // trusts it for EAX, where it takes the place of OsslSeal.
    EXPECT_EQ(VectorToHex(EaxReference(key, nonce, h, m, 16)), VectorToHex(expect)) << "the reference itself";
    auto c = MakeAead(cmEAX, key);
    Bytes out;
    ASSERT_TRUE(Seal(*c, cmEAX, nonce, h, m, 16, out));
    EXPECT_EQ(VectorToHex(out), VectorToHex(expect));
    Bytes back;
    auto d = MakeAead(cmEAX, key);
    EXPECT_TRUE(Open(*d, cmEAX, nonce, h, expect, 16, back));
    EXPECT_EQ(back, m);
  }
}

// A message without header after one with a header keeps that header's MAC; the very
// first message's empty header is OMAC over the block [1] alone.
TEST(vqAEAD, EaxHeaderIsStickyAcrossMessages) {
  const Bytes key(16, 0x42), n1(16, 1), header = HexToVector("0102030405"), msg = HexToVector("AABBCCDD");
  auto c = MakeAead(cmEAX, key);
  Bytes out;
  ASSERT_TRUE(Seal(*c, cmEAX, n1, header, msg, 16, out));
  EXPECT_EQ(out, EaxReference(key, n1, header, msg, 16));
  const Bytes n2(16, 2);
  ASSERT_TRUE(Seal(*c, cmEAX, n2, {}, msg, 16, out));
  // The expected value uses the first message's header although this Seal was given none; only the
  // nonce has changed.
  EXPECT_EQ(out, EaxReference(key, n2, header, msg, 16));
  // The same call on a new object gives the result for an empty header, so the carried header is
  // state of the object and not of the key or nonce.
  auto fresh = MakeAead(cmEAX, key);
  ASSERT_TRUE(Seal(*fresh, cmEAX, n2, {}, msg, 16, out));
  EXPECT_EQ(out, EaxReference(key, n2, {}, msg, 16));
}

// ---------------------------------------------------------------------------------------
// Differential against OpenSSL, random splits (split invariance), both directions.

namespace {

const EVP_CIPHER* OsslAead(tCipherMode m, size_t aKeyLen) {
  if (m == cmGCM) return aKeyLen == 16 ? EVP_aes_128_gcm() : aKeyLen == 24 ? EVP_aes_192_gcm() : EVP_aes_256_gcm();
  return aKeyLen == 16 ? EVP_aes_128_ccm() : aKeyLen == 24 ? EVP_aes_192_ccm() : EVP_aes_256_ccm();
}

// The order of calls matters: the cipher is chosen first, then the nonce length and for CCM the
// tag length, and only then are key and nonce loaded, as they are interpreted according to those
// lengths.
Bytes OsslSeal(tCipherMode m, const Bytes& key, const Bytes& nonce, const Bytes& aad, const Bytes& pt, int tagLen) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  const bool ccm = m == cmCCM;
  EVP_EncryptInit_ex(ctx, OsslAead(m, key.size()), nullptr, nullptr, nullptr);
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_IVLEN, int(nonce.size()), nullptr);
  if (ccm) EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, tagLen, nullptr);
  EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), nonce.data());
  int n = 0;
  // CCM puts the message length into its first MAC block, so the total must be announced before
  // any additional data. A call with neither input nor output does that; GCM needs no such step.
  if (ccm) EVP_EncryptUpdate(ctx, nullptr, &n, nullptr, int(pt.size()));
  // A null output pointer marks the input as additional data.
  if (!aad.empty()) EVP_EncryptUpdate(ctx, nullptr, &n, aad.data(), int(aad.size()));
  Bytes out(pt.size() + 16);
  int w = 0;
  const uint8_t none = 0;  // a null input would be taken for additional data
  EVP_EncryptUpdate(ctx, out.data(), &w, pt.empty() ? &none : pt.data(), int(pt.size()));
  int f = 0;
  EVP_EncryptFinal_ex(ctx, out.data() + w, &f);
  out.resize(size_t(w + f));
  Bytes tag(static_cast<size_t>(tagLen));
  // The tag exists only after the final call, so it cannot be fetched earlier.
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, tagLen, tag.data());
  EVP_CIPHER_CTX_free(ctx);
  return Cat(out, tag);
}

}  // namespace

TEST_P(tPath, DifferentialOpenSSL) {
  const uint64_t seed = vqtest::TestSeed();
  std::printf("AEAD DifferentialOpenSSL seed %llu (VQ_TEST_SEED)\n", (unsigned long long)seed);
  std::mt19937_64 rng(seed);
  auto bytes = [&](size_t n) {
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
  };
  // Each draw gives the next chunk size: one time in three 1 to 70 bytes, otherwise all that is
  // left. The min keeps a draw of 70 with 50 bytes left at 50, and the result is at least 1 while
  // data remains, so a caller's loop advances.
  tSplit split = [&](size_t left) { return std::min(left, size_t(rng() % 3 == 0 ? 1 + rng() % 70 : left)); };
  for (int round = 0; round < 150; ++round)
    for (tCipherMode m : {cmGCM, cmCCM, cmEAX}) {
      const Bytes key = bytes(16 + 8 * (rng() % 3));
      // Each mode gets sizes it accepts: 12 bytes for GCM, 16 for EAX, 7 to 13 for CCM. At 13
      // bytes CCM has a two-byte length field, ample for the messages of up to 299 bytes used
      // here.
      const size_t nonceLen = m == cmGCM ? 12 : m == cmEAX ? 16 : 7 + rng() % 7;
      // EAX takes any tag of 1 to 16 bytes, CCM only the even sizes from 4 to 16, and GCM is held
      // at 16.
      const int tagLen = m == cmGCM ? 16 : m == cmEAX ? int(1 + rng() % 16) : int(4 + 2 * (rng() % 7));
      // A third of the rounds are forced to have no additional data, so that case comes up far
      // more often than an even draw of the length would give.
      const Bytes nonce = bytes(nonceLen), aad = bytes(rng() % 3 ? rng() % 100 : 0), pt = bytes(rng() % 300);
      const Bytes expect = m == cmEAX ? EaxReference(key, nonce, aad, pt, size_t(tagLen))
                                      : OsslSeal(m, key, nonce, aad, pt, tagLen);
      auto c = MakeAead(m, key);
      Bytes out;
      ASSERT_TRUE(Seal(*c, m, nonce, aad, pt, tagLen, out, split));
      ASSERT_EQ(VectorToHex(out), VectorToHex(expect))
          << "mode " << int(m) << " aad " << aad.size() << " pt " << pt.size() << " tag " << tagLen;
      Bytes back;
      auto d = MakeAead(m, key);
      ASSERT_TRUE(Open(*d, m, nonce, aad, expect, tagLen, back, split));
      EXPECT_EQ(back, pt);
      Bytes bad = expect;
      // A short tag matches a changed ciphertext by chance (1 in 2^(8 tagLen)): flip in the tag then.
      const size_t from = tagLen < 8 ? bad.size() - size_t(tagLen) : 0;
      // The XOR mask has exactly one bit set, so the byte always changes. With a 1-byte tag from
      // is the last index and the flip hits the tag itself, which cannot match; from 8 bytes on it
      // may fall anywhere in ciphertext or tag.
      bad[from + rng() % (bad.size() - from)] ^= uint8_t(1 << (rng() % 8));
      auto e = MakeAead(m, key);
      EXPECT_FALSE(Open(*e, m, nonce, aad, bad, tagLen, back, split)) << "a flipped bit must fail";
    }
}

// The twin classes of vqAESNI produce the same messages.
TEST(vqAEAD, TwinsAgree) {
  // The lengths 77 and 19 are not multiples of 16, so both classes also go through their
  // partial-block handling for data and additional data.
  const Bytes key(32, 9), pt(77, 3), aad(19, 4);
  const struct {
    tCipherMode Mode;
    tCipherClass Twin;
    size_t NonceLen;
  } kCases[] = {{cmGCM, &aesni::tRijndael_GCM::Class, 12},
                {cmCCM, &aesni::tRijndael_CCM::Class, 11},
                {cmEAX, &aesni::tRijndael_EAX::Class, 16}};
  for (const auto& k : kCases) {
    const Bytes nonce(k.NonceLen, 5);
    Bytes a, b;
    auto c = MakeAead(k.Mode, key);
    auto t = MakeAead(k.Mode, key, k.Twin);
    ASSERT_TRUE(Seal(*c, k.Mode, nonce, aad, pt, 16, a));
    ASSERT_TRUE(Seal(*t, k.Mode, nonce, aad, pt, 16, b));
    EXPECT_EQ(a, b);
  }
}

// This gives every TEST_P of tPath its processor paths, while the plain TEST cases of vqAEAD run
// once, on the path in force.
INSTANTIATE_TEST_SUITE_P(Paths, tPath, ::testing::ValuesIn(vqtest::CpuPaths()), PathName);

// ---------------------------------------------------------------------------------------
// Classes, parameters, counters, refusals

TEST(vqAEAD, ClassValuesAndInterfaces) {
  const struct {
    tCipherMode Mode;
    const char* Name;
    int32_t IVLength;
  } kCases[] = {{cmCCM, "tRijndael_CCM", 32}, {cmEAX, "tRijndael_EAX", 48}, {cmGCM, "tRijndael_GCM", 32}};
  for (const auto& k : kCases) {
    tCipherClass cls = FindCipherClass(caRijndael, k.Mode);
    ASSERT_TRUE(cls);
    EXPECT_STREQ(cls->ClassName, k.Name);
    EXPECT_EQ(cls->IVLength, k.IVLength);
    EXPECT_TRUE(CipherClassOID(cls, 16).empty());
    auto c = MakeAead(k.Mode, Bytes(16, 1));
    EXPECT_TRUE(Supports<iCompoundMode>(c.get()));
    // Comparing with the mode checks both directions: the class offers its own parameter interface
    // and not those of the other two modes.
    EXPECT_EQ(bool(Supports<iCCMParameters>(c.get())), k.Mode == cmCCM);
    EXPECT_EQ(bool(Supports<iEAXParameters>(c.get())), k.Mode == cmEAX);
    EXPECT_EQ(bool(Supports<iGCMParameters>(c.get())), k.Mode == cmGCM);
  }
  // ECB serves as the counterexample, showing that the compound interface is not simply answered
  // by every cipher.
  auto ecb = MakeAead(cmECB, Bytes(16, 1));
  EXPECT_FALSE(Supports<iCompoundMode>(ecb.get()));
  EXPECT_TRUE(FindPaddingClass(bpmGCM));
  EXPECT_EQ(std::u16string(FindPaddingClass(bpmCCM)->ModeName), u"CCM");
}

TEST(vqAEAD, GcmNoncePartsAndCounter) {
  // N of 4 bytes and an 8-byte counter: J0 = N || counter || 00000001, so the standard
  // 96-bit IV splits into N (first 4 bytes) and the counter (last 8).
  const Bytes key = HexToVector("FEFFE9928665731C6D6A8F9467308308");
  const Bytes iv = HexToVector("CAFEBABE7ACEDBADDECAF8FE");  // the counter runs across a byte
  const Bytes pt(40, 0x5A), aad(13, 1);
  auto c = MakeAead(cmGCM, key);
  auto g = Supports<iGCMParameters>(c.get());
  // The default counter of 8 bytes leaves 12 - 8 = 4 bytes of the 96-bit nonce for N.
  EXPECT_EQ(g->GetMessageCounterLength(), 8);
  EXPECT_EQ(g->GetNLength(), 4);
  g->SetN(OctetString(iv.data(), 4));
  uint64_t ctr = 0;
  // Folds the last eight bytes big-endian, the first of them most significant, to give
  // 0x7ACEDBADDECAF8FE.
  for (int i = 4; i < 12; ++i) ctr = ctr << 8 | iv[size_t(i)];
  g->SetMessageCounter(int64_t(ctr));
  auto& mac = dynamic_cast<tCipherMAC&>(*c);
  for (int msg = 0; msg < 3; ++msg) {
    // The expected nonce is worked out apart from the class by adding msg to the counter bytes
    // from the right. For msg = 2 the last byte FE becomes 00 with a carry, and F8 before it
    // becomes F9.
    Bytes ivm = iv;
    for (int i = 11, carry = msg; i >= 4 && carry; --i) {
      const int v = ivm[size_t(i)] + carry;
      ivm[size_t(i)] = uint8_t(v);
      carry = v >> 8;
    }
    g->Initialize();
    ASSERT_TRUE(mac.EncryptToNil(aad.data(), int32_t(aad.size())));
    Bytes out(pt.size());
    int32_t dn = int32_t(out.size());
    ASSERT_TRUE(mac.EncryptToBuf(pt.data(), int32_t(pt.size()), out.data(), dn));
    EXPECT_FALSE(mac.EncryptToNil(aad.data(), 1)) << "additional data after the first data byte";
    uint8_t tag[16];
    mac.GetFinalBuf(tag, 16);
    EXPECT_EQ(VectorToHex(Cat(out, Bytes(tag, tag + 16))), VectorToHex(OsslSeal(cmGCM, key, ivm, aad, pt, 16)));
    uint8_t again[16];
    EXPECT_THROW(mac.GetFinalBuf(again, 16), ePaddingError) << "one tag per Initialize";
    g->Finalize();
  }
  // Each round both took the tag and called Finalize, yet the counter moved by three in all, so a
  // message is counted once and not at both steps.
  EXPECT_EQ(uint64_t(g->GetMessageCounter()), ctr + 3);
  g->SetMACLength(12);  // GCM tags are always 16 bytes
  EXPECT_EQ(g->GetMACLength(), 16);
  g->SetMessageCounterLength(4);
  EXPECT_EQ(g->GetNLength(), 8);
  EXPECT_TRUE(g->GetN().empty()) << "a new counter length clears N";
  g->SetMessageCounter(int64_t(1) << 32);  // does not fit 4 bytes: ignored
  EXPECT_EQ(uint64_t(g->GetMessageCounter()), ctr + 3);
  try {
    // The changed counter length cleared N and nothing has set it since, so the object must refuse
    // to start a message.
    g->Initialize();
    ADD_FAILURE();
  } catch (const ePaddingError& e) {
    EXPECT_STREQ(e.what(), "Nonce N is not set");
  }
}

TEST(vqAEAD, CounterWrapClearsN) {
  // c = 1: 256 messages bring the counter back to 0 and clear N.
  auto c = MakeAead(cmEAX, Bytes(16, 3));
  auto cm = Supports<iCompoundMode>(c.get());
  // EAX nonces have 16 bytes here, so a one-byte counter leaves 15 for N.
  cm->SetMessageCounterLength(1);
  EXPECT_EQ(cm->GetNLength(), 15);
  cm->SetN(OctetString(Bytes(15, 8).data(), 15));
  // No data is sent and no tag is fetched; starting and finishing a message is enough to use up a
  // counter value.
  for (int i = 0; i < 256; ++i) {
    cm->Initialize();
    cm->Finalize();
  }
  EXPECT_EQ(cm->GetMessageCounter(), 0);
  EXPECT_TRUE(cm->GetN().empty());
  EXPECT_THROW(cm->Initialize(), ePaddingError);
  // No N at all (n = 0): a wrapped counter still needs a fresh start before reuse.
  cm->SetMessageCounterLength(16);
  EXPECT_THROW(cm->Initialize(), ePaddingError) << "the spent counter is not re-armed by a length change";
  // INT64_MAX is the last value the signed 64-bit counter can hold. The one message allowed with
  // it brings the counter to 0 and blocks the object again, even though the counter field is 16
  // bytes wide.
  cm->SetMessageCounter(INT64_MAX);  // a fresh counter re-arms it, as a fresh N does
  cm->Initialize();
  cm->Finalize();
  EXPECT_EQ(cm->GetMessageCounter(), 0);
  EXPECT_THROW(cm->Initialize(), ePaddingError);
}

// Before Initialize the data calls report refusal by returning false, whereas the request for a
// tag throws. After the tag, data is refused in the same quiet way.
TEST(vqAEAD, DataBeforeInitializeAndAfterTagRefused) {
  for (tCipherMode m : {cmGCM, cmCCM, cmEAX}) {
    auto c = MakeAead(m, Bytes(16, 3));
    auto& mac = dynamic_cast<tCipherMAC&>(*c);
    uint8_t buf[32] = {};
    int32_t dn = 32;
    EXPECT_FALSE(mac.EncryptToBuf(buf, 16, buf, dn)) << int(m);
    int32_t n = 16;
    EXPECT_FALSE(c->Encrypt(buf, n)) << int(m);
    EXPECT_FALSE(mac.EncryptToNil(buf, 4)) << int(m);
  }
  auto c = MakeAead(cmEAX, Bytes(16, 3));
  auto& mac = dynamic_cast<tCipherMAC&>(*c);
  uint8_t buf[16] = {};
  try {
    mac.GetFinalBuf(buf, 16);
    ADD_FAILURE();
  } catch (const ePaddingError& e) {
    EXPECT_STREQ(e.what(), "EAX mode not initialized");
  }
  // An empty message is legal: Initialize followed directly by the tag request works, and taking
  // the tag is what closes the message to further data.
  Supports<iCompoundMode>(c.get())->Initialize();
  mac.GetFinalBuf(buf, 16);
  int32_t dn = 16;
  EXPECT_FALSE(mac.EncryptToBuf(buf, 4, buf, dn)) << "data after the tag";
}

TEST(vqAEAD, InPlaceEqualsToBuffer) {
  const Bytes key(16, 0x11), nonce(12, 0x22), pt(100, 0x33);
  for (tCipherMode m : {cmGCM, cmEAX}) {
    const Bytes n = m == cmGCM ? nonce : Bytes(16, 0x22);
    auto a = MakeAead(m, key);
    Bytes out;
    ASSERT_TRUE(Seal(*a, m, n, {}, pt, 16, out));
    auto b = MakeAead(m, key);
    // Sets up by hand, with no additional data, so that Encrypt can be called directly on a single
    // buffer. The parameters must match those given to Seal, or the key stream would differ.
    SetParameters(*b, m, n, 0, pt.size(), 16);
    Supports<iCompoundMode>(b.get())->Initialize();
    Bytes buf = pt;
    int32_t cnt = int32_t(buf.size());
    ASSERT_TRUE(b->Encrypt(buf.data(), cnt));
    // Encrypt produces no tag, so only the first 100 bytes of Seal's output are compared; its last
    // 16 are the tag.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 100), buf);
  }
}

TEST(vqAEAD, GcmRekeyKeepsGhash) {
  const Bytes k1(16, 1), k2(16, 2), iv(12, 3), pt(20, 4);
  auto c = MakeAead(cmGCM, k1);
  // The object already holds values derived from k1. GCM's hash key comes from the cipher key, so
  // a value left over from k1 would give a wrong tag even if the ciphertext were right.
  c->SetUp(k2.data(), 16);
  Bytes out;
  ASSERT_TRUE(Seal(*c, cmGCM, iv, {}, pt, 16, out));
  EXPECT_EQ(out, OsslSeal(cmGCM, k2, iv, {}, pt, 16));
}
