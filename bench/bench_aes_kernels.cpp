// AES kernels beside libcrypto: CTR, CBC encryption and CBC decryption for AES-128 and
// AES-256 at 16 B, 1 KiB and 16 KiB. --vq_portable runs our table code;
// OPENSSL_ia32cap="~0x200000200000000:~0" does the same for libcrypto.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vqAESKernels.h"

namespace {

enum tOp { opCtr, opCbcEnc, opCbcDec };

const char* OpName(tOp aOp) { return aOp == opCtr ? "ctr" : aOp == opCbcEnc ? "cbcenc" : "cbcdec"; }

// Since 31 * 256 is a multiple of 256, the bytes would repeat every 256 without the i >> 7 term.
// With seed 7, byte 0 is 7 and byte 256 is 9.
std::vector<uint8_t> Pattern(size_t aN, uint8_t aSeed) {
  std::vector<uint8_t> v(aN);
  for (size_t i = 0; i < aN; ++i) v[i] = static_cast<uint8_t>(aSeed + 31 * i + (i >> 7));
  return v;
}

// Calls the kernels directly, with the key schedule and the starting vector set up once, outside
// the timed loop.
void VqAes(benchmark::State& aState, tOp aOp, int aKeyLen, size_t aSize) {
  const std::vector<uint8_t> key = Pattern(static_cast<size_t>(aKeyLen), 1);
  uint32_t rk[vq::kAESScheduleWords], drk[vq::kAESScheduleWords];
  // One call fills both schedules. CTR runs the forward cipher in either direction and so takes
  // rk; CBC decryption takes drk.
  const int nr = vq::AESExpandKey(key.data(), aKeyLen, rk, drk);
  std::vector<uint8_t> buf = Pattern(aSize, 7);
  uint8_t v[16] = {};
  // Sizes must be multiples of 16, since a remainder would be dropped here yet counted in the
  // bytes processed: 16384 gives 1024 blocks.
  const size_t blocks = aSize / 16;
  for (auto _ : aState) {
    switch (aOp) {
      case opCtr: vq::AESCryptCTR(rk, nr, v, buf.data(), buf.data(), blocks); break;
      case opCbcEnc: vq::AESEncryptCBC(rk, nr, v, buf.data(), buf.data(), blocks); break;
      case opCbcDec: vq::AESDecryptCBC(drk, nr, v, buf.data(), buf.data(), blocks); break;
    }
    benchmark::DoNotOptimize(buf.data());
    // Makes the compiler treat the in-place writes to buf as observed, so that it cannot drop
    // them.
    benchmark::ClobberMemory();
  }
  aState.SetBytesProcessed(static_cast<int64_t>(aState.iterations()) * static_cast<int64_t>(aSize));
}

const EVP_CIPHER* EvpCipher(tOp aOp, int aKeyLen) {
  if (aOp == opCtr) return aKeyLen == 16 ? EVP_aes_128_ctr() : EVP_aes_256_ctr();
  return aKeyLen == 16 ? EVP_aes_128_cbc() : EVP_aes_256_cbc();
}

// Uses the same key, data and zero vector as VqAes. The context is not re-initialised in the loop,
// so chaining continues from one iteration to the next.
void OpenSslAes(benchmark::State& aState, tOp aOp, int aKeyLen, size_t aSize) {
  const std::vector<uint8_t> key = Pattern(static_cast<size_t>(aKeyLen), 1);
  const uint8_t iv[16] = {};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, EvpCipher(aOp, aKeyLen), nullptr, key.data(), iv, aOp != opCbcDec);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  std::vector<uint8_t> buf = Pattern(aSize, 7);
  int n = 0;
  for (auto _ : aState) {
    if (EVP_CipherUpdate(ctx, buf.data(), &n, buf.data(), static_cast<int>(aSize)) != 1) {
      // SkipWithError does not leave the loop by itself; the break does, and the context is still
      // freed below.
      aState.SkipWithError("EVP_CipherUpdate failed");
      break;
    }
    benchmark::DoNotOptimize(buf.data());
    benchmark::ClobberMemory();
  }
  EVP_CIPHER_CTX_free(ctx);
  aState.SetBytesProcessed(static_cast<int64_t>(aState.iterations()) * static_cast<int64_t>(aSize));
}

// Runs during static initialisation, before main. RegisterBenchmark passes the trailing arguments
// on to the function after the state, giving names such as aes/cbcenc256/vq/1024.
const int kRegistered = [] {
  for (tOp op : {opCtr, opCbcEnc, opCbcDec})
    for (int keyLen : {16, 32})
      for (size_t size : {size_t{16}, size_t{1024}, size_t{16384}}) {
        const std::string area = std::string("aes/") + OpName(op) + (keyLen == 16 ? "128" : "256") + "/";
        const std::string tail = std::string("/").append(std::to_string(size));  // GCC 12 -Wrestrict
        benchmark::RegisterBenchmark((area + "vq" + tail).c_str(), VqAes, op, keyLen, size);
        benchmark::RegisterBenchmark((area + "openssl" + tail).c_str(), OpenSslAes, op, keyLen, size);
      }
  return 0;
}();

}  // namespace
