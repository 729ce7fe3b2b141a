// Algorithm registries, required lookups through the provider, pending initializations.
#include <gtest/gtest.h>

#include <functional>

#include "vqSecStr.h"
#include "vqSecUtils.h"

using namespace vq;

namespace {

// Fake classes on slots the library itself never fills.
ObjectIdentifier FakeOID(int32_t aKeySize) {
  // Only 16, 24 and 32 yield an identifier, for instance 24 gives "1.2.3.4.24". Any other size
  // gives an empty one, so a lookup for "1.2.3.4.40" has no class to match.
  return aKeySize == 16 || aKeySize == 24 || aKeySize == 32 ? "1.2.3.4." + std::to_string(aKeySize) : "";
}
// Answers for one size only, so a match on "1.2.3.5.24" must report key size 24 and set the
// keyed-IV flag.
ObjectIdentifier FakeKeyedIVOID(int32_t aKeySize) { return aKeySize == 24 ? "1.2.3.5.24" : ""; }

// The registry hands back the addresses of these records and the tests compare them as pointers,
// so they need static storage that outlives each registration.
constexpr tCipherClassRec kFakeCBC{.ClassName = "tFakeCBC", .Parent = nullptr, .Algorithm = caSEED, .Mode = cmCBC,
                                   .AlgorithmName = u"Fake", .BlockSize = 16, .IVLength = 16, .MinKeySize = 16,
                                   .MaxKeySize = 32, .OID = FakeOID, .KeyedIVOID = FakeKeyedIVOID, .CreateUnkeyed = nullptr};
// Shares algorithm and mode with kFakeCBC, so the two compete for one slot. With both identifier
// functions null, it also checks that searches by identifier pass over classes that have none.
constexpr tCipherClassRec kFakeCBC2{.ClassName = "tFakeCBC2", .Parent = &kFakeCBC, .Algorithm = caSEED, .Mode = cmCBC,
                                    .AlgorithmName = u"Other", .BlockSize = 16, .IVLength = 16, .MinKeySize = -1,
                                    .MaxKeySize = -1, .OID = nullptr, .KeyedIVOID = nullptr, .CreateUnkeyed = nullptr};
// Reuses FakeOID, so "1.2.3.4.24" fits this class and kFakeCBC alike and only registration order
// decides between them. The parent link serves the InheritsFrom checks.
constexpr tCipherClassRec kFakeECB{.ClassName = "tFakeECB", .Parent = &kFakeCBC, .Algorithm = caSEED, .Mode = cmECB,
                                   .AlgorithmName = u"Fake", .BlockSize = 16, .IVLength = 0, .MinKeySize = 16,
                                   .MaxKeySize = 32, .OID = FakeOID, .KeyedIVOID = nullptr, .CreateUnkeyed = nullptr};

// OIDToHashAlgorithm has no entry for this algorithm, so a lookup by this identifier has to go
// through the listed classes.
ObjectIdentifier WhirlpoolOID() { return "1.0.10118.3.0.55"; }
constexpr tHashClassRec kFakeHash{.ClassName = "tFakeWhirlpool", .Parent = nullptr, .Algorithm = haWhirlpool,
                                  .DigestSize = 64, .Rate = 64, .DERPrefix = {}, .OIDFn = WhirlpoolOID, .CreateUnkeyed = nullptr};
// Same slot as kFakeHash but no identifier function. Registered ahead of it, this record must be
// skipped by an identifier search.
constexpr tHashClassRec kFakeHash2{.ClassName = "tFakeWhirlpool2", .Parent = nullptr, .Algorithm = haWhirlpool,
                                   .DigestSize = 64, .Rate = 64, .DERPrefix = {}, .OIDFn = nullptr, .CreateUnkeyed = nullptr};
// SHA-1 is a slot the library may fill itself, so a test that registers this record first empties
// the slot with tSlotHold.
constexpr tHashClassRec kFakeSHA1{.ClassName = "tFakeSHA1", .Parent = nullptr, .Algorithm = haSHA1,
                                  .DigestSize = 20, .Rate = 64, .DERPrefix = {}, .OIDFn = nullptr, .CreateUnkeyed = nullptr};

constexpr tBlockPaddingClassRec kFakePadding{.ClassName = "tFakePadding", .Parent = nullptr, .Mode = bpmSSH,
                                             .ModeName = u"Fake SSH", .SupportsCipherMode = nullptr, .Create = nullptr};

// Counts by address, since the hash list can hold the same class more than once.
size_t CountOf(const std::vector<tHashClass>& aList, tHashClass aClass) {
  return static_cast<size_t>(std::count(aList.begin(), aList.end(), aClass));
}

// Unregisters the library's own class of a slot for the length of a test.
class tSlotHold {
 public:
  // Remembers the class found in the slot, or null when the slot is empty, in which case neither
  // constructor nor destructor touches the registry.
  explicit tSlotHold(tHashAlgorithm aAlgorithm) : fClass(FindHashClass(aAlgorithm)) {
    if (fClass) UnregisterHashClass(fClass);
  }
  // Running as a destructor, this puts the class back even when a test leaves early. The test must
  // have removed its own fake from the slot by then.
  ~tSlotHold() {
    if (fClass) RegisterHashClass(fClass);
  }

 private:
  tHashClass fClass;
};

}  // namespace

TEST(CipherRegistry, DuplicatesDisplacementAndNames) {
  RegisterCipherClass(&kFakeCBC);
  // A second registration of a cipher class is ignored, whereas the hash registry lists a class
  // again.
  RegisterCipherClass(&kFakeCBC);
  auto list = CipherClasses();
  EXPECT_EQ(std::count(list.begin(), list.end(), &kFakeCBC), 1);
  EXPECT_EQ(FindCipherClass(caSEED, cmCBC), &kFakeCBC);

  // The later class takes the slot; removing it leaves the slot empty, and the displaced
  // class stays findable by name only.
  RegisterCipherClass(&kFakeCBC2);
  EXPECT_EQ(FindCipherClass(caSEED, cmCBC), &kFakeCBC2);
  UnregisterCipherClass(&kFakeCBC2);
  EXPECT_EQ(FindCipherClass(caSEED, cmCBC), nullptr);
  // The name is compared without regard to case, but the mode must match as well: the next line
  // asks for the same name with cmECB and gets nothing.
  EXPECT_EQ(FindCipherClass(u"fAKE", cmCBC), &kFakeCBC);
  EXPECT_EQ(FindCipherClass(u"Fake", cmECB), nullptr);
  EXPECT_EQ(FindCipherClass(u"Other", cmCBC), nullptr);

  // Unregistering also drops the name entry, so the displaced class can no longer be found by
  // either route.
  UnregisterCipherClass(&kFakeCBC);
  EXPECT_EQ(FindCipherClass(u"Fake", cmCBC), nullptr);
  // Removing what was never registered changes nothing.
  UnregisterCipherClass(&kFakeCBC);
  // Neither class is registered at this point: the answer comes from the Parent links alone, and
  // only in the direction from child to parent.
  EXPECT_TRUE(InheritsFrom(&kFakeECB, &kFakeCBC));
  EXPECT_FALSE(InheritsFrom(&kFakeCBC, &kFakeECB));
}

TEST(CipherRegistry, FindByObjectIdentifier) {
  // The order matters: both classes answer to "1.2.3.4.24", and the first case expects the one
  // registered first.
  RegisterCipherClasses({&kFakeECB, &kFakeCBC});
  // The key size and the keyed-IV flag are both input and output of the lookup, so each case gives
  // their values before and after the call.
  struct Case {
    const char* OID;
    int32_t KeySizeIn;
    bool KeyedIVIn;
    tCipherClass Expected;
    int32_t KeySizeOut;
    bool KeyedIVOut;
  } cases[] = {
      {"1.2.3.4.24", 0, false, &kFakeECB, 24, false},   // first in registration order
      {"1.2.3.4.24", 24, false, &kFakeECB, 24, false},  // direct comparison keeps the arguments
      {"1.2.3.5.24", 0, false, &kFakeCBC, 24, true},    // found through the keyed-IV identifier
      {"1.2.3.5.24", 24, true, &kFakeCBC, 24, true},
      {"1.2.3.4.40", 0, false, nullptr, 0, false},
      {"", 16, false, nullptr, 16, false},
  };
  for (const auto& c : cases) {
    // Fresh copies for every case, because the lookup writes to them on a match. With size 0 and
    // "1.2.3.5.24" they come back as 24 and true; on a miss they keep what was passed in.
    int32_t size = c.KeySizeIn;
    bool keyed = c.KeyedIVIn;
    EXPECT_EQ(FindCipherClass(ObjectIdentifier(c.OID), size, keyed), c.Expected) << c.OID;
    EXPECT_EQ(size, c.KeySizeOut) << c.OID;
    EXPECT_EQ(keyed, c.KeyedIVOut) << c.OID;
  }
  // The registries are shared by the whole process, so each test takes its fakes out again; a
  // leftover would answer lookups in later tests.
  UnregisterCipherClass(&kFakeECB);
  UnregisterCipherClass(&kFakeCBC);
}

TEST(HashRegistry, TwiceListedTwiceAndOneRemovalRemovesBoth) {
  RegisterHashClass(&kFakeHash);
  RegisterHashClass(&kFakeHash);
  EXPECT_EQ(CountOf(HashClasses(), &kFakeHash), 2u);
  EXPECT_EQ(FindHashClass(haWhirlpool), &kFakeHash);
  // One call removes every entry of the class and empties its slot, so registrations and removals
  // need not be paired.
  UnregisterHashClass(&kFakeHash);
  EXPECT_EQ(CountOf(HashClasses(), &kFakeHash), 0u);
  EXPECT_EQ(FindHashClass(haWhirlpool), nullptr);
}

TEST(HashRegistry, ObjectIdentifierSearchOrder) {
  // Must come before the fake is registered, so that the library's class is out of the slot and
  // the later null result is possible. Its destructor runs after the fake has been removed below.
  tSlotHold hold(haSHA1);
  // A known identifier answers from the table alone, even when a listed class has it.
  RegisterHashClass(&kFakeSHA1);
  UnregisterHashClass(&kFakeSHA1);
  EXPECT_EQ(FindHashClass(ObjectIdentifier("1.3.14.3.2.26")), nullptr);
  RegisterHashClass(&kFakeSHA1);
  // kFakeSHA1 has no identifier function, so this match can only come from translating the
  // identifier to haSHA1 and reading that slot.
  EXPECT_EQ(FindHashClass(ObjectIdentifier("1.3.14.3.2.26")), &kFakeSHA1);
  UnregisterHashClass(&kFakeSHA1);

  // An unknown identifier is searched in the list, first registered first.
  RegisterHashClasses({&kFakeHash2, &kFakeHash});
  // kFakeHash2 is listed first but has no identifier to offer, so the search goes on to the second
  // entry.
  EXPECT_EQ(FindHashClass(ObjectIdentifier("1.0.10118.3.0.55")), &kFakeHash);
  EXPECT_EQ(FindHashClass(ObjectIdentifier("9.9")), nullptr);
  UnregisterHashClass(&kFakeHash);
  UnregisterHashClass(&kFakeHash2);
}

TEST(HashRegistry, IdentifierTable) {
  // An empty identifier marks an algorithm without a table entry: the forward lookup returns the
  // empty string and the reverse lookup must fail.
  struct { tHashAlgorithm Alg; const char* OID; } cases[] = {
      {haSHA1, "1.3.14.3.2.26"}, {haSHA256, "2.16.840.1.101.3.4.2.1"}, {haSHA224, "2.16.840.1.101.3.4.2.4"},
      {haSHA3_512, "2.16.840.1.101.3.4.2.10"}, {haMD5, "1.2.840.113549.2.5"}, {haWhirlpool, ""}, {haDefault, ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(HashAlgorithmToOID(c.Alg), c.OID);
    // Starts at a value that none of the cases use, so a match proves that the lookup wrote the
    // result.
    tHashAlgorithm back = haNull;
    EXPECT_EQ(OIDToHashAlgorithm(c.OID, back), *c.OID != 0);
    if (*c.OID) {
      EXPECT_EQ(back, c.Alg);
    }
  }
  tHashAlgorithm untouched = haMD2;
  // The trailing space makes the identifier unknown: the comparison is exact, with no trimming,
  // and a failed lookup leaves the output argument as it was.
  EXPECT_FALSE(OIDToHashAlgorithm("1.3.14.3.2.26 ", untouched));
  EXPECT_EQ(untouched, haMD2);
}

TEST(Registries, OrdinalsOutsideTheirEnumerationHaveNoSlot) {
  // A local copy will do here: registration throws, so the registry is not left holding the
  // address of a stack object.
  tCipherClassRec bad = kFakeCBC;
  bad.Algorithm = static_cast<tCipherAlg>(130);  // 130 mod 128 would alias a real slot
  EXPECT_THROW(RegisterCipherClass(&bad), ERangeError);
  // Lookups treat an impossible ordinal as not found and return null, while registration raises an
  // error.
  EXPECT_EQ(FindCipherClass(static_cast<tCipherAlg>(130), cmCBC), nullptr);
  EXPECT_EQ(FindHashClass(static_cast<tHashAlgorithm>(200)), nullptr);
  EXPECT_EQ(FindPaddingClass(static_cast<tBlockPaddingMode>(13)), nullptr);
  // A value without a name is rendered as its decimal number, which keeps error messages readable
  // for bad ordinals.
  EXPECT_EQ(GetEnumName(static_cast<tCipherMode>(99)), "99");
}

// ---------------------------------------------------------------------------------------

namespace {

// Stands in for an external supplier of classes. All three load calls go through OnLoad and are
// counted, so a test can see whether a lookup reached the provider. OnLoad has to be set before
// the first such lookup, since calling an empty std::function throws.
class tTestProvider : public tInterfacedObject, public iProvider {
 public:
  std::function<bool()> OnLoad;
  int Calls = 0;
  bool LoadCipherClass(tCipherAlg, tCipherMode) override { ++Calls; return OnLoad(); }
  bool LoadHashClass(tHashAlgorithm) override { ++Calls; return OnLoad(); }
  bool LoadPaddingClass(tBlockPaddingMode) override { ++Calls; return OnLoad(); }
};

// Passes only if the call throws eClassRegistration with exactly this text. An exception of
// another type is not caught here and fails the running test.
template <class F>
void ExpectClassRegistration(F aCall, const std::string& aMessage) {
  try {
    aCall();
    ADD_FAILURE() << "no exception, expected: " << aMessage;
  } catch (const eClassRegistration& e) {
    EXPECT_EQ(e.Message(), aMessage);
  }
}

}  // namespace

TEST(RequiredLookups, MessagesAndTheExternalProvider) {
  // These three run before a provider is registered, so an empty slot leads directly to the error.
  // The message carries the enumerator names, with algorithm and mode joined by a comma and no
  // space.
  ExpectClassRegistration([] { MustFindCipherClass(caARC4, cmOFB); }, "Unable to find required cipher class: caARC4,cmOFB");
  ExpectClassRegistration([] { MustFindPaddingClass(bpmSSH); }, "Unable to find required padding class: bpmSSH");
  ExpectClassRegistration([] { MustFindHashClass(haMD2); }, "Unable to find required hash class: haMD2");

  // The test keeps its own typed reference next to the one given to the registry, so it can swap
  // OnLoad and read Calls between lookups.
  IPtr<tTestProvider> p = NewIntf<tTestProvider>();
  RegisterProvider(IPtr<iProvider>(p.get()));
  // A provider that claims success without registering anything still ends in the error.
  p->OnLoad = [] { return true; };
  ExpectClassRegistration([] { MustFindPaddingClass(bpmSSH); }, "Unable to find required padding class: bpmSSH");
  EXPECT_EQ(p->Calls, 1);

  // After the provider reports success, the slot is read again. This time the callback has filled
  // it, so the lookup returns the class and Calls goes from 1 to 2.
  p->OnLoad = [] { RegisterPaddingClass(&kFakePadding); return true; };
  EXPECT_EQ(MustFindPaddingClass(bpmSSH), &kFakePadding);
  EXPECT_EQ(FindPaddingClass(u"fake ssh"), &kFakePadding);
  EXPECT_EQ(p->Calls, 2);
  EXPECT_EQ(MustFindPaddingClass(bpmSSH), &kFakePadding);  // the table answers now
  EXPECT_EQ(p->Calls, 2);
  // Empties the slot again, so bpmSSH does not stay resolvable for tests that expect it to be
  // missing.
  UnregisterPaddingClass(&kFakePadding);

  p->OnLoad = [] { RegisterCipherClass(&kFakeECB); return true; };
  EXPECT_EQ(MustFindCipherClass(caSEED, cmECB), &kFakeECB);
  UnregisterCipherClass(&kFakeECB);
  p->OnLoad = [] { RegisterHashClass(&kFakeHash); return true; };
  EXPECT_EQ(MustFindHashClass(haWhirlpool), &kFakeHash);
  UnregisterHashClass(&kFakeHash);

  // Passing null removes the current provider, so lookups in later tests no longer call this one.
  RegisterProvider(nullptr);
  EXPECT_FALSE(Provider());
}

// ---------------------------------------------------------------------------------------

namespace {

// A pending object that can initialize once its condition holds.
class tPending : public tInterfacedObject, public iInitialization, public iFinalization {
 public:
  // Asked on every CanInit call that does not throw. Conditions that capture locals by reference
  // need those locals to live for as long as the object stays registered.
  std::function<bool()> Ready = [] { return true; };
  std::u16string Id;
  bool ThrowInCanInit = false;
  int CanInitCalls = 0, InitCalls = 0, FiniCalls = 0;
  std::vector<std::string>* Log = nullptr;
  std::string Name;

  bool CanInit() override {
    // Counted before the possible throw, so a failing attempt shows up in the count as well.
    ++CanInitCalls;
    if (ThrowInCanInit) throw Exception("boom");
    return Ready();
  }
  UnicodeString GetIdentifier() override { return Id; }
  void Init() override {
    ++InitCalls;
    if (Log) Log->push_back(Name);
  }
  // Always agrees, so FiniCalls depends only on when the registry runs its finalization list.
  bool CanFini() override { return true; }
  void Fini() override { ++FiniCalls; }
};

IPtr<tPending> MakePending(std::u16string aId, std::function<bool()> aReady) {
  IPtr<tPending> p = NewIntf<tPending>();
  p->Id = std::move(aId);
  p->Ready = std::move(aReady);
  return p;
}

}  // namespace

TEST(PendingInitializations, RunAsClassesArriveUntilNoProgress) {
  std::vector<std::string> log;
  // b needs the fake hash class; a needs b. Listed a first, so a pass (last to first)
  // initializes b, and only a second pass reaches a.
  IPtr<tPending> a = MakePending(u"a", [&] { return FindHashClass(haWhirlpool) && !log.empty(); });
  // Depends on the hash class alone, while a also waits for the log entry that b writes in Init.
  IPtr<tPending> b = MakePending(u"b", [] { return FindHashClass(haWhirlpool) != nullptr; });
  a->Log = b->Log = &log;
  a->Name = "a";
  b->Name = "b";
  RegisterInitialization(IPtr<iInitialization>(a.get()));
  RegisterInitialization(IPtr<iInitialization>(b.get()));
  // Registering already tries to initialize, but the Whirlpool slot is empty and both conditions
  // are false.
  EXPECT_EQ(a->InitCalls + b->InitCalls, 0);

  // Registering a class is itself the trigger that runs the pending list. The log records the
  // order in which dependencies were met: b first, then a.
  RegisterHashClass(&kFakeHash);
  EXPECT_EQ(log, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(a->InitCalls, 1);
  EXPECT_EQ(b->InitCalls, 1);
  RegisterInitialization(nullptr);  // re-runs the list: nobody is initialized twice
  EXPECT_EQ(a->InitCalls, 1);

  // Both are listed for finalization; unregistering a class runs them.
  UnregisterHashClass(&kFakeHash);
  // Only a lower bound is checked, since CanFini never refuses and the list may be run more than
  // once.
  EXPECT_GE(a->FiniCalls, 1);
  EXPECT_GE(b->FiniCalls, 1);
  // The condition of a refers to the local log, so both objects have to leave the global lists
  // before the test returns.
  UnregisterInitialization(u"a");
  UnregisterInitialization(u"b");
}

TEST(PendingInitializations, ThrowerIsDroppedForGood) {
  // The false condition is never evaluated, because CanInit throws before it gets there.
  IPtr<tPending> t = MakePending(u"thrower", [] { return false; });
  t->ThrowInCanInit = true;
  // The exception stays inside the registry: if it escaped this call, the test would fail here.
  RegisterInitialization(IPtr<iInitialization>(t.get()));
  EXPECT_EQ(t->CanInitCalls, 1);
  // Class registration and the null call further down both re-run the pending list, yet the count
  // stays at 1, so the object was not kept for another try.
  RegisterHashClass(&kFakeHash);
  UnregisterHashClass(&kFakeHash);
  RegisterInitialization(nullptr);
  EXPECT_EQ(t->CanInitCalls, 1);
  EXPECT_EQ(t->InitCalls, 0);
  UnregisterInitialization(u"thrower");
}

TEST(PendingInitializations, UnregisterByIdentifier) {
  // Shared by all three conditions through references. While it is false, registration leaves the
  // objects pending, and setting it later releases whichever are still listed.
  bool ready = false;
  IPtr<tPending> e1 = MakePending(u"", [&] { return ready; });
  IPtr<tPending> e2 = MakePending(u"", [&] { return ready; });
  IPtr<tPending> named = MakePending(u"Named", [&] { return ready; });
  for (auto* p : {e1.get(), e2.get(), named.get()}) RegisterInitialization(IPtr<iInitialization>(p));
  // The empty identifier removes every pending object whose identifier is empty.
  UnregisterInitialization(u"");
  UnregisterInitialization(u"named");  // case-sensitive: removes nothing
  ready = true;
  // Changing the flag notifies nobody; this null registration makes the registry ask again. Only
  // the named object is still there to answer.
  RegisterInitialization(nullptr);
  EXPECT_EQ(e1->InitCalls, 0);
  EXPECT_EQ(e2->InitCalls, 0);
  EXPECT_EQ(named->InitCalls, 1);
  UnregisterInitialization(u"Named");
  // Removed from the finalization list too: unregistrations no longer reach it.
  int before = named->FiniCalls;
  UnregisterHashClass(&kFakeHash);
  EXPECT_EQ(named->FiniCalls, before);
}

TEST(SMIMECapabilities, CBCIdentifiersByKeySize) {
  // The library's own CBC classes stay out of the list for this test.
  std::vector<tCipherClass> own;
  // Collecting first and removing in a second loop keeps the walk over the list independent of the
  // changes made to it.
  for (tCipherClass c : CipherClasses())
    if (c->Mode == cmCBC) own.push_back(c);
  for (tCipherClass c : own) UnregisterCipherClass(c);
  struct tRestore {
    std::vector<tCipherClass>& Classes;
    // Runs on every way out of the test, including the early return of a failed ASSERT, so the
    // library's CBC classes come back for later tests.
    ~tRestore() { for (tCipherClass c : Classes) RegisterCipherClass(c); }
  } restore{own};
  // Each class tests one rule: kFakeECB has identifiers but the wrong mode, kFakeCBC2 has the mode
  // but no identifiers. kFakeCBC still contributes although kFakeCBC2 has taken its slot, so the
  // capabilities come from the list of classes.
  RegisterCipherClasses({&kFakeECB, &kFakeCBC, &kFakeCBC2});
  TStringList list;
  list.Add(u"kept");
  GetSMIMECapabilities(list);
  ASSERT_EQ(list.Count(), 4);  // not cleared; sizes 16, 24, 32 of the one CBC class with identifiers
  EXPECT_EQ(list[1], u"1.2.3.4.16");
  // The object slot holds the key size itself as a pointer-sized integer. It does not point to an
  // object and must not be dereferenced or freed.
  EXPECT_EQ(reinterpret_cast<intptr_t>(list.GetObject(1)), 16);
  EXPECT_EQ(list[3], u"1.2.3.4.32");
  EXPECT_EQ(reinterpret_cast<intptr_t>(list.GetObject(3)), 32);

  tAnsiStringTree tree;
  GetSMIMECapabilities(tree);
  GetSMIMECapabilities(tree);  // filing the same sizes again is accepted
  ASSERT_EQ(tree.GetCount(), 3);
  int32_t i;
  // Find delivers the position through i, which the following lines use, so a miss has to end the
  // test here.
  ASSERT_TRUE(tree.Find("1.2.3.4.24", i));
  // Each node is keyed by the identifier, carries the algorithm name as data and has the key size
  // as a decimal child. The second run added no duplicate child.
  EXPECT_EQ(tree.GetDataByIndex(i), "Fake");
  EXPECT_EQ(tree.GetChildren(i)->GetCount(), 1);
  EXPECT_EQ(tree.GetChildren(i)->GetID(0), "24");
  // The fakes leave before the restore object puts the library's classes back at the end of the
  // scope.
  for (auto* c : {&kFakeECB, &kFakeCBC, &kFakeCBC2}) UnregisterCipherClass(c);
}

TEST(Provider, MarkerAbsentFromThisExecutable) { EXPECT_FALSE(InstanceHasProvider()); }
