// Module vqMPPKTypes: the older public-key contracts, kept for applications and outside
// providers written against them: key, signing and key-exchange interfaces, the older
// provider interfaces, a registry of older provider classes with its factories, the
// public-key information hooks, the key-exchange settings object, the do-nothing base of
// external RSA private keys and the wrappers that present an older key as an older
// private key.
//
// Names this module shares with Veldrin.DSI.PKTypes live in vq::mppk. Where the twin has
// the same GUID and layout the name is the newer type itself; where the layout differs
// (iSignKeyIF, iSignPublicKeyIF, iSignPrivateKeyIF) it is a type of its own under the
// same GUID, and an object answers that GUID only with the declaration it implements.
#pragma once

#include "vqMemoryMapFiler.h"
#include "Veldrin.DSI.PKTypes.MPKeys.h"
#include "vqMPArithTypes.h"

namespace VQ_API vq {

// Named ahead because iIFKey::GetPool returns it, while its own methods take the keys declared in
// mppk; neither side can be completed first.
struct iVdMPIF;

namespace mppk {

// Twins with the same members and layouts: the newer types.
using vq::tUseAlgorithm;
using vq::tIFScheme;
using vq::tSignEncoding;
using vq::tEncryptEncoding;
using vq::tKeyDerivation;
using vq::tDLSignatureScheme;
using vq::tTrailerFieldEnum;
using vq::tTrailerFields;
using vq::tGetPKIFunc;
using vq::iMPPK;
using vq::iMPPublicKey;
using vq::iKeyExchange;
using vq::iSignKey;
using vq::iSignKeyDL;
using vq::iSignPublicKey;
using vq::iSignPublicKeyDL;
using vq::iSignPrivateKey;
using vq::iSignPrivateKeyDL;
using vq::iPKPublicKeyInfo;
using vq::iDLKey;
using vq::iTrailerField;
using vq::iMPKeyList;
using vq::iX9_42MacTagParams;

class tExternalIFPrivateKey;
struct iIFPrivateKey;
struct iIFPublicKey;
struct iDLPublicKey;

// Same GUIDs as the newer declarations, other layouts (no salt length here).
struct iSignKeyIF : virtual iSignKey {
  VQ_IID(iSignKeyIF, "{858A0C11-C7AC-4960-B48D-A45D9FFA458B}");
  // The order of these virtual functions belongs to the binary contract: an outside implementation
  // built against the interface is called by position. Here each getter is followed by its setter,
  // while iSignPublicKeyIF groups them differently, so the two lists must not be brought into line
  // and no method can be slipped in between.
  virtual tHashAlgorithm GetMGFHashAlg() = 0;
  virtual void SetMGFHashAlg(tHashAlgorithm aValue) = 0;
  virtual tSignEncoding GetSignEncoding() = 0;
  virtual void SetSignEncoding(tSignEncoding aValue) = 0;
  virtual tEncryptEncoding GetEncryptEncoding() = 0;
  virtual void SetEncryptEncoding(tEncryptEncoding aValue) = 0;
};

// tMPPrivateKeyIF asks its public key for this interface when it is constructed and takes over the
// digest hash, the MGF hash and both encodings from it.
struct iSignPublicKeyIF : virtual iSignPublicKey {
  VQ_IID(iSignPublicKeyIF, "{C7E65213-D029-4121-83BC-D08F091868AC}");
  virtual tHashAlgorithm GetMGFHashAlg() = 0;
  virtual tSignEncoding GetSignEncoding() = 0;
  virtual void SetMGFHashAlg(tHashAlgorithm aValue) = 0;
  virtual void SetSignEncoding(tSignEncoding aValue) = 0;
  virtual tEncryptEncoding GetEncryptEncoding() = 0;
  virtual void SetEncryptEncoding(tEncryptEncoding aValue) = 0;
};

// Has no encryption encoding, unlike the public side. tMPPrivateKeyIF does not implement this
// interface; it offers its encodings and MGF hash through plain getters of its own.
struct iSignPrivateKeyIF : virtual iSignPrivateKey {
  VQ_IID(iSignPrivateKeyIF, "{E921F07E-94E9-495A-8217-F5052977257E}");
  virtual tHashAlgorithm GetMGFHashAlg() = 0;
  virtual tSignEncoding GetSignEncoding() = 0;
  virtual void SetMGFHashAlg(tHashAlgorithm aValue) = 0;
  virtual void SetSignEncoding(tSignEncoding aValue) = 0;
};

// Older private keys as the protocols see them.
struct iMPPrivateKey : virtual iMPPK {
  VQ_IID(iMPPrivateKey, "{D27E33FC-C5F6-48EA-B089-5B8196E5A6A4}");
  // In the wrappers below a clone wraps a key object of its own and has its own settings, though
  // it holds the same public-key object as the original. Null means that no copy could be made.
  virtual IPtr<iMPPrivateKey> Clone() = 0;
  // The agreed key goes into aKeyCount octets of aKey from aKeyOffset on. The array must already
  // be long enough, because tMPPrivateKeyDL never resizes it: in a 48-octet array, offset 16
  // allows a count of at most 32.
  virtual bool DecryptKeyAgreement(const IPtr<iDLPublicKey>& aPubl, TBytes& aKey, Integer aKeyOffset,
                                   Integer aKeyCount) = 0;
  // aKey receives the decrypted key in spite of its const: only the reference is const, and the
  // octets are written. In tMPPrivateKeyIF aKeyCount is the exact length expected, not an upper
  // limit.
  virtual bool DecryptKeyTransport(const TBytes& aEMsg, Integer aEOffset, Integer aECount, const TBytes& aKey,
                                   Integer aKeyOffset, Integer aKeyCount) = 0;
  virtual bool GetTLS() = 0;
  virtual void SetTLS(bool aValue) = 0;
  // Takes the message itself, not a digest. The result is the signature's length; both wrappers
  // give -1 when the key, its provider or the message window cannot be used.
  virtual Integer SignBuf(const TBytes& aMsg, Integer aOffset, Integer aCount, TBytes& aSign, Integer aSignOffset,
                          Integer aSignCount) = 0;
  // Takes a finished digest. In the wrappers haDefault for aHashAlgorithm stands for the hash set
  // on the key.
  virtual Integer SignDig(const TBytes& aDigest, Integer aOffset, Integer aCount, TBytes& aSign,
                          Integer aSignOffset, Integer aSignCount, tHashAlgorithm aHashAlgorithm) = 0;
};

// Adds the settings of a key agreement. They have to be set before DecryptKeyAgreement, which
// reads them at the time of the call.
struct iMPKAPrivateKey : virtual iMPPrivateKey {
  VQ_IID(iMPKAPrivateKey, "{00ECC0E7-42B8-4580-A3AE-70EA888090A2}");
  virtual IPtr<iDiscreteLogField> GetSystemParams() = 0;
  // The answer need not be the value last set: in tMPPrivateKeyDL, TLS forces this one to true and
  // GetKDF to kdNone.
  virtual bool GetCoFactor() = 0;
  virtual bool GetDEREncodeSignature() = 0;
  virtual tHashAlgorithm GetKAHashAlg() = 0;
  virtual tKeyDerivation GetKDF() = 0;
  virtual IPtr<iSecretKey> GetP() = 0;
  virtual void SetCoFactor(bool aValue) = 0;
  virtual void SetDEREncodeSignature(bool aValue) = 0;
  virtual void SetKAHashAlg(tHashAlgorithm aValue) = 0;
  virtual void SetKDF(tKeyDerivation aValue) = 0;
  virtual void SetP(const IPtr<iSecretKey>& aValue) = 0;
  // Gives the public half as a key object. The wrapper below answers false when it has no key and
  // then leaves aPubl as it was.
  virtual bool DLPublicKey(IPtr<iDLPublicKey>& aPubl) = 0;
};

// Private keys and their certificates (DER) in an application's store; nothing in the
// library implements or calls it.
struct iKeyAndCertStore : virtual IInterface {
  VQ_IID(iKeyAndCertStore, "{A7F7529F-3A36-43AD-8488-5487963D730C}");
  virtual bool FindPrivateKey(const TBytes& aCertificate, IPtr<iMPPrivateKey>& aKey) = 0;
  virtual bool FindCertificate(const IPtr<iMPPublicKey>& aPubl, TBytes& aCertificate) = 0;
  virtual bool AddKeyAndCert(const IPtr<iMPPrivateKey>& aKey, const TBytes& aCertificate) = 0;
  virtual bool RemoveKeyAndCert(const TBytes& aCertificate) = 0;
};

// Older discrete-log keys over the newer parameters and provider (their parent is the
// newer iDLKey). The wrapper signs through the key's provider, which takes the key as a
// newer discrete-log private key: an older key class implements both.
struct iDLPublicKey : virtual iDLKey {
  VQ_IID(iDLPublicKey, "{66037689-0F26-430E-980F-2BFAE6CF2296}");
  virtual GE GetW() = 0;
  virtual void SetW(const GE& aValue) = 0;
  virtual bool Validate() = 0;
};

// Shares its name with the newer vq::iDLPrivateKey. Inside mppk the plain name means this one, so
// code there has to write vq::iDLPrivateKey to reach the newer type, as the signing methods of
// tMPPrivateKeyDL do.
struct iDLPrivateKey : virtual iDLKey {
  VQ_IID(iDLPrivateKey, "{F3B2575A-25DF-431B-B1B6-E9E93A134534}");
  virtual DSI GetS() = 0;
  // Clone of tMPPrivateKeyDL reads the value through the newer view of the old key and sets it
  // through the older view of the new one, so a key class must keep one value behind both views.
  virtual void SetS(const DSI& aValue) = 0;
  virtual GE NewKeys(const IPtr<iDiscreteLogField>& aParams) = 0;
  // Returns the bare element; the overload below fills in a key object and is the one that
  // DLPublicKey uses.
  virtual GE PublicKey() = 0;
  virtual void PublicKey(IPtr<iDLPublicKey>& aPubl) = 0;
  virtual bool Validate(const IPtr<iDLPublicKey>& aPubl) = 0;
};

// Older RSA keys over older integers, made and used by an older provider.
struct iIFKey : virtual IInterface {
  VQ_IID(iIFKey, "{FA0D7970-22D8-420D-ADC6-8395A31355FB}");
  // The provider that carries out the key's operations. tMPPrivateKeyIF fetches it anew for each
  // signature, decryption and clone, and answers -1, false or null when there is none.
  virtual IPtr<iVdMPIF> GetPool() = 0;
  virtual tIFScheme GetScheme() = 0;
  // The RSA wrapper works out its signature length from the MSB of this number and reports 0 while
  // it is null.
  virtual MPI GetN() = 0;
  virtual MPI GetE() = 0;
  virtual void SetScheme(tIFScheme aValue) = 0;
  virtual void SetN(const MPI& aValue) = 0;
  virtual void SetE(const MPI& aValue) = 0;
};

struct iIFPublicKey : virtual iIFKey {
  VQ_IID(iIFPublicKey, "{DDA946B4-FD29-42AB-8E31-0F8037ABC2DF}");
  virtual MPI IFEP_RSA(const MPI& aI) = 0;
  virtual bool Validate(const IPtr<iIFPrivateKey>& aPriv) = 0;
};

struct iIFPrivateKey : virtual iIFKey {
  VQ_IID(iIFPrivateKey, "{34E0A671-F339-4830-B5C6-FADCF07ED3F9}");
  virtual uint8_t GetReprType() = 0;
  virtual MPI GetD() = 0;
  virtual MPI GetP() = 0;
  virtual MPI GetQ() = 0;
  virtual MPI GetD1() = 0;
  virtual MPI GetD2() = 0;
  virtual MPI GetC() = 0;
  // Passed as a bare pointer, so no reference is counted through it; an implementation has to
  // settle who destroys the object.
  virtual tExternalIFPrivateKey* GetExtKey() = 0;
  virtual void SetReprType(uint8_t aValue) = 0;
  virtual void SetD(const MPI& aValue) = 0;
  virtual void SetP(const MPI& aValue) = 0;
  virtual void SetQ(const MPI& aValue) = 0;
  virtual void SetD1(const MPI& aValue) = 0;
  virtual void SetD2(const MPI& aValue) = 0;
  virtual void SetC(const MPI& aValue) = 0;
  virtual void SetExtKey(tExternalIFPrivateKey* aValue) = 0;
  // Only the public key comes back as an argument, so the private half belongs in the object
  // called. iVdMPIF::RSAKeys has arguments for both halves instead.
  virtual void IFRSAKeys(Cardinal aBitSize, tIFKeyGenerationKind aKind, IPtr<iIFPublicKey>& aPubl) = 0;
  virtual void IFRSAPublicKey(IPtr<iIFPublicKey>& aPubl) = 0;
  virtual void IFRWKeys(Cardinal aBitSize, IPtr<iIFPublicKey>& aPubl) = 0;
  // Returns its result directly. The external key's method of the same name returns a bool and
  // puts the result in aJ, because it must also be able to decline.
  virtual MPI IFPrivateKeyOperation(const MPI& aI) = 0;
  virtual bool Validate(const IPtr<iIFPublicKey>& aPubl) = 0;
};

// The do-nothing base of an RSA private key held outside the library (a smart card, a
// key store): every operation answers neutrally, so the RSA code takes its own path.
class tExternalIFPrivateKey : public TObject {
 public:
  const char* ClassName() const noexcept override { return "tExternalIFPrivateKey"; }
  // The empty identifier and the key size -1 are the neutral answers for a key that does not
  // describe itself.
  virtual UnicodeString GetIdentifier() { return {}; }
  virtual Integer GetKeySize() { return -1; }
  virtual bool IFPrivateKeyOperation(const MPI& aI, MPI& aJ);
  virtual bool SignMsg(const TBytes& aMsg, Integer aOffset, Integer aCount, tHashAlgorithm aHashAlgorithm,
                       tHashAlgorithm aMGFHashAlgorithm, tSignEncoding aEncoding, TBytes& aSign,
                       Integer& aSignCount);
  virtual bool SignDigest(const TBytes& aDigest, Integer aOffset, Integer aCount, tHashAlgorithm aHashAlgorithm,
                          tHashAlgorithm aMGFHashAlgorithm, tSignEncoding aEncoding, bool aNullMsg, TBytes& aSign,
                          Integer& aSignCount);
  // There are two answers here: the return value says whether the external key took the job,
  // aSuccess whether the decryption worked. Read aSuccess only after true, because the base leaves
  // it untouched.
  virtual bool IFESDecryption(const TBytes& aEMsg, Integer aEOffset, Integer aECount, const TBytes& aP,
                              Integer aPOffset, Integer aPCount, tHashAlgorithm aHashAlgorithm,
                              tHashAlgorithm aMGFHashAlgorithm, tEncryptEncoding aEncryptEncoding, TBytes& aMsg,
                              bool& aSuccess);
  virtual bool Validate(const IPtr<iIFPublicKey>& aPubl);
  // The identifier is raw memory with an explicit length, so it can be binary and need not end in
  // a zero.
  virtual bool ImportKey(const void* aPKIdentifier, Integer aPKILen);
  // Has the signature of tExternalIFPrivateKeyClass, so its address can stand for the class
  // wherever a key is to be made later. A subclass needs a Create of its own; the inherited one
  // still makes the base object.
  static tExternalIFPrivateKey* Create() { return New<tExternalIFPrivateKey>(); }

 protected:
  // Protected so that objects are made through New, which reaches the constructor by way of the
  // tConstruct friend.
  tExternalIFPrivateKey() = default;
  friend struct vq::tConstruct;
};
using tExternalIFPrivateKeyClass = tExternalIFPrivateKey* (*)();  // its virtual constructor

// Public-key information hooks of the older module (its own, apart from the newer ones).
void RegisterGetPKI(tGetPKIFunc aFunc) noexcept;
// The two hooks have separate slots and do not stand in for each other: with only the first one
// set, GetPKI2 still gives an empty string. Registering again replaces the earlier function, and
// null has the effect of unregistering.
void RegisterGetPKI2(tGetPKIFunc aFunc) noexcept;
void UnregisterGetPKI() noexcept;
void UnregisterGetPKI2() noexcept;
// The hook's answer for aKey; empty when no hook is set.
OctetString GetPKI(const IPtr<IInterface>& aKey);
OctetString GetPKI2(const IPtr<IInterface>& aKey);

}  // namespace mppk

// ---------------------------------------------------------------------------------------
// Older providers

// The older discrete-log provider over the older discrete-log keys (whose parameters
// and elements are the newer ones): the newer engine's operations without its two raw
// pointer signing forms.
struct iVdMPDLArith : virtual iBasicMPArith {
  VQ_IID(iVdMPDLArith, "{A53878AF-2611-4ED5-86D4-4236EFD0046B}");
  using Params = IPtr<iDiscreteLogField>;
  using Priv = IPtr<mppk::iDLPrivateKey>;
  using Publ = IPtr<mppk::iDLPublicKey>;
  using Tag = IPtr<iX9_42MacTagParams>;
  using Key = IPtr<iSecretKey>;
  // Priv and Publ, from the aliases above, are the older key interfaces in mppk, not the newer
  // types of the same names.
  virtual Priv NewPrivateKey(const Params& aParams) = 0;
  virtual Publ NewPublicKey(const Params& aParams) = 0;
  virtual TBytes FieldElementToBytes(const GE& aElement, const Params& aParams) = 0;
  virtual bool FieldElementToBytes(const GE& aElement, const Params& aParams, const TBytes& aDst,
                                   Integer aDstOffset, Integer& aDstCount) = 0;
  virtual GE BytesToFieldElement(const TBytes& aSrc, const Params& aParams) = 0;
  virtual GE BytesToFieldElement(const TBytes& aSrc, Integer aSrcOffset, Integer aSrcCount, const Params& aParams) = 0;
  // akLen is the length wanted and aK receives the secret. The wrapper makes the matching call on
  // the newer provider with nullptr for both tags.
  virtual bool KeyAgreementScheme_DH1(const Priv& aPriv, const GE& aWPr, const Key& aP, bool aCoFactor,
                                      tHashAlgorithm aHashAlgorithm, tKeyDerivation aKeyDerivation, Integer akLen,
                                      Key& aK, const Tag& aMacTag1, const Tag& aMacTag2) = 0;
  // Takes two private keys and two public elements, with a cofactor flag for each private key,
  // where DH1 takes one of each.
  virtual bool KeyAgreementScheme_DH2(const Priv& aPriv0, const Priv& aPriv1, const GE& aWPr, const GE& aVPr,
                                      const Key& aP, bool aCoFactor0, bool aCoFactor1, tHashAlgorithm aHashAlgorithm,
                                      tKeyDerivation aKeyDerivation, Integer akLen, Key& aK, const Tag& aMacTag1,
                                      const Tag& aMacTag2) = 0;
  // Unlike in DH2, the second private value is a bare DSI, and a public element goes beside it as
  // aPubl1. One cofactor flag serves the whole call.
  virtual bool KeyAgreementScheme_MQV(const Priv& aPriv0, const DSI& aPriv1, const GE& aPubl1, const GE& aWPr,
                                      const GE& aVPr, const Key& aP, bool aCoFactor, tHashAlgorithm aHashAlgorithm,
                                      tKeyDerivation aKeyDerivation, Integer akLen, Key& aK, const Tag& aMacTag1,
                                      const Tag& aMacTag2) = 0;
  // Turns a digest into a number. The decoding method below does not give the digest back: it
  // takes the number and a digest and answers whether they agree.
  virtual DSI EncodingMethodForSignatureWithAppendix1(const TBytes& aDigest, Integer aOffset, Integer aCount,
                                                      tHashAlgorithm aHashAlgorithm, Cardinal aFBitSize) = 0;
  virtual bool DecodingMethodForSignatureWithAppendix1(const DSI& aF, const TBytes& aDigest, Integer aOffset,
                                                       Integer aCount, tHashAlgorithm aHashAlgorithm,
                                                       Cardinal aFBitSize) = 0;
  // Takes the common parent of the older public and private keys, so either kind will do.
  virtual Integer SignatureLength(const IPtr<iDLKey>& aKey) = 0;
  // Signatures of a digest (aNullMsg: the digest is the message itself) and of a message.
  virtual Integer SSASignatureGeneration(const Priv& aKey, const TBytes& aDigest, Integer aOffset, Integer aCount,
                                         tHashAlgorithm aHashAlgorithm, bool aNullMsg, bool aDEREncode,
                                         const TBytes& aSign, Integer aSignOffset, Integer aSignCount) = 0;
  // There is no window here: aSign is not const, so the provider can size the array itself. In the
  // windowed forms the array has to exist already.
  virtual Integer SSASignatureGeneration(const Priv& aKey, const TBytes& aDigest, tHashAlgorithm aHashAlgorithm,
                                         bool aNullMsg, bool aDEREncode, TBytes& aSign) = 0;
  virtual Integer SSASignatureGeneration(const Priv& aKey, const Key& aDigest, tHashAlgorithm aHashAlgorithm,
                                         bool aNullMsg, bool aDEREncode, Key& aSign) = 0;
  // Signs a message. The argument list differs from that of the digest form only in the missing
  // aNullMsg, so a bool dropped or added by mistake still compiles and changes what is signed.
  virtual Integer SSASignatureGeneration(const Priv& aKey, const TBytes& aMsg, Integer aOffset, Integer aCount,
                                         tHashAlgorithm aHashAlgorithm, bool aDEREncode, const TBytes& aSign,
                                         Integer aSignOffset, Integer aSignCount) = 0;
  virtual Integer SSASignatureGeneration(const Priv& aKey, const TBytes& aMsg, tHashAlgorithm aHashAlgorithm,
                                         bool aDEREncode, TBytes& aSign) = 0;
  // In verification aDEREncode comes before aHashAlgorithm and aNullMsg, while in generation it
  // follows them, so arguments cannot be carried over from a signing call in the same order.
  virtual bool SSASignatureVerification(const Publ& aKey, const TBytes& aDigest, Integer aDOffset, Integer aDCount,
                                        const TBytes& aSign, Integer aSOffset, Integer aSCount, bool aDEREncode,
                                        tHashAlgorithm aHashAlgorithm, bool aNullMsg) = 0;
  virtual bool SSASignatureVerification(const Publ& aKey, const TBytes& aDigest, const TBytes& aSign, bool aDEREncode,
                                        tHashAlgorithm aHashAlgorithm, bool aNullMsg) = 0;
  virtual bool SSASignatureVerification(const Publ& aKey, const Key& aDigest, const Key& aSign, bool aDEREncode,
                                        tHashAlgorithm aHashAlgorithm, bool aNullMsg) = 0;
  // Verifies a message rather than a digest; again the absence of aNullMsg selects this form.
  virtual bool SSASignatureVerification(const Publ& aKey, const TBytes& aMsg, Integer aMOffset, Integer aMCount,
                                        const TBytes& aSign, Integer aSOffset, Integer aSCount, bool aDEREncode,
                                        tHashAlgorithm aHashAlgorithm) = 0;
  virtual bool SSASignatureVerification(const Publ& aKey, const TBytes& aMsg, const TBytes& aSign, bool aDEREncode,
                                        tHashAlgorithm aHashAlgorithm) = 0;
  // Gives three results, and the receiver needs them all: IntegratedDecryption takes the ephemeral
  // element, the cipher text and the MAC, together with the same aP1, aP2 and hash.
  virtual void IntegratedEncryption(const Publ& aKey, const TBytes& aMsg, Integer aMsgOffset, Integer aMsgCount,
                                    const TBytes& aP1, Integer aP1Offset, Integer aP1Len, const TBytes& aP2,
                                    Integer aP2Offset, Integer aP2Len, tHashAlgorithm aHashAlgorithm,
                                    GE& aEphemeralKey, TBytes& aCipherText, TBytes& aMAC) = 0;
  // With a cipher class and a key length given, the receiver has to use the matching decryption
  // form and the same two values.
  virtual void IntegratedEncryption(const Publ& aKey, const TBytes& aMsg, Integer aMsgOffset, Integer aMsgCount,
                                    const TBytes& aP1, Integer aP1Offset, Integer aP1Len, const TBytes& aP2,
                                    Integer aP2Offset, Integer aP2Len, tHashAlgorithm aHashAlgorithm,
                                    tCipherClass aCipherClass, Integer aKeyLen, GE& aEphemeralKey,
                                    TBytes& aCipherText, TBytes& aMAC) = 0;
  // The plain text goes into an existing array from aMsgOffset on; aMsgCount is a reference, so
  // its value can change in the call.
  virtual bool IntegratedDecryption(const Priv& aKey, const GE& aEphemeralKey, const TBytes& aCipherText,
                                    Integer aCTOffset, Integer aCTCount, const TBytes& aMAC, Integer aMACOffset,
                                    Integer aMACCount, const TBytes& aP1, Integer aP1Offset, Integer aP1Len,
                                    const TBytes& aP2, Integer aP2Offset, Integer aP2Len,
                                    tHashAlgorithm aHashAlgorithm, const TBytes& aMsg, Integer aMsgOffset,
                                    Integer& aMsgCount) = 0;
  virtual bool IntegratedDecryption(const Priv& aKey, const GE& aEphemeralKey, const TBytes& aCipherText,
                                    Integer aCTOffset, Integer aCTCount, const TBytes& aMAC, Integer aMACOffset,
                                    Integer aMACCount, const TBytes& aP1, Integer aP1Offset, Integer aP1Len,
                                    const TBytes& aP2, Integer aP2Offset, Integer aP2Len,
                                    tHashAlgorithm aHashAlgorithm, tCipherClass aCipherClass, Integer aKeyLen,
                                    const TBytes& aMsg, Integer aMsgOffset, Integer& aMsgCount) = 0;
  // The two forms differ in the private half: a bare number here, a key object below. The public
  // half is a bare element in both.
  virtual void NewKeys(const Params& aParams, DSI& aPriv, GE& aPubl) = 0;
  virtual void NewKeys(const Params& aParams, Priv& aPriv, GE& aPubl) = 0;
  // The derivation functions come in two shapes. This one writes aKLen octets into an existing
  // array at aKOffset; the next one returns the derived key as a secret-key object.
  virtual void KDF1(const TBytes& aZ, Integer aZOffset, Integer aZLen, const TBytes& aP, Integer aPOffset,
                    Integer aPLen, tHashAlgorithm aHashAlgorithm, const TBytes& aK, Integer aKOffset,
                    Integer aKLen) = 0;
  virtual Key KDF1(const Key& aZ, const Key& aP, tHashAlgorithm aHashAlgorithm, Integer aKLen) = 0;
  virtual void KDF2(const TBytes& aZ, Integer aZOffset, Integer aZLen, const TBytes& aP, Integer aPOffset,
                    Integer aPLen, tHashAlgorithm aHashAlgorithm, const TBytes& aK, Integer aKOffset,
                    Integer aKLen) = 0;
  // A mixed form that KDF2 alone has: windows in, a secret-key object out.
  virtual Key KDF2(const TBytes& aZ, Integer aZOffset, Integer aZLen, const TBytes& aP, Integer aPOffset,
                   Integer aPLen, tHashAlgorithm aHashAlgorithm, Integer aKLen) = 0;
  virtual Key KDF2(const Key& aZ, const Key& aP, tHashAlgorithm aHashAlgorithm, Integer aKLen) = 0;
  // The X9.42 derivation exists in an ASN.1 and a concatenation variant; both parties must use the
  // same one to arrive at the same key.
  virtual void KDFX9_42ASN1BER(const TBytes& aZ, Integer aZOffset, Integer aZLen, const TBytes& aP,
                               Integer aPOffset, Integer aPLen, tHashAlgorithm aHashAlgorithm, const TBytes& aK,
                               Integer aKOffset, Integer aKLen) = 0;
  virtual Key KDFX9_42ASN1BER(const Key& aZ, const Key& aP, tHashAlgorithm aHashAlgorithm, Integer aKLen) = 0;
  virtual void KDFX9_42Concatenation(const TBytes& aZ, Integer aZOffset, Integer aZLen, const TBytes& aP,
                                     Integer aPOffset, Integer aPLen, tHashAlgorithm aHashAlgorithm,
                                     const TBytes& aK, Integer aKOffset, Integer aKLen) = 0;
  virtual Key KDFX9_42Concatenation(const Key& aZ, const Key& aP, tHashAlgorithm aHashAlgorithm, Integer aKLen) = 0;
};

// The GUID of iDSIEC, another layout: a caller of one never receives the other.
struct iVdMPEC : virtual iVdMPDLArith {
  VQ_IID(iVdMPEC, "{74DDE6AD-F362-48C5-A6C4-C59E8BEAB9D7}");
  // The one addition to iVdMPDLArith; key handling, signing and agreement are inherited.
  virtual bool OIDToCurve(const ObjectIdentifier& aOID, IPtr<mparith::iECurve>& aCurve) = 0;
};

// To be filed in the finite-field slot a class needs only iVdMPDLArith, but CreateMPFF asks the
// object for this interface. A provider with just the base therefore counts as registered, and
// still CreateMPFF gives null.
struct iVdMPFF : virtual iVdMPDLArith {
  VQ_IID(iVdMPFF, "{47EC5706-7AB7-4903-8AAF-73CBA3FAEE04}");
  virtual void NewParams(Cardinal aBitSize, Cardinal aQBitSize, IPtr<mparith::iDiscreteLogField>& aParams,
                         const tGetTerminate& aTerminate) = 0;
};

// The older RSA provider over older keys.
struct iVdMPIF : virtual iBasicMPArith {
  VQ_IID(iVdMPIF, "{12E2EB0C-581E-4148-8FA4-0CF8BAA81FDA}");
  using Priv = IPtr<mppk::iIFPrivateKey>;
  using Publ = IPtr<mppk::iIFPublicKey>;
  virtual Priv NewPrivateKey() = 0;
  // Clone of tMPPrivateKeyIF rests on this call, so the result should be a key of its own that can
  // live apart from aSource.
  virtual Priv NewPrivateKeyFrom(const Priv& aSource) = 0;
  virtual Publ NewPublicKey() = 0;
  virtual Publ NewPublicKeyFrom(const Publ& aSource) = 0;
  virtual bool GetEncodingRangeEME1(Cardinal aKeyBits, tHashAlgorithm aHashAlgorithm, Integer& aMaxBytes) = 0;
  virtual bool GetEncodingRangeEME_PKCS1_v1_5(Cardinal aKeyBits, Integer& aMaxBytes) = 0;
  virtual void RSAKeys(Cardinal aBitSize, tIFKeyGenerationKind aKind, Priv& aPriv, Publ& aPubl) = 0;
  virtual void RSAPublicKey(const Priv& aPriv, Publ& aPubl) = 0;
  virtual void RWKeys(Cardinal aBitSize, Priv& aPriv, Publ& aPubl) = 0;
  virtual bool ValidatePrivateKey(const Priv& aPriv, const Publ& aPubl) = 0;
  // Signatures of a digest and of a message, into an array or over a window.
  virtual void SSASignatureGeneration(const Priv& aKey, const TBytes& aDigest, Integer aOffset, Integer aCount,
                                      tHashAlgorithm aHashAlgorithm, tHashAlgorithm aMGFHashAlgorithm,
                                      tSignEncoding aEncoding, bool aNullMsg, TBytes& aSign) = 0;
  virtual void SSASignatureGeneration(const Priv& aKey, const TBytes& aDigest, tHashAlgorithm aHashAlgorithm,
                                      tHashAlgorithm aMGFHashAlgorithm, tSignEncoding aEncoding, bool aNullMsg,
                                      TBytes& aSign) = 0;
  // The suffix Msg marks the forms that take the message itself; iVdMPDLArith tells the two kinds
  // apart by their argument lists alone.
  virtual void SSASignatureGenerationMsg(const Priv& aKey, const TBytes& aMsg, Integer aOffset, Integer aCount,
                                         tHashAlgorithm aHashAlgorithm, tHashAlgorithm aMGFHashAlgorithm,
                                         tSignEncoding aEncoding, TBytes& aSign) = 0;
  virtual void SSASignatureGenerationMsg(const Priv& aKey, const TBytes& aMsg, tHashAlgorithm aHashAlgorithm,
                                         tHashAlgorithm aMGFHashAlgorithm, tSignEncoding aEncoding,
                                         TBytes& aSign) = 0;
  virtual bool SSASignatureVerification(const Publ& aKey, const TBytes& aDigest, const TBytes& aSign,
                                        tHashAlgorithm aHashAlgorithm, tHashAlgorithm aMGFHashAlgorithm,
                                        tSignEncoding aEncoding, bool aNullMsg) = 0;
  // The window applies to the digest only; the signature is still taken as a whole array.
  virtual bool SSASignatureVerification(const Publ& aKey, const TBytes& aDigest, Integer aOffset, Integer aCount,
                                        const TBytes& aSign, tHashAlgorithm aHashAlgorithm,
                                        tHashAlgorithm aMGFHashAlgorithm, tSignEncoding aEncoding,
                                        bool aNullMsg) = 0;
  virtual bool SSASignatureVerificationMsg(const Publ& aKey, const TBytes& aMsg, const TBytes& aSign,
                                           tHashAlgorithm aHashAlgorithm, tHashAlgorithm aMGFHashAlgorithm,
                                           tSignEncoding aEncoding) = 0;
  virtual bool SSASignatureVerificationMsg(const Publ& aKey, const TBytes& aMsg, Integer aOffset, Integer aCount,
                                           const TBytes& aSign, tHashAlgorithm aHashAlgorithm,
                                           tHashAlgorithm aMGFHashAlgorithm, tSignEncoding aEncoding) = 0;
  virtual void Encryption(const Publ& aKey, const TBytes& aMsg, Integer aOffset, Integer aCount, const TBytes& aP,
                          Integer aPOffset, Integer aPCount, tHashAlgorithm aHashAlgorithm,
                          tHashAlgorithm aMGFHashAlgorithm, tEncryptEncoding aEncryptEncoding, TBytes& aEMsg) = 0;
  // The short form leaves out the MGF hash and aP, so a caller that has to choose either needs the
  // long one.
  virtual void Encryption(const Publ& aKey, const TBytes& aMsg, tHashAlgorithm aHashAlgorithm,
                          tEncryptEncoding aEncryptEncoding, TBytes& aEMsg) = 0;
  // False when the decryption fails.
  virtual bool Decryption(const Priv& aKey, const TBytes& aEMsg, Integer aEOffset, Integer aECount, const TBytes& aP,
                          Integer aPOffset, Integer aPCount, tHashAlgorithm aHashAlgorithm,
                          tHashAlgorithm aMGFHashAlgorithm, tEncryptEncoding aEncryptEncoding, TBytes& aMsg) = 0;
  virtual bool Decryption(const Priv& aKey, const TBytes& aEMsg, tHashAlgorithm aHashAlgorithm,
                          tEncryptEncoding aEncryptEncoding, TBytes& aMsg) = 0;
  virtual ObjectIdentifier SignatureAlgEMSA3(tHashAlgorithm aHashAlgorithm) = 0;
  // The reverse of SignatureAlgEMSA3. It returns a bool because an arbitrary identifier need not
  // belong to a hash.
  virtual bool ExtractHashAlgEMSA3(const ObjectIdentifier& aOID, tHashAlgorithm& aHashAlgorithm) = 0;
};

// ---------------------------------------------------------------------------------------
// The registry of older provider classes. A class is filed by the interfaces it or an
// ancestor declares: iVdMPIF, else iVdMPEC, else iVdMPDLArith (finite field), else the
// plain integer provider; a later class replaces an earlier one.
void RegisterMPArithClass(tVdMPArithClass aClass);
// Clears the slot the same test chooses, whatever class it holds.
void UnregisterMPArithClass(tVdMPArithClass aClass);
// These four look only at the slot. A true answer does not promise an object: the matching Create
// function still gives null when the class has no CreateDefault or its object does not answer the
// interface.
bool IsMPIFRegistered() noexcept;
bool IsMPECRegistered() noexcept;
bool IsMPFFRegistered() noexcept;
bool IsMPArithRegistered() noexcept;
// A new, seeded provider of the registered class as a counted reference (the caller owns
// it); nil when none is registered or the object does not answer the interface.
IPtr<iVdMPIF> CreateMPIF();
IPtr<iVdMPEC> CreateMPEC();
IPtr<iVdMPFF> CreateMPFF();
IPtr<iBasicMPArith> CreateMPArith();
// Reseeds the provider's own generator with 20 fresh random octets; nothing without a
// provider, a generator of it or a random source.
void SeedMPArith(const IPtr<iBasicMPArith>& aProvider);

// ---------------------------------------------------------------------------------------
// Key-exchange settings, a mapped object.
class tVdKeyExchange : public tKeyExchangeSettings {
 public:
  static const tMappedObjectClassRec ClassRec;
  tMappedObjectClass ClassType() const noexcept override { return &ClassRec; }
  const char* ClassName() const noexcept override { return "tVdKeyExchange"; }
  // ClassRec refers to this factory, so code that holds only the class record can make the object.
  static tMappedObject* Create();

 protected:
  tVdKeyExchange() = default;
  friend struct tConstruct;
};
using tVdKeyExchangeClass = const tMappedObjectClassRec*;

// ---------------------------------------------------------------------------------------
// Private-key wrappers

namespace mppk {

// Holds what the two wrappers share: the public key, its algorithm, the digest setting and the way
// to the information hooks. Signing, cloning, TLS and the signature length are left to derived
// classes, because the versions here raise EAbstractError.
class tAbstractMPPrivateKey : public tInterfacedObject, public virtual iMPPrivateKey {
 public:
  const char* ClassName() const noexcept override { return "tAbstractMPPrivateKey"; }
  ObjectIdentifier GetAlgorithm() override { return fAlgorithm; }
  TObject* Instance() override { return this; }
  IPtr<IInterface> GetData() override { return IPtr<IInterface>(fPublicKey.get()); }
  // Raises EIntfCastError for an object that is not an older public key.
  void SetData(const IPtr<IInterface>& aData) override;
  // The mppk:: prefix is needed: inside the class the plain name finds this method, which takes no
  // argument, and not the free function.
  OctetString GetPKI() override { return mppk::GetPKI(fKeyUnk); }
  OctetString GetPKI2() override { return mppk::GetPKI2(fKeyUnk); }
  tHashAlgorithm GetSignatureDigestAlg() override { return fHashAlgorithm; }
  // The new hash serves later SignBuf calls, and SignDig calls made with haDefault.
  void SetSignatureDigestAlg(tHashAlgorithm aValue) override { fHashAlgorithm = aValue; }
  Integer GetSignatureLength() override;
  IPtr<iMPPrivateKey> Clone() override;
  // The two decryption methods answer false instead of raising, so a wrapper overrides just the
  // one it supports: the RSA wrapper leaves key agreement at false, the discrete-log wrapper key
  // transport.
  bool DecryptKeyAgreement(const IPtr<iDLPublicKey>&, TBytes&, Integer, Integer) override { return false; }
  bool DecryptKeyTransport(const TBytes&, Integer, Integer, const TBytes&, Integer, Integer) override { return false; }
  bool GetTLS() override;
  void SetTLS(bool aValue) override;
  Integer SignBuf(const TBytes& aMsg, Integer aOffset, Integer aCount, TBytes& aSign, Integer aSignOffset,
                  Integer aSignCount) override;
  Integer SignDig(const TBytes& aDigest, Integer aOffset, Integer aCount, TBytes& aSign, Integer aSignOffset,
                  Integer aSignCount, tHashAlgorithm aHashAlgorithm) override;
  IPtr<iMPPublicKey> GetPublicKey() const { return fPublicKey; }

 protected:
  explicit tAbstractMPPrivateKey(const IPtr<iMPPublicKey>& aPublicKey);
  friend struct vq::tConstruct;
  // The object that GetPKI and GetPKI2 pass to the hooks. tMPPrivateKeyIF sets it in its
  // constructor.
  IPtr<IInterface> fKeyUnk;
  ObjectIdentifier fAlgorithm;
  IPtr<iMPPublicKey> fPublicKey;
  tHashAlgorithm fHashAlgorithm = haSHA1;
};

// An older RSA private key presented as an older private key.
class tMPPrivateKeyIF : public tAbstractMPPrivateKey {
 public:
  const char* ClassName() const noexcept override { return "tMPPrivateKeyIF"; }
  static IPtr<iMPPrivateKey> Create(const IPtr<iIFPrivateKey>& aKey, const IPtr<iMPPublicKey>& aPublicKey);
  IPtr<iMPPrivateKey> Clone() override;
  bool DecryptKeyTransport(const TBytes& aEMsg, Integer aEOffset, Integer aECount, const TBytes& aKey,
                           Integer aKeyOffset, Integer aKeyCount) override;
  // There is no separate flag: TLS is on when the encoding says so. A public key whose encoding is
  // seEMSA_TLS therefore makes a wrapper that reports TLS from the start.
  bool GetTLS() override { return fSignEncoding == seEMSA_TLS; }
  void SetTLS(bool aValue) override;
  Integer SignBuf(const TBytes& aMsg, Integer aOffset, Integer aCount, TBytes& aSign, Integer aSignOffset,
                  Integer aSignCount) override;
  Integer SignDig(const TBytes& aDigest, Integer aOffset, Integer aCount, TBytes& aSign, Integer aSignOffset,
                  Integer aSignCount, tHashAlgorithm aHashAlgorithm) override;
  Integer GetSignatureLength() override;
  // Returns the wrapped key itself and not a copy, so a change made through it also affects later
  // operations of the wrapper.
  IPtr<iIFPrivateKey> GetKey() const { return fKey; }
  tSignEncoding GetSignEncoding() const { return fSignEncoding; }
  tEncryptEncoding GetEncryptEncoding() const { return fEncryptEncoding; }
  tHashAlgorithm GetMGFHashAlgorithm() const { return fMGFHashAlgorithm; }

 protected:
  tMPPrivateKeyIF(const IPtr<iIFPrivateKey>& aKey, const IPtr<iMPPublicKey>& aPublicKey);
  friend struct vq::tConstruct;
  IPtr<iIFPrivateKey> fKey;
  // These three defaults last only if the public key does not answer iSignPublicKeyIF; otherwise
  // the constructor replaces them.
  tHashAlgorithm fMGFHashAlgorithm = haSHA1;
  tSignEncoding fSignEncoding = seEMSA2;
  tEncryptEncoding fEncryptEncoding = eeEME1;
};

// An older discrete-log private key presented as an older key-agreement private key.
class tMPPrivateKeyDL : public tAbstractMPPrivateKey, public virtual iMPKAPrivateKey {
 public:
  const char* ClassName() const noexcept override { return "tMPPrivateKeyDL"; }
  static IPtr<iMPKAPrivateKey> Create(const IPtr<iDLPrivateKey>& aKey, const IPtr<iMPPublicKey>& aPublicKey);
  IPtr<iMPPrivateKey> Clone() override;
  bool DecryptKeyAgreement(const IPtr<iDLPublicKey>& aPubl, TBytes& aKey, Integer aKeyOffset,
                           Integer aKeyCount) override;
  bool GetTLS() override { return fTLS; }
  // Can be switched off again, unlike in the RSA wrapper, because the flag is kept apart from the
  // settings it overrides.
  void SetTLS(bool aValue) override { fTLS = aValue; }
  Integer SignBuf(const TBytes& aMsg, Integer aOffset, Integer aCount, TBytes& aSign, Integer aSignOffset,
                  Integer aSignCount) override;
  Integer SignDig(const TBytes& aDigest, Integer aOffset, Integer aCount, TBytes& aSign, Integer aSignOffset,
                  Integer aSignCount, tHashAlgorithm aHashAlgorithm) override;
  Integer GetSignatureLength() override;

  IPtr<iDiscreteLogField> GetSystemParams() override;
  // With fTLS true and fCoFactor false the answer is true; after SetTLS(false) it is false again,
  // since the stored value was never changed.
  bool GetCoFactor() override { return fTLS || fCoFactor; }
  bool GetDEREncodeSignature() override { return fDEREncode; }
  tHashAlgorithm GetKAHashAlg() override { return fKAHashAlgorithm; }
  // Under TLS the agreement is asked for without a derivation function, whatever SetKDF stored;
  // fKDF keeps its value meanwhile.
  tKeyDerivation GetKDF() override { return fTLS ? kdNone : fKDF; }
  IPtr<iSecretKey> GetP() override { return fP; }
  void SetCoFactor(bool aValue) override { fCoFactor = aValue; }
  // Changes the signature's format and with it GetSignatureLength, so a buffer sized earlier has
  // to be sized again. With a 160-bit q the plain form takes 40 octets, while the DER size comes
  // from MSBToDSASignSize.
  void SetDEREncodeSignature(bool aValue) override { fDEREncode = aValue; }
  void SetKAHashAlg(tHashAlgorithm aValue) override { fKAHashAlgorithm = aValue; }
  void SetKDF(tKeyDerivation aValue) override { fKDF = aValue; }
  // The object itself is kept, not a copy, and a clone shares it too.
  void SetP(const IPtr<iSecretKey>& aValue) override { fP = aValue; }
  bool DLPublicKey(IPtr<iDLPublicKey>& aPubl) override;
  IPtr<iDLPrivateKey> GetKey() const { return fKey; }

 protected:
  tMPPrivateKeyDL(const IPtr<iDLPrivateKey>& aKey, const IPtr<iMPPublicKey>& aPublicKey);
  friend struct vq::tConstruct;
  // The older view of the key. Signing, agreement and Clone query it for the newer
  // vq::iDLPrivateKey each time, so a key without that interface can be wrapped but not used for
  // them.
  IPtr<iDLPrivateKey> fKey;
  bool fTLS = false;
  tKeyDerivation fKDF = kdKDF1;
  bool fCoFactor = false;
  bool fDEREncode = false;
  tHashAlgorithm fKAHashAlgorithm = haSHA1;
  IPtr<iSecretKey> fP;
};

}  // namespace mppk

}  // namespace vq
