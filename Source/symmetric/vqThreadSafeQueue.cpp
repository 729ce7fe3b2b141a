#include "vqThreadSafeQueue.h"

#include <bit>
#include <new>

namespace vq {

namespace {
// Every item index of the last page must still fit 32 bits.
constexpr uint32_t cMaxPages = 0xFFFFFFFFu / tThreadSafeInterfaceQueue::cEntriesPerPage;

// Page p lives in directory block k = floor(log2(p + 1)) at offset p + 1 - 2^k.
inline void Locate(uint32_t aPage, unsigned& aBlock, uint32_t& aOffset) noexcept {
  aBlock = static_cast<unsigned>(std::bit_width(aPage + 1)) - 1;
  aOffset = aPage + 1 - (uint32_t{1} << aBlock);
}
}  // namespace

bool tThreadSafeInterfaceQueue::tHead::CompareExchange(tListHead& aExpected, tListHead aDesired,
                                                        std::memory_order aSuccess) noexcept {
  uint64_t expected = Pack(aExpected);
  bool ok = fValue.compare_exchange_weak(expected, Pack(aDesired), aSuccess, std::memory_order_acquire);
  if (!ok) aExpected = Unpack(expected);
  return ok;
}

void tThreadSafeInterfaceQueue::AfterConstruction() {
  TObject::AfterConstruction();
  AllocBlock();
}

tThreadSafeInterfaceQueue::~tThreadSafeInterfaceQueue() {
  {
    IPtr<IInterface> item;
    while (fCount.load(std::memory_order_acquire) > 0) Dequeue(item, true);
  }
  uint32_t pages = fPageCount.load(std::memory_order_acquire);
  for (unsigned k = 0; k < cDirectoryBlocks; ++k) {
    std::atomic<pStackEntry>* block = fDirectory[k].load(std::memory_order_acquire);
    if (!block) continue;
    uint32_t first = (uint32_t{1} << k) - 1;
    for (uint32_t off = 0; off < (uint32_t{1} << k) && first + off < pages; ++off)
      delete[] block[off].load(std::memory_order_relaxed);  // null where allocation failed
    delete[] block;
  }
}

tThreadSafeInterfaceQueue::pStackEntry tThreadSafeInterfaceQueue::Entry(pListEntry aIndex) const noexcept {
  unsigned block;
  uint32_t offset;
  Locate(aIndex / cEntriesPerPage, block, offset);
  return fDirectory[block].load(std::memory_order_acquire)[offset].load(std::memory_order_acquire) +
         aIndex % cEntriesPerPage;
}

// Pushes the chain aFirst .. aLast (already linked) with one compare-exchange. Pushing is
// safe from entry reuse without the sequence: the new entry links to whatever is first.
void tThreadSafeInterfaceQueue::LockedPushEntrySList(tHead& aHead, pListEntry aFirst, pListEntry aLast) noexcept {
  tListEntry& last = Entry(aLast)->seListEntry;
  tListHead old = aHead.Load(std::memory_order_relaxed);
  do {
    last.leNext.store(old.lhFirst, std::memory_order_relaxed);
  } while (!aHead.CompareExchange(old, {aFirst, old.lhSequence + 1}, std::memory_order_release));
}

void tThreadSafeInterfaceQueue::AllocBlock() {
  uint32_t page = fPageCount.fetch_add(1, std::memory_order_relaxed);
  if (page >= cMaxPages) throw std::bad_alloc();
  unsigned k;
  uint32_t offset;
  Locate(page, k, offset);
  std::atomic<pStackEntry>* block = fDirectory[k].load(std::memory_order_acquire);
  if (!block) {
    auto* fresh = new std::atomic<pStackEntry>[size_t{1} << k]();
    if (fDirectory[k].compare_exchange_strong(block, fresh, std::memory_order_acq_rel, std::memory_order_acquire))
      block = fresh;
    else
      delete[] fresh;  // another producer was first; block now holds its
  }
  pStackEntry entries = new tStackEntry[cEntriesPerPage]();
  // Published before any of its indexes: whoever reaches an entry can translate it.
  block[offset].store(entries, std::memory_order_release);

  pListEntry base = page * cEntriesPerPage;
  for (uint32_t i = cFirstItemEntry; i < cLastItemEntry; ++i)
    entries[i].seListEntry.leNext.store(base + i + 1, std::memory_order_relaxed);
  LockedPushEntrySList(fFreeHead, base + cFirstItemEntry, base + cLastItemEntry);
}

void tThreadSafeInterfaceQueue::Push(IInterface* aItem) {
  // Pop a free entry. Pops race with each other, so the sequence must match as well as
  // the index: an entry taken and returned meanwhile may link elsewhere now.
  tListHead free = fFreeHead.Load(std::memory_order_acquire);
  pStackEntry entry;
  for (;;) {
    if (free.lhFirst == 0) {
      AllocBlock();
      free = fFreeHead.Load(std::memory_order_acquire);
      continue;
    }
    entry = Entry(free.lhFirst);  // pages are never freed: a stale index is still readable
    pListEntry next = entry->seListEntry.leNext.load(std::memory_order_relaxed);
    if (fFreeHead.CompareExchange(free, {next, free.lhSequence + 1}, std::memory_order_acquire)) break;
  }
  entry->seData = aItem;
  LockedPushEntrySList(fListHead, free.lhFirst, free.lhFirst);
  // After the push: a positive count always means an entry is reachable.
  fCount.fetch_add(1, std::memory_order_release);
}

void tThreadSafeInterfaceQueue::Enqueue(IInterface* aItem) {
  if (!aItem) return;
  aItem->_AddRef();
  try {
    Push(aItem);
  } catch (...) {
    aItem->_Release();
    throw;
  }
}

IInterface* tThreadSafeInterfaceQueue::Pop() noexcept {
  if (fCount.load(std::memory_order_acquire) == 0) return nullptr;
  pListEntry index = fListTail.lhFirst;
  pStackEntry entry;
  if (index != 0) {
    entry = Entry(index);
    fListTail.lhFirst = entry->seListEntry.leNext.load(std::memory_order_relaxed);
  } else {
    // Take everything the producers pushed. Only pushes and this flush change the
    // producers' head, so clearing the low sequence bits does no harm.
    tListHead head = fListHead.Load(std::memory_order_relaxed);
    while (!fListHead.CompareExchange(head, {0, head.lhSequence & 0xFFFF0000u}, std::memory_order_acquire)) {
    }
    index = head.lhFirst;
    if (index == 0) return nullptr;
    // Newest first: every entry but the oldest goes onto the private list, which thus
    // runs in arrival order; the oldest is taken now.
    entry = Entry(index);
    for (pListEntry next; (next = entry->seListEntry.leNext.load(std::memory_order_relaxed)) != 0;) {
      entry->seListEntry.leNext.store(fListTail.lhFirst, std::memory_order_relaxed);
      fListTail.lhFirst = index;
      index = next;
      entry = Entry(index);
    }
  }
  IInterface* item = entry->seData;
  entry->seData = nullptr;
  LockedPushEntrySList(fFreeHead, index, index);
  fCount.fetch_sub(1, std::memory_order_acq_rel);
  return item;
}

IInterface* tThreadSafeInterfaceQueue::TakeItem(bool aRelease) noexcept {
  for (;;) {
    IInterface* item = Pop();
    if (!item || !aRelease) return item;
    // Does anybody but the queue still hold it? Ask with a reference of our own, so that
    // the item cannot go away while we look.
    if (item->_AddRef() > 2) {
      item->_Release();
      return item;
    }
    item->_Release();
    item->_Release();  // the queue's, the last one: the item is gone, try the next
  }
}

}  // namespace vq
