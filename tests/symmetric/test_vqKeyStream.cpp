// The key-stream worker: requests are served in order, a cipher freed with requests still
// queued is skipped, a terminating worker takes no more requests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "vqBlockCipher.KeyStream.h"

using namespace vq;

namespace {

class tFakeCipher : public tInterfacedObject, public iGenerateKeyStream {
 public:
  std::atomic<int> Calls{0};
  std::atomic<int32_t> LastLength{0};
  bool Throw = false;
  static std::atomic<int> sDestroyed;
  ~tFakeCipher() override { ++sDestroyed; }
  IPtr<iSecretKey> GenerateKeyStream(int32_t aLength) override {
    LastLength = aLength;
    ++Calls;
    if (Throw) throw Exception("key stream failed");
    IPtr<tSecretKey> k = tSecretKey::Create();
    k->SetLength(aLength);
    return IPtr<iSecretKey>(k.get());
  }
};
std::atomic<int> tFakeCipher::sDestroyed{0};

template <class F>
bool Eventually(F aCondition) {
  for (int i = 0; i < 2000; ++i) {
    if (aCondition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return aCondition();
}

}  // namespace

TEST(KeyStreamGenerator, ServesQueuedRequests) {
  tOwned<tKeyStreamGenerator> w(New<tKeyStreamGenerator>());
  IPtr<tFakeCipher> a = NewIntf<tFakeCipher>(), b = NewIntf<tFakeCipher>();
  for (int i = 0; i < 5; ++i) {
    w->Enqueue(IPtr<iGenerateKeyStream>(a.get()));
    w->Enqueue(IPtr<iGenerateKeyStream>(b.get()));
  }
  EXPECT_TRUE(Eventually([&] { return a->Calls == 5 && b->Calls == 5; }));
  EXPECT_EQ(a->LastLength, cKeyStreamChunkSize);
  // Served requests hold no reference any more.
  EXPECT_TRUE(Eventually([&] { return a->RefCount() == 1 && b->RefCount() == 1; }));
}

TEST(KeyStreamGenerator, CipherFreedWithQueuedRequestsIsSkipped) {
  tOwned<tKeyStreamGenerator> w(New<tKeyStreamGenerator>());
  int destroyedBefore = tFakeCipher::sDestroyed;
  {
    // Many requests, then the last outside reference goes: the worker skips and frees it.
    IPtr<tFakeCipher> c = NewIntf<tFakeCipher>();
    for (int i = 0; i < 200; ++i) w->Enqueue(IPtr<iGenerateKeyStream>(c.get()));
  }
  EXPECT_TRUE(Eventually([&] { return tFakeCipher::sDestroyed == destroyedBefore + 1; }));
  // The worker goes on serving others.
  IPtr<tFakeCipher> d = NewIntf<tFakeCipher>();
  w->Enqueue(IPtr<iGenerateKeyStream>(d.get()));
  EXPECT_TRUE(Eventually([&] { return d->Calls == 1; }));
}

TEST(KeyStreamGenerator, FreeingTheWorkerReleasesQueuedRequestsAndClearsTheGlobal) {
  IPtr<tFakeCipher> c = NewIntf<tFakeCipher>();
  tKeyStreamGenerator* saved = gKeyStreamGenerator;
  {
    tOwned<tKeyStreamGenerator> w(New<tKeyStreamGenerator>());
    gKeyStreamGenerator = w.get();
    c->Throw = true;  // the first request ends the worker's loop
    w->Enqueue(IPtr<iGenerateKeyStream>(c.get()));
    EXPECT_TRUE(Eventually([&] { return c->Calls == 1; }));
    w->Enqueue(IPtr<iGenerateKeyStream>(c.get()));  // queued, never served
  }
  EXPECT_EQ(gKeyStreamGenerator, nullptr);
  EXPECT_EQ(c->RefCount(), 1);  // the queued request's reference went with the worker
  EXPECT_EQ(c->Calls, 1);
  gKeyStreamGenerator = saved;
}
