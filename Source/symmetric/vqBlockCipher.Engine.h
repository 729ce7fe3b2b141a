// The block-cipher engine (part of vqBlockCipher.h): tBlockCipher runs the chaining modes
// ECB, CBC, CFB, OFB, CTR and ABC, the data paths of CCM, EAX and GCM, and SSH-CTR over
// key stream from the key-stream worker, which stays forward-declared here.
//
// A concrete cipher supplies its key schedule (SetUp), its single-block transforms, its
// class record (block size, mode, key sizes, BlockVectorSize) and a vector area of three
// blocks that fIV points at before the first operation.
#pragma once

#include <memory>

#include "vqSecUtils.h"

namespace VQ_API vq {

struct iGenerateKeyStream : virtual IInterface {
  VQ_IID(iGenerateKeyStream, "{FDCED8F8-4304-47E5-9C33-037A68FF7397}");
  // A new secret key of aLength key-stream bytes (nil for a mode without key stream); it
  // advances the cipher's own counter or register and is also queued on its chunk queue.
  virtual IPtr<iSecretKey> GenerateKeyStream(int32_t aLength) = 0;
};

// Bytes of one key-stream chunk.
inline constexpr int32_t cKeyStreamChunkSize = 65536;

class tKeyStreamGenerator;
struct tKeyStreamWork;
class tThreadSafeInterfaceQueue;

VQ_EXCEPTION_CLASS(eModeError, Exception);
// The platform's checked class cast failed ("Invalid class typecast").

class tBlockPaddingCompoundMode;
class tBlockPaddingGCM;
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
  // Out of line: the members' types (the chunk queue) are complete only in the sources.
  explicit tBlockCipher(bool aRefCounted);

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
  // The re-key hook: a concrete class whose mode keeps state derived from the key (GCM's
  // hash key) calls it after its SetUp installed a new key. EInvalidCast when the mode
  // needs such state and the bound padding is not the one that keeps it.
  void KeyChanged();

  int32_t fModeRatio = 0;        // -1 once destruction has begun
  uint8_t* fIV = nullptr;        // the vector area: three blocks
  int32_t fFBIndex = 0;          // bytes used of the current segment (stream-like modes)
  tBlockPadding* fPadding = nullptr;
  // The bound padding when it is GCM's, set at binding: the data path feeds its GHASH.
  tBlockPaddingGCM* fGcmPadding = nullptr;
  // The bound padding when it is an authenticated mode's, set at binding: the mode's
  // settings reach it on every message without a type test.
  tBlockPaddingCompoundMode* fCompoundPadding = nullptr;
  // Queues one key-stream request on the cipher's worker; whether it was queued.
  bool RequestKeyStream();

  // SSH-CTR: the worker's link, the chunk being consumed, its position, the finished chunks.
  std::shared_ptr<tKeyStreamWork> fKeyStreamLink;
  IPtr<iSecretKey> fKeyStream;
  int32_t fKeyStreamPos = 0;
  tOwned<tThreadSafeInterfaceQueue> fNextKeyStreams;

 private:
  friend class tBlockPaddingCCM;
  friend class tBlockPaddingEAX;
  friend class tBlockPaddingGCM;
  // The routines of a mode for each data entry (see the .cpp).
  struct tModeRoutines;
  static const tModeRoutines& RoutinesOf(tCipherMode aMode) noexcept;
  // ECB and GCM's MAC-only path in the shape of the mode routines.
  bool EncryptECB(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t aDstCount);
  bool DecryptECB(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t aDstCount);
  bool AbsorbNothing(const uint8_t*, int32_t, uint8_t*, int32_t) { return true; }
  bool CryptCFB(const uint8_t* aSrc, int32_t aCount, uint8_t* aDst, bool aEncrypt);
  bool CryptCCM(const uint8_t* aSrc, int32_t aCount, uint8_t* aDst, bool aEncrypt);
  bool CryptEAX(const uint8_t* aSrc, int32_t aCount, uint8_t* aDst, bool aEncrypt);
  void CryptGCM(const uint8_t* aSrc, int32_t aCount, uint8_t* aDst);
  int32_t HashedGCM(const uint8_t* aSrc, int32_t aCount, uint8_t* aDst, tGhash* aHash, bool aEncrypt);
};

// Module start-up: registers the padding classes (unless the provider marker is present).
void vqBlockCipher_Initialize();
void vqBlockCipher_Finalize();

}  // namespace vq
