// The constant-time vocabulary. Run under valgrind (label ct), the poisoned runs fail if a
// secret byte steers a branch or an address.
#include <gtest/gtest.h>

#include <cstring>

#include "ct.h"

using namespace vq;

namespace {

// Checks the mask helpers on boundary values, then compares and selects on bytes marked secret.
// Results computed from poisoned bytes are poisoned too, so they pass through Reveal before an
// EXPECT branches on them. Reveal unpoisons its own by-value copy and returns that.
template <class T>
T Reveal(T v) {
  CTUnpoison(&v, sizeof v);
  return v;
}

}  // namespace

TEST(ConstantTime, Masks) {
  struct { uint32_t V, Mask; } cases[] = {{0, 0xFFFFFFFFu}, {1, 0}, {0x80000000u, 0}, {0xFFFFFFFFu, 0}};
  for (const auto& c : cases) EXPECT_EQ(CTIsZeroMask(c.V), c.Mask) << c.V;
  EXPECT_EQ(CTIsZeroMask64(0), ~uint64_t{0});
  EXPECT_EQ(CTIsZeroMask64(uint64_t{1} << 63), 0u);
  EXPECT_EQ(CTSelect(0xFFFFFFFFu, 7, 9), 7u);
  EXPECT_EQ(CTSelect(0, 7, 9), 9u);
  EXPECT_EQ(CTSelect64(~uint64_t{0}, 7, 9), 7u);
  EXPECT_EQ(CTBitMask(1), 0xFFFFFFFFu);
  EXPECT_EQ(CTBitMask(0), 0u);
  EXPECT_EQ(CTBitMask64(1), ~uint64_t{0});
  EXPECT_EQ(CTBitMask64(0), 0u);
  // As signed numbers 0x7FFFFFFF and 0x80000000 would order the other way, so that pair pins the
  // comparison to unsigned.
  struct { uint32_t A, B; bool Less; } order[] = {
      {0, 0, false}, {0, 1, true}, {1, 0, false}, {0, 0xFFFFFFFFu, true}, {0xFFFFFFFFu, 0, false},
      {0x7FFFFFFFu, 0x80000000u, true}, {0xFFFFFFFEu, 0xFFFFFFFFu, true}};
  for (const auto& c : order) {
    EXPECT_EQ(CTLessMask(c.A, c.B), c.Less ? 0xFFFFFFFFu : 0u) << c.A << " < " << c.B;
    EXPECT_EQ(CTEqualMask(c.A, c.B), c.A == c.B ? 0xFFFFFFFFu : 0u) << c.A << " == " << c.B;
  }
}

TEST(ConstantTime, EqualityOnPoisonedSecrets) {
  uint8_t a[33], b[33];
  for (int i = 0; i < 33; ++i) a[i] = b[i] = static_cast<uint8_t>(i * 7);
  // -1 leaves the copy equal; 0, 16 and 32 change one bit in the first, middle and last of the 33
  // bytes.
  for (int flip : {-1, 0, 16, 32}) {
    uint8_t c[33];
    std::memcpy(c, b, sizeof c);
    if (flip >= 0) c[flip] ^= 0x40;
    CTPoison(a, sizeof a);
    CTPoison(c, sizeof c);
    bool same = CTEqual(a, c, sizeof a);
    uint32_t sel = CTSelect(CTIsZeroMask(a[3] ^ c[3]), 1, 2);
    CTUnpoison(a, sizeof a);
    EXPECT_EQ(Reveal(same), flip < 0) << flip;
    EXPECT_EQ(Reveal(sel), flip == 3 ? 2u : 1u);
  }
  // A length of zero compares nothing and counts as equal.
  EXPECT_TRUE(CTEqual(a, b, 0));
}
