// Module vqSHA256: the SHA-256 and SHA-224 hash classes (FIPS 180-4).
#pragma once

#include "vqBaseHash.h"

namespace VQ_API vq {

class tSHA256 : public tBaseSHA {
 public:
  static const tHashClassRec Class;
  tHashClass ClassType() const noexcept override { return &Class; }

 protected:
  friend struct tConstruct;
  explicit tSHA256(bool aRefCounted) : tBaseSHA(aRefCounted) {}
  void Init() override;
  // aBlocks counts 64-byte blocks, not bytes: 2 means 128 bytes are read from aData.
  void Compress(const uint8_t* aData, size_t aBlocks) override;
};

class tSHA224 : public tSHA256 {
 public:
  static const tHashClassRec Class;
  // Without this override a tSHA224 would report the tSHA256 record and its 32-byte digest size.
  tHashClass ClassType() const noexcept override { return &Class; }

 protected:
  friend struct tConstruct;
  explicit tSHA224(bool aRefCounted) : tSHA256(aRefCounted) {}
  // Must fill all 32 state bytes, since the inherited Compress reads eight words.
  void Init() override;
};

void vqSHA256_Initialize();
void vqSHA256_Finalize();

}  // namespace vq
