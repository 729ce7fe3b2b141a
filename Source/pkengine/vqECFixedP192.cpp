// The fixed-size backend of P-192.
#include "vqECFixedImpl.h"

namespace vq::ecfixed::detail {

const tBackend kBackendP192 = MakeBackend<tP192>();

}  // namespace vq::ecfixed::detail
