// Module vqBlockCipher: the engine behind every block cipher (chaining modes ECB, CBC,
// CFB, OFB, CTR, ABC), the block paddings and MAC paddings, and the CBC-MAC routines.
//
// A concrete cipher supplies its key schedule (SetUp), its single-block transforms, its
// class record (block size, mode, key sizes, BlockVectorSize) and a vector area of three
// blocks that fIV points at before the first operation.
//
// The authenticated modes (CCM, EAX, GCM) and the SSH modes are not built into this
// engine yet: their data operations answer False, as for any mode the engine does not run.
#pragma once

#include "vqSecUtils.h"

namespace vq {

VQ_EXCEPTION_CLASS(eModeError, Exception);

class tBlockCipher : public tCipherMAC, public virtual iBlockEncryptor, public virtual iSetPadding {
 public:
  ~tBlockCipher() override;

  int32_t BlockVectorSize() const noexcept { return ClassType()->BlockVectorSize; }
  // The vector size in bytes: BlockSize x BlockVectorSize.
  int32_t VectorSize() const noexcept;
  int32_t ModeRatio() const noexcept { return fModeRatio; }
  // 1 <= n < BlockSize: a segment of n bytes; anything else: the block size (half of it in PCFB).
  virtual void SetModeRatio(int32_t aValue);
  // The bound padding, created on first use (nil while the cipher is being destroyed).
  tBlockPadding* GetPadding();

  // iBlockEncryptor
  IPtr<iBlockEncryptor> CreateAnother(const void* aKey, int32_t aCount, bool aSetIV) override;
  int32_t GetBlockSize() override { return BlockSize(); }
  tCipherMode GetMode() override { return Mode(); }
  void DecryptBlock(void* aBlock) override;
  void DecryptBlockToDst(void* aDst, const void* aSrc) override;
  void EncryptBlock(void* aBlock) override;
  void EncryptBlockToDst(void* aDst, const void* aSrc) override;
  void SetUp(const void* aKey, int32_t aCount) override = 0;

  // iSetPadding
  void RemovePadding(tBlockPadding* aPadding) override;
  void SetPadding(tBlockPadding* aPadding) override;
  tBlockPaddingMode GetPaddingMode() override;
  void SetPaddingMode(tBlockPaddingMode aMode) override;

  // iCipher
  bool CanDecryptInplace() override;
  bool CanEncryptInplace() override;
  OctetString GetVector() override;
  void SetVector(const OctetString& aValue) override { SetVectorBuf(aValue.data(), aValue.Length()); }
  bool Decrypt(void* aBuf, int32_t& aCount) override;
  bool DecryptToBuf(const void* aSrc, int32_t aSrcCount, void* aDst, int32_t& aDstCount) override;
  bool Encrypt(void* aBuf, int32_t& aCount) override;
  bool EncryptToBuf(const void* aSrc, int32_t aSrcCount, void* aDst, int32_t& aDstCount) override;
  void GetVectorBuf(void* aIV, int32_t aCount) override;
  bool Reset(int32_t aPosition, bool aOverride) override;
  bool SetVectorBuf(const void* aIV, int32_t aCount) override;

  // iCipherMAC
  OctetString GetFinal() override;
  int32_t GetFinalLen() override;
  bool EncryptToNil(const void* aBuf, int32_t aCount) override;
  void GetFinalBuf(void* aMac, int32_t aCount) override;

 protected:
  explicit tBlockCipher(bool aRefCounted) : tCipherMAC(aRefCounted) {}

  // The keyed constructor's body: TestSecureSetUp.
  void CreateKeyed(const void* aKey, int32_t aCount, bool aSetIV) override;
  // aSetIV: the first IVLength bytes of the key material are the vector.
  virtual void TestSecureSetUp(const void* aKey, int32_t aCount, bool aSetIV);
  bool InternalVerifyFinalBuf(const void* aSrc, int32_t aSrcCount, void* aDst, int32_t& aDstCount) override;
  // Wipes the vector. Concrete classes that own the vector area wipe it themselves on
  // destruction (the area is gone by the time this class's destructor runs).
  void CleanUp() override;

  // Mode routines over (source, count, destination, destination count); a null
  // destination in CBC and ABC updates the chaining state only (MAC paths).
  virtual bool Decrypt_ABC(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t aDstCount);
  virtual bool Decrypt_CBC(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t aDstCount);
  virtual bool Decrypt_CFB(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t aDstCount);
  virtual bool Encrypt_ABC(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t aDstCount);
  virtual bool Encrypt_CBC(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t aDstCount);
  virtual bool Encrypt_CFB(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t aDstCount);
  virtual bool Encrypt_CTR(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t aDstCount);
  virtual bool Encrypt_OFB(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t aDstCount);
  // ECB over aCount bytes of whole blocks.
  virtual void Crypt_ECB(const uint8_t* aSrc, int32_t aCount, uint8_t* aDst, bool aEncrypt);

  // CTR's segment: the mode ratio, or the block size while none was set.
  int32_t Segment() const noexcept { return fModeRatio > 0 ? fModeRatio : BlockSize(); }
  // First step of destruction: no padding is created any more, the bound one is freed.
  void BeginDestruction() noexcept;

  int32_t fModeRatio = 0;        // -1 once destruction has begun
  uint8_t* fIV = nullptr;        // the vector area: three blocks
  int32_t fFBIndex = 0;          // bytes used of the current segment (stream-like modes)
  tBlockPadding* fPadding = nullptr;

 private:
  bool CryptCFB(const uint8_t* aSrc, int32_t aCount, uint8_t* aDst, bool aEncrypt);
};

// ---------------------------------------------------------------------------------------
// Paddings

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

// Module start-up: registers the padding classes (unless the provider marker is present).
void vqBlockCipher_Initialize();
void vqBlockCipher_Finalize();

}  // namespace vq
