// The integer operator record: every operator with and without a common modulus, mixed
// moduli, the text formats and conversions, the free routines; random cases against GMP
// with the seed printed.
#include <gmp.h>
#include <gtest/gtest.h>

#include <random>

#include "TestSupport.h"
#include "Veldrin.DSI.Arith.OO.h"
#include "cryptort.h"

using namespace vq;

namespace {

// Parses under the shared static format mpsf10, so the text is read as decimal whatever format was
// set before, then leaves mpsfAuto behind. The modulus is parsed the same way, through a temporary
// record whose fValue becomes r.fMod.
tDSIntRec R(const char* aDec, const char* aMod = nullptr) {
  tDSIntRec::fStringFormat = mpsf10;
  tDSIntRec r(aDec);
  if (aMod) r.fMod = tDSIntRec(aMod).fValue;
  tDSIntRec::fStringFormat = mpsfAuto;
  return r;
}

// Prints in decimal and then sets mpsfAuto instead of the former format, so a test that needs
// another format must set it again after each call.
std::string S(const tDSIntRec& a) {
  tDSIntRec::fStringFormat = mpsf10;
  std::string s = a.ToString();
  tDSIntRec::fStringFormat = mpsfAuto;
  return s;
}

std::string Mod(const tDSIntRec& a) { return a.fMod ? S(tDSIntRec(a.fMod)) : "none"; }

// FAIL() records the failure and returns, which is why this must be a void function. Exceptions
// not derived from Exception pass through to the test framework.
template <class F>
void ExpectMessage(F aCall, const char* aText) {
  try {
    aCall();
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), aText);
  }
}

}  // namespace

TEST(DSIntRec, ModularOperators) {
  Initialize();
  const tDSIntRec a = R("5", "7"), b = R("4", "7");
  EXPECT_EQ(S(a + b), "2");
  EXPECT_EQ(Mod(a + b), "7");
  EXPECT_EQ(S(a - b), "1");
  EXPECT_EQ(S(b - a), "6");
  EXPECT_EQ(S(a * b), "6");
  // The inverse of 4 mod 7 is 2, and 5 * 2 = 10 = 3 mod 7.
  EXPECT_EQ(S(a / b), "3");
  EXPECT_EQ(Mod(a / b), "7");
  EXPECT_EQ(S(-a), "2");
  EXPECT_EQ(S(a << 3), "5");  // 40 mod 7
  // Unlike the left shift, a right shift gives a result without a modulus.
  EXPECT_EQ(Mod(a >> 1), "none");
  // One operand with a modulus: the sum is reduced.
  EXPECT_EQ(S(R("20") + b), "3");
  EXPECT_EQ(Mod(R("20") + b), "7");
  ExpectMessage([&] { (void)(a + R("3", "11")); }, "Conflicting modulus");
  // The right operand of % becomes the modulus of the result, as the next check shows.
  EXPECT_EQ(S(R("10") % R("7")), "3");
  EXPECT_EQ(Mod(R("10") % R("7")), "7");
  // Without a modulus.
  EXPECT_EQ(S(R("10") - R("25")), "-15");
  EXPECT_EQ(S(-R("10")), "-10");
  // Div is the plain integer quotient; operator / multiplies by an inverse and so needs a modulus.
  EXPECT_EQ(S(Div(R("100"), R("7"))), "14");
  EXPECT_EQ(S(R("3") << 100), "3802951800684688204490109616128");
  ExpectMessage([&] { (void)(R("10") / R("7")); }, "Division requires a modulus");
  EXPECT_TRUE(R("5", "7") == R("5", "11"));  // moduli are ignored
  EXPECT_TRUE(R("4") < R("5"));
  EXPECT_TRUE(R("-4") <= R("-4"));
  EXPECT_TRUE(R("6") > R("-7"));
  EXPECT_TRUE(R("6") != R("7"));
}

TEST(DSIntRec, TextAndConversions) {
  Initialize();
  tDSIntRec::fStringFormat = mpsfAuto;
  // In auto format the prefix picks the base: $ is hexadecimal, & octal (1 * 8 + 7 = 15), b
  // binary, none decimal.
  EXPECT_EQ(S(tDSIntRec("$FF")), "255");
  EXPECT_EQ(S(tDSIntRec("&17")), "15");
  EXPECT_EQ(S(tDSIntRec("b101")), "5");
  EXPECT_EQ(S(tDSIntRec("42")), "42");
  ExpectMessage([] { tDSIntRec x("xyz"); }, "Illegal format");
  tDSIntRec::fStringFormat = mpsf16;
  tDSIntRec h("FF");
  EXPECT_EQ(S(h), "255");
  // Needed again because S(h) has just reset the format to auto.
  tDSIntRec::fStringFormat = mpsf16;
  EXPECT_NE(h.ToString().find("FF"), std::string::npos);
  tDSIntRec::fStringFormat = mpsf2;
  EXPECT_EQ(tDSIntRec(5).ToString(), "101");
  tDSIntRec::fStringFormat = mpsf8;
  EXPECT_EQ(tDSIntRec(15).ToString(), "17");
  tDSIntRec::fStringFormat = mpsfAuto;
  EXPECT_EQ(tDSIntRec("$FF").ToString(), "255");
  // 2^31 is one more than the largest 32-bit signed value.
  ExpectMessage([] { (void)static_cast<Integer>(R("2147483648")); }, "Value too large for conversion");
  EXPECT_EQ(static_cast<Integer>(R("-5")), -5);
  const tDSIntRec six(6);
  EXPECT_FALSE(six.TestBit(0));
  EXPECT_TRUE(six.TestBit(1));
  EXPECT_TRUE(six.TestBit(2));
  // Bits past the end of the number read as 0.
  EXPECT_FALSE(six.TestBit(64));
  // MSB counts bits from one: 6 is 110 in binary, so 3, and zero gives 0.
  EXPECT_EQ(six.MSB(), 3u);
  EXPECT_FALSE(tDSIntRec().Odd());
  EXPECT_EQ(tDSIntRec().MSB(), 0u);
  // Random sets the top bit of the requested length, so a one-bit number can only be 1.
  EXPECT_EQ(S(tDSIntRec::Random(1)), "1");
  EXPECT_EQ(tDSIntRec::Random(100).MSB(), 100u);
  DSI g = six.AsDSInteger();
  EXPECT_EQ(g->GetData(0), 6u);
}

TEST(DSIntRec, FreeRoutines) {
  Initialize();
  // 3^5 = 243 = 34 * 7 + 5. The modulus comes from the base; the exponent has none.
  EXPECT_EQ(S(ExpMod(R("3", "7"), R("5"))), "5");
  EXPECT_EQ(Mod(ExpMod(R("3", "7"), R("5"))), "7");
  ExpectMessage([] { (void)ExpMod(R("3"), R("5")); }, "aBase MUST be in a finite field");
  EXPECT_EQ(S(GCD(R("12"), R("18"))), "6");
  // LCD gives the least common multiple: 12 * 18 / 6 = 36.
  EXPECT_EQ(S(LCD(R("12"), R("18"))), "36");
  for (const char* p : {"2", "3", "5", "11", "65521", "65537", "170141183460469231731687303715884105727"})
    EXPECT_TRUE(IsPrime(R(p))) << p;
  // 561 = 3 * 11 * 17 is a Carmichael number, which passes a plain Fermat test for every base
  // coprime to it.
  for (const char* c : {"0", "1", "4", "561", "3825123056546413051", "323"}) EXPECT_FALSE(IsPrime(R(c))) << c;
  tDSIntRec p = Prime(256);
  EXPECT_EQ(p.MSB(), 256u);
  EXPECT_TRUE(IsPrime(p));
  EXPECT_EQ(Prime(12).MSB(), 12u);
  tDSIntRec P, Q;
  Prime(512, 128, P, Q);
  EXPECT_EQ(P.MSB(), 512u);
  EXPECT_EQ(Q.MSB(), 128u);
  // Q must divide P - 1, so that a subgroup of order Q exists modulo P.
  EXPECT_EQ(S((P - tDSIntRec(1)) % Q), "0");
}

TEST(DSIntRec, RandomExpressionsAgainstGMP) {
  Initialize();
  const uint64_t seed = vqtest::TestSeed();
  std::printf("VQ_TEST_SEED=%llu\n", static_cast<unsigned long long>(seed));
  std::mt19937_64 rng(seed);
  gmp_randstate_t st;
  gmp_randinit_mt(st);
  gmp_randseed_ui(st, seed);
  mpz_t a, b, m, w;
  mpz_inits(a, b, m, w, nullptr);
  auto str = [](mpz_t v) {
    char* s = mpz_get_str(nullptr, 10, v);
    std::string r(s);
    free(s);
    return r;
  };
  for (int i = 0; i < 200; ++i) {
    mpz_urandomb(m, st, 2 + rng() % 300);
    // Keeps m at 2 or more, since the random bits may all be zero.
    mpz_add_ui(m, m, 2);
    mpz_urandomb(a, st, rng() % 300);
    mpz_urandomb(b, st, rng() % 300);
    mpz_mod(a, a, m), mpz_mod(b, b, m);
    const std::string sa = str(a), sb = str(b), sm = str(m);
    tDSIntRec A = R(sa.c_str(), sm.c_str()), B = R(sb.c_str(), sm.c_str());
    mpz_add(w, a, b), mpz_mod(w, w, m);
    ASSERT_EQ(S(A + B), str(w)) << sa << " " << sb << " " << sm;
    mpz_sub(w, a, b), mpz_mod(w, w, m);
    ASSERT_EQ(S(A - B), str(w));
    mpz_mul(w, a, b), mpz_mod(w, w, m);
    ASSERT_EQ(S(A * B), str(w));
    // mpz_invert returns 0 when b shares a factor with m; w is then no usable inverse, so division
    // is skipped.
    if (mpz_invert(w, b, m)) {
      mpz_mul(w, a, w), mpz_mod(w, w, m);
      ASSERT_EQ(S(A / B), str(w));
    }
    tDSIntRec PA = R(sa.c_str()), PB = R(sb.c_str());
    mpz_mul(w, a, b);
    ASSERT_EQ(S(PA * PB), str(w));
    mpz_sub(w, a, b);
    ASSERT_EQ(S(PA - PB), str(w));
    // GMP raises a division-by-zero error for b = 0. Both operands are non-negative here, so floor
    // and truncated quotients agree.
    if (mpz_sgn(b)) {
      mpz_fdiv_q(w, a, b);
      ASSERT_EQ(S(Div(PA, PB)), str(w));
      mpz_mod(w, a, b);
      ASSERT_EQ(S(PA % PB), str(w));
    }
    mpz_powm(w, a, b, m);
    ASSERT_EQ(S(ExpMod(A, PB)), str(w));
  }
  mpz_clears(a, b, m, w, nullptr);
  gmp_randclear(st);
}
