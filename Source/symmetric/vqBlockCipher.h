// Module vqBlockCipher: the engine behind every block cipher (chaining modes ECB, CBC,
// CFB, OFB, CTR, ABC and the authenticated modes CCM, EAX, GCM), the block paddings, MAC
// paddings and compound-mode paddings, and the CBC-MAC routines.
//
// A concrete cipher supplies its key schedule (SetUp), its single-block transforms, its
// class record (block size, mode, key sizes, BlockVectorSize) and a vector area of three
// blocks that fIV points at before the first operation.
//
// The SSH mode is CBC under an SSH padding that another package registers for bpmSSH; the
// SSH-CTR mode xors with key stream that the key-stream worker computes ahead.
#pragma once

#include "vqBlockCipher.KeyStream.h"
#include "vqSecUtils.h"

namespace VQ_API vq {

VQ_EXCEPTION_CLASS(eModeError, Exception);
// The platform's checked class cast failed ("Invalid class typecast").

class tBlockPaddingCompoundMode;
class tGhash;

class tBlockCipher : public tCipherMAC,
                     public virtual iBlockEncryptor,
                     public virtual iSetPadding,
                     public virtual iGenerateKeyStream {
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
  // The bound padding as a compound-mode padding; EInvalidCast when it is none.
  tBlockPaddingCompoundMode& CompoundPadding();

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

  // iGenerateKeyStream: OFB, CTR and SSH-CTR; nil for the other modes.
  IPtr<iSecretKey> GenerateKeyStream(int32_t aLength) override;
  // The worker this cipher uses; the process-wide one unless another was set first. Nil
  // once that worker has been freed (the cipher's requests are then refused: EAbort).
  tKeyStreamGenerator* GetKeyStreamGenerator() noexcept;
  // Sets the worker only when none is set yet.
  void SetKeyStreamGenerator(tKeyStreamGenerator* aGenerator) noexcept;
  // An owned SSH-CTR cipher waits here until the worker has served, skipped or dropped
  // its queued requests, which hold references the owner's Free does not see.
  void BeforeDestruction() override;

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
  // Authenticated modes; a null destination absorbs additional data (CCM, EAX).
  virtual bool Decrypt_CCM(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t aDstCount);
  virtual bool Decrypt_EAX(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t aDstCount);
  virtual bool Decrypt_GCM(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t aDstCount);
  virtual bool Encrypt_CCM(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t aDstCount);
  virtual bool Encrypt_EAX(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t aDstCount);
  virtual bool Encrypt_GCM(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t aDstCount);
  // SSH-CTR: encrypt then increment over the whole counter block. KeyStream_SSHCTR writes
  // key stream; Encrypt_SSHCTR xors with chunks the worker made (both directions).
  virtual void KeyStream_SSHCTR(uint8_t* aDst, int32_t aCount);
  virtual bool Encrypt_SSHCTR(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t aDstCount);
  // Whole blocks of counter mode, encrypt then increment over the whole block (GCM):
  // aDst = aSrc xor K(counter), counter + 1 per block. Concrete classes may batch it.
  virtual void CounterBlocks(uint8_t* aCounter, const uint8_t* aSrc, uint8_t* aDst, size_t aBlocks);
  // The same with the GHASH of the ciphertext in the same pass, where a class can: returns
  // the blocks done (from the first on; 0 here), the caller does the rest in two passes.
  virtual size_t CounterBlocksHashed(uint8_t*, const uint8_t*, uint8_t*, size_t, tGhash&, bool) { return 0; }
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
  // Queues one key-stream request on the cipher's worker; whether it was queued.
  bool RequestKeyStream();

  // SSH-CTR: the worker's link, the chunk being consumed, its position, the finished chunks.
  tKeyStreamGenerator::tLink fKeyStreamLink;
  IPtr<iSecretKey> fKeyStream;
  int32_t fKeyStreamPos = 0;
  tOwned<tThreadSafeInterfaceQueue> fNextKeyStreams;

 private:
  friend class tBlockPaddingCCM;
  friend class tBlockPaddingEAX;
  friend class tBlockPaddingGCM;
  bool CryptCFB(const uint8_t* aSrc, int32_t aCount, uint8_t* aDst, bool aEncrypt);
  bool CryptCCM(const uint8_t* aSrc, int32_t aCount, uint8_t* aDst, bool aEncrypt);
  bool CryptEAX(const uint8_t* aSrc, int32_t aCount, uint8_t* aDst, bool aEncrypt);
  void CryptGCM(const uint8_t* aSrc, int32_t aCount, uint8_t* aDst);
  int32_t HashedGCM(const uint8_t* aSrc, int32_t aCount, uint8_t* aDst, tGhash* aHash, bool aEncrypt);
  tGhash* GcmHash() noexcept;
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

// ---------------------------------------------------------------------------------------
// Compound-mode paddings: the parameters, first blocks, length accounting and tag of the
// authenticated modes. The nonce is the message counter (big-endian, counter-length
// bytes) joined with the fixed part N.

class tBlockPaddingCompoundMode : public tCustomBlockPadding {
 public:
  int32_t GetFinalLen() override { return fMACLength; }
  // True: the message is over; the counter advances (wrapping clears N, see the .cpp).
  void SetMustInitialize(bool aValue) override;

  int32_t GetMACLength() const noexcept { return fMACLength; }
  int64_t GetMessageCounter() const noexcept { return fMessageCounter; }
  int32_t GetMessageCounterLength() const noexcept { return fMessageCounterLength; }
  const OctetString& GetN() const noexcept { return fN; }
  int32_t GetNLength() const noexcept { return fNLength; }
  int64_t GetAdditionalDataLength() const noexcept { return fAdditionalDataLength; }
  int32_t GetLengthLength() const noexcept { return fLengthLength; }
  int64_t GetMessageLength() const noexcept { return fMessageLength; }
  // The engine stores these two without a setter of the mode.
  void StoreAdditionalDataLength(int64_t aValue) noexcept { fAdditionalDataLength = aValue; }
  void StoreMessageLength(int64_t aValue) noexcept { fMessageLength = aValue; }

  // The base setters store the value unchanged; the modes check ranges.
  virtual void SetMACLength(int32_t aValue) { fMACLength = aValue; }
  // A fresh counter revives a spent one, as a fresh N does.
  virtual void SetMessageCounter(int64_t aValue);
  virtual void SetMessageCounterLength(int32_t aValue) { fMessageCounterLength = aValue; }
  virtual void SetMessageLength(int64_t aValue) { fMessageLength = aValue; }
  virtual void SetN(const OctetString& aValue) { fN = aValue; }
  virtual void SetNLength(int32_t aValue) { fNLength = aValue; }
  virtual void SetLengthLength(int32_t aValue) { fLengthLength = aValue; }
  virtual int32_t GetRemainingInputLength() { return -1; }
  // Builds the first blocks of a message and installs the vector.
  virtual void Initialize() = 0;

  // SSH parameters, for the SSH padding another package supplies.
  tHashAlgorithm fHashAlg = haSHA1;
  tHashClass fHashClass = nullptr;
  IPtr<iSecretKey> fHMACKey;
  IPtr<iRawRandom> fPRNG;

 protected:
  using tCustomBlockPadding::tCustomBlockPadding;
  ~tBlockPaddingCompoundMode() override;
  // Binds; nothing runs before the first Initialize.
  void AfterConstruction() override;
  tBlockCipher& Engine();
  // "Nonce N is not set" unless N has its length and the counter has not run out.
  void CheckNonce() const;
  // The same message once output (ciphertext or a tag) went out under the current nonce:
  // a second message under it would reuse the key stream. A new counter value, a new N
  // or the counter's advance at the end of the message lifts it.
  void CheckFreshNonce() const;
  void MarkNonceUsed() noexcept { fNonceUsed = true; }
  // The counter in aCount big-endian bytes.
  void PutCounter(uint8_t* aOut, int32_t aCount) const noexcept;
  void SetNChecked(const OctetString& aValue);
  // Compares the tag at aTag with aExpected; a mismatch wipes aDst[0..aWritten).
  bool CheckTag(const uint8_t* aExpected, const uint8_t* aTag, int32_t aLen, void* aDst, int32_t& aDstCount,
                int32_t aWritten);

  int32_t fMACLength = 0;
  int64_t fMessageCounter = 0;
  int32_t fMessageCounterLength = 0;
  OctetString fN;
  int32_t fNLength = 0;
  int64_t fAdditionalDataLength = 0;
  int32_t fLengthLength = 0;
  int64_t fMessageLength = 0;
  // Set when the counter wrapped; cleared by a fresh N or counter (see the .cpp).
  bool fCounterSpent = false;
  // Set once output went out under the current nonce (see CheckFreshNonce).
  bool fNonceUsed = false;
};

// CCM (RFC 3610, SP 800-38C).
class tBlockPaddingCCM : public tBlockPaddingCompoundMode {
 public:
  static const tBlockPaddingClassRec Class;
  tBlockPaddingClass ClassType() const noexcept override { return &Class; }
  void AfterConstruction() override;
  ~tBlockPaddingCCM() override;
  void SetMACLength(int32_t aValue) override;
  void SetMessageCounterLength(int32_t aValue) override;
  void SetN(const OctetString& aValue) override { SetNChecked(aValue); }
  void SetNLength(int32_t aValue) override;
  void SetLengthLength(int32_t aValue) override;
  void Initialize() override;
  bool BeforeDecrypt(const uint8_t*& aSrc, int32_t& aSrcCount, uint8_t*& aDst, int32_t& aDstCount) override;
  bool BeforeEncrypt(const uint8_t*& aSrc, int32_t& aSrcCount, uint8_t*& aDst, int32_t& aDstCount) override;
  bool BeforeEncryptToNil(const uint8_t*& aBuf, int32_t& aCount) override;
  void GetFinalBuf(void* aMac, int32_t aCount) override;
  bool VerifyFinalBuf(const void* aSrc, int32_t aSrcCount, void* aDst, int32_t& aDstCount) override;

 protected:
  friend struct tConstruct;
  using tBlockPaddingCompoundMode::tBlockPaddingCompoundMode;
  bool DataCall(int32_t aSrcCount, int32_t& aDstCount);
  bool LengthsMatch() const noexcept { return fMessageIndex == fMessageLength && fAdditionalDataIndex < 0; }
  void ComputeTag(uint8_t* aTag);

  int64_t fAdditionalDataIndex = -1;
  int64_t fMessageIndex = 0;
  int32_t fPrefixLength = 0;
  alignas(16) uint8_t fS0[32] = {};
  bool fInitialized = false;
};

// EAX (Bellare, Rogaway, Wagner) over OMAC 1.
class tBlockPaddingEAX : public tBlockPaddingCompoundMode {
 public:
  static const tBlockPaddingClassRec Class;
  tBlockPaddingClass ClassType() const noexcept override { return &Class; }
  void AfterConstruction() override;
  ~tBlockPaddingEAX() override;
  void SetMustInitialize(bool aValue) override;
  void SetMACLength(int32_t aValue) override;
  void SetMessageCounterLength(int32_t aValue) override;
  void SetN(const OctetString& aValue) override { SetNChecked(aValue); }
  void SetNLength(int32_t aValue) override;
  void Initialize() override;
  bool BeforeDecrypt(const uint8_t*& aSrc, int32_t& aSrcCount, uint8_t*& aDst, int32_t& aDstCount) override;
  bool BeforeEncrypt(const uint8_t*& aSrc, int32_t& aSrcCount, uint8_t*& aDst, int32_t& aDstCount) override;
  bool BeforeEncryptToNil(const uint8_t*& aBuf, int32_t& aCount) override;
  void GetFinalBuf(void* aMac, int32_t aCount) override;
  bool VerifyFinalBuf(const void* aSrc, int32_t aSrcCount, void* aDst, int32_t& aDstCount) override;

 protected:
  friend struct tConstruct;
  using tBlockPaddingCompoundMode::tBlockPaddingCompoundMode;
  bool DataCall(int32_t aSrcCount, int32_t& aDstCount);
  // Ends the header's OMAC (unless the previous one stays) and starts the ciphertext's.
  void StartCipherText();
  // Finishes the OMAC whose state and pending block are in the vector.
  void FinishOMAC(uint8_t* aOut);
  void ComputeTag(uint8_t* aTag);

  alignas(16) uint8_t fHeaderMAC[32] = {};
  alignas(16) uint8_t fNonceMAC[32] = {};
  alignas(16) uint8_t fCipherTextMAC[32] = {};
  bool fNonceMACSet = false;
  bool fCipherTextMACSet = false;
  bool fHeaderMACSet = false;
  bool fHeaderMACDone = false;
  int32_t fIndex = 0;
};

// GCM (SP 800-38D) with 96-bit nonces and 16-byte tags.
class tBlockPaddingGCM : public tBlockPaddingCompoundMode {
 public:
  static const tBlockPaddingClassRec Class;
  tBlockPaddingClass ClassType() const noexcept override { return &Class; }
  void AfterConstruction() override;
  ~tBlockPaddingGCM() override;
  void SetMACLength(int32_t aValue) override;
  void SetMessageCounter(int64_t aValue) override;
  void SetMessageCounterLength(int32_t aValue) override;
  void SetN(const OctetString& aValue) override { SetNChecked(aValue); }
  void SetNLength(int32_t aValue) override;
  void Initialize() override;
  // The hash key from aEncryptor's (new) key.
  void SetUpNewKey(iBlockEncryptor& aEncryptor);
  tGhash* GHash() noexcept { return fGHash; }
  bool BeforeDecrypt(const uint8_t*& aSrc, int32_t& aSrcCount, uint8_t*& aDst, int32_t& aDstCount) override;
  bool BeforeEncrypt(const uint8_t*& aSrc, int32_t& aSrcCount, uint8_t*& aDst, int32_t& aDstCount) override;
  bool BeforeEncryptToNil(const uint8_t*& aBuf, int32_t& aCount) override;
  void GetFinalBuf(void* aMac, int32_t aCount) override;
  bool VerifyFinalBuf(const void* aSrc, int32_t aSrcCount, void* aDst, int32_t& aDstCount) override;

 protected:
  friend struct tConstruct;
  using tBlockPaddingCompoundMode::tBlockPaddingCompoundMode;
  bool DataCall(int32_t aSrcCount, int32_t& aDstCount);
  void ComputeTag(uint8_t* aTag);

  // SP 800-38D's bounds: 2^39 - 256 bits of data (beyond, the 32-bit block counter would
  // carry into the nonce) and 2^64 - 1 bits of additional data.
  static constexpr int64_t kMaxDataLength = (int64_t{1} << 36) - 32;
  static constexpr int64_t kMaxAdditionalDataLength = (int64_t{1} << 61) - 1;

  tGhash* fGHash = nullptr;  // owned
  alignas(16) uint8_t fTagKey[16] = {};
  bool fHasCipherText = false;
  bool fInitialized = false;
  int64_t fDataLength = 0;            // data bytes of the message so far
  int64_t fAdditionalDataCount = 0;   // additional-data bytes of the message so far
};

// The parameter interfaces of a compound-mode cipher class, forwarded to its padding.
// Only the mode classes mix these in, so only they answer the interface queries.
template <class B, class I>
class tWithCompoundMode : public B, public virtual I {
 public:
  int32_t GetMACLength() override { return this->CompoundPadding().GetMACLength(); }
  int64_t GetMessageCounter() override { return this->CompoundPadding().GetMessageCounter(); }
  int32_t GetMessageCounterLength() override { return this->CompoundPadding().GetMessageCounterLength(); }
  OctetString GetN() override { return this->CompoundPadding().GetN(); }
  int32_t GetNLength() override { return this->CompoundPadding().GetNLength(); }
  void SetMACLength(int32_t aValue) override { this->CompoundPadding().SetMACLength(aValue); }
  void SetMessageCounter(int64_t aValue) override { this->CompoundPadding().SetMessageCounter(aValue); }
  void SetMessageCounterLength(int32_t aValue) override { this->CompoundPadding().SetMessageCounterLength(aValue); }
  void SetN(const OctetString& aValue) override { this->CompoundPadding().SetN(aValue); }
  void SetNLength(int32_t aValue) override { this->CompoundPadding().SetNLength(aValue); }
  void Initialize() override { this->CompoundPadding().Initialize(); }
  void Finalize() override { this->CompoundPadding().SetMustInitialize(true); }

 protected:
  using B::B;
};

template <class B>
class tWithCCMParameters : public tWithCompoundMode<B, iCCMParameters> {
 public:
  int64_t GetAdditionalDataLength() override { return this->CompoundPadding().GetAdditionalDataLength(); }
  int32_t GetLengthLength() override { return this->CompoundPadding().GetLengthLength(); }
  int64_t GetMessageLength() override { return this->CompoundPadding().GetMessageLength(); }
  void SetAdditionalDataLength(int64_t aValue) override { this->CompoundPadding().StoreAdditionalDataLength(aValue); }
  void SetLengthLength(int32_t aValue) override { this->CompoundPadding().SetLengthLength(aValue); }
  void SetMessageLength(int64_t aValue) override { this->CompoundPadding().StoreMessageLength(aValue); }

 protected:
  using tWithCompoundMode<B, iCCMParameters>::tWithCompoundMode;
};

template <class B>
class tWithSSHParameters : public tWithCompoundMode<B, iSSHParameters> {
 public:
  int64_t GetMessageLength() override { return this->CompoundPadding().GetMessageLength(); }
  tHashAlgorithm GetHashAlgorithm() override { return this->CompoundPadding().fHashAlg; }
  tHashClass GetHashClass() override { return this->CompoundPadding().fHashClass; }
  IPtr<iSecretKey> GetHMACKey() override { return this->CompoundPadding().fHMACKey; }
  IPtr<iRawRandom> GetPRNG() override { return this->CompoundPadding().fPRNG; }
  int32_t GetRemainingCipherTextInputLength() override { return this->CompoundPadding().GetRemainingInputLength(); }
  void SetMessageLength(int64_t aValue) override { this->CompoundPadding().SetMessageLength(aValue); }
  void SetHashAlgorithm(tHashAlgorithm aValue) override { this->CompoundPadding().fHashAlg = aValue; }
  void SetHashClass(tHashClass aValue) override { this->CompoundPadding().fHashClass = aValue; }
  void SetHMACKey(const IPtr<iSecretKey>& aValue) override { this->CompoundPadding().fHMACKey = aValue; }
  void SetPRNG(const IPtr<iRawRandom>& aValue) override { this->CompoundPadding().fPRNG = aValue; }

 protected:
  using tWithCompoundMode<B, iSSHParameters>::tWithCompoundMode;
};

// The identity cipher of SSH: CBC that copies, block size 8, no key.
class tBlockCipherNoneSSH : public tWithSSHParameters<tBlockCipher> {
 public:
  static const tCipherClassRec Class;
  tCipherClass ClassType() const noexcept override { return &Class; }
  ~tBlockCipherNoneSSH() override;
  void SetUp(const void*, int32_t) override {}
  void EncryptBlock(void*) override {}
  void DecryptBlock(void*) override {}
  void EncryptBlockToDst(void* aDst, const void* aSrc) override;
  void DecryptBlockToDst(void* aDst, const void* aSrc) override;

 protected:
  friend struct tConstruct;
  explicit tBlockCipherNoneSSH(bool aRefCounted);
  void CleanUp() override {}
  bool Encrypt_CBC(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t aDstCount) override;
  bool Decrypt_CBC(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t aDstCount) override;

  uint8_t IV[16] = {};  // the vector area: two 8-byte blocks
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
