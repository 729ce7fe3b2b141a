// AES through the cipher classes (found in the registry, as callers find them) against
// libcrypto's EVP in the same binary: CTR, CBC encryption and CBC decryption, one cipher
// object per run with the vector re-installed per message, as a caller would; and
// AES-128-GCM encryption with its tag, one message per iteration.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cryptort.h"
#include "vqAES.h"

namespace {

// Sixteen KiB is the largest size registered below, and the benchmarks copy their first size bytes
// from here, so a larger size needs a larger buffer. They encrypt their own copy in place, which
// leaves this one unchanged.
std::vector<uint8_t>& Data() {
  static std::vector<uint8_t> d = [] {
    std::vector<uint8_t> v(16384);
    uint32_t x = 0x9E3779B9;
    // The state wraps modulo 2^32 and the top byte is taken, because the low bits of such a
    // generator repeat after short periods.
    for (auto& b : v) b = static_cast<uint8_t>((x = x * 1664525 + 1013904223) >> 24);
    return v;
  }();
  return d;
}

enum tOp { kCTR, kCBCEnc, kCBCDec };

// keyLen is in bytes. Lookup, key setup and the buffer copy happen before the loop and are not
// timed.
void BenchVq(benchmark::State& st, tOp op, int keyLen, size_t size) {
  vq::Initialize();
  // Both CBC operations share one class; the direction is chosen in the loop by calling Encrypt or
  // Decrypt.
  vq::tCipherClass c = vq::FindCipherClass(vq::caRijndael, op == kCTR ? vq::cmCTR : vq::cmCBC);
  if (!c) {
    st.SkipWithError("cipher class not registered");
    return;
  }
  const std::vector<uint8_t> key(size_t(keyLen), 0x2B), iv(16, 0x01);
  vq::tOwned<vq::tCipher> e(vq::tCipher::Create(c, key.data(), keyLen, false, false));
  std::vector<uint8_t> buf(Data().begin(), Data().begin() + long(size));
  for (auto _ : st) {
    // Part of the timed work: it restarts the chain or counter from the same vector for each
    // message, as the EVP_CipherInit_ex call does in BenchOpenSSL's loop.
    e->SetVectorBuf(iv.data(), 16);
    int32_t n = int32_t(size);
    if (op == kCBCDec) e->Decrypt(buf.data(), n);
    else e->Encrypt(buf.data(), n);
    benchmark::DoNotOptimize(buf.data());
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(size));
}

void BenchOpenSSL(benchmark::State& st, tOp op, int keyLen, size_t size) {
  // Any keyLen but 16 selects the 256-bit cipher, which reads 32 key bytes, so callers must pass
  // 16 or 32.
  const EVP_CIPHER* c = op == kCTR ? (keyLen == 16 ? EVP_aes_128_ctr() : EVP_aes_256_ctr())
                                   : (keyLen == 16 ? EVP_aes_128_cbc() : EVP_aes_256_cbc());
  const std::vector<uint8_t> key(size_t(keyLen), 0x2B), iv(16, 0x01);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, c, nullptr, key.data(), iv.data(), op != kCBCDec);
  // With padding on, CBC decryption holds back the last block, so a 16-byte update would output
  // nothing. The sizes are multiples of 16, so no final call is needed.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  std::vector<uint8_t> buf(Data().begin(), Data().begin() + long(size));
  int n = 0;
  for (auto _ : st) {
    // Null cipher and key keep those already set, and -1 keeps the direction; just the vector is
    // reset, without a new key expansion.
    EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, iv.data(), -1);
    EVP_CipherUpdate(ctx, buf.data(), &n, buf.data(), int(size));
    benchmark::DoNotOptimize(buf.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(size));
}

// One GCM message: nonce, Initialize, in-place encryption, tag, Finalize.
void BenchVqGcm(benchmark::State& st, size_t size) {
  vq::Initialize();
  vq::tCipherClass c = vq::FindCipherClass(vq::caRijndael, vq::cmGCM);
  if (!c) {
    st.SkipWithError("cipher class not registered");
    return;
  }
  const std::vector<uint8_t> key(16, 0x2B), iv(12, 0x01);
  vq::tOwned<vq::tCipher> e(vq::tCipher::Create(c, key.data(), 16, false, false));
  // mac and cm are further views of the object e owns: e encrypts, mac yields the tag, and cm
  // takes the nonce and brackets the message.
  auto* mac = dynamic_cast<vq::tCipherMAC*>(e.get());
  auto cm = vq::Supports<vq::iCompoundMode>(e.get());
  std::vector<uint8_t> buf(Data().begin(), Data().begin() + long(size));
  uint8_t tag[16];
  for (auto _ : st) {
    cm->SetN(vq::OctetString(iv.data(), iv.size()));  // a 12-byte N: the counter wraps after each message
    cm->Initialize();
    int32_t n = int32_t(size);
    e->Encrypt(buf.data(), n);
    mac->GetFinalBuf(tag, 16);
    cm->Finalize();
    benchmark::DoNotOptimize(buf.data());
    benchmark::DoNotOptimize(tag);
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(size));
}

void BenchOpenSSLGcm(benchmark::State& st, size_t size) {
  // Twelve bytes is EVP's default GCM nonce length, so no control call has to set it.
  const std::vector<uint8_t> key(16, 0x2B), iv(12, 0x01);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_128_gcm(), nullptr, key.data(), iv.data());
  std::vector<uint8_t> buf(Data().begin(), Data().begin() + long(size));
  uint8_t tag[16];
  int n = 0;
  for (auto _ : st) {
    EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv.data());
    EVP_EncryptUpdate(ctx, buf.data(), &n, buf.data(), int(size));
    // For GCM this writes no bytes, so passing the start of buf does not overwrite ciphertext. It
    // completes the tag, which the control call below can then read.
    EVP_EncryptFinal_ex(ctx, buf.data(), &n);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, tag);
    benchmark::DoNotOptimize(buf.data());
    benchmark::DoNotOptimize(tag);
  }
  EVP_CIPHER_CTX_free(ctx);
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(size));
}

int Register() {
  for (size_t size : {size_t{64}, size_t{1024}, size_t{16384}}) {
    const std::string s = std::to_string(size);
    // The lambdas run after Register has returned, so they capture size by value.
    benchmark::RegisterBenchmark(("cipher/aes128-gcm-enc/vq/" + s).c_str(),
                                 [=](benchmark::State& st) { BenchVqGcm(st, size); });
    benchmark::RegisterBenchmark(("cipher/aes128-gcm-enc/openssl/" + s).c_str(),
                                 [=](benchmark::State& st) { BenchOpenSSLGcm(st, size); });
  }
  const struct {
    const char* Name;
    tOp Op;
  } ops[] = {{"ctr", kCTR}, {"cbc-enc", kCBCEnc}, {"cbc-dec", kCBCDec}};
  // Two key lengths, three operations, three sizes and two libraries make 36 benchmarks, with
  // names such as cipher/aes256-cbc-dec/openssl/1024.
  for (int keyLen : {16, 32})
    for (const auto& o : ops)
      for (size_t size : {size_t{16}, size_t{1024}, size_t{16384}}) {
        const std::string base =
            "cipher/aes" + std::to_string(keyLen * 8) + "-" + o.Name + "/";
        const std::string s = std::to_string(size);
        const tOp op = o.Op;
        benchmark::RegisterBenchmark((base + "vq/" + s).c_str(),
                                     [=](benchmark::State& st) { BenchVq(st, op, keyLen, size); });
        benchmark::RegisterBenchmark((base + "openssl/" + s).c_str(),
                                     [=](benchmark::State& st) { BenchOpenSSL(st, op, keyLen, size); });
      }
  return 0;
}

// Initialising this constant runs Register before main, so the names exist when main initialises
// and runs the benchmarks.
const int kRegistered = Register();

}  // namespace
