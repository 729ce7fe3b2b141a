#include "vqBase64.h"

#include <array>

namespace vq {

namespace {

constexpr char kAlphabet[66] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
constexpr uint8_t kPad = '=';
constexpr uint8_t kInvalid = 0xFF;

constexpr std::array<uint8_t, 256> MakeDecodeTable() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
  return t;
}
constexpr std::array<uint8_t, 256> kDecode = MakeDecodeTable();

// Two characters per 12 bits, so a group of three bytes takes two lookups.
constexpr std::array<uint16_t, 4096> MakePairTable() {
  std::array<uint16_t, 4096> t{};
  for (int i = 0; i < 4096; ++i)
    t[i] = static_cast<uint16_t>(static_cast<uint8_t>(kAlphabet[i >> 6]) | static_cast<uint8_t>(kAlphabet[i & 63]) << 8);
  return t;
}
constexpr std::array<uint16_t, 4096> kPairs = MakePairTable();

inline bool IsAlphabet(uint8_t c) noexcept { return kDecode[c] != kInvalid; }

inline void PutGroup(uint32_t v, uint8_t* o) noexcept {
  uint16_t a = kPairs[v >> 12], b = kPairs[v & 0xFFF];
  std::memcpy(o, &a, 2);
  std::memcpy(o + 2, &b, 2);
}

size_t EncodedLength(size_t n) noexcept { return (n + 2) / 3 * 4; }

// Complete groups only: a group that does not fit aRoom is not started.
size_t Encode(const uint8_t* p, size_t n, uint8_t* o, size_t aRoom) noexcept {
  size_t k = 0;
  while (n >= 12 && aRoom - k >= 16) {
    for (int g = 0; g < 4; ++g) PutGroup(uint32_t(p[3 * g]) << 16 | uint32_t(p[3 * g + 1]) << 8 | p[3 * g + 2], o + k + 4 * g);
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
      while (n - i >= 8) {
        uint32_t a = kDecode[p[i]], b = kDecode[p[i + 1]], c = kDecode[p[i + 2]], d = kDecode[p[i + 3]];
        uint32_t e = kDecode[p[i + 4]], f = kDecode[p[i + 5]], g = kDecode[p[i + 6]], h = kDecode[p[i + 7]];
        if ((a | b | c | d | e | f | g | h) & 0x80) break;
        uint64_t v = uint64_t(a) << 58 | uint64_t(b) << 52 | uint64_t(c) << 46 | uint64_t(d) << 40 | uint64_t(e) << 34 |
                     uint64_t(f) << 28 | uint64_t(g) << 22 | uint64_t(h) << 16;
        v = __builtin_bswap64(v);
        std::memcpy(o + k, &v, 6);  // the 48 bits, most significant first
        i += 8;
        k += 6;
      }
      if (i >= n) break;
    }
    uint32_t v = kDecode[p[i++]];
    if (v == kInvalid) continue;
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
    fBreak.clear();
    fTooLong = false;
    uint8_t c;
    bool any = false;
    while (Get(c)) {
      any = true;
      if (c == '\n') {
        fBreak = "\n";
        return true;
      }
      if (c == '\r') {
        fBreak = "\r";
        uint8_t d;
        if (Get(d)) {
          if (d == '\n') fBreak = "\r\n";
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
  std::string fBreak;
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
      if (!header.empty()) header.append(r.fBreak.data(), r.fBreak.size());
      continue;
    }
    if (r.fLine[0] == '\t') pending = true;
    if (!pending && AllAlphabetOrPad(r.fLine, r.fLen)) break;
    header.append(r.fLine, r.fLen);
    header.append(r.fBreak.data(), r.fBreak.size());
    uint8_t last = r.fLine[r.fLen - 1];
    pending = last == ',' || last == ';' || last == '\\';
  }
  aHeader = Make<T>(header);

  // Body: full lines of the size the first one sets, then the last one.
  const size_t chars = r.fLen == 64 ? 64 : r.fLen == 72 ? 72 : 76;
  uint8_t out[60];  // a last line of up to 79 characters
  for (;;) {
    bool full = r.fLen == chars && !r.fBreak.empty() && r.fLen % 4 == 0;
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
