// Module vqSHA512: the SHA-512 and SHA-384 hash classes (FIPS 180-4).
#pragma once

#include "vqBaseHash.h"

namespace VQ_API vq {

class tSHA512 : public tBaseSHA {
 public:
  static const tHashClassRec Class;
  tHashClass ClassType() const noexcept override { return &Class; }

 protected:
  friend struct tConstruct;
  explicit tSHA512(bool aRefCounted) : tBaseSHA(aRefCounted) {}
  void Init() override;
  // aBlocks counts 128-byte blocks, twice the SHA-256 size, so 2 means 256 bytes of aData.
  void Compress(const uint8_t* aData, size_t aBlocks) override;
};

class tSHA384 : public tSHA512 {
 public:
  static const tHashClassRec Class;
  // Keeps a tSHA384 from reporting the record of tSHA512.
  tHashClass ClassType() const noexcept override { return &Class; }

 protected:
  friend struct tConstruct;
  explicit tSHA384(bool aRefCounted) : tSHA512(aRefCounted) {}
  // Only the seed changes; the inherited Compress needs all eight 64-bit words set, though the
  // digest is 48 bytes.
  void Init() override;
};

void vqSHA512_Initialize();
void vqSHA512_Finalize();

}  // namespace vq
