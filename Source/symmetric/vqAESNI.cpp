#include "vqAESNI.h"

#include "cpu.h"
#include "vqAESKernels.h"

namespace vq {
namespace aesni {

namespace {

template <class T>
tCipher* MakeUnkeyed(bool aRefCounted) {
  return New<T>(aRefCounted);
}

ObjectIdentifier OIDECB(int32_t k) { return AESOID(cmECB, k); }
ObjectIdentifier OIDCBC(int32_t k) { return AESOID(cmCBC, k); }
ObjectIdentifier OIDCFB(int32_t k) { return AESOID(cmCFB, k); }
ObjectIdentifier OIDOFB(int32_t k) { return AESOID(cmOFB, k); }
ObjectIdentifier OIDWrap(int32_t k) { return AESOID(cmKeyWrap, k); }


}  // namespace

#define VQ_AES_RECORD(Cls, ParentRec, ModeV, Bs, Bvs, OidFn)                                                  \
  const tCipherClassRec Cls::Class{.ClassName = #Cls, .Parent = ParentRec, .Algorithm = caRijndael,          \
                                   .Mode = ModeV, .AlgorithmName = u"Rijdael", .BlockSize = Bs,              \
                                   .IVLength = (Bs) * (Bvs), .MinKeySize = 16, .MaxKeySize = 32,             \
                                   .OID = OidFn, .KeyedIVOID = nullptr, .CreateUnkeyed = MakeUnkeyed<Cls>,  \
                                   .BlockVectorSize = Bvs, .InstanceSize = sizeof(Cls)}
VQ_AES_RECORD(tRijndael_ECB, &vq::tRijndael_ECB::Class, cmECB, 16, 0, OIDECB);
VQ_AES_RECORD(tRijndael_CBC, &tRijndael_ECB::Class, cmCBC, 16, 1, OIDCBC);
VQ_AES_RECORD(tRijndael_CFB, &tRijndael_ECB::Class, cmCFB, 16, 1, OIDCFB);
VQ_AES_RECORD(tRijndael_OFB, &tRijndael_CFB::Class, cmOFB, 16, 1, OIDOFB);
VQ_AES_RECORD(tRijndael_CTR, &tRijndael_CFB::Class, cmCTR, 16, 1, nullptr);
VQ_AES_RECORD(tAES_Wrap, &tRijndael_ECB::Class, cmKeyWrap, 8, 0, OIDWrap);
VQ_AES_RECORD(tRijndael_CCM, &tRijndael_ECB::Class, cmCCM, 16, 2, nullptr);
VQ_AES_RECORD(tRijndael_EAX, &tRijndael_ECB::Class, cmEAX, 16, 3, nullptr);
VQ_AES_RECORD(tRijndael_GCM, &tRijndael_ECB::Class, cmGCM, 16, 2, nullptr);
VQ_AES_RECORD(tRijndael_SSH, &tRijndael_ECB::Class, cmSSH, 16, 1, nullptr);
#undef VQ_AES_RECORD

void tRijndael_ECB::SetUp(const void* aKey, int32_t aCount) {
  CleanUp();  // the old schedule never outlives a re-keying
  if (aCount != 16 && aCount != 24 && aCount != 32)
    throw eCipherError(Format("Unsupported key size for %s: %d", ClassName(), aCount));
  const auto* k = static_cast<const uint8_t*>(aKey);
  const int nr = CpuFeatures().AESNI ? AESExpandKeyNI(k, aCount, fRk, fDrk) : AESExpandKeyTable(k, aCount, fRk, fDrk);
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

void vqAESNI_Finalize() {
  for (tCipherClass c : kTwins) UnregisterCipherClass(c);
}

}  // namespace vq
