/*
 * Keeps lists of strings, octet strings and keyed interfaces that can be held in sorted order, and
 * overwrites UnicodeString storage on release unless the list's fNoClear is set. tSecureStrings
 * and tOctetStrings check indexes, the sorted state and duplicates, raise OnChanging and OnChange
 * around a change, and hand the storage work to tSecureItems, which owns an array of pointers to
 * heap items. tKeyedInterfaces holds key and interface pairs by value; the interface lists pass
 * themselves to it as the sender of its tie-break event. Sorted lists get their insertion index
 * from SortedFind, so items must be in order before fSorted is set.
 */
#include <algorithm>
#include <new>

#include "commatext.h"
#include "vqDERUtils.h"
#include "vqMemoryMapFiler.h"
#include "vqSecStr.h"
#include "vqSortedSearch.h"

namespace vq {

namespace {

[[noreturn]] void StringListIndexError(int32_t aIndex) {
  throw EStringListError(Format("List index out of bounds (%d)", aIndex));
}

// These overloads let the tKeyedInterfaces template compare either key type through one name.
int KeyCompare(const OctetString& a, const OctetString& b) noexcept { return CompareOS(a, b); }
int KeyCompare(const UnicodeString& a, const UnicodeString& b) noexcept { return CompareStr(a, b); }

}  // namespace

// ---------------------------------------------------------------------------------------
// The item array

namespace detail {

// The whole storage, not just the text: the spare room may hold an older, longer value.
void WipeItemString(UnicodeString& s, bool aNoClear) noexcept {
  // With aNoClear the text stays as it is in the memory about to be freed.
  if (aNoClear) return;
  // Growing to the present capacity stays inside the existing block, so nothing is reallocated and
  // the wipe below reaches the spare room too.
  s.resize(s.capacity());
  WipeMemory(s.data(), s.size() * sizeof(char16_t));
}

// OctetString's allocator wipes every block it releases.
void WipeItemString(OctetString&, bool) noexcept {}

// The string must be overwritten before the delete, while its storage still belongs to the item.
template <class Str>
void tSecureItems<Str>::FreeItem(tSecureItem<Str>* aItem, bool aNoClear) noexcept {
  WipeItemString(aItem->fString, aNoClear);
  delete aItem;
}

// Sets the exact number of slots. Lowering it below fCount frees items from the end: with 5 items,
// a capacity of 3 drops items 4 and 3. Zero releases the array as well, and a negative value
// raises EListError before anything changes.
template <class Str>
void tSecureItems<Str>::SetCapacity(int32_t aCapacity, bool aNoClear) {
  if (aCapacity < 0) throw EListError(Format("List capacity out of bounds (%d)", aCapacity));
  if (aCapacity == fCapacity) return;
  while (fCount > aCapacity) {
    --fCount;
    FreeItem(fList[fCount], aNoClear);
    fList[fCount] = nullptr;
  }
  tSecureItem<Str>** n = nullptr;
  if (aCapacity > 0) {
    // The trailing parentheses set every slot to null, so slots past fCount hold no stray
    // pointers. Only pointers are copied; the items themselves stay where they are.
    n = new tSecureItem<Str>*[static_cast<size_t>(aCapacity)]();
    std::copy_n(fList, fCount, n);
  }
  if (fList) {
    // fCapacity must still be the old value here, because it gives the size of the array being
    // wiped.
    WipeMemory(fList, sizeof(*fList) * static_cast<size_t>(fCapacity));
    delete[] fList;
  }
  fList = n;
  fCapacity = aCapacity;
}

template <class Str>
void tSecureItems<Str>::Grow() {
  // Small lists grow by 4, those above 8 slots by 16, and those above 64 by a quarter. From empty
  // the capacity runs 4, 8, 12, 28, 44, 60, 76, and then 95 (76 + 19).
  int32_t delta = fCapacity > 64 ? fCapacity / 4 : fCapacity > 8 ? 16 : 4;
  SetCapacity(fCapacity + delta, false);
}

// Takes its own copy of the string but stores aObject as a bare pointer. aIndex must lie in 0 to
// fCount and is not checked here; the list classes do that or pass an index from Find.
template <class Str>
void tSecureItems<Str>::Insert(int32_t aIndex, const Str& aString, void* aObject) {
  // Built before the array changes, so a failure changes nothing.
  auto* item = new tSecureItem<Str>{aString, aObject};
  if (fCount == fCapacity) {
    try {
      Grow();
    } catch (...) {
      // The item is not in the array yet, so nothing else would free it. It is wiped here whatever
      // the list's fNoClear says.
      FreeItem(item, false);
      throw;
    }
  }
  // The items from aIndex on move up one slot, last one first, because source and target overlap.
  // With 3 items and aIndex 1, item 2 goes to slot 3 and then item 1 to slot 2.
  std::copy_backward(fList + aIndex, fList + fCount, fList + fCount + 1);
  fList[aIndex] = item;
  ++fCount;
}

// Closes the gap by moving the later pointers down and nulls the slot left over at the end. The
// capacity stays the same, and aIndex must already have been checked.
template <class Str>
void tSecureItems<Str>::Delete(int32_t aIndex, bool aNoClear) {
  FreeItem(fList[aIndex], aNoClear);
  std::copy(fList + aIndex + 1, fList + fCount, fList + aIndex);
  --fCount;
  fList[fCount] = nullptr;
}

template <class Str>
void tSecureItems<Str>::Put(int32_t aIndex, const Str& aString, bool aNoClear) {
  // The replacement is built before the old item goes: aString may refer to the old item's own
  // text, and a failed allocation then leaves the list as it was. The object pointer carries over.
  auto* item = new tSecureItem<Str>{aString, fList[aIndex]->fObject};
  FreeItem(fList[aIndex], aNoClear);
  fList[aIndex] = item;
}

// Gives up the pointer array along with the items, so the capacity returns to 0 and the next
// Insert starts growing afresh.
template <class Str>
void tSecureItems<Str>::Clear(bool aNoClear) noexcept {
  for (int32_t i = 0; i < fCount; ++i) FreeItem(fList[i], aNoClear);
  fCount = 0;
  if (fList) {
    WipeMemory(fList, sizeof(*fList) * static_cast<size_t>(fCapacity));
    delete[] fList;
  }
  fList = nullptr;
  fCapacity = 0;
}

// The member bodies live in this source file, so a further string type needs its own instantiation
// here to link.
template class tSecureItems<UnicodeString>;
template class tSecureItems<OctetString>;

}  // namespace detail

// ---------------------------------------------------------------------------------------
// tSecureStrings

tSecureStrings::~tSecureStrings() {
  // Dropping the handlers first means no event can reach an owner while the list is going away;
  // fItems.Clear raises none itself.
  OnChange = nullptr;
  OnChanging = nullptr;
  fItems.Clear(fNoClear);
}

void tSecureStrings::Check(int32_t aIndex) const {
  if (aIndex < 0 || aIndex >= fItems.Count()) StringListIndexError(aIndex);
}

// Silent inside an update block, where SetUpdateState raises one event at the start and one at the
// end instead.
void tSecureStrings::Changing() {
  if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

void tSecureStrings::Changed() {
  if (UpdateCount() == 0 && OnChange) OnChange(this);
}

// Calls the handlers directly rather than through Changing and Changed, which hold back while the
// update count is not 0.
void tSecureStrings::SetUpdateState(bool aUpdating) {
  if (aUpdating) {
    if (OnChanging) OnChanging(this);
  } else if (OnChange) {
    OnChange(this);
  }
}

// The one ordering shared by Find and Sort. Both must use it, or a search would not match the
// order the sort produced.
int tSecureStrings::Compare(const UnicodeString& a, const UnicodeString& b) const noexcept {
  return fBinarySort ? CompareStr(a, b) : CompareText(a, b);
}

UnicodeString tSecureStrings::Get(int32_t aIndex) const {
  Check(aIndex);
  return fItems[aIndex].fString;
}

void* tSecureStrings::GetObject(int32_t aIndex) const {
  Check(aIndex);
  return fItems[aIndex].fObject;
}

void tSecureStrings::Put(int32_t aIndex, const UnicodeString& aText) {
  // A new text could break the order that Find depends on. PutObject has no such test, because
  // objects play no part in the order.
  if (fSorted) throw EStringListError("Operation not allowed on sorted list");
  Check(aIndex);
  Changing();
  fItems.Put(aIndex, aText, fNoClear);
  Changed();
}

void tSecureStrings::PutObject(int32_t aIndex, void* aObject) {
  Check(aIndex);
  Changing();
  fItems[aIndex].fObject = aObject;
  Changed();
}

void tSecureStrings::SetCapacity(int32_t aCapacity) { fItems.SetCapacity(aCapacity, fNoClear); }

// Common path of Add and Insert. It checks neither index nor order, so the caller must have
// settled both.
void tSecureStrings::InsertItem(int32_t aIndex, const UnicodeString& aText, void* aObject) {
  Changing();
  fItems.Insert(aIndex, aText, aObject);
  Changed();
}

// Returns the index of the new or the already present item. An unsorted list appends without
// looking for duplicates. A sorted one takes the position from Find: adding "b" to "a", "c"
// inserts at 1. When the text is present, dupIgnore returns its index unchanged, dupError raises,
// and otherwise another copy goes in at the index found.
int32_t tSecureStrings::Add(const UnicodeString& aText) {
  int32_t i = fItems.Count();
  if (fSorted && Find(aText, i)) {
    if (fDuplicates == dupIgnore) return i;
    if (fDuplicates == dupError) throw EStringListError("Duplicates not allowed");
  }
  InsertItem(i, aText, nullptr);
  return i;
}

void tSecureStrings::Insert(int32_t aIndex, const UnicodeString& aText) {
  if (fSorted) throw EStringListError("Operation not allowed on sorted list");
  // An index equal to the count is allowed and appends.
  if (aIndex < 0 || aIndex > fItems.Count()) StringListIndexError(aIndex);
  InsertItem(aIndex, aText, nullptr);
}

void tSecureStrings::Delete(int32_t aIndex) {
  Check(aIndex);
  Changing();
  fItems.Delete(aIndex, fNoClear);
  Changed();
}

void tSecureStrings::Clear() {
  // Returns without events when there is neither an item nor a reserved slot. A list with capacity
  // but no items still goes through the release and notifies.
  if (fItems.Count() == 0 && fItems.Capacity() == 0) return;
  Changing();
  fItems.Clear(fNoClear);
  Changed();
}

void tSecureStrings::Exchange(int32_t aIndex1, int32_t aIndex2) {
  Check(aIndex1);
  Check(aIndex2);
  Changing();
  fItems.Exchange(aIndex1, aIndex2);
  Changed();
}

bool tSecureStrings::Find(const UnicodeString& aText, int32_t& aIndex) const {
  return SortedFind(fItems.Count(), fDuplicates, [&](int32_t i) { return Compare(fItems[i].fString, aText); }, aIndex);
}

// A sorted list searches with Compare, so fBinarySort decides how texts match; an unsorted one
// leaves the search to TStrings.
int32_t tSecureStrings::IndexOf(const UnicodeString& aText) const {
  if (!fSorted) return TStrings::IndexOf(aText);
  int32_t i;
  return Find(aText, i) ? i : -1;
}

// aCompare receives indexes, not texts, and must read the items afresh on each call because they
// move during the sort. Sorted lists and lists of fewer than two items return without events.
void tSecureStrings::CustomSort(const std::function<int(tSecureStrings&, int32_t, int32_t)>& aCompare) {
  if (fSorted || fItems.Count() < 2) return;
  Changing();
  // Swaps go straight to fItems, so the whole sort raises one OnChanging and one OnChange rather
  // than a pair per swap.
  QuickSortBy(0, fItems.Count() - 1, [&](int32_t a, int32_t b) { return aCompare(*this, a, b); },
              [&](int32_t a, int32_t b) { fItems.Exchange(a, b); });
  Changed();
}

void tSecureStrings::Sort() {
  CustomSort([](tSecureStrings& l, int32_t a, int32_t b) { return l.Compare(l.fItems[a].fString, l.fItems[b].fString); });
}

void tSecureStrings::SetSorted(bool aValue) {
  if (aValue == fSorted) return;
  // Must run before fSorted is set, since CustomSort does nothing on a sorted list. Duplicates
  // already present stay, whatever fDuplicates says, and switching sorting off leaves the order as
  // it is.
  if (aValue) Sort();
  fSorted = aValue;
}

// ---------------------------------------------------------------------------------------
// tOctetStrings

tOctetStrings::~tOctetStrings() {
  OnChange = nullptr;
  OnChanging = nullptr;
  fItems.Clear(fNoClear);
}

void tOctetStrings::Check(int32_t aIndex) const {
  if (aIndex < 0 || aIndex >= fItems.Count()) StringListIndexError(aIndex);
}

void tOctetStrings::Changing() {
  if (fUpdateCount == 0 && OnChanging) OnChanging(this);
}

void tOctetStrings::Changed() {
  if (fUpdateCount == 0 && OnChange) OnChange(this);
}

void tOctetStrings::SetUpdateState(bool aUpdating) {
  if (aUpdating) {
    if (OnChanging) OnChanging(this);
  } else if (OnChange) {
    OnChange(this);
  }
}

void tOctetStrings::BeginUpdate() {
  // Only the outermost call raises OnChanging; nested calls just raise the count.
  if (fUpdateCount++ == 0) SetUpdateState(true);
}

void tOctetStrings::EndUpdate() {
  // The test for a positive count makes an unmatched call do nothing instead of driving the count
  // below 0.
  if (fUpdateCount > 0 && --fUpdateCount == 0) SetUpdateState(false);
}

OctetString tOctetStrings::Get(int32_t aIndex) const {
  Check(aIndex);
  return fItems[aIndex].fString;
}

void* tOctetStrings::GetObject(int32_t aIndex) const {
  Check(aIndex);
  return fItems[aIndex].fObject;
}

void tOctetStrings::Put(int32_t aIndex, const OctetString& aValue) {
  if (fSorted) throw EStringListError("Operation not allowed on sorted list");
  Check(aIndex);
  Changing();
  fItems.Put(aIndex, aValue, fNoClear);
  Changed();
}

void tOctetStrings::PutObject(int32_t aIndex, void* aObject) {
  Check(aIndex);
  Changing();
  fItems[aIndex].fObject = aObject;
  Changed();
}

void tOctetStrings::SetCapacity(int32_t aCapacity) { fItems.SetCapacity(aCapacity, fNoClear); }

// Follows the rules of tSecureStrings::Add with an object attached. When dupIgnore finds the value
// present, the existing entry keeps its own object and aObject is not stored.
int32_t tOctetStrings::AddObject(const OctetString& aValue, void* aObject) {
  int32_t i = fItems.Count();
  if (fSorted && Find(aValue, i)) {
    if (fDuplicates == dupIgnore) return i;
    if (fDuplicates == dupError) throw EStringListError("Duplicates not allowed");
  }
  Changing();
  fItems.Insert(i, aValue, aObject);
  Changed();
  return i;
}

int32_t tOctetStrings::Add(const OctetString& aValue) { return AddObject(aValue, nullptr); }

void tOctetStrings::Insert(int32_t aIndex, const OctetString& aValue) {
  if (fSorted) throw EStringListError("Operation not allowed on sorted list");
  if (aIndex < 0 || aIndex > fItems.Count()) StringListIndexError(aIndex);
  Changing();
  fItems.Insert(aIndex, aValue, nullptr);
  Changed();
}

void tOctetStrings::Delete(int32_t aIndex) {
  Check(aIndex);
  Changing();
  fItems.Delete(aIndex, fNoClear);
  Changed();
}

void tOctetStrings::Clear() {
  if (fItems.Count() == 0 && fItems.Capacity() == 0) return;
  Changing();
  fItems.Clear(fNoClear);
  Changed();
}

void tOctetStrings::Exchange(int32_t aIndex1, int32_t aIndex2) {
  Check(aIndex1);
  Check(aIndex2);
  Changing();
  fItems.Exchange(aIndex1, aIndex2);
  Changed();
}

bool tOctetStrings::Find(const OctetString& aValue, int32_t& aIndex) const {
  return SortedFind(fItems.Count(), fDuplicates, [&](int32_t i) { return CompareOS(fItems[i].fString, aValue); }, aIndex);
}

// Both branches compare with CompareOS, so sorting changes how the value is searched for but not
// what counts as a match. With duplicates, the unsorted scan returns the lowest index.
int32_t tOctetStrings::IndexOf(const OctetString& aValue) const {
  if (fSorted) {
    int32_t i;
    return Find(aValue, i) ? i : -1;
  }
  for (int32_t i = 0; i < fItems.Count(); ++i)
    if (CompareOS(fItems[i].fString, aValue) == 0) return i;
  return -1;
}

void tOctetStrings::CustomSort(const std::function<int(tOctetStrings&, int32_t, int32_t)>& aCompare) {
  if (fSorted || fItems.Count() < 2) return;
  Changing();
  QuickSortBy(0, fItems.Count() - 1, [&](int32_t a, int32_t b) { return aCompare(*this, a, b); },
              [&](int32_t a, int32_t b) { fItems.Exchange(a, b); });
  Changed();
}

void tOctetStrings::Sort() {
  CustomSort([](tOctetStrings& l, int32_t a, int32_t b) { return CompareOS(l.fItems[a].fString, l.fItems[b].fString); });
}

void tOctetStrings::SetSorted(bool aValue) {
  if (aValue == fSorted) return;
  if (aValue) Sort();
  fSorted = aValue;
}

// Ends each item with CR LF, the last one included, so "a", "b" gives 6 bytes and an empty list
// gives an empty string.
OctetString tOctetStrings::GetText() const {
  OctetString r;
  for (int32_t i = 0; i < fItems.Count(); ++i) {
    r += fItems[i].fString;
    r.append("\r\n", 2);
  }
  return r;
}

// Replaces the content with the lines of aText, up to the first zero byte. Lines go through Add,
// so a sorted list orders them and applies its duplicate rule. An item that itself contains CR, LF
// or a zero byte does not come back whole from GetText.
void tOctetStrings::SetTextStr(const OctetString& aText) {
  BeginUpdate();
  try {
    Clear();
    size_t i = 0, n = aText.size();
    while (i < n && aText[i] != 0) {
      size_t j = i;
      while (j < n && aText[j] != '\r' && aText[j] != '\n' && aText[j] != 0) ++j;
      Add(OctetString(aText.data() + i, j - i));
      // CR LF, a lone CR and a lone LF each end one line. "a\r\n\r\nb" gives "a", "" and "b",
      // while a break at the very end adds no empty item.
      if (j < n && aText[j] == '\r') ++j;
      if (j < n && aText[j] == '\n') ++j;
      i = j;
    }
  } catch (...) {
    // Without this the update count would stay raised and later changes would go unannounced. The
    // old content is not restored; lines added before the failure remain.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// ---------------------------------------------------------------------------------------
// tAnsiStringList

int32_t tAnsiStringList::Add(const AnsiString& aText) { return tOctetStrings::Add(ASCIIToOS(aText)); }

AnsiString tAnsiStringList::GetAS(int32_t aIndex) const { return OSToASCIIA(Get(aIndex)); }

void tAnsiStringList::PutAS(int32_t aIndex, const AnsiString& aText) { Put(aIndex, ASCIIToOS(aText)); }

AnsiString tAnsiStringList::GetCommaText() const {
  std::vector<AnsiString> items;
  for (int32_t i = 0; i < Count(); ++i) items.push_back(GetAS(i));
  return commatext::Join(items);
}

void tAnsiStringList::SetCommaText(const AnsiString& aText) {
  // Split before the list is cleared, so a failure while parsing leaves the old items in place.
  std::vector<AnsiString> items = commatext::Split(aText);
  BeginUpdate();
  try {
    Clear();
    for (const auto& s : items) Add(s);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void tAnsiStringList::SaveToStream(TStream& aStream) const {
  OctetString t = GetText();
  // A list without items writes nothing, but one holding a single empty item writes its 2 bytes of
  // CR LF.
  if (!t.empty()) aStream.WriteBuffer(t.data(), t.Length());
}

// ---------------------------------------------------------------------------------------
// The interface lists

namespace detail {

template <class Key, class Event>
const typename tKeyedInterfaces<Key, Event>::tItem& tKeyedInterfaces<Key, Event>::At(int32_t aIndex) const {
  if (aIndex < 0 || aIndex >= Count()) throw EListError(Format("List index out of bounds (%d)", aIndex));
  return fItems[static_cast<size_t>(aIndex)];
}

template <class Key, class Event>
typename tKeyedInterfaces<Key, Event>::tItem& tKeyedInterfaces<Key, Event>::At(int32_t aIndex) {
  if (aIndex < 0 || aIndex >= Count()) throw EListError(Format("List index out of bounds (%d)", aIndex));
  return fItems[static_cast<size_t>(aIndex)];
}

// Orders by key and, when asked, settles equal keys through fOnCompareEqual. The event gets the
// listed interface first and the sought one second, so a negative answer means the listed entry
// comes first. Without a handler, for the same interface, or when the handler leaves res at 0, the
// two count as equal.
template <class Key, class Event>
int tKeyedInterfaces<Key, Event>::Compare(TObject* aSender, const tItem& a, const Key& aKey, IInterface* aObject,
                                          bool aTieBreak) const {
  int c = KeyCompare(a.fKey, aKey);
  if (c != 0 || !aTieBreak || !fOnCompareEqual || a.fIntf.get() == aObject) return c;
  int32_t res = 0;
  fOnCompareEqual(aSender, aKey, a.fIntf.get(), aObject, res);
  return res;
}

template <class Key, class Event>
bool tKeyedInterfaces<Key, Event>::Find(TObject* aSender, const Key& aKey, IInterface* aObject, bool aTieBreak,
                                        int32_t& aIndex) const {
  return SortedFind(Count(), fDuplicates,
                    [&](int32_t i) { return Compare(aSender, fItems[static_cast<size_t>(i)], aKey, aObject, aTieBreak); }, aIndex);
}

template <class Key, class Event>
int32_t tKeyedInterfaces<Key, Event>::IndexOf(TObject* aSender, const Key& aKey) const {
  if (fSorted) {
    int32_t i;
    // Looks by key alone, so the tie-break is off and no event is raised.
    return Find(aSender, aKey, nullptr, false, i) ? i : -1;
  }
  for (size_t i = 0; i < fItems.size(); ++i)
    if (KeyCompare(fItems[i].fKey, aKey) == 0) return static_cast<int32_t>(i);
  return -1;
}

// An unsorted list appends without a duplicate check. In a sorted one, the same key is a duplicate
// only if the tie-break also answers 0: with a handler that tells interfaces apart, one key can be
// filed several times even under dupError.
template <class Key, class Event>
int32_t tKeyedInterfaces<Key, Event>::Add(TObject* aSender, const Key& aKey, const IPtr<IInterface>& aObject,
                                          const char* aDuplicateMessage) {
  if (!fSorted) return Insert(Count(), aKey, aObject);
  int32_t i;
  if (Find(aSender, aKey, aObject.get(), true, i)) {
    if (fDuplicates == dupIgnore) return i;
    if (fDuplicates == dupError) throw eMappedObjectError(aDuplicateMessage);
  }
  return Insert(i, aKey, aObject);
}

// Accepts 0 to Count() and does not look at fSorted, so the caller must supply an index that keeps
// a sorted list in order.
template <class Key, class Event>
int32_t tKeyedInterfaces<Key, Event>::Insert(int32_t aIndex, const Key& aKey, const IPtr<IInterface>& aObject) {
  if (aIndex < 0 || aIndex > Count()) throw eMappedObjectError("Internal error");
  fItems.insert(fItems.begin() + aIndex, tItem{aKey, aObject});
  return aIndex;
}

template <class Key, class Event>
void tKeyedInterfaces<Key, Event>::Delete(int32_t aIndex) {
  // Called just for its range check, which raises EListError before erase could be given a bad
  // position.
  At(aIndex);
  fItems.erase(fItems.begin() + aIndex);
}

template <class Key, class Event>
void tKeyedInterfaces<Key, Event>::Exchange(int32_t a, int32_t b) {
  std::swap(At(a), At(b));
}

// Uses the tie-break, so equal keys end up in the same order that Add later searches by. It does
// nothing once fSorted is set, so sorting has to come first.
template <class Key, class Event>
void tKeyedInterfaces<Key, Event>::Sort(TObject* aSender) {
  if (!fSorted && Count() > 1)
    QuickSortBy(
        0, Count() - 1,
        [&](int32_t a, int32_t b) {
          const tItem& y = fItems[static_cast<size_t>(b)];
          return Compare(aSender, fItems[static_cast<size_t>(a)], y.fKey, y.fIntf.get(), true);
        },
        [&](int32_t a, int32_t b) { std::swap(fItems[static_cast<size_t>(a)], fItems[static_cast<size_t>(b)]); });
}

// Each key type is tied to its own event signature; these two pairs are the ones the interface
// lists below rely on.
template class tKeyedInterfaces<OctetString, secstr::tCompareEqualEvent>;
template class tKeyedInterfaces<UnicodeString, secstr::tCompareEqualEvent2>;

}  // namespace detail

bool tIdentifiedInterfaceList::Find(const OctetString& aID, int32_t& aIndex) const {
  // The cast is there because the event takes a non-const sender; the search itself changes
  // nothing in the list.
  return fList.Find(const_cast<tIdentifiedInterfaceList*>(this), aID, nullptr, false, aIndex);
}

bool tIdentifiedInterfaceList::Find(const OctetString& aID, IInterface* aObject, int32_t& aIndex) const {
  // Passing the interface turns the tie-break on, so entries that share the key can be told apart
  // by the handler.
  return fList.Find(const_cast<tIdentifiedInterfaceList*>(this), aID, aObject, true, aIndex);
}

int32_t tIdentifiedInterfaceList::IndexOf(const OctetString& aID) const {
  return fList.IndexOf(const_cast<tIdentifiedInterfaceList*>(this), aID);
}

int32_t tIdentifiedInterfaceList::AddObject(const OctetString& aID, const IPtr<IInterface>& aObject) {
  return fList.Add(this, aID, aObject, "Named interface list does not allow duplicates");
}

// Writes the keys only, so a round trip through SetCommaText loses the interfaces.
UnicodeString tStringInterfaceList::GetCommaText() const {
  std::vector<UnicodeString> names;
  for (const auto& i : fList.fItems) names.push_back(i.fKey);
  return commatext::Join(names);
}

void tStringInterfaceList::SetCommaText(const UnicodeString& aValue) {
  // Parsed before Clear, so a failure in Split keeps the old entries. The new entries carry no
  // interface, and AddObject applies the sorting and duplicate rules to them.
  std::vector<UnicodeString> names = commatext::Split(aValue);
  Clear();
  for (const auto& n : names) AddObject(n, nullptr);
}

bool tStringInterfaceList::Find(const UnicodeString& aString, int32_t& aIndex) const {
  return fList.Find(const_cast<tStringInterfaceList*>(this), aString, nullptr, false, aIndex);
}

bool tStringInterfaceList::Find(const UnicodeString& aString, IInterface* aObject, int32_t& aIndex) const {
  return fList.Find(const_cast<tStringInterfaceList*>(this), aString, aObject, true, aIndex);
}

int32_t tStringInterfaceList::IndexOf(const UnicodeString& aString) const {
  return fList.IndexOf(const_cast<tStringInterfaceList*>(this), aString);
}

int32_t tStringInterfaceList::AddObject(const UnicodeString& aString, const IPtr<IInterface>& aObject) {
  return fList.Add(this, aString, aObject, "String interface list does not allow duplicates");
}

}  // namespace vq
