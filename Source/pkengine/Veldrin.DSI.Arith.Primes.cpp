// Primality tests (trial division, Miller-Rabin with fixed and random bases, Lucas) and
// the standard and sub-group prime generators.
#include <mutex>
#include <vector>

#include "Veldrin.DSI.Arith.Internal.h"
#include "vqSmallPrimes.h"

namespace vq {

using namespace dsi;

namespace {

DSI Small(Integer aValue) { return IntToDSInt(GetDSIPool(), aValue, true); }

// The table primes grouped into products below 2^64: one long division per group, then
// one word remainder per prime.
struct tPrimeGroup {
  // Kept below 2^64 so that it fits the one-unit divisor of ModUnit.
  uint64_t fProduct;
  // Index of the group's first prime in Primes and the number of consecutive entries it covers.
  uint32_t fFirst, fCount;
};
std::vector<tPrimeGroup> gGroups;
std::once_flag gGroupsOnce;

// Built on first use under the once flag and only read afterwards. Each group takes consecutive
// primes greedily until one more would push the product past 64 bits; since a group starts at
// product 1, it takes at least one prime and the outer loop advances.
const std::vector<tPrimeGroup>& Groups() {
  std::call_once(gGroupsOnce, [] {
    for (uint32_t i = 0; i < SPrimeCount;) {
      tPrimeGroup g{1, i, 0};
      while (i < SPrimeCount && static_cast<unsigned __int128>(g.fProduct) * Primes[i] < (static_cast<unsigned __int128>(1) << 64)) {
        g.fProduct *= Primes[i++];
        ++g.fCount;
      }
      gGroups.push_back(g);
    }
  });
  return gGroups;
}

// Long division from the top unit down, keeping only the remainder. d must not be zero; with n ==
// 0 the result is 0.
inline uint64_t ModUnit(const tUnit* u, size_t n, uint64_t d) noexcept {
  uint64_t r = 0;
  for (size_t i = n; i-- > 0;) {
#if defined(__x86_64__)
    uint64_t q;
    // The running remainder is the high half of the dividend and stays below d, so the quotient
    // fits 64 bits; a high half of d or more would raise a divide error.
    __asm__("divq %4" : "=a"(q), "=d"(r) : "a"(u[i]), "d"(r), "rm"(d));
    (void)q;
#else
    r = static_cast<uint64_t>(((static_cast<unsigned __int128>(r) << 64) | u[i]) % d);
#endif
  }
  return r;
}

// Whether none of the first aCount table primes divides x (a prime equal to x divides it).
bool NoSmallFactor(tDSInteger* x, uint32_t aCount) {
  // The magnitude alone is tested, without the sign. Zero has no significant units, so its
  // remainder is 0 and the first prime tried already divides it.
  const size_t n = limbs::SigUnitsVartime(U(x), Units(x));
  for (const tPrimeGroup& g : Groups()) {
    if (g.fFirst >= aCount) break;
    const uint64_t r = ModUnit(U(x), n, g.fProduct);
    // aCount may end inside a group. The group's remainder still decides each prime in it, because
    // the prime divides the product: 1001 mod (3 * 5 * 7) = 56, and 56 % 7 == 0 shows that 7
    // divides 1001.
    const uint32_t last = std::min(g.fFirst + g.fCount, aCount);
    for (uint32_t i = g.fFirst; i < last; ++i)
      if (r % Primes[i] == 0) return false;
  }
  return true;
}

// Primality of a value below 2^32 by trial division.
bool SmallIsPrime(uint32_t v) {
  if (v < 2) return false;
  if (v % 2 == 0) return v == 2;
  // Stops once the square of the prime passes v, so 97 is settled on reaching 11 (121 > 97). This
  // relies on an ascending table that reaches the square root of v; the 64-bit product keeps the
  // square from wrapping.
  for (uint32_t i = 0; i < SPrimeCount && uint64_t{Primes[i]} * Primes[i] <= v; ++i)
    if (v % Primes[i] == 0) return false;
  return true;
}

// The value when it is below 2^32 and non-negative, else -1.
int64_t SmallValue(tDSInteger* x) {
  // MSBOf comes first because it also resets the sign of a zero magnitude, so a zero that still
  // carries a sign yields 0 and not -1.
  if (MSBOf(x) > 32 || x->Sign() < 0) return -1;
  return L(x)[0];
}

// Miller-Rabin: n - 1 = d 2^s; base a given by its start value a^d mod n.
bool MRRound(const DSI& aX, const DSI& n, const DSI& nm1, unsigned s) {
  DSI x = aX;
  // A start value of 1 or n - 1 passes at once. For n = 13, d = 3 and s = 2, base 2 starts at 8
  // and its square 64 mod 13 = 12 = n - 1 passes in the loop.
  if (x->IsOne() || x->CmpOffset(nm1, 0) == 0) return true;
  if (s < 2) return false;
  for (unsigned i = 1; i < s; ++i) {
    x = x->SqrModTo(n, true);
    // Reaching 1 without meeting n - 1 first exposes a square root of 1 other than 1 and n - 1,
    // which a prime does not have. For n = 561, base 2 runs 263, 166, 67, 1 and is rejected here.
    if (x->IsOne()) return false;
    if (x->CmpOffset(nm1, 0) == 0) return true;
  }
  return false;
}

// The s of n - 1 = d 2^s; a zero value gives 0.
unsigned TrailingZeros(tDSInteger* r) noexcept {
  const tUnit* u = U(r);
  for (size_t i = 0; i < Units(r); ++i)
    if (u[i]) return static_cast<unsigned>(64 * i + __builtin_ctzll(u[i]));
  return 0;
}

enum class tMRBases { Fixed, Random };

// Base 2 is always the first round and counts towards aIterations; the remaining rounds take table
// primes or random bases.
bool MillerRabin(tDSInteger* self, Integer aIterations, tMRBases aBases) {
  const int64_t small = SmallValue(self);
  // SmallValue has already run MSBOf, so a zero has sign 0 by now and is rejected here.
  if (self->Sign() <= 0 || small == 1) return false;
  if (small == 2 || small == 3) return true;
  if ((L(self)[0] & 1) == 0) return false;
  // With no rounds requested, an odd value above 3 passes untested.
  if (aIterations <= 0) return true;
  // Values a fixed base could equal are decided exactly.
  if (small >= 0 && small <= 65521 && aBases == tMRBases::Fixed) return SmallIsPrime(static_cast<uint32_t>(small));
  // A local working copy; the values derived from it below are local too.
  DSI n = CopyOf(self, true);
  DSI nm1 = n->AddInt32To(-1, true);
  const unsigned s = TrailingZeros(Rec(nm1));
  DSI d = nm1->ShrTo(s, true);
  // The receiver is the exponent: this is 2^d mod n.
  if (!MRRound(d->Pow2ModTo(n, true), n, nm1, s)) return false;
  IPtr<iDSIRandomEx> rnd;
  DSI two = Small(2);
  for (Integer i = 1; i < aIterations; ++i) {
    DSI x;
    if (aBases == tMRBases::Fixed) {
      // When the table runs out, the rounds done so far decide.
      if (static_cast<uint32_t>(i - 1) >= SPrimeCount) break;
      x = d->PowBModTo(Primes[i - 1], n, true);
    } else {
      if (small == 5) return true;  // the only base in [2, n - 1) is 2, already tried
      // Fetched only when a random base is needed, so the fixed test works without a random
      // source.
      if (!rnd) rnd = GetDSIRandom();
      DSI a;
      // Draws as many bits as n has and rejects until 2 <= a < n - 1, which keeps the accepted
      // bases uniform.
      do rnd->DSIRawRandom(a, n->MSB(), true);
      while (a->CmpOffset(two, 0) < 0 || a->CmpOffset(nm1, 0) >= 0);
      x = a->ExpModTo(d, n, true);
    }
    if (!MRRound(x, n, nm1, s)) return false;
  }
  return true;
}

// v / 2 modulo an odd n, for v in [0, n). An odd v first gets n added to become even: v = 3, n = 7
// gives 10 / 2 = 5, and 2 * 5 = 3 mod 7. The result stays below n.
DSI Half(const DSI& v, const DSI& n) {
  DSI t = v->IsOdd() ? v->AddTo(n, true) : v;
  return t->ShrTo(1, true);
}

}  // namespace

namespace dsi {
// Exact for values below 2^32, else trial division by the first aCount primes.
bool PassesTrialDivision(tDSInteger* x, uint32_t aCount) {
  // Small values need the exact path because NoSmallFactor rejects a table prime as a multiple of
  // itself.
  const int64_t small = SmallValue(x);
  if (small >= 0) return SmallIsPrime(static_cast<uint32_t>(small));
  return NoSmallFactor(x, std::min(aCount, SPrimeCount));
}
}  // namespace dsi

// -1 tries the whole table, -2 does the same and then tests x >> 1, which is (x - 1) / 2 for odd
// x; anything lower fails. A table prime within the count fails too, as it divides itself.
bool tDSIHeader::TrialDiv(Integer aCount) {
  if (aCount < -2) return false;
  const uint32_t count = aCount < 0 ? SPrimeCount : std::min<uint32_t>(static_cast<uint32_t>(aCount), SPrimeCount);
  if (!NoSmallFactor(fSelf, count)) return false;
  if (aCount == -2) return NoSmallFactor(Rec(ShrTo(1, true)), count);
  return true;
}

bool tDSIHeader::FastMillerRabinTest(Integer aIterations) {
  return MillerRabin(fSelf, aIterations, tMRBases::Fixed);
}

bool tDSIHeader::MillerRabinTest(Integer aIterations) {
  return MillerRabin(fSelf, aIterations, tMRBases::Random);
}

// With (D / n) = -1 and P = 1, a prime n divides the Lucas number U(n + 1); the loop computes that
// number modulo n.
bool tDSIHeader::LucasTest() {
  DSI n = CopyOf(fSelf, true);
  if (n->GetSign() <= 0 || !n->IsOdd() || n->IsOne()) return false;
  // A square has no D with Jacobi symbol -1, so the search below would not end.
  if (n->IsPerfectSquare()) return false;
  // Selfridge: D = 5, -7, 9, -11, ... with Jacobi (D / n) = -1.
  Integer D = 5;
  for (;;) {
    const Integer j = Small(D)->JacobiSymbol(n);
    if (j == -1) break;
    // A zero symbol means D and n share a factor. It proves n composite unless |D| is n itself: n
    // = 15 fails at D = 5, while n = 5 moves on to D = -7.
    if (j == 0 && n->CmpOffset(Small(D < 0 ? -D : D), 0) != 0) return false;
    D = D > 0 ? -(D + 2) : -D + 2;
  }
  DSI dd = Small(D)->ModTo(n, true);
  DSI k = n->AddInt32To(1, true);
  DSI u = Small(1), v = Small(1);
  // U(1) = V(1) = 1 stand for the top bit of n + 1, so the loop starts one bit lower. For n = 7, D
  // = 5, k = 8 the pairs (U, V) run (1, 1), (1, 3), (3, 0), and then U = 0: passed.
  for (Cardinal i = k->MSB() - 1; i-- > 0;) {
    DSI u2 = u->MulModTo(v, n, true);
    // Doubles the index: U(2m) = U V and V(2m) = (V^2 + D U^2) / 2.
    DSI v2 = Half(v->SqrTo(true)->AddTo(dd->MulTo(u->SqrTo(true), true), true)->ModTo(n, true), n);
    if ((k->GetData(i / 32) >> (i % 32)) & 1) {
      // A set bit raises the index by one: U' = (U + V) / 2 and V' = (D U + V) / 2. Both must read
      // the old pair, hence u2 and v2.
      u = Half(u2->AddTo(v2, true)->ModTo(n, true), n);
      v = Half(dd->MulTo(u2, true)->AddTo(v2, true)->ModTo(n, true), n);
    } else {
      u = u2;
      v = v2;
    }
  }
  return u->IsZero();
}

bool ValidatePrime(const DSI& aN) {
  tDSInteger* n = Rec(aN);
  const int64_t small = SmallValue(n);
  if (small >= 0) return SmallIsPrime(static_cast<uint32_t>(small));
  if (n->Sign() <= 0 || !NoSmallFactor(n, SPrimeCount)) return false;
  // The cheap table pass has gone first; then come base 2 with 63 random bases and the Lucas test,
  // and both must pass.
  return aN->MillerRabinTest(64) && aN->LucasTest();
}

// ---------------------------------------------------------------------------------------
// Generators

Integer tAbstractPrimeGenerator::GetMillerRabinIterations(Cardinal aBitSize) {
  // Longer random candidates need fewer rounds, since a composite among them passes a round less
  // often. The limits are inclusive: 512 bits get 16 rounds, 513 get 8.
  if (aBitSize == 0) return 2;
  if (aBitSize <= 163) return 34;
  if (aBitSize <= 256) return 32;
  if (aBitSize <= 512) return 16;
  if (aBitSize <= 768) return 8;
  if (aBitSize <= 1024) return 6;
  if (aBitSize <= 1536) return 4;
  if (aBitSize <= 2048) return 3;
  return 2;
}

bool tAbstractPrimeGenerator::DoGetTerminate(const tGetTerminate& aTerminate) {
  return aTerminate ? aTerminate() : false;
}

// Draws fresh candidates until one passes. aPrime is written only on success and is global
// whatever aLocal says; with fPUBound set, the range replaces aBitSize.
bool tStandardPrimeGenerator::DSIPrime(DSI& aPrime, Cardinal aBitSize, const tGetTerminate& aTerminate,
                                       [[maybe_unused]] bool aLocal) {
  const Integer iterations = GetMillerRabinIterations(aBitSize);
  uint32_t count = 2048;
  if (aBitSize > 1024) {
    // Longer candidates justify more trial divisions, as each Miller-Rabin round costs more: 2048
    // bits give w = 64 and 8192 primes, capped at the table size.
    const uint64_t w = aBitSize / 32;
    count = static_cast<uint32_t>(std::min<uint64_t>(2 * w * w, SPrimeCount));
  }
  auto rnd = GetDSIRandom();
  for (;;) {
    DSI c;
    if (fPUBound) rnd->DSIRandomBound(c, fPMin, fPUBound, false);
    else rnd->DSIRandom(c, aBitSize, false);
    c->SetData(0, c->GetData(0) | 1);
    // A zero draw became 1 when bit 0 was set, so its sign 0 no longer matches the magnitude.
    if (c->GetSign() == 0) c->SetSign(1);
    // Setting bit 0 may have left the range.
    bool ok = !fPUBound || c->CmpOffset(fPUBound, 0) < 0;
    ok = ok && PassesTrialDivision(Rec(c), count);
    if (ok && fF) {
      const uint32_t pm1 = c->GetData(0) & ~1u;
      // With bit 0 of fMod8 set, the candidate must equal fMod8 modulo 8: fMod8 = 3 demands that
      // bits 1 and 2 of c - 1 be 2, so c = 3 mod 8.
      if (fMod8 & 1) ok = (pm1 & 6) == (fMod8 & 6u);
      if (ok && fF->MSB() > 1) {
        DSI p1 = c->AddInt32To(-1, true);
        // Keeps only candidates whose c - 1 shares no factor with fF, so fF is invertible modulo c
        // - 1.
        ok = p1->IsZero() ? false : p1->GCDTo(fF, true)->IsOne();
      }
    }
    // Up to 32 bits the trial division has already given an exact answer.
    if (ok) ok = c->MSB() <= 32 ? true : c->MillerRabinTest(iterations);
    if (ok) {
      aPrime = c;
      return true;
    }
    if (DoGetTerminate(aTerminate)) return false;
  }
}

// Looks for p = 2 k F + 1, where F is a product of primes that contains q, so q divides p - 1. On
// success fq and fc are stored beside the result, and the next call on this object starts from
// that q.
bool tSubGroupPrimeGenerator::DSIPrime(DSI& aPrime, Cardinal aBitSize, const tGetTerminate& aTerminate,
                                       bool aLocal) {
  const Cardinal l = fl;
  const Integer iterations = GetMillerRabinIterations(aBitSize);
  const Cardinal L = fPUBound ? fPUBound->MSB() : aBitSize;
  if (uint64_t{4} * l > L) throw Exception("The sub group size must not exceed 2^(BitSize/4)");
  auto rnd = GetDSIRandom();
  auto prime = [&](Cardinal aBits, DSI& aOut) {
    auto g = NewIntf<tStandardPrimeGenerator>();
    return g->DSIPrime(aOut, aBits, aTerminate, true);
  };
  for (;;) {
    DSI q = fq;
    if (!q && !prime(l, q)) return false;
    if (DoGetTerminate(aTerminate)) return false;
    DSI F = q;
    if (uint64_t{3} * l < L) {
      DSI r;
      if (!prime(l, r)) return false;
      F = F->MulTo(r, false);
      // For L = 1024 and l = 160, d is 544, so s gets 480 bits and F about 800, leaving about 223
      // bits for k.
      const Cardinal d = L - 3 * l;
      if (d > l) {
        DSI s;
        if (!prime(std::min<Cardinal>(3 * l, d), s)) return false;
        F = F->MulTo(s, false);
      }
    }
    if (DoGetTerminate(aTerminate)) return false;
    // p = 2 k F + 1 within [lo, hi): the bounds apply to p itself (L bits by default).
    DSI lo = fPMin ? fPMin : Small(1)->ShlTo(static_cast<Integer>(L - 1), true);
    DSI hi = fPUBound ? fPUBound : Small(1)->ShlTo(static_cast<Integer>(L), true);
    DSI f2 = F->ShlTo(1, true);
    // Rounds (lo - 1) / 2F up, while kmax is exclusive. With 2F = 22 and p in [512, 1024), kmin =
    // 24 gives p = 529 and kmax = 47 makes 46 the last k, with p = 1013.
    DSI kmin = lo->AddInt32To(-1, true)->AddTo(f2, true)->AddInt32To(-1, true)->DivTo(f2, true);
    DSI kmax = hi->AddInt32To(-2, true)->DivTo(f2, true)->AddInt32To(1, true);
    // k = 0 would give p = 1.
    if (kmin->IsZero()) kmin->AddInt32Into(1);
    // No k fits these factors; start again with new ones.
    if (kmax->CmpOffset(kmin, 0) <= 0) continue;
    DSI q2 = q->SqrTo(true);
    for (int tries = 0; tries < 4096; ++tries) {
      DSI k;
      rnd->DSIRandomBound(k, kmin, kmax, true);
      DSI p = k->MulTo(f2, true)->AddInt32To(1, aLocal);
      // p is 1 modulo q, so a remainder of 1 modulo q^2 would mean that q divides p - 1 twice.
      // With q = 5, 101 mod 25 = 1 is refused and 31 mod 25 = 6 is accepted.
      if (PassesTrialDivision(Rec(p), 2048) && p->MillerRabinTest(iterations) &&
          p->ModTo(q2, true)->CmpOffset(Small(2), 0) >= 0) {
        fq = aLocal ? q : CopyOf(Rec(q), false);
        // As p = 1 mod q, the truncated quotient is exactly (p - 1) / q: 31 / 5 = 6.
        fc = p->DivTo(q, aLocal);
        aPrime = aLocal ? p : CopyOf(Rec(p), false);
        return true;
      }
      if (DoGetTerminate(aTerminate)) return false;
    }
  }
}

}  // namespace vq
