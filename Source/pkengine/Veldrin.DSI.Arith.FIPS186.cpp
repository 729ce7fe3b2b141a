// The FIPS 186-4 prime generators: Shawe-Taylor provable primes (C.6), the DSA domain
// primes (A.1.2.1.2) and the probable primes of RSA keys (B.3.3).
#include <memory>

#include "Veldrin.DSI.Arith.Internal.h"
#include "vqSecUtils.Hash.h"

namespace vq {

using namespace dsi;

namespace {

DSI Small(Integer aValue) { return IntToDSInt(GetDSIPool(), aValue, true); }
// 2^aBits is aBits + 1 bits long, so Pow2(L - 1) is the smallest number of exactly L bits.
DSI Pow2(Cardinal aBits) { return Small(1)->ShlTo(static_cast<Integer>(aBits), true); }
// Ceiling division of positive values.
DSI CeilDiv(const DSI& a, const DSI& b) { return a->AddTo(b, true)->AddInt32To(-1, true)->DivTo(b, true); }

using tOwnedHash = tOwned<tHash>;

// An absent seed gives an empty array, so the seed getters answer empty bytes before a seed is
// set.
TBytes SeedBytes(const DSI& aSeed, Cardinal aBytes) {
  if (!aSeed) return {};
  TBytes b(aBytes);
  IPtr<iDSIntegerConv> c;
  aSeed->AsIntegerConv(c);
  c->UToBase256(b.data(), static_cast<Integer>(aBytes));
  return b;
}

// An empty array clears the seed, which makes the generators draw their own.
DSI SeedFrom(const TBytes& aBytes) {
  if (aBytes.empty()) return {};
  DSI r;
  GetDSIPool()->UFromBase256(aBytes.data(), static_cast<Integer>(aBytes.size()), 0, r, true);
  // Room for the bits of the running seed: it is incremented in place.
  return CopyWords(Rec(r), 2 * ((uint64_t{8} * aBytes.size() + 64 + 63) / 64), true);
}

}  // namespace

// Takes the first table entry at or above the requested strength whose hash class is found; a
// missing class falls through to the next stronger one. Strength 112 asks for SHA-224 first, and
// anything above 256 throws. The caller owns the returned object.
tHash* NewNISTHash(Cardinal aStrength) {
  static const std::pair<Cardinal, tHashAlgorithm> kByStrength[] = {
      {80, haSHA1}, {112, haSHA224}, {128, haSHA256}, {192, haSHA384}, {256, haSHA512}};
  for (auto [strength, alg] : kByStrength) {
    if (aStrength > strength) continue;
    if (tHashClass c = FindHashClass(alg)) return CreateHash(c, false);
  }
  throw eDSIRandom("Unable to find suitable hash algorithm");
}

// ---------------------------------------------------------------------------------------
// Common helpers

void tAbstractNISTPrimeGenerator::HashSeed(tHash& aHash, DSI& aOut, Cardinal aSeedBytes, Cardinal aN) {
  // Concatenates aN + 1 digests of consecutive seed values into one big integer and leaves fSeed
  // advanced by aN + 1. That advance is part of the result: the next call must start from fresh
  // seed values, and repeating a run from the same seed requires the same sequence of calls.
  const Cardinal outBytes = static_cast<Cardinal>(aHash.DigestSize());
  TBytes all(size_t{outBytes} * (aN + 1));
  TBytes digest(outBytes);
  for (Cardinal i = 0; i <= aN; ++i) {
    // The bytes are taken again on each pass because fSeed is incremented at the end of the pass.
    // With aN = 1 and 32-byte digests, the digest of the seed lands in bytes 32 to 63 and that of
    // seed + 1 in bytes 0 to 31.
    TBytes seed = SeedBytes(fSeed, aSeedBytes);
    aHash.SetUp();
    aHash.HashData(seed.data(), seed.size());
    aHash.Done(digest.data());
    // Block i is the i-th least significant: big-endian, it goes (aN - i) blocks from the front.
    std::memcpy(all.data() + size_t{outBytes} * (aN - i), digest.data(), outBytes);
    fSeed->AddInt32Into(1);
  }
  aOut.reset();
  GetDSIPool()->UFromBase256(all.data(), static_cast<Integer>(all.size()), 0, aOut, true);
}

// Forces aX to exactly aN bits: the bits above are cut off and bit aN - 1 is set. For aN = 1024
// that is bit 31 of word 31. aN must be at least 1, or aN - 1 wraps.
void tAbstractNISTPrimeGenerator::MaskSetHighBit(const DSI& aX, Cardinal aN) {
  aX->MaskInto(aN);
  aX->SetData((aN - 1) / 32, aX->GetData((aN - 1) / 32) | (1u << ((aN - 1) % 32)));
  aX->SetSign(1);
}

// Builds a proven prime of exactly aLength bits by recursion: a prime c0 of about half the length
// is made first, then c = 2 t c0 + 1 is searched and proved through c0. An empty result means
// failure and must be checked by the caller. fSeed and fPrimeGenCounter carry the state between
// levels, so fSeed must be set beforehand.
DSI tAbstractNISTPrimeGenerator::ShaweTaylorRandomPrime(Cardinal aLength, Cardinal aHalfSeedBits, tHash& aHash) {
  if (aLength < 2) return {};
  // Whole bytes per half, then doubled: 112 gives 28 bytes, 128 gives 32.
  const Cardinal seedBytes = aHalfSeedBits / 8 * 2;
  if (aLength <= 32) {
    // The deepest level clears the counter, so after the call it holds the candidates tried over
    // the whole recursion.
    fPrimeGenCounter = 0;
    for (;;) {
      DSI h0, h1;
      HashSeed(aHash, h0, seedBytes, 0);
      HashSeed(aHash, h1, seedBytes, 0);
      DSI c = h0->MaskTo(aLength, true);
      // The mask is computed in 64 bits because aLength may be 32, where a 32-bit shift would be
      // undefined.
      c->SetData(0, c->GetData(0) ^ (h1->GetData(0) & static_cast<uint32_t>((uint64_t{1} << aLength) - 1)));
      MaskSetHighBit(c, aLength);
      // An even candidate is useless here; with the top bit also set, aLength = 2 can yield just
      // 3.
      c->SetData(0, c->GetData(0) | 1);
      ++fPrimeGenCounter;
      // Exact below 2^32: a table prime is a prime here, not its own divisor.
      if (PassesTrialDivision(Rec(c), ~0u)) return c;
      if (fPrimeGenCounter > 4 * aLength) return {};
    }
  }
  // One bit more than half, rounded up, makes c0 squared exceed c, which the primality proof below
  // rests on. A length of 224 descends through 113 and 58 to 30, where the direct search takes
  // over.
  DSI c0 = ShaweTaylorRandomPrime((aLength + 1) / 2 + 1, aHalfSeedBits, aHash);
  if (!c0) return {};
  const Cardinal outLen = 8 * static_cast<Cardinal>(aHash.DigestSize());
  // HashSeed makes iterations + 1 digests, enough to cover aLength. For 1024 bits and a 224-bit
  // digest this is 4, hence 5 digests or 1120 bits.
  const Cardinal iterations = (aLength + outLen - 1) / outLen - 1;
  // The counter already includes the work of the lower levels, so this level's limit is counted
  // from here.
  const Cardinal oldCounter = fPrimeGenCounter;
  DSI x;
  HashSeed(aHash, x, seedBytes, iterations);
  MaskSetHighBit(x, aLength);
  DSI c02 = c0->ShlTo(1, true);
  // Rounding up puts the first candidate, 2 t c0 + 1, above the random x. With x = 100 and c0 = 7,
  // t is 8 and c is 113.
  DSI t = CeilDiv(x, c02);
  for (;;) {
    DSI c = t->MulTo(c02, true)->AddInt32To(1, true);
    // Past the top of the range the search wraps to the smallest t whose candidate still has
    // aLength bits.
    if (c->MSB() > aLength) {
      t = CeilDiv(Pow2(aLength - 1), c02);
      c = t->MulTo(c02, true)->AddInt32To(1, true);
    }
    ++fPrimeGenCounter;
    DSI a;
    HashSeed(aHash, a, seedBytes, iterations);
    // Maps the hash to a base in [2, c - 2]: the remainder is at most c - 4 before 2 is added,
    // which excludes the trivial bases 0, 1 and c - 1.
    a = a->ModTo(c->AddInt32To(-3, true), true)->AddInt32To(2, true);
    DSI z = a->ExpModTo(t->ShlTo(1, true), c, true);
    DSI zm1 = z->AddInt32To(-1, true);
    // Pocklington's criterion: z = a^(2t), so z^c0 = a^(c-1) must be 1 while z - 1 shares no
    // factor with c. Since c0 is a prime above the square root of c, passing both proves c prime.
    // z = 1 proves nothing and is turned away before the GCD.
    if (!zm1->IsZero() && zm1->GCDTo(c, true)->IsOne() && z->ExpModTo(c0, c, true)->IsOne()) return c;
    t->AddInt32Into(1);
    if (fPrimeGenCounter >= 4 * aLength + oldCounter) return {};
  }
}

// ---------------------------------------------------------------------------------------
// DSA domain primes

bool tNISTProvablePrimeGeneratorDSS::CheckBitSizes(Cardinal& aL, Cardinal& aN, Cardinal& aStrength) {
  auto set = [&](Cardinal l, Cardinal n, Cardinal s) {
    aL = l, aN = n, aStrength = s;
    return true;
  };
  // Zero means "not specified" for a length, and the smallest pair meeting the strength is filled
  // in. With all three zero the result is 2048, 224, 112. The arguments are changed just when the
  // answer is true.
  if (aL == 0 && aN == 0) {
    if (aStrength <= 112) return set(2048, 224, 112);
    if (aStrength <= 128) return set(3072, 256, 128);
    return false;
  }
  if (aL == 0 && aN == 224 && aStrength <= 112) return set(2048, 224, 112);
  if (aL == 0 && aN == 256 && aStrength <= 128) return set(3072, 256, 128);
  if (aL == 2048 && (aN == 0 || aN == 224) && aStrength <= 112) return set(2048, 224, 112);
  if (aL == 2048 && aN == 256 && aStrength <= 128) return set(2048, 256, 112);
  if (aL == 3072 && (aN == 0 || aN == 256) && aStrength <= 128) return set(3072, 256, 128);
  return false;
}

void tNISTProvablePrimeGeneratorDSS::SetQSize(Cardinal aValue) {
  Cardinal l = 0, n = aValue, s = 0;
  if (!CheckBitSizes(l, n, s)) throw eDSIRandom("Unsupported QSize");
  // n may have been filled in: a value of 0 selects 224.
  fQSize = n;
}

TBytes tNISTProvablePrimeGeneratorDSS::GetSeed() { return SeedBytes(fSeed, fQSize / 8); }
TBytes tNISTProvablePrimeGeneratorDSS::GetQSeed() { return SeedBytes(fQSeed, fQSize / 8); }
TBytes tNISTProvablePrimeGeneratorDSS::GetPSeed() { return SeedBytes(fPSeed, fQSize / 8); }
void tNISTProvablePrimeGeneratorDSS::SetSeed(const TBytes& aValue) { fSeed = SeedFrom(aValue); }

bool tNISTProvablePrimeGeneratorDSS::DSIPrime(DSI& aPrime, Cardinal aBitSize, const tGetTerminate&, bool aLocal) {
  Cardinal L = aBitSize, N = fQSize, strength = 0;
  if (!CheckBitSizes(L, N, strength)) return false;
  // A supplied seed must have its top bit set, so that its length is exactly N bits.
  if (fSeed && fSeed->MSB() != N) return false;
  if (!fSeed && GetDSIRandom()->GetSecurityStrength() < strength) return false;
  for (;;) {
    fPrimeGenCounter = 0;
    if (!fSeed) {
      DSI s;
      // Redrawn until the top bit is set, which takes two draws on average.
      do GetDSIRandom()->DSIRawRandom(s, N, true);
      while (s->MSB() != N);
      // 64 spare bits let HashSeed increment the seed in place; for N = 256 this is 10 words, or
      // 320 bits.
      fSeed = CopyWords(Rec(s), 2 * ((uint64_t{N} + 64 + 63) / 64), true);
    }
    // A real copy, since HashSeed changes fSeed in place; on success it is put back so that
    // GetSeed answers the value this round started from.
    DSI firstSeed = CopyOf(Rec(fSeed), true);
    tOwnedHash hash(NewNISTHash(strength));
    fHashAlgorithm = hash->Algorithm();
    fQ = ShaweTaylorRandomPrime(N, N / 2, *hash);
    if (!fQ) {
      fSeed.reset();
      continue;
    }
    fQPrimeGenCounter = fPrimeGenCounter;
    fQSeed = CopyOf(Rec(fSeed), true);
    fPrimeGenCounter = 0;
    // p0 continues from the seed that the search for q left behind, so the order of the two calls
    // fixes the result.
    DSI p0 = ShaweTaylorRandomPrime((L + 1) / 2 + 1, N / 2, *hash);
    if (!p0) {
      fSeed.reset();
      continue;
    }
    const Cardinal oldCounter = fPrimeGenCounter;
    const Cardinal outLen = 8 * static_cast<Cardinal>(hash->DigestSize());
    const Cardinal iterations = (L + outLen - 1) / outLen - 1;
    DSI x;
    HashSeed(*hash, x, N / 8, iterations);
    MaskSetHighBit(x, L);
    // Stepping p by multiples of 2 q p0 keeps p - 1 divisible by q, as the DSA domain needs, and
    // by p0, as the proof needs.
    DSI qp0 = fQ->MulTo(p0, true)->ShlTo(1, true);  // 2 q p0
    DSI t = CeilDiv(x, qp0);
    for (;;) {
      DSI p = t->MulTo(qp0, true)->AddInt32To(1, true);
      if (p->MSB() > L) {
        t = CeilDiv(Pow2(L - 1), qp0);
        p = t->MulTo(qp0, true)->AddInt32To(1, true);
      }
      ++fPrimeGenCounter;
      DSI a;
      HashSeed(*hash, a, N / 8, iterations);
      a = a->ModTo(p->AddInt32To(-3, true), true)->AddInt32To(2, true);
      // The exponent 2 t q is (p - 1) / p0, so raising z to p0 below completes a^(p-1).
      DSI z = a->ExpModTo(t->MulTo(fQ, true)->ShlTo(1, true), p, true);
      DSI zm1 = z->AddInt32To(-1, true);
      if (!zm1->IsZero() && zm1->GCDTo(p, true)->IsOne() && z->ExpModTo(p0, p, true)->IsOne()) {
        fPSeed = CopyOf(Rec(fSeed), true);
        fSeed = firstSeed;
        aPrime = aLocal ? p : CopyOf(Rec(p), false);
        if (!aLocal) fQ = CopyOf(Rec(fQ), false);
        return true;
      }
      // Leaving here starts a new round with a new q; fSeed is kept and the round goes on from its
      // advanced value.
      if (fPrimeGenCounter > 4 * L + oldCounter) break;
      t->AddInt32Into(1);
    }
    fQSeed.reset();
    fPSeed.reset();
    fQ.reset();
  }
}

// ---------------------------------------------------------------------------------------
// Probable RSA primes

Integer tNISTProbablePrimeGeneratorRSASign::GetMillerRabinIterations(Cardinal aBitSize) {
  return aBitSize == 1024 ? 5 : aBitSize == 1536 ? 4 : 0;
}
Cardinal tNISTProbablePrimeGeneratorRSASign::GetSecurityStrength(Cardinal aBitSize) {
  // The strength is that of the modulus made from two such primes: 1024-bit primes give a 2048-bit
  // key at 112. DSIPrime refuses a length whose strength is 0.
  return aBitSize == 1024 ? 112 : aBitSize == 1536 ? 128 : 0;
}
Integer tNISTProbablePrimeGeneratorRSAKeyTrans::GetMillerRabinIterations(Cardinal aBitSize) {
  // Adds 512-bit primes and leaves the other lengths to the signature class.
  return aBitSize == 512 ? 7 : tNISTProbablePrimeGeneratorRSASign::GetMillerRabinIterations(aBitSize);
}
Cardinal tNISTProbablePrimeGeneratorRSAKeyTrans::GetSecurityStrength(Cardinal aBitSize) {
  return aBitSize == 512 ? 80 : tNISTProbablePrimeGeneratorRSASign::GetSecurityStrength(aBitSize);
}

bool tNISTProbablePrimeGeneratorRSASign::ExponentAcceptable() const {
  // Odd and between 17 and 256 bits: 65537 passes, 65535 with its 16 bits does not.
  return fE && fE->GetSign() > 0 && fE->MSB() > 16 && fE->MSB() <= 256 && fE->IsOdd();
}

bool tNISTProbablePrimeGeneratorRSASign::DSIPrime(DSI& aPrime, Cardinal aBitSize, const tGetTerminate& aTerminate,
                                                  bool aLocal) {
  aPrime.reset();
  const Cardinal strength = GetSecurityStrength(aBitSize);
  if (strength == 0 || !ExponentAcceptable() || (fQ && fQ->MSB() != aBitSize)) return false;
  tDSIRandom rnd(true);
  if (rnd.GetSecurityStrength() < strength) return false;
  DSI lower;
  GetDSIPool()->Sqrt2Pow2(aBitSize - 1, lower, true);
  const Integer iterations = GetMillerRabinIterations(aBitSize);
  DSI c;
  bool found = false;
  for (;;) {
    rnd.DSIRawRandom(c, aBitSize, true);
    c->SetData(0, c->GetData(0) | 1);
    c->SetSign(1);
    // Candidates must lie strictly above the lower bound; the others are drawn again without
    // reaching the termination check.
    if (c->CmpOffset(lower, 0) <= 0) continue;
    if (fQ) {
      DSI d = c->SubTo(fQ, true);
      // Setting the sign to 1 turns the difference into its magnitude, so the order of the two
      // primes does not matter. For 1024 bits, a difference of 924 bits or fewer is refused.
      d->SetSign(d->IsZero() ? 0 : 1);
      if (d->MSB() <= aBitSize - 100) continue;
    }
    DSI cm1 = c->AddInt32To(-1, true);
    // e must be coprime to c - 1, or it would have no inverse for the private exponent. The cheap
    // tests stand first so that most composites are dropped before Miller-Rabin and Lucas.
    if (cm1->GCDTo(fE, true)->IsOne() && PassesTrialDivision(Rec(c), 2048) && c->MillerRabinTest(iterations) &&
        c->LucasTest()) {
      found = true;
      break;
    }
    if (DoGetTerminate(aTerminate)) break;
  }
  aPrime = aLocal ? c : CopyOf(Rec(c), false);
  return found;
}

// ---------------------------------------------------------------------------------------
// Provable RSA primes: p = 2 (t - 1) p0 + 1 and z = a^(2 (t - 1)), the construction with
// p1 = p2 = y = 1.

TBytes tNISTProvablePrimeGeneratorRSA::GetSeed() { return SeedBytes(fSeed, fSeedBits / 8); }

void tNISTProvablePrimeGeneratorRSA::SetSeed(const TBytes& aValue) {
  fSeed = SeedFrom(aValue);
  // The byte length is kept apart from the value, because leading zero bytes do not show in the
  // integer.
  fSeedBits = static_cast<Cardinal>(8 * aValue.size());
}

bool tNISTProvablePrimeGeneratorRSA::DSIPrime(DSI& aPrime, Cardinal L, const tGetTerminate&, bool aLocal) {
  aPrime.reset();
  const Cardinal strength = GetSecurityStrength(L);
  const Cardinal s = 2 * strength;
  // With fQ set this is the second prime of a pair: it needs the seed as the first run left it,
  // and the same length.
  if (strength == 0 || !ExponentAcceptable() || (fQ && (!fSeed || fQ->MSB() != L))) return false;
  // The value must fit s bits, but the array must have been at least s bits long; leading zeros
  // are accepted.
  if (fSeed && (fSeed->MSB() > s || fSeedBits < s)) return false;
  if (!fSeed && GetDSIRandom()->GetSecurityStrength() < strength) return false;
  fPrimeGenCounter = 0;
  if (!fSeed) {
    DSI r;
    GetDSIRandom()->DSIRawRandom(r, s, true);
    fSeed = CopyWords(Rec(r), 2 * ((uint64_t{s} + 64 + 63) / 64), true);
    fSeedBits = s;
  }
  tOwnedHash hash(NewNISTHash(strength));
  DSI lower;
  GetDSIPool()->Sqrt2Pow2(L - 1, lower, true);
  const DSI span = Pow2(L)->SubTo(lower, true);
  const Cardinal outLen = 8 * static_cast<Cardinal>(hash->DigestSize());
  const Cardinal iterations = (L + outLen - 1) / outLen - 1;
  for (;;) {
    DSI p0 = ShaweTaylorRandomPrime(L / 2 + 1, strength, *hash);
    if (!p0) break;
    const Cardinal oldCounter = fPrimeGenCounter;
    DSI x;
    HashSeed(*hash, x, s / 8, iterations);
    // Folds the hash into [lower, 2^L).
    x = lower->AddTo(x->ModTo(span, true), true);
    DSI p02 = p0->ShlTo(1, true);
    // Here t is one larger than the multiplier of 2 p0, so p starts above x. With x = 100 and p0 =
    // 7, t is 9 and p = 8 * 14 + 1 = 113.
    DSI t = CeilDiv(x->AddTo(p02, true), p02);
    DSI found;
    for (;;) {
      DSI p = t->AddInt32To(-1, true)->MulTo(p02, true)->AddInt32To(1, true);
      if (p->MSB() > L) {
        t = CeilDiv(lower->AddTo(p02, true), p02);
        p = t->AddInt32To(-1, true)->MulTo(p02, true)->AddInt32To(1, true);
      }
      ++fPrimeGenCounter;
      // The coprimality with e is checked before the seed is used: a candidate failing it counts
      // towards the limit but does not advance the seed.
      if (p->AddInt32To(-1, true)->GCDTo(fE, true)->IsOne()) {
        DSI a;
        HashSeed(*hash, a, s / 8, iterations);
        a = a->ModTo(p->AddInt32To(-3, true), true)->AddInt32To(2, true);
        DSI z = a->ExpModTo(t->AddInt32To(-1, true)->ShlTo(1, true), p, true);
        DSI zm1 = z->AddInt32To(-1, true);
        if (!zm1->IsZero() && zm1->GCDTo(p, true)->IsOne() && z->ExpModTo(p0, p, true)->IsOne()) {
          found = p;
          break;
        }
      }
      if (fPrimeGenCounter >= 5 * L + oldCounter) break;
      t->AddInt32Into(1);
    }
    if (!found) break;
    if (fQ) {
      DSI d = found->SubTo(fQ, true);
      d->SetSign(d->IsZero() ? 0 : 1);
      if (d->MSB() <= L - 100) continue;  // too close to the other prime: on from the advanced seed
    }
    aPrime = aLocal ? found : CopyOf(Rec(found), false);
    // fSeed stays at its advanced value, from which the second prime of the pair is made.
    return true;
  }
  // After a failure the seed is dropped, so the next call draws a new one unless SetSeed supplies
  // it.
  fSeed.reset();
  fPrimeGenCounter = 0;
  return false;
}

}  // namespace vq
