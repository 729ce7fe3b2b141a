// Helpers the block-cipher module's sources share; not part of its interface.
#pragma once

#include "vqBlockCipher.h"

namespace vq::blockcipher {

// The largest block any class of the engine has.
inline constexpr int32_t kMaxBlock = 32;

// The padding classes' constructor function for their class records.
template <class T>
tBlockPadding* Make(const IPtr<iBlockEncryptor>& aEncryptor) {
  return New<T>(aEncryptor);
}

// Sets a flag for a scope and restores it after.
class tFlagScope {
 public:
  explicit tFlagScope(bool& aFlag) noexcept : fFlag(aFlag), fOld(aFlag) { fFlag = true; }
  ~tFlagScope() { fFlag = fOld; }
  tFlagScope(const tFlagScope&) = delete;
  tFlagScope& operator=(const tFlagScope&) = delete;

 private:
  bool& fFlag;
  bool fOld;
};

}  // namespace vq::blockcipher
