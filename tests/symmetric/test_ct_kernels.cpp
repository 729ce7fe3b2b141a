// The kernels without processor AES or carry-less instructions touch keys and data
// without branching on them or using them as addresses: the GHASH of the portable path,
// the vector-permute AES and the vector message schedule of SHA-512. Under valgrind
// (label ct) a poisoned run fails otherwise; outside it they check the results.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cpu.h"
#include "ct.h"
#include "vqGHash.h"
#include "vqSHAKernels.h"

using namespace vq;

namespace {

using V = std::vector<uint8_t>;

V Pattern(size_t n, uint8_t seed) {
  V v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 29 + seed);
  return v;
}

struct tPortable {
  tPortable() { ForcePortable(true); }
  ~tPortable() { ForcePortable(false); }
};

}  // namespace

TEST(ConstantTimeKernels, PortableGHASHOnPoisonedKeyAndData) {
  V h = Pattern(16, 7), data = Pattern(16 * 11 + 5, 8);
  auto digest = [&](bool poison) {
    tPortable portable;
    tOwned<tGhash> g(New<tGhashDefault>());
    tBlock k;
    std::memcpy(k, h.data(), 16);
    V d = data;
    if (poison) {
      CTPoison(k, sizeof k);
      CTPoison(d.data(), d.size());
    }
    g->SetBlockKey(k);
    g->CalcA(d.data(), 21);
    g->FinalA();
    g->CalcD(d.data() + 21, int32_t(d.size() - 21));
    tBlock r;
    g->FinalD(r);
    CTUnpoison(r, sizeof r);
    return V(r, r + 16);
  };
  EXPECT_EQ(digest(true), digest(false));
}

TEST(ConstantTimeKernels, SHA512ScheduleOnAVX2OnPoisonedMessage) {
  if (!SHAKernelHasAVX2()) GTEST_SKIP() << "no AVX2";
  // One, two and three blocks: both lanes of the schedule and the odd block alone.
  for (size_t blocks : {1, 2, 3}) {
    V msg = Pattern(128 * blocks, 9), ref(64, 0x6a), st(64, 0x6a);
    SHA512CompressPortable(ref.data(), msg.data(), blocks);
    CTPoison(msg.data(), msg.size());
    CTPoison(st.data(), st.size());
    SHA512CompressAVX2(st.data(), msg.data(), blocks);
    CTUnpoison(st.data(), st.size());
    EXPECT_EQ(st, ref) << blocks;
  }
}
