// The timing-jitter entropy source: the estimate and the conditioning on synthetic
// time-stamp data (the operating system's source stubbed), the request rules, and that a
// request never waits for ever: a destroyed source, rounds without jitter and failing
// collectors all release the requester with failure.
#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "DrbgHelpers.h"
#include "vqBaseDRBG.h"
#include "vqDrbgAesCtr.h"
#include "vqEntropySource.h"
#include "vqTlsUtils.h"

using namespace vq;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using drbgtest::V;

namespace {

// Restores the real time-stamp counter and system source when a test ends.
struct tHookGuard {
  ~tHookGuard() {
    SetEntropyTscReader(nullptr);
    SetEntropySystemRandom(nullptr);
  }
};

std::atomic<int64_t> gFakeTsc{0};
int64_t SteppingTsc() {
  int64_t n = gFakeTsc.fetch_add(1);
  return n * 37 + (n * n) % 101;  // distinct, irregular steps
}
int64_t ConstantTsc() { return 42; }
int64_t SlowTsc() {
  std::this_thread::sleep_for(5ms);
  return GetTSC();
}
int64_t ThrowingTsc() { throw Exception("time-stamp counter gone"); }
bool NoSystemSource(void*, size_t) { return false; }
bool PatternSystemSource(void* p, size_t n) {
  std::memset(p, 0x5C, n);
  return true;
}

tOwned<tEntropy> NewSource() { return tOwned<tEntropy>(New<tEntropy>()); }

V Sha256(const V& a) {
  V d(32);
  SHA256(a.data(), a.size(), d.data());
  return d;
}

// What the collectors' chained hashes hold after one round over aTsc, and the pool the
// conditioning makes of them, written from the description with libcrypto's SHA-256.
V ModelPool(const tTscMatrix& aTsc, bool aPattern) {
  V pool, r(32, 0);
  for (int row = 0; row < 4; ++row) {
    V in = r;
    for (int c = 0; c < 4; ++c) {
      V d = Sha256({});
      for (int i = 0; i < 32; ++i) {
        V m = d;
        const auto* t = reinterpret_cast<const uint8_t*>(&aTsc[row][c][i]);
        m.insert(m.end(), t, t + 8);
        d = Sha256(m);
      }
      in.insert(in.end(), d.begin(), d.end());
    }
    V d = Sha256(in);
    r = aPattern ? V(32, 0x5C) : Sha256(d);
    for (int i = 0; i < 32; ++i) pool.push_back(d[i] ^ r[i]);
  }
  return pool;
}

}  // namespace

TEST(EntropySource, EstimateOfSyntheticRounds) {
  static tTscMatrix m;
  auto fill = [](auto f) {
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 32; ++i) m[r][c][i] = f(r, c, i);
  };
  fill([](int, int c, int i) { return int64_t(i * 10 + c); });
  EXPECT_EQ(EstimateRoundEntropy(m), 128u);
  // One column of row 0 constant: that row credits at most 1.
  for (int i = 0; i < 32; ++i) m[0][0][i] = 7;
  EXPECT_EQ(EstimateRoundEntropy(m), 1u + 3 * 32);
  // In every row two columns equal: everything coincides, nothing is credited.
  fill([](int, int c, int i) { return int64_t(i * 10 + (c == 1 ? 0 : c)); });
  EXPECT_EQ(EstimateRoundEntropy(m), 0u);
  // Few distinct values: the credit is the smallest count of a column, summed over rows.
  fill([](int r, int c, int i) { return int64_t((i % (r + 2)) * 10 + c); });
  EXPECT_EQ(EstimateRoundEntropy(m), 2u + 3 + 4 + 5);
  // A single coincidence at one step of one row takes one bit off the 128.
  fill([](int, int c, int i) { return int64_t(i * 10 + c); });
  m[2][3][5] = m[2][0][5];
  EXPECT_EQ(EstimateRoundEntropy(m), 127u);
}

TEST(EntropySource, ConditioningMatchesModel) {
  tHookGuard guard;
  for (bool pattern : {false, true}) {
    SetEntropyTscReader(SteppingTsc);
    SetEntropySystemRandom(pattern ? PatternSystemSource : NoSystemSource);
    IPtr<tEntropyContext> ctx = NewIntf<tEntropyContext>();
    ctx->SetupHashes();
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) ctx->Collect(r, c);
    const V expected = ModelPool(ctx->Tsc(), pattern);
    ctx->ConditionEntropy();
    EXPECT_EQ(V(ctx->Pool(), ctx->Pool() + 128), expected) << (pattern ? "with" : "without") << " a system source";
  }
  // With the real system source the pool is no longer the model's.
  SetEntropySystemRandom(nullptr);
  IPtr<tEntropyContext> ctx = NewIntf<tEntropyContext>();
  ctx->SetupHashes();
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) ctx->Collect(r, c);
  const V model = ModelPool(ctx->Tsc(), false);
  ctx->ConditionEntropy();
  EXPECT_NE(V(ctx->Pool(), ctx->Pool() + 128), model);
}

TEST(EntropySource, RequestRules) {
  tOwned<tEntropy> e = NewSource();
  ASSERT_TRUE(e->SelfTest());
  IPtr<iSecretKey> k;
  EXPECT_FALSE(e->GetEntropyInput(256, 20, k));
  EXPECT_FALSE(k);
  ASSERT_TRUE(e->GetEntropyInput(256, 1000, k));
  EXPECT_EQ(k->GetKeyLen(), 125);
  ASSERT_TRUE(e->GetEntropyInput(256, 32, k));
  EXPECT_EQ(k->GetKeyLen(), 32);
  IPtr<iSecretKey> k2;
  ASSERT_TRUE(e->GetEntropyInput(128, 32, k2));
  EXPECT_NE(std::memcmp(k->GetKey(), k2->GetKey(), 32), 0);
  // After a conditioning the credit starts again from nothing.
  EXPECT_LT(e->Context().EntropyCount(), 129u);
}

TEST(EntropySource, A384BitRequestTakesThreeRounds) {
  tOwned<tEntropy> e = NewSource();
  IPtr<iSecretKey> k;
  ASSERT_TRUE(e->GetEntropyInput(384, 125, k));
  EXPECT_GE(e->Context().Rounds(), 3u);
}

TEST(EntropySource, DestroyingASourceReleasesItsWaiter) {
  tHookGuard guard;
  SetEntropyTscReader(SlowTsc);  // about half a second a round
  tEntropy* e = New<tEntropy>();
  std::atomic<int> result{-1};
  std::thread waiter([&] {
    IPtr<iSecretKey> k;
    result = e->GetEntropyInput(384, 125, k) ? 1 : 0;
  });
  std::this_thread::sleep_for(100ms);
  auto start = Clock::now();
  Free(e);
  waiter.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_LT(Clock::now() - start, 5s);
}

TEST(EntropySource, NoJitterFailsWithinBoundedTime) {
  tHookGuard guard;
  SetEntropyTscReader(ConstantTsc);
  tOwned<tEntropy> e = NewSource();
  IPtr<iSecretKey> k;
  auto start = Clock::now();
  EXPECT_FALSE(e->GetEntropyInput(256, 125, k));
  EXPECT_LT(Clock::now() - start, 10s);
  EXPECT_GE(e->Context().Rounds(), uint64_t{cBarrenRoundLimit});
  // The generator reports it: catastrophic status at instantiation, eRandom on a reseed.
  tBaseDrbg* d = nullptr;
  EXPECT_EQ(tBaseDrbg::InstantiateFunction(&tDrbgAesCtr::Class, false, 256, true, TBytes(), d),
            drbgCatastrophicErrorFlag);
  SetEntropyTscReader(nullptr);
  ASSERT_EQ(tBaseDrbg::InstantiateFunction(&tDrbgAesCtr::Class, false, 256, true, TBytes(), d), drbgSuccess);
  tOwned<tBaseDrbg> g(d);
  SetEntropyTscReader(ConstantTsc);
  EXPECT_THROW(g->ForceReseed(nullptr, 0), eRandom);
  IPtr<iSecretKey> s;
  EXPECT_THROW(g->NewSeed(s), eRandom);
  SetEntropyTscReader(nullptr);
  EXPECT_NO_THROW(g->ForceReseed(nullptr, 0));  // jitter again: the source recovers
}

TEST(EntropySource, FailingCollectorsEndTheService) {
  tHookGuard guard;
  SetEntropyTscReader(ThrowingTsc);
  tOwned<tEntropy> e = NewSource();
  IPtr<iSecretKey> k;
  auto start = Clock::now();
  EXPECT_FALSE(e->GetEntropyInput(256, 125, k));
  EXPECT_LT(Clock::now() - start, 10s);
  SetEntropyTscReader(nullptr);
  start = Clock::now();
  EXPECT_FALSE(e->GetEntropyInput(256, 125, k));  // the threads are gone: at once
  EXPECT_LT(Clock::now() - start, 1s);
}

TEST(EntropySource, NotificationHooksTakeOneHandlerEach) {
  static int calls = 0;
  auto h1 = [] { ++calls; };
  auto h2 = [] { calls += 10; };
  RegisterNeedEntropyEvent(h1);
  try {
    RegisterNeedEntropyEvent(h2);
    ADD_FAILURE() << "second handler accepted";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Error Message");
  }
  EXPECT_THROW(UnregisterNeedEntropyEvent(h2), Exception);
  tBaseEntropy::DoNeedEntropy();
  tBaseEntropy::SyncDoNeedEntropy();
  tBaseEntropy::DoGotEntropy();  // none registered
  EXPECT_EQ(calls, 2);
  UnregisterNeedEntropyEvent(h1);
  RegisterGotEntropyEvent(h2);
  EXPECT_THROW(RegisterGotEntropyEvent(h1), Exception);
  tBaseEntropy::SyncDoGotEntropy();
  EXPECT_EQ(calls, 12);
  UnregisterGotEntropyEvent(h2);
}

TEST(EntropySource, SecondaryAndReplaySources) {
  drbgtest::SetReplay({V(48, 1)});
  tBaseDrbg* d = nullptr;
  ASSERT_EQ(tBaseDrbg::InstantiateFunction(drbgtest::ReplayClass(), true, 256, false, TBytes(), d), drbgSuccess);
  IPtr<iRawRandomEx> parent(d);
  tOwned<tBaseEntropy> s(New<tSecondaryEntropy>(parent));
  IPtr<iSecretKey> k;
  EXPECT_FALSE(s->GetEntropyInput(257, 125, k));  // stronger than the parent
  ASSERT_TRUE(s->GetEntropyInput(256, 200, k));
  EXPECT_EQ(k->GetKeyLen(), 125);
  tOwned<tBaseEntropy> t(New<tTestEntropy>(std::initializer_list<UnicodeString>{u"00112233"}));
  ASSERT_TRUE(t->GetEntropyInput(8, 4, k));
  EXPECT_EQ(k->GetKeyLen(), 4);
  EXPECT_THROW(t->GetEntropyInput(8, 4, k), EStringListError);
}
