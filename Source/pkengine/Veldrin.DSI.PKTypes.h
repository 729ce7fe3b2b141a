// Module Veldrin.DSI.PKTypes: what the public-key parts agree on: scheme and encoding
// enumerations, provider, domain, curve, point and key interfaces, and the provider
// registry through which the rest of the library reaches the engines.
#pragma once

#include "Veldrin.DSI.ArithTypes.h"

namespace VQ_API vq {

// Each enumeration here is stored in one byte and numbered by position from 0, so ifRSA1 is 0 and
// ifRW is 2. Inserting a value in the middle renumbers those after it, and code built against the
// old order would then disagree with the engine.
enum tIFScheme : uint8_t { ifRSA1, ifRSA2, ifRW };
enum tSignEncoding : uint8_t { seEMSA2, seEMSA3, seEMSA4, seEMSA_TLS, seNotSupported };
enum tEncryptEncoding : uint8_t { eeEME1, eeEME_PKCS1_v1_5, eeNotSupported };
// The first four values correspond by name to the KDF1, KDF2, KDFX9_42ASN1BER and
// KDFX9_42Concatenation methods of iDSIDLArith. kdNone has no method of its own, so code that
// switches on this type needs a branch for it.
enum tKeyDerivation : uint8_t { kdKDF1, kdKDF2, kdX9_42ASN1BER, kdX9_42Concatenation, kdNone };
enum tDLSignatureScheme : uint8_t { dlssaDSA, dlssaNR, dlSSADSA_P1363 };
// No encoding call of the provider takes this value as an argument. It is kept on the point itself
// through iECPoint::SetFE2OSFormat, so it has to be set before the point is turned into bytes.
enum tECP2OSFormat : uint8_t { cDefault, cCompressed, cUncompressed, cHybrid };
// These values are combined through tEnumSet, so one key generation call can ask for several at
// once, for example ifkgNIST together with ifkgExportable. An empty set is also a legal argument
// as far as the type goes.
enum tIFKeyGenerationKindEnum : uint8_t { ifkgProvable, ifkgNIST, ifkgStrongPrime, ifkgExportable, ifkgSignatureKey };
using tIFKeyGenerationKind = tEnumSet<tIFKeyGenerationKindEnum>;
enum tTrailerFieldEnum : uint8_t { tfBC, tfCC };
using tTrailerFields = tEnumSet<tTrailerFieldEnum>;
enum tUseAlgorithm : uint8_t { uaDefault, uaTargetSpecified, uaSourceSpecified };

// Answers the public-key info of a key (applications may register one).
using tGetPKIFunc = OctetString (*)(const IPtr<IInterface>& aKey);

// Declared by name alone because the private key interface passes it as a raw pointer. Code that
// dereferences or deletes the object needs its full definition.
class tExternalIFPrivateKey;  // an RSA private key held outside the engine
// The names are declared ahead because the references run both ways: providers take and create
// keys, while iDLKey::GetPool hands back the provider. Neither side could be written first without
// them.
struct iIFPublicKey;
struct iIFPrivateKey;
struct iDLKey;
struct iDLPublicKey;
struct iDLPrivateKey;
struct iDiscreteLogField;
struct iECurve;
struct iX9_42MacTagParams;

using GE = IPtr<iGroupElement>;

// ---------------------------------------------------------------------------------------
// Providers

struct iDSIIF : virtual IInterface {
  // RegisterDSIArith tries this interface before the other three. An object that answers both this
  // one and iDSIEC is therefore filed in the psIF slot alone, and GetDSIEC does not find it
  // through that registration.
  static constexpr TGUID IID = StringToGUID("{73E17480-B263-482A-9FE9-06E1A2A4A474}");
  // Callers reach these methods through the virtual table, so engines and callers must be built
  // against the same declaration order. Inserting or reordering a method means rebuilding both
  // sides.
  virtual IPtr<iIFPrivateKey> NewPrivateKey() = 0;
  virtual IPtr<iIFPrivateKey> NewPrivateKeyFrom(const IPtr<iIFPrivateKey>& aSource) = 0;
  virtual IPtr<iIFPublicKey> NewPublicKey() = 0;
  virtual IPtr<iIFPublicKey> NewPublicKeyFrom(const IPtr<iIFPublicKey>& aSource) = 0;
  // The hash matters here because OAEP padding grows with it: PKCS #1 allows k - 2h - 2 bytes. A
  // 2048-bit key (k = 256) with a 32-byte hash leaves 256 - 64 - 2 = 190.
  virtual bool GetEncodingRangeEME1(Cardinal aKeyBits, tHashAlgorithm aHashAlgorithm, Integer& aMaxBytes) = 0;
  // No hash is needed because this padding has a fixed minimum overhead of 11 bytes. A 2048-bit
  // key leaves 256 - 11 = 245 bytes for the message.
  virtual bool GetEncodingRangeEME_PKCS1_v1_5(Cardinal aKeyBits, Integer& aMaxBytes) = 0;
  // Takes the same settings as iIFPrivateKey::IFRSAKeys. There the private key is the object the
  // call is made on; here both halves come back through references, so whatever aPriv and aPubl
  // held before may be replaced.
  virtual void RSAKeys(Cardinal aBitSize, uint8_t aReprType, tIFKeyGenerationKind aKind, IPtr<iIFPrivateKey>& aPriv,
                       IPtr<iIFPublicKey>& aPubl, const tGetTerminate& aTerminate) = 0;
  virtual void RSAPublicKey(const IPtr<iIFPrivateKey>& aPriv, IPtr<iIFPublicKey>& aPubl, bool aCompatibility) = 0;
  virtual void RWKeys(Cardinal aBitSize, uint8_t aReprType, bool aStrongPrimes, IPtr<iIFPrivateKey>& aPriv,
                      IPtr<iIFPublicKey>& aPubl) = 0;
  virtual bool ValidatePrivateKey(const IPtr<iIFPrivateKey>& aPriv, const IPtr<iIFPublicKey>& aPubl) = 0;
  // The generation overloads that take a digest and those that take a message have the same types
  // up to the encoding. The bool aNullMsg is what selects the digest form: leave it out and the
  // call still compiles, but the bytes are taken as a message.
  virtual Integer SSASignatureGeneration(const IPtr<iIFPrivateKey>& aKey, const TBytes& aDigest, Integer aOffset,
                                         Integer aCount, tHashAlgorithm aHashAlgorithm,
                                         tHashAlgorithm aMGFHashAlgorithm, Cardinal aSaltLen,
                                         tSignEncoding aEncoding, bool aNullMsg, TBytes& aSign) = 0;
  virtual Integer SSASignatureGeneration(const IPtr<iIFPrivateKey>& aKey, const TBytes& aDigest,
                                         tHashAlgorithm aHashAlgorithm, tHashAlgorithm aMGFHashAlgorithm,
                                         Cardinal aSaltLen, tSignEncoding aEncoding, bool aNullMsg,
                                         TBytes& aSign) = 0;
  // This is the message form, recognised by having no bool before aSign. aHashAlgorithm and
  // aMGFHashAlgorithm are separate arguments of one type, so swapping them is not caught by the
  // compiler.
  virtual Integer SSASignatureGeneration(const IPtr<iIFPrivateKey>& aKey, const TBytes& aMsg, Integer aOffset,
                                            Integer aCount, tHashAlgorithm aHashAlgorithm,
                                            tHashAlgorithm aMGFHashAlgorithm, Cardinal aSaltLen,
                                            tSignEncoding aEncoding, TBytes& aSign) = 0;
  virtual Integer SSASignatureGeneration(const IPtr<iIFPrivateKey>& aKey, const TBytes& aMsg,
                                            tHashAlgorithm aHashAlgorithm, tHashAlgorithm aMGFHashAlgorithm,
                                            Cardinal aSaltLen, tSignEncoding aEncoding, TBytes& aSign) = 0;
  // Verification follows the same overload rule as generation, with the bool in last place: with
  // aNullMsg the bytes are a digest, without it they are a message. The two ranges are
  // independent, so aDOffset and aDCount apply to the digest and aSOffset and aSCount to the
  // signature.
  virtual bool SSASignatureVerification(const IPtr<iIFPublicKey>& aKey, const TBytes& aDigest, Integer aDOffset,
                                        Integer aDCount, const TBytes& aSign, Integer aSOffset, Integer aSCount,
                                        tHashAlgorithm aHashAlgorithm, tHashAlgorithm aMGFHashAlgorithm,
                                        Cardinal aSaltLen, tSignEncoding aEncoding, bool aNullMsg) = 0;
  virtual bool SSASignatureVerification(const IPtr<iIFPublicKey>& aKey, const TBytes& aDigest, const TBytes& aSign,
                                        tHashAlgorithm aHashAlgorithm, tHashAlgorithm aMGFHashAlgorithm,
                                        Cardinal aSaltLen, tSignEncoding aEncoding, bool aNullMsg) = 0;
  virtual bool SSASignatureVerification(const IPtr<iIFPublicKey>& aKey, const TBytes& aMsg, Integer aMOffset,
                                           Integer aMCount, const TBytes& aSign, Integer aSOffset, Integer aSCount,
                                           tHashAlgorithm aHashAlgorithm, tHashAlgorithm aMGFHashAlgorithm,
                                           Cardinal aSaltLen, tSignEncoding aEncoding) = 0;
  virtual bool SSASignatureVerification(const IPtr<iIFPublicKey>& aKey, const TBytes& aMsg, const TBytes& aSign,
                                           tHashAlgorithm aHashAlgorithm, tHashAlgorithm aMGFHashAlgorithm,
                                           Cardinal aSaltLen, tSignEncoding aEncoding) = 0;
  // The long form adds a second byte range, aP, and its own hash for the mask generation. The
  // short form below has one hash and no aP, so data encrypted with a non-empty aP has to be
  // decrypted through the long form of Decryption.
  virtual void Encryption(const IPtr<iIFPublicKey>& aKey, const TBytes& aMsg, Integer aMOffset, Integer aMCount,
                          const TBytes& aP, Integer aPOffset, Integer aPCount, tHashAlgorithm aHashAlgorithm,
                          tHashAlgorithm aMGFHashAlgorithm, tEncryptEncoding aEncryptEncoding, TBytes& aEMsg) = 0;
  virtual void Encryption(const IPtr<iIFPublicKey>& aKey, const TBytes& aMsg, Integer aOffset, Integer aCount,
                          tHashAlgorithm aHashAlgorithm, tEncryptEncoding aEncryptEncoding, TBytes& aEMsg) = 0;
  // Failure is reported through the result, so aMsg must not be used until the result has been
  // checked. The ranges, hashes and encoding have to match those given to Encryption.
  virtual bool Decryption(const IPtr<iIFPrivateKey>& aKey, const TBytes& aEMsg, Integer aEOffset, Integer aECount,
                          const TBytes& aP, Integer aPOffset, Integer aPCount, tHashAlgorithm aHashAlgorithm,
                          tHashAlgorithm aMGFHashAlgorithm, tEncryptEncoding aEncryptEncoding, TBytes& aMsg) = 0;
  virtual bool Decryption(const IPtr<iIFPrivateKey>& aKey, const TBytes& aEMsg, Integer aOffset, Integer aCount,
                          tHashAlgorithm aHashAlgorithm, tEncryptEncoding aEncryptEncoding, TBytes& aMsg) = 0;
  // Differs from the overload above in the type of the last argument alone: passing an
  // IPtr<iSecretKey> selects this one and delivers the plaintext in a key object instead of a byte
  // array.
  virtual bool Decryption(const IPtr<iIFPrivateKey>& aKey, const TBytes& aEMsg, Integer aOffset, Integer aCount,
                          tHashAlgorithm aHashAlgorithm, tEncryptEncoding aEncryptEncoding,
                          IPtr<iSecretKey>& aMsg) = 0;
  virtual ObjectIdentifier SignatureAlgEMSA3(tHashAlgorithm aHA) = 0;
  // Goes the opposite way to SignatureAlgEMSA3. An identifier can name something that is not such
  // a signature algorithm, so the outcome is in the result and aHA is to be read only after a
  // true.
  virtual bool ExtractHashAlgEMSA3(const ObjectIdentifier& aOID, tHashAlgorithm& aHA) = 0;
};

// No key or provider interface in this header derives from this one, so code that holds a key has
// to query the object for it and be ready for the query to fail.
struct iTrailerField : virtual IInterface {
  static constexpr TGUID IID = StringToGUID("{4442E4A4-381F-4272-9EA6-DDC5759FBCE7}");
  // Both properties are sets rather than single values, so tfBC and tfCC can be present together
  // or both be absent. The allowed set and the used set are held separately and have separate
  // setters.
  virtual tTrailerFields GetAllowTrailerField() = 0;
  virtual tTrailerFields GetUseTrailerField() = 0;
  virtual void SetAllowTrailerField(tTrailerFields aValue) = 0;
  virtual void SetUseTrailerField(tTrailerFields aValue) = 0;
};

// The discrete-log operations shared by the curve and the finite-field provider. It has no
// registry slot of its own: RegisterDSIArith asks for iDSIFF and iDSIEC, so an object that answers
// this base and none of the four slot interfaces is refused.
struct iDSIDLArith : virtual IInterface {
  static constexpr TGUID IID = StringToGUID("{B453FEFF-35EE-470A-8436-8A29CE4D7895}");
  using Params = IPtr<iDiscreteLogField>;
  using Priv = IPtr<iDLPrivateKey>;
  using Publ = IPtr<iDLPublicKey>;
  using Tag = IPtr<iX9_42MacTagParams>;
  using Key = IPtr<iSecretKey>;
  // The domain is supplied at creation because iDLKey has a getter for its parameters but no
  // setter. Both key factories follow this rule.
  virtual Priv NewPrivateKey(const Params& aParams) = 0;
  virtual Publ NewPublicKey(const Params& aParams) = 0;
  virtual TBytes FieldElementToBytes(const GE& aElement, const Params& aParams) = 0;
  // aDst is a const reference, so the call cannot replace or resize the array: the caller
  // allocates it beforehand with room after aDstOffset. aDstCount is passed by reference and can
  // carry a length back, which makes it unsuitable for a constant.
  virtual bool FieldElementToBytes(const GE& aElement, const Params& aParams, const TBytes& aDst,
                                   Integer aDstOffset, Integer& aDstCount) = 0;
  virtual GE BytesToFieldElement(const TBytes& aSrc, const Params& aParams) = 0;
  virtual GE BytesToFieldElement(const TBytes& aSrc, Integer aSrcOffset, Integer aSrcCount, const Params& aParams) = 0;
  // Agreement from one private key and one element of the other side, with the result in aK. The
  // tag arguments are const handles, yet the objects behind them can still receive a result, since
  // iX9_42MacTagParams has SetMacTag.
  virtual bool KeyAgreementScheme_DH1(const Priv& aPriv, const GE& aWPr, const Key& aP, bool aCoFactor,
                                      tHashAlgorithm aHashAlgorithm, tKeyDerivation aKeyDerivation, Integer akLen,
                                      Key& aK, const Tag& aMacTag1, const Tag& aMacTag2) = 0;
  // The variant with two private keys and two elements of the other side. Each private key has its
  // own cofactor flag, so the two bools must be kept in the order of aPriv0 and aPriv1.
  virtual bool KeyAgreementScheme_DH2(const Priv& aPriv0, const Priv& aPriv1, const GE& aWPr, const GE& aVPr,
                                      const Key& aP, bool aCoFactor0, bool aCoFactor1, tHashAlgorithm aHashAlgorithm,
                                      tKeyDerivation aKeyDerivation, Integer akLen, Key& aK, const Tag& aMacTag1,
                                      const Tag& aMacTag2) = 0;
  // MQV mixes the caller's own second public element into the shared secret, which plain
  // Diffie-Hellman does not. That is why aPubl1 is an input here; it must belong to aPriv1, which
  // is passed as a bare integer and not as a key object. One cofactor flag covers the whole
  // computation.
  virtual bool KeyAgreementScheme_MQV(const Priv& aPriv0, const DSI& aPriv1, const GE& aPubl1, const GE& aWPr,
                                      const GE& aVPr, const Key& aP, bool aCoFactor, tHashAlgorithm aHashAlgorithm,
                                      tKeyDerivation aKeyDerivation, Integer akLen, Key& aK, const Tag& aMacTag1,
                                      const Tag& aMacTag2) = 0;
  // Turns a digest into the integer that is signed. aFBitSize limits its size, because a digest
  // may be longer than the group order: with a limit of 160 bits, 20 bytes of a 32-byte digest can
  // contribute.
  virtual DSI EncodingMethodForSignatureWithAppendix1(const TBytes& aDigest, Integer aOffset, Integer aCount,
                                                      tHashAlgorithm aHashAlgorithm, Cardinal aFBitSize) = 0;
  // This is a check and not a recovery: it is given both the integer aF and the digest and answers
  // whether they belong together. The hash and aFBitSize must be those used for encoding, or a
  // good pair will not match.
  virtual bool DecodingMethodForSignatureWithAppendix1(const DSI& aF, const TBytes& aDigest, Integer aOffset,
                                                       Integer aCount, tHashAlgorithm aHashAlgorithm,
                                                       Cardinal aFBitSize) = 0;
  // Takes the common base iDLKey, so a public or a private key can be passed without conversion.
  virtual Integer SignatureLength(const IPtr<iDLKey>& aKey) = 0;
  // aSign is a const reference, so the caller provides the space. For the DER form
  // MSBToDSASignSize gives an upper bound. If aQ->MSB() is 160, n = 168 / 8 = 21, each integer
  // takes 23 bytes, and the pair of 46 gets a 2-byte header: 48. If it is 521, n = 66, each takes
  // 68, and 136 is past 127, so the header is 3 bytes: 139.
  virtual Integer SSASignatureGeneration(const Priv& aKey, const TBytes& aDigest, Integer aOffset, Integer aCount,
                                         tHashAlgorithm aHashAlgorithm, bool aNullMsg, bool aDEREncode,
                                         const TBytes& aSign, Integer aSignOffset, Integer aSignCount) = 0;
  // Raw pointers carry no length, so aCount and aSignCount are the sole description of the two
  // buffers and must not exceed what is really there.
  virtual Integer SSASignatureGeneration(const Priv& aKey, const uint8_t* aDigest, Integer aCount,
                                         tHashAlgorithm aHashAlgorithm, bool aNullMsg, bool aDEREncode,
                                         uint8_t* aSign, Integer aSignCount) = 0;
  // Here aSign is a mutable reference, so the array can be replaced or resized by the call and the
  // caller need not size it first.
  virtual Integer SSASignatureGeneration(const Priv& aKey, const TBytes& aDigest, tHashAlgorithm aHashAlgorithm,
                                         bool aNullMsg, bool aDEREncode, TBytes& aSign) = 0;
  // Digest and signature both travel in key objects. This form exists for digests; there is no
  // overload that takes a message this way.
  virtual Integer SSASignatureGeneration(const Priv& aKey, const Key& aDigest, tHashAlgorithm aHashAlgorithm,
                                         bool aNullMsg, bool aDEREncode, Key& aSign) = 0;
  // The message forms have one bool, aDEREncode, where the digest forms have two. Dropping or
  // adding a bool therefore switches between signing given digest bytes and signing a message,
  // without a compile error.
  virtual Integer SSASignatureGeneration(const Priv& aKey, const TBytes& aMsg, Integer aOffset, Integer aCount,
                                            tHashAlgorithm aHashAlgorithm, bool aDEREncode, const TBytes& aSign,
                                            Integer aSignOffset, Integer aSignCount) = 0;
  virtual Integer SSASignatureGeneration(const Priv& aKey, const uint8_t* aMsg, Integer aCount,
                                            tHashAlgorithm aHashAlgorithm, bool aDEREncode, uint8_t* aSign,
                                            Integer aSignCount) = 0;
  virtual Integer SSASignatureGeneration(const Priv& aKey, const TBytes& aMsg, tHashAlgorithm aHashAlgorithm,
                                            bool aDEREncode, TBytes& aSign) = 0;
  // The argument order differs from generation: aDEREncode now comes before the hash and aNullMsg
  // is last. aDEREncode must state the form the signature was made in, as nothing else in the call
  // tells the two apart.
  virtual bool SSASignatureVerification(const Publ& aKey, const TBytes& aDigest, Integer aDOffset, Integer aDCount,
                                        const TBytes& aSign, Integer aSOffset, Integer aSCount, bool aDEREncode,
                                        tHashAlgorithm aHashAlgorithm, bool aNullMsg) = 0;
  virtual bool SSASignatureVerification(const Publ& aKey, const TBytes& aDigest, const TBytes& aSign, bool aDEREncode,
                                        tHashAlgorithm aHashAlgorithm, bool aNullMsg) = 0;
  virtual bool SSASignatureVerification(const Publ& aKey, const Key& aDigest, const Key& aSign, bool aDEREncode,
                                        tHashAlgorithm aHashAlgorithm, bool aNullMsg) = 0;
  // Without the trailing aNullMsg the bytes are taken as a message. Apart from that bool the
  // signature is identical to the digest overload with ranges.
  virtual bool SSASignatureVerification(const Publ& aKey, const TBytes& aMsg, Integer aMOffset, Integer aMCount,
                                           const TBytes& aSign, Integer aSOffset, Integer aSCount, bool aDEREncode,
                                           tHashAlgorithm aHashAlgorithm) = 0;
  virtual bool SSASignatureVerification(const Publ& aKey, const TBytes& aMsg, const TBytes& aSign,
                                           bool aDEREncode, tHashAlgorithm aHashAlgorithm) = 0;
  // The result comes in three parts: the ephemeral element, the ciphertext and the MAC. All three
  // must be kept, because IntegratedDecryption asks for each of them, along with the same aP1, aP2
  // and hash.
  virtual void IntegratedEncryption(const Publ& aKey, const TBytes& aMsg, Integer aMsgOffset, Integer aMsgCount,
                                    const TBytes& aP1, Integer aP1Offset, Integer aP1Len, const TBytes& aP2,
                                    Integer aP2Offset, Integer aP2Len, tHashAlgorithm aHashAlgorithm,
                                    GE& aEphemeralKey, TBytes& aCipherText, TBytes& aMAC) = 0;
  // Adds a cipher class and key length to the form above. Both have to be repeated for decryption,
  // since none of the three outputs is a field for them.
  virtual void IntegratedEncryption(const Publ& aKey, const TBytes& aMsg, Integer aMsgOffset, Integer aMsgCount,
                                    const TBytes& aP1, Integer aP1Offset, Integer aP1Len, const TBytes& aP2,
                                    Integer aP2Offset, Integer aP2Len, tHashAlgorithm aHashAlgorithm,
                                    tCipherClass aCipherClass, Integer aKeyLen, GE& aEphemeralKey,
                                    TBytes& aCipherText, TBytes& aMAC) = 0;
  // The plaintext goes into an array the caller has sized, starting at aMsgOffset, and aMsgCount
  // can return a length. The MAC is an input to the decision, so the contents of aMsg are not to
  // be used when the result is false.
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
  // The two overloads differ in the type that receives the private half: a bare integer here, a
  // key object in the next. In both, the public half is a group element and not an iDLPublicKey.
  virtual void NewKeys(const Params& aParams, DSI& aPriv, GE& aPubl) = 0;
  virtual void NewKeys(const Params& aParams, Priv& aPriv, GE& aPubl) = 0;
  // Writes aKLen bytes into space the caller already owns, as aK is a const reference. The
  // overload that takes key objects returns a new one, so there the length is an argument but no
  // buffer is.
  virtual void KDF1(const TBytes& aZ, Integer aZOffset, Integer aZLen, const TBytes& aP, Integer aPOffset,
                    Integer aPLen, tHashAlgorithm aHashAlgorithm, const TBytes& aK, Integer aKOffset,
                    Integer aKLen) = 0;
  virtual Key KDF1(const Key& aZ, const Key& aP, tHashAlgorithm aHashAlgorithm, Integer aKLen) = 0;
  virtual void KDF2(const TBytes& aZ, Integer aZOffset, Integer aZLen, const TBytes& aP, Integer aPOffset,
                    Integer aPLen, tHashAlgorithm aHashAlgorithm, const TBytes& aK, Integer aKOffset,
                    Integer aKLen) = 0;
  // A mixed form: the inputs are byte ranges, while the derived key is returned in a key object.
  // It saves the caller from holding the derived bytes in a plain array.
  virtual Key KDF2(const TBytes& aZ, Integer aZOffset, Integer aZLen, const TBytes& aP, Integer aPOffset,
                   Integer aPLen, tHashAlgorithm aHashAlgorithm, Integer aKLen) = 0;
  virtual Key KDF2(const Key& aZ, const Key& aP, tHashAlgorithm aHashAlgorithm, Integer aKLen) = 0;
  virtual void KDFX9_42ASN1BER(const TBytes& aZ, Integer aZOffset, Integer aZLen, const TBytes& aP,
                               Integer aPOffset, Integer aPLen, tHashAlgorithm aHashAlgorithm, const TBytes& aK,
                               Integer aKOffset, Integer aKLen) = 0;
  virtual Key KDFX9_42ASN1BER(const Key& aZ, const Key& aP, tHashAlgorithm aHashAlgorithm, Integer aKLen) = 0;
  virtual void KDFX9_42Concatenation(const TBytes& aZ, Integer aZOffset, Integer aZLen, const TBytes& aP,
                                     Integer aPOffset, Integer aPLen, tHashAlgorithm aHashAlgorithm,
                                     const TBytes& aK, Integer aKOffset, Integer aKLen) = 0;
  virtual Key KDFX9_42Concatenation(const Key& aZ, const Key& aP, tHashAlgorithm aHashAlgorithm, Integer aKLen) = 0;
};

struct iDSIEC : virtual iDSIDLArith {
  // Declared with VQ_IID instead of a plain IID member because this GUID is shared with a
  // declaration of another layout; the note above iSignKeyIF explains it. Replacing the macro
  // would lose that separation.
  VQ_IID(iDSIEC, "{74DDE6AD-F362-48C5-A6C4-C59E8BEAB9D7}");
  // The result tells whether a curve was found for the identifier, so aCurve is to be used only
  // after a true.
  virtual bool OIDToCurve(const ObjectIdentifier& aOID, IPtr<iECurve>& aCurve) = 0;
};

struct iDSIFF : virtual iDSIDLArith {
  static constexpr TGUID IID = StringToGUID("{45B25FAD-B634-4798-AD38-A524D24832E4}");
  // Takes sizes instead of a domain and returns both halves as key objects. Declaring it hides the
  // two inherited NewKeys overloads from name lookup, and the using declaration that follows makes
  // them callable through iDSIFF again.
  virtual void NewKeys(Cardinal aBitSize, Cardinal aQBitSize, Priv& aPriv, Publ& aPubl,
                       const tGetTerminate& aTerminate) = 0;
  using iDSIDLArith::NewKeys;
};

// ---------------------------------------------------------------------------------------
// Domains, curves and points

struct iDiscreteLogField : virtual iGroup {
  static constexpr TGUID IID = StringToGUID("{7F86B771-D719-4A82-81FD-5F67BA8C67EB}");
  virtual DSI GetQ() = 0;
  virtual DSI GetJ() = 0;
  // The generator has the general element type so that one interface serves all groups. On a curve
  // it can be an iECPoint, which derives from iGroupElement; code that needs coordinates must
  // convert and check.
  virtual GE GetGenerator() = 0;
  virtual void SetQ(const DSI& aValue) = 0;
  virtual void SetJ(const DSI& aValue) = 0;
  virtual void SetGenerator(const GE& aValue) = 0;
  virtual void Assign(const IPtr<iDiscreteLogField>& aSource) = 0;
  virtual bool Compare(const IPtr<iDiscreteLogField>& aOther) = 0;
  virtual bool Validate() = 0;
};

// Declared ahead because the curve returns a point and the point returns its curve.
struct iECPoint;

struct iECurve : virtual IInterface {
  static constexpr TGUID IID = StringToGUID("{863DE39D-7579-41D0-937A-9537001C2E43}");
  virtual bool Compare(const IPtr<iECurve>& aOther) = 0;
  virtual void Assign(const IPtr<iECurve>& aSource) = 0;
  virtual DSI GetA() = 0;
  virtual DSI GetB() = 0;
  virtual DSI GetQ() = 0;
  virtual DSI GetR() = 0;
  virtual DSI GetK() = 0;
  // The point and the curve identifier can be read here but have no setters beside them, unlike
  // the other curve values. Code that fills a curve through SetA to SetK does not supply these
  // two.
  virtual IPtr<iECPoint> GetG() = 0;
  virtual ObjectIdentifier GetCurveOID() = 0;
  // Works in place: the reduced value replaces aX, so a caller that still needs the original must
  // keep a copy. MulModProc takes const arguments and returns its result instead.
  virtual void ModProc(DSI& aX) = 0;
  virtual DSI MulModProc(const DSI& aX, const DSI& aY) = 0;
  virtual void SetA(const DSI& aValue) = 0;
  virtual void SetB(const DSI& aValue) = 0;
  virtual void SetQ(const DSI& aValue) = 0;
  virtual void SetR(const DSI& aValue) = 0;
  virtual void SetK(const DSI& aValue) = 0;
};

// A curve point: an iGroupElement, whose IInterface base is not virtual (the integer
// records share it); an implementing class overrides the three base operations itself.
struct iECPoint : iGroupElement {
  static constexpr TGUID IID = StringToGUID("{6F84887E-F489-40FF-B6F2-4B64A63F1960}");
  // The curve hands out a point and the point hands out its curve. If both sides stored counted
  // references to each other, neither would be released, so an implementation has to break the
  // cycle on one side.
  virtual IPtr<iECurve> GetCurve() = 0;
  virtual tECP2OSFormat GetFE2OSFormat() = 0;
  virtual DSI GetX() = 0;
  virtual DSI GetY() = 0;
  virtual DSI GetZ() = 0;
  virtual void SetCurve(const IPtr<iECurve>& aValue) = 0;
  virtual void SetFE2OSFormat(tECP2OSFormat aValue) = 0;
  virtual void SetX(const DSI& aValue) = 0;
  virtual void SetY(const DSI& aValue) = 0;
  virtual void SetZ(const DSI& aValue) = 0;
  virtual void Assign(const IPtr<iECPoint>& aSource) = 0;
};

// ---------------------------------------------------------------------------------------
// Keys

struct iIFKey : virtual IInterface {
  static constexpr TGUID IID = StringToGUID("{1C514D07-A787-485C-B6F9-4A14DF3CA23F}");
  // The scheme belongs to the key: no iDSIIF operation takes it as an argument, although the
  // encoding is passed with each call. It therefore has to be set on the key before the key is
  // used.
  virtual tIFScheme GetScheme() = 0;
  virtual DSI GetN() = 0;
  virtual DSI GetE() = 0;
  virtual void SetScheme(tIFScheme aValue) = 0;
  virtual void SetN(const DSI& aValue) = 0;
  virtual void SetE(const DSI& aValue) = 0;
};

struct iIFPublicKey : virtual iIFKey {
  static constexpr TGUID IID = StringToGUID("{966EBC3F-DDB1-4CFB-A0F4-E64E44BEC95B}");
  virtual DSI IFEP_RSA(const DSI& aI, bool aFlag) = 0;
  // Checks the two halves against each other, so it needs the private key as well.
  // iIFPrivateKey::Validate is the same question asked from the other side.
  virtual bool Validate(const IPtr<iIFPrivateKey>& aPriv) = 0;
};

struct iIFPrivateKey : virtual iIFKey {
  static constexpr TGUID IID = StringToGUID("{A062E0DB-D0C3-41D8-823F-7466550D6F07}");
  virtual uint8_t GetReprType() = 0;
  virtual DSI GetD() = 0;
  virtual DSI GetP() = 0;
  virtual DSI GetQ() = 0;
  virtual DSI GetD1() = 0;
  virtual DSI GetD2() = 0;
  virtual DSI GetC() = 0;
  // A raw pointer, so reading or setting it takes no reference. Whoever sets it and whoever
  // implements the key must agree on who frees the object and keep it alive while the key uses it.
  // A representation byte of kIFReprExternal marks such a key.
  virtual tExternalIFPrivateKey* GetExtKey() = 0;
  virtual void SetReprType(uint8_t aValue) = 0;
  virtual void SetD(const DSI& aValue) = 0;
  virtual void SetP(const DSI& aValue) = 0;
  virtual void SetQ(const DSI& aValue) = 0;
  virtual void SetD1(const DSI& aValue) = 0;
  virtual void SetD2(const DSI& aValue) = 0;
  virtual void SetC(const DSI& aValue) = 0;
  virtual void SetExtKey(tExternalIFPrivateKey* aValue) = 0;
  // Generates into this object: the private half becomes its own contents, and the public half is
  // handed out through aPubl.
  virtual void IFRSAKeys(Cardinal aBitSize, uint8_t aReprType, tIFKeyGenerationKind aKind,
                         IPtr<iIFPublicKey>& aPubl, const tGetTerminate& aTerminate) = 0;
  virtual void IFRSAPublicKey(IPtr<iIFPublicKey>& aPubl, bool aCompatibility) = 0;
  virtual void IFRWKeys(Cardinal aBitSize, uint8_t aReprType, bool aStrongPrimes, IPtr<iIFPublicKey>& aPubl) = 0;
  virtual DSI IFPrivateKeyOperation(const DSI& aI, bool aFlag) = 0;
  virtual bool Validate(const IPtr<iIFPublicKey>& aPubl) = 0;
};

// The representation byte of a key held outside the engine.
inline constexpr uint8_t kIFReprExternal = 3;

struct iDLKey : virtual IInterface {
  static constexpr TGUID IID = StringToGUID("{E9B6B3B4-1EB2-4982-BDAA-847937D3CF2B}");
  virtual IPtr<iDiscreteLogField> GetParams() = 0;
  // Leads from a key back to its arithmetic provider. Generic code can work on curve and
  // finite-field keys alike through this result, without choosing between GetDSIEC and GetDSIFF.
  virtual IPtr<iDSIDLArith> GetPool() = 0;
  virtual tDLSignatureScheme GetSignScheme() = 0;
  virtual void SetSignScheme(tDLSignatureScheme aValue) = 0;
};

struct iDLPublicKey : virtual iDLKey {
  static constexpr TGUID IID = StringToGUID("{3C666BD3-662E-4311-B542-6F101B0FD9F1}");
  virtual GE GetW() = 0;
  virtual void SetW(const GE& aValue) = 0;
  // Takes no argument, unlike the private key's Validate, because a public element can be checked
  // against its own domain. Whether it matches a given private key is answered on the private
  // side.
  virtual bool Validate() = 0;
};

struct iDLPrivateKey : virtual iDLKey {
  static constexpr TGUID IID = StringToGUID("{CA5CF66A-B6DC-4F59-9A55-EABC598AA297}");
  virtual DSI GetS() = 0;
  virtual void SetS(const DSI& aValue) = 0;
  // Fills this key with a new private value on the given domain and returns the matching public
  // element, so no separate PublicKey call is needed after it.
  virtual GE NewKeys(const IPtr<iDiscreteLogField>& aParams) = 0;
  virtual GE PublicKey() = 0;
  // Delivers the public half as a complete key object, domain included, where the overload without
  // arguments returns the bare element.
  virtual void PublicKey(IPtr<iDLPublicKey>& aPubl) = 0;
  virtual bool Validate(const IPtr<iDLPublicKey>& aPubl) = 0;
};

// Marker interfaces of the key kinds.
struct iECPublicKey : virtual iDLPublicKey {
  // The marker adds no methods, so the conversion or query itself is the test: a key that answers
  // this is a curve key, and its domain and element can be treated accordingly.
  static constexpr TGUID IID = StringToGUID("{087D54D9-D028-4A13-B36B-52E631BB363E}");
};
struct iECPrivateKey : virtual iDLPrivateKey {
  static constexpr TGUID IID = StringToGUID("{650AA16F-8860-4E41-B1F8-6BC66DE784AE}");
};
struct IFFPublicKey : virtual iDLPublicKey {
  static constexpr TGUID IID = StringToGUID("{53590C48-EA25-4848-8EE5-B66CA6E0F972}");
};
struct iFFPrivateKey : virtual iDLPrivateKey {
  static constexpr TGUID IID = StringToGUID("{22976844-C63C-487F-8F76-D5C4A2622E3E}");
  // Fresh domain parameters of aBitSize and aQBitSize bits and a key pair on them.
  virtual void NewKeys(Cardinal aBitSize, Cardinal aQBitSize, IPtr<iDLPublicKey>& aPubl) = 0;
  using iDLPrivateKey::NewKeys;
};

// ---------------------------------------------------------------------------------------
// Signature attributes

struct iSignKey : virtual IInterface {
  static constexpr TGUID IID = StringToGUID("{858A0C11-C7AC-4960-B48D-A45D9FFA458B}");
  // The wrapped key is typed as plain IInterface because integer-factoring and discrete-log keys
  // have no closer common base. The caller has to query it for the key interface it needs.
  virtual IPtr<IInterface> GetData() = 0;
  virtual void SetData(const IPtr<IInterface>& aValue) = 0;
  virtual tHashAlgorithm GetSignatureDigestAlg() = 0;
  virtual void SetSignatureDigestAlg(tHashAlgorithm aValue) = 0;
};

// Answered under the GUID of iSignKey by RSA keys. Its GUID and those of iSignPublicKeyIF,
// iSignPrivateKeyIF and iDSIEC are shared with older declarations of other layouts
// (vqMPPKTypes): they are filed for the query by GUID, which keeps the two apart.
struct iSignKeyIF : virtual iSignKey {
  VQ_IID(iSignKeyIF, "{858A0C11-C7AC-4960-B48D-A45D9FFA458B}");
  // This hash, the salt length and the encoding are the values the iDSIIF signature calls take as
  // separate arguments. The mask generation hash is independent of the signature digest, so
  // changing one through its setter does not state anything about the other.
  virtual tHashAlgorithm GetMGFHashAlg() = 0;
  virtual void SetMGFHashAlg(tHashAlgorithm aValue) = 0;
  virtual Cardinal GetSaltLen() = 0;
  virtual void SetSaltLen(Cardinal aValue) = 0;
  virtual tSignEncoding GetSignEncoding() = 0;
  virtual void SetSignEncoding(tSignEncoding aValue) = 0;
  virtual tEncryptEncoding GetEncryptEncoding() = 0;
  virtual void SetEncryptEncoding(tEncryptEncoding aValue) = 0;
};

struct iSignKeyDL : virtual iSignKey {
  static constexpr TGUID IID = StringToGUID("{44F1D79B-6BD5-4A60-9466-0C694E324F33}");
  // Corresponds to the aDEREncode argument of the iDSIDLArith signature calls. Signer and verifier
  // must hold the same value, or the verifier reads the signature in the wrong form.
  virtual bool GetDEREncode() = 0;
  virtual void SetDEREncode(bool aValue) = 0;
};

// Repeats the four attribute methods of iSignKey but does not derive from it. A pointer to this
// interface therefore does not convert to iSignKey, and the two have different GUIDs.
struct iSignPublicKey : virtual IInterface {
  static constexpr TGUID IID = StringToGUID("{969146F2-80BB-46B7-8EF6-5AEBA9EABF34}");
  virtual IPtr<IInterface> GetData() = 0;
  virtual void SetData(const IPtr<IInterface>& aValue) = 0;
  virtual tHashAlgorithm GetSignatureDigestAlg() = 0;
  virtual void SetSignatureDigestAlg(tHashAlgorithm aValue) = 0;
  virtual bool VerBuf(const TBytes& aBuf, Integer aOffset, Integer aCount, const TBytes& aSign, Integer aSignOffset,
                      Integer aSignCount) = 0;
  // Takes a finished digest, where VerBuf takes the data itself. There is no hash argument, so the
  // algorithm has to be stated through SetSignatureDigestAlg beforehand; SignDig on the private
  // side takes it with the call.
  virtual bool VerDig(const TBytes& aBuf, Integer aOffset, Integer aCount, const TBytes& aSign, Integer aSignOffset,
                      Integer aSignCount) = 0;
};

struct iSignPublicKeyIF : virtual iSignPublicKey {
  VQ_IID(iSignPublicKeyIF, "{C7E65213-D029-4121-83BC-D08F091868AC}");
  virtual tHashAlgorithm GetMGFHashAlg() = 0;
  virtual Cardinal GetSaltLen() = 0;
  virtual tSignEncoding GetSignEncoding() = 0;
  virtual void SetMGFHashAlg(tHashAlgorithm aValue) = 0;
  virtual void SetSaltLen(Cardinal aValue) = 0;
  virtual void SetSignEncoding(tSignEncoding aValue) = 0;
  // The public side carries the encryption encoding because encrypting is a public-key operation.
  // iSignPrivateKeyIF has no such property.
  virtual tEncryptEncoding GetEncryptEncoding() = 0;
  virtual void SetEncryptEncoding(tEncryptEncoding aValue) = 0;
};

struct iSignPublicKeyDL : virtual iSignPublicKey {
  static constexpr TGUID IID = StringToGUID("{BB0B3E86-BD70-4B8C-B886-5B0385B18FA8}");
  virtual bool GetDEREncode() = 0;
  virtual void SetDEREncode(bool aValue) = 0;
};

struct iSignPrivateKey : virtual IInterface {
  static constexpr TGUID IID = StringToGUID("{4A570D73-8034-41CD-99B0-7CD425268592}");
  virtual IPtr<IInterface> GetData() = 0;
  virtual void SetData(const IPtr<IInterface>& aValue) = 0;
  virtual tHashAlgorithm GetSignatureDigestAlg() = 0;
  virtual void SetSignatureDigestAlg(tHashAlgorithm aValue) = 0;
  // The form with aSignOffset and aSignCount addresses a part of aSign, so signatures can be
  // placed inside a larger array. The shorter overload treats aSign as a whole.
  virtual Integer SignBuf(const TBytes& aBuf, Integer aOffset, Integer aCount, TBytes& aSign, Integer aSignOffset,
                          Integer aSignCount) = 0;
  virtual Integer SignDig(const TBytes& aDigest, Integer aOffset, Integer aCount, TBytes& aSign,
                          Integer aSignOffset, Integer aSignCount, tHashAlgorithm aHashAlgorithm) = 0;
  virtual Integer SignBuf(const TBytes& aBuf, Integer aOffset, Integer aCount, TBytes& aSign) = 0;
  virtual Integer SignDig(const TBytes& aDigest, Integer aOffset, Integer aCount, TBytes& aSign,
                          tHashAlgorithm aHashAlgorithm) = 0;
  // The public key comes in as IInterface because iSignPublicKey and iSignPrivateKey share no
  // closer base, so its kind is known only at run time.
  virtual bool Validate(const IPtr<IInterface>& aPublicKey) = 0;
  virtual void SetAttributes(const IPtr<IInterface>& aPublicKey) = 0;
};

struct iSignPrivateKeyIF : virtual iSignPrivateKey {
  VQ_IID(iSignPrivateKeyIF, "{E921F07E-94E9-495A-8217-F5052977257E}");
  virtual tHashAlgorithm GetMGFHashAlg() = 0;
  virtual Cardinal GetSaltLen() = 0;
  virtual tSignEncoding GetSignEncoding() = 0;
  virtual void SetMGFHashAlg(tHashAlgorithm aValue) = 0;
  virtual void SetSaltLen(Cardinal aValue) = 0;
  virtual void SetSignEncoding(tSignEncoding aValue) = 0;
};

struct iSignPrivateKeyDL : virtual iSignPrivateKey {
  static constexpr TGUID IID = StringToGUID("{30135E25-3EB2-4C3A-8621-6BE4A84A88FB}");
  virtual bool GetDEREncode() = 0;
  virtual void SetDEREncode(bool aValue) = 0;
};

// ---------------------------------------------------------------------------------------
// Protocol-facing keys

struct iMPPK : virtual iKey {
  static constexpr TGUID IID = StringToGUID("{1632A04F-4E1B-48CA-8DFB-8FFAD287B9AE}");
  virtual IPtr<IInterface> GetData() = 0;
  virtual void SetData(const IPtr<IInterface>& aValue) = 0;
  // The free function GetPKI asks the registered hook and returns an empty string if there is
  // none. Inside a class that implements this interface the member name hides it, so a call to the
  // free function must be written vq::GetPKI. The same holds for GetPKI2.
  virtual OctetString GetPKI() = 0;
  virtual OctetString GetPKI2() = 0;
  virtual tHashAlgorithm GetSignatureDigestAlg() = 0;
  virtual Integer GetSignatureLength() = 0;
  virtual void SetSignatureDigestAlg(tHashAlgorithm aValue) = 0;
};

// Nothing in the library implements or calls these four; they mirror the private key's.
struct iMPPublicKey : virtual iMPPK {
  static constexpr TGUID IID = StringToGUID("{6F4C4523-8F83-4E1C-90DE-EBC9A33797F0}");
  // iMPPrivateKey declares Clone with the same empty argument list and another return type. One
  // class can therefore not implement both interfaces; a key pair needs two objects.
  virtual IPtr<iMPPublicKey> Clone() = 0;
  virtual bool EncryptKeyTransport(const TBytes& aKey, Integer aKeyOffset, Integer aKeyCount, TBytes& aEMsg) = 0;
  virtual bool VerifyBuf(const TBytes& aMsg, Integer aOffset, Integer aCount, const TBytes& aSign,
                         Integer aSignOffset, Integer aSignCount) = 0;
  virtual bool VerifyDig(const TBytes& aDigest, Integer aOffset, Integer aCount, const TBytes& aSign,
                         Integer aSignOffset, Integer aSignCount, tHashAlgorithm aHashAlgorithm) = 0;
};

struct iMPPrivateKey : virtual iMPPK {
  static constexpr TGUID IID = StringToGUID("{D8E76275-C3A7-4737-9D9F-500EB29DD43A}");
  virtual IPtr<iMPPrivateKey> Clone() = 0;
  // The other side's public key is passed as a key object and not as a bare element, so its domain
  // is available for comparison with this key's before the secret is computed.
  virtual bool DecryptKeyAgreement(const IPtr<iDLPublicKey>& aPubl, TBytes& aSecret, Integer aOffset,
                                   Integer aLen) = 0;
  // aKey is a const reference and aKeyLen a plain value, so the caller must know the length of the
  // transported key and provide that space in advance. Nothing but the bool reports the outcome.
  virtual bool DecryptKeyTransport(const TBytes& aEMsg, Integer aOffset, Integer aCount, const TBytes& aKey,
                                   Integer aKeyOffset, Integer aKeyLen) = 0;
  virtual bool GetTLS() = 0;
  virtual void SetTLS(bool aValue) = 0;
  virtual Integer SignBuf(const TBytes& aBuf, Integer aOffset, Integer aCount, TBytes& aSign, Integer aSignOffset,
                          Integer aSignLen) = 0;
  // The hash argument sits last here, after the signature range. The bytes in aBuf are the digest,
  // in spite of sharing a parameter name with SignBuf.
  virtual Integer SignDig(const TBytes& aBuf, Integer aOffset, Integer aCount, TBytes& aSign, Integer aSignOffset,
                          Integer aSignLen, tHashAlgorithm aHashAlgorithm) = 0;
};

struct iMPPrivateKeyIF : virtual iMPPrivateKey {
  static constexpr TGUID IID = StringToGUID("{35367383-05DC-4EF9-94A7-286E49180731}");
  // Spelled differently from GetMGFHashAlg in the iSign interfaces, and there is no common base
  // for the two. Code that copies these settings between them has to do it property by property.
  virtual tHashAlgorithm GetMGFHashAlgorithm() = 0;
  virtual Cardinal GetSaltLen() = 0;
  virtual tSignEncoding GetSignEncoding() = 0;
  virtual tEncryptEncoding GetEncryptEncoding() = 0;
  virtual void SetMGFHashAlgorithm(tHashAlgorithm aValue) = 0;
  virtual void SetSaltLen(Cardinal aValue) = 0;
  virtual void SetSignEncoding(tSignEncoding aValue) = 0;
  virtual void SetEncryptEncoding(tEncryptEncoding aValue) = 0;
};

struct iMPKAPrivateKey : virtual iMPPrivateKey {
  static constexpr TGUID IID = StringToGUID("{A85C848A-692F-4B97-9FF4-FA4F884CBB90}");
  virtual IPtr<iDiscreteLogField> GetSystemParams() = 0;
  virtual bool GetCoFactor() = 0;
  virtual bool GetDEREncodeSignature() = 0;
  // The hash for key agreement is separate from the signature digest inherited through iMPPK, so
  // setting one leaves the other to be set on its own.
  virtual tHashAlgorithm GetKAHashAlg() = 0;
  // Together with the cofactor flag, the hash and GetP, this supplies the arguments of the
  // KeyAgreementScheme calls. Both parties must use equal values, or they derive different keys
  // without an error being raised by the arithmetic.
  virtual tKeyDerivation GetKDF() = 0;
  virtual IPtr<iSecretKey> GetP() = 0;
  virtual void SetCoFactor(bool aValue) = 0;
  virtual void SetDEREncodeSignature(bool aValue) = 0;
  virtual void SetKAHashAlg(tHashAlgorithm aValue) = 0;
  virtual void SetKDF(tKeyDerivation aValue) = 0;
  virtual void SetP(const IPtr<iSecretKey>& aValue) = 0;
  // Hands out the public half in the type DecryptKeyAgreement expects from the other side. The
  // result must be tested before aPubl is used.
  virtual bool DLPublicKey(IPtr<iDLPublicKey>& aPubl) = 0;
};

struct iKeyExchange : virtual IInterface {
  static constexpr TGUID IID = StringToGUID("{C76ABD7A-9523-4750-8228-2A4EF6697EF5}");
  virtual tHashAlgorithm GetHashAlgorithm() = 0;
  virtual IPtr<iSecretKey> GetKDFParameter() = 0;
  virtual tKeyDerivation GetKeyDerivation() = 0;
  // A signed length, matching the Integer akLen argument of the key agreement calls. An
  // implementation has to consider zero and negative values, as the type does not exclude them.
  virtual Integer GetSecretKeyLen() = 0;
  virtual ObjectIdentifier GetAlgorithmID() = 0;
  virtual void SetHashAlgorithm(tHashAlgorithm aValue) = 0;
  virtual void SetKeyDerivation(tKeyDerivation aValue) = 0;
  virtual void SetSecretKeyLen(Integer aValue) = 0;
  virtual void SetKDFParameter(const IPtr<iSecretKey>& aValue) = 0;
  virtual void SetAlgorithmID(const ObjectIdentifier& aValue) = 0;
};

// The inputs and result of an ANSI X9.42 key-confirmation tag (no GUID).
struct iX9_42MacTagParams : virtual IInterface {
  // Without a GUID this interface cannot be obtained by a query; it is passed directly, as the
  // last two arguments of the key agreement calls.
  virtual IPtr<iSecretKey> GetAlgorithmID() = 0;
  virtual Cardinal GetCounter() = 0;
  virtual IPtr<iSecretKey> GetIdA() = 0;
  virtual IPtr<iSecretKey> GetIdB() = 0;
  // The result travels back through this property, so the same object that supplied the inputs is
  // read again after the agreement call. GetMacTagLen states the wanted length separately from the
  // tag itself.
  virtual IPtr<iSecretKey> GetMacTag() = 0;
  virtual Integer GetMacTagLen() = 0;
  virtual GE GetTA() = 0;
  virtual GE GetTB() = 0;
  virtual GE GetYA() = 0;
  virtual GE GetYB() = 0;
  virtual void SetAlgorithmID(const IPtr<iSecretKey>& aValue) = 0;
  virtual void SetCounter(Cardinal aValue) = 0;
  virtual void SetIdA(const IPtr<iSecretKey>& aValue) = 0;
  virtual void SetIdB(const IPtr<iSecretKey>& aValue) = 0;
  virtual void SetMacTag(const IPtr<iSecretKey>& aValue) = 0;
  virtual void SetMacTagLen(Integer aValue) = 0;
  virtual void SetTA(const GE& aValue) = 0;
  virtual void SetTB(const GE& aValue) = 0;
  virtual void SetYA(const GE& aValue) = 0;
  virtual void SetYB(const GE& aValue) = 0;
};

// The keys of one key file or container; the library uses the first three operations.
struct iMPKeyList : virtual IInterface {
  static constexpr TGUID IID = StringToGUID("{1DD06758-B5ED-452D-9E47-B77A1BD532E4}");
  virtual Integer GetCount() = 0;
  // One list may mix key kinds, so the elements come back as plain IInterface and the caller
  // queries each for what it needs.
  virtual IPtr<IInterface> Get(Integer aIndex) = 0;
  virtual void Add(const IPtr<IInterface>& aKey) = 0;
  // Unused by the library.
  virtual void Delete(Integer aIndex) = 0;
  virtual void Clear() = 0;
};

// Declared for applications; nothing in the library implements or uses them.
struct iKeyAndCertStore : virtual IInterface {
  static constexpr TGUID IID = StringToGUID("{6ECD9A60-D36D-4393-A997-281CC69465B9}");
};
struct iPKPublicKeyInfo : virtual IInterface {
  static constexpr TGUID IID = StringToGUID("{51F30B2F-CB91-49D5-A7EF-A5D5592E77DE}");
  virtual OctetString GetSubjectPublicKeyInfo() = 0;  // DER
  virtual void SetSubjectPublicKeyInfo(const OctetString& aValue) = 0;
};

// ---------------------------------------------------------------------------------------
// The provider registry: one slot per kind. A registration stores the reference that the
// first of iDSIIF, iDSIFF, iDSIEC, iDSIPool the object answers gives; an object that
// answers none raises "Error Message".
void RegisterDSIArith(const IPtr<IInterface>& aProvider);
// Clears the slot that holds exactly this reference; runs the pending finalizations.
void UnregisterDSIArith(const IPtr<IInterface>& aProvider);
// Looks in the psIF slot and converts with dynamic_cast, which is needed because IInterface is a
// virtual base and static_cast cannot go down from it. An empty slot or a failed conversion gives
// null, so the result must be checked. The returned reference is the caller's own, independent of
// later changes to the slot.
IPtr<iDSIIF> GetDSIIF() noexcept;
IPtr<iDSIEC> GetDSIEC() noexcept;
IPtr<iDSIFF> GetDSIFF() noexcept;
// This slot is filled last: an object that answers iDSIPool as well as one of the other three is
// filed under the other kind and does not appear here through that registration.
IPtr<iDSIPool> GetDSIArith() noexcept;
// The same; an empty slot raises Exception "Error Message".
IPtr<iDSIIF> MustGetDSIIF();
// Built on the same lookup as GetDSIEC and differs in what happens on null: it raises instead of
// returning it. Use it where work cannot go on without the provider, and the plain getter where
// absence is an expected case.
IPtr<iDSIEC> MustGetDSIEC();
IPtr<iDSIFF> MustGetDSIFF();
IPtr<iDSIPool> MustGetDSIArith();

// Public-key info hooks.
void RegisterGetPKI(tGetPKIFunc aFunc) noexcept;
// There is one place for this hook, apart from the one set by RegisterGetPKI. A second
// registration replaces the first, and passing null has the effect of UnregisterGetPKI2. The
// pointer is stored without a lock, so set it before other threads ask for key info.
void RegisterGetPKI2(tGetPKIFunc aFunc) noexcept;
// Clears the hook whoever registered it, since there is no argument to compare. A module that
// unregisters late can thereby remove a hook another one has set in the meantime.
void UnregisterGetPKI() noexcept;
void UnregisterGetPKI2() noexcept;
// Reads the hook once into a local and then tests and calls that copy, so both steps see the same
// pointer. With no hook registered the result is an empty string, which callers must treat as no
// info.
OctetString GetPKI(const IPtr<IInterface>& aKey);
OctetString GetPKI2(const IPtr<IInterface>& aKey);

// Size of a DER element with aContent content octets.
Cardinal DERTLVSize(Cardinal aContent) noexcept;
// The largest DER size of a discrete-log signature whose r and s are below aQ.
Cardinal MSBToDSASignSize(const DSI& aQ);

// Creates the shared state early. The state is also built on first use, so registrations made
// before this call are kept and calling it again changes nothing.
void Veldrin_DSI_PKTypes_Initialize();
// Empties the provider slots. Afterwards the Get functions return null and the MustGet functions
// raise until something is registered again. The state object itself stays allocated, so late
// calls from unload code still find it.
void Veldrin_DSI_PKTypes_Finalize();

}  // namespace vq
