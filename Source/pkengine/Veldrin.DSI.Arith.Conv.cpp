// Text and octet conversions: the pool's constructors from hexadecimal, octets and base-B
// text, and the conversion object's output forms.
#include <cstring>

#include "Veldrin.DSI.Arith.Internal.h"
#include "bytes.h"

namespace vq {

using namespace dsi;

namespace {

constexpr const char* kDecimal = "0123456789";
constexpr const char* kHexUpper = "0123456789ABCDEF";

// Accepts both letter cases; the -1 lets FromBase16 refuse a text before it allocates anything.
int HexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Octets big-endian into a new integer. aSigned: two's complement (DER INTEGER contents).
// The octets are combined without branches on their values.
tDSInteger* FromOctets(const uint8_t* aData, size_t aCount, Cardinal aBitLimit, bool aSigned, bool aLocal) {
  const uint64_t words = (uint64_t{aCount} + 3) / 4;
  tDSInteger* r = NewRecToFill(words, aLocal);
  tUnit* u = U(r);
  const size_t nu = Units(r);
  // Without octets aData is not read, so it may be null, as the empty windows below pass it. The
  // record's units still have to be cleared by hand.
  if (aCount == 0) {
    for (size_t k = 0; k < nu; ++k) u[k] = 0;
    r->StoreSign(0);
    return r;
  }
  // All ones when signed contents start with a set top bit, otherwise zero. It extends the sign
  // through the upper units and then selects the negation: FF 7F extends to -129, is negated to
  // 129 and gets sign -1.
  const uint64_t fill = aSigned ? CTBitMask64(CTValueBarrier(aData[0]) >> 7) : 0;
  const size_t full = aCount / 8, rem = aCount % 8;
  // Octets run from the highest down and units from the lowest up, so loading starts at the tail:
  // of 10 octets, 2 to 9 form unit 0 and the first two form unit 1.
  for (size_t k = 0; k < full; ++k) u[k] = LoadBE64(aData + aCount - 8 * (k + 1));
  size_t k = full;
  if (rem) {
    uint64_t v = 0;
    for (size_t i = 0; i < rem; ++i) v = (v << 8) | aData[i];
    u[k++] = v | (fill << (8 * rem));
  }
  for (; k < nu; ++k) u[k] = fill;
  limbs::CondNeg(fill, u, nu);
  // The sign follows from fill alone, so octets that are all zero still get sign 1. CmpOffset
  // corrects that, and other code here tests the limbs to detect zero.
  r->StoreSign(static_cast<int32_t>(CTSelect(static_cast<uint32_t>(fill), static_cast<uint32_t>(-1), 1)));
  // A limit of 0 means none. Otherwise the magnitude, already negated back, keeps its low
  // aBitLimit bits: a limit of 12 masks limb 0 with FFF and clears the rest.
  if (aBitLimit != 0) {
    tLimb* l = L(r);
    const uint64_t total = Words(r) + 2;
    const uint64_t top = (uint64_t{aBitLimit} - 1) / 32;
    if (top < total) {
      if (aBitLimit % 32) l[top] &= (1u << (aBitLimit % 32)) - 1;
      for (uint64_t i = top + 1; i < total; ++i) l[i] = 0;
    }
  }
  return r;
}

bool WindowInside(const TBytes& aData, Integer aOffset, Integer aCount) noexcept {
  // Both numbers are known to be non-negative here, and the 64-bit sum cannot wrap.
  return aOffset >= 0 && aCount >= 0 && uint64_t(aOffset) + uint64_t(aCount) <= aData.size();
}

void CheckAlphabet(Cardinal aBase, const AnsiString& aDigits, bool aPool) {
  auto raise = [aPool](const char* m) {
    if (aPool) throw eDSIPool(m);
    throw Exception(m);
  };
  // The alphabet may be longer than the base. aPool just chooses the exception type, so pool
  // constructors and output forms each raise their own.
  if (aBase > 255 || aDigits.size() < aBase) raise("Not enough digits for base conversion.");
  if (aDigits.find('-') != AnsiString::npos) raise("Minus sign \"-\" cannot be specified as a digit.");
}

// Writes the low aLen octets of the value, big-endian, two's complement when aNegate is
// 0xFF; answers whether the magnitude had no octet at or above aLen. Time and accesses
// depend on the lengths only.
bool WriteOctets(tDSInteger* r, uint8_t* aBuf, size_t aLen, uint8_t aNegate) noexcept {
  const tUnit* u = U(r);
  const size_t nu = Units(r);
  // Two's complement is formed as inversion plus one: m inverts each unit and its low bit is the
  // first carry. 129 in two octets becomes FF7E, then FF7F.
  const uint64_t m = CTBitMask64(aNegate & 1u);
  unsigned long long c = m & 1;
  const size_t full = aLen / 8, rem = aLen % 8;
  for (size_t k = 0; k < full; ++k) {
    unsigned long long v;
    c = limbs::AddC((k < nu ? u[k] : 0) ^ m, 0, c, &v);
    StoreBE64(aBuf + aLen - 8 * (k + 1), v);
  }
  // Collects the magnitude bits that do not fit, taken before inversion. For 1FF in one octet the
  // bit above gives high = 1 and the answer false.
  uint64_t high = 0;
  size_t k = full;
  if (rem) {
    const uint64_t x = k < nu ? u[k] : 0;
    unsigned long long v;
    limbs::AddC(x ^ m, 0, c, &v);
    for (size_t i = 0; i < rem; ++i) aBuf[rem - 1 - i] = static_cast<uint8_t>(v >> (8 * i));
    high |= x >> (8 * rem);
    ++k;
  }
  for (; k < nu; ++k) high |= u[k];
  return CTIsZeroMask64(high) & 1;
}

// 0xFF for a negative value; the sign may come from secret octets: no branch.
uint8_t NegMask(tDSInteger* r) noexcept {
  // A sign of -1 has its top bit set as an unsigned word, giving 0 - 1 = FF; signs 0 and 1 give 0.
  return static_cast<uint8_t>(0 - (CTValueBarrier(static_cast<uint32_t>(r->Sign())) >> 31));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Constructors

bool tDSIPoolImpl::FromBase16(const AnsiString& aText, DSI& aResult, bool aLocal) {
  if (aText.empty() || aText == "-") return false;
  // A single 0 is answered here because the general path stores sign 1 or -1 whatever the digits
  // are.
  if (aText == "0") {
    aResult = NewInt(1, aLocal);
    return true;
  }
  const bool neg = aText[0] == '-';
  const size_t start = neg ? 1 : 0;
  for (size_t i = start; i < aText.size(); ++i)
    if (HexValue(aText[i]) < 0) return false;
  const size_t digits = aText.size() - start;
  // Eight digits fill a word. The negative form subtracts the minus sign from the length:
  // "-123456789" has size 10 and 9 digits, so (10 + 6) / 8 = 2 words.
  tDSInteger* r = NewRec(neg ? (aText.size() + 6) / 8 : (aText.size() + 7) / 8, aLocal);
  DSI res = Adopt(r);
  tLimb* l = L(r);
  for (size_t k = 0; k < digits; ++k) {  // digit k from the right
    const int v = HexValue(aText[aText.size() - 1 - k]);
    // Digit 9 from the right goes to limb 1, shifted by 4. The OR needs a record that starts at
    // zero.
    l[k / 8] |= static_cast<uint32_t>(v) << (4 * (k % 8));
  }
  r->StoreSign(neg ? -1 : 1);
  aResult = res;
  return true;
}

bool tDSIPoolImpl::FromBase256(const uint8_t* aData, Integer aCount, Cardinal aBitLimit, DSI& aResult, bool aLocal) {
  if (aCount < 0) return false;
  aResult = Adopt(FromOctets(aData, static_cast<size_t>(aCount), aBitLimit, true, aLocal));
  return true;
}

bool tDSIPoolImpl::FromBase256_0(const TBytes& aData, DSI& aResult, bool aLocal) {
  // Eight bits per octet cut nothing off: the widest one-octet magnitude is 128, from 80.
  return FromBase256(aData.data(), aData.Length(), 8 * static_cast<Cardinal>(aData.size()), aResult, aLocal);
}

bool tDSIPoolImpl::FromBase256_1(const TBytes& aData, Cardinal aBitLimit, DSI& aResult, bool aLocal) {
  return FromBase256(aData.data(), aData.Length(), aBitLimit, aResult, aLocal);
}

bool tDSIPoolImpl::FromBase256_2(const TBytes& aData, Integer aOffset, Integer aCount, Cardinal aBitLimit, DSI& aResult,
                                 bool aLocal) {
  // An empty window gives zero at any offset, even one outside the array, so it is handled before
  // the window test.
  if (aCount == 0) return FromBase256(nullptr, 0, 0, aResult, aLocal);
  if (!WindowInside(aData, aOffset, aCount)) return false;
  return FromBase256(aData.data() + aOffset, aCount, aBitLimit, aResult, aLocal);
}

bool tDSIPoolImpl::UFromBase256(const uint8_t* aData, Integer aCount, Cardinal aBitLimit, DSI& aResult, bool aLocal) {
  if (aCount < 0) return false;
  // Reads the octets as a plain magnitude: a single FF gives 255 here and -1 in FromBase256.
  aResult = Adopt(FromOctets(aData, static_cast<size_t>(aCount), aBitLimit, false, aLocal));
  return true;
}

bool tDSIPoolImpl::UFromBase256_0(const TBytes& aData, DSI& aResult, bool aLocal) {
  return UFromBase256(aData.data(), aData.Length(), 8 * static_cast<Cardinal>(aData.size()), aResult, aLocal);
}

bool tDSIPoolImpl::UFromBase256_1(const TBytes& aData, Cardinal aBitLimit, DSI& aResult, bool aLocal) {
  return UFromBase256(aData.data(), aData.Length(), aBitLimit, aResult, aLocal);
}

bool tDSIPoolImpl::UFromBase256_2(const TBytes& aData, Integer aOffset, Integer aCount, Cardinal aBitLimit,
                                  DSI& aResult, bool aLocal) {
  if (aCount == 0) return UFromBase256(nullptr, 0, 0, aResult, aLocal);
  if (!WindowInside(aData, aOffset, aCount)) return false;
  return UFromBase256(aData.data() + aOffset, aCount, aBitLimit, aResult, aLocal);
}

bool tDSIPoolImpl::FromBaseB(Cardinal aBase, const AnsiString& aDigits, const AnsiString& aText, DSI& aResult,
                             bool aLocal) {
  CheckAlphabet(aBase, aDigits, true);
  if (aText.empty()) {
    // Unlike FromBase16, a refused text still sets aResult, here to zero.
    NewInt32(0, aResult, aLocal);
    return false;
  }
  const bool neg = aText[0] == '-';
  if (neg && aText.size() == 1) {
    NewInt32(0, aResult, aLocal);
    return false;
  }
  bool ok = true;
  DSI a = NewInt(1, true);
  for (size_t i = neg ? 1 : 0; i < aText.size(); ++i) {
    const size_t pos = aDigits.find(aText[i]);
    // An unknown character ends the reading with the answer false, and aResult holds the digits
    // before it: "12x4" in base 10 gives 12.
    if (pos == AnsiString::npos) {
      ok = false;
      break;
    }
    // A character of the alphabet beyond the base also ends the number, but the answer stays true.
    if (pos >= aBase) break;
    tDSInteger* ar = Rec(a);
    // Multiplying in place can spill into the spare limbs. Once they are in use, MulUInt32To
    // supplies a wider accumulator, which is why the record is fetched anew in each round.
    if ((L(ar)[Words(ar)] | L(ar)[Words(ar) + 1]) != 0) a = a->MulUInt32To(aBase, true);
    else a->MulUInt32Into(aBase);
    a->AddUInt32Into(static_cast<uint32_t>(pos));
  }
  DSI r = CopyOf(Rec(a), aLocal);
  // The minus is applied last and just to a nonzero value, so "-0" gives a zero without a sign.
  if (neg && !r->IsZero()) Rec(r)->StoreSign(-1);
  aResult = r;
  return ok;
}

bool tDSIPoolImpl::FromBase10(const AnsiString& aText, DSI& aResult, bool aLocal) {
  return FromBaseB(10, kDecimal, aText, aResult, aLocal);
}

// ---------------------------------------------------------------------------------------
// The conversion object

AnsiString tDSIConv::ToBase16() {
  tDSInteger* r = fSelf;
  const unsigned b = MSBOf(r);
  if (r->Sign() == 0 || b == 0) return "0";
  // Rounding the bit length up to digits avoids leading zeros: 9 bits take 3 digits. Negative
  // values are a minus and the magnitude, not two's complement.
  const size_t digits = (b + 3) / 4;
  AnsiString s;
  s.reserve(digits + 1);
  if (r->Sign() < 0) s.push_back('-');
  const tLimb* l = L(r);
  for (size_t k = digits; k-- > 0;) s.push_back(kHexUpper[(l[k / 8] >> (4 * (k % 8))) & 15]);
  return s;
}

TBytes tDSIConv::ToBase256_0() {
  tDSInteger* r = fSelf;
  const unsigned b = MSBOf(r);
  // A magnitude that fills its top octet needs one more for the sign bit: 255 has 8 bits and gets
  // 2 octets, 00 FF. Zero gets one octet.
  size_t len = (b + 7) / 8 + (b % 8 == 0 ? 1 : 0);
  const uint8_t neg = NegMask(r);
  TBytes out(len);
  WriteOctets(r, out.data(), len, neg);
  // Minimal DER contents: drop sign-filler octets while the next keeps the sign bit.
  size_t skip = 0;
  while (len - skip > 1 && out[skip] == neg && ((out[skip + 1] & 0x80) != 0) == (neg != 0)) ++skip;
  // For -128 the octets FF 80 lose the FF, since 80 already shows the sign; for 255 the 00 has to
  // stay.
  if (skip == 0) return out;
  TBytes trimmed(out.data() + skip, len - skip);
  return trimmed;
}

TBytes tDSIConv::ToBase256_1(Cardinal aFixedOutputLen) {
  if (aFixedOutputLen == 0) return ToBase256_0();
  tDSInteger* r = fSelf;
  const uint8_t neg = NegMask(r);
  TBytes out(aFixedOutputLen);
  uint32_t ok = WriteOctets(r, out.data(), aFixedOutputLen, neg);
  // A negative value must keep its sign bit in n octets (-129 does not fit one octet).
  const uint32_t keepsSign = (out[0] >> 7) | static_cast<uint32_t>(limbs::IsZeroMask(U(r), Units(r)) & 1);
  // The top bit is tested for negative values alone, so 255 is accepted in one octet here, while
  // ToBase256_2 refuses it.
  ok &= (~static_cast<uint32_t>(neg) & 1) | keepsSign;
  if (!CTDeclassify(ok)) {
    // The octets written so far may be secret, so they are wiped before the throw.
    WipeMemory(out.data(), out.size());
    throw Exception("ToBase256_1: Integer too large for aFixedOutputLen");
  }
  return out;
}

void tDSIConv::ToBase256_2(uint8_t* aBuf, Integer aLen) {
  if (aLen < 0) throw Exception("ToBase256_2: Integer too large for aLen");
  tDSInteger* r = fSelf;
  const size_t len = static_cast<size_t>(aLen);
  WipeMemory(aBuf, len);
  const uint8_t neg = NegMask(r);
  uint32_t ok = WriteOctets(r, aBuf, len, neg);
  // Zero passes whatever its sign, even with length 0, where there is no top bit to test.
  const uint32_t zero = static_cast<uint32_t>(limbs::IsZeroMask(U(r), Units(r)) & 1);
  // Two's complement in len octets: the top bit must say the sign.
  if (len) ok &= zero | (~((aBuf[0] >> 7) ^ (neg & 1u)) & 1u);
  else ok &= zero;
  if (!CTDeclassify(ok)) {
    WipeMemory(aBuf, len);
    throw Exception("ToBase256_2: Integer too large for aLen");
  }
}

void tDSIConv::UToBase256(uint8_t* aBuf, Integer aLen) {
  if (aLen < 0) throw Exception("UToBase256: Integer too large for aLen");
  tDSInteger* r = fSelf;
  const size_t len = static_cast<size_t>(aLen);
  WipeMemory(aBuf, len);
  // The 0 in place of a sign mask writes the bare magnitude, so -5 gives the same octets as 5.
  if (!CTDeclassify(WriteOctets(r, aBuf, len, 0))) {
    WipeMemory(aBuf, len);
    throw Exception("UToBase256: Integer too large for aLen");
  }
}

AnsiString tDSIConv::ToBaseB(Cardinal aBase, const AnsiString& aDigits) {
  CheckAlphabet(aBase, aDigits, false);
  // With base 0 or 1 the chunk below would never pass its limit and the loop would not end.
  if (aBase < 2) throw Exception("ToBaseB: the base must be at least 2");
  tDSInteger* r = fSelf;
  if (MSBOf(r) == 0) return AnsiString(1, aDigits[0]);
  // Several digits per word division: the largest power of the base below 2^32.
  uint32_t chunk = aBase, per = 1;
  // For base 10 this stops at chunk = 1000000000 and per = 9.
  while (uint64_t{chunk} * aBase <= 0xFFFFFFFFu) {
    chunk *= aBase;
    ++per;
  }
  DSI t = CopyOf(r, true);
  tDSInteger* tr = Rec(t);
  // The copy is divided as a magnitude; the sign is read from r at the end.
  tr->StoreSign(1);
  AnsiString rev;
  while (!limbs::IsZeroMask(U(tr), Units(tr))) {
    uint32_t rem = DivWordInPlace(tr, chunk);
    // Inner chunks must give all their digits, zeros included, while the topmost stops at its last
    // nonzero digit. 5000000012 leaves 12, written as nine digits 000000012, then 5.
    const bool last = limbs::IsZeroMask(U(tr), Units(tr)) != 0;
    for (uint32_t k = 0; k < per && (!last || rem != 0); ++k) {
      rev.push_back(aDigits[rem % aBase]);
      rem /= aBase;
    }
  }
  // Digits were collected from the lowest up, so the minus goes last and the reversal puts it in
  // front.
  if (r->Sign() < 0) rev.push_back('-');
  return AnsiString(rev.rbegin(), rev.rend());
}

AnsiString tDSIConv::ToBase10() { return ToBaseB(10, kDecimal); }

}  // namespace vq
