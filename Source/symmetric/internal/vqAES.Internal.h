// The class records the portable AES classes and their twins share; not part of vqAES's
// interface.
#pragma once

#include "vqAES.h"

namespace vq::aes {

template <class T>
tCipher* MakeUnkeyed(bool aRefCounted) {
  return New<T>(aRefCounted);
}

inline ObjectIdentifier OIDECB(int32_t k) { return AESOID(cmECB, k); }
inline ObjectIdentifier OIDCBC(int32_t k) { return AESOID(cmCBC, k); }
inline ObjectIdentifier OIDCFB(int32_t k) { return AESOID(cmCFB, k); }
inline ObjectIdentifier OIDOFB(int32_t k) { return AESOID(cmOFB, k); }
inline ObjectIdentifier OIDWrap(int32_t k) { return AESOID(cmKeyWrap, k); }

}  // namespace vq::aes

// The algorithm name is spelt "Rijdael", not "Rijndael": lookups by name (FindCipherClass
// with a name, the convenience routines, stored settings) use this exact text.
#define VQ_AES_RECORD(Cls, ParentRec, ModeV, Bs, Bvs, OidFn)                                                     \
  const ::vq::tCipherClassRec Cls::Class{                                                                        \
      .ClassName = #Cls, .Parent = ParentRec, .Algorithm = ::vq::caRijndael, .Mode = ::vq::ModeV,                \
      .AlgorithmName = u"Rijdael", .BlockSize = Bs, .IVLength = (Bs) * (Bvs), .MinKeySize = 16, .MaxKeySize = 32, \
      .OID = OidFn, .KeyedIVOID = nullptr, .CreateUnkeyed = ::vq::aes::MakeUnkeyed<Cls>, .BlockVectorSize = Bvs,  \
      .InstanceSize = sizeof(Cls)}

// The ten records of one family of AES classes, in the current namespace; aEcbParent is
// what the ECB class derives from (nullptr, or the portable ECB class for the twins).
#define VQ_AES_CLASS_RECORDS(aEcbParent)                                                 \
  VQ_AES_RECORD(tRijndael_ECB, aEcbParent, cmECB, 16, 0, ::vq::aes::OIDECB);             \
  VQ_AES_RECORD(tRijndael_CBC, &tRijndael_ECB::Class, cmCBC, 16, 1, ::vq::aes::OIDCBC);  \
  VQ_AES_RECORD(tRijndael_CFB, &tRijndael_ECB::Class, cmCFB, 16, 1, ::vq::aes::OIDCFB);  \
  VQ_AES_RECORD(tRijndael_OFB, &tRijndael_CFB::Class, cmOFB, 16, 1, ::vq::aes::OIDOFB);  \
  VQ_AES_RECORD(tRijndael_CTR, &tRijndael_CFB::Class, cmCTR, 16, 1, nullptr);            \
  VQ_AES_RECORD(tAES_Wrap, &tRijndael_ECB::Class, cmKeyWrap, 8, 0, ::vq::aes::OIDWrap);  \
  VQ_AES_RECORD(tRijndael_CCM, &tRijndael_ECB::Class, cmCCM, 16, 2, nullptr);            \
  VQ_AES_RECORD(tRijndael_EAX, &tRijndael_ECB::Class, cmEAX, 16, 3, nullptr);            \
  VQ_AES_RECORD(tRijndael_GCM, &tRijndael_ECB::Class, cmGCM, 16, 2, nullptr);            \
  VQ_AES_RECORD(tRijndael_SSH, &tRijndael_ECB::Class, cmSSH, 16, 1, nullptr)
