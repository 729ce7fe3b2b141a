/*
 * Ties the shared block-cipher derivation to AES-256 through one class record, which supplies the
 * cipher class, the fixed key and the slot for the cached cipher. The first derivation fills that
 * slot and the finalizer empties it.
 */
#include "vqAesPrf.h"

namespace vq {

const uint8_t DfKey[32] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
                           0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15,
                           0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};

namespace {

std::atomic<iBlockEncryptor*> gSingleton{nullptr};

piBlockEncryptor AesSingleton() { return &gSingleton; }
tCipherClass AesBlockCipherClass() { return MustFindCipherClass(caRijndael, cmECB); }
const uint8_t* AesSingletonKey() { return DfKey; }

// Feeds 32 copies of aFill to Derive and compares the result as text. The comparison is exact, so
// aExpected must be 64 upper-case hex digits.
bool DeriveMatches(uint8_t aFill, const char* aExpected) {
  uint8_t in[32], out[32];
  std::memset(in, aFill, sizeof in);
  tAesPrf::Derive(in, 32, out, 32);
  UnicodeString hex = BinToHex(out, 32);  // upper case
  WipeMemory(out, sizeof out);
  return hex == W(aExpected);
}

}  // namespace

const tBlockCipherPrfClassRec tAesPrf::Class = {
    .ClassName = "tAesPrf",
    .Parent = &tBaseBlockCipherPrf::Class,
    .Singleton = AesSingleton,
    .BlockCipherClass = AesBlockCipherClass,
    .SingletonKey = AesSingletonKey,
    .BlockCipherKeyLength = 32,
};

bool tAesPrf::SelfTest() {
  return DeriveMatches(0x00, "B4ACE179E75DFD7979D730D3F6FD937A4C591B4686FEAC9E9EE8B3CD3AF88159") &&
         DeriveMatches(0xFF, "09BC2FEBB7F7E647AD0FBCA744F717393B8087129993D19B28FD45EEB1C5E718");
}

void vqAesPrf_Initialize() {}

void vqAesPrf_Finalize() { tBaseBlockCipherPrf::ReleaseSingleton(&tAesPrf::Class); }

}  // namespace vq
