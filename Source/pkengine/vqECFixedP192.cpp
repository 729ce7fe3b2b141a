// The fixed-size backend of P-192.
#include "vqECFixedImpl.h"

namespace vq::ecfixed::detail {

const tBackend kBackendP192 = MakeBackend<tP192>();
#if VQ_EC_ADX_ASM
const tBackend kBackendP192Adx = MakeBackend<tP192Adx>();
#else
const tBackend kBackendP192Adx = kBackendP192;
#endif

}  // namespace vq::ecfixed::detail
