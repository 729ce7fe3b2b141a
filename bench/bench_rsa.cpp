// RSA beside libcrypto: PKCS #1 v1.5 signing of a SHA-256 digest (CRT), verification with
// e = 65537, OAEP (SHA-256) decryption at 2048, 3072 and 4096 bits; key generation as the
// mean of 20 keys at 2048 and 3072 bits.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <map>

#include "BenchSupport.h"
#include "Veldrin.DSI.IFC.h"
#include "cryptort.h"

namespace {

// A key pair as the cache below holds it; a null priv marks a size whose key has not been made
// yet.
struct tVqKey {
  vq::IPtr<vq::iIFPrivateKey> priv;
  vq::IPtr<vq::iIFPublicKey> pub;
};

// Makes the key for a size on first use and returns the same one afterwards. Callers fetch it
// before their timed loop, so generation is not measured. The reference stays valid when other
// sizes are added, because std::map does not move its elements.
const tVqKey& VqKey(int aBits) {
  static std::map<int, tVqKey> keys;
  auto& k = keys[aBits];
  if (!k.priv) vq::MustGetDSIIF()->RSAKeys(vq::Cardinal(aBits), 1, {}, k.priv, k.pub, nullptr);
  return k;
}

// The same cache for libcrypto. The map keeps the keys for the whole run, so callers free their
// contexts but not the key.
EVP_PKEY* OsslKey(int aBits) {
  static std::map<int, EVP_PKEY*> keys;
  auto& k = keys[aBits];
  if (!k) k = EVP_RSA_gen(unsigned(aBits));
  return k;
}

// The first 32 octets of the shared data, used in place of a computed SHA-256 digest, as only the
// length matters to the signing code. The decryption benchmarks use the same octets as their
// plaintext.
const vq::TBytes& Digest() {
  static const vq::TBytes d(vqbench::Data().data(), 32);
  return d;
}

void SignVq(benchmark::State& st) {
  vq::Initialize();
  const auto& k = VqKey(int(st.range(0)));
  auto p = vq::MustGetDSIIF();
  vq::TBytes sig;
  for (auto _ : st) {
    p->SSASignatureGeneration(k.priv, Digest(), vq::haSHA256, vq::haSHA256, 0, vq::seEMSA3, false, sig);
    benchmark::DoNotOptimize(sig.data());
  }
}

void SignOpenSSL(benchmark::State& st) {
  EVP_PKEY* key = OsslKey(int(st.range(0)));
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  // The operation has to be initialised before the padding and digest are set, since those
  // settings belong to it.
  EVP_PKEY_sign_init(ctx);
  EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
  // Naming the digest makes EVP_PKEY_sign wrap its input in the PKCS #1 DigestInfo, and it then
  // accepts only an input of that digest's size, here 32 octets.
  EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256());
  unsigned char sig[1024];
  for (auto _ : st) {
    // On entry n is the room in sig and on return the signature's length, so it is restored for
    // each pass. A 4096-bit key needs 512 of the 1024 octets.
    size_t n = sizeof sig;
    EVP_PKEY_sign(ctx, sig, &n, Digest().data(), 32);
    benchmark::DoNotOptimize(sig);
  }
  EVP_PKEY_CTX_free(ctx);
}

void VerifyVq(benchmark::State& st) {
  vq::Initialize();
  const auto& k = VqKey(int(st.range(0)));
  auto p = vq::MustGetDSIIF();
  vq::TBytes sig;
  // The signature is made once outside the loop, so that only verification is timed.
  p->SSASignatureGeneration(k.priv, Digest(), vq::haSHA256, vq::haSHA256, 0, vq::seEMSA3, false, sig);
  for (auto _ : st) {
    bool ok = p->SSASignatureVerification(k.pub, Digest(), sig, vq::haSHA256, vq::haSHA256, 0, vq::seEMSA3, false);
    benchmark::DoNotOptimize(ok);
  }
}

void VerifyOpenSSL(benchmark::State& st) {
  EVP_PKEY* key = OsslKey(int(st.range(0)));
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_sign_init(ctx);
  EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
  EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256());
  unsigned char sig[1024];
  size_t n = sizeof sig;
  // After this call n holds the real signature length, 256 octets for a 2048-bit key, and the
  // verify loop passes it on.
  EVP_PKEY_sign(ctx, sig, &n, Digest().data(), 32);
  EVP_PKEY_CTX_free(ctx);
  // Verification gets a context of its own, so the padding and digest chosen for signing have to
  // be set again.
  ctx = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_verify_init(ctx);
  EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
  EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256());
  for (auto _ : st) {
    int ok = EVP_PKEY_verify(ctx, sig, n, Digest().data(), 32);
    benchmark::DoNotOptimize(ok);
  }
  EVP_PKEY_CTX_free(ctx);
}

void DecryptVq(benchmark::State& st) {
  vq::Initialize();
  const auto& k = VqKey(int(st.range(0)));
  auto p = vq::MustGetDSIIF();
  vq::TBytes ct, out;
  // OAEP with SHA-256 leaves room for the modulus length less 66 octets, which is 190 at 2048
  // bits, so the 32-octet message fits at every size.
  p->Encryption(k.pub, Digest(), 0, 32, vq::TBytes(), 0, 0, vq::haSHA256, vq::haSHA256, vq::eeEME1, ct);
  for (auto _ : st) {
    bool ok = p->Decryption(k.priv, ct, 0, ct.Length(), vq::TBytes(), 0, 0, vq::haSHA256, vq::haSHA256, vq::eeEME1, out);
    benchmark::DoNotOptimize(ok);
  }
}

void DecryptOpenSSL(benchmark::State& st) {
  EVP_PKEY* key = OsslKey(int(st.range(0)));
  // Both contexts go through this one helper because encryption and decryption must agree on the
  // padding, the OAEP digest and the MGF1 digest. It is called after the init call, which the
  // settings need.
  auto oaep = [](EVP_PKEY_CTX* c) {
    EVP_PKEY_CTX_set_rsa_padding(c, RSA_PKCS1_OAEP_PADDING);
    EVP_PKEY_CTX_set_rsa_oaep_md(c, EVP_sha256());
    EVP_PKEY_CTX_set_rsa_mgf1_md(c, EVP_sha256());
  };
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_encrypt_init(ctx);
  oaep(ctx);
  unsigned char ct[1024], out[1024];
  size_t n = sizeof ct;
  EVP_PKEY_encrypt(ctx, ct, &n, Digest().data(), 32);
  EVP_PKEY_CTX_free(ctx);
  ctx = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_decrypt_init(ctx);
  oaep(ctx);
  for (auto _ : st) {
    // m is the buffer's capacity on entry and the plaintext length on return, hence the reset in
    // each pass.
    size_t m = sizeof out;
    EVP_PKEY_decrypt(ctx, out, &m, ct, n);
    benchmark::DoNotOptimize(out);
  }
  EVP_PKEY_CTX_free(ctx);
}

// Goes round the key cache so that each pass generates a new pair. The pointers live inside the
// loop, so letting go of the pair is timed too, as EVP_PKEY_free is on the libcrypto side.
void KeyGenVq(benchmark::State& st) {
  vq::Initialize();
  auto p = vq::MustGetDSIIF();
  for (auto _ : st) {
    vq::IPtr<vq::iIFPrivateKey> priv;
    vq::IPtr<vq::iIFPublicKey> pub;
    p->RSAKeys(vq::Cardinal(st.range(0)), 1, {}, priv, pub, nullptr);
    benchmark::DoNotOptimize(priv.get());
  }
}

void KeyGenOpenSSL(benchmark::State& st) {
  for (auto _ : st) {
    EVP_PKEY* k = EVP_RSA_gen(unsigned(st.range(0)));
    benchmark::DoNotOptimize(k);
    EVP_PKEY_free(k);
  }
}

}  // namespace

// Each Arg is a modulus size in bits, which the function reads back as st.range(0).
BENCHMARK(SignVq)->Name("rsa/sign/vq")->Arg(2048)->Arg(3072)->Arg(4096);
BENCHMARK(SignOpenSSL)->Name("rsa/sign/openssl")->Arg(2048)->Arg(3072)->Arg(4096);
BENCHMARK(VerifyVq)->Name("rsa/verify/vq")->Arg(2048)->Arg(3072)->Arg(4096);
BENCHMARK(VerifyOpenSSL)->Name("rsa/verify/openssl")->Arg(2048)->Arg(3072)->Arg(4096);
BENCHMARK(DecryptVq)->Name("rsa/oaep_decrypt/vq")->Arg(2048)->Arg(3072)->Arg(4096);
BENCHMARK(DecryptOpenSSL)->Name("rsa/oaep_decrypt/openssl")->Arg(2048)->Arg(3072)->Arg(4096);
// The fixed count replaces the library's own choice of iterations, so the reported time per
// iteration is the mean over exactly 20 keys.
BENCHMARK(KeyGenVq)->Name("rsa/keygen/vq")->Arg(2048)->Arg(3072)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(KeyGenOpenSSL)->Name("rsa/keygen/openssl")->Arg(2048)->Arg(3072)->Iterations(20)->Unit(benchmark::kMillisecond);
