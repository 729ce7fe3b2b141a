// CHOICE values, the generic CHOICE and open types read and written through the DER coder:
// selection by tag (untagged, tagged, nested and extensible CHOICEs, as roots and in a
// SEQUENCE), the read-only selection rules, tag counting, value notation, unchanged saves
// byte for byte and re-encoding after edits, open types resolved through TYPE-IDENTIFIER
// tables (catch-all entry, the error without one, the identifier following a selection,
// SET OF open types), copies into writable trees, malformed inputs, and the schema against
// pyasn1 both ways (seed printed).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ASN1Sweeps.h"
#include "ChoiceSchema.h"
#include "TestSupport.h"
#include "vqASN1Types.h"
#include "vqDERCoder.h"
#include "vqReadStrm.h"

using namespace vq;
using namespace vqchoice;
using json = nlohmann::json;
using vqtest::RaisedMessage;

namespace {

// Spaces are dropped before decoding so that test data may be grouped for reading.
TBytes H(std::string_view aHex) {
  std::string hex;
  for (char c : aHex)
    if (c != ' ') hex += c;
  const std::vector<uint8_t> v = vqtest::HexToVector(hex);
  return TBytes(v.data(), v.size());
}
std::string Hex(const TBytes& b) { return vqtest::VectorToHex(std::span<const uint8_t>(b.data(), b.size())); }
// Brings hand-written hex into the form that Hex returns, lower case without spaces, so that the
// two compare as strings. The cast to unsigned char is needed because tolower is undefined for
// negative values.
std::string Norm(std::string_view aHex) {
  std::string r;
  for (char c : aHex)
    if (c != ' ') r += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// Returns a read-only tree that counts as unmodified; tests that edit it call SetReadOnly(false)
// first. The stream is a local and is gone on return, while the tests go on to read, expand and
// save the value, so the tree must not depend on it. Errors leave as exceptions for RaisedMessage
// to catch.
IPtr<iASN1Base> Load(tASN1StructClass aClass, const TBytes& aDer) {
  IPtr<iASN1Base> v = aClass->CreateValue();
  tReadStream s(aDer);
  v->GetStruct()->LoadFromStream(s, fmtDER());
  return v;
}
// Writes the whole value, outer tag included, so the result can be compared directly with the
// input of Load.
TBytes Save(const IPtr<iASN1Base>& aValue) {
  TMemoryStream m;
  aValue->GetStruct()->SaveToStream(m, fmtDER());
  return TBytes(m.Memory(), static_cast<size_t>(m.GetSize()));
}

// Gives a borrowed pointer: the local reference ends on return, and the item lives on only because
// its tree holds it. Keep aStruct alive while using the result. aStruct has to be a structure,
// since the cast is not checked; a missing item gives nullptr.
tASN1Base* Item(const IPtr<iASN1Base>& aStruct, int32_t aIndex) {
  IPtr<iASN1Base> i = dynamic_cast<tASN1AbstractStruct*>(aStruct->GetStruct())->GetItems(aIndex);
  return i ? i->GetStruct() : nullptr;
}
// Like Item but returns a counted reference, for an item that is itself passed on as the parent in
// further calls.
IPtr<iASN1Base> ItemRef(const IPtr<iASN1Base>& aStruct, int32_t aIndex) {
  return dynamic_cast<tASN1AbstractStruct*>(aStruct->GetStruct())->GetItems(aIndex);
}
// Gives nullptr for anything but a CHOICE. Some tests rely on that to find out where a chain of
// nested CHOICEs ends.
tASN1CustomChoice* Choice(tASN1Base* aValue) { return dynamic_cast<tASN1CustomChoice*>(aValue); }
tASN1CustomChoice* Choice(const IPtr<iASN1Base>& aValue) { return Choice(aValue->GetStruct()); }
// The value of the selected alternative, one level down. The argument has to be a CHOICE; for a
// CHOICE in a CHOICE the call is repeated.
tASN1Base* DataOf(tASN1Base* aChoice) { return Choice(aChoice)->GetData()->GetStruct(); }

std::string Utf8(const UnicodeString& s) { return ToUtf8(s); }

// A Holder: id 5, value num 7, when UTCTime, nested value text "hi", ex text "x", im num 1.
const std::string kId = "020105";
// 80 is context tag [0] in primitive form, one content octet, value 7. The tag replaces that of
// INTEGER, so no 02 appears.
const std::string kValueNum7 = "800107";
// Tag 0x17 is UTCTime, and 0x0d announces the 13 characters 250101120000Z.
const std::string kWhen = "170d3235303130313132303030305a";
// An untagged CHOICE in a CHOICE adds no octets: only the [1] of the inner alternative is seen,
// with two octets of text.
const std::string kNestedText = "81026869";
// The EXPLICIT [2] is an element of its own, a2 03, around the complete element 81 01 78.
const std::string kEx = "a203810178";
// Same form as an explicit tag. An IMPLICIT tag would overwrite the alternative's tag, and with it
// the only sign of which alternative was chosen, so ASN.1 treats it as EXPLICIT on a CHOICE.
const std::string kIm = "a303800101";
// The content is hex, so its length in octets is half its size. The length is written as one octet
// in short form, which holds for contents up to 127 octets; the test data has to stay within that.
std::string Seq(const std::string& aContent) {
  char len[24];
  std::snprintf(len, sizeof len, "%02zx", aContent.size() / 2);
  return "30" + std::string(len) + aContent;
}
// The parts take 3 + 3 + 15 + 4 + 5 + 5 = 35 octets, so this starts with 30 23. Strings at
// namespace scope are initialised in the order written, so this line has to stay below its parts.
const std::string kHolder = Seq(kId + kValueNum7 + kWhen + kNestedText + kEx + kIm);

// Noon on 1 January of the given year; for 2025 that is the time in kWhen. The remaining fields
// stay zero, the day of the week included.
SYSTEMTIME Instant(uint16_t aYear) {
  SYSTEMTIME t{};
  t.wYear = aYear;
  t.wMonth = 1;
  t.wDay = 1;
  t.wHour = 12;
  return t;
}

// Two sweeps after each test bring the object count back (nothing kept alive by mistake).
class ASN1Choice : public vqtest::tASN1SweepTest {};

// ----- selection by tag

TEST_F(ASN1Choice, RootSelectsTheAlternativeOfTheTagRead) {
  // A null notation skips that check; the index and the round trip are checked for each row.
  struct Case {
    tASN1StructClass cls;
    const char* der;
    int32_t index;
    const char* notation;
  };
  // In tNested, 80 01 2a is no tag of the outer type itself: alternative 1 is the CHOICE Value,
  // whose [0] takes it, so the notation shows both identifiers before 42. The generic CHOICE
  // decides by the constructed bit alone: 05 is primitive (0), 30 is constructed (1).
  const Case cases[] = {
      {&tValue::ClassRec, "8103616263", 1, "text : '616263'h"},
      {&tValue::ClassRec, "800105", 0, "num : 5"},
      {&tTime::ClassRec, "170d3235303130313132303030305a", 0, nullptr},
      {&tTime::ClassRec, "180f32303530303130313132303030305a", 1, nullptr},
      {&tNested::ClassRec, "0101ff", 0, "flag : true"},
      {&tNested::ClassRec, "80012a", 1, "value : num : 42"},
      {&tExt::ClassRec, "800103", 0, "a : 3"},
      {&tExt::ClassRec, "85027a7a", 1, nullptr},  // taken by the extension marker, generically
      {&tASN1GenericChoice::ClassRec, "0500", 0, nullptr},
      {&tASN1GenericChoice::ClassRec, "3003020101", 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.der);
    IPtr<iASN1Base> v = Load(c.cls, H(c.der));
    tASN1CustomChoice* ch = Choice(v);
    EXPECT_TRUE(ch->Selected());
    EXPECT_EQ(ch->ChoiceIndex(), c.index);
    if (c.notation) {
      EXPECT_EQ(Utf8(ch->ContentAsASN1Value()), c.notation);
    }
    // Reading and printing must leave the value untouched: the save gives the input back, and the
    // modified flag checked next is still clear.
    EXPECT_EQ(Hex(Save(v)), Norm(c.der));
    EXPECT_FALSE(ch->GetModified());
  }
  // The generic CHOICE's alternatives by name.
  IPtr<iASN1Base> p = Load(&tASN1GenericChoice::ClassRec, H("0500"));
  EXPECT_EQ(Utf8(DataOf(p->GetStruct())->GetVarName()), "primitive");
  IPtr<iASN1Base> s = Load(&tASN1GenericChoice::ClassRec, H("3003020101"));
  EXPECT_EQ(Utf8(DataOf(s->GetStruct())->GetVarName()), "constructed");
  EXPECT_EQ(Utf8(tASN1GenericChoice::ClassRec.MetaTypeName()), "vq-PKIX-Cert.Time");
  // The marker's value was read generically: the context-specific primitive [5].
  IPtr<iASN1Base> x = Load(&tExt::ClassRec, H("85027a7a"));
  // The data under an extension marker may itself be a CHOICE, so the loop goes down until it
  // meets a value that is none and then looks at that value's tag.
  tASN1Base* xd = DataOf(x->GetStruct());
  while (Choice(xd)) xd = DataOf(xd);
  EXPECT_EQ(xd->GetCls(), cASN1Context);
  EXPECT_EQ(xd->GetTag(), 5u);
}

TEST_F(ASN1Choice, NoAlternativeTakesTheTag) {
  // 82 is [2], while Value knows only [0] and [1]. A root has no parent to treat it as absent, so
  // the load itself fails. In the same way tTime accepts tags 23 and 24, not the 5 of NULL.
  EXPECT_EQ(RaisedMessage([] { Load(&tValue::ClassRec, H("820100")); }), "Unable to read VqChoice.Value using coder tDERCoder");
  EXPECT_EQ(RaisedMessage([] { Load(&tTime::ClassRec, H("0500")); }), "Unable to read VqChoice.Time using coder tDERCoder");
}

TEST_F(ASN1Choice, HolderReadsEveryKindOfChoiceComponent) {
  IPtr<iASN1Base> h = Load(&tHolder::ClassRec, H(kHolder));
  EXPECT_EQ(Item(h, hId)->ContentAsInt64(), 5);
  // Content calls on a CHOICE reach the selected alternative, so the 7 is available without going
  // through GetData.
  tASN1CustomChoice* value = Choice(Item(h, hValue));
  EXPECT_EQ(value->ChoiceIndex(), 0);
  EXPECT_EQ(value->ContentAsInteger(), 7);
  EXPECT_EQ(Choice(Item(h, hWhen))->ChoiceIndex(), 0);
  EXPECT_EQ(Utf8(DataOf(Item(h, hWhen))->GetTypeName()), "UTCTime");
  // A CHOICE in a CHOICE selects in turn.
  tASN1CustomChoice* nested = Choice(Item(h, hNested));
  EXPECT_EQ(nested->ChoiceIndex(), 1);
  tASN1CustomChoice* inner = Choice(DataOf(nested));
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->ChoiceIndex(), 1);
  // An OCTET STRING shows its content as hex digits, so the text "hi" appears as 6869.
  EXPECT_EQ(Utf8(inner->ContentAsString()), "6869");
  // Tagged CHOICEs: [2] EXPLICIT, and [3] IMPLICIT read as EXPLICIT.
  EXPECT_EQ(Choice(Item(h, hEx))->ChoiceIndex(), 1);
  EXPECT_EQ(Choice(Item(h, hIm))->ChoiceIndex(), 0);
  EXPECT_EQ(Choice(Item(h, hIm))->ContentAsInteger(), 1);
  // An absent OPTIONAL component still has an item at its index; only GetPresent tells that
  // nothing was read for it.
  EXPECT_FALSE(Item(h, hOpt)->GetPresent());
  EXPECT_FALSE(Item(h, hAny)->GetPresent());
  // The alternative's value hangs on the CHOICE's parent.
  EXPECT_EQ(DataOf(Item(h, hValue))->GetParent()->GetStruct(), h->GetStruct());
  EXPECT_FALSE(h->GetStruct()->GetModified());
  EXPECT_EQ(Hex(Save(h)), kHolder);
  // Expansion creates the nested values that were not needed so far. It must not count as a
  // change, so the second save has to match the first.
  h->GetStruct()->ExpandFull();
  EXPECT_EQ(Hex(Save(h)), kHolder);
  // Value notation of the selected alternative: identifier, " : ", the value.
  EXPECT_EQ(Utf8(value->ContentAsASN1Value()), "num : 7");
  // The printed structure puts three spaces before each identifier and a tab after it, and a
  // nested CHOICE repeats the form "identifier : value" for each level.
  const std::string text = Utf8(h->GetStruct()->ContentAsString());
  EXPECT_NE(text.find("   value\tnum : 7,"), std::string::npos) << text;
  EXPECT_NE(text.find("   nested\tvalue : text : '6869'h,"), std::string::npos) << text;
}

TEST_F(ASN1Choice, OptionalChoicesAndTheGenericTail) {
  // opt present as GeneralizedTime, any as a constructed element.
  const std::string opt = "180f32303530303130313132303030305a";
  // a1 is the constructed [1], which no earlier component takes, so it ends up in the generic
  // component at the end.
  const std::string any = "a1030101ff";
  const std::string der = Seq(kId + kValueNum7 + kWhen + kNestedText + kEx + kIm + opt + any);
  IPtr<iASN1Base> h = Load(&tHolder::ClassRec, H(der));
  EXPECT_TRUE(Item(h, hOpt)->GetPresent());
  EXPECT_EQ(Choice(Item(h, hOpt))->ChoiceIndex(), 1);
  EXPECT_EQ(Choice(Item(h, hAny))->ChoiceIndex(), 1);
  // A generic value has no declared type, so its tag serves as the type name.
  EXPECT_EQ(Utf8(DataOf(Item(h, hAny))->GetTypeName()), "[1]");
  EXPECT_EQ(Hex(Save(h)), der);
}

TEST_F(ASN1Choice, MalformedInputs) {
  // With a null message the row only requires that some error is raised, since the text depends on
  // where the damage is noticed.
  struct Case {
    std::string der;
    const char* message;
  };
  // A tag that no alternative takes is not reported as a wrong tag: the component does not match,
  // so it counts as missing. In the third row the inner element claims two octets while its
  // wrapper has one left.
  const Case cases[] = {
      // value holds a tag no alternative takes.
      {Seq(kId + "820107" + kWhen + kNestedText + kEx + kIm), "Field value missing from VqChoice.Holder"},
      // ex's explicit tag holds a tag Value does not know.
      {Seq(kId + kValueNum7 + kWhen + kNestedText + "a203820178" + kIm), nullptr},
      // im's alternative cut short.
      {Seq(kId + kValueNum7 + kWhen + kNestedText + kEx + "a303800201"), nullptr},
      // when missing.
      {Seq(kId + kValueNum7 + kNestedText + kEx + kIm), "Field when missing from VqChoice.Holder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.der);
    // Loading may leave inner parts undecoded, so the body also expands the tree and reads each
    // present item; the error may come from any of these steps. The message is empty if nothing
    // was raised.
    const std::string m = RaisedMessage([&] {
      IPtr<iASN1Base> h = Load(&tHolder::ClassRec, H(c.der));
      h->GetStruct()->ExpandFull();
      for (int32_t i = 0; i < hCount; ++i)
        if (Item(h, i)->GetPresent()) (void)Item(h, i)->ContentAsString();
    });
    EXPECT_FALSE(m.empty());
    if (c.message) {
      EXPECT_EQ(m, c.message);
    }
  }
}

// ----- selection rules

TEST_F(ASN1Choice, ReadOnlySelectionRules) {
  IPtr<iASN1Base> h = Load(&tHolder::ClassRec, H(kHolder));
  tASN1CustomChoice* value = Choice(Item(h, hValue));
  EXPECT_EQ(value->ChoiceIndex(), 0);
  // Selecting the current alternative again is allowed even on a read-only value, because it
  // changes nothing.
  value->SelectChoice(0);  // the selected one: nothing
  EXPECT_EQ(RaisedMessage([&] { value->SelectChoice(1); }), "Attempt to modify ReadOnly instance of tValue");
  // The refused selection must leave the old one in place, not a half-changed value.
  EXPECT_EQ(value->ChoiceIndex(), 0);
  // Unselected and read-only (the absent OPTIONAL one): the index is only recorded.
  IPtr<iASN1Base> h2 = Load(&tHolder::ClassRec, H(kHolder));
  // The item of an absent OPTIONAL component has nothing that a selection could overwrite, so
  // read-only does not forbid it. Only the index is recorded, the item stays unmodified, and the
  // saved octets are those of the input.
  tASN1CustomChoice* fresh = Choice(Item(h2, hOpt));
  EXPECT_FALSE(fresh->Selected());
  fresh->SelectChoice(0);
  EXPECT_TRUE(fresh->Selected());
  EXPECT_EQ(fresh->ChoiceIndex(), 0);
  EXPECT_FALSE(fresh->GetModified());
  EXPECT_EQ(Hex(Save(h2)), kHolder);
  // Out of the list.
  EXPECT_EQ(RaisedMessage([] {
              // Value has the alternatives 0 and 1, so 2 is the first index outside the list.
              IPtr<iASN1Base> v = tValue::CreateValue();
              Choice(v)->SelectChoice(2);
            }),
            "Class tValue does not have any MetaFieldDefinition(2)");
  // IsOptionalWrite with nothing selected.
  EXPECT_EQ(RaisedMessage([] {
              // The question is passed on to the selected alternative. Without one the index is
              // -1, and that number appears in the message.
              IPtr<iASN1Base> v = tValue::CreateValue();
              Choice(v)->IsOptionalWrite();
            }),
            "Class tValue does not have any MetaFieldDefinition(-1)");
  // An unselected CHOICE has no class, no tag and is primitive.
  IPtr<iASN1Base> v = tValue::CreateValue();
  // A fresh CHOICE answers some questions without a selection, but asking for its tag class
  // raises, so callers check Selected first.
  EXPECT_EQ(Choice(v)->ChoiceIndex(), -1);
  EXPECT_EQ(v->GetStruct()->GetTag(), cASN1NoTag);
  EXPECT_FALSE(v->GetStruct()->GetConstructed());
  EXPECT_EQ(RaisedMessage([&] { v->GetStruct()->GetCls(); }), "Abstract Error");
  // TrySelectChoice selects by tag and reports failure through its result instead of raising: [1]
  // finds alternative 1, [7] finds none.
  EXPECT_TRUE(Choice(v)->TrySelectChoice(cASN1Context, false, 1));
  EXPECT_EQ(Choice(v)->ChoiceIndex(), 1);
  EXPECT_FALSE(Choice(v)->TrySelectChoice(cASN1Context, false, 7));
}

TEST_F(ASN1Choice, TagCounting) {
  // The coder is counted, and c is only a borrowed pointer into it, so this variable has to live
  // to the end of the test.
  IPtr<iASN1DataCoder> coder = fmtDER()->CreateCoder();
  tASN1DataCoder* c = coder->GetCoder();
  // Untagged INTEGER... here BOOLEAN: the value's tag, then the alternative's with skip.
  IPtr<iASN1Base> n = Load(&tNested::ClassRec, H("0101ff"));
  // Tags are counted from the inside out. Index 0 is the BOOLEAN's own tag 1. Index 1 belongs to
  // the alternative and is marked to be skipped, so the encoding is 01 01 ff with a single tag.
  ASSERT_EQ(c->GetTagCount(n->GetStruct()), 2);
  tASN1TagDefinition t;
  bool skip = true;
  c->GetTagDefinition(n->GetStruct(), 0, t, skip);
  EXPECT_EQ(t.fTag, 1u);
  EXPECT_FALSE(skip);
  c->GetTagDefinition(n->GetStruct(), 1, t, skip);
  EXPECT_TRUE(skip);
  EXPECT_EQ(t.fTagKind, atkDefault);
  // A tagged alternative: its tag is written (no skip), the CHOICE in a CHOICE adds its own.
  IPtr<iASN1Base> nv = Load(&tNested::ClassRec, H("80012a"));
  // The middle tag is IMPLICIT and not skipped, so it takes the place of the INTEGER tag: 80 01
  // 2a. The outermost entry, of kind atkUndef, stands for the untagged alternative of Nested.
  EXPECT_EQ(c->GetTagCount(nv->GetStruct()), 3);  // INTEGER, [0] of Value, Nested's alternative
  c->GetTagDefinition(nv->GetStruct(), 1, t, skip);
  EXPECT_EQ(t.fCls, cASN1Context);
  EXPECT_EQ(t.fTagKind, atkImplicit);
  EXPECT_FALSE(skip);
  c->GetTagDefinition(nv->GetStruct(), 2, t, skip);
  EXPECT_EQ(t.fTagKind, atkUndef);
  // The generic CHOICE's own tag has kind atkUndef.
  IPtr<iASN1Base> g = Load(&tASN1GenericChoice::ClassRec, H("0500"));
  // Three entries stand for the single octet pair 05 00; the outermost, from the generic CHOICE,
  // is again of kind atkUndef.
  EXPECT_EQ(c->GetTagCount(g->GetStruct()), 3);
  c->GetTagDefinition(g->GetStruct(), 2, t, skip);
  EXPECT_EQ(t.fTagKind, atkUndef);
}

// An automatic-tagging marker that is not the last alternative; a read-optional CHOICE
// component whose alternatives are OPTIONAL.
class tBadAuto : public tASN1Class<tBadAuto, tASN1CustomChoice, "tBadAuto"> {
 public:
  // The marker stands first and carries atkAutomatic. Automatic tagging numbers the alternatives
  // by position, so a marker in front of others is refused; the message is checked in
  // MetaSupportsTagAndExtensions.
  static constexpr tASN1FieldDefinition kAlts[] = {
      {.fTagDef = {cASN1Universal, false, cASN1NoTag, atkAutomatic, u"..."}, .fOptSpec = aosExtensionMarker},
      {.fTagDef = {cASN1Context, false, 0, atkImplicit, u"a"}, .fClass = &tASN1LargeInteger::ClassRec},
  };
  static constexpr tASN1ClassDefinition kDef{.fMetaTypeName = u"T.BadAuto", .fFields = kAlts};
  static const tASN1ClassDefinition* MetaData(tASN1StructClass) { return &kDef; }
};
class tOptAlts : public tASN1Class<tOptAlts, tASN1CustomChoice, "tOptAlts"> {
 public:
  // One alternative is OPTIONAL and the other has a default, so whether the CHOICE may be left out
  // differs with the selection.
  static constexpr tASN1FieldDefinition kAlts[] = {
      {.fTagDef = {cASN1Context, false, 0, atkImplicit, u"a"}, .fOptSpec = aosOptional,
       .fClass = &tASN1OctetString::ClassRec},
      {.fTagDef = {cASN1Context, false, 1, atkImplicit, u"b"}, .fOptSpec = aosDefault, .fDefaultValue = u"7",
       .fClass = &tASN1LargeInteger::ClassRec},
  };
  static constexpr tASN1ClassDefinition kDef{.fMetaTypeName = u"T.OptAlts", .fFields = kAlts};
  static const tASN1ClassDefinition* MetaData(tASN1StructClass) { return &kDef; }
};
class tRelaxed : public tASN1Class<tRelaxed, tASN1CustomStruct, "tRelaxed"> {
 public:
  // aosOptionalRead on the component, combined with the rules of the alternatives in tOptAlts, is
  // what the next test examines.
  static constexpr tASN1FieldDefinition kFields[] = {
      {.fTagDef = {cASN1Universal, false, cASN1NoTag, atkUndef, u"c"}, .fOptSpec = aosOptionalRead,
       .fClass = &tOptAlts::ClassRec},
  };
  static constexpr tASN1ClassDefinition kDef{.fMetaTypeName = u"T.Relaxed", .fTags = kSeqTag, .fFields = kFields};
  static const tASN1ClassDefinition* MetaData(tASN1StructClass) { return &kDef; }
};

TEST_F(ASN1Choice, IsOptionalWriteByTheSelectedAlternative) {
  // b DEFAULT 7 holding 7: left out; holding 8: written.
  IPtr<iASN1Base> r = tRelaxed::CreateValue();
  tASN1CustomChoice* c = Choice(Item(r, 0));
  c->SelectChoice(1);
  // Edited through the CHOICE, so the 7 lands in alternative b. It equals the default, which makes
  // the component one that may be left out.
  c->EditContent(7);
  EXPECT_TRUE(c->IsOptionalWrite());
  c->EditContent(8);
  EXPECT_FALSE(c->IsOptionalWrite());
  // With 8 the value differs from the default and is written: 81 is the tag [1] of b, and the
  // SEQUENCE holds three octets.
  EXPECT_EQ(Hex(Save(r)), "3003810108");
  // a OPTIONAL: written when present.
  IPtr<iASN1Base> q = tRelaxed::CreateValue();
  tASN1CustomChoice* qa = Choice(Item(q, 0));
  qa->SelectChoice(0);
  DataOf(qa)->EditContent(H("ab"));
  EXPECT_EQ(Hex(Save(q)), "30038001ab");
  // Asked after the save on purpose: the save settles which items are present, and this answer
  // depends on it.
  EXPECT_FALSE(qa->IsOptionalWrite());  // present once the presence pass ran
}

TEST_F(ASN1Choice, MetaSupportsTagAndExtensions) {
  EXPECT_EQ(RaisedMessage([] {
              // The marker of tBadAuto has index 0 while the list goes on to index 1, which is the
              // case the check refuses. It raises instead of answering false, because the
              // declaration itself is at fault, not the tag.
              tASN1CustomChoice::TagIsExtension(&tBadAuto::ClassRec, {cASN1Context, false, 5, atkDefault, {}}, 0, 0);
            }),
            "Extension markers must be placed as the last field if automatic tagging is in effect. Class tBadAuto");
  EXPECT_TRUE(tValue::ClassRec.MetaSupportsTag({cASN1Context, false, 1, atkDefault, {}}));
  EXPECT_FALSE(tValue::ClassRec.MetaSupportsTag({cASN1Context, false, 2, atkDefault, {}}));
  // The number 99 fits no alternative; the match comes from the name "text" in the tag definition.
  EXPECT_TRUE(tValue::ClassRec.MetaSupportsTag({cASN1Universal, false, 99, atkDefault, u"text"}));
  EXPECT_TRUE(tNested::ClassRec.MetaSupportsTag({cASN1Context, false, 0, atkDefault, {}}));  // through Value
  EXPECT_TRUE(tExt::ClassRec.MetaSupportsTag({cASN1Private, true, 9, atkDefault, {}}));
  // In tExt the marker has index 1. Asked for that index, an unknown tag is an extension; the [0]
  // in the next line is not, because alternative a owns it; and asked for index 0, which is no
  // marker, the answer is no as well.
  EXPECT_TRUE(tASN1CustomChoice::TagIsExtension(&tExt::ClassRec, {cASN1Private, true, 9, atkDefault, {}}, 1, 0));
  EXPECT_FALSE(tASN1CustomChoice::TagIsExtension(&tExt::ClassRec, {cASN1Context, false, 0, atkDefault, {}}, 1, 0));
  EXPECT_FALSE(tASN1CustomChoice::TagIsExtension(&tExt::ClassRec, {cASN1Private, true, 9, atkDefault, {}}, 0, 0));
}

// ----- writing

TEST_F(ASN1Choice, BuiltHolderIsWrittenAsDER) {
  // A created tree is writable from the start. For each CHOICE the alternative is selected first,
  // since only then is there a value to edit.
  IPtr<iASN1Base> h = tHolder::CreateValue();
  Item(h, hId)->EditContent(5);
  Choice(Item(h, hValue))->SelectChoice(0);
  Item(h, hValue)->EditContent(7);
  Choice(Item(h, hWhen))->SelectChoice(0);
  DataOf(Item(h, hWhen))->EditContent(Instant(2025));
  tASN1CustomChoice* nested = Choice(Item(h, hNested));
  nested->SelectChoice(1);
  Choice(DataOf(nested))->SelectChoice(1);
  // Two steps down: the first leads to the CHOICE Value inside Nested, the second to its OCTET
  // STRING.
  DataOf(DataOf(nested))->EditContent(H("6869"));
  Choice(Item(h, hEx))->SelectChoice(1);
  DataOf(Item(h, hEx))->EditContent(H("78"));
  Choice(Item(h, hIm))->SelectChoice(0);
  Item(h, hIm)->EditContent(1);
  // The two OPTIONAL components at the end were never set, so they add no octets and the result
  // equals the loaded example.
  EXPECT_EQ(Hex(Save(h)), kHolder);
  // An OPTIONAL CHOICE never set is left out; once set it is written.
  Choice(Item(h, hOpt))->SelectChoice(1);
  // The year 2050 lies outside the range of UTCTime in X.509, so the GeneralizedTime alternative
  // is used here.
  DataOf(Item(h, hOpt))->EditContent(Instant(2050));
  EXPECT_EQ(Hex(Save(h)), Seq(kId + kValueNum7 + kWhen + kNestedText + kEx + kIm + "180f32303530303130313132303030305a"));
}

TEST_F(ASN1Choice, EditsReencodeOnlyTheirPath) {
  IPtr<iASN1Base> h = Load(&tHolder::ClassRec, H(kHolder));
  h->GetStruct()->SetReadOnly(false);
  // The read-only flag is cleared on each item as well as on the root, so that the components
  // themselves can be edited.
  for (int32_t i = 0; i < hCount; ++i) Item(h, i)->SetReadOnly(false);
  // Another alternative for value: [1] "ok".
  tASN1CustomChoice* value = Choice(Item(h, hValue));
  value->SetReadOnly(false);
  value->SelectChoice(1);
  EXPECT_TRUE(value->GetModified());
  // The value of a newly selected alternative is fresh and can be edited at once. The loaded value
  // of ex further down has to be made writable first.
  value->GetData()->GetStruct()->EditContent(H("6f6b"));
  // The new value takes 4 octets instead of 3, so the outer length grows from 35 to 36 (0x24). The
  // other components come out as they were read.
  EXPECT_EQ(Hex(Save(h)), Seq(kId + "81026f6b" + kWhen + kNestedText + kEx + kIm));
  // A new value for the selected alternative of ex.
  tASN1CustomChoice* ex = Choice(Item(h, hEx));
  ex->SetReadOnly(false);
  DataOf(ex)->SetReadOnly(false);
  DataOf(ex)->EditContent(H("7879"));
  // A longer text inside an explicit tag changes three lengths: the text from 1 to 2, its wrapper
  // a2 from 3 to 4, and the SEQUENCE to 37 (0x25).
  EXPECT_EQ(Hex(Save(h)), Seq(kId + "81026f6b" + kWhen + kNestedText + "a20481027879" + kIm));
}

TEST_F(ASN1Choice, CopiesIntoWritableTreesStayByteIdentical) {
  // The 05 00 at the end fills the generic component, so the copy also includes a CHOICE that the
  // schema does not describe further.
  IPtr<iASN1Base> src = Load(&tHolder::ClassRec, H(Seq(kId + kValueNum7 + kWhen + kNestedText + kEx + kIm + "0500")));
  // EditContent of bytes reads into a writable tree: the located alternatives are not lost.
  IPtr<iASN1Base> a = tHolder::CreateValue();
  a->GetStruct()->EditContent(Save(src));
  EXPECT_FALSE(a->GetStruct()->GetReadOnly());
  // The tree is writable, but a value that was only read into it is not a change; otherwise the
  // save would re-encode it.
  EXPECT_FALSE(Item(a, hValue)->GetModified());
  EXPECT_EQ(Hex(Save(a)), Hex(Save(src)));
  // CopyContents the same.
  IPtr<iASN1Base> b = tHolder::CreateValue();
  b->GetStruct()->CopyContents(src.get());
  EXPECT_EQ(Hex(Save(b)), Hex(Save(src)));
  // Expansion happens after the copy and creates the nested values in a writable tree, where it
  // must not alter the output either.
  b->GetStruct()->ExpandFull();
  EXPECT_EQ(Hex(Save(b)), Hex(Save(src)));
  // And an edit in the copy re-encodes.
  Choice(Item(b, hValue))->SelectChoice(1);
  DataOf(Item(b, hValue))->EditContent(H("00"));
  // No SetReadOnly was needed, because the copy went into a created tree. The replacement 81 01 00
  // is as long as the old 80 01 07, so the outer length stays the same.
  EXPECT_EQ(Hex(Save(b)), Seq(kId + "810100" + kWhen + kNestedText + kEx + kIm + "0500"));
}

// A root marked modified and saved before anything was read copies its unchanged CHOICEs; they
// still read as they were afterwards.
TEST_F(ASN1Choice, SavedBeforeReadingThenRead) {
  const std::string der = Seq(kId + kValueNum7 + kWhen + kNestedText + kEx + kIm + "0500");
  IPtr<iASN1Base> h = Load(&tHolder::ClassRec, H(der));
  h->GetStruct()->SetReadOnly(false);
  // Marking the root forces it to be assembled again from its components, although none of them
  // has been looked at yet.
  h->GetStruct()->MarkModified(true);
  EXPECT_EQ(Hex(Save(h)), der);
  // The save must not use up or lose the octets from which the CHOICEs are decoded, so each kind
  // is read now: direct, nested, explicitly tagged and generic.
  EXPECT_EQ(Choice(Item(h, hValue))->ChoiceIndex(), 0);
  EXPECT_EQ(Choice(Item(h, hValue))->ContentAsInteger(), 7);
  EXPECT_EQ(Utf8(DataOf(Item(h, hWhen))->GetTypeName()), "UTCTime");
  tASN1CustomChoice* inner = Choice(DataOf(Item(h, hNested)));
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(Utf8(inner->ContentAsString()), "6869");
  EXPECT_EQ(Choice(Item(h, hEx))->ChoiceIndex(), 1);
  EXPECT_EQ(Choice(Item(h, hIm))->ContentAsInteger(), 1);
  EXPECT_TRUE(Item(h, hAny)->GetPresent());
  EXPECT_EQ(Hex(Save(h)), der);
  // The freshly loaded tree is a temporary that lives to the end of the full expression, which is
  // long enough for the comparison.
  EXPECT_TRUE(Load(&tHolder::ClassRec, H(der))->GetStruct()->Compare(h));
}

TEST_F(ASN1Choice, SequenceOfChoices) {
  // Three elements of three octets each: [0] 1, [1] with the octet 00, [0] 2. Each element selects
  // its alternative on its own.
  const std::string der = "3009800101810100800102";
  IPtr<iASN1Base> l = Load(&tValueList::ClassRec, H(der));
  auto* list = dynamic_cast<tASN1CustomOFStruct*>(l->GetStruct());
  ASSERT_EQ(list->GetItemCount(), 3);
  EXPECT_EQ(Choice(Item(l, 0))->ChoiceIndex(), 0);
  EXPECT_EQ(Choice(Item(l, 1))->ChoiceIndex(), 1);
  EXPECT_EQ(Item(l, 2)->ContentAsInteger(), 2);
  EXPECT_EQ(Hex(Save(l)), der);
  // Built element by element.
  IPtr<iASN1Base> b = tValueList::CreateValue();
  auto* bl = dynamic_cast<tASN1CustomOFStruct*>(b->GetStruct());
  // The argument of AddField is the alternative to select, not a position; the element goes to the
  // end of the list. That is why the third call passes 0 again.
  IPtr<iASN1Base> e0 = bl->AddField(0);  // the CHOICE with alternative 0 selected
  e0->GetStruct()->EditContent(1);
  IPtr<iASN1Base> e1 = bl->AddField(1);
  DataOf(e1->GetStruct())->EditContent(H("00"));
  IPtr<iASN1Base> e2 = bl->AddField(0);
  e2->GetStruct()->EditContent(2);
  EXPECT_EQ(Hex(Save(b)), der);
  // A copy into a writable list stays byte-identical; deleting an element re-encodes.
  IPtr<iASN1Base> c = tValueList::CreateValue();
  c->GetStruct()->CopyContents(l.get());
  EXPECT_EQ(Hex(Save(c)), der);
  // Removes the middle element, the only one with [1]. Two elements of three octets remain, hence
  // the length 06.
  dynamic_cast<tASN1CustomOFStruct*>(c->GetStruct())->Delete(1);
  EXPECT_EQ(Hex(Save(c)), "3006800101800102");
}

// Class substitution reaches CHOICE alternatives: a structure that overrides
// ClassSubstitution, and a root's callback.
class tMyInteger : public tASN1Class<tMyInteger, tASN1LargeInteger, "tMyInteger"> {};
class tSubstHolder : public tASN1Class<tSubstHolder, tHolder, "tSubstHolder"> {
 public:
  // aFieldClass is both input and result. The comparison is for exactly tASN1LargeInteger, so
  // other types pass unchanged. The same method is asked for plain components and for the
  // alternatives inside their CHOICEs.
  void ClassSubstitution(tASN1StructClass, const tASN1FieldDefinition&, tASN1StructClass& aFieldClass) override {
    if (aFieldClass == &tASN1LargeInteger::ClassRec) aFieldClass = &tMyInteger::ClassRec;
  }
};

TEST_F(ASN1Choice, ClassSubstitutionReachesAlternatives) {
  IPtr<iASN1Base> h = Load(&tSubstHolder::ClassRec, H(kHolder));
  EXPECT_EQ(Item(h, hId)->ClassType(), &tMyInteger::ClassRec);
  EXPECT_EQ(DataOf(Item(h, hValue))->ClassType(), &tMyInteger::ClassRec);
  // The text alternative is an OCTET STRING, which shows that the substitution leaves other
  // classes alone.
  EXPECT_EQ(DataOf(DataOf(Item(h, hNested)))->ClassType(), &tASN1OctetString::ClassRec);
  EXPECT_EQ(DataOf(Item(h, hIm))->ClassType(), &tMyInteger::ClassRec);
  EXPECT_EQ(Hex(Save(h)), kHolder);
  // A root's callback, with the parent class the CHOICE's own.
  IPtr<iASN1Base> r = tHolder::CreateValue();
  std::vector<tASN1StructClass> parents;
  // Set before the CHOICE selects its alternative, because the class is decided when the value is
  // created. The lambda refers to the local vector parents, which outlives its use here.
  static_cast<tASN1CustomStruct*>(r->GetStruct())
      ->SetClassSubstitutionMethod([&](tASN1StructClass aParent, const tASN1FieldDefinition&, tASN1StructClass& aClass) {
        parents.push_back(aParent);
        if (aClass == &tASN1LargeInteger::ClassRec) aClass = &tMyInteger::ClassRec;
      });
  Choice(Item(r, hValue))->SelectChoice(0);
  EXPECT_EQ(DataOf(Item(r, hValue))->ClassType(), &tMyInteger::ClassRec);
  ASSERT_FALSE(parents.empty());
  // Only the last call matters: it comes from creating the alternative, and its parent is the
  // CHOICE's class, not tHolder. Earlier entries may come from other components.
  EXPECT_EQ(parents.back(), &tValue::ClassRec);
}

TEST_F(ASN1Choice, CompareChoices) {
  IPtr<iASN1Base> a = Load(&tValue::ClassRec, H("800105"));
  IPtr<iASN1Base> b = Load(&tValue::ClassRec, H("800105"));
  // Same content octet as a and b, but under the other alternative, so equal content alone does
  // not make two CHOICEs equal.
  IPtr<iASN1Base> c = Load(&tValue::ClassRec, H("810105"));
  EXPECT_TRUE(a->GetStruct()->Compare(b));
  EXPECT_FALSE(a->GetStruct()->Compare(c));
  IPtr<iASN1Base> t = Load(&tTime::ClassRec, H("170d3235303130313132303030305a"));
  // Comparing values of different CHOICE classes answers false and does not raise.
  EXPECT_FALSE(a->GetStruct()->Compare(t));
}

// The data of a present CHOICE is written whatever its own rule answers (an empty OCTET
// STRING is left out as an optional field): it stays present after a save, so a tree whose
// empty data was edited compares equal to the same octets read, and a second presence pass
// answers as the first. (A save asks each item again after the parent's rule marked the data
// present, and that pass made it absent.)
TEST_F(ASN1Choice, EmptyDataOfAPresentChoiceStaysPresent) {
  // Each row names a place where a CHOICE can stand and gives a way to the empty value inside it.
  // The lambdas capture nothing, so they convert to the plain function pointer leaf. 81 00 and 04
  // 00 are elements without content.
  const struct {
    const char* name;
    tASN1StructClass cls;
    std::string der;
    tASN1Base* (*leaf)(const IPtr<iASN1Base>&);
  } cases[] = {
      {"component", &tHolder::ClassRec, Seq(kId + "8100" + kWhen + kNestedText + kEx + kIm),
       [](const IPtr<iASN1Base>& r) { return DataOf(Item(r, hValue)); }},
      {"CHOICE in a CHOICE", &tHolder::ClassRec, Seq(kId + kValueNum7 + kWhen + "8100" + kEx + kIm),
       [](const IPtr<iASN1Base>& r) { return DataOf(DataOf(Item(r, hNested))); }},
      {"optional generic CHOICE", &tHolder::ClassRec, Seq(kId + kValueNum7 + kWhen + kNestedText + kEx + kIm + "0400"),
       [](const IPtr<iASN1Base>& r) { return DataOf(Item(r, hAny)); }},
      {"element of a SEQUENCE OF", &tValueList::ClassRec, "30088001018100800102",
       [](const IPtr<iASN1Base>& r) { return DataOf(Item(r, 1)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IPtr<iASN1Base> a = Load(c.cls, H(c.der));
    a->GetStruct()->ExpandFull();
    tASN1Base* leaf = c.leaf(a);
    ASSERT_EQ(leaf->ClassType(), &tASN1OctetString::ClassRec);
    leaf->SetReadOnly(false);
    // Marks the leaf as changed without changing it, so the save has to encode it and its parents
    // again instead of copying the input.
    leaf->MarkModified(true);
    IPtr<iASN1Base> b = Load(c.cls, H(c.der));
    b->GetStruct()->ExpandFull();
    // Runs twice because the save itself settles presence: the second round shows that the outcome
    // of the first pass does not turn the value absent in the next one.
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round == 0 ? "after a save" : "after value notation and a second save");
      EXPECT_EQ(Hex(Save(a)), Norm(c.der));
      EXPECT_TRUE(leaf->GetPresent());
      EXPECT_TRUE(a->GetStruct()->Compare(b));
      EXPECT_TRUE(b->GetStruct()->Compare(a));
      EXPECT_EQ(Utf8(a->GetStruct()->ContentAsASN1Value()), Utf8(b->GetStruct()->ContentAsASN1Value()));
    }
  }
}

// ----- open types

std::string AlgId(const std::string& aOidContent, const std::string& aParams) {
  char len[24];
  // Computes the length octet of the identifier. The three octets of kOid1 give 06 03 2a 03 01,
  // and with the parameters 02 01 09 the whole becomes a SEQUENCE of 8 octets.
  std::snprintf(len, sizeof len, "%02zx", aOidContent.size() / 2);
  return Seq("06" + std::string(len) + aOidContent + aParams);
}
const std::string kOid1 = "2a0301", kOid2 = "2a0302", kOid3 = "2a0303", kOid9 = "2a0309";

TEST_F(ASN1Choice, OpenTypesTakeTheirClassFromTheIdentifier) {
  struct Case {
    tASN1StructClass cls;
    std::string der;
    int32_t index;
    tASN1StructClass dataClass;  // nil: read generically
    const char* notation;
  };
  const Case cases[] = {
      {&tAlgId::ClassRec, AlgId(kOid1, "020109"), 0, &tASN1LargeInteger::ClassRec, "9"},
      {&tAlgId::ClassRec, AlgId(kOid2, "0402abcd"), 1, &tASN1OctetString::ClassRec, "'ABCD'h"},
      {&tAlgId::ClassRec, AlgId(kOid3, "30060201070101ff"), 2, &tInner::ClassRec, nullptr},
      // Not in the table: the catch-all entry takes it, read generically.
      {&tAlgId::ClassRec, AlgId(kOid9, "0500"), 3, nullptr, nullptr},
      {&tAlgId::ClassRec, AlgId(kOid9, "a0020500"), 3, nullptr, nullptr},
      {&tStrictAlgId::ClassRec, AlgId(kOid2, "0401ff"), 1, &tASN1OctetString::ClassRec, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.der);
    IPtr<iASN1Base> a = Load(c.cls, H(c.der));
    tASN1CustomChoice* p = Choice(Item(a, 1));
    tASN1Base* d = p->GetData()->GetStruct();
    EXPECT_TRUE(p->Selected());
    EXPECT_EQ(p->ChoiceIndex(), c.index);
    if (c.dataClass) {
      EXPECT_EQ(d->ClassType(), c.dataClass);
    }
    if (c.notation) {
      EXPECT_EQ(Utf8(d->ContentAsASN1Value()), c.notation);
    }
    EXPECT_TRUE(d->GetPresent());
    EXPECT_EQ(Hex(Save(a)), c.der);
    a->GetStruct()->ExpandFull();
    EXPECT_EQ(Hex(Save(a)), c.der);
  }
  IPtr<iASN1Base> inner = Load(&tAlgId::ClassRec, H(AlgId(kOid3, "30060201070101ff")));
  tASN1Base* d = DataOf(Item(inner, 1));
  // The alternative takes its name from the table row, not from the component "parameters".
  EXPECT_EQ(Utf8(d->GetVarName()), "Inner");
  // Item wants a counted reference, so the borrowed pointer is wrapped in one for the call; the
  // tree still holds the value afterwards.
  EXPECT_EQ(Item(IPtr<iASN1Base>(static_cast<iASN1Base*>(d)), 0)->ContentAsInt64(), 7);
  // Absent parameters.
  IPtr<iASN1Base> absent = Load(&tAlgId::ClassRec, H(AlgId(kOid1, "")));
  // The identifier names a type, but with no element to read the component stays absent and
  // nothing is added on saving.
  EXPECT_FALSE(Item(absent, 1)->GetPresent());
  EXPECT_EQ(Hex(Save(absent)), AlgId(kOid1, ""));
}

// A table whose known type stands under an explicit tag: {[0] EXPLICIT INTEGER IDENTIFIED BY 1.2.3.1}.
constexpr tASN1FieldDefinition kWrappedTypes[] = {
    {.fTagDef = {cASN1Context, true, 0, atkExplicit, u"wrapped"}, .fClass = &tASN1LargeInteger::ClassRec},
};
// Used by the table and by the open type below, so row 0 and alternative 0 are the same entry.
constexpr tASN1ClassDefinition kWrappedDef{.fMetaTypeName = u"T.Wrapped", .fFields = kWrappedTypes};
class tWrappedTable : public tASN1InformationObjectClassT<tWrappedTable, tASN1TypeIdentifier, "tWrappedTable"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1InformationObjectClass) { return &kWrappedDef; }
  // The index is ignored because the table has a single row.
  static ObjectIdentifier MetaId(tASN1InformationObjectClass, int32_t) { return "1.2.3.1"; }
};
class tWrappedParams : public tASN1Class<tWrappedParams, tASN1CustomInstance, "tWrappedParams"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1StructClass) { return &kWrappedDef; }
};
class tWrappedAlgId : public tASN1Class<tWrappedAlgId, tASN1CustomStruct, "tWrappedAlgId"> {
 public:
  // Both components refer to tWrappedTable, which ties the type of the parameters to the
  // identifier. The open type itself is untagged; the [0] comes from the table row.
  static constexpr tASN1FieldDefinition kFields[] = {
      {.fTagDef = {cASN1Universal, false, 6, atkDefault, u"algorithm"}, .fInformationObject = &tWrappedTable::ClassRec,
       .fInformationObjectField = u"&Id", .fClass = &tASN1ObjectIdentifier::ClassRec},
      {.fTagDef = {cASN1Universal, false, cASN1NoTag, atkUndef, u"parameters"},
       .fInformationObject = &tWrappedTable::ClassRec, .fInformationObjectField = u"&Type",
       .fClass = &tWrappedParams::ClassRec},
  };
  static constexpr tASN1ClassDefinition kDef{.fMetaTypeName = u"T.WrappedAlgId", .fTags = kSeqTag, .fFields = kFields};
  static const tASN1ClassDefinition* MetaData(tASN1StructClass) { return &kDef; }
};

TEST_F(ASN1Choice, OpenTypeUnderAnExplicitTagOfItsEntry) {
  const std::string der = AlgId(kOid1, "a003020105");
  IPtr<iASN1Base> a = Load(&tWrappedAlgId::ClassRec, H(der));
  tASN1Base* d = DataOf(Item(a, 1));
  EXPECT_EQ(d->ClassType(), &tASN1LargeInteger::ClassRec);
  EXPECT_EQ(d->ContentAsInt64(), 5);
  EXPECT_EQ(Hex(Save(a)), der);
  IPtr<iASN1Base> b = tWrappedAlgId::CreateValue();
  // Adds the open type with type 0 selected and fills in the identifier at the same time, so only
  // the value is left to set before saving.
  IPtr<iASN1Base> p = b->GetStruct()->SelectAsAddedField(0);
  DataOf(p->GetStruct())->EditContent(5);
  EXPECT_EQ(Hex(Save(b)), der);
}

TEST_F(ASN1Choice, UnidentifiedTypeWithoutCatchAll) {
  // Loading succeeds although no row fits; the error is raised only when the data is asked for. A
  // reader that doesn't look at the parameters can still pass the structure on.
  IPtr<iASN1Base> a = Load(&tStrictAlgId::ClassRec, H(AlgId(kOid9, "0500")));
  EXPECT_EQ(RaisedMessage([&] { Choice(Item(a, 1))->GetData(); }),
            "Unidentified type for tStrictParameters\r\nAdd extension marker to allow unidentified types");
  // Unchanged, it is still copied back.
  EXPECT_EQ(Hex(Save(a)), AlgId(kOid9, "0500"));
}

TEST_F(ASN1Choice, OpenTypeWithoutIdentifierIsReadGenerically) {
  const std::string der = "30053003020101";
  IPtr<iASN1Base> l = Load(&tLoose::ClassRec, H(der));
  tASN1CustomChoice* x = Choice(Item(l, 0));
  tASN1Base* d = x->GetData()->GetStruct();
  // An index of -1 does not mean that there is no data here: without an identifier no row can be
  // chosen, and the element is still available as a generic structure.
  EXPECT_EQ(x->ChoiceIndex(), -1);
  EXPECT_EQ(d->ClassType(), &tASN1GenericStruct::ClassRec);
  EXPECT_EQ(Hex(Save(l)), der);
  // Edited in a writable copy: written with the generic value's own tag only.
  IPtr<iASN1Base> c = tLoose::CreateValue();
  c->GetStruct()->EditContent(H(der));
  tASN1Base* cd = DataOf(Item(c, 0));
  // The generic structure holds the INTEGER as an item, and the edit replaces its content octets
  // only; tag and length are written around them.
  dynamic_cast<tASN1AbstractStruct*>(cd)->GetItems(0)->GetStruct()->EditContent(H("05"));
  EXPECT_EQ(Hex(Save(c)), "30053003020105");
}

TEST_F(ASN1Choice, SelectingTypeISetsTheIdentifier) {
  IPtr<iASN1Base> a = tAlgId::CreateValue();
  IPtr<iASN1Base> p = a->GetStruct()->SelectAsAddedField(1);  // the open type with type 1
  ASSERT_TRUE(p);
  // Selecting the type filled in the identifier: row 1 of the table is 1.2.3.2. The structure
  // therefore can't hold a value of one type under the identifier of another.
  EXPECT_EQ(Item(a, 0)->ContentAsOID(), "1.2.3.2");
  // FindSelectedItem looks for the component that has the given alternative selected, so 1 finds
  // the open type just added and 0 finds nothing.
  EXPECT_EQ(a->GetStruct()->FindSelectedItem(1)->GetStruct(), p->GetStruct());
  EXPECT_FALSE(a->GetStruct()->FindSelectedItem(0));
  DataOf(p->GetStruct())->EditContent(H("abcd"));
  EXPECT_EQ(Hex(Save(a)), AlgId(kOid2, "0402abcd"));
  // Type 0, then the identifier edited back to type 2: the open type follows.
  Choice(p)->SelectChoice(0);
  EXPECT_EQ(Item(a, 0)->ContentAsOID(), "1.2.3.1");
  DataOf(p->GetStruct())->EditContent(9);
  EXPECT_EQ(Hex(Save(a)), AlgId(kOid1, "020109"));
  // Now the other direction: a new identifier makes the open type select row 2, which counts as a
  // change and gives it a new value of class tInner in place of the INTEGER.
  Item(a, 0)->EditContent(ObjectIdentifier("1.2.3.3"));
  EXPECT_EQ(Choice(p)->ChoiceIndex(), 2);
  EXPECT_TRUE(Choice(p)->GetModified());
  EXPECT_EQ(DataOf(p->GetStruct())->ClassType(), &tInner::ClassRec);
  // The catch-all leaves the identifier as it is.
  Item(a, 0)->EditContent(ObjectIdentifier("1.2.3.77"));
  EXPECT_EQ(Choice(p)->ChoiceIndex(), 3);
  EXPECT_EQ(Item(a, 0)->ContentAsOID(), "1.2.3.77");
}

TEST_F(ASN1Choice, OpenTypesCopiedIntoWritableTrees) {
  // One identifier with a simple type, one that falls to the extension marker, and one with a
  // structure as its type.
  for (const std::string& der : {AlgId(kOid1, "020109"), AlgId(kOid9, "0500"), AlgId(kOid3, "30060201070101ff")}) {
    SCOPED_TRACE(der);
    IPtr<iASN1Base> a = tAlgId::CreateValue();
    a->GetStruct()->EditContent(H(der));
    EXPECT_EQ(Hex(Save(a)), der);
    a->GetStruct()->ExpandFull();
    EXPECT_FALSE(Item(a, 1)->GetModified());
    EXPECT_EQ(Hex(Save(a)), der);
    IPtr<iASN1Base> b = tAlgId::CreateValue();
    // The source is a temporary and is gone after this statement, while the copy is expanded
    // afterwards. The copy must therefore hold all it needs itself.
    b->GetStruct()->CopyContents(Load(&tAlgId::ClassRec, H(der)).get());
    b->GetStruct()->ExpandFull();
    EXPECT_EQ(Hex(Save(b)), der);
  }
}

TEST_F(ASN1Choice, SetOfOpenTypesUnderOneIdentifier) {
  const std::string der = Seq("06" "03" + kOid2 + "3106" "0401aa" "0401bb");
  IPtr<iASN1Base> a = Load(&tAttribute::ClassRec, H(der));
  IPtr<iASN1Base> values = ItemRef(a, 1);
  ASSERT_EQ(dynamic_cast<tASN1AbstractStruct*>(values->GetStruct())->GetItemCount(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    tASN1CustomChoice* e = Choice(Item(values, i));
    // Each element looks up the identifier in the enclosing structure and arrives at row 1,
    // whatever its position in the SET.
    EXPECT_EQ(DataOf(e)->ClassType(), &tASN1OctetString::ClassRec);
    EXPECT_EQ(e->ChoiceIndex(), 1);
  }
  EXPECT_EQ(Hex(Save(a)), der);
  // Values first, identifier not yet created: the identifier is still read first.
  IPtr<iASN1Base> b = Load(&tAttribute::ClassRec, H(der));
  EXPECT_EQ(DataOf(Item(ItemRef(b, 1), 0))->ClassType(), &tASN1OctetString::ClassRec);
  // Unknown identifier: no catch-all in this table.
  IPtr<iASN1Base> c = Load(&tAttribute::ClassRec, H(Seq("06" "03" + kOid9 + "3103" "0401aa")));
  EXPECT_EQ(RaisedMessage([&] { Choice(Item(ItemRef(c, 1), 0))->GetData(); }),
            "Unidentified type for tStrictParameters\r\nAdd extension marker to allow unidentified types");
  // Built: the identifier follows the elements' type, new elements follow the identifier.
  IPtr<iASN1Base> d = tAttribute::CreateValue();
  (void)Item(d, 0);  // the identifier exists before the elements choose their type
  auto* list = dynamic_cast<tASN1CustomOFStruct*>(Item(d, 1));
  IPtr<iASN1Base> e0 = list->AddField(0);
  // Adding an element of type 0 reaches out of the list and sets the identifier in the outer
  // structure to that of row 0.
  EXPECT_EQ(Item(d, 0)->ContentAsOID(), "1.2.3.1");
  DataOf(e0->GetStruct())->EditContent(1);
  IPtr<iASN1Base> e1 = list->AddField(0);
  DataOf(e1->GetStruct())->EditContent(2);
  // Both elements were added with type 0, so they agree with the one identifier that they share.
  EXPECT_EQ(Hex(Save(d)), Seq("06" "03" + kOid1 + "3106" "020101" "020102"));
}

// ----- malformed inputs at random

// Walks everything a reader could ask for; exceptions are the expected outcome.
void Touch(tASN1Base* aValue, int aDepth = 0) {
  // Damaged input may nest deeply; the limit of 40 levels bounds the recursion.
  if (aDepth > 40) return;
  if (auto* c = Choice(aValue)) {
    (void)c->ChoiceIndex();
    // GetData makes an open type resolve its class and decode, which is where an unidentified type
    // or broken content raises.
    Touch(c->GetData()->GetStruct(), aDepth + 1);
    return;
  }
  if (auto* s = dynamic_cast<tASN1AbstractStruct*>(aValue)) {
    // The count decides the loop, and a missing item is skipped, so the walk copes with structures
    // that were only partly filled.
    const int32_t n = s->GetItemCount();
    for (int32_t i = 0; i < n; ++i)
      if (IPtr<iASN1Base> it = s->GetItems(i)) Touch(it->GetStruct(), aDepth + 1);
    return;
  }
  if (aValue->GetPresent()) (void)aValue->ContentAsString();
}

TEST_F(ASN1Choice, MutatedInputsRaiseOrRoundTrip) {
  // The seed is printed so that a failing run can be repeated with the same sequence of changes.
  const uint64_t seed = vqtest::TestSeed();
  std::printf("VQ_TEST_SEED=%llu\n", static_cast<unsigned long long>(seed));
  std::mt19937_64 rng(seed);
  struct Base {
    tASN1StructClass cls;
    std::string der;
  };
  const Base bases[] = {
      {&tHolder::ClassRec, Seq(kId + kValueNum7 + kWhen + kNestedText + kEx + kIm + "0500")},
      {&tAlgId::ClassRec, AlgId(kOid3, "30060201070101ff")},
      {&tAlgId::ClassRec, AlgId(kOid9, "a0020500")},
      {&tAttribute::ClassRec, Seq("06" "03" + kOid2 + "3106" "0401aa" "0401bb")},
      {&tValueList::ClassRec, "3009800101810100800102"},
  };
  int raised = 0, loaded = 0;
  for (int round = 0; round < 3000; ++round) {
    const Base& b = bases[rng() % std::size(bases)];
    std::vector<uint8_t> v = vqtest::HexToVector(b.der);
    // One to three changes per round: an octet overwritten, removed or inserted at a random place.
    // Removal and insertion also put the lengths after them out of step, which overwriting does
    // only when it hits a length octet.
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits; ++e) {
      const size_t at = rng() % v.size();
      switch (rng() % 3) {
        case 0: v[at] = static_cast<uint8_t>(rng()); break;
        case 1: v.erase(v.begin() + static_cast<std::ptrdiff_t>(at)); break;
        default: v.insert(v.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(rng())); break;
      }
      // Keeps the vector from being empty, since the next change takes a remainder by its size.
      if (v.empty()) v.push_back(0x30);
    }
    const TBytes der(v.data(), v.size());
    try {
      IPtr<iASN1Base> x = Load(b.cls, der);
      Touch(x->GetStruct());
      const TBytes out = Save(x);
      // Reached only if loading, walking and saving all went through, so each round counts either
      // here or as raised.
      ++loaded;
      // What was read whole and unchanged is written back as read.
      if (out.size() == der.size()) {
        EXPECT_EQ(Hex(out), Hex(der));
      }
    } catch (const std::exception&) {
      ++raised;
    }
  }
  // Both counts have to be above zero: a run in which everything failed, or everything passed,
  // would have tested only one side.
  EXPECT_GT(raised, 0);
  EXPECT_GT(loaded, 0);
}

// ----- the schema against pyasn1

std::string RunPython(const std::string& aArgs) {
  // VQ_CHOICE_SCHEMA is a string macro with the script to run. The line goes to a shell, so the
  // arguments have to be plain words, as the ones built from numbers here are.
  const std::string cmd = std::string("python3 ") + VQ_CHOICE_SCHEMA + " " + aArgs;
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  if (!p) {
    // Records the failure and returns an empty text, so the caller goes on and then fails on its
    // record count as well.
    ADD_FAILURE() << "popen " << cmd;
    return out;
  }
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // The output has been read to its end before this point; closing earlier could cut off the
  // script while it is still writing. A status other than 0 also covers a missing interpreter or
  // module.
  EXPECT_EQ(pclose(p), 0) << cmd << " (python3 with pyasn1 is needed)";
  return out;
}

// Turns an alternative's name from the test data into its index through the class's own table, so
// the script and the schema need to agree on names but not on order. An unknown name gives -1.
int32_t AlternativeIndex(tASN1CustomChoice* aChoice, const std::string& aName) {
  const int32_t n = tASN1CustomChoice::MetaChoiceCount(aChoice->ClassType());
  for (int32_t i = 0; i < n; ++i)
    if (Utf8(UnicodeString(tASN1CustomChoice::MetaChoiceDefinition(aChoice->ClassType(), i).fTagDef.fVarName)) == aName)
      return i;
  return -1;
}

SYSTEMTIME ParseTime(const std::string& aText) {
  SYSTEMTIME t{};
  auto num = [&](size_t pos, size_t len) { return static_cast<Word>(std::stoi(aText.substr(pos, len))); };
  size_t p = 0;
  // 13 characters are a UTCTime, YYMMDDHHMMSSZ; anything else is taken as a GeneralizedTime with a
  // four-digit year. p is then the place of the month: 2 or 4.
  if (aText.size() == 13) {
    const Word yy = num(0, 2);
    // The two-digit year follows the X.509 rule: 50 gives 1950, 49 gives 2049.
    t.wYear = static_cast<Word>(yy >= 50 ? 1900 + yy : 2000 + yy);
    p = 2;
  } else {
    t.wYear = num(0, 4);
    p = 4;
  }
  t.wMonth = num(p, 2);
  t.wDay = num(p + 2, 2);
  t.wHour = num(p + 4, 2);
  t.wMinute = num(p + 6, 2);
  t.wSecond = num(p + 8, 2);
  return t;
}

std::string OctetsHex(tASN1Base* aValue) {
  OctetString o = aValue->ContentAsOctetString();
  return vqtest::VectorToHex(std::span<const uint8_t>(o.data(), o.size()));
}

// j is a pair of alternative name and value. If the alternative is a CHOICE again, its value is
// another such pair and the function calls itself, so one call checks any depth of nesting.
void CheckChoice(tASN1Base* aItem, const json& j) {
  tASN1CustomChoice* c = Choice(aItem);
  ASSERT_NE(c, nullptr);
  const std::string alt = j[0].get<std::string>();
  EXPECT_EQ(c->ChoiceIndex(), AlternativeIndex(c, alt)) << alt;
  tASN1Base* d = DataOf(aItem);
  if (alt == "num") {
    // Numbers travel as decimal text, so they may be larger than a machine integer.
    EXPECT_EQ(Utf8(d->ContentAsString()), j[1].get<std::string>());
  } else if (alt == "text") {
    EXPECT_EQ(OctetsHex(d), j[1].get<std::string>());
  } else if (alt == "utcTime" || alt == "generalTime") {
    SYSTEMTIME t{};
    ASSERT_TRUE(d->ContentAsSystemTime(t));
    // The decoder fills in the weekday, while ParseTime leaves it 0; without this line the
    // whole-structure comparison would fail on most dates.
    t.wDayOfWeek = 0;  // not in the text
    EXPECT_EQ(t, ParseTime(j[1].get<std::string>()));
  } else if (alt == "flag") {
    EXPECT_EQ(d->ContentAsBoolean(), j[1].get<bool>());
  } else {
    CheckChoice(d, j[1]);
  }
}

// The counterpart of CheckChoice for building: selects by name, then edits the data. The selection
// has to come first, because it creates the value that DataOf returns.
void SetChoice(tASN1Base* aItem, const json& j) {
  tASN1CustomChoice* c = Choice(aItem);
  const std::string alt = j[0].get<std::string>();
  c->SelectChoice(AlternativeIndex(c, alt));
  tASN1Base* d = DataOf(aItem);
  if (alt == "num") d->EditContent(ToUnicode(j[1].get<std::string>()));
  else if (alt == "text") d->EditContent(H(j[1].get<std::string>()));
  else if (alt == "utcTime" || alt == "generalTime") d->EditContent(ParseTime(j[1].get<std::string>()));
  else if (alt == "flag") d->EditContent(j[1].get<bool>());
  else SetChoice(d, j[1]);
}

TEST_F(ASN1Choice, SchemaAgainstPyasn1) {
  const uint64_t seed = vqtest::TestSeed();
  std::printf("VQ_TEST_SEED=%llu\n", static_cast<unsigned long long>(seed));
  // The seed is reduced to below 1000000007 before it goes on the command line; 300 is the number
  // of records asked for, one JSON object per line.
  const std::string out = RunPython("gen " + std::to_string(seed % 1000000007) + " 300");
  std::istringstream in(out);
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const json rec = json::parse(line);
    const std::string der = rec["der"].get<std::string>();
    const json& v = rec["value"];
    SCOPED_TRACE(der);
    ++count;
    // pyasn1's encoding read here.
    IPtr<iASN1Base> h = Load(&tHolder::ClassRec, H(der));
    EXPECT_EQ(Utf8(Item(h, hId)->ContentAsString()), v["id"].get<std::string>());
    CheckChoice(Item(h, hValue), v["value"]);
    CheckChoice(Item(h, hWhen), v["when"]);
    CheckChoice(Item(h, hNested), v["nested"]);
    CheckChoice(Item(h, hEx), v["ex"]);
    CheckChoice(Item(h, hIm), v["im"]);
    // null stands for an absent OPTIONAL component, so presence is checked in both directions
    // before the value is.
    EXPECT_EQ(Item(h, hOpt)->GetPresent(), !v["opt"].is_null());
    if (!v["opt"].is_null()) CheckChoice(Item(h, hOpt), v["opt"]);
    EXPECT_EQ(Item(h, hAny)->GetPresent(), !v["any"].is_null());
    if (!v["any"].is_null()) {
      IPtr<iASN1DataCoder> coder = fmtDER()->CreateCoder();
      // The script gives the complete element for "any", tag and length included, so the generic
      // value is encoded again in full for the comparison.
      EXPECT_EQ(Hex(DataOf(Item(h, hAny))->EncodedContents(coder->GetCoder(), true)), v["any"].get<std::string>());
    }
    EXPECT_EQ(Hex(Save(h)), der);
    h->GetStruct()->ExpandFull();
    EXPECT_EQ(Hex(Save(h)), der);
    // The same values built here encode as pyasn1 does.
    IPtr<iASN1Base> b = tHolder::CreateValue();
    Item(b, hId)->EditContent(ToUnicode(v["id"].get<std::string>()));
    SetChoice(Item(b, hValue), v["value"]);
    SetChoice(Item(b, hWhen), v["when"]);
    SetChoice(Item(b, hNested), v["nested"]);
    SetChoice(Item(b, hEx), v["ex"]);
    SetChoice(Item(b, hIm), v["im"]);
    if (!v["opt"].is_null()) SetChoice(Item(b, hOpt), v["opt"]);
    if (!v["any"].is_null()) {
      // The value is known only as an encoding, so it is read as a root of its own and then copied
      // into the component, which takes over the selected alternative with its tag.
      IPtr<iASN1Base> any = tASN1GenericChoice::CreateValue();
      tReadStream s(H(v["any"].get<std::string>()));
      any->GetStruct()->LoadFromStream(s, fmtDER());
      any->GetStruct()->SetReadOnly(false);
      Item(b, hAny)->CopyContents(any.get());
    }
    EXPECT_EQ(Hex(Save(b)), der);
  }
  // Without this check an empty or shortened output from the script would let the loop pass with
  // few comparisons or none.
  EXPECT_EQ(count, 300);
}

}  // namespace
