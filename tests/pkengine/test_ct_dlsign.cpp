// The DSA and Nyberg-Rueppel arithmetic over a poisoned private scalar and one-time key:
// under valgrind (label ct) a branch or an address that depends on them fails the run.
// The one-time key's group multiple is made beforehand (the curve ladder has its own test).
#include <gtest/gtest.h>

#include "Veldrin.DSI.Arith.h"
#include "ct.h"
#include "vqDLSchemes.h"

using namespace vq;

namespace {

DSI Hex(const char* aHex) {
  DSI r;
  GetDSIPool()->FromBase16(aHex, r, false);
  return r;
}
void Poison(const DSI& a) { CTPoison(GetDSIntData(a), 8 * CmnGetDSInteger(a)->Size()); }
void Unpoison(const DSI& a) { CTUnpoison(GetDSIntData(a), 8 * CmnGetDSInteger(a)->Size()); }

}  // namespace

TEST(ConstantTimeDLSign, DSAAndNRScalars) {
  // P-256's order, a private scalar, a one-time key and the x coordinate of its multiple
  // (the last is public; any value serves the arithmetic).
  const DSI n = Hex("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551");
  for (const char* kHex : {"A6E3C57DD01ABE90086538398355DD4C3B17AA873382B0F24D6129493D8AAD60", "5"}) {
    SCOPED_TRACE(kHex);
    DSI x = Hex("C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721");
    DSI f = Hex("AF2BDBE1AA9B6EC1E2ADE1D694F41FC71A831D0268E9891562113D8A62ADD1BF");
    DSI fe = Hex("EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716");
    dl::tSignGroup g;
    g.fN = n;
    DSI want[4];
    for (int pass = 0; pass < 2; ++pass) {
      DSI k = Hex(kHex);
      DSI xs = x->AddInt32To(0, false);
      if (pass) {
        Poison(k);
        Poison(xs);
      }
      g.fNewKeyPair = [&](DSI& aK, DSI& aFE) {
        aK = k;
        aFE = fe;
        return true;
      };
      DSI r, s, r2, s2;
      dl::SignaturePrimitiveDSA(g, xs, f, r, s);
      dl::SignaturePrimitiveNR(g, xs, f, r2, s2);
      if (pass) {
        Unpoison(k);
        Unpoison(xs);
        EXPECT_EQ(r->CmpOffset(want[0], 0), 0);
        EXPECT_EQ(s->CmpOffset(want[1], 0), 0);
        EXPECT_EQ(r2->CmpOffset(want[2], 0), 0);
        EXPECT_EQ(s2->CmpOffset(want[3], 0), 0);
      } else {
        want[0] = r, want[1] = s, want[2] = r2, want[3] = s2;
        // s = k^-1 (r x + f) mod n by the variable-time engine.
        DSI check = r->MulModTo(x, n, true)->AddModTo(f, n, true)->MulModTo(k->InvModTo(n, true), n, true);
        EXPECT_EQ(check->CmpOffset(s, 0), 0);
      }
    }
  }
}
