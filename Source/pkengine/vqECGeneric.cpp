// Jacobian arithmetic (IEEE 1363 A.10 formulas) over Montgomery units. Additions compute
// the doubling as well and select among the results by masks, so the equal, opposite and
// infinite cases take the same steps as the general one.
#include "vqECGeneric.h"

#include "Veldrin.DSI.Arith.h"
#include "ct.h"
#include "vqMont.h"

namespace vq::ec {

namespace {

// One operation's field: Montgomery context plus scratch units, wiped when the frame ends.
struct tField {
  mont::tCtx m;
  size_t n;
  const tUnit* p;
  tUnit* d;  // n units for masked corrections

  void Add(tUnit* r, const tUnit* a, const tUnit* b) const noexcept {
    const uint64_t c = limbs::Add(r, a, b, n);
    const uint64_t borrow = limbs::Sub(d, r, p, n);
    limbs::CondCopy(CTBitMask64((c | (borrow ^ 1)) & 1), r, d, n);
  }
  void Sub(tUnit* r, const tUnit* a, const tUnit* b) const noexcept {
    const uint64_t borrow = limbs::Sub(r, a, b, n);
    limbs::Add(d, r, p, n);
    limbs::CondCopy(CTBitMask64(borrow & 1), r, d, n);
  }
  void Mul(tUnit* r, const tUnit* a, const tUnit* b) const { mont::Mul(m, r, a, b); }
  void Copy(tUnit* r, const tUnit* a) const noexcept {
    for (size_t i = 0; i < n; ++i) r[i] = a[i];
  }
};

// A Jacobian point: 3 n units X, Y, Z; Z = 0 is the point at infinity.
struct tJac {
  tUnit* x;
  tUnit* y;
  tUnit* z;
};

tJac TakeJac(limbs::tScratchFrame& f, size_t n) {
  tUnit* u = f.Take(3 * n);
  return {u, u + n, u + 2 * n};
}

void CondCopyJac(uint64_t aMask, const tJac& r, const tJac& a, size_t n) noexcept {
  limbs::CondCopy(aMask, r.x, a.x, n);
  limbs::CondCopy(aMask, r.y, a.y, n);
  limbs::CondCopy(aMask, r.z, a.z, n);
}

void CondSwap(uint64_t aMask, const tJac& a, const tJac& b, size_t n) noexcept {
  tUnit* pa[3] = {a.x, a.y, a.z};
  tUnit* pb[3] = {b.x, b.y, b.z};
  for (int j = 0; j < 3; ++j)
    for (size_t i = 0; i < n; ++i) {
      const uint64_t t = (pa[j][i] ^ pb[j][i]) & aMask;
      pa[j][i] ^= t;
      pb[j][i] ^= t;
    }
}

struct tOps {
  const tField& F;
  const tUnit* a;
  tUnit* t[8];

  // r = 2 q; r may be q. Y = 0 or Z = 0 give Z' = 0, the point at infinity.
  void Double(const tJac& r, const tJac& q) const {
    tUnit *M = t[0], *S = t[1], *T = t[2], *Y2 = t[3];
    F.Mul(T, q.z, q.z);
    F.Mul(T, T, T);      // Z^4
    F.Mul(T, T, a);      // a Z^4
    F.Mul(M, q.x, q.x);  // X^2
    F.Add(S, M, M);
    F.Add(M, S, M);  // 3 X^2
    F.Add(M, M, T);
    F.Mul(T, q.y, q.z);
    F.Add(r.z, T, T);  // Z' = 2 Y Z (q.y, q.x still needed, r.z written last of q.z uses)
    F.Mul(Y2, q.y, q.y);
    F.Mul(S, q.x, Y2);
    F.Add(S, S, S);
    F.Add(S, S, S);  // S = 4 X Y^2
    F.Mul(T, M, M);
    F.Sub(T, T, S);
    F.Sub(r.x, T, S);  // X' = M^2 - 2 S
    F.Mul(Y2, Y2, Y2);
    F.Add(Y2, Y2, Y2);
    F.Add(Y2, Y2, Y2);
    F.Add(Y2, Y2, Y2);  // 8 Y^4
    F.Sub(S, S, r.x);
    F.Mul(S, M, S);
    F.Sub(r.y, S, Y2);
  }

  // r = p + q for any p, q (r must not alias them); dbl is scratch for 2 p.
  void Add(const tJac& r, const tJac& p, const tJac& q, const tJac& dbl) const {
    const size_t n = F.n;
    tUnit *U1 = t[4], *U2 = t[5], *S1 = t[6], *S2 = t[7], *H = t[0], *R = t[1], *T = t[2], *H2 = t[3];
    F.Mul(T, q.z, q.z);
    F.Mul(U1, p.x, T);
    F.Mul(T, T, q.z);
    F.Mul(S1, p.y, T);
    F.Mul(T, p.z, p.z);
    F.Mul(U2, q.x, T);
    F.Mul(T, T, p.z);
    F.Mul(S2, q.y, T);
    F.Sub(H, U2, U1);
    F.Sub(R, S2, S1);
    const uint64_t same = limbs::IsZeroMask(H, n) & limbs::IsZeroMask(R, n);
    F.Mul(r.z, p.z, q.z);
    F.Mul(r.z, r.z, H);  // Z3 = H Z1 Z2
    F.Mul(H2, H, H);
    F.Mul(H, H2, H);     // H^3
    F.Mul(U1, U1, H2);   // U1 H^2
    F.Mul(T, R, R);
    F.Sub(T, T, H);
    F.Sub(T, T, U1);
    F.Sub(r.x, T, U1);  // X3 = R^2 - H^3 - 2 U1 H^2
    F.Sub(U1, U1, r.x);
    F.Mul(U1, R, U1);
    F.Mul(S1, S1, H);
    F.Sub(r.y, U1, S1);  // Y3 = R (U1 H^2 - X3) - S1 H^3
    Double(dbl, p);
    const uint64_t pInf = limbs::IsZeroMask(p.z, n);
    const uint64_t qInf = limbs::IsZeroMask(q.z, n);
    CondCopyJac(same & ~pInf & ~qInf, r, dbl, n);
    CondCopyJac(qInf, r, p, n);
    CondCopyJac(pInf, r, q, n);
  }
};

// r = a^e for a public exponent e (square and multiply over its bits).
void PowVartime(const tField& F, tUnit* r, const tUnit* a, const tUnit* e, const tUnit* one, tUnit* t) {
  F.Copy(t, one);
  const unsigned bits = limbs::BitLengthVartime(e, F.n);
  for (unsigned i = bits; i-- > 0;) {
    F.Mul(t, t, t);
    if ((e[i / 64] >> (i % 64)) & 1) F.Mul(t, t, a);
  }
  F.Copy(r, t);
}

void MakeField(tField& F, limbs::tScratchFrame& frame, const tUnit* p, size_t n) {
  mont::Init(F.m, p, n, frame);
  F.n = n;
  F.p = p;
  F.d = frame.Take(n);
}

tOps MakeOps(const tField& F, const tUnit* a, limbs::tScratchFrame& frame) {
  tOps ops{F, a, {}};
  for (auto& u : ops.t) u = frame.Take(F.n);
  return ops;
}

}  // namespace

bool tCurve::Init(const tUnit* p, const tUnit* a, const tUnit* b, size_t n) noexcept {
  fN = 0;
  if (n == 0 || n > kMaxUnits || p[n - 1] == 0 || (p[0] & 1) == 0) return false;
  if (limbs::Cmp(a, p, n) >= 0 || limbs::Cmp(b, p, n) >= 0) return false;
  for (size_t i = 0; i < n; ++i) fP[i] = p[i];
  fPBits = limbs::BitLengthVartime(p, n);
  limbs::tScratchFrame frame;
  mont::tCtx m;
  mont::Init(m, fP, n, frame);
  mont::PowerOfTwo(m, fR2, fPBits, 128 * n);
  mont::PowerOfTwo(m, fOne, fPBits, 64 * n);
  mont::Mul(m, fA, a, fR2);
  mont::Mul(m, fB, b, fR2);
  fN = n;
  return true;
}

void tCurve::Rhs(tUnit* r, const tUnit* x) const {
  const size_t n = fN;
  limbs::tScratchFrame frame;
  tField F{};
  MakeField(F, frame, fP, n);
  tUnit *mx = frame.Take(n), *one = frame.Take(n);
  F.Mul(mx, x, fR2);
  F.Mul(r, mx, mx);
  F.Add(r, r, fA);
  F.Mul(r, r, mx);
  F.Add(r, r, fB);
  one[0] = 1;
  F.Mul(r, r, one);
}

namespace {

void BytesToUnits(tUnit* r, size_t n, const uint8_t* in, size_t len) noexcept {
  for (size_t i = 0; i < n; ++i) r[i] = 0;
  for (size_t i = 0; i < len; ++i) r[i / 8] |= uint64_t{in[len - 1 - i]} << (8 * (i % 8));
}

void UnitsToBytes(uint8_t* out, size_t len, const tUnit* a) noexcept {
  for (size_t i = 0; i < len; ++i) out[len - 1 - i] = static_cast<uint8_t>(a[i / 8] >> (8 * (i % 8)));
}

}  // namespace

size_t tCurve::EncodePoint(uint8_t* aOut, const tUnit* x, const tUnit* y, bool aCompressed) const noexcept {
  const size_t L = CoordBytes();
  aOut[0] = aCompressed ? static_cast<uint8_t>(2 | (y[0] & 1)) : 4;
  UnitsToBytes(aOut + 1, L, x);
  if (aCompressed) return 1 + L;
  UnitsToBytes(aOut + 1 + L, L, y);
  return 1 + 2 * L;
}

bool tCurve::DecodePointVartime(const uint8_t* aIn, size_t aLen, tUnit* x, tUnit* y) const {
  const size_t n = fN, L = CoordBytes();
  if (n == 0 || aLen < 1 + L) return false;
  BytesToUnits(x, n, aIn + 1, L);
  if (limbs::Cmp(x, fP, n) >= 0) return false;
  if (aIn[0] == 4) {
    if (aLen < 1 + 2 * L) return false;
    BytesToUnits(y, n, aIn + 1 + L, L);
    return IsOnCurveVartime(x, y);
  }
  if (aIn[0] != 2 && aIn[0] != 3) return false;
  tUnit r[kMaxUnits] = {};
  Rhs(r, x);
  const std::span<const Cardinal> rw(reinterpret_cast<const Cardinal*>(r), 2 * n);
  const std::span<const Cardinal> pw(reinterpret_cast<const Cardinal*>(fP), 2 * n);
  const DSI pd = IntegersToDSInt(GetDSIPool(), pw, false, true);
  const DSI root = IntegersToDSInt(GetDSIPool(), rw, false, true)->SqrtModPrimeTo(pd, true);
  // Nil for a non-residue (the root routine checks its answer); the point check below
  // verifies the root again.
  if (!root || root->GetSign() < 0 || root->MSB() > 64 * n) return false;
  tUnit s[kMaxUnits] = {};
  const uint32_t* rl = GetDSIntData(root);
  for (size_t i = 0; i < (root->MSB() + 31) / 32; ++i) s[i / 2] |= uint64_t{rl[i]} << (32 * (i % 2));
  if (limbs::Cmp(s, fP, n) >= 0) return false;
  if ((s[0] & 1) != (aIn[0] & 1u)) {
    if (!limbs::IsZeroMask(s, n)) limbs::Sub(s, fP, s, n);
    else if (aIn[0] & 1u) return false;  // y = 0 has no odd form
  }
  for (size_t i = 0; i < n; ++i) y[i] = s[i];
  return IsOnCurveVartime(x, y);
}

bool tCurve::IsOnCurveVartime(const tUnit* x, const tUnit* y) const {
  const size_t n = fN;
  if (n == 0 || limbs::Cmp(x, fP, n) >= 0 || limbs::Cmp(y, fP, n) >= 0) return false;
  limbs::tScratchFrame frame;
  tField F{};
  MakeField(F, frame, fP, n);
  tUnit *mx = frame.Take(n), *my = frame.Take(n), *l = frame.Take(n), *r = frame.Take(n);
  F.Mul(mx, x, fR2);
  F.Mul(my, y, fR2);
  F.Mul(l, my, my);
  F.Mul(r, mx, mx);
  F.Add(r, r, fA);
  F.Mul(r, r, mx);
  F.Add(r, r, fB);
  return limbs::Cmp(l, r, n) == 0;
}

namespace {

// Affine units to Jacobian Montgomery form; an infinity mask gives Z = 0.
void Load(const tField& F, const tJac& j, const tUnit* x, const tUnit* y, uint64_t aInf, const tUnit* r2,
          const tUnit* one) {
  F.Mul(j.x, x, r2);
  F.Mul(j.y, y, r2);
  F.Copy(j.z, one);
  for (size_t i = 0; i < F.n; ++i) j.z[i] &= ~aInf;
}

// Jacobian to affine with Z^-1 = Z^(p-2): the exponent is public, Z is not, and the
// steps follow p only. Infinity (Z = 0) comes out as (0, 0).
uint64_t Store(const tField& F, tUnit* rx, tUnit* ry, const tJac& j, limbs::tScratchFrame& frame,
               const tUnit* one) {
  const size_t n = F.n;
  tUnit *e = frame.Take(n), *zi = frame.Take(n), *t = frame.Take(n), *w = frame.Take(n), *u1 = frame.Take(n);
  limbs::SubUnit(e, F.p, n, 2);
  const uint64_t inf = limbs::IsZeroMask(j.z, n);
  PowVartime(F, zi, j.z, e, one, w);
  F.Mul(t, zi, zi);
  F.Mul(rx, j.x, t);
  F.Mul(t, t, zi);
  F.Mul(ry, j.y, t);
  for (size_t i = 0; i < n; ++i) u1[i] = 0;
  u1[0] = 1;
  F.Mul(rx, rx, u1);  // out of Montgomery form
  F.Mul(ry, ry, u1);
  return inf;
}

}  // namespace

uint64_t tCurve::MulFixed(tUnit* rx, tUnit* ry, const tUnit* x, const tUnit* y, const tUnit* k, size_t kn,
                          unsigned kBits) const {
  const size_t n = fN;
  limbs::tScratchFrame frame;
  tField F{};
  MakeField(F, frame, fP, n);
  const tOps ops = MakeOps(F, fA, frame);
  const tJac r0 = TakeJac(frame, n), r1 = TakeJac(frame, n), s = TakeJac(frame, n), dbl = TakeJac(frame, n);
  Load(F, r1, x, y, 0, fR2, fOne);
  // R0 = infinity, R1 = P; invariant R1 - R0 = P.
  for (size_t i = 0; i < n; ++i) r0.x[i] = fOne[i], r0.y[i] = fOne[i];
  if (kBits > 64 * kn) kBits = static_cast<unsigned>(64 * kn);
  for (unsigned i = kBits; i-- > 0;) {
    const uint64_t bit = CTBitMask64((k[i / 64] >> (i % 64)) & 1);
    CondSwap(bit, r0, r1, n);
    ops.Add(s, r0, r1, dbl);
    ops.Double(r0, r0);
    F.Copy(r1.x, s.x);
    F.Copy(r1.y, s.y);
    F.Copy(r1.z, s.z);
    CondSwap(bit, r0, r1, n);
  }
  return Store(F, rx, ry, r0, frame, fOne);
}

uint64_t tCurve::Add(tUnit* rx, tUnit* ry, const tUnit* x1, const tUnit* y1, uint64_t inf1, const tUnit* x2,
                     const tUnit* y2, uint64_t inf2) const {
  const size_t n = fN;
  limbs::tScratchFrame frame;
  tField F{};
  MakeField(F, frame, fP, n);
  const tOps ops = MakeOps(F, fA, frame);
  const tJac a = TakeJac(frame, n), b = TakeJac(frame, n), s = TakeJac(frame, n), dbl = TakeJac(frame, n);
  Load(F, a, x1, y1, inf1, fR2, fOne);
  Load(F, b, x2, y2, inf2, fR2, fOne);
  ops.Add(s, a, b, dbl);
  return Store(F, rx, ry, s, frame, fOne);
}

}  // namespace vq::ec
