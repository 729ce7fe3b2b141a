// Primality tests and the standard and sub-group prime generators, GMP as the oracle:
// trial division, both Miller-Rabin variants on Carmichael numbers and strong
// pseudoprimes, the Lucas test on Lucas pseudoprimes, small primes, generator side
// conditions, abandoned searches.
#include <gmp.h>
#include <gtest/gtest.h>

#include "Veldrin.DSI.Arith.h"
#include "cryptort.h"

using namespace vq;

namespace {

DSI Num(const char* aDec) {
  DSI r;
  GetDSIPool()->FromBase10(aDec, r, true);
  return r;
}

std::string Dec(const DSI& a) {
  IPtr<iDSIntegerConv> c;
  a->AsIntegerConv(c);
  return c->ToBase10();
}

bool GmpPrime(const DSI& a) {
  mpz_t v;
  mpz_init_set_str(v, Dec(a).c_str(), 10);
  const bool r = mpz_probab_prime_p(v, 40) != 0;
  mpz_clear(v);
  return r;
}

DSI Pow2Minus(unsigned k, int d) { return Num("1")->ShlTo(static_cast<Integer>(k), true)->AddInt32To(-d, true); }

}  // namespace

TEST(Primality, TrialDivision) {
  Initialize();
  EXPECT_TRUE(Num("3")->TrialDiv(0));
  EXPECT_FALSE(Num("3")->TrialDiv(-1));  // a table prime is its own divisor here
  EXPECT_TRUE(Num("65537")->TrialDiv(-2));
  EXPECT_FALSE(Num("65539")->TrialDiv(-2));
  EXPECT_FALSE(Num("65537")->TrialDiv(-3));
  EXPECT_FALSE(Num("4294967297")->TrialDiv(-1));  // 641 * 6700417
  EXPECT_TRUE(Num("4294967297")->TrialDiv(100));  // 641 is the 115th odd prime
  EXPECT_TRUE(Pow2Minus(127, 1)->TrialDiv(-1));
  EXPECT_FALSE(Num("4293001441")->TrialDiv(-1));  // 65521^2
}

TEST(Primality, MillerRabinAndSmallValues) {
  Initialize();
  // Small primes and non-primes, both variants.
  for (int v = -3; v < 400; ++v) {
    DSI n = Num(std::to_string(v).c_str());
    mpz_t g;
    mpz_init_set_si(g, v);
    const bool want = v > 1 && mpz_probab_prime_p(g, 30) != 0;
    mpz_clear(g);
    EXPECT_EQ(n->MillerRabinTest(34), want) << v;
    EXPECT_EQ(n->FastMillerRabinTest(20), want) << v;
  }
  EXPECT_TRUE(Num("3")->MillerRabinTest(2));  // no random base exists for n = 3
  EXPECT_TRUE(Num("9")->MillerRabinTest(0));  // no iterations: odd answers True
  // Carmichael numbers and strong pseudoprimes to base 2.
  for (const char* c : {"561", "1105", "1729", "2465", "2821", "6601", "8911", "41041", "825265", "2047", "3277",
                        "4033", "4681", "8321", "3215031751"}) {
    EXPECT_FALSE(Num(c)->MillerRabinTest(34)) << c;
    EXPECT_FALSE(Num(c)->FastMillerRabinTest(34)) << c;
  }
  // A strong pseudoprime to the first eleven prime bases.
  const DSI psp = Num("3825123056546413051");
  EXPECT_TRUE(psp->FastMillerRabinTest(11));
  EXPECT_FALSE(psp->FastMillerRabinTest(12));
  EXPECT_FALSE(psp->MillerRabinTest(64));
  EXPECT_TRUE(Pow2Minus(127, 1)->MillerRabinTest(34));
  EXPECT_TRUE(Pow2Minus(521, 1)->FastMillerRabinTest(10));
  EXPECT_FALSE(Pow2Minus(128, 1)->MillerRabinTest(34));
}

TEST(Primality, Lucas) {
  Initialize();
  for (const char* c : {"323", "377", "1159", "1829", "5459", "5777", "10877"})  // Lucas pseudoprimes
    EXPECT_TRUE(Num(c)->LucasTest()) << c;
  EXPECT_FALSE(Num("323")->MillerRabinTest(10));  // the pair rejects them
  EXPECT_FALSE(Num("289")->LucasTest());  // a square
  EXPECT_FALSE(Num("15")->LucasTest());
  EXPECT_TRUE(Pow2Minus(89, 1)->LucasTest());
  EXPECT_FALSE(Pow2Minus(89, 3)->LucasTest());
  for (const char* p : {"3", "5", "7", "11", "13", "101"}) EXPECT_TRUE(Num(p)->LucasTest()) << p;
}

TEST(PrimeGenerators, MillerRabinIterations) {
  auto g = NewIntf<tStandardPrimeGenerator>();
  const Integer want[][2] = {{0, 2}, {1, 34}, {163, 34}, {164, 32}, {256, 32}, {257, 16}, {512, 16}, {513, 8},
                             {768, 8}, {769, 6}, {1024, 6}, {1025, 4}, {1536, 4}, {1537, 3}, {2048, 3}, {2049, 2}};
  for (auto& w : want) EXPECT_EQ(g->GetMillerRabinIterations(static_cast<Cardinal>(w[0])), w[1]) << w[0];
}

TEST(PrimeGenerators, Standard) {
  Initialize();
  auto g = NewIntf<tStandardPrimeGenerator>();
  // Every size from 2 bits up, small ones included.
  for (Cardinal bits : {2u, 3u, 5u, 8u, 13u, 14u, 16u, 17u, 31u, 33u, 64u, 100u, 256u, 512u}) {
    DSI p;
    ASSERT_TRUE(g->DSIPrime(p, bits, nullptr, bits % 2));
    EXPECT_EQ(p->MSB(), bits);
    EXPECT_TRUE(GmpPrime(p)) << Dec(p);
  }
  // p - 1 coprime to 65537, and the residue condition.
  g->SetF(Num("65537"));
  for (Cardinal mod8 : {7u, 3u}) {
    g->SetMod8(mod8);
    for (int i = 0; i < 5; ++i) {
      DSI p;
      ASSERT_TRUE(g->DSIPrime(p, 128, nullptr, true));
      EXPECT_EQ(p->GetData(0) & 7, mod8);
      EXPECT_NE(p->ModUInt32To(65537), 1u);
      EXPECT_TRUE(GmpPrime(p));
    }
  }
  // A range: every p in [min, ubound).
  auto r = NewIntf<tStandardPrimeGenerator>();
  r->SetPMin(Num("1000"));
  r->SetPUBound(Num("1010"));  // 1009 is the only prime
  for (int i = 0; i < 10; ++i) {
    DSI p;
    ASSERT_TRUE(r->DSIPrime(p, 10, nullptr, true));
    EXPECT_EQ(Dec(p), "1009");
  }
  r->SetPMin(Num("1008"));
  r->SetPUBound(Num("1009"));  // only 1008: bit 0 takes it out of range, no prime exists
  int polls = 0;
  DSI p;
  EXPECT_FALSE(r->DSIPrime(p, 10, [&] { return ++polls == 50; }, true));
  EXPECT_EQ(polls, 50);
}

TEST(PrimeGenerators, AbandonedSearches) {
  Initialize();
  auto g = NewIntf<tStandardPrimeGenerator>();
  int polls = 0;
  DSI p;
  EXPECT_FALSE(g->DSIPrime(p, 2048, [&] { return ++polls >= 1; }, true));
  EXPECT_EQ(polls, 1);
  auto s = NewIntf<tSubGroupPrimeGenerator>(DSI(), DSI(), DSI(), DSI(), 224u);
  polls = 0;
  EXPECT_FALSE(s->DSIPrime(p, 2048, [&] { return ++polls >= 1; }, true));
  EXPECT_EQ(polls, 1);
}

TEST(PrimeGenerators, SubGroup) {
  Initialize();
  auto s = NewIntf<tSubGroupPrimeGenerator>(DSI(), DSI(), DSI(), DSI(), 160u);
  DSI p;
  ASSERT_TRUE(s->DSIPrime(p, 1024, nullptr, false));
  EXPECT_EQ(p->MSB(), 1024u);
  EXPECT_TRUE(GmpPrime(p));
  DSI q = s->Getq();
  EXPECT_EQ(q->MSB(), 160u);
  EXPECT_TRUE(GmpPrime(q));
  DSI pm1 = p->AddInt32To(-1, true);
  EXPECT_TRUE(pm1->ModTo(q, true)->IsZero());
  EXPECT_EQ(Dec(s->Getc()), Dec(pm1->DivTo(q, true)));
  EXPECT_FALSE(pm1->ModTo(q->SqrTo(true), true)->IsZero());
  // A set q is kept.
  DSI p2;
  ASSERT_TRUE(s->DSIPrime(p2, 1024, nullptr, true));
  EXPECT_EQ(Dec(s->Getq()), Dec(q));
  auto big = NewIntf<tSubGroupPrimeGenerator>(DSI(), DSI(), DSI(), DSI(), 257u);
  try {
    big->DSIPrime(p, 1024, nullptr, true);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "The sub group size must not exceed 2^(BitSize/4)");
  }
}
