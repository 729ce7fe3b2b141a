// Hash base class with digest and HMAC routines (part of vqSecUtils.h).
#pragma once

#include "rtl.h"
#include "streams.h"
#include "vqSecUtils.Registries.h"
#include "vqSecUtils.SecretKey.h"

namespace VQ_API vq {

VQ_EXCEPTION_CLASS(eHashError, Exception);

// How a hash object applies a key it carries.
enum tKeyedHashMethod : uint8_t { khmHMAC, khmSSL3, khmSSL3Finished, khmNull };

// PKCS #1 DigestInfo prefixes, followed by the digest.
extern const uint8_t DERPrefixSHA1[15];
extern const uint8_t DERPrefixRipeMD160[15];
extern const uint8_t DERPrefixMD2[18];
extern const uint8_t DERPrefixMD5[18];
extern const uint8_t DERPrefixSHA256[19];
extern const uint8_t DERPrefixSHA384[19];
extern const uint8_t DERPrefixSHA512[19];
extern const uint8_t DERPrefixSHA224[19];

// Block size B of an algorithm, used for keys and pads.
constexpr int32_t HashRate(tHashAlgorithm aAlgorithm) noexcept {
  return aAlgorithm == haSHA384 || aAlgorithm == haSHA512 ? 128 : aAlgorithm == haMD2 ? 16 : 64;
}

struct iHash : virtual IInterface {
  VQ_IID(iHash, "{DA495846-BFE3-4225-847A-2BC6BDECA976}");
  // The digest of the last Done.
  virtual OctetString GetDigest() = 0;
  virtual tHashAlgorithm GetAlgorithm() = 0;
  virtual int64_t GetCyclesOfCompress() = 0;
  virtual const uint8_t* GetDERPrefix() = 0;
  virtual int32_t GetDERPrefixLen() = 0;
  virtual int32_t GetDigestSize() = 0;
  virtual ObjectIdentifier GetOID() = 0;
  virtual IPtr<iHash> Clone() = 0;
  // Finishes; aDigest may be nil (the digest stays readable through GetDigest).
  virtual void Done(void* aDigest) = 0;
  virtual void DoneBytes(TBytes& aDigest) = 0;
  virtual void DoneBytes(const TBytes& aBuf, int32_t aOffset) = 0;
  virtual void GetContext(void* aContext) = 0;
  virtual void HashData(const void* aData, int64_t aCount) = 0;
  virtual void HashBytes(const TBytes& aData) = 0;
  virtual void HashBytes(const TBytes& aData, int32_t aOffset, int32_t aCount) = 0;
  virtual void SetUp() = 0;
  virtual void SetUpContext(const void* aContext) = 0;
};

struct iKeyedHash : iHash {
  VQ_IID(iKeyedHash, "{3F20A63F-4A69-4D4D-8C17-9BAA16C93524}");
  virtual IPtr<iSecretKey> GetKey() = 0;
  virtual tKeyedHashMethod GetKeyedHashMethod() = 0;
  virtual void SetKey(const IPtr<iSecretKey>& aKey) = 0;
  virtual void SetKeyedHashMethod(tKeyedHashMethod aValue) = 0;
};

// Abstract base of every hash class. Objects are made through the class record
// (tHashClassRec::CreateUnkeyed) or the helpers below; the second construction phase
// runs SetUp, so a new object is ready to absorb.
class tHash : public tOptionallyRefCountedObject, public iKeyedHash {
 public:
  // The class record ("class of tHash") of this object's class.
  virtual tHashClass ClassType() const noexcept = 0;
  const char* ClassName() const noexcept override { return ClassType()->ClassName; }
  void AfterConstruction() override;
  ~tHash() override;

  // Class functions through the instance.
  tHashAlgorithm Algorithm() const noexcept { return ClassType()->Algorithm; }
  int32_t DigestSize() const noexcept { return ClassType()->DigestSize; }
  int32_t Rate() const noexcept { return ClassType()->Rate; }

  // iHash
  OctetString GetDigest() override = 0;
  tHashAlgorithm GetAlgorithm() override { return Algorithm(); }
  int64_t GetCyclesOfCompress() override { return CyclesOfCompress(ClassType()); }
  const uint8_t* GetDERPrefix() override { return ClassType()->DERPrefix.empty() ? nullptr : ClassType()->DERPrefix.data(); }
  int32_t GetDERPrefixLen() override { return static_cast<int32_t>(ClassType()->DERPrefix.size()); }
  int32_t GetDigestSize() override { return DigestSize(); }
  ObjectIdentifier GetOID() override { return HashClassOID(ClassType()); }
  IPtr<iHash> Clone() override;  // base: eHashError "Not implemented"
  void Done(void* aDigest) override;
  void DoneBytes(TBytes& aDigest) override;
  void DoneBytes(const TBytes& aBuf, int32_t aOffset) override;
  void GetContext(void* aContext) override = 0;
  void HashData(const void* aData, int64_t aCount) override = 0;
  void HashBytes(const TBytes& aData) override;
  void HashBytes(const TBytes& aData, int32_t aOffset, int32_t aCount) override;
  void SetUp() override;
  void SetUpContext(const void* aContext) override = 0;

  // iKeyedHash
  IPtr<iSecretKey> GetKey() override { return fKey; }
  tKeyedHashMethod GetKeyedHashMethod() override { return fKeyedHashMethod; }
  // A key longer than the block is replaced, inside the caller's key object, by its digest.
  void SetKey(const IPtr<iSecretKey>& aKey) override;
  void SetKeyedHashMethod(tKeyedHashMethod aValue) override { fKeyedHashMethod = aValue; }

  // Messages of any bit length; no class supports a bit offset.
  void HashBits(const void* aData, int64_t aBitOffset, int64_t aBitCount);
  void HashBits(const void* aData, int64_t aBitCount) { InternalHashBits(aData, aBitCount); }
  void HashReverseData(const void* aData, int64_t aCount);
  void DoneReverse(void* aDigest);

  // The hash of aData hashed again aIterations - 1 times (a copy of aData for 0).
  static TBytes Iterate(tHashClass aClass, const TBytes& aData, uint32_t aIterations);
  // Processor cycles of one compression (time-stamp counter), minus the reading overhead.
  static int64_t CyclesOfCompress(tHashClass aClass);

 protected:
  explicit tHash(bool aRefCounted) : tOptionallyRefCountedObject(aRefCounted) {}

  virtual void Calc() = 0;
  virtual void CleanUp() = 0;
  virtual void Init() = 0;
  virtual void InternalDone(void* aDigest) = 0;
  virtual void InternalIterateDone(void* aDigest, uint32_t aCount);
  virtual void InternalHashBits(const void* aData, int64_t aBitCount);

  IPtr<iSecretKey> fKey;
  tKeyedHashMethod fKeyedHashMethod = khmHMAC;

 private:
  // The keyed pad: 40 or 48 bytes for the SSL 3.0 methods, B otherwise.
  int32_t KeyedPadLength() const;
  // Pad of aFill bytes, with the key xored in (HMAC) or hashed before it (the others).
  void HashKeyedPad(uint8_t aFill);
};

// Free with Free() or hold in tOwned<tHash>.
tHash* CreateHash(tHashClass aClass, bool aRefCounted);
tHash* CreateHash(tHashClass aClass, const void* aData, int64_t aCount, bool aRefCounted);
tHash* CreateHashBytes(tHashClass aClass, const TBytes& aData, int32_t aOffset, int32_t aCount, bool aRefCounted);

// ---------------------------------------------------------------------------------------
// Digest and HMAC routines. Each makes its own owned hash object of the class that
// FindHashClass gives for the algorithm and frees it before returning.

OctetString DigestString(tHashAlgorithm aAlgorithm, const OctetString& aData);
void DigestString(tHashAlgorithm aAlgorithm, const OctetString& aData, void* aDigest, int32_t& aDigestLen);
OctetString DigestStream(tHashAlgorithm aAlgorithm, TStream& aStream);
void DigestStream(tHashAlgorithm aAlgorithm, TStream& aStream, void* aDigest, int32_t& aDigestLen);
OctetString DigestStream(tHashAlgorithm aAlgorithm, TStream& aStream, int64_t aCount);
OctetString DigestFile(tHashAlgorithm aAlgorithm, const UnicodeString& aFileName);
void DigestFile(tHashAlgorithm aAlgorithm, const UnicodeString& aFileName, void* aDigest, int32_t& aDigestLen);

OctetString HMACString(tHashAlgorithm aAlgorithm, const OctetString& aKey, int32_t aMACLen, const OctetString& aData);
void HMACString(tHashAlgorithm aAlgorithm, const void* aKey, int32_t aKeyLen, const OctetString& aData, void* aMAC,
                int32_t aMACLen);
OctetString HMACStream(tHashAlgorithm aAlgorithm, const OctetString& aKey, int32_t aMACLen, TStream& aStream);
void HMACStream(tHashAlgorithm aAlgorithm, const void* aKey, int32_t aKeyLen, TStream& aStream, void* aMAC, int32_t aMACLen);
OctetString HMACFile(tHashAlgorithm aAlgorithm, const OctetString& aKey, int32_t aMACLen, const UnicodeString& aFileName);
void HMACFile(tHashAlgorithm aAlgorithm, const void* aKey, int32_t aKeyLen, const UnicodeString& aFileName, void* aMAC,
              int32_t aMACLen);

void HMAC(const void* aKey, int32_t aKeyLen, const void* aData, int32_t aDataLen, tHashAlgorithm aAlgorithm, void* aMAC,
          int32_t aMACLen);
// aMAC nil: a new secret key is made for the MAC; either way it is resized (wiped) first.
void HMAC(const IPtr<iSecretKey>& aKey, const void* aData, int32_t aDataLen, tHashAlgorithm aAlgorithm, int32_t aMACLen,
          IPtr<iSecretKey>& aMAC);
void HMAC(const IPtr<iSecretKey>& aKey, const TBytes& aData, int32_t aOffset, int32_t aCount, tHashAlgorithm aAlgorithm,
          int32_t aMACLen, IPtr<iSecretKey>& aMAC);

// HMAC (RFC 2104) around an unkeyed hash object: Begin, feed the message with HashData, End.
void HMACBegin(const void* aKey, int32_t aKeyLen, tHash& aHash);
void HMACBegin(const TBytes& aKey, int32_t aOffset, int32_t aCount, tHash& aHash);
// A MAC longer than the digest is the digest followed by zeros.
void HMACEnd(const void* aKey, int32_t aKeyLen, tHash& aHash, void* aMAC, int32_t aMACLen);
void HMACEnd(const TBytes& aKey, int32_t aKeyOffset, int32_t aKeyLen, tHash& aHash, const TBytes& aMAC, int32_t aMACOffset,
             int32_t aMACLen);

}  // namespace vq
