/*
 * Keeps the registry of mapped classes, the metadata and cloning behaviour of mapped objects, and
 * the list of named interfaces. Class records link to their parents, and name lookup, inheritance
 * tests and cloning walk that chain. The registry comes into being with the first registration and
 * gets its sorted index at the first lookup; from then on list and index must change together.
 * Objects carry a live mark and count themselves in a shared counter, which the module's shut-down
 * checks after freeing the registry. Counted objects start with one guard reference that
 * AfterConstruction drops, so construction must run through to that step before normal reference
 * counting applies.
 */
#include "vqMemoryMapFiler.h"

#include <algorithm>

#include "commatext.h"
#include "vqDERUtils.h"
#include "vqSortedSearch.h"

namespace vq {

namespace {

// The constructor stores this mark and the destructor overwrites it; InvalidInstance compares
// against it.
constexpr uint32_t kMagic = 'H' | 'E' << 8 | 'L' << 16 | uint32_t('O') << 24;  // "HELO" in memory order

// Filled at start-up and emptied at shut-down; the module's shut-down frees it.
struct tRegistry {
  // Registration order. Until the index exists this is the sole record of what is registered.
  std::vector<tMappedObjectClass> fList;
  bool fHasIndex = false;
  std::vector<std::pair<UnicodeString, tMappedObjectClass>> fIndex;  // sorted, duplicates ignored
};
// Hands out the pointer itself by reference, so registration can create the registry and shut-down
// can delete and reset it.
tRegistry*& Registry() {
  static tRegistry* r = nullptr;
  return r;
}
int32_t gMappedInstanceCount = 0;

// True on an exact match. On a miss aPos is where the name belongs: with "A" and "C" indexed, "B"
// gives 1 and "D" gives 2, so callers can insert there and keep the order.
bool IndexFind(const tRegistry& r, const UnicodeString& aName, size_t& aPos) {
  auto it = std::lower_bound(r.fIndex.begin(), r.fIndex.end(), aName,
                             [](const auto& e, const UnicodeString& n) { return e.first < n; });
  aPos = static_cast<size_t>(it - r.fIndex.begin());
  return it != r.fIndex.end() && it->first == aName;
}

void IndexAdd(tRegistry& r, const UnicodeString& aName, tMappedObjectClass aClass) {
  size_t pos;
  if (!IndexFind(r, aName, pos)) r.fIndex.insert(r.fIndex.begin() + static_cast<ptrdiff_t>(pos), {aName, aClass});
}

[[noreturn]] void ListError(int32_t aIndex) { throw EListError(Format("List index out of bounds (%d)", aIndex)); }

}  // namespace

// ---------------------------------------------------------------------------------------
// Class records

bool InheritsFrom(tMappedObjectClass aClass, tMappedObjectClass aBase) noexcept {
  // A class counts as its own base. A null aClass or a null aBase gives false.
  for (; aClass; aClass = aClass->Parent)
    if (aClass == aBase) return true;
  return false;
}

// The nearest class in the chain with its own function decides. A descendant that sets none
// therefore shares its ancestor's key and collides with it in the registry; the plain ClassName
// serves when the whole chain has no function.
UnicodeString ClassRegisterName(tMappedObjectClass aClass) {
  for (tMappedObjectClass c = aClass; c; c = c->Parent)
    if (c->RegisterClassName) return c->RegisterClassName();
  return W(aClass->ClassName);
}

UnicodeString ClassRegisterAltName(tMappedObjectClass aClass) {
  for (tMappedObjectClass c = aClass; c; c = c->Parent)
    if (c->RegisterAltClassName) return c->RegisterAltClassName();
  return W(aClass->ClassName);
}

const tMappedObjectClassRec tMappedObject::ClassRec = {
    .ClassName = "tMappedObject", .Parent = nullptr, .Create = [] { return New<tMappedObject>(); }};
// The lambda needs its explicit return type: New yields the derived pointer, and a lambda
// returning that would not convert to the Create function pointer.
const tMappedObjectClassRec tObjectMapping::ClassRec = {
    .ClassName = "tObjectMapping", .Parent = &tMappedObject::ClassRec,
    .Create = []() -> tMappedObject* { return New<tObjectMapping>(); }};
const tMappedObjectClassRec tNamedInterfaceList::ClassRec = {
    .ClassName = "tNamedInterfaceList", .Parent = &tObjectMapping::ClassRec,
    .Create = []() -> tMappedObject* { return New<tNamedInterfaceList>(); }};

// ---------------------------------------------------------------------------------------
// Registry

void RegisterAsMappedClass(tMappedObjectClass aClass, bool aReplace) {
  tRegistry*& reg = Registry();
  if (!reg) {
    // The pointer is set before the two nested calls, so they find a registry and do not enter
    // this block again.
    reg = new tRegistry;
    RegisterAsMappedClass(&tObjectMapping::ClassRec, false);
    RegisterAsMappedClass(&tNamedInterfaceList::ClassRec, false);
  }
  tRegistry& r = *reg;
  const UnicodeString name = ClassRegisterName(aClass);
  if (r.fHasIndex) {
    size_t pos;
    if (!IndexFind(r, name, pos)) {
      r.fList.push_back(aClass);
      r.fIndex.insert(r.fIndex.begin() + static_cast<ptrdiff_t>(pos), {name, aClass});
      return;
    }
    if (!aReplace) throw eMappedObjectError("A class with the same name is already registered");
    // No return here: the loop below must still replace the class in fList, or list and index
    // would disagree.
    r.fIndex[pos].second = aClass;
  }
  for (auto& c : r.fList)
    if (ClassRegisterName(c) == name) {
      if (!aReplace) throw eMappedObjectError("A class with the same name is already registered");
      // The new class takes over the old one's position, so the registration order stays as it
      // was.
      c = aClass;
      return;
    }
  r.fList.push_back(aClass);
}

void UnregisterMappedClass(tMappedObjectClass aClass) noexcept {
  tRegistry* r = Registry();
  if (!r) return;
  // Both containers are cleared of the class, so neither a lookup nor a later index build can
  // return it.
  std::erase(r->fList, aClass);
  std::erase_if(r->fIndex, [aClass](const auto& e) { return e.second == aClass; });
}

tMappedObjectClass FindMappedClass(const UnicodeString& aName) {
  tRegistry* r = Registry();
  if (!r) return nullptr;
  // The index is built once, at the first lookup, which makes that lookup a write to the registry.
  // Later registrations keep it up to date.
  if (!r->fHasIndex) {
    for (tMappedObjectClass c : r->fList) IndexAdd(*r, ClassRegisterName(c), c);  // earlier classes win
    r->fHasIndex = true;
  }
  size_t pos;
  return IndexFind(*r, aName, pos) ? r->fIndex[pos].second : nullptr;
}

// The atomic read matches the interlocked updates made by the constructor and destructor.
int32_t InstanceCount() noexcept { return std::atomic_ref<int32_t>(gMappedInstanceCount).load(); }

void vqMemoryMapFiler_Initialize() {}

void vqMemoryMapFiler_Finalize() {
  delete Registry();
  // Resetting the pointer before the leak check leaves no dangling registry when the check throws;
  // a later lookup simply finds nothing.
  Registry() = nullptr;
  // A leak report: the start-up table prints it as one line and shut-down goes on.
  if (int32_t n = InstanceCount(); n > 0) throw eMemoryMapFilerError(Format("Instance count %d", n));
}

// ---------------------------------------------------------------------------------------
// tMappedObject

tMappedObject::tMappedObject() : fMagic(kMagic) { InterlockedIncrement(gMappedInstanceCount); }

tMappedObject::~tMappedObject() {
  // The field is volatile, so this last store is not dropped as dead and the mark really
  // disappears.
  fMagic = 0;
  InterlockedDecrement(gMappedInstanceCount);
}

void tMappedObject::AfterConstruction() {
  TObject::AfterConstruction();
  // Called here and not in the constructor, where a virtual call would not reach a descendant's
  // override.
  InitializeMetaData();
}

bool tMappedObject::InvalidInstance() const noexcept { return fMagic != kMagic; }

tMappedObject* tMappedObject::CloneAsItem(tMappedObject*) { return Clone(); }

// The type name comes first, then the interface type name, then the class's registered name, which
// never gets a module prefix. Module "M" with only the interface type name "iFoo" gives "M.iFoo".
UnicodeString tMappedObject::GetQualifiedTypeName() const {
  const UnicodeString& name = !fTypeName.empty() ? fTypeName : fIntfTypeName;
  if (name.empty()) return ClassRegisterName(ClassType());
  return fModuleName.empty() ? name : fModuleName + u"." + name;
}

UnicodeString tMappedObject::GetQualifiedIntfTypeName() const {
  const UnicodeString& name = !fIntfTypeName.empty() ? fIntfTypeName : fIdentifier;
  if (name.empty()) return ClassRegisterName(ClassType());
  return fModuleName.empty() ? name : fModuleName + u"." + name;
}

// Every interface the object's class implements, by the platform's query.
HRESULT tMappedObject::QueryInterface(const TGUID& aIID, void** aObj) noexcept {
  return QueryInterfaceByID(static_cast<IInterface*>(this), aIID, aObj);
}

// Copies the naming fields and both flags, nothing else. A null source or the object itself
// changes nothing. The live mark, the reference count and a list's entries stay with their own
// object.
void tMappedObject::Assign(const tMappedObject* aSource, const tAddMustResolveEvent&) {
  if (!aSource || aSource == this) return;
  fExportAsMetaData = aSource->fExportAsMetaData;
  fModuleName = aSource->fModuleName;
  fTypeName = aSource->fTypeName;
  fIdentifier = aSource->fIdentifier;
  fReading = aSource->fReading;
  fIntfTypeName = aSource->fIntfTypeName;
}

// Also drops the identifier and the export flag; the type names remain, so the qualified names
// lose their prefix.
void tMappedObject::ClearModuleName() {
  fExportAsMetaData = false;
  fModuleName.clear();
  fIdentifier.clear();
}

// ClassType is virtual, so a descendant must override it with its own record; otherwise its clones
// are instances of the ancestor.
tMappedObject* tMappedObject::CreateInitializeAnother() const { return ClassType()->Create(); }

tMappedObject* tMappedObject::Clone() {
  tMappedObject* r = CreateInitializeAnother();
  try {
    bool inCode = false;
    // The flag on any ancestor is enough to have the metadata filled by code instead of copied.
    for (tMappedObjectClass c = ClassType(); c; c = c->Parent)
      if (c->MetaDataInCode) inCode = true;
    if (inCode) r->InitializeMetaData();
    else r->Assign(this, nullptr);
  } catch (...) {
    // A counted clone without references yet is freed by one reference cycle.
    if (r->_AddRef() < 0) delete r;
    else r->_Release();
    // An uncounted object answers _AddRef with -1 and is deleted directly; a counted one goes from
    // 0 to 1 and back to 0, which deletes it.
    throw;
  }
  return r;
}

bool tMappedObject::ObjSupports(const TGUID& aIID, void** aObj) noexcept { return QueryInterface(aIID, aObj) == S_OK; }

// ---------------------------------------------------------------------------------------
// tObjectMapping

void tObjectMapping::AfterConstruction() {
  tMappedObject::AfterConstruction();
  // Drops the guard of 1 that kept temporary references during initialisation from freeing the
  // object. It is a bare decrement because _Release would delete the object on reaching 0; the
  // first outside reference then brings the count to 1.
  InterlockedDecrement(fRefCount);
}

int32_t tObjectMapping::_AddRef() noexcept { return InterlockedIncrement(fRefCount); }

int32_t tObjectMapping::_Release() noexcept {
  int32_t n = InterlockedDecrement(fRefCount);
  if (n == 0) delete this;
  // Returns the local copy, since the object may already be gone.
  return n;
}

// ---------------------------------------------------------------------------------------
// tNamedInterfaceList

void tNamedInterfaceList::AfterConstruction() {
  tObjectMapping::AfterConstruction();
  // Taken after the base has dropped its guard, so an owned list stands at 1 and survives the
  // release of outside references.
  if (fOwned) _AddRef();
}

void tNamedInterfaceList::FreeOwned() {
  if (fOwned) {
    // Cleared first because _Release may destroy the list; a second call then does nothing while
    // others still hold it.
    fOwned = false;
    _Release();
  }
}

void tNamedInterfaceList::Check(int32_t aIndex) const {
  // Must run before the callers' cast to size_t, which would turn a negative index into a huge
  // one.
  if (aIndex < 0 || aIndex >= GetCount()) ListError(aIndex);
}

UnicodeString tNamedInterfaceList::Get(int32_t aIndex) const {
  Check(aIndex);
  return fItems[static_cast<size_t>(aIndex)].Name;
}

IPtr<iBaseInterface> tNamedInterfaceList::GetObjects(int32_t aIndex) const {
  Check(aIndex);
  return fItems[static_cast<size_t>(aIndex)].Intf;
}

void tNamedInterfaceList::SetObjects(int32_t aIndex, const IPtr<iBaseInterface>& aValue) {
  Check(aIndex);
  fItems[static_cast<size_t>(aIndex)].Intf = aValue;
}

UnicodeString tNamedInterfaceList::GetCommaText() const {
  std::vector<UnicodeString> names;
  for (const auto& i : fItems) names.push_back(i.Name);
  return commatext::Join(names);
}

// Replaces all entries, and the new ones have null interfaces, so a round trip through
// GetCommaText keeps only the names. On a sorted list AddObject's ordering and duplicate rules
// apply to each name.
void tNamedInterfaceList::SetCommaText(const UnicodeString& aValue) {
  Clear();
  for (const auto& name : commatext::Split(aValue)) AddObject(name, nullptr);
}

int tNamedInterfaceList::CompareItems(const UnicodeString& aName1, iBaseInterface* aObj1, const UnicodeString& aName2,
                                      iBaseInterface* aObj2, bool aTieBreak) const {
  int c = aName1.compare(aName2);
  // The handler is asked only about equal names with different objects. Without a handler such
  // entries compare as equal.
  if (c != 0 || !aTieBreak || !fOnCompareEqual || aObj1 == aObj2) return c;
  int32_t res = 0;
  fOnCompareEqual(const_cast<tNamedInterfaceList*>(this), aName1, aObj1, aObj2, res);
  return res;
}

// Relies on the entries already being in CompareItems order. The callback compares the stored item
// with the sought one, so a negative result means the item comes earlier.
bool tNamedInterfaceList::Search(const UnicodeString& aStr, iBaseInterface* aObject, bool aTieBreak,
                                 int32_t& aIndex) const {
  return SortedFind(
      GetCount(), fDuplicates,
      [&](int32_t i) {
        const auto& it = fItems[static_cast<size_t>(i)];
        return CompareItems(it.Name, it.Intf.get(), aStr, aObject, aTieBreak);
      },
      aIndex);
}

bool tNamedInterfaceList::Find(const UnicodeString& aStr, int32_t& aIndex) const {
  return Search(aStr, nullptr, false, aIndex);
}

bool tNamedInterfaceList::Find(const UnicodeString& aStr, iBaseInterface* aObject, int32_t& aIndex) const {
  return Search(aStr, aObject, true, aIndex);
}

int32_t tNamedInterfaceList::IndexOf(const UnicodeString& aStr) const {
  if (fSorted) {
    int32_t i;
    return Find(aStr, i) ? i : -1;
  }
  // An unsorted list is scanned from the front, so the first of several equal names wins.
  for (size_t i = 0; i < fItems.size(); ++i)
    if (fItems[i].Name == aStr) return static_cast<int32_t>(i);
  return -1;
}

// Unsorted lists append without a duplicate check. In a sorted list a duplicate is an entry that
// compares equal, tie-breaker included: dupIgnore returns the existing index and does not store
// aObject, dupError throws, and any other setting inserts at the position found.
int32_t tNamedInterfaceList::AddObject(const UnicodeString& aStr, const IPtr<iBaseInterface>& aObject) {
  if (!fSorted) {
    fItems.push_back({aStr, aObject});
    return GetCount() - 1;
  }
  int32_t i;
  if (Find(aStr, aObject.get(), i)) {
    if (fDuplicates == dupIgnore) return i;
    if (fDuplicates == dupError) throw eMappedObjectError("Named interface list does not allow duplicates");
  }
  return InsertObject(i, aStr, aObject);
}

void tNamedInterfaceList::Exchange(int32_t aIndex1, int32_t aIndex2) {
  Check(aIndex1);
  // Both indexes are checked before the swap, so a bad one leaves the list unchanged.
  Check(aIndex2);
  std::swap(fItems[static_cast<size_t>(aIndex1)], fItems[static_cast<size_t>(aIndex2)]);
}

int32_t tNamedInterfaceList::InsertObject(int32_t aIndex, const UnicodeString& aStr, const IPtr<iBaseInterface>& aObject) {
  // An index equal to the count is valid and appends. The position is taken as given even in a
  // sorted list, so the caller must keep the order.
  if (aIndex < 0 || aIndex > GetCount()) throw eMappedObjectError("Internal error");
  fItems.insert(fItems.begin() + aIndex, {aStr, aObject});
  return aIndex;
}

void tNamedInterfaceList::Clear() { fItems.clear(); }

void tNamedInterfaceList::Delete(int32_t aIndex) {
  Check(aIndex);
  fItems.erase(fItems.begin() + aIndex);
}

void tNamedInterfaceList::Sort() {
  // Call this before SetSorted(true): that setter only sets the flag, and once it is set this
  // method returns at once.
  if (fSorted || GetCount() < 2) return;
  QuickSortBy(
      0, GetCount() - 1,
      [&](int32_t a, int32_t b) {
        const auto &x = fItems[static_cast<size_t>(a)], &y = fItems[static_cast<size_t>(b)];
        // Uses the tie-breaker as AddObject's search does, so both agree on the order of equal
        // names.
        return CompareItems(x.Name, x.Intf.get(), y.Name, y.Intf.get(), true);
      },
      [&](int32_t a, int32_t b) { std::swap(fItems[static_cast<size_t>(a)], fItems[static_cast<size_t>(b)]); });
}

}  // namespace vq
