/*
 * Supplies the SHA-1 specifics on top of tBaseSHA. Init seeds fDigest and Compress updates it in
 * place through SHA1Compress, so the state stays in big-endian bytes between calls.
 */
#include "vqSHA1.h"

#include "vqSHAKernels.h"

namespace vq {

const tHashClassRec tSHA1::Class{
    .ClassName = "tSHA1", .Parent = nullptr, .Algorithm = haSHA1, .DigestSize = 20, .Rate = 64,
    .DERPrefix = DERPrefixSHA1, .OIDFn = nullptr,
    .CreateUnkeyed = [](bool aRefCounted) -> tHash* { return New<tSHA1>(aRefCounted); }};

void tSHA1::Init() {
  // Stored as bytes, not uint32_t, because the kernel reads big-endian: 67 45 23 01 loads as
  // 0x67452301.
  static const uint8_t kIV[20] = {0x67, 0x45, 0x23, 0x01, 0xEF, 0xCD, 0xAB, 0x89, 0x98, 0xBA,
                                  0xDC, 0xFE, 0x10, 0x32, 0x54, 0x76, 0xC3, 0xD2, 0xE1, 0xF0};
  std::memcpy(fDigest, kIV, sizeof kIV);
}

void tSHA1::Compress(const uint8_t* aData, size_t aBlocks) { SHA1Compress(fDigest, aData, aBlocks); }

void vqSHA1_Initialize() {
  if (!InstanceHasProvider()) RegisterHashClass(&tSHA1::Class);
}

void vqSHA1_Finalize() { UnregisterHashClass(&tSHA1::Class); }

}  // namespace vq
