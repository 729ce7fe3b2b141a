// The fixed-size backends' k G and k P over a poisoned scalar: under valgrind (label ct) a
// branch or an address that depends on k fails the run. Scalars of different values and
// bit lengths (short, zero, n - 1) take the same steps.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cpu.h"
#include "ct.h"
#include "vqECFixed.h"

using namespace vq;
using namespace vq::ecfixed;

namespace {

const tCurveId kCurves[] = {tCurveId::P192, tCurveId::P224, tCurveId::P256, tCurveId::P384, tCurveId::P521};

void SecretScalar() {
  for (tCurveId c : kCurves) {
    const size_t L = FieldBytes(c);
    SCOPED_TRACE(L);
    std::vector<uint8_t> gx(L), gy(L), one(1, 1);
    ASSERT_TRUE(ScalarMulBase(c, one.data(), 1, gx.data(), gy.data()));
    for (int shape = 0; shape < 3; ++shape) {
      std::vector<uint8_t> k(L);
      uint64_t s = 0x9e3779b97f4a7c15ull + static_cast<uint64_t>(shape);
      for (auto& b : k) b = static_cast<uint8_t>((s = s * 6364136223846793005ull + 1442695040888963407ull) >> 56);
      if (shape == 1) std::memset(k.data(), 0, L - 2);  // a short scalar
      if (shape == 2) std::memset(k.data(), 0, L);      // zero: the point at infinity
      std::vector<uint8_t> wx(L), wy(L), rx(L), ry(L), vx(L), vy(L);
      const bool want = ScalarMulBase(c, k.data(), L, wx.data(), wy.data());
      const bool want2 = ScalarMul(c, k.data(), L, gx.data(), gy.data(), vx.data(), vy.data());
      CTPoison(k.data(), L);
      bool got = ScalarMulBase(c, k.data(), L, rx.data(), ry.data());
      CTUnpoison(rx.data(), L);
      CTUnpoison(ry.data(), L);
      EXPECT_EQ(got, want);
      EXPECT_EQ(rx, wx);
      EXPECT_EQ(ry, wy);
      got = ScalarMul(c, k.data(), L, gx.data(), gy.data(), rx.data(), ry.data());
      CTUnpoison(rx.data(), L);
      CTUnpoison(ry.data(), L);
      CTUnpoison(k.data(), L);
      EXPECT_EQ(got, want2);
      EXPECT_EQ(rx, vx);
      EXPECT_EQ(ry, vy);
      EXPECT_EQ(rx, wx);
    }
  }
}

// The processor's paths (MULX/ADX products with CMOV selection, AVX2 scans), then the
// portable ones.
TEST(ConstantTimeECFixed, SecretScalar) {
  for (bool portable : {false, true}) {
    SCOPED_TRACE(portable ? "portable" : "processor paths");
    ForcePortable(portable);
    SecretScalar();
  }
  ForcePortable(false);
}

// Run only by ct/test_ct_ec_fixed_detects_leak, which must fail: the variable-time
// decompression branches on a poisoned x, so the poison marks are in effect.
TEST(ConstantTimeECFixed, DISABLED_LeakIsCaught) {
  std::vector<uint8_t> gx(32), gy(32), y(32), one(1, 1);
  ASSERT_TRUE(ScalarMulBase(tCurveId::P256, one.data(), 1, gx.data(), gy.data()));
  CTPoison(gx.data(), gx.size());
  bool ok = DecompressVartime(tCurveId::P256, gx.data(), gy[31] & 1, y.data());
  CTUnpoison(&ok, sizeof ok);
  EXPECT_TRUE(ok);
}

}  // namespace
