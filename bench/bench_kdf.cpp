// HKDF-SHA-256 (extract and expand) beside libcrypto's HKDF through EVP_PKEY_derive, and
// tWPKDF2 over SHA-256 beside PKCS5_PBKDF2_HMAC with the same iteration count (similar work
// per iteration: two keyed compressions chains; the constructions differ). Both sides keep
// their objects across derivations, as a caller deriving many keys would.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "cryptort.h"
#include "vqKDF.h"

namespace {

using vqbench::Data;

// The three inputs are windows into one shared buffer, at offsets 0, 64 and 128. No length used in
// this benchmark passes 32 octets, so the windows never overlap; the buffer must hold at least 128
// + 10 = 138 octets.
const uint8_t* Ikm() { return Data().data(); }
const uint8_t* SaltBytes() { return Data().data() + 64; }
const uint8_t* Info() { return Data().data() + 128; }
constexpr int32_t kIkmLen = 32, kSaltLen = 32, kInfoLen = 10;
// Both password benchmarks use this count, so their times compare directly. They ask for 32
// octets, one SHA-256 output, so PBKDF2 runs a single chain of 10000 iterations.
constexpr int32_t kIterations = 10000;

// Works on the concrete class because SetKey is called on it, then hands the key back as the
// interface that DeriveKey is given.
vq::IPtr<vq::iSecretKey> Key(const uint8_t* p, int32_t n) {
  vq::IPtr<vq::tSecretKey> k = vq::tSecretKey::Create();
  k->SetKey(p, n, 0);
  return vq::IPtr<vq::iSecretKey>(k.get());
}

void BenchHKDFVq(benchmark::State& st, int32_t len) {
  vq::Initialize();
  vq::IPtr<vq::tHKDFExtract> prk = vq::tHKDFExtract::Create();
  prk->SetHashClass(vq::FindHashClass(vq::haSHA256));
  vq::IPtr<vq::tHKDFExpand> okm = vq::tHKDFExpand::Create();
  okm->SetHashClass(vq::FindHashClass(vq::haSHA256));
  vq::IPtr<vq::iSecretKey> ikm = Key(Ikm(), kIkmLen), salt = Key(SaltBytes(), kSaltLen), info = Key(Info(), kInfoLen);
  for (auto _ : st) {
    // Extract has to run first in every pass: prk is itself the input key of the expand step
    // below.
    prk->DeriveKey(ikm, salt, -1);
    okm->DeriveKey(vq::IPtr<vq::iSecretKey>(prk.get()), info, len);
    benchmark::DoNotOptimize(okm->GetKey());
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()));
}

void BenchHKDFOpenSSL(benchmark::State& st, int32_t len) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
  std::vector<uint8_t> out(static_cast<size_t>(len));
  for (auto _ : st) {
    // EVP_PKEY_derive reads n as the buffer's capacity and overwrites it with the length written,
    // so it is set again for each pass.
    size_t n = out.size();
    // Starting the operation afresh matters because add1_hkdf_info appends: without it the info
    // would grow by 10 octets a pass.
    EVP_PKEY_derive_init(ctx);
    EVP_PKEY_CTX_set_hkdf_md(ctx, EVP_sha256());
    EVP_PKEY_CTX_set1_hkdf_salt(ctx, SaltBytes(), kSaltLen);
    EVP_PKEY_CTX_set1_hkdf_key(ctx, Ikm(), kIkmLen);
    EVP_PKEY_CTX_add1_hkdf_info(ctx, Info(), kInfoLen);
    if (EVP_PKEY_derive(ctx, out.data(), &n) <= 0) st.SkipWithError("EVP_PKEY_derive failed");
    benchmark::DoNotOptimize(out.data());
  }
  EVP_PKEY_CTX_free(ctx);
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()));
}

void BenchWPKDF2Vq(benchmark::State& st, int32_t len) {
  vq::Initialize();
  vq::IPtr<vq::tWPKDF2> k = vq::tWPKDF2::Create();
  k->SetHashClass(vq::FindHashClass(vq::haSHA256));
  // A 12-octet password and a 16-octet salt, the same octets and lengths that the PBKDF2 side
  // passes.
  vq::IPtr<vq::iSecretKey> pwd = Key(Ikm(), 12), salt = Key(SaltBytes(), 16);
  for (auto _ : st) {
    k->DeriveKey(pwd, salt, len, kIterations);
    benchmark::DoNotOptimize(k->GetKey());
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()));
}

void BenchPBKDF2OpenSSL(benchmark::State& st, int32_t len) {
  std::vector<uint8_t> out(static_cast<size_t>(len));
  for (auto _ : st) {
    if (!PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(Ikm()), 12, SaltBytes(), 16, kIterations, EVP_sha256(), len,
                           out.data()))
      st.SkipWithError("PKCS5_PBKDF2_HMAC failed");
    benchmark::DoNotOptimize(out.data());
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()));
}

int Register() {
  // HKDF makes its output in 32-octet blocks: 32 needs one HMAC block, 255 needs eight, since
  // seven give 224 and the last supplies 31.
  for (int32_t len : {32, 255}) {
    const std::string s = std::to_string(len);
    benchmark::RegisterBenchmark(("kdf/hkdf-sha256/vq/" + s).c_str(),
                                 [len](benchmark::State& st) { BenchHKDFVq(st, len); });
    benchmark::RegisterBenchmark(("kdf/hkdf-sha256/openssl/" + s).c_str(),
                                 [len](benchmark::State& st) { BenchHKDFOpenSSL(st, len); });
  }
  // The same operation name pairs tWPKDF2 with PBKDF2 in the ratios.
  benchmark::RegisterBenchmark("kdf/pbkdf-sha256-10000/vq/32", [](benchmark::State& st) { BenchWPKDF2Vq(st, 32); });
  benchmark::RegisterBenchmark("kdf/pbkdf-sha256-10000/openssl/32",
                               [](benchmark::State& st) { BenchPBKDF2OpenSSL(st, 32); });
  return 0;
}

// Initialising this constant runs Register during static initialisation, so the benchmarks are
// known before the library is asked to run them.
const int kRegistered = Register();

}  // namespace
