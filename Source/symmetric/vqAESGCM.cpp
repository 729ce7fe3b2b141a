// AES-GCM over whole blocks in one pass, and counter mode alone on 256-bit registers.
//
// GCM: the counter-mode encryption of eight blocks and
// the GHASH of the same eight ciphertext blocks in one loop iteration, so that the AES
// units and the carry-less multiplier work side by side (the loop-carried chains, counter
// and hash state, are short; the processor overlaps one iteration's hash with the next
// one's AES). With VAES and VPCLMULQDQ each instruction takes two blocks in the two halves
// of a 256-bit register; otherwise AES-NI and PCLMULQDQ take one. Either way the eight
// products share one reduction, with the key powers the GHASH keeps for its own path.
#include <immintrin.h>

#include "bytes.h"
#include "cpu.h"
#include "vqAESKernels.h"
#include "vqGHashKernels.h"

namespace vq {
namespace {

#define VQ_GCM128 __attribute__((target("aes,pclmul,sse4.1"), always_inline)) inline
#define VQ_GCM256 __attribute__((target("vaes,vpclmulqdq,avx2,aes,pclmul,sse4.1")))

VQ_GCM128 __m128i ByteReverse() noexcept {
  return _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}
VQ_GCM128 __m128i LoadX(const void* p) noexcept { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

// N blocks (N <= 8) with 128-bit instructions. aBase holds the counter as two host
// integers (high half in the upper lane); no carry leaves its low 32 bits here.
template <int N>
VQ_GCM128 __m128i Blocks128(const uint32_t* aRk, int aNr, __m128i aBase, const uint8_t* aIn, uint8_t* aOut,
                            __m128i aY, const tGhashKernelView& aV, bool aEncrypt) noexcept {
  const __m128i rev = ByteReverse();
  __m128i b[N], x[N];
  __m128i k = LoadX(aRk);
#pragma GCC unroll 8
  for (int j = 0; j < N; ++j) {
    b[j] = _mm_xor_si128(_mm_shuffle_epi8(_mm_add_epi32(aBase, _mm_set_epi32(0, 0, 0, j)), rev), k);
    x[j] = LoadX(aIn + 16 * j);  // read before any write: in and out may be one buffer
  }
  for (int r = 1; r < aNr; ++r) {
    k = LoadX(aRk + 4 * r);
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j) b[j] = _mm_aesenc_si128(b[j], k);
  }
  k = LoadX(aRk + 4 * aNr);
  tClmulAcc acc = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
#pragma GCC unroll 8
  for (int j = 0; j < N; ++j) {
    const __m128i o = _mm_xor_si128(_mm_aesenclast_si128(b[j], k), x[j]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(aOut + 16 * j), o);
    __m128i h = _mm_shuffle_epi8(aEncrypt ? o : x[j], rev);
    if (j == 0) h = _mm_xor_si128(h, aY);
    const int p = N - 1 - j;  // block j is multiplied by H^(N - j)
    ClmulMulAcc(acc, h, _mm_load_si128(reinterpret_cast<const __m128i*>(aV.Keys[p])),
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(aV.Mids + p)));
  }
  return ClmulReduce(acc);
}

// The last 1..7 blocks.
VQ_GCM128 __m128i Tail128(const uint32_t* aRk, int aNr, __m128i aBase, const uint8_t* aIn, uint8_t* aOut, size_t aN,
                          __m128i aY, const tGhashKernelView& aV, bool aEncrypt) noexcept {
  switch (aN) {
    case 1: return Blocks128<1>(aRk, aNr, aBase, aIn, aOut, aY, aV, aEncrypt);
    case 2: return Blocks128<2>(aRk, aNr, aBase, aIn, aOut, aY, aV, aEncrypt);
    case 3: return Blocks128<3>(aRk, aNr, aBase, aIn, aOut, aY, aV, aEncrypt);
    case 4: return Blocks128<4>(aRk, aNr, aBase, aIn, aOut, aY, aV, aEncrypt);
    case 5: return Blocks128<5>(aRk, aNr, aBase, aIn, aOut, aY, aV, aEncrypt);
    case 6: return Blocks128<6>(aRk, aNr, aBase, aIn, aOut, aY, aV, aEncrypt);
    case 7: return Blocks128<7>(aRk, aNr, aBase, aIn, aOut, aY, aV, aEncrypt);
    default: return aY;
  }
}

__attribute__((target("aes,pclmul,sse4.1"))) void Run128(const uint32_t* aRk, int aNr, __m128i aBase,
                                                          const uint8_t* aIn, uint8_t* aOut, size_t aBlocks,
                                                          const tGhashKernelView& aV, bool aEncrypt) noexcept {
  __m128i y = ClmulLoad(aV.State);
  const __m128i eight = _mm_set_epi32(0, 0, 0, 8);
  for (; aBlocks >= 8; aBlocks -= 8, aIn += 128, aOut += 128, aBase = _mm_add_epi32(aBase, eight))
    y = Blocks128<8>(aRk, aNr, aBase, aIn, aOut, y, aV, aEncrypt);
  y = Tail128(aRk, aNr, aBase, aIn, aOut, aBlocks, y, aV, aEncrypt);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(aV.State), ClmulReflect(y));
}

// y := (y xor c0) . H^8 xor c1 . H^7 xor ... xor c7 . H over four pairs of blocks (already
// byte-reversed), one reduction.
VQ_GCM256 inline __m128i HashPairs(const __m256i* aC, __m128i aY, const __m256i* aKeys, const __m256i* aMids) noexcept {
  __m256i lo = _mm256_setzero_si256(), hi = lo, mid = lo;
#pragma GCC unroll 4
  for (int j = 0; j < 4; ++j) {
    __m256i h = aC[j];
    if (j == 0) h = _mm256_xor_si256(h, _mm256_inserti128_si256(_mm256_setzero_si256(), aY, 0));
    lo = _mm256_xor_si256(lo, _mm256_clmulepi64_epi128(h, aKeys[j], 0x00));
    hi = _mm256_xor_si256(hi, _mm256_clmulepi64_epi128(h, aKeys[j], 0x11));
    mid = _mm256_xor_si256(mid,
                           _mm256_clmulepi64_epi128(_mm256_xor_si256(h, _mm256_shuffle_epi32(h, 0x4E)), aMids[j], 0x00));
  }
  const tClmulAcc acc = {_mm_xor_si128(_mm256_castsi256_si128(lo), _mm256_extracti128_si256(lo, 1)),
                         _mm_xor_si128(_mm256_castsi256_si128(hi), _mm256_extracti128_si256(hi, 1)),
                         _mm_xor_si128(_mm256_castsi256_si128(mid), _mm256_extracti128_si256(mid, 1))};
  return ClmulReduce(acc);
}

// Eight blocks as four pairs; the round keys and the key-power pairs come broadcast. When
// encrypting, each iteration hashes the ciphertext of the one before while its own AES
// runs, so the two chains sit side by side in the instruction stream; decrypting hashes
// the input of the same iteration, which is as independent of its AES.
VQ_GCM256 void Run256(const uint32_t* aRk, int aNr, __m128i aBase, const uint8_t* aIn, uint8_t* aOut, size_t aBlocks,
                      const tGhashKernelView& aV, bool aEncrypt) noexcept {
  __m256i rk[15], keys[4], mids[4];
  for (int r = 0; r <= aNr; ++r) rk[r] = _mm256_broadcastsi128_si256(LoadX(aRk + 4 * r));
  for (int j = 0; j < 4; ++j) {
    // Pair j holds blocks 2j and 2j + 1, multiplied by H^(8 - 2j) and H^(7 - 2j).
    const int p = 7 - 2 * j;
    keys[j] = _mm256_inserti128_si256(_mm256_castsi128_si256(LoadX(aV.Keys[p])), LoadX(aV.Keys[p - 1]), 1);
    mids[j] = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(aV.Mids + p))),
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(aV.Mids + p - 1)), 1);
  }
  const __m256i rev = _mm256_broadcastsi128_si256(ByteReverse());
  __m128i y = ClmulLoad(aV.State);
  __m256i pending[4];  // byte-reversed ciphertext not hashed yet (encryption)
  bool havePending = false;
  for (; aBlocks >= 8; aBlocks -= 8, aIn += 128, aOut += 128) {
    const __m256i base = _mm256_broadcastsi128_si256(aBase);
    aBase = _mm_add_epi32(aBase, _mm_set_epi32(0, 0, 0, 8));
    __m256i b[4], x[4];
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
      const __m256i n = _mm256_add_epi32(base, _mm256_set_epi32(0, 0, 0, 2 * j + 1, 0, 0, 0, 2 * j));
      b[j] = _mm256_xor_si256(_mm256_shuffle_epi8(n, rev), rk[0]);
      x[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(aIn + 32 * j));
    }
    if (!aEncrypt) {
      __m256i c[4];
#pragma GCC unroll 4
      for (int j = 0; j < 4; ++j) c[j] = _mm256_shuffle_epi8(x[j], rev);
      y = HashPairs(c, y, keys, mids);
    } else if (havePending) {
      y = HashPairs(pending, y, keys, mids);
    }
    for (int r = 1; r < aNr; ++r) {
#pragma GCC unroll 4
      for (int j = 0; j < 4; ++j) b[j] = _mm256_aesenc_epi128(b[j], rk[r]);
    }
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
      const __m256i o = _mm256_xor_si256(_mm256_aesenclast_epi128(b[j], rk[aNr]), x[j]);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(aOut + 32 * j), o);
      pending[j] = _mm256_shuffle_epi8(o, rev);
    }
    havePending = aEncrypt;
  }
  if (havePending) y = HashPairs(pending, y, keys, mids);
  y = Tail128(aRk, aNr, aBase, aIn, aOut, aBlocks, y, aV, aEncrypt);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(aV.State), ClmulReflect(y));
  // The broadcast round keys are the key in another form.
  volatile __m256i* w = rk;
  for (int r = 0; r <= aNr; ++r) w[r] = _mm256_setzero_si256();
  _mm256_zeroupper();
}

}  // namespace

VQ_GCM256 size_t AESCryptCTRWide(const uint32_t* aRk, int aNr, uint8_t aCounter[16], const uint8_t* aIn,
                                 uint8_t* aOut, size_t aBlocks, tAESCounterMode aMode) noexcept {
  const tCpuFeatures& f = CpuFeatures();
  if (!f.VAES || !f.AESNI) return 0;
  const uint64_t hi = LoadBE64(aCounter), lo = LoadBE64(aCounter + 8);
  // Only while the low 32 bits neither wrap nor reach the wrap, in batches of eight:
  // there every counter width counts alike.
  const uint64_t room = 0xffffffffull - (lo & 0xffffffffull);
  size_t n = (aBlocks < room ? aBlocks : static_cast<size_t>(room)) & ~size_t{7};
  if (n == 0) return 0;
  __m256i rk[15];
  for (int r = 0; r <= aNr; ++r) rk[r] = _mm256_broadcastsi128_si256(LoadX(aRk + 4 * r));
  const __m256i rev = _mm256_broadcastsi128_si256(ByteReverse());
  const int first = aMode.IncrementFirst ? 1 : 0;
  __m128i base = _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo));
  for (size_t done = 0; done < n; done += 8, aOut += 128) {
    const __m256i b2 = _mm256_broadcastsi128_si256(base);
    base = _mm_add_epi32(base, _mm_set_epi32(0, 0, 0, 8));
    __m256i b[4];
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
      const __m256i c = _mm256_add_epi32(b2, _mm256_set_epi32(0, 0, 0, 2 * j + 1 + first, 0, 0, 0, 2 * j + first));
      b[j] = _mm256_xor_si256(_mm256_shuffle_epi8(c, rev), rk[0]);
    }
    for (int r = 1; r < aNr; ++r) {
#pragma GCC unroll 4
      for (int j = 0; j < 4; ++j) b[j] = _mm256_aesenc_epi128(b[j], rk[r]);
    }
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
      __m256i o = _mm256_aesenclast_epi128(b[j], rk[aNr]);
      if (aIn) o = _mm256_xor_si256(o, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(aIn + 32 * j)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(aOut + 32 * j), o);
    }
    if (aIn) aIn += 128;
  }
  StoreBE64(aCounter + 8, (lo & 0xffffffff00000000ull) | static_cast<uint32_t>(lo + n));
  volatile __m256i* w = rk;
  for (int r = 0; r <= aNr; ++r) w[r] = _mm256_setzero_si256();
  _mm256_zeroupper();
  return n;
}

size_t AESGCMBlocks(const uint32_t* aRk, int aNr, uint8_t aCounter[16], const uint8_t* aIn, uint8_t* aOut,
                    size_t aBlocks, tGhash& aHash, bool aEncrypt) noexcept {
  const tCpuFeatures& f = CpuFeatures();
  if (aBlocks == 0 || !f.AESNI || !f.PCLMUL || !f.SSE41) return 0;
  tGhashKernelView v;
  if (!GhashKernelView(aHash, v)) return 0;
  const uint64_t hi = LoadBE64(aCounter), lo = LoadBE64(aCounter + 8);
  // The batches add to the counter's low 32 bits only; the caller takes the blocks after
  // a carry out of them.
  const uint64_t room = 0x100000000ull - (lo & 0xffffffffull);
  const size_t n = aBlocks < room ? aBlocks : static_cast<size_t>(room);
  const __m128i base = _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo));
  if (f.VAES && f.VPCLMUL && n >= 8)  // below a batch the 256-bit set-up does not pay
    Run256(aRk, aNr, base, aIn, aOut, n, v, aEncrypt);
  else
    Run128(aRk, aNr, base, aIn, aOut, n, v, aEncrypt);
  const unsigned __int128 next = ((static_cast<unsigned __int128>(hi) << 64) | lo) + n;
  StoreBE64(aCounter, static_cast<uint64_t>(next >> 64));
  StoreBE64(aCounter + 8, static_cast<uint64_t>(next));
  GhashKernelAbsorbed(aHash, static_cast<int64_t>(16 * n));
  return n;
}

}  // namespace vq
