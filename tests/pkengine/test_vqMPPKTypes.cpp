// The older provider registry and its factories, the hooks, the key-exchange settings, the
// external-key base, the private-key wrappers over older test keys, and the query by the
// GUIDs that older and newer declarations of other layouts share.
#include <gtest/gtest.h>

#include <functional>

#include "OlderProvider.h"
#include "OlderRecorders.h"
#include "ProviderStubs.h"
#include "vqMPPKTypes.h"
#include "vqRandom.h"

using namespace vq;
using namespace vqtest;

namespace {

// ---------------------------------------------------------------------------------------
// Provider classes the tests register

// Seeds its own generator (the registry's factories reseed it).
class tSeededArith : public tTestArith {
 public:
  // Overridden so that the provider reports its own record. The other provider classes below leave
  // this out and therefore report the record of tTestArith.
  tVdMPArithClass ClassType() const noexcept override;
  // Returns a plain pointer for the caller to take over. The generator is installed before that,
  // so a factory finds one to seed as soon as the object exists.
  static tVdAbstractMPArith* CreateDefault() {
    tSeededArith* a = New<tSeededArith>();
    a->SetPRNG(IPtr<iMPRawRandom>(NewIntf<tTestMPRandom>().get()));
    return a;
  }

 protected:
  tSeededArith() = default;
  friend struct vq::tConstruct;
};
// Its own interface list is empty. The class is still filed as a plain provider, because what the
// parent record declares counts as well.
const tVdMPArithClassRec kSeededArithClass = {
    .ClassName = "tSeededArith", .Parent = &kTestArithClass, .Interfaces = {},
    .CreateDefault = &tSeededArith::CreateDefault};
// Defined here and not in the class, since the record needs the complete class for CreateDefault
// and this function needs the record.
tVdMPArithClass tSeededArith::ClassType() const noexcept { return &kSeededArithClass; }

// Does not override ClassType, so its objects call themselves tTestArith although they were made
// from kTestMPECClass. The registry works from the record and the factory from the interface, so
// neither depends on that name.
class tTestMPEC : public tTestArith, public iVdMPEC, public tCallLog {
 public:
  static tVdAbstractMPArith* CreateDefault() { return New<tTestMPEC>(); }
  bool OIDToCurve(const ObjectIdentifier&, IPtr<mparith::iECurve>&) override { return false; }
  VQTEST_REC_IVDMPDLARITH

 protected:
  tTestMPEC() = default;
  friend struct vq::tConstruct;
};
// Lists the elliptic-curve interface alone, although the class also answers the discrete-log one;
// the finite-field record below names both.
constexpr TGUID kECIIDs[] = {iVdMPEC::IID};
const tVdMPArithClassRec kTestMPECClass = {
    .ClassName = "tTestMPEC", .Parent = &kTestArithClass, .Interfaces = kECIIDs,
    .CreateDefault = &tTestMPEC::CreateDefault};

// The finite-field counterpart. NewParams does nothing and leaves the caller's parameters as they
// were; the discrete-log operations come from the recording macro.
class tTestMPFF : public tTestArith, public iVdMPFF, public tCallLog {
 public:
  static tVdAbstractMPArith* CreateDefault() { return New<tTestMPFF>(); }
  void NewParams(Cardinal, Cardinal, IPtr<mparith::iDiscreteLogField>&, const tGetTerminate&) override {}
  VQTEST_REC_IVDMPDLARITH

 protected:
  tTestMPFF() = default;
  friend struct vq::tConstruct;
};
// Two entries, so filing by interface has to recognise iVdMPFF even though the discrete-log
// interface is listed beside it.
constexpr TGUID kFFIIDs[] = {iVdMPFF::IID, iVdMPDLArith::IID};
const tVdMPArithClassRec kTestMPFFClass = {
    .ClassName = "tTestMPFF", .Parent = &kTestArithClass, .Interfaces = kFFIIDs,
    .CreateDefault = &tTestMPFF::CreateDefault};

// The older RSA provider: it signs by a stand-in rule the tests can check (the digest,
// the digest algorithm and the encoding, padded to the modulus length).
class tTestMPIF : public tTestArith, public iVdMPIF {
 public:
  static tVdAbstractMPArith* CreateDefault() { return New<tTestMPIF>(); }
  // Static, because a test reaches the provider through the factory and has no typed object on
  // which to set the answer. A test that changes these two must put them back for the tests after
  // it.
  static inline TBytes gDecrypted;  // what Decryption answers
  static inline bool gDecryptOK = true;
  static TBytes Sign(const Priv& aKey, const TBytes& aData, Integer aOffset, Integer aCount, tHashAlgorithm aHA,
                     tSignEncoding aEnc) {
    // The signature is as long as the modulus in whole octets, rounded up: 80 bits give (80 + 7) /
    // 8 = 10. The modulus must be at least 9 bits long, as the two leading octets are written
    // without a check.
    const Integer len = (aKey->GetN()->MSB() + 7) / 8;
    TBytes s(static_cast<size_t>(len));
    s[0] = uint8_t(aHA);
    s[1] = uint8_t(aEnc);
    // Copies the window behind the two leading octets and stops at the end of the signature, so
    // longer input is cut. A 10-octet signature takes at most 8 octets of input, and shorter input
    // leaves zeros at the end.
    for (Integer i = 0; i < aCount && i + 2 < len; ++i) s[size_t(i + 2)] = aData[size_t(aOffset + i)];
    return s;
  }
  Priv NewPrivateKey() override;
  Priv NewPrivateKeyFrom(const Priv& aSource) override;
  Publ NewPublicKey() override { return nullptr; }
  Publ NewPublicKeyFrom(const Publ&) override { return nullptr; }
  bool GetEncodingRangeEME1(Cardinal, tHashAlgorithm, Integer&) override { return false; }
  bool GetEncodingRangeEME_PKCS1_v1_5(Cardinal, Integer&) override { return false; }
  void RSAKeys(Cardinal, tIFKeyGenerationKind, Priv&, Publ&) override {}
  void RSAPublicKey(const Priv&, Publ&) override {}
  void RWKeys(Cardinal, Priv&, Publ&) override {}
  bool ValidatePrivateKey(const Priv&, const Publ&) override { return false; }
  // Answers False, with aSign untouched, when the key has no newer twin. The two generating
  // operations below then fall back on Sign.
  static bool SignWithEngine(const Priv& aKey, const TBytes& aData, Integer aOffset, Integer aCount,
                             tHashAlgorithm aHA, tHashAlgorithm aMGF, tSignEncoding aEnc, bool aDigest, bool aNullMsg,
                             TBytes& aSign);
  // The digest form passes True for aDigest and hands aNullMsg through; the message form further
  // down passes False for both. Apart from that the two work alike.
  void SSASignatureGeneration(const Priv& aKey, const TBytes& aDigest, Integer aOffset, Integer aCount,
                              tHashAlgorithm aHA, tHashAlgorithm aMGF, tSignEncoding aEnc, bool aNullMsg,
                              TBytes& aSign) override {
    if (!SignWithEngine(aKey, aDigest, aOffset, aCount, aHA, aMGF, aEnc, true, aNullMsg, aSign))
      aSign = Sign(aKey, aDigest, aOffset, aCount, aHA, aEnc);
  }
  // The form without a window writes no signature; a caller that needs one from this provider has
  // to use the form with offset and count.
  void SSASignatureGeneration(const Priv&, const TBytes&, tHashAlgorithm, tHashAlgorithm, tSignEncoding, bool,
                              TBytes&) override {}
  void SSASignatureGenerationMsg(const Priv& aKey, const TBytes& aMsg, Integer aOffset, Integer aCount,
                                 tHashAlgorithm aHA, tHashAlgorithm aMGF, tSignEncoding aEnc, TBytes& aSign) override {
    if (!SignWithEngine(aKey, aMsg, aOffset, aCount, aHA, aMGF, aEnc, false, false, aSign))
      aSign = Sign(aKey, aMsg, aOffset, aCount, aHA, aEnc);
  }
  void SSASignatureGenerationMsg(const Priv&, const TBytes&, tHashAlgorithm, tHashAlgorithm, tSignEncoding,
                                 TBytes&) override {}
  bool SSASignatureVerification(const Publ&, const TBytes&, const TBytes&, tHashAlgorithm, tHashAlgorithm,
                                tSignEncoding, bool) override { return false; }
  bool SSASignatureVerification(const Publ&, const TBytes&, Integer, Integer, const TBytes&, tHashAlgorithm,
                                tHashAlgorithm, tSignEncoding, bool) override { return false; }
  bool SSASignatureVerificationMsg(const Publ&, const TBytes&, const TBytes&, tHashAlgorithm, tHashAlgorithm,
                                   tSignEncoding) override { return false; }
  bool SSASignatureVerificationMsg(const Publ&, const TBytes&, Integer, Integer, const TBytes&, tHashAlgorithm,
                                   tHashAlgorithm, tSignEncoding) override { return false; }
  void Encryption(const Publ&, const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, tHashAlgorithm,
                  tHashAlgorithm, tEncryptEncoding, TBytes&) override {}
  void Encryption(const Publ&, const TBytes&, tHashAlgorithm, tEncryptEncoding, TBytes&) override {}
  bool Decryption(const Priv&, const TBytes&, Integer, Integer, const TBytes&, Integer, Integer, tHashAlgorithm,
                  tHashAlgorithm, tEncryptEncoding, TBytes& aMsg) override {
    // Hands out a copy, so that whatever the caller does to its message leaves gDecrypted intact
    // for the next call. The message is filled in even when the answer is False.
    aMsg = gDecrypted.Clone();
    return gDecryptOK;
  }
  bool Decryption(const Priv&, const TBytes&, tHashAlgorithm, tEncryptEncoding, TBytes&) override { return false; }
  ObjectIdentifier SignatureAlgEMSA3(tHashAlgorithm) override { return {}; }
  bool ExtractHashAlgEMSA3(const ObjectIdentifier&, tHashAlgorithm&) override { return false; }

 protected:
  tTestMPIF() = default;
  friend struct vq::tConstruct;
};
// Declares the discrete-log provider interface as well: still filed as the RSA provider.
constexpr TGUID kIFIIDs[] = {iVdMPIF::IID, iVdMPDLArith::IID};
const tVdMPArithClassRec kTestMPIFClass = {
    .ClassName = "tTestMPIF", .Parent = &kTestArithClass, .Interfaces = kIFIIDs,
    .CreateDefault = &tTestMPIF::CreateDefault};

// A record that claims the RSA provider interface for objects that do not answer it.
constexpr TGUID kLiarIIDs[] = {iVdMPIF::IID};
// Its CreateDefault makes a plain tTestArith, so the record promises an interface that the
// finished object refuses.
const tVdMPArithClassRec kLiarClass = {
    .ClassName = "tLiar", .Parent = &kTestArithClass, .Interfaces = kLiarIIDs,
    .CreateDefault = &tTestArith::CreateDefault};

// ---------------------------------------------------------------------------------------
// An older RSA test key (no class of the library implements the older key interfaces).

class tTestIFKey : public tInterfacedObject, public mppk::iIFPrivateKey {
 public:
  // The key takes counted references to both, so an older key keeps its provider alive just as the
  // integers do. Either may be nil, which is how a key without a provider is made further down.
  tTestIFKey(const IPtr<iVdMPIF>& aPool, const MPI& aN) : fPool(aPool), fN(aN) {}
  IPtr<iVdMPIF> GetPool() override { return fPool; }
  tIFScheme GetScheme() override { return ifRSA1; }
  MPI GetN() override { return fN; }
  MPI GetE() override { return nullptr; }
  void SetScheme(tIFScheme) override {}
  void SetN(const MPI& v) override { fN = v; }
  void SetE(const MPI&) override {}
  uint8_t GetReprType() override { return 0; }
  MPI GetD() override { return nullptr; }
  MPI GetP() override { return nullptr; }
  MPI GetQ() override { return nullptr; }
  MPI GetD1() override { return nullptr; }
  MPI GetD2() override { return nullptr; }
  MPI GetC() override { return nullptr; }
  mppk::tExternalIFPrivateKey* GetExtKey() override { return nullptr; }
  void SetReprType(uint8_t) override {}
  void SetD(const MPI&) override {}
  void SetP(const MPI&) override {}
  void SetQ(const MPI&) override {}
  void SetD1(const MPI&) override {}
  void SetD2(const MPI&) override {}
  void SetC(const MPI&) override {}
  void SetExtKey(mppk::tExternalIFPrivateKey*) override {}
  void IFRSAKeys(Cardinal, tIFKeyGenerationKind, IPtr<mppk::iIFPublicKey>&) override {}
  void IFRSAPublicKey(IPtr<mppk::iIFPublicKey>&) override {}
  void IFRWKeys(Cardinal, IPtr<mppk::iIFPublicKey>&) override {}
  MPI IFPrivateKeyOperation(const MPI&) override { return nullptr; }
  bool Validate(const IPtr<mppk::iIFPublicKey>&) override { return false; }
  // Public, like the two fields after it, so that the provider can reach into the key once it has
  // cast it to this class.
  IPtr<iVdMPIF> fPool;
  MPI fN;
  IPtr<vq::iIFPrivateKey> fNewer;  // when set, the provider signs with it through the newer engine
};

// Defined after tTestIFKey, which must be complete before it can be built. The key starts without
// a modulus and with this provider as its pool.
tTestMPIF::Priv tTestMPIF::NewPrivateKey() {
  return Priv(New<tTestIFKey>(IPtr<iVdMPIF>(this), nullptr));
}
tTestMPIF::Priv tTestMPIF::NewPrivateKeyFrom(const Priv& aSource) {
  // The modulus is cloned, so the new key has an integer of its own. The source must have a
  // modulus, as Clone is called on it without a check.
  auto* k = New<tTestIFKey>(IPtr<iVdMPIF>(this), aSource->GetN()->Clone());
  // The newer twin is shared and not copied. Without this line a cloned key would drop back to the
  // simple signing rule and its signatures would no longer verify with the newer engine.
  if (auto* src = dynamic_cast<tTestIFKey*>(aSource.get())) k->fNewer = src->fNewer;
  return Priv(k);
}

// A key with a newer twin is signed by the library's RSA engine, as an application's
// provider would do with its own arithmetic; PSS takes a salt as long as the digest.
bool tTestMPIF::SignWithEngine(const Priv& aKey, const TBytes& aData, Integer aOffset, Integer aCount,
                               tHashAlgorithm aHA, tHashAlgorithm aMGF, tSignEncoding aEnc, bool aDigest,
                               bool aNullMsg, TBytes& aSign) {
  // The older interface has no place for the twin, so the key must be cast to the test class; a
  // key of another class, or nil, takes the fallback as well.
  auto* k = dynamic_cast<tTestIFKey*>(aKey.get());
  if (!k || !k->fNewer) return false;
  // The salt counts for PSS alone: SHA-256 gives 32 and the other encodings 0. A verifier must use
  // the same length, and the digest class must be registered, because the result of FindHashClass
  // is used unchecked.
  const Cardinal salt = aEnc == seEMSA4 ? Cardinal(FindHashClass(aHA)->DigestSize) : 0;
  // The two overloads differ by the aNullMsg argument: the one that takes it expects a finished
  // digest, the other takes the message and hashes it itself.
  if (aDigest)
    MustGetDSIIF()->SSASignatureGeneration(k->fNewer, aData, aOffset, aCount, aHA, aMGF, salt, aEnc, aNullMsg, aSign);
  else
    MustGetDSIIF()->SSASignatureGeneration(k->fNewer, aData, aOffset, aCount, aHA, aMGF, salt, aEnc, aSign);
  return true;
}

// The older public key with its signature attributes (the older layout).
class tTestPublicKey : public tInterfacedObject, public vq::iMPPublicKey, public mppk::iSignPublicKeyIF,
                       public vq::iSignPublicKeyDL, public tCallLog {
 public:
  VQTEST_REC_IMPPUBLICKEY
  ObjectIdentifier GetAlgorithm() override { return "1.2.840.113549.1.1.1"; }
  TObject* Instance() override { return this; }
  IPtr<IInterface> GetData() override { return nullptr; }
  void SetData(const IPtr<IInterface>&) override {}
  OctetString GetPKI() override { return {}; }
  OctetString GetPKI2() override { return {}; }
  // This attribute and the two encodings below are what the private-key wrapper reads when it is
  // created, so changing the fields later does not alter an existing wrapper.
  tHashAlgorithm GetSignatureDigestAlg() override { return fHash; }
  Integer GetSignatureLength() override { return 0; }
  void SetSignatureDigestAlg(tHashAlgorithm) override {}
  bool VerBuf(const TBytes&, Integer, Integer, const TBytes&, Integer, Integer) override { return false; }
  bool VerDig(const TBytes&, Integer, Integer, const TBytes&, Integer, Integer) override { return false; }
  tHashAlgorithm GetMGFHashAlg() override { return fMGF; }
  tSignEncoding GetSignEncoding() override { return fEnc; }
  void SetMGFHashAlg(tHashAlgorithm) override {}
  void SetSignEncoding(tSignEncoding) override {}
  tEncryptEncoding GetEncryptEncoding() override { return eeEME_PKCS1_v1_5; }
  void SetEncryptEncoding(tEncryptEncoding) override {}
  bool GetDEREncode() override { return true; }
  void SetDEREncode(bool) override {}
  // The three values differ from what a wrapper without a public key reports, and the mask digest
  // differs from the signature digest, so a mix-up of the two would be noticed.
  tHashAlgorithm fHash = haSHA256;
  tHashAlgorithm fMGF = haSHA384;
  tSignEncoding fEnc = seEMSA4;
};

// ---------------------------------------------------------------------------------------
// An older discrete-log test key; the newer provider signs it as a newer key.

class tTestParams : public tInterfacedObject, public vq::iDiscreteLogField {
 public:
  // Of the group parameters only the order has a value. That is enough for the wrapper, which
  // derives the signature length from it.
  explicit tTestParams(const DSI& aQ) : fQ(aQ) {}
  DSI GetP() override { return nullptr; }
  void SetP(const DSI&) override {}
  DSI GetQ() override { return fQ; }
  DSI GetJ() override { return nullptr; }
  GE GetGenerator() override { return nullptr; }
  void SetQ(const DSI& v) override { fQ = v; }
  void SetJ(const DSI&) override {}
  void SetGenerator(const GE&) override {}
  void Assign(const IPtr<vq::iDiscreteLogField>&) override {}
  bool Compare(const IPtr<vq::iDiscreteLogField>&) override { return false; }
  bool Validate() override { return false; }
  DSI fQ;
};

// One object implements both the older and the newer key interface. The older wrapper can hold it
// through the first, and the newer provider can sign with it through the second.
class tTestDLKey : public tInterfacedObject, public mppk::iDLPrivateKey, public vq::iDLPrivateKey {
 public:
  tTestDLKey(const IPtr<iDSIDLArith>& aPool, const IPtr<vq::iDiscreteLogField>& aParams)
      : fPool(aPool), fParams(aParams) {}
  IPtr<vq::iDiscreteLogField> GetParams() override { return fParams; }
  IPtr<iDSIDLArith> GetPool() override { return fPool; }
  tDLSignatureScheme GetSignScheme() override { return fScheme; }
  void SetSignScheme(tDLSignatureScheme v) override { fScheme = v; }
  DSI GetS() override { return fS; }
  void SetS(const DSI& v) override { fS = v; }
  GE NewKeys(const IPtr<vq::iDiscreteLogField>&) override { return nullptr; }
  GE PublicKey() override { return nullptr; }
  // Clears the caller's reference, so a caller can be told that a public key was asked for and
  // still receive nil.
  void PublicKey(IPtr<mppk::iDLPublicKey>& aPubl) override { aPubl = nullptr; }
  void PublicKey(IPtr<vq::iDLPublicKey>& aPubl) override { aPubl = nullptr; }
  bool Validate(const IPtr<mppk::iDLPublicKey>&) override { return false; }
  bool Validate(const IPtr<vq::iDLPublicKey>&) override { return false; }
  IPtr<iDSIDLArith> fPool;
  IPtr<vq::iDiscreteLogField> fParams;
  // The default differs from the scheme set in the wrapper test, so a clone that forgot to copy
  // the scheme would be found out.
  tDLSignatureScheme fScheme = dlssaDSA;
  DSI fS;
};

// The newer provider as far as the wrapper uses it: signatures by a stand-in rule.
class tTestDLProvider : public tStubEC {
 public:
  static inline int gSigned = 0;
  // The new key belongs to this provider and shares the parameters given, but has no secret value
  // yet; whoever clones a key has to set that afterwards.
  iDSIDLArith::Priv NewPrivateKey(const iDSIDLArith::Params& aParams) override {
    return iDSIDLArith::Priv(New<tTestDLKey>(IPtr<iDSIDLArith>(this), aParams));
  }
  // Writes three octets at aSignOffset: the digest algorithm, the DER flag, and the low octet of
  // the key's secret value, so a test can tell from the signature which settings and which key
  // were used. The array must have room for them, since it is filled in place.
  Integer SSASignatureGeneration(const iDSIDLArith::Priv& aKey, const TBytes& aDigest, Integer aOffset,
                                 Integer aCount, tHashAlgorithm aHA, bool, bool aDER, const TBytes& aSign,
                                 Integer aSignOffset, Integer) override {
    ++gSigned;
    aSign[size_t(aSignOffset)] = uint8_t(aHA);
    aSign[size_t(aSignOffset) + 1] = aDER;
    aSign[size_t(aSignOffset) + 2] = uint8_t(aKey->GetS()->GetData(0));
    // An empty window answers -1, otherwise the length 3. The masked term adds nothing to the
    // result but does index the first octet of the digest window.
    return aCount > 0 ? 3 + (aDigest[size_t(aOffset)] & 0) : -1;
  }
  // Forwards the message window unhashed. The bool it inserts after the digest algorithm selects
  // the other overload; without it the function would call itself.
  Integer SSASignatureGeneration(const iDSIDLArith::Priv& aKey, const TBytes& aMsg, Integer aOffset, Integer aCount,
                                 tHashAlgorithm aHA, bool aDER, const TBytes& aSign, Integer aSignOffset,
                                 Integer aSignCount) override {
    return SSASignatureGeneration(aKey, aMsg, aOffset, aCount, aHA, false, aDER, aSign, aSignOffset, aSignCount);
  }
};

DSI Int(uint32_t v) { return IntegersToDSInt(GetDSIPool(), std::span<const Cardinal>(&v, 1), false, false); }
// The vector starts with the least significant word, so the single bit goes into the last one. For
// 160 bits that is (160 + 31) / 32 = 5 words with bit 159 mod 32 = 31 set in the fifth. The
// argument must be at least 1.
DSI Bits(uint32_t aBits) {  // 2^(aBits-1)
  std::vector<Cardinal> w((aBits + 31) / 32, 0);
  w.back() = 1u << ((aBits - 1) % 32);
  return IntegersToDSInt(GetDSIPool(), w, false, false);
}

// ---------------------------------------------------------------------------------------
// Objects implementing one declaration or the other of a shared GUID

struct tOlderSignKey : tInterfacedObject, mppk::iSignKeyIF {
  IPtr<IInterface> GetData() override { return nullptr; }
  void SetData(const IPtr<IInterface>&) override {}
  tHashAlgorithm GetSignatureDigestAlg() override { return haSHA1; }
  void SetSignatureDigestAlg(tHashAlgorithm) override {}
  tHashAlgorithm GetMGFHashAlg() override { return haSHA1; }
  void SetMGFHashAlg(tHashAlgorithm) override {}
  tSignEncoding GetSignEncoding() override { return seEMSA3; }
  void SetSignEncoding(tSignEncoding) override {}
  tEncryptEncoding GetEncryptEncoding() override { return eeEME1; }
  void SetEncryptEncoding(tEncryptEncoding) override {}
};

// The newer declaration has salt-length operations that the older one lacks, so the two function
// tables do not line up although they carry the same GUID. A call through the wrong one would
// reach another operation.
struct tNewerSignKey : tInterfacedObject, vq::iSignKeyIF {
  IPtr<IInterface> GetData() override { return nullptr; }
  void SetData(const IPtr<IInterface>&) override {}
  tHashAlgorithm GetSignatureDigestAlg() override { return haSHA1; }
  void SetSignatureDigestAlg(tHashAlgorithm) override {}
  tHashAlgorithm GetMGFHashAlg() override { return haSHA1; }
  void SetMGFHashAlg(tHashAlgorithm) override {}
  Cardinal GetSaltLen() override { return 20; }
  void SetSaltLen(Cardinal) override {}
  tSignEncoding GetSignEncoding() override { return seEMSA4; }
  void SetSignEncoding(tSignEncoding) override {}
  tEncryptEncoding GetEncryptEncoding() override { return eeEME1; }
  void SetEncryptEncoding(tEncryptEncoding) override {}
};

// The private-key pair of declarations has the same clash; this class implements the older side
// and answers -1 or False to the signing and validating calls.
struct tOlderSignPrivateKey : tInterfacedObject, mppk::iSignPrivateKeyIF {
  IPtr<IInterface> GetData() override { return nullptr; }
  void SetData(const IPtr<IInterface>&) override {}
  tHashAlgorithm GetSignatureDigestAlg() override { return haSHA1; }
  void SetSignatureDigestAlg(tHashAlgorithm) override {}
  Integer SignBuf(const TBytes&, Integer, Integer, TBytes&, Integer, Integer) override { return -1; }
  Integer SignDig(const TBytes&, Integer, Integer, TBytes&, Integer, Integer, tHashAlgorithm) override { return -1; }
  Integer SignBuf(const TBytes&, Integer, Integer, TBytes&) override { return -1; }
  Integer SignDig(const TBytes&, Integer, Integer, TBytes&, tHashAlgorithm) override { return -1; }
  bool Validate(const IPtr<IInterface>&) override { return false; }
  void SetAttributes(const IPtr<IInterface>&) override {}
  tHashAlgorithm GetMGFHashAlg() override { return haSHA1; }
  tSignEncoding GetSignEncoding() override { return seEMSA3; }
  void SetMGFHashAlg(tHashAlgorithm) override {}
  void SetSignEncoding(tSignEncoding) override {}
};

// Raw query by a GUID held as data: the pointer, or nil.
void* RawQuery(IInterface* aObj, TGUID aIID) {
  // The GUID comes in as a value, so the query cannot know which of two declarations the caller
  // has in mind. The returned pointer is untyped and no longer counted, and must not be used after
  // the object is released.
  void* p = nullptr;
  if (aObj->QueryInterface(aIID, &p) != S_OK) return nullptr;
  aObj->_Release();  // the test holds the object anyway
  return p;
}

class OlderPK : public ::testing::Test {
 protected:
  void TearDown() override {
    // The registry is shared by the whole process, so the four slots are emptied after each test.
    // Unregistering goes by kind and not by exact class, so these records also clear a slot that
    // holds kSeededArithClass or kLiarClass.
    for (tVdMPArithClass c : {&kTestMPIFClass, &kTestMPECClass, &kTestMPFFClass, &kTestArithClass})
      UnregisterMPArithClass(c);
    mppk::UnregisterGetPKI();
    mppk::UnregisterGetPKI2();
    // Checked after the unregistering, so a provider that the registry had kept for itself would
    // count as a leak.
    EXPECT_EQ(tTestArith::gLive.load(), 0);
    EXPECT_EQ(tTestArith::gBlocks.load(), 0);
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------

TEST_F(OlderPK, NothingRegistered) {
  // Relies on the other tests of this fixture clearing their registrations in TearDown; a class
  // left behind by one of them would make this test fail.
  EXPECT_FALSE(IsMPIFRegistered());
  EXPECT_FALSE(IsMPECRegistered());
  EXPECT_FALSE(IsMPFFRegistered());
  EXPECT_FALSE(IsMPArithRegistered());
  EXPECT_EQ(CreateMPIF(), nullptr);
  EXPECT_EQ(CreateMPEC(), nullptr);
  EXPECT_EQ(CreateMPFF(), nullptr);
  EXPECT_EQ(CreateMPArith(), nullptr);
  // A nil class and a nil provider are accepted silently, so callers need not check before they
  // register, unregister or seed.
  RegisterMPArithClass(nullptr);  // nothing happens
  UnregisterMPArithClass(nullptr);
  SeedMPArith(nullptr);
  EXPECT_FALSE(IsMPArithRegistered());
}

TEST_F(OlderPK, ClassesAreFiledByTheirInterfaces) {
  RegisterMPArithClass(&kTestMPIFClass);  // declares iVdMPIF and iVdMPDLArith
  EXPECT_TRUE(IsMPIFRegistered());
  // The record of the RSA provider also lists the discrete-log interface, but a class takes just
  // one slot and the RSA interface decides first.
  EXPECT_FALSE(IsMPFFRegistered());
  RegisterMPArithClass(&kTestMPECClass);
  EXPECT_TRUE(IsMPECRegistered());
  RegisterMPArithClass(&kTestMPFFClass);
  EXPECT_TRUE(IsMPFFRegistered());
  RegisterMPArithClass(&kTestArithClass);
  EXPECT_TRUE(IsMPArithRegistered());

  IPtr<iVdMPIF> rsa = CreateMPIF();
  ASSERT_TRUE(rsa);
  // tTestMPIF has no ClassType of its own, so the object answers with the inherited record even
  // though it was made through kTestMPIFClass.
  EXPECT_STREQ(rsa->GetInstance()->ClassName(), "tTestArith");  // names come from the record
  EXPECT_EQ(rsa->GetInstance()->ClassType(), &kTestArithClass);
  IPtr<iVdMPEC> ec = CreateMPEC();
  ASSERT_TRUE(ec);
  IPtr<iVdMPFF> ff = CreateMPFF();
  ASSERT_TRUE(ff);
  IPtr<iBasicMPArith> plain = CreateMPArith();
  ASSERT_TRUE(plain);
  // One provider for each of the four factories. The references are dropped one by one below,
  // after which none may be left.
  EXPECT_EQ(tTestArith::gLive.load(), 4);
  // Each factory result is the caller's counted reference: two calls, two providers.
  EXPECT_NE(CreateMPArith().get(), plain.get());
  rsa.reset();
  ec.reset();
  ff.reset();
  plain.reset();
  EXPECT_EQ(tTestArith::gLive.load(), 0);

  // A later class replaces an earlier one; unregistering clears the slot whatever it holds.
  RegisterMPArithClass(&kSeededArithClass);
  // The seeded class reports a record of its own, which makes it possible to see here which of the
  // two registered classes made the object.
  EXPECT_EQ(CreateMPArith()->GetInstance()->ClassType(), &kSeededArithClass);
  // The slot holds the seeded class at this point, not the class named here, and is cleared
  // nevertheless.
  UnregisterMPArithClass(&kTestArithClass);
  EXPECT_FALSE(IsMPArithRegistered());
  UnregisterMPArithClass(&kTestMPIFClass);
  EXPECT_FALSE(IsMPIFRegistered());
  // Clearing the RSA and the plain slot leaves the others as they were.
  EXPECT_TRUE(IsMPECRegistered());
}

TEST_F(OlderPK, AnObjectThatDoesNotAnswerTheInterfaceIsNilAndFreed) {
  // Registering goes by the record alone and creates nothing, so the false claim is not noticed
  // until the factory asks the object for the interface.
  RegisterMPArithClass(&kLiarClass);
  EXPECT_TRUE(IsMPIFRegistered());
  EXPECT_EQ(CreateMPIF(), nullptr);
  // The factory has already created the object when the query fails. It must release it before it
  // answers nil, or the provider would be lost with no one holding it.
  EXPECT_EQ(tTestArith::gLive.load(), 0);
  UnregisterMPArithClass(&kLiarClass);
}

TEST_F(OlderPK, FactoriesSeedTheProvidersOwnGenerator) {
  // The factories take their seed from the library's random source, so without one the checks
  // below would have nothing to look at.
  ASSERT_TRUE(IsRawRandomAssigned());
  RegisterMPArithClass(&kSeededArithClass);
  IPtr<iBasicMPArith> a = CreateMPArith();
  ASSERT_TRUE(a);
  auto* rng = dynamic_cast<tTestMPRandom*>(a->GetInstance()->GetPRNG().get());
  ASSERT_NE(rng, nullptr);
  EXPECT_EQ(rng->fProvider, a->GetInstance());
  // Exactly one seeding per creation; the explicit SeedMPArith further down raises the count to 2.
  EXPECT_EQ(rng->fSeeds, 1);
  ASSERT_TRUE(rng->fSeed);
  EXPECT_EQ(rng->fSeed->GetKeyLen(), 20);
  // Holds on to the first seed, as the generator replaces its reference at the next seeding and
  // the octets would otherwise be gone before the comparison.
  IPtr<iSecretKey> first = rng->fSeed;
  SeedMPArith(a);
  EXPECT_EQ(rng->fSeeds, 2);
  // Two seeds of 20 random octets can be equal by chance, but only with probability 2^-160;
  // equality here means in practice that the same seed was used twice.
  EXPECT_NE(std::memcmp(first->GetKey(), rng->fSeed->GetKey(), 20), 0);
  // A provider without a generator of its own is left alone.
  RegisterMPArithClass(&kTestArithClass);
  IPtr<iBasicMPArith> b = CreateMPArith();
  ASSERT_TRUE(b);
  // Seeding must not install a generator. A provider that brings none still has none, and a direct
  // SeedMPArith on it does nothing.
  EXPECT_EQ(b->GetInstance()->GetPRNG(), nullptr);
  SeedMPArith(b);
}

namespace {
// An initialization that has to wait: it can run once an elliptic-curve provider is registered,
// and it counts its runs.
struct tWaiter : tInterfacedObject, iInitialization {
  bool CanInit() override { return IsMPECRegistered(); }
  UnicodeString GetIdentifier() override { return u"older-ec"; }
  void Init() override { ++fInits; }
  int fInits = 0;
};
}  // namespace

TEST_F(OlderPK, RegisteringRunsThePendingInitializations) {
  IPtr<tWaiter> w = NewIntf<tWaiter>();
  // The slot is still empty, so CanInit answers False and the entry stays pending instead of
  // running at once.
  RegisterInitialization(IPtr<iInitialization>(w.get()));
  EXPECT_EQ(w->fInits, 0);
  RegisterMPArithClass(&kTestMPECClass);
  // No one called the initialization directly; registering the class was enough to run it, and it
  // ran a single time.
  EXPECT_EQ(w->fInits, 1);
}

TEST_F(OlderPK, Hooks) {
  // The counted pointer is built before the temporary from NewIntf is destroyed, so the object
  // passes from one holder to the other without its count reaching zero.
  IPtr<IInterface> key(static_cast<IInterface*>(NewIntf<tOlderSignKey>().get()));
  EXPECT_TRUE(mppk::GetPKI(key).empty());
  EXPECT_TRUE(mppk::GetPKI2(key).empty());
  // Static, so that the hook can write to it without a capture, since a lambda without captures
  // converts to a plain function pointer.
  static IInterface* seen = nullptr;
  mppk::RegisterGetPKI([](const IPtr<IInterface>& k) { seen = k.get(); return OctetString{1, 2}; });
  mppk::RegisterGetPKI2([](const IPtr<IInterface>&) { return OctetString{3}; });
  EXPECT_EQ(mppk::GetPKI(key), (OctetString{1, 2}));
  // The hook receives the object that the caller passed in, and not a different interface of it.
  EXPECT_EQ(seen, key.get());
  EXPECT_EQ(mppk::GetPKI2(key), (OctetString{3}));
  // The newer module's hooks are its own.
  EXPECT_TRUE(vq::GetPKI(key).empty());
  // The two hooks are removed separately: the first falls back to the empty answer while the
  // second keeps working.
  mppk::UnregisterGetPKI();
  EXPECT_TRUE(mppk::GetPKI(key).empty());
  EXPECT_EQ(mppk::GetPKI2(key), (OctetString{3}));
}

TEST_F(OlderPK, KeyExchangeSettings) {
  IPtr<mppk::iKeyExchange> kx(static_cast<mppk::iKeyExchange*>(static_cast<tVdKeyExchange*>(tVdKeyExchange::Create())));
  // These are the values a caller gets without setting anything. A length of 0 means that no key
  // length has been chosen yet.
  EXPECT_EQ(kx->GetSecretKeyLen(), 0);
  EXPECT_EQ(kx->GetHashAlgorithm(), haSHA1);
  EXPECT_EQ(kx->GetKeyDerivation(), kdKDF1);
  EXPECT_EQ(kx->GetKDFParameter(), nullptr);
  EXPECT_EQ(kx->GetAlgorithmID(), "");
  kx->SetSecretKeyLen(32);
  kx->SetHashAlgorithm(haSHA256);
  kx->SetKeyDerivation(kdX9_42Concatenation);
  IPtr<iSecretKey> p(tSecretKey::CreateStr("abc", 3).get());
  kx->SetKDFParameter(p);
  kx->SetAlgorithmID("2.16.840.1.101.3.4.1.45");
  EXPECT_EQ(kx->GetSecretKeyLen(), 32);
  EXPECT_EQ(kx->GetHashAlgorithm(), haSHA256);
  EXPECT_EQ(kx->GetKeyDerivation(), kdX9_42Concatenation);
  // Compares the pointers: the object keeps the parameter it was given and makes no copy of it.
  EXPECT_EQ(kx->GetKDFParameter(), p);
  EXPECT_EQ(kx->GetAlgorithmID(), "2.16.840.1.101.3.4.1.45");
  auto* obj = dynamic_cast<tVdKeyExchange*>(kx.get());
  ASSERT_NE(obj, nullptr);
  // The cast to the class adds no reference, so kx is the single holder; a higher count here would
  // mean that Create had handed out one reference too many.
  EXPECT_EQ(obj->RefCount(), 1);
  EXPECT_TRUE(InheritsFrom(obj->ClassType(), &tObjectMapping::ClassRec));
}

TEST_F(OlderPK, ExternalKeyBaseIsNeutral) {
  tOwned<mppk::tExternalIFPrivateKey> k(mppk::tExternalIFPrivateKey::Create());
  MPI j;
  TBytes msg{1, 2, 3}, sig;
  // A value that no operation would produce here, so that the final check can show that the
  // failing calls left the length alone.
  Integer n = 7;
  bool ok = true;
  EXPECT_EQ(k->GetIdentifier(), u"");
  EXPECT_EQ(k->GetKeySize(), -1);
  // The base class answers False throughout, which tells a caller that the external key did not do
  // the work, and it leaves the output arguments as they were.
  EXPECT_FALSE(k->IFPrivateKeyOperation(nullptr, j));
  EXPECT_FALSE(k->SignMsg(msg, 0, 3, haSHA1, haSHA1, seEMSA3, sig, n));
  EXPECT_FALSE(k->SignDigest(msg, 0, 3, haSHA1, haSHA1, seEMSA3, false, sig, n));
  EXPECT_FALSE(k->IFESDecryption(msg, 0, 3, TBytes(), 0, 0, haSHA1, haSHA1, eeEME1, sig, ok));
  EXPECT_FALSE(k->Validate(nullptr));
  EXPECT_FALSE(k->ImportKey(nullptr, 0));
  EXPECT_TRUE(sig.empty());
  EXPECT_EQ(n, 7);
}

TEST_F(OlderPK, RSAWrapperSignsThroughTheKeysProvider) {
  RegisterMPArithClass(&kTestMPIFClass);
  IPtr<iVdMPIF> rsa = CreateMPIF();
  IPtr<iBasicMPArith> arith(static_cast<iBasicMPArith*>(rsa.get()));
  // The words are given most significant first: 0x8000 has its highest bit at position 16, and two
  // full words lie below it, so the modulus has 64 + 16 = 80 bits.
  MPI n = MakeInt(arith, {0x00008000, 0, 0});  // 80 bits: 10-octet signatures
  IPtr<mppk::iIFPrivateKey> key(New<tTestIFKey>(rsa, n));
  IPtr<tTestPublicKey> pub = NewIntf<tTestPublicKey>();
  IPtr<mppk::iMPPrivateKey> w = mppk::tMPPrivateKeyIF::Create(key, IPtr<vq::iMPPublicKey>(pub.get()));
  // The attributes come from the public key's older signing interface.
  EXPECT_EQ(w->GetAlgorithm(), "1.2.840.113549.1.1.1");
  EXPECT_EQ(w->GetSignatureDigestAlg(), haSHA256);
  // Encodings and mask digest can be read from the class but are not part of the private-key
  // interface, hence the cast.
  auto* obj = dynamic_cast<mppk::tMPPrivateKeyIF*>(w.get());
  EXPECT_EQ(obj->GetSignEncoding(), seEMSA4);
  EXPECT_EQ(obj->GetMGFHashAlgorithm(), haSHA384);
  EXPECT_EQ(obj->GetEncryptEncoding(), eeEME_PKCS1_v1_5);
  // Worked out from the modulus by the wrapper, before anything has been signed: (80 + 7) / 8 =
  // 10.
  EXPECT_EQ(w->GetSignatureLength(), 10);
  EXPECT_EQ(w->GetData().get(), static_cast<IInterface*>(static_cast<vq::iMPPublicKey*>(pub.get())));

  TBytes msg{0xA1, 0xA2, 0xA3, 0xA4};
  TBytes sign(16);
  // Signs msg[1..2] into the 13 octets that start at offset 3. The return value is the number of
  // octets written and not the size of the window.
  EXPECT_EQ(w->SignBuf(msg, 1, 2, sign, 3, 13), 10);
  // Offsets 0 to 2 lie before the window and must stay zero. Offsets 3 to 12 hold the signature,
  // made up of digest algorithm, encoding, the two message octets and six zeros, and the last
  // three octets are unused.
  const TBytes expect{0, 0, 0, uint8_t(haSHA256), uint8_t(seEMSA4), 0xA2, 0xA3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(sign, expect);
  EXPECT_EQ(w->SignBuf(msg, 0, 4, sign, 0, 9), -1);   // window too small
  EXPECT_EQ(w->SignBuf(msg, 0, 4, sign, 10, 10), -1);  // beyond the array
  // The window would end at 3 + 4 = 7 in a message of 4 octets. The wrapper checks both arrays
  // itself and answers -1 instead of raising.
  EXPECT_EQ(w->SignBuf(msg, 3, 4, sign, 0, 16), -1);   // message window outside
  // haDefault stands for the stored digest algorithm.
  EXPECT_EQ(w->SignDig(msg, 0, 4, sign, 0, 16, haDefault), 10);
  EXPECT_EQ(sign[0], uint8_t(haSHA256));
  // An algorithm named in the call applies to that call; the stored one is what the clone reports
  // further down.
  EXPECT_EQ(w->SignDig(msg, 0, 4, sign, 0, 16, haSHA512), 10);
  EXPECT_EQ(sign[0], uint8_t(haSHA512));

  // TLS is switched on, never off.
  EXPECT_FALSE(w->GetTLS());
  w->SetTLS(true);
  w->SetTLS(false);
  EXPECT_TRUE(w->GetTLS());
  // In TLS mode the stored encoding no longer counts: the provider is asked for seEMSA_TLS
  // although the wrapper was created with seEMSA4.
  EXPECT_EQ(w->SignBuf(msg, 0, 1, sign, 0, 16), 10);
  EXPECT_EQ(sign[1], uint8_t(seEMSA_TLS));

  // The clone has a key of its own with the same values and carries the settings.
  IPtr<mppk::iMPPrivateKey> c = w->Clone();
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->GetTLS());
  EXPECT_EQ(c->GetSignatureDigestAlg(), haSHA256);
  // The key behind the wrapper is not visible through the interface, so the class is needed to
  // compare the two keys.
  auto* cobj = dynamic_cast<mppk::tMPPrivateKeyIF*>(c.get());
  EXPECT_NE(cobj->GetKey().get(), key.get());
  EXPECT_EQ(cobj->GetKey()->GetN()->CmpOffset(n, 0), 0);
  // The public key is shared between wrapper and clone, while the private key is copied.
  EXPECT_EQ(c->GetData(), w->GetData());

  // The key transport answers True only for exactly the expected length.
  tTestMPIF::gDecrypted = TBytes{7, 8, 9};
  TBytes out(5);
  // The answer has three octets and three are expected, so they are copied to offsets 1 to 3 and
  // the octets on both sides stay as they were.
  EXPECT_TRUE(w->DecryptKeyTransport(msg, 0, 4, out, 1, 3));
  EXPECT_EQ(out, (TBytes{0, 7, 8, 9, 0}));
  // The decryption succeeds, but its three octets do not match the two expected. The wrapper must
  // refuse and not cut the key short.
  EXPECT_FALSE(w->DecryptKeyTransport(msg, 0, 4, out, 0, 2));
  EXPECT_FALSE(w->DecryptKeyTransport(msg, 0, 4, out, 3, 3));  // beyond the array
  tTestMPIF::gDecryptOK = false;
  // The octets would fit, but the provider reports failure; the result counts before the length
  // does.
  EXPECT_FALSE(w->DecryptKeyTransport(msg, 0, 4, out, 1, 3));
  // Restores the static answers, as the fixture does not reset them and other tests share them.
  tTestMPIF::gDecryptOK = true;
  tTestMPIF::gDecrypted = TBytes();
  // An RSA key can take part in key transport but not in key agreement, so this is False whatever
  // the arguments are.
  EXPECT_FALSE(w->DecryptKeyAgreement(nullptr, out, 0, 1));

  // The hooks see the RSA key.
  static IInterface* seen = nullptr;
  mppk::RegisterGetPKI([](const IPtr<IInterface>& k) { seen = k.get(); return OctetString{9}; });
  EXPECT_EQ(w->GetPKI(), (OctetString{9}));
  EXPECT_EQ(seen, static_cast<IInterface*>(key.get()));
  // No second hook is registered, so the answer is empty; the first hook must not be used in its
  // place.
  EXPECT_TRUE(w->GetPKI2().empty());

  // SetData takes only older public keys.
  EXPECT_THROW(w->SetData(IPtr<IInterface>(static_cast<IInterface*>(key.get()))), EIntfCastError);
  // Nil is accepted and takes the public key away, in contrast to an object of the wrong kind,
  // which raises.
  w->SetData(nullptr);
  EXPECT_EQ(w->GetData(), nullptr);
}

TEST_F(OlderPK, DLWrapper) {
  IPtr<tTestDLProvider> prov = NewIntf<tTestDLProvider>();
  IPtr<iDSIDLArith> pool(static_cast<iDSIDLArith*>(prov.get()));
  IPtr<vq::iDiscreteLogField> params(New<tTestParams>(Bits(160)));
  IPtr<tTestDLKey> key(New<tTestDLKey>(pool, params));
  // The low octet of the secret comes back as the third octet of a signature, which shows that the
  // wrapper signs with this key.
  key->SetS(Int(0x5A));
  key->SetSignScheme(dlssaNR);
  IPtr<tTestPublicKey> pub = NewIntf<tTestPublicKey>();
  IPtr<mppk::iMPKAPrivateKey> w =
      mppk::tMPPrivateKeyDL::Create(IPtr<mppk::iDLPrivateKey>(key.get()), IPtr<vq::iMPPublicKey>(pub.get()));
  // DER flag and digest from the public key's signing interface.
  EXPECT_TRUE(w->GetDEREncodeSignature());
  EXPECT_EQ(w->GetSignatureDigestAlg(), haSHA256);
  // The order has 160 bits, which is 20 octets. In DER an integer may need a leading zero octet,
  // giving 21, plus 2 for tag and length; two of these and the 2 octets of the sequence header
  // make 48, the longest case.
  EXPECT_EQ(w->GetSignatureLength(), 48);  // 2 + 2 × (2 + 21)
  w->SetDEREncodeSignature(false);
  // Without DER the two numbers stand side by side at a fixed width: 2 × 20 = 40.
  EXPECT_EQ(w->GetSignatureLength(), 40);
  EXPECT_EQ(w->GetSystemParams(), params);

  TBytes msg{1, 2, 3}, sign(8);
  // The length returned is the one the provider reports and not the 40 from GetSignatureLength,
  // which is the room a caller should provide.
  EXPECT_EQ(w->SignBuf(msg, 0, 3, sign, 2, 6), 3);
  // The signature starts at offset 2 with the stored digest algorithm, then 0 for the DER flag
  // switched off above, then the octet of the secret.
  EXPECT_EQ(sign, (TBytes{0, 0, uint8_t(haSHA256), 0, 0x5A, 0, 0, 0}));
  EXPECT_EQ(w->SignDig(msg, 0, 3, sign, 0, 8, haSHA384), 3);
  EXPECT_EQ(sign[0], uint8_t(haSHA384));
  EXPECT_EQ(w->SignDig(msg, 0, 3, sign, 0, 8, haDefault), 3);
  EXPECT_EQ(sign[0], uint8_t(haSHA256));
  // The window would end at 2 + 3 = 5 in a message of 3 octets.
  EXPECT_EQ(w->SignBuf(msg, 2, 3, sign, 0, 8), -1);  // window outside the message

  // TLS forces the cofactor and no key derivation.
  w->SetKDF(kdKDF2);
  // A value opposite to what TLS forces, so the getter has to show the difference between the
  // stored setting and the one in effect.
  w->SetCoFactor(false);
  w->SetKAHashAlg(haSHA512);
  IPtr<iSecretKey> p(tSecretKey::CreateStr("P", 1).get());
  w->SetP(p);
  EXPECT_EQ(w->GetKDF(), kdKDF2);
  w->SetTLS(true);
  EXPECT_TRUE(w->GetCoFactor());
  EXPECT_EQ(w->GetKDF(), kdNone);
  // TLS covers the stored settings without overwriting them, so switching it off brings the False
  // set earlier back into view.
  w->SetTLS(false);
  EXPECT_FALSE(w->GetCoFactor());

  // The clone copies the key's values and every setting (the settings are not reset).
  w->SetTLS(true);
  IPtr<mppk::iMPPrivateKey> c = w->Clone();
  ASSERT_TRUE(c);
  // Clone is declared to return the general private-key interface, so the key-agreement settings
  // must be asked for separately.
  IPtr<mppk::iMPKAPrivateKey> ck = Supports<mppk::iMPKAPrivateKey>(c);
  ASSERT_TRUE(ck);
  EXPECT_TRUE(ck->GetTLS());
  w->SetTLS(false);
  // With TLS on, the clone would report kdNone; only after it is switched off can one see that the
  // stored derivation was copied too.
  ck->SetTLS(false);
  EXPECT_EQ(ck->GetKDF(), kdKDF2);
  EXPECT_EQ(ck->GetKAHashAlg(), haSHA512);
  // The same object: the parameter is shared by wrapper and clone and not copied.
  EXPECT_EQ(ck->GetP(), p);
  EXPECT_FALSE(ck->GetDEREncodeSignature());
  EXPECT_EQ(ck->GetSignatureDigestAlg(), haSHA256);
  auto* cobj = dynamic_cast<mppk::tMPPrivateKeyDL*>(c.get());
  IPtr<tTestDLKey> cKey(dynamic_cast<tTestDLKey*>(cobj->GetKey().get()));
  ASSERT_TRUE(cKey);
  EXPECT_NE(cKey.get(), key.get());
  // The provider's NewPrivateKey sets neither secret nor scheme, so both values must have been
  // carried over by Clone.
  EXPECT_EQ(cKey->GetS()->GetData(0), 0x5Au);
  EXPECT_EQ(cKey->GetSignScheme(), dlssaNR);
  // The group parameters are the same object in both keys.
  EXPECT_EQ(cKey->GetParams(), params);

  IPtr<mppk::iDLPublicKey> dp;
  // True although the test key hands back nil: the answer tells that the wrapper has a key to ask,
  // not that dp was filled.
  EXPECT_TRUE(w->DLPublicKey(dp));
  // The DL wrapper hands nil to the hooks.
  static bool called = false;
  // Starts with a value that is not nil and is not dereferenced, so the check below can tell a nil
  // passed to the hook from a variable that was left alone.
  static IInterface* seen = reinterpret_cast<IInterface*>(1);
  mppk::RegisterGetPKI([](const IPtr<IInterface>& k) { called = true; seen = k.get(); return OctetString{}; });
  w->GetPKI();
  EXPECT_TRUE(called);
  EXPECT_EQ(seen, nullptr);

  // Without a key: nothing to sign, no public key.
  IPtr<mppk::iMPKAPrivateKey> empty = mppk::tMPPrivateKeyDL::Create(nullptr, nullptr);
  // A wrapper without a key answers with neutral values of each kind, namely False, -1, 0 or nil,
  // and raises nothing.
  EXPECT_FALSE(empty->DLPublicKey(dp));
  EXPECT_EQ(empty->SignBuf(msg, 0, 3, sign, 0, 8), -1);
  EXPECT_EQ(empty->GetSignatureLength(), 0);
  EXPECT_EQ(empty->Clone(), nullptr);
  EXPECT_FALSE(empty->DecryptKeyAgreement(nullptr, sign, 0, 1));
}

TEST_F(OlderPK, AbstractWrapperBase) {
  // Overrides nothing, so the calls below show which operations the base leaves to its derived
  // classes and which it answers itself.
  struct tBare : mppk::tAbstractMPPrivateKey {
    tBare() : tAbstractMPPrivateKey(nullptr) {}
  };
  IPtr<mppk::iMPPrivateKey> b(New<tBare>());
  TBytes x(4);
  // Cloning, TLS and signing depend on the kind of key, so the base raises for them.
  EXPECT_THROW(b->Clone(), EAbstractError);
  EXPECT_THROW(b->GetTLS(), EAbstractError);
  EXPECT_THROW(b->SetTLS(true), EAbstractError);
  EXPECT_THROW(b->SignBuf(x, 0, 1, x, 0, 4), EAbstractError);
  EXPECT_THROW(b->SignDig(x, 0, 1, x, 0, 4, haSHA1), EAbstractError);
  EXPECT_THROW(b->GetSignatureLength(), EAbstractError);
  // Both key decryptions have a default answer instead: a derived class that supports just one of
  // them need not override the other.
  EXPECT_FALSE(b->DecryptKeyAgreement(nullptr, x, 0, 1));
  EXPECT_FALSE(b->DecryptKeyTransport(x, 0, 1, x, 0, 1));
  // Without a public key there is no algorithm to report, and the digest algorithm falls back to
  // SHA-1.
  EXPECT_EQ(b->GetAlgorithm(), "");
  EXPECT_EQ(b->GetSignatureDigestAlg(), haSHA1);
}

// ---------------------------------------------------------------------------------------
// Shared GUIDs with different layouts

TEST(SharedGUIDs, EachObjectAnswersOnlyTheDeclarationItImplements) {
  // The test makes sense only while these pairs share a GUID, so the compiler checks it. One line
  // compares with vq::iSignKey, which makes a third declaration under the same value.
  static_assert(mppk::iSignKeyIF::IID == vq::iSignKeyIF::IID);
  static_assert(mppk::iSignKeyIF::IID == vq::iSignKey::IID);
  static_assert(mppk::iSignPublicKeyIF::IID == vq::iSignPublicKeyIF::IID);
  static_assert(mppk::iSignPrivateKeyIF::IID == vq::iSignPrivateKeyIF::IID);
  static_assert(iVdMPEC::IID == iDSIEC::IID);
  // The library keeps track of the GUIDs that stand for more than one layout. One that belongs to
  // a single declaration, such as that of iVdMPIF, must not be among them.
  EXPECT_TRUE(IsSharedInterfaceID(vq::iSignKeyIF::IID));
  EXPECT_TRUE(IsSharedInterfaceID(iDSIEC::IID));
  EXPECT_FALSE(IsSharedInterfaceID(iVdMPIF::IID));

  IPtr<tOlderSignKey> older = NewIntf<tOlderSignKey>();
  IPtr<tNewerSignKey> newer = NewIntf<tNewerSignKey>();
  IInterface* o = static_cast<mppk::iSignKeyIF*>(older.get());
  IInterface* n = static_cast<vq::iSignKeyIF*>(newer.get());
  const TGUID g = vq::iSignKeyIF::IID;  // held as data
  // By GUID: each answers with its own declaration's table.
  EXPECT_EQ(RawQuery(o, g), static_cast<void*>(static_cast<mppk::iSignKeyIF*>(older.get())));
  // A query by value succeeds on both objects, but each hands out its own layout, so the caller
  // must know which kind of object it holds before it casts the pointer.
  EXPECT_EQ(RawQuery(n, g), static_cast<void*>(static_cast<vq::iSignKeyIF*>(newer.get())));
  // By declaration: a caller of one never receives the other.
  EXPECT_TRUE(Supports<mppk::iSignKeyIF>(o));
  // The GUID is the same and the object is there, yet the answer is nil, because the declaration
  // asked for is part of the question. Handing out the other table would lead to calls into the
  // wrong operations.
  EXPECT_EQ(Supports<vq::iSignKeyIF>(o), nullptr);
  EXPECT_TRUE(Supports<vq::iSignKeyIF>(n));
  EXPECT_EQ(Supports<mppk::iSignKeyIF>(n), nullptr);
  // After granted and refused queries alike the test's own reference is the only one left, so
  // neither path leaks a reference.
  EXPECT_EQ(older->RefCount(), 1);
  EXPECT_EQ(newer->RefCount(), 1);

  IPtr<tOlderSignPrivateKey> op = NewIntf<tOlderSignPrivateKey>();
  IInterface* opi = static_cast<mppk::iSignPrivateKeyIF*>(op.get());
  EXPECT_EQ(RawQuery(opi, mppk::iSignPrivateKeyIF::IID), static_cast<void*>(static_cast<mppk::iSignPrivateKeyIF*>(op.get())));
  EXPECT_EQ(Supports<vq::iSignPrivateKeyIF>(opi), nullptr);
  EXPECT_TRUE(Supports<mppk::iSignPrivateKeyIF>(opi));

  // This class implements the newer public-key interface but the older signing one, so the check
  // covers an object that mixes both generations.
  IPtr<tTestPublicKey> pub = NewIntf<tTestPublicKey>();
  IInterface* pubi = static_cast<vq::iMPPublicKey*>(pub.get());
  EXPECT_EQ(RawQuery(pubi, mppk::iSignPublicKeyIF::IID), static_cast<void*>(static_cast<mppk::iSignPublicKeyIF*>(pub.get())));
  EXPECT_EQ(Supports<vq::iSignPublicKeyIF>(pubi), nullptr);

  // The older elliptic-curve provider and the newer one.
  IPtr<iVdMPEC> oec(static_cast<iVdMPEC*>(static_cast<tTestMPEC*>(tTestMPEC::CreateDefault())));
  IPtr<tStubEC> nec = NewIntf<tStubEC>();
  IInterface* oeci = static_cast<iVdMPEC*>(oec.get());
  IInterface* neci = static_cast<iDSIEC*>(nec.get());
  // Asked with the GUID of the newer interface, the older provider still answers with its own
  // table.
  EXPECT_EQ(RawQuery(oeci, iDSIEC::IID), static_cast<void*>(oec.get()));
  EXPECT_EQ(RawQuery(neci, iDSIEC::IID), static_cast<void*>(static_cast<iDSIEC*>(nec.get())));
  // The same query by declaration keeps the providers apart, and the next line shows it in the
  // other direction.
  EXPECT_EQ(Supports<iDSIEC>(oeci), nullptr);
  EXPECT_EQ(Supports<iVdMPEC>(neci), nullptr);
  EXPECT_TRUE(Supports<iVdMPEC>(oeci));
  EXPECT_TRUE(Supports<iDSIEC>(neci));
  // The newer registry refuses the older provider (it answers none of the newer kinds).
  EXPECT_THROW(RegisterDSIArith(IPtr<IInterface>(oeci)), Exception);
}

namespace {
// Implements both declarations of one GUID: the GUID alone cannot say which is meant.
struct tBoth : tOlderSignKey, vq::iSignKeyIF {
  // The salt length exists in the newer declaration alone, so the older base class has nothing to
  // offer for it.
  Cardinal GetSaltLen() override { return 0; }
  void SetSaltLen(Cardinal) override {}
  // This and the following overrides are needed although tOlderSignKey has the same functions: a
  // function inherited from one base does not implement the separate pure virtual of another.
  // Declared here, each serves both interfaces.
  tHashAlgorithm GetMGFHashAlg() override { return haSHA1; }
  void SetMGFHashAlg(tHashAlgorithm) override {}
  tSignEncoding GetSignEncoding() override { return seEMSA3; }
  void SetSignEncoding(tSignEncoding) override {}
  tEncryptEncoding GetEncryptEncoding() override { return eeEME1; }
  void SetEncryptEncoding(tEncryptEncoding) override {}
};
}  // namespace

TEST(SharedGUIDs, AnObjectImplementingBothIsRefusedByGUIDButFoundByDeclaration) {
  IPtr<mppk::iSignKeyIF> both(New<tBoth>());
  IInterface* i = static_cast<mppk::iSignKeyIF*>(both.get());
  // Not nil at the start, so the check after the refusal shows that QueryInterface clears the
  // output pointer.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(i->QueryInterface(vq::iSignKeyIF::IID, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  // Asking by declaration leaves no doubt about the layout, so the same object can serve both
  // kinds of caller.
  EXPECT_TRUE(Supports<vq::iSignKeyIF>(i));
  EXPECT_TRUE(Supports<mppk::iSignKeyIF>(i));
}

TEST_F(OlderPK, RSAWrapperWithoutAKeyOrProvider) {
  IPtr<mppk::iMPPrivateKey> w = mppk::tMPPrivateKeyIF::Create(nullptr, nullptr);
  TBytes msg{1, 2}, sign(8), key(4);
  EXPECT_EQ(w->GetAlgorithm(), "");
  EXPECT_EQ(w->GetSignatureLength(), 0);
  // No key means no signature: -1 for message and digest alike, with nothing raised.
  EXPECT_EQ(w->SignBuf(msg, 0, 2, sign, 0, 8), -1);
  EXPECT_EQ(w->SignDig(msg, 0, 2, sign, 0, 8, haDefault), -1);
  EXPECT_FALSE(w->DecryptKeyTransport(msg, 0, 2, key, 0, 4));
  EXPECT_EQ(w->Clone(), nullptr);
  // The hook is not registered in this test, so the empty answer comes from there.
  EXPECT_TRUE(w->GetPKI().empty());
  // A key whose provider is gone.
  IPtr<mppk::iIFPrivateKey> orphan(New<tTestIFKey>(nullptr, nullptr));
  // The key exists here but its GetPool answers nil, so the wrapper has to check the provider as
  // well as the key before it signs or clones.
  IPtr<mppk::iMPPrivateKey> v = mppk::tMPPrivateKeyIF::Create(orphan, nullptr);
  EXPECT_EQ(v->SignBuf(msg, 0, 2, sign, 0, 8), -1);
  EXPECT_EQ(v->Clone(), nullptr);
}

// ---------------------------------------------------------------------------------------
// Interfaces without an implementer in the library: an application's class implements
// each, and every operation reaches its own override in declaration order.

namespace {
// One class serves the whole chain of prime parameters: the last interface can also be queried as
// iStandardPrimeParams, so the three macros together cover every operation.
struct tRecStrongPrime : tInterfacedObject, iStrongPrimeParams, tCallLog {
  VQTEST_REC_IPRIMEGENPARAMS
  VQTEST_REC_ISTANDARDPRIMEPARAMS
  VQTEST_REC_ISTRONGPRIMEPARAMS
};
// The sub-group and the DSA interface have seed operations in common, and one override answers for
// both. The log would then show the sub-group's positions, so this class is not used to check the
// order of IDSAParams.
struct tRecSubGroup : tInterfacedObject, ISubGroupParams, IDSAParams, iMaurerParams, tCallLog {
  VQTEST_REC_IPRIMEGENPARAMS
  VQTEST_REC_ISUBGROUPPARAMS
  // The seed operations of the DSA parameters are the sub-group's ones here.
  Integer GetCounter() override { return fCounter; }
  // The counter and the H operations are written out by hand and do not log; they are there so
  // that the class is complete.
  void SetCounter(Integer aValue) override { fCounter = aValue; }
  MPI GetH() override { return {}; }
  void SetH(const MPI&) override {}
  VQTEST_REC_IMAURERPARAMS
  Integer fCounter = 0;
};
// Implements the DSA parameters without the sub-group ones, so its seed operations can log the
// positions they have in IDSAParams.
struct tRecDSA : tInterfacedObject, IDSAParams, tCallLog {
  VQTEST_REC_IPRIMEGENPARAMS
  VQTEST_REC_IDSAPARAMS
};
// Three unrelated interfaces share one object and one log.
struct tRecStore : tInterfacedObject, mppk::iKeyAndCertStore, iMPKeyList, iPKPublicKeyInfo, tCallLog {
  VQTEST_REC_IKEYANDCERTSTORE
  VQTEST_REC_IMPKEYLIST
  VQTEST_REC_IPKPUBLICKEYINFO
};
}  // namespace

TEST(OlderDeclarations, EveryOperationReachesItsOverrideInOrder) {
  IPtr<tRecStrongPrime> strong = NewIntf<tRecStrongPrime>();
  IPtr<tRecSubGroup> sub = NewIntf<tRecSubGroup>();
  IPtr<tRecDSA> dsa = NewIntf<tRecDSA>();
  IPtr<tRecStore> store = NewIntf<tRecStore>();
  IPtr<tTestPublicKey> pub = NewIntf<tTestPublicKey>();
  // CreateDefault returns the abstract provider type, so the pointer goes down to the concrete
  // class first and from there to the interface.
  IPtr<iVdMPFF> ff(static_cast<iVdMPFF*>(static_cast<tTestMPFF*>(tTestMPFF::CreateDefault())));
  // A reference into the provider, valid for as long as ff holds it. The other objects are their
  // own logs, but ff is known only by its interface.
  tCallLog& ffLog = *static_cast<tTestMPFF*>(ff->GetInstance());
  struct tCase {
    const char* Name;
    int Own;  // the operations the interface adds to its parent
    // Runs the check for one interface: it returns the logged positions and puts the number of
    // calls into its argument. Hiding the interface type behind a function lets one table hold
    // them all.
    std::function<std::vector<int>(int&)> Run;
  };
  // The numbers count what an interface adds to its parent, so iStandardPrimeParams is listed with
  // 8 and its parent's 5 are checked in a line of their own. A new operation needs a new number
  // here and a matching override in the macro.
  const tCase cases[] = {
      {"iPrimeGenParams", 5, [&](int& n) { return Positions<iPrimeGenParams>(*strong, strong.get(), n); }},
      {"iStandardPrimeParams", 8, [&](int& n) { return Positions<iStandardPrimeParams>(*strong, strong.get(), n); }},
      {"iStrongPrimeParams", 6, [&](int& n) { return Positions<iStrongPrimeParams>(*strong, strong.get(), n); }},
      {"ISubGroupParams", 10, [&](int& n) { return Positions<ISubGroupParams>(*sub, sub.get(), n); }},
      {"IDSAParams", 6, [&](int& n) { return Positions<IDSAParams>(*dsa, dsa.get(), n); }},
      {"iMaurerParams", 2, [&](int& n) { return Positions<iMaurerParams>(*sub, sub.get(), n); }},
      {"iKeyAndCertStore", 4, [&](int& n) { return Positions<mppk::iKeyAndCertStore>(*store, store.get(), n); }},
      {"iMPKeyList", 5, [&](int& n) { return Positions<iMPKeyList>(*store, store.get(), n); }},
      {"iPKPublicKeyInfo", 2, [&](int& n) { return Positions<iPKPublicKeyInfo>(*store, store.get(), n); }},
      {"iMPPublicKey", 4, [&](int& n) { return Positions<vq::iMPPublicKey>(*pub, pub.get(), n); }},
      {"iVdMPDLArith", 37, [&](int& n) { return Positions<iVdMPDLArith>(ffLog, ff.get(), n); }},
  };
  for (const tCase& c : cases) {
    int n = 0;
    // The expected list runs upwards from 0, so two overrides that were exchanged fail here even
    // when the number of calls is right.
    EXPECT_EQ(c.Run(n), Upto(c.Own)) << c.Name;
    EXPECT_EQ(n, c.Own) << c.Name;
  }
  // The query by GUID finds the interfaces that have one.
  IInterface* si = static_cast<iStrongPrimeParams*>(strong.get());
  // The object is held through the derived interface, and the query must also find the one it
  // extends.
  EXPECT_TRUE(Supports<iStandardPrimeParams>(si));
  EXPECT_EQ(Supports<ISubGroupParams>(si), nullptr);
  IInterface* sti = static_cast<mppk::iKeyAndCertStore*>(store.get());
  EXPECT_EQ(RawQuery(sti, mppk::iKeyAndCertStore::IID),
            static_cast<void*>(static_cast<mppk::iKeyAndCertStore*>(store.get())));
  // Here the older and the newer declaration have different GUIDs, so an ordinary query is enough
  // to tell them apart, and the older object answers nil to the newer one.
  EXPECT_NE(mppk::iKeyAndCertStore::IID, vq::iKeyAndCertStore::IID);
  EXPECT_EQ(Supports<vq::iKeyAndCertStore>(sti), nullptr);
}

// The registry's providers answer the discrete-log operations through the interface the
// factory hands out.
TEST_F(OlderPK, FactoriesHandOutTheDiscreteLogTable) {
  RegisterMPArithClass(&kTestMPECClass);
  RegisterMPArithClass(&kTestMPFFClass);
  IPtr<iVdMPEC> ec = CreateMPEC();
  IPtr<iVdMPFF> ff = CreateMPFF();
  ASSERT_TRUE(ec);
  ASSERT_TRUE(ff);
  // Both provider interfaces extend the discrete-log one, so the same loop can check the two
  // tables. The pointers are not counted; ec and ff keep the objects alive.
  for (iVdMPDLArith* dl : {static_cast<iVdMPDLArith*>(ec.get()), static_cast<iVdMPDLArith*>(ff.get())}) {
    // Goes from the interface to the object and across to its log. The cast yields nil if the
    // factory had made some other provider class, which the next line catches.
    tCallLog* log = dynamic_cast<tCallLog*>(dl->GetInstance());
    ASSERT_NE(log, nullptr);
    int n = 0;
    EXPECT_EQ(Positions<iVdMPDLArith>(*log, dl, n), Upto(37));
  }
}

// Signatures made through the RSA wrapper over an older key whose provider signs with the
// library's RSA engine; the newer engine verifies them.
TEST_F(OlderPK, RSAWrapperSignaturesVerifyWithTheNewerEngine) {
  RegisterMPArithClass(&kTestMPIFClass);
  IPtr<iVdMPIF> rsa = CreateMPIF();
  IPtr<iBasicMPArith> arith(static_cast<iBasicMPArith*>(rsa.get()));
  IPtr<vq::iIFPrivateKey> priv;
  IPtr<vq::iIFPublicKey> pub;
  // The newer engine makes a real 1024-bit key pair: the private half becomes the twin of the
  // older key, and the public half verifies at the end.
  MustGetDSIIF()->RSAKeys(1024, 1, {}, priv, pub, nullptr);
  // The older key's modulus, word by word from the newer key's octets.
  IPtr<iDSIntegerConv> conv;
  priv->GetN()->AsIntegerConv(conv);
  const TBytes nOctets = conv->ToBase256_0();
  // Rounded up to whole words: a 1024-bit modulus has 128 octets and needs (128 + 3) / 4 = 32
  // words.
  const Cardinal words = Cardinal((nOctets.Length() + 3) / 4);
  MPI n;
  arith->NewInteger(n, words, true);
  const size_t len = size_t(nOctets.Length());
  for (size_t i = 0; i < len; ++i) {
    // The octets come most significant first while SetData counts words from the least
    // significant. For 128 octets the last one goes to word 0 with shift 0, and the first, 127
    // from the low end, goes to word 31 with shift 24.
    const size_t fromLow = len - 1 - i;
    const Cardinal w = Cardinal(fromLow / 4);
    // Each word is put together from four octets by OR, so the words must be zero when the loop
    // starts.
    n->SetData(w, n->GetData(w) | (Cardinal(nOctets[i]) << (8 * (fromLow % 4))));
  }
  n->SetSign(1);
  // The plain pointer is there to set the twin, which the interface cannot reach; the counted
  // reference taken below then owns the key.
  auto* older = New<tTestIFKey>(rsa, n);
  older->fNewer = priv;
  IPtr<mppk::iIFPrivateKey> key(older);

  const TBytes msg{'o', 'l', 'd', 'e', 'r', ' ', 'k', 'e', 'y', 's'};
  struct tCase { tSignEncoding Enc; tHashAlgorithm Hash, MGF; };
  // Two of the cases use a mask digest that differs from the signature digest, so a signature made
  // with the two exchanged would not verify.
  const tCase cases[] = {{seEMSA3, haSHA256, haSHA256}, {seEMSA3, haSHA1, haSHA1}, {seEMSA4, haSHA256, haSHA384},
                         {seEMSA4, haSHA384, haSHA256}};
  for (const tCase& c : cases) {
    SCOPED_TRACE(int(c.Enc) * 100 + int(c.Hash));
    // A new public key for each case, because the wrapper takes its settings from it when it is
    // created.
    IPtr<tTestPublicKey> opub = NewIntf<tTestPublicKey>();
    opub->fEnc = c.Enc, opub->fHash = c.Hash, opub->fMGF = c.MGF;
    IPtr<mppk::iMPPrivateKey> w = mppk::tMPPrivateKeyIF::Create(key, IPtr<vq::iMPPublicKey>(opub.get()));
    ASSERT_EQ(w->GetSignatureLength(), 128);
    // Must agree with the salt length that SignWithEngine chooses, or the PSS signatures would not
    // verify: 32 octets for SHA-256, 48 for SHA-384.
    const Cardinal salt = c.Enc == seEMSA4 ? Cardinal(FindHashClass(c.Hash)->DigestSize) : 0;
    // A message window, placed at an offset of the caller's array.
    TBytes sign(140);
    // Signs msg[2..7] into the 130 octets from offset 5. That is two more than needed, and the
    // result is still the 128 octets of the signature.
    ASSERT_EQ(w->SignBuf(msg, 2, 6, sign, 5, 130), 128);
    TBytes s(sign.data() + 5, 128), window(msg.data() + 2, 6);
    EXPECT_TRUE(MustGetDSIIF()->SSASignatureVerification(pub, window, s, c.Hash, c.MGF, salt, c.Enc));
    // One changed bit must be enough to make the signature invalid; without this check a
    // verification that accepts anything would pass.
    s[20] ^= 1;
    EXPECT_FALSE(MustGetDSIIF()->SSASignatureVerification(pub, window, s, c.Hash, c.MGF, salt, c.Enc));
    // The signature is taken afresh from sign, without the changed bit, but is checked against the
    // whole message. It covers the window alone, so this must fail.
    EXPECT_FALSE(MustGetDSIIF()->SSASignatureVerification(pub, msg, TBytes(sign.data() + 5, 128), c.Hash, c.MGF,
                                                          salt, c.Enc));
    // A digest, the stored digest algorithm standing for haDefault.
    TBytes digest(size_t(FindHashClass(c.Hash)->DigestSize));
    {
      // Computes the digest with the library's own hash. SetUp has to come first, and Done writes
      // the result, for which the array above has exactly the right size.
      tOwned<tHash> h(CreateHash(FindHashClass(c.Hash), false));
      h->SetUp();
      h->HashData(msg.data(), int64_t(msg.Length()));
      h->Done(digest.data());
    }
    TBytes ds(128);
    ASSERT_EQ(w->SignDig(digest, 0, Integer(digest.Length()), ds, 0, 128, haDefault), 128);
    // The False at the end says that the input is already a digest. The next line verifies the
    // same signature from the message, which shows that SignDig did not hash the digest a second
    // time.
    EXPECT_TRUE(MustGetDSIIF()->SSASignatureVerification(pub, digest, ds, c.Hash, c.MGF, salt, c.Enc, false));
    EXPECT_TRUE(MustGetDSIIF()->SSASignatureVerification(pub, msg, ds, c.Hash, c.MGF, salt, c.Enc));
    // The clone signs with the same key.
    TBytes cs(128);
    // The temporary clone signs through a key made by NewPrivateKeyFrom. The signature verifies
    // only because that key took over the newer twin.
    ASSERT_EQ(w->Clone()->SignBuf(msg, 0, Integer(msg.Length()), cs, 0, 128), 128);
    EXPECT_TRUE(MustGetDSIIF()->SSASignatureVerification(pub, msg, cs, c.Hash, c.MGF, salt, c.Enc));
  }
  // In TLS mode the wrapper signs the 36-octet MD5 and SHA-1 block as it is.
  IPtr<tTestPublicKey> opub = NewIntf<tTestPublicKey>();
  // The stored encoding is deliberately another one, as TLS mode has to override it; the
  // verification below asks for seEMSA_TLS.
  opub->fEnc = seEMSA3;
  IPtr<mppk::iMPPrivateKey> w = mppk::tMPPrivateKeyIF::Create(key, IPtr<vq::iMPPublicKey>(opub.get()));
  w->SetTLS(true);
  // 36 octets are an MD5 digest of 16 followed by a SHA-1 digest of 20. Here they hold a simple
  // pattern, since the signature covers them whatever their origin.
  TBytes block(36), ts(128);
  for (size_t i = 0; i < 36; ++i) block[i] = uint8_t(3 * i + 1);
  ASSERT_EQ(w->SignDig(block, 0, 36, ts, 0, 128, haDefault), 128);
  // Verified as a finished block, with no salt. The block has the length of neither digest alone,
  // so it shows that the wrapper passes the input on without tying it to the stored algorithm.
  EXPECT_TRUE(MustGetDSIIF()->SSASignatureVerification(pub, block, ts, haSHA256, haSHA256, 0, seEMSA_TLS, false));
  // Changes the signed data instead of the signature, so the check also covers the very first
  // octet of the block.
  block[0] ^= 1;
  EXPECT_FALSE(MustGetDSIIF()->SSASignatureVerification(pub, block, ts, haSHA256, haSHA256, 0, seEMSA_TLS, false));
}
