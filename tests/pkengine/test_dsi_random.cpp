// Random integers: bit lengths, bounds and ranges, refilling in place, the errors, and the
// process-wide source's first use from many threads at once.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "Veldrin.DSI.Arith.h"
#include "cryptort.h"

using namespace vq;

namespace {

// A leading minus sign is accepted; the range test depends on that for "-5".
DSI Num(const char* aDec) {
  DSI r;
  GetDSIPool()->FromBase10(aDec, r, true);
  return r;
}

// The exception must be an eDSIRandom with exactly this text. Any other type passes through the
// catch and gtest reports it. FAIL() returns from the enclosing function, so this helper has to
// return void.
template <class F>
void ExpectRandomError(F aCall, const char* aText) {
  try {
    aCall();
    FAIL() << "no error";
  } catch (const eDSIRandom& e) {
    EXPECT_STREQ(e.what(), aText);
  }
}

}  // namespace

// The first call comes from 64 threads at once: one instance for all.
TEST(DSIRandom, AFirstUseFromManyThreadsMakesOneInstance) {
  Initialize();
  std::vector<std::thread> threads;
  // Sized before the threads start: each thread writes its own slot, so no lock is needed as long
  // as the vector is not resized meanwhile.
  std::vector<iDSIRandomEx*> seen(64);
  for (int i = 0; i < 64; ++i)
    threads.emplace_back([&, i] { seen[i] = GetDSIRandom().get(); });
  for (auto& t : threads) t.join();
  for (auto* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_NE(seen[0], nullptr);
}

TEST(DSIRandom, BitLengths) {
  Initialize();
  auto rnd = GetDSIRandom();
  unsigned topSeen = 0;
  for (int i = 0; i < 200; ++i) {
    DSI x;
    rnd->DSIRawRandom(x, 33, i % 2);
    // A raw draw may have leading zero bits, so its length is checked as an upper limit. The
    // storage still covers 33 bits, which takes two 32-bit words.
    EXPECT_LE(x->MSB(), 33u);
    EXPECT_GE(x->GetSize(), 2u);
    topSeen = std::max(topSeen, x->MSB());
    DSI y;
    rnd->DSIRandom(y, 33, true);
    EXPECT_EQ(y->MSB(), 33u);
    EXPECT_EQ(y->GetSign(), 1);
    rnd->DSIRandom(y, 1, true);
    EXPECT_TRUE(y->IsOne());
  }
  // An evenly drawn bit 33 is set in half of the raw draws, so missing it 200 times in a row is
  // practically impossible.
  EXPECT_EQ(topSeen, 33u);
  ExpectRandomError([&] { DSI x; rnd->DSIRawRandom(x, 0, true); }, "HighBit must be non-zero.");
  ExpectRandomError([&] { DSI x; rnd->DSIRandom(x, 0, true); }, "aHighBit must be non-zero.");
}

TEST(DSIRandom, RefillsOnlyTheCallersOwnInteger) {
  Initialize();
  auto rnd = GetDSIRandom();
  DSI x;
  // 100 bits need four 32-bit words: a size of 8 holds them, the size of 2 further down does not.
  GetDSIPool()->NewLocal(8, x);
  iDSInteger* before = x.get();
  rnd->DSIRawRandom(x, 100, true);
  EXPECT_EQ(x.get(), before);  // refilled
  DSI shared = x;              // a second reference: not refilled
  rnd->DSIRawRandom(x, 100, true);
  EXPECT_NE(x.get(), shared.get());
  DSI small;
  GetDSIPool()->NewLocal(2, small);
  before = small.get();
  rnd->DSIRawRandom(small, 100, true);  // too small: replaced
  EXPECT_NE(small.get(), before);
  DSI global;
  // Large enough for 64 bits, so size cannot be what forces the replacement.
  GetDSIPool()->NewGlobal(8, global);
  before = global.get();
  rnd->DSIRawRandom(global, 64, true);  // asked for a local one
  EXPECT_NE(global.get(), before);
}

TEST(DSIRandom, BoundsAndRanges) {
  Initialize();
  auto rnd = GetDSIRandom();
  const DSI ten = Num("10"), eleven = Num("11"), pow = Num("1180591620717411303424");  // 2^70
  std::set<std::string> values;
  for (int i = 0; i < 300; ++i) {
    DSI x;
    // The lower bound is included and the upper one is not, so [10, 11) leaves 10 as the single
    // possible value.
    rnd->DSIRandomBound(x, ten, eleven, true);
    EXPECT_EQ(x->CmpOffset(ten, 0), 0);
    // An empty lower bound counts as zero.
    rnd->DSIRandomBound(x, DSI(), pow, false);
    EXPECT_LT(x->CmpOffset(pow, 0), 0);
    EXPECT_GE(x->GetSign(), 0);
    rnd->DSIRandomBound(x, Num("-5"), Num("5"), true);
    EXPECT_GE(x->CmpOffset(Num("-5"), 0), 0);
    EXPECT_LT(x->CmpOffset(Num("5"), 0), 0);
    IPtr<iDSIntegerConv> c;
    x->AsIntegerConv(c);
    values.insert(c->ToBase10());
    rnd->DSIRandomBound(x, DSI(), Num("1"), true);
    EXPECT_TRUE(x->IsZero());
  }
  // With even draws, the chance that one of the ten values is missing after 300 rounds is about 10
  // * 0.9^300, or 2 in 10^13.
  EXPECT_EQ(values.size(), 10u);  // every value of [-5, 5) came up
  // Equal bounds are not below each other, so they pass the order check; the empty range then
  // fails on its zero bit length.
  ExpectRandomError([&] { DSI x; rnd->DSIRandomBound(x, ten, ten, true); }, "HighBit must be non-zero.");
  ExpectRandomError([&] { DSI x; rnd->DSIRandomBound(x, eleven, ten, true); }, "aXUBound must not be below aXMin.");
  ExpectRandomError([&] { DSI x; rnd->DSIRandomBound(x, DSI(), Num("-3"), true); },
                    "aXUBound must not be below aXMin.");
}

TEST(DSIRandom, PrivateInstanceHasItsOwnGenerator) {
  Initialize();
  tDSIRandom mine(true);
  DSI x;
  mine.DSIRandom(x, 256, true);
  EXPECT_EQ(x->MSB(), 256u);
  // The cast gives both sides the same interface type, so the comparison is between object
  // identities.
  EXPECT_NE(static_cast<iDSIRandomEx*>(&mine), GetDSIRandom().get());
}
