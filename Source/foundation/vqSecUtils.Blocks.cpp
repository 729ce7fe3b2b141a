/*
 * Converts between raw bytes and hexadecimal text, sets DES key parity and XORs byte arrays with a
 * length check. Both HexToBin forms run through one template walk and differ in the character type
 * and in the exception their pair converter throws. TrimHex works on text alone and reverses the
 * byte order within groups of digits.
 */
#include "vqSecUtils.Blocks.h"

#include "vqDERUtils.h"

namespace vq {

namespace {

const char* const S_ERR_BUF_TOO_SMALL = "Procedure HexToBin: Buffer is too small.";
const char* const S_ERR_ILLEGAL_HEX_TOKEN = "Illegal token in hexadecimal integer expression";

template <class Char>
int HexValue(Char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // The callers test for -1 before combining two digits, since shifting it would yield a wrong
  // byte.
  return -1;
}

// Common walk of both HexToBin forms: skip spaces before each pair, stop when fewer than
// two characters remain (never reading past the end), convert the pair with aPair.
template <class Char, class PairFn>
void HexToBinWalk(const Char* aText, size_t aLength, void* aBuf, int32_t& aLen, PairFn aPair) {
  // Pairs can never outnumber aLength / 2, so this one check bounds all writes below: "AB CD" has
  // length 5 and needs a capacity of 2. A negative aLen always fails it.
  if (static_cast<int64_t>(aLen) < static_cast<int64_t>(aLength / 2)) throw Exception(S_ERR_BUF_TOO_SMALL);
  auto* out = static_cast<uint8_t*>(aBuf);
  // Clears the full capacity while aLen still holds it; from the next line on aLen counts the
  // bytes written.
  if (aLen > 0) std::memset(out, 0, static_cast<size_t>(aLen));
  aLen = 0;
  size_t i = 0;
  while (i + 1 < aLength) {
    while (i + 1 < aLength && aText[i] == ' ') ++i;
    if (i + 1 >= aLength) break;  // a lone last character: not converted
    out[aLen++] = aPair(aText[i], aText[i + 1]);
    i += 2;
  }
}

}  // namespace

void XORBytes(TBytes& aDst, const TBytes& aSrc) {
  // Checked before the first write, so aDst is unchanged when this throws; bytes of a longer aDst
  // past the source's length stay as they are.
  if (aDst.size() < aSrc.size()) throw ERangeError();
  XORBytes(aDst.data(), aSrc.data(), aSrc.Length());
}

void DESKeyParity(void* aKey, int32_t aLen) noexcept {
  auto* p = static_cast<uint8_t*>(aKey);
  for (int32_t i = 0; i < aLen; ++i) {
    // Parity of the top seven bits decides the low bit; no branch on the key.
    uint32_t high = p[i] & 0xFEu;
    // 0x00 has even parity and becomes 0x01; 0x03 gives high = 0x02, already odd, and becomes
    // 0x02.
    p[i] = static_cast<uint8_t>(high | (__builtin_parity(high) ^ 1u));
  }
}

UnicodeString BinToHex(const void* aBuf, int32_t aLen) {
  if (aLen <= 0) return UnicodeString();
  auto* p = static_cast<const uint8_t*>(aBuf);
  UnicodeString r(2 * static_cast<size_t>(aLen), u'0');
  for (size_t i = 0; i < static_cast<size_t>(aLen); ++i) {
    r[2 * i] = HexDigitsW[p[i] >> 4];
    r[2 * i + 1] = HexDigitsW[p[i] & 15];
  }
  return r;
}

void HexToBin(const UnicodeString& aHex, void* aBuf, int32_t& aLen) {
  HexToBinWalk(aHex.data(), aHex.size(), aBuf, aLen, [](char16_t a, char16_t b) {
    int hi = HexValue(a), lo = HexValue(b);
    // Spaces are skipped only before a pair, so one inside it, as in "A B", ends up here as an
    // invalid digit.
    if (hi < 0 || lo < 0) {
      char16_t text[] = {u'$', a, b};
      throw EConvertError(Format("'%s' is not a valid integer value", std::u16string(text, 3)));
    }
    return static_cast<uint8_t>(hi << 4 | lo);
  });
}

void HexToBin(const TBytes& aHex, void* aBuf, int32_t& aLen) {
  HexToBinWalk(aHex.data(), aHex.size(), aBuf, aLen, [](uint8_t a, uint8_t b) {
    int hi = HexValue(a), lo = HexValue(b);
    if (hi < 0 || lo < 0) throw Exception(S_ERR_ILLEGAL_HEX_TOKEN);
    return static_cast<uint8_t>(hi << 4 | lo);
  });
}

UnicodeString TrimHex(const UnicodeString& aText) {
  UnicodeString result, group;
  for (char16_t c : aText) {
    if (c != u' ') {
      group.push_back(c);
      continue;
    }
    // Takes digit pairs from the end: "1234 " gives "3412", and "ABC " gives "BC", then "0A" from
    // the single digit left.
    while (group.size() > 1) {
      result.append(group, group.size() - 2, 2);
      group.resize(group.size() - 2);
    }
    if (group.size() == 1) {
      result.push_back(u'0');
      result.push_back(group[0]);
      group.clear();
    }
  }
  return result;
}

UnicodeString GetTrimmedHex(const TStrings& aLines) {
  UnicodeString r;
  // Groups do not carry over between lines, so each line needs a space after its last group.
  for (int32_t i = 0; i < aLines.Count(); ++i) r += TrimHex(aLines.Get(i));
  return r;
}

}  // namespace vq
