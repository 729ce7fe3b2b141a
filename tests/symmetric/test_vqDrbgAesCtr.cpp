// The AES-256 CTR_DRBG with derivation function: its embedded self test, the current CAVP
// "AES-256 use df" sections through the SP 800-90A functions, the limits and rules of the
// framework, and agreement with an independent model over libcrypto's AES.
#include <gtest/gtest.h>

#include <random>

#include "CavpReader.h"
#include "DrbgHelpers.h"
#include "TestSupport.h"
#include "vqAesPrf.h"
#include "vqDrbgAesCtr.h"
#include "vqRandom.h"

using namespace vq;
using namespace drbgtest;

namespace {

// An owned generator of ReplayClass() instantiated from aValues (first value: entropy input
// with nonce), or nullptr with the status in aStatus.
tOwned<tBaseDrbg> Instantiate(const std::vector<V>& aValues, bool aPR, const V& aPers = {},
                              tDrbgStatus* aStatus = nullptr, bool aSecondary = false) {
  SetReplay(aValues);
  tBaseDrbg* d = nullptr;
  TBytes pers(aPers.data(), aPers.size());
  tDrbgStatus st = tBaseDrbg::InstantiateFunction(ReplayClass(aSecondary), false, aSecondary ? 128 : 256, aPR, pers, d);
  if (aStatus) *aStatus = st;
  return tOwned<tBaseDrbg>(st == drbgSuccess ? d : nullptr);
}

V Bytes(size_t n, uint8_t seed) {
  V v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 13 + seed);
  return v;
}

class tRefusingEntropy : public tBaseEntropy {
 protected:
  friend struct vq::tConstruct;
  tRefusingEntropy() = default;
};

}  // namespace

TEST(DrbgAesCtr, SelfTestsPass) {
  EXPECT_TRUE(tAesPrf::SelfTest());
  EXPECT_TRUE(tBaseDrbg::SelfTest(&tDrbgAesCtr::Class));
}

TEST(DrbgAesCtr, EmbeddedCasesAreTheLegacyFile) {
  // The self test's values are the published file's, trial for trial.
  vqtest::tCavpFile f("cavp/drbg/legacy128/CTR_DRBG_AES256_df_PR_128bit.rsp");
  TStringList header, values;
  int32_t i = 0;
  f.ForEach([&](vqtest::tCavpBlock& b) {
    ASSERT_TRUE(tBaseDrbg::GetTestData(&tDrbgAesCtr::Class, i, header, values)) << i;
    EXPECT_EQ(values.Get(0), W("COUNT = " + b.Get("COUNT")));
    EXPECT_EQ(values.Get(1), W("EntropyInput = " + b.Get("EntropyInput")));
    EXPECT_EQ(values.Get(8), W("ReturnedBits = " + b.Get("ReturnedBits")));
    EXPECT_TRUE(SameText(tBaseDrbg::Validate(&tDrbgAesCtr::Class, header, values), W(b.Get("ReturnedBits"))));
    for (const char* k : {"Nonce", "PersonalizationString", "AdditionalInput", "EntropyInputPR"}) b.Ignore(k);
    ++i;
  });
  EXPECT_EQ(i, 30);
}

TEST(DrbgAesCtr, TestDataEdges) {
  TStringList header, values;
  EXPECT_FALSE(tBaseDrbg::GetTestData(&tDrbgAesCtr::Class, -1, header, values));
  EXPECT_FALSE(tBaseDrbg::GetTestData(&tDrbgAesCtr::Class, 30, header, values));
  ASSERT_TRUE(tBaseDrbg::GetTestData(&tDrbgAesCtr::Class, 16, header, values));
  ASSERT_EQ(header.Count(), 6);
  EXPECT_EQ(header.Get(0), u"[AES-256 use df]");
  EXPECT_EQ(header.Get(1), u"[PredictionResistance = True]");
  EXPECT_EQ(header.Get(5), u"[AdditionalInputLen = 256]");
  EXPECT_EQ(values.Get(0), u"COUNT = 1");
  ASSERT_EQ(values.Count(), 9);
  TStringList other;
  other.Add(u"[AES-128 use df]");
  EXPECT_TRUE(tBaseDrbg::Validate(&tDrbgAesCtr::Class, other, values).empty());
}

// The current CAVP files: every "AES-256 use df" section, through the SP 800-90A functions
// with the replay source: PR true, PR false (explicit reseed first) and no reseed.
TEST(DrbgAesCtr, CavpSections) {
  struct File {
    const char* Path;
    enum { kPR, kReseed, kNone } Flow;
  } files[] = {{"cavp/drbg/drbgtestvectors/drbgvectors_pr_true/CTR_DRBG.rsp", File::kPR},
               {"cavp/drbg/drbgtestvectors/drbgvectors_pr_false/CTR_DRBG.rsp", File::kReseed},
               {"cavp/drbg/drbgtestvectors/drbgvectors_no_reseed/CTR_DRBG.rsp", File::kNone}};
  for (const File& file : files) {
    vqtest::tCavpFile f(file.Path);
    int tested = 0;
    std::set<std::pair<int64_t, int64_t>> shapes;  // (personalization, additional input) lengths
    f.ForEach([&](vqtest::tCavpBlock& b) {
      if (!b.InSection("AES-256 use df")) {
        for (const auto& k : b.UnreadKeys()) b.Ignore(k);
        return;
      }
      const bool pr = file.Flow == File::kPR;
      ASSERT_EQ(b.SectionValue("PredictionResistance"), pr ? "True" : "False") << b.Where();
      const V entropy = b.Hex("EntropyInput"), nonce = b.Hex("Nonce"), pers = b.Hex("PersonalizationString");
      const auto adds = b.GetAll("AdditionalInput");
      ASSERT_EQ(adds.size(), 2u);
      const V expected = b.Hex("ReturnedBits");
      std::vector<V> values = {Cat(entropy, nonce)};
      if (pr) {
        for (const auto& e : b.GetAll("EntropyInputPR")) values.push_back(vqtest::HexToVector(e));
      } else if (file.Flow == File::kReseed) {
        values.push_back(b.Hex("EntropyInputReseed"));
      }
      tDrbgStatus st;
      tOwned<tBaseDrbg> d = Instantiate(values, pr, pers, &st);
      ASSERT_EQ(st, drbgSuccess) << b.Where();
      if (file.Flow == File::kReseed) {
        ASSERT_EQ(d->ReseedFunction(Key(b.Hex("AdditionalInputReseed"))), drbgSuccess);
      }
      V out(expected.size());
      for (const auto& a : adds)
        ASSERT_EQ(d->GenerateFunction(static_cast<uint32_t>(out.size()), 256, pr, Key(vqtest::HexToVector(a)), out.data()),
                  drbgSuccess)
            << b.Where();
      EXPECT_EQ(vqtest::VectorToHex(out), vqtest::VectorToHex(expected)) << b.Where();
      b.Ignore("COUNT");
      shapes.insert({b.SectionInt("PersonalizationStringLen"), b.SectionInt("AdditionalInputLen")});
      ++tested;
    });
    EXPECT_EQ(tested, 4 * 15 * 4) << file.Path;  // each file: four shapes, then again in blocks of 15
    EXPECT_EQ(shapes.size(), 4u) << file.Path;   // with and without personalization and additional input
  }
}

TEST(DrbgAesCtr, AgreesWithIndependentModel) {
  const uint64_t seed = vqtest::TestSeed();
  SCOPED_TRACE("VQ_TEST_SEED=" + std::to_string(seed));
  std::mt19937_64 rng(seed);
  auto rnd = [&](size_t n) {
    V v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
  };
  for (int round = 0; round < 8; ++round) {
    // As the generator gets it: 125 octets that already hold the nonce.
    const V entropy = rnd(125), pers = rnd(rng() % 3 == 0 ? 0 : rng() % 70), reseedEntropy = rnd(125);
    tOwned<tBaseDrbg> d = Instantiate({entropy, reseedEntropy}, true, pers);
    ASSERT_TRUE(d);
    tModel m;
    m.Instantiate(Cat(entropy, pers));
    for (size_t n : {size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{1000}, size_t{65536}}) {
      const V add = rng() % 2 ? rnd(rng() % 100) : V();
      V out(n);
      ASSERT_EQ(d->GenerateFunction(static_cast<uint32_t>(n), 256, false, Key(add), out.data()), drbgSuccess);
      ASSERT_EQ(out, m.Generate(n, add)) << "length " << n;
    }
    const V add = rnd(40);
    ASSERT_EQ(d->ReseedFunction(Key(add)), drbgSuccess);
    m.Reseed(reseedEntropy, add);
    V out(48);
    ASSERT_EQ(d->GenerateFunction(48, 256, false, nullptr, out.data()), drbgSuccess);
    EXPECT_EQ(out, m.Generate(48, {}));
  }
}

TEST(DrbgAesCtr, DerivationPadsAWholeBlockInputWithNothing) {
  for (size_t n : {size_t{0}, size_t{7}, size_t{8}, size_t{23}, size_t{125}}) {
    V in = Bytes(n, 3), out(48);
    tAesPrf::Derive(in.data(), static_cast<uint32_t>(n), out.data(), 48);
    EXPECT_EQ(out, tModel::Df(in, 48)) << n;
  }
  V in = Bytes(7, 1), out(5);
  tAesPrf::Derive(in.data(), 7, out.data(), 5);
  EXPECT_EQ(out, tModel::Df(in, 5));
}

TEST(DrbgAesCtr, RequestLimits) {
  tOwned<tBaseDrbg> d = Instantiate({Bytes(48, 1)}, false);
  ASSERT_TRUE(d);
  V big(65537, 0xEE);
  EXPECT_EQ(d->GenerateFunction(65536, 256, false, nullptr, big.data()), drbgSuccess);
  EXPECT_NE(big[65535], 0xEE);
  EXPECT_EQ(big[65536], 0xEE);  // nothing past the request
  V untouched(65537, 0x5A);
  EXPECT_EQ(d->GenerateFunction(65537, 256, false, nullptr, untouched.data()), drbgErrorFlag);
  EXPECT_EQ(d->GenerateFunction(16, 257, false, nullptr, untouched.data()), drbgErrorFlag);
  EXPECT_EQ(d->GenerateFunction(16, 256, true, nullptr, untouched.data()), drbgErrorFlag);  // instantiated without PR
  EXPECT_EQ(untouched, V(65537, 0x5A));
  // Through RawRandom: eRandom, with bit counts compared in 64 bits.
  EXPECT_NO_THROW(d->RawRandom(big.data(), 65536 * 8));
  EXPECT_THROW(d->RawRandom(big.data(), 65536 * 8 + 1), eRandom);
  EXPECT_THROW(d->RawRandom(big.data(), 0xFFFFFFFFu), eRandom);
  EXPECT_THROW(d->RawRandom(big.data(), 0xFFFFFFF9u), eRandom);  // (x + 7) would wrap in 32 bits
  TBytes tooLong(65537);
  EXPECT_THROW(d->RawRandom(tooLong), eRandom);
}

TEST(DrbgAesCtr, RawRandomBitsAndWindows) {
  tOwned<tBaseDrbg> d = Instantiate({Bytes(48, 2)}, false);
  ASSERT_TRUE(d);
  for (int i = 0; i < 64; ++i) {
    uint8_t x[3] = {0xFF, 0xFF, 0xFF};
    d->RawRandom(x, 12);
    EXPECT_LT(x[0], 16);
    EXPECT_EQ(x[2], 0xFF);
    x[1] = 0xFF;
    d->RawRandom(x, 1);
    EXPECT_LE(x[0], 1);
    EXPECT_EQ(x[1], 0xFF);
  }
  uint8_t x = 0;
  try {
    d->RawRandom(&x, 0);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.ClassName(), "Exception");
    EXPECT_EQ(e.Message(), "HighBit must be non-zero.");
  }
  TBytes a(10);
  std::memset(a.data(), 0xAB, 10);
  d->RawRandom(a, 4, 48);  // octets 4..9
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a[i], 0xAB);
  EXPECT_THROW(d->RawRandom(a, 5, 48), eRandom);
  EXPECT_THROW(d->RawRandom(a, 0xFFFFFFF0u, 256), eRandom);
  EXPECT_THROW(d->RawRandom(a, 10, 1), eRandom);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a[i], 0xAB);
}

TEST(DrbgAesCtr, StrengthAndPredictionResistanceRules) {
  ReplaySourcesMade() = 0;
  tBaseDrbg* d = nullptr;
  EXPECT_EQ(tBaseDrbg::InstantiateFunction(ReplayClass(), false, 257, false, TBytes(), d), drbgErrorFlag);
  EXPECT_EQ(ReplaySourcesMade(), 0);  // refused before any entropy source exists
  EXPECT_EQ(tBaseDrbg::InstantiateFunction(ReplayClass(true), false, 129, false, TBytes(), d), drbgErrorFlag);
  // Strengths below the highest are raised to it.
  tOwned<tBaseDrbg> g = Instantiate({Bytes(48, 4)}, false);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->GetSecurityStrength(), 256u);
  // 3/2 x strength bits in one request: 47 octets do not do for 256.
  tDrbgStatus st;
  EXPECT_FALSE(Instantiate({Bytes(47, 4)}, false, {}, &st));
  EXPECT_EQ(st, drbgCatastrophicErrorFlag);
  // A source whose self test fails.
  tDrbgClassRec refusing = tDrbgAesCtr::Class;
  refusing.CreateEntropySource = [] { return static_cast<tBaseEntropy*>(New<tRefusingEntropy>()); };
  EXPECT_EQ(tBaseDrbg::InstantiateFunction(&refusing, false, 256, true, TBytes(), d), drbgCatastrophicErrorFlag);
  // Without a cipher class the key object cannot be made: drbgErrorFlag.
  tDrbgClassRec throwing = tDrbgAesCtr::Class;
  throwing.CreateEntropySource = [] () -> tBaseEntropy* { throw Exception("no source"); };
  EXPECT_EQ(tBaseDrbg::InstantiateFunction(&throwing, false, 256, true, TBytes(), d), drbgErrorFlag);
}

TEST(DrbgAesCtr, ReseedIntervalThroughTheCounter) {
  tOwned<tBaseDrbg> d = Instantiate({Bytes(48, 5), Bytes(32, 6)}, false);
  ASSERT_TRUE(d);
  auto* ctr = dynamic_cast<tDrbgAesCtr*>(d.get());
  ASSERT_NE(ctr, nullptr);
  const int64_t interval = int64_t{1} << 48;
  ctr->SetReseedCounter(interval - 1);
  uint8_t out[16];
  EXPECT_EQ(d->GenerateFunction(16, 256, false, nullptr, out), drbgSuccess);
  EXPECT_EQ(ctr->ReseedCounter(), interval);
  // At the interval the generate step refuses; the framework reseeds and goes on.
  EXPECT_EQ(d->GenerateFunction(16, 256, false, nullptr, out), drbgSuccess);
  EXPECT_EQ(ctr->ReseedCounter(), 2);
  // Again with no entropy left: the reseed fails and so does the request.
  ctr->SetReseedCounter(interval);
  EXPECT_EQ(d->GenerateFunction(16, 256, false, nullptr, out), drbgErrorFlag);
}

TEST(DrbgAesCtr, SeedsAndReseeds) {
  // NewSeed on a generator without prediction resistance works and draws no entropy.
  tOwned<tBaseDrbg> d = Instantiate({Bytes(48, 7), Bytes(32, 8), Bytes(32, 9)}, false);
  ASSERT_TRUE(d);
  IPtr<iSecretKey> s;
  d->NewSeed(s);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->GetKeyLen(), 32);
  // ForceReseed with no seed and nothing new still reseeds (the second value is used).
  IPtr<iSecretKey> none;
  d->GetSeed(none);
  EXPECT_FALSE(none);
  d->ForceReseed(nullptr, 0);
  // With new bytes: they become the seed and the generator reseeds with them.
  const uint8_t seed[3] = {1, 2, 3};
  d->ForceReseed(seed, 3);
  d->GetSeed(s);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->GetKeyLen(), 3);
  // Seed set and new bytes: two reseeds, but only one entropy value is left: eRandom.
  EXPECT_THROW(d->ForceReseed(seed, 3), eRandom);
  EXPECT_THROW(d->ForceReseed(nullptr, 0), eRandom);

  // With prediction resistance NewSeed reseeds first.
  tOwned<tBaseDrbg> p = Instantiate({Bytes(48, 7), Bytes(32, 8)}, true);
  ASSERT_TRUE(p);
  p->NewSeed(s);
  EXPECT_THROW(p->NewSeed(s), eRandom);  // no entropy left
  // RawRandom does not ask for prediction resistance.
  uint8_t x[8];
  EXPECT_NO_THROW(p->RawRandom(x, 64));
}

TEST(DrbgAesCtr, SeedIsTheAdditionalInputOfEveryRequest) {
  const V e = Bytes(48, 10);
  tOwned<tBaseDrbg> a = Instantiate({e}, false), b = Instantiate({e}, false);
  ASSERT_TRUE(a && b);
  uint8_t seed[5] = {9, 8, 7, 6, 5};
  b->SetSeedBuf(seed, 5);
  V x(32), y(32);
  a->RawRandom(x.data(), 256);
  b->RawRandom(y.data(), 256);
  EXPECT_NE(x, y);
  tModel m;
  m.Instantiate(e);
  EXPECT_EQ(y, m.Generate(32, V(seed, seed + 5)));
}

TEST(DrbgAesCtr, UninstantiateKeepsASharedGenerator) {
  EXPECT_EQ(tBaseDrbg::UninstantiateFunction(nullptr), drbgErrorFlag);
  SetReplay({Bytes(48, 11)});
  tBaseDrbg* d = nullptr;
  ASSERT_EQ(tBaseDrbg::InstantiateFunction(ReplayClass(), true, 256, false, TBytes(), d), drbgSuccess);
  IPtr<iRawRandomEx> held(d);
  EXPECT_EQ(tBaseDrbg::UninstantiateFunction(d), drbgErrorFlag);
  uint8_t x[16];
  EXPECT_NO_THROW(held->RawRandom(x, 128));  // intact
  held.reset();
  tOwned<tBaseDrbg> owned = Instantiate({Bytes(48, 12)}, false);
  ASSERT_TRUE(owned);
  EXPECT_EQ(tBaseDrbg::UninstantiateFunction(owned.release()), drbgSuccess);
}

TEST(DrbgAesCtr, FactoryGenerators) {
  IPtr<iRawRandomEx> shared = GetRawRandom(false);
  EXPECT_EQ(shared->GetSecurityStrength(), 256u);
  EXPECT_EQ(GetRawRandom(false), shared);
  IPtr<iRawRandomEx> own = GetRawRandom(true);
  EXPECT_EQ(own->GetSecurityStrength(), 128u);
  EXPECT_NE(own, shared);
  uint8_t a[32], b[32];
  shared->RawRandom(a, 256);
  own->RawRandom(b, 256);
  EXPECT_NE(std::memcmp(a, b, 32), 0);
  IPtr<iSecretKey> s;
  own->NewSeed(s);  // reseeds from the shared generator first
  EXPECT_EQ(s->GetKeyLen(), 16);
  shared->NewSeed(s);  // reseeds from the entropy threads first
  EXPECT_EQ(s->GetKeyLen(), 32);
  shared->ForceReseed(nullptr, 0);
  // The front's own routines.
  uint8_t x[2] = {0xFF, 0xFF};
  RawRandom(x, 12);
  EXPECT_LT(x[0], 16);
  IPtr<iSecretKey> k;
  RawRandomIntf(k, 12);
  ASSERT_TRUE(k);
  EXPECT_EQ(k->GetKeyLen(), 2);
  EXPECT_LT(k->GetKey()[0], 16);
  EXPECT_THROW(RawRandom(x, 0), Exception);
}

TEST(DrbgAesCtr, DerivationCipherIsMadeAgainAfterAFailure) {
  tBaseBlockCipherPrf::ReleaseSingleton(&tAesPrf::Class);
  tCipherClass ecb = FindCipherClass(caRijndael, cmECB);
  ASSERT_NE(ecb, nullptr);
  UnregisterCipherClass(ecb);
  uint8_t in[7] = {1, 2, 3, 4, 5, 6, 7}, out[16];
  EXPECT_THROW(tAesPrf::Derive(in, 7, out, 16), eClassRegistration);
  RegisterCipherClass(ecb);
  ASSERT_NO_THROW(tAesPrf::Derive(in, 7, out, 16));
  EXPECT_EQ(V(out, out + 16), tModel::Df(V(in, in + 7), 16));
  // A class without singleton storage is an assertion failure.
  EXPECT_THROW(tBaseBlockCipherPrf::GetSingleton(&tBaseBlockCipherPrf::Class), EAssertionFailed);
}

TEST(DrbgAesCtr, CounterCarriesAcrossWords) {
  // V is one 128-bit big-endian counter: runs that cross the 32- and 64-bit boundaries and
  // wrap around at 2^128.
  const uint8_t starts[][16] = {
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFD},
      {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE},
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}};
  for (const auto& v : starts) {
    const V e = Bytes(48, 20);
    tOwned<tBaseDrbg> d = Instantiate({e}, false);
    ASSERT_TRUE(d);
    tModel m;
    m.Instantiate(e);
    std::memcpy(dynamic_cast<tDrbgAesCtr*>(d.get())->StateV(), v, 16);
    std::memcpy(m.StateV(), v, 16);
    for (size_t n : {size_t{80}, size_t{37}}) {
      V out(n);
      ASSERT_EQ(d->GenerateFunction(static_cast<uint32_t>(n), 256, false, nullptr, out.data()), drbgSuccess);
      EXPECT_EQ(out, m.Generate(n, {}));
    }
  }
}

TEST(DrbgAesCtr, ValidateWithoutPredictionResistance) {
  // Generate, reseed, generate, as the older response files without prediction resistance.
  const V e = Bytes(32, 30), n = Bytes(16, 31), pers = Bytes(32, 32), a1 = Bytes(32, 33), er = Bytes(32, 34),
          ar = Bytes(32, 35), a2 = Bytes(32, 36);
  tModel m;
  m.Instantiate(Cat(Cat(e, n), pers));
  m.Generate(16, a1);
  m.Reseed(er, ar);
  const V expected = m.Generate(16, a2);
  TStringList header, values;
  header.Add(u"[AES-256 use df]");
  header.Add(u"[PredictionResistance = False]");
  values.Add(u"COUNT = 0");
  const char* labels[] = {"EntropyInput", "Nonce", "PersonalizationString", "AdditionalInput",
                          "EntropyInputReseed", "AdditionalInputReseed", "AdditionalInput"};
  const V* vals[] = {&e, &n, &pers, &a1, &er, &ar, &a2};
  for (int i = 0; i < 7; ++i) values.Add(W(std::string(labels[i]) + " = " + vqtest::VectorToHex(*vals[i])));
  EXPECT_EQ(tBaseDrbg::Validate(&tDrbgAesCtr::Class, header, values), W(vqtest::VectorToHex(expected)));
  // A trial that lacks its lines: the exception names the step.
  TStringList pr, few;
  pr.Add(u"[AES-256 use df]");
  pr.Add(u"[PredictionResistance = True]");
  few.Add(u"COUNT = 0");
  few.Add(u"EntropyInput = 00");
  try {
    tBaseDrbg::Validate(&tDrbgAesCtr::Class, pr, few);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& x) {
    EXPECT_EQ(x.Message(), "Exception in Validate step \"PredictionResistance\": \"List index out of bounds (2)\"");
  }
}
