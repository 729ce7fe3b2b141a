// The fixed-size backend of P-256.
#include "vqECFixedImpl.h"

namespace vq::ecfixed::detail {

const tBackend kBackendP256 = MakeBackend<tP256>();
#if VQ_EC_ADX_ASM
const tBackend kBackendP256Adx = MakeBackend<tP256Adx>();
#else
const tBackend kBackendP256Adx = kBackendP256;
#endif

}  // namespace vq::ecfixed::detail
