// AES block kernels behind the AES cipher classes (internal; not public API).
//
// Round-key layout, shared by the table code and the AES-NI code:
//  - A schedule is 60 uint32_t (room for the 15 round keys of AES-256).
//  - Words are read little-endian from the key octets: word i holds key octets
//    4i..4i+3 with octet 4i in the low byte. Round key r is words 4r..4r+3, so its
//    16 bytes in memory are the FIPS-197 round key in byte order and load directly
//    as an __m128i for AESENC.
//  - Encryption keys aRk: FIPS-197 KeyExpansion, rounds 0..Nr.
//  - Decryption keys aDrk: the equivalent inverse cipher in the order of use:
//    aDrk round 0 = aRk round Nr, aDrk round Nr = aRk round 0, and aDrk round r =
//    InvMixColumns(aRk round Nr - r) for 1 <= r < Nr. This is exactly what
//    AESDEC / AESDECLAST take, so both paths share the array.
//  - Nr is 10, 12 or 14; the words past round Nr are set to zero.
//
// Blocks are 16 bytes, unaligned pointers are fine; in == out is allowed wherever a
// function takes both (partial overlap is not).
//
// The dispatching entry points (no suffix) use AES-NI when CpuFeatures().AESNI is set,
// else the vector-permute code when SSSE3 is there, else the table code; all give
// identical results. The table code is variable-time (its lookups depend on key and data,
// visible through the cache), so it only runs where the processor has neither; the
// vector-permute code looks nothing up in memory by secret data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vq {

// 256 entries of 8 octets, indexed by the byte value x.
// SBoxAES[x] = (2S, S, S, 3S, 2S, S, S, 3S), S = S-box(x): the little-endian word at
// offset 0..3 is a rotation of the forward round table; offset 1 is S itself.
// IBoxAES[x] = (14s, 9s, 13s, 11s, 14s, 9s, 13s, s), s = inverse S-box(x): words at
// offsets 0..3 are the inverse round table rotations; offset 7 is s itself.
extern const uint8_t SBoxAES[256][8];
extern const uint8_t IBoxAES[256][8];

constexpr int kAESScheduleWords = 60;

// ---- key expansion ---------------------------------------------------------------
// Fills aRk and aDrk (each kAESScheduleWords words) from a 16-, 24- or 32-byte key and
// returns Nr (10, 12, 14); returns 0 and touches nothing for any other length.
// aDrk may be null when only encryption is needed.
int AESExpandKey(const uint8_t* aKey, int aKeyLen, uint32_t* aRk, uint32_t* aDrk);
int AESExpandKeyTableVartime(const uint8_t* aKey, int aKeyLen, uint32_t* aRk, uint32_t* aDrk);
// AESKEYGENASSIST / AESIMC based; same contents. Requires AES-NI.
int AESExpandKeyNI(const uint8_t* aKey, int aKeyLen, uint32_t* aRk, uint32_t* aDrk);

// Decryption keys from encryption keys (the layout above).
void AESDecryptionKeys(const uint32_t* aRk, int aNr, uint32_t* aDrk);

// ---- counter handling (CTR family) -------------------------------------------------
// The counter block is big-endian. aCounterBytes says how many of its trailing bytes
// count: 16 (whole block, engine CTR, GCM, EAX, SSH-CTR), 8 (CCM) or 4 (32-bit); the
// carry out of that field is dropped and the bytes before it stay unchanged.
// aIncrementFirst true: counter := counter + 1, then key stream = K(counter) (the
// engine's CTR and CCM; the counter block ends as the last counter used).
// false: key stream = K(counter), then counter := counter + 1 (GCM, EAX, SSH-CTR;
// the counter block ends as the next counter to use).
struct tAESCounterMode {
  bool IncrementFirst = true;
  int CounterBytes = 16;
};

// ---- dispatching entry points ------------------------------------------------------
// aRk / aDrk as above; aNr from the key expansion.
void AESEncryptBlock(const uint32_t* aRk, int aNr, const uint8_t aIn[16], uint8_t aOut[16]);
void AESDecryptBlock(const uint32_t* aDrk, int aNr, const uint8_t aIn[16], uint8_t aOut[16]);
void AESEncryptECB(const uint32_t* aRk, int aNr, const uint8_t* aIn, uint8_t* aOut, size_t aBlocks);
void AESDecryptECB(const uint32_t* aDrk, int aNr, const uint8_t* aIn, uint8_t* aOut, size_t aBlocks);
// CBC encryption; aIV (16 bytes) is the chaining value in and the last ciphertext
// block out. aOut == nullptr runs CBC-MAC only: aIV := K(aIV xor block) per block.
void AESEncryptCBC(const uint32_t* aRk, int aNr, uint8_t aIV[16], const uint8_t* aIn, uint8_t* aOut,
                   size_t aBlocks);
// CBC decryption; aIV in: previous ciphertext block, out: last ciphertext block.
void AESDecryptCBC(const uint32_t* aDrk, int aNr, uint8_t aIV[16], const uint8_t* aIn, uint8_t* aOut,
                   size_t aBlocks);
// Counter mode over whole blocks: aOut = aIn xor key stream; aIn == nullptr writes
// the key stream itself. aCounter advances as tAESCounterMode says.
void AESCryptCTR(const uint32_t* aRk, int aNr, uint8_t aCounter[16], const uint8_t* aIn, uint8_t* aOut,
                 size_t aBlocks, tAESCounterMode aMode = {});

// GCM's counter mode (encrypt then increment over the whole block) and the GHASH of the
// ciphertext, in one pass over whole blocks: aOut = aIn xor key stream, and aHash absorbs
// the ciphertext (aOut when encrypting, aIn when decrypting; in == out is fine). Needs
// AES-NI and PCLMULQDQ (VAES and VPCLMULQDQ take two blocks at a time), a default GHASH
// with no partial block pending, and a counter whose low 32 bits do not wrap; returns how
// many blocks it took (0 where it cannot run) and leaves the rest to the caller.
size_t AESGCMBlocks(const uint32_t* aRk, int aNr, uint8_t aCounter[16], const uint8_t* aIn, uint8_t* aOut,
                    size_t aBlocks, class tGhash& aHash, bool aEncrypt) noexcept;

// Counter mode with VAES, two blocks per instruction: like AESCryptCTRNI over the first
// blocks, in batches of eight, as long as the counter's low 32 bits stay clear of a wrap;
// returns how many it took (0 without VAES) and leaves the rest to the caller.
size_t AESCryptCTRWide(const uint32_t* aRk, int aNr, uint8_t aCounter[16], const uint8_t* aIn, uint8_t* aOut,
                       size_t aBlocks, tAESCounterMode aMode) noexcept;

// Adds 1 to the counter block as the CTR functions do (for tails handled by the caller).
void AESIncrementCounter(uint8_t aCounter[16], int aCounterBytes = 16);

// The counter block as two host integers, aHi = bytes 0..7 and aLo = bytes 8..15, both
// big-endian, and the increment over its last aBytes bytes (4, 8 or 16), for the kernels.
inline void CounterIn(const uint8_t* aC, uint64_t& aHi, uint64_t& aLo) noexcept {
  uint64_t h, l;
  std::memcpy(&h, aC, 8);
  std::memcpy(&l, aC + 8, 8);
  aHi = __builtin_bswap64(h);
  aLo = __builtin_bswap64(l);
}
inline void CounterOut(uint8_t* aC, uint64_t aHi, uint64_t aLo) noexcept {
  uint64_t h = __builtin_bswap64(aHi), l = __builtin_bswap64(aLo);
  std::memcpy(aC, &h, 8);
  std::memcpy(aC + 8, &l, 8);
}
inline void CounterInc(uint64_t& aHi, uint64_t& aLo, int aBytes) noexcept {
  if (aBytes == 4) {
    aLo = (aLo & 0xffffffff00000000ull) | static_cast<uint32_t>(aLo + 1);
  } else {
    ++aLo;
    if (aBytes == 16 && aLo == 0) ++aHi;
  }
}

// ---- the two implementations, for tests and for callers that chose already ---------
void AESEncryptBlockTableVartime(const uint32_t* aRk, int aNr, const uint8_t aIn[16], uint8_t aOut[16]);
void AESDecryptBlockTableVartime(const uint32_t* aDrk, int aNr, const uint8_t aIn[16], uint8_t aOut[16]);
void AESEncryptECBTableVartime(const uint32_t* aRk, int aNr, const uint8_t* aIn, uint8_t* aOut, size_t aBlocks);
void AESDecryptECBTableVartime(const uint32_t* aDrk, int aNr, const uint8_t* aIn, uint8_t* aOut, size_t aBlocks);
void AESEncryptCBCTableVartime(const uint32_t* aRk, int aNr, uint8_t aIV[16], const uint8_t* aIn, uint8_t* aOut,
                        size_t aBlocks);
void AESDecryptCBCTableVartime(const uint32_t* aDrk, int aNr, uint8_t aIV[16], const uint8_t* aIn, uint8_t* aOut,
                        size_t aBlocks);
void AESCryptCTRTableVartime(const uint32_t* aRk, int aNr, uint8_t aCounter[16], const uint8_t* aIn, uint8_t* aOut,
                      size_t aBlocks, tAESCounterMode aMode = {});

// Require SSSE3; callers check CpuFeatures() first. Same contents as the others; the
// key expansion is constant-time as well.
int AESExpandKeyVperm(const uint8_t* aKey, int aKeyLen, uint32_t* aRk, uint32_t* aDrk);
void AESEncryptBlockVperm(const uint32_t* aRk, int aNr, const uint8_t aIn[16], uint8_t aOut[16]);
void AESDecryptBlockVperm(const uint32_t* aDrk, int aNr, const uint8_t aIn[16], uint8_t aOut[16]);
void AESEncryptECBVperm(const uint32_t* aRk, int aNr, const uint8_t* aIn, uint8_t* aOut, size_t aBlocks);
void AESDecryptECBVperm(const uint32_t* aDrk, int aNr, const uint8_t* aIn, uint8_t* aOut, size_t aBlocks);
void AESEncryptCBCVperm(const uint32_t* aRk, int aNr, uint8_t aIV[16], const uint8_t* aIn, uint8_t* aOut,
                        size_t aBlocks);
void AESDecryptCBCVperm(const uint32_t* aDrk, int aNr, uint8_t aIV[16], const uint8_t* aIn, uint8_t* aOut,
                        size_t aBlocks);
void AESCryptCTRVperm(const uint32_t* aRk, int aNr, uint8_t aCounter[16], const uint8_t* aIn, uint8_t* aOut,
                      size_t aBlocks, tAESCounterMode aMode = {});

// Require AES-NI (and SSE4.1); callers check CpuFeatures() first.
void AESEncryptBlockNI(const uint32_t* aRk, int aNr, const uint8_t aIn[16], uint8_t aOut[16]);
void AESDecryptBlockNI(const uint32_t* aDrk, int aNr, const uint8_t aIn[16], uint8_t aOut[16]);
void AESEncryptECBNI(const uint32_t* aRk, int aNr, const uint8_t* aIn, uint8_t* aOut, size_t aBlocks);
void AESDecryptECBNI(const uint32_t* aDrk, int aNr, const uint8_t* aIn, uint8_t* aOut, size_t aBlocks);
void AESEncryptCBCNI(const uint32_t* aRk, int aNr, uint8_t aIV[16], const uint8_t* aIn, uint8_t* aOut,
                     size_t aBlocks);
void AESDecryptCBCNI(const uint32_t* aDrk, int aNr, uint8_t aIV[16], const uint8_t* aIn, uint8_t* aOut,
                     size_t aBlocks);
void AESCryptCTRNI(const uint32_t* aRk, int aNr, uint8_t aCounter[16], const uint8_t* aIn, uint8_t* aOut,
                   size_t aBlocks, tAESCounterMode aMode = {});

}  // namespace vq
