// The fixed-size backend of P-224.
#include "vqECFixedImpl.h"

namespace vq::ecfixed::detail {

const tBackend kBackendP224 = MakeBackend<tP224>();
#if VQ_EC_ADX_ASM
const tBackend kBackendP224Adx = MakeBackend<tP224Adx>();
#else
const tBackend kBackendP224Adx = kBackendP224;
#endif

}  // namespace vq::ecfixed::detail
