// Content octets of BIT STRING (text forms, named bits, unused bits), OBJECT IDENTIFIER
// (against a base-128 encoder of the test and libcrypto), the character strings (against
// Python's codecs) and the times (against Python's datetime).
#include <gtest/gtest.h>

#include <openssl/asn1.h>
#include <openssl/objects.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "vqASN1Contents.h"

using namespace vq;
using namespace vq::contents;

namespace {

// Tests the functions that turn ASN.1 content octets into values and back, without the tag and
// length octets around them. Expected results come from fixed tables, from small encoders written
// here, from libcrypto and from a Python script whose output lines are split into fields. The
// helpers convert between hex text, octets and UTF-16 units, so that most results compare as
// strings. Random cases take their seed from vqtest::TestSeed and put it in the failure trace.
std::string Hex(std::span<const uint8_t> b) {
  static const char* d = "0123456789ABCDEF";
  std::string r;
  for (uint8_t x : b) {
    r.push_back(d[x >> 4]);
    r.push_back(d[x & 15]);
  }
  return r;
}

// A lone "~" means no octets: the oracle lines are split with operator>>, which cannot deliver an
// empty field. An odd last digit is dropped.
std::vector<uint8_t> Unhex(const std::string& s) {
  std::vector<uint8_t> r;
  if (s == "~") return r;
  for (size_t i = 0; i + 1 < s.size(); i += 2) r.push_back(static_cast<uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
  return r;
}

TBytes B(const std::string& aHex) {
  const auto v = Unhex(aHex);
  return TBytes(v.data(), v.size());
}

// Takes four hex digits per UTF-16 unit, high octet first, so "D83DDE00" gives the two units D83D
// and DE00. Surrogates are not checked or paired here.
UnicodeString Units(const std::string& aHex) {
  const auto v = Unhex(aHex);
  UnicodeString r;
  for (size_t i = 0; i + 1 < v.size(); i += 2) r.push_back(static_cast<char16_t>(v[i] << 8 | v[i + 1]));
  return r;
}

std::string UnitsHex(const UnicodeString& s) {
  std::vector<uint8_t> v;
  for (char16_t c : s) {
    v.push_back(static_cast<uint8_t>(c >> 8));
    v.push_back(static_cast<uint8_t>(c));
  }
  return Hex(v);
}

// Lines of the oracle script for one seed and mode.
std::vector<std::string> Oracle(uint64_t aSeed, const char* aMode) {
  // The seed and mode go to the script as arguments, so the same pair asks for the same run.
  // VQ_CONTENTS_ORACLE must be a string literal macro holding the script's path.
  const std::string cmd = std::string("python3 ") + VQ_CONTENTS_ORACLE + " " + std::to_string(aSeed) + " " + aMode;
  FILE* f = popen(cmd.c_str(), "r");
  std::vector<std::string> lines;
  // A failed start yields no lines, and so does a script that dies at once; the callers' assertion
  // on the line count turns either into a test failure.
  if (!f) return lines;
  char buf[4096];
  std::string cur;
  while (fgets(buf, sizeof buf, f)) {
    // A line longer than the buffer arrives in several pieces, so text gathers in cur until the
    // newline comes. A last line without a newline is dropped.
    cur += buf;
    if (!cur.empty() && cur.back() == '\n') {
      cur.pop_back();
      lines.push_back(cur);
      cur.clear();
    }
  }
  pclose(f);
  return lines;
}

// A BIT STRING type naming bits a, b, c (ordinals 0 to 2).
tBitNames ABC() {
  tBitNames n;
  // Unknown names must map to -1, because ordinal 0 is a real bit. High is 3, one above the last
  // named ordinal.
  n.Value = [](const UnicodeString& s) -> int32_t { return s == u"a" ? 0 : s == u"b" ? 1 : s == u"c" ? 2 : -1; };
  n.Name = [](int32_t i) -> UnicodeString { return i == 0 ? u"a" : i == 1 ? u"b" : i == 2 ? u"c" : u""; };
  n.High = 3;
  return n;
}

TBytes Decoded(const UnicodeString& aText, tBitStringTextFormat aFmt = bstfAuto, const tBitNames* aNames = nullptr) {
  TBytes r;
  // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
  // After a fault the caller still gets whatever r holds.
  EXPECT_EQ(Decode(aText, aFmt, aNames, r), tBitStringFault::None) << ToUtf8(aText);
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// BIT STRING

TEST(BitStringContents, TextForms) {
  // Stored content starts with the count of unused bits in the last octet. '1010'B has four bits,
  // so four are unused and the bits sit at the top: 04 A0. 'A5 3'H has three digits or twelve
  // bits, giving 04 A5 30.
  const struct {
    const char16_t* Text;
    const char* Stored;
  } cases[] = {
      {u"'1010'B", "04A0"},
      {u"'10101010'b", "00AA"},
      {u"''B", "00"},
      {u"'101 0\t1\r\n1'B", "02AC"},  // white space between the bits
      {u"'A53C'H", "00A53C"},
      {u"'a53c'h", "00A53C"},
      {u"'A'H", "04A0"},             // four bits per digit
      {u"'A5 3'H", "04A530"},
      {u"''H", "00"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(Decoded(c.Text)), c.Stored) << ToUtf8(c.Text);

  // The suffix letter and both quotes are needed before the digits are looked at, so a missing
  // quote reports the format, while a wrong digit between good quotes reports the character.
  const struct {
    const char16_t* Text;
    tBitStringFault Fault;
  } bad[] = {
      {u"'10'X", tBitStringFault::UnknownFormat},
      {u"''", tBitStringFault::UnknownFormat},
      {u"'1", tBitStringFault::UnknownFormat},
      {u"'10B", tBitStringFault::UnknownFormat},
      {u"'102'B", tBitStringFault::IllegalBinaryCharacter},
      {u"'1,0'B", tBitStringFault::IllegalBinaryCharacter},
  };
  for (const auto& c : bad) {
    TBytes r;
    EXPECT_EQ(Decode(c.Text, bstfAuto, nullptr, r), c.Fault) << ToUtf8(c.Text);
  }
  EXPECT_STREQ(BitStringFaultMessage(tBitStringFault::UnknownFormat), "Unknown bit string format");
  EXPECT_STREQ(BitStringFaultMessage(tBitStringFault::IllegalBinaryCharacter), "Illegal character in binary string");
  EXPECT_STREQ(BitStringFaultMessage(tBitStringFault::Contents), "Could not interpret contents");

  // Unquoted text by the type's default form; with bstfAuto nothing, which then fails.
  EXPECT_EQ(Hex(Decoded(u"1010", bstfBinary)), "04A0");
  EXPECT_EQ(Hex(Decoded(u"A53C", bstfHexadecimal)), "00A53C");
  // Decode reports no fault here but leaves the content empty. Even a bit string of no bits needs
  // its unused-bits octet, so CheckBitString refuses it.
  EXPECT_TRUE(Decoded(u"1010", bstfAuto).empty());
  EXPECT_FALSE(CheckBitString(Decoded(u"1010", bstfAuto), {}));
}

TEST(BitStringContents, TextOutput) {
  EXPECT_EQ(BitStringAsASN1Value(B("00A53C"), bstfHexadecimal, nullptr), u"'A53C'h");
  EXPECT_EQ(BitStringAsASN1Value(B("00A53C"), bstfAuto, nullptr), u"'1010010100111100'b");  // three octets
  EXPECT_EQ(BitStringAsASN1Value(B("0001020304"), bstfAuto, nullptr), u"'01020304'h");     // five
  EXPECT_EQ(BitStringAsASN1Value(B("04A0"), bstfBinary, nullptr), u"'1010'b");
  EXPECT_EQ(BitStringAsASN1Value(B("00"), bstfBinary, nullptr), u"''b");
  EXPECT_EQ(BitStringAsString(B("00A53C"), bstfHexadecimal, nullptr), u"A53C");
  EXPECT_EQ(BitStringAsString(B("04A0"), bstfAuto, nullptr), u"1010");
  EXPECT_EQ(BitStringAsString(B(""), bstfHexadecimal, nullptr), u"");
  EXPECT_EQ(EncodeBinary(B("00")), u"");
  // Seven of the eight bits are unused, which leaves one binary digit.
  EXPECT_EQ(EncodeBinary(B("07FF")), u"1");
  const tBitNames abc = ABC();
  EXPECT_EQ(BitStringAsASN1Value(B("05A0"), bstfValueSet, &abc), u"{a,c}");
  EXPECT_EQ(BitStringAsString(B("05A0"), bstfValueSet, &abc), u"a,c");
}

TEST(BitStringContents, NamedBits) {
  const tBitNames abc = ABC();
  // The content ends at the highest named bit. For a and c that is bit 2, so three bits 101 are
  // kept and five are unused: 05 A0.
  EXPECT_EQ(Hex(Decoded(u"{a,c}", bstfValueSet, &abc)), "05A0");
  EXPECT_EQ(Hex(Decoded(u"{c}", bstfValueSet, &abc)), "0520");
  EXPECT_EQ(Hex(Decoded(u"{}", bstfValueSet, &abc)), "00");
  EXPECT_EQ(Hex(Decoded(u"a,b", bstfValueSet, &abc)), "06C0");  // unquoted, by the default form
  // Pieces are taken as they stand: " c" is no member.
  EXPECT_EQ(Hex(Decoded(u"{a, c}", bstfValueSet, &abc)), "0780");
  // A name that Value does not know is skipped without a fault, so the result is that of {b}
  // alone: two bits 01, six unused.
  EXPECT_EQ(Hex(Decoded(u"{x,b}", bstfValueSet, &abc)), "0640");
  EXPECT_EQ(EncodeValueSet(B("05A0"), abc), u"a,c");
  // Unused bits of the last octet are not names.
  EXPECT_EQ(EncodeValueSet(B("06E0"), abc), u"a,b");

  // Sets: element n in bit n mod 8 of byte n div 8.
  const uint8_t ac = 0x05;
  // A set counts elements from the low bit, a BIT STRING from the high bit, so the bits of a byte
  // are mirrored: 0x05 becomes 0xA0.
  EXPECT_EQ(Hex(BitStringFromSet(&ac, 1)), "05A0");
  const uint8_t none[2] = {0, 0};
  EXPECT_EQ(Hex(BitStringFromSet(none, 2)), "00");
  EXPECT_EQ(Hex(BitStringFromSet(&ac, 0)), "00");
  const uint8_t wide[3] = {0x01, 0x80, 0x00};  // elements 0 and 15
  // Element 15 is the high bit of the second byte and becomes the low bit of the second octet, so
  // no bits are unused. The empty third byte leaves no trace.
  EXPECT_EQ(Hex(BitStringFromSet(wide, 3)), "008001");
  // The 0xEE filler shows which bytes a call writes: a success must also zero the bytes beyond the
  // content, and a refusal must leave the buffer alone.
  uint8_t out[2] = {0xEE, 0xEE};
  EXPECT_TRUE(BitStringToSet(B("05A0"), out, 1));
  EXPECT_EQ(out[0], 0x05);
  EXPECT_TRUE(BitStringToSet(B("05A7"), out, 2));  // bits in the unused part are cleared
  EXPECT_EQ(out[0], 0x05);
  EXPECT_EQ(out[1], 0x00);
  out[0] = 0xEE;
  // Sixteen bits do not fit a set of one byte, so the call fails.
  EXPECT_FALSE(BitStringToSet(B("008001"), out, 1));
  EXPECT_EQ(out[0], 0xEE);  // untouched

  // Random sets of up to 40 elements go through the named bits and back.
  const uint64_t seed = vqtest::TestSeed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  for (int i = 0; i < 500; ++i) {
    uint8_t set[5] = {}, back[5] = {};
    const int32_t size = static_cast<int32_t>(rng() % 5) + 1;
    // Combining two random values with "and" leaves about a quarter of the bits set, which makes
    // empty bytes at the end of a set, and so shortened contents, more frequent.
    for (int32_t k = 0; k < size; ++k) set[k] = static_cast<uint8_t>(rng() & rng());
    const TBytes bits = BitStringFromSet(set, size);
    ASSERT_TRUE(CheckBitString(bits, {}));
    ASSERT_TRUE(BitStringToSet(bits, back, size));
    for (int32_t k = 0; k < size; ++k) ASSERT_EQ(set[k], back[k]) << Hex(bits);
    // The last bit octet ends in a set bit.
    if (bits.size() > 1) {
      // The count of unused bits is also the position of the lowest used bit. With 05 A0 the mask
      // is 0x20, and A0 has that bit set, so no trailing zero bit was kept.
      EXPECT_NE(bits[bits.size() - 1] & (1u << bits[0]), 0u) << Hex(bits);
    }
  }
}

TEST(BitStringContents, ChecksAndUnusedBits) {
  const tLengthRange none;
  EXPECT_FALSE(CheckBitString(B(""), none));
  // The count of unused bits ranges from 0 to 7; eight would be a whole octet.
  EXPECT_FALSE(CheckBitString(B("08FF"), none));
  EXPECT_TRUE(CheckBitString(B("00"), none));
  EXPECT_TRUE(CheckBitString(B("0780"), none));
  // Unused bits without an octet to hold them.
  for (const char* h : {"01", "04", "07"}) EXPECT_FALSE(CheckBitString(B(h), none)) << h;
  // The range counts bits, not octets: 05 A0 has 8 - 5 = 3 bits and fits 1 to 3, while a lone 00
  // has none and falls below the minimum.
  const tLengthRange threeBits{true, 1, 3};
  EXPECT_TRUE(CheckBitString(B("05A0"), threeBits));
  EXPECT_FALSE(CheckBitString(B("04A0"), threeBits));  // four bits
  EXPECT_FALSE(CheckBitString(B("00"), threeBits));

  TBytes oct;
  EXPECT_EQ(BitStringOctets(B("00A5"), oct), tBitStringFault::None);
  EXPECT_EQ(Hex(oct), "A5");
  // The count alone decides. The one unused bit of A4 is zero, yet the content is still refused,
  // because seven bits are not a whole octet.
  EXPECT_EQ(BitStringOctets(B("01A4"), oct), tBitStringFault::NonZeroUnusedBits);
  EXPECT_EQ(BitStringOctets(B(""), oct), tBitStringFault::None);
  EXPECT_TRUE(oct.empty());
  EXPECT_STREQ(BitStringFaultMessage(tBitStringFault::NonZeroUnusedBits),
               "Cannot convert BIT STRING with non-zero unused trailing bits to OCTET STRING");

  // Written with the unused bits cleared.
  EXPECT_EQ(Hex(WriteBitString(B("04AF"))), "04A0");
  // Nine bits are used, so the last octet keeps its top bit and FF becomes 80.
  EXPECT_EQ(Hex(WriteBitString(B("07FFFF"))), "07FF80");
  EXPECT_EQ(Hex(WriteBitString(B("00AF"))), "00AF");
  EXPECT_EQ(Hex(WriteBitString(B("00"))), "00");
  EXPECT_EQ(Hex(BitStringFromBits(3, B("E0"))), "03E0");
  // The count 3 is replaced by 0 when there are no octets, since unused bits need an octet to lie
  // in.
  EXPECT_EQ(Hex(BitStringFromBits(3, B(""))), "00");
}

TEST(BitStringContents, ReverseTableAndRoundTrips) {
  const auto& t = GetBitReverseTable();
  for (unsigned i = 0; i < 256; ++i) {
    unsigned r = 0;
    // Takes the bits of i from the lowest up and shifts each into r from the right, so the first
    // one taken ends highest: 0x05 gives 0xA0.
    for (unsigned b = 0; b < 8; ++b) r = r << 1 | ((i >> b) & 1);
    ASSERT_EQ(t[i], r) << i;
  }
  const uint64_t seed = vqtest::TestSeed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  for (int i = 0; i < 500; ++i) {
    const size_t n = rng() % 9;
    std::vector<uint8_t> v(n + 1);
    for (auto& x : v) x = static_cast<uint8_t>(rng());
    // Content without bit octets must have a count of 0, or the text forms would start from
    // something CheckBitString refuses.
    v[0] = n ? static_cast<uint8_t>(rng() % 8) : 0;
    // Random unused bits are cleared first. The text forms do not carry them, so a comparison with
    // the raw octets would fail.
    const TBytes stored = WriteBitString(TBytes(v.data(), v.size()));
    // Every text form reads back as the written content.
    ASSERT_EQ(Hex(Decoded(BitStringAsASN1Value(stored, bstfBinary, nullptr))), Hex(stored));
    // The hexadecimal form holds whole octets only.
    if (stored[0] == 0) {
      ASSERT_EQ(Hex(Decoded(BitStringAsASN1Value(stored, bstfHexadecimal, nullptr))), Hex(stored));
    }
    // The automatic form turns hexadecimal for long contents, as TextOutput shows at five stored
    // octets. Contents of up to four come out in binary, which also keeps a partial last octet.
    if (stored[0] == 0 || stored.size() <= 4) {
      ASSERT_EQ(Hex(Decoded(BitStringAsASN1Value(stored, bstfAuto, nullptr))), Hex(stored));
    }
  }
}

// ---------------------------------------------------------------------------------------
// OBJECT IDENTIFIER

namespace {

// The first subidentifier is 40 times the first arc plus the second. With 2 and 2^64 - 1 that is
// 2^64 + 79, which needs more than 64 bits.
__extension__ typedef unsigned __int128 u128;

// The test's own X.690 encoder, one arc at a time.
std::string Base128(u128 v) {
  std::vector<uint8_t> groups;
  // The loop runs at least once, so zero still gives the single octet 00.
  do {
    groups.insert(groups.begin(), static_cast<uint8_t>(v & 0x7F));
    v >>= 7;
  } while (v);
  // The high bit marks that more groups follow, so the last group stays without it. 840 is 6 * 128
  // + 72, giving the groups 06 48 and the octets 86 48.
  for (size_t i = 0; i + 1 < groups.size(); ++i) groups[i] |= 0x80;
  return Hex(groups);
}

std::string Encode(const std::vector<uint64_t>& aArcs) {
  // Needs at least two arcs, since the first two share one subidentifier: 1.2 gives 42, or 2A.
  std::string r = Base128(static_cast<u128>(aArcs[0]) * 40 + aArcs[1]);
  for (size_t i = 2; i < aArcs.size(); ++i) r += Base128(aArcs[i]);
  return r;
}

std::string Dotted(const std::vector<uint64_t>& aArcs) {
  std::string r;
  for (uint64_t a : aArcs) r += (r.empty() ? "" : ".") + std::to_string(a);
  return r;
}

}  // namespace

TEST(OIDContents, RandomArcsAgainstEncoderAndLibcrypto) {
  const uint64_t seed = vqtest::TestSeed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  auto arc = [&]() -> uint64_t {
    switch (rng() % 4) {
      case 0: return rng() % 128;
      case 1: return rng() % 100000;
      // Shifting by 0 to 63 spreads the values over the bit lengths, so encodings of one to ten
      // octets turn up. The default case stays within three of the 64-bit limit.
      case 2: return rng() >> (rng() % 64);
      default: return UINT64_MAX - rng() % 3;
    }
  };
  for (int i = 0; i < 2000; ++i) {
    std::vector<uint64_t> arcs;
    arcs.push_back(rng() % 3);
    // Under roots 0 and 1 the second arc must stay below 40, or the combined value would read back
    // under another root. Root 2 has no such limit.
    arcs.push_back(arcs[0] < 2 ? rng() % 40 : arc());
    const size_t more = rng() % 6;
    for (size_t k = 0; k < more; ++k) arcs.push_back(arc());
    const std::string oid = Dotted(arcs);
    TBytes c;
    ASSERT_TRUE(WriteObjectIdentifier(oid, c)) << oid;
    ASSERT_EQ(Hex(c), Encode(arcs)) << oid;
    ObjectIdentifier back;
    ASSERT_TRUE(ReadObjectIdentifier(c, back)) << oid;
    ASSERT_EQ(back, oid);
    ASSERT_TRUE(ObjectIdentifierRoundTrips(oid));
    // libcrypto is consulted for one case in ten; the test's own encoder has checked the others by
    // this point.
    if (i % 10) continue;
    // libcrypto agrees on the octets and the text.
    unsigned char buf[256];
    const int n = a2d_ASN1_OBJECT(buf, sizeof buf, oid.c_str(), -1);
    ASSERT_EQ(Hex({buf, static_cast<size_t>(n)}), Hex(c)) << oid;
    // One length octet is enough: there are at most six subidentifiers of at most ten octets, so
    // the content stays at or below 60, well under the short-form limit of 127.
    std::vector<uint8_t> der = {0x06, static_cast<uint8_t>(c.size())};
    der.insert(der.end(), c.begin(), c.end());
    const unsigned char* p = der.data();
    ASN1_OBJECT* obj = d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(obj, nullptr) << oid;
    char text[512];
    // The last argument asks for the dotted numbers even where libcrypto knows a name for the
    // identifier.
    OBJ_obj2txt(text, sizeof text, obj, 1);
    // Freed before the assertion, which would otherwise leave the function and leak the object.
    ASN1_OBJECT_free(obj);
    ASSERT_EQ(std::string(text), oid);
  }
}

TEST(OIDContents, ExactArcsAndMalformedContents) {
  // Arcs above 32 bits stay exact (they once wrapped to 1.2.840.113549).
  const struct {
    const char* Contents;
    const char* OID;
  } good[] = {
      {"2A864886F70D", "1.2.840.113549"},
      {"2A8648908086F70D", "1.2.840.4295080845"},
      {"2A81FFFFFFFFFFFFFFFF7F", "1.2.18446744073709551615"},
      {"8280808080808080804F", "2.18446744073709551615"},  // the first subidentifier 2^64 + 79
      {"00", "0.0"},
      {"27", "0.39"},
      {"28", "1.0"},
      {"50", "2.0"},
      {"8133", "2.99"},
  };
  for (const auto& g : good) {
    ObjectIdentifier oid;
    EXPECT_TRUE(ReadObjectIdentifier(B(g.Contents), oid)) << g.Contents;
    EXPECT_EQ(oid, g.OID) << g.Contents;
    TBytes c;
    EXPECT_TRUE(WriteObjectIdentifier(g.OID, c));
    EXPECT_EQ(Hex(c), g.Contents);
  }
  const char* bad[] = {
      "",                        // empty
      "2A86",                    // unfinished: the last octet continues
      "2A864886",                // unfinished after a complete arc
      "2A80864886F70D",          // a leading 0x80 group
      "802A",                    // a leading 0x80 group in the first subidentifier
      "2A82808080808080808000",  // 1.2.2^64
      "8380808080808080808000",  // first subidentifier far above 2^64 + 79
      "82808080808080808050",    // 2.2^64
  };
  for (const char* h : bad) {
    // A refused reading must leave the caller's identifier as it was, so it starts with a marker
    // text.
    ObjectIdentifier oid = "unchanged";
    EXPECT_FALSE(ReadObjectIdentifier(B(h), oid)) << h;
    EXPECT_EQ(oid, "unchanged");
  }
}

TEST(OIDContents, Writing) {
  // Starts with an octet in it, so that the empty result proves the buffer was cleared.
  TBytes c = B("AA");
  EXPECT_TRUE(WriteObjectIdentifier("", c));
  EXPECT_TRUE(c.empty());
  // These arcs are valid numbers that cannot form an identifier, so the result is false and not an
  // exception. The last one guards the sum: 40 + 2^64 - 1 would wrap to 39 in 64 bits and pass for
  // 0.39.
  for (const char* oid : {"1", "3.1", "0.40", "1.40", "1.18446744073709551615"}) EXPECT_FALSE(WriteObjectIdentifier(oid, c)) << oid;
  EXPECT_TRUE(WriteObjectIdentifier("2.40", c));
  // Arcs that are not decimal numbers up to 2^64 - 1 are conversion errors, "-" included.
  for (const char* oid : {"1.2.-5", "-1.2", "1.2.a", "1..2", "1.2.", "1.2.18446744073709551616", "1.2.+5", " 1.2"})
    EXPECT_THROW(WriteObjectIdentifier(oid, c), EConvertError) << oid;
  // No failure is needed for the case that nothing is thrown, because the loop above already
  // expects an exception for this text.
  try {
    WriteObjectIdentifier("1.2.-5", c);
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'-5' is not a valid integer value");
  }
  // Texts that do not come back unchanged.
  EXPECT_TRUE(ObjectIdentifierRoundTrips("1.2.840"));
  // The leading zero is lost in the octets, so the text comes back as 1.2.840.
  EXPECT_FALSE(ObjectIdentifierRoundTrips("1.02.840"));
  EXPECT_FALSE(ObjectIdentifierRoundTrips(""));
  EXPECT_FALSE(ObjectIdentifierRoundTrips("1"));
}

// ---------------------------------------------------------------------------------------
// Character strings

TEST(StringContents, AgainstPythonCodecs) {
  const uint64_t seed = vqtest::TestSeed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  const auto lines = Oracle(seed, "strings");
  ASSERT_EQ(lines.size(), 400u);
  for (const std::string& line : lines) {
    std::istringstream in(line);
    std::string units, utf8, ucs4;
    in >> units >> utf8 >> ucs4;
    const UnicodeString text = Units(units);
    // The numbers are universal tags: 12 is UTF8String, 28 UniversalString and 30 BMPString.
    const auto u8 = WriteString(text, 12), u32 = WriteString(text, 28), bmp = WriteString(text, 30);
    ASSERT_TRUE(u8 && u32 && bmp);
    // The expected hex goes through Unhex and Hex to bring its letter case, and the "~" for empty
    // text, to the form of the result.
    ASSERT_EQ(Hex(*u8), Hex(Unhex(utf8))) << line;
    ASSERT_EQ(Hex(*u32), Hex(Unhex(ucs4))) << line;
    // BMPString stores the UTF-16 units high octet first, so the first field of the line is also
    // the expected content.
    ASSERT_EQ(Hex(*bmp), Hex(Unhex(units))) << line;
    for (uint32_t tag : {12u, 28u, 30u}) {
      const TBytes& enc = tag == 12 ? *u8 : tag == 28 ? *u32 : *bmp;
      const auto back = ReadString(enc, tag);
      ASSERT_TRUE(back) << tag << " " << line;
      ASSERT_EQ(UnitsHex(*back), UnitsHex(text)) << tag << " " << line;
    }
  }
}

TEST(StringContents, MalformedUtf8AgainstPython) {
  const uint64_t seed = vqtest::TestSeed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  const auto lines = Oracle(seed, "utf8");
  ASSERT_EQ(lines.size(), 3000u);
  int refused = 0;
  for (const std::string& line : lines) {
    std::istringstream in(line);
    std::string octets, units;
    in >> octets >> units;
    const auto r = ReadString(B(octets), 12);
    // A "-" marks octets that must be refused; other lines give the expected UTF-16 units.
    if (units == "-") {
      ++refused;
      ASSERT_FALSE(r) << line;
    } else {
      ASSERT_TRUE(r) << line;
      ASSERT_EQ(UnitsHex(*r), Hex(Unhex(units))) << line;
    }
  }
  // Both outcomes must occur often enough. A script that refused everything, or nothing, would
  // otherwise test half of the behaviour.
  EXPECT_GT(refused, 100);
  EXPECT_LT(refused, 2900);
}

TEST(StringContents, Table) {
  // Four-octet UTF-8 is a surrogate pair; the pair is written back as four octets.
  EXPECT_EQ(UnitsHex(*ReadString(B("F09F9880"), 12)), "D83DDE00");
  EXPECT_EQ(Hex(*WriteString(u"\U0001F600", 12)), "F09F9880");
  // The three-plus-three form of old values is still read; a lone surrogate keeps its three.
  EXPECT_EQ(UnitsHex(*ReadString(B("EDA0BDEDB880"), 12)), "D83DDE00");
  EXPECT_EQ(Hex(*WriteString(UnicodeString(1, char16_t(0xD800)), 12)), "EDA080");
  EXPECT_EQ(UnitsHex(*ReadString(B("41004200"), 12)), "0041000000420000");  // zeros stay
  // The list covers overlong forms (C0 AF for "/"), values above U+10FFFF (F4 90 80 80), a
  // continuation octet on its own, sequences cut short, and lead octets that UTF-8 never uses.
  for (const char* bad : {"C0AF", "E08080", "F08F8080", "F4908080", "80", "C2", "E282", "F5808080", "FF"})
    EXPECT_FALSE(ReadString(B(bad), 12)) << bad;
  // BMP: two octets per unit; an odd length is refused.
  EXPECT_EQ(UnitsHex(*ReadString(B("00E90100"), 30)), "00E90100");
  EXPECT_FALSE(ReadString(B("00E901"), 30));
  // UniversalString is UCS-4.
  EXPECT_EQ(UnitsHex(*ReadString(B("000000410001F600"), 28)), "0041D83DDE00");
  EXPECT_FALSE(ReadString(B("0000004100"), 28));
  // 0x110000 is the first value past the Unicode limit.
  EXPECT_FALSE(ReadString(B("00110000"), 28));
  // The 8-bit rule is Latin-1, for every other tag and outside the universal class.
  for (uint32_t tag : {19u, 20u, 22u, 26u, 27u}) {
    EXPECT_EQ(UnitsHex(*ReadString(B("41E9FF"), tag)), "004100E900FF") << tag;
    EXPECT_EQ(Hex(*WriteString(u"A\u00E9\u00FF", tag)), "41E9FF") << tag;
    EXPECT_FALSE(WriteString(u"\u0100", tag)) << tag;
  }
  // With the last argument false, 12 is no longer the UTF8String tag, so C3 A9 stays two
  // characters instead of becoming one.
  EXPECT_EQ(UnitsHex(*ReadString(B("C3A9"), 12, false)), "00C300A9");
  EXPECT_FALSE(WriteString(u"\u20AC", 12, false));
  EXPECT_EQ(Hex(*WriteString(u"", 12)), "");
}

TEST(StringContents, AlphabetsAndLengths) {
  const tLengthRange any;
  EXPECT_TRUE(TryCheckValue(u"12 34", 18, any));
  EXPECT_FALSE(TryCheckValue(u"-1", 18, any));
  // Built with an explicit length, since a literal would end at the zero and test an empty string.
  EXPECT_FALSE(TryCheckValue(UnicodeString(1, u'\0'), 18, any));
  EXPECT_TRUE(TryCheckValue(u"Ab 0'()+,-./:=?", 19, any));
  for (const char16_t* bad : {u"a*b", u"a@b", u"\u00E9"}) EXPECT_FALSE(TryCheckValue(bad, 19, any));
  EXPECT_FALSE(TryCheckValue(UnicodeString(1, u'\0'), 19, any));
  EXPECT_TRUE(TryCheckValue(UnicodeString(u"\0\x7F", 2), 22, any));
  EXPECT_FALSE(TryCheckValue(u"\u0080", 22, any));
  // Other types check the length only.
  EXPECT_TRUE(TryCheckValue(u"*@\u00E9\U0001F600", 12, any));
  EXPECT_TRUE(TryCheckValue(u"*@", 26, any));
  // Lengths count UTF-16 units: a character above U+FFFF is two.
  const tLengthRange upTo2{true, 1, 2};
  EXPECT_TRUE(TryCheckValue(u"\U0001F600", 12, upTo2));
  // One unit for the letter and two for the surrogate pair make three, above the limit of two.
  EXPECT_FALSE(TryCheckValue(u"a\U0001F600", 12, upTo2));
  EXPECT_FALSE(TryCheckValue(u"", 12, upTo2));
}

// ---------------------------------------------------------------------------------------
// Times

namespace {

SYSTEMTIME T(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
  // The day of the week stays 0 whatever the date, so values built here suit the checks and
  // writers, not comparisons through Fields with a time that was read.
  SYSTEMTIME t{};
  t.wYear = static_cast<Word>(y);
  t.wMonth = static_cast<Word>(mo);
  t.wDay = static_cast<Word>(d);
  t.wHour = static_cast<Word>(h);
  t.wMinute = static_cast<Word>(mi);
  t.wSecond = static_cast<Word>(s);
  t.wMilliseconds = static_cast<Word>(ms);
  return t;
}

// The field order must match the eight numbers of an oracle line, with milliseconds and the day of
// the week last.
std::string Fields(const SYSTEMTIME& t) {
  return std::to_string(t.wYear) + " " + std::to_string(t.wMonth) + " " + std::to_string(t.wDay) + " " +
         std::to_string(t.wHour) + " " + std::to_string(t.wMinute) + " " + std::to_string(t.wSecond) + " " +
         std::to_string(t.wMilliseconds) + " " + std::to_string(t.wDayOfWeek);
}

TBytes Text(const char* s) { return TBytes(s, std::strlen(s)); }

}  // namespace

TEST(TimeContents, AgainstPythonDatetime) {
  const uint64_t seed = vqtest::TestSeed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  const auto lines = Oracle(seed, "times");
  ASSERT_EQ(lines.size(), 1000u);
  for (const std::string& line : lines) {
    std::istringstream in(line);
    std::string kind, text, written;
    int f[8];
    in >> kind >> text;
    for (int& x : f) in >> x;
    in >> written;
    SYSTEMTIME t;
    // The first word of the line picks the reader: "U" is UTCTime, anything else GeneralizedTime.
    const bool ok = kind == "U" ? ReadUtcTime(Text(text.c_str()), t) : ReadGeneralizedTime(Text(text.c_str()), t);
    ASSERT_TRUE(ok) << line;
    std::string want;
    for (int k = 0; k < 8; ++k) want += (k ? " " : "") + std::to_string(f[k]);
    ASSERT_EQ(Fields(t), want) << line;
    ASSERT_TRUE(IsValidSystemTime(t));
    // A UTCTime case is also written as GeneralizedTime, so one expected text serves both kinds.
    // Reading it back must restore the fields, the day of the week included.
    const TBytes g = WriteGeneralizedTimeTime(t);
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(g.data()), g.size()), written) << line;
    ASSERT_TRUE(ReadGeneralizedTime(g, t));
    ASSERT_EQ(Fields(t), want) << line;
  }
}

TEST(TimeContents, Table) {
  SYSTEMTIME t;
  // UTCTime: 1950 to 2049; an offset is applied (the library writes "Z").
  ASSERT_TRUE(ReadUtcTime(Text("491231235959Z"), t));
  EXPECT_EQ(Fields(t), "2049 12 31 23 59 59 0 5");
  ASSERT_TRUE(ReadUtcTime(Text("500101000000Z"), t));
  EXPECT_EQ(Fields(t), "1950 1 1 0 0 0 0 0");
  // A minus offset lies behind UTC, so it is added: 23:30 plus 1:30 is 01:00 on the next day,
  // which after 29 February is 1 March.
  ASSERT_TRUE(ReadUtcTime(Text("240229233000-0130"), t));
  EXPECT_EQ(Fields(t), "2024 3 1 1 0 0 0 5");
  // The seconds may be absent in UTCTime and then read as 0.
  ASSERT_TRUE(ReadUtcTime(Text("2401010030+0100"), t));
  EXPECT_EQ(Fields(t), "2023 12 31 23 30 0 0 0");
  // An offset may move the instant out of the years UTCTime holds; the check then refuses it.
  ASSERT_TRUE(ReadUtcTime(Text("491231230000-0200"), t));
  EXPECT_EQ(t.wYear, 2050);
  EXPECT_FALSE(CheckUtcTime(t));
  EXPECT_TRUE(CheckUtcTime(T(1950, 1, 1, 0, 0, 0)));
  EXPECT_TRUE(CheckUtcTime(T(2049, 12, 31, 23, 59, 59)));
  EXPECT_FALSE(CheckUtcTime(T(1949, 12, 31, 23, 59, 59)));

  // GeneralizedTime: fractions cut to milliseconds, with either separator.
  ASSERT_TRUE(ReadGeneralizedTime(Text("20240615103000.5Z"), t));
  EXPECT_EQ(Fields(t), "2024 6 15 10 30 0 500 6");
  ASSERT_TRUE(ReadGeneralizedTime(Text("20240615103000,123999Z"), t));
  // The digits past the third are cut, not rounded, which would give 124.
  EXPECT_EQ(t.wMilliseconds, 123);
  ASSERT_TRUE(ReadGeneralizedTime(Text("99991231235959+0000"), t));
  EXPECT_EQ(t.wYear, 9999);

  // The entries cover dates and times out of range, a missing or lower-case zone letter, offsets
  // with hour 24 or minute 60, a wrong digit count, a trailing space, a fraction and empty text.
  const char* badUtc[] = {"2402301200Z", "230229120000Z", "241301120000Z", "240101240000Z", "240101126000Z",
                          "240101120060Z", "240101120000", "240101120000+2400", "240101120000+0160",
                          "240101120000z", "24010112000Z", "240101120000Z ", "2401011200.5Z", ""};
  for (const char* s : badUtc) EXPECT_FALSE(ReadUtcTime(Text(s), t)) << s;
  // Two entries fail through their offset alone: 9999 with -0001 would pass into year 10000, and
  // year 1 with +0001 would fall into year 0.
  const char* badGen[] = {"20240101120000", "20240101120000.Z", "202401011200Z", "20240230120000Z",
                          "99991231235959-0001", "00010101000000+0001", "20240101120000.5", "2024010112000 Z"};
  for (const char* s : badGen) EXPECT_FALSE(ReadGeneralizedTime(Text(s), t)) << s;

  // Written forms.
  auto str = [](const TBytes& b) { return std::string(reinterpret_cast<const char*>(b.data()), b.size()); };
  EXPECT_EQ(str(WriteUtcTime(T(2049, 12, 31, 23, 59, 59, 999))), "491231235959Z");
  // Trailing zeros of the fraction are dropped, so 500 milliseconds become ".5", and zero
  // milliseconds leave out the point as well.
  EXPECT_EQ(str(WriteGeneralizedTimeTime(T(2024, 6, 15, 10, 0, 0, 500))), "20240615100000.5Z");
  EXPECT_EQ(str(WriteGeneralizedTimeTime(T(2024, 6, 15, 10, 0, 0, 0))), "20240615100000Z");
  EXPECT_EQ(str(WriteX509GeneralizedTimeTime(T(2024, 6, 15, 10, 0, 0, 500))), "20240615100000Z");

  // X.509 GeneralizedTime: edits are trimmed, read values with fractions fail the check.
  SYSTEMTIME x = T(2024, 6, 15, 10, 0, 0, 500);
  EXPECT_FALSE(CheckX509GeneralizedTime(x));
  TrimX509GeneralizedTime(x);
  EXPECT_EQ(x.wMilliseconds, 0);
  EXPECT_TRUE(CheckX509GeneralizedTime(x));

  // Fields that name no instant.
  EXPECT_TRUE(IsValidSystemTime(T(2024, 2, 29, 23, 59, 59, 999)));
  // Each entry breaks a single field, which ties a failure to one limit; 2023 fails because 29
  // February needs a leap year.
  for (const SYSTEMTIME& bad : {T(2023, 2, 29, 0, 0, 0), T(2024, 13, 1, 0, 0, 0), T(2024, 1, 0, 0, 0, 0),
                                T(0, 1, 1, 0, 0, 0), T(2024, 1, 1, 24, 0, 0), T(2024, 1, 1, 0, 60, 0),
                                T(2024, 1, 1, 0, 0, 60), T(2024, 1, 1, 0, 0, 0, 1000), T(10000, 1, 1, 0, 0, 0)})
    EXPECT_FALSE(IsValidSystemTime(bad)) << Fields(bad);
}
