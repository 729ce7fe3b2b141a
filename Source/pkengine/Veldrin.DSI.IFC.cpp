// RSA and Rabin-Williams keys and primitives.
#include "Veldrin.DSI.IFC.h"

#include "Veldrin.DSI.Arith.Internal.h"
#include "Veldrin.DSI.IFC.Internal.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ct.h"

namespace vq {

// Read once per operation in Raw to choose between FixedCRT and Garner. Both give the same result,
// so a relaxed load is enough: no other data is published through the flag.
std::atomic<bool> gFixedTime{true};

namespace {

IPtr<iDSIPool> Pool() { return GetDSIPool(); }

// aLocal picks the kind of pool storage. In this code, results kept in key fields are made with
// false and temporaries of one operation with true.
DSI Copy(const DSI& a, bool aLocal) {
  DSI r;
  if (aLocal) Pool()->NewLocalCopy(a, r); else Pool()->NewGlobalCopy(a, r);
  return r;
}

DSI Int(Integer v, bool aLocal) { return IntToDSInt(Pool(), v, aLocal); }

bool Present(const DSI& a) { return bool(a); }

Integer Cmp(const DSI& a, const DSI& b) { return a->CmpOffset(b, 0); }

// Lowest 32 bits, used for the tests modulo 8 and 16. Zero is answered apart, so that no word of a
// zero integer is asked for.
Cardinal Low32(const DSI& a) { return a->IsZero() ? 0 : a->GetData(0); }

void CheckRSAScheme(tIFScheme s) { VQ_ASSERT(s == ifRSA1 || s == ifRSA2, "Not a RSA key"); }

// x^e mod m for a secret e: the window scan covers the words of m (or all of e's storage
// when e does not fit them), never e's own length.
unsigned SecretExpBits(const DSI& e, const DSI& m) {
  // Rounds the modulus up to whole words: 1000 bits give (1000 + 31) / 32 = 32 words, so the scan
  // covers 1024 bits even if e is much shorter.
  const Cardinal words = (m->MSB() + 31) / 32;
  return dsi::FitsInto(dsi::Rec(e), words) ? 32 * words : 32 * dsi::Words(dsi::Rec(e));
}

DSI ExpSecret(const DSI& x, const DSI& e, const DSI& m, const std::shared_ptr<const std::vector<uint64_t>>& aR2) {
  return dsi::ExpModSecret(x, e, m, SecretExpBits(e, m), true, aR2.get());
}

// The CRT's two exponentiations, interleaved when their scans have the same length.
void ExpSecretPair(const DSI& x1, const DSI& e1, const DSI& m1, const std::shared_ptr<const std::vector<uint64_t>>& aR21,
                   const DSI& x2, const DSI& e2, const DSI& m2, const std::shared_ptr<const std::vector<uint64_t>>& aR22,
                   DSI& aOut1, DSI& aOut2) {
  const unsigned b1 = SecretExpBits(e1, m1), b2 = SecretExpBits(e2, m2);
  // The interleaved routine takes a single scan length for both halves. Unequal lengths, as with
  // primes of different word counts, go through two separate exponentiations with the same
  // results.
  if (b1 != b2) {
    aOut1 = ExpSecret(x1, e1, m1, aR21);
    aOut2 = ExpSecret(x2, e2, m2, aR22);
    return;
  }
  dsi::ExpModSecretPair({x1, e1, m1, aR21.get()}, {x2, e2, m2, aR22.get()}, b1, aOut1, aOut2);
}

// a + b in aWords words by one carry chain over every word (both below 2^(32 aWords)).
DSI AddSecret(const DSI& a, const DSI& b, Cardinal aWords) {
  DSI r;
  GetDSIPool()->NewLocal(aWords, r);
  const uint32_t* x = GetDSIntData(a);
  const uint32_t* y = GetDSIntData(b);
  uint32_t* z = GetDSIntData(r);
  // Each operand is read only up to its own size and counts as zero above it. The tests on i
  // depend on the sizes, not on the values.
  const Cardinal wx = std::min<Cardinal>(aWords, a->GetSize()), wy = std::min<Cardinal>(aWords, b->GetSize());
  uint64_t carry = 0;
  uint32_t any = 0;
  for (Cardinal i = 0; i < aWords; ++i) {
    // The 64-bit accumulator holds two words and a carry without overflow: 0xFFFFFFFF + 1 stores 0
    // and leaves 1 for the next word.
    carry += uint64_t(i < wx ? x[i] : 0) + (i < wy ? y[i] : 0);
    z[i] = uint32_t(carry);
    any |= z[i];
    carry >>= 32;
  }
  // Only whether the result is zero (x = 0 was given) becomes public.
  r->SetSign(CTDeclassify(CTIsZeroMask(any)) ? 0 : 1);
  return r;
}

// a = b over the longer one's storage, without a branch on the values.
bool EqualCT(const DSI& a, const DSI& b) {
  // Both values are written out at one common length, so differing storage sizes of equal numbers
  // don't matter. The extra 8 bytes keep the buffers non-empty.
  const size_t len = 4 * size_t(std::max(a->GetSize(), b->GetSize())) + 8;
  std::vector<uint8_t, tWipingAllocator<uint8_t>> x(len), y(len);
  IPtr<iDSIntegerConv> c;
  a->AsIntegerConv(c);
  c->UToBase256(x.data(), Integer(len));
  b->AsIntegerConv(c);
  c->UToBase256(y.data(), Integer(len));
  uint32_t diff = 0;
  // Collects the differences of all bytes and doesn't stop at the first one, so the running time
  // doesn't tell where the values differ.
  for (size_t i = 0; i < len; ++i) diff |= uint32_t(x[i] ^ y[i]);
  return CTDeclassify(CTIsZeroMask(diff) & 1u) != 0;
}

// A random r in [1, N) with gcd(r, N) = 1.
DSI BlindingFactor(const DSI& aN) {
  IPtr<iDSIRandomEx> rnd = GetDSIRandom();
  const DSI one = Int(1, true);
  for (;;) {
    DSI r;
    rnd->DSIRandomBound(r, one, aN, true);
    // NextBlinding needs r^-1 mod N, which exists only when r shares no factor with N; any other
    // draw is thrown away and repeated.
    if (r->GCDTo(aN, true)->IsOne()) return r;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Montgomery constants

std::shared_ptr<const std::vector<uint64_t>> tIFKey::MontConstant(int aSlot, const DSI& aM) {
  // Slot 0 holds the constant for N, slot 1 for P and slot 2 for Q. The caller gets shared
  // ownership, so a vector still in use survives when another thread replaces the slot for a new
  // modulus.
  std::lock_guard g(fMontLock);
  DSI& m = fMontModulus[aSlot];
  if (!m || Cmp(m, aM) != 0) {
    fMontR2[aSlot] = dsi::MontR2(aM);
    m = Copy(aM, false);  // a copy: a later change of the key's integer is seen as a new modulus
  }
  return fMontR2[aSlot];
}

// Computes x^E mod N with the cached constant of slot 0. It doesn't check its input: the range
// checks are up to callers such as IFEP_RSA and the IFVP functions.
DSI tIFKey::PublicOp(const DSI& x, bool aLocal) {
  const DSI n = GetN(), e = GetE();
  const auto r2 = MontConstant(0, n);
  return dsi::ExpModWith(x, e, n, r2.get(), aLocal);
}

// ---------------------------------------------------------------------------------------
// Public key

tIFPublicKey::tIFPublicKey(const IPtr<iIFPublicKey>& aSource) {
  if (!aSource) return;
  // N and E are copied, so the new key doesn't share these integers with its source.
  if (DSI n = aSource->GetN()) fN = Copy(n, false);
  if (DSI e = aSource->GetE()) fE = Copy(e, false);
  if (auto s = Supports<iSignPublicKeyIF>(aSource)) {
    fSignEncoding = s->GetSignEncoding();
    fDigestAlg = s->GetSignatureDigestAlg();
    fMGFHashAlg = s->GetMGFHashAlg();
    // The encryption encoding is derived from the signature encoding, not asked from the source;
    // anything but the two listed encodings ends as eeNotSupported. SetAttributes on the private
    // key does ask for it.
    fEncryptEncoding = fSignEncoding == seEMSA3 ? eeEME_PKCS1_v1_5
                       : fSignEncoding == seEMSA4 ? eeEME1 : eeNotSupported;
  }
}

DSI tIFPublicKey::IFEP_RSA(const DSI& aI, bool aFlag) {
  CheckRSAScheme(fScheme);
  VQ_ASSERT(aI && fN && fE && aI->GetSign() > 0 && Cmp(aI, fN) < 0, "Assertion failure");
  return PublicOp(aI, aFlag);
}

// The public key has nothing to check itself against, so the test is turned round and run by the
// private key. A null private key gives false.
bool tIFPublicKey::Validate(const IPtr<iIFPrivateKey>& aPriv) {
  return aPriv && aPriv->Validate(IPtr<iIFPublicKey>(this));
}

// ---------------------------------------------------------------------------------------
// Private key

tIFPrivateKey::tIFPrivateKey(const IPtr<iIFPrivateKey>& aSource) {
  if (!aSource) return;
  fReprType = aSource->GetReprType();
  fD = aSource->GetD();
  fP = aSource->GetP();
  fQ = aSource->GetQ();
  fD1 = aSource->GetD1();
  fD2 = aSource->GetD2();
  fC = aSource->GetC();
  if (DSI n = aSource->GetN()) fN = Copy(n, false);
  if (DSI e = aSource->GetE()) fE = Copy(e, false);
  // The external key object is fetched only when the source works through one; for the other
  // representations fExtKey keeps its initial value.
  if (fReprType == kIFReprExternal) fExtKey = aSource->GetExtKey();
  if (auto s = Supports<iSignPrivateKeyIF>(aSource)) {
    fSignEncoding = s->GetSignEncoding();
    fDigestAlg = s->GetSignatureDigestAlg();
    fMGFHashAlg = s->GetMGFHashAlg();
    fEncryptEncoding = fSignEncoding == seEMSA3 ? eeEME_PKCS1_v1_5
                       : fSignEncoding == seEMSA4 ? eeEME1 : eeNotSupported;
  }
}

void tIFPrivateKey::SetP(const DSI& aValue) {
  fP = aValue;
  // FixedCRT relies on this flag to skip a reduction, so it is renewed whenever either prime is
  // set and both are there.
  if (fP && fQ) fPGreater = Cmp(fP, fQ) > 0;
}
void tIFPrivateKey::SetQ(const DSI& aValue) {
  fQ = aValue;
  if (fP && fQ) fPGreater = Cmp(fP, fQ) > 0;
}

// nil keeps the representation: a cleared external key must not turn the key into one.
void tIFPrivateKey::SetExtKey(tExternalIFPrivateKey* aValue) {
  fExtKey = aValue;
  if (aValue) fReprType = kIFReprExternal;
}

// Drops the components and the values derived from them. fE, the representation and the blinding
// pair stay: IFRSAKeys resets fE itself, and NextBlinding compares its stored modulus before
// reusing the pair.
void tIFPrivateKey::Clear() {
  std::lock_guard g(fCache);
  fData = nullptr;
  fP = fQ = fN = fL = fD = fD1 = fD2 = fC = nullptr;
  fPGreater = false;
}

// The getters from here on fill their field at first use under fCache and return null while the
// components they need are missing. The stored value is then reused until the field is reset.
DSI tIFPrivateKey::GetN() {
  std::lock_guard g(fCache);
  if (!fN && fP && fQ) fN = fP->MulTo(fQ, false);
  return fN;
}

DSI tIFPrivateKey::GetL() {
  std::lock_guard g(fCache);
  // L is the least common multiple of P-1 and Q-1: P = 11 and Q = 7 give lcm(10, 6) = 30.
  if (!fL && fP && fQ) fL = fP->AddInt32To(-1, true)->LCMTo(fQ->AddInt32To(-1, true), false);
  return fL;
}

DSI tIFPrivateKey::GetC() {
  std::lock_guard g(fCache);
  // The inverse of Q modulo P, not the other way round; Garner and FixedCRT both build on this
  // order. For P = 11 and Q = 7 it is 8, as 7 * 8 = 56 = 1 (mod 11).
  if (!fC && fP && fQ) fC = fQ->InvModTo(fP, false);
  return fC;
}

DSI tIFPrivateKey::GetD1() {
  std::lock_guard g(fCache);
  if (!fD1 && fD && fP) fD1 = fD->ModTo(fP->AddInt32To(-1, true), false);
  return fD1;
}

DSI tIFPrivateKey::GetD2() {
  std::lock_guard g(fCache);
  if (!fD2 && fD && fQ) fD2 = fD->ModTo(fQ->AddInt32To(-1, true), false);
  return fD2;
}

// D from D1 and D2: with g = gcd(P-1, Q-1), D = D1 + (P-1)k where
// k = ((D2 - D1)/g) * ((P-1)/g)^-1 mod (Q-1)/g; then D < L and D = D1 (mod P-1),
// D = D2 (mod Q-1) (D1 = D2 mod g holds for every consistent key).
DSI tIFPrivateKey::GetD() {
  // GetE calls this with fCache already held, so the lock has to be one that the same thread can
  // take again.
  std::lock_guard g(fCache);
  if (fD || fReprType != 1 || !fP || !fQ || !fD1 || !fD2) return fD;
  const DSI p1 = fP->AddInt32To(-1, true);
  const DSI q1 = fQ->AddInt32To(-1, true);
  const DSI gg = p1->GCDTo(q1, true);
  const DSI qg = q1->DivTo(gg, true);
  const DSI diff = fD2->SubTo(fD1, true);
  // D1 and D2 that differ modulo g belong to no common D. The field stays null and the caller sees
  // a missing D, not a wrong one.
  if (!diff->ModTo(gg, true)->IsZero()) return fD;  // inconsistent components
  DSI k = diff->DivTo(gg, true)->ModTo(qg, true);
  // The difference D2 - D1 may be negative, and k must lie in [0, (Q-1)/g) to keep D below L. With
  // P = 11, Q = 7, D1 = 3, D2 = 1: g = 2, -2 / 2 = -1 becomes 2 (mod 3), times 5^-1 = 2 gives k =
  // 1 and D = 3 + 10 = 13.
  if (k->GetSign() < 0) k = k->AddTo(qg, true);
  k = k->MulModTo(p1->DivTo(gg, true)->InvModTo(qg, true), qg, true);
  fD = fD1->AddTo(p1->MulTo(k, true), false);
  return fD;
}

DSI tIFPrivateKey::GetE() {
  std::lock_guard g(fCache);
  // Only representation 1 recovers a missing E, as D^-1 mod L. The others return null, and
  // IFPrivateKeyOperation then runs without blinding and without the result check.
  if (fE || fReprType != 1) return fE;
  DSI d = GetD();
  DSI l = GetL();
  if (d && l) fE = d->InvModTo(l, false);
  return fE;
}

// Joins m1 = x^D1 mod P and m2 = x^D2 mod Q as m2 + Q * ((m1 - m2) * C mod P), which is below N.
// With P = 11, Q = 7, D1 = 3, D2 = 1, C = 8 and x = 2: m1 = 8, m2 = 2, h = 6 * 8 mod 11 = 4,
// result 4 * 7 + 2 = 30.
DSI tIFPrivateKey::Garner(const DSI& x) {
  DSI m1, m2;
  ExpSecretPair(x->ModTo(fP, true), GetD1(), fP, MontConstant(1, fP), x->ModTo(fQ, true), GetD2(), fQ,
                MontConstant(2, fQ), m1, m2);
  DSI h = m1->SubModTo(m2->ModTo(fP, true), fP, true);
  h = h->MulModTo(GetC(), fP, true)->MulTo(fQ, true);
  return h->AddTo(m2, true);
}

// The fixed-time CRT: the reductions and the product by C in Montgomery form (one
// reduction and one product each, over the primes' cached constants), the difference and
// the product by Q by the fixed-time integer operations.
DSI tIFPrivateKey::FixedCRT(const DSI& x) {
  const DSI n = GetN();
  // These divisions are exact because Raw comes here only when P and Q have equal lengths that are
  // multiples of 32 bits and N has twice that length.
  const Cardinal w = n->MSB() / 32;
  const Cardinal wp = fP->MSB() / 32;
  const auto r2p = MontConstant(1, fP), r2q = MontConstant(2, fQ);
  DSI m1, m2;
  ExpSecretPair(dsi::ModSecret(x, fP, r2p.get(), true), GetD1(), fP, r2p, dsi::ModSecret(x, fQ, r2q.get(), true),
                GetD2(), fQ, r2q, m1, m2);
  Pool()->ResizeElement(w, m2);
  // If P is the larger prime, m2 < Q < P needs no reduction. When the flag is false the reduction
  // is done, which gives the right value whichever prime is larger.
  DSI m2p = fPGreater ? m2 : dsi::ModSecret(m2, fP, r2p.get(), true);
  DSI h = m1->FixedSubModAddTo(m2p, fP, true);
  h = dsi::MulModSecret(h, GetC(), fP, true, r2p.get());
  Pool()->ResizeElement(wp, h);
  // ResizeElement works on the integer it is given, so Q is copied first and the key's own field
  // keeps its size.
  DSI q = Copy(fQ, true);
  Pool()->ResizeElement(wp, q);
  h = h->FixedMulTo(wp, q, true);
  // The sum is at most (P-1) * Q + (Q-1) = N - 1, so it never overflows the w + 1 words.
  return AddSecret(h, m2, w + 1);
}

// The unblinded private operation of representations 0 to 2.
DSI tIFPrivateKey::Raw(const DSI& x) {
  // Representation 0 has no primes to work with, so it does one exponentiation with the full D
  // modulo N.
  if (fReprType == 0) return ExpSecret(x, fD, fN, MontConstant(0, fN));
  const DSI n = GetN();
  // For a 2048-bit N, primes of 1024 bits each pass the test below, while 1030 and 1018 bits fail
  // it and lead to Garner.
  const Cardinal nb = n->MSB(), pb = fP->MSB(), qb = fQ->MSB();
  // The fixed-time integer operations need whole words and P, Q of half N's length;
  // other valid keys take the Garner path over the same constant-time exponentiation.
  if (gFixedTime.load(std::memory_order_relaxed) && nb == 2 * pb && nb == 2 * qb && pb % 32 == 0)
    return FixedCRT(x);
  return Garner(x);
}

DSI tIFPrivateKey::IFPrivateKeyOperation(const DSI& aI, bool aFlag) {
  // An external key does the whole operation itself: the range checks, the blinding and the result
  // check below are not applied, and aFlag has no influence on the result's storage.
  if (fReprType == kIFReprExternal) {
    DSI j;
    if (!fExtKey || !fExtKey->IFPrivateKeyOperation(aI, j)) throw Exception("Private key operation failed");
    return j;
  }
  VQ_ASSERT(fReprType <= 2, "Assertion failure");
  const DSI n = GetN();
  VQ_ASSERT(n && aI && Cmp(n, aI) > 0, "Input must be smaller than the modulus");
  VQ_ASSERT(aI->GetSign() >= 0, "Assertion failure");
  // Also fills the cached CRT values before Raw uses them. Representation 1 brings its own D1 and
  // D2, while representation 2 gets them from D.
  VQ_ASSERT(fReprType == 0 ? Present(fD) : (fP && fQ && GetD1() && GetD2() && GetC()), "Assertion failure");
  const DSI e = GetE();
  if (!e) {
    // Without E there is neither blinding nor a check: the exponentiation itself is
    // constant time.
    DSI r = Raw(aI);
    return aFlag ? r : Copy(r, false);
  }
  if (fScheme == ifRW) {
    // r^(2D) is only +-r here, so no blinding; the check accepts s^2 = +-x.
    const DSI s = Raw(aI)->ModTo(n, true);
    const DSI t = s->ExpModTo(e, n, true);
    // Accepts both signs of the square. With N = 77, E = 2 and x = 6 the result s = 15 gives t =
    // 225 mod 77 = 71, and 77 - 71 = 6 matches.
    if (Cmp(t, aI) != 0 && Cmp(n->SubTo(t, true), aI) != 0)
      throw eIFPrivateKeyOperation("RSA private key operation check failed");
    return aFlag ? s : Copy(s, false);
  }
  DSI a, b;
  NextBlinding(n, e, a, b);
  const auto r2 = MontConstant(0, n);
  // Blinding: a = r^E and b = r^-1, so (x * r^E)^D * r^-1 = x^D * r * r^-1 = x^D (mod N). The
  // secret exponentiation thus never runs on the caller's value.
  const DSI xb = dsi::MulModSecret(aI, a, n, true, r2.get());
  const DSI sb = Raw(xb);  // below N on every path
  // A faulty CRT result would give away a factor of N: check it before release. Only
  // the check's answer becomes public.
  if (!EqualCT(dsi::ExpModWith(sb, e, n, r2.get(), true), xb))
    throw eIFPrivateKeyOperation("RSA private key operation check failed");
  // Unblinding comes after the check, which compares against the blinded input xb.
  const DSI s = dsi::MulModSecret(sb, b, n, true, r2.get());
  return aFlag ? s : Copy(s, false);
}

void tIFPrivateKey::NextBlinding(const DSI& aN, const DSI& aE, DSI& aA, DSI& aB) {
  std::lock_guard g(fCache);
  // A fresh random pair is drawn at first use, after 32 operations, or when N has changed. In
  // between, each pair is the square of the one before, which saves an exponentiation and an
  // inversion.
  if (!fBlindA || fBlindUses >= 32 || !fBlindN || Cmp(fBlindN, aN) != 0) {
    const DSI r = BlindingFactor(aN);
    fBlindA = r->ExpModTo(aE, aN, false);
    fBlindB = r->InvModTo(aN, false);
    fBlindN = Copy(aN, false);
    fBlindUses = 0;
  }
  aA = fBlindA;
  aB = fBlindB;
  // (r^2)^E and (r^2)^-1 for the next operation.
  const auto r2 = MontConstant(0, aN);
  // The pair for this call is already in aA and aB, so the stored one can move on. Squaring both
  // keeps them matched: (r^E)^2 = (r^2)^E and (r^-1)^2 = (r^2)^-1. Updating under fCache keeps two
  // threads from getting the same pair.
  fBlindA = dsi::MulModSecret(aA, aA, aN, false, r2.get());
  fBlindB = dsi::MulModSecret(aB, aB, aN, false, r2.get());
  ++fBlindUses;
}

void tIFPrivateKey::AssignPrimes(const DSI& aP1, const DSI& aP2, const DSI& aE, const IPtr<iIFPublicKey>& aPubl) {
  std::lock_guard g(fCache);
  fPGreater = true;
  // The larger prime always becomes P, whatever the order of generation; that is what makes
  // fPGreater = true hold.
  const bool firstLarger = Cmp(aP1, aP2) > 0;
  fP = Copy(firstLarger ? aP1 : aP2, false);
  fQ = Copy(firstLarger ? aP2 : aP1, false);
  fL = nullptr;
  fN = nullptr;
  fN = fP->MulTo(fQ, false);
  aPubl->SetN(Copy(fN, false));
  fL = fP->AddInt32To(-1, true)->LCMTo(fQ->AddInt32To(-1, true), false);
  // D is the inverse modulo L, so for P = 11, Q = 7 and E = 7 it is 13, as 7 * 13 = 91 = 3 * 30 +
  // 1. This requires E to be coprime to both P-1 and Q-1.
  fD = aE->InvModTo(fL, false);
  // E stays in the key whatever the representation: blinding and the result check need it.
  fE = Copy(aE, false);
}

void tIFPrivateKey::IFRSAKeys(Cardinal aBitSize, uint8_t aReprType, tIFKeyGenerationKind aKind,
                              IPtr<iIFPublicKey>& aPubl, const tGetTerminate& aTerminate) {
  VQ_ASSERT(aReprType < 3, "Assertion failure");
  Clear();
  fE = nullptr;
  if (!aPubl) aPubl = NewIFPublicKey();
  fReprType = aReprType;
  fScheme = ifRSA1;
  aPubl->SetScheme(ifRSA1);
  DSI e = aPubl->GetE();
  // An exponent already set in aPubl is used as it is; only a missing one is replaced by 65537 and
  // written back.
  if (!e) {
    e = Int(65537, false);
    aPubl->SetE(e);
  }
  // gcd(p - 1, E) = 1 needs an odd E; two primes of half the size never give an odd
  // number of modulus bits.
  if (e->GetSign() <= 0 || !e->IsOdd() || e->MSB() < 2) throw eKeyGeneration("Public exponent must be odd and at least 3");
  if (aBitSize % 2 != 0) throw eKeyGeneration("Key size must be even");
  // Together with the tests above this leaves an even size of at least 4, so half - 1 below can't
  // wrap around.
  if (e->MSB() >= aBitSize) throw eKeyGeneration("Public exponent must be smaller than the modulus");
  const Cardinal half = aBitSize / 2;
  auto stopped = [&] { return aTerminate && aTerminate(); };
  if (aKind.Contains(ifkgNIST)) {
    if (aKind.Contains(ifkgStrongPrime)) throw eKeyGeneration("ifkgStrongPrime: Not implemented");
    const bool provable = aKind.Contains(ifkgProvable);
    const char* failure = provable ? "ifkgNIST,ifkgProvable: Failure generating prime" : "ifkgNIST: Failure generating prime";
    IPtr<iPrimeGenerator> gen;
    if (provable) {
      auto g = NewIntf<tNISTProvablePrimeGeneratorRSA>();
      g->SetE(e);
      gen = IPtr<iPrimeGenerator>(g.get());
    } else if (aKind.Contains(ifkgSignatureKey)) {
      auto g = NewIntf<tNISTProbablePrimeGeneratorRSASign>();
      g->SetE(e);
      gen = IPtr<iPrimeGenerator>(g.get());
    } else {
      auto g = NewIntf<tNISTProbablePrimeGeneratorRSAKeyTrans>();
      g->SetE(e);
      gen = IPtr<iPrimeGenerator>(g.get());
    }
    DSI p1, p2;
    if (!gen->DSIPrime(p1, half, aTerminate, false)) {
      // A false result means either a stop request or a real failure, so the request is asked
      // about again. A stop returns silently and leaves the key without primes; callers must look
      // for that.
      if (stopped()) return;
      throw eKeyGeneration(failure);
    }
    if (stopped()) return;
    // The second search is told the first prime, so this has to come between the two DSIPrime
    // calls.
    if (provable) Supports<iNISTProvablePrimeGeneratorRSA>(gen)->SetQ(p1);
    else Supports<iNISTProbablePrimeGeneratorRSA>(gen)->SetQ(p1);
    if (!gen->DSIPrime(p2, half, aTerminate, false)) {
      if (stopped()) return;
      throw eKeyGeneration(failure);
    }
    if (stopped()) return;
    AssignPrimes(p1, p2, e, aPubl);
  } else {
    if (aKind.Contains(ifkgProvable)) throw eKeyGeneration("ifkgProvable: Not implemented");
    auto gen = NewIntf<tStandardPrimeGenerator>();
    gen->SetF(e);
    // Primes from sqrt(2) 2^(half-1) on: every pair gives a modulus of aBitSize bits.
    DSI lower;
    // The square of sqrt(2) * 2^(half-1) is 2^(2 half - 1), the smallest number with aBitSize
    // bits; the upper bound 2^half keeps the product from growing longer.
    GetDSIPool()->Sqrt2Pow2(half - 1, lower, false);
    gen->SetPMin(lower->AddInt32To(1, false));
    gen->SetPUBound(Int(1, true)->ShlTo(Integer(half), false));
    for (;;) {
      DSI p1, p2;
      if (!gen->DSIPrime(p1, half, aTerminate, false) || stopped()) {
        if (stopped()) return;
        throw eKeyGeneration("Failure generating prime");
      }
      if (!gen->DSIPrime(p2, half, aTerminate, false) || stopped()) {
        if (stopped()) return;
        throw eKeyGeneration("Failure generating prime");
      }
      // Equal primes would make N a square, for which D from L is not valid; both are drawn again.
      if (Cmp(p1, p2) == 0) continue;
      AssignPrimes(p1, p2, e, aPubl);
      if (fN->MSB() == aBitSize) break;
    }
  }
  // Done only now, when the final primes are fixed, since the loop may call AssignPrimes more than
  // once. Validate reads fD1 and fD2 directly and rejects the key if they are null.
  if (fReprType == 1) {
    GetD1();
    GetD2();
    GetC();
  }
}

void tIFPrivateKey::IFRSAPublicKey(IPtr<iIFPublicKey>& aPubl, bool aCompatibility) {
  VQ_ASSERT(fReprType == 1 || fReprType == 2, "Assertion failure");
  if (!aPubl) aPubl = NewIFPublicKey();
  aPubl->SetN(Copy(GetN(), false));
  if (aCompatibility) {
    const DSI phi = fP->AddInt32To(-1, true)->MulTo(fQ->AddInt32To(-1, true), true);
    // Inverts D modulo (P-1)(Q-1) instead of returning the stored E, so the two can differ: with P
    // = 11, Q = 7 and D = 13 this gives 37, while E modulo L = 30 is 7. Both undo D.
    aPubl->SetE(GetD()->InvModTo(phi, false));
  } else if (DSI e = GetE()) {
    aPubl->SetE(Copy(e, false));
  }
}

void tIFPrivateKey::IFRWKeys(Cardinal, uint8_t, bool, IPtr<iIFPublicKey>&) { throw eKeyGeneration("Not implemented"); }

bool tIFPrivateKey::Validate(const IPtr<iIFPublicKey>& aPubl) {
  if (!aPubl) return false;
  const DSI pn = aPubl->GetN(), pe = aPubl->GetE();
  if (!pn || !pe) return false;
  if (fReprType == kIFReprExternal) return fExtKey && fExtKey->Validate(aPubl);
  if (fReprType > 2) return false;
  const DSI n = GetN();
  if (!n || Cmp(n, pn) != 0 || aPubl->GetScheme() != fScheme) return false;
  const Cardinal eb = pe->MSB();
  // E needs at least two bits. For the RSA schemes it must also be below N, and of the two-bit
  // values 2 and 3 only 3 passes; ifRW accepts 2 as well.
  if (fScheme == ifRW ? eb < 2 : (eb < 2 || Cmp(pe, n) >= 0 || (eb == 2 && Low32(pe) != 3))) return false;
  if (fReprType == 0) {
    if (!fD || Cmp(fD, n) >= 0) return false;
    DSI x;
    // Without primes, D is tested by one random round trip through both exponents. One bit less
    // than N keeps x below N, and zero is drawn again because it would pass with any D.
    do GetDSIRandom()->DSIRawRandom(x, n->MSB() - 1, true); while (x->IsZero());
    const DSI s = x->ExpModTo(fD, n, true);
    return Cmp(s->ExpModTo(pe, n, true), x) == 0;
  }
  if (!fP || !fQ || Cmp(fP->MulTo(fQ, true), n) != 0) return false;
  // P must have half of N's bits, rounded up: 1024 bits call for a 512-bit P.
  if ((n->MSB() + 1) / 2 != fP->MSB()) return false;
  if (fScheme == ifRW && ((Low32(fP) & 7) != 3 || (Low32(fQ) & 7) != 7)) return false;
  DSI k = GetL();
  // With P = 3 and Q = 7 (mod 8), L is twice an odd number, so halving it makes the modulus odd
  // and lets an even E have an inverse: L = 30 becomes 15, and E = 2 gives D = 8.
  if (fScheme == ifRW) k = k->ShrTo(1, true);
  if (k->GCDTo(pe, true)->IsOne() == false) return false;
  const DSI e1 = pe->InvModTo(k, true);
  if (fReprType == 1) {
    DSI c = GetC();
    if (!c || !fD1 || !fD2) return false;
    const DSI p1 = fP->AddInt32To(-1, true), q1 = fQ->AddInt32To(-1, true);
    if (fD1->GetSign() <= 0 || Cmp(fD1, p1) >= 0 || fD2->GetSign() <= 0 || Cmp(fD2, q1) >= 0) return false;
    if (c->GetSign() <= 0 || Cmp(c, fP) >= 0) c = nullptr;
    if (!c || !c->MulModTo(fQ, fP, true)->IsOne()) {
      std::lock_guard g(fCache);
      // A C that is out of range or wrong doesn't fail the key: it is recomputed and stored, so
      // Validate can change this object.
      fC = fQ->InvModTo(fP, false);
      if (!fC->MulModTo(fQ, fP, true)->IsOne()) return false;
    }
    return Cmp(e1->ModTo(fP->AddInt32To(-1, true), true), fD1) == 0 &&
           Cmp(e1->ModTo(fQ->AddInt32To(-1, true), true), fD2) == 0;
  }
  // D may be reduced modulo L or modulo (P-1)(Q-1): both invert E modulo K.
  return fD && Cmp(fD, n) < 0 && pe->MulModTo(fD, k, true)->IsOne();
}

// ---------------------------------------------------------------------------------------
// Signing and verification through the key's own attributes

bool tIFPublicKey::VerBuf(const TBytes& aBuf, Integer aOffset, Integer aCount, const TBytes& aSign,
                          Integer aSignOffset, Integer aSignCount) {
  return ModuleDSIIF()->SSASignatureVerification(IPtr<iIFPublicKey>(this), aBuf, aOffset, aCount, aSign, aSignOffset,
                                                 aSignCount, fDigestAlg, fMGFHashAlg, fSaltLen, fSignEncoding);
}

bool tIFPublicKey::VerDig(const TBytes& aBuf, Integer aOffset, Integer aCount, const TBytes& aSign,
                          Integer aSignOffset, Integer aSignCount) {
  return ModuleDSIIF()->SSASignatureVerification(IPtr<iIFPublicKey>(this), aBuf, aOffset, aCount, aSign, aSignOffset,
                                                 aSignCount, fDigestAlg, fMGFHashAlg, fSaltLen, fSignEncoding, false);
}

namespace {
// Copies a signature into the caller's array at a position only when it fits there.
Integer PlaceSignature(const TBytes& aSig, Integer aLen, TBytes& aSign, Integer aSignOffset, Integer aSignCount) {
  // Returns the signature's length even when nothing was copied, so the caller has to compare it
  // with its own space. The sign of the offset is tested before the cast to size_t, where a
  // negative value would turn huge.
  if (aLen > 0 && aLen <= aSignCount && aSignOffset >= 0 &&
      size_t(aSignOffset) + size_t(aLen) <= aSign.size())
    std::memcpy(aSign.data() + aSignOffset, aSig.data(), size_t(aLen));
  return aLen;
}
}  // namespace

Integer tIFPrivateKey::SignBuf(const TBytes& aBuf, Integer aOffset, Integer aCount, TBytes& aSign) {
  return ModuleDSIIF()->SSASignatureGeneration(IPtr<iIFPrivateKey>(this), aBuf, aOffset, aCount, fDigestAlg,
                                               fMGFHashAlg, fSaltLen, fSignEncoding, aSign);
}

Integer tIFPrivateKey::SignBuf(const TBytes& aBuf, Integer aOffset, Integer aCount, TBytes& aSign,
                               Integer aSignOffset, Integer aSignCount) {
  // Signing goes into a temporary array first, so aSign is neither resized nor partly written when
  // the signature doesn't fit.
  TBytes tmp;
  const Integer len = SignBuf(aBuf, aOffset, aCount, tmp);
  return PlaceSignature(tmp, len, aSign, aSignOffset, aSignCount);
}

Integer tIFPrivateKey::SignDig(const TBytes& aDigest, Integer aOffset, Integer aCount, TBytes& aSign,
                               tHashAlgorithm aHashAlgorithm) {
  // haDefault stands for the key's own digest algorithm; any other value applies to this call
  // only.
  const tHashAlgorithm ha = aHashAlgorithm == haDefault ? fDigestAlg : aHashAlgorithm;
  return ModuleDSIIF()->SSASignatureGeneration(IPtr<iIFPrivateKey>(this), aDigest, aOffset, aCount, ha, fMGFHashAlg,
                                               fSaltLen, fSignEncoding, false, aSign);
}

Integer tIFPrivateKey::SignDig(const TBytes& aDigest, Integer aOffset, Integer aCount, TBytes& aSign,
                               Integer aSignOffset, Integer aSignCount, tHashAlgorithm aHashAlgorithm) {
  TBytes tmp;
  const Integer len = SignDig(aDigest, aOffset, aCount, tmp, aHashAlgorithm);
  return PlaceSignature(tmp, len, aSign, aSignOffset, aSignCount);
}

bool tIFPrivateKey::Validate(const IPtr<IInterface>& aPublicKey) {
  auto pub = Supports<iIFPublicKey>(aPublicKey);
  return pub && Validate(pub);
}

// Takes over encodings and hash algorithms only; scheme, salt length and key material stay. An
// object without the needed interfaces is ignored without an error.
void tIFPrivateKey::SetAttributes(const IPtr<IInterface>& aPublicKey) {
  auto pub = Supports<iIFPublicKey>(aPublicKey);
  if (!pub) return;
  auto s = Supports<iSignPublicKeyIF>(pub);
  if (!s) return;
  fSignEncoding = s->GetSignEncoding();
  fEncryptEncoding = s->GetEncryptEncoding();
  fDigestAlg = s->GetSignatureDigestAlg();
  fMGFHashAlg = s->GetMGFHashAlg();
}

IPtr<iIFPublicKey> NewIFPublicKey() { return NewIntf<tIFPublicKey>(); }
IPtr<iIFPrivateKey> NewIFPrivateKey() { return NewIntf<tIFPrivateKey>(); }

// ---------------------------------------------------------------------------------------
// Primitives

DSI IFEP_RSA(const IPtr<iIFPublicKey>& aKey, const DSI& x, bool aLocal) { return aKey->IFEP_RSA(x, aLocal); }

DSI IFDP_RSA(const IPtr<iIFPrivateKey>& aKey, const DSI& y, bool aLocal) {
  CheckRSAScheme(aKey->GetScheme());
  return aKey->IFPrivateKeyOperation(y, aLocal);
}

DSI IFSP_RSA1(const IPtr<iIFPrivateKey>& aKey, const DSI& f, bool aLocal) {
  VQ_ASSERT(aKey->GetScheme() == ifRSA1, "Not a RSA1 key");
  return aKey->IFPrivateKeyOperation(f, aLocal);
}

namespace {
DSI PublicOpOf(const IPtr<iIFPublicKey>& aKey, const DSI& s) {
  // Keys built on tIFKey use their cached Montgomery constant; any other implementation of the
  // interface goes through the plain exponentiation with the same result.
  if (auto* k = dynamic_cast<tIFKey*>(aKey.get())) return k->PublicOp(s, true);
  return s->ExpModTo(aKey->GetE(), aKey->GetN(), true);
}

// Returns the smaller of t and N - t. The verifying side accepts only values below N/2, so exactly
// one of the two counts as a signature.
DSI MinWithComplement(const DSI& t, const DSI& n, bool aLocal) {
  const DSI u = n->SubTo(t, true);
  const DSI& s = Cmp(t, u) <= 0 ? t : u;
  return aLocal ? Copy(s, true) : Copy(s, false);
}
}  // namespace

// Since E is odd, (N - s)^E = N - s^E, so the verifier can undo the choice of the smaller value.
// With N = 77, E = 7 and f = 44, s = 44 is replaced by 33.
DSI IFSP_RSA2(const IPtr<iIFPrivateKey>& aKey, const DSI& f, bool aLocal) {
  VQ_ASSERT(aKey->GetScheme() == ifRSA2, "Not a RSA2 key");
  VQ_ASSERT((Low32(f) & 15) == 12, "IFSP_RSA2: Message must be congruent to 12 (mod 16)");
  return MinWithComplement(aKey->IFPrivateKeyOperation(f, true), aKey->GetN(), aLocal);
}

DSI IFSP_RW(const IPtr<iIFPrivateKey>& aKey, const DSI& f, bool aLocal) {
  VQ_ASSERT(aKey->GetScheme() == ifRW, "Not a RW key");
  VQ_ASSERT((Low32(f) & 15) == 12, "IFSP_RW: Message must be congruent to 12 (mod 16)");
  Integer j;
  const uint8_t rt = aKey->GetReprType();
  if (rt == 0) j = f->JacobiSymbol(aKey->GetN());
  else if (rt == 1 || rt == 2) j = f->LegendreSymbol(aKey->GetP()) * f->LegendreSymbol(aKey->GetQ());
  else AssertFailed("Assertion failure", __FILE__, __LINE__);
  // With P = 3 and Q = 7 (mod 8) the Jacobi symbol of 2 is -1, so halving f turns a symbol of -1
  // into 1, and then either f/2 or N - f/2 is a square. For N = 77 and f = 12 the symbol is -1, so
  // 6 is signed.
  const DSI g = j == 1 ? f : f->ShrTo(1, true);
  return MinWithComplement(aKey->IFPrivateKeyOperation(g, true), aKey->GetN(), aLocal);
}

bool IFVP_RSA1(const IPtr<iIFPublicKey>& aKey, const DSI& s, DSI& f) {
  VQ_ASSERT(aKey->GetScheme() == ifRSA1, "Not a RSA1 key");
  const DSI n = aKey->GetN();
  if (!s || s->GetSign() <= 0 || Cmp(s, n) >= 0) return false;
  f = PublicOpOf(aKey, s);
  return true;
}

bool IFVP_RSA2(const IPtr<iIFPublicKey>& aKey, const DSI& s, DSI& f) {
  VQ_ASSERT(aKey->GetScheme() == ifRSA2, "Not a RSA2 key");
  const DSI n = aKey->GetN();
  // Twice s must stay below N, which rejects the twin N - s and leaves one accepted form.
  if (!s || s->GetSign() <= 0 || Cmp(s->ShlTo(1, true), n) >= 0) return false;
  const DSI t = PublicOpOf(aKey, s);
  if ((Low32(t) & 15) == 12) { f = t; return true; }
  // N is odd, so only one of t and N - t is even and can be 12 (mod 16). For N = 77, s = 33 gives
  // t = 33, and 77 - 33 = 44 is the message. f is written even when the result is false, so use it
  // only after true.
  f = n->SubTo(t, true);
  return (Low32(f) & 15) == 12;
}

bool IFVP_RW(const IPtr<iIFPublicKey>& aKey, const DSI& s, DSI& f) {
  VQ_ASSERT(aKey->GetScheme() == ifRW, "Not a RW key");
  const DSI n = aKey->GetN();
  if (!s || s->GetSign() <= 0 || Cmp(s->ShlTo(1, true), n) >= 0) return false;
  const DSI t = PublicOpOf(aKey, s);
  if ((Low32(t) & 15) == 12) { f = t; return true; }
  // 6 (mod 8) marks a message that IFSP_RW halved, as half of 12 (mod 16) is 6 (mod 8); doubling
  // restores it. For N = 77 and s = 15, t = 71 matches neither test, u = 6 does, and f = 12. The
  // four cases can't overlap, because t and u differ in parity.
  if ((Low32(t) & 7) == 6) { f = t->ShlTo(1, true); return true; }
  const DSI u = n->SubTo(t, true);
  if ((Low32(u) & 15) == 12) { f = u; return true; }
  if ((Low32(u) & 7) == 6) { f = u->ShlTo(1, true); return true; }
  return false;
}

}  // namespace vq
