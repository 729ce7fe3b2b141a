// Fixed-length arithmetic modulo the group order for the secret scalars of the schemes.
#include "vqDLScalar.h"

#include "Veldrin.DSI.Arith.h"
#include "ct.h"

namespace vq::dl {

namespace {

void WipeUnits(std::vector<uint64_t>& v) noexcept { WipeMemory(v.data(), v.size() * sizeof(tUnit)); }

// v = v / 2^s mod n for an odd n, 1 <= s <= 63 (aNInv = -n^-1 mod 2^64): v + m n with m
// = v aNInv mod 2^s is a multiple of 2^s below 2^s n.
void HalveMod(tUnit* v, const tUnit* n, size_t aUnits, unsigned s, uint64_t aNInv) noexcept {
  const uint64_t m = (v[0] * aNInv) & ((uint64_t{1} << s) - 1);
  const uint64_t top = limbs::MulAdd1(v, n, aUnits, m);
  limbs::ShrBits(v, v, aUnits, s);
  v[aUnits - 1] |= top << (64 - s);
}

// Strips the trailing zero bits of w (not 0) and divides the coefficient x by as many
// powers of 2 modulo n.
// w has aLen significant units (the rest zero); x has aUnits.
void StripTwos(std::vector<uint64_t>& w, size_t aLen, std::vector<uint64_t>& x, const tUnit* n, size_t aUnits,
               uint64_t aNInv) {
  while (!(w[0] & 1)) {
    const unsigned s = w[0] ? static_cast<unsigned>(__builtin_ctzll(w[0])) : 63;
    limbs::ShrBits(w.data(), w.data(), aLen, s);
    HalveMod(x.data(), n, aUnits, s, aNInv);
  }
}

bool InvVartime(tUnit* r, const tUnit* a, const tUnit* n, size_t aUnits) {
  std::vector<uint64_t> u(a, a + aUnits), v(n, n + aUnits), x1(aUnits), x2(aUnits), t(aUnits);
  x1[0] = 1;
  const uint64_t ninv = mont::NegInv64(n[0]);
  auto isOne = [aUnits](const std::vector<uint64_t>& w) {
    if (w[0] != 1) return false;
    for (size_t i = 1; i < aUnits; ++i)
      if (w[i]) return false;
    return true;
  };
  auto isZero = [aUnits](const std::vector<uint64_t>& w) { return limbs::SigUnitsVartime(w.data(), aUnits) == 0; };
  if (isZero(u)) return false;
  // u and v only shrink: their steps run over their significant units (the units above
  // stay zero); the coefficients keep the full length.
  size_t nu = limbs::SigUnitsVartime(u.data(), aUnits), nv = limbs::SigUnitsVartime(v.data(), aUnits);
  while (!isOne(u) && !isOne(v)) {
    if (nu == 0 || nv == 0) return false;
    StripTwos(u, nu, x1, n, aUnits, ninv);
    StripTwos(v, nv, x2, n, aUnits, ninv);
    const size_t w = nu > nv ? nu : nv;
    // The larger loses the smaller; its coefficient likewise, modulo n.
    if (limbs::Cmp(u.data(), v.data(), w) >= 0) {
      limbs::Sub(u.data(), u.data(), v.data(), w);
      if (limbs::Sub(x1.data(), x1.data(), x2.data(), aUnits)) limbs::Add(x1.data(), x1.data(), n, aUnits);
    } else {
      limbs::Sub(v.data(), v.data(), u.data(), w);
      if (limbs::Sub(x2.data(), x2.data(), x1.data(), aUnits)) limbs::Add(x2.data(), x2.data(), n, aUnits);
    }
    nu = limbs::SigUnitsVartime(u.data(), w);
    nv = limbs::SigUnitsVartime(v.data(), w);
  }
  const std::vector<uint64_t>& x = isOne(u) ? x1 : x2;
  std::copy(x.begin(), x.end(), r);
  return true;
}

}  // namespace

tModN::tModN(const DSI& aN) {
  if (!aN || aN->GetSign() < 0 || !aN->IsOdd() || aN->MSB() < 2) throw Exception("Invalid group order");
  fBits = aN->MSB();  // the order is public
  fUnits = (fBits + 63) / 64;
  const size_t bytes = 8 * fUnits;
  std::vector<uint8_t> be(bytes);
  IPtr<iDSIntegerConv> conv;
  aN->AsIntegerConv(conv);
  conv->UToBase256(be.data(), static_cast<Integer>(bytes));
  fN.assign(fUnits, 0);
  for (size_t i = 0; i < bytes; ++i) fN[(bytes - 1 - i) / 8] |= tUnit{be[i]} << (8 * ((bytes - 1 - i) % 8));
  fT.assign(2 * fUnits + 1, 0);
  fD.assign(fUnits, 0);
  fCtx.n = fUnits;
  fCtx.m = fN.data();
  fCtx.minv = mont::NegInv64(fN[0]);
  fCtx.t = fT.data();
  fCtx.d = fD.data();
  fOne.assign(fUnits, 0);
  fR2.assign(fUnits, 0);
  mont::PowerOfTwo(fCtx, fOne.data(), fBits, 64 * fUnits);
  // R^2 from R 2^u by six Montgomery squares (R 2^t squares to R 2^(2t), 64 u = u 2^6)
  // instead of 64 u more doublings: the object is made for every signature.
  mont::PowerOfTwo(fCtx, fR2.data(), fBits, 64 * fUnits + fUnits);
  for (int i = 0; i < 6; ++i) mont::Mul(fCtx, fR2.data(), fR2.data(), fR2.data());
}

tModN::~tModN() {
  WipeUnits(fT);
  WipeUnits(fD);
}

void tModN::MontMul(tUnit* r, const tUnit* a, const tUnit* b) const { mont::Mul(fCtx, r, a, b); }

void tModN::Load(tUnit* aOut, const DSI& a) const {
  if (!a || a->GetSign() < 0) throw Exception("Invalid scalar");
  const size_t bytes = 8 * fUnits;
  std::vector<uint8_t> be(bytes);
  IPtr<iDSIntegerConv> conv;
  DSI src = a;
  // Storage wider than the order's units holds a long value: reduce it by the engine
  // first. Only public values (representatives, x coordinates of a big field) are that long.
  if (CmnGetDSInteger(a)->Size() > 2 * fUnits) src = a->ModTo(Store(fN.data()), true);
  src->AsIntegerConv(conv);
  try {
    conv->UToBase256(be.data(), static_cast<Integer>(bytes));
  } catch (const Exception&) {
    src = a->ModTo(Store(fN.data()), true);
    src->AsIntegerConv(conv);
    conv->UToBase256(be.data(), static_cast<Integer>(bytes));
  }
  std::vector<uint64_t> x(fUnits), xm(fUnits);
  for (size_t i = 0; i < bytes; ++i) x[(bytes - 1 - i) / 8] |= tUnit{be[i]} << (8 * ((bytes - 1 - i) % 8));
  WipeMemory(be.data(), bytes);
  // x R^2 R^-1 = x R, then x R R^-1 = x mod n: valid for any x below R.
  MontMul(xm.data(), x.data(), fR2.data());
  std::vector<uint64_t> one(fUnits);
  one[0] = 1;
  MontMul(aOut, xm.data(), one.data());
  WipeUnits(x);
  WipeUnits(xm);
}

DSI tModN::Store(const tUnit* a) const {
  const size_t bytes = 8 * fUnits;
  std::vector<uint8_t> be(bytes);
  for (size_t i = 0; i < bytes; ++i) be[bytes - 1 - i] = static_cast<uint8_t>(a[i / 8] >> (8 * (i % 8)));
  DSI r;
  GetDSIPool()->UFromBase256(be.data(), static_cast<Integer>(bytes), 0, r, false);
  WipeMemory(be.data(), bytes);
  return r;
}

void tModN::Add(tUnit* r, const tUnit* a, const tUnit* b) const {
  std::vector<uint64_t> t(fUnits);
  const uint64_t carry = limbs::Add(r, a, b, fUnits);
  const uint64_t borrow = limbs::Sub(t.data(), r, fN.data(), fUnits);
  // Keep r - n when the sum overflowed or r >= n.
  limbs::CondCopy(CTBitMask64((carry | (borrow ^ 1)) & 1), r, t.data(), fUnits);
  WipeUnits(t);
}

void tModN::Sub(tUnit* r, const tUnit* a, const tUnit* b) const {
  std::vector<uint64_t> t(fUnits);
  const uint64_t borrow = limbs::Sub(r, a, b, fUnits);
  limbs::Add(t.data(), r, fN.data(), fUnits);
  limbs::CondCopy(CTBitMask64(borrow & 1), r, t.data(), fUnits);
  WipeUnits(t);
}

void tModN::Mul(tUnit* r, const tUnit* a, const tUnit* b) const {
  std::vector<uint64_t> t(fUnits);
  MontMul(t.data(), a, b);           // a b R^-1
  MontMul(r, t.data(), fR2.data());  // a b
  WipeUnits(t);
}

void tModN::Inv(tUnit* r, const tUnit* a) const {
  // e = n - 2 is public, so its bits may steer the square-and-multiply.
  std::vector<uint64_t> e(fUnits), x(fUnits), acc(fOne);
  limbs::SubUnit(e.data(), fN.data(), fUnits, 2);
  MontMul(x.data(), a, fR2.data());  // a R
  for (size_t i = fBits; i-- > 0;) {
    MontMul(acc.data(), acc.data(), acc.data());
    if ((e[i / 64] >> (i % 64)) & 1) MontMul(acc.data(), acc.data(), x.data());
  }
  std::vector<uint64_t> one(fUnits);
  one[0] = 1;
  MontMul(r, acc.data(), one.data());
  WipeUnits(x);
  WipeUnits(acc);
}

bool tModN::InvVartime(tUnit* r, const tUnit* a) const {
  return vq::dl::InvVartime(r, a, fN.data(), fUnits);
}

void tModN::InvBlinded(tUnit* r, const tUnit* a) const {
  // b uniform in [1, n - 1] makes a b uniform among the units and independent of a: its
  // inverse may take time as a function of it. a^-1 = (a b)^-1 b.
  const DSI n = Store(fN.data());
  DSI one, bb;
  GetDSIPool()->NewInt32(1, one, true);
  GetDSIRandom()->DSIRandomBound(bb, one, n, true);
  std::vector<uint64_t> b(fUnits), c(fUnits), ci(fUnits);
  Load(b.data(), bb);
  WipeMemory(GetDSIntData(bb), 8 * (CmnGetDSInteger(bb)->Size() + 1));
  Mul(c.data(), a, b.data());
  CTUnpoison(c.data(), c.size() * sizeof(uint64_t));
  if (!InvVartime(ci.data(), c.data())) {
    Inv(r, a);  // a is 0, or n is no prime
  } else {
    Mul(r, ci.data(), b.data());
  }
  WipeUnits(b);
  WipeUnits(c);
  WipeUnits(ci);
}

}  // namespace vq::dl
