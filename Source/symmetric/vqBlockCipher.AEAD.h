// The authenticated modes of the block-cipher engine (part of vqBlockCipher.h): the
// compound-mode paddings of CCM, EAX and GCM, the parameter forwarding of the mode
// classes, and the SSH "none" cipher with the SSH parameters.
#pragma once

#include "vqBlockCipher.Paddings.h"

namespace VQ_API vq {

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
  // Decrypts all but the last tag-length bytes of aSrc into aDst (aDstCount its room, then
  // what was written), computes the tag and compares it with those bytes. A mismatch, or a
  // message that cannot be checked, wipes what was written and answers False.
  bool VerifyFinalBuf(const void* aSrc, int32_t aSrcCount, void* aDst, int32_t& aDstCount) override;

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
  // The hooks of VerifyFinalBuf: the length of the tag that ends the input; whether a
  // message is under way to check; the expected tag (False: the message cannot be
  // checked); what follows the check. A padding of another package (SSH) that checks in
  // its own VerifyFinalBuf needs none of them.
  virtual int32_t VerifyTagLength() const noexcept { return fMACLength; }
  virtual bool CanVerify() const noexcept { return false; }
  virtual bool ExpectedTag(uint8_t*) { return false; }
  virtual void AfterVerify() {}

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

 protected:
  friend struct tConstruct;
  using tBlockPaddingCompoundMode::tBlockPaddingCompoundMode;
  bool DataCall(int32_t aSrcCount, int32_t& aDstCount);
  bool LengthsMatch() const noexcept { return fMessageIndex == fMessageLength && fAdditionalDataIndex < 0; }
  void ComputeTag(uint8_t* aTag);
  bool CanVerify() const noexcept override { return true; }
  bool ExpectedTag(uint8_t* aTag) override;
  void AfterVerify() override;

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

 protected:
  friend struct tConstruct;
  using tBlockPaddingCompoundMode::tBlockPaddingCompoundMode;
  bool DataCall(int32_t aSrcCount, int32_t& aDstCount);
  bool CanVerify() const noexcept override { return fNonceMACSet; }
  bool ExpectedTag(uint8_t* aTag) override {
    ComputeTag(aTag);
    return true;
  }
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

 protected:
  friend struct tConstruct;
  using tBlockPaddingCompoundMode::tBlockPaddingCompoundMode;
  bool DataCall(int32_t aSrcCount, int32_t& aDstCount);
  void ComputeTag(uint8_t* aTag);
  // The tag is always a whole block, whatever MAC length was asked for.
  int32_t VerifyTagLength() const noexcept override { return fBlockLength; }
  bool CanVerify() const noexcept override { return fInitialized; }
  bool ExpectedTag(uint8_t* aTag) override {
    ComputeTag(aTag);
    return true;
  }

  // SP 800-38D's bounds: 2^39 - 256 bits of data (beyond, the 32-bit block counter would
  // carry into the nonce) and 2^64 - 1 bits of additional data.
  static constexpr int64_t kMaxDataLength = (int64_t{1} << 36) - 32;
  static constexpr int64_t kMaxAdditionalDataLength = (int64_t{1} << 61) - 1;

  // Key state: the hash key H and its powers, inside the hash object, set once per key
  // (at binding, and through the engine's re-key hook).
  tGhash* fGHash = nullptr;  // owned
  // Message state, set by Initialize.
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

}  // namespace vq
