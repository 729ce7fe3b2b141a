// One registry shape for every process-wide lookup table of the library: the cipher,
// padding and hash classes, the public-key providers, and later the key formats and key
// containers. A registry files entries (class records or counted interfaces) in table
// slots under a key, and may keep them in a list in registration order as well.
//
// The registries are filled during module start-up and emptied during shut-down, on one
// thread; lookups read them without locks.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include "rtl.h"

namespace VQ_API vq {

// How the registration-order list treats an entry that is registered again.
enum class tListRule : uint8_t {
  lrNone,   // no list: the table alone
  lrOnce,   // listed once; a removal takes out that one occurrence
  lrAgain,  // listed again on each registration; a removal takes out every occurrence
};

// Re-run the process-wide lists of pending initializations and finalizations (every
// class registration and removal does; see RegisterInitialization).
void RunPendingInitializations();
void RunPendingFinalizations();

// Defaults for a registry's traits. A traits struct derives from this and defines
//   static constexpr size_t kSlots;                 the table size
//   static constexpr tListRule kListRule;
//   static int Slot(const Key&) noexcept;           negative: the key has no slot
//   static Key KeyOf(const Entry&);                 the key an entry files under (for
//                                                   Register and Unregister)
// and may hide the members below.
template <class TEntry, class TKey>
struct tRegistryTraits {
  using Entry = TEntry;
  using Key = TKey;
  // The fallback of MustFind when the slot is empty: True means that something was
  // registered and the slot is to be read again.
  static bool Load(const Key&) { return false; }
  // MustFind's answer when nothing supplies the entry.
  [[noreturn]] static void Missing(const Key&) { throw Exception("Error Message"); }
  static void Registered() { RunPendingInitializations(); }
  static void Unregistered() { RunPendingFinalizations(); }
};

template <class Traits>
class tRegistry {
 public:
  using Entry = typename Traits::Entry;
  using Key = typename Traits::Key;
  static constexpr size_t kSlots = Traits::kSlots;

  // Lists the entry by the list rule, stores it in its slot (replacing whatever was
  // there) and calls the registration hook. A nil entry does nothing; a key without a
  // slot raises ERangeError.
  void Register(const Entry& aEntry) {
    if (!aEntry) return;
    RegisterAt(Traits::Slot(Traits::KeyOf(aEntry)), aEntry);
  }

  // The same into a slot the caller chose.
  void RegisterAt(int aSlot, const Entry& aEntry) {
    if (!aEntry) return;
    if (aSlot < 0 || static_cast<size_t>(aSlot) >= kSlots) throw ERangeError();
    if constexpr (Traits::kListRule != tListRule::lrNone) {
      if (!fList) fList = std::make_unique<std::vector<Entry>>();
      if (Traits::kListRule == tListRule::lrAgain ||
          std::find(fList->begin(), fList->end(), aEntry) == fList->end())
        fList->push_back(aEntry);
    }
    fTable[static_cast<size_t>(aSlot)] = aEntry;
    Traits::Registered();
  }

  // Takes the entry out of the list by the list rule, empties its slot only while the
  // slot still holds this very entry, and calls the removal hook, also when the entry
  // was never registered. An entry an earlier registration displaced is not put back.
  void Unregister(const Entry& aEntry) {
    if (aEntry) {
      if constexpr (Traits::kListRule != tListRule::lrNone) {
        if (fList) {
          if (Traits::kListRule == tListRule::lrAgain) {
            std::erase(*fList, aEntry);
          } else {
            auto it = std::find(fList->begin(), fList->end(), aEntry);
            if (it != fList->end()) fList->erase(it);
          }
        }
      }
      ClearSlot(Traits::Slot(Traits::KeyOf(aEntry)), aEntry);
    }
    Traits::Unregistered();
  }

  // Empties the first slot, in slot order, that holds this very entry; whether one did.
  // Calls no hook.
  bool ReleaseSlotHolding(const Entry& aEntry) {
    if (!aEntry) return false;
    for (auto& e : fTable)
      if (e == aEntry) {
        e = Entry();
        return true;
      }
    return false;
  }

  // The slot's entry; empty for a key without a slot.
  Entry Find(const Key& aKey) const noexcept { return At(Traits::Slot(aKey)); }
  Entry At(int aSlot) const noexcept {
    return aSlot < 0 || static_cast<size_t>(aSlot) >= kSlots ? Entry() : fTable[static_cast<size_t>(aSlot)];
  }

  // The first listed entry, in registration order, that satisfies aPred; empty when none.
  template <class P>
  Entry FindFirst(P aPred) const {
    if (fList)
      for (const Entry& e : *fList)
        if (aPred(e)) return e;
    return Entry();
  }

  // Never empty: asks the traits' fallback when the slot is empty, then raises the
  // traits' error.
  Entry MustFind(const Key& aKey) const {
    Entry e = Find(aKey);
    if (!e && Traits::Load(aKey)) e = Find(aKey);
    if (!e) Traits::Missing(aKey);
    return e;
  }

  // The listed entries in registration order.
  std::vector<Entry> List() const { return fList ? *fList : std::vector<Entry>(); }

  // Shut-down: frees the list and empties every slot.
  void Clear() {
    fList.reset();
    fTable.fill(Entry());
  }

 private:
  void ClearSlot(int aSlot, const Entry& aEntry) {
    if (aSlot >= 0 && static_cast<size_t>(aSlot) < kSlots && fTable[static_cast<size_t>(aSlot)] == aEntry)
      fTable[static_cast<size_t>(aSlot)] = Entry();
  }

  std::unique_ptr<std::vector<Entry>> fList;  // created by the first registration
  std::array<Entry, kSlots> fTable{};
};

}  // namespace vq
