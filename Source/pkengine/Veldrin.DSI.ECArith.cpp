// Curves, point objects and the Jacobian working record.
#include "Veldrin.DSI.ECArith.h"

#include <algorithm>
#include <vector>

#include "Veldrin.DSI.Arith.h"
#include "ct.h"
#include "vqDLIntegers.h"
#include "vqECBackend.h"
#include "vqECGeneric.h"

namespace vq {

namespace {

using dlint::Copy;
using dlint::Eq;
using dlint::IsMinus3;
using dlint::NewInt;

// Treats a Z that was never set like a zero one; tECPointImpl::Compare relies on this, because
// affine point objects normally carry no Z.
bool IsZeroOrNil(const DSI& a) { return !a || a->IsZero(); }

// Field operations of one curve.
struct tFieldOps {
  // A plain pointer that holds no count: the IPtr given to Ops must outlive the record. p is read
  // once, so a later change of the curve's prime is not seen here.
  iECurve* c;
  DSI p;
  DSI Mul(const DSI& a, const DSI& b) const { return c->MulModProc(a, b); }
  // Takes its argument by value because ModProc replaces the handle it is given; the caller's own
  // handle stays on the unreduced number.
  DSI Mod(DSI a) const {
    c->ModProc(a);
    return a;
  }
  DSI Add(const DSI& a, const DSI& b) const { return a->AddModTo(b, p, true); }
  DSI Sub(const DSI& a, const DSI& b) const { return a->SubModTo(b, p, true); }
  DSI Small(const DSI& a, Cardinal k) const { return Mod(a->MulUInt32To(k, true)); }
};

tFieldOps Ops(const IPtr<iECurve>& aCurve) { return tFieldOps{aCurve.get(), aCurve->GetQ()}; }

// ---------------------------------------------------------------------------------------
// Units of the fixed-length engine.

using ec::tUnit;

using dlint::FromUnits;
using dlint::ToUnits;

// A non-negative residue modulo p (reduced only when it is not one already).
DSI Residue(const DSI& a, const DSI& p) {
  // A curve may store a as -3; this turns it into p - 3, the form the fixed-length engine and the
  // general doubling formula work with.
  if (a->GetSign() >= 0 && a->CmpOffset(p, 0) < 0) return a;
  return a->ModTo(p, true);
}

// The curve loaded into the fixed-length engine; false when it does not fit.
bool LoadGeneric(const IPtr<iECurve>& aCurve, ec::tCurve& aOut) {
  const DSI p = aCurve->GetQ(), a = aCurve->GetA(), b = aCurve->GetB();
  // An odd p of at least three bits means p >= 5. Anything else is left to the sliding window, as
  // is a curve with a parameter missing.
  if (!p || !a || !b || p->GetSign() <= 0 || !p->IsOdd() || p->MSB() < 3) return false;
  // Rounds up to whole 64-bit units: a 521-bit p gives (521 + 63) / 64 = 9. All three arrays are
  // filled to this same length.
  const size_t n = (p->MSB() + 63) / 64;
  if (n > ec::kMaxUnits) return false;
  tUnit pu[ec::kMaxUnits], au[ec::kMaxUnits], bu[ec::kMaxUnits];
  ToUnits(p, pu, n);
  ToUnits(Residue(a, p), au, n);
  ToUnits(Residue(b, p), bu, n);
  return aOut.Init(pu, au, bu, n);
}

// Bytes of one coordinate, rounded up: 256 bits give 32, 521 bits give 66. Backend buffers for x
// and y all have this length.
size_t CoordBytes(const DSI& p) { return (p->MSB() + 7) / 8; }

// Writes into a buffer of exactly aLen bytes whatever the size of v, so the length shows nothing
// about the value. The sign is lost.
TBytes Octets(const DSI& v, size_t aLen) {
  TBytes r(aLen);
  IPtr<iDSIntegerConv> conv;
  v->AsIntegerConv(conv);
  conv->UToBase256(r.data(), static_cast<Integer>(aLen));
  return r;
}

DSI FromOctets(const uint8_t* aData, size_t aLen, bool aLocal) {
  DSI r;
  GetDSIPool()->UFromBase256(aData, static_cast<Integer>(aLen), 0, r, aLocal);
  return r;
}

// The scalar's bits the ladder scans: bits(n) (bits(p) + 1 without an order); more only
// for a scalar that is longer than that, which no reduced secret scalar is.
unsigned LadderBits(const IPtr<iECurve>& aCurve, const DSI& aK, size_t& aUnits) {
  const DSI n = aCurve->GetR();
  // The length comes from the order, not from the scalar, so a short k is scanned over as many
  // bits as a long one.
  unsigned bits = n && n->GetSign() > 0 ? n->MSB() : aCurve->GetQ()->MSB() + 1;
  const size_t have = static_cast<size_t>(CmnGetDSInteger(aK)->Size()) + 1;
  size_t units = (bits + 63) / 64;
  // Looks for set bits at or above position bits. All units are visited and their high parts ORed
  // together, with no early exit on a scalar's content.
  if (have * 64 > bits) {
    std::vector<uint64_t> all(have);
    ToUnits(aK, all.data(), have);
    uint64_t high = 0;
    for (size_t i = 0; i < have; ++i) {
      const unsigned lo = static_cast<unsigned>(64 * i);
      if (lo + 64 <= bits) continue;
      // Keeps only the bits of this unit that lie beyond the limit. With bits = 521 the unit at lo
      // = 512 still owns 9 valid bits, so the mask clears the low 9 and keeps the other 55; a unit
      // starting at or past the limit is kept whole.
      const uint64_t mask = lo >= bits ? ~uint64_t{0} : ~((uint64_t{1} << (bits - lo)) - 1);
      high |= all[i] & mask;
    }
    ProtectClear(all.data(), all.size() * sizeof(uint64_t));
    // Public: only a scalar beyond the order's length has bits up there.
    if (CTDeclassify(high != 0)) {
      bits = aK->MSB();
      units = (bits + 63) / 64;
    }
  }
  aUnits = units;
  return bits;
}

// Z stays nil, which marks the coordinates as affine. The point takes the handles it is given,
// without copying the numbers.
IPtr<iECPoint> AffinePoint(const IPtr<iECurve>& aCurve, const DSI& x, const DSI& y) {
  IPtr<iECPointInternal> r = tECPointRefCounted::Create(aCurve);
  r->SetX(x);
  r->SetY(y);
  return r;
}

IPtr<iECPoint> Infinity(const IPtr<iECurve>& aCurve) { return tECPointRefCounted::CreateInf(aCurve); }

// The point a backend answered; false when it had none.
bool BackendResult(ecb::tMulResult aR, const IPtr<iECurve>& aCurve, const TBytes& aX, const TBytes& aY,
                   IPtr<iECPoint>& aResult) {
  if (aR == ecb::mrInfinity) {
    aResult = Infinity(aCurve);
    return true;
  }
  // Any other answer leaves aResult untouched, so the caller can go on to its slower path.
  if (aR != ecb::mrPoint) return false;
  aResult = AffinePoint(aCurve, FromOctets(aX.data(), aX.size(), false), FromOctets(aY.data(), aY.size(), false));
  return true;
}

// k (x, y) through the curve's backend, or the fixed-length engine; false when neither
// takes the curve.
bool MulFast(const IPtr<iECurve>& aCurve, const DSI& x, const DSI& y, const DSI& aK, IPtr<iECPoint>& aResult) {
  const DSI p = aCurve->GetQ();
  if (auto* cc = dynamic_cast<tCustomECurve*>(aCurve.get())) {
    const int id = cc->FixedBackendId();
    // The backend gets x and y only as reduced, non-negative values. Other coordinates go on to
    // the generic engine below, which reduces them first.
    if (id != ecb::kNoBackend && x->GetSign() >= 0 && y->GetSign() >= 0 && x->CmpOffset(p, 0) < 0 &&
        y->CmpOffset(p, 0) < 0) {
      const size_t c = CoordBytes(p);
      const DSI n = aCurve->GetR();
      const size_t klen = (n->MSB() + 7) / 8;
      size_t units = 0;
      LadderBits(aCurve, aK, units);
      // The buffer must hold the order's length and also every unit LadderBits asks for. A 256-bit
      // order gives max(32, 8 * 4) = 32 bytes, a 521-bit one max(66, 8 * 9) = 72; an overlong
      // scalar makes it grow instead of being cut off.
      const size_t kl = std::max(klen, 8 * units);
      TBytes k = Octets(aK, kl);  // |k|, wiped when released
      TBytes px = Octets(x, c), py = Octets(y, c), ox(c), oy(c);
      IPtr<iECPoint> g = aCurve->GetG();
      // Compared by value, so a clone of the generator is recognized as well as the curve's own
      // point object.
      const bool isG = g && Eq(g->GetX(), x) && Eq(g->GetY(), y);
      ecb::tMulResult r = ecb::ScalarMul(id, k.data(), kl, px.data(), py.data(), isG, ox.data(), oy.data());
      CTUnpoison(&r, sizeof r);
      CTUnpoison(ox.data(), c);
      CTUnpoison(oy.data(), c);
      // Reaching the end of this block without a result is no error: the same product is then
      // computed by the generic engine.
      if (BackendResult(r, aCurve, ox, oy, aResult)) return true;
    }
  }
  ec::tCurve gc;
  if (!LoadGeneric(aCurve, gc)) return false;
  const size_t n = gc.Units();
  tUnit xu[ec::kMaxUnits], yu[ec::kMaxUnits], rx[ec::kMaxUnits], ry[ec::kMaxUnits];
  ToUnits(Residue(x, p), xu, n);
  ToUnits(Residue(y, p), yu, n);
  size_t kn = 0;
  const unsigned bits = LadderBits(aCurve, aK, kn);
  std::vector<uint64_t> ku(kn);
  ToUnits(aK, ku.data(), kn);
  // The flag comes back as a number and is branched on only after the scalar copy is wiped and the
  // coordinates are declared public.
  const uint64_t inf = gc.MulFixed(rx, ry, xu, yu, ku.data(), kn, bits);
  ProtectClear(ku.data(), ku.size() * sizeof(uint64_t));
  // The product is the caller's answer: public from here on.
  CTUnpoison(rx, sizeof rx);
  CTUnpoison(ry, sizeof ry);
  if (CTDeclassify(inf != 0)) {
    aResult = Infinity(aCurve);
  } else {
    aResult = AffinePoint(aCurve, FromUnits(rx, n, false), FromUnits(ry, n, false));
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The working record

tECPoint::tECPoint(const IPtr<iECPoint>& aPoint) {
  // Infinity has to be caught here through the object's own encoding. Taken as plain coordinates,
  // (0, 0) with Z = 1 would enter the formulas as an ordinary point. For other points the source's
  // Z is not read: x and y count as affine.
  IPtr<iECPointInternal> pi = Supports<iECPointInternal>(aPoint);
  fCurve = aPoint->GetCurve();
  if (pi && pi->IsInf()) {
    *this = MakeInf(fCurve);
    return;
  }
  fX = Copy(aPoint->GetX(), true);
  fY = Copy(aPoint->GetY(), true);
  fZ = NewInt(1, true);
}

tECPoint tECPoint::MakeInf(const IPtr<iECurve>& aCurve) {
  tECPoint r;
  r.fX = NewInt(1, true);
  r.fY = NewInt(1, true);
  r.fZ = NewInt(0, true);
  r.fCurve = aCurve;
  return r;
}

// Tests the Jacobian form, Z = 0. Point objects encode infinity in x and y instead, so the two
// IsInf tests are not interchangeable.
bool tECPoint::IsInf() const { return fZ && fZ->IsZero(); }

IPtr<iECPoint> tECPoint::ProjectiveToAffine() const {
  // Must come first: with Z = 0 the divisions below have no inverse to work with.
  if (IsInf()) return Infinity(fCurve);
  const tFieldOps f = Ops(fCurve);
  const DSI z2 = f.Mul(fZ, fZ);
  const DSI z3 = f.Mul(z2, fZ);
  const DSI x = fX->DivModTo(z2, f.p, false);
  const DSI y = fY->DivModTo(z3, f.p, false);
  return AffinePoint(fCurve, x, y);
}

// Both infinity cases are settled before InternalAdd, whose result has Z = Z1 * Z2 * (difference
// of the x values). With either Z zero that product is zero, and P + infinity would come out as
// infinity instead of P.
tECPoint operator+(const tECPoint& aP, const tECPoint& aQ) {
  VQ_ASSERT(aP.fZ && aQ.fZ, "Assertion failure");
  if (aP.IsInf()) return aQ;
  if (aQ.IsInf()) return aP;
  tECPoint r;
  if (!aP.InternalAdd(aQ, r)) return aP.InternalDouble();
  return r;
}

// Brings both points to a common denominator: U1 = X1 Z2^2, U2 = X2 Z1^2, S1 = Y1 Z2^3, S2 = Y2
// Z1^3. With W = U1 - U2 and R = S1 - S2 the sum is X = R^2 - (U1 + U2) W^2, Z = Z1 Z2 W, and Y
// comes from a halved expression. Neither input may be infinity.
bool tECPoint::InternalAdd(const tECPoint& aQ, tECPoint& aResult) const {
  const tFieldOps f = Ops(fCurve);
  DSI t1 = fX, t2 = fY, t3 = fZ, t4 = aQ.fX, t5 = aQ.fY, t6, t7;
  const bool z1One = aQ.fZ->IsOne();
  // A Z of 1 in aQ makes the scaling of this point a no-op, so up to five multiplications are
  // saved. t6 is set only in this case, and the later use of it is guarded by the same flag.
  if (!z1One) {
    t6 = aQ.fZ;
    t7 = f.Mul(t6, t6);
    t1 = f.Mul(t1, t7);
    t7 = f.Mul(t6, t7);
    t2 = f.Mul(t2, t7);
  }
  t7 = f.Mul(t3, t3);
  t4 = f.Mul(t4, t7);
  t7 = f.Mul(t3, t7);
  t5 = f.Mul(t5, t7);
  t4 = f.Sub(t1, t4);
  t5 = f.Sub(t2, t5);
  // Equal x values leave two cases. If y is equal too, the points are the same and the formula
  // would give zeros, so the caller must double; otherwise they are opposite and the sum is
  // infinity.
  if (t4->IsZero()) {
    if (t5->IsZero()) return false;
    aResult = MakeInf(fCurve);
    return true;
  }
  // Gets the sums back from the differences without extra registers: 2 U1 - (U1 - U2) = U1 + U2,
  // and likewise for S1 + S2.
  t1 = f.Sub(f.Add(t1, t1), t4);
  t2 = f.Sub(f.Add(t2, t2), t5);
  if (!z1One) t3 = f.Mul(t3, t6);
  t3 = f.Mul(t3, t4);
  t7 = f.Mul(t4, t4);
  t4 = f.Mul(t4, t7);
  t7 = f.Mul(t1, t7);
  t1 = f.Mul(t5, t5);
  t1 = f.Sub(t1, t7);
  t7 = f.Sub(t7, f.Add(t1, t1));
  t5 = f.Mul(t5, t7);
  t4 = f.Mul(t2, t4);
  t2 = f.Sub(t5, t4);
  // Halving modulo p: an odd value first gets p added, which is odd, so the shift is exact. With p
  // = 7, 3 becomes 10 and then 5, and 2 * 5 = 10 = 3 mod 7.
  if (t2->IsOdd()) t2 = t2->AddTo(f.p, true);
  t2 = t2->ShrTo(1, true);
  aResult.fX = t1;
  aResult.fY = t2;
  aResult.fZ = t3;
  aResult.fCurve = fCurve;
  return true;
}

// Uses M = 3 X^2 + a Z^4, S = 4 X Y^2, X' = M^2 - 2 S, Y' = M (S - X') - 8 Y^4, Z' = 2 Y Z. On y^2
// = x^3 + x + 1 mod 5, doubling (0, 1, 1) gives M = 1, S = 0, X' = 1, Y' = -9 = 1, Z' = 2, which
// is the affine point (4, 2).
tECPoint tECPoint::InternalDouble() const {
  VQ_ASSERT(fZ, "Assertion failure");
  // A point with y = 0 is its own negative, so its double is infinity.
  if (fY->IsZero() || fZ->IsZero()) return MakeInf(fCurve);
  const tFieldOps f = Ops(fCurve);
  const DSI a = fCurve->GetA();
  DSI m;
  // For a = -3, M factors as 3 (X - Z^2)(X + Z^2), which needs fewer multiplications than the
  // general form.
  if (IsMinus3(a)) {
    const DSI t = f.Mul(fZ, fZ);
    m = f.Small(f.Mul(f.Sub(fX, t), f.Add(fX, t)), 3);
  } else {
    const DSI z2 = f.Mul(fZ, fZ);
    m = f.Add(f.Small(f.Mul(fX, fX), 3), f.Mul(Residue(a, f.p), f.Mul(z2, z2)));
  }
  tECPoint r;
  r.fCurve = fCurve;
  r.fZ = f.Small(f.Mul(fY, fZ), 2);
  const DSI y2 = f.Mul(fY, fY);
  const DSI s = f.Small(f.Mul(fX, y2), 4);
  r.fX = f.Sub(f.Mul(m, m), f.Add(s, s));
  const DSI t8 = f.Small(f.Mul(y2, y2), 8);
  r.fY = f.Sub(f.Mul(m, f.Sub(s, r.fX)), t8);
  return r;
}

tECPoint operator*(const tECPoint& aP, const DSI& aK) {
  tECPoint q = tECPoint::MakeInf(aP.fCurve);
  const Cardinal b = aK->MSB();
  if (b == 0) return q;
  // Longer scalars pay for a larger table: 256 bits give w = 5 and 16 stored points.
  const unsigned w = b < 19 ? 1 : b <= 48 ? 3 : b <= 160 ? 4 : b <= 480 ? 5 : b <= 1344 ? 6 : b <= 3584 ? 7 : 8;
  const size_t count = size_t{1} << (w - 1);
  std::vector<tECPoint> t(count);
  // The table holds odd multiples only, t[i] = (2 i + 1) P, built by adding 2P repeatedly. Even
  // windows are reduced to odd ones in apply.
  t[0] = aP;
  if (count > 1) {
    const tECPoint d = aP.InternalDouble();
    for (size_t i = 1; i < count; ++i) t[i] = t[i - 1] + d;
  }
  // Appends an m-bit window e to q, giving 2^m q + e P. e must not be zero, or the loop that
  // strips trailing zeros would not end. For e = 6, m = 3: tz = 1 and e becomes 3, so q is doubled
  // twice, t[1] = 3P is added and q is doubled once more, which gives 8q + 6P.
  auto apply = [&](uint32_t e, unsigned m) {
    unsigned tz = 0;
    while (!(e & 1)) {
      e >>= 1;
      ++tz;
    }
    for (unsigned i = 0; i < m - tz; ++i) q = q.InternalDouble();
    q = q + t[(e - 1) / 2];
    for (unsigned i = 0; i < tz; ++i) q = q.InternalDouble();
  };
  uint32_t e = 0;
  unsigned ebits = 0;
  for (Cardinal i = b; i-- > 0;) {
    const uint32_t bit = (aK->GetData(i / 32) >> (i % 32)) & 1;
    // Zero bits between windows cost one doubling each. A window therefore opens on a 1 bit, which
    // keeps e nonzero.
    if (ebits == 0 && bit == 0) {
      q = q.InternalDouble();
      continue;
    }
    e = 2 * e + bit;
    ++ebits;
    if (ebits == w) {
      apply(e, w);
      e = 0;
      ebits = 0;
    }
  }
  // The scalar may end inside a window. With w = 3 and the last bits 10, e = 2 and m = 2, so apply
  // yields 4q + 2P.
  if (ebits) {
    unsigned m = 0;
    for (uint32_t v = e; v; v >>= 1) ++m;
    if (e == 0) {
      for (unsigned i = 0; i < ebits; ++i) q = q.InternalDouble();
    } else {
      for (unsigned i = 0; i < ebits - m; ++i) q = q.InternalDouble();
      apply(e, m);
    }
  }
  return q;
}

// ---------------------------------------------------------------------------------------
// Point objects

HRESULT tECPointImpl::QueryInterface(const TGUID& aIID, void** aObj) noexcept {
  if (aIID == iECPointInternal::IID || aIID == iECPoint::IID || aIID == iGroupElement::IID ||
      aIID == IInterface::IID) {
    _AddRef();
    *aObj = static_cast<iECPointInternal*>(this);
    return S_OK;
  }
  *aObj = nullptr;
  return E_NOINTERFACE;
}

Cardinal tECPointImpl::GetSize() { return fData.fX ? fData.fX->GetSize() : 0; }

// Compares coordinates as stored and does not look at the curves the two points belong to.
bool tECPointImpl::Compare(const IPtr<iGroupElement>& aOther) {
  IPtr<iECPoint> o = Supports<iECPoint>(aOther);
  if (!o) return false;  // not a point
  if (!Eq(fData.fX, o->GetX()) || !Eq(fData.fY, o->GetY())) return false;
  const DSI oz = o->GetZ();
  if (IsZeroOrNil(fData.fZ)) return IsZeroOrNil(oz);
  return Eq(fData.fZ, oz);
}

// The copy is always a counted point object, even when this is a curve's contained generator.
// Assign does not carry the curve over, so Create has to receive it.
void tECPointImpl::Clone(IPtr<iGroupElement>& aCopy) {
  IPtr<iECPointInternal> c = tECPointRefCounted::Create(GetCurve());
  c->Assign(IPtr<iECPoint>(this));
  aCopy = c;
}

void tECPointImpl::CloneToGlobal(IPtr<iGroupElement>& aCopy, Cardinal) { Clone(aCopy); }
void tECPointImpl::CloneToLocal(IPtr<iGroupElement>& aCopy, Cardinal) { Clone(aCopy); }
void tECPointImpl::GetAsLocal(IPtr<iGroupElement>& aLocal) { aLocal = IPtr<iGroupElement>(this); }

bool tECPointImpl::GroupOpIteration(const IPtr<iDSInteger>& aK, const IPtr<iGroup>& aGroup,
                                    IPtr<iGroupElement>& aResult) {
  IPtr<iECurve> curve = Supports<iECurve>(aGroup);
  if (!curve) return false;
  // IsInf answers false when a coordinate is missing, so nil is tested separately; a point without
  // coordinates also yields infinity here.
  if (IsInf() || !fData.fX || !fData.fY) {
    aResult = Infinity(curve);
    return true;
  }
  DSI k = aK->GetSign() < 0 ? aK->NegTo(true) : aK;  // the sign is ignored
  IPtr<iECPoint> r;
  if (!MulFast(curve, fData.fX, fData.fY, k, r)) {
    tECPoint rec(IPtr<iECPoint>(this));
    // The arithmetic follows the group passed in, not the curve stored in the point.
    rec.fCurve = curve;
    r = (rec * k).ProjectiveToAffine();
  }
  aResult = r;
  return true;
}

void tECPointImpl::GroupOperation(const IPtr<iGroupElement>& aOther, const IPtr<iGroup>& aGroup,
                                  IPtr<iGroupElement>& aResult) {
  // Cleared first so that each early return below leaves nil, which is how a caller sees that
  // there was no result.
  aResult.reset();
  IPtr<iECPoint> other = Supports<iECPoint>(aOther);
  if (!other) return;  // not a point: no result
  // A point without a curve takes the group's and keeps it after the call.
  if (!GetCurve()) {
    IPtr<iECurve> c = Supports<iECurve>(aGroup);
    if (!c) return;
    SetCurve(c);
  }
  if (!fData.fX || !fData.fY || !other->GetX() || !other->GetY()) return;
  const tECPoint a(IPtr<iECPoint>(this));
  tECPoint b(other);
  // Both records must name one curve: when a is infinity the sum is b itself, and its fCurve then
  // decides the conversion to affine.
  b.fCurve = a.fCurve;
  aResult = (a + b).ProjectiveToAffine();
}

// The integer of a point is its x coordinate; infinity and a point without x both give 0.
bool tECPointImpl::GroupElementToInteger(const IPtr<iGroup>&, IPtr<iDSInteger>& aResult) {
  aResult = fData.fX ? Copy(fData.fX, true) : NewInt(0, true);
  return true;
}

// Copies coordinates and the encoding format but not the curve, so the target keeps the one it
// has.
void tECPointImpl::Assign(const IPtr<iECPoint>& aSource) {
  if (!aSource) throw EIntfCastError("Interface not supported");
  fData.fX = Copy(aSource->GetX(), false);
  fData.fY = Copy(aSource->GetY(), false);
  fData.fZ = Copy(aSource->GetZ(), false);
  fE2OSFormat = aSource->GetFE2OSFormat();
}

// The encoding needs a pair that is not on the curve. (0, 0) serves while b is nonzero, but with b
// = 0 it satisfies y^2 = x^3 + a x, so (0, 1) is used there. InitInf must apply the same rule.
bool tECPointImpl::IsInf() {
  if (!fData.fX || !fData.fY || !fData.fX->IsZero()) return false;
  IPtr<iECurve> c = GetCurve();
  const bool b0 = c && c->GetB() && c->GetB()->IsZero();
  return b0 ? fData.fY->IsOne() : fData.fY->IsZero();
}

void tECPointImpl::InitInf() {
  IPtr<iECurve> c = GetCurve();
  const bool b0 = c && c->GetB() && c->GetB()->IsZero();
  fData.fX = NewInt(0, false);
  fData.fY = NewInt(b0 ? 1 : 0, false);
  fData.fZ.reset();
}

bool tECPointImpl::CompressedBit() { return fData.fY && fData.fY->IsOdd(); }

bool tECPointImpl::IsOnCurve() {
  IPtr<iECurve> c = GetCurve();
  if (!c || !c->GetQ() || !c->GetA() || !c->GetB() || !fData.fX || !fData.fY) return false;
  if (IsInf()) return false;
  const tFieldOps f = Ops(c);
  const DSI& x = fData.fX;
  const DSI& y = fData.fY;
  // Unreduced coordinates are refused, not reduced: x and x + p would satisfy the same equation,
  // and the backend calls that follow this check need values below p.
  if (x->GetSign() < 0 || y->GetSign() < 0 || x->CmpOffset(f.p, 0) >= 0 || y->CmpOffset(f.p, 0) >= 0) return false;
  const DSI l = f.Mul(y, y);
  const DSI r = f.Mod(f.Mul(f.Mul(x, x), x)->AddTo(f.Mul(x, c->GetA()), true)->AddTo(c->GetB(), true));
  return l->CmpOffset(r, 0) == 0;
}

bool tECPointImpl::Decompress(bool aBit) {
  IPtr<iECurve> c = GetCurve();
  if (!c || !c->GetQ() || !c->GetA() || !c->GetB() || !fData.fX) return false;
  const tFieldOps f = Ops(c);
  const DSI& x = fData.fX;
  if (x->GetSign() < 0 || x->CmpOffset(f.p, 0) >= 0) return false;  // x must be a field element
  if (auto* cc = dynamic_cast<tCustomECurve*>(c.get()); cc && cc->FixedBackendId() != ecb::kNoBackend) {
    const size_t cb = CoordBytes(f.p);
    TBytes px = Octets(x, cb), oy(cb);
    const ecb::tMulResult r = ecb::DecompressVartime(cc->FixedBackendId(), px.data(), aBit, oy.data());
    // From the backend mrInfinity means that this x has no y. An answer that is neither this nor
    // mrPoint falls through to the general square root.
    if (r == ecb::mrInfinity) return false;
    if (r == ecb::mrPoint) {
      fData.fY = FromOctets(oy.data(), cb, false);
      return true;
    }
  }
  const DSI r = f.Mod(f.Mul(f.Mul(x, x), x)->AddTo(f.Mul(x, c->GetA()), true)->AddTo(c->GetB(), true));
  DSI root = r->SqrtModPrimeTo(f.p, true);
  if (!root) return false;
  // The p = 3 mod 4 and 5 mod 8 formulas answer a value for a non-residue too: only a
  // verified root counts.
  if (f.Mul(root, root)->CmpOffset(r, 0) != 0) return false;
  // The two roots are root and p - root, and since p is odd exactly one of them is odd unless root
  // is 0. With p = 7, root = 2 and aBit true, y becomes 7 - 2 = 5.
  if (root->IsOdd() == aBit || root->IsZero()) {
    if (root->IsZero() && aBit) return false;  // y = 0 has no odd form
    fData.fY = Copy(root, false);
  } else {
    fData.fY = f.p->SubTo(root, false);
  }
  return true;
}

// Counts go to the curve, so a reference to the generator keeps the whole curve alive.
int32_t tECPointContained::_AddRef() noexcept { return fOwner->_AddRef(); }
int32_t tECPointContained::_Release() noexcept { return fOwner->_Release(); }
IPtr<iECurve> tECPointContained::GetCurve() { return IPtr<iECurve>(static_cast<tECurveFace*>(fOwner)); }
void tECPointContained::SetCurve(const IPtr<iECurve>&) { throw eDSIException("Curve property read-only"); }

int32_t tECPointRefCounted::_Release() noexcept {
  // The result of the decrement is kept in a local because the object may be gone by the time it
  // is returned.
  const int32_t r = --fRefCount;
  if (r == 0) delete this;
  return r;
}

// fRefCount starts at 1, so references taken and dropped during construction cannot delete the
// object; AfterConstruction removes that count and the IPtr returned here holds the first real
// one.
IPtr<iECPointInternal> tECPointRefCounted::Create(const IPtr<iECurve>& aCurve) {
  tECPointRefCounted* p = New<tECPointRefCounted>();
  p->fData.fCurve = aCurve;
  return IPtr<iECPointInternal>(p);
}

IPtr<iECPointInternal> tECPointRefCounted::CreateInf(const IPtr<iECurve>& aCurve) {
  IPtr<iECPointInternal> r = Create(aCurve);
  static_cast<tECPointImpl*>(r.get())->InitInf();
  return r;
}

// ---------------------------------------------------------------------------------------
// Curves

void tCustomECurve::AfterConstruction() {
  // The generator has to exist before InternalInit, since an override that sets it writes through
  // fGImpl. Running this after the constructor also lets the virtual call reach the derived class.
  fGImpl = new tECPointContained(this);
  InternalInit();
  tOptionallyRefCountedObject::AfterConstruction();
}

// Deleted directly, not through _Release, which would forward to the curve being destroyed.
tCustomECurve::~tCustomECurve() { delete fGImpl; }

bool tCustomECurve::Compare(const IPtr<iDiscreteLogField>& aParams) {
  IPtr<iECurve> c = Supports<iECurve>(aParams);
  return c && IsCurve(c);
}

bool tCustomECurve::Compare(const IPtr<iECurve>& aCurve) { return aCurve && IsCurve(aCurve); }

// Asks the class whether this very instance still matches its curve, so the answer follows from
// IsCurve as overridden.
bool tCustomECurve::Validate() { return IsCurve(IPtr<iECurve>(static_cast<tECurveFace*>(this))); }

bool tCustomECurve::IsCurve(const IPtr<iECurve>&) { return false; }

// ModProc and MulModProc are the reduction hooks that tFieldOps calls, so an override changes all
// point arithmetic on the records and must give the same residues as these.
void tCustomECurve::ModProc(DSI& aA) { aA = aA->ModTo(fQ, true); }

DSI tCustomECurve::MulModProc(const DSI& aX, const DSI& aY) { return aX->MulModTo(aY, fQ, true); }

// Hands out the contained object itself, not a copy: setting its coordinates changes the curve's
// generator.
IPtr<iECPoint> tCustomECurve::GetG() { return IPtr<iECPoint>(fGImpl); }
GE tCustomECurve::GetGenerator() { return GE(fGImpl); }

// Copies the values into the contained point; an argument that is not a point is ignored without
// an error.
void tCustomECurve::SetGenerator(const GE& aValue) {
  IPtr<iECPoint> p = Supports<iECPoint>(aValue);
  if (p) fGImpl->Assign(p);
}

void tCustomECurve::Assign(const IPtr<iECurve>& aSource) {
  if (!aSource) throw EIntfCastError("Interface not supported");
  // Done first: a source without a generator raises here, before any parameter of this curve has
  // been replaced.
  fGImpl->Assign(aSource->GetG());
  fQ = Copy(aSource->GetQ(), false);
  fR = Copy(aSource->GetR(), false);
  fK = Copy(aSource->GetK(), false);
  fA = Copy(aSource->GetA(), false);
  fB = Copy(aSource->GetB(), false);
  fCurveOID = aSource->GetCurveOID();
}

void tCustomECurve::Assign(const IPtr<iDiscreteLogField>& aSource) {
  IPtr<iECurve> c = Supports<iECurve>(aSource);
  if (!c) throw EIntfCastError("Interface not supported");
  Assign(c);
}

// The cofactor and the curve OID take no part in the comparison.
bool tCustomECurve::SameValues(const IPtr<iECurve>& aOther) {
  if (!aOther) return false;
  if (!Eq(fA, aOther->GetA()) || !Eq(fB, aOther->GetB()) || !Eq(fQ, aOther->GetQ()) || !Eq(fR, aOther->GetR()))
    return false;
  IPtr<iECPoint> g = aOther->GetG();
  return g && Eq(fGImpl->GetX(), g->GetX()) && Eq(fGImpl->GetY(), g->GetY());
}

bool tECurve::Compare(const IPtr<iDiscreteLogField>& aParams) {
  IPtr<iECurve> c = Supports<iECurve>(aParams);
  return c && SameValues(c);
}

bool tECurve::Compare(const IPtr<iECurve>& aCurve) { return SameValues(aCurve); }

bool tECurve::Validate() {
  if (!fQ || !fA || !fB || !fR || !fGImpl->GetX() || !fGImpl->GetY()) return false;
  // A prime of at least three bits excludes 2 and 3, for which the short curve equation and the
  // discriminant test below do not hold.
  if (fQ->GetSign() <= 0 || fQ->MSB() < 3 || !ValidatePrime(fQ)) return false;
  const IPtr<iECurve> self(static_cast<tECurveFace*>(this));
  const tFieldOps f = Ops(self);
  const DSI a = Residue(fA, fQ), b = Residue(fB, fQ);
  // 4 a^3 + 27 b^2 != 0 (mod p)
  const DSI d = f.Mod(f.Mul(f.Mul(a, a), a)->MulUInt32To(4, true)->AddTo(f.Mul(b, b)->MulUInt32To(27, true), true));
  // Zero means a singular curve. For a = -3 and b = 2, 4 * (-27) + 27 * 4 = 0, so that pair is
  // refused for every p.
  if (d->IsZero()) return false;
  if (!fGImpl->IsOnCurve()) return false;
  if (fR->GetSign() <= 0 || fR->MSB() < 2 || !ValidatePrime(fR)) return false;
  IPtr<iGroupElement> ng;
  // G is already known to be a finite point on the curve and n to be prime, so n G = infinity
  // proves that the order of G is exactly n.
  if (!fGImpl->GroupOpIteration(fR, IPtr<iGroup>(static_cast<tDLFieldFace*>(this)), ng)) return false;
  IPtr<iECPointInternal> pi = Supports<iECPointInternal>(ng);
  return pi && pi->IsInf();
}

IPtr<iECurve> NewECurve() { return IPtr<iECurve>(static_cast<tECurveFace*>(New<tECurve>(true))); }

bool ECDoubleScalarMulVartime(const IPtr<iECurve>& aCurve, const DSI& aU1, const DSI& aU2,
                              const IPtr<iECPoint>& aW, IPtr<iECPoint>& aResult) {
  if (!aCurve || !aW) return false;
  const IPtr<iGroup> group = Supports<iGroup>(aCurve);
  if (!group) return false;
  auto* cc = dynamic_cast<tCustomECurve*>(aCurve.get());
  IPtr<iECPointInternal> wi = Supports<iECPointInternal>(aW);
  // The backend is used only for a finite W on the curve and non-negative scalars; other input
  // goes to the separate products below.
  if (cc && wi && !wi->IsInf() && wi->IsOnCurve() && cc->FixedBackendId() != ecb::kNoBackend && aU1->GetSign() >= 0 &&
      aU2->GetSign() >= 0) {
    const DSI p = aCurve->GetQ();
    const size_t c = CoordBytes(p);
    // One byte more than the scalar needs: 256 bits give 33 bytes, and a zero scalar still has a
    // buffer of one byte.
    const size_t l1 = (aU1->MSB() + 7) / 8 + 1, l2 = (aU2->MSB() + 7) / 8 + 1;
    TBytes u1 = Octets(aU1, l1), u2 = Octets(aU2, l2), px = Octets(aW->GetX(), c), py = Octets(aW->GetY(), c), ox(c),
           oy(c);
    const ecb::tMulResult r = ecb::DoubleScalarMulVartime(cc->FixedBackendId(), u1.data(), l1, u2.data(), l2,
                                                          px.data(), py.data(), ox.data(), oy.data());
    if (BackendResult(r, aCurve, ox, oy, aResult)) return true;
  }
  IPtr<iGroupElement> a, b, s;
  // General path: two independent multiplications and one addition. If the addition gives no
  // result, s stays nil and the function returns false.
  if (!aCurve->GetG()->GroupOpIteration(aU1, group, a) || !aW->GroupOpIteration(aU2, group, b)) return false;
  a->GroupOperation(b, group, s);
  aResult = Supports<iECPoint>(s);
  return bool(aResult);
}

int ECDoubleScalarMulMatchXVartime(const IPtr<iECurve>& aCurve, const DSI& aU1, const DSI& aU2,
                                   const IPtr<iECPoint>& aW, const DSI& aR) {
  if (!aCurve || !aW || !aR) return -1;
  auto* cc = dynamic_cast<tCustomECurve*>(aCurve.get());
  IPtr<iECPointInternal> wi = Supports<iECPointInternal>(aW);
  // Each condition that rules out the backend answers -1, not 0, so that the caller computes the
  // point instead of taking it as a mismatch. That aR is below n is not tested here and is up to
  // the caller.
  if (!cc || !wi || wi->IsInf() || !wi->IsOnCurve() || cc->FixedBackendId() == ecb::kNoBackend ||
      aU1->GetSign() < 0 || aU2->GetSign() < 0 || aR->GetSign() <= 0)
    return -1;
  const DSI p = aCurve->GetQ();
  const size_t c = CoordBytes(p);
  // A longer aR would not fit the c bytes handed to the backend.
  if ((aR->MSB() + 7) / 8 > c) return -1;
  const size_t l1 = (aU1->MSB() + 7) / 8 + 1, l2 = (aU2->MSB() + 7) / 8 + 1;
  TBytes u1 = Octets(aU1, l1), u2 = Octets(aU2, l2), px = Octets(aW->GetX(), c), py = Octets(aW->GetY(), c),
         r = Octets(aR, c);
  const ecb::tMulResult m = ecb::DoubleScalarMulMatchXVartime(cc->FixedBackendId(), u1.data(), l1, u2.data(), l2,
                                                              px.data(), py.data(), r.data());
  // Only mrPoint counts as a match. Every other answer except mrUnavailable, infinity included,
  // becomes 0.
  return m == ecb::mrUnavailable ? -1 : m == ecb::mrPoint ? 1 : 0;
}

}  // namespace vq
