// The value classes of BIT STRING, OCTET STRING, OBJECT IDENTIFIER, the character strings, the
// times and the generic primitive value: class functions, edits from values and value-notation
// text with their checks, and the text forms.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ASN1Sweeps.h"
#include "TestSupport.h"
#include "Veldrin.DSI.PKTypes.h"
#include "streams.h"
#include "vqASN1Types.Strings.h"
#include "vqDERCoder.h"
#include "vqReadStrm.h"
#include "vqOIDs.h"

using namespace vq;
using vqtest::RaisedMessage;

namespace {

// Gives upper-case digits, so the expected strings in these tests must be upper-case too for a
// plain string compare.
std::string Hex(const TBytes& b) { return ToUtf8(BytesToHex(b, true)); }

TBytes B(const char* aHex) { return HexToBytes(AnsiString(aHex)); }

// A BIT STRING type naming its bits a, b, c.
class tABC : public tASN1Class<tABC, tASN1BitString, "tABC"> {
 public:
  // Found through the class record, not by a virtual call. A type that returns an enum table here
  // gets its bit names, its length range and its default text form from it.
  static const tASN1EnumTypeInfo* MetaEnumTypeInfo(tASN1StructClass);
};
constexpr std::u16string_view kABCNames[] = {u"a", u"b", u"c"};
// The numbers are the first and last bit position, 0 and 2. The length range follows from them as
// 0 to 3 bits, which ClassFunctions checks.
constexpr tASN1EnumTypeInfo kABCInfo{kABCNames, 0, 2};
const tASN1EnumTypeInfo* tABC::MetaEnumTypeInfo(tASN1StructClass) { return &kABCInfo; }

// A PrintableString of one or two characters.
class tShort : public tASN1Class<tShort, tASN1UTF8String, "tShort"> {
 public:
  // With arkLength the two bounds below apply to the length of the text and not to a number. An
  // empty string and "abc" both fall outside 1 to 2.
  static tASN1RangeKind MetaRangeKind(tASN1StructClass) { return arkLength; }
  static Int64 MetaRangeLow(tASN1StructClass) { return 1; }
  static Int64 MetaRangeHigh(tASN1StructClass) { return 2; }
};

// Fills the fields without checking them, so a test can build an impossible date such as 30
// February and see the value class refuse it. The day of the week stays 0.
SYSTEMTIME T(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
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

class ASN1StringTypes : public vqtest::tASN1SweepTest {
 protected:
  // The OID names live in a registry shared by the whole process, and the ObjectIdentifier test
  // adds id-test to it. Closing and reopening the registry drops such names, so the result of a
  // test does not depend on which tests ran before it.
  void TearDown() override {
    vqOIDs_Finalize();
    vqOIDs_Initialize();
    vqtest::tASN1SweepTest::TearDown();
  }
};

}  // namespace

TEST_F(ASN1StringTypes, ClassFunctions) {
  const struct {
    tASN1StructClass fClass;
    Cardinal fTag;
  } rows[] = {
      {&tASN1BitString::ClassRec, 3},        {&tASN1OctetString::ClassRec, 4},     {&tASN1ObjectIdentifier::ClassRec, 6},
      {&tASN1UTF8String::ClassRec, 12},      {&tASN1NumericString::ClassRec, 18}, {&tASN1PrintableString::ClassRec, 19},
      {&tASN1TeletexString::ClassRec, 20},   {&tASN1VideotexString::ClassRec, 21}, {&tASN1IA5String::ClassRec, 22},
      {&tASN1UtcTime::ClassRec, 23},         {&tASN1GeneralizedTime::ClassRec, 24},
      {&tASN1X509GeneralizedTime::ClassRec, 24}, {&tASN1GraphicString::ClassRec, 25},
      {&tASN1VisibleString::ClassRec, 26},   {&tASN1GeneralString::ClassRec, 27}, {&tASN1UniversalString::ClassRec, 28},
      {&tASN1BMPString::ClassRec, 30},
  };
  // Each of these types has exactly one tag, in the universal class (0). Two rows share tag 24,
  // because the X.509 time differs from the general one in its rules and not in its encoding tag.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.fClass->ClassName());
    EXPECT_EQ(r.fClass->MetaTagCount(), 1);
    EXPECT_EQ(r.fClass->MetaTag(0).fTag, r.fTag);
    EXPECT_EQ(r.fClass->MetaTag(0).fCls, 0);
  }
  EXPECT_EQ(tASN1BitString::ClassRec.MetaRangeKind(), arkNone);
  EXPECT_EQ(tASN1BitString::MetaDefaultTextFormat(&tASN1BitString::ClassRec), bstfAuto);
  // tABC declares no range itself: the range 0 to 3 comes from its three named bits, while the
  // plain BIT STRING above has none.
  EXPECT_EQ(tABC::ClassRec.MetaRangeKind(), arkLength);
  EXPECT_EQ(tABC::ClassRec.MetaRangeLow(), 0);
  EXPECT_EQ(tABC::ClassRec.MetaRangeHigh(), 3);
  // Having named bits also changes the default text form from automatic to the value set, which is
  // why NamedBits can edit from unquoted text.
  EXPECT_EQ(tASN1BitString::MetaDefaultTextFormat(&tABC::ClassRec), bstfValueSet);
  EXPECT_EQ(tASN1GenericContent::ClassRec.MetaTypeName(), u"ANY");
  // A generic element has no tag of its own; it takes one over when it is read or asked whether it
  // supports a tag.
  EXPECT_EQ(tASN1GenericContent::ClassRec.MetaTagCount(), 0);
}

TEST_F(ASN1StringTypes, BitString) {
  IPtr<iASN1Base> vRef = tASN1BitString::CreateValue();
  tASN1Base* v = vRef->GetStruct();
  // The content starts with the count of unused bits. Four bits 1010 fill the upper half of one
  // octet, A0, and leave 4 unused, hence 04A0.
  v->EditContent(UnicodeString(u"'1010'B"));
  EXPECT_EQ(Hex(v->ContentAsBytes()), "04A0");
  EXPECT_TRUE(v->GetModified());
  EXPECT_EQ(v->ContentAsASN1Value(), u"'1010'b");
  EXPECT_EQ(v->ContentAsString(), u"1010");
  // Sixteen bits fill two octets exactly, so the leading count is 00.
  v->EditContent(UnicodeString(u"'A53C'H"));
  EXPECT_EQ(Hex(v->ContentAsBytes()), "00A53C");
  EXPECT_EQ(v->ContentAsASN1Value(), u"'1010010100111100'b");  // three stored octets: binary
  // The octet string view drops the leading count octet and is possible because that count is 0.
  EXPECT_EQ(Hex(v->ContentAsOctetStringBytes()), "A53C");
  // Raw content is taken with its count octet. Five stored octets are long enough for the
  // automatic form to change from binary to hex.
  v->EditContent(B("0001020304"));
  EXPECT_EQ(v->ContentAsASN1Value(), u"'01020304'h");
  EXPECT_EQ(v->ContentAsString(), u"01020304");

  // One unused bit, although that bit is 0 in A4 (10100100). The conversion is refused because of
  // the count, not because of the value of the bit.
  v->EditContent(B("01A4"));
  EXPECT_EQ(RaisedMessage([&] { v->ContentAsOctetStringBytes(); }),
            "Cannot convert BIT STRING with non-zero unused trailing bits to OCTET STRING");
  // Refused edits leave the value as it was.
  for (const char* bad : {"", "08FF", "01", "07"}) {
    // In order: no count octet at all, a count above 7, and twice a count that claims unused bits
    // with no bit octet to hold them.
    EXPECT_EQ(RaisedMessage([&] { v->EditContent(B(bad)); }), "Could not interpret contents") << bad;
  }
  // The content from before the loop is still there, so the check runs before anything is stored.
  EXPECT_EQ(Hex(v->ContentAsBytes()), "01A4");
  EXPECT_THROW(v->ContentAsOctetStringBytes(), eASN1DataError);
  EXPECT_THROW(v->EditContent(UnicodeString(u"'10'X")), eASN1DataError);
  EXPECT_EQ(RaisedMessage([&] { v->EditContent(UnicodeString(u"'10'X")); }), "Unknown bit string format");
  EXPECT_EQ(RaisedMessage([&] { v->EditContent(UnicodeString(u"'12'B")); }),
            "Illegal character in binary string");
  // Without named bits, unquoted text has no form.
  EXPECT_EQ(RaisedMessage([&] { v->EditContent(UnicodeString(u"1010")); }), "Could not interpret contents");
  // The edit that takes the unused count and the bit octets separately belongs to tASN1BitString,
  // not to the common base, hence the cast.
  tASN1BitString* bs = dynamic_cast<tASN1BitString*>(v->GetStruct());
  bs->EditContent(3, B("E0"));
  EXPECT_EQ(Hex(v->ContentAsBytes()), "03E0");
  // With no bit octets there is nothing to leave unused, so the count 3 is stored as 0 and the
  // content stays legal.
  bs->EditContent(3, TBytes());
  EXPECT_EQ(Hex(v->ContentAsBytes()), "00");
}

TEST_F(ASN1StringTypes, PointsNeedTheCurveProvider) {
  // The errors below exist only while no provider is registered; with one registered the calls
  // would take another path.
  if (GetDSIEC()) GTEST_SKIP() << "an elliptic-curve provider is registered";
  // The expected text is taken from the lookup itself, so the test holds the point functions to
  // the same error without repeating its wording.
  const std::string expected = RaisedMessage([] { MustGetDSIEC(); });
  ASSERT_FALSE(expected.empty());
  IPtr<iASN1Base> bitsRef = tASN1BitString::CreateValue();
  IPtr<iASN1Base> octetsRef = tASN1OctetString::CreateValue();
  // The point is null, yet the error is the one about the provider: the provider is looked up
  // before the point is looked at.
  EXPECT_EQ(RaisedMessage([&] { bitsRef->GetStruct()->EditContent(IPtr<iECPoint>()); }), expected);
  EXPECT_EQ(RaisedMessage([&] { octetsRef->GetStruct()->EditContent(IPtr<iECPoint>()); }), expected);
  bitsRef->GetStruct()->EditContent(UnicodeString(u"'04'H"));
  IPtr<iECPoint> p;
  EXPECT_EQ(RaisedMessage([&] { bitsRef->GetStruct()->ContentAsECPoint(p, IPtr<iECurve>()); }), expected);
  EXPECT_FALSE(bitsRef->GetStruct()->GetModified() && p);
}

TEST_F(ASN1StringTypes, NamedBits) {
  IPtr<iASN1Base> vRef = tABC::CreateValue();
  tASN1Base* v = vRef->GetStruct();
  // Bits a and c are positions 0 and 2, so the string is 101: A0 with 5 unused bits.
  v->EditContent(UnicodeString(u"{a,c}"));
  EXPECT_EQ(Hex(v->ContentAsBytes()), "05A0");
  EXPECT_EQ(v->ContentAsASN1Value(), u"{a,c}");
  EXPECT_EQ(v->ContentAsString(), u"a,c");
  // Starts with all bits set, so the result 05 proves that the call also clears the bits of absent
  // elements.
  uint8_t set = 0xFF;
  EXPECT_TRUE(v->ContentAsSet(&set, 1));
  // A set counts from the lowest bit: a is 1 and c is 4, together 05. The BIT STRING counts from
  // the highest bit, so the same elements are A0 there.
  EXPECT_EQ(set, 0x05);
  // The zeros before c must stay, because they give c its position: 001 is 20 with 5 unused bits.
  v->EditContent(UnicodeString(u"{c}"));
  EXPECT_EQ(Hex(v->ContentAsBytes()), "0520");
  // Trailing zero bits are dropped for named bits. a and b give 11 and not 110, so 6 bits are
  // unused.
  v->EditContent(UnicodeString(u"a,b"));  // unquoted: the default form is the value set
  EXPECT_EQ(Hex(v->ContentAsBytes()), "06C0");
  const uint8_t ac = 0x05;
  // The edit from a set reverses ContentAsSet: 05 in set order becomes 101 in string order. The
  // last argument is the size of the set in octets.
  dynamic_cast<tASN1BitString*>(v->GetStruct())->EditContent(&ac, 1);
  EXPECT_EQ(Hex(v->ContentAsBytes()), "05A0");
  // Bits beyond the named ones are outside the length range.
  EXPECT_EQ(RaisedMessage([&] { v->EditContent(B("00FF")); }), "Could not interpret contents");
}

TEST_F(ASN1StringTypes, OctetString) {
  IPtr<iASN1Base> vRef = tASN1OctetString::CreateValue();
  tASN1Base* v = vRef->GetStruct();
  // The text form takes digits of either case and skips spaces and hyphens between them; output is
  // upper-case without separators.
  v->EditContent(UnicodeString(u"a5 3c-0F"));
  EXPECT_EQ(Hex(v->ContentAsBytes()), "A53C0F");
  EXPECT_EQ(v->ContentAsString(), u"A53C0F");
  EXPECT_EQ(v->ContentAsASN1Value(), u"'A53C0F'h");
  EXPECT_EQ(dynamic_cast<tASN1OctetString*>(v->GetStruct())->GetLength(), 3);
  TBytes src = B("0102");
  v->EditContent(src);
  src[0] = 9;  // the value holds its own copy
  EXPECT_EQ(Hex(v->ContentAsBytes()), "0102");
  // The key interface receives the content octets without tag or length.
  IPtr<iSecretKey> key;
  dynamic_cast<tASN1OctetString*>(v->GetStruct())->ContentAsOctetString(key);
  ASSERT_TRUE(key);
  EXPECT_EQ(Hex(key->GetKeyBytes()), "0102");
  EXPECT_TRUE(v->UpdatePresent());
  // An empty value is not present, so an OPTIONAL field edited empty is left out.
  v->EditContent(TBytes());
  // Presence follows the content here. EmptyGenericElementsStayPresent shows the opposite rule for
  // the generic type.
  EXPECT_FALSE(v->UpdatePresent());
}

TEST_F(ASN1StringTypes, ObjectIdentifier) {
  IPtr<iASN1Base> vRef = tASN1ObjectIdentifier::CreateValue();
  tASN1Base* v = vRef->GetStruct();
  // The dotted form and the braced form are both read. Output uses the braced form, with a name in
  // front of an arc where one is known, unless the whole OID has a registered name.
  v->EditContent(UnicodeString(u"2.5.4.3"));
  EXPECT_EQ(v->ContentAsOID(), "2.5.4.3");
  EXPECT_EQ(v->ContentAsString(), u"{ joint-iso-itu-t(2) 5 4 3 }");
  EXPECT_EQ(v->ContentAsASN1Value(), u"{ joint-iso-itu-t(2) 5 4 3 }");
  // A declaration registers its name; the name then selects the OID.
  v->EditContent(UnicodeString(u"id-test OBJECT IDENTIFIER ::= { iso(1) member-body(2) us(840) 5 }"));
  EXPECT_EQ(v->ContentAsOID(), "1.2.840.5");
  // The registered name now replaces the braced form in the output for this OID.
  EXPECT_EQ(v->ContentAsString(), u"id-test");
  v->EditContent(UnicodeString(u"{ 1 2 840 113549 }"));
  EXPECT_EQ(v->ContentAsOID(), "1.2.840.113549");
  v->EditContent(UnicodeString(u"id-test"));
  EXPECT_EQ(v->ContentAsOID(), "1.2.840.5");
  // The last arc is 4294967296 + 113549, so cutting it to 32 bits would silently give 113549, a
  // different and well-known identifier.
  v->EditContent(ObjectIdentifier("1.2.840.4295080845"));
  EXPECT_EQ(v->ContentAsOID(), "1.2.840.4295080845");
  // A name that is not registered gives the empty OID, which a mandatory value refuses.
  EXPECT_THROW(v->EditContent(UnicodeString(u"no-such-name")), EAssertionFailed);
  // An arc may not have a leading zero, and the first arc may not exceed 2. Both are refused as an
  // invalid OID by the assertion, while a negative number in text already fails in the number
  // conversion below.
  EXPECT_THROW(v->EditContent(ObjectIdentifier("1.02.3")), EAssertionFailed);
  EXPECT_THROW(v->EditContent(ObjectIdentifier("3.1")), EAssertionFailed);
  EXPECT_THROW(v->EditContent(UnicodeString(u"1.2.-5")), EConvertError);
  EXPECT_THROW(v->EditContent(UnicodeString(u"{ 1 2 -5 }")), EConvertError);
  // A name without a number can stand in braces only if it is known, since otherwise there is no
  // arc value to use.
  EXPECT_EQ(RaisedMessage([&] { v->EditContent(UnicodeString(u"{ foo 1 }")); }),
            "RegisterOID: Unknown identifier foo");
  // The value is still the one from before the refused edits.
  EXPECT_EQ(v->ContentAsOID(), "1.2.840.4295080845");
  // An optional value may be empty.
  v->GetStruct()->SetOptional(true);
  v->EditContent(UnicodeString(u""));
  EXPECT_EQ(v->ContentAsOID(), "");
}

TEST_F(ASN1StringTypes, CharacterStrings) {
  IPtr<iASN1Base> pRef = tASN1PrintableString::CreateValue();
  tASN1Base* p = pRef->GetStruct();
  p->EditContent(UnicodeString(u"Veldrin Tools (2)"));
  EXPECT_EQ(p->ContentAsString(), u"Veldrin Tools (2)");
  EXPECT_EQ(p->ContentAsASN1Value(), u"\"Veldrin Tools (2)\"");
  // The last entry is built with a count and a character because a literal holding just a zero
  // character would be read as an empty string.
  for (const UnicodeString& bad : {UnicodeString(u"a*b"), UnicodeString(u"a@b"), UnicodeString(1, u'\0')}) {
    EXPECT_EQ(RaisedMessage([&] { p->EditContent(bad); }), "Could not interpret contents");
  }
  EXPECT_EQ(p->ContentAsString(), u"Veldrin Tools (2)");

  IPtr<iASN1Base> nRef = tASN1NumericString::CreateValue();
  tASN1Base* n = nRef->GetStruct();
  n->EditContent(UnicodeString(u"12 34"));
  // NumericString admits digits and the space, so a minus sign is refused even though the text is
  // a number.
  EXPECT_THROW(n->EditContent(UnicodeString(u"-1")), eASN1DataError);
  IPtr<iASN1Base> ia5Ref = tASN1IA5String::CreateValue();
  tASN1Base* ia5 = ia5Ref->GetStruct();
  ia5->EditContent(UnicodeString(u"a@b.example"));
  // IA5String ends at character 127, and the accented letter is 233.
  EXPECT_THROW(ia5->EditContent(UnicodeString(u"caf\u00E9")), eASN1DataError);
  IPtr<iASN1Base> uRef = tASN1UTF8String::CreateValue();
  tASN1Base* u = uRef->GetStruct();
  u->EditContent(UnicodeString(u"say \"hi\" \U0001F600"));
  EXPECT_EQ(u->ContentAsASN1Value(), u"\"say \"hi\" \U0001F600\"");  // inner quotes as they are

  // Lengths count UTF-16 units.
  EXPECT_TRUE(tASN1CustomString::TryCheckValue(&tShort::ClassRec, u"\U0001F600", false));
  EXPECT_FALSE(tASN1CustomString::TryCheckValue(&tShort::ClassRec, u"a\U0001F600", false));
  // The last argument chooses how a failure is reported: true raises, false returns false.
  EXPECT_THROW(tASN1CustomString::TryCheckValue(&tShort::ClassRec, u"", true), eASN1DataError);
  // The same text gets opposite answers from two classes, so the character set comes from the
  // class record passed in.
  EXPECT_FALSE(tASN1CustomString::TryCheckValue(&tASN1PrintableString::ClassRec, u"*", false));
  EXPECT_TRUE(tASN1CustomString::TryCheckValue(&tASN1VisibleString::ClassRec, u"*", false));
  IPtr<iASN1Base> sRef = tShort::CreateValue();
  tASN1Base* s = sRef->GetStruct();
  EXPECT_THROW(s->EditContent(UnicodeString(u"abc")), eASN1DataError);
  s->EditContent(UnicodeString(u"ab"));
}

TEST_F(ASN1StringTypes, Times) {
  IPtr<iASN1Base> uRef = tASN1UtcTime::CreateValue();
  tASN1Base* u = uRef->GetStruct();
  // UTCTime has two year digits: 50 to 99 mean 1950 to 1999 and 00 to 49 mean 2000 to 2049. This
  // is the last second it can express, and the two edits below lie just outside at either end.
  u->EditContent(T(2049, 12, 31, 23, 59, 59));
  EXPECT_EQ(u->ContentAsString(), u"491231235959Z");
  EXPECT_EQ(u->ContentAsASN1Value(), u"\"491231235959Z\"");
  EXPECT_THROW(u->EditContent(T(2050, 1, 1, 0, 0, 0)), eASN1DataError);
  EXPECT_THROW(u->EditContent(T(1949, 12, 31, 23, 59, 59)), eASN1DataError);
  EXPECT_THROW(u->EditContent(T(2024, 2, 30, 0, 0, 0)), eASN1DataError);  // no such day
  SYSTEMTIME t{};
  EXPECT_TRUE(u->ContentAsSystemTime(t));
  // Reading back puts the century on again: 49 becomes 2049 and not 1949.
  EXPECT_EQ(t.wYear, 2049);
  // Times take no text.
  EXPECT_EQ(RaisedMessage([&] { u->EditContent(UnicodeString(u"491231235959Z")); }),
            "Could not interpret contents");

  IPtr<iASN1Base> gRef = tASN1GeneralizedTime::CreateValue();
  tASN1Base* g = gRef->GetStruct();
  // 500 milliseconds are written as .5, since the fraction carries no trailing zeros.
  g->EditContent(T(2024, 6, 15, 10, 0, 0, 500));
  EXPECT_EQ(g->ContentAsString(), u"20240615100000.5Z");
  g->EditContent(TDateTime(EncodeDate(2024, 6, 15) + EncodeTime(10, 30, 0, 250)));
  EXPECT_EQ(g->ContentAsString(), u"20240615103000.25Z");
  // A TDateTime counts days in floating point, so equality would be too strict. 1e-9 of a day is
  // about 0.09 milliseconds, finer than the millisecond being checked.
  EXPECT_NEAR(static_cast<double>(g->ContentAsDateTime()), static_cast<double>(EncodeDate(2024, 6, 15) + EncodeTime(10, 30, 0, 250)), 1e-9);

  // X.509: edits are trimmed to whole seconds.
  IPtr<iASN1Base> xRef = tASN1X509GeneralizedTime::CreateValue();
  tASN1Base* x = xRef->GetStruct();
  x->EditContent(T(2024, 6, 15, 10, 0, 0, 500));
  // The fraction is already gone from the stored value, not just left out of the text.
  EXPECT_TRUE(x->ContentAsSystemTime(t));
  EXPECT_EQ(t.wMilliseconds, 0);
  EXPECT_EQ(x->ContentAsString(), u"20240615100000Z");
}

TEST_F(ASN1StringTypes, GenericContent) {
  IPtr<iASN1Base> vRef = tASN1GenericContent::CreateValue();
  tASN1Base* v = vRef->GetStruct();
  tASN1TagDefinition app5{0x40, false, 5, atkDefault, {}};
  // This call does more than answer: it makes the value take over the class and number of the tag,
  // as the next checks show.
  EXPECT_TRUE(v->GetStruct()->SupportsTag(app5, {}));
  EXPECT_EQ(v->GetTypeName(), u"[APPLICATION 5]");
  EXPECT_EQ(v->GetCls(), 0x40);
  EXPECT_EQ(v->GetTag(), 5u);
  EXPECT_FALSE(v->GetConstructed());
  const struct {
    Byte fCls;
    Cardinal fTag;
    const char16_t* fName;
  } names[] = {{0x00, 12, u"[UNIVERSAL 12]"}, {0x80, 3, u"[3]"}, {0xC0, 70000, u"[PRIVATE 70000]"}};
  // The context class is shown by its number alone; the other classes carry their name in front.
  // 70000 also shows that a tag number may exceed 16 bits.
  for (const auto& c : names) {
    v->SetCls(c.fCls);
    v->SetTag(c.fTag);
    EXPECT_EQ(v->GetTypeName(), c.fName);
  }
  EXPECT_FALSE(v->GetModified());  // the tag changes without a modification mark
  tASN1TagDefinition constructed{0x80, true, 1, atkDefault, {}};
  // Only primitive encodings fit, because the value keeps its content as plain octets and has no
  // components.
  EXPECT_FALSE(v->GetStruct()->SupportsTag(constructed, {}));
  v->EditContent(UnicodeString(u"0A0B"));
  EXPECT_EQ(v->ContentAsASN1Value(), u"'0A0B'h");
}

// ---------------------------------------------------------------------------------------
// Through the DER coder

namespace {

// Contents may stay unchecked until they are first accessed, so a successful return does not mean
// that they are well formed. The caller must hold the returned reference while it uses the plain
// pointer from GetStruct.
IPtr<iASN1Base> Load(tASN1StructClass aClass, const char* aDerHex) {
  IPtr<iASN1Base> v = aClass->CreateValue();
  const TBytes der = B(aDerHex);
  tReadStream s(der);
  v->GetStruct()->LoadFromStream(s, fmtDER());
  return v;
}

// The full encoding with tag and length, unlike ContentAsBytes, which gives the content octets
// alone.
std::string Saved(tASN1Base* aValue) {
  TMemoryStream out;
  aValue->SaveToStream(out, fmtDER());
  return Hex(TBytes(out.Memory(), static_cast<size_t>(out.GetSize())));
}

// A copy that may be edited, of a value read from DER (those are read-only).
IPtr<iASN1Base> Writable(tASN1StructClass aClass, const char* aDerHex) {
  IPtr<iASN1Base> v = aClass->CreateValue();
  // Passes the content octets through an edit. The new value therefore counts as modified and is
  // written by the encoding rules, not copied as read. The loaded value is a temporary that lives
  // until the end of this statement.
  v->GetStruct()->EditContent(Load(aClass, aDerHex)->GetStruct()->ContentAsBytes());
  return v;
}

}  // namespace

TEST_F(ASN1StringTypes, ReadAndWrittenAsDER) {
  // Unchanged values are written back as read.
  const struct {
    tASN1StructClass fClass;
    const char* fDer;
    const char16_t* fText;
  } rows[] = {
      {&tASN1BitString::ClassRec, "030204A0", u"'1010'b"},
      {&tASN1BitString::ClassRec, "030204AF", u"'1010'b"},  // unused bits set as read
      {&tASN1OctetString::ClassRec, "0402A53C", u"'A53C'h"},
      {&tASN1ObjectIdentifier::ClassRec, "06092A864886F70D01010B", u"{ iso(1) member-body(2) 840 113549 1 1 11 }"},
      {&tASN1ObjectIdentifier::ClassRec, "06082A8648908086F70D", u"{ iso(1) member-body(2) 840 4295080845 }"},
      {&tASN1UTF8String::ClassRec, "0C0541F09F9880", u"\"A\U0001F600\""},
      {&tASN1UTF8String::ClassRec, "0C07EDA0BDEDB88041", u"\"\U0001F600A\""},  // three plus three octets
      {&tASN1UniversalString::ClassRec, "1C08000000410001F600", u"\"A\U0001F600\""},
      {&tASN1BMPString::ClassRec, "1E0400E90041", u"\"\u00E9A\""},
      {&tASN1TeletexString::ClassRec, "1402E941", u"\"\u00E9A\""},
      {&tASN1UtcTime::ClassRec, "17113234303232393233333030302D30313330", u"\"240301010000Z\""},
      {&tASN1GeneralizedTime::ClassRec, "181332303234303631353130333030302E3235305A", u"\"20240615103000.25Z\""},
  };
  // Several inputs are not in the form this library would write itself, such as set unused bits or
  // a time with an offset. Text shows the normalized value while saving must return the input
  // octet for octet.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.fDer);
    IPtr<iASN1Base> v = Load(r.fClass, r.fDer);
    EXPECT_EQ(v->GetStruct()->ContentAsASN1Value(), r.fText);
    EXPECT_EQ(Saved(v->GetStruct()), r.fDer);
  }
  // Malformed contents are refused on first access.
  const struct {
    // The OID rows cover empty content, an arc cut off after a continuation octet, an arc padded
    // with a leading 80, and an arc of 2 * 128^9 = 2^64, one more than 64 bits hold. The string
    // rows cover an overlong and a truncated UTF-8 sequence, an odd BMPString length and a code
    // point above 10FFFF.
    tASN1StructClass fClass;
    const char* fDer;
  } bad[] = {
      {&tASN1BitString::ClassRec, "030101"},   // unused bits without a bit octet
      {&tASN1BitString::ClassRec, "03020880"},
      {&tASN1ObjectIdentifier::ClassRec, "0600"},
      {&tASN1ObjectIdentifier::ClassRec, "06022A86"},
      {&tASN1ObjectIdentifier::ClassRec, "06042A808648"},
      {&tASN1ObjectIdentifier::ClassRec, "060B2A82808080808080808000"},
      {&tASN1UTF8String::ClassRec, "0C02C0AF"},
      {&tASN1UTF8String::ClassRec, "0C03E282"},
      {&tASN1BMPString::ClassRec, "1E0300E900"},
      {&tASN1UniversalString::ClassRec, "1C0400110000"},
      {&tASN1PrintableString::ClassRec, "1301E9"},
      {&tASN1UtcTime::ClassRec, "170D3233303232393132303030305A"},  // 2023-02-29
      {&tASN1X509GeneralizedTime::ClassRec, "181332303234303631353130333030302E3235305A"},
  };
  for (const auto& c : bad) {
    IPtr<iASN1Base> v;
    // Loading and first access are both inside the check, because the error may come from either.
    // The common base Exception is expected since the kind of error differs between the types.
    EXPECT_THROW(
        {
          v = Load(c.fClass, c.fDer);
          v->GetStruct()->ContentAsASN1Value();
        },
        Exception)
        << c.fDer;
  }
  EXPECT_EQ(RaisedMessage([] { Load(&tASN1UTF8String::ClassRec, "0C02C0AF")->GetStruct()->ContentAsString(); }),
            "Could not interpret contents");
}

TEST_F(ASN1StringTypes, EditedValuesWrittenAsDER) {
  IPtr<iASN1Base> bitsRef = Writable(&tASN1BitString::ClassRec, "030204AF");
  // Counterpart of the 030204AF row in ReadAndWrittenAsDER: after an edit the four unused bits of
  // AF are written as 0.
  EXPECT_EQ(Saved(bitsRef->GetStruct()), "030204A0");  // the unused bits are cleared
  IPtr<iASN1Base> oidRef = tASN1ObjectIdentifier::CreateValue();
  // The largest arc that fits 64 bits. At 7 bits an octet it needs ten: the first carries the top
  // bit (81), eight are FF, and 7F without the continuation bit ends it.
  oidRef->GetStruct()->EditContent(ObjectIdentifier("1.2.18446744073709551615"));
  EXPECT_EQ(Saved(oidRef->GetStruct()), "060B2A81FFFFFFFFFFFFFFFF7F");
  IPtr<iASN1Base> utf8Ref = tASN1UTF8String::CreateValue();
  utf8Ref->GetStruct()->EditContent(UnicodeString(u"A\U0001F600"));
  EXPECT_EQ(Saved(utf8Ref->GetStruct()), "0C0541F09F9880");
  IPtr<iASN1Base> ucsRef = tASN1UniversalString::CreateValue();
  // The two UTF-16 units of U+1F600 are joined into one four-octet character, so the content is 8
  // octets and not 12.
  ucsRef->GetStruct()->EditContent(UnicodeString(u"A\U0001F600"));
  EXPECT_EQ(Saved(ucsRef->GetStruct()), "1C08000000410001F600");
  IPtr<iASN1Base> t61Ref = tASN1TeletexString::CreateValue();
  t61Ref->GetStruct()->EditContent(UnicodeString(u"\u00E9"));
  EXPECT_EQ(Saved(t61Ref->GetStruct()), "1401E9");
  // The edit succeeds, as it does not test whether the character can be encoded. The error comes
  // when the value is saved.
  t61Ref->GetStruct()->EditContent(UnicodeString(u"\u20AC"));  // no Latin-1 character
  EXPECT_THROW(Saved(t61Ref->GetStruct()), eASN1DataError);
  IPtr<iASN1Base> utcRef = tASN1UtcTime::CreateValue();
  utcRef->GetStruct()->EditContent(T(2024, 3, 1, 1, 0, 0));
  EXPECT_EQ(Saved(utcRef->GetStruct()), "170D3234303330313031303030305A");
  IPtr<iASN1Base> x509Ref = tASN1X509GeneralizedTime::CreateValue();
  x509Ref->GetStruct()->EditContent(T(2024, 6, 15, 10, 0, 0, 500));
  EXPECT_EQ(Saved(x509Ref->GetStruct()), "180F32303234303631353130303030305A");
  IPtr<iASN1Base> genRef = tASN1GenericContent::CreateValue();
  // The leading octet 45 is application class (40) plus tag number 5, and the value keeps both so
  // that it can be written back under the same tag.
  tReadStream s(B("45020A0B"));
  genRef->GetStruct()->LoadFromStream(s, fmtDER());
  EXPECT_EQ(genRef->GetStruct()->GetTypeName(), u"[APPLICATION 5]");
  EXPECT_EQ(Hex(genRef->GetStruct()->ContentAsBytes()), "0A0B");
  EXPECT_EQ(Saved(genRef->GetStruct()), "45020A0B");
}

// ---------------------------------------------------------------------------------------
// As components of a structure

namespace {

class tHolder : public tASN1Class<tHolder, tASN1CustomStruct, "tHolder"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1StructClass);
};
constexpr tASN1TagDefinition kHolderTag[] = {{cASN1Universal, true, 16, atkDefault, u""}};
// The order of this table is the order of the elements in the encoding and gives the index that
// Field takes. The implicit tag [0] replaces the BIT STRING tag 03, so that component starts with
// 80 and is told from the others by its context class.
constexpr tASN1FieldDefinition kHolderFields[] = {
    {.fTagDef = {cASN1Universal, false, 6, atkDefault, u"id"}, .fClass = &tASN1ObjectIdentifier::ClassRec},
    {.fTagDef = {cASN1Universal, false, 4, atkDefault, u"data"}, .fOptSpec = aosOptional,
     .fClass = &tASN1OctetString::ClassRec},
    {.fTagDef = {cASN1Universal, false, 12, atkDefault, u"name"}, .fClass = &tASN1UTF8String::ClassRec},
    {.fTagDef = {cASN1Context, false, 0, atkImplicit, u"bits"}, .fClass = &tASN1BitString::ClassRec},
    {.fTagDef = {cASN1Universal, false, 23, atkDefault, u"when"}, .fClass = &tASN1UtcTime::ClassRec},
};
constexpr tASN1ClassDefinition kHolderDef{.fMetaTypeName = u"VqTest.Holder", .fTags = kHolderTag, .fFields = kHolderFields};
const tASN1ClassDefinition* tHolder::MetaData(tASN1StructClass) { return &kHolderDef; }

// Returns a plain pointer into the tree, valid while the caller holds the structure. The index
// counts components in the table, so bits is 3 whether or not the optional data is present.
tASN1Base* Field(tASN1Base* aStruct, int32_t aIndex) {
  IPtr<iASN1CustomStruct> s = Supports<iASN1CustomStruct>(static_cast<iASN1Base*>(aStruct));
  return s->GetItems(aIndex)->GetStruct();
}

// SEQUENCE { 2.5.4.3, 'A53C'H, "A" U+1F600, [0] '1010'B with unused bits set, 240301010000Z }
constexpr const char* kHolder =
    "3023" "0603550403" "0402A53C" "0C0541F09F9880" "800204AF" "170D3234303330313031303030305A";

}  // namespace

TEST_F(ASN1StringTypes, ComponentsOfAStructure) {
  IPtr<iASN1Base> ref = tHolder::CreateValue();
  tASN1Base* h = ref->GetStruct();
  // For a structure the octets include the outer tag and length, unlike the primitive types, which
  // take content alone.
  h->EditContent(B(kHolder));  // read into a writable tree
  EXPECT_EQ(Field(h, 0)->ContentAsString(), u"{ joint-iso-itu-t(2) 5 4 3 }");
  EXPECT_EQ(Field(h, 1)->ContentAsASN1Value(), u"'A53C'h");
  EXPECT_EQ(Field(h, 2)->ContentAsString(), u"A\U0001F600");
  EXPECT_EQ(Field(h, 3)->ContentAsASN1Value(), u"'1010'b");
  EXPECT_EQ(Field(h, 4)->ContentAsString(), u"240301010000Z");
  EXPECT_EQ(Saved(h), kHolder);  // unchanged: copied as read, unused bits included
  // An OPTIONAL OCTET STRING edited empty is left out; the other fields stay as read.
  Field(h, 1)->EditContent(TBytes());
  // Leaving out the four octets of data takes the length from 35 (23) to 31 (1F). The AF of the
  // untouched bits is still copied as read although the parent is encoded anew.
  EXPECT_EQ(Saved(h), "301F" "0603550403" "0C0541F09F9880" "800204AF" "170D3234303330313031303030305A");
  // Edited values are written by their own rules.
  Field(h, 3)->EditContent(UnicodeString(u"'101'B"));
  Field(h, 2)->EditContent(UnicodeString(u"\U0001F600"));
  Field(h, 0)->EditContent(UnicodeString(u"1.2.18446744073709551615"));
  // The three edited parts take 13, 6 and 4 octets and the time 15, together 38, which is 26 in
  // hex. The bits 101 are now written as 05A0, with clean unused bits.
  EXPECT_EQ(Saved(h), "3026" "060B2A81FFFFFFFFFFFFFFFF7F" "0C04F09F9880" "800205A0" "170D3234303330313031303030305A");
  // A mandatory identifier cannot be left empty.
  EXPECT_THROW(Field(h, 0)->EditContent(UnicodeString(u"")), EAssertionFailed);
}

// Empty strings in mandatory components are values: a re-encoded parent writes them.
TEST_F(ASN1StringTypes, EmptyMandatoryStringsSurviveAReencode) {
  // Name is 0C00 and bits are 800100, a BIT STRING of no bits that still needs its count octet.
  // Data is absent.
  constexpr const char* kEmpty = "3019" "0603550403" "0C00" "800100" "170D3234303330313031303030305A";
  IPtr<iASN1Base> ref = tHolder::CreateValue();
  tASN1Base* h = ref->GetStruct();
  h->EditContent(B(kEmpty));
  EXPECT_EQ(Saved(h), kEmpty);
  // Without an edit the parent would be copied as read and the empty components would never be
  // tested for presence.
  Field(h, 0)->EditContent(UnicodeString(u"2.5.4.4"));  // the parent is encoded anew
  EXPECT_EQ(Saved(h), "3019" "0603550404" "0C00" "800100" "170D3234303330313031303030305A");
  // Edited empty, they stay present too; an OPTIONAL one edited empty is still left out.
  Field(h, 2)->EditContent(UnicodeString(u"x"));
  // Goes through a non-empty value first, so that this is a real change to empty and not a repeat
  // of what was read.
  Field(h, 2)->EditContent(UnicodeString(u""));
  Field(h, 1)->EditContent(TBytes());
  EXPECT_EQ(Saved(h), "3019" "0603550404" "0C00" "800100" "170D3234303330313031303030305A");
}

// ---------------------------------------------------------------------------------------
// Against the openssl command line

namespace {

// The DER that "openssl asn1parse -genstr" makes of aSpec, as hex; empty when it fails.
std::string OpensslGenstr(const std::string& aSpec) {
  // mkstemp replaces the X characters in place, so this must be a writable array and not a pointer
  // to a literal.
  char path[] = "/tmp/vqgenstrXXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "";
  // openssl opens the file by its name; the descriptor was needed just to create it.
  close(fd);
  // The spec stands between single quotes in a shell command, so it must not contain one itself.
  const std::string cmd = "openssl asn1parse -genstr '" + aSpec + "' -noout -out " + path + " >/dev/null 2>&1";
  std::string hex;
  if (std::system(cmd.c_str()) == 0) {
    FILE* f = std::fopen(path, "rb");
    if (f) {
      std::vector<uint8_t> b;
      // An int, so that the octet FF stays distinct from EOF.
      int c;
      while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<uint8_t>(c));
      std::fclose(f);
      hex = Hex(TBytes(b.data(), b.size()));
    }
  }
  // Reached after a failed command as well, so the temporary file does not stay behind.
  unlink(path);
  return hex;
}

}  // namespace

TEST_F(ASN1StringTypes, AgainstOpensslGenstr) {
  const struct {
    const char* fSpec;
    tASN1StructClass fClass;
    const char16_t* fText;
  } rows[] = {
      {"FORMAT:UTF8,UTF8:A\xF0\x9F\x98\x80\xC3\xA9", &tASN1UTF8String::ClassRec, u"A\U0001F600\u00E9"},
      {"FORMAT:UTF8,BMP:A\xC3\xA9", &tASN1BMPString::ClassRec, u"A\u00E9"},
      {"FORMAT:UTF8,UNIV:A\xF0\x9F\x98\x80", &tASN1UniversalString::ClassRec, u"A\U0001F600"},
      {"FORMAT:UTF8,T61:\xC3\xA9", &tASN1TeletexString::ClassRec, u"\u00E9"},
      {"IA5:a@b", &tASN1IA5String::ClassRec, u"a@b"},
      {"PRINTABLESTRING:Veldrin Tools", &tASN1PrintableString::ClassRec, u"Veldrin Tools"},
      {"UTCTIME:240229233000-0130", &tASN1UtcTime::ClassRec, u"240301010000Z"},
      {"GENTIME:20240615103000.25Z", &tASN1GeneralizedTime::ClassRec, u"20240615103000.25Z"},
      {"OID:1.2.840.113549.1.1.11", &tASN1ObjectIdentifier::ClassRec, u"{ iso(1) member-body(2) 840 113549 1 1 11 }"},
      {"OID:2.999.18446744073709551615", &tASN1ObjectIdentifier::ClassRec, u"{ joint-iso-itu-t(2) 999 18446744073709551615 }"},
      {"FORMAT:BITLIST,BITSTR:0,2,9", &tASN1BitString::ClassRec, u"1010000001"},
      {"FORMAT:HEX,OCTETSTRING:A53C", &tASN1OctetString::ClassRec, u"A53C"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.fSpec);
    const std::string der = OpensslGenstr(r.fSpec);
    // A missing or failing openssl gives an empty string and ends the test as a failure, not as a
    // skip.
    ASSERT_FALSE(der.empty());
    IPtr<iASN1Base> v = Load(r.fClass, der.c_str());
    const UnicodeString text = v->GetStruct()->ContentAsString();
    EXPECT_EQ(text, r.fText);
    // The same value built here is written as openssl writes it (UTCTime in its "Z" form).
    if (r.fClass == &tASN1UtcTime::ClassRec) continue;
    IPtr<iASN1Base> w = r.fClass->CreateValue();
    tASN1Base* src = v->GetStruct();
    SYSTEMTIME t{};
    // Each type is rebuilt from a form its edit accepts. The text of a BIT STRING is unquoted and
    // that of an OID carries names, so content octets and the dotted OID are used instead. Times
    // take no text and go through SYSTEMTIME, which the condition itself fills.
    if (r.fClass == &tASN1BitString::ClassRec || r.fClass == &tASN1OctetString::ClassRec)
      w->GetStruct()->EditContent(src->ContentAsBytes());
    else if (r.fClass == &tASN1ObjectIdentifier::ClassRec)
      w->GetStruct()->EditContent(src->ContentAsOID());
    else if (r.fClass == &tASN1GeneralizedTime::ClassRec && src->ContentAsSystemTime(t))
      w->GetStruct()->EditContent(t);
    else
      w->GetStruct()->EditContent(text);
    EXPECT_EQ(Saved(w->GetStruct()), der);
  }
  // Elements 0, 2 and 9 of a set: the named bits openssl writes.
  const uint8_t set[2] = {0x05, 0x02};
  IPtr<iASN1Base> bits = tASN1BitString::CreateValue();
  dynamic_cast<tASN1BitString*>(bits->GetStruct())->EditContent(set, 2);
  EXPECT_EQ(Saved(bits->GetStruct()), OpensslGenstr("FORMAT:BITLIST,BITSTR:0,2,9"));
  EXPECT_EQ(bits->GetStruct()->ContentAsString(), u"1010000001");
}

// Unlike an OCTET STRING, an empty generic element stays present: it is written back.
TEST_F(ASN1StringTypes, EmptyGenericElementsStayPresent) {
  IPtr<iASN1Base> editedRef = tASN1GenericContent::CreateValue();
  editedRef->GetStruct()->EditContent(TBytes());
  // The text of a generic value may be empty without meaning absent, since the element still
  // carries a tag that would be lost if it were left out.
  EXPECT_TRUE(editedRef->GetStruct()->UpdatePresent());
  IPtr<iASN1Base> readRef = tASN1GenericContent::CreateValue();
  // A context element [0] of length 0, so the tag and the zero length are the whole element.
  tReadStream s(B("8000"));
  readRef->GetStruct()->LoadFromStream(s, fmtDER());
  EXPECT_TRUE(readRef->GetStruct()->UpdatePresent());
  EXPECT_EQ(Saved(readRef->GetStruct()), "8000");
  IPtr<iASN1Base> octetsRef = tASN1OctetString::CreateValue();
  octetsRef->GetStruct()->EditContent(TBytes());
  EXPECT_FALSE(octetsRef->GetStruct()->UpdatePresent());
}
