#include <algorithm>
#include <array>
#include <memory>

#include "kernel.h"
#include "vqSecStr.h"
#include "vqSecUtils.h"

namespace vq {

// ---------------------------------------------------------------------------------------
// Member names

namespace {

const char* const kCipherAlgNames[] = {"caUnknown", "caRijndael", "caDES",   "caTwoFish",  "caARC4",   "caBlowFish",
                                       "caARC2",    "caHelix",    "caSEED",  "caCamellia", "caSHACAL2"};
const char* const kCipherModeNames[] = {"cmNone", "cmECB",     "cmCFB", "cmCBC", "cmOFB", "cmPCFB",   "cmPipedPCFB", "cmABC",
                                        "cmCTR",  "cmKeyWrap", "cmCCM", "cmEAX", "cmSSH", "cmSSHCTR", "cmGCM"};
const char* const kPaddingModeNames[] = {"bpmNone", "bpmZeroes", "bpm10s", "bpmOMAC", "bpmXCBCMAC", "bpmVeldII", "bpmPKCS5",
                                         "bpmSSL3", "bpmCTS",    "bpmCCM", "bpmEAX",  "bpmSSH",     "bpmGCM"};
const char* const kHashAlgorithmNames[] = {"haSHA1",     "haMD5",      "haRipeMD160", "haSHA256",   "haSHA384", "haSHA512",
                                           "haMD2",      "haSHA224",   "haWhirlpool", "haHAS160",   "haSHA3_224",
                                           "haSHA3_256", "haSHA3_384", "haSHA3_512",  "haNull",     "haDefault"};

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

ObjectIdentifier CipherClassKeyedIVOID(tCipherClass c, int32_t aKeySize) {
  return c && c->KeyedIVOID ? c->KeyedIVOID(aKeySize) : ObjectIdentifier();
}

ObjectIdentifier HashClassOID(tHashClass c) {
  if (!c) return {};
  return c->OIDFn ? c->OIDFn() : HashAlgorithmToOID(c->Algorithm);
}

// ---------------------------------------------------------------------------------------
// State

namespace {

// Interface list of pending objects; entries are kept as IInterface and queried on use.
using tIntfList = std::vector<IPtr<IInterface>>;

struct tRegistryState {
  std::unique_ptr<std::vector<tCipherClass>> CipherClassList;
  std::array<tCipherClass, kCipherAlgCount * kCipherModeCount> CipherClassTable{};
  std::unique_ptr<std::vector<tBlockPaddingClass>> PaddingClassList;
  std::array<tBlockPaddingClass, kPaddingModeCount> PaddingClassTable{};
  std::unique_ptr<std::vector<tHashClass>> HashClassList;
  std::array<tHashClass, kHashAlgorithmCount> HashClassTable{};
  std::unique_ptr<tIntfList> InitList;
  std::unique_ptr<tIntfList> FiniList;
  IPtr<iProvider> Provider;
  bool ProviderResourceKnown = false;
  bool ProviderResource = false;
};

// Never destroyed: the unload hook may shut the library down after static destructors ran.
tRegistryState& State() {
  static tRegistryState* s = new tRegistryState;
  return *s;
}

// Slot indexes are checked: an ordinal outside its enumeration has no slot.
int CipherSlot(unsigned aAlgorithm, unsigned aMode) noexcept {
  if (aAlgorithm >= kCipherAlgCount || aMode >= kCipherModeCount) return -1;
  return static_cast<int>(aAlgorithm * kCipherModeCount + aMode);
}
int PaddingSlot(unsigned aMode) noexcept { return aMode < kPaddingModeCount ? static_cast<int>(aMode) : -1; }
int HashSlot(unsigned aAlgorithm) noexcept { return aAlgorithm < kHashAlgorithmCount ? static_cast<int>(aAlgorithm) : -1; }

template <class T>
void AddOnce(std::unique_ptr<std::vector<T>>& aList, T aClass) {
  if (!aList) aList = std::make_unique<std::vector<T>>();
  if (std::find(aList->begin(), aList->end(), aClass) == aList->end()) aList->push_back(aClass);
}

template <class T>
void RemoveFirst(std::unique_ptr<std::vector<T>>& aList, T aClass) {
  if (!aList) return;
  auto it = std::find(aList->begin(), aList->end(), aClass);
  if (it != aList->end()) aList->erase(it);
}

template <class T>
std::vector<T> Snapshot(const std::unique_ptr<std::vector<T>>& aList) {
  return aList ? *aList : std::vector<T>();
}

// Removes aEntry from aList where it stands now (an Init may have changed the list).
void RemoveEntry(tIntfList& aList, size_t aIndexHint, IInterface* aEntry) {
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
  if (!aList) return;
  bool progress;
  do {
    progress = false;
    for (size_t i = aList ? aList->size() : 0; i-- > 0;) {
      if (!aList || i >= aList->size()) continue;  // the list shrank under us
      IPtr<IInterface> entry = (*aList)[i];
      IPtr<I> obj = Supports<I>(entry);
      if (!obj) continue;
      try {
        if (((*obj).*aCan)()) {
          ((*obj).*aDo)();
          if (aList) RemoveEntry(*aList, i, entry.get());
          progress = true;
        }
      } catch (...) {
        if (aList) RemoveEntry(*aList, i, entry.get());
      }
    }
  } while (progress && aList && !aList->empty());
}

void RunPendingInitializations() { RunPending<iInitialization>(State().InitList, &iInitialization::CanInit, &iInitialization::Init); }
void RunPendingFinalizations() { RunPending<iFinalization>(State().FiniList, &iFinalization::CanFini, &iFinalization::Fini); }

}  // namespace

// ---------------------------------------------------------------------------------------
// Cipher classes

void RegisterCipherClass(tCipherClass aClass) {
  if (!aClass) return;
  int slot = CipherSlot(aClass->Algorithm, aClass->Mode);
  if (slot < 0) throw ERangeError();
  auto& s = State();
  AddOnce(s.CipherClassList, aClass);
  s.CipherClassTable[static_cast<size_t>(slot)] = aClass;
  RunPendingInitializations();
}

void RegisterCipherClasses(std::initializer_list<tCipherClass> aClasses) {
  for (tCipherClass c : aClasses) RegisterCipherClass(c);
}

void UnregisterCipherClass(tCipherClass aClass) {
  auto& s = State();
  if (aClass) {
    RemoveFirst(s.CipherClassList, aClass);
    int slot = CipherSlot(aClass->Algorithm, aClass->Mode);
    if (slot >= 0 && s.CipherClassTable[static_cast<size_t>(slot)] == aClass) s.CipherClassTable[static_cast<size_t>(slot)] = nullptr;
  }
  RunPendingFinalizations();
}

tCipherClass FindCipherClass(tCipherAlg aAlgorithm, tCipherMode aMode) noexcept {
  int slot = CipherSlot(aAlgorithm, aMode);
  return slot < 0 ? nullptr : State().CipherClassTable[static_cast<size_t>(slot)];
}

tCipherClass FindCipherClass(const UnicodeString& aAlgorithmName, tCipherMode aMode) noexcept {
  auto& list = State().CipherClassList;
  if (!list) return nullptr;
  for (tCipherClass c : *list)
    if (c->Mode == aMode && SameText(std::u16string_view(c->AlgorithmName ? c->AlgorithmName : u""), aAlgorithmName)) return c;
  return nullptr;
}

tCipherClass FindCipherClass(const ObjectIdentifier& aOID, int32_t& aKeySize, bool& aKeyedIV) {
  auto& list = State().CipherClassList;
  if (aOID.empty() || !list) return nullptr;
  for (tCipherClass c : *list) {
    if (c->MinKeySize <= aKeySize && aKeySize <= c->MaxKeySize) {
      ObjectIdentifier id = aKeyedIV ? CipherClassKeyedIVOID(c, aKeySize) : CipherClassOID(c, aKeySize);
      if (SameObjectIdentifier(aOID, id)) return c;
    }
    for (int32_t k = c->MinKeySize / 8; k <= c->MaxKeySize / 8; ++k) {
      if (k == 0) continue;
      if (k < 0) continue;  // negative bounds, as in the base class, give no sizes
      int32_t size = 8 * k;
      if (SameObjectIdentifier(aOID, CipherClassOID(c, size))) {
        aKeySize = size;
        aKeyedIV = false;
        return c;
      }
      if (SameObjectIdentifier(aOID, CipherClassKeyedIVOID(c, size))) {
        aKeySize = size;
        aKeyedIV = true;
        return c;
      }
    }
  }
  return nullptr;
}

tCipherClass MustFindCipherClass(tCipherAlg aAlgorithm, tCipherMode aMode) {
  tCipherClass c = FindCipherClass(aAlgorithm, aMode);
  if (!c) {
    IPtr<iProvider> p = State().Provider;
    if (p && p->LoadCipherClass(aAlgorithm, aMode)) c = FindCipherClass(aAlgorithm, aMode);
  }
  if (!c)
    throw eClassRegistration(
        Format("Unable to find required cipher class: %s,%s", GetEnumName(aAlgorithm), GetEnumName(aMode)));
  return c;
}

std::vector<tCipherClass> CipherClasses() { return Snapshot(State().CipherClassList); }

// ---------------------------------------------------------------------------------------
// Padding classes

void RegisterPaddingClass(tBlockPaddingClass aClass) {
  if (!aClass) return;
  int slot = PaddingSlot(aClass->Mode);
  if (slot < 0) throw ERangeError();
  auto& s = State();
  AddOnce(s.PaddingClassList, aClass);
  s.PaddingClassTable[static_cast<size_t>(slot)] = aClass;
  RunPendingInitializations();
}

void RegisterPaddingClasses(std::initializer_list<tBlockPaddingClass> aClasses) {
  for (tBlockPaddingClass c : aClasses) RegisterPaddingClass(c);
}

void UnregisterPaddingClass(tBlockPaddingClass aClass) {
  auto& s = State();
  if (aClass) {
    RemoveFirst(s.PaddingClassList, aClass);
    int slot = PaddingSlot(aClass->Mode);
    if (slot >= 0 && s.PaddingClassTable[static_cast<size_t>(slot)] == aClass) s.PaddingClassTable[static_cast<size_t>(slot)] = nullptr;
  }
  RunPendingFinalizations();
}

tBlockPaddingClass FindPaddingClass(tBlockPaddingMode aMode) noexcept {
  int slot = PaddingSlot(aMode);
  return slot < 0 ? nullptr : State().PaddingClassTable[static_cast<size_t>(slot)];
}

tBlockPaddingClass FindPaddingClass(const UnicodeString& aModeName) noexcept {
  auto& list = State().PaddingClassList;
  if (!list) return nullptr;
  for (tBlockPaddingClass c : *list)
    if (SameText(std::u16string_view(c->ModeName ? c->ModeName : u""), aModeName)) return c;
  return nullptr;
}

tBlockPaddingClass MustFindPaddingClass(tBlockPaddingMode aMode) {
  tBlockPaddingClass c = FindPaddingClass(aMode);
  if (!c) {
    IPtr<iProvider> p = State().Provider;
    if (p && p->LoadPaddingClass(aMode)) c = FindPaddingClass(aMode);
  }
  if (!c) throw eClassRegistration(Format("Unable to find required padding class: %s", GetEnumName(aMode)));
  return c;
}

std::vector<tBlockPaddingClass> PaddingClasses() { return Snapshot(State().PaddingClassList); }

// ---------------------------------------------------------------------------------------
// Hash classes

void RegisterHashClass(tHashClass aClass) {
  if (!aClass) return;
  int slot = HashSlot(aClass->Algorithm);
  if (slot < 0) throw ERangeError();
  auto& s = State();
  if (!s.HashClassList) s.HashClassList = std::make_unique<std::vector<tHashClass>>();
  s.HashClassList->push_back(aClass);  // listed again when already there
  s.HashClassTable[static_cast<size_t>(slot)] = aClass;
  RunPendingInitializations();
}

void RegisterHashClasses(std::initializer_list<tHashClass> aClasses) {
  for (tHashClass c : aClasses) RegisterHashClass(c);
}

void UnregisterHashClass(tHashClass aClass) {
  auto& s = State();
  if (aClass) {
    if (s.HashClassList) std::erase(*s.HashClassList, aClass);
    int slot = HashSlot(aClass->Algorithm);
    if (slot >= 0 && s.HashClassTable[static_cast<size_t>(slot)] == aClass) s.HashClassTable[static_cast<size_t>(slot)] = nullptr;
  }
  RunPendingFinalizations();
}

tHashClass FindHashClass(tHashAlgorithm aAlgorithm) noexcept {
  int slot = HashSlot(aAlgorithm);
  return slot < 0 ? nullptr : State().HashClassTable[static_cast<size_t>(slot)];
}

tHashClass FindHashClass(const ObjectIdentifier& aOID) noexcept {
  tHashAlgorithm alg;
  if (OIDToHashAlgorithm(aOID, alg)) return FindHashClass(alg);  // the table answers, nil or not
  auto& list = State().HashClassList;
  if (!list) return nullptr;
  try {
    for (tHashClass c : *list)
      if (HashClassOID(c) == aOID) return c;
  } catch (...) {
  }
  return nullptr;
}

tHashClass MustFindHashClass(tHashAlgorithm aAlgorithm) {
  tHashClass c = FindHashClass(aAlgorithm);
  if (!c) {
    IPtr<iProvider> p = State().Provider;
    if (p && p->LoadHashClass(aAlgorithm)) c = FindHashClass(aAlgorithm);
  }
  if (!c) throw eClassRegistration(Format("Unable to find required hash class: %s", GetEnumName(aAlgorithm)));
  return c;
}

std::vector<tHashClass> HashClasses() { return Snapshot(State().HashClassList); }

// ---------------------------------------------------------------------------------------
// Hash identifiers

namespace {

struct tHashOID {
  tHashAlgorithm Algorithm;
  const char* OID;
};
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
  for (tCipherClass c : CipherClasses()) {
    if (c->Mode != cmCBC) continue;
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
    aList.AddObject(W(aId), reinterpret_cast<void*>(static_cast<intptr_t>(aSize)));
  });
}

void GetSMIMECapabilities(tAnsiStringTree& aTree) {
  ForEachCBCIdentifier([&](tCipherClass c, int32_t aSize, const ObjectIdentifier& aId) {
    int32_t index;
    if (!aTree.Find(aId, index)) index = aTree.Add(aId, ToUtf8(c->AlgorithmName ? c->AlgorithmName : u""));
    aTree.GetChildren(index)->Add(IntToStr(aSize), "");
  });
}

// ---------------------------------------------------------------------------------------
// Provider, pending initializations

bool InstanceHasProvider() {
  auto& s = State();
  if (!s.ProviderResourceKnown) {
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
  if (aInit) s.InitList->push_back(IPtr<IInterface>(aInit.get()));
  RunPendingInitializations();
  // Listed for finalization only after the first pass: an object that could initialize
  // at once has already left the pending list.
  if (IPtr<iFinalization> fini = Supports<iFinalization>(aInit)) {
    if (!s.FiniList) s.FiniList = std::make_unique<tIntfList>();
    s.FiniList->push_back(IPtr<IInterface>(fini.get()));
  }
  return aInit;
}

void UnregisterInitialization(const UnicodeString& aIdentifier) {
  RunPendingFinalizations();
  auto& s = State();
  auto sweep = [&](std::unique_ptr<tIntfList>& aList) {
    if (!aList) return;
    for (size_t i = aList->size(); i-- > 0;) {
      if (i >= aList->size()) continue;
      IPtr<iInitialization> init = Supports<iInitialization>((*aList)[i]);
      if (!init) continue;
      bool match = false;
      try {
        match = init->GetIdentifier() == aIdentifier;
      } catch (...) {
      }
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
      aHolder = {};
    } catch (const Exception& e) {
      ShowErrorBox(aCaption, e.Message());
    }
  };
  release("Exception destroying gInitList", s.InitList);
  release("Exception destroying gFiniList", s.FiniList);
  release("Exception destroying gProvider", s.Provider);
  s.CipherClassList.reset();
  s.PaddingClassList.reset();
  s.CipherClassTable.fill(nullptr);
  s.PaddingClassTable.fill(nullptr);
  s.HashClassList.reset();
  s.HashClassTable.fill(nullptr);
}

}  // namespace vq
