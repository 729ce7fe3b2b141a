// The fixed-size backends of P-192 to P-521 against libcrypto (EC_POINT_mul, BN_mod) and
// against the generic curve engine: k G, k P and u1 G + u2 P over random and special
// scalars, bad points, decompression, and the fast reduction over edge inputs.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "cpu.h"
#include "vqECFixed.h"
#include "vqNISTCurves.h"

using namespace vq;
using namespace vq::ecfixed;
using Bytes = std::vector<uint8_t>;

namespace {

struct tCase {
  const char* fName;
  tCurveId fId;
  int fNid;
};

const tCase kCurves[] = {{"P-192", tCurveId::P192, NID_X9_62_prime192v1},
                         {"P-224", tCurveId::P224, NID_secp224r1},
                         {"P-256", tCurveId::P256, NID_X9_62_prime256v1},
                         {"P-384", tCurveId::P384, NID_secp384r1},
                         {"P-521", tCurveId::P521, NID_secp521r1}};

struct tBN {
  BIGNUM* b = BN_new();
  tBN() = default;
  explicit tBN(const Bytes& be) { BN_bin2bn(be.data(), static_cast<int>(be.size()), b); }
  tBN(const tBN&) = delete;
  ~tBN() { BN_free(b); }
  Bytes Pad(size_t n) const {
    Bytes r(n);
    BN_bn2binpad(b, r.data(), static_cast<int>(n));
    return r;
  }
};

// libcrypto's group of one curve with a context, and its answers as octets.
struct tOracle {
  EC_GROUP* g;
  BN_CTX* ctx = BN_CTX_new();
  size_t L;
  explicit tOracle(int nid) : g(EC_GROUP_new_by_curve_name(nid)) {
    L = static_cast<size_t>((EC_GROUP_get_degree(g) + 7) / 8);
  }
  ~tOracle() {
    BN_CTX_free(ctx);
    EC_GROUP_free(g);
  }
  const BIGNUM* Order() const { return EC_GROUP_get0_order(g); }
  // u1 G + u2 P (either part may be absent); false at infinity.
  bool Mul(const Bytes* u1, const Bytes* u2, const Bytes& px, const Bytes& py, Bytes& x, Bytes& y) const {
    tBN k1, k2;
    if (u1) BN_bin2bn(u1->data(), static_cast<int>(u1->size()), k1.b), BN_nnmod(k1.b, k1.b, Order(), ctx);
    if (u2) BN_bin2bn(u2->data(), static_cast<int>(u2->size()), k2.b), BN_nnmod(k2.b, k2.b, Order(), ctx);
    EC_POINT* p = EC_POINT_new(g);
    EC_POINT* r = EC_POINT_new(g);
    if (u2) {
      tBN bx(px), by(py);
      EXPECT_EQ(EC_POINT_set_affine_coordinates(g, p, bx.b, by.b, ctx), 1);
    }
    EXPECT_EQ(EC_POINT_mul(g, r, u1 ? k1.b : nullptr, u2 ? p : nullptr, u2 ? k2.b : nullptr, ctx), 1);
    bool fin = !EC_POINT_is_at_infinity(g, r);
    if (fin) {
      tBN bx, by;
      EC_POINT_get_affine_coordinates(g, r, bx.b, by.b, ctx);
      x = bx.Pad(L);
      y = by.Pad(L);
    }
    EC_POINT_free(p);
    EC_POINT_free(r);
    return fin;
  }
};

std::string Hex(const Bytes& b) { return vqtest::VectorToHex(b); }

Bytes OrderBytes(const tOracle& o, long aAdd) {
  tBN n;
  BN_copy(n.b, o.Order());
  if (aAdd >= 0) BN_add_word(n.b, static_cast<BN_ULONG>(aAdd));
  else BN_sub_word(n.b, static_cast<BN_ULONG>(-aAdd));
  Bytes r(static_cast<size_t>(BN_num_bytes(n.b)));
  BN_bn2bin(n.b, r.data());
  return r;
}

Bytes Random(std::mt19937_64& rng, size_t n) {
  Bytes r(n);
  for (auto& b : r) b = static_cast<uint8_t>(rng());
  return r;
}

// A table of scalars: the special ones, leading zeros, short, long and random.
std::vector<Bytes> Scalars(const tOracle& o, std::mt19937_64& rng, int aRandom) {
  std::vector<Bytes> s = {Bytes{},         Bytes{0},          Bytes{1},          Bytes{2},
                          OrderBytes(o, -1), OrderBytes(o, 0), OrderBytes(o, 1), OrderBytes(o, -2)};
  Bytes z = OrderBytes(o, -1);
  z.insert(z.begin(), 3, 0);  // leading zeros
  s.push_back(z);
  s.push_back(Bytes(o.L, 0xff));      // above n
  s.push_back(Bytes(2 * o.L, 0xff));  // far above n
  Bytes lz(o.L, 0);
  lz.back() = 7;  // a full-length scalar with a small value
  s.push_back(lz);
  // Single bits, runs of ones and n minus them: digits at the window edges, partial sums
  // near n.
  const int bits = BN_num_bits(o.Order());
  for (int j : {1, 6, 7, 63, 64, 127, bits / 2, bits - 2, bits - 1}) {
    tBN v, w;
    BN_zero(v.b);
    BN_set_bit(v.b, j);
    s.push_back(v.Pad(o.L));
    BN_sub(w.b, v.b, BN_value_one());
    s.push_back(w.Pad(o.L));
    BN_sub(w.b, o.Order(), v.b);
    s.push_back(w.Pad(o.L));
  }
  // n - 2 j: the last window's digit d with k - d = n - |d|, where the k P chain's final
  // addition meets its doubling case.
  for (int j = 1; j <= 17; ++j) s.push_back(OrderBytes(o, -2 * j));
  {
    tBN h;
    BN_rshift1(h.b, o.Order());  // (n - 1) / 2 and (n + 1) / 2
    s.push_back(h.Pad(o.L));
    BN_add_word(h.b, 1);
    s.push_back(h.Pad(o.L));
  }
  // Just below n: the top digits at their largest, where the table additions come
  // closest to their exceptional cases.
  for (int i = 0; i < aRandom / 2; ++i) {
    tBN r(Random(rng, o.L)), v;
    BN_mask_bits(r.b, bits - 7);
    BN_sub(v.b, o.Order(), r.b);
    BN_sub_word(v.b, 1);
    s.push_back(v.Pad(o.L));
  }
  for (int i = 0; i < aRandom; ++i) {
    const size_t len = i % 7 == 0 ? 1 + rng() % (2 * o.L) : o.L;
    s.push_back(Random(rng, len));
  }
  return s;
}

void ScalarMultiplicationsMatchLibcrypto() {
  const uint64_t seed = vqtest::TestSeed();
  std::printf("seed %llu\n", static_cast<unsigned long long>(seed));
  std::mt19937_64 rng(seed);
  for (const auto& c : kCurves) {
    SCOPED_TRACE(c.fName);
    const tOracle o(c.fNid);
    ASSERT_EQ(FieldBytes(c.fId), o.L);
    tCurveId id;
    ASSERT_TRUE(FindCurve(c.fName, id));
    EXPECT_EQ(id, c.fId);
    // A random public point W = w G.
    Bytes wx, wy, x, y, ex, ey;
    const Bytes w = Random(rng, o.L);
    ASSERT_TRUE(o.Mul(&w, nullptr, {}, {}, wx, wy));
    EXPECT_TRUE(IsOnCurveVartime(c.fId, wx.data(), wy.data()));
    for (const Bytes& k : Scalars(o, rng, 24)) {
      SCOPED_TRACE("k = " + Hex(k));
      Bytes rx(o.L, 0x5a), ry(o.L, 0x5a);
      bool want = o.Mul(&k, nullptr, {}, {}, ex, ey);
      ASSERT_EQ(ScalarMulBase(c.fId, k.data(), k.size(), rx.data(), ry.data()), want);
      if (want) {
        EXPECT_EQ(Hex(rx) + Hex(ry), Hex(ex) + Hex(ey));
      } else {
        EXPECT_EQ(rx, Bytes(o.L, 0));
      }

      want = o.Mul(nullptr, &k, wx, wy, ex, ey);
      ASSERT_EQ(ScalarMul(c.fId, k.data(), k.size(), wx.data(), wy.data(), rx.data(), ry.data()), want);
      if (want) {
        EXPECT_EQ(Hex(rx) + Hex(ry), Hex(ex) + Hex(ey));
      }

      const Bytes u2 = Random(rng, o.L);
      want = o.Mul(&k, &u2, wx, wy, ex, ey);
      ASSERT_EQ(DoubleScalarMulVartime(c.fId, k.data(), k.size(), u2.data(), u2.size(), wx.data(), wy.data(),
                                       rx.data(), ry.data()),
                want);
      if (want) {
        EXPECT_EQ(Hex(rx) + Hex(ry), Hex(ex) + Hex(ey));
      }
    }
    // u1 G + u2 W with the special scalars as u2, as both scalars with W = G and W = -G
    // (the doubling and the cancellation inside the joint chain), and u1 = 0.
    {
      Bytes gx, gy, ngx, ngy;
      const Bytes one{1}, minusOne = OrderBytes(o, -1);
      ASSERT_TRUE(o.Mul(&one, nullptr, {}, {}, gx, gy));
      ASSERT_TRUE(o.Mul(&minusOne, nullptr, {}, {}, ngx, ngy));
      const Bytes zero{};
      std::vector<Bytes> special = Scalars(o, rng, 4);
      for (const Bytes& k : special) {
        SCOPED_TRACE("u2 = " + Hex(k));
        const Bytes u1 = Random(rng, o.L);
        struct {
          const Bytes* fU1;
          const Bytes* fU2;
          const Bytes *fX, *fY;
        } rows[] = {{&u1, &k, &wx, &wy}, {&zero, &k, &wx, &wy}, {&k, &k, &gx, &gy}, {&k, &k, &ngx, &ngy},
                    {&k, &u1, &gx, &gy}, {&k, &zero, &ngx, &ngy}};
        for (const auto& row : rows) {
          Bytes rx(o.L, 0x5a), ry(o.L, 0x5a);
          const bool want = o.Mul(row.fU1, row.fU2, *row.fX, *row.fY, ex, ey);
          ASSERT_EQ(DoubleScalarMulVartime(c.fId, row.fU1->data(), row.fU1->size(), row.fU2->data(),
                                           row.fU2->size(), row.fX->data(), row.fY->data(), rx.data(), ry.data()),
                    want)
              << "u1 = " << Hex(*row.fU1) << " x = " << Hex(*row.fX);
          if (want) {
            EXPECT_EQ(Hex(rx) + Hex(ry), Hex(ex) + Hex(ey));
          } else {
            EXPECT_EQ(rx, Bytes(o.L, 0));
          }
        }
      }
    }
    // u1 G + u2 W at infinity: u1 = -u2 w mod n.
    {
      tBN u2, bw(w), u1;
      BN_set_word(u2.b, 12345);
      BN_mod_mul(u1.b, u2.b, bw.b, o.Order(), o.ctx);
      BN_mod_sub(u1.b, o.Order(), u1.b, o.Order(), o.ctx);
      const Bytes a = u1.Pad(o.L), b = u2.Pad(o.L);
      Bytes rx(o.L), ry(o.L);
      EXPECT_FALSE(DoubleScalarMulVartime(c.fId, a.data(), a.size(), b.data(), b.size(), wx.data(), wy.data(),
                                          rx.data(), ry.data()));
      // and P + P through the same path: u1 = u2 w.
      BN_mod_mul(u1.b, u2.b, bw.b, o.Order(), o.ctx);
      const Bytes a2 = u1.Pad(o.L);
      ASSERT_TRUE(DoubleScalarMulVartime(c.fId, a2.data(), a2.size(), b.data(), b.size(), wx.data(),
                                         wy.data(), rx.data(), ry.data()));
      BN_lshift1(u1.b, u1.b);
      const Bytes twice = u1.Pad(o.L + 1);
      ASSERT_TRUE(o.Mul(&twice, nullptr, {}, {}, ex, ey));
      EXPECT_EQ(Hex(rx) + Hex(ry), Hex(ex) + Hex(ey));
    }
  }
}

// The generic engine is the second oracle (its ladder is slow: a few scalars each).
void MatchesGenericEngine() {
  const uint64_t seed = vqtest::TestSeed() + 1;
  std::printf("seed %llu\n", static_cast<unsigned long long>(seed));
  std::mt19937_64 rng(seed);
  for (const auto& c : kCurves) {
    SCOPED_TRACE(c.fName);
    ec::tLoadedCurve l;
    ASSERT_TRUE(ec::LoadNamedCurve(*ec::FindNISTCurve(c.fName), l));
    const size_t n = l.fCurve.Units(), L = FieldBytes(c.fId);
    auto toBytes = [&](const ec::tUnit* u) {
      Bytes b(L);
      for (size_t i = 0; i < L; ++i) b[L - 1 - i] = static_cast<uint8_t>(u[i / 8] >> (8 * (i % 8)));
      return b;
    };
    const Bytes gx = toBytes(l.fGx), gy = toBytes(l.fGy);
    for (int t = 0; t < 4; ++t) {
      ec::tUnit k[ec::kMaxUnits] = {}, wx[ec::kMaxUnits], wy[ec::kMaxUnits], vx[ec::kMaxUnits], vy[ec::kMaxUnits];
      for (size_t i = 0; i < n; ++i) k[i] = rng();
      if (t == 0) for (size_t i = 1; i < n; ++i) k[i] = 0;
      const Bytes kb = toBytes(k);  // L octets: the low 8 L bits of k
      for (size_t i = L / 8 + (L % 8 ? 1 : 0); i < n; ++i) k[i] = 0;
      if (L % 8) k[L / 8] &= (uint64_t{1} << (8 * (L % 8))) - 1;
      const uint64_t inf = l.fCurve.MulFixed(wx, wy, l.fGx, l.fGy, k, n, static_cast<unsigned>(64 * n));
      Bytes rx(L), ry(L);
      ASSERT_EQ(ScalarMulBase(c.fId, kb.data(), kb.size(), rx.data(), ry.data()), inf == 0);
      EXPECT_EQ(Hex(rx) + Hex(ry), Hex(toBytes(wx)) + Hex(toBytes(wy)));
      // k W for W = k G, against the generic k (k G).
      const uint64_t inf2 = l.fCurve.MulFixed(vx, vy, wx, wy, k, n, static_cast<unsigned>(64 * n));
      Bytes sx(L), sy(L);
      ASSERT_EQ(ScalarMul(c.fId, kb.data(), kb.size(), rx.data(), ry.data(), sx.data(), sy.data()), inf2 == 0);
      EXPECT_EQ(Hex(sx) + Hex(sy), Hex(toBytes(vx)) + Hex(toBytes(vy)));
    }
    EXPECT_TRUE(IsOnCurveVartime(c.fId, gx.data(), gy.data()));
  }
}

TEST(ECFixed, BadPointsAreRefused) {
  for (const auto& c : kCurves) {
    SCOPED_TRACE(c.fName);
    const tOracle o(c.fNid);
    Bytes gx, gy, rx(o.L), ry(o.L);
    const Bytes one{1};
    ASSERT_TRUE(o.Mul(&one, nullptr, {}, {}, gx, gy));
    tBN p;
    EC_GROUP_get_curve(o.g, p.b, nullptr, nullptr, o.ctx);
    Bytes off = gy;
    off.back() ^= 1;
    EXPECT_FALSE(IsOnCurveVartime(c.fId, gx.data(), off.data()));
    EXPECT_FALSE(ScalarMul(c.fId, one.data(), 1, gx.data(), off.data(), rx.data(), ry.data()));
    EXPECT_FALSE(DoubleScalarMulVartime(c.fId, one.data(), 1, one.data(), 1, gx.data(), off.data(), rx.data(),
                                        ry.data()));
    // x + p and y + p where they fit the octets: same residues, refused as out of range.
    tBN x(gx), y(gy), sum;
    BN_add(sum.b, x.b, p.b);
    if (static_cast<size_t>(BN_num_bytes(sum.b)) <= o.L) {
      const Bytes big = sum.Pad(o.L);
      EXPECT_FALSE(IsOnCurveVartime(c.fId, big.data(), gy.data()));
      EXPECT_FALSE(ScalarMul(c.fId, one.data(), 1, big.data(), gy.data(), rx.data(), ry.data()));
    }
    const Bytes pb = p.Pad(o.L);
    Bytes out(o.L);
    EXPECT_FALSE(DecompressVartime(c.fId, pb.data(), 0, out.data()));
  }
}

void DecompressionMatchesLibcrypto() {
  const uint64_t seed = vqtest::TestSeed() + 2;
  std::printf("seed %llu\n", static_cast<unsigned long long>(seed));
  std::mt19937_64 rng(seed);
  for (const auto& c : kCurves) {
    SCOPED_TRACE(c.fName);
    const tOracle o(c.fNid);
    for (int t = 0; t < 16; ++t) {
      const Bytes k = Random(rng, o.L);
      Bytes x, y, out(o.L);
      ASSERT_TRUE(o.Mul(&k, nullptr, {}, {}, x, y));
      EXPECT_TRUE(DecompressVartime(c.fId, x.data(), y.back() & 1, out.data()));
      EXPECT_EQ(Hex(out), Hex(y));
      EXPECT_TRUE(DecompressVartime(c.fId, x.data(), (y.back() & 1) ^ 1, out.data()));
      tBN p, yy(y), neg;
      EC_GROUP_get_curve(o.g, p.b, nullptr, nullptr, o.ctx);
      BN_sub(neg.b, p.b, yy.b);
      EXPECT_EQ(Hex(out), Hex(neg.Pad(o.L)));
    }
    // x values with no point: libcrypto refuses them too.
    int refused = 0;
    EC_POINT* pt = EC_POINT_new(o.g);
    for (int t = 0; t < 64 && refused < 8; ++t) {
      Bytes x = Random(rng, o.L), out(o.L);
      x[0] = 0;  // below p
      tBN bx(x);
      const bool has = EC_POINT_set_compressed_coordinates(o.g, pt, bx.b, 0, o.ctx) == 1;
      ERR_clear_error();
      EXPECT_EQ(DecompressVartime(c.fId, x.data(), 0, out.data()), has) << Hex(x);
      refused += has ? 0 : 1;
    }
    EC_POINT_free(pt);
    EXPECT_GT(refused, 0);
  }
}

// The fast reduction and product against BN_mod over the edge inputs and random ones.
void ReductionMatchesRemainder() {
  const uint64_t seed = vqtest::TestSeed() + 3;
  std::printf("seed %llu\n", static_cast<unsigned long long>(seed));
  std::mt19937_64 rng(seed);
  for (const auto& c : kCurves) {
    SCOPED_TRACE(c.fName);
    const tOracle o(c.fNid);
    const size_t n = FieldUnits(c.fId);
    tBN p;
    EC_GROUP_get_curve(o.g, p.b, nullptr, nullptr, o.ctx);
    const int bits = BN_num_bits(p.b);
    std::vector<tBN*> inputs;
    auto add = [&](const BIGNUM* v) {
      auto* t = new tBN;
      BN_copy(t->b, v);
      inputs.push_back(t);
    };
    tBN t;
    BN_zero(t.b);
    add(t.b);
    BN_one(t.b);
    add(t.b);
    add(p.b);
    BN_sub(t.b, p.b, BN_value_one()), add(t.b);
    BN_add(t.b, p.b, BN_value_one()), add(t.b);
    BN_sqr(t.b, p.b, o.ctx), BN_sub(t.b, t.b, BN_value_one()), add(t.b);  // p^2 - 1
    BN_sub(t.b, p.b, BN_value_one()), BN_sqr(t.b, t.b, o.ctx), add(t.b);  // (p - 1)^2
    for (int d : {1, 2, 3, 64, 1000}) {  // just below 2^(2 bits) and 2^(128 n)
      BN_zero(t.b);
      BN_set_bit(t.b, 2 * bits);
      BN_sub_word(t.b, static_cast<BN_ULONG>(d));
      add(t.b);
      BN_zero(t.b);
      BN_set_bit(t.b, static_cast<int>(128 * n));
      BN_sub_word(t.b, static_cast<BN_ULONG>(d));
      add(t.b);
    }
    BN_zero(t.b);
    BN_set_bit(t.b, static_cast<int>(64 * n));
    add(t.b);
    for (int i = 0; i < 200; ++i) {  // random values of random lengths, from the seed
      const Bytes r = Random(rng, 16 * n);
      BN_bin2bn(r.data(), static_cast<int>(r.size()), t.b);
      BN_mask_bits(t.b, 1 + static_cast<int>(rng() % (128 * n)));
      add(t.b);
    }
    for (tBN* v : inputs) {
      std::vector<uint64_t> in(2 * n), out(n, ~0ull), want(n);
      BN_bn2lebinpad(v->b, reinterpret_cast<uint8_t*>(in.data()), static_cast<int>(16 * n));
      ModReduce(c.fId, in.data(), out.data());
      BN_nnmod(t.b, v->b, p.b, o.ctx);
      BN_bn2lebinpad(t.b, reinterpret_cast<uint8_t*>(want.data()), static_cast<int>(8 * n));
      char* h = BN_bn2hex(v->b);
      EXPECT_EQ(out, want) << h;
      OPENSSL_free(h);
      // Its halves as factors of a product.
      tBN a, b, ab;
      BN_lebin2bn(reinterpret_cast<const uint8_t*>(in.data()), static_cast<int>(8 * n), a.b);
      BN_lebin2bn(reinterpret_cast<const uint8_t*>(in.data() + n), static_cast<int>(8 * n), b.b);
      ModMul(c.fId, in.data(), in.data() + n, out.data());
      BN_mod_mul(ab.b, a.b, b.b, p.b, o.ctx);
      BN_bn2lebinpad(ab.b, reinterpret_cast<uint8_t*>(want.data()), static_cast<int>(8 * n));
      EXPECT_EQ(out, want);
      delete v;
    }
  }
}

// Each check runs on the processor's paths (MULX/ADX field products, AVX2 table scans)
// where it has them, then on the portable code.
TEST(ECFixed, ScalarMultiplicationsMatchLibcrypto) {
  for (bool portable : {false, true}) {
    SCOPED_TRACE(portable ? "portable" : "processor paths");
    ForcePortable(portable);
    ScalarMultiplicationsMatchLibcrypto();
  }
  ForcePortable(false);
}

TEST(ECFixed, MatchesGenericEngine) {
  for (bool portable : {false, true}) {
    SCOPED_TRACE(portable ? "portable" : "processor paths");
    ForcePortable(portable);
    MatchesGenericEngine();
  }
  ForcePortable(false);
}

TEST(ECFixed, DecompressionMatchesLibcrypto) {
  for (bool portable : {false, true}) {
    SCOPED_TRACE(portable ? "portable" : "processor paths");
    ForcePortable(portable);
    DecompressionMatchesLibcrypto();
  }
  ForcePortable(false);
}

TEST(ECFixed, ReductionMatchesRemainder) {
  for (bool portable : {false, true}) {
    SCOPED_TRACE(portable ? "portable" : "processor paths");
    ForcePortable(portable);
    ReductionMatchesRemainder();
  }
  ForcePortable(false);
}

// The processor's k P, k G and k G + u P (P-521, and P-384's k G + u P: AVX-512 IFMA where
// present) against the portable code over many random scalars and points, including points
// whose coordinates have limbs near their largest (x just below p) and scalars of every
// length up to twice the field's.
TEST(ECFixed, ProcessorPathsMatchPortable) {
  const uint64_t seed = vqtest::TestSeed() + 7;
  std::printf("seed %llu\n", static_cast<unsigned long long>(seed));
  std::mt19937_64 rng(seed);
  for (const auto& c : kCurves) {
    SCOPED_TRACE(c.fName);
    const tOracle o(c.fNid);
    std::vector<std::pair<Bytes, Bytes>> points;
    // x = p - j for the first small j with roots, both signs of y.
    {
      tBN p;
      EC_GROUP_get_curve(o.g, p.b, nullptr, nullptr, o.ctx);
      for (unsigned j = 1; points.size() < 4 && j < 200; ++j) {
        tBN v;
        BN_copy(v.b, p.b);
        BN_sub_word(v.b, j);
        const Bytes vx = v.Pad(o.L);
        for (unsigned odd : {0u, 1u}) {
          Bytes vy(o.L);
          if (DecompressVartime(c.fId, vx.data(), odd, vy.data())) points.emplace_back(vx, vy);
        }
      }
    }
    ASSERT_FALSE(points.empty());
    for (int i = 0; i < 8; ++i) {
      Bytes wx, wy;
      const Bytes w = Random(rng, o.L);
      ASSERT_TRUE(o.Mul(&w, nullptr, {}, {}, wx, wy));
      points.emplace_back(wx, wy);
    }
    for (size_t pi = 0; pi < points.size(); ++pi) {
      const auto& [px, py] = points[pi];
      for (int i = 0; i < 12; ++i) {
        Bytes k = i == 0 ? Bytes(o.L, 0xff) : Random(rng, i % 4 == 0 ? 1 + rng() % (2 * o.L) : o.L);
        Bytes ax(o.L), ay(o.L), bx(o.L), by(o.L);
        ForcePortable(false);
        const bool fa = ScalarMul(c.fId, k.data(), k.size(), px.data(), py.data(), ax.data(), ay.data());
        ForcePortable(true);
        const bool fb = ScalarMul(c.fId, k.data(), k.size(), px.data(), py.data(), bx.data(), by.data());
        ForcePortable(false);
        ASSERT_EQ(fa, fb) << "point " << pi << " k = " << Hex(k);
        EXPECT_EQ(Hex(ax) + Hex(ay), Hex(bx) + Hex(by)) << "point " << pi << " k = " << Hex(k);
        // k G and k G + u P the same way.
        const Bytes u = Random(rng, o.L);
        ForcePortable(false);
        const bool ga = ScalarMulBase(c.fId, k.data(), k.size(), ax.data(), ay.data());
        ForcePortable(true);
        const bool gb = ScalarMulBase(c.fId, k.data(), k.size(), bx.data(), by.data());
        ASSERT_EQ(ga, gb) << "k = " << Hex(k);
        EXPECT_EQ(Hex(ax) + Hex(ay), Hex(bx) + Hex(by)) << "k G, k = " << Hex(k);
        ForcePortable(false);
        const bool da = DoubleScalarMulVartime(c.fId, k.data(), k.size(), u.data(), u.size(), px.data(), py.data(),
                                               ax.data(), ay.data());
        ForcePortable(true);
        const bool db = DoubleScalarMulVartime(c.fId, k.data(), k.size(), u.data(), u.size(), px.data(), py.data(),
                                               bx.data(), by.data());
        ForcePortable(false);
        ASSERT_EQ(da, db) << "point " << pi << " k = " << Hex(k);
        EXPECT_EQ(Hex(ax) + Hex(ay), Hex(bx) + Hex(by)) << "point " << pi << " k = " << Hex(k) << " u = " << Hex(u);
      }
    }
  }
}

// The verification's x check on the Jacobian result against libcrypto's affine x mod n:
// random u1 G + u2 W with r = x mod n and near misses, r >= n, the point at infinity, the
// special scalars with W random and W = +-G, and
// points with n <= x < p (x = r + n), reached directly (0 G + 1 Q) and through G's table
// (1 G + 1 (Q - G)).
void MatchXAgreesWithAffineX(bool aPortable) {
  const uint64_t seed = vqtest::TestSeed() + 11;
  std::printf("seed %llu\n", static_cast<unsigned long long>(seed));
  std::mt19937_64 rng(seed);
  for (const auto& c : kCurves) {
    SCOPED_TRACE(c.fName);
    const tOracle o(c.fNid);
    auto match = [&](const Bytes& u1, const Bytes& u2, const Bytes& wx, const Bytes& wy, const Bytes& r) {
      const int m = DoubleScalarMulMatchXVartime(c.fId, u1.data(), u1.size(), u2.data(), u2.size(), wx.data(),
                                                 wy.data(), r.data());
      // P-521's IFMA path leaves the check to the caller.
      if (m < 0) {
        EXPECT_TRUE(c.fId == tCurveId::P521 && !aPortable && CpuFeatures().AVX512IFMA);
      }
      return m;
    };
    auto modN = [&](const Bytes& x, long aAdd) {
      tBN v(x), w;
      if (aAdd >= 0) BN_add_word(v.b, static_cast<BN_ULONG>(aAdd));
      else BN_sub_word(v.b, static_cast<BN_ULONG>(-aAdd));
      BN_nnmod(w.b, v.b, o.Order(), o.ctx);
      return w.Pad(o.L);
    };
    const Bytes zero{}, one{1}, minusOne = OrderBytes(o, -1);
    Bytes gx, gy;
    ASSERT_TRUE(o.Mul(&one, nullptr, {}, {}, gx, gy));
    if (match(one, zero, gx, gy, modN(gx, 0)) < 0) continue;
    for (int i = 0; i < 8; ++i) {
      const Bytes w = Random(rng, o.L), u1 = Random(rng, o.L), u2 = Random(rng, o.L);
      Bytes wx, wy, ex, ey;
      ASSERT_TRUE(o.Mul(&w, nullptr, {}, {}, wx, wy));
      ASSERT_TRUE(o.Mul(&u1, &u2, wx, wy, ex, ey));
      const Bytes r = modN(ex, 0);
      EXPECT_EQ(match(u1, u2, wx, wy, r), 1) << "u1 = " << Hex(u1) << " u2 = " << Hex(u2) << " w = " << Hex(w);
      EXPECT_EQ(match(u1, u2, wx, wy, modN(ex, 1)), 0);
      EXPECT_EQ(match(u1, u2, wx, wy, modN(ex, -1)), 0);
      EXPECT_EQ(match(u1, u2, wx, wy, OrderBytes(o, 0)), 0);  // r >= n
      if (i == 0) {
        // At infinity: u1 = -u2 w mod n; no r matches.
        tBN bu2(u2), bw(w), bu1;
        BN_mod_mul(bu1.b, bu2.b, bw.b, o.Order(), o.ctx);
        BN_mod_sub(bu1.b, o.Order(), bu1.b, o.Order(), o.ctx);
        const Bytes a = bu1.Pad(o.L);
        EXPECT_EQ(match(a, u2, wx, wy, r), 0);
        EXPECT_EQ(match(a, u2, wx, wy, Bytes(o.L, 0)), 0);
      }
    }
    // The special scalars (0, 1, n - 1, n, runs of ones, ...) as u2 against a random W and
    // as both scalars with W = G and W = -G (the doubling and the cancellation inside the
    // joint chain): matches exactly libcrypto's x mod n, and never at infinity.
    {
      Bytes ngx, ngy, wx, wy;
      ASSERT_TRUE(o.Mul(&minusOne, nullptr, {}, {}, ngx, ngy));
      const Bytes w = Random(rng, o.L);
      ASSERT_TRUE(o.Mul(&w, nullptr, {}, {}, wx, wy));
      for (const Bytes& k : Scalars(o, rng, 2)) {
        SCOPED_TRACE("k = " + Hex(k));
        const Bytes u1 = Random(rng, o.L);
        struct {
          const Bytes* fU1;
          const Bytes* fU2;
          const Bytes *fX, *fY;
        } rows[] = {{&u1, &k, &wx, &wy}, {&zero, &k, &wx, &wy}, {&k, &k, &gx, &gy}, {&k, &k, &ngx, &ngy},
                    {&k, &u1, &gx, &gy}, {&k, &zero, &ngx, &ngy}};
        for (const auto& row : rows) {
          Bytes ex, ey;
          const bool fin = o.Mul(row.fU1, row.fU2, *row.fX, *row.fY, ex, ey);
          const Bytes r = fin ? modN(ex, 0) : Bytes(o.L, 0);
          EXPECT_EQ(match(*row.fU1, *row.fU2, *row.fX, *row.fY, r), fin ? 1 : 0)
              << "u1 = " << Hex(*row.fU1) << " x = " << Hex(*row.fX);
          if (fin) {
            EXPECT_EQ(match(*row.fU1, *row.fU2, *row.fX, *row.fY, modN(ex, 1)), 0);
          }
        }
      }
    }
    // Points with x = n + j < p (the first few small j with roots).
    int found = 0;
    for (unsigned j = 1; found < 3 && j < 400; ++j) {
      tBN v;
      BN_copy(v.b, o.Order());
      BN_add_word(v.b, j);
      const Bytes qx = v.Pad(o.L);
      Bytes qy(o.L);
      if (!DecompressVartime(c.fId, qx.data(), j & 1, qy.data())) continue;
      ++found;
      SCOPED_TRACE("x = n + " + std::to_string(j));
      Bytes rj(o.L, 0);
      rj.back() = static_cast<uint8_t>(j);
      rj[o.L - 2] = static_cast<uint8_t>(j >> 8);
      EXPECT_EQ(match(zero, one, qx, qy, rj), 1);
      EXPECT_EQ(match(zero, one, qx, qy, qx), 0);  // x itself is >= n
      Bytes dx, dy;
      ASSERT_TRUE(o.Mul(&minusOne, &one, qx, qy, dx, dy));  // Q - G
      EXPECT_EQ(match(one, one, dx, dy, rj), 1);
      rj.back() ^= 1;
      EXPECT_EQ(match(one, one, dx, dy, rj), 0);
    }
    EXPECT_GT(found, 0);
    // A point off the curve matches nothing.
    Bytes off = gy;
    off.back() ^= 1;
    const int m = match(one, one, gx, off, modN(gx, 0));
    EXPECT_TRUE(m <= 0);
  }
}

TEST(ECFixed, MatchXAgreesWithAffineX) {
  for (bool portable : {false, true}) {
    SCOPED_TRACE(portable ? "portable" : "processor paths");
    ForcePortable(portable);
    MatchXAgreesWithAffineX(portable);
  }
  ForcePortable(false);
}

}  // namespace
