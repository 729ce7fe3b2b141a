// The protocol key adapters: the discrete-log adapter over the finite-field test engine
// (signing, the TLS key agreement switch, Clone keeping every setting), the RSA adapter
// over a recording RSA provider (attribute taking, haDefault, the room rules, the exact
// length of a transported key, Clone of ordinary and external keys), and the key-exchange
// parameters.
#include <gtest/gtest.h>

#include <cstring>

#include "FFTestEngine.h"
#include "ProviderStubs.h"
#include "TestSupport.h"
#include "Veldrin.DSI.IFC.h"
#include "Veldrin.DSI.PKTypes.MPKeys.h"

using namespace vq;
using namespace fftest;

namespace {

using V = std::vector<uint8_t>;

const char* kP =
    "E0A67598CD1B763BC98C8ABB333E5DDA0CD3AA0E5E1FB5BA8A7B4EABC10BA338FAE06DD4B90FDA70D7CF0CB0C638BE3341BEC0AF8A7330A3307DED2299A0EE606DF035177A239C34A912C202AA5F83B9C4A7CF0235B5316BFC6EFB9A248411258B30B839AF172440F32563056CB67A861158DDD90E6A894C72A5BBEF9E286C6B";
const char* kQ = "E950511EAB424B9A19A2AEB4E159B7844C589C4F";
const char* kG =
    "D29D5121B0423C2769AB21843E5A3240FF19CACC792264E3BB6BE4F78EDD1B15C4DFF7F1D905431F0AB16790E1F773B5CE01C804E509066A9919F5195F4ABC58189FD9FF987389CB5BEDF21B4DAB4F8B76A055FFE2770988FE2EC2DE11AD92219F0B351869AC24DA3D7BA87011A701CE8EE7BFE49486ED4527B7186CA4610A75";

struct tDLSide {
  IPtr<tFFEngine> eng = NewIntf<tFFEngine>();
  IPtr<iDiscreteLogField> prm = Params(kP, kQ, kG);
  IPtr<iDLPrivateKey> priv;
  IPtr<iDLPublicKey> pub;
  tDLSide() {
    GE w;
    eng->NewKeys(prm, priv, w);
    pub = eng->NewPublicKey(prm);
    pub->SetW(w);
  }
};

// An RSA provider that records what the adapter hands it and answers canned values.
struct tRecordingIF : vqtest::tStubIF {
  tHashAlgorithm fHash = haNull, fMGF = haNull;
  Cardinal fSalt = 99;
  tSignEncoding fEnc = seNotSupported;
  bool fNullMsg = true;
  V fSig = V(40, 0x5A), fPlain = V(16, 0x33);
  bool fDecrypts = true;
  IPtr<iIFPrivateKey> NewPrivateKey() override { return NewIntf<tIFPrivateKey>(); }
  Integer SSASignatureGeneration(const IPtr<iIFPrivateKey>&, const TBytes&, Integer, Integer, tHashAlgorithm h,
                                 tHashAlgorithm m, Cardinal s, tSignEncoding e, bool n, TBytes& out) override {
    fHash = h, fMGF = m, fSalt = s, fEnc = e, fNullMsg = n;
    out = TBytes(fSig.data(), fSig.size());
    return static_cast<Integer>(fSig.size());
  }
  Integer SSASignatureGeneration(const IPtr<iIFPrivateKey>&, const TBytes&, Integer, Integer, tHashAlgorithm h,
                                 tHashAlgorithm m, Cardinal s, tSignEncoding e, TBytes& out) override {
    fHash = h, fMGF = m, fSalt = s, fEnc = e;
    out = TBytes(fSig.data(), fSig.size());
    return static_cast<Integer>(fSig.size());
  }
  bool Decryption(const IPtr<iIFPrivateKey>&, const TBytes&, Integer, Integer, const TBytes& aP, Integer, Integer aPCount,
                  tHashAlgorithm h, tHashAlgorithm m, tEncryptEncoding, TBytes& out) override {
    fHash = h, fMGF = m;
    EXPECT_TRUE(aP.empty());
    EXPECT_EQ(aPCount, 0);
    out = TBytes(fPlain.data(), fPlain.size());
    return fDecrypts;
  }
};

// An RSA public key whose signing attributes the adapter takes over.
struct tSignPubIF : tInterfacedObject, iSignPublicKeyIF, iMPPublicKey {
  ObjectIdentifier GetAlgorithm() override { return "1.2.840.113549.1.1.1"; }
  TObject* Instance() override { return this; }
  IPtr<IInterface> GetData() override { return nullptr; }
  void SetData(const IPtr<IInterface>&) override {}
  OctetString GetPKI() override { return {}; }
  OctetString GetPKI2() override { return {}; }
  tHashAlgorithm GetSignatureDigestAlg() override { return haSHA384; }
  Integer GetSignatureLength() override { return 0; }
  void SetSignatureDigestAlg(tHashAlgorithm) override {}
  bool VerBuf(const TBytes&, Integer, Integer, const TBytes&, Integer, Integer) override { return false; }
  bool VerDig(const TBytes&, Integer, Integer, const TBytes&, Integer, Integer) override { return false; }
  tHashAlgorithm GetMGFHashAlg() override { return haSHA256; }
  Cardinal GetSaltLen() override { return 20; }
  tSignEncoding GetSignEncoding() override { return seEMSA4; }
  void SetMGFHashAlg(tHashAlgorithm) override {}
  void SetSaltLen(Cardinal) override {}
  void SetSignEncoding(tSignEncoding) override {}
  tEncryptEncoding GetEncryptEncoding() override { return eeEME_PKCS1_v1_5; }
  void SetEncryptEncoding(tEncryptEncoding) override {}
  IPtr<iMPPublicKey> Clone() override { return nullptr; }
  bool EncryptKeyTransport(const TBytes&, Integer, Integer, TBytes&) override { return false; }
  bool VerifyBuf(const TBytes&, Integer, Integer, const TBytes&, Integer, Integer) override { return false; }
  bool VerifyDig(const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, tHashAlgorithm) override {
    return false;
  }
};

// An external key of the test's own (its type lives in this program).
class tTestExtKey : public tExternalIFPrivateKey {
 public:
  tTestExtKey() = default;
};

struct tRegisteredIF {
  IPtr<tRecordingIF> fIF = NewIntf<tRecordingIF>();
  tRegisteredIF() { RegisterDSIArith(IPtr<IInterface>(static_cast<iDSIIF*>(fIF.get()))); }
  ~tRegisteredIF() { UnregisterDSIArith(IPtr<IInterface>(static_cast<iDSIIF*>(fIF.get()))); }
};

}  // namespace

TEST(MPKeys, DiscreteLogAdapterSignsAndAgrees) {
  tDLSide a, b;
  IPtr<tMPPrivateKeyDL> ad = tMPPrivateKeyDL::Create(a.priv, nullptr);
  EXPECT_FALSE(ad->GetTLS());
  EXPECT_FALSE(ad->GetCoFactor());
  EXPECT_EQ(ad->GetKDF(), kdKDF1);
  EXPECT_EQ(ad->GetKAHashAlg(), haSHA1);
  EXPECT_FALSE(ad->GetP());
  // Raw and DER signature lengths for a 160-bit order.
  EXPECT_EQ(ad->GetSignatureLength(), 40);
  ad->SetDEREncodeSignature(true);
  EXPECT_EQ(ad->GetSignatureLength(), 48);
  TBytes msg(V{'h', 'i'}.data(), 2), sig(48);
  ad->SetSignatureDigestAlg(haSHA256);
  const Integer n = ad->SignBuf(msg, 0, 2, sig, 0, 48);
  ASSERT_GT(n, 0);
  EXPECT_TRUE(a.eng->SSASignatureVerification(a.pub, msg, 0, 2, sig, 0, n, true, haSHA256));
  // SignDig with haDefault takes the adapter's algorithm.
  TBytes dig(32), sig2(48);
  std::memcpy(dig.data(), a.eng->KDF2(msg, 0, 2, TBytes(), 0, 0, haSHA256, 32)->GetKey(), 32);
  const Integer n2 = ad->SignDig(dig, 0, 32, sig2, 0, 48, haDefault);
  EXPECT_TRUE(a.eng->SSASignatureVerification(a.pub, dig, 0, 32, sig2, 0, n2, true, haSHA256, false));
  // Key agreement through the adapter: KDF1 by default; the TLS switch gives the bare Z
  // with the cofactor form whatever the settings say.
  TBytes s1(20), s2(20);
  ASSERT_TRUE(ad->DecryptKeyAgreement(b.pub, s1, 0, 20));
  IPtr<tMPPrivateKeyDL> bd = tMPPrivateKeyDL::Create(b.priv, nullptr);
  ASSERT_TRUE(bd->DecryptKeyAgreement(a.pub, s2, 0, 20));
  EXPECT_EQ(V(s1.begin(), s1.end()), V(s2.begin(), s2.end()));
  ad->SetKDF(kdKDF2);
  ad->SetTLS(true);
  EXPECT_TRUE(ad->GetCoFactor());
  EXPECT_EQ(ad->GetKDF(), kdNone);
  TBytes z(128);
  EXPECT_TRUE(ad->DecryptKeyAgreement(b.pub, z, 0, 128));
  DSI zz = Supports<iDSInteger>(b.pub->GetW())->ExpModTo(a.priv->GetS(), a.prm->GetP(), true);
  EXPECT_EQ(vqtest::VectorToHex(z), [&] {
    V v(128);
    IPtr<iDSIntegerConv> c;
    zz->AsIntegerConv(c);
    c->UToBase256(v.data(), 128);
    return vqtest::VectorToHex(v);
  }());
  // A window outside the array or a nil peer is False.
  EXPECT_FALSE(ad->DecryptKeyAgreement(b.pub, z, 1, 128));
  EXPECT_FALSE(ad->DecryptKeyAgreement(nullptr, z, 0, 16));
  // The public key of the adapter's key.
  IPtr<iDLPublicKey> p;
  EXPECT_TRUE(ad->DLPublicKey(p));
  EXPECT_TRUE(p->GetW()->Compare(a.pub->GetW()));
  EXPECT_FALSE(tMPPrivateKeyDL::Create(nullptr, nullptr)->DLPublicKey(p));
}

TEST(MPKeys, DiscreteLogCloneKeepsEverySetting) {
  tDLSide a;
  IPtr<tMPPrivateKeyDL> ad = tMPPrivateKeyDL::Create(a.priv, nullptr);
  ad->SetTLS(true);
  ad->SetKDF(kdX9_42Concatenation);
  ad->SetCoFactor(true);
  ad->SetDEREncodeSignature(true);
  ad->SetKAHashAlg(haSHA512);
  ad->SetSignatureDigestAlg(haSHA384);
  IPtr<iSecretKey> p = tSecretKey::CreateBytes(TBytes(V{1, 2, 3}.data(), 3));
  ad->SetP(p);
  a.priv->SetSignScheme(dlssaNR);
  IPtr<iMPKAPrivateKey> c = Supports<iMPKAPrivateKey>(ad->Clone());
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->GetTLS());
  ad->SetTLS(false);
  IPtr<iMPKAPrivateKey> c2 = Supports<iMPKAPrivateKey>(ad->Clone());
  EXPECT_EQ(c2->GetKDF(), kdX9_42Concatenation);
  EXPECT_TRUE(c2->GetCoFactor());
  EXPECT_TRUE(c2->GetDEREncodeSignature());
  EXPECT_EQ(c2->GetKAHashAlg(), haSHA512);
  EXPECT_EQ(c2->GetSignatureDigestAlg(), haSHA384);
  EXPECT_EQ(c2->GetP().get(), p.get());
  IPtr<iDLPrivateKey> k = static_cast<tMPPrivateKeyDL*>(c2->Instance())->Key();
  EXPECT_NE(k.get(), a.priv.get());
  EXPECT_EQ(k->GetS()->CmpOffset(a.priv->GetS(), 0), 0);
  EXPECT_EQ(k->GetSignScheme(), dlssaNR);
}

TEST(MPKeys, RSAAdapterThroughTheProvider) {
  tRegisteredIF reg;
  IPtr<tIFPrivateKey> key = NewIntf<tIFPrivateKey>();
  // Without a signing public key: the zero attributes.
  IPtr<tMPPrivateKeyIF> plain = tMPPrivateKeyIF::Create(IPtr<iIFPrivateKey>(key.get()), nullptr);
  EXPECT_EQ(plain->GetSignEncoding(), seEMSA2);
  EXPECT_EQ(plain->GetSignatureDigestAlg(), haSHA1);
  EXPECT_EQ(plain->GetEncryptEncoding(), eeEME1);
  // With one: its five attributes, and its algorithm.
  IPtr<tSignPubIF> pk = NewIntf<tSignPubIF>();
  IPtr<tMPPrivateKeyIF> ad = tMPPrivateKeyIF::Create(IPtr<iIFPrivateKey>(key.get()), IPtr<iMPPublicKey>(pk.get()));
  EXPECT_EQ(ad->GetSignEncoding(), seEMSA4);
  EXPECT_EQ(ad->GetSignatureDigestAlg(), haSHA384);
  EXPECT_EQ(ad->GetMGFHashAlgorithm(), haSHA256);
  EXPECT_EQ(ad->GetSaltLen(), 20u);
  EXPECT_EQ(ad->GetEncryptEncoding(), eeEME_PKCS1_v1_5);
  EXPECT_EQ(ad->GetAlgorithm(), "1.2.840.113549.1.1.1");
  // SignBuf hands the attributes on; the signature lands at the offset, the array keeps its size.
  TBytes msg(3), sign(50);
  EXPECT_EQ(ad->SignBuf(msg, 0, 3, sign, 5, 45), 40);
  EXPECT_EQ(sign.Length(), 50);
  EXPECT_EQ(sign[5], 0x5A);
  EXPECT_EQ(sign[4], 0);
  EXPECT_EQ(reg.fIF->fEnc, seEMSA4);
  EXPECT_EQ(reg.fIF->fSalt, 20u);
  // Too little room: -1, nothing written.
  TBytes small(50);
  EXPECT_EQ(ad->SignBuf(msg, 0, 3, small, 0, 39), -1);
  EXPECT_EQ(ad->SignBuf(msg, 0, 3, small, 20, 45), -1);  // the array is shorter than the room claimed
  EXPECT_EQ(V(small.begin(), small.end()), V(50, 0));
  // SignDig: haDefault is the stored algorithm; NullMsg False.
  EXPECT_EQ(ad->SignDig(msg, 0, 3, sign, 0, 50, haDefault), 40);
  EXPECT_EQ(reg.fIF->fHash, haSHA384);
  EXPECT_FALSE(reg.fIF->fNullMsg);
  EXPECT_EQ(ad->SignDig(msg, 0, 3, sign, 0, 50, haSHA1), 40);
  EXPECT_EQ(reg.fIF->fHash, haSHA1);
  // SetTLS: True selects the TLS encoding, False afterwards leaves it.
  ad->SetTLS(true);
  ad->SetTLS(false);
  EXPECT_TRUE(ad->GetTLS());
  EXPECT_EQ(ad->GetSignEncoding(), seEMSA_TLS);
  // A transported key is taken only at exactly the asked length.
  TBytes dst(20);
  EXPECT_TRUE(ad->DecryptKeyTransport(msg, 0, 3, dst, 2, 16));
  EXPECT_EQ(dst[2], 0x33);
  EXPECT_EQ(dst[18], 0);
  TBytes untouched(20);
  EXPECT_FALSE(ad->DecryptKeyTransport(msg, 0, 3, untouched, 0, 15));
  EXPECT_FALSE(ad->DecryptKeyTransport(msg, 0, 3, untouched, 0, 17));
  reg.fIF->fDecrypts = false;
  EXPECT_FALSE(ad->DecryptKeyTransport(msg, 0, 3, untouched, 0, 16));
  reg.fIF->fPlain.clear();
  reg.fIF->fDecrypts = true;
  EXPECT_FALSE(ad->DecryptKeyTransport(msg, 0, 3, untouched, 0, 16));
  EXPECT_EQ(V(untouched.begin(), untouched.end()), V(20, 0));
  EXPECT_FALSE(ad->DecryptKeyTransport(msg, 0, 3, untouched, 10, 16));  // window past the array
  // SetData: nil, a public key, and an object without the interface.
  ad->SetData(nullptr);
  EXPECT_FALSE(ad->GetData());
  ad->SetData(IPtr<IInterface>(static_cast<iMPPublicKey*>(pk.get())));
  EXPECT_TRUE(ad->GetData());
  EXPECT_THROW(ad->SetData(IPtr<IInterface>(static_cast<iIFPrivateKey*>(key.get()))), EIntfCastError);
}

TEST(MPKeys, RSACloneKeepsTheKindOfKey) {
  tRegisteredIF reg;
  IPtr<tIFPrivateKey> key = NewIntf<tIFPrivateKey>();
  key->SetN(Hex("C5"));
  key->SetE(Hex("3"));
  key->SetD(Hex("5B"));
  key->SetReprType(0);
  IPtr<tMPPrivateKeyIF> ad = tMPPrivateKeyIF::Create(IPtr<iIFPrivateKey>(key.get()), nullptr);
  ad->SetTLS(true);
  IPtr<iMPPrivateKeyIF> c = Supports<iMPPrivateKeyIF>(ad->Clone());
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->GetTLS());
  IPtr<iIFPrivateKey> ck = static_cast<tMPPrivateKeyIF*>(c->Instance())->Key();
  // An ordinary key stays ordinary.
  EXPECT_EQ(ck->GetReprType(), 0);
  EXPECT_EQ(ck->GetExtKey(), nullptr);
  EXPECT_EQ(ck->GetN()->CmpOffset(Hex("C5"), 0), 0);
  EXPECT_EQ(ck->GetD()->CmpOffset(Hex("5B"), 0), 0);
#if !defined(__SANITIZE_ADDRESS__)
  // (The sanitizer build's vptr check refuses any tExternalIFPrivateKey made in a test
  // program, the RSA keys' own test included; the address is all this check needs.)
  // An external key is handed on.
  tTestExtKey extKey;  // only its address travels: the keys hold it, they never free it
  tExternalIFPrivateKey* ext = &extKey;
  key->SetExtKey(ext);
  IPtr<iMPPrivateKey> c2 = ad->Clone();
  IPtr<iIFPrivateKey> ck2 = static_cast<tMPPrivateKeyIF*>(c2->Instance())->Key();
  EXPECT_EQ(ck2->GetExtKey(), ext);
  EXPECT_EQ(ck2->GetReprType(), kIFReprExternal);
  key->SetExtKey(nullptr);
  ck2->SetExtKey(nullptr);
#endif
  EXPECT_EQ(tMPPrivateKeyIF::Create(IPtr<iIFPrivateKey>(key.get()), nullptr)->GetSignatureLength(), 1);
}

TEST(MPKeys, KeyExchangeParameters) {
  IPtr<tDSIKeyExchange> kx = tDSIKeyExchange::Create();
  EXPECT_EQ(kx->GetSecretKeyLen(), 0);
  EXPECT_EQ(kx->GetHashAlgorithm(), haSHA1);
  EXPECT_EQ(kx->GetKeyDerivation(), kdKDF1);
  EXPECT_FALSE(kx->GetKDFParameter());
  EXPECT_EQ(kx->GetAlgorithmID(), "");
  kx->SetSecretKeyLen(32);
  kx->SetHashAlgorithm(haSHA256);
  kx->SetKeyDerivation(kdX9_42ASN1BER);
  kx->SetAlgorithmID("2.16.840.1.101.3.4.1.5");
  EXPECT_EQ(kx->GetSecretKeyLen(), 32);
  EXPECT_EQ(kx->GetKeyDerivation(), kdX9_42ASN1BER);
  EXPECT_EQ(kx->GetAlgorithmID(), "2.16.840.1.101.3.4.1.5");
  IPtr<iKeyExchange> i = Supports<iKeyExchange>(IPtr<IInterface>(static_cast<iKeyExchange*>(kx.get())));
  EXPECT_TRUE(i);
  EXPECT_STREQ(kx->ClassName(), "tDSIKeyExchange");
}
