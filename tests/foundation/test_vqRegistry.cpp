// The registry template on its own: a class-record registry for each list rule, and a
// table of counted interfaces whose slot the caller picks by interface query.
#include <gtest/gtest.h>

#include "vqRegistry.h"
#include "vqSecUtils.h"

using namespace vq;

namespace {

// The registries store the address of a record, not a copy, so a record must outlive its
// registration.
struct tRec {
  const char* Name;
  int Key;
};
using tRecRef = const tRec*;

int gLoads = 0;
// kA and kB share key 1 so that they compete for one slot; kC has key 2 to itself.
const tRec kA{"a", 1}, kB{"b", 1}, kC{"c", 2};

template <tListRule R>
struct tRecTraits : tRegistryTraits<tRecRef, int> {
  static constexpr size_t kSlots = 4;
  static constexpr tListRule kListRule = R;
  // Keys 0 to 3 are their own slot numbers. For others, -1 makes Register raise ERangeError and
  // Find return null.
  static int Slot(int k) noexcept { return k >= 0 && k < 4 ? k : -1; }
  static int KeyOf(tRecRef r) { return r->Key; }
  static void Registered() {}
  static void Unregistered() {}
};

// The fallback registers into the registry it serves.
struct tLoadingTraits;
// Declared ahead because Load calls it, while its definition needs the complete traits.
tRegistry<tLoadingTraits>& Loading();
struct tLoadingTraits : tRecTraits<tListRule::lrOnce> {
  // The result alone does not satisfy MustFind: for key 3 it is true, yet the slot stays empty and
  // Missing is called.
  static bool Load(int k) {
    ++gLoads;
    if (k == 2) Loading().Register(&kC);
    return true;  // also for 3, where nothing was registered
  }
  [[noreturn]] static void Missing(int k) { throw eClassRegistration("missing " + std::to_string(k)); }
};
tRegistry<tLoadingTraits>& Loading() {
  static tRegistry<tLoadingTraits> r;
  return r;
}

// The virtual base gives tBoth one IInterface shared by both kinds, instead of one for each.
struct iKindA : virtual IInterface {
  VQ_IID(iKindA, "{0B6A7E56-3A64-4D87-9E0C-4C6E7D0A0001}");
};
struct iKindB : virtual IInterface {
  VQ_IID(iKindB, "{0B6A7E56-3A64-4D87-9E0C-4C6E7D0A0002}");
};
class tBoth : public tInterfacedObject, public iKindA, public iKindB {};
class tOnlyB : public tInterfacedObject, public iKindB {};

// There is no KeyOf, because the caller names the slot through RegisterAt, and with lrNone the
// slots are what the test inspects.
struct tProviderTraits : tRegistryTraits<IPtr<IInterface>, int> {
  static constexpr size_t kSlots = 2;
  static constexpr tListRule kListRule = tListRule::lrNone;
  static int Slot(int k) noexcept { return k >= 0 && k < 2 ? k : -1; }
  static void Registered() {}
  static void Unregistered() {}
};

// Files aObj under the first kind it answers; the stored reference is the query's.
void RegisterProviderObject(tRegistry<tProviderTraits>& aReg, const IPtr<IInterface>& aObj) {
  // Kind A is asked first and the function returns at once, so an object answering both kinds
  // lands in slot 0 only.
  if (IPtr<iKindA> a = Supports<iKindA>(aObj)) return aReg.RegisterAt(0, IPtr<IInterface>(a.get()));
  if (IPtr<iKindB> b = Supports<iKindB>(aObj)) return aReg.RegisterAt(1, IPtr<IInterface>(b.get()));
  throw Exception("Error Message");
}

}  // namespace

TEST(Registry, ListedOnceOrAgain) {
  tRegistry<tRecTraits<tListRule::lrOnce>> once;
  tRegistry<tRecTraits<tListRule::lrAgain>> again;
  for (int i = 0; i < 2; ++i) {
    once.Register(&kA);
    again.Register(&kA);
  }
  EXPECT_EQ(once.List().size(), 1u);
  EXPECT_EQ(again.List().size(), 2u);
  // One Unregister removes every listing of the record, including both that lrAgain kept, and
  // empties its slot.
  once.Unregister(&kA);
  again.Unregister(&kA);
  EXPECT_TRUE(once.List().empty());
  EXPECT_TRUE(again.List().empty());
  EXPECT_EQ(once.Find(1), nullptr);
  once.Register(nullptr);  // nothing
  EXPECT_TRUE(once.List().empty());
}

TEST(Registry, DisplacedEntryStaysListedButLeavesTheSlot) {
  tRegistry<tRecTraits<tListRule::lrOnce>> r;
  r.Register(&kA);
  // kB has the same key, so it takes slot 1 from kA while both stay in the list.
  r.Register(&kB);
  EXPECT_EQ(r.Find(1), &kB);
  r.Unregister(&kA);  // the slot holds kB: untouched
  EXPECT_EQ(r.Find(1), &kB);
  // kA takes the slot back from kB, so unregistering it now does empty the slot.
  r.Register(&kA);
  r.Unregister(&kA);
  EXPECT_EQ(r.Find(1), nullptr);  // kB is not put back
  EXPECT_EQ(r.FindFirst([](tRecRef e) { return e->Name[0] == 'b'; }), &kB);
  EXPECT_EQ(r.Find(7), nullptr);
  EXPECT_EQ(r.At(-1), nullptr);
  const tRec bad{"bad", 9};
  EXPECT_THROW(r.Register(&bad), ERangeError);
  // The one entry left is kB; kA was unregistered above.
  EXPECT_EQ(r.List().size(), 1u);  // a refused entry is not listed
  r.Clear();
  EXPECT_TRUE(r.List().empty());
}

TEST(Registry, MustFindAsksTheFallbackOnceThenRaises) {
  // The counter is global, so it is reset before the exact counts below.
  gLoads = 0;
  EXPECT_EQ(Loading().MustFind(2), &kC);
  EXPECT_EQ(gLoads, 1);
  EXPECT_EQ(Loading().MustFind(2), &kC);
  EXPECT_EQ(gLoads, 1);  // found in the table: no fallback
  try {
    Loading().MustFind(3);
    FAIL() << "no exception";
  } catch (const eClassRegistration& e) {
    EXPECT_EQ(e.Message(), "missing 3");
  }
  EXPECT_EQ(gLoads, 2);
  // The registry is a static that outlives the test. If kC stayed, a repeated run in the same
  // process would find it without calling Load, and the first count would fail.
  Loading().Clear();
}

TEST(Registry, CountedInterfacesInCallerChosenSlots) {
  tRegistry<tProviderTraits> r;
  IPtr<tBoth> both = NewIntf<tBoth>();
  IPtr<tOnlyB> onlyB = NewIntf<tOnlyB>();
  RegisterProviderObject(r, IPtr<IInterface>(static_cast<iKindA*>(both.get())));
  EXPECT_TRUE(r.At(0));
  EXPECT_FALSE(r.At(1));  // never in two slots
  RegisterProviderObject(r, IPtr<IInterface>(static_cast<iKindB*>(onlyB.get())));
  EXPECT_TRUE(r.At(1));
  // One reference is the local pointer and one is the slot's; the temporaries made while
  // registering have let go of theirs.
  EXPECT_EQ(both->RefCount(), 2);

  // A new object of the same class is not in any slot: the match is by object, not by type.
  EXPECT_FALSE(r.ReleaseSlotHolding(IPtr<IInterface>(NewIntf<tOnlyB>().get())));
  EXPECT_TRUE(r.ReleaseSlotHolding(r.At(0)));
  EXPECT_FALSE(r.At(0));
  EXPECT_EQ(both->RefCount(), 1);
  // These traits define no fallback of their own, so an empty slot ends in the exception inherited
  // from tRegistryTraits.
  EXPECT_THROW(r.MustFind(0), Exception);
  EXPECT_TRUE(r.MustFind(1));
  // Clear must drop the slot's reference too, leaving only the local one.
  r.Clear();
  EXPECT_EQ(onlyB->RefCount(), 1);
}
