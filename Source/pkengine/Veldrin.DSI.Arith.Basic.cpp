// Sign and limb access, bit length, comparison, negation, addition and subtraction,
// multiplication and squaring, the word operations, shifts and masks.
#include <cstring>

#include "Veldrin.DSI.Arith.Internal.h"

namespace vq {

using namespace dsi;
using limbs::tScratchFrame;

namespace {

int32_t SignOf(int64_t v) noexcept { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// 32-bit limbs in use (value-dependent: used for sizes and the comparisons' counts).
uint32_t SigLimbs(tDSInteger* r) noexcept {
  // The count takes in the two spare limbs above the nominal capacity. An answer of 0 means a zero
  // magnitude, whatever sign the record carries.
  uint32_t n = Words(r) + 2;
  const tLimb* l = L(r);
  while (n > 0 && l[n - 1] == 0) --n;
  return n;
}

// Tells whether the magnitude has grown past its nominal capacity; AddTo, SubTo and MulUInt32To
// reserve extra room for their results when it has.
bool SpareSet(tDSInteger* r) noexcept {
  const tLimb* l = L(r);
  return (l[Words(r)] | l[Words(r) + 1]) != 0;
}

// x +/- y in place over x's units (the Part's AddInto and SubInto). Both signs are public;
// the limbs are touched and combined without branches on their values.
void AddSubInto(tDSInteger* x, tDSInteger* y, bool aSub, const char* aOp) {
  CheckOperand(x);
  CheckOperand(y);
  CheckWritable(x);
  const int32_t ySign = y->Sign();
  if (ySign == 0) return;
  // Subtraction is addition with y's sign turned, so one path serves both: 5 - (-3) has sy = 1,
  // equal signs, and adds to 8.
  const int32_t sy = aSub ? -ySign : ySign;
  const size_t n = Units(x);
  if (x->Sign() == 0) {
    if (x->Size() >= y->Size()) {
      AssignUnits(x, U(y), Units(y));
    } else {
      // A wider y is acceptable as long as its value fits; this is tested before x is written.
      if (!FitsInto(y, Words(x))) Overflow(aOp);
      AssignUnits(x, U(y), n);
    }
    x->StoreSign(sy);
    return;
  }
  tScratchFrame frame;
  const tUnit* yu;
  if (y->Size() < x->Size()) {
    // A shorter y is widened to n units so that both operands have equal length below. Just y's
    // own units are copied, so the scratch units above them have to be zero.
    tUnit* t = frame.Take(n);
    std::memcpy(t, U(y), Units(y) * 8);
    yu = t;
  } else {
    if (!FitsInto(y, Words(x))) Overflow(aOp);
    yu = U(y);
  }
  const int32_t sx = x->Sign();
  if (sx == sy) {
    // The sum is written in place before the carry is looked at, so x has already changed when
    // Overflow is called.
    if (CTDeclassify(limbs::Add(U(x), U(x), yu, n))) Overflow(aOp);
    return;
  }
  // With opposite signs the magnitudes are subtracted. A borrow means |y| was larger: the
  // difference is then negated back to a magnitude and the sign turns. For x = 5 and y = -8, 5 - 8
  // borrows, becomes 3, and the result is -3.
  const uint64_t borrow = CTBitMask64(limbs::Sub(U(x), U(x), yu, n));
  limbs::CondNeg(borrow, U(x), n);
  const uint64_t zero = limbs::IsZeroMask(U(x), n);
  uint32_t s = CTSelect(static_cast<uint32_t>(borrow), static_cast<uint32_t>(-sx), static_cast<uint32_t>(sx));
  // Equal magnitudes cancel, and zero must carry sign 0. The choice is made by mask, as the limbs
  // may be secret.
  s = CTSelect(static_cast<uint32_t>(zero), 0, s);
  x->StoreSign(static_cast<int32_t>(s));
}

// Adds a word of the given sign to the magnitude and sign of x; answers a carry out of
// the top spare limb (the caller raises or grows).
bool AddWord(tDSInteger* x, uint32_t aMag, bool aNeg) {
  if (aMag == 0) return false;
  const int32_t sv = aNeg ? -1 : 1;
  const int32_t sx = x->Sign();
  const size_t n = Units(x);
  if (sx == 0) {
    // Sign 0 alone marks x as zero here, so old limbs are cleared before the word goes in.
    std::memset(U(x), 0, n * 8);
    L(x)[0] = aMag;
    x->StoreSign(sv);
    return false;
  }
  if (sx == sv) return limbs::AddUnit(U(x), U(x), n, aMag) != 0;
  // A magnitude of at most one limb is the sole case where the word can equal or exceed it, so the
  // sign can change just here: 3 plus -5 has d = 3, stores 2 and turns the sign, giving -2.
  if (SigLimbs(x) <= 1) {
    const uint32_t d = L(x)[0];
    if (d == aMag) {
      L(x)[0] = 0;
      x->StoreSign(0);
    } else if (d < aMag) {
      L(x)[0] = aMag - d;
      x->StoreSign(-sx);
    } else {
      L(x)[0] = d - aMag;
    }
    return false;
  }
  // With two or more limbs in use |x| is at least 2^32, above any word, so no borrow can leave the
  // top and the sign stands.
  limbs::SubUnit(U(x), U(x), n, aMag);
  return false;
}

DSI AddWordTo(tDSInteger* x, uint32_t aMag, bool aNeg, bool aLocal) {
  DSI r = CopyOf(x, aLocal);
  tDSInteger* c = Rec(r);
  if (AddWord(c, aMag, aNeg)) {
    // The carry is worth one unit of the first limb above the old spare limbs, so that index is
    // taken before the resize changes Words. The record is then fetched again through r instead of
    // reusing c.
    const uint32_t oldTop = Words(c) + 2;
    GetDSIPool()->ResizeElement(Words(c) + 2, r);
    L(Rec(r))[oldTop] = 1;
  }
  return r;
}

uint32_t RemWord(tDSInteger* r, uint32_t d) noexcept {
  const tLimb* l = L(r);
  uint64_t rem = 0;
  // Long division from the top limb down. The running remainder stays below d, so shifting it up
  // 32 bits and adding a limb fits in 64 bits. The sign is left to the caller.
  for (uint32_t i = Words(r) + 2; i-- > 0;) rem = ((rem << 32) | l[i]) % d;
  return static_cast<uint32_t>(rem);
}

void CheckDivisor(uint32_t d) {
  if (d == 0) RaiseInteger("Division by zero");
}

// The Euclidean quotient by a word in place: rounds toward minus infinity for negative
// values; answers the remainder in 0 .. d - 1.
uint32_t EuclidWordInPlace(tDSInteger* q, uint32_t d) {
  const uint32_t r = DivWordInPlace(q, d);
  const bool neg = q->Sign() < 0;
  // Dividing magnitudes truncates toward zero, so a negative value with a remainder needs one
  // more: -7 by 3 gives 2 remainder 1, corrected to quotient -3 and remainder 3 - 1 = 2, and -3 *
  // 3 + 2 = -7.
  if (neg && r != 0) limbs::AddUnit(U(q), U(q), Units(q), 1);
  if (limbs::IsZeroMask(U(q), Units(q))) q->StoreSign(0);
  return neg && r != 0 ? d - r : r;
}

void SetToWord(tDSInteger* x, uint32_t v) noexcept {
  std::memset(U(x), 0, Units(x) * 8);
  L(x)[0] = v;
  x->StoreSign(v ? 1 : 0);
}

// The magnitude of x shifted left by aBits into aDst (aDstUnits units, zero on entry).
void ShiftLeftInto(tUnit* aDst, size_t aDstUnits, tDSInteger* x, unsigned aBitLength, uint64_t aBits) noexcept {
  const size_t src = (aBitLength + 63) / 64;
  const size_t us = aBits / 64;
  const unsigned bs = aBits % 64;
  const tUnit* u = U(x);
  for (size_t i = 0; i < src; ++i) {
    // Each source unit is split over two target units, which is why the target must start at zero
    // and is combined with OR. A shift by 70 has us = 1 and bs = 6: unit 0 lands in unit 1, its
    // top 6 bits in unit 2.
    aDst[us + i] |= u[i] << bs;
    // A right shift by 64 is undefined, so whole-unit shifts skip this half. The bound covers just
    // the carried bits; callers must size the target for the shifted value itself.
    if (bs && us + i + 1 < aDstUnits) aDst[us + i + 1] |= u[i] >> (64 - bs);
  }
}

// r (fx + fy + 2 units) = x * y over all their units: the capacities multiplied by the
// kernel (equal lengths take its fast path), the spare units added as two rows.
void MulWithSpare(tUnit* r, tDSInteger* x, tDSInteger* y) {
  CheckOperand(x);
  CheckOperand(y);
  const size_t fx = x->Size(), fy = y->Size();
  const tUnit *xu = U(x), *yu = U(y);
  limbs::Mul(r, xu, fx, yu, fy);
  // Mul fills fx + fy units; the two above must be zero before the rows below carry into them.
  r[fx + fy] = 0;
  r[fx + fy + 1] = 0;
  uint64_t c = limbs::MulAdd1(r + fx, yu, fy, xu[fx]);  // x's spare unit times y's capacity
  limbs::AddUnit(r + fx + fy, r + fx + fy, 2, c);
  c = limbs::MulAdd1(r + fy, xu, fx + 1, yu[fy]);  // y's spare unit times all of x
  // A product of fx + 1 by fy + 1 units fits in fx + fy + 2, so nothing can carry out of this last
  // unit.
  limbs::AddUnit(r + fx + fy + 1, r + fx + fy + 1, 1, c);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Queries

Integer tDSIHeader::GetSign() { return fSelf->Sign(); }

void tDSIHeader::SetSign(Integer aSign) {
  CheckWritable(fSelf);
  // Any value is reduced to -1, 0 or 1, so -7 stores -1. The limbs are not touched.
  fSelf->StoreSign(SignOf(aSign));
}

Cardinal tDSIHeader::GetData(Cardinal aIndex) {
  // The two spare limbs can be addressed too: with 4 words the valid indexes are 0 to 5.
  if (aIndex > Words(fSelf) + 1) RaiseInteger("Index out of bound");
  return L(fSelf)[aIndex];
}

void tDSIHeader::SetData(Cardinal aIndex, Cardinal aValue) {
  if (aIndex > Words(fSelf) + 1) RaiseInteger("Index out of bound");
  CheckWritable(fSelf);
  // The sign stays as it was; a caller that changes the value from or to zero has to set it
  // through SetSign.
  L(fSelf)[aIndex] = aValue;
}

Cardinal tDSIHeader::MSB() { return MSBOf(fSelf); }

// Compares x with y moved up by aOffset limbs. Once the lengths agree, x's limbs below aOffset
// take no part: limbs {7, 5} against {5} at offset 1 answer 0.
Integer tDSIHeader::CmpOffset(const DSI& aY, Cardinal aOffset) {
  tDSInteger* x = fSelf;
  tDSInteger* y = Rec(aY);
  const uint32_t i = SigLimbs(x), j = SigLimbs(y);
  // A zero magnitude can still carry a sign, since some results are signed without looking at
  // their limbs. It is corrected first so that such a zero equals a plain one; a comparison may
  // therefore write to either operand.
  if (i == 0 && x->Sign() != 0) x->StoreSign(0);
  if (j == 0 && y->Sign() != 0) y->StoreSign(0);
  const int32_t sx = x->Sign(), sy = y->Sign();
  if (sx != sy) return sx < sy ? -1 : 1;
  if (sx == 0) return 0;
  // Widened to 64 bits so that a large offset cannot wrap the sum.
  const uint64_t kj = uint64_t{aOffset} + j;
  // Fewer limbs mean a smaller magnitude, which for negative numbers is the greater value: -3
  // against -2^32 has 1 limb against 2 and answers 1.
  if (i < kj) return -sx;
  if (i > kj) return sx;
  const tLimb *xl = L(x), *yl = L(y);
  for (uint32_t t = j; t-- > 0;) {
    const uint32_t a = xl[aOffset + t], b = yl[t];
    if (a != b) return a > b ? sx : -sx;
  }
  return 0;
}

// Follows CmpOffset with the signs left out of the result, including the correction of signed
// zeros in both operands.
Integer tDSIHeader::AbsCmpOffset(const DSI& aY, Cardinal aOffset) {
  tDSInteger* x = fSelf;
  tDSInteger* y = Rec(aY);
  const uint32_t i = SigLimbs(x), j = SigLimbs(y);
  if (i == 0 && x->Sign() != 0) x->StoreSign(0);
  if (j == 0 && y->Sign() != 0) y->StoreSign(0);
  const uint64_t kj = uint64_t{aOffset} + j;
  if (i < kj) return -1;
  if (i > kj) return 1;
  const tLimb *xl = L(x), *yl = L(y);
  for (uint32_t t = j; t-- > 0;) {
    const uint32_t a = xl[aOffset + t], b = yl[t];
    if (a != b) return a > b ? 1 : -1;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------
// Negation, addition, subtraction

iDSInteger* tDSIHeader::NegInto() {
  CheckWritable(fSelf);
  fSelf->StoreSign(-fSelf->Sign());
  return Checked(this);
}

DSI tDSIHeader::NegTo(bool aLocal) {
  DSI r = CopyOf(fSelf, aLocal);
  Rec(r)->StoreSign(-Rec(r)->Sign());
  return Checked(r);
}

iDSInteger* tDSIHeader::AddInto(const DSI& aY) {
  AddSubInto(fSelf, Rec(aY), false, "AddInto");
  return Checked(this);
}

iDSInteger* tDSIHeader::SubInto(const DSI& aY) {
  AddSubInto(fSelf, Rec(aY), true, "SubInto");
  return Checked(this);
}

DSI tDSIHeader::AddTo(const DSI& aY, bool aLocal) {
  tDSInteger* x = fSelf;
  tDSInteger* y = Rec(aY);
  tDSInteger* big = Words(y) >= Words(x) ? y : x;
  tDSInteger* other = big == y ? x : y;
  uint64_t words = Words(big);
  // A spare limb in use on either side would carry beyond the clone: one more word then.
  if ((words && (L(big)[words - 1] & 0x80000000u)) || SpareSet(big) || SpareSet(other)) ++words;
  // The operand with fewer words is cloned at the width of the other, so the addition never has to
  // narrow big. With 2 words in x and 6 in y, x is cloned to 6 words and y is added to it.
  DSI r = CopyWords(other, words, aLocal);
  AddSubInto(Rec(r), big, false, "AddInto");
  return Checked(r);
}

DSI tDSIHeader::SubTo(const DSI& aY, bool aLocal) {
  tDSInteger* x = fSelf;
  tDSInteger* y = Rec(aY);
  const uint64_t extra = SpareSet(x) || SpareSet(y) ? 1 : 0;
  if (Words(y) < Words(x)) {
    // When y is the shorter one it is cloned wide and the reverse difference is formed, then its
    // sign is turned: for 10 - 3 this computes 3 - 10 = -7 and answers 7.
    DSI r = CopyWords(y, Words(x) + extra, aLocal);
    AddSubInto(Rec(r), x, true, "SubInto");
    Rec(r)->StoreSign(-Rec(r)->Sign());
    return Checked(r);
  }
  DSI r = CopyWords(x, Words(y) + extra, aLocal);
  AddSubInto(Rec(r), y, true, "SubInto");
  return Checked(r);
}

iDSInteger* tDSIHeader::AddInt32Into(Integer aValue) {
  CheckWritable(fSelf);
  // Negating in unsigned arithmetic also handles the lowest value: -2147483648 gives the magnitude
  // 2147483648, which a signed negation could not hold.
  if (AddWord(fSelf, aValue < 0 ? 0u - static_cast<uint32_t>(aValue) : static_cast<uint32_t>(aValue), aValue < 0))
    Overflow("AddInt32Into");
  return Checked(this);
}

DSI tDSIHeader::AddInt32To(Integer aValue, bool aLocal) {
  return AddWordTo(fSelf, aValue < 0 ? 0u - static_cast<uint32_t>(aValue) : static_cast<uint32_t>(aValue), aValue < 0,
                   aLocal);
}

iDSInteger* tDSIHeader::AddUInt32Into(Cardinal aValue) {
  CheckWritable(fSelf);
  if (AddWord(fSelf, aValue, false)) Overflow("AddUInt32Into");
  return Checked(this);
}

// A carry out of the spare limbs makes the copying form grow its result, where AddUInt32Into calls
// Overflow.
DSI tDSIHeader::AddUInt32To(Cardinal aValue, bool aLocal) { return AddWordTo(fSelf, aValue, false, aLocal); }

namespace {
DSI TwoWords(uint64_t aMag, int32_t aSign) {
  tDSInteger* t = NewRec(2, true);
  U(t)[0] = aMag;
  // A zero must have sign 0 even when the caller passes 1, as the unsigned forms do; AddSubInto
  // then returns at once.
  t->StoreSign(aMag ? aSign : 0);
  return Adopt(t);
}
uint64_t Magnitude(int64_t v) noexcept { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }
}  // namespace

// A 64-bit operand may need two limbs, which AddWord cannot take, so it goes through a temporary
// integer and the general addition.
iDSInteger* tDSIHeader::AddInt64Into(Int64 aValue) { return AddInto(TwoWords(Magnitude(aValue), SignOf(aValue))); }
DSI tDSIHeader::AddInt64To(Int64 aValue, bool aLocal) { return AddTo(TwoWords(Magnitude(aValue), SignOf(aValue)), aLocal); }
iDSInteger* tDSIHeader::AddUInt64Into(uint64_t aValue) { return AddInto(TwoWords(aValue, 1)); }
DSI tDSIHeader::AddUInt64To(uint64_t aValue, bool aLocal) { return AddTo(TwoWords(aValue, 1), aLocal); }

// ---------------------------------------------------------------------------------------
// Multiplication

iDSInteger* tDSIHeader::MulUInt32Into(Cardinal aValue) {
  tDSInteger* x = fSelf;
  CheckWritable(x);
  // Multiplying by 0 would clear the limbs but leave the old sign, so zero is stored explicitly.
  if (aValue == 0) {
    SetToWord(x, 0);
    return Checked(this);
  }
  if (CTDeclassify(limbs::Mul1(U(x), U(x), Units(x), aValue))) Overflow("MulUInt32Into");
  return Checked(this);
}

DSI tDSIHeader::MulUInt32To(Cardinal aValue, bool aLocal) {
  tDSInteger* x = fSelf;
  // The product grows by at most one limb, which the spare limbs of an equally wide result absorb.
  // If x already uses its own spare limbs, one more unit is reserved.
  const uint64_t words = aValue == 0 ? 0 : Words(x) + (SpareSet(x) ? 2 : 0);
  tDSInteger* r = NewRec(words, aLocal);
  DSI res = Adopt(r);
  if (aValue == 0) return Checked(res);
  const size_t nx = Units(x);
  const uint64_t hi = limbs::Mul1(U(r), U(x), nx, aValue);
  // Without that extra unit x's top unit was zero, so it took the carry and hi is 0.
  if (Units(r) > nx) U(r)[nx] = hi;
  r->StoreSign(limbs::IsZeroMask(U(r), Units(r)) ? 0 : x->Sign());
  return Checked(res);
}

DSI tDSIHeader::MulTo(const DSI& aY, bool aLocal) {
  tDSInteger* x = fSelf;
  tDSInteger* y = Rec(aY);
  // MulWithSpare writes fx + fy + 2 units. Sizes 2 and 3 ask for 12 words, which are 6 units plus
  // the spare one: 7.
  tDSInteger* r = NewRecToFill(2 * (uint64_t{x->Size()} + y->Size()) + 2, aLocal);
  DSI res = Adopt(r);
  MulWithSpare(U(r), x, y);  // writes every unit of r
  r->StoreSign(x->Sign() * y->Sign());
  return Checked(res);
}

iDSInteger* tDSIHeader::MulInto(const DSI& aY) {
  tDSInteger* x = fSelf;
  tDSInteger* y = Rec(aY);
  CheckWritable(x);
  tScratchFrame frame;
  const size_t n = Units(x) + Units(y);
  // The product is built in scratch because x is still being read, and aY may be x itself. It also
  // lets the overflow test run before x is changed.
  tUnit* p = frame.Take(n);
  MulWithSpare(p, x, y);
  // The result has to fit x's nominal capacity; the spare unit is not used for it.
  if (!CTDeclassify(limbs::IsZeroMask(p + x->Size(), n - x->Size()))) Overflow("MulInto");
  AssignUnits(x, p, x->Size());
  x->StoreSign(x->Sign() * y->Sign());
  return Checked(this);
}

DSI tDSIHeader::SqrTo(bool aLocal) {
  tDSInteger* x = fSelf;
  // Squares just the units in use: a bit length of 65 gives u = 2, and the result gets 2u + 2
  // units with its spare.
  const uint64_t u = (MSBOf(x) + 63) / 64;
  tDSInteger* r = NewRecToFill(4 * u + 2, aLocal);
  DSI res = Adopt(r);
  limbs::Sqr(U(r), U(x), u);
  // Sqr writes 2u units and the record was made to be filled, so the two above need clearing here.
  U(r)[2 * u] = U(r)[2 * u + 1] = 0;
  r->StoreSign(x->Sign() * x->Sign());
  return Checked(res);
}

iDSInteger* tDSIHeader::SqrInto() {
  tDSInteger* x = fSelf;
  CheckWritable(x);
  const size_t u = (MSBOf(x) + 63) / 64;
  if (u > x->Size()) Overflow("SqrInto");
  tScratchFrame frame;
  tUnit* p = frame.Take(2 * u + 1);
  limbs::Sqr(p, U(x), u);
  // The units of the square from x's capacity up must be zero: with capacity 4 and u = 3 these are
  // units 4 and 5. The condition keeps the count from wrapping when the square is shorter than x.
  if (!CTDeclassify(limbs::IsZeroMask(p + x->Size(), 2 * u >= x->Size() ? 2 * u - x->Size() : 0)))
    Overflow("SqrInto");
  AssignUnits(x, p, std::min<size_t>(2 * u, x->Size()));
  x->StoreSign(x->Sign() * x->Sign());
  return Checked(this);
}

// ---------------------------------------------------------------------------------------
// Division by a word

iDSInteger* tDSIHeader::ModUInt32Into(Cardinal aDivisor) {
  CheckWritable(fSelf);
  // The remainder is computed, and a zero divisor rejected, before x is overwritten.
  SetToWord(fSelf, ModUInt32To(aDivisor));
  return Checked(this);
}

Cardinal tDSIHeader::ModUInt32To(Cardinal aDivisor) {
  CheckDivisor(aDivisor);
  const uint32_t r = RemWord(fSelf, aDivisor);
  // Shifts the remainder of the magnitude into 0 .. d - 1 for negative values: -7 by 3 leaves 1,
  // answered as 2.
  return fSelf->Sign() < 0 && r != 0 ? aDivisor - r : r;
}

iDSInteger* tDSIHeader::DivUInt32Into(Cardinal aDivisor) {
  CheckDivisor(aDivisor);
  CheckWritable(fSelf);
  EuclidWordInPlace(fSelf, aDivisor);
  return Checked(this);
}

DSI tDSIHeader::DivUInt32To(Cardinal aDivisor, bool aLocal) {
  CheckDivisor(aDivisor);
  DSI q = CopyOf(fSelf, aLocal);
  EuclidWordInPlace(Rec(q), aDivisor);
  return Checked(q);
}

Cardinal tDSIHeader::ModDivUInt32To(Cardinal aDivisor, DSI& aQuotient, bool aLocal) {
  CheckDivisor(aDivisor);
  DSI q = CopyOf(fSelf, aLocal);
  const uint32_t r = EuclidWordInPlace(Rec(q), aDivisor);
  aQuotient = q;
  return r;
}

iDSInteger* tDSIHeader::ModDivUInt32Into(Cardinal aDivisor, DSI& aQuotient, bool aLocal) {
  CheckWritable(fSelf);
  // The quotient comes from a copy, so x is still whole while dividing and is replaced by the
  // remainder afterwards.
  const uint32_t r = ModDivUInt32To(aDivisor, aQuotient, aLocal);
  SetToWord(fSelf, r);
  return Checked(this);
}

// ---------------------------------------------------------------------------------------
// Shifts and masks

iDSInteger* tDSIHeader::ShrInto(Cardinal aBits) {
  tDSInteger* x = fSelf;
  CheckWritable(x);
  if (aBits == 0) return Checked(this);
  const unsigned b = MSBOf(x);
  const size_t n = Units(x);
  // The magnitude is shifted, so negative values round toward zero: -5 by 1 bit gives -2, while
  // DivUInt32Into by 2 gives -3.
  if (b <= aBits) {
    SetToWord(x, 0);
    return Checked(this);
  }
  const size_t us = aBits / 64;
  // Bits above aBits are set at this point, so a sign of 0 contradicts the limbs and raises.
  if (x->Sign() == 0)
    RaiseInteger(Format("ShrInto: %d %d %d %d", b, b - aBits, static_cast<uint32_t>(n - us), x->Sign()));
  tUnit* u = U(x);
  const unsigned bs = aBits % 64;
  // Runs upward because each unit is rebuilt from higher ones that must still hold their old
  // values. For 70 bits, unit 0 becomes unit 1 >> 6 joined with unit 2 << 58.
  for (size_t i = 0; i + us < n; ++i) {
    const uint64_t lo = u[i + us];
    const uint64_t hi = i + us + 1 < n ? u[i + us + 1] : 0;
    u[i] = bs ? (lo >> bs) | (hi << (64 - bs)) : lo;
  }
  for (size_t i = n - us; i < n; ++i) u[i] = 0;
  return Checked(this);
}

DSI tDSIHeader::ShrTo(Cardinal aBits, bool aLocal) {
  DSI r = CopyOf(fSelf, aLocal);
  r->ShrInto(aBits);
  return Checked(r);
}

DSI tDSIHeader::ShlTo(Integer aBits, bool aLocal) {
  // A negative count shifts the other way; the unsigned negation also holds for the lowest
  // Integer.
  if (aBits < 0) return ShrTo(0u - static_cast<uint32_t>(aBits), aLocal);
  tDSInteger* x = fSelf;
  const unsigned b = MSBOf(x);
  // Rounded up to whole 64-bit units: a bit length of 60 shifted by 10 needs 70 bits, so 2 units
  // or 4 words.
  const uint64_t words = b == 0 ? 0 : 2 * ((uint64_t{b} + static_cast<uint64_t>(aBits) + 63) / 64);
  tDSInteger* r = NewRec(words, aLocal);
  DSI res = Adopt(r);
  if (b == 0) return Checked(res);
  ShiftLeftInto(U(r), Units(r), x, b, static_cast<uint64_t>(aBits));
  r->StoreSign(x->Sign());
  return Checked(res);
}

iDSInteger* tDSIHeader::ShlInto(Integer aBits) {
  if (aBits < 0) return ShrInto(0u - static_cast<uint32_t>(aBits));
  tDSInteger* x = fSelf;
  CheckWritable(x);
  const unsigned b = MSBOf(x);
  if (b == 0 || aBits == 0) return Checked(this);
  const size_t n = Units(x);
  // Unlike MulInto, the shifted value may reach into the spare unit, as n counts it.
  if (uint64_t{b} + static_cast<uint64_t>(aBits) > 64 * uint64_t{n}) Overflow("ShlInto");
  tScratchFrame frame;
  tUnit* t = frame.Take(n);
  ShiftLeftInto(t, n, x, b, static_cast<uint64_t>(aBits));
  std::memcpy(U(x), t, n * 8);
  return Checked(this);
}

iDSInteger* tDSIHeader::MaskInto(Cardinal aBits) {
  tDSInteger* x = fSelf;
  CheckWritable(x);
  const uint64_t total = 32 * (uint64_t{Words(x)} + 2);
  if (aBits < total) {
    tLimb* l = L(x);
    // The mask applies to the magnitude, not to a two's complement form. For 40 bits limb 1 keeps
    // its low 8 bits and limbs from 2 up are cleared; at a multiple of 32 there is no partial
    // limb.
    if (aBits % 32) l[aBits / 32] &= (1u << (aBits % 32)) - 1;
    for (uint64_t i = (uint64_t{aBits} + 31) / 32; i < Words(x) + 2; ++i) l[i] = 0;
  }
  if (aBits == 0) x->StoreSign(0);
  return Checked(this);
}

DSI tDSIHeader::MaskTo(Cardinal aBits, bool aLocal) {
  DSI r = CopyWords(fSelf, (uint64_t{aBits} + 31) / 32, aLocal);
  r->MaskInto(aBits);
  return Checked(r);
}

// ---------------------------------------------------------------------------------------
// Negation modulo m

iDSInteger* tDSIHeader::NegModInto(const DSI& aM) {
  NegInto();
  return ModInto(aM);
}

DSI tDSIHeader::NegModTo(const DSI& aM, bool aLocal) {
  tDSInteger* x = fSelf;
  if (x->Sign() == 0 || IsZero()) return CopyOf(x, aLocal);
  // Up to |aM| one reduction of the negated value is enough. A larger x is reduced first, so that
  // just a small remainder is negated: 17 by 5 leaves 2, and -2 is congruent to -17.
  if (AbsCmpOffset(aM, 0) <= 0) return NegTo(true)->ModTo(aM, aLocal);
  DSI t = ModTo(aM, true);
  t->NegInto();
  return t->ModTo(aM, aLocal);
}

}  // namespace vq
