// The engine and the authenticated modes at their bounds: positions set behind the
// modes' backs, lengths that do not fit, negative counts, nonces used twice, a MAC key
// that is also an input. Run under ASan and UBSan: nothing may read or write outside a
// buffer whatever order the setters and data calls come in.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <random>

#include "AeadHelpers.h"
#include "TestSupport.h"
#include "vqAES.h"
#include "vqBlockCipher.h"

using namespace vq;
using aeadtest::Bytes;
using aeadtest::MakeAead;

namespace {

const Bytes kKey = vqtest::HexToVector("2b7e151628aed2a6abf7158809cf4f3c");
const Bytes kIV = vqtest::HexToVector("000102030405060708090a0b0c0d0e0f");

Bytes AesBlock(const Bytes& aIn) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, kKey.data(), nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  Bytes out(16);
  int n = 0;
  EVP_EncryptUpdate(ctx, out.data(), &n, aIn.data(), 16);
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

// CFB with an s-byte segment (SP 800-38A): key stream = the first s bytes of K(register),
// register := register[s..16) || ciphertext segment.
Bytes ModelCFB(const Bytes& aMsg, size_t aSegment) {
  Bytes reg = kIV, out(aMsg.size());
  for (size_t at = 0; at < aMsg.size(); at += aSegment) {
    const Bytes ks = AesBlock(reg);
    const size_t n = std::min(aSegment, aMsg.size() - at);
    for (size_t j = 0; j < n; ++j) out[at + j] = aMsg[at + j] ^ ks[j];
    if (n == aSegment) {
      reg.erase(reg.begin(), reg.begin() + long(aSegment));
      reg.insert(reg.end(), out.begin() + long(at), out.begin() + long(at + aSegment));
    }
  }
  return out;
}

Bytes Seq(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 29 + 3);
  return b;
}

tOwned<tCipher> MakeAES(tCipherMode aMode) {
  return tOwned<tCipher>(tCipher::Create(MustFindCipherClass(caRijndael, aMode), kKey.data(), 16, false, false));
}

tBlockCipher& Engine(tCipher& c) { return dynamic_cast<tBlockCipher&>(c); }

Bytes Through(tCipher& c, const Bytes& aIn, bool aEncrypt, std::initializer_list<size_t> aSplit) {
  Bytes out(aIn.size());
  size_t at = 0, k = 0;
  std::vector<size_t> split(aSplit);
  while (at < aIn.size()) {
    const size_t n = std::min(aIn.size() - at, split[std::min(k++, split.size() - 1)]);
    int32_t dn = int32_t(n);
    const bool ok = aEncrypt ? c.EncryptToBuf(aIn.data() + at, int32_t(n), out.data() + at, dn)
                             : c.DecryptToBuf(aIn.data() + at, int32_t(n), out.data() + at, dn);
    EXPECT_TRUE(ok);
    at += n;
  }
  return out;
}

}  // namespace

TEST(EngineBounds, CFBSegmentsOtherThanOneAndSixteenMatchTheModel) {
  const Bytes msg = Seq(203);
  for (int32_t s : {1, 2, 3, 5, 8, 12, 15, 16}) {
    auto c = MakeAES(cmCFB);
    Engine(*c).SetModeRatio(s);
    c->SetVectorBuf(kIV.data(), 16);
    EXPECT_EQ(Through(*c, msg, true, {7, 1, 33, 4}), ModelCFB(msg, size_t(s))) << "segment " << s;
    auto d = MakeAES(cmCFB);
    Engine(*d).SetModeRatio(s);
    d->SetVectorBuf(kIV.data(), 16);
    EXPECT_EQ(Through(*d, ModelCFB(msg, size_t(s)), false, {5, 16}), msg) << "segment " << s;
  }
}

// Reset keeping the vector puts the position anywhere in the block, and a lowered ratio
// leaves it beyond the new segment. The stream goes on within the vector, the key schedule
// stays whole, and a twin that takes the same calls decrypts what the first encrypted.
TEST(EngineBounds, ResetKeepingTheVectorAndALoweredRatioStayInsideTheVector) {
  const Bytes msg = Seq(3000);
  for (tCipherMode m : {cmECB, cmCBC, cmCFB, cmOFB, cmCTR}) {
    for (int32_t s : {1, 3, 8, 16}) {
      for (int32_t pos : {1, 5, 9, 15, 17, 31, -3}) {
        auto enc = MakeAES(m), dec = MakeAES(m);
        for (tCipher* c : {enc.get(), dec.get()}) {
          c->SetVectorBuf(kIV.data(), 16);
          if (m == cmCFB || m == cmOFB || m == cmCTR) Engine(*c).SetModeRatio(16);
        }
        // 11 bytes at a full block, then a smaller segment in the middle of that block.
        Bytes ct(msg.begin(), msg.begin() + 11);
        int32_t n = 11;
        ASSERT_TRUE(enc->Encrypt(ct.data(), n));
        Bytes pt(ct.begin(), ct.begin() + n);
        ASSERT_TRUE(dec->Decrypt(pt.data(), n));
        ct.resize(msg.size());
        for (tCipher* c : {enc.get(), dec.get()}) {
          if (m == cmCFB || m == cmOFB || m == cmCTR) Engine(*c).SetModeRatio(s);
          EXPECT_TRUE(c->Reset(pos, true)) << int(m);
        }
        std::copy(msg.begin(), msg.end(), ct.begin());
        n = int32_t(msg.size());
        ASSERT_TRUE(enc->Encrypt(ct.data(), n));
        pt = ct;
        int32_t n2 = int32_t(msg.size());
        ASSERT_TRUE(dec->Decrypt(pt.data(), n2));
        ASSERT_EQ(n, n2);
        EXPECT_TRUE(std::equal(pt.begin(), pt.begin() + n, msg.begin()))
            << "mode " << int(m) << " segment " << s << " position " << pos;
      }
    }
  }
  // The key schedule behind the vector area is untouched: ECB on the same object still
  // gives the published block.
  auto c = MakeAES(cmCFB);
  Engine(*c).SetModeRatio(16);
  c->SetVectorBuf(kIV.data(), 16);
  Bytes buf = Seq(5);
  int32_t n = 5;
  c->Encrypt(buf.data(), n);
  Engine(*c).SetModeRatio(1);
  c->Reset(13, true);
  Bytes big(1 << 16);
  n = int32_t(big.size());
  c->Encrypt(big.data(), n);
  Bytes block = kIV;
  Engine(*c).EncryptBlock(block.data());
  EXPECT_EQ(block, AesBlock(kIV));
}

TEST(EngineBounds, InPlaceNegativeCountsAnswerTrueAndDoNothing) {
  for (tCipherMode m : {cmECB, cmCBC, cmCFB, cmOFB, cmCTR}) {
    auto c = MakeAES(m);
    c->SetVectorBuf(kIV.data(), 16);
    Bytes buf = Seq(32), before = buf;
    for (int32_t count : {-1, -16, -17, INT32_MIN}) {
      int32_t n = count;
      EXPECT_TRUE(c->Encrypt(buf.data(), n)) << int(m) << " " << count;
      n = count;
      EXPECT_TRUE(c->Decrypt(buf.data(), n)) << int(m) << " " << count;
    }
    EXPECT_EQ(buf, before) << int(m);
  }
}

TEST(EngineBounds, EncryptBytesWithANegativeCountAnswersFalseAndKeepsTheOffset) {
  auto c = MakeAES(cmCTR);
  c->SetVectorBuf(kIV.data(), 16);
  TBytes buf(64);
  for (int32_t offset : {0, 10, INT32_MAX, INT32_MIN}) {
    for (int32_t count : {-1, -16, INT32_MIN}) {
      int32_t off = offset, n = count;
      EXPECT_FALSE(c->EncryptBytes(buf, off, n));
      EXPECT_EQ(off, offset);
      off = offset, n = count;
      EXPECT_FALSE(c->DecryptBytes(buf, off, n));
      EXPECT_EQ(off, offset);
    }
  }
  int32_t off = 8, n = 16;
  EXPECT_TRUE(c->EncryptBytes(buf, off, n));
  EXPECT_EQ(off, 24);
}

TEST(EngineBounds, KeyWrapAtTheIntegerExtremes) {
  const Bytes kek(16, 7), key(16, 9);
  Bytes out(64);
  for (int32_t dstLen : {INT32_MIN, -1, 0, 7, 8, 23})
    EXPECT_EQ(KeyWrapEncrypt(key.data(), 16, kek.data(), 16, out.data(), dstLen), 0) << dstLen;
  for (int32_t srcLen : {INT32_MIN, -8, INT32_MAX})
    EXPECT_EQ(KeyWrapEncrypt(key.data(), srcLen, kek.data(), 16, out.data(), 64), 0) << srcLen;
  EXPECT_EQ(KeyWrapDecrypt(out.data(), INT32_MIN, kek.data(), 16, out.data(), 64), 0);
  EXPECT_EQ(KeyWrapDecrypt(out.data(), 24, kek.data(), 16, out.data(), INT32_MIN), 0);
  EXPECT_EQ(KeyWrapEncrypt(key.data(), 16, kek.data(), 16, out.data(), 24), 24);
}

// Wrapping into the KEK or the source key itself reads both before the destination's
// length is set (which wipes it).
TEST(EngineBounds, KeyWrapIntoAnInputKey) {
  const Bytes kekBytes(16, 7), keyBytes = Seq(24);
  Bytes expected(32);
  ASSERT_EQ(KeyWrapEncrypt(keyBytes.data(), 24, kekBytes.data(), 16, expected.data(), 32), 32);
  auto secret = [](const Bytes& b) {
    IPtr<iSecretKey> k = tSecretKey::Create();
    k->SetLength(int32_t(b.size()));
    std::memcpy(k->GetKey(), b.data(), b.size());
    return k;
  };
  auto bytes = [](const IPtr<iSecretKey>& k) { return Bytes(k->GetKey(), k->GetKey() + k->GetKeyLen()); };
  {
    IPtr<iSecretKey> kek = secret(kekBytes), src = secret(keyBytes);
    IPtr<iSecretKey> dst = kek;
    ASSERT_TRUE(KeyWrapEncrypt(src, kek, dst));
    EXPECT_EQ(bytes(dst), expected);
  }
  {
    IPtr<iSecretKey> kek = secret(kekBytes), src = secret(keyBytes);
    IPtr<iSecretKey> dst = src;
    ASSERT_TRUE(KeyWrapEncrypt(src, kek, dst));
    EXPECT_EQ(bytes(dst), expected);
    IPtr<iSecretKey> kek2 = secret(kekBytes);
    IPtr<iSecretKey> back = kek2;
    ASSERT_TRUE(KeyWrapDecrypt(dst, kek2, back));
    EXPECT_EQ(bytes(back), keyBytes);
  }
}

// ---------------------------------------------------------------------------------------
// CCM's length field

TEST(CCMBounds, LengthLengthOnlyTwoToEight) {
  auto c = MakeAead(cmCCM, kKey);
  auto ccm = Supports<iCCMParameters>(c.get());
  for (int32_t l = 2; l <= 8; ++l) {
    ccm->SetLengthLength(l);
    EXPECT_EQ(ccm->GetLengthLength(), l);
  }
  for (int32_t l : {0, 1, 9, 12, 15, 16, 17, -1}) {
    ccm->SetLengthLength(l);
    EXPECT_EQ(ccm->GetLengthLength(), 8) << "ignored: " << l;
  }
  // The nonce and counter lengths never push L beyond 8 either.
  for (int32_t n = 0; n <= 13; ++n) {
    ccm->SetNLength(n);
    EXPECT_LE(ccm->GetLengthLength(), 8);
    EXPECT_GE(ccm->GetLengthLength(), 2);
    EXPECT_EQ(ccm->GetLengthLength() + ccm->GetNLength() + ccm->GetMessageCounterLength(), 15);
  }
  // And every L that is left gives a message through (no crash, a B0 a peer reads).
  ccm->SetLengthLength(16);
  ccm->SetNLength(0);
  ccm->SetMessageLength(5);
  ccm->Initialize();
  Bytes buf(5);
  int32_t n = 5;
  EXPECT_TRUE(c->Encrypt(buf.data(), n));
}

TEST(CCMBounds, AMessageLongerThanLOctetsCanCountIsRefused) {
  auto c = MakeAead(cmCCM, kKey);
  auto ccm = Supports<iCCMParameters>(c.get());
  ccm->SetLengthLength(2);
  ccm->SetN(OctetString(Bytes(13 - ccm->GetMessageCounterLength(), 1).data(), size_t(13 - ccm->GetMessageCounterLength())));
  for (int64_t len : {int64_t{65536}, int64_t{1} << 40, int64_t{-1}}) {
    ccm->SetMessageLength(len);
    try {
      ccm->Initialize();
      ADD_FAILURE() << len;
    } catch (const ePaddingError& e) {
      EXPECT_STREQ(e.what(), "The length of the input data does not match the parameters");
    }
  }
  ccm->SetMessageLength(65535);
  EXPECT_NO_THROW(ccm->Initialize());
}

// ---------------------------------------------------------------------------------------
// Message counters and nonces

// A wrapped counter (no N to clear) is spent; a fresh counter revives it, as in GCM.
TEST(AEADNonces, AFreshCounterRevivesASpentOne) {
  for (tCipherMode m : {cmCCM, cmEAX, cmGCM}) {
    auto c = MakeAead(m, kKey);
    auto cm = Supports<iCompoundMode>(c.get());
    int64_t last;
    if (m == cmCCM) {
      Supports<iCCMParameters>(c.get())->SetLengthLength(8);
      cm->SetNLength(0);  // counter of 7 bytes
      last = (int64_t{1} << 56) - 1;
    } else if (m == cmEAX) {
      cm->SetNLength(0);  // counter of 16 bytes: wraps through the sign
      last = INT64_MAX;
    } else {
      cm->SetMessageCounterLength(4);
      cm->SetN(OctetString(Bytes(8, 2).data(), 8));
      last = 0xFFFFFFFF;
    }
    cm->SetMessageCounter(last);
    cm->Initialize();
    cm->Finalize();
    EXPECT_EQ(cm->GetMessageCounter(), 0) << int(m);
    EXPECT_THROW(cm->Initialize(), ePaddingError) << int(m);
    if (m == cmGCM) cm->SetN(OctetString(Bytes(8, 3).data(), 8));
    cm->SetMessageCounter(5);
    EXPECT_NO_THROW(cm->Initialize()) << int(m);
  }
}

namespace {

// One message's output: encryption of aMsg, then the tag.
Bytes SealOnce(tCipher& c, const Bytes& aMsg) {
  auto& mac = dynamic_cast<tCipherMAC&>(c);
  Bytes out(aMsg.size() + 16);
  int32_t dn = int32_t(aMsg.size());
  EXPECT_TRUE(mac.EncryptToBuf(aMsg.data(), int32_t(aMsg.size()), out.data(), dn));
  mac.GetFinalBuf(out.data() + aMsg.size(), mac.GetFinalLen());
  out.resize(aMsg.size() + size_t(mac.GetFinalLen()));
  return out;
}

}  // namespace

// Output under a nonce (a tag, or ciphertext) bars a second Initialize under the same
// nonce and counter; a new counter value, a new N or Finalize lifts it.
TEST(AEADNonces, NoSecondMessageUnderANonceThatGaveOutput) {
  const Bytes msg = Seq(40);
  for (tCipherMode m : {cmGCM, cmEAX}) {
    auto c = MakeAead(m, kKey);
    auto cm = Supports<iCompoundMode>(c.get());
    cm->SetN(OctetString(Bytes(size_t(cm->GetNLength()), 4).data(), size_t(cm->GetNLength())));
    cm->Initialize();
    const Bytes first = SealOnce(*c, msg);
    EXPECT_THROW(cm->Initialize(), ePaddingError) << "tag given out; mode " << int(m);
    cm->SetMessageCounter(cm->GetMessageCounter());  // the same value: still barred
    EXPECT_THROW(cm->Initialize(), ePaddingError) << int(m);
    cm->SetN(cm->GetN());  // the same N: still barred
    EXPECT_THROW(cm->Initialize(), ePaddingError) << int(m);
    cm->SetMessageCounter(cm->GetMessageCounter() + 7);
    cm->Initialize();
    const Bytes second = SealOnce(*c, msg);
    EXPECT_NE(Bytes(first.begin(), first.begin() + 40), Bytes(second.begin(), second.begin() + 40)) << int(m);
    cm->Finalize();
    EXPECT_NO_THROW(cm->Initialize()) << "Finalize advances the counter; mode " << int(m);

    // Ciphertext alone counts as output too.
    Bytes buf = msg;
    int32_t n = int32_t(buf.size());
    EXPECT_TRUE(c->Encrypt(buf.data(), n));
    EXPECT_THROW(cm->Initialize(), ePaddingError) << int(m);
    Bytes otherN(size_t(cm->GetNLength()), 5);
    cm->SetN(OctetString(otherN.data(), otherN.size()));
    if (!otherN.empty()) {
      EXPECT_NO_THROW(cm->Initialize()) << "a new N; mode " << int(m);
    }
  }
}

TEST(AEADNonces, VerificationIsNotOutput) {
  const Bytes msg = Seq(33);
  for (tCipherMode m : {cmGCM, cmEAX, cmCCM}) {
    auto enc = MakeAead(m, kKey), dec = MakeAead(m, kKey);
    const Bytes nonce(m == cmGCM ? 12 : 13, 6);
    Bytes sealed, opened;
    ASSERT_TRUE(aeadtest::Seal(*enc, m, nonce, {}, msg, 16, sealed));
    for (int i = 0; i < 2; ++i) {
      auto cm = Supports<iCompoundMode>(dec.get());
      if (m == cmCCM) {
        auto ccm = Supports<iCCMParameters>(dec.get());
        ccm->SetLengthLength(2);
        ccm->SetMessageLength(int64_t(msg.size()));
      }
      cm->SetN(OctetString(nonce.data(), nonce.size()));
      if (m != cmGCM) cm->SetMACLength(16);
      cm->SetMessageCounter(0);
      cm->Initialize();  // the second time too: checking gives nothing out
      auto& mac = dynamic_cast<tCipherMAC&>(*dec);
      opened.assign(msg.size(), 0);
      int32_t dn = int32_t(opened.size());
      EXPECT_TRUE(mac.VerifyFinalBuf(sealed.data(), int32_t(sealed.size()), opened.data(), dn)) << int(m) << " " << i;
      EXPECT_EQ(opened, msg);
    }
  }
}

// ---------------------------------------------------------------------------------------
// GCM's length bounds, reached through a padding that starts near them.

namespace {

class tGCMNearTheBounds : public tBlockPaddingGCM {
 public:
  static const tBlockPaddingClassRec Class;
  tBlockPaddingClass ClassType() const noexcept override { return &Class; }
  void StartAt(int64_t aData, int64_t aAdditional) {
    fDataLength = aData;
    fAdditionalDataCount = aAdditional;
  }
  static constexpr int64_t kMaxData = kMaxDataLength;
  static constexpr int64_t kMaxAdditional = kMaxAdditionalDataLength;

 protected:
  friend struct ::vq::tConstruct;
  using tBlockPaddingGCM::tBlockPaddingGCM;
};
const tBlockPaddingClassRec tGCMNearTheBounds::Class{
    .ClassName = "tGCMNearTheBounds", .Parent = &tBlockPaddingGCM::Class, .Mode = bpmGCM, .ModeName = u"GCM",
    .SupportsCipherMode = [](tCipherMode m) { return m == cmGCM; },
    .Create = [](const IPtr<iBlockEncryptor>& e) -> tBlockPadding* { return New<tGCMNearTheBounds>(e); }};

}  // namespace

TEST(GCMBounds, DataAndAdditionalDataBeyondTheStandardsLimitsAreRefused) {
  EXPECT_EQ(tGCMNearTheBounds::kMaxData * 8, (int64_t{1} << 39) - 256);
  auto c = MakeAead(cmGCM, kKey);
  auto* pad = static_cast<tGCMNearTheBounds*>(tBlockPadding::Create(&tGCMNearTheBounds::Class, c.get()));
  auto cm = Supports<iCompoundMode>(c.get());
  auto& mac = dynamic_cast<tCipherMAC&>(*c);
  cm->SetN(OctetString(Bytes(size_t(cm->GetNLength()), 1).data(), size_t(cm->GetNLength())));
  cm->Initialize();
  pad->StartAt(tGCMNearTheBounds::kMaxData - 32, tGCMNearTheBounds::kMaxAdditional - 4);
  Bytes buf(64);
  EXPECT_FALSE(mac.EncryptToNil(buf.data(), 5));
  EXPECT_TRUE(mac.EncryptToNil(buf.data(), 4));
  int32_t dn = 64;
  EXPECT_FALSE(mac.EncryptToBuf(buf.data(), 33, buf.data(), dn));
  dn = 64;
  EXPECT_TRUE(mac.EncryptToBuf(buf.data(), 32, buf.data(), dn));
  dn = 64;
  EXPECT_FALSE(mac.EncryptToBuf(buf.data(), 1, buf.data(), dn));
  int32_t n = 1;
  EXPECT_FALSE(c->Encrypt(buf.data(), n));
  // A new message starts from nothing.
  cm->Finalize();
  cm->Initialize();
  dn = 64;
  EXPECT_TRUE(mac.EncryptToBuf(buf.data(), 64, buf.data(), dn));
}

// ---------------------------------------------------------------------------------------
// Binding a padding

TEST(PaddingBinding, LeavesTheEncryptorsCountAsItWas) {
  tCipher* raw = tCipher::Create(MustFindCipherClass(caRijndael, cmCBC), kKey.data(), 16, false, true);
  IPtr<iCipher> c(raw);
  const int32_t before = raw->RefCount();
  tBlockPadding::Create(FindPaddingClass(bpmPKCS5), raw);
  EXPECT_EQ(dynamic_cast<iSetPadding&>(*raw).GetPaddingMode(), bpmPKCS5);
  EXPECT_EQ(raw->RefCount(), before);
}

// ---------------------------------------------------------------------------------------
// Setters and data calls in random order, with random (also negative and oversized)
// arguments, over every registered class: under ASan and UBSan nothing may touch memory
// outside a buffer. Refusals and exceptions are fine; crashes are not.

TEST(EngineBounds, RandomCallOrdersStayInsideTheirBuffers) {
  const uint64_t seed = vqtest::TestSeed();
  std::printf("RandomCallOrders seed %llu (VQ_TEST_SEED)\n", static_cast<unsigned long long>(seed));
  std::mt19937_64 rng(seed);
  auto pick = [&](std::initializer_list<int64_t> aValues) { return *(aValues.begin() + long(rng() % aValues.size())); };
  auto count = [&] { return int32_t(pick({-1, 0, 1, 7, 15, 16, 17, 31, 33, 64, 100, INT32_MIN, -16})); };
  Bytes src(256), dst(256);
  for (auto& b : src) b = uint8_t(rng());
  for (tCipherClass cls : CipherClasses()) {
    if (!cls->CreateUnkeyed || cls->Mode == cmSSH || cls->Mode == cmSSHCTR) continue;
    for (int run = 0; run < 20; ++run) {
      tOwned<tCipher> c(tCipher::Create(cls, kKey.data(), 16, false, false));
      auto* mac = dynamic_cast<tCipherMAC*>(c.get());
      auto* engine = dynamic_cast<tBlockCipher*>(c.get());
      IPtr<iCompoundMode> cm = Supports<iCompoundMode>(c.get());
      IPtr<iCCMParameters> ccm = Supports<iCCMParameters>(c.get());
      for (int step = 0; step < 60; ++step) {
        const int32_t n = count();
        const int32_t safe = std::clamp(n, 0, 128);  // the buffers' real room
        int32_t dn = std::clamp(count(), -1, 128);
        try {
          switch (rng() % 17) {
            case 0: c->SetVectorBuf(src.data(), safe); break;
            case 1: c->Reset(n, rng() & 1); break;
            case 2: if (engine) engine->SetModeRatio(n); break;
            case 3: c->EncryptToBuf(src.data(), safe, dst.data(), dn); break;
            case 4: c->DecryptToBuf(src.data(), safe, dst.data(), dn); break;
            case 5: { int32_t k = n < 0 ? n : safe; c->Encrypt(dst.data(), k); break; }
            case 6: { int32_t k = n < 0 ? n : safe; c->Decrypt(dst.data(), k); break; }
            case 7: if (mac) mac->EncryptToNil(src.data(), n < 0 ? n : safe); break;
            case 8: if (mac) mac->GetFinalBuf(dst.data(), std::clamp(mac->GetFinalLen(), 0, 64) + int32_t(rng() % 2)); break;
            case 9: if (mac) mac->VerifyFinalBuf(src.data(), safe, dst.data(), dn); break;
            case 10: if (cm) cm->Initialize(); break;
            case 11: if (cm) cm->Finalize(); break;
            case 12: if (cm) cm->SetN(OctetString(src.data(), size_t(std::clamp(n, 0, 20)))); break;
            case 13: if (cm) { cm->SetNLength(n); cm->SetMessageCounterLength(count()); } break;
            case 14: if (cm) { cm->SetMACLength(n); cm->SetMessageCounter(pick({0, 1, -1, INT64_MAX, 255, 1ll << 40})); } break;
            case 15: if (ccm) { ccm->SetLengthLength(n); ccm->SetMessageLength(pick({0, 5, 16, 100, -1, 1ll << 33})); } break;
            case 16: if (ccm) ccm->SetAdditionalDataLength(pick({0, 3, 16, 70000, -1})); break;
          }
        } catch (const Exception&) {
        }
      }
    }
  }
}
