/*
 * Converts the content octets of bit strings, object identifiers, character strings and times to
 * values and text, and back. The bit-string functions share one layout, an unused-bits octet and
 * then the bit octets, so the result of a decoder can go straight to an encoder, a set or
 * WriteBitString. Both time readers take fixed digit fields and a zone, then meet in ToUtc, which
 * checks the fields and shifts them to UTC. Shared data is constant, so calls need no particular
 * order.
 */
#include "vqASN1Contents.h"

#include <string>
#include <vector>

#include "civil.h"
#include "vqDERUtils.Text.h"

namespace vq {
namespace contents {

namespace {

// 128 bits are needed because the first subidentifier joins two arcs: under arc 2 it can reach
// 2^64 - 1 + 80.
__extension__ typedef unsigned __int128 tUInt128;

// Bit b of the index lands on bit 7 - b of the entry: 0x06 gives 0x40 | 0x20 = 0x60. Reversing
// twice restores the octet, so one table serves both BitStringFromSet and BitStringToSet.
constexpr std::array<uint8_t, 256> BuildBitReverse() noexcept {
  std::array<uint8_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned r = 0;
    for (unsigned b = 0; b < 8; ++b)
      if (i & (1u << b)) r |= 0x80u >> b;
    t[i] = static_cast<uint8_t>(r);
  }
  return t;
}

constexpr std::array<uint8_t, 256> kBitReverse = BuildBitReverse();

bool IsWhite(char16_t c) noexcept { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// -1 marks a character that is no digit; DecodeHexadecimal relies on it to skip separators.
int HexValue(char16_t c) noexcept {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// Number of zero bits at the low end of a non-zero octet.
uint8_t LowZeroBits(uint8_t b) noexcept {
  // Counts up from bit 0: 0x50 (0101 0000) gives 4.
  uint8_t n = 0;
  while (n < 8 && !(b & (1u << n))) ++n;
  return n;
}

// Named-bit contents of bit octets in bit order: trailing zero octets dropped, the low zero
// bits of the last one unused; the octet 00 alone when no bit is set.
TBytes NamedBits(const std::vector<uint8_t>& aBits) {
  // n ends just past the last non-zero octet. For {0x50, 0x00} it is 1 and the result is {0x04,
  // 0x50}: four unused bits after the bits 0101.
  size_t n = aBits.size();
  while (n > 0 && aBits[n - 1] == 0) --n;
  if (n == 0) return TBytes{0};
  TBytes r(n + 1);
  r[0] = LowZeroBits(aBits[n - 1]);
  for (size_t i = 0; i < n; ++i) r[i + 1] = aBits[i];
  return r;
}

// Bits counted by the content: all of the bit octets but the unused ones of the last.
size_t BitCount(std::span<const uint8_t> aValue) noexcept {
  if (aValue.size() < 2) return 0;
  // {0x04, 0x50} gives 8 - 4 = 4 bits. The mask below keeps the unused count at 7 or less, so the
  // subtraction cannot wrap.
  const size_t total = 8 * (aValue.size() - 1);
  const size_t unused = aValue[0] & 7u;
  return total - unused;
}

// Bit 0 is the top bit of the octet after the count. The index is not checked, so i must stay
// below BitCount.
bool BitAt(std::span<const uint8_t> aValue, size_t i) noexcept { return (aValue[1 + i / 8] >> (7 - i % 8)) & 1u; }

// ---------------------------------------------------------------------------------------

[[noreturn]] void NotAnArc(std::string_view aText) {
  throw EConvertError(Format("'%s' is not a valid integer value", aText));
}

// Leading zeros are accepted. An empty text, a sign or other non-digit, and a value above 2^64 - 1
// raise EConvertError through NotAnArc.
uint64_t ParseArc(std::string_view aText) {
  if (aText.empty()) NotAnArc(aText);
  uint64_t v = 0;
  for (char c : aText) {
    if (c < '0' || c > '9') NotAnArc(aText);
    const uint64_t d = static_cast<uint64_t>(c - '0');
    // The limit is rearranged so that v * 10 + d is tested before it is computed, as the sum
    // itself could wrap.
    if (v > (UINT64_MAX - d) / 10) NotAnArc(aText);
    v = v * 10 + d;
  }
  return v;
}

// Writes groups of seven bits, high group first, with 0x80 set on each octet but the last. 1079
// splits into 8 and 0x37 and comes out as 88 37.
void PutBase128(std::vector<uint8_t>& aOut, tUInt128 v) {
  // 128 bits need at most 19 groups of seven.
  uint8_t tmp[19];
  int n = 0;
  // The body runs before the test, so zero still yields one octet.
  do {
    tmp[n++] = static_cast<uint8_t>(v & 0x7F);
    v >>= 7;
  } while (v);
  while (n > 1) aOut.push_back(static_cast<uint8_t>(tmp[--n] | 0x80));
  aOut.push_back(tmp[0]);
}

// std::to_string has no 128-bit overload, so digits are taken from the low end and put in front.
// Zero is answered apart because the loop would give no digit for it.
std::string U128ToString(tUInt128 v) {
  if (v == 0) return "0";
  std::string r;
  while (v) {
    r.insert(r.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  return r;
}

// ---------------------------------------------------------------------------------------

bool DecodeUtf8(std::span<const uint8_t> s, UnicodeString& aOut) {
  UnicodeString r;
  r.reserve(s.size());
  const size_t n = s.size();
  for (size_t i = 0; i < n;) {
    const uint8_t b0 = s[i];
    if (b0 < 0x80) {
      r.push_back(b0);
      ++i;
      continue;
    }
    size_t len;
    uint8_t lo = 0x80, hi = 0xBF;  // the range of the second octet
    uint32_t cp;
    // C0 and C1 are left out because they could start only overlong forms of characters below
    // 0x80; 80 to BF are continuation octets and cannot lead.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
      cp = b0 & 0x1Fu;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      cp = b0 & 0x0Fu;
      if (b0 == 0xE0) lo = 0xA0;  // no overlong forms; surrogates (ED A0-BF) are read
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      cp = b0 & 0x07u;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
      return false;
    }
    // Must come before the reads of s[i + 1] and beyond. i < n holds here, so n - i does not wrap.
    if (n - i < len) return false;
    if (s[i + 1] < lo || s[i + 1] > hi) return false;
    // Each continuation octet adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    for (size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = cp << 6 | (s[i + k] & 0x3Fu);
    }
    i += len;
    if (cp >= 0x10000) {
      // Code points beyond 16 bits become a surrogate pair: U+1F600 leaves 0xF600, whose upper
      // part 0x3D and low ten bits 0x200 give D83D DE00.
      cp -= 0x10000;
      r.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      r.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      r.push_back(static_cast<char16_t>(cp));
    }
  }
  aOut = std::move(r);
  return true;
}

bool IsHigh(char16_t c) noexcept { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) noexcept { return c >= 0xDC00 && c <= 0xDFFF; }

// The code point at i (a pair counts as one, a lone surrogate as itself); i moves past it.
uint32_t NextCodePoint(const UnicodeString& s, size_t& i) noexcept {
  // i must be below the length on entry. A high surrogate at the very end has no partner to look
  // at and comes back as itself.
  const char16_t c = s[i++];
  if (IsHigh(c) && i < s.size() && IsLow(s[i])) {
    const char16_t d = s[i++];
    return 0x10000u + ((static_cast<uint32_t>(c) - 0xD800u) << 10) + (static_cast<uint32_t>(d) - 0xDC00u);
  }
  return c;
}

// u comes from NextCodePoint and so stays within U+10FFFF. A lone surrogate takes the three-octet
// branch: D800 becomes ED A0 80, which DecodeUtf8 reads back.
void PutUtf8(std::vector<uint8_t>& r, uint32_t u) {
  if (u < 0x80) {
    r.push_back(static_cast<uint8_t>(u));
  } else if (u < 0x800) {
    r.push_back(static_cast<uint8_t>(0xC0 | u >> 6));
    r.push_back(static_cast<uint8_t>(0x80 | (u & 0x3F)));
  } else if (u < 0x10000) {
    r.push_back(static_cast<uint8_t>(0xE0 | u >> 12));
    r.push_back(static_cast<uint8_t>(0x80 | (u >> 6 & 0x3F)));
    r.push_back(static_cast<uint8_t>(0x80 | (u & 0x3F)));
  } else {
    r.push_back(static_cast<uint8_t>(0xF0 | u >> 18));
    r.push_back(static_cast<uint8_t>(0x80 | (u >> 12 & 0x3F)));
    r.push_back(static_cast<uint8_t>(0x80 | (u >> 6 & 0x3F)));
    r.push_back(static_cast<uint8_t>(0x80 | (u & 0x3F)));
  }
}

TBytes ToBytes(const std::vector<uint8_t>& v) { return TBytes(v.data(), v.size()); }

// ---------------------------------------------------------------------------------------

int Digits(std::span<const uint8_t> s, size_t aAt, size_t aCount) noexcept {
  if (aAt + aCount > s.size()) return -1;
  int v = 0;
  for (size_t i = aAt; i < aAt + aCount; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// m must be 1 to 12, as it indexes the table; both callers check it first.
unsigned DaysInMonth(unsigned y, unsigned m) noexcept {
  static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(static_cast<Word>(y)) ? 29 : kDays[m - 1];
}

// The fields read as local time at aOffset minutes east of UTC, as UTC; day of week filled.
bool ToUtc(int aYear, int aMonth, int aDay, int aHour, int aMinute, int aSecond, int aMs, int aOffset,
           SYSTEMTIME& aTime) noexcept {
  // Negative hours, minutes and seconds are not tested here because the readers have already
  // turned away the -1 of Digits. A second of 60 is refused.
  if (aYear < 0 || aMonth < 1 || aMonth > 12 || aDay < 1 || aHour > 23 || aMinute > 59 || aSecond > 59) return false;
  // Year 0 exists only as local time that an offset moves into year 1.
  if (aDay > static_cast<int>(DaysInMonth(static_cast<unsigned>(aYear ? aYear : 2000), static_cast<unsigned>(aMonth))))
    return false;
  // Counting in minutes since 1970-01-01 carries the offset across days, months and years in one
  // step: 00:30 on 1 March at +0100 becomes 23:30 on the last day of February. Seconds stay as
  // they are, since offsets are whole minutes.
  int64_t minutes = civil::DaysFromCivil(aYear, static_cast<unsigned>(aMonth), static_cast<unsigned>(aDay)) * 1440 +
                    aHour * 60 + aMinute - aOffset;
  // Division truncates toward zero, so times before 1970 need help to round down. For -1 minute,
  // (-1 - 1439) / 1440 is day -1 and the rest is 1439, that is 23:59.
  int64_t days = minutes >= 0 ? minutes / 1440 : (minutes - 1439) / 1440;
  const int64_t rest = minutes - days * 1440;
  int64_t y;
  unsigned m, d;
  civil::CivilFromDays(days, y, m, d);
  // Checked after the shift, because the offset can carry a time into year 10000 or back into year
  // 0.
  if (y < 1 || y > 9999) return false;
  SYSTEMTIME t{};
  t.wYear = static_cast<Word>(y);
  t.wMonth = static_cast<Word>(m);
  t.wDay = static_cast<Word>(d);
  t.wHour = static_cast<Word>(rest / 60);
  t.wMinute = static_cast<Word>(rest % 60);
  t.wSecond = static_cast<Word>(aSecond);
  t.wMilliseconds = static_cast<Word>(aMs);
  // days % 7 can be negative before 1970, and adding 7 makes up for that. Sunday counts as 0, so
  // day 0 gives 4.
  t.wDayOfWeek = static_cast<Word>(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
  aTime = t;
  return true;
}

// "Z" (offset 0) or "+hhmm" / "-hhmm" at aAt, ending the text.
bool ReadZone(std::span<const uint8_t> s, size_t aAt, int& aOffset) noexcept {
  // Both forms must finish exactly at the end of the octets, so trailing characters fail. The
  // length tests come first to keep the indexing in bounds.
  if (aAt + 1 == s.size() && s[aAt] == 'Z') {
    aOffset = 0;
    return true;
  }
  if (aAt + 5 != s.size() || (s[aAt] != '+' && s[aAt] != '-')) return false;
  const int h = Digits(s, aAt + 1, 2), m = Digits(s, aAt + 3, 2);
  if (h < 0 || h > 23 || m < 0 || m > 59) return false;
  // East is positive: -0530 gives -(5 * 60 + 30) = -330, and ToUtc subtracts it, which moves the
  // time 330 minutes later.
  aOffset = (s[aAt] == '-' ? -1 : 1) * (h * 60 + m);
  return true;
}

TBytes FromOS(const OctetString& aText) { return TBytes(aText.data(), aText.size()); }

}  // namespace

// ---------------------------------------------------------------------------------------
// BIT STRING

const char* BitStringFaultMessage(tBitStringFault aFault) noexcept {
  switch (aFault) {
    case tBitStringFault::None: return "";
    case tBitStringFault::Contents: return "Could not interpret contents";
    case tBitStringFault::UnknownFormat: return "Unknown bit string format";
    case tBitStringFault::IllegalBinaryCharacter: return "Illegal character in binary string";
    case tBitStringFault::NonZeroUnusedBits:
      return "Cannot convert BIT STRING with non-zero unused trailing bits to OCTET STRING";
  }
  return "";
}

const std::array<uint8_t, 256>& GetBitReverseTable() noexcept { return kBitReverse; }

bool CheckBitString(std::span<const uint8_t> aValue, const tLengthRange& aRange) noexcept {
  if (aValue.empty() || aValue[0] > 7) return false;
  // Unused bits need an octet to be unused in.
  if (aValue.size() == 1 && aValue[0] != 0) return false;
  // The 8 taken off is the unused-bits octet itself: for {0x04, 0x50} the count is 16 - 4 - 8 = 4.
  return aRange.Holds(static_cast<int64_t>(8 * aValue.size()) - aValue[0] - 8);
}

// Packs from the top bit down: "101" fills one octet with A0 and leaves five bits unused, giving
// {0x05, 0xA0}. On an illegal character aResult keeps its old value.
tBitStringFault DecodeBinary(const UnicodeString& aText, TBytes& aResult) {
  std::vector<uint8_t> bits;
  size_t count = 0;
  for (char16_t c : aText) {
    if (IsWhite(c)) continue;
    if (c != u'0' && c != u'1') return tBitStringFault::IllegalBinaryCharacter;
    if (count % 8 == 0) bits.push_back(0);
    if (c == u'1') bits.back() |= static_cast<uint8_t>(0x80u >> (count % 8));
    ++count;
  }
  TBytes r(bits.size() + 1);
  // The outer remainder turns 8 into 0 when the last octet is full or there is none.
  r[0] = static_cast<uint8_t>((8 - count % 8) % 8);
  for (size_t i = 0; i < bits.size(); ++i) r[i + 1] = bits[i];
  aResult = std::move(r);
  return tBitStringFault::None;
}

// "ABC" gives {0x04, 0xAB, 0xC0}: the third digit fills the high half of its octet and the low
// half stays unused.
TBytes DecodeHexadecimal(const UnicodeString& aText) {
  std::vector<uint8_t> bits;
  size_t nibbles = 0;
  for (char16_t c : aText) {
    const int v = HexValue(c);
    if (v < 0) continue;
    if (nibbles % 2 == 0) bits.push_back(static_cast<uint8_t>(v << 4));
    else bits.back() |= static_cast<uint8_t>(v);
    ++nibbles;
  }
  TBytes r(bits.size() + 1);
  r[0] = nibbles % 2 ? 4 : 0;
  for (size_t i = 0; i < bits.size(); ++i) r[i + 1] = bits[i];
  return r;
}

TBytes DecodeValueSet(const UnicodeString& aText, const tBitNames& aNames) {
  // Room for High bits, rounded up to whole octets: 9 needs (9 + 7) / 8 = 2. NamedBits later drops
  // trailing octets that stay zero.
  std::vector<uint8_t> bits(static_cast<size_t>(aNames.High > 0 ? (aNames.High + 7) / 8 : 0), 0);
  size_t b = 0;
  for (;;) {
    size_t e = aText.find(u',', b);
    if (e == UnicodeString::npos) e = aText.size();
    const int32_t n = aNames.Value ? aNames.Value(aText.substr(b, e - b)) : -1;
    // An ordinal beyond the buffer is ignored like -1, which keeps the write inside the vector.
    if (n >= 0 && static_cast<size_t>(n / 8) < bits.size()) bits[n / 8] |= static_cast<uint8_t>(0x80u >> (n % 8));
    // Tested before b moves on, so a text that ends in a comma looks up one last empty name and
    // then stops.
    if (e == aText.size()) break;
    b = e + 1;
  }
  return NamedBits(bits);
}

tBitStringFault Decode(const UnicodeString& aText, tBitStringTextFormat aDefault, const tBitNames* aNames,
                       TBytes& aResult) {
  // Used when aNames is null: High is 0, so value-set text then comes out as the single octet 00.
  static const tBitNames kNoNames;
  const tBitNames& names = aNames ? *aNames : kNoNames;
  const size_t n = aText.size();
  if (n > 0 && aText[0] == u'\'') {
    // The shortest quoted form is two quotes and a suffix letter, with the closing quote next to
    // last.
    if (n < 3 || aText[n - 2] != u'\'') return tBitStringFault::UnknownFormat;
    // Drops both quotes and the suffix: '101'b has 6 characters and leaves 3.
    const UnicodeString inner = aText.substr(1, n - 3);
    const char16_t kind = aText[n - 1];
    if (kind == u'h' || kind == u'H') {
      aResult = DecodeHexadecimal(inner);
      return tBitStringFault::None;
    }
    if (kind == u'b' || kind == u'B') return DecodeBinary(inner, aResult);
    return tBitStringFault::UnknownFormat;
  }
  if (n > 0 && aText[0] == u'{') {
    // For a brace alone n - 2 would wrap, so the count is 0 and the set is read as empty.
    aResult = DecodeValueSet(aText.substr(1, n >= 2 ? n - 2 : 0), names);
    return tBitStringFault::None;
  }
  switch (aDefault) {
    case bstfBinary: return DecodeBinary(aText, aResult);
    case bstfHexadecimal: aResult = DecodeHexadecimal(aText); return tBitStringFault::None;
    case bstfValueSet: aResult = DecodeValueSet(aText, names); return tBitStringFault::None;
    case bstfAuto: break;
  }
  aResult = TBytes();
  return tBitStringFault::None;
}

// Unused bits are not printed, so {0x05, 0xA0} gives back the "101" that DecodeBinary reads.
UnicodeString EncodeBinary(std::span<const uint8_t> aValue) {
  const size_t n = BitCount(aValue);
  UnicodeString r(n, u'0');
  for (size_t i = 0; i < n; ++i)
    if (BitAt(aValue, i)) r[i] = u'1';
  return r;
}

// Starts at 1 to leave out the unused-bits octet and prints both digits of each bit octet: {0x04,
// 0xAB, 0xC0} gives ABC0.
UnicodeString EncodeHexadecimal(std::span<const uint8_t> aValue) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  UnicodeString r;
  for (size_t i = 1; i < aValue.size(); ++i) {
    r.push_back(kHex[aValue[i] >> 4]);
    r.push_back(kHex[aValue[i] & 15]);
  }
  return r;
}

// Names come out in bit order, whatever order DecodeValueSet met them in.
UnicodeString EncodeValueSet(std::span<const uint8_t> aValue, const tBitNames& aNames) {
  UnicodeString r;
  const size_t n = BitCount(aValue);
  for (size_t i = 0; i < n; ++i) {
    if (!BitAt(aValue, i)) continue;
    const UnicodeString name = aNames.Name ? aNames.Name(static_cast<int32_t>(i)) : UnicodeString();
    if (name.empty()) continue;  // a bit the type does not name
    if (!r.empty()) r.push_back(u',');
    r += name;
  }
  return r;
}

namespace {

// A value set without names falls back to bstfAuto, so both callers may dereference aNames when
// the answer is bstfValueSet.
tBitStringTextFormat Resolve(std::span<const uint8_t> aValue, tBitStringTextFormat aFormat, const tBitNames* aNames) {
  if (aFormat == bstfValueSet && !aNames) aFormat = bstfAuto;
  // The size includes the unused-bits octet, so values of up to three bit octets, 24 bits, show as
  // binary.
  if (aFormat == bstfAuto) return aValue.size() > 4 ? bstfHexadecimal : bstfBinary;
  return aFormat;
}

}  // namespace

UnicodeString BitStringAsASN1Value(std::span<const uint8_t> aValue, tBitStringTextFormat aFormat,
                                   const tBitNames* aNames) {
  switch (Resolve(aValue, aFormat, aNames)) {
    case bstfHexadecimal: return u"'" + EncodeHexadecimal(aValue) + u"'h";
    case bstfValueSet: return u"{" + EncodeValueSet(aValue, *aNames) + u"}";
    default: return u"'" + EncodeBinary(aValue) + u"'b";
  }
}

UnicodeString BitStringAsString(std::span<const uint8_t> aValue, tBitStringTextFormat aFormat,
                                const tBitNames* aNames) {
  if (aValue.empty()) return UnicodeString();
  switch (Resolve(aValue, aFormat, aNames)) {
    case bstfHexadecimal: return EncodeHexadecimal(aValue);
    case bstfValueSet: return EncodeValueSet(aValue, *aNames);
    default: return EncodeBinary(aValue);
  }
}

// aUnused is stored as given; a count above 7 is refused by CheckBitString, not here.
TBytes BitStringFromBits(uint8_t aUnused, std::span<const uint8_t> aValue) {
  if (aValue.empty()) return TBytes{0};
  TBytes r(aValue.size() + 1);
  r[0] = aUnused;
  for (size_t i = 0; i < aValue.size(); ++i) r[i + 1] = aValue[i];
  return r;
}

// aSet must hold aSize bytes. Sets number elements from the low bit and bit strings from the high
// one, so bytes are reversed: elements 1 and 3 are 0x0A, reversed 0x50, stored as {0x04, 0x50}.
TBytes BitStringFromSet(const void* aSet, int32_t aSize) {
  if (aSize < 1 || !aSet) return TBytes{0};
  const uint8_t* s = static_cast<const uint8_t*>(aSet);
  std::vector<uint8_t> bits(static_cast<size_t>(aSize));
  for (size_t i = 0; i < bits.size(); ++i) bits[i] = kBitReverse[s[i]];
  return NamedBits(bits);
}

bool BitStringToSet(std::span<const uint8_t> aValue, void* aSet, int32_t aSize) {
  const size_t octets = aValue.empty() ? 0 : aValue.size() - 1;
  // Decided before the first write. The test counts octets, not members, so trailing zero octets
  // in the value need room too.
  if (aSize < 0 || static_cast<size_t>(aSize) < octets) return false;
  uint8_t* s = static_cast<uint8_t*>(aSet);
  for (size_t i = 0; i < static_cast<size_t>(aSize); ++i) s[i] = i < octets ? kBitReverse[aValue[i + 1]] : 0;
  // Unused bits sit at the low end of an octet and so, once reversed, at the high end. {0x04,
  // 0x5F} reverses to 0xFA, and 0xFF >> 4 cuts that to 0x0A.
  if (octets) s[octets - 1] &= static_cast<uint8_t>(0xFFu >> (aValue[0] & 7u));
  return true;
}

tBitStringFault BitStringOctets(std::span<const uint8_t> aValue, TBytes& aResult) {
  if (aValue.empty()) {
    aResult = TBytes();
    return tBitStringFault::None;
  }
  // The count alone decides, so unused bits that are zero are refused as well, and aResult is left
  // as it was.
  if (aValue[0] != 0) return tBitStringFault::NonZeroUnusedBits;
  aResult = TBytes(aValue.data() + 1, aValue.size() - 1);
  return tBitStringFault::None;
}

TBytes WriteBitString(std::span<const uint8_t> aValue) {
  // The mask is applied to this copy, not to aValue: {0x04, 0x5F} is written as 04 50.
  TBytes r(aValue.data(), aValue.size());
  // X.690 11.2.1: the unused bits are zero.
  if (r.size() >= 2) r[r.size() - 1] &= static_cast<uint8_t>(0xFFu << (r[0] & 7u));
  return r;
}

// ---------------------------------------------------------------------------------------
// OBJECT IDENTIFIER

bool ReadObjectIdentifier(std::span<const uint8_t> aContents, ObjectIdentifier& aOID) {
  if (aContents.empty()) return false;
  constexpr tUInt128 kMaxArc = UINT64_MAX;
  std::string r;
  bool first = true;
  for (size_t i = 0; i < aContents.size();) {
    if (aContents[i] == 0x80) return false;  // a leading zero group
    // The first subidentifier carries two arcs: 80 more than the second arc under arc 2.
    const tUInt128 limit = first ? kMaxArc + 80 : kMaxArc;
    tUInt128 v = 0;
    for (;;) {
      if (i == aContents.size()) return false;  // the last subidentifier is unfinished
      const uint8_t b = aContents[i++];
      v = v << 7 | (b & 0x7Fu);
      // Checked after each group, so v stays close to 2^64 at most and the next shift by seven
      // loses nothing in 128 bits.
      if (v > limit) return false;
      if (!(b & 0x80)) break;
    }
    if (first) {
      // Second arcs under 0 and 1 end at 39, so 0-39, 40-79 and 80 upward belong to one first arc
      // each. 88 37 is 1079, which gives arc 2 and 1079 - 80 = 999.
      const unsigned a1 = v < 40 ? 0 : v < 80 ? 1 : 2;
      r = std::to_string(a1) + "." + U128ToString(v - 40u * a1);
      first = false;
    } else {
      r += "." + U128ToString(v);
    }
  }
  aOID = std::move(r);
  return true;
}

bool WriteObjectIdentifier(const ObjectIdentifier& aOID, TBytes& aContents) {
  if (aOID.empty()) {
    aContents = TBytes();
    return true;
  }
  std::vector<uint64_t> arcs;
  const std::string_view s(aOID);
  // An empty part, as in "1..2" or after a final dot, reaches ParseArc as an empty text and
  // raises.
  for (size_t b = 0;;) {
    size_t e = s.find('.', b);
    if (e == std::string_view::npos) e = s.size();
    arcs.push_back(ParseArc(s.substr(b, e - b)));
    if (e == s.size()) break;
    b = e + 1;
  }
  // Under 0 and 1 a second arc of 40 would collide with another identifier: 0.40 and 1.0 would
  // both give 40.
  if (arcs.size() < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] >= 40)) return false;
  std::vector<uint8_t> out;
  // The cast comes before the product so that a second arc of 2^64 - 1 under arc 2 is added in 128
  // bits.
  PutBase128(out, static_cast<tUInt128>(arcs[0]) * 40 + arcs[1]);
  for (size_t i = 2; i < arcs.size(); ++i) PutBase128(out, arcs[i]);
  aContents = ToBytes(out);
  return true;
}

// Compares the text, not just the value: "1.02" is written as 2A and read back as "1.2", so the
// answer is false. The empty text fails too, as it writes no octets and ReadObjectIdentifier
// refuses empty contents.
bool ObjectIdentifierRoundTrips(const ObjectIdentifier& aOID) {
  TBytes c;
  ObjectIdentifier back;
  return WriteObjectIdentifier(aOID, c) && ReadObjectIdentifier(c, back) && back == aOID;
}

// ---------------------------------------------------------------------------------------
// Character strings

std::optional<UnicodeString> ReadString(std::span<const uint8_t> aContents, uint32_t aTag, bool aUniversal) {
  UnicodeString r;
  if (aUniversal && aTag == 12) {
    if (!DecodeUtf8(aContents, r)) return std::nullopt;
    return r;
  }
  if (aUniversal && aTag == 30) {
    if (aContents.size() % 2) return std::nullopt;
    r.resize(aContents.size() / 2);
    // High octet first: 20 AC gives U+20AC. Surrogates are copied without looking at their
    // pairing.
    for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<char16_t>(aContents[2 * i] << 8 | aContents[2 * i + 1]);
    return r;
  }
  if (aUniversal && aTag == 28) {
    if (aContents.size() % 4) return std::nullopt;
    for (size_t i = 0; i < aContents.size(); i += 4) {
      // Big-endian; the casts keep the shift by 24 in unsigned arithmetic.
      const uint32_t cp = static_cast<uint32_t>(aContents[i]) << 24 | static_cast<uint32_t>(aContents[i + 1]) << 16 |
                          static_cast<uint32_t>(aContents[i + 2]) << 8 | aContents[i + 3];
      if (cp > 0x10FFFF) return std::nullopt;
      if (cp >= 0x10000) {
        r.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
        r.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      } else {
        r.push_back(static_cast<char16_t>(cp));
      }
    }
    return r;
  }
  // The 8-bit rule: Latin-1, one character per octet.
  r.assign(aContents.begin(), aContents.end());
  return r;
}

std::optional<TBytes> WriteString(const UnicodeString& aValue, uint32_t aTag, bool aUniversal) {
  std::vector<uint8_t> out;
  if (aUniversal && aTag == 12) {
    // Three octets per UTF-16 unit is the most needed, since a pair is two units and takes four
    // octets.
    out.reserve(aValue.size() * 3);
    for (size_t i = 0; i < aValue.size();) PutUtf8(out, NextCodePoint(aValue, i));
  } else if (aUniversal && aTag == 30) {
    out.reserve(aValue.size() * 2);
    // Units go out one by one, so a surrogate pair takes two BMP characters and ReadString gives
    // the same two units back.
    for (char16_t c : aValue) {
      out.push_back(static_cast<uint8_t>(c >> 8));
      out.push_back(static_cast<uint8_t>(c));
    }
  } else if (aUniversal && aTag == 28) {
    out.reserve(aValue.size() * 4);
    for (size_t i = 0; i < aValue.size();) {
      const uint32_t cp = NextCodePoint(aValue, i);
      for (int k = 3; k >= 0; --k) out.push_back(static_cast<uint8_t>(cp >> (8 * k)));
    }
  } else {
    out.reserve(aValue.size());
    for (char16_t c : aValue) {
      // Refused rather than cut to eight bits, which would write a different character.
      if (c > 0xFF) return std::nullopt;
      out.push_back(static_cast<uint8_t>(c));
    }
  }
  return ToBytes(out);
}

// Length is judged before the alphabet. Tags other than the three below pass without a look at the
// characters.
bool TryCheckValue(const UnicodeString& aValue, uint32_t aTag, const tLengthRange& aRange) noexcept {
  if (!aRange.Holds(static_cast<int64_t>(aValue.size()))) return false;
  static constexpr std::u16string_view kNumeric = u"0123456789 ";
  static constexpr std::u16string_view kPrintable =
      u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 '()+,-./:=?";
  switch (aTag) {
    case 18:
      for (char16_t c : aValue)
        if (kNumeric.find(c) == std::u16string_view::npos) return false;
      return true;
    case 19:
      for (char16_t c : aValue)
        if (kPrintable.find(c) == std::u16string_view::npos) return false;
      return true;
    case 22:
      for (char16_t c : aValue)
        if (c > 127) return false;
      return true;
    default: return true;
  }
}

// ---------------------------------------------------------------------------------------
// Times

bool ReadUtcTime(std::span<const uint8_t> aContents, SYSTEMTIME& aTime) {
  const int yy = Digits(aContents, 0, 2), mo = Digits(aContents, 2, 2), d = Digits(aContents, 4, 2),
            h = Digits(aContents, 6, 2), mi = Digits(aContents, 8, 2);
  if (yy < 0 || mo < 0 || d < 0 || h < 0 || mi < 0) return false;
  size_t at = 10;
  int s = 0;
  // A digit here means the optional seconds are present; otherwise s stays 0 and the zone is read
  // from the same place.
  if (at < aContents.size() && aContents[at] >= '0' && aContents[at] <= '9') {
    s = Digits(aContents, at, 2);
    if (s < 0) return false;
    at += 2;
  }
  int offset;
  if (!ReadZone(aContents, at, offset)) return false;
  // The century turns at 50: 49 is 2049 and 50 is 1950, the same window as CheckUtcTime.
  return ToUtc(yy >= 50 ? 1900 + yy : 2000 + yy, mo, d, h, mi, s, 0, offset, aTime);
}

bool ReadGeneralizedTime(std::span<const uint8_t> aContents, SYSTEMTIME& aTime) {
  // Unlike in ReadUtcTime, seconds are required, so the fixed part is 14 digits long.
  const int y = Digits(aContents, 0, 4), mo = Digits(aContents, 4, 2), d = Digits(aContents, 6, 2),
            h = Digits(aContents, 8, 2), mi = Digits(aContents, 10, 2), s = Digits(aContents, 12, 2);
  if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || s < 0) return false;
  size_t at = 14;
  int ms = 0;
  if (at < aContents.size() && (aContents[at] == '.' || aContents[at] == ',')) {
    ++at;
    size_t digits = 0;
    while (at < aContents.size() && aContents[at] >= '0' && aContents[at] <= '9') {
      // Digits after the third are passed over, so the fraction is cut and not rounded: .12345
      // gives 123.
      if (digits < 3) ms = ms * 10 + (aContents[at] - '0');
      ++digits;
      ++at;
    }
    if (digits == 0) return false;
    // Scales short fractions up: .5 is first read as 5 and becomes 500.
    for (size_t k = digits; k < 3; ++k) ms *= 10;
  }
  int offset;
  if (!ReadZone(aContents, at, offset)) return false;
  return ToUtc(y, mo, d, h, mi, s, ms, offset, aTime);
}

// wDayOfWeek is not looked at. The month is checked before DaysInMonth uses it as an index.
bool IsValidSystemTime(const SYSTEMTIME& t) noexcept {
  if (t.wYear < 1 || t.wYear > 9999 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1) return false;
  if (t.wDay > DaysInMonth(t.wYear, t.wMonth)) return false;
  return t.wHour <= 23 && t.wMinute <= 59 && t.wSecond <= 59 && t.wMilliseconds <= 999;
}

bool CheckUtcTime(const SYSTEMTIME& aTime) noexcept { return aTime.wYear >= 1950 && aTime.wYear <= 2049; }

bool CheckX509GeneralizedTime(const SYSTEMTIME& aTime) noexcept { return aTime.wMilliseconds == 0; }

// Cuts rather than rounds to the nearest second, after which CheckX509GeneralizedTime holds.
void TrimX509GeneralizedTime(SYSTEMTIME& aTime) noexcept { aTime.wMilliseconds = 0; }

// CheckUtcTime is not called here, so a caller that needs the year window tests it first.
TBytes WriteUtcTime(const SYSTEMTIME& aTime) { return FromOS(SystemTimeToUTCTime(aTime)); }

TBytes WriteGeneralizedTimeTime(const SYSTEMTIME& aTime) { return FromOS(SystemTimeToGeneralizedTime(aTime)); }

TBytes WriteX509GeneralizedTimeTime(const SYSTEMTIME& aTime) { return FromOS(SystemTimeToX509GeneralizedTime(aTime)); }

}  // namespace contents
}  // namespace vq
