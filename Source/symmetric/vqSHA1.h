// Module vqSHA1: the SHA-1 hash class (FIPS 180-4), registered under haSHA1.
#pragma once

#include "vqBaseHash.h"

namespace VQ_API vq {

class tSHA1 : public tBaseSHA {
 public:
  static const tHashClassRec Class;
  tHashClass ClassType() const noexcept override { return &Class; }

 protected:
  friend struct tConstruct;
  explicit tSHA1(bool aRefCounted) : tBaseSHA(aRefCounted) {}
  void Init() override;
  void Compress(const uint8_t* aData, size_t aBlocks) override;
};

void vqSHA1_Initialize();
void vqSHA1_Finalize();

}  // namespace vq
