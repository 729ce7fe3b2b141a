// The fixed-size backend of P-384.
#include "vqECFixedImpl.h"

namespace vq::ecfixed::detail {

const tBackend kBackendP384 = MakeBackend<tP384>();

}  // namespace vq::ecfixed::detail
