// The fixed-time operations and the exponentiation by a long exponent over poisoned
// limbs: under valgrind (label ct) a branch or an address that depends on them fails the
// run. With the argument --vartime the binary runs the short-exponent scan on a poisoned
// exponent instead, which branches on its bits: that run must fail, showing that the
// check sees such a leak.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Veldrin.DSI.Arith.Internal.h"
#include "Veldrin.DSI.Arith.h"
#include "ct.h"
#include "vqMontIFMA.h"

using namespace vq;

namespace {

bool gVartime = false;

DSI Pattern(uint32_t aWords, uint64_t aSeed, bool aTopBit) {
  DSI r;
  GetDSIPool()->NewLocal(aWords, r);
  uint32_t* l = GetDSIntData(r);
  for (uint32_t i = 0; i < aWords; ++i) {
    aSeed = aSeed * 6364136223846793005ull + 1442695040888963407ull;
    l[i] = static_cast<uint32_t>(aSeed >> 32);
  }
  if (aTopBit && aWords) l[aWords - 1] |= 0x80000000u;
  l[0] |= 1;
  r->SetSign(1);
  return r;
}

void Poison(const DSI& a, uint32_t aWords) { CTPoison(GetDSIntData(a), aWords * 4); }
void Unpoison(const DSI& a) { CTUnpoison(GetDSIntData(a), (a->GetSize() + 2) * 4); }

std::string Hex(const DSI& a) {
  IPtr<iDSIntegerConv> c;
  a->AsIntegerConv(c);
  return c->ToBase16();
}

}  // namespace

TEST(ConstantTimeModular, ExpModSecretExponentAndBase) {
  for (uint32_t words : {8u, 32u, 33u, 48u, 64u}) {  // 32, 48, 64: the unrolled lengths
    DSI m = Pattern(words, 7 + words, true);
    DSI x = Pattern(words, 11 + words, false)->ModTo(m, true);
    DSI e = Pattern(words, 13 + words, true);
    const std::string want = Hex(x->ExpModTo(e, m, true));
    if (gVartime) {
      DSI shortE = Pattern(2, 5, true);
      Poison(shortE, 2);
      DSI r = x->ExpModTo(shortE, m, true);
      Unpoison(r);
      continue;
    }
    Poison(e, e->GetSize());
    Poison(x, x->GetSize());
    DSI r = x->ExpModTo(e, m, true);
    Unpoison(r);
    Unpoison(e);
    Unpoison(x);
    EXPECT_EQ(Hex(r), want) << words;
  }
}

// The CRT's two exponentiations together over 1024-, 1536- and 2048-bit halves, bases and
// exponents poisoned. Valgrind does not emulate AVX-512, so under it the processor test
// hides the IFMA kernel and this checks the paths it falls back to.
TEST(ConstantTimeModular, ExpModSecretPair) {
  if (gVartime) GTEST_SKIP();
  std::printf("IFMA kernel %s\n", mont52::Available(16) ? "in use" : "not available here");
  for (uint32_t words : {32u, 48u, 64u}) {
    DSI m1 = Pattern(words, 17 + words, true), m2 = Pattern(words, 19 + words, true);
    DSI x1 = Pattern(words, 23 + words, false)->ModTo(m1, true);
    DSI x2 = Pattern(words, 29 + words, false)->ModTo(m2, true);
    DSI e1 = Pattern(words, 31 + words, false), e2 = Pattern(words, 37 + words, false);
    const std::string want1 = Hex(x1->ExpModTo(e1, m1, true)), want2 = Hex(x2->ExpModTo(e2, m2, true));
    for (const DSI& v : {x1, x2, e1, e2}) Poison(v, v->GetSize());
    DSI r1, r2;
    dsi::ExpModSecretPair({x1, e1, m1, nullptr}, {x2, e2, m2, nullptr}, 32 * words, r1, r2);
    for (const DSI& v : {r1, r2, x1, x2, e1, e2}) {
      Unpoison(v);
      v->SetSign(CTDeclassify(v->GetSign()));
    }
    EXPECT_EQ(Hex(r1), want1) << words;
    EXPECT_EQ(Hex(r2), want2) << words;
  }
}

TEST(ConstantTimeModular, FixedOperations) {
  if (gVartime) GTEST_SKIP();
  for (uint32_t mw : {4u, 17u, 32u}) {
    DSI m = Pattern(mw, 3 + mw, true);
    DSI x = Pattern(2 * mw, 5 + mw, true);
    DSI a = Pattern(mw, 9, false)->ModTo(m, true), b = Pattern(mw, 10, false)->ModTo(m, true);
    const std::string wantMod = Hex(x->FixedModTo(2 * mw, m, true));
    const std::string wantSub = Hex(a->FixedSubModAddTo(b, m, true));
    const std::string wantMul = Hex(a->FixedMulTo(mw, b, true));
    Poison(x, x->GetSize());
    Poison(a, a->GetSize());
    Poison(b, b->GetSize());
    DSI rm = x->FixedModTo(2 * mw, m, true);
    DSI rs = a->FixedSubModAddTo(b, m, true);
    DSI rp = a->FixedMulTo(mw, b, true);
    for (const DSI& v : {rm, rs, rp, x, a, b}) {
      Unpoison(v);
      v->SetSign(CTDeclassify(v->GetSign()));
    }
    EXPECT_EQ(Hex(rm), wantMod);
    EXPECT_EQ(Hex(rs), wantSub);
    EXPECT_EQ(Hex(rp), wantMul);
  }
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) gVartime |= std::string(argv[i]) == "--vartime";
  return RUN_ALL_TESTS();
}
