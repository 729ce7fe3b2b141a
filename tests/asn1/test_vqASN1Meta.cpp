// Meta-descriptions and class records: class functions reached through the constinit
// records (inherited and overridden), tag matching, and the mapped classes.
#include <gtest/gtest.h>

#include "vqASN1Base.h"

using namespace vq;

namespace {

// A value class without a meta-description and two heirs: one with a description of its
// own, one that only inherits.
class tMetaLeaf : public tASN1Class<tMetaLeaf, tASN1Base, "tMetaLeaf"> {
 public:
  Byte GetCls() override { return 0; }
  bool GetConstructed() override { return false; }
};

inline constexpr tASN1TagDefinition kPairTags[] = {{cASN1Universal, true, 16}, {cASN1Context, true, 3, atkExplicit, u"pair"}};
inline constexpr tASN1ClassDefinition kPairDef{u"Test.Pair", {1, 5, arkLength}, nullptr, kPairTags, {}};

class tMetaPair : public tASN1Class<tMetaPair, tMetaLeaf, "tMetaPair"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1StructClass) { return &kPairDef; }
};
class tMetaPairHeir : public tASN1Class<tMetaPairHeir, tMetaPair, "tMetaPairHeir"> {};

// Same type name as its parent: maps over it.
class tMetaPairSubst : public tASN1Class<tMetaPairSubst, tMetaPairHeir, "tMetaPairSubst"> {};
class tMetaPairSubst2 : public tASN1Class<tMetaPairSubst2, tMetaPairHeir, "tMetaPairSubst2"> {};

// A type name of its own.
inline constexpr tASN1ClassDefinition kOwnDef{u"Test.Own", {}, nullptr, kPairTags, {}};
class tMetaOwn : public tASN1Class<tMetaOwn, tMetaPair, "tMetaOwn"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1StructClass) { return &kOwnDef; }
  static UnicodeString MetaTypeName(tASN1StructClass aSelf) { return u"Own:" + tMetaPair::MetaTypeName(aSelf); }
};

// The records are constant data: usable in constant expressions as addresses.
constexpr tASN1StructClass kLeafClass = &tMetaLeaf::ClassRec;
inline constexpr tASN1FieldDefinition kLeafField{.fClass = kLeafClass};
static_assert(kLeafField.fClass == &tMetaLeaf::ClassRec);

TEST(ASN1Meta, RecordsAndInheritedClassFunctions) {
  EXPECT_STREQ(tMetaLeaf::ClassRec.ClassName(), "tMetaLeaf");
  EXPECT_EQ(tMetaLeaf::ClassRec.fParent, &tASN1Base::ClassRec);
  EXPECT_EQ(tMetaPairHeir::ClassRec.fParent, &tMetaPair::ClassRec);
  EXPECT_TRUE(tMetaPairHeir::ClassRec.InheritsFrom(&tMetaLeaf::ClassRec));
  EXPECT_FALSE(tMetaLeaf::ClassRec.InheritsFrom(&tMetaPair::ClassRec));
  EXPECT_TRUE(tASN1Base::ClassRec.IsAbstract());
  EXPECT_FALSE(tMetaLeaf::ClassRec.IsAbstract());

  // Without a description: the class name, no tags, no range, every tag supported.
  const tASN1StructClass leaf = &tMetaLeaf::ClassRec;
  EXPECT_EQ(leaf->MetaTypeName(), u"tMetaLeaf");
  EXPECT_EQ(leaf->MetaTagCount(), 0);
  EXPECT_EQ(leaf->MetaRangeKind(), arkNone);
  EXPECT_EQ(leaf->MetaRangeLow(), 0);
  EXPECT_EQ(leaf->MetaRangeHigh(), 0);
  EXPECT_TRUE(leaf->MetaSupportsTag({cASN1Private, true, 77}));
  try {
    leaf->MetaTag(0);
    FAIL();
  } catch (const eASN1NotSupported& e) {
    EXPECT_STREQ(e.what(), "Class tMetaLeaf does not have any MetaTag(0)");
  }

  // The heir answers its parent's description through its own record.
  const tASN1StructClass heir = &tMetaPairHeir::ClassRec;
  EXPECT_EQ(heir->MetaData(), &kPairDef);
  EXPECT_EQ(heir->MetaTypeName(), u"Test.Pair");
  EXPECT_EQ(heir->MetaTagCount(), 2);
  EXPECT_EQ(heir->MetaTag(1).fTag, 3u);
  EXPECT_EQ(heir->MetaRangeKind(), arkLength);
  EXPECT_EQ(heir->MetaRangeHigh(), 5);
  try {
    heir->MetaTag(2);
    FAIL();
  } catch (const eASN1NotSupported& e) {
    EXPECT_STREQ(e.what(), "Class tMetaPairHeir does not have any MetaTag(2)");
  }
  // An overriding class function that calls the inherited one with its own record.
  EXPECT_EQ(tMetaOwn::ClassRec.MetaTypeName(), u"Own:Test.Own");
}

TEST(ASN1Meta, SupportsTagByOutermostTagOrIdentifier) {
  const tASN1StructClass c = &tMetaPair::ClassRec;
  EXPECT_TRUE(c->MetaSupportsTag({cASN1Context, true, 3}));
  EXPECT_FALSE(c->MetaSupportsTag({cASN1Context, false, 3}));
  EXPECT_FALSE(c->MetaSupportsTag({cASN1Universal, true, 16}));
  // The identifier alone matches, whatever class and number say.
  EXPECT_TRUE(c->MetaSupportsTag({cASN1Application, false, 9, atkDefault, u"pair"}));
  // Tag kinds are not compared.
  EXPECT_TRUE(c->MetaSupportsTag({cASN1Context, true, 3, atkImplicit}));

  IPtr<iASN1Base> v = c->MetaCreateIfMatch({cASN1Context, true, 3});
  ASSERT_TRUE(v);
  EXPECT_EQ(v->GetStruct()->ClassType(), c);
  EXPECT_STREQ(v->GetStruct()->ClassName(), "tMetaPair");
  EXPECT_FALSE(c->MetaCreateIfMatch({cASN1Context, true, 4}));
  v.reset();
  tGCManager::Sweep(tGCManager::GetDefault());
}

TEST(ASN1Meta, MappedClasses) {
  const tASN1StructClass pair = &tMetaPair::ClassRec, heir = &tMetaPairHeir::ClassRec;
  const tASN1StructClass subst = &tMetaPairSubst::ClassRec, subst2 = &tMetaPairSubst2::ClassRec;
  EXPECT_EQ(pair->GetActualClass(), pair);

  // The cell belongs to the highest ancestor with the same type name (tMetaPair), below
  // the direct heirs of tASN1Base.
  subst->RegisterAsMappedClass(false);
  EXPECT_EQ(pair->GetActualClass(), subst);
  EXPECT_EQ(heir->GetActualClass(), heir);
  EXPECT_EQ(pair->GetPlaceHolderVMTAddress()->load(), subst);
  try {
    subst2->RegisterAsMappedClass(false);
    FAIL();
  } catch (const eASN1Error& e) {
    EXPECT_STREQ(e.what(), "MetaType Test.Pair already mapped as tMetaPairSubst");
  }
  EXPECT_EQ(pair->GetActualClass(), subst);
  subst2->RegisterAsMappedClass(true);
  EXPECT_EQ(pair->GetActualClass(), subst2);

  // Unregistering a class that is not mapped changes nothing; the mapped one writes the
  // owner itself, which then counts as taken.
  subst->UnregisterMappedClass();
  EXPECT_EQ(pair->GetActualClass(), subst2);
  subst2->UnregisterMappedClass();
  EXPECT_EQ(pair->GetActualClass(), pair);
  try {
    subst->RegisterAsMappedClass(false);
    FAIL();
  } catch (const eASN1Error& e) {
    EXPECT_STREQ(e.what(), "MetaType Test.Pair already mapped as tMetaPair");
  }

  // A class with a type name of its own patches its own cell.
  const tASN1StructClass own = &tMetaOwn::ClassRec;
  own->RegisterAsMappedClass(false);
  EXPECT_EQ(own->GetActualClass(), own);
  EXPECT_EQ(own->fMappedClass.load(), own);
}

TEST(ASN1Meta, PlaceHolderIsAnAssertion) {
  IPtr<iASN1Base> v = tMetaLeaf::CreateValue();
  EXPECT_THROW(v->GetStruct()->PlaceHolderVMT(), EAssertionFailed);
  v.reset();
  tGCManager::Sweep(tGCManager::GetDefault());
}

// Which EditContent overload a call reaches.
class tEditProbe : public tASN1Class<tEditProbe, tMetaLeaf, "tEditProbe"> {
 public:
  using tASN1Base::EditContent;
  void EditContent(const UnicodeString& aValue) override { fLast = "text:" + ToUtf8(aValue); }
  void EditContent(const ObjectIdentifier& aValue) override { fLast = "oid:" + aValue; }
  void EditContent(bool aValue) override { fLast = aValue ? "bool:1" : "bool:0"; }
  void EditContent(TDateTime) override { fLast = "time"; }
  void EditContent(Int64 aValue) override { fLast = "int:" + IntToStr(aValue); }
  void EditContent(Extended) override { fLast = "real"; }
  std::string fLast;
};

TEST(ASN1Meta, EditContentOverloadsAreUnambiguous) {
  IPtr<iASN1Base> v = tEditProbe::CreateValue();
  auto* p = static_cast<tEditProbe*>(v->GetStruct());
  tASN1Base* b = p;
  b->EditContent(5);
  EXPECT_EQ(p->fLast, "int:5");
  b->EditContent(uint8_t{7});
  EXPECT_EQ(p->fLast, "int:7");
  b->EditContent(-3LL);
  EXPECT_EQ(p->fLast, "int:-3");
  b->EditContent(u"true");
  EXPECT_EQ(p->fLast, "text:true");
  b->EditContent("false");
  EXPECT_EQ(p->fLast, "text:false");
  b->EditContent(ObjectIdentifier("1.2.3"));
  EXPECT_EQ(p->fLast, "oid:1.2.3");
  b->EditContent(true);
  EXPECT_EQ(p->fLast, "bool:1");
  b->EditContent(1.5);
  EXPECT_EQ(p->fLast, "real");
  b->EditContent(TDateTime(45000.5));
  EXPECT_EQ(p->fLast, "time");
  p->EditContent(9);  // through the heir's own scope too
  EXPECT_EQ(p->fLast, "int:9");
  v.reset();
  tGCManager::Sweep(tGCManager::GetDefault());
}

}  // namespace
