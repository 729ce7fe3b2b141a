// Inverses, GCD and LCM, the Jacobi and Legendre symbols, perfect squares and square
// roots modulo a prime. These routines are variable time (public values); the inverse
// of a secret value modulo a prime goes through InvModPrimeFixed.
#include <cstring>

#include "Veldrin.DSI.Arith.Internal.h"

namespace vq {

using namespace dsi;

namespace {

DSI Small(Integer aValue) { return IntToDSInt(GetDSIPool(), aValue, true); }

unsigned TrailingZeros(tDSInteger* r) noexcept {
  const tUnit* u = U(r);
  const size_t n = Units(r);
  for (size_t i = 0; i < n; ++i)
    if (u[i]) return static_cast<unsigned>(64 * i + __builtin_ctzll(u[i]));
  return 0;
}

uint32_t Low32(const DSI& a) { return GetDSIntData(a)[0]; }

// The result in a new integer of aWords words (at least the value's).
DSI Sized(const DSI& a, uint64_t aWords, bool aLocal) {
  const uint64_t need = 2 * ((uint64_t{a->MSB()} + 63) / 64);
  return CopyWords(Rec(a), std::max(need, aWords), aLocal);
}

// x / 2 mod m for x < m, m odd (n units).
void HalveMod(tUnit* x, const tUnit* m, size_t n) noexcept {
  uint64_t top = 0;
  if (x[0] & 1) top = limbs::Add(x, x, m, n);
  limbs::ShrBits(x, x, n, 1);
  x[n - 1] |= top << 63;
}

// x = x - y mod m for x, y < m.
void SubMod(tUnit* x, const tUnit* y, const tUnit* m, size_t n) noexcept {
  if (limbs::Sub(x, x, y, n)) limbs::Add(x, x, m, n);
}

// a^-1 mod m for an odd m of n units and 0 < a < m, by the binary extended Euclid on
// fixed units (variable time, public values); false when gcd(a, m) > 1.
constexpr size_t kBinaryInvMaxUnits = 72;
bool BinaryInvOddVartime(tUnit* r, const tUnit* a, const tUnit* m, size_t n) noexcept {
  tUnit u[kBinaryInvMaxUnits], v[kBinaryInvMaxUnits], x1[kBinaryInvMaxUnits] = {}, x2[kBinaryInvMaxUnits] = {};
  std::memcpy(u, a, n * 8);
  std::memcpy(v, m, n * 8);
  x1[0] = 1;
  size_t nu = limbs::SigUnitsVartime(u, n), nv = n;
  while (nu) {
    while (!(u[0] & 1)) {
      limbs::ShrBits(u, u, nu, 1);
      HalveMod(x1, m, n);
    }
    nu = limbs::SigUnitsVartime(u, nu);
    // v stays odd: it is m at first and then only the difference of two odd values halved.
    const size_t w = nu > nv ? nu : nv;
    if (limbs::Cmp(u, v, w) >= 0) {
      limbs::Sub(u, u, v, w);
      SubMod(x1, x2, m, n);
      nu = limbs::SigUnitsVartime(u, w);
    } else {
      limbs::Sub(v, v, u, w);
      SubMod(x2, x1, m, n);
      while (!(v[0] & 1)) {
        limbs::ShrBits(v, v, w, 1);
        HalveMod(x2, m, n);
      }
      nv = limbs::SigUnitsVartime(v, w);
    }
  }
  // u = 0: v is the gcd.
  const bool ok = nv == 1 && v[0] == 1;
  std::memcpy(r, x2, n * 8);
  return ok;
}

}  // namespace

namespace dsi {

DSI InvModPrimeFixed(const DSI& aX, const DSI& aP, bool aLocal) {
  return aX->ExpModTo(aP->AddInt32To(-2, true), aP, aLocal);
}

}  // namespace dsi

// ---------------------------------------------------------------------------------------
// Inverse and modular division

DSI tDSIHeader::InvModTo(const DSI& aM, bool aLocal) {
  tDSInteger* m = Rec(aM);
  if (m->Sign() <= 0 || MSBOf(m) == 0) return NewInt(std::max<uint32_t>(Words(m), 2), aLocal);
  DSI r1 = ModTo(aM, true);
  {
    // Odd moduli (primes, RSA's p and q): the binary method on units.
    tDSInteger* a = Rec(r1);
    const size_t n = limbs::SigUnitsVartime(U(m), Units(m));
    if ((U(m)[0] & 1) && n <= kBinaryInvMaxUnits && a->Sign() >= 0) {
      const size_t na = limbs::SigUnitsVartime(U(a), Units(a));
      if (na == 0 || na > n) return NewInt(Words(m), aLocal);
      tUnit av[kBinaryInvMaxUnits] = {}, rv[kBinaryInvMaxUnits];
      std::memcpy(av, U(a), na * 8);
      if (!BinaryInvOddVartime(rv, av, U(m), n)) return NewInt(Words(m), aLocal);
      DSI res = NewInt(Words(m), aLocal);
      AssignUnits(Rec(res), rv, n);
      Rec(res)->StoreSign(limbs::IsZeroMask(rv, n) ? 0 : 1);
      return res;
    }
  }
  DSI r0 = CopyOf(m, true);
  DSI t0 = Small(0), t1 = Small(1);
  while (!r1->IsZero()) {
    DSI q;
    DSI r = r0->ModDivTo(r1, q, true);
    r0 = r1;
    r1 = r;
    DSI t = t0->SubTo(q->MulModTo(t1, aM, true), true)->ModTo(aM, true);
    t0 = t1;
    t1 = t;
  }
  if (!(r0->IsOne() && r0->GetSign() > 0)) return NewInt(Words(m), aLocal);
  return Sized(t0->ModTo(aM, true), Words(m), aLocal);
}

iDSInteger* tDSIHeader::InvModInto(const DSI& aM) { return IntoResult(this, InvModTo(aM, true), "InvModInto"); }

DSI tDSIHeader::DivModTo(const DSI& aDivisor, const DSI& aM, bool aLocal) {
  return MulModTo(aDivisor->InvModTo(aM, true), aM, aLocal);
}

iDSInteger* tDSIHeader::DivModInto(const DSI& aDivisor, const DSI& aM) {
  return IntoResult(this, DivModTo(aDivisor, aM, true), "DivModInto");
}

// ---------------------------------------------------------------------------------------
// GCD (Stein) and LCM

DSI tDSIHeader::GCDTo(const DSI& aOther, bool aLocal) {
  tDSInteger* x = fSelf;
  tDSInteger* y = Rec(aOther);
  MSBOf(x);
  MSBOf(y);
  if (x->Sign() <= 0 || y->Sign() <= 0) throw eDSIException("Invalid argument for GCDTo");
  // Stein's method on the units in scratch (public values).
  const size_t n = std::max(Units(x), Units(y));
  limbs::tScratchFrame f;
  tUnit* a = f.Take(n);
  tUnit* b = f.Take(n);
  std::memcpy(a, U(x), Units(x) * 8);
  std::memcpy(b, U(y), Units(y) * 8);
  auto tz = [n](const tUnit* v) {
    size_t i = 0;
    while (i < n && v[i] == 0) ++i;
    return i == n ? 0 : static_cast<unsigned>(64 * i + __builtin_ctzll(v[i]));
  };
  auto shr = [n](tUnit* v, unsigned k) {
    const size_t w = k / 64;
    if (w) {
      for (size_t i = 0; i < n; ++i) v[i] = i + w < n ? v[i + w] : 0;
    }
    limbs::ShrBits(v, v, n, k % 64);
  };
  const unsigned s = std::min(tz(a), tz(b));
  shr(a, s);
  shr(b, s);
  size_t len = n;  // significant units of both, shrinking as they do
  while (limbs::SigUnitsVartime(a, len) != 0) {
    shr(a, tz(a));
    if (limbs::SigUnitsVartime(b, len)) shr(b, tz(b));
    if (limbs::Cmp(a, b, len) < 0) {
      limbs::Sub(b, b, a, len);
      limbs::ShrBits(b, b, len, 1);
    } else {
      limbs::Sub(a, a, b, len);
      limbs::ShrBits(a, a, len, 1);
    }
    len = std::max<size_t>(1, std::max(limbs::SigUnitsVartime(a, len), limbs::SigUnitsVartime(b, len)));
  }
  tDSInteger* r = NewRec(2 * n, true);
  DSI res = Adopt(r);
  AssignUnits(r, b, n);
  r->StoreSign(1);
  return Checked(res = res->ShlTo(static_cast<Integer>(s), aLocal));
}

iDSInteger* tDSIHeader::GCDInto(const DSI& aOther) { return IntoResult(this, GCDTo(aOther, true), "GCDInto"); }

DSI tDSIHeader::LCMTo(const DSI& aOther, bool aLocal) {
  DSI g = GCDTo(aOther, true);
  return MulTo(aOther, true)->DivTo(g, aLocal);
}

iDSInteger* tDSIHeader::LCMInto(const DSI& aOther) { return IntoResult(this, LCMTo(aOther, true), nullptr); }

// ---------------------------------------------------------------------------------------
// Symbols and squares

Integer tDSIHeader::JacobiSymbol(const DSI& aModulus) {
  tDSInteger* n0 = Rec(aModulus);
  MSBOf(n0);
  if (n0->Sign() <= 0) throw eDSIException("JacobiSymbol called with non-positive aModulus");
  if ((L(n0)[0] & 1) == 0) throw eDSIException("JacobiSymbol called with even aModulus");
  DSI a = ModTo(aModulus, true);
  DSI n = CopyOf(n0, true);
  Integer t = 1;
  while (!a->IsZero()) {
    const unsigned z = TrailingZeros(Rec(a));
    a->ShrInto(z);
    const uint32_t r8 = Low32(n) & 7;
    if ((z & 1) && (r8 == 3 || r8 == 5)) t = -t;
    std::swap(a, n);
    if ((Low32(a) & 3) == 3 && (Low32(n) & 3) == 3) t = -t;
    a = a->ModTo(n, true);
  }
  return n->IsOne() ? t : 0;
}

Integer tDSIHeader::LegendreSymbol(const DSI& aPrime) {
  DSI e = aPrime->AddInt32To(-1, true)->ShrTo(1, true);
  DSI r = ExpModTo(e, aPrime, true);
  if (r->IsZero()) return 0;
  if (r->IsOne()) return 1;
  if (r->AddInt32To(1, true)->CmpOffset(aPrime, 0) == 0) return -1;
  throw eDSIException("LegendreSymbol: Illegal parameter. aPrime is not a prime");
}

bool tDSIHeader::IsPerfectSquare() {
  const unsigned b = MSBOf(fSelf);
  if (b == 0) return true;
  if (fSelf->Sign() < 0) return false;
  // Newton's iteration from above: x0 >= sqrt(n), decreasing to floor(sqrt(n)).
  DSI n = CopyOf(fSelf, true);
  DSI x = Small(1)->ShlTo(static_cast<Integer>((b + 1) / 2), true);
  for (;;) {
    DSI y = x->AddTo(n->DivTo(x, true), true)->ShrTo(1, true);
    if (y->CmpOffset(x, 0) >= 0) break;
    x = y;
  }
  return x->SqrTo(true)->CmpOffset(n, 0) == 0;
}

// ---------------------------------------------------------------------------------------
// Square roots modulo a prime: the root is checked before it is answered, so that a
// non-residue answers nil on every path.

DSI tDSIHeader::SqrtModPrimeTo(const DSI& aP, bool aLocal) {
  tDSInteger* p = Rec(aP);
  if ((L(p)[0] & 1) == 0) throw eDSIException("SqrtModPrimeTo: An even integer cannot be a prime.");
  DSI a = ModTo(aP, true);
  const uint64_t words = Words(p);
  if (a->IsZero()) return NewInt(words, aLocal);
  DSI r;
  const uint32_t p8 = Low32(aP) & 7;
  if ((p8 & 3) == 3) {
    r = a->ExpModTo(aP->ShrTo(2, true)->AddInt32To(1, true), aP, true);
  } else if (p8 == 5) {
    DSI a2 = a->ShlTo(1, true);
    DSI g = a2->ExpModTo(aP->ShrTo(3, true), aP, true);
    DSI i = a2->MulModTo(g->SqrTo(true), aP, true);
    r = a->MulModTo(g, aP, true)->MulModTo(i->AddInt32To(-1, true), aP, true);
  } else {
    // p = 1 mod 8: Tonelli-Shanks with the least non-residue.
    if (a->LegendreSymbol(aP) != 1) return DSI();
    DSI q = aP->AddInt32To(-1, true);
    const unsigned s = TrailingZeros(Rec(q));
    q->ShrInto(s);
    DSI z = Small(2);
    while (z->JacobiSymbol(aP) != -1) z->AddInt32Into(1);
    DSI c = z->ExpModTo(q, aP, true);
    DSI t = a->ExpModTo(q, aP, true);
    r = a->ExpModTo(q->AddInt32To(1, true)->ShrTo(1, true), aP, true);
    unsigned mm = s;
    while (!t->IsOne()) {
      unsigned i = 0;
      DSI tt = t;
      while (!tt->IsOne()) {
        tt = tt->SqrModTo(aP, true);
        if (++i == mm) return DSI();
      }
      DSI bb = c;
      for (unsigned j = 0; j + 1 < mm - i; ++j) bb = bb->SqrModTo(aP, true);
      mm = i;
      c = bb->SqrModTo(aP, true);
      t = t->MulModTo(c, aP, true);
      r = r->MulModTo(bb, aP, true);
    }
  }
  if (r->SqrModTo(aP, true)->CmpOffset(a, 0) != 0) return DSI();
  return Sized(r, words, aLocal);
}

iDSInteger* tDSIHeader::SqrtModPrimeInto(const DSI& aP) {
  DSI r = SqrtModPrimeTo(aP, true);
  if (!r) return nullptr;  // no root: self is left as it was
  return IntoResult(this, r, "SqrtModPrimeInto");
}

}  // namespace vq
