// Module Veldrin.DSI.IFC: RSA and Rabin-Williams keys (four private representations with
// lazy derivation of the missing components) and the integer-factorization primitives.
#pragma once

#include <atomic>
#include <memory>
#include <vector>
#include <mutex>

#include "Veldrin.DSI.PKTypes.ExtKey.h"

namespace VQ_API vq {

// Declares the key objects and the provider for RSA and Rabin-Williams. A key object holds N, E
// and the settings for signing and encryption; the private one adds the secret components and
// works out missing ones under a lock. The provider's encodings turn a message or digest into a
// DSI integer, the type that the primitives at the end take, and its verifications and decodings
// start from such an integer again. Signing or verifying through a key needs the provider
// instance, so the module's initialization has to run first.
VQ_EXCEPTION_CLASS(eKeyGeneration, Exception);
VQ_EXCEPTION_CLASS(eBitAlignment, Exception);
// A private-key operation that could not be completed (a failed result check).
VQ_EXCEPTION_CLASS(eIFPrivateKeyOperation, Exception);

// Selects the fixed-time Chinese-remainder path for representations 1 and 2.
extern std::atomic<bool> gFixedTime;

// Holds the public half and the settings that both key kinds share. The mutex member makes the
// class non-copyable, so the derived classes offer constructors that take the source key as an
// interface instead.
class tIFKey : public tInterfacedObject, public virtual iIFKey {
 public:
  tIFScheme GetScheme() override { return fScheme; }
  DSI GetN() override { return fN; }
  DSI GetE() override { return fE; }
  void SetScheme(tIFScheme aValue) override { fScheme = aValue; }
  // Replaces only the value. The Montgomery cache is left alone, so a constant computed for the
  // earlier modulus is still held after this call.
  void SetN(const DSI& aValue) override { fN = aValue; }
  void SetE(const DSI& aValue) override { fE = aValue; }
  // These four accessors are not the interface's own. VQ_IF_SIGN_ATTRIBUTES declares overrides
  // with the same names in both derived classes; those hide these and work on the same two fields.
  tEncryptEncoding GetEncryptEncoding() const { return fEncryptEncoding; }
  void SetEncryptEncoding(tEncryptEncoding aValue) { fEncryptEncoding = aValue; }
  IPtr<IInterface> GetData() const { return fData; }
  void SetData(const IPtr<IInterface>& aValue) { fData = aValue; }
  // x^E mod N over the key's cached Montgomery constant of N.
  DSI PublicOp(const DSI& x, bool aLocal);

 protected:
  // R^2 modulo aM (slot 0: N, 1: P, 2: Q), computed once per modulus.
  std::shared_ptr<const std::vector<uint64_t>> MontConstant(int aSlot, const DSI& aM);
  tIFScheme fScheme = ifRSA1;
  DSI fN;
  DSI fE;
  tEncryptEncoding fEncryptEncoding = eeEME1;
  IPtr<IInterface> fData;

 private:
  // Belongs to the Montgomery cache alone; the private key's derived components have their own
  // lock, fCache.
  std::mutex fMontLock;
  // Slot i here pairs with slot i of fMontR2. The constant brings a value into Montgomery form
  // with one Montgomery product: for R = 16 and M = 13 it is 256 mod 13 = 9, and the product of 5
  // and 9 gives 2, which is 5 * 16 mod 13. Constants are handed out as shared pointers to const
  // data, so a caller that holds one keeps a valid vector even if the slot is given another
  // modulus.
  DSI fMontModulus[3];
  std::shared_ptr<const std::vector<uint64_t>> fMontR2[3];
};

// The signature attributes both key kinds carry, with their accessors.
#define VQ_IF_SIGN_ATTRIBUTES                                                                   \
  IPtr<IInterface> GetData() override { return fData; }                                         \
  void SetData(const IPtr<IInterface>& aValue) override { fData = aValue; }                     \
  tHashAlgorithm GetSignatureDigestAlg() override { return fDigestAlg; }                        \
  void SetSignatureDigestAlg(tHashAlgorithm aValue) override { fDigestAlg = aValue; }           \
  tHashAlgorithm GetMGFHashAlg() override { return fMGFHashAlg; }                               \
  void SetMGFHashAlg(tHashAlgorithm aValue) override { fMGFHashAlg = aValue; }                  \
  Cardinal GetSaltLen() override { return fSaltLen; }                                           \
  void SetSaltLen(Cardinal aValue) override { fSaltLen = aValue; }                              \
  tSignEncoding GetSignEncoding() override { return fSignEncoding; }                            \
  void SetSignEncoding(tSignEncoding aValue) override { fSignEncoding = aValue; }               \
  tEncryptEncoding GetEncryptEncoding() override { return fEncryptEncoding; }                   \
  void SetEncryptEncoding(tEncryptEncoding aValue) override { fEncryptEncoding = aValue; }

class tIFPublicKey : public tIFKey,
                     public virtual iIFPublicKey,
                     public virtual iSignKeyIF,
                     public virtual iSignPublicKeyIF {
 public:
  tIFPublicKey() = default;
  explicit tIFPublicKey(const IPtr<iIFPublicKey>& aSource);  // CreateFromKey
  DSI IFEP_RSA(const DSI& aI, bool aFlag) override;
  bool Validate(const IPtr<iIFPrivateKey>& aPriv) override;
  const char* ClassName() const noexcept override { return "tIFPublicKey"; }
  // The macro's bodies name fDigestAlg, fMGFHashAlg, fSaltLen and fSignEncoding, so a class using
  // it must declare fields with exactly these names. fData and fEncryptEncoding come from tIFKey.
  VQ_IF_SIGN_ATTRIBUTES
  bool VerBuf(const TBytes& aBuf, Integer aOffset, Integer aCount, const TBytes& aSign, Integer aSignOffset,
              Integer aSignCount) override;
  // Takes no hash algorithm, unlike SignDig on the private key, so the digest's algorithm has to
  // be set on the key beforehand with SetSignatureDigestAlg.
  bool VerDig(const TBytes& aBuf, Integer aOffset, Integer aCount, const TBytes& aSign, Integer aSignOffset,
              Integer aSignCount) override;

  // The four defaults equal those of tIFPrivateKey, so a fresh pair agrees without any setup. A
  // setting changed on one key must be changed on the other as well, or its signatures will not
  // verify.
  tHashAlgorithm fDigestAlg = haSHA1;
  tHashAlgorithm fMGFHashAlg = haSHA1;
  tSignEncoding fSignEncoding = seEMSA2;
  Cardinal fSaltLen = 0;
};

// Keeps the secret in the representation named by fReprType, or stands for a key held elsewhere
// through fExtKey. Code that needs a component should use the getter, not the field, because an
// empty field may only mean that the value has not been derived yet.
class tIFPrivateKey : public tIFKey,
                      public virtual iIFPrivateKey,
                      public virtual iSignKeyIF,
                      public virtual iSignPrivateKeyIF {
 public:
  tIFPrivateKey() = default;
  explicit tIFPrivateKey(const IPtr<iIFPrivateKey>& aSource);  // CreateFromKey
  const char* ClassName() const noexcept override { return "tIFPrivateKey"; }
  VQ_IF_SIGN_ATTRIBUTES
  // The signature length; the forms with a position copy only when it fits there.
  Integer SignBuf(const TBytes& aBuf, Integer aOffset, Integer aCount, TBytes& aSign, Integer aSignOffset,
                  Integer aSignCount) override;
  Integer SignDig(const TBytes& aDigest, Integer aOffset, Integer aCount, TBytes& aSign, Integer aSignOffset,
                  Integer aSignCount, tHashAlgorithm aHashAlgorithm) override;
  // The forms without an offset and a length have no window to check; aSign as a whole is the
  // output.
  Integer SignBuf(const TBytes& aBuf, Integer aOffset, Integer aCount, TBytes& aSign) override;
  Integer SignDig(const TBytes& aDigest, Integer aOffset, Integer aCount, TBytes& aSign,
                  tHashAlgorithm aHashAlgorithm) override;
  // Serves callers that hold only a plain interface. An argument of type IPtr<iIFPublicKey> is an
  // exact match for the other overload and goes there.
  bool Validate(const IPtr<IInterface>& aPublicKey) override;
  void SetAttributes(const IPtr<IInterface>& aPublicKey) override;

  // Replaces the plain getter of tIFKey, because a key given by its primes need not store the
  // modulus: with P = 11 and Q = 5 it is 55.
  DSI GetN() override;
  DSI GetE() override;
  uint8_t GetReprType() override { return fReprType; }
  DSI GetD() override;
  // Both primes are returned as stored and are not derived, so a key that was given none answers
  // with an empty value.
  DSI GetP() override { return fP; }
  DSI GetQ() override { return fQ; }
  DSI GetD1() override;
  DSI GetD2() override;
  DSI GetC() override;
  // Not part of the interface, and there is no matching setter, so outside code cannot supply fL.
  DSI GetL();
  tExternalIFPrivateKey* GetExtKey() override { return fExtKey; }
  // Changes only the tag. Components already stored are neither converted nor cleared, so the
  // caller has to store the ones that the new type needs.
  void SetReprType(uint8_t aValue) override { fReprType = aValue; }
  // The inline setters store without taking fCache and without dropping values derived earlier.
  // Fill the key completely before asking it for derived values or sharing it between threads.
  void SetD(const DSI& aValue) override { fD = aValue; }
  void SetP(const DSI& aValue) override;
  void SetQ(const DSI& aValue) override;
  void SetD1(const DSI& aValue) override { fD1 = aValue; }
  void SetD2(const DSI& aValue) override { fD2 = aValue; }
  void SetC(const DSI& aValue) override { fC = aValue; }
  // Does more than store the pointer: the call makes the key an external one. Code that copies a
  // key therefore skips it when the source has no external key, as tMPPrivateKeyIF::Clone does.
  void SetExtKey(tExternalIFPrivateKey* aValue) override;
  // The private half goes into this object and the public half into aPubl, whereas tDSIIF::RSAKeys
  // hands back both through references.
  void IFRSAKeys(Cardinal aBitSize, uint8_t aReprType, tIFKeyGenerationKind aKind, IPtr<iIFPublicKey>& aPubl,
                 const tGetTerminate& aTerminate) override;
  void IFRSAPublicKey(IPtr<iIFPublicKey>& aPubl, bool aCompatibility) override;
  void IFRWKeys(Cardinal aBitSize, uint8_t aReprType, bool aStrongPrimes, IPtr<iIFPublicKey>& aPubl) override;
  DSI IFPrivateKeyOperation(const DSI& aI, bool aFlag) override;
  bool Validate(const IPtr<iIFPublicKey>& aPubl) override;
  void Clear();

  tHashAlgorithm fDigestAlg = haSHA1;
  tSignEncoding fSignEncoding = seEMSA2;
  tHashAlgorithm fMGFHashAlg = haSHA1;
  Cardinal fSaltLen = 0;

 private:
  // Garner's method does two half-size exponentiations and joins them with one multiplication.
  // With P = 11, Q = 5 and private exponent 7, x = 2 gives 7 mod 11 and 3 mod 5; the inverse of 5
  // mod 11 is 9, so (7 - 3) * 9 mod 11 = 3 and the result is 3 + 3 * 5 = 18, which equals 2^7 mod
  // 55.
  DSI Garner(const DSI& x);
  DSI FixedCRT(const DSI& x);
  DSI Raw(const DSI& x);
  uint8_t fReprType = 0;
  DSI fD, fP, fQ, fD1, fD2, fC, fL;
  // A bare pointer, so the object must outlive this key or be replaced before it is destroyed.
  tExternalIFPrivateKey* fExtKey = nullptr;
  bool fPGreater = false;
  // Blinding pair (r^E, r^-1) mod N, squared after each use and renewed every 32 uses.
  DSI fBlindA, fBlindB, fBlindN;
  // Squaring both halves keeps them a matching pair without a new inversion. With N = 55, E = 3
  // and r = 2 the pair is (8, 28); squared it is (9, 14), which is the pair for r = 4, since 4^3
  // mod 55 = 9 and 4 * 14 mod 55 = 1.
  Cardinal fBlindUses = 0;
  // Hands the pair out through aA and aB. Multiplying the input by r^E before the private
  // operation and the result by r^-1 afterwards cancels r: for N = 55, E = 3, private exponent 7,
  // r = 2 and x = 2, the blinded input is 16, 16^7 mod 55 = 36, and 36 * 28 mod 55 = 18 = 2^7 mod
  // 55.
  void NextBlinding(const DSI& aN, const DSI& aE, DSI& aA, DSI& aB);
  // The public key object must already exist: aPubl is a constant reference here and cannot be
  // replaced, as it can in IFRSAKeys.
  void AssignPrimes(const DSI& aP1, const DSI& aP2, const DSI& aE, const IPtr<iIFPublicKey>& aPubl);
  // Recursive because deriving one component may call the getter of another on the same thread,
  // which would deadlock on a plain mutex.
  std::recursive_mutex fCache;  // guards the lazily derived components
};

// The RSA and Rabin-Williams provider: encodings, primitives, keys. One instance is
// registered at start-up; the keys' own signing and verification use that instance.
class tDSIIF : public tInterfacedObject, public virtual iDSIIF, public virtual iTrailerField {
 public:
  tDSIIF();
  const char* ClassName() const noexcept override { return "tDSIIF"; }

  // iTrailerField: an empty set reads as the set holding tfBC.
  tTrailerFields GetAllowTrailerField() override;
  tTrailerFields GetUseTrailerField() override;
  // Stores the set as given, even an empty one; the substitution happens on reading. The two sets
  // are separate atomics, so changing both is not one atomic step, and a change affects every user
  // of this instance.
  void SetAllowTrailerField(tTrailerFields aValue) override { fAllowTrailerFields.store(aValue); }
  void SetUseTrailerField(tTrailerFields aValue) override { fUseTrailerFields.store(aValue); }

  // iDSIIF
  IPtr<iIFPrivateKey> NewPrivateKey() override;
  IPtr<iIFPrivateKey> NewPrivateKeyFrom(const IPtr<iIFPrivateKey>& aSource) override;
  IPtr<iIFPublicKey> NewPublicKey() override;
  IPtr<iIFPublicKey> NewPublicKeyFrom(const IPtr<iIFPublicKey>& aSource) override;
  // The result goes to aMaxBytes. In the standard EME1 layout two hash lengths and two bytes are
  // lost, so a 1024-bit key with SHA-1 leaves 128 - 2 * 20 - 2 = 86 bytes.
  bool GetEncodingRangeEME1(Cardinal aKeyBits, tHashAlgorithm aHashAlgorithm, Integer& aMaxBytes) override;
  // The standard padding takes at least 11 bytes, so a 1024-bit key leaves 128 - 11 = 117.
  bool GetEncodingRangeEME_PKCS1_v1_5(Cardinal aKeyBits, Integer& aMaxBytes) override;
  void RSAKeys(Cardinal aBitSize, uint8_t aReprType, tIFKeyGenerationKind aKind, IPtr<iIFPrivateKey>& aPriv,
               IPtr<iIFPublicKey>& aPubl, const tGetTerminate& aTerminate) override;
  void RSAPublicKey(const IPtr<iIFPrivateKey>& aPriv, IPtr<iIFPublicKey>& aPubl, bool aCompatibility) override;
  void RWKeys(Cardinal aBitSize, uint8_t aReprType, bool aStrongPrimes, IPtr<iIFPrivateKey>& aPriv,
              IPtr<iIFPublicKey>& aPubl) override;
  bool ValidatePrivateKey(const IPtr<iIFPrivateKey>& aPriv, const IPtr<iIFPublicKey>& aPubl) override;
  // The forms with aNullMsg take a finished digest, those without it take the message itself. That
  // one bool picks the overload, so leaving it out makes a digest count as a message.
  Integer SSASignatureGeneration(const IPtr<iIFPrivateKey>& aKey, const TBytes& aDigest, Integer aOffset,
                                 Integer aCount, tHashAlgorithm aHashAlgorithm, tHashAlgorithm aMGFHashAlgorithm,
                                 Cardinal aSaltLen, tSignEncoding aEncoding, bool aNullMsg, TBytes& aSign) override;
  Integer SSASignatureGeneration(const IPtr<iIFPrivateKey>& aKey, const TBytes& aDigest,
                                 tHashAlgorithm aHashAlgorithm, tHashAlgorithm aMGFHashAlgorithm, Cardinal aSaltLen,
                                 tSignEncoding aEncoding, bool aNullMsg, TBytes& aSign) override;
  Integer SSASignatureGeneration(const IPtr<iIFPrivateKey>& aKey, const TBytes& aMsg, Integer aOffset,
                                 Integer aCount, tHashAlgorithm aHashAlgorithm, tHashAlgorithm aMGFHashAlgorithm,
                                 Cardinal aSaltLen, tSignEncoding aEncoding, TBytes& aSign) override;
  Integer SSASignatureGeneration(const IPtr<iIFPrivateKey>& aKey, const TBytes& aMsg, tHashAlgorithm aHashAlgorithm,
                                 tHashAlgorithm aMGFHashAlgorithm, Cardinal aSaltLen, tSignEncoding aEncoding,
                                 TBytes& aSign) override;
  // The digest as pointer and count (not in the interface).
  Integer SSASignatureGeneration(const IPtr<iIFPrivateKey>& aKey, const void* aDigest, Integer aCount,
                                 tHashAlgorithm aHashAlgorithm, tHashAlgorithm aMGFHashAlgorithm, Cardinal aSaltLen,
                                 tSignEncoding aEncoding, bool aNullMsg, TBytes& aSign);
  bool SSASignatureVerification(const IPtr<iIFPublicKey>& aKey, const TBytes& aDigest, Integer aDOffset,
                                Integer aDCount, const TBytes& aSign, Integer aSOffset, Integer aSCount,
                                tHashAlgorithm aHashAlgorithm, tHashAlgorithm aMGFHashAlgorithm, Cardinal aSaltLen,
                                tSignEncoding aEncoding, bool aNullMsg) override;
  bool SSASignatureVerification(const IPtr<iIFPublicKey>& aKey, const TBytes& aDigest, const TBytes& aSign,
                                tHashAlgorithm aHashAlgorithm, tHashAlgorithm aMGFHashAlgorithm, Cardinal aSaltLen,
                                tSignEncoding aEncoding, bool aNullMsg) override;
  bool SSASignatureVerification(const IPtr<iIFPublicKey>& aKey, const TBytes& aMsg, Integer aMOffset,
                                Integer aMCount, const TBytes& aSign, Integer aSOffset, Integer aSCount,
                                tHashAlgorithm aHashAlgorithm, tHashAlgorithm aMGFHashAlgorithm, Cardinal aSaltLen,
                                tSignEncoding aEncoding) override;
  bool SSASignatureVerification(const IPtr<iIFPublicKey>& aKey, const TBytes& aMsg, const TBytes& aSign,
                                tHashAlgorithm aHashAlgorithm, tHashAlgorithm aMGFHashAlgorithm, Cardinal aSaltLen,
                                tSignEncoding aEncoding) override;
  // aP and its window are the encoding parameters of EME1. Decryption must be given the same
  // bytes, or the decoding fails; an empty array with 0, 0 stands for none.
  void Encryption(const IPtr<iIFPublicKey>& aKey, const TBytes& aMsg, Integer aMOffset, Integer aMCount,
                  const TBytes& aP, Integer aPOffset, Integer aPCount, tHashAlgorithm aHashAlgorithm,
                  tHashAlgorithm aMGFHashAlgorithm, tEncryptEncoding aEncryptEncoding, TBytes& aEMsg) override;
  void Encryption(const IPtr<iIFPublicKey>& aKey, const TBytes& aMsg, Integer aOffset, Integer aCount,
                  tHashAlgorithm aHashAlgorithm, tEncryptEncoding aEncryptEncoding, TBytes& aEMsg) override;
  bool Decryption(const IPtr<iIFPrivateKey>& aKey, const TBytes& aEMsg, Integer aEOffset, Integer aECount,
                  const TBytes& aP, Integer aPOffset, Integer aPCount, tHashAlgorithm aHashAlgorithm,
                  tHashAlgorithm aMGFHashAlgorithm, tEncryptEncoding aEncryptEncoding, TBytes& aMsg) override;
  bool Decryption(const IPtr<iIFPrivateKey>& aKey, const TBytes& aEMsg, Integer aOffset, Integer aCount,
                  tHashAlgorithm aHashAlgorithm, tEncryptEncoding aEncryptEncoding, TBytes& aMsg) override;
  // Delivers the plaintext as a key object, so the caller has no byte array to wipe.
  bool Decryption(const IPtr<iIFPrivateKey>& aKey, const TBytes& aEMsg, Integer aOffset, Integer aCount,
                  tHashAlgorithm aHashAlgorithm, tEncryptEncoding aEncryptEncoding, IPtr<iSecretKey>& aMsg) override;
  ObjectIdentifier SignatureAlgEMSA3(tHashAlgorithm aHA) override;
  // Reverse of SignatureAlgEMSA3. Read aHA only after a True answer.
  bool ExtractHashAlgEMSA3(const ObjectIdentifier& aOID, tHashAlgorithm& aHA) override;

  // Message encodings. Encodings raise on violated preconditions; decodings and
  // verifications answer False for any mismatch. The decodings of secret values run in
  // constant time up to their one answer.
  DSI EME1Encoding(const TBytes& aMsg, Integer aMOffset, Integer aMCount, const TBytes& aP, Integer aPOffset,
                   Integer aPCount, tHashAlgorithm aHashAlgorithm, tHashAlgorithm aMGFHashAlgorithm, Cardinal aBits,
                   bool aLocal);
  bool EME1Decoding(const DSI& aEM, TBytes& aMsg, const TBytes& aP, Integer aPOffset, Integer aPCount,
                    tHashAlgorithm aHashAlgorithm, tHashAlgorithm aMGFHashAlgorithm, Cardinal aBits);
  DSI EME_PKCS1_v1_5_Encoding(const TBytes& aMsg, Integer aOffset, Integer aCount, Cardinal aBits, bool aLocal);
  // False gives no reason, and callers handling secret data must not reveal one either, for
  // instance by branching on the plaintext's length.
  bool EME_PKCS1_v1_5_Decoding(const DSI& aEM, TBytes& aMsg, Cardinal aBits);
  DSI EMSA2(const TBytes& aDigest, Integer aOffset, Integer aCount, tHashAlgorithm aHashAlgorithm, bool aNullMsg,
            Cardinal aBits, bool aLocal);
  bool EMSA2Verification(const DSI& aEM, const TBytes& aDigest, Integer aOffset, Integer aCount,
                         tHashAlgorithm aHashAlgorithm, bool aNullMsg, Cardinal aBits);
  DSI EMSA3(const TBytes& aDigest, Integer aOffset, Integer aCount, tHashAlgorithm aHashAlgorithm, bool aNullMsg,
            Cardinal aBits, bool aLocal);
  bool EMSA3Verification(const DSI& aEM, const TBytes& aDigest, Integer aOffset, Integer aCount,
                         tHashAlgorithm aHashAlgorithm, bool aNullMsg, Cardinal aBits);
  // The salt makes the encoding differ from call to call, so a signature cannot be checked by
  // encoding again and comparing, unless aSaltLen is 0.
  DSI EMSA4(const TBytes& aDigest, Integer aOffset, Integer aCount, tHashAlgorithm aHashAlgorithm,
            tHashAlgorithm aMGFHashAlgorithm, Cardinal aSaltLen, bool aNullMsg, Cardinal aBits, bool aLocal);
  bool EMSA4Verification(const DSI& aEM, const TBytes& aDigest, Integer aOffset, Integer aCount,
                         tHashAlgorithm aHashAlgorithm, tHashAlgorithm aMGFHashAlgorithm, Cardinal aSaltLen,
                         bool aNullMsg, Cardinal aBits);
  // Has no algorithm argument, so both sides must agree on the digest's kind by other means.
  DSI EMSA_TLS(const TBytes& aDigest, Integer aOffset, Integer aCount, Cardinal aBits, bool aLocal);
  bool EMSA_TLSVerification(const DSI& aEM, const TBytes& aDigest, Integer aOffset, Integer aCount, Cardinal aBits);
  // Gives message recovery: aM1 travels inside the signature and comes back from
  // EMSR3Verification, while the rest of the message enters only as its hash, aHashM2.
  DSI EMSR3(const TBytes& aM1, Integer aM1Offset, Integer aM1Count, const TBytes& aHashM2, Integer aHOffset,
            Integer aHCount, tHashAlgorithm aHashAlgorithm, tHashAlgorithm aMGFHashAlgorithm, bool aTrailerID,
            Cardinal aSaltLen, Cardinal aBits, bool aLocal);
  bool EMSR3Verification(const DSI& aEM, TBytes& aM1, const TBytes& aHashM2, Integer aHOffset, Integer aHCount,
                         tHashAlgorithm aHashAlgorithm, tHashAlgorithm aMGFHashAlgorithm, bool aTrailerID,
                         Cardinal aSaltLen, Cardinal aBits);

 private:
  std::atomic<tTrailerFields> fAllowTrailerFields;
  std::atomic<tTrailerFields> fUseTrailerFields;
};

// The instance the module registered at start-up; Exception "Error Message" when none.
IPtr<iDSIIF> ModuleDSIIF();
// Returns the concrete class, which gives access to the encodings and the pointer form of signing
// that the interface lacks.
IPtr<tDSIIF> ModuleDSIIFObject();

// Must run before ModuleDSIIF is called or a key signs or verifies.
void Veldrin_DSI_IFC_Initialize();
void Veldrin_DSI_IFC_Finalize();

IPtr<iIFPublicKey> NewIFPublicKey();
IPtr<iIFPrivateKey> NewIFPrivateKey();

// The primitives of the RSA provider.
DSI IFEP_RSA(const IPtr<iIFPublicKey>& aKey, const DSI& x, bool aLocal);
DSI IFDP_RSA(const IPtr<iIFPrivateKey>& aKey, const DSI& y, bool aLocal);
DSI IFSP_RSA1(const IPtr<iIFPrivateKey>& aKey, const DSI& f, bool aLocal);
DSI IFSP_RSA2(const IPtr<iIFPrivateKey>& aKey, const DSI& f, bool aLocal);
DSI IFSP_RW(const IPtr<iIFPrivateKey>& aKey, const DSI& f, bool aLocal);
// Recovers the encoded value into f. A True answer does not yet accept the signature; f still has
// to pass the matching encoding verification.
bool IFVP_RSA1(const IPtr<iIFPublicKey>& aKey, const DSI& s, DSI& f);
bool IFVP_RSA2(const IPtr<iIFPublicKey>& aKey, const DSI& s, DSI& f);
bool IFVP_RW(const IPtr<iIFPublicKey>& aKey, const DSI& s, DSI& f);

}  // namespace VQ_API vq
