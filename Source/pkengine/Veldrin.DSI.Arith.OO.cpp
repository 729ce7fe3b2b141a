// The integer operator record and its free routines.
#include "Veldrin.DSI.Arith.OO.h"

namespace vq {

// One setting shared by all records and used both ways: Parse reads text by it and ToString writes
// by it. A change on one thread therefore shows in conversions on the others. The relaxed loads
// suffice because no other data is published through it.
std::atomic<tMPStringFormat> tDSIntRec::fStringFormat{mpsfAuto};

namespace {

DSI Global(const DSI& a) {
  if (!a) return {};
  DSI r;
  GetDSIPool()->NewGlobalCopy(IPtr<iGroupElement>(a.get()), r);
  return r;
}

// Stores both handles as given: the value is neither reduced nor compared with the modulus, so
// that is up to the caller.
tDSIntRec Make(const DSI& aValue, const DSI& aMod) {
  tDSIntRec r;
  r.fValue = aValue;
  r.fMod = aMod;
  return r;
}

// The guard against a default-built record, or one made from a null handle. The reference points
// into the record and must not outlive it.
const DSI& Value(const tDSIntRec& a) {
  if (!a.fValue) throw Exception("The record holds no value");
  return a.fValue;
}

// The common modulus: a global copy of whichever is present; two different ones conflict.
DSI CommonModulus(const tDSIntRec& a, const tDSIntRec& b) {
  // The moduli are compared by value, so two separate copies of 7 agree. With neither present the
  // result is null, which the operators take as plain integer arithmetic.
  if (a.fMod && b.fMod && a.fMod->CmpOffset(b.fMod, 0) != 0) throw Exception("Conflicting modulus");
  return Global(a.fMod ? a.fMod : b.fMod);
}

DSI Parse(const std::string& aText) {
  auto pool = GetDSIPool();
  DSI r;
  bool ok = false;
  switch (tDSIntRec::fStringFormat.load(std::memory_order_relaxed)) {
    case mpsfAuto:
      // Only the automatic format strips a prefix: "$ff" gives 255, "&17" gives 15 and "b101"
      // gives 5. The fixed formats below hand over the whole text.
      if (!aText.empty() && aText[0] == '$') ok = pool->FromBase16(aText.substr(1), r, false);
      else if (!aText.empty() && aText[0] == '&') ok = pool->FromBaseB(8, "01234567", aText.substr(1), r, false);
      else if (!aText.empty() && aText[0] == 'b') ok = pool->FromBaseB(2, "01", aText.substr(1), r, false);
      else ok = pool->FromBase10(aText, r, false);
      break;
    case mpsf16: ok = pool->FromBase16(aText, r, false); break;
    case mpsf10: ok = pool->FromBase10(aText, r, false); break;
    case mpsf8: ok = pool->FromBaseB(8, "01234567", aText, r, false); break;
    case mpsf2: ok = pool->FromBaseB(2, "01", aText, r, false); break;
    default: throw Exception("Format not implemented");
  }
  if (!ok || !r) throw Exception("Illegal format");
  return r;
}

}  // namespace

tDSIntRec::tDSIntRec(Integer aValue) { GetDSIPool()->NewInt32(aValue, fValue, false); }
tDSIntRec::tDSIntRec(const DSI& aValue) : fValue(Global(aValue)) {}
tDSIntRec::tDSIntRec(const char* aText) : fValue(Parse(aText)) {}
tDSIntRec::tDSIntRec(const std::string& aText) : fValue(Parse(aText)) {}

tDSIntRec::operator Integer() const {
  const DSI& v = Value(*this);
  // MSB counts the bits of the magnitude, so 2147483647 (31 bits) passes, while -2147483648 needs
  // 32 bits and is refused.
  if (v->MSB() >= 32) throw Exception("Value too large for conversion");
  const Integer w = static_cast<Integer>(v->GetData(0));
  return v->GetSign() < 0 ? -w : w;
}

DSI tDSIntRec::AsDSInteger() const { return Global(Value(*this)); }

std::string tDSIntRec::ToString() const {
  IPtr<iDSIntegerConv> c;
  Value(*this)->AsIntegerConv(c);
  switch (fStringFormat.load(std::memory_order_relaxed)) {
    case mpsf16: return c->ToBase16();
    case mpsf8: return c->ToBaseB(8, "01234567");
    case mpsf2: return c->ToBaseB(2, "01");
    // Automatic output is decimal without a prefix, so text read as "$ff" prints as 255.
    case mpsfAuto:
    case mpsf10: return c->ToBase10();
  }
  throw Exception("Format not implemented");
}

// An empty record answers 0 or false in these three queries, whereas the operators throw through
// Value.
Cardinal tDSIntRec::MSB() const { return fValue ? fValue->MSB() : 0; }
bool tDSIntRec::Odd() const { return fValue && fValue->IsOdd(); }
bool tDSIntRec::TestBit(Cardinal aBit) const {
  if (!fValue || aBit / 32 >= fValue->GetSize() + 2) return false;
  // Bit 37, for example, is bit 5 of word 1.
  return (fValue->GetData(aBit / 32) >> (aBit % 32)) & 1;
}

tDSIntRec tDSIntRec::Random(Cardinal aBits) {
  if (aBits <= 1) return tDSIntRec(1);
  DSI r;
  GetDSIRandom()->DSIRandom(r, aBits, false);
  return Make(r, {});
}

tDSIntRec operator+(const tDSIntRec& a, const tDSIntRec& b) {
  DSI m = CommonModulus(a, b);
  DSI v = Value(a)->AddTo(Value(b), false);
  if (!m) return Make(v, {});
  if (a.fMod && b.fMod) {
    // One subtraction is enough only while both operands are below m, since their sum is then
    // below 2m: modulo 7, 5 + 6 = 11 becomes 4. With a single modulus the plain operand may have
    // any size, hence the full reduction below.
    if (v->CmpOffset(m, 0) >= 0) v = v->SubTo(m, false);
    return Make(v, m);
  }
  return Make(v->ModTo(m, false), m);
}

tDSIntRec operator-(const tDSIntRec& a, const tDSIntRec& b) {
  DSI m = CommonModulus(a, b);
  if (!m) return Make(Value(a)->SubTo(Value(b), false), {});
  return Make(Value(a)->SubModTo(Value(b), m, false), m);
}

tDSIntRec operator*(const tDSIntRec& a, const tDSIntRec& b) {
  DSI m = CommonModulus(a, b);
  if (!m) return Make(Value(a)->MulTo(Value(b), false), {});
  return Make(Value(a)->MulModTo(Value(b), m, false), m);
}

// Multiplies by the inverse of b: modulo 7, 3 / 5 is 3 * 3 = 9, so 2. A divisor without an inverse
// gives 0, not an exception. Integer division is Div.
tDSIntRec operator/(const tDSIntRec& a, const tDSIntRec& b) {
  DSI m = CommonModulus(a, b);
  if (!m) throw Exception("Division requires a modulus");
  return Make(Value(a)->DivModTo(Value(b), m, false), m);
}

tDSIntRec Div(const tDSIntRec& a, const tDSIntRec& b) { return Make(Value(a)->DivTo(Value(b), false), {}); }

// Attaches b as the modulus of the result, so later operations stay reduced: 10 % 7 holds 3, and
// adding a plain 5 gives 1.
tDSIntRec operator%(const tDSIntRec& a, const tDSIntRec& b) {
  return Make(Value(a)->ModTo(Value(b), false), Global(Value(b)));
}

tDSIntRec operator-(const tDSIntRec& a) {
  if (a.fMod) return Make(a.fMod->SubTo(Value(a), false), Global(a.fMod));
  return Make(Value(a)->NegTo(false), {});
}

tDSIntRec operator<<(const tDSIntRec& a, Cardinal aBits) {
  if (a.fMod) return Make(Value(a)->ShlModTo(aBits, a.fMod, false), Global(a.fMod));
  return Make(Value(a)->ShlTo(static_cast<Integer>(aBits), false), {});
}

// Shifts the bits of the value and drops the modulus; it is no modular division by a power of two.
tDSIntRec operator>>(const tDSIntRec& a, Cardinal aBits) { return Make(Value(a)->ShrTo(aBits, false), {}); }

// The comparisons look at values alone: 3 modulo 7 equals 3 modulo 11.
bool operator==(const tDSIntRec& a, const tDSIntRec& b) { return Value(a)->CmpOffset(Value(b), 0) == 0; }
bool operator!=(const tDSIntRec& a, const tDSIntRec& b) { return !(a == b); }
bool operator<(const tDSIntRec& a, const tDSIntRec& b) { return Value(a)->CmpOffset(Value(b), 0) < 0; }
bool operator<=(const tDSIntRec& a, const tDSIntRec& b) { return Value(a)->CmpOffset(Value(b), 0) <= 0; }
bool operator>(const tDSIntRec& a, const tDSIntRec& b) { return Value(a)->CmpOffset(Value(b), 0) > 0; }
bool operator>=(const tDSIntRec& a, const tDSIntRec& b) { return Value(a)->CmpOffset(Value(b), 0) >= 0; }

// The modulus comes from the base; one carried by the exponent is ignored.
tDSIntRec ExpMod(const tDSIntRec& aBase, const tDSIntRec& aExp) {
  if (!aBase.fMod) throw Exception("aBase MUST be in a finite field");
  return Make(Value(aBase)->ExpModTo(Value(aExp), aBase.fMod, false), Global(aBase.fMod));
}

tDSIntRec Prime(Cardinal aBits) {
  auto g = NewIntf<tStandardPrimeGenerator>();
  DSI p;
  g->DSIPrime(p, aBits, nullptr, false);
  return Make(Global(p), {});
}

void Prime(Cardinal aBits, Cardinal aQBits, tDSIntRec& aP, tDSIntRec& aQ) {
  auto g = NewIntf<tSubGroupPrimeGenerator>(DSI(), DSI(), DSI(), DSI(), aQBits);
  DSI p;
  g->DSIPrime(p, aBits, nullptr, false);
  aP = Make(Global(p), {});
  // The subgroup prime is read from the generator after DSIPrime has run.
  aQ = Make(Global(g->Getq()), {});
}

bool IsPrime(const tDSIntRec& a) {
  const DSI& v = Value(a);
  const Cardinal bits = v->MSB();
  if (bits <= 32) return ValidatePrime(v);  // decided exactly
  // The generator serves only to supply the iteration count for this size. The Lucas test runs
  // only when Miller-Rabin has passed.
  auto g = NewIntf<tStandardPrimeGenerator>();
  return v->MillerRabinTest(g->GetMillerRabinIterations(bits)) && v->LucasTest();
}

tDSIntRec GCD(const tDSIntRec& a, const tDSIntRec& b) { return Make(Value(a)->GCDTo(Value(b), false), {}); }

// For plain 4 and 6 this is 24 / 2 = 12. GCDTo throws on zero or negative values, so Div never
// receives a zero divisor.
tDSIntRec LCD(const tDSIntRec& a, const tDSIntRec& b) { return Div(a * b, GCD(a, b)); }

}  // namespace vq
