// Module vqBaseHash: the block engine of the SHA family — byte and bit input with block
// buffering, a 64-bit byte count, a chaining state kept in output byte order.
#pragma once

#include "vqSecUtils.h"
#include "vqSecUtils.Hash.h"

namespace VQ_API vq {

class tBaseHash : public tHash {
 public:
  ~tBaseHash() override;

  OctetString GetDigest() override;
  IPtr<iHash> Clone() override;
  void GetContext(void* aContext) override;
  void SetUpContext(const void* aContext) override;
  void HashData(const void* aData, int64_t aCount) override;

 protected:
  explicit tBaseHash(bool aRefCounted) : tHash(aRefCounted) {}

  void CleanUp() override;
  void InternalHashBits(const void* aData, int64_t aBitCount) override;
  // Compresses aBlocks whole blocks straight from aData; Calc is the one-block case over
  // the buffer. Heirs supply this rather than Calc.
  virtual void Compress(const uint8_t* aData, size_t aBlocks) = 0;
  void Calc() override { Compress(fDataBuffer, 1); }
  // Block length of the algorithm: 64, or 128 for the SHA-512 family.
  int32_t BlockLen() const noexcept { return Rate(); }
  // Pads (FIPS 180-4, or the MD form with a little-endian length), compresses the last
  // block(s) and writes the digest to aDigest unless it is nil.
  void Finish(void* aDigest, bool aBigEndianLength);

  // Compresses a held block (see fHeld): more input follows it, or its state is asked for.
  void Flush();

  int64_t fCount = 0;             // whole bytes absorbed since the last clean-up or finish
  uint8_t fDataBuffer[256] = {};  // block buffer; room for a last block and its padding block
  uint8_t fDigest[64] = {};       // chaining state, words big-endian: the digest is its prefix
  int32_t fBitIndex = 0;          // valid high bits of a pending partial byte (0..7)
  // Input that ends on a block boundary keeps its last block in the buffer, counted but
  // not compressed, so that the finish compresses it with the padding in one call.
  bool fHeld = false;
};

// The SHA finish: FIPS 180-4 padding with a big-endian length field of 8 bytes (64-byte
// blocks) or 16 bytes (128-byte blocks).
class tBaseSHA : public tBaseHash {
 protected:
  explicit tBaseSHA(bool aRefCounted) : tBaseHash(aRefCounted) {}
  void InternalDone(void* aDigest) override;
  void InternalIterateDone(void* aDigest, uint32_t aCount) override;
};

// The MD-style finish (little-endian length); nothing in the library derives from it.
class tBaseMD : public tBaseHash {
 protected:
  explicit tBaseMD(bool aRefCounted) : tBaseHash(aRefCounted) {}
  void InternalDone(void* aDigest) override;
};

void vqBaseHash_Initialize();
void vqBaseHash_Finalize();

}  // namespace vq
