// AES kernels: published vectors, the constant tables, and the table code against the
// vector-permute code, the AES-NI code and OpenSSL's libcrypto.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "cpu.h"
#include "vqAESKernels.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Hex(const char* aHex) {
  Bytes r;
  // Digits are taken in pairs. Testing p[0] before p[1] keeps the loop from reading past the
  // terminator, and a single digit left at the end is dropped.
  for (const char* p = aHex; p[0] && p[1]; p += 2) r.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
  return r;
}

std::string ToHex(const uint8_t* aP, size_t aN) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < aN; ++i) {
    s += d[aP[i] >> 4];
    s += d[aP[i] & 15];
  }
  return s;
}
std::string ToHex(const Bytes& aB) { return ToHex(aB.data(), aB.size()); }

bool HaveNI() { return vq::CpuFeatures().AESNI && vq::CpuFeatures().SSE41; }
bool HaveSSSE3() { return vq::CpuFeatures().SSSE3; }

// The three implementations by name, for the tests that take each in turn.
enum tImpl { kTable, kVperm, kNI };
const char* const kImplNames[] = {"table", "vector-permute", "AES-NI"};
// The table code needs no processor feature, so it counts as present everywhere and the tests
// always have at least one implementation to run.
bool Have(tImpl aImpl) { return aImpl == kTable || (aImpl == kVperm ? HaveSSSE3() : HaveNI()); }
using tExpandFn = int (*)(const uint8_t*, int, uint32_t*, uint32_t*);
using tBlockFn = void (*)(const uint32_t*, int, const uint8_t*, uint8_t*);
// The three arrays here and kImplNames are indexed by tImpl, so their order must match the
// enumerators.
const tExpandFn kExpand[] = {vq::AESExpandKeyTableVartime, vq::AESExpandKeyVperm, vq::AESExpandKeyNI};
const tBlockFn kEncBlock[] = {vq::AESEncryptBlockTableVartime, vq::AESEncryptBlockVperm, vq::AESEncryptBlockNI};
const tBlockFn kDecBlock[] = {vq::AESDecryptBlockTableVartime, vq::AESDecryptBlockVperm, vq::AESDecryptBlockNI};

// Restores the processor paths whatever a test did.
class AesKernels : public ::testing::Test {
 protected:
  void TearDown() override { vq::ForcePortable(false); }
};

// One expanded key: encryption words, decryption words and the round count. Tests compare these
// arrays, or the whole struct, with memcmp, which works only because key expansion also writes the
// words past the last round key.
struct tSchedule {
  uint32_t Rk[vq::kAESScheduleWords];
  uint32_t Drk[vq::kAESScheduleWords];
  int Nr;
};

// The table code makes the schedule whichever kernel is under test. A failure in the block kernels
// therefore can't come from that kernel's own key expansion, and the kernels must all accept the
// same layout.
tSchedule Expand(const Bytes& aKey) {
  tSchedule s;
  s.Nr = vq::AESExpandKeyTableVartime(aKey.data(), static_cast<int>(aKey.size()), s.Rk, s.Drk);
  return s;
}

// ---- GF(2^8) reference, written from the definition --------------------------------
uint8_t GMul(uint8_t a, uint8_t b) {
  // Shift-and-add multiplication: a doubles each round and is added where b has a bit. When the
  // top bit is shifted out, 0x1b folds it back in, so GMul(0x80, 2) doubles 0x80 to 0x1b and
  // returns 0x1b.
  uint8_t r = 0;
  while (b) {
    if (b & 1) r ^= a;
    a = static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1b : 0));
    b >>= 1;
  }
  return r;
}
uint8_t RefSBox(uint8_t x) {
  uint8_t inv = 0;
  // The inverse is found by trying each candidate. Zero has none, so the loop is skipped and inv
  // stays 0, which makes RefSBox(0) equal to 0x63.
  for (int y = 1; y < 256 && x; ++y)
    if (GMul(x, static_cast<uint8_t>(y)) == 1) inv = static_cast<uint8_t>(y);
  auto rotl = [](uint8_t v, int s) { return static_cast<uint8_t>((v << s) | (v >> (8 - s))); };
  // The affine step XORs the inverse with four rotations of itself and a constant. For x = 1 the
  // inverse is 1, the rotations add up to 0x1f, and 0x1f ^ 0x63 = 0x7c.
  return static_cast<uint8_t>(inv ^ rotl(inv, 1) ^ rotl(inv, 2) ^ rotl(inv, 3) ^ rotl(inv, 4) ^ 0x63);
}

TEST_F(AesKernels, TablesFollowTheSBoxDefinition) {
  uint8_t inv[256];
  // The S-box is a permutation, so writing x at position S(x) fills all 256 slots and gives the
  // inverse box.
  for (int x = 0; x < 256; ++x) inv[RefSBox(static_cast<uint8_t>(x))] = static_cast<uint8_t>(x);
  for (int x = 0; x < 256; ++x) {
    const uint8_t S = RefSBox(static_cast<uint8_t>(x)), s = inv[x];
    // The four-byte column is stored twice, so a word read at offset 1, 2 or 3 is the same column
    // rotated and no separate rotated tables are needed.
    const uint8_t se[8] = {GMul(2, S), S, S, GMul(3, S), GMul(2, S), S, S, GMul(3, S)};
    // The last byte is the plain inverse S-box value instead of another GMul(11, s). Word reads at
    // offsets 0 to 3 end at byte 6, so the rotations are not disturbed.
    const uint8_t ie[8] = {GMul(14, s), GMul(9, s), GMul(13, s), GMul(11, s), GMul(14, s), GMul(9, s), GMul(13, s), s};
    ASSERT_EQ(0, std::memcmp(vq::SBoxAES[x], se, 8)) << "SBoxAES[" << x << "]";
    ASSERT_EQ(0, std::memcmp(vq::IBoxAES[x], ie, 8)) << "IBoxAES[" << x << "]";
  }
  // A few entries as FIPS-197 prints them.
  EXPECT_EQ(0x63, vq::SBoxAES[0x00][1]);
  EXPECT_EQ(0xed, vq::SBoxAES[0x53][1]);
  EXPECT_EQ(0x16, vq::SBoxAES[0xff][1]);
  EXPECT_EQ(0x52, vq::IBoxAES[0x00][7]);
  EXPECT_EQ(0x53, vq::IBoxAES[0xed][7]);
  EXPECT_EQ(0x7d, vq::IBoxAES[0xff][7]);
  // The rotations: the little-endian word at offset 1 is the offset-0 word rotated.
  uint32_t w0, w1;
  std::memcpy(&w0, &vq::SBoxAES[0x53][0], 4);
  std::memcpy(&w1, &vq::SBoxAES[0x53][1], 4);
  // For 0x53, S is 0xed and the column bytes are c1 ed ed 2c. Read little-endian, w0 is 2cededc1
  // and w1 is c12ceded, which is w0 rotated right by 8 bits.
  EXPECT_EQ((w0 >> 8) | (w0 << 24), w1);
}

// ---- FIPS-197 appendix A (key expansion) and C (example vectors) ---------------------
struct tFipsCase {
  const char* Key;
  const char* LastRoundKey;  // appendix A: the last four words of the expansion
  const char* Cipher;        // appendix C: encryption of 00112233...eeff under 000102...
};
const tFipsCase kFips[] = {
    {"2b7e151628aed2a6abf7158809cf4f3c", "d014f9a8c9ee2589e13f0cc8b6630ca6", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", "e98ba06f448c773c8ecc720401002202",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", "fe4890d1e6188d0b046df344706c631e",
     "8ea2b7ca516745bfeafc49904b496089"},
};

TEST_F(AesKernels, Fips197KeyExpansionAndExamples) {
  const Bytes pt = Hex("00112233445566778899aabbccddeeff");
  for (const tFipsCase& c : kFips) {
    const Bytes key = Hex(c.Key);
    SCOPED_TRACE(c.Key);
    for (tImpl impl : {kTable, kVperm, kNI}) {
      // Calling a kernel whose instructions the processor lacks would crash the whole test
      // program, so it is passed over.
      if (!Have(impl)) continue;
      SCOPED_TRACE(kImplNames[impl]);
      tSchedule s;
      s.Nr = kExpand[impl](key.data(), static_cast<int>(key.size()), s.Rk, s.Drk);
      // Keys of 16, 24 and 32 bytes give 4 + 6 = 10, 12 and 14 rounds.
      ASSERT_EQ(static_cast<int>(key.size()) / 4 + 6, s.Nr);
      // The words are viewed as bytes, so this also fixes their layout: round keys lie in memory
      // in the standard's byte order. The std::string operand makes this a comparison of text and
      // not of pointers.
      EXPECT_EQ(c.LastRoundKey, ToHex(reinterpret_cast<const uint8_t*>(s.Rk + 4 * s.Nr), 16));
      // Words past the last round key must be zero in both schedules. With a 16-byte key there are
      // 10 rounds and 44 words in use, so the check starts at word 44.
      for (int i = 4 * s.Nr + 4; i < vq::kAESScheduleWords; ++i) EXPECT_EQ(0u, s.Rk[i] | s.Drk[i]);

      // Appendix C uses the key 000102...
      Bytes k2(key.size());
      for (size_t i = 0; i < k2.size(); ++i) k2[i] = static_cast<uint8_t>(i);
      s.Nr = kExpand[impl](k2.data(), static_cast<int>(k2.size()), s.Rk, s.Drk);
      const Bytes ct = Hex(c.Cipher);
      uint8_t out[16], back[16];
      kEncBlock[impl](s.Rk, s.Nr, pt.data(), out);
      EXPECT_EQ(ToHex(ct), ToHex(out, 16));
      kDecBlock[impl](s.Drk, s.Nr, out, back);
      EXPECT_EQ(ToHex(pt), ToHex(back, 16));
      // In place.
      std::memcpy(out, pt.data(), 16);
      // With source and destination the same, a kernel has to load the block before it stores any
      // of the result.
      kEncBlock[impl](s.Rk, s.Nr, out, out);
      kDecBlock[impl](s.Drk, s.Nr, out, out);
      EXPECT_EQ(ToHex(pt), ToHex(out, 16));
    }
  }
}

TEST_F(AesKernels, BadKeyLengthsAreRefusedAndTouchNothing) {
  // The buffer is as long as the largest length tried, so even a kernel that wrongly accepted 40
  // would read within bounds.
  const uint8_t key[40] = {};
  // The list holds the neighbours of 16, 24 and 32 as well as 8, 20 and 40, so a check that only
  // tested for a multiple of 4 or 8 would fail.
  for (int len : {0, 1, 8, 15, 17, 20, 23, 25, 31, 33, 40}) {
    for (auto fn : {vq::AESExpandKeyTableVartime, vq::AESExpandKey, vq::AESExpandKeyNI, vq::AESExpandKeyVperm}) {
      if (fn == vq::AESExpandKeyNI && !HaveNI()) continue;
      if (fn == vq::AESExpandKeyVperm && !HaveSSSE3()) continue;
      uint32_t rk[vq::kAESScheduleWords], drk[vq::kAESScheduleWords];
      // A nonzero fill shows up a function that clears the schedules before it refuses the length.
      std::memset(rk, 0x5a, sizeof rk);
      std::memset(drk, 0x5a, sizeof drk);
      EXPECT_EQ(0, fn(key, len, rk, drk)) << len;
      for (int i = 0; i < vq::kAESScheduleWords; ++i) ASSERT_EQ(0x5a5a5a5au, rk[i] & drk[i]) << len;
    }
  }
}

// The decryption keys are the equivalent inverse cipher's, in the order of use.
TEST_F(AesKernels, DecryptionScheduleLayout) {
  // Inverse MixColumns on one column. The word is split into bytes through memcpy, so the result
  // follows memory order and does not depend on how the machine numbers bytes within a word.
  auto invMix = [](uint32_t w) {
    uint8_t a[4], r[4];
    std::memcpy(a, &w, 4);
    for (int i = 0; i < 4; ++i)
      r[i] = GMul(14, a[i]) ^ GMul(11, a[(i + 1) % 4]) ^ GMul(13, a[(i + 2) % 4]) ^ GMul(9, a[(i + 3) % 4]);
    uint32_t o;
    std::memcpy(&o, r, 4);
    return o;
  };
  std::mt19937_64 rng(7);
  for (int len : {16, 24, 32}) {
    Bytes key(len);
    for (auto& b : key) b = static_cast<uint8_t>(rng());
    const tSchedule s = Expand(key);
    for (int r = 0; r <= s.Nr; ++r)
      for (int j = 0; j < 4; ++j) {
        // Decryption round r uses encryption round Nr - r. For a 16-byte key, round 0 takes words
        // 40 to 43 unchanged, round 1 takes words 36 to 39 through invMix, and round 10 takes
        // words 0 to 3 unchanged.
        const uint32_t e = s.Rk[4 * (s.Nr - r) + j];
        ASSERT_EQ((r == 0 || r == s.Nr) ? e : invMix(e), s.Drk[4 * r + j]) << len << " round " << r;
      }
    uint32_t d2[vq::kAESScheduleWords];
    // Deriving the decryption keys from a finished encryption schedule must give the same array as
    // key expansion, including the unused tail, since the full array is compared.
    vq::AESDecryptionKeys(s.Rk, s.Nr, d2);
    EXPECT_EQ(0, std::memcmp(d2, s.Drk, sizeof d2));
  }
}

TEST_F(AesKernels, HardwareScheduleEqualsPortable) {
  if (!HaveNI() && !HaveSSSE3()) GTEST_SKIP() << "neither AES-NI nor SSSE3";
  // The seed differs from run to run, so it is put in the failure trace. Setting it here by hand
  // repeats the same keys.
  const uint64_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  for (int i = 0; i < 300; ++i) {
    const int len = 16 + 8 * (i % 3);
    Bytes key(len);
    for (auto& b : key) b = static_cast<uint8_t>(rng());
    tSchedule a;
    // The two schedules are filled with different bytes, 0x11 and 0x22, so a word that neither
    // implementation writes differs in the comparison instead of passing by chance.
    std::memset(&a, 0x11, sizeof a);
    a.Nr = vq::AESExpandKeyTableVartime(key.data(), len, a.Rk, a.Drk);
    for (tImpl impl : {kVperm, kNI}) {
      if (!Have(impl)) continue;
      tSchedule b;
      std::memset(&b, 0x22, sizeof b);
      b.Nr = kExpand[impl](key.data(), len, b.Rk, b.Drk);
      ASSERT_EQ(a.Nr, b.Nr);
      ASSERT_EQ(0, std::memcmp(a.Rk, b.Rk, sizeof a.Rk)) << kImplNames[impl] << " " << ToHex(key);
      ASSERT_EQ(0, std::memcmp(a.Drk, b.Drk, sizeof a.Drk)) << kImplNames[impl] << " " << ToHex(key);
    }
  }
}

// ---- against libcrypto -------------------------------------------------------------------

const EVP_CIPHER* Evp(const char* aMode, int aKeyLen) {
  // 16, 24 and 32 map to 0, 1 and 2. Any other key length would index outside the arrays below.
  const int k = aKeyLen / 8 - 2;  // 0, 1, 2
  const EVP_CIPHER* ecb[] = {EVP_aes_128_ecb(), EVP_aes_192_ecb(), EVP_aes_256_ecb()};
  const EVP_CIPHER* cbc[] = {EVP_aes_128_cbc(), EVP_aes_192_cbc(), EVP_aes_256_cbc()};
  const EVP_CIPHER* ctr[] = {EVP_aes_128_ctr(), EVP_aes_192_ctr(), EVP_aes_256_ctr()};
  if (!std::strcmp(aMode, "ecb")) return ecb[k];
  if (!std::strcmp(aMode, "cbc")) return cbc[k];
  // Any name other than "ecb" or "cbc" selects counter mode.
  return ctr[k];
}

Bytes OpenSsl(const char* aMode, bool aEncrypt, const Bytes& aKey, const uint8_t* aIV, const Bytes& aIn) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // The extra 16 bytes give libcrypto spare room and keep the buffer non-empty when there are no
  // input blocks. The final resize cuts it to what was written.
  Bytes out(aIn.size() + 16);
  int n = 0, f = 0;
  EXPECT_EQ(1, EVP_CipherInit_ex(ctx, Evp(aMode, static_cast<int>(aKey.size())), nullptr, aKey.data(), aIV, aEncrypt));
  // Without this, ECB and CBC encryption would append a padding block and the output would be
  // longer than the kernels'. It also means their input must be whole blocks, or the final call
  // fails.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EXPECT_EQ(1, EVP_CipherUpdate(ctx, out.data(), &n, aIn.data(), static_cast<int>(aIn.size())));
  EXPECT_EQ(1, EVP_CipherFinal_ex(ctx, out.data() + n, &f));
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(n + f));
  return out;
}

// One set of kernels: the table code, the AES-NI code, or the dispatching entries
// with the processor paths on or off.
struct tKernels {
  const char* Name;
  void (*EcbEnc)(const uint32_t*, int, const uint8_t*, uint8_t*, size_t);
  void (*EcbDec)(const uint32_t*, int, const uint8_t*, uint8_t*, size_t);
  // The third argument of the CBC and counter kernels is the running chaining value or counter,
  // which they update in place. A null output makes CbcEnc compute the chaining value alone, and a
  // null input makes Ctr write bare key stream.
  void (*CbcEnc)(const uint32_t*, int, uint8_t*, const uint8_t*, uint8_t*, size_t);
  void (*CbcDec)(const uint32_t*, int, uint8_t*, const uint8_t*, uint8_t*, size_t);
  void (*Ctr)(const uint32_t*, int, uint8_t*, const uint8_t*, uint8_t*, size_t, vq::tAESCounterMode);
  int Needs;     // 0: nothing, 1: AES-NI, 2: SSSE3
  int Portable;  // -1: leave the switch alone; 0/1: ForcePortable value; 2: AES-NI masked off; 3: VAES off
};

// Needs covers only kernels called directly. The dispatching rows have 0 there, because they
// choose a path the processor has.
bool Runnable(const tKernels& aK) { return aK.Needs == 0 || (aK.Needs == 1 ? HaveNI() : HaveSSSE3()); }
void Select(const tKernels& aK) {
  if (aK.Portable < 0) return;
  // Values 0, 2 and 3 all turn the portable switch off and differ only in the mask: 2 names
  // AES-NI, 3 names VAES, and 0 names neither. Flags set in the mask are features to hide.
  vq::ForcePortable(aK.Portable == 1);
  vq::tCpuFeatures off;
  off.AESNI = aK.Portable == 2;
  off.VAES = aK.Portable == 3;
  vq::MaskCpuFeatures(off);
}

// The first three rows call one implementation directly and leave the switches alone. The
// dispatching rows share the same functions and differ only in Portable, so the setting made by
// Select decides which code they reach.
const tKernels kKernels[] = {
    {"table", vq::AESEncryptECBTableVartime, vq::AESDecryptECBTableVartime, vq::AESEncryptCBCTableVartime, vq::AESDecryptCBCTableVartime,
     vq::AESCryptCTRTableVartime, 0, -1},
    {"vperm", vq::AESEncryptECBVperm, vq::AESDecryptECBVperm, vq::AESEncryptCBCVperm, vq::AESDecryptCBCVperm,
     vq::AESCryptCTRVperm, 2, -1},
    {"aesni", vq::AESEncryptECBNI, vq::AESDecryptECBNI, vq::AESEncryptCBCNI, vq::AESDecryptCBCNI, vq::AESCryptCTRNI,
     1, -1},
    {"dispatch", vq::AESEncryptECB, vq::AESDecryptECB, vq::AESEncryptCBC, vq::AESDecryptCBC, vq::AESCryptCTR, 0, 0},
    {"dispatch-no-vaes", vq::AESEncryptECB, vq::AESDecryptECB, vq::AESEncryptCBC, vq::AESDecryptCBC,
     vq::AESCryptCTR, 0, 3},
    {"dispatch-no-aesni", vq::AESEncryptECB, vq::AESDecryptECB, vq::AESEncryptCBC, vq::AESDecryptCBC,
     vq::AESCryptCTR, 0, 2},
    {"dispatch-portable", vq::AESEncryptECB, vq::AESDecryptECB, vq::AESEncryptCBC, vq::AESDecryptCBC,
     vq::AESCryptCTR, 0, 1},
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name. Otherwise it would
// dump the struct's raw bytes in failure messages.
void PrintTo(const tKernels& aK, std::ostream* aOs) { *aOs << aK.Name; }

// Deriving from AesKernels brings in its TearDown, so the portable switch set by Select does not
// stay on for later tests.
class AesKernelsVsOpenSsl : public AesKernels, public ::testing::WithParamInterface<tKernels> {};

// Block counts around the 8- and 4-block batches of the AES-NI code.
const size_t kBlockCounts[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 31, 64, 67};

TEST_P(AesKernelsVsOpenSsl, EcbCbcCtrRandom) {
  const tKernels& k = GetParam();
  if (!Runnable(k)) GTEST_SKIP() << "the processor lacks this path";
  Select(k);
  const uint64_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  auto fill = [&](Bytes& b) {
    for (auto& x : b) x = static_cast<uint8_t>(rng());
  };
  for (int len : {16, 24, 32}) {
    for (size_t n : kBlockCounts) {
      SCOPED_TRACE("key " + std::to_string(len) + " blocks " + std::to_string(n));
      Bytes key(len), data(16 * n), iv(16);
      fill(key);
      fill(data);
      fill(iv);
      const tSchedule s = Expand(key);
      Bytes out(16 * n), buf;
      uint8_t v[16];

      const Bytes ecb = OpenSsl("ecb", true, key, nullptr, data);
      k.EcbEnc(s.Rk, s.Nr, data.data(), out.data(), n);
      EXPECT_EQ(ToHex(ecb), ToHex(out));
      buf = ecb;
      k.EcbDec(s.Drk, s.Nr, buf.data(), buf.data(), n);  // in place
      EXPECT_EQ(ToHex(data), ToHex(buf));

      const Bytes cbc = OpenSsl("cbc", true, key, iv.data(), data);
      // The kernels advance v, so it is reloaded from iv before each call that needs it.
      std::memcpy(v, iv.data(), 16);
      k.CbcEnc(s.Rk, s.Nr, v, data.data(), out.data(), n);
      EXPECT_EQ(ToHex(cbc), ToHex(out));
      // After CBC the chaining value is the last ciphertext block: for n = 3, bytes 32 to 47. With
      // n = 0 there is no such block and the IV must come back unchanged.
      EXPECT_EQ(ToHex(n ? cbc.data() + 16 * (n - 1) : iv.data(), 16), ToHex(v, 16));
      // MAC only: the chaining value alone.
      std::memcpy(v, iv.data(), 16);
      k.CbcEnc(s.Rk, s.Nr, v, data.data(), nullptr, n);
      EXPECT_EQ(ToHex(n ? cbc.data() + 16 * (n - 1) : iv.data(), 16), ToHex(v, 16));
      // Decryption, to a second buffer and in place.
      std::memcpy(v, iv.data(), 16);
      k.CbcDec(s.Drk, s.Nr, v, cbc.data(), out.data(), n);
      EXPECT_EQ(ToHex(data), ToHex(out));
      EXPECT_EQ(ToHex(n ? cbc.data() + 16 * (n - 1) : iv.data(), 16), ToHex(v, 16));
      buf = cbc;
      std::memcpy(v, iv.data(), 16);
      // Each plaintext block needs the ciphertext block before it, which in-place decryption
      // overwrites. This checks that a kernel keeps those blocks long enough, also across its
      // batches.
      k.CbcDec(s.Drk, s.Nr, v, buf.data(), buf.data(), n);
      EXPECT_EQ(ToHex(data), ToHex(buf));
      buf = cbc;
      std::memcpy(v, iv.data(), 16);
      k.CbcEnc(s.Rk, s.Nr, v, data.data(), buf.data(), n);  // nothing left of the old buffer
      EXPECT_EQ(ToHex(cbc), ToHex(buf));

      // CTR, increment first: libcrypto's stream from counter + 1.
      Bytes ctr1 = iv;
      // libcrypto encrypts the counter and then increments it. Starting it one step further on
      // therefore gives the stream of a kernel that increments first.
      vq::AESIncrementCounter(ctr1.data());
      const Bytes ctr = OpenSsl("ctr", true, key, ctr1.data(), data);
      std::memcpy(v, iv.data(), 16);
      buf = data;
      k.Ctr(s.Rk, s.Nr, v, buf.data(), buf.data(), n, {});
      EXPECT_EQ(ToHex(ctr), ToHex(buf));
      // Encrypt first: libcrypto's stream from the counter itself; key stream only.
      const Bytes zero(16 * n, 0);
      // Encrypting zeros leaves the key stream itself, the reference for a call without input.
      const Bytes ks = OpenSsl("ctr", true, key, iv.data(), zero);
      std::memcpy(v, iv.data(), 16);
      k.Ctr(s.Rk, s.Nr, v, nullptr, out.data(), n, {false, 16});
      EXPECT_EQ(ToHex(ks), ToHex(out));
    }
  }
}

// Counter carries and widths against a reference built from single ECB blocks.
TEST_P(AesKernelsVsOpenSsl, CounterWidthsAndCarries) {
  const tKernels& k = GetParam();
  if (!Runnable(k)) GTEST_SKIP() << "the processor lacks this path";
  Select(k);
  const uint64_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  const char* starts[] = {
      "000102030405060708090a0bfffffffa",  // low 32 bits wrap inside a batch
      "0001020304050607fffffffffffffffd",  // low 64 bits wrap
      "fffffffffffffffffffffffffffffff9",  // the whole block wraps
      "00000000000000000000000000000000",
      "0f0e0d0c0b0a0908ffffffff00000005",
  };
  // Big-endian increment of the last aWidth bytes, byte by byte.
  auto inc = [](uint8_t* c, int w) {
    // Only the last w bytes take part, and a carry out of them is lost. From ...0bfffffffa, six
    // steps at width 4 give ...0b00000000, while at width 8 the 0b becomes 0c.
    for (int i = 15; i >= 16 - w; --i)
      if (++c[i] != 0) break;
  };
  for (const char* start : starts) {
    for (int width : {16, 8, 4}) {
      for (bool first : {true, false}) {
        for (size_t n : {size_t{1}, size_t{5}, size_t{8}, size_t{13}, size_t{20}}) {
          SCOPED_TRACE(std::string(start) + " width " + std::to_string(width) + (first ? " inc-first" : " enc-first") +
                       " blocks " + std::to_string(n));
          Bytes key(16 + 8 * (rng() % 3)), data(16 * n);
          for (auto& x : key) x = static_cast<uint8_t>(rng());
          for (auto& x : data) x = static_cast<uint8_t>(rng());
          const tSchedule s = Expand(key);
          Bytes c = Hex(start), counters;
          for (size_t i = 0; i < n; ++i) {
            // The order decides which counters are encrypted: start + 1 to start + n, or start to
            // start + n - 1. Either way c ends at start + n, so one check on the final counter
            // serves both.
            if (first) inc(c.data(), width);
            counters.insert(counters.end(), c.begin(), c.end());
            if (!first) inc(c.data(), width);
          }
          // Counter mode is the encrypted counters XORed with the data, so ECB over the list gives
          // a reference that does not rely on any counter code of libcrypto.
          Bytes expect = OpenSsl("ecb", true, key, nullptr, counters);
          for (size_t i = 0; i < expect.size(); ++i) expect[i] ^= data[i];
          Bytes v = Hex(start), out(16 * n);
          k.Ctr(s.Rk, s.Nr, v.data(), data.data(), out.data(), n, {first, width});
          EXPECT_EQ(ToHex(expect), ToHex(out));
          EXPECT_EQ(ToHex(c), ToHex(v));
          Bytes one = Hex(start);
          // The library's single-step increment is held to the same byte-by-byte reference, at the
          // same width.
          for (size_t i = 0; i < n; ++i) vq::AESIncrementCounter(one.data(), width);
          EXPECT_EQ(ToHex(c), ToHex(one));
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, AesKernelsVsOpenSsl, ::testing::ValuesIn(kKernels),
                         [](const auto& i) {
                           // GoogleTest allows only letters, digits and underscores in parameter
                           // names, so "dispatch-no-vaes" becomes "dispatch_no_vaes".
                           std::string s = i.param.Name;
                           for (auto& ch : s)
                             if (ch == '-') ch = '_';
                           return s;
                         });

// The dispatching single-block entries and key expansion follow the switch and agree.
TEST_F(AesKernels, DispatchIsIdenticalEitherWay) {
  const uint64_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  for (int i = 0; i < 60; ++i) {
    Bytes key(16 + 8 * (i % 3));
    uint8_t blk[16];
    for (auto& x : key) x = static_cast<uint8_t>(rng());
    for (auto& x : blk) x = static_cast<uint8_t>(rng());
    tSchedule s[3];
    uint8_t enc[3][16], dec[3][16];
    for (int p = 0; p < 3; ++p) {
      // The loop index is itself the Portable value: 0 for processor paths on, 1 for portable, 2
      // for AES-NI masked off. Select reads nothing else from the row, so the null function
      // pointers are never called.
      Select(tKernels{"", nullptr, nullptr, nullptr, nullptr, nullptr, 0, p});
      s[p].Nr = vq::AESExpandKey(key.data(), static_cast<int>(key.size()), s[p].Rk, s[p].Drk);
      vq::AESEncryptBlock(s[p].Rk, s[p].Nr, blk, enc[p]);
      vq::AESDecryptBlock(s[p].Drk, s[p].Nr, enc[p], dec[p]);
    }
    for (int p = 1; p < 3; ++p) {
      // The struct is compared whole although it was never initialised, so this passes only if
      // each path writes all words of both schedules.
      ASSERT_EQ(0, std::memcmp(&s[0], &s[p], sizeof s[0])) << p;
      EXPECT_EQ(ToHex(enc[0], 16), ToHex(enc[p], 16)) << p;
    }
    // Agreement between paths would not show a mistake they share, so each must also recover the
    // original block from its own ciphertext.
    for (int p = 0; p < 3; ++p) EXPECT_EQ(ToHex(blk, 16), ToHex(dec[p], 16)) << p;
  }
}

}  // namespace
