// Module vqThreadSafeQueue: a first-in, first-out queue of interface references that many
// threads fill and one thread empties, without locks.
//
// Every list head is one 64-bit word {first entry, sequence} changed by one compare-
// exchange. Entries are named by 32-bit indexes into the queue's pages rather than by
// pointers, so that a head with a full 32-bit sequence still fits one word on a 64-bit
// machine; the sequence, bumped by every push and pop, defeats the reuse problem of the
// free list, whose pops race with each other.
#pragma once

#include <atomic>
#include <cstdint>

#include "rtl.h"

namespace VQ_API vq {

class tThreadSafeInterfaceQueue : public TObject {
 public:
  // Index of an entry; 0 is nil (entry 0 of page 0 is a page link, never an item).
  using pListEntry = uint32_t;

  struct tListEntry {
    std::atomic<pListEntry> leNext{0};
  };
  struct tStackEntry {
    tListEntry seListEntry;
    IInterface* seData = nullptr;  // the queued item with the queue's reference
  };
  using pStackEntry = tStackEntry*;
  struct tListHead {
    pListEntry lhFirst = 0;
    uint32_t lhSequence = 0;
  };

  // A page is one zero-filled allocation; entries 1 to 339 carry items. Entry 0 stays
  // unused so that index 0 can mean nil, and the last entry is spare.
  static constexpr uint32_t cEntriesPerPage = 341;
  static constexpr uint32_t cFirstItemEntry = 1;
  static constexpr uint32_t cLastItemEntry = 339;

  // Create with New<tThreadSafeInterfaceQueue>(); the second phase allocates the first page.
  void AfterConstruction() override;
  // Releases every item still queued, once, then the pages.
  ~tThreadSafeInterfaceQueue() override;
  const char* ClassName() const noexcept override { return "tThreadSafeInterfaceQueue"; }

  // Any thread. nil is ignored; otherwise the queue takes one reference.
  void Enqueue(IInterface* aItem);
  template <class T>
  void Enqueue(const IPtr<T>& aItem) { Enqueue(static_cast<IInterface*>(aItem.get())); }

  // The consumer only (one thread at a time). Takes the oldest item and answers whether
  // it supports T; either way the item leaves the queue and aObj ends up holding the one
  // reference the caller gets. With aRelease, an item that only the queue still
  // references is dropped (freed) and the next one is tried.
  template <class T>
  bool Dequeue(IPtr<T>& aObj, bool aRelease) {
    aObj.reset();
    IInterface* item = TakeItem(aRelease);
    if (!item) return false;
    // The out reference is taken before the queue's is dropped, so the item cannot go
    // away in between.
    bool ok = Supports<T>(item, aObj);
    if (item->_Release() == 0 && !aRelease) {  // the answer came from another object
      aObj.reset();
      return false;
    }
    return ok;
  }

 private:
  class tHead {
   public:
    tListHead Load(std::memory_order aOrder) const noexcept { return Unpack(fValue.load(aOrder)); }
    // On failure aExpected receives the current value.
    bool CompareExchange(tListHead& aExpected, tListHead aDesired, std::memory_order aSuccess) noexcept;

   private:
    static uint64_t Pack(tListHead h) noexcept { return uint64_t(h.lhSequence) << 32 | h.lhFirst; }
    static tListHead Unpack(uint64_t v) noexcept { return {uint32_t(v), uint32_t(v >> 32)}; }
    std::atomic<uint64_t> fValue{0};
  };
  static_assert(std::atomic<uint64_t>::is_always_lock_free);

  pStackEntry Entry(pListEntry aIndex) const noexcept;
  void LockedPushEntrySList(tHead& aHead, pListEntry aFirst, pListEntry aLast) noexcept;
  void AllocBlock();
  void Push(IInterface* aItem);
  IInterface* Pop() noexcept;
  // The next item Dequeue hands out, still carrying the queue's reference; nil when none
  // is left. With aRelease, items that only the queue references are dropped on the way.
  IInterface* TakeItem(bool aRelease) noexcept;

  std::atomic<int32_t> fCount{0};  // items queued
  tHead fFreeHead;
  tHead fListHead;
  tListHead fListTail;  // consumer only; lhFirst used

 protected:
  tThreadSafeInterfaceQueue() = default;
  friend struct tConstruct;

 private:
  // Page directory, in place of a list of pages since indexes must be turned into
  // addresses: block k holds the addresses of 2^k pages and is allocated on demand; page
  // numbers come from fPageCount. Pages are only added, and freed with the queue.
  static constexpr int cDirectoryBlocks = 32;
  std::atomic<std::atomic<pStackEntry>*> fDirectory[cDirectoryBlocks] = {};
  std::atomic<uint32_t> fPageCount{0};
};

}  // namespace vq
