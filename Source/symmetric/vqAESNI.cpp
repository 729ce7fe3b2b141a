/*
 * Gives the AES twins their own key set-up and holds the start-up swap that would put them in the
 * cipher registry in place of the portable classes.
 */
#include "vqAESNI.h"
#include "vqAES.Internal.h"

#include "cpu.h"
#include "vqAESKernels.h"

namespace vq {
namespace aesni {

VQ_AES_CLASS_RECORDS(&vq::tRijndael_ECB::Class);

void tRijndael_ECB::SetUp(const void* aKey, int32_t aCount) {
  CleanUp();  // the old schedule never outlives a re-keying
  // Tested after the wipe, so a rejected length such as 20 also discards the previous key.
  if (aCount != 16 && aCount != 24 && aCount != 32)
    throw eCipherError(Format("Unsupported key size for %s: %d", ClassName(), aCount));
  const auto* k = static_cast<const uint8_t*>(aKey);
  // Either expansion fills both the encryption and decryption schedules and returns the round
  // count: 16 octets give 10, 24 give 12, 32 give 14.
  const int nr = CpuFeatures().AESNI ? AESExpandKeyNI(k, aCount, fRk, fDrk) : AESExpandKey(k, aCount, fRk, fDrk);
  VQ_ASSERT(nr == 10 || nr == 12 || nr == 14, "vqAESNI: key expansion failed");
  fNumrounds = nr;
}


bool ProcessorHasAES() noexcept { return false; }

}  // namespace aesni

namespace {

const tCipherClass kPortable[] = {&tRijndael_ECB::Class, &tRijndael_CBC::Class, &tRijndael_CFB::Class,
                                  &tRijndael_CTR::Class, &tRijndael_OFB::Class, &tAES_Wrap::Class,
                                  &tRijndael_CCM::Class, &tRijndael_EAX::Class, &tRijndael_GCM::Class,
                                  &tRijndael_SSH::Class};
// Must list the same modes as kPortable: one missing here would be unregistered by the swap
// without a replacement.
const tCipherClass kTwins[] = {&aesni::tRijndael_ECB::Class, &aesni::tRijndael_CBC::Class,
                               &aesni::tRijndael_CFB::Class, &aesni::tRijndael_CTR::Class,
                               &aesni::tRijndael_OFB::Class, &aesni::tAES_Wrap::Class,
                               &aesni::tRijndael_CCM::Class, &aesni::tRijndael_EAX::Class,
                               &aesni::tRijndael_GCM::Class, &aesni::tRijndael_SSH::Class};

}  // namespace

void vqAESNI_Initialize() {
  if (!aesni::ProcessorHasAES()) return;
  if (InstanceHasProvider()) return;
  for (tCipherClass c : kPortable) UnregisterCipherClass(c);
  for (tCipherClass c : kTwins) RegisterCipherClass(c);
}

// Runs even when initialization returned early, so UnregisterCipherClass has to accept classes
// that were never registered.
void vqAESNI_Finalize() {
  for (tCipherClass c : kTwins) UnregisterCipherClass(c);
}

}  // namespace vq
