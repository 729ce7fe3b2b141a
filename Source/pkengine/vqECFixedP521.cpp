// The fixed-size backend of P-521.
#include "vqECFixedImpl.h"

namespace vq::ecfixed::detail {

const tBackend kBackendP521 = MakeBackend<tP521>();

}  // namespace vq::ecfixed::detail
