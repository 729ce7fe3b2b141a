// Euclidean division of integers: quotient, remainder or both.
//
// The divisor is only read: it is normalized in the calling thread's scratch area, since
// curve constants and domain parameters are divisors shared by every thread.
#include <cstring>

#include "Veldrin.DSI.Arith.Internal.h"

namespace vq {

using namespace dsi;
using limbs::tScratchFrame;

namespace {

// x := x mod m (Euclidean: 0 <= x < |m|); answers the quotient when aWantQuotient.
// aIntoForm: x is the caller's own integer (the capacity checks of the in-place form).
DSI DivCore(tDSInteger* x, tDSInteger* m, bool aWantQuotient, bool aLocal, bool aIntoForm) {
  CheckOperand(x);
  CheckOperand(m);
  // The divisor's bit length without normalizing its sign: nothing is stored into it.
  const unsigned c = limbs::BitLengthVartime(U(m), Units(m));
  if (c == 0) RaiseInteger("Division by zero");
  CheckWritable(x);
  const int32_t sm = m->Sign();
  const unsigned b = MSBOf(x);
  DSI q;
  if (b == 0) {
    std::memset(U(x), 0, Units(x) * 8);
    x->StoreSign(0);
    if (aWantQuotient) q = NewInt(1, aLocal);
    return q;
  }
  const int32_t sx = x->Sign();
  const size_t nm = (c + 63) / 64;
  tScratchFrame frame;
  // |m| in scratch: x may be m itself.
  tUnit* mu = frame.Take(nm);
  std::memcpy(mu, U(m), nm * 8);
  if (c <= 32) {
    const uint32_t d = L(m)[0];
    uint32_t rem;
    if (aWantQuotient) {
      q = CopyOf(x, aLocal);
      rem = DivWordInPlace(Rec(q), d);
    } else {
      rem = x->ModUInt32To(d);
      if (sx < 0 && rem) rem = d - rem;  // the magnitude's remainder
    }
    std::memset(U(x), 0, Units(x) * 8);
    L(x)[0] = rem;
  } else if (c < b) {
    const uint64_t need = 2 * ((uint64_t{b} + 63) / 64);
    if (aIntoForm && Words(x) < need)
      RaiseInteger(Format("Overflow in ModDivInto: MSB of Dividend (%d) must not be greater than Size*32 (%d).", b,
                          32 * Words(x)));
    const size_t na = (b + 63) / 64;
    tUnit* r = frame.Take(nm);
    tUnit* qu = nullptr;
    if (aWantQuotient) {
      q = NewInt(2 * ((uint64_t{b} - c + 64) / 64), aLocal);
      qu = U(Rec(q));
    }
    limbs::DivModVartime(qu, r, U(x), na, mu, nm);
    AssignUnits(x, r, nm);
  } else {
    if (aWantQuotient) q = NewInt(1, aLocal);
    // b == c or b < c: |x| >= |m| only when the lengths agree and the units say so.
    if (b == c && limbs::Cmp(U(x), mu, nm) >= 0) {
      limbs::Sub(U(x), U(x), mu, nm);
      if (aWantQuotient) L(Rec(q))[0] = 1;
    }
  }
  const bool remZero = limbs::IsZeroMask(U(x), Units(x)) != 0;
  if (aWantQuotient) {
    tDSInteger* qr = Rec(q);
    const bool qZero = limbs::IsZeroMask(U(qr), Units(qr)) != 0;
    qr->StoreSign(qZero ? 0 : (sx < 0) != (sm < 0) ? -1 : 1);
  }
  if (sx < 0 && !remZero) {
    // x := |m| - x, which must fit x.
    if (Units(x) < nm) Overflow("ModDivInto");
    tUnit* t = frame.Take(Units(x));
    std::memcpy(t, mu, nm * 8);
    limbs::Sub(U(x), t, U(x), Units(x));
    if (aWantQuotient) q->AddInt32Into(sm < 0 ? 1 : -1);
  }
  x->StoreSign(remZero ? 0 : 1);
  return q;
}

// The remainder of a working copy as the result: sized to its bit length.
DSI RemainderResult(tDSInteger* r, bool aLocal) {
  const unsigned b = MSBOf(r);
  return CopyWords(r, 2 * ((uint64_t{b} + 63) / 64), aLocal);
}

}  // namespace

iDSInteger* tDSIHeader::ModDivInto(const DSI& aDivisor, DSI& aQuotient, bool aLocal) {
  aQuotient.reset();
  aQuotient = DivCore(fSelf, Rec(aDivisor), true, aLocal, true);
  return Checked(this);
}

DSI tDSIHeader::ModDivTo(const DSI& aDivisor, DSI& aQuotient, bool aLocal) {
  tDSInteger* x = fSelf;
  tDSInteger* m = Rec(aDivisor);
  const uint64_t words = std::max<uint64_t>(2 * ((uint64_t{MSBOf(x)} + 63) / 64), Words(m));
  DSI t = CopyWords(x, words, true);
  aQuotient.reset();
  aQuotient = DivCore(Rec(t), m, true, aLocal, false);
  return RemainderResult(Rec(t), aLocal);
}

iDSInteger* tDSIHeader::ModInto(const DSI& aDivisor) {
  DivCore(fSelf, Rec(aDivisor), false, false, true);
  return Checked(this);
}

DSI tDSIHeader::ModTo(const DSI& aDivisor, bool aLocal) {
  tDSInteger* x = fSelf;
  tDSInteger* m = Rec(aDivisor);
  // Room for every limb of x and for |m| - r when x is negative.
  DSI t = CopyWords(x, std::max(Words(x), Words(m)), true);
  DivCore(Rec(t), m, false, false, false);
  return RemainderResult(Rec(t), aLocal);
}

iDSInteger* tDSIHeader::DivInto(const DSI& aDivisor) {
  tDSInteger* x = fSelf;
  CheckWritable(x);
  tDSInteger* m = Rec(aDivisor);
  DSI t = CopyWords(x, std::max(Words(x), Words(m)), true);
  DSI q = DivCore(Rec(t), m, true, false, false);
  tDSInteger* qr = Rec(q);
  if (!FitsInto(qr, Words(x) + 2)) Overflow("DivInto");
  AssignUnits(x, U(qr), std::min(Units(qr), Units(x)));
  x->StoreSign(qr->Sign());
  return Checked(this);
}

DSI tDSIHeader::DivTo(const DSI& aDivisor, bool aLocal) {
  DSI q;
  ModDivTo(aDivisor, q, aLocal);
  return Checked(q);
}

}  // namespace vq
