// Mapped objects, their class registry and the named interface list.
#include <gtest/gtest.h>

#include "cryptort.h"
#include "vqDERUtils.DERHeader.h"
#include "vqMemoryMapFiler.h"

using namespace vq;

namespace {

// A counted heir with metadata of its own and a name of its own in the registry.
class tThing : public tObjectMapping {
 public:
  static const tMappedObjectClassRec ClassRec;
  tMappedObjectClass ClassType() const noexcept override { return &ClassRec; }
  // Construction through New runs this once, and the counter lets the clone test tell whether it
  // ran again. The type name set here is what later shows up in "M.Thing".
  void InitializeMetaData() override {
    SetTypeName(u"Thing");
    ++fInits;
  }
  int fInits = 0;

 protected:
  tThing() = default;
  // The constructor is protected so that objects come from New, which builds them through
  // tConstruct and therefore needs this access.
  friend struct vq::tConstruct;
};
// RegisterClassName makes the registry key "Thing" although ClassName is "tThing". Create supplies
// a fresh instance of the class that the record describes.
const tMappedObjectClassRec tThing::ClassRec = {.ClassName = "tThing", .Parent = &tObjectMapping::ClassRec,
                                                .Create = []() -> tMappedObject* { return New<tThing>(); },
                                                .RegisterClassName = [] { return UnicodeString(u"Thing"); }};

// Metadata in code: its clone runs InitializeMetaData again instead of Assign.
class tCoded : public tThing {
 public:
  static const tMappedObjectClassRec ClassRec;
  tMappedObjectClass ClassType() const noexcept override { return &ClassRec; }

 protected:
  tCoded() = default;
  friend struct vq::tConstruct;
};
const tMappedObjectClassRec tCoded::ClassRec = {.ClassName = "tCoded", .Parent = &tThing::ClassRec,
                                                .Create = []() -> tMappedObject* { return New<tCoded>(); },
                                                .MetaDataInCode = true};

// A second class answering the same registry name.
const tMappedObjectClassRec kThingTwin = {.ClassName = "tThingTwin", .Parent = &tObjectMapping::ClassRec,
                                          .Create = []() -> tMappedObject* { return New<tThing>(); },
                                          .RegisterClassName = [] { return UnicodeString(u"Thing"); }};

// The counted pointer holds the new object, and its last release frees it. A list that receives
// the item thus becomes its keeper once this temporary is gone.
IPtr<iBaseInterface> Item(const char16_t* aId) {
  tThing* t = New<tThing>();
  t->SetIdentifier(aId);
  return IPtr<iBaseInterface>(t);
}

// The true passed to New makes the list counted, so the returned pointer controls its life; with
// false the list is owned and must be freed explicitly.
IPtr<tNamedInterfaceList> List(bool aSorted, TDuplicates aDup) {
  IPtr<tNamedInterfaceList> l(New<tNamedInterfaceList>(true));
  l->SetSorted(aSorted);
  l->SetDuplicates(aDup);
  return l;
}

// Names are joined in index order without quotes, unlike GetCommaText. An empty last name
// therefore shows as a closing comma, as in "a,".
std::u16string Names(const tNamedInterfaceList& l) {
  std::u16string r;
  for (int32_t i = 0; i < l.GetCount(); ++i) {
    if (i) r.push_back(u',');
    r.append(l.Get(i));
  }
  return r;
}

}  // namespace

TEST(MappedRegistry, StartUpRegistersTheDERHeaderClassAndItsOwn) {
  EXPECT_EQ(FindMappedClass(u"tBaseDERHeader"), &tBaseDERHeader::ClassRec);
  EXPECT_EQ(FindMappedClass(u"tObjectMapping"), &tObjectMapping::ClassRec);
  EXPECT_EQ(FindMappedClass(u"tNamedInterfaceList"), &tNamedInterfaceList::ClassRec);
  EXPECT_EQ(FindMappedClass(u"tbasederheader"), nullptr);  // case-sensitive
  EXPECT_EQ(FindMappedClass(u"nothing"), nullptr);
}

TEST(MappedRegistry, DuplicatesReplaceAndUnregister) {
  // The second argument says whether a class already holding the name may be replaced. With false
  // a clash raises, even when it is the same class again.
  RegisterAsMappedClass(&tThing::ClassRec, false);
  try {
    RegisterAsMappedClass(&tThing::ClassRec, false);  // its own name again
    FAIL();
  } catch (const eMappedObjectError& e) {
    EXPECT_EQ(e.Message(), "A class with the same name is already registered");
  }
  EXPECT_EQ(FindMappedClass(u"Thing"), &tThing::ClassRec);  // builds the index
  EXPECT_THROW(RegisterAsMappedClass(&kThingTwin, false), eMappedObjectError);
  RegisterAsMappedClass(&kThingTwin, true);
  EXPECT_EQ(FindMappedClass(u"Thing"), &kThingTwin);
  // Replacing discarded the earlier class, so removing the twin leaves the name empty and does not
  // bring tThing back. The last call then shows that unregistering a class no longer listed raises
  // nothing.
  UnregisterMappedClass(&kThingTwin);
  EXPECT_EQ(FindMappedClass(u"Thing"), nullptr);
  UnregisterMappedClass(&tThing::ClassRec);
  EXPECT_EQ(FindMappedClass(u"Thing"), nullptr);
}

TEST(MappedRegistry, ShutDownReportsLiveInstancesOnOneLine) {
  tMappedObject* leak = New<tMappedObject>();
  testing::internal::CaptureStderr();
  RestartModulesFrom("vqDERUtils");
  std::string err = testing::internal::GetCapturedStderr();
  // The exact count requires that no other mapped object is alive at this point, so a test that
  // leaks one makes this fail too. The instance is deleted before the second restart, which must
  // then print nothing.
  EXPECT_EQ(err, "vqMemoryMapFiler: Instance count 1\n");
  delete leak;
  // The registry came back with the restart, the DER header class in it.
  EXPECT_EQ(FindMappedClass(u"tBaseDERHeader"), &tBaseDERHeader::ClassRec);
  testing::internal::CaptureStderr();
  RestartModulesFrom("vqDERUtils");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(MappedObject, CountMagicAndNames) {
  int32_t before = InstanceCount();
  tOwned<tMappedObject> o(New<tMappedObject>());
  EXPECT_EQ(InstanceCount(), before + 1);
  EXPECT_FALSE(o->InvalidInstance());
  // The qualified name falls back in steps: the type name if set, else the interface type name,
  // else the class name. A module name, once set, goes in front with a dot.
  EXPECT_EQ(o->GetQualifiedTypeName(), u"tMappedObject");
  o->SetIntfTypeName(u"iX");
  EXPECT_EQ(o->GetQualifiedTypeName(), u"iX");
  o->SetTypeName(u"T");
  o->SetModuleName(u"M");
  EXPECT_EQ(o->GetQualifiedTypeName(), u"M.T");
  EXPECT_EQ(o->GetQualifiedIntfTypeName(), u"M.iX");
  o->SetIdentifier(u"id");
  o->fExportAsMetaData = true;
  // Despite its name this also clears the identifier and the export flag. The type name survives,
  // so the qualified name shrinks from "M.T" to "T".
  o->ClearModuleName();
  EXPECT_EQ(o->GetModuleName(), u"");
  EXPECT_EQ(o->GetIdentifier(), u"");
  EXPECT_FALSE(o->fExportAsMetaData);
  EXPECT_EQ(o->GetQualifiedTypeName(), u"T");
  // Interface references never free it.
  IPtr<IInterface> i(static_cast<IInterface*>(o.get()));
  // A plain tMappedObject is not freed by its interface references; the tOwned holder decides its
  // end. The heirs of tObjectMapping do count and go with the last reference.
  i.reset();
  EXPECT_FALSE(o->InvalidInstance());
  o.reset();
  EXPECT_EQ(InstanceCount(), before);
}

TEST(MappedObject, CloneAndCounting) {
  int32_t before = InstanceCount();
  {
    IPtr<tThing> t(New<tThing>());
    EXPECT_EQ(t->RefCount(), 1);
    EXPECT_EQ(t->fInits, 1);
    t->SetIdentifier(u"x");
    t->SetModuleName(u"M");
    t->fReading = true;
    IPtr<tMappedObject> c(t->Clone());
    auto* tc = dynamic_cast<tThing*>(c.get());
    ASSERT_NE(tc, nullptr);
    EXPECT_EQ(tc->GetIdentifier(), u"x");
    EXPECT_EQ(tc->GetQualifiedTypeName(), u"M.Thing");
    EXPECT_TRUE(tc->fReading);
    // The clone is built through its class record, which runs InitializeMetaData once, and then
    // takes over identifier, module name and fReading from the source by assignment.
    EXPECT_EQ(tc->fInits, 1);
    IPtr<tThing> k(New<tCoded>());
    k->SetIdentifier(u"y");
    IPtr<tMappedObject> kc(k->Clone());
    auto* kt = dynamic_cast<tCoded*>(kc.get());
    ASSERT_NE(kt, nullptr);
    EXPECT_EQ(kt->GetIdentifier(), u"");  // metadata in code: not assigned
    // One run comes from construction and the second from Clone, which repeats InitializeMetaData
    // in place of the assignment. That is why the identifier "y" is missing from the copy.
    EXPECT_EQ(kt->fInits, 2);
    // Two originals and two clones are alive here. They are all held by counted pointers inside
    // this block, so the count must be back at its start once the block ends.
    EXPECT_EQ(InstanceCount(), before + 4);
    // The interface query answers what the class implements.
    IPtr<iBaseInterface> b = Supports<iBaseInterface>(static_cast<IInterface*>(t.get()));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->GetInstance(), t.get());
    void* p = nullptr;
    EXPECT_FALSE(t->ObjSupports(iNamedInterfaceList::IID, &p));
    EXPECT_TRUE(t->ObjSupports(iBaseInterface::IID, &p));
    static_cast<iBaseInterface*>(p)->_Release();
  }
  EXPECT_EQ(InstanceCount(), before);  // the last references freed them
}

TEST(NamedInterfaceList, SortedDuplicates) {
  auto ignore = List(true, dupIgnore);
  EXPECT_EQ(ignore->AddObject(u"b", Item(u"1")), 0);
  // "a" sorts before "b" and takes index 0, which moves "b" to 1. Adding "b" again then returns 1,
  // and the object stored first, with identifier "1", stays in place.
  EXPECT_EQ(ignore->AddObject(u"a", Item(u"2")), 0);
  EXPECT_EQ(ignore->AddObject(u"b", Item(u"3")), 1);  // present: its index, nothing added
  EXPECT_EQ(ignore->GetCount(), 2);
  EXPECT_EQ(ignore->GetObjects(1)->GetIdentifier(), u"1");
  auto error = List(true, dupError);
  error->AddObject(u"a", nullptr);
  try {
    error->AddObject(u"a", nullptr);
    FAIL();
  } catch (const eMappedObjectError& e) {
    EXPECT_EQ(e.Message(), "Named interface list does not allow duplicates");
  }
  // A tie-breaker may order equal names, so dupError accepts them.
  error->SetOnCompareEqual([](TObject*, const UnicodeString&, iBaseInterface*, iBaseInterface*, int32_t& r) { r = 1; });
  // The handler answers 1 for equal names, so they no longer count as duplicates, and the new
  // entry goes in front of the one already there.
  EXPECT_EQ(error->AddObject(u"a", Item(u"t")), 0);
  EXPECT_EQ(error->GetCount(), 2);
  auto accept = List(true, dupAccept);
  EXPECT_EQ(accept->AddObject(u"b", nullptr), 0);
  EXPECT_EQ(accept->AddObject(u"a", nullptr), 0);
  EXPECT_EQ(accept->AddObject(u"b", nullptr), 1);  // the first of the run of equal names
  EXPECT_EQ(Names(*accept), u"a,b,b");
  int32_t i = -1;
  EXPECT_TRUE(accept->Find(u"b", i));
  EXPECT_EQ(i, 1);
  EXPECT_FALSE(accept->Find(u"c", i));
  // When the name is absent, the index is the place where it would have to be inserted to keep the
  // order. "c" belongs after all three entries, hence 3.
  EXPECT_EQ(i, 3);
  EXPECT_EQ(accept->IndexOf(u"b"), 1);
  EXPECT_EQ(accept->IndexOf(u"B"), -1);  // ordinal, case-sensitive
}

TEST(NamedInterfaceList, UnsortedSortAndIndexes) {
  auto l = List(false, dupIgnore);
  l->AddObject(u"B", Item(u"b"));
  l->AddObject(u"A", Item(u"a"));
  l->AddObject(u"B", nullptr);  // unsorted lists append without a duplicate test
  l->SetSorted(true);           // sets the flag only
  EXPECT_EQ(Names(*l), u"B,A,B");
  // Sort trusts the flag and returns at once, so setting the flag on unordered entries leaves them
  // unordered. The flag has to be cleared before Sort does its work.
  l->Sort();                    // a sorted list is not sorted again
  EXPECT_EQ(Names(*l), u"B,A,B");
  l->SetSorted(false);
  l->Sort();
  EXPECT_EQ(Names(*l), u"A,B,B");
  EXPECT_EQ(l->IndexOf(u"B"), 1);
  l->Exchange(0, 2);
  EXPECT_EQ(Names(*l), u"B,B,A");
  // An index equal to the count appends. Beyond it, InsertObject raises eMappedObjectError,
  // whereas the other indexed calls raise EListError for a bad index.
  EXPECT_EQ(l->InsertObject(3, u"Z", nullptr), 3);
  try {
    l->InsertObject(5, u"Y", nullptr);
    FAIL();
  } catch (const eMappedObjectError& e) {
    EXPECT_EQ(e.Message(), "Internal error");
  }
  l->Delete(3);
  EXPECT_THROW(l->Get(3), EListError);
  EXPECT_THROW(l->GetObjects(-1), EListError);
  EXPECT_THROW(l->SetObjects(3, nullptr), EListError);
  EXPECT_THROW(l->Delete(3), EListError);
  EXPECT_THROW(l->Exchange(0, 3), EListError);
  l->SetObjects(2, Item(u"z"));
  EXPECT_EQ(l->GetObjects(2)->GetIdentifier(), u"z");
  l->Clear();
  EXPECT_EQ(l->GetCount(), 0);
}

TEST(NamedInterfaceList, CommaText) {
  auto l = List(false, dupIgnore);
  l->SetCommaText(u"a,\"b c\",d");
  EXPECT_EQ(l->GetCount(), 3);
  EXPECT_EQ(l->Get(1), u"b c");
  EXPECT_EQ(l->GetCommaText(), u"a,\"b c\",d");
  l->SetCommaText(u"a,");
  EXPECT_EQ(Names(*l), u"a,");
  // Outside quotes blanks separate names just as commas do, and extra blanks make no empty names.
  // A doubled quote inside quotes stands for one, so the last name is q"r and is written back with
  // the quote doubled.
  l->SetCommaText(u"  x  y ,\"q\"\"r\"");
  EXPECT_EQ(Names(*l), u"x,y,q\"r");
  EXPECT_EQ(l->GetCommaText(), u"x,y,\"q\"\"r\"");
  l->Clear();
  EXPECT_EQ(l->GetCommaText(), u"");
  l->AddObject(u"", nullptr);
  // A single empty name is written as a pair of quotes, which keeps it distinct from an empty
  // list, whose text is empty.
  EXPECT_EQ(l->GetCommaText(), u"\"\"");
  auto s = List(true, dupIgnore);
  s->SetCommaText(u"c,a,c,b");  // through AddObject: sorted, duplicates ignored
  EXPECT_EQ(Names(*s), u"a,b,c");
}

TEST(NamedInterfaceList, OwnedAndCountedLifetimes) {
  int32_t before = InstanceCount();
  tNamedInterfaceList* owned = New<tNamedInterfaceList>(false);
  {
    IPtr<iNamedInterfaceList> i(owned);
    EXPECT_EQ(i->AddObject(u"k", Item(u"v")), 0);
  }
  EXPECT_FALSE(owned->InvalidInstance());  // releasing interfaces never frees an owned list
  EXPECT_EQ(owned->GetBaseInterface(), iBaseInterface::IID);
  IPtr<iNamedInterfaceList> q = Supports<iNamedInterfaceList>(static_cast<IInterface*>(owned));
  ASSERT_TRUE(q);
  void* p = nullptr;  // the query by GUID answers every interface of the class
  ASSERT_TRUE(owned->ObjSupports(iNamedInterfaceList::IID, &p));
  EXPECT_EQ(static_cast<iNamedInterfaceList*>(p), q.get());
  static_cast<iNamedInterfaceList*>(p)->_Release();
  ASSERT_TRUE(owned->ObjSupports(IInterface::IID, &p));
  static_cast<IInterface*>(p)->_Release();
  // This reference must go before FreeOwned, since it would otherwise be released at the end of
  // the test on a list that no longer exists. Freeing the list also lets go of its item, which the
  // final count confirms.
  q.reset();
  owned->FreeOwned();
  EXPECT_EQ(InstanceCount(), before);
}
