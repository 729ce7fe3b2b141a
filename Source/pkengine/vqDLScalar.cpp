// Fixed-length arithmetic modulo the group order for the secret scalars of the schemes.
#include "vqDLScalar.h"

#include "Veldrin.DSI.Arith.h"
#include "ct.h"

namespace vq::dl {

namespace {

void WipeUnits(std::vector<uint64_t>& v) noexcept { WipeMemory(v.data(), v.size() * sizeof(tUnit)); }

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
  mont::PowerOfTwo(fCtx, fR2.data(), fBits, 128 * fUnits);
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

}  // namespace vq::dl
