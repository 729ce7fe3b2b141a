// The CTR_DRBG's instantiate, reseed, generate and update steps touch the key, V, the
// entropy input and the additional input without branching on them or using them as
// addresses. Under valgrind (label ct) the poisoned runs fail otherwise; elsewhere they
// check the results against the independent model only. AES runs on AES-NI here: the
// table path is variable-time by nature.
#include <gtest/gtest.h>

#include "DrbgHelpers.h"
#include "cpu.h"
#include "ct.h"
#include "vqDrbgAesCtr.h"

using namespace vq;
using namespace drbgtest;

namespace {

// Hands out the given entropy inputs, poisoned.
std::vector<V>& Inputs() {
  static std::vector<V> v;
  return v;
}
size_t gNext = 0;

class tPoisonedEntropy : public tBaseEntropy {
 public:
  bool SelfTest() override { return true; }

 protected:
  friend struct vq::tConstruct;
  tPoisonedEntropy() = default;
  void InternalGetEntropyInput(uint32_t, uint32_t, IPtr<iSecretKey>& aEntropyInput) override {
    const V& v = Inputs().at(gNext++);
    aEntropyInput = Key(v);
    CTPoison(aEntropyInput->GetKey(), v.size());
  }
};

V Pattern(size_t n, uint8_t seed) {
  V v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 29 + seed);
  return v;
}

}  // namespace

TEST(ConstantTimeDrbg, PoisonedStateAndInputs) {
  if (!CpuFeatures().AESNI) GTEST_SKIP() << "no AES-NI: the table path is not constant-time";
  Inputs() = {Pattern(125, 1), Pattern(125, 2)};
  gNext = 0;
  tDrbgClassRec cls = tDrbgAesCtr::Class;
  cls.CreateEntropySource = [] { return static_cast<tBaseEntropy*>(New<tPoisonedEntropy>()); };
  const V pers = Pattern(20, 3), add = Pattern(33, 4);
  tBaseDrbg* raw = nullptr;
  TBytes p(pers.data(), pers.size());
  ASSERT_EQ(tBaseDrbg::InstantiateFunction(&cls, false, 256, true, p, raw), drbgSuccess);
  tOwned<tBaseDrbg> d(raw);
  auto* ctr = dynamic_cast<tDrbgAesCtr*>(raw);
  ASSERT_NE(ctr, nullptr);
  CTPoison(ctr->StateV(), 16);

  tModel m;
  m.Instantiate(Cat(Inputs()[0], pers));
  for (size_t n : {size_t{16}, size_t{100}, size_t{1024}}) {
    IPtr<iSecretKey> a = Key(add);
    CTPoison(a->GetKey(), add.size());
    V out(n);
    ASSERT_EQ(d->GenerateFunction(static_cast<uint32_t>(n), 256, false, a, out.data()), drbgSuccess);
    CTUnpoison(out.data(), out.size());
    EXPECT_EQ(out, m.Generate(n, add)) << n;
  }
  // A reseed over a poisoned entropy input, then output without additional input.
  ASSERT_EQ(d->ReseedFunction(nullptr), drbgSuccess);
  m.Reseed(Inputs()[1], {});
  V out(64);
  ASSERT_EQ(d->GenerateFunction(64, 256, false, nullptr, out.data()), drbgSuccess);
  CTUnpoison(out.data(), out.size());
  EXPECT_EQ(out, m.Generate(64, {}));
  // The update step on its own, over a poisoned key object and V.
  tOwned<tCipher> key(tCipher::Create(MustFindCipherClass(caRijndael, cmECB), Pattern(32, 5).data(), 32, false, false));
  IPtr<iBlockEncryptor> be = Supports<iBlockEncryptor>(key.get());
  uint8_t provided[48], v[16];
  std::memcpy(provided, Pattern(48, 6).data(), 48);
  std::memcpy(v, Pattern(16, 7).data(), 16);
  CTPoison(provided, 48);
  CTPoison(v, 16);
  tDrbgAesCtr::Update(provided, *be, v);
  CTUnpoison(v, 16);
}
