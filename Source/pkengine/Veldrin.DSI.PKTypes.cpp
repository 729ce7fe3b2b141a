// The provider registry and the public-key info hooks.
#include "Veldrin.DSI.PKTypes.h"

namespace vq {

namespace {

struct tSlots {
  IPtr<iDSIPool> Arith;
};

tSlots& Slots() {
  static tSlots* s = new tSlots;  // read by the unload hooks: never destroyed
  return *s;
}

[[noreturn]] void RaiseMissingProvider() { throw Exception("Error Message"); }

}  // namespace

void RegisterDSIArith(const IPtr<IInterface>& aProvider) {
  tSlots& s = Slots();
  if (auto p = Supports<iDSIPool>(aProvider)) {
    s.Arith = p;
  } else {
    RaiseMissingProvider();
  }
  RegisterInitialization(nullptr);
}

void UnregisterDSIArith(const IPtr<IInterface>& aProvider) {
  tSlots& s = Slots();
  IInterface* p = aProvider.get();
  if (s.Arith && static_cast<IInterface*>(s.Arith.get()) == p) s.Arith.reset();
  UnregisterInitialization(UnicodeString());
}

IPtr<iDSIPool> GetDSIArith() noexcept { return Slots().Arith; }

IPtr<iDSIPool> MustGetDSIArith() {
  IPtr<iDSIPool> p = Slots().Arith;
  if (!p) RaiseMissingProvider();
  return p;
}

void Veldrin_DSI_PKTypes_Initialize() { Slots(); }

void Veldrin_DSI_PKTypes_Finalize() { Slots() = tSlots{}; }

}  // namespace vq
