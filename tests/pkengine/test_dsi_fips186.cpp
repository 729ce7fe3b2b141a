// The FIPS 186-4 generators: the Shawe-Taylor DSA domain primes reproduce the CAVP
// PQGGen values (P, Q, seeds and counters, the seed back at firstseed afterwards) for the
// hash the security strength selects; PQGVer entries whose firstseed is longer than N
// bits are refused; Shawe-Taylor primes of every small length; the probable RSA primes
// and their refusals.
#include <gmp.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>

#include "TestSupport.h"
#include "Veldrin.DSI.Arith.h"
#include "cryptort.h"
#include "vqSecUtils.Hash.h"

using namespace vq;

namespace {

// Response files are parsed into blocks, the mod line decides which blocks count, and their hex
// values are fed to a fresh generator whose outputs are compared as lowercase hex text. Sizes are
// read from the same mod line, so an entry has to pass Selected before Sizes is asked about it.
// Primes with no listed value are checked by GMP, and in places also by the openssl command line
// or a Python model run as a child process. Size, exponent and seed are set before DSIPrime is
// called, and the counters and derived seeds are read after it has succeeded.
struct tEntry {
  std::string fSection, fMod;
  std::map<std::string, std::string> fValues;
};

// The blocks of a response file with their bracketed section and mod lines.
std::vector<tEntry> Read(const std::string& aFile) {
  std::ifstream in(vqtest::VectorPath(aFile));
  // An ASSERT macro returns without a value and cannot be used in a function that returns a
  // vector. A file that does not open records a failure and yields an empty list.
  EXPECT_TRUE(in.good()) << aFile;
  std::vector<tEntry> out;
  std::string section, mod, line;
  tEntry cur;
  // Blocks without values are not stored, so repeated blank lines or a bracketed line right after
  // a blank one add no empty entries.
  auto flush = [&] {
    if (!cur.fValues.empty()) out.push_back(cur);
    cur.fValues.clear();
  };
  while (std::getline(in, line)) {
    // getline leaves the carriage return of a CRLF file in place. Kept, it would stop blank lines
    // from ending a block and would stick to every value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) {
      flush();
      continue;
    }
    if (line[0] == '#') continue;
    if (line[0] == '[') {
      flush();
      // The two kinds of bracketed line are tracked separately: a new section leaves the last mod
      // line in force until another one replaces it.
      if (line.rfind("[mod", 0) == 0) mod = line;
      else section = line;
      continue;
    }
    // Splits at the first " = ", so "N = 5" gives key "N" and value "5". Lines without that
    // separator are ignored.
    const size_t eq = line.find(" = ");
    if (eq == std::string::npos) continue;
    cur.fSection = section, cur.fMod = mod;
    cur.fValues[line.substr(0, eq)] = line.substr(eq + 3);
  }
  // The last block may end at the end of the file with no blank line after it.
  flush();
  return out;
}

// Takes two digits per byte, first byte first. An odd last digit is dropped: "abc" gives the
// single byte 0xab.
TBytes Hex(const std::string& s) {
  TBytes b(s.size() / 2);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(std::stoi(s.substr(2 * i, 2), nullptr, 16));
  return b;
}

// Keeps leading zeros, two digits per byte (0x0f gives "0f"), so seeds can be compared with the
// file text without Trim.
std::string HexOf(const TBytes& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) s += d[c >> 4], s += d[c & 15];
  return s;
}

// Lowercase and without leading zeros, the same form Trim gives the file's numbers. Zero stays
// "0".
std::string HexOf(const DSI& a) {
  IPtr<iDSIntegerConv> c;
  a->AsIntegerConv(c);
  std::string s = c->ToBase16();
  for (auto& ch : s) ch = static_cast<char>(std::tolower(ch));
  while (s.size() > 1 && s[0] == '0') s.erase(0, 1);
  return s;
}

std::string Trim(std::string s) {
  while (s.size() > 1 && s[0] == '0') s.erase(0, 1);
  return s;
}

DSI Num(const char* aDec) {
  DSI r;
  GetDSIPool()->FromBase10(aDec, r, true);
  return r;
}

bool GmpPrime(const DSI& a) {
  mpz_t v;
  mpz_init_set_str(v, HexOf(a).c_str(), 16);
  // GMP answers 2 for certainly prime, 1 for probably prime and 0 for composite, so both non-zero
  // answers count as prime.
  const bool r = mpz_probab_prime_p(v, 40) != 0;
  mpz_clear(v);
  return r;
}

// The sections whose hash is the one the strength selects.
const char* kSections[] = {"[mod = L=2048, N=224, SHA-224]", "[mod = L=3072, N=256, SHA-256]"};

// The whole line has to match, hash included: L=2048, N=224 paired with SHA-256 is not selected.
bool Selected(const tEntry& e) {
  return e.fMod == kSections[0] || e.fMod == kSections[1];
}

// Anything that is not L=2048 is taken as 3072, and anything that is not N=224 as 256, which holds
// just for the two lines Selected accepts.
void Sizes(const tEntry& e, Cardinal& L, Cardinal& N) {
  L = e.fMod.find("L=2048") != std::string::npos ? 2048 : 3072;
  N = e.fMod.find("N=224") != std::string::npos ? 224 : 256;
}

}  // namespace

TEST(FIPS186, ShaweTaylorDomainPrimesReproduceCAVP) {
  Initialize();
  int done = 0;
  std::map<std::string, int> perSection;
  for (const tEntry& e : Read("cavp/dss/186-3dsatestvectors/PQGGen.rsp")) {
    if (e.fSection.find("A.1.2.1") == std::string::npos || !Selected(e)) continue;
    // One per section keeps the run short (each takes seconds); VQ_FULL_CAVP=1 runs all.
    if (perSection[e.fMod]++ >= 1 && !std::getenv("VQ_FULL_CAVP")) continue;
    Cardinal L, N;
    Sizes(e, L, N);
    auto g = NewIntf<tNISTProvablePrimeGeneratorDSS>();
    g->SetQSize(N);
    g->SetSeed(Hex(e.fValues.at("firstseed")));
    DSI p;
    ASSERT_TRUE(g->DSIPrime(p, L, nullptr, false)) << e.fMod;
    EXPECT_EQ(HexOf(p), Trim(e.fValues.at("P"))) << e.fMod;
    EXPECT_EQ(HexOf(g->GetQ()), Trim(e.fValues.at("Q")));
    EXPECT_EQ(HexOf(g->GetSeed()), e.fValues.at("firstseed"));
    EXPECT_EQ(HexOf(g->GetQSeed()), e.fValues.at("qseed"));
    EXPECT_EQ(HexOf(g->GetPSeed()), e.fValues.at("pseed"));
    EXPECT_EQ(g->GetPrimeGenCounter(), std::stoul(e.fValues.at("pgen_counter")));
    EXPECT_EQ(g->GetQPrimeGenCounter(), std::stoul(e.fValues.at("qgen_counter")));
    // The test never sets a hash; the generator has to derive it from the sizes.
    EXPECT_EQ(g->GetHashAlgorithm(), N == 224 ? haSHA224 : haSHA256);
    ++done;
  }
  // By default a section adds at most one run, so reaching 2 means both size pairs were covered.
  // It also catches a file in which nothing matched.
  EXPECT_GE(done, 2);
}

TEST(FIPS186, LongFirstSeedsAreRefused) {
  Initialize();
  int refused = 0;
  for (const tEntry& e : Read("cavp/dss/186-3dsatestvectors/PQGVer.rsp")) {
    if (e.fSection.find("A.1.2.2") == std::string::npos || !Selected(e)) continue;
    Cardinal L, N;
    Sizes(e, L, N);
    const std::string& seed = e.fValues.at("firstseed");
    // A hex digit is 4 bits: for N=224, 56 digits still fit and are skipped here, while 58 digits
    // make 232 bits and must be refused.
    if (seed.size() * 4 <= N) continue;
    auto g = NewIntf<tNISTProvablePrimeGeneratorDSS>();
    g->SetQSize(N);
    g->SetSeed(Hex(seed));
    DSI p;
    EXPECT_FALSE(g->DSIPrime(p, L, nullptr, true)) << seed;
    ++refused;
  }
  EXPECT_GT(refused, 0);
}

TEST(FIPS186, SizesAndRefusals) {
  Cardinal L = 2048, N = 256, s = 0;
  EXPECT_TRUE(tNISTProvablePrimeGeneratorDSS::CheckBitSizes(L, N, s));
  EXPECT_EQ(L, 2048u);
  EXPECT_EQ(N, 256u);
  EXPECT_EQ(s, 112u);
  L = 1024, N = 160, s = 0;
  EXPECT_FALSE(tNISTProvablePrimeGeneratorDSS::CheckBitSizes(L, N, s));
  // Zero sizes ask for a choice from the strength. 120 is rounded up to 128, which gives 3072 and
  // 256, and all three arguments are written back.
  L = 0, N = 0, s = 120;
  EXPECT_TRUE(tNISTProvablePrimeGeneratorDSS::CheckBitSizes(L, N, s));
  EXPECT_EQ(L, 3072u);
  EXPECT_EQ(N, 256u);
  EXPECT_EQ(s, 128u);
  auto g = NewIntf<tNISTProvablePrimeGeneratorDSS>();
  try {
    g->SetQSize(160);
    FAIL();
  } catch (const eDSIRandom& e) {
    EXPECT_STREQ(e.what(), "Unsupported QSize");
  }
  g->SetQSize(0);
  EXPECT_EQ(g->GetQSize(), 224u);
  DSI p;
  g->SetSeed(Hex("01"));  // not N bits
  EXPECT_FALSE(g->DSIPrime(p, 2048, nullptr, true));
}

TEST(FIPS186, ShaweTaylorSmallLengths) {
  Initialize();
  tOwned<tHash> h(NewNISTHash(112));
  auto g = NewIntf<tNISTProvablePrimeGeneratorDSS>();
  auto* gen = static_cast<tNISTProvablePrimeGeneratorDSS*>(g.get());
  for (Cardinal len = 2; len <= 70; ++len) {
    // Every length starts again from the same seed, so a failure at one length does not depend on
    // the lengths before it.
    gen->fSeed.reset();
    GetDSIPool()->FromBase16("123456789ABCDEF0123456789ABCDEF0123456789ABCDEF01234567", gen->fSeed, true);
    gen->fSeed = gen->fSeed->ShlTo(64, true)->ShrTo(64, true);  // room to count up
    DSI c = gen->ShaweTaylorRandomPrime(len, 112, *h);
    ASSERT_TRUE(c) << len;
    // MSB is the bit length, so the top bit must be set: for length 2 just 2 and 3 qualify.
    EXPECT_EQ(c->MSB(), len);
    EXPECT_TRUE(GmpPrime(c)) << len;
  }
  // No prime has one bit, and the answer is then an empty pointer.
  EXPECT_FALSE(gen->ShaweTaylorRandomPrime(1, 112, *h));
}

TEST(FIPS186, ProbableRSAPrimes) {
  Initialize();
  auto g = NewIntf<tNISTProbablePrimeGeneratorRSASign>();
  DSI p;
  // FIPS 186-4 wants an odd exponent above 2^16: 3 is too small, 65536 is even, and 65537 is the
  // smallest that passes.
  g->SetE(Num("3"));
  EXPECT_FALSE(g->DSIPrime(p, 1024, nullptr, true));
  g->SetE(Num("65536"));
  EXPECT_FALSE(g->DSIPrime(p, 1024, nullptr, true));
  g->SetE(Num("65537"));
  EXPECT_FALSE(g->DSIPrime(p, 2048, nullptr, true));  // strength 0
  ASSERT_TRUE(g->DSIPrime(p, 1024, nullptr, false));
  EXPECT_EQ(p->MSB(), 1024u);
  EXPECT_TRUE(GmpPrime(p));
  // 65537 is prime, so a non-zero remainder means it shares no factor with p-1 and has an inverse
  // modulo p-1.
  EXPECT_NE(p->AddInt32To(-1, true)->ModUInt32To(65537), 0u);
  DSI lower;
  GetDSIPool()->Sqrt2Pow2(1023, lower, true);
  // Two factors above sqrt(2)*2^1023 have a product above 2^2047, so the modulus gets its full
  // 2048 bits.
  EXPECT_GT(p->CmpOffset(lower, 0), 0);
  // The second prime keeps its distance from the first.
  g->SetQ(p);
  DSI q;
  ASSERT_TRUE(g->DSIPrime(q, 1024, nullptr, true));
  EXPECT_TRUE(GmpPrime(q));
  // More than 924 bits means the primes differ by at least 2^924; which one is larger does not
  // matter.
  EXPECT_GT(q->SubTo(p, true)->MSB(), 1024u - 100);
  // The openssl command line confirms them.
  for (const DSI& v : {p, q}) {
    IPtr<iDSIntegerConv> conv;
    v->AsIntegerConv(conv);
    const std::string cmd = "openssl prime " + std::string(conv->ToBase10()) + " 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    char buf[2048] = {};
    // Without an openssl command there is no output to read, and this extra check is skipped.
    if (pipe && fgets(buf, sizeof buf, pipe.get())) {
      EXPECT_NE(std::string(buf).find("is prime"), std::string::npos) << buf;
    }
  }
  auto kt = NewIntf<tNISTProbablePrimeGeneratorRSAKeyTrans>();
  kt->SetE(Num("65537"));
  ASSERT_TRUE(kt->DSIPrime(p, 512, nullptr, true));
  EXPECT_TRUE(GmpPrime(p));
  // Abandoned within one candidate.
  int polls = 0;
  g->SetQ(DSI());
  g->DSIPrime(p, 1536, [&] { return ++polls >= 1; }, true);
  // The callback asks to stop on its first call, so a second call would mean the search went on.
  // DSIPrime's result is left unchecked.
  EXPECT_LE(polls, 1);
}

#ifdef VQ_C10_MODEL
// The provable RSA prime against an independent model of the construction; the same seed
// gives the same prime twice.
TEST(FIPS186, ProvableRSAPrimesFollowTheModel) {
  Initialize();
  // 56 digits are 224 bits, exactly twice the strength of 112 and so the longest seed accepted.
  const char* seeds[] = {"00112233445566778899aabbccddeeff00112233445566778899aabb",
                         "f0e1d2c3b4a5968778695a4b3c2d1e0ff0e1d2c3b4a5968778695a4b"};
  for (const char* seed : seeds) {
    auto g = NewIntf<tNISTProvablePrimeGeneratorRSA>();
    g->SetE(Num("65537"));
    g->SetSeed(Hex(seed));
    DSI p;
    ASSERT_TRUE(g->DSIPrime(p, 1024, nullptr, true));
    EXPECT_TRUE(GmpPrime(p));
    EXPECT_EQ(p->MSB(), 1024u);
    const std::string cmd = std::string("python3 ") + VQ_C10_MODEL + " " + seed + " 1024 65537 sha224";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    char buf[1024] = {};
    ASSERT_TRUE(fgets(buf, sizeof buf, pipe.get()));
    // The model prints the prime in hex, a space and the counter. The prime is compared as it
    // stands, so it has to be lowercase without leading zeros.
    std::string want(buf), wantP = want.substr(0, want.find(' '));
    const unsigned wantCounter = static_cast<unsigned>(std::stoul(want.substr(want.find(' ') + 1)));
    EXPECT_EQ(HexOf(p), wantP) << seed;
    EXPECT_EQ(g->GetPrimeGenCounter(), wantCounter) << seed;
    // A new object shows that the result depends on the exponent and seed, not on state left by
    // the first run.
    auto again = NewIntf<tNISTProvablePrimeGeneratorRSA>();
    again->SetE(Num("65537"));
    again->SetSeed(Hex(seed));
    DSI p2;
    ASSERT_TRUE(again->DSIPrime(p2, 1024, nullptr, true));
    EXPECT_EQ(HexOf(p2), HexOf(p));
  }
  // Refusals: strength 0, a bad exponent, a seed longer than twice the strength.
  auto g = NewIntf<tNISTProvablePrimeGeneratorRSA>();
  DSI p;
  g->SetE(Num("65537"));
  EXPECT_FALSE(g->DSIPrime(p, 2048, nullptr, true));
  // 58 digits are 232 bits, one byte over the limit of 224.
  g->SetSeed(Hex(std::string(58, 'f')));
  EXPECT_FALSE(g->DSIPrime(p, 1024, nullptr, true));
  g->SetE(Num("3"));
  // A seed that worked above is put back, so the exponent is what causes this refusal.
  g->SetSeed(Hex(seeds[0]));
  EXPECT_FALSE(g->DSIPrime(p, 1024, nullptr, true));
}
#endif
