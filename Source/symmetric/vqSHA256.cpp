/*
 * Supplies SHA-256 and SHA-224 on one compression function. Init seeds all 32 bytes of fDigest,
 * and Compress then advances that big-endian state in place; SHA-224 differs only in its seed and
 * its class record.
 */
#include "vqSHA256.h"

#include "vqSHAKernels.h"

namespace vq {

const tHashClassRec tSHA256::Class{
    .ClassName = "tSHA256", .Parent = nullptr, .Algorithm = haSHA256, .DigestSize = 32, .Rate = 64,
    .DERPrefix = DERPrefixSHA256, .OIDFn = nullptr,
    .CreateUnkeyed = [](bool aRefCounted) -> tHash* { return New<tSHA256>(aRefCounted); }};

// DigestSize is 28, yet the working state is still eight 32-bit words, 32 bytes; the last word
// takes part in the rounds but is not part of the digest.
const tHashClassRec tSHA224::Class{
    .ClassName = "tSHA224", .Parent = &tSHA256::Class, .Algorithm = haSHA224, .DigestSize = 28, .Rate = 64,
    .DERPrefix = DERPrefixSHA224, .OIDFn = nullptr,
    .CreateUnkeyed = [](bool aRefCounted) -> tHash* { return New<tSHA224>(aRefCounted); }};

void tSHA256::Init() {
  static const uint8_t kIV[32] = {0x6A, 0x09, 0xE6, 0x67, 0xBB, 0x67, 0xAE, 0x85, 0x3C, 0x6E, 0xF3,
                                  0x72, 0xA5, 0x4F, 0xF5, 0x3A, 0x51, 0x0E, 0x52, 0x7F, 0x9B, 0x05,
                                  0x68, 0x8C, 0x1F, 0x83, 0xD9, 0xAB, 0x5B, 0xE0, 0xCD, 0x19};
  std::memcpy(fDigest, kIV, sizeof kIV);
}

void tSHA256::Compress(const uint8_t* aData, size_t aBlocks) { SHA256Compress(fDigest, aData, aBlocks); }

void tSHA224::Init() {
  static const uint8_t kIV[32] = {0xC1, 0x05, 0x9E, 0xD8, 0x36, 0x7C, 0xD5, 0x07, 0x30, 0x70, 0xDD,
                                  0x17, 0xF7, 0x0E, 0x59, 0x39, 0xFF, 0xC0, 0x0B, 0x31, 0x68, 0x58,
                                  0x15, 0x11, 0x64, 0xF9, 0x8F, 0xA7, 0xBE, 0xFA, 0x4F, 0xA4};
  std::memcpy(fDigest, kIV, sizeof kIV);
}

void vqSHA256_Initialize() {
  // With a provider present neither class is registered here.
  if (!InstanceHasProvider()) RegisterHashClasses({&tSHA224::Class, &tSHA256::Class});
}

void vqSHA256_Finalize() {
  // The derived class goes first, while the record its Parent points to is still registered.
  UnregisterHashClass(&tSHA224::Class);
  UnregisterHashClass(&tSHA256::Class);
}

}  // namespace vq
