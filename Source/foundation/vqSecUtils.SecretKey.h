// Secret keys, optionally counted objects and the wipe primitive (part of vqSecUtils.h).
#pragma once

#include "rtl.h"

namespace VQ_API vq {

// The library's wipe: four passes 0xFF, 0xAA, 0x55, 0x00 that the compiler cannot drop.
void ProtectClear(void* aBuf, int32_t aCount) noexcept;
void ProtectClear(const TBytes& aBuf) noexcept;
// Raises ERangeError for a window outside the array.
void ProtectClear(const TBytes& aBuf, int32_t aOffset, int32_t aCount);
inline void ProtectClear(OctetString& aBuf) noexcept { WipeMemory(aBuf.data(), aBuf.size()); }

// Wipes a local buffer when the scope ends, on return and on throw.
class tWipeGuard {
 public:
  tWipeGuard(void* aBuf, size_t aCount) noexcept : fBuf(aBuf), fCount(aCount) {}
  ~tWipeGuard() { WipeMemory(fBuf, fCount); }
  tWipeGuard(const tWipeGuard&) = delete;
  tWipeGuard& operator=(const tWipeGuard&) = delete;

 private:
  void* fBuf;
  size_t fCount;
};

// Base of ciphers, hashes, random generators and curves: each instance is either counted
// (freed with its last reference) or owned (its creator frees it with Free).
class tOptionallyRefCountedObject : public TObject, public virtual IInterface {
 public:
  const char* ClassName() const noexcept override { return "tOptionallyRefCountedObject"; }
  HRESULT QueryInterface(const TGUID& aIID, void** aObj) noexcept override;
  int32_t _AddRef() noexcept override;
  int32_t _Release() noexcept override;
  void AfterConstruction() override;
  // Freeing a counted instance that still has references is an invalid pointer operation.
  void BeforeDestruction() override;

  int32_t RefCount() const noexcept { return fRefCount.load(); }
  bool IsRefCounted() const noexcept { return !fSuppressRefCount; }

 protected:
  // aRefCounted False makes an owned object: its count never frees it (see Free).
  explicit tOptionallyRefCountedObject(bool aRefCounted) noexcept : fSuppressRefCount(!aRefCounted) {}

  std::atomic<int32_t> fRefCount{1};  // guard for the time of construction
  bool fSuppressRefCount;
};

// ---------------------------------------------------------------------------------------

struct iKey : virtual IInterface {
  VQ_IID(iKey, "{8F803463-C3F2-46B7-B729-D1592FDA562A}");
  virtual ObjectIdentifier GetAlgorithm() = 0;
  virtual TObject* Instance() = 0;
};

struct iSecretKey : iKey {
  VQ_IID(iSecretKey, "{E1219A5A-3E76-4BA0-8B52-7D8396DF735F}");
  virtual void AddTruncKeyAt(const IPtr<iSecretKey>& aKey, int32_t aPos, uint8_t aIncVal) = 0;
  virtual uint8_t* GetKey() = 0;
  // The key's own array, shared: writes through it change the key.
  virtual TBytes GetKeyBytes() = 0;
  virtual int32_t GetKeyLen() = 0;
  virtual int32_t GetVectorSize() = 0;
  virtual void SetKey(const void* aKey, int32_t aKeyLen, int32_t aVectorSize) = 0;
  virtual void SetKey(const TBytes& aKey, int32_t aKeyOffset, int32_t aKeyLen, int32_t aVectorSize) = 0;
  virtual void SetKeyAt(const IPtr<iSecretKey>& aKey, int32_t aPos) = 0;
  virtual void SetKeyStr(const OctetString& aKeyStr, bool aConvertToBMPStr) = 0;
  virtual void SetKeyStrAt(const OctetString& aKeyStr, int32_t aPos) = 0;
  virtual void SetLength(int32_t aKeyLen) = 0;
  virtual void SetTruncKeyAt(const IPtr<iSecretKey>& aKey, int32_t aPos) = 0;
  virtual void SetVectorSize(int32_t aValue) = 0;
  virtual void TrimLength(int32_t aKeyLen) = 0;
  virtual void XORKeyAt(const IPtr<iSecretKey>& aKey, int32_t aPos) = 0;
};

// Counted carrier of secret bytes; every release of its bytes wipes them first.
class tSecretKey : public tInterfacedObject, public virtual iSecretKey {
 public:
  static IPtr<tSecretKey> Create(const ObjectIdentifier& aAlgorithm = {});
  // aLen < 0: up to the terminating zero byte.
  static IPtr<tSecretKey> CreateStr(const char* aValue, int32_t aLen);
  // aLen < 0: the zero-terminated length; the key is the big-endian 16-bit form plus 00 00.
  static IPtr<tSecretKey> CreateBMPStr(const char16_t* aValue, int32_t aLen);
  static IPtr<tSecretKey> CreateBytes(const TBytes& aValue, int32_t aOffset, int32_t aCount);
  static IPtr<tSecretKey> CreateBytes(const TBytes& aValue);

  ~tSecretKey() override;
  const char* ClassName() const noexcept override { return "tSecretKey"; }

  ObjectIdentifier GetAlgorithm() override { return fAlgorithm; }
  TObject* Instance() override { return this; }
  void AddTruncKeyAt(const IPtr<iSecretKey>& aKey, int32_t aPos, uint8_t aIncVal) override;
  uint8_t* GetKey() override { return fKey.data(); }
  TBytes GetKeyBytes() override { return fKey.Share(); }
  int32_t GetKeyLen() override { return fKey.Length(); }
  int32_t GetVectorSize() override { return fVectorSize; }
  void SetKey(const void* aKey, int32_t aKeyLen, int32_t aVectorSize) override;
  void SetKey(const TBytes& aKey, int32_t aKeyOffset, int32_t aKeyLen, int32_t aVectorSize) override;
  void SetKeyAt(const IPtr<iSecretKey>& aKey, int32_t aPos) override;
  void SetKeyStr(const OctetString& aKeyStr, bool aConvertToBMPStr) override;
  void SetKeyStrAt(const OctetString& aKeyStr, int32_t aPos) override;
  void SetLength(int32_t aKeyLen) override;
  void SetTruncKeyAt(const IPtr<iSecretKey>& aKey, int32_t aPos) override;
  void SetVectorSize(int32_t aValue) override { fVectorSize = aValue; }
  void TrimLength(int32_t aKeyLen) override;
  void XORKeyAt(const IPtr<iSecretKey>& aKey, int32_t aPos) override;

  // Wipes every byte, releases the array, vector size 0.
  void ClearKey() noexcept;

 protected:
  friend struct tConstruct;
  explicit tSecretKey(ObjectIdentifier aAlgorithm = {}) : fAlgorithm(std::move(aAlgorithm)) {}
  // Takes aNew as the key's bytes, wiping the old ones (aNew was built before the wipe,
  // so a source inside the old bytes is safe).
  void ReplaceKey(TBytes aNew, int32_t aVectorSize) noexcept;

  ObjectIdentifier fAlgorithm;
  TBytes fKey;
  int32_t fVectorSize = 0;
};

}  // namespace vq
