// The integer engine beside GMP's mpn layer and OpenSSL's BIGNUM: products and squares
// at 1024, 2048 and 4096 bits, a 4096-by-2048-bit division, the pool's get and free, and
// conversion from and to 256-octet strings. "mul" and "sqr" are the public To forms (a
// pooled result included); "mulkernel" and "sqrkernel" are the fixed-length kernels.
#include <benchmark/benchmark.h>
#include <gmp.h>
#include <openssl/bn.h>

#include <cstdint>
#include <vector>

#include "BenchSupport.h"
#include "Veldrin.DSI.Arith.h"
#include "cryptort.h"
#include "vqLimbs.h"

namespace {

using vq::DSI;

// Times the same kinds of integer work through three libraries under matching row names. Operands
// are slices of one shared octet buffer, and VqOf, BnOf and LimbsOf turn a slice into each
// library's form before the timed loop starts. The loop over the state then holds just the
// operation under test, with clean-up of long-lived objects after it. The registrations at the end
// bind each function to a name made of operation, library and size.
const uint8_t* Octets() { return vqbench::Data().data(); }

// Initialize runs ahead of the pool request on each call, so a benchmark that starts with VqOf
// needs no setup of its own; PoolVq and FromBytesVq go to the pool directly and must call it
// themselves.
DSI VqOf(size_t bits, size_t offset = 0) {
  vq::Initialize();
  DSI r;
  vq::GetDSIPool()->UFromBase256(Octets() + offset, static_cast<int32_t>(bits / 8), 0, r, true);
  return r;
}

// The null last argument makes BN_bin2bn allocate the number, so the caller owns it and must
// BN_free it.
BIGNUM* BnOf(size_t bits, size_t offset = 0) {
  return BN_bin2bn(Octets() + offset, static_cast<int>(bits / 8), nullptr);
}

// The copy keeps machine order, so on a little-endian machine the first octet is the lowest, while
// BN_bin2bn takes it as the highest: equal slices give different numbers of equal length. bits
// must be a multiple of 64, as 2048 bits give 32 limbs for 256 octets; a remainder would make the
// copy longer than the vector.
std::vector<mp_limb_t> LimbsOf(size_t bits, size_t offset = 0) {
  std::vector<mp_limb_t> v(bits / 64);
  std::memcpy(v.data(), Octets() + offset, bits / 8);
  return v;
}

void MulVq(benchmark::State& st, size_t bits) {
  // The offset is in octets. The longest factor has 4096 / 8 = 512 of them, so a slice at 1024
  // does not overlap the first one.
  DSI a = VqOf(bits), b = VqOf(bits, 1024);
  for (auto _ : st) benchmark::DoNotOptimize(a->MulTo(b, true));
}
void SqrVq(benchmark::State& st, size_t bits) {
  DSI a = VqOf(bits);
  for (auto _ : st) benchmark::DoNotOptimize(a->SqrTo(true));
}
void MulKernelVq(benchmark::State& st, size_t bits) {
  auto a = LimbsOf(bits), b = LimbsOf(bits, 1024);
  // A product of two n-limb numbers needs 2n limbs: 64 for 2048 bits. The buffer is made once,
  // which keeps allocation out of the loop, unlike in MulVq.
  std::vector<uint64_t> r(2 * a.size());
  for (auto _ : st) {
    vq::limbs::Mul(r.data(), reinterpret_cast<const uint64_t*>(a.data()), a.size(),
                   reinterpret_cast<const uint64_t*>(b.data()), b.size());
    benchmark::DoNotOptimize(r.data());
  }
}
void SqrKernelVq(benchmark::State& st, size_t bits) {
  auto a = LimbsOf(bits);
  std::vector<uint64_t> r(2 * a.size());
  for (auto _ : st) {
    vq::limbs::Sqr(r.data(), reinterpret_cast<const uint64_t*>(a.data()), a.size());
    benchmark::DoNotOptimize(r.data());
  }
}
void MulGmp(benchmark::State& st, size_t bits) {
  auto a = LimbsOf(bits), b = LimbsOf(bits, 1024);
  std::vector<mp_limb_t> r(2 * a.size());
  for (auto _ : st) {
    // mpn_mul_n does not allow the result to overlap a factor, hence the separate vector.
    mpn_mul_n(r.data(), a.data(), b.data(), static_cast<mp_size_t>(a.size()));
    benchmark::DoNotOptimize(r.data());
  }
}
void SqrGmp(benchmark::State& st, size_t bits) {
  auto a = LimbsOf(bits);
  std::vector<mp_limb_t> r(2 * a.size());
  for (auto _ : st) {
    mpn_sqr(r.data(), a.data(), static_cast<mp_size_t>(a.size()));
    benchmark::DoNotOptimize(r.data());
  }
}
void MulOpenSSL(benchmark::State& st, size_t bits) {
  BIGNUM *a = BnOf(bits), *b = BnOf(bits, 1024), *r = BN_new();
  BN_CTX* ctx = BN_CTX_new();
  // r keeps its storage between passes, so it has to grow in the first one only.
  for (auto _ : st) BN_mul(r, a, b, ctx);
  BN_CTX_free(ctx);
  BN_free(a), BN_free(b), BN_free(r);
}
void SqrOpenSSL(benchmark::State& st, size_t bits) {
  BIGNUM *a = BnOf(bits), *r = BN_new();
  BN_CTX* ctx = BN_CTX_new();
  for (auto _ : st) BN_sqr(r, a, ctx);
  BN_CTX_free(ctx);
  BN_free(a), BN_free(r);
}

void DivVq(benchmark::State& st) {
  // The divisor slice ends at octet 4096 + 256 = 4352, the furthest read here, so the shared
  // buffer must be at least that long.
  DSI a = VqOf(4096), m = VqOf(2048, 4096);
  for (auto _ : st) {
    DSI q;
    benchmark::DoNotOptimize(a->ModDivTo(m, q, true));
  }
}
void DivGmp(benchmark::State& st) {
  auto a = LimbsOf(4096), m = LimbsOf(2048, 4096);
  // The quotient can have 64 - 32 + 1 = 33 limbs and the remainder 32. mpn_tdiv_qr also needs the
  // divisor's top limb to be nonzero, which depends on the shared octets.
  std::vector<mp_limb_t> q(a.size() - m.size() + 1), r(m.size());
  for (auto _ : st) {
    mpn_tdiv_qr(q.data(), r.data(), 0, a.data(), static_cast<mp_size_t>(a.size()), m.data(),
                static_cast<mp_size_t>(m.size()));
    benchmark::DoNotOptimize(r.data());
  }
}
void DivOpenSSL(benchmark::State& st) {
  BIGNUM *a = BnOf(4096), *m = BnOf(2048, 4096), *q = BN_new(), *r = BN_new();
  BN_CTX* ctx = BN_CTX_new();
  for (auto _ : st) BN_div(q, r, a, m, ctx);
  BN_CTX_free(ctx);
  BN_free(a), BN_free(m), BN_free(q), BN_free(r);
}

// A local 2048-bit integer made and released (the pool's get and free).
void PoolVq(benchmark::State& st) {
  vq::Initialize();
  auto pool = vq::GetDSIPool();
  DSI keep;
  pool->NewLocal(64, keep);  // keeps the thread's pool attached
  for (auto _ : st) {
    DSI r;
    pool->NewLocal(64, r);
    benchmark::DoNotOptimize(r.get());
  }
}
void PoolOpenSSL(benchmark::State& st) {
  BN_CTX* ctx = BN_CTX_new();
  for (auto _ : st) {
    BN_CTX_start(ctx);
    // The context owns this number, so it is not freed here; BN_CTX_end hands it back for the next
    // pass.
    BIGNUM* r = BN_CTX_get(ctx);
    BN_set_word(r, 1);
    benchmark::DoNotOptimize(r);
    BN_CTX_end(ctx);
  }
  BN_CTX_free(ctx);
}
void PoolGmp(benchmark::State& st) {
  for (auto _ : st) {
    mpz_t r;
    mpz_init2(r, 2048);
    benchmark::DoNotOptimize(r);
    mpz_clear(r);
  }
}

void FromBytesVq(benchmark::State& st) {
  vq::Initialize();
  auto pool = vq::GetDSIPool();
  for (auto _ : st) {
    DSI r;
    // r is new in each pass, so getting and releasing the result is timed too; the OpenSSL and GMP
    // versions refill one number.
    pool->UFromBase256(Octets(), 256, 0, r, true);
    benchmark::DoNotOptimize(r.get());
  }
  vqbench::SetBytes(st, 256);
}
void FromBytesOpenSSL(benchmark::State& st) {
  BIGNUM* r = BN_new();
  for (auto _ : st) benchmark::DoNotOptimize(BN_bin2bn(Octets(), 256, r));
  BN_free(r);
  vqbench::SetBytes(st, 256);
}
void FromBytesGmp(benchmark::State& st) {
  mpz_t r;
  mpz_init(r);
  for (auto _ : st) {
    // 256 words of one octet, most significant first: the same big-endian reading as BN_bin2bn.
    mpz_import(r, 256, 1, 1, 0, 0, Octets());
    benchmark::DoNotOptimize(r);
  }
  mpz_clear(r);
  vqbench::SetBytes(st, 256);
}
void ToBytesVq(benchmark::State& st) {
  DSI a = VqOf(2048);
  vq::IPtr<vq::iDSIntegerConv> c;
  a->AsIntegerConv(c);
  uint8_t out[256];
  for (auto _ : st) {
    c->UToBase256(out, 256);
    benchmark::DoNotOptimize(out);
  }
  vqbench::SetBytes(st, 256);
}
void ToBytesOpenSSL(benchmark::State& st) {
  BIGNUM* a = BnOf(2048);
  uint8_t out[256];
  for (auto _ : st) {
    BN_bn2binpad(a, out, 256);
    benchmark::DoNotOptimize(out);
  }
  BN_free(a);
  vqbench::SetBytes(st, 256);
}
void ToBytesGmp(benchmark::State& st) {
  mpz_t a;
  mpz_init(a);
  mpz_import(a, 256, 1, 1, 0, 0, Octets());
  uint8_t out[256];
  for (auto _ : st) {
    size_t n;
    // mpz_export writes only the significant octets and puts their count in n, without the leading
    // zeros that BN_bn2binpad adds.
    mpz_export(out, &n, 1, 1, 0, 0, a);
    benchmark::DoNotOptimize(out);
  }
  mpz_clear(a);
  vqbench::SetBytes(st, 256);
}

}  // namespace

// The first number in each capture is the case label and the second is the bits argument. op and
// impl must be string literals, since the name is formed by joining adjacent literals: "mul" and
// "gmp" give integer/mul/gmp/1024.
#define VQ_SIZES(op, impl, fn)                                          \
  BENCHMARK_CAPTURE(fn, 1024, 1024)->Name("integer/" op "/" impl "/1024"); \
  BENCHMARK_CAPTURE(fn, 2048, 2048)->Name("integer/" op "/" impl "/2048"); \
  BENCHMARK_CAPTURE(fn, 4096, 4096)->Name("integer/" op "/" impl "/4096")

VQ_SIZES("mul", "vq", MulVq);
VQ_SIZES("mul", "gmp", MulGmp);
VQ_SIZES("mul", "openssl", MulOpenSSL);
VQ_SIZES("mulkernel", "vq", MulKernelVq);
VQ_SIZES("sqr", "vq", SqrVq);
VQ_SIZES("sqr", "gmp", SqrGmp);
VQ_SIZES("sqr", "openssl", SqrOpenSSL);
VQ_SIZES("sqrkernel", "vq", SqrKernelVq);
BENCHMARK(DivVq)->Name("integer/div/vq/4096");
BENCHMARK(DivGmp)->Name("integer/div/gmp/4096");
BENCHMARK(DivOpenSSL)->Name("integer/div/openssl/4096");
BENCHMARK(PoolVq)->Name("integer/poolgetfree/vq/2048");
BENCHMARK(PoolGmp)->Name("integer/poolgetfree/gmp/2048");
BENCHMARK(PoolOpenSSL)->Name("integer/poolgetfree/openssl/2048");
BENCHMARK(FromBytesVq)->Name("integer/frombytes/vq/256");
BENCHMARK(FromBytesGmp)->Name("integer/frombytes/gmp/256");
BENCHMARK(FromBytesOpenSSL)->Name("integer/frombytes/openssl/256");
BENCHMARK(ToBytesVq)->Name("integer/tobytes/vq/256");
BENCHMARK(ToBytesGmp)->Name("integer/tobytes/gmp/256");
BENCHMARK(ToBytesOpenSSL)->Name("integer/tobytes/openssl/256");
