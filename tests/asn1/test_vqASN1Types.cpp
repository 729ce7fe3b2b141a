// The primitive types BOOLEAN, INTEGER (small, large, named), ENUMERATED and NULL: class
// functions and start-up mapping, edits and their checks, range and SIZE checks, typed
// content access, value notation; the value classes collected by sweeps.
#include <gtest/gtest.h>

#include <string>

#include "ASN1Sweeps.h"
#include "TestSchema.h"
#include "TestSupport.h"
#include "Veldrin.DSI.PKTypes.h"
#include "vqASN1Types.h"

using namespace vq;
using vqtest::RaisedMessage;

namespace {

template <class T>
T* Obj(const IPtr<iASN1Base>& v) {
  return dynamic_cast<T*>(v->GetStruct());
}

// A failed parse is recorded without ending the test, and the reference is returned all the same,
// so the caller runs on with whatever FromBase10 left in it.
IPtr<iDSInteger> Dec(const char* aText) {
  IPtr<iDSInteger> d;
  EXPECT_TRUE(MustGetDSIArith()->FromBase10(aText, d, false));
  return d;
}

// Compares pool integers by value rather than by pointer: the text comes from the integer's
// conversion interface. The argument is dereferenced unchecked, so it must not be null.
std::string Decimal(const IPtr<iDSInteger>& d) {
  IPtr<iDSIntegerConv> c;
  d->AsIntegerConv(c);
  return c->ToBase10();
}

// Two sweeps after each test bring the collector back to where it was.
using ASN1Types = vqtest::tASN1SweepTest;

}  // namespace

// Works on the class records themselves, without creating a value. The mapping is shared by the
// whole process, so the registrations tried here are ones expected to raise.
TEST_F(ASN1Types, ClassFunctionsAndStartupMapping) {
  const struct {
    tASN1StructClass fClass;
    const char16_t* fTypeName;
    Cardinal fTag;
  } rows[] = {
      {&tASN1Boolean::ClassRec, u"BOOLEAN", 1},
      {&tASN1CustomInteger::ClassRec, u"INTEGER", 2},
      {&tASN1LargeInteger::ClassRec, u"INTEGER", 2},
      {&tASN1SmallInteger::ClassRec, u"INTEGER (SIZE(0..8))", 2},
      {&tASN1NamedInteger::ClassRec, u"INTEGER", 2},
      {&tASN1Enumerated::ClassRec, u"ENUMERATED", 10},
      {&tASN1Null::ClassRec, u"NULL", 5},
      {&tASN1CustomData::ClassRec, u"EOC", 0},
  };
  for (const auto& r : rows) {
    // Puts the class name into a failure message; several rows share the type name INTEGER and tag
    // 2, so those alone would not tell which row failed.
    SCOPED_TRACE(r.fClass->ClassName());
    EXPECT_EQ(r.fClass->MetaTypeName(), r.fTypeName);
    EXPECT_EQ(r.fClass->MetaTagCount(), 1);
    const tASN1TagDefinition t = r.fClass->MetaTag(0);
    EXPECT_EQ(t.fTag, r.fTag);
    EXPECT_EQ(t.fCls, cASN1Universal);
    EXPECT_FALSE(t.fConstructed);
    EXPECT_EQ(t.fTagKind, atkDefault);
  }
  // Start-up mapped the types onto themselves; the large integer took the family's cell.
  EXPECT_EQ(tASN1CustomInteger::ClassRec.GetActualClass(), &tASN1LargeInteger::ClassRec);
  EXPECT_EQ(tASN1Boolean::ClassRec.GetActualClass(), &tASN1Boolean::ClassRec);
  // A type name that is already taken raises when registered with false, even by the class that
  // holds it. The message names the holder.
  EXPECT_EQ(RaisedMessage([] { tASN1Boolean::ClassRec.RegisterAsMappedClass(false); }),
            "MetaType BOOLEAN already mapped as tASN1Boolean");
  EXPECT_EQ(RaisedMessage([] { tASN1SmallInteger::ClassRec.RegisterAsMappedClass(false); }),
            "MetaType INTEGER (SIZE(0..8)) already mapped as tASN1SmallInteger");
  EXPECT_EQ(RaisedMessage([] { tASN1Null::ClassRec.RegisterAsMappedClass(false); }),
            "MetaType NULL already mapped as tASN1Null");
  // Ranges: the small integer's SIZE (0..8), the named integer's value range of its type.
  EXPECT_EQ(tASN1SmallInteger::ClassRec.MetaRangeKind(), arkLength);
  // For arkLength the bounds count content octets, not values: 8 octets are exactly an Int64.
  EXPECT_EQ(tASN1SmallInteger::ClassRec.MetaRangeHigh(), 8);
  EXPECT_EQ(tASN1NamedInteger::ClassRec.MetaRangeKind(), arkValue);
  EXPECT_EQ(tASN1NamedInteger::ClassRec.MetaRangeLow(), INT32_MIN);
  EXPECT_EQ(tASN1NamedInteger::ClassRec.MetaRangeHigh(), INT32_MAX);
  // A generated enumeration narrows the range to its own numbers, here 0 to 2, where the plain
  // named integer takes all 32 bits.
  EXPECT_EQ(vqschema::tColor::ClassRec.MetaRangeLow(), 0);
  EXPECT_EQ(vqschema::tColor::ClassRec.MetaRangeHigh(), 2);
  EXPECT_EQ(tASN1LargeInteger::ClassRec.MetaRangeKind(), arkNone);
}

// The steps share one value and depend on their order: the unmodified check must come before the
// first edit that changes anything.
TEST_F(ASN1Types, BooleanEdits) {
  IPtr<iASN1Base> b = tASN1Boolean::CreateValue();
  tASN1Base* o = b->GetStruct();
  EXPECT_FALSE(o->ContentAsBoolean());
  EXPECT_EQ(o->ContentAsString(), u"false");
  o->EditContent(false);  // the current value: not modified
  EXPECT_FALSE(o->GetModified());
  // Text is matched without regard to case, while the value notation read back is lower case.
  o->EditContent(u"TRUE");
  EXPECT_TRUE(o->ContentAsBoolean());
  EXPECT_TRUE(o->GetModified());
  EXPECT_EQ(o->ContentAsASN1Value(), u"true");
  // The refused edit runs twice, once for its message and once for its exception type. The value
  // must still be true afterwards, so a failed edit leaves the content alone.
  EXPECT_EQ(RaisedMessage([&] { o->EditContent(u"yes"); }), "Could not interpret contents");
  EXPECT_THROW(o->EditContent(u"yes"), eASN1DataError);
  EXPECT_TRUE(o->ContentAsBoolean());
  o->EditContent(u"False");
  EXPECT_FALSE(o->ContentAsBoolean());
  EXPECT_FALSE(o->GetConstructed());
  EXPECT_EQ(o->GetTag(), 1u);
  // Tag, class and constructed bit are fixed by the type, so each setter raises with the class
  // name in the message.
  EXPECT_EQ(RaisedMessage([&] { o->SetTag(3); }), "Cannot set Tag in class tASN1Boolean");
  EXPECT_EQ(RaisedMessage([&] { o->SetCls(0x80); }), "Cannot set Cls in class tASN1Boolean");
  EXPECT_EQ(RaisedMessage([&] { o->SetConstructed(true); }), "Cannot set Constructed in class tASN1Boolean");
  EXPECT_EQ(RaisedMessage([&] { o->ContentAsInt64(); }), "Class tASN1Boolean does not implement ContentAsInt64");
}

TEST_F(ASN1Types, SmallIntegerEdits) {
  IPtr<iASN1Base> v = tASN1SmallInteger::CreateValue();
  tASN1Base* o = v->GetStruct();
  // Octets are read as two's complement with the sign in the top bit, so FF FF is -1 and not
  // 65535.
  o->EditContent(TBytes{0xFF, 0xFF});
  EXPECT_EQ(o->ContentAsInt64(), -1);
  // Nine octets are one more than the range's upper bound of 8.
  EXPECT_EQ(RaisedMessage([&] { o->EditContent(TBytes(9)); }), "Value is too large for transform");
  // Empty octets are accepted and read as zero, not refused as too short.
  o->EditContent(TBytes());
  EXPECT_EQ(o->ContentAsInt64(), 0);
  // Every Int64 meets SIZE (0..8).
  for (Int64 x : {INT64_MIN, INT64_MIN + 1, Int64{-129}, Int64{-128}, Int64{127}, Int64{128}, INT64_MAX}) {
    // The list sits on the edges of the encoding: -128 and 127 still fit one octet, -129 and 128
    // need two, and the Int64 limits fill all eight.
    o->EditContent(x);
    EXPECT_EQ(o->ContentAsInt64(), x);
    EXPECT_EQ(o->ContentAsString(), W(IntToStr(x)));
  }
  o->EditContent(5);  // an int goes to the Int64 form
  EXPECT_EQ(o->ContentAsInt64(), 5);
  o->EditContent(u"-42");
  EXPECT_EQ(o->ContentAsInteger(), -42);
  // A negative value is wrapped into the unsigned type, as the cast does, and raises nothing.
  EXPECT_EQ(o->ContentAsCardinal(), static_cast<Cardinal>(-42));
  EXPECT_THROW(o->EditContent(u"4x"), EConvertError);
  EXPECT_EQ(o->ContentAsInt64(), -42);
  // Its pool integer, and the DER content octets.
  EXPECT_EQ(Decimal(o->ContentAsDSInt(true)), "-42");
  // One octet is enough for -42: 256 - 42 = 214, which is D6.
  EXPECT_EQ(o->ContentAsBytes(), (TBytes{0xD6}));
}

TEST_F(ASN1Types, SmallIntegerRejectsOtherIntegerKinds) {
  IPtr<iASN1Base> v = tASN1SmallInteger::CreateValue();
  // The pool form is not one of the small integer's edits.
  EXPECT_EQ(RaisedMessage([&] { v->GetStruct()->EditContent(Dec("7")); }), "Could not interpret contents");
  IPtr<iASN1Integer> i = Supports<iASN1Integer>(v.get());
  // Ends the test on null, since the following lines dereference the interface.
  ASSERT_TRUE(i);
  i->EditContent(Int64{77});
  EXPECT_EQ(i->ContentAsInt64(), 77);
  EXPECT_EQ(i->ContentAsInteger(), 77);
  // The conversion goes one way: this class answers a pool integer although it refuses one as an
  // edit.
  EXPECT_EQ(Decimal(i->ContentAsDSInt(false)), "77");
}

TEST_F(ASN1Types, LargeIntegerValuesAndEdges) {
  IPtr<iASN1Base> v = tASN1LargeInteger::CreateValue();
  tASN1Base* o = v->GetStruct();
  // No value: a local zero is answered, a global zero stored.
  IPtr<iDSInteger> local = o->ContentAsDSInt(true);
  ASSERT_TRUE(local);
  EXPECT_TRUE(local->IsZero());
  IPtr<iDSInteger> stored = o->ContentAsDSInt(false);
  ASSERT_TRUE(stored);
  // Different objects show that the first call did not store its zero. The order matters: once the
  // call with false has stored one, there is no longer an empty value to observe.
  EXPECT_NE(stored.get(), local.get());
  EXPECT_EQ(o->ContentAsDSInt(false).get(), stored.get());
  EXPECT_EQ(o->ContentAsString(), u"0");
  const struct {
    const char* fDec;
    const char* fError;
  } rows[] = {
      {"1208925819614629174706176", "Value is too large for transform"},  // 2^80
      {"9223372036854775808", "Value is too large for transform"},        // 2^63
      {"-9223372036854775807", nullptr},
      {"-9223372036854775808", nullptr},
      {"9223372036854775807", nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.fDec);
    // The text is kept at full precision whatever its size; only the narrowing to Int64 can fail.
    // 2^63 is one above INT64_MAX and raises, while -2^63 is INT64_MIN and still fits.
    o->EditContent(ToUnicode(r.fDec));
    EXPECT_EQ(o->ContentAsString(), ToUnicode(r.fDec));
    if (r.fError) {
      EXPECT_EQ(RaisedMessage([&] { o->ContentAsInt64(); }), r.fError);
    } else {
      EXPECT_EQ(std::to_string(o->ContentAsInt64()), r.fDec);
    }
  }
  // The given reference is kept, not copied.
  IPtr<iDSInteger> d = Dec("123456789012345678901234567890");
  o->EditContent(d);
  EXPECT_EQ(o->ContentAsDSInt(false).get(), d.get());
  EXPECT_EQ(o->ContentAsBytes(),
            (TBytes{0x01, 0x8E, 0xE9, 0x0F, 0xF6, 0xC3, 0x73, 0xE0, 0xEE, 0x4E, 0x3F, 0x0A, 0xD2}));
  // The top bit of the single octet is the sign, so 80 reads as 128 - 256 = -128.
  o->EditContent(TBytes{0x80});
  EXPECT_EQ(o->ContentAsString(), u"-128");
  o->EditContent(Int64{-129});
  // -129 no longer fits one octet; in two it is 65536 - 129 = 65407, which is FF 7F.
  EXPECT_EQ(o->ContentAsBytes(), (TBytes{0xFF, 0x7F}));
  EXPECT_THROW(o->EditContent(u"12ab"), EConvertError);
  EXPECT_EQ(o->ContentAsString(), u"-129");
  // The octet-string forms answer the content octets too.
  IPtr<iSecretKey> key;
  o->ContentAsOctetString(key);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->GetKeyLen(), 2);
  EXPECT_EQ(o->ContentAsOctetString(), (OctetString{0xFF, 0x7F}));
}

TEST_F(ASN1Types, NamedIntegerAndEnumeratedRanges) {
  IPtr<iASN1Base> c = vqschema::tColor::CreateValue();
  tASN1Base* o = c->GetStruct();
  EXPECT_EQ(o->GetTag(), 10u);
  EXPECT_EQ(o->GetTypeName(), u"ENUMERATED");
  // The loop leaves the value at 2, which the name check after it relies on.
  for (Int64 x = 0; x <= 2; ++x) {
    o->EditContent(x);
    EXPECT_EQ(o->ContentAsInt64(), x);
  }
  EXPECT_EQ(o->ContentAsString(), u"blue");
  EXPECT_EQ(RaisedMessage([&] { o->EditContent(3); }), "Value is too large for transform");
  EXPECT_EQ(RaisedMessage([&] { o->EditContent(-1); }), "Value is too small for transform");
  // An unknown name is refused by the range check with the same message as -1, not as text that
  // could not be interpreted.
  EXPECT_EQ(RaisedMessage([&] { o->EditContent(u"purple"); }), "Value is too small for transform");
  // Names are matched without regard to case and come back in the spelling of the schema.
  o->EditContent(u"Green");
  EXPECT_EQ(o->ContentAsInt64(), 1);
  EXPECT_EQ(o->ContentAsASN1Value(), u"green");
  // The named integer does not answer pool integers, so neither its octets.
  EXPECT_EQ(RaisedMessage([&] { o->ContentAsBytes(); }), "Class tColor does not implement ContentAsDSInt");
  // The plain named integer: names are decimal text, the range is 32 bits.
  IPtr<iASN1Base> n = tASN1NamedInteger::CreateValue();
  n->GetStruct()->EditContent(u"-2147483648");
  EXPECT_EQ(n->GetStruct()->ContentAsInt64(), INT32_MIN);
  EXPECT_EQ(n->GetStruct()->ContentAsString(), u"-2147483648");
  // 2^31 is one above INT32_MAX. The shift is done in Int64 because 2^31 does not fit a 32-bit
  // int.
  EXPECT_EQ(RaisedMessage([&] { n->GetStruct()->EditContent(Int64{1} << 31); }), "Value is too large for transform");
}

TEST_F(ASN1Types, NullAndPresence) {
  IPtr<iASN1Base> n = tASN1Null::CreateValue();
  tASN1Base* o = n->GetStruct();
  EXPECT_EQ(o->ContentAsString(), u"");
  EXPECT_EQ(o->ContentAsASN1Value(), u"NULL");
  // The argument makes no difference to the notation of a NULL.
  EXPECT_EQ(o->ContentAsASN1Value(6), u"NULL");
  EXPECT_FALSE(o->UpdatePresent());
  o->SetPresent(true);
  EXPECT_TRUE(o->UpdatePresent());  // a NULL set present stays present
  // An integer or BOOLEAN never set is absent; once set, present.
  IPtr<iASN1Base> i = tASN1LargeInteger::CreateValue();
  EXPECT_FALSE(i->GetStruct()->UpdatePresent());
  // An unset large integer reads as zero too, so presence follows from the edit having been made,
  // not from the number.
  i->GetStruct()->EditContent(0);
  EXPECT_TRUE(i->GetStruct()->UpdatePresent());
  IPtr<iASN1Base> b = tASN1Boolean::CreateValue();
  EXPECT_FALSE(b->GetStruct()->UpdatePresent());
  b->GetStruct()->EditContent(true);
  EXPECT_TRUE(b->GetStruct()->UpdatePresent());
}

// A component constraint replaces the class's range for that one value.
TEST_F(ASN1Types, ComponentRangeReplacesTheClassRange) {
  // SetRange is given only an address; static storage keeps both definitions alive longer than the
  // values that use them.
  static constexpr tASN1RangeDefinition kByte{0, 255, arkValue};
  static constexpr tASN1RangeDefinition kTwoOctets{1, 2, arkLength};
  IPtr<iASN1Base> v = tASN1SmallInteger::CreateValue();
  tASN1Base* o = v->GetStruct();
  o->SetRange(&kByte);
  EXPECT_EQ(o->GetRangeKind(), arkValue);
  o->EditContent(255);
  // 256 would fit the class's own limit of 8 octets, so the refusal shows that the component range
  // replaces that limit and is not added to it.
  EXPECT_EQ(RaisedMessage([&] { o->EditContent(256); }), "Value is too large for transform");
  EXPECT_EQ(RaisedMessage([&] { o->EditContent(-1); }), "Value is too small for transform");
  // Both refused edits left the last accepted value in place.
  EXPECT_EQ(o->ContentAsInt64(), 255);
  IPtr<iASN1Base> l = tASN1LargeInteger::CreateValue();
  l->GetStruct()->SetRange(&kTwoOctets);
  l->GetStruct()->EditContent(u"255");  // 8 bits: one octet
  // 65536 is 2^16 and needs 17 bits, one more than two octets hold.
  EXPECT_EQ(RaisedMessage([&] { l->GetStruct()->EditContent(u"65536"); }), "Value is too large for transform");
  EXPECT_EQ(RaisedMessage([&] { l->GetStruct()->EditContent(u"1"); }), "Value is too small for transform");
}
