/*
 * Converts integers and booleans to and from content octets, checks values and sizes against
 * ranges, and formats and parses value-notation text. 64-bit integers are encoded directly, while
 * big integers pass through a magnitude and sign or through their own pool and conversion
 * interfaces. Both integer forms use big-endian two's complement. The functions keep no state
 * between calls; some report failure by exception and others by a result code.
 */
#include "vqASN1Types.Content.h"

#include <cstring>
#include <limits>

#include "vqDERUtils.h"

namespace vq {

// ---------------------------------------------------------------------------------------
// INTEGER contents

int32_t Int64ContentSize(int64_t aValue) noexcept {
  // 127 and -128 fit one octet, 128 needs two. The loop stops at 8, the full width of the type, so
  // the shift below stays under 63.
  int32_t n = 1;
  // Each further octet is needed while the value does not fit a signed n-octet number.
  while (n < 8) {
    const int64_t lim = int64_t{1} << (8 * n - 1);
    if (aValue >= -lim && aValue < lim) break;
    ++n;
  }
  return n;
}

// aSize is normally the answer of Int64ContentSize; a smaller one drops high octets. The unsigned
// copy makes the right shift independent of the sign.
void PutInt64Content(int64_t aValue, uint8_t* aDest, int32_t aSize) noexcept {
  uint64_t v = static_cast<uint64_t>(aValue);
  for (int32_t i = aSize - 1; i >= 0; --i) {
    aDest[i] = static_cast<uint8_t>(v);
    v >>= 8;
  }
}

TBytes Int64Content(int64_t aValue) {
  const int32_t n = Int64ContentSize(aValue);
  TBytes r(static_cast<size_t>(n));
  PutInt64Content(aValue, r.data(), n);
  return r;
}

// No octets read as 0. aMaxOctets should be at most 8, since more octets would push the first ones
// out of the 64-bit result.
int64_t ReadIntegerContent(const uint8_t* aData, int32_t aCount, int32_t aMaxOctets) {
  if (aCount <= 0) return 0;
  if (aCount > aMaxOctets) throw eInvalidDERData("Too large INTEGER value");
  // Starting from all ones extends the sign of a negative number: FF 7F gives -129.
  uint64_t v = (aData[0] & 0x80) ? ~uint64_t{0} : 0;
  for (int32_t i = 0; i < aCount; ++i) v = (v << 8) | aData[i];
  return static_cast<int64_t>(v);
}

namespace {

// The shortest two's complement of a sign and a magnitude given as big-endian octets
// (leading zeros allowed).
TBytes TwosComplementOf(bool aNegative, const uint8_t* aMag, size_t aLen) {
  // Leading zeros must go first, because the padding below is decided by the top bit of the first
  // octet that counts.
  size_t skip = 0;
  while (skip < aLen && aMag[skip] == 0) ++skip;
  aMag += skip;
  aLen -= skip;
  if (aLen == 0) return TBytes{0x00};
  if (!aNegative) {
    // A magnitude with its top bit set would read as negative, so 128 is stored as 00 80.
    const bool pad = (aMag[0] & 0x80) != 0;
    TBytes r(aLen + (pad ? 1 : 0));
    std::memcpy(r.data() + (pad ? 1 : 0), aMag, aLen);
    return r;
  }
  // -m = ~(m - 1): complement of the magnitude minus one.
  TBytes t(aLen);
  std::memcpy(t.data(), aMag, aLen);
  for (size_t i = aLen; i-- > 0;) {
    // A zero octet wraps to FF and borrows from the next higher one; the first non-zero octet ends
    // the borrow. The magnitude is not zero here, so there is one.
    if (t[i]-- != 0) break;
  }
  for (size_t i = 0; i < aLen; ++i) t[i] = static_cast<uint8_t>(~t[i]);
  // Drop leading FF octets the next octet's top bit makes redundant; add one when the
  // top bit is clear.
  size_t s = 0;
  while (s + 1 < aLen && t[s] == 0xFF && (t[s + 1] & 0x80)) ++s;
  // For -129 the magnitude 81 becomes 80, then 7F, and needs FF in front. For -128, 80 becomes 7F,
  // then 80, and stands alone.
  const bool pad = (t[s] & 0x80) == 0;
  TBytes r(aLen - s + (pad ? 1 : 0));
  if (pad) r[0] = 0xFF;
  std::memcpy(r.data() + (pad ? 1 : 0), t.data() + s, aLen - s);
  return r;
}

}  // namespace

// A null integer is written as zero, and so is an empty conversion result, because INTEGER
// contents need at least one octet.
TBytes DSIntContent(const DSI& aValue) {
  if (!aValue) return TBytes{0x00};
  IPtr<iDSIntegerConv> conv;
  aValue->AsIntegerConv(conv);
  TBytes r = conv->ToBase256_0();
  if (r.empty()) return TBytes{0x00};
  return r;
}

TBytes MPIntContent(const MPI& aValue) {
  if (!aValue) return TBytes{0x00};
  const uint32_t words = aValue->GetSize();
  TBytes mag(static_cast<size_t>(words) * 4);
  for (uint32_t i = 0; i < words; ++i) {
    const uint32_t w = aValue->GetData(i);
    // Word 0 is the least significant and goes last: with two words it fills octets 4 to 7.
    uint8_t* p = mag.data() + (static_cast<size_t>(words - 1 - i) * 4);
    p[0] = static_cast<uint8_t>(w >> 24);
    p[1] = static_cast<uint8_t>(w >> 16);
    p[2] = static_cast<uint8_t>(w >> 8);
    p[3] = static_cast<uint8_t>(w);
  }
  return TwosComplementOf(aValue->GetSign() < 0, mag.data(), mag.size());
}

bool ReadDSIntContent(const IPtr<iDSIPool>& aPool, const TBytes& aBuffer, int32_t aOffset, int32_t aCount,
                      bool aLocal, DSI& aResult) {
  aResult.reset();
  // Empty contents succeed with a null aResult, which DSIntContent would write as the octet 00.
  if (aCount <= 0) return true;
  return aPool->FromBase256_2(aBuffer, aOffset, aCount, 0, aResult, aLocal);
}

DSI DSIntFromInt64(const IPtr<iDSIPool>& aPool, int64_t aValue, bool aLocal) {
  // Negating in unsigned arithmetic also works for the lowest value, whose magnitude 2^63 does not
  // fit int64_t.
  const uint64_t mag = aValue < 0 ? uint64_t{0} - static_cast<uint64_t>(aValue) : static_cast<uint64_t>(aValue);
  // Low word first. The sign travels apart from the magnitude.
  const Cardinal words[2] = {static_cast<Cardinal>(mag), static_cast<Cardinal>(mag >> 32)};
  DSI r;
  if (!aPool->FromIntegers(std::span<const Cardinal>(words, 2), r, aValue < 0, aLocal) || !r)
    throw eDSIPool("Unable to create integer");
  return r;
}

namespace {

template <class I>
tBigToInt64 ToInt64(I* aInt, int64_t& aResult) {
  const uint32_t words = aInt->GetSize();
  const bool neg = aInt->GetSign() < 0;
  const uint32_t msb = static_cast<uint32_t>(aInt->MSB());
  // Outside the signed 64-bit range: a magnitude of 2^63 or more, -2^63 excepted.
  if (msb > 64) return btiTooLarge;
  uint64_t mag = 0;
  if (words == 1) mag = aInt->GetData(0);
  else if (words > 1) mag = (uint64_t{aInt->GetData(1)} << 32) | aInt->GetData(0);
  if (msb == 64 && !(neg && mag == (uint64_t{1} << 63))) return btiTooLarge;
  // Negated as unsigned so that a magnitude of 2^63 turns into the lowest int64_t without signed
  // overflow.
  aResult = neg ? static_cast<int64_t>(uint64_t{0} - mag) : static_cast<int64_t>(mag);
  return btiOk;
}

}  // namespace

// aResult is 0 unless the answer is btiOk. A null value and an object with neither integer
// interface both give btiNotSupported.
tBigToInt64 BigIntegerToInt64(IInterface* aValue, int64_t& aResult) {
  aResult = 0;
  if (!aValue) return btiNotSupported;
  if (IPtr<iMPInteger> mp = Supports<iMPInteger>(aValue)) return ToInt64(mp.get(), aResult);
  if (IPtr<iDSInteger> ds = Supports<iDSInteger>(aValue)) return ToInt64(ds.get(), aResult);
  return btiNotSupported;
}

// False means that no integer was found, which tells that case apart from a true answer with the
// result 0.
bool BigIntegerMSB(IInterface* aValue, uint32_t& aResult) {
  aResult = 0;
  if (!aValue) return false;
  if (IPtr<iMPInteger> mp = Supports<iMPInteger>(aValue)) {
    aResult = static_cast<uint32_t>(mp->MSB());
    return true;
  }
  if (IPtr<iDSInteger> ds = Supports<iDSInteger>(aValue)) {
    aResult = ds->MSB();
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------
// Range and SIZE checks

tRangeVerdict CheckValueRange(int64_t aValue, int64_t aLow, int64_t aHigh) noexcept {
  if (aValue > aHigh) return rvTooLarge;
  if (aValue < aLow) return rvTooSmall;
  return rvInRange;
}

// Position of the highest set bit, counted from 0: 8 and -8 both give 3. Zero shares the answer 0
// with 1, and it must return early because __builtin_clzll is undefined for 0.
uint32_t MagnitudeTopBit(int64_t aValue) noexcept {
  uint64_t mag = aValue < 0 ? uint64_t{0} - static_cast<uint64_t>(aValue) : static_cast<uint64_t>(aValue);
  if (mag <= 1) return 0;
  return 63u - static_cast<uint32_t>(__builtin_clzll(mag));
}

// The bounds are in octets and the measure is compared with eight times each: with aHigh = 2, 16
// is in range and 17 is too large.
tRangeVerdict CheckOctetRange(uint64_t aMeasure, int64_t aLow, int64_t aHigh) noexcept {
  // 8 x bound in 128-bit arithmetic: bounds near the Int64 limits do not wrap.
  const __int128 m = static_cast<__int128>(aMeasure);
  if (m > static_cast<__int128>(aHigh) * 8) return rvTooLarge;
  if (m < static_cast<__int128>(aLow) * 8) return rvTooSmall;
  return rvInRange;
}

tRangeVerdict CheckCountRange(int64_t aCount, int64_t aLow, int64_t aHigh) noexcept {
  return CheckValueRange(aCount, aLow, aHigh);
}

// ---------------------------------------------------------------------------------------
// BOOLEAN contents

bool ReadBooleanContent(const uint8_t* aData, int32_t aCount) {
  // No content octet: nothing to examine (the octet after the window is not ours).
  if (aCount <= 0) throw eInvalidDERData("Not a legal BOOLEAN value");
  // DER allows just these two octets. Another non-zero value such as 01, which BER reads as true,
  // raises.
  if (aData[0] == 0x00) return false;
  if (aData[0] == 0xFF) return true;
  throw eInvalidDERData("Not a legal BOOLEAN value");
}

// ---------------------------------------------------------------------------------------
// Value-notation text

UnicodeString BooleanText(bool aValue) { return aValue ? u"true" : u"false"; }

// aValue is written only on a match, so a caller's default survives a false answer.
bool ParseBooleanText(std::u16string_view aText, bool& aValue) noexcept {
  if (SameText(aText, u"true")) {
    aValue = true;
    return true;
  }
  if (SameText(aText, u"false")) {
    aValue = false;
    return true;
  }
  return false;
}

int64_t ParseInt64Text(std::u16string_view aText) {
  auto fail = [&]() -> int64_t {
    throw EConvertError(Format("'%s' is not a valid integer value", std::u16string(aText)));
  };
  // Leading spaces are skipped, but a trailing one fails as a non-digit. One sign may follow, and
  // at least one digit must.
  size_t i = 0;
  while (i < aText.size() && aText[i] == u' ') ++i;
  bool neg = false;
  if (i < aText.size() && (aText[i] == u'-' || aText[i] == u'+')) neg = aText[i++] == u'-';
  if (i == aText.size()) return fail();
  // The negative side reaches one further: 9223372036854775808 is accepted after a minus sign and
  // refused without it.
  const uint64_t limit = neg ? (uint64_t{1} << 63) : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t v = 0;
  for (; i < aText.size(); ++i) {
    const char16_t c = aText[i];
    if (c < u'0' || c > u'9') return fail();
    const uint64_t d = static_cast<uint64_t>(c - u'0');
    // Tested before the multiplication, so v cannot pass the limit or wrap.
    if (v > (limit - d) / 10) return fail();
    v = v * 10 + d;
  }
  return neg ? static_cast<int64_t>(uint64_t{0} - v) : static_cast<int64_t>(v);
}

UnicodeString Int64Text(int64_t aValue) { return W(IntToStr(aValue)); }

// ---------------------------------------------------------------------------------------
// Value notation of structures

UnicodeString StructNotationLine(int32_t aIndent, const UnicodeString& aVarName, const UnicodeString& aValue,
                                 bool aMoreFollow) {
  // Both formats take the same three arguments; an empty name prints as nothing and just the tab
  // is left out. Name "a" with value "1" at indent 2 gives five spaces, a, a tab and 1.
  std::string fmt = aVarName.empty() ? "%s   %s%s" : "%s   %s\t%s";
  if (aMoreFollow) fmt += ",";
  return ToUnicode(Format(fmt, std::string(static_cast<size_t>(aIndent > 0 ? aIndent : 0), ' '), aVarName, aValue));
}

UnicodeString GenericStructNotationLine(int32_t aIndent, const UnicodeString& aVarName,
                                        const UnicodeString& aTypeName, const UnicodeString& aValue,
                                        bool aMoreFollow) {
  // Same layout as StructNotationLine, with the type name and a colon before the value.
  std::string fmt = aVarName.empty() ? "%s   %s%s: %s" : "%s   %s\t%s: %s";
  if (aMoreFollow) fmt += ",";
  return ToUnicode(
      Format(fmt, std::string(static_cast<size_t>(aIndent > 0 ? aIndent : 0), ' '), aVarName, aTypeName, aValue));
}

// The brace stands at the bare indent, three columns left of the member lines. A negative indent
// counts as 0.
UnicodeString StructNotationClose(int32_t aIndent) {
  return UnicodeString(static_cast<size_t>(aIndent > 0 ? aIndent : 0), u' ') + u"}";
}

// Character 32 is below the limit too, so trailing spaces go along with tabs and line breaks.
// Leading ones stay.
UnicodeString TrimTrailingControls(UnicodeString aText) {
  size_t n = aText.size();
  while (n > 0 && aText[n - 1] < 33) --n;
  aText.resize(n);
  return aText;
}

// Trimming removes a line break that GetText leaves after the last line.
UnicodeString NotationText(const TStrings& aLines) { return TrimTrailingControls(aLines.GetText()); }

}  // namespace vq
