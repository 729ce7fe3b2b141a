// The provider registry, the public-key info hooks and the DER size helpers.
#include "Veldrin.DSI.PKTypes.h"

#include "vqRegistry.h"

namespace vq {

namespace {

// Slots in the order unregistration compares them.
enum tProviderSlot : int { psFF, psEC, psIF, psArith, psCount };

struct tProviderTraits : tRegistryTraits<IPtr<IInterface>, int> {
  static constexpr size_t kSlots = psCount;
  static constexpr tListRule kListRule = tListRule::lrNone;
  static int Slot(int aKey) noexcept { return aKey; }
  static int KeyOf(const IPtr<IInterface>&) noexcept { return -1; }  // the caller picks the slot
  // Initializations that wait for a provider run now; a removal runs the pending
  // finalizations and drops the pending entries of the empty identifier.
  static void Registered() { RegisterInitialization(nullptr); }
  static void Unregistered() { UnregisterInitialization(UnicodeString()); }
};

using tProviderRegistry = tRegistry<tProviderTraits>;

struct tState {
  tProviderRegistry Providers;
  tGetPKIFunc PKIHook = nullptr, PKI2Hook = nullptr;
};

tState& State() {
  static tState* s = new tState;  // read by the unload hooks: never destroyed
  return *s;
}

template <class T>
IPtr<T> SlotAs(int aSlot) noexcept {
  IPtr<IInterface> p = State().Providers.At(aSlot);
  return IPtr<T>(p ? dynamic_cast<T*>(p.get()) : nullptr);
}

template <class T>
IPtr<T> MustSlotAs(int aSlot) {
  IPtr<T> p = SlotAs<T>(aSlot);
  if (!p) tProviderTraits::Missing(aSlot);
  return p;
}

// The object as the interface the query answers, seen as its IInterface.
template <class T>
IPtr<IInterface> Query(const IPtr<IInterface>& aObj) {
  IPtr<T> t = Supports<T>(aObj);
  return t ? IPtr<IInterface>(static_cast<IInterface*>(t.get())) : IPtr<IInterface>();
}

}  // namespace

void RegisterDSIArith(const IPtr<IInterface>& aProvider) {
  tProviderRegistry& r = State().Providers;
  // The first interface that answers decides the slot.
  if (auto p = Query<iDSIIF>(aProvider)) r.RegisterAt(psIF, p);
  else if (auto f = Query<iDSIFF>(aProvider)) r.RegisterAt(psFF, f);
  else if (auto e = Query<iDSIEC>(aProvider)) r.RegisterAt(psEC, e);
  else if (auto a = Query<iDSIPool>(aProvider)) r.RegisterAt(psArith, a);
  else tProviderTraits::Missing(-1);
}

void UnregisterDSIArith(const IPtr<IInterface>& aProvider) {
  tProviderRegistry& r = State().Providers;
  r.ReleaseSlotHolding(aProvider);
  tProviderTraits::Unregistered();
}

IPtr<iDSIIF> GetDSIIF() noexcept { return SlotAs<iDSIIF>(psIF); }
IPtr<iDSIEC> GetDSIEC() noexcept { return SlotAs<iDSIEC>(psEC); }
IPtr<iDSIFF> GetDSIFF() noexcept { return SlotAs<iDSIFF>(psFF); }
IPtr<iDSIPool> GetDSIArith() noexcept { return SlotAs<iDSIPool>(psArith); }
IPtr<iDSIIF> MustGetDSIIF() { return MustSlotAs<iDSIIF>(psIF); }
IPtr<iDSIEC> MustGetDSIEC() { return MustSlotAs<iDSIEC>(psEC); }
IPtr<iDSIFF> MustGetDSIFF() { return MustSlotAs<iDSIFF>(psFF); }
IPtr<iDSIPool> MustGetDSIArith() { return MustSlotAs<iDSIPool>(psArith); }

void RegisterGetPKI(tGetPKIFunc aFunc) noexcept { State().PKIHook = aFunc; }
void RegisterGetPKI2(tGetPKIFunc aFunc) noexcept { State().PKI2Hook = aFunc; }
void UnregisterGetPKI() noexcept { State().PKIHook = nullptr; }
void UnregisterGetPKI2() noexcept { State().PKI2Hook = nullptr; }

OctetString GetPKI(const IPtr<IInterface>& aKey) {
  tGetPKIFunc f = State().PKIHook;
  return f ? f(aKey) : OctetString();
}

OctetString GetPKI2(const IPtr<IInterface>& aKey) {
  tGetPKIFunc f = State().PKI2Hook;
  return f ? f(aKey) : OctetString();
}

Cardinal DERTLVSize(Cardinal aContent) noexcept {
  return aContent < 128 ? aContent + 2 : aContent < 256 ? aContent + 3 : aContent < 65536 ? aContent + 4 : aContent + 5;
}

Cardinal MSBToDSASignSize(const DSI& aQ) {
  const Cardinal n = (aQ->MSB() + 8) / 8;
  return DERTLVSize(2 * DERTLVSize(n));
}

void Veldrin_DSI_PKTypes_Initialize() { State(); }

// The hooks keep what was registered; the slots are cleared.
void Veldrin_DSI_PKTypes_Finalize() { State().Providers.Clear(); }

}  // namespace vq
