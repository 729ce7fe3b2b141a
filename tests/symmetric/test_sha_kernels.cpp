// The SHA compression kernels: every path against libcrypto and against each other.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "cpu.h"
#include "vqSHAKernels.h"

namespace {

using Bytes = std::vector<uint8_t>;
using tCompress = void (*)(uint8_t*, const uint8_t*, size_t) noexcept;

// Two digits make one byte, and the bound i + 1 < size drops a lone last digit, so "abc" gives the
// single byte 0xab and an empty string gives no bytes. std::stoul throws if a pair does not start
// with a hex digit.
Bytes FromHex(const std::string& s) {
  Bytes r;
  for (size_t i = 0; i + 1 < s.size(); i += 2) r.push_back(static_cast<uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
  return r;
}

std::string ToHex(const Bytes& b) {
  static const char* d = "0123456789abcdef";
  std::string r;
  for (uint8_t v : b) r += d[v >> 4], r += d[v & 15];
  return r;
}

// One row per digest, not per kernel: SHA-224 and SHA-384 use the functions of SHA-256 and SHA-512
// and differ only in the initial value and in a digestSize smaller than stateSize. The
// processor-specific pointers may be null, so they must be reached through Paths, which tests them
// first.
struct tAlgo {
  const char* name;
  size_t block;        // 64 or 128
  size_t stateSize;    // bytes of chaining value
  size_t digestSize;
  const char* ivHex;   // FIPS 180-4 initial hash value, words big-endian
  const EVP_MD* (*md)();
  tCompress portable;
  tCompress shani;     // nullptr where there is no such path
  tCompress avx2;      // likewise
  tCompress avx512;    // likewise
  tCompress dispatch;
};

const tAlgo kAlgos[] = {
    {"SHA-1", 64, 20, 20, "67452301efcdab8998badcfe10325476c3d2e1f0", EVP_sha1, vq::SHA1CompressPortable,
     vq::SHA1CompressSHANI, nullptr, nullptr, vq::SHA1Compress},
    {"SHA-224", 64, 32, 28, "c1059ed8367cd5073070dd17f70e5939ffc00b316858151164f98fa7befa4fa4", EVP_sha224,
     vq::SHA256CompressPortable, vq::SHA256CompressSHANI, nullptr, nullptr, vq::SHA256Compress},
    {"SHA-256", 64, 32, 32, "6a09e667bb67ae853c6ef372a54ff53a510e527f9b05688c1f83d9ab5be0cd19", EVP_sha256,
     vq::SHA256CompressPortable, vq::SHA256CompressSHANI, nullptr, nullptr, vq::SHA256Compress},
    {"SHA-384", 128, 64, 48,
     "cbbb9d5dc1059ed8629a292a367cd5079159015a3070dd17152fecd8f70e593967332667ffc00b318eb44a8768581511"
     "db0c2e0d64f98fa747b5481dbefa4fa4",
     EVP_sha384, vq::SHA512CompressPortable, nullptr, vq::SHA512CompressAVX2,
     vq::SHA512CompressAVX512, vq::SHA512Compress},
    {"SHA-512", 128, 64, 64,
     "6a09e667f3bcc908bb67ae8584caa73b3c6ef372fe94f82ba54ff53a5f1d36f1510e527fade682d19b05688c2b3e6c1f"
     "1f83d9abfb41bd6b5be0cd19137e2179",
     EVP_sha512, vq::SHA512CompressPortable, nullptr, vq::SHA512CompressAVX2,
     vq::SHA512CompressAVX512, vq::SHA512Compress},
};

// The paths of one algorithm this processor can run.
std::vector<std::pair<std::string, tCompress>> Paths(const tAlgo& a) {
  // The portable and dispatch entries are present on any machine. The others need both a pointer
  // and a yes from the processor query, and since those queries answer no while the portable path
  // is forced, the list then shrinks to these two.
  std::vector<std::pair<std::string, tCompress>> r{{"portable", a.portable}, {"dispatch", a.dispatch}};
  if (a.shani && vq::SHAKernelHasSHANI()) r.push_back({"SHA-NI", a.shani});
  if (a.avx2 && vq::SHAKernelHasAVX2()) r.push_back({"AVX2", a.avx2});
  if (a.avx512 && vq::SHAKernelHasAVX512()) r.push_back({"AVX-512VL", a.avx512});
  return r;
}

// FIPS 180-4 padding over the raw compression: whole blocks in one call, then the tail.
Bytes Digest(const tAlgo& a, tCompress f, const uint8_t* msg, size_t len) {
  // The kernels keep the chaining value as bytes in the big-endian order of ivHex. That is why the
  // hex can be loaded straight into the state and the state returned as the digest without
  // swapping any words.
  Bytes st = FromHex(a.ivHex);
  size_t whole = len / a.block;
  // For a message shorter than one block whole is 0, so this relies on a kernel accepting a count
  // of zero and leaving the state alone.
  f(st.data(), msg, whole);
  Bytes tail(2 * a.block, 0);
  size_t r = len % a.block;
  std::copy(msg + whole * a.block, msg + len, tail.begin());
  tail[r] = 0x80;
  size_t lenField = a.block / 8;  // 8 bytes for 64-byte blocks, 16 for 128
  // The 0x80 byte and the length field must fit behind the remainder. With 64-byte blocks r = 55
  // gives 55 + 1 + 8 = 64 and one block, while r = 56 gives 65 and needs two; with 128-byte blocks
  // the same step lies between 111 and 112.
  size_t n = (r + 1 + lenField <= a.block) ? 1 : 2;
  uint64_t bits = static_cast<uint64_t>(len) * 8;
  // Writes the bit count big-endian into the last eight bytes of the final block. For "abc" it is
  // 24, so the last byte becomes 0x18. The upper half of the 16-byte field of the larger block
  // keeps the zeros tail was filled with.
  for (int i = 0; i < 8; ++i) tail[n * a.block - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
  f(st.data(), tail.data(), n);
  // Cuts the chaining value to the digest: 32 to 28 bytes for SHA-224 and 64 to 48 for SHA-384.
  // For the other rows the size does not change.
  st.resize(a.digestSize);
  return st;
}

Bytes OpenSSLDigest(const tAlgo& a, const uint8_t* msg, size_t len) {
  Bytes d(EVP_MAX_MD_SIZE);
  unsigned n = 0;
  EXPECT_EQ(1, EVP_Digest(msg, len, d.data(), &n, a.md(), nullptr));
  d.resize(n);
  return d;
}

uint64_t TestSeed() {
  // Base 0 lets the variable hold the seed in decimal, as the failure trace prints it, or in hex
  // with a 0x prefix. Without it two 32-bit draws fill the 64 bits.
  if (const char* s = std::getenv("VQ_TEST_SEED")) return std::strtoull(s, nullptr, 0);
  return std::random_device{}() ^ (static_cast<uint64_t>(std::random_device{}()) << 32);
}

// Leaves the processor paths as the test found them.
struct PortableGuard {
  // The setting is captured when the guard is constructed, so the guard has to be declared before
  // the first ForcePortable call of a test.
  bool was = vq::IsPortableForced();
  ~PortableGuard() { vq::ForcePortable(was); }
};

// ---------------------------------------------------------------------------------------

// The one- and two-block examples of FIPS 180-4, every path.
TEST(SHAKernels, FipsExamples) {
  const std::string abc = "abc";
  // 56 bytes is the shortest length that pushes the padding of a 64-byte block into a second one;
  // the 112 bytes of two896 do the same for 128-byte blocks.
  const std::string two448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  const std::string two896 =
      "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrs"
      "mnopqrstnopqrstu";
  struct tCase {
    const char* algo;
    const std::string* msg;
    const char* digest;
  };
  const tCase cases[] = {
      {"SHA-1", &abc, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"SHA-1", &two448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"SHA-224", &abc, "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
      {"SHA-224", &two448, "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525"},
      {"SHA-256", &abc, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"SHA-256", &two448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"SHA-384", &abc,
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
      {"SHA-384", &two896,
       "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
      {"SHA-512", &abc,
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
       "454d4423643ce80e2a9ac94fa54ca49f"},
      {"SHA-512", &two896,
       "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433a"
       "c7d329eeb6dd26545e96e55b874be909"},
  };
  for (const tCase& c : cases) {
    for (const tAlgo& a : kAlgos) {
      if (std::string(a.name) != c.algo) continue;
      for (auto& [path, f] : Paths(a)) {
        SCOPED_TRACE(std::string(a.name) + " " + path + " message of " + std::to_string(c.msg->size()) + " bytes");
        auto* m = reinterpret_cast<const uint8_t*>(c.msg->data());
        EXPECT_EQ(c.digest, ToHex(Digest(a, f, m, c.msg->size())));
      }
    }
  }
}

// Messages of random length and content, at random misalignment, against EVP.
TEST(SHAKernels, RandomMessagesMatchOpenSSL) {
  const uint64_t seed = TestSeed();
  SCOPED_TRACE("seed " + std::to_string(seed) + " (rerun with VQ_TEST_SEED)");
  std::mt19937_64 rng(seed);
  // Room for the longest message, 5120 bytes, behind the largest start offset of 15.
  Bytes buf(16 + 40 * 128);
  for (int iter = 0; iter < 300; ++iter) {
    for (auto& v : buf) v = static_cast<uint8_t>(rng());
    // Lengths near a block or padding boundary are the interesting ones; mix them with any.
    static constexpr size_t kEdges[] = {0, 1, 55, 56, 57, 63, 111, 112, 113, 127};
    // A multiple of 64 plus an edge lands on a chosen remainder: 3 * 64 + 55 = 247 leaves 55 and
    // pads within one block, 248 leaves 56 and needs two. Even iterations use this length, odd
    // ones one drawn evenly from 0 to 5119.
    const size_t nearEdge = (rng() % 38) * 64 + kEdges[rng() % std::size(kEdges)];
    const size_t len = std::min((iter % 2) ? size_t(rng() % (40 * 128)) : nearEdge, size_t{40 * 128});
    const uint8_t* msg = buf.data() + rng() % 16;
    for (const tAlgo& a : kAlgos) {
      Bytes expect = OpenSSLDigest(a, msg, len);
      for (auto& [path, f] : Paths(a)) {
        ASSERT_EQ(ToHex(expect), ToHex(Digest(a, f, msg, len)))
            << a.name << " " << path << ", " << len << " bytes, iteration " << iter;
      }
    }
  }
}

// Raw compression from random chaining values: all paths agree, one call over n blocks
// equals n calls over one, and zero blocks leave the state alone.
TEST(SHAKernels, RawCompressionAgreesAcrossPathsAndSplits) {
  const uint64_t seed = TestSeed();
  SCOPED_TRACE("seed " + std::to_string(seed) + " (rerun with VQ_TEST_SEED)");
  std::mt19937_64 rng(seed);
  for (const tAlgo& a : kAlgos) {
    if (a.digestSize != a.stateSize) continue;  // SHA-224/384 share the kernels
    for (int iter = 0; iter < 100; ++iter) {
      size_t n = rng() % 33;
      // The 15 spare bytes allow any start offset from 0 to 15. With n = 0 the buffer holds only
      // those, and blocks may point at its very end, which is fine as no block is read.
      Bytes data(n * a.block + 15), state(a.stateSize);
      for (auto& v : data) v = static_cast<uint8_t>(rng());
      for (auto& v : state) v = static_cast<uint8_t>(rng());
      const uint8_t* blocks = data.data() + rng() % 16;

      Bytes ref = state;
      // The reference feeds the portable kernel one block per call, so comparing it with the
      // portable path's single call below also tests the split, not just agreement between
      // kernels.
      for (size_t i = 0; i < n; ++i) a.portable(ref.data(), blocks + i * a.block, 1);
      for (auto& [path, f] : Paths(a)) {
        Bytes st = state;
        f(st.data(), blocks, n);
        ASSERT_EQ(ToHex(ref), ToHex(st)) << a.name << " " << path << ", " << n << " blocks, iteration " << iter;
      }
    }
    for (auto& [path, f] : Paths(a)) {
      Bytes st(a.stateSize, 0x5c), blk(a.block, 0x36);
      f(st.data(), blk.data(), 0);
      EXPECT_EQ(Bytes(a.stateSize, 0x5c), st) << a.name << " " << path;
    }
  }
}

// ForcePortable switches the dispatch at once, and back.
TEST(SHAKernels, ForcePortableSelectsPortablePath) {
  PortableGuard guard;
  // The force must be lifted before any query, because the queries answer no while it is on. The
  // initializer of expect512 below depends on this having run first.
  const bool hw = [] {
    vq::ForcePortable(false);
    return vq::SHAKernelHasSHANI();
  }();
  const auto expectHw = hw ? vq::tSHAKernel::SHANI : vq::tSHAKernel::Portable;
  // The expected choice for SHA-512 prefers AVX-512 to AVX2 and falls back to portable code only
  // when neither is there.
  const auto expect512 = vq::SHAKernelHasAVX512() ? vq::tSHAKernel::AVX512
                         : vq::SHAKernelHasAVX2() ? vq::tSHAKernel::AVX2
                                                  : vq::tSHAKernel::Portable;
  EXPECT_EQ(expectHw, vq::SHA1Kernel());
  EXPECT_EQ(expectHw, vq::SHA256Kernel());
  EXPECT_EQ(expect512, vq::SHA512Kernel());

  vq::ForcePortable(true);
  EXPECT_FALSE(vq::SHAKernelHasSHANI());
  EXPECT_FALSE(vq::SHAKernelHasAVX2());
  EXPECT_FALSE(vq::SHAKernelHasAVX512());
  EXPECT_EQ(vq::tSHAKernel::Portable, vq::SHA1Kernel());
  EXPECT_EQ(vq::tSHAKernel::Portable, vq::SHA256Kernel());
  EXPECT_EQ(vq::tSHAKernel::Portable, vq::SHA512Kernel());
  // 1000 bytes exercise both calls in Digest: 15 whole blocks and 40 bytes over for the 64-byte
  // algorithms, 7 blocks and 104 bytes over for the 128-byte ones.
  const std::string m(1000, 'q');
  for (const tAlgo& a : kAlgos) {
    auto* p = reinterpret_cast<const uint8_t*>(m.data());
    EXPECT_EQ(ToHex(OpenSSLDigest(a, p, m.size())), ToHex(Digest(a, a.dispatch, p, m.size()))) << a.name;
  }

  // The expectations were taken before forcing, so this shows that lifting the force restores the
  // same kernels as at the start.
  vq::ForcePortable(false);
  EXPECT_EQ(expectHw, vq::SHA1Kernel());
  EXPECT_EQ(expectHw, vq::SHA256Kernel());
  EXPECT_EQ(expect512, vq::SHA512Kernel());
}

}  // namespace
