// The fixed-size backend of P-256.
#include "vqECFixedImpl.h"

namespace vq::ecfixed::detail {

const tBackend kBackendP256 = MakeBackend<tP256>();

}  // namespace vq::ecfixed::detail
