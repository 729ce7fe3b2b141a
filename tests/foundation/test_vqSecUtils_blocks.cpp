// Block helpers against byte-wise references over unaligned offsets and odd lengths, the
// counter increment, DES parity, and the hexadecimal buffer routines.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "vqSecUtils.Blocks.h"

using namespace vq;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Random(size_t n, std::mt19937& rng) {
  Bytes b(n);
  for (auto& v : b) v = static_cast<uint8_t>(rng());
  return b;
}

// Little-endian multi-word addition, byte by byte: the reference for AddBlock64/128.
void AddRef(uint8_t* d, const uint8_t* s, size_t n) {
  unsigned carry = 0;
  for (size_t i = 0; i < n; ++i) {
    // The largest sum is 255 + 255 + 1 = 511, so the carry is 0 or 1. The carry out of the last
    // byte is dropped, as the block additions must also do.
    unsigned v = d[i] + s[i] + carry;
    d[i] = static_cast<uint8_t>(v);
    carry = v >> 8;
  }
}

Bytes Hex(const char* s) {
  Bytes r;
  // Stops at the terminator, and an odd last digit is ignored. The expected values in the tables
  // are therefore written in whole pairs.
  for (; s[0] && s[1]; s += 2) r.push_back(static_cast<uint8_t>(std::stoul(std::string(s, 2), nullptr, 16)));
  return r;
}

// Buffers live at every offset 0..7 inside a larger array, with guard bytes around them.
class BlockHelpers : public ::testing::Test {
 protected:
  // The test framework builds a new fixture for each test, so every test starts from the same seed
  // whatever ran before it.
  std::mt19937 rng{20240611};
};

}  // namespace

TEST_F(BlockHelpers, XORBytesMatchesByteWiseAtEveryOffsetAndLength) {
  SCOPED_TRACE("seed 20240611");
  for (int len = 0; len <= 70; ++len)
    for (int off = 0; off < 8; ++off) {
      // The 16 spare bytes leave room for the largest offset used, 8, and some guard bytes after
      // the data. Whole arrays are compared below, so a write outside the range fails as well.
      Bytes dst = Random(len + 16, rng), a = Random(len + 16, rng), b = Random(len + 16, rng);
      Bytes want = dst;
      // The source offset runs against the destination offset, 7 with 0, 6 with 1 and so on. Their
      // sum is odd, so the two never share an alignment within eight bytes.
      for (int i = 0; i < len; ++i) want[off + i] ^= a[7 - off + i];
      Bytes got = dst;
      XORBytes(got.data() + off, a.data() + 7 - off, len);
      ASSERT_EQ(got, want) << "two-operand len " << len << " off " << off;

      want = dst;
      for (int i = 0; i < len; ++i) want[off + i] = a[off + 1 + i] ^ b[3 + i];
      got = dst;
      XORBytes(got.data() + off, a.data() + off + 1, b.data() + 3, len);
      ASSERT_EQ(got, want) << "three-operand len " << len << " off " << off;
    }
  // In place: the destination as one of the operands.
  Bytes x = Random(37, rng), y = Random(37, rng), want(37);
  for (int i = 0; i < 37; ++i) want[i] = x[i] ^ y[i];
  XORBytes(x.data(), x.data(), y.data(), 37);
  EXPECT_EQ(x, want);
  // Any value XORed with itself is zero, so passing one buffer as both operands must clear it.
  XORBytes(x.data(), x.data(), 37);
  EXPECT_EQ(x, Bytes(37, 0));
}

TEST_F(BlockHelpers, XORBytesCountOfSevenChangesSevenBytes) {
  Bytes d(12, 0), s(12, 0xFF);
  XORBytes(d.data() + 1, s.data(), 7);
  // Starting at offset 1, bytes 1 to 7 change. Byte 0 and the four after the range show that a
  // count just under eight is not rounded up to a whole word.
  EXPECT_EQ(d, Bytes({0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
  XORBytes(d.data(), s.data(), 0);
  XORBytes(d.data(), s.data(), -4);  // nothing for a non-positive count
  EXPECT_EQ(d[0], 0);
}

TEST_F(BlockHelpers, XORBytesOnArrays) {
  TBytes d{1, 2, 3, 4}, s{0xFF, 0x0F};
  TBytes alias = d.Share();
  XORBytes(d, s);
  // The alias shares the storage of d, so seeing the result through it proves that the change was
  // made in place. The two source bytes set the length: 1 xor 0xFF is 0xFE, 2 xor 0x0F is 0x0D,
  // and the rest stays.
  EXPECT_EQ(alias, (TBytes{0xFE, 0x0D, 3, 4}));
  TBytes empty;
  XORBytes(d, empty);
  TBytes shortDst{1};
  // A destination shorter than the source is refused before any byte is changed, as the next check
  // confirms.
  EXPECT_THROW(XORBytes(shortDst, s), ERangeError);
  EXPECT_EQ(shortDst, TBytes{1});
}

TEST_F(BlockHelpers, FixedBlocksMatchReferences) {
  struct { size_t n; void (*xorFn)(void*, const void*) noexcept; void (*addFn)(void*, const void*) noexcept; } kinds[] = {
      {8, XORBlock64, AddBlock64}, {16, XORBlock128, AddBlock128}, {32, XORBlock256, nullptr}};
  for (auto& k : kinds)
    for (int off = 0; off < 8; ++off)
      for (int round = 0; round < 50; ++round) {
        Bytes d = Random(k.n + 16, rng), s = Random(k.n + 16, rng);
        if (round == 0) std::fill(d.begin(), d.end(), 0xFF);  // full carry chain
        // The addition below reads its source from off + 3, so this 1 is its lowest byte, and
        // adding it to all 0xFF carries through the whole block.
        if (round == 0) std::fill(s.begin(), s.end(), 0x00), s[off + 3] = 1;
        Bytes want = d;
        for (size_t i = 0; i < k.n; ++i) want[off + i] ^= s[5 + i];
        Bytes got = d;
        k.xorFn(got.data() + off, s.data() + 5);
        ASSERT_EQ(got, want) << k.n << " xor off " << off;
        // The 32-byte kind has no addition routine, so it ends after the XOR check.
        if (!k.addFn) continue;
        want = d;
        AddRef(want.data() + off, s.data() + 3 + off, k.n);
        got = d;
        k.addFn(got.data() + off, s.data() + 3 + off);
        ASSERT_EQ(got, want) << k.n << " add off " << off << " round " << round;
      }
}

TEST_F(BlockHelpers, AddBlockDropsTopCarry) {
  Bytes d(16, 0xFF), one(16, 0);
  one[0] = 1;
  AddBlock128(d.data(), one.data());
  EXPECT_EQ(d, Bytes(16, 0));
  Bytes e(8, 0xFF);
  // Uses the first 8 bytes of the 16-byte operand, which still hold the 1.
  AddBlock64(e.data(), one.data());
  EXPECT_EQ(e, Bytes(8, 0));
  Bytes f = Hex("FFFFFFFF00000000");  // word 0 overflows into word 1
  AddBlock64(f.data(), one.data());
  EXPECT_EQ(f, Hex("0000000001000000"));
}

TEST_F(BlockHelpers, IncBlockByIntCarries) {
  // The block is a big-endian number here, unlike in the AddBlock routines: the increment goes
  // into the last 32-bit word and the carry moves towards the front. In the fourth row 0xFFFFFFFF
  // + 0xFFFFFFFF leaves 0xFFFFFFFE and carries 1 into the word before. A carry out of the first
  // word is lost, as the first row shows.
  struct { const char *in; int words; uint32_t inc; const char* out; } cases[] = {
      {"FFFFFFFFFFFFFFFF", 2, 1, "0000000000000000"},
      {"00000001000000FF", 2, 1, "0000000100000100"},
      {"00000000FFFFFFFF", 2, 1, "0000000100000000"},
      {"000000000000000000000000FFFFFFFF", 4, 0xFFFFFFFF, "000000000000000000000001FFFFFFFE"},
      {"00FFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", 4, 2, "01000000000000000000000000000001"},
      {"12345678", 1, 0x10, "12345688"},
      {"FFFFFFFF", 1, 0x80000000, "7FFFFFFF"},
      {"0102030405060708", 2, 0, "0102030405060708"}};
  for (auto& c : cases) {
    Bytes src = Hex(c.in), want = Hex(c.out);
    // To a separate, unaligned buffer, and in place.
    Bytes dst(src.size() + 3, 0xEE);
    IncBlockByInt(dst.data() + 3, src.data(), c.words, c.inc);
    EXPECT_EQ(Bytes(dst.begin() + 3, dst.end()), want) << c.in;
    // The buffer starts at offset 3, so this byte in front of it must survive.
    EXPECT_EQ(dst[0], 0xEE);
    IncBlockByInt(src.data(), src.data(), c.words, c.inc);
    EXPECT_EQ(src, want) << c.in << " in place";
  }
}

TEST_F(BlockHelpers, DESKeyParity) {
  // The lowest bit is set or cleared so that the byte has an odd number of ones. 0x03 has a single
  // one in its upper seven bits, which is already odd, so its lowest bit is cleared and 0x02
  // results.
  struct { uint8_t in, out; } cases[] = {{0x00, 0x01}, {0x03, 0x02}, {0x01, 0x01}, {0xFE, 0xFE}, {0xFF, 0xFE}, {0x80, 0x80}};
  for (auto& c : cases) {
    uint8_t b = c.in;
    DESKeyParity(&b, 1);
    EXPECT_EQ(b, c.out) << int(c.in);
  }
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  DESKeyParity(all.data(), 256);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(__builtin_popcount(all[i]) & 1, 1) << i;
    // The upper seven bits carry the key and must come through unchanged.
    EXPECT_EQ(all[i] & 0xFE, i & 0xFE) << i;
  }
  DESKeyParity(all.data(), 0);
}

TEST(HexBuffers, BinToHex) {
  uint8_t b[] = {0x00, 0xAB, 0x5F};
  EXPECT_EQ(BinToHex(b, 2), u"00AB");
  EXPECT_EQ(BinToHex(b, 3), u"00AB5F");
  EXPECT_EQ(BinToHex(b, 0), u"");
  // A negative count is treated like zero and gives an empty string.
  EXPECT_EQ(BinToHex(b, -1), u"");
}

TEST(HexBuffers, HexToBinTextForm) {
  // The capacity must be at least half the text length, spaces included: " 0a 1B" has six
  // characters and needs 3, although it yields two bytes.
  struct { const char16_t* text; int32_t cap; const char* bytes; } ok[] = {
      {u" 0a 1B", 3, "0A1B"},
      {u"0a1B", 2, "0A1B"},
      {u"", 0, ""},
      {u"abc", 1, "AB"},     // a lone last character is not converted
      {u"0a 1", 2, "0A"},    // nor one that follows a space at the end
      {u"0a  ", 2, "0A"},    // trailing spaces: stop at the end
      {u"   ", 1, ""},
      {u"Ff00", 2, "FF00"}};
  for (auto& c : ok) {
    uint8_t buf[8];
    std::memset(buf, 0xCC, sizeof buf);
    // The length is both input and output: the capacity goes in and the number of bytes stored
    // comes back. It has to be set again before every call.
    int32_t len = c.cap;
    HexToBin(UnicodeString(c.text), buf, len);
    Bytes want = Hex(c.bytes);
    EXPECT_EQ(Bytes(buf, buf + len), want) << ToUtf8(c.text);
    for (int32_t i = len; i < c.cap; ++i) EXPECT_EQ(buf[i], 0) << "capacity is zero-filled";
    EXPECT_EQ(buf[c.cap], 0xCC) << "nothing beyond the capacity";

    // The 8-bit form follows the same walk.
    std::string narrow = ToUtf8(c.text);
    len = c.cap;
    HexToBin(TBytes(narrow.data(), narrow.size()), buf, len);
    EXPECT_EQ(Bytes(buf, buf + len), want) << narrow;
  }

  uint8_t buf[4];
  int32_t len = 2;
  try {
    HexToBin(UnicodeString(u" 0a 1B"), buf, len);  // the check counts the spaces too
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.ClassName(), "Exception");
    EXPECT_EQ(e.Message(), "Procedure HexToBin: Buffer is too small.");
  }
  len = 2;
  std::string t = " 0a 1B";
  EXPECT_THROW(HexToBin(TBytes(t.data(), t.size()), buf, len), Exception);

  len = 4;
  EXPECT_THROW(HexToBin(UnicodeString(u"0g"), buf, len), EConvertError);
  len = 4;
  // A space is allowed between pairs but not inside one, so "0 a" is rejected as a bad digit would
  // be.
  EXPECT_THROW(HexToBin(UnicodeString(u"0 a1"), buf, len), EConvertError);
  len = 4;
  try {
    std::string bad = "0aZZ";
    // The 8-bit form reports a bad digit with the plain Exception class, where the text form above
    // raises EConvertError. The more specific handler stands first so that it can tell the two
    // apart.
    HexToBin(TBytes(bad.data(), bad.size()), buf, len);
    FAIL() << "no exception";
  } catch (const EConvertError&) {
    FAIL() << "wrong class";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Illegal token in hexadecimal integer expression");
    EXPECT_EQ(len, 1);  // the pair before the bad one was stored
  }
}

TEST(HexBuffers, HexToBinNeverReadsPastTheText) {
  // A TBytes text fills its allocation exactly, so a read past it trips AddressSanitizer;
  // the text form's table above shows the same walk by its results.
  struct { const char* text; int32_t bytes; } cases[] = {
      {"0a 1", 1}, {"0a ", 1}, {"0a  ", 1}, {"1", 0}, {" ", 0}, {"0a 1B 2", 2}};
  for (auto& c : cases) {
    TBytes text(c.text, std::strlen(c.text));
    uint8_t buf[8];
    // Eight bytes are enough for every row, so the capacity check never ends the walk early.
    int32_t len = 8;
    HexToBin(text, buf, len);
    EXPECT_EQ(len, c.bytes) << c.text;
  }
}

TEST(HexBuffers, TrimHex) {
  // Each run of digits ended by a space has its byte order reversed, while the runs keep their own
  // order: "0102 0A0B " gives 0201 and then 0B0A. Pairs are taken from the right, so "ABC " gives
  // BC and then A padded to 0A. Extra spaces add nothing.
  struct { const char16_t *in, *out; } cases[] = {
      {u"01020304 ", u"04030201"},
      {u"ABC ", u"BC0A"},
      {u"01020304", u""},          // text after the last space is dropped
      {u"0102 0A0B tail", u"02010B0A"},
      {u"  A  ", u"0A"},
      {u"", u""},
      {u"1 ", u"01"}};
  for (auto& c : cases) EXPECT_EQ(TrimHex(c.in), c.out) << ToUtf8(c.in);

  TStringList lines;
  lines.Add(u"0102 ");
  lines.Add(u"ABC ");
  lines.Add(u"FF");
  // "FF" has no space after it and so adds nothing, by the same rule as in the table.
  EXPECT_EQ(GetTrimmedHex(lines), u"0201BC0A");
  TStringList none;
  EXPECT_EQ(GetTrimmedHex(none), u"");
}
