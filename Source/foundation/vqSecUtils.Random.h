// The generator interfaces of the random front (part of vqSecUtils.h).
#pragma once

#include "rtl.h"
#include "vqSecUtils.SecretKey.h"

namespace VQ_API vq {

struct iRawRandom : virtual IInterface {
  VQ_IID(iRawRandom, "{F22E71DF-B6E5-49C3-AECA-1D728B78C29A}");
  // The current seed (additional input mixed into every request); nil when none was set.
  virtual void GetSeed(IPtr<iSecretKey>& aSeed) = 0;
  // A fresh key of SecurityStrength div 8 bytes of generator output.
  virtual void NewSeed(IPtr<iSecretKey>& aSeed) = 0;
  // (aMaxBitSize + 7) div 8 bytes; the first keeps only its low aMaxBitSize mod 8 bits
  // when that is not 0, so the bytes read big-endian stay below 2^aMaxBitSize.
  virtual void RawRandom(void* aX, uint32_t aMaxBitSize) = 0;
  virtual void RawRandom(TBytes& aX) = 0;
  virtual void RawRandom(TBytes& aX, uint32_t aByteOffset, uint32_t aMaxBitSize) = 0;
  virtual void SetSeed(const IPtr<iSecretKey>& aSeed) = 0;
};

struct iRawRandomEx : virtual iRawRandom {
  VQ_IID(iRawRandomEx, "{F4C03BD6-3C97-4481-9ECA-031CE7514F95}");
  virtual uint32_t GetSecurityStrength() = 0;
  virtual void SetSeedBuf(const void* aBuf, int32_t aCount) = 0;
  virtual void ForceReseed(const void* aBuf, int32_t aCount) = 0;
};

// Makes the process-wide generator (aSecondary False) or an additional one (True).
using tRawRandomFactory = IPtr<iRawRandom> (*)(bool aSecondary);

}  // namespace vq
