// The fixed-size backend of P-384.
#include "vqECFixedImpl.h"

namespace vq::ecfixed::detail {

const tBackend kBackendP384 = MakeBackend<tP384>();
#if VQ_EC_ADX_ASM
const tBackend kBackendP384Adx = MakeBackend<tP384Adx>();
#else
const tBackend kBackendP384Adx = kBackendP384;
#endif

}  // namespace vq::ecfixed::detail
