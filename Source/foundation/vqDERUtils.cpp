/*
 * Builds, joins, searches, compares and converts byte strings held either in an OctetString or in
 * a TBytes array, and moves them to and from raw memory and streams. The public functions are
 * thin: counts and windows are checked first, then a pointer and a size go to the helpers in the
 * unnamed namespace, so one hex, ASCII, search, ordering or joining routine serves both
 * containers. A const TBytes reference protects the handle and not the bytes, so the clearing,
 * moving and reading functions write through it into storage other holders may see. The functions
 * keep no state between calls.
 */
#include "vqDERUtils.h"

#include <algorithm>

namespace vq {

// constinit makes the compiler prove that this is initialised before any code runs, so
// initialisers of other globals can use it whatever their order. The extern declaration in the
// header gives the const object its external linkage.
constinit const OctetString cEmptyOS{};

namespace {

// Windows are checked in 64 bits so that offset + count cannot wrap.
inline void CheckWindow(int64_t aLength, int32_t aOffset, int32_t aCount) {
  // An offset equal to the length passes with a count of 0, so an empty window at the very end is
  // valid. With length 10, offset 8 and count 2 pass, while offset 8 and count 3 raise.
  if (aOffset < 0 || aCount < 0 || static_cast<int64_t>(aOffset) + aCount > aLength) throw ERangeError();
}

// Must run before Size: a count of -1 cast to size_t would become the largest size there is.
inline void CheckCount(int32_t aCount) {
  if (aCount < 0) throw ERangeError();
}

// Plain cast with no test of its own, so callers rule out a negative value beforehand.
inline size_t Size(int32_t aCount) { return static_cast<size_t>(aCount); }

// Value 0 to 15 of a digit in either case, or -1 for any other character. It works for char and
// char16_t; where char is signed, a negative value fails all three range tests and also gives -1.
template <class Char>
inline int HexValue(Char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Pairs the digits of aText in order, skipping every other character; a lone final digit
// is one last byte.
template <class Char, class Out>
void HexDecode(std::basic_string_view<Char> aText, Out& aOut) {
  // The first pass only counts digits, so that the output is sized once. "A1 B" has three digits,
  // which gives (3 + 1) / 2 = 2 bytes: A1 and 0B.
  size_t digits = 0;
  for (Char c : aText) digits += HexValue(c) >= 0;
  aOut.resize((digits + 1) / 2);
  size_t n = 0;
  // -1 means no digit is waiting. Skipped characters leave this untouched, so the two digits of a
  // pair may be separated by anything.
  int high = -1;
  for (Char c : aText) {
    int v = HexValue(c);
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      aOut[n++] = static_cast<uint8_t>(high << 4 | v);
      high = -1;
    }
  }
  // The lone digit becomes the low half of the last byte, not the high half; the rounding up in
  // the resize left room for it.
  if (high >= 0) aOut[n] = static_cast<uint8_t>(high);
}

// Two digits per byte, one space between pairs unless aNoSpaces.
template <class Str>
Str HexEncode(const uint8_t* p, size_t n, bool aNoSpaces) {
  using Char = typename Str::value_type;
  // Needed before the size calculation, because 3 * n - 1 would wrap around for n = 0.
  if (n == 0) return Str();
  // The text is pre-filled with spaces, so the loop writes only digits and the gaps are already
  // right. Three bytes take 3 * 3 - 1 = 8 characters, with digits at 0, 3 and 6 and no space at
  // the end.
  Str r(aNoSpaces ? 2 * n : 3 * n - 1, Char(' '));
  size_t step = aNoSpaces ? 2 : 3;
  for (size_t i = 0; i < n; ++i) {
    r[i * step] = static_cast<Char>(HexDigitsA[p[i] >> 4]);
    r[i * step + 1] = static_cast<Char>(HexDigitsA[p[i] & 15]);
  }
  return r;
}

// As HexEncode, but with a separator of any length between pairs. aNoSpaces overrides the
// separator, and an empty separator gives the same unbroken text through the general loop.
template <class Str>
Str HexEncodeSep(const uint8_t* p, size_t n, bool aNoSpaces, const Str& aSep) {
  using Char = typename Str::value_type;
  if (aNoSpaces || n == 0) return HexEncode<Str>(p, n, true);
  if (aSep.size() == 1) {
    Str r = HexEncode<Str>(p, n, false);
    // The spaces sit at indexes 2, 5, 8 and so on, so a one-character separator can overwrite them
    // in place.
    for (size_t i = 2; i < r.size(); i += 3) r[i] = aSep[0];
    return r;
  }
  Str r;
  // n is at least 1 here, so n - 1 cannot wrap. Three bytes with a two-character separator need 6
  // + 2 * 2 = 10 characters.
  r.reserve(2 * n + (n - 1) * aSep.size());
  for (size_t i = 0; i < n; ++i) {
    if (i) r += aSep;
    r.push_back(static_cast<Char>(HexDigitsA[p[i] >> 4]));
    r.push_back(static_cast<Char>(HexDigitsA[p[i] & 15]));
  }
  return r;
}

// 7-bit ASCII encoding: one '?' per character (a surrogate pair is one character).
template <class Out>
void AsciiEncode(std::u16string_view s, Out& aOut) {
  // Counts the output bytes first. The test for a surrogate pair must stay the same as in the
  // second loop, or the writes would no longer match the size set here.
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i, ++n)
    if (s[i] >= 0xD800 && s[i] < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) ++i;
  aOut.resize(n);
  n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    // Skips the second half of a pair. c still holds the first half, which is above 0x7F, so the
    // pair yields one '?'; a half without its partner also yields one '?'.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) ++i;
    aOut[n++] = c < 0x80 ? static_cast<uint8_t>(c) : uint8_t('?');
  }
}

// Starts with '?' in every place and overwrites only where the byte is 7-bit, so the result has
// exactly one character per input byte.
UnicodeString AsciiDecode(const uint8_t* p, size_t n) {
  UnicodeString r(n, u'?');
  for (size_t i = 0; i < n; ++i)
    if (p[i] < 0x80) r[i] = p[i];
  return r;
}

// Byte order shared by CompareBytes and CompareOS.
int32_t CompareRaw(const uint8_t* a, size_t na, const uint8_t* b, size_t nb) noexcept {
  if (na == 0) return nb == 0 ? 0 : 1;  // empty sorts after every non-empty value
  if (nb == 0) return -1;
  size_t n = std::min(na, nb);
  // The bytes are compared as unsigned values, so 0x80 sorts after 0x7F.
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return static_cast<int32_t>(a[i]) - static_cast<int32_t>(b[i]);
  // One operand is a prefix of the other here, and the shorter sorts first: lengths 2 and 4 give
  // -2.
  return static_cast<int32_t>(static_cast<int64_t>(na) - static_cast<int64_t>(nb));
}

// 0-based index of the first match, or -1. The public functions build both of their position
// conventions on this result.
int64_t FindRaw(const uint8_t* hay, size_t n, const uint8_t* pat, size_t m) noexcept {
  // std::search reports an empty pattern as found at the start, so that case is answered here.
  // With m at least 1, a result equal to end can only mean that there is no match.
  if (m == 0 || m > n) return -1;
  const uint8_t* end = hay + n;
  const uint8_t* it = std::search(hay, end, pat, pat + m);
  return it == end ? -1 : it - hay;
}

// Adds up the sizes first, so the result is allocated once and then filled part by part. The parts
// are only read, and the same array may appear among them more than once.
template <class Out>
Out Concat(std::span<const std::span<const uint8_t>> aParts) {
  size_t total = 0;
  for (auto& p : aParts) total += p.size();
  // The two containers have different constructors for a given size, hence the choice at compile
  // time.
  Out r = [&] {
    if constexpr (std::is_same_v<Out, TBytes>) return TBytes(total);
    else return OctetString(total, 0);
  }();
  size_t at = 0;
  for (auto& p : aParts) {
    // An empty part may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (!p.empty()) std::memcpy(r.data() + at, p.data(), p.size());
    at += p.size();
  }
  return r;
}

// Narrows a count or size reported by a stream to 32 bits, raising ERangeError instead of cutting
// it off.
int32_t ToCount(int64_t n) {
  if (n < 0 || n > INT32_MAX) throw ERangeError();
  return static_cast<int32_t>(n);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Construction and copying

TBytes ZeroBytes(int32_t aCount) {
  CheckCount(aCount);
  return TBytes(Size(aCount));
}

TBytes BytesOfConst(int32_t aCount, uint8_t aValue) {
  TBytes r = ZeroBytes(aCount);
  // With a count of 0 there is nothing to fill, and memset is not handed the pointer of an empty
  // array.
  if (aCount) std::memset(r.data(), aValue, Size(aCount));
  return r;
}

OctetString ZeroOctets(int32_t aCount) { return OctetsOfConst(aCount, 0); }

OctetString OctetsOfConst(int32_t aCount, uint8_t aValue) {
  CheckCount(aCount);
  return OctetString(Size(aCount), aValue);
}

TBytes ComposeBytes(std::initializer_list<uint8_t> aBytes) { return TBytes(aBytes.begin(), aBytes.size()); }
TBytes ComposeBytes(std::span<const uint8_t> aBytes) { return TBytes(aBytes.data(), aBytes.size()); }
OctetString ByteConstToOS(std::initializer_list<uint8_t> aBytes) { return OctetString(aBytes.begin(), aBytes.size()); }
OctetString ByteConstToOS(std::span<const uint8_t> aBytes) { return OctetString(aBytes.data(), aBytes.size()); }
OctetString AnsiStringToOS(const AnsiString& aValue) { return OctetString(aValue.data(), aValue.size()); }
OctetString BytesToOS(const TBytes& aValue) { return OctetString(aValue.data(), aValue.size()); }
TBytes OSToBytes(const OctetString& aValue) { return TBytes(aValue.data(), aValue.size()); }

TBytes CopyUntypedToBytes(const void* aBuf, int32_t aCount) {
  CheckCount(aCount);
  return TBytes(aBuf, Size(aCount));
}

OctetString CopyUntypedToOS(const void* aBuf, int32_t aCount) {
  CheckCount(aCount);
  // aBuf is not used when the count is 0, so it may be null then.
  return aCount ? OctetString(aBuf, Size(aCount)) : OctetString();
}

// ---------------------------------------------------------------------------------------
// Length and raw access

void SetLengthOS(OctetString& aValue, int32_t aLength) {
  CheckCount(aLength);
  if (aLength == 0) aValue.clear();
  else aValue.resize(Size(aLength));
}

uint8_t* GetReference(OctetString& aValue, int32_t aPos) {
  // An empty string has no valid position, so every aPos raises for it. The position just past the
  // last byte is refused too.
  if (aPos < 1 || aPos > aValue.Length()) throw ERangeError();
  return aValue.data() + (aPos - 1);
}

const uint8_t* GetReference(const OctetString& aValue, int32_t aPos) {
  if (aPos < 1 || aPos > aValue.Length()) throw ERangeError();
  return aValue.data() + (aPos - 1);
}

// ---------------------------------------------------------------------------------------
// Joining, inserting, deleting, replacing

void AppendOS(OctetString& aValue, const OctetString& aSuffix) {
  if (aSuffix.empty()) return;
  if (&aValue == &aSuffix) {  // appending a string to itself
    // Growing aValue could move the very storage that the suffix is being read from, so the bytes
    // are copied first.
    OctetString copy = aSuffix;
    aValue.append(copy.data(), copy.size());
  } else {
    aValue.append(aSuffix.data(), aSuffix.size());
  }
}

void AppendOS(OctetString& aValue, char aChar) { aValue.push_back(static_cast<uint8_t>(aChar)); }

OctetString AppendOS(std::initializer_list<std::span<const uint8_t>> aParts) {
  return Concat<OctetString>({aParts.begin(), aParts.size()});
}

OctetString AppendOS(std::span<const OctetString> aParts) {
  // Collects views and not copies; the bytes are copied once, inside Concat.
  std::vector<std::span<const uint8_t>> views(aParts.begin(), aParts.end());
  return Concat<OctetString>(views);
}

TBytes AppendBytes(std::initializer_list<std::span<const uint8_t>> aParts) {
  return Concat<TBytes>({aParts.begin(), aParts.size()});
}

TBytes AppendBytes(std::span<const TBytes> aParts) {
  std::vector<std::span<const uint8_t>> views(aParts.begin(), aParts.end());
  return Concat<TBytes>(views);
}

TBytes AppendUntypedToBytes(const TBytes& aValue, const void* aBuf, int32_t aCount) {
  CheckCount(aCount);
  return AppendBytes({std::span<const uint8_t>(aValue), {static_cast<const uint8_t*>(aBuf), Size(aCount)}});
}

TBytes InsertBytes(const TBytes& aInserted, const TBytes& aTarget, int32_t aIndex) {
  if (aIndex < 0 || aIndex > aTarget.Length()) throw ERangeError();
  std::span<const uint8_t> t = aTarget;
  // The result is a new array and aTarget stays as it is. Inserting {9} into {1, 2, 3} at index 1
  // joins {1}, {9} and {2, 3}; index 0 puts the bytes in front and index 3 appends them.
  return AppendBytes({t.first(Size(aIndex)), aInserted, t.subspan(Size(aIndex))});
}

void DeleteOS(OctetString& aValue, int32_t aPos, int32_t aCount) {
  int32_t len = aValue.Length();
  if (aPos < 1 || aPos > len || aCount <= 0) return;
  // Limits the count to what is left from aPos on. With length 5, aPos 4 and aCount 10 this is
  // min(10, 2) = 2, and the first three bytes remain.
  int32_t n = std::min(aCount, len - aPos + 1);
  OctetString r(aValue.data(), Size(aPos - 1));
  r.append(aValue.data() + (aPos - 1) + n, Size(len - (aPos - 1) - n));
  aValue = std::move(r);
}

// Replaces every occurrence from left to right in a single pass over the source. An empty aOld
// returns the value unchanged.
OctetString OctetStringReplace(const OctetString& aValue, const OctetString& aOld, const OctetString& aNew) {
  if (aOld.empty() || aValue.empty()) return aValue;
  OctetString r;
  const uint8_t* p = aValue.data();
  size_t rest = aValue.size();
  for (;;) {
    int64_t at = FindRaw(p, rest, aOld.data(), aOld.size());
    if (at < 0) break;
    r.append(p, static_cast<size_t>(at));
    r.append(aNew.data(), aNew.size());
    // The search goes on behind the match in the source, so matches never overlap and inserted
    // bytes are not searched again. Replacing "AA" in "AAA" gives aNew followed by "A".
    p += at + aOld.size();
    rest -= static_cast<size_t>(at) + aOld.size();
  }
  // Copies what follows the last match, or the whole value when nothing matched.
  r.append(p, rest);
  return r;
}

// ---------------------------------------------------------------------------------------
// Searching and comparing

int32_t PosOS(const OctetString& aPattern, const OctetString& aValue) noexcept {
  // Adding 1 turns the 0-based index into a 1-based position and the -1 for absent into 0.
  return static_cast<int32_t>(FindRaw(aValue.data(), aValue.size(), aPattern.data(), aPattern.size()) + 1);
}

int32_t PosOS(char aChar, const OctetString& aValue) noexcept {
  // The cast keeps the bit pattern, so a character from 0x80 up matches its byte even where char
  // is signed.
  uint8_t c = static_cast<uint8_t>(aChar);
  return static_cast<int32_t>(FindRaw(aValue.data(), aValue.size(), &c, 1) + 1);
}

int32_t PosBytes(const TBytes& aPattern, const TBytes& aValue) noexcept {
  return static_cast<int32_t>(FindRaw(aValue.data(), aValue.size(), aPattern.data(), aPattern.size()));
}

int32_t PosBytes(uint8_t aByte, const TBytes& aValue) noexcept {
  return static_cast<int32_t>(FindRaw(aValue.data(), aValue.size(), &aByte, 1));
}

bool SameOctetString(const OctetString& a, const OctetString& b) noexcept { return a == b; }

bool SameObjectIdentifier(const ObjectIdentifier& a, const ObjectIdentifier& b) noexcept { return a == b; }

bool CompareBytes(const void* aPtr, const TBytes& aBytes, int32_t aOffset, int32_t aCount) {
  CheckWindow(aBytes.Length(), aOffset, aCount);
  // aPtr must point to at least aCount readable bytes, since only the array's side can be checked.
  // It is not read when the count is 0.
  return aCount == 0 || std::memcmp(aPtr, aBytes.data() + aOffset, Size(aCount)) == 0;
}

bool CompareBytes(const TBytes& a, int32_t aOffsetA, const TBytes& b, int32_t aOffsetB, int32_t aCount) {
  CheckWindow(a.Length(), aOffsetA, aCount);
  // Both windows use the same count but are checked against their own lengths.
  CheckWindow(b.Length(), aOffsetB, aCount);
  return aCount == 0 || std::memcmp(a.data() + aOffsetA, b.data() + aOffsetB, Size(aCount)) == 0;
}

int32_t CompareBytes(const TBytes& a, const TBytes& b) noexcept {
  if (a.SameStorage(b)) return 0;
  return CompareRaw(a.data(), a.size(), b.data(), b.size());
}

int32_t CompareOS(const OctetString& a, const OctetString& b) noexcept {
  if (&a == &b) return 0;
  return CompareRaw(a.data(), a.size(), b.data(), b.size());
}

void ClearBytes(const TBytes& aBytes, int32_t aOffset, int32_t aCount) {
  CheckWindow(aBytes.Length(), aOffset, aCount);
  if (aCount) std::memset(aBytes.data() + aOffset, 0, Size(aCount));
}

// ---------------------------------------------------------------------------------------
// Hexadecimal text

UnicodeString BytesToHex(const TBytes& aBytes, bool aNoSpaces) {
  return HexEncode<UnicodeString>(aBytes.data(), aBytes.size(), aNoSpaces);
}

UnicodeString BytesToHex(const TBytes& aBytes, int32_t aOffset, int32_t aCount, bool aNoSpaces) {
  // The check comes first because the next line forms a pointer from aOffset.
  CheckWindow(aBytes.Length(), aOffset, aCount);
  return HexEncode<UnicodeString>(aBytes.data() + aOffset, Size(aCount), aNoSpaces);
}

UnicodeString BytesToHexW(const TBytes& aBytes, bool aNoSpaces) { return BytesToHex(aBytes, aNoSpaces); }

UnicodeString BytesToHexW(const TBytes& aBytes, int32_t aOffset, int32_t aCount, bool aNoSpaces) {
  return BytesToHex(aBytes, aOffset, aCount, aNoSpaces);
}

AnsiString BytesToHexA(const TBytes& aBytes, bool aNoSpaces) {
  return HexEncode<AnsiString>(aBytes.data(), aBytes.size(), aNoSpaces);
}

AnsiString BytesToHexA(const TBytes& aBytes, int32_t aOffset, int32_t aCount, bool aNoSpaces) {
  CheckWindow(aBytes.Length(), aOffset, aCount);
  return HexEncode<AnsiString>(aBytes.data() + aOffset, Size(aCount), aNoSpaces);
}

OctetString BytesToHexOS(const TBytes& aBytes, bool aNoSpaces) {
  // The temporary text lives until the end of the full expression, so the view stays valid while
  // the OctetString is being built from it.
  return OctetString(std::string_view(BytesToHexA(aBytes, aNoSpaces)));
}

OctetString BytesToHexOS(const TBytes& aBytes, int32_t aOffset, int32_t aCount, bool aNoSpaces) {
  return OctetString(std::string_view(BytesToHexA(aBytes, aOffset, aCount, aNoSpaces)));
}

UnicodeString OSToHex(const OctetString& aValue, bool aNoSpaces, const UnicodeString& aSeparator) {
  return HexEncodeSep<UnicodeString>(aValue.data(), aValue.size(), aNoSpaces, aSeparator);
}

UnicodeString OSToHexW(const OctetString& aValue, bool aNoSpaces, const UnicodeString& aSeparator) {
  return OSToHex(aValue, aNoSpaces, aSeparator);
}

AnsiString OSToHexA(const OctetString& aValue, bool aNoSpaces, const AnsiString& aSeparator) {
  return HexEncodeSep<AnsiString>(aValue.data(), aValue.size(), aNoSpaces, aSeparator);
}

OctetString OSToHexOS(const OctetString& aValue, bool aNoSpaces, const UnicodeString& aSeparator) {
  return OctetString(std::string_view(ToUtf8(OSToHex(aValue, aNoSpaces, aSeparator))));
}

// Characters beyond 8 bits are never digits, so decoding the UTF-16 text directly gives
// what a conversion to 8-bit text first would.
OctetString HexToOS(const AnsiString& aHex) {
  OctetString r;
  // The character type is named explicitly so that the string argument can convert to the view
  // that HexDecode takes.
  HexDecode<char>(aHex, r);
  return r;
}

OctetString HexToOS(const UnicodeString& aHex) {
  OctetString r;
  HexDecode<char16_t>(aHex, r);
  return r;
}

namespace {
// TBytes has no resize that keeps its handle; adapt it for HexDecode / AsciiEncode.
struct tBytesOut {
  TBytes fBytes;
  // Drops the old contents. This suits HexDecode and AsciiEncode, which size their output once,
  // before the first write.
  void resize(size_t n) { fBytes = TBytes(n); }
  uint8_t& operator[](size_t i) { return fBytes[i]; }
};
}  // namespace

TBytes HexToBytes(const AnsiString& aHex) {
  tBytesOut r;
  HexDecode<char>(aHex, r);
  // fBytes is a member of a local object, so return would not move it by itself; std::move hands
  // the array over to the caller.
  return std::move(r.fBytes);
}

TBytes HexToBytes(const UnicodeString& aHex) {
  tBytesOut r;
  HexDecode<char16_t>(aHex, r);
  return std::move(r.fBytes);
}

// ---------------------------------------------------------------------------------------
// ASCII

OctetString ASCIIToOS(const UnicodeString& aText) {
  OctetString r;
  AsciiEncode(aText, r);
  return r;
}

OctetString ASCIIToOS(const AnsiString& aText) { return AnsiStringToOS(aText); }

UnicodeString OSToASCII(const OctetString& aValue) { return AsciiDecode(aValue.data(), aValue.size()); }

AnsiString OSToASCIIA(const OctetString& aValue) { return aValue.str(); }

TBytes ASCIIToBytes(const UnicodeString& aText) {
  tBytesOut r;
  AsciiEncode(aText, r);
  return std::move(r.fBytes);
}

TBytes ASCIIToBytes(const AnsiString& aText) { return TBytes(aText.data(), aText.size()); }

UnicodeString BytesToASCII(const TBytes& aBytes) { return AsciiDecode(aBytes.data(), aBytes.size()); }

AnsiString BytesToASCIIA(const TBytes& aBytes) {
  return AnsiString(reinterpret_cast<const char*>(aBytes.data()), aBytes.size());
}

// ---------------------------------------------------------------------------------------
// Moves

void MoveBytes(const TBytes& aSrc, int32_t aSrcOffset, const TBytes& aDst, int32_t aDstOffset, int32_t aCount) {
  CheckWindow(aSrc.Length(), aSrcOffset, aCount);
  // Both windows are checked before any byte moves, so a failing call leaves the destination
  // unchanged.
  CheckWindow(aDst.Length(), aDstOffset, aCount);
  if (aCount) std::memmove(aDst.data() + aDstOffset, aSrc.data() + aSrcOffset, Size(aCount));
}

void MoveBytesToUntyped(const TBytes& aSrc, int32_t aSrcOffset, void* aDst, int32_t aCount) {
  CheckWindow(aSrc.Length(), aSrcOffset, aCount);
  if (aCount) std::memmove(aDst, aSrc.data() + aSrcOffset, Size(aCount));
}

void MoveUntypedToBytes(const void* aSrc, int32_t aCount, const TBytes& aDst, int32_t aDstOffset) {
  CheckWindow(aDst.Length(), aDstOffset, aCount);
  // With a count of 0 the raw pointer is not used, but aDstOffset must still lie within the array
  // or at its end.
  if (aCount) std::memmove(aDst.data() + aDstOffset, aSrc, Size(aCount));
}

// ---------------------------------------------------------------------------------------
// Streams

int32_t ReadBytesFromStream(TStream& aStream, const TBytes& aBytes, int32_t aOffset, int32_t aCount) {
  CheckWindow(aBytes.Length(), aOffset, aCount);
  if (aCount == 0) return 0;
  // The array keeps its length after a short read, so the caller needs the returned number to know
  // how much of the window was filled.
  return ToCount(aStream.Read(aBytes.data() + aOffset, aCount));
}

int32_t ReadBytesFromStream(TStream& aStream, TBytes& aBytes, int32_t aCount) {
  // A negative count raises inside ZeroBytes, before the assignment, so the caller's array is then
  // still in place.
  aBytes = ZeroBytes(aCount);
  return ReadBytesFromStream(aStream, aBytes);
}

int32_t ReadBytesFromStream(TStream& aStream, TBytes& aBytes) {
  int32_t n = ReadBytesFromStream(aStream, aBytes, 0, aBytes.Length());
  // If 100 bytes were asked for and the stream delivered 40, the array ends up 40 long, and its
  // length equals the returned number.
  if (n != aBytes.Length()) aBytes.SetLength(Size(n));
  return n;
}

TBytes ReadBytesFromStream(TStream& aStream) {
  // Moves the caller's stream: its former position is not restored afterwards.
  aStream.SetPosition(0);
  // A size above INT32_MAX raises ERangeError here, before anything is allocated.
  TBytes r(Size(ToCount(aStream.GetSize())));
  ReadBytesFromStream(aStream, r, 0, r.Length());
  return r;
}

int32_t ReadBytesFromStreamBlock(TStream& aStream, TBytes& aBytes, int32_t aCount) {
  aBytes = ZeroBytes(aCount);
  return ReadBytesFromStreamBlock(aStream, aBytes);
}

int32_t ReadBytesFromStreamBlock(TStream& aStream, const TBytes& aBytes) {
  // An empty array does not touch the stream. Otherwise ReadBuffer fills the array or raises,
  // which is why the full length can be returned.
  if (!aBytes.empty()) aStream.ReadBuffer(aBytes.data(), aBytes.Length());
  return aBytes.Length();
}

int32_t WriteBytesToStream(const TBytes& aBytes, int32_t aOffset, int32_t aCount, TStream& aStream) {
  CheckWindow(aBytes.Length(), aOffset, aCount);
  if (aCount == 0) return 0;
  // Returns what the stream reports as written, so a caller that needs the whole window out must
  // compare it with aCount.
  return ToCount(aStream.Write(aBytes.data() + aOffset, aCount));
}

int32_t WriteBytesToStream(const TBytes& aBytes, TStream& aStream) {
  return WriteBytesToStream(aBytes, 0, aBytes.Length(), aStream);
}

// ---------------------------------------------------------------------------------------

void tSafeBytes::SetLength(int32_t aLength) {
  // Checked while the length is still signed, because the conversion on the next line would hide a
  // negative value.
  CheckCount(aLength);
  fData.SetLength(Size(aLength));
}

}  // namespace vq
