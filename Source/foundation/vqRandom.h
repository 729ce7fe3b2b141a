// Module vqRandom: the library's one door to random bytes. It holds the factory the
// generator module registers and the process-wide generator that factory makes on first
// use; callers never name a generator class.
#pragma once

#include "rtl.h"
#include "vqSecUtils.h"

namespace VQ_API vq {

VQ_EXCEPTION_CLASS(eRandom, Exception);

// Lends iRawRandomEx to a generator that has only iRawRandom: strength 0, and both seed
// operations only replace the seed.
class tDefaultRawRandomEx : public tInterfacedObject, public iRawRandomEx {
 public:
  const char* ClassName() const noexcept override { return "tDefaultRawRandomEx"; }
  void GetSeed(IPtr<iSecretKey>& aSeed) override { fRawRandom->GetSeed(aSeed); }
  void NewSeed(IPtr<iSecretKey>& aSeed) override { fRawRandom->NewSeed(aSeed); }
  void RawRandom(void* aX, uint32_t aMaxBitSize) override { fRawRandom->RawRandom(aX, aMaxBitSize); }
  void RawRandom(TBytes& aX) override { fRawRandom->RawRandom(aX); }
  void RawRandom(TBytes& aX, uint32_t aByteOffset, uint32_t aMaxBitSize) override {
    fRawRandom->RawRandom(aX, aByteOffset, aMaxBitSize);
  }
  void SetSeed(const IPtr<iSecretKey>& aSeed) override { fRawRandom->SetSeed(aSeed); }
  uint32_t GetSecurityStrength() override { return 0; }
  void SetSeedBuf(const void* aBuf, int32_t aCount) override;
  void ForceReseed(const void* aBuf, int32_t aCount) override { SetSeedBuf(aBuf, aCount); }

 protected:
  friend struct tConstruct;
  explicit tDefaultRawRandomEx(const IPtr<iRawRandom>& aRawRandom) : fRawRandom(aRawRandom) {}
  IPtr<iRawRandom> fRawRandom;
};

// Installs aFactory, replacing an earlier one; an existing process-wide generator stays.
void RegisterRandomGenerator(tRawRandomFactory aFactory);
// Clears the factory only when aFactory is the registered one.
void UnregisterRandomGenerator(tRawRandomFactory aFactory) noexcept;
// Whether the process-wide generator exists or a factory is registered.
bool IsRawRandomAssigned() noexcept;
// False: the process-wide generator, made on first use (a failed creation is retried by
// the next caller). True: a new generator of the caller's own.
IPtr<iRawRandomEx> GetRawRandom(bool aSecondary);

// The process-wide generator's operations.
void RawRandom(void* aBuf, uint32_t aBitCount);
// aKey nil: a new key without algorithm; it is resized to (aBitCount + 7) div 8 bytes
// (wiping the old content) and filled.
void RawRandomIntf(IPtr<iSecretKey>& aKey, uint32_t aBitCount);
void SetSeed(const IPtr<iSecretKey>& aSeed);
void SetSeed(const void* aBuf, uint32_t aCount);
void ForceReseed(const void* aBuf, uint32_t aCount);

void vqRandom_Initialize();
// Releases the process-wide generator (which stops its threads).
void vqRandom_Finalize();

}  // namespace vq
