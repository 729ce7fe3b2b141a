// Module vqAesPrf: Block_Cipher_df over AES-256 with the fixed key 00 01 ... 1F.
#pragma once

#include "vqBaseBlockCipherPrf.h"

namespace VQ_API vq {

// The Block_Cipher_df key: the octets 00, 01, 02 ... 1F.
extern const uint8_t DfKey[32];

class tAesPrf : public tBaseBlockCipherPrf {
 public:
  static const tBlockCipherPrfClassRec Class;
  static void Derive(const void* aInput, uint32_t aInputLength, void* aOutput, uint32_t aOutputLength) {
    tBaseBlockCipherPrf::Derive(&Class, aInput, aInputLength, aOutput, aOutputLength);
  }
  // Two fixed derivations of 32 octets against their known results.
  static bool SelfTest();
};

void vqAesPrf_Initialize();
// Releases the singleton cipher.
void vqAesPrf_Finalize();

}  // namespace vq
