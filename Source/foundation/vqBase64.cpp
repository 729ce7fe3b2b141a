#include "vqBase64.h"

#include <array>

#include <immintrin.h>

#include "cpu.h"
#include "ct.h"

namespace vq {

namespace {

constexpr char kAlphabet[66] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
constexpr uint8_t kPad = '=';

// Base64 text often carries keys, so characters and values are mapped with mask
// arithmetic, never by looking them up: no table index depends on the data.

// All ones when lo <= c <= hi (c, lo, hi below 2^30).
inline uint32_t InRange(uint32_t c, uint32_t lo, uint32_t hi) noexcept {
  return static_cast<uint32_t>(static_cast<int32_t>((lo - 1 - c) & (c - hi - 1)) >> 31);
}

// The character of a 6-bit value.
inline uint8_t EncodeChar(uint32_t v) noexcept {
  auto ge = [v](int32_t k) { return static_cast<uint32_t>(static_cast<int32_t>(k - 1 - static_cast<int32_t>(v)) >> 31); };
  return static_cast<uint8_t>(v + 'A' + (ge(26) & 6) + (ge(52) & static_cast<uint32_t>(-75)) + (ge(62) & static_cast<uint32_t>(-15)) +
                              (ge(63) & 3));
}

// The 6-bit value of a character, with bit 8 set for a byte outside the alphabet.
inline uint32_t DecodeChar(uint32_t c) noexcept {
  uint32_t az = InRange(c, 'A', 'Z'), lz = InRange(c, 'a', 'z'), dg = InRange(c, '0', '9');
  uint32_t plus = InRange(c, '+', '+'), slash = InRange(c, '/', '/');
  uint32_t v = (az & (c - 'A')) | (lz & (c - 'a' + 26)) | (dg & (c - '0' + 52)) | (plus & 62) | (slash & 63);
  return v | (~(az | lz | dg | plus | slash) & 0x100);
}

// Whether a byte is one of the 64 characters. Where line breaks and padding stand in a
// text is its public layout, so this answer may steer the reading.
inline bool IsAlphabet(uint8_t c) noexcept { return !CTDeclassify(DecodeChar(c) & 0x100); }

inline void PutGroup(uint32_t v, uint8_t* o) noexcept {
  o[0] = EncodeChar(v >> 18);
  o[1] = EncodeChar(v >> 12 & 63);
  o[2] = EncodeChar(v >> 6 & 63);
  o[3] = EncodeChar(v & 63);
}

size_t EncodedLength(size_t n) noexcept { return (n + 2) / 3 * 4; }

// Sixteen lanes at a time: the same mask arithmetic over vectors of bytes (plain SSE2).
using u8x16 = uint8_t __attribute__((vector_size(16)));
using i8x16 = int8_t __attribute__((vector_size(16)));
using u16x8 = uint16_t __attribute__((vector_size(16)));
using u32x4 = uint32_t __attribute__((vector_size(16)));

// Three bytes as one big-endian 24-bit value.
inline uint32_t Group(const uint8_t* p) noexcept { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }

inline u8x16 EncodeChars(u8x16 v) noexcept {
  const i8x16 s = reinterpret_cast<i8x16>(v);
  u8x16 r = v + 'A';
  r += reinterpret_cast<u8x16>(s > 25) & 6;
  r += reinterpret_cast<u8x16>(s > 51) & static_cast<uint8_t>(-75);
  r += reinterpret_cast<u8x16>(s > 61) & static_cast<uint8_t>(-15);
  r += reinterpret_cast<u8x16>(s > 62) & 3;
  return r;
}

// Values of sixteen characters; aBad gets all ones in the lanes outside the alphabet.
inline u8x16 DecodeChars(u8x16 c, u8x16& aBad) noexcept {
  const i8x16 s = reinterpret_cast<i8x16>(c);  // bytes from 0x80 are negative: in no range
  const u8x16 az = reinterpret_cast<u8x16>((s >= 'A') & (s <= 'Z'));
  const u8x16 lz = reinterpret_cast<u8x16>((s >= 'a') & (s <= 'z'));
  const u8x16 dg = reinterpret_cast<u8x16>((s >= '0') & (s <= '9'));
  const u8x16 plus = reinterpret_cast<u8x16>(s == '+'), slash = reinterpret_cast<u8x16>(s == '/');
  aBad = ~(az | lz | dg | plus | slash);
  return (az & (c - 'A')) | (lz & (c - ('a' - 26))) | (dg & (c + (52 - '0'))) | (plus & 62) | (slash & 63);
}

// SSSE3: twelve bytes spread to sixteen indices and sixteen values packed to twelve
// bytes with byte shuffles and multiplies; no lane's work depends on its data.
__attribute__((target("ssse3"))) size_t EncodeSSSE3(const uint8_t*& p, size_t& n, uint8_t* o, size_t aRoom) noexcept {
  size_t k = 0;
  const __m128i shuf = _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1);
  while (n >= 16 && aRoom - k >= 16) {  // the load reads 16 bytes and uses 12
    __m128i in = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), shuf);
    __m128i t0 = _mm_mulhi_epu16(_mm_and_si128(in, _mm_set1_epi32(0x0fc0fc00)), _mm_set1_epi32(0x04000040));
    __m128i t1 = _mm_mullo_epi16(_mm_and_si128(in, _mm_set1_epi32(0x003f03f0)), _mm_set1_epi32(0x01000010));
    u8x16 idx = reinterpret_cast<u8x16>(_mm_or_si128(t0, t1));
    u8x16 c = EncodeChars(idx);
    std::memcpy(o + k, &c, 16);
    p += 12;
    n -= 12;
    k += 16;
  }
  return k;
}

// Sixteen characters at p, all in the alphabet (else false), as twelve bytes at o.
__attribute__((target("ssse3"))) bool DecodeSSSE3(const uint8_t* p, uint8_t* o) noexcept {
  u8x16 c, bad;
  std::memcpy(&c, p, 16);
  const u8x16 d = DecodeChars(c, bad);
  if (CTDeclassify(_mm_movemask_epi8(reinterpret_cast<__m128i>(bad)) != 0)) return false;
  __m128i ab = _mm_maddubs_epi16(reinterpret_cast<__m128i>(d), _mm_set1_epi32(0x01400140));
  __m128i out = _mm_madd_epi16(ab, _mm_set1_epi32(0x00011000));
  out = _mm_shuffle_epi8(out, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
  alignas(16) uint8_t tmp[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(tmp), out);
  std::memcpy(o, tmp, 12);  // the output holds exactly the decoded bytes
  return true;
}

// Complete groups only: a group that does not fit aRoom is not started.
size_t Encode(const uint8_t* p, size_t n, uint8_t* o, size_t aRoom) noexcept {
  size_t k = CpuFeatures().SSSE3 ? EncodeSSSE3(p, n, o, aRoom) : 0;
  while (n >= 12 && aRoom - k >= 16) {
    // Each 32-bit lane takes one group of three bytes and spreads it to four indices.
    u32x4 g = {Group(p), Group(p + 3), Group(p + 6), Group(p + 9)};
    g = (g >> 18 & 63) | (g >> 4 & 0x3F00) | (g << 10 & 0x3F0000) | (g << 24 & 0x3F000000);
    u8x16 v = reinterpret_cast<u8x16>(g);
    v = EncodeChars(v);
    std::memcpy(o + k, &v, 16);
    p += 12;
    n -= 12;
    k += 16;
  }
  while (n > 0 && aRoom - k >= 4) {
    uint32_t v = uint32_t(p[0]) << 16 | (n > 1 ? uint32_t(p[1]) << 8 : 0) | (n > 2 ? p[2] : 0);
    PutGroup(v, o + k);
    if (n < 3) o[k + 3] = kPad;
    if (n < 2) o[k + 2] = kPad;
    size_t used = n < 3 ? n : 3;
    p += used;
    n -= used;
    k += 4;
  }
  return k;
}

size_t CountAlphabet(const uint8_t* p, size_t n) noexcept {
  size_t c = 0;
  for (size_t i = 0; i < n; ++i) c += IsAlphabet(p[i]);
  return c;
}

size_t DecodedLength(size_t aChars) noexcept {
  size_t r = aChars % 4;
  return aChars / 4 * 3 + (r >= 2 ? r - 1 : 0);
}

// Skips every byte outside the alphabet; the number of bytes written.
size_t Decode(const uint8_t* p, size_t n, uint8_t* o) noexcept {
  size_t i = 0, k = 0;
  uint32_t acc = 0;
  int cnt = 0;
  while (i < n) {
    if (cnt == 0) {
      // Runs of clean groups, the common case, without the skip test per byte.
      const bool ssse3 = CpuFeatures().SSSE3;
      while (n - i >= 16) {
        if (ssse3) {
          if (!DecodeSSSE3(p + i, o + k)) break;
          i += 16;
          k += 12;
          continue;
        }
        u8x16 c, bad;
        std::memcpy(&c, p + i, 16);
        const u8x16 d = DecodeChars(c, bad);
        uint64_t b2[2];
        std::memcpy(b2, &bad, 16);
        if (CTDeclassify((b2[0] | b2[1]) != 0)) break;
        // Pairs of 6-bit values to 12 bits, pairs of those to 24 bits, one group per lane.
        u16x8 w = reinterpret_cast<u16x8>(d);
        w = (w & 0xFF) << 6 | w >> 8;
        u32x4 t = reinterpret_cast<u32x4>(w);
        t = (t & 0xFFFF) << 12 | t >> 16;
        // Big-endian groups; each 4-byte store's spare byte is overwritten by the next
        // group, and the last group stores only its three.
        for (int g = 0; g < 3; ++g) {
          uint32_t x = __builtin_bswap32(t[g] << 8);
          std::memcpy(o + k + 3 * g, &x, 4);
        }
        uint32_t x = __builtin_bswap32(t[3] << 8);
        std::memcpy(o + k + 9, &x, 3);
        i += 16;
        k += 12;
      }
      if (i >= n) break;
    }
    uint32_t v = DecodeChar(p[i++]);
    if (CTDeclassify(v & 0x100)) continue;
    acc = acc << 6 | v;
    if (++cnt == 4) {
      o[k++] = static_cast<uint8_t>(acc >> 16);
      o[k++] = static_cast<uint8_t>(acc >> 8);
      o[k++] = static_cast<uint8_t>(acc);
      acc = 0;
      cnt = 0;
    }
  }
  if (cnt == 3) {
    o[k++] = static_cast<uint8_t>(acc >> 10);
    o[k++] = static_cast<uint8_t>(acc >> 2);
  } else if (cnt == 2) {
    o[k++] = static_cast<uint8_t>(acc >> 4);
  }
  return k;
}

OctetString DecodeToOS(const uint8_t* p, size_t n) {
  OctetString r(DecodedLength(CountAlphabet(p, n)), 0);
  if (r.empty()) return r;
  r.resize(Decode(p, n, r.data()));
  return r;
}

// ---------------------------------------------------------------------------------------
// The three text forms as bytes and back

struct tView {
  OctetString fOwn;  // the ASCII bytes of a UnicodeString
  const uint8_t* fData = nullptr;
  size_t fSize = 0;
  std::string_view sv() const noexcept { return {reinterpret_cast<const char*>(fData), fSize}; }
};

tView View(const TBytes& a) { return {OctetString(), a.data(), a.size()}; }
tView View(const AnsiString& a) { return {OctetString(), reinterpret_cast<const uint8_t*>(a.data()), a.size()}; }
tView View(const UnicodeString& a) {
  tView v;
  v.fOwn.resize(a.size());
  for (size_t i = 0; i < a.size(); ++i) v.fOwn[i] = a[i] < 0x80 ? static_cast<uint8_t>(a[i]) : '?';
  v.fData = v.fOwn.data();
  v.fSize = v.fOwn.size();
  return v;
}

template <class T>
T Make(const uint8_t* p, size_t n);
template <>
TBytes Make<TBytes>(const uint8_t* p, size_t n) { return TBytes(p, n); }
template <>
AnsiString Make<AnsiString>(const uint8_t* p, size_t n) { return AnsiString(reinterpret_cast<const char*>(p), n); }
template <>
UnicodeString Make<UnicodeString>(const uint8_t* p, size_t n) {
  UnicodeString r(n, u'\0');
  for (size_t i = 0; i < n; ++i) r[i] = p[i];
  return r;
}
template <class T>
T Make(const OctetString& s) { return Make<T>(s.data(), s.size()); }

OctetString EncodeToOS(const uint8_t* p, size_t n) {
  OctetString r(EncodedLength(n), 0);
  if (n) Encode(p, n, r.data(), r.size());
  return r;
}

void CheckCount(int32_t aCount) {
  if (aCount < 0) throw ERangeError();
}

// ---------------------------------------------------------------------------------------
// Delimited and armored text in memory

size_t Find(std::string_view aText, std::string_view aPattern, size_t aFrom) { return aText.find(aPattern, aFrom); }

template <class T>
T Delimited(const T& aBegin, const T& aEnd, const OctetString& aData) {
  tView b = View(aBegin), e = View(aEnd);
  OctetString body = EncodeToOS(aData.data(), aData.size());
  OctetString r;
  r.append(b.fData, b.fSize);
  r.append("\r\n", 2);
  for (size_t i = 0; i < body.size(); i += 76) {
    size_t n = std::min<size_t>(76, body.size() - i);
    r.append(body.data() + i, n);
    if (n == 76) r.append("\r\n", 2);
  }
  r.append("\r\n", 2);
  r.append(e.fData, e.fSize);
  return Make<T>(r);
}

template <class T>
OctetString Undelimit(const T& aBegin, const T& aEnd, const T& aText) {
  tView b = View(aBegin), e = View(aEnd), t = View(aText);
  if (b.fSize == 0 || e.fSize == 0) return OctetString();
  size_t s = Find(t.sv(), b.sv(), 0);
  if (s == std::string_view::npos) return OctetString();
  s += b.fSize;
  size_t f = Find(t.sv(), e.sv(), s);
  if (f == std::string_view::npos) return OctetString();
  return DecodeToOS(t.fData + s, f - s);
}

// Dashes, the next non-dash bytes, dashes: the extent of a dashed line from aFrom.
size_t DashedLineEnd(std::string_view t, size_t i) noexcept {
  while (i < t.size() && t[i] == '-') ++i;
  while (i < t.size() && t[i] != '-') ++i;
  while (i < t.size() && t[i] == '-') ++i;
  return i;
}

template <class T>
OctetString ArmoredFromMemory(T& aBegin, T& aEnd, const T& aText) {
  tView tv = View(aText);
  std::string_view t = tv.sv();
  size_t s = t.find('-');
  if (s == std::string_view::npos) return OctetString();
  size_t be = DashedLineEnd(t, s);
  aBegin = Make<T>(tv.fData + s, be - s);
  size_t i = be;
  auto blank = [](char c) { return static_cast<uint8_t>(c) <= 0x20; };
  while (i < t.size() && blank(t[i])) ++i;
  // Header tokens hold a byte outside the alphabet and "="; the body starts at the first
  // token that does not.
  while (i < t.size()) {
    size_t j = i;
    bool body = true;
    while (j < t.size() && !blank(t[j])) {
      if (!IsAlphabet(static_cast<uint8_t>(t[j])) && t[j] != '=') body = false;
      ++j;
    }
    if (body) break;
    i = j;
    while (i < t.size() && blank(t[i])) ++i;
  }
  size_t d = t.find('-', i);
  if (d == std::string_view::npos || d == i) return OctetString();
  size_t ee = DashedLineEnd(t, d);
  aEnd = Make<T>(tv.fData + d, ee - d);
  return DecodeToOS(tv.fData + i, d - i);
}

// ---------------------------------------------------------------------------------------
// Armored stream writing

void WriteLine(TStream& aOut, const uint8_t* p, size_t n) {
  if (n) aOut.WriteBuffer(p, static_cast<int64_t>(n));
  aOut.WriteBuffer("\r\n", 2);
}

void WriteDelimiter(TStream& aOut, const tView& aLabel, int32_t L) {
  const size_t len = aLabel.fSize;
  if (len == static_cast<size_t>(L) || (len > 0 && aLabel.fData[len - 1] == '-')) {
    WriteLine(aOut, aLabel.fData, len);
    return;
  }
  if (len >= static_cast<size_t>(L)) throw Exception("Invalid delimiter");
  size_t left = (static_cast<size_t>(L) - len) / 2, right = (static_cast<size_t>(L) - len + 1) / 2;
  OctetString line(left, '-');
  line.append(aLabel.fData, len);
  line.append(std::string(right, '-').data(), right);
  WriteLine(aOut, line.data(), line.size());
}

// Fills aBuf as far as the stream allows: a short read is not yet the end of a pipe.
size_t ReadFull(TStream& aIn, uint8_t* aBuf, size_t aCount) {
  size_t got = 0;
  while (got < aCount) {
    int64_t n = aIn.Read(aBuf + got, static_cast<int64_t>(aCount - got));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

template <class T>
void ArmorStream(const T& aBegin, const T& aEnd, const T& aHeader, TStream& aIn, TStream& aOut, int32_t L) {
  if (L < 4 || L > 79) throw Exception("Invalid line length");
  tView b = View(aBegin), e = View(aEnd), h = View(aHeader);
  WriteDelimiter(aOut, b, L);
  if (h.fSize) {
    aOut.WriteBuffer(h.fData, static_cast<int64_t>(h.fSize));
    if (h.fData[h.fSize - 1] != '\n') aOut.WriteBuffer("\r\n", 2);
  }
  const size_t chunk = static_cast<size_t>(L / 4) * 3;  // at most 57 bytes, 76 characters
  uint8_t in[57], line[76];
  for (;;) {
    size_t n = ReadFull(aIn, in, chunk);
    if (n) WriteLine(aOut, line, Encode(in, n, line, sizeof line));
    if (n < chunk) break;
  }
  WipeMemory(in, sizeof in);
  WriteDelimiter(aOut, e, L);
}

// ---------------------------------------------------------------------------------------
// Armored stream reading

// Lines of at most kMaxLine bytes read byte by byte; a lone CR ends a line too, and the
// byte after it goes back to the stream.
class tLineReader {
 public:
  static constexpr size_t kMaxLine = 79;  // the longest delimiter line the writer makes
  explicit tLineReader(TStream& aIn) : fIn(aIn) {}
  ~tLineReader() { WipeMemory(fLine, sizeof fLine); }

  // False at the end of the stream with nothing read. A line longer than aMax sets fTooLong.
  bool Next(size_t aMax) {
    fLen = 0;
    fBreakLen = 0;
    fTooLong = false;
    uint8_t c;
    bool any = false;
    while (Get(c)) {
      any = true;
      if (c == '\n' || c == '\r') {
        fBreak[fBreakLen++] = c;
        uint8_t d;
        if (c == '\r' && Get(d)) {
          if (d == '\n') fBreak[fBreakLen++] = d;
          else Unget(d);
        }
        return true;
      }
      if (fLen == aMax) {
        fTooLong = true;
        Unget(c);
        return true;
      }
      fLine[fLen++] = c;
    }
    return any;
  }
  // Gives a byte read ahead back to the stream where it can seek.
  void Finish() noexcept {
    if (!fHasBack) return;
    fHasBack = false;
    try {
      fIn.Seek(-1, tSeekOrigin::soCurrent);
    } catch (const Exception&) {
    }
  }

  uint8_t fLine[kMaxLine];
  size_t fLen = 0;
  uint8_t fBreak[2] = {};  // the line end as read: CR LF, LF or CR
  size_t fBreakLen = 0;
  bool fTooLong = false;

 private:
  bool Get(uint8_t& c) {
    if (fHasBack) {
      c = fBack;
      fHasBack = false;
      return true;
    }
    return fIn.Read(&c, 1) == 1;
  }
  void Unget(uint8_t c) noexcept {
    fBack = c;
    fHasBack = true;
  }
  TStream& fIn;
  uint8_t fBack = 0;
  bool fHasBack = false;
};

bool IsDashed(const uint8_t* p, size_t n, size_t aMin) noexcept { return n >= aMin && p[0] == '-' && p[n - 1] == '-'; }

bool AllAlphabetOrPad(const uint8_t* p, size_t n) noexcept {
  for (size_t i = 0; i < n; ++i)
    if (!IsAlphabet(p[i]) && p[i] != kPad) return false;
  return true;
}

template <class T>
bool UnarmorStream(TStream& aIn, TStream& aOut, T& aBegin, T& aEnd, T& aHeader) {
  tLineReader r(aIn);
  struct tFinish {
    tLineReader& r;
    ~tFinish() { r.Finish(); }
  } finish{r};
  constexpr size_t kBodyMax = 76;
  // Begin line: the first line that is not empty.
  do {
    if (!r.Next(tLineReader::kMaxLine)) return false;
  } while (r.fLen == 0 && !r.fTooLong);
  if (r.fTooLong || !IsDashed(r.fLine, r.fLen, 2)) return false;
  aBegin = Make<T>(r.fLine, r.fLen);

  // Header lines up to the first line made only of Base64 characters.
  OctetString header;
  bool pending = false;
  for (;;) {
    if (!r.Next(kBodyMax)) return false;
    if (r.fTooLong) return false;  // the reader holds one line of 76 characters
    if (r.fLen == 0) {
      pending = false;
      if (!header.empty()) header.append(r.fBreak, r.fBreakLen);
      continue;
    }
    if (r.fLine[0] == '\t') pending = true;
    if (!pending && AllAlphabetOrPad(r.fLine, r.fLen)) break;
    header.append(r.fLine, r.fLen);
    header.append(r.fBreak, r.fBreakLen);
    uint8_t last = r.fLine[r.fLen - 1];
    pending = last == ',' || last == ';' || last == '\\';
  }
  aHeader = Make<T>(header);

  // Body: full lines of the size the first one sets, then the last one.
  const size_t chars = r.fLen == 64 ? 64 : r.fLen == 72 ? 72 : 76;
  uint8_t out[60];  // a last line of up to 79 characters
  for (;;) {
    bool full = r.fLen == chars && r.fBreakLen > 0 && r.fLen % 4 == 0;
    for (size_t i = 0; full && i < r.fLen; ++i) full = IsAlphabet(r.fLine[i]);
    size_t prefix = 0;
    while (prefix < r.fLen && IsAlphabet(r.fLine[prefix])) ++prefix;
    size_t n = Decode(r.fLine, prefix, out);
    if (n) aOut.WriteBuffer(out, static_cast<int64_t>(n));
    if (full) {
      if (!r.Next(tLineReader::kMaxLine) || r.fTooLong) return false;
      continue;
    }
    // The last line: padding and blanks after its characters, then the end line.
    size_t i = prefix;
    while (i < r.fLen && (r.fLine[i] == kPad || r.fLine[i] <= 0x20)) ++i;
    while (i == r.fLen) {
      if (!r.Next(tLineReader::kMaxLine) || r.fTooLong) return false;
      i = 0;
      while (i < r.fLen && r.fLine[i] <= 0x20) ++i;
    }
    size_t e = r.fLen;
    while (e > i && r.fLine[e - 1] < '!') --e;
    WipeMemory(out, sizeof out);
    if (!IsDashed(r.fLine + i, e - i, 4)) return false;
    aEnd = Make<T>(r.fLine + i, e - i);
    return true;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------

int32_t BufToMIME64(const void* aBuf, int32_t aCount, void* aOut, int32_t aRoom) {
  CheckCount(aCount);
  if (aCount == 0 || aRoom <= 0) return 0;
  return static_cast<int32_t>(Encode(static_cast<const uint8_t*>(aBuf), static_cast<size_t>(aCount),
                                     static_cast<uint8_t*>(aOut), static_cast<size_t>(aRoom)));
}

TBytes BufToMIME64(const void* aBuf, int32_t aCount) {
  CheckCount(aCount);
  TBytes r(EncodedLength(static_cast<size_t>(aCount)));
  if (aCount) Encode(static_cast<const uint8_t*>(aBuf), static_cast<size_t>(aCount), r.data(), r.size());
  return r;
}

TBytes StrToMIME64(const OctetString& aStr) { return BufToMIME64(aStr.data(), aStr.Length()); }
TBytes StrToMIME64(const TBytes& aStr) { return BufToMIME64(aStr.data(), aStr.Length()); }

AnsiString BufToMIME64StrA(const void* aBuf, int32_t aCount) {
  CheckCount(aCount);
  return Make<AnsiString>(EncodeToOS(static_cast<const uint8_t*>(aBuf), static_cast<size_t>(aCount)));
}
UnicodeString BufToMIME64Str(const void* aBuf, int32_t aCount) {
  CheckCount(aCount);
  return Make<UnicodeString>(EncodeToOS(static_cast<const uint8_t*>(aBuf), static_cast<size_t>(aCount)));
}
UnicodeString BufToMIME64StrW(const void* aBuf, int32_t aCount) { return BufToMIME64Str(aBuf, aCount); }
UnicodeString StrToMIME64Str(const OctetString& aStr) { return BufToMIME64Str(aStr.data(), aStr.Length()); }
UnicodeString StrToMIME64Str(const TBytes& aStr) { return BufToMIME64Str(aStr.data(), aStr.Length()); }
UnicodeString StrToMIME64StrW(const OctetString& aStr) { return StrToMIME64Str(aStr); }
UnicodeString StrToMIME64StrW(const TBytes& aStr) { return StrToMIME64Str(aStr); }
AnsiString StrToMIME64StrA(const OctetString& aStr) { return BufToMIME64StrA(aStr.data(), aStr.Length()); }
AnsiString StrToMIME64StrA(const TBytes& aStr) { return BufToMIME64StrA(aStr.data(), aStr.Length()); }

int32_t MIME64LengthFromStr64(const OctetString& aStr) { return static_cast<int32_t>(EncodedLength(aStr.size())); }

int32_t MIME64ToBuf(const void* aText, int32_t aLength, void* aOut) {
  CheckCount(aLength);
  return static_cast<int32_t>(Decode(static_cast<const uint8_t*>(aText), static_cast<size_t>(aLength), static_cast<uint8_t*>(aOut)));
}
int32_t MIME64ToBuf(const TBytes& aText, void* aOut) { return MIME64ToBuf(aText.data(), aText.Length(), aOut); }
int32_t MIME64ToBuf(const AnsiString& aText, void* aOut) {
  return static_cast<int32_t>(Decode(reinterpret_cast<const uint8_t*>(aText.data()), aText.size(), static_cast<uint8_t*>(aOut)));
}
int32_t MIME64ToBuf(const UnicodeString& aText, void* aOut) {
  tView v = View(aText);
  return static_cast<int32_t>(Decode(v.fData, v.fSize, static_cast<uint8_t*>(aOut)));
}

OctetString MIME64ToStr(const TBytes& aText) { return DecodeToOS(aText.data(), aText.size()); }
OctetString MIME64ToStr(const AnsiString& aText) {
  return DecodeToOS(reinterpret_cast<const uint8_t*>(aText.data()), aText.size());
}
OctetString MIME64ToStr(const UnicodeString& aText) {
  tView v = View(aText);
  return DecodeToOS(v.fData, v.fSize);
}

int32_t StrLengthFromMIME64(const TBytes& aText) { return static_cast<int32_t>(DecodedLength(CountAlphabet(aText.data(), aText.size()))); }
int32_t StrLengthFromMIME64(const AnsiString& aText) {
  return static_cast<int32_t>(DecodedLength(CountAlphabet(reinterpret_cast<const uint8_t*>(aText.data()), aText.size())));
}
int32_t StrLengthFromMIME64(const UnicodeString& aText) {
  tView v = View(aText);
  return static_cast<int32_t>(DecodedLength(CountAlphabet(v.fData, v.fSize)));
}

TBytes StrToMIME64(const TBytes& aBegin, const TBytes& aEnd, const OctetString& aData) { return Delimited(aBegin, aEnd, aData); }
AnsiString StrToMIME64(const AnsiString& aBegin, const AnsiString& aEnd, const OctetString& aData) {
  return Delimited(aBegin, aEnd, aData);
}
UnicodeString StrToMIME64(const UnicodeString& aBegin, const UnicodeString& aEnd, const OctetString& aData) {
  return Delimited(aBegin, aEnd, aData);
}

OctetString MIME64ToStr(const TBytes& aBegin, const TBytes& aEnd, const TBytes& aText) { return Undelimit(aBegin, aEnd, aText); }
OctetString MIME64ToStr(const AnsiString& aBegin, const AnsiString& aEnd, const AnsiString& aText) {
  return Undelimit(aBegin, aEnd, aText);
}
OctetString MIME64ToStr(const UnicodeString& aBegin, const UnicodeString& aEnd, const UnicodeString& aText) {
  return Undelimit(aBegin, aEnd, aText);
}

OctetString MIME64ToStrEx(TBytes& aBegin, TBytes& aEnd, const TBytes& aText) { return ArmoredFromMemory(aBegin, aEnd, aText); }
OctetString MIME64ToStrEx(AnsiString& aBegin, AnsiString& aEnd, const AnsiString& aText) {
  return ArmoredFromMemory(aBegin, aEnd, aText);
}
OctetString MIME64ToStrEx(UnicodeString& aBegin, UnicodeString& aEnd, const UnicodeString& aText) {
  return ArmoredFromMemory(aBegin, aEnd, aText);
}

void StreamToMIME64(const TBytes& aBegin, const TBytes& aEnd, const TBytes& aHeader, TStream& aIn, TStream& aOut,
                    int32_t aLineLength) {
  ArmorStream(aBegin, aEnd, aHeader, aIn, aOut, aLineLength);
}
void StreamToMIME64(const AnsiString& aBegin, const AnsiString& aEnd, const AnsiString& aHeader, TStream& aIn,
                    TStream& aOut, int32_t aLineLength) {
  ArmorStream(aBegin, aEnd, aHeader, aIn, aOut, aLineLength);
}
void StreamToMIME64(const UnicodeString& aBegin, const UnicodeString& aEnd, const UnicodeString& aHeader, TStream& aIn,
                    TStream& aOut, int32_t aLineLength) {
  ArmorStream(aBegin, aEnd, aHeader, aIn, aOut, aLineLength);
}

bool MIME64ToStreamEx(TStream& aIn, TStream& aOut, TBytes& aBegin, TBytes& aEnd, TBytes& aHeader) {
  return UnarmorStream(aIn, aOut, aBegin, aEnd, aHeader);
}
bool MIME64ToStreamEx(TStream& aIn, TStream& aOut, AnsiString& aBegin, AnsiString& aEnd, AnsiString& aHeader) {
  return UnarmorStream(aIn, aOut, aBegin, aEnd, aHeader);
}
bool MIME64ToStreamEx(TStream& aIn, TStream& aOut, UnicodeString& aBegin, UnicodeString& aEnd, UnicodeString& aHeader) {
  return UnarmorStream(aIn, aOut, aBegin, aEnd, aHeader);
}

// The tables are constant, built at compile time: nothing to create or release.
void vqBase64_Initialize() {}
void vqBase64_Finalize() {}

}  // namespace vq
