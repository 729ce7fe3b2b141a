// Content rules of the primitive types: the INTEGER codec against Python integers (seeded,
// 0 to 80 octets, both signs, the edge values), the lenient reading of non-minimal forms,
// BOOLEAN and NULL contents, range and SIZE checks, the text forms and the line formats of
// a structure's value notation.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "Veldrin.DSI.PKTypes.h"
#include "vqASN1Types.Content.h"
#include "vqDERUtils.h"

using namespace vq;
using vqtest::HexToVector;
using vqtest::RaisedMessage;
using vqtest::VectorToHex;

namespace {

struct tOracleInt {
  std::string fDecimal;
  std::vector<uint8_t> fContent;
};

// Runs the Python oracle; the test fails loudly when Python is missing.
std::vector<tOracleInt> OracleInts(uint64_t aSeed, int aCount) {
  const std::string cmd = std::string("python3 ") + VQ_INT_ORACLE + " " + std::to_string(aSeed) + " " +
                          std::to_string(aCount);
  FILE* p = popen(cmd.c_str(), "r");
  std::vector<tOracleInt> r;
  if (!p) {
    ADD_FAILURE() << "popen " << cmd;
    return r;
  }
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0) << cmd;
  std::istringstream in(out);
  std::string dec, hex;
  while (in >> dec >> hex) r.push_back({dec, HexToVector(hex)});
  return r;
}

bool FitsInt64(const std::string& aDec, int64_t& aValue) {
  try {
    size_t pos = 0;
    aValue = std::stoll(aDec, &pos);
    return pos == aDec.size();
  } catch (const std::out_of_range&) {
    return false;
  }
}

std::string Hex(const TBytes& b) { return VectorToHex(std::span<const uint8_t>(b.data(), b.size())); }

TBytes ToBytes(const std::vector<uint8_t>& v) { return TBytes(v.data(), v.size()); }

std::string DSIDecimal(const DSI& a) {
  IPtr<iDSIntegerConv> c;
  a->AsIntegerConv(c);
  return c->ToBase10();
}

}  // namespace

// 10^4 seeded Python ints and the edge values: the shortest two's complement written from
// Int64 and from pool integers equals Python's; both readers give the value back; the
// same octets behind a redundant 00 / FF octet read as the same value.
TEST(ASN1IntegerContent, DifferentialAgainstPython) {
  const uint64_t seed = vqtest::TestSeed();
  std::printf("VQ_TEST_SEED=%llu\n", static_cast<unsigned long long>(seed));
  const std::vector<tOracleInt> ints = OracleInts(seed, 10000);
  ASSERT_GE(ints.size(), 10000u);
  IPtr<iDSIPool> pool = MustGetDSIArith();
  int small = 0;
  for (const tOracleInt& t : ints) {
    SCOPED_TRACE(t.fDecimal);
    const std::string want = VectorToHex(t.fContent);
    int64_t v;
    if (FitsInt64(t.fDecimal, v)) {
      ++small;
      EXPECT_EQ(Hex(Int64Content(v)), want);
      EXPECT_EQ(Int64ContentSize(v), static_cast<int32_t>(t.fContent.size()));
      EXPECT_EQ(ReadIntegerContent(t.fContent.data(), static_cast<int32_t>(t.fContent.size()), 8), v);
      // A pool integer of two words from the Int64.
      EXPECT_EQ(DSIDecimal(DSIntFromInt64(pool, v, true)), t.fDecimal);
    } else {
      EXPECT_EQ(RaisedMessage([&] { ReadIntegerContent(t.fContent.data(), int32_t(t.fContent.size()), 8); }),
                "Too large INTEGER value");
    }
    // Large integers: read the content, print decimal, write the content back.
    const TBytes content = ToBytes(t.fContent);
    DSI d;
    ASSERT_TRUE(ReadDSIntContent(pool, content, 0, content.Length(), false, d));
    ASSERT_TRUE(d);
    EXPECT_EQ(DSIDecimal(d), t.fDecimal);
    EXPECT_EQ(Hex(DSIntContent(d)), want);
    int64_t back = 0;
    const tBigToInt64 verdict = BigIntegerToInt64(d.get(), back);
    if (FitsInt64(t.fDecimal, v)) {
      EXPECT_EQ(verdict, btiOk);
      EXPECT_EQ(back, v);
    } else {
      EXPECT_EQ(verdict, btiTooLarge);
    }
    // Non-minimal: one redundant sign octet in front.
    std::vector<uint8_t> padded = t.fContent;
    padded.insert(padded.begin(), (t.fContent[0] & 0x80) ? 0xFF : 0x00);
    const TBytes pb = ToBytes(padded);
    DSI dp;
    ASSERT_TRUE(ReadDSIntContent(pool, pb, 0, pb.Length(), true, dp));
    EXPECT_EQ(DSIDecimal(dp), t.fDecimal);
    if (padded.size() <= 8 && FitsInt64(t.fDecimal, v)) {
      EXPECT_EQ(ReadIntegerContent(padded.data(), int32_t(padded.size()), 8), v);
    }
  }
  EXPECT_GT(small, 100);
}

// Content read from a window of a larger buffer reads only that window.
TEST(ASN1IntegerContent, WindowOfABuffer) {
  IPtr<iDSIPool> pool = MustGetDSIArith();
  const TBytes buf{0x02, 0x03, 0xFF, 0x7F, 0x00, 0x05};
  DSI d;
  ASSERT_TRUE(ReadDSIntContent(pool, buf, 2, 3, false, d));
  EXPECT_EQ(DSIDecimal(d), "-33024");
  EXPECT_EQ(ReadIntegerContent(buf.data() + 2, 3, 8), -33024);
  // A window outside the buffer is refused by the pool.
  EXPECT_FALSE(ReadDSIntContent(pool, buf, 4, 5, false, d));
}

// No content octets read as zero (the Part's reader accepts it); a large integer without
// value writes 00, never empty content.
TEST(ASN1IntegerContent, EmptyContentAndValuelessLarge) {
  IPtr<iDSIPool> pool = MustGetDSIArith();
  EXPECT_EQ(ReadIntegerContent(nullptr, 0, 8), 0);
  EXPECT_EQ(ReadIntegerContent(nullptr, 0, 4), 0);
  DSI d;
  const TBytes none;
  ASSERT_TRUE(ReadDSIntContent(pool, none, 0, 0, false, d));
  EXPECT_FALSE(d);
  EXPECT_EQ(Hex(DSIntContent(DSI())), "00");
  EXPECT_EQ(Hex(MPIntContent(MPI())), "00");
}

TEST(ASN1IntegerContent, ThirtyTwoBitReaderAndLimits) {
  const struct {
    const char* fHex;
    int32_t fMax;
    int64_t fValue;
    const char* fError;
  } cases[] = {
      {"7fffffff", 4, 0x7FFFFFFF, nullptr},
      {"80000000", 4, INT32_MIN, nullptr},
      {"0080000000", 4, 0, "Too large INTEGER value"},   // five octets: refused before the value is looked at
      {"ffffffffffffffff", 8, -1, nullptr},
      {"00ffffffffffffffff", 8, 0, "Too large INTEGER value"},
      {"0000000000000001", 8, 1, nullptr},
      {"ff80", 8, -128, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fHex);
    const std::vector<uint8_t> b = HexToVector(c.fHex);
    if (c.fError) {
      EXPECT_EQ(RaisedMessage([&] { ReadIntegerContent(b.data(), int32_t(b.size()), c.fMax); }), c.fError);
      try {
        ReadIntegerContent(b.data(), int32_t(b.size()), c.fMax);
      } catch (const eInvalidDERData&) {
        continue;
      } catch (...) {
      }
      ADD_FAILURE() << "not eInvalidDERData";
    } else {
      EXPECT_EQ(ReadIntegerContent(b.data(), int32_t(b.size()), c.fMax), c.fValue);
    }
  }
}

// BigIntegerToInt64 at the edges of the signed 64-bit range, and an interface of another kind.
TEST(ASN1IntegerContent, BigIntegerToInt64Edges) {
  IPtr<iDSIPool> pool = MustGetDSIArith();
  const struct {
    const char* fDec;
    tBigToInt64 fVerdict;
  } cases[] = {
      {"9223372036854775807", btiOk},   {"-9223372036854775807", btiOk}, {"-9223372036854775808", btiOk},
      {"9223372036854775808", btiTooLarge}, {"-9223372036854775809", btiTooLarge},
      {"1208925819614629174706176", btiTooLarge}, {"0", btiOk}, {"4294967296", btiOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fDec);
    DSI d;
    ASSERT_TRUE(pool->FromBase10(c.fDec, d, false));
    int64_t v = 0;
    EXPECT_EQ(BigIntegerToInt64(d.get(), v), c.fVerdict);
    if (c.fVerdict == btiOk) {
      EXPECT_EQ(std::to_string(v), c.fDec);
    }
  }
  int64_t v;
  EXPECT_EQ(BigIntegerToInt64(nullptr, v), btiNotSupported);
  IPtr<iDSIntegerConv> conv;
  DSI one;
  pool->NewInt32(1, one, false);
  one->AsIntegerConv(conv);
  EXPECT_EQ(BigIntegerToInt64(conv.get(), v), btiNotSupported);
}

TEST(ASN1RangeChecks, ValueOctetAndCountRanges) {
  EXPECT_EQ(CheckValueRange(5, 0, 5), rvInRange);
  EXPECT_EQ(CheckValueRange(6, 0, 5), rvTooLarge);
  EXPECT_EQ(CheckValueRange(-1, 0, 5), rvTooSmall);
  EXPECT_EQ(CheckValueRange(INT64_MIN, INT64_MIN, INT64_MAX), rvInRange);
  // The measure: the position of the highest set bit of the magnitude.
  const struct {
    int64_t fValue;
    uint32_t fTop;
  } tops[] = {{0, 0}, {1, 0}, {-1, 0}, {2, 1}, {127, 6}, {128, 7}, {255, 7}, {256, 8}, {-256, 8},
              {INT64_MAX, 62}, {INT64_MIN, 63}};
  for (const auto& t : tops) EXPECT_EQ(MagnitudeTopBit(t.fValue), t.fTop) << t.fValue;
  // SIZE (0..8) admits every Int64; SIZE (1..1) refuses 256 (measure 8 > 8) and 0 (0 < 8).
  EXPECT_EQ(CheckOctetRange(MagnitudeTopBit(INT64_MIN), 0, 8), rvInRange);
  EXPECT_EQ(CheckOctetRange(8, 1, 1), rvInRange);
  EXPECT_EQ(CheckOctetRange(9, 1, 1), rvTooLarge);
  EXPECT_EQ(CheckOctetRange(0, 1, 1), rvTooSmall);
  EXPECT_EQ(CheckOctetRange(1u << 20, 0, INT64_MAX), rvInRange);  // no wrap at huge bounds
  EXPECT_EQ(CheckCountRange(3, 1, 2), rvTooLarge);
  EXPECT_EQ(CheckCountRange(0, 1, 2), rvTooSmall);
  EXPECT_EQ(CheckCountRange(2, 1, 2), rvInRange);
}

// BOOLEAN: 00 and FF only; no content octet is refused (the octet after the window is not
// looked at); longer content is read by its first octet. NULL: empty only.
TEST(ASN1BooleanNullContent, Rules) {
  const uint8_t ff = 0xFF, zero = 0, one = 1;
  EXPECT_TRUE(ReadBooleanContent(&ff, 1));
  EXPECT_FALSE(ReadBooleanContent(&zero, 1));
  EXPECT_EQ(RaisedMessage([&] { ReadBooleanContent(&one, 1); }), "Not a legal BOOLEAN value");
  EXPECT_EQ(RaisedMessage([&] { ReadBooleanContent(&ff, 0); }), "Not a legal BOOLEAN value");
  const uint8_t two[] = {0xFF, 0x01};
  EXPECT_TRUE(ReadBooleanContent(two, 2));
  EXPECT_THROW(ReadBooleanContent(&one, 1), eInvalidDERData);
  EXPECT_EQ(BooleanContentOctet(true), 0xFF);
  EXPECT_EQ(BooleanContentOctet(false), 0x00);
  EXPECT_TRUE(NullContentIsLegal(0));
  EXPECT_FALSE(NullContentIsLegal(1));
}

TEST(ASN1PrimitiveText, BooleanAndIntegerText) {
  bool b = false;
  EXPECT_TRUE(ParseBooleanText(u"TRUE", b));
  EXPECT_TRUE(b);
  EXPECT_TRUE(ParseBooleanText(u"False", b));
  EXPECT_FALSE(b);
  EXPECT_FALSE(ParseBooleanText(u"yes", b));
  EXPECT_FALSE(ParseBooleanText(u"true ", b));
  EXPECT_EQ(BooleanText(true), u"true");
  EXPECT_EQ(BooleanText(false), u"false");
  EXPECT_EQ(ParseInt64Text(u"-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(ParseInt64Text(u"9223372036854775807"), INT64_MAX);
  EXPECT_EQ(ParseInt64Text(u"  +42"), 42);
  for (const char16_t* bad : {u"", u"-", u"12a", u"9223372036854775808", u"0x10", u"1 "}) {
    SCOPED_TRACE(ToUtf8(bad));
    EXPECT_THROW(ParseInt64Text(bad), EConvertError);
  }
  EXPECT_EQ(RaisedMessage([] { ParseInt64Text(u"abc"); }), "'abc' is not a valid integer value");
  EXPECT_EQ(Int64Text(INT64_MIN), u"-9223372036854775808");
}

// The value notation of a SEQUENCE with two present named components: four lines, the
// comma rule on the index (a comma also when only absent components follow), trailing
// characters below 33 cut.
TEST(ASN1StructNotation, LineFormats) {
  TStringList lines;
  lines.Add(u"{");
  lines.Add(StructNotationLine(0, u"a", u"5", true));
  lines.Add(StructNotationLine(0, u"b", u"true", true));  // an absent third component follows
  lines.Add(StructNotationClose(0));
  EXPECT_EQ(NotationText(lines), u"{\r\n   a\t5,\r\n   b\ttrue,\r\n}");
  EXPECT_EQ(StructNotationLine(3, u"", u"7", false), u"      7");
  EXPECT_EQ(StructNotationClose(3), u"   }");
  EXPECT_EQ(GenericStructNotationLine(0, u"", u"INTEGER", u"5", true), u"   INTEGER: 5,");
  EXPECT_EQ(GenericStructNotationLine(2, u"x", u"BOOLEAN", u"true", false), u"     x\tBOOLEAN: true");
  EXPECT_EQ(TrimTrailingControls(u"ab \t\r\n\x01"), u"ab");
  EXPECT_EQ(TrimTrailingControls(u" \r\n"), u"");
  // Non-ASCII identifiers and values pass unchanged.
  EXPECT_EQ(StructNotationLine(0, u"\u00e9t\u00e9", u"\u4e2d", false), u"   \u00e9t\u00e9\t\u4e2d");
}
