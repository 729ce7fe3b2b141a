// Finite-field domain parameters, provider and keys.
#include "Veldrin.DSI.FFC.h"

#include "Veldrin.DSI.Arith.Internal.h"
#include "Veldrin.DSI.Arith.h"
#include "ct.h"
#include "vqDLIntegers.h"
#include "vqFFExp.h"
#include "vqSecUtils.h"

namespace vq {

// Generates, copies, compares and validates finite-field domain parameters, and gives the
// discrete-log engine its element coding, membership tests, secret exponentiation and keys modulo
// p. gNISTMode is process-wide and picks, at each Generate call, between provable primes with a
// hashed generator and a simpler search with a power of 2 as generator. Elements are plain
// integers behind the general element interface. A new key pair starts in the provider, which
// makes a private key object; that object fills its parameters first and then asks its pool for
// the pair.
std::atomic<bool> gNISTMode{true};

namespace {

// Allocated once and never deleted, so the provider's lifetime ends in Finalize and not in a
// static destructor.
IPtr<iDSIFF>& Singleton() {
  static IPtr<iDSIFF>* s = new IPtr<iDSIFF>;
  return *s;
}

using dlint::NewInt;

// Values that outlive a call are made with false as the last argument here, scratch values with
// true. This turns any value into one of the first kind before it is stored in a field.
DSI GlobalCopy(const DSI& a) { return dlint::Copy(a, false); }
bool Eq(const DSI& a, const DSI& b) { return dlint::Eq(a, b); }

DSI FromBytes(const TBytes& aBytes) {
  DSI r;
  GetDSIPool()->UFromBase256_0(aBytes, r, true);
  return r;
}

TBytes ToBytes(const DSI& v, size_t aLen) {
  TBytes r(aLen);
  if (aLen) {
    IPtr<iDSIntegerConv> conv;
    v->AsIntegerConv(conv);
    conv->UToBase256(r.data(), static_cast<Integer>(aLen));
  }
  return r;
}

// max(bits(u), aFloor), read over every unit of u without a branch on them: for u below
// 2^aFloor the answer is aFloor whatever u is.
unsigned SecretExponentBits(const DSI& aU, unsigned aFloor) noexcept {
  // The loop runs over dsi::Units(r) units whatever they contain, so its length depends on the
  // storage size and not on the exponent's value.
  tDSInteger* r = dsi::Rec(aU);
  const uint64_t* u = dsi::U(r);
  uint64_t len = aFloor;
  for (size_t i = 0; i < dsi::Units(r); ++i) {
    // The | 1 keeps the count of leading zeros defined for a zero unit. Unit 2 holding 5 has 61
    // leading zeros, so here = 128 + 64 - 61 = 131.
    const uint64_t here = 64 * i + 64 - static_cast<uint64_t>(__builtin_clzll(u[i] | 1));
    // A zero unit would wrongly report one bit, so it is masked out. Both lengths are small, so
    // the difference wraps and sets its top bit exactly when len < here.
    const uint64_t longer = ~CTIsZeroMask64(u[i]) & CTBitMask64((CTValueBarrier(len) - here) >> 63);  // len < here
    len = CTSelect64(longer, here, len);
  }
  return static_cast<unsigned>(CTDeclassify(len));
}

// Tests for values from outside: 64 random Miller-Rabin rounds and the Lucas test.
bool IsPrimeParameter(const DSI& v) { return v && v->GetSign() > 0 && v->MSB() >= 3 && ValidatePrime(v); }

}  // namespace

// ---------------------------------------------------------------------------------------
// Domain parameters

tFFSystemParams::tFFSystemParams(const IPtr<iDSIDLArith>& aPool) : fPool(Supports<iDSIDLArithInternal>(aPool)) {}

// The pool is kept only as its internal interface, which Clone passes on to the copy.
IPtr<tFFSystemParams> tFFSystemParams::Create(const IPtr<iDSIDLArith>& aPool) {
  return IPtr<tFFSystemParams>(New<tFFSystemParams>(aPool));
}

void tFFSystemParams::Assign(const IPtr<iDiscreteLogField>& aSource) {
  if (!aSource) throw EIntfCastError("Interface not supported");
  fP = GlobalCopy(aSource->GetP());
  fQ = GlobalCopy(aSource->GetQ());
  fJ = GlobalCopy(aSource->GetJ());
  fG = GlobalCopy(Supports<iDSInteger>(aSource->GetGenerator()));
}

// Goes through iDiscreteLogField so that one overload does all the copying; a source without that
// interface throws before a field changes.
void tFFSystemParams::Assign(const IPtr<iFFSystemParams>& aSource) {
  IPtr<iDiscreteLogField> f = Supports<iDiscreteLogField>(aSource);
  if (!f) throw EIntfCastError("Interface not supported");
  Assign(f);
}

IPtr<iFFSystemParams> tFFSystemParams::Clone() {
  IPtr<tFFSystemParams> c = Create(IPtr<iDSIDLArith>(fPool.get()));
  // The cast selects the iDiscreteLogField overload, as this object implements both parameter
  // interfaces.
  c->Assign(IPtr<iDiscreteLogField>(static_cast<iDiscreteLogField*>(this)));
  return IPtr<iFFSystemParams>(c.get());
}

// p and g must be present and equal on both sides. q and j count only when both sides have them,
// so the relation is not transitive: sets with different q can each equal a third set without q.
bool tFFSystemParams::Compare(const IPtr<iFFSystemParams>& aParams) {
  if (!aParams) return false;
  const DSI p = aParams->GetP(), g = aParams->GetG(), q = aParams->GetQ(), j = aParams->GetJ();
  if (!fP || !fG || !p || !g) return false;
  if (!Eq(fP, p) || !Eq(fG, g)) return false;
  if (fQ && q && !Eq(fQ, q)) return false;
  if (fJ && j) return Eq(fJ, j);
  return true;
}

bool tFFSystemParams::Compare(const IPtr<iDiscreteLogField>& aParams) {
  IPtr<iFFSystemParams> f = Supports<iFFSystemParams>(aParams);
  return f && Compare(f);
}

// Every later test leans on the earlier ones. With q prime and g above 1, g^q mod p = 1 proves
// that the order of g is exactly q.
bool tFFSystemParams::Validate() {
  if (!fP || !fQ || !fG) return false;
  if (!IsPrimeParameter(fP)) return false;
  // Fewer than two bits means 0 or 1, so this leaves 1 < g < p.
  if (fG->GetSign() <= 0 || fG->MSB() < 2 || fG->CmpOffset(fP, 0) >= 0) return false;
  if (!IsPrimeParameter(fQ)) return false;
  if (!fG->ExpModTo(fQ, fP, true)->IsOne()) return false;
  if (fJ) {
    // The cofactor must satisfy j q + 1 = p, for example 2 * 11 + 1 = 23.
    if (fJ->MulTo(fQ, true)->AddInt32To(1, true)->CmpOffset(fP, 0) != 0) return false;
    return fJ->ModTo(fQ, true)->MSB() >= 2;  // j mod q >= 2
  }
  // Without j the same rule is read from p mod q^2, which is 1 when q^2 divides p - 1. For p = 23
  // and q = 11 it is 23 mod 121 = 23, which passes.
  return fP->ModTo(fQ->SqrTo(true), true)->MSB() >= 2;  // q^2 does not divide p - 1
}

// The mode is read once, so switching it during a generation affects only later calls.
void tFFSystemParams::Generate(Cardinal aBitSize, Cardinal aQBitSize) {
  if (gNISTMode.load()) NISTGenerate(aBitSize, aQBitSize);
  else GenericGenerate(aBitSize, aQBitSize);
}

void tFFSystemParams::NISTGenerate(Cardinal aBitSize, Cardinal aQBitSize) {
  IPtr<tNISTProvablePrimeGeneratorDSS> gen = NewIntf<tNISTProvablePrimeGeneratorDSS>();
  gen->SetQSize(aQBitSize);  // "Unsupported QSize"
  DSI p;
  if (!gen->DSIPrime(p, aBitSize, tGetTerminate(), false))
    throw eDSIRandom("Illegal arguments for FF System Parameter generation");
  const DSI q = GlobalCopy(gen->GetQ());
  // q divides p - 1, so the division leaves no remainder.
  const DSI j = p->AddInt32To(-1, true)->DivTo(q, false);
  // firstseed || pseed || qseed as bit strings, each without leading zero bits.
  const DSI first = FromBytes(gen->GetSeed()), ps = FromBytes(gen->GetPSeed()), qs = FromBytes(gen->GetQSeed());
  // Each part is shifted past the bits of those after it. With parts 5, 3 and 2 (101, 11, 10) this
  // gives 80 + 12 + 2 = 94, or 1011110.
  const DSI seed = first->ShlTo(static_cast<Integer>(ps->MSB() + qs->MSB()), true)
                       ->AddTo(ps->ShlTo(static_cast<Integer>(qs->MSB()), true), true)
                       ->AddTo(qs, false);
  fP = p;
  fQ = q;
  fJ = j;
  fDomainParamaterSeed = seed;
  // The canonical generator (FIPS 186-4 A.2.3, index 0).
  tOwned<tHash> hash(CreateHash(MustFindHashClass(gen->GetHashAlgorithm()), false));
  const TBytes seedBytes = ToBytes(seed, (seed->MSB() + 7) / 8);
  for (uint32_t count = 1; count <= 0xFFFF; ++count) {
    // Seven octets follow the seed: four letters, one index octet and a two-octet count. The
    // decoder of this layout is any later recomputation of g, so the order must stay fixed.
    TBytes u(seedBytes.size() + 7);
    for (size_t i = 0; i < seedBytes.size(); ++i) u[i] = seedBytes[i];
    const size_t o = seedBytes.size();
    u[o] = 'g', u[o + 1] = 'g', u[o + 2] = 'e', u[o + 3] = 'n', u[o + 4] = 0;
    // The count goes in big-endian, which is why the loop stops at 0xFFFF.
    u[o + 5] = static_cast<uint8_t>(count >> 8);
    u[o + 6] = static_cast<uint8_t>(count);
    hash->SetUp();
    hash->HashBytes(u);
    TBytes w;
    hash->DoneBytes(w);
    // Raising to j forces the result into the subgroup: its q-th power is the hash to the power p
    // - 1, which is 1 modulo p unless p divides the hash.
    const DSI g = FromBytes(w)->ExpModTo(j, p, false);
    // A result of 0 or 1 generates nothing, so the next count is tried.
    if (g->MSB() >= 2) {
      fG = g;
      return;
    }
  }
  // Cannot happen with valid p and q: the parameters are reported invalid.
  throw eDSIRandom("Illegal arguments for FF System Parameter generation");
}

void tFFSystemParams::GenericGenerate(Cardinal aBitSize, Cardinal aQBitSize) {
  IPtr<tSubGroupPrimeGenerator> gen = NewIntf<tSubGroupPrimeGenerator>(DSI(), DSI(), DSI(), DSI(), aQBitSize);
  const DSI two = NewInt(2, true);
  for (;;) {
    // The c and q left by a rejected round are cleared before the next prime is drawn.
    gen->Setc(DSI());
    gen->Setq(DSI());
    DSI p;
    gen->DSIPrime(p, aBitSize, tGetTerminate(), false);
    const DSI j = GlobalCopy(gen->Getc());
    // 2^j has an order dividing q. When it comes out as 1 the whole set is dropped and a new p is
    // drawn.
    const DSI g = two->ExpModTo(j, p, false);
    fP = p;
    fJ = j;
    fG = g;
    if (g->MSB() >= 2) break;
  }
  // Only the accepted round's q is copied, whereas p, j and g are overwritten in each round.
  fQ = GlobalCopy(gen->Getq());
}

// ---------------------------------------------------------------------------------------
// Provider

bool tDSIFF::NISTMode() noexcept { return gNISTMode.load(); }
void tDSIFF::EnableNISTMode() noexcept { gNISTMode.store(true); }
void tDSIFF::DisableNISTMode() noexcept { gNISTMode.store(false); }

DSI tDSIFF::FieldElementToInteger(const GE& aElement, const Params&) { return Supports<iDSInteger>(aElement); }

iDSIDLArith::Priv tDSIFF::CreatePrivateKey(const IPtr<iDSIDLArith>& aPool, const Params& aParams) {
  return Priv(New<tFFPrivateKey>(aPool, aParams));
}

iDSIDLArith::Publ tDSIFF::CreatePublicKey(const IPtr<iDSIDLArith>& aPool, const Params& aParams) {
  return Publ(New<tFFPublicKey>(aPool, aParams));
}

bool tDSIFF::IsNonTrivialFieldElement(const GE& aElement, const Params& aParams) {
  const DSI y = Supports<iDSInteger>(aElement);
  if (!y || !aParams) return false;
  const DSI p = aParams->GetP();
  if (!p) return false;
  // 1 < y < p: a value outside is refused, not reduced.
  if (y->GetSign() <= 0 || y->MSB() < 2 || y->CmpOffset(p, 0) >= 0) return false;
  const DSI g = Supports<iDSInteger>(aParams->GetGenerator());
  // Without a generator there is nothing to exclude, so the range test alone decides.
  return !g || y->CmpOffset(g, 0) != 0;
}

// Unlike IsNonTrivialFieldElement this accepts 1 and the generator, as both are members of the
// subgroup.
bool tDSIFF::IsGroupElement(const GE& aElement, const Params& aParams) {
  const DSI y = Supports<iDSInteger>(aElement);
  if (!y || !aParams) return false;
  const DSI p = aParams->GetP(), q = aParams->GetQ();
  if (!p || !q || p->GetSign() <= 0) return false;
  if (y->GetSign() <= 0 || y->CmpOffset(p, 0) >= 0) return false;
  return ff::IsSubgroupElementVartime(y, p, q);
}

GE tDSIFF::SecretGroupOpIteration(const GE& aElement, const DSI& aU, const Params& aParams) {
  const DSI y = Supports<iDSInteger>(aElement);
  if (!y || !aParams || !aU) return nullptr;
  const DSI p = aParams->GetP(), q = aParams->GetQ();
  if (!p || p->GetSign() <= 0) return nullptr;
  if (aU->GetSign() < 0) return GE(y->ExpModTo(aU, p, false).get());  // the inverse's power
  // A secret u below the order (or below p without one) is scanned over the group's
  // length; only a longer u, which no valid key holds, gets its own.
  const unsigned floor = q && q->GetSign() > 0 ? q->MSB() : p->MSB();
  // With a 256-bit q, a 200-bit u is still scanned over 256 bits; a 300-bit u is scanned over 300.
  const unsigned bits = SecretExponentBits(aU, floor);
  const DSI g = Supports<iDSInteger>(aParams->GetGenerator());
  // Powers of the generator (key pairs, one-time keys) through its table; of a value met
  // before (a static peer's) through one made the second time.
  const std::shared_ptr<const ff::tFixedBase> base =
      g && y->CmpOffset(g, 0) == 0 ? ff::FixedBase(p, g, floor) : ff::RepeatedBase(p, y, floor);
  // A table serves only exponents within its own length. A missing or shorter table falls back to
  // the general secret exponentiation over the same number of bits.
  if (base && bits <= ff::FixedBaseBits(*base)) return GE(ff::FixedBaseExpSecret(*base, aU).get());
  return GE(ff::ExpSecret(y, aU, p, bits).get());
}

bool tDSIFF::FieldElementToBytes(const GE& aElement, const Params&, const TBytes& aDst, Integer aDstOffset,
                                 Integer& aDstCount) {
  const DSI y = Supports<iDSInteger>(aElement);
  if (!y) {
    aDstCount = 0;
    return false;
  }
  // Zero has no octets in this coding, so it succeeds with a count of 0 and leaves aDst alone.
  if (y->IsZero()) {
    aDstCount = 0;
    return true;
  }
  const Integer c = static_cast<Integer>((y->MSB() + 7) / 8);
  const Integer room = aDstCount;
  // The length is stored before the room is tested, so a caller whose buffer is too small learns
  // the size to provide. 65537 has 17 bits and needs 3 octets.
  aDstCount = c;
  if (aDst.empty()) return true;
  if (c > room || aDstOffset < 0 || static_cast<size_t>(aDstOffset) + static_cast<size_t>(c) > aDst.size())
    return false;
  IPtr<iDSIntegerConv> conv;
  y->AsIntegerConv(conv);
  conv->UToBase256(aDst.data() + aDstOffset, c);
  return true;
}

GE tDSIFF::BytesToFieldElement(const TBytes& aSrc, Integer aSrcOffset, Integer aSrcCount, const Params&) {
  if (aSrcOffset < 0 || aSrcCount < 0 || static_cast<size_t>(aSrcOffset) + static_cast<size_t>(aSrcCount) > aSrc.size())
    return nullptr;
  DSI r;
  // Mirrors FieldElementToBytes, where zero is coded as no octets.
  if (aSrcCount == 0) return GE(NewInt(0, false).get());
  if (!GetDSIPool()->UFromBase256(aSrc.data() + aSrcOffset, aSrcCount, 0, r, false)) return nullptr;
  return GE(r.get());
}

// The private key is made without parameters; its own NewKeys generates them and hands back the
// matching public key.
void tDSIFF::NewKeys(Cardinal aBitSize, Cardinal aQBitSize, Priv& aPriv, Publ& aPubl, const tGetTerminate&) {
  IPtr<iFFPrivateKey> priv = Supports<iFFPrivateKey>(CreatePrivateKey(IPtr<iDSIDLArith>(this), nullptr));
  IPtr<iDLPublicKey> publ;
  priv->NewKeys(aBitSize, aQBitSize, publ);
  aPriv = Priv(priv.get());
  aPubl = publ;
}

void tFFPrivateKey::NewKeys(Cardinal aBitSize, Cardinal aQBitSize, IPtr<iDLPublicKey>& aPubl) {
  IPtr<iFFSystemParams> params = Supports<iFFSystemParams>(fParams);
  if (!params) throw EIntfCastError("Interface not supported");
  // Must come first: the public key and the pair below are both made from fParams, which this call
  // fills.
  params->Generate(aBitSize, aQBitSize);
  IPtr<iDLPublicKey> publ = fPoolIntf->NewPublicKey(fParams);
  DSI x;
  GE y;
  fPoolIntf->NewKeys(fParams, x, y);
  SetS(x);
  publ->SetW(y);
  aPubl = publ;
}

// The new parameter object gets the key's own pool.
IPtr<iDiscreteLogField> tFFPrivateKey::CreateParam() {
  return IPtr<iDiscreteLogField>(tFFSystemParams::Create(IPtr<iDSIDLArith>(fPoolIntf.get())).get());
}

IPtr<iDiscreteLogField> tFFPublicKey::CreateParam() {
  return IPtr<iDiscreteLogField>(tFFSystemParams::Create(IPtr<iDSIDLArith>(fPoolIntf.get())).get());
}

void Veldrin_DSI_FFC_Initialize() {
  IPtr<iDSIFF>& s = Singleton();
  // The provider is stored before it is registered, so Finalize can find the same object again.
  s = IPtr<iDSIFF>(NewIntf<tDSIFF>().get());
  RegisterDSIArith(IPtr<IInterface>(s.get()));
}

void Veldrin_DSI_FFC_Finalize() {
  IPtr<iDSIFF>& s = Singleton();
  if (!s) return;
  // Holds the provider through unregistration after the singleton has let go of it.
  IPtr<iDSIFF> p = s;
  s.reset();
  UnregisterDSIArith(IPtr<IInterface>(p.get()));
}

}  // namespace vq
