// Structures built by the application: items from the meta-description, presence rules
// (mandatory, OPTIONAL, DEFAULT, read/write-optional, version groups), value notation,
// deletion and addition, class substitution, TagIsExtension, the modified path message,
// comparison, generic structures; the collector gets every object back.
#include <gtest/gtest.h>

#include <string>

#include "ASN1Sweeps.h"
#include "TestSchema.h"
#include "TestSupport.h"
#include "vqASN1Types.h"

using namespace vq;
using namespace vqschema;
using vqtest::RaisedMessage;

namespace {

tASN1Base* Item(const IPtr<iASN1Base>& aStruct, int32_t aIndex) {
  auto* s = dynamic_cast<tASN1AbstractStruct*>(aStruct->GetStruct());
  EXPECT_TRUE(s);
  IPtr<iASN1Base> i = s->GetItems(aIndex);
  return i ? i->GetStruct() : nullptr;
}
IPtr<iASN1Base> ItemRef(const IPtr<iASN1Base>& aStruct, int32_t aIndex) {
  return dynamic_cast<tASN1AbstractStruct*>(aStruct->GetStruct())->GetItems(aIndex);
}
tASN1AbstractStruct* S(const IPtr<iASN1Base>& v) { return dynamic_cast<tASN1AbstractStruct*>(v->GetStruct()); }
tASN1CustomOFStruct* OF(const IPtr<iASN1Base>& v) { return dynamic_cast<tASN1CustomOFStruct*>(v->GetStruct()); }

using ASN1Struct = vqtest::tASN1SweepTest;

// ----- a type whose component raises when asked whether it was modified
class tFaultyBoolean : public tASN1Class<tFaultyBoolean, tASN1Boolean, "tFaultyBoolean"> {
 public:
  bool GetModified() override { throw eASN1DataError("boom"); }
};
class tHolder : public tASN1Class<tHolder, tASN1CustomStruct, "tHolder"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1StructClass);
};
class tOuterHolder : public tASN1Class<tOuterHolder, tASN1CustomStruct, "tOuterHolder"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1StructClass);
};
constexpr tASN1FieldDefinition kHolderFields[] = {
    {.fTagDef = {0, false, 1, atkDefault, u"b"}, .fClass = &tFaultyBoolean::ClassRec}};
constexpr tASN1ClassDefinition kHolderDef{.fMetaTypeName = u"T.Holder", .fTags = kSequenceTag, .fFields = kHolderFields};
const tASN1ClassDefinition* tHolder::MetaData(tASN1StructClass) { return &kHolderDef; }
constexpr tASN1FieldDefinition kOuterFields[] = {
    {.fTagDef = {0, false, 5, atkDefault, u"n"}, .fOptSpec = aosOptional, .fClass = &tASN1Null::ClassRec},
    {.fTagDef = {0, true, 16, atkDefault, u"h"}, .fClass = &tHolder::ClassRec}};
constexpr tASN1ClassDefinition kOuterDef{.fMetaTypeName = u"T.Outer", .fTags = kSequenceTag, .fFields = kOuterFields};
const tASN1ClassDefinition* tOuterHolder::MetaData(tASN1StructClass) { return &kOuterDef; }

// ----- class substitution: a Record whose Inner components become tMarkedInner
class tMarkedInner : public tASN1Class<tMarkedInner, tInner, "tMarkedInner"> {};
class tSubstRecord : public tASN1Class<tSubstRecord, tRecord, "tSubstRecord"> {
 public:
  void ClassSubstitution(tASN1StructClass, const tASN1FieldDefinition& aDef, tASN1StructClass& aClass) override {
    ++fCalls;
    if (aDef.fClass == &tInner::ClassRec) aClass = &tMarkedInner::ClassRec;
  }
  int fCalls = 0;
};

// ----- an automatic extension marker that is not the last component
class tBadMarker : public tASN1Class<tBadMarker, tASN1CustomStruct, "tBadMarker"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1StructClass);
};
constexpr tASN1FieldDefinition kBadMarkerFields[] = {
    {.fTagDef = {0, false, cASN1NoTag, atkAutomatic, u""}, .fOptSpec = aosExtensionMarker},
    {.fTagDef = {0x80, false, 0, atkImplicit, u"x"}, .fClass = &tASN1Boolean::ClassRec}};
constexpr tASN1ClassDefinition kBadMarkerDef{
    .fMetaTypeName = u"T.BadMarker", .fTags = kSequenceTag, .fFields = kBadMarkerFields};
const tASN1ClassDefinition* tBadMarker::MetaData(tASN1StructClass) { return &kBadMarkerDef; }

}  // namespace

TEST_F(ASN1Struct, ItemsOfABuiltRecord) {
  IPtr<iASN1Base> r = tRecord::CreateValue();
  EXPECT_EQ(S(r)->GetItemCount(), rCount);
  EXPECT_EQ(r->GetStruct()->GetTag(), 16u);
  EXPECT_EQ(r->GetStruct()->GetCls(), cASN1Universal);
  EXPECT_TRUE(r->GetStruct()->GetConstructed());
  EXPECT_EQ(r->GetStruct()->GetTypeName(), u"VqTest.Record");
  const struct {
    int32_t fIndex;
    const char* fClass;
    const char16_t* fName;
    bool fPresent, fOptional;
  } rows[] = {
      {rVersion, "tASN1SmallInteger", u"version", true, false}, {rId, "tASN1LargeInteger", u"id", true, false},
      {rInner, "tInner", u"inner", true, false},               {rList, "tIntList", u"list", true, false},
      {rBits, "tBits", u"bits", false, true},                  {rLevel, "tASN1SmallInteger", u"level", false, true},
      {rFlags, "tFlags", u"flags", false, true},               {rExtra, "tASN1LargeInteger", u"extra", false, false},
      {rMore, "tASN1Boolean", u"more", false, true},           {rMarker, "tASN1GenericStruct", u"", false, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.fClass);
    tASN1Base* i = Item(r, row.fIndex);
    ASSERT_TRUE(i);
    EXPECT_STREQ(i->ClassName(), row.fClass);
    EXPECT_EQ(i->GetVarName(), row.fName);
    EXPECT_EQ(i->GetPresent(), row.fPresent);
    EXPECT_EQ(i->GetOptional(), row.fOptional);
    EXPECT_FALSE(i->GetReadOnly());
  }
  // The DEFAULT component holds its default and its component range applies.
  tASN1Base* level = Item(r, rLevel);
  EXPECT_EQ(level->ContentAsInt64(), 1);
  EXPECT_FALSE(level->GetModified());
  EXPECT_EQ(level->GetRangeKind(), arkValue);
  EXPECT_EQ(level->GetRangeHigh(), 255);
  EXPECT_EQ(RaisedMessage([&] { level->EditContent(256); }), "Value is too large for transform");
  // The same item is answered again; an index outside the components raises.
  EXPECT_EQ(Item(r, rLevel), level);
  EXPECT_EQ(RaisedMessage([&] { S(r)->GetItems(rCount); }), "Class tRecord does not have any MetaFieldDefinition(13)");
  EXPECT_EQ(RaisedMessage([&] { tRecord::ClassRec.MetaFieldDefinition(-1); }),
            "Class tRecord does not have any MetaFieldDefinition(-1)");
  // The parent link.
  IPtr<iASN1CustomStruct> p = level->GetParent();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->GetStruct(), r->GetStruct());
  EXPECT_FALSE(r->GetStruct()->GetParent());
}

TEST_F(ASN1Struct, PresenceBeforeWriting) {
  IPtr<iASN1Base> r = tRecord::CreateValue();
  Item(r, rVersion)->EditContent(3);
  EXPECT_TRUE(r->GetStruct()->GetModified());
  EXPECT_TRUE(r->GetStruct()->UpdatePresent());
  EXPECT_TRUE(Item(r, rVersion)->GetPresent());
  EXPECT_TRUE(Item(r, rId)->GetPresent());       // mandatory: written even unset
  EXPECT_FALSE(Item(r, rLevel)->GetPresent());   // equal to its default: left out
  EXPECT_FALSE(Item(r, rFlags)->GetPresent());   // OPTIONAL never set
  EXPECT_FALSE(Item(r, rExtra)->GetPresent());   // written only when set
  EXPECT_FALSE(Item(r, rMore)->GetPresent());    // OPTIONAL BOOLEAN never set
  EXPECT_FALSE(Item(r, rMarker)->GetPresent());
  Item(r, rLevel)->EditContent(7);
  Item(r, rExtra)->EditContent(9);
  Item(r, rMore)->EditContent(false);  // the current value: no edit, stays absent
  r->GetStruct()->UpdatePresent();
  EXPECT_TRUE(Item(r, rLevel)->GetPresent());
  EXPECT_TRUE(Item(r, rExtra)->GetPresent());
  EXPECT_FALSE(Item(r, rMore)->GetPresent());
  Item(r, rMore)->EditContent(true);
  Item(r, rLevel)->EditContent(u"1");  // back to the default: left out again
  r->GetStruct()->UpdatePresent();
  EXPECT_TRUE(Item(r, rMore)->GetPresent());
  EXPECT_FALSE(Item(r, rLevel)->GetPresent());
  // An OPTIONAL NULL set present is written; a SEQUENCE OF without elements is absent
  // unless its component is mandatory.
  IPtr<iASN1Base> inner = ItemRef(r, rInner);
  Item(inner, iNothing)->SetPresent(true);
  Item(inner, iCount)->EditContent(1);
  inner->GetStruct()->UpdatePresent();
  EXPECT_TRUE(Item(inner, iNothing)->GetPresent());
  IPtr<iASN1Base> nested = ItemRef(r, rNested);
  IPtr<iASN1Base> added = OF(nested)->AddField();
  EXPECT_FALSE(nested->GetStruct()->GetModified());  // adding alone is no edit
  Item(added, iCount)->EditContent(4);
  r->GetStruct()->UpdatePresent();
  EXPECT_TRUE(nested->GetStruct()->GetPresent());
  OF(nested)->Delete(0);
  r->GetStruct()->UpdatePresent();
  EXPECT_FALSE(nested->GetStruct()->GetPresent());
  EXPECT_TRUE(Item(r, rList)->GetPresent());
}

// Value notation: "{", "%s   %s\t%s" lines with the comma rule on the index, "}".
TEST_F(ASN1Struct, ValueNotation) {
  IPtr<iASN1Base> inner = tInner::CreateValue();
  Item(inner, iFlag)->EditContent(true);
  Item(inner, iCount)->EditContent(5);
  EXPECT_EQ(inner->GetStruct()->ContentAsString(), u"{\r\n   flag\ttrue,\r\n   count\t5,\r\n}");
  Item(inner, iColor)->EditContent(u"blue");
  Item(inner, iNothing)->SetPresent(true);
  EXPECT_EQ(inner->GetStruct()->ContentAsASN1Value(),
            u"{\r\n   flag\ttrue,\r\n   count\t5,\r\n   color\tblue,\r\n   nothing\tNULL\r\n}");
  // Nested: the inner value at three more blanks.
  IPtr<iASN1Base> list = tIntList::CreateValue();
  OF(list)->AddField()->GetStruct()->EditContent(-1);
  OF(list)->AddField()->GetStruct()->EditContent(2);
  EXPECT_EQ(list->GetStruct()->ContentAsString(), u"{\r\n   -1,\r\n   2\r\n}");
  IPtr<iASN1Base> r = tRecord::CreateValue();
  Item(r, rVersion)->EditContent(1);
  Item(r, rId)->EditContent(u"-7");
  Item(r, rBig)->EditContent(u"123456789012345678901234567890");
  Item(ItemRef(r, rInner), iCount)->EditContent(2);
  OF(ItemRef(r, rList))->AddField()->GetStruct()->EditContent(4);
  EXPECT_EQ(r->GetStruct()->ContentAsString(),
            u"{\r\n"
            u"   version\t1,\r\n"
            u"   id\t-7,\r\n"
            u"   big\t123456789012345678901234567890,\r\n"
            u"   inner\t{\r\n"
            u"      count\t2,\r\n"
            u"   },\r\n"
            u"   list\t{\r\n"
            u"      4\r\n"
            u"   },\r\n"
            u"}");
}

TEST_F(ASN1Struct, DeleteAndAdd) {
  IPtr<iASN1Base> r = tRecord::CreateValue();
  tASN1Base* flags = Item(r, rFlags);
  Item(r, rLevel)->EditContent(9);
  EXPECT_FALSE(r->GetStruct()->tASN1Base::GetModified());
  S(r)->Delete(rLevel);
  EXPECT_TRUE(r->GetStruct()->GetModified());
  tASN1Base* fresh = Item(r, rLevel);
  EXPECT_EQ(fresh->ContentAsInt64(), 1);  // a fresh item holding the default
  EXPECT_FALSE(fresh->GetPresent());
  EXPECT_EQ(Item(r, rFlags), flags);
  S(r)->Delete(99);  // outside the components: nothing
  // SEQUENCE OF: three elements, element 0 deleted, the others renumbered.
  IPtr<iASN1Base> list = tIntList::CreateValue();
  for (int v : {10, 20, 30}) OF(list)->AddField()->GetStruct()->EditContent(v);
  EXPECT_EQ(OF(list)->GetItemCount(), 3);
  OF(list)->Delete(0);
  EXPECT_EQ(OF(list)->GetItemCount(), 2);
  EXPECT_EQ(Item(list, 0)->ContentAsInt64(), 20);
  EXPECT_EQ(Item(list, 1)->ContentAsInt64(), 30);
  EXPECT_TRUE(list->GetStruct()->GetModified());
  OF(list)->Delete(5);
  EXPECT_EQ(OF(list)->GetItemCount(), 2);
  EXPECT_EQ(RaisedMessage([&] { OF(list)->GetItems(7); }), "List index out of bounds (7)");
}

// The modified test names the path of a failing item: "%s > %s[%d]".
TEST_F(ASN1Struct, ModifiedPathMessage) {
  IPtr<iASN1Base> o = tOuterHolder::CreateValue();
  Item(ItemRef(o, 1), 0);
  EXPECT_EQ(RaisedMessage([&] { o->GetStruct()->GetModified(); }), "boom > tHolder[0] > tOuterHolder[1]");
  try {
    o->GetStruct()->GetModified();
  } catch (const eASN1DataError&) {
    ADD_FAILURE() << "the path message is an eASN1Error of its own";
  } catch (const eASN1Error&) {
  }
}

TEST_F(ASN1Struct, ClassSubstitutionByOverrideAndCallback) {
  EXPECT_FALSE(tRecord::ClassRec.fMetaDefinesClassSubstitution);
  EXPECT_TRUE(tSubstRecord::ClassRec.fMetaDefinesClassSubstitution);
  IPtr<iASN1Base> r = tSubstRecord::CreateValue();
  IPtr<iASN1Base> inner = ItemRef(r, rInner);
  EXPECT_STREQ(inner->GetStruct()->ClassName(), "tMarkedInner");
  // The items of the substituted Inner ask the Record's override too; the Record is held by
  // them, so it may be dropped and swept first.
  auto* rec = dynamic_cast<tSubstRecord*>(r->GetStruct());
  const int calls = rec->fCalls;
  r.reset();
  tGCManager::Sweep(tGCManager::GetDefault());
  tGCManager::Sweep(tGCManager::GetDefault());
  Item(inner, iCount)->EditContent(3);
  EXPECT_EQ(rec->fCalls, calls + 1);
  EXPECT_EQ(Item(inner, iCount)->ContentAsInt64(), 3);
  // A callback set on a root is copied down to the structures below.
  IPtr<iASN1Base> r2 = tRecord::CreateValue();
  int seen = 0;
  dynamic_cast<tASN1CustomStruct*>(r2->GetStruct())
      ->SetClassSubstitutionMethod([&](tASN1StructClass, const tASN1FieldDefinition& d, tASN1StructClass& c) {
        ++seen;
        if (d.fClass == &tASN1LargeInteger::ClassRec) c = &tASN1SmallInteger::ClassRec;
      });
  EXPECT_STREQ(Item(r2, rId)->ClassName(), "tASN1SmallInteger");
  EXPECT_STREQ(Item(ItemRef(r2, rInner), iCount)->ClassName(), "tASN1SmallInteger");
  EXPECT_EQ(seen, 3);  // id, inner, and inner's count
}

// A tag after an extension marker is an extension when it belongs to none of the
// components that may follow, up to and including the next mandatory one.
TEST_F(ASN1Struct, TagIsExtension) {
  auto ext = [](Byte aCls, bool aConstructed, Cardinal aTag) {
    return tRecord::TagIsExtension(&tRecord::ClassRec, tASN1TagDefinition{aCls, aConstructed, aTag}, rMarker, 0);
  };
  EXPECT_FALSE(ext(cASN1Context, false, 4));  // extra
  EXPECT_FALSE(ext(cASN1Context, false, 5));  // more
  EXPECT_TRUE(ext(cASN1Context, true, 4));    // the constructed bit differs
  EXPECT_TRUE(ext(cASN1Context, false, 9));
  EXPECT_TRUE(ext(cASN1Universal, false, 2));  // the group start is no component
  EXPECT_FALSE(tRecord::TagIsExtension(&tRecord::ClassRec, tASN1TagDefinition{cASN1Context, false, 9}, rMore, 0));
  EXPECT_EQ(RaisedMessage([] {
              tBadMarker::TagIsExtension(&tBadMarker::ClassRec, tASN1TagDefinition{cASN1Context, false, 1}, 0, 0);
            }),
            "Extension markers must be placed as the last field if automatic tagging is in effect. Class tBadMarker");
}

TEST_F(ASN1Struct, GenericStructureTags) {
  IPtr<iASN1Base> g = tASN1GenericStruct::CreateValue();
  tASN1Base* o = g->GetStruct();
  EXPECT_EQ(o->GetTypeName(), u"SEQUENCE");
  const struct {
    Byte fCls;
    Cardinal fTag;
    const char16_t* fName;
  } rows[] = {{cASN1Universal, 17, u"SET"}, {cASN1Universal, 8, u"[UNIVERSAL 8]"}, {cASN1Application, 3, u"[APPLICATION 3]"},
              {cASN1Context, 0, u"[0]"}, {cASN1Private, 40000, u"[PRIVATE 40000]"}};
  for (const auto& r : rows) {
    EXPECT_TRUE(o->SupportsTag(tASN1TagDefinition{r.fCls, true, r.fTag}, {}));
    EXPECT_EQ(o->GetCls(), r.fCls);
    EXPECT_EQ(o->GetTag(), r.fTag);
    EXPECT_EQ(o->GetTypeName(), r.fName);
  }
  EXPECT_FALSE(tASN1GenericStruct::ClassRec.MetaSupportsTag(tASN1TagDefinition{0, false, 2}));
  EXPECT_EQ(S(g)->GetItemCount(), 0);
  EXPECT_FALSE(o->UpdatePresent());
  EXPECT_EQ(o->ContentAsString(), u"");
  EXPECT_EQ(RaisedMessage([&] { o->SetConstructed(false); }), "Cannot set Constructed in class tASN1GenericStruct");
}

TEST_F(ASN1Struct, ReadOnlyRulesOfBuiltValues) {
  IPtr<iASN1Base> r = tRecord::CreateValue();
  r->GetStruct()->SetReadOnly(true);  // no reading coder: stays writable
  EXPECT_FALSE(r->GetStruct()->GetReadOnly());
  Item(r, rVersion)->EditContent(2);
  EXPECT_EQ(Item(r, rVersion)->ContentAsInt64(), 2);
}

namespace {
// Nest ::= SEQUENCE { next [0] EXPLICIT Nest OPTIONAL, flag [1] IMPLICIT BOOLEAN OPTIONAL }
class tNest : public tASN1Class<tNest, tASN1CustomStruct, "tNest"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1StructClass);
};
constexpr tASN1FieldDefinition kNestFields[] = {
    {.fTagDef = {cASN1Context, true, 0, atkExplicit, u"next"}, .fOptSpec = aosOptional, .fClass = &tNest::ClassRec},
    {.fTagDef = {cASN1Context, false, 1, atkImplicit, u"flag"}, .fOptSpec = aosOptional,
     .fClass = &tASN1Boolean::ClassRec}};
constexpr tASN1ClassDefinition kNestDef{.fMetaTypeName = u"T.Nest", .fTags = kSequenceTag, .fFields = kNestFields};
const tASN1ClassDefinition* tNest::MetaData(tASN1StructClass) { return &kNestDef; }

// A chain of aDepth levels below the root, the deepest holding flag TRUE.
IPtr<iASN1Base> NestChain(int aDepth) {
  IPtr<iASN1Base> root = tNest::CreateValue(), cur = root;
  for (int i = 0; i < aDepth; ++i) cur = ItemRef(cur, 0);
  Item(cur, 1)->EditContent(true);
  return root;
}
}  // namespace

// Value notation and ExpandFull refuse more than 128 levels below the root.
TEST_F(ASN1Struct, NestingLimit) {
  IPtr<iASN1Base> ok = NestChain(128);
  const UnicodeString text = ok->GetStruct()->ContentAsString();
  EXPECT_NE(text.find(u"flag\ttrue"), UnicodeString::npos);
  ok->GetStruct()->ExpandFull();
  IPtr<iASN1Base> deep = NestChain(129);
  EXPECT_EQ(RaisedMessage([&] { deep->GetStruct()->ContentAsString(); }), "Nesting too deep in tNest");
  EXPECT_EQ(RaisedMessage([&] { deep->GetStruct()->ExpandFull(); }), "Nesting too deep in tNest");
  // The guard is released on the way out: a shallow value still works afterwards.
  EXPECT_EQ(NestChain(1)->GetStruct()->ContentAsString(),
            u"{\r\n   next\t{\r\n      flag\ttrue\r\n   },\r\n}");
}
