// The block paddings, MAC paddings and CBC-MAC routines of the block-cipher engine (part
// of vqBlockCipher.h).
#pragma once

#include "vqBlockCipher.Engine.h"

namespace VQ_API vq {

// Adds the cache. Every cache is wiped with the four passes before it is released.
class tCustomBlockPadding : public tBlockPadding {
 public:
  ~tCustomBlockPadding() override;
  bool GetHasCachedInput() override { return fCacheIndex != 0; }
  void SetMustInitialize(bool aValue) override;
  int32_t GetBlockLength() override { return fBlockLength; }
  int32_t CacheIndex() const noexcept { return fCacheIndex; }

 protected:
  using tBlockPadding::tBlockPadding;
  void AllocCache(int32_t aCount);
  void DeallocCache() noexcept;
  void SetBlockLength(int32_t aValue) { fBlockLength = aValue; }
  iCipherMAC& Cipher();

  // Calls into the bound cipher with fRecursion set, so that the padding's own blocks
  // pass its hooks unchanged.
  bool RecEncryptToBuf(const void* aSrc, int32_t aCount, void* aDst);
  bool RecDecryptToBuf(const void* aSrc, int32_t aCount, void* aDst);
  bool RecEncryptToNil(const void* aBuf, int32_t aCount);
  bool RecDecrypt(void* aBuf, int32_t aCount);

  uint8_t* fCache = nullptr;
  int32_t fCacheIndex = 0;
  int32_t fCacheLength = 0;
  int32_t fBlockLength = 0;
  bool fRecursion = false;
};

// Block buffering: whole blocks go straight to the mode, partial ones wait in the cache.
class tBlockPaddingNone : public tCustomBlockPadding {
 public:
  static const tBlockPaddingClassRec Class;
  tBlockPaddingClass ClassType() const noexcept override { return &Class; }
  void AfterConstruction() override;
  int32_t GetFinalLen() override { return fCacheIndex != 0 ? -1 : 0; }
  bool BeforeDecrypt(const uint8_t*& aSrc, int32_t& aSrcCount, uint8_t*& aDst, int32_t& aDstCount) override;
  bool BeforeEncrypt(const uint8_t*& aSrc, int32_t& aSrcCount, uint8_t*& aDst, int32_t& aDstCount) override;
  bool BeforeEncryptToNil(const uint8_t*& aBuf, int32_t& aCount) override;
  void GetFinalBuf(void* aMac, int32_t aCount) override;
  bool VerifyFinalBuf(const void* aSrc, int32_t aSrcCount, void* aDst, int32_t& aDstCount) override;

 protected:
  friend struct tConstruct;
  using tCustomBlockPadding::tCustomBlockPadding;
  bool Buffer(const uint8_t*& aSrc, int32_t& aSrcCount, uint8_t*& aDst, int32_t& aDstCount, bool aEncrypt);
};

// Padding without expansion: the tail is xored with a key stream block.
class tBlockPaddingVeldII : public tBlockPaddingNone {
 public:
  static const tBlockPaddingClassRec Class;
  tBlockPaddingClass ClassType() const noexcept override { return &Class; }
  int32_t GetFinalLen() override { return fCacheIndex; }
  void GetFinalBuf(void* aMac, int32_t aCount) override;
  bool VerifyFinalBuf(const void* aSrc, int32_t aSrcCount, void* aDst, int32_t& aDstCount) override;

 protected:
  friend struct tConstruct;
  using tBlockPaddingNone::tBlockPaddingNone;
  // The cached r bytes xor the first r bytes of K(B).
  void XorTail(uint8_t* aOut);
};

// Pads the last block on encryption and checks it on decryption.
class tAbstractLastBlockPadding : public tBlockPaddingNone {
 public:
  int32_t GetFinalLen() override { return fBlockLength; }
  bool BeforeDecrypt(const uint8_t*& aSrc, int32_t& aSrcCount, uint8_t*& aDst, int32_t& aDstCount) override;
  void GetFinalBuf(void* aMac, int32_t aCount) override;
  bool VerifyFinalBuf(const void* aSrc, int32_t aSrcCount, void* aDst, int32_t& aDstCount) override;

 protected:
  using tBlockPaddingNone::tBlockPaddingNone;
  // Completes the cache (fCacheIndex data bytes) to one block.
  virtual void PadCache() = 0;
  // Checks the decrypted block in the cache; sets fCacheIndex to its data length.
  virtual bool VerifyCache() = 0;
};

#define VQ_LAST_BLOCK_PADDING(Name)                                                  \
  class Name : public tAbstractLastBlockPadding {                                    \
   public:                                                                           \
    static const tBlockPaddingClassRec Class;                                        \
    tBlockPaddingClass ClassType() const noexcept override { return &Class; }        \
                                                                                     \
   protected:                                                                        \
    friend struct tConstruct;                                                        \
    using tAbstractLastBlockPadding::tAbstractLastBlockPadding;                      \
    void PadCache() override;                                                        \
    bool VerifyCache() override;                                                     \
  }
VQ_LAST_BLOCK_PADDING(tBlockPaddingPKCS5);
VQ_LAST_BLOCK_PADDING(tBlockPaddingZeroes);
VQ_LAST_BLOCK_PADDING(tBlockPadding10s);
VQ_LAST_BLOCK_PADDING(tBlockPaddingSSL3);
#undef VQ_LAST_BLOCK_PADDING

// Ciphertext stealing, in the library's own rotated form.
class tBlockPaddingCTS : public tCustomBlockPadding {
 public:
  static const tBlockPaddingClassRec Class;
  tBlockPaddingClass ClassType() const noexcept override { return &Class; }
  void AfterConstruction() override;
  int32_t GetFinalLen() override { return fCacheIndex >= fBlockLength ? fCacheIndex : -1; }
  bool BeforeDecrypt(const uint8_t*& aSrc, int32_t& aSrcCount, uint8_t*& aDst, int32_t& aDstCount) override;
  bool BeforeEncrypt(const uint8_t*& aSrc, int32_t& aSrcCount, uint8_t*& aDst, int32_t& aDstCount) override;
  bool BeforeEncryptToNil(const uint8_t*&, int32_t&) override { return false; }
  void GetFinalBuf(void* aMac, int32_t aCount) override;
  bool VerifyFinalBuf(const void* aSrc, int32_t aSrcCount, void* aDst, int32_t& aDstCount) override;

 protected:
  friend struct tConstruct;
  using tCustomBlockPadding::tCustomBlockPadding;
  bool Hold(const uint8_t*& aSrc, int32_t& aSrcCount, uint8_t*& aDst, int32_t& aDstCount, bool aEncrypt);
};

// The cipher produces no ciphertext, only a MAC over what EncryptToNil absorbed.
class tAbstractBlockPaddingMAC : public tCustomBlockPadding {
 public:
  void AfterConstruction() override;
  int32_t GetFinalLen() override { return fBlockLength; }
  bool BeforeDecrypt(const uint8_t*&, int32_t&, uint8_t*&, int32_t&) override { return false; }
  bool BeforeEncrypt(const uint8_t*&, int32_t&, uint8_t*&, int32_t&) override { return fRecursion; }
  bool BeforeEncryptToNil(const uint8_t*& aBuf, int32_t& aCount) override;
  void GetFinalBuf(void* aMac, int32_t aCount) override;
  bool VerifyFinalBuf(const void* aSrc, int32_t aSrcCount, void* aDst, int32_t& aDstCount) override;

 protected:
  using tCustomBlockPadding::tCustomBlockPadding;
  // The MAC of the cache into its first block.
  virtual void PadCache();
  // Compares the last block of the cache, the tag, with the MAC of the bytes before it.
  virtual bool VerifyCache();
  // MAC of the final part (0..L bytes) into aOut; the whole blocks before it are absorbed.
  virtual void FinishMac(const uint8_t* aPart, int32_t aLen, uint8_t* aOut) = 0;
  // Whole blocks into the MAC chain.
  virtual bool Absorb(const uint8_t* aBuf, int32_t aCount) { return RecEncryptToNil(aBuf, aCount); }
  // Lets the engine chain whole blocks itself (False: the padding absorbed them).
  virtual bool EngineAbsorbs() const { return true; }
};

// OMAC 1 (CMAC of NIST SP 800-38B).
class tBlockPaddingOMAC : public tAbstractBlockPaddingMAC {
 public:
  static const tBlockPaddingClassRec Class;
  tBlockPaddingClass ClassType() const noexcept override { return &Class; }

 protected:
  friend struct tConstruct;
  using tAbstractBlockPaddingMAC::tAbstractBlockPaddingMAC;
  void FinishMac(const uint8_t* aPart, int32_t aLen, uint8_t* aOut) override;
};

// AES-XCBC-MAC (RFC 3566): the chain runs under K1 in a second cipher of the same class.
class tBlockPaddingXCBCMAC : public tAbstractBlockPaddingMAC {
 public:
  static const tBlockPaddingClassRec Class;
  tBlockPaddingClass ClassType() const noexcept override { return &Class; }
  void AfterConstruction() override;
  ~tBlockPaddingXCBCMAC() override;
  void SetMustInitialize(bool aValue) override;

 protected:
  friend struct tConstruct;
  using tAbstractBlockPaddingMAC::tAbstractBlockPaddingMAC;
  void FinishMac(const uint8_t* aPart, int32_t aLen, uint8_t* aOut) override;
  bool EngineAbsorbs() const override { return false; }

  IPtr<iBlockEncryptor> fK1Cipher;
  bool fCopyingVector = false;
};

// Doubling in GF(2^(8n)) for the CMAC subkeys (n = 8, 16 or 32 bytes).
void CmacDouble(uint8_t* aBlock, int32_t aLen) noexcept;

// ---------------------------------------------------------------------------------------
// CBC-MAC routines

void CBCMACBegin(const void* aKey, int32_t aKeyLen, void* aState, int32_t aStateLen,
                 const IPtr<iBlockEncryptor>& aEncryptor);
void CBCMACUpdate(const IPtr<iBlockEncryptor>& aEncryptor, void* aState, int32_t aStateLen, const void* aData,
                  int32_t aDataLen);
void CBCMACEnd(const IPtr<iBlockEncryptor>& aEncryptor, void* aState, int32_t aStateLen, const void* aData,
               int32_t aDataLen, void* aMAC, int32_t aMACLen, tCBCMACPadding aPadding);
void CBCMAC(const void* aKey, int32_t aKeyLen, void* aIV, int32_t aIVLen, const void* aData, int32_t aDataLen,
            tCipherAlg aAlgorithm, void* aMAC, int32_t aMACLen, tCBCMACPadding aPadding);
void CBCMAC(const void* aKey, int32_t aKeyLen, const void* aData, int32_t aDataLen, tCipherAlg aAlgorithm, void* aMAC,
            int32_t aMACLen, tCBCMACPadding aPadding);
void CBCMAC(const IPtr<iSecretKey>& aKey, const IPtr<iSecretKey>& aIV, const void* aData, int32_t aDataLen,
            tCipherAlg aAlgorithm, int32_t aMACLen, IPtr<iSecretKey>& aMAC, tCBCMACPadding aPadding);
void CBCMAC(const IPtr<iSecretKey>& aKey, const void* aData, int32_t aDataLen, tCipherAlg aAlgorithm, int32_t aMACLen,
            IPtr<iSecretKey>& aMAC, tCBCMACPadding aPadding);

}  // namespace vq
