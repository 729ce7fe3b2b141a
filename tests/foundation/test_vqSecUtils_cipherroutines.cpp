// Cipher convenience routines: ciphers made from keys and passwords, the string forms
// over every registered AES mode (against the cipher objects and libcrypto), the pointer
// forms without padding, and the refusals.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <string>

#include "TestSupport.h"
#include "vqKDF.h"

using namespace vq;
using namespace vqtest;

namespace {

using V = std::vector<uint8_t>;

OctetString Seq(size_t n, int mul, int add) {
  OctetString s(n, 0);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<uint8_t>((static_cast<int>(i) * mul + add) & 0xFF);
  return s;
}
std::string Hex(const OctetString& s) { return VectorToHex(s.span()); }

// A result or the exception it raised, so that two routes can be compared either way.
template <class F>
std::string Outcome(F aCall) {
  try {
    return "ok " + Hex(aCall());
  } catch (const Exception& e) {
    return std::string("raised ") + e.ClassName() + ": " + e.Message();
  }
}

// One block through a cipher (ECB or CBC from its IV), to compare cipher states.
OctetString FirstBlock(tCipher& c) {
  OctetString block = Seq(16, 3, 1);
  int32_t n = 16;
  EXPECT_TRUE(c.Encrypt(block.data(), n));
  return block;
}

// libcrypto with its PKCS #7 padding (the same as PKCS #5 for 16-byte blocks) or none.
OctetString OpenSSL(const EVP_CIPHER* aCipher, const OctetString& aKey, const OctetString& aIV,
                    const OctetString& aData, bool aEncrypt, bool aPad) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  OctetString out(aData.size() + 32, 0);
  int n1 = 0, n2 = 0;
  bool ok = EVP_CipherInit_ex(ctx, aCipher, nullptr, aKey.data(), aIV.empty() ? nullptr : aIV.data(), aEncrypt) &&
            EVP_CIPHER_CTX_set_padding(ctx, aPad) &&
            EVP_CipherUpdate(ctx, out.data(), &n1, aData.data(), aData.Length()) &&
            EVP_CipherFinal_ex(ctx, out.data() + n1, &n2);
  EVP_CIPHER_CTX_free(ctx);
  EXPECT_TRUE(ok);
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

const EVP_CIPHER* OpenSSLCipher(tCipherMode aMode, size_t aKeyLen) {
  const bool k16 = aKeyLen == 16;
  switch (aMode) {
    case cmECB: return k16 ? EVP_aes_128_ecb() : EVP_aes_256_ecb();
    case cmCBC: return k16 ? EVP_aes_128_cbc() : EVP_aes_256_cbc();
    case cmOFB: return k16 ? EVP_aes_128_ofb() : EVP_aes_256_ofb();
    default: return nullptr;
  }
}

// The same steps through a cipher object of the class: PKCS #5 where the routines attach it.
OctetString ThroughObject(tCipherClass aClass, const OctetString& aKey, const OctetString* aIV, const OctetString& aData,
                          bool aEncrypt) {
  tOwned<tCipher> c(tCipher::Create(aClass, aKey.data(), aKey.Length(), false, false));
  if (aClass->Mode == cmECB || aClass->Mode == cmCBC || aClass->Mode == cmABC)
    tBlockPadding::Create(FindPaddingClass(bpmPKCS5), c.get());
  if (aIV) c->SetIVector(*aIV);
  return aEncrypt ? c->EncryptStr(aData) : c->DecryptStr(aData);
}

// A cipher of the test's own that refuses every call.
class tRefusingCipher : public tCipher {
 public:
  static const tCipherClassRec Class;
  tCipherClass ClassType() const noexcept override { return &Class; }
  OctetString GetVector() override { return {}; }
  void SetVector(const OctetString&) override {}
  void SetUp(const void*, int32_t) override {}
  bool Encrypt(void*, int32_t&) override { return false; }
  bool Decrypt(void*, int32_t&) override { return false; }

 protected:
  friend struct vq::tConstruct;
  explicit tRefusingCipher(bool aRefCounted) : tCipher(aRefCounted) {}
  void CleanUp() override {}
};
tCipher* MakeRefusing(bool aRefCounted) { return New<tRefusingCipher>(aRefCounted); }
constexpr tCipherClassRec kRefusingRec{.ClassName = "tRefusingCipher", .Parent = nullptr, .Algorithm = caUnknown,
                                       .Mode = cmCTR, .AlgorithmName = u"Refusing", .BlockSize = 1, .IVLength = 16,
                                       .MinKeySize = 0, .MaxKeySize = 32, .OID = nullptr, .KeyedIVOID = nullptr,
                                       .CreateUnkeyed = MakeRefusing};
const tCipherClassRec tRefusingCipher::Class = kRefusingRec;

std::vector<tCipherClass> AESClasses() {
  std::vector<tCipherClass> r;
  for (tCipherClass c : CipherClasses())
    if (c->Algorithm == caRijndael) r.push_back(c);
  return r;
}

}  // namespace

TEST(CipherRoutines, CreateCipherFromKeyOrPassword) {
  tCipherClass cbc = FindCipherClass(caRijndael, cmCBC);
  OctetString key = Seq(16, 7, 1), iv = Seq(16, 5, 9), pwd = Seq(32, 11, 2), salt = Seq(8, 13, 3);
  // Key, no IV.
  tOwned<tCipher> plain(CreateCipher(key.data(), 16, cbc, false, OctetString()));
  EXPECT_FALSE(plain->IsRefCounted());
  EXPECT_TRUE(plain->GetIVector().empty());
  // Key and IV.
  tOwned<tCipher> withIV(CreateCipher(key.data(), 16, cbc, false, iv));
  EXPECT_EQ(withIV->GetIVector(), iv);
  EXPECT_EQ(FirstBlock(*withIV), OpenSSL(EVP_aes_128_cbc(), key, iv, Seq(16, 3, 1), true, false));
  // Password and salt: the cipher of the 32 derived bytes, split into IV and key.
  tOwned<tCipher> fromPwd(CreateCipher(pwd.data(), 32, cbc, true, salt));
  OctetString derived(32, 0);
  WeakPasswordToPrivKey256(pwd.data(), 32, salt.data(), salt.Length(), 1, derived.data(), 32);
  tOwned<tCipher> expected(tCipher::Create(cbc, derived.data(), 32, true, false));
  EXPECT_EQ(fromPwd->GetIVector(), expected->GetIVector());
  EXPECT_EQ(FirstBlock(*fromPwd), FirstBlock(*expected));
  // Key holding IV and key, no salt.
  tOwned<tCipher> both(CreateCipher(pwd.data(), 32, cbc, true, OctetString()));
  tOwned<tCipher> same(tCipher::Create(cbc, pwd.data(), 32, true, false));
  EXPECT_EQ(FirstBlock(*both), FirstBlock(*same));
  EXPECT_THROW(CreateCipher(key.data(), -1, cbc, false, OctetString()), ERangeError);
}

TEST(CipherRoutines, CreateCipherV2) {
  tCipherClass cbc = FindCipherClass(caRijndael, cmCBC);
  OctetString pwd = Seq(32, 11, 2), salt = Seq(8, 13, 3);
  // With a MAC key: 64 bytes derived, the second half is the MAC key.
  IPtr<tSecretKey> mac = tSecretKey::Create();
  mac->SetKey(Seq(5, 1, 1).data(), 5, 3);
  tOwned<tCipher> c(CreateCipher_v2(pwd.data(), 32, cbc, true, salt, IPtr<iSecretKey>(mac.get())));
  OctetString material(64, 0);
  WeakPasswordKDFv2(pwd.data(), 32, salt.data(), salt.Length(), 1, haSHA256, material.data(), 64);
  ASSERT_EQ(mac->GetKeyLen(), 32);
  EXPECT_EQ(OctetString(mac->GetKey(), 32), OctetString(material.data() + 32, 32));
  EXPECT_NE(OctetString(mac->GetKey(), 32), OctetString(material.data(), 32));
  EXPECT_EQ(mac->GetVectorSize(), 0);
  tOwned<tCipher> expected(tCipher::Create(cbc, material.data(), 32, true, false));
  EXPECT_EQ(FirstBlock(*c), FirstBlock(*expected));
  // The IV is not a salt when aSetIV is False: the MAC key derives without one, and the
  // cipher takes the first 16 bytes as its key and the given IV.
  OctetString iv = Seq(16, 5, 9);
  tOwned<tCipher> c2(CreateCipher_v2(pwd.data(), 16, cbc, false, iv, IPtr<iSecretKey>(mac.get())));
  OctetString m2(32, 0);
  WeakPasswordKDFv2(pwd.data(), 16, nullptr, 0, 1, haSHA256, m2.data(), 32);
  EXPECT_EQ(OctetString(mac->GetKey(), 16), OctetString(m2.data() + 16, 16));
  EXPECT_EQ(c2->GetIVector(), iv);
  EXPECT_EQ(FirstBlock(*c2), OpenSSL(EVP_aes_128_cbc(), OctetString(m2.data(), 16), iv, Seq(16, 3, 1), true, false));
  // No MAC key and a salt: aKeyLen derived bytes; no salt: the key itself.
  tOwned<tCipher> c3(CreateCipher_v2(pwd.data(), 32, cbc, true, salt, nullptr));
  OctetString m3(32, 0);
  WeakPasswordKDFv2(pwd.data(), 32, salt.data(), salt.Length(), 1, haSHA256, m3.data(), 32);
  tOwned<tCipher> e3(tCipher::Create(cbc, m3.data(), 32, true, false));
  EXPECT_EQ(FirstBlock(*c3), FirstBlock(*e3));
  tOwned<tCipher> c4(CreateCipher_v2(pwd.data(), 16, cbc, false, OctetString(), nullptr));
  EXPECT_EQ(FirstBlock(*c4), OpenSSL(EVP_aes_128_cbc(), OctetString(pwd.data(), 16), OctetString(16, 0), Seq(16, 3, 1),
                                     true, false));
}

TEST(CipherRoutines, StringFormsOverEveryAESMode) {
  const auto classes = AESClasses();
  ASSERT_GE(classes.size(), 8u);
  for (tCipherClass c : classes) {
    for (size_t keyLen : {16u, 32u}) {
      SCOPED_TRACE(std::string(c->ClassName) + " key " + std::to_string(keyLen));
      OctetString key = Seq(keyLen, 7, 1), iv = Seq(static_cast<size_t>(std::max(c->IVLength, 0)), 5, 9);
      for (size_t len : {0u, 5u, 16u, 37u}) {
        SCOPED_TRACE(len);
        OctetString data = Seq(len, 17, 3);
        if (c->Mode == cmCCM || c->Mode == cmEAX || c->Mode == cmGCM) {
          try {
            EncryptString(c, key, iv, data);
            ADD_FAILURE() << "no exception";
          } catch (const eCipherError& e) {
            EXPECT_EQ(e.Message(), "The cipher mode is not supported by this implementation");
          }
          EXPECT_THROW(DecryptString(c, key, data), eCipherError);
          continue;
        }
        // Every other mode (the key wrap, SSH without its outside padding included) does
        // what its cipher object does with the same steps, result or exception.
        EXPECT_EQ(Outcome([&] { return EncryptString(c, key, iv, data); }),
                  Outcome([&] { return ThroughObject(c, key, &iv, data, true); }));
        EXPECT_EQ(Outcome([&] { return EncryptString(c, key, data); }),
                  Outcome([&] { return ThroughObject(c, key, nullptr, data, true); }));
        EXPECT_EQ(Outcome([&] { return DecryptString(c, key, iv, data); }),
                  Outcome([&] { return ThroughObject(c, key, &iv, data, false); }));
        if (c->Mode != cmECB && c->Mode != cmCBC && c->Mode != cmCFB && c->Mode != cmOFB && c->Mode != cmCTR) continue;
        OctetString enc = EncryptString(c, key, iv, data);
        if (const EVP_CIPHER* o = OpenSSLCipher(c->Mode, keyLen)) {
          const bool padded = c->Mode != cmOFB;
          EXPECT_EQ(enc, OpenSSL(o, key, iv, data, true, padded));
          if (padded) {
            EXPECT_EQ(enc.size(), (len / 16 + 1) * 16);
          }
        }
        EXPECT_EQ(DecryptString(c, key, iv, enc), data);
      }
    }
  }
}

TEST(CipherRoutines, StringFormsByNameAndAlgorithm) {
  OctetString key = Seq(16, 7, 1), data = Seq(5, 17, 3);
  tCipherClass cbc = FindCipherClass(caRijndael, cmCBC);
  OctetString enc = EncryptString(caRijndael, cmCBC, key, data);
  EXPECT_EQ(enc.size(), 16u);
  EXPECT_EQ(enc, EncryptString(cbc, key, data));
  EXPECT_EQ(enc, EncryptString(u"Rijdael", cmCBC, key, data));
  EXPECT_EQ(DecryptString(caRijndael, cmCBC, key, enc), data);
  EXPECT_EQ(DecryptString(u"Rijdael", cmCBC, key, enc), data);
  // Nothing registered: the empty result, no exception.
  EXPECT_TRUE(EncryptString(caARC4, cmECB, key, data).empty());
  EXPECT_TRUE(EncryptString(u"NoSuchCipher", cmCBC, key, data).empty());
  EXPECT_TRUE(DecryptString(caARC4, cmECB, key, data).empty());
  EXPECT_TRUE(EncryptString(static_cast<tCipherClass>(nullptr), key, data).empty());
  // A padding the cipher refuses (not a whole block, or wrong bytes): the empty result.
  EXPECT_TRUE(DecryptString(cbc, key, Seq(17, 1, 1)).empty());
  EXPECT_TRUE(DecryptString(cbc, key, Seq(16, 1, 1)).empty());
  // The authenticated modes are refused by the name and algorithm forms too.
  EXPECT_THROW(EncryptString(caRijndael, cmGCM, key, data), eCipherError);
}

TEST(CipherRoutines, PointerFormsWithoutPadding) {
  OctetString key = Seq(16, 7, 1), iv = Seq(16, 5, 9), data = Seq(37, 17, 3);
  for (tCipherMode mode : {cmCFB, cmOFB, cmCTR, cmCBC, cmECB}) {
    SCOPED_TRACE(GetEnumName(mode));
    tCipherClass c = FindCipherClass(caRijndael, mode);
    const int32_t len = mode == cmCBC || mode == cmECB ? 32 : 37;
    OctetString out(static_cast<size_t>(len), 0), back(static_cast<size_t>(len), 0);
    ASSERT_TRUE(EncryptToPtr(c, key.data(), 16, iv.data(), 16, data.data(), len, out.data()));
    tOwned<tCipher> obj(tCipher::Create(c, key.data(), 16, false, false));
    obj->SetIVector(iv);
    OctetString expected(data.data(), static_cast<size_t>(len));
    int32_t n = len;
    ASSERT_TRUE(obj->Encrypt(expected.data(), n));
    EXPECT_EQ(out, expected);
    ASSERT_TRUE(DecryptToPtr(c, key.data(), 16, iv.data(), 16, out.data(), len, back.data()));
    EXPECT_EQ(back, OctetString(data.data(), static_cast<size_t>(len)));
    // The IV-less forms, by class, name and algorithm, agree with each other.
    OctetString a(static_cast<size_t>(len), 0), b(static_cast<size_t>(len), 0), d(static_cast<size_t>(len), 0);
    ASSERT_TRUE(EncryptToPtr(c, key.data(), 16, data.data(), len, a.data()));
    ASSERT_TRUE(EncryptToPtr(u"Rijdael", mode, key.data(), 16, data.data(), len, b.data()));
    ASSERT_TRUE(EncryptToPtr(caRijndael, mode, key.data(), 16, data.data(), len, d.data()));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, d);
    ASSERT_TRUE(DecryptToPtr(caRijndael, mode, key.data(), 16, a.data(), len, back.data()));
    EXPECT_EQ(back, OctetString(data.data(), static_cast<size_t>(len)));
  }
  // A cipher's refusal reaches the caller.
  OctetString out(16, 0);
  EXPECT_FALSE(EncryptToPtr(&tRefusingCipher::Class, key.data(), 16, data.data(), 16, out.data()));
  EXPECT_FALSE(DecryptToPtr(&tRefusingCipher::Class, key.data(), 16, iv.data(), 16, data.data(), 16, out.data()));
}

TEST(CipherRoutines, PointerFormsRefusals) {
  OctetString key = Seq(16, 7, 1), data = Seq(16, 17, 3), out(16, 0);
  auto expectNotFound = [](auto aCall) {
    try {
      aCall();
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.ClassName()), "Exception");
      EXPECT_EQ(e.Message(), "Cipher class not found");
    }
  };
  expectNotFound([&] { EncryptToPtr(static_cast<tCipherClass>(nullptr), key.data(), 16, data.data(), 16, out.data()); });
  expectNotFound([&] { DecryptToPtr(caARC4, cmECB, key.data(), 16, data.data(), 16, out.data()); });
  expectNotFound([&] { EncryptToPtr(u"NoSuchCipher", cmCBC, key.data(), 16, data.data(), 16, out.data()); });
  tCipherClass ctr = FindCipherClass(caRijndael, cmCTR);
  EXPECT_THROW(EncryptToPtr(ctr, key.data(), -16, data.data(), 16, out.data()), ERangeError);
  EXPECT_THROW(EncryptToPtr(ctr, key.data(), 16, data.data(), -1, data.data(), 16, out.data()), ERangeError);
  EXPECT_THROW(DecryptToPtr(ctr, key.data(), 16, data.data(), -1, out.data()), ERangeError);
  EXPECT_EQ(out, OctetString(16, 0));
  // A key the cipher cannot take raises the cipher's own error.
  EXPECT_THROW(EncryptToPtr(ctr, key.data(), 15, data.data(), 16, out.data()), eCipherError);
}
