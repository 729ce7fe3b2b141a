/*
 * Converts the contents of DER strings, times, object identifiers and REAL numbers between octets
 * and program values, in both directions. The TBytes readers take an offset and a count, which
 * Window checks before a private parser sees the raw pointer. Malformed content is reported in
 * different ways: the UTF-8 and OID decoders return an empty result, the time parsers return
 * false, and ExtractSubIden and InterpretBERtoReal throw. The TDateTime functions go through
 * SYSTEMTIME, so the text rules live in one place. tDERConverter offers the free functions through
 * two interfaces from one shared instance, which is created on first use under the lock in Slot
 * and dropped by vqDERUtils_ReleaseConverter.
 */
#include "vqDERUtils.h"
#include "vqDERUtils.Internal.h"

#include <cmath>
#include <mutex>

namespace vq {

namespace {

// The sum is formed in 64 bits, so an offset and count near the int32_t limit cannot wrap round
// and pass. An empty window right at the end of the data is accepted.
inline void CheckWindow(int64_t aLength, int32_t aOffset, int32_t aCount) {
  if (aOffset < 0 || aCount < 0 || static_cast<int64_t>(aOffset) + aCount > aLength) throw ERangeError();
}

// True for octets of the form 10xxxxxx, 80 to BF.
inline bool IsCont(uint8_t b) noexcept { return (b & 0xC0) == 0x80; }

// Strict about structure: one bad or cut-off sequence discards the whole text, so a caller cannot
// tell malformed input from empty input by the result alone.
UnicodeString DecodeUtf8(const uint8_t* p, size_t n) {
  UnicodeString r;
  // Each sequence yields no more UTF-16 units than it has octets, so n units are enough and the
  // string does not regrow.
  r.reserve(n);
  size_t i = 0;
  while (i < n) {
    uint32_t b = p[i];
    uint32_t cp;
    if (b < 0x80) {
      cp = b;
      i += 1;
    } else if (b < 0xC0 || b > 0xF4) {
      return UnicodeString();  // a continuation octet or F5-FF cannot lead
    } else if (b < 0xE0) {
      // The bounds test comes first in each of these conditions, so a sequence cut off by the end
      // of the window is rejected without reading past it.
      if (i + 1 >= n || !IsCont(p[i + 1])) return UnicodeString();
      cp = (b & 0x1F) << 6 | (p[i + 1] & 0x3F);
      i += 2;
    } else if (b < 0xF0) {
      if (i + 2 >= n || !IsCont(p[i + 1]) || !IsCont(p[i + 2])) return UnicodeString();
      cp = (b & 0x0F) << 12 | (p[i + 1] & 0x3F) << 6 | (p[i + 2] & 0x3F);
      i += 3;
    } else {
      if (i + 3 >= n || !IsCont(p[i + 1]) || !IsCont(p[i + 2]) || !IsCont(p[i + 3])) return UnicodeString();
      cp = (b & 0x07) << 18 | (p[i + 1] & 0x3F) << 12 | (p[i + 2] & 0x3F) << 6 | (p[i + 3] & 0x3F);
      // F4 can lead values above the Unicode limit, for example F4 90 80 80 for 110000 hex, so the
      // range needs its own test.
      if (cp > 0x10FFFF) return UnicodeString();
      i += 4;
      if (cp >= 0x10000) {
        // Splits the value into a surrogate pair: 1F600 hex less 10000 hex is F600, whose top bits
        // 3D give D83D and whose low ten bits 200 give DE00.
        cp -= 0x10000;
        r.push_back(static_cast<char16_t>(0xD800 | cp >> 10));
        r.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
        continue;
      }
    }
    r.push_back(static_cast<char16_t>(cp));
  }
  // The text ends at its first NUL, as it does in EncodeUtf8. The cut comes after decoding, so a
  // malformed sequence behind the NUL still empties the result.
  size_t z = r.find(u'\0');
  if (z != UnicodeString::npos) r.resize(z);
  return r;
}

template <class Out>
void EncodeUtf8(const UnicodeString& s, Out& out) {
  // The first pass measures and the second writes. Both must use the same size limits and the same
  // end, because the second stores by index into a buffer of exactly len octets.
  size_t len = 0, end = 0;
  for (; end < s.size() && s[end] != 0; ++end) len += s[end] < 0x80 ? 1 : s[end] < 0x800 ? 2 : 3;
  out.resize(len);
  size_t k = 0;
  for (size_t i = 0; i < end; ++i) {
    uint32_t u = s[i];
    if (u < 0x80) {
      out[k++] = static_cast<uint8_t>(u);
    } else if (u < 0x800) {
      out[k++] = static_cast<uint8_t>(0xC0 | u >> 6);
      out[k++] = static_cast<uint8_t>(0x80 | (u & 0x3F));
    } else {
      out[k++] = static_cast<uint8_t>(0xE0 | u >> 12);
      out[k++] = static_cast<uint8_t>(0x80 | (u >> 6 & 0x3F));
      out[k++] = static_cast<uint8_t>(0x80 | (u & 0x3F));
    }
  }
}

UnicodeString DecodeBMP(const uint8_t* p, size_t n) {
  // Two octets make one unit, high octet first; an odd last octet is ignored. NULs are kept here,
  // whereas UnicodeToBMP stops at the first one.
  UnicodeString r(n / 2, u'\0');
  for (size_t i = 0; i < n / 2; ++i) r[i] = static_cast<char16_t>(p[2 * i] << 8 | p[2 * i + 1]);
  return r;
}

// ---------------------------------------------------------------------------------------
// Time texts

// aCount decimal digits at p, or -1.
int Digits(const uint8_t* p, int aCount) noexcept {
  // The caller must have checked that aCount octets are present. The value -1 lies below each
  // range the callers test, so a non-digit needs no separate check there.
  int v = 0;
  for (int i = 0; i < aCount; ++i) {
    if (p[i] < '0' || p[i] > '9') return -1;
    v = v * 10 + (p[i] - '0');
  }
  return v;
}

// MMDDHHMMSS at p with their ranges, into t (year left alone).
bool ParseMonthToSecond(const uint8_t* p, SYSTEMTIME& t) noexcept {
  // The fields are read at fixed offsets, so p must have ten octets; the callers make sure of that
  // with their length tests.
  int mo = Digits(p, 2), d = Digits(p + 2, 2), h = Digits(p + 4, 2), mi = Digits(p + 6, 2), s = Digits(p + 8, 2);
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59) return false;
  t.wMonth = static_cast<Word>(mo);
  t.wDay = static_cast<Word>(d);
  t.wHour = static_cast<Word>(h);
  t.wMinute = static_cast<Word>(mi);
  t.wSecond = static_cast<Word>(s);
  // The weekday is not worked out from the date; it is left at 0.
  t.wDayOfWeek = 0;
  t.wMilliseconds = 0;
  return true;
}

bool ParseUTC(const uint8_t* p, int32_t n, SYSTEMTIME& aOut) noexcept {
  // The length is tested before p[12] is read, which also covers the null pointer that Window
  // returns for an empty window. Seconds are mandatory: the short form is YYMMDDHHMMSSZ, 13
  // characters.
  if (!(n == 13 && p[12] == 'Z') && !(n == 17 && (p[12] == '+' || p[12] == '-'))) return false;
  int yy = Digits(p, 2);
  SYSTEMTIME t{};
  if (yy < 0 || !ParseMonthToSecond(p + 2, t)) return false;
  // Two-digit years cover 1950 to 2049: 49 becomes 2049 and 50 becomes 1950.
  t.wYear = static_cast<Word>(yy >= 50 ? 1900 + yy : 2000 + yy);
  // The result is copied out only after all checks, so a false return leaves aOut unchanged. The
  // other two parsers do the same.
  aOut = t;
  return true;
}

bool ParseGeneralized(const uint8_t* p, int32_t n, SYSTEMTIME& aOut) noexcept {
  // The shortest form is YYYYMMDDHHMMSSZ, 15 characters; a longer one must continue with a dot
  // after the seconds.
  if (n < 15 || p[n - 1] != 'Z') return false;
  int y = Digits(p, 4);
  SYSTEMTIME t{};
  if (y < 0 || !ParseMonthToSecond(p + 4, t)) return false;
  t.wYear = static_cast<Word>(y);
  if (n > 15) {
    if (p[14] != '.') return false;
    // All fraction digits are checked, but only the first three count. ".5Z" gives 500 ms, ".25Z"
    // gives 250 ms and ".1239Z" gives 123 ms, cut off and not rounded.
    int digits = n - 16;  // between the dot and the Z
    for (int i = 0; i < digits; ++i)
      if (p[15 + i] < '0' || p[15 + i] > '9') return false;
    int ms = digits >= 3 ? Digits(p + 15, 3) : digits == 2 ? Digits(p + 15, 2) * 10 : digits == 1 ? Digits(p + 15, 1) * 100 : 0;
    t.wMilliseconds = static_cast<Word>(ms);
  }
  aOut = t;
  return true;
}

bool ParseX509Generalized(const uint8_t* p, int32_t n, SYSTEMTIME& aOut) noexcept {
  // The Z must follow the seconds directly, so a fraction, which ParseGeneralized takes, is
  // refused here.
  if (n < 15 || p[14] != 'Z') return false;
  int y = Digits(p, 4);
  SYSTEMTIME t{};
  if (y < 0 || !ParseMonthToSecond(p + 4, t)) return false;
  t.wYear = static_cast<Word>(y);
  aOut = t;
  return true;
}

const uint8_t* Window(const TBytes& aStr, int32_t aOffset, int32_t aCount) {
  CheckWindow(aStr.Length(), aOffset, aCount);
  // An empty window gives a null pointer, so the functions that receive it must look at the count
  // before they read.
  return aCount ? aStr.data() + aOffset : nullptr;
}

// Appends the last aCount decimal digits of v.
void PutDigits(OctetString& r, unsigned v, int aCount) {
  // The digits are filled in from the right, since the division yields the lowest first. aCount
  // must not exceed the 8 places. Higher digits are dropped, so 2024 with a count of 2 becomes
  // "24".
  uint8_t buf[8];
  for (int i = aCount - 1; i >= 0; --i) {
    buf[i] = static_cast<uint8_t>('0' + v % 10);
    v /= 10;
  }
  r.append(buf, static_cast<size_t>(aCount));
}

void PutMonthToSecond(OctetString& r, const SYSTEMTIME& t) {
  PutDigits(r, t.wMonth, 2);
  PutDigits(r, t.wDay, 2);
  PutDigits(r, t.wHour, 2);
  PutDigits(r, t.wMinute, 2);
  PutDigits(r, t.wSecond, 2);
}

// ---------------------------------------------------------------------------------------
// Object identifiers

void AppendBase128(TBytes& aOut, size_t& k, uint64_t v) noexcept {
  // Ten groups of seven bits hold any 64-bit value. The do loop runs at least once, so zero still
  // gives one octet.
  uint8_t tmp[10];
  int n = 0;
  do {
    tmp[n++] = static_cast<uint8_t>(v & 0x7F);
    v >>= 7;
  } while (v);
  while (n > 1) aOut[k++] = static_cast<uint8_t>(tmp[--n] | 0x80);
  // Groups were collected lowest first and go out highest first, with the top bit set on all but
  // the last: 840 is 6 * 128 + 72 and becomes 86 48.
  aOut[k++] = tmp[0];
}

// Definite length octets of aLen.
int LengthOctets(size_t aLen, uint8_t* aOut) noexcept {
  // Lengths below 128 take one octet. Longer ones get a count octet and then the length, high
  // octet first: 300 becomes 82 01 2C. aOut needs room for up to nine octets with a 64-bit size_t.
  if (aLen < 128) {
    aOut[0] = static_cast<uint8_t>(aLen);
    return 1;
  }
  int n = 0;
  for (size_t v = aLen; v; v >>= 8) ++n;
  aOut[0] = static_cast<uint8_t>(0x80 | n);
  for (int i = 0; i < n; ++i) aOut[n - i] = static_cast<uint8_t>(aLen >> (8 * i));
  return n + 1;
}

}  // namespace

// ---------------------------------------------------------------------------------------

UnicodeString Utf8ToUnicode(const OctetString& aStr) { return DecodeUtf8(aStr.data(), aStr.size()); }

UnicodeString Utf8ToUnicode(const TBytes& aBytes, int32_t aOffset, int32_t aCount) {
  const uint8_t* p = Window(aBytes, aOffset, aCount);
  return DecodeUtf8(p, static_cast<size_t>(aCount));
}

OctetString UnicodeToUtf8(const UnicodeString& aStr) {
  OctetString r;
  EncodeUtf8(aStr, r);
  return r;
}

TBytes UnicodeToUtf8Bytes(const UnicodeString& aStr) {
  OctetString s = UnicodeToUtf8(aStr);
  return TBytes(s.data(), s.size());
}

UnicodeString BMPToUnicode(const OctetString& aStr, int32_t aLen) {
  // aLen counts octets, not characters.
  if (aLen < 0 || aLen > aStr.Length()) throw ERangeError();
  return DecodeBMP(aStr.data(), static_cast<size_t>(aLen));
}

UnicodeString BMPToUnicode(const TBytes& aBytes, int32_t aOffset, int32_t aCount) {
  const uint8_t* p = Window(aBytes, aOffset, aCount);
  return DecodeBMP(p, static_cast<size_t>(aCount));
}

OctetString UnicodeToBMP(const UnicodeString& aStr) {
  // Only the part before the first NUL is converted. Surrogate halves pass through as two separate
  // units.
  size_t n = aStr.find(u'\0');
  if (n == UnicodeString::npos) n = aStr.size();
  OctetString r(2 * n, 0);
  for (size_t i = 0; i < n; ++i) {
    r[2 * i] = static_cast<uint8_t>(aStr[i] >> 8);
    r[2 * i + 1] = static_cast<uint8_t>(aStr[i]);
  }
  return r;
}

UnicodeString TrimPrintable(const UnicodeString& aStr) {
  // Both ends lose every character up to 32, control characters included. Inside the text only
  // runs of spaces shrink to one; tabs and line breaks there stay as they are.
  size_t b = 0, e = aStr.size();
  while (b < e && aStr[b] <= 32) ++b;
  while (e > b && aStr[e - 1] <= 32) --e;
  UnicodeString r;
  r.reserve(e - b);
  for (size_t i = b; i < e; ++i)
    if (!(aStr[i] == u' ' && !r.empty() && r.back() == u' ')) r.push_back(aStr[i]);
  return r;
}

// ---------------------------------------------------------------------------------------

bool UTCTimeToSystemTime(const TBytes& aStr, int32_t aOffset, int32_t aCount, SYSTEMTIME& aTime) {
  // A window outside the data raises ERangeError, while text of the wrong form inside a valid
  // window returns false. The other time readers keep the same distinction.
  return ParseUTC(Window(aStr, aOffset, aCount), aCount, aTime);
}

bool UTCTimeToDateTime(const TBytes& aStr, int32_t aOffset, int32_t aCount, TDateTime& aTime) {
  SYSTEMTIME t;
  if (!UTCTimeToSystemTime(aStr, aOffset, aCount, t)) return false;
  aTime = SystemTimeToDateTime(t);
  return true;
}

bool GeneralizedTimeToSystemTime(const TBytes& aStr, int32_t aOffset, int32_t aCount, SYSTEMTIME& aTime) {
  return ParseGeneralized(Window(aStr, aOffset, aCount), aCount, aTime);
}

bool GeneralizedTimeToDateTime(const TBytes& aStr, int32_t aOffset, int32_t aCount, TDateTime& aTime) {
  SYSTEMTIME t;
  if (!GeneralizedTimeToSystemTime(aStr, aOffset, aCount, t)) return false;
  aTime = SystemTimeToDateTime(t);
  return true;
}

bool X509GeneralizedTimeToDateTime(const TBytes& aStr, int32_t aOffset, int32_t aCount, TDateTime& aTime) {
  SYSTEMTIME t;
  if (!ParseX509Generalized(Window(aStr, aOffset, aCount), aCount, t)) return false;
  aTime = SystemTimeToDateTime(t);
  return true;
}

OctetString SystemTimeToUTCTime(const SYSTEMTIME& t) {
  OctetString r;
  // Only the last two digits of the year are written, so just the years 1950 to 2049 come back
  // unchanged through ParseUTC.
  PutDigits(r, t.wYear, 2);
  PutMonthToSecond(r, t);
  r.push_back('Z');
  return r;
}

OctetString DateTimeToUTCTime(TDateTime aTime) { return SystemTimeToUTCTime(DateTimeToSystemTime(aTime)); }

OctetString SystemTimeToX509GeneralizedTime(const SYSTEMTIME& t) {
  OctetString r;
  PutDigits(r, t.wYear, 4);
  PutMonthToSecond(r, t);
  r.push_back('Z');
  return r;
}

OctetString DateTimeToX509GeneralizedTime(TDateTime aTime) {
  return SystemTimeToX509GeneralizedTime(DateTimeToSystemTime(aTime));
}

OctetString SystemTimeToGeneralizedTime(const SYSTEMTIME& t) {
  OctetString r;
  PutDigits(r, t.wYear, 4);
  PutMonthToSecond(r, t);
  r.push_back('.');
  PutDigits(r, t.wMilliseconds, 3);
  // Trailing zeros of the fraction are removed, and the dot too if nothing is left behind it: 250
  // ms ends in ".25Z" and 0 ms in plain "Z". The dot also stops the loop, so zeros belonging to
  // the seconds are not touched.
  size_t n = r.size();
  while (r[n - 1] == '0') --n;
  if (r[n - 1] == '.') --n;
  r.resize(n);
  r.push_back('Z');
  return r;
}

OctetString DateTimeToGeneralizedTime(TDateTime aTime) {
  return SystemTimeToGeneralizedTime(DateTimeToSystemTime(aTime));
}

// ---------------------------------------------------------------------------------------

int64_t ExtractSubIden(const ObjectIdentifier& aOID, int32_t& aStartPos) {
  // aStartPos is a 1-based position that each call moves on to the next arc. For "1.2.840" it goes
  // from 1 to 3, 5 and 8; 8 is past the end and tells the caller to stop, since another call would
  // fail the range check.
  const int32_t len = static_cast<int32_t>(aOID.size());
  if (aStartPos < 1 || aStartPos > len)
    AssertFailed(Format("ExtractSubIden: StartPos out of range\r\n%s\r\nPos: %d", aOID, aStartPos).c_str(), __FILE__, __LINE__);
  size_t b = static_cast<size_t>(aStartPos - 1);
  // Starting the search one further on keeps an empty arc from passing: in "1..2" the second call
  // takes ".2", which is not a number and throws.
  size_t e = aOID.find('.', b + 1);  // the first character is always taken
  if (e == std::string::npos) e = aOID.size();
  std::string arc = aOID.substr(b, e - b);
  aStartPos = static_cast<int32_t>(e) + 1;                 // at the character after the arc
  // With a trailing dot the position stays on the dot, so the next call reads "." as an arc and
  // throws. "1.2." is therefore refused and not read as "1.2".
  if (e < aOID.size() && e + 1 < aOID.size()) ++aStartPos;  // past the dot unless it is last
  // Decimal digits only, at most 2^63 - 1: a sign, blanks or hex prefixes are no arcs.
  uint64_t v = 0;
  bool ok = !arc.empty();
  for (char c : arc) {
    // The limit is tested before the multiplication, so v cannot overflow. At 922337203685477580 a
    // further 7 still fits, as it gives exactly 2^63 - 1, while an 8 is refused.
    if (c < '0' || c > '9' || v > (uint64_t(INT64_MAX) - uint64_t(c - '0')) / 10) {
      ok = false;
      break;
    }
    v = v * 10 + uint64_t(c - '0');
  }
  if (!ok) throw EConvertError(Format("'%s' is not a valid integer value", arc));
  return static_cast<int64_t>(v);
}

TBytes OIDToBytes(const ObjectIdentifier& aOID, tOIDPrefix aPrefix) {
  // ExtractSubIden advances pos, so the two calls must stay separate statements in this order. At
  // least two arcs are needed.
  int32_t pos = 1;
  int64_t a1 = ExtractSubIden(aOID, pos);
  int64_t a2 = ExtractSubIden(aOID, pos);
  // The first two arcs share one number, 40 * a1 + a2. Under 0 and 1 the second arc must stay
  // below 40, or the pair would read back as a different one.
  VQ_ASSERT(a1 <= 2 && (a1 == 2 || a2 < 40), "Assertion failure");
  // At most ten octets per subidentifier; the text needs at least one character per arc.
  TBytes content(10 * (aOID.size() + 1));
  size_t k = 0;
  // For 1.2.840.113549 the first number is 42, so the content becomes 2A 86 48 86 F7 0D.
  AppendBase128(content, k, static_cast<uint64_t>(a1) * 40 + static_cast<uint64_t>(a2));
  while (pos <= static_cast<int32_t>(aOID.size())) AppendBase128(content, k, static_cast<uint64_t>(ExtractSubIden(aOID, pos)));
  uint8_t inner[10], outer[10];
  int ni = aPrefix == opNone ? 0 : LengthOctets(k, inner);
  // The outer length covers the inner tag, the inner length octets and the content. With six
  // content octets the result is 30 08 06 06 followed by the content.
  int no = aPrefix == opOIDandSEQUENCETag ? LengthOctets(k + 1 + static_cast<size_t>(ni), outer) : 0;
  size_t head = aPrefix == opNone ? 0 : aPrefix == opOIDTag ? 1 + ni : 2 + ni + no;
  TBytes r(head + k);
  size_t h = 0;
  if (aPrefix == opOIDandSEQUENCETag) {
    r[h++] = 0x30;
    std::memcpy(r.data() + h, outer, static_cast<size_t>(no));
    h += no;
  }
  if (aPrefix != opNone) {
    r[h++] = 0x06;
    std::memcpy(r.data() + h, inner, static_cast<size_t>(ni));
    h += ni;
  }
  std::memcpy(r.data() + h, content.data(), k);
  return r;
}

ObjectIdentifier InterpretBERToOID(const TBytes& aBytes, int32_t aOffset, int32_t aCount) {
  const uint8_t* p = Window(aBytes, aOffset, aCount);
  std::string r;
  uint64_t v = 0;
  bool first = true;
  for (int32_t i = 0; i < aCount; ++i) {
    // Seven more bits fit only while v is below 2^57, so the test has to come before the shift.
    if (v >> 57) return ObjectIdentifier();  // the next shift would lose bits
    v = v << 7 | (p[i] & 0x7F);
    if (p[i] & 0x80) continue;
    if (first) {
      // Undoes the 40 * a1 + a2 packing: 42 gives 1.2. From 80 on the first arc is 2 whatever the
      // size, so 88 37, which is 1079, gives 2.999.
      uint64_t a1 = v < 40 ? 0 : v < 80 ? 1 : 2;
      uint64_t a2 = v - 40 * a1;
      if (a2 > uint64_t(INT64_MAX)) return ObjectIdentifier();
      r = std::to_string(a1) + '.' + std::to_string(a2);
      first = false;
    } else {
      // Arcs above 2^63 - 1 are refused, matching the limit in ExtractSubIden, so a returned text
      // can be encoded again.
      if (v > uint64_t(INT64_MAX)) return ObjectIdentifier();
      r += '.';
      r += std::to_string(v);
    }
    v = 0;
  }
  // Bits left over here mean that the last number was cut off before its closing octet.
  if (v != 0) return ObjectIdentifier();
  return r;
}

ObjectIdentifier InterpretBERToOID(const TBytes& aBytes) { return InterpretBERToOID(aBytes, 0, aBytes.Length()); }

Extended InterpretBERtoReal(const TBytes& aBytes, int32_t aOffset, int32_t aCount) {
  // Empty contents stand for zero, the form InterpretRealToBER writes. This comes before the
  // window check, so a count of zero or less returns 0 whatever the offset is.
  if (aCount <= 0) return 0;
  const uint8_t* p = Window(aBytes, aOffset, aCount);
  const uint8_t b = p[0];
  if (b < 0x40) throw eInvalidDERData("Decimal encoding of REAL: Format not supported");
  if (b < 0x80) {
    // 40 is plus infinity and 41 minus infinity, each valid only as a single octet.
    if (aCount == 1 && b == 0x40) return HUGE_VALL;
    if (aCount == 1 && b == 0x41) return -HUGE_VALL;
    throw eInvalidDERData("Unrecognized special REAL value");
  }
  const int baseBits = b >> 4 & 3;
  if (baseBits == 3) throw eInvalidDERData("Format not supported");
  // Bits per base digit: 1, 3 and 4 for bases 2, 8 and 16. This turns the exponent into a power of
  // two.
  const int log2Base = baseBits == 0 ? 1 : baseBits == 1 ? 3 : 4;
  const int f = b >> 2 & 3;
  // The scale factor must stay below one base digit, so base 2 allows only 0 and base 8 allows 0
  // to 2.
  if (f >= log2Base) throw eInvalidDERData("Syntax error");
  int32_t i = 1;
  int32_t expLen = (b & 3) + 1;
  if ((b & 3) == 3) {
    if (i >= aCount) throw eInvalidDERData("Syntax error");
    // The value 3 in the low bits means that the next octet holds the exponent length.
    expLen = p[i++];
    if (expLen == 0) throw eInvalidDERData("Syntax error");
  }
  // With at most four octets the exponent stays within 32 bits, so the arithmetic on it below
  // cannot overflow 64 bits.
  if (expLen > 4) throw eInvalidDERData("Overflow");
  if (aCount - i < expLen) throw eInvalidDERData("Syntax error");  // the exponent must be there
  // The first octet carries the sign and the others are added unsigned: FF 38 is -1 * 256 + 56 =
  // -200.
  int64_t exp = static_cast<int8_t>(p[i++]);
  for (int32_t k = 1; k < expLen; ++k) exp = exp * 256 + p[i++];
  // What remains is the mantissa, which must fit the 64 bits of n.
  if (aCount - i > 8) throw eInvalidDERData("Overflow");
  uint64_t n = 0;
  while (i < aCount) n = n << 8 | p[i++];
  int64_t e = exp * log2Base + f;
  if (e > 1000000) e = 1000000;  // far beyond the extended range either way
  if (e < -1000000) e = -1000000;
  // For 80 FF 05 the exponent is -1 and the mantissa 5, which gives 5 / 2 = 2.5. Results beyond
  // the range of Extended become infinity or zero in ldexp.
  Extended v = std::ldexp(static_cast<Extended>(n), static_cast<int>(e));
  return (b & 0x40) ? -v : v;
}

TBytes InterpretRealToBER(Extended aValue) {
  if (aValue == 0) return TBytes();
  // NaN and the infinities have no mantissa and must leave before frexp and the loops below.
  if (std::isnan(aValue)) return TBytes{0x42};
  if (std::isinf(aValue)) return TBytes{static_cast<uint8_t>(aValue > 0 ? 0x40 : 0x41)};
  const uint8_t sign = std::signbit(aValue) ? 0x40 : 0;
  int e = 0;
  Extended m = std::fabs(std::frexp(aValue, &e));  // 0.5 <= m < 1
  // All 64 significand bits of the extended value fit the eight octets.
  uint64_t mant = 0;
  for (int k = 0; k < 8; ++k) {
    // Each round moves the next eight significand bits in front of the point and takes them off,
    // so no step rounds.
    m *= 256;
    Extended d = std::floor(m);
    mant = mant << 8 | static_cast<uint64_t>(d);
    m -= d;
  }
  // The mantissa is now the fraction times 2^64, and the exponent makes up for it.
  int64_t ex = static_cast<int64_t>(e) - 64;
  // Both loops end because the fraction is at least 0.5, which sets the top bit of mant. They
  // leave an odd mantissa, the shortest form. 2.5 starts as A0 and seven zero octets with exponent
  // -62, then becomes A0 with -6 and finally 5 with -1.
  while ((mant & 0xFF) == 0) {
    mant >>= 8;
    ex += 8;
  }
  while ((mant & 1) == 0) {
    mant >>= 1;
    ++ex;
  }
  // The shortest two's complement length is chosen. It is at most 3, so the length minus one fits
  // the low two bits of the first octet and does not collide with 3, which the reader takes as the
  // long form.
  int expLen = ex >= -128 && ex <= 127 ? 1 : ex >= -32768 && ex <= 32767 ? 2 : 3;
  int mantLen = 0;
  for (uint64_t v = mant; v; v >>= 8) ++mantLen;
  TBytes r(static_cast<size_t>(1 + expLen + mantLen));
  r[0] = static_cast<uint8_t>(0x80 | sign | (expLen - 1));
  for (int k = 0; k < expLen; ++k) r[static_cast<size_t>(1 + k)] = static_cast<uint8_t>(static_cast<uint64_t>(ex) >> (8 * (expLen - 1 - k)));
  for (int k = 0; k < mantLen; ++k) r[static_cast<size_t>(1 + expLen + k)] = static_cast<uint8_t>(mant >> (8 * (mantLen - 1 - k)));
  return r;
}

// ---------------------------------------------------------------------------------------
// The shared converter

namespace {

// Adapter without fields of its own, so one instance can serve all callers. The work and the error
// behaviour are those of the free functions.
class tDERConverter : public tInterfacedObject, public iDERString, public iDERDateTime {
 public:
  const char* ClassName() const noexcept override { return "tDERConverter"; }
  // One set of overrides serves all the bases, so references taken through either interface share
  // the single count in tInterfacedObject.
  HRESULT QueryInterface(const TGUID& aIID, void** aObj) noexcept override {
    return tInterfacedObject::QueryInterface(aIID, aObj);
  }
  int32_t _AddRef() noexcept override { return tInterfacedObject::_AddRef(); }
  int32_t _Release() noexcept override { return tInterfacedObject::_Release(); }

  // The vq:: prefix is needed in these forwarders: without it the name would find the member
  // itself, not the free function.
  OctetString BytesToOS(const TBytes& aBuf) override { return vq::BytesToOS(aBuf); }
  TBytes OSToBytes(const OctetString& aOS) override { return vq::OSToBytes(aOS); }
  AnsiString OSToHex(const OctetString& aOSStr, bool aNoSpaces) override { return vq::OSToHexA(aOSStr, aNoSpaces, " "); }
  OctetString HexToOS(const AnsiString& aHexStr) override { return vq::HexToOS(aHexStr); }
  UnicodeString BytesToHex(const TBytes& aOSStr, int32_t aOffset, int32_t aCount, bool aNoSpaces) override {
    return vq::BytesToHex(aOSStr, aOffset, aCount, aNoSpaces);
  }
  UnicodeString BytesToHex(const TBytes& aOSStr, bool aNoSpaces) override { return vq::BytesToHex(aOSStr, aNoSpaces); }
  TBytes HexToBytes(const AnsiString& aHexStr) override { return vq::HexToBytes(aHexStr); }
  int64_t ExtractSubIden(const ObjectIdentifier& aOID, int32_t& aStartPos) override { return vq::ExtractSubIden(aOID, aStartPos); }
  TBytes OIDToBytes(const ObjectIdentifier& aOID, tOIDPrefix aPrefix) override { return vq::OIDToBytes(aOID, aPrefix); }
  UnicodeString Utf8ToUnicode(const OctetString& aStr) override { return vq::Utf8ToUnicode(aStr); }
  OctetString UnicodeToUtf8(const UnicodeString& aStr) override { return vq::UnicodeToUtf8(aStr); }
  UnicodeString BMPToUnicode(const OctetString& aStr, int32_t aLen) override { return vq::BMPToUnicode(aStr, aLen); }
  OctetString UnicodeToBMP(const UnicodeString& aStr) override { return vq::UnicodeToBMP(aStr); }
  UnicodeString TrimPrintable(const UnicodeString& aStr) override { return vq::TrimPrintable(aStr); }

  bool UTCTimeToSystemTime(const TBytes& s, int32_t o, int32_t c, SYSTEMTIME& t) override { return vq::UTCTimeToSystemTime(s, o, c, t); }
  bool UTCTimeToDateTime(const TBytes& s, int32_t o, int32_t c, TDateTime& t) override { return vq::UTCTimeToDateTime(s, o, c, t); }
  bool X509GeneralizedTimeToDateTime(const TBytes& s, int32_t o, int32_t c, TDateTime& t) override {
    return vq::X509GeneralizedTimeToDateTime(s, o, c, t);
  }
  bool GeneralizedTimeToSystemTime(const TBytes& s, int32_t o, int32_t c, SYSTEMTIME& t) override {
    return vq::GeneralizedTimeToSystemTime(s, o, c, t);
  }
  bool GeneralizedTimeToDateTime(const TBytes& s, int32_t o, int32_t c, TDateTime& t) override {
    return vq::GeneralizedTimeToDateTime(s, o, c, t);
  }
  OctetString SystemTimeToUTCTime(const SYSTEMTIME& t) override { return vq::SystemTimeToUTCTime(t); }
  OctetString DateTimeToUTCTime(TDateTime t) override { return vq::DateTimeToUTCTime(t); }
  OctetString SystemTimeToX509GeneralizedTime(const SYSTEMTIME& t) override { return vq::SystemTimeToX509GeneralizedTime(t); }
  OctetString DateTimeToX509GeneralizedTime(TDateTime t) override { return vq::DateTimeToX509GeneralizedTime(t); }
  OctetString SystemTimeToGeneralizedTime(const SYSTEMTIME& t) override { return vq::SystemTimeToGeneralizedTime(t); }
  OctetString DateTimeToGeneralizedTime(TDateTime t) override { return vq::DateTimeToGeneralizedTime(t); }
};

// Never destroyed: the unload hook may run after static destructors.
struct tConverterSlot {
  // Guards fConverter; hold it for every read or change of the pointer.
  std::mutex fLock;
  // Null until the first request and again after vqDERUtils_ReleaseConverter.
  IPtr<tDERConverter> fConverter;
};
tConverterSlot& Slot() {
  static tConverterSlot* s = new tConverterSlot;
  return *s;
}

IPtr<tDERConverter> SharedConverter() {
  tConverterSlot& s = Slot();
  // The lock covers the test, the creation and the copy for the caller. Two threads therefore
  // cannot create two converters, and a concurrent release cannot free the object before the
  // caller has its own reference.
  std::lock_guard lock(s.fLock);
  if (!s.fConverter) s.fConverter = NewIntf<tDERConverter>();
  return s.fConverter;
}

}  // namespace

// The temporary from SharedConverter lives until the end of the return expression, so the raw
// pointer is still valid when the interface pointer is built from it.
IPtr<iDERString> StringConverter() { return IPtr<iDERString>(SharedConverter().get()); }
IPtr<iDERDateTime> DateTimeConverter() { return IPtr<iDERDateTime>(SharedConverter().get()); }

void vqDERUtils_ReleaseConverter() noexcept {
  // Declared outside the locked block so that the reference is dropped after the lock is released.
  // Callers who still hold the converter keep it alive, and a later request creates a new one.
  IPtr<tDERConverter> old;
  {
    std::lock_guard lock(Slot().fLock);
    old.swap(Slot().fConverter);
  }
}

}  // namespace vq
