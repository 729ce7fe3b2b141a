// Text, time, object-identifier and REAL conversions, and the shared converter.
#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/objects.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <thread>

#include "TestSupport.h"
#include "cryptort.h"
#include "vqDERUtils.h"

using namespace vq;

namespace {

OctetString OS(std::string_view s) { return OctetString(s); }
// Hexadecimal with blanks between groups.
std::vector<uint8_t> Unhex(std::string_view h) {
  // Blanks are dropped before the string reaches the hex reader, so tables can group octets by
  // meaning, as in "83 01 00 05", and still give four bytes.
  std::string s;
  for (char c : h)
    if (c != ' ') s.push_back(c);
  return vqtest::HexToVector(s);
}
OctetString Hex(std::string_view h) {
  auto v = Unhex(h);
  return OctetString(v.data(), v.size());
}
TBytes B(std::string_view s) { return TBytes(s.data(), s.size()); }
TBytes HexB(std::string_view h) {
  auto v = Unhex(h);
  return TBytes(v.data(), v.size());
}
std::string ToHex(const TBytes& b) { return vqtest::VectorToHex(b); }
std::string ToHex(const OctetString& b) { return vqtest::VectorToHex(b.span()); }

// The fields are narrowed to Word without a range check, which lets a test pass impossible values
// such as month 123. The day of the week stays zero from the initializer, so a test that expects a
// real weekday has to spell out the whole structure instead.
SYSTEMTIME ST(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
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

}  // namespace

// ---------------------------------------------------------------------------------------
// UTF-8

TEST(DERText, Utf8DecodeTable) {
  // A malformed sequence gives an empty result, not a replacement character or the good part of
  // the text: BF41 yields nothing although 41 alone is "A". The bits are joined six at a time, so
  // E2 82 AC is 2, 02, 2C, which makes 20AC. F0 9F 98 80 is U+1F600; less 10000 that leaves F600,
  // split into D800 + 3D and DC00 + 200.
  struct Case {
    const char* hex;
    std::u16string want;
  } cases[] = {
      {"C3A9", u"\u00E9"},
      {"C3", u""},                          // truncated two-octet sequence
      {"410042", u"A"},                     // ends at the first zero
      {"41", u"A"},
      {"7F", u"\u007F"},
      {"DFBF", u"\u07FF"},
      {"E282AC", u"\u20AC"},
      {"EFBFBF", u"\uFFFF"},
      {"E282", u""},                        // truncated three-octet sequence
      {"E241AC", u""},                      // not a continuation octet
      {"F09F9880", u"\U0001F600"},          // four octets: a surrogate pair
      {"F48FBFBF", u"\U0010FFFF"},
      {"F4908080", u""},                    // above U+10FFFF
      {"F09F98", u""},                      // truncated four-octet sequence
      {"80", u""},                          // continuation octet as lead
      {"BF41", u""},
      {"F5808080", u""},                    // F5-FF never lead
      {"FF", u""},
      {"C080", u""},                        // overlong zero: read as the zero unit, which ends the text
      {"C18141", u"\u0041A"},               // overlong forms are read
      {"E08181", u"\u0041"},
      {"EDA080EDB080", u"\xD800\xDC00"},    // surrogate halves written as three octets each
      {"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToUnicode(Hex(c.hex)), c.want) << c.hex;
}

TEST(DERText, Utf8EncodeForms) {
  EXPECT_EQ(ToHex(UnicodeToUtf8(u"\u20AC")), "e282ac");
  // These characters sit on the length limits: 07FF is the last that fits two octets (DF BF) and
  // 0800 the first that needs three (E0 A0 80).
  EXPECT_EQ(ToHex(UnicodeToUtf8(u"A\u00E9\u07FF\u0800")), "41c3a9dfbfe0a080");
  // A surrogate pair is two three-octet sequences (stored names depend on this form).
  EXPECT_EQ(ToHex(UnicodeToUtf8(u"\U0001F600")), "eda0bdedb880");
  // The explicit length 5 keeps the zero inside the string. The encoder stops there, just as the
  // decoder ends its text at the first zero unit.
  EXPECT_EQ(UnicodeToUtf8(std::u16string(u"ab\0cd", 5)), OS("ab"));
  EXPECT_TRUE(UnicodeToUtf8(u"").empty());
  EXPECT_EQ(UnicodeToUtf8Bytes(u"\u00E9"), HexB("C3A9"));
  // Everything the encoder writes reads back, lone surrogates included.
  std::u16string all;
  // The walk starts at 1 because a zero unit would cut the text short, and its step of 7 also
  // lands in the surrogate range D800 to DFFF. The counter is 32 bits wide since a char16_t could
  // not reach 0x10000 and the loop would not end.
  for (char32_t u = 1; u < 0x10000; u += 7) all.push_back(static_cast<char16_t>(u));
  EXPECT_EQ(Utf8ToUnicode(UnicodeToUtf8(all)), all);
}

TEST(DERText, Utf8WindowIsChecked) {
  // The second argument is a zero-based start and the third a byte count. C3 is at index 1 and A9
  // at index 2, so a window of two from 1 holds the whole character. An empty window at the very
  // end is allowed, while 2 + 3 passes the length of 4 and raises.
  TBytes b = HexB("41C3A942");
  EXPECT_EQ(Utf8ToUnicode(b, 1, 2), u"\u00E9");
  EXPECT_EQ(Utf8ToUnicode(b, 1, 1), u"");  // the continuation lies outside the window
  EXPECT_EQ(Utf8ToUnicode(b, 4, 0), u"");
  EXPECT_THROW(Utf8ToUnicode(b, 2, 3), ERangeError);
  EXPECT_THROW(Utf8ToUnicode(b, -1, 1), ERangeError);
}

// ---------------------------------------------------------------------------------------
// BMP and trim

TEST(DERText, BMP) {
  EXPECT_EQ(BMPToUnicode(Hex("0041 20AC"), 4), u"A\u20AC");
  EXPECT_EQ(BMPToUnicode(Hex("0041 20AC 00"), 5), u"A\u20AC");  // odd last byte ignored
  // A zero unit is ordinary text when reading BMP, unlike in the UTF-8 decoder, so the result has
  // two characters. The writer does stop at a zero, as the "ab" case further down shows, and such
  // text therefore does not survive a round trip.
  EXPECT_EQ(BMPToUnicode(Hex("0041 0000"), 4), std::u16string(u"A\0", 2));
  EXPECT_EQ(BMPToUnicode(Hex("0041 20AC"), 2), u"A");
  EXPECT_THROW(BMPToUnicode(Hex("0041"), 3), ERangeError);
  EXPECT_THROW(BMPToUnicode(Hex("0041"), -1), ERangeError);
  EXPECT_EQ(BMPToUnicode(HexB("FF0041"), 1, 2), u"A");
  EXPECT_THROW(BMPToUnicode(HexB("0041"), 1, 2), ERangeError);
  EXPECT_EQ(ToHex(UnicodeToBMP(std::u16string(u"ab\0c", 4))), "00610062");
  EXPECT_EQ(ToHex(UnicodeToBMP(u"\u20AC")), "20ac");
}

TEST(DERText, TrimPrintable) {
  // Control characters and blanks go from both ends, and a run of blanks inside shrinks to one.
  // Inner tabs are kept, single or doubled, so " \t " in the middle comes through unchanged.
  EXPECT_EQ(TrimPrintable(u"  a   b \t c\r\n"), u"a b \t c");
  EXPECT_EQ(TrimPrintable(std::u16string(u"\0\x01x\x1F", 4)), u"x");
  EXPECT_EQ(TrimPrintable(u"   "), u"");
  EXPECT_EQ(TrimPrintable(u"a\t\tb"), u"a\t\tb");
}

// ---------------------------------------------------------------------------------------
// Time texts

TEST(DERTime, UTCTimeTable) {
  // Two-digit years turn at 50: 49 is read as 2049 and 50 as 1950. The text must be 13 bytes
  // ending in a capital Z, or 17 bytes with a sign and four more characters. Each field is checked
  // only against its own range here; whether the day exists in that month is left to the DateTime
  // conversion.
  struct Case {
    const char* text;
    bool ok;
    SYSTEMTIME want;
  } cases[] = {
      {"491231235959Z", true, ST(2049, 12, 31, 23, 59, 59)},
      {"500101000000Z", true, ST(1950, 1, 1, 0, 0, 0)},
      {"000229120000Z", true, ST(2000, 2, 29, 12, 0, 0)},
      {"240229120000+0100", true, ST(2024, 2, 29, 12, 0, 0)},  // the offset is not applied
      {"240229120000-xxxx", true, ST(2024, 2, 29, 12, 0, 0)},  // nor examined
      {"24022912000Z", false, {}},                              // 12 bytes
      {"240229120000", false, {}},
      {"240229120000+01", false, {}},
      {"241329120000Z", false, {}},
      {"240200120000Z", false, {}},
      {"240232120000Z", false, {}},
      {"240229240000Z", false, {}},
      {"240229126000Z", false, {}},
      {"240229120060Z", false, {}},
      {"2402291200 0Z", false, {}},
      {"2A0229120000Z", false, {}},
      {"240229120000z", false, {}},
  };
  for (const auto& c : cases) {
    // The output starts out filled with ones so that two things show: a refused text must leave it
    // exactly as it was, and an accepted one must overwrite every field compared, including the
    // milliseconds, which UTCTime cannot carry and which must become 0.
    SYSTEMTIME t = ST(1, 1, 1, 1, 1, 1, 1), before = t;
    TBytes b = B(c.text);
    EXPECT_EQ(UTCTimeToSystemTime(b, 0, b.Length(), t), c.ok) << c.text;
    EXPECT_EQ(t, c.ok ? c.want : before) << c.text;
  }
}

TEST(DERTime, GeneralizedTimeTable) {
  // The fraction is read as decimal places, not as a count of milliseconds: ".5" is 500 and ".12"
  // is 120. Digits after the third are checked but add nothing, so ".999999" stays at 999 and
  // cannot carry into the seconds. A point with no digits counts as zero.
  struct Case {
    const char* text;
    bool ok;
    int ms;
  } cases[] = {
      {"20240229120000Z", true, 0},     {"20240229120000.5Z", true, 500},  {"20240229120000.12Z", true, 120},
      {"20240229120000.123Z", true, 123}, {"20240229120000.123456Z", true, 123},  // dropped, not rounded
      {"20240229120000.999999Z", true, 999}, {"20240229120000.Z", true, 0},
      {"20240229120000", false, 0},     {"2024022912000Z", false, 0},      {"2O240229120000Z", false, 0},
      {"20240229120000,5Z", false, 0},  {"20240229120000.5xZ", false, 0},  {"20240229120000Z0", false, 0},
  };
  for (const auto& c : cases) {
    SYSTEMTIME t{};
    TBytes b = B(c.text);
    ASSERT_EQ(GeneralizedTimeToSystemTime(b, 0, b.Length(), t), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(t, ST(2024, 2, 29, 12, 0, 0, c.ms)) << c.text;
    }
  }
  SYSTEMTIME t{};
  TBytes y = B("99991231235959Z");
  EXPECT_TRUE(GeneralizedTimeToSystemTime(y, 0, y.Length(), t));
  EXPECT_EQ(t.wYear, 9999);
}

TEST(DERTime, DateTimeForms) {
  TDateTime d = 0;
  TBytes leap = B("20240229120000.5Z");
  ASSERT_TRUE(GeneralizedTimeToDateTime(leap, 0, leap.Length(), d));
  // The third member is the day of the week, counted from Sunday as 0, so the 4 stands between
  // month and day. It is derived from the date, since the text does not carry it.
  EXPECT_EQ(DateTimeToSystemTime(d), (SYSTEMTIME{2024, 2, 4, 29, 12, 0, 0, 500}));  // a Thursday
  EXPECT_DOUBLE_EQ(d, EncodeDate(2024, 2, 29) + EncodeTime(12, 0, 0, 500));
  // Dates that do not exist pass the field ranges and fail the conversion.
  TBytes april = B("20230431000000Z"), feb = B("230229000000Z");
  // Day 31 lies within 1 to 31 and day 29 likewise, so the text reader accepts both. The calendar
  // then has no 31 April and no 29 February 2023, and the caller gets an exception here, not the
  // false that a badly formed text returns.
  EXPECT_THROW(GeneralizedTimeToDateTime(april, 0, april.Length(), d), EConvertError);
  EXPECT_THROW(UTCTimeToDateTime(feb, 0, feb.Length(), d), EConvertError);
  // X.509 form: Z in 15th place, anything after it ignored.
  TBytes x = B("20491231235959Zjunk");
  ASSERT_TRUE(X509GeneralizedTimeToDateTime(x, 0, x.Length(), d));
  EXPECT_EQ(DateTimeToX509GeneralizedTime(d), OS("20491231235959Z"));
  TBytes frac = B("20240229120000.5Z");
  // The 15th character is the point of the fraction instead of Z, so the X.509 reader refuses a
  // text that the general reader accepts.
  EXPECT_FALSE(X509GeneralizedTimeToDateTime(frac, 0, frac.Length(), d));
  // Windows inside a larger array; outside it raises.
  TBytes w = B("xx500101000000Zyy");
  // The array has 17 bytes and the 13-byte window starts at 2. Starting at 5 would need 18 bytes,
  // which raises ERangeError before the text is judged.
  ASSERT_TRUE(UTCTimeToDateTime(w, 2, 13, d));
  EXPECT_DOUBLE_EQ(d, EncodeDate(1950, 1, 1));
  EXPECT_THROW(UTCTimeToDateTime(w, 5, 13, d), ERangeError);
}

TEST(DERTime, Writing) {
  EXPECT_EQ(SystemTimeToUTCTime(ST(2049, 12, 31, 23, 59, 59)), OS("491231235959Z"));
  EXPECT_EQ(SystemTimeToUTCTime(ST(1950, 1, 1, 0, 0, 0)), OS("500101000000Z"));
  // 2050 and 2051 keep their last two digits and read back as 1950 and 1951.
  OctetString u = SystemTimeToUTCTime(ST(2050, 6, 1, 0, 0, 0));
  EXPECT_EQ(u, OS("500601000000Z"));
  SYSTEMTIME back{};
  TBytes ub(u.data(), u.size());
  ASSERT_TRUE(UTCTimeToSystemTime(ub, 0, ub.Length(), back));
  EXPECT_EQ(back.wYear, 1950);
  EXPECT_EQ(SystemTimeToUTCTime(ST(2051, 1, 1, 0, 0, 0)), OS("510101000000Z"));
  struct Case {
    int ms;
    const char* want;
  } cases[] = {{0, "20240229120000Z"}, {500, "20240229120000.5Z"}, {120, "20240229120000.12Z"},
               {123, "20240229120000.123Z"}, {1, "20240229120000.001Z"}, {10, "20240229120000.01Z"}};
  // Trailing zeros of the fraction are dropped, and the point too when nothing is left: 120 gives
  // ".12" and 0 gives no fraction. Leading zeros have to stay, since 1 ms is ".001" and 10 ms is
  // ".01".
  for (const auto& c : cases) EXPECT_EQ(SystemTimeToGeneralizedTime(ST(2024, 2, 29, 12, 0, 0, c.ms)), OS(c.want)) << c.ms;
  EXPECT_EQ(SystemTimeToX509GeneralizedTime(ST(2024, 2, 29, 12, 0, 0, 999)), OS("20240229120000Z"));
  // Fields are not validated; each keeps its last digits.
  EXPECT_EQ(SystemTimeToUTCTime(ST(12345, 123, 45, 67, 89, 99)), OS("452345678999Z"));
  // DateTime forms round to the millisecond; UTCTime drops it.
  TDateTime d = EncodeDate(2024, 2, 29) + EncodeTime(12, 0, 0, 120);
  EXPECT_EQ(DateTimeToGeneralizedTime(d), OS("20240229120000.12Z"));
  EXPECT_EQ(DateTimeToUTCTime(d), OS("240229120000Z"));
  // Day zero of TDateTime is 30 December 1899, so this value is -0.5. The fraction of a negative
  // value still counts forward from midnight, which makes it noon of that same day and not noon of
  // the day before.
  EXPECT_EQ(DateTimeToGeneralizedTime(EncodeDate(1899, 12, 30) - 0.5), OS("18991230120000Z"));
  EXPECT_EQ(DateTimeToGeneralizedTime(EncodeDate(1, 1, 1)), OS("00010101000000Z"));
  EXPECT_EQ(DateTimeToX509GeneralizedTime(EncodeDate(9999, 12, 31) + EncodeTime(23, 59, 59, 0)), OS("99991231235959Z"));
  // The last two numbers lie one day outside the supported range: 2958465 is 31 December 9999 and
  // -693593 is 1 January of year 1. Huge values and NaN must raise as well, before they are turned
  // into an integer day.
  for (double bad : {1e300, -1e300, std::nan(""), 2958466.0, -693594.0})
    EXPECT_THROW(DateTimeToUTCTime(bad), EConvertError) << bad;
}

// ---------------------------------------------------------------------------------------
// Object identifiers

TEST(DEROID, ExtractSubIden) {
  // Positions count from 1. Each call returns one arc and moves the position past the following
  // dot, so repeated calls walk the identifier: 1, 3, 6, then 9, which is one past the eight
  // characters and marks the end.
  int32_t pos = 1;
  ObjectIdentifier oid = "1.22.333";
  EXPECT_EQ(ExtractSubIden(oid, pos), 1);
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(ExtractSubIden(oid, pos), 22);
  EXPECT_EQ(pos, 6);
  EXPECT_EQ(ExtractSubIden(oid, pos), 333);
  EXPECT_EQ(pos, 9);
  // A position past the end or below 1 is a caller's error and raises EAssertionFailed, whereas
  // bad digits raise EConvertError. The message is compared by its beginning only, because more
  // text may follow the position.
  try {
    ExtractSubIden(oid, pos);
    FAIL();
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Message().rfind("ExtractSubIden: StartPos out of range\r\n1.22.333\r\nPos: 9", 0), 0u) << e.Message();
  }
  pos = 0;
  EXPECT_THROW(ExtractSubIden(oid, pos), EAssertionFailed);
  pos = 1;
  EXPECT_EQ(ExtractSubIden("9223372036854775807", pos), INT64_MAX);
  for (const char* bad : {"9223372036854775808", "-1", "1a", "+1", " 1", ".", "0x10"}) {
    pos = 1;
    EXPECT_THROW(ExtractSubIden(bad, pos), EConvertError) << bad;
  }
  // A trailing dot stays put, so the next arc is a conversion error.
  pos = 3;
  // The dot is the fourth and last character, so the position stops on it instead of moving one
  // past the end. The next call then finds an arc without digits and raises a conversion error,
  // not the out-of-range assertion.
  EXPECT_EQ(ExtractSubIden("1.2.", pos), 2);
  EXPECT_EQ(pos, 4);
  EXPECT_THROW(ExtractSubIden("1.2.", pos), EConvertError);
}

TEST(DEROID, EncodeTable) {
  // The first two arcs share one number, 40 times the first plus the second. For 2.999 that is
  // 1079, or 8 * 128 + 55, written as 88 37 with the high bit marking that another octet follows.
  // The same rule puts 2.40 at 120, which is 78.
  struct Case {
    const char* oid;
    const char* content;
  } cases[] = {
      {"1.2.840.113549", "2a864886f70d"},
      {"2.999", "8837"},
      {"0.0", "00"},
      {"0.39", "27"},
      {"1.0", "28"},
      {"1.39", "4f"},
      {"2.0", "50"},
      {"2.40", "78"},
      {"1.2.0.127.128", "2a007f8100"},
      {"1.2.4294967296", "2a9080808000"},
      {"1.2.9223372036854775807", "2affffffffffffffff7f"},
      {"2.9223372036854775807", "8180808080808080804f"},  // 80 + arc needs the 64th bit
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToHex(OIDToBytes(c.oid, opNone)), c.content) << c.oid;
    EXPECT_EQ(InterpretBERToOID(HexB(c.content)), c.oid) << c.oid;
  }
  EXPECT_EQ(ToHex(OIDToBytes("1.2.840.113549", opOIDTag)), "06062a864886f70d");
  EXPECT_EQ(ToHex(OIDToBytes("1.2.840.113549", opOIDandSEQUENCETag)), "300806062a864886f70d");
  // Under 0 and 1 the second arc may not exceed 39, or 1.40 would encode to the same number as
  // 2.0. A first arc above 2 and an identifier with fewer than two arcs are refused in the same
  // way.
  for (const char* bad : {"1.40", "0.40", "3.1", "1", ""}) EXPECT_THROW(OIDToBytes(bad, opNone), EAssertionFailed) << bad;
  EXPECT_THROW(OIDToBytes("1.2.-3", opNone), EConvertError);
  EXPECT_THROW(OIDToBytes("1..2", opNone), EConvertError);
}

TEST(DEROID, LongContentsGetLongFormLengths) {
  // 1.2 followed by arcs of one octet each: content of exactly 128 and 300 octets.
  for (size_t len : {127u, 128u, 255u, 256u, 300u}) {
    std::string oid = "1.2";
    for (size_t i = 1; i < len; ++i) oid += ".5";
    TBytes content = OIDToBytes(oid, opNone);
    ASSERT_EQ(content.size(), len);
    TBytes tagged = OIDToBytes(oid, opOIDTag);
    TBytes seq = OIDToBytes(oid, opOIDandSEQUENCETag);
    // libcrypto parses what we wrote back into the same identifier.
    const unsigned char* p = tagged.data();
    // The parser moves p past what it consumed, so comparing p with the end proves that the length
    // octets cover the whole array with no byte left over.
    ASN1_OBJECT* obj = d2i_ASN1_OBJECT(nullptr, &p, tagged.Length());
    ASSERT_NE(obj, nullptr) << len;
    EXPECT_EQ(p, tagged.data() + tagged.size());
    char buf[2048];
    OBJ_obj2txt(buf, sizeof buf, obj, 1);
    EXPECT_EQ(std::string(buf), oid);
    ASN1_OBJECT_free(obj);
    size_t inner = tagged.size();
    size_t hdr = seq.size() - inner;
    EXPECT_EQ(seq[0], 0x30);
    // The outer length counts the inner tag and length too, so it grows a step earlier than the
    // inner one. With 127 content octets the identifier takes 129 bytes and the SEQUENCE header
    // needs three; with 255 it takes 258 and the header needs four.
    EXPECT_EQ(hdr, inner + 2 > 129 ? (inner > 255 ? 4u : 3u) : 2u) << len;
    EXPECT_EQ(InterpretBERToOID(content), oid);
  }
}

TEST(DEROID, DecodeEdges) {
  // A last octet with its continuation bit set leaves the arc open. Pending bits that are not
  // zero, as from 86, make the whole result empty; a lone 80 has gathered nothing and the arcs
  // before it are still returned.
  EXPECT_EQ(InterpretBERToOID(HexB("2a86")), "");            // truncated
  EXPECT_EQ(InterpretBERToOID(HexB("2a80")), "1.2");         // trailing zero continuation is ignored
  EXPECT_EQ(InterpretBERToOID(TBytes()), "");
  EXPECT_EQ(InterpretBERToOID(HexB("2a03"), 1, 0), "");
  EXPECT_EQ(InterpretBERToOID(HexB("ff2a03"), 1, 2), "1.2.3");
  EXPECT_THROW(InterpretBERToOID(HexB("2a03"), 1, 2), ERangeError);
  // 2^32 and 2^63 - 1 are arcs; 2^63 is beyond what the dotted side reads back.
  EXPECT_EQ(InterpretBERToOID(HexB("2a9080808000")), "1.2.4294967296");
  // The arc is a 1 followed by nine groups of seven zero bits, which is 2 to the 63rd. It would
  // fit 64 unsigned bits, but ExtractSubIden could not read it back, so the result is empty.
  EXPECT_EQ(InterpretBERToOID(HexB("2a818080808080808080 00")), "");
  EXPECT_EQ(InterpretBERToOID(HexB("2a82808080808080808000")), "");  // above 64 bits
}

TEST(DEROID, RandomAgainstLibcrypto) {
  uint64_t seed = vqtest::TestSeed();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937_64 rng(seed);
  for (int n = 0; n < 300; ++n) {
    uint64_t a1 = rng() % 3;
    std::string oid = std::to_string(a1);
    oid.push_back('.');
    // The second arc stays below 40 under 0 and 1, as the encoder demands; under 2 it may be
    // large, which exercises a first number of several octets.
    oid.append(std::to_string(a1 < 2 ? rng() % 40 : rng() % 100000));
    int arcs = static_cast<int>(rng() % 8);
    for (int i = 0; i < arcs; ++i) {
      oid.push_back('.');
      // The remainder binds tighter than the shifts, so the value is shifted right by 0 to 62 bits
      // and then by one more. This mixes short and long arcs and keeps each within 63 bits, the
      // most the dotted reader takes.
      oid.append(std::to_string(rng() >> (rng() % 64) % 63 >> 1));
    }
    TBytes ours = OIDToBytes(oid, opOIDTag);
    ASN1_OBJECT* obj = OBJ_txt2obj(oid.c_str(), 1);
    ASSERT_NE(obj, nullptr) << oid;
    unsigned char* der = nullptr;
    // Given a null pointer, libcrypto allocates the output itself, and the buffer has to be
    // released with OPENSSL_free. The encoding includes the tag and length, hence the comparison
    // with the opOIDTag form.
    int len = i2d_ASN1_OBJECT(obj, &der);
    ASSERT_GT(len, 0);
    EXPECT_EQ(ToHex(ours), vqtest::VectorToHex({der, static_cast<size_t>(len)})) << oid;
    OPENSSL_free(der);
    ASN1_OBJECT_free(obj);
    TBytes content = OIDToBytes(oid, opNone);
    EXPECT_EQ(InterpretBERToOID(content), oid);
  }
}

TEST(DEROID, AgainstOpensslAsn1parse) {
  // Identifiers under 2.999, which the command line prints as numbers.
  const char* oids[] = {"2.999.1", "2.999.4294967296.7", "2.999.9223372036854775807", "2.999.0.39.40.127.128"};
  for (const char* oid : oids) {
    TBytes der = OIDToBytes(oid, opOIDandSEQUENCETag);
    // mkstemp writes the chosen name into its argument, so this must be a modifiable array and not
    // a pointer to a literal.
    char path[] = "/tmp/vqoidXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, der.data(), der.size()), static_cast<ssize_t>(der.size()));
    close(fd);
    std::string cmd = std::string("openssl asn1parse -inform DER -in ") + path + " 2>&1";
    FILE* f = popen(cmd.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string out;
    char buf[512];
    while (fgets(buf, sizeof buf, f)) out += buf;
    pclose(f);
    unlink(path);
    EXPECT_NE(out.find("OBJECT            :" + std::string(oid)), std::string::npos) << out;
    EXPECT_NE(out.find("SEQUENCE"), std::string::npos) << out;
  }
}

// ---------------------------------------------------------------------------------------
// REAL

TEST(DERReal, Table) {
  // The octets are a lead, an exponent and a mantissa. The lead is 80, or C0 for negative values.
  // The mantissa is halved until it is odd, so 0.75 is 3 * 2^-2, giving 80 FE 03, and 1024 is 1 *
  // 2^10, giving 80 0A 01. Zero has no content at all, which also loses the sign of -0.
  struct Case {
    Extended v;
    const char* hex;
  } cases[] = {
      {1.0L, "800001"}, {0.5L, "80ff01"}, {-3.0L, "c00003"}, {0.0L, ""}, {-0.0L, ""},
      {1024.0L, "800a01"}, {0.75L, "80fe03"}, {-1.0L / 1024, "c0f601"},
      {HUGE_VALL, "40"}, {-HUGE_VALL, "41"},
      {3.0L * 4096 * 4096, "801803"},  // 3 * 2^24
  };
  for (const auto& c : cases) {
    TBytes b = InterpretRealToBER(c.v);
    EXPECT_EQ(ToHex(b), c.hex) << static_cast<double>(c.v);
    if (std::string_view(c.hex).empty()) {
      EXPECT_EQ(InterpretBERtoReal(b, 0, 0), 0.0L);
    } else {
      EXPECT_EQ(InterpretBERtoReal(b, 0, b.Length()), c.v) << c.hex;
    }
  }
  // NaN can be written but not read: the reader raises "Unrecognized special REAL value" for 42,
  // so it has no place in the round-trip table.
  EXPECT_EQ(ToHex(InterpretRealToBER(std::nanl(""))), "42");
}

TEST(DERReal, FullSignificandAndWideExponents) {
  // All 64 significand bits survive; exponents beyond a double's range need two octets.
  const Extended values[] = {1.0L + std::ldexp(1.0L, -63), std::ldexp(1.0L, 16000), std::ldexp(1.0L, -16000),
                             -std::ldexp(0xFFFFFFFFFFFFFFFFULL * 1.0L, 100), std::ldexp(1.0L, -16445), 1e4000L};
  for (Extended v : values) {
    TBytes b = InterpretRealToBER(v);
    EXPECT_EQ(InterpretBERtoReal(b, 0, b.Length()), v) << ToHex(b);
  }
  uint64_t seed = vqtest::TestSeed();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937_64 rng(seed);
  for (int i = 0; i < 2000; ++i) {
    // Setting the lowest bit makes the integer odd, and all 64 bits fit the significand exactly.
    // Scaling by -1000 to 999 changes only the exponent, so the comparison after the round trip
    // can be exact.
    Extended v = std::ldexp(static_cast<Extended>(rng() | 1), static_cast<int>(rng() % 2000) - 1000);
    if (rng() & 1) v = -v;
    TBytes b = InterpretRealToBER(v);
    ASSERT_EQ(InterpretBERtoReal(b, 0, b.Length()), v) << ToHex(b);
    EXPECT_EQ(b[b.size() - 1] & 1, 1);  // odd mantissa
  }
}

TEST(DERReal, ReadForms) {
  auto Read = [](const char* hex) {
    TBytes b = HexB(hex);
    return InterpretBERtoReal(b, 0, b.Length());
  };
  EXPECT_EQ(Read("40"), HUGE_VALL);
  EXPECT_EQ(Read("41"), -HUGE_VALL);
  // Bits of the lead octet choose base 8 or 16 and a scale F, and the value is mantissa * 2^F *
  // base^exponent. A8 is base 16 with F = 2, so 1 * 4 * 16 gives 64. The writer does not produce
  // these forms in the tables here, but the reader has to take them.
  EXPECT_EQ(Read("9001 01"), 8.0L);        // base 8, exponent 1
  EXPECT_EQ(Read("A001 01"), 16.0L);       // base 16
  EXPECT_EQ(Read("A801 01"), 64.0L);       // base 16, F = 2
  EXPECT_EQ(Read("83 01 00 05"), 5.0L);  // exponent length in the next octet
  EXPECT_EQ(Read("81 0001 03"), 6.0L);     // two exponent octets
  EXPECT_EQ(Read("80 00"), 0.0L);          // no mantissa octets
  // Each row pins one message to one cause. 84 and 9C carry a scale F with base 2 and base 8,
  // which is refused; B0 names a base that is not supported. An exponent of five octets or a
  // mantissa of nine overflows, while a missing or zero-length exponent is a syntax error.
  struct Bad {
    const char* hex;
    const char* msg;
  } bad[] = {
      {"03", "Decimal encoding of REAL: Format not supported"}, {"42", "Unrecognized special REAL value"},
      {"4000", "Unrecognized special REAL value"},              {"B000 01", "Format not supported"},
      {"8400 01", "Syntax error"},                              {"9C00 01", "Syntax error"},
      {"83 05 0000000000 01", "Overflow"},                      {"80 00 010203040506070809", "Overflow"},
      {"81 00", "Syntax error"},                                {"83", "Syntax error"},
      {"83 00 01", "Syntax error"},
  };
  for (const auto& c : bad) {
    try {
      Read(c.hex);
      ADD_FAILURE() << c.hex;
    } catch (const eInvalidDERData& e) {
      EXPECT_EQ(e.Message(), c.msg) << c.hex;
    }
  }
  TBytes b = HexB("800001");
  EXPECT_THROW(InterpretBERtoReal(b, 1, 3), ERangeError);
}

// ---------------------------------------------------------------------------------------
// The converter objects

TEST(DERConverter, SharedAndForwarding) {
  IPtr<iDERString> s = StringConverter();
  IPtr<iDERDateTime> d = DateTimeConverter();
  ASSERT_TRUE(s && d);
  // Both interfaces belong to one object, so asking the string side for iDERDateTime must lead to
  // the very pointer that DateTimeConverter returns.
  EXPECT_EQ(Supports<iDERDateTime>(s.get()).get(), d.get());
  EXPECT_EQ(StringConverter().get(), s.get());
  void* p = nullptr;  // the query by GUID
  ASSERT_EQ(s->QueryInterface(iDERDateTime::IID, &p), S_OK);
  EXPECT_EQ(static_cast<iDERDateTime*>(p), d.get());
  // A successful QueryInterface hands over a counted reference in a raw pointer, so it has to be
  // released by hand.
  static_cast<iDERDateTime*>(p)->_Release();
  EXPECT_EQ(s->OSToHex(Hex("01AB"), false), "01 AB");
  EXPECT_EQ(s->OSToHex(Hex("01AB"), true), "01AB");
  EXPECT_EQ(s->BytesToHex(HexB("01AB"), false), u"01 AB");
  EXPECT_EQ(s->HexToBytes("0a:1b"), HexB("0A1B"));
  EXPECT_EQ(ToHex(s->OIDToBytes("2.999", opOIDTag)), "06028837");
  EXPECT_EQ(s->Utf8ToUnicode(Hex("C3A9")), u"\u00E9");
  EXPECT_EQ(s->TrimPrintable(u" a  b "), u"a b");
  TBytes t = B("500101000000Z");
  SYSTEMTIME st{};
  EXPECT_TRUE(d->UTCTimeToSystemTime(t, 0, t.Length(), st));
  EXPECT_EQ(d->SystemTimeToUTCTime(st), OS("500101000000Z"));
}

TEST(DERConverter, RacingFirstCallsShareOne) {
  // The restart drops the converter made by earlier tests. Without it the threads would find one
  // ready and the first creation would not be contested.
  RestartModulesFrom("vqDERUtils");  // no converter yet
  std::vector<iDERString*> seen(8);
  std::vector<std::thread> threads;
  // Each thread writes only its own element, and the vector already has its full size, so no lock
  // is needed. The index is captured by value because the loop goes on changing it. The temporary
  // reference ends with the statement, so the stored pointers are compared and not dereferenced.
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = StringConverter().get(); });
  for (auto& t : threads) t.join();
  for (auto* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_EQ(StringConverter().get(), seen[0]);
}
