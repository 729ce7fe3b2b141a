// Module vqAES: AES (FIPS-197) as block-cipher classes in ECB, CBC, CFB, OFB and CTR mode,
// the authenticated modes CCM, EAX and GCM, the SSH mode, and the RFC 3394 key wrap behind
// iKeyWrap and as free routines.
//
// The block functions run on the processor's AES instructions when it has them and on
// the table code otherwise (vqAESKernels), over the same schedule fields.
#pragma once

#include "vqBlockCipher.AEAD.h"

namespace VQ_API vq {

using TRK = uint32_t[60];  // room for the 15 round keys of AES-256

class tRijndael_ECB : public tBlockCipher {
 public:
  static const tCipherClassRec Class;
  tCipherClass ClassType() const noexcept override { return &Class; }
  ~tRijndael_ECB() override;

  // Keys with 16, 24 or 32 octets; anything else raises eCipherError and leaves it unkeyed.
  void SetUp(const void* aKey, int32_t aCount) override;
  // On an unkeyed object these raise eCipherError.
  void DecryptBlock(void* aBlock) override;
  void DecryptBlockToDst(void* aDst, const void* aSrc) override;
  void EncryptBlock(void* aBlock) override;
  void EncryptBlockToDst(void* aDst, const void* aSrc) override;

  int32_t Numrounds() const noexcept { return fNumrounds; }

 protected:
  friend struct tConstruct;
  explicit tRijndael_ECB(bool aRefCounted) : tBlockCipher(aRefCounted) { fIV = fIVBuf; }
  void AfterConstruction() override;
  void CreateKeyed(const void* aKey, int32_t aCount, bool aSetIV) override;
  void CloneFrom(tCipher& aSource) override;
  void CleanUp() override;
  void CheckKeyed() const;
  // Wipes the old schedule, then installs aNr and the schedules the caller computed.
  void WipeSchedule() noexcept;

  // Whole-block modes on the multi-block kernels.
  void Crypt_ECB(const uint8_t* aSrc, int32_t aCount, uint8_t* aDst, bool aEncrypt) override;
  bool Encrypt_CBC(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t aDstCount) override;
  bool Decrypt_CBC(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t aDstCount) override;
  bool Encrypt_CTR(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t aDstCount) override;
  void CounterBlocks(uint8_t* aCounter, const uint8_t* aSrc, uint8_t* aDst, size_t aBlocks) override;
  size_t CounterBlocksHashed(uint8_t* aCounter, const uint8_t* aSrc, uint8_t* aDst, size_t aBlocks, tGhash& aHash,
                             bool aEncrypt) override;

  // RFC 3394 passes over aBlocks 64-bit blocks; A is the first 8 octets of fIVBuf.
  void WrapPasses(uint8_t* aR, int32_t aBlocks);
  void UnwrapPasses(uint8_t* aR, int32_t aBlocks);
  int32_t DoKeyWrapEncrypt(const void* aSrc, int32_t aSrcLen, const void* aKEK, int32_t aKEKLen, void* aDst,
                           int32_t aDstLen);
  int32_t DoKeyWrapDecrypt(const void* aSrc, int32_t aSrcLen, const void* aKEK, int32_t aKEKLen, void* aDst,
                           int32_t aDstLen);
  bool DoKeyWrapEncrypt(const IPtr<iSecretKey>& aSrc, const IPtr<iSecretKey>& aKEK, IPtr<iSecretKey>& aDst);
  bool DoKeyWrapDecrypt(const IPtr<iSecretKey>& aSrc, const IPtr<iSecretKey>& aKEK, IPtr<iSecretKey>& aDst);

  alignas(16) uint8_t fIVBuf[48] = {};
  alignas(16) TRK fRk = {};
  alignas(16) TRK fDrk = {};
  int32_t fNumrounds = 0;
};

#define VQ_AES_MODE_CLASS(Name, Parent)                                       \
  class Name : public Parent {                                                \
   public:                                                                    \
    static const tCipherClassRec Class;                                       \
    tCipherClass ClassType() const noexcept override { return &Class; }       \
                                                                              \
   protected:                                                                 \
    friend struct ::vq::tConstruct;                                                 \
    explicit Name(bool aRefCounted) : Parent(aRefCounted) {}                  \
  }
VQ_AES_MODE_CLASS(tRijndael_CBC, tRijndael_ECB);
VQ_AES_MODE_CLASS(tRijndael_CFB, tRijndael_ECB);
VQ_AES_MODE_CLASS(tRijndael_OFB, tRijndael_CFB);
VQ_AES_MODE_CLASS(tRijndael_CTR, tRijndael_CFB);

// The authenticated modes; their parameters go to the engine's compound-mode padding.
using tRijndael_CCMBase = tWithCCMParameters<tRijndael_ECB>;
using tRijndael_EAXBase = tWithCompoundMode<tRijndael_ECB, iEAXParameters>;
VQ_AES_MODE_CLASS(tRijndael_CCM, tRijndael_CCMBase);
VQ_AES_MODE_CLASS(tRijndael_EAX, tRijndael_EAXBase);

// SetUp also gives the GCM padding the new hash key, so that re-keying keeps GHASH
// consistent (EInvalidCast when the bound padding is not a GCM padding).
template <class B>
class tRijndael_GCMOf : public tWithCompoundMode<B, iGCMParameters> {
 public:
  void SetUp(const void* aKey, int32_t aCount) override {
    B::SetUp(aKey, aCount);
    this->KeyChanged();
  }

 protected:
  using tWithCompoundMode<B, iGCMParameters>::tWithCompoundMode;
};
using tRijndael_GCMBase = tRijndael_GCMOf<tRijndael_ECB>;
VQ_AES_MODE_CLASS(tRijndael_GCM, tRijndael_GCMBase);
// CBC under the SSH padding that another package registers; its parameters go there.
using tRijndael_SSHBase = tWithSSHParameters<tRijndael_ECB>;
VQ_AES_MODE_CLASS(tRijndael_SSH, tRijndael_SSHBase);

// The RFC 3394 default initial value, the integrity register A of a fresh wrap.
inline constexpr uint8_t cKeyWrapDefaultIV[8] = {0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6};

// The key wrap over a schedule class B (the portable one or its twin); BlockSize 8, no vector.
template <class B>
class tAES_WrapOf : public B, public virtual iKeyWrap {
 public:
  // In place: the wrap or unwrap passes over aCount div 8 blocks with the register A as it
  // stands, no integrity block; always True. Key wrapping proper goes through iKeyWrap.
  bool Decrypt(void* aBuf, int32_t& aCount) override {
    this->UnwrapPasses(static_cast<uint8_t*>(aBuf), aCount / 8);
    return true;
  }
  bool Encrypt(void* aBuf, int32_t& aCount) override {
    this->WrapPasses(static_cast<uint8_t*>(aBuf), aCount / 8);
    return true;
  }

  int32_t KeyWrapDecrypt(const void* aSrc, int32_t aSrcLen, const void* aKEK, int32_t aKEKLen, void* aDst,
                         int32_t aDstLen) override {
    return this->DoKeyWrapDecrypt(aSrc, aSrcLen, aKEK, aKEKLen, aDst, aDstLen);
  }
  int32_t KeyWrapEncrypt(const void* aSrc, int32_t aSrcLen, const void* aKEK, int32_t aKEKLen, void* aDst,
                         int32_t aDstLen) override {
    return this->DoKeyWrapEncrypt(aSrc, aSrcLen, aKEK, aKEKLen, aDst, aDstLen);
  }
  bool KeyWrapDecrypt(const IPtr<iSecretKey>& aSrc, const IPtr<iSecretKey>& aKEK, IPtr<iSecretKey>& aDst) override {
    return this->DoKeyWrapDecrypt(aSrc, aKEK, aDst);
  }
  bool KeyWrapEncrypt(const IPtr<iSecretKey>& aSrc, const IPtr<iSecretKey>& aKEK, IPtr<iSecretKey>& aDst) override {
    return this->DoKeyWrapEncrypt(aSrc, aKEK, aDst);
  }

 protected:
  using B::B;
  void CleanUp() override {
    B::CleanUp();
    this->SetIVector(OctetString(cKeyWrapDefaultIV, sizeof cKeyWrapDefaultIV));
  }
};
using tAES_WrapBase = tAES_WrapOf<tRijndael_ECB>;
VQ_AES_MODE_CLASS(tAES_Wrap, tAES_WrapBase);

// The object identifier of an AES class by mode and key size in octets; empty for CTR and
// the other modes without one, and for key sizes other than 16, 24, 32.
ObjectIdentifier AESOID(tCipherMode aMode, int32_t aKeySize);

// RFC 3394 with the registered key-wrap class; each call makes and frees its own object.
// Results as iKeyWrap: the output length, 0 on failure (and a failed unwrap wipes its output).
int32_t KeyWrapEncrypt(const void* aSrc, int32_t aSrcLen, const void* aKEK, int32_t aKEKLen, void* aDst, int32_t aDstLen);
int32_t KeyWrapDecrypt(const void* aSrc, int32_t aSrcLen, const void* aKEK, int32_t aKEKLen, void* aDst, int32_t aDstLen);
bool KeyWrapEncrypt(const IPtr<iSecretKey>& aSrc, const IPtr<iSecretKey>& aKEK, IPtr<iSecretKey>& aDst);
bool KeyWrapDecrypt(const IPtr<iSecretKey>& aSrc, const IPtr<iSecretKey>& aKEK, IPtr<iSecretKey>& aDst);

void vqAES_Initialize();
void vqAES_Finalize();

}  // namespace vq
