// Module vqBaseBlockCipherPrf: the derivation function Block_Cipher_df of NIST SP 800-90A
// (10.3.2, with BCC of 10.3.3) over a registered block-cipher class. Each derivation class
// is one record; its keyed cipher for BCC is made once per process and then shared.
#pragma once

#include <atomic>

#include "rtl.h"
#include "vqSecUtils.h"

namespace VQ_API vq {

// The storage of a derivation class's keyed singleton: holds one reference while set.
using piBlockEncryptor = std::atomic<iBlockEncryptor*>*;

struct tBlockCipherPrfClassRec {
  const char* ClassName;
  const tBlockCipherPrfClassRec* Parent;
  piBlockEncryptor (*Singleton)();       // nullptr in the base: an assertion failure
  tCipherClass (*BlockCipherClass)();    // nullptr in the base
  const uint8_t* (*SingletonKey)();      // nullptr in the base
  int32_t BlockCipherKeyLength;          // octets
};
using tBlockCipherPrfClass = const tBlockCipherPrfClassRec*;

class tBaseBlockCipherPrf {
 public:
  static const tBlockCipherPrfClassRec Class;

  // Block_Cipher_df(aInput, 8 x aOutputLength bits) into aOutput.
  static void Derive(tBlockCipherPrfClass aClass, const void* aInput, uint32_t aInputLength, void* aOutput,
                     uint32_t aOutputLength);
  // BCC over the singleton: aChain holds the starting block and receives the result.
  static void BCC(tBlockCipherPrfClass aClass, const TBytes& aData, void* aChain);
  // The class's keyed cipher, made by the first caller; a failed creation is retried by
  // the next one.
  static IPtr<iBlockEncryptor> GetSingleton(tBlockCipherPrfClass aClass);
  // Releases a class's singleton (module shut-down).
  static void ReleaseSingleton(tBlockCipherPrfClass aClass) noexcept;
};

}  // namespace vq
