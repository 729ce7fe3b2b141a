#include "vqGHash.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "cpu.h"
#include "ct.h"

namespace vq {

namespace {

inline uint64_t LoadBE64(const uint8_t* p) noexcept {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}
inline void StoreBE64(uint8_t* p, uint64_t v) noexcept {
  v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

// SP 800-38D algorithm 1 with masks in place of its branches: the time depends on nothing.
void MulPortable(const uint8_t* aX, const uint8_t* aY, uint8_t* aOut) noexcept {
  const uint64_t x[2] = {LoadBE64(aX), LoadBE64(aX + 8)};
  uint64_t v0 = LoadBE64(aY), v1 = LoadBE64(aY + 8);
  uint64_t z0 = 0, z1 = 0;
  for (int w = 0; w < 2; ++w) {
    uint64_t xw = CTValueBarrier(x[w]);
    for (int i = 0; i < 64; ++i) {
      const uint64_t m = 0 - (xw >> 63);
      xw <<= 1;
      z0 ^= v0 & m;
      z1 ^= v1 & m;
      const uint64_t r = 0 - (v1 & 1);
      v1 = (v1 >> 1) | (v0 << 63);
      v0 = (v0 >> 1) ^ (r & 0xE100000000000000ull);
    }
  }
  StoreBE64(aOut, z0);
  StoreBE64(aOut + 8, z1);
}

#define VQ_PCLMUL __attribute__((target("pclmul,sse4.1")))

VQ_PCLMUL inline __m128i Reflect(__m128i a) noexcept {
  return _mm_shuffle_epi8(a, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}
VQ_PCLMUL inline __m128i Load(const uint8_t* p) noexcept {
  return Reflect(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The 256-bit carry-less product of two byte-reversed blocks, accumulated into (lo, hi).
VQ_PCLMUL inline void MulAcc(__m128i a, __m128i b, __m128i& lo, __m128i& hi) noexcept {
  const __m128i t0 = _mm_clmulepi64_si128(a, b, 0x00);
  const __m128i t3 = _mm_clmulepi64_si128(a, b, 0x11);
  const __m128i t1 = _mm_xor_si128(_mm_clmulepi64_si128(a, b, 0x10), _mm_clmulepi64_si128(a, b, 0x01));
  lo = _mm_xor_si128(lo, _mm_xor_si128(t0, _mm_slli_si128(t1, 8)));
  hi = _mm_xor_si128(hi, _mm_xor_si128(t3, _mm_srli_si128(t1, 8)));
}

// Reduction modulo x^128 + x^7 + x^2 + x + 1 in the reflected representation: the
// product of reflected operands is shifted left by one bit, then folded.
VQ_PCLMUL inline __m128i Reduce(__m128i lo, __m128i hi) noexcept {
  __m128i c_lo = _mm_srli_epi32(lo, 31);
  __m128i c_hi = _mm_srli_epi32(hi, 31);
  lo = _mm_slli_epi32(lo, 1);
  hi = _mm_slli_epi32(hi, 1);
  const __m128i cross = _mm_srli_si128(c_lo, 12);
  lo = _mm_or_si128(lo, _mm_slli_si128(c_lo, 4));
  hi = _mm_or_si128(_mm_or_si128(hi, _mm_slli_si128(c_hi, 4)), cross);
  __m128i a = _mm_xor_si128(_mm_xor_si128(_mm_slli_epi32(lo, 31), _mm_slli_epi32(lo, 30)), _mm_slli_epi32(lo, 25));
  const __m128i carry = _mm_srli_si128(a, 4);
  lo = _mm_xor_si128(lo, _mm_slli_si128(a, 12));
  __m128i b = _mm_xor_si128(_mm_xor_si128(_mm_srli_epi32(lo, 1), _mm_srli_epi32(lo, 2)), _mm_srli_epi32(lo, 7));
  b = _mm_xor_si128(b, carry);
  lo = _mm_xor_si128(lo, b);
  return _mm_xor_si128(hi, lo);
}

VQ_PCLMUL void UpdatePclmul(uint8_t* aState, const uint8_t (*aPowers)[16], const uint8_t* aBlocks,
                            size_t aCount) noexcept {
  const __m128i h1 = Load(aPowers[0]);
  __m128i y = Load(aState);
  if (aCount >= 4) {
    const __m128i h2 = Load(aPowers[1]), h3 = Load(aPowers[2]), h4 = Load(aPowers[3]);
    for (; aCount >= 4; aCount -= 4, aBlocks += 64) {
      __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
      MulAcc(_mm_xor_si128(y, Load(aBlocks)), h4, lo, hi);
      MulAcc(Load(aBlocks + 16), h3, lo, hi);
      MulAcc(Load(aBlocks + 32), h2, lo, hi);
      MulAcc(Load(aBlocks + 48), h1, lo, hi);
      y = Reduce(lo, hi);
    }
  }
  for (; aCount > 0; --aCount, aBlocks += 16) {
    __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
    MulAcc(_mm_xor_si128(y, Load(aBlocks)), h1, lo, hi);
    y = Reduce(lo, hi);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(aState), Reflect(y));
}

}  // namespace

void GHashMulPortable(const uint8_t aX[16], const uint8_t aY[16], uint8_t aOut[16]) noexcept { MulPortable(aX, aY, aOut); }

bool GHashMulPclmul(const uint8_t aX[16], const uint8_t aY[16], uint8_t aOut[16]) noexcept {
  if (!CpuFeatures().PCLMUL || !CpuFeatures().SSE41) return false;
  // (0 xor X) . Y through the block update.
  uint8_t powers[4][16] = {};
  std::memcpy(powers[0], aY, 16);
  uint8_t state[16] = {};
  UpdatePclmul(state, powers, aX, 1);
  std::memcpy(aOut, state, 16);
  WipeMemory(powers, sizeof powers);
  return true;
}

// ---------------------------------------------------------------------------------------
// tGhash

tGhash::~tGhash() {
  WipeMemory(fState, sizeof fState);
  WipeMemory(fNextBlock, sizeof fNextBlock);
}

tGhash* tGhash::New(iBlockEncryptor& aEncryptor) {
  tOwned<tGhash> g(vq::New<tGhashDefault>());
  g->SetUpKey(aEncryptor);
  return g.release();
}

void tGhash::SetUpKey(iBlockEncryptor& aEncryptor) {
  alignas(16) tBlock h = {};
  aEncryptor.EncryptBlock(h);
  SetBlockKey(h);
  WipeMemory(h, sizeof h);
}

void tGhash::Init() noexcept {
  WipeMemory(fState, sizeof fState);
  WipeMemory(fNextBlock, sizeof fNextBlock);
  fIndex = 0;
  fALen = 0;
  fDLen = 0;
}

void tGhash::Absorb(const uint8_t* aBuf, int32_t aCount) noexcept {
  if (fIndex > 0) {
    const int32_t t = std::min(aCount, 16 - fIndex);
    std::memcpy(fNextBlock + fIndex, aBuf, static_cast<size_t>(t));
    fIndex += t;
    aBuf += t;
    aCount -= t;
    if (fIndex < 16) return;
    Update(fNextBlock, 1);
    fIndex = 0;
  }
  const int32_t whole = aCount / 16;
  if (whole > 0) Update(aBuf, static_cast<size_t>(whole));
  const int32_t r = aCount % 16;
  if (r > 0) {
    std::memcpy(fNextBlock, aBuf + 16 * whole, static_cast<size_t>(r));
    fIndex = r;
  }
}

void tGhash::CalcA(const void* aBuf, int32_t aCount) noexcept {
  if (aCount <= 0) return;
  fALen += aCount;
  Absorb(static_cast<const uint8_t*>(aBuf), aCount);
}

void tGhash::CalcD(const void* aBuf, int32_t aCount) noexcept {
  if (aCount <= 0) return;
  fDLen += aCount;
  Absorb(static_cast<const uint8_t*>(aBuf), aCount);
}

void tGhash::FinalA() noexcept {
  if (fIndex == 0) return;
  std::memset(fNextBlock + fIndex, 0, static_cast<size_t>(16 - fIndex));
  Update(fNextBlock, 1);
  fIndex = 0;
}

void tGhash::FinalD(tBlock& aResult) noexcept {
  FinalA();
  // 64-bit bit lengths, as the standard has them.
  alignas(16) tBlock len;
  StoreBE64(len, static_cast<uint64_t>(fALen) * 8);
  StoreBE64(len + 8, static_cast<uint64_t>(fDLen) * 8);
  Update(len, 1);
  GetState(aResult);
  Init();
}

void tGhash::GetState(tBlock& aResult) noexcept {
  std::memcpy(aResult, fState, sizeof fState);
  DoReflect(aResult);
}

// ---------------------------------------------------------------------------------------

tGhashDefault::~tGhashDefault() { WipeMemory(fPowers, sizeof fPowers); }

void tGhashDefault::SetBlockKey(const tBlock& aH) noexcept {
  WipeMemory(fPowers, sizeof fPowers);
  std::memcpy(fPowers[0], aH, 16);
  // Powers by the portable product, so the key never depends on the path in use.
  for (int i = 1; i < 4; ++i) MulPortable(fPowers[i - 1], fPowers[0], fPowers[i]);
  Init();
}

void tGhashDefault::Update(const uint8_t* aBlocks, size_t aCount) noexcept {
  const tCpuFeatures& f = CpuFeatures();
  if (f.PCLMUL && f.SSE41) {
    UpdatePclmul(fState, fPowers, aBlocks, aCount);
    return;
  }
  alignas(16) tBlock x;
  for (; aCount > 0; --aCount, aBlocks += 16) {
    for (int i = 0; i < 16; ++i) x[i] = fState[i] ^ aBlocks[i];
    MulPortable(x, fPowers[0], fState);
  }
  WipeMemory(x, sizeof x);
}

tGhashHardware::~tGhashHardware() { WipeMemory(fBlockKey, sizeof fBlockKey); }

void tGhashHardware::SetBlockKey(const tBlock& aH) noexcept {
  std::memcpy(fBlockKey, aH, 16);
  DoReflect(fBlockKey);
  Init();
}

}  // namespace vq
