// Module vqKDF: key derivation as secret-key objects (KDF1, KDF2, HKDF extract and expand)
// and the library's password-based derivations with the classes that carry them.
//
// Every derivation class is a tSecretKey whose own bytes are the derived key, so the
// result goes wherever an iSecretKey is expected and is wiped like every secret key.
// Every class starts with the registered SHA-1 class; SetHashClass changes the hash.
#pragma once

#include "vqSecUtils.h"

namespace VQ_API vq {

VQ_EXCEPTION_CLASS(eKDFError, Exception);

struct iKDF : virtual iSecretKey {
  static constexpr TGUID IID = StringToGUID("{1A1D739D-B06F-4DDF-8A02-C440768F5739}");
  virtual tHashClass GetHashClass() = 0;
  // Derives aDKLen bytes into the object itself.
  virtual void DeriveKey(const IPtr<iSecretKey>& aKeyMaterial, const IPtr<iSecretKey>& aParam, int32_t aDKLen) = 0;
  virtual void SetHashClass(tHashClass aValue) = 0;
};

struct iPBKDF : virtual iKDF {
  static constexpr TGUID IID = StringToGUID("{EAAA8477-B0A8-4E9D-828B-9CE91CA1B483}");
  using iKDF::DeriveKey;
  virtual int32_t GetIter() = 0;
  virtual void DeriveKey(const IPtr<iSecretKey>& aPassword, const IPtr<iSecretKey>& aSalt, int32_t aDKLen,
                         int32_t aIter) = 0;
  virtual void SetIter(int32_t aValue) = 0;
};

// The registered SHA-1 (SHA-256) class; eKDFError (Exception) when none is registered.
tHashClass RequireSHA1Class();
tHashClass RequireSHA256Class();

class tKDF : public tSecretKey, public virtual iKDF {
 public:
  static IPtr<tKDF> Create(const ObjectIdentifier& aAlgorithm = {});
  // Whether a SHA-1 class is registered, which every derivation object needs.
  static bool CanCreate() noexcept;
  const char* ClassName() const noexcept override { return "tKDF"; }

  tHashClass GetHashClass() override { return fHashClass; }
  void SetHashClass(tHashClass aValue) override { fHashClass = aValue; }
  // The base class derives nothing: EAbstractError.
  void DeriveKey(const IPtr<iSecretKey>& aKeyMaterial, const IPtr<iSecretKey>& aParam, int32_t aDKLen) override;

 protected:
  friend struct tConstruct;
  explicit tKDF(const ObjectIdentifier& aAlgorithm) : tSecretKey(aAlgorithm), fHashClass(RequireSHA1Class()) {}
  // Takes a derived result as this key's bytes (the old ones are wiped). Results are built
  // apart first, so an input that is this very object is read before it changes.
  void TakeDerived(TBytes aBytes) noexcept { ReplaceKey(std::move(aBytes), 0); }

  tHashClass fHashClass;
};

// Class reference of the password-based derivations ("class of tPBKDF").
struct tPBKDFClassRec {
  const char* ClassName;
  const tPBKDFClassRec* Parent;
  // Creates a counted instance initialised as tPBKDF.Create does.
  IPtr<iPBKDF> (*Create)(const ObjectIdentifier& aAlgorithm);
};
using tPBKDFClass = const tPBKDFClassRec*;

class tPBKDF : public tKDF, public virtual iPBKDF {
 public:
  static const tPBKDFClassRec Class;
  static IPtr<tPBKDF> Create(const ObjectIdentifier& aAlgorithm = {});
  const char* ClassName() const noexcept override { return "tPBKDF"; }

  using tKDF::DeriveKey;
  int32_t GetIter() override { return fIter; }
  void SetIter(int32_t aValue) override { fIter = aValue; }
  // The four-argument form with the object's iteration count.
  void DeriveKey(const IPtr<iSecretKey>& aKeyMaterial, const IPtr<iSecretKey>& aParam, int32_t aDKLen) override;
  // The base class derives nothing: EAbstractError.
  void DeriveKey(const IPtr<iSecretKey>& aPassword, const IPtr<iSecretKey>& aSalt, int32_t aDKLen,
                 int32_t aIter) override;

 protected:
  friend struct tConstruct;
  explicit tPBKDF(const ObjectIdentifier& aAlgorithm) : tKDF(aAlgorithm) {}

  int32_t fIter = 1;
};

// Creates a derivation object through a class reference (nil: EAssertionFailed).
IPtr<iPBKDF> CreatePBKDF(tPBKDFClass aClass, const ObjectIdentifier& aAlgorithm = {});

// Slots for derivation classes that other packages supply; the library leaves them nil.
extern tPBKDFClass gPBKDF1;
extern tPBKDFClass gPBKDF2;
extern tPBKDFClass gPBKDFOpenSSL;

// IEEE 1363a KDF1: Hash(Z || P), at most one digest.
class tKDF1 : public tKDF {
 public:
  static IPtr<tKDF1> Create(const ObjectIdentifier& aAlgorithm = {});
  const char* ClassName() const noexcept override { return "tKDF1"; }

  // Only a class with a digest of at least 20 bytes (assertion failure otherwise).
  void SetHashClass(tHashClass aValue) override;
  void DeriveKey(const IPtr<iSecretKey>& aKeyMaterial, const IPtr<iSecretKey>& aParam, int32_t aDKLen) override;
  // The first aCount bytes of Hash(key material || parameter) to aDest; aCount beyond the
  // digest size is an assertion failure.
  void F(const IPtr<iSecretKey>& aKeyMaterial, const IPtr<iSecretKey>& aParam, void* aDest, int32_t aCount);

 protected:
  friend struct tConstruct;
  explicit tKDF1(const ObjectIdentifier& aAlgorithm) : tKDF(aAlgorithm) {}
};

// KDF2 of IEEE 1363a and ISO 18033-2 (the X9.63 KDF): Hash(Z || BE32(c) || P), c from 1.
class tKDF2 : public tKDF1 {
 public:
  static IPtr<tKDF2> Create(const ObjectIdentifier& aAlgorithm = {});
  const char* ClassName() const noexcept override { return "tKDF2"; }
  void DeriveKey(const IPtr<iSecretKey>& aKeyMaterial, const IPtr<iSecretKey>& aParam, int32_t aDKLen) override;

 protected:
  friend struct tConstruct;
  explicit tKDF2(const ObjectIdentifier& aAlgorithm) : tKDF1(aAlgorithm) {}
};

// RFC 5869 extract: key material = input keying material, parameter = salt (nil: zeros);
// aDKLen < 0 stands for the digest size, any other length than that is refused.
class tHKDFExtract : public tKDF {
 public:
  static IPtr<tHKDFExtract> Create(const ObjectIdentifier& aAlgorithm = {});
  const char* ClassName() const noexcept override { return "tHKDFExtract"; }
  void DeriveKey(const IPtr<iSecretKey>& aKeyMaterial, const IPtr<iSecretKey>& aParam, int32_t aDKLen) override;

 protected:
  friend struct tConstruct;
  explicit tHKDFExtract(const ObjectIdentifier& aAlgorithm) : tKDF(aAlgorithm) {}
};

// RFC 5869 expand: key material = PRK (at least one digest), parameter = info (may be nil);
// at most 255 digests. A PRK longer than the hash block is replaced by its digest inside
// the caller's key object, as keyed hash objects do.
class tHKDFExpand : public tKDF {
 public:
  static IPtr<tHKDFExpand> Create(const ObjectIdentifier& aAlgorithm = {});
  const char* ClassName() const noexcept override { return "tHKDFExpand"; }
  void DeriveKey(const IPtr<iSecretKey>& aKeyMaterial, const IPtr<iSecretKey>& aParam, int32_t aDKLen) override;

 protected:
  friend struct tConstruct;
  explicit tHKDFExpand(const ObjectIdentifier& aAlgorithm) : tKDF(aAlgorithm) {}
};

// WeakPasswordToPrivKey (SHA-1) or WeakPasswordToPrivKey256 (SHA-256), by the hash class.
class tWPKDF : public tPBKDF {
 public:
  static const tPBKDFClassRec Class;
  static IPtr<tWPKDF> Create(const ObjectIdentifier& aAlgorithm = {});
  const char* ClassName() const noexcept override { return "tWPKDF"; }

  // Only the registered SHA-1 or SHA-256 class (assertion failure otherwise).
  void SetHashClass(tHashClass aValue) override;
  using tPBKDF::DeriveKey;
  void DeriveKey(const IPtr<iSecretKey>& aPassword, const IPtr<iSecretKey>& aSalt, int32_t aDKLen,
                 int32_t aIter) override;

 protected:
  friend struct tConstruct;
  explicit tWPKDF(const ObjectIdentifier& aAlgorithm) : tPBKDF(aAlgorithm) {}
};

// WeakPasswordKDFv2 over the algorithm of the hash class.
class tWPKDF2 : public tPBKDF {
 public:
  static const tPBKDFClassRec Class;
  static IPtr<tWPKDF2> Create(const ObjectIdentifier& aAlgorithm = {});
  const char* ClassName() const noexcept override { return "tWPKDF2"; }

  using tPBKDF::DeriveKey;
  void DeriveKey(const IPtr<iSecretKey>& aPassword, const IPtr<iSecretKey>& aSalt, int32_t aDKLen,
                 int32_t aIter) override;

 protected:
  friend struct tConstruct;
  explicit tWPKDF2(const ObjectIdentifier& aAlgorithm) : tPBKDF(aAlgorithm) {}
};

// ---------------------------------------------------------------------------------------
// The password family. Lengths are octets; a negative length raises ERangeError before
// anything is read. An iteration count N <= 1 runs one pass. Text forms take the string's
// UTF-16 code units as little-endian octet pairs (2 octets per character).

// WeakPasswordToPrivKey, over SHA-1.
void WeakPasswordToPrivKey(const void* aPassword, int32_t aPwdLen, int32_t aIter, void* aKey, int32_t aKeyLen);
void WeakPasswordToPrivKey(const UnicodeString& aPassword, const UnicodeString& aSalt, int32_t aIter, void* aKey,
                           int32_t aKeyLen);
void WeakPasswordToPrivKeyStr(const char16_t* aPassword, const char16_t* aSalt, int32_t aIter, void* aKey,
                              int32_t aKeyLen);
void WeakPasswordToPrivKey(const void* aPassword, int32_t aPwdLen, const void* aSalt, int32_t aSaltLen, int32_t aIter,
                           void* aKey, int32_t aKeyLen);
void WeakPasswordToPrivKey(const IPtr<iSecretKey>& aPassword, const IPtr<iSecretKey>& aSalt, int32_t aIter,
                           int32_t aKeyLen, IPtr<iSecretKey>& aKey);
// The core: aKey becomes a new secret key without algorithm identifier holding aKeyLen bytes.
void WeakPasswordToPrivKey(const void* aPassword, int32_t aPwdLen, const void* aSalt, int32_t aSaltLen, int32_t aIter,
                           int32_t aKeyLen, IPtr<iSecretKey>& aKey);

// WeakPasswordToPrivKey256, over SHA-256; its text forms take octet strings.
void WeakPasswordToPrivKey256(const void* aPassword, int32_t aPwdLen, int32_t aIter, void* aKey, int32_t aKeyLen);
void WeakPasswordToPrivKey256(const OctetString& aPassword, const OctetString& aSalt, int32_t aIter, void* aKey,
                              int32_t aKeyLen);
void WeakPasswordToPrivKey256Str(const char* aPassword, const char* aSalt, int32_t aIter, void* aKey, int32_t aKeyLen);
void WeakPasswordToPrivKey256(const void* aPassword, int32_t aPwdLen, const void* aSalt, int32_t aSaltLen,
                              int32_t aIter, void* aKey, int32_t aKeyLen);
void WeakPasswordToPrivKey256(const IPtr<iSecretKey>& aPassword, const IPtr<iSecretKey>& aSalt, int32_t aIter,
                              int32_t aKeyLen, IPtr<iSecretKey>& aKey);
void WeakPasswordToPrivKey256(const void* aPassword, int32_t aPwdLen, const void* aSalt, int32_t aSaltLen,
                              int32_t aIter, int32_t aKeyLen, IPtr<iSecretKey>& aKey);

// M := core(password, salt, N, max(aLen1, aLen2)); aKey1 := core(M, aSalt1, 1, aLen1);
// aKey2 := core(M, aSalt2, 1, aLen2).
void WeakPasswordKeySplit(const IPtr<iSecretKey>& aPassword, const IPtr<iSecretKey>& aSalt, int32_t aIter,
                          const IPtr<iSecretKey>& aSalt1, const IPtr<iSecretKey>& aSalt2, int32_t aLen1, int32_t aLen2,
                          IPtr<iSecretKey>& aKey1, IPtr<iSecretKey>& aKey2);
void WeakPasswordKeySplit256(const IPtr<iSecretKey>& aPassword, const IPtr<iSecretKey>& aSalt, int32_t aIter,
                             const IPtr<iSecretKey>& aSalt1, const IPtr<iSecretKey>& aSalt2, int32_t aLen1,
                             int32_t aLen2, IPtr<iSecretKey>& aKey1, IPtr<iSecretKey>& aKey2);

// WeakPasswordKDFv2 over any registered hash (64-byte pads for every hash).
void WeakPasswordKDFv2(const void* aPassword, int32_t aPwdLen, int32_t aIter, tHashAlgorithm aHashAlg, void* aKey,
                       int32_t aKeyLen);
void WeakPasswordKDFv2(const void* aPassword, int32_t aPwdLen, const void* aSalt, int32_t aSaltLen, int32_t aIter,
                       tHashAlgorithm aHashAlg, void* aKey, int32_t aKeyLen);
void WeakPasswordKDFv2(const UnicodeString& aPassword, const UnicodeString& aSalt, int32_t aIter,
                       tHashAlgorithm aHashAlg, void* aKey, int32_t aKeyLen);
// aKey becomes a new secret key without algorithm identifier holding aKeyLen bytes.
void WeakPasswordKDFv2(const void* aPassword, int32_t aPwdLen, const void* aSalt, int32_t aSaltLen, int32_t aIter,
                       tHashAlgorithm aHashAlg, int32_t aKeyLen, IPtr<iSecretKey>& aKey);
void WeakPasswordKDFv2(const IPtr<iSecretKey>& aPassword, const IPtr<iSecretKey>& aSalt, int32_t aIter,
                       tHashAlgorithm aHashAlg, int32_t aKeyLen, IPtr<iSecretKey>& aKey);
void WeakPasswordKDFv2Str(const char16_t* aPassword, const char16_t* aSalt, int32_t aIter, tHashAlgorithm aHashAlg,
                          void* aKey, int32_t aKeyLen);

// Derives a key of max(aMinLen, BlockSize) octets through a cipher of aCipherClass keyed
// from SHA-1 chains over salt and password; aKey becomes a new secret key holding it.
void VeldIISecureSetup(const void* aPassword, int32_t aPwdLen, const void* aSalt, int32_t aSaltLen,
                       tCipherClass aCipherClass, int32_t aMinLen, IPtr<iSecretKey>& aKey);

}  // namespace vq
