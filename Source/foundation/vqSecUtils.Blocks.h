// Block helpers of the modes, GHASH, the DRBG and the secret keys, the DES parity fix-up,
// and hexadecimal text over raw buffers (part of vqSecUtils.h).
//
// The block helpers sit in inner loops: they are inline, work on whole words through
// the loads and stores of bytes.h and allocate nothing.
// Their raw buffers are trusted to hold the stated sizes.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "bytes.h"
#include "rtl.h"

namespace VQ_API vq {

namespace blk {
// Two native 32-bit words, word 0 least significant, as one 64-bit number.
inline uint64_t LoadWordPair(const uint8_t* p) noexcept {
  if constexpr (std::endian::native == std::endian::little) return Load64(p);
  else return uint64_t(Load32(p + 4)) << 32 | Load32(p);
}
inline void StoreWordPair(uint8_t* p, uint64_t v) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    Store64(p, v);
  } else {
    Store32(p, uint32_t(v));
    Store32(p + 4, uint32_t(v >> 32));
  }
}
}  // namespace blk

// aDst[i] ^= aSrc[i] for i < aCount (nothing for aCount <= 0). aDst may equal aSrc.
inline void XORBytes(void* aDst, const void* aSrc, int32_t aCount) noexcept {
  auto* d = static_cast<uint8_t*>(aDst);
  auto* s = static_cast<const uint8_t*>(aSrc);
  size_t n = aCount > 0 ? static_cast<size_t>(aCount) : 0;
  for (; n >= 32; n -= 32, d += 32, s += 32) {
    uint64_t a0 = Load64(d) ^ Load64(s), a1 = Load64(d + 8) ^ Load64(s + 8);
    uint64_t a2 = Load64(d + 16) ^ Load64(s + 16), a3 = Load64(d + 24) ^ Load64(s + 24);
    Store64(d, a0);
    Store64(d + 8, a1);
    Store64(d + 16, a2);
    Store64(d + 24, a3);
  }
  for (; n >= 8; n -= 8, d += 8, s += 8) Store64(d, Load64(d) ^ Load64(s));
  if (n >= 4) {
    Store32(d, Load32(d) ^ Load32(s));
    n -= 4, d += 4, s += 4;
  }
  for (; n; --n) *d++ ^= *s++;
}

// aDst[i] = aA[i] ^ aB[i] for i < aCount. aDst may equal aA or aB.
inline void XORBytes(void* aDst, const void* aA, const void* aB, int32_t aCount) noexcept {
  auto* d = static_cast<uint8_t*>(aDst);
  auto* a = static_cast<const uint8_t*>(aA);
  auto* b = static_cast<const uint8_t*>(aB);
  size_t n = aCount > 0 ? static_cast<size_t>(aCount) : 0;
  for (; n >= 32; n -= 32, d += 32, a += 32, b += 32) {
    uint64_t x0 = Load64(a) ^ Load64(b), x1 = Load64(a + 8) ^ Load64(b + 8);
    uint64_t x2 = Load64(a + 16) ^ Load64(b + 16), x3 = Load64(a + 24) ^ Load64(b + 24);
    Store64(d, x0);
    Store64(d + 8, x1);
    Store64(d + 16, x2);
    Store64(d + 24, x3);
  }
  for (; n >= 8; n -= 8, d += 8, a += 8, b += 8) Store64(d, Load64(a) ^ Load64(b));
  if (n >= 4) {
    Store32(d, Load32(a) ^ Load32(b));
    n -= 4, d += 4, a += 4, b += 4;
  }
  for (; n; --n) *d++ = *a++ ^ *b++;
}

// The first form over length(aSrc) bytes; a shorter aDst raises ERangeError.
void XORBytes(TBytes& aDst, const TBytes& aSrc);

inline void XORBlock64(void* aDst, const void* aSrc) noexcept {
  Store64(aDst, Load64(aDst) ^ Load64(aSrc));
}

inline void XORBlock128(void* aDst, const void* aSrc) noexcept {
  auto* d = static_cast<uint8_t*>(aDst);
  auto* s = static_cast<const uint8_t*>(aSrc);
  uint64_t x0 = Load64(d) ^ Load64(s), x1 = Load64(d + 8) ^ Load64(s + 8);
  Store64(d, x0);
  Store64(d + 8, x1);
}

inline void XORBlock256(void* aDst, const void* aSrc) noexcept {
  auto* d = static_cast<uint8_t*>(aDst);
  auto* s = static_cast<const uint8_t*>(aSrc);
  XORBlock128(d, s);
  XORBlock128(d + 16, s + 16);
}

// aDst += aSrc as 64-bit numbers of two native 32-bit words (word 0 least significant);
// the top carry is dropped.
inline void AddBlock64(void* aDst, const void* aSrc) noexcept {
  auto* d = static_cast<uint8_t*>(aDst);
  blk::StoreWordPair(d, blk::LoadWordPair(d) + blk::LoadWordPair(static_cast<const uint8_t*>(aSrc)));
}

// The same over four words (128 bits). No branch on the values.
inline void AddBlock128(void* aDst, const void* aSrc) noexcept {
  auto* d = static_cast<uint8_t*>(aDst);
  auto* s = static_cast<const uint8_t*>(aSrc);
  uint64_t a0 = blk::LoadWordPair(d), lo = a0 + blk::LoadWordPair(s);
  uint64_t hi = blk::LoadWordPair(d + 8) + blk::LoadWordPair(s + 8) + (lo < a0);
  blk::StoreWordPair(d, lo);
  blk::StoreWordPair(d + 8, hi);
}

// aDst := aSrc + aIncrement, both one big-endian number of aWordCount 32-bit words; the
// top carry is dropped; aDst may be aSrc. The carry runs through every word without an
// early exit, since counters such as a DRBG's V are secret.
inline void IncBlockByInt(void* aDst, const void* aSrc, int32_t aWordCount, uint32_t aIncrement) noexcept {
  auto* d = static_cast<uint8_t*>(aDst);
  auto* s = static_cast<const uint8_t*>(aSrc);
  uint64_t carry = aIncrement;
  for (int32_t i = aWordCount - 1; i >= 0; --i) {
    uint64_t v = uint64_t(LoadBE32(s + 4 * size_t(i))) + carry;
    StoreBE32(d + 4 * size_t(i), uint32_t(v));
    carry = v >> 32;
  }
}

// Sets the lowest bit of each byte so that the byte has odd parity; the other bits stay.
void DESKeyParity(void* aKey, int32_t aLen) noexcept;

// ---------------------------------------------------------------------------------------
// Hexadecimal text over buffers

// Two upper-case digits per byte, no separators; empty for aLen <= 0.
UnicodeString BinToHex(const void* aBuf, int32_t aLen);
// On entry aLen is the capacity of aBuf, on exit the number of bytes written. The check
// (capacity >= length div 2) counts spaces too. Spaces before a pair are skipped; a lone
// final character is not converted. A non-digit in a pair raises EConvertError.
void HexToBin(const UnicodeString& aHex, void* aBuf, int32_t& aLen);
// The same over 8-bit text; a non-digit raises Exception
// "Illegal token in hexadecimal integer expression".
void HexToBin(const TBytes& aHex, void* aBuf, int32_t& aLen);
// Each space-terminated group of digits with its byte order reversed; a group of odd
// length gets a leading 0 on its first digit; text after the last space is dropped.
UnicodeString TrimHex(const UnicodeString& aText);
// TrimHex of every line, concatenated.
UnicodeString GetTrimmedHex(const TStrings& aLines);

}  // namespace vq
