// SHA-1, SHA-256 and SHA-512 compression functions, from FIPS 180-4.
//
// The portable code keeps the working variables in locals the compiler can hold in
// registers, unrolls every round (rotating the variable names instead of moving values),
// and keeps only the last sixteen message words, which is all the schedule needs. The
// state is converted from and to big-endian bytes once per call, not once per block.
#include "vqSHAKernels.h"

#include <cstring>
#include <immintrin.h>

#include "bytes.h"
#include "cpu.h"
#include "rtl.h"

namespace vq {
namespace {

// Zeroes locals held in registers; the asm forces each zero to be materialised.
template <typename T>
inline void ZeroReg(T& v) noexcept {
  v = 0;
  asm volatile("" : "+r"(v));
}
template <typename... T>
inline void WipeRegs(T&... v) noexcept {
  (ZeroReg(v), ...);
}

// The compiler spills working variables to stack slots we cannot name. Each portable
// kernel runs in a frame of its own and, once it returns, this overwrites that region
// (the caller's stack pointer minus N bytes, which includes the red zone).
template <size_t N>
__attribute__((noinline)) void WipeStack() noexcept {
  uint8_t area[N];
  SecureZero(area, N);
}

constexpr uint32_t Rotl32(uint32_t x, int n) noexcept { return (x << n) | (x >> (32 - n)); }
constexpr uint32_t Rotr32(uint32_t x, int n) noexcept { return (x >> n) | (x << (32 - n)); }
constexpr uint64_t Rotr64(uint64_t x, int n) noexcept { return (x >> n) | (x << (64 - n)); }

// ---------------------------------------------------------------------------------------
// SHA-1

// Rounds 16..79 rebuild the word in place: W[t] = ROTL1(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16]).
#define VQ_SHA1_W0(i) (w[i] = LoadBE32(p + 4 * (i)))
#define VQ_SHA1_W(i) \
  (w[(i) & 15] = Rotl32(w[((i) - 3) & 15] ^ w[((i) - 8) & 15] ^ w[((i) - 14) & 15] ^ w[(i) & 15], 1))

#define VQ_SHA1_F1(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define VQ_SHA1_F2(b, c, d) ((b) ^ (c) ^ (d))
// Majority; the two terms have no bit in common, so + works like | and lets lea add.
#define VQ_SHA1_F3(b, c, d) (((b) & (c)) + ((d) & ((b) ^ (c))))

#define VQ_SHA1_R(a, b, c, d, e, F, k, W)                   \
  do {                                                      \
    e += Rotl32(a, 5) + F(b, c, d) + (k) + (W);             \
    b = Rotl32(b, 30);                                      \
  } while (0)

#define VQ_SHA1_5(F, k, WM, i)                                  \
  VQ_SHA1_R(a, b, c, d, e, F, k, WM(i));                        \
  VQ_SHA1_R(e, a, b, c, d, F, k, WM((i) + 1));                  \
  VQ_SHA1_R(d, e, a, b, c, F, k, WM((i) + 2));                  \
  VQ_SHA1_R(c, d, e, a, b, F, k, WM((i) + 3));                  \
  VQ_SHA1_R(b, c, d, e, a, F, k, WM((i) + 4))

}  // namespace

namespace {

__attribute__((noinline)) void SHA1Blocks(uint8_t* aStateBE, const uint8_t* aBlocks, size_t nBlocks) noexcept {
  uint32_t h0 = LoadBE32(aStateBE), h1 = LoadBE32(aStateBE + 4), h2 = LoadBE32(aStateBE + 8),
           h3 = LoadBE32(aStateBE + 12), h4 = LoadBE32(aStateBE + 16);
  uint32_t w[16];
  uint32_t a, b, c, d, e;
  const uint8_t* p = aBlocks;
  for (; nBlocks; --nBlocks, p += 64) {
    a = h0, b = h1, c = h2, d = h3, e = h4;
    constexpr uint32_t k1 = 0x5A827999, k2 = 0x6ED9EBA1, k3 = 0x8F1BBCDC, k4 = 0xCA62C1D6;
    VQ_SHA1_5(VQ_SHA1_F1, k1, VQ_SHA1_W0, 0);
    VQ_SHA1_5(VQ_SHA1_F1, k1, VQ_SHA1_W0, 5);
    VQ_SHA1_5(VQ_SHA1_F1, k1, VQ_SHA1_W0, 10);
    VQ_SHA1_R(a, b, c, d, e, VQ_SHA1_F1, k1, VQ_SHA1_W0(15));
    VQ_SHA1_R(e, a, b, c, d, VQ_SHA1_F1, k1, VQ_SHA1_W(16));
    VQ_SHA1_R(d, e, a, b, c, VQ_SHA1_F1, k1, VQ_SHA1_W(17));
    VQ_SHA1_R(c, d, e, a, b, VQ_SHA1_F1, k1, VQ_SHA1_W(18));
    VQ_SHA1_R(b, c, d, e, a, VQ_SHA1_F1, k1, VQ_SHA1_W(19));
    VQ_SHA1_5(VQ_SHA1_F2, k2, VQ_SHA1_W, 20);
    VQ_SHA1_5(VQ_SHA1_F2, k2, VQ_SHA1_W, 25);
    VQ_SHA1_5(VQ_SHA1_F2, k2, VQ_SHA1_W, 30);
    VQ_SHA1_5(VQ_SHA1_F2, k2, VQ_SHA1_W, 35);
    VQ_SHA1_5(VQ_SHA1_F3, k3, VQ_SHA1_W, 40);
    VQ_SHA1_5(VQ_SHA1_F3, k3, VQ_SHA1_W, 45);
    VQ_SHA1_5(VQ_SHA1_F3, k3, VQ_SHA1_W, 50);
    VQ_SHA1_5(VQ_SHA1_F3, k3, VQ_SHA1_W, 55);
    VQ_SHA1_5(VQ_SHA1_F2, k4, VQ_SHA1_W, 60);
    VQ_SHA1_5(VQ_SHA1_F2, k4, VQ_SHA1_W, 65);
    VQ_SHA1_5(VQ_SHA1_F2, k4, VQ_SHA1_W, 70);
    VQ_SHA1_5(VQ_SHA1_F2, k4, VQ_SHA1_W, 75);
    h0 += a, h1 += b, h2 += c, h3 += d, h4 += e;
  }
  StoreBE32(aStateBE, h0), StoreBE32(aStateBE + 4, h1), StoreBE32(aStateBE + 8, h2);
  StoreBE32(aStateBE + 12, h3), StoreBE32(aStateBE + 16, h4);
  SecureZero(w, sizeof w);
  WipeRegs(a, b, c, d, e, h0, h1, h2, h3, h4);
}

}  // namespace

void SHA1CompressPortable(uint8_t* aStateBE, const uint8_t* aBlocks, size_t nBlocks) noexcept {
  if (nBlocks == 0) return;
  SHA1Blocks(aStateBE, aBlocks, nBlocks);
  WipeStack<512>();
}

// ---------------------------------------------------------------------------------------
// SHA-256

namespace {

alignas(64) constexpr uint32_t kK256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// The sigma functions as nested rotations, ror(ror(x, i) ^ x, j): fewer register copies
// than three independent rotations. The rounds are limited by the integer units, not by
// latency, so this is measurably faster (the independent form lost about 10%).
#define VQ_S256_0(x) Rotr32(Rotr32(Rotr32(x, 9) ^ (x), 11) ^ (x), 2)
#define VQ_S256_1(x) Rotr32(Rotr32(Rotr32(x, 14) ^ (x), 5) ^ (x), 6)
#define VQ_s256_0(x) (Rotr32(Rotr32(x, 11) ^ (x), 7) ^ ((x) >> 3))
#define VQ_s256_1(x) (Rotr32(Rotr32(x, 2) ^ (x), 17) ^ ((x) >> 10))

#define VQ_SHA256_W0(i) (w[i] = LoadBE32(p + 4 * (i)))
#define VQ_SHA256_W(i)                                                           \
  (w[(i) & 15] += VQ_s256_1(w[((i) - 2) & 15]) + w[((i) - 7) & 15] + \
                  VQ_s256_0(w[((i) - 15) & 15]))

// Maj(a,b,c) = b ^ ((a ^ b) & (b ^ c)), and this round's a ^ b is the next round's b ^ c.
#define VQ_SHA256_R(a, b, c, d, e, f, g, h, i, WM)                              \
  do {                                                                          \
    uint32_t t1 = h + VQ_S256_1(e) + ((g) ^ ((e) & ((f) ^ (g)))) + kK256[i] + WM(i); \
    uint32_t ab = (a) ^ (b);                                                    \
    d += t1;                                                                    \
    h = t1 + VQ_S256_0(a) + ((b) ^ (ab & bc));                                  \
    bc = ab;                                                                    \
  } while (0)

#define VQ_SHA256_8(i, WM)                                \
  VQ_SHA256_R(a, b, c, d, e, f, g, h, (i) + 0, WM);       \
  VQ_SHA256_R(h, a, b, c, d, e, f, g, (i) + 1, WM);       \
  VQ_SHA256_R(g, h, a, b, c, d, e, f, (i) + 2, WM);       \
  VQ_SHA256_R(f, g, h, a, b, c, d, e, (i) + 3, WM);       \
  VQ_SHA256_R(e, f, g, h, a, b, c, d, (i) + 4, WM);       \
  VQ_SHA256_R(d, e, f, g, h, a, b, c, (i) + 5, WM);       \
  VQ_SHA256_R(c, d, e, f, g, h, a, b, (i) + 6, WM);       \
  VQ_SHA256_R(b, c, d, e, f, g, h, a, (i) + 7, WM)

}  // namespace

namespace {

__attribute__((noinline)) void SHA256Blocks(uint8_t* aStateBE, const uint8_t* aBlocks, size_t nBlocks) noexcept {
  uint32_t s[8];
  for (int i = 0; i < 8; ++i) s[i] = LoadBE32(aStateBE + 4 * i);
  uint32_t w[16];
  uint32_t a, b, c, d, e, f, g, h, bc;
  const uint8_t* p = aBlocks;
  for (; nBlocks; --nBlocks, p += 64) {
    a = s[0], b = s[1], c = s[2], d = s[3], e = s[4], f = s[5], g = s[6], h = s[7];
    bc = b ^ c;
    VQ_SHA256_8(0, VQ_SHA256_W0);
    VQ_SHA256_8(8, VQ_SHA256_W0);
    VQ_SHA256_8(16, VQ_SHA256_W);
    VQ_SHA256_8(24, VQ_SHA256_W);
    VQ_SHA256_8(32, VQ_SHA256_W);
    VQ_SHA256_8(40, VQ_SHA256_W);
    VQ_SHA256_8(48, VQ_SHA256_W);
    VQ_SHA256_8(56, VQ_SHA256_W);
    s[0] += a, s[1] += b, s[2] += c, s[3] += d, s[4] += e, s[5] += f, s[6] += g, s[7] += h;
  }
  for (int i = 0; i < 8; ++i) StoreBE32(aStateBE + 4 * i, s[i]);
  SecureZero(w, sizeof w);
  SecureZero(s, sizeof s);
  WipeRegs(a, b, c, d, e, f, g, h, bc);
}

}  // namespace

void SHA256CompressPortable(uint8_t* aStateBE, const uint8_t* aBlocks, size_t nBlocks) noexcept {
  if (nBlocks == 0) return;
  SHA256Blocks(aStateBE, aBlocks, nBlocks);
  WipeStack<512>();
}

// ---------------------------------------------------------------------------------------
// SHA-512

namespace {

alignas(64) constexpr uint64_t kK512[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
    0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
    0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
    0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
    0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
    0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
    0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
    0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
    0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
    0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
    0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
    0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
    0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};

struct tK512Lanes {
  alignas(64) uint64_t v[160];
};
constexpr tK512Lanes MakeK512Lanes() {
  tK512Lanes t{};
  for (int j = 0; j < 40; ++j) {
    t.v[4 * j] = t.v[4 * j + 2] = kK512[2 * j];
    t.v[4 * j + 1] = t.v[4 * j + 3] = kK512[2 * j + 1];
  }
  return t;
}
constexpr tK512Lanes kK512Lanes = MakeK512Lanes();

#define VQ_S512_0(x) Rotr64(Rotr64(Rotr64(x, 5) ^ (x), 6) ^ (x), 28)
#define VQ_S512_1(x) Rotr64(Rotr64(Rotr64(x, 23) ^ (x), 4) ^ (x), 14)
#define VQ_s512_0(x) (Rotr64(Rotr64(x, 7) ^ (x), 1) ^ ((x) >> 7))
#define VQ_s512_1(x) (Rotr64(Rotr64(x, 42) ^ (x), 19) ^ ((x) >> 6))

#define VQ_SHA512_W0(i) (w[i] = LoadBE64(p + 8 * (i)))
#define VQ_SHA512_W(i)                                                           \
  (w[(i) & 15] += VQ_s512_1(w[((i) - 2) & 15]) + w[((i) - 7) & 15] + \
                  VQ_s512_0(w[((i) - 15) & 15]))

#define VQ_SHA512_R(a, b, c, d, e, f, g, h, i, WM)                              \
  do {                                                                          \
    uint64_t t1 = h + VQ_S512_1(e) + ((g) ^ ((e) & ((f) ^ (g)))) + kK512[i] + WM(i); \
    uint64_t ab = (a) ^ (b);                                                    \
    d += t1;                                                                    \
    h = t1 + VQ_S512_0(a) + ((b) ^ (ab & bc));                                  \
    bc = ab;                                                                    \
  } while (0)

#define VQ_SHA512_8(i, WM)                                \
  VQ_SHA512_R(a, b, c, d, e, f, g, h, (i) + 0, WM);       \
  VQ_SHA512_R(h, a, b, c, d, e, f, g, (i) + 1, WM);       \
  VQ_SHA512_R(g, h, a, b, c, d, e, f, (i) + 2, WM);       \
  VQ_SHA512_R(f, g, h, a, b, c, d, e, (i) + 3, WM);       \
  VQ_SHA512_R(e, f, g, h, a, b, c, d, (i) + 4, WM);       \
  VQ_SHA512_R(d, e, f, g, h, a, b, c, (i) + 5, WM);       \
  VQ_SHA512_R(c, d, e, f, g, h, a, b, (i) + 6, WM);       \
  VQ_SHA512_R(b, c, d, e, f, g, h, a, (i) + 7, WM)

}  // namespace

namespace {

__attribute__((noinline)) void SHA512Blocks(uint8_t* aStateBE, const uint8_t* aBlocks, size_t nBlocks) noexcept {
  uint64_t s[8];
  for (int i = 0; i < 8; ++i) s[i] = LoadBE64(aStateBE + 8 * i);
  uint64_t w[16];
  uint64_t a, b, c, d, e, f, g, h, bc;
  const uint8_t* p = aBlocks;
  for (; nBlocks; --nBlocks, p += 128) {
    a = s[0], b = s[1], c = s[2], d = s[3], e = s[4], f = s[5], g = s[6], h = s[7];
    bc = b ^ c;
    VQ_SHA512_8(0, VQ_SHA512_W0);
    VQ_SHA512_8(8, VQ_SHA512_W0);
    VQ_SHA512_8(16, VQ_SHA512_W);
    VQ_SHA512_8(24, VQ_SHA512_W);
    VQ_SHA512_8(32, VQ_SHA512_W);
    VQ_SHA512_8(40, VQ_SHA512_W);
    VQ_SHA512_8(48, VQ_SHA512_W);
    VQ_SHA512_8(56, VQ_SHA512_W);
    VQ_SHA512_8(64, VQ_SHA512_W);
    VQ_SHA512_8(72, VQ_SHA512_W);
    s[0] += a, s[1] += b, s[2] += c, s[3] += d, s[4] += e, s[5] += f, s[6] += g, s[7] += h;
  }
  for (int i = 0; i < 8; ++i) StoreBE64(aStateBE + 8 * i, s[i]);
  SecureZero(w, sizeof w);
  SecureZero(s, sizeof s);
  WipeRegs(a, b, c, d, e, f, g, h, bc);
}

}  // namespace

void SHA512CompressPortable(uint8_t* aStateBE, const uint8_t* aBlocks, size_t nBlocks) noexcept {
  if (nBlocks == 0) return;
  SHA512Blocks(aStateBE, aBlocks, nBlocks);
  WipeStack<768>();
}

// ---------------------------------------------------------------------------------------
// SHA extensions

#define VQ_SHANI __attribute__((target("sha,sse4.1,ssse3")))

namespace {

VQ_SHANI inline void WipeXmm(__m128i& v) noexcept {
  v = _mm_setzero_si128();
  asm volatile("" : "+x"(v));
}

}  // namespace

// SHA1RNDS4 keeps A..D in one register (A in the top lane) and takes four message words
// with E added to the first; SHA1NEXTE derives that E from A four rounds back.
VQ_SHANI void SHA1CompressSHANI(uint8_t* aStateBE, const uint8_t* aBlocks, size_t nBlocks) noexcept {
  if (nBlocks == 0) return;
  // Reversing all 16 bytes swaps each big-endian word and puts the first one on top.
  const __m128i rev = _mm_set_epi64x(0x0001020304050607, 0x08090a0b0c0d0e0f);
  __m128i abcd = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(aStateBE)), rev);
  __m128i e0 = _mm_set_epi32(static_cast<int>(LoadBE32(aStateBE + 16)), 0, 0, 0);
  __m128i e1, m0, m1, m2, m3, abcdSave, eSave;
  const uint8_t* p = aBlocks;

// Quad q: E from the register X (q = 0: E plus W; else A of quad q-1's start),
// and Y keeps this quad's starting A..D for the next one.
#define VQ_SHA1NI_E0(X, M) X = _mm_add_epi32(X, M)
#define VQ_SHA1NI_EN(X, M) X = _mm_sha1nexte_epu32(X, M)
#define VQ_SHA1NI_Q(EF, X, Y, M, fn) \
  EF(X, M);                          \
  Y = abcd;                          \
  abcd = _mm_sha1rnds4_epu32(abcd, X, fn)
// The next four words into the oldest slot: M0 = W[t-16..], M1 = W[t-12..], M2 = W[t-8..], M3 = W[t-4..].
#define VQ_SHA1NI_W(M0, M1, M2, M3) \
  M0 = _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(M0, M1), M2), M3)

  for (; nBlocks; --nBlocks, p += 64) {
    abcdSave = abcd;
    eSave = e0;
    m0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), rev);
    m1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), rev);
    m2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), rev);
    m3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)), rev);
    VQ_SHA1NI_Q(VQ_SHA1NI_E0, e0, e1, m0, 0);
    VQ_SHA1NI_Q(VQ_SHA1NI_EN, e1, e0, m1, 0);
    VQ_SHA1NI_Q(VQ_SHA1NI_EN, e0, e1, m2, 0);
    VQ_SHA1NI_Q(VQ_SHA1NI_EN, e1, e0, m3, 0);
    VQ_SHA1NI_W(m0, m1, m2, m3);
    VQ_SHA1NI_Q(VQ_SHA1NI_EN, e0, e1, m0, 0);  // rounds 16..19
    VQ_SHA1NI_W(m1, m2, m3, m0);
    VQ_SHA1NI_Q(VQ_SHA1NI_EN, e1, e0, m1, 1);
    VQ_SHA1NI_W(m2, m3, m0, m1);
    VQ_SHA1NI_Q(VQ_SHA1NI_EN, e0, e1, m2, 1);
    VQ_SHA1NI_W(m3, m0, m1, m2);
    VQ_SHA1NI_Q(VQ_SHA1NI_EN, e1, e0, m3, 1);
    VQ_SHA1NI_W(m0, m1, m2, m3);
    VQ_SHA1NI_Q(VQ_SHA1NI_EN, e0, e1, m0, 1);
    VQ_SHA1NI_W(m1, m2, m3, m0);
    VQ_SHA1NI_Q(VQ_SHA1NI_EN, e1, e0, m1, 1);  // rounds 36..39
    VQ_SHA1NI_W(m2, m3, m0, m1);
    VQ_SHA1NI_Q(VQ_SHA1NI_EN, e0, e1, m2, 2);
    VQ_SHA1NI_W(m3, m0, m1, m2);
    VQ_SHA1NI_Q(VQ_SHA1NI_EN, e1, e0, m3, 2);
    VQ_SHA1NI_W(m0, m1, m2, m3);
    VQ_SHA1NI_Q(VQ_SHA1NI_EN, e0, e1, m0, 2);
    VQ_SHA1NI_W(m1, m2, m3, m0);
    VQ_SHA1NI_Q(VQ_SHA1NI_EN, e1, e0, m1, 2);
    VQ_SHA1NI_W(m2, m3, m0, m1);
    VQ_SHA1NI_Q(VQ_SHA1NI_EN, e0, e1, m2, 2);  // rounds 56..59
    VQ_SHA1NI_W(m3, m0, m1, m2);
    VQ_SHA1NI_Q(VQ_SHA1NI_EN, e1, e0, m3, 3);
    VQ_SHA1NI_W(m0, m1, m2, m3);
    VQ_SHA1NI_Q(VQ_SHA1NI_EN, e0, e1, m0, 3);
    VQ_SHA1NI_W(m1, m2, m3, m0);
    VQ_SHA1NI_Q(VQ_SHA1NI_EN, e1, e0, m1, 3);
    VQ_SHA1NI_W(m2, m3, m0, m1);
    VQ_SHA1NI_Q(VQ_SHA1NI_EN, e0, e1, m2, 3);
    VQ_SHA1NI_W(m3, m0, m1, m2);
    VQ_SHA1NI_Q(VQ_SHA1NI_EN, e1, e0, m3, 3);  // rounds 76..79
    // e0 holds A..D from the start of the last quad: its A rotated is the final E.
    e0 = _mm_sha1nexte_epu32(e0, eSave);
    abcd = _mm_add_epi32(abcd, abcdSave);
  }
#undef VQ_SHA1NI_E0
#undef VQ_SHA1NI_EN
#undef VQ_SHA1NI_Q
#undef VQ_SHA1NI_W

  _mm_storeu_si128(reinterpret_cast<__m128i*>(aStateBE), _mm_shuffle_epi8(abcd, rev));
  StoreBE32(aStateBE + 16, static_cast<uint32_t>(_mm_extract_epi32(e0, 3)));
  WipeXmm(abcd), WipeXmm(e0), WipeXmm(e1), WipeXmm(abcdSave), WipeXmm(eSave);
  WipeXmm(m0), WipeXmm(m1), WipeXmm(m2), WipeXmm(m3);
}

// SHA256RNDS2 works on the state split as {A,B,E,F} and {C,D,G,H} (A, C in the top
// lanes) and takes W+K for two rounds from the low lanes of its third operand.
VQ_SHANI void SHA256CompressSHANI(uint8_t* aStateBE, const uint8_t* aBlocks, size_t nBlocks) noexcept {
  if (nBlocks == 0) return;
  const __m128i bswap = _mm_set_epi64x(0x0c0d0e0f08090a0b, 0x0405060700010203);
  __m128i v0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(aStateBE)), bswap);
  __m128i v1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(aStateBE + 16)), bswap);
  // v0 = [a b c d], v1 = [e f g h] (lane 0 first) -> abef = [f e b a], cdgh = [h g d c].
  v0 = _mm_shuffle_epi32(v0, 0xB1);  // [b a d c]
  v1 = _mm_shuffle_epi32(v1, 0x1B);  // [h g f e]
  __m128i abef = _mm_alignr_epi8(v0, v1, 8);
  __m128i cdgh = _mm_blend_epi16(v1, v0, 0xF0);
  __m128i m0, m1, m2, m3, wk, abefSave, cdghSave;
  const uint8_t* p = aBlocks;
  const __m128i* k = reinterpret_cast<const __m128i*>(kK256);

#define VQ_SHA256NI_Q(M, j)                              \
  wk = _mm_add_epi32(M, _mm_load_si128(k + (j)));        \
  cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);          \
  wk = _mm_shuffle_epi32(wk, 0x0E);                      \
  abef = _mm_sha256rnds2_epu32(abef, cdgh, wk)
// Next four words into the oldest slot from W[t-16..] (M0) to W[t-4..] (M3); the
// W[t-7] term is the middle of M2:M3.
#define VQ_SHA256NI_W(M0, M1, M2, M3)                                                     \
  M0 = _mm_sha256msg2_epu32(                                                              \
      _mm_add_epi32(_mm_sha256msg1_epu32(M0, M1), _mm_alignr_epi8(M3, M2, 4)), M3)

  for (; nBlocks; --nBlocks, p += 64) {
    abefSave = abef;
    cdghSave = cdgh;
    m0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), bswap);
    m1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), bswap);
    m2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), bswap);
    m3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)), bswap);
    VQ_SHA256NI_Q(m0, 0);
    VQ_SHA256NI_Q(m1, 1);
    VQ_SHA256NI_Q(m2, 2);
    VQ_SHA256NI_Q(m3, 3);
    VQ_SHA256NI_W(m0, m1, m2, m3);
    VQ_SHA256NI_Q(m0, 4);
    VQ_SHA256NI_W(m1, m2, m3, m0);
    VQ_SHA256NI_Q(m1, 5);
    VQ_SHA256NI_W(m2, m3, m0, m1);
    VQ_SHA256NI_Q(m2, 6);
    VQ_SHA256NI_W(m3, m0, m1, m2);
    VQ_SHA256NI_Q(m3, 7);
    VQ_SHA256NI_W(m0, m1, m2, m3);
    VQ_SHA256NI_Q(m0, 8);
    VQ_SHA256NI_W(m1, m2, m3, m0);
    VQ_SHA256NI_Q(m1, 9);
    VQ_SHA256NI_W(m2, m3, m0, m1);
    VQ_SHA256NI_Q(m2, 10);
    VQ_SHA256NI_W(m3, m0, m1, m2);
    VQ_SHA256NI_Q(m3, 11);
    VQ_SHA256NI_W(m0, m1, m2, m3);
    VQ_SHA256NI_Q(m0, 12);
    VQ_SHA256NI_W(m1, m2, m3, m0);
    VQ_SHA256NI_Q(m1, 13);
    VQ_SHA256NI_W(m2, m3, m0, m1);
    VQ_SHA256NI_Q(m2, 14);
    VQ_SHA256NI_W(m3, m0, m1, m2);
    VQ_SHA256NI_Q(m3, 15);
    abef = _mm_add_epi32(abef, abefSave);
    cdgh = _mm_add_epi32(cdgh, cdghSave);
  }
#undef VQ_SHA256NI_Q
#undef VQ_SHA256NI_W

  // Back to [a b c d], [e f g h] and big-endian bytes.
  v0 = _mm_shuffle_epi32(abef, 0x1B);  // [a b e f]
  v1 = _mm_shuffle_epi32(cdgh, 0xB1);  // [g h c d]
  _mm_storeu_si128(reinterpret_cast<__m128i*>(aStateBE),
                   _mm_shuffle_epi8(_mm_blend_epi16(v0, v1, 0xF0), bswap));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(aStateBE + 16),
                   _mm_shuffle_epi8(_mm_alignr_epi8(v1, v0, 8), bswap));
  WipeXmm(v0), WipeXmm(v1), WipeXmm(abef), WipeXmm(cdgh), WipeXmm(abefSave), WipeXmm(cdghSave);
  WipeXmm(m0), WipeXmm(m1), WipeXmm(m2), WipeXmm(m3), WipeXmm(wk);
}

// ---------------------------------------------------------------------------------------
// Dispatch

bool SHAKernelHasSHANI() noexcept {
  const tCpuFeatures& f = CpuFeatures();
  return f.SHA && f.SSE41 && f.SSSE3;
}

tSHAKernel SHA1Kernel() noexcept { return SHAKernelHasSHANI() ? tSHAKernel::SHANI : tSHAKernel::Portable; }
tSHAKernel SHA256Kernel() noexcept { return SHAKernelHasSHANI() ? tSHAKernel::SHANI : tSHAKernel::Portable; }
bool SHAKernelHasAVX2() noexcept { return CpuFeatures().AVX2 && CpuFeatures().BMI2; }
bool SHAKernelHasAVX512() noexcept { return SHAKernelHasAVX2() && CpuFeatures().AVX512VL; }

tSHAKernel SHA512Kernel() noexcept {
  if (SHAKernelHasAVX512()) return tSHAKernel::AVX512;
  return SHAKernelHasAVX2() ? tSHAKernel::AVX2 : tSHAKernel::Portable;
}

const uint64_t* SHA512RoundConstantLanes() noexcept { return kK512Lanes.v; }

void SHA1Compress(uint8_t* aStateBE, const uint8_t* aBlocks, size_t nBlocks) noexcept {
  if (SHA1Kernel() == tSHAKernel::SHANI)
    SHA1CompressSHANI(aStateBE, aBlocks, nBlocks);
  else
    SHA1CompressPortable(aStateBE, aBlocks, nBlocks);
}

void SHA256Compress(uint8_t* aStateBE, const uint8_t* aBlocks, size_t nBlocks) noexcept {
  if (SHA256Kernel() == tSHAKernel::SHANI)
    SHA256CompressSHANI(aStateBE, aBlocks, nBlocks);
  else
    SHA256CompressPortable(aStateBE, aBlocks, nBlocks);
}

void SHA512Compress(uint8_t* aStateBE, const uint8_t* aBlocks, size_t nBlocks) noexcept {
  switch (SHA512Kernel()) {
    case tSHAKernel::AVX512: SHA512CompressAVX512(aStateBE, aBlocks, nBlocks); break;
    case tSHAKernel::AVX2: SHA512CompressAVX2(aStateBE, aBlocks, nBlocks); break;
    default: SHA512CompressPortable(aStateBE, aBlocks, nBlocks); break;
  }
}

}  // namespace vq
