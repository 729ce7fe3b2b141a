// The integer routines that later code runs on secrets take time and touch memory as a
// function of the operands' lengths only. Under valgrind (label ct) the limbs are
// poisoned and any branch or address that depends on them fails the run; elsewhere the
// results are checked.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Veldrin.DSI.Arith.h"
#include "ct.h"
#include "vqLimbs.h"

using namespace vq;
using limbs::tUnit;

namespace {

// A linear congruential sequence: each word is the next state, so a seed gives the same limbs on
// every run. With n = 0 the vector is empty.
std::vector<uint64_t> Pattern(size_t n, uint64_t seed) {
  std::vector<uint64_t> v(n);
  for (auto& x : v) x = (seed = seed * 6364136223846793005ull + 1442695040888963407ull);
  return v;
}

template <class T>
void Poison(std::vector<T>& v) { CTPoison(v.data(), v.size() * sizeof(T)); }
template <class T>
void Unpoison(std::vector<T>& v) { CTUnpoison(v.data(), v.size() * sizeof(T)); }

// GetSize() counts 32-bit words; the two added words cover one more 64-bit unit. Eight words
// therefore mark 40 bytes.
void PoisonInt(const DSI& a) { CTPoison(GetDSIntData(a), (a->GetSize() + 2) * 4); }
void UnpoisonInt(const DSI& a) {
  CTUnpoison(GetDSIntData(a), (a->GetSize() + 2) * 4);
  // The sign lies outside the limb buffer, yet signed arithmetic can derive it from poisoned
  // limbs. It is declassified separately, or a later branch on it would fail the run.
  a->SetSign(CTDeclassify(a->GetSign()));
}

DSI Random(uint32_t words, int32_t sign, uint64_t seed) {
  DSI r;
  GetDSIPool()->NewLocal(words, r);
  // Words are rounded up to whole 64-bit units: one word still copies eight bytes, and eight words
  // copy four units. Zero words give no units, and the copy is skipped.
  auto p = Pattern((words + 1) / 2, seed);
  if (!p.empty()) std::memcpy(GetDSIntData(r), p.data(), p.size() * 8);
  r->SetSign(sign);
  return r;
}

// Meant for clean integers only: the tests call it before poisoning or after UnpoisonInt.
std::string Hex(const DSI& a) {
  IPtr<iDSIntegerConv> c;
  a->AsIntegerConv(c);
  return c->ToBase16();
}

}  // namespace

TEST(ConstantTimeIntegers, Kernels) {
  for (size_t n : {1, 4, 17, 32, 40, 100}) {
    // The two seeds differ so that a and b differ, which the non-zero cmp expected below relies
    // on.
    auto a = Pattern(n, 1 + n), b = Pattern(n, 2 + n);
    std::vector<uint64_t> sum(n), diff(n), prod(2 * n), sq(2 * n), sel(a);
    std::vector<uint64_t> wantProd(2 * n), wantSq(2 * n);
    limbs::Mul(wantProd.data(), a.data(), n, b.data(), n);
    limbs::Sqr(wantSq.data(), a.data(), n);
    Poison(a);
    Poison(b);
    // Carry and borrow are gathered in c so that both results are used. Neither c nor the contents
    // of sum and diff are checked; these calls matter for their behaviour under poison.
    uint64_t c = limbs::Add(sum.data(), a.data(), b.data(), n);
    c += limbs::Sub(diff.data(), a.data(), b.data(), n);
    limbs::Mul(prod.data(), a.data(), n, b.data(), n);
    limbs::Sqr(sq.data(), a.data(), n);
    int cmp = limbs::Cmp(a.data(), b.data(), n);
    // The choice itself comes from a poisoned limb: an odd a[0] gives an all-ones mask and sel
    // becomes b, an even one gives zero and sel stays a.
    uint64_t mask = CTBitMask64(a[0] & 1);
    limbs::CondCopy(mask, sel.data(), b.data(), n);
    limbs::CondNeg(CTBitMask64(b[0] >> 63), diff.data(), n);
    uint64_t z = limbs::IsZeroMask(a.data(), n);
    Unpoison(a);
    Unpoison(b);
    Unpoison(prod);
    Unpoison(sq);
    Unpoison(sel);
    CTUnpoison(&c, sizeof c);
    CTUnpoison(&cmp, sizeof cmp);
    CTUnpoison(&z, sizeof z);
    EXPECT_EQ(prod, wantProd) << n;
    EXPECT_EQ(sq, wantSq) << n;
    EXPECT_EQ(sel, (a[0] & 1) ? b : a) << n;
    EXPECT_EQ(z, 0u);
    EXPECT_NE(cmp, 0);
  }
}

TEST(ConstantTimeIntegers, AddSubMulOnPoisonedLimbs) {
  for (uint32_t words : {2u, 8u, 64u}) {
    // With a negative y the sum subtracts magnitudes and the difference adds them, so both
    // operations meet both cases.
    for (int32_t sy : {1, -1}) {
      DSI x = Random(words, 1, 7 * words), y = Random(words, sy, 9 * words);
      y->SetData(words - 1, 0);  // fits x's capacity
      const std::string wantSum = Hex(x->AddTo(y, true)), wantDiff = Hex(x->SubTo(y, true));
      const std::string wantProd = Hex(x->MulTo(y, true));
      // Adding a zero-word integer gives s and d copies of x in their own storage. AddInto and
      // SubInto overwrite their left operand, while x is still needed for the product.
      DSI s = x->AddTo(Random(0, 0, 1), true), d = x->AddTo(Random(0, 0, 1), true);
      DSI m = Random(words, 1, 3), f = Random(words / 2, -1, 5);
      // For eight words this leaves four in m, and four times four words of f fill at most eight.
      // The two-word case skips MulInto below.
      for (uint32_t i = words / 2; i < words; ++i) m->SetData(i, 0);  // the product fits m
      const std::string wantMulInto = Hex(m->MulTo(f, true));
      PoisonInt(x);
      PoisonInt(y);
      PoisonInt(s);
      PoisonInt(d);
      PoisonInt(m);
      PoisonInt(f);
      s->AddInto(y);
      d->SubInto(y);
      DSI p = x->MulTo(y, true);
      if (words >= 8) m->MulInto(f);
      for (const DSI& v : {x, y, s, d, p, m, f}) UnpoisonInt(v);
      EXPECT_EQ(Hex(s), wantSum) << words << " " << sy;
      EXPECT_EQ(Hex(d), wantDiff) << words << " " << sy;
      EXPECT_EQ(Hex(p), wantProd) << words << " " << sy;
      if (words >= 8) {
        EXPECT_EQ(Hex(m), wantMulInto) << words;
      }
    }
  }
}

TEST(ConstantTimeIntegers, FixedLengthOctets) {
  std::vector<uint8_t> in(96);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 29 + 11);
  // The set top bit makes FromBase256 yield a negative value, while UFromBase256 reads the same
  // octets as positive.
  in[0] = 0x85;  // negative as a signed value
  DSI wantU, wantS;
  GetDSIPool()->UFromBase256(in.data(), 96, 0, wantU, true);
  GetDSIPool()->FromBase256(in.data(), 96, 0, wantS, true);
  const std::string hexU = Hex(wantU), hexS = Hex(wantS);
  Poison(in);
  DSI u, s;
  GetDSIPool()->UFromBase256(in.data(), 96, 0, u, true);
  GetDSIPool()->FromBase256(in.data(), 96, 0, s, true);
  std::vector<uint8_t> out(128), fixed;
  IPtr<iDSIntegerConv> cu, cs;
  u->AsIntegerConv(cu);
  s->AsIntegerConv(cs);
  cu->UToBase256(out.data(), static_cast<int32_t>(out.size()));
  // Four octets more than the input's 96 force sign extension: f[0] to f[3] become 0xFF and the
  // original first octet, 0x85, moves to f[4].
  TBytes f = cs->ToBase256_1(100);
  Unpoison(in);
  Unpoison(out);
  CTUnpoison(f.data(), f.size());
  UnpoisonInt(u);
  UnpoisonInt(s);
  EXPECT_EQ(Hex(u), hexU);
  EXPECT_EQ(Hex(s), hexS);
  // The unsigned output is right-aligned in its 128 octets, so the 96 input octets start at 128 -
  // 96 = 32.
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 32, out.end()), in);
  EXPECT_EQ(f[0], 0xFF);
  EXPECT_EQ(f[4], 0x85);
}
