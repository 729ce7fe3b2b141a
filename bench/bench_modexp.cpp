// Modular exponentiation with a full-length (secret) exponent: the fixed-window
// Montgomery form beside OpenSSL's BN_mod_exp_mont_consttime and GMP's mpz_powm_sec, at
// 1024, 2048, 3072 and 4096 bits.
#include <benchmark/benchmark.h>
#include <gmp.h>
#include <openssl/bn.h>

#include <cstdint>
#include <vector>

#include "BenchSupport.h"
#include "Veldrin.DSI.Arith.h"
#include "cryptort.h"

namespace {

using vq::DSI;

// Pseudo-random octets: the modulus odd with its top bit set, base below it.
std::vector<uint8_t> Octets(size_t bytes, uint64_t seed, bool modulus) {
  std::vector<uint8_t> v(bytes);
  // A linear congruential step modulo 2^64. The top octet is kept because the low bits of such a
  // generator repeat with short periods. The sequence depends on the seed alone, so all three
  // libraries get identical operands.
  for (auto& b : v) b = static_cast<uint8_t>((seed = seed * 6364136223846793005ull + 1442695040888963407ull) >> 56);
  // The top bit gives the modulus its full length, and the low bit makes it odd, as Montgomery
  // reduction requires. A base starts with at most 0x7F and a modulus with at least 0x80, so the
  // base is always the smaller and needs no reduction first.
  if (modulus) {
    v[0] |= 0x80;
    v[bytes - 1] |= 1;
  } else {
    v[0] &= 0x7F;
  }
  return v;
}

DSI Vq(const std::vector<uint8_t>& o) {
  vq::Initialize();
  DSI r;
  vq::GetDSIPool()->UFromBase256(o.data(), static_cast<int32_t>(o.size()), 0, r, false);
  return r;
}

void ModExpVq(benchmark::State& st, size_t bits) {
  // Seeds 1, 2 and 3 give modulus, base and exponent here and in the two functions below. The
  // exponent is built with the modulus rule so that its top bit is set: at 2048 bits it has 256
  // octets and no leading zero bit.
  DSI m = Vq(Octets(bits / 8, 1, true)), x = Vq(Octets(bits / 8, 2, false)), e = Vq(Octets(bits / 8, 3, true));
  for (auto _ : st) benchmark::DoNotOptimize(x->ExpModTo(e, m, true));
}

void ModExpOpenSSL(benchmark::State& st, size_t bits) {
  auto mo = Octets(bits / 8, 1, true), xo = Octets(bits / 8, 2, false), eo = Octets(bits / 8, 3, true);
  BIGNUM* m = BN_bin2bn(mo.data(), static_cast<int>(mo.size()), nullptr);
  BIGNUM* x = BN_bin2bn(xo.data(), static_cast<int>(xo.size()), nullptr);
  BIGNUM* e = BN_bin2bn(eo.data(), static_cast<int>(eo.size()), nullptr);
  BIGNUM* r = BN_new();
  BN_CTX* ctx = BN_CTX_new();
  BN_MONT_CTX* mont = BN_MONT_CTX_new();
  // The Montgomery constants for m are worked out once, before timing, and handed to every call;
  // without them each exponentiation would compute its own.
  BN_MONT_CTX_set(mont, m, ctx);
  BN_set_flags(e, BN_FLG_CONSTTIME);
  for (auto _ : st) {
    BN_mod_exp_mont_consttime(r, x, e, m, ctx, mont);
    benchmark::DoNotOptimize(r);
  }
  BN_MONT_CTX_free(mont);
  BN_CTX_free(ctx);
  BN_free(r), BN_free(e), BN_free(x), BN_free(m);
}

void ModExpGmp(benchmark::State& st, size_t bits) {
  auto mo = Octets(bits / 8, 1, true), xo = Octets(bits / 8, 2, false), eo = Octets(bits / 8, 3, true);
  mpz_t m, x, e, r;
  mpz_inits(m, x, e, r, nullptr);
  // The arguments say most significant word first, words of one octet, no unused bits. With
  // one-octet words the byte order inside a word has no effect.
  mpz_import(m, mo.size(), 1, 1, 0, 0, mo.data());
  mpz_import(x, xo.size(), 1, 1, 0, 0, xo.data());
  mpz_import(e, eo.size(), 1, 1, 0, 0, eo.data());
  for (auto _ : st) {
    // mpz_powm_sec requires an odd modulus and an exponent above zero; Octets guarantees both when
    // its last argument is true.
    mpz_powm_sec(r, x, e, m);
    benchmark::DoNotOptimize(r);
  }
  mpz_clears(m, x, e, r, nullptr);
}

}  // namespace

// The name is joined from adjacent string literals, so impl must itself be a literal. The last
// line has no semicolon because the use supplies it.
#define VQ_MODEXP(fn, impl)                                                            \
  BENCHMARK_CAPTURE(fn, 1024, 1024)->Name("modexp/consttime/" impl "/1024");           \
  BENCHMARK_CAPTURE(fn, 2048, 2048)->Name("modexp/consttime/" impl "/2048");           \
  BENCHMARK_CAPTURE(fn, 3072, 3072)->Name("modexp/consttime/" impl "/3072");           \
  BENCHMARK_CAPTURE(fn, 4096, 4096)->Name("modexp/consttime/" impl "/4096")
VQ_MODEXP(ModExpVq, "vq");
VQ_MODEXP(ModExpOpenSSL, "openssl");
VQ_MODEXP(ModExpGmp, "gmp");
