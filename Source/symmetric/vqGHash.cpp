#include "vqGHash.h"
#include "vqGHashKernels.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "bytes.h"
#include "cpu.h"
#include "ct.h"

namespace vq {

namespace {

// Carry-less 64 x 64 -> 128-bit product from ordinary multiplies. Each operand is split
// into five classes of bits, 5 apart; a product of two classes then has at most 13 ones
// adding up in any column, so the carries stay inside the four-bit holes between the
// bits of one class and each class of the result is read off with a mask. Integer
// multiplies take the same time whatever their operands, so nothing here depends on data.
constexpr uint64_t kHole0 = 0x1084210842108421ull;  // bits 0, 5, 10, ..., 60
inline constexpr uint64_t HoleMask(int c) noexcept { return kHole0 << c; }  // c in 0..4

inline unsigned __int128 HoleMask128(int c) noexcept {
  // Bit positions 0..127 congruent to c modulo 5; 64 = 4 (mod 5), so the high word's
  // pattern starts one class further.
  const uint64_t lo = HoleMask(c), hi = HoleMask((c + 1) % 5);
  return (static_cast<unsigned __int128>(hi) << 64) | lo;
}

struct tHoles {
  uint64_t c[5];
};
inline tHoles Split(uint64_t a) noexcept {
  a = CTValueBarrier(a);
  return {{a & HoleMask(0), a & HoleMask(1), a & HoleMask(2), a & HoleMask(3), a & HoleMask(4)}};
}

inline unsigned __int128 Clmul64(const tHoles& x, const tHoles& y) noexcept {
  unsigned __int128 z = 0;
#pragma GCC unroll 5
  for (int k = 0; k < 5; ++k) {
    unsigned __int128 t = 0;
#pragma GCC unroll 5
    for (int i = 0; i < 5; ++i) t ^= static_cast<unsigned __int128>(x.c[i]) * y.c[(k - i + 5) % 5];
    z |= t & HoleMask128(k);
  }
  return z;
}

// (hi:lo) . (hi:lo) in the bit order of the standard: the first bit of a block is the
// coefficient of x^0 and the most significant bit of its first big-endian word, so the
// operands are bit-reflected polynomials. Karatsuba over the 64-bit halves, then the
// 255-bit reflected product shifted into place and reduced by x^128 = x^7 + x^2 + x + 1.
void MulWords(uint64_t aXh, uint64_t aXl, const tHoles (&aY)[3], uint64_t& aZh, uint64_t& aZl) noexcept {
  const tHoles xh = Split(aXh), xl = Split(aXl), xm = Split(aXh ^ aXl);
  const unsigned __int128 hh = Clmul64(xh, aY[0]), ll = Clmul64(xl, aY[1]);
  const unsigned __int128 mm = Clmul64(xm, aY[2]) ^ hh ^ ll;
  // v3..v0, most significant first: the degrees run from the top bit of v3 downwards.
  uint64_t v3 = static_cast<uint64_t>(hh >> 64), v2 = static_cast<uint64_t>(hh);
  uint64_t v1 = static_cast<uint64_t>(ll >> 64), v0 = static_cast<uint64_t>(ll);
  v2 ^= static_cast<uint64_t>(mm >> 64);
  v1 ^= static_cast<uint64_t>(mm);
  v3 = (v3 << 1) | (v2 >> 63);
  v2 = (v2 << 1) | (v1 >> 63);
  v1 = (v1 << 1) | (v0 >> 63);
  v0 <<= 1;
  v2 ^= v0 ^ (v0 >> 1) ^ (v0 >> 2) ^ (v0 >> 7);
  v1 ^= (v0 << 63) ^ (v0 << 62) ^ (v0 << 57);
  v3 ^= v1 ^ (v1 >> 1) ^ (v1 >> 2) ^ (v1 >> 7);
  v2 ^= (v1 << 63) ^ (v1 << 62) ^ (v1 << 57);
  aZh = v3;
  aZl = v2;
}

inline void SplitKey(uint64_t aYh, uint64_t aYl, tHoles (&aY)[3]) noexcept {
  aY[0] = Split(aYh);
  aY[1] = Split(aYl);
  aY[2] = Split(aYh ^ aYl);
}

void MulPortable(const uint8_t* aX, const uint8_t* aY, uint8_t* aOut) noexcept {
  tHoles y[3];
  SplitKey(LoadBE64(aY), LoadBE64(aY + 8), y);
  uint64_t zh, zl;
  MulWords(LoadBE64(aX), LoadBE64(aX + 8), y, zh, zl);
  StoreBE64(aOut, zh);
  StoreBE64(aOut + 8, zl);
  WipeMemory(y, sizeof y);
}

// The carry-less path keeps each power in the form its multiply wants: the block
// byte-reversed (the first bit of the block becomes bit 127) and multiplied by x^-1, which is
// a left shift with 0xC2..01 folded in for the bit that leaves. The product of a
// byte-reversed block with such a key needs no one-bit shift before the reduction.
// Plain integer arithmetic, so the key set-up is the same whatever path runs.
void PrepareClmulKey(const uint8_t* aH, uint8_t* aKey, uint64_t& aMid) noexcept {
  uint64_t hi = LoadBE64(aH), lo = LoadBE64(aH + 8);
  const uint64_t m = CTBitMask64(hi >> 63);
  hi = (hi << 1) | (lo >> 63);
  lo <<= 1;
  hi ^= m & 0xC200000000000000ull;
  lo ^= m & 1;
  std::memcpy(aKey, &lo, 8);  // little-endian lanes: low half first
  std::memcpy(aKey + 8, &hi, 8);
  aMid = hi ^ lo;  // the Karatsuba middle operand
}

// y := (y xor b0) . H^n xor b1 . H^(n-1) xor ... xor b(n-1) . H, n in 1..8, one reduction.
VQ_PCLMUL inline __m128i Fold(__m128i y, const uint8_t* aBlocks, size_t n, const uint8_t (*aKeys)[16],
                              const uint64_t* aMids) noexcept {
  tClmulAcc acc = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
  for (size_t i = 0; i < n; ++i) {
    __m128i x = ClmulLoad(aBlocks + 16 * i);
    if (i == 0) x = _mm_xor_si128(x, y);
    const size_t p = n - 1 - i;
    ClmulMulAcc(acc, x, _mm_load_si128(reinterpret_cast<const __m128i*>(aKeys[p])),
           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(aMids + p)));
  }
  return ClmulReduce(acc);
}

VQ_PCLMUL void UpdatePclmul(uint8_t* aState, const uint8_t (*aKeys)[16], const uint64_t* aMids,
                            const uint8_t* aBlocks, size_t aCount) noexcept {
  __m128i y = ClmulLoad(aState);
  for (; aCount >= 8; aCount -= 8, aBlocks += 128) y = Fold(y, aBlocks, 8, aKeys, aMids);
  if (aCount > 0) y = Fold(y, aBlocks, aCount, aKeys, aMids);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(aState), ClmulReflect(y));
}

}  // namespace

void GHashMulPortable(const uint8_t aX[16], const uint8_t aY[16], uint8_t aOut[16]) noexcept { MulPortable(aX, aY, aOut); }

bool GHashMulPclmul(const uint8_t aX[16], const uint8_t aY[16], uint8_t aOut[16]) noexcept {
  if (!CpuFeatures().PCLMUL || !CpuFeatures().SSE41) return false;
  // (0 xor X) . Y through the block update.
  alignas(16) uint8_t key[1][16];
  uint64_t mid[1];
  PrepareClmulKey(aY, key[0], mid[0]);
  uint8_t state[16] = {};
  UpdatePclmul(state, key, mid, aX, 1);
  std::memcpy(aOut, state, 16);
  WipeMemory(key, sizeof key);
  WipeMemory(mid, sizeof mid);
  return true;
}

struct tGhashAccess {
  static bool View(tGhash& aHash, tGhashKernelView& aView) noexcept {
    return aHash.fIndex == 0 && aHash.KernelView(aView);
  }
  static void Absorbed(tGhash& aHash, int64_t aBytes) noexcept { aHash.fDLen += aBytes; }
};

bool GhashKernelView(tGhash& aHash, tGhashKernelView& aView) noexcept { return tGhashAccess::View(aHash, aView); }
void GhashKernelAbsorbed(tGhash& aHash, int64_t aBytes) noexcept { tGhashAccess::Absorbed(aHash, aBytes); }

// ---------------------------------------------------------------------------------------
// tGhash

tGhash::~tGhash() {
  WipeMemory(fState, sizeof fState);
  WipeMemory(fNextBlock, sizeof fNextBlock);
}

tGhash* tGhash::CreateKeyed(iBlockEncryptor& aEncryptor) {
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
  // Once or twice per message: a single pass that stays in the code.
  SecureZero(fState, sizeof fState);
  SecureZero(fNextBlock, sizeof fNextBlock);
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

tGhashDefault::~tGhashDefault() { WipeKey(); }

void tGhashDefault::WipeKey() noexcept {
  WipeMemory(fPowers, sizeof fPowers);
  WipeMemory(fClmulKeys, sizeof fClmulKeys);
  WipeMemory(fClmulMids, sizeof fClmulMids);
}

void tGhashDefault::SetBlockKey(const tBlock& aH) noexcept {
  WipeKey();
  std::memcpy(fPowers[0], aH, 16);
  // Powers by the portable product, so the key never depends on the path in use.
  for (int i = 1; i < kPowers; ++i) MulPortable(fPowers[i - 1], fPowers[0], fPowers[i]);
  for (int i = 0; i < kPowers; ++i) PrepareClmulKey(fPowers[i], fClmulKeys[i], fClmulMids[i]);
  Init();
}

void tGhashDefault::Update(const uint8_t* aBlocks, size_t aCount) noexcept {
  const tCpuFeatures& f = CpuFeatures();
  if (f.PCLMUL && f.SSE41) {
    UpdatePclmul(fState, fClmulKeys, fClmulMids, aBlocks, aCount);
    return;
  }
  // The key split once per call; the state stays in two words.
  tHoles h[3];
  SplitKey(LoadBE64(fPowers[0]), LoadBE64(fPowers[0] + 8), h);
  uint64_t yh = LoadBE64(fState), yl = LoadBE64(fState + 8);
  for (; aCount > 0; --aCount, aBlocks += 16)
    MulWords(yh ^ LoadBE64(aBlocks), yl ^ LoadBE64(aBlocks + 8), h, yh, yl);
  StoreBE64(fState, yh);
  StoreBE64(fState + 8, yl);
  WipeMemory(h, sizeof h);
}

bool tGhashDefault::KernelView(tGhashKernelView& aView) noexcept {
  static_assert(kPowers == kGhashKernelPowers);
  aView = {fState, fClmulKeys, fClmulMids};
  return true;
}

tGhashHardware::~tGhashHardware() { WipeMemory(fBlockKey, sizeof fBlockKey); }

void tGhashHardware::SetBlockKey(const tBlock& aH) noexcept {
  std::memcpy(fBlockKey, aH, 16);
  DoReflect(fBlockKey);
  Init();
}

}  // namespace vq
