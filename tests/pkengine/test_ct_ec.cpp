// The ladder k P over a poisoned scalar: under valgrind (label ct) a branch or an address
// that depends on k fails the run. Short scalars run the same steps as full ones.
#include <gtest/gtest.h>

#include "ct.h"
#include "vqNISTCurves.h"

using namespace vq;
using namespace vq::ec;

TEST(ConstantTimeEC, LadderSecretScalar) {
  for (const char* name : {"P-256", "P-521"}) {
    SCOPED_TRACE(name);
    tLoadedCurve l;
    ASSERT_TRUE(LoadNamedCurve(*FindNISTCurve(name), l));
    const size_t n = l.fCurve.Units();
    for (int shortK = 0; shortK < 2; ++shortK) {
      tUnit k[kMaxUnits] = {};
      uint64_t s = 0x9e3779b97f4a7c15ull + static_cast<uint64_t>(shortK);
      for (size_t i = 0; i < n; ++i) k[i] = (s = s * 6364136223846793005ull + 1442695040888963407ull);
      limbs::ShrBits(k, k, n, static_cast<unsigned>(64 * n - l.fNBits + 1));
      if (shortK) k[n - 1] = 0, k[n - 2] = 0;
      tUnit wx[kMaxUnits], wy[kMaxUnits], rx[kMaxUnits], ry[kMaxUnits];
      const uint64_t wantInf = l.fCurve.MulFixed(wx, wy, l.fGx, l.fGy, k, n, l.fNBits);
      CTPoison(k, sizeof k);
      uint64_t inf = l.fCurve.MulFixed(rx, ry, l.fGx, l.fGy, k, n, l.fNBits);
      CTUnpoison(&inf, sizeof inf);
      CTUnpoison(rx, sizeof rx);
      CTUnpoison(ry, sizeof ry);
      CTUnpoison(k, sizeof k);
      EXPECT_EQ(inf, wantInf);
      for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(rx[i], wx[i]);
        EXPECT_EQ(ry[i], wy[i]);
      }
    }
  }
}
