// The secure string lists, the octet-string and ASCII lists, and the two interface lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "WipeWatch.h"
#include "vqDERUtils.h"
#include "vqMemoryMapFiler.h"
#include "vqSecStr.h"

using namespace vq;

namespace {

OctetString OS(std::string_view s) { return OctetString(s); }

// Joins with bare commas and no quoting, so an empty item shows up as an extra comma: "x", "y z"
// and "" give "x,y z,". An empty list and a list of one empty item both give the empty string, so
// tests that need to tell them apart must check the count.
std::u16string Items(const tSecureStrings& l) {
  std::u16string r;
  for (int32_t i = 0; i < l.GetCount(); ++i) {
    if (i) r.push_back(u',');
    r.append(l.Get(i));
  }
  return r;
}
std::string Items(const tOctetStrings& l) {
  std::string r;
  for (int32_t i = 0; i < l.GetCount(); ++i) {
    if (i) r.push_back(',');
    r.append(l.Get(i).str());
  }
  return r;
}

// A counted object to pair with keys.
class tKey : public tInterfacedObject {
 public:
  explicit tKey(int aTag) : fTag(aTag) {}
  int fTag;
  friend struct vq::tConstruct;
};
IPtr<IInterface> Key(int aTag) { return IPtr<IInterface>(static_cast<IInterface*>(New<tKey>(aTag))); }
// Gives -1 for a null interface. Otherwise the object must have come from Key, since the result of
// the cast is used without a check.
int Tag(const IPtr<IInterface>& i) { return i ? dynamic_cast<tKey*>(i.get())->fTag : -1; }

const char16_t kSecret[] = u"correct horse battery staple";
// Leaves out the terminator: 28 characters of two bytes each, 56 bytes in all. The watch therefore
// looks for the text itself.
const size_t kSecretBytes = sizeof(kSecret) - sizeof(char16_t);

}  // namespace

TEST(SecureStrings, WipesWhatItLetsGo) {
  struct Case {
    const char* what;
    void (*op)(tSecureStrings&);
  } cases[] = {
      {"Delete", [](tSecureStrings& l) { l.Delete(0); }},
      {"Clear", [](tSecureStrings& l) { l.Clear(); }},
      {"Put", [](tSecureStrings& l) { l.Put(0, u"x"); }},
      {"SetCapacity below count", [](tSecureStrings& l) { l.SetCapacity(0); }},
      {"Growth", [](tSecureStrings& l) { for (int i = 0; i < 100; ++i) l.Add(u"filler"); }},
  };
  // One row per way a list can let go of an item's storage. The Growth row keeps the secret in the
  // list and moves it, because 100 further items force the capacity up several times.
  for (const auto& c : cases) {
    UnicodeString caller(kSecret);
    tSecureStrings* l = new tSecureStrings;
    l->Add(caller);
    l->Add(u"pw");  // short text lives inside the item
    // Armed after both Adds, so what is counted comes from the operation under test and not from
    // filling the list.
    wipewatch::Arm(kSecret, kSecretBytes);
    c.op(*l);
    wipewatch::Disarm();
    EXPECT_EQ(wipewatch::gUnwiped, 0) << c.what;
    // Without this check, a row in which nothing was freed would also report zero unwiped blocks
    // and pass.
    EXPECT_GT(wipewatch::gFreed, 0) << c.what;
    EXPECT_EQ(caller, kSecret) << c.what;  // the caller's string is untouched
    // A second watch covers the destructor, which matters for rows such as Growth, where the
    // secret is still an item. Nothing is asserted about gFreed here, because rows such as Clear
    // have already let the secret go.
    wipewatch::Arm(kSecret, kSecretBytes);
    delete l;
    wipewatch::Disarm();
    EXPECT_EQ(wipewatch::gUnwiped, 0) << c.what;
  }
  // Short strings too: the item holding "hunter2" is wiped before it is freed.
  tSecureStrings s;
  s.Add(u"hunter2");
  // 14 is the seven characters of "hunter2" at two bytes each, again without the terminator.
  wipewatch::Arm(u"hunter2", 14);
  s.Delete(0);
  wipewatch::Disarm();
  EXPECT_EQ(wipewatch::gUnwiped, 0);
}

TEST(SecureStrings, NoClearReleasesWithoutWiping) {
  tSecureStrings l;
  l.SetNoClear(true);
  l.Add(kSecret);
  wipewatch::Arm(kSecret, kSecretBytes);
  l.Delete(0);
  wipewatch::Disarm();
  // Exactly one, the deleted item. This is also the control for the test above, as it shows that
  // the watch does report a block released with its text intact.
  EXPECT_EQ(wipewatch::gUnwiped, 1);
}

TEST(SecureStrings, SortedFindDuplicatesAndErrors) {
  tSecureStrings l;
  l.SetSorted(true);
  // Add returns the index where the item landed: "Apple" goes in front of "banana" and so also
  // gets 0, and "cherry" goes to the end at 2.
  EXPECT_EQ(l.Add(u"banana"), 0);
  EXPECT_EQ(l.Add(u"Apple"), 0);
  EXPECT_EQ(l.Add(u"cherry"), 2);
  EXPECT_EQ(l.Add(u"APPLE"), 0);  // dupIgnore, case-insensitive order
  EXPECT_EQ(Items(l), u"Apple,banana,cherry");
  l.SetDuplicates(dupError);
  try {
    l.Add(u"BANANA");
    FAIL();
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.Message(), "Duplicates not allowed");
  }
  l.SetDuplicates(dupAccept);
  // The list is now Apple, Banana, banana, cherry, which the indexes below rely on.
  EXPECT_EQ(l.Add(u"Banana"), 1);  // the leftmost of the equal run
  int32_t i = -1;
  EXPECT_TRUE(l.Find(u"BANANA", i));
  EXPECT_EQ(i, 1);
  EXPECT_FALSE(l.Find(u"date", i));
  // On a miss Find still sets the index, to the place where the text would be inserted. "date"
  // sorts after all four items, so that is 4, equal to the count.
  EXPECT_EQ(i, 4);
  EXPECT_EQ(l.IndexOf(u"CHERRY"), 3);
  // In a sorted list the order decides the position, so a caller may neither choose one with
  // Insert nor overwrite an item with Put.
  EXPECT_THROW(l.Insert(0, u"x"), EStringListError);
  EXPECT_THROW(l.Put(0, u"x"), EStringListError);
  // The nearest indexes outside the valid range 0 to 3, one on either side.
  for (int32_t bad : {-1, 4}) {
    try {
      l.Get(bad);
      FAIL();
    } catch (const EStringListError& e) {
      EXPECT_EQ(e.Message(), Format("List index out of bounds (%d)", bad));
    }
  }
  EXPECT_THROW(l.Delete(4), EStringListError);
  EXPECT_THROW(l.GetObject(-1), EStringListError);
  EXPECT_THROW(l.Exchange(0, 9), EStringListError);
}

TEST(SecureStrings, BinarySortAndUnsortedLists) {
  tSecureStrings b;
  b.SetBinarySort(true);
  b.SetSorted(true);
  b.Add(u"apple");
  b.Add(u"Banana");
  EXPECT_EQ(Items(b), u"Banana,apple");  // ordinal order puts Banana first
  int32_t i = -1;
  EXPECT_TRUE(b.Find(u"Banana", i));
  EXPECT_EQ(i, 0);
  // Under ordinal comparison a different case is a different string, so the lower-case spelling is
  // not found.
  EXPECT_FALSE(b.Find(u"banana", i));

  tSecureStrings u;
  u.Add(u"b");
  u.Add(u"a");
  u.Add(u"B");
  EXPECT_EQ(u.IndexOf(u"A"), 1);  // linear, case-insensitive
  u.Insert(0, u"z");
  u.Put(1, u"y");
  // Insert made the list z, b, a, B, and Put then replaced the item at 1.
  EXPECT_EQ(Items(u), u"z,y,a,B");
  u.Exchange(0, 3);
  EXPECT_EQ(Items(u), u"B,y,a,z");
  u.Sort();
  // Sort also works on a list without the sorted flag, and ignores case here, so "B" falls between
  // "a" and "y". An ordinal sort would have put it first.
  EXPECT_EQ(Items(u), u"a,B,y,z");
  int obj = 0;
  u.PutObject(0, &obj);
  EXPECT_EQ(u.GetObject(0), &obj);
  EXPECT_EQ(u.AddObject(u"o", &obj), 4);
  EXPECT_EQ(u.GetObject(4), &obj);
  u.SetCapacity(2);  // below the count: the dropped items go
  EXPECT_EQ(u.GetCount(), 2);
  EXPECT_EQ(u.GetCapacity(), 2);
  EXPECT_EQ(u.GetCommaText(), u"a,B");
  // The space after the first comma is skipped, the quotes keep the inner space, and the trailing
  // comma adds an empty third item. GetText ends every item with a line break, so that empty item
  // becomes a bare one at the end.
  u.SetCommaText(u"x, \"y z\",");
  EXPECT_EQ(Items(u), u"x,y z,");
  EXPECT_EQ(u.GetText(), u"x\r\ny z\r\n\r\n");
}

TEST(SecureStrings, GrowthSteps) {
  tSecureStrings l;
  std::vector<int32_t> caps;
  for (int i = 0; i < 120; ++i) {
    l.Add(u"s");
    // Records a capacity when it differs from the last one, which leaves one entry per growth
    // step.
    if (caps.empty() || caps.back() != l.GetCapacity()) caps.push_back(l.GetCapacity());
  }
  // The steps are 4 up to a capacity of 12, then 16 up to 76, then a quarter of the current
  // capacity rounded down: 76 + 19 = 95, 95 + 23 = 118, 118 + 29 = 147. The loop adds 120 items so
  // that it passes 118 and reaches the last step.
  EXPECT_EQ(caps, (std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76, 95, 118, 147}));
}

TEST(SecureStrings, Notifications) {
  // Held by pointer so that the list can be destroyed before the log is checked for the last time.
  tSecureStrings* l = new tSecureStrings;
  std::string log;
  l->OnChanging = [&](TObject*) { log += "<"; };
  l->OnChange = [&](TObject*) { log += ">"; };
  l->Add(u"a");
  l->Add(u"b");
  l->Delete(0);
  EXPECT_EQ(log, "<><><>");
  log.clear();
  l->BeginUpdate();
  l->Add(u"c");
  l->Add(u"d");
  l->EndUpdate();
  // The update bracket merges the two Adds into a single pair of events, where unbracketed each
  // would have logged its own.
  EXPECT_EQ(log, "<>");
  log.clear();
  l->Sort();
  EXPECT_EQ(log, "<>");
  log.clear();
  tSecureStrings one;
  one.Sort();  // fewer than two items: nothing, no notification
  delete l;   // destruction clears the events first
  EXPECT_EQ(log, "");
}

TEST(OctetStrings, OrderTextAndWipe) {
  tOctetStrings l;
  l.SetSorted(true);
  l.Add(OS("b"));
  l.Add(OS(""));
  l.Add(OS("a"));
  l.Add(OS("ab"));
  EXPECT_EQ(Items(l), "a,ab,b,");  // the empty string sorts last
  EXPECT_EQ(l.IndexOf(OS("ab")), 1);
  l.SetDuplicates(dupError);
  EXPECT_THROW(l.Add(OS("a")), EStringListError);
  EXPECT_THROW(l.Put(0, OS("x")), EStringListError);
  EXPECT_THROW(l.Get(9), EStringListError);

  tOctetStrings t;
  // CR LF counts as one line break and a lone CR as another, so the second line is empty.
  t.SetTextStr(OctetString("a\r\n\rb", 5));
  EXPECT_EQ(t.Count(), 3);
  EXPECT_EQ(Items(t), "a,,b");
  // The explicit length of 5 carries the text past the zero byte. Built from a plain C string it
  // would end at "y", and the rule would go untested.
  t.SetTextStr(OctetString("x\ny\0z", 5));  // a zero byte ends the text
  EXPECT_EQ(Items(t), "x,y");
  EXPECT_EQ(t.GetText(), OS("x\r\ny\r\n"));
  EXPECT_EQ(t.IndexOf(OS("y")), 1);
  t.Sort();
  t.Exchange(0, 1);
  EXPECT_EQ(Items(t), "y,x");

  const char secret[] = "octet secret material!";
  tOctetStrings* w = new tOctetStrings;
  w->Add(OS(secret));
  w->Add(OS(secret));
  // The temporaries passed to Add are gone by now, so the watch covers what the list itself holds.
  // Delete releases the first copy, SetCapacity(0) the second, and the destructor then runs on an
  // empty list.
  wipewatch::Arm(secret, sizeof secret - 1);
  w->Delete(0);
  w->SetCapacity(0);
  delete w;
  wipewatch::Disarm();
  EXPECT_EQ(wipewatch::gUnwiped, 0);
}

TEST(AnsiStringList, TextAndCommaText) {
  tAnsiStringList l;
  l.Add(AnsiString("a b"));
  l.Add(AnsiString("\"x\""));
  l.Add(AnsiString(""));
  // An item with a space is quoted, and quotes within an item are doubled. The empty last item
  // adds nothing after its comma.
  EXPECT_EQ(l.GetCommaText(), "\"a b\",\"\"\"x\"\"\",");
  EXPECT_EQ(l.GetAS(1), "\"x\"");
  // PutAS and GetAS are ASCII views of the same items that Get returns as octets.
  l.PutAS(1, "y");
  EXPECT_EQ(l.Get(1), OS("y"));
  l.SetCommaText("p, \"q r\" ,s,");
  EXPECT_EQ(Items(l), "p,q r,s,");
  TMemoryStream m;
  l.SaveToStream(m);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(m.Memory()), static_cast<size_t>(m.GetSize())), "p\r\nq r\r\ns\r\n\r\n");
  tAnsiStringList one;
  one.Add(AnsiString(""));
  // A sole empty item has no comma to mark it, so it is written as a pair of quotes.
  EXPECT_EQ(one.GetCommaText(), "\"\"");
  EXPECT_THROW(l.GetAS(10), EStringListError);
}

TEST(StringInterfaceList, SortedDuplicatesAndTieBreak) {
  IPtr<tStringInterfaceList> l(New<tStringInterfaceList>());
  l->SetSorted(true);
  l->SetDuplicates(dupAccept);
  EXPECT_EQ(l->AddObject(u"b", Key(1)), 0);
  EXPECT_EQ(l->AddObject(u"a", Key(2)), 0);
  // The new "b" is placed in front of the stored one, at the start of the equal run.
  EXPECT_EQ(l->AddObject(u"b", Key(3)), 1);
  EXPECT_EQ(l->GetCommaText(), u"a,b,b");
  l->SetDuplicates(dupError);
  try {
    l->AddObject(u"a", Key(4));
    FAIL();
  } catch (const eMappedObjectError& e) {
    EXPECT_EQ(e.Message(), "String interface list does not allow duplicates");
  }
  std::vector<std::pair<int, int>> calls;
  // The handler receives the stored object first and the new one second. A result of 1 ranks the
  // stored item after the new one, so the new one goes in front. It reads both tags without a null
  // check, so equal names must carry objects while it is set.
  l->SetOnCompareEqual([&](TObject*, const UnicodeString&, IInterface* a, IInterface* b, int32_t& r) {
    calls.emplace_back(dynamic_cast<tKey*>(a)->fTag, dynamic_cast<tKey*>(b)->fTag);
    r = 1;
  });
  // dupError is still in force, yet the Add succeeds: a nonzero answer from the tie-breaker means
  // the two items no longer count as equal.
  EXPECT_EQ(l->AddObject(u"a", Key(5)), 0);  // stored item before the new one
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0], std::make_pair(2, 5));
  EXPECT_EQ(l->GetCount(), 4);
  int32_t i;
  EXPECT_TRUE(l->Find(u"b", i));  // the two-argument Find never calls the tie-breaker
  size_t before = calls.size();
  EXPECT_EQ(l->IndexOf(u"b"), i);
  EXPECT_EQ(calls.size(), before);
  // Names are compared with case here, unlike the default of tSecureStrings.
  EXPECT_EQ(l->IndexOf(u"B"), -1);
  l->SetBaseInterface(iStringInterfaceList::IID);
  EXPECT_EQ(l->GetBaseInterface(), iStringInterfaceList::IID);
  l->SetCommaText(u"z,\"y x\",");
  EXPECT_EQ(l->GetCount(), 3);
  EXPECT_EQ(l->Get(0), u"");  // sorted: the empty name first
  EXPECT_FALSE(l->GetObjects(0));
}

TEST(IdentifiedInterfaceList, UnsortedSortedAndErrors) {
  IPtr<tIdentifiedInterfaceList> l(New<tIdentifiedInterfaceList>());
  l->AddObject(OS("k2"), Key(2));
  l->AddObject(OS("k1"), Key(1));
  l->AddObject(OS(""), Key(0));
  EXPECT_EQ(l->IndexOf(OS("k1")), 1);
  l->SetSorted(true);  // the flag only
  EXPECT_EQ(l->Get(0), OS("k2"));
  l->Sort();           // a list flagged sorted is not sorted again
  EXPECT_EQ(l->Get(0), OS("k2"));
  // The flag has to be cleared first, or Sort would leave the order alone as it did above.
  l->SetSorted(false);
  l->Sort();
  EXPECT_EQ(l->Get(0), OS("k1"));
  EXPECT_EQ(l->Get(2), OS(""));  // CompareOS puts the empty identifier last
  // The objects move with their identifiers: Key(2) was added first and is now at index 1 beside
  // "k2".
  EXPECT_EQ(Tag(l->GetObjects(1)), 2);
  l->SetSorted(true);
  l->SetDuplicates(dupError);
  try {
    l->AddObject(OS("k1"), Key(9));
    FAIL();
  } catch (const eMappedObjectError& e) {
    EXPECT_EQ(e.Message(), "Named interface list does not allow duplicates");
  }
  l->SetOnCompareEqual([](TObject*, const OctetString&, IInterface*, IInterface*, int32_t& r) { r = 1; });
  EXPECT_EQ(l->AddObject(OS("k1"), Key(9)), 0);  // the tie-breaker orders it before the stored one
  try {
    // 9 is beyond the count of 4. InsertObject reports this with eMappedObjectError, whereas the
    // index checks below raise EListError.
    l->InsertObject(9, OS("x"), nullptr);
    FAIL();
  } catch (const eMappedObjectError& e) {
    EXPECT_EQ(e.Message(), "Internal error");
  }
  EXPECT_EQ(l->InsertObject(0, OS("first"), nullptr), 0);  // at the index, sorted or not
  // The list holds five items at this point, so 5 is the first index out of range.
  EXPECT_THROW(l->Get(5), EListError);
  EXPECT_THROW(l->GetObjects(-1), EListError);
  EXPECT_THROW(l->SetObjects(5, nullptr), EListError);
  EXPECT_THROW(l->Delete(5), EListError);
  EXPECT_THROW(l->Exchange(0, 5), EListError);
  l->SetObjects(0, Key(7));
  EXPECT_EQ(Tag(l->GetObjects(0)), 7);
  l->Delete(0);
  EXPECT_EQ(l->GetCount(), 4);
  // The queried interface belongs to the same object, so clearing the list through l shows through
  // q.
  IPtr<iIdentifiedInterfaceList> q = Supports<iIdentifiedInterfaceList>(static_cast<IInterface*>(l.get()));
  EXPECT_TRUE(q);
  l->Clear();
  EXPECT_EQ(q->GetCount(), 0);
}

TEST(SecureLists, SortAndFindAgreeWithTheStandardLibrary) {
  // The fixed seed makes a failure repeatable.
  std::mt19937 rng(12345);
  std::vector<std::u16string> words;
  for (int i = 0; i < 600; ++i) {
    std::u16string w;
    // Builds one to four letters from a to d in either case. The words are never empty, which
    // matters because the octet list sorts an empty string last and std::sort would put it first.
    // With so few letters, duplicates are common.
    for (int k = 0, n = static_cast<int>(rng() % 4); k <= n; ++k) w.push_back(static_cast<char16_t>(u'a' + rng() % 4 - (rng() % 2) * 32));
    words.push_back(w);
  }
  tSecureStrings s;
  // Needed to match the ordinal order of std::u16string. The words are plain ASCII, so their UTF-8
  // bytes sort the same way.
  s.SetBinarySort(true);
  IPtr<tStringInterfaceList> l(New<tStringInterfaceList>());
  tOctetStrings o;
  for (const auto& w : words) {
    s.Add(w);
    l->AddObject(w, nullptr);
    o.Add(OctetString(ToUtf8(w)));
  }
  // The lists stay unsorted while they are filled, so no duplicate is dropped and the counts match
  // the reference.
  s.Sort();
  l->Sort();
  o.Sort();
  std::vector<std::u16string> want = words;
  std::sort(want.begin(), want.end());
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(s.Get(static_cast<int32_t>(i)), want[i]) << i;
    ASSERT_EQ(l->Get(static_cast<int32_t>(i)), want[i]) << i;
    ASSERT_EQ(o.Get(static_cast<int32_t>(i)), OctetString(ToUtf8(want[i]))) << i;
  }
  s.SetSorted(true);
  s.SetDuplicates(dupAccept);
  for (const auto& w : words) {
    int32_t i = -1;
    ASSERT_TRUE(s.Find(w, i));
    // lower_bound gives the first of an equal run, so this checks that Find returns the leftmost
    // match and not just a match.
    EXPECT_EQ(static_cast<size_t>(i), static_cast<size_t>(std::lower_bound(want.begin(), want.end(), w) - want.begin()));
  }
}
