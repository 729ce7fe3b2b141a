// Module vqAESNI: twins of the portable AES classes whose key set-up runs on the
// processor's AES instructions. They carry the portable classes' names, fields and class
// values, and live in namespace vq::aesni.
//
// The processor test answers False, so at start-up the portable classes stay registered
// (they run on the same instructions through their block functions anyway); applications
// may still create a twin directly.
#pragma once

#include "vqAES.h"

namespace VQ_API vq {
namespace aesni {

class tRijndael_ECB : public vq::tRijndael_ECB {
 public:
  static const tCipherClassRec Class;
  tCipherClass ClassType() const noexcept override { return &Class; }
  // Wipes the old schedule first, then the hardware expansion (the table expansion on a
  // processor without AES instructions; both give the same schedule).
  void SetUp(const void* aKey, int32_t aCount) override;

 protected:
  friend struct ::vq::tConstruct;
  explicit tRijndael_ECB(bool aRefCounted) : vq::tRijndael_ECB(aRefCounted) {}
};

VQ_AES_MODE_CLASS(tRijndael_CBC, tRijndael_ECB);
VQ_AES_MODE_CLASS(tRijndael_CFB, tRijndael_ECB);
VQ_AES_MODE_CLASS(tRijndael_OFB, tRijndael_CFB);
VQ_AES_MODE_CLASS(tRijndael_CTR, tRijndael_CFB);

using tRijndael_CCMBase = tWithCCMParameters<tRijndael_ECB>;
using tRijndael_EAXBase = tWithCompoundMode<tRijndael_ECB, iEAXParameters>;
using tRijndael_GCMBase = tRijndael_GCMOf<tRijndael_ECB>;
VQ_AES_MODE_CLASS(tRijndael_CCM, tRijndael_CCMBase);
VQ_AES_MODE_CLASS(tRijndael_EAX, tRijndael_EAXBase);
VQ_AES_MODE_CLASS(tRijndael_GCM, tRijndael_GCMBase);
using tRijndael_SSHBase = tWithSSHParameters<tRijndael_ECB>;
VQ_AES_MODE_CLASS(tRijndael_SSH, tRijndael_SSHBase);

// Not an heir of the portable key wrap; the same behaviour over the twin schedule.
using tAES_WrapBase = tAES_WrapOf<tRijndael_ECB>;
VQ_AES_MODE_CLASS(tAES_Wrap, tAES_WrapBase);

// Whether the twins replace the portable classes at start-up: always False.
bool ProcessorHasAES() noexcept;

}  // namespace aesni

void vqAESNI_Initialize();
void vqAESNI_Finalize();

}  // namespace vq
