// AES on the AES-NI path, CMAC and the key wrap touch keys and data without branching on
// them or using them as addresses. Under valgrind (label ct) the poisoned runs fail
// otherwise. The table path is variable-time by nature and only runs where AES-NI is
// absent, so these checks need a processor with AES-NI.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "cpu.h"
#include "ct.h"
#include "vqAES.h"
#include "vqBlockCipher.h"
#include "vqGHash.h"
#include "vqGHashKernels.h"
#include "vqSecUtils.h"

using namespace vq;

namespace {

using V = std::vector<uint8_t>;

// Byte i is i * 29 + seed modulo 256, so Pattern(16, 2) starts 2, 31, 60. Since 29 is odd, no
// value repeats within 256 bytes, and a swapped or skipped block shows up in a comparison.
V Pattern(size_t n, uint8_t seed) {
  V v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 29 + seed);
  return v;
}

// The same operation through OpenSSL, unpoisoned, as the reference.
V OpenSSL(const EVP_CIPHER* c, const V& key, const V& iv, const V& in, bool enc) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, c, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), enc);
  // Without padding the output is as long as the input, but ECB and CBC then need whole blocks.
  // The 64 bytes used for those modes satisfy that.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  V out(in.size() + 16);
  int n = 0, m = 0;
  EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
  EVP_CipherFinal_ex(ctx, out.data() + n, &m);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(n + m));
  return out;
}

}  // namespace

// Each mode runs in both directions with the key and the buffer poisoned, and the result is
// compared with OpenSSL's. The vector stays unpoisoned, being public.
TEST(ConstantTimeCipher, AESModesOnPoisonedKeysAndData) {
  if (!CpuFeatures().AESNI) GTEST_SKIP() << "no AES-NI: the table path is not constant-time";
  struct Case {
    tCipherMode Mode;
    const EVP_CIPHER* (*Evp)();
  } cases[] = {{cmECB, EVP_aes_256_ecb}, {cmCBC, EVP_aes_256_cbc}, {cmCFB, EVP_aes_256_cfb128},
               {cmOFB, EVP_aes_256_ofb}};
  for (const auto& c : cases) {
    V key = Pattern(32, 1), iv = Pattern(16, 2), data = Pattern(64, 3);
    V expectedEnc = OpenSSL(c.Evp(), key, c.Mode == cmECB ? V() : iv, data, true);
    tCipherClass cls = FindCipherClass(caRijndael, c.Mode);
    ASSERT_NE(cls, nullptr);
    for (bool enc : {true, false}) {
      V buf = enc ? data : expectedEnc;
      // Poisoning comes before Create, so that the key expansion is covered as well as the block
      // operations.
      CTPoison(key.data(), key.size());
      CTPoison(buf.data(), buf.size());
      tOwned<tCipher> ci(tCipher::Create(cls, key.data(), 32, false, false));
      if (c.Mode != cmECB) ci->SetVectorBuf(iv.data(), 16);
      int32_t n = static_cast<int32_t>(buf.size());
      // The cipher works in place: buf holds the input before the call and the result after it.
      bool ok = enc ? ci->Encrypt(buf.data(), n) : ci->Decrypt(buf.data(), n);
      CTUnpoison(key.data(), key.size());
      // The result derives from poisoned bytes, and the comparison below branches on them, so the
      // mark has to go first.
      CTUnpoison(buf.data(), buf.size());
      EXPECT_TRUE(CTDeclassify(ok));
      EXPECT_EQ(buf, enc ? expectedEnc : data) << GetEnumName(c.Mode) << (enc ? " enc" : " dec");
    }
  }
  // CTR: vector = counter - 1, since the counter is incremented before its first use.
  V key = Pattern(16, 4), ctr = Pattern(16, 5), data = Pattern(50, 6), prev = ctr;
  // Subtracts one from the 16-byte big-endian counter. The test sees the old byte: a zero wraps to
  // 0xFF and the borrow moves left, anything else ends the loop. Here the last byte is (15 * 29 +
  // 5) mod 256 = 184, so it becomes 183 and the loop stops at once.
  for (int i = 15; i >= 0 && prev[static_cast<size_t>(i)]-- == 0; --i) {
  }
  V expected = OpenSSL(EVP_aes_128_ctr(), key, ctr, data, true);
  CTPoison(key.data(), key.size());
  CTPoison(data.data(), data.size());
  tOwned<tCipher> ci(tCipher::Create(FindCipherClass(caRijndael, cmCTR), key.data(), 16, false, false));
  ci->SetVectorBuf(prev.data(), 16);
  int32_t n = static_cast<int32_t>(data.size());
  // Fifty bytes are three full blocks and a tail of two, so the partial use of a keystream block
  // is covered too.
  ci->Encrypt(data.data(), n);
  CTUnpoison(key.data(), key.size());
  CTUnpoison(data.data(), data.size());
  EXPECT_EQ(data, expected);
}

// Both parts compare with published vectors, so the answers do not depend on a second
// implementation. Every output is unpoisoned before it is compared.
TEST(ConstantTimeCipher, CMACAndKeyWrapOnPoisonedSecrets) {
  if (!CpuFeatures().AESNI) GTEST_SKIP() << "no AES-NI: the table path is not constant-time";
  // RFC 4493 example 2 and RFC 3394 4.1.
  V key{0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6, 0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
  V msg{0x6b, 0xc1, 0xbe, 0xe2, 0x2e, 0x40, 0x9f, 0x96, 0xe9, 0x3d, 0x7e, 0x11, 0x73, 0x93, 0x17, 0x2a};
  uint8_t tag[16];
  CTPoison(key.data(), key.size());
  CTPoison(msg.data(), msg.size());
  CBCMAC(key.data(), 16, msg.data(), 16, caRijndael, tag, 16, cmpOMAC);
  CTUnpoison(tag, sizeof tag);
  CTUnpoison(key.data(), key.size());
  EXPECT_EQ(V(tag, tag + 16),
            (V{0x07, 0x0a, 0x16, 0xb4, 0x6b, 0x4d, 0x41, 0x44, 0xf7, 0x9b, 0xdd, 0x9d, 0xd0, 0x4a, 0x28, 0x7c}));

  V kek = Pattern(16, 0), plain(16), wrapped(24), back(16);
  // Gives the key-encryption key 00 01 .. 0F and the plaintext 00 11 .. FF, replacing what Pattern
  // put into kek.
  for (int i = 0; i < 16; ++i) kek[static_cast<size_t>(i)] = static_cast<uint8_t>(i), plain[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 0x11);
  CTPoison(kek.data(), kek.size());
  CTPoison(plain.data(), plain.size());
  // The wrapping is eight bytes longer than its input because it carries an integrity block: 16
  // bytes become 24.
  int32_t w = KeyWrapEncrypt(plain.data(), 16, kek.data(), 16, wrapped.data(), 24);
  // The wrapping is public: it may travel; unwrapping it touches the key again.
  CTUnpoison(wrapped.data(), wrapped.size());
  int32_t u = KeyWrapDecrypt(wrapped.data(), 24, kek.data(), 16, back.data(), 16);
  // One flipped bit in the last byte must make the integrity check fail, which shows as a returned
  // length of 0. The flip is undone below, before the wrapping is compared with the vector.
  wrapped[23] ^= 1;
  int32_t bad = KeyWrapDecrypt(wrapped.data(), 24, kek.data(), 16, back.data(), 16);
  CTUnpoison(kek.data(), kek.size());
  CTUnpoison(plain.data(), plain.size());
  EXPECT_EQ(w, 24);
  EXPECT_EQ(u, 16);
  EXPECT_EQ(bad, 0);
  wrapped[23] ^= 1;
  EXPECT_EQ(V(wrapped.begin(), wrapped.end()),
            (V{0x1f, 0xa6, 0x8b, 0x0a, 0x81, 0x12, 0xb4, 0x47, 0xae, 0xf3, 0x4b, 0xd8,
               0xfb, 0x5a, 0x7b, 0x82, 0x9d, 0x3e, 0x86, 0x23, 0x71, 0xd2, 0xcf, 0xe5}));
}

TEST(ConstantTimeCipher, PaddingChecksOnPoisonedPlaintext) {
  if (!CpuFeatures().AESNI) GTEST_SKIP() << "no AES-NI: the table path is not constant-time";
  // A padding check must not tell, through its timing, where the padding went wrong:
  // that is a padding oracle. Only its final answer is public.
  V key = Pattern(16, 7), iv = Pattern(16, 8);
  tCipherClass cls = FindCipherClass(caRijndael, cmCBC);
  for (tBlockPaddingMode pm : {bpmPKCS5, bpmSSL3, bpm10s}) {
    // The lengths cover an empty message, a partial block, a full block and one byte short of two.
    // Under PKCS5 the full block gains a whole block of padding, and the 31 bytes gain a single
    // one.
    for (size_t len : {0, 5, 16, 31}) {
      V plain = Pattern(len, 9);
      tOwned<tCipher> e(tCipher::Create(cls, key.data(), 16, false, false));
      e->SetVectorBuf(iv.data(), 16);
      Supports<iSetPadding>(e.get())->SetPaddingMode(pm);
      OctetString ct = dynamic_cast<tCipherMAC*>(e.get())->EncryptStr(OctetString(plain.data(), plain.size()));
      for (bool tamper : {false, true}) {
        V in(ct.data(), ct.data() + ct.size());
        // CBC decryption of a changed block garbles all of its bytes, and the padding sits in this
        // last one. The garbled end may still look valid by chance, so the tampered run asserts
        // nothing about ok and serves the poison check alone.
        if (tamper) in.back() ^= 0x5A;
        tOwned<tCipher> d(tCipher::Create(cls, key.data(), 16, false, false));
        d->SetVectorBuf(iv.data(), 16);
        Supports<iSetPadding>(d.get())->SetPaddingMode(pm);
        V out(in.size());
        int32_t n = static_cast<int32_t>(out.size());
        // Only the ciphertext is poisoned here. Decryption carries the mark into the plaintext,
        // and so into the bytes that the padding check reads.
        CTPoison(in.data(), in.size());
        bool ok = dynamic_cast<tCipherMAC*>(d.get())->VerifyFinalBuf(in.data(), static_cast<int32_t>(in.size()), out.data(), n);
        CTUnpoison(out.data(), out.size());
        ok = CTDeclassify(ok);
        // The plaintext length follows from the secret padding, so n has to be declassified before
        // it can bound a range.
        n = CTDeclassify(n);
        if (!tamper) {
          EXPECT_TRUE(ok) << GetEnumName(pm) << " " << len;
          EXPECT_EQ(V(out.begin(), out.begin() + std::max(n, 0)), plain) << GetEnumName(pm) << " " << len;
        }
      }
    }
  }
}

TEST(ConstantTimeCipher, AuthenticatedModesOnPoisonedKeysAndData) {
  if (!CpuFeatures().AESNI || !CpuFeatures().PCLMUL) GTEST_SKIP() << "needs AES-NI and PCLMULQDQ";
  // Key, additional data and message are secret; the nonce and the lengths are public,
  // and so is the answer of a tag check, nothing before it.
  for (tCipherMode m : {cmGCM, cmCCM, cmEAX}) {
    const size_t nonceLen = m == cmGCM ? 12 : m == cmCCM ? 11 : 16;
    for (size_t len : {0, 7, 16, 45}) {
      // The lengths of key and additional data vary with len: 0 and 45 give a 16-byte key, 7 and
      // 16 a 24-byte one. The additional data has 1, 8, 17 and 6 bytes, so it is never empty.
      V key = Pattern(16 + 8 * (len % 3), 3), nonce = Pattern(nonceLen, 4), aad = Pattern(len % 20 + 1, 5),
        plain = Pattern(len, 6);
      // Filled by the sealing run and read by both opening runs, which is why open has to take the
      // value false first.
      V sealed;
      for (bool open : {false, true})
        for (bool tamper : {false, true}) {
          if (!open && tamper) continue;
          CTPoison(key.data(), key.size());
          tOwned<tCipher> c(tCipher::Create(FindCipherClass(caRijndael, m), key.data(), int32_t(key.size()), false, false));
          auto* mac = dynamic_cast<tCipherMAC*>(c.get());
          auto cm = Supports<iCompoundMode>(c.get());
          // CCM encodes the lengths of message and additional data in what it authenticates first,
          // so they are set before the nonce. The length field takes what the nonce leaves of 15
          // bytes: 15 - 11 = 4.
          if (m == cmCCM) {
            auto ccm = Supports<iCCMParameters>(c.get());
            ccm->SetLengthLength(int32_t(15 - nonceLen));
            ccm->SetAdditionalDataLength(int64_t(aad.size()));
            ccm->SetMessageLength(int64_t(len));
          }
          cm->SetN(OctetString(nonce.data(), nonce.size()));
          cm->Initialize();
          V a = aad;
          CTPoison(a.data(), a.size());
          // The additional data is authenticated without producing output, ahead of the message,
          // and in the same way for sealing and opening.
          ASSERT_TRUE(mac->EncryptToNil(a.data(), int32_t(a.size())));
          if (!open) {
            V in = plain, out(len + 16);
            CTPoison(in.data(), in.size());
            int32_t n = int32_t(len);
            ASSERT_TRUE(mac->EncryptToBuf(in.data(), int32_t(len), out.data(), n));
            // The tag goes directly behind the ciphertext, the layout in which VerifyFinalBuf gets
            // both below.
            mac->GetFinalBuf(out.data() + len, 16);
            CTUnpoison(out.data(), out.size());
            sealed = out;
          } else {
            V in = sealed, out(len + 1);
            // The index stays inside the sealed data for each length: 45 changes ciphertext byte
            // 22, while 0 changes the first byte of the tag, as there is no ciphertext.
            if (tamper) in[len / 2] ^= 0x20;
            CTPoison(in.data(), in.size());
            // For an empty CCM message an explicit decryption of zero bytes precedes the tag
            // check.
            if (m == cmCCM && len == 0) {
              int32_t z = 0;
              mac->DecryptToBuf(in.data(), 0, out.data(), z);
            }
            int32_t n = int32_t(out.size());
            bool ok = CTDeclassify(mac->VerifyFinalBuf(in.data(), int32_t(in.size()), out.data(), n));
            CTUnpoison(out.data(), out.size());
            n = CTDeclassify(n);
            EXPECT_EQ(ok, !tamper) << int(m) << " " << len;
            if (ok) {
              EXPECT_EQ(V(out.begin(), out.begin() + n), plain);
            }
          }
          cm->Finalize();
          CTUnpoison(key.data(), key.size());
        }
    }
  }
}

TEST(ConstantTimeCipher, PortableGHASHMultiplyOnPoisonedOperands) {
  // The fallback for processors without PCLMULQDQ: no tables, no branches on H or data.
  uint8_t x[16], y[16], out[16], ref[16];
  for (int i = 0; i < 16; ++i) x[i] = static_cast<uint8_t>(i * 37 + 1), y[i] = static_cast<uint8_t>(i * 11 + 9);
  // The reference comes from the same function on unpoisoned operands. The independent check is
  // the PCLMULQDQ kernel at the end, where the processor has it.
  GHashMulPortable(x, y, ref);
  CTPoison(x, sizeof x);
  CTPoison(y, sizeof y);
  GHashMulPortable(x, y, out);
  CTUnpoison(out, sizeof out);
  CTUnpoison(x, sizeof x);
  CTUnpoison(y, sizeof y);
  EXPECT_EQ(V(out, out + 16), V(ref, ref + 16));
  if (CpuFeatures().PCLMUL) {
    uint8_t hw[16];
    ASSERT_TRUE(GHashMulPclmul(x, y, hw));
    EXPECT_EQ(V(hw, hw + 16), V(ref, ref + 16));
  }
}
