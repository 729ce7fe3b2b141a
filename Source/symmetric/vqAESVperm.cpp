// AES without AES instructions and without tables indexed by secret data: the S-box by
// 16-entry lookups with SSSE3's byte shuffle, whose time does not depend on the index.
//
// The inversion in GF(2^8) runs over GF(16): a byte x is written x = i + k.b', with i and
// k in the subfield (the high and low nibble of the state byte) and b' = b^16 for a b of
// trace 1, so that {b, b'} is a normal basis with b.b' = v in GF(16). With j = i + k and
// a = 1/v, io = 1 / (1/i + a/k) + j and jo = 1 / (1/j + a/k) + i are such that
// 1/x = g1 / io + g2 / jo for two constants g1, g2, every step a nibble lookup. A zero
// divisor looks up 0x80, which the shuffle turns into a zero at the next lookup, and that
// is the right answer in every case (x = 0 included). The tables that read io and jo give
// the S-box output directly, times 1 and 2 for MixColumns on the way in, so the state
// stays in the nibble basis between rounds; the round keys are moved into it once per
// call, with the S-box's constant folded in (MixColumns leaves a constant column alone).
// Decryption works the same way with the inverse affine map folded into the input and
// the keys, and InvMixColumns from four output tables in Horner form. The tables were
// derived from these definitions and the results are checked against FIPS-197.
#include <immintrin.h>

#include <cstring>

#include "vqAESKernels.h"

namespace vq {
namespace {

#define VQ_SSSE3 __attribute__((target("ssse3")))

enum { kInv, kInvA, kIptLo, kIptHi, kSb1U, kSb1T, kSb2U, kSb2T, kSboU, kSboT, kDiptLo, kDiptHi, kDsbEU, kDsbET, kDsbBU, kDsbBT, kDsbDU, kDsbDT, kDsb9U, kDsb9T, kDsboU, kDsboT, kTables };
alignas(16) constexpr uint8_t kT[kTables][16] = {
    {0x80, 0x01, 0x09, 0x0e, 0x0d, 0x0b, 0x07, 0x06, 0x0f, 0x02, 0x0c, 0x05, 0x0a, 0x04, 0x03, 0x08},  // Inv
    {0x80, 0x02, 0x01, 0x0f, 0x09, 0x05, 0x0e, 0x0c, 0x0d, 0x04, 0x0b, 0x0a, 0x07, 0x08, 0x06, 0x03},  // InvA
    {0x00, 0x10, 0xd4, 0xc4, 0x63, 0x73, 0xb7, 0xa7, 0xe3, 0xf3, 0x37, 0x27, 0x80, 0x90, 0x54, 0x44},  // IptLo
    {0x00, 0xc5, 0x9e, 0x5b, 0x05, 0xc0, 0x9b, 0x5e, 0xab, 0x6e, 0x35, 0xf0, 0xae, 0x6b, 0x30, 0xf5},  // IptHi
    {0x00, 0x22, 0xdb, 0x8b, 0x2a, 0x58, 0x50, 0x72, 0xa9, 0x83, 0x08, 0xd3, 0x7a, 0xf1, 0xa1, 0xf9},  // Sb1U
    {0x00, 0xa3, 0x92, 0xf4, 0x47, 0x82, 0x66, 0xc5, 0x57, 0x10, 0xe4, 0x76, 0x21, 0xd5, 0xb3, 0x31},  // Sb1T
    {0x00, 0xd9, 0xbd, 0x7a, 0xed, 0xf3, 0xc7, 0x1e, 0xa3, 0x4e, 0x34, 0x89, 0x2a, 0x50, 0x97, 0x64},  // Sb2U
    {0x00, 0xd6, 0xb3, 0xfb, 0xf9, 0x67, 0x48, 0x9e, 0x2d, 0xd4, 0x2f, 0x9c, 0xb1, 0x4a, 0x02, 0x65},  // Sb2T
    {0x00, 0x4b, 0x3c, 0x61, 0x9f, 0x89, 0x5d, 0x16, 0x2a, 0xb5, 0xd4, 0xe8, 0xc2, 0xa3, 0xfe, 0x77},  // SboU
    {0x00, 0x54, 0xa7, 0xe3, 0xb6, 0xa6, 0x44, 0x10, 0xb7, 0x01, 0xe2, 0x45, 0xf2, 0x11, 0x55, 0xf3},  // SboT
    {0x73, 0x41, 0x7e, 0x4c, 0x1e, 0x2c, 0x13, 0x21, 0x67, 0x55, 0x6a, 0x58, 0x0a, 0x38, 0x07, 0x35},  // DiptLo
    {0x00, 0x56, 0xf6, 0xa0, 0xba, 0xec, 0x4c, 0x1a, 0xed, 0xbb, 0x1b, 0x4d, 0x57, 0x01, 0xa1, 0xf7},  // DiptHi
    {0x00, 0x20, 0xb2, 0x5d, 0x9e, 0x51, 0xef, 0xcf, 0x7d, 0xe3, 0xbe, 0x0c, 0x71, 0x2c, 0xc3, 0x92},  // DsbEU
    {0x00, 0x54, 0x68, 0x2a, 0x1b, 0x0d, 0x42, 0x16, 0x7e, 0x65, 0x4f, 0x27, 0x59, 0x73, 0x31, 0x3c},  // DsbET
    {0x00, 0x0c, 0x51, 0xc3, 0xbe, 0x20, 0x92, 0x9e, 0xcf, 0x71, 0xb2, 0xe3, 0x2c, 0xef, 0x7d, 0x5d},  // DsbBU
    {0x00, 0x27, 0x0d, 0x31, 0x4f, 0x54, 0x3c, 0x1b, 0x16, 0x59, 0x68, 0x65, 0x73, 0x42, 0x7e, 0x2a},  // DsbBT
    {0x00, 0xdb, 0x9b, 0x52, 0xab, 0xb9, 0xc9, 0x12, 0x89, 0x22, 0x70, 0xeb, 0x62, 0x30, 0xf9, 0x40},  // DsbDU
    {0x00, 0x90, 0x45, 0x66, 0xe6, 0x55, 0x23, 0xb3, 0xf6, 0x10, 0x76, 0x33, 0xc5, 0xa3, 0x80, 0xd5},  // DsbDT
    {0x00, 0xd5, 0xa3, 0x45, 0x10, 0x23, 0xe6, 0x33, 0x90, 0x80, 0xc5, 0x66, 0xf6, 0xb3, 0x55, 0x76},  // Dsb9U
    {0x00, 0xf3, 0xb0, 0x8b, 0xf7, 0x3f, 0x3b, 0xc8, 0x78, 0x8f, 0x04, 0xb4, 0xcc, 0x47, 0x7c, 0x43},  // Dsb9T
    {0x00, 0x1e, 0x96, 0x91, 0x24, 0x3d, 0x07, 0x19, 0x8f, 0xab, 0x3a, 0xac, 0x23, 0xb2, 0xb5, 0x88},  // DsboU
    {0x00, 0x1f, 0x9b, 0x20, 0x75, 0xd1, 0xbb, 0xa4, 0x3f, 0x4a, 0x6a, 0xf1, 0xce, 0xee, 0x55, 0x84},  // DsboT
};
alignas(16) constexpr uint8_t kShiftRows[16] = {0, 5, 10, 15, 4, 9, 14, 3, 8, 13, 2, 7, 12, 1, 6, 11};
alignas(16) constexpr uint8_t kInvShiftRows[16] = {0, 13, 10, 7, 4, 1, 14, 11, 8, 5, 2, 15, 12, 9, 6, 3};
// Within each column, row r takes row r + 1 (r + 2, r + 3).
alignas(16) constexpr uint8_t kRot1[16] = {1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12};
alignas(16) constexpr uint8_t kRot2[16] = {2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13};
alignas(16) constexpr uint8_t kRot3[16] = {3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14};
// Encryption keeps the state unshifted: the state entering round r + 1 is SR^-r of the
// standard one, so ShiftRows disappears into the MixColumns rotations, which become
// SR^-r . rot . SR^r (period 4), into the round keys (SR^-r each) and into one shift by
// SR^nr at the end. Index arrays compose as (P . Q)[i] = Q[P[i]].
struct tPerm {
  uint8_t v[16];
};
constexpr tPerm Compose(const uint8_t* aP, const uint8_t* aQ) {
  tPerm r{};
  for (int i = 0; i < 16; ++i) r.v[i] = aQ[aP[i]];
  return r;
}
constexpr tPerm SRPower(int aN) {
  tPerm r{};
  for (int i = 0; i < 16; ++i) r.v[i] = static_cast<uint8_t>(i);
  for (int n = 0; n < aN; ++n) r = Compose(kShiftRows, r.v);
  return r;
}
constexpr tPerm Conjugate(const uint8_t* aRot, int aR) {
  const tPerm fwd = SRPower(aR), back = SRPower((4 - aR) & 3);
  const tPerm t = Compose(aRot, fwd.v);
  return Compose(back.v, t.v);
}
alignas(16) constexpr tPerm kSRPow[4] = {SRPower(0), SRPower(1), SRPower(2), SRPower(3)};
alignas(16) constexpr tPerm kMcRot1[4] = {Conjugate(kRot1, 0), Conjugate(kRot1, 1), Conjugate(kRot1, 2),
                                          Conjugate(kRot1, 3)};
alignas(16) constexpr tPerm kMcRot3[4] = {Conjugate(kRot3, 0), Conjugate(kRot3, 1), Conjugate(kRot3, 2),
                                          Conjugate(kRot3, 3)};
// Decryption hands each round its input already inverse shifted, the shifts riding on
// the InvMixColumns rotations (InvShiftRows after rot1, rot2 and rot3); its round keys
// are shifted to match.
alignas(16) constexpr uint8_t kInvShiftRot1[16] = {1, 14, 11, 4, 5, 2, 15, 8, 9, 6, 3, 12, 13, 10, 7, 0};
alignas(16) constexpr uint8_t kInvShiftRot2[16] = {2, 15, 8, 5, 6, 3, 12, 9, 10, 7, 0, 13, 14, 11, 4, 1};
alignas(16) constexpr uint8_t kInvShiftRot3[16] = {3, 12, 9, 6, 7, 0, 13, 10, 11, 4, 1, 14, 15, 8, 5, 2};
// The last round's output tables followed by the input map: CBC encryption turns a
// block's S-box output straight into the next block's input basis (the map is linear, so
// the plaintext and keys that join there are mapped on their own, beside the chain).
struct tTable {
  uint8_t v[16];
};
constexpr tTable IptOf(const uint8_t* aT) {
  tTable r{};
  for (int i = 0; i < 16; ++i) r.v[i] = kT[kIptLo][aT[i] & 15] ^ kT[kIptHi][aT[i] >> 4];
  return r;
}
alignas(16) constexpr tTable kSboIpt[2] = {IptOf(kT[kSboU]), IptOf(kT[kSboT])};
// The S-box output times 3, for the serial chain's MixColumns.
constexpr tTable Sum(const uint8_t* aA, const uint8_t* aB) {
  tTable r{};
  for (int i = 0; i < 16; ++i) r.v[i] = aA[i] ^ aB[i];
  return r;
}
alignas(16) constexpr tTable kSb3[2] = {Sum(kT[kSb1U], kT[kSb2U]), Sum(kT[kSb1T], kT[kSb2T])};
alignas(16) constexpr tPerm kMcRot2[4] = {Conjugate(kRot2, 0), Conjugate(kRot2, 1), Conjugate(kRot2, 2),
                                          Conjugate(kRot2, 3)};
constexpr uint8_t kAffineConst = 0x63;        // the S-box's constant
constexpr uint8_t kAffineConstNibbles = 0x5f;  // the same in the nibble basis

#define VQ_SSSE3_INLINE __attribute__((target("ssse3"), always_inline)) inline

VQ_SSSE3_INLINE __m128i V(const uint8_t* p) noexcept { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
VQ_SSSE3_INLINE __m128i Lookup(int aTable, __m128i aIdx) noexcept { return _mm_shuffle_epi8(V(kT[aTable]), aIdx); }
VQ_SSSE3 inline __m128i LoadB(const uint8_t* p) noexcept { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
VQ_SSSE3 inline void StoreB(uint8_t* p, __m128i v) noexcept { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// A bytewise GF(2)-linear map from its images of the low and of the high nibbles.
VQ_SSSE3_INLINE __m128i Transform(__m128i x, int aLo, int aHi) noexcept {
  const __m128i m = _mm_set1_epi8(0x0f);
  return _mm_xor_si128(Lookup(aLo, _mm_and_si128(x, m)), Lookup(aHi, _mm_and_si128(_mm_srli_epi16(x, 4), m)));
}

// The inversion: io and jo from the state in the nibble basis.
VQ_SSSE3_INLINE void Invert(__m128i y, __m128i& io, __m128i& jo) noexcept {
  const __m128i m = _mm_set1_epi8(0x0f);
  // The high nibble by and-not then shift: y itself is never copied on the way.
  const __m128i i = _mm_srli_epi16(_mm_andnot_si128(m, y), 4), k = _mm_and_si128(y, m);
  const __m128i ak = Lookup(kInvA, k), j = _mm_xor_si128(i, k);
  const __m128i iak = _mm_xor_si128(Lookup(kInv, i), ak), jak = _mm_xor_si128(Lookup(kInv, j), ak);
  io = _mm_xor_si128(Lookup(kInv, iak), j);
  jo = _mm_xor_si128(Lookup(kInv, jak), i);
}
VQ_SSSE3_INLINE __m128i Out(int aU, __m128i io, __m128i jo) noexcept {
  return _mm_xor_si128(Lookup(aU, io), Lookup(aU + 1, jo));
}

// Round keys in the form the rounds add them.
struct tKeys {
  __m128i k[15];
  int nr;
};

VQ_SSSE3 inline void EncKeys(const uint32_t* aRk, int aNr, tKeys& aK) noexcept {
  const auto* rk = reinterpret_cast<const uint8_t*>(aRk);
  aK.nr = aNr;
  aK.k[0] = LoadB(rk);
  const __m128i c = _mm_set1_epi8(static_cast<char>(kAffineConstNibbles));
  for (int r = 1; r < aNr; ++r)
    aK.k[r] = _mm_shuffle_epi8(_mm_xor_si128(Transform(LoadB(rk + 16 * r), kIptLo, kIptHi), c),
                               V(kSRPow[(4 - (r & 3)) & 3].v));
  aK.k[aNr] = _mm_xor_si128(LoadB(rk + 16 * aNr), _mm_set1_epi8(static_cast<char>(kAffineConst)));
}

VQ_SSSE3 inline void DecKeys(const uint32_t* aDrk, int aNr, tKeys& aK) noexcept {
  const auto* rk = reinterpret_cast<const uint8_t*>(aDrk);
  aK.nr = aNr;
  aK.k[0] = LoadB(rk);
  // The input map of decryption carries the inverse affine constant already.
  const __m128i isr = V(kInvShiftRows);
  for (int r = 1; r < aNr; ++r) aK.k[r] = _mm_shuffle_epi8(Transform(LoadB(rk + 16 * r), kDiptLo, kDiptHi), isr);
  aK.k[aNr] = LoadB(rk + 16 * aNr);
}

VQ_SSSE3 inline void Wipe(tKeys& aK) noexcept {
  std::memset(&aK, 0, sizeof aK);
  asm volatile("" : : "r"(&aK) : "memory");
}

// Rounds 1 .. nr - 1 on states in the nibble basis.
template <int N>
VQ_SSSE3_INLINE void MiddleRounds(const tKeys& aK, __m128i* b) noexcept {
  const int nr = aK.nr;
  for (int r = 1; r < nr; ++r) {
    const __m128i k = aK.k[r], rot1 = V(kMcRot1[r & 3].v), rot3 = V(kMcRot3[r & 3].v);
#pragma GCC unroll 4
    for (int j = 0; j < N; ++j) {
      __m128i io, jo;
      Invert(b[j], io, jo);
      const __m128i s1 = Out(kSb1U, io, jo), s2 = Out(kSb2U, io, jo);
      // MixColumns 2.s[r] + 3.s[r+1] + s[r+2] + s[r+3] is t + rot1(t) + rot3(s) with
      // t = 2.s + rot1(s). The key and rot3 join t while its rotation is computed, one
      // step less on the path to the next round; the empty asm keeps the compiler from
      // reassociating the sum.
      __m128i d = _mm_xor_si128(_mm_shuffle_epi8(s1, rot3), k);
      asm("" : "+x"(d));
      const __m128i t = _mm_xor_si128(s2, _mm_shuffle_epi8(s1, rot1));
      __m128i td = _mm_xor_si128(t, d);
      asm("" : "+x"(td));
      b[j] = _mm_xor_si128(td, _mm_shuffle_epi8(t, rot1));
    }
  }
}

// The same rounds on one state with a path from S-box to S-box one step shorter, for the
// serial chain of CBC encryption, at the price of one more lookup pair: MixColumns as
// (2.s + key) + rot1(3.s) + rot2(s) + rot3(s), 3.s from its own tables and every term
// one shuffle from the S-box output.
VQ_SSSE3_INLINE void ChainRounds(const tKeys& aK, __m128i& b) noexcept {
  const int nr = aK.nr;
  for (int r = 1; r < nr; ++r) {
    __m128i io, jo;
    Invert(b, io, jo);
    const __m128i s1 = Out(kSb1U, io, jo);
    const __m128i s3 = _mm_xor_si128(_mm_shuffle_epi8(V(kSb3[0].v), io), _mm_shuffle_epi8(V(kSb3[1].v), jo));
    __m128i s2 = Out(kSb2U, io, jo);
    // The empty asms fix the order of the sum, the key joining where it costs no step.
    asm("" : "+x"(s2));
    __m128i s2k = _mm_xor_si128(s2, aK.k[r]);
    __m128i r1 = _mm_shuffle_epi8(s3, V(kMcRot1[r & 3].v));
    __m128i r2 = _mm_shuffle_epi8(s1, V(kMcRot2[r & 3].v));
    __m128i r3 = _mm_shuffle_epi8(s1, V(kMcRot3[r & 3].v));
    asm("" : "+x"(s2k), "+x"(r1), "+x"(r2), "+x"(r3));
    __m128i x = _mm_xor_si128(r1, s2k), y = _mm_xor_si128(r2, r3);
    asm("" : "+x"(x), "+x"(y));
    b = _mm_xor_si128(x, y);
  }
}

// aB: blocks with the first round key added already; out: the blocks before the last
// round key is added.
template <int N>
VQ_SSSE3_INLINE void EncryptInner(const tKeys& aK, __m128i* aB) noexcept {
  const int nr = aK.nr;
  __m128i b[N];
#pragma GCC unroll 4
  for (int j = 0; j < N; ++j) b[j] = Transform(aB[j], kIptLo, kIptHi);
  MiddleRounds<N>(aK, b);
#pragma GCC unroll 4
  for (int j = 0; j < N; ++j) {
    __m128i io, jo;
    Invert(b[j], io, jo);
    aB[j] = _mm_shuffle_epi8(Out(kSboU, io, jo), V(kSRPow[nr & 3].v));
  }
}

template <int N>
VQ_SSSE3_INLINE void EncryptN(const tKeys& aK, __m128i* aB) noexcept {
#pragma GCC unroll 4
  for (int j = 0; j < N; ++j) aB[j] = _mm_xor_si128(aB[j], aK.k[0]);
  EncryptInner<N>(aK, aB);
#pragma GCC unroll 4
  for (int j = 0; j < N; ++j) aB[j] = _mm_xor_si128(aB[j], aK.k[aK.nr]);
}

template <int N>
VQ_SSSE3_INLINE void DecryptN(const tKeys& aK, __m128i* aB) noexcept {
  const int nr = aK.nr;
  __m128i b[N];
#pragma GCC unroll 4
  for (int j = 0; j < N; ++j)
    b[j] = _mm_shuffle_epi8(Transform(_mm_xor_si128(aB[j], aK.k[0]), kDiptLo, kDiptHi), V(kInvShiftRows));
  for (int r = 1; r < nr; ++r) {
    const __m128i k = aK.k[r];
#pragma GCC unroll 4
    for (int j = 0; j < N; ++j) {
      __m128i io, jo;
      Invert(b[j], io, jo);
      // 14.w[r] + 11.w[r+1] + 13.w[r+2] + 9.w[r+3], inverse shifted for the next round.
      const __m128i e = _mm_shuffle_epi8(Out(kDsbEU, io, jo), V(kInvShiftRows));
      const __m128i b11 = _mm_shuffle_epi8(Out(kDsbBU, io, jo), V(kInvShiftRot1));
      const __m128i d = _mm_shuffle_epi8(Out(kDsbDU, io, jo), V(kInvShiftRot2));
      const __m128i n = _mm_shuffle_epi8(Out(kDsb9U, io, jo), V(kInvShiftRot3));
      b[j] = _mm_xor_si128(_mm_xor_si128(e, b11), _mm_xor_si128(_mm_xor_si128(d, n), k));
    }
  }
#pragma GCC unroll 4
  for (int j = 0; j < N; ++j) {
    __m128i io, jo;
    Invert(b[j], io, jo);
    aB[j] = _mm_xor_si128(Out(kDsboU, io, jo), aK.k[nr]);
  }
}

template <int N>
VQ_SSSE3 inline void EcbN(const tKeys& aK, bool aEncrypt, const uint8_t* aIn, uint8_t* aOut) noexcept {
  __m128i b[N];
#pragma GCC unroll 4
  for (int j = 0; j < N; ++j) b[j] = LoadB(aIn + 16 * j);
  if (aEncrypt)
    EncryptN<N>(aK, b);
  else
    DecryptN<N>(aK, b);
#pragma GCC unroll 4
  for (int j = 0; j < N; ++j) StoreB(aOut + 16 * j, b[j]);
}

VQ_SSSE3 void Ecb(const tKeys& aK, bool aEncrypt, const uint8_t* aIn, uint8_t* aOut, size_t aBlocks) noexcept {
  for (; aBlocks >= 4; aBlocks -= 4, aIn += 64, aOut += 64) EcbN<4>(aK, aEncrypt, aIn, aOut);
  for (; aBlocks > 0; --aBlocks, aIn += 16, aOut += 16) EcbN<1>(aK, aEncrypt, aIn, aOut);
}

template <int N>
VQ_SSSE3 inline __m128i CbcDecN(const tKeys& aK, __m128i aIV, const uint8_t* aIn, uint8_t* aOut) noexcept {
  __m128i b[N];
#pragma GCC unroll 4
  for (int j = 0; j < N; ++j) b[j] = LoadB(aIn + 16 * j);
  const __m128i last = b[N - 1];
  DecryptN<N>(aK, b);
  // Back to front, so that in == out works.
#pragma GCC unroll 4
  for (int j = N - 1; j > 0; --j) StoreB(aOut + 16 * j, _mm_xor_si128(b[j], LoadB(aIn + 16 * (j - 1))));
  StoreB(aOut, _mm_xor_si128(b[0], aIV));
  return last;
}

// The key schedule's S-box, the same lookups on one word.
VQ_SSSE3 inline uint32_t SubWord(uint32_t aW) noexcept {
  __m128i io, jo;
  Invert(Transform(_mm_cvtsi32_si128(static_cast<int>(aW)), kIptLo, kIptHi), io, jo);
  const __m128i s = _mm_xor_si128(Out(kSboU, io, jo), _mm_set1_epi8(static_cast<char>(kAffineConst)));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(s));
}

// InvMixColumns with doublings by shift and mask.
VQ_SSSE3 inline __m128i Xtime(__m128i v) noexcept {
  const __m128i carry = _mm_cmplt_epi8(v, _mm_setzero_si128());
  return _mm_xor_si128(_mm_add_epi8(v, v), _mm_and_si128(carry, _mm_set1_epi8(0x1b)));
}
VQ_SSSE3 inline __m128i InvMixColumns(__m128i v) noexcept {
  const __m128i v2 = Xtime(v), v4 = Xtime(v2), v8 = Xtime(v4);
  const __m128i v9 = _mm_xor_si128(v8, v), v11 = _mm_xor_si128(v9, v2), v13 = _mm_xor_si128(v9, v4);
  const __m128i v14 = _mm_xor_si128(_mm_xor_si128(v8, v4), v2);
  return _mm_xor_si128(_mm_xor_si128(v14, _mm_shuffle_epi8(v11, V(kRot1))),
                       _mm_xor_si128(_mm_shuffle_epi8(v13, V(kRot2)), _mm_shuffle_epi8(v9, V(kRot3))));
}

}  // namespace

VQ_SSSE3 int AESExpandKeyVperm(const uint8_t* aKey, int aKeyLen, uint32_t* aRk, uint32_t* aDrk) {
  const int nr = aKeyLen == 16 ? 10 : aKeyLen == 24 ? 12 : aKeyLen == 32 ? 14 : 0;
  if (nr == 0) return 0;
  static constexpr uint8_t kRcon[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};
  const int nk = aKeyLen / 4, words = 4 * nr + 4;
  std::memcpy(aRk, aKey, static_cast<size_t>(aKeyLen));
  for (int i = nk; i < words; ++i) {
    uint32_t t = aRk[i - 1];
    if (i % nk == 0)
      t = SubWord((t >> 8) | (t << 24)) ^ kRcon[i / nk - 1];
    else if (nk == 8 && i % 8 == 4)
      t = SubWord(t);
    aRk[i] = aRk[i - nk] ^ t;
  }
  for (int i = words; i < kAESScheduleWords; ++i) aRk[i] = 0;
  if (aDrk) {
    const auto* rk = reinterpret_cast<const uint8_t*>(aRk);
    auto* drk = reinterpret_cast<uint8_t*>(aDrk);
    StoreB(drk, LoadB(rk + 16 * nr));
    for (int r = 1; r < nr; ++r) StoreB(drk + 16 * r, InvMixColumns(LoadB(rk + 16 * (nr - r))));
    StoreB(drk + 16 * nr, LoadB(rk));
    for (int i = words; i < kAESScheduleWords; ++i) aDrk[i] = 0;
  }
  return nr;
}

VQ_SSSE3 void AESEncryptBlockVperm(const uint32_t* aRk, int aNr, const uint8_t aIn[16], uint8_t aOut[16]) {
  AESEncryptECBVperm(aRk, aNr, aIn, aOut, 1);
}

VQ_SSSE3 void AESDecryptBlockVperm(const uint32_t* aDrk, int aNr, const uint8_t aIn[16], uint8_t aOut[16]) {
  AESDecryptECBVperm(aDrk, aNr, aIn, aOut, 1);
}

VQ_SSSE3 void AESEncryptECBVperm(const uint32_t* aRk, int aNr, const uint8_t* aIn, uint8_t* aOut, size_t aBlocks) {
  tKeys k;
  EncKeys(aRk, aNr, k);
  Ecb(k, true, aIn, aOut, aBlocks);
  Wipe(k);
}

VQ_SSSE3 void AESDecryptECBVperm(const uint32_t* aDrk, int aNr, const uint8_t* aIn, uint8_t* aOut, size_t aBlocks) {
  tKeys k;
  DecKeys(aDrk, aNr, k);
  Ecb(k, false, aIn, aOut, aBlocks);
  Wipe(k);
}

VQ_SSSE3 void AESEncryptCBCVperm(const uint32_t* aRk, int aNr, uint8_t aIV[16], const uint8_t* aIn, uint8_t* aOut,
                                 size_t aBlocks) {
  if (aBlocks == 0) return;
  tKeys k;
  EncKeys(aRk, aNr, k);
  // The chain from one block to the next is the cipher itself plus one addition: the
  // last round's tables hand the next block its input in the nibble basis, and the last
  // round key, the next plaintext and the first round key are summed and mapped into it
  // beside the chain.
  const __m128i k0 = k.k[0], kl = k.k[aNr], lk0 = _mm_xor_si128(kl, k0), sr = V(kSRPow[aNr & 3].v);
  // The final shift's inverse (ShiftRows has order 4): the next block's terms join the
  // output half read from io before the shift, a step ahead of the half read from jo.
  const __m128i unsr = V(kSRPow[(4 - (aNr & 3)) & 3].v);
  __m128i x = Transform(_mm_xor_si128(LoadB(aIV), _mm_xor_si128(LoadB(aIn), k0)), kIptLo, kIptHi), c = x;
  for (size_t i = 0;;) {
    ChainRounds(k, x);
    __m128i io, jo;
    Invert(x, io, jo);
    c = _mm_xor_si128(_mm_shuffle_epi8(Out(kSboU, io, jo), sr), kl);
    if (aOut) StoreB(aOut + 16 * i, c);
    if (++i == aBlocks) break;
    __m128i next = _mm_shuffle_epi8(Transform(_mm_xor_si128(LoadB(aIn + 16 * i), lk0), kIptLo, kIptHi), unsr);
    asm("" : "+x"(next));
    __m128i y = _mm_xor_si128(_mm_shuffle_epi8(V(kSboIpt[0].v), io), next);
    asm("" : "+x"(y));
    x = _mm_shuffle_epi8(_mm_xor_si128(y, _mm_shuffle_epi8(V(kSboIpt[1].v), jo)), sr);
  }
  StoreB(aIV, c);
  Wipe(k);
}

VQ_SSSE3 void AESDecryptCBCVperm(const uint32_t* aDrk, int aNr, uint8_t aIV[16], const uint8_t* aIn, uint8_t* aOut,
                                 size_t aBlocks) {
  if (aBlocks == 0) return;
  tKeys k;
  DecKeys(aDrk, aNr, k);
  __m128i v = LoadB(aIV);
  for (; aBlocks >= 4; aBlocks -= 4, aIn += 64, aOut += 64) v = CbcDecN<4>(k, v, aIn, aOut);
  for (; aBlocks > 0; --aBlocks, aIn += 16, aOut += 16) v = CbcDecN<1>(k, v, aIn, aOut);
  StoreB(aIV, v);
  Wipe(k);
}

VQ_SSSE3 void AESCryptCTRVperm(const uint32_t* aRk, int aNr, uint8_t aCounter[16], const uint8_t* aIn, uint8_t* aOut,
                               size_t aBlocks, tAESCounterMode aMode) {
  if (aBlocks == 0) return;
  tKeys k;
  EncKeys(aRk, aNr, k);
  // The counter is public; it stays in two registers and each block is built from them.
  uint64_t hi, lo;
  CounterIn(aCounter, hi, lo);
  while (aBlocks > 0) {
    const size_t n = aBlocks >= 4 ? 4 : 1;
    __m128i b[4];
    for (size_t j = 0; j < n; ++j) {
      if (aMode.IncrementFirst) CounterInc(hi, lo, aMode.CounterBytes);
      b[j] = _mm_set_epi64x(static_cast<int64_t>(__builtin_bswap64(lo)), static_cast<int64_t>(__builtin_bswap64(hi)));
      if (!aMode.IncrementFirst) CounterInc(hi, lo, aMode.CounterBytes);
    }
    if (n == 4)
      EncryptN<4>(k, b);
    else
      EncryptN<1>(k, b);
    for (size_t j = 0; j < n; ++j) {
      if (aIn) b[j] = _mm_xor_si128(b[j], LoadB(aIn + 16 * j));
      StoreB(aOut + 16 * j, b[j]);
    }
    aBlocks -= n;
    aOut += 16 * n;
    if (aIn) aIn += 16 * n;
  }
  CounterOut(aCounter, hi, lo);
  Wipe(k);
}

}  // namespace vq
