// The binary search and the quicksort every sorted list of the module family shares.
#pragma once

#include <cstdint>

#include "rtl.h"

namespace vq {

// Binary search over aCount items; aCompareAt(i) orders item i against the key. True at
// an equal item (the leftmost of a run under dupAccept), else False; aIndex is that item
// or the insertion point.
template <class CompareAt>
bool SortedFind(int32_t aCount, TDuplicates aDuplicates, CompareAt aCompareAt, int32_t& aIndex) {
  int32_t lo = 0, hi = aCount - 1;
  bool found = false;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    int c = aCompareAt(mid);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        if (aDuplicates != dupAccept) lo = mid;
      }
    }
  }
  aIndex = lo;
  return found;
}

// Hoare quicksort of the items aLo .. aHi by index, as the platform's lists sort: aCompare(i,
// j) orders item i against item j, aExchange(i, j) swaps them; the pivot is followed.
template <class Compare, class Exchange>
void QuickSortBy(int32_t aLo, int32_t aHi, const Compare& aCompare, const Exchange& aExchange) {
  while (aLo < aHi) {
    int32_t i = aLo, j = aHi, p = aLo + (aHi - aLo) / 2;
    do {
      while (i != p && aCompare(i, p) < 0) ++i;
      while (j != p && aCompare(j, p) > 0) --j;
      if (i <= j) {
        if (i != j) {
          aExchange(i, j);
          if (p == i) p = j;
          else if (p == j) p = i;
        }
        ++i;
        --j;
      }
    } while (i <= j);
    if (aLo < j) QuickSortBy(aLo, j, aCompare, aExchange);
    aLo = i;
  }
}

}  // namespace vq
