/*
 * Keeps (identifier, data) pairs in a sorted array of pointers to heap items. Lookups by
 * identifier, Add and PutData share one binary search, which also yields the insertion point, so a
 * new item lands where the order stays intact. Indexes shift with insertions and deletions, so one
 * obtained earlier must be looked up again after such a change.
 */
#include "vqSecStr.h"

#include "vqSortedSearch.h"

#include <algorithm>

namespace vq {

namespace {
// Stand-in for the locale's case-insensitive order: ASCII letters only.
inline int CompareID(const AnsiString& a, const AnsiString& b) noexcept { return CompareText(a, b); }
}  // namespace

tAnsiStringTree::~tAnsiStringTree() { Clear(); }

void tAnsiStringTree::FreeItem(tAnsiStringTreeItem* aItem) noexcept {
  if (!aItem) return;
  // Deleting the child tree runs its Clear, which calls back here for its own items, so a whole
  // branch is freed recursively.
  delete aItem->fChildren;
  delete aItem;
}

void tAnsiStringTree::CheckIndex(int32_t aIndex) const {
  if (aIndex < 0 || aIndex >= fCount) throw EStringListError(Format("List index out of bounds (%d)", aIndex));
}

// Slots cut off here do not free their items, so aCapacity must not fall below fCount; Clear sets
// fCount to 0 first.
void tAnsiStringTree::SetCapacity(int32_t aCapacity) {
  if (aCapacity == fCapacity) return;
  tAnsiStringTreeItem** n = nullptr;
  if (aCapacity > 0) {
    // Allocated before the old block is touched, so a throw leaves the tree as it was; the
    // parentheses null the spare slots.
    n = new tAnsiStringTreeItem*[static_cast<size_t>(aCapacity)]();
    std::copy_n(fList, std::min(fCapacity, aCapacity), n);
  }
  if (fList) {
    // The slot array held the layout of the tree's data: wipe it before it goes back.
    WipeMemory(fList, static_cast<size_t>(fCapacity) * sizeof(*fList));
    delete[] fList;
  }
  fList = n;
  fCapacity = aCapacity;
}

void tAnsiStringTree::Grow() {
  // From empty the capacity runs 0, 4, 8, 12, 28, 44, 60, 76, 95: 8 is not above 8 and still adds
  // 4, while 76 adds 76 / 4 = 19.
  int32_t delta = fCapacity > 64 ? fCapacity / 4 : fCapacity > 8 ? 16 : 4;
  SetCapacity(fCapacity + delta);
}

bool tAnsiStringTree::Find(const AnsiString& aID, int32_t& aIndex) const {
  return SortedFind(fCount, dupIgnore, [&](int32_t i) { return CompareID(fList[i]->fID, aID); }, aIndex);
}

void tAnsiStringTree::Insert(int32_t aIndex, const AnsiString& aID, const AnsiString& aData) {
  // Build the item before touching the array, so a failed allocation changes nothing.
  auto* item = new tAnsiStringTreeItem{aID, aData, nullptr};
  if (fCount == fCapacity) {
    try {
      Grow();
    } catch (...) {
      delete item;
      throw;
    }
  }
  // Copies from the end because the ranges overlap; an aIndex equal to fCount moves nothing and
  // appends.
  std::copy_backward(fList + aIndex, fList + fCount, fList + fCount + 1);
  fList[aIndex] = item;
  ++fCount;
}

int32_t tAnsiStringTree::Add(const AnsiString& aID, const AnsiString& aData) {
  int32_t i;
  if (Find(aID, i)) {
    if (CompareID(fList[i]->fData, aData) != 0) throw EStringListError("Duplicates not allowed");
    return i;
  }
  Insert(i, aID, aData);
  return i;
}

int32_t tAnsiStringTree::IndexOfID(const AnsiString& aID) const {
  int32_t i;
  return Find(aID, i) ? i : -1;
}

AnsiString tAnsiStringTree::GetData(const AnsiString& aID) const {
  int32_t i;
  return Find(aID, i) ? fList[i]->fData : AnsiString();
}

void tAnsiStringTree::PutData(const AnsiString& aID, const AnsiString& aValue) {
  int32_t i;
  // Unlike Add, this replaces differing data without an error; the stored identifier keeps its
  // letter case.
  if (Find(aID, i)) fList[i]->fData = aValue;
  else Insert(i, aID, aValue);
}

AnsiString tAnsiStringTree::GetDataByIndex(int32_t aIndex) const {
  CheckIndex(aIndex);
  return fList[aIndex]->fData;
}

void tAnsiStringTree::PutDataByIndex(int32_t aIndex, const AnsiString& aValue) {
  CheckIndex(aIndex);
  fList[aIndex]->fData = aValue;
}

AnsiString tAnsiStringTree::GetID(int32_t aIndex) const {
  CheckIndex(aIndex);
  return fList[aIndex]->fID;
}

bool tAnsiStringTree::HasChildren(int32_t aIndex) const {
  CheckIndex(aIndex);
  return fList[aIndex]->fChildren != nullptr;
}

tAnsiStringTree* tAnsiStringTree::GetChildren(int32_t aIndex) {
  CheckIndex(aIndex);
  tAnsiStringTreeItem* item = fList[aIndex];
  if (!item->fChildren) item->fChildren = new tAnsiStringTree();
  return item->fChildren;
}

void tAnsiStringTree::Delete(int32_t aIndex) {
  CheckIndex(aIndex);
  FreeItem(fList[aIndex]);
  std::copy(fList + aIndex + 1, fList + fCount, fList + aIndex);
  --fCount;
  // The last slot still holds a copy of the pointer moved down, or the freed one, so it is nulled.
  fList[fCount] = nullptr;
}

void tAnsiStringTree::Clear() noexcept {
  for (int32_t i = 0; i < fCount; ++i) FreeItem(fList[i]);
  fCount = 0;
  SetCapacity(0);  // frees the slot array (with its wipe); cannot throw for 0
}

}  // namespace vq
