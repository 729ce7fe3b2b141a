// Module Veldrin.DSI.DiscreteLog: one engine for every discrete-log scheme, written over
// an abstract group (elements, domain parameters, scalars), the discrete-log key classes
// and the module's process-wide switches. The curve and finite-field providers derive
// from tDSIDLArith and supply the group-specific virtual methods.
#pragma once

#include <atomic>

#include "Veldrin.DSI.PKTypes.h"

namespace VQ_API vq {

// How keys and parameter objects reach the primitives and the provider's group methods.
struct iDSIDLArithInternal : virtual iDSIDLArith {
  // Identifies this interface to queries such as the Supports call in the tDLKey constructor, so
  // it must stay unique and match across everything built against it.
  static constexpr TGUID IID = StringToGUID("{452357D5-5A1A-4758-B68C-768099A60B04}");
  virtual DSI FieldElementToInteger(const GE& aElement, const Params& aParams) = 0;
  // The group parameters are not passed, so they have to come from aPriv. The shared value is
  // delivered through z.
  virtual void SecretValueDerivationPrimitive_DH(const Priv& aPriv, const GE& aWPr, DSI& z) = 0;
  // The cofactor form of the primitive above, with the same inputs. Multiplying by the cofactor
  // removes small-order parts of the peer's element, so the two forms can give different values
  // and both parties must use the same one.
  virtual void SecretValueDerivationPrimitive_DHC(const Priv& aPriv, const GE& aWPr, DSI& z) = 0;
  // Works on bare scalars instead of a key object, which is why the parameters are passed
  // separately. MQV mixes a long-term and a one-time key pair from each side, hence two scalars
  // and two peer elements; the own one-time public element aV is supplied and need not be
  // recomputed.
  virtual void SecretValueDerivationPrimitive_MQV(const Params& aParams, const DSI& aS, const DSI& aU,
                                                  const GE& aV, const GE& aWPr, const GE& aVPr, DSI& z) = 0;
  // The cofactor form of MQV. Its signature is identical to the plain form, so the compiler will
  // not notice if one is called in place of the other.
  virtual void SecretValueDerivationPrimitive_MQVC(const Params& aParams, const DSI& aS, const DSI& aU,
                                                   const GE& aV, const GE& aWPr, const GE& aVPr, DSI& z) = 0;
  // f is the input here, and the signature pair is returned through r and s.
  virtual void SignaturePrimitive_NR(const Priv& aKey, const DSI& f, DSI& r, DSI& s) = 0;
  virtual void SignaturePrimitive_DSA(const Priv& aKey, const DSI& f, DSI& r, DSI& s) = 0;
  // Nyberg-Rueppel verification recovers f from the signature, so f is an output and the caller
  // still has to check it against the digest. A true result alone does not tie the signature to a
  // message.
  virtual bool VerificationPrimitive_NR(const Publ& aKey, const DSI& r, const DSI& s, DSI& f) = 0;
  // Here f is an input: the DSA check needs the encoded digest beforehand and its answer is the
  // final verdict.
  virtual bool VerificationPrimitive_DSA(const Publ& aKey, const DSI& r, const DSI& s, const DSI& f) = 0;
  // tDLPublicKey::Validate calls this before it validates the parameters, so an implementation
  // must cope with parameters that have not been checked yet.
  virtual bool IsNonTrivialFieldElement(const GE& aElement, const Params& aParams) = 0;
  // Called last by tDLPublicKey::Validate, after the parameters have passed their own validation.
  virtual bool IsGroupElement(const GE& aElement, const Params& aParams) = 0;
  // u E for a secret u (at most the order's length), in time independent of u's value and
  // length; nil when the element cannot be multiplied over these parameters.
  virtual GE SecretGroupOpIteration(const GE& aElement, const DSI& aU, const Params& aParams) = 0;
};

// The engine. It has no state; the providers override the group methods. The scheme
// operations (signatures, key agreement, key derivation, integrated encryption) live in
// their own source files of this module.
class tDSIDLArith : public tInterfacedObject, public virtual iDSIDLArithInternal {
 public:
  const char* ClassName() const noexcept override { return "tDSIDLArith"; }

  // The group methods, in the order the providers override them.
  DSI FieldElementToInteger(const GE& aElement, const Params& aParams) override = 0;
  // Hook through which a provider supplies its own private key class. NewPrivateKey and the
  // key-object form of NewKeys pass the engine itself as aPool, and NewKeys uses the result at
  // once, so an override must not return nil.
  virtual Priv CreatePrivateKey(const IPtr<iDSIDLArith>& aPool, const Params& aParams);
  // The public counterpart. tDLPrivateKey::PublicKey stores the element straight into the key
  // obtained through this hook, so nil is not acceptable there either.
  virtual Publ CreatePublicKey(const IPtr<iDSIDLArith>& aPool, const Params& aParams);
  bool IsNonTrivialFieldElement(const GE& aElement, const Params& aParams) override = 0;
  bool IsGroupElement(const GE& aElement, const Params& aParams) override = 0;
  TBytes FieldElementToBytes(const GE& aElement, const Params& aParams) override;
  // With an empty aDst and a count of 0 the provider must report the size needed in aDstCount.
  // Otherwise aDstCount brings in the capacity and takes out the bytes written, and false means
  // failure. aDst is const, yet its storage is what receives the bytes.
  bool FieldElementToBytes(const GE& aElement, const Params& aParams, const TBytes& aDst, Integer aDstOffset,
                           Integer& aDstCount) override = 0;
  GE BytesToFieldElement(const TBytes& aSrc, const Params& aParams) override;
  // The range form is the one a provider implements; the whole-array form forwards to it with
  // offset 0. Overriding one overload hides the others for calls through the provider's own type
  // unless it adds a using declaration.
  GE BytesToFieldElement(const TBytes& aSrc, Integer aSrcOffset, Integer aSrcCount,
                         const Params& aParams) override = 0;
  // The element's own GroupOpIteration (the curve points' is fixed-length already).
  GE SecretGroupOpIteration(const GE& aElement, const DSI& aU, const Params& aParams) override;

  // Keys.
  Priv NewPrivateKey(const Params& aParams) override;
  // The key comes back with parameters but no element. SetW has to follow before it can validate
  // or verify.
  Publ NewPublicKey(const Params& aParams) override;
  // Yields the bare scalar and element, for callers that need no key object. Throws if the
  // generator cannot be multiplied over aParams.
  void NewKeys(const Params& aParams, DSI& aPriv, GE& aPubl) override;
  // The same draw with the scalar wrapped in a new key object. The public part is still a bare
  // element, to be given to a public key with SetW.
  void NewKeys(const Params& aParams, Priv& aPriv, GE& aPubl) override;

  // Key agreement and key confirmation.
  bool KeyAgreementScheme_DH1(const Priv& aPriv, const GE& aWPr, const Key& aP, bool aCoFactor,
                              tHashAlgorithm aHashAlgorithm, tKeyDerivation aKeyDerivation, Integer akLen, Key& aK,
                              const Tag& aMacTag1, const Tag& aMacTag2) override;
  // Each of the two exchanges has its own cofactor flag, so one can use the cofactor form while
  // the other does not.
  bool KeyAgreementScheme_DH2(const Priv& aPriv0, const Priv& aPriv1, const GE& aWPr, const GE& aVPr, const Key& aP,
                              bool aCoFactor0, bool aCoFactor1, tHashAlgorithm aHashAlgorithm,
                              tKeyDerivation aKeyDerivation, Integer akLen, Key& aK, const Tag& aMacTag1,
                              const Tag& aMacTag2) override;
  // The first private key is an object and can supply the group parameters; the second is a bare
  // scalar, so its public element aPubl1 has to be passed along with it.
  bool KeyAgreementScheme_MQV(const Priv& aPriv0, const DSI& aPriv1, const GE& aPubl1, const GE& aWPr,
                              const GE& aVPr, const Key& aP, bool aCoFactor, tHashAlgorithm aHashAlgorithm,
                              tKeyDerivation aKeyDerivation, Integer akLen, Key& aK, const Tag& aMacTag1,
                              const Tag& aMacTag2) override;
  void SecretValueDerivationPrimitive_DH(const Priv& aPriv, const GE& aWPr, DSI& z) override;
  void SecretValueDerivationPrimitive_DHC(const Priv& aPriv, const GE& aWPr, DSI& z) override;
  void SecretValueDerivationPrimitive_MQV(const Params& aParams, const DSI& aS, const DSI& aU, const GE& aV,
                                          const GE& aWPr, const GE& aVPr, DSI& z) override;
  void SecretValueDerivationPrimitive_MQVC(const Params& aParams, const DSI& aS, const DSI& aU, const GE& aV,
                                           const GE& aWPr, const GE& aVPr, DSI& z) override;

  // Signatures.
  DSI EncodingMethodForSignatureWithAppendix1(const TBytes& aDigest, Integer aOffset, Integer aCount,
                                              tHashAlgorithm aHashAlgorithm, Cardinal aFBitSize) override;
  // Answers whether aF fits the digest instead of returning a digest. The hash algorithm and
  // aFBitSize must be those used for encoding, otherwise a genuine signature does not match.
  bool DecodingMethodForSignatureWithAppendix1(const DSI& aF, const TBytes& aDigest, Integer aOffset, Integer aCount,
                                               tHashAlgorithm aHashAlgorithm, Cardinal aFBitSize) override;
  // Used as a buffer size: tDLPrivateKey::SignBuf reserves this many bytes and trims afterwards,
  // so the value must not be smaller than any signature the key can produce. It takes the common
  // key interface, so either half of a pair will do.
  Integer SignatureLength(const IPtr<iDLKey>& aKey) override;
  // Signs a finished digest into storage the caller has already sized, and returns the byte count.
  // The aNullMsg flag is what separates this from the message form: leave it out and the call
  // still compiles, but the digest is treated as a message.
  Integer SSASignatureGeneration(const Priv& aKey, const TBytes& aDigest, Integer aOffset, Integer aCount,
                                 tHashAlgorithm aHashAlgorithm, bool aNullMsg, bool aDEREncode, const TBytes& aSign,
                                 Integer aSignOffset, Integer aSignCount) override;
  // Pointers carry no length, so the caller guarantees aCount readable bytes and aSignCount
  // writable ones.
  Integer SSASignatureGeneration(const Priv& aKey, const uint8_t* aDigest, Integer aCount,
                                 tHashAlgorithm aHashAlgorithm, bool aNullMsg, bool aDEREncode, uint8_t* aSign,
                                 Integer aSignCount) override;
  // Takes aSign by non-const reference and sizes it itself, so no buffer has to be prepared. The
  // digest must fill the whole array, which is why tDLPrivateKey::SignDig cuts out its range
  // first.
  Integer SSASignatureGeneration(const Priv& aKey, const TBytes& aDigest, tHashAlgorithm aHashAlgorithm,
                                 bool aNullMsg, bool aDEREncode, TBytes& aSign) override;
  Integer SSASignatureGeneration(const Priv& aKey, const Key& aDigest, tHashAlgorithm aHashAlgorithm, bool aNullMsg,
                                 bool aDEREncode, Key& aSign) override;
  // Takes the message itself, which is hashed with aHashAlgorithm before signing.
  // tDLPrivateKey::SignBuf ends here with the key's stored digest algorithm and encoding.
  Integer SSASignatureGeneration(const Priv& aKey, const TBytes& aMsg, Integer aOffset, Integer aCount,
                                 tHashAlgorithm aHashAlgorithm, bool aDEREncode, const TBytes& aSign,
                                 Integer aSignOffset, Integer aSignCount) override;
  Integer SSASignatureGeneration(const Priv& aKey, const uint8_t* aMsg, Integer aCount, tHashAlgorithm aHashAlgorithm,
                                 bool aDEREncode, uint8_t* aSign, Integer aSignCount) override;
  Integer SSASignatureGeneration(const Priv& aKey, const TBytes& aMsg, tHashAlgorithm aHashAlgorithm,
                                 bool aDEREncode, TBytes& aSign) override;
  // Note the argument order: verification takes aDEREncode before the hash algorithm, generation
  // takes it after. aNullMsg comes last and again marks the digest form.
  bool SSASignatureVerification(const Publ& aKey, const TBytes& aDigest, Integer aDOffset, Integer aDCount,
                                const TBytes& aSign, Integer aSOffset, Integer aSCount, bool aDEREncode,
                                tHashAlgorithm aHashAlgorithm, bool aNullMsg) override;
  bool SSASignatureVerification(const Publ& aKey, const TBytes& aDigest, const TBytes& aSign, bool aDEREncode,
                                tHashAlgorithm aHashAlgorithm, bool aNullMsg) override;
  bool SSASignatureVerification(const Publ& aKey, const Key& aDigest, const Key& aSign, bool aDEREncode,
                                tHashAlgorithm aHashAlgorithm, bool aNullMsg) override;
  // The message form, reached from tDLPublicKey::VerBuf. The hash algorithm and encoding must
  // equal those used for signing, since neither is passed as part of the signature arguments.
  bool SSASignatureVerification(const Publ& aKey, const TBytes& aMsg, Integer aMOffset, Integer aMCount,
                                const TBytes& aSign, Integer aSOffset, Integer aSCount, bool aDEREncode,
                                tHashAlgorithm aHashAlgorithm) override;
  bool SSASignatureVerification(const Publ& aKey, const TBytes& aMsg, const TBytes& aSign, bool aDEREncode,
                                tHashAlgorithm aHashAlgorithm) override;
  void SignaturePrimitive_NR(const Priv& aKey, const DSI& f, DSI& r, DSI& s) override;
  void SignaturePrimitive_DSA(const Priv& aKey, const DSI& f, DSI& r, DSI& s) override;
  bool VerificationPrimitive_NR(const Publ& aKey, const DSI& r, const DSI& s, DSI& f) override;
  bool VerificationPrimitive_DSA(const Publ& aKey, const DSI& r, const DSI& s, const DSI& f) override;

  // Integrated encryption.
  void IntegratedEncryption(const Publ& aKey, const TBytes& aMsg, Integer aMsgOffset, Integer aMsgCount,
                            const TBytes& aP1, Integer aP1Offset, Integer aP1Len, const TBytes& aP2,
                            Integer aP2Offset, Integer aP2Len, tHashAlgorithm aHashAlgorithm, GE& aEphemeralKey,
                            TBytes& aCipherText, TBytes& aMAC) override;
  // Lets the caller choose the symmetric cipher and its key length. Both have to reach the
  // recipient by other means, because the outputs are just the ephemeral element, the ciphertext
  // and the MAC.
  void IntegratedEncryption(const Publ& aKey, const TBytes& aMsg, Integer aMsgOffset, Integer aMsgCount,
                            const TBytes& aP1, Integer aP1Offset, Integer aP1Len, const TBytes& aP2,
                            Integer aP2Offset, Integer aP2Len, tHashAlgorithm aHashAlgorithm,
                            tCipherClass aCipherClass, Integer aKeyLen, GE& aEphemeralKey, TBytes& aCipherText,
                            TBytes& aMAC) override;
  // aP1, aP2 and the hash algorithm must repeat the values used for encryption. The plaintext goes
  // into aMsg, whose storage the caller provides, and aMsgCount is a reference so that the length
  // can be returned.
  bool IntegratedDecryption(const Priv& aKey, const GE& aEphemeralKey, const TBytes& aCipherText, Integer aCTOffset,
                            Integer aCTCount, const TBytes& aMAC, Integer aMACOffset, Integer aMACCount,
                            const TBytes& aP1, Integer aP1Offset, Integer aP1Len, const TBytes& aP2,
                            Integer aP2Offset, Integer aP2Len, tHashAlgorithm aHashAlgorithm, const TBytes& aMsg,
                            Integer aMsgOffset, Integer& aMsgCount) override;
  // Decrypts output of the overload that names a cipher; aCipherClass and aKeyLen must be the ones
  // given there.
  bool IntegratedDecryption(const Priv& aKey, const GE& aEphemeralKey, const TBytes& aCipherText, Integer aCTOffset,
                            Integer aCTCount, const TBytes& aMAC, Integer aMACOffset, Integer aMACCount,
                            const TBytes& aP1, Integer aP1Offset, Integer aP1Len, const TBytes& aP2,
                            Integer aP2Offset, Integer aP2Len, tHashAlgorithm aHashAlgorithm,
                            tCipherClass aCipherClass, Integer aKeyLen, const TBytes& aMsg, Integer aMsgOffset,
                            Integer& aMsgCount) override;

  // Key derivation.
  void KDF1(const TBytes& aZ, Integer aZOffset, Integer aZLen, const TBytes& aP, Integer aPOffset, Integer aPLen,
            tHashAlgorithm aHashAlgorithm, const TBytes& aK, Integer aKOffset, Integer aKLen) override;
  // Returns the derived key as a new object, where the form above writes into a range of the
  // caller's array.
  Key KDF1(const Key& aZ, const Key& aP, tHashAlgorithm aHashAlgorithm, Integer aKLen) override;
  void KDF2(const TBytes& aZ, Integer aZOffset, Integer aZLen, const TBytes& aP, Integer aPOffset, Integer aPLen,
            tHashAlgorithm aHashAlgorithm, const TBytes& aK, Integer aKOffset, Integer aKLen) override;
  // Mixes the two styles: the inputs are array ranges, but the result is returned as a Key.
  Key KDF2(const TBytes& aZ, Integer aZOffset, Integer aZLen, const TBytes& aP, Integer aPOffset, Integer aPLen,
           tHashAlgorithm aHashAlgorithm, Integer aKLen) override;
  Key KDF2(const Key& aZ, const Key& aP, tHashAlgorithm aHashAlgorithm, Integer aKLen) override;
  // The ASN.1 and concatenation variants format the hashed input differently, so the same secret
  // gives different keys. Both parties have to agree on one.
  void KDFX9_42ASN1BER(const TBytes& aZ, Integer aZOffset, Integer aZLen, const TBytes& aP, Integer aPOffset,
                       Integer aPLen, tHashAlgorithm aHashAlgorithm, const TBytes& aK, Integer aKOffset,
                       Integer aKLen) override;
  Key KDFX9_42ASN1BER(const Key& aZ, const Key& aP, tHashAlgorithm aHashAlgorithm, Integer aKLen) override;
  void KDFX9_42Concatenation(const TBytes& aZ, Integer aZOffset, Integer aZLen, const TBytes& aP, Integer aPOffset,
                             Integer aPLen, tHashAlgorithm aHashAlgorithm, const TBytes& aK, Integer aKOffset,
                             Integer aKLen) override;
  Key KDFX9_42Concatenation(const Key& aZ, const Key& aP, tHashAlgorithm aHashAlgorithm, Integer aKLen) override;

  // The process-wide switches (class functions). Atomic: they may be read by schemes on
  // other threads while the application changes them.
  static bool SubGroupValidation() noexcept;
  // Static, so the change applies to every engine in the process and not just to the one at hand.
  static void EnableSubGroupValidation() noexcept;
  static void DisableSubGroupValidation() noexcept;
  static tHashAlgorithms AllowedDigestAlgorithmsGenerate() noexcept;
  // Signing and verifying have separate sets, so an application can stop creating signatures with
  // an algorithm, for example haSHA1, and still accept existing ones.
  static void SetAllowedDigestAlgorithmsGenerate(const tHashAlgorithms& aValue) noexcept;
  static tHashAlgorithms AllowedDigestAlgorithmsVerify() noexcept;
  static void SetAllowedDigestAlgorithmsVerify(const tHashAlgorithms& aValue) noexcept;

 protected:
  // The constructors are protected and open to tConstruct, which keeps engines from being created
  // directly by outside code.
  friend struct tConstruct;
  tDSIDLArith() = default;
};

// The switches themselves (the class functions above read and write them).
extern std::atomic<bool> gSubGroupValidation;
// An operation that consults a set more than once should load it once and keep the copy, as
// another thread may replace it between two loads.
extern std::atomic<tHashAlgorithms> gAllowedDigestAlgorithmsGenerate;
extern std::atomic<tHashAlgorithms> gAllowedDigestAlgorithmsVerify;
// Every algorithm but haMD5, haNull and haDefault.
tHashAlgorithms DefaultAllowedDigestAlgorithms() noexcept;

// The base of every discrete-log key.
class tDLKey : public tInterfacedObject, public virtual iSignKeyDL, public virtual iDLKey {
 public:
  const char* ClassName() const noexcept override { return "tDLKey"; }
  void AfterConstruction() override;

  // iSignKey / iSignKeyDL
  IPtr<IInterface> GetData() override { return fData; }
  // The key just holds this reference for the application and makes no use of it itself.
  void SetData(const IPtr<IInterface>& aValue) override { fData = aValue; }
  tHashAlgorithm GetSignatureDigestAlg() override { return fDigestAlg; }
  // Affects later SignBuf, VerBuf and VerDig calls. SignDig ignores it and takes the algorithm as
  // an argument.
  void SetSignatureDigestAlg(tHashAlgorithm aValue) override { fDigestAlg = aValue; }
  bool GetDEREncode() override { return fDEREncode; }
  void SetDEREncode(bool aValue) override { fDEREncode = aValue; }
  // iDLKey
  IPtr<iDiscreteLogField> GetParams() override { return fParams; }
  IPtr<iDSIDLArith> GetPool() override { return fPoolIntf; }
  tDLSignatureScheme GetSignScheme() override { return fSignScheme; }
  // Stored for whoever reads it through GetSignScheme. It is set separately on each half of a
  // pair, since SetAttributes does not carry it over.
  void SetSignScheme(tDLSignatureScheme aValue) override { fSignScheme = aValue; }

  // The engine as its internal interface.
  const IPtr<iDSIDLArithInternal>& PoolInternal() const noexcept { return fPoolIntf; }

 protected:
  friend struct tConstruct;
  // aPool must answer iDSIDLArithInternal (every engine does); nil aParams takes the
  // empty parameter object of CreateParam.
  tDLKey(const IPtr<iDSIDLArith>& aPool, const IPtr<iDiscreteLogField>& aParams);
  // The empty parameter object of keys made without parameters.
  virtual IPtr<iDiscreteLogField> CreateParam() = 0;

  // Set by the constructor and not nil from then on. The reference also keeps the engine alive for
  // as long as the key exists.
  IPtr<iDSIDLArithInternal> fPoolIntf;
  tDLSignatureScheme fSignScheme = dlssaDSA;
  // Holds the caller's object, not a copy, so the Assign in tDLPrivateKey::NewKeys changes it for
  // every key that shares it. It can be nil between the constructor and AfterConstruction, and not
  // after that.
  IPtr<iDiscreteLogField> fParams;
  bool fDEREncode = false;
  // The starting value for both halves of a pair; changing it on one half alone makes their
  // signatures and checks disagree.
  tHashAlgorithm fDigestAlg = haSHA1;
  IPtr<IInterface> fData;
};

// Adds the secret scalar to the common key state. Signing is delegated to the engine with this
// object as the key, while the public element is computed on demand and not stored.
class tDLPrivateKey : public tDLKey, public virtual iSignPrivateKeyDL, public virtual iDLPrivateKey {
 public:
  const char* ClassName() const noexcept override { return "tDLPrivateKey"; }

  // iSignPrivateKey (the iSignKey operations are tDLKey's)
  IPtr<IInterface> GetData() override { return fData; }
  // These accessors work on the fields inherited from tDLKey, so a value set through one interface
  // is visible through the others.
  void SetData(const IPtr<IInterface>& aValue) override { fData = aValue; }
  tHashAlgorithm GetSignatureDigestAlg() override { return fDigestAlg; }
  void SetSignatureDigestAlg(tHashAlgorithm aValue) override { fDigestAlg = aValue; }
  bool GetDEREncode() override { return fDEREncode; }
  void SetDEREncode(bool aValue) override { fDEREncode = aValue; }
  Integer SignBuf(const TBytes& aBuf, Integer aOffset, Integer aCount, TBytes& aSign, Integer aSignOffset,
                  Integer aSignCount) override;
  Integer SignDig(const TBytes& aDigest, Integer aOffset, Integer aCount, TBytes& aSign, Integer aSignOffset,
                  Integer aSignCount, tHashAlgorithm aHashAlgorithm) override;
  // This overload replaces aSign with an array of the exact length, whereas the one with an offset
  // writes into the space it is given.
  Integer SignBuf(const TBytes& aBuf, Integer aOffset, Integer aCount, TBytes& aSign) override;
  Integer SignDig(const TBytes& aDigest, Integer aOffset, Integer aCount, TBytes& aSign,
                  tHashAlgorithm aHashAlgorithm) override;
  // Accepts an untyped interface and answers false if it is not a discrete-log public key;
  // otherwise the typed overload below decides.
  bool Validate(const IPtr<IInterface>& aPublicKey) override;
  void SetAttributes(const IPtr<IInterface>& aPublicKey) override;

  // iDLPrivateKey
  DSI GetS() override { return fS; }
  // Stores the scalar unchecked. A zero or negative value is noticed only when Validate is called.
  void SetS(const DSI& aValue) override { fS = aValue; }
  GE NewKeys(const IPtr<iDiscreteLogField>& aParams) override;
  // Costs a full group multiplication on each call, so keep the result if it is needed repeatedly.
  // It is nil when the engine cannot multiply the generator.
  GE PublicKey() override;
  void PublicKey(IPtr<iDLPublicKey>& aPubl) override;
  bool Validate(const IPtr<iDLPublicKey>& aPubl) override;

 protected:
  friend struct tConstruct;
  using tDLKey::tDLKey;
  // Nil until SetS or NewKeys has run; Validate reports such a key as invalid.
  DSI fS;
};

// Holds the public element and checks signatures with it. The digest algorithm and encoding are
// read from the key's own fields, so they must be set to the signer's values before verifying.
class tDLPublicKey : public tDLKey, public virtual iSignPublicKeyDL, public virtual iDLPublicKey {
 public:
  const char* ClassName() const noexcept override { return "tDLPublicKey"; }

  // iSignPublicKey
  IPtr<IInterface> GetData() override { return fData; }
  void SetData(const IPtr<IInterface>& aValue) override { fData = aValue; }
  tHashAlgorithm GetSignatureDigestAlg() override { return fDigestAlg; }
  void SetSignatureDigestAlg(tHashAlgorithm aValue) override { fDigestAlg = aValue; }
  bool GetDEREncode() override { return fDEREncode; }
  void SetDEREncode(bool aValue) override { fDEREncode = aValue; }
  bool VerBuf(const TBytes& aBuf, Integer aOffset, Integer aCount, const TBytes& aSign, Integer aSignOffset,
              Integer aSignCount) override;
  // Has no algorithm parameter, unlike SignDig, so the key's stored digest algorithm must equal
  // the one passed when signing.
  bool VerDig(const TBytes& aBuf, Integer aOffset, Integer aCount, const TBytes& aSign, Integer aSignOffset,
              Integer aSignCount) override;

  // iDLPublicKey
  GE GetW() override { return fW; }
  // Accepts an element without testing it, including nil. Call Validate before relying on one
  // received from elsewhere.
  void SetW(const GE& aValue) override { fW = aValue; }
  bool Validate() override;

 protected:
  friend struct tConstruct;
  using tDLKey::tDLKey;
  // Must belong to the group described by fParams, which Validate tests through the engine.
  GE fW;
};

// Run this before the application sets its own digest choices, since it overwrites both sets with
// the defaults.
void Veldrin_DSI_DiscreteLog_Initialize();
// Has nothing to release: the switches are plain atomics and the engine keeps no state.
void Veldrin_DSI_DiscreteLog_Finalize();

}  // namespace VQ_API vq
