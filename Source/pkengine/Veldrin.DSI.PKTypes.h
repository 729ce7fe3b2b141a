// Module Veldrin.DSI.PKTypes: what the public-key parts agree on: scheme and encoding
// enumerations, provider, domain, curve, point and key interfaces, and the provider
// registry through which the rest of the library reaches the engines.
#pragma once

#include "Veldrin.DSI.ArithTypes.h"

namespace vq {

// The provider registry: one slot per kind. A registration stores the object under the
// first of iDSIIF, iDSIFF, iDSIEC, iDSIPool that it answers.
void RegisterDSIArith(const IPtr<IInterface>& aProvider);
// Clears the slot that holds exactly this reference; runs the pending finalizations.
void UnregisterDSIArith(const IPtr<IInterface>& aProvider);
IPtr<iDSIPool> GetDSIArith() noexcept;
IPtr<iDSIPool> MustGetDSIArith();

void Veldrin_DSI_PKTypes_Initialize();
void Veldrin_DSI_PKTypes_Finalize();

}  // namespace vq
