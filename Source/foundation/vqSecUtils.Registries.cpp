/*
 * Keeps process-wide tables of cipher, padding and hash class records and finds them by
 * enumeration value, name or object identifier. One tRegistryState, reached through State(), holds
 * the three tables, the application's provider and the lists of objects waiting to initialize or
 * finalize. The traits structs turn a key into a table slot, ask the provider for a class that a
 * required lookup lacks, and raise eClassRegistration when it stays missing. Registering an object
 * runs the pending initializations at once; unregistering runs the pending finalizations before it
 * removes entries. Shut-down drops the lists and the provider first and empties the tables last.
 */
#include <algorithm>
#include <array>
#include <memory>

#include "process.h"
#include "vqRegistry.h"
#include "vqSecStr.h"
#include "vqSecUtils.h"

namespace vq {

// ---------------------------------------------------------------------------------------
// Member names

namespace {

// The name tables are indexed by ordinal, so a new enumeration member needs its name at the same
// position here: caDES has ordinal 2 and takes the third entry.
const char* const kCipherAlgNames[] = {"caUnknown", "caRijndael", "caDES",   "caTwoFish",  "caARC4",   "caBlowFish",
                                       "caARC2",    "caHelix",    "caSEED",  "caCamellia", "caSHACAL2"};
const char* const kCipherModeNames[] = {"cmNone", "cmECB",     "cmCFB", "cmCBC", "cmOFB", "cmPCFB",   "cmPipedPCFB", "cmABC",
                                        "cmCTR",  "cmKeyWrap", "cmCCM", "cmEAX", "cmSSH", "cmSSHCTR", "cmGCM"};
const char* const kPaddingModeNames[] = {"bpmNone", "bpmZeroes", "bpm10s", "bpmOMAC", "bpmXCBCMAC", "bpmVeldII", "bpmPKCS5",
                                         "bpmSSL3", "bpmCTS",    "bpmCCM", "bpmEAX",  "bpmSSH",     "bpmGCM"};
const char* const kHashAlgorithmNames[] = {"haSHA1",     "haMD5",      "haRipeMD160", "haSHA256",   "haSHA384", "haSHA512",
                                           "haMD2",      "haSHA224",   "haWhirlpool", "haHAS160",   "haSHA3_224",
                                           "haSHA3_256", "haSHA3_384", "haSHA3_512",  "haNull",     "haDefault"};

// N is deduced from the array, so the bound follows the table: with 11 cipher names, ordinal 3
// gives "caTwoFish" and ordinal 11 gives the text "11".
template <size_t N>
std::string NameOf(const char* const (&aNames)[N], unsigned aOrdinal) {
  return aOrdinal < N ? std::string(aNames[aOrdinal]) : IntToStr(aOrdinal);
}

}  // namespace

std::string GetEnumName(tCipherAlg v) { return NameOf(kCipherAlgNames, v); }
std::string GetEnumName(tCipherMode v) { return NameOf(kCipherModeNames, v); }
std::string GetEnumName(tBlockPaddingMode v) { return NameOf(kPaddingModeNames, v); }
std::string GetEnumName(tHashAlgorithm v) { return NameOf(kHashAlgorithmNames, v); }

// ---------------------------------------------------------------------------------------
// Class functions with the base class's answers

ObjectIdentifier CipherClassOID(tCipherClass c, int32_t aKeySize) { return c && c->OID ? c->OID(aKeySize) : ObjectIdentifier(); }

// Like CipherClassOID, this answers with an empty identifier for a nil class or an absent
// function, so callers need to test only empty().
ObjectIdentifier CipherClassKeyedIVOID(tCipherClass c, int32_t aKeySize) {
  return c && c->KeyedIVOID ? c->KeyedIVOID(aKeySize) : ObjectIdentifier();
}

// An OIDFn in the record takes precedence over the fixed table. Without one the identifier follows
// from Algorithm, and is empty when the table has no row for it.
ObjectIdentifier HashClassOID(tHashClass c) {
  if (!c) return {};
  return c->OIDFn ? c->OIDFn() : HashAlgorithmToOID(c->Algorithm);
}

// ---------------------------------------------------------------------------------------
// State

namespace {

// Interface list of pending objects; entries are kept as IInterface and queried on use.
using tIntfList = std::vector<IPtr<IInterface>>;

// Declared ahead because the traits below need the provider, while the state that holds it is
// itself built from those traits.
IPtr<iProvider>& ProviderSlot();

struct tCipherKey {
  tCipherAlg Algorithm;
  tCipherMode Mode;
};

// Slot indexes are checked: an ordinal outside its enumeration has no slot.
struct tCipherRegistryTraits : tRegistryTraits<tCipherClass, tCipherKey> {
  static constexpr size_t kSlots = kCipherAlgCount * kCipherModeCount;
  static constexpr tListRule kListRule = tListRule::lrOnce;
  static int Slot(const tCipherKey& k) noexcept {
    const unsigned alg = k.Algorithm, mode = k.Mode;
    if (alg >= kCipherAlgCount || mode >= kCipherModeCount) return -1;
    // Row by algorithm, column by mode: caDES (2) with cmCBC (3) gives 2 * 15 + 3 = 33, and the
    // last valid pair gives 10 * 15 + 14 = 164, one below kSlots.
    return static_cast<int>(alg * kCipherModeCount + mode);
  }
  // The key is read from the record itself, so c must not be nil here.
  static tCipherKey KeyOf(tCipherClass c) { return {c->Algorithm, c->Mode}; }
  static bool Load(const tCipherKey& k) {
    // The local reference keeps the provider alive during the call, even if it replaces itself
    // through RegisterProvider while loading.
    IPtr<iProvider> p = ProviderSlot();
    return p && p->LoadCipherClass(k.Algorithm, k.Mode);
  }
  [[noreturn]] static void Missing(const tCipherKey& k) {
    throw eClassRegistration(
        Format("Unable to find required cipher class: %s,%s", GetEnumName(k.Algorithm), GetEnumName(k.Mode)));
  }
};

struct tPaddingRegistryTraits : tRegistryTraits<tBlockPaddingClass, tBlockPaddingMode> {
  static constexpr size_t kSlots = kPaddingModeCount;
  static constexpr tListRule kListRule = tListRule::lrOnce;
  // -1 stands for "no slot": the 13 modes give 0 to 12, and an ordinal of 13 or more gives -1
  // instead of an index past the table.
  static int Slot(tBlockPaddingMode m) noexcept { return unsigned(m) < kPaddingModeCount ? static_cast<int>(m) : -1; }
  static tBlockPaddingMode KeyOf(tBlockPaddingClass c) { return c->Mode; }
  static bool Load(tBlockPaddingMode m) {
    IPtr<iProvider> p = ProviderSlot();
    return p && p->LoadPaddingClass(m);
  }
  [[noreturn]] static void Missing(tBlockPaddingMode m) {
    throw eClassRegistration(Format("Unable to find required padding class: %s", GetEnumName(m)));
  }
};

// A hash class registered twice is listed twice.
struct tHashRegistryTraits : tRegistryTraits<tHashClass, tHashAlgorithm> {
  static constexpr size_t kSlots = kHashAlgorithmCount;
  static constexpr tListRule kListRule = tListRule::lrAgain;
  // haNull and haDefault are ordinary keys here with slots 14 and 15; neither is redirected to
  // another algorithm.
  static int Slot(tHashAlgorithm a) noexcept { return unsigned(a) < kHashAlgorithmCount ? static_cast<int>(a) : -1; }
  static tHashAlgorithm KeyOf(tHashClass c) { return c->Algorithm; }
  static bool Load(tHashAlgorithm a) {
    IPtr<iProvider> p = ProviderSlot();
    return p && p->LoadHashClass(a);
  }
  [[noreturn]] static void Missing(tHashAlgorithm a) {
    throw eClassRegistration(Format("Unable to find required hash class: %s", GetEnumName(a)));
  }
};

struct tRegistryState {
  tRegistry<tCipherRegistryTraits> Ciphers;
  tRegistry<tPaddingRegistryTraits> Paddings;
  tRegistry<tHashRegistryTraits> Hashes;
  // Both lists stay null until the first registration needs them and become null again at
  // shut-down, so users of the lists have to check the holder first.
  std::unique_ptr<tIntfList> InitList;
  std::unique_ptr<tIntfList> FiniList;
  IPtr<iProvider> Provider;
  bool ProviderResourceKnown = false;
  bool ProviderResource = false;
};

// Never destroyed: the unload hook may shut the library down after static destructors ran.
tRegistryState& State() {
  // Built on the first call, so static initializers in other units can register classes whatever
  // order they run in.
  static tRegistryState* s = new tRegistryState;
  return *s;
}

IPtr<iProvider>& ProviderSlot() { return State().Provider; }

// Removes aEntry from aList where it stands now (an Init may have changed the list).
void RemoveEntry(tIntfList& aList, size_t aIndexHint, IInterface* aEntry) {
  // The hint is right unless the list changed during the callback. Comparing the pointer prevents
  // erasing a neighbour that has moved into this position.
  if (aIndexHint < aList.size() && aList[aIndexHint].get() == aEntry) {
    aList.erase(aList.begin() + static_cast<ptrdiff_t>(aIndexHint));
    return;
  }
  for (size_t i = aList.size(); i-- > 0;)
    if (aList[i].get() == aEntry) {
      aList.erase(aList.begin() + static_cast<ptrdiff_t>(i));
      return;
    }
}

// Passes from last to first until one makes no progress. An entry leaves the list after
// its successful step or after its first failure; failures are not reported.
template <class I>
void RunPending(std::unique_ptr<tIntfList>& aList, bool (I::*aCan)(), void (I::*aDo)()) {
  // CanInit/Init and CanFini/Fini share this loop through the two member pointers. Repeating the
  // pass lets objects depend on each other: if A can start only after B, a pass may leave A
  // waiting, run B, and the next pass then runs A.
  if (!aList) return;
  bool progress;
  do {
    progress = false;
    // Counting down means that removing entry i does not shift the entries still to be visited.
    // Entries appended by a callback lie above i and are reached in the next pass, if there is
    // one.
    for (size_t i = aList ? aList->size() : 0; i-- > 0;) {
      if (!aList || i >= aList->size()) continue;  // the list shrank under us
      // Holds the object through its own step and its removal, when the list may give up the last
      // other reference.
      IPtr<IInterface> entry = (*aList)[i];
      IPtr<I> obj = Supports<I>(entry);
      // An entry without the wanted interface stays listed and does not count as progress, so it
      // cannot keep the loop going.
      if (!obj) continue;
      try {
        if (((*obj).*aCan)()) {
          ((*obj).*aDo)();
          // The callback is foreign code and may have released the whole list, hence the renewed
          // null check.
          if (aList) RemoveEntry(*aList, i, entry.get());
          progress = true;
        }
      } catch (...) {
        // The failed entry goes, but progress stays as it was: a failure alone does not start
        // another pass.
        if (aList) RemoveEntry(*aList, i, entry.get());
      }
    }
  } while (progress && aList && !aList->empty());
}

}  // namespace

void RunPendingInitializations() { RunPending<iInitialization>(State().InitList, &iInitialization::CanInit, &iInitialization::Init); }
// As the walk runs from last to first, objects that are ready in the same pass are finalized in
// reverse order of registration.
void RunPendingFinalizations() { RunPending<iFinalization>(State().FiniList, &iFinalization::CanFini, &iFinalization::Fini); }

// ---------------------------------------------------------------------------------------
// Cipher classes

void RegisterCipherClass(tCipherClass aClass) { State().Ciphers.Register(aClass); }

void RegisterCipherClasses(std::initializer_list<tCipherClass> aClasses) {
  for (tCipherClass c : aClasses) RegisterCipherClass(c);
}

void UnregisterCipherClass(tCipherClass aClass) { State().Ciphers.Unregister(aClass); }

tCipherClass FindCipherClass(tCipherAlg aAlgorithm, tCipherMode aMode) noexcept {
  return State().Ciphers.Find({aAlgorithm, aMode});
}

// The mode must match exactly and the name through SameText; a record without a name is compared
// as empty text.
tCipherClass FindCipherClass(const UnicodeString& aAlgorithmName, tCipherMode aMode) noexcept {
  return State().Ciphers.FindFirst([&](tCipherClass c) {
    return c->Mode == aMode && SameText(std::u16string_view(c->AlgorithmName ? c->AlgorithmName : u""), aAlgorithmName);
  });
}

// aKeySize and aKeyedIV are both hint and result. The caller's values are tried first on each
// class, then its other sizes. They are overwritten only on success, so after a nil result they
// still hold what the caller passed.
tCipherClass FindCipherClass(const ObjectIdentifier& aOID, int32_t& aKeySize, bool& aKeyedIV) {
  // Classes without an identifier answer with an empty one, so an empty search value must not
  // reach the comparisons.
  if (aOID.empty()) return nullptr;
  int32_t size = aKeySize;
  bool keyedIV = aKeyedIV;
  tCipherClass found = State().Ciphers.FindFirst([&](tCipherClass c) {
    // A match here leaves size and keyedIV at the caller's values. It is also the only test that
    // covers sizes which are not multiples of 8 bytes.
    if (c->MinKeySize <= aKeySize && aKeySize <= c->MaxKeySize) {
      ObjectIdentifier id = aKeyedIV ? CipherClassKeyedIVOID(c, aKeySize) : CipherClassOID(c, aKeySize);
      if (SameObjectIdentifier(aOID, id)) return true;
    }
    // Steps through multiples of 8 bytes: limits of 16 and 32 give k = 2, 3, 4 and sizes 16, 24,
    // 32, while limits of 5 and 16 start at k = 0 and test 8 and 16. At each size the plain
    // identifier is tried before the keyed-IV one.
    for (int32_t k = c->MinKeySize / 8; k <= c->MaxKeySize / 8; ++k) {
      if (k <= 0) continue;  // k = 0 is skipped; negative bounds, as in the base class, give no sizes
      if (SameObjectIdentifier(aOID, CipherClassOID(c, 8 * k))) {
        size = 8 * k, keyedIV = false;
        return true;
      }
      if (SameObjectIdentifier(aOID, CipherClassKeyedIVOID(c, 8 * k))) {
        size = 8 * k, keyedIV = true;
        return true;
      }
    }
    return false;
  });
  // Results are copied out only now, so the lambda compares every class with the caller's original
  // hint.
  if (found) aKeySize = size, aKeyedIV = keyedIV;
  return found;
}

tCipherClass MustFindCipherClass(tCipherAlg aAlgorithm, tCipherMode aMode) {
  // Unlike FindCipherClass, this may call the provider, and it throws instead of returning nil.
  return State().Ciphers.MustFind({aAlgorithm, aMode});
}

std::vector<tCipherClass> CipherClasses() { return State().Ciphers.List(); }

// ---------------------------------------------------------------------------------------
// Padding classes

void RegisterPaddingClass(tBlockPaddingClass aClass) { State().Paddings.Register(aClass); }

void RegisterPaddingClasses(std::initializer_list<tBlockPaddingClass> aClasses) {
  for (tBlockPaddingClass c : aClasses) RegisterPaddingClass(c);
}

void UnregisterPaddingClass(tBlockPaddingClass aClass) { State().Paddings.Unregister(aClass); }

tBlockPaddingClass FindPaddingClass(tBlockPaddingMode aMode) noexcept { return State().Paddings.Find(aMode); }

tBlockPaddingClass FindPaddingClass(const UnicodeString& aModeName) noexcept {
  return State().Paddings.FindFirst([&](tBlockPaddingClass c) {
    return SameText(std::u16string_view(c->ModeName ? c->ModeName : u""), aModeName);
  });
}

tBlockPaddingClass MustFindPaddingClass(tBlockPaddingMode aMode) { return State().Paddings.MustFind(aMode); }

std::vector<tBlockPaddingClass> PaddingClasses() { return State().Paddings.List(); }

// ---------------------------------------------------------------------------------------
// Hash classes

void RegisterHashClass(tHashClass aClass) { State().Hashes.Register(aClass); }

void RegisterHashClasses(std::initializer_list<tHashClass> aClasses) {
  for (tHashClass c : aClasses) RegisterHashClass(c);
}

void UnregisterHashClass(tHashClass aClass) { State().Hashes.Unregister(aClass); }

tHashClass FindHashClass(tHashAlgorithm aAlgorithm) noexcept { return State().Hashes.Find(aAlgorithm); }

tHashClass FindHashClass(const ObjectIdentifier& aOID) noexcept {
  tHashAlgorithm alg;
  if (OIDToHashAlgorithm(aOID, alg)) return FindHashClass(alg);  // the table answers, nil or not
  // An OIDFn may throw, and leaving a noexcept function that way would end the process; a failure
  // counts as not found.
  try {
    return State().Hashes.FindFirst([&](tHashClass c) { return HashClassOID(c) == aOID; });
  } catch (...) {
  }
  return nullptr;
}

tHashClass MustFindHashClass(tHashAlgorithm aAlgorithm) { return State().Hashes.MustFind(aAlgorithm); }

std::vector<tHashClass> HashClasses() { return State().Hashes.List(); }

// ---------------------------------------------------------------------------------------
// Hash identifiers

namespace {

struct tHashOID {
  tHashAlgorithm Algorithm;
  const char* OID;
};
// Serves both directions, so algorithms and identifiers must each stay unique. haWhirlpool,
// haHAS160, haNull and haDefault have no row and map to an empty identifier.
constexpr tHashOID kHashOIDs[] = {
    {haSHA1, "1.3.14.3.2.26"},
    {haMD5, "1.2.840.113549.2.5"},
    {haRipeMD160, "1.3.36.3.2.1"},
    {haSHA256, "2.16.840.1.101.3.4.2.1"},
    {haSHA384, "2.16.840.1.101.3.4.2.2"},
    {haSHA512, "2.16.840.1.101.3.4.2.3"},
    {haMD2, "1.2.840.113549.2.2"},
    {haSHA224, "2.16.840.1.101.3.4.2.4"},
    {haSHA3_224, "2.16.840.1.101.3.4.2.7"},
    {haSHA3_256, "2.16.840.1.101.3.4.2.8"},
    {haSHA3_384, "2.16.840.1.101.3.4.2.9"},
    {haSHA3_512, "2.16.840.1.101.3.4.2.10"},
};

}  // namespace

ObjectIdentifier HashAlgorithmToOID(tHashAlgorithm aAlgorithm) {
  for (const auto& e : kHashOIDs)
    if (e.Algorithm == aAlgorithm) return e.OID;
  return {};
}

// aAlgorithm is written only when the result is True.
bool OIDToHashAlgorithm(const ObjectIdentifier& aOID, tHashAlgorithm& aAlgorithm) noexcept {
  for (const auto& e : kHashOIDs)
    if (aOID == e.OID) {
      aAlgorithm = e.Algorithm;
      return true;
    }
  return false;
}

// ---------------------------------------------------------------------------------------
// S/MIME capabilities

namespace {

// Calls aEach(class, key size, identifier) for every CBC class and key size with an identifier.
template <class F>
void ForEachCBCIdentifier(F aEach) {
  // The loop walks the vector returned by CipherClasses().
  for (tCipherClass c : CipherClasses()) {
    if (c->Mode != cmCBC) continue;
    // Sizes count up from the minimum, raised to at least 8: limits of 16 and 32 give 16, 24, 32,
    // and limits of 5 and 16 give 8, 16. The do loop tries the first size even if it exceeds
    // MaxKeySize.
    int32_t s = std::max(c->MinKeySize, 8);
    do {
      ObjectIdentifier id = CipherClassOID(c, s);
      if (!id.empty()) aEach(c, s, id);
      s += 8;
    } while (s <= c->MaxKeySize);
  }
}

}  // namespace

void GetSMIMECapabilities(TStrings& aList) {
  ForEachCBCIdentifier([&](tCipherClass, int32_t aSize, const ObjectIdentifier& aId) {
    // The object slot carries the key size as an integer, not an address; readers must cast it
    // back and never dereference or free it.
    aList.AddObject(W(aId), reinterpret_cast<void*>(static_cast<intptr_t>(aSize)));
  });
}

void GetSMIMECapabilities(tAnsiStringTree& aTree) {
  ForEachCBCIdentifier([&](tCipherClass c, int32_t aSize, const ObjectIdentifier& aId) {
    int32_t index;
    // Sizes that share an identifier share one node, named by the class that added it first. If 16
    // and 24 have the same identifier, the node gets the children "16" and "24".
    if (!aTree.Find(aId, index)) index = aTree.Add(aId, ToUtf8(c->AlgorithmName ? c->AlgorithmName : u""));
    aTree.GetChildren(index)->Add(IntToStr(aSize), "");
  });
}

// ---------------------------------------------------------------------------------------
// Provider, pending initializations

bool InstanceHasProvider() {
  auto& s = State();
  if (!s.ProviderResourceKnown) {
    // The function's own address identifies the module that contains this code, which can be a
    // library rather than the host program.
    s.ProviderResource = ModuleExportsSymbol(reinterpret_cast<const void*>(&InstanceHasProvider), "VQPROVIDER");
    s.ProviderResourceKnown = true;
  }
  return s.ProviderResource;
}

void RegisterProvider(const IPtr<iProvider>& aProvider) { State().Provider = aProvider; }

IPtr<iProvider> Provider() { return State().Provider; }

IPtr<iInitialization> RegisterInitialization(const IPtr<iInitialization>& aInit) {
  auto& s = State();
  if (!s.InitList) s.InitList = std::make_unique<tIntfList>();
  // A nil aInit adds nothing, but the call still gives waiting objects another chance to start.
  if (aInit) s.InitList->push_back(IPtr<IInterface>(aInit.get()));
  RunPendingInitializations();
  // Listed for finalization only after the first pass: an object that could initialize
  // at once has already left the pending list.
  if (IPtr<iFinalization> fini = Supports<iFinalization>(aInit)) {
    // The object is listed whether its Init has run, failed or is still waiting; its CanFini
    // decides when Fini may run.
    if (!s.FiniList) s.FiniList = std::make_unique<tIntfList>();
    s.FiniList->push_back(IPtr<IInterface>(fini.get()));
  }
  return aInit;
}

void UnregisterInitialization(const UnicodeString& aIdentifier) {
  // This runs Fini for every listed object whose CanFini agrees, not only for the one named by
  // aIdentifier.
  RunPendingFinalizations();
  auto& s = State();
  auto sweep = [&](std::unique_ptr<tIntfList>& aList) {
    if (!aList) return;
    for (size_t i = aList->size(); i-- > 0;) {
      if (i >= aList->size()) continue;
      // The identifier belongs to iInitialization, so finalization entries are queried for that
      // interface too; entries without it stay.
      IPtr<iInitialization> init = Supports<iInitialization>((*aList)[i]);
      if (!init) continue;
      bool match = false;
      try {
        // An object that fails to give its identifier is treated as not matching and stays listed.
        match = init->GetIdentifier() == aIdentifier;
      } catch (...) {
      }
      // GetIdentifier may have shortened the list, so the index is checked again before erasing.
      if (match && i < aList->size()) aList->erase(aList->begin() + static_cast<ptrdiff_t>(i));
    }
  };
  sweep(s.InitList);
  sweep(s.FiniList);
}

// ---------------------------------------------------------------------------------------
// Start-up and shut-down

void vqSecUtils_Initialize() {}

void vqSecUtils_Finalize() {
  auto& s = State();
  auto release = [](const char* aCaption, auto& aHolder) {
    try {
      // Assigning an empty value only drops the references; Fini is not called here. Each holder
      // has its own try block, so an Exception from one is written out and the next is still
      // released.
      aHolder = {};
    } catch (const Exception& e) {
      WriteErrorLine(aCaption, e.Message());
    }
  };
  release("Exception destroying gInitList", s.InitList);
  release("Exception destroying gFiniList", s.FiniList);
  release("Exception destroying gProvider", s.Provider);
  // Cleared after the holders, so destructors running above can still look up registered classes.
  s.Ciphers.Clear();
  s.Paddings.Clear();
  s.Hashes.Clear();
}

}  // namespace vq
