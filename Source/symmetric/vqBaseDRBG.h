// Module vqBaseDRBG: the mechanism functions of NIST SP 800-90A (instantiate, reseed,
// generate, uninstantiate) once, over the algorithm steps a concrete generator supplies;
// the iRawRandomEx face the random front hands out; a self test over CAVP DRBG vectors;
// and the entropy sources that draw from another generator or replay given values.
//
// Class functions live in one record per generator class (tDrbgClassRec): every function
// that depends on the class and not on an instance takes that record.
#pragma once

#include <memory>
#include <mutex>
#include <span>

#include "rtl.h"
#include "vqBaseEntropySource.h"
#include "vqRandom.h"
#include "vqSecUtils.h"

namespace VQ_API vq {

enum tDrbgStatus : uint8_t {
  drbgSuccess,
  drbgErrorReseedRequired,    // the generate step refuses: the reseed interval is reached
  drbgErrorFlag,              // invalid request, unsupported parameter, or an exception in a step
  drbgCatastrophicErrorFlag,  // no acceptable entropy input
};
const char* DrbgStatusName(tDrbgStatus aStatus) noexcept;

// One CAVP DRBG section and its 15 trials. Lengths in bits; values hexadecimal, in the
// order of the response file (with prediction resistance: EntropyInput, Nonce,
// PersonalizationString, AdditionalInput, EntropyInputPR, AdditionalInput, EntropyInputPR,
// ReturnedBits; without: EntropyInput, Nonce, PersonalizationString, AdditionalInput,
// EntropyInputReseed, AdditionalInputReseed, AdditionalInput, ReturnedBits).
struct tDrbgTestParams {
  const char* Algorithm;
  bool PredictionResistance;
  int32_t EntropyInputLen, NonceLen, PersonalizationStringLen, AdditionalInputLen;
};
using tDrbgTrialValues = const char* [8];
struct tDrbgTestCaseValues {
  tDrbgTestParams Params;
  tDrbgTrialValues Trials[15];
};
using pDrbgTestCaseValues = const tDrbgTestCaseValues*;

class tBaseDrbg;
class tBaseEntropy;

// "class of tBaseDrbg". All limits are unsigned 32-bit; 0xFFFFFFFF means none.
struct tDrbgClassRec {
  const char* ClassName;
  const tDrbgClassRec* Parent;
  const char* AlgorithmName;
  uint32_t HighestSupportedSecurityStrength;
  bool PredictionResistanceSupported;
  uint32_t MaxPersonalizationStringOctetLength;
  uint32_t MaxEntropyInputOctetLength;
  uint32_t MaxAdditionalInputLength;
  uint32_t MaxNumberOfOctetsPerRequest;
  uint32_t OutputOctetLength;
  int64_t ReseedInterval;
  std::span<const tDrbgTestCaseValues> TestCases;
  // A new entropy source owned by the caller; nullptr in an abstract class.
  tBaseEntropy* (*CreateEntropySource)();
  // nullptr: HighestSupportedSecurityStrength whatever is asked.
  uint32_t (*NextSupportedSecurityStrength)(uint32_t aRequested);
  // The constructor: takes over aEntropy (from its first line on, so it is freed once
  // either way), then instantiates from aEntropyInput and aPersonalizationString.
  tBaseDrbg* (*Create)(bool aRefCounted, tOwned<tBaseEntropy>& aEntropy, uint32_t aSecurityStrength,
                       bool aPredictionResistanceFlag, const TBytes& aPersonalizationString,
                       const IPtr<iSecretKey>& aEntropyInput);
};
using tDrbgClass = const tDrbgClassRec*;

uint32_t NextSupportedSecurityStrength(tDrbgClass aClass, uint32_t aRequested) noexcept;

class tBaseDrbg : public tOptionallyRefCountedObject, public iRawRandomEx {
 public:
  virtual tDrbgClass ClassType() const noexcept = 0;
  const char* ClassName() const noexcept override { return ClassType()->ClassName; }
  void AfterConstruction() override;
  ~tBaseDrbg() override;

  // SP 800-90A. InstantiateFunction is called on the concrete class.
  static tDrbgStatus InstantiateFunction(tDrbgClass aClass, bool aRefCounted,
                                         uint32_t aRequestedInstantiationSecurityStrength,
                                         bool aPredictionResistanceFlag, const TBytes& aPersonalizationString,
                                         tBaseDrbg*& aDrbg);
  // Takes the generator's lock: reseeds are serialized with requests.
  tDrbgStatus ReseedFunction(const IPtr<iSecretKey>& aAdditionalInput);
  tDrbgStatus GenerateFunction(uint32_t aRequestedNumberOfOctets, uint32_t aRequestedSecurityStrength,
                               bool aPredictionResistanceRequest, const IPtr<iSecretKey>& aAdditionalInput,
                               void* aPseudoRandomOctets);
  // Destroys the generator (drbgSuccess); drbgErrorFlag for nil, for one without entropy
  // source and for a counted generator that still has references (it stays intact).
  static tDrbgStatus UninstantiateFunction(tBaseDrbg* aDrbg);
  tDrbgStatus GetEntropyInput(uint32_t aSecurityStrength, uint32_t aOctetLength, IPtr<iSecretKey>& aEntropyInput);

  virtual void Lock();
  virtual void Unlock();

  // iRawRandom / iRawRandomEx. Failed requests raise eRandom.
  void GetSeed(IPtr<iSecretKey>& aSeed) override;
  void NewSeed(IPtr<iSecretKey>& aSeed) override;
  void RawRandom(void* aX, uint32_t aMaxBitSize) override;
  void RawRandom(TBytes& aX) override;
  // The window [aByteOffset, aByteOffset + (aMaxBitSize + 7) div 8) must lie inside aX.
  void RawRandom(TBytes& aX, uint32_t aByteOffset, uint32_t aMaxBitSize) override;
  void SetSeed(const IPtr<iSecretKey>& aSeed) override;
  uint32_t GetSecurityStrength() override { return fSecurityStrength; }
  void SetSeedBuf(const void* aBuf, int32_t aCount) override;
  void ForceReseed(const void* aBuf, int32_t aCount) override;

  bool PredictionResistanceFlag() const noexcept { return fPredictionResistanceFlag; }

  // Self test over the class's CAVP cases, in the response-file layout.
  static bool GetTestData(tDrbgClass aClass, int32_t aIndex, TStrings& aHeader, TStrings& aValues);
  static UnicodeString Validate(tDrbgClass aClass, const TStrings& aHeader, const TStrings& aValues);
  static bool SelfTest(tDrbgClass aClass);

 protected:
  tBaseDrbg(bool aRefCounted, tOwned<tBaseEntropy>& aEntropy, uint32_t aSecurityStrength,
            bool aPredictionResistanceFlag, const TBytes& aPersonalizationString,
            const IPtr<iSecretKey>& aEntropyInput);

  virtual void Init();
  virtual void InstantiateAlgorithm(const IPtr<iSecretKey>& aEntropyInput, const TBytes& aPersonalizationString) = 0;
  virtual void ReseedAlgorithm(const IPtr<iSecretKey>& aEntropyInput, const IPtr<iSecretKey>& aAdditionalInput) = 0;
  virtual tDrbgStatus GenerateAlgorithm(uint32_t aRequestedNumberOfOctets, const IPtr<iSecretKey>& aAdditionalInput,
                                        void* aPseudoRandomOctets) = 0;

  tOwned<tBaseEntropy> fEntropy;
  std::unique_ptr<std::recursive_mutex> fLock;
  bool fPredictionResistanceFlag;
  uint32_t fSecurityStrength;
  IPtr<iSecretKey> fSeed;
  // ForkGeneration() when the state was last seeded: a copy in a child process reseeds
  // before it serves, so that parent and child never share a stream.
  uint32_t fForkGeneration;

 private:
  // What the constructor's second phase instantiates from (dropped afterwards).
  TBytes fPendingPersonalization;
  IPtr<iSecretKey> fPendingEntropyInput;
  void CheckStatus(tDrbgStatus aStatus, const char* aWhat);
};

// Draws its entropy from another generator, which must be at least as strong as asked.
class tSecondaryEntropy : public tBaseEntropy {
 public:
  const char* ClassName() const noexcept override { return "tSecondaryEntropy"; }
  bool SelfTest() override { return true; }

 protected:
  friend struct tConstruct;
  explicit tSecondaryEntropy(const IPtr<iRawRandomEx>& aRandom) : tBaseEntropy(false), fRandom(aRandom) {}
  void InternalGetEntropyInput(uint32_t aSecurityStrength, uint32_t aOctetLength,
                               IPtr<iSecretKey>& aEntropyInput) override;

 private:
  IPtr<iRawRandomEx> fRandom;
};

// Replays the given hexadecimal values in order, whatever is asked; asking for more than
// it holds raises the string list's index error.
class tTestEntropy : public tBaseEntropy {
 public:
  const char* ClassName() const noexcept override { return "tTestEntropy"; }
  bool SelfTest() override { return true; }

 protected:
  friend struct tConstruct;
  explicit tTestEntropy(std::span<const UnicodeString> aValues);
  explicit tTestEntropy(std::initializer_list<UnicodeString> aValues)
      : tTestEntropy(std::span<const UnicodeString>(aValues.begin(), aValues.size())) {}
  void InternalGetEntropyInput(uint32_t aSecurityStrength, uint32_t aOctetLength,
                               IPtr<iSecretKey>& aEntropyInput) override;

 private:
  int32_t fIndex = 0;
  TStringList fValues;
};

}  // namespace vq
