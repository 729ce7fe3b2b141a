// The random front: factory registration, the lazy process-wide generator (one creation
// among racing callers, a retry after a failed one), secondary generators, the adapter
// for generators without iRawRandomEx, and the messages of its refusals.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "cryptort.h"
#include "vqDrbgAesCtr.h"
#include "vqRandom.h"

using namespace vq;

namespace {

// A generator with only the basic interface: counts up from 1.
class tCountingRandom : public tInterfacedObject, public iRawRandom {
 public:
  void GetSeed(IPtr<iSecretKey>& aSeed) override { aSeed = fSeed; }
  void NewSeed(IPtr<iSecretKey>& aSeed) override { aSeed = fSeed; }
  void RawRandom(void* aX, uint32_t aMaxBitSize) override {
    auto* p = static_cast<uint8_t*>(aX);
    for (uint32_t i = 0; i < (aMaxBitSize + 7) / 8; ++i) p[i] = ++fNext;
    if (aMaxBitSize % 8) p[0] &= static_cast<uint8_t>((1u << (aMaxBitSize % 8)) - 1);
  }
  void RawRandom(TBytes& aX) override { RawRandom(aX.data(), static_cast<uint32_t>(aX.size() * 8)); }
  void RawRandom(TBytes& aX, uint32_t aOffset, uint32_t aBits) override { RawRandom(aX.data() + aOffset, aBits); }
  void SetSeed(const IPtr<iSecretKey>& aSeed) override { fSeed = aSeed; }
  IPtr<iSecretKey> fSeed;
  uint8_t fNext = 0;

 protected:
  friend struct vq::tConstruct;
  tCountingRandom() = default;
};

std::atomic<int> gCalls{0};
std::atomic<int> gFailuresLeft{0};

IPtr<iRawRandom> CountingFactory(bool) {
  ++gCalls;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a slow creation invites races
  if (gFailuresLeft > 0) {
    --gFailuresLeft;
    throw Exception("factory failed");
  }
  return IPtr<iRawRandom>(NewIntf<tCountingRandom>().get());
}
IPtr<iRawRandom> NilFactory(bool) { return nullptr; }

// Each test starts without a shared generator and with its own factory in place.
class RandomFront : public ::testing::Test {
 protected:
  void SetUp() override {
    RestartModulesFrom("vqRandom");  // releases the shared generator
    UnregisterRandomGenerator(NewDrbgAesCtr);
    gCalls = 0;
    gFailuresLeft = 0;
  }
  void TearDown() override {
    RestartModulesFrom("vqRandom");  // the library's own factory again
  }
};

std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const eRandom& e) {
    return e.Message();
  }
  return "(no eRandom)";
}

}  // namespace

TEST_F(RandomFront, NoFactory) {
  EXPECT_FALSE(IsRawRandomAssigned());
  uint8_t x[4];
  EXPECT_EQ(MessageOf([&] { RawRandom(x, 32); }), "No RawRandom factory assigned");
  EXPECT_EQ(MessageOf([&] { GetRawRandom(true); }), "No RawRandom factory assigned");
  EXPECT_EQ(MessageOf([] { RegisterRandomGenerator(nullptr); }),
            "Do not call RegisterRandomGenerator with a nil reference - To remove current factory, call "
            "UnregisterRandomGenerator");
  RegisterRandomGenerator(NilFactory);
  EXPECT_TRUE(IsRawRandomAssigned());
  EXPECT_EQ(MessageOf([&] { RawRandom(x, 32); }), "Unable to create instance");
}

TEST_F(RandomFront, UnregisterOnlyTheRegisteredFactory) {
  RegisterRandomGenerator(CountingFactory);
  UnregisterRandomGenerator(NilFactory);
  EXPECT_TRUE(IsRawRandomAssigned());
  IPtr<iRawRandomEx> r = GetRawRandom(false);
  UnregisterRandomGenerator(CountingFactory);
  // The generator still exists, but the front refuses without a factory.
  EXPECT_TRUE(IsRawRandomAssigned());
  EXPECT_EQ(MessageOf([] { GetRawRandom(false); }), "No RawRandom factory assigned");
}

TEST_F(RandomFront, RacingCallersShareOneGenerator) {
  RegisterRandomGenerator(CountingFactory);
  std::vector<std::thread> threads;
  std::vector<iRawRandomEx*> got(8, nullptr);
  for (size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&, i] { got[i] = GetRawRandom(false).get(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(gCalls.load(), 1);
  for (auto* p : got) EXPECT_EQ(p, got[0]);
  // A second factory later does not replace it.
  RegisterRandomGenerator(NilFactory);
  EXPECT_EQ(GetRawRandom(false).get(), got[0]);
}

TEST_F(RandomFront, FailedCreationIsRetried) {
  RegisterRandomGenerator(CountingFactory);
  gFailuresLeft = 1;
  EXPECT_THROW(GetRawRandom(false), Exception);
  EXPECT_NO_THROW(GetRawRandom(false));
  EXPECT_EQ(gCalls.load(), 2);
  // Secondary generators are new each time.
  EXPECT_NE(GetRawRandom(true), GetRawRandom(true));
}

TEST_F(RandomFront, AdapterForABasicGenerator) {
  RegisterRandomGenerator(CountingFactory);
  IPtr<iRawRandomEx> r = GetRawRandom(false);
  EXPECT_STREQ(dynamic_cast<TObject*>(r.get())->ClassName(), "tDefaultRawRandomEx");
  EXPECT_EQ(r->GetSecurityStrength(), 0u);
  const char seed[] = "abc";
  ForceReseed(seed, 3);  // only replaces the seed
  IPtr<iSecretKey> s;
  r->GetSeed(s);
  ASSERT_TRUE(s);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(s->GetKey()), 3), "abc");
  SetSeed(seed, 2);
  r->GetSeed(s);
  EXPECT_EQ(s->GetKeyLen(), 2);
  IPtr<iSecretKey> k;
  RawRandomIntf(k, 12);
  ASSERT_TRUE(k);
  EXPECT_EQ(k->GetKeyLen(), 2);
  EXPECT_LT(k->GetKey()[0], 16);
  EXPECT_TRUE(k->GetAlgorithm().empty());
  RawRandomIntf(k, 24);  // the same key, resized
  EXPECT_EQ(k->GetKeyLen(), 3);
}
