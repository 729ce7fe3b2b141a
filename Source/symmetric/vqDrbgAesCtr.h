// Module vqDrbgAesCtr: CTR_DRBG of NIST SP 800-90A (10.2.1) with AES-256 and the
// derivation function ("AES-256 use df"): the process-wide generator (strength 256, fed by
// the timing-jitter entropy threads), the lighter per-caller generator (strength 128, fed
// by the process-wide one, no lock) and the factory registered with the random front.
#pragma once

#include "vqBaseDRBG.h"
#include "vqSecUtils.h"

namespace VQ_API vq {

using tBlock128 = uint8_t[16];

// The two published CAVP CTR_DRBG "AES-256 use df" cases with prediction resistance and
// 128-bit ReturnedBits (additional input of 0 and 256 bits), 15 trials each.
extern const tDrbgTestCaseValues CtrDrbgTestCases[2];

class tDrbgAesCtr : public tBaseDrbg {
 public:
  static const tDrbgClassRec Class;
  tDrbgClass ClassType() const noexcept override { return &Class; }
  ~tDrbgAesCtr() override;

  // SP 800-90A 10.2.1.2 over the key object and V.
  static void Update(const uint8_t (&aProvidedData)[48], iBlockEncryptor& aKey, tBlock128& aV);

  // For tests: the working state's V and the reseed counter.
  uint8_t* StateV() noexcept { return fV; }
  int64_t ReseedCounter() const noexcept { return fReseedCounter; }
  void SetReseedCounter(int64_t aValue) noexcept { fReseedCounter = aValue; }

 protected:
  friend struct tConstruct;
  using tBaseDrbg::tBaseDrbg;
  // Creates the lock, then the key object of the registered AES-ECB class.
  void Init() override;
  void InstantiateAlgorithm(const IPtr<iSecretKey>& aEntropyInput, const TBytes& aPersonalizationString) override;
  void ReseedAlgorithm(const IPtr<iSecretKey>& aEntropyInput, const IPtr<iSecretKey>& aAdditionalInput) override;
  tDrbgStatus GenerateAlgorithm(uint32_t aRequestedNumberOfOctets, const IPtr<iSecretKey>& aAdditionalInput,
                                void* aPseudoRandomOctets) override;
  void CreateKeyObject();
  // seed material := aFirst || aSecond, derived to 48 octets; then Update.
  void Reseed(const uint8_t* aFirst, size_t aFirstLen, const uint8_t* aSecond, size_t aSecondLen);

  alignas(16) tBlock128 fV = {};
  IPtr<iBlockEncryptor> fKey;
  IPtr<iCipher> fKeyCipher;  // the same object, for whole runs of blocks
  int64_t fReseedCounter = 0;
};

// One caller's generator: no lock, so one thread at a time.
class tDrbgAesCtrSecondary : public tDrbgAesCtr {
 public:
  static const tDrbgClassRec Class;
  tDrbgClass ClassType() const noexcept override { return &Class; }
  void Lock() override {}
  void Unlock() override {}

 protected:
  friend struct tConstruct;
  using tDrbgAesCtr::tDrbgAesCtr;
  void Init() override { CreateKeyObject(); }
};

// The factory of the random front: False the process-wide generator, True a caller's own;
// nil when instantiation fails.
IPtr<iRawRandom> NewDrbgAesCtr(bool aNew);

void vqDrbgAesCtr_Initialize();
void vqDrbgAesCtr_Finalize();

}  // namespace vq
