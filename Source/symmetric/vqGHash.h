// Module vqGHash: the GHASH function of GCM (NIST SP 800-38D) over 16-byte blocks.
//
// The hash key H is secret, so no path looks anything up by key or data: blocks are
// multiplied with PCLMULQDQ where the processor has it (decided at each call, so that
// ForcePortable takes effect at once) and otherwise with ordinary integer multiplies over
// operands spread out with holes, which take the same time whatever the data. The key
// set-up keeps H and its powers H^2..H^8 and, from them, the operands of the carry-less
// path, which folds eight blocks per reduction; both are set up whichever path runs.
#pragma once

#include <cstdint>

#include "vqSecUtils.h"

namespace VQ_API vq {

using tBlock = uint8_t[16];
struct tGhashKernelView;

class tGhash : public TObject {
 public:
  const char* ClassName() const noexcept override { return "tGhash"; }
  ~tGhash() override;

  // A new hash keyed from aEncryptor: H = the encryption of the zero block.
  static tGhash* CreateKeyed(iBlockEncryptor& aEncryptor);

  // Zeroes the state, the pending block, its count and both lengths.
  void Init() noexcept;
  // Additional data / ciphertext; both count into their length and share the pending block.
  void CalcA(const void* aBuf, int32_t aCount) noexcept;
  void CalcD(const void* aBuf, int32_t aCount) noexcept;
  // Ends the additional data: a pending partial block is zero-filled and absorbed.
  void FinalA() noexcept;
  // Absorbs a pending partial block and the length block, writes the hash, then Init.
  void FinalD(tBlock& aResult) noexcept;
  void GetState(tBlock& aResult) noexcept;
  // Installs a new hash key (the previous one is wiped) and starts over.
  virtual void SetBlockKey(const tBlock& aH) noexcept = 0;
  // H from the encryption of the zero block with aEncryptor.
  void SetUpKey(iBlockEncryptor& aEncryptor);

 protected:
  friend struct tConstruct;
  friend struct tGhashAccess;  // the stitched AES-GCM kernels
  tGhash() = default;
  // State := (State xor block) . H for each of aBlocks blocks.
  virtual void Update(const uint8_t* aBlocks, size_t aCount) noexcept = 0;
  // Applied to every state handed out; empty here.
  virtual void DoReflect(tBlock&) noexcept {}
  // The state and key operands for a kernel that absorbs whole blocks itself; false where
  // the class keeps none.
  virtual bool KernelView(tGhashKernelView&) noexcept { return false; }
  void Absorb(const uint8_t* aBuf, int32_t aCount) noexcept;

  alignas(16) tBlock fState = {};
  alignas(16) tBlock fNextBlock = {};
  int32_t fIndex = 0;
  int64_t fALen = 0;  // byte counts; 64-bit so that the length block is exact
  int64_t fDLen = 0;
};

// The implementation New chooses.
class tGhashDefault : public tGhash {
 public:
  const char* ClassName() const noexcept override { return "tGhashDefault"; }
  ~tGhashDefault() override;
  void SetBlockKey(const tBlock& aH) noexcept override;

 protected:
  friend struct tConstruct;
  tGhashDefault() = default;
  void Update(const uint8_t* aBlocks, size_t aCount) noexcept override;
  bool KernelView(tGhashKernelView& aView) noexcept override;
  void WipeKey() noexcept;

  static constexpr int kPowers = 8;
  alignas(16) uint8_t fPowers[kPowers][16] = {};     // H, H^2, ..., H^8 as blocks
  alignas(16) uint8_t fClmulKeys[kPowers][16] = {};  // the same for the carry-less multiply
  uint64_t fClmulMids[kPowers] = {};                 // and their Karatsuba half sums
};

// A placeholder for an accelerator that keeps H to itself: it only stores the key and
// its update does nothing. New never chooses it.
class tGhashHardware : public tGhash {
 public:
  const char* ClassName() const noexcept override { return "tGhashHardware"; }
  ~tGhashHardware() override;
  void SetBlockKey(const tBlock& aH) noexcept override;
  static bool Available() noexcept { return false; }

 protected:
  friend struct tConstruct;
  tGhashHardware() = default;
  void Update(const uint8_t*, size_t) noexcept override {}

  alignas(16) tBlock fBlockKey = {};
};

}  // namespace vq
